// Small geometry records: BoundingBox, Sphere, Polar and Rect.
#pragma once

#include <cstdint>

#include "gameengine/core/vector.h"

// Axis-aligned box between two corners.
struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    bool operator==(const BoundingBox&) const = default;
};

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    bool operator==(const Sphere&) const = default;
};

// Spherical coordinates: radius, then two angles in radians.
struct Polar {
    float mR = 0.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    bool operator==(const Polar&) const = default;
};

// Integer rectangle, in memory as left, top, right, bottom (streams name the
// members in the order left, right, top, bottom).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

static_assert(sizeof(BoundingBox) == 24 && alignof(BoundingBox) == 4);
static_assert(sizeof(Sphere) == 16 && alignof(Sphere) == 4);
static_assert(sizeof(Polar) == 12 && alignof(Polar) == 4);
static_assert(sizeof(Rect) == 16 && alignof(Rect) == 4);
