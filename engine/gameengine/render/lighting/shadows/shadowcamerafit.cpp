/*
 * Places a shadow camera, measures world-space points in its view space and writes the result back
 * as an orthographic projection. The pose must be set first, since the light view that all points
 * go through is read from the camera itself. The rectangle and the depth range gather in a
 * LightBounds. Where texel snapping applies it comes before the depth is settled, so that the
 * depth belongs to the final rectangle. WriteBox is the last step that stores the bounds, so a fit
 * that fails has already moved the camera but not changed its projection.
 */
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

constexpr float kHuge = 3.402823466e38f;

// Starts inverted, so the first point added sets both ends. Rectangle and depth are added
// separately because they may come from different point sets. The z members stay 0, an axis
// without extent, which SnapToTexels passes over.
struct LightBounds {
    Vector3 mMin{kHuge, kHuge, 0.0f};
    Vector3 mMax{-kHuge, -kHuge, 0.0f};
    float mNear = kHuge;
    float mFar = -kHuge;

    void AddXY(const Vector3& p) {
        mMin.x = std::min(mMin.x, p.x);
        mMin.y = std::min(mMin.y, p.y);
        mMax.x = std::max(mMax.x, p.x);
        mMax.y = std::max(mMax.y, p.y);
    }
    void AddDepth(const Vector3& p) {
        mNear = std::min(mNear, -p.z);
        mFar = std::max(mFar, -p.z);
    }
};

// The numbering must match the triangle table FitNearFar clips: corner 5 is binary 101, hence
// maximum x, minimum y, maximum z. Another order would stretch triangles across the inside of the
// box.
void BoxCorners(Vector3 out[8], const Vector3& lo, const Vector3& hi) {
    for (int32_t i = 0; i < 8; ++i)
        out[i] = Vector3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
}

// A camera without an agent takes its pose from its world matrix.
void PlaceCamera(Camera& camera, const Vector3& position, const Quaternion& rotation) {
    Matrix4 world;
    MatrixRotationTranslation(world, rotation, position);
    camera.SetWorldMatrix(world);
}

void LookFromTo(Camera& camera, const Vector3& eye, const Vector3& target) {
    Vector3 d = target - eye;
    // The limit is on the squared length, so points closer than about 1e-6 count as one and +Z is
    // taken instead. The negated test also catches NaN.
    if (!(Dot(d, d) > 1e-12f)) d = Vector3(0.0f, 0.0f, 1.0f);
    camera.SetPositionAndTarget(eye, eye + d);
}

// A box of no extent on an axis would give a projection of infinite scale:
// such an axis is opened by kMinExtent around its value.
constexpr float kMinExtent = 1e-4f;

// An axis from 2 to 2 becomes 1.99995 to 2.00005; wider axes are left as they are.
void OpenAxis(float& lo, float& hi) {
    if (hi - lo >= kMinExtent) return;
    const float mid = (lo + hi) * 0.5f;
    lo = mid - kMinExtent * 0.5f;
    hi = mid + kMinExtent * 0.5f;
}

// The bounds come by value, so opening an axis doesn't reach the caller's copy. A depth range that
// is too thin is opened at the far end only, which keeps the near plane where it was fitted.
void WriteBox(Camera& camera, LightBounds b, float near, float far) {
    OpenAxis(b.mMin.x, b.mMax.x);
    OpenAxis(b.mMin.y, b.mMax.y);
    if (!(far - near >= kMinExtent)) far = near + kMinExtent;
    camera.SetAllowReversedDepth(false);
    camera.SetProjectionOverride(b.mMin.x, b.mMax.x, b.mMax.y, b.mMin.y, near, far);
    camera.SetNearClip(near);
    camera.SetFarClip(far);
}

// A 1024 map leaves 1022 texels between its borders. A map of 2 texels or fewer gives no positive
// size, and SnapToTexels then leaves the bounds alone.
float UsableSize(float mapSize) { return mapSize - 2.0f * ShadowCameraFit::kBorderTexels; }

}  // namespace

