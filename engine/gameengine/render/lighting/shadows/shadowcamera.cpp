// ShadowCamera: shadow cameras, shadow matrices and the tetrahedral faces.
#include "gameengine/render/lighting/shadows/shadowcamera.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Pitch in degrees shared by the four faces, positive for faces 0 and 1 and negative for 2 and 3.
// The normals in kFaceNormals are written out as numbers, so a change to this angle alone would
// leave the culling planes behind.
constexpr float kFaceAngle = 27.367805f;
constexpr float kDegreesToRadians = 0.017453292f;

struct FaceAngles {
    float mYaw, mPitch, mRoll;
};
// By layout (quadrant, halves), then face.
constexpr FaceAngles kFaceAngles[2][4] = {
    {{0, kFaceAngle, 0}, {180, kFaceAngle, 0}, {-90, -kFaceAngle, 0}, {90, -kFaceAngle, 0}},
    {{0, kFaceAngle, 0}, {180, kFaceAngle, 180}, {-90, -kFaceAngle, -90}, {90, -kFaceAngle, 90}},
};
// Each entry is scale x, scale y, offset x, offset y. In the halves layout the rectangles overlap:
// face 0 covers y 0.5 to 1 at full width and face 2 covers x 0.5 to 1 at full height, so both
// claim one quarter of the map. The side planes from FacePlanes are what tells such faces apart.
constexpr float kFaceViewports[2][4][4] = {
    {{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {{1, 0.5f, 0, 0.5f}, {1, 0.5f, 0, 0}, {0.5f, 1, 0.5f, 0}, {0.5f, 1, 0, 0}},
};
// Unit normals of three planes per face, pointing into the face. One table serves both layouts
// because they differ only in roll, which turns the image about the viewing axis and leaves the
// looking direction alone.
constexpr float kFaceNormals[4][3][3] = {
    {{0, -0.0347728f, 0.9993952f}, {-0.4751095f, -0.7066792f, 0.5242857f}, {0.4751095f, -0.7066792f, 0.5242857f}},
    {{0, -0.0347728f, -0.9993952f},
     {0.4751095f, -0.7066792f, -0.5242857f},
     {-0.4751095f, -0.7066792f, -0.5242857f}},
    {{-0.5242857f, 0.7066792f, -0.4751095f}, {-0.5242857f, 0.7066792f, 0.4751095f}, {-0.9993952f, 0.0347728f, 0}},
    {{0.5242857f, 0.7066792f, -0.4751095f}, {0.9993952f, 0.0347728f, 0}, {0.5242857f, 0.7066792f, 0.4751095f}},
};

// Filled by InitTetrahedronFaces; built on first use before that.
Matrix4 gFaceOrientations[2][4];
bool gFaceOrientationsReady = false;

// Works from constants only, so running again after an early FaceOrientation call writes the same
// values.
void BuildFaceOrientations() {
    for (int32_t layout = 0; layout < 2; ++layout)
        for (int32_t face = 0; face < 4; ++face) {
            const FaceAngles& a = kFaceAngles[layout][face];
            gFaceOrientations[layout][face].SetYawPitchRoll(a.mYaw, a.mPitch, a.mRoll);
        }
    gFaceOrientationsReady = true;
}

// SetupTetrahedronFace and SetFaceViewport both ask here, so that a face's projection, roll and
// rectangle come from the same layout. Mixing layouts would draw a face with an aspect and roll
// that don't belong to its part of the map.
int32_t ActiveLayout() { return ShadowCamera::kHalvesLayout ? ShadowCamera::eLayout_Halves : ShadowCamera::eLayout_Quadrant; }

Matrix4 ShadowWorldMatrix(const Quaternion& rotation, const Vector3& position) {
    Matrix4 m;
    MatrixRotationTranslation(m, rotation, position);
    return m;
}

// Row 3 of the world matrix is the position, row 2 the looking direction and row 1 the up
// direction.
void ViewFromWorld(Matrix4& out, const Matrix4& world) {
    const Vector3 eye = world.GetRow3(3);
    MatrixLookAtRH(out, eye, eye + world.GetRow3(2), world.GetRow3(1));
}

// The twelve triangles of a box by corner bits (two per face).
constexpr uint8_t kBoxTriangles[12][3] = {
    {0, 2, 3}, {0, 3, 1},  // -z
    {4, 5, 7}, {4, 7, 6},  // +z
    {0, 1, 5}, {0, 5, 4},  // -y
    {2, 6, 7}, {2, 7, 3},  // +y
    {0, 4, 6}, {0, 6, 2},  // -x
    {1, 3, 7}, {1, 7, 5},  // +x
};

// Keeps the part of the polygon on the side where sign x (p[axis] - bound)
// is at least 0; answers the new vertex count.
int32_t ClipPolygon(const Vector3* in, int32_t count, Vector3* out, int32_t axis, float bound, float sign) {
    // One Sutherland-Hodgman step. A convex polygon gains at most one vertex per call, which is
    // what callers size `out` by; `out` must not be `in`, since vertices are still read after
    // others are written. With a count of 0 the loop is skipped, so the modulo never divides by
    // zero.
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& a = in[i];
        const Vector3& b = in[(i + 1) % count];
        const float da = sign * ((&a.x)[axis] - bound);
        const float db = sign * ((&b.x)[axis] - bound);
        if (da >= 0.0f) out[n++] = a;
        // Exactly one end is inside here, so da - db can't be zero and t lies between 0 and 1: da
        // = 3 and db = -1 give t = 0.75. A vertex lying on the bound may be written twice, which
        // does no harm to a minimum or maximum.
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            out[n++] = a + (b - a) * t;
        }
    }
    return n;
}

}  // namespace

