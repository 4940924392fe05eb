// Transition maps' curves: a remapper or a map entry made through its
// description holds the default curve, (0, 0) to (1, 1); an entry a stream
// read inserts starts empty, so a stored curve loads as it was stored.
#include <gtest/gtest.h>

#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenstream.h"

namespace transitionmap_test {

void ExpectDefaultCurve(const KeyframedValue<float>& curve) {
    EXPECT_EQ(curve.mName, Symbol("transition map"));
    EXPECT_EQ(curve.GetType(), 2);
    EXPECT_EQ(curve.mMinVal, 0.0f);
    EXPECT_EQ(curve.mMaxVal, 1.0f);
    ASSERT_EQ(curve.mSamples.GetSize(), 2);
    // A knot tangent at the start, a smooth one at the end.
    const TangentMode tangents[2] = {eTangentKnot, eTangentSmooth};
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(curve.mSamples[i].mTime, float(i));
        EXPECT_EQ(curve.mSamples[i].mValue, float(i));
        EXPECT_EQ(curve.mSamples[i].mTangentMode, tangents[i]);
        EXPECT_TRUE(curve.mSamples[i].mbInterpolateToNextKey);
    }
    EXPECT_EQ(curve.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(curve.mSamples[1].mRecipTimeToNextSample, 1.0f);
}

class TransitionCurves : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(TransitionCurves, MadeThroughTheDescriptionTheyHoldTheDefaultCurve) {
    MetaClassDescription* remapperType = GetMetaClassDescription<TransitionRemapper>();
    auto* remapper = static_cast<TransitionRemapper*>(remapperType->New());
    ASSERT_NE(remapper, nullptr);
    ExpectDefaultCurve(remapper->mRemapKeys);
    // 0 to 0 and 1 to 1, rising between (the smooth end bends the line).
    EXPECT_EQ(remapper->Remap(0.0f), 0.0f);
    EXPECT_EQ(remapper->Remap(1.0f), 1.0f);
    const float quarter = remapper->Remap(0.25f), threeQuarters = remapper->Remap(0.75f);
    EXPECT_GT(quarter, 0.0f);
    EXPECT_GT(threeQuarters, quarter);
    EXPECT_LT(threeQuarters, 1.0f);
    remapperType->Delete(remapper);

    MetaClassDescription* infoType = GetMetaClassDescription<TransitionMap::TransitionMapInfo>();
    auto* info = static_cast<TransitionMap::TransitionMapInfo*>(infoType->New());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mPriority, 0);
    ExpectDefaultCurve(info->mRemapper.mRemapKeys);
    alignas(TransitionMap::TransitionMapInfo) unsigned char place[sizeof(TransitionMap::TransitionMapInfo)];
    info->mPriority = 3;
    infoType->CopyConstruct(place, info);
    auto* copy = reinterpret_cast<TransitionMap::TransitionMapInfo*>(place);
    EXPECT_EQ(copy->mPriority, 3);
    ExpectDefaultCurve(copy->mRemapper.mRemapKeys);
    infoType->Destroy(place);
    infoType->Construct(place);
    ExpectDefaultCurve(copy->mRemapper.mRemapKeys);
    infoType->Destroy(place);
    infoType->Delete(info);

    // Made in code, a remapper is empty.
    EXPECT_EQ(TransitionRemapper().mRemapKeys.mSamples.GetSize(), 0);
}

TEST_F(TransitionCurves, AStoredCurveLoadsAsStored) {
    TransitionMap stored;
    KeyframedValue<float>::Sample half;
    half.mValue = 0.5f;
    half.mTangentMode = eTangentStepped;
    stored.mTransitionRemappers[Symbol("Arms")].mRemapper.mRemapKeys.mSamples.PushBack(half);
    stored.mTransitionRemappers[Symbol("Legs")];  // no keys at all
    MetaClassDescription* type = GetMetaClassDescription<TransitionMap>();
    golden::Writer writer;
    ASSERT_EQ(Meta::PerformOperation(&stored, type, nullptr, MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);

    auto* read = static_cast<TransitionMap*>(type->New());
    ASSERT_NE(read, nullptr);
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Meta::PerformOperation(read, type, nullptr, MetaOperation_Serialize, &reader.Stream()),
              eMetaOp_Succeed);
    ASSERT_EQ(read->mTransitionRemappers.size(), 2u);
    const KeyframedValue<float>& arms = read->mTransitionRemappers[Symbol("Arms")].mRemapper.mRemapKeys;
    ASSERT_EQ(arms.mSamples.GetSize(), 1);
    EXPECT_EQ(arms.mSamples[0].mValue, 0.5f);
    EXPECT_EQ(read->mTransitionRemappers[Symbol("Legs")].mRemapper.mRemapKeys.mSamples.GetSize(), 0);
    type->Delete(read);
}

// The curve's value is held in [0, 1]: an overshoot gives exactly 1, an
// undershoot exactly 0, a value inside the range passes as it is.
TEST_F(TransitionCurves, ARemapHoldsTheCurveInTheUnitRange) {
    struct Case {
        float value;
        float expected;
    };
    const Case cases[] = {{1.2f, 1.0f}, {1.0f, 1.0f}, {-0.3f, 0.0f}, {0.4f, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TransitionRemapper remapper;
        MakeDefaultTransitionCurve(remapper.mRemapKeys);
        for (int32_t i = 0; i < remapper.mRemapKeys.mSamples.GetSize(); ++i) {
            remapper.mRemapKeys.mSamples[i].mValue = c.value;
            remapper.mRemapKeys.mSamples[i].mTangentMode = eTangentStepped;
        }
        remapper.mRemapKeys.RecomputeKeys();
        EXPECT_FLOAT_EQ(remapper.Remap(0.5f), c.expected);
    }
}

}  // namespace transitionmap_test
