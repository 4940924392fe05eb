// Compact encodings of floats, directions and rotations.
#include "gameengine/core/math/compactencoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packs floats, directions, rotations and bounded vectors into integer words and unpacks them
// again. Most encoders scale a value to its field's largest code and pass it through TruncIndex,
// which keeps each code inside its field so that fields can be joined with shifts. Both rotation
// formats store sqrt(1 - w) and a direction index of rows, where row r starts at r * r and has 2r
// + 1 positions; the decoders find the row again through a square root. Each encoder and its
// decoder share scales and bit positions, so they must change together.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Rounding can leave a unit vector's component just above 1, for which asin would return NaN.
float ClampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

// sqrt of a value that rounding may have pushed just below zero.
float SqrtNonNegative(float v) { return std::sqrt(std::max(v, 0.0f)); }

// Truncation toward zero into [0, limit]; NaN gives 0.
uint32_t TruncIndex(float v, uint32_t limit) {
    // The negated test also catches NaN. Both bounds are checked before the cast, because
    // converting a float outside the uint32 range is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= float(limit)) return limit;
    return uint32_t(v);
}

}  // namespace

uint16_t FloatToHalf(float value) {
    const uint32_t bits = FloatBits(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    uint32_t v = bits & 0x7FFFFFFFu;
    // 0x477FE000 is 65504, the largest finite half. Bit patterns above 0x7F800000 are NaN.
    if (v > 0x477FE000u) return uint16_t(sign | (v > 0x7F800000u ? 0x7FFFu : 0x7C00u));
    // Below 2^-14 the half is subnormal: the implicit leading bit is put back and shifted into
    // place. 2^-15 has exponent 112, so shift is 1 and the result is 0x200. A shift of 32 or more
    // would be undefined and is replaced by 0.
    if (v < 0x38800000u) {
        const uint32_t shift = 113u - (v >> 23);
        v = shift >= 32 ? 0 : (0x800000u | (v & 0x7FFFFFu)) >> shift;
    } else {
        // Moves the exponent bias from 127 to 15 by taking 112 off the exponent field; 1.0 ends up
        // as 0x3C00.
        v -= 0x38000000u;
    }
    // Adding 0x0FFF plus the lowest kept bit rounds an exact half up only when that bit is odd. A
    // carry out of the mantissa runs into the exponent, which is the correct next value.
    return uint16_t(sign | (((v + 0x0FFFu + ((v >> 13) & 1u)) >> 13) & 0x7FFFu));
}

float HalfToFloat(uint16_t half) {
    const uint32_t h = half;
    uint32_t m = h & 0x3FFu;
    const uint32_t e = h & 0x7C00u;
    uint32_t exponent;
    if (e == 0x7C00u) {
        exponent = 255;
    } else if (e != 0) {
        exponent = ((h >> 10) & 0x1Fu) + 112;
    } else if (m != 0) {
        uint32_t k = 0;
        // Shifts a subnormal up until its leading bit reaches the implicit position; m is not
        // zero, so the loop ends. Half 0x0001 takes 10 shifts, giving exponent 103, which is
        // 2^-24.
        while (!(m & 0x400u)) {
            m <<= 1;
            ++k;
        }
        exponent = 113 - k;
        m &= 0x3FFu;
    } else {
        exponent = 0;
    }
    return BitsFloat(((h & 0x8000u) << 16) | (exponent << 23) | (m << 13));
}

uint32_t QuantizeFloat(float value, int bits, float a, float b) {
    if (!IsValidFloat(value)) return 0;
    bits = std::clamp(bits, 0, 32);
    // The shift is done in 64 bits because bits may be 32.
    const uint32_t maxCode = uint32_t((uint64_t(1) << bits) - 1);
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const float scale = float(maxCode);
    if (hi == lo) return 0;
    const float x = std::clamp(value, lo, hi);
    // With 8 bits over [0, 1], 0.5 scales to 127.5 and gives 127. Above 24 bits the float scale
    // may round up past maxCode, and TruncIndex brings the code back to it.
    return TruncIndex(std::trunc((x - lo) / (hi - lo) * scale), maxCode);
}

float DequantizeFloat(uint32_t quantized, int bits, float a, float b) {
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    bits = std::min(bits, 32);
    // Without bits the mask would be 0 and the division below would have no result.
    if (bits <= 0) return lo;
    const uint32_t mask = uint32_t((uint64_t(1) << bits) - 1);
    const float v = float(quantized & mask) * (hi - lo) / float(mask) + lo;
    return std::clamp(v, lo, hi);
}

float FixedPointToFloat(uint16_t word, int fractionBits) {
    const int f = std::clamp(fractionBits, 0, 16);
    const bool negative = (word & 0x8000u) != 0;
    // Undoes two's complement. With 8 fraction bits 0xFF80 has magnitude 0x0080, whose bit 7 is
    // worth 2^-1, so the result is -0.5. 0x8000 keeps its magnitude of 32768.
    const uint32_t magnitude = negative ? ((uint32_t(word) - 1u) ^ 0xFFFFu) & 0xFFFFu : word;
    float result = float(magnitude >> f);
    for (int i = 0; i < f; ++i)
        if (magnitude & (1u << i)) result += std::ldexp(1.0f, i - f);
    return negative ? -result : result;
}

void DirectionToPolarAngles(const Vector3& d, float& azimuth, float& polar) {
    // On the z axis atan2 could return pi for a negative zero x, so the azimuth is fixed at 0.
    azimuth = (d.x == 0.0f && d.y == 0.0f) ? 0.0f : std::atan2(d.y, d.x);
    // A z slightly beyond 1 through rounding would make acos return NaN.
    if (d.z >= 1.0f)
        polar = 0.0f;
    else if (d.z <= -1.0f)
        polar = 3.14159265f;
    else
        polar = std::acos(d.z);
}

Vector3 PolarAnglesToDirection(float azimuth, float polar) {
    const float sp = std::sin(polar);
    return {std::cos(azimuth) * sp, std::sin(azimuth) * sp, std::cos(polar)};
}

uint32_t Quaternion::Pack32() {
    Quaternion& q = *this;
    q.Normalize();
    // q and -q are one rotation; the sign of w (also of a zero w) picks one.
    const Quaternion c = std::signbit(q.w) ? -q : q;
    const uint32_t signs = (c.x < 0.0f ? 1u : 0u) | (c.y < 0.0f ? 2u : 0u) | (c.z < 0.0f ? 4u : 0u);
    // Storing sqrt(1 - w) makes the steps in w finest near 1, where the small rotations lie.
    const uint32_t w = TruncIndex(SqrtNonNegative(1.0f - c.w) * 2047.0f, 2047);

    const Vector3 a{std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)};
    const float lsq = a.LengthSquared();
    const Vector3 n = a / (lsq < kNormalizeMinLengthSquared ? 1.0f : std::sqrt(lsq));
    // 324.67606 is 510 / (pi/2): azimuth 0 gives row 510 and pi/2 gives row 0.
    const uint32_t row = 510 - TruncIndex(std::atan2(n.y, n.x) * 324.67606f, 510);
    // 0.63661975 is 2/pi, so the elevation spreads over positions 0 to 2 * row. The largest index,
    // 510 * 510 + 1020 = 261120, fits the 18 bits above bit 14.
    const uint32_t pos = TruncIndex(std::asin(ClampUnit(n.z)) * 0.63661975f * float(2 * row), 2 * row);
    return signs | (w << 3) | ((row * row + pos) << 14);
}

