// The walk animator's three mode updates: the player's input turned into
// speed, steering, lean and head turn, the blend parameters the graphs read,
// the mode controller's state machine through the start, loop and stop
// graphs, the procedural move and the cross-fade steps of the layer pass.
//
// A fade time of 0 or less completes its fade at once, and a scaled delta
// of 0 gives a turn rate of 0: nothing here divides by either.
#include <algorithm>
#include <cmath>

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace K = WalkAnimatorKeys;

namespace {

// Speeds, angles and contributions within this distance of each other count as equal.
constexpr float kEpsilon = 0.000001f;
constexpr float kRadiansToDegrees = 57.295776f;
// Marks mSteeringRotation as holding a rotation for this frame; kDisplacementValid does the same
// for mProceduralDisplacement.
constexpr uint32_t kSteeringValid = 0x1;
constexpr uint32_t kDisplacementValid = 0x2;
constexpr uint32_t kMoverSteered = 0x10;
constexpr uint32_t kSteeringBlocked = 0x1100;
// Shares bits 0x100 and 0x1000 with kSteeringBlocked. Bit 0x400 alone stops the move but still
// lets the agent steer.
constexpr uint32_t kMoveBlocked = 0x100 | 0x400 | 0x1000;

// A null set or a key found neither in the set nor in its parents gives `fallback`.
float ReadFloat(PropertySet* set, Symbol key, float fallback) {
    float value = fallback;
    if (set) set->GetKeyValue<float>(key, value, PropertySet::eSearch_Parents);
    return value;
}

void WriteFloat(PropertySet* set, Symbol key, float value) {
    if (set) set->SetKeyValue<float>(key, value);
}

float ClampTo(float v, float low, float high) { return std::min(std::max(v, low), high); }

// `from` moved toward `to` by at most `step`.
float MoveToward(float from, float to, float step) {
    // Lands exactly on the target instead of stepping past it: from 10 toward 4 by 2 gives 8,
    // while from 5 toward 4 by 2 gives 4. `step` must not be negative.
    if (std::fabs(to - from) <= step) return to;
    return to > from ? from + step : from - step;
}

// The part of `total` due this frame when a graph spreads it over the rest
// of its steering span.
float SpreadOverSteering(const WalkModePlayer* player, float total, float g) {
    const float end = player->GetSteeringEndTime();
    const float now = player->GetGraphTime();
    // Past the end of the steering span whatever is left is due at once.
    if (now > end + kEpsilon) return total;
    float span = end - now;
    // A last frame longer than the rest of the span counts as the whole span, so the share never
    // exceeds the total. With 30 degrees left, 0.3 of span and g of 0.1, this frame gets 10; the
    // next has 20 left over 0.2 and gets 10 again.
    if (span - g < 0.0f) span = g;
    return span > 0.0f ? g / span * total : total;
}

Quaternion Yaw(float radians) {
    Quaternion q;
    q.SetEuler(0.0f, radians, 0.0f);
    return q;
}

}  // namespace

bool WalkAnimator::UpdateMode(float dt, int32_t mode) {
    // Written as a negated test so that a NaN delta is refused along with zero and negative ones.
    if (!(dt > 0.0f)) return false;
    switch (mode) {
        case eMode_Freewalk:
            return UpdateFreewalk(dt);
        case eMode_Strafe:
            return UpdateStrafe(dt);
        case eMode_Pathing:
            return UpdatePathing(dt);
        default:
            return false;
    }
}

// Depends on mGraphStateHint, so UpdateGraphStateHint must run earlier in the same update. Manual
// steering is allowed in the loop, or once the start graph is past its start, but not while a stop
// is scheduled or running unless mbAlwaysSteer is set.
bool WalkAnimator::CanSteerManually(const WalkModePlayer* player) const {
    if (!player || !mbManualSteering) return false;
    const int32_t state = player->GetWalkState();
    return mbAlwaysSteer || state == WalkModePlayer::eLooping ||
           (state != WalkModePlayer::eStopScheduled && state != WalkModePlayer::eStopping &&
            mGraphStateHint == 2);
}

// True when the walk is idle or on its way to a stop. The effective state is checked as well, so a
// start that is already under way is not requested again.
bool WalkAnimator::ShouldStartWalkGraph(const WalkModePlayer* player) {
    if (!player) return false;
    const int32_t state = player->GetWalkState();
    return (state == WalkModePlayer::eInactive || state == WalkModePlayer::eStopScheduled ||
            state == WalkModePlayer::eStopping) &&
           player->GetEffectiveState() != WalkModePlayer::eStarting;
}

