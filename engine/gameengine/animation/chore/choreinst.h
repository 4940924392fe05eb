// Playing chores. A ChoreInst hangs on the chore's playback controller: it
// holds the chore, binds the chore's agent tracks to the agents of a scene
// (the scene agent and the scene's audio interface agents by their special
// names) and owns one ChoreAgentInst per bound track. An agent instance
// gathers every animated value the track's resources hand it into one
// mixer per name in its aggregated Animation (filtered by the track's agent
// flags and the resources' group inclusion, a blocking track wrapped in a
// BlockingValue), which the agent's AnimationManager plays; each frame it
// drives the resources' own controllers from their control values ("time",
// "contribution", the additive mix), and it attaches and detaches the agent
// as the track asks. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/scene/world/agents/agent.h"

class ChoreAgentInst;
class ChoreInst;
class PerAgentClipResourceFilter;
class Scene;

// The names chores give their values and keys. Most exist only as their
// 64-bit value.
namespace ChoreNames {
inline constexpr Symbol kTime = Symbol("time");
inline constexpr Symbol kContribution = Symbol("contribution");
inline constexpr Symbol kAdditiveMix{uint64_t(0x29D4EA8258F7F028ull)};
// The mover track blocking replaces, and a track's blocking transform.
inline constexpr Symbol kBlocking{uint64_t(0xE469742866DA9111ull)};
// Where the blocking of a track with resource flag 0x20000 mixes.
inline constexpr Symbol kAlternateBlockingMixer{uint64_t(0x7DC5F26128EC8012ull)};
inline constexpr Symbol kPathBlocking{uint64_t(0xD48A25925FE6F166ull)};
inline constexpr Symbol kLookAt{uint64_t(0x7F4CF374C5BF53ABull)};
// Keys of a track's resource properties.
inline constexpr Symbol kTransitionMapKey{uint64_t(0x1D699F33F83B11E1ull)};
inline constexpr Symbol kClipFilterKey{uint64_t(0xED39F3E4AC2A7429ull)};
inline constexpr Symbol kAgentRemapKey{uint64_t(0xD3F307F7BC0FEEA8ull)};
inline constexpr Symbol kAttachmentKeyValueKey{uint64_t(0xA0CDEF2C704C1F56ull)};
// The engine preference that lets blocking apply while the agent track attaches.
inline constexpr Symbol kBlockWhileAttachingKey{uint64_t(0x6B8EE0DEAD524B98ull)};
inline constexpr const char* kSkipAgentName = "__skip";
inline constexpr const char* kNothing = "nothing";
}  // namespace ChoreNames

// Tunables: whether a sub-chore of another base chore plays its master cut
// (default on), and whether values a resource-group filter does not place
// on a bone are included anyway (default off).
namespace ChoreConfig {
extern GlobalPrefsObject<bool> UseMasterCutForSubChores;
extern GlobalPrefsObject<bool> ResourceGroupBypass;
}  // namespace ChoreConfig

// What a resource's MetaOperation_AddToPlaybackController is handed when one
// track starts for one agent instance.
struct ChoreResourceContext {
    ChoreAgentInst* mpAgentInst = nullptr;
    // A sub-chore's agent instance whose values go on to mpAgentInst.
    ChoreAgentInst* mpSecondaryAgentInst = nullptr;
    ChoreResource* mpResource = nullptr;
    PlaybackController* mpController = nullptr;
    AnimationValueInterfaceBase* mpTimeValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    AnimationValueInterfaceBase* mpAttachmentKeyValue = nullptr;
};

// A resource controller driven by a control value each frame.
struct SyncValue : ListNode<SyncValue, 0> {
    QV_POOLED_ALLOCATION();
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpValue = nullptr;  // the resource's; not owned
};
using SyncValueList = LinkedList<SyncValue, 0>;

