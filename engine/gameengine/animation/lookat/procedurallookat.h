// Procedural_LookAt ("look"): turns one node of an agent (the host node)
// towards another agent, a node of that agent's skeleton or the active
// camera's agent while a chore plays. It sits in a chore as a chore
// resource; its members are starting values only: every key of the chore
// resource's property set (parents included) overwrites the matching member
// when the chore starts and whenever the key changes later. Nothing of it is
// stored (every member of its description is flagged not serialized), so a
// written look-at reads back default-constructed. Playing it binds
// per-playback instance data to the resource's controller, may splice a
// private node "<host>:procedural look" above the host bone and hands its
// look-at value to the chore agent instance. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chorekeysbinder.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/values/lookatconstraint.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Agent;
class ChoreAgentInst;
class ChoreInst;
class ChoreResource;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class Procedural_LookAt;
class Procedural_LookAt_InstanceData;
class Procedural_LookAt_Value;
class Procedural_AnimatedLookAt_Value;
struct SkeletonPoseBuffer;
using SkeletonPoseResult = SkeletonPoseBuffer;

// The keys of the look-at's chore resource and of the playing agent.
namespace LookAtKeys {
inline constexpr const char* kModuleFile = "module_procedual_look_at.prop";
inline constexpr const char* kDefaultHostNodePreference = "Default LookAt Host Node";
inline constexpr Symbol kTargetAgent("Target Agent");
inline constexpr Symbol kTargetAgentNode("Target Agent Node");
inline constexpr Symbol kTargetAgentNodeOffset("Target Agent Node Offset");
inline constexpr Symbol kUsePrivateNode("Use Private Node");
inline constexpr Symbol kRotateHostNode("Rotate Host Node");
inline constexpr Symbol kMaxPerSecondAngleIncrement("Maximum Per Second Angle Increment");
inline constexpr Symbol kXAxisChore("X Axis Chore");
inline constexpr Symbol kYAxisChore("Y Axis Chore");
inline constexpr Symbol kComputeStage("Compute Stage");
inline constexpr Symbol kConstraints("Constraints");
inline constexpr Symbol kHostAgentNode("Host Agent Node");
// The playing agent's own keys, known by their values.
inline constexpr Symbol kAgentEnabled(uint64_t(0xC954D4C1ABF8E593ull));
inline constexpr Symbol kAgentTurnRateAt90(uint64_t(0x0CA8A67E8D5A4BFAull));
inline constexpr Symbol kAgentTurnRateAt0(uint64_t(0xB774CEB266816C9Bull));
inline constexpr Symbol kAgentFadeDuration(uint64_t(0x84E42601EF0C2A6Eull));
inline constexpr const char* kPrivateNodeSuffix = ":procedural look";
}  // namespace LookAtKeys

// The link a skeleton instance keeps to a look-at that reads another
// agent's pose: its instance data's embedded dependency.
class Procedural_LookAt_Dependency final : public AnimationDependency {
public:
    // The target agent of the look-at that owns the instance's animated
    // look-at value while the look-at's controller is active; else null.
    Agent* GetDependentAgent() override;

    Procedural_LookAt_InstanceData* mpOwner = nullptr;
};

