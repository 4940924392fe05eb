// The joint constraints' shared interface and joint-space geometry.
#include "gameengine/animation/ik/animationconstraint.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/hosted/skeleton.h"

// Gives the joint constraints their common geometry: how far a joint has turned from its rest
// pose, about which axis, and where a hinge's middle joint belongs. The record helpers come first
// and accept null, falling back to the rest pose or to neutral values. The rotation helpers build
// on them by comparing live world transforms with rest transforms, with the parent's own turn
// taken out. The axis helpers at the end work from rest positions, so their results do not change
// as the skeleton moves.
AnimationConstraint::~AnimationConstraint() = default;

// The cast is unchecked, so a record's mpIKJoint must point to a ParticleIKNode or be null.
ParticleIKNode* IKNodeOfRecord(const SklNodeData* record) {
    return record ? static_cast<ParticleIKNode*>(record->mpIKJoint) : nullptr;
}

// Without a node no class bit is set, so every flag test on the result fails and callers take
// their general branch.
uint32_t IKClassOfRecord(const SklNodeData* record) {
    const ParticleIKNode* node = IKNodeOfRecord(record);
    return node ? node->mJointClass : 0u;
}

NodeKey* IKKeyOfRecord(const SklNodeData* record) {
    const ParticleIKNode* node = IKNodeOfRecord(record);
    return node && node->mpKey ? node->mpKey : UnknownKey::Get();
}

namespace {

// These live at namespace scope because the reference getters below return them by reference for a
// null record.
const Quaternion kIdentity;
const Vector3 kZero;

Vector3 Normalized(Vector3 v) {
    v.Normalize();
    return v;
}

Quaternion Normalized(Quaternion q) { return IKNormalized(q); }

// Rounding can push the dot product of two unit vectors slightly past 1, where acos would return
// NaN.
float ClampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

}  // namespace

const Quaternion& ReferenceRotation(const SklNodeData* record) {
    return record ? record->mRestXform.mRot : kIdentity;
}
const Vector3& ReferencePosition(const SklNodeData* record) {
    return record ? record->mRestXform.mTrans : kZero;
}

// A joint without an IK node reports its rest rotation, so its turn from rest comes out as
// identity.
Quaternion IKWorldRotation(const SklNodeData* record) {
    ParticleIKNode* node = IKNodeOfRecord(record);
    return node ? node->GetGlobalRotation() : ReferenceRotation(record);
}

Vector3 IKWorldPosition(const SklNodeData* record) {
    ParticleIKNode* node = IKNodeOfRecord(record);
    return node ? node->GetGlobalPosition() : ReferencePosition(record);
}