// The weights a value of an agent instance is mixed with: the inline weight,
// or a per-bone array of its own.
struct ResourceGroupEntry : ListNode<ResourceGroupEntry, 0> {
    QV_POOLED_ALLOCATION();
    ResourceGroupEntry() = default;
    ResourceGroupEntry(const ResourceGroupEntry&) = delete;
    ResourceGroupEntry& operator=(const ResourceGroupEntry&) = delete;
    ~ResourceGroupEntry();
    float* mpData = &mInline;
    float mInline = 0.0f;
};

class ChoreAgentInst : public ListNode<ChoreAgentInst, 0> {
public:
    struct TakeOver {};

    // A resource load the instance waits for: the request, the resource's
    // record (counted while the entry holds it), three request words and
    // its flags. A new entry is all zero.
    struct ResourceLoadEntry {
        uint64_t mRequest = 0;
        Ptr<HandleObjectInfo> mpResource;
        uint64_t mWords[3] = {};
        int32_t mFlags = 0;
    };

    ChoreAgentInst();
    // Its description's copy: the chore agent, the agent and the controller
    // are shared (the controller counted once more, its callbacks staying
    // the source's), the skeleton locked once more, and the mixers taken
    // over with the weights they read, so the source keeps an empty
    // animation. The copy is in no list, holds no sync values and pushed no
    // camera layer.
    ChoreAgentInst(ChoreAgentInst& source, TakeOver);
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    // Frees the sync values and weights, leaves the controller and destroys
    // the mixers.
    ~ChoreAgentInst();

    // Right after construction: the track and the agent it plays on (may be
    // null); a scene agent whose track animates the scene camera pushes a
    // camera layer, a camera agent with a blocking track raises the render
    // delay, and the agent's skeleton is kept for the weights.
    void Bind(ChoreAgent* choreAgent, Agent* agent);
    // Leaves the old controller; the new one (may be null) gets the stop and
    // play-state callbacks and the sync values are applied at once.
    void SetController(PlaybackController* controller);
    // The controls at the controller's time (0 without one).
    void UpdateSyncValues();
    // Each time sync sets its controller's time (as a fraction of its length),
    // each contribution sync the contribution, each additive-mix sync the
    // additive mix 1 - value clamped to [0, 1].
    void UpdateSyncValuesAtTime(float time);
    // Moves the controller to the time (seconds) and the sync values with it.
    void SetTime(float time);
    // Files the value in the mixer of its name, class, kind and property
    // target (made when missing) under the context's controller. The
    // caller's pointer is cleared in either case; false when refused (the
    // value stays the caller's).
    bool AddAnimatedValue(const ChoreResourceContext& context, AnimationValueInterfaceBase** value);
    // The chore controller's callbacks.
    void OnControllerStopped(PlaybackController* controller);
    void OnPlayStateChanged(PlaybackController* controller);
    // Agent flag 0x8 of the track: the agent's style idles reset when the
    // chore leaves it.
    bool TestAgentFlag8() const;

    // Sync entries the resources add: a new entry at the tail (null when the
    // pool is out).
    static SyncValue* AddSync(SyncValueList& list, PlaybackController* controller,
                              AnimationValueInterfaceBase* value);
    // Other owners' entries (style idles, lip sync) unlinked without being
    // freed, or unlinked and freed.
    void RemoveTimeSyncs(PlaybackController* controller) { Unlink(mTimeSyncs, controller, false); }
    void RemoveContributionSyncs(PlaybackController* controller) {
        Unlink(mContributionSyncs, controller, false);
    }
    void RemoveAdditiveMixSyncs(PlaybackController* controller) {
        Unlink(mAdditiveMixSyncs, controller, false);
    }
    void DeleteTimeSyncs(PlaybackController* controller) { Unlink(mTimeSyncs, controller, true); }
    void DeleteContributionSyncs(PlaybackController* controller) {
        Unlink(mContributionSyncs, controller, true);
    }

    Agent* GetAgent() const { return mpAgent.Get(); }
    ChoreAgent* GetChoreAgent() const { return mpChoreAgent; }

