// Joint-angle constraints: pivot, ball, hinge and twist limits, the elbow's
// extra steps and the neck dependents carried through a correction.
#include "gameengine/animation/ik/jointangleconstraint.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

bool IsLimbRecord(const SklNodeData* record) { return (IKClassOfRecord(record) & eIKClass_AimedLimb) != 0; }

// Both limit structs carry the key's raw degrees. The UpdateParameters methods multiply by
// kIKDegreesToRadians, so nothing read through these structs should be compared with a measured
// angle directly.
struct BallLimits {
    bool mEnabled;
    float mMaxBend;
};

struct TwistLimits {
    bool mEnabled;
    float mMin, mMax;
};

// A template because the ball limits are read from four key view types; it needs only that the
// view has these two members. The braces fill BallLimits by position, so the order of its fields
// matters.
template <class K>
BallLimits BallOf(const K* key) {
    return {key->mAngleConstraint__Enabled, key->mAngleConstraint_MaxBendAngle};
}

template <class K>
TwistLimits TwistOf(const K* key) {
    return {key->mAngleConstraint__Enabled, key->mAngleConstraint_MinTwistAngle,
            key->mAngleConstraint_MaxTwistAngle};
}

// The ball limits of the joint's key view for its class; false when the
// class has no ball view or the key lacks it.
bool ReadBallLimits(const SklNodeData* record, BallLimits& out) {
    // The class tests run in order and the first match decides which key view is asked for, which
    // matters for a record that carries several class bits. On a false return `out` is untouched,
    // and the caller then keeps the limits it had.
    const uint32_t c = IKClassOfRecord(record);
    NodeKey* key = IKKeyOfRecord(record);
    if (c & (eIKClass_Shoulder | eIKClass_Leg)) {
        const BallJointKey* k = key->AsBallJointKey();
        if (!k) return false;
        out = BallOf(k);
    } else if (c & (eIKClass_Head | eIKClass_Arm | eIKClass_Pelvis)) {
        const BallTwistJointKey* k = key->AsBallTwistJointKey();
        if (!k) return false;
        out = BallOf(k);
    } else if (c & eIKClass_SpineAndNeck) {
        const LinkedBallTwistJointKey* k = key->AsLinkedBallTwistJointKey();
        if (!k) return false;
        out = BallOf(k);
    } else if (c & (eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle)) {
        const PlaceableBallTwistJointKey* k = key->AsPlaceableBallTwistJointKey();
        if (!k) return false;
        out = BallOf(k);
    } else {
        return false;
    }
    return true;
}

// The twist counterpart of ReadBallLimits. Shoulder and leg classes have no branch here, so a
// joint with only those bits gets false and its twist parameters stay as they were.
bool ReadTwistLimits(const SklNodeData* record, TwistLimits& out) {
    const uint32_t c = IKClassOfRecord(record);
    NodeKey* key = IKKeyOfRecord(record);
    if (c & (eIKClass_Head | eIKClass_Arm | eIKClass_Pelvis)) {
        const BallTwistJointKey* k = key->AsBallTwistJointKey();
        if (!k) return false;
        out = TwistOf(k);
    } else if (c & (eIKClass_Wrist | eIKClass_WristCompanion | eIKClass_Ankle)) {
        const PlaceableBallTwistJointKey* k = key->AsPlaceableBallTwistJointKey();
        if (!k) return false;
        out = TwistOf(k);
        // The forearm companion takes half the wrist's range.
        if (!(c & eIKClass_Wrist) && (c & eIKClass_WristCompanion)) {
            // A range of -80 to 80 degrees becomes -40 to 40. A record that carries the wrist bit
            // as well keeps the full range, since the condition excludes it.
            out.mMin *= 0.5f;
            out.mMax *= 0.5f;
        }
    } else if (c & eIKClass_SpineAndNeck) {
        const LinkedBallTwistJointKey* k = key->AsLinkedBallTwistJointKey();
        if (!k) return false;
        out = TwistOf(k);
    } else {
        return false;
    }
    return true;
}

// Writes a world position and rotation into a dependent through its parent.
void MoveDependent(ParticleIKNode* dependent, const Vector3& position, const Quaternion& rotation) {
    dependent->SetWorldPosition(position);
    dependent->SetWorldRotation(IKNormalized(rotation));
}

}  // namespace

// ---------------------------------------------------------------------------
// Measured angles

