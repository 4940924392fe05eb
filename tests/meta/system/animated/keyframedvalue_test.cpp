// KeyframedValue<T>: segments by tangent mode per value type, derivatives,
// additive results, and both readers of the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace keyframedvalue_test {

using Bytes = MemoryMetaStream::Bytes;

// Registration has to come first, because the tests that store and load go through the type's
// description and its serialize operation.
class KeyframedValues : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Builds a track from (time, value, mode) rows. They are appended as listed, without the sorting
// AddKey does, so callers give them by rising time.
template <class T>
KeyframedValue<T> Keys(std::initializer_list<std::tuple<float, T, int32_t>> keys) {
    KeyframedValue<T> value;
    for (const auto& [time, v, mode] : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = time;
        s.mValue = v;
        s.mTangentMode = mode;
        value.mSamples.PushBack(s);
    }
    // Works out each key's reciprocal gap and forces bool keys to step. Samples changed after this
    // call keep whatever is written into them, which later tests rely on.
    value.RecomputeKeys();
    return value;
}

// Evaluates at time t with contribution c and no controller. The contribution goes in by address,
// as the interface expects, and the record starts fresh on each call.
template <class T>
AnimatedValueResult<T> Eval(KeyframedValue<T>& value, float t, float c = 1.0f) {
    AnimatedValueResult<T> r;
    value.ComputeValue(&r, nullptr, t, &c);
    return r;
}

