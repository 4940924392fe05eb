// Joint translation and rotation-rate constraints: velocity and
// acceleration limits against the previous frame's pose.
#include "gameengine/animation/ik/jointrateconstraint.h"

#include <cmath>

#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

// Accepts null, so callers can pass the result of ReferenceNode() or ParentNode() straight in; a
// missing node counts as one without a previous pose.
bool HasPrevPose(const ParticleIKNode* n) { return n && (n->mState & ParticleIKNode::eState_PrevPose); }
bool HasPrevVelocity(const ParticleIKNode* n) { return n && (n->mState & ParticleIKNode::eState_PrevVelocity); }

// The node's motion since the previous frame times k; zero without a previous pose.
Vector3 Motion(ParticleIKNode* n, float k) {
    // With k = 1/dt the result is a world-space velocity. The zero for a missing node or pose lets
    // callers subtract or add a reference's motion without checking for it first.
    if (!HasPrevPose(n)) return Vector3();
    return (n->GetGlobalPosition() - n->mPrevGlobal.mTrans) * k;
}

// Rotation views by joint class; false when the key lacks the class's view.
struct RateLimits {
    // The field order matters: BendRates, TwistRates and the root branch of the ball constraint
    // fill this struct by position. Rates stay in degrees here and are converted in TakeLimits.
    bool mEnabled = false;
    int32_t mFrame = eIKFrame_World;
    float mVelocity = -1.0f, mAcceleration = -1.0f;
};

// A template because the key views carry the same field names; any view with these four members
// can be passed.
template <class K>
RateLimits BendRates(const K* k) {
    return {k->mRotationConstraint__Enabled, k->mRotationConstraint_ReferenceFrame,
            k->mRotationConstraint_MaxBendAngularVelocity, k->mRotationConstraint_MaxBendAngularAcceleration};
}

template <class K>
RateLimits TwistRates(const K* k) {
    return {k->mRotationConstraint__Enabled, k->mRotationConstraint_ReferenceFrame,
            k->mRotationConstraint_MaxTwistAngularVelocity, k->mRotationConstraint_MaxTwistAngularAcceleration};
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared parts

JointRateConstraint::JointRateConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                         SklNodeData* parent, SklNodeData* child, ParticleIKSkeleton* skeleton)
    : AnimationConstraint(enabled, instance, node), mpParentNode(parent), mpChildNode(child), mpSkeleton(skeleton) {}

// Checks the node count before taking element 0, so an instance without joints gives null, which
// the HasPrev helpers accept.
ParticleIKNode* JointRateConstraint::RootNode() const {
    if (!mpSkeleton || !mpSkeleton->mpSkeletonInstance || mpSkeleton->mpSkeletonInstance->mNodes.GetSize() == 0)
        return nullptr;
    return IKNodeOfRecord(&mpSkeleton->mpSkeletonInstance->mNodes[0]);
}

// Any frame value other than Root or Parent gives null too, so it measures like World wherever the
// helpers test the node.
ParticleIKNode* JointRateConstraint::ReferenceNode() const {
    if (mReferenceFrame == eIKFrame_Root) return RootNode();
    if (mReferenceFrame == eIKFrame_Parent) return ParentNode();
    return nullptr;
}

// Zero without a skeleton, which makes both Apply methods return before they divide by the time
// step.
float JointRateConstraint::DeltaTime() const { return mpSkeleton ? mpSkeleton->mDeltaTime : 0.0f; }

