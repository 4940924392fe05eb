// The agent mover: its list, binding, controllers and mixers, the frame's
// update over every mover and the seams the mover fills (the animation
// manager's mover values, the walk animator's mover queries, the graph
// wraps, the chore sampler of the camera selection and the agent transform
// functions' accept mark and keyed test).
#include "gameengine/animation/walk/mover.h"

#include <algorithm>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/chore/cameravalues.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/scriptapi/luaagenttransform.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// The cinematic lights are render's: the mover knows them by their names.
constexpr Symbol kCinematicLightType("CinematicLight");
constexpr Symbol kCinematicLightRigType("CinematicLightRig");

// The agents whose cinematic lights are keyed this frame.
std::vector<Symbol>& ActiveTransformKeyAgents() {
    // Filled by NoteActiveTransformKeys and emptied at the start of each UpdateAll, so a query
    // between two frames sees the names of the last pass.
    static std::vector<Symbol> names;
    return names;
}

bool HasObjDataOfType(Node* node, Symbol typeName) {
    for (ObjOwner::ObjData* d = node->GetFirstObjData(); d; d = d->mpNext)
        if (d->mpType && d->mpType->mTypeSymbol == typeName && d->mpObject) return true;
    return false;
}

// Refreshed when its refresh bit is set; bit 0 clear while it has active values.
bool HasActive(AnimationMixerBase* mixer) {
    if (!mixer) return false;
    // The disabled bit is only up to date after a refresh, so the refresh has to come before the
    // test below.
    if (mixer->mFlags & eAnimValue_NeedsRefresh) mixer->Update();
    return !(mixer->mFlags & eAnimValue_Disabled);
}

// Wider than HasActive: values that are present but inactive count too, so a mixer can hold values
// here while HasActive returns false.
bool HoldsValues(AnimationMixerBase* mixer) {
    if (!mixer) return false;
    if (mixer->mFlags & eAnimValue_NeedsRefresh) mixer->Update();
    return !mixer->GetActiveValues().IsEmpty() || !mixer->GetInactiveValues().IsEmpty();
}

// The mixer's result over the preset record (value rotation all zero,
// additive part the identity, contributions 0); zero contributions without
// a mixer.
AnimatedValueResult<Transform> Evaluate(AnimationMixerBase* mixer) {
    AnimatedValueResult<Transform> r;
    // The all-zero rotation is no valid orientation. It stays harmless because the rotation
    // contribution is 0 with it, and users must check or weight by that contribution before using
    // the rotation.
    r.mValue.mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    if (!mixer) return r;
    const float one = 1.0f;
    mixer->ComputeValue(&r, nullptr, 0.0f, &one);
    return r;
}

// Moves the transform part of the way to the mixer's result, with position and rotation weighted
// separately. At x = 2 with a value of 10, a contribution of 0.5 and weight 1, x becomes 2 + 8 *
// 0.5 = 6.
void Blend(Transform& t, const AnimatedValueResult<Transform>& r, float weight) {
    if (r.mContribution != 0.0f) t.mTrans += (r.mValue.mTrans - t.mTrans) * (r.mContribution * weight);
    // Skipping a zero contribution also keeps the all-zero preset rotation out of the Slerp.
    if (r.mRotationContribution != 0.0f)
        Quaternion::Slerp(t.mRot, r.mValue.mRot, r.mRotationContribution * weight, t.mRot);
}

void AddAdditive(Transform& t, const Transform& additive) {
    // The offset is in the transform's own space, so it is turned by the rotation from before the
    // additive one. Swapping these two lines would turn the offset by the additive rotation as
    // well.
    t.mTrans += additive.mTrans * t.mRot;
    t.mRot = t.mRot * additive.mRot;
}

// Any rotation component differs (a NaN does), or the positions are 1e-4 apart.
bool Differs(const Transform& a, const Transform& b) {
    if (!(a.mRot.x == b.mRot.x) || !(a.mRot.y == b.mRot.y) || !(a.mRot.z == b.mRot.z) ||
        !(a.mRot.w == b.mRot.w))
        return true;
    // The limit is on the squared distance, 1e-4 squared being 1e-8. The negated comparison makes
    // a NaN position count as different.
    return !((a.mTrans - b.mTrans).LengthSquared() < 1e-8f);
}