TEST_F(KeyframedValues, KnotSegmentsPerType) {
    auto f = Keys<float>({{0.0f, 10.0f, eTangentKnot}, {1.0f, 20.0f, eTangentKnot}});
    // 10 + (20 - 10) * 0.25 = 12.5.
    EXPECT_FLOAT_EQ(Eval(f, 0.25f).mValue, 12.5f);
    EXPECT_FLOAT_EQ(Eval(f, -1.0f).mValue, 10.0f);
    // A time that is not a number must still choose a key, and it ends up at the first one, like a
    // time before the track.
    EXPECT_FLOAT_EQ(Eval(f, std::numeric_limits<float>::quiet_NaN()).mValue, 10.0f);
    EXPECT_FLOAT_EQ(Eval(f, 5.0f).mValue, 20.0f);
    EXPECT_FLOAT_EQ(Eval(f, 0.25f).mContribution, 1.0f);

    auto i = Keys<int32_t>({{0.0f, 10, eTangentKnot}, {1.0f, 20, eTangentKnot}});
    EXPECT_EQ(Eval(i, 0.25f).mValue, 12);  // 10 + trunc(2.5)
    auto u = Keys<uint64_t>({{0.0f, 20u, eTangentKnot}, {1.0f, 10u, eTangentKnot}});
    // The keys fall, so the unsigned difference 10 - 20 wraps to 2^64 - 10. As a float that is
    // 2^64, half of it is 2^63, and the result is 2^63 + 20. The expectation repeats these steps
    // so that it rounds the same way.
    EXPECT_EQ(Eval(u, 0.5f).mValue, 20u + uint64_t(0.5f * float(uint64_t(10u) - uint64_t(20u))));
    auto b = Keys<bool>({{0.0f, false, eTangentKnot}, {1.0f, true, eTangentKnot}});
    EXPECT_EQ(b.mSamples[0].mTangentMode, eTangentStepped);  // bools always step
    EXPECT_FALSE(Eval(b, 0.9f).mValue);
    auto s = Keys<Symbol>({{0.0f, Symbol("a"), eTangentKnot}, {1.0f, Symbol("b"), eTangentKnot}});
    // Symbols have nothing between them, so a knot segment holds the first key until halfway and
    // then takes the second.
    EXPECT_EQ(Eval(s, 0.49f).mValue, Symbol("a"));
    EXPECT_EQ(Eval(s, 0.5f).mValue, Symbol("b"));
    auto v = Keys<Vector3>({{0.0f, Vector3(0, 0, 0), eTangentKnot}, {2.0f, Vector3(2, 4, 8), eTangentKnot}});
    // The gap is 2 seconds, so time 1 is u = 0.5. This fails if the time is used without the
    // reciprocal gap.
    EXPECT_EQ(Eval(v, 1.0f).mValue, Vector3(1, 2, 4));
    const float half = std::sqrt(0.5f);
    auto q =
        Keys<Quaternion>({{0.0f, Quaternion(), eTangentKnot}, {1.0f, Quaternion(0, 0, 1, 0), eTangentKnot}});
    // The second key is a half turn about z, so the midpoint is a quarter turn, with z and w both
    // sqrt(0.5).
    const Quaternion mid = Eval(q, 0.5f).mValue;
    EXPECT_NEAR(mid.z, half, 1e-5f);
    EXPECT_NEAR(mid.w, half, 1e-5f);
    auto t = Keys<Transform>({{0.0f, Transform(Quaternion(), Vector3(0, 0, 0)), eTangentKnot},
                              {1.0f, Transform(Quaternion(), Vector3(4, 0, 0)), eTangentKnot}});
    const AnimatedValueResult<Transform> tr = Eval(t, 0.25f);
    EXPECT_FLOAT_EQ(tr.mValue.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(tr.mRotationContribution, 1.0f);
}

// Float tracks answer linear segments inline; every segment, time and flag
// must give the record the full evaluation gives, bit for bit.
TEST_F(KeyframedValues, TheInlineFloatPathMatchesTheFullEvaluation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<KeyframedValue<float>> tracks;
    tracks.push_back(Keys<float>({}));
    tracks.push_back(Keys<float>({{0.5f, 3.0f, eTangentKnot}}));
    tracks.push_back(Keys<float>({{0.0f, 1.0f, eTangentKnot}, {1.0f, -2.0f, eTangentKnot}}));
    tracks.push_back(Keys<float>({{0.0f, 1.0f, eTangentKnot}, {1.0f, 4.0f, eTangentStepped}}));
    // Mixes segment kinds and awkward gaps in one track, so the inline path has to recognise for
    // each segment whether it may answer or must hand over.
    tracks.push_back(Keys<float>({{0.0f, 1.0f, eTangentKnot},
                                  {0.5f, 7.0f, eTangentSmooth},
                                  {1.0f, 2.0f, eTangentKnot},
                                  {1.00002f, 9.0f, eTangentKnot},  // a gap too short: reciprocal 0
                                  {1.5f, 5.0f, eTangentFlat},
                                  {2.0f, 5.0f, eTangentStepped},
                                  {2.5f, -1.0f, eTangentKnot},
                                  {2.5f, 8.0f, eTangentKnot},  // equal times
                                  {3.0f, 0.0f, eTangentKnot}}));
    {
        KeyframedValue<float> many;
        for (int i = 0; i < 64; ++i) {
            KeyframedValue<float>::Sample k;
            k.mTime = float(i) * 0.1f;
            k.mValue = float((i * 37) % 11);
            k.mTangentMode = eTangentKnot;
            many.mSamples.PushBack(k);
        }
        many.RecomputeKeys();
        // A copy goes in here, before the modes below change, so the all-linear track is kept
        // alongside the altered ones.
        tracks.push_back(many);
        // Kept as read: unknown modes are never the linear kind.
        many.mSamples[10].mTangentMode = eTangentUnknown;
        many.mSamples[20].mTangentMode = eTangentUnknown;
        tracks.push_back(many);
        // The altered modes are still in place, so this track combines unknown modes with the
        // additive flag.
        many.SetFlags(eAnimValue_Additive);
        tracks.push_back(many);
    }
    // Covers non-numbers, both infinities, negative zero, and times before and after the keys,
    // where the inline path's comparisons are most likely to choose another segment.
    std::vector<float> times = {nan,   -inf,     inf,   -1.0f, -0.0f, 0.0f, 1e-7f,
                                0.75f, 1.00001f, 2.25f, 2.5f,  3.0f,  6.3f, 7.0f};
    for (int i = 0; i <= 320; ++i)
        times.push_back(float(i) * 0.02f);
    // The exact key times are added because segments meet there, and an inclusive comparison in
    // one path with an exclusive one in the other would differ only there.
    for (KeyframedValue<float>& track : tracks)
        for (const auto& sample : track.mSamples)
            times.push_back(sample.mTime);
    for (size_t n = 0; n < tracks.size(); ++n) {
        for (float t : times) {
            const float one = 1.0f, half = 0.5f;
            // A null contribution is a case of its own; the failure message prints it as -1.
            for (const float* c : {&one, &half, static_cast<const float*>(nullptr)}) {
                AnimatedValueResult<float> fast, full;
                // Both records start with the same filler bytes. A field that neither path writes
                // still compares equal, padding included, while a field that only one path writes
                // shows up as a difference.
                std::memset(static_cast<void*>(&fast), 0x5A, sizeof fast);
                std::memset(static_cast<void*>(&full), 0x5A, sizeof full);
                tracks[n].Evaluate(&fast, t, c);
                tracks[n].ComputeSegmentValue(&full, t, c, -1);
                EXPECT_EQ(std::memcmp(&fast, &full, sizeof fast), 0)
                    << "track " << n << " at " << t << " weight " << (c ? *c : -1.0f);
            }
        }
    }
}

// Adds keys in the order 2, 0, 1, 1 to show that AddKey keeps the samples sorted and refreshes the
// data of the neighbours of a new key.
TEST_F(KeyframedValues, KeysAddedOutOfOrderAreSortedAndTheirDataRecomputed) {
    KeyframedValue<float> value;
    value.AddKey(2.0f, 20.0f, eTangentUnknown);
    value.AddKey(0.0f, 0.0f, eTangentStepped);
    value.AddKey(1.0f, 10.0f, eTangentKnot);
    value.AddKey(1.0f, 11.0f, eTangentKnot);
    ASSERT_EQ(value.GetNumKeys(), 4);
    const float times[] = {0.0f, 1.0f, 1.0f, 2.0f};
    const float values[] = {0.0f, 10.0f, 11.0f, 20.0f};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(value.mSamples[i].mTime, times[i]);
        EXPECT_FLOAT_EQ(value.mSamples[i].mValue, values[i]) << "equal times keep their order";
        EXPECT_TRUE(value.mSamples[i].mbInterpolateToNextKey);
    }
    EXPECT_EQ(value.mSamples[3].mTangentMode, eTangentKnot) << "mode 0 makes a knot";
    EXPECT_EQ(value.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_FLOAT_EQ(value.mSamples[0].mRecipTimeToNextSample, 1.0f);
    // The two keys at time 1 leave a gap of 0, and storing 0 avoids dividing by it.
    EXPECT_FLOAT_EQ(value.mSamples[1].mRecipTimeToNextSample, 0.0f) << "no gap to the next key";
    EXPECT_FLOAT_EQ(value.mSamples[2].mRecipTimeToNextSample, 1.0f);
    // Interpolation starts from the later of the two keys at time 1: 11 + (20 - 11) * 0.5 = 15.5.
    // Starting from the earlier one would give 15.
    EXPECT_FLOAT_EQ(Eval(value, 1.5f).mValue, 15.5f);
}

TEST_F(KeyframedValues, CurvesAndSteps) {
    auto flat = Keys<float>({{0.0f, 0.0f, eTangentFlat}, {1.0f, 10.0f, eTangentFlat}});
    EXPECT_FLOAT_EQ(Eval(flat, 0.5f).mValue, 5.0f);
    AnimatedValueResult<float> slope;
    const float one = 1.0f;
    flat.ComputeDerivative(&slope, nullptr, 0.0f, &one);
    // A flat pair follows 10 * (3u^2 - 2u^3), whose slope is 60u(1 - u): 0 at the start and 15 at
    // u = 0.5.
    EXPECT_FLOAT_EQ(slope.mValue, 0.0f);  // flat at both ends
    flat.ComputeDerivative(&slope, nullptr, 0.5f, &one);
    EXPECT_FLOAT_EQ(slope.mValue, 15.0f);  // per unit of the segment parameter
    auto step = Keys<float>({{0.0f, 1.0f, eTangentStepped}, {1.0f, 3.0f, eTangentKnot}});
    EXPECT_FLOAT_EQ(Eval(step, 0.9f).mValue, 1.0f);
    // A smooth first key is its own P0: the curve leaves it along the chord.
    auto smooth = Keys<float>(
        {{0.0f, 0.0f, eTangentSmooth}, {1.0f, 10.0f, eTangentSmooth}, {2.0f, 0.0f, eTangentKnot}});
    // Linear and flat segments both give exactly 5 here, so a larger value shows that the smooth
    // curve was used.
    EXPECT_GT(Eval(smooth, 0.5f).mValue, 5.0f);
    auto close = Keys<float>({{0.0f, 1.0f, eTangentKnot}, {0.00005f, 9.0f, eTangentKnot}});
    // The gap of 0.00005 s is under the 1e-4 s limit, so the reciprocal is 0 and the first key
    // holds up to the second.
    EXPECT_EQ(close.mSamples[0].mRecipTimeToNextSample, 0.0f);
    EXPECT_FLOAT_EQ(Eval(close, 0.00004f).mValue, 1.0f);
    KeyframedValue<float> empty;
    EXPECT_EQ(Eval(empty, 1.0f).mContribution, 0.0f);
    // An empty track starts later than it ends. When the smallest start and the largest end of
    // several tracks are taken, it changes neither, as long as the others start before 1000000.
    EXPECT_EQ(empty.GetStartTime(), 1000000.0f);
    EXPECT_EQ(empty.GetEndTime(), 0.0f);
}

TEST_F(KeyframedValues, AdditiveFloatScalesBelowFullContribution) {
    auto f = Keys<float>({{0.0f, 4.0f, eTangentKnot}});
    f.mFlags |= eAnimValue_Additive;
    // At 0.5 the key 4 is scaled to 2. 0.99999 is not below the limit, so the key is kept whole;
    // scaling would have given 3.99996.
    const struct { float mC, mAdditive; } cases[] = {{0.5f, 2.0f}, {0.99999f, 4.0f}};
    for (const auto& k : cases) {
        AnimatedValueResult<float> r = Eval(f, 0.0f, k.mC);
        EXPECT_FLOAT_EQ(r.mAdditiveValue, k.mAdditive);
        EXPECT_EQ(r.mContribution, 0.0f);
        EXPECT_EQ(r.mValue, 0.0f);  // the other half is left alone
    }
}

// A value whose keys keep eTangentUnknown until a reader resolves them.
KeyframedValue<float> UnknownModes() {
    // Leaves out RecomputeKeys and sets no tangent mode, so the modes are still unknown when the
    // value is written.
    KeyframedValue<float> value;
    value.mName = Symbol("contribution");
    value.SetType(2);
    value.mMaxVal = 1.0f;
    for (int i = 0; i < 3; ++i) {
        KeyframedValue<float>::Sample s;
        s.mTime = float(i);
        s.mValue = float(i * i);
        // Only the middle key is marked as not interpolating. With the mode unknown, this flag is
        // all that tells a reader whether to make a step or a knot.
        s.mbInterpolateToNextKey = i != 1;
        value.mSamples.PushBack(s);
    }
    return value;
}

Bytes WriteBinary(KeyframedValue<float>& value) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<KeyframedValue<float>>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    // Writing has to be finished before the bytes are collected below.
    stream.Close();
    return ReadAll(out);
}

