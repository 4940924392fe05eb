// The walk animator's two per-frame passes over every animator in
// construction order: the locomotion pass (pending mode requests promoted,
// the running modes updated, deferred transitions started) and the layer
// pass (the mode controllers, blend idles and idle cross-faded, and, while
// no mode runs, the forward layer played at the rate of the agent's real
// motion). Neither allocates: the controllers' reference handles are the
// only objects made, on the stack.
#include <algorithm>
#include <cmath>

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace K = WalkAnimatorKeys;

namespace {

// These four bits of mFlags are tested below by their local names, while the mode bits use the
// class's own eFlag_ names. Playing and deferred together let the locomotion pass start a
// held-back transition. Playing or a set target keeps the forward layer from playing.
constexpr uint32_t kTransitionPlaying = 0x1;
constexpr uint32_t kTransitionEnded = 0x2;
constexpr uint32_t kTargetSet = 0x4;
constexpr uint32_t kTransitionDeferred = 0x8;

// Each pointer receives what its slot held before chaining. Null means nothing to call, so both
// steps test it first.
EngineStepFunction gPreviousLocomotionStep = nullptr;
EngineStepFunction gPreviousLayerStep = nullptr;

// Slot "6.16": the locomotion pass, then what the slot held (player movement).
void LocomotionStep() {
    WalkAnimator::UpdateAllLocomotion(GameEngine::GetFrameTime());
    if (gPreviousLocomotionStep) gPreviousLocomotionStep();
}

// The order is the reverse of the locomotion step: whatever the slot held runs first, so the layer
// pass measures the agent's motion after it.
void LayerStep() {
    if (gPreviousLayerStep) gPreviousLayerStep();
    WalkAnimator::UpdateAllLayers(GameEngine::GetFrameTime());
}

// A missing controller passes both tests, so an entry into a mode never waits for a controller
// that does not exist.
bool AtMostZero(const PlaybackController* c) { return !c || c->GetEffectiveContribution() <= 0.0f; }
bool AtLeastOne(const PlaybackController* c) { return !c || c->GetEffectiveContribution() >= 1.0f; }

}  // namespace

void WalkAnimator::InstallFrameSteps() {
    EngineSteps::ChainSlot(ePhase_Frame, "6.16", &LocomotionStep, &gPreviousLocomotionStep);
    EngineSteps::ChainSlot(ePhase_Frame, "6.21", &LayerStep, &gPreviousLayerStep);
}

// Returns 0 without an agent, without a scene or in an inactive scene, which callers take as "no
// time passes". Otherwise both time scales multiply: a frame of 0.04 at global scale 0.5 and scene
// scale 0.5 gives 0.01.
float WalkAnimator::GetScaledDelta(float f) const {
    Agent* agent = mpAgent.get();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene || !scene->IsActive()) return 0.0f;
    return f * Scene::GetGlobalTimeScale() * scene->GetTimeScale();
}

// The next link is read after the update returns, so an animator must still be alive and in the
// list when its own update ends.
void WalkAnimator::UpdateAllLocomotion(float f) {
    for (WalkAnimator* animator = GetList().GetHead(); animator; animator = WalkAnimatorList::Next(animator))
        animator->UpdateLocomotion(f);
}

void WalkAnimator::UpdateAllLayers(float f) {
    for (WalkAnimator* animator = GetList().GetHead(); animator; animator = WalkAnimatorList::Next(animator))
        animator->UpdateLayers(f);
}

