// How keyframed and compact values store what they evaluate: which types
// scale an additive result by the contribution, what a value without keys
// gives, compact texts switching at the middle of lines and curves, the
// mirrored control value of a compact 64-bit track, and the rate of change
// of a keyframed Symbol.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/compressedtest.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/meta/system/animated/keyframedvalueimpl.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace valuestoring_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class ValueStoring : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }
};

// The first float of an additive result at contribution c of a value whose
// keys are 4 at time 0 and 4 at time 1 (linear), and its contribution.
template <class Value, class T>
float AdditiveAt(Value& value, float c, float* contribution) {
    value.mFlags |= eAnimValue_Additive;
    AnimatedValueResult<T> r;
    r.mContribution = -1.0f;
    value.ComputeValue(&r, nullptr, 0.5f, &c);
    *contribution = r.mContribution;
    return reinterpret_cast<const float*>(&r.mAdditiveValue)[0];
}

template <class T>
T Fours() {
    T v{};
    float* f = reinterpret_cast<float*>(&v);
    for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
        f[i] = 4.0f;
    return v;
}

template <class T>
float KeyframedAdditive(float c, float* contribution) {
    KeyframedValue<T> value;
    value.AddKey(0.0f, Fours<T>(), eTangentKnot);
    value.AddKey(1.0f, Fours<T>(), eTangentKnot);
    return AdditiveAt<KeyframedValue<T>, T>(value, c, contribution);
}

template <class T>
float CompactAdditive(float c, float* contribution) {
    CompressedKeys<T> value;
    const T values[2] = {Fours<T>(), Fours<T>()};
    const float times[2] = {0.0f, 1.0f};
    const uint8_t modes[2] = {eCompressedKey_Linear, eCompressedKey_Linear};
    EXPECT_TRUE(value.SetKeys(values, times, modes, 2));
    return AdditiveAt<CompressedKeys<T>, T>(value, c, contribution);
}

TEST_F(ValueStoring, OnlyNumbersAndThreeVectorsScaleAnAdditiveResult) {
    using Eval = float (*)(float, float*);
    const struct {
        const char* mName;
        Eval mEval;
        bool mScales;
    } kCases[] = {
        {"keyframed Vector2", &KeyframedAdditive<Vector2>, false},
        {"keyframed Vector3", &KeyframedAdditive<Vector3>, true},
        {"keyframed Vector4", &KeyframedAdditive<Vector4>, false},
        {"keyframed Color", &KeyframedAdditive<Color>, false},
        {"keyframed Polar", &KeyframedAdditive<Polar>, false},
        {"keyframed float", &KeyframedAdditive<float>, true},
        {"compact float", &CompactAdditive<float>, true},
        {"compact Vector2", &CompactAdditive<Vector2>, false},
        {"compact Vector3", &CompactAdditive<Vector3>, true},
        {"compact Vector4", &CompactAdditive<Vector4>, false},
        {"compact Color", &CompactAdditive<Color>, false},
        {"compact Polar", &CompactAdditive<Polar>, false},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mName);
        float contribution = 0.0f;
        EXPECT_FLOAT_EQ(k.mEval(0.5f, &contribution), k.mScales ? 2.0f : 4.0f);
        EXPECT_EQ(contribution, 0.0f);
        // Full weight from 0.99999 on; 0.99998 still scales.
        EXPECT_FLOAT_EQ(k.mEval(0.99999f, &contribution), 4.0f);
        EXPECT_FLOAT_EQ(k.mEval(0.99998f, &contribution), k.mScales ? 4.0f * 0.99998f : 4.0f);
        // A contribution that is no number scales.
        const float nan = k.mEval(kNaN, &contribution);
        EXPECT_EQ(std::isnan(nan), k.mScales);
    }
}

