// View and object constant-block fillers: the formulas from each
// description to the block words the engine's shaders read.
#include "gameengine/render/gfx/effects/k7parameterblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/math/random.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7blockwords.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace {

using K7BlockWords::Put3;
using K7BlockWords::Put4;
using K7BlockWords::PutMatrix;
using K7BlockWords::PutU32;
inline void Put3x4Transposed(float* block, uint32_t word, const Matrix4& m) {
    K7BlockWords::PutColumns012(block, word, m);
}
// Meant for sizes in pixels: a value below 1 gives 0, so an unset width of 0 does not become
// infinity. It is no general reciprocal, since 0.5 also gives 0.
inline float InverseOrZero(float v) { return v >= 1.0f ? 1.0f / v : 0.0f; }
// Only an exact zero divisor is caught. Tiny or negative divisors go through and give large or
// negative results.
inline float SafeDivide(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// Float words kept as bit patterns. FillBufferSceneParameters copies them with memcpy to words 96
// to 111, so they reach the block bit for bit; assigning them to floats would convert the integers
// instead.
constexpr uint32_t kLineSamplingOffsets[16] = {0x3E12810C, 0xBE0BA959, 0xBF57DBF3, 0xBE6AE375,
                                               0x3EE60129, 0x3F29A0FC, 0x3F59F267, 0xBD608495,
                                               0xBAD5AADC, 0xBF5D4D18, 0xBE3D7C84, 0x3F2A4F42,
                                               0xBEB96EFD, 0x3DBC3167, 0x3F0646F0, 0xBEF8DC29};

// The shared xorshift128 state; each step is taken whole under the lock
// (views are filled one after another, so it is never contended for long).
std::mutex gNoiseLock;
Random gNoise;

// Written by SetTetrahedralFaceMatrix and read by FillBufferSceneParameters, so the faces must be
// set before the scene block that should carry them is filled.
Matrix4 gTetrahedralFaces[4];

// The preference, bound to its key at start-up.
GlobalPrefsObject<bool> gSkinningPreference(0, Symbol(kSkinningPreferenceKey), false);

}  // namespace

// ---- view blocks ---------------------------------------------------------------

ViewBlockSettings ViewBlockSettings::ReadRenderSettings() {
    // Gathers the global render state into one value, so that FillBufferCameraParameters can work
    // from its description alone and all words of a block see the same sizes and scales.
    ViewBlockSettings s;
    s.mDecalVisibleDistance = RenderConfig::GetDecalVisibleDistance(-2);
    s.mBufferExposureScale = RenderConfig::GetHDRColorBufferScale();
    RenderDevice::GetScaledGameViewportSize(s.mGameWidth, s.mGameHeight);
    s.mAOResolution = RenderConfig::GetAOResolution();
    s.mAntialiasType = RenderConfig::GetEffectiveAntialiasType();
    s.mFrameTime = GameEngine::GetFrameTime();
    return s;
}

// Every draw advances the one shared sequence. FillBufferSceneParameters takes two numbers per
// block, so the noise a block gets depends on how many blocks were filled before it.
uint32_t SceneNoiseGenerator::Next() {
    std::lock_guard<std::mutex> lock(gNoiseLock);
    return gNoise.NextUInt();
}

void SceneNoiseGenerator::Reset() {
    std::lock_guard<std::mutex> lock(gNoiseLock);
    // Assigning a newly constructed generator drops the current state, so later draws start again
    // from the state Random begins with.
    gNoise = Random();
}

// The mask wraps the index to 0 to 3, so face 4 means face 0 and no index leaves the array. The
// pointer refers to the shared matrix itself, and a later SetTetrahedralFaceMatrix changes what
// its holder reads.
const Matrix4* GetTetrahedralShadowMatrix(uint32_t index) { return &gTetrahedralFaces[index & 3]; }
void SetTetrahedralFaceMatrix(uint32_t face, const Matrix4& m) { gTetrahedralFaces[face & 3] = m; }

// Fills the part of the description that comes from the camera and returns the inverted-depth
// flag. It does not write the target size, viewport, jitter, clip planes, post flag or settings,
// which FillBufferCameraParameters also reads.
uint8_t BuildCameraRenderDesc(CameraRenderDesc& desc, const CameraRenderHistory* history, Camera& camera,
                              bool flip) {
    desc.mView = camera.GetViewMatrix();
    // Scaling after the view matrix negates view-space y, which mirrors the image vertically. This
    // has to come before the history branch, where a missing history copies the view as the
    // previous one.
    if (flip) {
        Matrix4 s;
        MatrixScaling(s, 1.0f, -1.0f, 1.0f);
        desc.mView = desc.mView * s;
    }
    desc.mProjection = camera.GetProjectionMatrix();
    // Without a history the previous matrices equal the current ones, so a camera's first frame
    // shows no camera motion. A given history is used unchanged: the flip is not applied to it.
    if (history) {
        desc.mPrevView = history->mPrevView;
        desc.mPrevProjection = history->mPrevProjection;
    } else {
        desc.mPrevView = desc.mView;
        desc.mPrevProjection = desc.mProjection;
    }
    // The position is read only after the world transform is refreshed. The limit of four passes
    // ends the loop even if the dirty flag stays set.
    for (int pass = 0; pass < 4 && camera.mbWorldMatrixDirty; ++pass)
        camera.UpdateWorldTransformCache();
    desc.mPosition = camera.GetWorldPosition();
    desc.mNear = camera.GetNearClip();
    desc.mFar = camera.GetFarClip();
    desc.mAspect = camera.GetAspectRatio();
    desc.mExposure = camera.mExposure;
    desc.mbInvertedDepth = camera.UsesReversedDepth() ? 1 : 0;
    camera.GetFieldOfView(desc.mHFOV, desc.mVFOV);
    return desc.mbInvertedDepth;
}