// Returns the operation's result instead of checking it, because some callers expect the read to
// fail. Only attaching the stream has to succeed.
int32_t ReadBinary(const Bytes& bytes, KeyframedValue<float>& value) {
    MetaStream stream;
    EXPECT_TRUE(AttachReader(stream, bytes));
    return Meta::PerformOperation(&value, GetMetaClassDescription<KeyframedValue<float>>(), nullptr,
                                  MetaOperation_Serialize, &stream);
}

TEST_F(KeyframedValues, TheFastPathKeepsStoredModesAndJsonResolvesThem) {
    KeyframedValue<float> value = UnknownModes();
    KeyframedValue<float> fast;
    ASSERT_EQ(ReadBinary(WriteBinary(value), fast), eMetaOp_Succeed);
    EXPECT_EQ(fast.mName, Symbol("contribution"));
    EXPECT_EQ(fast.GetType(), 2);
    EXPECT_EQ(fast.mMaxVal, 1.0f);
    ASSERT_EQ(fast.GetNumKeys(), 3);
    for (int i = 0; i < 3; ++i) {
        // The direct reader copies the mode as stored, so code that uses these samples can meet
        // unknown modes and must not take them for knots.
        EXPECT_EQ(fast.mSamples[i].mTangentMode, eTangentUnknown);
        EXPECT_EQ(fast.mSamples[i].mValue, float(i * i));
        EXPECT_EQ(fast.mSamples[i].mbInterpolateToNextKey, i != 1);
        EXPECT_EQ(fast.mSamples[i].mRecipTimeToNextSample, 1.0f);
    }

    Ptr<DataStream> text = MakeMemoryStream({});
    {
        MetaStream_JSON writer;
        bool compress = false;
        ASSERT_TRUE(writer.Attach(text, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<KeyframedValue<float>>(), nullptr,
                                         MetaOperation_Serialize, &writer),
                  eMetaOp_Succeed);
        writer.Close();
    }
    MetaStream_JSON reader;
    bool compress = false;
    ASSERT_TRUE(reader.Attach(MakeMemoryStream(ReadAll(text)), MetaStream::eMode_Read, &compress));
    KeyframedValue<float> json;
    ASSERT_EQ(Meta::PerformOperation(&json, GetMetaClassDescription<KeyframedValue<float>>(), nullptr,
                                     MetaOperation_Serialize, &reader),
              eMetaOp_Succeed);
    ASSERT_EQ(json.GetNumKeys(), 3);
    EXPECT_EQ(json.mSamples[0].mTangentMode, eTangentKnot);
    // The cleared interpolation flag became a step, while key 0, whose flag is set, became a knot.
    EXPECT_EQ(json.mSamples[1].mTangentMode, eTangentStepped);
}

