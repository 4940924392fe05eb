// Transform values as the animation code uses them: a value blended onto a
// base transform through its controller, the mixer search for transform
// animation, the enabled test, a target blend, and the constant transform
// and contribution values with their descriptions and stored form.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/values/transformtarget.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/memorymetastream.h"

namespace transformvalues_test {

using PC = PlaybackController;

// A turn about the y axis. A quaternion holds the half angle, hence 360 instead of 180: 90 degrees
// gives a half angle of 45 and y and w of about 0.7071.
Quaternion Turn(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

// A quaternion and its negative are the same rotation, so the sign of the dot product is dropped.
// The limit 0.99999 allows about half a degree between the two.
bool Near(const Quaternion& a, const Quaternion& b) { return std::fabs(Dot(a, b)) > 0.99999f; }
bool Near(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// A transform value with fixed contributions, plain or additive.
class Fixed final : public AnimatedValueInterface<Transform> {
public:
    // Translation and rotation weights are separate, so a test can give them different values and
    // see that the blend doesn't mix them up.
    Fixed(const Transform& value, float translation, float rotation, bool additive)
        : mValue(value), mTranslation(translation), mRotation(rotation) {
        mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u);
    }
    // Records how it was called, for the tests to inspect. The weight passed in is noted but not
    // applied, which leaves the arithmetic of the blend alone visible.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<Transform>*>(out);
        mTime = time;
        mController = controller;
        mWeight = *c;
        // The additive branch leaves both contributions as the caller's result had them.
        if (mFlags & eAnimValue_Additive) {
            r->mAdditiveValue = mValue;
            return;
        }
        r->mValue = mValue;
        r->mContribution = mTranslation;
        r->mRotationContribution = mRotation;
    }
    Transform mValue;
    float mTranslation, mRotation;
    // Marks for "not evaluated yet". The inactive controller test relies on mController still
    // being null.
    float mTime = -1.0f, mWeight = -1.0f;
    PlaybackController* mController = nullptr;
};

// A value that describes itself as a Transform, and one refreshed on read.
class DescribedAsTransform final : public AnimatedValueInterface<Transform> {
public:
    // Has no keys and computes nothing. The mixer search can recognise it solely by the
    // description it returns.
    DescribedAsTransform() { mFlags = eAnimValue_OwnedByHolder; }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaClassDescription* GetOwnDescription() const override { return GetMetaClassDescription<Transform>(); }
};

class Refreshed final : public AnimatedValueInterface<float> {
public:
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    // Counts the refresh, clears the pending bit so it doesn't repeat, and adds mAfter. A test
    // thereby chooses which flags become visible only once the refresh has run.
    void Update() override {
        ++mUpdates;
        mFlags = (mFlags & ~eAnimValue_NeedsRefresh) | mAfter;
    }
    uint32_t mAfter = 0;
    int mUpdates = 0;
};

class TransformValues : public ::testing::Test {
protected:
    // Runs before each test: types and mixers are made ready, and controllers nobody refers to any
    // more are dropped so that one test doesn't carry them into the next.
    void SetUp() override {
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
    }
    void TearDown() override { mControllers.Clear(); }
    posetest::Controllers mControllers;
};

TEST_F(TransformValues, BlendOntoTransformMovesTheBaseByTheControllersContribution) {
    const Transform base(Turn(0.0f), Vector3(0, 0, 0));
    Fixed value(Transform(Turn(90.0f), Vector3(4, 0, 8)), 0.5f, 1.0f, false);
    PC* c = mControllers.Playing(0.5f);
    c->SetTime(2.5f);
    // Read before the temporary Ptr exists. The count must be back at this number afterwards, so
    // the blend may not keep the controller.
    const int32_t held = c->GetRefCount();
    const Transform out = AnimationValueInterfaceBase::BlendOntoTransform(&value, base, Ptr<PC>(c));
    EXPECT_EQ(c->GetRefCount(), held);
    // The value runs at the controller's time with the full weight.
    EXPECT_FLOAT_EQ(value.mTime, c->GetTime());
    EXPECT_EQ(value.mController, c);
    // The value is asked at weight 1 although the controller plays at 0.5. The blend applies that
    // 0.5 itself afterwards; passing it in as well would count it twice.
    EXPECT_FLOAT_EQ(value.mWeight, 1.0f);
    // Translation: its contribution 0.5 x the controller's 0.5; rotation 1 x 0.5.
    EXPECT_TRUE(Near(out.mTrans, Vector3(1, 0, 2)));
    // 90 degrees x 0.5 is 45. Had the rotation used the translation's weight of 0.25, it would be
    // 22.5.
    EXPECT_TRUE(Near(out.mRot, Turn(45.0f)));
}

TEST_F(TransformValues, BlendOntoTransformAppliesTheAdditivePartLast) {
    const Transform base(Turn(90.0f), Vector3(1, 0, 0));
    // Both contributions are 0, so the plain blend leaves the base as it is and the change comes
    // from the additive part: 90 + 30 = 120 degrees.
    Fixed value(Transform(Turn(30.0f), Vector3(0, 0, 2)), 0.0f, 0.0f, true);
    PC* c = mControllers.Playing(1.0f);
    const Transform out = AnimationValueInterfaceBase::BlendOntoTransform(&value, base, Ptr<PC>(c));
    // Nothing blended; the additive offset turns with the base rotation.
    EXPECT_TRUE(Near(out.mTrans, Vector3(1, 0, 0) + Vector3(0, 0, 2) * Turn(90.0f)));
    EXPECT_TRUE(Near(out.mRot, Turn(120.0f)));
}

TEST_F(TransformValues, BlendOntoTransformWithAnInactiveControllerReturnsTheBaseAndDropsTheReference) {
    const Transform base(Turn(10.0f), Vector3(1, 2, 3));
    // Full contributions, so that any evaluation would visibly move the base.
    Fixed value(Transform(Turn(90.0f), Vector3(4, 0, 8)), 1.0f, 1.0f, false);
    Ptr<PC> stopped(new PC());
    const int32_t held = stopped->GetRefCount();
    // The extra reference is moved into the call, which then has to release it. The count shows
    // that this also happens when the blend returns without evaluating.
    Ptr<PC> reference = stopped;
    EXPECT_EQ(stopped->GetRefCount(), held + 1);
    const Transform out = AnimationValueInterfaceBase::BlendOntoTransform(&value, base, std::move(reference));
    EXPECT_EQ(stopped->GetRefCount(), held);
    EXPECT_EQ(out, base);
    EXPECT_EQ(value.mController, nullptr) << "the value is not evaluated";
}

TEST_F(TransformValues, TheMixerSearchFindsTransformAnimation) {
    enum Kind { eKeyed, eEmptyKeyed, eDisabledKeyed, eDescribed, eFloat };
    // Makes heap objects that this test doesn't delete itself. They carry eAnimValue_OwnedByHolder
    // when they are handed to a mixer.
    const auto make = [](Kind kind) -> AnimationValueInterfaceBase* {
        switch (kind) {
            case eDescribed:
                return new DescribedAsTransform();
            case eFloat: {
                auto* f = new KeyframedValue<float>();
                f->mFlags = eAnimValue_OwnedByHolder;
                return f;
            }
            // Serves the three keyed kinds. They differ in two points: the disabled bit, and
            // whether there is a sample, without which the value counts as empty.
            default: {
                auto* keyed = new KeyframedValue<Transform>();
                keyed->mFlags =
                    eAnimValue_OwnedByHolder | (kind == eDisabledKeyed ? eAnimValue_Disabled : 0u);
                if (kind != eEmptyKeyed) keyed->mSamples.PushBack(KeyframedValue<Transform>::Sample());
                return keyed;
            }
        }
    };
    const struct {
        const char* mName;
        std::vector<Kind> mActive, mInactive;
        bool mFound;
    } kCases[] = {
        {"a keyed transform", {eFloat, eKeyed}, {}, true},
        {"a value described as a Transform", {eDescribed}, {}, true},
        {"an empty keyed transform ends the search", {eEmptyKeyed, eDescribed}, {}, false},
        {"an empty one among the inactive entries too", {eFloat}, {eEmptyKeyed, eKeyed}, false},
        {"the inactive entries after the active ones", {eFloat}, {eKeyed}, true},
        {"a disabled value is passed over", {eDisabledKeyed}, {}, false},
        {"a disabled one does not end the search", {eDisabledKeyed, eKeyed}, {}, true},
        {"no transform", {eFloat}, {eFloat}, false},
    };
    // A null mixer is accepted and holds no transform.
    EXPECT_FALSE(AnimationMixerBase::HasTransformValue(nullptr));
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mName);
        // Entries are listed front first as they are added; the mixer's
        // sort would move them, so the lists are filled as the case reads.
        AnimationMixer<Transform> mixer;
        PC* c = mControllers.Playing(1.0f);
        const auto add = [&](Kind kind) {
            AnimationValueInterfaceBase* value = make(kind);
            mixer.AddValue(c, &value, HandleBase(), nullptr, 0);
        };
        // Added in reverse because an added entry goes to the front. For an empty keyed value
        // listed before a filled one, the filled one is added first and the empty one ends up
        // ahead of it.
        for (auto it = k.mInactive.rbegin(); it != k.mInactive.rend(); ++it)
            add(*it);
        // The active ones in a mixer of their own, nested in this one.
        AnimationMixer<Transform>* inner = nullptr;
        if (!k.mActive.empty()) {
            inner = new AnimationMixer<Transform>();
            inner->mFlags |= eAnimValue_OwnedByHolder;
            for (auto it = k.mActive.rbegin(); it != k.mActive.rend(); ++it) {
                AnimationValueInterfaceBase* value = make(*it);
                inner->AddValue(c, &value, HandleBase(), nullptr, 0);
            }
            // AddValue wants the address of a base pointer. The address of inner, a pointer to the
            // derived mixer, doesn't convert to that, so the pointer is copied into a base
            // variable first.
            AnimationValueInterfaceBase* handed = inner;
            // Added last, so the nested mixer stands ahead of the inactive entries and is searched
            // before them.
            mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
        }
        EXPECT_EQ(AnimationMixerBase::HasTransformValue(&mixer), k.mFound);
    }
}

