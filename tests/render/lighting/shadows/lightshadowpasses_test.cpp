// Shadows of scene lights: the shadow-camera fits (depth floor of single
// casters, failing slices, texel snapping, boxes of no extent), the cascade
// slices and map sizes, the map and gobo matrices, the apply and Gobo Color
// render states, the stencil marking draws by light group, the grid quads
// and the texture-coordinate transform of projected textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace lightshadowpasses_test {
namespace {

using RS = K7RenderStateBlock;

Vector3 Project(Camera& camera, const Vector3& world) {
    const Vector4 h = Vector4(world, 1.0f) * (camera.GetViewMatrix() * camera.GetProjectionMatrix());
    return Vector3(h.x, h.y, h.z) / h.w;
}

// The override's left and right from the orthographic projection.
void OrthoLeftRight(Camera& camera, float& left, float& right) {
    const Matrix4& p = camera.GetProjectionMatrix();
    const float w = 2.0f / p.m[0][0];
    const float sum = -p.m[3][0] * w;
    left = (sum - w) * 0.5f;
    right = (sum + w) * 0.5f;
}

bool AllFinite(const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

void BoxCorners(Vector3 out[8], const Vector3& lo, const Vector3& hi) {
    for (int i = 0; i < 8; ++i)
        out[i] = Vector3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
}

Vector3 Normalized(Vector3 v) { return v / std::sqrt(Dot(v, v)); }

void ViewCamera(Camera& view) {
    view.SetHFOV(60.0f);
    view.SetAspectRatio(1.0f);
    view.SetNearClip(1.0f);
    view.SetFarClip(100.0f);
    view.SetWorldMatrix(Matrix4());  // at the origin, looking along +Z
}

TEST(ShadowCameraFitTest, CasterDepthRangeHasAFloorUnlessTheFeatureBitIsSet) {
    // A 2-unit cube lit straight along +Z: its light-space depth range is 2.
    Vector3 corners[8];
    BoxCorners(corners, Vector3(-1, -1, 9), Vector3(1, 1, 11));
    const struct {
        uint32_t features;
        float range;
    } cases[] = {{0u, 5.0f}, {ShadowCameraFit::kFeatureTightCasterDepth, 2.0f}, {2u, 5.0f}};
    for (const auto& c : cases) {
        Camera shadow;
        ShadowCameraFit::FitCasterShadowCamera(shadow, 512.0f, Vector3(0, 0, 1), Vector3(0, 0, 10), corners,
                                               c.features);
        EXPECT_NEAR(shadow.GetFarClip() - shadow.GetNearClip(), c.range, 1e-4f) << c.features;
        // The eye is 0.7 diagonals (sqrt 12) before the centre: the cube's near face at 2.42.
        EXPECT_NEAR(shadow.GetNearClip(), std::sqrt(12.0f) * 0.7f - 1.0f, 1e-4f) << c.features;
        // Every corner lands inside the map.
        for (const Vector3& p : corners) {
            const Vector3 clip = Project(shadow, p);
            EXPECT_LE(std::fabs(clip.x), 1.0f + 1e-4f);
            EXPECT_LE(std::fabs(clip.y), 1.0f + 1e-4f);
        }
    }
}

TEST(ShadowCameraFitTest, CascadeSnapsToWholeTexelsAndFailsOutsideTheReceivers) {
    Camera view;
    ViewCamera(view);
    const Vector3 D = Normalized(Vector3(0.0f, -1.0f, 1.0f));
    const Vector3 receiverMin(-50, -2, 0), receiverMax(50, 2, 100);
    const Vector3 C = (receiverMin + receiverMax) * 0.5f;
    const Vector3 diag = receiverMax - receiverMin;
    const Vector3 E = C - D * std::sqrt(Dot(diag, diag)) * 0.7f;
    Camera shadow;
    ASSERT_TRUE(ShadowCameraFit::FitCascadeShadowCamera(shadow, view, 1024.0f, E, C, receiverMin, receiverMax, 1.0f,
                                                        10.0f));
    float left = 0, right = 0;
    OrthoLeftRight(shadow, left, right);
    const float texel = (right - left) / 1022.0f;  // usable size: 1024 - 2 x border
    EXPECT_NEAR(left / texel, std::round(left / texel), 2e-3f);
    EXPECT_NEAR(right / texel, std::round(right / texel), 2e-3f);
    // The slice's corners are inside the snapped bounds, give or take the
    // half texel that flooring the grown maximum can cut off (a texel is
    // 2 / 1022 in clip units).
    Vector3 frustum[8];
    view.GetFrustumCornersWorld(frustum, 1.0f, 10.0f);
    for (const Vector3& p : frustum) {
        const Vector3 clip = Project(shadow, p);
        EXPECT_LE(std::fabs(clip.x), 1.0f + 1.0f / 1022.0f);
        EXPECT_LE(std::fabs(clip.y), 1.0f + 1.0f / 1022.0f);
    }
    EXPECT_GT(shadow.GetFarClip(), shadow.GetNearClip());

    // Receivers far aside of the slice: false, and the override stays.
    const Matrix4 before = shadow.GetProjectionMatrix();
    const Vector3 asideMin(1000, -2, 0), asideMax(1010, 2, 10);
    EXPECT_FALSE(ShadowCameraFit::FitCascadeShadowCamera(shadow, view, 1024.0f, E, C, asideMin, asideMax, 1.0f,
                                                         10.0f));
    const Matrix4& after = shadow.GetProjectionMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(after.m[r][c], before.m[r][c]);
}

TEST(ShadowCameraFitTest, PosedFitsSetAspectOneAndFailWhenTheBoxMisses) {
    Camera view;
    ViewCamera(view);
    Vector3 frustum[8];
    view.GetFrustumCornersWorld(frustum, 1.0f, 20.0f);
    const Quaternion down(Normalized(Vector3(0.0f, -1.0f, 0.2f)));
    const Vector3 position(0, 50, 0);
    Camera a;
    a.SetAspectRatio(2.0f);
    EXPECT_TRUE(ShadowCameraFit::FitShadowCameraToFrustum(a, frustum, position, down, Vector3(-20, -1, 0),
                                                          Vector3(20, 1, 30)));
    EXPECT_FLOAT_EQ(a.GetAspectRatio(), 1.0f);
    EXPECT_GT(a.GetNearClip(), 0.0f);
    EXPECT_GT(a.GetFarClip(), a.GetNearClip());
    Camera b;
    EXPECT_FALSE(ShadowCameraFit::FitShadowCameraToFrustum(b, frustum, position, down, Vector3(500, -1, 0),
                                                           Vector3(520, 1, 30)));
    Camera c;
    c.SetAspectRatio(2.0f);
    EXPECT_TRUE(ShadowCameraFit::FitShadowCameraToCorners(c, position, down, Vector3(-2, 0, 8), Vector3(2, 1, 12)));
    EXPECT_FLOAT_EQ(c.GetAspectRatio(), 1.0f);
    Vector3 box[8];
    BoxCorners(box, Vector3(-2, 0, 8), Vector3(2, 1, 12));
    for (const Vector3& p : box) {
        const Vector3 clip = Project(c, p);
        EXPECT_LE(std::fabs(clip.x), 1.0f + 1e-4f);
        EXPECT_LE(std::fabs(clip.y), 1.0f + 1e-4f);
        EXPECT_GE(clip.z, -1e-4f);
        EXPECT_LE(clip.z, 1.0f + 1e-4f);
    }
}

TEST(ShadowCameraFitTest, BoxesOfNoExtentFitWithoutNaN) {
    Vector3 point[8];
    for (Vector3& p : point) p = Vector3(3, 4, 5);
    Camera caster;
    ShadowCameraFit::FitCasterShadowCamera(caster, 2048.0f, Vector3(0, -1, 0), Vector3(3, 4, 5), point, 0u);
    EXPECT_TRUE(AllFinite(caster.GetProjectionMatrix()));
    EXPECT_TRUE(AllFinite(caster.GetViewMatrix()));
    const Vector3 clip = Project(caster, Vector3(3, 4, 5));
    EXPECT_NEAR(clip.x, 0.0f, 1e-3f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-3f);
    Camera corners;
    EXPECT_TRUE(ShadowCameraFit::FitShadowCameraToCorners(corners, Vector3(0, 10, 0), Quaternion(Vector3(0, 0, 1)),
                                                          Vector3(3, 4, 5), Vector3(3, 4, 5)));
    EXPECT_TRUE(AllFinite(corners.GetProjectionMatrix()));
    // A light direction of zero length still places the caster camera.
    Camera noDirection;
    ShadowCameraFit::FitCasterShadowCamera(noDirection, 512.0f, Vector3(), Vector3(3, 4, 5), point, 0u);
    EXPECT_TRUE(AllFinite(noDirection.GetViewMatrix()));
}

TEST(LightShadowCascadesTest, SlicesSplitBetweenUniformAndLogarithmic) {
    float start[11], end[11];
    ASSERT_EQ(LightShadowCascades::ComputeSlices(1, 1.0f, 50.0f, 30.0f, start, end), 1);
    EXPECT_FLOAT_EQ(start[0], 1.0f);
    EXPECT_FLOAT_EQ(end[0], 30.0f);
    // The maximum distance beyond the far clip is clamped to it.
    ASSERT_EQ(LightShadowCascades::ComputeSlices(1, 1.0f, 50.0f, 500.0f, start, end), 1);
    EXPECT_FLOAT_EQ(end[0], 50.0f);

    ASSERT_EQ(LightShadowCascades::ComputeSlices(4, 1.0f, 1000.0f, 100.0f, start, end), 4);
    EXPECT_FLOAT_EQ(start[0], 1.0f);
    for (int i = 1; i < 4; ++i) {
        const float t = i / 4.0f;
        EXPECT_NEAR(start[i], 0.6f * (1.0f + 99.0f * t) + 0.4f * std::pow(100.0f, t), 1e-4f) << i;
        EXPECT_FLOAT_EQ(end[i - 1], start[i] * 1.005f) << i;
    }
    EXPECT_FLOAT_EQ(end[3], 100.0f);
    EXPECT_FLOAT_EQ(start[4], 100.0f);
    // Counts outside 1..10 are clamped.
    EXPECT_EQ(LightShadowCascades::ComputeSlices(0, 1.0f, 10.0f, 10.0f, start, end), 1);
    EXPECT_EQ(LightShadowCascades::ComputeSlices(12, 1.0f, 10.0f, 10.0f, start, end), 10);
    // A near clip of 0 keeps the splits finite.
    ASSERT_EQ(LightShadowCascades::ComputeSlices(3, 0.0f, 10.0f, 10.0f, start, end), 3);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(start[i])) << i;
    // A max distance of 0 (unset) or not beyond the near clip reaches the
    // far clip rather than turning the slices around.
    for (const float unset : {0.0f, 0.5f, 1.0f}) {
        ASSERT_EQ(LightShadowCascades::ComputeSlices(4, 1.0f, 80.0f, unset, start, end), 4);
        EXPECT_FLOAT_EQ(end[3], 80.0f) << unset;
        for (int i = 0; i < 4; ++i) EXPECT_LT(start[i], end[i]) << unset << " " << i;
        for (int i = 1; i < 4; ++i) EXPECT_GT(start[i], start[i - 1]) << unset << " " << i;
    }

    const struct {
        int level, cascade, caster;
    } sizes[] = {{0, 4096, 2048}, {1, 512, 512}, {2, 512, 512}, {3, 512, 512}, {4, 512, 512}};
    for (const auto& s : sizes) {
        EXPECT_EQ(LightShadowCascades::CascadeMapSize(s.level), s.cascade) << s.level;
        EXPECT_EQ(LightShadowCascades::CasterMapSize(s.level), s.caster) << s.level;
    }
}

TEST(LightShadowSetupTest, MapMatrixKeepsABorderAndBiasesDepth) {
    Camera shadow;
    shadow.SetWorldMatrix(Matrix4());
    shadow.SetAllowReversedDepth(false);
    shadow.SetProjectionOverride(-10, 10, 10, -10, 1, 21);
    shadow.SetNearClip(1);
    shadow.SetFarClip(21);
    ShadowDrawRecord pass;
    LightShadowSetup::SetShadowPassMatrix(pass, 2.0f, shadow, 512.0f, 1.0f);
    EXPECT_NEAR(pass.mLightDirection.z, 1.0f, 1e-6f);
    const struct {
        Vector3 world;
        float u, v;
    } cases[] = {{Vector3(0, 0, 5), 0.5f, 0.5f}, {Vector3(10, 10, 5), 1.0f / 512.0f, 1.0f / 512.0f},
                 {Vector3(-10, -10, 5), 511.0f / 512.0f, 511.0f / 512.0f}};
    Matrix4 unbiased;
    {
        ShadowDrawRecord plain;
        LightShadowSetup::SetShadowPassMatrix(plain, 0.0f, shadow, 512.0f, 1.0f);
        unbiased = plain.mViewToMap;
    }
    for (const auto& c : cases) {
        const Vector4 h = Vector4(c.world, 1.0f) * pass.mViewToMap;
        const Vector4 h0 = Vector4(c.world, 1.0f) * unbiased;
        // The light camera sees +Z; its x axis points to world -x.
        EXPECT_NEAR(h.x / h.w, c.u, 1e-5f);
        EXPECT_NEAR(h.y / h.w, c.v, 1e-5f);
        EXPECT_NEAR(h0.z / h0.w - h.z / h.w, 2.0f / 20.0f, 1e-5f);
    }
    // A negative bias is not used.
    ShadowDrawRecord negative;
    LightShadowSetup::SetShadowPassMatrix(negative, -3.0f, shadow, 512.0f, 1.0f);
    EXPECT_NEAR(negative.mViewToMap.m[3][2], unbiased.m[3][2], 1e-6f);
}

TEST(LightShadowSetupTest, GoboProjectionCoversTheConeFromOneTo300) {
    // A light at (0, 0, -5) looking along +Z with a cone of 60 degrees.
    Matrix4 world;
    MatrixRotationTranslation(world, Quaternion(), Vector3(0, 0, -5));
    const float cone = 60.0f * LightShadowSetup::kDegreesToRadians;
    const Matrix4 m = LightShadowSetup::BuildGoboProjection(world, cone);
    auto clip = [&](const Vector3& p) {
        const Vector4 h = Vector4(p, 1.0f) * m;
        return Vector3(h.x, h.y, h.z) / h.w;
    };
    EXPECT_NEAR(clip(Vector3(0, 0, -4)).z, 0.0f, 1e-5f);   // near 1
    EXPECT_NEAR(clip(Vector3(0, 0, 295)).z, 1.0f, 1e-4f);  // far 300
    const float edge = 10.0f * std::tan(cone * 0.5f);
    EXPECT_NEAR(clip(Vector3(0, edge, 5)).y, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(clip(Vector3(edge, 0, 5)).x), 1.0f, 1e-5f);  // aspect 1
    EXPECT_NEAR(clip(Vector3(0, 0, 5)).x, 0.0f, 1e-6f);
}

TEST(LightShadowSetupTest, ApplyStateAndGoboColorBlends) {
    RS::InitializeFieldTable();  // as the render engine's start-up does
    RS apply = RS::sDefault;
    LightShadowSetup::SetShadowApplyState(apply);
    const struct {
        uint32_t field, value;
    } fields[] = {{eRenderState_StencilEnable, 1},  {eRenderState_StencilFunc, 5},
                  {eRenderState_StencilRef, 0},     {eRenderState_StencilReadMask, 0x80},
                  {eRenderState_StencilWriteMask, 0}, {eRenderState_CullMode, 0},
                  {eRenderState_DepthTest, 1},      {eRenderState_DepthFunc, 3}};
    for (const auto& f : fields) EXPECT_EQ(RS::GetField(apply, f.field), f.value) << f.field;

    const struct {
        int32_t mode;
        uint32_t writeMask;
        float factor;
        uint32_t blendEnable;
    } modes[] = {{0, 15, 0.0f, 0}, {3, 15, 0.0f, 0}, {1, 7, 0.0f, 1},  {5, 7, 0.0f, 1},
                 {6, 7, 1.0f, 1},  {13, 7, 1.0f, 1}, {14, 7, 1.0f, 1}, {7, 7, 0.0f, 1}};
    for (const auto& c : modes) {
        ShadowDrawRecord pass;
        pass.mState = RS::sDefault;
        LightShadowSetup::SetGoboColorBlend(pass, c.mode, 3);
        EXPECT_EQ(RS::GetField(pass.mState, eRenderState_ColorWriteMask), c.writeMask) << c.mode;
        EXPECT_EQ(RS::GetField(pass.mState, eRenderState_BlendEnable), c.blendEnable) << c.mode;
        EXPECT_FLOAT_EQ(pass.mBlendFactor, c.factor) << c.mode;
        EXPECT_EQ(pass.mSortKey, MakeDrawSortKey(BlendModeToSortClass(c.mode, 0), 3, 0)) << c.mode;
    }
}

TEST(LightShadowSetupTest, MeshInstanceIndexFactor) {
    const struct {
        uint32_t flags, state;
        int32_t factor;
    } cases[] = {{0x800 | 0x200, 0x200, 36}, {0x800 | 0x400, 0x200, 36}, {0x800 | 0x1000, 0x200, 36},
                 {0x800, 0x200, 12},         {0x800 | 0x200, 0, 18},      {0x200, 0x200, 18},
                 {0, 0, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(MeshInstanceIndexFactor(c.flags, c.state), c.factor) << std::hex << c.flags << " " << c.state;
}

std::vector<std::string> gMarkLog;
void CollectMarkLog(const char* line, void*) { gMarkLog.push_back(line); }

TEST(RenderShadowPassTest, MarkDrawsFollowTheLightsGroups) {
    RS::InitializeFieldTable();
    LightMarkDraw draws[RenderShadowPass::kMaxMarkDraws];
    // 8 groups, the first 4 with a bit each; the light is in groups 1 and 6.
    ASSERT_EQ(RenderShadowPass::PlanLightMarks((1u << 1) | (1u << 6), 8, 4, 0.0f, draws), 2);
    EXPECT_EQ(draws[0].mFunc, 5u);
    EXPECT_EQ(draws[0].mReadMask, 0x02u);
    EXPECT_EQ(draws[0].mReference, 0x80u);
    EXPECT_EQ(RS::GetField(draws[0].mState, eRenderState_StencilFailOp), 1u);  // zero
    EXPECT_EQ(draws[1].mFunc, 2u);
    EXPECT_EQ(draws[1].mReadMask, 0x30u);
    EXPECT_EQ(draws[1].mReference, 0xB0u);
    EXPECT_EQ(RS::GetField(draws[1].mState, eRenderState_StencilFailOp), 0u);  // keep: not the first draw
    for (int i = 0; i < 2; ++i) {
        const RS& s = draws[i].mState;
        EXPECT_EQ(RS::GetField(s, eRenderState_ColorWriteMask), 0u);
        EXPECT_EQ(RS::GetField(s, eRenderState_DepthWrite), 0u);
        EXPECT_EQ(RS::GetField(s, eRenderState_DepthTest), 0u);
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilEnable), 1u);
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilPassOp), 2u);  // replace
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilWriteMask), 0x80u);
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilFunc), draws[i].mFunc);
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilReadMask), draws[i].mReadMask);
        EXPECT_EQ(RS::GetField(s, eRenderState_StencilRef), draws[i].mReference);
    }
    // No group: no marking.
    EXPECT_EQ(RenderShadowPass::PlanLightMarks(0, 8, 4, 0.0f, draws), 0);
    // Only a numbered group: its draw is the first and zeroes on failure; a
    // shadow distance places it with greater-or-equal depth testing.
    ASSERT_EQ(RenderShadowPass::PlanLightMarks(1u << 5, 8, 4, 0.7f, draws), 1);
    EXPECT_EQ(draws[0].mReference, 0xA0u);
    EXPECT_EQ(RS::GetField(draws[0].mState, eRenderState_StencilFailOp), 1u);
    EXPECT_EQ(RS::GetField(draws[0].mState, eRenderState_DepthTest), 1u);
    EXPECT_EQ(RS::GetField(draws[0].mState, eRenderState_DepthFunc), 6u);

    // Group 7 with K = 4 would be number 4 (bit 6): no draw, one log line.
    gMarkLog.clear();
    SetRenderLogHandler(CollectMarkLog, nullptr);
    EXPECT_EQ(RenderShadowPass::PlanLightMarks((1u << 2) | (1u << 7), 8, 4, 0.0f, draws), 1);
    EXPECT_EQ(draws[0].mReadMask, 0x04u);
    EXPECT_EQ(RenderShadowPass::PlanLightMarks(1u << 7, 8, 4, 0.0f, draws), 0);
    SetRenderLogHandler(nullptr, nullptr);
    // Logged once a process: a repeated run hears it no more.
    static int runs = 0;
    if (runs++ > 0) {
        EXPECT_TRUE(gMarkLog.empty());
        return;
    }
    ASSERT_EQ(gMarkLog.size(), 1u);
    EXPECT_NE(gMarkLog[0].find("Light group 7"), std::string::npos);
}

