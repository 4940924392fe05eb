// What the walk animator answers the path and agent movers: whether it holds
// the agent's transform, the root motion it turns and moves itself, the
// pathing speed, the stop requests of path following, the forced pathing
// entry, the resets of its pathing state and the forward sampling.
#include "gameengine/animation/walk/walkanimator.h"

namespace {

constexpr uint32_t kSteeringValid = 0x1;
constexpr uint32_t kDisplacementValid = 0x2;
// The bits of a freewalk style asked for or being entered.
constexpr uint32_t kHandBack = WalkAnimator::eFlag_SwitchPending | WalkAnimator::eFlag_StrafeSwitchPending |
                               WalkAnimator::eFlag_EnteringFreewalk | WalkAnimator::eFlag_EnteringStrafe;

}  // namespace

bool WalkAnimator::HoldsTransform(int32_t mode) const {
    return IsModeEngaged(mode) && IsModeTurningOrStarting(mode);
}

bool WalkAnimator::SuppressRootTranslation(int32_t mode) const {
    return mode == eMode_Pathing && mbManualSteering && (mSteeringFlags & kDisplacementValid);
}

bool WalkAnimator::BlendsRootRotation(int32_t mode) const {
    return mbManualSteering && (mSteeringFlags & kSteeringValid) && IsModeEngaged(mode);
}

float WalkAnimator::GetPathingSpeed(int32_t mode) {
    const Vector3 velocity = mbUseRunSpeed ? GetRunVelocity() : GetWalkVelocity();
    return velocity.z * GetSpeedScale(mode);
}

void WalkAnimator::RequestStop(uint32_t kind, int32_t source) {
    mStopRequests |= kind & (eStop_Walk | eStop_OverTheShoulder | eStop_Idle);
    // Pathing hands the agent to the freewalk style that can take it: the
    // strafe one over the shoulder, the traditional one otherwise. That
    // style is entered at once when it can start now, else asked for, and
    // the frame's update starts it once it can. With neither, pathing plays
    // its stop and fades out to the idle on its own.
    if ((kind & eStop_OverTheShoulder) && mbOverTheShoulder && HasStrafeManager())
        CanStartStrafe() ? EnterStrafe(source) : RequestStrafeSwitch(source);
    else if ((kind & eStop_Walk) && !mbOverTheShoulder && HasFreewalkManager())
        CanStartFreewalk() ? EnterFreewalk(source) : RequestFreewalkSwitch(source);
    else
        EndPathingAlone(source);
}

bool WalkAnimator::IsHandingBack() const { return IsFromPathing() && (mFlags & kHandBack); }

void WalkAnimator::CancelStop() {
    mStopRequests = 0;
    if (IsHandingBack()) {
        // Pathing keeps the agent: the freewalk style it was handed to lets go.
        mFlags &= ~kHandBack;
        EnterPathing(eMode_Pathing);
        return;
    }
    if (!IsEndingPathing()) return;
    ClearPathingEnd();
    mbModeFadingOut = false;
    const WalkModePlayer* player = ModePlayer(eMode_Pathing);
    if (player && player->GetWalkState() >= WalkModePlayer::eStopScheduled) PlayPathingLoop();
}

void WalkAnimator::ForcePathingMode(int32_t source) {
    mFlags = (mFlags & ~0x38700u) | eFlag_EnteringPathing | GetModeSourceBit(source);
}

void WalkAnimator::ResetPathingState(int32_t steps) {
    if (steps >= 1) {
        mSteeringRotation = Quaternion();
        mProceduralDisplacement = Vector3(0.0f, 0.0f, 0.0f);
        mSteeringFlags &= ~(kSteeringValid | kDisplacementValid);
    }
    if (steps >= 2) ClearPathingEntry();
    if (steps >= 3) mStopRequests = 0;
    if (steps >= 4) ResetModePlayer(eMode_Pathing);
}

WalkAnimator::ForwardSample WalkAnimator::BeginForwardSampling() {
    ForwardSample saved;
    PlaybackController* forward = mpForwardController.get();
    if (!forward) return saved;
    saved.mfContribution = forward->GetEffectiveContribution();
    saved.mbActive = forward->TestFlags(PlaybackController::eActive);
    forward->SetContribution(1.0f);
    if (!saved.mbActive) forward->SetActiveIfChanged(true);
    return saved;
}

void WalkAnimator::EndForwardSampling(const ForwardSample& saved) {
    PlaybackController* forward = mpForwardController.get();
    if (!forward) return;
    if (!saved.mbActive) forward->SetActiveIfChanged(false);
    forward->SetContribution(saved.mfContribution);
}
