// Linked joint-angle constraints: the neck and spine echo the head's bend
// and twist after a delay.
#include "gameengine/animation/ik/linkedjointconstraint.h"

#include <cmath>

#include "gameengine/animation/ik/jointangleconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/scene/world/cameras/cameralayer.h"

namespace {

// Turns a joint by a delayed, scaled copy of the difference measured between it and a source
// joint, both taken relative to a base joint. UpdateParameters reads switch, strength and delay
// from the joint's key; Apply measures the current difference, re-bases the history if a camera
// cut is pending, passes the value through RecordAndSample and hands the result to Commit. Bend
// and twist follow the same path and differ in what they store, a quaternion or an angle. Samples
// are timed by mTimeStamp, which must be current before Apply; the frame clock serves the cut test
// alone.
constexpr float kTwoPi = 6.2831855f;
// The keys count the delay in frames of a 30-per-second clock.
constexpr float kEchoFrameMilliseconds = 33.333332f;

uint32_t EngineFrame() { return GameEngine::GetFrameNumber(); }
int32_t EngineLastCameraCut() { return CameraMotion::GetLastCutFrame(); }

// One clock for the whole process: the constructor, the cut test and the re-basing all read it.
IKFrameClock gClock{&EngineFrame, &EngineLastCameraCut};

// The solver node's world rotation, the reference one without a node.
Quaternion WorldRotationOf(const SklNodeData* record) {
    if (record)
        if (auto* node = static_cast<ParticleIKNode*>(record->mpIKJoint)) return node->GetGlobalRotation();
    // A null record also ends here, so ReferenceRotation has to accept null.
    return ReferenceRotation(record);
}

// The unsigned difference of two millisecond stamps as a float.
float Elapsed(uint64_t later, uint64_t earlier) { return float(later - earlier); }

// Null when the joint's key is of another kind; the callers then keep their previous switch,
// strength and delay.
const LinkedBallTwistJointKey* LinkedKey(const SklNodeData* record) {
    return IKKeyOfRecord(record)->AsLinkedBallTwistJointKey();
}

// Record, prune and sample steps shared by both kinds; false when the
// delay has not passed yet.
template <class T, class Blend>
bool RecordAndSample(IKEchoRing<T>& history, uint64_t now, float delay, const T& value, Blend blend, T& out) {
    if (history.Empty()) {
        // Two copies, one back-dated by the delay: the echo starts at once, still.
        history.Push(now - uint64_t(std::ceil(delay)), value);
        // With now = 1000 and a delay of 166.67, the samples sit at 833 and 1000. Rounding the
        // delay up makes the older one 167 old, so the age test below passes on the very first
        // call.
        history.Push(now, value);
    } else if (history.Newest().mTime != now) {
        // A second call with the same stamp adds nothing; the value recorded first for that stamp
        // stays.
        history.Push(now, value);
    }
    while (history.Count() > 2 && Elapsed(now, history.At(1).mTime) >= delay) history.PopOldest();
    // Pruning pops the oldest sample only while the next one is itself old enough to take its
    // place, and it stops at two so that a pair is left to blend. The oldest can still be too
    // young here when the delay was raised after the history began.
    const float age = Elapsed(now, history.At(0).mTime);
    if (age < delay) {
        // A full ring holds less than the delay: its oldest sample is the
        // nearest to the delay there is.
        if (history.Count() < IKEchoRing<T>::kCapacity) return false;
        out = history.At(0).mValue;
        return true;
    }
    if (history.Count() == 1) {
        out = history.At(0).mValue;
        return true;
    }
    const auto& a = history.At(0);
    const auto& b = history.At(1);
    // Example: at now = 1000 with a delay of 200, samples at 790 and 806 give an age of 210 and a
    // fraction of (210 - 200) / 16 = 0.625, which is the moment 800.
    out = blend(a.mValue, b.mValue, (age - delay) / Elapsed(b.mTime, a.mTime));
    return true;
}

}  // namespace

// Constraints that already exist keep an mLastFrame taken from the former clock and compare it
// with the new clock's cuts.
void SetIKFrameClock(const IKFrameClock& clock) { gClock = clock; }
void ResetIKFrameClock() { gClock = IKFrameClock{&EngineFrame, &EngineLastCameraCut}; }
const IKFrameClock& GetIKFrameClock() { return gClock; }

// ---------------------------------------------------------------------------
// Shared parts

