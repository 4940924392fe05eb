// Quaternion: product order, normalisation guard, Euler conventions,
// directions, axis-angle and rotation vectors, slerp and the spline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/mathtest.h"
#include "gameengine/core/math/quaternion.h"

namespace {

// The value is rounded to float once, so the pole test can compare the returned angle for exact
// equality.
const float kHalfPiF = float(3.14159265358979323846 / 2.0);

// Vectors stand on the left, so v * (a * b) turns v by b and then by a. All ordered pairs are
// tried because rotations about different axes do not commute.
TEST(Quaternion, ProductAppliesRightOperandFirst) {
    const Quaternion rotations[] = {AxisAngle(kX, 0.5f), AxisAngle(kY, 1.2f), AxisAngle(kZ, -2.0f),
                                    AxisAngle(Vector3(1, 2, 3).Normalized(), 0.8f)};
    const Vector3 v{0.3f, -1.5f, 2.0f};
    for (const Quaternion& a : rotations)
        for (const Quaternion& b : rotations)
            EXPECT_TRUE(Near(v * (a * b), (v * b) * a)) << a << " " << b;
    // A quarter turn about Z takes +X to +Y; about Y it takes +Z to +X.
    EXPECT_TRUE(Near(kX * AxisAngle(kZ, kPi / 2), kY));
    EXPECT_TRUE(Near(kZ * AxisAngle(kY, kPi / 2), kX));
}

TEST(Quaternion, NormalizeGivesIdentityBelowGuard) {
    struct Case {
        Quaternion in, out;
    };
    // The rows bracket the guard: the third one has squared length 3e-22 and gives the identity,
    // while 1e-18 is still divided. A component's sign survives the division, as -4 / 5 = -0.8
    // shows.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{1e-11f, 0, 0, 0}, {0, 0, 0, 1}},
        {{-1e-11f, 1e-11f, 0, -1e-11f}, {0, 0, 0, 1}},
        {{1e-9f, 0, 0, 0}, {1, 0, 0, 0}},  // squared 1e-18: divided
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, 3, 0, -4}, {0, 0.6f, 0, -0.8f}},
    };
    for (const Case& c : cases) {
        Quaternion q = c.in;
        q.Normalize();
        EXPECT_TRUE(Near(q, c.out, 1e-7f)) << c.in;
    }
}

TEST(Quaternion, EulerSettersComposeInTheirOrders) {
    // Each triple has three nonzero angles; with one at zero, some of the composition orders would
    // coincide and the test could not tell them apart.
    const Vector3 angles[] = {{0.3f, 0.7f, -0.4f}, {-1.2f, 2.5f, 1.0f}, {2.0f, -0.6f, 0.9f}};
    const Vector3 v{0.2f, 1.1f, -0.7f};
    for (const Vector3& a : angles) {
        const Quaternion qx = AxisAngle(kX, a.x), qy = AxisAngle(kY, a.y), qz = AxisAngle(kZ, a.z);
        Quaternion yzx, zyx;
        yzx.SetEuler(a.x, a.y, a.z);
        zyx.SetEulerAngles(a.x, a.y, a.z);
        EXPECT_TRUE(Near(yzx, qy * qz * qx)) << a;
        EXPECT_TRUE(Near(zyx, qz * qy * qx)) << a;
        // X turns first in both.
        EXPECT_TRUE(Near(v * yzx, ((v * qx) * qz) * qy)) << a;
        EXPECT_TRUE(Near(v * zyx, ((v * qx) * qy) * qz)) << a;
    }
}

