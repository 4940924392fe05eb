// The view and object constant-block fillers: block words against their
// formulas, with member offsets taken from the parameter table.
#include "gameengine/render/gfx/effects/k7parameterblocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "gameengine/core/math/random.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "render/parameterblockstest.h"

namespace parameterblocks_test {

using parameterblockstest::Bits;
using parameterblockstest::Block;

// Indices of the parameter buffers under test. They go to Block's constructor and, for the camera
// and scene, to K7EffectParameterTable::GetDefaultBlock as well, so they must agree with the
// numbering that DeclareParameterBuffers sets up.
enum : uint32_t { kCamera = 0, kScene = 1, kObject = 3, kInstance = 4, kLights = 5, kParticle = 10,
                  kSimple = 12, kGaussian = 13, kPost = 14, kBrush = 15, kTool = 27 };

// Fixture for the tests that reach block members by name. A Block finds a member's offset through
// the parameter table, so the table has to be filled before a test body creates its first Block.
class ParameterBlocks : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
};

// Reads 16 consecutive words of a member as a matrix stored row after row: word 7 is compared with
// m[1][3]. The tolerance is absolute, not relative, and a mismatch doesn't stop the loop, so a
// failure reports each wrong word.
void ExpectMatrix(const Block& b, const char* name, const Matrix4& m, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(b.F(name, i), m.m[i / 4][i % 4], tolerance) << name << " word " << i;
}

// The rotation comes first in the product, so the translation stays unrotated and the bottom row
// is 1, -2, 5, 1. The result isn't symmetric, so a filler that wrote it transposed would fail.
Matrix4 SomeView() {
    Matrix4 rotation, translation;
    MatrixRotationY(rotation, 0.3f);
    MatrixTranslation(translation, {1.0f, -2.0f, 5.0f});
    return rotation * translation;
}

// Matches the near plane 0.1 and far plane 100 of SomeCamera. Row 2 puts view z into w, and depth
// is (1.001 z - 0.1001) / z, which is 0 at z = 0.1 and about 1 at z = 100.
Matrix4 SomeProjection() {
    return Matrix4(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 1.001f, 1.0f, 0, 0, -0.1001f, 0);
}

// Shared starting point of the camera tests, which change single members of their own copy. The
// numbers differ from each other where possible so that swapped members show up. The
// inverted-depth and post flags are left at their defaults, and the first camera test relies on
// that.
CameraRenderDesc SomeCamera() {
    CameraRenderDesc d;
    d.mViewport[0] = 192;
    d.mViewport[1] = 108;
    d.mViewport[2] = 960;
    d.mViewport[3] = 540;
    d.mView = SomeView();
    d.mProjection = SomeProjection();
    // Unlike the current view, so a filler that used the wrong one of the two would give different
    // previous-frame matrices.
    MatrixTranslation(d.mPrevView, {0.0f, 0.0f, 1.0f});
    d.mPrevProjection = SomeProjection();
    d.mPosition = {3.0f, 4.0f, 5.0f};
    d.mJitter[0] = 2.0f;
    d.mJitter[1] = 4.0f;
    d.mJitter[2] = 7.0f;
    d.mJitter[3] = 9.0f;
    d.mNear = 0.1f;
    d.mFar = 100.0f;
    d.mHFOV = 1.2f;
    d.mVFOV = 0.8f;
    d.mAspect = 1920.0f / 1080.0f;
    d.mTargetWidth = 1920;
    d.mTargetHeight = 1080;
    d.mTargetSampleCount = 4;
    d.mSettings.mDecalVisibleDistance = 10.0f;
    d.mSettings.mGameWidth = 1920;
    d.mSettings.mGameHeight = 1080;
    d.mSettings.mAOResolution = 2;
    return d;
}

TEST_F(ParameterBlocks, CameraBlockHoldsTheJitteredMatricesAndViewTerms) {
    const CameraRenderDesc d = SomeCamera();
    Block b(kCamera);
    FillBufferCameraParameters(b.data(), d);

    // The jitter words 2 and 4 are divided by the target's width and height, and y changes sign.
    // The translation is multiplied in after the projection, so it adds a multiple of w to x and y
    // and becomes a constant shift once w is divided out.
    Matrix4 jitter;
    MatrixTranslation(jitter, {2.0f / 1920.0f, -4.0f / 1080.0f, 0.0f});
    const Matrix4 projection = d.mProjection * jitter;
    const Matrix4 vp = d.mView * projection;
    ExpectMatrix(b, "sViewProjectionMatrix", vp);
    ExpectMatrix(b, "sProjectionMatrix", projection);
    ExpectMatrix(b, "sViewMatrix", d.mView);
    ExpectMatrix(b, "sInvViewMatrix", d.mView.Inverse());
    // An inverse of a product gathers more rounding error than the other matrices, hence the wider
    // tolerance.
    ExpectMatrix(b, "sInvViewProjectionMatrix", vp.Inverse(), 1e-4f);
    ExpectMatrix(b, "sPrevViewProjectionMatrix", d.mPrevView * d.mPrevProjection);
    // Takes a point from the current view space back to world space and on into the previous view
    // space.
    ExpectMatrix(b, "sViewToPrevViewMatrix", d.mView.Inverse() * d.mPrevView);
    // The third column of the view matrix, stored as one vector: its dot product with a world
    // position (x, y, z, 1) gives the view-space z.
    for (int r = 0; r < 4; ++r)
        EXPECT_FLOAT_EQ(b.F("sTransposeViewZ", r), d.mView.m[r][2]);

    // Twice the tangent of the half angle is the width of the view at distance 1; the field of
    // view of 1.2 gives the 0.6 here.
    EXPECT_FLOAT_EQ(b.F("sTanCameraHFOV"), 2.0f * std::tan(0.6f));
    EXPECT_FLOAT_EQ(b.F("sTanCameraVFOV"), 2.0f * std::tan(0.4f));
    EXPECT_FLOAT_EQ(b.F("sCameraNear"), 0.1f);
    EXPECT_FLOAT_EQ(b.F("sCameraFar"), 100.0f);
    // Decal distance 10 with near 0.1 and far 100: fade from 8 to 10 units.
    EXPECT_FLOAT_EQ(b.F("sDecalFadeScale"), -50.0f);
    // With depth as a fraction of the far plane, fade is depth * scale + bias: 8 units give 0.08 *
    // -50 + 5 = 1 and 10 units give 0.1 * -50 + 5 = 0.
    EXPECT_FLOAT_EQ(b.F("sDecalFadeBias"), 5.0f);
    EXPECT_FLOAT_EQ(b.F("sBackbufferSize", 0), 1920.0f);
    EXPECT_FLOAT_EQ(b.F("sInvBackbufferSize", 1), 1.0f / 1080.0f);
    EXPECT_FLOAT_EQ(b.F("sInvGameSize", 0), 1.0f / 1920.0f);
    EXPECT_FLOAT_EQ(b.F("sCameraPosition", 2), 5.0f);
    EXPECT_FLOAT_EQ(b.F("sSharpDetailFilter"), 2.0f * std::tan(0.6f) * 200.0f / 1920.0f * 100.0f);
    // The float viewport is relative to the target, 192 / 1920 = 0.1 and 540 / 1080 = 0.5, while
    // sViewportInt below keeps the pixel values.
    EXPECT_FLOAT_EQ(b.F("sViewport", 0), 0.1f);
    EXPECT_FLOAT_EQ(b.F("sViewport", 3), 0.5f);
    EXPECT_FLOAT_EQ(b.F("sCameraFilterSize", 0), 1.0f / (2.0f * std::tan(0.6f) * 100.0f * 800.0f));
    EXPECT_FLOAT_EQ(b.F("sRelativePresentationScale", 0), 1.5f);
    EXPECT_FLOAT_EQ(b.F("sRelativePresentationScale", 1), 1.5f);
    // AO at quarter resolution on 1920 x 1080.
    EXPECT_FLOAT_EQ(b.F("sHBAOBufferParams", 0), 480.0f);
    EXPECT_FLOAT_EQ(b.F("sHBAOBufferParams", 1), 270.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b.F("sCameraJitterOffset", i), d.mJitter[i]);
        EXPECT_EQ(b.I("sViewportInt", i), d.mViewport[i]);
    }
    EXPECT_EQ(b.U("sTargetSampleCount"), 4u);
    // Ordinary depth is written as -1, not 0, so the word works as a sign.
    EXPECT_FLOAT_EQ(b.F("sInvertedDepth"), -1.0f);
    EXPECT_FLOAT_EQ(b.F("sCameraPostEnabled"), 0.0f);
}

