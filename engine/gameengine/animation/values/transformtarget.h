// TransformTarget: a transform to move towards, with separate rates for the
// position and the rotation (the walk animator steers an agent so).
#pragma once

#include "gameengine/core/math/transform.h"

struct TransformTarget {
    // `target` moved towards this transform by t x the rates: the position
    // linearly, the rotation along the shorter arc. Nothing is clamped, so
    // t = 1 with rates of 1 copies this transform.
    // Specified with no engine user named.
    void BlendInto(Transform& target, float t) const;

    Transform mTransform;
    float mPositionRate = 1.0f;
    float mRotationRate = 1.0f;
};