// Uses the half-angle form: m is twice the cosine of half the angle, so no trigonometric call is
// needed. From +X to +Y, c is 0, m is about 1.414 and the result is (0, 0, 0.707, 0.707), a
// quarter turn about Z. A vector of almost no length gives the default rotation.
Quaternion ShortestArcRotation(const Vector3& from, const Vector3& to) {
    if (from.LengthSquared() < 1e-12f || to.LengthSquared() < 1e-12f) return Quaternion();
    const Vector3 f = Normalized(from);
    const Vector3 t = Normalized(to);
    const float c = Dot(f, t);
    // The limit lies about one degree short of opposite; beyond it m nears zero and the division
    // would lose its accuracy.
    if (c > -1.0f + 0.00015230484f) {
        const float m = std::sqrt(2.0f + 2.0f * c);
        const Vector3 axis = Cross(f, t) / m;
        return Normalized(Quaternion(axis.x, axis.y, axis.z, m * 0.5f));
    }
    // Nearly opposite: half a turn about an axis perpendicular to `from`.
    const float x = f.x, y = f.y, z = f.z;
    // Each candidate swaps two components and negates one, so its dot product with f is zero. For
    // f = (0, 0, -1) the choice is (y, -x, 0), which is zero, and the cross product below supplies
    // (0, -1, 0).
    Vector3 axis;
    if (x >= y)
        axis = z <= y ? Vector3(y, -x, 0.0f) : Vector3(z, 0.0f, -x);
    else
        axis = x >= z ? Vector3(y, -x, 0.0f) : Vector3(0.0f, z, -y);
    // Along z the chosen axis can vanish; any other perpendicular serves.
    if (axis.LengthSquared() < 1e-12f)
        axis = Cross(f, std::fabs(f.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
    axis.Normalize();
    return Quaternion(axis.x, axis.y, axis.z, 0.0f);
}

// Each factor is a bone's turn away from rest, and removing the parent's leaves the joint's own.
// If the joint has turned 50 degrees and the parent 30 about the same axis, 20 remain.
Quaternion JointDeltaRotation(const SklNodeData* joint, const SklNodeData* parent) {
    const Quaternion dj = IKWorldRotation(joint) * ReferenceRotation(joint).Conjugate();
    const Quaternion dp = IKWorldRotation(parent) * ReferenceRotation(parent).Conjugate();
    return Normalized(dj * dp.Conjugate());
}

Vector3 BoneAxis(const SklNodeData* joint, const SklNodeData* parent) {
    // Head and neck take their axis from the local translation carried by the parent's rotation;
    // other joints use the live line from parent to joint.
    if (IKClassOfRecord(joint) & (eIKClass_Head | eIKClass_Neck)) {
        const Vector3 d = Normalized(ReferencePosition(joint) - ReferencePosition(parent));
        const Quaternion q = ShortestArcRotation(d, Vector3(0.0f, 1.0f, 0.0f));
        const ParticleIKNode* node = IKNodeOfRecord(joint);
        const Vector3 local = node ? node->mLocal.mTrans : Vector3();
        return Normalized((local * q) * IKWorldRotation(parent));
    }
    return Normalized(IKWorldPosition(joint) - IKWorldPosition(parent));
}

// Splits q so that twist * swing gives it back, in that order. The axis must have unit length,
// since the projection is not divided by its length. A quarter turn about the axis itself comes
// out as all twist with an identity swing.
void DecomposeSwingTwist(const Quaternion& q, const Vector3& axis, Quaternion& swing, Quaternion& twist) {
    const Vector3 v = axis * Dot(Vector3(q.x, q.y, q.z), axis);
    twist = Normalized(Quaternion(v.x, v.y, v.z, q.w));
    twist.w = ClampUnit(twist.w);
    swing = Normalized(twist.Conjugate() * q);
    swing.w = ClampUnit(swing.w);
}

Quaternion SwingOf(const Quaternion& q, const Vector3& axis) {
    Quaternion swing, twist;
    DecomposeSwingTwist(q, axis, swing, twist);
    return swing;
}

// With a child, the rest bone is first carried along by the parent's turn and then compared with
// the live bone. Only directions are compared, so a roll about the bone does not show in the
// result.
Quaternion BendRotation(const SklNodeData* joint, const SklNodeData* parent, const SklNodeData* child) {
    if (!child) return SwingOf(JointDeltaRotation(joint, parent), BoneAxis(joint, parent));
    const Quaternion dp = IKWorldRotation(parent) * ReferenceRotation(parent).Conjugate();
    const Vector3 r = (ReferencePosition(child) - ReferencePosition(joint)) * dp;
    const Vector3 c = IKWorldPosition(child) - IKWorldPosition(joint);
    return Normalized(ShortestArcRotation(r, c));
}

// Brings an angle within half a period of zero; p must be positive. With p = 360, 270 becomes -90,
// 180 stays and -180 becomes 180.
float WrapAngle(float a, float p) {
    if (a > p * 0.5f) return a - std::trunc((a + p * 0.5f) / p) * p;
    if (a <= -p * 0.5f) return a - std::trunc((a - p * 0.5f) / p) * p;
    return a;
}

float AngleBetween(const Vector3& a, const Vector3& b) {
    return std::acos(ClampUnit(Dot(Normalized(a), Normalized(b))));
}

// Dividing by the squared length lets the axis have any length above the limit. For v = (1, 2, 0)
// and axis (0, 2, 0) the result is (1, 0, 0).
bool RejectFromAxis(const Vector3& v, const Vector3& axis, Vector3& out) {
    const float lsq = axis.LengthSquared();
    if (lsq <= 1e-6f) {
        out = Vector3();
        return false;
    }
    out = v - axis * (Dot(v, axis) / lsq);
    return true;
}

// With a child this is the angle between the two bones, 0 for a straight limb. Without one it is
// the angle of the relative rest rotation, which passes pi when w is negative.
float ReferenceBendAngle(const SklNodeData* joint, const SklNodeData* parent, const SklNodeData* child) {
    if (child)
        return AngleBetween(ReferencePosition(joint) - ReferencePosition(parent),
                            ReferencePosition(child) - ReferencePosition(joint));
    const Quaternion d = ReferenceRotation(joint) * ReferenceRotation(parent).Conjugate();
    return 2.0f * std::acos(ClampUnit(d.w));
}

Vector3 ElbowHingeAxis(const SklNodeData*, const SklNodeData* parent, const SklNodeData* child) {
    const Vector3 d = Normalized(ReferencePosition(child) - ReferencePosition(parent));
    return Normalized(Cross(d, Vector3(0.0f, 0.0f, 1.0f)));
}

// The operands are in the opposite order to the elbow's, so the same bone direction gives the
// opposite axis.
Vector3 ThumbHingeAxis(const SklNodeData* joint, const SklNodeData* parent) {
    const Vector3 d = Normalized(ReferencePosition(joint) - ReferencePosition(parent));
    return Normalized(Cross(Vector3(0.0f, 0.0f, 1.0f), d));
}

// The axis runs across the knuckles, from index to pinky on the left hand and from pinky to index
// on the right.
Vector3 FingerHingeAxis(const ParticleIKSkeleton* skeleton, const SklNodeData* joint) {
    if (!skeleton || !skeleton->mpSkeletonInstance) return Vector3();
    SkeletonInstance* instance = skeleton->mpSkeletonInstance;
    // A role the skeleton lacks reads joint 0, as the role table holds it.
    const auto at = [&](int32_t role) -> Vector3 {
        const int32_t index = skeleton->GetJointRoleNode(role);
        return index >= 0 && index < instance->mNodes.GetSize() ? instance->mNodes[index].mRestXform.mTrans
                                                                : Vector3();
    };
    if (IKClassOfRecord(joint) & eIKClass_Left)
        return Normalized(at(eIKRole_PinkyF1_L) - at(eIKRole_IndexF1_L));
    return Normalized(at(eIKRole_IndexF1_R) - at(eIKRole_PinkyF1_R));
}

Vector3 TwistAxis(const SklNodeData* joint, const SklNodeData* parent, const SklNodeData* child) {
    if (child && (IKClassOfRecord(joint) & eIKClass_AimedLimb))
        return Normalized(ReferencePosition(child) - ReferencePosition(joint));
    return Normalized(ReferencePosition(joint) - ReferencePosition(parent));
}

// Puts the middle joint on a circle through root and end whose radius follows from the hinge
// angle. For ends 2 apart and an angle of 30 degrees, r is 2 and the centre lies about 1.73 from
// their midpoint.
Vector3 HingeMiddlePosition(const Vector3& middle, const Vector3& root, const Vector3& end,
                            const Vector3& axis, float angle) {
    constexpr float kPi = 3.14159265f;
    if (std::fabs(angle) > 1e-6f && (end - root).LengthSquared() > 1e-6f) {
        Vector3 n = Normalized(Cross(end - root, axis));
        // The sign and size of the angle decide on which side of the root-end line the centre
        // lies.
        if ((angle > 0.0f && angle < kPi * 0.5f) || (angle > -kPi && angle < -kPi * 0.5f)) n = -n;
        const float r = Length(root - end) * 0.5f / std::fabs(std::sin(angle));
        const float h = std::fabs(std::cos(angle)) * r;
        const Vector3 centre = (root + end) * 0.5f + n * h;
        return centre + Normalized(middle - centre) * r;
    }
    // With almost no angle the radius would grow without bound, so the joint goes on the straight
    // line, split by its current bone lengths. Lengths 3 and 9 put it a quarter of the way along.
    const float a = Length(middle - root);
    const float s = a + Length(end - middle);
    if (s > 1e-6f) return root + (end - root) * (a / s);
    return (root + end) * 0.5f;
}
