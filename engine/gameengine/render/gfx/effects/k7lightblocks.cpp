// Light and shadow constant-block fillers.
#include "gameengine/render/gfx/effects/k7lightblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/math/compactencoding.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"

namespace {

// A render tunable, bound to its preference key at start-up.
GlobalPrefsObject<bool> gLightWrapTunable(3, Symbol("LightWrapTunable"), true);

using K7BlockWords::Put3;
using K7BlockWords::Put4;
using K7BlockWords::PutMatrix;
using K7BlockWords::PutU32;
// The weights sum to 1, so a grey keeps its own value; the saturation step in the lights block
// needs that to leave greys unchanged.
inline float Luminance(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }
inline Color Scale(const Color& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a * s}; }
inline Vector3 Rgb(const Color& c) { return {c.r, c.g, c.b}; }
// The first value lands in bits 0-15 and the second in bits 16-31, so argument order decides which
// half a reader finds where.
inline uint32_t HalfPair(float low, float high) {
    return uint32_t(FloatToHalf(low)) | uint32_t(FloatToHalf(high)) << 16;
}
// Kind 2 alone loses its wrap, and just while the tunable is off. Cinematic lights don't come
// through here: their slots test the shadow terms instead.
inline float KeepWrap(const LightInstanceParams& light) {
    return light.mKind == 2 && !gLightWrapTunable.mValue ? 0.0f : light.mWrap;
}

// The accumulator of an object's harmonics and the smallest colour added.
struct Accumulator {
    SH9Color mSH;
    Color mMin;

    // Specified with no engine user named.
    void Track(const Color& c) {
        // Each channel is tracked on its own, so the result can mix channels of different lights
        // and need not equal any single colour that was added.
        mMin.r = std::min(mMin.r, c.r);
        mMin.g = std::min(mMin.g, c.g);
        mMin.b = std::min(mMin.b, c.b);
        mMin.a = std::min(mMin.a, c.a);
    }
    // Specified with no engine user named.
    void AddDirectional(const Vector3& d, const Color& c, float wrap) {
        mSH.AddDirectionalLight(d, c, wrap);
        Track(c);
    }
    // Specified with no engine user named.
    void AddConstant(const Color& c) {
        mSH.AddConstant(c);
        Track(c);
    }
};

// The average of the squared attenuations at the sphere's near and far sides.
// Specified with no engine user named.
float SphereAttenuation(const LightInstanceParams& light, float l, float r) {
    // A near side inside the light gives a negative distance, which counts as full strength. With
    // inner 0, outer 10, l = 5 and r = 2 the ends give 0.7 and 0.3, so the result is 0.5 * (0.49 +
    // 0.09) = 0.29.
    const float a0 = LightAttenuation(light, l - r), a1 = LightAttenuation(light, l + r);
    return 0.5f * (a0 * a0 + a1 * a1);
}

// Specified with no engine user named.
bool Counts(const LightInstanceParams& light) { return !light.mbLightGroupFlag || light.mbInObjectGroup; }

}  // namespace

void SetLightWrapTunable(bool on) { gLightWrapTunable.mValue = on; }
bool GetLightWrapTunable() { return gLightWrapTunable.mValue; }

// Linear falloff: 1 up to the inner distance, 0 from the outer one on. With inner 2 and outer 10,
// x = 4 gives 1 - 2/8 = 0.75. The 0.01 floor on the width avoids a division by zero when the two
// distances are equal.
float LightAttenuation(const LightInstanceParams& light, float x) {
    const float u = light.mInnerDistance, o = light.mOuterDistance;
    return std::max(1.0f - std::max(x - u, 0.0f) / std::max(o - u, 0.01f), 0.0f);
}

// ---- BufferLights ------------------------------------------------------------------

