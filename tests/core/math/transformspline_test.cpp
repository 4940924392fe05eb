// The transform spline's segment and slope, and the range dequantizer's ends.
#include "gameengine/core/math/transformspline.h"

#include <gtest/gtest.h>

namespace transformspline_test {

Transform At(float x) { return Transform(Quaternion(), Vector3(x, 0.0f, 0.0f)); }

TEST(TransformSplineSegment, PositionsFollowTheCubic) {
    const TransformSplineSegment spline(At(0.0f), At(0.0f), At(10.0f), At(10.0f));
    EXPECT_FLOAT_EQ(spline.mPosA.x, -10.0f);
    EXPECT_FLOAT_EQ(spline.mPosB.x, 15.0f);
    EXPECT_FLOAT_EQ(spline.mPosC.x, 5.0f);
    EXPECT_FLOAT_EQ(spline.mPosD.x, 0.0f);
    EXPECT_FLOAT_EQ(spline.Evaluate(0.5f).mTrans.x, 5.0f);
    EXPECT_FLOAT_EQ(spline.Evaluate(-1.0f).mTrans.x, 0.0f);  // u held in [0, 1]
    EXPECT_FLOAT_EQ(spline.Evaluate(2.0f).mTrans.x, 10.0f);
    EXPECT_FLOAT_EQ(spline.EvaluateDerivative(0.0f).mTrans.x, 5.0f);
}

// Past either end the position stays at the end key while the rotation is
// the quaternion spline's at the unclamped parameter (which it holds itself).
TEST(TransformSplineSegment, OutsideTheSegmentThePositionHoldsItsEnd) {
    const auto turn = [](float degrees) {
        const float half = degrees * 3.14159265f / 360.0f;
        return Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
    };
    const Transform keys[4] = {Transform(turn(0), Vector3(-1, 0, 0)), Transform(turn(20), Vector3(0, 1, 0)),
                               Transform(turn(60), Vector3(2, 3, 0)), Transform(turn(70), Vector3(5, 3, 1))};
    const TransformSplineSegment spline(keys[0], keys[1], keys[2], keys[3]);
    const Quaternion rotations[4] = {keys[0].mRot, keys[1].mRot, keys[2].mRot, keys[3].mRot};
    for (const float t : {1.5f, -0.5f}) {
        SCOPED_TRACE(t);
        const Transform out = spline.Evaluate(t);
        const Vector3& end = t > 1.0f ? keys[2].mTrans : keys[1].mTrans;
        EXPECT_NEAR(out.mTrans.x, end.x, 1e-5f);
        EXPECT_NEAR(out.mTrans.y, end.y, 1e-5f);
        EXPECT_NEAR(out.mTrans.z, end.z, 1e-5f);
        Quaternion spline;
        InterpolateQuaternionSpline(rotations, spline, t);
        spline.Normalize();
        EXPECT_NEAR(std::fabs(Dot(out.mRot, spline)), 1.0f, 1e-6f);
    }
}

TEST(TransformSplineSegment, IdenticalKeysStayPut) {
    const Transform key(Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)), Vector3(1, 2, 3));
    const TransformSplineSegment spline(key, key, key, key);
    for (float u : {0.0f, 0.3f, 1.0f}) {
        const Transform t = spline.Evaluate(u);
        EXPECT_NEAR(t.mRot.z, key.mRot.z, 1e-6f);
        EXPECT_FLOAT_EQ(t.mTrans.y, 2.0f);
        EXPECT_FLOAT_EQ(spline.EvaluateDerivative(u).mTrans.z, 0.0f);
    }
}

TEST(TransformSplineSegment, DequantizeRangeTable) {
    const struct {
        uint32_t mCode, mBits;
        float mMax, mOut;
    } cases[] = {
        {1023, 10, 2.0f, 2.0f}, {0, 10, 2.0f, 0.0f}, {512, 10, 2.0f, 512.0f * 2.0f / 1023.0f},
        {1023, 42, 2.0f, 2.0f},  // only the low five bits of the width count
        {0, 0, 3.0f, 3.0f},      // width 0: mask 0, so code 0 is the top
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(DequantizeRange(k.mCode, k.mBits, k.mMax), k.mOut) << k.mCode;
}

}  // namespace transformspline_test
