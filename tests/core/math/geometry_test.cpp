// Tests of the geometry queries and solvers.
#include "gameengine/core/math/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/mathtest.h"

namespace {

const Transform kIdentity;

Transform At(float x, float y, float z, const Quaternion& rot = Quaternion::Identity) {
    return Transform(rot, Vector3(x, y, z));
}

}  // namespace

TEST(Geometry, DistancePointToLine) {
    EXPECT_FLOAT_EQ(DistancePointToLine({0, 0, 0}, {2, 0, 0}, {5, 3, 0}), 3.0f);
    EXPECT_FLOAT_EQ(DistancePointToLine({0, 0, 0}, {0, 0, 1}, {3, 4, -7}), 5.0f);
}

TEST(Geometry, ClosestPointOnSegmentAndRay) {
    const struct {
        Vector3 a, b, p, out;
    } cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {1, 0, 0}},
        {{0, 0, 0}, {2, 0, 0}, {-3, 1, 0}, {0, 0, 0}},  // before a
        {{0, 0, 0}, {2, 0, 0}, {9, 1, 0}, {2, 0, 0}},   // past b
        {{1, 1, 1}, {1, 1, 1}, {4, -2, 7}, {1, 1, 1}},  // a == b
    };
    for (const auto& c : cases) {
        Vector3 out;
        ClosestPointOnSegment(out, c.a, c.b, c.p);
        EXPECT_TRUE(Near(out, c.out)) << c.p;
    }
    Vector3 out;
    ClosestPointOnRay(out, {0, 0, 0}, {0, 2, 0}, {1, 10, 0});
    EXPECT_TRUE(Near(out, {0, 10, 0}));  // not limited to the direction's length
    ClosestPointOnRay(out, {0, 0, 0}, {0, 2, 0}, {1, -10, 0});
    EXPECT_TRUE(Near(out, {0, 0, 0}));
}

TEST(Geometry, ClosestPointsBetweenSegments) {
    Vector3 a, b;
    // Skew segments meeting over their interiors.
    ClosestPointsBetweenSegments({0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, a, &b);
    EXPECT_TRUE(Near(a, {1, 0, 0}));
    EXPECT_TRUE(Near(b, {1, 0, 1}));
    // Q's nearest point lies past its end: clamped to q1, then a follows it.
    ClosestPointsBetweenSegments({0, 0, 0}, {4, 0, 0}, {1, 3, 1}, {1, 1, 1}, a, &b);
    EXPECT_TRUE(Near(a, {1, 0, 0}));
    EXPECT_TRUE(Near(b, {1, 1, 1}));
    // Parallel: the point of P nearest q0 and the point of Q nearest that.
    ClosestPointsBetweenSegments({0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, a, &b);
    EXPECT_TRUE(Near(a, {1, 0, 0}));
    EXPECT_TRUE(Near(b, {2, 1, 0}));
    ClosestPointsBetweenSegments({0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, a);  // b not asked for
    EXPECT_TRUE(Near(a, {1, 0, 0}));
}

TEST(Geometry, CollinearSegmentsOverlap) {
    const struct {
        Vector3 p0, p1, p2, p3;
        bool overlap;
        int first, second;
    } cases[] = {
        {{0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 0, 0}, true, 2, 3},   // Q inside P
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {4, 0, 0}, true, 0, 1},   // P inside Q
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, true, 2, 1},   // staggered
        {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, true, 1, 3},   // staggered, Q reversed
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, false, 0, 0},  // apart on one line
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, false, 0, 0},  // parallel, not collinear
    };
    for (const auto& c : cases) {
        int first = -1, second = -1;
        EXPECT_EQ(CollinearSegmentsOverlap(c.p0, c.p1, c.p2, c.p3, first, second), c.overlap) << c.p2;
        if (!c.overlap) continue;
        EXPECT_EQ(first, c.first) << c.p2;
        EXPECT_EQ(second, c.second) << c.p2;
    }
}

TEST(Geometry, IntersectRayPlane) {
    const Vector4 groundAtTwo{0, 1, 0, -2};  // y = 2
    Vector3 hit;
    ASSERT_TRUE(IntersectRayPlane({1, 0, 1}, {1, 0.5f, 1}, groundAtTwo, hit));  // b short of the plane
    EXPECT_TRUE(Near(hit, {1, 2, 1}));
    EXPECT_FALSE(IntersectRayPlane({1, 0, 1}, {1, -1, 1}, groundAtTwo, hit));  // behind
    EXPECT_FALSE(IntersectRayPlane({1, 0, 1}, {3, 0, 1}, groundAtTwo, hit));   // parallel
}

TEST(Geometry, PointInTriangle) {
    const Vector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    for (const Vector3& p : {a, b, c, Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0.5f, 0.5f, 3)})
        EXPECT_TRUE(PointInTriangle(p, a, b, c)) << p;
    for (const Vector3& p : {Vector3(1.1f, 1.1f, 0), Vector3(-0.1f, 1, 0), Vector3(1, -0.01f, 0)})
        EXPECT_FALSE(PointInTriangle(p, a, b, c)) << p;
}