// The member has room for four planes. The slots past mClipPlaneCount are filled with (0, 0, 0,
// 1), which gives a point with w = 1 the distance 1, so an unused plane cuts nothing away.
TEST_F(ParameterBlocks, CameraClipPlanesAreFollowedByRowsOfW) {
    CameraRenderDesc d = SomeCamera();
    d.mClipPlaneCount = 2;
    d.mClipPlanes[0] = {1, 2, 3, 4};
    d.mClipPlanes[1] = {5, 6, 7, 8};
    Block b(kCamera);
    FillBufferCameraParameters(b.data(), d);
    const float expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(b.F("sCameraClipPlanes", i), expected[i]) << i;
}

// The unproject pair turns a stored depth d into view distance as a fraction of far: word 1 / (d -
// word 0). With ordinary depth, d = 0 gives c / a = 0.001, the near plane, and d = 1 gives c / (a
// - 1) = 1, the far plane. Inverted depth replaces d with 1 - d, which leads to the pair 1 - a and
// c.
TEST_F(ParameterBlocks, CameraDepthAndExposureTermsFollowTheFlags) {
    struct Case {
        uint8_t inverted, post;
        float unproject0, unproject1, invertedWord, exposure, toBuffer, fromBuffer;
    };
    // n 0.1, f 100, EV 1, buffer exposure scale 2.
    const float a = 100.0f / 99.9f, c = 0.1f / 99.9f;
    // With post effects off, the exposure word carries 2 and the buffer conversions are 1. With
    // them on, the exposure word is 1 and the conversions become 0.5 and 2, which are reciprocals,
    // so a colour sent to the buffer and back is unchanged.
    const Case cases[] = {
        {0, 0, a, -c, -1.0f, 2.0f, 1.0f, 1.0f},
        {1, 0, 1.0f - a, c, 1.0f, 2.0f, 1.0f, 1.0f},
        {0, 1, a, -c, -1.0f, 1.0f, 0.5f, 2.0f},
    };
    // Each case builds a fresh description and a fresh block, so no flag or word carries over from
    // the case before.
    for (const Case& k : cases) {
        CameraRenderDesc d = SomeCamera();
        d.mbInvertedDepth = k.inverted;
        d.mbPostEnabled = k.post;
        d.mExposure = 1.0f;
        d.mSettings.mBufferExposureScale = 2.0f;
        Block b(kCamera);
        FillBufferCameraParameters(b.data(), d);
        EXPECT_NEAR(b.F("sUnprojectDepthParam", 0), k.unproject0, 1e-6f);
        EXPECT_NEAR(b.F("sUnprojectDepthParam", 1), k.unproject1, 1e-6f);
        EXPECT_FLOAT_EQ(b.F("sInvertedDepth"), k.invertedWord);
        EXPECT_FLOAT_EQ(b.F("sExposure"), k.exposure);
        EXPECT_FLOAT_EQ(b.F("sExposedColorToBuffer"), k.toBuffer);
        EXPECT_FLOAT_EQ(b.F("sBufferToExposedColor"), k.fromBuffer);
        EXPECT_FLOAT_EQ(b.F("sCameraPostEnabled"), k.post ? 1.0f : 0.0f);
    }
}

// Sizes and angles that would lead to a division by zero must give finite words instead: a zero
// width gives an inverse of 0, and a zero field of view, whose tangent is 0, gives a filter size
// of 0.
TEST_F(ParameterBlocks, CameraGuardsSmallSizesAndFlatFieldsOfView) {
    struct Case {
        int32_t width, height;
        float hfov;
        int32_t ao;
        // filterH is only a marker: 0 asks for a filter size of exactly 0, and any other value
        // asks for a positive one. invWidth and hbaoScale are compared as numbers.
        float invWidth, filterH, hbaoScale;
    };
    const Case cases[] = {
        {0, 0, 1.2f, 0, 0.0f, 1.0f, 1.0f},   // no target: no inverse
        {1, 1, 0.0f, 1, 1.0f, 0.0f, 0.5f},   // a flat horizontal field: filter 0
        {640, 480, 1.2f, 7, 1.0f / 640.0f, 1.0f, 1.0f},  // an unknown AO mode counts as full
    };
    for (const Case& k : cases) {
        CameraRenderDesc d = SomeCamera();
        d.mTargetWidth = k.width;
        d.mTargetHeight = k.height;
        d.mHFOV = k.hfov;
        d.mSettings.mAOResolution = k.ao;
        Block b(kCamera);
        FillBufferCameraParameters(b.data(), d);
        EXPECT_FLOAT_EQ(b.F("sInvBackbufferSize", 0), k.invWidth);
        if (k.filterH == 0.0f)
            EXPECT_EQ(b.F("sCameraFilterSize", 0), 0.0f);
        else
            EXPECT_GT(b.F("sCameraFilterSize", 0), 0.0f);
        // The occlusion buffer is scaled from the game size in the settings, not from the target
        // size: the last case has a target 640 wide and still expects 1920. Mode 0 keeps the full
        // size and mode 1 halves it.
        EXPECT_FLOAT_EQ(b.F("sHBAOBufferParams", 0), 1920.0f * k.hbaoScale);
    }
}