    ChoreInst* mpChoreInst = nullptr;
    ChoreAgent* mpChoreAgent = nullptr;  // the chore's; the chore instance holds the chore
    // Weak: an agent deleted while the chore plays is left alone.
    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    HandleLock<Skeleton> mhSkeleton;
    SyncValueList mTimeSyncs;
    SyncValueList mContributionSyncs;
    SyncValueList mAdditiveMixSyncs;
    LinkedList<ResourceGroupEntry, 0> mResourceGroupEntries;
    // One mixer per value name, class, kind and property target; its length
    // is the chore's.
    Animation mAnimation;
    // The pending resource loads (copied entry by entry with the instance).
    DCArray<ResourceLoadEntry> mResourceLoads;
    bool mbCameraLayerPushed = false;

private:
    // Whether the value is left out by the track's resource groups; *mask and
    // *count are its weights when it is kept.
    bool FilterByResourceGroups(const ChoreResourceContext& context, AnimationValueInterfaceBase* value,
                                const float** mask, int32_t* count);
    // The weights of one bone's track; false when the bone takes none.
    bool BoneWeight(const Map<Symbol, float>& include, Symbol bone, float* weight);
    ResourceGroupEntry* NewResourceGroupEntry();
    void PopCameraLayer();
    void FreeSyncValues();
    static void FreeList(SyncValueList& list);
    static void Unlink(SyncValueList& list, PlaybackController* controller, bool free);

    // The camera layer this instance pushed: its name and owner, for the pop.
    String mCameraLayerName;
    void* mpCameraLayerOwner = nullptr;
};

class ChoreInst : public ListNode<ChoreInst, 0>, public WeakPointerID {
public:
    // What the parts of an agent that other subsystems build are told.
    // Each does nothing until registered.
    struct Services {
        // Walking: a chore with a blocking track started on the agent.
        void (*mpNotifyWalkBlocking)(Agent* agent) = nullptr;
        // Walking: a path-blocking value takes the track's controller (it
        // keeps a reference until the chore instance, when there is one,
        // ends); false when the value is no path-blocking value.
        bool (*mpSetPathBlockingController)(AnimationValueInterfaceBase* value, ChoreInst* instance,
                                            PlaybackController* controller) = nullptr;
        // Walking: every navigation camera snaps on its next update.
        void (*mpResetNavCams)() = nullptr;
    };
    static void SetServices(const Services& services);
    static const Services& GetServices();

    // Listed globally from here.
    ChoreInst();
    // The chore (a reference and a lock more), the controller (one use
    // more), the agent names and the parent links; listed on its own, with
    // no agent instances and no end callbacks of its own.
    ChoreInst(const ChoreInst& other);
    ChoreInst& operator=(const ChoreInst&) = delete;
    // Kills the controller if it still plays for this instance, destroys
    // the agent instances, releases the chore.
    ~ChoreInst();

    void SetChore(const HandleBase& chore);
    Chore* GetChore() const;
    // The chore controller: one reference and a stop callback.
    void SetController(PlaybackController* controller);
    PlaybackController* GetController() const { return mpController.get(); }
    // Raises the render delay to the chore's, resets the navigation cameras
    // for a chore asking it, and leaves the global list. The agent instances
    // stay until the instance is destroyed.
    void OnControllerStopped(PlaybackController* controller);

    // The first instance of a chore agent of that name / bound to the agent.
    ChoreAgentInst* FindAgentInst(Symbol name) const;
    ChoreAgentInst* FindAgentInstForAgent(Agent* agent) const;
    // The agent bound for a chore agent name (the name itself when none),
    // through the parent chore instances too when recursive.
    String MapAgentName(const String& name, bool recursive) const;

    // Binds every enabled agent track of the chore to an agent of the scene
    // (remap: chore agent name to agent name) and plays the aggregated
    // animation of each new instance on its agent with the apply flags.
    // Tracks naming no agent are skipped unless bindMissing or the track
    // stands for the chore (agent flag 0x4).
    void BindAgents(Scene* scene, const Map<String, String>* remap, bool bindMissing, void* applyContext,
                    uint32_t applyFlags);
    // A new agent instance for the track on the agent (may be null) with its
    // resources started; names maps bound agent names to chore agent names.
    ChoreAgentInst* CreateAgentInst(ChoreAgent* choreAgent, Agent* agent, const Map<String, String>* names);

