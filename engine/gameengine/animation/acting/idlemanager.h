// IdleManager: looping idle chores that keep characters and scenes alive
// between lines, in numbered slots of groups a caller names by a Symbol (the
// dialog graph uses one group per running dialog). Each slot plays one idle
// at a time; a new idle in a busy slot cross-fades over the old one. The
// transition times, fade curves and the settled idle's priority come from
// the slot's IdleSlotDefaults, keys of the preferences ("project_idle.prop"
// holds them for a project), with built-in fallbacks (0.25 s, eased, 100).
// Main thread only; one global manager, updated as a Periodic, deletes the
// groups in which nothing plays or fades any more.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

class Chore;
class PlaybackController;
class ResourceConcreteLocation;

// The transition styles: 1 asks for the slot's setting; any value outside
// 1 to 4 is no style (Play starts nothing, Stop fades nothing).
enum IdleTransitionStyle : int32_t {
    eIdleStyle_Default = 1,
    eIdleStyle_Immediate = 2,
    eIdleStyle_Linear = 3,  // controller fade curve 0
    eIdleStyle_Ease = 4,    // controller fade curve 1
};

// One transition of a slot. A time of -1 means "use the default".
class IdleTransitionSettings {
public:
    static constexpr float kUnsetTime = -1.0f;

    float mTransitionTime = 0.25f;
    int32_t mTransitionStyle = eIdleStyle_Ease;
    // Carries the style through the stored form only (the serializer copies
    // the style in before writing and back out after reading).
    int32_t mTransitionStyleDummy = eIdleStyle_Ease;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // Folds the style (int32), then the time (float).
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

// The settings of one slot: a key of the preferences, or an instance's
// overrides (where -1, 1 and -99999 mean "not given").
class IdleSlotDefaults {
public:
    static constexpr int32_t kUnsetPriority = -99999;

    // Used when a slot starts from silence.
    IdleTransitionSettings mTransitionInDefault;
    // Used when an idle replaces one still playing or fading.
    IdleTransitionSettings mTransitionDefault;
    // Used when a slot is stopped.
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = 100;
    // A display name; the idle code never reads it.
    Symbol mSlotFriendlyName;

    // Every transition at time -1 and style 1, the priority -99999; the name stays.
    void SetUnset();
};

// The preference keys of the slots: slot 1 is the background slot, slots 2
// to 11 the idle slots 1 to 10; other slot numbers have no key.
namespace IdleSlotKeys {
inline constexpr const char* kBackgroundSlot = "Idle Defaults: Background Slot";
inline constexpr const char* kIdleSlotPrefix = "Idle Defaults: Idle Slot ";
inline constexpr const char* kBackgroundSlotName = "Background Slot";
inline constexpr const char* kIdleSlotNamePrefix = "Idle Slot ";
inline constexpr const char* kDefaultsFile = "project_idle.prop";
inline constexpr int32_t kFirstSlot = 1;
inline constexpr int32_t kLastSlot = 11;
// The key text of a slot; empty when the slot has none.
String KeyText(int32_t slot);
}  // namespace IdleSlotKeys

// The slot's defaults in the preferences (parents searched), or null when
// the slot has no key, the preferences cannot be had, or the key is absent
// or of another type. Writes through the pointer change the preferences.
IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot);
// The same lookup by the key's full text ("Idle Defaults: Idle Slot 1").
IdleSlotDefaults* GetIdleSlotDefaultsByKey(const String& keyText);
// Writes "project_idle.prop" at the location: the eleven slot keys, every
// transition 0.25 s eased, priority -998, with their friendly names; a file
// already there only gains what it lacks.
// Specified with no engine user named. It exists for setting up a project; nothing in the engine's own flows calls it.
bool CreateIdleSlotDefaultsProp(ResourceConcreteLocation* location);
// The eleven keys CreateIdleSlotDefaultsProp writes, into `set`.
// Specified with no engine user named. The set CreateIdleSlotDefaultsProp writes.
void FillIdleSlotDefaults(class PropertySet& set);

// One slot of one group.
class IdleInstance {
public:
    explicit IdleInstance(int32_t slot);
    // Kills every controller at once.
    ~IdleInstance();
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;