// Acceleration is limited first because that step rebuilds v; the velocity limit must then act on
// the rebuilt value. With dt 0.1, previous speed 2, v 5 and a 30, a maximum acceleration of 10
// gives v = 10 * 0.1 + 2 = 3, and a maximum velocity of 2.5 then cuts it to 2.5. After that second
// cut a is not recomputed.
bool JointRateConstraint::ClampVectorRates(Vector3& v, Vector3& a, float dt, const Vector3* previous) const {
    bool limited = false;
    // Zero is a real limit that holds v at its previous value, while a negative one turns the test
    // off. The length is above a non-negative maximum here, so the division never meets zero.
    if (mMaxAcceleration >= 0.0f && Length(a) > mMaxAcceleration) {
        a = a / Length(a) * mMaxAcceleration;
        // Without a previous velocity the rebuilt one starts from rest.
        v = a * dt + (previous ? *previous : Vector3());
        limited = true;
    }
    if (mMaxVelocity >= 0.0f && Length(v) > mMaxVelocity) {
        v = v / Length(v) * mMaxVelocity;
        limited = true;
    }
    return limited;
}

// ---------------------------------------------------------------------------
// Translation

void JointTranslationConstraint::UpdateParameters() {
    if (mpSkeletonInstance) mWeight = mpSkeletonInstance->mIKParameters.mUseAnimationConstraints;
    const NodeKey* key = IKKeyOfRecord(mpNode);
    mEnabled = key->mTranslationConstraint__Enabled;
    // The weight and the enabled flag are refreshed even when the constraint is off; the limits
    // and the frame keep their earlier values until it is enabled again.
    if (!mEnabled) return;
    mMaxVelocity = key->mTranslationConstraint_MaxVelocity;
    mMaxAcceleration = key->mTranslationConstraint_MaxAcceleration;
    mReferenceFrame = key->mTranslationConstraint_ReferenceFrame;
}

Vector3 JointTranslationConstraint::RelativeVelocity(float k, ParticleIKNode* joint) {
    Vector3 v = Motion(joint, k);
    // A joint moving at 3 whose parent moves at 2 along the same line has a relative velocity of
    // 1. World skips the subtraction.
    if (mReferenceFrame == eIKFrame_Root || mReferenceFrame == eIKFrame_Parent) v = v - Motion(ReferenceNode(), k);
    return v;
}

bool JointTranslationConstraint::PreviousRelativeVelocity(Vector3& out) const {
    const ParticleIKNode* joint = JointNode();
    // On false, out is left untouched, so callers must look at the result before using it.
    if (!HasPrevVelocity(joint)) return false;
    out = joint->mPrevVelocity;
    if (mReferenceFrame == eIKFrame_Root || mReferenceFrame == eIKFrame_Parent) {
        const ParticleIKNode* ref = ReferenceNode();
        // Without the reference's velocity the joint's own is taken whole.
        if (HasPrevVelocity(ref)) out = out - ref->mPrevVelocity;
    }
    return true;
}

Vector3 JointTranslationConstraint::RelativeAcceleration(float k, ParticleIKNode* joint, const Vector3& v) {
    // A joint with no stored velocity is taken to start from rest, so its whole velocity counts as
    // gained in this one step.
    if (!HasPrevVelocity(joint)) return v * k;
    Vector3 previous = joint->mPrevVelocity;
    if (mReferenceFrame == eIKFrame_Root || mReferenceFrame == eIKFrame_Parent) {
        // Without the reference's velocity nothing is taken off v, the
        // joint's own previous velocity neither.
        const ParticleIKNode* ref = ReferenceNode();
        if (!HasPrevVelocity(ref)) return v * k;
        previous = previous - ref->mPrevVelocity;
    }
    return (v - previous) * k;
}

// Unlike RelativeAcceleration, this compares each node's own motion with its own stored velocity
// before taking the difference, and gives zero instead of v * k when the joint has no stored
// velocity.
Vector3 JointTranslationConstraint::MeasuredAcceleration(float k, ParticleIKNode* joint) {
    const auto measured = [k](ParticleIKNode* n) {
        if (!HasPrevVelocity(n)) return Vector3();
        return (Motion(n, k) - n->mPrevVelocity) * k;
    };
    if (!HasPrevVelocity(joint)) return Vector3();
    Vector3 a = measured(joint);
    if (mReferenceFrame == eIKFrame_Root || mReferenceFrame == eIKFrame_Parent) a = a - measured(ReferenceNode());
    return a;
}