void WalkAnimator::UpdateLocomotion(float f) {
    Agent* agent = mpAgent.get();
    // The agent must still be the one found under its name; an agent that is no longer found there
    // is left alone.
    if (!agent || Agent::FindAgent(agent->GetNameSymbol()) != agent) return;
    const float dt = GetScaledDelta(f);
    // Returning here also holds back the requests below: while time stands still they stay pending
    // and are not promoted.
    if (dt == 0.0f) return;

    // The stop requests of a walk handed to freewalk are taken up once the
    // path mover has ended its walk (pathing's own end takes them up itself).
    if (mStopRequests && !(mFlags & eFlag_EndingPathing) && !IsPathMoverActive(agent)) mStopRequests = 0;
    // A switch pathing asked for leaves pathing: it never enters it again.
    if ((mFlags & eFlag_SwitchPending) && !IsFromPathing() && CanStartPathing() &&
        !(mFlags & eFlag_EnteringPathing))
        mFlags = (mFlags & ~0x700u) | eFlag_EnteringPathing;
    // Over the shoulder, the strafe request is the one promoted; the freewalk test below demands
    // the opposite camera state, so one frame cannot promote both. Testing the entry flag first
    // keeps a running entry from being set again.
    if (mbOverTheShoulder && (mFlags & eFlag_StrafeSwitchPending) && CanStartStrafe() &&
        !(mFlags & eFlag_EnteringStrafe))
        mFlags = (mFlags & ~0x700u) | eFlag_EnteringStrafe;
    // This reads the same pending bit as the pathing test above and comes after it, so its own
    // start condition decides last.
    if (!mbOverTheShoulder && (mFlags & eFlag_SwitchPending) && CanStartFreewalk() &&
        !(mFlags & eFlag_EnteringFreewalk))
        mFlags = (mFlags & ~0x700u) | eFlag_EnteringFreewalk;

    // A mode without its controller has nothing to update.
    for (int32_t mode : {int32_t(eMode_Pathing), int32_t(eMode_Freewalk), int32_t(eMode_Strafe)})
        if (ModeController(mode) && IsModeRunning(mode) && dt > 0.0f) UpdateMode(dt, mode);

    PlaybackController* top = mpTopLevelController.get();
    // A deferred transition waits until the top-level controller has stopped being active and, if
    // freewalk is engaged, until freewalk can take it. Without a top-level controller nothing
    // starts.
    if ((mFlags & kTransitionPlaying) && (mFlags & kTransitionDeferred) && top &&
        !top->TestFlags(PlaybackController::eActive) &&
        (!IsModeEngaged(eMode_Freewalk) || CanTakeTransition(eMode_Freewalk))) {
        // The start position goes into the agent's properties before the transition starts, so it
        // records where the agent stood beforehand.
        if (PropertySet* props = agent->mhAgentProps.GetObject())
            props->SetKeyValue<Vector3>(K::kTransitionStartPosition, Agent::GetGlobalTransform(agent).mTrans);
        // The pending set is passed to the call and may be cleared only afterwards; clearing it
        // first would start an empty transition.
        StartTopLevelTransition(mPendingTransitions, mfPendingTransitionTime, -548);
        mPendingTransitions.Clear();
    }
}