TEST_F(ValueStoring, ValuesWithoutKeysGiveTheirTypesEmptyValue) {
    const float one = 1.0f;
    // Polar coordinates give all zeros, keyframed and compact, plain or additive.
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive);
        KeyframedValue<Polar> keyed;
        CompressedKeys<Polar> compact;
        for (AnimationValueInterfaceBase* v : {static_cast<AnimationValueInterfaceBase*>(&keyed),
                                               static_cast<AnimationValueInterfaceBase*>(&compact)}) {
            if (additive) v->mFlags |= eAnimValue_Additive;
            AnimatedValueResult<Polar> r;
            r.mValue = r.mAdditiveValue = Polar{5.0f, 5.0f, 5.0f};
            r.mContribution = 1.0f;
            v->ComputeValue(&r, nullptr, 0.0f, &one);
            const Polar& written = additive ? r.mAdditiveValue : r.mValue;
            const Polar& kept = additive ? r.mValue : r.mAdditiveValue;
            EXPECT_EQ(written, (Polar{0.0f, 0.0f, 0.0f}));
            EXPECT_EQ(kept, (Polar{5.0f, 5.0f, 5.0f}));
            EXPECT_EQ(r.mContribution, 0.0f);
        }
        // The rate of change of no keys is zero too.
        AnimatedValueResult<Polar> slope;
        keyed.ComputeDerivative(&slope, nullptr, 0.0f, &one);
        EXPECT_EQ(additive ? slope.mAdditiveValue : slope.mValue, (Polar{0.0f, 0.0f, 0.0f}));
    }
    // A compact rotation without keys: the value part the zero quaternion, the
    // additive part the identity; a transform likewise, both contributions 0.
    {
        CompressedKeys<Quaternion> rotation;
        AnimatedValueResult<Quaternion> r;
        rotation.ComputeValue(&r, nullptr, 1.0f, &one);
        EXPECT_EQ(r.mValue, Quaternion(0, 0, 0, 0));
        rotation.mFlags |= eAnimValue_Additive;
        AnimatedValueResult<Quaternion> a;
        a.mAdditiveValue = Quaternion(0, 0, 0, 0);
        rotation.ComputeValue(&a, nullptr, 1.0f, &one);
        EXPECT_EQ(a.mAdditiveValue, Quaternion(0, 0, 0, 1));
        EXPECT_EQ(a.mContribution, 0.0f);
    }
    {
        CompressedKeys<Transform> transform;
        AnimatedValueResult<Transform> r;
        r.mContribution = r.mRotationContribution = 1.0f;
        transform.ComputeValue(&r, nullptr, 1.0f, &one);
        EXPECT_EQ(r.mValue.mRot, Quaternion(0, 0, 0, 0));
        EXPECT_EQ(r.mValue.mTrans, Vector3(0, 0, 0));
        EXPECT_EQ(r.mContribution, 0.0f);
        EXPECT_EQ(r.mRotationContribution, 0.0f);
        transform.mFlags |= eAnimValue_Additive;
        AnimatedValueResult<Transform> a;
        a.mAdditiveValue.mRot = Quaternion(0, 0, 0, 0);
        transform.ComputeValue(&a, nullptr, 1.0f, &one);
        EXPECT_EQ(a.mAdditiveValue.mRot, Quaternion(0, 0, 0, 1));
        EXPECT_EQ(a.mAdditiveValue.mTrans, Vector3(0, 0, 0));
    }
}

TEST_F(ValueStoring, NewColourKeysAndBoundsAreOpaqueBlack) {
    const Color opaque{0.0f, 0.0f, 0.0f, 1.0f};
    const KeyframedValue<Color>::Sample sample;
    EXPECT_EQ(sample.mValue, opaque);
    EXPECT_EQ(sample.mTime, 0.0f);
    EXPECT_EQ(sample.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(sample.mbInterpolateToNextKey);
    EXPECT_EQ(sample.mTangentMode, eTangentUnknown);
    KeyframedValue<Color> value;
    EXPECT_EQ(value.mMinVal, opaque);
    EXPECT_EQ(value.mMaxVal, opaque);
    // A key reset through the container slot is the default key again.
    value.AddKey(1.0f, Color{1.0f, 1.0f, 1.0f, 0.5f}, eTangentKnot);
    ContainerInterface& keys = value.mSamples;
    keys.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(value.mSamples[0].mValue, opaque);
    EXPECT_EQ(value.mSamples[0].mTime, 0.0f);
    // Polar keys and bounds keep their unit radius; only the value of no keys is all zeros.
    const KeyframedValue<Polar>::Sample polar;
    EXPECT_EQ(polar.mValue.mR, 1.0f);
    EXPECT_EQ(KeyframedValue<Polar>().mMinVal.mR, 1.0f);
}

TEST_F(ValueStoring, CompactTextsSwitchAtTheMiddleOfLinesAndCurves) {
    const String values[2] = {String("open"), String("shut")};
    const float times[2] = {0.0f, 1.0f};
    const struct {
        uint8_t mLo, mHi;
        float mTime;
        const char* mExpected;
    } kCases[] = {
        {eCompressedKey_Linear, eCompressedKey_Linear, 0.49f, "open"},
        {eCompressedKey_Linear, eCompressedKey_Linear, 0.5f, "shut"},
        {eCompressedKey_Flat, eCompressedKey_Flat, 0.49f, "open"},
        {eCompressedKey_Flat, eCompressedKey_Flat, 0.5f, "shut"},
        {eCompressedKey_Linear, eCompressedKey_Stepped, 0.75f, "shut"},
        {eCompressedKey_Stepped, eCompressedKey_Linear, 0.75f, "open"},
    };
    const float one = 1.0f;
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << int(k.mLo) << " " << int(k.mHi) << " " << k.mTime);
        CompressedKeys<String> texts;
        const uint8_t modes[2] = {k.mLo, k.mHi};
        ASSERT_TRUE(texts.SetKeys(values, times, modes, 2));
        AnimatedValueResult<String> r;
        texts.ComputeValue(&r, nullptr, k.mTime, &one);
        EXPECT_EQ(r.mValue, String(k.mExpected));
    }
}