ConstrainedAngle::ConstrainedAngle(const Vector3& referenceTwistAxis, const SklNodeData* joint,
                                   const SklNodeData* parent, const SklNodeData* child) {
    // The twist is taken from the joint's rotation relative to its parent by projecting the
    // quaternion's vector part onto the bone axis and renormalising with the same w. A pure 30
    // degree turn about the bone has vector length 0.259 and w 0.966, so the projection gives the
    // full 30 degrees back; a turn about a perpendicular axis projects to nothing and leaves the
    // angle 0.
    const Quaternion d = JointDeltaRotation(joint, parent);
    const bool limb = IsLimbRecord(joint) && child;
    const Vector3 b = limb ? BoneAxis(joint, child) : BoneAxis(joint, parent);
    const float along = Dot(b, Vector3(d.x, d.y, d.z));
    mAxis = b;
    mAngle = 0.0f;
    if (std::fabs(along) >= 1e-6f) {
        Quaternion q = IKNormalized(Quaternion(b.x * along, b.y * along, b.z * along, d.w));
        // Rounding can leave w slightly outside -1 to 1, where an arc cosine has no value.
        q.w = std::clamp(q.w, -1.0f, 1.0f);
        q.GetAxisAngle(mAxis, mAngle);
        // Near zero or a full turn the extracted axis is mostly rounding noise, so the bone axis
        // with angle 0 stands in for it.
        if (std::fabs(mAngle) < 0.001f || std::fabs(mAngle - kTwoPi) < 0.001f) {
            mAxis = b;
            mAngle = 0.0f;
        }
    }
    // The reference twist axis has to be brought into the current pose before it can be compared:
    // by the joint's own rotation since the reference pose for a limb with a child, otherwise by
    // the parent's.
    const Quaternion carried = limb ? IKWorldRotation(joint) * ReferenceRotation(joint).Conjugate()
                                    : IKWorldRotation(parent) * ReferenceRotation(parent).Conjugate();
    // Turning by an angle about an axis equals turning by the negated angle about the opposite
    // axis. Flipping both keeps the rotation and makes the sign meaningful against the limits: 20
    // degrees about the reversed axis reads as -20.
    if (Dot(referenceTwistAxis * carried, mAxis) < 0.0f) {
        mAxis = -mAxis;
        mAngle = -mAngle;
    }
    // Starts equal to the measured angle, so an angle that no limit touches asks for no
    // correction.
    mLimitedAngle = mAngle;
}

ConstrainedAngle::~ConstrainedAngle() = default;

// Limited applies go Free, Engaging, Engaged and then stay Engaged; the first unlimited one gives
// Releasing and the next Free. Being limited again while Releasing starts over at Engaging, so
// Engaging lasts exactly one apply.
int32_t AdvanceNeckLimitState(int32_t state, bool limited) {
    if (limited) return state == eIKNeckLimit_Engaging || state == eIKNeckLimit_Engaged ? eIKNeckLimit_Engaged
                                                                                          : eIKNeckLimit_Engaging;
    return state == eIKNeckLimit_Engaging || state == eIKNeckLimit_Engaged ? eIKNeckLimit_Releasing
                                                                             : eIKNeckLimit_Free;
}

// The share of the neck's latest movement that the limit let through. With a last angle of 0.2, a
// measured 0.6 and a limited 0.5 it is 0.3 / 0.4 = 0.75. In the other states it is 0, which holds
// the dependents at their stored angles while Engaged.
float NeckDependentFraction(int32_t state, const ConstrainedAngle& angle, float lastAngle) {
    if (state != eIKNeckLimit_Engaging) return 0.0f;
    const float span = angle.mAngle - lastAngle;
    // An angle that has not changed since the last apply moves nothing.
    if (span == 0.0f) return 0.0f;
    return (angle.mLimitedAngle - lastAngle) / span;
}

