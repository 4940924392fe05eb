// Bounded vector quantization in the four layouts: the box corners, flat
// axes, truncation, values outside the box held at its sides; and the
// numerator of three planes' meeting point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gameengine/core/math/compactencoding.h"

namespace boundedquantize_test {

// Packs vectors into bit fields relative to a box, and checks the packed words, the unpacked
// values and odd input. A table holds the field sizes and functions of the Vector3 layouts, so
// shared tests can loop over them, while the two-component layout has checks of its own. On each
// axis the position within the box, from 0 to 1, is scaled by the field's largest value and
// truncated; unpacking goes the other way. The last test stands apart and checks the point where
// three planes meet.
const Vector3 kMin{-2.0f, 10.0f, 0.5f};
// The axes differ in minimum and in length (8, 20 and 1), so swapped axes show up in the unpacked
// corners.
const Vector3 kMax{6.0f, 30.0f, 1.5f};

// One layout over Vector3: its field masks and positions, and its functions.
struct Layout3 {
    const char* name;
    uint32_t (*quantize)(const Vector3&, const Vector3&, const Vector3&);
    void (*dequantize)(Vector3&, uint32_t, const Vector3&, const Vector3&);
    // The largest value of each field, which is also its mask once the field is shifted down to
    // bit 0.
    uint32_t steps[3];
    int shift[3];
};

// Function pointers convert neither arguments nor results, so the 5:6:5 pair enters the table
// through wrappers with the 32-bit signature.
uint32_t Q565(const Vector3& v, const Vector3& lo, const Vector3& hi) {
    return QuantizeVector3_5_6_5(v, lo, hi);
}
void D565(Vector3& out, uint32_t packed, const Vector3& lo, const Vector3& hi) {
    DequantizeVector3_5_6_5(out, uint16_t(packed), lo, hi);
}

const Layout3 kLayouts[] = {
    {"10:11:11", &QuantizeVector3_10_11_11, &DequantizeVector3_10_11_11, {1023, 2047, 2047}, {0, 10, 21}},
    {"8:8:8", &QuantizeVector3_8_8_8, &DequantizeVector3_8_8_8, {255, 255, 255}, {0, 8, 16}},
    {"5:6:5", &Q565, &D565, {31, 63, 31}, {0, 5, 11}},
};

// The shift binds tighter than the mask: axis 1 of 10:11:11 is the word shifted down by 10, then
// cut to 2047.
uint32_t Field(const Layout3& l, uint32_t packed, int axis) {
    return packed >> l.shift[axis] & l.steps[axis];
}

// Not all ones in every layout: 8:8:8 gives 0x00FFFFFF and 5:6:5 gives 0xFFFF.
uint32_t AllFields(const Layout3& l) {
    return l.steps[0] << l.shift[0] | l.steps[1] << l.shift[1] | l.steps[2] << l.shift[2];
}

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(BoundedQuantize, TheCornersPackToNothingAndToEveryFieldBit) {
    for (const Layout3& l : kLayouts) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.quantize(kMin, kMin, kMax), 0u);
        EXPECT_EQ(l.quantize(kMax, kMin, kMax), AllFields(l));
        Vector3 back;
        l.dequantize(back, 0, kMin, kMax);
        ExpectNear(back, kMin);
        l.dequantize(back, AllFields(l), kMin, kMax);
        ExpectNear(back, kMax);
    }
    EXPECT_EQ(QuantizeVector3_10_11_11(kMax, kMin, kMax), 0xFFFFFFFFu);
    EXPECT_EQ(QuantizeVector3_5_6_5(kMax, kMin, kMax), 0xFFFFu);
    EXPECT_EQ(QuantizeVector3_8_8_8(kMax, kMin, kMax), 0x00FFFFFFu);
}

TEST(BoundedQuantize, AFlatOrInvertedAxisPacksZeroAndUnpacksToTheMinimum) {
    const Vector3 lo{1.0f, 4.0f, -3.0f};
    const Vector3 hi{1.0f, 8.0f, -5.0f};  // x flat, z inverted
    for (const Layout3& l : kLayouts) {
        SCOPED_TRACE(l.name);
        // Only y is a usable axis, and its value sits at the top, so its field must be full
        // between two zero fields.
        const uint32_t packed = l.quantize({1.0f, 8.0f, -4.0f}, lo, hi);
        EXPECT_EQ(Field(l, packed, 0), 0u);
        EXPECT_EQ(Field(l, packed, 1), l.steps[1]);
        EXPECT_EQ(Field(l, packed, 2), 0u);
        Vector3 back;
        l.dequantize(back, l.quantize({1.0f, 4.0f, -4.0f}, lo, hi), lo, hi);
        // Exact comparison works here because a zero field adds nothing to the minimum.
        EXPECT_EQ(back.x, 1.0f);
        EXPECT_EQ(back.z, -3.0f);
    }
}

