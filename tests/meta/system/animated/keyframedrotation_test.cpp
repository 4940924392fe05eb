// Keyframed rotations and transforms: their values and derivatives segment
// by segment, the zero result, additive scaling, and evaluation without a
// heap allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace keyframedrotation_test {

// A turn about z by `degrees`.
Quaternion Z(float degrees) {
    // A quaternion holds the half angle, so degrees become radians with pi / 360 instead of pi /
    // 180. For 90 degrees half is 0.7854, and z and w are both about 0.7071.
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
}
// All four parts are zero, so this is no rotation at all. The table expects it where a plain track
// has no result, which keeps that case apart from a real identity rotation.
const Quaternion kZeroRotation(0.0f, 0.0f, 0.0f, 0.0f);

// One row serves both track types: the rotation track uses only the angle, the transform track
// uses the position too.
struct Key {
    float mTime;
    float mDegrees;
    Vector3 mPosition;
    int32_t mMode;
};

// Builds the same keys as a rotation or a transform track, so one table can check both. Keys are
// appended in the order given, and the callers list them by rising time.
template <class T>
KeyframedValue<T> Track(const std::vector<Key>& keys, uint32_t flags) {
    KeyframedValue<T> value;
    value.mFlags = flags;
    for (const Key& k : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = k.mTime;
        s.mTangentMode = k.mMode;
        // The branch has to be chosen at compile time, since a Transform can't be stored in a
        // Quaternion sample.
        if constexpr (std::is_same_v<T, Quaternion>)
            s.mValue = Z(k.mDegrees);
        else
            s.mValue = Transform(Z(k.mDegrees), k.mPosition);
        value.mSamples.PushBack(s);
    }
    // Has to come after the last key, because the data kept per key, such as the reciprocal of the
    // gap, depends on the key that follows.
    value.RecomputeKeys();
    return value;
}

// Compares part by part, so q and -q count as different although they turn a vector the same way.
// A part that is not a number fails every comparison and so never matches.
bool Same(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) < 2e-5f && std::fabs(a.y - b.y) < 2e-5f && std::fabs(a.z - b.z) < 2e-5f &&
           std::fabs(a.w - b.w) < 2e-5f;
}
bool Same(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 2e-5f && std::fabs(a.y - b.y) < 2e-5f && std::fabs(a.z - b.z) < 2e-5f;
}

class KeyframedRotations : public ::testing::Test {
protected:
    void SetUp() override {
        // The allocators are set up before registration, which may already need memory, and before
        // the last test reads the allocation count.
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
    }
};

constexpr int32_t K = eTangentKnot, S = eTangentStepped, M = eTangentSmooth;
const Vector3 kOrigin;

// The smooth track's first segment by the rules: the first key's missing
// neighbour is the key itself, the next one is key 2; spline, normalised.
Quaternion SmoothAt(float u) {
    // The four entries are the segment's previous, start, end and following keys. The first two
    // are equal because the start key stands in for its missing neighbour.
    const Quaternion keys[4] = {Z(0.0f), Z(0.0f), Z(90.0f), Z(30.0f)};
    Quaternion out;
    InterpolateQuaternionSpline(keys, out, u);
    out.Normalize();
    return out;
}

// The same segment's derivative rotation: (3 P0 m + 2 P1) m + P2, normalised.
Quaternion SmoothSlopeAt(float m) {
    // At m = 0.5 the identity terms add up to 1.75 and Z(90) adds 0.7071 to both z and w, which
    // gives z 0.7071 and w 2.4571 before normalising.
    Quaternion out = (Z(0.0f) * (3.0f * m) + Z(0.0f) * 2.0f) * m + Z(90.0f);
    out.Normalize();
    return out;
}

