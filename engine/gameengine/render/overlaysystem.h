// The overlay system's instance lookup: one OverlayInstance for every
// distinct overlay (K7OverlayData: background, sprites and texts shown above
// the game, a loading screen for one) that has been shown, found by the
// overlay's name, and the requests that show or bump an overlay. Only the
// part the lookup needs is here: the instance list, the four state lists
// (instances enter list 0) and the command queue of each instance. The
// overlay resource's contents, building an instance's drawables, the display
// path that moves instances to lists 1 to 3 and runs their commands, and
// the overlay pass of the render thread belong to the overlay system proper.
#pragma once

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/metatypename.h"
#include "platform/os/sync.h"

class MetaClassDescription;

// The overlay resource; its contents come with the overlay system proper.
class K7OverlayData {
public:
    K7OverlayData() = default;
};

QV_META_TYPE_NAME(K7OverlayData, "class K7OverlayData");

template <class T>
struct MetaType;

// No members or operations yet: the description lets handles and the object cache hold overlays.
template <>
struct MetaType<K7OverlayData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// A command queued on an instance for the display path.
struct RenderOverlayCommand {
    enum Kind : int32_t { eKind_Bump = 0, eKind_HitchTime = 1, eKind_DisplayMode = 2, eKind_Rebuild = 3 };
    RenderOverlayCommand* mpNext = nullptr;
    int32_t mKind = eKind_Bump;
    union {
        int32_t mValue = 0;
        float mFloatValue;
    };
};

// One per overlay name; freed only when the overlay system shuts down.
struct OverlayInstance {
    OverlayInstance* mpPrev = nullptr;
    OverlayInstance* mpNext = nullptr;
    OverlayInstance* mpStatePrev = nullptr;
    OverlayInstance* mpStateNext = nullptr;
    Symbol mName;
    Handle<K7OverlayData> mhOverlay;  // keeps the overlay's record for the instance's life
    void* mpObjects = nullptr;        // the drawables built when first queued for display
    int32_t mCommandCount = 0;
    RenderOverlayCommand* mpOldestCommand = nullptr;
    RenderOverlayCommand* mpNewestCommand = nullptr;
    float mHitchTime = 0.0f;
    int32_t mCountdown = 0;  // frames until the instance hides itself; 0 none
    bool mbQueuedForDisplay = false;
    bool mbRebuildRequested = false;
};

class OverlaySystem {
public:
    static constexpr int32_t kStateListCount = 4;
    static constexpr int32_t kHideMode = 2;  // the display mode that hides

    struct InstanceList {
        OverlayInstance* mpHead = nullptr;
        OverlayInstance* mpTail = nullptr;
        int32_t mCount = 0;
    };

    // Overlay start-up and shutdown; Shutdown frees every instance and its commands.
    static void Initialize();
    static void Shutdown();
    static OverlaySystem* Get();

    // Main thread. The overlay's instance, created (at the tails of the
    // instance list and state list 0) when asked for and absent. Null for an
    // empty handle, an unnamed overlay that is not loaded, an overlay that
    // cannot be loaded now (a load pending or failed), and for an overlay
    // never shown when `create` is false. Stamps the overlay used.
    OverlayInstance* FindOrCreateInstance(const Handle<K7OverlayData>& overlay, bool create);
    // Appends at the tail of a state list: lists 2 and 3 under their locks, 0 and 1 without.
    void AppendToStateList(int32_t list, OverlayInstance* instance);

    // Main thread: a display-mode command (mode 2 hides, and creates no
    // instance), a bump, a hitch time; each clears the countdown.
    static void Show(const Handle<K7OverlayData>& overlay, int32_t displayMode);
    static void Bump(const Handle<K7OverlayData>& overlay);
    static void BumpOnHitch(const Handle<K7OverlayData>& overlay, float hitchTime);

    const InstanceList& GetInstances() const { return mInstances; }
    const InstanceList& GetStateList(int32_t list) const { return mStateLists[list]; }

private:
    OverlaySystem() = default;
    ~OverlaySystem();
    OverlaySystem(const OverlaySystem&) = delete;
    OverlaySystem& operator=(const OverlaySystem&) = delete;
    static void QueueCommand(OverlayInstance* instance, int32_t kind, int32_t value, float floatValue);

    InstanceList mInstances;
    InstanceList mStateLists[kStateListCount];
    os::CriticalSection mStateLocks[kStateListCount];
};
