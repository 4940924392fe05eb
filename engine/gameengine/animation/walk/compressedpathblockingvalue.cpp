// The path-blocking value: its evaluation through the registered behaviour,
// the path-blocking behaviour itself (the route with its agent turned
// towards the focus of the path keys), and its binding to the controller of
// the chore instance that plays it.
#include "gameengine/animation/walk/compressedpathblockingvalue.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// The walking behaviour runs once installed; a test double's evaluator
// replaces it, and a null one leaves the transform track alone.
bool gWalkingBehaviour = false;
// Tested before gWalkingBehaviour. The two setters each clear the other's choice, so at most one
// of them is in effect.
CompressedPathBlockingValue::Evaluator gEvaluator = nullptr;

// The turn rate that stands when the value has no path keys, since FocusRotationAt then leaves the
// caller's damping untouched.
constexpr float kDefaultDamping = 12.5f;

// The rotation pointing +Z along a direction (pitch and yaw, no roll).
Quaternion Along(const Vector3& direction) {
    Vector3 unit = direction;
    unit.Normalize();
    return Quaternion(unit);
}

// Null for an empty name or without a bottom scene, so callers handle both just like an agent that
// was not found.
Agent* FindVisible(Symbol name) {
    Scene* scene = Scene::GetBottomScene();
    return scene && !name.IsEmpty() ? Agent::FindAgentInScene(name, scene, false) : nullptr;
}

// False when the value is of another type, which leaves it untouched. An instance that has a
// controller is preferred over the bare controller, because only that binding registers the end
// callback that later releases it.
bool SetController(AnimationValueInterfaceBase* value, ChoreInst* instance, PlaybackController* controller) {
    auto* blocking = dynamic_cast<CompressedPathBlockingValue*>(value);
    if (!blocking) return false;
    if (instance && instance->GetController())
        blocking->BindController(instance);
    else
        blocking->BindController(controller);
    return true;
}

}  // namespace

void CompressedPathBlockingValue::SetEvaluator(Evaluator evaluator) {
    gEvaluator = evaluator;
    gWalkingBehaviour = false;
}

// The instance's callback list holds a delegate to this object, which must not outlive it. The
// weak pointer gives null when the instance went first, and then there is nothing to unregister.
CompressedPathBlockingValue::~CompressedPathBlockingValue() {
    if (ChoreInst* instance = mpBoundInstance.Get()) instance->GetEndCallbacks().RemoveByTarget(this);
}

void CompressedPathBlockingValue::ComputeValue(void* result, PlaybackController* controller, float time,
                                               const float* contribution) {
    if (gEvaluator)
        gEvaluator(this, result, controller, time, contribution);
    else if (gWalkingBehaviour)
        EvaluatePathBlocking(this, result, controller, time, contribution);
    else
        KeyframedValue<Transform>::ComputeValue(result, controller, time, contribution);
}

MetaClassDescription* CompressedPathBlockingValue::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedPathBlockingValue>();
}

// ---- the binding ----------------------------------------------------------------------------

void CompressedPathBlockingValue::BindController(ChoreInst* instance) {
    // The old instance is left before the new one is bound; otherwise its end would still call
    // OnChoreInstanceEnded here and drop the new controller.
    if (ChoreInst* old = mpBoundInstance.Get()) old->GetEndCallbacks().RemoveByTarget(this);
    mpBoundInstance.Reset();
    mpBoundController = Ptr<PlaybackController>(instance ? instance->GetController() : nullptr);
    if (!instance) return;
    // The instance is remembered only once its callback is registered, so mpBoundInstance names
    // the list that rebinding and the destructor must clean up.
    if (FunctionBase* ended = MakeMethodDelegate(this, &CompressedPathBlockingValue::OnChoreInstanceEnded)) {
        instance->GetEndCallbacks().Add(ended);
        mpBoundInstance = instance;
    }
}

void CompressedPathBlockingValue::OnChoreInstanceEnded(ChoreInst* instance) {
    mpBoundController = nullptr;
    mpBoundInstance.Reset();
    if (instance)
        instance->GetEndCallbacks().RemoveMethod(this, &CompressedPathBlockingValue::OnChoreInstanceEnded);
}

// ---- the behaviour --------------------------------------------------------------------------

Quaternion CompressedPathBlockingValue::FocusRotationForKey(const CompressedPathInfoKey& key,
                                                            const Vector3& p, const Vector3& forward) const {
    // The route's direction is the fallback, kept when the key names no focus, or the focus is not
    // found or has no node.
    Vector3 direction = forward;
    direction.Normalize();
    if (Agent* focus = FindVisible(key.mFocusAgentName); focus && focus->GetNode()) {
        Transform frame = focus->GetNode()->GetGlobalTransform();
        // The bone's frame replaces the agent's only when the name is set, a skeleton exists and
        // the bone is found in it; failing any of these, the agent's own node is the focus.
        if (!key.mFocusAgentBoneName.IsEmpty())
            if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(focus))
                if (Node* bone = skeleton->FindNode(key.mFocusAgentBoneName))
                    frame = bone->GetGlobalTransform();
        // The offset is turned by the focus frame, so it follows the agent or bone as that
        // rotates. With the frame at (0, 0, 5) unrotated, an offset of (0, 1, 0) and p at the
        // origin, the direction is (0, 1, 5) before normalising.
        direction = frame.mTrans + key.mFocusAgentOffset * frame.mRot - p;
        direction.Normalize();
    }
    return Along(direction);
}