// The objects' side of the marks: the stencil bits the layout takes and the
// code an object writes there, and the marks reading only those bits.
TEST(RenderShadowPassTest, ObjectCodesMatchTheMarksOfTheirLights) {
    const struct {
        int32_t groups, own, bits;
    } layouts[] = {{0, 0, 0}, {1, 0, 1}, {3, 0, 2}, {4, 0, 3}, {8, 4, 6}, {5, 4, 5}, {4, 4, 4},
                   {70, 0, 6}, {2, 9, 2}};
    for (const auto& l : layouts)
        EXPECT_EQ(LightGroupStencil::GroupCodeBits(l.groups, l.own), l.bits) << l.groups << " " << l.own;
    const struct {
        uint64_t objectGroups;
        bool names;
        int32_t groups, own;
        uint32_t code;
    } objects[] = {
        {0, false, 1, 0, 0x01},                   // in no group: the first numbered group, "default"
        {0, false, 8, 4, 0x1F},                   // every own bit and number 1
        {0, false, 4, 4, 0x0F},                   // every own bit, nothing numbered
        {1u << 0, true, 1, 0, 0x01},              // group 0 is number 1
        {1u << 2, true, 3, 0, 0x03},              // group 2 is number 3
        {(1u << 1) | (1u << 6), true, 8, 4, 0x32},  // own bit 1 and number 3
        {(1u << 5) | (1u << 6), true, 8, 4, 0x20},  // one number: the first later group's
        {1u << 7, true, 8, 4, 0x00},              // number 4 does not fit in bits 4 and 5
    };
    for (const auto& o : objects)
        EXPECT_EQ(LightGroupStencil::ObjectGroupCode(o.objectGroups, o.names, o.groups, o.own), o.code)
            << std::hex << o.objectGroups << " " << o.groups << " " << o.own;

    // One group, no own bits (the engine's default scene): the mark of a
    // light in it reads bit 0 only, so the G-buffer classes above it do not
    // hide the object's number.
    RS::InitializeFieldTable();
    LightMarkDraw draws[RenderShadowPass::kMaxMarkDraws];
    ASSERT_EQ(RenderShadowPass::PlanLightMarks(1u, 1, 0, 0.0f, draws), 1);
    EXPECT_EQ(draws[0].mFunc, 2u);
    EXPECT_EQ(draws[0].mReadMask, 0x01u);
    EXPECT_EQ(draws[0].mReference, 0x81u);
    for (uint32_t stencil : {0x01u, 0x03u, 0x7Fu, 0x41u})
        EXPECT_EQ(stencil & draws[0].mReadMask, draws[0].mReference & draws[0].mReadMask) << stencil;
}