namespace {

// One apply's limit step of a joint that may be a neck: when the angle was
// limited, `turn` turns the joint; a neck advances its limit state first, then
// has `compensate` move its dependents and keeps the angle it ended at.
template <class Turn, class Compensate>
void StepNeckLimit(bool limited, bool neck, ConstrainedAngle& angle, int32_t& state, float& lastAngle, Turn turn,
                   Compensate compensate) {
    if (limited) {
        // The order inside this branch matters: `compensate` reads the new state, needs the neck
        // already turned, and still needs the previous lastAngle to work out its fraction, so
        // lastAngle is written last.
        if (neck) state = AdvanceNeckLimitState(state, true);
        turn();
        if (neck) {
            compensate();
            lastAngle = angle.mLimitedAngle;
        }
    } else if (neck) {
        // An unlimited neck still calls `compensate`, because in the Releasing and Free states
        // that call records where the dependents are now. Those records are the starting point
        // when the limit next engages.
        state = AdvanceNeckLimitState(state, false);
        compensate();
        lastAngle = angle.mAngle;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared parts

JointAngleConstraint::JointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                           SklNodeData* parent, SklNodeData* child)
    : AnimationConstraint(enabled, instance, node), mpParentNode(parent), mpChildNode(child) {}

void JointAngleConstraint::UpdateWeight() {
    if (!mpSkeletonInstance) return;
    const SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
    mWeight = p.mUseLimitConstraints * p.mUseAnimationConstraints;
}

bool JointAngleConstraint::IsNeck() const { return (IKClassOfRecord(mpNode) & eIKClass_Neck) != 0; }

// How far the parent has turned in world space since the reference pose. Multiplying a
// reference-pose direction by it gives that direction in the current pose.
Quaternion JointAngleConstraint::ParentDelta() const {
    return IKWorldRotation(mpParentNode) * ReferenceRotation(mpParentNode).Conjugate();
}

// Read from the right: from the joint's world rotation the present bend is taken off, then the
// wanted one is put on about the world-space axis. Whatever else the joint's rotation holds is
// kept.
Quaternion BendJointAngleConstraint::ReplaceBend(const Vector3& axis, float angle) {
    return IKNormalized(Quaternion(axis.Normalized(), angle) *
                        BendRotation(mpNode, mpParentNode, mpChildNode).Conjugate() *
                        IKWorldRotation(mpNode));
}

// The offset comes from the reference pose, so the child lands at its reference bone length even
// if the solver had stretched or shortened the bone.
Vector3 BendJointAngleConstraint::BentChildPosition(const Vector3& axis, float angle) {
    const Vector3 rest = (ReferencePosition(mpChildNode) - ReferencePosition(mpNode)) * ParentDelta();
    return IKWorldPosition(mpNode) + rest * Quaternion(axis.Normalized(), angle);
}

// Gives the world rotation for the joint without writing it. A limb joint is aimed from `position`
// at its unmoved child and ignores `angle`; other joints ignore `position` and have their swing
// set to `angle`.
Quaternion BendJointAngleConstraint::LimitedJointRotation(SklNodeData* joint, SklNodeData* parent,
                                                          SklNodeData* child, const Vector3& position,
                                                          float angle) {
    Quaternion r;
    if (IsLimbRecord(joint)) {
        const Vector3 c = IKWorldPosition(child);
        r = IKNormalized(ShortestArcRotation(c - IKWorldPosition(joint), c - position) *
                         IKWorldRotation(joint));
    } else {
        const Quaternion d = JointDeltaRotation(joint, parent);
        Quaternion swing, twist;
        DecomposeSwingTwist(d, BoneAxis(joint, parent), swing, twist);
        Vector3 axis;
        float unused;
        swing.GetAxisAngle(axis, unused);
        // The whole delta is removed and rebuilt from the untouched twist and the limited swing. A
        // joint with 10 degrees of twist and 50 of swing, limited to 40, ends with 10 and 40.
        r = IKNormalized(twist * Quaternion(axis, angle) * d.Conjugate() * IKWorldRotation(joint));
    }
    r.w = std::clamp(r.w, -1.0f, 1.0f);
    return r;
}

// The joint stays where it is and turns by the shortest arc, so that the line that ran to the
// neighbour's present position runs to `point` instead. It must be called before the neighbour is
// moved, or there is no arc left to measure.
Quaternion BendJointAngleConstraint::ReaimRotation(SklNodeData* joint, SklNodeData* neighbour,
                                                   const Vector3& point) {
    const Vector3 j = IKWorldPosition(joint);
    return IKNormalized(ShortestArcRotation(j - IKWorldPosition(neighbour), j - point) *
                        IKWorldRotation(joint));
}

// Writes go from parent to child, because a world value is stored through the parent's transform:
// turning the parent last would carry the joint off its new place. The parent is turned only if it
// is a limb and the child only if it is not, matching the cases in which Apply computes those two
// rotations.
void BendJointAngleConstraint::CommitChain(SklNodeData* joint, SklNodeData* parent, SklNodeData* child,
                                           const Vector3& position, const Quaternion& jointRotation,
                                           const Quaternion& parentRotation, const Quaternion& childRotation) {
    ParticleIKNode* j = IKNodeOfRecord(joint);
    if (!j) return;
    if (ParticleIKNode* p = IKNodeOfRecord(parent); p && IsLimbRecord(parent)) p->SetWorldRotation(parentRotation);
    j->SetWorldPosition(position);
    j->SetWorldRotation(jointRotation);
    if (ParticleIKNode* c = IKNodeOfRecord(child); c && !IsLimbRecord(child)) c->SetWorldRotation(childRotation);
}

// The joint turns first and the child is placed second, since turning the joint afterwards would
// swing the child away from the given position.
void BendJointAngleConstraint::CommitJointAndChild(SklNodeData* joint, SklNodeData* child,
                                                   const Quaternion& rotation, const Vector3& childPosition) {
    ParticleIKNode* j = IKNodeOfRecord(joint);
    if (!j) return;
    j->SetWorldRotation(rotation);
    if (ParticleIKNode* c = IKNodeOfRecord(child)) c->SetWorldPosition(childPosition);
}

// ---------------------------------------------------------------------------
// Pivot

void PivotJointAngleConstraint::UpdateParameters() {
    UpdateWeight();
    const PivotJointKey* key = IKKeyOfRecord(mpNode)->AsPivotJointKey();
    if (!key) return;
    // The enabled flag is taken over even when it is false, but the angles are then left at their
    // previous values.
    mEnabled = key->mAngleConstraint__Enabled;
    if (!mEnabled) return;
    mMinHorizontalBend = key->mAngleConstraint_MinHorizontalBendAngle * kIKDegreesToRadians;
    mMaxHorizontalBend = key->mAngleConstraint_MaxHorizontalBendAngle * kIKDegreesToRadians;
    mMinVerticalBend = key->mAngleConstraint_MinVerticalBendAngle * kIKDegreesToRadians;
    mMaxVerticalBend = key->mAngleConstraint_MaxVerticalBendAngle * kIKDegreesToRadians;
}

bool PivotJointAngleConstraint::ComputeLimit(ConstrainedAngle& angle, float weight) {
    // Minimums must lie in (-90, 0] degrees and maximums in [0, 90). This keeps the rest pose
    // inside the range and the sines below rising with the angle; one limit outside its interval
    // switches the whole pivot limit off.
    const auto lower = [](float v) { return v > -kHalfPi && v <= 0.0f; };
    const auto upper = [](float v) { return v >= 0.0f && v < kHalfPi; };
    if (!lower(mMinHorizontalBend) || !lower(mMinVerticalBend) || !upper(mMaxHorizontalBend) ||
        !upper(mMaxVerticalBend))
        return false;
    const ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return false;
    node->mLocal.mRot.GetAxisAngle(angle.mAxis, angle.mAngle);
    // Only the part of the rotation axis perpendicular to the pivot axis tells which way the joint
    // leans. Its x and y choose the horizontal and vertical limit that apply on that side.
    Vector3 d;
    RejectFromAxis(angle.mAxis, mPivotAxis, d);
    d.Normalize();
    const float phi = std::atan2(-d.x, d.y);
    const float r = d.y >= 0.0f ? mMaxHorizontalBend : -mMinHorizontalBend;
    const float t = d.x >= 0.0f ? -mMinVerticalBend : mMaxVerticalBend;
    // Blends the two limits as an ellipse of sines. Leaning purely horizontally, phi is 0 and a 30
    // degree limit gives asin(0.5) = 30 degrees. Halfway between a 30 degree horizontal and a 45
    // degree vertical limit, the terms are 0.354 and 0.5 in size and the limit is about 37.8
    // degrees.
    const float a = std::cos(phi) * std::sin(r), b = std::sin(phi) * std::sin(t);
    const float limit = std::asin(std::min(1.0f, std::sqrt(a * a + b * b)));
    if (angle.mAngle < limit) return false;
    // The weight blends from the measured angle to the limit: 50 degrees against a limit of 30
    // gives 40 at weight 0.5 and 30 at weight 1.
    angle.mLimitedAngle = (limit - angle.mAngle) * weight + angle.mAngle;
    return true;
}

void PivotJointAngleConstraint::Apply() {
    ConstrainedAngle angle;
    if (!ComputeLimit(angle, mWeight)) return;
    // No null test is needed here, as ComputeLimit returns false when the joint has no node.
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    node->SetLocalTransform(Transform(Quaternion(angle.mAxis, angle.mLimitedAngle), node->mLocal.mTrans));
}

// ---------------------------------------------------------------------------
// Ball

void BallJointAngleConstraint::UpdateParameters() {
    UpdateWeight();
    BallLimits limits;
    if (!ReadBallLimits(mpNode, limits)) return;
    mEnabled = limits.mEnabled;
    if (mEnabled) mMaxBend = limits.mMaxBend * kIKDegreesToRadians;
}

// The caller must have filled in the swing angle; unlike the hinge and twist versions this one
// measures nothing. A negative maximum means no limit, and an unlimited angle leaves mLimitedAngle
// unwritten.
bool BallJointAngleConstraint::ComputeLimit(ConstrainedAngle& angle, float weight) {
    if (mMaxBend < 0.0f || angle.mAngle <= mMaxBend) return false;
    angle.mLimitedAngle = (mMaxBend - angle.mAngle) * weight + angle.mAngle;
    return true;
}

void BallJointAngleConstraint::Apply() {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return;
    Quaternion swing, twist;
    // Only the swing away from the bone axis is limited. The twist is split off here and
    // multiplied back in unchanged, so that TwistJointAngleConstraint can limit it separately.
    DecomposeSwingTwist(JointDeltaRotation(mpNode, mpParentNode), BoneAxis(mpNode, mpParentNode), swing, twist);
    ConstrainedAngle angle;
    swing.GetAxisAngle(angle.mAxis, angle.mAngle);
    const bool neck = IsNeck();
    const bool limited = ComputeLimit(angle, mWeight);
    StepNeckLimit(
        limited, neck, angle, mLimitState, mLastAngle,
        [&] {
            // The rotation the joint would have if it had only followed its parent from the
            // reference pose; the limited swing and the twist are applied on top of it.
            const Quaternion base = ParentDelta() * ReferenceRotation(mpNode);
            node->SetWorldRotation(IKNormalized(twist * Quaternion(angle.mAxis, angle.mLimitedAngle) * base));
        },
        [&] { CompensateDependents(angle); });
}

void BallJointAngleConstraint::CompensateDependents(ConstrainedAngle& angle) {
    ParticleIKNode* neck = IKNodeOfRecord(mpNode);
    if (!neck) return;
    // The neck bone's reference direction carried by the parent. It does not depend on the neck's
    // own bend, so dependent angles measured from it can be compared between applies.
    const Vector3 r = (ReferencePosition(mpNode) - ReferencePosition(mpParentNode)).Normalized() * ParentDelta();
    const bool moving = mLimitState == eIKNeckLimit_Engaging || mLimitState == eIKNeckLimit_Engaged;
    const float f = NeckDependentFraction(mLimitState, angle, mLastAngle);
    int32_t slot = 0;
    for (ParticleIKNode* c = neck->FirstChild(); c && slot < kIKMaxNeckDependents; c = c->NextSibling()) {
        if (!(c->mJointClass & eIKClass_NeckDependent)) continue;
        // Slots go to the dependent children in sibling order, so a stored angle belongs to its
        // child only while that order stays the same. Dependents past kIKMaxNeckDependents are
        // left alone.
        float& stored = mDependentAngles[slot++];
        const Vector3 neckP = neck->GetGlobalPosition();
        const Vector3 o = c->GetGlobalPosition() - neckP;
        const float m = AngleBetween(r, o);
        if (!moving) {
            stored = m;
            continue;
        }
        // With 0.30 stored, 0.50 measured and a fraction of 0.75 the dependent is held at 0.45 and
        // turned back by 0.05 about the neck. At fraction 0 it returns to the stored angle.
        const float held = stored + (m - stored) * f;
        const Quaternion q = Quaternion(Cross(r, o).Normalized(), m - held);
        const Quaternion back = q.Conjugate();
        MoveDependent(c, neckP + o * back, back * c->GetGlobalRotation());
        stored = held;
    }
}

// ---------------------------------------------------------------------------
// Hinge

HingeJointAngleConstraint::HingeJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                                     SklNodeData* parent, SklNodeData* child,
                                                     const Vector3& hingeAxis, float referenceBendAngle)
    : BendJointAngleConstraint(enabled, instance, node, parent, child),
      mHingeAxis(hingeAxis),
      mReferenceBendAngle(referenceBendAngle) {
    // Apply scales the joint's shift by this value, so an elbow or knee covers 80 percent of the
    // way to its limited position in one apply.
    if (IKClassOfRecord(node) & (eIKClass_Elbow | eIKClass_Knee)) mStiffness = 0.8f;
}

bool HingeJointAngleConstraint::IsDigit() const { return (IKClassOfRecord(mpNode) & eIKClass_Digits) != 0; }

void HingeJointAngleConstraint::UpdateParameters() {
    UpdateWeight();
    const HingeJointKey* key = IKKeyOfRecord(mpNode)->AsHingeJointKey();
    if (!key) return;
    mEnabled = key->mAngleConstraint__Enabled;
    if (!mEnabled) return;
    mMinBend = key->mAngleConstraint_MinBendAngle * kIKDegreesToRadians;
    mMaxBend = key->mAngleConstraint_MaxBendAngle * kIKDegreesToRadians;
}

void HingeJointAngleConstraint::MeasureAngle(ConstrainedAngle& angle) {
    BendRotation(mpNode, mpParentNode, mpChildNode).GetAxisAngle(angle.mAxis, angle.mAngle);
    const Vector3 h = mHingeAxis * ParentDelta();
    // At no bend, a half turn or a full turn the bend has no definite axis, so the hinge axis
    // carried by the parent is used.
    if (angle.mAngle < 1e-6f || std::fabs(kPi - angle.mAngle) < 1e-6f || angle.mAngle > 6.2831845f)
        angle.mAxis = h;
    // Makes the axis point along the hinge, so that the sign of the angle gives the direction of
    // bend: 20 degrees against the hinge reads as -20.
    if (Dot(h, angle.mAxis) < 1e-6f) {
        angle.mAxis = -angle.mAxis;
        angle.mAngle = -angle.mAngle;
    }
}

// With a range of 0 to 140 degrees the forbidden arc is 220, so this holds above 250 or at -90 and
// below, while NeedsMaxSideSnap holds at -110 and below or at 160 and above. At -115 both hold,
// and ComputeLimit asks for the maximum side first.
bool HingeJointAngleConstraint::NeedsMinSideSnap(float a, float forbidden) {
    return a > mMaxBend + forbidden * 0.5f || a <= mMinBend * 0.5f - kHalfPi;
}

bool HingeJointAngleConstraint::NeedsMaxSideSnap(float a, float forbidden) {
    return a <= mMinBend - forbidden * 0.5f || a >= (kPi - mMaxBend) * 0.5f + mMaxBend;
}

void HingeJointAngleConstraint::SnapToMinSide(float a, const Vector3& axis) {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return;
    // The goal is halfway between the minimum and -180 degrees, still outside the range. For a
    // minimum of 0 it is -90, so a joint at -100 turns by 10; the limit proper follows in
    // ComputeLimit.
    const float b = WrapAngle(mMinBend * 0.5f - kHalfPi - a, kTwoPi);
    node->SetWorldRotation(IKNormalized(Quaternion(axis.Normalized(), b) * node->GetGlobalRotation()));
}

void HingeJointAngleConstraint::SnapToMaxSide(float a, const Vector3& axis) {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return;
    // Here the goal lies halfway between the maximum and 180 degrees: for a maximum of 140 it is
    // 160, and a joint at 170 turns by -10.
    const float b = WrapAngle((kPi - mMaxBend) * 0.5f + mMaxBend - a, kTwoPi);
    node->SetWorldRotation(IKNormalized(Quaternion(axis.Normalized(), b) * node->GetGlobalRotation()));
}

// Not a pure query: for joints other than digits it may turn the node through the snaps, so
// calling it an extra time can change the pose.
bool HingeJointAngleConstraint::ComputeLimit(ConstrainedAngle& angle, float weight) {
    if (mMaxBend < mMinBend) return false;
    MeasureAngle(angle);
    const float rho = mReferenceBendAngle;
    float a = angle.mAngle;
    // Measured angles are relative to the reference pose, while the key's limits include the bend
    // that pose already has. With a reference bend of 10 degrees, 0 to 140 becomes -10 to 130.
    const float lo = mMinBend - rho, hi = mMaxBend - rho;
    if (a >= lo && a <= hi) return false;
    if (IsDigit()) {
        angle.mLimitedAngle = (std::clamp(a, lo, hi) - a) * weight + a;
        return true;
    }
    const float forbidden = kTwoPi - (mMaxBend - mMinBend);
    const float absolute = WrapAngle(a + rho, kTwoPi);
    // Deep in the forbidden arc the joint turns to the nearer side first,
    // so that the limit does not flip it through the far side.
    if (NeedsMaxSideSnap(absolute, forbidden)) {
        SnapToMaxSide(absolute, angle.mAxis);
        // The snap has just changed the node's rotation, so both axis and angle are stale and must
        // be measured again.
        MeasureAngle(angle);
    } else if (NeedsMinSideSnap(absolute, forbidden)) {
        SnapToMinSide(absolute, angle.mAxis);
        MeasureAngle(angle);
    }
    a = angle.mAngle;
    const float middle = (mMinBend + mMaxBend) * 0.5f;
    const float wrapped = WrapAngle(a, kTwoPi);
    const float opposite = WrapAngle(middle + kPi, kTwoPi);
    // The circle is split at the middle of the range and at the point half a turn away. Angles
    // from that opposite point up to the middle go to the minimum, the others to the maximum.
    const float target = wrapped < opposite ? mMaxBend : wrapped < middle ? mMinBend : mMaxBend;
    // Adds the reference bend back, so this limited angle is absolute, whereas the digit branch
    // returns one relative to the reference pose. Measured 150, reference bend 10 and maximum 140
    // give 140 at weight 1.
    angle.mLimitedAngle = (target - rho - a) * weight + a + rho;
    return true;
}

void HingeJointAngleConstraint::Apply() {
    ConstrainedAngle angle;
    if (!IKNodeOfRecord(mpNode) || !ComputeLimit(angle, mWeight)) return;
    if (IsDigit()) {
        // A digit keeps its place and its child is moved. Other hinges do the opposite: the joint
        // itself shifts between parent and child, which stay where they are.
        const Quaternion r = ReplaceBend(angle.mAxis, angle.mLimitedAngle);
        const Vector3 c = mpChildNode ? BentChildPosition(angle.mAxis, angle.mLimitedAngle) : Vector3();
        CommitJointAndChild(mpNode, mpChildNode, r, c);
        return;
    }
    const Vector3 jointP = IKWorldPosition(mpNode);
    Vector3 n = jointP;
    if (mpChildNode)
        n = jointP + (HingeMiddlePosition(jointP, IKWorldPosition(mpParentNode), IKWorldPosition(mpChildNode),
                                          angle.mAxis, angle.mLimitedAngle) -
                      jointP) *
                         mStiffness;
    // All three rotations are computed from the pose before anything is written. CommitChain then
    // stores them together; committing one earlier would change the positions the others are aimed
    // from.
    const Quaternion r = LimitedJointRotation(mpNode, mpParentNode, mpChildNode, n, angle.mLimitedAngle);
    const Quaternion pr = IsLimbRecord(mpParentNode) ? ReaimRotation(mpParentNode, mpNode, n) : Quaternion();
    const Quaternion cr =
        mpChildNode && !IsLimbRecord(mpChildNode) ? ReaimRotation(mpChildNode, mpNode, n) : Quaternion();
    CommitChain(mpNode, mpParentNode, mpChildNode, n, r, pr, cr);
    // Must come after the commit, because the elbow steps read the elbow's new local rotation and
    // position.
    if (IKClassOfRecord(mpNode) & eIKClass_Elbow) ElbowSteps();
}

void HingeJointAngleConstraint::ElbowSteps() {
    ParticleIKNode* elbow = IKNodeOfRecord(mpNode);
    // A joint beside the elbow under the upper arm (the forearm's helper)
    // turns and slides with the elbow's bend.
    if (ParticleIKNode* helper = elbow->PrevSibling()) {
        Vector3 axis;
        float theta;
        IKNormalized(elbow->mLocal.mRot).GetAxisAngle(axis, theta);
        const float v = elbow->mLocal.mTrans.z;
        // Scales a bend of 0 to 130 degrees (2.268928 radians) to 0 to 1, the input of the smooth
        // step below.
        const float c = std::clamp(theta, 0.0f, 2.268928f) * 0.44073677f;
        float z = v;
        if (c > std::fabs((0.35f - v) * 1e-6f)) {
            // The helper's z eases from the elbow's own local z to 0.35: starting at 0.25 with c
            // at 0.5 it becomes 0.30. The clamp after it sorts its bounds because the elbow's z
            // may lie on either side of 0.35.
            z = v + (0.35f - v) * c * c * (3.0f - 2.0f * c);
            z = std::clamp(z, std::min(v, 0.35f), std::max(v, 0.35f));
        }
        const Vector3 local(helper->mLocal.mTrans.x, helper->mLocal.mTrans.y, z);
        // The helper turns about the elbow's axis by roughly 27 percent of the bend, so 90 degrees
        // gives about 24. This uses the unclamped angle, unlike the slide.
        helper->SetLocalTransform(Transform(Quaternion(axis, theta * 0.26715383f), local));
    }
    // The upper arm keeps within a tenth of its reference length.
    const Vector3 upper = IKWorldPosition(mpParentNode);
    const Vector3 toElbow = upper - elbow->GetGlobalPosition();
    const float d = Length(toElbow);
    const float rest = Length(ReferencePosition(mpNode) - ReferencePosition(mpParentNode));
    float target;
    if (d < 0.9f * rest)
        target = 0.9f * rest;
    else if (d > 1.1f * rest)
        target = 1.1f * rest;
    else
        return;
    // With the elbow on top of the upper arm there is no direction to push it along, and the
    // division below would fail.
    if (d <= 1e-6f) return;
    // Moves the elbow along its present line from the upper arm: with a reference length of 0.30
    // and a distance of 0.36 it ends at 0.33.
    elbow->SetWorldPosition(upper - toElbow / d * target);
}

// ---------------------------------------------------------------------------
// Twist

TwistJointAngleConstraint::TwistJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                                     SklNodeData* parent, SklNodeData* child,
                                                     const Vector3& twistAxis)
    : JointAngleConstraint(enabled, instance, node, parent, child), mTwistAxis(twistAxis) {}

