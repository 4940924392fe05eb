// Keyframed float curves as animations hold them: the empty and one-key
// curves, key recomputation, every segment kind with its derivative (the
// curve's with respect to the segment parameter, the linear one per
// second), copies, the keys handed out, the shared serialize through the
// value interface, and the float values an animation adds for itself.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/values/animation.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace keyframedfloat_test {

using Curve = KeyframedValue<float>;
using Result = AnimatedValueResult<float>;

// One row of a key table: time, value and tangent mode, in the order the brace lists below give
// them.
struct K {
    float mTime, mValue;
    int32_t mMode;
};

// Builds a curve from key rows. The samples get just a time, a value and a mode, so RecomputeKeys
// has to follow to fill the reciprocal gaps and to resolve unknown modes. Nothing here sorts the
// keys: list them in rising time.
Curve Make(std::initializer_list<K> keys) {
    Curve c;
    c.mName = Symbol("curve");
    for (const K& k : keys) {
        Curve::Sample s;
        s.mTime = k.mTime;
        s.mValue = k.mValue;
        s.mTangentMode = k.mMode;
        c.mSamples.PushBack(s);
    }
    c.RecomputeKeys();
    return c;
}

// Evaluates into a fresh result, so nothing carries over from an earlier call.
Result Value(Curve& c, float t, float contribution = 1.0f) {
    Result r;
    c.ComputeValue(&r, nullptr, t, &contribution);
    return r;
}

// Like Value, but for the derivative. The contribution is preset to -1, a number no case expects,
// so an expected 0 proves that ComputeDerivative wrote it.
Result Slope(Curve& c, float t, float contribution = 1.0f) {
    Result r;
    r.mContribution = -1.0f;
    c.ComputeDerivative(&r, nullptr, t, &contribution);
    return r;
}

class KeyframedFloats : public ::testing::Test {
protected:
    // The descriptions and the serialize operation used below depend on registered types. This
    // runs before every test, so registering has to bear being repeated.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(KeyframedFloats, EmptyAndSingleKeyCurves) {
    Curve empty;
    // An empty curve reports an inverted range, its start beyond its end: end minus start gives
    // -1000000, so a caller must check IsEmpty before using the span as a length.
    EXPECT_EQ(empty.GetStartTime(), 1000000.0f);
    EXPECT_EQ(empty.GetEndTime(), 0.0f);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsStatic());
    // The -1 is a marker: it survives because GetKeys writes nothing when there are no keys.
    float times[1] = {-1.0f};
    EXPECT_EQ(empty.GetKeys(times, nullptr, nullptr), 0);
    EXPECT_EQ(times[0], -1.0f);
    // A weight of 0.7 is asked for, yet the contribution comes back as 0, so an empty curve has no
    // say in a mix.
    const Result none = Value(empty, 0.5f, 0.7f);
    EXPECT_EQ(none.mValue, 0.0f);
    EXPECT_EQ(none.mContribution, 0.0f);

    // With no next key there is no gap to invert, and the reciprocal becomes 1. The single key
    // then holds before, at and after its time, and it has no slope.
    Curve one = Make({{2.0f, 4.0f, eTangentUnknown}});
    EXPECT_FALSE(one.IsEmpty());
    EXPECT_TRUE(one.IsStatic());
    EXPECT_EQ(one.mSamples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_EQ(one.GetStartTime(), 2.0f);
    EXPECT_EQ(one.GetEndTime(), 2.0f);
    for (float t : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(Value(one, t).mValue, 4.0f) << t;
    EXPECT_EQ(Slope(one, 2.0f).mContribution, 0.0f);
}

TEST_F(KeyframedFloats, RecomputingResolvesGapsAndUnknownModes) {
    Curve c;
    // The first gap of 0.00005 s would give a reciprocal of 20000; a gap that small gets 0
    // instead. The second key's gap is 1.99995 s, about 0.500013. An unknown mode becomes a knot
    // when the key interpolates and a step when it does not, while a mode already known stays.
    const struct {
        float mTime;
        bool mInterpolate;
        int32_t mMode, mResolved;
        float mRecip;
    } keys[] = {
        {0.0f, true, eTangentUnknown, eTangentKnot, 0.0f},  // the next key too close
        {0.00005f, false, eTangentUnknown, eTangentStepped, 1.0f / (2.0f - 0.00005f)},
        {2.0f, true, eTangentFlat, eTangentFlat, 1.0f},  // the last key
    };
    for (const auto& k : keys) {
        Curve::Sample s;
        s.mTime = k.mTime;
        s.mbInterpolateToNextKey = k.mInterpolate;
        s.mTangentMode = k.mMode;
        c.mSamples.PushBack(s);
    }
    c.RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.mSamples[i].mTangentMode, keys[i].mResolved) << i;
        EXPECT_FLOAT_EQ(c.mSamples[i].mRecipTimeToNextSample, keys[i].mRecip) << i;
    }
    // Boolean curves always step, whatever their modes.
    KeyframedValue<bool> b;
    // The samples carry no times, since the modes are what is checked here.
    for (int32_t mode : {eTangentUnknown, eTangentKnot, eTangentSmooth}) {
        KeyframedValue<bool>::Sample s;
        s.mTangentMode = mode;
        b.mSamples.PushBack(s);
    }
    b.RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.mSamples[i].mTangentMode, eTangentStepped) << i;
}