// Sets 2 once the player is past its start and 0 otherwise, including for a null player;
// CanSteerManually and SteersMover test for 2.
void WalkAnimator::UpdateGraphStateHint(const WalkModePlayer* player) {
    mGraphStateHint = player && player->IsPastStart() ? 2 : 0;
}

// `directionRadians` is relative to the agent's facing, so the agent's world yaw is added before
// it is compared with the wall heading.
bool WalkAnimator::CanMove(float speed, float directionRadians, int32_t mode) {
    if (!ModePlayer(mode)) return false;
    if (mFlags & kMoveBlocked) return false;
    if (mbClampToWalkBoxes && mbOffWalkBoxes) {
        float ax = 0.0f, yaw = 0.0f, az = 0.0f;
        if (Agent* agent = mpAgent.get()) Agent::GetGlobalTransform(agent).mRot.GetEuler(ax, yaw, az);
        if (std::fabs(mfWallHeading - (directionRadians + yaw)) > mfWallSlideAngle) return false;
    }
    // Without speed the move goes on for a few frames, so a short gap in the input does not
    // trigger a stop. With a maximum of 3 the count goes 1, 2, 3 and the third still frame ends
    // the move, because callers raise the count before asking.
    return speed - kEpsilon > 0.0f || mStillFrames < mMaxStillFrames;
}

// One step per frame. While the agent can move, the mode's controller fades in and the graphs run.
// Afterwards the order is: stop graph, fade-out of the mode, player set inactive, fade-in of the
// idle, rest. Moving again at any stage returns to the first branch. Fades use the real delta
// `dt`, the graphs the scaled delta `g`.
void WalkAnimator::RunModeStateMachine(WalkModePlayer* player, PlaybackController* controller,
                                       PlaybackController* blendIdle, int32_t mode, float speed, float dirRad,
                                       float g, float dt, bool strafe) {
    float c = controller->GetEffectiveContribution();
    PlaybackController* idle = mpIdleController.get();
    const auto startFadeOut = [&] {
        mbModeFadingOut = true;
        mfModeFadeOutElapsed = 0.0f;
    };
    if (CanMove(speed, dirRad, mode)) {
        // Only real speed clears the counter; the still frames allowed by CanMove leave it, or the
        // move would never run out.
        if (speed - kEpsilon > 0.0f) {
            mStillFrames = 0;
            player->CancelQueuedStops();
        }
        // Both fades are cancelled, so a later stop starts its fade from the beginning.
        mbModeFadingOut = false;
        mbIdleFadingIn = false;
        // From 0.25 with a delta of 0.05 and a fade time of 0.2 the contribution becomes 0.5. It
        // starts from the present value, so a move resumed during a fade-out does not jump.
        if (c < 1.0f)
            c = !mbBlendFades || mfModeFadeInTime <= 0.0f ? 1.0f : std::min(c + dt / mfModeFadeInTime, 1.0f);
        if (g > 0.0f) {
            // Requested before Advance, so the new graphs already move in this frame.
            if (ShouldStartWalkGraph(player)) player->PlayStartAndLoop();
            if (player->Advance(g, dt) && player->GetGraphKind() == WalkModePlayer::eStopGraph &&
                !player->IsGraphStopping())
                player->ClearCurrentSlot();
        }
        controller->SetContribution(c);
        // The exact comparison works because the fade is capped at 1. The idle is silenced only
        // when the mode covers it completely, and rewound so that it begins at its start when it
        // returns.
        if (c == 1.0f && blendIdle && idle) {
            idle->SetTime(0.0f);
            idle->SetContribution(0.0f);
            idle->Pause();
        }
    } else if (mbIdleFadingIn) {
        // The elapsed time starts at 0, so the first frame sets the idle's contribution to 0. With
        // a fade time of 0.4 and a delta of 0.1 the next frames give 0.25, 0.5 and 0.75. Values
        // just below 1 are snapped, so rounding does not cost another frame.
        float r = mfIdleFadeTime > 0.0f ? mfIdleFadeElapsed / mfIdleFadeTime : 1.0f;
        if (r >= 0.999999f) r = 1.0f;
        if (idle) idle->SetContribution(r);
        if (r >= 1.0f) {
            mbIdleFadingIn = false;
            if (!player->HasStopGraph()) player->Reset();
        } else {
            player->Advance(g, dt);
            mfIdleFadeElapsed += dt;
        }
    } else if (player->GetWalkState() != WalkModePlayer::eInactive) {
        if (mbModeFadingOut) {
            // Mirrors the idle fade: with a time of 0.2 and a delta of 0.05 the contribution goes
            // 1, 0.75, 0.5, 0.25, 0. A rest below kEpsilon counts as 0.
            float r = mfModeFadeOutTime > 0.0f ? 1.0f - mfModeFadeOutElapsed / mfModeFadeOutTime : 0.0f;
            if (!(r > kEpsilon)) r = 0.0f;
            controller->SetContribution(r);
            if (r > 0.0f) {
                player->Advance(g, dt);
                mfModeFadeOutElapsed += dt;
            } else {
                // The player must be inactive here, otherwise the stop sequence would begin again
                // once the idle has faded in.
                player->SetInactive();
                mbModeFadingOut = false;
                mbIdleFadingIn = true;
                mfIdleFadeElapsed = 0.0f;
                // Played now but brought up from the next frame on by the mbIdleFadingIn branch.
                if (idle) idle->Play();
                if (blendIdle) blendIdle->Play();
            }
        } else if (player->IsStopComplete()) {
            startFadeOut();
            player->Advance(g, dt);
        } else {
            // Asked for on each frame until the stop is complete. A player without a stop graph
            // has nothing to wait for, so its fade-out begins in this same frame.
            player->PlayStop();
            player->Advance(g, dt);
            if (!player->HasStopGraph()) {
                startFadeOut();
                if (strafe) player->Advance(g, dt);
            }
        }
    } else {
        // At rest the player and controller are put back to their start on each frame, and the
        // blend idle is brought back to full in case something lowered or stopped it.
        player->Reset();
        if (blendIdle) {
            if (blendIdle->GetContribution() < 1.0f) blendIdle->SetContribution(1.0f);
            if (!blendIdle->IsPlaying()) blendIdle->Play();
        }
        controller->SetTime(0.0f);
        controller->SetContribution(0.0f);
    }
}

