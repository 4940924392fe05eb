// SkeletonInstance: an agent's live skeleton. One joint node per skeleton
// entry under a root node below the agent's node; the pose, root and added
// nodes' mixers; the per-frame blend into the joints, the skin matrices;
// a shared pose source; corrective elbow and knee joints; the registration
// of inverse-kinematics objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/hosted/skeleton.h"

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;
void PtrModifyRefCount(PlaybackController* controller, int delta);
class PropertySet;
class SkeletonInstance;

// The inverse-kinematics agent modules that register with an instance
// (animation/ik/inversekinematics.h holds the module classes and the base's
// operations): the module's animation of IK values, the instance, the
// controller and the agent's property set its key callbacks live in.
class InverseKinematicsBase {
public:
    InverseKinematicsBase();
    // The references and a copy of each value; no key callbacks.
    InverseKinematicsBase(const InverseKinematicsBase& other);
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    // A bound module first takes its controller's modules off the instance.
    virtual ~InverseKinematicsBase();
    // Lets go of the instance: its key callbacks leave the property set; the
    // property set and the instance are dropped, and the controller is
    // dropped and handed back (the caller's reference is the last one the
    // module held).
    virtual Ptr<PlaybackController> Detach();
    // Sets flag 0x10 on the joints it controls (the base controls none).
    virtual void MarkControlledBones(SkeletonInstance* instance);
    // The module's update cycle (the base does nothing).
    virtual void Update();
    // Specified with no engine user named.
    virtual void PrepareTargets();
    // Specified with no engine user named: the update cycle that resets the targets is
    // reached by no path of the engine (the attach and chain modules reset their own).
    virtual void ResetTargets();
    // Specified with no engine user named.
    virtual void RegisterCallbacks();
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject() { return this; }

    Animation mAnimation;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    // Counted: a copied module holds the controller too.
    Ptr<PlaybackController> mpController;
    PropertySet* mpPropertySet = nullptr;
};

// The inverse-kinematics solver an instance owns (the particle IK skeleton,
// animation/ik/particleikskeleton.h, is the one the engine makes).
class IKSkeleton {
public:
    virtual ~IKSkeleton();
    virtual void SetSkeletonInstance(SkeletonInstance* instance) = 0;
    // Called just before the instance destroys the solver.
    virtual void UnregisterCallbacks(SkeletonInstance* instance);
    // A solver object for a list of IK targets of an IK agent module.
    virtual void* CreateTargetSolver(void* targets, int32_t count, bool flag) = 0;
    // The per-frame solve, after the animated pose is mixed.
    virtual void Update() = 0;
    // Specified with no engine user named.
    virtual bool ResolveTarget(void* target);
    // True while the solver asks for its Update although the animation
    // constraints weigh 0 (the base never does).
    virtual bool IsTrackingSuspension() const;
};
class ParticleIKSkeleton;

// The instance's IK parameter block: the animation-constraint weights and
// wrist offsets the constraints read (all weights 0 until the module sets them).
struct SkeletonIKParameters {
    float mUseAnimationConstraints = 0.0f;
    float mUseSpineEcho = 0.0f;
    float mLockToAnimLeftWrist = 0.0f;
    float mLockToAnimRightWrist = 0.0f;
    float mLockToNodeLeftWrist = 0.0f;
    float mLockToNodeRightWrist = 0.0f;
    Transform mLockToAnimLeftWristOffset;
    Transform mLockToAnimRightWristOffset;
    Transform mLockToNodeLeftWristOffset;
    Transform mLockToNodeRightWristOffset;
    float mUseLimitConstraints = 0.0f;
    float mUseBoneLengthConstraints = 0.0f;
    bool mAlternateSpineLink = false;
};

// A joint's node in the inverse-kinematics skeleton, as the queries below
// read it through SklNodeData::mpIKJoint (the solver fills it): the record's
// index (joints first, then added nodes), the links (children newest
// first) and the flags word. The IK children of a node are its first child
// and that child's next siblings.
struct IKJointNode {
    enum : uint32_t {
        eSiblingNext = 0x4000,      // pairs with the previous sibling's eSiblingPrevious
        eSiblingPrevious = 0x8000,  // pairs with the next sibling's eSiblingNext
        eChainJoints = 0xF7FFF0,    // any of these: the node takes part in a chain
        eNotCounted = 0x800000,
    };
    int32_t mIndex = -1;
    IKJointNode* mpParent = nullptr;
    IKJointNode* mpFirstChild = nullptr;
    IKJointNode* mpPrevSibling = nullptr;
    IKJointNode* mpNextSibling = nullptr;
    uint32_t mJointClass = 0;
};

// One end of an IK chain: the end it links to, its start joint's record and
// the record that follows the start.
struct IKChainEnd {
    const IKChainEnd* mpLink = nullptr;
    SklNodeData* mpStart = nullptr;
    SklNodeData* mpFollowing = nullptr;
};