TEST_F(TransformValues, TheEnabledTestRefreshesFirst) {
    Refreshed value;
    EXPECT_TRUE(value.IsEnabled());
    EXPECT_EQ(value.mUpdates, 0);
    // The disabled bit is not set yet; it arrives through the refresh. A test of the old flags
    // would answer enabled.
    value.mFlags = eAnimValue_NeedsRefresh;
    value.mAfter = eAnimValue_Disabled;
    EXPECT_FALSE(value.IsEnabled());
    EXPECT_EQ(value.mUpdates, 1);
}

TEST_F(TransformValues, ATargetBlendUsesItsTwoRatesUnclamped) {
    TransformTarget target;
    target.mTransform = Transform(Turn(80.0f), Vector3(10, 0, -10));
    // Different rates tell the two parts apart: 10 x 0.5 = 5 for the position and 80 x 0.25 = 20
    // degrees for the rotation.
    target.mPositionRate = 0.5f;
    target.mRotationRate = 0.25f;
    Transform moved(Turn(0.0f), Vector3(0, 0, 0));
    target.BlendInto(moved, 1.0f);
    EXPECT_TRUE(Near(moved.mTrans, Vector3(5, 0, -5)));
    EXPECT_TRUE(Near(moved.mRot, Turn(20.0f)));
    // Continues from the half-way transform. At rate 1 the blend must land on the target wherever
    // it starts.
    target.mPositionRate = target.mRotationRate = 1.0f;
    target.BlendInto(moved, 1.0f);
    EXPECT_TRUE(Near(moved.mTrans, target.mTransform.mTrans));
    EXPECT_TRUE(Near(moved.mRot, target.mTransform.mRot));
    // Past 1 it overshoots.
    Transform over(Turn(0.0f), Vector3(0, 0, 0));
    // The second argument multiplies the rate: 1 x 1.5 x 10 = 15, which lies beyond the target at
    // 10.
    target.BlendInto(over, 1.5f);
    EXPECT_TRUE(Near(over.mTrans, Vector3(15, 0, -15)));
}

