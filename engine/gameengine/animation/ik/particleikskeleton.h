// The particle IK skeleton: the inverse-kinematics solver a skeleton
// instance owns. It keeps its own node per skeleton joint (local and lazily
// derived world transform, joint class, joint key), the seven chain-end
// entries of a humanoid (root, chest, pelvis, two wrists, two ankles), the
// table of named joint roles and the constraints bound to the joints.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/callbacks/delegate.h"

class Agent;
class AnimationConstraint;
class BoneLengthConstraint;
class NodeKey;
class PropertySet;

// The solver settings, fixed for the run.
inline constexpr bool gIKEnabled = true;
inline constexpr float gIKMaxLocalTranslation = 1000000.0f;
inline constexpr int32_t gIKIterations = 5;
inline constexpr int32_t gIKEntryCount = 7;
inline constexpr bool gIKSolveEntryTree = true;
inline constexpr bool gIKNodeConstraintsInChain = true;
inline constexpr float gIKPositionTolerance = 0.0005f;
inline constexpr float gIKRotationTolerance = 5e-05f;
inline constexpr bool gIKReachableTargetForInnerEnds = true;
inline constexpr int32_t gIKConstraintListCount = 8;

// The named joint roles; the same names and numbers are the values of a
// placeable key's lock-to-node target.
enum IKJointRole : int32_t {
    eIKRole_World = 0,
    eIKRole_Root = 1,
    eIKRole_Spine1 = 2,
    eIKRole_Spine2 = 3,
    eIKRole_Spine3 = 4,
    eIKRole_Spine4 = 5,
    eIKRole_Shoulder_L = 6,
    eIKRole_Arm_L = 7,
    eIKRole_Elbow_L = 8,
    eIKRole_Wrist_L = 9,
    eIKRole_MiddleF1_L = 10,
    eIKRole_MiddleF2_L = 11,
    eIKRole_MiddleF3_L = 12,
    eIKRole_IndexF1_L = 13,
    eIKRole_IndexF2_L = 14,
    eIKRole_IndexF3_L = 15,
    eIKRole_Thumb1_L = 16,
    eIKRole_Thumb2_L = 17,
    eIKRole_Thumb3_L = 18,
    eIKRole_RingF1_L = 19,
    eIKRole_RingF2_L = 20,
    eIKRole_RingF3_L = 21,
    eIKRole_PinkyF1_L = 22,
    eIKRole_PinkyF2_L = 23,
    eIKRole_PinkyF3_L = 24,
    eIKRole_Shoulder_R = 25,
    eIKRole_Arm_R = 26,
    eIKRole_Elbow_R = 27,
    eIKRole_Wrist_R = 28,
    eIKRole_PinkyF1_R = 29,
    eIKRole_PinkyF2_R = 30,
    eIKRole_PinkyF3_R = 31,
    eIKRole_MiddleF1_R = 32,
    eIKRole_MiddleF2_R = 33,
    eIKRole_MiddleF3_R = 34,
    eIKRole_IndexF1_R = 35,
    eIKRole_IndexF2_R = 36,
    eIKRole_IndexF3_R = 37,
    eIKRole_Thumb1_R = 38,
    eIKRole_Thumb2_R = 39,
    eIKRole_Thumb3_R = 40,
    eIKRole_RingF1_R = 41,
    eIKRole_RingF2_R = 42,
    eIKRole_RingF3_R = 43,
    eIKRole_Neck = 44,
    eIKRole_Neck2 = 45,
    eIKRole_Head = 46,
    eIKRole_Eye_L = 47,
    eIKRole_Eye_R = 48,
    eIKRole_Pelvis = 49,
    eIKRole_Leg_L = 50,
    eIKRole_Knee_L = 51,
    eIKRole_Ankle_L = 52,
    eIKRole_Leg_R = 53,
    eIKRole_Knee_R = 54,
    eIKRole_Ankle_R = 55,
    eIKRole_Count = 56,
};
extern const char* const kIKJointRoleNames[eIKRole_Count];

