// SH9Color: a nine-coefficient spherical-harmonic accumulator per colour
// channel (r, g, b and a in each coefficient), the form in which the lighting
// code sums directional light into an object's ambient term.
#pragma once

#include "gameengine/core/color.h"
#include "gameengine/core/vector.h"

// Coefficients are stored so that the irradiance towards a unit normal n is
// c[0] + c[1] n.x + c[2] n.y + c[3] n.z + c[4] n.x n.y + c[5] n.y n.z
// + c[6] (3 n.z^2 - 1) + c[7] n.x n.z + c[8] (n.x^2 - n.y^2), per channel.
struct SH9Color {
    Vector4 mCoefficients[9];

    // Adds light of `color` arriving from `direction` (a unit vector towards
    // the light) with wrap amount `wrap`: the clamped-cosine lobe scaled by
    // 16/17 so that an unwrapped light peaks at 1. Constant term 4/17 + 2/17
    // wrap, linear terms (2/3 - wrap/6) x 12/17 x direction, quadratic terms
    // the band-2 lobe (5/17 x P2 of the angle), which wrap leaves as it is.
    void AddDirectionalLight(const Vector3& direction, const Color& color, float wrap);
    // Adds `color` to the constant term only.
    void AddConstant(const Color& color);
    void Clear();
    // The irradiance towards `normal` (a unit vector), per channel.
    Vector4 Evaluate(const Vector3& normal) const;
};
