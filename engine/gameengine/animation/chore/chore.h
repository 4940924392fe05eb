// Chores: the timeline resource ("chore"). A chore holds resource tracks
// (ChoreResource: an animation, a sound, a line, a sub-chore or an object
// stored inside the chore file, played inside time blocks and steered by the
// control values of its own Animation) and agent tracks (ChoreAgent: a scene
// agent's name and the indices of the tracks acting on it). Here: the three
// classes and their records, the stored form (the chore's members, then its
// tracks with their embedded objects, then its agents), the fix-up of the
// references between the chores of one file, and the editing operations.
// Playing a chore (animation/chore/choreinst.h) starts from Chore::CreateInstance.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/chorekeysbinder.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/resources/dependencyloader.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/hosted/localizeinfo.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/meta/resources/toolprops.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/scene/world/walk/walkpath.h"

class Agent;
class Chore;
class ChoreResource;
class ChoreAgent;
class ChoreAgentInst;
class ChoreInst;
class HandleObjectInfo;
class KeyframedValueInterface;
class PerAgentClipResourceFilter;
class PointOfInterestBlockingValue;
class PlaybackController;
class Scene;

// A chore owns its tracks and agents; pointers held elsewhere count nothing.
inline void PtrModifyRefCount(Chore*, int) {}
inline void PtrModifyRefCount(ChoreResource*, int) {}
inline void PtrModifyRefCount(ChoreAgent*, int) {}

// The dialog actor an agent track stands for.
struct ActorAgentBinding {
    String mActorName;
};

// One resource track.
class ChoreResource {
public:
    // mFlags bits.
    enum : uint32_t {
        eNoMoverValues = 0x1,  // its control values hand no mover or attachment values to the agent
        eMusic = 0x4,
        eBlocking = 0x10,  // the agent's blocking track
        ePathBlocking = 0x800,
        eEmbeddedChore = 0x1000,    // the embedded object is a chore of this file (a cut)
        eChoreOfThisFile = 0x2000,  // refers by name to a chore of this file; the fix-up finds its handle
        eMasterCut = 0x4000,        // this embedded chore plays in place of the base chore
        eMirrored = 0x10000,
        eWalkController = 0x20000,
        eFromAgentTransform = 0x40000,  // with eBlocking
        eNoAgentPropertyValues = 0x80000,
    };
    // The payload layout a track is written with.
    static constexpr int32_t kWriteVersion = 2;
    static constexpr int32_t kBlockingPriority = 100000;
    static constexpr int32_t kPathBlockingPriority = 90000;
    // The key of the enabling rule in mResourceProperties.
    static constexpr Symbol kEnabledRuleKey{uint64_t(0xEB5C378A30AAB3CCull)};
    // mResourceProperties carry this property flag.
    static constexpr uint32_t kResourcePropertyFlag = 0x4;

    // A time block in which the track plays.
    struct Block {
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        bool mbSelected = false;  // editor selection; not stored

        friend bool operator==(const Block&, const Block&) = default;
        // Blocks order by their start.
        // Specified with no engine user named.
        friend bool operator<(const Block& a, const Block& b) { return a.mStartTime < b.mStartTime; }
    };

    ChoreResource();
    // The copy of the type functions: every member copied (the handle takes
    // one more reference), except that the copy takes over the source's
    // control values, leaving the source's control animation empty.
    ChoreResource(ChoreResource& source);
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;
    // Releases the object first.
    ~ChoreResource();

    // Specified with no engine user named.
    Chore* GetChore() const { return mpChore.get(); }
    void SetChore(Chore* chore) { mpChore = chore; }