TEST(ShadowGridQuadsTest, CellsInRangeBecomeQuadsWithRowZeroAtTheBottom) {
    ShadowTileGrid frustum;
    frustum.mColumns = 20;
    frustum.mRows = 10;
    std::vector<ShadowCasterCell> cells(200);
    ShadowCasterGrid grid;
    grid.mpFrustum = &frustum;
    grid.mpCells = cells.data();
    // Column 3 of the top grid row (screen row 9): the whole cell, depths 5..10.
    ShadowCasterCell& top = grid.Cell(3, 0);
    top.mMinX = top.mMinY = -1.0f;
    top.mMaxX = top.mMaxY = 1.0f;
    top.mMinDepth = 5.0f;
    top.mMaxDepth = 10.0f;
    // Column 0 of the bottom grid row (screen row 0): its right upper quarter, depths 30..40.
    ShadowCasterCell& bottom = grid.Cell(0, 9);
    bottom.mMinX = bottom.mMinY = 0.0f;
    bottom.mMaxX = bottom.mMaxY = 1.0f;
    bottom.mMinDepth = 30.0f;
    bottom.mMaxDepth = 40.0f;
    Camera camera;
    camera.SetAllowReversedDepth(false);
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(2.0f);
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    EXPECT_EQ(grid.CountCellsInRange(0.0f, 100.0f), 2);

    const struct {
        float near, far;
        int32_t quads;
    } ranges[] = {{0.0f, 100.0f, 2}, {11.0f, 29.0f, 0}, {8.0f, 20.0f, 1}, {35.0f, 50.0f, 1}};
    for (const auto& r : ranges) {
        float v[2 * 20];
        EXPECT_EQ(FillShadowGridQuads(grid, camera, r.near, r.far, v, 2), r.quads) << r.near;
        EXPECT_EQ(grid.CountCellsInRange(r.near, r.far), r.quads) << r.near;
    }
    float v[2 * 20];
    ASSERT_EQ(FillShadowGridQuads(grid, camera, 8.0f, 100.0f, v, 2), 2);
    // First quad: screen row 0, column 0, x and y from 0.5 to 1 of the cell.
    const float q0[4][5] = {{-1.0f + 2.0f * 0.5f / 20, -1.0f + 2.0f * 1.0f / 10, 0, 0.5f / 20, 1.0f - 1.0f / 10},
                            {-1.0f + 2.0f * 0.5f / 20, -1.0f + 2.0f * 0.5f / 10, 0, 0.5f / 20, 1.0f - 0.5f / 10},
                            {-1.0f + 2.0f * 1.0f / 20, -1.0f + 2.0f * 0.5f / 10, 0, 1.0f / 20, 1.0f - 0.5f / 10},
                            {-1.0f + 2.0f * 1.0f / 20, -1.0f + 2.0f * 1.0f / 10, 0, 1.0f / 20, 1.0f - 1.0f / 10}};
    const float depth0 = camera.ProjectViewDistance(30.0f);
    const float depth1 = camera.ProjectViewDistance(8.0f);  // max(5, near 8)
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 5; ++c)
            if (c != 2) {
                EXPECT_NEAR(v[k * 5 + c], q0[k][c], 1e-6f) << k << " " << c;
            }
        EXPECT_FLOAT_EQ(v[k * 5 + 2], depth0) << k;
    }
    // Second quad: screen row 9, column 3, the whole cell.
    const float* q1 = v + 20;
    EXPECT_NEAR(q1[0], -1.0f + 2.0f * 3 / 20, 1e-6f);
    EXPECT_NEAR(q1[1], 1.0f, 1e-6f);
    EXPECT_NEAR(q1[5 + 1], -1.0f + 2.0f * 9 / 10, 1e-6f);
    EXPECT_NEAR(q1[10 + 0], -1.0f + 2.0f * 4 / 20, 1e-6f);
    EXPECT_NEAR(q1[3], 3.0f / 20, 1e-6f);
    EXPECT_NEAR(q1[4], 0.0f, 1e-6f);
    EXPECT_NEAR(q1[5 + 4], 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(q1[2], depth1);
    // A buffer of one quad takes the first only.
    EXPECT_EQ(FillShadowGridQuads(grid, camera, 0.0f, 100.0f, v, 1), 1);
}

