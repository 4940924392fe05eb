// The inverse-kinematics agent modules: the base's operations, the IK value,
// the chain modules with their keys and resource operations, the particle
// module, and the three module property files.
#include "gameengine/animation/ik/inversekinematics.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

// ---------------------------------------------------------------------------
// The base

InverseKinematicsBase::InverseKinematicsBase() = default;

// The copy shares the source's instance, controller and property set but does not enter itself in
// the instance's list or register callbacks; Bind does that for a solver module. The values are
// cloned one by one, and a null entry is skipped.
InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& other)
    : mpSkeletonInstance(other.mpSkeletonInstance),
      mpController(other.mpController),
      mpPropertySet(other.mpPropertySet) {
    for (int32_t i = 0; i < other.mAnimation.GetValueCount(); ++i) {
        const AnimationValueInterfaceBase* value = other.mAnimation.GetValue(i);
        AnimationValueInterfaceBase* copy = value ? value->Clone() : nullptr;
        // AddValue gets the address of the pointer, so it can change the local. The delete acts on
        // whatever is left there, and deleting null does nothing.
        if (copy) mAnimation.AddValue(&copy);
        delete copy;
    }
}

// Unhooks the module from what still points at it. With a controller, the instance is told that
// the controller has stopped; without one, the module takes itself out of mIKValues. After Detach
// the instance and the property set are null, so none of these steps runs.
InverseKinematicsBase::~InverseKinematicsBase() {
    if (SkeletonInstance* instance = mpSkeletonInstance) {
        if (mpController) {
            instance->OnIKControllerStopped(mpController.get());
        } else {
            auto& list = instance->mIKValues;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
    }
    if (mpPropertySet) mpPropertySet->RemoveAllCallbacks(this);
    mpPropertySet = nullptr;
}

// Hands the controller to the caller and cuts the module loose. Clearing the instance matters: the
// destructor would otherwise report the controller as stopped although the caller now holds it.
Ptr<PlaybackController> InverseKinematicsBase::Detach() {
    if (mpPropertySet) mpPropertySet->RemoveAllCallbacks(this);
    mpPropertySet = nullptr;
    mpSkeletonInstance = nullptr;
    return std::move(mpController);
}

// The base does nothing at these steps, so a module overrides just the ones it needs.
void InverseKinematicsBase::MarkControlledBones(SkeletonInstance*) {}
void InverseKinematicsBase::Update() {}
void InverseKinematicsBase::PrepareTargets() {}
void InverseKinematicsBase::ResetTargets() {}
void InverseKinematicsBase::RegisterCallbacks() {}

MetaClassDescription* InverseKinematicsBase::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematicsBase>();
}

// ---------------------------------------------------------------------------
// The IK value

IKAnimatedValue::IKAnimatedValue(const IKAnimatedValue& other)
    : AnimationValueInterfaceBase(),
      mpOwner(other.mpOwner),
      mTransform(other.mTransform),
      mWeight(other.mWeight) {
    // The base part is default-constructed above, not copied, so the name and flags have to be
    // carried over by hand.
    mName = other.mName;
    mFlags = other.mFlags;
}

IKAnimatedValue::~IKAnimatedValue() { mpOwner = nullptr; }

AnimationValueInterfaceBase* IKAnimatedValue::Clone() const { return new IKAnimatedValue(*this); }

// ComputeValue casts its untyped result to a Transform result, so the class reported here must
// stay Transform.
MetaClassDescription* IKAnimatedValue::GetValueClass() const { return GetMetaClassDescription<Transform>(); }

// Writes the stored transform into the mixer's result, scaled by the value's weight times the
// contribution. A null contribution counts as 1: weight 1 with contribution 0.25 gives 0.25,
// weight 1 with null gives 1.
void IKAnimatedValue::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    if (!result) return;
    // At weight 0 the value tells its instance to leave the joint alone.
    if (mWeight == 0.0f && mpOwner && mpOwner->mpSkeletonInstance) mpOwner->mpSkeletonInstance->mIKValueFlag = 1;
    const float c = mWeight * (contribution ? *contribution : 1.0f);
    // Rotation and translation both at the weight.
    AnimatedValueResultSet::SetScaled(static_cast<AnimatedValueResult<Transform>*>(result), false, mTransform, c);
}