TEST_F(ParameterBlocks, SceneBlockFixedWordsAndCopiedTerms) {
    SceneRenderDesc d;
    d.mFogStart = 10.0f;
    d.mFogEnd = 30.0f;
    d.mLevelWhite = 0.9f;
    d.mLevelBlack = 0.1f;
    d.mLevelGamma = 0.001f;
    d.mShadowAtlasResolution = 2048;
    d.mShadowMomentDepthBias = {1.0f, 2.0f, 3.0f};
    d.mCascadeCount = 4;
    d.mShadowTraceDistance = 10.0f;
    d.mWindGustSeparationExponent = 3.5f;
    // The render utilities' start sets the shadow faces; this test starts from none.
    for (uint32_t face = 0; face < 4; ++face)
        SetTetrahedralFaceMatrix(face, Matrix4());
    Block b(kScene);
    FillBufferSceneParameters(b.data(), d);
    // Compared as raw bits, so these fixed words must match exactly, with no rounding allowed.
    const uint32_t patterns[16] = {0x3E12810C, 0xBE0BA959, 0xBF57DBF3, 0xBE6AE375, 0x3EE60129, 0x3F29A0FC,
                                   0x3F59F267, 0xBD608495, 0xBAD5AADC, 0xBF5D4D18, 0xBE3D7C84, 0x3F2A4F42,
                                   0xBEB96EFD, 0x3DBC3167, 0x3F0646F0, 0xBEF8DC29};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b.U("sLineSamplingOffsets", i), patterns[i]) << i;
    EXPECT_FLOAT_EQ(b.F("sBrushMipBias"), -1.0f);
    EXPECT_FLOAT_EQ(b.F("sFogParams", 0), 10.0f);
    // Start and inverse length of the fog ramp: 1 / (30 - 10) = 0.05, so (distance - 10) * 0.05
    // runs from 0 at 10 to 1 at 30.
    EXPECT_FLOAT_EQ(b.F("sFogParams", 1), 1.0f / 20.0f);
    // Scalar and adder stretch the range from black to white onto 0 to 1: 0.1 * 1.25 - 0.125 = 0
    // and 0.9 * 1.25 - 0.125 = 1.
    EXPECT_FLOAT_EQ(b.F("sGlobalLevelScalar"), 1.0f / 0.8f);
    EXPECT_FLOAT_EQ(b.F("sGlobalLevelAdder"), -0.1f / 0.8f);
    EXPECT_FLOAT_EQ(b.F("sGlobalLevelIntensity"), 100.0f);  // gamma floored at 0.01
    // The bias is scaled with the atlas resolution: 2048 * 3 * 0.001 = 6.144.
    EXPECT_FLOAT_EQ(b.F("sShadowMomentDepthBias", 2), 2048.0f * 3.0f * 0.001f);
    EXPECT_FLOAT_EQ(b.F("sShadowAtlasInvResolution"), 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(b.F("sShadowInvCascadeCount"), 0.25f);
    EXPECT_FLOAT_EQ(b.F("sWindGustSeparationExponent"), 3.5f);
    // The two trace words form a ramp, distance * u plus the first word. With u = 1 / 3 it is 0 at
    // distance 7 and 10 / 3 - 7 / 3 = 1 at the full trace distance of 10.
    const float u = 1.0f / (10.0f - 7.0f);
    EXPECT_NEAR(b.F("sShadowTraceMinDistance"), -7.0f * u, 1e-5f);
    EXPECT_NEAR(b.F("sShadowTraceInvDeltaDistance"), u, 1e-6f);
    // The tetrahedral faces are the identity until shadows set them: columns 0, 1, 3.
    EXPECT_FLOAT_EQ(b.F("sTetrahedralMatrices", 0), 1.0f);
    // Each face takes three groups of four words, one per kept column. Word 5 is row 1 of column
    // 1, and word 11 is row 3 of column 3. Word 10 is row 2 of column 3, hence 0; had column 2
    // been stored in its place, word 10 would be 1.
    EXPECT_FLOAT_EQ(b.F("sTetrahedralMatrices", 5), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sTetrahedralMatrices", 11), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sTetrahedralMatrices", 10), 0.0f);

    // A trace distance of 0 switches the ramp off. The formula alone would give 1 / (0 - 7), a
    // negative slope. The same block is filled again, so the zeros have to overwrite the earlier
    // values rather than be skipped.
    d.mShadowTraceDistance = 0.0f;
    FillBufferSceneParameters(b.data(), d);
    EXPECT_EQ(b.F("sShadowTraceMinDistance"), 0.0f);
    EXPECT_EQ(b.F("sShadowTraceInvDeltaDistance"), 0.0f);
}

// The sample count follows the antialias type only with HDR on: types 3 to 5 give 2, 4 and 8,
// types 6 to 8 repeat them, and the rest stay at 1. Without HDR it is 1 for all nine types.
TEST_F(ParameterBlocks, SceneSampleCountNeedsTheHDRFlag) {
    const uint32_t withHDR[9] = {1, 1, 1, 2, 4, 8, 2, 4, 8};
    for (int32_t type = 0; type < 9; ++type)
        for (uint8_t hdr : {0, 1}) {
            SceneRenderDesc d;
            d.mbHDR = hdr;
            d.mAntialiasType = type;
            Block b(kScene);
            FillBufferSceneParameters(b.data(), d);
            EXPECT_EQ(b.U("sMSAASampleCount"), hdr ? withHDR[type] : 1u) << type;
            EXPECT_FLOAT_EQ(b.F("sHDRRange"), hdr ? 6.0f : 1.0f);
        }
}

// Each fill takes two steps from the shared generator and keeps the low six bits, so the indices
// lie in 0 to 63. The first view uses steps 1 and 2, the third uses steps 5 and 6.
TEST_F(ParameterBlocks, SceneNoiseIndicesRunTheStandardSequence) {
    // The generator outlives a test, and any scene block filled earlier has moved it on. After the
    // reset it runs in step with a newly constructed Random.
    SceneNoiseGenerator::Reset();
    Random reference;
    Block b(kScene);
    for (int view = 0; view < 3; ++view) {
        FillBufferSceneParameters(b.data(), SceneRenderDesc());
        // The two reference draws must stay in this order, since index 0 takes the earlier step.
        EXPECT_EQ(b.U("sNoiseFrameIndex0"), reference.NextUInt() & 63u) << view;
        EXPECT_EQ(b.U("sNoiseFrameIndex1"), reference.NextUInt() & 63u) << view;
    }
}

// Shared starting point of the post tests. Each curve coefficient is distinct per channel and per
// position, so a transposed table can be told from a correct one, and the far ramp of 0 exercises
// its lower limit.
PostEffectSettings SomePost() {
    PostEffectSettings d;
    d.mTargetWidth = 1000;
    d.mTargetHeight = 500;
    d.mCurve.mBlackPoint = 0.1f;
    d.mCurve.mWhitePoint = 2.1f;
    d.mCurve.mToe = {1, 2, 3, 4};
    d.mCurve.mShoulder = {5, 7, 9, 11};
    d.mCurve.mCutoff = 0.25f;
    d.mFarCurve.mWhitePoint = 3.0f;
    for (int ch = 0; ch < 3; ++ch) {
        // Toe coefficients encode their place: the units digit is the channel and the tens digit
        // the coefficient, so 12 can only be coefficient 1 of channel 2.
        d.mRGBCurves[ch].mToe = {float(ch), float(ch + 10), float(ch + 20), float(ch + 30)};
        d.mRGBCurves[ch].mShoulder = {float(ch) * 2, 0, 0, 0};
        d.mRGBCurves[ch].mCutoff = 0.5f + float(ch);
    }
    d.mFarPlane = 50.0f;
    d.mDOFNear = 4.0f;
    d.mDOFNearOffset = 1.0f;
    d.mDOFNearRamp = 2.0f;
    d.mDOFFarRamp = 0.0f;
    return d;
}

// The intensity picks between two forms of the four tone-map words. The second case sits exactly
// at 0.01, so the limit itself belongs to the second form.
TEST_F(ParameterBlocks, PostToneMapTakesTheSecondBranchAtIntensityOneHundredth) {
    struct Case {
        float intensity;
        float expected[4];
    };
    // Black 0.1, white 2.1.
    const float t2 = 1.0f / 2.0f, o = (0.5f + 2.1f) / 2.0f;
    const Case cases[] = {
        {2.0f, {o, 0.5f + 2.1f - o * 2.1f, 0.0f, 0.5f}},
        {0.01f, {-t2 * 0.1f, -t2 * 0.1f, -t2 * 0.1f, t2}},
    };
    for (const Case& k : cases) {
        PostEffectSettings d = SomePost();
        d.mTonemapIntensity = k.intensity;
        Block b(kPost);
        FillBufferPostParameters(b.data(), d);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b.F("sTonemapParams", i), k.expected[i], 1e-6f) << k.intensity << " word " << i;
    }
}