// One per playback: object data with the empty name of the look-at's
// controller.
class Procedural_LookAt_InstanceData {
public:
    Procedural_LookAt_InstanceData();
    // Copies the pointers, the weak references (one more use each), the bone
    // chain, the name and the parameters. The copy's dependency is linked
    // nowhere and owned by the copy, and the copy never deletes the animated
    // value (the data that made it does).
    Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other);
    Procedural_LookAt_InstanceData& operator=(const Procedural_LookAt_InstanceData&) = delete;
    // Unlinks the dependency from the skeleton instance, deletes the
    // animated value it made and takes the agent-level key callbacks off a
    // live agent.
    virtual ~Procedural_LookAt_InstanceData();

    // A change restarts the fade: in when switched on, out when switched off.
    void SetEnabled(bool enabled);
    // The three agent float keys: each stores its parameter, nothing else.
    void SetTurnRateAt90(float rate) { mAgentTurnRateAt90 = rate; }
    void SetTurnRateAt0(float rate) { mAgentTurnRateAt0 = rate; }
    void SetFadeDuration(float seconds) { mFadeDuration = seconds; }

    ChoreInst* mpChoreInst = nullptr;
    ChoreResource* mpChoreResource = nullptr;
    WeakPtr<Agent> mpAgent;
    WeakPtr<SkeletonInstance> mpSkeleton;
    // Deleted with the instance data.
    WeakPtr<Procedural_AnimatedLookAt_Value> mpAnimatedValue;
    PlaybackController* mpController = nullptr;
    DCArray<int32_t> mBoneChain;
    String mTargetAgentName;
    float mFadeRemaining = 0.0f;
    float mAgentTurnRateAt90 = 0.0f;
    float mAgentTurnRateAt0 = 0.0f;
    float mFadeDuration = 1.0f;
    bool mbEnabled = true;
    // Set by the look-at when this data made mpAnimatedValue.
    bool mbOwnsAnimatedValue = false;
    Procedural_LookAt_Dependency mDependency;
};

// The chore track keys a look-at follows, shared by the look-at that bound
// them and its copies (each holds one count). The track knows it as its
// keys' binder and tells it before the keys go; the look-at whose callbacks
// are on the keys (the follower) has them taken off then, and every holder
// then reads no bound keys. The last holder to go lets the track go.
class Procedural_LookAt_Keys final : public ChoreResourceKeysBinder {
public:
    Procedural_LookAt_Keys() = default;
    Procedural_LookAt_Keys(const Procedural_LookAt_Keys&) = delete;
    Procedural_LookAt_Keys& operator=(const Procedural_LookAt_Keys&) = delete;
    ~Procedural_LookAt_Keys() = default;
    void ForgetBoundKeys(const PropertySet* keys) override;

    PropertySet* mpKeys = nullptr;
    // The track the keys belong to, null when they are not a track's.
    ChoreResource* mpTrack = nullptr;
    Procedural_LookAt* mpFollower = nullptr;
    int32_t mRefCount = 0;
};
void PtrModifyRefCount(Procedural_LookAt_Keys* keys, int delta);

class Procedural_LookAt {
public:
    QV_ENUM_WRAPPER(EnumLookAtComputeStage);
    enum : int32_t { eIdleLookAt = 0, eDialogChoreLookAt = 1, eFinalLookAt = 2 };

    // The limits of one look-at (values/lookatconstraint.h).
    using Constraint = LookAtConstraint;

    // The outcome of one angle computation (degrees, weights -1 to 1).
    struct Angles {
        bool mbOk = false;
        float mLeftRight = 0.0f;
        float mUpDown = 0.0f;
        float mLeftRightWeight = 0.0f;
        float mUpDownWeight = 0.0f;
    };

    Procedural_LookAt();
    // Copies every member; shares the bound keys and the look-at value
    // (one more count on each), so that either of the two may go first.
    Procedural_LookAt(const Procedural_LookAt& other);
    Procedural_LookAt& operator=(const Procedural_LookAt&) = delete;
    // Takes its callbacks off the bound keys and lets go of them and of its
    // look-at value (the last holder deletes it; a value it made that others
    // still hold is left without owner until one of them plays it).
    virtual ~Procedural_LookAt();
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject() { return this; }

