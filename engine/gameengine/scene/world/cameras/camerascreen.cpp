// The camera's screen mapping: world points to normalised viewport
// positions and back, rays under a pixel, and world size per pixel.
#include <algorithm>
#include <cmath>

#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Half of a vertical field of view that is three quarters of mHFOV: 0.75 * 0.5 * pi / 180. With a
// scaled mHFOV of 60 degrees the vertical view is 45 and the half angle 22.5, whose tangent is
// 0.4142.
constexpr float kHalfVerticalRadiansPerDegree = 0.006544985f;
constexpr float kVerticalRadiansPerDegree = 0.01308997f;

const Vector3 kForward{0.0f, 0.0f, 1.0f};

bool HasViewport(const CameraViewport& v) { return v.mWidth != 0 && v.mHeight != 0; }

}  // namespace

Vector3 Camera::WorldToScreen(const Vector3& world) {
    if (!CameraViewport::Get().mbDeviceExists) return Vector3();
    return WorldToScreenUnchecked(world);
}

// x and y come back as viewport fractions, 0.5 at the centre, and z as camera-space depth. Camera
// +x maps to the left and +y to the top. Points behind the camera still project, mirrored, so z
// must be checked before x and y are trusted.
Vector3 Camera::WorldToLogicalScreen(const Vector3& world) {
    const CameraViewport& vp = CameraViewport::Get();
    // Without a viewport every position would divide by zero.
    if (!HasViewport(vp)) return Vector3();
    Ptr<Agent> hold(mpAgent);
    Vector3 v = ToCameraSpace(world);
    // A point in the camera plane counts as just behind it, which keeps the divisions below from
    // dividing by zero.
    if (v.z == 0.0f || std::isnan(v.z)) v.z = -1e-6f;
    const float w = float(vp.mWidth), h = float(vp.mHeight);
    const float t = std::tan(mHFOVScale * mHFOV * kHalfVerticalRadiansPerDegree);
    // Focal length in pixels. At 1280x720 and a scaled mHFOV of 60 it is 869, so camera-space (1,
    // 0, 10) lands at x = (640 - 86.9) / 1280 = 0.432.
    const float f = (h * 0.5f) / t;
    return {(w * 0.5f - f * v.x / v.z) / w, (h * 0.5f - f * v.y / v.z) / h, v.z};
}

Vector3 Camera::ScreenToWorld(int32_t x, int32_t y) { return ScreenToWorldAtDepth(x, y, mNearClip); }

Vector3 Camera::ScreenToWorldAtDepth(int32_t x, int32_t y, float depth) {
    const CameraViewport& vp = CameraViewport::Get();
    if (!vp.mbDeviceExists) return Vector3();
    if (!HasViewport(vp)) return kForward;
    const float halfW = float(vp.mWidth) * 0.5f, halfH = float(vp.mHeight) * 0.5f;
    const float t = std::tan(mHFOVScale * mHFOV * kHalfVerticalRadiansPerDegree);
    // World units per pixel at this depth: 0.4142 * 10 / 360 = 0.0115 at depth 10 and height 720,
    // so pixel 553 of 1280 gives camera x of about 1.
    const float s = t * depth / halfH;
    const Vector3 local{(halfW - float(x)) * s, (halfH - float(y)) * s, depth};
    return local * GetWorldMatrix();
}

// Inverse of WorldToLogicalScreen when given its x, y and z. Fractions outside 0 to 1 are not
// clamped.
Vector3 Camera::LogicalScreenToWorld(float nx, float ny, float depth) {
    const CameraViewport& vp = CameraViewport::Get();
    if (!HasViewport(vp)) return Vector3();
    const float halfW = float(vp.mWidth) * 0.5f, halfH = float(vp.mHeight) * 0.5f;
    const float t = std::tan(mHFOVScale * mHFOV * kHalfVerticalRadiansPerDegree);
    const float s = t * depth / halfH;
    const Vector3 local{(halfW - float(vp.mWidth) * nx) * s, (halfH - float(vp.mHeight) * ny) * s, depth};
    return FromCameraSpace(local);
}

