// K7EffectPreload: the shader-preload recorder. While a scene is recorded it
// collects which effect programs the scene uses at the render quality of the
// recording, and each pass of the game loop rewrites the scene's preload
// pack ("<scene>_<platform>_<quality>.k7fxpreloadpack") in the user's data
// location; playing a pack asks the effect cache for every program it lists.
// The pack itself (adding entries, the file layout, reading and playing) is
// the preload-pack code's (effectpreloadpack.cpp), reached through
// PackServices so that the recorder's tests can stand in for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

struct GFXPlatformVertexLayout;
struct K7EffectPreloadPack;

// One recorded program use.
struct K7EffectPreloadEntry {
    int32_t mEffectType = kEffectTypeCount;  // none
    K7EffectFeatures mFeatures;
    K7RenderStateBlock mState;  // the pass data, handed on with the preload
    const GFXPlatformVertexLayout* mpLayout = nullptr;
    float mTime = 0;          // seconds since the recording began; 0 untimed
    uint64_t mUserValue = 0;  // the material value effect names show as "_M%llx"
};

// One program of a light group.
struct K7EffectPreloadEntryLight {
    int32_t mEffectType = kEffectTypeCount;
    K7EffectFeatures mFeatures;
    uint64_t mUserValue = 0;
};
using K7EffectPreloadLightGroups = std::map<Symbol, std::vector<K7EffectPreloadEntryLight>>;

// Where a recording's pack goes: the pack of the scene at the quality,
// platform and tool flag, in the named location ("<User>/" when empty).
struct K7EffectPreloadPackDesc {
    String mSceneName;
    String mLocationName;
    int32_t mQuality = -1;
    uint32_t mPlatform = 0;
    bool mbTool = false;
};

// The recorder's index of its entries by their fields: slots of entry
// number + 1 (0 free), probed linearly, twice as many as entries or more.
struct K7EffectPreloadEntryIndex {
    std::vector<uint32_t> mSlots;
    size_t mCovered = 0;  // the entries it holds; another count rebuilds it
    void Clear() {
        mSlots.clear();
        mCovered = 0;
    }
};

class K7EffectPreload {
public:
    // The preload-pack code. Until it is installed nothing is added (the
    // recorder never turns dirty), nothing is written and no pack plays.
    struct PackServices {
        // Adds the entry to the recorder's, or lowers the time of an equal
        // one; true when the recording changed. Called under the recorder's lock.
        bool (*mpAddEntry)(K7EffectPreload* recorder, const K7EffectPreloadEntry& entry) = nullptr;
        // Sorts the entries and writes the whole pack from the stream's
        // start. Called under the recorder's lock.
        void (*mpWritePack)(K7EffectPreload* recorder, DataStream* stream) = nullptr;
        // Reads the pack and starts the creation of its programs.
        bool (*mpPlayPack)(const String& name, DataStream* stream, float time, int32_t priority,
                           bool blocking) = nullptr;
    };
    // The preload-pack code is installed from the start; tests put it back with this.
    static PackServices GetPackCode();
    // Test double's entry: the engine never calls this; tests inject stand-ins for the preload-pack code.
    static void SetPackServices(const PackServices& services);

    // ---- the preload-pack code (effectpreloadpack.cpp) ----
    // Opens the description's pack for writing; the location and the file
    // name it opened go to the optional outs. False, with a trace, when the
    // location is not found or the file cannot be made.
    static bool OpenRecordingStream(const K7EffectPreloadPackDesc& desc, Ptr<DataStream>& stream,
                                    Ptr<ResourceConcreteLocation>* location = nullptr, String* fileName = nullptr);
    // Under the recorder's lock: the entry with the layout's shared copy, or
    // the smaller time for an equal entry; true when the recorder changed.
    static bool AddEntry(K7EffectPreload* recorder, int32_t type, const K7EffectFeatures& features,
                         uint64_t userValue, const K7RenderStateBlock& passData,
                         const GFXPlatformVertexLayout* layout, float time);
    // The whole pack from the stream's start: the layouts numbered in the
    // set's order, the entries as given (the recorder sorts them by time).
    static void WritePack(DataStream* stream, const std::vector<K7EffectPreloadEntry>& entries,
                          const std::set<const GFXPlatformVertexLayout*>& layouts,
                          const K7EffectPreloadLightGroups& lightGroups);
    // False on a wrong magic or counts the stream cannot hold (nothing kept then).
    // Specified with no engine user named.
    static bool ReadPack(DataStream* stream, K7EffectPreloadPack* pack);
    // Reads the pack and starts the creation of its programs, then waits for
    // them: they exist on return. Priority -1 low, 0 normal, 1 critical.
    // False when the pack cannot be read (nothing preloaded).
    static bool PlayPack(const String& name, DataStream* stream, float time, int32_t priority, bool blocking);

