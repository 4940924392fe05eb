// The joint-angle constraints on the humanoid: ball and pivot at and past
// their limits, twists measured across the half turn, finger and elbow
// hinges with the snap to the nearer side, limits that never act, the
// wrist companion's halved range and the neck's limit states with its
// dependents.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/iktest.h"
#include "gameengine/animation/ik/jointangleconstraint.h"

namespace jointangleconstraint_test {

using namespace iktest;
using posetest::Near;
using posetest::TurnZ;

constexpr float kPi = 3.14159265f;
// Limits held by the constraints are in radians. The tables below are easier to read in degrees
// and are multiplied by this, while keys such as the wrist's are filled in plain degrees.
constexpr float kDeg = 0.017453292f;
// Elbow bends count as positive about this axis: a joint turned 120 degrees about it is measured
// as +120, and a turn of -30 falls below a minimum of 0.
const Vector3 kElbowAxis(0, -1, 0);

Quaternion Turn(const Vector3& axis, float angle) { return Quaternion(axis.Normalized(), angle); }

// Apart from the wrist test, which fills its constraints from a key through UpdateParameters, the
// tests write limits and weights straight into the constraint's fields, turn a joint and call
// Apply. A weight left unset there would make an unmoved joint prove nothing.
class JointAngles : public IKRig {
protected:
    // Comes first in a test, since the constraints take mpInstance when they are made. Both
    // weights are set to 1, so a weight worked out by UpdateParameters is 1 until a test lowers
    // them.
    void Build(std::unique_ptr<Skeleton> s) {
        Make(std::move(s));
        ReferencePose();
        Weights(1.0f);
        mpInstance->mIKParameters.mUseLimitConstraints = 1.0f;
    }
    // The swing of a joint as the ball constraint measures it.
    float Swing(int32_t joint, int32_t parent) {
        // The joint's rotation relative to its parent is split about the bone's axis and only the
        // swing part is measured, so a pure twist of the joint adds nothing to the result.
        Quaternion swing, twist;
        DecomposeSwingTwist(JointDeltaRotation(R(joint), R(parent)), BoneAxis(R(joint), R(parent)), swing, twist);
        Vector3 axis;
        float angle;
        swing.GetAxisAngle(axis, angle);
        return angle;
    }
    // The bend at a joint between its parent and child.
    float Bend(int32_t joint, int32_t parent, int32_t child) {
        // Zero for a straight limb. The angle has no sign, so it cannot tell a bend past the
        // maximum from one below the minimum; tests that need the side use ConstrainedAngle.
        return AngleBetween(P(joint) - P(parent), P(child) - P(joint));
    }
};

TEST_F(JointAngles, BallAndPivotAtAndPastTheirLimits) {
    Build(Humanoid());
    BallJointAngleConstraint ball(true, mpInstance, R(kShoulderL), R(kChest), R(kArmL));
    ball.mWeight = 1.0f;
    const Quaternion turned = TurnZ(0.6f);
    // Exactly at the maximum: the test is strict, nothing is written.
    N(kShoulderL)->SetWorldRotation(turned);
    // The maximum is taken from the turned joint itself, so measured angle and limit agree and the
    // boundary case is really hit. A typed 0.6 could differ by rounding and land on either side.
    ball.mMaxBend = Swing(kShoulderL, kChest);
    const Transform before = N(kShoulderL)->mLocal;
    ball.Apply();
    EXPECT_EQ(N(kShoulderL)->mLocal.mRot, before.mRot);
    // Past it: all the way back with weight 1, halfway with 0.5.
    const struct {
        float mWeight, mExpected;
    } kCases[] = {{1.0f, 0.4f}, {0.5f, 0.5f}, {0.0f, 0.6f}};
    // The expected swing is 0.6 + (0.4 - 0.6) * weight: 0.4 at weight 1, 0.5 at weight 0.5 and an
    // untouched 0.6 at weight 0.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWeight);
        // Apply leaves the joint corrected, so each case has to turn it out again before the next
        // weight is tried.
        N(kShoulderL)->SetWorldRotation(turned);
        ball.mMaxBend = 0.4f;
        ball.mWeight = c.mWeight;
        ball.Apply();
        EXPECT_NEAR(Swing(kShoulderL, kChest), c.mExpected, 1e-4f);
    }