std::shared_ptr<AnimationMixerBase> MakeTransformMixer() {
    return std::shared_ptr<AnimationMixerBase>(
        MetaClassDescription::CreateAnimMixer(GetMetaClassDescription<Transform>()));
}

void RemoveFrom(AnimationMixerBase* mixer, PlaybackController* controller) {
    if (mixer) mixer->RemoveController(controller);
}

// ---- seams ----------------------------------------------------------------------------------

bool AnimationHasMoverValues(Animation* animation) {
    for (int32_t i = 0; i < animation->GetValueCount(); ++i)
        if (AnimationValueInterfaceBase* v = animation->GetValue(i); v && v->GetType() == 4) return true;
    return false;
}

int32_t MoverBegin(Agent* agent, PlaybackController* controller, Animation* animation) {
    // A mover is created only for an animation with at least one value of type 4; for others an
    // existing mover is used and -1 reported if there is none. The animation must not be null,
    // since the scan reads it at once.
    Mover* mover = Mover::GetForAgent(agent, AnimationHasMoverValues(animation));
    if (!mover) return -1;
    mover->SetAgent(agent);
    return mover->AddController(controller, animation) ? 1 : 0;
}

bool MoverAddValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {
    Mover* mover = Mover::GetForAgent(agent, false);
    return mover && mover->AddValue(controller, value);
}

// The next update takes the wrapped pose as its new rotation reference, so the jump from the
// clip's end to its start does not turn the agent.
void MoverWrapped(Agent* agent) { Mover::AddFlags(agent, Mover::eResetRootRotation); }

void SetAcceptMark(Agent* agent, bool accept) {
    if (Mover* mover = Mover::GetForAgent(agent, false))
        accept ? mover->mFlags |= Mover::eAdoptNode : mover->mFlags &= ~Mover::eAdoptNode;
}

bool IsAgentTransformKeyed(Agent* agent) {
    return agent && Mover::HasActiveTransformKeys(agent->GetNameSymbol());
}

// The chore sampler: the agent's mover and the chore under its controller.
bool SamplerBegin(MoverSampler& sampler, ChoreAgentInst* instance) {
    Agent* agent = instance ? instance->GetAgent() : nullptr;
    PlaybackController* chore = instance ? instance->mpController.get() : nullptr;
    Mover* mover = agent ? Mover::GetForAgent(agent, false) : nullptr;
    // Sampling needs a mover that already exists and a controller that carries a chore. All checks
    // come before the sampler is written, so a false return leaves it unchanged.
    if (!mover || !chore || !chore->GetObjData<ChoreInst>(Symbol(), false)) return false;
    sampler.mpMover = mover;
    Node* node = agent->GetNode();
    Node* parent = node ? node->GetParent() : nullptr;
    // Taken once for the whole sampling, so every sample is placed under the parent as it stood at
    // the start, even if the chore would move the parent.
    sampler.mParentTransform = parent ? parent->GetGlobalTransform() : Transform();
    // SamplerEnd puts this time back; without it the chore would stay at the last sampled time.
    sampler.mSavedTime = chore->GetTime();
    return true;
}

void EvaluateChoreAt(ChoreAgentInst* instance, float time) {
    PlaybackController* chore = instance->mpController.get();
    chore->SetTime(time);
    instance->UpdateSyncValuesAtTime(time);
}

void SamplerSampleAt(MoverSampler& sampler, Transform& out, float time) {
    ChoreAgentInst* instance = sampler.mpAgentInst;
    Mover* mover = Mover::GetForAgent(instance->GetAgent(), false);
    if (!mover || !instance->mpController) return;
    EvaluateChoreAt(instance, time);
    Transform local;
    // ComputeTransform is const and leaves the base alone, so sampling many times does not push
    // the agent along.
    mover->ComputeTransform(local);
    const Transform& parent = sampler.mParentTransform;
    // From the parent's space to the world: the local offset is turned by the parent's rotation,
    // then added to its position. With an unrotated parent at (10, 0, 0), a local (1, 0, 2) gives
    // (11, 0, 2).
    out = Transform(parent.mRot * local.mRot, parent.mTrans + local.mTrans * parent.mRot);
}