// Both angles grow linearly with the margin: 3 degrees gives a wide angle of about 149.96 and a
// narrow one of about 133.62.
void ShadowCamera::FaceFieldOfView(float margin, float& wide, float& narrow) {
    wide = margin * 1.9927368f + 143.9857f;
    narrow = margin * 2.785965f + 125.26439f;
}

// The aspect is the ratio of the half-angle tangents, since the image plane's width goes by the
// tangent and not the angle. With the fixed margin that is about 1.60 for a face lying wide. Faces
// 2 and 3 of the halves layout stand upright in tall strips, so they swap the two angles and get
// about 0.63.
void ShadowCamera::FaceProjection(int32_t layout, int32_t face, float& verticalDegrees, float& aspect) {
    float wide = 0.0f, narrow = 0.0f;
    FaceFieldOfView(kFaceFovMargin, wide, narrow);
    const float tw = std::tan(wide * 0.5f * kDegreesToRadians);
    const float tn = std::tan(narrow * 0.5f * kDegreesToRadians);
    if (layout == eLayout_Halves && (face & 3) >= 2) {
        verticalDegrees = wide;
        aspect = tn / tw;
    } else {
        verticalDegrees = narrow;
        aspect = tw / tn;
    }
}

// The face number wraps at four, and any layout value other than eLayout_Halves reads the quadrant
// table. FaceViewportRect indexes in the same way.
Matrix4 ShadowCamera::FaceOrientation(int32_t layout, int32_t face) {
    if (!gFaceOrientationsReady) BuildFaceOrientations();
    return gFaceOrientations[layout == eLayout_Halves ? 1 : 0][face & 3];
}

Vector4 ShadowCamera::FaceViewportRect(int32_t layout, int32_t face) {
    const float* v = kFaceViewports[layout == eLayout_Halves ? 1 : 0][face & 3];
    return {v[0], v[1], v[2], v[3]};
}

void ShadowCamera::InitTetrahedronFaces() {
    BuildFaceOrientations();
    for (int32_t face = 0; face < 4; ++face) {
        Camera camera;
        // Far comes before near in this argument list: far is 100 and near is 1.
        SetupTetrahedronFace(camera, face, Vector3(), 100.0f, 1.0f);
        Matrix4 m;
        ShadowMatrixFromTransform(m, camera, 0.0f);
        SetTetrahedralFaceMatrix(uint32_t(face), m);
    }
}