TEST(Geometry, ClosestPointOnTriangle) {
    const Vector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    Vector3 out;
    ClosestPointOnTriangle(out, {0.5f, 0.5f, 4}, a, b, c);
    EXPECT_TRUE(Near(out, {0.5f, 0.5f, 0}));
    ClosestPointOnTriangle(out, {3, 3, 1}, a, b, c);  // nearest to edge bc
    EXPECT_TRUE(Near(out, {1, 1, 0}));
    ClosestPointOnTriangle(out, {-1, -1, 0}, a, b, c);  // nearest to vertex a
    EXPECT_TRUE(Near(out, a));
}

TEST(Geometry, Areas) {
    EXPECT_FLOAT_EQ(TriangleArea2D({0, 0}, {2, 0}, {0, 2}), 2.0f);
    EXPECT_FLOAT_EQ(TriangleArea2D({0, 0}, {0, 2}, {2, 0}), -2.0f);
    EXPECT_FLOAT_EQ(TriangleArea3D({0, 0, 0}, {0, 0, 3}, {0, 4, 0}), 6.0f);
    EXPECT_FLOAT_EQ(HalfCross2D({2, 0}, {0, 3}), 3.0f);
    const float identity[3] = {1, 0, 1};
    const float doubled[3] = {2, 0, 2};
    EXPECT_FLOAT_EQ(TriangleArea2DTransformed({0, 0}, {2, 0}, {0, 2}, identity), 2.0f);
    EXPECT_FLOAT_EQ(TriangleArea2DTransformed({0, 0}, {2, 0}, {0, 2}, doubled), 8.0f);
    Vector2 v;
    const float m[3] = {1, 2, 3};
    MulSymmetric2x2(v, {1, 1}, m);
    EXPECT_EQ(v, Vector2(3, 5));
    const Vector3 square[] = {{0, 0, 9}, {2, 0, 9}, {2, 2, 9}, {0, 2, 9}};
    EXPECT_FLOAT_EQ(PolygonArea(square, 4), 4.0f);
    EXPECT_EQ(PolygonArea(square, 0), 0.0f);
}

TEST(Geometry, SolveQuadratic) {
    float r1, r2;
    ASSERT_TRUE(SolveQuadratic(1, 0, -1, r1, r2));
    EXPECT_FLOAT_EQ(std::min(r1, r2), -1.0f);
    EXPECT_FLOAT_EQ(std::max(r1, r2), 1.0f);
    EXPECT_FALSE(SolveQuadratic(1, 2, 1, r1, r2));  // double root
    EXPECT_FALSE(SolveQuadratic(1, 0, 1, r1, r2));
    ASSERT_TRUE(SolveQuadratic(2, -10, 12, r1, r2));  // 2 (x - 2)(x - 3)
    EXPECT_FLOAT_EQ(std::min(r1, r2), 2.0f);
    EXPECT_FLOAT_EQ(std::max(r1, r2), 3.0f);
}

TEST(Geometry, SolveCubic) {
    // Coefficients of a + b x + c x^2 + d x^3, and the roots in any order.
    const struct {
        float a, b, c, d;
        int count;
        float roots[3];
    } cases[] = {
        {-6, 11, -6, 1, 3, {1, 2, 3}},  // (x - 1)(x - 2)(x - 3)
        {6, -5, -2, 1, 3, {-2, 1, 3}},  // (x + 2)(x - 1)(x - 3)
        {2, -3, 0, 1, 2, {-2, 1, 0}},   // (x - 1)^2 (x + 2)
        {-4, 8, -5, 1, 2, {1, 2, 0}},   // (x - 1)(x - 2)^2
        {-1, 0, 0, 1, 1, {1, 0, 0}},    // x^3 = 1
        {-1, 1, -1, 1, 1, {1, 0, 0}},   // (x - 1)(x^2 + 1)
        {-16, 0, 0, 2, 1, {2, 0, 0}},   // 2 x^3 = 16
        {0, 0, 0, 1, 1, {0, 0, 0}},     // triple root at 0
    };
    for (const auto& c : cases) {
        float r[3] = {9, 9, 9};
        ASSERT_EQ(SolveCubic(c.a, c.b, c.c, c.d, r[0], r[1], r[2]), c.count) << c.a << " " << c.b;
        std::sort(r, r + std::clamp(c.count, 0, 3));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], c.roots[i], 1e-3f) << c.a << " " << c.b << " root " << i;
    }
}

TEST(Geometry, TangentFrame) {
    Vector3 t, b;
    ComputeTangentFrame({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0}, {1, 0}, {0, 1}, t, b);
    EXPECT_TRUE(Near(t, {1, 0, 0}));
    EXPECT_TRUE(Near(b, {0, 1, 0}));
    // Texture mirrored in u: the tangent turns round.
    ComputeTangent(t, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {1, 0}, {0, 0}, {1, 1});
    EXPECT_TRUE(Near(t, {-1, 0, 0}));
    ComputeBitangent(b, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {1, 0}, {0, 0}, {1, 1});
    EXPECT_TRUE(Near(b, {0, 1, 0}));
    ComputeTangentFrame({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0}, {1, 1}, {2, 2}, t, b);  // degenerate uv
    EXPECT_EQ(t, Vector3());
    EXPECT_EQ(b, Vector3());
}

