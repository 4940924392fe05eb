// The joint-space geometry of the IK constraints: shortest arcs, angle
// wrapping, swing and twist, bends against the reference pose, the hinge
// middle point and the constraint axes of a fixture arm and hand.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/iktest.h"

namespace ikgeometry_test {

using namespace iktest;
using posetest::Near;
using posetest::TurnZ;

constexpr float kPi = 3.14159265f;

TEST(IKGeometry, ShortestArcsTakeOneDirectionOntoTheOther) {
    const struct {
        Vector3 mFrom, mTo;
    } kCases[] = {
        {{1, 0, 0}, {0, 1, 0}},  {{0, 0, 3}, {0, 2, 2}},   {{1, 2, 3}, {-3, 1, 0.5f}},
        {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -4, 0}},  {{0, 0, 1}, {0, 0, -1}},
        {{0, 0, -1}, {0, 0, 1}}, {{-1, -1, 0}, {1, 1, 0}}, {{0.3f, -0.2f, -0.9f}, {-0.3f, 0.2f, 0.9f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mFrom.x << " " << c.mFrom.y << " " << c.mFrom.z);
        const Quaternion q = ShortestArcRotation(c.mFrom, c.mTo);
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-5f);
        EXPECT_TRUE(NearV(c.mFrom.Normalized() * q, c.mTo.Normalized()));
        if (Dot(c.mFrom.Normalized(), c.mTo.Normalized()) < -0.999f) {
            // Half a turn about an axis perpendicular to the first direction.
            EXPECT_NEAR(q.w, 0.0f, 1e-6f);
            EXPECT_NEAR(Dot(Vector3(q.x, q.y, q.z), c.mFrom), 0.0f, 1e-5f);
        }
    }
    // Zero vectors and equal directions: no turn.
    EXPECT_EQ(ShortestArcRotation(Vector3(), Vector3(1, 0, 0)), Quaternion());
    EXPECT_EQ(ShortestArcRotation(Vector3(1, 0, 0), Vector3()), Quaternion());
    EXPECT_TRUE(Near(ShortestArcRotation(Vector3(0, 2, 0), Vector3(0, 5, 0)), Quaternion(), 1e-6f));
}

TEST(IKGeometry, AnglesWrapIntoThePeriodAroundZero) {
    const float twoPi = 6.2831855f;
    const struct {
        float mAngle, mPeriod, mWrapped;
    } kCases[] = {
        {1.5f * kPi, twoPi, -0.5f * kPi},
        {-kPi, twoPi, kPi},
        {kPi, twoPi, kPi},
        {0.5f, twoPi, 0.5f},
        {3.5f * kPi, twoPi, -0.5f * kPi},
        {-2.5f * kPi, twoPi, -0.5f * kPi},
        {100.0f, 90.0f, 10.0f},
        {-50.0f, 90.0f, 40.0f},
    };
    for (const auto& c : kCases)
        EXPECT_NEAR(WrapAngle(c.mAngle, c.mPeriod), c.mWrapped, 1e-4f) << c.mAngle << " in " << c.mPeriod;
    EXPECT_NEAR(AngleBetween(Vector3(1, 0, 0), Vector3(0, 3, 0)), 0.5f * kPi, 1e-6f);
    EXPECT_NEAR(AngleBetween(Vector3(1, 0, 0), Vector3(-2, 0, 0)), kPi, 1e-6f);
    Vector3 out(9, 9, 9);
    EXPECT_FALSE(RejectFromAxis(Vector3(1, 1, 0), Vector3(0, 1e-4f, 0), out));
    EXPECT_EQ(out, Vector3());
    EXPECT_TRUE(RejectFromAxis(Vector3(1, 1, 0), Vector3(0, 2, 0), out));
    EXPECT_TRUE(NearV(out, Vector3(1, 0, 0)));
}

TEST(IKGeometry, SwingAndTwistRecomposeTheRotation) {
    const Quaternion kRotations[] = {Quaternion(Vector3(1, 2, 3).Normalized(), 1.2f),
                                     Quaternion(Vector3(0, 1, 0), 0.7f), Quaternion(Vector3(1, 0, 0), 2.5f),
                                     Quaternion(Vector3(-1, 0.2f, 0.1f).Normalized(), -2.9f)};
    const Vector3 kAxes[] = {{0, 1, 0}, {1, 0, 0}, Vector3(1, 1, 0).Normalized()};
    for (const Quaternion& q : kRotations)
        for (const Vector3& axis : kAxes) {
            Quaternion swing, twist;
            DecomposeSwingTwist(q, axis, swing, twist);
            EXPECT_TRUE(Near(twist * swing, q));
            // The twist turns about the axis; the swing turns about a perpendicular.
            EXPECT_TRUE(NearV(Cross(Vector3(twist.x, twist.y, twist.z), axis), Vector3()));
            EXPECT_NEAR(Dot(Vector3(swing.x, swing.y, swing.z), axis), 0.0f, 1e-5f);
            EXPECT_TRUE(Near(SwingOf(q, axis), swing));
        }
}