// Values and slopes computed by hand from the segment rules.
TEST_F(KeyframedFloats, SegmentsAndTheirDerivatives) {
    // The curve rows follow the Catmull-Rom form. For "smooth inside" the controls are 0, 10, 0,
    // 10 at u = 0.5: the value is (20 - 15 + 5) / 2 = 5 and the slope (-60 + 30) / 2 = -15. For
    // "flat at both ends" they are 10, 0, 10, 0 at u = 0.25: (3.75 - 0.625) / 2 = 1.5625. For
    // "knot then step" they are -3, 1, 5, 9, hence a slope of 4 per segment where the linear rows
    // give 4 / 2 s = 2.
    const struct {
        const char* mWhat;
        std::initializer_list<K> mKeys;
        float mTime, mValue, mSlope, mSlopeContribution;
    } cases[] = {
        {"linear: per second", {{0, 1, eTangentKnot}, {2, 5, eTangentKnot}}, 0.5f, 2.0f, 2.0f, 0.5f},
        {"linear at the last key", {{0, 1, eTangentKnot}, {2, 5, eTangentKnot}}, 2.0f, 5.0f, 2.0f, 0.5f},
        // A knot before a step moves linearly; its slope is the curve's (per
        // unit of the segment parameter): both neighbours extrapolated.
        {"knot then step", {{0, 1, eTangentKnot}, {2, 5, eTangentStepped}}, 1.0f, 3.0f, 4.0f, 0.5f},
        {"stepped", {{0, 1, eTangentStepped}, {2, 5, eTangentKnot}}, 1.5f, 1.0f, 0.0f, 0.0f},
        {"smooth inside: the neighbours are the control keys",
         {{0, 0, eTangentSmooth}, {1, 10, eTangentSmooth}, {2, 0, eTangentSmooth}, {3, 10, eTangentKnot}},
         1.5f,
         5.0f,
         -15.0f,
         0.5f},
        {"smooth at both ends: the keys themselves",
         {{0, 0, eTangentSmooth}, {1, 10, eTangentSmooth}},
         0.25f,
         2.03125f,
         10.625f,
         0.5f},
        {"flat at both ends: each the other key",
         {{0, 0, eTangentFlat}, {1, 10, eTangentFlat}},
         0.25f,
         1.5625f,
         11.25f,
         0.5f},
        {"before the first key", {{0, 1, eTangentKnot}, {2, 5, eTangentKnot}}, -1.0f, 1.0f, 0.0f, 0.0f},
        {"after the last key", {{0, 1, eTangentKnot}, {2, 5, eTangentKnot}}, 3.0f, 5.0f, 0.0f, 0.0f},
    };
    for (const auto& k : cases) {
        Curve c = Make(k.mKeys);
        // Half weight shows that value and slope come back unscaled and the weight travels in the
        // contribution. Where the curve does not move, the slope's contribution drops to 0.
        const Result v = Value(c, k.mTime, 0.5f);
        EXPECT_FLOAT_EQ(v.mValue, k.mValue) << k.mWhat;
        EXPECT_FLOAT_EQ(v.mContribution, 0.5f) << k.mWhat;
        const Result d = Slope(c, k.mTime, 0.5f);
        EXPECT_FLOAT_EQ(d.mValue, k.mSlope) << k.mWhat;
        EXPECT_FLOAT_EQ(d.mContribution, k.mSlopeContribution) << k.mWhat;
    }
}

