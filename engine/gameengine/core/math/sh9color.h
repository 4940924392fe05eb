// SH9Color: a nine-coefficient spherical-harmonic accumulator per colour
// channel (r, g, b and a in each coefficient), the form in which the lighting
// code sums directional light into an object's ambient term; and the same
// accumulation into nine scalars.
#pragma once

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"

// The band order of both forms: c0 the constant term; c1, c2, c3 the linear
// terms in y, z and x; c4 to c8 the quadratic terms in xy, yz, (3z^2 - 1),
// xz and (x^2 - y^2). The irradiance towards a unit normal n is
// c0 + c1 n.y + c2 n.z + c3 n.x + c4 n.x n.y + c5 n.y n.z
// + c6 (3 n.z^2 - 1) + c7 n.x n.z + c8 (n.x^2 - n.y^2), per channel.
//
// Adds a light of intensity `a` arriving from the unit direction d (towards
// the light) with blend (wrap) b, m = (1 - b) a:
//   c0 += (1 + b/2) 4/17 a, the linear terms (2/3 - b/6) 12/17 a times y, z, x,
//   c4 += 15/17 m xy, c5 += 15/17 m yz, c6 += 15/68 m z^2 - 5/68 m,
//   c7 += 15/17 m xz, c8 += 15/68 m (x^2 - y^2).
// With b = 0 the whole quadratic band is added; with b = 1 none of it, the
// constant band weighing 1.5 times and the linear band 0.75 times as much.
// Specified with no engine user named.
void AccumulateDirectionalSH9(float (&c)[9], const Vector3& d, float a, float b);

struct SH9Color {
    Vector4 mCoefficients[9];

    // AccumulateDirectionalSH9 per channel (channel j takes its intensity
    // from the colour's channel j), with `wrap` as the blend.
    void AddDirectionalLight(const Vector3& direction, const Color& color, float wrap);
    // Adds `color` to the constant term only.
    // Test double's entry: the engine never calls this; tests build an expected set with it.
    void AddConstant(const Color& color);
    void Clear();
    // The irradiance towards `normal` (a unit vector), per channel.
    // Test double's entry: the engine never calls this; tests read the irradiance a set gives.
    Vector4 Evaluate(const Vector3& normal) const;
};