Quaternion CompressedPathBlockingValue::FocusRotationAt(float t, const Vector3& p, const Vector3& forward,
                                                        float* damping) const {
    const int32_t count = mCompressedPathInfoKeys.GetNumKeys();
    if (count == 0) return Along(forward);
    const auto& keys = mCompressedPathInfoKeys.mSamples;
    // Starting at 1 keeps keys[i - 1] valid even for a time before the first key. With keys at 0,
    // 2 and 5, time 3 stops at i = 2, between the keys at 2 and 5; time 2 gives the same pair.
    int32_t i = 1;
    while (i < count && !(keys[i].mTime > t))
        ++i;
    const auto& before = keys[i - 1];
    // Damping is not blended: the earlier key's factor holds until the next key's time.
    if (damping) *damping = before.mValue.mfDampingFactor;
    // Fails before the first key and from the last key on, where a single key decides the
    // rotation.
    if (i < count && t >= before.mTime) {
        const auto& after = keys[i];
        const Quaternion a = FocusRotationForKey(before.mValue, p, forward);
        if (std::fabs(after.mTime - before.mTime) <= 1e-6f) return a;
        const Quaternion b = FocusRotationForKey(after.mValue, p, forward);
        // Rotations this close, component by component, need no blend, which spares building the
        // temporary track.
        if (std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f &&
            std::fabs(a.z - b.z) <= 0.001f && std::fabs(a.w - b.w) <= 0.001f)
            return a;
        // A temporary track of two rotation keys carries over the path keys' times, tangent modes
        // and interpolation flags, so the focus rotation eases between them as the track's own
        // evaluation prescribes. Both keys must be in before RecomputeKeys, and that runs before
        // the evaluation.
        KeyframedValue<Quaternion> between;
        for (const auto* key : {&before, &after}) {
            KeyframedValue<Quaternion>::Sample s;
            s.mTime = key->mTime;
            s.mbInterpolateToNextKey = key->mbInterpolateToNextKey;
            s.mTangentMode = key->mTangentMode;
            s.mValue = key == &before ? a : b;
            between.mSamples.PushBack(s);
        }
        between.RecomputeKeys();
        AnimatedValueResult<Quaternion> r;
        const float one = 1.0f;
        between.ComputeValue(&r, nullptr, t, &one);
        return r.mValue;
    }
    return FocusRotationForKey(before.mValue, p, forward);
}

void CompressedPathBlockingValue::EvaluatePathBlocking(CompressedPathBlockingValue* value, void* result,
                                                       PlaybackController* controller, float time,
                                                       const float* contribution) {
    // The early returns leave result as the caller passed it, contributions included.
    if (!value || value->GetNumKeys() == 0) return;
    Agent* agent = FindVisible(value->mAgentName);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    auto* out = static_cast<AnimatedValueResult<Transform>*>(result);

    // The route at the chore's time while it holds the agent.
    const float t = value->mpBoundController ? value->mpBoundController->GetTime() : time;
    AnimatedValueResult<Transform> route;
    // The qualified call bypasses the override; a virtual call would come back here through
    // ComputeValue and recurse without end.
    value->KeyframedValue<Transform>::ComputeValue(&route, controller, t, contribution);
    const Vector3 forward = Vector3::Forward * route.mValue.mRot;
    float damping = kDefaultDamping;
    const Quaternion focus = value->FocusRotationAt(t, route.mValue.mTrans, forward, &damping);

    // The pose in the node's own frame, turned from where the mover has it.
    const Transform wanted =
        Transform(focus, route.mValue.mTrans) * node->mLocalXform.RelativeTo(node->GetGlobalTransform());
    // Without a mover the turn starts from the node's own local rotation.
    const Mover* mover = Mover::GetForAgent(agent, false);
    const Quaternion from = mover ? mover->mBlendedTransform.mRot : node->mLocalXform.mRot;
    // The step is a share of the remaining turn, so it depends on the frame time: 0.02 s at a
    // damping of 12.5 covers 0.25 of it. From 0.08 s on, the cap of 1 lands on the wanted rotation
    // instead of passing it.
    Quaternion turned;
    Quaternion::SlerpShortestPath(turned, from, wanted.mRot,
                                  std::min(1.0f, MoverClock::GetFrameTime() * damping));
    turned.Normalize();
    const float c = contribution ? *contribution : 1.0f;
    // Only the rotation is damped; the position follows the route at once.
    out->mValue = Transform(turned, wanted.mTrans);
    out->mContribution = c;
    out->mRotationContribution = c;
}

// The evaluator has to be cleared as well, because ComputeValue would otherwise still choose it
// over the walking behaviour.
void CompressedPathBlockingValue::InstallWalkingBehaviour() {
    gEvaluator = nullptr;
    gWalkingBehaviour = true;
    // The services are read, changed in one entry and written back, so the entries set by others
    // survive.
    ChoreInst::Services services = ChoreInst::GetServices();
    services.mpSetPathBlockingController = &SetController;
    ChoreInst::SetServices(services);
}
