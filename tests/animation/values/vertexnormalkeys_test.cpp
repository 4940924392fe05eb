// Keyframed vertex normals: linear segments blend the key arrays (not
// renormalised), curve segments give their first control array normalised,
// stepped segments and the ends share a key's array, and no evaluation
// changes a key.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "animation/discretetest.h"
#include "gameengine/animation/values/vertexnormalkeys.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace vertexnormalkeys_test {

using discretetest::At;
using Track = KeyframedValue<K7NormalSample>;
using Result = AnimatedValueResult<K7NormalSample>;

// A sample of the normals given (none: no array at all).
K7NormalSample Normals(std::initializer_list<Vector3> normals, bool withArray = true) {
    K7NormalSample s;
    // With withArray false the sample keeps a null mpData, a different state from an array that
    // holds zero normals; the blends treat the two sides of a segment differently when the array
    // is missing.
    if (!withArray) return s;
    K7VertexSampleDataBase* data = s.EnsureData();
    data->Resize(int32_t(normals.size()));
    int32_t i = 0;
    for (const Vector3& n : normals)
        data->SetSample(i++, &n);
    return s;
}

// Element i as a vector. The array pointer is not checked here, so callers first assert that
// mpData is set wherever the evaluation might have given none.
Vector3 At0(const K7NormalSample& s, int32_t i = 0) {
    const float* v = s.mpData->GetSample(i);
    return {v[0], v[1], v[2]};
}

// The keys stand at times 0 and 1, so a time between them is also the blend fraction. Copying a
// sample shares its array, so the track's keys hold the very arrays passed in, which lets the
// tests compare pointers.
Track TwoKeys(const K7NormalSample& a, int32_t modeA, const K7NormalSample& b, int32_t modeB) {
    Track track;
    Track::Sample s;
    s.mTime = 0.0f;
    s.mTangentMode = modeA;
    s.mValue = a;
    track.mSamples.PushBack(s);
    s.mTime = 1.0f;
    s.mTangentMode = modeB;
    s.mValue = b;
    track.mSamples.PushBack(s);
    discretetest::FillGaps(track);
    return track;
}

class VertexNormalTracks : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(VertexNormalTracks, KnotsBlendTheArraysWithoutRenormalising) {
    Track track =
        TwoKeys(Normals({{0, 0, 1}, {1, 0, 0}}), eTangentKnot, Normals({{0, 1, 0}, {1, 0, 0}}), eTangentKnot);
    // A quarter of the way from (0,0,1) to (0,1,0) gives y = 0.25 and z = 0.75, a vector about
    // 0.79 long. Renormalising would turn it into roughly (0, 0.316, 0.949) and fail the exact
    // comparison. The 0.5 is the weight passed in, and it comes back unchanged as the
    // contribution.
    const Result r = At<K7NormalSample>(track, 0.25f, 0.5f);
    ASSERT_TRUE(r.mValue.mpData);
    EXPECT_EQ(At0(r.mValue), Vector3(0.0f, 0.25f, 0.75f));
    EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
    // A private array: neither key was touched.
    EXPECT_NE(r.mValue.mpData.get(), track.mSamples[0].mValue.mpData.get());
    EXPECT_EQ(At0(track.mSamples[0].mValue), Vector3(0, 0, 1));
    EXPECT_EQ(At0(track.mSamples[1].mValue), Vector3(0, 1, 0));

    // At the last key and before the first, the key's own array.
    EXPECT_EQ(At<K7NormalSample>(track, 1.0f).mValue.mpData.get(), track.mSamples[1].mValue.mpData.get());
    EXPECT_EQ(At<K7NormalSample>(track, -1.0f).mValue.mpData.get(), track.mSamples[0].mValue.mpData.get());
}