    // Stores the host name and its two Symbols, and renames and retypes a
    // live look-at value (private node: a Transform value named after the
    // node; else the "SkeletonPose" value of the host bone).
    void SetHostNode(const String& name);
    // Test double's entry: the engine never calls this; tests read the host the look-at turns.
    Symbol GetHostSymbol() const { return mHostSymbol; }
    // Test double's entry: the engine never calls this; tests read the private node's name.
    Symbol GetPrivateNodeSymbol() const { return mPrivateNodeSymbol; }
    // Test double's entry: the engine never calls this; tests read the constraints.
    const DCArray<Constraint>& GetConstraints() const { return mConstraints; }
    // The constraint index a script forced (ChoreForceLookAtConstraint; -1 none); not stored.
    // Test double's entry: the engine never calls this; tests read the forced constraint.
    int32_t GetForcedConstraint() const { return mForcedConstraint; }
    void ForceConstraint(int32_t index) { mForcedConstraint = index; }
    // Test double's entry: the engine never calls this; tests read the turn rate.
    float GetMaxPerSecondAngleIncrement() const { return mMaxPerSecondAngleIncrement; }
    // Test double's entry: the engine never calls this; tests read the look-at value.
    Procedural_LookAt_Value* GetLookAtValue() const { return mpLookAtValue.get(); }
    // The chore track keys it is bound to (shared with its copies), or null.
    PropertySet* GetBoundProperties() const { return mpKeys ? mpKeys->mpKeys : nullptr; }
    // Test double's entry: the tests read the link a copy shares.
    const Procedural_LookAt_Keys* GetKeysLink() const { return mpKeys.get(); }

    // The target agent: the resolved name through the chore instance's
    // name map; "cam" is the active camera's agent of the playing agent's
    // scene; null without one.
    static Agent* ResolveTargetAgent(const Procedural_LookAt_InstanceData& data);
    // Splices the private node between the host bone and its parent.
    void InsertPrivateNode(Procedural_LookAt_InstanceData& data);
    // The record the look-at measures and rotates, or null.
    SklNodeData* FindHostNodeData(Procedural_LookAt_InstanceData& data);
    // Angles towards the target, limited by the constraints and the turn
    // rate; the last angles and weights are kept in the resource.
    Angles ComputeLookAtAngles(Procedural_LookAt_InstanceData& data);
    // The host transform of the compute stage (mode switch set, host bone
    // not rotated); false when the stage cannot give one.
    bool GetTargetInHostSpace(SklNodeData* host, Procedural_LookAt_InstanceData& data, const Vector3& point,
                              Vector3* out);
    // Stage "Idle Look At": the host record and its parents in their
    // reference pose, below the agent's node; the identity when no record
    // has the host name; false without a skeleton instance.
    bool ComputeHostFromRestPose(Procedural_LookAt_InstanceData& data, Transform& out);
    // Stage "Dialog Chore Look At": the same chain in the walk animator's
    // stored look-at pose (the rest pose while none is stored); false
    // without a walk animator or a skeleton instance.
    bool ComputeHostFromStoredPose(Procedural_LookAt_InstanceData& data, Transform& out);
    // The fade factor of one evaluation; counts the fade down by the frame
    // time (with `fade` clear the factor stays 1 and nothing is counted).
    // False when the value takes its inactive path.
    static bool Fade(Procedural_LookAt_InstanceData& data, float* factor, bool fade = true);
    // The engine's frame delta scaled by the agent's scene (0 while the scene
    // is not active). Tests may set the delta (a negative one restores the
    // engine's).
    static float FrameTime(Agent* agent);
    // Test double's entry: the engine never calls this; tests fix the frame step.
    static void SetFrameDeltaForTests(float seconds);

    // The module file with its eleven keys, merged into an existing one.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void FillDefaultProperties(PropertySet& set);
    // Binds the chore resource's keys, makes the instance data, the private
    // node and the values (user data: ChoreResourceContext).
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // The default-file writer slot.
    static void Install();

    // Stored members (the description's thirteen, none serialized).
    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    Vector3 mTargetOffset{0.0f, 0.0f, 0.0f};
    bool mbUsePrivateNode = true;
    AnimOrChore mhXAxisChore;
    AnimOrChore mhYAxisChore;
    bool mbRotateHostNode = true;
    float mLastLRAngle = 0.0f;
    float mLastUDAngle = 0.0f;
    float mLastLRWeight = 0.0f;
    float mLastUDWeight = 0.0f;
    EnumLookAtComputeStage mLookAtComputeStage{1};