namespace {

// Mover flag 0x10: the walk steers the agent this frame.
bool SteersMover(const WalkModePlayer* player, int32_t hint, bool loopScheduledToo) {
    // A scheduled stop still counts while the loop graph is playing, because the agent is walking
    // until that graph ends. `loopScheduledToo` extends the steering to a loop that is scheduled
    // but not yet running, which only pathing asks for.
    const int32_t state = player->GetWalkState();
    return hint == 2 || state == WalkModePlayer::eLooping ||
           (loopScheduledToo && state == WalkModePlayer::eLoopScheduled) ||
           (state == WalkModePlayer::eStopScheduled && player->GetGraphKind() == WalkModePlayer::eLoopGraph);
}

}  // namespace

// Returns false, with nothing changed, without a freewalk controller, its player or an agent. The
// order matters: the graph hint comes before the steering, the steering before the blend
// parameters, and those before the state machine that advances the graphs.
bool WalkAnimator::UpdateFreewalk(float dt) {
    PlaybackController* controller = mpFreewalkController.get();
    WalkModePlayer* player = controller ? ModePlayer(eMode_Freewalk) : nullptr;
    Agent* agent = mpAgent.get();
    if (!player || !agent) return false;
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    PropertySet* agentProps = agent->mhAgentProps.GetObject();
    // The delta scaled by the walk or run rate. Steering, lean and graph time use it so that they
    // keep pace with the animation; fades use `dt`.
    const float g = (mbUseRunSpeed ? player->GetRunSpeedScale() : player->GetWalkSpeedScale()) * dt;

    // 1. Input.
    const float d = ReadFloat(runtime, K::kCurrentDirection, 0.0f);
    // The input has the opposite sign of the turn: a direction of 30 becomes a turn of -30
    // degrees.
    float turn = -d;
    const float dirRad = -d * kDegreesToRadians;
    float turnRate = g != 0.0f ? turn / g : 0.0f;
    float speed = ReadFloat(runtime, K::kCurrentSpeed, 0.0f) *
                  (mbUseRunSpeed ? mfRunSpeedMultiplier : mfWalkSpeedMultiplier);
    UpdateGraphStateHint(player);

    // 2-3. Steering.
    const bool manual = CanSteerManually(player);
    const bool blocked = (mFlags & kSteeringBlocked) != 0;
    const int32_t state = player->GetWalkState();
    float applied = 0.0f;
    if (!blocked && manual) {
        // The factor is 1/180, so `q` is the share of a half turn, with its sign. With velocities
        // from 90 to 270 a turn of 90 gives 0.5 and 180 degrees per second; at a g of 0.05 the
        // step is 9 degrees.
        const float q = turn * 0.0055555557f;
        float m = 0.0f;
        if (q != 0.0f) {
            const float minimum = player->GetMinSteeringVelocity();
            m = std::copysign((player->GetMaxSteeringVelocity() - minimum) * std::fabs(q) + minimum, q);
        }
        m *= g;
        // The step is cut to what is left, so the agent does not swing past the wanted direction:
        // with 4 degrees left a step of 9 becomes 4.
        if (std::fabs(m) > std::fabs(turn)) m = turn;
        mSteeringRotation = Yaw(m * kDegreesToRadians);
        mSteeringFlags |= kSteeringValid;
        applied = m;
        // The agent's rotation takes care of the turn, so the graphs are given none and do not
        // blend in a turn of their own. The amount is kept in `applied` for the head turn.
        turn = 0.0f;
        turnRate = 0.0f;
    } else if (!blocked && !player->UsesAnimationMoverData() && state == WalkModePlayer::eStarting) {
        // In a start graph without animation mover data the turn is shared out over the graph's
        // steering span.
        mSteeringRotation = Yaw(SpreadOverSteering(player, turn, g) * kDegreesToRadians);
        mSteeringFlags |= kSteeringValid;
        turn = 0.0f;
        turnRate = 0.0f;
    } else {
        // mfMaxTurnRate is in radians per second, turnRate in degrees. Here the turn is left to
        // the graphs, which read it from the parameters written below.
        const float bound = mfMaxTurnRate * kRadiansToDegrees;
        turnRate = ClampTo(turnRate, -bound, bound);
        // While steering is blocked, the rotation and its valid bit stay as they were.
        if (!blocked) {
            mSteeringRotation = Quaternion();
            mSteeringFlags &= ~kSteeringValid;
        }
    }

    // 4. Lean.
    float lean = ReadFloat(runtime, K::kLeanIn, 0.0f);
    // Under manual steering the lean only dies away. The factor is 1/90, and a larger lean falls
    // faster: a lean of 45 with velocities from 20 to 100 loses 60 per second, or 3 at a g of
    // 0.05.
    if (!blocked && manual) {
        if (lean != 0.0f) {
            const float u = ClampTo(lean * 0.011111111f, -1.0f, 1.0f);
            const float decay = ((mfLeanDecayMax - mfLeanDecayMin) * std::fabs(u) + mfLeanDecayMin) * g;
            lean = MoveToward(lean, 0.0f, decay);
            // While the stop graph takes over, the lean shrinks with its share: a next slot
            // contribution of 0.25 leaves 75 percent.
            if (state == WalkModePlayer::eStopScheduled && player->IsGraphStopping())
                lean *= ClampTo(1.0f - player->GetNextSlotContribution(), 0.0f, 1.0f);
            WriteFloat(runtime, K::kLeanIn, lean);
        }
    } else {
        const float q = ClampTo(turn * 0.011111111f, -1.0f, 1.0f);
        // Turns under about 9 degrees aim for an upright pose, which keeps small corrections from
        // rocking the body. A turn of 45 gives a target of -25, and from 90 degrees on it stays at
        // 50 in size.
        const float target = std::fabs(double(q)) >= 0.1 ? -50.0f * q : 0.0f;
        const float minimum = player->GetMinLeanVelocity();
        const float rate = ((player->GetMaxLeanVelocity() - minimum) * std::fabs(q) + minimum) * g;
        lean = ClampTo(MoveToward(lean, target, rate), -100.0f, 100.0f);
        WriteFloat(runtime, K::kLeanIn, lean);
    }

    // 5. Parameters.
    if (IsPathMoverActive(agent)) {
        speed = 0.0f;
        WriteFloat(runtime, K::kWalkParamMoveSpeed, 0.0f);
    } else {
        WriteFloat(agentProps, K::kWalkParamStepDistance, speed * g);
        WriteFloat(agentProps, K::kWalkParamTurnAngle, turn);
        WriteFloat(runtime, K::kWalkParamSpeed, speed);
        WriteFloat(runtime, K::kWalkParamZeroed, 0.0f);
        WriteFloat(runtime, K::kWalkParamTurnRate, turnRate);
        WriteFloat(runtime, K::kWalkParamMoveSpeed, speed);
    }

    // 6-7. Still frames and the controller.
    if (speed <= kEpsilon && mStillFrames < mMaxStillFrames) ++mStillFrames;
    RunModeStateMachine(player, controller, mpBlendIdleController.get(), eMode_Freewalk, speed, dirRad, g, dt,
                        false);

    // 8-11.
    mfLastSpeed = speed;
    const Transform world = Agent::GetGlobalTransform(agent);
    mPrevPos = world.mTrans;
    mPrevQuat = world.mRot;
    // Asked after the state machine, so a walk state changed in this frame is the one that counts.
    if (mbManualSteering && SteersMover(player, mGraphStateHint, false))
        SetMoverFlags(agent, kMoverSteered);
    // `applied` has the opposite sign of `d`, so the sum is the part of the direction still to be
    // turned: 30 and -9 leave 21 degrees for the head.
    if (player->UsesAlgorithmicHeadTurn())
        UpdateHeadTurn(applied + d, g);
    else
        mfHeadTurnWeight = 0.0f;
    // Freewalk turns the agent itself, so the procedural move goes straight ahead. It runs at
    // speed 0 too, which lets the displacement be cleared.
    if (!player->UsesAnimationMoverData()) StepProceduralMotion(0.0f, speed, g);
    return true;
}