TEST_F(VertexNormalTracks, AnEmptyEarlierKeyNearTheEndSharesTheLaterArray) {
    const K7NormalSample later = Normals({{0, 1, 0}});
    const struct {
        // The first fraction is about 5e-7 short of 1 and is treated as having reached the later
        // key, so that key's array is handed out. At 0.5 a real blend is needed and a new array is
        // made.
        float mU;
        bool mShared;
    } cases[] = {{0.9999995f, true}, {0.5f, false}};
    for (const auto& k : cases) {
        const K7NormalSample r = KeyframedArithmetic<K7NormalSample>::Linear(Normals({}, false), later, k.mU);
        ASSERT_TRUE(r.mpData) << k.mU;
        // Pointers are compared because the contents would be almost equal near the end whether
        // the array was shared or blended.
        EXPECT_EQ(r.mpData.get() == later.mpData.get(), k.mShared) << k.mU;
        if (!k.mShared) {
            // The missing earlier array counts as zeroes: 0 + (1 - 0) * 0.5 = 0.5.
            EXPECT_EQ(At0(r), Vector3(0.0f, 0.5f, 0.0f));
        }
    }
    // A later key without an array blends as nothing: the earlier array, copied.
    const K7NormalSample earlier = Normals({{1, 0, 0}});
    // The fraction has no effect here: the result stays (1,0,0) and is not halved to (0.5,0,0),
    // unlike the case with the earlier array missing.
    const K7NormalSample r = KeyframedArithmetic<K7NormalSample>::Linear(earlier, Normals({}, false), 0.5f);
    EXPECT_NE(r.mpData.get(), earlier.mpData.get());
    EXPECT_EQ(At0(r), Vector3(1, 0, 0));

    Track track = TwoKeys(Normals({}, false), eTangentKnot, Normals({}, false), eTangentKnot);
    // The result is dropped on purpose; the checks below look at what the evaluation left in the
    // track.
    At<K7NormalSample>(track, 0.5f);
    // The blend gives the later key, which had none, an empty array.
    ASSERT_TRUE(track.mSamples[1].mValue.mpData);
    EXPECT_EQ(track.mSamples[1].mValue.mpData->mNumVerts, 0);
}

TEST_F(VertexNormalTracks, ACurveSegmentIsConstantAndOfUnitLength) {
    const struct {
        const char* mWhat;
        int32_t mModeA, mModeB;
        // Each expected value is the first control array brought to length 1. Flat gives (0,3,0) /
        // 3, smooth gives (0,0,2) / 2, and the last case gives 2 * (0,0,2) - (0,3,0) = (0,-3,4),
        // which has length 5 and so becomes (0,-0.6,0.8).
        Vector3 mExpected;  // first element; the key arrays are (0,0,2) and (0,3,0)
    } cases[] = {
        {"flat: the later key", eTangentFlat, eTangentKnot, {0, 1, 0}},
        {"smooth first key: the key itself", eTangentSmooth, eTangentKnot, {0, 0, 1}},
        {"otherwise 2 lo - hi", eTangentKnot, eTangentSmooth, {0.0f, -0.6f, 0.8f}},
    };
    for (const auto& k : cases) {
        // The second normal is zero in both keys, so it is zero in the first control array in all
        // three cases, 2 * 0 - 0 included, and reaches the normalising step with no length.
        Track track =
            TwoKeys(Normals({{0, 0, 2}, {0, 0, 0}}), k.mModeA, Normals({{0, 3, 0}, {0, 0, 0}}), k.mModeB);
        const Result early = At<K7NormalSample>(track, 0.1f);
        const Result late = At<K7NormalSample>(track, 0.9f);
        ASSERT_TRUE(early.mValue.mpData) << k.mWhat;
        const Vector3 v = At0(early.mValue);
        EXPECT_NEAR(v.x, k.mExpected.x, 1e-6f) << k.mWhat;
        EXPECT_NEAR(v.y, k.mExpected.y, 1e-6f) << k.mWhat;
        EXPECT_NEAR(v.z, k.mExpected.z, 1e-6f) << k.mWhat;
        // Exact equality holds because the fraction takes no part in a curve segment's value: 0.1
        // and 0.9 give the same vector.
        EXPECT_EQ(At0(late.mValue), v) << k.mWhat;
        EXPECT_EQ(At0(early.mValue, 1), Vector3(0, 0, 0)) << k.mWhat;  // too short to normalise
        // The keys keep their arrays as they were.
        EXPECT_EQ(At0(track.mSamples[0].mValue), Vector3(0, 0, 2)) << k.mWhat;
        // The lengths 2 and 3 are still there, which shows that the normalising ran on a copy.
        // Working in place on a shared array would have left unit vectors in the key.
        EXPECT_EQ(At0(track.mSamples[1].mValue), Vector3(0, 3, 0)) << k.mWhat;
    }
}