TEST_F(KeyframedFloats, AdditiveSlopesLandInTheAdditiveHalf) {
    Curve c = Make({{0, 1, eTangentKnot}, {2, 5, eTangentKnot}});
    c.SetFlags(eAnimValue_Additive);
    // The slope is (5 - 1) / 2 = 2 per second. An additive result is scaled by the weight, 2 * 0.5
    // = 1, but a weight as close to 1 as 0.99999 counts as full and leaves exactly 2 instead of
    // 1.99998.
    const struct { float mContribution, mSlope; } cases[] = {{0.5f, 1.0f}, {0.99999f, 2.0f}};
    for (const auto& k : cases) {
        const Result d = Slope(c, 0.5f, k.mContribution);
        EXPECT_FLOAT_EQ(d.mAdditiveValue, k.mSlope) << k.mContribution;
        EXPECT_EQ(d.mContribution, 0.0f);
        EXPECT_EQ(d.mValue, 0.0f);
    }
}

TEST_F(KeyframedFloats, ACloneHasItsOwnSamplesAndNoWeakSlotOfItsOwn) {
    // On the heap because the source is deleted halfway through, to show that the clone does not
    // lean on it.
    auto* source = new Curve(Make({{0, 1, eTangentKnot}, {1, 3, eTangentSmooth}}));
    source->mFlags |= eAnimValue_TransientProperty;
    source->SetType(2);
    source->mMinVal = -1.0f;
    source->mMaxVal = 2.0f;
    // Watching the source before cloning gives it a weak slot at the time of the copy. If the
    // clone took that slot over, deleting one curve would disturb weak pointers to the other.
    WeakPtr<Curve> watcher(source);
    AnimationValueInterfaceBase* made = source->Clone();
    auto* clone = dynamic_cast<Curve*>(made);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mName, source->mName);
    EXPECT_EQ(clone->mFlags, source->mFlags);
    EXPECT_EQ(clone->mMinVal, -1.0f);
    EXPECT_EQ(clone->mMaxVal, 2.0f);
    ASSERT_EQ(clone->mSamples.GetSize(), 2);
    EXPECT_EQ(clone->mSamples[1].mTangentMode, eTangentSmooth);
    // Changing a key of the clone would show in the source if the two shared their sample storage.
    clone->mSamples[0].mValue = 9.0f;
    EXPECT_EQ(source->mSamples[0].mValue, 1.0f);
    EXPECT_NE(clone->GetSlot(), source->GetSlot());
    delete source;
    EXPECT_EQ(watcher.Get(), nullptr);
    EXPECT_EQ(Value(*clone, 0.0f).mValue, 9.0f);
    // Deletes through the interface pointer Clone returned, which relies on a virtual destructor.
    delete made;
}