void TwistJointAngleConstraint::UpdateParameters() {
    UpdateWeight();
    TwistLimits limits;
    if (!ReadTwistLimits(mpNode, limits)) return;
    mEnabled = limits.mEnabled;
    if (!mEnabled) return;
    mMinTwist = limits.mMin * kIKDegreesToRadians;
    mMaxTwist = limits.mMax * kIKDegreesToRadians;
}

bool TwistJointAngleConstraint::ComputeLimit(ConstrainedAngle& angle, float weight) {
    if (mMaxTwist < mMinTwist) return false;
    angle = ConstrainedAngle(mTwistAxis, mpNode, mpParentNode, mpChildNode);
    angle.mAngle = WrapAngle(angle.mAngle, kTwoPi);
    angle.mLimitedAngle = angle.mAngle;
    if (angle.mAngle >= mMinTwist && angle.mAngle <= mMaxTwist) return false;
    // Measured 60 degrees with a maximum of 45 gives 45 at weight 1 and 52.5 at weight 0.5.
    angle.mLimitedAngle = (std::clamp(angle.mAngle, mMinTwist, mMaxTwist) - angle.mAngle) * weight + angle.mAngle;
    return true;
}

void TwistJointAngleConstraint::Apply() {
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node) return;
    ConstrainedAngle angle;
    const bool neck = IsNeck();
    const bool limited = ComputeLimit(angle, mWeight);
    StepNeckLimit(
        limited, neck, angle, mLimitState, mLastAngle,
        [&] {
            // Only the excess is turned off, about the measured twist axis and scaled by the
            // stiffness, so the joint's swing is kept.
            const Quaternion q(angle.mAxis.Normalized(), (angle.mLimitedAngle - angle.mAngle) * mStiffness);
            node->SetWorldRotation(IKNormalized(q * node->GetGlobalRotation()));
        },
        [&] { CompensateDependents(angle); });
}