// Fills words 0 to 176 except 26 and 27, which keep what the buffer held, as do words 177 to 179
// of the 180 that InitDefaultBufferCamera clears.
void FillBufferCameraParameters(float* b, const CameraRenderDesc& d) {
    const ViewBlockSettings& s = d.mSettings;
    const float W = float(d.mTargetWidth), H = float(d.mTargetHeight);
    const float n = d.mNear, f = d.mFar;
    Matrix4 jitter;
    // The offset is added in clip space, where the target is 2 units wide. A jitter of 1 on a 1280
    // pixel target moves the image by 1/1280, or half a pixel. The y sign is turned because rows
    // count downwards while clip y points up.
    MatrixTranslation(jitter, {SafeDivide(d.mJitter[0], W), -SafeDivide(d.mJitter[1], H), 0.0f});
    const Matrix4 projection = d.mProjection * jitter;
    const Matrix4& V = d.mView;
    const Matrix4 VP = V * projection;
    const Matrix4 invV = V.Inverse();

    PutMatrix(b, 0, VP);
    // Column 2 of the view matrix: its dot product with (x, y, z, 1) gives a world position's
    // view-space z without the full transform.
    for (int r = 0; r < 4; ++r)
        b[16 + r] = V.m[r][2];
    // The full width and height of the view at distance 1. A field of view of 90 degrees gives 2 *
    // tan(45 degrees) = 2.
    const float tanH = 2.0f * std::tan(d.mHFOV * 0.5f), tanV = 2.0f * std::tan(d.mVFOV * 0.5f);
    b[20] = tanH;
    b[21] = tanV;
    b[22] = n;
    b[23] = f;
    // The two words form a linear fade over depth as a fraction of the far plane: b[25] + b[24] *
    // z / f. With D = 100, n = 0.1 and f = 1000 they are 50 and -500, which gives 1 at z = 98 and
    // 0 at z = 100. The max shortens the 2 unit fade when it would begin before the near plane.
    const float D = s.mDecalVisibleDistance;
    const float fade = D - std::max(D - 2.0f, n);
    b[24] = SafeDivide(-f, fade);
    b[25] = SafeDivide(D, fade);
    const float S = s.mBufferExposureScale;
    // Exposure counts in stops, so 1 doubles the brightness and -1 halves it. With post enabled
    // the colour is also divided by the buffer scale, and words 29 and 30 carry the inverse scale
    // and the scale. Without post both are 1.
    const float exposure = std::exp2(d.mExposure);
    b[28] = d.mbPostEnabled ? SafeDivide(exposure, S) : exposure;
    b[29] = d.mbPostEnabled ? SafeDivide(1.0f, S) : 1.0f;
    b[30] = d.mbPostEnabled ? S : 1.0f;
    b[31] = d.mAspect;
    const float range = f - n;
    // Device depth is b[32] + b[33] / (z / f). With n = 1 and f = 101 the normal pair is 1.01 and
    // -0.01, giving 0 at the near plane and 1 at the far plane. The inverted pair is -0.01 and
    // 0.01, giving 1 at the near plane and 0 at the far plane.
    if (d.mbInvertedDepth) {
        b[32] = 1.0f - SafeDivide(f, range);
        b[33] = SafeDivide(n, range);
    } else {
        b[32] = SafeDivide(f, range);
        b[33] = SafeDivide(-n, range);
    }
    b[34] = InverseOrZero(float(s.mGameWidth));
    b[35] = InverseOrZero(float(s.mGameHeight));
    b[36] = W;
    b[37] = H;
    b[38] = InverseOrZero(W);
    b[39] = InverseOrZero(H);
    Put3(b, 40, d.mPosition);
    // The width that 200 pixels of the target cover at the far plane.
    b[43] = SafeDivide(tanH * 200.0f, W) * f;
    b[44] = SafeDivide(float(d.mViewport[0]), W);
    b[45] = SafeDivide(float(d.mViewport[1]), H);
    b[46] = SafeDivide(float(d.mViewport[2]), W);
    b[47] = SafeDivide(float(d.mViewport[3]), H);
    PutMatrix(b, 48, projection);
    PutMatrix(b, 64, V);
    PutMatrix(b, 80, invV);
    PutMatrix(b, 96, VP.Inverse());
    // The previous projection goes in as the description holds it. This frame's jitter is part of
    // words 0, 48 and 96 but not of this matrix.
    PutMatrix(b, 112, d.mPrevView * d.mPrevProjection);
    PutMatrix(b, 128, invV * d.mPrevView);
    const float filterH = tanH * f * 800.0f, filterV = tanV * f * 800.0f;
    b[144] = filterH > 0.0f ? 1.0f / filterH : 0.0f;
    b[145] = filterV > 0.0f ? 1.0f / filterV : 0.0f;
    b[146] = W / 1280.0f;
    b[147] = H / 720.0f;
    // Four slots are always written. Planes past the fourth are dropped, and unused slots get (0,
    // 0, 0, 1), whose dot product with any point (x, y, z, 1) is 1, so they never cut anything
    // away.
    const uint32_t planes = std::min<uint32_t>(d.mClipPlaneCount, 4);
    for (uint32_t i = 0; i < 4; ++i)
        Put4(b, 148 + i * 4, i < planes ? d.mClipPlanes[i] : Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    std::memcpy(b + 164, d.mJitter, 16);
    // Setting 1 means half size, 2 quarter size and everything else full size. The result is based
    // on the game viewport, not on this view's target: 1920 by 1080 at setting 1 gives 960 by 540.
    const float a = s.mAOResolution == 1 ? 0.5f : s.mAOResolution == 2 ? 0.25f : 1.0f;
    b[168] = float(s.mGameWidth) * a;
    b[169] = float(s.mGameHeight) * a;
    b[170] = d.mbInvertedDepth ? 1.0f : -1.0f;
    b[171] = d.mbPostEnabled ? 1.0f : 0.0f;
    std::memcpy(b + 172, d.mViewport, 16);
    PutU32(b, 176, d.mTargetSampleCount);
}

void FillBufferSceneParameters(float* b, const SceneRenderDesc& d) {
    Put4(b, 0, d.mColorPlaneColor);
    Put4(b, 4, d.mFogColor);
    Put3(b, 8, d.mShadowColor);
    b[11] = -1.0f;
    b[12] = d.mFogStart;
    // The floor keeps the slope finite when the fog ends at or before its start. It is then
    // 1000000, which makes the fog practically a step at the start distance.
    b[13] = 1.0f / std::max(d.mFogEnd - d.mFogStart, 1e-6f);
    b[14] = d.mLightBleedReduction;
    const float r = d.mShadowTraceDistance;
    // A ramp over the last 30 percent of the trace distance, read as b[15] + b[19] * distance. For
    // r = 100 the words are about -2.333 and 0.0333, giving 0 at 70 and 1 at 100. For a distance
    // near zero both words are 0, which avoids the division and keeps the ramp at 0.
    if (r > 1e-6f) {
        const float u = 1.0f / (r - 0.7f * r);
        b[15] = -0.7f * r * u;
        b[19] = u;
    } else {
        b[15] = b[19] = 0.0f;
    }
    const float R = float(d.mShadowAtlasResolution);
    // The biases are given in thousandths. The third one also grows with the atlas: z = 2 at a
    // resolution of 1024 becomes 2.048.
    b[16] = d.mShadowMomentDepthBias.x * 0.001f;
    b[17] = d.mShadowMomentDepthBias.y * 0.001f;
    b[18] = R * d.mShadowMomentDepthBias.z * 0.001f;
    // Each face takes 12 words, so the four fill words 20 to 67. Only columns 0, 1 and 3 are
    // stored, the ones that yield x, y and w. The depth column is left out.
    for (uint32_t face = 0; face < 4; ++face) {
        const Matrix4& m = *GetTetrahedralShadowMatrix(face);
        const int columns[3] = {0, 1, 3};
        for (int k = 0; k < 3; ++k)
            for (int row = 0; row < 4; ++row)
                b[20 + (face * 3 + k) * 4 + row] = m.m[row][columns[k]];
    }
    b[68] = R;
    b[69] = SafeDivide(1.0f, R);
    b[70] = d.mGraphicBlackAlpha;
    b[71] = d.mTAAWeight;
    b[72] = d.mGraphicBlackThreshold;
    b[73] = d.mGraphicBlackSoftness;
    b[74] = d.mGraphicBlackNear;
    b[75] = d.mGraphicBlackFar;
    Put3(b, 76, d.mWindDirection);
    b[79] = d.mWindSpeed;
    b[80] = d.mWindIdleStrength;
    b[81] = d.mWindIdleSpatialFrequency;
    b[82] = d.mWindGustSpeed;
    b[83] = d.mWindGustStrength;
    b[84] = d.mWindGustSpatialFrequency;
    b[85] = d.mWindGustIdleStrengthMultiplier;
    b[86] = d.mMaterialTime;
    b[87] = d.mMaterialPrevTime;
    b[88] = d.mWindGustSeparationExponent;
    b[89] = d.mPaperWhiteNits;
    b[90] = d.mNoiseScale;
    b[91] = SafeDivide(1.0f, float(d.mCascadeCount));
    b[92] = d.mbHDR ? 6.0f : 1.0f;
    // Levels as a scale and an offset. Black 0.1 and white 0.9 give 1.25 and -0.125, which takes
    // 0.1 to 0 and 0.9 to 1. Equal levels give 0 for both words instead of a division by zero.
    const float c = SafeDivide(1.0f, d.mLevelWhite - d.mLevelBlack);
    b[93] = c;
    b[94] = -(d.mLevelBlack * c);
    b[95] = 1.0f / std::max(d.mLevelGamma, 0.01f);
    std::memcpy(b + 96, kLineSamplingOffsets, sizeof kLineSamplingOffsets);
    b[112] = d.mNPRLineAlphaFalloff;
    b[113] = d.mNPRLineAlphaBias;
    b[114] = d.mNPRLineFalloff;
    b[115] = d.mNPRLineBias;
    // The antialias type counts only with HDR on. Without it, or for a type not listed, the block
    // says one sample.
    uint32_t samples = 1;
    if (d.mbHDR) {
        switch (d.mAntialiasType) {
        case 3: case 6: samples = 2; break;
        case 4: case 7: samples = 4; break;
        case 5: case 8: samples = 8; break;
        default: break;
        }
    }
    PutU32(b, 116, samples);
    // The mask keeps the low six bits, so both noise words lie in 0 to 63.
    PutU32(b, 117, SceneNoiseGenerator::Next() & 63u);
    PutU32(b, 118, SceneNoiseGenerator::Next() & 63u);
}

namespace {

// The shoulder is stored as its difference from the toe, so toe + k * difference gives the toe at
// k = 0 and the shoulder at k = 1. Code that reads the block has to add the toe back.
void PutCurve(float* b, uint32_t toe, uint32_t shoulder, uint32_t cutoff, const FilmicCurveValues& c) {
    Put4(b, toe, c.mToe);
    Put4(b, shoulder, c.mShoulder - c.mToe);
    b[cutoff] = c.mCutoff;
}

// Turns the curves on their side: row k holds term k of the red, green and blue curves, so one row
// serves three channels at once. The fourth word of each row is not written. Reading terms through
// the address of x relies on the vector's four floats lying next to each other.
void PutRGBCurves(float* b, uint32_t toe, uint32_t shoulder, uint32_t cutoffs, const FilmicCurveValues* c) {
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 3; ++ch) {
            const float t = (&c[ch].mToe.x)[k], s = (&c[ch].mShoulder.x)[k];
            b[toe + k * 4 + ch] = t;
            b[shoulder + k * 4 + ch] = s - t;
        }
    for (int ch = 0; ch < 3; ++ch)
        b[cutoffs + ch] = c[ch].mCutoff;
}

// The inverse ramp length in depth that runs from 0 to 1 at the far plane. A far plane of 1000 and
// a ramp of 10 give 100, so a depth change of 0.01 covers the ramp; a scale of 2 lowers that to
// 50. The floors keep zero lengths and scales from dividing by zero.
float Ramp(float farPlane, float ramp, bool scaled, float scale) {
    const float v = farPlane / std::max(ramp, 1e-6f);
    return scaled ? v / std::max(scale, 0.001f) : v;
}

}  // namespace

