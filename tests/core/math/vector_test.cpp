// Vector types and the small value records: layout, normalisation, products,
// clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/mathtest.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"

namespace {

// Stored formats depend on these offsets.
static_assert(offsetof(Vector3, z) == 8 && offsetof(Vector4, w) == 12);
static_assert(offsetof(Quaternion, x) == 0 && offsetof(Quaternion, w) == 12);
// The rotation's four floats fill bytes 0 to 15, so the position starts at byte 16 with no gap
// between them.
static_assert(offsetof(Transform, mRot) == 0 && offsetof(Transform, mTrans) == 16);
static_assert(offsetof(Color, a) == 12 && offsetof(ColorHDR, intensity) == 12);
static_assert(offsetof(BoundingBox, mMax) == 12 && offsetof(Sphere, mRadius) == 12);
static_assert(offsetof(Polar, mR) == 0 && offsetof(Polar, mTheta) == 4 && offsetof(Polar, mPhi) == 8);
static_assert(offsetof(Rect, left) == 0 && offsetof(Rect, top) == 4 && offsetof(Rect, right) == 8 &&
              offsetof(Rect, bottom) == 12);

// Neighbouring elements lie 12 bytes apart, exactly three floats, so an array of vectors has no
// padding. The default quaternion has w = 1 rather than all zeros, which is what makes a default
// Transform leave points where they are.
TEST(Vector3, PackedArraysAndDefaults) {
    Vector3 a[3];
    EXPECT_EQ(reinterpret_cast<char*>(&a[1]) - reinterpret_cast<char*>(&a[0]), 12);
    EXPECT_EQ(a[2], Vector3(0, 0, 0));
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Transform().mRot, Quaternion::Identity);
    EXPECT_EQ(Transform().mTrans, Vector3());
}

TEST(Vector3, NormalizeScalesToLengthAndGuardsTinyVectors) {
    struct Case {
        Vector3 in;
        float length;
        Vector3 out;
        // What Normalize returns: the vector's old length when it divided by it, or 1 when the
        // guard skipped the division.
        float used;
    };
    // In the second case the old length is 5 and the wanted one 10, so each component is scaled by
    // 2 and (3, 4, 0) becomes (6, 8, 0). The zero vector stays zero instead of turning into NaN
    // through a division by zero.
    const Case cases[] = {
        {{3, 4, 0}, 1.0f, {0.6f, 0.8f, 0}, 5.0f},
        {{3, 4, 0}, 10.0f, {6, 8, 0}, 5.0f},
        {{0, 0, -2}, 1.0f, {0, 0, -1}, 2.0f},
        {{1e-9f, 0, 0}, 1.0f, {1, 0, 0}, 1e-9f},  // squared 1e-18: divided
        // Squared length below 1e-20: only multiplied by the length.
        {{1e-11f, 0, 0}, 2.0f, {2e-11f, 0, 0}, 1.0f},
        {{1e-11f, -1e-11f, 5e-12f}, 1.0f, {1e-11f, -1e-11f, 5e-12f}, 1.0f},
        {{0, 0, 0}, 1.0f, {0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        Vector3 v = c.in;
        const float used = v.Normalize(c.length);
        // These comparisons are relative to the size of the values. Near's absolute tolerance of
        // 1e-5 would accept nearly anything for the inputs around 1e-11.
        EXPECT_FLOAT_EQ(used, c.used) << c.in;
        EXPECT_FLOAT_EQ(v.x, c.out.x) << c.in;
        EXPECT_FLOAT_EQ(v.y, c.out.y) << c.in;
        EXPECT_FLOAT_EQ(v.z, c.out.z) << c.in;
    }
    EXPECT_TRUE(Near(Vector3(0, 5, 0).Normalized(), Vector3::Up));
}

// From the origin to (3, 2, 4) the run in x and z is 5 and the rise 2, giving 0.4; a descent gives
// a negative slope. With no run, or one as small as 5e-7, the result is the fixed 999999.9 instead
// of an infinite or huge quotient.
TEST(Vector3, SlopeIsTheRiseOverTheHorizontalRun) {
    const struct {
        Vector3 mFrom, mTo;
        float mSlope;
    } kCases[] = {{{0, 0, 0}, {3, 2, 4}, 0.4f},
                  {{1, 5, 1}, {1, 2, 3}, -1.5f},
                  {{0, 0, 0}, {0, 7, 0}, 999999.9f},
                  {{0, 0, 0}, {5e-7f, 1, 0}, 999999.9f}};
    for (const auto& c : kCases) EXPECT_FLOAT_EQ(c.mFrom.SlopeTo(c.mTo), c.mSlope) << c.mTo;
}

// NaN fails every ordered comparison, so the result for it depends on which way round the bounds
// are tested. Rewriting Clamp with the opposite test could let NaN through or turn it into the
// high bound.
TEST(Scalar, ClampSendsNaNAndLowValuesToLow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value, low, high, out;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 0.5f}, {-2, 0, 1, 0},        {1, 0, 1, 1},        {7, 0, 1, 1},
        {nan, -3, 4, -3},   {-INFINITY, 2, 5, 2}, {INFINITY, 2, 5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clamp(c.value, c.low, c.high), c.out) << c.value;
}

// The bound is exclusive and applies to the magnitude: 1e30 is finite yet refused, in either sign.
TEST(Scalar, ValidFloatsAreFiniteAndBelow1e30) {
    const struct {
        float value;
        bool valid;
    } cases[] = {
        {0.0f, true},       {9.99e29f, true},
        {-9.99e29f, true},  {1e30f, false},
        {-1e30f, false},    {INFINITY, false},
        {-INFINITY, false}, {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFloat(c.value), c.valid) << c.value;
}

// The cyclic products x, y, z fix the handedness; swapping the operands of a cross product would
// negate it. Left is -x while Up is +y and Forward is +z.
TEST(Vector3, RightHandedAxesAndDirections) {
    const Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    EXPECT_EQ(Cross(x, y), z);
    EXPECT_EQ(Cross(y, z), x);
    EXPECT_EQ(Cross(z, x), y);
    EXPECT_EQ(Vector3::Up, y);
    EXPECT_EQ(Vector3::Forward, z);
    EXPECT_EQ(Vector3::Left, -x);
    EXPECT_FLOAT_EQ(Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
    EXPECT_FLOAT_EQ(Dot(Vector4(1, 2, 3, 4), Vector4(1, 1, 1, 1)), 10.0f);
    EXPECT_FLOAT_EQ(Length(Vector2(3, 4)), 5.0f);
}

}  // namespace