void TwistJointAngleConstraint::CompensateDependents(ConstrainedAngle& angle) {
    ParticleIKNode* neck = IKNodeOfRecord(mpNode);
    if (!neck) return;
    const Quaternion dp = ParentDelta();
    const Vector3 t = mTwistAxis * dp;
    const Vector3 z = Vector3(0.0f, 0.0f, 1.0f) * dp;
    const Vector3 x = Vector3(1.0f, 0.0f, 0.0f) * dp;
    const bool moving = mLimitState == eIKNeckLimit_Engaging || mLimitState == eIKNeckLimit_Engaged;
    const float f = NeckDependentFraction(mLimitState, angle, mLastAngle);
    const float tLength = Length(t);
    int32_t slot = 0;
    for (ParticleIKNode* c = neck->FirstChild(); c && slot < kIKMaxNeckDependents; c = c->NextSibling()) {
        if (!(c->mJointClass & eIKClass_NeckDependent)) continue;
        float& stored = mDependentAngles[slot++];
        const Vector3 neckP = neck->GetGlobalPosition();
        const Vector3 o = c->GetGlobalPosition() - neckP;
        Vector3 zp, op;
        if (t.LengthSquared() > 1e-6f) {
            RejectFromAxis(z, t, zp);
            RejectFromAxis(o, t, op);
        }
        // The dependent's signed heading around the twist axis, counted from the parent's carried
        // z direction. Both vectors are first flattened perpendicular to the axis, so the
        // dependent's tilt does not affect it.
        const float h =
            tLength > 0.0f ? std::atan2(Dot(Cross(zp, op), t / tLength), Dot(zp, op)) : 0.0f;
        if (!moving) {
            stored = h;
            continue;
        }
        // With 0.10 stored, a heading of 0.50 now and a fraction of 0.75, the dependent is held at
        // 0.40 and its rotation is turned back by 0.10.
        const float g = stored + (h - stored) * f;
        const Quaternion q1(x.Normalized(), AngleBetween(t, o));
        const Quaternion q2(t.Normalized(), g);
        // Rebuilds the offset from the twist axis: scaled to the dependent's distance, tilted by
        // its present angle to the axis, then swung round to the held heading. Only the heading is
        // meant to change.
        const Vector3 position = neckP + ((t * Length(o)) * q1) * q2;
        const Quaternion rotation = Quaternion(t.Normalized(), h - g).Conjugate() * c->GetGlobalRotation();
        MoveDependent(c, position, rotation);
        stored = g;
    }
}
