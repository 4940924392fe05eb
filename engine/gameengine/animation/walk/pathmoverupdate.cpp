// The path mover's frame: the self-driven advance along the path at the
// forward animation's speed, the pose written into the mover value, and the
// walk-animator-driven walk: steering through the pending turn, the heading
// hand-over of animation-driven segments, the final turn through the
// pending offset and turn, the arrival checks and the distance walked.
#include <algorithm>
#include <cmath>

#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/blend/walkmodeplayer.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkpath.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRadiansToDegrees = 57.295776f;
// The agent's float the walk graphs read: the heading change (degrees) the
// walk has to make.
constexpr Symbol kHeadingChangeKey{uint64_t(0x606CFB719EC70A5Cull)};
constexpr uint32_t kSteeringValid = 0x1;
constexpr uint32_t kDisplacementValid = 0x2;
constexpr uint32_t kClearedAtEnd = PathMover::eFaceOnly | PathMover::eFinalTurn | PathMover::eStopHandedOver;

float HorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

float WrapAngle(float radians) { return std::remainder(radians, kTwoPi); }

float YawOf(const Quaternion& q) {
    float x, y, z;
    q.GetEuler(x, y, z);
    return y;
}

Quaternion YawRotation(float radians) {
    Quaternion q;
    q.SetEuler(0.0f, radians, 0.0f);
    return q;
}

// The rotation that points +Z along a horizontal direction; the identity for
// a zero one.
Quaternion Along(const Vector3& direction) {
    const Vector3 flat(direction.x, 0.0f, direction.z);
    if (flat.LengthSquared() < 1e-8f) return Quaternion();
    return Quaternion(flat.Normalized());
}

bool HasCurrentClip(const WalkModePlayer* player) {
    return player && player->GetGraphKind() != WalkModePlayer::eNoGraph;
}

void WriteHeading(Agent* agent, const PathBase* segment) {
    const auto* animated = dynamic_cast<const AnimationDrivenPathSegment*>(segment);
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!animated || !props) return;
    props->SetKeyValue<float>(kHeadingChangeKey, WrapAngle(animated->GetHeadingChange()) * kRadiansToDegrees);
}

}  // namespace

// ---- every frame ------------------------------------------------------------------------------

void PathMover::UpdateAll() {
    for (PathMover* mover = GetList().GetTail(); mover;) {
        PathMover* older = PathMoverList::Prev(mover);
        mover->UpdateOne();
        mover = older;
    }
}

void PathMover::UpdateOne() {
    const float dt = MoverClock::GetDelta() * Scene::GetGlobalTimeScale();
    UpdateContacts();
    if (!mpPath) return;
    if (mFlags & eWalkAnimatorDriven)
        UpdateDriven(dt);
    else
        UpdateSelfDriven(dt);
}

bool PathMover::IsIdleForPathing() const {
    WalkAnimator* walk = WalkAnimator::FindForAgent(mpAgent.get());
    if (!walk || walk->IsStopRequested()) return true;
    return !walk->IsModeEngaged(WalkAnimator::eMode_Pathing);
}

// ---- self-driven --------------------------------------------------------------------------------

void PathMover::UpdateSelfDriven(float dt) {
    const float length = mpPath->GetLength();
    if (mDistanceAlongPath >= length || mDistanceAlongPath >= mMaxDistanceToTravel) {
        mFlags &= ~eFaceOnly;
        SetPath(nullptr, false, false);
        return;
    }
    if (mpForwardVelocityValue && mpForwardVelocityController) {
        PlaybackController* forward = mpForwardVelocityController.get();
        forward->SetTime(forward->GetOwnTime() + dt);
        WalkAnimator* walk = WalkAnimator::FindForAgent(mpAgent.get());
        // The walk animator's forward layer is taken over for the sample and given back.
        if (walk) walk->OverrideForward(true);
        AnimatedValueResult<Transform> travel;
        const float one = 1.0f;
        mpForwardVelocityValue->ComputeValue(&travel, forward, forward->GetTime(), &one);
        mSpeed = travel.mValue.mTrans.z * (mpController ? mpController->GetTimeScale() : 1.0f);
        if (walk) walk->OverrideForward(false);
    } else {
        mSpeed = 1.0f;
    }
    mDistanceAlongPath = std::clamp(mDistanceAlongPath + mSpeed * dt * mScale, 0.0f, mMaxDistanceToTravel);
    UpdateTransform();
}