// Unlike freewalk, the body and the travel direction are separate here: the direction input steers
// the body, while the velocity direction drives the blend and the procedural move.
bool WalkAnimator::UpdateStrafe(float dt) {
    PlaybackController* controller = mpStrafeController.get();
    WalkModePlayer* player = controller ? ModePlayer(eMode_Strafe) : nullptr;
    Agent* agent = mpAgent.get();
    if (!player || !agent) return false;
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    PropertySet* agentProps = agent->mhAgentProps.GetObject();
    const float g = (mbUseRunSpeed ? player->GetRunSpeedScale() : player->GetWalkSpeedScale()) * dt;

    const float d = ReadFloat(runtime, K::kCurrentDirection, 0.0f);
    float dirRad = d * kDegreesToRadians;
    const float speed = ReadFloat(runtime, K::kCurrentSpeed, 0.0f) *
                        (mbUseRunSpeed ? mfRunSpeedMultiplier : mfWalkSpeedMultiplier);
    UpdateGraphStateHint(player);

    // The filtered velocity direction.
    const float v = -ReadFloat(agentProps, K::kVelocityDirection, 0.0f);
    const float minimum = player->GetMinSteeringVelocity();
    // The blend follows the velocity direction faster the larger that angle is: at 90 degrees with
    // velocities from 60 to 300 it moves 180 degrees per second, 9 at a g of 0.05.
    const float step = ((player->GetMaxSteeringVelocity() - minimum) * std::fabs(v / 180.0f) + minimum) * g;
    const float filtered = MoveToward(ReadFloat(agentProps, K::kWalkParamVelocityDirection, 0.0f), v, step);

    const bool manual = CanSteerManually(player);
    const int32_t state = player->GetWalkState();
    // Blocking clears the steering here, where freewalk leaves it untouched.
    if (mFlags & kSteeringBlocked) {
        WriteFloat(runtime, K::kLeanIn, 0.0f);
        mSteeringRotation = Quaternion();
        mSteeringFlags &= ~kSteeringValid;
    } else if (state == WalkModePlayer::eStarting && !manual) {
        mSteeringRotation = Yaw(SpreadOverSteering(player, dirRad, g));
        mSteeringFlags |= kSteeringValid;
    } else if (manual) {
        WriteFloat(runtime, K::kLeanIn, 0.0f);
        // Manual steering applies the whole angle in one frame, with no velocity limit. The
        // direction is then 0, so CanMove tests the way straight ahead.
        mSteeringRotation = Yaw(dirRad);
        mSteeringFlags |= kSteeringValid;
        dirRad = 0.0f;
    } else if (state != WalkModePlayer::eInactive) {
        mSteeringRotation = Quaternion();
        mSteeringFlags &= ~kSteeringValid;
    }

    // The forward factor: 0 while moving backwards.
    const float target = v > 90.0f || v < -90.0f ? 0.0f : 1.0f;
    float forward = ReadFloat(agentProps, K::kWalkParamForwardFactor, 1.0f);
    if (std::fabs(forward - target) > kEpsilon) {
        // With a time of 0.5 and a g of 0.05 the factor moves 0.1 per frame, so a full change from
        // forward to backward takes ten frames.
        forward = mfForwardFactorTime <= 0.0f ? target : MoveToward(forward, target, g / mfForwardFactorTime);
        forward = ClampTo(forward, 0.0f, 1.0f);
    }

    // This and the forward factor double as the filters' memory: the next update reads them back
    // from the agent's properties.
    WriteFloat(agentProps, K::kWalkParamVelocityDirection, filtered);
    WriteFloat(agentProps, K::kWalkParamForwardFactor, forward);
    // Writes the input in degrees rather than dirRad, so the graphs still see the turn after
    // manual steering has set dirRad to 0.
    WriteFloat(agentProps, K::kWalkParamTurnAngle, d);
    WriteFloat(runtime, K::kWalkParamSpeed, speed);
    WriteFloat(runtime, K::kWalkParamZeroed, 0.0f);
    WriteFloat(runtime, K::kWalkParamTurnRate, 0.0f);
    WriteFloat(runtime, K::kWalkParamMoveSpeed, speed);

    if (speed <= kEpsilon && mStillFrames < mMaxStillFrames) ++mStillFrames;
    RunModeStateMachine(player, controller, mpStrafeBlendIdleController.get(), eMode_Strafe, speed, dirRad, g,
                        dt, true);

    // Moves along the velocity direction relative to the facing, so the agent can slide sideways
    // or backwards.
    if (!player->UsesAnimationMoverData()) StepProceduralMotion(v, speed, g);
    mfLastSpeed = speed;
    const Transform world = Agent::GetGlobalTransform(agent);
    mPrevPos = world.mTrans;
    mPrevQuat = world.mRot;
    if (mbManualSteering && SteersMover(player, mGraphStateHint, false))
        SetMoverFlags(agent, kMoverSteered);
    // Strafe has no head turn, so a weight left over from freewalk is dropped at once.
    mfHeadTurnWeight = 0.0f;
    return true;
}