void FillBufferLightsParameters(float* b, uint32_t& flags, const ObjectLightsDesc& desc, const Matrix4& world) {
    // Most writes below depend on a light being there, so the clear is what makes empty lanes read
    // as zero. The flags word is not cleared here, just ORed into, so the caller must pass it in
    // with a known value.
    std::memset(b, 0, 240 * 4);
    const Vector3 C = desc.mBoundsCentre * world;
    // Half the bounds radius is the offset at which the attenuation is sampled on either side of
    // the centre.
    const float r = desc.mBoundsRadius * 0.5f;
    Accumulator acc;
    const LightInstanceParams* rimLight = nullptr;
    float rimBest = 0.0f;
    Vector3 rimColor;

    // The four lights are stored as lanes of shared rows: one row holds the x of all four
    // positions, the next their y, and so on.
    for (int i = 0; i < 4; ++i) {
        const PrimaryLightRef& ref = desc.mPrimary[i];
        const LightInstanceParams* light = ref.mpLight;
        if (!light || ref.mbSkip) continue;
        // Lanes run backwards: light 0 takes the last component and light 3 the first. Light 0
        // therefore has its position in words 11, 15 and 19. A skipped light leaves its lane
        // empty; the others don't move up.
        const uint32_t w = 3 - i;
        const float m = ref.mWeight;
        // Marks the lane as used; the lane of a null or skipped light stays 0.
        b[224 + w] = 1.0f;
        b[8 + w] = light->mPosition.x;
        b[12 + w] = light->mPosition.y;
        b[16 + w] = light->mPosition.z;
        b[228 + w] = light->mIntensity;
        b[216 + w] = float(light->mCellBlendMode);
        b[220 + w] = light->mCellLayerWeight;
        b[232 + w] = light->mBlendMaskWord;
        b[76 + w] = light->mAmbientOcclusionWord;
        b[72 + w] = light->mToonOpacityWord;
        b[236 + w] = light->mNPRSpecular != 0.0f ? 1.0f : 0.0f;
        // Each cell colour owns 16 words from 152 on, of which the first 12 are its red, green and
        // blue rows; the last four stay at zero.
        for (int k = 0; k < 4; ++k) {
            const Color& cell = light->mCellColors[k];
            b[152 + k * 16 + 0 + w] = cell.r;
            b[152 + k * 16 + 4 + w] = cell.g;
            b[152 + k * 16 + 8 + w] = cell.b;
        }
        // The selection weight scales the colour once here, so diffuse, specular and rim all fade
        // together.
        const Color c = Scale(light->mColor, m);
        const bool counts = Counts(*light);
        const Color d = counts && (light->mDiffuseIntensity > 1e-6f || light->mSpecularIntensity > 1e-6f)
                            ? Scale(c, light->mDiffuseIntensity)
                            : Color();
        b[100 + w] = d.r;
        b[104 + w] = d.g;
        b[108 + w] = d.b;
        b[80 + w] = d.a;
        const Color s = light->mSpecularIntensity > 1e-6f ? Scale(c, light->mSpecularIntensity) : Color();
        b[112 + w] = s.r;
        b[116 + w] = s.g;
        b[120 + w] = s.b;
        const float t = light->mRimIntensity;
        if (t > 1e-6f) {
            const Vector3 rim = Rgb(c) * t;
            b[124 + w] = rim.x;
            b[128 + w] = rim.y;
            b[132 + w] = rim.z;
            flags |= eLightsFlag_Rim;
            // The bonus puts a flagged light ahead of ordinary ones: a flagged rim of 0.2 scores
            // 1000.2 and beats an unflagged 5. On a tie the earlier light stays, because the
            // comparison is strict.
            const float priority = t + (light->mbRimPriority ? 1000.0f : 0.0f);
            if (!rimLight || priority > rimBest) {
                rimLight = light;
                rimBest = priority;
                rimColor = rim;
            }
        }
        const float o = light->mOuterDistance, u = light->mInnerDistance;
        // The falloff is stored as offset and slope, so distance x gives (o - x) / (o - u). Inner
        // 2 and outer 10 store 1.25 and -0.125, which is 1 at x = 2 and 0 at x = 10.
        if (o > 0.01f && o - u > 0.01f) {
            b[0 + w] = o / (o - u);
            b[4 + w] = -1.0f / (o - u);
        } else if (o > 0.01f) {
            // With almost no gap between the distances the slope would blow up, so a fixed steep
            // edge is used: 256 - 256 * x / o stays at or above 1 until x reaches 255/256 of the
            // outer distance, then falls to 0 at it. An outer distance of 0.01 or less leaves both
            // words at zero.
            b[0 + w] = 256.0f;
            b[4 + w] = -256.0f / o;
        }
        // Scale and offset of wrapped lighting, (n + wrap) / (1 + wrap) for a cosine n. A wrap of
        // 0.5 stores 0.667 and 0.333, so n = 1 still gives 1 and n = -0.5 gives 0. The wrap must
        // not be -1.
        b[64 + w] = 1.0f / (light->mWrap + 1.0f);
        b[68 + w] = light->mWrap / (light->mWrap + 1.0f);
        b[136 + w] = light->mRimWrap + 1.0f;
        b[140 + w] = std::clamp(light->mRimOcclusion + 1.0f, 1.0f, 2.0f);
        // The first light's colours are repeated as whole vectors, beside their per-lane copies.
        if (i == 0) {
            Put4(b, 84, d);
            Put4(b, 88, s);
        }
        // What the weight takes from the direct light goes into the harmonics: a weight of 0.25
        // leaves 0.75 of the colour for them. A light fading in or out of the primary set thus
        // shifts between the two instead of popping.
        if (m < 1.0f && counts && light->mDiffuseIntensity > 1e-6f) {
            const Vector3 L = light->mPosition - C;
            const float l = L.Length();
            if (l > 0.0f && SphereAttenuation(*light, l, r) > 0.0f)
                acc.AddDirectional(L / l, Scale(c, (1.0f - m) * light->mDiffuseIntensity), light->mWrap);
        }
    }

    // The winning rim light is stored once more as a single light, with its direction taken from
    // the object's centre.
    if (rimLight) {
        Put3(b, 92, (rimLight->mPosition - C).Normalized());
        b[95] = rimLight->mRimWrap + 1.0f;
        Put3(b, 96, rimColor);
        b[99] = std::clamp(rimLight->mRimOcclusion + 1.0f, 1.0f, 2.0f);
    }

    // These lights get no lane of their own; they reach the object just through the harmonics,
    // dimmed by the attenuation over its bounds.
    for (uint32_t i = 0; i < desc.mSecondaryPointCount; ++i) {
        const SecondaryLightRef& ref = desc.mpSecondaryPoint[i];
        const LightInstanceParams* light = ref.mpLight;
        if (!light || ref.mbSkip || !Counts(*light) || light->mDiffuseIntensity <= 1e-6f) continue;
        const Vector3 L = light->mPosition - C;
        const float l = L.Length();
        const float A = SphereAttenuation(*light, l, r);
        if (A <= 0.0f) continue;
        const Color c = Scale(light->mColor, A * light->mDiffuseIntensity);
        // Kinds 1 and 7 keep a direction, seen from the object's centre. Other kinds add an even
        // colour, and so does a light exactly at the centre, where dividing by a zero length would
        // give no direction.
        if ((light->mKind == 1 || light->mKind == 7) && l > 0.0f)
            acc.AddDirectional(L / l, c, light->mWrap);
        else
            acc.AddConstant(c);
    }

    // Directional lights have no falloff, so the object's bounds play no part here.
    for (uint32_t i = 0; i < desc.mSecondaryDirectionalCount; ++i) {
        const SecondaryLightRef& ref = desc.mpSecondaryDirectional[i];
        const LightInstanceParams* light = ref.mpLight;
        if (!light || ref.mbSkip || !Counts(*light) || light->mDiffuseIntensity <= 1e-6f) continue;
        acc.AddDirectional(light->mDirection, Scale(light->mColor, light->mDiffuseIntensity), light->mWrap);
    }

    if (const LightGroupAmbient* ambient = desc.mpGroupAmbient) {
        const float k = ambient->mIntensity, q = ambient->mSaturation;
        const float tint[3] = {ambient->mTint.x, ambient->mTint.y, ambient->mTint.z};
        for (int i = 0; i < 4; ++i) {
            const Vector4& a = ambient->mCoefficients[i];
            const float y = Luminance(a.x, a.y, a.z);
            // The channels are reached by indexing from x, which relies on x, y and z lying next
            // to each other. Writing to the coefficients directly also bypasses the minimum
            // colour, which the group ambient therefore never lowers.
            float* target = &acc.mSH.mCoefficients[i].x;
            const float source[3] = {a.x, a.y, a.z};
            for (int ch = 0; ch < 3; ++ch)
                target[ch] += k * tint[ch] * ((source[ch] - y) * q + y);
            // Keeps the brightness of each coefficient scaled by the intensity, before saturation
            // and tint.
            b[144 + i] = y * k;
        }
    }

    if (const LightInstanceParams* light = desc.mpLightmapSpecularLight) {
        Put3(b, 148, light->mPosition);
        b[151] = light->mSpecularIntensity * light->mIntensity;
    }
    // Kind 4 uses the direction from the object's centre to the light's position; other kinds use
    // their stored direction.
    if (const LightInstanceParams* light = desc.mpShadowLight)
        Put3(b, 60, light->mKind == 4 ? (light->mPosition - C).Normalized() : light->mDirection);
    if (const LightInstanceParams* light = desc.mpAmbientLight)
        if (Counts(*light)) acc.AddConstant(light->mColor);

    // The nine harmonics are copied out last, since every step above may still add to them.
    // Coefficient 0 goes to word 20, 1 to 3 start at word 24 and 4 to 8 at word 36, with the
    // minimum colour following at 56.
    Put4(b, 20, acc.mSH.mCoefficients[0]);
    for (int i = 0; i < 3; ++i)
        Put4(b, 24 + i * 4, acc.mSH.mCoefficients[1 + i]);
    for (int i = 0; i < 5; ++i)
        Put4(b, 36 + i * 4, acc.mSH.mCoefficients[4 + i]);
    Put4(b, 56, acc.mMin);
}