// Mode and idle fades run on the unscaled frame time f, so they go on even when the scene's time
// is stopped. The forward layer further down uses the scaled time instead.
void WalkAnimator::UpdateLayers(float f) {
    Agent* agent = mpAgent.get();
    if (!agent) return;
    PlaybackController* freewalk = mpFreewalkController.get();
    PlaybackController* strafe = mpStrafeController.get();
    PlaybackController* pathing = mpPathingController.get();
    PlaybackController* blendIdle = mpBlendIdleController.get();
    PlaybackController* strafeIdle = mpStrafeBlendIdleController.get();
    // A mode without its controller never runs (pathing runs without one
    // only on its flags): the run tests are asked only where they can pass.
    const bool freewalkActive =
        (mFlags & eFlag_EnteringFreewalk) || (freewalk && IsModeRunning(eMode_Freewalk));
    const bool strafeActive = (mFlags & eFlag_EnteringStrafe) || (strafe && IsModeRunning(eMode_Strafe));
    const bool pathingActive =
        (mFlags & (eFlag_EnteringPathing | eFlag_EndingPathing)) || (pathing && IsModeRunning(eMode_Pathing));

    // While a mode is active this branch fades the forward layer out and returns early, leaving
    // mPrevPos and mbResetMotion untouched.
    if (freewalkActive || strafeActive || pathingActive) {
        FadeOutModeController(mpForwardController.get(), f);
        // Holds back the fade-in only in the three plain running cases at the end of the chain.
        // The entry cases fade in regardless, since their completion depends on reaching full
        // contribution.
        const bool fading = mbModeFadingOut || mbIdleFadingIn;
        // Ending pathing is tested first and so wins over any entry flag. It fades the others but
        // leaves the pathing controller itself alone.
        if (mFlags & eFlag_EndingPathing) {
            FadeOutModeController(strafe, f);
            FadeOutModeController(strafeIdle, f);
            FadeOutModeController(freewalk, f);
        } else if (mFlags & eFlag_EnteringPathing) {
            FadeInModeController(pathing, f);
            FadeOutModeController(strafe, f);
            FadeOutModeController(freewalk, f);
            FadeOutModeController(mbOverTheShoulder ? freewalk : strafe, f);
            // The entry is over only when the other modes have reached 0 and pathing has reached
            // 1. With strafe at 0.1 and pathing at 1, the flag stays for another frame.
            if (AtMostZero(freewalk) && AtMostZero(strafe) && AtLeastOne(pathing)) ClearPathingEntry();
        } else if (mFlags & eFlag_EnteringFreewalk) {
            // Entering freewalk without the mode engaged means standing still: the blend idle is
            // raised in place of the freewalk controller, and the completion test below does not
            // wait for freewalk's contribution.
            const bool idle = !IsModeEngaged(eMode_Freewalk);
            FadeInModeController(idle ? blendIdle : freewalk, f);
            FadeOutModeController(strafe, f);
            FadeOutModeController(pathing, f);
            FadeOutModeController(strafeIdle, f);
            if (AtMostZero(pathing) && AtMostZero(strafe) && (AtLeastOne(freewalk) || idle))
                ClearFreewalkEntry();
        } else if (mFlags & eFlag_EnteringStrafe) {
            // Same rule as for freewalk, with the strafe idle: a mode that is not engaged may
            // finish its entry without its own controller at 1.
            const bool idle = !IsModeEngaged(eMode_Strafe);
            FadeInModeController(idle ? strafeIdle : strafe, f);
            FadeInModeController(strafeIdle, f);
            FadeOutModeController(pathing, f);
            FadeOutModeController(freewalk, f);
            FadeOutModeController(blendIdle, f);
            if (AtMostZero(freewalk) && AtMostZero(pathing) && (AtLeastOne(strafe) || idle))
                ClearStrafeEntry();
        } else if (freewalkActive) {
            if (!fading) FadeInModeController(freewalk, f);
            FadeOutModeController(strafe, f);
            FadeOutModeController(pathing, f);
            FadeOutModeController(strafeIdle, f);
        } else if (strafeActive) {
            if (!fading) FadeInModeController(strafe, f);
            FadeOutModeController(pathing, f);
            FadeOutModeController(blendIdle, f);
            FadeOutModeController(freewalk, f);
        } else {
            if (!fading) FadeInModeController(pathing, f);
            FadeOutModeController(strafe, f);
            FadeOutModeController(freewalk, f);
            // Only the idle that is not selected for the current camera state fades here; the
            // selected one keeps its contribution under pathing.
            FadeOutModeController(mbOverTheShoulder ? blendIdle : strafeIdle, f);
        }
        return;
    }

    // No mode: the controllers out, the selected blend idle and the idle in.
    FadeOutModeController(freewalk, f);
    FadeOutModeController(strafe, f);
    FadeOutModeController(pathing, f);
    FadeOutModeController(mbOverTheShoulder ? blendIdle : strafeIdle, f);
    // The share of the fade done this frame: 0.05 with a fade time of 0.2 gives 0.25, so four
    // frames fill it. With fades off or no positive fade time the step is 1, which snaps at once
    // and avoids dividing by zero.
    const float step = mbBlendFades && mfLayerFadeTime > 0.0f ? std::min(f / mfLayerFadeTime, 1.0f) : 1.0f;
    const auto raise = [step](PlaybackController* c) {
        const float next = std::min(c->GetContribution() + step, 1.0f);
        if (c->GetContribution() < 1.0f) c->SetContribution(next);
    };
    if (PlaybackController* selected = mbOverTheShoulder ? strafeIdle : blendIdle) {
        // A controller that is stopped or paused is started before its contribution rises,
        // otherwise a motionless pose would be blended in.
        if (selected->TestFlags(PlaybackController::ePaused) ||
            !selected->TestFlags(PlaybackController::eActive))
            selected->Play();
        raise(selected);
    }
    if (PlaybackController* idle = mpIdleController.get()) {
        if (idle->TestFlags(PlaybackController::ePaused)) idle->Play();
        raise(idle);
    }
    mSteeringFlags &= ~0x1u;
    mSteeringRotation = Quaternion();

    // Forward motion, only while the scene's time runs.
    Scene* scene = agent->GetScene();
    if (!scene || !scene->IsActive() || scene->GetTimeScale() == 0.0f) return;
    const float dt = GetScaledDelta(f);
    const Transform world = Agent::GetGlobalTransform(agent);
    // A frame of no time (the engine's time scale at 0) measures no speed:
    // the layer neither plays nor fades, and the pose is still taken below.
    Vector3 v;
    float speed = 0.0f;
    if (dt > 0.0f) {
        v = (world.mTrans - mPrevPos) * world.mRot.Conjugate() * (1.0f / dt);
        speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    // Speeds of 0.01 or less count as standing, and speeds above the maximum are rejected, so a
    // jump in position does not race the animation. A requested motion reset also rules out
    // playing for this frame.
    const bool mayPlay = dt > 0.0f && !mbResetMotion && sbForwardMotionEnabled && mbForwardEnabled &&
                         speed <= mfForwardMaxSpeed && speed > 0.01f &&
                         !(mFlags & (kTransitionPlaying | kTargetSet));
    PlaybackController* forward = mpForwardController.get();
    // The first playable frame after a transition only consumes the ended bit; the forward layer
    // neither advances nor fades until the next one.
    if (mayPlay && (mFlags & kTransitionEnded)) {
        mFlags &= ~kTransitionEnded;
    } else if (mayPlay && forward) {
        // The controller stays paused because its time is set by hand below; letting it run as
        // well would advance it twice.
        forward->Pause();
        float c = forward->GetContribution();
        if (c < 1.0f)
            c = mbBlendFades && mfForwardFadeInTime > 0.0f ? std::min(c + dt / mfForwardFadeInTime, 1.0f)
                                                           : 1.0f;
        float advance = dt;
        if (AnimationValueInterfaceBase* root = mpForwardRootValue) {
            // The root motion is sampled at full contribution; the faded value c is written back
            // after the time has moved.
            forward->SetContribution(1.0f);
            AnimatedValueResult<Transform> travel;
            const float one = 1.0f;
            root->ComputeValue(&travel, forward, forward->GetTime(), &one);
            // Real forward speed over the animation's own: 1.5 against 1.0 gives rate 1.5, so a dt
            // of 0.02 advances 0.03. A zero divisor gives no finite rate; if the rate is NaN, the
            // clamp yields the minimum, because std::max returns its first argument then.
            float rate = v.z / travel.mValue.mTrans.z;
            if (mbClampForwardRate) rate = std::max(mfMinForwardRate, rate);
            // A rate that is invalid or close to zero leaves the advance at plain dt.
            if (IsValidFloat(rate) && std::fabs(rate) > 0.001f) advance = rate * dt;
        }
        forward->SetTime(forward->GetTime() + advance);
        if (std::isfinite(c)) forward->SetContribution(c);
    } else if (!mayPlay && forward) {
        const float c = forward->GetContribution();
        if (c > 0.0f && !mbResetMotion) {
            // Fading out follows scaled time: dt 0.05 over 0.2 takes off 0.25, and a contribution
            // of 0.2 ends at 0, not below.
            const float fade =
                mbBlendFades && mfLayerFadeTime > 0.0f ? std::min(dt / mfLayerFadeTime, 1.0f) : 1.0f;
            forward->SetContribution(std::max(c - fade, 0.0f));
        } else {
            // Once faded out, or on a reset, the layer is rewound and stopped, so the next walk
            // starts at the beginning of the animation.
            forward->SetTime(0.0f);
            forward->Stop();
        }
    }
    // The reset lasts for one pass that gets this far. The pose stored next is the base for the
    // next speed measurement, so the movement before the reset is never measured.
    mbResetMotion = false;
    mPrevPos = world.mTrans;
    mPrevQuat = world.mRot;
}