void PathMover::UpdateTransform() {
    Node* node = GetNode();
    if (!mpPath || !node) return;
    const Vector3 p0 = mpPath->GetPointAtDistance(mDistanceAlongPath);
    const Vector3 p1 = mpPath->GetPointAtDistance(mDistanceAlongPath + 0.01f);
    Vector3 direction(p1.x - p0.x, 0.0f, p1.z - p0.z);
    direction.Normalize();
    if (direction.Length() > 0.01f) mTargetRotation = Quaternion(direction);
    WalkAnimator* walk = WalkAnimator::FindForAgent(mpAgent.get());
    const float rate = walk ? walk->mfPathMoverLimit : kDefaultTurnRate;
    Quaternion rotation;
    Quaternion::SlerpShortestPath(rotation, node->GetGlobalRotation(), mTargetRotation,
                                  std::min(1.0f, MoverClock::GetFrameTime() * rate));
    // The value drives the node's local transform: an attached agent gets
    // the pose in its parent's frame.
    Transform pose(rotation, p0);
    if (Node* parent = node->GetParent()) pose = pose.RelativeTo(parent->GetGlobalTransform());
    mpTransformValue->mValue = pose;
}

// ---- walk-animator-driven -----------------------------------------------------------------------

void PathMover::SteerTowardsPath(float speed) {
    WalkAnimator* walk = mpWalkAnimator;
    Node* node = GetNode();
    if (!walk || !mpPath || !node) return;
    const float lookAhead =
        mDistanceAlongPath + 0.5f * walk->mfSteeringLookAhead * walk->mfSteeringLookAheadFactor;
    const Vector3 target = mpPath->GetPointAtDistanceAndSegment(lookAhead, &mSegmentIndex);
    const Vector3 agent = node->GetGlobalPosition();
    Vector3 direction(target.x - agent.x, 0.0f, target.z - agent.z);
    if (direction.LengthSquared() < 1e-12f)
        if (const PathBase* segment = mpPath->GetSegment(mSegmentIndex))
            direction = segment->GetEndDirection();
    mTargetRotation = Along(direction);
    const Quaternion current = node->GetGlobalRotation();
    Quaternion turned;
    Quaternion::SlerpShortestPath(turned, current, mTargetRotation,
                                  std::min(1.0f, walk->mfPathMoverLimit * speed));
    Quaternion turn = turned * current.Conjugate();
    turn.Normalize();
    walk->mSteeringRotation = turn;
    walk->mSteeringFlags |= kSteeringValid;
}

void PathMover::BeginFinalTurn(float remaining) {
    mFinalTurnDistance = remaining;
    const Vector3 end = mpPath ? mpPath->mEndDirection : Vector3::Forward;
    const Node* node = GetNode();
    const float agentYaw = node ? YawOf(const_cast<Node*>(node)->GetGlobalRotation()) : 0.0f;
    mFinalTurnAngle = WrapAngle(std::atan2(end.x, end.z) - agentYaw);
    mFlags |= eFinalTurn;
    if ((mFlags & eHasPathingGraph) && !(mFlags & eStopHandedOver)) {
        mFlags |= eStopHandedOver;
        if (WalkModePlayer* player = GetPathingPlayer()) player->PlayStop();
    }
}

void PathMover::FinishDrivenWalk(bool immediate) {
    mFlags &= ~kClearedAtEnd;
    SetPath(nullptr, true, immediate);
}

