// Joint-angle constraints of the particle IK skeleton: a joint kept inside
// the angles a body allows. Bends are limited elliptically (pivots), within
// a cone (balls) or within a range about one axis (hinges: elbows, knees,
// fingers, thumbs); twists about the bone's own axis. The neck's ball and
// twist constraints also carry the neck's dependent joints so that the
// correction does not drag them along.
#pragma once

#include <cstdint>

#include "gameengine/animation/ik/animationconstraint.h"

// An angle about an axis as a constraint measures it, and the angle the
// joint should have (meaningful after a limit test that answered true).
class ConstrainedAngle {
public:
    // Empty: zero axis and angles.
    ConstrainedAngle() = default;
    // The twist of the joint about its bone; the sign follows the reference
    // twist axis carried along by the parent (or by the joint for a limb).
    ConstrainedAngle(const Vector3& referenceTwistAxis, const SklNodeData* joint, const SklNodeData* parent,
                     const SklNodeData* child);
    ConstrainedAngle(const ConstrainedAngle&) = default;
    ConstrainedAngle& operator=(const ConstrainedAngle&) = default;
    virtual ~ConstrainedAngle();

    Vector3 mAxis;
    float mAngle = 0.0f;
    float mLimitedAngle = 0.0f;
};

// The most neck dependents a neck constraint carries.
inline constexpr int32_t kIKMaxNeckDependents = 5;

// Neck limit states.
enum IKNeckLimitState : int32_t {
    eIKNeckLimit_Free = 0,
    eIKNeckLimit_Engaging = 1,
    eIKNeckLimit_Engaged = 2,
    eIKNeckLimit_Releasing = 3,
};

class JointAngleConstraint : public AnimationConstraint {
public:
    JointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, SklNodeData* parent,
                         SklNodeData* child);

    SklNodeData* mpParentNode;
    SklNodeData* mpChildNode;
    float mStiffness = 1.0f;

protected:
    // mWeight from the instance's limit and animation weights.
    void UpdateWeight();
    bool IsNeck() const;
    // The parent's turn from its reference rotation.
    Quaternion ParentDelta() const;
};

class BendJointAngleConstraint : public JointAngleConstraint {
public:
    using JointAngleConstraint::JointAngleConstraint;

    // The joint's world rotation with its bend replaced by a turn of `angle`
    // about the axis.
    virtual Quaternion ReplaceBend(const Vector3& axis, float angle);
    // Where the child lands when the joint bends so.
    virtual Vector3 BentChildPosition(const Vector3& axis, float angle);
    // The joint's world rotation once it stands at `position` bent by `angle`.
    virtual Quaternion LimitedJointRotation(SklNodeData* joint, SklNodeData* parent, SklNodeData* child,
                                            const Vector3& position, float angle);
    // `joint`'s world rotation after its neighbour moves to `point`.
    virtual Quaternion ReaimRotation(SklNodeData* joint, SklNodeData* neighbour, const Vector3& point);
    virtual void CommitChain(SklNodeData* joint, SklNodeData* parent, SklNodeData* child,
                             const Vector3& position, const Quaternion& jointRotation,
                             const Quaternion& parentRotation, const Quaternion& childRotation);
    virtual void CommitJointAndChild(SklNodeData* joint, SklNodeData* child, const Quaternion& rotation,
                                     const Vector3& childPosition);
    // True when the angle breaks the limit; mLimitedAngle then holds the
    // weighted correction.
    virtual bool ComputeLimit(ConstrainedAngle& angle, float weight) = 0;
};

// Elliptical limits about the pivot axis (Z), from the joint's local rotation.
class PivotJointAngleConstraint final : public BendJointAngleConstraint {
public:
    using BendJointAngleConstraint::BendJointAngleConstraint;
    void UpdateParameters() override;
    void Apply() override;
    // Only limits within the quarter turns act; a joint exactly at its limit
    // is corrected (by zero).
    bool ComputeLimit(ConstrainedAngle& angle, float weight) override;

    float mMinHorizontalBend = 0.0f;
    float mMaxHorizontalBend = 0.0f;
    float mMinVerticalBend = 0.0f;
    float mMaxVerticalBend = 0.0f;
    Vector3 mPivotAxis{0.0f, 0.0f, 1.0f};
};

// A cone: the swing away from the reference pose at most mMaxBend.
class BallJointAngleConstraint final : public BendJointAngleConstraint {
public:
    using BendJointAngleConstraint::BendJointAngleConstraint;
    void UpdateParameters() override;
    void Apply() override;
    // Strict: a joint exactly at the maximum is not corrected.
    bool ComputeLimit(ConstrainedAngle& angle, float weight) override;
    // Keeps the neck's dependents from being dragged by the correction.
    virtual void CompensateDependents(ConstrainedAngle& angle);

    int32_t mLimitState = eIKNeckLimit_Free;
    float mMaxBend = 0.0f;
    float mLastAngle = 0.0f;
    float mDependentAngles[kIKMaxNeckDependents] = {};
};

// A range of absolute bend angles about the hinge axis.
class HingeJointAngleConstraint final : public BendJointAngleConstraint {
public:
    HingeJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, SklNodeData* parent,
                              SklNodeData* child, const Vector3& hingeAxis, float referenceBendAngle);
    void UpdateParameters() override;
    void Apply() override;
    bool ComputeLimit(ConstrainedAngle& angle, float weight) override;
    // The bend, signed about the hinge axis carried by the parent.
    virtual void MeasureAngle(ConstrainedAngle& angle);
    virtual bool NeedsMinSideSnap(float angle, float forbiddenArc);
    virtual bool NeedsMaxSideSnap(float angle, float forbiddenArc);
    virtual void SnapToMinSide(float angle, const Vector3& axis);
    virtual void SnapToMaxSide(float angle, const Vector3& axis);

    float mMinBend = 0.0f;
    float mMaxBend = 0.0f;
    Vector3 mHingeAxis;
    float mReferenceBendAngle;

private:
    bool IsDigit() const;
    // The elbow's forearm companion and its length to the upper arm.
    void ElbowSteps();
};

// A range of twists about the bone.
class TwistJointAngleConstraint final : public JointAngleConstraint {
public:
    TwistJointAngleConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, SklNodeData* parent,
                              SklNodeData* child, const Vector3& twistAxis);
    void UpdateParameters() override;
    void Apply() override;
    virtual bool ComputeLimit(ConstrainedAngle& angle, float weight);
    virtual void CompensateDependents(ConstrainedAngle& angle);

    int32_t mLimitState = eIKNeckLimit_Free;
    float mMinTwist = 0.0f;
    float mMaxTwist = 0.0f;
    Vector3 mTwistAxis;
    float mLastAngle = 0.0f;
    float mDependentAngles[kIKMaxNeckDependents] = {};
};

// ---------------------------------------------------------------------------
// Shared pieces of the neck's limit states.

// One apply's advance of a neck limit state: engaging on the first frame
// the limit acts, engaged after; releasing on the first frame it stops,
// free after.
int32_t AdvanceNeckLimitState(int32_t state, bool limited);
// The share of the correction the dependents follow: the weighted part
// while engaging (none when the angle has not changed), none while engaged.
float NeckDependentFraction(int32_t state, const ConstrainedAngle& angle, float lastAngle);
