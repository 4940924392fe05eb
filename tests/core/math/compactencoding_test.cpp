// Tests of half floats, quantization, fixed point, polar angles and packed rotations.
#include "gameengine/core/math/compactencoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/mathtest.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The angle of the rotation between two unit quaternions, in degrees.
double RotationErrorDegrees(const Quaternion& a, const Quaternion& b) {
    double d = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
    return 2.0 * std::acos(std::fmin(d, 1.0)) * 180.0 / M_PI;
}

Vector3 Unit(float x, float y, float z) { return Vector3(x, y, z).Normalized(); }

float Deg(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace

TEST(HalfFloat, FromFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        uint16_t out;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},  // largest finite half
        {65520.0f, 0x7C00},  // above it: infinity
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {nan, 0x7FFF},
        {-nan, 0xFFFF},
        {1e-30f, 0x0000},                        // below the smallest subnormal
        {std::ldexp(1.0f, -24), 0x0001},         // smallest subnormal
        {std::ldexp(1023.0f, -24), 0x03FF},      // largest subnormal
        {std::ldexp(1.0f, -14), 0x0400},         // smallest normal
        {std::ldexp(3.0f, -25), 0x0002},         // subnormal tie rounds to even
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // tie rounds to even (down)
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},  // tie rounds to even (up)
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToHalf(c.in), c.out) << c.in;
}

TEST(HalfFloat, ToFloat) {
    EXPECT_EQ(Bits(HalfToFloat(0x0000)), 0u);
    EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(HalfToFloat(0x0400), std::ldexp(1.0f, -14));
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
}

TEST(HalfFloat, EveryHalfSurvivesARoundTrip) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float f = HalfToFloat(uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_EQ(FloatToHalf(f) & 0x7FFF, 0x7FFF);
            continue;
        }
        ASSERT_EQ(FloatToHalf(f), h) << std::hex << h;
    }
}

TEST(Quantize, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x;
        int bits;
        float a, b;
        uint32_t out;
    } cases[] = {
        {1.0f, 8, 0.0f, 1.0f, 255}, {0.999f, 8, 0.0f, 1.0f, 254},  // truncation
        {0.5f, 8, 1.0f, 0.0f, 127},                                // bounds in either order
        {-3.0f, 8, 0.0f, 1.0f, 0},                                 // clamped
        {7.0f, 8, 0.0f, 1.0f, 255}, {0.5f, 8, 2.0f, 2.0f, 0},      // empty range
        {nan, 8, 0.0f, 1.0f, 0},    {2e30f, 8, 0.0f, 1.0f, 0},    {1.0f, 32, 0.0f, 1.0f, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuantizeFloat(c.x, c.bits, c.a, c.b), c.out) << c.x << " " << c.bits;
}