// A link from an agent's skeleton to another agent whose pose it reads
// (each playing procedural look-at links one at the head of the list).
class AnimationDependency : public ListNode<AnimationDependency, 0> {
public:
    virtual ~AnimationDependency() = default;
    // The agent whose pose this skeleton's animation reads, or null.
    virtual Agent* GetDependentAgent() = 0;
};

// A node of the agent that is no joint of the skeleton.
struct SklAddedNode {
    SklNodeData mData;
    Map<Symbol, float> mResourceGroupMembership;
    AnimationMixerBase* mpMixer = nullptr;
};

class SkeletonInstance : public WeakPointerID {
public:
    // Agent property keys the instance follows, and where its skeleton is named.
    static constexpr uint64_t kCorrectiveJointsKey = 0x84C3204174368547ull;
    static constexpr uint64_t kElbowCorrectiveScaleKey = 0x91E3A680A29B86E6ull;
    static constexpr uint64_t kKneeCorrectiveScaleKey = 0xF2A28FAF2230BC78ull;
    static constexpr uint64_t kSkeletonSourceAgentKey = 0x3C8F7076B8A088ABull;
    static constexpr uint64_t kSkeletonKey = 0xDC650330E90184D5ull;
    static constexpr uint64_t kRootNodeName = 0x0A6128F54EC6396Bull;
    static constexpr const char* kModuleFile = "module_skeleton.prop";

    SkeletonInstance() = default;
    // The copy the description's CopyConstruct makes: the agent pointer, the
    // root node (one more reference), the skeleton (one more reference and
    // one more lock), node data as fresh as an array copy makes them (each
    // held by its record, as Create holds them) and the plain settings. It
    // owns nothing of the source's: no mixers, IK solver or modules, skin
    // buffer, added nodes or dependency links, and it neither places nor
    // unplaces the shared root node. It starts without a weak-pointer slot
    // and is no module of the agent.
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    ~SkeletonInstance();

    // Module set-up: an agent inheriting the module file whose skeleton
    // key names a skeleton that loads gets an instance on its node.
    static void SetUpModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The instance of the skeleton under `parent`, kept as the agent node's
    // object data when there is an agent. Null when the skeleton is null.
    static SkeletonInstance* Create(Skeleton* skeleton, Agent* agent, Node* parent, const HandleBase& handle);
    static SkeletonInstance* FindForAgent(Agent* agent);
    // The instance of the agent of that name; null for the empty name
    // (no agent is looked up) and for an agent without one.
    static SkeletonInstance* FindForAgent(Symbol agentName);
    // The module's set-up routine and the agents' bone lookup.
    static void Install();
    // The skeleton's record, when there is one, as a resource entry of the
    // collector (the user data).
    static int32_t MetaOperation_CollectHandles(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData);