// A 9 x 3 grid whose rows hold runs of four cells in range and cells out of
// range among them: the quads are the cells in range, each at its place,
// written alike by the 128-bit and the 256-bit paths, and a buffer that ends
// inside a run of four takes the quads before its end.
TEST(ShadowGridQuadsTest, RunsOfCellsInRangeMatchOneCellAtATime) {
    ShadowTileGrid frustum;
    frustum.mColumns = 9;
    frustum.mRows = 3;
    std::vector<ShadowCasterCell> cells(27);
    ShadowCasterGrid grid;
    grid.mpFrustum = &frustum;
    grid.mpCells = cells.data();
    // Out of [2, 60]: cells 0 and 5 of grid row 0 and cell 11 (row 1, column 2).
    for (size_t i = 0; i < cells.size(); ++i) {
        ShadowCasterCell& c = cells[i];
        c.mMinX = -1.0f + 0.125f * float(i % 5);
        c.mMinY = -0.75f + 0.0625f * float(i % 3);
        c.mMaxX = 1.0f - 0.25f * float(i % 2);
        c.mMaxY = 0.5f + 0.125f * float(i % 4);
        c.mMinDepth = 1.0f + 2.0f * float(i);  // cell 0 starts before near
        c.mMaxDepth = c.mMinDepth + 4.0f;
    }
    cells[5].mMinDepth = cells[5].mMaxDepth = 70.0f;
    cells[0].mMaxDepth = 1.5f;
    cells[11].mMinDepth = std::numeric_limits<float>::quiet_NaN();
    Camera camera;
    camera.SetAllowReversedDepth(false);
    camera.SetHFOV(60.0f);
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    const float near = 2.0f, far = 60.0f;
    std::vector<int32_t> expected;  // the grid index of each quad, screen rows from the bottom
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 9; ++j) {
            const int32_t index = (2 - i) * 9 + j;
            const ShadowCasterCell& c = cells[size_t(index)];
            if (c.mMinDepth <= far && c.mMaxDepth >= near) expected.push_back(index);
        }
    ASSERT_EQ(expected.size(), 24u);

    std::vector<float> narrow(27 * 20, -7.0f);
    ASSERT_EQ(FillShadowGridQuadsWith(grid, camera, near, far, narrow.data(), 27, false), 24);
    for (size_t q = 0; q < expected.size(); ++q) {
        const int32_t index = expected[q];
        const ShadowCasterCell& c = cells[size_t(index)];
        const float j = float(index % 9), i = float(2 - index / 9);
        const float x0 = ((c.mMinX + 1.0f) * 0.5f + j) / 9.0f, x1 = ((c.mMaxX + 1.0f) * 0.5f + j) / 9.0f;
        const float y0 = ((c.mMinY + 1.0f) * 0.5f + i) / 3.0f, y1 = ((c.mMaxY + 1.0f) * 0.5f + i) / 3.0f;
        const float corners[4][2] = {{x0, y1}, {x0, y0}, {x1, y0}, {x1, y1}};
        const float depth = camera.ProjectViewDistance(std::max(c.mMinDepth, near));
        for (int k = 0; k < 4; ++k) {
            const float* vertex = &narrow[q * 20 + size_t(k) * 5];
            EXPECT_NEAR(vertex[0], 2.0f * corners[k][0] - 1.0f, 1e-6f) << q << " " << k;
            EXPECT_NEAR(vertex[1], 2.0f * corners[k][1] - 1.0f, 1e-6f) << q << " " << k;
            EXPECT_FLOAT_EQ(vertex[2], depth) << q << " " << k;
            EXPECT_NEAR(vertex[3], corners[k][0], 1e-6f) << q << " " << k;
            EXPECT_NEAR(vertex[4], 1.0f - corners[k][1], 1e-6f) << q << " " << k;
        }
    }
    EXPECT_EQ(narrow[24 * 20], -7.0f) << "nothing past the last quad";

    if (ShadowGridQuadsCanBeWide()) {
        std::vector<float> wide(27 * 20, -7.0f);
        ASSERT_EQ(FillShadowGridQuadsWith(grid, camera, near, far, wide.data(), 27, true), 24);
        EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), wide.size() * sizeof(float)), 0);
    }
    for (bool wide : {false, true})
        for (int32_t room : {1, 3, 6, 10, 13}) {
            std::vector<float> part(size_t(room) * 20 + 20, -7.0f);
            ASSERT_EQ(FillShadowGridQuadsWith(grid, camera, near, far, part.data(), room, wide), room) << room;
            EXPECT_EQ(std::memcmp(part.data(), narrow.data(), size_t(room) * 20 * sizeof(float)), 0) << room;
            EXPECT_EQ(part[size_t(room) * 20], -7.0f) << room;
        }
}

