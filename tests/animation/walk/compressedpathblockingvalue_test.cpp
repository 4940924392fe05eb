// Path-blocking values: the path key and its arithmetic (names from one key,
// offset and damping blended), its keyframed track, the value's copy with
// its bound controller, its clone, its stored form and the evaluation the
// walking behaviour registers.
#include <gtest/gtest.h>

#include "animation/discretetest.h"
#include "animation/posetest.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace compressedpathblockingvalue_test {

using discretetest::At;
using discretetest::Key;
using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;
using PathTrack = KeyframedValue<PathKey>;
using Arithmetic = KeyframedArithmetic<PathKey>;

// The bone name is made from the agent name, "a" giving "a bone", so one string tells which key
// both names came from.
PathKey MakeKey(const char* agent, Vector3 offset, float damping) {
    PathKey k;
    k.mFocusAgentName = Symbol(agent);
    k.mFocusAgentBoneName = Symbol(std::string(agent).append(" bone").c_str());
    k.mFocusAgentOffset = offset;
    k.mfDampingFactor = damping;
    return k;
}

// Names must match exactly and as a pair, while the blended numbers are allowed a small rounding
// error. The text in `what` names the case in a failure message.
void ExpectKey(const PathKey& k, const char* agent, Vector3 offset, float damping, const char* what) {
    EXPECT_EQ(k.mFocusAgentName, Symbol(agent)) << what;
    EXPECT_EQ(k.mFocusAgentBoneName, Symbol(std::string(agent).append(" bone").c_str())) << what;
    EXPECT_NEAR(k.mFocusAgentOffset.x, offset.x, 1e-5f) << what;
    EXPECT_NEAR(k.mFocusAgentOffset.y, offset.y, 1e-5f) << what;
    EXPECT_NEAR(k.mFocusAgentOffset.z, offset.z, 1e-5f) << what;
    EXPECT_NEAR(k.mfDampingFactor, damping, 1e-5f) << what;
}

class PathKeys : public discretetest::HandleTableTest {};

TEST_F(PathKeys, TheDefaultKeyAndTheInterpolation) {
    const PathKey none;
    EXPECT_TRUE(none.mFocusAgentName.IsEmpty());
    EXPECT_TRUE(none.mFocusAgentBoneName.IsEmpty());
    EXPECT_EQ(none.mFocusAgentOffset, Vector3(0, 0, 0));
    // The default damping is not zero, so later tests can use 12.5 to recognise a result that no
    // key has written to.
    EXPECT_EQ(none.mfDampingFactor, 12.5f);
    // The description makes the same default.
    MetaClassDescription* d = GetMetaClassDescription<PathKey>();
    // An object made through the description comes back as an untyped pointer and is given back
    // through the same description, which knows its type.
    void* made = d->New();
    EXPECT_EQ(static_cast<PathKey*>(made)->mfDampingFactor, 12.5f);
    d->Delete(made);

    const PathKey a = MakeKey("a", {0, 0, 0}, 1.0f), b = MakeKey("b", {2, 4, 6}, 3.0f);
    // Offset and damping move halfway, (0 + 2) / 2 = 1 and (1 + 3) / 2 = 2, while both names stay
    // with the earlier key. Even at 1, where the numbers are all b's, the names are still a's.
    ExpectKey(Arithmetic::Linear(a, b, 0.5f), "a", {1, 2, 3}, 2.0f, "halfway");
    ExpectKey(Arithmetic::Linear(a, b, 0.0f), "a", {0, 0, 0}, 1.0f, "at 0");
    ExpectKey(Arithmetic::Linear(a, b, 1.0f), "a", {2, 4, 6}, 3.0f, "at 1");
    // The missing neighbour of a curve is 2 from - to with the names of `to`.
    ExpectKey(Arithmetic::Extrapolated(a, b), "b", {-2, -4, -6}, -1.0f, "extrapolated");

    // Handles interpolate to the later key, whatever the fraction; an empty
    // later key gives an empty result.
    using HandleTrack = KeyframedValue<Handle<PropertySet>>;
    HandleTrack handles;
    for (int32_t i = 0; i < 2; ++i) {
        HandleTrack::Sample s;
        s.mTime = float(i);
        s.mTangentMode = eTangentKnot;
        // The second key is left without a handle. Any non-empty result would therefore have to
        // come from the earlier key, and even time 0 must not give that one.
        if (i == 0) s.mValue = discretetest::NamedSet("first.prop");
        handles.mSamples.PushBack(s);
    }
    discretetest::FillGaps(handles);
    for (float t : {0.0f, 0.5f, 0.99f})
        EXPECT_TRUE(At<Handle<PropertySet>>(handles, t).mValue.IsEmpty()) << t;
}