    // The pivot at rest with every limit 0 stands exactly at its limit: it
    // corrects, by zero.
    PivotJointAngleConstraint pivot(true, mpInstance, R(9), R(kSpine1), R(10));
    pivot.mWeight = 1.0f;
    ConstrainedAngle atLimit;
    EXPECT_TRUE(pivot.ComputeLimit(atLimit, 1.0f));
    // ComputeLimit returning true does not mean the joint is off its limit. Here the limited and
    // the measured angle are equal, so the Apply that follows must leave the identity rotation.
    EXPECT_EQ(atLimit.mLimitedAngle, atLimit.mAngle);
    pivot.Apply();
    EXPECT_TRUE(Near(N(9)->mLocal.mRot, Quaternion()));
    // Turned about y the horizontal maximum is the limit.
    pivot.mMaxHorizontalBend = 0.3f;
    for (const float weight : {1.0f, 0.5f}) {
        // With a limit of 0.3 the turn of 0.5 ends at 0.3 for weight 1 and at 0.4 for weight 0.5.
        // The axis is checked as well, so a correction that tips the joint off y fails even when
        // its angle is right.
        N(9)->SetLocalTransform(Transform(Turn({0, 1, 0}, 0.5f), N(9)->mLocal.mTrans));
        pivot.mWeight = weight;
        pivot.Apply();
        Vector3 axis;
        float angle;
        N(9)->mLocal.mRot.GetAxisAngle(axis, angle);
        EXPECT_NEAR(angle, 0.5f + (0.3f - 0.5f) * weight, 1e-4f) << weight;
        EXPECT_TRUE(NearV(axis, Vector3(0, 1, 0)));
    }
}

TEST_F(JointAngles, TwistsAreMeasuredAcrossTheHalfTurn) {
    Build(Humanoid());
    // Taken in the reference pose, before any case twists the arm, and used again for the
    // measurement after Apply so that both angles share one axis.
    const Vector3 twistAxis = TwistAxis(R(kArmL), R(kShoulderL), R(kElbowL));
    TwistJointAngleConstraint twist(true, mpInstance, R(kArmL), R(kShoulderL), R(kElbowL), twistAxis);
    twist.mMinTwist = -100.0f * kDeg;
    twist.mMaxTwist = 100.0f * kDeg;
    twist.mWeight = 1.0f;
    const struct {
        float mTwist, mMeasured, mAfter;
    } kCases[] = {
        {190.0f, -170.0f, -100.0f},  // past the half turn it is the other way round
        {-150.0f, -150.0f, -100.0f},
        {120.0f, 120.0f, 100.0f},
        {60.0f, 60.0f, 60.0f},  // inside the range
    };
    // A twist of 190 degrees is read as -170, which breaks the minimum and not the maximum: the
    // joint ends at -100, where an unwrapped reading would have sent it to +100.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mTwist);
        ReferencePose();
        N(kArmL)->SetWorldRotation(Turn({1, 0, 0}, c.mTwist * kDeg));
        ConstrainedAngle angle;
        const bool limited = twist.ComputeLimit(angle, 1.0f);
        EXPECT_NEAR(angle.mAngle, c.mMeasured * kDeg, 1e-3f);
        // A correction is due exactly when the expected end differs from the measured twist; only
        // the 60 degree row, inside -100 to 100, expects false.
        EXPECT_EQ(limited, c.mMeasured != c.mAfter);
        twist.Apply();
        const ConstrainedAngle after(twistAxis, R(kArmL), R(kShoulderL), R(kElbowL));
        EXPECT_NEAR(WrapAngle(after.mAngle, 2.0f * kPi), c.mAfter * kDeg, 1e-3f);
        EXPECT_TRUE(NearV(P(kElbowL), Vector3(0.5f, 1.4f, 0)));  // the bone does not swing
    }
}