LinkedJointAngleConstraint::LinkedJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                                       SklNodeData* base, SklNodeData* follower,
                                                       SklNodeData* source)
    : AnimationConstraint(enabled, instance, node),
      mpBaseNode(base),
      mpFollowerNode(follower),
      mpSourceNode(source),
      mLastFrame(int32_t(gClock.mFrame())) {}

// The two weights multiply and are then doubled: 1 and 0.5 give 1, while 1 and 1 give 2, so the
// result is not limited to 1. Without an instance the last weight stays.
void LinkedJointAngleConstraint::UpdateWeight() {
    if (!mpSkeletonInstance) return;
    const SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
    mWeight = p.mUseAnimationConstraints * 2.0f * p.mUseSpineEcho;
}

// A negative cut frame counts as no cut, and cuts before the constraint was built are ignored
// because mLastFrame starts at the construction frame. The comparison includes equality: a cut at
// frame 50 handled in frame 50 is still pending on the next call, and one handled in frame 51 is
// not.
bool LinkedJointAngleConstraint::CameraCutPending() const {
    const int32_t cut = gClock.mLastCameraCut();
    return cut >= 0 && cut >= mLastFrame;
}

// The follower's world rotation has to be read before the joint turns, since a follower below the
// joint would turn along with it. Only its rotation is put back; its position still moves with the
// joint. Callers check first that the joint has a solver node.
void LinkedJointAngleConstraint::Commit(const Quaternion& rotation) {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    ParticleIKNode* follower = IKNodeOfRecord(mpFollowerNode);
    const Quaternion kept = follower ? IKNormalized(follower->GetGlobalRotation()) : Quaternion();
    node->SetWorldRotation(rotation);
    if (follower) follower->SetWorldRotation(kept);
}

// ---------------------------------------------------------------------------
// Bend

LinkedBendJointAngleConstraint::LinkedBendJointAngleConstraint(bool enabled, SkeletonInstance* instance,
                                                               SklNodeData* node, SklNodeData* base,
                                                               SklNodeData* follower, SklNodeData* source)
    : LinkedJointAngleConstraint(enabled, instance, node, base, follower, source),
      mSourceReferenceRelative(ReferenceRotation(source) * ReferenceRotation(base).Conjugate()),
      mJointReferenceRelative(ReferenceRotation(node) * ReferenceRotation(base).Conjugate()) {}

void LinkedBendJointAngleConstraint::UpdateParameters() {
    // The weight is refreshed ahead of the early returns, so it stays current even for a disabled
    // constraint.
    UpdateWeight();
    const LinkedBallTwistJointKey* key = LinkedKey(mpNode);
    if (!key) return;
    mEnabled = key->mLinkBendConstraint__Enabled;
    if (!mEnabled) return;
    mStrength = key->mLinkBendConstraint_Strength;
    // A key value of 6 becomes about 200 milliseconds, the unit of mTimeStamp.
    mEchoDelay = key->mLinkBendConstraint_EchoDelay * kEchoFrameMilliseconds;
}

void LinkedBendJointAngleConstraint::Apply() {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return;
    // Holds the inverse of the base's world rotation, so multiplying by it on the right expresses
    // a rotation relative to the base.
    const Quaternion base = WorldRotationOf(mpBaseNode).Conjugate();
    // Each current rotation is paired with the other joint's reference.
    const Quaternion s =
        IKNormalized(WorldRotationOf(mpSourceNode) * base * mJointReferenceRelative.Conjugate());
    const Quaternion j =
        IKNormalized(node->GetGlobalRotation() * base * mSourceReferenceRelative.Conjugate());
    // The turn that leads from j to s, applied from the left; the correction and the echo below
    // multiply from the left as well.
    const Quaternion v = s * j.Conjugate();

    if (CameraCutPending() && !mHistory.Empty()) {
        // Re-base the history on where the motion before the cut was heading.
        const auto& newest = mHistory.Newest();
        Quaternion predicted = newest.mValue;
        if (mHistory.Count() >= 2) {
            const auto& previous = mHistory.At(mHistory.Count() - 2);
            const Quaternion d = newest.mValue * previous.mValue.Conjugate();
            const float span = Elapsed(newest.mTime, previous.mTime);
            // Rotation vector per millisecond between the last two samples. Samples with equal
            // stamps would divide by zero, so they count as no motion.
            const Vector3 omega = span >= 1e-6f ? d.ToRotationVector() / span : Vector3();
            predicted = QuaternionFromRotationVector(omega * Elapsed(mTimeStamp, newest.mTime)) * newest.mValue;
        }
        // The same left factor on every sample keeps the motion between them and makes the
        // extrapolated history arrive at v now. It must precede the recording of v, which needs no
        // correction.
        const Quaternion c = v * predicted.Conjugate();
        for (uint64_t i = 0; i < mHistory.Count(); ++i) mHistory.At(i).mValue = c * mHistory.At(i).mValue;
        // Not reached with an empty history, so the cut then stays pending for a later call.
        mLastFrame = int32_t(gClock.mFrame());
    }

    Quaternion sample;
    const auto slerp = [](const Quaternion& a, const Quaternion& b, float t) {
        Quaternion out;
        Quaternion::SlerpShortestPath(out, a, b, t);
        return out;
    };
    // When no sample is old enough yet, the joint keeps the rotation it has.
    if (!RecordAndSample(mHistory, mTimeStamp, mEchoDelay, v, slerp, sample)) return;
    Quaternion echo;
    // A factor of 0 leaves no turn and 1 gives the whole sample.
    Quaternion::SlerpShortestPath(echo, Quaternion(), sample, mStrength * mWeight);
    // The echo turns the rotation held in the record, not the solver node's, so it does not add to
    // what an earlier Commit wrote.
    Commit(IKNormalized(echo * mpNode->mNode.GetGlobalRotation()));
}