// Joint-class bits of a node's class word (ParticleIKState::mJointClass).
enum IKJointClass : uint32_t {
    eIKClass_Left = 0x1,
    eIKClass_Right = 0x2,
    eIKClass_Head = 0x10,
    eIKClass_Neck2 = 0x20,
    eIKClass_Neck = 0x40,
    eIKClass_Spine4 = 0x80,
    eIKClass_Spine = 0x100,
    eIKClass_Root = 0x200,
    eIKClass_Pelvis = 0x400,
    eIKClass_Shoulder = 0x800,
    eIKClass_Arm = 0x1000,
    eIKClass_Elbow = 0x2000,
    eIKClass_Wrist = 0x4000,
    eIKClass_WristCompanion = 0x8000,
    eIKClass_Leg = 0x10000,
    eIKClass_Knee = 0x20000,
    eIKClass_Ankle = 0x40000,
    eIKClass_Finger = 0x100000,
    eIKClass_Thumb = 0x200000,
    eIKClass_Eye = 0x400000,
    eIKClass_NeckDependent = 0x800000,
    eIKClass_Group = 0x1000000,
    eIKClass_Other = 0x80000000,
    // Masks.
    eIKClass_Classified = 0xF7FFF0,
    eIKClass_Torso = 0x7F0,
    eIKClass_SpineAndNeck = 0x1E0,
    eIKClass_Limb = 0x7F800,
    eIKClass_Extremity = 0x4C000,
    eIKClass_Digits = 0x300000,
    // Joints whose rotation is re-aimed at their child when they move.
    eIKClass_AimedLimb = 0x33800,
    // Masked with this, a class of exactly eIKClass_WristCompanion marks a
    // joint that is only a wrist companion.
    eIKClass_CompanionOnlyMask = 0x81F7FFF0,
};

// What a joint's name decides: its class bits and the property key that
// holds its joint key (the default key "Unknown" for most joints).
struct IKJointClassInfo {
    uint32_t mClass;
    Symbol mKey;
};
IKJointClassInfo ClassifyIKJoint(Symbol jointName);
inline constexpr Symbol kIKDefaultJointKey{"Unknown"};
// The two wrist companions' joint names (left, right).
inline constexpr Symbol kIKWristCompanionLeft{uint64_t(0x8D34033F3C66877Cull)};
inline constexpr Symbol kIKWristCompanionRight{uint64_t(0xB5BD12D8ED945AD4ull)};

// The solver's state of one skeleton node: the IK tree links and class word
// the instance's joint queries read (IKJointNode: node index -1, parent,
// first child, previous and next sibling, class word), the node's key and
// its transforms.
struct ParticleIKState : IKJointNode {
    // mState bits.
    enum : uint32_t {
        eState_PoseLoaded = 0x1,
        eState_GlobalValid = 0x2,
        eState_PrevPose = 0x10,
        eState_PrevVelocity = 0x20,
        eState_PrevSwingWorld = 0x100,
        eState_PrevSwingRoot = 0x200,
        eState_PrevSwingParent = 0x400,
        eState_PrevTwistWorld = 0x1000,
        eState_PrevTwistRoot = 0x2000,
        eState_PrevTwistParent = 0x4000,
    };

    ParticleIKState* Parent() const { return static_cast<ParticleIKState*>(mpParent); }
    ParticleIKState* FirstChild() const { return static_cast<ParticleIKState*>(mpFirstChild); }
    ParticleIKState* NextSibling() const { return static_cast<ParticleIKState*>(mpNextSibling); }
    ParticleIKState* PrevSibling() const { return static_cast<ParticleIKState*>(mpPrevSibling); }

    // Points the state at its node's key: the value of the node's key
    // property in `keys` (parent sets searched too), followed from then on
    // through a ParticleIKNodeKeyCallback registered on that key; the shared
    // unknown key, and no callback, when the set has no such key.
    void SetKeyNode(PropertySet* keys, Symbol nodeName);
    // The same with the agent's property set.
    // Specified with no engine user named.
    void SetKeyNode(Agent* agent, const SklNodeData& node);