    // Key handlers: each stores its member and does nothing else (the host
    // node's renames and retypes the value, SetHostNode).
    void OnUsePrivateNode(const bool& on) { mbUsePrivateNode = on; }
    void OnTargetAgent(const String& name) { mTargetAgent = name; }
    void OnTargetNode(const String& name) { mTargetNode = name; }
    void OnTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void OnRotateHostNode(const bool& on) { mbRotateHostNode = on; }
    void OnXAxisChore(const AnimOrChore& chore) { mhXAxisChore = chore; }
    void OnYAxisChore(const AnimOrChore& chore) { mhYAxisChore = chore; }
    void OnHostNode(const String& name) { SetHostNode(name); }
    void OnConstraints(const DCArray<Constraint>& constraints) { mConstraints = constraints; }
    void OnComputeStage(const EnumLookAtComputeStage& stage) { mLookAtComputeStage = stage; }
    void OnMaxPerSecond(const float& rate) { mMaxPerSecondAngleIncrement = rate; }

private:
    friend class Procedural_LookAt_Keys;
    // Follows the keys (the callbacks of the eleven keys); the keys it is
    // bound to already are followed again only when nobody follows them.
    void Bind(PropertySet* properties);
    // Takes its callbacks off the keys it follows and lets go of the link.
    void Unbind();
    void AddKeyCallbacks(PropertySet& keys);
    template <class T, void (Procedural_LookAt::*Handler)(const T&)>
    static void Call(void* object, const T* value) {
        (static_cast<Procedural_LookAt*>(object)->*Handler)(*value);
    }

    Ptr<Procedural_LookAt_Keys> mpKeys;
    Symbol mHostSymbol;
    Symbol mPrivateNodeSymbol;
    DCArray<Constraint> mConstraints;
    float mMaxPerSecondAngleIncrement = 300.0f;
    int32_t mForcedConstraint = -1;
    // Counted: a copy shares it.
    Ptr<Procedural_LookAt_Value> mpLookAtValue;
};

// The rotation of the host node (or its private node) towards the target.
class Procedural_LookAt_Value final : public AnimatedValueInterface<Transform>, public WeakPointerID {
public:
    explicit Procedural_LookAt_Value(Procedural_LookAt* owner = nullptr) : mpOwner(owner) {}
    // The name and flags, the owner, the bone and its cached index; a weak
    // slot of its own and no holders (a copy is held by nobody yet).
    Procedural_LookAt_Value(const Procedural_LookAt_Value& other)
        : AnimatedValueInterface<Transform>(other),
          WeakPointerID(),
          mpOwner(other.mpOwner),
          mBoneName(other.mBoneName),
          mCachedSkeletonSerial(other.mCachedSkeletonSerial),
          mCachedBoneIndex(other.mCachedBoneIndex) {}
    Procedural_LookAt_Value& operator=(const Procedural_LookAt_Value&) = delete;
    // Transform for type code 3, else SkeletonPose.
    MetaClassDescription* GetValueClass() const override;
    // Private node (a Transform result): the look-at rotation at the fade
    // times the first incoming contribution, translation contribution 0.
    // Host bone (a SkeletonPoseResult): the rotation written at that bone.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    // The host bone's entry index, found again when the skeleton changed.
    int32_t GetBoneIndex(const Skeleton* skeleton);

    // The look-at whose members drive it; null once that look-at went while
    // copies still hold the value.
    Procedural_LookAt* mpOwner = nullptr;
    Symbol mBoneName;
    int32_t mCachedSkeletonSerial = 0;
    int32_t mCachedBoneIndex = -1;
    // The look-ats holding it (Ptr); the last one to let go deletes it.
    int32_t mHolders = 0;

private:
    void Inactive(void* result, Procedural_LookAt_InstanceData* data, const float* contribution);
};
void PtrModifyRefCount(Procedural_LookAt_Value* value, int delta);

// Plays the look-at's axis animations at the times the angles' weights
// select (-1 the first frame, 0 the middle, 1 the last) and mixes their
// skeleton poses at the fade. An axis chore (rather than an animation)
// gets its controller but plays nothing yet.
class Procedural_AnimatedLookAt_Value final : public AnimationValueInterfaceBase, public WeakPointerID {
public:
    // From the size-class pool that fits it.
    QV_POOLED_ALLOCATION();

