// The fitting of orthographic shadow cameras: each operation places the
// camera, moves a set of world-space points into its view space and writes
// their bounds as the camera's projection override (x and y from one point
// set, depth -z from another) and as its near and far clip.
//
// Cascade slices and single casters are snapped to whole texels of the map's
// usable size (size - 2 x border); the cascade and the two posed fits clip
// the depth box to the x/y bounds (ShadowCamera::FitNearFar), so the depth
// range covers only what can fall into the map. A fit whose clipped box is
// empty answers false and leaves the projection override as it was.
#pragma once

#include <cstdint>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

class Camera;

struct ShadowCameraFit {
    static constexpr float kBorderTexels = 1.0f;
    static constexpr float kCasterEyeDistance = 0.7f;  // of the caster box diagonal
    static constexpr float kMinCasterDepth = 5.0f;
    // Bit 0 of the render feature word: the caster's depth range is kept as fitted.
    static constexpr uint32_t kFeatureTightCasterDepth = 1u;

    // Looks from `eye` at `target`; x/y bound the view camera's frustum
    // between sliceNear and sliceFar, depth the receiver box.
    static bool FitCascadeShadowCamera(Camera& shadow, Camera& view, float mapSize, const Vector3& eye,
                                       const Vector3& target, const Vector3& receiverMin,
                                       const Vector3& receiverMax, float sliceNear, float sliceFar);
    // Looks at the caster's centre from 0.7 box diagonals against the light
    // direction; bounds and depth from its eight corners, not clipped.
    // Unless the tight-depth feature bit is set the depth range is at least
    // kMinCasterDepth.
    static void FitCasterShadowCamera(Camera& shadow, float mapSize, const Vector3& lightDirection,
                                      const Vector3& casterCentre, const Vector3 casterCorners[8],
                                      uint32_t renderFeatures);
    // The given pose; x/y from the eight frustum corners, depth from the box; aspect 1.
    static bool FitShadowCameraToFrustum(Camera& shadow, const Vector3 frustumCorners[8], const Vector3& position,
                                         const Quaternion& rotation, const Vector3& boxMin, const Vector3& boxMax);
    // The given pose; x/y and depth from the box's corners; aspect 1.
    static bool FitShadowCameraToCorners(Camera& shadow, const Vector3& position, const Quaternion& rotation,
                                         const Vector3& boxMin, const Vector3& boxMax);
};
