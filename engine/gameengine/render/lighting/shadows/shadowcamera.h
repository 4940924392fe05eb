// ShadowCamera: the set-up of the cameras shadow maps are rendered through
// (a spot light's one camera, a point light's four tetrahedral faces packed
// into one square map, a directional light's fitted orthographic camera), the
// matrices from world space into shadow-map texture space, and the fitting
// routines (near/far fitting of a box, texel snapping).
//
// Conventions: row vectors (p' = p x M); a camera looks along its world +Z,
// which its view maps to -Z, so view-space depth is -z. Box corners are
// numbered by bits: corner i takes the maximum x when bit 0 is set, the
// maximum y for bit 1 and the maximum z for bit 2.
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

class Camera;
class LinearHeap;
class RenderTargetRegistry;
class ShadowMapAtlas;

// The shadowed local light as its cameras need it.
struct LocalShadowLight {
    int32_t mType = 0;  // 0 point, 1 spot (the environment light types)
    Vector3 mPosition;
    Quaternion mRotation;
    float mRange = 0.0f;
    float mNearClip = 0.0f;
    float mConeAngle = 0.0f;  // radians, the full cone
};

// A face's viewport inside the square map (units of the caller's choice)
// with its culling planes; inside is n . p + w >= 0.
struct ShadowFaceViewport {
    static constexpr int32_t kMaxPlanes = 10;
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mX = 0.0f;
    float mY = 0.0f;
    Vector4 mPlanes[kMaxPlanes];
    int32_t mPlaneCount = 0;
};

// Where a shadow map lies: its page's target and its part of the page.
struct ShadowAtlasRegion {
    int32_t mTarget = -1;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
};

struct ShadowCamera {
    // Fixed tunables of this build.
    static constexpr float kFaceFovMargin = 3.0f;  // degrees
    static constexpr float kMinNearClip = 0.02f;
    static constexpr bool kHalvesLayout = true;  // else the quadrant layout
    static constexpr bool kFaceSidePlanes = true;
    static constexpr bool kDirectionalDepthClamp = true;
    // Cone angle (radians) to the horizontal field of view (degrees x 4/3).
    static constexpr float kConeToHFOV = 76.39437f;

    enum Layout : int32_t { eLayout_Quadrant = 0, eLayout_Halves = 1 };

    // The orientation tables of both layouts, then the four face texture
    // matrices (view x projection x texture transform of a face camera at
    // the origin, near 1, far 100, bias 0) into SetTetrahedralFaceMatrix.
    // Called while the render utilities are initialised.
    static void InitTetrahedronFaces();

    // Wide and narrow face angles (degrees) for a margin.
    static void FaceFieldOfView(float margin, float& wide, float& narrow);
    // The vertical field of view (degrees) and aspect of a face.
    static void FaceProjection(int32_t layout, int32_t face, float& verticalDegrees, float& aspect);
    // Rz(roll) x Rx(pitch) x Ry(yaw) of the face in the layout.
    static Matrix4 FaceOrientation(int32_t layout, int32_t face);
    // (scale x, scale y, offset x, offset y) of the face in the layout.
    static Vector4 FaceViewportRect(int32_t layout, int32_t face);

    // Perspective, normal depth, the face's field of view and aspect, world
    // = the active layout's orientation placed at the light.
    static void SetupTetrahedronFace(Camera& camera, int32_t face, const Vector3& lightPosition, float far,
                                     float near);
    // Scales and offsets the viewport into the face's part of the map and,
    // with the side planes on, appends the face's three planes; answers 3.
    static int32_t SetFaceViewport(ShadowFaceViewport& viewport, int32_t face, const Vector3& lightPosition);
    // The face's three side planes (n, -n . light position); answers 3.
    static int32_t FacePlanes(Vector4 out[3], int32_t face, const Vector3& lightPosition);

    // Clip x, y in [-1, 1] to texture coordinates (y down), depth moved by -bias.
    static Matrix4 TextureTransform(float depthBias);
    // The camera's cached view x projection x texture transform.
    static void ShadowMatrix(Matrix4& out, Camera& camera, float depthBias);
    // The same with the view taken from the camera's current world transform.
    static void ShadowMatrixFromTransform(Matrix4& out, Camera& camera, float depthBias);
    // ShadowMatrix kept inside a border of `border` texels of the tile.
    static void ShadowMatrixInTile(Matrix4& out, Camera& camera, float depthBias, float resolution,
                                   float border);
    // size x 0.5 x resolution / sqrt(area); 0 for an area that is not positive.
    static float TexelDensity(float size, float area, float resolution);
    // Grows every axis by half a texel and floors both corners to whole
    // texels of the grown box. An axis of zero extent is left alone (its
    // texel would be zero and the corners 0/0).
    static void SnapToTexels(Vector3& min, Vector3& max, float resolution);
    // Clips the box's twelve triangles (eight light-space corners) to the
    // x/y rectangle; near and far become the smallest and largest depth (-z)
    // that remains. False, with near and far unchanged, when nothing does.
    static bool FitNearFar(float& near, float& far, const Vector3& lightMin, const Vector3& lightMax,
                           const Vector3 corners[8]);

    // A transient target of kind 1 (depth 1, one slice, clear depth 1.0)
    // named "ShadowMap <name>"; the region is the whole target.
    static ShadowAtlasRegion AddShadowTarget(RenderTargetRegistry* registry, int32_t width, int32_t height,
                                             int32_t format, int32_t mipCount, const char* name);
    // A region of the atlas: the pages of the key in creation order, the
    // first that holds it; else a new page of the key unless the atlas's
    // page limit is reached, when the region is {-1, 0, 0, 1, 1}.
    static ShadowAtlasRegion AllocateAtlasRegion(ShadowMapAtlas* atlas, RenderTargetRegistry* view, int32_t width,
                                                 int32_t height, int32_t key);

    // The light's cameras on the heap (one for a spot light, four for a
    // point light) and their shadow matrices into `matrices`; `count` is set.
    static Camera* MakeLocalShadowCameras(LinearHeap* heap, Matrix4* matrices, int32_t& count,
                                          const LocalShadowLight& light, float depthBias);
    // An orthographic camera on the heap whose x/y cover the view camera's
    // slice and whose depth covers the part of the box inside them; null
    // when the box lies outside the slice's x/y extents.
    static Camera* MakeDirectionalShadowCamera(LinearHeap* heap, Camera& viewCamera,
                                               const Vector3& lightPosition, const Quaternion& lightRotation,
                                               const Vector3& boundsMin, const Vector3& boundsMax,
                                               float sliceNear, float sliceFar);
};