void UnpackQuaternion32(Quaternion& out, uint32_t word) {
    const uint32_t wq = (word >> 3) & 0x7FFu;
    if (wq == 0) {
        out = Quaternion::Identity;
        return;
    }
    // The factor is 1 / 2047 squared, which undoes the scaled square root.
    const float w = 1.0f - float(wq * wq) * 2.3865158e-7f;

    const uint32_t index = word >> 14;
    // The loops settle on the largest row whose square does not exceed index, whichever way the
    // square root rounded.
    uint32_t row = uint32_t(std::sqrt(double(index)));
    while (row * row > index)
        --row;
    while ((row + 1) * (row + 1) <= index)
        ++row;
    const float span = float((row + 1) * (row + 1) - row * row - 1);
    // Both angles span [0, pi/2]. A short sine polynomial is good to about
    // 1e-4 at pi/2, which turns into a degree of error in the cosine taken
    // from it; the library sine keeps the decode within the format's steps.
    const float g = span >= 1e-6f ? float(index - row * row) / span * 1.5707964f : 0.0f;
    const float e = std::min(std::sin(g), 1.0f);
    // The difference is signed because an 18-bit index can reach row 511, where unsigned
    // arithmetic would wrap. The factor is (pi/2) / 510.
    const float phi = float(int32_t(510) - int32_t(row)) * 0.003079993f;
    const float s = std::min(std::sin(phi), 1.0f);

    const float c = SqrtNonNegative(1.0f - e * e);
    // b is the length the vector part needs for a unit quaternion; e and c, then s and its cosine,
    // divide it among the axes.
    const float b = SqrtNonNegative(1.0f - w * w);
    const float x = b * c * SqrtNonNegative(1.0f - s * s);
    const float y = b * c * s;
    const float z = b * e;
    out = {(word & 1u) ? -x : x, (word & 2u) ? -y : y, (word & 4u) ? -z : z, w};
}