// Undoes the subtraction made in RelativeVelocity, turning a velocity relative to the parent back
// into a world one.
Vector3 JointTranslationConstraint::AddParentMotion(float k, const Vector3& v) { return v + Motion(ParentNode(), k); }

Vector3 JointTranslationConstraint::AddRootMotion(float k, const Vector3& v) { return v + Motion(RootNode(), k); }

// Passes null when there is no stored velocity, so that the uninitialised local is never read as
// one.
bool JointTranslationConstraint::ClampRates(Vector3& v, Vector3& a, float dt) {
    Vector3 previous;
    const bool has = PreviousRelativeVelocity(previous);
    return ClampVectorRates(v, a, dt, has ? &previous : nullptr);
}

void JointTranslationConstraint::Apply() {
    ParticleIKNode* joint = JointNode();
    const float dt = DeltaTime();
    // Without a previous pose there is nothing to measure against, and the lower bound on dt keeps
    // 1 / dt finite.
    if (!HasPrevPose(joint) || dt < 1e-6f) return;
    const float k = 1.0f / dt;
    Vector3 v = RelativeVelocity(k, joint);
    Vector3 a = RelativeAcceleration(k, joint, v);
    // When no limit acts the joint is left exactly where it is; none of the setters below run.
    if (!ClampRates(v, a, dt)) return;
    // The previous position is in world space, so a relative velocity must become a world one
    // before it is integrated. If the parent moves at 2 and the relative velocity was limited to
    // 0.5, the joint travels at 2.5.
    if (mReferenceFrame == eIKFrame_Root)
        v = AddRootMotion(k, v);
    else if (mReferenceFrame == eIKFrame_Parent)
        v = AddParentMotion(k, v);
    const Vector3 position = joint->GetGlobalPosition();
    // Integrates from the previous position, not the current one: from 0 at velocity 2.5 over 0.1
    // s the limited position is 0.25.
    const Vector3 limited = joint->mPrevGlobal.mTrans + v * dt;
    // mFollow blends between the two: 0 keeps the current position, 1 takes the limited one in
    // full.
    const Vector3 n = position + (limited - position) * mFollow;

    ParticleIKNode* parent = ParentNode();
    const Vector3 parentP = IKWorldPosition(mpParentNode);
    const uint32_t jointClass = joint->mJointClass;
    // Moving the joint changes the direction of the bone that leads to it, so a limb parent is
    // turned to keep pointing at it. A wrist companion does not turn its parent.
    const bool turnParent = parent && (parent->mJointClass & eIKClass_AimedLimb) &&
                            !(jointClass & eIKClass_WristCompanion);
    const Quaternion parentRotation =
        turnParent
            ? IKNormalized(ShortestArcRotation(position - parentP, n - parentP) * parent->GetGlobalRotation())
            : Quaternion();
    Quaternion jointRotation;
    // A limb joint re-aims at its child; one without a child turns about its parent.
    if ((jointClass & eIKClass_AimedLimb) && mpChildNode) {
        const Vector3 c = IKWorldPosition(mpChildNode);
        // The child's position c is held fixed while the joint goes from position to n, so the
        // turn is the one between the old and new directions to the child.
        jointRotation = IKNormalized(ShortestArcRotation(c - position, c - n) * joint->GetGlobalRotation());
    } else {
        jointRotation =
            IKNormalized(ShortestArcRotation(position - parentP, n - parentP) * joint->GetGlobalRotation());
    }
    // Poses are written only after both rotations have been computed, because those read the
    // current rotations of the parent and the joint. Setting the parent earlier could change what
    // the joint's calculation starts from.
    if (turnParent) parent->SetWorldRotation(parentRotation);
    joint->SetWorldRotation(jointRotation);
    joint->SetWorldPosition(n);
}

// ---------------------------------------------------------------------------
// Rotation

