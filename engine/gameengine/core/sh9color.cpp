// SH9Color: directional light projected onto the first three bands.
#include "gameengine/core/sh9color.h"

namespace {

// Sums directional and constant light into nine coefficients, then reads the sum back for a
// normal. AddDirectionalLight's weights and Evaluate's basis pair up by index, so a term moved in
// one array must move in the other.
Vector4 ToVector(const Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

void SH9Color::AddDirectionalLight(const Vector3& d, const Color& color, float wrap) {
    const Vector4 c = ToVector(color);
    // For a light seen head on, wrap adds 2/17 here and takes 2/17 from the linear term, so the
    // peak stays 1: unwrapped it is 4/17 + 8/17 + 5/17.
    const float constant = 4.0f / 17.0f + 2.0f / 17.0f * wrap;
    const float linear = (2.0f / 3.0f - wrap / 6.0f) * (12.0f / 17.0f);
    // Band 2: (4 pi / 17) k_m^2 p_m(d) for the basis polynomials p_m, whose
    // normalisation constants squared are 15/4pi, 5/16pi and 15/16pi.
    constexpr float kCross = 15.0f / 17.0f;
    constexpr float kZonal = 5.0f / 68.0f;
    // Along x, zonal 5/68 plus diagonal 15/68 gives the same 5/17 as along z.
    constexpr float kDiagonal = 15.0f / 68.0f;
    const float weights[9] = {constant,
                              linear * d.x,
                              linear * d.y,
                              linear * d.z,
                              kCross * d.x * d.y,
                              kCross * d.y * d.z,
                              kZonal * (3.0f * d.z * d.z - 1.0f),
                              kCross * d.x * d.z,
                              kDiagonal * (d.x * d.x - d.y * d.y)};
    for (int i = 0; i < 9; ++i)
        mCoefficients[i] += c * weights[i];
}

void SH9Color::AddConstant(const Color& color) { mCoefficients[0] += ToVector(color); }

void SH9Color::Clear() {
    for (Vector4& c : mCoefficients)
        c = Vector4();
}

Vector4 SH9Color::Evaluate(const Vector3& n) const {
    const float basis[9] = {1.0f,      n.x,       n.y, n.z, n.x * n.y, n.y * n.z, 3.0f * n.z * n.z - 1.0f,
                            n.x * n.z, n.x * n.x - n.y * n.y};
    Vector4 out;
    for (int i = 0; i < 9; ++i)
        out += mCoefficients[i] * basis[i];
    return out;
}
