// Plane and Frustum: moving them by a matrix.
#include "gameengine/core/math/plane.h"

#include "gameengine/core/math/matrix4.h"

void Plane::Transform(const Matrix4& m) {
    const Vector3 nearest = mNormal * -mD;
    const float w = nearest.x * m.m[0][3] + nearest.y * m.m[1][3] + nearest.z * m.m[2][3] + m.m[3][3];
    Vector3 moved = nearest * m;
    // A point the matrix sends to infinity has no place to divide into.
    if (w != 0.0f) moved = moved * (1.0f / w);
    const Vector3 n{mNormal.x * m.m[0][0] + mNormal.y * m.m[1][0] + mNormal.z * m.m[2][0],
                    mNormal.x * m.m[0][1] + mNormal.y * m.m[1][1] + mNormal.z * m.m[2][1],
                    mNormal.x * m.m[0][2] + mNormal.y * m.m[1][2] + mNormal.z * m.m[2][2]};
    mNormal = n;
    mD = -Dot(moved, n);
}

void Frustum::Transform(const Matrix4& m) {
    const int32_t count = mPlaneCount < 0 ? 0 : mPlaneCount > kMaxPlanes ? kMaxPlanes : mPlaneCount;
    for (int32_t i = 0; i < count; ++i)
        mPlanes[i].Transform(m);
}