void JointRotationConstraint::TakeLimits(bool enabled, int32_t frame, float velocity, float acceleration) {
    // When disabled, returns before touching the limits, which keep their last values.
    mEnabled = enabled;
    if (!mEnabled) return;
    // The conversion keeps the sign, so a negative rate still means no limit; 180 degrees per
    // second becomes about 3.14 radians per second.
    mMaxVelocity = velocity * kIKDegreesToRadians;
    mMaxAcceleration = acceleration * kIKDegreesToRadians;
    mReferenceFrame = frame;
}

Vector3 JointRotationConstraint::RebaseFromRootFrame(float dt, float k, const Vector3& omega) {
    return RebaseFromParentFrame(dt, k, omega);
}

// Turns an angular velocity measured relative to the parent into a world one, which
// IntegrateRotation needs because it starts from the joint's previous world rotation.
Vector3 JointRotationConstraint::RebaseFromParentFrame(float dt, float k, const Vector3& omega) {
    // Both frames rebase against the parent, as the root's first child
    // measures the same either way.
    ParticleIKNode* joint = JointNode();
    ParticleIKNode* parent = ParentNode();
    // If either previous pose is missing, omega is returned as it came, without the parent's
    // motion.
    if (!HasPrevPose(joint) || !HasPrevPose(parent)) return omega;
    const Quaternion& jp = joint->mPrevGlobal.mRot;
    // Read from the inside out: jp times the inverse of the parent's previous rotation is the old
    // relative rotation; the limited turn is applied to it, the parent's current rotation brings
    // it back to world, and the inverse of jp leaves the turn since the previous frame. With omega
    // zero, what remains is the turn that carries the joint along with its parent. The order of
    // the factors cannot be changed.
    const Quaternion q =
        IKNormalized(QuaternionFromRotationVector(omega * dt) * jp * parent->mPrevGlobal.mRot.Conjugate() *
                     parent->GetGlobalRotation() * jp.Conjugate());
    return q.ToRotationVector() * k;
}

void JointRotationConstraint::RelativeRotationParts(ParticleIKNode* joint, ParticleIKNode* parent,
                                                    Quaternion& swing, Quaternion& twist) {
    Quaternion delta;
    const auto relative = [&](ParticleIKNode* ref) {
        if (!HasPrevPose(joint) || !HasPrevPose(ref)) return Quaternion();
        // Both poses are expressed relative to the reference before they are compared. A joint
        // that merely rides along with it has now equal to before and so shows no turn.
        const Quaternion now = joint->GetGlobalRotation() * ref->GetGlobalRotation().Conjugate();
        const Quaternion before = joint->mPrevGlobal.mRot * ref->mPrevGlobal.mRot.Conjugate();
        return IKNormalized(now * before.Conjugate());
    };
    if (mReferenceFrame == eIKFrame_World) {
        if (HasPrevPose(joint))
            delta = IKNormalized(joint->GetGlobalRotation() * joint->mPrevGlobal.mRot.Conjugate());
    } else if (mReferenceFrame == eIKFrame_Root) {
        delta = relative(RootNode());
    } else if (mReferenceFrame == eIKFrame_Parent) {
        delta = relative(parent);
    }
    // The split is made about the bone's axis: the twist is the turn about the bone, the swing the
    // rest. Apply limits one part and passes the other through.
    DecomposeSwingTwist(delta, BoneAxis(mpNode, mpParentNode), swing, twist);
}

// Velocities are stored separately for each frame and for swing and twist, each with its own state
// bit, so a value is used only if it was recorded for this very combination. An unknown frame
// gives false.
bool JointRotationConstraint::PreviousAngularVelocity(const ParticleIKNode* joint, Vector3& out) const {
    if (!joint) return false;
    const bool twist = LimitsTwist();
    uint32_t flag;
    const Vector3* value;
    switch (mReferenceFrame) {
        case eIKFrame_World:
            flag = twist ? ParticleIKNode::eState_PrevTwistWorld : ParticleIKNode::eState_PrevSwingWorld;
            value = twist ? &joint->mPrevTwistVelocityWorld : &joint->mPrevSwingVelocityWorld;
            break;
        case eIKFrame_Root:
            flag = twist ? ParticleIKNode::eState_PrevTwistRoot : ParticleIKNode::eState_PrevSwingRoot;
            value = twist ? &joint->mPrevTwistVelocityRoot : &joint->mPrevSwingVelocityRoot;
            break;
        case eIKFrame_Parent:
            flag = twist ? ParticleIKNode::eState_PrevTwistParent : ParticleIKNode::eState_PrevSwingParent;
            value = twist ? &joint->mPrevTwistVelocityParent : &joint->mPrevSwingVelocityParent;
            break;
        default:
            return false;
    }
    if (!(joint->mState & flag)) return false;
    out = *value;
    return true;
}