    // World = parent world x local (local alone at a tree root), parents first.
    void CalcGlobalTransform();
    const Transform& GetGlobalTransform() {
        CalcGlobalTransform();
        return mGlobal;
    }
    const Quaternion& GetGlobalRotation() { return GetGlobalTransform().mRot; }
    const Vector3& GetGlobalPosition() { return GetGlobalTransform().mTrans; }
    // Clears the world-valid bit here and below; a clear bit ends the descent.
    void Invalidate();
    // World values written through the parent's frame; the subtree turns stale.
    void SetWorldRotation(const Quaternion& q);
    void SetWorldPosition(const Vector3& p);
    void SetWorldTransform(const Transform& t);
    void SetLocalTransform(const Transform& t);
    // Becomes parent's first child; refused (false) for itself or one of its
    // own descendants.
    bool AttachTo(ParticleIKState* parent);
    void Detach();
    bool IsDescendantOf(const ParticleIKState* node) const;
    // The first tree child whose class is classified and not a neck dependent.
    ParticleIKState* FirstClassifiedChild() const;

    NodeKey* mpKey = nullptr;
    // The property key the joint key is looked up under.
    Symbol mKeyName;
    uint32_t mState = 0;
    float mPoseWeight = 1.0f;
    Transform mLocal;
    Transform mGlobal;
    Transform mPrevGlobal;
    Vector3 mPrevVelocity;
    Vector3 mPrevSwingVelocityWorld;
    Vector3 mPrevSwingVelocityRoot;
    Vector3 mPrevSwingVelocityParent;
    Vector3 mPrevTwistVelocityWorld;
    Vector3 mPrevTwistVelocityRoot;
    Vector3 mPrevTwistVelocityParent;

private:
    void InvalidateChildren();
};
// The name the solver's code knows the state by.
using ParticleIKNode = ParticleIKState;

// A classified child: classified class bits without the neck-dependent bit.
bool IsClassifiedIKChild(uint32_t jointClass);

// The frame time step and the millisecond clock the solve reads (the
// engine's unless a test puts its own).
struct IKSolveClock {
    float (*mFrameTime)();
    uint64_t (*mMilliseconds)();
};
// Test double's entry: the engine never calls this; tests put a frame time and clock of their own.
void SetIKSolveClock(const IKSolveClock& clock);
// Test double's entry: the engine never calls this; tests put the engine's clock back.
void ResetIKSolveClock();

// One chain end of the entry tree.
struct IKNodeEntry {
    IKNodeEntry* mpParent = nullptr;
    IKNodeEntry* mpNextSibling = nullptr;
    IKNodeEntry* mpFirstChild = nullptr;
    SklNodeData* mpNode = nullptr;
    SklNodeData* mpChainStart = nullptr;
    Transform mTarget;
    Transform mReachableTarget;
    std::vector<Transform> mCorrections;
};

// Keeps a state pointed at the current value of its node's key property.
class ParticleIKNodeKeyCallback final : public FunctionBase {
public:
    ParticleIKNodeKeyCallback(ParticleIKState* target, MetaClassDescription* type)
        : mpTarget(target), mpType(type) {}
    ~ParticleIKNodeKeyCallback() override;

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override { return mpTarget; }
    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override { return mpType; }
    // Points the node at the key's new value (the shared default key for a
    // value that is no joint key).
    void Invoke1(void* value, MetaClassDescription* type) override;

    ParticleIKState* mpTarget;
    MetaClassDescription* mpType;
};

class ParticleIKSkeleton final : public IKSkeleton {
public:
    // The solver factory installed at start-up: an empty solver.
    static IKSkeleton* Create(SkeletonInstance* instance);
    // The instance's particle solver, made empty on first use whatever the
    // factory; null only when a solver of another kind is installed.
    static ParticleIKSkeleton* ForInstance(SkeletonInstance* instance);
    // The skeleton instances' inverse kinematics: this solver as their
    // factory and the foot planting (FootPlant::Update) after each full update.
    static void Install();

    ParticleIKSkeleton() = default;
    ParticleIKSkeleton(const ParticleIKSkeleton&) = delete;
    ParticleIKSkeleton& operator=(const ParticleIKSkeleton&) = delete;
    ~ParticleIKSkeleton() override;