TEST_F(JointAngles, TheWristCompanionTakesHalfTheWristsRange) {
    PlaceableBallTwistJointKey key;
    key.mAngleConstraint__Enabled = true;
    key.mAngleConstraint_MinTwistAngle = -40.0f;
    key.mAngleConstraint_MaxTwistAngle = 60.0f;
    key.mAngleConstraint_MaxBendAngle = 30.0f;
    // The one key put here is the wrist's. The companion's values in the second row must therefore
    // come from that same key.
    PutKey(ClassifyIKJoint(Symbol("wrist_L")).mKey, key);
    Build(Humanoid());
    const struct {
        int32_t mJoint;
        float mScale;
    } kCases[] = {{kWristL, 1.0f}, {kCompanionL, 0.5f}};
    for (const auto& c : kCases) {
        // The range arrives in degrees and leaves in radians, scaled per joint: -40 to 60 for the
        // wrist becomes -20 to 30 for the companion. No child joint is passed, so UpdateParameters
        // has to work without one.
        TwistJointAngleConstraint twist(false, mpInstance, R(c.mJoint), R(kElbowL), nullptr, Vector3(1, 0, 0));
        twist.UpdateParameters();
        EXPECT_TRUE(twist.mEnabled);
        EXPECT_FLOAT_EQ(twist.mMinTwist, -40.0f * kDeg * c.mScale);
        EXPECT_FLOAT_EQ(twist.mMaxTwist, 60.0f * kDeg * c.mScale);
        EXPECT_FLOAT_EQ(twist.mWeight, 1.0f);
        BallJointAngleConstraint ball(false, mpInstance, R(c.mJoint), R(kElbowL), nullptr);
        ball.UpdateParameters();
        EXPECT_FLOAT_EQ(ball.mMaxBend, 30.0f * kDeg);  // the bend is not halved
    }
    // Limit weight times animation weight.
    mpInstance->mIKParameters.mUseLimitConstraints = 0.5f;
    Weights(0.5f);
    BallJointAngleConstraint ball(false, mpInstance, R(kWristL), R(kElbowL), nullptr);
    // The weights are read when UpdateParameters runs, so both are lowered beforehand: 0.5 * 0.5
    // gives 0.25.
    ball.UpdateParameters();
    EXPECT_FLOAT_EQ(ball.mWeight, 0.25f);
}

TEST_F(JointAngles, AFingerPastItsMaximumEndsAtItOrHalfway) {
    auto s = Humanoid();
    // Entries are addressed by index, and these two land at 24 and 25 because they are appended to
    // the humanoid's own joints. The second names 24 as its parent, so the order of the two lines
    // matters.
    s->mEntries.PushBack(Joint("indexF1_L", kWristL, {0.05f, 0, 0}));  // 24
    s->mEntries.PushBack(Joint("indexF2_L", 24, {0.03f, 0, 0}));       // 25
    Build(std::move(s));
    HingeJointAngleConstraint hinge(true, mpInstance, R(24), R(kWristL), R(25), Vector3(0, 0, 1), 0.0f);
    // The elbow test builds its hinge with the same kind of arguments and gets 0.8, so the
    // stiffness follows from the joint and is not passed in.
    EXPECT_EQ(hinge.mStiffness, 1.0f);
    hinge.mMinBend = 0.0f;
    hinge.mMaxBend = 60.0f * kDeg;
    const struct {
        float mBend, mWeight, mAfter;
    } kCases[] = {
        {80.0f, 1.0f, 60.0f}, {80.0f, 0.5f, 70.0f}, {-20.0f, 1.0f, 0.0f}, {40.0f, 1.0f, 40.0f},
    };
    // At weight 0.5 a bend of 80 ends at 80 + (60 - 80) * 0.5 = 70. The row with -20 is raised to
    // the minimum 0, and 40 lies inside the range and stays.
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mBend << " " << c.mWeight);
        ReferencePose();
        N(24)->SetWorldRotation(TurnZ(c.mBend * kDeg));
        hinge.mWeight = c.mWeight;
        hinge.Apply();
        // The hinge turns about z, so the bend can be read from the bone's direction in the x-y
        // plane. The length check shows that a finger is only rotated, unlike the elbow, whose
        // bone may change length a little.
        const Vector3 bone = P(25) - P(24);
        EXPECT_NEAR(std::atan2(bone.y, bone.x), c.mAfter * kDeg, 1e-4f);
        EXPECT_NEAR(Length(bone), 0.03f, 1e-5f);
    }
}