TEST_F(ValueStoring, ACompactLocationsCurveIsTheDefaultLocation) {
    Transform moved;
    moved.mTrans = Vector3(1, 2, 3);
    const LocationInfo values[2] = {LocationInfo(String("hero"), Symbol("hand"), moved),
                                    LocationInfo(String("hero"), Symbol("hand"), moved)};
    const float times[2] = {0.0f, 1.0f};
    const float one = 1.0f;
    for (uint8_t mode : {uint8_t(eCompressedKey_Smooth), uint8_t(eCompressedKey_Flat)}) {
        SCOPED_TRACE(int(mode));
        CompressedKeys<LocationInfo> keys;
        const uint8_t modes[2] = {mode, mode};
        ASSERT_TRUE(keys.SetKeys(values, times, modes, 2));
        AnimatedValueResult<LocationInfo> r;
        keys.ComputeValue(&r, nullptr, 0.25f, &one);
        EXPECT_TRUE(r.mValue.mAttachmentAgent.empty());
        EXPECT_TRUE(r.mValue.mAttachmentNode.IsEmpty());
        EXPECT_EQ(r.mValue.mInitialLocalTransform.mRot, Quaternion(0, 0, 0, 1));
        EXPECT_EQ(r.mValue.mInitialLocalTransform.mTrans, Vector3(0, 0, 0));
        // A key's own time still gives the key.
        keys.ComputeValue(&r, nullptr, 1.0f, &one);
        EXPECT_EQ(r.mValue.mAttachmentAgent, String("hero"));
    }
}

TEST_F(ValueStoring, TheFloatConversionOfSixtyFourBitValues) {
    using keyframed_detail::WrapU64;
    constexpr uint64_t kTop = uint64_t(1) << 63;
    EXPECT_EQ(WrapU64(3.75f), 3u);
    EXPECT_EQ(WrapU64(-1.0f), ~uint64_t(0));
    EXPECT_EQ(WrapU64(9223372036854775808.0f), kTop);
    EXPECT_EQ(WrapU64(9223372036854775808.0f * 1.5f), kTop + (kTop >> 1));
    EXPECT_EQ(WrapU64(18446744073709551616.0f), 0u);
    EXPECT_EQ(WrapU64(kNaN), kTop);
    // A compact track mirrors in float: the later key plus twice the wrapped
    // difference, which for a key below its neighbour wraps past 2^64.
    EXPECT_EQ(compressed_detail::Extrapolated<uint64_t>(uint64_t(1) << 40, uint64_t(1) << 30),
              (uint64_t(1) << 30) + WrapU64(float((uint64_t(1) << 40) - (uint64_t(1) << 30)) * 2.0f));
    EXPECT_EQ(compressed_detail::Extrapolated<uint64_t>(1, 3), 3u);
}

TEST_F(ValueStoring, AKeyframedSymbolsRateOfChangeNamesAKey) {
    const float one = 1.0f;
    KeyframedValue<Symbol> knots;
    knots.AddKey(0.0f, Symbol("a"), eTangentKnot);
    knots.AddKey(1.0f, Symbol("b"), eTangentKnot);
    AnimatedValueResult<Symbol> r;
    knots.ComputeDerivative(&r, nullptr, 0.75f, &one);
    EXPECT_EQ(r.mValue, Symbol("a"));
    EXPECT_EQ(r.mContribution, 1.0f);
    // A smooth earlier key with a key before it: the curve's first control key.
    KeyframedValue<Symbol> smooth;
    smooth.AddKey(0.0f, Symbol("z"), eTangentKnot);
    smooth.AddKey(1.0f, Symbol("a"), eTangentSmooth);
    smooth.AddKey(2.0f, Symbol("b"), eTangentKnot);
    AnimatedValueResult<Symbol> curve;
    smooth.ComputeDerivative(&curve, nullptr, 1.5f, &one);
    EXPECT_EQ(curve.mValue, Symbol("z"));
    // A held segment's rate is the empty Symbol with contribution 0.
    KeyframedValue<Symbol> held;
    held.AddKey(0.0f, Symbol("a"), eTangentStepped);
    held.AddKey(1.0f, Symbol("b"), eTangentKnot);
    AnimatedValueResult<Symbol> none;
    none.mContribution = 1.0f;
    held.ComputeDerivative(&none, nullptr, 0.5f, &one);
    EXPECT_EQ(none.mValue, Symbol());
    EXPECT_EQ(none.mContribution, 0.0f);
}

}  // namespace valuestoring_test