TEST(MaterialTransform2DTest, BuildMatrixCases) {
    auto neutral = [] {
        std::vector<float> in(17, 0.0f);
        in[2] = in[3] = in[15] = in[16] = 1.0f;
        return in;
    };
    auto map = [](const float m[6], float u, float v) {
        return Vector2(u * m[0] + v * m[2] + m[4], u * m[1] + v * m[3] + m[5]);
    };
    float m[6];
    std::vector<float> in = neutral();
    K7MaterialTransform2D::BuildMatrix(in.data(), m);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m[i], identity[i]) << i;

    // Rotations about (0.5, 0.5) keep it; 90 degrees turns (1, 0.5) to (0.5, 1).
    for (float degrees : {30.0f, 90.0f, 180.0f, -45.0f}) {
        in = neutral();
        in[10] = degrees;
        in[11] = in[12] = 0.5f;
        K7MaterialTransform2D::BuildMatrix(in.data(), m);
        const Vector2 c = map(m, 0.5f, 0.5f);
        EXPECT_NEAR(c.x, 0.5f, 1e-6f) << degrees;
        EXPECT_NEAR(c.y, 0.5f, 1e-6f) << degrees;
        if (degrees == 90.0f) {
            const Vector2 p = map(m, 1.0f, 0.5f);
            EXPECT_NEAR(p.x, 0.5f, 1e-6f);
            EXPECT_NEAR(p.y, 1.0f, 1e-6f);
        }
    }

    const struct {
        int index;
        float value;
        float u, v, outU, outV;
    } cases[] = {
        {2, 2.0f, 1.0f, 1.0f, 1.5f, 1.0f},   // scale x 2 about 0.5 (scale y 1)
        {0, 0.25f, 0.0f, 0.0f, 0.25f, 0.0f},  // offset
        {6, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},    // shear a: u moves by v
        {7, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},    // shear b: v moves by u
        {13, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},   // tiling offset
        {15, 3.0f, 1.0f, 0.0f, 3.0f, 0.0f},   // tiling scale
    };
    for (const auto& c : cases) {
        in = neutral();
        in[4] = in[5] = 0.5f;
        in[c.index] = c.value;
        K7MaterialTransform2D::BuildMatrix(in.data(), m);
        const Vector2 p = map(m, c.u, c.v);
        EXPECT_NEAR(p.x, c.outU, 1e-6f) << c.index;
        EXPECT_NEAR(p.y, c.outV, 1e-6f) << c.index;
    }
    // Scale 2 about (0.5, 0.5) keeps the centre and maps (1, 1) to (1.5, 1.5).
    in = neutral();
    in[2] = in[3] = 2.0f;
    in[4] = in[5] = 0.5f;
    K7MaterialTransform2D::BuildMatrix(in.data(), m);
    EXPECT_NEAR(map(m, 0.5f, 0.5f).x, 0.5f, 1e-6f);
    EXPECT_NEAR(map(m, 1.0f, 1.0f).x, 1.5f, 1e-6f);
    EXPECT_NEAR(map(m, 1.0f, 1.0f).y, 1.5f, 1e-6f);
    // Each shear measures from its own centre: a (u by v) from centre v at 9,
    // b (v by u) from centre u at 8; the other centre is set to tell them apart.
    const struct {
        int shear, ownCentre, otherCentre;
        float u, v;
        bool movesU;
    } shears[] = {{6, 9, 8, 0.0f, 1.0f, true}, {7, 8, 9, 1.0f, 0.0f, false}};
    for (const auto& c : shears) {
        in = neutral();
        in[c.shear] = 1.0f;
        in[c.ownCentre] = 0.25f;
        in[c.otherCentre] = 0.75f;
        K7MaterialTransform2D::BuildMatrix(in.data(), m);
        const Vector2 p = map(m, c.u, c.v);
        EXPECT_NEAR(c.movesU ? p.x : p.y, 0.75f, 1e-6f) << c.shear;
    }
    // Offset then tiling: (0, 0) goes to offset x tiling scale + tiling offset.
    in = neutral();
    in[0] = 0.5f;
    in[15] = 2.0f;
    in[13] = 0.25f;
    K7MaterialTransform2D::BuildMatrix(in.data(), m);
    EXPECT_NEAR(map(m, 0.0f, 0.0f).x, 1.25f, 1e-6f);
}

