// Rate constraints of the particle IK skeleton: how fast a joint may move
// or turn and how fast that rate may change, measured against the joint's
// pose of the previous frame in world space or relative to the skeleton's
// root joint or the joint's parent. A joint over a limit is placed where
// the limited rate takes it from its previous pose.
#pragma once

#include <cstdint>

#include "gameengine/animation/ik/animationconstraint.h"

// Shared by the translation and rotation kinds.
class JointRateConstraint : public AnimationConstraint {
public:
    JointRateConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node, SklNodeData* parent,
                        SklNodeData* child, ParticleIKSkeleton* skeleton);

    SklNodeData* mpParentNode;
    SklNodeData* mpChildNode;
    ParticleIKSkeleton* mpSkeleton;
    // Negative: no limit.
    float mMaxVelocity = -1.0f;
    float mMaxAcceleration = -1.0f;
    // An IKReferenceFrame.
    int32_t mReferenceFrame = 0;

protected:
    ParticleIKNode* JointNode() const { return IKNodeOfRecord(mpNode); }
    ParticleIKNode* ParentNode() const { return IKNodeOfRecord(mpParentNode); }
    // The skeleton instance's first joint.
    ParticleIKNode* RootNode() const;
    // The node the reference frame measures against (null for World).
    ParticleIKNode* ReferenceNode() const;
    float DeltaTime() const;
    // The limit steps shared by both kinds (v and a in the same units).
    bool ClampVectorRates(Vector3& v, Vector3& a, float dt, const Vector3* previousVelocity) const;
};

class JointTranslationConstraint final : public JointRateConstraint {
public:
    using JointRateConstraint::JointRateConstraint;
    void UpdateParameters() override;
    void Apply() override;

    virtual Vector3 RelativeVelocity(float k, ParticleIKNode* joint);
    virtual Vector3 RelativeAcceleration(float k, ParticleIKNode* joint, const Vector3& v);
    // Specified with no engine user named.
    virtual Vector3 MeasuredAcceleration(float k, ParticleIKNode* joint);
    virtual Vector3 AddParentMotion(float k, const Vector3& v);
    virtual Vector3 AddRootMotion(float k, const Vector3& v);
    // True when a limit acted; v then holds the limited velocity.
    virtual bool ClampRates(Vector3& v, Vector3& a, float dt);

    float mFollow = 1.0f;

private:
    // The joint's stored velocity in the reference frame; false without one.
    bool PreviousRelativeVelocity(Vector3& out) const;
};

class JointRotationConstraint : public JointRateConstraint {
public:
    using JointRateConstraint::JointRateConstraint;
    void Apply() override;

    virtual Vector3 RebaseFromRootFrame(float dt, float k, const Vector3& omega);
    virtual Vector3 RebaseFromParentFrame(float dt, float k, const Vector3& omega);
    // The swing and twist of the joint's turn since the previous frame.
    virtual void RelativeRotationParts(ParticleIKNode* joint, ParticleIKNode* parent, Quaternion& swing,
                                       Quaternion& twist);
    virtual Vector3 AngularAcceleration(float k, ParticleIKNode* joint, const Vector3& omega);
    virtual bool ClampRates(Vector3& omega, Vector3& alpha, float dt);
    virtual Quaternion IntegrateRotation(ParticleIKNode* joint, float dt, const Vector3& omega,
                                         const Quaternion& otherPart);

protected:
    // Twist constraints limit the twist, the others the swing.
    virtual bool LimitsTwist() const { return false; }
    // The stored angular velocity of this kind in the reference frame.
    bool PreviousAngularVelocity(const ParticleIKNode* joint, Vector3& out) const;
    // The rate limits of a key view, angles in degrees.
    void TakeLimits(bool enabled, int32_t frame, float velocity, float acceleration);
};

class BendJointRotationConstraint : public JointRotationConstraint {
public:
    using JointRotationConstraint::JointRotationConstraint;
};

class BallJointRotationConstraint final : public BendJointRotationConstraint {
public:
    using BendJointRotationConstraint::BendJointRotationConstraint;
    // The root key has no reference frame: the root keeps World.
    void UpdateParameters() override;
};

class HingeJointRotationConstraint final : public BendJointRotationConstraint {
public:
    HingeJointRotationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                 SklNodeData* parent, SklNodeData* child, ParticleIKSkeleton* skeleton,
                                 const Vector3& hingeAxis, float referenceBendAngle);
    void UpdateParameters() override;

    Vector3 mHingeAxis;
    float mReferenceBendAngle;
};

class TwistJointRotationConstraint final : public JointRotationConstraint {
public:
    using JointRotationConstraint::JointRotationConstraint;
    void UpdateParameters() override;

protected:
    bool LimitsTwist() const override { return true; }
};