TEST_F(JointAngles, AnElbowPastItsMaximumIsPulledBackTowardIt) {
    Build(Humanoid());
    HingeJointAngleConstraint elbow(true, mpInstance, R(kElbowL), R(kArmL), R(kWristL), kElbowAxis, 0.0f);
    EXPECT_FLOAT_EQ(elbow.mStiffness, 0.8f);
    elbow.mMinBend = 0.0f;
    elbow.mMaxBend = 90.0f * kDeg;
    for (const float weight : {1.0f, 0.5f}) {
        SCOPED_TRACE(weight);
        ReferencePose();
        N(kElbowL)->SetWorldRotation(Turn(kElbowAxis, 120.0f * kDeg));
        ConstrainedAngle angle;
        ASSERT_TRUE(elbow.ComputeLimit(angle, weight));
        EXPECT_NEAR(angle.mAngle, 120.0f * kDeg, 1e-4f);
        // From 120 degrees the limited angle is 90 at weight 1 and 105 at weight 0.5. It is only a
        // goal for the elbow: the checks after Apply accept a band around it and not the exact
        // value.
        EXPECT_NEAR(angle.mLimitedAngle, (120.0f + (90.0f - 120.0f) * weight) * kDeg, 1e-4f);
        elbow.mWeight = weight;
        const Vector3 wrist = P(kWristL);
        elbow.Apply();
        // The elbow moves toward the limited bend, the upper arm re-aims and
        // the bone keeps within a tenth of its length.
        const float bend = Bend(kElbowL, kArmL, kWristL);
        EXPECT_LT(bend, 120.0f * kDeg - 0.05f);
        EXPECT_GT(bend, angle.mLimitedAngle - 0.2f);
        const float upper = Length(P(kElbowL) - P(kArmL));
        // The upper arm is 0.3 long in the reference pose, so a tenth either way gives 0.27 to
        // 0.33.
        EXPECT_GE(upper, 0.27f - 1e-4f);
        EXPECT_LE(upper, 0.33f + 1e-4f);
        // A loose bound: the wrist may move, but by less than the distance from the corrected
        // elbow to where the wrist was.
        EXPECT_LT(Length(P(kWristL) - wrist), Length(P(kElbowL) - wrist));
        EXPECT_NEAR(AngleBetween(P(kElbowL) - P(kArmL), Vector3(1, 0, 0) * N(kArmL)->GetGlobalRotation()),
                    0.0f, 1e-3f);
    }
}

TEST_F(JointAngles, AnElbowDeepInTheForbiddenArcSnapsToTheNearerSideFirst) {
    Build(Humanoid());
    HingeJointAngleConstraint elbow(true, mpInstance, R(kElbowL), R(kArmL), R(kWristL), kElbowAxis, 0.0f);
    elbow.mMinBend = 0.0f;
    elbow.mMaxBend = 90.0f * kDeg;
    // What a range of 0 to 90 leaves of the full turn: 360 - 90 = 270 degrees.
    const float forbidden = 270.0f * kDeg;
    const struct {
        float mBend;
        bool mMaxSide, mMinSide;
        float mMeasured, mLimited;
    } kCases[] = {
        {160.0f, true, false, 135.0f, 90.0f},   // deep past the maximum: to 135 first
        {-120.0f, false, true, -90.0f, 0.0f},   // deep below the minimum: to -90 first
        {110.0f, false, false, 110.0f, 90.0f},  // near the maximum: no snap
        {-30.0f, false, false, -30.0f, 0.0f},
    };
    // The nearer side is found around the circle. 160 lies 70 past the maximum but 200 from the
    // minimum the other way round; -120 lies 120 below the minimum and 150 from the maximum.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mBend);
        EXPECT_EQ(elbow.NeedsMaxSideSnap(c.mBend * kDeg, forbidden), c.mMaxSide);
        EXPECT_EQ(elbow.NeedsMinSideSnap(c.mBend * kDeg, forbidden), c.mMinSide);
        ReferencePose();
        N(kElbowL)->SetWorldRotation(Turn(kElbowAxis, c.mBend * kDeg));
        ConstrainedAngle angle;
        // More than a query for an elbow: with a snap due, ComputeLimit turns the joint and
        // reports the angle after it. A bend of 160 gives a measured 135 and a limit of 90.
        // MeasureAngle below reads the pose afresh to confirm the turn.
        ASSERT_TRUE(elbow.ComputeLimit(angle, 1.0f));
        EXPECT_NEAR(angle.mAngle, c.mMeasured * kDeg, 1e-3f);
        EXPECT_NEAR(angle.mLimitedAngle, c.mLimited * kDeg, 1e-3f);
        // The snap already turned the joint.
        ConstrainedAngle now;
        elbow.MeasureAngle(now);
        EXPECT_NEAR(now.mAngle, c.mMeasured * kDeg, 1e-3f);
    }
}

