// The inverse-kinematics agent modules: the base's operations, the IK value,
// the chain modules with their keys and resource operations, the particle
// module, and the three module property files.
#include "gameengine/animation/ik/inversekinematics.h"

#include <algorithm>

#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/defaultmodulefiles.h"
#include "gameengine/meta/delegate.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/propertyset.h"

// ---------------------------------------------------------------------------
// The base

InverseKinematicsBase::InverseKinematicsBase() = default;

InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& other)
    : mpSkeletonInstance(other.mpSkeletonInstance),
      mpController(other.mpController),
      mpPropertySet(other.mpPropertySet) {
    for (int32_t i = 0; i < other.mAnimation.GetValueCount(); ++i) {
        const AnimationValueInterfaceBase* value = other.mAnimation.GetValue(i);
        AnimationValueInterfaceBase* copy = value ? value->Clone() : nullptr;
        if (copy) mAnimation.AddValue(&copy);
        delete copy;
    }
}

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

void InverseKinematicsBase::Detach() {
    if (mpPropertySet) mpPropertySet->RemoveAllCallbacks(this);
    mpPropertySet = nullptr;
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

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
    mName = other.mName;
    mFlags = other.mFlags;
}

IKAnimatedValue::~IKAnimatedValue() { mpOwner = nullptr; }

AnimationValueInterfaceBase* IKAnimatedValue::Clone() const { return new IKAnimatedValue(*this); }

MetaClassDescription* IKAnimatedValue::GetValueClass() const { return GetMetaClassDescription<Transform>(); }

void IKAnimatedValue::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    if (!result) return;
    const float c = mWeight * (contribution ? *contribution : 1.0f);
    AnimatedValueResultSet::Set(static_cast<AnimatedValueResult<Transform>*>(result), false, mTransform, c);
}

IKTargetSolver::~IKTargetSolver() = default;

// ---------------------------------------------------------------------------
// The solver family

InverseKinematicsDerived::InverseKinematicsDerived(const InverseKinematicsDerived& other)
    : InverseKinematicsBase(other), mLastControllerTime(other.mLastControllerTime) {}

InverseKinematicsDerived::~InverseKinematicsDerived() {
    mAnimation.Clear();
    delete mpSolver;
    mpSolver = nullptr;
}

MetaClassDescription* InverseKinematicsDerived::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematicsDerived>();
}

void InverseKinematicsDerived::ClearForPlayback() {
    mAnimation.Clear();
    delete mpSolver;
    mpSolver = nullptr;
}

void InverseKinematicsDerived::MakeSolver(void* targets, int32_t count, bool flag) {
    delete mpSolver;
    mpSolver = nullptr;
    IKSkeleton* skeleton = mpSkeletonInstance ? mpSkeletonInstance->GetIKSkeleton() : nullptr;
    if (skeleton) mpSolver = static_cast<IKTargetSolver*>(skeleton->CreateTargetSolver(targets, count, flag));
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

void InverseKinematics::Detach() {
    mTargets.clear();
    InverseKinematicsBase::Detach();
}

void InverseKinematics::MarkControlledBones(SkeletonInstance*) {
    for (Target& t : mTargets)
        if (t.mpNode) t.mpNode->mFlags |= SklNodeData::eIKControlled;
}

void InverseKinematics::Update() {
    const float time = mpController ? mpController->GetTime() : 0.0f;
    if (time == mLastControllerTime && !mTargets.empty()) return;
    mLastControllerTime = time;
    PrepareTargets();
}

void InverseKinematics::PrepareTargets() {
    mTargets.clear();
    Animation* target = mhTargetAnimation.IsLoaded() ? mhTargetAnimation.GetObject() : nullptr;
    if (!mpSkeletonInstance || !target) return;
    const Skeleton* skeleton = mpSkeletonInstance->GetSkeleton();
    int32_t index = mpSkeletonInstance->FindNodeIndex(mChainStart);
    for (int32_t n = 0; n < mJointCount && index >= 0 && index < mpSkeletonInstance->mNodes.GetSize(); ++n) {
        Target t;
        t.mpNode = &mpSkeletonInstance->mNodes[index];
        t.mpValue = target->FindValue(t.mpNode->mNode.mName);
        if (skeleton && index < skeleton->mEntries.GetSize()) {
            t.mRestRotation = skeleton->mEntries[index].mLocalQuat;
            t.mRestPosition = skeleton->mEntries[index].mLocalPos;
        }
        mTargets.push_back(t);
        // Down the chain: the first joint whose parent is this one.
        int32_t next = -1;
        for (int32_t j = index + 1; skeleton && j < skeleton->mEntries.GetSize() && next < 0; ++j)
            if (skeleton->GetParentIndex(j) == index) next = j;
        index = next;
    }
    MakeSolver(mTargets.data(), int32_t(mTargets.size()), mbSolverFlag);
}

void InverseKinematics::ResetTargets() {
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (auto* v = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i))) v->mWeight = 0.0f;
    if (mpSolver) mpSolver->Reset();
}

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

void InverseKinematics::WriteModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(IKModuleKeys::kChainStart, Symbol("root"));
    defaults.SetKeyValue(IKModuleKeys::kJointCount, int32_t(1));
    defaults.SetKeyValue(IKModuleKeys::kSolverFlag, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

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
    if (auto* self = static_cast<InverseKinematics*>(object)) self->ClearForPlayback();
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The attach-to-node module

InverseKinematicsAttach::~InverseKinematicsAttach() = default;

void InverseKinematicsAttach::RegisterCallbacks() {
    if (!mpPropertySet) return;
    mpPropertySet->AddKeyCallback(IKModuleKeys::kChainStart,
                                  MakeMethodDelegate(this, &InverseKinematicsAttach::SetChainStart));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kJointCount,
                                  MakeMethodDelegate(this, &InverseKinematicsAttach::SetJointCount));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kTargetAgent,
                                  MakeMethodDelegate(this, &InverseKinematicsAttach::SetTargetAgent));
    mpPropertySet->AddKeyCallback(IKModuleKeys::kTargetNode,
                                  MakeMethodDelegate(this, &InverseKinematicsAttach::SetTargetNode));
    mpPropertySet->CallAllCallbacks(this);
}

MetaClassDescription* InverseKinematicsAttach::GetOwnDescription() const {
    return GetMetaClassDescription<InverseKinematicsAttach>();
}

void InverseKinematicsAttach::WriteModuleFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(IKModuleKeys::kChainStart, Symbol("root"));
    defaults.SetKeyValue(IKModuleKeys::kJointCount, int32_t(1));
    defaults.SetKeyValue(IKModuleKeys::kTargetAgent, IKModuleKeys::kSelf);
    defaults.SetKeyValue(IKModuleKeys::kTargetNode, IKModuleKeys::kSelf);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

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

void ParticleInverseKinematics::PrepareTargets() {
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

void ParticleInverseKinematics::ResetTargets() {
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (auto* v = dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(i))) v->mWeight = 0.0f;
}

MetaClassDescription* ParticleInverseKinematics::GetOwnDescription() const {
    return GetMetaClassDescription<ParticleInverseKinematics>();
}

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

void Install() {
    DefaultModuleFiles::SetWriter("inversekinematics", &InverseKinematics::WriteModuleFile);
    DefaultModuleFiles::SetWriter("inversekinematicsattach", &InverseKinematicsAttach::WriteModuleFile);
    DefaultModuleFiles::SetWriter("particleinversekinematics", &CreateParticleIKPropFile);
}

}  // namespace InverseKinematicsModules