PostEffectSettings::PostEffectSettings() = default;

void FillBufferPostParameters(float* b, const PostEffectSettings& d) {
    const float w = InverseOrZero(float(d.mTargetWidth)), h = InverseOrZero(float(d.mTargetHeight));
    const float F = d.mFarPlane, Fs = std::max(F, 1e-6f);
    // Offsets in multiples of one texel. A target without a size makes w and h 0, so the samples
    // fall together instead of going to infinity.
    Put4(b, 0, Vector4(-0.5f * w, -0.5f * h, 0.5f * w, 0.5f * h));
    Put4(b, 4, Vector4(-2.0f * w, -2.0f * h, 2.0f * w, 2.0f * h));
    Put4(b, 8, Vector4(8.0f * w, 8.0f * h, -4.0f * w, -4.0f * h));
    Put4(b, 12, Vector4(1.0f, -1.0f, 0.25f, -0.25f));
    const float e = d.mCurve.mBlackPoint, f = d.mCurve.mWhitePoint, g = d.mTonemapIntensity;
    // The words fit the curve (b[16] * x + b[17]) / (x + b[19]), which is 0 at the black point and
    // 1 at the white point. With black 0, white 1 and intensity 1 it is 2x / (x + 1), so 0.5
    // becomes about 0.67. Lower intensities take the linear branch, x * t - t * e, which also
    // avoids the division by a vanishing g. The two branches lay out their words differently.
    if (g > 0.01f) {
        const float t = 1.0f / g, o = SafeDivide(t + f, f - e);
        Put4(b, 16, Vector4(o, t + f - o * f, 0.0f, t));
    } else {
        const float t = SafeDivide(1.0f, f - e);
        Put4(b, 16, Vector4(-t * e, -t * e, -t * e, t));
    }
    PutCurve(b, 20, 24, 36, d.mCurve);
    PutCurve(b, 28, 32, 37, d.mFarCurve);
    b[38] = d.mBloomThreshold;
    b[39] = d.mBloomIntensity;
    const float c = SafeDivide(1.0f, d.mLevelWhite - d.mLevelBlack);
    b[40] = c;
    b[41] = -(d.mLevelBlack * c);
    b[42] = 1.0f / std::max(d.mLevelIntensity, 0.01f);
    // Focus distances become fractions of the far plane, the same unit as the ramps in words 46
    // and 47.
    b[44] = (d.mDOFNear + d.mDOFNearOffset) / Fs;
    b[45] = (d.mDOFFar + d.mDOFFarOffset) / Fs;
    b[46] = Ramp(F, d.mDOFNearRamp, d.mbRampScaling, d.mRampScale);
    b[47] = Ramp(F, d.mDOFFarRamp, d.mbRampScaling, d.mRampScale);
    // The array's own size sets how much is copied. It must end before word 64, where the vignette
    // tint goes next.
    std::memcpy(b + 48, d.mDOFWords, sizeof d.mDOFWords);
    Put4(b, 64, d.mVignetteTint);
    Put4(b, 68, d.mRadialBlurTint);
    b[72] = d.mRadialBlurInner;
    b[73] = 1.0f / std::max(d.mRadialBlurOuter - d.mRadialBlurInner, 1e-6f);
    b[74] = d.mRadialBlurIntensity;
    b[75] = d.mRadialBlurScale;
    PutRGBCurves(b, 76, 92, 108, d.mRGBCurves);
    PutRGBCurves(b, 116, 132, 112, d.mRGBFarCurves);
    for (int i = 0; i < 4; ++i) {
        // The white point is repeated over all four lanes so it can be used with a whole vector at
        // once.
        b[148 + i] = d.mCurve.mWhitePoint;
        b[152 + i] = d.mFarCurve.mWhitePoint;
    }
    b[156] = d.mVignetteStart;
    b[157] = std::max(d.mVignetteEnd - d.mVignetteStart, 0.0f);
    b[158] = d.mVignetteFalloff;
    // Scales the blur to a 60 Hz frame. An intensity of 0.5 stays 0.5 at 1/60 s and drops to 0.25
    // at 1/30 s, so a slower frame with its longer motion does not smear further. Short frames
    // raise the value, up to the limit of 1.
    b[160] = std::clamp(d.mMotionBlurIntensity / std::max(d.mFrameTime * 60.0f, 1e-6f), 0.0f, 1.0f);
    // As with the depth of field words, the length comes from the array, which has to end before
    // the line colour at word 184.
    std::memcpy(b + 161, d.mFarWords, sizeof d.mFarWords);
    Put4(b, 184, d.mLineColor);
    b[188] = d.mLineDepthMagnitude;
    b[189] = d.mLineDepthExponent;
    b[190] = d.mLineDepthFadeNear;
    b[191] = d.mLineDepthFadeFar;
    Put3(b, 192, d.mLineLightDirection);
    b[195] = d.mLineLightMagnitude;
    // Thickness is given for a picture 1080 lines high. A value of 2 becomes 4 at 2160 lines, so
    // lines keep their share of the screen.
    b[196] = d.mLineThickness * float(d.mGameHeight) / 1080.0f;
    b[197] = d.mLineLightExponent;
    PutU32(b, 198, d.mLineDebug);
}