TEST_F(TransformValues, ASingleTransformValueGivesItsTransformWithTheCallersContribution) {
    SingleValue<Transform> value;
    EXPECT_EQ(value.mValue, Transform());
    EXPECT_EQ(value.mName, Symbol());
    EXPECT_EQ(value.mFlags, 0u);
    value.mValue = Transform(Turn(90.0f), Vector3(2, 0, 4));
    // 1.25 must reach both weights without being clamped to 1. The half weight scales the additive
    // case: 90 degrees becomes 45 and (2, 0, 4) becomes (1, 0, 2).
    const float c = 1.25f, half = 0.5f;
    AnimatedValueResult<Transform> plain;
    value.ComputeValue(&plain, nullptr, 3.0f, &c);
    EXPECT_EQ(plain.mValue, value.mValue);
    EXPECT_FLOAT_EQ(plain.mContribution, 1.25f);
    EXPECT_FLOAT_EQ(plain.mRotationContribution, 1.25f);
    value.mFlags = eAnimValue_Additive;
    AnimatedValueResult<Transform> additive;
    value.ComputeValue(&additive, nullptr, 0.0f, &half);
    EXPECT_TRUE(Near(additive.mAdditiveValue.mRot, Turn(45.0f)));
    EXPECT_TRUE(Near(additive.mAdditiveValue.mTrans, Vector3(1, 0, 2)));
    EXPECT_FLOAT_EQ(additive.mContribution, 0.0f);
    EXPECT_TRUE(value.IsStatic());
    EXPECT_FALSE(value.IsEmpty());
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.GetValueClass(), GetMetaClassDescription<Transform>());
}