TEST_F(ParameterBlocks, PostCurvesFrameTermsAndScaledMembers) {
    PostEffectSettings d = SomePost();
    d.mMotionBlurIntensity = 0.25f;
    d.mFrameTime = 1.0f / 120.0f;  // half a 60 Hz frame: intensity doubled
    d.mLineThickness = 2.0f;
    d.mGameHeight = 720;
    // mFarWords holds raw 32-bit words, so the float goes in as its bit pattern; a numeric
    // conversion to an integer would turn 0.75 into 0.
    d.mFarWords[4] = Bits(0.75f);  // sZNearClip
    Block b(kPost);
    FillBufferPostParameters(b.data(), d);
    // The frame terms are fixed factors over the target size: -0.5 / 1000 here and -4 / 500 in the
    // next check.
    EXPECT_FLOAT_EQ(b.F("sFxaaConsoleRcpFrameOpt", 0), -0.0005f);
    EXPECT_FLOAT_EQ(b.F("sFxaaConsole360RcpFrameOpt2", 3), -4.0f / 500.0f);
    EXPECT_FLOAT_EQ(b.F("sFxaaConsole360ConstDir", 2), 0.25f);
    EXPECT_FLOAT_EQ(b.F("sTonemapToeCoeff", 3), 4.0f);
    // Shoulder coefficients are stored as their difference from the toe: 9 - 3 = 6. The toe
    // coefficients go in unchanged.
    EXPECT_FLOAT_EQ(b.F("sTonemapShoulderCoeff", 2), 6.0f);
    EXPECT_FLOAT_EQ(b.F("sTonemapCutoff"), 0.25f);
    // The RGB tables are transposed: a row holds one coefficient and its columns are the channels,
    // so word 1 * 4 + 2 is coefficient 1 of blue.
    EXPECT_FLOAT_EQ(b.F("sTonemapRGBToeCoeffs", 1 * 4 + 2), 12.0f);  // row 1, blue
    EXPECT_FLOAT_EQ(b.F("sTonemapRGBShoulderCoeffs", 0 * 4 + 1), 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(b.F("sTonemapRGBCutoffs", 2), 2.5f);
    // All three channels share the white point of the main curve.
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(b.F("sTonemapRGBWhitePoint", i), 2.1f);
    EXPECT_FLOAT_EQ(b.F("sTonemapWhitePoint"), 2.1f);
    EXPECT_FLOAT_EQ(b.F("sTonemapFarWhitePoint"), 3.0f);
    EXPECT_FLOAT_EQ(b.F("sMotionBlurIntensity"), 0.5f);
    // The thickness is relative to a height of 1080 lines, so 2 becomes 1.333 on a game height of
    // 720.
    EXPECT_FLOAT_EQ(b.F("sSSLineThickness"), 2.0f * 720.0f / 1080.0f);
    EXPECT_FLOAT_EQ(b.F("sZNearClip"), 0.75f);
    // The offset is added to the near distance before the division by the far plane: (4 + 1) / 50
    // = 0.1.
    EXPECT_FLOAT_EQ(b.F("sDepthOfFieldNear"), 5.0f / 50.0f);

    // At 120 frames a second this intensity would double to 8, so the upper limit of 1 takes hold.
    d.mMotionBlurIntensity = 4.0f;
    FillBufferPostParameters(b.data(), d);
    EXPECT_FLOAT_EQ(b.F("sMotionBlurIntensity"), 1.0f);
}

// A ramp word is the far plane over the ramp distance, divided by the ramp scale when scaling is
// on: 50 / 2 = 25 without scaling and 25 / 4 = 6.25 with it. The floors on distance and scale keep
// the result finite when either is 0. Post and brush blocks follow the same rule.
TEST_F(ParameterBlocks, DepthOfFieldAndBrushRampsWithAndWithoutScaling) {
    struct Case {
        uint8_t scaling;
        float scale;
        float nearRamp, farRamp, brushRamp;
    };
    // Far 50; near ramp 2, far ramp 0 (floored at 1e-6), brush ramp 5.
    const Case cases[] = {
        {0, 4.0f, 25.0f, 50.0f / 1e-6f, 10.0f},
        {1, 4.0f, 6.25f, 50.0f / 1e-6f / 4.0f, 2.5f},
        {1, 0.0f, 25000.0f, 50.0f / 1e-6f / 0.001f, 10000.0f},  // a scale floored at 0.001
    };
    for (const Case& k : cases) {
        PostEffectSettings d = SomePost();
        d.mbRampScaling = k.scaling;
        d.mRampScale = k.scale;
        Block post(kPost);
        FillBufferPostParameters(post.data(), d);
        EXPECT_FLOAT_EQ(post.F("sDepthOfFieldNearRamp"), k.nearRamp);
        EXPECT_FLOAT_EQ(post.F("sDepthOfFieldFarRamp"), k.farRamp);

        // The brush takes the same flag and scale as the post block, with its own ramp distance of
        // 5: 50 / 5 = 10, then 10 / 4 = 2.5.
        BrushRenderDesc brush;
        brush.mFarPlane = 50.0f;
        brush.mRampDistance = 5.0f;
        brush.mbRampScaling = k.scaling;
        brush.mRampScale = k.scale;
        Block b(kBrush);
        FillBufferBrushParameters(b.data(), brush);
        EXPECT_FLOAT_EQ(b.F("sBrushFarRamp"), k.brushRamp);
    }
}

TEST_F(ParameterBlocks, BrushBlockScalesItsTerms) {
    BrushRenderDesc d;
    d.mNearDetail = 0.5f;
    d.mFarDetail = 0.25f;
    d.mBrushFar = 25.0f;
    d.mFarPlane = 100.0f;
    d.mOutlineThreshold = 3.0f;
    d.mOutlineSize = 1.5f;
    d.mFarScaleBoost = 0.2f;
    d.mHFOV = 1.0f;
    d.mVFOV = 0.5f;
    d.mTargetWidth = 640;
    d.mTargetHeight = 320;
    Block b(kBrush);
    FillBufferBrushParameters(b.data(), d);
    EXPECT_FLOAT_EQ(b.F("sBrushNearDetail"), 5.0f);
    EXPECT_FLOAT_EQ(b.F("sBrushFarDetail"), 2.5f);
    // The brush distance is stored as a fraction of the far plane, 25 / 100, and the next word
    // holds the inverse of that fraction.
    EXPECT_FLOAT_EQ(b.F("sBrushFar"), 0.25f);
    EXPECT_FLOAT_EQ(b.F("sBrushInvFar"), 4.0f);
    EXPECT_FLOAT_EQ(b.F("sBrushOutlineThreshold"), 0.3f);
    EXPECT_FLOAT_EQ(b.F("sBrushOutlineSize"), 3.0f);
    EXPECT_FLOAT_EQ(b.F("sBrushFarScaleBoost"), 1.0f);
    // Half of each field of view goes into the tangent, 0.5 from 1.0 and 0.25 from 0.5, and 2 *
    // tan * 100 is the width of the view at the far plane.
    EXPECT_FLOAT_EQ(b.F("sBrushFilterSize", 0), 0.4f / (2.0f * std::tan(0.5f) * 100.0f));
    EXPECT_FLOAT_EQ(b.F("sBrushFilterSize", 1), 0.4f / (2.0f * std::tan(0.25f) * 100.0f));
    // The target is twice as wide as it is high, and the horizontal maximum comes out at half the
    // vertical one.
    EXPECT_FLOAT_EQ(b.F("sBrushFilterMax", 0), 0.5f);
    EXPECT_FLOAT_EQ(b.F("sBrushFilterMax", 1), 1.0f);
}

// The second argument is the variance, not the standard deviation. The block holds one side of the
// curve from its centre outwards: for 0.5, word 0 is 0.5642 and word 1 is that times exp(-1),
// 0.2076.
TEST_F(ParameterBlocks, GaussianRowsAreTheNormalDensity) {
    for (float v : {0.5f, 4.0f}) {
        Block b(kGaussian);
        FillBufferGaussianParameters(b.data(), v);
        for (int k = 0; k < 20; ++k)
            EXPECT_NEAR(b.data()[k], std::exp(-float(k * k) / (2.0f * v)) / std::sqrt(2.0f * float(M_PI) * v),
                        1e-6f)
                << k;
    }
}

// The default blocks aren't what a filler writes for a default description: here sInvertedDepth is
// 1, the scene's sample count is 0 and the line sampling offsets are an identity matrix.
TEST_F(ParameterBlocks, DefaultBlocksAreZeroExceptTheirNamedWords) {
    Block camera(kCamera);
    InitDefaultBufferCamera(camera.data());
    const Matrix4 identity;
    for (const char* m : {"sViewProjectionMatrix", "sProjectionMatrix", "sViewMatrix", "sInvViewMatrix",
                          "sInvViewProjectionMatrix", "sPrevViewProjectionMatrix", "sViewToPrevViewMatrix"})
        ExpectMatrix(camera, m, identity);
    EXPECT_EQ(camera.F("sExposure"), 1.0f);
    EXPECT_EQ(camera.F("sBufferToExposedColor"), 1.0f);
    EXPECT_EQ(camera.F("sInvertedDepth"), 1.0f);
    EXPECT_EQ(camera.U("sTargetSampleCount"), 1u);
    EXPECT_EQ(camera.F("sCameraFar"), 0.0f);
    EXPECT_EQ(camera.U("sViewportInt", 2), 0u);

    Block scene(kScene);
    InitDefaultBufferScene(scene.data());
    EXPECT_EQ(scene.F("sColorPlaneColor", 3), 1.0f);
    EXPECT_EQ(scene.F("sFogColor", 3), 1.0f);
    EXPECT_EQ(scene.F("sFogColor", 0), 0.0f);
    EXPECT_EQ(scene.F("sHDR_PaperWhiteNits"), 100.0f);
    EXPECT_EQ(scene.F("sNoiseScale"), 1.0f);
    EXPECT_EQ(scene.F("sTAAWeight"), 0.1f);
    ExpectMatrix(scene, "sLineSamplingOffsets", identity);
    EXPECT_EQ(scene.U("sMSAASampleCount"), 0u);

    // The parameter table binds the same defaults.
    const uint32_t* table = K7EffectParameterTable::GetDefaultBlock(kCamera);
    // Fatal on purpose, because a null table would be read by the memcmp that follows.
    ASSERT_NE(table, nullptr);
    // Compares the whole block bit for bit, including words not checked by name above. size()
    // counts words, hence the factor of 4.
    EXPECT_EQ(std::memcmp(table, camera.words(), camera.size() * 4), 0);
    const uint32_t* sceneTable = K7EffectParameterTable::GetDefaultBlock(kScene);
    ASSERT_NE(sceneTable, nullptr);
    EXPECT_EQ(std::memcmp(sceneTable, scene.words(), scene.size() * 4), 0);
}

// Covers how a render description is taken from a camera: where the previous-frame matrices come
// from, what the flip changes and how the depth direction is reported.
TEST_F(ParameterBlocks, BuildCameraRenderDescReadsTheCamera) {
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(200.0f);
    camera.SetWorldPosition({5.0f, 1.0f, -2.0f});
    camera.mExposure = 1.5f;
    CameraRenderHistory history;
    MatrixTranslation(history.mPrevView, {0.0f, 0.0f, 3.0f});
    MatrixUniformScaling(history.mPrevProjection, 2.0f);

    struct Case {
        bool withHistory, flip;
    };
    for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        CameraRenderDesc d;
        const uint8_t inverted = BuildCameraRenderDesc(d, k.withHistory ? &history : nullptr, camera, k.flip);
        Matrix4 view = camera.GetViewMatrix();
        // The flip negates y in view space, after the view transform. The projection stays the
        // camera's own, as the check on mProjection shows.
        if (k.flip) {
            Matrix4 s;
            MatrixScaling(s, 1.0f, -1.0f, 1.0f);
            view = view * s;
        }
        EXPECT_EQ(d.mView, view);
        EXPECT_EQ(d.mProjection, camera.GetProjectionMatrix());
        // Without a history the previous matrices repeat the current ones, the flip included, so
        // the first frame shows no camera motion.
        EXPECT_EQ(d.mPrevView, k.withHistory ? history.mPrevView : view);
        EXPECT_EQ(d.mPrevProjection, k.withHistory ? history.mPrevProjection : camera.GetProjectionMatrix());
        EXPECT_EQ(d.mPosition, (Vector3{5.0f, 1.0f, -2.0f}));
        EXPECT_EQ(d.mNear, 0.5f);
        EXPECT_EQ(d.mFar, 200.0f);
        EXPECT_EQ(d.mExposure, 1.5f);
        // The depth direction is both returned and stored, and the two must agree. The expectation
        // is read from the camera, so the test holds for either convention.
        EXPECT_EQ(inverted, camera.UsesReversedDepth() ? 1 : 0);
        EXPECT_EQ(d.mbInvertedDepth, inverted);
        float h = 0.0f, v = 0.0f;
        camera.GetFieldOfView(h, v);
        EXPECT_EQ(d.mHFOV, h);
        EXPECT_EQ(d.mVFOV, v);
    }
}