// The default section as the running layout stores it, built by hand.
Bytes HandBuilt(int32_t count) {
    using namespace golden;
    // Two nested blocks, each size counting its own 4-byte word: the name's 8 bytes and the flag
    // word's 4 make 12, so the inner size is 16 and the outer one 20. The flag word reads back as
    // type 1.
    Bytes section = Join({U32(8 + 12), U32(4 + 12), U64(Symbol("time").GetCRC()), U32(0x01000000u)});
    const Bytes f0 = F32(0.0f), f1 = F32(1.0f);
    for (const Bytes& range : {f0, f1})
        section.insert(section.end(), range.begin(), range.end());
    // The count is written as given, but two samples follow whatever it says, so a test can claim
    // more samples than there are.
    const Bytes head = Join({U32(0), U32(uint32_t(count))});
    section.insert(section.end(), head.begin(), head.end());
    for (int i = 0; i < 2; ++i) {
        const Bytes time = F32(float(i)), mode = U32(eTangentKnot), v = F32(float(10 * (i + 1)));
        section.insert(section.end(), time.begin(), time.end());
        // The flag is stored as a text digit in one byte, not as a 4-byte number, so a sample
        // takes 4 + 1 + 4 + 4 = 13 bytes.
        section.push_back('1');
        section.insert(section.end(), mode.begin(), mode.end());
        section.insert(section.end(), v.begin(), v.end());
    }
    return section;
}