PathTrack Track(std::initializer_list<Key<PathKey>> keys) { return discretetest::Keys<PathKey>(keys); }

TEST_F(PathKeys, TheTrackBlendsNumbersAndTakesNamesFromOneKey) {
    const PathKey a = MakeKey("a", {0, 0, 0}, 10.0f), b = MakeKey("b", {2, 0, 0}, 20.0f);
    // On a curve the names come from the first control key, so mNames shows which key was chosen
    // for it. In the second case that control key is the extrapolated 2a - b, which carries the
    // names of b.
    const struct {
        const char* mWhat;
        int32_t mModeA, mModeB;
        const char* mNames;
    } cases[] = {
        {"knots", eTangentKnot, eTangentKnot, "a"},
        {"knot then smooth: the first control key comes from the later key", eTangentKnot, eTangentSmooth,
         "b"},
        {"flat then knot: the first control key is the later key", eTangentFlat, eTangentKnot, "b"},
        {"smooth first key: the key itself", eTangentSmooth, eTangentKnot, "a"},
    };
    for (const auto& k : cases) {
        PathTrack track = Track({{0.0f, k.mModeA, a}, {1.0f, k.mModeB, b}});
        const AnimatedValueResult<PathKey> r = At<PathKey>(track, 0.5f, 0.3f);
        EXPECT_EQ(r.mValue.mFocusAgentName, Symbol(k.mNames)) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mContribution, 0.3f) << k.mWhat;
    }
    PathTrack knots = Track({{0.0f, eTangentKnot, a}, {1.0f, eTangentKnot, b}});
    // Linear at half: offset x is 0 + 2 * 0.5 = 1 and damping is 10 + 10 * 0.5 = 15.
    ExpectKey(At<PathKey>(knots, 0.5f).mValue, "a", {1, 0, 0}, 15.0f, "knots at 0.5");
    // Past the last key its value is held, now with its own names, unlike a blend on the segment
    // before it.
    ExpectKey(At<PathKey>(knots, 3.0f).mValue, "b", {2, 0, 0}, 20.0f, "after the keys");
    // A curve between equal numbers stays on them.
    PathTrack flat =
        Track({{0.0f, eTangentSmooth, a}, {1.0f, eTangentSmooth, MakeKey("b", {0, 0, 0}, 10.0f)}});
    ExpectKey(At<PathKey>(flat, 0.25f).mValue, "a", {0, 0, 0}, 10.0f, "an even curve");

    PathTrack empty;
    // With no keys the value stays at the default key and the contribution is 0, even though a
    // weight of 0.3 was asked for.
    const AnimatedValueResult<PathKey> none = At<PathKey>(empty, 0.5f, 0.3f);
    EXPECT_EQ(none.mValue.mfDampingFactor, 12.5f);
    EXPECT_EQ(none.mContribution, 0.0f);
}

TEST_F(PathKeys, TheDerivativeIsTheSlopeOfTheSegment) {
    const PathKey a = MakeKey("a", {0, 0, 0}, 10.0f), b = MakeKey("b", {2, 0, 0}, 20.0f);
    PathTrack knots = Track({{0.0f, eTangentKnot, a}, {2.0f, eTangentKnot, b}});
    // The gap of 2 has the reciprocal 0.5, so the slope is (2 - 0) * 0.5 = 1 for offset x and (20
    // - 10) * 0.5 = 5 for damping. The names are those of the earlier key, and the weight passes
    // through.
    const AnimatedValueResult<PathKey> d = At<PathKey>(knots, 0.5f, 0.3f, true);
    // (hi - lo) x the reciprocal gap: the value rises, so the slope is positive.
    ExpectKey(d.mValue, "a", {1, 0, 0}, 5.0f, "knot slope");
    EXPECT_FLOAT_EQ(d.mContribution, 0.3f);
    // The sign is checked against the track itself: x goes from 0.5 to 0.6 between the two times,
    // and that rise must agree with the slope.
    const float before = At<PathKey>(knots, 0.5f).mValue.mFocusAgentOffset.x;
    const float after = At<PathKey>(knots, 0.6f).mValue.mFocusAgentOffset.x;
    EXPECT_GT((after - before) * d.mValue.mFocusAgentOffset.x, 0.0f);

    // Time 2.5 is past the last key, where the value is constant. The result is the default key
    // with no weight, not a key of zeroes.
    const AnimatedValueResult<PathKey> outside = At<PathKey>(knots, 2.5f, 0.3f, true);
    EXPECT_EQ(outside.mContribution, 0.0f);
    EXPECT_EQ(outside.mValue.mfDampingFactor, 12.5f);
    PathTrack stepped = Track({{0.0f, eTangentStepped, a}, {2.0f, eTangentKnot, b}});
    EXPECT_EQ(At<PathKey>(stepped, 1.0f, 0.3f, true).mContribution, 0.0f);
    // A curve's slope at the start of an even curve is 0, with the first control key's names.
    PathTrack even =
        Track({{0.0f, eTangentSmooth, a}, {2.0f, eTangentSmooth, MakeKey("b", {0, 0, 0}, 10.0f)}});
    // The damping is expected to be 0 and not 10, since this is the rate of change and not the
    // value.
    ExpectKey(At<PathKey>(even, 0.0f, 0.3f, true).mValue, "a", {0, 0, 0}, 0.0f, "even curve slope");
}