uint64_t Quaternion::Pack64() const {
    Quaternion c = *this;
    c.Normalize();
    const uint64_t signs =
        (c.x < 0.0f ? 1u : 0u) | (c.y < 0.0f ? 2u : 0u) | (c.z < 0.0f ? 4u : 0u) | (c.w < 0.0f ? 8u : 0u);
    // Only the magnitude of w is stored here, its sign going to bit 3. Unlike in the 32-bit form,
    // q and -q therefore give different words.
    const uint64_t w = TruncIndex(SqrtNonNegative(1.0f - std::fabs(c.w)) * 4095.0f, 4095);

    Vector3 n{std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)};
    n.Normalize();
    n.Normalize();
    // Elevation 0 gives row 65534 and the pole gives row 0, whose single position is enough
    // because azimuth means nothing there. The largest index is 65535 * 65535 - 1, which still
    // fits 32 bits.
    const uint64_t row = 65534 - TruncIndex(std::fabs(std::asin(ClampUnit(n.y))) * 41720.24f, 65534);
    const uint64_t pos =
        TruncIndex(std::fabs(std::atan2(n.x, n.z)) * float(2 * row) * 0.63661975f, uint32_t(2 * row));
    return signs | (w << 4) | ((row * row + pos) << 16);
}

void UnpackQuaternion64(Quaternion& out, uint64_t word) {
    const uint32_t wq = uint32_t(word >> 4) & 0xFFFu;
    if (wq == 0) {
        out = {0.0f, 0.0f, 0.0f, (word & 8u) ? -1.0f : 1.0f};
        return;
    }
    const float w = 1.0f - float(wq * wq) * 5.963376e-8f;
    // The cast drops bits 48-63, which the format leaves unused.
    const uint64_t index = uint32_t(word >> 16);
    // A double holds the root of a 32-bit index precisely enough for truncation to find the row,
    // so no correcting loops are needed.
    const uint64_t row = uint64_t(std::trunc(std::sqrt(double(index))));
    const uint64_t span = (row + 1) * (row + 1) - row * row - 1;
    const float azimuth = span > 0 ? float(double(index - row * row) / double(span)) * 90.0f : 0.0f;

    // Half of the azimuth, converted from degrees to radians (pi / 360), as a quaternion takes
    // half angles. The elevation factor below likewise includes the half.
    const float ha = azimuth * 0.008726646f;
    Quaternion around{0.0f, std::sin(ha), 0.0f, std::cos(ha)};
    around.Normalize();
    const float he = float(65534.0 - double(row)) * 1.1984591e-5f;
    Quaternion up{-std::sin(he), 0.0f, 0.0f, std::cos(he)};
    up.Normalize();

    // The elevation is applied before the azimuth; the other order would tilt about an axis the
    // direction has already turned away from.
    const Vector3 d = (Vector3::Forward * up) * around;
    const float lsq = d.LengthSquared();
    // Brings the direction to length sqrt(1 - w * w), so that it completes w to a unit quaternion.
    const float scale =
        SqrtNonNegative(1.0f - w * w) / (lsq < kNormalizeMinLengthSquared ? 1.0f : std::sqrt(lsq));
    const Vector3 v = d * scale;
    out = {(word & 1u) ? -v.x : v.x, (word & 2u) ? -v.y : v.y, (word & 4u) ? -v.z : v.z,
           (word & 8u) ? -w : w};
    out.Normalize();
}

namespace {

// The field of one axis; TruncIndex holds values beyond the box (and NaN) at
// its sides, and leaves in-box values as plain truncation.
// Specified with no engine user named: the compact vector encodings' axis field.
uint32_t QuantizeAxis(float value, float minimum, float maximum, uint32_t steps) {
    const float extent = maximum - minimum;
    const float t = extent > 0.0f ? (value - minimum) / extent : 0.0f;
    return TruncIndex(t * float(steps), steps);
}

// Specified with no engine user named: the compact vector decodings' axis field.
float DequantizeAxis(uint32_t field, float reciprocal, float minimum, float maximum) {
    return float(field) * reciprocal * (maximum - minimum) + minimum;
}

// Reciprocals of the fields' largest codes; each has to match the steps its encoder passes to
// QuantizeAxis.
constexpr float kInv1023 = 1.0f / 1023.0f;
constexpr float kInv2047 = 1.0f / 2047.0f;
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv31 = 1.0f / 31.0f;
constexpr float kInv63 = 1.0f / 63.0f;
constexpr float kInv65535 = 1.0f / 65535.0f;

}  // namespace

