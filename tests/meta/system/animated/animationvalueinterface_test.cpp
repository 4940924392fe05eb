// The animated-value interface: the key buffer a stored value takes its keys
// from, values handed to a value that holds none, and a text result's halves.
#include "gameengine/meta/system/animated/animationvalueinterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gameengine/meta/system/handles/metahandle.h"

namespace animationvalueinterface_test {

TEST(AnimationValueInterface, TheKeyBufferHandsOutOnlyWhatFits) {
    std::vector<uint8_t> buffer(16);
    AnimationValueSerializeContext context;
    EXPECT_EQ(context.Allocate(4), nullptr);  // no buffer
    context.mpKeyBuffer = buffer.data();
    context.mCapacity = 16;
    const struct {
        int32_t mAsk;
        bool mGiven;
        int32_t mUsedAfter;
    } cases[] = {{5, true, 8}, {8, true, 16}, {1, false, 16}, {0, true, 16}, {-3, true, 16}};
    for (const auto& k : cases) {
        uint8_t* place = context.Allocate(k.mAsk);
        EXPECT_EQ(place != nullptr, k.mGiven) << k.mAsk;
        EXPECT_EQ(context.mUsed, k.mUsedAfter) << k.mAsk;
    }
    context.mUsed = 12;
    EXPECT_EQ(context.Allocate(0x7FFFFFF0), nullptr);  // no wrap past the end
    EXPECT_EQ(context.mUsed, 12);
    context.AlignUsed();
    EXPECT_EQ(context.mUsed, 32);
}

class Counted final : public AnimatedValueInterface<float> {
public:
    explicit Counted(int* deleted) : mpDeleted(deleted) { mFlags = eAnimValue_OwnedByHolder; }
    ~Counted() override { ++*mpDeleted; }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    int* mpDeleted;
};

TEST(AnimationValueInterface, AValueHandedToAPlainValueIsTakenAndDeleted) {
    int deleted = 0;
    Counted holder(&deleted);
    AnimationValueInterfaceBase* handed = new Counted(&deleted);
    EXPECT_EQ(holder.AddValue(nullptr, &handed, HandleBase(), nullptr, 0), nullptr);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(deleted, 1);  // taken from the caller, so not leaked
    AnimationValueInterfaceBase* self = &holder;
    holder.AddValue(nullptr, &self, HandleBase(), nullptr, 0);
    EXPECT_EQ(deleted, 1);  // never itself
}

// A Transform value that records the evaluation it was given and writes
// fixed value and additive parts.
class FixedTransformValue final : public AnimatedValueInterface<Transform> {
public:
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* weight) override {
        mSeenController = controller;
        mSeenTime = time;
        mSeenWeight = weight ? *weight : -1.0f;
        auto* r = static_cast<AnimatedValueResult<Transform>*>(result);
        mPrepared = *r;
        r->mValue = mValue;
        r->mAdditiveValue = mAdditive;
    }
    Transform mValue, mAdditive;
    AnimatedValueResult<Transform> mPrepared;
    PlaybackController* mSeenController = reinterpret_cast<PlaybackController*>(1);
    float mSeenTime = 0.0f, mSeenWeight = 0.0f;
};

TEST(AnimationValueInterface, ATransformIsItsValueWithTheAdditivePartApplied) {
    const Quaternion quarterTurnZ(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    FixedTransformValue value;
    value.mValue = Transform(quarterTurnZ, Vector3(1.0f, 2.0f, 3.0f));
    value.mAdditive = Transform(quarterTurnZ, Vector3(1.0f, 0.0f, 0.0f));
    const Transform t = value.EvaluateTransform(2.5f);
    // The record as prepared: value all zero, additive the identity.
    EXPECT_EQ(value.mPrepared.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(value.mPrepared.mValue.mTrans, Vector3());
    EXPECT_EQ(value.mPrepared.mAdditiveValue.mRot, Quaternion::Identity);
    EXPECT_EQ(value.mPrepared.mAdditiveValue.mTrans, Vector3());
    EXPECT_EQ(value.mPrepared.mContribution, 0.0f);
    EXPECT_EQ(value.mPrepared.mRotationContribution, 0.0f);
    EXPECT_EQ(value.mPrepared.mAdditiveMix, 1.0f);
    EXPECT_EQ(value.mSeenController, nullptr);
    EXPECT_EQ(value.mSeenTime, 2.5f);
    EXPECT_EQ(value.mSeenWeight, 1.0f);  // the shared full weight
    // Two quarter turns about z; the additive x offset turned onto y.
    EXPECT_NEAR(t.mRot.z, 1.0f, 1e-6f);
    EXPECT_NEAR(t.mRot.w, 0.0f, 1e-6f);
    EXPECT_NEAR(t.mTrans.x, 1.0f, 1e-6f);
    EXPECT_NEAR(t.mTrans.y, 3.0f, 1e-6f);
    EXPECT_NEAR(t.mTrans.z, 3.0f, 1e-6f);

    // An additive part left as prepared gives exactly the value part.
    FixedTransformValue untouched;
    untouched.mValue = Transform(quarterTurnZ, Vector3(4.0f, 5.0f, 6.0f));
    untouched.mAdditive = Transform(Quaternion::Identity, Vector3());
    const Transform plain = untouched.EvaluateTransform(0.0f);
    EXPECT_EQ(plain.mRot, quarterTurnZ);
    EXPECT_EQ(plain.mTrans, Vector3(4.0f, 5.0f, 6.0f));
}

// A text result keeps each half apart: an additive sample goes to the
// additive value with contribution 0, a plain one to the value with its own.
TEST(AnimationValueInterface, ATextResultStoresEachSampleInItsHalf) {
    const struct {
        bool mAdditive;
        const char* mText;
        float mContribution;
        const char* mValue;
        const char* mAdditiveValue;
        float mStored;
    } cases[] = {
        {false, "open", 0.25f, "open", "", 0.25f},
        {true, "shut", 0.75f, "", "shut", 0.0f},
    };
    for (const auto& c : cases) {
        AnimatedValueResult<String> result;
        result.mContribution = 0.5f;
        result.Set(c.mAdditive, String(c.mText), c.mContribution);
        EXPECT_EQ(result.mValue, String(c.mValue)) << c.mText;
        EXPECT_EQ(result.mAdditiveValue, String(c.mAdditiveValue)) << c.mText;
        EXPECT_EQ(result.mContribution, c.mStored) << c.mText;
    }
}

}  // namespace animationvalueinterface_test