    // Takes the value in every case (the pointer is cleared): bone tracks
    // (type codes 3 and 9, Transform values) and whole poses (8,
    // SkeletonPose values) go to their mixers; a refused value is deleted
    // when owned. False when refused.
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                  const HandleBase& transitionMap);
    void RemoveController(PlaybackController* controller);

    // The per-frame update: the kind of update last asked for.
    void Update() { UpdateInMode(!mbLastUpdateFull, false); }
    void UpdateInMode(bool rootOnly, bool force);

    const Skeleton* GetSkeleton() const;
    HandleBase GetSkeletonHandle() const;
    SklNodeData* FindNodeData(Symbol name);
    // -1: the start of the node array at once. Any other index first stamps
    // the skeleton (the shared source's, else the own) as used this frame
    // and loads it when it is named but not loaded; then the node data at
    // the index, or null for an index outside the array.
    // Specified with no engine user named.
    SklNodeData* GetNodeData(int32_t index);
    int32_t FindNodeIndex(Symbol name) const;
    Node* FindNode(Symbol name);
    // The joint or added node of the name; when there is none, an added
    // (attachment) node of that name made under the skeleton's root.
    Node* GetNode(Symbol name);
    SklAddedNode* FindAddedNode(Symbol name, bool create);
    void SortAddedNodes();
    // Every joint named by an entry of `skeleton` (null: the instance's own)
    // takes the entry's rest transform, flags and homogenous translation
    // space again.
    void ResetHomogenousInfo(Skeleton* skeleton = nullptr);

    // The skin matrices: the shared source's while it lives, else the own.
    const Matrix4* GetSkinMatrices() const;
    SkeletonInstance* GetSharedSource() const;
    // The pose buffer (the skin matrices): the own one freed, an adopted
    // one let go; until the next update the instance has none.
    // Specified with no engine user named.
    void ReleasePoseBuffer();
    // Takes the other instance's root transform (a locked root keeps its
    // own) and reads the other's pose buffer instead of an own one, held
    // weakly, until an update of its own makes one again.
    // Specified with no engine user named.
    void TakePoseFrom(SkeletonInstance* other);

    // Inverse kinematics, which the IK folder above registers
    // (ParticleIKSkeleton::Install, at start-up): the solver the installed
    // factory makes, null while none is installed; the planting of a
    // walker's feet after each full update, nothing while none is installed.
    using IKSkeletonFactory = IKSkeleton* (*)(SkeletonInstance* instance);
    static void SetIKSkeletonFactory(IKSkeletonFactory factory);
    using FootPlanting = int32_t (*)(SkeletonInstance& instance);
    static void SetFootPlanting(FootPlanting planting);

    // Specified with no engine user named.
    IKSkeleton* GetIKSkeleton();
    // The particle solver is ParticleIKSkeleton::ForInstance (animation/ik).
    // Specified with no engine user named.
    void AddIKValue(InverseKinematicsBase* value);
    void OnIKControllerStopped(PlaybackController* controller);
    // The queries the solver walks the joints with.
    // The record of an IK node (joints first, then added nodes), else null.
    SklNodeData* RecordOfIKNode(const IKJointNode* node);
    // The record of a node of this instance, else null.
    SklNodeData* RecordOfNode(const Node* node);
    // other's parent record; else the record of the first child node of its
    // node that is not r's node and belongs to the same agent; else null.
    SklNodeData* GetLinkedNodeData(const SklNodeData* other, const SklNodeData* r);
    // Breadth first over IK children: the first record after start whose IK
    // flags have any of IKJointNode::eChainJoints, else null.
    SklNodeData* FindNearestIKNode(const SklNodeData* start);
    // The record after r walking from chain end a to chain end b.
    SklNodeData* GetIKSuccessor(const SklNodeData* r, const IKChainEnd& a, const IKChainEnd& b);
    // IK children in a chain and without IKJointNode::eNotCounted (the IK
    // skeleton finds its chest and pelvis by them).
    static int32_t CountIKJoints(const SklNodeData* record);

    // Agent property callbacks: the corrective joints switch, the elbow and
    // knee corrective scales, and the shared pose source's agent name.
    void SetFlagSetting(const bool& on) { mbCorrectiveJoints = on; }
    void SetFloatSetting1(const float& s) { mElbowCorrectiveScale = s; }
    void SetFloatSetting2(const float& s) { mKneeCorrectiveScale = s; }
    void SetSymbolSetting(const String& name);

    Agent* mpAgent = nullptr;
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;
    std::vector<std::unique_ptr<SklAddedNode>> mAddedNodes;
    // The IK agent modules bound to the instance (each owned by its
    // controller or its agent): after the animated pose is mixed, each
    // module's update runs and its values are applied to their joints.
    std::vector<InverseKinematicsBase*> mIKValues;
    AnimationMixerBase* mpPoseMixer = nullptr;
    AnimationMixerBase* mpRootMixer = nullptr;
    IKSkeleton* mpIKSkeleton = nullptr;
    int32_t mUpdateFrame = -1;
    // The first per-frame update is a full one.
    bool mbLastUpdateFull = true;
    bool mbCorrectiveJoints = false;
    float mElbowCorrectiveScale = 0.25f;
    float mKneeCorrectiveScale = 0.25f;
    Symbol mSkeletonSourceAgent;
    SkeletonIKParameters mIKParameters;
    // The IK value flag: an IK value computed at weight 0 sets it; the IK
    // pass clears it before each value and leaves that value's joint the
    // animated pose when it is set.
    uint8_t mIKValueFlag = 0;
    // Not owned: each link belongs to the object that linked it, which
    // unlinks it while the instance lives.
    LinkedList<AnimationDependency, 0> mDependencies;

private:
    void FullUpdate();
    void RootOnlyUpdate();
    void UpdateParentAgent();
    void ApplyPoseMixers(const Skeleton* skeleton);
    void ApplyAddedNodeMixers();
    void ApplyIKModules();
    void CopyFromSource(SkeletonInstance* source, bool rootOnly);
    // Allocates the own buffer when there is none; true when it is new.
    bool EnsureSkinMatrices();
    void ComputeSkinMatrix(int32_t joint, const Transform& agentWorld);
    bool ComputeCorrectiveJointTransform(int32_t joint, const Transform& agentWorld, Transform& out);
    void Refuse(AnimationValueInterfaceBase** value);

    Matrix4* mpSkinMatrices = nullptr;
    int32_t mSkinMatrixCount = 0;
    WeakPtr<SkeletonInstance> mpSkinSource;
    // Set by Create, which hangs the root node under the agent's node: only
    // that instance takes it down again.
    bool mbPlacesRootNode = false;
};

// A transform expressed through Transform's product: the inverse undoes it.
Transform InverseTransform(const Transform& t);
// Transform's own product a * b.
Transform MultiplyTransforms(const Transform& a, const Transform& b);

QV_META_TYPE_NAME(SkeletonInstance, "class SkeletonInstance");
QV_META_DECLARE_TYPE(SkeletonInstance);