void ShadowCamera::SetupTetrahedronFace(Camera& camera, int32_t face, const Vector3& lightPosition, float far,
                                        float near) {
    const int32_t layout = ActiveLayout();
    float vertical = 0.0f, aspect = 1.0f;
    FaceProjection(layout, face, vertical, aspect);
    // Depth has to grow away from the light, because shadow targets are cleared to 1.0 and
    // TextureTransform subtracts the bias.
    camera.SetAllowReversedDepth(false);
    // The setter is fed the vertical angle times 4/3, the same scale kConeToHFOV carries. The wide
    // angle of 149.96 becomes about 199.95, so the number passed may exceed 180 although the real
    // angle doesn't.
    camera.SetHFOV(vertical * (4.0f / 3.0f));
    camera.SetAspectRatio(aspect);
    camera.SetNearClip(near);
    camera.SetFarClip(far);
    Matrix4 world = FaceOrientation(layout, face);
    world.SetRow3(3, lightPosition);
    camera.SetWorldMatrix(world);
}

int32_t ShadowCamera::FacePlanes(Vector4 out[3], int32_t face, const Vector3& lightPosition) {
    for (int32_t i = 0; i < 3; ++i) {
        const float* n = kFaceNormals[face & 3][i];
        const Vector3 normal(n[0], n[1], n[2]);
        // With this w, a point p gives n . (p - light). For face 0 and a light at (0, 10, 0), the
        // first plane has w = 0.3477; the point (0, 10, 5) yields about 5.0 and is inside, while
        // (0, 10, -5) yields about -5.0 and is outside.
        out[i] = Vector4(normal, -Dot(normal, lightPosition));
    }
    return 3;
}

int32_t ShadowCamera::SetFaceViewport(ShadowFaceViewport& viewport, int32_t face, const Vector3& lightPosition) {
    const Vector4 rect = FaceViewportRect(ActiveLayout(), face);
    // The offsets are fractions of the whole map, so they must be applied before the width and
    // height are scaled. For a 1024 square at the origin, face 0 of the halves layout becomes 1024
    // x 512 at (0, 512).
    viewport.mX += viewport.mWidth * rect.z;
    viewport.mY += viewport.mHeight * rect.w;
    viewport.mWidth *= rect.x;
    viewport.mHeight *= rect.y;
    // The three planes go in together or not at all: with 8 of the 10 slots taken none is added.
    // The answer is 3 in either case, so mPlaneCount is the number to read.
    if (kFaceSidePlanes && viewport.mPlaneCount >= 0 &&
        viewport.mPlaneCount + 3 <= ShadowFaceViewport::kMaxPlanes) {
        FacePlanes(viewport.mPlanes + viewport.mPlaneCount, face, lightPosition);
        viewport.mPlaneCount += 3;
    }
    return 3;
}

Matrix4 ShadowCamera::TextureTransform(float depthBias) {
    // The last row is multiplied by w, so the halves and the bias still hold after the perspective
    // divide: u = 0.5 x/w + 0.5 and depth = z/w - bias. Clip y = 1 lands on v = 0.
    return Matrix4(0.5f, 0, 0, 0,   //
                   0, -0.5f, 0, 0,  //
                   0, 0, 1, 0,      //
                   0.5f, 0.5f, -depthBias, 1);
}

void ShadowCamera::ShadowMatrix(Matrix4& out, Camera& camera, float depthBias) {
    out = camera.GetViewMatrix() * camera.GetProjectionMatrix() * TextureTransform(depthBias);
}

void ShadowCamera::ShadowMatrixFromTransform(Matrix4& out, Camera& camera, float depthBias) {
    Matrix4 view;
    ViewFromWorld(view, camera.GetWorldMatrix());
    out = view * camera.GetProjectionMatrix() * TextureTransform(depthBias);
}