IKTargetSolver::~IKTargetSolver() = default;

namespace {

// The rotation that turns direction a onto direction b (the identity for
// parallel or degenerate directions).
Quaternion RotationBetween(const Vector3& a, const Vector3& b) {
    // For a = (1,0,0) and b = (0,2,0) the cosine is 0 and the cross product (0,0,2), so the result
    // is a turn of 90 degrees about (0,0,1). The lengths are tested first because both are divided
    // by.
    const float la = Length(a), lb = Length(b);
    if (la < 1e-6f || lb < 1e-6f) return Quaternion();
    // Rounding can push the quotient slightly past 1 or -1, where acos would return NaN.
    const float cosine = std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f);
    const Vector3 axis = Cross(a, b);
    const float length = Length(axis);
    if (length < 1e-7f) return Quaternion();
    // The constructor takes a unit axis.
    return Quaternion(axis * (1.0f / length), std::acos(cosine));
}

// A joint's node-local translation back in its pose space (the inverse of
// the joint's write: scaled, then turned by the translation rotation).
Vector3 PoseTranslation(const SklNodeData& joint, const Vector3& local) {
    // The write scales first and turns second, so the turn is undone first, by the conjugate, and
    // the scale second. With no turn and scale (2,1,1), a local (6,0,0) comes back as (3,0,0). A
    // zero scale has lost the component, so it comes back as 0 instead of dividing by zero.
    const Vector3 u = local * joint.mTransRot.Conjugate();
    const Vector3& s = joint.mTransScale;
    return Vector3(s.x != 0.0f ? u.x / s.x : 0.0f, s.y != 0.0f ? u.y / s.y : 0.0f,
                   s.z != 0.0f ? u.z / s.z : 0.0f);
}

}  // namespace

// Cyclic coordinate descent: each pass goes from the joint before the last back to the first and
// turns each so that the chain's end points at the target. Just rotations are written. It stops
// early once the end is within kTolerance, or after kIterations passes with the end as near as it
// got.
void IKChainSolver::Solve(const Transform& target) {
    if (mChain.empty()) return;
    Node& end = mChain.back()->mNode;
    for (int32_t pass = 0; pass < kIterations && mChain.size() > 1; ++pass) {
        if (Length(end.GetGlobalPosition() - target.mTrans) < kTolerance) break;
        // The decrement sits in the test, so the last joint itself is skipped: with three joints j
        // takes the values 1 and 0. An unsigned index could not be tested for going below zero.
        for (size_t j = mChain.size() - 1; j-- > 0;) {
            Node& joint = mChain[j]->mNode;
            const Vector3 at = joint.GetGlobalPosition();
            // The end's position is read again for each joint, since the turn of the joint before
            // has moved it.
            const Quaternion turn = RotationBetween(end.GetGlobalPosition() - at, target.mTrans - at);
            Quaternion world = turn * joint.GetGlobalRotation();
            // Repeated products drift away from unit length, so the rotation is normalized before
            // it is stored.
            world.Normalize();
            joint.SetWorldRotation(world, false);
        }
    }
    // The end takes the target's rotation last, as the turns above carry it along with its
    // parents. A chain of one joint has nothing that could move it, so it takes the rotation only
    // if it already lies at the target.
    if (mChain.size() > 1 || Length(end.GetGlobalPosition() - target.mTrans) < kTolerance)
        end.SetWorldRotation(target.mRot, false);
}

// ---------------------------------------------------------------------------
// The solver family

InverseKinematicsDerived::InverseKinematicsDerived(const InverseKinematicsDerived& other)
    : InverseKinematicsBase(other), mLastControllerTime(other.mLastControllerTime) {}

// The values and the solver belong to this class and go first; the base destructor then unhooks
// the module from its instance and property set.
InverseKinematicsDerived::~InverseKinematicsDerived() {
    mAnimation.Clear();
    delete mpSolver;
    mpSolver = nullptr;
}

