// TransformSplineSegment: one Catmull-Rom segment through four transform keys, the
// cubic coefficients of a Vector3 segment, and the range dequantizer of
// compressed key streams.
#pragma once

#include <cstdint>

#include "gameengine/core/math/transform.h"

struct CatmullRomCoefficients {
    Vector3 mA, mB, mC, mD;
};

// Tension 0.5 between p1 and p2: ((A u + B) u + C) u + D.
void ComputeCatmullRomCoefficients(CatmullRomCoefficients& out, const Vector3& p0, const Vector3& p1,
                                   const Vector3& p2, const Vector3& p3);

struct TransformSplineSegment {
    Quaternion mRot0, mRot1, mRot2, mRot3;
    Vector3 mPosA, mPosB, mPosC, mPosD;

    TransformSplineSegment(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3);
    // u is clamped to [0, 1]; the rotation comes normalised.
    Transform Evaluate(float u) const;
    // The slope with respect to u: the position cubic's exact derivative;
    // the rotation uses the first three key rotations as a quadratic's
    // coefficients (the stored form's convention), not normalised.
    Transform EvaluateDerivative(float u) const;
    // That rotation: (3 r0 m + 2 r1) m + r2 per component, m = u held in [0, 1].
    static Quaternion RotationSlope(const Quaternion& r0, const Quaternion& r1, const Quaternion& r2,
                                    float u);
};

// max at the all-ones code, 0 at code 0, else q * max / mask held in [0, max];
// only the low five bits of `bits` count.
float DequantizeRange(uint32_t q, uint32_t bits, float max);