void FillBufferBrushParameters(float* b, const BrushRenderDesc& d) {
    const float F = d.mFarPlane;
    b[0] = d.mNearDetail * 10.0f;
    b[1] = d.mFarDetail * 10.0f;
    // The brush distance as a fraction of the far plane, with its inverse beside it. The second
    // floor limits the inverse to 1000000 when the distance is 0.
    const float far = d.mBrushFar / std::max(F, 1e-6f);
    b[2] = far;
    b[3] = 1.0f / std::max(far, 1e-6f);
    b[4] = d.mOutlineThreshold * 0.1f;
    b[5] = d.mOutlineColorThreshold;
    b[6] = d.mOutlineFalloff;
    b[7] = d.mOutlineScale;
    b[8] = d.mNearScale;
    b[9] = d.mFarScale;
    b[10] = Ramp(F, d.mRampDistance, d.mbRampScaling, d.mRampScale);
    b[11] = d.mFarMaxScale;
    // 0.4 divided by the width of the view at the far plane: 90 degrees and a far plane of 1000
    // give 0.4 / 2000 = 0.0002. The next word does the same for the height.
    b[12] = SafeDivide(0.4f, 2.0f * std::tan(d.mHFOV * 0.5f) * F);
    b[13] = SafeDivide(0.4f, 2.0f * std::tan(d.mVFOV * 0.5f) * F);
    b[14] = SafeDivide(320.0f, float(d.mTargetWidth));
    b[15] = SafeDivide(320.0f, float(d.mTargetHeight));
    b[16] = d.mOutlineSize * 2.0f;
    b[17] = d.mFarScaleBoost * 5.0f;
}