class PathBlockingValues : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
    // The evaluator is held by the class and not by one value, so it would outlive the test that
    // set it. Clearing it lets the next test start with the plain transform track.
    void TearDown() override { CompressedPathBlockingValue::SetEvaluator(nullptr); }

    // A value with two linear transform keys whose x equals their time, and two path keys over the
    // same times. No controller is bound, so tests bind one when they need it.
    static CompressedPathBlockingValue Sample() {
        CompressedPathBlockingValue value;
        value.mName = Symbol("path");
        value.mAgentName = Symbol("walker");
        for (int32_t i = 0; i < 2; ++i) {
            KeyframedValue<Transform>::Sample s;
            s.mTime = float(i);
            s.mTangentMode = eTangentKnot;
            s.mValue.mTrans = Vector3(float(i), 0.0f, 0.0f);
            value.mSamples.PushBack(s);
        }
        discretetest::FillGaps<Transform>(value);
        value.mCompressedPathInfoKeys = Track({{0.0f, eTangentKnot, MakeKey("a", {0, 1, 0}, 4.0f)},
                                               {1.0f, eTangentKnot, MakeKey("b", {0, 2, 0}, 8.0f)}});
        return value;
    }
    posetest::Controllers mControllers;
};

TEST_F(PathBlockingValues, ACopySharesTheBoundControllerAndACloneDropsThePathData) {
    PlaybackController* c = mControllers.Playing();
    // The controller may already have other holders, so the checks below compare against this
    // starting count.
    const int32_t held = c->GetRefCount();
    {
        CompressedPathBlockingValue value = Sample();
        EXPECT_EQ(value.GetBoundController(), nullptr);
        value.BindController(c);
        EXPECT_EQ(c->GetRefCount(), held + 1);
        {
            // The copy takes a reference of its own; when the inner block ends it releases that
            // one and leaves the original's in place.
            CompressedPathBlockingValue copy(value);
            EXPECT_EQ(copy.GetBoundController(), c);
            EXPECT_EQ(c->GetRefCount(), held + 2);
            EXPECT_EQ(copy.mAgentName, Symbol("walker"));
            EXPECT_EQ(copy.mCompressedPathInfoKeys.GetNumKeys(), 2);
            EXPECT_EQ(copy.GetNumKeys(), 2);
        }
        EXPECT_EQ(c->GetRefCount(), held + 1);

        // Flags and bounds are given distinct values here so that the clone can be shown to carry
        // them over.
        value.mFlags = 0x10300;
        value.mMinVal.mTrans = Vector3(-1, -2, -3);
        value.mMaxVal.mTrans = Vector3(1, 2, 3);
        AnimationValueInterfaceBase* clone = value.Clone();
        ASSERT_NE(clone, nullptr);
        // The clone is a plain transform track and not the derived type, so it has no place for
        // path keys, agent name or controller. This is also what makes the cast to
        // KeyframedValue<Transform> below valid.
        EXPECT_EQ(clone->GetOwnDescription(), GetMetaClassDescription<KeyframedValue<Transform>>());
        auto* keyed = static_cast<KeyframedValue<Transform>*>(clone);
        // An assertion, because the next line indexes the second key.
        ASSERT_EQ(keyed->GetNumKeys(), 2);
        EXPECT_EQ(keyed->mSamples[1].mValue, value.mSamples[1].mValue);
        EXPECT_EQ(keyed->mMinVal, value.mMinVal);
        EXPECT_EQ(keyed->mMaxVal, value.mMaxVal);
        EXPECT_EQ(clone->mName, Symbol("path"));
        EXPECT_EQ(clone->mFlags, 0x10300u);
        delete clone;
        // After the clone is deleted the count still holds just the value's own reference, so the
        // clone has released none that it did not take.
        EXPECT_EQ(c->GetRefCount(), held + 1);
    }
    EXPECT_EQ(c->GetRefCount(), held);
}