MetaClassDescription* InverseKinematicsDerived::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematicsDerived>();
}

// Empties the module without unhooking it. The chain stays, but with no solver SolveToward does no
// more than call ResetTargets.
void InverseKinematicsDerived::ClearForPlayback() {
    mAnimation.Clear();
    delete mpSolver;
    mpSolver = nullptr;
}

// Replaces the solver. The instance's IK skeleton is asked first; if there is none, or it returns
// null, the chain solver steps in, provided the chain has joints. mChain must therefore be built
// before this call. The targets and the flag reach the skeleton's solver alone.
void InverseKinematicsDerived::MakeSolver(void* targets, int32_t count, bool flag) {
    delete mpSolver;
    mpSolver = nullptr;
    // The instance's solver as it is: making one here would keep the
    // animation-constraints set-up, which runs later, from binding it.
    IKSkeleton* skeleton = mpSkeletonInstance ? mpSkeletonInstance->mpIKSkeleton : nullptr;
    if (skeleton) mpSolver = static_cast<IKTargetSolver*>(skeleton->CreateTargetSolver(targets, count, flag));
    if (!mpSolver && mpSkeletonInstance && !mChain.empty()) mpSolver = new IKChainSolver(mChain);
}

// Ties the module to an instance; a null instance leaves everything as it was. The order counts:
// RegisterCallbacks brings in the chain's start and count from the properties, and PrepareTargets
// then builds the chain from them. The instance gets the module last, when it is ready.
void InverseKinematicsDerived::Bind(SkeletonInstance* instance, PlaybackController* controller,
                                    PropertySet* props) {
    if (!instance) return;
    mpSkeletonInstance = instance;
    mpController = Ptr<PlaybackController>(controller);
    mpPropertySet = props;
    RegisterCallbacks();
    PrepareTargets();
    instance->AddIKValue(this);
}

// Walks down from the start joint, taking the first child by index at each step. With parents {-1,
// 0, 1, 1}, start 0 and count 3 the chain is 0, 1, 2; joint 3, the second child of 1, is passed
// over. The result is shorter than count where the joints run out, and empty for an empty start
// name. The pointers aim into mNodes and hold only while that array stays in place.
std::vector<SklNodeData*> InverseKinematicsDerived::FindChain(Symbol start, int32_t count) const {
    std::vector<SklNodeData*> chain;
    SkeletonInstance* instance = mpSkeletonInstance;
    const Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    int32_t index = instance && !start.IsEmpty() ? instance->FindNodeIndex(start) : -1;
    for (int32_t n = 0; n < count && index >= 0 && index < instance->mNodes.GetSize(); ++n) {
        chain.push_back(&instance->mNodes[index]);
        int32_t next = -1;
        // The search starts behind the parent, so it relies on children being stored after their
        // parents.
        for (int32_t j = index + 1; skeleton && j < skeleton->mEntries.GetSize() && next < 0; ++j)
            if (skeleton->GetParentIndex(j) == index) next = j;
        index = next;
    }
    return chain;
}

// Makes one value per joint in chain order. SolveToward pairs values and joints by index, so this
// order must be kept, and a new chain needs new values.
void InverseKinematicsDerived::MakeValues() {
    mAnimation.Clear();
    for (SklNodeData* joint : mChain) {
        auto* value = new IKAnimatedValue();
        value->mName = joint->mNode.mName;
        value->mpOwner = this;
        AnimationValueInterfaceBase* added = value;
        mAnimation.AddValue(&added);
        delete added;
    }
}

// Without a controller the contribution is 0, so SolveToward does not solve for such a module.
float InverseKinematicsDerived::GetContribution() const {
    return mpController ? std::clamp(mpController->GetEffectiveContribution(), 0.0f, 1.0f) : 0.0f;
}

