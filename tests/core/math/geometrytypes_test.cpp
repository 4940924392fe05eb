// Tests of the BoundingBox operations, the cubic segment and the sphere merge.
#include "gameengine/core/math/geometrytypes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "core/mathtest.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/transform.h"

TEST(BoundingBox, EmptyExtendAndFix) {
    BoundingBox box;
    box.SetEmpty();
    EXPECT_EQ(box.mMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(box.mMax, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    box.Extend({1, 2, 3});
    EXPECT_EQ(box, (BoundingBox{{1, 2, 3}, {1, 2, 3}}));
    box.Extend({-1, 5, 0});
    EXPECT_EQ(box, (BoundingBox{{-1, 2, 0}, {1, 5, 3}}));

    BoundingBox inverted{{0, 4, -1}, {1, 2, 1}};
    inverted.FixInverted();
    EXPECT_EQ(inverted, (BoundingBox{{0, 0, -1}, {1, 0, 1}}));
    box.SetPoint({7, 8, 9});
    EXPECT_EQ(box, (BoundingBox{{7, 8, 9}, {7, 8, 9}}));
}

TEST(BoundingBox, ClampOutcodeAndSphere) {
    Vector3 out;
    kUnitBox.ClampPoint(out, {3, -0.5f, -7});
    EXPECT_EQ(out, Vector3(1, -0.5f, -1));

    const struct {
        Vector3 p;
        uint32_t code;
    } cases[] = {
        {{0, 0, 0}, 0},    {{0, 2, 0}, 0x01},  {{0, -2, 0}, 0x02}, {{-2, 0, 0}, 0x04},
        {{2, 0, 0}, 0x08}, {{0, 0, -2}, 0x10}, {{0, 0, 2}, 0x20},  {{2, -2, 2}, 0x08 | 0x02 | 0x20},
        {{1, 1, 1}, 0},  // bounds are inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(kUnitBox.GetOutcode(c.p), c.code) << c.p;

    EXPECT_TRUE(kUnitBox.IntersectsSphere(Sphere{{2, 0, 0}, 1}));  // touching counts
    EXPECT_FALSE(kUnitBox.IntersectsSphere(Sphere{{2, 2, 0}, 1.4f}));
    EXPECT_TRUE(kUnitBox.IntersectsSphere(Sphere{{2, 2, 0}, 1.42f}));
    Sphere bounding;
    kUnitBox.GetBoundingSphere(bounding);
    EXPECT_EQ(bounding.mCenter, Vector3());
    EXPECT_FLOAT_EQ(bounding.mRadius, std::sqrt(3.0f));
}

TEST(BoundingBox, IntersectsTriangle) {
    EXPECT_TRUE(kUnitBox.IntersectsTriangle({0, 0, 0}, {5, 5, 5}, {5, 0, 5}));          // a vertex inside
    EXPECT_TRUE(kUnitBox.IntersectsTriangle({-3, 0, 0}, {3, 0, 0}, {3, 0.5f, 5}));      // an edge through it
    EXPECT_TRUE(kUnitBox.IntersectsTriangle({-10, -10, 0}, {10, -10, 0}, {0, 10, 0}));  // only its plane cuts
    EXPECT_FALSE(kUnitBox.IntersectsTriangle({2, 0, 0}, {3, 0, 0}, {2, 3, 0}));         // all beyond +x
    EXPECT_FALSE(kUnitBox.IntersectsTriangle({-10, -10, 3}, {10, -10, 3}, {0, 10, 3}));
    EXPECT_FALSE(kUnitBox.IntersectsTriangle({3, 0, -3}, {3, 0, 3}, {-3, 5, 0}));  // passes beside a corner
}

TEST(BoundingBox, TransformedCornersInOrder) {
    Matrix4 m;
    MatrixTranslation(m, {10, 20, 30});
    Vector3 corners[8];
    const BoundingBox box{{0, 0, 0}, {1, 2, 3}};
    box.GetTransformedCorners(corners, m);
    const Vector3 expected[8] = {{10, 20, 30}, {10, 20, 33}, {10, 22, 33}, {10, 22, 30},
                                 {11, 20, 30}, {11, 20, 33}, {11, 22, 33}, {11, 22, 30}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;
}

TEST(BoundingBox, ContainsPlacedBox) {
    const BoundingBox outer{{-2, -2, -2}, {2, 2, 2}};
    const BoundingBox inner{{-1, -1, -1}, {1, 1, 1}};
    const Transform origin;
    EXPECT_TRUE(outer.ContainsPlacedBox(origin, inner, Transform(Quaternion::Identity, {1, 0, 0})));
    EXPECT_FALSE(outer.ContainsPlacedBox(origin, inner, Transform(Quaternion::Identity, {1.5f, 0, 0})));
    // Both placed alike: only their relation counts.
    const Transform far(AxisAngle({0, 1, 0}, 0.7f), {50, 0, 0});
    EXPECT_TRUE(outer.ContainsPlacedBox(far, inner, far));
    EXPECT_FALSE(inner.ContainsPlacedBox(far, outer, far));
}

TEST(BoundingBox, FaceOperations) {
    const struct {
        uint32_t face;
        Vector3 center;
        BoundingBox moved;  // after moving the face by (0.5, 0.5, 0.5)
    } cases[] = {
        {1, {0, 1, 0}, {{-1, -1, -1}, {1, 1.5f, 1}}},
        {2, {0, -1, 0}, {{-1, -0.5f, -1}, {1, 1, 1}}},
        {4, {1, 0, 0}, {{-1, -1, -1}, {1.5f, 1, 1}}},
        {8, {-1, 0, 0}, {{-0.5f, -1, -1}, {1, 1, 1}}},
        {16, {0, 0, 1}, {{-1, -1, -1}, {1, 1, 1.5f}}},
        {32, {0, 0, -1}, {{-1, -1, -0.5f}, {1, 1, 1}}},
        {3, {0, 0, 1}, kUnitBox},  // not a face: centre of +Z, nothing moves
    };
    for (const auto& c : cases) {
        Vector3 center;
        kUnitBox.GetFaceCenter(center, c.face);
        EXPECT_EQ(center, c.center) << c.face;
        BoundingBox box = kUnitBox;
        box.MoveFace(c.face, {0.5f, 0.5f, 0.5f});
        EXPECT_EQ(box, c.moved) << c.face;
        if (c.face != 3) {
            EXPECT_EQ(kUnitBox.GetFaceOfPoint(c.center), c.face);
        }
    }
    EXPECT_EQ(kUnitBox.GetFaceOfPoint({1, 1, 1}), 16u);  // z is asked first
    EXPECT_EQ(kUnitBox.GetFaceOfPoint({0, 0, 0}), 2u);   // on no face
}

TEST(BoundingBox, RayHitFace) {
    Vector3 hit;
    EXPECT_EQ(kUnitBox.RayHitFace({5, 0.2f, 0.3f}, {-1, 0, 0}, &hit), 4u);
    EXPECT_TRUE(Near(hit, {1, 0.2f, 0.3f}));
    EXPECT_EQ(kUnitBox.RayHitFace({0, -7, 0}, {0, 1, 0}, &hit), 2u);
    EXPECT_EQ(kUnitBox.RayHitFace({-3, 0, 0}, Vector3(2, 0, -0.5f).Normalized()), 8u);  // enters -X
    EXPECT_EQ(kUnitBox.RayHitFace({5, 5, 0}, {1, 0, 0}), 0u);        // away, on the outer side of +X and +Y
    EXPECT_EQ(kUnitBox.RayHitFace({5, 5, 0}, {-1, 0, 0}), 0u);       // passes above
    EXPECT_EQ(kUnitBox.RayHitFace({0, 0, 0}, {1, 0, 0}, &hit), 2u);  // from inside, on no face
    EXPECT_EQ(hit, Vector3());
    EXPECT_EQ(kUnitBox.RayHitFace({0, 0, 1}, {1, 0, 0}), 16u);
}

TEST(BoundingBox, SegmentAgainstFaces) {
    Vector3 point;
    float t = -1;
    // Both x faces named: the nearer crossing wins.
    ASSERT_TRUE(kUnitBox.IntersectSegment({-3, 0, 0}, {3, 0, 0}, 0x04 | 0x08, point, t));
    EXPECT_TRUE(Near(point, {-1, 0, 0}));
    EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);
    // Only the far face named.
    ASSERT_TRUE(kUnitBox.IntersectSegment({-3, 0, 0}, {3, 0, 0}, 0x08, point, t));
    EXPECT_TRUE(Near(point, {1, 0, 0}));
    // The crossing lies outside the face.
    EXPECT_FALSE(kUnitBox.IntersectSegment({-3, 2, 0}, {3, 2, 0}, 0x04 | 0x08, point, t));
    // Crossings past the end of the segment count below parameter 2.
    ASSERT_TRUE(kUnitBox.IntersectSegment({-3, 0, 0}, {-1.5f, 0, 0}, 0x04, point, t));
    EXPECT_FLOAT_EQ(t, 4.0f / 3.0f);
    EXPECT_FALSE(kUnitBox.IntersectSegment({-3, 0, 0}, {-2, 0, 0}, 0x04, point, t));  // exactly 2
    EXPECT_TRUE(kUnitBox.TestSegment({-3, 0, 0}, {-2.5f, 0, 0}, 0x04));  // the line, not the segment
    EXPECT_FALSE(kUnitBox.TestSegment({-3, 0, 0}, {3, 0, 0}, 0x01 | 0x02));
}

// The box [0, 1]^3: the nearest masked face, the face order between equal
// parameters, parameters past the segment's end, and an empty mask.
TEST(BoundingBox, SegmentTestsOnTheUnitCube) {
    const BoundingBox cube{{0, 0, 0}, {1, 1, 1}};
    const struct {
        Vector3 mStart, mEnd;
        uint32_t mMask;
        bool mHit;
        float mParameter;
        Vector3 mPoint;
    } kCases[] = {
        // In through x = 0 at 0.25, out through x = 1 at 0.75.
        {{-0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, 0xC, true, 0.25f, {0, 0.5f, 0.5f}},
        // Across the edge of the faces 0x4 and 0x2 at one parameter: 0x4 is tried first.
        {{-1, -1, 0.5f}, {1, 1, 0.5f}, 0x4 | 0x2, true, 0.5f, {0, 0, 0.5f}},
        // The face is reached only beyond the end.
        {{-1.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, 0x4, true, 1.5f, {0, 0.5f, 0.5f}},
        {{-0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, 0, false, 0, {}},
        // No x movement: the x faces are never met.
        {{0.5f, -1, 0.5f}, {0.5f, 2, 0.5f}, 0xC, false, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mMask);
        Vector3 point{9, 9, 9};
        float t = -9;
        EXPECT_EQ(cube.IntersectSegment(c.mStart, c.mEnd, c.mMask, point, t), c.mHit);
        EXPECT_EQ(cube.TestSegment(c.mStart, c.mEnd, c.mMask), c.mHit);
        if (c.mHit) {
            EXPECT_FLOAT_EQ(t, c.mParameter);
            EXPECT_TRUE(Near(point, c.mPoint)) << point;
        } else {
            EXPECT_EQ(t, -9);  // the outputs are left alone
            EXPECT_EQ(point, Vector3(9, 9, 9));
        }
    }
}

// The parameter is the plane distance times the reciprocal of the direction
// component, which rounds otherwise than a division: each case below gives a
// different float by division.
TEST(BoundingBox, SegmentParametersUseTheReciprocalOfTheDirection) {
    const struct {
        float mStartX, mEndX;
    } kCases[] = {{-2.7f, 4.1f}, {-2.7f, 7.1f}, {-1.3f, 4.1f}, {-1.3f, 7.1f}, {-5.1f, 5.3f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mEndX);
        volatile float start = c.mStartX, end = c.mEndX, plane = -1.0f;
        const volatile float reciprocal = 1.0f / (end - start);
        const volatile float expected = (plane - start) * reciprocal;
        const volatile float divided = (plane - start) / (end - start);
        ASSERT_NE(expected, divided) << "a case where the two forms agree shows nothing";
        Vector3 point;
        float t = -9;
        ASSERT_TRUE(kUnitBox.IntersectSegment({c.mStartX, 0, 0}, {c.mEndX, 0, 0}, 0x04, point, t));
        EXPECT_EQ(t, expected);
        EXPECT_EQ(point.x, -1.0f);
        float fraction = -9;
        ASSERT_TRUE(kUnitBox.HitTestSegment({c.mStartX, 0, 0}, {c.mEndX, 0, 0}, fraction));
        EXPECT_EQ(fraction, expected);
    }
}

TEST(BoundingBox, HitTestSegmentStartsEndsAndCrossings) {
    const struct {
        Vector3 mStart, mEnd;
        bool mHit;
        float mFraction;
    } kCases[] = {
        {{0, 0, 0}, {5, 0, 0}, true, 0.0f},       // starts inside
        {{-5, 0, 0}, {0.5f, 0, 0}, true, 1.0f},   // ends inside: 1, not the entry point
        {{-5, 0, 0}, {-3, 0.5f, 0}, false, -9},   // both left of the box
        {{-3, 0, 0}, {3, 0, 0}, true, 1.0f / 3},  // through it
        {{1, 0, 0}, {3, 0, 0}, true, 0.0f},       // a point on a face is inside
        {{-3, 3, 0}, {3, 3.5f, 0}, false, -9},    // passes above
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mStart);
        float fraction = -9;
        EXPECT_EQ(kUnitBox.HitTestSegment(c.mStart, c.mEnd, fraction), c.mHit);
        EXPECT_FLOAT_EQ(fraction, c.mFraction);
    }
}

TEST(BoundingBox, NextBoxFace) {
    const uint32_t cycle[] = {1, 16, 8, 32, 4, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(NextBoxFace(cycle[i], true), cycle[(i + 1) % 6]);
        EXPECT_EQ(NextBoxFace(cycle[(i + 1) % 6], false), cycle[i]);
    }
    EXPECT_EQ(NextBoxFace(3, true), 0u);
    EXPECT_EQ(NextBoxFace(3, false), 0u);
    EXPECT_EQ(NextBoxFace(0, true), 0u);
}

TEST(CubicSegment, EvaluatesTheCubicOnAHeldParameter) {
    const CubicSegment c{{1, 0, 2}, {0, 1, -1}, {2, 0, 0}, {5, 6, 7}};
    struct Case {
        float t;
        Vector3 out;
    };
    const Case cases[] = {
        {0.0f, {5, 6, 7}},
        {0.5f, {6.125f, 6.25f, 7.0f}},
        {1.0f, {8, 7, 8}},
        {-3.0f, {5, 6, 7}},  // held at 0
        {4.0f, {8, 7, 8}},   // held at 1
        {std::numeric_limits<float>::quiet_NaN(), {5, 6, 7}},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(Near(c.Evaluate(k.t), k.out, 1e-6f)) << k.t;
}

TEST(SphereMerge, GrowsCopiesOrKeeps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Sphere into;
        Sphere other;
        Sphere expected;
    } cases[] = {
        {"unit spheres 2 apart", {{0, 0, 0}, 1}, {{2, 0, 0}, 1}, {{1, 0, 0}, 2}},
        {"into radius 0 copies", {{5, 5, 5}, 0}, {{1, 2, 3}, 4}, {{1, 2, 3}, 4}},
        {"into radius 0 copies an empty one", {{5, 5, 5}, 0}, {{1, 2, 3}, 0}, {{1, 2, 3}, 0}},
        {"into a NaN radius copies", {{5, 5, 5}, nan}, {{1, 2, 3}, 4}, {{1, 2, 3}, 4}},
        {"a radius-0 sphere changes nothing", {{0, 0, 0}, 1}, {{9, 0, 0}, 0}, {{0, 0, 0}, 1}},
        {"inside the other copies it", {{1, 0, 0}, 1}, {{0, 0, 0}, 3}, {{0, 0, 0}, 3}},
        {"contained keeps", {{0, 0, 0}, 3}, {{1, 0, 0}, 1}, {{0, 0, 0}, 3}},
        // Pokes out by less than 0.01 % of the radius: counts as inside.
        {"within the tolerance keeps", {{0, 0, 0}, 10}, {{9.0005f, 0, 0}, 1}, {{0, 0, 0}, 10}},
    };
    for (const Case& c : cases) {
        Sphere s = c.into;
        s.Merge(c.other);
        EXPECT_NEAR(s.mCenter.x, c.expected.mCenter.x, 1e-5f) << c.what;
        EXPECT_NEAR(s.mCenter.y, c.expected.mCenter.y, 1e-5f) << c.what;
        EXPECT_NEAR(s.mCenter.z, c.expected.mCenter.z, 1e-5f) << c.what;
        EXPECT_NEAR(s.mRadius, c.expected.mRadius, 1e-5f) << c.what;
    }
}

TEST(SphereMerge, ContainmentTolerance) {
    const Sphere big{{0, 0, 0}, 10};
    EXPECT_TRUE(big.Contains({{9.0009f, 0, 0}, 1}));
    EXPECT_FALSE(big.Contains({{9.002f, 0, 0}, 1}));
    EXPECT_TRUE(big.Contains({{100, 0, 0}, 0}));
    EXPECT_TRUE(big.Contains({{100, 0, 0}, std::numeric_limits<float>::quiet_NaN()}));
}
