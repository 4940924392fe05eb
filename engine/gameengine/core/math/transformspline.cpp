// The transform spline, the Catmull-Rom coefficients and the range dequantizer.
#include "gameengine/core/math/transformspline.h"

namespace {

// A NaN fails the first test and gives 0.
float Clamp01(float u) { return u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; }

}  // namespace

void ComputeCatmullRomCoefficients(CatmullRomCoefficients& out, const Vector3& p0, const Vector3& p1,
                                   const Vector3& p2, const Vector3& p3) {
    out.mA = p1 * 1.5f - p0 * 0.5f - p2 * 1.5f + p3 * 0.5f;
    out.mB = p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f;
    out.mC = p2 * 0.5f - p0 * 0.5f;
    out.mD = p1;
}

TransformSplineSegment::TransformSplineSegment(const Transform& p0, const Transform& p1, const Transform& p2,
                                 const Transform& p3)
    : mRot0(p0.mRot), mRot1(p1.mRot), mRot2(p2.mRot), mRot3(p3.mRot) {
    CatmullRomCoefficients c;
    ComputeCatmullRomCoefficients(c, p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans);
    mPosA = c.mA;
    mPosB = c.mB;
    mPosC = c.mC;
    mPosD = c.mD;
}

Transform TransformSplineSegment::Evaluate(float u) const {
    const Quaternion keys[4] = {mRot0, mRot1, mRot2, mRot3};
    Transform out;
    InterpolateQuaternionSpline(keys, out.mRot, u);
    out.mRot.Normalize();
    // The rotation spline clamps u itself; the cubic needs its own clamp so that both parts stop
    // at the same key.
    const float s = Clamp01(u);
    out.mTrans = ((mPosA * s + mPosB) * s + mPosC) * s + mPosD;
    return out;
}

Quaternion TransformSplineSegment::RotationSlope(const Quaternion& r0, const Quaternion& r1, const Quaternion& r2,
                                          float u) {
    const float s = Clamp01(u);
    // Gives r2 at s = 0 and 3 r0 + 2 r1 + r2 at s = 1.
    return (r0 * (3.0f * s) + r1 * 2.0f) * s + r2;
}

Transform TransformSplineSegment::EvaluateDerivative(float u) const {
    const float s = Clamp01(u);
    Transform out;
    out.mRot = RotationSlope(mRot0, mRot1, mRot2, u);
    out.mTrans = (mPosA * (3.0f * s) + mPosB * 2.0f) * s + mPosC;
    return out;
}

float DequantizeRange(uint32_t q, uint32_t bits, float max) {
    const uint32_t mask = uint32_t((uint64_t(1) << (bits & 31u)) - 1u);
    // Tested before the division, so the top code gives max with no rounding. With 8 bits the mask
    // is 255, and q = 51 with max = 10 gives 51 * 10 / 255 = 2.
    if (q == mask) return max;
    if (q == 0) return 0.0f;
    float v = float(q & mask) * max / float(mask);
    if (v < 0.0f) v = 0.0f;
    return v >= max ? max : v;
}