TEST_F(KeyframedValues, AHandBuiltStreamReadsAndBadOnesFail) {
    MetaClassDescription* d = GetMetaClassDescription<KeyframedValue<float>>();
    // The type and version checksums come from the description itself, so the hand-built header
    // keeps matching if the layout changes. The bytes in HandBuilt would then have to be adapted
    // by hand.
    const MetaVersionInfo record{d->mTypeSymbol.GetCRC(), d->GetVersionInfo()->mVersionCrc};
    KeyframedValue<float> value;
    ASSERT_EQ(ReadBinary(BuildStreamBytes(HandBuilt(2), {}, {}, MetaStream::kWriteVersion, {record}), value),
              eMetaOp_Succeed);
    EXPECT_EQ(value.mName, Symbol("time"));
    EXPECT_EQ(value.GetType(), 1);
    ASSERT_EQ(value.GetNumKeys(), 2);
    // The stored keys are (0, 10) and (1, 20), so a quarter of the way is 12.5. This also shows
    // that the reader worked out the reciprocal gap, which the stream doesn't hold.
    EXPECT_FLOAT_EQ(Eval(value, 0.25f).mValue, 12.5f);

    Bytes truncated = HandBuilt(2);
    // Cuts into the last sample's 4-byte value and leaves one byte of it, so the count is honest
    // but the data runs out.
    truncated.resize(truncated.size() - 3);
    KeyframedValue<float> cut;
    EXPECT_NE(ReadBinary(BuildStreamBytes(truncated, {}, {}, MetaStream::kWriteVersion, {record}), cut),
              eMetaOp_Succeed);
    KeyframedValue<float> huge;
    // The count claims over two billion samples. The read has to fail without leaving a track that
    // reports keys it never received.
    EXPECT_EQ(ReadBinary(BuildStreamBytes(HandBuilt(0x7FFFFFFF), {}, {}, MetaStream::kWriteVersion, {record}),
                         huge),
              eMetaOp_Fail);
    EXPECT_EQ(huge.GetNumKeys(), 0);
}