    // The one recorder (made by InitializeEffectPackages).
    static K7EffectPreload* Create();
    static void Destroy();
    static K7EffectPreload* Get();

    // In place: the name up to its first '.', "_", the platform's name, "_",
    // the quality's name ("_Tool" after it with the flag), ".k7fxpreloadpack".
    // Quality -1 takes a quality name the name already ends in after its
    // last '_', else the current render quality.
    static void MakePackName(String& name, int32_t quality, int32_t platform, bool tool);

    void SetAutoRecordingEnabled(bool on) { mbAutoRecording = on; }
    // Specified with no engine user named.
    bool IsAutoRecordingEnabled() const { return mbAutoRecording; }
    void SetRecordingEnabled(bool on) { mbRecordingEnabled = on; }
    // Test double's entry: the recorder reads the switch itself; tests read it.
    bool IsRecordingEnabled() const { return mbRecordingEnabled; }
    // Read by the effect cache on whichever thread asks it for a program.
    bool IsRecording() const { return mbRecordingNow.load(std::memory_order_relaxed); }

    // A recording of the address's pack in the address's own location;
    // true at once while one runs, false when recording is off or no pack opens.
    bool BeginRecordingForAddress(const ResourceAddressString& address, uint32_t kind, int32_t quality,
                                  bool tool);
    // A new recording for the scene at the current quality in "<User>/",
    // ending a running one first; needs both switches on.
    bool BeginRecording(const String& sceneName);
    void StartRecorder(uint32_t platform, const Ptr<DataStream>& stream, uint32_t kind, int32_t quality);
    // Refused (false) unless recording at the current render quality; true
    // when the recording changed.
    bool RecordEffect(int32_t type, const K7EffectStaticFeatures& staticFeatures,
                      K7EffectDynamicFeatures dynamicFeatures, uint64_t userValue, float time);
    bool RecordEffectWithState(int32_t type, const K7EffectStaticFeatures& staticFeatures,
                               K7EffectDynamicFeatures dynamicFeatures, uint64_t userValue,
                               const K7RenderStateBlock& state, const GFXPlatformVertexLayout* layout,
                               float time);
    // Each pass of the game loop: a recording with new entries is written
    // again as a whole and made final in its location.
    void Flush();
    void EndRecording();

    bool PlayPackForAddress(const ResourceAddressString& address, float time, int32_t priority, bool blocking);
    // False at once while auto-recording is on.
    // Specified with no engine user named.
    bool PlayPackForName(const String& name, float time);

    // ---- the recording's state ----
    // Test double's entry: the engine never asks; tests read the recording's state.
    int32_t GetRecordingQuality() const { return mQuality; }
    // Test double's entry: the engine never asks; tests read the recording's state.
    uint32_t GetPlatform() const { return mPlatform; }
    // Test double's entry: the engine never asks; tests read the recording's state.
    uint32_t GetKind() const { return mKind; }
    // Test double's entry: the engine never asks; tests read the recording's stream.
    DataStream* GetStream() const { return mpStream.get(); }
    // Test double's entry: the engine never asks; tests read the recording's state.
    bool IsDirty() const { return mbDirty; }

    std::vector<K7EffectPreloadEntry> mEntries;
    K7EffectPreloadEntryIndex mEntryIndex;
    std::set<const GFXPlatformVertexLayout*> mLayouts;
    K7EffectPreloadLightGroups mLightGroups;  // recording adds none
    uint32_t mHeaderWord = 0;                 // the magic of the last pack written
    // Recorded feature sets are masked with it.
    K7EffectFeatures mAllowedFeatures{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};

private:
    K7EffectPreload() = default;
    ~K7EffectPreload() = default;
    void Reset();

    uint32_t mPlatform = 0;
    os::CriticalSection mLock{4000};
    int32_t mQuality = -1;
    Ptr<DataStream> mpStream;
    float mStartTime = 0;
    bool mbAutoRecording = false;
    bool mbRecordingEnabled = true;
    std::atomic<bool> mbRecordingNow{false};
    bool mbDirty = false;
    uint32_t mKind = 0;
    // Where the pack is written: each flush replaces the file as a whole.
    Ptr<ResourceConcreteLocation> mpLocation;
    String mPackName;
    bool mbCommitted = false;
};