// One side of a normal distribution with variance v, at whole steps 0 to 19. For v = 1 the first
// weights are about 0.399 and 0.242. The other side is the mirror image, so weights 1 to 19 count
// twice in a full kernel. v must be above zero, as both formulas divide by it.
void FillBufferGaussianParameters(float* b, float v) {
    const float scale = 1.0f / std::sqrt(2.0f * 3.14159265358979f * v);
    for (int k = 0; k < 20; ++k)
        b[k] = std::exp(-float(k * k) / (2.0f * v)) * scale;
}

// The buffer must have room for 180 words. The listed words are the starts of the seven matrices
// that FillBufferCameraParameters writes, so a change of layout there has to be repeated here.
void InitDefaultBufferCamera(float* b) {
    std::memset(b, 0, 180 * 4);
    const Matrix4 identity;
    for (uint32_t word : {0u, 48u, 64u, 80u, 96u, 112u, 128u})
        PutMatrix(b, word, identity);
    b[28] = b[29] = b[30] = 1.0f;
    // The same value that a camera with inverted depth gets, so the default block follows that
    // convention.
    b[170] = 1.0f;
    PutU32(b, 176, 1);
}

void InitDefaultBufferScene(float* b) {
    std::memset(b, 0, 120 * 4);
    b[3] = b[7] = 1.0f;
    // A pass without a scene's block blends its temporal history at the
    // scenes' default "FX TAA Weight" (none would keep the history for ever).
    b[71] = 0.1f;
    b[89] = 100.0f;
    b[90] = 1.0f;
    // In a filled scene block these 16 words hold the line sampling offsets; the default block has
    // an identity matrix there.
    PutMatrix(b, 96, Matrix4());
}

// ---- object blocks -------------------------------------------------------------

