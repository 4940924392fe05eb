// The inverse-kinematics numerics and the look-at's Euler angles: the
// double-precision normalisation, the sign-decided minimum, Euler angles
// (bank, heading, attitude) of any length with their two poles, and the
// scratch array of identity transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/math/transform.h"

namespace precisenumerics_test {

// NaN never compares equal, not even to itself, so the tests below check for it with std::isnan
// instead of an equality macro.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PreciseNumerics, NormalizePreciseScalesOrFallsBackToTheIdentity) {
    // The row {0, 3, 0, 4} has squared length 25 and is divided by 5, giving 0.6 and 0.8. Near the
    // guard, 1e-11 squares to 1e-22 and falls back to the identity, while -2e-10 squares to 4e-20,
    // so it is scaled and keeps its sign.
    const struct {
        Quaternion in;
        Quaternion out;
    } kCases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0.0f, 3.0f, 0.0f, 4.0f}, {0.0f, 0.6f, 0.0f, 0.8f}},
        // A squared length at or below 1e-20 is degenerate; above it scales.
        {{0.0f, 0.0f, 0.0f, 1e-11f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f, -2e-10f}, {0.0f, 0.0f, 0.0f, -1.0f}},
        {{kNaN, 0.0f, 0.0f, 1.0f}, {kNaN, 0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.in.x << " " << c.in.y << " " << c.in.z << " " << c.in.w);
        Quaternion q = c.in;
        q.NormalizePrecise();
        // EXPECT_FLOAT_EQ fails when either side is NaN, so x needs its own branch; no row expects
        // NaN in y, z or w.
        if (std::isnan(c.out.x)) {
            EXPECT_TRUE(std::isnan(q.x));  // NaN times 0 stays NaN; w becomes 1
        } else {
            EXPECT_FLOAT_EQ(q.x, c.out.x);
        }
        EXPECT_FLOAT_EQ(q.y, c.out.y);
        EXPECT_FLOAT_EQ(q.z, c.out.z);
        EXPECT_FLOAT_EQ(q.w, c.out.w);
    }
}

TEST(PreciseNumerics, FloatMinIsDecidedByTheDifference) {
    // The rows fit one rule: b is the answer when a - b >= 0, otherwise a. Equal operands
    // therefore give b, and a NaN on either side makes the comparison false and gives a, so {1,
    // NaN} yields 1 but {NaN, 1} yields NaN.
    const struct {
        float a, b;
        bool resultIsA;
    } kCases[] = {
        {3.0f, 1.0f, false}, {1.0f, 3.0f, true}, {2.0f, 2.0f, false},
        {kNaN, 1.0f, true},  {1.0f, kNaN, true}, {-0.0f, 0.0f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        const float r = FloatMin(c.a, c.b);
        const float expected = c.resultIsA ? c.a : c.b;
        // Since -0.0f == 0.0f, equality alone can't tell which zero came back; the sign bit shows
        // that {-0, 0} returned b.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(std::signbit(r), std::signbit(expected)) << r;
        if (!std::isnan(expected)) {
            EXPECT_EQ(r, expected);
        }
    }
}

TEST(PreciseNumerics, EulerAnglesGiveBankHeadingAttitudeWithPoles) {
    const float s = std::sqrt(0.5f);
    const float halfPi = 1.5707964f;
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5).
    const Quaternion about90z(0.0f, 0.0f, s, s);
    const struct {
        const char* name;
        Quaternion q;
        Vector3 angles;  // bank, heading, attitude
    } kCases[] = {
        {"identity", {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        {"+90 about z", about90z, {0.0f, 0.0f, halfPi}},
        {"-90 about z", {0.0f, 0.0f, -s, s}, {0.0f, 0.0f, -halfPi}},
        {"+90 about z, length 2", about90z * 2.0f, {0.0f, 0.0f, halfPi}},
        {"+90 about y", {0.0f, s, 0.0f, s}, {0.0f, halfPi, 0.0f}},
        {"+90 about x", {s, 0.0f, 0.0f, s}, {halfPi, 0.0f, 0.0f}},
        {"+90 about x, length 2", Quaternion(s, 0.0f, 0.0f, s) * 2.0f, {halfPi, 0.0f, 0.0f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // No row expects 9, so an angle that the call left unwritten would fail.
        Vector3 out(9.0f, 9.0f, 9.0f);
        c.q.GetEulerAngles(out);
        EXPECT_NEAR(out.x, c.angles.x, 1e-5f);
        EXPECT_NEAR(out.y, c.angles.y, 1e-5f);
        EXPECT_NEAR(out.z, c.angles.z, 1e-5f);
    }
    // Either side of each pole (test = 0.499 of the squared length at
    // attitude asin(0.998)) the attitude moves on continuously.
    const float poleAngle = std::asin(0.998f);
    // For a turn about z alone the pole test is z * w = sin(a) / 2, which reaches 0.499 at sin(a)
    // = 0.998. The sign mirrors the check to the negative pole, and a positive offset lies beyond
    // the pole on both sides.
    for (const float sign : {1.0f, -1.0f})
        for (const float offset : {-1e-3f, 1e-3f}) {
            SCOPED_TRACE(testing::Message() << sign << " " << offset);
            const float a = sign * (poleAngle + offset);
            const Quaternion q(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f));
            Vector3 out;
            q.GetEulerAngles(out);
            // Here a and the quarter turn are about 0.062 apart, more than the 0.05 tolerance, so
            // the check tells which of the two was returned.
            EXPECT_NEAR(out.z, offset > 0.0f ? sign * halfPi : a, 0.05f);
            EXPECT_EQ(out.x, 0.0f);
        }
    // The three-float form stays as it was beside it.
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    Quaternion::Identity.GetEulerAngles(ax, ay, az);
    EXPECT_EQ(ax, 0.0f);
    EXPECT_EQ(ay, 0.0f);
    EXPECT_EQ(az, 0.0f);
}

TEST(PreciseNumerics, AllocateTransformsFillsIdentitiesOrLeavesTheBufferEmpty) {
    // Zero and a negative count must behave alike: no array and an empty buffer, even though 64
    // bytes were held just before.
    for (const int32_t count : {0, -1, 3}) {
        SCOPED_TRACE(count);
        TempBuffer buffer;
        buffer.Allocate(64, 16);  // anything held before is let go
        Transform* t = buffer.AllocateTransforms(count);
        if (count <= 0) {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(buffer.GetBuffer(), nullptr);
            EXPECT_EQ(buffer.GetSize(), 0);
            continue;
        }
        // This must be an ASSERT, because the loop below reads through t.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(buffer.GetBuffer(), t);
        // GetSize counts bytes, not transforms.
        EXPECT_EQ(buffer.GetSize(), int32_t(count * sizeof(Transform)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(t[i].mRot, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
            EXPECT_EQ(t[i].mTrans, Vector3(0.0f, 0.0f, 0.0f));
        }
    }
}

}  // namespace precisenumerics_test
