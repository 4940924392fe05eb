// Plane: a normal and a distance, the bounding planes of view volumes.
#pragma once

#include "gameengine/core/math/vector.h"

// The points p with mNormal . p + mD = 0.
struct Plane {
    Vector3 mNormal;
    float mD = 0.0f;

    bool operator==(const Plane&) const = default;
};

static_assert(sizeof(Plane) == 16 && alignof(Plane) == 4);