TEST_F(KeyframedRotations, ValuesAndDerivativesFollowTheSegmentRules) {
    // The position covers 4 units in 2 seconds, hence the velocity of 2 in the derivative rows,
    // while the value at time 1 is halfway, at 45 degrees and y = 2.
    const std::vector<Key> knots = {{0.0f, 0.0f, {0, 0, 0}, K}, {2.0f, 90.0f, {0, 4, 0}, K}};
    // Along x the first segment's points are 0, 0, 1 and 2, so its curve is 0.5 * (u + 2u^2 -
    // u^3). That gives 0.1796875 at u = 0.25 and a slope of 1.125 at u = 0.5.
    const std::vector<Key> smooth = {
        {0.0f, 0.0f, {0, 0, 0}, M}, {1.0f, 90.0f, {1, 0, 0}, M}, {2.0f, 30.0f, {2, 0, 0}, M}};
    // Each row runs on a rotation track and on a transform track. The expected contribution is 0
    // where there is no result, and also for additive rows, whose strength is already scaled into
    // the additive value.
    const struct {
        const char* mName;
        std::vector<Key> mKeys;
        uint32_t mFlags;
        float mTime;
        float mContribution;
        bool mDerivative;
        Quaternion mRotation;  // the value (or, additive, the additive value) expected
        Vector3 mPosition;     // the transform's
        float mExpectedContribution;
    } kCases[] = {
        {"no keys", {}, 0, 0.5f, 1.0f, false, kZeroRotation, kOrigin, 0.0f},
        {"no keys, additive",
         {},
         eAnimValue_Additive,
         0.5f,
         1.0f,
         false,
         Quaternion::Identity,
         kOrigin,
         0.0f},
        {"no keys, derivative", {}, 0, 0.5f, 1.0f, true, kZeroRotation, kOrigin, 0.0f},
        {"one key, before it",
         {{1.0f, 40.0f, {1, 2, 3}, K}},
         0,
         0.0f,
         0.7f,
         false,
         Z(40.0f),
         {1, 2, 3},
         0.7f},
        {"one key, after it", {{1.0f, 40.0f, {1, 2, 3}, K}}, 0, 5.0f, 0.7f, false, Z(40.0f), {1, 2, 3}, 0.7f},
        {"one key, derivative",
         {{1.0f, 40.0f, {1, 2, 3}, K}},
         0,
         1.0f,
         0.7f,
         true,
         kZeroRotation,
         kOrigin,
         0.0f},
        {"knots at 0.5 of 90 degrees", knots, 0, 1.0f, 1.0f, false, Z(45.0f), {0, 2, 0}, 1.0f},
        {"at the last key", knots, 0, 2.0f, 1.0f, false, Z(90.0f), {0, 4, 0}, 1.0f},
        // The last segment at u = 1: the slerp's end, the velocity per second.
        {"derivative at the last key", knots, 0, 2.0f, 1.0f, true, Z(90.0f), {0, 2, 0}, 1.0f},
        {"derivative past the last key", knots, 0, 2.001f, 1.0f, true, kZeroRotation, kOrigin, 0.0f},
        {"derivative before the first key", knots, 0, -0.1f, 1.0f, true, kZeroRotation, kOrigin, 0.0f},
        // The first key's frame turned 0 degrees: the velocity as it is.
        {"derivative at the first key", knots, 0, 0.0f, 0.5f, true, Quaternion::Identity, {0, 2, 0}, 0.5f},
        {"knot then step, linear on the sphere",
         {{0.0f, 0.0f, {0, 0, 0}, K}, {1.0f, 90.0f, {0, 0, 8}, S}},
         0,
         0.5f,
         1.0f,
         false,
         Z(45.0f),
         {0, 0, 4},
         1.0f},
        {"a step holds until the next key",
         {{0.0f, 10.0f, {1, 0, 0}, S}, {1.0f, 90.0f, {0, 0, 8}, K}},
         0,
         0.99f,
         1.0f,
         false,
         Z(10.0f),
         {1, 0, 0},
         1.0f},
        {"a step has no derivative",
         {{0.0f, 10.0f, {1, 0, 0}, S}, {1.0f, 90.0f, {0, 0, 8}, K}},
         0,
         0.5f,
         1.0f,
         true,
         kZeroRotation,
         kOrigin,
         0.0f},
        {"keys closer than 1e-4 s hold the first",
         {{0.0f, 20.0f, {1, 0, 0}, K}, {0.00005f, 90.0f, {9, 0, 0}, K}, {1.0f, 0.0f, {0, 0, 0}, K}},
         0,
         0.00003f,
         1.0f,
         false,
         Z(20.0f),
         {1, 0, 0},
         1.0f},
        {"additive at 0.5 is half the key",
         {{0.0f, 90.0f, {2, 0, 4}, K}},
         eAnimValue_Additive,
         0.0f,
         0.5f,
         false,
         Z(45.0f),
         {1, 0, 2},
         0.0f},
        {"additive at 1 is the key",
         {{0.0f, 90.0f, {2, 0, 4}, K}},
         eAnimValue_Additive,
         0.0f,
         1.0f,
         false,
         Z(90.0f),
         {2, 0, 4},
         0.0f},
        {"additive above 0.99999 is the key",
         {{0.0f, 90.0f, {2, 0, 4}, K}},
         eAnimValue_Additive,
         0.0f,
         0.999995f,
         false,
         Z(90.0f),
         {2, 0, 4},
         0.0f},
        // Key 0's missing neighbour is itself, key 2 the next one's.
        {"a smooth segment", smooth, 0, 0.25f, 1.0f, false, SmoothAt(0.25f), {0.1796875f, 0, 0}, 1.0f},
        // Per unit of the segment parameter: (3 a m + 2 b) m + c.
        {"a smooth segment's derivative",
         smooth,
         0,
         0.5f,
         1.0f,
         true,
         SmoothSlopeAt(0.5f),
         {1.125f, 0, 0},
         1.0f},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mName);
        // Decides which half of the result is checked; an additive track delivers its sample in
        // the additive value.
        const bool additive = (k.mFlags & eAnimValue_Additive) != 0;
        {
            KeyframedValue<Quaternion> value = Track<Quaternion>(k.mKeys, k.mFlags);
            AnimatedValueResult<Quaternion> r;
            // Both calls return nothing, so the conditional operator only picks which one runs.
            k.mDerivative ? value.ComputeDerivative(&r, nullptr, k.mTime, &k.mContribution)
                          : value.ComputeValue(&r, nullptr, k.mTime, &k.mContribution);
            EXPECT_TRUE(Same(additive ? r.mAdditiveValue : r.mValue, k.mRotation)) << "rotation track";
            EXPECT_FLOAT_EQ(r.mContribution, k.mExpectedContribution) << "rotation track";
        }
        KeyframedValue<Transform> value = Track<Transform>(k.mKeys, k.mFlags);
        AnimatedValueResult<Transform> r;
        k.mDerivative ? value.ComputeDerivative(&r, nullptr, k.mTime, &k.mContribution)
                      : value.ComputeValue(&r, nullptr, k.mTime, &k.mContribution);
        const Transform& got = additive ? r.mAdditiveValue : r.mValue;
        EXPECT_TRUE(Same(got.mRot, k.mRotation)) << "transform track";
        EXPECT_TRUE(Same(got.mTrans, k.mPosition))
            << "transform track: " << got.mTrans.x << ", " << got.mTrans.y << ", " << got.mTrans.z;
        EXPECT_FLOAT_EQ(r.mContribution, k.mExpectedContribution);
        // A transform result carries a second contribution for its rotation, and evaluation has to
        // set both; otherwise a later blend would move the position without turning it.
        EXPECT_FLOAT_EQ(r.mRotationContribution, k.mExpectedContribution);
    }
}