Vector3 Camera::ViewportPixelToWorldDir(const Vector2& pixel) {
    const CameraViewport& vp = CameraViewport::Get();
    // Tested here because GetPickDirection answers a missing viewport with kForward, while this
    // method answers with a zero vector.
    if (!GameWindow::Get() || !vp.mbDeviceExists || !HasViewport(vp)) return Vector3();
    return GetPickDirection(int32_t(pixel.x), int32_t(pixel.y));
}

Vector3 Camera::GetPickDirection(int32_t x, int32_t y) {
    const CameraViewport& vp = CameraViewport::Get();
    if (!vp.mbDeviceExists || !HasViewport(vp)) return kForward;
    const float px = std::clamp(float(x), 0.0f, float(vp.mWidth));
    const float py = std::clamp(float(y), 0.0f, float(vp.mHeight));
    const float halfW = float(vp.mWidth) * 0.5f, halfH = float(vp.mHeight) * 0.5f;
    const float t = std::tan(mHFOVScale * mHFOV * kHalfVerticalRadiansPerDegree);
    const Matrix4& m = GetWorldMatrix();
    // Scaling the forward axis by the focal length in pixels lets the pixel offsets weigh the
    // other two axes directly.
    Vector3 d = m.GetRow3(0) * (halfW - px) + m.GetRow3(1) * (halfH - py) + m.GetRow3(2) * (halfH / t);
    d.Normalize();
    return d;
}

// Positions outside the viewport yield the ray at its nearest edge, through the clamp in
// GetPickDirection.
Vector3 Camera::ScreenToWorldDirectionAbsolute(int32_t x, int32_t y) {
    const CameraViewport& vp = CameraViewport::Get();
    return GetPickDirection(x - vp.mOffsetX, y - vp.mOffsetY);
}

Vector2 Camera::BackBufferToViewport(const Vector2& position) {
    const CameraViewport& vp = CameraViewport::Get();
    return {position.x - float(vp.mOffsetX), position.y - float(vp.mOffsetY)};
}

Vector2 Camera::NormalizedToViewport(const Vector2& position) {
    const CameraViewport& vp = CameraViewport::Get();
    return {float(vp.mWidth) * std::clamp(position.x, 0.0f, 1.0f),
            float(vp.mHeight) * std::clamp(position.y, 0.0f, 1.0f)};
}

namespace {

// The aspect ratio multiplies the angle, not the tangent: 45 degrees vertical at 1.778 gives 80
// horizontal, and tan 40 = 0.839.
float HalfHorizontalTangent(const Camera& camera) {
    return std::tan(camera.mHFOVScale * camera.mHFOV * kVerticalRadiansPerDegree * camera.GetAspectRatio() *
                    0.5f);
}

}  // namespace

// Keeps the sign of the depth, so a point behind the camera gives a negative scale.
float Camera::GetPixelScale(const Vector3& world) {
    return HalfHorizontalTangent(*this) * ToCameraSpace(world).z * 0.2f;
}

float Camera::GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) {
    float z = ToCameraSpace(world).z;
    if (maxDepth != 0.0f && std::fabs(z) > maxDepth) z = std::copysign(maxDepth, z);
    // Runs after the maximum, so the minimum wins if the limits cross. A limit of 0 is off, and
    // the sign of z survives: -50 with a maximum of 20 becomes -20.
    if (minDepth != 0.0f && std::fabs(z) < minDepth) z = std::copysign(minDepth, z);
    return HalfHorizontalTangent(*this) * z * 0.2f;
}

float Camera::GetPixelScaleMin(const Vector3& world, float minDepth) {
    return HalfHorizontalTangent(*this) * std::max(std::fabs(ToCameraSpace(world).z), minDepth) * 0.2f;
}

float Camera::GetDistanceForPixelSize(int32_t pixels) const {
    const float w = float(CameraViewport::Get().mWidth);
    // Depth at which one world unit spans the given pixels, which must not be 0: 1280 / (2 * 0.839
    // * 100) = 7.63 for 100 pixels.
    return 1.0f / (HalfHorizontalTangent(*this) * (2.0f / w) * float(pixels));
}
