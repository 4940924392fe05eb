// Color and ColorHDR: four 32-bit floats each, and the conversions the
// render, material, lighting and text code share (gamma and linear space,
// the RGBM encoding of static textures, packing, CIE spaces).
#pragma once

#include <cstdint>

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    bool operator==(const Color&) const = default;

    // In place: r, g and b raised to 2.2 (or 1/2.2); alpha untouched.
    void GammaToLinear();
    // Specified with no engine user named.
    void LinearToGamma();
    Color ToLinear() const;
    // Specified with no engine user named.
    Color Pow1_1() const;

    // The colour over [0, range^gamma] as unit channels and a multiplier in
    // alpha, quantised up to the next 1/255: the lightmap colour encoding of
    // the render utility's static textures.
    Color EncodeRGBM(float gamma, float range) const;
    // Specified with no engine user named.
    Color DecodeRGBM(float gamma, float range) const;

    // r in bits 0-7 up to a in bits 24-31; each channel x 255 truncated,
    // low 8 bits kept. A channel that is not a number packs as 0 and one
    // beyond the int32 range as that range's end.
    // Specified with no engine user named.
    uint32_t ToPackedRGBA8() const;

    // Towards grey by luminance: amount 1 keeps the colour, 0 gives grey.
    // Specified with no engine user named.
    void Desaturate(float amount);
    // Scales r, g and b into unit range by the largest of them; alpha above
    // 1 becomes 1.
    // Specified with no engine user named.
    void NormalizeToUnit();
    // Every channel finite and below 1e30 in magnitude.
    // Specified with no engine user named.
    bool IsValid() const;
    // Limits the chroma so that the composite video signal stays within
    // -0.2 and 1.2.
    // Specified with no engine user named.
    void MakeBroadcastSafe();
    // Scales the chroma, luminance kept, so that luminance plus chroma comes
    // to 1.199 when it was above 1.2, or luminance minus chroma to -0.199
    // when it was below -0.2; any other colour is left as it is.
    // Specified with no engine user named.
    static void LimitToNTSCRange(float& r, float& g, float& b);

    // sRGB to CIE XYZ (D65, Y of white 100) and to CIE L*a*b* (D65 white);
    // the three results in r, g, b, alpha copied.
    // Specified with no engine user named.
    Color ToXYZ() const;
    // Specified with no engine user named.
    Color ToLab() const;
};

// A colour with a separate intensity in place of alpha.
struct ColorHDR {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float intensity = 0.0f;

    bool operator==(const ColorHDR&) const = default;
};

static_assert(sizeof(Color) == 16 && alignof(Color) == 4);
static_assert(sizeof(ColorHDR) == 16 && alignof(ColorHDR) == 4);