uint32_t QuantizeVector3_10_11_11(const Vector3& value, const Vector3& minimum, const Vector3& maximum) {
    // Shifts bind tighter than the bitwise or, so each field is placed before joining. The minimum
    // corner packs as 0 and the maximum corner as 0xFFFFFFFF.
    return QuantizeAxis(value.x, minimum.x, maximum.x, 1023) |
           QuantizeAxis(value.y, minimum.y, maximum.y, 2047) << 10 |
           QuantizeAxis(value.z, minimum.z, maximum.z, 2047) << 21;
}

void DequantizeVector3_10_11_11(Vector3& out, uint32_t packed, const Vector3& minimum,
                                const Vector3& maximum) {
    out.x = DequantizeAxis(packed & 0x3FF, kInv1023, minimum.x, maximum.x);
    out.y = DequantizeAxis(packed >> 10 & 0x7FF, kInv2047, minimum.y, maximum.y);
    out.z = DequantizeAxis(packed >> 21 & 0x7FF, kInv2047, minimum.z, maximum.z);
}

uint32_t QuantizeVector3_8_8_8(const Vector3& value, const Vector3& minimum, const Vector3& maximum) {
    return QuantizeAxis(value.x, minimum.x, maximum.x, 255) |
           QuantizeAxis(value.y, minimum.y, maximum.y, 255) << 8 |
           QuantizeAxis(value.z, minimum.z, maximum.z, 255) << 16;
}

void DequantizeVector3_8_8_8(Vector3& out, uint32_t packed, const Vector3& minimum, const Vector3& maximum) {
    out.x = DequantizeAxis(packed & 0xFF, kInv255, minimum.x, maximum.x);
    out.y = DequantizeAxis(packed >> 8 & 0xFF, kInv255, minimum.y, maximum.y);
    out.z = DequantizeAxis(packed >> 16 & 0xFF, kInv255, minimum.z, maximum.z);
}

uint16_t QuantizeVector3_5_6_5(const Vector3& value, const Vector3& minimum, const Vector3& maximum) {
    // The three fields fill exactly 16 bits, at most 31 + 2016 + 63488 = 65535, so the cast loses
    // nothing.
    return uint16_t(QuantizeAxis(value.x, minimum.x, maximum.x, 31) |
                    QuantizeAxis(value.y, minimum.y, maximum.y, 63) << 5 |
                    QuantizeAxis(value.z, minimum.z, maximum.z, 31) << 11);
}

void DequantizeVector3_5_6_5(Vector3& out, uint16_t packed, const Vector3& minimum, const Vector3& maximum) {
    out.x = DequantizeAxis(packed & 0x1Fu, kInv31, minimum.x, maximum.x);
    out.y = DequantizeAxis(packed >> 5 & 0x3Fu, kInv63, minimum.y, maximum.y);
    out.z = DequantizeAxis(packed >> 11 & 0x1Fu, kInv31, minimum.z, maximum.z);
}

uint32_t QuantizeVector2_16_16(const Vector2& value, const Vector2& minimum, const Vector2& maximum) {
    return QuantizeAxis(value.x, minimum.x, maximum.x, 65535) |
           QuantizeAxis(value.y, minimum.y, maximum.y, 65535) << 16;
}

void DequantizeVector2_16_16(Vector2& out, uint32_t packed, const Vector2& minimum, const Vector2& maximum) {
    out.x = DequantizeAxis(packed & 0xFFFF, kInv65535, minimum.x, maximum.x);
    // The shift leaves just the upper 16 bits, so y needs no mask.
    out.y = DequantizeAxis(packed >> 16, kInv65535, minimum.y, maximum.y);
}

Vector3& ThreePlaneIntersectionNumerator(Vector3& out, const Vector4& a, const Vector4& b, const Vector4& c) {
    const Vector3 na = a.xyz(), nb = b.xyz(), nc = c.xyz();
    // For the planes x = 1, y = 2 and z = 3 the w values are -1, -2 and -3, and the result is (1,
    // 2, 3) with a triple product of 1. If the normals lie in one plane the triple product is 0,
    // so the caller has to test it before dividing.
    out = -(Cross(nb, nc) * a.w + Cross(nc, na) * b.w + Cross(na, nb) * c.w);
    return out;
}