TEST_F(TransformValues, ASingleTransformValueStoresItsTransformAloneAndAlwaysSucceeds) {
    MetaClassDescription* d = GetMetaClassDescription<SingleValue<Transform>>();
    EXPECT_EQ(d->GetCleanTypeName(), String("SingleValue<Transform>"));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    MetaOperation serialize = d->FindOperation(MetaOperation_Serialize);
    // Asserted, because the function pointer is called directly below.
    ASSERT_NE(serialize, nullptr);

    SingleValue<Transform> value;
    value.mName = Symbol("not stored");
    value.mValue = Transform(Turn(30.0f), Vector3(1, 2, 3));
    MemoryMetaStream writer;
    ASSERT_EQ(serialize(&value, d, nullptr, &writer), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes bytes = writer.GetBytes();
    MemoryMetaStream plainWriter;
    // A bare copy of the transform, serialized by its own type, gives the expected bytes. Any name
    // or flags written by the value would make the two streams differ.
    Transform plain = value.mValue;
    Meta::PerformOperation(&plain, GetMetaClassDescription<Transform>(), nullptr, MetaOperation_Serialize,
                           &plainWriter);
    EXPECT_EQ(bytes, plainWriter.GetBytes()) << "only the transform, in its own form";

    SingleValue<Transform> back;
    MemoryMetaStream reader(bytes);
    EXPECT_EQ(serialize(&back, d, nullptr, &reader), eMetaOp_Succeed);
    // Exact equality, so the stored form has to keep the floats bit for bit.
    EXPECT_EQ(back.mValue, value.mValue);
    EXPECT_EQ(back.mName, Symbol());
    // A stream that ends at once: the transform is not read, the value still answers 1.
    SingleValue<Transform> cut;
    MemoryMetaStream empty{MemoryMetaStream::Bytes{}};
    // As with the integer, the operation's answer doesn't tell whether the transform was read.
    EXPECT_EQ(serialize(&cut, d, nullptr, &empty), eMetaOp_Succeed);

    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<SingleValue<Transform>*>(made)->mValue, Transform());
    d->Delete(made);
}

// The factor and the caller's weight are multiplied first, and the product then plays the part
// that the caller's contribution alone plays in SingleValue.
TEST_F(TransformValues, ASingleContributionValueWeighsByItsFactorTimesTheCallers) {
    SingleContributionValue<float> value;
    EXPECT_FLOAT_EQ(value.mContributionFactor, 1.0f);
    value.mValue = 4.0f;
    value.mContributionFactor = 2.5f;
    // With factor 2.5, a caller's 0.8 gives 2.0 and 0.2 gives 0.5. In the additive case 0.2 scales
    // 4 to 2, while 0.4 makes the product 1, full weight, and stores 4 whole.
    const struct {
        bool mAdditive;
        float mCaller;
        float mValue;         // value, or the additive value
        float mContribution;  // the stored contribution
    } kCases[] = {
        {false, 0.8f, 4.0f, 2.0f},  // the product is not clamped
        {false, 0.2f, 4.0f, 0.5f},
        {true, 0.2f, 2.0f, 0.0f},  // 0.5 below full: scaled
        {true, 0.4f, 4.0f, 0.0f},  // 1.0: full
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << k.mAdditive << " " << k.mCaller);
        value.mFlags = k.mAdditive ? eAnimValue_Additive : 0u;
        AnimatedValueResult<float> r;
        value.ComputeValue(&r, nullptr, 0.0f, &k.mCaller);
        EXPECT_FLOAT_EQ(k.mAdditive ? r.mAdditiveValue : r.mValue, k.mValue);
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution);
    }
    MetaClassDescription* d = GetMetaClassDescription<SingleContributionValue<float>>();
    EXPECT_EQ(d->GetCleanTypeName(), String("SingleContributionValue<float>"));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_AnimationValueInterfaceBase");
    // Unlike SingleValue, this class registers no serialize operation, so code that looks one up
    // must be ready for null.
    EXPECT_EQ(d->FindOperation(MetaOperation_Serialize), nullptr);
}

}  // namespace transformvalues_test