    // Binds the track to the named resource of `type` (may be null): a track
    // that is neither an agent resource nor embedded nor a chore of this
    // file takes the object cache's handle of the name. Unless keepLength,
    // the length comes from the object (a sub-chore's from its master cut)
    // and the type's set-up operation gives the track its default control
    // values.
    void SetResource(Symbol name, MetaClassDescription* type, bool keepLength);
    // A name embeds the object of the handle set before (locked and kept in
    // the cache); the empty name un-embeds it.
    void SetEmbedded(Symbol name);
    // Specified with no engine user named.
    void SetObject(const HandleBase& handle) { mhObject = handle; }
    // Lets the object go; an embedded one is unlocked, unloaded and its
    // cache entry dropped when nothing else uses it.
    void ReleaseObject();
    // Releases the object and empties the blocks.
    // Specified with no engine user named.
    void ResetTrack();
    void SetPriority(int32_t priority) { mPriority = priority; }
    // Specified with no engine user named.
    void SetIsAgentResource(bool on) { mbIsAgentResource = on; }
    // The object following this track's keys, told before they go (the
    // destructor). One at a time: a new one makes the previous let go. Not
    // stored and not copied.
    void SetKeysBinder(ChoreResourceKeysBinder* binder);
    // Forgets the binder when it is this one (it let go, or it goes first).
    void ClearKeysBinder(const ChoreResourceKeysBinder* binder) {
        if (mpKeysBinder == binder) mpKeysBinder = nullptr;
    }
    // Test double's entry: the engine never calls this; tests read the track's keys binder.
    ChoreResourceKeysBinder* GetKeysBinder() const { return mpKeysBinder; }
    void SetEnabled(bool on) { mbEnabled = on; }

    Animation& GetControlAnimation() { return mControlAnimation; }
    AnimationValueInterfaceBase* FindControlValue(Symbol name, int32_t typeCode) const {
        return mControlAnimation.FindValue(name, nullptr, typeCode);
    }
    // Specified with no engine user named.
    bool HasEnabledRule();
    // The enabling rule, made when missing; it never binds runtime state.
    // Specified with no engine user named.
    Rule* GetEnabledRule();
    // The first block's start when there is one after time 0, else 0.
    float GetFirstBlockStart() const;
    // The per-agent clip filter a sub-chore track (flag eChoreOfThisFile)
    // keeps in its resource properties, or null.
    const PerAgentClipResourceFilter* GetClipFilter();

    // ---- Spoken lines and silence ----
    // What the chore queries ask of a resource type above the chores (the
    // lines and the sounds register theirs): whether a track of the type
    // plays a spoken line, and whether its object makes no sound (null:
    // never silent). A type nobody registered is silent and no line.
    struct TrackKind {
        MetaClassDescription* mpType = nullptr;
        bool mbLanguage = false;
        bool (*mpIsSilent)(const HandleBase& object) = nullptr;
    };
    static void RegisterTrackKind(const TrackKind& kind);
    // The lip-sync lead settings: two switches and two leads; the leads of a
    // line's track are measured only when both switches are on and one lead
    // is not 0. Until acting's settings are registered, they are off.
    struct LipSyncLeadSettings {
        bool mbEnabled[2] = {false, false};
        float mLead[2] = {0.0f, 0.0f};
    };
    using LipSyncLeadSettingsHook = LipSyncLeadSettings (*)();
    static void SetLipSyncLeadSettingsHook(LipSyncLeadSettingsHook hook);
    // The settings as registered; all off without a hook.
    static LipSyncLeadSettings GetLipSyncLeadSettings();
    // The track's object is a spoken line.
    bool IsLanguageTrack() const;
    // No sound comes of the track: lines without their voice data, and
    // sub-chores whose enabled tracks (not embedded cuts) are all silent,
    // answer false as the sounds do.
    // Specified with no engine user named.
    bool IsSilent() const;
    // For a line's track with blocks, under active lead settings: the first
    // block's start to the first lead key, the last lead key to its end
    // (the lead value needs more than 3 keys); otherwise 0. A voice line's
    // sound plays inside its blocks moved inwards by these.
    float GetLanguageLeadIn() const;
    float GetLanguageLeadOut() const;
    // The fixed name of the lead keys' value.
    static constexpr Symbol kLanguageLeadKey{uint64_t(0x1209BE46C8FC01E0ull)};