// The knot velocity is expressed in the first key's frame.
TEST_F(KeyframedRotations, AKnotVelocityIsInTheFirstKeysFrame) {
    KeyframedValue<Transform> value =
        Track<Transform>({{0.0f, 90.0f, {0, 0, 0}, K}, {2.0f, 180.0f, {0, 2, 0}, K}}, 0);
    AnimatedValueResult<Transform> r;
    const float full = 1.0f;
    value.ComputeDerivative(&r, nullptr, 0.0f, &full);
    // At the start of the segment the rotation part is the identity, not the key's own 90 degrees.
    EXPECT_TRUE(Same(r.mValue.mRot, Quaternion::Identity));
    // (0, 2, 0) turned back by 90 degrees about z, per second over 2 s.
    EXPECT_TRUE(Same(r.mValue.mTrans, Vector3(1, 0, 0)));
    value.ComputeDerivative(&r, nullptr, 1.0f, &full);
    // Inside the segment the rotation part is the one interpolated between the keys: halfway from
    // 90 to 180 degrees is 135.
    EXPECT_TRUE(Same(r.mValue.mRot, Z(135.0f)));
}

// An additive keyframed rotation is scaled only by a contribution below
// 0.99999: one that is not a number stores the key whole, with contribution 0.
TEST_F(KeyframedRotations, AContributionThatIsNotANumberKeepsAnAdditiveKeyWhole) {
    // Every comparison with this value is false, so "below 0.99999" doesn't hold and no scaling
    // happens. Turning the test round to "at least 0.99999" would send it into the scaling and
    // spoil the key.
    const float notANumber = std::nanf("");
    KeyframedValue<Quaternion> rotation = Track<Quaternion>({{0.0f, 90.0f, kOrigin, K}}, eAnimValue_Additive);
    AnimatedValueResult<Quaternion> q;
    rotation.ComputeValue(&q, nullptr, 0.5f, &notANumber);
    EXPECT_TRUE(Same(q.mAdditiveValue, Z(90.0f)));
    EXPECT_EQ(q.mContribution, 0.0f);

    // Two equal keys put the time inside a segment, so the interpolating path is covered as well
    // as the single-key one above, and the expected value stays the same.
    KeyframedValue<Transform> transform =
        Track<Transform>({{0.0f, 90.0f, {2, 0, 0}, K}, {1.0f, 90.0f, {2, 0, 0}, K}}, eAnimValue_Additive);
    AnimatedValueResult<Transform> t;
    transform.ComputeValue(&t, nullptr, 0.5f, &notANumber);
    EXPECT_TRUE(Same(t.mAdditiveValue.mRot, Z(90.0f)));
    EXPECT_TRUE(Same(t.mAdditiveValue.mTrans, Vector3(2, 0, 0)));
    EXPECT_EQ(t.mContribution, 0.0f);
    EXPECT_EQ(t.mRotationContribution, 0.0f);
}

