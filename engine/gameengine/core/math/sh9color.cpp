// SH9Color: directional light projected onto the first three bands.
#include "gameengine/core/math/sh9color.h"

namespace {

// The nine terms of a unit intensity (the quadratic ones before the blend).
struct DirectionalTerms {
    float mConstant;
    float mLinear[3];
    float mQuadratic[5];
};

// Works for intensity 1, so both accumulators share it and only scale the result. The square terms
// count on d being a unit vector.
DirectionalTerms TermsOf(const Vector3& d, float b) {
    constexpr float kConstant = 4.0f / 17.0f;
    constexpr float kLinear = 12.0f / 17.0f;
    constexpr float kCross = 15.0f / 17.0f;
    constexpr float kSquare = 15.0f / 68.0f;
    constexpr float kZonal = 5.0f / 68.0f;
    // Comes to 8/17 at b = 0 and 6/17 at b = 1.
    const float linear = (2.0f / 3.0f - b * (1.0f / 6.0f)) * kLinear;
    const float m = 1.0f - b;
    // For d = +Z and b = 0 the nonzero terms are 4/17, 8/17 and 10/68. Evaluate towards +Z then
    // gives 4/17 + 8/17 + 2 * 10/68 = 1 for a light of intensity 1, and towards -Z 1/17.
    return {(1.0f + b * 0.5f) * kConstant,
            {linear * d.y, linear * d.z, linear * d.x},
            {kCross * m * d.x * d.y, kCross * m * d.y * d.z, kSquare * m * d.z * d.z - kZonal * m,
             kCross * m * d.x * d.z, kSquare * m * (d.x * d.x - d.y * d.y)}};
}

Vector4 ToVector(const Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

void AccumulateDirectionalSH9(float (&c)[9], const Vector3& d, float a, float b) {
    const DirectionalTerms t = TermsOf(d, b);
    c[0] += t.mConstant * a;
    for (int i = 0; i < 3; ++i)
        c[1 + i] += t.mLinear[i] * a;
    for (int i = 0; i < 5; ++i)
        c[4 + i] += t.mQuadratic[i] * a;
}

// Adds to what the set already holds, so lights can be summed in turn; a new sum needs Clear
// first.
void SH9Color::AddDirectionalLight(const Vector3& d, const Color& color, float wrap) {
    const DirectionalTerms t = TermsOf(d, wrap);
    const Vector4 c = ToVector(color);
    mCoefficients[0] += c * t.mConstant;
    for (int i = 0; i < 3; ++i)
        mCoefficients[1 + i] += c * t.mLinear[i];
    for (int i = 0; i < 5; ++i)
        mCoefficients[4 + i] += c * t.mQuadratic[i];
}

void SH9Color::AddConstant(const Color& color) { mCoefficients[0] += ToVector(color); }

void SH9Color::Clear() {
    for (Vector4& c : mCoefficients)
        c = Vector4();
}

Vector4 SH9Color::Evaluate(const Vector3& n) const {
    // Has to keep the order in which TermsOf lists its terms, because coefficients and basis are
    // paired by index alone.
    const float basis[9] = {1.0f,      n.y,       n.z, n.x, n.x * n.y, n.y * n.z, 3.0f * n.z * n.z - 1.0f,
                            n.x * n.z, n.x * n.x - n.y * n.y};
    Vector4 out;
    for (int i = 0; i < 9; ++i)
        out += mCoefficients[i] * basis[i];
    return out;
}
