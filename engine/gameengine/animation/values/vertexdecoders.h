// The bit-packed vertex streams of vertex animation keys: one frame of
// positions or normals, either self-contained (accumulated from zero, or
// from two angles) or relative to a base array of the same vertex count.
// Every stream is a header, then runs of vertices, each run with its own
// delta range and per-component widths.
//
// Each decoder writes `vertexCount` Vector3 records `outputStride` bytes
// apart (the base is read `baseStride` bytes apart) from the stream's read
// position. A run's vertex count is held to the vertices left; a stream
// whose bits end before the count is reached stops there and the decoder
// answers false (records not reached are left as they were).
#pragma once

#include <cstdint>

#include "gameengine/core/data/bitbuffer.h"
#include "gameengine/core/math/vector.h"

// Per vertex a one-bit unchanged flag, else x, y and z deltas added to three
// accumulators that start at zero.
bool DecodeAbsoluteVertexPositions(void* output, int32_t vertexCount, int32_t outputStride, BitBuffer& bits);
// Base plus x, y and z deltas; a vertex whose base repeats the one before
// (squared distance below 1e-8; the first compares with zero) reads nothing
// and repeats the output before.
bool DecodeRelativeVertexPositions(void* output, const void* base, int32_t vertexCount, int32_t outputStride,
                                   int32_t baseStride, BitBuffer& bits);
// Two angle deltas added to accumulators starting at zero; the output is the
// direction of (azimuth, polar). A count of 0 or less reads nothing.
bool DecodeAngleVertexNormals(void* output, int32_t vertexCount, int32_t outputStride, BitBuffer& bits);
// Base plus x, y and z deltas, made unit length (a sum shorter than 1e-10
// stays as it is).
bool DecodeRelativeVertexNormals(void* output, const void* base, int32_t vertexCount, int32_t outputStride,
                                 int32_t baseStride, BitBuffer& bits);

// The quantization rules of the streams, for the tools that write them.
//
// A run range q of n bits (0 to 32) in [minimum, maximum]: all ones gives
// the maximum (so a range of no bits, whose one code is both all ones and
// 0, is the maximum), 0 the minimum, else minimum + q x (maximum -
// minimum) / (2^n - 1) held within the two.
float DequantizeFloatInRange(uint32_t q, int32_t n, float minimum, float maximum);
// The inverse: the smallest code from floor((v - minimum) / (maximum -
// minimum) x (2^n - 1)) on (0 when the two are equal), at most all ones,
// whose decoded value is not below v.
// Specified with no engine user named.
uint32_t QuantizeFloatUp(float v, int32_t n, float minimum, float maximum);
// Components packed in widths[i] bits: q / (2^w - 1) x 2r - r each, 0 for a
// width of 0.
Vector3 DecodePackedVector3(const uint32_t q[3], const uint32_t widths[3], float r);
Vector2 DecodePackedVector2(const uint32_t q[2], const uint32_t widths[2], float r);
