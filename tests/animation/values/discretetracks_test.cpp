// Keyframed tracks of values that cannot blend: handles (the later key wins
// a linear segment, curves head for the key their tangents name), strings
// (always stepped) and booleans (switching at the middle of a segment,
// curves reduced to yes or no), their derivatives, key recomputation and
// stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/discretetest.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/goldenjson.h"
#include "support/memorymetastream.h"

namespace discretetracks_test {

using namespace discretetest;
using HandleTrack = KeyframedValue<Handle<PropertySet>>;
using HandleResult = AnimatedValueResult<Handle<PropertySet>>;

// Pins down, case by case, what keyframed tracks return when their values cannot be mixed. Each
// table row gives keys, a time and the expected value; the loop below it builds the track, samples
// it through At and compares both the value and the contribution. At's last argument asks for the
// derivative instead of the value. Handles are compared by object name, so HandleKeys, NameOf and
// Expected translate between names and handles. Further tests call RecomputeKeys, Clone, GetKeys
// and the serialiser directly, as these change or copy the keys that sampling depends on.
class HandleTracks : public HandleTableTest {};

// One case: the track's keys (A, B, C the sets a.prop, b.prop, c.prop), the
// time and the set expected ("" for the empty handle).
struct HandleCase {
    // Printed when a check fails, as the loop gives no other hint of which row it was on.
    const char* mWhat;
    // An initializer_list only refers to its array, which lives as long as the cases table that
    // was initialised with it. Copying a row out of the table would not copy its keys.
    std::initializer_list<Key<const char*>> mKeys;
    float mTime;
    const char* mExpected;
};

// Builds a track from names, turning each into a handle with NamedSet. Keys must be given in time
// order, since they are pushed as listed.
HandleTrack HandleKeys(std::initializer_list<Key<const char*>> keys) {
    HandleTrack track;
    for (const Key<const char*>& k : keys) {
        HandleTrack::Sample s;
        s.mTime = k.mTime;
        s.mTangentMode = k.mMode;
        s.mValue = NamedSet(k.mValue);
        track.mSamples.PushBack(s);
    }
    // This runs after the loop because a key's gap depends on the time of the key that follows it.
    FillGaps(track);
    return track;
}

// An empty handle gives the default Symbol, the same as Expected gives for an empty name, so the
// two can be compared without a special case.
Symbol NameOf(const HandleBase& h) { return h.IsEmpty() ? Symbol() : h.GetObjectName(); }
// The name may be empty but not null, as its first character is read.
Symbol Expected(const char* name) { return *name ? Symbol(name) : Symbol(); }

TEST_F(HandleTracks, TheHandleRuleOverTime) {
    // These two knots form the segment from 0 to 5 that many rows share. Within it b.prop is
    // returned from time 0 on; a.prop comes back only before the first key.
    const Key<const char*> knotA{0.0f, eTangentKnot, "a.prop"}, knotB{5.0f, eTangentKnot, "b.prop"};
    // A stepped first key reverses that: a.prop holds up to 4.99 and b.prop starts exactly at 5.
    const Key<const char*> stepA{0.0f, eTangentStepped, "a.prop"};
    // For curves the later key's mode decides. If it is flat the result is the earlier key,
    // a.prop. If it is smooth the result is the key after it, c.prop, or the later key itself when
    // none follows.
    const HandleCase cases[] = {
        {"knots, at the first key", {knotA, knotB}, 0.0f, "b.prop"},
        {"knots, halfway", {knotA, knotB}, 2.5f, "b.prop"},
        {"knots, just before the last", {knotA, knotB}, 4.9f, "b.prop"},
        {"knots, at the last", {knotA, knotB}, 5.0f, "b.prop"},
        {"knots, after the last", {knotA, knotB}, 9.0f, "b.prop"},
        {"knots, before the first", {knotA, knotB}, -1.0f, "a.prop"},
        {"stepped, at the first", {stepA, knotB}, 0.0f, "a.prop"},
        {"stepped, just before the next", {stepA, knotB}, 4.99f, "a.prop"},
        {"stepped, at the next", {stepA, knotB}, 5.0f, "b.prop"},
        {"one key, before it", {{2.0f, eTangentKnot, "a.prop"}}, -3.0f, "a.prop"},
        {"one key, after it", {{2.0f, eTangentKnot, "a.prop"}}, 30.0f, "a.prop"},
        {"a flat later key",
         {{0.0f, eTangentSmooth, "a.prop"}, {5.0f, eTangentFlat, "b.prop"}},
         2.0f,
         "a.prop"},
        {"a smooth later key heads for the next",
         {knotA, {5.0f, eTangentSmooth, "b.prop"}, {8.0f, eTangentKnot, "c.prop"}},
         2.0f,
         "c.prop"},
        {"a smooth last key", {knotA, {5.0f, eTangentSmooth, "b.prop"}}, 2.0f, "b.prop"},
        {"a flat earlier key", {{0.0f, eTangentFlat, "a.prop"}, knotB}, 2.0f, "b.prop"},
    };
    for (const HandleCase& k : cases) {
        HandleTrack track = HandleKeys(k.mKeys);
        const HandleResult r = At<Handle<PropertySet>>(track, k.mTime, 0.3f);
        EXPECT_EQ(NameOf(r.mValue), Expected(k.mExpected)) << k.mWhat;
        // Never scaled: the caller's contribution comes back as given.
        EXPECT_FLOAT_EQ(r.mContribution, 0.3f) << k.mWhat;
    }
}

TEST_F(HandleTracks, AdditiveResultsLandInTheAdditiveSlotWithNoContribution) {
    HandleTrack track = HandleKeys({{0.0f, eTangentKnot, "a.prop"}, {5.0f, eTangentKnot, "b.prop"}});
    track.mFlags |= eAnimValue_Additive;
    // The result is made here and ComputeValue called directly, so that mValue can hold something
    // beforehand and be seen to survive.
    HandleResult r;
    r.mValue = NamedSet("kept.prop");
    const float c = 0.4f;
    track.ComputeValue(&r, nullptr, 1.0f, &c);
    EXPECT_EQ(NameOf(r.mAdditiveValue), Symbol("b.prop"));
    EXPECT_EQ(NameOf(r.mValue), Symbol("kept.prop"));
    // The caller's 0.4 is not passed on: the contribution becomes 0 and the additive mix 1.
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mAdditiveMix, 1.0f);