TEST(LightShadowJobsTest, EachViewCountsAndReturnsItsOwnGridJobs) {
    jobtest::ScopedScheduler scheduler(2, 2);
    ASSERT_TRUE(scheduler.ok);
    LightShadowFrame viewA, viewB;
    LightShadowCasterRecord recordsA[2], recordsB[3];
    JobHandleBase gateA = LightShadowJobs::CreateGate(), gateB = LightShadowJobs::CreateGate();
    for (auto& r : recordsA) {
        r.mpFrame = &viewA;
        LightShadowJobs::QueueShadowGridJob(gateA, &r);
    }
    for (auto& r : recordsB) {
        r.mpFrame = &viewB;
        LightShadowJobs::QueueShadowGridJob(gateB, &r);
    }
    LightShadowProjectionRecord gobo;
    gobo.mpFrame = &viewB;
    LightShadowJobs::QueueGoboGridJob(gateB, &gobo);
    EXPECT_EQ(viewA.mCounter.GetOutstanding(), 2);
    EXPECT_EQ(viewB.mCounter.GetOutstanding(), 4);
    // Nothing runs before the gate opens.
    EXPECT_EQ(viewB.mQueuedJobs.load(), 4);

    // View A made no record: its own two jobs are given back, B's stay.
    LightShadowJobs::CancelGate(viewA, gateA);
    EXPECT_EQ(viewA.mCounter.GetOutstanding(), 0);
    EXPECT_EQ(viewA.mCounter.Poll(), 1);
    EXPECT_EQ(viewB.mCounter.GetOutstanding(), 4);
    EXPECT_EQ(viewB.mQueuedJobs.load(), 4);

    LightShadowJobs::ReleaseGate(gateB);
    EXPECT_TRUE(viewB.mCounter.WaitAll());
    EXPECT_EQ(viewB.mQueuedJobs.load(), 0);
    // A's cancelled jobs never ran their bodies (each would count below 0).
    EXPECT_EQ(viewA.mQueuedJobs.load(), 0);
    EXPECT_EQ(gateA.GetResult(), 1);
    EXPECT_EQ(gateB.GetResult(), 0);

    // A view without any record or job: the counter stays at 0.
    LightShadowFrame empty;
    JobHandleBase gate = LightShadowJobs::CreateGate();
    LightShadowJobs::CancelGate(empty, gate);
    EXPECT_EQ(empty.mCounter.GetOutstanding(), 0);
    EXPECT_TRUE(empty.mCounter.WaitAll());
}