TEST_F(PathBlockingValues, TheStoredFormHoldsTheTransformKeysThePathKeysAndTheAgent) {
    CompressedPathBlockingValue value = Sample();
    // Bound before writing, so that the null controller found after reading shows that the binding
    // is not part of the stored form.
    value.BindController(mControllers.Playing());
    MetaClassDescription* d = GetMetaClassDescription<CompressedPathBlockingValue>();
    EXPECT_EQ(value.GetOwnDescription(), d);
    const char* members[] = {"Baseclass_KeyframedValue<Transform>", "mCompressedPathInfoKeys", "mAgentName"};
    int32_t i = 0;
    // The bound check keeps a surplus member from reading past the array of names, and the count
    // after the loop catches a missing one. Order matters too, as each member is compared by its
    // position.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember, ++i) {
        ASSERT_LT(i, 3);
        EXPECT_STREQ(m->mName, members[i]);
    }
    EXPECT_EQ(i, 3);

    Ptr<DataStream> out = MakeMemoryStream({});
    {
        MetaStream writer;
        bool compress = false;
        ASSERT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_Serialize, &writer),
                  eMetaOp_Succeed);
        // The writer is closed before the stream's contents are read back below.
        writer.Close();
    }
    void* made = d->New();
    // The target comes from the description and starts with default members, so what is checked
    // below must have come from the stream.
    auto* back = static_cast<CompressedPathBlockingValue*>(made);
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, ReadAll(out)));
    ASSERT_EQ(Meta::PerformOperation(back, d, nullptr, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(back->mName, Symbol("path"));
    EXPECT_EQ(back->mAgentName, Symbol("walker"));
    EXPECT_EQ(back->GetBoundController(), nullptr);
    ASSERT_EQ(back->GetNumKeys(), 2);
    EXPECT_EQ(back->mSamples[1].mValue.mTrans, Vector3(1, 0, 0));
    ASSERT_EQ(back->mCompressedPathInfoKeys.GetNumKeys(), 2);
    ExpectKey(back->mCompressedPathInfoKeys.mSamples[1].mValue, "b", {0, 2, 0}, 8.0f, "stored key");
    // The keys are 1 apart, so the reciprocal gap is 1 / 1 = 1. The track needs it for slopes, and
    // it has to be right again after reading.
    EXPECT_FLOAT_EQ(back->mCompressedPathInfoKeys.mSamples[0].mRecipTimeToNextSample, 1.0f);
    d->Delete(made);
}

TEST_F(PathBlockingValues, ItEvaluatesThroughTheRegisteredBehaviour) {
    CompressedPathBlockingValue value = Sample();
    // No evaluator is registered yet, so the value falls back on its base track: x is 0.5 at half
    // time.
    AnimatedValueResult<Transform> r = At<Transform>(value, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(r.mValue.mTrans.x, 0.5f);  // the transform track alone

    // Static, because the lambda below captures nothing and a static local can still be used
    // inside it.
    static CompressedPathBlockingValue* sSeen = nullptr;
    CompressedPathBlockingValue::SetEvaluator(
        [](CompressedPathBlockingValue* v, void* out, PlaybackController*, float, const float*) {
            sSeen = v;
            static_cast<AnimatedValueResult<Transform>*>(out)->mValue.mTrans = Vector3(9, 9, 9);
        });
    // The same call now gives (9,9,9) and not x = 0.5: the registered function writes the result
    // in place of the track, and it receives the value being evaluated.
    r = At<Transform>(value, 0.5f, 1.0f);
    EXPECT_EQ(sSeen, &value);
    EXPECT_EQ(r.mValue.mTrans, Vector3(9, 9, 9));
}

}  // namespace compressedpathblockingvalue_test