    // No owner, no controllers, an empty mixer; no name, type code or flags.
    Procedural_AnimatedLookAt_Value();
    Procedural_AnimatedLookAt_Value(Procedural_LookAt* owner, Procedural_LookAt_InstanceData* data);
    // Name and flags, the owner and one more reference on each axis
    // controller; no weak slot and an empty mixer of its own (the source's
    // mixer entries and axis chore instances stay the source's).
    Procedural_AnimatedLookAt_Value(const Procedural_AnimatedLookAt_Value& other);
    Procedural_AnimatedLookAt_Value& operator=(const Procedural_AnimatedLookAt_Value&) = delete;
    // Kills the axis controllers still held (their end callbacks fire, then
    // they stop) and releases them.
    ~Procedural_AnimatedLookAt_Value() override;
    // The deleting destructor with FunctionBase's flag word: the block goes
    // back to the pool only with kDelete_Free and without kDelete_NotOwnBlock.
    static void Delete(Procedural_AnimatedLookAt_Value* value, uint32_t flags);
    MetaClassDescription* GetValueClass() const override;
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Test double's entry: the engine never calls this; tests read the axis controllers.
    PlaybackController* GetAxisController(int32_t axis) const { return mpAxis[axis].get(); }
    // Test double's entry: the engine never calls this; tests read the value's owner.
    Procedural_LookAt* GetOwner() const { return mpOwner; }

private:
    Ptr<PlaybackController> CreateAxisController(const AnimOrChore& axis, Procedural_LookAt_InstanceData* data);
    void BindAxisChore(const AnimOrChore& axis, int32_t index, Procedural_LookAt_InstanceData* data);
    void OnAxisStopped(PlaybackController* controller);
    void Inactive(void* result, Procedural_LookAt_InstanceData* data);

    // An axis chore's instance of the agent's chore agent (object data of
    // the axis chore's instance, which is object data of the axis
    // controller), or null for an axis animation.
    ChoreAgentInst* AxisChoreAgentInst(const AnimOrChore& axis, PlaybackController* controller,
                                       Procedural_LookAt_InstanceData* data);

    Procedural_LookAt* mpOwner = nullptr;
    Ptr<PlaybackController> mpAxis[2];
    ChoreAgentInst* mpAxisAgent[2] = {nullptr, nullptr};
    AnimationMixerBase* mpMixer = nullptr;
};

QV_ENUM_WRAPPER_META(Procedural_LookAt::EnumLookAtComputeStage, "struct Procedural_LookAt::EnumLookAtComputeStage");
QV_META_TYPE_NAME(Procedural_LookAt, "class Procedural_LookAt");
QV_META_DECLARE_TYPE(Procedural_LookAt);
QV_META_TYPE_NAME(Procedural_LookAt_InstanceData, "class Procedural_LookAt_InstanceData");
QV_META_DECLARE_TYPE(Procedural_LookAt_InstanceData);
QV_META_TYPE_NAME(Procedural_LookAt_Value, "class Procedural_LookAt_Value");
QV_META_DECLARE_TYPE(Procedural_LookAt_Value);
QV_META_TYPE_NAME(Procedural_AnimatedLookAt_Value, "class Procedural_AnimatedLookAt_Value");
QV_META_DECLARE_TYPE(Procedural_AnimatedLookAt_Value);
QV_META_DECLARE_TYPE(ChoreInst*);

// The look-at value types' type functions: the pooled animated value's
// Delete returns it to its pool; every one casts to the most-derived object.
struct ProceduralAnimatedLookAtTypeFunctions {
    static void* New() { return new Procedural_AnimatedLookAt_Value(); }
    static void Delete(void* object);
    static void Construct(void* address) { ::new (address) Procedural_AnimatedLookAt_Value(); }
    static void CopyConstruct(void* destination, const void* source) {
        ::new (destination) Procedural_AnimatedLookAt_Value(*static_cast<const Procedural_AnimatedLookAt_Value*>(source));
    }
    static void Destroy(void* address) { static_cast<Procedural_AnimatedLookAt_Value*>(address)->~Procedural_AnimatedLookAt_Value(); }
    static void Cast(void** object, MetaClassDescription** description);
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, &Cast};
};