TEST(Quaternion, EulerRoundTrips) {
    // Pairs a setter with the getter that undoes it, so that one loop can run both conventions.
    struct Convention {
        void (Quaternion::*set)(float, float, float);
        // GetEulerAngles also has a Vector3 overload; the type of this member selects the form
        // with three floats.
        void (Quaternion::*get)(float&, float&, float&) const;
        // The middle angle of the composition has to stay strictly between the poles. Outside that
        // range another triple describes the same rotation, and the getter could return that one
        // instead.
        std::vector<Vector3> angles;
    };
    const Convention conventions[] = {
        // YZX: x and y in (-pi, pi], z within the poles.
        {&Quaternion::SetEuler,
         &Quaternion::GetEuler,
         {{0.3f, 0.7f, -0.4f}, {0, 0, 0}, {-1.2f, 2.5f, 1.0f}, {2.9f, -3.0f, -1.4f}, {-3.1f, 0.05f, 1.45f}}},
        // ZYX: x and z in (-pi, pi], y within the poles.
        {&Quaternion::SetEulerAngles,
         &Quaternion::GetEulerAngles,
         {{0.3f, 0.7f, -0.4f}, {0, 0, 0}, {-1.2f, 1.0f, 2.5f}, {2.9f, -1.4f, -3.0f}, {-3.1f, 1.5f, 0.05f}}},
    };
    for (const Convention& c : conventions)
        for (const Vector3& a : c.angles) {
            Quaternion q;
            (q.*c.set)(a.x, a.y, a.z);
            Vector3 back;
            (q.*c.get)(back.x, back.y, back.z);
            EXPECT_TRUE(Near(back, a, 2e-5f)) << a;
        }
}

TEST(Quaternion, EulerPolesFoldIntoOneAngle) {
    struct Case {
        bool zyx;
        Vector3 in, out;
    };
    // At a pole the first and last turns share one axis, so only their sum or difference is left.
    // With 0.4 and 0.9, YZX gives 0.9 + 0.4 = 1.3 at the upper pole and 0.9 - 0.4 = 0.5 at the
    // lower; ZYX gives 0.4 - 0.9 = -0.5 and 0.4 + 0.9 = 1.3.
    const Case cases[] = {
        // YZX at z = +-pi/2: x folds into y.
        {false, {0.4f, 0.9f, kHalfPiF}, {0, 1.3f, kHalfPiF}},
        {false, {0.4f, 0.9f, -kHalfPiF}, {0, 0.5f, -kHalfPiF}},
        // ZYX at y = +-pi/2: z folds into x.
        {true, {0.4f, kHalfPiF, 0.9f}, {-0.5f, kHalfPiF, 0}},
        {true, {0.4f, -kHalfPiF, 0.9f}, {1.3f, -kHalfPiF, 0}},
    };
    for (const Case& c : cases) {
        // The second quaternion is rebuilt from the folded angles, to show that folding changes
        // the triple but not the rotation.
        Quaternion q, again;
        Vector3 back;
        if (c.zyx) {
            q.SetEulerAngles(c.in.x, c.in.y, c.in.z);
            q.GetEulerAngles(back.x, back.y, back.z);
            again.SetEulerAngles(back.x, back.y, back.z);
        } else {
            q.SetEuler(c.in.x, c.in.y, c.in.z);
            q.GetEuler(back.x, back.y, back.z);
            again.SetEuler(back.x, back.y, back.z);
        }
        EXPECT_TRUE(Near(back, c.out, 2e-5f)) << c.in;
        // The first check allows 2e-5 on all angles; the pole angle itself must be exactly the
        // quarter turn.
        EXPECT_EQ(c.zyx ? back.y : back.z, c.zyx ? c.out.y : c.out.z) << "pole angle exact";
        EXPECT_TRUE(SameRotation(again, q)) << c.in;
    }
}

TEST(Quaternion, DirectionTurnsForwardWithoutRoll) {
    // The two vertical directions leave the heading undetermined, so they need an answer of their
    // own. The last entry is slightly too long but still inside the accepted length window.
    const Vector3 dirs[] = {kZ,
                            kX,
                            -kZ,
                            -kX,
                            kY,
                            -kY,
                            Vector3(1, 2, 3).Normalized(),
                            Vector3(-0.3f, -0.5f, 0.8f).Normalized(),
                            kZ * 1.0000005f};
    for (const Vector3& d : dirs) {
        const Quaternion q(d);
        // Starting from an unrelated rotation shows that SetDirection replaces the whole value and
        // does not turn the old one further.
        Quaternion set(0.1f, 0.2f, 0.3f, 0.9f), angles;
        set.SetDirection(d);
        angles.SetDirectionAngles(d);
        EXPECT_TRUE(Near(Vector3::Forward * q, d.Normalized())) << d;
        // Without roll, the turned X axis stays horizontal, so its y component is zero.
        EXPECT_NEAR((kX * q).y, 0.0f, 1e-6f) << "no roll for " << d;
        EXPECT_TRUE(Near(set, q)) << d;
        EXPECT_TRUE(SameRotation(angles, q)) << d;
    }
}

