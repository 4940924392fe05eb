// The rate constraints on the humanoid: velocity and acceleration limits of
// a joint's move and turn against its previous pose, in the world, root and
// parent frames, the first frame, disabled limits and the key views.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/iktest.h"
#include "gameengine/animation/ik/jointrateconstraint.h"

namespace jointrateconstraint_test {

using namespace iktest;
using posetest::Near;
using posetest::TurnZ;

constexpr float kDeg = 0.017453292f;
constexpr int32_t kSpine2 = 9;

class Rates : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        Make(Humanoid());
        ReferencePose();
        Weights(1.0f);
        mpIK->mDeltaTime = 0.5f;
        mpIK->mInvDeltaTime = 2.0f;
    }
    // The node's current world pose becomes its previous one.
    void Remember(int32_t i, bool withVelocity = false, const Vector3& velocity = Vector3()) {
        N(i)->mPrevGlobal = N(i)->GetGlobalTransform();
        N(i)->mState |= ParticleIKNode::eState_PrevPose;
        if (withVelocity) {
            N(i)->mPrevVelocity = velocity;
            N(i)->mState |= ParticleIKNode::eState_PrevVelocity;
        }
    }
    void MoveBy(int32_t i, const Vector3& d) { N(i)->SetWorldPosition(P(i) + d); }
};

