// Color conversions.
#include "gameengine/core/math/color.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/math/vector.h"

namespace {

// Converts colours between gamma and linear space, RGBM, packed bytes and the CIE spaces, and
// limits them to a unit or video range. Methods returning a Color leave their object alone and the
// void ones change it in place. The gamma methods share PowRGB, and ToXYZ and ToLab both linearise
// their channels before applying a matrix.
constexpr float kGamma = 2.2f;
constexpr float kInverseGamma = 0.45454544f;

// A negative channel becomes NaN here, since the exponents used are not whole numbers.
void PowRGB(Color& c, float exponent) {
    c.r = std::pow(c.r, exponent);
    c.g = std::pow(c.g, exponent);
    c.b = std::pow(c.b, exponent);
}

// The C++ conversion of a float outside the int range (or of NaN) is
// undefined: such channels saturate first.
// Specified with no engine user named: Color::ToPackedRGBA8's channel.
uint32_t PackChannel(float channel) {
    const float scaled = channel * 255.0f;
    int32_t whole = 0;
    // The literal rounds to 2^31 as a float, so whatever passes this test fits an int32. NaN fails
    // all three tests and leaves 0.
    if (scaled >= 2147483647.0f)
        whole = 2147483647;
    else if (scaled <= -2147483648.0f)
        whole = int32_t(-2147483647 - 1);
    else if (scaled == scaled)
        whole = int32_t(scaled);
    // Keeping the low byte wraps instead of saturating: 1.0 gives 255, but 2.0 gives 510, which is
    // stored as 254.
    return uint32_t(whole) & 0xFFu;
}

// Specified with no engine user named: Color::ToXYZ's and Color::ToLab's step.
float LinearizeSRGB(float c) { return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f; }

// Specified with no engine user named: Color::ToLab's step.
float LabCurve(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

}  // namespace

void Color::GammaToLinear() { PowRGB(*this, kGamma); }

void Color::LinearToGamma() { PowRGB(*this, kInverseGamma); }

Color Color::ToLinear() const {
    Color out = *this;
    PowRGB(out, kGamma);
    return out;
}

Color Color::Pow1_1() const {
    Color out = *this;
    PowRGB(out, 1.1f);
    return out;
}

Color Color::EncodeRGBM(float gamma, float range) const {
    const float top = std::pow(range, gamma);
    const float inverse = 1.0f / gamma;
    float channels[3] = {r, g, b};
    for (float& c : channels)
        c = std::pow(std::clamp(c, 0.0f, top), inverse) / range;
    // The floor of 1 / range keeps m above zero, so black divides cleanly. With gamma 1 and range
    // 4, (2, 1, 0) becomes channels 0.5, 0.25, 0 and m 0.5, stored as (1, 0.5, 0) with alpha
    // 128/255.
    float m = std::max({channels[0], channels[1], channels[2], 1.0f / range});
    m = std::min(m, 1.0f);
    Color out;
    out.a = std::ceil(m * 255.0f) / 255.0f;
    out.r = channels[0] / m;
    out.g = channels[1] / m;
    out.b = channels[2] / m;
    return out;
}

Color Color::DecodeRGBM(float gamma, float range) const {
    Color out;
    out.r = std::pow(r * a * range, gamma);
    out.g = std::pow(g * a * range, gamma);
    out.b = std::pow(b * a * range, gamma);
    out.a = 1.0f;
    return out;
}

uint32_t Color::ToPackedRGBA8() const {
    return PackChannel(r) | (PackChannel(g) << 8) | (PackChannel(b) << 16) | (PackChannel(a) << 24);
}

void Color::Desaturate(float amount) {
    // The weights add up to 1, so a grey colour stays as it is; an amount above 1 strengthens the
    // colour.
    const float l = 0.3f * r + 0.59f * g + 0.11f * b;
    r = (r - l) * amount + l;
    g = (g - l) * amount + l;
    b = (b - l) * amount + l;
}

void Color::NormalizeToUnit() {
    if (r > 1.0f || !(g <= 1.0f) || !(b <= 1.0f)) {
        const float largest = std::max({r, g, b});
        r /= largest;
        g /= largest;
        b /= largest;
    }
    // Written as a negated test so that a NaN alpha also becomes 1.
    if (!(a <= 1.0f)) a = 1.0f;
}

bool Color::IsValid() const {
    for (float c : {r, g, b, a})
        if (!IsValidFloat(c)) return false;
    return true;
}

void Color::MakeBroadcastSafe() { LimitToNTSCRange(r, g, b); }

void Color::LimitToNTSCRange(float& r, float& g, float& b) {
    constexpr float kCos33 = 0.83867055f, kSin33 = 0.54463905f;
    // y is the luminance, u and v the scaled colour differences, and i and q the same pair turned
    // by 33 degrees. Yellow (1, 1, 0) has y 0.886 and chroma about 0.447, a sum of 1.333, so its
    // chroma is scaled by (1.199 - 0.886) / 0.447, about 0.70.
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float v = 0.877f * (r - y);
    const float u = 0.492f * (b - y);
    const float i = v * kCos33 - u * kSin33;
    const float q = v * kSin33 + u * kCos33;
    const float chroma = std::sqrt(i * i + q * q);
    // Without chroma there is nothing to scale (a grey beyond the range would
    // come out as not-a-number), and a luminance already past the limit keeps
    // its hue: the chroma goes, it is never turned around.
    if (!(chroma > 0.0f)) return;
    float scale;
    if (y + chroma > 1.2f)
        scale = (1.199f - y) / chroma;
    else if (y - chroma < -0.2f)
        scale = (y + 0.199f) / chroma;
    else
        return;
    scale = std::max(scale, 0.0f);
    const float i2 = i * scale, q2 = q * scale;
    r = y + 0.956f * i2 + 0.62f * q2;
    g = y - 0.272f * i2 - 0.647f * q2;
    b = y - 1.108f * i2 + 1.705f * q2;
}

Color Color::ToXYZ() const {
    const float lr = LinearizeSRGB(r), lg = LinearizeSRGB(g), lb = LinearizeSRGB(b);
    Color out;
    // Each row adds up to the white point, so white (1, 1, 1) gives about (95.05, 100, 108.9).
    out.r = 41.24f * lr + 35.76f * lg + 18.05f * lb;
    out.g = 21.26f * lr + 71.52f * lg + 7.22f * lb;
    out.b = 1.93f * lr + 11.92f * lg + 95.05f * lb;
    out.a = a;
    return out;
}

Color Color::ToLab() const {
    const float lr = LinearizeSRGB(r), lg = LinearizeSRGB(g), lb = LinearizeSRGB(b);
    // These rows are already divided by the white point. White therefore gives x, y and z of about
    // 1, hence L 100 and a and b near 0.
    const float x = 0.4338906f * lr + 0.37623492f * lg + 0.18990605f * lb;
    const float y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
    const float z = 0.017725449f * lr + 0.10947531f * lg + 0.8729554f * lb;
    const float fx = LabCurve(x), fy = LabCurve(y), fz = LabCurve(z);
    Color out;
    out.r = 116.0f * fy - 16.0f;
    out.g = 500.0f * (fx - fy);
    out.b = 200.0f * (fy - fz);
    out.a = a;
    return out;
}