// ---------------------------------------------------------------------------
// Twist

LinkedTwistJointAngleConstraint::LinkedTwistJointAngleConstraint(bool enabled, SkeletonInstance* instance,
                                                                 SklNodeData* node, SklNodeData* base,
                                                                 SklNodeData* follower, SklNodeData* source)
    : LinkedJointAngleConstraint(enabled, instance, node, base, follower, source),
      mJointTwistAxis((ReferencePosition(node) - ReferencePosition(base)).Normalized()),
      mSourceTwistAxis(
          (ReferencePosition(source) - ReferencePosition(source ? source->mpParentData : nullptr)).Normalized()) {}

void LinkedTwistJointAngleConstraint::UpdateParameters() {
    UpdateWeight();
    const LinkedBallTwistJointKey* key = LinkedKey(mpNode);
    if (!key) return;
    mEnabled = key->mLinkTwistConstraint__Enabled;
    if (!mEnabled) return;
    mStrength = key->mLinkTwistConstraint_Strength;
    mEchoDelay = key->mLinkTwistConstraint_EchoDelay * kEchoFrameMilliseconds;
}

void LinkedTwistJointAngleConstraint::Apply() {
    if (!IKNodeOfRecord(mpNode)) return;
    const ConstrainedAngle s(mSourceTwistAxis, mpSourceNode, mpBaseNode, nullptr);
    const ConstrainedAngle t(mJointTwistAxis, mpNode, mpBaseNode, nullptr);
    // Each angle is wrapped on its own, but their difference is stored as it comes.
    const float v = WrapAngle(s.mAngle, kTwoPi) - WrapAngle(t.mAngle, kTwoPi);

    if (CameraCutPending() && !mHistory.Empty()) {
        const auto& newest = mHistory.Newest();
        float predicted = newest.mValue;
        if (mHistory.Count() >= 2) {
            const auto& previous = mHistory.At(mHistory.Count() - 2);
            const float span = Elapsed(newest.mTime, previous.mTime);
            const float slope = span >= 1e-6f ? (newest.mValue - previous.mValue) / span : 0.0f;
            predicted = newest.mValue + slope * Elapsed(mTimeStamp, newest.mTime);
        }
        // Example: 0.10 at 984 and 0.12 at 1000 predict 0.14 at 1016; if v is 0.50 there, every
        // sample rises by 0.36 and the slope is unchanged.
        for (uint64_t i = 0; i < mHistory.Count(); ++i) mHistory.At(i).mValue += v - predicted;
        mLastFrame = int32_t(gClock.mFrame());
    }

    float sample = 0.0f;
    // Wrapping comes after the blend, because the stored samples may lie beyond one turn once they
    // have been re-based.
    const auto lerp = [](float a, float b, float u) { return WrapAngle(a + (b - a) * u, kTwoPi); };
    if (!RecordAndSample(mHistory, mTimeStamp, mEchoDelay, v, lerp, sample)) return;
    // A negligible twist returns without a Commit, so the solver node keeps its rotation.
    if (std::fabs(sample) <= 1e-6f) return;
    const Quaternion q(t.mAxis.Normalized(), mStrength * mWeight * sample);
    Commit(IKNormalized(q * mpNode->mNode.GetGlobalRotation()));
}