void SamplerEnd(MoverSampler& sampler) {
    if (sampler.mpAgentInst && sampler.mpAgentInst->mpController)
        EvaluateChoreAt(sampler.mpAgentInst, sampler.mSavedTime);
}

// Slot "6.16": the player movement (the walk animators' pass goes before it).
void PlayerMovementStep() { Mover::UpdateAll(MoverClock::GetDelta()); }

MoverClock::Source gClock;

}  // namespace

// ---- the clock ------------------------------------------------------------------------------

void MoverClock::Set(const Source& source) { gClock = source; }

float MoverClock::GetDelta() { return gClock.mpDelta ? gClock.mpDelta() : GameEngine::GetFrameTime(); }

float MoverClock::GetFrameTime() {
    // A source's own frame time is returned as it is; the clamp below applies only to the engine's
    // time, where a 0.25 s hitch counts as 0.1 s.
    if (gClock.mpFrameTime) return gClock.mpFrameTime();
    // The turns follow the real time (the step under a fixed step).
    return std::clamp(GameEngine::GetMeasuredFrameTime(), 0.0f, 0.1f);
}

// ---- life cycle -----------------------------------------------------------------------------

Mover::MoverList& Mover::GetList() {
    // Built on first use, so a mover can register itself no matter in which order the program's
    // statics are initialised.
    static MoverList list;
    return list;
}

Mover::Mover() { GetList().AddTail(this); }

Mover::Mover(const Mover& other)
    : ListNode<Mover, 0>(),
      mFlags(other.mFlags),
      mpAgent(other.mpAgent),
      mLastTransform(other.mLastTransform),
      mBlendedTransform(other.mBlendedTransform),
      mBaseTransform(other.mBaseTransform),
      mpAbsoluteMixer(other.mpAbsoluteMixer),
      mpLayerMixer(other.mpLayerMixer),
      mpRootMotionMixer(other.mpRootMotionMixer),
      mControllers(other.mControllers),
      mPrevRootRotation(other.mPrevRootRotation),
      mbRootMotionActive(other.mbRootMotionActive) {}

Mover::~Mover() {
    // Has to come first: the stop callbacks hold a pointer to this mover, and taking the
    // controllers out still needs the mixers that are released below.
    RemoveAllControllers();
    mpAbsoluteMixer.reset();
    mpLayerMixer.reset();
    mpRootMotionMixer.reset();
    GetList().Remove(this);
}

Mover* Mover::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    Mover* mover = node->GetObjData<Mover>(Symbol(), create);
    // A mover newly made through the node's object data has no agent yet. One that is already
    // bound is not rebound here; callers that need that call SetAgent themselves.
    if (mover && create && !mover->mpAgent) mover->SetAgent(agent);
    return mover;
}

void Mover::SetAgent(Agent* agent) {
    // The bits below are read only when the agent changes, so a camera or light added to the same
    // agent's node later is not picked up by calling this again.
    if (mpAgent.get() == agent) return;
    mpAgent = agent;
    mFlags &= ~(eHasCamera | eHasCinematicLight | eHasCinematicLightRig);
    if (Node* node = agent ? agent->GetNode() : nullptr) {
        if (Camera::FindForAgent(agent)) mFlags |= eHasCamera;
        if (WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
            animator && animator->mpForwardAnimation)
            mFlags |= eWalkAnimatorHeld;
        if (HasObjDataOfType(node, kCinematicLightType)) mFlags |= eHasCinematicLight;
        if (HasObjDataOfType(node, kCinematicLightRigType)) mFlags |= eHasCinematicLightRig;
    }
    // Also set when the agent is null or has no node; the flag then waits, since Update returns
    // before clearing it.
    mFlags |= eDirty;
}

// ---- controllers and values -----------------------------------------------------------------