TEST(Geometry, PlacedSpheres) {
    const Sphere unit{{0, 0, 0}, 1};
    const Sphere small{{0, 0, 0}, 0.5f};
    EXPECT_TRUE(SpheresOverlap(unit, kIdentity, unit, At(1.9f, 0, 0)));
    EXPECT_FALSE(SpheresOverlap(unit, kIdentity, unit, At(2, 0, 0)));  // touching is not overlapping
    // The centre is placed by the transform: offset (1, 0, 0) turned a quarter about Y is (0, 0, -1).
    const Sphere offset{{1, 0, 0}, 0.5f};
    EXPECT_TRUE(SpheresOverlap(offset, At(0, 0, 0, AxisAngle({0, 1, 0}, kPi / 2)), small, At(0, 0, -1.5f)));
    EXPECT_TRUE(SphereContainsSphere(unit, kIdentity, small, At(0.4f, 0, 0)));
    EXPECT_FALSE(SphereContainsSphere(unit, kIdentity, small, At(0.5f, 0, 0)));
}

TEST(Geometry, PlacedSphereAndBox) {
    const Sphere s{{0, 0, 0}, 0.5f};
    const Transform turned = At(10, 0, 0, AxisAngle({0, 0, 1}, kPi / 4));
    // The box turned 45 degrees about Z: its corner reaches sqrt(2) along x.
    EXPECT_TRUE(SphereOverlapsBox(kUnitBox, turned, s, At(10 + 1.414f + 0.45f, 0, 0)));
    // The test widens the box by r on each of its own axes: the centre 2.2 out
    // along the diagonal lies 1.556 out on each axis, beyond 1 + r.
    EXPECT_FALSE(SphereOverlapsBox(kUnitBox, turned, s, At(10 + 2.2f, 0, 0)));
    EXPECT_TRUE(SphereOverlapsBox(kUnitBox, kIdentity, s, At(1.5f, 0, 0)));  // bounds included
    EXPECT_TRUE(SphereInsideBox(kUnitBox, kIdentity, s, At(0.5f, 0, 0)));
    EXPECT_FALSE(SphereInsideBox(kUnitBox, kIdentity, s, At(0.6f, 0, 0)));
    EXPECT_TRUE(BoxInsideSphere(Sphere{{0, 0, 0}, 1.75f}, kIdentity, kUnitBox, kIdentity));
    EXPECT_FALSE(BoxInsideSphere(Sphere{{0, 0, 0}, 1.7f}, kIdentity, kUnitBox, kIdentity));
}

TEST(Geometry, TestBoxesOverlap) {
    EXPECT_TRUE(TestBoxesOverlap(kUnitBox, kIdentity, kUnitBox, At(1.9f, 0, 0)));
    EXPECT_FALSE(TestBoxesOverlap(kUnitBox, kIdentity, kUnitBox, At(2.1f, 0, 0)));
    EXPECT_FALSE(TestBoxesOverlap(kUnitBox, kIdentity, kUnitBox, At(3.5f, 0, 0)));  // early out
    // Turned 45 degrees about Z, the box's corner reaches into the other.
    const Quaternion turn = AxisAngle({0, 0, 1}, kPi / 4);
    EXPECT_TRUE(TestBoxesOverlap(kUnitBox, At(0, 0, 0, turn), kUnitBox, At(2.1f, 0, 0)));
    // Apart along a cross-product axis only: both turned about different axes, offset diagonally.
    EXPECT_FALSE(TestBoxesOverlap(kUnitBox, At(0, 0, 0, turn), kUnitBox,
                                  At(2.5f, 2.5f, 0, AxisAngle({1, 0, 0}, kPi / 4))));
    // A long thin box overlapping at its far end.
    const BoundingBox rod{{0, -0.1f, -0.1f}, {5, 0.1f, 0.1f}};
    EXPECT_TRUE(TestBoxesOverlap(rod, kIdentity, kUnitBox, At(4.5f, 0, 0)));
}

TEST(Geometry, ConeBoundingSphere) {
    const Vector3 apex{1, 2, 3};
    const Vector3 dir{0, 0, -1};
    const float range = 4.0f;
    for (float angle : {0.5f, 1.2f, 2.0f, 3.0f}) {
        Sphere s;
        ComputeConeBoundingSphere(s, apex, dir, range, angle);
        const float h = angle * 0.5f;
        const Vector3 rim = apex + (dir * std::cos(h) + Vector3(1, 0, 0) * std::sin(h)) * range;
        EXPECT_NEAR((rim - s.mCenter).Length(), s.mRadius, 1e-4f) << angle;  // the rim lies on the sphere
        EXPECT_LE((apex - s.mCenter).Length(), s.mRadius + 1e-4f) << angle;
    }
    Sphere narrow;
    ComputeConeBoundingSphere(narrow, apex, dir, range, kPi / 3);
    EXPECT_NEAR((narrow.mCenter - apex).Length(), narrow.mRadius, 1e-5f);  // through the apex
}