TEST_F(KeyframedFloats, KeysAreHandedOutThroughTheOutputsGiven) {
    Curve c = Make({{0.5f, 1.0f, eTangentKnot}, {1.5f, -2.0f, eTangentFlat}});
    float times[2] = {};
    int32_t modes[2] = {};
    float values[2] = {};
    EXPECT_EQ(c.GetKeys(times, modes, values), 2);
    EXPECT_EQ(std::vector<float>(times, times + 2), (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(std::vector<int32_t>(modes, modes + 2), (std::vector<int32_t>{eTangentKnot, eTangentFlat}));
    EXPECT_EQ(std::vector<float>(values, values + 2), (std::vector<float>{1.0f, -2.0f}));
    // Each output array is optional; the count is returned whichever of them are null.
    EXPECT_EQ(c.GetKeys(nullptr, modes, nullptr), 2);
    // The keyed face answers the same samples, and null past the end.
    KeyframedValueInterface& keyed = c;
    EXPECT_EQ(keyed.GetNumKeys(), 2);
    EXPECT_EQ(*static_cast<float*>(keyed.GetKeyValuePtr(1)), -2.0f);
    EXPECT_EQ(keyed.GetKey(2), nullptr);
    EXPECT_EQ(keyed.GetKeyValuePtr(-1), nullptr);
    EXPECT_EQ(keyed.GetValueClassDescription(), GetMetaClassDescription<float>());
    // The type code is the flags' top byte read as a signed number; the
    // other bits do not reach it.
    c.mFlags |= 0x00FFFFFFu;
    // The codes cover both ends of the signed byte. For example -56 is stored as 0xC8, which read
    // unsigned would be 200, and -1 as 0xFF. The low 24 bits were all set just before, so a wrong
    // shift or mask would show.
    for (const int32_t code : {0, 2, 127, -1, -56, -128}) {
        c.SetType(code);
        EXPECT_EQ(keyed.GetTypeCode(), code);
        EXPECT_EQ(keyed.GetTypeCode(), c.GetType());
    }
}

TEST_F(KeyframedFloats, TheValueInterfaceSerializesThroughTheMostDerivedDescription) {
    Curve c = Make({{0, 1, eTangentKnot}, {1, 3, eTangentStepped}});
    // Writes the same curve to a new memory stream, either through the value interface or by the
    // serialize operation on the full type, and returns the bytes for comparison.
    const auto write = [&](bool throughInterface) {
        Ptr<DataStream> out = MakeMemoryStream({});
        MetaStream stream;
        bool compress = false;
        EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        if (throughInterface) {
            AnimationValueSerializeContext context;
            context.mpStream = &stream;
            // The call goes through the base type on purpose: it must still reach the description
            // of the whole keyframed curve, or the bytes would differ.
            AnimationValueInterfaceBase& value = c;
            EXPECT_EQ(value.Serialize(&context, 0), eMetaOp_Succeed);
        } else {
            EXPECT_EQ(Meta::PerformOperation(&c, GetMetaClassDescription<Curve>(), nullptr,
                                             MetaOperation_Serialize, &stream),
                      eMetaOp_Succeed);
        }
        // Closed before reading back, so that whatever closing writes is part of the comparison.
        stream.Close();
        return ReadAll(out);
    };
    const MemoryMetaStream::Bytes direct = write(false);
    // Guards the next check, which two empty outputs would also pass.
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(write(true), direct);
    AnimationValueInterfaceBase& value = c;
    // Without a context there is no stream to use, and the call reports failure.
    EXPECT_EQ(value.Serialize(nullptr, 0), eMetaOp_Fail);
}

TEST_F(KeyframedFloats, AnAnimationAddsItsOwnFloatValues) {
    Animation animation;
    const struct {
        const char* mName;
        int32_t mType;
    } cases[] = {{"time", 1}, {"contribution", 2}};
    for (const auto& k : cases) {
        // The new value is returned and also written through the pointer given; both must name the
        // same object. The animation keeps it, so the test does not delete it.
        KeyframedValue<float>* out = nullptr;
        KeyframedValue<float>* added = animation.AddKeyframedFloatValue(&out, Symbol(k.mName), k.mType);
        ASSERT_NE(added, nullptr) << k.mName;
        EXPECT_EQ(out, added);
        EXPECT_EQ(animation.FindValue(Symbol(k.mName)), static_cast<AnimationValueInterfaceBase*>(added));
        EXPECT_EQ(added->GetType(), k.mType);
        EXPECT_TRUE(added->mFlags & eAnimValue_TransientProperty);
        EXPECT_TRUE(added->IsEmpty());
        EXPECT_EQ(added->GetValueClass(), GetMetaClassDescription<float>());
    }
    // Both loop rounds added to the same animation, one value each.
    EXPECT_EQ(animation.GetValueCount(), 2);
}

}  // namespace keyframedfloat_test
