// Joint constraints of the particle IK skeleton: the interface every kind
// shares (parameters from the joint key and the instance's IK parameters,
// then an apply step that moves the solver's nodes), the joint-space
// geometry they build on, and the placement and bone-length kinds.
#pragma once

#include <cstdint>

#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/core/math/transform.h"

class NodeKey;
class PlaceableBallTwistJointKey;
class SkeletonInstance;
class SklNodeData;

// ---------------------------------------------------------------------------
// Joint geometry. World values are those of the joints' solver nodes
// (brought up to date first); reference values are the records' rest pose
// in model space.

// The solver node of a record (null without one) and its class word.
ParticleIKNode* IKNodeOfRecord(const SklNodeData* record);
uint32_t IKClassOfRecord(const SklNodeData* record);
// The record's key, the shared default key without a node.
NodeKey* IKKeyOfRecord(const SklNodeData* record);
const Quaternion& ReferenceRotation(const SklNodeData* record);
const Vector3& ReferencePosition(const SklNodeData* record);
// World values of the record's node (the reference pose without a node).
Quaternion IKWorldRotation(const SklNodeData* record);
Vector3 IKWorldPosition(const SklNodeData* record);

// The constraints' and the solve's rotation normalisation, scaled in double
// precision (Quaternion::NormalizePrecise).
inline Quaternion IKNormalized(Quaternion q) {
    q.NormalizePrecise();
    return q;
}

// The rotation taking `from` onto `to`; the identity for a zero vector.
Quaternion ShortestArcRotation(const Vector3& from, const Vector3& to);
// The joint's rotation change from the reference pose, relative to its parent's.
Quaternion JointDeltaRotation(const SklNodeData* joint, const SklNodeData* parent);
Vector3 BoneAxis(const SklNodeData* joint, const SklNodeData* parent);
// q = twist x swing, twist about the unit axis.
void DecomposeSwingTwist(const Quaternion& q, const Vector3& axis, Quaternion& swing, Quaternion& twist);
Quaternion SwingOf(const Quaternion& q, const Vector3& axis);
Quaternion BendRotation(const SklNodeData* joint, const SklNodeData* parent,
                        const SklNodeData* child = nullptr);
// The angle wrapped into the period centred on 0 ((-p/2, p/2]).
float WrapAngle(float a, float period);
float AngleBetween(const Vector3& a, const Vector3& b);
// The part of v perpendicular to the axis; false (and zero) for a degenerate axis.
bool RejectFromAxis(const Vector3& v, const Vector3& axis, Vector3& out);
float ReferenceBendAngle(const SklNodeData* joint, const SklNodeData* parent,
                         const SklNodeData* child = nullptr);
Vector3 ElbowHingeAxis(const SklNodeData* joint, const SklNodeData* parent, const SklNodeData* child);
Vector3 ThumbHingeAxis(const SklNodeData* joint, const SklNodeData* parent);
Vector3 FingerHingeAxis(const ParticleIKSkeleton* skeleton, const SklNodeData* joint);
Vector3 TwistAxis(const SklNodeData* joint, const SklNodeData* parent, const SklNodeData* child);
Vector3 HingeMiddlePosition(const Vector3& middle, const Vector3& root, const Vector3& end,
                            const Vector3& axis, float angle);

inline constexpr float kIKDegreesToRadians = 0.017453292f;

// ---------------------------------------------------------------------------
// The interface

class AnimationConstraint {
public:
    AnimationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node)
        : mEnabled(enabled), mpSkeletonInstance(instance), mpNode(node) {}
    AnimationConstraint(const AnimationConstraint&) = delete;
    AnimationConstraint& operator=(const AnimationConstraint&) = delete;
    virtual ~AnimationConstraint();
    // Reads the joint key and the instance's IK parameters.
    virtual void UpdateParameters() = 0;
    // Moves and turns the constrained joints' solver nodes.
    virtual void Apply() = 0;

    bool mEnabled;
    float mWeight = 0.0f;
    SkeletonInstance* mpSkeletonInstance;
    SklNodeData* mpNode;
};

// ---------------------------------------------------------------------------
// Placement: a wrist pinned to its own animated placement (anchor) or to
// another joint (lock), in position or rotation.

class PlacementConstraint : public AnimationConstraint {
public:
    using AnimationConstraint::AnimationConstraint;
    // "World" for -1, the joint's name inside the joint count, else "Undefined".
    // Specified with no engine user named.
    virtual Symbol GetNodeName(int32_t index) const;
    // Specified with no engine user named.
    virtual SklNodeData* GetNode() const { return mpNode; }

protected:
    // The wrist companion of a wrist joint (null for any other).
    SklNodeData* FindCompanion() const;
    // The side's parameter for a wrist (0 for any other joint) times the
    // animation-constraint weight.
    float WristWeight(bool lockToNode) const;
    // The key's placeable view, null when it has none.
    PlaceableBallTwistJointKey* PlaceableKey() const;
    bool IsWrist() const;
    // The lock-to-node target of the key, clamped to [-1, joint count - 1].
    int32_t LockTargetIndex(const PlaceableBallTwistJointKey* key) const;
    const Transform& LockOffset() const;
};

class PositionConstraint : public PlacementConstraint {
public:
    PositionConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, int32_t targetNode,
                       const Vector3& offset);
    void Apply() override;

    int32_t mTargetNodeIndex;
    Vector3 mTargetPosition;
    Vector3 mOffset;
    float mCompanionRatio = 0.0f;
};

class PositionAnchorConstraint final : public PositionConstraint {
public:
    using PositionConstraint::PositionConstraint;
    void UpdateParameters() override;
};

class PositionLockConstraint final : public PositionConstraint {
public:
    using PositionConstraint::PositionConstraint;
    void UpdateParameters() override;

    bool mLocked = false;
};

class OrientationConstraint : public PlacementConstraint {
public:
    OrientationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, int32_t targetNode,
                          const Quaternion& offset);
    void Apply() override;

    int32_t mTargetNodeIndex;
    Quaternion mTargetRotation;
    Quaternion mOffset;
    Quaternion mCompanionTargetRotation;
    Quaternion mCompanionOffset;
};

class OrientationAnchorConstraint final : public OrientationConstraint {
public:
    using OrientationConstraint::OrientationConstraint;
    void UpdateParameters() override;
};

class OrientationLockConstraint final : public OrientationConstraint {
public:
    using OrientationConstraint::OrientationConstraint;
    void UpdateParameters() override;

    bool mLocked = false;
};

// ---------------------------------------------------------------------------
// Bone length: the bone from the upper joint (mpNode) to the lower joint
// pulled back toward its length by moving one end along it.

class BoneLengthConstraint final : public AnimationConstraint {
public:
    BoneLengthConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* upper, SklNodeData* lower,
                         bool restRelative);
    void UpdateParameters() override;
    // Without a grandparent joint an upper-joint move does nothing.
    void Apply() override;
    // Moves `moved` to `point` while its parent `pivot` stays.
    void MoveParentJoint(SklNodeData* pivot, SklNodeData* moved, const Vector3& point);
    // Appends the upper joint's corrected transform to the entry's proposals.
    void ProposeCorrection(IKNodeEntry* entry);
    // The factor along the bone for a bone of length h.
    float CorrectionFactor(float h) const;

    SklNodeData* mpLowerNode;
    SklNodeData* mpGrandparentNode;
    float mRestLength = 0.0f;
    float mCompanionRatio = 0.0f;
    bool mRestRelative;
    bool mMoveUpperJoint = true;
    bool mKeepLowerJoint = false;

private:
    // The corrected point for the current mode.
    Vector3 CorrectedPosition();
};