bool Mover::AddController(PlaybackController* controller, Animation*) {
    if (!controller) return false;
    // The insertion result guards the callback: a controller added twice is held once and
    // registers one stop callback, not two.
    if (mControllers.insert(Ptr<PlaybackController>(controller)).second)
        controller->GetStopCallbacks().Add(MakeMethodDelegate(this, &Mover::RemoveController));
    mFlags |= eDirty;
    return true;
}

// Sorts the value into one of three mixers. The root-motion test comes first, so a value with the
// root-motion name goes there even if it also carries the layer flag.
bool Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!controller || !value || value->GetValueClass() != GetMetaClassDescription<Transform>()) return false;
    std::shared_ptr<AnimationMixerBase>* target = nullptr;
    if (controller->TestFlags(kRootMotionController) || value->mName == kRootMotionName) {
        if (!mpRootMotionMixer) {
            mpRootMotionMixer = MakeTransformMixer();
            if (mpRootMotionMixer) mpRootMotionMixer->mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
        }
        target = &mpRootMotionMixer;
    } else {
        // Absolute and layer mixers are made together, so a mixer's existence says nothing about
        // its content; that is why the queries go through HoldsValues.
        if (!mpAbsoluteMixer) mpAbsoluteMixer = MakeTransformMixer();
        if (!mpLayerMixer) mpLayerMixer = MakeTransformMixer();
        target = (value->mFlags & kLayerValue) ? &mpLayerMixer : &mpAbsoluteMixer;
    }
    if (!*target) return false;
    AnimationValueInterfaceBase* handed = value;
    (*target)->AddValue(controller, &handed, HandleBase(), nullptr, 0);
    mFlags |= eDirty;
    return true;
}

// Serves both as the direct call and as the stop callback that AddController registers. The
// mixers, the callback list and the set are all cleared of the controller here, so that none of
// them refers to it afterwards.
void Mover::RemoveController(PlaybackController* controller) {
    if (!controller) return;
    // Held while the mixers and the set let go of it.
    const Ptr<PlaybackController> held(controller);
    RemoveFrom(mpAbsoluteMixer.get(), controller);
    RemoveFrom(mpLayerMixer.get(), controller);
    RemoveFrom(mpRootMotionMixer.get(), controller);
    controller->GetStopCallbacks().RemoveByTarget(this);
    mControllers.erase(held);
    mFlags |= eDirty;
}

void Mover::RemoveAllControllers() {
    // The first entry is fetched anew each round because the call erases it. The loop relies on no
    // null entry being in the set, as RemoveController returns early on null; AddController keeps
    // nulls out.
    while (!mControllers.empty())
        RemoveController(mControllers.begin()->get());
    mFlags |= eDirty;
}

bool Mover::HasAbsoluteValues() const { return HoldsValues(mpAbsoluteMixer.get()); }

bool Mover::HasLayerValues() const { return HoldsValues(mpLayerMixer.get()); }

// Shows where the mixers would put the agent now, starting from the base the last update left. It
// runs no walk steering or walk-box constraint and changes neither the mover's base nor the node.
void Mover::ComputeTransform(Transform& out) const {
    out = mBaseTransform;
    if (HoldsValues(mpRootMotionMixer.get())) {
        const AnimatedValueResult<Transform> r = Evaluate(mpRootMotionMixer.get());
        out.mTrans += (r.mValue.mTrans * r.mContribution) * out.mRot;
    }
    // Absolute first, layer second: the layer blends from the result the absolute values gave, the
    // same order as in Update.
    for (AnimationMixerBase* mixer : {mpAbsoluteMixer.get(), mpLayerMixer.get()}) {
        if (!HoldsValues(mixer)) continue;
        const AnimatedValueResult<Transform> r = Evaluate(mixer);
        Blend(out, r, 1.0f);
        AddAdditive(out, r.mAdditiveValue);
    }
}

