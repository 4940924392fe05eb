// Plane and Frustum: moved by translations and rotations, and only the
// frustum's planes in use.
#include "gameengine/core/math/plane.h"

#include <gtest/gtest.h>

#include "core/mathtest.h"
#include "gameengine/core/math/matrix4.h"

namespace plane_test {

::testing::AssertionResult NearPlane(const Plane& got, const Plane& want) {
    if (Near(got.mNormal, want.mNormal) && std::fabs(got.mD - want.mD) <= 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.mNormal << " d " << got.mD;
}

TEST(Plane, MovesWithTheMatrix) {
    Matrix4 up;
    MatrixTranslation(up, Vector3(0, 5, 0));
    Matrix4 turn;
    MatrixRotationZ(turn, kPi / 2);
    const struct {
        Plane mPlane;
        const Matrix4* mpMatrix;
        Plane mWant;
    } kCases[] = {
        {{{0, 1, 0}, 0}, &up, {{0, 1, 0}, -5}},   // y = 0 becomes y = 5
        {{{0, 1, 0}, -2}, &up, {{0, 1, 0}, -7}},  // y = 2 becomes y = 7
        {{{1, 0, 0}, 0}, &up, {{1, 0, 0}, 0}},    // moved along itself
        {{{1, 0, 0}, -3}, &turn, {{0, 1, 0}, -3}},
    };
    for (const auto& c : kCases) {
        Plane p = c.mPlane;
        p.Transform(*c.mpMatrix);
        EXPECT_TRUE(NearPlane(p, c.mWant));
    }
}

TEST(Frustum, MovesOnlyThePlanesInUse) {
    Frustum f;
    for (int i = 0; i < Frustum::kMaxPlanes; ++i)
        f.mPlanes[i] = {{0, 1, 0}, float(-i)};
    f.mPlaneCount = 4;
    Matrix4 up;
    MatrixTranslation(up, Vector3(0, 5, 0));
    f.Transform(up);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(NearPlane(f.mPlanes[i], {{0, 1, 0}, float(-i - 5)})) << i;
    for (int i = 4; i < Frustum::kMaxPlanes; ++i)
        EXPECT_EQ(f.mPlanes[i], (Plane{{0, 1, 0}, float(-i)})) << i;
    // A count out of range moves at most the six it has.
    f.mPlaneCount = 99;
    f.Transform(up);
    EXPECT_TRUE(NearPlane(f.mPlanes[5], {{0, 1, 0}, -10}));
}

}  // namespace plane_test