Vector3 JointRotationConstraint::AngularAcceleration(float k, ParticleIKNode* joint, const Vector3& omega) {
    Vector3 previous;
    // Zero without a stored velocity, unlike the translation kind, which assumes a start from
    // rest. An acceleration limit therefore cannot act on such a frame; only the velocity limit
    // can.
    if (!PreviousAngularVelocity(joint, previous)) return Vector3();
    return (omega - previous) * k;
}

bool JointRotationConstraint::ClampRates(Vector3& omega, Vector3& alpha, float dt) {
    Vector3 previous;
    const bool has = PreviousAngularVelocity(JointNode(), previous);
    return ClampVectorRates(omega, alpha, dt, has ? &previous : nullptr);
}

// Starts from the previous rotation, not the current one, so the limited turn replaces the
// measured one. otherPart, the part this constraint does not limit, is applied in full.
Quaternion JointRotationConstraint::IntegrateRotation(ParticleIKNode* joint, float dt, const Vector3& omega,
                                                      const Quaternion& otherPart) {
    return IKNormalized(otherPart * QuaternionFromRotationVector(omega * dt) * joint->mPrevGlobal.mRot);
}

void JointRotationConstraint::Apply() {
    ParticleIKNode* joint = JointNode();
    const float dt = DeltaTime();
    if (!HasPrevPose(joint) || dt < 1e-6f) return;
    const float k = 1.0f / dt;
    Quaternion swing, twist;
    RelativeRotationParts(joint, ParentNode(), swing, twist);
    const bool limitsTwist = LimitsTwist();
    // The rotation vector is the turn's axis scaled by its angle, so times k it is an angular
    // velocity. A twist of 18 degrees in 0.1 s is 180 degrees per second; a limit of 90 would
    // leave a twist of 9 degrees for this step.
    Vector3 omega = (limitsTwist ? twist : swing).ToRotationVector() * k;
    Vector3 alpha = AngularAcceleration(k, joint, omega);
    if (!ClampRates(omega, alpha, dt)) return;
    // Comes after the clamp, since the limits apply to the rate within the reference frame and not
    // to the world rate.
    if (mReferenceFrame == eIKFrame_Root)
        omega = RebaseFromRootFrame(dt, k, omega);
    else if (mReferenceFrame == eIKFrame_Parent)
        omega = RebaseFromParentFrame(dt, k, omega);
    joint->SetWorldRotation(IntegrateRotation(joint, dt, omega, limitsTwist ? swing : twist));
}

// ---------------------------------------------------------------------------
// The kinds' key views