    // Binds the instance (keys from its agent's properties) unless IK is
    // off or it is bound already: nodes, entries, role table.
    void SetSkeletonInstance(SkeletonInstance* instance) override;
    // The same with the key set and the IK switch given.
    void Bind(SkeletonInstance* instance, PropertySet* keys, bool ikEnabled);
    // Removes every node's key callback from the key set.
    void UnregisterCallbacks(SkeletonInstance* instance) override;
    void* CreateTargetSolver(void* targets, int32_t count, bool flag) override;
    // The per-frame solve (particleiksolve.cpp): the walk suspension step,
    // then, with a weight above 0 and the full entry tree, the pose load,
    // the constraint lists, the chain solve and the write-back.
    void Update() override;
    // True while a walk suspension is being tracked: the instance keeps
    // calling Update so that the end of the suspension restores the weights.
    bool IsTrackingSuspension() const override { return mWalkSuspended; }

    // Creates every joint constraint from the joint keys (once, after the
    // binding); nothing without IK or without the full entry tree.
    void BuildConstraints();

    // The steps of the solve.
    void LoadPose();
    void UpdateConstraintList(int32_t list);
    void ApplyConstraintList(int32_t list);
    void ResetEntryTargets();
    void SolveEntryTree(IKNodeEntry* entry);
    void SolveSweeps(IKNodeEntry* root);
    void SweepEntries(IKNodeEntry* entry, bool upward, int32_t iteration);
    void ClampEntryTarget(IKNodeEntry* entry, IKNodeEntry* parent);
    float ChainLength(IKNodeEntry* entry, IKNodeEntry* parent);
    float TargetDistance(IKNodeEntry* entry, IKNodeEntry* parent) const;
    void SolveChain(IKNodeEntry* from, IKNodeEntry* to);
    void PullJoint(SklNodeData* joint, IKNodeEntry* from, IKNodeEntry* to);
    void ApplyOtherNodeConstraints(SklNodeData* joint);
    BoneLengthConstraint* GetBoneLengthConstraint(const SklNodeData* joint);
    bool EntryReached(IKNodeEntry* entry);
    bool AllEndsReached();
    Transform AverageCorrections(IKNodeEntry* entry);
    float EntryPositionError(IKNodeEntry* entry);
    float EntryRotationError(IKNodeEntry* entry);
    void WriteBack();
    // Counted calls of the chain solve's passes (tests read them).
    int32_t mChainSolves = 0;

    // The steps of the binding.
    void BuildNodes(PropertySet* keys);
    void BuildEntries();
    void BuildJointRoleTable();
    // Points every node at its key's current value again: a value replaced
    // in the property set is freed before its callbacks run, so the frame
    // reads the keys afresh before anything reads them.
    void RefreshNodeKeys();

    // Queries.
    ParticleIKState* FindChestNode();
    ParticleIKState* FindPelvisNode();
    ParticleIKState* FindWristNode(bool positiveX);
    ParticleIKState* FindAnkleNode(bool positiveX);
    ParticleIKState* GetParentNode(int32_t index);
    ParticleIKState* GetNode(int32_t index);
    ParticleIKState* NodeOf(const SklNodeData* record);
    // The node index of a role (0 for a role the skeleton lacks, -1 for "world").
    int32_t GetJointRoleNode(int32_t role) const;
    // The node index a lock-to-node target names: -1 for "world", a role the
    // skeleton lacks or a value outside the roles.
    int32_t GetLockTargetNode(int32_t role) const;
    // The constraint lists take ownership; a joint's list takes it as well
    // (index -1: none).
    void AddConstraint(AnimationConstraint* constraint, int32_t list, int32_t node);

    float mDeltaTime = 0.0f;
    float mInvDeltaTime = 0.0f;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    std::vector<ParticleIKState> mNodes;
    std::vector<AnimationConstraint*> mConstraintLists[gIKConstraintListCount];
    std::vector<IKNodeEntry> mEntries;
    std::vector<std::vector<AnimationConstraint*>> mNodeConstraints;
    int32_t mJointRoleNodes[eIKRole_Count] = {};
    float mSavedAnimationConstraints = 0.0f;
    float mSavedSpineEcho = 0.0f;
    bool mWalkSuspended = false;

private:
    // Lets go of the bound instance: its records stop naming the nodes.
    void Release();
    void DestroyConstraints();
    SklNodeData* RecordOf(const ParticleIKState* node);
    IKNodeEntry* AppendEntry(ParticleIKState* node, IKNodeEntry* parent);

    int32_t mLockTargetNodes[eIKRole_Count] = {};
    PropertySet* mpKeySet = nullptr;
};