// ---- BufferLightAmbient ------------------------------------------------------------

namespace {

// Turns four coefficient vectors into one row per colour channel. The vectors' fourth component is
// not used.
void PutAmbientRows(float* b, uint32_t word, const Vector4 c[4]) {
    for (int ch = 0; ch < 3; ++ch) {
        float* row = b + word + ch * 4;
        row[0] = (&c[0].x)[ch];
        row[1] = (&c[3].x)[ch];
        row[2] = (&c[1].x)[ch];
        row[3] = (&c[2].x)[ch];
    }
}

}  // namespace

// This overwrites all 24 words, while the cinematic filler adds its third light to the same rows,
// so a block must be filled here before it is handed to that filler.
void FillBufferLightAmbientParameters(float* b, const Vector4 diffuse[4], const Vector4 specular[4]) {
    PutAmbientRows(b, 0, diffuse);
    PutAmbientRows(b, 12, specular);
}

// ---- BufferLightEnv -------------------------------------------------------------------

namespace {

// Matrix rows begin at word 24. Each shadow matrix takes three rows, so four cascades fill words
// 24 to 71 exactly.
void PutColumns012(float* b, uint32_t row, const Matrix4& m) { K7BlockWords::PutColumns012(b, 24 + row * 4, m); }

}  // namespace