// Works without RunModeStateMachine, since the path decides when the walk ends. A valid update
// returns what the player's Advance returned, so false need not mean that nothing was done.
bool WalkAnimator::UpdatePathing(float dt) {
    PlaybackController* controller = mpPathingController.get();
    WalkModePlayer* player = controller ? ModePlayer(eMode_Pathing) : nullptr;
    Agent* agent = mpAgent.get();
    if (!player || !agent) return false;
    UpdateGraphStateHint(player);
    float scale = 1.0f;
    // Set again on failure, so a value written by a failed call is not used.
    if (!GetPathMoverScale(agent, &scale)) scale = 1.0f;
    const bool result = player->Advance(dt * scale, dt);
    if (SteersMover(player, mGraphStateHint, true)) SetMoverFlags(agent, kMoverSteered);

    // Read after Advance, which may have moved the player to another state.
    const int32_t state = player->GetWalkState();
    if (mFlags & eFlag_EndingPathing) {
        // The stop requests of path following are taken up.
        mStopRequests = 0;
        if (PlaybackController* blendIdle = mpBlendIdleController.get()) {
            // The blend idle lies at full strength under the pathing layer, so the fade-out
            // uncovers a pose that is already playing.
            blendIdle->SetContribution(1.0f);
            blendIdle->Play();
        }
        if (mbModeFadingOut) {
            float r = mfModeFadeOutTime > 0.0f ? 1.0f - mfModeFadeOutElapsed / mfModeFadeOutTime : 0.0f;
            if (!(r > kEpsilon)) r = 0.0f;
            controller->SetContribution(r);
            if (r > 0.0f) {
                mfModeFadeOutElapsed += dt;
            } else {
                player->SetInactive();
                // Clears bits 14 to 17 of the mode flags once the pathing layer has faded out
                // completely.
                mFlags &= ~0x3C000u;
                mbModeFadingOut = false;
                // Simply played; pathing has no separate fade-in for the idle.
                if (PlaybackController* idle = mpIdleController.get()) idle->Play();
            }
        } else if (player->IsStopComplete()) {
            mbModeFadingOut = true;
            mfModeFadeOutElapsed = 0.0f;
        } else {
            // Asked for on each frame until the stop is complete; without a stop graph the
            // fade-out is armed at once and first applied in the next update.
            player->PlayStop();
            if (!player->HasStopGraph()) {
                mbModeFadingOut = true;
                mfModeFadeOutElapsed = 0.0f;
            }
        }
    } else {
        mbModeFadingOut = false;
        // Relies on the order of the walk states: everything after eLoopScheduled counts as no
        // longer walking. Only then may a pending switch to strafe or freewalk begin, so the walk
        // loop is not cut off.
        if (state == WalkModePlayer::eInactive || state > WalkModePlayer::eLoopScheduled) {
            if (mbOverTheShoulder) {
                // Turns the pending switch into an entering one. The mask clears bits 8, 9, 10, 15
                // and 17, and with 8 and 10 two of the bits that make CanMove refuse. Bits 13 and
                // 16 are set here, bits 11 and 16 for freewalk. The test for the entering flag
                // keeps this from being done twice.
                if ((mFlags & eFlag_StrafeSwitchPending) && !(mFlags & eFlag_EnteringStrafe))
                    mFlags = (mFlags & ~0x28700u) | 0x12000u;
            } else if ((mFlags & eFlag_SwitchPending) && !(mFlags & eFlag_EnteringFreewalk)) {
                mFlags = (mFlags & ~0x28700u) | 0x10800u;
            }
        }
    }
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    // Zeroed on each update, so no turn or lean from an earlier freewalk stays in the graphs.
    WriteFloat(runtime, K::kWalkParamTurnRate, 0.0f);
    WriteFloat(runtime, K::kWalkParamZeroed, 0.0f);
    WriteFloat(runtime, K::kLeanIn, 0.0f);
    return result;
}