TEST(Quaternion, DirectionOfWrongLengthIsIgnored) {
    // 1.00001 is already refused while the previous test's 1.0000005 is accepted, so callers must
    // normalise a direction first and can't rely on a loose tolerance.
    const Vector3 bad[] = {{0, 0, 2}, {0, 0, 1.00001f}, {0, 0.5f, 0}, {0, 0, 0}};
    // Its squared length is 0.95, so even a mere renormalisation by a setter would show up in the
    // exact comparisons.
    const Quaternion before(0.1f, 0.2f, 0.3f, 0.9f);
    for (const Vector3& d : bad) {
        // A constructor has no earlier value to keep, so a refused direction gives the identity,
        // whereas the two setters leave their object untouched.
        EXPECT_EQ(Quaternion(d), Quaternion::Identity) << d;
        Quaternion set = before, angles = before;
        set.SetDirection(d);
        angles.SetDirectionAngles(d);
        EXPECT_EQ(set, before) << d;
        EXPECT_EQ(angles, before) << d;
    }
}

TEST(Quaternion, DirectionSlightlyLongerThanOneStaysARotation) {
    // Within the unit window but |y| > 1: the pitch is taken as a quarter turn.
    const Vector3 up{0, 1.0000005f, 0};
    const Quaternion q(up);
    // The inverse sine of a value above 1 is NaN, so a y of 1.0000005 must be limited before it
    // becomes a pitch.
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w)) << q;
    EXPECT_TRUE(Near(Vector3::Forward * q, kY));
}

TEST(Quaternion, AxisAngle) {
    struct Case {
        Quaternion q;
        Vector3 axis;
        float angle;
    };
    const Vector3 diag = Vector3(1, 1, 0).Normalized();
    // The angle is twice the arc cosine of w: w = -1 gives 2 * pi. With no vector part there is no
    // axis to recover, so kX stands in, and w just above 1 must give angle 0 instead of NaN.
    const Case cases[] = {
        {Quaternion::Identity, kX, 0.0f},    {AxisAngle(kY, kPi / 2), kY, kPi / 2},
        {AxisAngle(diag, 1.0f), diag, 1.0f}, {AxisAngle(-kZ, 2.5f), -kZ, 2.5f},
        {{0, 0, 0, -1}, kX, 6.2831855f},    // a full turn: no axis of its own
        {{0, 0, 0, 1.0000001f}, kX, 0.0f},  // rounding above 1 still means no rotation
    };
    for (const Case& c : cases) {
        Vector3 axis;
        // No case expects a negative angle, so an angle left unwritten would fail.
        float angle = -1;
        c.q.GetAxisAngle(axis, angle);
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.q;
        EXPECT_TRUE(Near(axis, c.axis)) << c.q;
    }
}

TEST(Quaternion, FromAxisAndAngle) {
    const Quaternion quarter(kY, kPi / 2);
    EXPECT_TRUE(Near(Vector3(1, 0, 0) * quarter, Vector3(0, 0, -1))) << quarter;
    // An axis that is not of unit length is normalised with the rest.
    const Quaternion scaled(Vector3(0, 3, 0), kPi / 2);
    EXPECT_NEAR(scaled.LengthSquared(), 1.0f, 1e-6f);
    // The axis length leaks into the angle. Axis length 3 and half angle 45 degrees give a squared
    // length of 9 * 0.5 + 0.5 = 5, so w is 0.7071 / 2.2361 = 0.316 instead of 0.7071, a turn of
    // about 143 degrees. Pass a unit axis to get the angle asked for.
    EXPECT_NEAR(scaled.w, std::cos(kPi / 4) / std::sqrt(9 * 0.5f + 0.5f), 1e-6f);
    // A zero axis leaves no rotation.
    EXPECT_TRUE(Near(Quaternion(Vector3(), 1.0f), Quaternion::Identity, 1e-7f));
    // With angle 0 the raw value is already (0, 0, 0, 1), so the match is exact; the line above
    // normalises cos(0.5) and allows for rounding.
    EXPECT_EQ(Quaternion(Vector3(), 0.0f), Quaternion::Identity);
}

