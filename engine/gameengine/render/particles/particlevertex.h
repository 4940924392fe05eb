// The particle vertex record: a fixed base of per-particle attributes and,
// by the bucket's 4-bit layout mask, the direction, the orientation, the
// strip coordinate and the lighting amount. Buckets that expand corners on
// the CPU append the corner (two floats) to every vertex.
#pragma once

#include <cstdint>

// The base of every layout; the optional groups follow it in mask-bit order.
struct ParticleVertex {
    float mPosition[3];
    float mPositionW;
    float mCornerTransform[4];  // m00, m01, m10, m11: the rotated and scaled corner axes
    float mAgeRatio;
    float mPropertyRow;
    float mFrame;
    float mNextFrame;
    uint32_t mColor;  // R in the lowest byte, then G, B, A
};
static_assert(sizeof(ParticleVertex) == 52, "the particle vertex base is 52 bytes");

namespace ParticleVertexLayout {
constexpr int32_t kBaseSize = 52;
constexpr int32_t kCornerSize = 8;
// The record of mask n without the corner.
constexpr int32_t Size(int32_t n) {
    return kBaseSize + 16 * (n & 1) + 16 * ((n >> 1) & 1) + 4 * ((n >> 2) & 1) + 4 * ((n >> 3) & 1);
}
constexpr int32_t AxisOffset(int32_t) { return kBaseSize; }
constexpr int32_t OrientationOffset(int32_t n) { return kBaseSize + 16 * (n & 1); }
constexpr int32_t StripCoordOffset(int32_t n) { return OrientationOffset(n) + 16 * ((n >> 1) & 1); }
constexpr int32_t LightingOffset(int32_t n) { return StripCoordOffset(n) + 4 * ((n >> 2) & 1); }
constexpr int32_t CornerOffset(int32_t n) { return Size(n); }
// The vertex stride of mask n: with the corner unless one vertex stands for a particle.
constexpr int32_t Stride(int32_t n, bool oneVertexPerParticle) {
    return Size(n) + (oneVertexPerParticle ? 0 : kCornerSize);
}
}  // namespace ParticleVertexLayout
