// Compact encodings: half floats, n-bit quantization, 16-bit fixed point,
// polar angles of directions, and the 32- and 64-bit packed rotations.
#pragma once

#include <cstdint>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

// IEEE binary16, rounded to nearest with ties to even. Magnitudes above 65504
// become infinity, NaN becomes 0x7FFF (sign kept).
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

// Linear quantization of [min(a, b), max(a, b)] onto 0 .. 2^bits - 1 (bits at
// most 32), truncating. Non-finite values and |x| >= 1e30 give 0, as does an
// empty range.
// Specified with no engine user named.
uint32_t QuantizeFloat(float value, int bits, float a, float b);
// The inverse, clamped into the range; either bound may come first.
float DequantizeFloat(uint32_t quantized, int bits, float a, float b);

// A signed 16-bit fixed-point word with `fractionBits` fraction bits (0 to 16).
// Specified with no engine user named.
float FixedPointToFloat(uint16_t word, int fractionBits);

// Azimuth atan2(y, x) and polar angle acos(z) of a unit direction.
// Specified with no engine user named.
void DirectionToPolarAngles(const Vector3& direction, float& azimuth, float& polar);
Vector3 PolarAnglesToDirection(float azimuth, float polar);

// The 32-bit form (a stored format: pose records keep it). Bits 0-2 signs of
// x, y, z; 3-13 W = trunc(sqrt(1 - w) * 2047) after w is made non-negative;
// 14-31 the direction index of the vector part in the positive octant, rows
// 0-510 by the azimuth atan2(y, x), positions 0 .. 2 row by the elevation.
// Quaternion::Pack32 writes it, normalising the quaternion in place; q and -q
// give the same word.
// A word whose W is 0 decodes to the identity.
void UnpackQuaternion32(Quaternion& out, uint32_t word);

// The 64-bit form (bits 0-47 used). Bits 0-3 signs of x, y, z, w; 4-15
// W = trunc(sqrt(1 - |w|) * 4095); 16-47 the direction index, rows 0-65534 by
// the elevation asin(y), positions 0 .. 2 row by the azimuth atan2(x, z).
// Quaternion::Pack64 writes it.
// Specified with no engine user named.
void UnpackQuaternion64(Quaternion& out, uint64_t word);

// Bounded vectors: each axis of a value inside the box [minimum, maximum]
// becomes t = (value - minimum) / (maximum - minimum) (0 on a flat or
// inverted axis) and then trunc(t * steps), steps being the field's largest
// value. A value outside the box counts as the box side it lies beyond, a
// NaN as the minimum, so a field never spills into the next one. The
// inverses give field * (1 / steps) * extent + minimum, with the reciprocal
// rounded to float and multiplied.
//
// 10:11:11: x bits 0-9, y 10-20, z 21-31 (the compressed position keys'
// layout); 8:8:8: x 0-7, y 8-15, z 16-23, bits 24-31 zero; 5:6:5: x 0-4,
// y 5-10, z 11-15; 16:16: x 0-15, y 16-31.
// Specified with no engine user named.
uint32_t QuantizeVector3_10_11_11(const Vector3& value, const Vector3& minimum, const Vector3& maximum);
// Specified with no engine user named.
void DequantizeVector3_10_11_11(Vector3& out, uint32_t packed, const Vector3& minimum,
                                const Vector3& maximum);
// Specified with no engine user named.
uint32_t QuantizeVector3_8_8_8(const Vector3& value, const Vector3& minimum, const Vector3& maximum);
// Specified with no engine user named.
void DequantizeVector3_8_8_8(Vector3& out, uint32_t packed, const Vector3& minimum, const Vector3& maximum);
// Specified with no engine user named.
uint16_t QuantizeVector3_5_6_5(const Vector3& value, const Vector3& minimum, const Vector3& maximum);
// Specified with no engine user named.
void DequantizeVector3_5_6_5(Vector3& out, uint16_t packed, const Vector3& minimum, const Vector3& maximum);
// Specified with no engine user named.
uint32_t QuantizeVector2_16_16(const Vector2& value, const Vector2& minimum, const Vector2& maximum);
// Specified with no engine user named.
void DequantizeVector2_16_16(Vector2& out, uint32_t packed, const Vector2& minimum, const Vector2& maximum);

// Planes (a, b, c, d) of a*x + b*y + c*z + d = 0. The point where A, B and C
// meet times the triple product nA . (nB x nC):
// -(dA (nB x nC) + dB (nC x nA) + dC (nA x nB)). The caller divides.
// Specified with no engine user named.
Vector3& ThreePlaneIntersectionNumerator(Vector3& out, const Vector4& a, const Vector4& b, const Vector4& c);