// Counts the change calls of a sample array.
class SamplesChanged : public FunctionBase {
public:
    explicit SamplesChanged(int* calls) : mpCalls(calls) {}
    // Only the very same object counts as equal, so two counters in one list are never taken for
    // each other.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Invoke1(void*, MetaClassDescription*) override { ++*mpCalls; }

private:
    // Points at a counter in the test, which this object doesn't own.
    int* mpCalls;
};

// The direct reader makes room for the stored samples through the array's
// notifying step: its change callbacks run once, and only when samples are
// stored and room was made.
TEST_F(KeyframedValues, TheFastPathNotifiesTheSamplesOfTheirNewCount) {
    MetaClassDescription* d = GetMetaClassDescription<KeyframedValue<float>>();
    const MetaVersionInfo record{d->mTypeSymbol.GetCRC(), d->GetVersionInfo()->mVersionCrc};
    struct Case {
        int32_t stored;
        int expectedCalls;
        int32_t expectedKeys;
    };
    // Two samples cause one call, not one each, because room is made in a single step. With a
    // count of 0 nothing is stored, and with the huge count no room is made, so neither case calls
    // back.
    for (const Case& c : {Case{2, 1, 2}, Case{0, 0, 0}, Case{0x7FFFFFFF, 0, 0}}) {
        KeyframedValue<float> value;
        int calls = 0;
        // Added before the read, so the call made while the samples are being stored is counted.
        value.mSamples.mChangeCallbacks.Add(new SamplesChanged(&calls));
        // The result is ignored on purpose: the huge count is meant to fail, and only the calls
        // and the key count matter here.
        ReadBinary(BuildStreamBytes(HandBuilt(c.stored), {}, {}, MetaStream::kWriteVersion, {record}), value);
        EXPECT_EQ(calls, c.expectedCalls) << c.stored;
        EXPECT_EQ(value.GetNumKeys(), c.expectedKeys) << c.stored;
    }
}

}  // namespace keyframedvalue_test