RenderObjectParams::RenderObjectParams()
    : mReflectionMatrix{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
      mReflectionIntensity(0.0f),
      mReflectionTextureSize(0),
      mReflectionMultiplier(1.0f),
      mReflectionIntensityShadow(0.0f),
      mObjectScale(1.0f, 1.0f, 1.0f),
      mAlpha(0.0f),
      mRimBumpDepth(0.0f),
      mBrushScale(0.0f),
      mBrushNearDetailBias(0.0f),
      mBrushFarDetailBias(0.0f),
      mbBrushOffset(0),
      mbBrushPerVertex(0),
      mMaterialTime(0.0f),
      mMaterialPrevTime(0.0f),
      mReceiveShadowsIntensity(0.0f),
      mEnlightenUVTransform{1.0f, 1.0f, 0.0f, 0.0f},
      mStencilRef(0),
      mStencilMask(0) {}

void FillBufferObjectParameters(float* b, const Matrix4& world, const RenderObjectParams& p) {
    Put3x4Transposed(b, 0, world);
    Put3x4Transposed(b, 12, p.mPrevWorld);
    Put3(b, 24, p.mObjectScale);
    b[27] = p.mAlpha;
    Put3(b, 28, p.mDiffuseColor);
    b[31] = p.mRimBumpDepth;
    const float* rc = &p.mReflectionColor.x;
    // The product is held at 0 or above before the root, since a negative tint or intensity would
    // give NaN. Intensity 4 with a tint of 0.25 gives 1 before the multiplier.
    for (int c = 0; c < 3; ++c)
        b[32 + c] = std::sqrt(std::max(p.mReflectionIntensity * rc[c], 0.0f)) * p.mReflectionMultiplier;
    // Counts the doublings from 2 that stay below the texture size: sizes 0 to 2 give 1, 4 gives 2
    // and 1024 gives 10. The 64-bit counter cannot wrap to 0 for a large 32-bit size, which would
    // keep the loop from ending.
    uint32_t mips = 1;
    for (uint64_t s = 2; s < p.mReflectionTextureSize; s *= 2)
        ++mips;
    b[35] = float(mips);
    std::memcpy(b + 36, p.mEnlightenUVTransform, 16);
    // The matrix is stored by columns, three words to a row of four. The free fourth words, 43, 47
    // and 51, take the three scalars that follow.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            b[40 + c * 4 + r] = p.mReflectionMatrix[r][c];
    b[43] = p.mReflectionIntensityShadow;
    b[47] = p.mBrushNearDetailBias * 10.0f;
    b[51] = p.mReceiveShadowsIntensity > 0.0f ? p.mReceiveShadowsIntensity : 0.0f;
    // A flat axis gives an infinite inverse scale, which the shaders expect.
    const Vector3 scale = p.mBoundsMax - p.mBoundsMin;
    Put3(b, 52, scale);
    b[55] = p.mMaterialTime;
    Put3(b, 56, p.mBoundsMin);
    b[59] = p.mMaterialPrevTime;
    Put3(b, 60, {1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z});
    b[63] = p.mBrushFarDetailBias * 10.0f;
    // Together with the inverse scale this maps the bounds to 0 to 1. For an axis from -2 to 6 the
    // scale is 8, the inverse 0.125 and the offset 0.25, so 2 becomes 2 * 0.125 + 0.25 = 0.5.
    Put3(b, 64, {-p.mBoundsMin.x / scale.x, -p.mBoundsMin.y / scale.y, -p.mBoundsMin.z / scale.z});
    // Packs two values into one word: the brush scale takes 0 to 0.5 and the offset flag adds 0.5.
    // A scale of 0.6 with the flag set gives 0.3 + 0.5 = 0.8.
    b[67] = std::clamp(p.mBrushScale * 0.5f, 0.0f, 0.5f) + (p.mbBrushOffset ? 0.5f : 0.0f);
    Put3(b, 68, p.mPrevBoundsMax - p.mPrevBoundsMin);
    b[71] = p.mbBrushPerVertex ? 0.0f : 1.0f;
    Put3(b, 72, p.mPrevBoundsMin);
    PutU32(b, 76, p.mStencilRef);
    PutU32(b, 77, p.mStencilMask);
}

SceneReflectionDesc ReadSceneReflection(const SceneSettings& settings) {
    SceneReflectionDesc d;
    if (HandleObjectInfo* info = settings.mhLightEnvReflectionTexture.GetObjectInfo()) {
        // The load has to come before GetObject, so that the pointer taken is that of the loaded
        // texture. The description only borrows it.
        info->EnsureIsLoaded();
        d.mpEnvironmentTexture = static_cast<K7Texture*>(info->GetObject());
    }
    d.mbReflectionEnabled = settings.mbLightEnvReflectionEnabled;
    const Color& tint = settings.mLightEnvReflectionTint;
    d.mReflectionColor = {tint.r, tint.g, tint.b};
    d.mReflectionIntensity = settings.mLightEnvReflectionIntensity;
    d.mReflectionIntensityShadow = settings.mLightEnvReflectionIntensityShadow;
    return d;
}

// Picks the reflection source for one object: a probe's texture if there is one, otherwise the
// scene's environment texture. The results go into p, which FillBufferObjectParameters later turns
// into words.
void FillObjectReflectionDescription(RenderObjectParams& p, uint32_t frame, ReflectionTextureBinding& binding,
                                     uint32_t& featureFlags, const SceneReflectionDesc& scene,
                                     const ReflectionProbeDesc* probe, float intensity, bool enabled) {
    K7Texture* texture = scene.mpEnvironmentTexture;
    bool on = enabled && texture && scene.mbReflectionEnabled;
    // A probe with a texture switches reflection on even when the scene has it disabled or has no
    // texture. A probe without one still supplies its matrix but leaves the on state and the
    // texture as the scene set them.
    if (enabled && probe) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.mReflectionMatrix[r][c] = probe->mMatrix[r][c];
        if (probe->mpTexture) {
            K7RenderResource::MarkUsedInFrame(probe->mpTexture, frame);
            binding.mKind = 4;
            binding.mpTexture = probe->mpTexture;
            featureFlags |= 2u;
            on = true;
            texture = probe->mpTexture;
        }
    }
    if (on) {
        // Strength and tint come from the scene in both cases; only the size and import scale
        // belong to the chosen texture. on is never true without a texture, so the pointer can be
        // read here.
        p.mReflectionIntensity = intensity * scene.mReflectionIntensity;
        p.mReflectionColor = scene.mReflectionColor;
        p.mReflectionTextureSize = texture->mWidth;
        p.mReflectionMultiplier = texture->mImportScale;
        p.mReflectionIntensityShadow = scene.mReflectionIntensityShadow;
    } else {
        // Only the colour is replaced. Intensity, texture size and multiplier keep whatever p
        // held, so a reused p carries them over.
        p.mReflectionColor = Vector3();
    }
}

void FillBufferInstanceParameters(float* b, const BatchInstanceDesc& d) {
    const Vector4* transforms[5] = {&d.mLightmapTransform, &d.mTexCoordTransforms[0], &d.mTexCoordTransforms[1],
                                    &d.mTexCoordTransforms[2], &d.mTexCoordTransforms[3]};
    for (int i = 0; i < 5; ++i) {
        const Vector4& t = *transforms[i];
        // The halves trade places: the stored z and w come first in the block, then x and y. The
        // five transforms fill words 0 to 19, with the lightmap's first.
        Put4(b, i * 4, Vector4(t.z, t.w, t.x, t.y));
    }
    Put3(b, 20, d.mPositionScale);
    b[23] = d.mShadowDepthBias;
    Put3(b, 24, d.mPositionOffset);
    b[27] = d.mLightmapIntensity;
    Put3(b, 28, d.mPositionWScale);
    // Each lightmap page spans three indices, so page 2 starts at 6.
    b[31] = float(d.mLightmapPageIndex * 3u);
}