    // The default of MetaOperation_ChoreResourceDefaults (the user data is
    // the track): "time" and "contribution" control values when missing.
    static int32_t SetupDefaultControlValues(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // The point-of-interest value of a "poiblocking" track for the agent of
    // that name: the turning value when the track is named after the agent
    // plus " POI Blocking", else the look-at target value
    // (animation/chore/pointofinterestblocking.cpp).
    static PointOfInterestBlockingValue* CreatePOIBlockingValue(ChoreResource* resource, const String& agentName);
    // The track's members, then the embedded object's payload.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Ptr<Chore> mpChore;
    int32_t mVersion = 0;  // the payload layout; always written as kWriteVersion
    Symbol mResName;
    float mResLength = 2.0f;
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    AutoActStatus mAAStatus;
    PropertySet mResourceProperties;
    Map<Symbol, float> mResourceGroupInclude;

private:
    ChoreResourceKeysBinder* mpKeysBinder = nullptr;

    int32_t WritePayload(MetaStream* stream);
    int32_t ReadPayload(MetaStream* stream);
    // Registers a read payload object as the track's embedded cache entry.
    int32_t RegisterPayload(void* object, MetaClassDescription* concrete, MetaClassDescription* declared);
};

// The key in force at `time` of a keyed value, by its samples in order: the
// first at or after the time, or the one before it when that one is later
// and not the first; past the last key, the last. -1 without keys.
int32_t FindKeyAtOrBefore(float time, KeyframedValueInterface* keys);

// Keys a generated chore track's "time" and "contribution" values for the
// block from `start` to `end`: with loop mode 1 one pass per resource length
// (a resource without a finite positive length is keyed as one pass, logged),
// else one pass over the span; a fade in over `fade`, and a fade out at the
// end with `fadeOut`, else full contribution until just after the end. The
// values must be new: nothing is removed first.
void BuildTransitionKeys(Ptr<ChoreResource> resource, int32_t loopMode, float start, float end, float fade,
                         bool fadeOut);

// One agent track.
class ChoreAgent {
public:
    // mFlags bits.
    enum : uint32_t {
        eNoMoverOrAttachment = 0x1,
        eNonSkeletalWithGroups = 0x2,
        eStandsForChore = 0x4,  // named after the chore; instanced without a scene agent of the name
        eResetStyleIdles = 0x8,
    };
    // The scene camera key a track's control values may hold (type code 5).
    static constexpr Symbol kSceneCameraKey{uint64_t(0x38D71A4440796ADDull)};

    // Where the agent is attached while the chore plays.
    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos{0.0f, 0.0f, 0.0f};
        Quaternion mAttachQuat{0.0f, 0.0f, 0.0f, 1.0f};
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;
    };

    ChoreAgent();
    // A copy names the same chore without being one of its agents.
    ChoreAgent(const ChoreAgent&) = default;
    ChoreAgent& operator=(const ChoreAgent&) = default;

    Chore* GetChore() const { return mpChore.get(); }
    void SetChore(Chore* chore) { mpChore = chore; }
    const String& GetAgentName() const { return mAgentName; }
    // Renames the agent and, when it had a name, the tracks named after it
    // (the agent resource, its blocking and path-blocking tracks).
    void SetAgentName(const String& name);
    // Specified with no engine user named.
    void SetStandsForChore(bool on) { on ? mFlags.Set(eStandsForChore) : mFlags.Clear(eStandsForChore); }

    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetResourceIndex(int32_t position) const { return mResources[position]; }
    // Appends the index unless it is there.
    void AddResourceIndex(int32_t index);
    // Removes every occurrence; the count left.
    // Specified with no engine user named.
    int32_t RemoveResourceIndex(int32_t index);
    // Removes every occurrence and lowers the greater indices by one.
    // Specified with no engine user named.
    void RemoveResourceIndexAndShift(int32_t index);
    // The chore's track named like the agent, or null.
    ChoreResource* GetAgentResource() const;
    // The track named after the agent plus " blocking" (" path blocking"),
    // made when missing and `create` is set; null otherwise.
    ChoreResource* AddBlockingResource(bool create);
    // Specified with no engine user named.
    ChoreResource* AddPathBlockingResource(bool create);
    // Whether a track of the agent holds a type-5 control value under the
    // scene camera key.
    // Specified with no engine user named.
    bool HasKeyedControlValue() const;

    Ptr<Chore> mpChore;
    String mAgentName;
    ActorAgentBinding mAABinding;
    Flags mFlags;
    DCArray<int32_t> mResources;
    Attachment mAttachment;
    Rule mAgentEnabledRule;

private:
    ChoreResource* AddTrackNamed(const char* suffix, int32_t priority, uint32_t flag, bool create);
};

class Chore {
public:
    // mFlags bits.
    enum : uint32_t {
        eResetNavCamsOnExit = 0x1,
        eBackgroundFade = 0x2,
        eBackgroundLoop = 0x4,  // set on every new chore
        eEndPause = 0x8,
        eNoFixUp = 0x20,  // the reference fix-up is not run after loading
        eCut = 0x40,      // embedded in its base chore (mpParentChore)
    };
    // The flags of AddResource.
    enum : int32_t {
        eAdd_SubChoreAgents = 0x1,  // a sub-chore's agents (but "default") join this chore
        eAdd_ToSharedAgents = 0x2,  // the track joins this chore's agents the sub-chore has too
        eAdd_Reuse = 0x8,           // the first track of the name is the answer
        eAdd_AgentResource = 0x10,
        eAdd_DefaultAgentsToo = 0x20,  // with eAdd_SubChoreAgents
        eAdd_Embed = 0x40,             // embeds the given handle's object
        eAdd_ChoreOfThisFile = 0x80,   // a chore of this file by name, through the given handle
    };
    static constexpr float kBackgroundFadeTime = 0.25f;

    Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;
    // Destroys the tracks (each releasing its object) and the agents.
    ~Chore();