void FillBufferLightEnvParameters(float* b, const KeyLightFogDesc& d) {
    // Turns distances into fractions of the camera's far distance; a far distance of 0 gives 0
    // instead of a division by zero.
    const float k = d.mCameraFar != 0.0f ? 1.0f / d.mCameraFar : 0.0f;
    PutU32(b, 72, d.mEnvLightCount);
    b[23] = d.mEnlightenIntensity;
    // The two clears leave out words 16 to 23 and 72: the count and the Enlighten intensity are
    // already written, and both fog branches write 16 to 22.
    std::memset(b, 0, 16 * 4);
    std::memset(b + 24, 0, 48 * 4);
    const LightInstanceParams& key = d.mKey;
    // All three presence bits must be set. With any missing, the key's words stay zero and the
    // shadow words say there is no shadow.
    if ((d.mKeyPresence & 7u) == 7u) {
        Put3(b, 0, Rgb(key.mColor.ToLinear()));
        const float e = key.mIntensity * key.mIntensityScale;
        b[3] = e * key.mDiffuseIntensity;
        b[5] = e * key.mSpecularIntensity;
        b[6] = std::clamp(key.mOpacity * key.mIntensityScale, 0.0f, 1.0f);
        b[4] = KeepWrap(key);
        // Negated, so the stored vector points towards the light.
        Put3(b, 8, -key.mDirection);
        // Levels 2 and 3 double the value: 0.3 is stored as 3, or as 6 at those levels. The light
        // grid scales its softness the same way.
        b[11] = key.mbCastsShadows ? key.mModulatedIntensity * 10.0f * (d.mLevel == 2 || d.mLevel == 3 ? 2.0f : 1.0f)
                                   : 0.0f;
        if (d.mShadowData == 1) {
            PutColumns012(b, 0, d.mShadowMatrices[0]);
            b[14] = 1.0f;
            b[15] = key.mShadowMode == 1 ? 1.0f : 0.0f;
        } else if (d.mShadowData == 2) {
            // Capped at four because the description holds four matrices and a fifth would run
            // past the matrix rows into word 72.
            const uint32_t n = std::min<uint32_t>(d.mCascadeCount, 4);
            for (uint32_t j = 0; j < n; ++j)
                PutColumns012(b, 3 * j, d.mShadowMatrices[j]);
            const float kD = k * d.mCascadeMaxDistance;
            // Scale and offset of a fade over the last tenth of the cascade distance. With far 100
            // and a maximum of 50, kD is 0.5, the scale 20 and the offset -9, so depth 0.45 gives
            // 0 and 0.5 gives 1. A zero distance stores zeros.
            const float scale = kD - 0.9f * kD != 0.0f ? 1.0f / (kD - 0.9f * kD) : 0.0f;
            b[12] = scale;
            b[13] = -(0.9f * kD) * scale;
            b[14] = k * d.mCascadeFarDistance;
            b[15] = key.mShadowMode == 1 ? 1.0f : 0.0f;
        } else {
            // A negative word 14 marks a key without shadow data. The mode word then defaults to 1
            // and mode 2 clears it, whereas with shadow data it takes mode 1 to set it.
            b[14] = -1.0f;
            b[15] = key.mShadowMode == 2 ? 0.0f : 1.0f;
        }
    } else {
        b[14] = -1.0f;
        b[15] = 0.0f;
    }
    if (d.mbFog) {
        Put3(b, 16, Rgb(d.mFogColor.ToLinear()));
        b[19] = d.mFogStartDistance;
        b[20] = std::clamp(1.0f - d.mFogOpacity, 0.0f, 1.0f);
        const float g = 0.01f * d.mFogHeightFalloff;
        b[21] = g;
        // The clamp keeps the power of two within float range however far the camera is from the
        // fog height. With the height 10 above the camera, falloff 10 and density 5, the exponent
        // is 1 and the result 2 * 0.01 * 5 = 0.1.
        b[22] = std::exp2(std::clamp((d.mFogHeight - d.mCameraHeight) * g, -110.0f, 110.0f)) * 0.01f * d.mFogDensity;
    } else {
        Put3(b, 16, Vector3());
        b[19] = 0.0f;
        b[20] = 1.0f;
        b[21] = 0.0001f;
        b[22] = 0.0f;
    }
}