// Solves for the target and stores the outcome in the values, one per joint. At no contribution,
// or with no solver, the values are switched off instead.
void InverseKinematicsDerived::SolveToward(const Transform& target) {
    const float weight = GetContribution();
    const int32_t count = std::min(mAnimation.GetValueCount(), int32_t(mChain.size()));
    if (weight <= 0.0f || !mpSolver) {
        ResetTargets();
        return;
    }
    // The chain solver turns the nodes themselves, so the animated rotations are saved before it
    // runs; the blend below needs them.
    std::vector<Quaternion> animated(mChain.size());
    for (size_t i = 0; i < mChain.size(); ++i)
        animated[i] = mChain[i]->mNode.mLocalXform.mRot;
    mpSolver->Solve(target);
    for (int32_t i = 0; i < count; ++i) {
        auto* v = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i));
        if (!v) continue;
        const SklNodeData& joint = *mChain[size_t(i)];
        Quaternion rot = joint.mNode.mLocalXform.mRot;
        // Below full weight the rotation goes only part of the way from the animated to the solved
        // one: at 0.25, a quarter of the way along the shorter arc.
        if (weight < 1.0f) Quaternion::LerpShortestPath(rot, animated[size_t(i)], rot, weight);
        // The value holds a pose-space translation, so the node's local one is converted back by
        // PoseTranslation.
        v->mTransform = Transform(rot, PoseTranslation(joint, joint.mNode.mLocalXform.mTrans));
        v->mWeight = 1.0f;
    }
}

// Adds the flag and never clears it, so several modules can mark the same joint.
// InverseKinematicsAttach::PrepareTargets does the clearing.
void InverseKinematicsDerived::MarkControlledBones(SkeletonInstance*) {
    for (SklNodeData* joint : mChain)
        joint->mFlags |= SklNodeData::eIKControlled;
}

// ---------------------------------------------------------------------------
// The target-animation module

InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsDerived(other),
      mhTargetAnimation(other.mhTargetAnimation),
      mChainStart(other.mChainStart),
      mJointCount(other.mJointCount),
      mbSolverFlag(other.mbSolverFlag) {}

InverseKinematics::~InverseKinematics() = default;

// The targets point at the instance's joints and at the animation's values, so they are dropped
// before the base lets go of the instance.
Ptr<PlaybackController> InverseKinematics::Detach() {
    mTargets.clear();
    return InverseKinematicsBase::Detach();
}

void InverseKinematics::MarkControlledBones(SkeletonInstance* instance) {
    InverseKinematicsDerived::MarkControlledBones(instance);
}

void InverseKinematics::Update() {
    if (!mpSkeletonInstance) return;
    // The target animation may not have been loaded when the module was bound, so the build is
    // tried again on each update until there are targets.
    if (mTargets.empty()) PrepareTargets();
    if (mTargets.empty()) return;
    const float time = mpController ? mpController->GetTime() : 0.0f;
    mLastControllerTime = time;
    // The target: where the target animation's pose at the controller's
    // time puts the chain's last joint, from the first joint's parent.
    Node* parent = mTargets.front().mpNode->mNode.GetParent();
    // The parent is taken where it stands now, so the target follows the body above the chain.
    // With the parent unturned at (5,0,0) and two joints each offset by (0,1,0), unscaled and
    // unturned, the target is (5,2,0).
    Transform world = parent ? parent->GetGlobalTransform() : Transform();
    for (Target& t : mTargets) {
        // A joint that the target animation does not drive keeps its rest pose.
        Transform pose(t.mRestRotation, t.mRestPosition);
        if (t.mpValue) pose = t.mpValue->EvaluateTransform(time);
        const SklNodeData& joint = *t.mpNode;
        const Vector3& s = joint.mTransScale;
        // Scaled first, then turned: the forward step that PoseTranslation undoes.
        const Vector3 local = Vector3(pose.mTrans.x * s.x, pose.mTrans.y * s.y, pose.mTrans.z * s.z) *
                              joint.mTransRot;
        world = world * Transform(pose.mRot, local);
    }
    SolveToward(world);
}