bool ShadowCameraFit::FitCascadeShadowCamera(Camera& shadow, Camera& view, float mapSize, const Vector3& eye,
                                             const Vector3& target, const Vector3& receiverMin,
                                             const Vector3& receiverMax, float sliceNear, float sliceFar) {
    LookFromTo(shadow, eye, target);
    const Matrix4 lightView = shadow.GetViewMatrix();
    Vector3 frustum[8];
    view.GetFrustumCornersWorld(frustum, sliceNear, sliceFar);
    LightBounds b;
    for (const Vector3& p : frustum) b.AddXY(p * lightView);
    Vector3 box[8];
    BoxCorners(box, receiverMin, receiverMax);
    for (Vector3& p : box) {
        p = p * lightView;
        b.AddDepth(p);
    }
    // Snapping moves the rectangle, so it has to come before FitNearFar; clipping against the old
    // one could miss depth in the strip that was gained.
    ShadowCamera::SnapToTexels(b.mMin, b.mMax, UsableSize(mapSize));
    float near = b.mNear, far = b.mFar;
    if (!ShadowCamera::FitNearFar(near, far, b.mMin, b.mMax, box)) return false;
    WriteBox(shadow, b, near, far);
    return true;
}

void ShadowCameraFit::FitCasterShadowCamera(Camera& shadow, float mapSize, const Vector3& lightDirection,
                                            const Vector3& casterCentre, const Vector3 casterCorners[8],
                                            uint32_t renderFeatures) {
    // Corners 0 and 7 are opposite ends only under the bit numbering, so the caller's array must
    // follow it.
    const Vector3 diagonal = casterCorners[7] - casterCorners[0];
    const float d = std::sqrt(Dot(diagonal, diagonal));
    Vector3 dir = lightDirection;
    if (!(Dot(dir, dir) > 1e-12f)) dir = Vector3(0.0f, 0.0f, 1.0f);
    // A caster of no extent still needs an eye apart from its centre.
    const float distance = d > 0.0f ? d * kCasterEyeDistance : 1.0f;
    // For a unit direction and a diagonal of 10 the eye stands 7 from the centre. Corners lie at
    // most 5 from the middle of the box, so with the centre there, depth stays within 2 to 12, in
    // front of the eye.
    LookFromTo(shadow, casterCentre - dir * distance, casterCentre);
    const Matrix4 lightView = shadow.GetViewMatrix();
    LightBounds b;
    for (int32_t i = 0; i < 8; ++i) {
        const Vector3 p = casterCorners[i] * lightView;
        b.AddXY(p);
        b.AddDepth(p);
    }
    ShadowCamera::SnapToTexels(b.mMin, b.mMax, UsableSize(mapSize));
    float far = b.mFar;
    // Without the feature bit a caster spanning depth 2 to 3 gets a range of 2 to 7.
    if (!(renderFeatures & kFeatureTightCasterDepth)) far = b.mNear + std::max(kMinCasterDepth, b.mFar - b.mNear);
    WriteBox(shadow, b, b.mNear, far);
}

bool ShadowCameraFit::FitShadowCameraToFrustum(Camera& shadow, const Vector3 frustumCorners[8],
                                               const Vector3& position, const Quaternion& rotation,
                                               const Vector3& boxMin, const Vector3& boxMax) {
    PlaceCamera(shadow, position, rotation);
    const Matrix4 lightView = shadow.GetViewMatrix();
    LightBounds b;
    for (int32_t i = 0; i < 8; ++i) b.AddXY(frustumCorners[i] * lightView);
    Vector3 box[8];
    BoxCorners(box, boxMin, boxMax);
    for (Vector3& p : box) p = p * lightView;
    float near = 0.0f, far = 0.0f;
    // A false here makes MakeDirectionalShadowCamera return null.
    if (!ShadowCamera::FitNearFar(near, far, b.mMin, b.mMax, box)) return false;
    WriteBox(shadow, b, near, far);
    shadow.SetAspectRatio(1.0f);
    return true;
}

bool ShadowCameraFit::FitShadowCameraToCorners(Camera& shadow, const Vector3& position, const Quaternion& rotation,
                                               const Vector3& boxMin, const Vector3& boxMax) {
    PlaceCamera(shadow, position, rotation);
    const Matrix4 lightView = shadow.GetViewMatrix();
    Vector3 box[8];
    BoxCorners(box, boxMin, boxMax);
    LightBounds b;
    for (Vector3& p : box) {
        p = p * lightView;
        b.AddXY(p);
    }
    float near = 0.0f, far = 0.0f;
    // The rectangle bounds these same corners and points on a bound count as inside, so clipping
    // keeps the box's full depth.
    if (!ShadowCamera::FitNearFar(near, far, b.mMin, b.mMax, box)) return false;
    WriteBox(shadow, b, near, far);
    shadow.SetAspectRatio(1.0f);
    return true;
}