// ---- BufferLightCin -------------------------------------------------------------------

namespace {

Color CinColor(const LightInstanceParams& l, float x) {
    return Scale(l.mColor.ToLinear(), x * l.mIntensity * l.mIntensityScale);
}

// The slot is cleared before the light is tested, so passing null is the way to empty a slot.
void PutCinSlot(float* b, uint32_t slot, const LightInstanceParams* light, float x, bool aoDefault) {
    float* s = b + slot * 12;
    std::memset(s, 0, 12 * 4);
    if (!light || !light->mbEnabled) return;
    Put3(s, 0, Rgb(CinColor(*light, x)));
    // Both terms must be above the threshold for the light to count as shadowed; one alone keeps
    // the wrap whatever the tunable says.
    const bool shadowed = light->mShadowTerms[0] > 1e-6f && light->mShadowTerms[1] > 1e-6f;
    s[3] = shadowed && !gLightWrapTunable.mValue ? 0.0f : light->mWrap;
    s[4] = light->mDiffuseIntensity;
    s[5] = light->mSpecularIntensity;
    s[6] = std::clamp(light->mShadowIntensity, 0.0f, 1.0f);
    s[7] = std::clamp(x, 0.0f, 1.0f);
    Put3(s, 8, -light->mDirection);
    // Kind 1 sets this word in any slot, kind 0 just where the caller allows it: the callers pass
    // false for slot 0 and true for slots 1 and 2.
    s[11] = light->mKind == 1 || (light->mKind == 0 && aoDefault) ? 1.0f : 0.0f;
}

// Brightness by the stronger of diffuse and specular. The rig's multiplier is left out because it
// is the same for all three lights and can't change their order. Disabled lights rank 0.
float CinRank(const LightInstanceParams& l) {
    if (!l.mbEnabled) return 0.0f;
    const Color c = Scale(l.mColor.ToLinear(), l.mIntensity * l.mIntensityScale *
                                                   std::max(l.mDiffuseIntensity, l.mSpecularIntensity));
    return Luminance(c.r, c.g, c.b);
}

// Adds the first four harmonics of `sh` to three rows in the ambient block's order.
void AddAmbientRows(float* rows, const SH9Color& sh) {
    // Adds instead of storing, and must keep the same 0, 3, 1, 2 order as PutAmbientRows, or the
    // light would land on the wrong harmonics.
    for (int ch = 0; ch < 3; ++ch) {
        rows[ch * 4 + 0] += (&sh.mCoefficients[0].x)[ch];
        rows[ch * 4 + 1] += (&sh.mCoefficients[3].x)[ch];
        rows[ch * 4 + 2] += (&sh.mCoefficients[1].x)[ch];
        rows[ch * 4 + 3] += (&sh.mCoefficients[2].x)[ch];
    }
}

}  // namespace

void FillBufferLightCinParameters(float* b, float* const* ambientBlocks, uint32_t ambientCount,
                                  const CinematicLightRigDesc& rig) {
    // Each mode has its own override bit, so mode 1 looks at bit 17. A set bit replaces both rig
    // intensities with 1.
    const uint32_t overrideBit = rig.mMode == 0 ? 1u << 16 : rig.mMode == 1 ? 1u << 17 : 1u << 18;
    const bool overridden = (rig.mFlags & overrideBit) != 0;
    const float x = overridden ? 1.0f : rig.mIntensities[0];
    b[36] = overridden ? 1.0f : rig.mIntensities[1];
    // With no ambient blocks all three lights get a slot in rig order. Otherwise the two brightest
    // get slots and the dimmest is folded into the ambient blocks.
    if (!ambientBlocks || ambientCount == 0) {
        PutCinSlot(b, 0, &rig.mLights[0], x, false);
        PutCinSlot(b, 1, &rig.mLights[1], x, true);
        PutCinSlot(b, 2, &rig.mLights[2], x, true);
    } else {
        // A small insertion sort, brightest first. Keys 0.2, 0.9 and 0.5 give the order 1, 2, 0.
        // The strict comparison leaves equally bright lights in rig order, so they don't swap
        // places.
        int order[3] = {0, 1, 2};
        float keys[3] = {CinRank(rig.mLights[0]), CinRank(rig.mLights[1]), CinRank(rig.mLights[2])};
        for (int i = 1; i < 3; ++i)
            for (int j = i; j > 0 && keys[order[j]] > keys[order[j - 1]]; --j)
                std::swap(order[j], order[j - 1]);
        PutCinSlot(b, 0, &rig.mLights[order[0]], x, false);
        PutCinSlot(b, 1, &rig.mLights[order[1]], x, true);
        // Empties the third slot, so its light isn't counted both there and in the ambient.
        PutCinSlot(b, 2, nullptr, x, true);
        const LightInstanceParams& third = rig.mLights[order[2]];
        if (third.mbEnabled) {
            const Color c = CinColor(third, x);
            SH9Color diffuse, specular;
            // The direction is negated to point towards the light. Diffuse keeps the light's wrap,
            // while specular is added without one.
            diffuse.AddDirectionalLight(-third.mDirection, Scale(c, third.mDiffuseIntensity), third.mWrap);
            specular.AddDirectionalLight(-third.mDirection, Scale(c, third.mSpecularIntensity), 0.0f);
            // At most 20 blocks are touched and null entries are passed over. Since the rows are
            // added to, a second call on the same blocks adds the light again.
            for (uint32_t i = 0; i < std::min<uint32_t>(ambientCount, 20); ++i) {
                if (!ambientBlocks[i]) continue;
                AddAmbientRows(ambientBlocks[i], diffuse);
                AddAmbientRows(ambientBlocks[i] + 12, specular);
            }
        }
    }
    b[37] = rig.mEnlightenIntensity;
    b[38] = rig.mEnlightenSaturation;
}