// Rebuilds the chain, the targets, the values and the solver, in that order, as each rests on the
// one before. With no instance or no loaded animation the targets stay empty, which makes Update
// try again.
void InverseKinematics::PrepareTargets() {
    mTargets.clear();
    mChain.clear();
    Animation* target = mhTargetAnimation.IsLoaded() ? mhTargetAnimation.GetObject() : nullptr;
    if (!mpSkeletonInstance || !target) return;
    const Skeleton* skeleton = mpSkeletonInstance->GetSkeleton();
    mChain = FindChain(mChainStart, mJointCount);
    for (SklNodeData* joint : mChain) {
        Target t;
        t.mpNode = joint;
        t.mpValue = target->FindValue(joint->mNode.mName);
        // FindChain returns pointers into mNodes, so the distance from its first element is the
        // joint's index, which also selects its skeleton entry.
        const int32_t index = int32_t(joint - &mpSkeletonInstance->mNodes[0]);
        if (skeleton && index < skeleton->mEntries.GetSize()) {
            t.mRestRotation = skeleton->mEntries[index].mLocalQuat;
            t.mRestPosition = skeleton->mEntries[index].mLocalPos;
        }
        mTargets.push_back(t);
    }
    MakeValues();
    // The list is complete by now, so no later push_back in this build can move the array handed
    // over.
    MakeSolver(mTargets.data(), int32_t(mTargets.size()), mbSolverFlag);
}

// Weight 0 makes ComputeValue raise the instance's flag to leave the joint alone. The values
// themselves stay, ready for the next solve.
void InverseKinematicsDerived::ResetTargets() {
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (auto* v = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i))) v->mWeight = 0.0f;
    if (mpSolver) mpSolver->Reset();
}

// The callbacks are registered under this object, which is how Detach and the destructor can
// remove them all at once. The closing call runs the setters straight away, so that Bind finds the
// settings in place when it builds the chain.
void InverseKinematics::RegisterCallbacks() {
    if (!mpPropertySet) return;
    mpPropertySet->AddKeyCallback(IKModuleKeys::kChainStart,
                                  MakeMethodDelegate(this, &InverseKinematics::SetChainStart));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kJointCount,
                                  MakeMethodDelegate(this, &InverseKinematics::SetJointCount));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kSolverFlag,
                                  MakeMethodDelegate(this, &InverseKinematics::SetSolverFlag));
    mpPropertySet->CallAllCallbacks(this);
}

MetaClassDescription* InverseKinematics::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematics>();
}