TEST_F(VertexNormalTracks, SteppedKeysShareTheirArrayAndTheDerivative) {
    Track track = TwoKeys(Normals({{0, 0, 1}}), eTangentStepped, Normals({{0, 1, 0}}), eTangentKnot);
    const Result r = At<K7NormalSample>(track, 0.5f, 0.25f);
    EXPECT_EQ(r.mValue.mpData.get(), track.mSamples[0].mValue.mpData.get());
    EXPECT_FLOAT_EQ(r.mContribution, 0.25f);
    // The last argument asks for the derivative. A stepped segment has none, so the result carries
    // no array and a contribution of 0.
    const Result d = At<K7NormalSample>(track, 0.5f, 0.25f, true);
    EXPECT_FALSE(d.mValue.mpData);
    EXPECT_EQ(d.mContribution, 0.0f);

    Track knots = TwoKeys(Normals({{0, 0, 1}}), eTangentKnot, Normals({{0, 1, 0}}), eTangentKnot);
    // On a linear segment the derivative is the earlier key's own array with the weight passed
    // through, not a difference of the two arrays. Time 1.0, the last key, still belongs to the
    // segment, while 1.5 lies past it and gives no array.
    const Result slope = At<K7NormalSample>(knots, 1.0f, 0.25f, true);
    EXPECT_EQ(slope.mValue.mpData.get(), knots.mSamples[0].mValue.mpData.get());
    EXPECT_FLOAT_EQ(slope.mContribution, 0.25f);
    EXPECT_FALSE(At<K7NormalSample>(knots, 1.5f, 0.25f, true).mValue.mpData);

    Track curve = TwoKeys(Normals({{0, 0, 2}}), eTangentFlat, Normals({{0, 3, 0}}), eTangentKnot);
    // A curve's derivative is the same array as its value: the flat first key selects the later
    // key, and (0,3,0) normalised is (0,1,0).
    const Result curveSlope = At<K7NormalSample>(curve, 0.5f, 0.25f, true);
    ASSERT_TRUE(curveSlope.mValue.mpData);
    EXPECT_EQ(At0(curveSlope.mValue), Vector3(0, 1, 0));

    // Additive: the additive slot, contribution 0; an empty track gives no array.
    knots.mFlags |= eAnimValue_Additive;
    const Result additive = At<K7NormalSample>(knots, 0.5f, 0.25f);
    EXPECT_TRUE(additive.mAdditiveValue.mpData);
    EXPECT_FALSE(additive.mValue.mpData);
    EXPECT_EQ(additive.mContribution, 0.0f);
    Track empty;
    const Result none = At<K7NormalSample>(empty, 0.5f, 0.25f);
    EXPECT_FALSE(none.mValue.mpData);
    EXPECT_EQ(none.mContribution, 0.0f);

    // Unknown keys resolve as handle tracks do.
    Track unknown = TwoKeys(Normals({{0, 0, 1}}), eTangentUnknown, Normals({{0, 1, 0}}), eTangentUnknown);
    // Just the second key has its flag cleared. RecomputeKeys then resolves that key to stepped
    // and the first one, whose flag was left alone, to knot.
    unknown.mSamples[1].mbInterpolateToNextKey = false;
    unknown.RecomputeKeys();
    EXPECT_EQ(unknown.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(unknown.mSamples[1].mTangentMode, eTangentStepped);
}


TEST_F(VertexNormalTracks, AConstantSegmentHoldsOneSampleInEverySlot) {
    const K7NormalSample sample = Normals({{0, 0, 1}});
    const K7NormalSample older = Normals({{1, 0, 0}});
    K7VertexSampleDataBase* data = sample.mpData.get();
    K7VertexSampleDataBase* old = older.mpData.get();
    // The count is read here so that the later checks measure the change made by the slots.
    const int32_t before = data->mRefCount.load();
    {
        // The third slot starts without an array, so the assignment has to cope with nothing to
        // release. The other three plus the local sample make the count of 4.
        K7NormalSample slots[4] = {older, older, K7NormalSample(), older};
        ASSERT_EQ(old->mRefCount.load(), 4);
        ConstantSegment<K7VertexBufferSample<K7NormalSampleData, K7HeapAllocator>>(slots, sample);
        for (const K7NormalSample& slot : slots)
            EXPECT_EQ(slot.mpData.get(), data);
        // Each slot holds its own reference; what they held is released.
        EXPECT_EQ(data->mRefCount.load(), before + 4);
        EXPECT_EQ(old->mRefCount.load(), 1);
    }
    // The slots are gone at the end of the block, and each gave back the one reference it had
    // taken.
    EXPECT_EQ(data->mRefCount.load(), before);
}

}  // namespace vertexnormalkeys_test