bool Mover::ShouldConstrainToWalk(WalkAnimator* animator) const {
    // Active absolute values place the agent on purpose, so they win over the walk boxes. Values
    // that are only inactive do not block the constraint.
    if (!animator || HasActive(mpAbsoluteMixer.get())) return false;
    return animator->IsModeRunning(WalkAnimator::eMode_Freewalk) ||
           animator->IsModeRunning(WalkAnimator::eMode_Strafe) || animator->HasHoldBits() ||
           animator->IsModeRunning(WalkAnimator::eMode_Pathing);
}

// ---- the update -----------------------------------------------------------------------------

float Mover::GetFrameStep(Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    const float sceneScale = scene ? scene->GetTimeScale() : 1.0f;
    // The scales multiply: a delta of 0.04 s at a global scale of 0.5 and a scene scale of 0.5
    // gives a step of 0.01 s. An agent without a scene counts as scale 1.
    return MoverClock::GetDelta() * Scene::GetGlobalTimeScale() * sceneScale;
}

// Runs in a fixed order: detect an outside move, advance the base by root motion, blend in
// absolute values, apply the walk animator's offset and constraint, then lay the layer values over
// a copy and write that to the node. The base carries over to the next frame, so a change to it
// accumulates, while a change to the copy does not.
void Mover::Update(float dt) {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // These returns leave the flags untouched, so a dirty or adopt request made while the scene is
    // inactive is still there when updates resume.
    if (!node || !scene || !scene->IsActive() || (mFlags & eDisabled)) return;
    if (dt == 0.0f && !(mFlags & eDirty)) return;
    float s = GetFrameStep(agent);
    // A new mover starts from where the node is, whatever holds it.
    const bool adopt = (mFlags & (eAdoptNode | eNew)) != 0;
    // Cleared before the work, so that a dirty mark set during this update survives and makes the
    // next one run.
    mFlags &= ~(eDirty | eNew);

    // Kept from before any change: it is compared with the last written transform, gives the root
    // motion its heading and decides at the end whether the node needs a write.
    const Transform local = node->mLocalXform;
    WalkAnimator* walk = WalkAnimator::FindForAgent(agent);
    bool external = false;
    if (adopt)
        mBaseTransform = local;
    else
        external = Differs(local, mLastTransform);

    int32_t mode = 1;
    if (walk) {
        if (walk->IsModeEngaged(WalkAnimator::eMode_Freewalk)) mode = WalkAnimator::eMode_Freewalk;
        // Tested after free walking, so pathing wins if both modes are engaged.
        if (walk->IsModeEngaged(WalkAnimator::eMode_Pathing)) mode = WalkAnimator::eMode_Pathing;
        if (mode == WalkAnimator::eMode_Pathing)
            if (PathMover* path = node->GetObjData<PathMover>(Symbol(), false);
                path && path->mpController && path->mpController->TestFlags(PlaybackController::eActive))
                s *= path->mScale;
        // A mode of 1 means neither of the two is engaged; the speed scale and the hold test are
        // then skipped. A speed scale of 0 is ignored and does not stop the agent.
        if (mode != 1) {
            if (const float k = walk->GetSpeedScale(mode); k != 0.0f) s *= k;
            if (walk->HoldsTransform(mode)) external = false;
        }
        if (walk->HasHoldBits()) external = false;
    }

    if (AnimationMixerBase* rootMixer = mpRootMotionMixer.get()) {
        const AnimatedValueResult<Transform> r = Evaluate(rootMixer);
        Transform root;
        // Scales the rotation by its contribution, starting from the default rotation; with a
        // contribution of 0 the result stays there.
        Quaternion::Slerp(Quaternion(), r.mValue.mRot, r.mRotationContribution, root.mRot);
        root.mTrans = r.mValue.mTrans * r.mContribution;
        AddAdditive(root, r.mAdditiveValue);
        if (walk && walk->SuppressRootTranslation(mode)) root.mTrans = Vector3(0.0f, 0.0f, 0.0f);
        Quaternion delta;
        if (HasActive(rootMixer)) {
            mbRootMotionActive = true;
            // With the reference set to the current rotation, the delta below comes out as no turn
            // for this frame.
            if (mFlags & eResetRootRotation) {
                mPrevRootRotation = root.mRot;
                mFlags &= ~eResetRootRotation;
            }
            // The animation gives an absolute root rotation, so only its change since the last
            // frame is applied: a root going from 30 to 35 degrees turns the base by 5. Without a
            // walk animator the delta stays at its default and root motion only moves the agent.
            if (walk && !walk->BlendsRootRotation(WalkAnimator::eMode_Freewalk))
                delta = root.mRot * mPrevRootRotation.Conjugate();
            mPrevRootRotation = root.mRot;
        } else {
            mbRootMotionActive = false;
            // Once root motion has ended, the next one is measured from the default rotation and
            // not from a stale pose.
            mPrevRootRotation = Quaternion();
        }
        // The root translation is a velocity.
        mBaseTransform.mTrans += (root.mTrans * local.mRot) * s;
        mBaseTransform.mRot = delta * mBaseTransform.mRot;
        if (walk && walk->mbManualSteering && (walk->mSteeringFlags & 0x1u))
            mBaseTransform.mRot = walk->mSteeringRotation * mBaseTransform.mRot;
    }

    AnimationMixerBase* absolute = mpAbsoluteMixer.get();
    const AnimatedValueResult<Transform> result = Evaluate(absolute);
    // Comes after the root-motion block, so in a frame with an outside move the node's place
    // replaces the base, including this frame's root motion. Absolute values still blend on top of
    // it.
    if (external) mBaseTransform = local;
    Blend(mBaseTransform, result, 1.0f);
    mBlendedTransform = mBaseTransform;
    if (absolute) AddAdditive(mBaseTransform, result.mAdditiveValue);

    if (walk && walk->mbManualSteering && (walk->mSteeringFlags & 0x2u)) {
        mBaseTransform.mTrans += walk->mProceduralDisplacement;
        // The offset is used once; clearing it and its flag keeps it from being added again in the
        // next frame.
        walk->mProceduralDisplacement = Vector3(0.0f, 0.0f, 0.0f);
        walk->mSteeringFlags &= ~0x2u;
    }
    // After root motion, absolute values and the pending offset, so that the constraint sees the
    // full move of this frame.
    if (ShouldConstrainToWalk(walk)) {
        Vector3 kept;
        walk->ConstrainPosition(kept, mBaseTransform.mTrans, s);
        mBaseTransform.mTrans = kept;
    }

    // Layer values work on a copy; written into the base, they would pile up frame after frame and
    // remain after the layer ended.
    Transform out = mBaseTransform;
    if (AnimationMixerBase* layer = mpLayerMixer.get()) {
        const AnimatedValueResult<Transform> r = Evaluate(layer);
        Blend(out, r, 1.0f);
        AddAdditive(out, r.mAdditiveValue);
    }
    if (Differs(out, local)) {
        // A locked node is not written, yet the walk animator is still told of the move.
        if (node->GetLockCount() == 0) node->SetLocalTransform(out);
        if (walk && walk->WantsMoverMoves()) walk->OnMoverMoved();
    }
    // Stores what was computed, not what the node holds. If a lock kept the node in place, the
    // next update sees a difference and treats the node's place as an outside move.
    mLastTransform = out;
    mFlags &= ~eAdoptNode;
    // Last of all the walk animator may put the agent back onto its walk
    // boxes; the next update takes the snapped place as an outside move.
    if (walk && walk->mbSnapToWalkBoxes && node->GetLockCount() == 0) walk->SnapToWalkBoxes();
}