// Evaluation is a search over the keys and arithmetic on the stack.
TEST_F(KeyframedRotations, EvaluationAllocatesNothing) {
    // Every third key is a knot and the others are smooth, so the loop passes through both linear
    // and spline segments.
    std::vector<Key> keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back({float(i) * 0.1f, float((i * 37) % 90), {float(i), 0, 0}, i % 3 == 0 ? K : M});
    KeyframedValue<Quaternion> rotation = Track<Quaternion>(keys, 0);
    KeyframedValue<Transform> transform = Track<Transform>(keys, 0);
    KeyframedValue<Transform> additive = Track<Transform>(keys, eAnimValue_Additive);
    const float half = 0.5f;
    float sink = 0.0f;
    // Taken after the tracks are built, since filling them allocates. Anything allocated from here
    // on, the result records included, counts against the test.
    const uint64_t before = Memory::GetThreadAllocationCount();
    for (int i = 0; i < 700; ++i) {
        // Times run from -0.2 to 6.79 while the keys span 0 to 6.3, so evaluation before the first
        // key and after the last is measured too.
        const float t = float(i) * 0.01f - 0.2f;
        AnimatedValueResult<Quaternion> q;
        AnimatedValueResult<Transform> x;
        rotation.ComputeValue(&q, nullptr, t, &half);
        sink += q.mValue.w;
        rotation.ComputeDerivative(&q, nullptr, t, &half);
        sink += q.mValue.w;
        transform.ComputeValue(&x, nullptr, t, &half);
        sink += x.mValue.mTrans.x;
        transform.ComputeDerivative(&x, nullptr, t, &half);
        sink += x.mValue.mTrans.x;
        additive.ComputeValue(&x, nullptr, t, &half);
        sink += x.mAdditiveValue.mTrans.x;
    }
    EXPECT_EQ(Memory::GetThreadAllocationCount() - before, 0u);
    // Using the sum keeps the evaluations from being dropped as unused, and also shows that none
    // of them gave an infinity or a non-number.
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace keyframedrotation_test