// ---- the light grid's arrays -------------------------------------------------------------

uint32_t PackDirection101010(const Vector3& d) {
    // The cast truncates, so a component of 0 becomes 511 (from 511.5) and 1 becomes 1023.
    // Out-of-range input is clamped, which keeps each value inside its ten bits.
    auto q = [](float v) { return uint32_t(std::clamp((v + 1.0f) * 0.5f, 0.0f, 1.0f) * 1023.0f); };
    return q(d.x) | q(d.y) << 10 | q(d.z) << 20;
}

void PackEnvLightData(uint32_t* arrays, uint32_t slot, int32_t level, const LightInstanceParams& light,
                      const EnvLightShadowInput& shadow, float intensity) {
    const bool spot = light.mKind == 1;
    // The first four arrays take 1024 words each at four words a slot, so the slot must be below
    // 256 or it would write into the next array. Nothing is cleared here: words that don't apply
    // to the light keep their earlier content.
    uint32_t* position = arrays + slot * 4;
    uint32_t* direction = arrays + 1024 + slot * 4;
    uint32_t* color = arrays + 2048 + slot * 4;
    uint32_t* viewport = arrays + 3072 + slot * 4;
    uint32_t* matrix = arrays + 4096 + slot * 8;

    std::memcpy(position, &light.mPosition, 12);
    const float inverseRange = light.mRange != 0.0f ? 1.0f / light.mRange : 0.0f;
    // The sign of the inverse range tells spots from other lights: range 20 gives -0.05 for a spot
    // and 0.05 otherwise.
    position[3] = HalfPair(spot ? -inverseRange : inverseRange, light.mPositionValue);
    if (spot) {
        direction[0] = PackDirection101010(light.mDirection.Normalized());
        direction[1] = HalfPair(light.mConeTerms[0], light.mConeTerms[1]);
    }
    const Color linear = light.mColor.ToLinear();
    // Clamped before the cast so a bright channel can't spill into its neighbour's bits. It
    // truncates, so 0.5 becomes 127. Brightness beyond 1 is carried by the half-float intensities.
    auto byte = [](float v) { return uint32_t(std::min(std::max(v * 255.0f, 0.0f), 255.0f)); };
    color[0] = byte(linear.r) | byte(linear.g) << 8 | byte(linear.b) << 16;
    const float h = light.mIntensity * light.mIntensityScale * intensity;
    color[1] = HalfPair(h * light.mDiffuseIntensity, h * light.mSpecularIntensity);
    color[2] = FloatToHalf(KeepWrap(light));

    const EnvLightShadowRecord* record = shadow.mpRecord;
    // Same rule as the environment key light: with a record mode 1 sets the flag, without one
    // every mode but 2 does.
    const bool flag = record ? light.mShadowMode == 1 : light.mShadowMode != 2;
    // Layer in bits 0-7, shadow index in 8-15, tile in 16-23 and the flag in bit 31. No record and
    // no index give 255 in the first two.
    viewport[0] = uint32_t(record ? record->mLayer : 255u) | uint32_t(uint8_t(shadow.mShadowIndex)) << 8 |
                  uint32_t(shadow.mTile) << 16 | (flag ? 1u << 31 : 0u);
    // Two 3-bit values, then the third stored less one from bit 6 on, so its default of 1 packs as
    // 0. Values 2, 1 and 4 give 2 + 8 + 192 = 202. The result is cut to 16 bits to leave room for
    // the softness.
    const uint32_t bits =
        record ? (record->mBits[0] & 7u) | (record->mBits[1] & 7u) << 3 | (record->mBits[2] - 1u) << 6 : 0u;
    const float softness = light.mbCastsShadows
                               ? light.mShadowSoftness * 10.0f * (level == 2 || level == 3 ? 2.0f : 1.0f)
                               : 0.0f;
    viewport[1] = (bits & 0xFFFFu) | uint32_t(FloatToHalf(softness)) << 16;
    const bool shadowed = record || shadow.mShadowIndex >= 0;
    if (shadowed) {
        viewport[2] = HalfPair(shadow.mViewport.x, shadow.mViewport.y);
        viewport[3] = HalfPair(shadow.mViewport.z, shadow.mViewport.w);
        // Clips are written when they form a real range; the default zeros fail the test and leave
        // both words untouched.
        if (shadow.mNearClip > 0.0f && shadow.mFarClip > shadow.mNearClip) {
            std::memcpy(direction + 2, &shadow.mNearClip, 4);
            std::memcpy(direction + 3, &shadow.mFarClip, 4);
        }
    }
    if (shadowed && shadow.mpMatrices) {
        // A spot needs its whole matrix, stored column by column as 16 halves in the slot's eight
        // words.
        if (spot) {
            const Matrix4& m = shadow.mpMatrices[0];
            for (int c = 0; c < 4; ++c) {
                matrix[c * 2] = HalfPair(m.m[0][c], m.m[1][c]);
                matrix[c * 2 + 1] = HalfPair(m.m[2][c], m.m[3][c]);
            }
        } else {
            // Other lights use the same eight words for four matrices, keeping just the third
            // column of each, so the matrix pointer must lead to four of them.
            for (int f = 0; f < 4; ++f) {
                const Matrix4& m = shadow.mpMatrices[f];
                matrix[f * 2] = HalfPair(m.m[0][2], m.m[1][2]);
                matrix[f * 2 + 1] = HalfPair(m.m[2][2], m.m[3][2]);
            }
        }
    }
}