void Mover::NoteActiveTransformKeys() {
    // Only agents with a cinematic light or light rig are recorded, so HasActiveTransformKeys
    // returns false for others even while they are animated.
    if (!(mFlags & (eHasCinematicLight | eHasCinematicLightRig)) || !mpAgent) return;
    if (HoldsValues(mpAbsoluteMixer.get()) || HoldsValues(mpLayerMixer.get()) ||
        HoldsValues(mpRootMotionMixer.get()))
        ActiveTransformKeyAgents().push_back(mpAgent->GetNameSymbol());
}

// Visits the list in order but holds back the mover of the special agent: with the list A, L, B,
// where L is that agent, the updates run A, B, L. L then sees the places the others reached in
// this frame. A mover must stay in the list during its own update, as its link is followed
// afterwards.
void Mover::UpdateAll(float dt) {
    ClearActiveTransformKeyAgents();
    for (Mover* mover = GetList().GetHead(); mover; mover = MoverList::Next(mover)) {
        Agent* agent = mover->mpAgent.get();
        if (agent && agent->GetNameSymbol() == kLastAgentName) {
            for (Mover* later = MoverList::Next(mover); later; later = MoverList::Next(later)) {
                later->Update(dt);
                later->NoteActiveTransformKeys();
            }
            mover->Update(dt);
            return;
        }
        mover->Update(dt);
        mover->NoteActiveTransformKeys();
    }
}