// `directionDegrees` is relative to the agent's facing. The result is a world displacement for
// this step in mProceduralDisplacement, marked by kDisplacementValid. A delta of 0 leaves the last
// displacement as it is.
void WalkAnimator::StepProceduralMotion(float directionDegrees, float target, float g) {
    if (!(g > 0.0f)) return;
    const float f = mfProceduralSpeed;
    float distance = 0.0f;
    float speed = 0.0f;
    Vector3 heading;
    if (std::fabs(target) > kEpsilon) {
        const float a = directionDegrees * kDegreesToRadians;
        // 0 degrees points along +z, which is ahead, and 90 degrees along +x.
        heading = Vector3(std::sin(a), 0.0f, std::cos(a));
        const float full = target * g;
        if (std::fabs(target - f) <= kEpsilon) {
            distance = full;
            speed = target;
        } else {
            const bool rising = target >= f;
            const float k = rising ? mfMotionAcceleration * 0.5f : -mfMotionDeceleration * 0.5f;
            // Distance under constant acceleration. From speed 1 toward 3 with an acceleration of
            // 2 and a g of 0.1 the mean speed is 1.1 and the distance 0.11, where full speed would
            // give 0.3.
            const float r = (f + k * g) * g;
            // Once the ramp would pass the distance at target speed, the target counts as reached:
            // from 2.95 toward 3 the ramp gives 0.305, so 0.3 is used.
            if (std::fabs(r - full) <= kEpsilon || (rising ? r > full : r < full)) {
                distance = full;
                speed = target;
            } else {
                distance = r;
                speed = f + mfMotionAcceleration * g;
            }
        }
        mProceduralDirection = heading;
    } else {
        // Already standing: the displacement is withdrawn and the heading set back to straight
        // ahead for the next start.
        if (std::fabs(f) <= kEpsilon) {
            mProceduralDisplacement = Vector3(0.0f, 0.0f, 0.0f);
            mSteeringFlags &= ~kDisplacementValid;
            mfProceduralSpeed = 0.0f;
            mProceduralDirection = Vector3(0.0f, 0.0f, 1.0f);
            return;
        }
        distance = (f - mfMotionDeceleration * g * 0.5f) * g;
        // Without a target speed there is no new direction, so the last heading is used.
        heading = mProceduralDirection;
        speed = std::max(f - mfMotionDeceleration * g, 0.0f);
    }
    Quaternion rotation;
    if (Agent* agent = mpAgent.get()) rotation = Agent::GetGlobalTransform(agent).mRot;
    const Vector3 world = Vector3(heading.x * distance, 0.0f, heading.z * distance) * rotation;
    // The height is dropped, so a tilted agent still moves in the ground plane.
    mProceduralDisplacement = Vector3(world.x, 0.0f, world.z);
    const float length = std::sqrt(mProceduralDirection.x * mProceduralDirection.x +
                                   mProceduralDirection.y * mProceduralDirection.y +
                                   mProceduralDirection.z * mProceduralDirection.z);
    if (length > 0.0f) mProceduralDirection = mProceduralDirection * (1.0f / length);
    mSteeringFlags |= kDisplacementValid;
    mfProceduralSpeed = std::min(std::max(speed, 0.0f), target);
}