    // A positive length is stored; any other the computed one, except that
    // -2 never shortens the stored length.
    void SetLength(float length);
    // The latest block end or control value end of the enabled tracks.
    float ComputeLength() const;
    // The fade of a chore played as a dialog background (flag 0x2).
    float GetBackgroundFadeTime() const { return kBackgroundFadeTime; }

    // The track's index (-1 when no track could be made).
    int32_t AddResource(Symbol name, MetaClassDescription* type, int32_t flags, const HandleBase& handle);
    int32_t FindOrAddAgent(const String& name);
    // Specified with no engine user named.
    int32_t FindOwnAgent() const;
    // Specified with no engine user named.
    int32_t FindOrAddOwnAgent();
    // Specified with no engine user named.
    void RemoveResource(int32_t index);
    void RemoveAgent(int32_t index);
    // Clears the parent, the embedded chores the same way, then removes
    // every track and agent.
    // Specified with no engine user named.
    void Clear();

    // Specified with no engine user named.
    int32_t GetNumResources() const { return mChoreResources.GetSize(); }
    // The index must be within the count.
    ChoreResource* GetResource(int32_t index) const { return mChoreResources[index].get(); }
    bool IsValidResourceIndex(int32_t index) const;
    ChoreResource* FindResource(Symbol name) const;
    int32_t FindResourceIndex(Symbol name) const;
    // Every index of the name, in order (the output is cleared first).
    bool FindResourceIndices(Symbol name, DCArray<int32_t>& out) const;
    int32_t GetNumAgents() const { return mChoreAgents.GetSize(); }
    // Null outside the range.
    ChoreAgent* GetAgent(int32_t index) const;
    int32_t FindAgent(Symbol name) const;
    void GetAgentNames(DCArray<String>& out) const;

    // The parent of a cut, else the chore.
    Chore* GetBaseChore();
    // A cut's base chore's master cut; else the first embedded chore
    // flagged as master cut; else the chore.
    Chore* GetMasterCut();
    // Test double's entry: the engine never calls this; tests read an embedded chore's parent.
    Chore* GetParentChore() const { return mpParentChore.get(); }
    // Test double's entry: the engine never calls this; tests read the embedded tracks.
    const DCArray<Ptr<ChoreResource>>& GetEmbeddedChoreResources() const { return mEmbeddedChoreResources; }

    // Points the tracks that name a chore of this file at it.
    void FixUpChoreReferences();
    // The chore's own cache entry (not counted: the entry owns the chore).
    void SetSelfHandleInfo(const HandleBase& handle) { mpSelfHandleInfo = handle.GetObjectInfo(); }
    // A handle on it, or the empty handle.
    Handle<Chore> GetHandleToSelf() const { return Handle<Chore>(mpSelfHandleInfo); }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    // ---- playing (animation/chore/choreinstance.cpp) ----------------------------

    // Plays the chore (its master cut unless keepChore) under the controller:
    // a ChoreInst on the controller's object data, the controller named and
    // timed after the chore, the agents bound in the scene (with the remap,
    // or the default remap when none or an empty one is given), the
    // controller's priority set and ePauseAtEnd as chore flag eEndPause
    // says. The options after keepChore go to ChoreInst::BindAgents; the
    // transition map mixes every track that names none of its own. Null
    // without a controller or when the chore has no cache entry to play from.
    ChoreInst* CreateInstance(Scene* scene, int32_t priority, const Map<String, String>* remap,
                              PlaybackController* controller, bool keepChore, bool bindMissing = false,
                              void* applyContext = nullptr, uint32_t applyFlags = 0xFFFFFFFFu,
                              const HandleBase& transitionMap = HandleBase());
    // An agent instance of the chore agent bound to the agent (may be null)
    // under the chore's controller, its tracks started.
    ChoreAgentInst* CreateAgentInstance(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller,
                                        ChoreInst* instance);
    // One child controller of the chore controller per enabled track of the
    // chore agent that its rule, and the sub-chore's clip filter, let play;
    // each track's resource and control values attach to the agent instance.
    void StartAgentTracks(ChoreAgentInst* instance, ChoreAgent* choreAgent, PlaybackController* controller);
    // A sub-chore track plays its chore as a nested chore instance on the
    // track's agent (the user data is the ChoreResourceContext); 1.
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    // The line track whose block starts nearest at or after `time` (a later
    // track wins a tie); `time` moves to that start. Null when none.
    // Specified with no engine user named.
    ChoreResource* FindNextLanguageResource(float& time) const;
    // Every track is silent (ChoreResource::IsSilent).
    // Specified with no engine user named.
    bool AreAllResourcesSilent() const;