void FillEnvLightDataLow(float* b, uint32_t a, const LightInstanceParams& light, float intensity,
                         int32_t shadowLayer) {
    // Larger slots wrap round instead of running off the rows: slot 5 writes to slot 1.
    a &= 3u;
    const bool spot = light.mKind == 1;
    Put4(b, a * 4, Vector4(light.mPosition, light.mRange != 0.0f ? 1.0f / light.mRange : 0.0f));
    // Lights other than spots get a zero direction, with -1 and 1 standing in for the two cone
    // terms.
    Put4(b, 16 + a * 4,
         spot ? Vector4(light.mDirection.Normalized(), light.mConeTerms[0]) : Vector4(0.0f, 0.0f, 0.0f, -1.0f));
    Put4(b, 32 + a * 4, Vector4(light.mAttenuationTerm, spot ? light.mConeTerms[1] : 1.0f,
                                light.mbCastsShadows ? 1.0f : 0.0f, 0.0f));
    const float e = light.mIntensity * light.mIntensityScale * intensity;
    const Color linear = light.mColor.ToLinear();
    // The colour is stored already multiplied by the intensity, unlike the packed arrays, which
    // keep the two apart.
    Put4(b, 64 + a * 8, Vector4(linear.r * e, linear.g * e, linear.b * e, light.mSpecularTerm * light.mIntensityScale));
    Put4(b, 64 + a * 8 + 4, Vector4(light.mRemainingTerms[0], light.mRemainingTerms[1], KeepWrap(light), 0.0f));
    // Selects the shadow layer by a 1 in one of four words; a layer outside 0 to 3, such as -1,
    // leaves all four at zero.
    for (int k = 0; k < 4; ++k)
        b[48 + a * 4 + k] = k == shadowLayer ? 1.0f : 0.0f;
}

// ---- BufferShadow ------------------------------------------------------------------------