// The default chain is a single joint. IKChainSolver cannot move such a chain, so a useful reach
// needs a higher joint count.
void InverseKinematics::WriteModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(IKModuleKeys::kChainStart, Symbol("root"));
    defaults.SetKeyValue(IKModuleKeys::kJointCount, int32_t(1));
    defaults.SetKeyValue(IKModuleKeys::kSolverFlag, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

// Reports the target animation's length, or 1 while none is loaded. A null object also gives 1,
// and a null userData is allowed: nothing is written then.
int32_t InverseKinematics::MetaOperation_GetLength(void* object, MetaClassDescription*,
                                                   MetaMemberDescription*, void* userData) {
    const auto* self = static_cast<const InverseKinematics*>(object);
    float length = 1.0f;
    if (self && self->mhTargetAnimation.IsLoaded())
        if (const Animation* target = self->mhTargetAnimation.GetObject()) length = target->mLength;
    if (userData) *static_cast<float*>(userData) = length;
    return eMetaOp_Succeed;
}

int32_t InverseKinematics::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void*) {
    // Played by a chore, the resource attaches nothing: its module's values
    // are cleared and its solver deleted.
    if (auto* self = static_cast<InverseKinematics*>(object)) self->ClearForPlayback();
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The attach-to-node module

InverseKinematicsAttach::~InverseKinematicsAttach() = default;

void InverseKinematicsAttach::Update() {
    if (!mpSkeletonInstance) return;
    // The chain is rebuilt here when its start or count differs from those last built, so several
    // key changes between two updates cost one rebuild.
    if (mBuiltStart != mChainStart || mBuiltCount != mJointCount) PrepareTargets();
    if (mpController) mLastControllerTime = mpController->GetTime();
    Transform target;
    // A target that cannot be found switches the values off for this update; the search is made
    // again on the next one, so the target may appear later.
    if (!FindTarget(target)) {
        ResetTargets();
        return;
    }
    SolveToward(target);
}

// Moves the module to a new chain. The flags must come off the old joints before mChain is
// replaced, since afterwards nothing here would know which joints they were.
void InverseKinematicsAttach::PrepareTargets() {
    mBuiltStart = mChainStart;
    mBuiltCount = mJointCount;
    if (mpSkeletonInstance)
        for (SklNodeData* joint : mChain)
            joint->mFlags &= ~SklNodeData::eIKControlled;
    mChain = FindChain(mChainStart, mJointCount);
    MakeValues();
    // The count is the length of the chain found, which can be less than mJointCount. There is no
    // target list; the goal reaches the solver through SolveToward.
    MakeSolver(nullptr, int32_t(mChain.size()), false);
    // Another module may control a joint this chain left.
    if (mpSkeletonInstance)
        for (InverseKinematicsBase* other : mpSkeletonInstance->mIKValues)
            other->MarkControlledBones(mpSkeletonInstance);
}

// Looks the target up by name on each call, so no pointer to another agent is kept between
// updates. As an agent, kSelf means the module's own agent; as a node, it means the chosen agent's
// own node, which needs no skeleton. Other node names are searched in that agent's skeleton
// instance. On failure `world` is left untouched.
bool InverseKinematicsAttach::FindTarget(Transform& world) const {
    Agent* own = mpSkeletonInstance ? mpSkeletonInstance->mpAgent : nullptr;
    if (mTargetAgent.IsEmpty() || mTargetNode.IsEmpty()) return false;
    Agent* agent = mTargetAgent == IKModuleKeys::kSelf ? own : Agent::FindAgent(mTargetAgent);
    if (!agent) return false;
    Node* node = nullptr;
    if (mTargetNode == IKModuleKeys::kSelf) {
        node = agent->GetNode();
    } else if (SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent)) {
        node = instance->FindNode(mTargetNode);
    }
    if (!node) return false;
    world = node->GetGlobalTransform();
    return true;
}

// Gives the agent an attach module if its property set has the module's property file among its
// parents; otherwise nothing is made.
void InverseKinematicsAttach::SetUpForInstance(SkeletonInstance& instance, const Handle<PropertySet>& agentProps) {
    PropertySet* props = agentProps.GetObject();
    Agent* agent = instance.mpAgent;
    Node* node = agent ? agent->GetNode() : nullptr;
    const Handle<PropertySet> module(ResourceAddress(Symbol(kModuleFile)), GetMetaClassDescription<PropertySet>());
    if (!props || !node || !props->IsMyParent(module, true)) return;
    auto* attach = new InverseKinematicsAttach();
    // The module is added to the node before it is bound. If that fails it has no instance or
    // callbacks yet, so deleting it is all the clean-up there is.
    if (!node->AddObjData(attach, Symbol())) {
        delete attach;
        return;
    }
    // The module follows a node, not an animation, so its controller just has to keep running: it
    // loops over a length of 1. Bind stores a Ptr of its own, which holds the controller after
    // this local one is gone.
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(Symbol(kModuleFile));
    controller->SetLength(1.0f);
    controller->SetFlags(PlaybackController::eLooping);
    controller->Play();
    attach->Bind(&instance, controller.get(), props);
}

// Later changes take effect in Update: it compares the start and count with the built chain, and
// FindTarget reads the agent and node names each time.
void InverseKinematicsAttach::RegisterCallbacks() {
    if (!mpPropertySet) return;
    // The three Symbol keys are followed with the key check asked for.
    mpPropertySet->AddKeyCallback(IKModuleKeys::kChainStart, this, &InverseKinematicsAttach::SetChainStart,
                                  true);
    mpPropertySet->AddKeyCallback(IKModuleKeys::kJointCount,
                                  MakeMethodDelegate(this, &InverseKinematicsAttach::SetJointCount));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kTargetAgent, this, &InverseKinematicsAttach::SetTargetAgent,
                                  true);
    mpPropertySet->AddKeyCallback(IKModuleKeys::kTargetNode, this, &InverseKinematicsAttach::SetTargetNode,
                                  true);
    mpPropertySet->CallAllCallbacks(this);
}