void FillBufferSimpleParameters(float* b, const SimpleDrawDesc& d) {
    Put4(b, 0, d.mColor);
    Put4(b, 4, d.mClipPlane);
    Put4(b, 8, d.mTextureMatrix0);
    Put3(b, 12, d.mBoundsMin);
    b[15] = d.mDepthScale;
    Put3(b, 16, d.mBoundsMax);
    b[19] = d.mDepthOffset;
    b[20] = d.mTextureMatrix1[0];
    b[21] = d.mTextureMatrix1[1];
    b[22] = d.mVisibilityThreshold;
    // Half the cone angle, kept just below a quarter turn so that its cosine in word 26 stays
    // above zero.
    const float a = std::clamp(d.mConeAngle * 0.5f, 0.0f, 1.5707954f);
    // The factor that widens a polygon of that many sides until its edges touch the circle from
    // outside. Four segments give 1 / cos(45 degrees), about 1.414.
    b[24] = 1.0f / std::cos(3.14159265358979f / float(d.mConeSegments));
    b[25] = std::sin(a);
    b[26] = std::cos(a);
    PutU32(b, 27, d.mPrimitiveWord);
    PutU32(b, 28, d.mCopyOffset[0]);
    PutU32(b, 29, d.mCopyOffset[1]);
    PutU32(b, 30, d.mCopySize[0]);
    PutU32(b, 31, d.mCopySize[1]);
    PutU32(b, 32, d.mIndex);
}

// Puts a block of 36 words into a state fit for a plain draw: an identity 2 by 2 texture matrix, a
// depth scale of 1, and the sine and cosine of a zero cone angle. Words not set here are zero.
void RenderUtility::InitDrawParams(float* b, const Color& color, const Vector4& clipPlane) {
    std::memset(b, 0, 36 * 4);
    Put4(b, 0, color);
    Put4(b, 4, clipPlane);
    Put4(b, 8, Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    b[15] = 1.0f;
    // Word 24 is only read by cone draws; a plain 1.0 stands for the
    // undefined 1 / cos(pi / 0) of a draw without segments.
    b[24] = 1.0f;
    b[25] = 0.0f;
    b[26] = 1.0f;
    b[27] = 0.0f;
}

void SetSkinningPreference(bool on) { gSkinningPreference.mValue = on; }
bool GetSkinningPreference() { return gSkinningPreference.mValue; }

namespace {

// Columns 0 to 2 of m as three rows. Interleaving rows 0 and 1 gives
// (m00 m10 m01 m11) and rows 2 and 3 (m20 m30 m21 m31): the low halves make
// output row 0 and the high halves row 1, each half stored on its own; the
// high interleaves give row 2's halves (m02 m12) and (m22 m32). Four
// shuffles and six 8-byte stores: on processors with one shuffle unit and
// two store units, joining the halves in registers (seven shuffles, three
// stores) waits on the shuffle unit far longer.
inline void PutBoneRows(Vector4* rows, const Matrix4& m) {
    // Loads and stores go through memcpy, so neither the matrix nor the output needs 16-byte
    // alignment.
    typedef float Row __attribute__((vector_size(16)));
    Row r0, r1, r2, r3;
    __builtin_memcpy(&r0, m.m[0], 16);
    __builtin_memcpy(&r1, m.m[1], 16);
    __builtin_memcpy(&r2, m.m[2], 16);
    __builtin_memcpy(&r3, m.m[3], 16);
    const Row top = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);     // m00 m10 m01 m11
    const Row bottom = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);  // m20 m30 m21 m31
    const Row topZ = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);    // m02 m12 (m03 m13)
    const Row bottomZ = __builtin_shufflevector(r2, r3, 2, 6, 3, 7); // m22 m32 (m23 m33)
    char* out = reinterpret_cast<char*>(rows);
    const char* t = reinterpret_cast<const char*>(&top);
    const char* u = reinterpret_cast<const char*>(&bottom);
    __builtin_memcpy(out, t, 8);
    __builtin_memcpy(out + 8, u, 8);
    __builtin_memcpy(out + 16, t + 8, 8);
    __builtin_memcpy(out + 24, u + 8, 8);
    __builtin_memcpy(out + 32, &topZ, 8);
    __builtin_memcpy(out + 40, &bottomZ, 8);
}

// The matrix a listed bone takes. Negative indices wrap to large unsigned
// ones: one compare keeps the common case a plain load.
// (The identity lives at file scope: a function-local one would test its
// guard on every bone.)
const Matrix4 kIdentityBone;
inline const Matrix4& PickBone(const Matrix4* matrices, uint32_t matrixCount, int32_t bone, bool negativeIsRoot) {
    if (__builtin_expect(uint32_t(bone) < matrixCount, 1)) return matrices[bone];
    // Reached for every index outside the list. Bone -1 becomes 4294967295 in the compare above
    // and lands here; it takes matrix 0 only if negativeIsRoot is set. An index at or past the
    // count always gets the identity.
    return bone < 0 && negativeIsRoot ? matrices[0] : kIdentityBone;
}

void FillBoneRowsPortable(Vector4* rows, const Matrix4* matrices, uint32_t matrixCount, const int32_t* bones,
                          uint32_t count, bool negativeIsRoot) {
    // Four bones per step keep twelve rows in flight; the output advances
    // by pointer so each store is a base and a constant offset.
    const int32_t* bone = bones;
    // The count rounded down to a multiple of four: 10 bones make two steps of four, and the loop
    // below does the last two. The output needs three rows per bone, 30 in this case.
    const int32_t* const fourEnd = bones + (count & ~3u);
    for (; bone != fourEnd; bone += 4, rows += 12) {
        const Matrix4& a = PickBone(matrices, matrixCount, bone[0], negativeIsRoot);
        const Matrix4& b = PickBone(matrices, matrixCount, bone[1], negativeIsRoot);
        const Matrix4& c = PickBone(matrices, matrixCount, bone[2], negativeIsRoot);
        const Matrix4& d = PickBone(matrices, matrixCount, bone[3], negativeIsRoot);
        PutBoneRows(rows, a);
        PutBoneRows(rows + 3, b);
        PutBoneRows(rows + 6, c);
        PutBoneRows(rows + 9, d);
    }
    for (const int32_t* const end = bones + count; bone != end; ++bone, rows += 3)
        PutBoneRows(rows, PickBone(matrices, matrixCount, *bone, negativeIsRoot));
}

