// The animation-constraints module: the parameters' key callbacks into the
// skeleton instance's IK parameter block and the module's set-up.
#include "gameengine/animation/ik/animationconstraintparameters.h"

#include <algorithm>

#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace {

// Bounds a weight to 0..1, so 1.7 is stored as 1 and -0.2 as 0.
float Clamped(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// The property set holds delegates bound to this object, so they must go before it does; otherwise
// the next key change would call into freed memory.
AnimationConstraintParameters::~AnimationConstraintParameters() { ClearAgent(); }

// Looked up on each call instead of being cached, so a setter reaches whatever instance the agent
// has at that moment, and gets null without an agent.
SkeletonInstance* AnimationConstraintParameters::Instance() const {
    return mpAgent ? SkeletonInstance::FindForAgent(mpAgent.get()) : nullptr;
}

void AnimationConstraintParameters::SetAgent(Agent* agent) {
    // Dropping the old binding first keeps a second call with the same agent from registering
    // every delegate twice. A null agent therefore just unbinds.
    ClearAgent();
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    using P = AnimationConstraintParameters;
    props->AddKeyCallback(kUseAnimationConstraintsKey,
                          MakeMethodDelegate(this, &P::SetUseAnimationConstraints));
    props->AddKeyCallback(kUseSpineEchoKey, MakeMethodDelegate(this, &P::SetUseSpineEcho));
    props->AddKeyCallback(kLockToAnimLeftWristKey, MakeMethodDelegate(this, &P::SetLockToAnimLeftWrist));
    props->AddKeyCallback(kLockToAnimLeftWristOffsetKey,
                          MakeMethodDelegate(this, &P::SetLockToAnimLeftWristOffset));
    props->AddKeyCallback(kLockToAnimRightWristKey, MakeMethodDelegate(this, &P::SetLockToAnimRightWrist));
    props->AddKeyCallback(kLockToAnimRightWristOffsetKey,
                          MakeMethodDelegate(this, &P::SetLockToAnimRightWristOffset));
    props->AddKeyCallback(kLockToNodeLeftWristKey, MakeMethodDelegate(this, &P::SetLockToNodeLeftWrist));
    props->AddKeyCallback(kLockToNodeLeftWristOffsetKey,
                          MakeMethodDelegate(this, &P::SetLockToNodeLeftWristOffset));
    props->AddKeyCallback(kLockToNodeRightWristKey, MakeMethodDelegate(this, &P::SetLockToNodeRightWrist));
    props->AddKeyCallback(kLockToNodeRightWristOffsetKey,
                          MakeMethodDelegate(this, &P::SetLockToNodeRightWristOffset));
    props->AddKeyCallback(kUseLimitConstraintsKey, MakeMethodDelegate(this, &P::SetUseLimitConstraints));
    props->AddKeyCallback(kUseBoneLengthConstraintsKey,
                          MakeMethodDelegate(this, &P::SetUseBoneLengthConstraints));
    props->AddKeyCallback(kAlternateSpineLinkKey, MakeMethodDelegate(this, &P::SetAlternateSpineLink));
    // Pushes the current values through the setters. This has to follow the assignment of mpAgent,
    // because the setters find the skeleton instance through it; values that arrive while there is
    // no instance are dropped.
    props->CallAllCallbacks(this);
}

void AnimationConstraintParameters::ClearAgent() {
    if (!mpAgent) return;
    // Removal goes by owner, so callbacks that other objects registered on the same property set
    // stay.
    if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

// Name is pasted into both the method and the field: UseSpineEcho defines SetUseSpineEcho and
// writes mIKParameters.mUseSpineEcho, so the two names must match. Value is an expression over the
// parameter v.
#define QV_IK_PARAMETER_SETTER(Name, Type, Value)                                             \
    void AnimationConstraintParameters::Set##Name(const Type& v) {                            \
        if (SkeletonInstance* instance = Instance()) instance->mIKParameters.m##Name = Value; \
    }

// The overall weight is stored as given, unlike the per-feature weights below, which are clamped.
// Code that multiplies the two can thus get a product above 1.
QV_IK_PARAMETER_SETTER(UseAnimationConstraints, float, v)
QV_IK_PARAMETER_SETTER(UseSpineEcho, float, Clamped(v))
QV_IK_PARAMETER_SETTER(LockToAnimLeftWrist, float, Clamped(v))
QV_IK_PARAMETER_SETTER(LockToAnimLeftWristOffset, Transform, v)
QV_IK_PARAMETER_SETTER(LockToAnimRightWrist, float, Clamped(v))
QV_IK_PARAMETER_SETTER(LockToAnimRightWristOffset, Transform, v)
QV_IK_PARAMETER_SETTER(LockToNodeLeftWrist, float, Clamped(v))
QV_IK_PARAMETER_SETTER(LockToNodeLeftWristOffset, Transform, v)
QV_IK_PARAMETER_SETTER(LockToNodeRightWrist, float, Clamped(v))
QV_IK_PARAMETER_SETTER(LockToNodeRightWristOffset, Transform, v)
QV_IK_PARAMETER_SETTER(UseLimitConstraints, float, Clamped(v))
QV_IK_PARAMETER_SETTER(UseBoneLengthConstraints, float, Clamped(v))
QV_IK_PARAMETER_SETTER(AlternateSpineLink, bool, v)

#undef QV_IK_PARAMETER_SETTER

void SetupAnimationConstraintsModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* parameters = new AnimationConstraintParameters();
    parameters->SetAgent(agent);
    // On success the node holds the parameters. On failure they are still owned here, and deleting
    // them also takes back the callbacks SetAgent has just registered.
    if (!node->AddObjDataAtFront(parameters, Symbol())) {
        delete parameters;
        return;
    }
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent);
    // An instance that already has a solver keeps it and its constraints; only the parameters are
    // added in that case.
    if (!instance || instance->mpIKSkeleton) return;
    ParticleIKSkeleton* solver = ParticleIKSkeleton::ForInstance(instance);
    if (!solver) return;
    solver->SetSkeletonInstance(instance);
    solver->BuildConstraints();
}

namespace AnimationConstraintsModule {

void Install() {
    // Only registers the routine under this name; no agent is touched until the routine is run.
    AgentModules::SetSetupRoutine("AnimationConstraintParameters", &SetupAnimationConstraintsModule);
}

}  // namespace AnimationConstraintsModule