TEST_F(JointAngles, LimitsOutOfRangeNeverCorrect) {
    Build(Humanoid());
    // The joints are turned well out first, so that a limit taken at face value would have
    // something to correct.
    N(kShoulderL)->SetWorldRotation(TurnZ(1.0f));
    N(9)->SetLocalTransform(Transform(Turn({0, 1, 0}, 1.0f), N(9)->mLocal.mTrans));
    N(kElbowL)->SetWorldRotation(Turn(kElbowAxis, 2.0f));
    N(kArmL)->SetWorldRotation(Turn({1, 0, 0}, 2.0f));
    const struct {
        float mMinH, mMaxH, mMinV, mMaxV;
    } kPivots[] = {
        {-1.6f, 0.2f, -0.2f, 0.2f}, {-0.2f, 1.6f, -0.2f, 0.2f}, {-0.2f, 0.2f, 0.1f, 0.2f},
        {-0.2f, 0.2f, -0.2f, -0.1f}, {0.1f, 0.2f, -0.2f, 0.2f}, {-0.2f, 0.2f, -1.5707964f, 0.2f},
    };
    // Each row spoils one value: a horizontal minimum or maximum beyond a quarter turn (1.6
    // against about 1.571), a range that leaves out 0, or, in the last row, a vertical minimum of
    // exactly minus a quarter turn.
    for (const auto& c : kPivots) {
        PivotJointAngleConstraint pivot(true, mpInstance, R(9), R(kSpine1), R(10));
        pivot.mMinHorizontalBend = c.mMinH;
        pivot.mMaxHorizontalBend = c.mMaxH;
        pivot.mMinVerticalBend = c.mMinV;
        pivot.mMaxVerticalBend = c.mMaxV;
        ConstrainedAngle angle;
        EXPECT_FALSE(pivot.ComputeLimit(angle, 1.0f)) << c.mMinH << " " << c.mMaxH << " " << c.mMinV;
    }
    BallJointAngleConstraint ball(true, mpInstance, R(kShoulderL), R(kChest), R(kArmL));
    // No swing can be below a negative maximum, so taken literally it would correct every pose. It
    // switches the limit off instead.
    ball.mMaxBend = -0.1f;
    ConstrainedAngle swing;
    swing.mAngle = 1.0f;
    EXPECT_FALSE(ball.ComputeLimit(swing, 1.0f));
    HingeJointAngleConstraint hinge(true, mpInstance, R(kElbowL), R(kArmL), R(kWristL), kElbowAxis, 0.0f);
    // A minimum above the maximum leaves no allowed angle at all; the hinge here and the twist
    // below both answer false and do not pick a side.
    hinge.mMinBend = 0.5f;
    hinge.mMaxBend = 0.4f;
    ConstrainedAngle bend;
    EXPECT_FALSE(hinge.ComputeLimit(bend, 1.0f));
    TwistJointAngleConstraint twist(true, mpInstance, R(kArmL), R(kShoulderL), R(kElbowL), Vector3(1, 0, 0));
    twist.mMinTwist = 0.5f;
    twist.mMaxTwist = 0.4f;
    ConstrainedAngle turn;
    EXPECT_FALSE(twist.ComputeLimit(turn, 1.0f));
    // Applied, none of them moves anything.
    const Transform shoulder = N(kShoulderL)->mLocal, elbowT = N(kElbowL)->mLocal, arm = N(kArmL)->mLocal;
    // Full weight, so that the unchanged transforms below come from the refused limits and not
    // from a correction scaled to zero.
    ball.mWeight = hinge.mWeight = twist.mWeight = 1.0f;
    ball.Apply();
    hinge.Apply();
    twist.Apply();
    EXPECT_EQ(N(kShoulderL)->mLocal.mRot, shoulder.mRot);
    EXPECT_EQ(N(kElbowL)->mLocal.mRot, elbowT.mRot);
    // The translation is compared too, because an elbow's correction can shift the joint as well
    // as turn it.
    EXPECT_EQ(N(kElbowL)->mLocal.mTrans, elbowT.mTrans);
    EXPECT_EQ(N(kArmL)->mLocal.mRot, arm.mRot);
}