TEST_F(Rates, TranslationLimitsInTheWorldFrame) {
    const struct {
        const char* mName;
        bool mPrevious;
        bool mPrevVelocity;
        float mMaxVelocity, mMaxAcceleration;
        float mMove;     // along x, in one frame of 0.5 s
        float mExpected;  // where the joint ends, along x
    } kCases[] = {
        {"first frame", false, false, 1.0f, 1.0f, 3.0f, 3.0f},
        {"exactly the maximum", true, false, 1.0f, -1.0f, 0.5f, 0.5f},
        {"slightly faster", true, false, 1.0f, -1.0f, 0.6f, 0.5f},
        {"acceleration from rest", true, true, -1.0f, 2.0f, 5.0f, 0.5f},
        {"both disabled", true, true, -1.0f, -1.0f, 5.0f, 5.0f},
        {"velocity disabled, slow", true, true, -1.0f, 2.0f, 0.25f, 0.25f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        ReferencePose();
        N(kSpine2)->mState &= ~(ParticleIKNode::eState_PrevPose | ParticleIKNode::eState_PrevVelocity);
        const Vector3 start = P(kSpine2);
        if (c.mPrevious) Remember(kSpine2, c.mPrevVelocity);
        MoveBy(kSpine2, Vector3(c.mMove, 0, 0));
        JointTranslationConstraint move(true, mpInstance, R(kSpine2), R(kSpine1), R(10), mpIK);
        move.mMaxVelocity = c.mMaxVelocity;
        move.mMaxAcceleration = c.mMaxAcceleration;
        move.mWeight = 1.0f;
        move.Apply();
        EXPECT_TRUE(NearV(P(kSpine2), start + Vector3(c.mExpected, 0, 0), 1e-5f));
    }
}

TEST_F(Rates, ALimitedLimbJointKeepsItsBonesAimed) {
    // The upper arm swings the elbow away too fast: held to its speed, the
    // upper arm turns to point at it and it turns to point at the wrist.
    Remember(kElbowL);
    const Vector3 start = P(kElbowL);
    N(kArmL)->SetWorldRotation(TurnZ(0.5f));
    const Vector3 swung = P(kElbowL), wrist = P(kWristL);
    JointTranslationConstraint move(true, mpInstance, R(kElbowL), R(kArmL), R(kWristL), mpIK);
    move.mMaxVelocity = 0.2f;
    move.Apply();
    const Vector3 elbow = P(kElbowL);
    EXPECT_TRUE(NearV(elbow, start + (swung - start).Normalized() * 0.1f, 1e-5f));
    EXPECT_NEAR(AngleBetween(Vector3(1, 0, 0) * N(kArmL)->GetGlobalRotation(), elbow - P(kArmL)), 0.0f, 1e-3f);
    EXPECT_NEAR(AngleBetween(Vector3(1, 0, 0) * N(kElbowL)->GetGlobalRotation(), wrist - elbow), 0.0f, 1e-3f);
}

TEST_F(Rates, AnAccelerationLimitRampsTheSpeedUp) {
    JointTranslationConstraint move(true, mpInstance, R(kSpine2), R(kSpine1), R(10), mpIK);
    move.mMaxAcceleration = 2.0f;
    Remember(kSpine2, true);
    // The animation asks for 10 units per second from rest; each frame of
    // 0.5 s adds at most 1 unit per second.
    for (const float speed : {1.0f, 2.0f, 3.0f}) {
        const Vector3 before = P(kSpine2);
        MoveBy(kSpine2, Vector3(5.0f, 0, 0));
        move.Apply();
        EXPECT_NEAR(Length(P(kSpine2) - before) * 2.0f, speed, 1e-4f);
        Remember(kSpine2, true, (P(kSpine2) - before) * 2.0f);
    }
}

TEST_F(Rates, FrameRootUnderTheRootIsFrameParent) {
    Vector3 ends[2];
    for (const int32_t frame : {eIKFrame_Root, eIKFrame_Parent}) {
        ReferencePose();
        Remember(kRoot, true, Vector3(0.2f, 0, 0));
        Remember(kSpine1, true, Vector3(0.1f, 0, 0));
        // The root moves on; the spine moves faster still.
        MoveBy(kRoot, Vector3(0.3f, 0, 0));
        MoveBy(kSpine1, Vector3(1.0f, 0.2f, 0));
        JointTranslationConstraint move(true, mpInstance, R(kSpine1), R(kRoot), R(kSpine2), mpIK);
        move.mMaxVelocity = 0.5f;
        move.mReferenceFrame = frame;
        Vector3 v = move.RelativeVelocity(2.0f, N(kSpine1));
        // The root's motion is taken out of the velocity and added back.
        EXPECT_TRUE(NearV(v, Vector3(2.0f, 0.4f, 0)));
        move.Apply();
        ends[frame == eIKFrame_Root ? 0 : 1] = P(kSpine1);
    }
    EXPECT_TRUE(NearV(ends[0], ends[1], 1e-6f));
    // 0.5 units per second relative to the root, plus the root's 0.3 per frame.
    const Vector3 relative = Vector3(1.0f, 0.2f, 0).Normalized() * 0.25f;
    EXPECT_TRUE(NearV(ends[0], Vector3(0.3f, 1.1f, 0) + relative, 1e-4f));
}

TEST_F(Rates, TheAccelerationTakesOffThePreviousVelocityOnlyWhenTheReferenceHasOne) {
    // v = (2, 0, 0) at k = 2; the spine's previous velocity is 0.75 along x,
    // the root's (the spine's parent) 0.25.
    const struct {
        const char* mName;
        int32_t mFrame;
        bool mJointVelocity, mRootVelocity;
        float mExpected;  // along x
    } kCases[] = {
        {"world", eIKFrame_World, true, true, (2.0f - 0.75f) * 2.0f},
        {"root, both stored", eIKFrame_Root, true, true, (2.0f - 0.5f) * 2.0f},
        {"root without its velocity", eIKFrame_Root, true, false, 2.0f * 2.0f},
        {"parent without its velocity", eIKFrame_Parent, true, false, 2.0f * 2.0f},
        {"no joint velocity", eIKFrame_Root, false, true, 2.0f * 2.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        ReferencePose();
        N(kRoot)->mState &= ~(ParticleIKNode::eState_PrevPose | ParticleIKNode::eState_PrevVelocity);
        N(kSpine1)->mState &= ~(ParticleIKNode::eState_PrevPose | ParticleIKNode::eState_PrevVelocity);
        Remember(kRoot, c.mRootVelocity, Vector3(0.25f, 0, 0));
        Remember(kSpine1, c.mJointVelocity, Vector3(0.75f, 0, 0));
        JointTranslationConstraint move(true, mpInstance, R(kSpine1), R(kRoot), R(kSpine2), mpIK);
        move.mReferenceFrame = c.mFrame;
        const Vector3 a = move.RelativeAcceleration(2.0f, N(kSpine1), Vector3(2.0f, 0, 0));
        EXPECT_TRUE(NearV(a, Vector3(c.mExpected, 0, 0), 1e-6f));
    }
}

TEST_F(Rates, RotationRateLimits) {
    const struct {
        const char* mName;
        bool mPrevious;
        float mMaxVelocity, mMaxAcceleration;
        float mTurn;      // about z, in one frame of 0.5 s
        float mExpected;  // the turn the joint keeps
    } kCases[] = {
        {"first frame", false, 0.5f, 0.5f, 1.0f, 1.0f},
        {"exactly the maximum", true, 1.0f, -1.0f, 0.5f, 0.5f},
        {"slightly faster", true, 1.0f, -1.0f, 0.6f, 0.5f},
        {"acceleration from rest", true, -1.0f, 2.0f, 1.2f, 0.5f},
        {"both disabled", true, -1.0f, -1.0f, 1.2f, 1.2f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        ReferencePose();
        N(kShoulderL)->mState &= ~0xFFF0u;
        if (c.mPrevious) Remember(kShoulderL);
        if (c.mMaxAcceleration >= 0.0f && c.mPrevious) {
            // At rest the frame before.
            N(kShoulderL)->mPrevSwingVelocityWorld = Vector3();
            N(kShoulderL)->mState |= ParticleIKNode::eState_PrevSwingWorld;
        }
        N(kShoulderL)->SetWorldRotation(TurnZ(c.mTurn));
        BallJointRotationConstraint turn(true, mpInstance, R(kShoulderL), R(kChest), R(kArmL), mpIK);
        turn.mMaxVelocity = c.mMaxVelocity;
        turn.mMaxAcceleration = c.mMaxAcceleration;
        turn.Apply();
        EXPECT_TRUE(Near(N(kShoulderL)->GetGlobalRotation(), TurnZ(c.mExpected)));
    }
    // The twist constraint limits the turn about the bone and keeps the swing.
    ReferencePose();
    Remember(kArmL);
    const Quaternion swing = TurnZ(0.3f), twist(Vector3(1, 0, 0), 1.0f);
    N(kArmL)->SetWorldRotation(twist * swing);
    TwistJointRotationConstraint roll(true, mpInstance, R(kArmL), R(kShoulderL), R(kElbowL), mpIK);
    roll.mMaxVelocity = 1.0f;
    roll.Apply();
    Quaternion s, t;
    DecomposeSwingTwist(N(kArmL)->GetGlobalRotation(), Vector3(1, 0, 0), s, t);
    Vector3 axis;
    float angle;
    t.GetAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 0.5f, 1e-3f);
}

TEST_F(Rates, RotationInTheParentFrameFollowsTheParent) {
    // The chest turns with the shoulder: relative to it the shoulder is
    // still, so no limit acts however fast the world turn is.
    Remember(kChest);
    Remember(kShoulderL);
    N(kChest)->SetWorldRotation(TurnZ(1.0f));
    BallJointRotationConstraint turn(true, mpInstance, R(kShoulderL), R(kChest), R(kArmL), mpIK);
    turn.mMaxVelocity = 0.1f;
    turn.mReferenceFrame = eIKFrame_Parent;
    const Quaternion before = N(kShoulderL)->GetGlobalRotation();
    turn.Apply();
    EXPECT_TRUE(Near(N(kShoulderL)->GetGlobalRotation(), before));
    // In the world frame the same turn is limited.
    turn.mReferenceFrame = eIKFrame_World;
    turn.Apply();
    EXPECT_TRUE(Near(N(kShoulderL)->GetGlobalRotation(), TurnZ(0.05f)));
}

TEST_F(Rates, KeysGiveTheLimitsAndTheCompanionHalvesItsTwistRates) {
    PlaceableBallTwistJointKey wrist;
    wrist.mRotationConstraint__Enabled = true;
    wrist.mRotationConstraint_ReferenceFrame = eIKFrame_Parent;
    wrist.mRotationConstraint_MaxTwistAngularVelocity = 90.0f;
    wrist.mRotationConstraint_MaxTwistAngularAcceleration = 180.0f;
    wrist.mRotationConstraint_MaxBendAngularVelocity = 45.0f;
    wrist.mTranslationConstraint__Enabled = true;
    wrist.mTranslationConstraint_ReferenceFrame = eIKFrame_Root;
    wrist.mTranslationConstraint_MaxVelocity = 2.0f;
    wrist.mTranslationConstraint_MaxAcceleration = 3.0f;
    PutKey(ClassifyIKJoint(Symbol("wrist_L")).mKey, wrist);
    RootKey root;
    root.mRotationConstraint__Enabled = true;
    root.mRotationConstraint_MaxBendAngularVelocity = 30.0f;
    PutKey(Symbol("root"), root);
    mpIK->RefreshNodeKeys();
    Weights(0.75f);

    const struct {
        int32_t mJoint;
        float mScale;
    } kTwists[] = {{kWristL, 1.0f}, {kCompanionL, 0.5f}};
    for (const auto& c : kTwists) {
        TwistJointRotationConstraint roll(false, mpInstance, R(c.mJoint), R(kElbowL), nullptr, mpIK);
        roll.UpdateParameters();
        EXPECT_TRUE(roll.mEnabled);
        EXPECT_FLOAT_EQ(roll.mWeight, 0.75f);
        EXPECT_FLOAT_EQ(roll.mMaxVelocity, 90.0f * kDeg * c.mScale);
        EXPECT_FLOAT_EQ(roll.mMaxAcceleration, 180.0f * kDeg * c.mScale);
        EXPECT_EQ(roll.mReferenceFrame, eIKFrame_Parent);
        BallJointRotationConstraint turn(false, mpInstance, R(c.mJoint), R(kElbowL), nullptr, mpIK);
        turn.UpdateParameters();
        EXPECT_FLOAT_EQ(turn.mMaxVelocity, 45.0f * kDeg);
        EXPECT_FLOAT_EQ(turn.mMaxAcceleration, -1.0f * kDeg);
    }
    JointTranslationConstraint move(false, mpInstance, R(kWristL), R(kElbowL), nullptr, mpIK);
    move.UpdateParameters();
    EXPECT_TRUE(move.mEnabled);
    EXPECT_FLOAT_EQ(move.mMaxVelocity, 2.0f);  // units, not converted
    EXPECT_FLOAT_EQ(move.mMaxAcceleration, 3.0f);
    EXPECT_EQ(move.mReferenceFrame, eIKFrame_Root);
    EXPECT_FLOAT_EQ(move.mFollow, 1.0f);
    // The root key has no frame: the root measures in the world.
    BallJointRotationConstraint rootTurn(false, mpInstance, R(kRoot), nullptr, R(kSpine1), mpIK);
    rootTurn.UpdateParameters();
    EXPECT_TRUE(rootTurn.mEnabled);
    EXPECT_FLOAT_EQ(rootTurn.mMaxVelocity, 30.0f * kDeg);
    EXPECT_EQ(rootTurn.mReferenceFrame, eIKFrame_World);
}

}  // namespace jointrateconstraint_test