TEST(Quantize, DequantizeTable) {
    EXPECT_FLOAT_EQ(DequantizeFloat(0x3FF, 10, -2.0f, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(DequantizeFloat(0, 10, 2.0f, -2.0f), -2.0f);
    EXPECT_FLOAT_EQ(DequantizeFloat(0x7FF, 10, -2.0f, 2.0f), 2.0f);  // bits above n are masked
    EXPECT_NEAR(DequantizeFloat(511, 10, -2.0f, 2.0f), -0.00196f, 1e-4f);
    EXPECT_FLOAT_EQ(DequantizeFloat(QuantizeFloat(0.25f, 16, 0.0f, 1.0f), 16, 0.0f, 1.0f),
                    16383.0f / 65535.0f);
}

TEST(FixedPoint, Table) {
    const struct {
        uint16_t word;
        int fractionBits;
        float out;
    } cases[] = {
        {0xFF80, 8, -0.5f},
        {0x0180, 8, 1.5f},
        {0x7FFF, 0, 32767.0f},
        {0x8000, 15, -1.0f},
        {0x0001, 16, 1.52587890625e-05f},
        {0x0000, 4, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(FixedPointToFloat(c.word, c.fractionBits), c.out) << std::hex << c.word;
}

TEST(PolarAngles, RoundTrip) {
    const Vector3 directions[] = {Unit(1, 0, 0), Unit(0, 1, 0), Unit(0, 0, -1), Unit(1, 2, 3),
                                  Unit(-2, -1, 0.5f)};
    for (const Vector3& d : directions) {
        float azimuth, polar;
        DirectionToPolarAngles(d, azimuth, polar);
        EXPECT_TRUE(Near(PolarAnglesToDirection(azimuth, polar), d, 1e-5f)) << d;
    }
    float azimuth, polar;
    DirectionToPolarAngles(Vector3(0, 0, 1), azimuth, polar);
    EXPECT_EQ(azimuth, 0.0f);
    EXPECT_EQ(polar, 0.0f);
    DirectionToPolarAngles(Vector3(0, 0, -1.5f), azimuth, polar);
    EXPECT_FLOAT_EQ(polar, kPi);
}

TEST(PackedRotation32, IdentityAndSigns) {
    Quaternion identity;
    const uint32_t word = identity.Pack32();
    EXPECT_EQ((word >> 3) & 0x7FF, 0u);
    EXPECT_EQ(word >> 14, 510u * 510u);

    // Any word whose W is 0 decodes to the identity.
    for (uint32_t w : {0u, 0xFFFFC007u, 0x12340005u}) {
        Quaternion q(1, 2, 3, 4);
        UnpackQuaternion32(q, w);
        EXPECT_EQ(q, Quaternion::Identity);
    }

    Quaternion q = AxisAngle(Unit(1, -2, 0.5f), Deg(70));
    Quaternion negated = -q;
    EXPECT_EQ(q.Pack32(), negated.Pack32());
    Quaternion halfTurn{0.0f, 0.0f, 1.0f, 0.0f};
    Quaternion halfTurnNegated{-0.0f, -0.0f, -1.0f, -0.0f};
    EXPECT_EQ(halfTurn.Pack32(), halfTurnNegated.Pack32());
}

TEST(PackedRotation32, PackNormalisesInPlace) {
    Quaternion q{0.0f, 0.0f, 2.0f, 2.0f};
    q.Pack32();
    EXPECT_TRUE(Near(q, Quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f)));
}

// Rotations about the x and z axes, up to a quarter turn: the documented case
// (90 degrees about Z) and its neighbours stay within 0.2 degrees.
TEST(PackedRotation32, PrincipalRotationsWithinAFifthOfADegree) {
    const Vector3 axes[] = {Unit(0, 0, 1), Unit(1, 0, 0), Unit(1, 0, 1), Unit(-1, 0, -1),
                            Unit(1, 0.1f, 0.2f)};
    const float angles[] = {1.0f, 10.0f, 45.0f, 90.0f};
    for (const Vector3& axis : axes) {
        for (float angle : angles) {
            const Quaternion q = AxisAngle(axis, Deg(angle));
            Quaternion packed = q;
            Quaternion back;
            UnpackQuaternion32(back, packed.Pack32());
            EXPECT_LE(RotationErrorDegrees(q, back), 0.2) << axis << " " << angle;
        }
    }
}

// Over all rotations whose axis azimuth atan2(|y|, |x|) is at most 45
// degrees the error stays under half a degree (a half turn doubles the
// direction steps of about 0.18 degrees). Nearer 90 degrees the format's
// rows hold fewer elevation steps, down to one at row 0.
TEST(PackedRotation32, SweepWithinHalfADegree) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        Quaternion q{u(rng), u(rng), u(rng), u(rng)};
        if (q.LengthSquared() < 0.01f || std::fabs(q.y) > std::fabs(q.x)) continue;
        q.Normalize();
        Quaternion packed = q;
        Quaternion back;
        UnpackQuaternion32(back, packed.Pack32());
        worst = std::fmax(worst, RotationErrorDegrees(q, back));
    }
    EXPECT_LE(worst, 0.5);
}

TEST(PackedRotation64, IdentityAndSign) {
    EXPECT_EQ((Quaternion::Identity.Pack64() >> 4) & 0xFFF, 0u);
    Quaternion q;
    UnpackQuaternion64(q, 0);
    EXPECT_EQ(q, Quaternion::Identity);
    UnpackQuaternion64(q, 8);  // w's sign bit alone
    EXPECT_EQ(q, Quaternion(0.0f, 0.0f, 0.0f, -1.0f));
    EXPECT_LT(Quaternion::Identity.Pack64() >> 48, 1u);
}

// Every rotation within 0.1 degrees: the 12-bit W costs at most 0.06 degrees
// near a half turn and the direction steps add a few hundredths.
TEST(PackedRotation64, SweepWithinATenthOfADegree) {
    const Quaternion table[] = {
        AxisAngle(Unit(0, 0, 1), Deg(90)),     AxisAngle(Unit(0, 1, 0), Deg(179)),
        AxisAngle(Unit(1, 1, 1), Deg(30)),     AxisAngle(Unit(0, 1, 1), Deg(120)),
        AxisAngle(Unit(-1, 0.2f, -3), Deg(5)),
    };
    for (const Quaternion& q : table) {
        for (const Quaternion& signed_q : {q, -q}) {
            Quaternion back;
            UnpackQuaternion64(back, signed_q.Pack64());
            EXPECT_LE(RotationErrorDegrees(signed_q, back), 0.1) << signed_q;
        }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        Quaternion q{u(rng), u(rng), u(rng), u(rng)};
        if (q.LengthSquared() < 0.01f) continue;
        q.Normalize();
        Quaternion back;
        UnpackQuaternion64(back, q.Pack64());
        worst = std::fmax(worst, RotationErrorDegrees(q, back));
    }
    EXPECT_LE(worst, 0.1);
}