// `a` is the angle in degrees still to be turned. The weight follows whether freewalk is in its
// loop, while the angle chases `a` at mfHeadTurnRate. The two are separate, so the head keeps
// following while its weight fades out.
void WalkAnimator::UpdateHeadTurn(float a, float g) {
    const bool looping = IsModeLooping(eMode_Freewalk);
    const float fade = mfHeadTurnFadeTime > 0.0f ? g / mfHeadTurnFadeTime : 1.0f;
    if (looping) {
        mfHeadTurnWeight = std::min(mfHeadTurnWeight + fade, 1.0f);
    } else {
        if (mfHeadTurnWeight > 0.0f) mfHeadTurnWeight = std::max(mfHeadTurnWeight - fade, 0.0f);
        // Angle and active state are dropped only when the weight has reached 0, where the jump of
        // the angle cannot be seen.
        if (mfHeadTurnWeight <= 0.0f) {
            mfHeadTurnWeight = 0.0f;
            mHeadTurnActive = 0;
            mfHeadTurnAngle = 0.0f;
        }
    }
    const float step = g * mfHeadTurnRate;
    // Starting takes a remaining turn of about 5 degrees, so small corrections do not move the
    // head. Once active, smaller angles are followed as well.
    if (looping && !mHeadTurnActive && std::fabs(a) >= 4.999999f) {
        if (step > mfHeadTurnMaxAngle)
            mfHeadTurnAngle = std::copysign(mfHeadTurnMaxAngle, a);
        else if (step > std::fabs(a))
            mfHeadTurnAngle = a;
        else
            mfHeadTurnAngle = a == 0.0f ? 0.0f : std::copysign(step, a);
        mHeadTurnActive = 1;
    } else if (mHeadTurnActive) {
        if (std::fabs(a) <= kEpsilon)
            mfHeadTurnAngle = std::fabs(mfHeadTurnAngle) < step ? a : MoveToward(mfHeadTurnAngle, 0.0f, step);
        else if (std::fabs(mfHeadTurnAngle - a) > kEpsilon)
            mfHeadTurnAngle = MoveToward(mfHeadTurnAngle, a, step);
        // Keeps the neck within its limit however large the remaining turn is; the angle then
        // waits at the limit.
        mfHeadTurnAngle = ClampTo(mfHeadTurnAngle, -mfHeadTurnMaxAngle, mfHeadTurnMaxAngle);
    }
    mfHeadTurnLastInput = a;
}