TEST(IKGeometry, HingeMiddlePositionsAndTheirFallback) {
    const Vector3 root(0, 0, 0), end(2, 0, 0), z(0, 0, 1);
    // A right angle at the middle: the middle joint lands on the circle over the chord.
    EXPECT_TRUE(NearV(HingeMiddlePosition(Vector3(1, 0.5f, 0), root, end, z, 0.5f * kPi), Vector3(1, 1, 0)));
    const Vector3 bent = HingeMiddlePosition(Vector3(1, 0.5f, 0), root, end, z, 1.0f);
    EXPECT_NEAR(AngleBetween(bent - root, end - bent), 1.0f, 1e-3f);  // bent by the angle
    // Angle 0, or root on the end: the point at the middle's fractional distance.
    EXPECT_TRUE(NearV(
        HingeMiddlePosition(Vector3(0.5f, 1, 0), root, end, z, 0.0f),
        end * (Length(Vector3(0.5f, 1, 0)) / (Length(Vector3(0.5f, 1, 0)) + Length(Vector3(-1.5f, 1, 0))))));
    EXPECT_TRUE(NearV(HingeMiddlePosition(Vector3(0, 1, 0), root, root, z, 1.0f), root));
    EXPECT_TRUE(NearV(HingeMiddlePosition(root, root, root, z, 0.0f), root));
}

using JointGeometry = IKRig;

TEST_F(JointGeometry, BendsAgainstTheReferencePose) {
    Make(Humanoid());
    ReferencePose();
    // Still in the reference pose: no bend, with or without the child.
    EXPECT_TRUE(Near(BendRotation(R(kElbowL), R(kArmL)), Quaternion()));
    EXPECT_TRUE(Near(BendRotation(R(kElbowL), R(kArmL), R(kWristL)), Quaternion()));
    EXPECT_TRUE(Near(JointDeltaRotation(R(kElbowL), R(kArmL)), Quaternion()));
    EXPECT_NEAR(ReferenceBendAngle(R(kElbowL), R(kArmL), R(kWristL)), 0.0f, 1e-5f);
    EXPECT_NEAR(ReferenceBendAngle(R(kElbowL), R(kArmL)), 0.0f, 1e-5f);
    EXPECT_TRUE(NearV(BoneAxis(R(kElbowL), R(kArmL)), Vector3(1, 0, 0)));
    EXPECT_TRUE(NearV(BoneAxis(R(13), R(kNeck)), Vector3(0, 1, 0)));  // the head's own rule
    // The elbow turned a quarter about z: the forearm's bend is that turn.
    N(kElbowL)->SetWorldRotation(TurnZ(0.5f * kPi));
    EXPECT_TRUE(Near(BendRotation(R(kElbowL), R(kArmL), R(kWristL)), TurnZ(0.5f * kPi)));
    EXPECT_TRUE(Near(BendRotation(R(kElbowL), R(kArmL)), TurnZ(0.5f * kPi)));
    EXPECT_TRUE(NearV(P(kWristL), P(kElbowL) + Vector3(0, 0.3f, 0)));
}

TEST_F(JointGeometry, TheAxesOfAnArmAndAHand) {
    auto s = Humanoid();
    s->mEntries.PushBack(Joint("indexF1_L", kWristL, {0.1f, 0, 0.03f}));
    s->mEntries.PushBack(Joint("pinkyF1_L", kWristL, {0.1f, 0, -0.03f}));
    s->mEntries.PushBack(Joint("thumb1_L", kWristL, {0.05f, 0, 0.05f}));
    ParticleIKSkeleton* ik = Make(std::move(s));
    EXPECT_TRUE(NearV(ElbowHingeAxis(R(kElbowL), R(kArmL), R(kWristL)), Vector3(0, -1, 0)));
    EXPECT_TRUE(NearV(ElbowHingeAxis(R(kElbowR), R(19), R(kWristR)), Vector3(0, 1, 0)));
    EXPECT_TRUE(NearV(ThumbHingeAxis(R(26), R(kWristL)), Vector3(0, 1, 0)));
    EXPECT_TRUE(NearV(TwistAxis(R(kElbowL), R(kArmL), R(kWristL)), Vector3(1, 0, 0)));
    EXPECT_TRUE(NearV(TwistAxis(R(9), R(kSpine1), R(10)), Vector3(0, 1, 0)));  // not a limb
    EXPECT_TRUE(NearV(TwistAxis(R(kElbowL), R(kArmL), nullptr), Vector3(1, 0, 0)));
    // Across the knuckles; the right hand has none, so its roles read joint 0.
    EXPECT_TRUE(NearV(FingerHingeAxis(ik, R(24)), Vector3(0, 0, -1)));
    EXPECT_EQ(FingerHingeAxis(ik, R(kWristR)), Vector3());
}

}  // namespace ikgeometry_test