// ---- object blocks ----------------------------------------------------------------

TEST_F(ParameterBlocks, RenderObjectParamsStartFromTheirDefaults) {
    // The object tests set only the members they check and rely on these values for the rest, so a
    // changed default can alter their results too.
    const RenderObjectParams p;
    EXPECT_EQ(p.mPrevWorld, Matrix4());
    EXPECT_EQ(p.mReflectionMatrix[1][1], 1.0f);
    EXPECT_EQ(p.mReflectionMatrix[0][1], 0.0f);
    EXPECT_EQ(p.mObjectScale, (Vector3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(p.mReflectionMultiplier, 1.0f);
    EXPECT_EQ(p.mAlpha, 0.0f);
    EXPECT_EQ(p.mDiffuseColor, Vector3());
    EXPECT_EQ(p.mEnlightenUVTransform[0], 1.0f);
    EXPECT_EQ(p.mEnlightenUVTransform[1], 1.0f);
    EXPECT_EQ(p.mEnlightenUVTransform[2], 0.0f);
    EXPECT_EQ(p.mEnlightenUVTransform[3], 0.0f);
    EXPECT_EQ(p.mStencilMask, 0u);
    EXPECT_EQ(p.mBoundsMax, Vector3());
}

// One description covers the derived object words, with bounds chosen so that x, y and z each meet
// a different size: 2, 4 and 0.
TEST_F(ParameterBlocks, ObjectBlockFormulas) {
    RenderObjectParams p;
    Matrix4 world;
    MatrixTranslation(world, {7.0f, 8.0f, 9.0f});
    p.mReflectionIntensity = 4.0f;
    p.mReflectionColor = {1.0f, 0.25f, -1.0f};
    p.mReflectionMultiplier = 2.0f;
    p.mBoundsMin = {1.0f, 2.0f, 3.0f};
    p.mBoundsMax = {3.0f, 6.0f, 3.0f};  // flat z
    p.mBrushNearDetailBias = 0.5f;
    p.mStencilRef = 5;
    p.mStencilMask = 0xFF;
    p.mbBrushPerVertex = 1;
    Block b(kObject);
    FillBufferObjectParameters(b.data(), world, p);
    // The world matrix is stored as three transposed rows of four words, so the translation 7, 8,
    // 9 lands in words 3, 7 and 11, and the constant fourth column is left out.
    EXPECT_FLOAT_EQ(b.F("sWorldMatrix", 3), 7.0f);   // row 0 = column 0, translation last
    EXPECT_FLOAT_EQ(b.F("sWorldMatrix", 11), 9.0f);
    EXPECT_FLOAT_EQ(b.F("sWorldMatrix", 5), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sObjectReflectionColor", 0), 4.0f);
    // A quarter of the colour gives half of the word, 2 against 4, because a square root is taken.
    // The negative channel next to it is cut to 0, where the root would give NaN.
    EXPECT_FLOAT_EQ(b.F("sObjectReflectionColor", 1), 2.0f);
    EXPECT_FLOAT_EQ(b.F("sObjectReflectionColor", 2), 0.0f);
    // The scale is the size of the bounds, 6 - 2 = 4 on y. The inverse scale and bias map the
    // bounds back to 0 to 1: on x, 0.5 * 1 - 0.5 = 0 and 0.5 * 3 - 0.5 = 1.
    EXPECT_FLOAT_EQ(b.F("sObjectAnimatedPositionScale", 1), 4.0f);
    EXPECT_FLOAT_EQ(b.F("sObjectAnimatedPositionInvScale", 1), 0.25f);
    EXPECT_FLOAT_EQ(b.F("sObjectAnimatedPositionInvBias", 0), -0.5f);
    // A flat axis keeps its infinite inverse scale.
    EXPECT_TRUE(std::isinf(b.F("sObjectAnimatedPositionInvScale", 2)));
    EXPECT_FLOAT_EQ(b.F("sObjectBrushNearDetailBias"), 5.0f);
    EXPECT_FLOAT_EQ(b.F("sObjectBrushScaleByVertex"), 0.0f);
    EXPECT_EQ(b.U("sStencilRef"), 5u);
    EXPECT_EQ(b.U("sStencilMask"), 0xFFu);
    EXPECT_FLOAT_EQ(b.F("sEnlightenUVTransform", 0), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sReflectionMatrix1", 1), 1.0f);
}

TEST_F(ParameterBlocks, ObjectTableCases) {
    struct Case {
        uint32_t textureSize;
        float brushScale;
        uint8_t offset;
        float receive;
        float mips, brush, receiveWord;
    };
    // The mip count is the base-2 logarithm of the size, at least 1, with 1.58 for size 3 coming
    // out as 2. The brush word is half the scale, plus 0.5 with the offset flag, kept within 0 to
    // 1: 2.0 with the offset would be 1.5 and ends at 1, while 0.4 gives 0.7. The shadow intensity
    // has a lower limit of 0 but no upper one, so 2 stays 2.
    const Case cases[] = {
        {256, 2.0f, 1, -1.0f, 8.0f, 1.0f, 0.0f},
        {1, 0.5f, 0, 0.5f, 1.0f, 0.25f, 0.5f},
        {2, -1.0f, 0, 2.0f, 1.0f, 0.0f, 2.0f},
        {3, 0.4f, 1, 0.0f, 2.0f, 0.7f, 0.0f},
    };
    for (const Case& k : cases) {
        RenderObjectParams p;
        p.mReflectionTextureSize = k.textureSize;
        p.mBrushScale = k.brushScale;
        p.mbBrushOffset = k.offset;
        p.mReceiveShadowsIntensity = k.receive;
        Block b(kObject);
        FillBufferObjectParameters(b.data(), Matrix4(), p);
        EXPECT_FLOAT_EQ(b.F("sObjectReflectionMipCount"), k.mips) << k.textureSize;
        EXPECT_FLOAT_EQ(b.F("sObjectBrushScale"), k.brush) << k.brushScale;
        EXPECT_FLOAT_EQ(b.F("sRecieveShadowsIntensity"), k.receiveWord);
    }
}

// A probe replaces the scene's environment only if it has a texture of its own. Size and
// multiplier come from the chosen texture's mWidth and mImportScale, while colour and intensity
// come from the scene in both cases.
TEST_F(ParameterBlocks, ObjectReflectionFromSceneAndProbe) {
    K7Texture environment, probeTexture;
    environment.mWidth = 128;
    environment.mImportScale = 3.0f;
    probeTexture.mWidth = 64;
    probeTexture.mImportScale = 0.5f;
    SceneReflectionDesc scene;
    scene.mpEnvironmentTexture = &environment;
    scene.mbReflectionEnabled = true;
    scene.mReflectionColor = {0.5f, 0.6f, 0.7f};
    scene.mReflectionIntensity = 2.0f;
    scene.mReflectionIntensityShadow = 0.3f;
    ReflectionProbeDesc probe;
    probe.mMatrix[0][1] = 9.0f;

    struct Case {
        const ReflectionProbeDesc* probe;
        K7Texture* probeTexture;
        bool enabled, sceneReflects;
        uint32_t flags, kind, size;
        float multiplier;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, true, 0, 0, 128, 3.0f},
        {&probe, nullptr, true, true, 0, 0, 128, 3.0f},          // a probe without texture: the scene's
        {&probe, &probeTexture, true, false, 2, 4, 64, 0.5f},    // the probe's texture switches it on
        {nullptr, nullptr, false, true, 0, 0, 0, 1.0f},          // off: colour cleared
    };
    for (const Case& k : cases) {
        // Set in each pass because all cases share one probe and one scene; a texture left from
        // the case before would change the choice.
        probe.mpTexture = k.probeTexture;
        scene.mbReflectionEnabled = k.sceneReflects;
        RenderObjectParams p;
        // Starts from a colour that no case expects, so the switched-off case proves that the
        // colour is cleared and not just left alone.
        p.mReflectionColor = {9.0f, 9.0f, 9.0f};
        ReflectionTextureBinding binding;
        uint32_t flags = 0;
        FillObjectReflectionDescription(p, 7, binding, flags, scene, k.probe, 1.5f, k.enabled);
        EXPECT_EQ(flags, k.flags);
        EXPECT_EQ(binding.mKind, k.kind);
        EXPECT_EQ(p.mReflectionTextureSize, k.size);
        EXPECT_EQ(p.mReflectionMultiplier, k.multiplier);
        if (k.size) {
            EXPECT_EQ(p.mReflectionColor, scene.mReflectionColor);
            // The intensity is multiplied by the 1.5 passed in, 2 * 1.5 = 3, while the shadow
            // intensity is passed on unscaled.
            EXPECT_FLOAT_EQ(p.mReflectionIntensity, 3.0f);
            EXPECT_FLOAT_EQ(p.mReflectionIntensityShadow, 0.3f);
        } else {
            EXPECT_EQ(p.mReflectionColor, Vector3());
        }
        // The probe's matrix is used even when the probe has no texture and the scene's
        // environment is bound, as in the second case.
        EXPECT_EQ(p.mReflectionMatrix[0][1], k.probe && k.enabled ? 9.0f : 0.0f);
    }
    // Using a texture stamps it with the frame number handed to the call, here 7.
    EXPECT_EQ(probeTexture.GetLastUsedFrame(), 7u);
}

// The enabled flag alone isn't enough: with no environment texture the object ends up with a
// cleared colour and a texture size of 0, the same as reflection switched off. The tint's fourth
// component is dropped on the way.
TEST_F(ParameterBlocks, SceneReflectionComesFromTheSceneSettings) {
    SceneSettings settings;
    settings.mbLightEnvReflectionEnabled = true;
    settings.mLightEnvReflectionTint = {0.1f, 0.2f, 0.3f, 1.0f};
    settings.mLightEnvReflectionIntensity = 2.0f;
    settings.mLightEnvReflectionIntensityShadow = 0.5f;
    const SceneReflectionDesc d = ReadSceneReflection(settings);
    EXPECT_EQ(d.mpEnvironmentTexture, nullptr);  // no texture named: reflection stays off
    EXPECT_TRUE(d.mbReflectionEnabled);
    EXPECT_EQ(d.mReflectionColor, (Vector3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(d.mReflectionIntensity, 2.0f);
    EXPECT_EQ(d.mReflectionIntensityShadow, 0.5f);
    RenderObjectParams p;
    ReflectionTextureBinding binding;
    uint32_t flags = 0;
    FillObjectReflectionDescription(p, 1, binding, flags, d, nullptr, 1.0f, true);
    EXPECT_EQ(p.mReflectionColor, Vector3());
    EXPECT_EQ(p.mReflectionTextureSize, 0u);
}

// Each transform is stored with its last two components first, so 1, 2, 3, 4 becomes 3, 4, 1, 2.
// The lightmap page is an integer in the description but a float in the block, multiplied by 3: 5
// becomes 15.
TEST_F(ParameterBlocks, InstanceBlockExchangesHalvesAndTriplesThePage) {
    BatchInstanceDesc d;
    d.mLightmapTransform = {1, 2, 3, 4};
    d.mTexCoordTransforms[3] = {5, 6, 7, 8};
    d.mPositionScale = {2, 2, 2};
    d.mLightmapPageIndex = 5;
    d.mShadowDepthBias = 0.125f;
    Block b(kInstance);
    FillBufferInstanceParameters(b.data(), d);
    const float lightmap[4] = {3, 4, 1, 2}, last[4] = {7, 8, 5, 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.F("sLightmapTransform", i), lightmap[i]);
        EXPECT_EQ(b.F("sTexCoordTransform3", i), last[i]);
    }
    EXPECT_EQ(b.F("sLightmapPageIndex"), 15.0f);
    EXPECT_EQ(b.F("sMeshShadowDepthBias"), 0.125f);
    EXPECT_EQ(b.F("sMeshPositionScale", 1), 2.0f);
}

// The cone angle is halved and kept between 0 and just under a right angle before its sine and
// cosine are taken: 10 would be 5 and is cut to 1.5707954, and -2 becomes 0, which gives 0 and 1.
TEST_F(ParameterBlocks, SimpleBlockConeTermsAndDrawDefaults) {
    struct Case {
        uint32_t segments;
        float angle;
        float sinA, cosA;
    };
    const Case cases[] = {
        {4, 1.0f, std::sin(0.5f), std::cos(0.5f)},
        {8, 10.0f, std::sin(1.5707954f), std::cos(1.5707954f)},  // clamped below a right angle
        {3, -2.0f, 0.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SimpleDrawDesc d;
        d.mConeSegments = k.segments;
        d.mConeAngle = k.angle;
        d.mPrimitiveWord = 0x1234;
        d.mIndex = 9;
        Block b(kSimple);
        FillBufferSimpleParameters(b.data(), d);
        // The ratio between a regular polygon's corner radius and the radius of the circle inside
        // it: 1.414 for 4 segments and 2 for 3. Scaling the corners by it keeps the flat sides
        // from cutting into the circle.
        EXPECT_FLOAT_EQ(b.F("sPrimitiveParams", 0), 1.0f / std::cos(float(M_PI) / float(k.segments)));
        EXPECT_FLOAT_EQ(b.F("sPrimitiveParams", 1), k.sinA);
        EXPECT_FLOAT_EQ(b.F("sPrimitiveParams", 2), k.cosA);
        // The fourth word of this vector holds an integer bit for bit, so it is read as unsigned
        // and not as a float.
        EXPECT_EQ(b.U("sPrimitiveParams", 3), 0x1234u);
        EXPECT_EQ(b.U("sIndex"), 9u);
    }

    Block b(kSimple);
    // Writes a complete set of draw defaults: the caller gives only the colour and the clip plane,
    // and the checks below cover words that must be set without being asked for.
    RenderUtility::InitDrawParams(b.data(), Color{0.1f, 0.2f, 0.3f, 0.4f}, Vector4(0, 1, 0, -2));
    EXPECT_EQ(b.F("sSimpleColor", 2), 0.3f);
    EXPECT_EQ(b.F("sClipPlane", 3), -2.0f);
    const float texture[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.F("sTextureMatrix0", i), texture[i]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.F("sBoundsMin", i), 0.0f);
        EXPECT_EQ(b.F("sBoundsMax", i), 0.0f);
    }
    EXPECT_EQ(b.F("sScreenSpaceDepthScale"), 1.0f);
    EXPECT_EQ(b.F("sPrimitiveParams", 0), 1.0f);
    EXPECT_EQ(b.F("sPrimitiveParams", 1), 0.0f);
    EXPECT_EQ(b.F("sPrimitiveParams", 2), 1.0f);
    EXPECT_EQ(b.U("sPrimitiveParams", 3), 0u);
    EXPECT_EQ(b.U("sCopySize", 1), 0u);
}

// The rows of one bone, written the plain way.
void ReferenceRows(Vector4* rows, const Matrix4& m) {
    // Column c of the matrix becomes row c, so the translation in m[3] ends up in the fourth
    // component. Column 3 is left out.
    for (int c = 0; c < 3; ++c)
        rows[c] = {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
}

// Counts from 1 to 9 run through no, one and two full steps of four bones with each possible
// remainder. Rows are copied, not computed, so they are compared exactly.
TEST_F(ParameterBlocks, BoneRowsMatchAPerBoneReferenceForEveryRemainder) {
    Matrix4 matrices[6];
    for (int i = 0; i < 6; ++i) {
        MatrixRotationZ(matrices[i], 0.1f * float(i));
        matrices[i].m[3][0] = float(i);
        matrices[i].m[3][2] = -float(i);
    }
    // Out of order and with repeats, so rows must follow the index list rather than the order of
    // the matrices. All indices are in range here; the next two tests cover the others.
    const int32_t bones[9] = {5, 0, 3, 3, 1, 4, 2, 5, 0};
    SetSkinningPreference(false);
    // The wide-vector path where the processor has one, and the portable path.
    for (const bool wide : {true, false}) {
        // The switch stays set after the call, so the test turns the wide path back on at its end.
        // The checks in between are non-fatal, which means a failure still reaches that line.
        SetBoneRowsWidePathAllowed(wide);
        for (uint32_t count = 1; count <= 9; ++count) {
            Vector4 rows[27], expected[27];
            FillBoneMatrixRows(rows, matrices, 6, bones, count);
            for (uint32_t i = 0; i < count; ++i)
                ReferenceRows(expected + i * 3, matrices[bones[i]]);
            for (uint32_t r = 0; r < count * 3; ++r)
                EXPECT_EQ(rows[r], expected[r]) << (wide ? "wide " : "portable ") << count << " row " << r;
        }
    }
    SetBoneRowsWidePathAllowed(true);
}

// A negative index gives matrix 0 when the skinning preference is on and the identity when it is
// off. An index at or past the matrix count gives the identity either way: 2 is the first one past
// the end of two matrices.
TEST_F(ParameterBlocks, BoneIndicesThatNameNoMatrix) {
    Matrix4 matrices[2];
    MatrixTranslation(matrices[0], {1, 2, 3});
    MatrixTranslation(matrices[1], {4, 5, 6});
    struct Case {
        bool preference;
        int32_t bone;
        const Matrix4* expected;  // null: the identity
    };
    const Case cases[] = {
        {true, -1, &matrices[0]},
        {false, -1, nullptr},
        {true, 2, nullptr},
        {false, 7, nullptr},
        {false, 1, &matrices[1]},
    };
    const Matrix4 identity;
    for (const bool wide : {true, false}) {
        SetBoneRowsWidePathAllowed(wide);
        for (const Case& k : cases) {
            SetSkinningPreference(k.preference);
            Vector4 rows[3], expected[3];
            // A single bone never fills a step of four, so on the wide path this covers just the
            // handling of the remainder.
            FillBoneMatrixRows(rows, matrices, 2, &k.bone, 1);
            ReferenceRows(expected, k.expected ? *k.expected : identity);
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(rows[r], expected[r]) << k.bone << " " << k.preference << " wide " << wide;
        }
    }
    SetBoneRowsWidePathAllowed(true);
    SetSkinningPreference(false);
}

// The wide path writes four bones' rows as whole 16-word vectors and the
// rest with a masked store: for every count, both paths give each bone's
// rows (unnamed indices within the four-bone steps too) and leave every word
// after the last row as it was.
TEST_F(ParameterBlocks, BoneRowsOfMixedIndicesStopAtTheLastRow) {
    Matrix4 matrices[6];
    for (int i = 0; i < 6; ++i) {
        MatrixRotationX(matrices[i], 0.2f * float(i) + 0.1f);
        matrices[i].m[3][0] = float(i) + 0.5f;
        matrices[i].m[3][1] = -2.0f * float(i);
        matrices[i].m[0][3] = 7.0f;  // column 3 never reaches the rows
    }
    // Eleven bones make two full steps of four and a remainder of three. Index 6 is the first past
    // the end, 100 is far past it, and -1 and -7 are negative, so unnamed indices fall into the
    // steps as well as the remainder.
    const int32_t bones[11] = {5, -1, 3, 6, 1, 4, -7, 5, 0, 2, 100};
    const Matrix4 identity;
    const Vector4 untouched{-3.0f, -3.0f, -3.0f, -3.0f};
    for (const bool preference : {false, true}) {
        SetSkinningPreference(preference);
        for (const bool wide : {true, false}) {
            SetBoneRowsWidePathAllowed(wide);
            // Starts at 0, where nothing may be written at all.
            for (uint32_t count = 0; count <= 11; ++count) {
                // Room for the 33 rows of eleven bones and four guard rows. Four rows are 16
                // words, the width of one wide store, so even a full store just past the last row
                // is caught.
                Vector4 rows[33 + 4], expected[33];
                std::fill(std::begin(rows), std::end(rows), untouched);
                FillBoneMatrixRows(rows, matrices, 6, bones, count);
                for (uint32_t i = 0; i < count; ++i) {
                    const int32_t b = bones[i];
                    // An index in range names its own matrix, a negative one falls back to matrix
                    // 0 only with the preference on, and all others give the identity.
                    const Matrix4& m = b >= 0 && b < 6 ? matrices[b] : b < 0 && preference ? matrices[0] : identity;
                    ReferenceRows(expected + i * 3, m);
                }
                const char* path = wide ? "wide " : "portable ";
                for (uint32_t r = 0; r < count * 3; ++r)
                    EXPECT_EQ(rows[r], expected[r]) << path << preference << " " << count << " row " << r;
                // Rows past the count must still hold the fill value, which checks the end of the
                // masked store for each remainder and not just at the end of the array.
                for (uint32_t r = count * 3; r < 33 + 4; ++r)
                    EXPECT_EQ(rows[r], untouched) << path << preference << " " << count << " row " << r;
            }
        }
    }
    // Both settings outlive the test, so they are put back to the values the other bone tests
    // leave behind.
    SetBoneRowsWidePathAllowed(true);
    SetSkinningPreference(false);
}

TEST_F(ParameterBlocks, ParticleLightsAndToolBlocks) {
    ParticleBlockDesc d;
    d.mTextureSheet[0] = 4;
    d.mTextureSheet[1] = 2;
    d.mPivot[0] = 3.0f;
    d.mLinearDepthAlpha[1] = 4.0f;
    d.mAlphaRef = 0.5f;
    Block particle(kParticle);
    FillBufferParticleParameters(particle.data(), d);
    // The sheet's columns and rows as two int32 words.
    EXPECT_EQ(particle.I("sTextureSheetParams", 0), 4);
    EXPECT_EQ(particle.I("sTextureSheetParams", 1), 2);
    EXPECT_EQ(particle.F("sParticlePivotParams", 0), 3.0f);
    EXPECT_EQ(particle.F("sParticleLinearDepthAlphaScaleBias", 1), 4.0f);
    EXPECT_EQ(particle.F("sAlphaRef"), 0.5f);
    EXPECT_TRUE(particle.Untouched(7));

    Block lights(kLights);
    // The colour goes into the first lighting term alone. The directional terms are 0 and the
    // lights are switched off, so the result is the same from each direction.
    FillParticleLightsBlock(lights.data(), Color{0.2f, 0.3f, 0.4f, 1.0f});
    EXPECT_EQ(lights.F("sSHParam0", 1), 0.3f);
    EXPECT_EQ(lights.F("sSHParam123", 0), 0.0f);
    EXPECT_EQ(lights.F("sLightEnabled", 3), 0.0f);

    Block tool(kTool);
    FillBufferMaterialToolParameters(tool.data(), Color{1, 0, 1, 0.5f});
    EXPECT_EQ(tool.F("sMaterialSelectedColor_Tool", 3), 0.5f);
}

}  // namespace parameterblocks_test

namespace parameterblocks_test {

// Scene blocks filled on several render jobs at once: every step of the
// shared generator is taken once, so the draws together are the serial
// sequence.
TEST(ParameterBlocksThreads, NoiseStepsAreNeverSharedOrLost) {
    constexpr int kThreads = 4, kDraws = 2000;
    // The reset has to come before the first thread starts, so that the draws begin at the same
    // step as a new Random.
    SceneNoiseGenerator::Reset();
    std::vector<uint32_t> drawn[kThreads];
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t. Each thread
    // appends to its own vector, so the generator is the only thing they share.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(SceneNoiseGenerator::Next());
        });
    // The vectors may be read only after all threads have finished.
    for (std::thread& t : threads)
        t.join();
    std::vector<uint32_t> all, serial;
    for (auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    Random reference;
    for (int i = 0; i < kThreads * kDraws; ++i)
        serial.push_back(reference.NextUInt());
    // The order in which threads take steps varies from run to run, so both lists are sorted and
    // compared as sets with repeats. A step handed out twice or skipped would leave a value in one
    // list without its match in the other.
    std::sort(all.begin(), all.end());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(all, serial);
}

}  // namespace parameterblocks_test