void FillBufferShadowViewParameters(float* b, const ShadowViewDesc& d) {
    const float F = d.mFarPlane;
    // All four matrices are copied whatever the cascade count, so unused ones hold what the
    // description gives them.
    for (int i = 0; i < 4; ++i)
        PutMatrix(b, 16 + i * 16, d.mShadowMatrices[i]);
    PutMatrix(b, 80, d.mView);
    Put4(b, 96, d.mViewport);
    Put4(b, 116, d.mTextureMatrix0);
    b[120] = d.mTextureMatrix1[0];
    b[121] = d.mTextureMatrix1[1];
    Put3(b, 124, d.mSceneMin);
    Put3(b, 128, d.mSceneMax);
    Put3(b, 144, d.mGridCellSize);
    Put4(b, 8, d.mLightColor);
    Put4(b, 12, d.mGutterColor);
    b[3] = d.mLightIntensity;
    b[134] = d.mSoftness;
    b[127] = d.mCascadeSplitLambda;
    b[132] = d.mMinDepth;
    b[133] = d.mMaxDepth;
    b[136] = d.mDistanceFalloff;
    b[147] = d.mCosOuterAngle;
    b[137] = d.mInvDeltaCosConeAngle;
    PutU32(b, 152, d.mArrayIndex);
    PutU32(b, 153, d.mGoboIndex);
    PutU32(b, 156, d.mLightGroupMask);

    b[7] = std::clamp(d.mFilterRadius, 0.0f, 4.5f);
    b[131] = float(d.mCascadeCount);
    b[135] = d.mRadius > 0.0f ? 1.0f / d.mRadius : 0.0f;
    // Scale and offset that map a depth divided by the far plane to 0..1 between start and end.
    // With far 100, start 10 and end 60 they are 2 and -0.2, so depth 35 gives 0.7 - 0.2 = 0.5. A
    // zero far plane or empty span stores a scale of 0.
    const float span = F != 0.0f ? d.mEnd / F - d.mStart / F : 0.0f;
    const float s = span != 0.0f ? 1.0f / span : 0.0f;
    b[122] = s;
    b[123] = F != 0.0f ? -(s * d.mStart / F) : 0.0f;
    b[139] = d.mMomentBias * 0.001f;
    const float R = d.mResolution, R1 = d.mResolution1;
    b[148] = R;
    b[149] = R > 0.0f ? 1.0f / R : 0.0f;
    // The highest texel index, 2047 for a resolution of 2048. A resolution of 0 wraps to all bits
    // set.
    PutU32(b, 154, uint32_t(int32_t(R) - 1));
    b[150] = R1;
    b[151] = R1 > 0.0f ? 1.0f / R1 : 0.0f;
    const float cascades = float(d.mCascadeCount);
    // One texel's width when the cascades share a row: four cascades of 1024 give 1/4096. The next
    // word is where this cascade starts, 0.25 for index 1 of 4.
    b[142] = cascades > 0.0f && R > 0.0f ? (1.0f / cascades) * (1.0f / R) : 0.0f;
    b[143] = cascades > 0.0f ? float(d.mArrayIndex) / cascades : 0.0f;
    PutU32(b, 155, 2);
    // Stored one higher than given, so tile 0 is written as 1.
    PutU32(b, 157, d.mTileIndex + 1);

    // Directional views keep position and direction in world space; other views move both into
    // view space.
    if (d.mbDirectional) {
        Put3(b, 4, d.mPosition);
        Put3(b, 0, -d.mDirection);
    } else {
        Put3(b, 4, d.mPosition * d.mView);
        const Matrix4& V = d.mView;
        const Vector3& dir = d.mDirection;
        // Uses just the rotation part of the view matrix, since a direction must not pick up the
        // translation.
        const Vector3 viewDir{dir.x * V.m[0][0] + dir.y * V.m[1][0] + dir.z * V.m[2][0],
                              dir.x * V.m[0][1] + dir.y * V.m[1][1] + dir.z * V.m[2][1],
                              dir.x * V.m[0][2] + dir.y * V.m[1][2] + dir.z * V.m[2][2]};
        Put3(b, 0, -viewDir);
        const Vector4 p = Vector4(-viewDir, 0.0f) * d.mProjection;
        // Projects the negated direction to texture coordinates, with y flipped: 1 maps to 0 and
        // -1 to 1. A zero w gives 0 instead of a division by zero. Directional views leave these
        // two words untouched.
        b[140] = p.w != 0.0f ? (p.x / p.w + 1.0f) * 0.5f : 0.0f;
        b[141] = p.w != 0.0f ? 0.5f - (p.y / p.w) * 0.5f : 0.0f;
    }

    // Offsets r_k (-sin t_k, cos t_k) at t_k = k x 90 degrees.
    static const float kSin[4] = {0.0f, 1.0f, 0.0f, -1.0f}, kCos[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    // Four offsets, each a quarter turn on and one step further out: the first is (0, 3/8192), the
    // second (-6/8192, 0).
    for (int k = 0; k < 4; ++k) {
        const float r = 3.0f * float(k + 1) / 8192.0f;
        b[100 + k * 2] = -kSin[k] * r;
        b[101 + k * 2] = kCos[k] * r;
    }
    std::memset(b + 108, 0, 8 * 4);
}

void InitDefaultBufferShadow(float* b) {
    std::memset(b, 0, 160 * 4);
    // Words 11 and 15 are the fourth components of the light and gutter colours.
    b[11] = 1.0f;
    b[15] = 1.0f;
    PutMatrix(b, 80, Matrix4());
}