    // Starts the chore in the slot (style 1 and time -1 ask for the slot's
    // settings). An empty or unloadable chore stops the slot instead.
    void Play(const Handle<Chore>& chore, int32_t style, float time);
    void Stop(int32_t style, float time);
    // Something settled, fading in or fading out.
    bool IsActive() const;
    // Stops and kills every controller at once and empties the slot.
    void KillAll();

    IdleSlotDefaults* GetSlotDefaults() const { return GetIdleSlotDefaults(mSlot); }
    // The override, else the slot defaults, else 0.25 s / eased / 100.
    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    int32_t GetBasePriority() const;

    // Specified with no engine user named.
    int32_t GetSlot() const { return mSlot; }
    // Test double's entry: the engine never calls this; tests read the instance's playing controller.
    PlaybackController* GetController() const { return mpController.get(); }
    // Test double's entry: the engine never calls this; tests read the controllers fading in.
    const DCArray<Ptr<PlaybackController>>& GetFadingInControllers() const { return mFadingInControllers; }
    // Test double's entry: the engine never calls this; tests read the controllers fading out.
    const DCArray<Ptr<PlaybackController>>& GetFadingOutControllers() const { return mFadingOutControllers; }
    // Test double's entry: the engine never calls this; tests read the priority the next idle takes.
    int32_t GetNextPriority() const { return mNextPriority; }

    // Per-instance settings; every lookup falls through while they are unset.
    IdleSlotDefaults mOverrides;

private:
    void OnFadeInComplete(PlaybackController* controller);
    void OnFadeOutComplete(PlaybackController* controller);
    void RemoveFadeInCallbacks();
    Ptr<PlaybackController> StartController(Chore* chore);

    Ptr<PlaybackController> mpController;
    DCArray<Ptr<PlaybackController>> mFadingInControllers;
    DCArray<Ptr<PlaybackController>> mFadingOutControllers;
    int32_t mNextPriority = 0;
    int32_t mSlot = 0;
};

// The slots of one group, ascending; the group owns its instances.
class IdleGroup {
public:
    IdleGroup() = default;
    ~IdleGroup();
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;

    // The existing instance, else a new one.
    IdleInstance* GetInstance(int32_t slot);
    // Null when the slot has an instance already.
    IdleInstance* CreateInstance(int32_t slot);
    IdleInstance* FindInstance(int32_t slot) const;
    bool RemoveInstance(int32_t slot);
    void RemoveAllInstances();
    // Stop on every instance, in ascending slot order.
    void StopAll(int32_t style, float time);
    int32_t CountActiveInstances() const;

private:
    std::map<int32_t, std::unique_ptr<IdleInstance>> mInstances;
};

class IdleManager : public Periodic {
public:
    // Linked at the head of the Periodic list.
    IdleManager() = default;
    ~IdleManager() override;

    // The global manager: made at start-up, destroyed at shutdown (null
    // outside), made again on a restart.
    static IdleManager* Get();
    static void Create();
    static void Destroy();
    // The start-up and shutdown steps, the script runtime's slot-defaults
    // type.
    static void Install();

    IdleGroup* GetGroup(Symbol key, bool create);
    // Null when the key has a group already.
    IdleGroup* CreateGroup(Symbol key);
    IdleGroup* FindGroup(Symbol key) const;
    bool RemoveGroup(Symbol key);
    void RemoveAllGroups();
    // Test double's entry: the engine never calls this; tests count the groups.
    int32_t GetGroupCount() const { return int32_t(mGroups.size()); }

    // Deletes every group none of whose slots is active.
    void Update() override;

    // What the dialog graph asks: the idle of a slot of a group (the group
    // and slot made when absent), and every slot of a group stopped with
    // its out settings.
    static void SetIdle(Symbol group, int32_t slot, const HandleBase& idle, int32_t style, float time);
    static void StopGroup(Symbol group);

private:
    std::map<Symbol, std::unique_ptr<IdleGroup>> mGroups;
};

QV_META_TYPE_NAME(IdleTransitionSettings, "class IdleTransitionSettings");
QV_META_TYPE_NAME(IdleSlotDefaults, "class IdleSlotDefaults");
QV_META_DECLARE_TYPE(IdleTransitionSettings);
QV_META_DECLARE_TYPE(IdleSlotDefaults);