void Mover::ClearActiveTransformKeyAgents() { ActiveTransformKeyAgents().clear(); }

bool Mover::HasActiveTransformKeys(Symbol agentName) {
    const std::vector<Symbol>& names = ActiveTransformKeyAgents();
    return std::find(names.begin(), names.end(), agentName) != names.end();
}

// ---- the engine's use -----------------------------------------------------------------------

void Mover::EnableForAgent(Agent* agent, bool enable) {
    // A mover is made even for disabling, so that the disabled bit has a place to stay and holds
    // for animations started later.
    Mover* mover = GetForAgent(agent, true);
    if (!mover) return;
    mover->SetAgent(agent);
    enable ? mover->mFlags &= ~eDisabled : mover->mFlags |= eDisabled;
}

void Mover::Install() {
    // A new transform from the attachment key: the next update runs even at
    // a zero step.
    Agent::SetAttachmentMovedHook([](Agent* agent) { AddFlags(agent, eDirty); });
    // The current table is read and only the two mover entries replaced, so consumers set by
    // others are kept.
    AnimationManager::Consumers consumers = AnimationManager::GetConsumers();
    consumers.mpMoverBegin = &MoverBegin;
    consumers.mpMoverAddValue = &MoverAddValue;
    AnimationManager::SetConsumers(consumers);

    BlendGraphInst::gServices.mpMoverWrapped = &MoverWrapped;

    MoverSampler::Hooks hooks;
    hooks.mpBegin = &SamplerBegin;
    hooks.mpSampleAt = &SamplerSampleAt;
    hooks.mpEnd = &SamplerEnd;
    MoverSampler::SetHooks(hooks);

    LuaAgentTransform::MoverServices transform;
    transform.mpSetAcceptMark = &SetAcceptMark;
    transform.mpIsTransformKeyed = &IsAgentTransformKeyed;
    LuaAgentTransform::SetMoverServices(transform);

    // Before the walk animator takes the slot: its pass runs first, then this.
    EngineSteps::SetSlot(ePhase_Frame, "6.16", &PlayerMovementStep);
}

// ---- the walk animator's questions -----------------------------------------------------------

bool Mover::HasPendingMove(Agent* agent) {
    const Mover* mover = GetForAgent(agent, false);
    // Root motion does not count as a pending move, while inactive absolute or layer values do.
    return mover && (mover->HasAbsoluteValues() || mover->HasLayerValues());
}

// The value comes from the animation alone; the mover is only required to exist. The alternate
// flag is written only when the fallback value is found and is never set to false, so the caller
// must initialise it.
AnimationValueInterfaceBase* Mover::FindTravelValue(Agent* agent, Animation* animation, bool* alternate) {
    if (!animation || !GetForAgent(agent, false)) return nullptr;
    MetaClassDescription* transform = GetMetaClassDescription<Transform>();
    if (AnimationValueInterfaceBase* root = animation->FindValue(kRootMotionName, transform)) return root;
    AnimationValueInterfaceBase* mover = animation->FindValue(kMoverValueName, transform);
    if (mover && alternate) *alternate = true;
    return mover;
}

void Mover::AddFlags(Agent* agent, uint32_t flags) {
    // Without a mover the flags are dropped, not kept for one made later.
    if (Mover* mover = GetForAgent(agent, false)) mover->mFlags |= flags;
}