TEST(BoundedQuantize, InBoxValuesTruncate) {
    const Vector3 lo{0.0f, 0.0f, 0.0f}, hi{1.0f, 1.0f, 1.0f};
    // t = 0.9999 is one step below the top, not rounded up to it.
    EXPECT_EQ(QuantizeVector3_10_11_11({0.9999f, 0.0f, 0.0f}, lo, hi) & 0x3FF, 1022u);
    // 0.5 * 255 = 127.5 gives 127, 0.25 * 255 = 63.75 gives 63, and 0.999 * 255 = 254.7 gives 254.
    EXPECT_EQ(QuantizeVector3_8_8_8({0.5f, 0.25f, 0.999f}, lo, hi), 127u | 63u << 8 | 254u << 16);
    EXPECT_EQ(QuantizeVector3_5_6_5({0.5f, 0.5f, 0.5f}, lo, hi), uint16_t(15u | 31u << 5 | 15u << 11));
    // 0.5 * 65535 = 32767.5 gives 32767, and 0.75 * 65535 = 49151.25 gives 49151 in the upper
    // half.
    EXPECT_EQ(QuantizeVector2_16_16({0.5f, 0.75f}, {0.0f, 0.0f}, {1.0f, 1.0f}), 32767u | 49151u << 16);
    // Unpacking multiplies by the float reciprocal of the steps.
    Vector3 back;
    DequantizeVector3_10_11_11(back, 511u | 1023u << 10 | 2047u << 21, {0, 0, 0}, {2, 4, 8});
    EXPECT_EQ(back.x, 511.0f * (1.0f / 1023.0f) * 2.0f);
    EXPECT_EQ(back.y, 1023.0f * (1.0f / 2047.0f) * 4.0f);
    EXPECT_EQ(back.z, 2047.0f * (1.0f / 2047.0f) * 8.0f);
}

// Beyond the box a value counts as the side it lies past, a NaN as the
// minimum: no field spills into its neighbour.
TEST(BoundedQuantize, ValuesOutsideTheBoxAreHeldAtItsSides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Layout3& l : kLayouts) {
        SCOPED_TRACE(l.name);
        // x lies below the box and z is NaN, so both give 0; only y, far above its maximum, fills
        // its field.
        EXPECT_EQ(l.quantize({-100.0f, 1e30f, nan}, kMin, kMax), l.steps[1] << l.shift[1]);
        EXPECT_EQ(l.quantize({inf, -inf, 2.0f}, kMin, kMax),
                  l.steps[0] << l.shift[0] | l.steps[2] << l.shift[2]);
        // A NaN maximum leaves no usable range, so the result is 0 on every axis.
        EXPECT_EQ(l.quantize(kMax, kMin, {nan, nan, nan}), 0u);
    }
    // All three values lie past the maximum; an unclamped z would carry into the unused top byte.
    EXPECT_EQ(QuantizeVector3_8_8_8({7.0f, 31.0f, 2.0f}, kMin, kMax) >> 24, 0u);
    EXPECT_EQ(QuantizeVector2_16_16({nan, 5.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}), 0xFFFF0000u);
}

TEST(BoundedQuantize, Vector2RoundTripsWithinAStep) {
    const Vector2 lo{-1.0f, 100.0f}, hi{1.0f, 200.0f};
    EXPECT_EQ(QuantizeVector2_16_16(lo, lo, hi), 0u);
    EXPECT_EQ(QuantizeVector2_16_16(hi, lo, hi), 0xFFFFFFFFu);
    for (const Vector2 v : {Vector2{0.3f, 150.0f}, Vector2{-0.99f, 199.0f}}) {
        Vector2 back;
        DequantizeVector2_16_16(back, QuantizeVector2_16_16(v, lo, hi), lo, hi);
        // The tolerance is a whole step, the axis length over 65535, because truncation can lose
        // nearly that much.
        EXPECT_NEAR(back.x, v.x, 2.0f / 65535.0f);
        EXPECT_NEAR(back.y, v.y, 100.0f / 65535.0f);
    }
}

TEST(ThreePlanes, TheNumeratorOfThreeAxisPlanesIsTheirMeetingPoint) {
    // Starting from nines shows that all three components are written.
    Vector3 out{9, 9, 9};
    // A plane is a normal and w with Dot(n, p) + w = 0, so {1, 0, 0, -1} is the plane x = 1.
    const Vector3& result = ThreePlaneIntersectionNumerator(out, {1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3});
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(out, Vector3(1, 2, 3));
    // Tilted planes: divided by the triple product, the point lies on all three.
    const Vector4 a{1, 1, 0, -3}, b{0, 2, 1, -1}, c{1, 0, 1, -4};
    ThreePlaneIntersectionNumerator(out, a, b, c);
    // Here Cross(b, c) is (2, 1, -2) and the determinant 3, so the numerator (9, 0, 3) becomes the
    // point (3, 0, 1). For the axis planes above the determinant is 1, and no division was needed.
    const float det = Dot(a.xyz(), Cross(b.xyz(), c.xyz()));
    ASSERT_NE(det, 0.0f);
    const Vector3 p = out / det;
    for (const Vector4& plane : {a, b, c})
        EXPECT_NEAR(Dot(plane.xyz(), p) + plane.w, 0.0f, 1e-5f);
}

}  // namespace boundedquantize_test