    // An empty track reports a start of 1000000 and an end of 0, so its start lies after its end.
    // Sampling it gives an empty handle and a contribution of 0, not the 0.7 passed in.
    HandleTrack empty;
    EXPECT_EQ(empty.GetStartTime(), 1000000.0f);
    EXPECT_EQ(empty.GetEndTime(), 0.0f);
    const HandleResult none = At<Handle<PropertySet>>(empty, 1.0f, 0.7f);
    EXPECT_TRUE(none.mValue.IsEmpty());
    EXPECT_EQ(none.mContribution, 0.0f);
}

// Between two knots the derivative is the earlier key, where the value is the later one. It exists
// only from the first key's time to the last's, both included: at 5 the last segment still
// answers, while at 5.5 and -0.5 the handle is empty and the contribution 0.
TEST_F(HandleTracks, TheDerivative) {
    const Key<const char*> knotA{0.0f, eTangentKnot, "a.prop"}, knotB{5.0f, eTangentKnot, "b.prop"};
    // The expected contribution is a column of its own because it is either the caller's 0.6
    // unchanged or 0, the latter with no segment at that time or with a stepped earlier key.
    const struct {
        const char* mWhat;
        std::initializer_list<Key<const char*>> mKeys;
        float mTime;
        const char* mExpected;
        float mContribution;
    } cases[] = {
        {"no keys", {}, 1.0f, "", 0.0f},
        {"one key", {knotA}, 0.0f, "", 0.0f},
        {"before the keys", {knotA, knotB}, -0.5f, "", 0.0f},
        {"after the keys", {knotA, knotB}, 5.5f, "", 0.0f},
        {"knots give the earlier key", {knotA, knotB}, 2.0f, "a.prop", 0.6f},
        {"at the last key, the last segment", {knotA, knotB}, 5.0f, "a.prop", 0.6f},
        {"after a stepped key", {{0.0f, eTangentStepped, "a.prop"}, knotB}, 2.0f, "", 0.0f},
        {"a flat later key",
         {{0.0f, eTangentSmooth, "a.prop"}, {5.0f, eTangentFlat, "b.prop"}},
         2.0f,
         "a.prop",
         0.6f},
        {"a smooth later key",
         {knotA, {5.0f, eTangentSmooth, "b.prop"}, {8.0f, eTangentKnot, "c.prop"}},
         2.0f,
         "c.prop",
         0.6f},
    };
    for (const auto& k : cases) {
        HandleTrack track = HandleKeys(k.mKeys);
        // The final true asks At for the derivative.
        const HandleResult r = At<Handle<PropertySet>>(track, k.mTime, 0.6f, true);
        EXPECT_EQ(NameOf(r.mValue), Expected(k.mExpected)) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mWhat;
    }
}

