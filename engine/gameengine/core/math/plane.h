// Plane and Frustum: planes as a normal and a distance, and the view volume
// made of up to six of them, moved by a matrix.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

class Matrix4;

// The points p with mNormal . p + mD = 0.
struct Plane {
    Vector3 mNormal;
    float mD = 0.0f;

    bool operator==(const Plane&) const = default;

    // The image of the plane under the matrix (row vectors): the point nearest
    // the origin moved by the whole matrix, the normal by its upper 3x3 only.
    // The normal is not normalised again and no inverse transpose is taken, so
    // the result is exact for rotations, translations and uniform scale.
    void Transform(const Matrix4& m);
};

struct Frustum {
    static constexpr int32_t kMaxPlanes = 6;

    Plane mPlanes[kMaxPlanes];
    int32_t mPlaneCount = 0;

    // Moves the planes in use, in order; the others are left as they are.
    void Transform(const Matrix4& m);
};

static_assert(sizeof(Plane) == 16 && alignof(Plane) == 4);