// The named builder is the constructor's rotation; a zero axis is the identity.
TEST(Quaternion, FromAxisAngleNamesTheConstructor) {
    const struct {
        Vector3 axis;
        float angle;
    } cases[] = {{kY, kPi / 2}, {Vector3(0, 3, 0), 1.0f}, {-kZ, 2.5f}, {Vector3(), 1.0f}, {Vector3(), 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(Quaternion::FromAxisAngle(c.axis, c.angle), Quaternion(c.axis, c.angle)) << c.angle;
    // The raw value is (0, 0, 0, cos(1)), about 0.54 in w, which normalising brings back to 1.
    EXPECT_TRUE(Near(Quaternion::FromAxisAngle(Vector3(), 2.0f), Quaternion::Identity, 1e-7f));
    EXPECT_TRUE(Near(Vector3(1, 0, 0) * Quaternion::FromAxisAngle(kY, kPi / 2), Vector3(0, 0, -1)));
}

TEST(Quaternion, RotationVectors) {
    // A rotation vector points along the axis and its length is the angle. The lengths lie below,
    // at and above the 0.06499675 switch; all stay under pi, beyond which the shorter way round
    // would be a different vector.
    const Vector3 vectors[] = {{0, 0, 0},         {0.01f, 0, 0}, {0, 0.05f, 0.03f}, {0, 0.06499675f, 0},
                               {0.04f, 0.05f, 0}, {1, 2, -0.5f}, {0, 3.0f, 0}};
    for (const Vector3& v : vectors) {
        const Quaternion q = QuaternionFromRotationVector(v);
        const float theta = v.Length();
        // The zero vector has no direction, and dividing by its length would give NaN.
        const Quaternion expected = theta > 0 ? AxisAngle(v / theta, theta) : Quaternion::Identity;
        EXPECT_TRUE(Near(q, expected, 1e-6f)) << v;
        EXPECT_TRUE(Near(q.ToRotationVector(), v, 2e-5f)) << v;
        // The argument scales the resulting vector, -2 meaning twice the angle the other way; the
        // error doubles with it, hence the doubled tolerance.
        EXPECT_TRUE(Near(q.GetRotationVector(-2.0f), v * -2.0f, 4e-5f)) << v;
        // The fourth component must not matter, so it is set to 9 and the results are compared
        // exactly.
        EXPECT_EQ(QuaternionFromRotationVector4(Vector4(v, 9.0f)), q) << v;
    }
    // The short-angle series meets the exact form at the switch.
    const float edge = 0.06499675f;
    // The series for sin(t / 2) / t is 1/2 - t * t / 48, and 0.020833334 is 1/48. At the switch
    // the next term, t^4 / 3840, is about 5e-9, so both forms agree well within 1e-7.
    EXPECT_NEAR(0.5f - edge * edge * 0.020833334f, std::sin(edge * 0.5f) / edge, 1e-7f);
    // A turn this small, about 2e-7 radians, is answered with an exact zero vector.
    EXPECT_EQ(Quaternion(1e-7f, 0, 0, 1).ToRotationVector(), Vector3());
}

TEST(Quaternion, UnitAndClosenessTests) {
    struct Case {
        Quaternion q;
        bool roughlyUnit, validRotation;
    };
    // The rough test accepts lengths 0.96 and 1.0009 but refuses 0.94 and 1.06. The rotation test
    // is tighter, and not symmetric in these rows: 0.9995 passes, while 1.0009 fails.
    const Case cases[] = {
        {{0, 0, 0, 1}, true, true},        {{0, 0, 0, 0.96f}, true, false},
        {{0, 0, 0, 1.06f}, false, false},  {{0, 0, 0, 0.94f}, false, false},
        {{0, 0, 0, 0.9995f}, true, true},  {{0, 0, 0, 1.0009f}, true, false},  // w above 1
        {{0.6f, 0, 0, -0.8f}, true, true}, {{0, 0, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.q.IsRoughlyUnit(), c.roughlyUnit) << c.q;
        EXPECT_EQ(c.q.IsValidRotation(), c.validRotation) << c.q;
    }
    const Quaternion q = AxisAngle(Vector3(1, 2, 3).Normalized(), 0.7f);
    const Quaternion nudged = q * AxisAngle(kZ, 0.0002f);  // components differ by about 1e-4
    EXPECT_TRUE(q.IsClose(nudged, 1.0f));
    // q and -q are the same rotation, so closeness must hold for either sign.
    EXPECT_TRUE(q.IsClose(-nudged, 1.0f));
    // The second argument scales the tolerance: a difference of about 1e-4 passes at 1 and fails
    // at 0.3. At 0 even a value compared with itself fails, so the comparison is strict.
    EXPECT_FALSE(q.IsClose(nudged, 0.3f));
    EXPECT_FALSE(q.IsClose(q, 0.0f));
}

TEST(Quaternion, RoughAlignmentAllowsUpTo89Degrees) {
    struct Case {
        Quaternion a, b;
        bool aligned;
    };
    const float deg = kPi / 180.0f;
    const Quaternion tilt = AxisAngle(Vector3(1, 0, 1).Normalized(), 0.4f);
    // The rows at 88 and 89.5 degrees enclose the limit. The tilted rows show that only the
    // rotation between the two counts, and that the stored sign does not.
    const Case cases[] = {
        {Quaternion::Identity, Quaternion::Identity, true},
        {Quaternion::Identity, AxisAngle(kY, 45 * deg), true},
        {Quaternion::Identity, AxisAngle(kY, 88 * deg), true},
        {Quaternion::Identity, AxisAngle(kY, 89.5f * deg), false},
        {Quaternion::Identity, AxisAngle(kX, 120 * deg), false},
        {tilt, tilt * AxisAngle(kZ, 60 * deg), true},
        {tilt, -tilt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuaternionsRoughlyAligned(c.a, c.b), c.aligned) << c.a << " " << c.b;
}

TEST(Quaternion, RoughAlignmentRejectsOppositeImages) {
    // Half turns about axes in the x-z plane send forward and left to their
    // opposites; rounding can put the dot product just below -1.
    for (int i = 0; i < 64; ++i) {
        // The step is 2 * pi / 64, so the 64 axes go once round the circle while the turn angle
        // grows by 0.1 each time.
        const float a = float(i) * 0.0981748f;
        const Quaternion base =
            AxisAngle(Vector3(std::cos(a), 0.3f, std::sin(a)).Normalized(), 0.1f * float(i));
        // (0, 1, 0, 0) is a half turn about Y. As the right operand it acts before base, reversing
        // x and z first.
        const Quaternion flipped = base * Quaternion(0, 1, 0, 0);
        EXPECT_FALSE(QuaternionsRoughlyAligned(base, flipped)) << i;
    }
}

TEST(Quaternion, SlerpEndPointsAndShortestPath) {
    const Quaternion a = AxisAngle(kX, 0.3f), b = AxisAngle(Vector3(0, 1, 1).Normalized(), 1.9f);
    Quaternion out;
    for (const Quaternion& to : {b, -b}) {
        Quaternion::SlerpShortestPath(out, a, to, 0.0f);
        EXPECT_TRUE(Near(out, a)) << to;
        Quaternion::SlerpShortestPath(out, a, to, 1.0f);
        // When the dot product is negative the target is negated, not the start, so the curve ends
        // at -to, the same rotation with the other sign.
        EXPECT_TRUE(Near(out, Dot(a, to) < 0 ? -to : to)) << to;
    }
    struct Case {
        Quaternion a, b;
        float t;
        Quaternion expected;
    };
    // Outside 0 to 1 the turn carries on at the same rate: t = 2 on a quarter turn gives a half
    // turn, t = -1 a quarter turn backwards. The last two rows have no angle between the ends once
    // the sign is settled, so dividing by its sine has to be avoided.
    const Case cases[] = {
        {AxisAngle(kZ, 0), AxisAngle(kZ, kPi / 2), 0.5f, AxisAngle(kZ, kPi / 4)},
        {AxisAngle(kZ, 0), -AxisAngle(kY, kPi / 2), 0.5f, AxisAngle(kY, kPi / 4)},  // the short way
        {AxisAngle(kZ, 0), AxisAngle(kZ, kPi / 2), 2.0f, AxisAngle(kZ, kPi)},       // t is not clamped
        {AxisAngle(kZ, 0), AxisAngle(kZ, kPi / 2), -1.0f, AxisAngle(kZ, -kPi / 2)},
        {b, -b, 0.3f, b},
        {b, b, 0.7f, b},
    };
    for (const Case& c : cases) {
        Quaternion::SlerpShortestPath(out, c.a, c.b, c.t);
        EXPECT_TRUE(Near(out, c.expected)) << c.a << " " << c.b << " t " << c.t;
        Quaternion viaSlerp;
        // Slerp takes its output last, SlerpShortestPath first; both must give identical
        // components.
        Quaternion::Slerp(c.a, c.b, c.t, viaSlerp);
        EXPECT_EQ(viaSlerp, out);
    }
}

TEST(Quaternion, SlerpOfNearlyEqualRotationsBlendsLinearly) {
    const Quaternion a = Quaternion::Identity;
    const Quaternion b = AxisAngle(kY, 0.002f);  // dot product 0.9999995
    // If the keys were further apart the curve would not take the linear branch, and the exact
    // comparison below would mean nothing.
    ASSERT_GE(double(Dot(a, b)), 0.999999);
    for (float t : {0.25f, 0.5f, 0.9f}) {
        Quaternion out;
        Quaternion::SlerpShortestPath(out, a, b, t);
        // The blend is not normalised afterwards. The loss of length is tiny, about 1.25e-7 at the
        // midpoint.
        EXPECT_EQ(out, a * (1.0f - t) + b * t) << t;
    }
}

// Runs each spline test under one sign mode, given by the parameter. The mode is a global setting
// that outlives the fixture, so TearDown puts back false for the tests that follow.
class QuaternionSpline : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetQuaternionSplineSignMode(GetParam()); }
    void TearDown() override { SetQuaternionSplineSignMode(false); }

    // Taking the keys as a reference to an array keeps their count of four in the type. The curve
    // runs from keys[1] to keys[2]; the outer two only shape it.
    static Quaternion Eval(const Quaternion (&keys)[4], float t) {
        Quaternion out;
        InterpolateQuaternionSpline(keys, out, t);
        return out;
    }
};

TEST_P(QuaternionSpline, PassesThroughInnerKeysAndClamps) {
    const Quaternion q0 = AxisAngle(kX, -0.4f), q1 = AxisAngle(Vector3(1, 1, 0).Normalized(), 0.3f),
                     q2 = AxisAngle(kY, 1.1f), q3 = AxisAngle(Vector3(0, 1, 1).Normalized(), 1.8f);
    // The same rotations with some keys stored in the other hemisphere.
    const Quaternion keySets[][4] = {{q0, q1, q2, q3}, {-q0, q1, -q2, q3}, {q0, -q1, q2, -q3}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& keys : keySets) {
        struct Case {
            float t;
            Quaternion expected;
        };
        // t is clamped to 0 and 1, and NaN counts as 0, so bad times still land on an inner key.
        // The comparison ignores sign because the keys may be stored in either hemisphere.
        const Case cases[] = {{0.0f, q1}, {1.0f, q2}, {-0.5f, q1}, {3.0f, q2}, {nan, q1}};
        for (const Case& c : cases)
            EXPECT_TRUE(SameRotation(Eval(keys, c.t), c.expected)) << "t " << c.t << " keys " << keys[0];
        for (float t : {0.25f, 0.5f, 0.75f})
            EXPECT_NEAR(Eval(keys, t).LengthSquared(), 1.0f, 1e-5f);
    }
}

TEST_P(QuaternionSpline, EvenKeysAboutOneAxisStayOnIt) {
    const float step = kPi / 6;
    const Quaternion keys[4] = {AxisAngle(kY, 0), AxisAngle(kY, step), AxisAngle(kY, 2 * step),
                                AxisAngle(kY, 3 * step)};
    // Symmetric about the middle of the segment.
    EXPECT_TRUE(SameRotation(Eval(keys, 0.5f), AxisAngle(kY, 1.5f * step), 1e-6f));
    // Starting at the angle of keys[1], 30 degrees, makes the first sample already have to pass
    // it; the samples must then rise and stay below the 60 degrees of keys[2].
    float last = step;
    for (float t : {0.1f, 0.3f, 0.6f, 0.9f}) {
        const Quaternion q = Eval(keys, t);
        // All keys have zero x and z, so the result must have exact zeros there too, without a
        // tolerance.
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        const float angle = 2 * std::atan2(q.y, q.w);
        EXPECT_GT(angle, last) << t;
        EXPECT_LT(angle, 2 * step) << t;
        last = angle;
    }
}

// Keys more than a quarter turn apart: per-step signs flip part-way through
// the segment and the curve jumps; signs fixed per segment keep it smooth.
TEST(QuaternionSplineSigns, FixedSignsKeepWideKeysContinuous) {
    // The dot product of the two inner keys is about -0.004, almost a half turn apart. With the
    // product so near zero, a small move along the curve is enough to change which sign looks
    // nearer.
    const Quaternion keys[4] = {{-0.0881f, -0.4716f, -0.5927f, 0.6470f},
                                {0.5916f, 0.0604f, 0.4469f, -0.6683f},
                                {0.7237f, -0.4110f, -0.0950f, 0.5462f},
                                {0.3758f, 0.2416f, 0.3549f, -0.8212f}};
    // Walks the segment in 200 steps and returns the largest turn between neighbouring samples, in
    // radians. It sets the global sign mode itself and resets it to false before returning.
    auto largestStep = [&keys](bool fixedSigns) {
        SetQuaternionSplineSignMode(fixedSigns);
        Quaternion prev;
        InterpolateQuaternionSpline(keys, prev, 0.0f);
        float largest = 0.0f;
        for (int i = 1; i <= 200; ++i) {
            Quaternion q;
            InterpolateQuaternionSpline(keys, q, float(i) / 200.0f);
            // The absolute value treats q and -q as one rotation, so a mere sign change is not
            // counted as a jump; the cap at 1 keeps rounding from making acos return NaN.
            largest = std::max(largest, 2.0f * std::acos(std::min(1.0f, std::fabs(Dot(prev, q)))));
            prev = q;
        }
        SetQuaternionSplineSignMode(false);
        return largest;
    };
    // Covering about 3.13 radians in 200 steps takes at least 0.016 per step on average, so 0.05
    // leaves room for uneven speed, while a jump exceeds 0.15.
    EXPECT_LT(largestStep(true), 0.05f);
    EXPECT_GT(largestStep(false), 0.15f);
}

// The normalised blend along the shorter arc: s a + (b - s a) t with s the
// sign of dot(a, b), then normalised; t is not clamped, and blending a
// rotation with its own negation gives that negation, never zero.
TEST(Quaternion, LerpShortestPathBlendsAlongTheShorterArc) {
    const auto unit = [](Quaternion q) {
        q.Normalize();
        return q;
    };
    const Quaternion a = unit(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    const Quaternion z90(0.0f, 0.0f, std::sin(kHalfPiF / 2.0f), std::cos(kHalfPiF / 2.0f));
    // Here the start is negated, not the target as in SlerpShortestPath, so t = 1 returns the
    // target with its own sign and a blend from a to -a is -a even at t = 0. The last row averages
    // the two ends to (0.354, 0.854) in z and w, which normalises to (0.383, 0.924), a turn of 45
    // degrees.
    struct Case {
        Quaternion from, to;
        float t;
        Quaternion expected;
    } cases[] = {
        {a, -a, 0.0f, -a},
        {a, -a, 0.5f, -a},
        {a, -a, 2.0f, -a},
        {Quaternion::Identity, z90, 0.0f, Quaternion::Identity},
        {Quaternion::Identity, z90, 1.0f, z90},
        // The far sign of the target is taken through the near one.
        {Quaternion::Identity, -z90, 1.0f, -z90},
        {Quaternion::Identity, z90, 0.5f,
         unit(Quaternion(0.0f, 0.0f, z90.z * 0.5f, (1.0f + z90.w) * 0.5f))},
    };
    for (const Case& c : cases) {
        Quaternion out;
        Quaternion::LerpShortestPath(out, c.from, c.to, c.t);
        // Comparing component by component also checks the sign, which a comparison of rotations
        // alone would miss.
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
        EXPECT_NEAR(out.w, c.expected.w, 1e-5f);
    }
}

// Bool() supplies false and true, so each TEST_P runs in both modes, and the lambda turns the
// parameter into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(SignMode, QuaternionSpline, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FixedSigns" : "PerStepSigns"; });

}  // namespace