// The neck with dependents beside the head: the first entries of the
// fixture's extra joints are classed as neck dependents.
class NeckLimits : public JointAngles {
protected:
    void BuildNeck(int32_t dependents) {
        auto s = Humanoid();
        for (int32_t i = 0; i < dependents; ++i)
            s->mEntries.PushBack(Joint(("neckdep" + std::to_string(i)).c_str(), kNeck,
                                       {0.02f * float(i + 1), 0.05f, 0.03f}));
        Build(std::move(s));
        // The class is written onto the built nodes, so this has to follow Build. The parent check
        // guards the assumption that the added joints start at index 24.
        for (int32_t i = 0; i < dependents; ++i) {
            ASSERT_EQ(N(24 + i)->Parent(), N(kNeck));
            N(24 + i)->mJointClass = eIKClass_NeckDependent;
        }
    }
    static constexpr int32_t kHead = 13;
};

TEST_F(NeckLimits, TheStateFollowsTheLimitAndFiveDependentsMove) {
    BuildNeck(6);
    BallJointAngleConstraint ball(true, mpInstance, R(kNeck), R(kChest), R(kHead));
    ball.mMaxBend = 0.2f;
    ball.mWeight = 1.0f;
    const struct {
        float mBend;
        int32_t mState;
    } kFrames[] = {{0.5f, 1}, {0.5f, 2}, {0.6f, 2}, {0.1f, 3}, {0.0f, 0}};
    // One constraint lives through all the frames, since the state depends on the frame before:
    // the first frame past the limit gives 1, further ones 2, the first one back inside 3, and the
    // next 0. ReferencePose resets the joints but not this state.
    for (const auto& f : kFrames) {
        SCOPED_TRACE(f.mBend);
        ReferencePose();
        N(kNeck)->SetWorldRotation(TurnZ(f.mBend));
        Transform locals[6];
        // Recorded after the neck is turned and before Apply, so a difference later on is the
        // constraint's work and not the neck's motion.
        for (int32_t i = 0; i < 6; ++i) locals[i] = N(24 + i)->mLocal;
        ball.Apply();
        EXPECT_EQ(ball.mLimitState, f.mState);
        if (f.mState == eIKNeckLimit_Engaging || f.mState == eIKNeckLimit_Engaged) {
            EXPECT_NEAR(Swing(kNeck, kChest), 0.2f, 1e-4f);
            EXPECT_FLOAT_EQ(ball.mLastAngle, 0.2f);
            // Five dependents are carried; the sixth only rides on the neck.
            int32_t carried = 0;
            for (int32_t i = 0; i < 6; ++i) carried += !NearV(N(24 + i)->mLocal.mTrans, locals[i].mTrans, 1e-6f);
            EXPECT_EQ(carried, 5);
        } else {
            // Inside the limit the stored angle is the measured one; past it, the limit itself is
            // stored, 0.2 and not 0.5.
            EXPECT_NEAR(ball.mLastAngle, f.mBend, 1e-4f);
            for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(N(24 + i)->mLocal.mTrans, locals[i].mTrans);
        }
    }
}