const RenderPass* FirstMapPass(const RenderView* view) {
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<const RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            return static_cast<const RenderPass*>(r);
    return nullptr;
}

TEST(LightShadowViewsTest, DedicatedTargetsAtHighQualityPoolSlotsElsewhere) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* parent = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_NE(parent, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    LightShadowFrame frame;
    frame.mpPool = LightShadowViews::CreateShadowMapPool(&heap);
    ASSERT_NE(frame.mpPool, nullptr);
    Camera camera;

    // High quality: a whole transient target of its own.
    ShadowDrawRecord high;
    const RenderPass* pass = LightShadowViews::CreateShadowMapView(high, frame, parent, registry, &camera, 4096, 0.25f,
                                                                   0.5f, "sun", true);
    ASSERT_NE(pass, nullptr);
    EXPECT_GE(high.mTarget, 68);
    EXPECT_FLOAT_EQ(high.mScaleX, 1.0f);
    ASSERT_NE(high.mpShadowView, nullptr);
    EXPECT_STREQ(high.mpShadowView->mpName, "ShadowMap sun");
    EXPECT_EQ(FirstMapPass(high.mpShadowView), pass);
    EXPECT_EQ(pass->mParams.mPassId, 15);
    EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, high.mTarget);
    EXPECT_EQ(pass->mParams.mTargets.mColor[0].mId, RenderPassTargets().mColor[0].mId);
    EXPECT_EQ(pass->mParams.mbClearDepth, 1);
    EXPECT_FLOAT_EQ(pass->mParams.mDepthBoundsMin, 0.25f);
    EXPECT_FLOAT_EQ(pass->mParams.mDepthBoundsMax, 0.5f);

    // Elsewhere: 512-texel slots of one shared 1024 page; only the first clears it.
    ShadowDrawRecord a, b;
    const RenderPass* pa = LightShadowViews::CreateShadowMapView(a, frame, parent, registry, &camera, 512, 0, 1, "a", false);
    const RenderPass* pb = LightShadowViews::CreateShadowMapView(b, frame, parent, registry, &camera, 512, 0, 1, "b", false);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_GE(a.mTarget, 68);
    EXPECT_NE(a.mTarget, high.mTarget);
    EXPECT_EQ(b.mTarget, a.mTarget);
    EXPECT_FLOAT_EQ(a.mScaleX, 0.5f);
    EXPECT_FLOAT_EQ(b.mScaleY, 0.5f);
    EXPECT_TRUE(a.mOffsetX != b.mOffsetX || a.mOffsetY != b.mOffsetY);
    EXPECT_EQ(pa->mParams.mbClearDepth, 1);
    EXPECT_EQ(pb->mParams.mbClearDepth, 0);
    EXPECT_FLOAT_EQ(pb->mParams.mViewport.mWidth, 0.5f);
    EXPECT_FLOAT_EQ(pb->mParams.mViewport.mX, b.mOffsetX);
    EXPECT_EQ(frame.mpPool->mPageCount, 1);
    ASSERT_NE(frame.mpPool->mpFirstPage, nullptr);
    EXPECT_EQ(frame.mpPool->mpFirstPage->mKey, 29);
    ASSERT_NE(registry->FindTransient(a.mTarget), nullptr);
    EXPECT_STREQ(registry->FindTransient(a.mTarget)->mpName, "ShadowMap Page 0");

    // Without a parent view nothing is made.
    ShadowDrawRecord none;
    EXPECT_EQ(LightShadowViews::CreateShadowMapView(none, frame, nullptr, registry, &camera, 512, 0, 1, "c", false),
              nullptr);
}