    // Once per engine frame, before the animation managers: the sync values
    // of every listed instance whose controller is active.
    static void UpdateAllSyncValues();
    // Test double's entry: the engine never calls this; tests count the listed instances.
    static int32_t GetCount();
    // Test double's entry: the engine never calls this; tests walk the listed instances.
    static ChoreInst* GetFirst();
    // The instance a controller plays, or null.
    static ChoreInst* FindForController(PlaybackController* controller);
    // Whether the controller plays a chore whose instance for the agent
    // (found by the agent's name) belongs to a track with agent flag 0x8.
    static bool PlaysStyledChoreAgent(PlaybackController* controller, Agent* agent);

    // Test double's entry: the engine never calls this; tests check an instance is listed.
    bool IsListed() const { return mbListed; }
    // Delegates called with this instance when it ends (its controller
    // stopped for good, or it is destroyed first); each may remove itself.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }
    const LinkedList<ChoreAgentInst, 0>& GetAgentInsts() const { return mAgentInsts; }

    HandleLock<Chore> mhChore;
    Ptr<PlaybackController> mpController;
    Map<String, String> mAgentNames;
    // A sub-chore's: the clip filter of the track that started it (the
    // track's; not owned) and the instance of that track's chore.
    const PerAgentClipResourceFilter* mpClipFilter = nullptr;
    WeakPtr<ChoreInst> mpParentInst;
    // The transition map the chore was started with: the mixers take it for
    // the values of every track whose resource properties name none.
    HandleBase mhTransitionMap;

private:
    void Unlist();

    LinkedList<ChoreAgentInst, 0> mAgentInsts;  // owned
    bool mbListed = false;
    // The controller plays for this instance (its stop callback is ours): a
    // copy shares the source's controller without ending it.
    bool mbPlaysController = false;
    CallbackList mEndCallbacks;
};

// Made empty for the controller's object data; a copy is listed on its own.
struct ChoreInstTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<ChoreInst>::New,       &MetaTypeFunctionsOf<ChoreInst>::Delete,
        &MetaTypeFunctionsOf<ChoreInst>::Construct, &MetaTypeFunctionsOf<ChoreInst>::CopyConstruct,
        &MetaTypeFunctionsOf<ChoreInst>::Destroy,   nullptr};
};

QV_META_TYPE_NAME(ChoreInst, "class ChoreInst");
QV_META_DECLARE_TYPE(ChoreInst);

// The object data of chore agents: made empty, copied by taking the
// source's mixers over. The sync value is named as the chore agent
// instance's (the style idle transitions describe pointers to both).
QV_META_TYPE_NAME(ChoreAgentInst, "class ChoreAgentInst");
QV_META_TYPE_NAME(SyncValue, "struct ChoreAgentInst::SyncValue");
QV_META_DECLARE_TYPE(ChoreAgentInst);
template <>
struct MetaTypeName<ChoreAgentInst::ResourceLoadEntry>
    : MetaNestedTypeName<"struct", ChoreAgentInst, "ResourceLoadEntry"> {};
QV_META_DECLARE_TYPE(ChoreAgentInst::ResourceLoadEntry);
QV_DECLARE_CONTAINER(DCArray<ChoreAgentInst::ResourceLoadEntry>);
struct ChoreAgentInstTypeFunctions {
    static void CopyConstruct(void* address, const void* source) {
        ::new (address) ChoreAgentInst(*static_cast<ChoreAgentInst*>(const_cast<void*>(source)),
                                       ChoreAgentInst::TakeOver{});
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<ChoreAgentInst>::New,       &MetaTypeFunctionsOf<ChoreAgentInst>::Delete,
        &MetaTypeFunctionsOf<ChoreAgentInst>::Construct, &CopyConstruct,
        &MetaTypeFunctionsOf<ChoreAgentInst>::Destroy,   nullptr};
};