TEST_F(NeckLimits, EngagingWithAnUnchangedAngleHoldsTheStoredAngles) {
    BuildNeck(2);
    const Vector3 up(0, 1, 0);
    // Each form makes a fresh constraint, so its first Apply past the limit is the engaging one.
    for (const bool twistForm : {false, true}) {
        SCOPED_TRACE(twistForm);
        ReferencePose();
        const float stored[2] = {0.4f, 0.4f};
        if (!twistForm) {
            BallJointAngleConstraint ball(true, mpInstance, R(kNeck), R(kChest), R(kHead));
            ball.mMaxBend = 0.2f;
            ball.mWeight = 1.0f;
            N(kNeck)->SetWorldRotation(TurnZ(0.5f));
            ball.mLastAngle = Swing(kNeck, kChest);  // f would be 0 / 0
            for (int32_t i = 0; i < 2; ++i) ball.mDependentAngles[i] = stored[i];
            ball.Apply();
            EXPECT_EQ(ball.mLimitState, eIKNeckLimit_Engaging);
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_FLOAT_EQ(ball.mDependentAngles[i], stored[i]);
                // The neck is brought back from 0.5 to 0.2, yet the dependents must stand at the
                // stored 0.4 from the up axis. A division by the zero change of angle would show
                // up here as NaN.
                EXPECT_NEAR(AngleBetween(up, P(24 + i) - P(kNeck)), stored[i], 1e-4f);
            }
        } else {
            TwistJointAngleConstraint twist(true, mpInstance, R(kNeck), R(kChest), R(kHead), up);
            twist.mMinTwist = -0.2f;
            twist.mMaxTwist = 0.2f;
            twist.mWeight = 1.0f;
            N(kNeck)->SetWorldRotation(Turn(up, 0.5f));
            ConstrainedAngle measured;
            // Measured by the constraint itself, so the stored last angle equals what Apply will
            // find and the change between them is zero.
            twist.ComputeLimit(measured, 1.0f);
            twist.mLastAngle = measured.mAngle;
            for (int32_t i = 0; i < 2; ++i) twist.mDependentAngles[i] = stored[i];
            twist.Apply();
            EXPECT_EQ(twist.mLimitState, eIKNeckLimit_Engaging);
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_FLOAT_EQ(twist.mDependentAngles[i], stored[i]);
                EXPECT_TRUE(std::isfinite(P(24 + i).x) && std::isfinite(P(24 + i).z));
            }
        }
    }
}

TEST_F(NeckLimits, TheTwistFormHoldsDependentsAboutTheNeck) {
    BuildNeck(1);
    const Vector3 up(0, 1, 0);
    TwistJointAngleConstraint twist(true, mpInstance, R(kNeck), R(kChest), R(kHead), up);
    twist.mMinTwist = -0.2f;
    twist.mMaxTwist = 0.2f;
    twist.mWeight = 1.0f;
    // Free: the dependent's angle about the neck is recorded.
    twist.Apply();
    EXPECT_EQ(twist.mLimitState, eIKNeckLimit_Free);
    const Vector3 o = P(24) - P(kNeck);
    // The angle about y counts from +z toward +x. The offset (0.02, 0.05, 0.03) gives atan2(0.02,
    // 0.03), about 0.588.
    EXPECT_NEAR(twist.mDependentAngles[0], std::atan2(o.x, o.z), 1e-4f);
    // Twisted past the limit twice: the neck is held at the limit and the
    // dependent keeps its recorded angle and distance from the neck.
    for (const int32_t state : {eIKNeckLimit_Engaging, eIKNeckLimit_Engaged}) {
        // Only the pose starts over; the constraint keeps its state and recorded angle, which is
        // why the same twist of 0.6 gives Engaging first and Engaged second.
        ReferencePose();
        N(kNeck)->SetWorldRotation(Turn(up, 0.6f));
        twist.Apply();
        EXPECT_EQ(twist.mLimitState, state);
        ConstrainedAngle now(up, R(kNeck), R(kChest), R(kHead));
        EXPECT_NEAR(now.mAngle, 0.2f, 1e-4f);
        EXPECT_NEAR(Length(P(24) - P(kNeck)), Length(o), 1e-4f);
        EXPECT_TRUE(std::isfinite(twist.mDependentAngles[0]));
    }
}

}  // namespace jointangleconstraint_test