#if defined(__x86_64__)
// Processors with 512-bit permutes (AVX-512F) read each matrix as one
// 16-float vector and write four bones' 48 row words as three full 16-float
// vectors: out0 = (bone 0's three columns | bone 1's column 0), out1 = (bone
// 1's columns 1 and 2 | bone 2's columns 0 and 1), out2 = (bone 2's column 2
// | bone 3's three columns), each one two-source permute of two matrices.
// Three permutes and three stores for four bones cost less than copying the
// four matrices' 48 bytes a row at a time. The last count % 4 bones take one
// permute each (of the matrix with itself) and a 12-word masked store.
#define QV_BONE_ROWS_WIDE 1
// The attribute allows AVX-512 instructions in this function alone, so the rest of the file still
// runs on older processors. It may be called only after HasWideBoneRows has returned true, or the
// processor stops on an illegal instruction.
__attribute__((target("avx512f"))) void FillBoneRowsWide(Vector4* rows, const Matrix4* matrices,
                                                          uint32_t matrixCount, const int32_t* bones,
                                                          uint32_t count, bool negativeIsRoot) {
    // Column c of a matrix is words c, c + 4, c + 8, c + 12; words 16 up
    // name the second matrix of a two-source permute.
    const __m512i first = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 16, 20, 24, 28);
    const __m512i second = _mm512_setr_epi32(1, 5, 9, 13, 2, 6, 10, 14, 16, 20, 24, 28, 17, 21, 25, 29);
    const __m512i third = _mm512_setr_epi32(2, 6, 10, 14, 16, 20, 24, 28, 17, 21, 25, 29, 18, 22, 26, 30);
    float* out = reinterpret_cast<float*>(rows);
    uint32_t i = 0;
    // 48 floats are the twelve rows of four bones. The loads and stores are the unaligned kind, so
    // the buffers need no 64-byte alignment.
    for (; i + 4 <= count; i += 4, out += 48) {
        const __m512 a = _mm512_loadu_ps(PickBone(matrices, matrixCount, bones[i], negativeIsRoot).m);
        const __m512 b = _mm512_loadu_ps(PickBone(matrices, matrixCount, bones[i + 1], negativeIsRoot).m);
        const __m512 c = _mm512_loadu_ps(PickBone(matrices, matrixCount, bones[i + 2], negativeIsRoot).m);
        const __m512 d = _mm512_loadu_ps(PickBone(matrices, matrixCount, bones[i + 3], negativeIsRoot).m);
        _mm512_storeu_ps(out, _mm512_permutex2var_ps(a, first, b));
        _mm512_storeu_ps(out + 16, _mm512_permutex2var_ps(b, second, c));
        _mm512_storeu_ps(out + 32, _mm512_permutex2var_ps(c, third, d));
    }
    for (; i < count; ++i, out += 12) {
        const __m512 m = _mm512_loadu_ps(PickBone(matrices, matrixCount, bones[i], negativeIsRoot).m);
        // The mask 0x0fff stores the low 12 floats only. A full store would write four floats past
        // the last bone's rows, possibly beyond the end of the buffer.
        _mm512_mask_storeu_ps(out, 0x0fff, _mm512_permutex2var_ps(m, first, m));
    }
}

bool HasWideBoneRows() {
    // The processor is asked once, on the first call, and the answer is kept for later ones.
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

bool gBoneRowsWideAllowed = true;

}  // namespace

// Turning this off forces the portable path even where AVX-512 is present. Both paths write the
// same rows, so only speed changes.
void SetBoneRowsWidePathAllowed(bool allowed) { gBoneRowsWideAllowed = allowed; }

void FillBoneMatrixRows(Vector4* rows, const Matrix4* matrices, uint32_t matrixCount, const int32_t* bones,
                        uint32_t count) {
    // The count test matters: with an empty matrix list PickBone would otherwise read matrix 0 for
    // a negative bone. The preference is read once here, so all bones of a call follow the same
    // rule.
    const bool negativeIsRoot = gSkinningPreference.mValue && matrixCount > 0;
#ifdef QV_BONE_ROWS_WIDE
    if (gBoneRowsWideAllowed && HasWideBoneRows()) {
        FillBoneRowsWide(rows, matrices, matrixCount, bones, count, negativeIsRoot);
        return;
    }
#endif
    FillBoneRowsPortable(rows, matrices, matrixCount, bones, count, negativeIsRoot);
}

void FillBufferParticleParameters(float* b, const ParticleBlockDesc& d) {
    // The sheet's two words hold integers; the programs read their bits.
    std::memcpy(b, d.mTextureSheet, sizeof(d.mTextureSheet));
    b[2] = d.mPivot[0];
    b[3] = d.mPivot[1];
    b[4] = d.mLinearDepthAlpha[0];
    b[5] = d.mLinearDepthAlpha[1];
    b[6] = d.mAlphaRef;
}

void FillParticleLightsBlock(float* b, const Color& ambient) {
    // Clears 960 bytes, which is 240 words, so apart from the ambient colour in words 20 to 23 the
    // whole block is zero.
    std::memset(b, 0, 960);
    Put4(b, 20, ambient);
}

void FillBufferMaterialToolParameters(float* b, const Color& color) { Put4(b, 0, color); }