void ShadowCamera::ShadowMatrixInTile(Matrix4& out, Camera& camera, float depthBias, float resolution,
                                      float border) {
    ShadowMatrix(out, camera, depthBias);
    if (border == 0.0f || !(resolution > 0.0f)) return;
    // For 512 texels and a border of 1, s = 510/512 and o = 1/512, so coordinates 0 to 1 shrink to
    // 1/512 to 511/512. Filter taps of up to a texel then stay in the tile.
    const float s = (resolution - 2.0f * border) / resolution;
    const float o = border / resolution;
    const Matrix4 tile(s, 0, 0, 0,  //
                       0, s, 0, 0,  //
                       0, 0, 1, 0,  //
                       o, o, 0, 1);
    out = out * tile;
}

float ShadowCamera::TexelDensity(float size, float area, float resolution) {
    if (!(area > 0.0f)) return 0.0f;
    return size * 0.5f * resolution / std::sqrt(area);
}

void ShadowCamera::SnapToTexels(Vector3& min, Vector3& max, float resolution) {
    if (!(resolution > 0.0f)) return;
    float* lo = &min.x;
    float* hi = &max.x;
    for (int32_t axis = 0; axis < 3; ++axis) {
        // An axis of no extent would make a zero texel and 0/0 corners: it stays as it is.
        if (!(hi[axis] - lo[axis] > 0.0f)) continue;
        // Example for 10 texels and an axis from 1 to 11: it grows to 0.5 to 11.5, a texel is 1.1,
        // and the corners floor to 0 and 11. Both corners drop by the same amount when the
        // resolution is whole, so the extent stays 10 texels, and a box that drifts by less than a
        // texel often keeps its corners.
        const float h = (hi[axis] - lo[axis]) * 0.5f / resolution;
        lo[axis] -= h;
        hi[axis] += h;
        const float t = (hi[axis] - lo[axis]) / resolution;
        lo[axis] = std::floor(lo[axis] / t) * t;
        hi[axis] = std::floor(hi[axis] / t) * t;
    }
}

// Surfaces are clipped instead of testing corners, because a large box can cover the rectangle
// with every corner outside it. For a rectangle of -1 to 1 and a box of -10 to 10 in x and y with
// z from -20 to -5, no corner qualifies, yet the clipped faces give near 5 and far 20.
bool ShadowCamera::FitNearFar(float& near, float& far, const Vector3& lightMin, const Vector3& lightMax,
                              const Vector3 corners[8]) {
    float lo = 3.402823466e38f, hi = -3.402823466e38f;
    bool any = false;
    for (const auto& tri : kBoxTriangles) {
        // Four clips can raise a triangle to seven vertices at most, so ten slots suffice. The
        // passes alternate between the arrays, and the fourth leaves its result in `a`.
        Vector3 a[10], b[10];
        a[0] = corners[tri[0]];
        a[1] = corners[tri[1]];
        a[2] = corners[tri[2]];
        int32_t n = 3;
        n = ClipPolygon(a, n, b, 0, lightMin.x, 1.0f);
        n = ClipPolygon(b, n, a, 0, lightMax.x, -1.0f);
        n = ClipPolygon(a, n, b, 1, lightMin.y, 1.0f);
        n = ClipPolygon(b, n, a, 1, lightMax.y, -1.0f);
        for (int32_t i = 0; i < n; ++i) {
            lo = std::min(lo, -a[i].z);
            hi = std::max(hi, -a[i].z);
            any = true;
        }
    }
    if (!any) return false;
    near = lo;
    far = hi;
    return true;
}

