// Transform: placing points and expressing one frame in another.
#include <gtest/gtest.h>

#include <cmath>

#include "core/mathtest.h"
#include "gameengine/core/math/transform.h"

namespace {

// p placed by inner, then by outer.
Vector3 Place(const Vector3& p, const Transform& inner, const Transform& outer) {
    return (p * inner) * outer;
}

TEST(Transform, RotatesThenMoves) {
    const Transform t(AxisAngle(Vector3(0, 0, 1), kPi / 2), Vector3(10, 0, 0));
    EXPECT_TRUE(Near(Vector3(1, 0, 0) * t, Vector3(10, 1, 0)));
    EXPECT_EQ(Vector3(1, 2, 3) * Transform(), Vector3(1, 2, 3));
}

// a * b: rotation a's times b's, position a's plus b's turned by a's
// rotation. A quarter turn about y takes +x to -z.
// Blending a transform towards a target in place: the rotation by slerp,
// the position linearly; t = 0 keeps the transform and t = 1 gives the target.
TEST(Transform, LerpInPlaceKeepsAtZeroAndReachesTheTargetAtOne) {
    const Transform start(AxisAngle(Vector3(0, 0, 1), 0.0f), Vector3(1, 2, 3));
    const Transform target(AxisAngle(Vector3(0, 0, 1), kPi / 2), Vector3(5, -2, 7));
    struct Case {
        float t;
        Vector3 position;
        float angle;  // about z
    };
    const Case cases[] = {
        {0.0f, Vector3(1, 2, 3), 0.0f},
        {1.0f, Vector3(5, -2, 7), kPi / 2},
        {0.5f, Vector3(3, 0, 5), kPi / 4},
    };
    for (const Case& c : cases) {
        Transform t = start;
        Transform::Lerp(t, t, target, c.t);
        EXPECT_TRUE(Near(t.mTrans, c.position)) << c.t;
        EXPECT_TRUE(Near(Vector3(1, 0, 0) * t.mRot, Vector3(std::cos(c.angle), std::sin(c.angle), 0))) << c.t;
        // The member form moves the transform itself the same way.
        Transform moved = start;
        moved.Lerp(target, c.t);
        EXPECT_TRUE(Near(moved.mTrans, c.position)) << c.t;
        EXPECT_TRUE(Near(Vector3(1, 0, 0) * moved.mRot, Vector3(std::cos(c.angle), std::sin(c.angle), 0)))
            << c.t;
    }
}

TEST(Transform, CompositionTurnsTheInnerPositionByTheOuterRotation) {
    const Transform turn(AxisAngle(Vector3(0, 1, 0), kPi / 2), Vector3());
    const Transform move(Quaternion::Identity, Vector3(2, 0, 0));
    const struct {
        Transform a, b;
        Vector3 pos;
        Vector3 xAxis;  // where the product sends the direction +x
    } cases[] = {
        {turn, move, Vector3(0, 0, -2), Vector3(0, 0, -1)},
        {move, turn, Vector3(2, 0, 0), Vector3(0, 0, -1)},
        {Transform(turn.mRot, Vector3(1, 2, 3)), move, Vector3(1, 2, 1), Vector3(0, 0, -1)},
        {turn, turn, Vector3(), Vector3(-1, 0, 0)},
    };
    for (const auto& c : cases) {
        const Transform ab = c.a * c.b;
        EXPECT_TRUE(Near(ab.mTrans, c.pos)) << ab.mTrans;
        EXPECT_TRUE(SameRotation(ab.mRot, c.a.mRot * c.b.mRot));
        EXPECT_TRUE(Near(Vector3(1, 0, 0) * ab.mRot, c.xAxis)) << Vector3(1, 0, 0) * ab.mRot;
        // The product places a point as b then a.
        EXPECT_TRUE(Near(Vector3(1, -1, 4) * ab, Place(Vector3(1, -1, 4), c.b, c.a), 1e-5f));
    }
}

TEST(Transform, InverseTransformPointUndoesThePlacement) {
    const Transform t(AxisAngle(Vector3(1, 2, 3).Normalized(), 0.7f), Vector3(4, -5, 6));
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, -2, 0.5f), Vector3(-7, 3, 9)}) {
        Vector3 out{9, 9, 9};
        const Vector3& back = t.InverseTransformPoint(out, p * t);
        EXPECT_EQ(&back, &out);
        EXPECT_TRUE(Near(out, p)) << out;
    }
}

// The inverse is the conjugate rotation with the negated position turned by
// it: composed with the transform, either way round, it gives the identity.
TEST(Transform, InverseComposedWithTheTransformIsTheIdentity) {
    const Transform frames[] = {
        Transform(),
        Transform(Quaternion::Identity, Vector3(1, 2, 3)),
        Transform(AxisAngle(Vector3(0, 1, 0), 0.8f), Vector3(-4, 0, 2)),
        Transform(AxisAngle(Vector3(1, 2, 3).Normalized(), -2.2f), Vector3(0.5f, 7, -1)),
    };
    for (const Transform& t : frames) {
        const Transform inverse = t.Inverse();
        EXPECT_EQ(inverse.mRot, t.mRot.Conjugate()) << t.mTrans;
        EXPECT_TRUE(Near(inverse.mTrans, (-t.mTrans) * t.mRot.Conjugate())) << t.mTrans;
        for (const Transform& both : {t * inverse, inverse * t}) {
            EXPECT_TRUE(SameRotation(both.mRot, Quaternion::Identity)) << t.mTrans;
            EXPECT_TRUE(Near(both.mTrans, Vector3(), 1e-4f)) << t.mTrans << " gives " << both.mTrans;
        }
        const Vector3 p(1, -2, 0.5f);
        EXPECT_TRUE(Near((p * t) * inverse, p, 1e-4f)) << t.mTrans;
    }
}

TEST(Transform, RelativeToExpressesAFrameInAnother) {
    const Transform frames[] = {
        Transform(),
        Transform(Quaternion::Identity, Vector3(1, 2, 3)),
        Transform(AxisAngle(Vector3(0, 1, 0), 0.8f), Vector3(-4, 0, 2)),
        Transform(AxisAngle(Vector3(1, 2, 3).Normalized(), -2.2f), Vector3(0.5f, 7, -1)),
    };
    const Vector3 points[] = {{0, 0, 0}, {1, -2, 0.5f}, {3, 3, 3}};
    for (const Transform& a : frames)
        for (const Transform& b : frames) {
            const Transform rel = a.RelativeTo(b);
            // Placing by rel within b's frame places as a does.
            for (const Vector3& p : points)
                EXPECT_TRUE(Near(Place(p, rel, b), p * a, 1e-4f)) << a.mTrans << " in " << b.mTrans;
        }
    const Transform& a = frames[3];
    const Transform self = a.RelativeTo(a);
    EXPECT_TRUE(SameRotation(self.mRot, Quaternion::Identity));
    EXPECT_TRUE(Near(self.mTrans, Vector3()));
    EXPECT_EQ(a.RelativeTo(Transform()), a);
}

}  // namespace
