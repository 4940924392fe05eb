// End to end: a chore track's default "time" and "contribution" curves
// play on a controller, and that controller, over a lower-priority one,
// drives the compressed vertex-position tracks of one small mesh stream
// through the position mixer; the mixed samples match the hand computation.
#include <gtest/gtest.h>

#include <vector>

#include "animation/bitwriter.h"
#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/values/compressedphonemekeys.h"
#include "gameengine/animation/skeleton/vertexmixer.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace vertexmixendtoend_test {

using PC = PlaybackController;
constexpr float kStep = 1.0f / 30.0f;

// A compressed position track of two vertices with its streams.
struct PositionTrack {
    std::vector<uint8_t> values, times;
    CompressedVertexPositionKeys* keys = new CompressedVertexPositionKeys();
    PositionTrack(const std::vector<std::vector<uint32_t>>& later)
        : values(bitwriter::VertexTrack(2, later).Bytes(4)),
          times(bitwriter::ThirtiethsTimes(int32_t(later.size()) + 1)) {
        keys->AttachStreams(values.data(), int32_t(values.size()), int32_t(later.size()) + 1, 2, times.data(),
                            int32_t(times.size()));
        keys->mFlags |= eAnimValue_OwnedByHolder;
    }
};

void Key(KeyframedValue<float>* curve, float time, float value) {
    KeyframedValue<float>::Sample s;
    s.mTime = time;
    s.mValue = value;
    curve->mSamples.PushBack(s);
    curve->RecomputeKeys();
}

class VertexMixEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
    }
    void TearDown() override { mControllers.Clear(); }
    posetest::Controllers mControllers;
};

TEST_F(VertexMixEndToEnd, ControlCurvesDriveAControllerThatMixesOverALowerOne) {
    // The default control values of a chore track: "time" (type 1) and
    // "contribution" (type 2), ranging 0 to 1, keyed here.
    ChoreResource track;
    ASSERT_EQ(ChoreResource::SetupDefaultControlValues(nullptr, nullptr, nullptr, &track), eMetaOp_Succeed);
    auto* time = dynamic_cast<KeyframedValue<float>*>(track.mControlAnimation.FindValue(Symbol("time")));
    auto* contribution =
        dynamic_cast<KeyframedValue<float>*>(track.mControlAnimation.FindValue(Symbol("contribution")));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(contribution, nullptr);
    EXPECT_EQ(time->GetType(), 1);
    EXPECT_EQ(contribution->GetType(), 2);
    EXPECT_EQ(contribution->mMaxVal, 1.0f);
    Key(time, 0.0f, 0.0f);
    Key(time, 1.0f, kStep);  // one second of the chore plays one key gap of the track
    Key(contribution, 0.0f, 0.0f);
    Key(contribution, 1.0f, 1.0f);

    // The control curves play on the chore's controller, through float mixers.
    PC* chore = mControllers.Playing(1.0f, 0);
    AnimationMixer<float> timeMixer, contributionMixer;
    for (auto [mixer, curve] : {std::pair{&timeMixer, time}, std::pair{&contributionMixer, contribution}}) {
        AnimationValueInterfaceBase* added = curve->Clone();
        added->mFlags |= eAnimValue_OwnedByHolder;
        mixer->AddValue(chore, &added, HandleBase(), nullptr, 0);
    }
    PC::UpdateAll(kStep, kStep);  // the frame it starts in
    PC::UpdateAll(0.5f, 0.5f);
    ASSERT_FLOAT_EQ(chore->GetTime(), 0.5f);
    const float one = 1.0f;
    AnimatedValueResult<float> t, c;
    timeMixer.ComputeValue(&t, nullptr, 0.0f, &one);
    contributionMixer.ComputeValue(&c, nullptr, 0.0f, &one);
    EXPECT_FLOAT_EQ(t.mValue, 0.5f * kStep);
    EXPECT_FLOAT_EQ(c.mValue, 0.5f);

    // The track's controller takes what the curves give.
    PC* high = mControllers.Playing(1.0f, 2);
    PC* low = mControllers.Playing(1.0f, 1);
    high->SetTime(t.mValue);
    high->SetContribution(c.mValue);
    AnimationMixer<K7PositionSample> mixer;
    PositionTrack rising({{1, 1}});  // keys (1, 2) and (2, 3) per vertex
    PositionTrack still({});         // one key: (1, 2)
    AnimationValueInterfaceBase* handed = rising.keys;
    mixer.AddValue(high, &handed, HandleBase(), nullptr, 0);
    handed = still.keys;
    mixer.AddValue(low, &handed, HandleBase(), nullptr, 0);

    AnimatedValueResult<K7PositionSample> r;
    mixer.ComputeValue(&r, nullptr, 0.0f, &one);
    // High, halfway between its keys: (1.5, 2.5); low: (1, 2); the high
    // layer over the low one by 0.5 / 1.0.
    const float v0 = 1.0f + (1.5f - 1.0f) * 0.5f, v1 = 2.0f + (2.5f - 2.0f) * 0.5f;
    ASSERT_TRUE(r.mValue.mpData);
    ASSERT_EQ(r.mValue.GetNumVerts(), 2);
    const float* f = r.mValue.mpData->GetSample(0);
    const std::vector<float> expected{v0, v0, v0, v1, v1, v1};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(f[i], expected[i], 1e-5f) << i;
    EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
    EXPECT_FLOAT_EQ(r.mAdditiveMix, 1.0f);
}

}  // namespace vertexmixendtoend_test