void PathMover::UpdateDriven(float dt) {
    mpWalkAnimator = WalkAnimator::FindForAgent(mpAgent.get());
    WalkAnimator* walk = mpWalkAnimator;
    Node* node = GetNode();
    if (dt == 0.0f || !walk || !node) return;
    WalkModePlayer* player = GetPathingPlayer();

    // 1. Nothing moves until the pathing graph plays with no stop pending.
    if (!walk->IsModeEngaged(WalkAnimator::eMode_Pathing) || walk->IsStopRequested() || !player) {
        if (mFlags & eStopRequested) {
            mFlags &= ~eFaceOnly;
            SetPath(nullptr, true, true);
        }
        return;
    }
    // 2-3.
    if (mFlags & eRestartFromAgent) {
        RestartPathFromAgent();
        mFlags &= ~eRestartFromAgent;
    }
    if (mpController && !mpController->TestFlags(PlaybackController::eActive)) mpController->Play();
    mpPath->GetPointAtDistanceAndSegment(mDistanceAlongPath, &mSegmentIndex);
    const int32_t kind = mpPath->GetSegmentKind(mSegmentIndex);
    const float speed = walk->GetPathingSpeed(WalkAnimator::eMode_Pathing) * dt;

    // 4. The heading of an animation-driven first or last segment.
    const int32_t last = mpPath->GetSegmentCount() - 1;
    if (kind == WalkPath::eKind_AnimationDriven && mSegmentIndex == 0 && !(mFlags & eStartHeadingApplied)) {
        WriteHeading(mpAgent.get(), mpPath->GetSegment(0));
        mFlags |= eStartHeadingApplied;
    } else if (kind != WalkPath::eKind_AnimationDriven && !(mFlags & eEndHeadingApplied) &&
               mpPath->GetSegmentKind(last) == WalkPath::eKind_AnimationDriven) {
        WriteHeading(mpAgent.get(), mpPath->GetSegment(last));
        mFlags |= eEndHeadingApplied;
    }

    // 5. Steering.
    if (!HasCurrentClip(player) || (mFlags & eFinalTurn)) {
        walk->mSteeringRotation = Quaternion();
        walk->mSteeringFlags &= ~kSteeringValid;
    } else {
        SteerTowardsPath(speed);
    }

    const Vector3 agent = node->GetGlobalPosition();
    const Vector3 end = mpPath->mEnd;
    // 6. The final turn. The step the last frame asked (from `mLastPos`);
    // this frame asks its own.
    const float askedStep = mFinalTurnStep;
    mFinalTurnStep = 0.0f;
    if (mFlags & eFinalTurn) {
        if ((mFlags & eFaceOnly) && player->GetWalkState() == WalkModePlayer::eTurningToFace) {
            const float t = player->GetGraphTime();
            const float length = player->GetGraphLength() > 0.0f ? player->GetGraphLength() : 0.001f;
            const float start = player->GetTurnStartTime();
            if (t <= start) {
                const Vector3 remaining = end - agent;
                walk->mProceduralDisplacement =
                    length - start <= 1e-6f ? remaining : remaining * (speed / (length - start));
                walk->mSteeringFlags |= kDisplacementValid;
            }
        } else {
            const float r = HorizontalDistance(agent, end);
            // A final-turn distance of 0 or less ends the turn at once.
            const float turnDistance = walk->mfPathMoverDivisor;
            const float step = turnDistance > 0.0f ? speed / turnDistance : 0.0f;
            const float covered = turnDistance > 0.0f ? step * mFinalTurnDistance : r;
            // Begun again each frame, the turn asks a share of what remains
            // and so only nears the end; once the agent's placement no longer
            // takes the share (the step asked last frame left the agent no
            // nearer the end, and nothing moved it farther than that step),
            // what remains cannot be walked: the agent has reached the end,
            // as when the step covers the rest.
            const bool stalled = askedStep > 0.0f && r >= HorizontalDistance(mLastPos, end) &&
                                 HorizontalDistance(mLastPos, agent) <= askedStep;
            if (stalled || covered >= r - 1e-6f) {
                walk->mProceduralDisplacement = Vector3(0.0f, 0.0f, 0.0f);
                walk->mSteeringFlags &= ~(kDisplacementValid | kSteeringValid);
                walk->mSteeringRotation = Quaternion();
                node->SetWorldPosition(end, false);
                if (node->GetLockCount() == 0) {
                    Transform local = node->mLocalXform;
                    local.mRot = Along(mpPath->mEndDirection);
                    node->SetLocalTransform(local);
                }
            } else {
                const Vector3 toEnd = PathBase::Horizontal(end - agent);
                walk->mProceduralDisplacement = toEnd * covered;
                walk->mSteeringFlags |= kDisplacementValid;
                walk->mSteeringRotation = YawRotation(step * mFinalTurnAngle);
                walk->mSteeringFlags |= kSteeringValid;
                mFinalTurnStep = covered;
            }
        }
    }

    // 7. Arrival.
    const Vector3 now = node->GetGlobalPosition();
    const float r = HorizontalDistance(now, end);
    if (!(mFlags & eFinalTurn) && r < walk->mfPathMoverDistance) {
        if (mFlags & eChoreGoal) return FinishDrivenWalk(true);
        BeginFinalTurn(r);
    }
    const int32_t state = player->GetWalkState();
    const bool stopDone = player->IsStopComplete() || player->IsGraphStopping();
    if (!(mFlags & eFaceOnly)) {
        if ((mFlags & eHasPathingGraph) && state > WalkModePlayer::eLooping && stopDone)
            return FinishDrivenWalk(false);
        // Past the limit or well past the path's end, the final turn begins
        // again every frame from where the agent stands.
        const float moved = HorizontalDistance(mLastPos, now);
        if (mDistanceAlongPath >= mMaxDistanceToTravel || mDistanceAlongPath > 1.1f * mpPath->GetLength() ||
            (!(mFlags & eFinalTurn) && (r < 0.05f || r < moved)))
            BeginFinalTurn(r);
        if ((mFlags & eFinalTurn) && std::fabs(r) <= 1e-6f && (!(mFlags & eHasPathingGraph) || stopDone))
            return FinishDrivenWalk(true);
    } else if (player->IsTurnToFaceFinished()) {
        node->SetWorldPosition(end, false);
        if (node->GetLockCount() == 0) {
            Transform local = node->mLocalXform;
            local.mRot = Along(mpPath->mEndDirection);
            node->SetLocalTransform(local);
        }
        return FinishDrivenWalk(true);
    }

    // 8. The distance walked.
    if (kind == WalkPath::eKind_AnimationDriven && !HasCurrentClip(player)) {
        const PathBase* segment = mpPath->GetSegment(mSegmentIndex);
        const Vector3 start = segment ? segment->GetStart() : now;
        mDistanceAlongPath += (start - now).Length() - (start - mLastPos).Length();
    } else {
        mDistanceAlongPath += HorizontalDistance(mLastPos, now);
    }
    mLastPos = now;
}