    // The remap of chore agent names to agent names that chores started
    // without one use (the script's ChoreSetAgentRemap).
    static void SetDefaultAgentRemap(const Map<String, String>& remap);
    // Test double's entry: the engine never calls this; tests read the remap scripts set.
    static const Map<String, String>& GetDefaultAgentRemap();

    String mName;
    Flags mFlags{eBackgroundLoop};
    float mLength = 1.0f;
    int32_t mNumResources = 0;  // kept equal to the track count
    int32_t mNumAgents = 0;     // kept equal to the agent count
    PropertySet mEditorProps;
    int32_t mRenderDelay = 0;
    LocalizeInfo mSynchronizedToLocalization;
    String mChoreSceneFile;
    DependencyLoader<1> mDependencies;
    ToolProps mToolProps;
    Map<Symbol, WalkPath> mWalkPaths;

private:
    friend class ChoreResource;

    // Appends a new track (null when none could be made).
    ChoreResource* AppendResource();
    ChoreAgent* AppendAgent();
    // Every track and agent destroyed, the parent kept.
    void DestroyTracks();
    int32_t SerializeTracks(MetaStream* stream);
    int32_t SerializeAgents(MetaStream* stream);

    DCArray<Ptr<ChoreResource>> mChoreResources;
    DCArray<Ptr<ChoreAgent>> mChoreAgents;
    HandleObjectInfo* mpSelfHandleInfo = nullptr;
    DCArray<Ptr<ChoreResource>> mEmbeddedChoreResources;  // not owned
    Ptr<Chore> mpParentChore;
};

// The type functions: a chore is never copied; a track's copy takes over
// its source's control values.
struct ChoreTypeFunctions {
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<Chore>::New,       &MetaTypeFunctionsOf<Chore>::Delete,
        &MetaTypeFunctionsOf<Chore>::Construct, nullptr,
        &MetaTypeFunctionsOf<Chore>::Destroy,   nullptr};
};
struct ChoreResourceTypeFunctions {
    static void CopyConstruct(void* destination, const void* source) {
        new (destination)
            ChoreResource(*const_cast<ChoreResource*>(static_cast<const ChoreResource*>(source)));
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<ChoreResource>::New,       &MetaTypeFunctionsOf<ChoreResource>::Delete,
        &MetaTypeFunctionsOf<ChoreResource>::Construct, &CopyConstruct,
        &MetaTypeFunctionsOf<ChoreResource>::Destroy,   nullptr};
};

QV_META_TYPE_NAME(ActorAgentBinding, "class ActorAgentBinding");
QV_META_TYPE_NAME(ChoreResource, "class ChoreResource");
QV_META_TYPE_NAME(ChoreResource::Block, "struct ChoreResource::Block");
QV_META_TYPE_NAME(ChoreAgent, "class ChoreAgent");
QV_META_TYPE_NAME(ChoreAgent::Attachment, "struct ChoreAgent::Attachment");
QV_META_TYPE_NAME(Chore, "class Chore");
QV_META_DECLARE_TYPE(ActorAgentBinding);
QV_META_DECLARE_TYPE(ChoreResource);
QV_META_DECLARE_TYPE(ChoreResource::Block);
QV_META_DECLARE_TYPE(ChoreAgent);
QV_META_DECLARE_TYPE(ChoreAgent::Attachment);
QV_META_DECLARE_TYPE(Chore);
QV_DECLARE_CONTAINER(DCArray<ChoreResource::Block>);
QV_DECLARE_CONTAINER(DCArray<Ptr<ChoreResource>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<ChoreAgent>>);
QV_DECLARE_HANDLES(Chore);