TEST_F(HandleTracks, RecomputationResolvesUnknownKeysAndTheGaps) {
    HandleTrack track = HandleKeys({{0.0f, eTangentUnknown, "a.prop"},
                                    {0.00005f, eTangentUnknown, "b.prop"},
                                    {2.0f, eTangentSmooth, "c.prop"},
                                    {4.0f, eTangentUnknown, "c.prop"}});
    // Both this key and the first have an unknown mode, and this flag is what separates them: the
    // first interpolates and becomes a knot, this one does not and becomes stepped.
    track.mSamples[1].mbInterpolateToNextKey = false;
    track.RecomputeKeys();
    EXPECT_EQ(track.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(track.mSamples[1].mTangentMode, eTangentStepped);
    // A mode that is already known stays as it was.
    EXPECT_EQ(track.mSamples[2].mTangentMode, eTangentSmooth);
    EXPECT_EQ(track.mSamples[0].mRecipTimeToNextSample, 0.0f);  // a gap of at most 1e-4 s
    // The gap is measured from the second key at 0.00005, not from 0. For the next key it is 4 - 2
    // = 2, which gives 0.5.
    EXPECT_FLOAT_EQ(track.mSamples[1].mRecipTimeToNextSample, 1.0f / (2.0f - 0.00005f));
    EXPECT_FLOAT_EQ(track.mSamples[2].mRecipTimeToNextSample, 0.5f);
    // The last key has no next sample, and its reciprocal is set to 1.
    EXPECT_EQ(track.mSamples[3].mRecipTimeToNextSample, 1.0f);
}

// Written member-wise, read back both ways: the running layout's direct
// reader and the member-wise reader of a JSON stream; either rebuilds the
// reciprocal gaps, only the second resolves the modes.
TEST_F(HandleTracks, TheStoredFormKeepsNamesAndRebuildsTheGaps) {
    HandleTrack track = HandleKeys({{0.0f, eTangentUnknown, "a.prop"}, {4.0f, eTangentKnot, "b.prop"}});
    track.mName = Symbol("shown set");
    track.mMinVal = NamedSet("min.prop");
    // The true reciprocal of the 4-second gap is 0.25. Storing 9 means the 0.25 checks below pass
    // only if the reader works the gap out again from the key times.
    track.mSamples[0].mRecipTimeToNextSample = 9.0f;
    MetaClassDescription* d = GetMetaClassDescription<HandleTrack>();

    Ptr<DataStream> out = MakeMemoryStream({});
    {
        // The inner scope ends the writer's life, and Close finishes the file, before its bytes
        // are read back.
        MetaStream writer;
        bool compress = false;
        ASSERT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&track, d, nullptr, MetaOperation_Serialize, &writer),
                  eMetaOp_Succeed);
        writer.Close();
    }
    HandleTrack direct;
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, ReadAll(out)));
    ASSERT_EQ(Meta::PerformOperation(&direct, d, nullptr, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    ASSERT_EQ(direct.GetNumKeys(), 2);
    EXPECT_EQ(direct.mName, Symbol("shown set"));
    EXPECT_EQ(NameOf(direct.mMinVal), Symbol("min.prop"));
    EXPECT_EQ(NameOf(direct.mSamples[1].mValue), Symbol("b.prop"));
    EXPECT_FLOAT_EQ(direct.mSamples[0].mRecipTimeToNextSample, 0.25f);
    // The direct reader leaves the mode unknown, so code that needs a resolved mode has to call
    // RecomputeKeys after such a load.
    EXPECT_EQ(direct.mSamples[0].mTangentMode, eTangentUnknown);

    // The same track is written again, this time as JSON, which sends the reading through the
    // member-wise path.
    golden::JsonWriter json;
    ASSERT_EQ(Meta::PerformOperation(&track, d, nullptr, MetaOperation_Serialize, &json.Stream()),
              eMetaOp_Succeed);
    const String text = json.Close();
    golden::JsonReader in(text);
    ASSERT_TRUE(in.Attached());
    HandleTrack general;
    ASSERT_EQ(Meta::PerformOperation(&general, d, nullptr, MetaOperation_Serialize, &in.Stream()),
              eMetaOp_Succeed);
    ASSERT_EQ(general.GetNumKeys(), 2);
    EXPECT_EQ(NameOf(general.mSamples[0].mValue), Symbol("a.prop"));
    EXPECT_FLOAT_EQ(general.mSamples[0].mRecipTimeToNextSample, 0.25f);
    // The first key was stored as unknown, so a knot here shows that this path resolved it.
    EXPECT_EQ(general.mSamples[0].mTangentMode, eTangentKnot);
}

// ---------------------------------------------------------------------------
// Strings

class StringTracks : public HandleTableTest {};

// The first string holds until exactly the second key's time: 0.99 gives A and 1.0 gives B, with
// knots as well as with a smooth first key. Before the first key the first string is returned, and
// with no keys the result is an empty string with contribution 0.
TEST_F(StringTracks, StringsStepWhateverTheirModes) {
    const Key<String> a{0.0f, eTangentKnot, String("A")}, b{1.0f, eTangentKnot, String("B")};
    const Key<String> smoothA{0.0f, eTangentSmooth, String("A")};
    const struct {
        std::initializer_list<Key<String>> mKeys;
        float mTime;
        const char* mExpected;
        float mContribution;
    } cases[] = {
        {{a, b}, 0.99f, "A", 0.5f},      {{a, b}, 1.0f, "B", 0.5f}, {{a, b}, -1.0f, "A", 0.5f},
        {{smoothA, b}, 0.5f, "A", 0.5f}, {{b}, -4.0f, "B", 0.5f},   {{}, 0.5f, "", 0.0f},
    };
    for (const auto& k : cases) {
        auto plain = Keys<String>(k.mKeys);
        auto stepped = Keys<String, KeyframedValueSteppedString>(k.mKeys);
        // The casts give both list entries one pointer type, which a braced list in a range-for
        // requires. Both classes must give the same answers.
        for (AnimationValueInterfaceBase* v : {static_cast<AnimationValueInterfaceBase*>(&plain),
                                               static_cast<AnimationValueInterfaceBase*>(&stepped)}) {
            const AnimatedValueResult<String> r = At<String>(*v, k.mTime, 0.5f);
            EXPECT_EQ(r.mValue, String(k.mExpected)) << k.mTime;
            EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mTime;
        }
    }
}

// Unlike the value, the derivative does depend on the earlier key's mode. A knot gives its own
// string, up to and including the last key's time; a stepped key gives nothing and contribution 0.
// A smooth key gives an empty string but keeps the 0.5, so an empty string alone does not mean
// there was no contribution.
TEST_F(StringTracks, TheDerivative) {
    const Key<String> a{0.0f, eTangentKnot, String("A")}, b{1.0f, eTangentKnot, String("B")};
    const struct {
        std::initializer_list<Key<String>> mKeys;
        float mTime;
        const char* mExpected;
        float mContribution;
    } cases[] = {
        {{a, b}, 0.5f, "A", 0.5f},
        {{a, b}, 1.0f, "A", 0.5f},
        {{a, b}, 1.5f, "", 0.0f},
        {{{0.0f, eTangentStepped, String("A")}, b}, 0.5f, "", 0.0f},
        {{{0.0f, eTangentSmooth, String("A")}, b}, 0.5f, "", 0.5f},
        {{a}, 0.0f, "", 0.0f},
    };
    for (const auto& k : cases) {
        auto track = Keys<String, KeyframedValueSteppedString>(k.mKeys);
        const AnimatedValueResult<String> r = At<String>(track, k.mTime, 0.5f, true);
        EXPECT_EQ(r.mValue, String(k.mExpected)) << k.mTime;
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mTime;
    }
}

// Clone does not keep the class: the copy describes itself as KeyframedValue<String>, though its
// name, flags and sampled strings match the source. Code that checks descriptions will see the
// difference.
TEST_F(StringTracks, ASteppedStringClonesAsAPlainStringTrack) {
    auto stepped = Keys<String, KeyframedValueSteppedString>(
        {{0.0f, eTangentKnot, String("A")}, {1.0f, eTangentKnot, String("B")}});
    stepped.mFlags = 0x20u;
    EXPECT_EQ(stepped.GetOwnDescription(), GetMetaClassDescription<KeyframedValueSteppedString>());
    AnimationValueInterfaceBase* clone = stepped.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetOwnDescription(), GetMetaClassDescription<KeyframedValue<String>>());
    EXPECT_EQ(clone->mName, stepped.mName);
    EXPECT_EQ(clone->mFlags, 0x20u);
    // The times cover both sides of the keys as well as the moments just before and at the switch.
    for (float t : {-1.0f, 0.0f, 0.99f, 1.0f, 3.0f})
        EXPECT_EQ(At<String>(*clone, t).mValue, At<String>(stepped, t).mValue) << t;
    // The caller owns the clone and must delete it.
    delete clone;

    // Recomputation makes unknown string keys stepped, whether they interpolate or not.
    auto track = Keys<String>({{0.0f, eTangentUnknown, String("A")}, {1.0f, eTangentUnknown, String("B")}});
    // Neither key has its interpolation flag changed here, yet both become stepped; a handle key
    // in that state would become a knot.
    track.RecomputeKeys();
    EXPECT_EQ(track.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(track.mSamples[1].mTangentMode, eTangentStepped);
}

// ---------------------------------------------------------------------------
// Booleans

class BoolTracks : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Together these make a segment from 0 to 2 whose middle is at 1.
const Key<bool> kFalse0{0.0f, eTangentKnot, false}, kTrue2{2.0f, eTangentKnot, true};

// Between knots the value changes once half the segment has passed: 0.99 is still false and 1.0 is
// already true. A stepped earlier key moves the change to the later key's time. In the curve after
// a true key, times 1.001 to 1.999 read true although both ends are false, because the key before
// them is true; at 1.0 and 2.0 exactly the keys' own false comes back.
TEST_F(BoolTracks, SegmentsSwitchAtTheirMiddleAndCurvesReduceToYesOrNo) {
    const Key<bool> smoothTrue0{0.0f, eTangentSmooth, true};
    const struct {
        const char* mWhat;
        std::initializer_list<Key<bool>> mKeys;
        std::initializer_list<std::pair<float, bool>> mAt;
    } cases[] = {
        {"knots",
         {kFalse0, kTrue2},
         {{-1.0f, false}, {0.99f, false}, {1.0f, true}, {1.5f, true}, {2.0f, true}}},
        {"a stepped later key", {kFalse0, {2.0f, eTangentStepped, true}}, {{0.99f, false}, {1.0f, true}}},
        {"a stepped earlier key",
         {{0.0f, eTangentStepped, false}, kTrue2},
         {{1.5f, false}, {1.99f, false}, {2.0f, true}}},
        {"a curve after a true key",
         {{0.0f, eTangentKnot, true}, {1.0f, eTangentSmooth, false}, {2.0f, eTangentSmooth, false}},
         {{1.0f, false}, {1.001f, true}, {1.5f, true}, {1.999f, true}, {2.0f, false}, {3.0f, false}}},
        {"a curve of four false points",
         {{0.0f, eTangentSmooth, false}, {1.0f, eTangentSmooth, false}, {2.0f, eTangentSmooth, false}},
         {{0.5f, false}, {1.5f, false}}},
        {"a curve from a true key",
         {smoothTrue0, {1.0f, eTangentSmooth, false}},
         {{0.0f, true}, {0.5f, true}, {0.999f, true}}},
        {"one key", {{1.0f, eTangentKnot, true}}, {{-5.0f, true}, {1.0f, true}, {5.0f, true}}},
        {"no keys", {}, {{0.0f, false}}},
    };
    for (const auto& k : cases) {
        auto track = Keys<bool>(k.mKeys);
        for (const auto& [t, expected] : k.mAt) {
            const AnimatedValueResult<bool> r = At<bool>(track, t, 0.8f);
            EXPECT_EQ(r.mValue, expected) << k.mWhat << " at " << t;
            // The contribution is 0 only for the track without keys; otherwise the 0.8 comes back
            // unscaled.
            EXPECT_FLOAT_EQ(r.mContribution, k.mKeys.size() == 0 ? 0.0f : 0.8f) << k.mWhat << " at " << t;
        }
    }
    // A reciprocal gap of 0 holds the earlier key for the whole segment.
    auto close =
        Keys<bool>({{0.0f, eTangentKnot, false}, {0.00005f, eTangentKnot, true}, {1.0f, eTangentKnot, true}});
    // Time 0.00004 is past the middle of a segment 0.00005 long, so a normal gap would give true
    // here. With a reciprocal of 0 the progress stays 0 and the middle is never reached.
    EXPECT_FALSE(At<bool>(close, 0.00004f).mValue);
}

// For knots the answer is whether the two keys differ, and it is the same across the whole
// segment, ends included. Equal keys give false but keep the 0.8, whereas a stepped earlier key or
// a time outside the keys gives false with contribution 0. Changing the first key of a
// false-to-true pair from smooth to flat turns the answer at time 0 from true to false.
TEST_F(BoolTracks, TheDerivativeSaysWhetherTheValueChanges) {
    const struct {
        const char* mWhat;
        std::initializer_list<Key<bool>> mKeys;
        float mTime;
        bool mExpected;
        float mContribution;
    } cases[] = {
        {"knots, at the start", {kFalse0, kTrue2}, 0.0f, true, 0.8f},
        {"knots, inside", {kFalse0, kTrue2}, 1.3f, true, 0.8f},
        {"knots, at the end", {kFalse0, kTrue2}, 2.0f, true, 0.8f},
        {"knots, after", {kFalse0, kTrue2}, 2.01f, false, 0.0f},
        {"knots, before", {kFalse0, kTrue2}, -0.01f, false, 0.0f},
        {"equal values", {kFalse0, {2.0f, eTangentKnot, false}}, 1.0f, false, 0.8f},
        {"after a stepped key", {{0.0f, eTangentStepped, false}, kTrue2}, 1.0f, false, 0.0f},
        {"a curve whose first point differs from the later key",
         {{0.0f, eTangentSmooth, false}, kTrue2},
         0.0f,
         true,
         0.8f},
        {"a curve whose first point is the later key",
         {{0.0f, eTangentFlat, false}, kTrue2},
         0.0f,
         false,
         0.8f},
        {"a curve of equal points",
         {{0.0f, eTangentSmooth, true}, {2.0f, eTangentSmooth, true}},
         1.0f,
         false,
         0.8f},
    };
    for (const auto& k : cases) {
        auto track = Keys<bool>(k.mKeys);
        const AnimatedValueResult<bool> r = At<bool>(track, k.mTime, 0.8f, true);
        EXPECT_EQ(r.mValue, k.mExpected) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mWhat;
    }
}

TEST_F(BoolTracks, AdditiveResultsRecomputationAndKeys) {
    auto track = Keys<bool>({kFalse0, kTrue2});
    track.mFlags |= eAnimValue_Additive;
    // Time 1.5 is past the middle, so the track's value is true; it must appear in mAdditiveValue
    // while mValue keeps its false.
    AnimatedValueResult<bool> r = At<bool>(track, 1.5f, 0.8f);
    EXPECT_TRUE(r.mAdditiveValue);
    EXPECT_FALSE(r.mValue);
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mAdditiveMix, 1.0f);
    track.mFlags = 0;

    // Every key becomes stepped: the switch moves to the later key.
    auto recomputed = Keys<bool>({kFalse0, {2.0f, eTangentSmooth, false}, {2.00005f, eTangentFlat, true}});
    recomputed.RecomputeKeys();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(recomputed.mSamples[i].mTangentMode, eTangentStepped) << i;
    // The gaps are 2, 0.00005 and none. They give 0.5, then 0 because the second is below the 1e-4
    // limit, then 1 for the last key.
    EXPECT_FLOAT_EQ(recomputed.mSamples[0].mRecipTimeToNextSample, 0.5f);
    EXPECT_EQ(recomputed.mSamples[1].mRecipTimeToNextSample, 0.0f);
    EXPECT_EQ(recomputed.mSamples[2].mRecipTimeToNextSample, 1.0f);
    auto stepped = Keys<bool>({kFalse0, kTrue2});
    stepped.RecomputeKeys();
    // As knots these keys would have switched at 1.0, so false at 1.99 shows the effect of the
    // stepped modes.
    EXPECT_FALSE(At<bool>(stepped, 1.99f).mValue);
    EXPECT_TRUE(At<bool>(stepped, 2.0f).mValue);

    // Null arrays ask for the count alone, which lets a caller size its arrays before the second
    // call.
    EXPECT_EQ(track.GetKeys(nullptr, nullptr, nullptr), 2);
    // GetKeys takes no capacity, so each array must have room for all the keys, here 2.
    float times[2];
    int32_t modes[2];
    bool values[2];
    EXPECT_EQ(track.GetKeys(times, modes, values), 2);
    EXPECT_EQ(times[1], 2.0f);
    EXPECT_EQ(modes[0], eTangentKnot);
    EXPECT_TRUE(values[1]);

    // An empty boolean track counts as both static and empty, and reports the same reversed time
    // range as an empty handle track.
    KeyframedValue<bool> empty;
    EXPECT_TRUE(empty.IsStatic());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetStartTime(), 1000000.0f);
    EXPECT_EQ(empty.GetEndTime(), 0.0f);
    // The chore node recognises a crossfade track by its description.
    EXPECT_EQ(static_cast<KeyframedValueInterface&>(track).GetOwnDescription(),
              GetMetaClassDescription<KeyframedValue<bool>>());
    EXPECT_EQ(track.GetValueClass(), GetMetaClassDescription<bool>());
}

}  // namespace discretetracks_test