std::vector<const RenderPass*> ViewPasses(const RenderView* view) {
    std::vector<const RenderPass*> out;
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<const RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            out.push_back(static_cast<const RenderPass*>(r));
    return out;
}

TEST(DeferredLightPassesTest, ApplyPassesPerShadowMapAndOneClearOcclusion) {
    LinearHeap heap(0x40000);
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    auto* registry = heap.New<RenderTargetRegistry>(&heap);
    const struct {
        bool high;
        int32_t colour;
        size_t passes;  // with the clear
    } paths[] = {{true, 28, 3}, {false, 2, 2}};
    for (const auto& path : paths) {
        RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
        ASSERT_NE(view, nullptr);
        LightShadowFrame frame;
        frame.mpView = view;
        ShadowDrawRecord maps[2], color;
        for (auto& m : maps) frame.mShadowMaps.Append(&m);
        color.mKind = 1;
        frame.mProjectedColor.Append(&color);
        DeferredLightPasses::PrepareDeferredLightPasses(frame, registry, 0, path.high);
        DeferredLightPasses::PrepareDeferredLightPasses(frame, registry, 1, path.high);
        const std::vector<const RenderPass*> passes = ViewPasses(view);
        ASSERT_EQ(passes.size(), path.passes) << path.high;
        if (path.high) {
            EXPECT_STREQ(passes[0]->mpName, "Clear occlusion");
            EXPECT_EQ(passes[0]->mParams.mbClearColor, 1);
            EXPECT_EQ(frame.mpClearOcclusionPass, passes[0]);
        } else {
            EXPECT_EQ(frame.mpClearOcclusionPass, nullptr);
        }
        for (int k = 0; k < 2; ++k) {
            const RenderPass* apply = passes[passes.size() - 2 + size_t(k)];
            EXPECT_EQ(maps[k].mpApplyPass, apply);
            EXPECT_STREQ(apply->mpName, "Apply Deferred Light ");
            EXPECT_EQ(apply->mParams.mTargets.mColor[0].mId, path.colour);
            EXPECT_EQ(apply->mParams.mTargets.mDepth.mId, 6);
            EXPECT_EQ(apply->mParams.mbClearColor, 0);
        }
        // Projected colour draws in the view's pass 10 (none here).
        EXPECT_EQ(color.mpApplyPass, view->GetPass(10));
        // A second preparation adds no second clear.
        if (path.high) {
            DeferredLightPasses::PrepareDeferredLightPasses(frame, registry, 0, true);
            EXPECT_EQ(ViewPasses(view).size(), path.passes + 2);
            EXPECT_STREQ(ViewPasses(view)[0]->mpName, "Clear occlusion");
        }
    }
}

}  // namespace
}  // namespace lightshadowpasses_test
