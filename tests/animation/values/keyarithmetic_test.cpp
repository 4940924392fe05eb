// The key arithmetic of the value types that choose a key rather than blend:
// script enumerations and animation-or-chore pairs switch at the middle of a
// segment and of a curve, sound event names switch and take the first
// control name on curves, keeping their own kind, lip-sync keys hold the
// earlier key and give the default key on curves; position samples blend
// from an empty sample. The keyframed and compact evaluations share them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/script/runtime/objects/scriptenum.h"

namespace keyarithmetic_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class KeyArithmetic : public discretetest::HandleTableTest {};

TEST_F(KeyArithmetic, ScriptEnumsSwitchAtTheMiddleOfSegmentsAndCurves) {
    using A = KeyframedArithmetic<ScriptEnum>;
    const ScriptEnum p0{String("p0")}, lo{String("lo")}, hi{String("hi")}, p3{String("p3")};
    const struct {
        float mU;
        const char* mLinear;
        const char* mCurve;
    } kCases[] = {{0.0f, "lo", "lo"}, {0.4999f, "lo", "lo"}, {0.5f, "hi", "hi"}, {1.0f, "hi", "hi"},
                  {1.5f, "hi", "hi"}, {-0.5f, "lo", "lo"},   {kNaN, "lo", "lo"}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.mU);
        EXPECT_EQ(A::Linear(lo, hi, k.mU).mCurValue, String(k.mLinear));
        EXPECT_EQ(A::Curve(p0, lo, hi, p3, k.mU).mCurValue, String(k.mCurve));
    }
    EXPECT_EQ(A::Extrapolated(lo, hi).mCurValue, String("lo"));
}

TEST_F(KeyArithmetic, APairSwitchesWholeWithBothHandles) {
    using A = KeyframedArithmetic<AnimOrChore>;
    AnimOrChore lo, hi, other;
    lo.mhAnim = Handle<Animation>(Symbol("lo.anm"));
    hi.mhChore = Handle<Chore>(Symbol("hi.chore"));
    hi.mhAnim = Handle<Animation>(Symbol("hi.anm"));
    other.mhAnim = Handle<Animation>(Symbol("other.anm"));
    const auto same = [](const AnimOrChore& a, const AnimOrChore& b) {
        return a.mhAnim.GetObjectInfo() == b.mhAnim.GetObjectInfo() &&
               a.mhChore.GetObjectInfo() == b.mhChore.GetObjectInfo();
    };
    for (float u : {0.0f, 0.4999f, kNaN}) {
        EXPECT_TRUE(same(A::Linear(lo, hi, u), lo)) << u;
        EXPECT_TRUE(same(A::Curve(other, lo, hi, other, u), lo)) << u;
    }
    for (float u : {0.5f, 1.0f, 2.0f}) {
        EXPECT_TRUE(same(A::Linear(lo, hi, u), hi)) << u;
        EXPECT_TRUE(same(A::Curve(other, lo, hi, other, u), hi)) << u;
    }
}

TEST_F(KeyArithmetic, SoundEventNamesTakeTheChosenNamesAndKeepTheirKind) {
    using A = KeyframedArithmetic<SoundEventName<2>>;
    const auto named = [](const char* guid, const char* display) {
        SoundEventName<2> n;
        n.mEventGuid = Symbol(guid);
        n.mEventDisplayName = Symbol(display);
        n.mKind = 0;  // the names are what count; every value made is of kind 2
        return n;
    };
    const SoundEventName<2> p0 = named("{p0}", "P0"), lo = named("{lo}", "Lo"), hi = named("{hi}", "Hi");
    for (float u : {0.0f, 0.5f, 1.0f}) {
        const SoundEventName<2> curve = A::Curve(p0, lo, hi, hi, u);
        EXPECT_EQ(curve.mEventGuid, Symbol("{p0}")) << u;
        EXPECT_EQ(curve.mEventDisplayName, Symbol("P0")) << u;
        EXPECT_EQ(curve.GetKind(), 2) << u;
    }
    const SoundEventName<2> early = A::Linear(lo, hi, 0.4999f), late = A::Linear(lo, hi, 0.5f);
    EXPECT_EQ(early.mEventGuid, Symbol("{lo}"));
    EXPECT_EQ(late.mEventGuid, Symbol("{hi}"));
    EXPECT_EQ(late.mEventDisplayName, Symbol("Hi"));
    EXPECT_EQ(late.GetKind(), 2);
    EXPECT_EQ(A::Extrapolated(lo, hi).mEventGuid, Symbol("{lo}"));
}