Camera* ShadowCamera::MakeLocalShadowCameras(LinearHeap* heap, Matrix4* matrices, int32_t& count,
                                             const LocalShadowLight& light, float depthBias) {
    // Cleared first, so each null return leaves a count of 0. `matrices` may be null; otherwise it
    // needs room for one matrix for type 1 and four for other types.
    count = 0;
    if (!heap) return nullptr;
    const float near = std::max(light.mNearClip, kMinNearClip);
    if (light.mType == 1) {
        Camera* camera = heap->New<Camera>();
        if (!camera) return nullptr;
        camera->SetAllowReversedDepth(false);
        camera->SetHFOV(light.mConeAngle * kConeToHFOV);
        camera->SetAspectRatio(1.0f);
        camera->SetNearClip(near);
        camera->SetFarClip(light.mRange);
        camera->SetWorldMatrix(ShadowWorldMatrix(light.mRotation, light.mPosition));
        if (matrices) ShadowMatrixFromTransform(matrices[0], *camera, depthBias);
        count = 1;
        return camera;
    }
    // The array index is the face number, and matrices[i] belongs to cameras[i].
    Camera* cameras = heap->NewArray<Camera>(4);
    if (!cameras) return nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        SetupTetrahedronFace(cameras[i], i, light.mPosition, light.mRange, near);
        if (matrices) ShadowMatrixFromTransform(matrices[i], cameras[i], depthBias);
    }
    count = 4;
    return cameras;
}

Camera* ShadowCamera::MakeDirectionalShadowCamera(LinearHeap* heap, Camera& viewCamera,
                                                  const Vector3& lightPosition, const Quaternion& lightRotation,
                                                  const Vector3& boundsMin, const Vector3& boundsMax,
                                                  float sliceNear, float sliceFar) {
    if (!heap) return nullptr;
    Vector3 frustum[8];
    viewCamera.GetFrustumCornersWorld(frustum, sliceNear, sliceFar);
    Camera* camera = heap->New<Camera>();
    if (!camera ||
        !ShadowCameraFit::FitShadowCameraToFrustum(*camera, frustum, lightPosition, lightRotation, boundsMin, boundsMax))
        return nullptr;
    // The depth clamp narrows the projection's depth range to the slice's
    // own; the clips keep the fitted range.
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f, near = 0.0f, far = 0.0f;
    if (kDirectionalDepthClamp && camera->GetProjectionOverride(left, right, top, bottom, near, far)) {
        const Matrix4 view = camera->GetViewMatrix();
        float frustumNear = 3.402823466e38f, frustumFar = -3.402823466e38f;
        for (const Vector3& corner : frustum) {
            const float depth = -(corner * view).z;
            frustumNear = std::min(frustumNear, depth);
            frustumFar = std::max(frustumFar, depth);
        }
        // The ranges are intersected: a fitted 2 to 50 and a slice of 10 to 80 leave 10 to 50 in
        // the projection, while the camera's near and far clip remain 2 and 50.
        camera->SetProjectionOverride(left, right, top, bottom, std::max(near, frustumNear),
                                      std::min(far, frustumFar));
    }
    return camera;
}

ShadowAtlasRegion ShadowCamera::AddShadowTarget(RenderTargetRegistry* registry, int32_t width, int32_t height,
                                                int32_t format, int32_t mipCount, const char* name) {
    ShadowAtlasRegion region;
    if (!registry || width <= 0 || height <= 0) return region;
    RenderTargetDesc desc;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mDepth = 1;
    desc.mArraySize = 1;
    desc.mMipCount = std::max(mipCount, 1);
    desc.mUsage = format;
    desc.mTargetKind = 1;
    desc.mClearDepth = 1.0f;
    region.mTarget = RenderView::AddTransientTarget(registry, desc);
    if (region.mTarget >= 0) RenderView::SetTransientTargetName(registry, region.mTarget, "ShadowMap %s", name ? name : "");
    return region;
}


ShadowAtlasRegion ShadowCamera::AllocateAtlasRegion(ShadowMapAtlas* atlas, RenderTargetRegistry* view,
                                                    int32_t width, int32_t height, int32_t key) {
    // The key comes before width and height in this call, unlike in this method's own list.
    const ShadowMapPlacement placed = ShadowMapAtlas::Allocate(atlas, view, key, width, height);
    ShadowAtlasRegion region;
    region.mTarget = placed.mRenderTarget;
    region.mOffsetX = placed.mUOffset;
    region.mOffsetY = placed.mVOffset;
    region.mScaleX = placed.mUScale;
    region.mScaleY = placed.mVScale;
    return region;
}