MetaClassDescription* InverseKinematicsAttach::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematicsAttach>();
}

// With both targets set to kSelf, the chain reaches for the agent's own node until the properties
// name something else.
void InverseKinematicsAttach::WriteModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(IKModuleKeys::kChainStart, Symbol("root"));
    defaults.SetKeyValue(IKModuleKeys::kJointCount, int32_t(1));
    defaults.SetKeyValue(IKModuleKeys::kTargetAgent, IKModuleKeys::kSelf);
    defaults.SetKeyValue(IKModuleKeys::kTargetNode, IKModuleKeys::kSelf);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

// A fixed length, the same as SetUpForInstance gives the controller, as there is no animation to
// measure.
int32_t InverseKinematicsAttach::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData) {
    if (userData) *static_cast<float*>(userData) = 1.0f;
    return eMetaOp_Succeed;
}

int32_t InverseKinematicsAttach::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                                       MetaMemberDescription*, void*) {
    if (auto* self = static_cast<InverseKinematicsAttach*>(object)) self->ClearForPlayback();
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The particle module

ParticleInverseKinematics::~ParticleInverseKinematics() { mAnimation.Clear(); }

// Takes the particle solver's results into the values. Value, particle node and skeleton joint are
// matched by the same index i, so the values must be in the order of the instance's nodes.
void ParticleInverseKinematics::PrepareTargets() {
    // An IK skeleton of another kind casts to null, and then no value is changed. The null test on
    // the node below also covers a missing instance, since without one there is no solver and so
    // no node.
    ParticleIKSkeleton* solver =
        mpSkeletonInstance ? dynamic_cast<ParticleIKSkeleton*>(mpSkeletonInstance->mpIKSkeleton) : nullptr;
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        auto* value = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i));
        ParticleIKNode* node = solver ? solver->GetNode(i) : nullptr;
        if (!value || !node || i >= mpSkeletonInstance->mNodes.GetSize()) continue;
        const SklNodeData& joint = mpSkeletonInstance->mNodes[i];
        const Transform& world = node->GetGlobalTransform();
        value->mTransform.mRot = world.mRot;
        value->mWeight = 1.0f;
        const Vector3& s = joint.mTransScale;
        Vector3 p(s.x != 0.0f ? world.mTrans.x / s.x : 0.0f, s.y != 0.0f ? world.mTrans.y / s.y : 0.0f,
                  s.z != 0.0f ? world.mTrans.z / s.z : 0.0f);
        value->mTransform.mTrans = p * joint.mTransRot.Conjugate();
    }
}

// Only the weights are cleared: the particle solver belongs to the instance, not to this module,
// and is not reset here.
void ParticleInverseKinematics::ResetTargets() {
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (auto* v = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i))) v->mWeight = 0.0f;
}

MetaClassDescription* ParticleInverseKinematics::GetOwnDescription() const {
    return GetMetaClassDescription<ParticleInverseKinematics>();
}

// The length is 0, unlike the other two modules, so this one adds no playing time of its own.
int32_t ParticleInverseKinematics::MetaOperation_GetLength(void*, MetaClassDescription*,
                                                           MetaMemberDescription*, void* userData) {
    if (userData) *static_cast<float*>(userData) = 0.0f;
    return eMetaOp_Succeed;
}

void CreateParticleIKPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(Symbol(IKModuleKeys::kAttachAgent), Symbol("default"));
    PropertySet::CreateOrMergePropFile(location, String(ParticleInverseKinematics::kModuleFile), defaults);
}

namespace InverseKinematicsModules {

// Pairs each module's name with the function that writes its default property file. Only the
// function addresses are handed over here.
void Install() {
    DefaultModuleFiles::SetWriter("inversekinematics", &InverseKinematics::WriteModuleFile);
    DefaultModuleFiles::SetWriter("inversekinematicsattach", &InverseKinematicsAttach::WriteModuleFile);
    DefaultModuleFiles::SetWriter("particleinversekinematics", &CreateParticleIKPropFile);
}

}  // namespace InverseKinematicsModules