void BallJointRotationConstraint::UpdateParameters() {
    if (mpSkeletonInstance) mWeight = mpSkeletonInstance->mIKParameters.mUseAnimationConstraints;
    // The joint's class decides which key view holds its rates. The tests run in order, so a joint
    // with several class bits takes the first branch that matches.
    const uint32_t c = IKClassOfRecord(mpNode);
    NodeKey* key = IKKeyOfRecord(mpNode);
    RateLimits r;
    if (c & eIKClass_Root) {
        const RootKey* k = key->AsRootKey();
        // A key without the expected view leaves the enabled flag, the limits and the frame as
        // they were; only the weight has been refreshed. The other branches do the same.
        if (!k) return;
        // Passes the current frame back in, so TakeLimits leaves it unchanged.
        r = {k->mRotationConstraint__Enabled, mReferenceFrame, k->mRotationConstraint_MaxBendAngularVelocity,
             k->mRotationConstraint_MaxBendAngularAcceleration};
    } else if (c & (eIKClass_Shoulder | eIKClass_Leg)) {
        const BallJointKey* k = key->AsBallJointKey();
        if (!k) return;
        r = BendRates(k);
    } else if (c & (eIKClass_Head | eIKClass_Arm | eIKClass_Pelvis)) {
        const BallTwistJointKey* k = key->AsBallTwistJointKey();
        if (!k) return;
        r = BendRates(k);
    } else if (c & eIKClass_SpineAndNeck) {
        const LinkedBallTwistJointKey* k = key->AsLinkedBallTwistJointKey();
        if (!k) return;
        r = BendRates(k);
    } else if (c & (eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle)) {
        const PlaceableBallTwistJointKey* k = key->AsPlaceableBallTwistJointKey();
        if (!k) return;
        r = BendRates(k);
    } else {
        // Classes without a ball view here keep their earlier limits as well.
        return;
    }
    TakeLimits(r.mEnabled, r.mFrame, r.mVelocity, r.mAcceleration);
}

HingeJointRotationConstraint::HingeJointRotationConstraint(bool enabled, SkeletonInstance* instance,
                                                           SklNodeData* node, SklNodeData* parent,
                                                           SklNodeData* child, ParticleIKSkeleton* skeleton,
                                                           const Vector3& hingeAxis, float referenceBendAngle)
    : BendJointRotationConstraint(enabled, instance, node, parent, child, skeleton),
      mHingeAxis(hingeAxis),
      mReferenceBendAngle(referenceBendAngle) {}

void HingeJointRotationConstraint::UpdateParameters() {
    if (mpSkeletonInstance) mWeight = mpSkeletonInstance->mIKParameters.mUseAnimationConstraints;
    const HingeJointKey* k = IKKeyOfRecord(mpNode)->AsHingeJointKey();
    // As in the ball kind, a missing view returns before TakeLimits and keeps the earlier state.
    if (!k) return;
    const RateLimits r = BendRates(k);
    TakeLimits(r.mEnabled, r.mFrame, r.mVelocity, r.mAcceleration);
}

void TwistJointRotationConstraint::UpdateParameters() {
    if (mpSkeletonInstance) mWeight = mpSkeletonInstance->mIKParameters.mUseAnimationConstraints;
    const uint32_t c = IKClassOfRecord(mpNode);
    NodeKey* key = IKKeyOfRecord(mpNode);
    RateLimits r;
    // There is no branch for root, shoulder or leg as in the ball kind; a joint with only those
    // classes falls through to the final return and its limits stay unchanged.
    if (c & (eIKClass_Head | eIKClass_Arm | eIKClass_Pelvis)) {
        const BallTwistJointKey* k = key->AsBallTwistJointKey();
        if (!k) return;
        r = TwistRates(k);
    } else if (c & (eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle)) {
        const PlaceableBallTwistJointKey* k = key->AsPlaceableBallTwistJointKey();
        if (!k) return;
        r = TwistRates(k);
        // The forearm companion turns at half the wrist's rates.
        if (!(c & eIKClass_Wrist) && (c & eIKClass_WristCompanion)) {
            // A key rate of 200 degrees per second becomes 100 for the companion, while a negative
            // rate stays negative and so still means no limit. Joints that also carry the wrist
            // bit keep the full rates.
            r.mVelocity *= 0.5f;
            r.mAcceleration *= 0.5f;
        }
    } else if (c & eIKClass_SpineAndNeck) {
        const LinkedBallTwistJointKey* k = key->AsLinkedBallTwistJointKey();
        if (!k) return;
        r = TwistRates(k);
    } else {
        return;
    }
    // Halving happens before this call, so the stored limits in radians already include it.
    TakeLimits(r.mEnabled, r.mFrame, r.mVelocity, r.mAcceleration);
}