TEST_F(KeyArithmetic, LipSyncKeysHoldTheEarlierKeyAndCurvesGiveTheDefault) {
    using A = KeyframedArithmetic<PhonemeKey>;
    const PhonemeKey lo(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.9f), hi(Symbol("EE"), 0.4f, 0.5f, 0.6f, 0.7f);
    for (float u : {0.0f, 0.5f, 0.99f, 2.0f})
        EXPECT_EQ(A::Linear(lo, hi, u), lo) << u;
    for (float u : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(A::Curve(lo, lo, hi, hi, u), PhonemeKey::GetDefault()) << u;
}

// Position samples of the floats given.
K7PositionSample Positions(std::initializer_list<float> floats) {
    K7PositionSample s;
    K7VertexSampleDataBase* data = s.EnsureData();
    data->Resize(int32_t(floats.size() / 3));
    float* out = data->GetSample(0);
    for (float f : floats)
        *out++ = f;
    return s;
}

std::vector<float> Floats(const K7PositionSample& s) {
    const float* f = s.mpData->GetSample(0);
    return std::vector<float>(f, f + s.mpData->mNumVerts * 3);
}

TEST_F(KeyArithmetic, AnEmptyPositionSampleBlendsTowardTheLaterOne) {
    using A = KeyframedArithmetic<K7PositionSample>;
    const K7PositionSample empty, later = Positions({2, 4, 6, -2, 0, 8});
    const K7PositionSample whole = A::Linear(empty, later, 1.0f);
    EXPECT_EQ(whole.mpData.get(), later.mpData.get()) << "shared, not copied";
    const K7PositionSample half = A::Linear(empty, later, 0.5f);
    ASSERT_TRUE(half.mpData);
    EXPECT_NE(half.mpData.get(), later.mpData.get());
    EXPECT_EQ(half.mpData->mNumVerts, 2);
    EXPECT_EQ(Floats(half), (std::vector<float>{1, 2, 3, -1, 0, 4}));
    EXPECT_EQ(Floats(later), (std::vector<float>{2, 4, 6, -2, 0, 8}));
    EXPECT_FALSE(empty.mpData);
}

// A blend toward a later key without data gives that key empty data, and
// the result keeps the earlier key's floats; a later blend from that key at
// a weight of 1 then copies the next key's floats instead of sharing them.
TEST_F(KeyArithmetic, ABlendGivesALaterKeyWithoutDataEmptyData) {
    using A = KeyframedArithmetic<K7PositionSample>;
    const K7PositionSample earlier = Positions({1, 2, 3});
    K7PositionSample later;
    const K7PositionSample blended = A::Linear(earlier, later, 0.5f);
    ASSERT_TRUE(later.mpData) << "the later key is given data";
    EXPECT_EQ(later.mpData->mNumVerts, 0);
    ASSERT_TRUE(blended.mpData);
    EXPECT_NE(blended.mpData.get(), earlier.mpData.get());
    EXPECT_EQ(Floats(blended), (std::vector<float>{1, 2, 3}));

    K7PositionSample next = Positions({4, 8, 12});
    const K7PositionSample onward = A::Linear(later, next, 1.0f);
    ASSERT_TRUE(onward.mpData);
    EXPECT_NE(onward.mpData.get(), next.mpData.get()) << "copied, not shared";
    EXPECT_EQ(Floats(onward), (std::vector<float>{4, 8, 12}));
    EXPECT_EQ(later.mpData->mNumVerts, 0);
}

// Two keys at 0 s and 1 s with the given 2-bit modes, evaluated compactly.
template <class T>
AnimatedValueResult<T> Compact(const T& a, const T& b, uint8_t mode, float t) {
    CompressedKeys<T> keys;
    const T values[] = {a, b};
    const float times[] = {0.0f, 1.0f};
    const uint8_t modes[] = {mode, mode};
    EXPECT_TRUE(keys.SetKeys(values, times, modes, 2));
    return discretetest::At<T>(keys, t);
}

TEST_F(KeyArithmetic, CompactAndKeyframedCurvesUseTheTypesRules) {
    const ScriptEnum calm{String("calm")}, angry{String("angry")};
    EXPECT_EQ(Compact(calm, angry, eCompressedKey_Smooth, 0.25f).mValue.mCurValue, String("calm"));
    EXPECT_EQ(Compact(calm, angry, eCompressedKey_Smooth, 0.75f).mValue.mCurValue, String("angry"));

    const PhonemeKey aa(Symbol("AA"), 0.1f, 0.2f, 0.3f, 0.9f), ee(Symbol("EE"), 0.4f, 0.5f, 0.6f, 0.7f);
    EXPECT_EQ(Compact(aa, ee, eCompressedKey_Linear, 0.75f).mValue, aa);
    EXPECT_EQ(Compact(aa, ee, eCompressedKey_Smooth, 0.25f).mValue, PhonemeKey::GetDefault());

    // A curve of positions is its first control sample: a smooth first key
    // without a neighbour is its own, copied.
    const K7PositionSample from = Positions({1, 2, 3}), to = Positions({5, 6, 7});
    const AnimatedValueResult<K7PositionSample> curve = Compact(from, to, eCompressedKey_Smooth, 0.5f);
    ASSERT_TRUE(curve.mValue.mpData);
    EXPECT_NE(curve.mValue.mpData.get(), from.mpData.get());
    EXPECT_EQ(Floats(curve.mValue), (std::vector<float>{1, 2, 3}));

    AnimOrChore first, second;
    first.mhAnim = Handle<Animation>(Symbol("first.anm"));
    second.mhAnim = Handle<Animation>(Symbol("second.anm"));
    KeyframedValue<AnimOrChore> track =
        discretetest::Keys<AnimOrChore>({{0.0f, eTangentSmooth, first}, {1.0f, eTangentSmooth, second}});
    EXPECT_EQ(discretetest::At<AnimOrChore>(track, 0.4f).mValue.mhAnim.GetObjectInfo(),
              first.mhAnim.GetObjectInfo());
    EXPECT_EQ(discretetest::At<AnimOrChore>(track, 0.6f).mValue.mhAnim.GetObjectInfo(),
              second.mhAnim.GetObjectInfo());
}

}  // namespace keyarithmetic_test
