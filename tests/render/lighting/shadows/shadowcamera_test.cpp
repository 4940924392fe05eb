// Shadow cameras: the tetrahedral faces (angles, viewports, side planes that
// together cover every direction, the face matrices the shadow blocks read),
// the spot and point cameras with their shadow matrices, the directional
// camera's fitting, near/far fitting and texel snapping.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace shadowcamera_test {
namespace {

Vector3 ToTexture(const Matrix4& m, const Vector3& p) {
    const Vector4 h = Vector4(p, 1.0f) * m;
    return Vector3(h.x, h.y, h.z) / h.w;
}

bool InsideAll(const Vector4 planes[3], const Vector3& p) {
    for (int i = 0; i < 3; ++i)
        if (Dot(planes[i].xyz(), p) + planes[i].w < 0.0f) return false;
    return true;
}

TEST(ShadowCameraFaces, AnglesAndLayoutTables) {
    float wide = 0, narrow = 0;
    ShadowCamera::FaceFieldOfView(0.0f, wide, narrow);
    EXPECT_FLOAT_EQ(wide, 143.9857f);
    EXPECT_FLOAT_EQ(narrow, 125.26439f);
    ShadowCamera::FaceFieldOfView(ShadowCamera::kFaceFovMargin, wide, narrow);
    EXPECT_NEAR(wide, 149.96f, 0.01f);
    EXPECT_NEAR(narrow, 133.62f, 0.01f);

    // Faces 0 and 1 take the narrow angle vertically, 2 and 3 of the halves the wide one.
    for (int face = 0; face < 4; ++face) {
        float vertical = 0, aspect = 0;
        ShadowCamera::FaceProjection(ShadowCamera::eLayout_Halves, face, vertical, aspect);
        EXPECT_NEAR(vertical, face < 2 ? narrow : wide, 1e-4f) << face;
        EXPECT_EQ(aspect > 1.0f, face < 2) << face;
        ShadowCamera::FaceProjection(ShadowCamera::eLayout_Quadrant, face, vertical, aspect);
        EXPECT_NEAR(vertical, narrow, 1e-4f) << face;
    }

    // The halves layout: faces 0 and 1 the upper and lower half, 2 the right, 3 the left.
    const struct {
        int face;
        float x, y, width, height;
    } viewports[] = {{0, 0, 256, 512, 256}, {1, 0, 0, 512, 256}, {2, 256, 0, 256, 512}, {3, 0, 0, 256, 512}};
    for (const auto& c : viewports) {
        ShadowFaceViewport v;
        v.mWidth = v.mHeight = 512;
        v.mPlaneCount = 6;
        EXPECT_EQ(ShadowCamera::SetFaceViewport(v, c.face, Vector3(1, 2, 3)), 3);
        EXPECT_FLOAT_EQ(v.mX, c.x) << c.face;
        EXPECT_FLOAT_EQ(v.mY, c.y) << c.face;
        EXPECT_FLOAT_EQ(v.mWidth, c.width) << c.face;
        EXPECT_FLOAT_EQ(v.mHeight, c.height) << c.face;
        EXPECT_EQ(v.mPlaneCount, 9);
    }
    EXPECT_EQ(ShadowCamera::FaceViewportRect(ShadowCamera::eLayout_Quadrant, 3).z, 0.5f);
    // Face 1 of the halves layout is rolled half a turn, the quadrant one not.
    EXPECT_NEAR(ShadowCamera::FaceOrientation(ShadowCamera::eLayout_Halves, 1).m[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(ShadowCamera::FaceOrientation(ShadowCamera::eLayout_Quadrant, 1).m[0][0], -1.0f, 1e-5f);
}

// Every direction around the light is inside the side planes of at least one
// face, and each face's own camera sees the directions its planes hold.
TEST(ShadowCameraFaces, SidePlanesCoverEveryDirectionAndMatchTheFaceCameras) {
    const Vector3 light(3, -1, 2);
    Vector4 planes[4][3];
    for (int face = 0; face < 4; ++face)
        EXPECT_EQ(ShadowCamera::FacePlanes(planes[face], face, light), 3);
    LinearHeap heap(0x10000);
    LocalShadowLight point;
    point.mType = 0;
    point.mPosition = light;
    point.mRange = 50;
    point.mNearClip = 0.1f;
    Matrix4 matrices[4];
    int32_t count = 0;
    Camera* cameras = ShadowCamera::MakeLocalShadowCameras(&heap, matrices, count, point, 0.0f);
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(count, 4);
    for (int face = 0; face < 4; ++face) {
        // The face looks along its orientation's z, with its planes around it.
        EXPECT_TRUE(InsideAll(planes[face], light + cameras[face].GetWorldMatrix().GetRow3(2) * 5.0f)) << face;
        const Vector3 t = ToTexture(matrices[face], light + cameras[face].GetWorldMatrix().GetRow3(2) * 5.0f);
        EXPECT_NEAR(t.x, 0.5f, 1e-4f);
        EXPECT_NEAR(t.y, 0.5f, 1e-4f);
    }
    int uncovered = 0, unseen = 0;
    for (int i = 0; i < 400; ++i) {
        // A spread of directions (a spiral over the sphere).
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / 400.0f;
        const float r = std::sqrt(1.0f - z * z), a = float(i) * 2.3999632f;
        const Vector3 p = light + Vector3(r * std::cos(a), r * std::sin(a), z) * 7.0f;
        bool covered = false;
        for (int face = 0; face < 4; ++face) {
            if (!InsideAll(planes[face], p)) continue;
            covered = true;
            const Vector3 t = ToTexture(matrices[face], p);
            if (t.x < -1e-3f || t.x > 1.001f || t.y < -1e-3f || t.y > 1.001f || t.z < 0.0f || t.z > 1.0f) ++unseen;
        }
        if (!covered) ++uncovered;
    }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(unseen, 0);
}

// A row-vector rotation by `degrees` about axis 0 (x), 1 (y) or 2 (z).
struct Rotation3 {
    float m[3][3];
};
Rotation3 AxisRotation(int axis, float degrees) {
    const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    Rotation3 r{};
    r.m[axis][axis] = 1.0f;
    r.m[u][u] = c;
    r.m[u][v] = s;
    r.m[v][u] = -s;
    r.m[v][v] = c;
    return r;
}
Rotation3 Times(const Rotation3& a, const Rotation3& b) {
    Rotation3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The eight face orientations the start-up builds are Rz(roll) x Rx(pitch)
// x Ry(yaw) of each face's angles, in both layouts.
TEST(ShadowCameraFaces, EachLayoutsFacesTurnByRollPitchAndYaw) {
    ShadowCamera::InitTetrahedronFaces();
    constexpr float kPitch = 27.367805f;
    const struct {
        int32_t layout, face;
        float yaw, pitch, roll;
    } cases[] = {
        {ShadowCamera::eLayout_Quadrant, 0, 0, kPitch, 0},   {ShadowCamera::eLayout_Quadrant, 1, 180, kPitch, 0},
        {ShadowCamera::eLayout_Quadrant, 2, -90, -kPitch, 0}, {ShadowCamera::eLayout_Quadrant, 3, 90, -kPitch, 0},
        {ShadowCamera::eLayout_Halves, 0, 0, kPitch, 0},      {ShadowCamera::eLayout_Halves, 1, 180, kPitch, 180},
        {ShadowCamera::eLayout_Halves, 2, -90, -kPitch, -90}, {ShadowCamera::eLayout_Halves, 3, 90, -kPitch, 90},
    };
    for (const auto& c : cases) {
        const Rotation3 expected =
            Times(Times(AxisRotation(2, c.roll), AxisRotation(0, c.pitch)), AxisRotation(1, c.yaw));
        const Matrix4 built = ShadowCamera::FaceOrientation(c.layout, c.face);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(built.m[i][j], expected.m[i][j], 1e-5f) << c.layout << " " << c.face << " " << i << j;
            EXPECT_EQ(built.m[i][3], 0.0f);
            EXPECT_EQ(built.m[3][i], 0.0f);
        }
        EXPECT_EQ(built.m[3][3], 1.0f);
    }
}

TEST(ShadowCameraFaces, InitialisationFillsTheFaceMatrices) {
    for (uint32_t face = 0; face < 4; ++face)
        SetTetrahedralFaceMatrix(face, Matrix4());
    ShadowCamera::InitTetrahedronFaces();
    for (int face = 0; face < 4; ++face) {
        Camera camera;
        ShadowCamera::SetupTetrahedronFace(camera, face, Vector3(), 100.0f, 1.0f);
        Matrix4 expected;
        ShadowCamera::ShadowMatrixFromTransform(expected, camera, 0.0f);
        EXPECT_EQ(*GetTetrahedralShadowMatrix(uint32_t(face)), expected) << face;
        EXPECT_FALSE(expected.IsIdentity(1e-3f));
    }
}

TEST(ShadowCameraLocal, SpotCameraTakesTheConeRangeAndRaisedNear) {
    LinearHeap heap(0x10000);
    LocalShadowLight spot;
    spot.mType = 1;
    spot.mPosition = Vector3(0, 4, 0);
    spot.mRotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);  // +z turned to -y: down
    spot.mRange = 12;
    spot.mNearClip = 0.001f;
    spot.mConeAngle = 1.5707964f;
    Matrix4 matrix;
    int32_t count = 0;
    Camera* camera = ShadowCamera::MakeLocalShadowCameras(&heap, &matrix, count, spot, 0.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(camera->GetHFOV(), 120.0f, 1e-3f);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), 0.02f);
    EXPECT_FLOAT_EQ(camera->GetFarClip(), 12.0f);
    EXPECT_FALSE(camera->UsesReversedDepth());
    // Straight below the light: the map's centre; nearer is smaller depth.
    const Vector3 floor = ToTexture(matrix, Vector3(0, 0, 0));
    const Vector3 box = ToTexture(matrix, Vector3(0, 2, 0));
    EXPECT_NEAR(floor.x, 0.5f, 1e-4f);
    EXPECT_NEAR(floor.y, 0.5f, 1e-4f);
    EXPECT_LT(box.z, floor.z);
    // The vertical field of view spans the cone: its edge at 45 degrees is at the map's edge.
    EXPECT_NEAR(ToTexture(matrix, Vector3(0, 0, 4)).y, 0.0f, 1e-3f);
    // The bias moves depth towards the light.
    Matrix4 biased;
    ShadowCamera::ShadowMatrixFromTransform(biased, *camera, 0.25f);
    EXPECT_NEAR(ToTexture(biased, Vector3()).z, floor.z - 0.25f, 1e-5f);
}

TEST(ShadowCameraLocal, TileBorderAndTexelDensity) {
    Camera camera;
    camera.SetAllowReversedDepth(false);
    camera.SetHFOV(120.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(10.0f);
    camera.SetWorldMatrix(Matrix4());
    Matrix4 plain, tiled;
    ShadowCamera::ShadowMatrix(plain, camera, 0.0f);
    ShadowCamera::ShadowMatrixInTile(tiled, camera, 0.0f, 64.0f, 2.0f);
    // The map's corner (0, 0) moves in by the border, its centre stays.
    const Vector3 corner(-4.0f, 4.0f, 4.0f);  // 45 degrees off the axis both ways: a corner of the map
    const Vector3 p0 = ToTexture(plain, Vector3(0, 0, 5)), q0 = ToTexture(tiled, Vector3(0, 0, 5));
    EXPECT_NEAR(q0.x, p0.x, 1e-5f);
    const Vector3 p1 = ToTexture(plain, corner), q1 = ToTexture(tiled, corner);
    EXPECT_NEAR(q1.x, p1.x * 60.0f / 64.0f + 2.0f / 64.0f, 1e-5f);
    EXPECT_NEAR(q1.y, p1.y * 60.0f / 64.0f + 2.0f / 64.0f, 1e-5f);
    ShadowCamera::ShadowMatrixInTile(tiled, camera, 0.0f, 64.0f, 0.0f);
    EXPECT_EQ(tiled, plain);

    EXPECT_FLOAT_EQ(ShadowCamera::TexelDensity(512.0f, 4.0f, 1.0f), 128.0f);
    EXPECT_EQ(ShadowCamera::TexelDensity(512.0f, 0.0f, 1.0f), 0.0f);
}

TEST(ShadowCameraFitting, SnapToTexelsMakesWholeTexelsOnEveryAxis) {
    const struct {
        Vector3 min, max;
        float resolution;
    } cases[] = {
        {{-3.3f, 1.7f, -5}, {4.1f, 9.2f, 5}, 512},
        {{0.01f, -100.5f, 0}, {0.02f, -99.9f, 1}, 64},
        {{-1000, -1000, 0}, {1000, 999, 0}, 2048},
    };
    for (const auto& c : cases) {
        Vector3 lo = c.min, hi = c.max;
        ShadowCamera::SnapToTexels(lo, hi, c.resolution);
        for (int axis = 0; axis < 3; ++axis) {
            const float size = (&c.max.x)[axis] - (&c.min.x)[axis];
            if (size == 0.0f) {
                EXPECT_EQ((&lo.x)[axis], (&c.min.x)[axis]) << axis;
                EXPECT_EQ((&hi.x)[axis], (&c.max.x)[axis]) << axis;
                continue;
            }
            const float grown = size * (1.0f + 1.0f / c.resolution);
            const float texel = grown / c.resolution;
            const float l = (&lo.x)[axis], h = (&hi.x)[axis];
            // Whole texels, within the float rounding of corners far from the origin.
            EXPECT_NEAR(l / texel, std::round(l / texel), 1e-2f + 3e-5f * std::fabs(l / texel)) << axis;
            EXPECT_NEAR(h / texel, std::round(h / texel), 1e-2f + 3e-5f * std::fabs(h / texel)) << axis;
            EXPECT_NEAR(h - l, grown, texel * 1.01f) << axis;
            EXPECT_LE(l, (&c.min.x)[axis]);
        }
    }
    // A box of zero extent is not snapped (no division by a zero texel).
    Vector3 lo(2, 3, 0), hi(2, 5, 0);
    ShadowCamera::SnapToTexels(lo, hi, 256);
    EXPECT_EQ(lo.x, 2.0f);
    EXPECT_EQ(hi.x, 2.0f);
    EXPECT_FALSE(std::isnan(lo.y) || std::isnan(hi.y));
}

TEST(ShadowCameraFitting, FitNearFarKeepsTheDepthInsideTheRectangle) {
    // A slanted box: depth grows with x (10 at x = -2, 14 at x = 2), 1 deep.
    const Vector3 origin(-2, -1, -10), a(4, 0, -4), b(0, 2, 0), c(0, 0, -1);
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = origin + a * float(i & 1) + b * float((i >> 1) & 1) + c * float((i >> 2) & 1);
    const struct {
        Vector3 min, max;
        bool ok;
        float near, far;
    } cases[] = {
        {{-10, -10, 0}, {10, 10, 0}, true, 10, 15},
        {{-2, -1, 0}, {0, 1, 0}, true, 10, 13},
        {{1, 0, 0}, {2, 0.5f, 0}, true, 13, 15},
        {{3, -1, 0}, {4, 1, 0}, false, -1, -1},
        {{-2, 2, 0}, {2, 3, 0}, false, -1, -1},
    };
    for (const auto& k : cases) {
        float near = -1, far = -1;
        EXPECT_EQ(ShadowCamera::FitNearFar(near, far, k.min, k.max, corners), k.ok);
        EXPECT_NEAR(near, k.near, 1e-4f);
        EXPECT_NEAR(far, k.far, 1e-4f);
    }
}

TEST(ShadowCameraFitting, DirectionalCameraCoversTheSliceOrNothing) {
    LinearHeap heap(0x10000);
    Camera view;
    view.SetAllowReversedDepth(false);
    view.SetHFOV(60.0f);
    view.SetAspectRatio(1.0f);
    view.SetNearClip(0.5f);
    view.SetFarClip(50.0f);
    view.SetWorldMatrix(Matrix4());  // at the origin looking along +z
    // A light high above looking down (+z turned to -y).
    const Quaternion down = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    const Vector3 lightAt(0, 100, 0);
    Camera* camera = ShadowCamera::MakeDirectionalShadowCamera(&heap, view, lightAt, down, Vector3(-5, -1, 2),
                                                               Vector3(5, 1, 8), 1.0f, 10.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->mbProjectionOverride);
    EXPECT_NEAR(camera->GetNearClip(), 99.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarClip(), 101.0f, 1e-3f);
    EXPECT_NEAR(camera->mOverrideNear, 99.0f, 1e-3f);
    EXPECT_NEAR(camera->mOverrideFar, 101.0f, 1e-3f);
    // The slice's x/y extents seen from above: 2 x 10 tan(22.5 degrees) across, 9 deep.
    EXPECT_NEAR(camera->mOverrideRight - camera->mOverrideLeft, 20.0f * std::tan(22.5f * 0.017453292f), 1e-3f);
    EXPECT_NEAR(camera->mOverrideTop - camera->mOverrideBottom, 9.0f, 1e-3f);
    // A box beside the slice, outside its x/y extents: no camera.
    EXPECT_EQ(ShadowCamera::MakeDirectionalShadowCamera(&heap, view, lightAt, down, Vector3(40, -1, 2),
                                                        Vector3(45, 1, 8), 1.0f, 10.0f),
              nullptr);
}

// A map's own target: a whole transient depth target named after the light.
TEST(ShadowCameraTarget, AMapOfItsOwnIsAWholeNamedTarget) {
    LinearHeap heap(0x20000);
    RenderTargetRegistry registry(&heap);
    const ShadowAtlasRegion own = ShadowCamera::AddShadowTarget(&registry, 256, 128, 31, 1, "Spot");
    ASSERT_GE(own.mTarget, 0);
    EXPECT_STREQ(registry.FindTransient(own.mTarget)->mpName, "ShadowMap Spot");
    EXPECT_EQ(own.mOffsetX, 0.0f);
    EXPECT_EQ(own.mScaleY, 1.0f);
    RenderTargetDesc desc;
    ASSERT_TRUE(registry.GetTargetDesc(desc, own.mTarget));
    EXPECT_EQ(desc.mWidth, 256);
    EXPECT_EQ(desc.mHeight, 128);
    EXPECT_EQ(desc.mTargetKind, 1);
    EXPECT_EQ(desc.mClearDepth, 1.0f);
    EXPECT_EQ(ShadowCamera::AddShadowTarget(&registry, 0, 16, 31, 1, "None").mTarget, -1);
}

// Regions of an atlas: pages of the key in order, a new page while the
// limit allows, then no region at all.
TEST(ShadowCameraTarget, AtlasRegionsComeFromPagesOfTheirKeyUpToTheLimit) {
    LinearHeap heap(0x20000);
    RenderTargetRegistry registry(&heap);
    ShadowMapAtlas atlas(&heap);
    atlas.mMinPageSize = 256;
    atlas.mMaxPageCount = 1;
    const ShadowAtlasRegion a = ShadowCamera::AllocateAtlasRegion(&atlas, &registry, 128, 128, 31);
    const ShadowAtlasRegion b = ShadowCamera::AllocateAtlasRegion(&atlas, &registry, 128, 128, 31);
    ASSERT_GE(a.mTarget, 0);
    EXPECT_EQ(b.mTarget, a.mTarget);
    EXPECT_FLOAT_EQ(a.mScaleX, 0.5f);
    EXPECT_FLOAT_EQ(b.mOffsetX, 0.5f);
    const ShadowAtlasRegion none = ShadowCamera::AllocateAtlasRegion(&atlas, &registry, 64, 64, 30);
    EXPECT_EQ(none.mTarget, -1) << "a new page of another key would pass the limit";
    EXPECT_EQ(none.mOffsetX, 0.0f);
    EXPECT_EQ(none.mOffsetY, 0.0f);
    EXPECT_EQ(none.mScaleX, 1.0f);
    EXPECT_EQ(none.mScaleY, 1.0f);
    EXPECT_EQ(atlas.mPageCount, 1);
}

}  // namespace
}  // namespace shadowcamera_test