// Meant to be called on each frame. The call that brings the contribution to 0 leaves time and
// graphs alone; the next one rewinds the controller and resets its player, so the mode later
// starts from its beginning.
void WalkAnimator::FadeOutModeController(PlaybackController* controller, float dt) {
    if (!controller) return;
    const float c = controller->GetEffectiveContribution();
    if (c > 0.0f) {
        // From 0.6 with a delta of 0.05 and a layer fade time of 0.25 the contribution falls to
        // 0.4. Without blend fades, or with a time of 0 or less, it drops to 0 at once.
        const float next =
            mbBlendFades && mfLayerFadeTime > 0.0f ? c - std::min(1.0f, dt / mfLayerFadeTime) : 0.0f;
        controller->SetContribution(std::max(next, 0.0f));
    } else {
        controller->SetTime(0.0f);
        if (WalkModePlayer* player = FindModePlayer(controller)) player->Reset();
    }
}

// The counterpart of FadeOutModeController with the same step size; a controller already at full
// contribution is left alone.
void WalkAnimator::FadeInModeController(PlaybackController* controller, float dt) {
    if (!controller) return;
    const float c = controller->GetEffectiveContribution();
    if (c >= 1.0f) return;
    const float next = mbBlendFades && mfLayerFadeTime > 0.0f
                           ? std::min(c + std::min(1.0f, dt / mfLayerFadeTime), 1.0f)
                           : 1.0f;
    controller->SetContribution(next);
}
