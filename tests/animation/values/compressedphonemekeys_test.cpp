// Compressed lip-sync and vertex tracks, streams built from the layout
// tables, and the PhonemeKey value type: blocks of 0-bit fields, the code
// table (entry 11, codes past it), no blending between phoneme keys, all
// keys at once; vertex tracks of one key, at a key and halfway, played
// forward and rewound, cut short; the key's text form and description.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/compressedtest.h"
#include "animation/posetest.h"
#include "gameengine/animation/values/compressedphonemekeys.h"
#include "gameengine/core/math/compactencoding.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace compressedphonemekeys_test {

using compressedtest::BitWriter;
using compressedtest::ByteWriter;
using compressedtest::StoredForm;

// The phoneme value stream header: key count, the four field widths, the
// block count width c and the code width p.
BitWriter PhonemeHeader(uint32_t keys, uint32_t widthBits, uint32_t c, uint32_t p) {
    BitWriter w;
    // The header is 14 + 4 * 3 + 3 + 3 = 32 bits. The count width c is stored less one, so 3 bits
    // cover widths 1 to 8, and a caller passing 0 would wrap. The code width p is stored as it is,
    // from 0 to 7.
    w.Put(keys, 14);
    for (int32_t i = 0; i < 4; ++i)
        w.Put(widthBits, 3);
    w.Put(c - 1, 3).Put(p, 3);
    return w;
}

// Keeps the stream bytes beside the track that reads them. Members are built in declaration order,
// so both vectors are filled before the constructor body passes their pointers on, and they are
// destroyed after the track.
struct Phonemes {
    std::vector<uint8_t> values, times;
    CompressedPhonemeKeys keys;
    Phonemes(const BitWriter& w, int32_t n) : values(w.Bytes(4)), times(bitwriter::ThirtiethsTimes(n)) {
        keys.AttachStreams(values.data(), int32_t(values.size()), times.data(), int32_t(times.size()));
    }
    // The track keeps its decoder position between calls, so the order of calls matters: a time
    // before the last one asked for takes the rewind path. The contribution passed in is 0.75, a
    // value the result would not hold by default, so a test can see that it came through.
    PhonemeKey At(float time, float* contribution = nullptr) {
        AnimatedValueResult<PhonemeKey> r;
        const float c = 0.75f;
        keys.ComputeValue(&r, nullptr, time, &c);
        if (contribution) *contribution = r.mContribution;
        return r.mValue;
    }
};

// The spacing of the keys that ThirtiethsTimes writes: key i lies at about i * kStep, so a factor
// such as 1.5 means halfway between keys 1 and 2.
constexpr float kStep = 1.0f / 30.0f;

class CompressedPhonemeTest : public ::testing::Test {
protected:
    // Type descriptions must be registered before a test reads, writes or copies through them. The
    // plain TEST cases below do not get this call from the fixture.
    void SetUp() override { compressedtest::RegisterTypes(); }
};

TEST_F(CompressedPhonemeTest, ZeroBitFieldsGiveFadesOfTheRangeNoHoldAndFullTarget) {
    // One block of three keys, all four fields 0 bits, T = 0.5; codes 11, 3, 11.
    BitWriter w = PhonemeHeader(3, 3, 4, 7);
    // The block header follows the widths given above: four field widths of 3 bits, the key count
    // in c = 4 bits, then T as a float, 48 bits in all.
    w.Put(0, 3).Put(0, 3).Put(0, 3).Put(0, 3).Put(3, 4).Float(0.5f);
    // With every field 0 bits wide, a key is its 7-bit code alone.
    w.Put(11, 7).Put(3, 7).Put(11, 7);
    Phonemes p(w, 3);
    for (int32_t i = 0; i < 3; ++i) {
        float c = 0.0f;
        // The extra 0.001 s puts the lookup clearly past key i, so rounding in the product cannot
        // pick the key before it. It is far less than a step, so the next key is not reached.
        const PhonemeKey k = p.At(float(i) * kStep + 0.001f, &c);
        EXPECT_EQ(k.mFadeInTime, 0.5f) << i;
        EXPECT_EQ(k.mHoldTime, 0.0f) << i;
        EXPECT_EQ(k.mFadeOutTime, 0.5f) << i;
        EXPECT_EQ(k.mTargetContribution, 1.0f) << i;
        EXPECT_EQ(c, 0.75f);
        EXPECT_EQ(k.mPhoneme, i == 1 ? PhonemeCodes::Get(3) : Symbol("default")) << i;
    }
}

TEST_F(CompressedPhonemeTest, CodesPastTheTableGiveTheEmptySymbol) {
    EXPECT_EQ(PhonemeCodes::Get(11), Symbol("default"));
    EXPECT_EQ(PhonemeCodes::Get(69), Symbol());
    // 127 is the largest code that 7 bits can hold, so a stream may well carry it; the lookup has
    // to answer for it as well.
    EXPECT_EQ(PhonemeCodes::Get(127), Symbol());
    BitWriter w = PhonemeHeader(1, 0, 1, 7);
    // The header gives the field widths 0 bits, so the block does not store them at all: it is a
    // 1-bit count, T and the code 100. The test sends a code past the table through the decoder,
    // not just through the lookup.
    w.Put(1, 1).Float(1.0f).Put(100, 7);
    Phonemes p(w, 1);
    EXPECT_EQ(p.At(0.0f).mPhoneme, Symbol());
}

// Two blocks: T = 1.0 with 2-bit fields (codes 1, 2, 3, 0 of 3), then T = 2.0
// with 1-bit fields.
BitWriter TwoBlocks() {
    BitWriter w = PhonemeHeader(3, 2, 2, 7);
    // Each block has its own field widths, count and T. This one is 4 * 2 + 2 + 32 = 42 bits:
    // fields of 2 bits, two keys, T = 1.0.
    w.Put(2, 2).Put(2, 2).Put(2, 2).Put(2, 2).Put(2, 2).Float(1.0f);
    // A key is its code followed by fade in, hold, fade out and target, here 7 + 4 * 2 = 15 bits.
    w.Put(11, 7).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 2);
    w.Put(5, 7).Put(3, 2).Put(0, 2).Put(1, 2).Put(3, 2);
    // The decoder must take up the new widths and T here. If it kept the 2-bit fields of the first
    // block, the last key would be read from the wrong bits.
    w.Put(1, 2).Put(1, 2).Put(1, 2).Put(1, 2).Put(1, 2).Float(2.0f);
    w.Put(11, 7).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1);
    return w;
}

TEST_F(CompressedPhonemeTest, BetweenKeysTheEarlierAppliesUnchangedAcrossBlocks) {
    Phonemes p(TwoBlocks(), 3);
    // A time field is its code over the largest code, times T. The first key's 1, 2, 3 of 3 with T
    // = 1.0 give 1/3, 2/3 and 1; the third key's 1, 0, 1 of 1 with T = 2.0 give 2, 0 and 2.
    const PhonemeKey first(Symbol("default"), 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 0.0f);
    const PhonemeKey second(PhonemeCodes::Get(5), 1.0f, 0.0f, 1.0f / 3.0f, 1.0f);
    const PhonemeKey third(Symbol("default"), 2.0f, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(p.At(0.0f), first);
    // At nine tenths of the way a blend would be nearly the second key; the first must still apply
    // exactly.
    EXPECT_EQ(p.At(kStep * 0.9f), first);
    EXPECT_EQ(p.At(kStep * 1.5f), second);
    EXPECT_EQ(p.At(kStep * 2.0f + 0.001f), third);
    EXPECT_EQ(p.At(5.0f), third);
    // A rewind decodes again from the start.
    EXPECT_EQ(p.At(kStep * 1.2f), second);
    EXPECT_EQ(p.At(0.0f), first);

    std::vector<float> times(3);
    std::vector<int32_t> modes(3);
    std::vector<PhonemeKey> values(3);
    // With no arrays to fill, GetKeys only answers the count, so a caller can ask first and then
    // size its arrays.
    EXPECT_EQ(p.keys.GetKeys(nullptr, nullptr, nullptr), 3);
    ASSERT_EQ(p.keys.GetKeys(times.data(), modes.data(), values.data()), 3);
    // Listed times lie 1e-6 s later than the plain multiples of the step, as DecodeAllTimes gives
    // them.
    EXPECT_FLOAT_EQ(times[1], kStep + 1e-6f);
    EXPECT_EQ(modes[2], eTangentFlat);
    EXPECT_EQ(values[0], first);
    EXPECT_EQ(values[1], second);
    EXPECT_EQ(values[2], third);
    // Evaluation after the key listing finds its key again.
    EXPECT_EQ(p.At(kStep * 1.5f), second);
}

TEST_F(CompressedPhonemeTest, AdditiveAndEmptyTracks) {
    Phonemes p(TwoBlocks(), 3);
    p.keys.mFlags |= eAnimValue_Additive;
    AnimatedValueResult<PhonemeKey> r;
    // Set to a value the call must overwrite: an additive track puts its key in mAdditiveValue and
    // writes a contribution of 0. The null contribution pointer is allowed here.
    r.mContribution = 5.0f;
    p.keys.ComputeValue(&r, nullptr, 0.0f, nullptr);
    EXPECT_EQ(r.mAdditiveValue.mPhoneme, Symbol("default"));
    EXPECT_EQ(r.mContribution, 0.0f);

    CompressedPhonemeKeys empty;
    EXPECT_TRUE(empty.IsEmpty());
    AnimatedValueResult<PhonemeKey> e;
    // The result starts with values that are not the defaults, so the checks prove that an empty
    // track writes the default key and a zero contribution and does not leave the result alone.
    e.mValue.mHoldTime = 9.0f;
    e.mContribution = 1.0f;
    empty.ComputeValue(&e, nullptr, 1.0f, nullptr);
    EXPECT_EQ(e.mValue, PhonemeKey());
    EXPECT_EQ(e.mContribution, 0.0f);
}

TEST_F(CompressedPhonemeTest, TheStoredFormFramesBothStreamsAndACutStreamHoldsItsLastKey) {
    const std::vector<uint8_t> values = TwoBlocks().Bytes(4), times = bitwriter::ThirtiethsTimes(3);
    ByteWriter b;
    b.Framed(values).Framed(times);
    StoredForm form(b.Get());
    CompressedPhonemeKeys keys;
    ASSERT_EQ(form.Read(keys), eMetaOp_Succeed);
    // Nothing is left over, so both frames were consumed in full and the next value in a file
    // would start at the right byte.
    EXPECT_EQ(form.Left(), 0u);
    EXPECT_EQ(keys.GetNumKeys(), 3);
    AnimatedValueResult<PhonemeKey> r;
    keys.ComputeValue(&r, nullptr, kStep * 1.5f, nullptr);
    EXPECT_EQ(r.mValue.mPhoneme, PhonemeCodes::Get(5));
    // Written back: the same bytes.
    EXPECT_EQ(compressedtest::Written(keys), b.Get());

    // The value stream cut after the first key: the first key holds, one log line.
    posetest::LogScope log;
    Phonemes cut(TwoBlocks(), 3);
    // Stream header, block header and first key take 32 + 42 + 15 = 89 bits, and 12 bytes hold 96.
    // The second key thus has its 7-bit code but none of its fields, and a key that is only partly
    // there must not be used.
    std::vector<uint8_t> shortValues(cut.values.begin(), cut.values.begin() + 12);  // the first key only
    cut.keys.AttachStreams(shortValues.data(), int32_t(shortValues.size()), cut.times.data(),
                           int32_t(cut.times.size()));
    const PhonemeKey first = cut.At(0.0f);
    EXPECT_EQ(first.mPhoneme, Symbol("default"));
    EXPECT_EQ(cut.At(kStep * 2.5f), first);
    EXPECT_EQ(cut.At(kStep * 2.7f), first);
    // Two evaluations past the cut give one line: the early end is reported once, not on each
    // evaluation.
    EXPECT_EQ(log.mLines.lines.size(), 1u);

    // Framing that claims more bytes than the file holds fails.
    ByteWriter bad;
    // The length byte says 200, while the two blocks need only about 20 bytes.
    bad.Put(uint8_t(200)).Bytes(values);
    StoredForm badForm(bad.Get());
    CompressedPhonemeKeys refused;
    EXPECT_EQ(badForm.Read(refused), eMetaOp_Fail);
}

// ---------------------------------------------------------------------------
// Vertex keys

struct Vertices {
    std::vector<uint8_t> values, times;
    CompressedVertexPositionKeys keys;
    Vertices(const BitWriter& w, int32_t n, int32_t verts)
        : values(w.Bytes(4)), times(bitwriter::ThirtiethsTimes(n)) {
        // The key and vertex counts are passed in, unlike the phoneme track, which finds its key
        // count in the value stream's header.
        keys.AttachStreams(values.data(), int32_t(values.size()), n, verts, times.data(),
                           int32_t(times.size()));
    }
    std::vector<float> At(float time) {
        AnimatedValueResult<K7PositionSample> r;
        const float c = 0.5f;
        keys.ComputeValue(&r, nullptr, time, &c);
        EXPECT_EQ(r.mContribution, 0.5f);
        const K7VertexSampleDataBase* d = r.mValue.mpData.get();
        // A result with no array and one with no vertices both come back as an empty vector, so a
        // test that expects zeros also proves that an array was made.
        if (!d || d->mNumVerts == 0) return {};
        // Samples lie one after another, three floats each, so one range covers all vertices. The
        // floats are copied out because r, which holds the array, ends with this call.
        return std::vector<float>(d->GetSample(0), d->GetSample(0) + d->mNumVerts * 3);
    }
};

using bitwriter::VertexTrack;

TEST_F(CompressedPhonemeTest, AVertexTrackOfOneKeyGivesItAtEveryTime) {
    // No steps after key 0 means a track of one key. VertexTrack starts vertex 0 at (1, 1, 1) and
    // vertex 1 at (2, 2, 2).
    Vertices v(VertexTrack(2, {}), 1, 2);
    for (float t : {-1.0f, 0.0f, 0.5f, 10.0f})
        EXPECT_EQ(v.At(t), (std::vector<float>{1, 1, 1, 2, 2, 2})) << t;
}

TEST_F(CompressedPhonemeTest, VertexTracksGiveTheKeyAtItsTimeAndTheAverageHalfway) {
    // Keys: (1, 2), then +1 (2, 3), then -1 (1, 2), then +1 (2, 3).
    Vertices v(VertexTrack(2, {{1, 1}, {0, 0}, {1, 1}}), 4, 2);
    const std::vector<float> k0{1, 1, 1, 2, 2, 2}, k1{2, 2, 2, 3, 3, 3};
    EXPECT_EQ(v.At(0.0f), k0);
    EXPECT_EQ(v.At(kStep * 0.5f), (std::vector<float>{1.5f, 1.5f, 1.5f, 2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(v.At(kStep), k1);
    EXPECT_EQ(v.At(kStep * 2.0f), k0);
    // A quarter of the way from key 2 to key 3: 1 + 0.25 * (2 - 1) = 1.25 for the first vertex.
    // Vertex tracks blend, where phoneme tracks hold the earlier key.
    EXPECT_EQ(v.At(kStep * 2.25f), (std::vector<float>{1.25f, 1.25f, 1.25f, 2.25f, 2.25f, 2.25f}));
    EXPECT_EQ(v.At(kStep * 3.0f), k1);
    EXPECT_EQ(v.At(1.0f), k1);
    // A rewind decodes from key 0 again.
    EXPECT_EQ(v.At(kStep * 0.5f), (std::vector<float>{1.5f, 1.5f, 1.5f, 2.5f, 2.5f, 2.5f}));
    // Each key is stored as a change from the one before, so going forward after the rewind must
    // apply all three steps again, each exactly once.
    EXPECT_EQ(v.At(kStep * 3.0f), k1);
}

TEST_F(CompressedPhonemeTest, TheResultIsACopyTheTrackNeverSharesForWriting) {
    Vertices v(VertexTrack(1, {{1}}), 2, 1);
    AnimatedValueResult<K7PositionSample> r;
    v.keys.ComputeValue(&r, nullptr, kStep * 0.5f, nullptr);
    ASSERT_TRUE(r.mValue.mpData);
    // The write goes to an array that the result alone holds; the track's key 0 must still read 1
    // afterwards.
    r.mValue.MakeUnique()->GetSample(0)[0] = 99.0f;
    EXPECT_EQ(v.At(0.0f)[0], 1.0f);
}

// Between keys, at the last key and past it the result holds its own array,
// never one of the two decoded keys; a track of one key gives its second
// decoded key a copy of the first.
TEST_F(CompressedPhonemeTest, TheResultAndASingleKeysSecondSampleAreCopies) {
    Vertices v(VertexTrack(1, {{1}}), 2, 1);
    for (float t : {kStep * 0.5f, kStep, 5.0f}) {
        AnimatedValueResult<K7PositionSample> r;
        v.keys.ComputeValue(&r, nullptr, t, nullptr);
        ASSERT_TRUE(r.mValue.mpData) << t;
        EXPECT_NE(r.mValue.mpData.get(), v.keys.mA.mpData.get()) << t;
        EXPECT_NE(r.mValue.mpData.get(), v.keys.mB.mpData.get()) << t;
        // A count of 1 means r is the sole holder, so writing through it cannot change a decoded
        // key.
        EXPECT_EQ(r.mValue.mpData->mRefCount.load(), 1) << t;
        EXPECT_EQ(r.mValue.GetNumVerts(), 1) << t;
    }
    Vertices one(VertexTrack(1, {}), 1, 1);
    // Nothing has been evaluated yet, so attaching the streams alone must already have made both
    // decoded samples.
    ASSERT_TRUE(one.keys.mA.mpData && one.keys.mB.mpData);
    EXPECT_NE(one.keys.mA.mpData.get(), one.keys.mB.mpData.get());
    EXPECT_EQ(one.At(3.0f), (std::vector<float>{1, 1, 1}));
}

TEST_F(CompressedPhonemeTest, NormalTracksStartFromAnglesAndStayUnitLength) {
    // Key 0: one vertex at angles (pi/2, pi/2); key 1: +(0.1, 0.1, 0.1) on it.
    BitWriter w;
    const float r = 1.5707964f;
    w.Put(0, 4).Put(1, 3).Put(1, 3).Put(2, 4).Float(0).Float(0);
    w.Put(0, 1).Float(r).Put(1, 1).Put(1, 1).Put(1, 2).Put(1, 1).Put(1, 1);
    w.Put(0, 4).Put(1, 3).Put(1, 3).Put(1, 3).Put(4, 4).Float(0).Float(0);
    w.Put(0, 1).Float(0.1f).Put(1, 1).Put(1, 1).Put(1, 1).Put(1, 4).Put(1, 1).Put(1, 1).Put(1, 1);
    const std::vector<uint8_t> values = w.Bytes(4), times = bitwriter::ThirtiethsTimes(2);
    CompressedVertexNormalKeys keys;
    keys.AttachStreams(values.data(), int32_t(values.size()), 2, 1, times.data(), int32_t(times.size()));
    AnimatedValueResult<K7NormalSample> res;
    keys.ComputeValue(&res, nullptr, 0.0f, nullptr);
    // Key 0 is stored as two angles but comes out as a direction.
    const Vector3 first = PolarAnglesToDirection(r, r);
    const float* f = res.mValue.mpData->GetSample(0);
    EXPECT_NEAR(f[0], first.x, 1e-6f);
    EXPECT_NEAR(f[1], first.y, 1e-6f);
    EXPECT_NEAR(f[2], first.z, 1e-6f);
    keys.ComputeValue(&res, nullptr, kStep, nullptr);
    // Taken again because the second ComputeValue may have given res another array, which would
    // leave the earlier pointer dangling.
    f = res.mValue.mpData->GetSample(0);
    // The change is added to the direction's x, y and z, not to its angles, and the sum is then
    // divided by its length to make it a unit vector again.
    const Vector3 sum = first + Vector3(0.1f, 0.1f, 0.1f);
    const float len = std::sqrt(Dot(sum, sum));
    EXPECT_NEAR(f[0], sum.x / len, 1e-6f);
    EXPECT_NEAR(f[1], sum.y / len, 1e-6f);
    EXPECT_NEAR(f[2], sum.z / len, 1e-6f);
}

TEST_F(CompressedPhonemeTest, VertexStoredFormAndCutStreams) {
    const std::vector<uint8_t> values = VertexTrack(2, {{1, 1}}).Bytes(4),
                               times = bitwriter::ThirtiethsTimes(2);
    ByteWriter b;
    // The value stream has a two-byte length here, then come the two counts as two bytes each, and
    // only the times use the framing of the phoneme track.
    b.Put(uint16_t(values.size())).Bytes(values).Put(uint16_t(2)).Put(uint16_t(2)).Framed(times);
    StoredForm form(b.Get());
    CompressedVertexPositionKeys keys;
    ASSERT_EQ(form.Read(keys), eMetaOp_Succeed);
    EXPECT_EQ(form.Left(), 0u);
    AnimatedValueResult<K7PositionSample> r;
    keys.ComputeValue(&r, nullptr, kStep, nullptr);
    // The second vertex starts at 2 and key 1 adds 1, so its third component is 3.
    EXPECT_EQ(r.mValue.mpData->GetSample(1)[2], 3.0f);
    EXPECT_EQ(compressedtest::Written(keys), b.Get());

    // Key 1 cut short: key 0 holds at every time, said once.
    posetest::LogScope log;
    Vertices cut(VertexTrack(2, {{1, 1}, {1, 1}}), 3, 2);
    const size_t keep = 26;  // key 0 and part of key 1
    cut.values.resize(keep);
    cut.keys.AttachStreams(cut.values.data(), int32_t(keep), 3, 2, cut.times.data(),
                           int32_t(cut.times.size()));
    for (float t : {0.0f, kStep * 0.5f, kStep * 2.0f, 1.0f})
        EXPECT_EQ(cut.At(t), (std::vector<float>{1, 1, 1, 2, 2, 2})) << t;
    // Four evaluations, on a track where neither key 1 nor key 2 can be used, still log a single
    // line.
    EXPECT_EQ(log.mLines.lines.size(), 1u);

    // Nothing usable: zero samples.
    Vertices none(BitWriter(), 2, 2);
    // Even with no value bits the result has an array for the two vertices asked for, 2 * 3
    // floats, so a caller need not handle a missing one.
    EXPECT_EQ(none.At(0.5f), (std::vector<float>{0, 0, 0, 0, 0, 0}));

    // More value bytes than the file holds.
    ByteWriter bad;
    bad.Put(uint16_t(4000)).Bytes(values);
    StoredForm badForm(bad.Get());
    CompressedVertexNormalKeys refused;
    EXPECT_EQ(badForm.Read(refused), eMetaOp_Fail);
}

// ---------------------------------------------------------------------------
// PhonemeKey

TEST(PhonemeKeyType, TheDefaultKeyHasTheFixedPhonemeAndFullTarget) {
    const PhonemeKey& d = PhonemeKey::GetDefault();
    EXPECT_EQ(d.mPhoneme.GetCRC(), 0x5CA5959F3BC916C7ull);
    EXPECT_EQ(d.mFadeInTime, 0.0f);
    EXPECT_EQ(d.mHoldTime, 0.0f);
    EXPECT_EQ(d.mFadeOutTime, 0.0f);
    EXPECT_EQ(d.mTargetContribution, 1.0f);
    // A newly constructed key equals the shared default, which is also what an empty phoneme track
    // gives.
    EXPECT_EQ(PhonemeKey(), d);
}

TEST(PhonemeKeyType, TextNamesThePhonemeAndOptionalNumbers) {
    PhonemeKey k;
    ASSERT_TRUE(k.FromString(String("ah 0.1 0.2 0.3 0.5")));
    EXPECT_EQ(k, PhonemeKey(Symbol("ah"), 0.1f, 0.2f, 0.3f, 0.5f));
    // The same key is parsed into again on purpose: numbers left out go back to 0, and the target
    // to 1, so nothing of the earlier 0.2 and 0.3 remains.
    ASSERT_TRUE(k.FromString(String("oo 0.25")));
    EXPECT_EQ(k, PhonemeKey(Symbol("oo"), 0.25f, 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(k.FromString(String("mm")));
    EXPECT_EQ(k, PhonemeKey(Symbol("mm"), 0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(k.FromString(String("")));
    EXPECT_FALSE(k.FromString(String("   ")));
    // Text without a name is refused and leaves the key as the last good parse made it.
    EXPECT_EQ(k, PhonemeKey(Symbol("mm"), 0.0f, 0.0f, 0.0f, 1.0f));
    // A name longer than 255 characters keeps its first 255.
    std::string longName(300, 'x');
    ASSERT_TRUE(k.FromString(String(longName.c_str())));
    EXPECT_EQ(k.mPhoneme, Symbol(std::string(255, 'x').c_str()));
}

TEST(PhonemeKeyType, TheDescriptionComparesReadsTextAndHasNoTextForm) {
    compressedtest::RegisterTypes();
    MetaClassDescription* d = GetMetaClassDescription<PhonemeKey>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PhonemeKey")), d);
    PhonemeKey a(Symbol("ah"), 1, 2, 3, 4), b = a;
    // The answer starts as the opposite of what is expected, false here and true below, so an
    // operation that succeeds without writing it would be caught.
    EquivalenceRequest same{false, &b};
    ASSERT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Equivalence, &same), eMetaOp_Succeed);
    EXPECT_TRUE(same.mbEqual);
    b.mHoldTime = 2.5f;
    EquivalenceRequest differ{true, &b};
    ASSERT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Equivalence, &differ), eMetaOp_Succeed);
    EXPECT_FALSE(differ.mbEqual);
    String text("ee 0.5 0.5 0.5 0.5");
    ASSERT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_FromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(a, PhonemeKey(Symbol("ee"), 0.5f, 0.5f, 0.5f, 0.5f));
    String out("unchanged");
    // Text can be read but not written: the operation fails and must leave the caller's string
    // alone.
    EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_ToString, &out), eMetaOp_Fail);
    EXPECT_EQ(out, String("unchanged"));
    // Its members, in order.
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        names.emplace_back(m->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mPhoneme", "mFadeInTime", "mHoldTime", "mFadeOutTime",
                                               "mTargetContribution"}));
}

// Copies through the descriptions: the phoneme copy takes the streams (not
// owned), the decoder and its current key; the vertex copy one more
// reference on each decoded array. Each frees what is its own only.
TEST_F(CompressedPhonemeTest, CopiesShareTheStreamsAndTheDecodedArrays) {
    Phonemes p(TwoBlocks(), 3);
    const PhonemeKey second = p.At(kStep * 1.5f);
    MetaClassDescription* phonemeType = GetMetaClassDescription<CompressedPhonemeKeys>();
    ASSERT_NE(phonemeType->mTypeFunctions->CopyConstruct, nullptr);
    // Raw storage with the type's size and alignment, since CopyConstruct builds the copy in
    // place. The copy is therefore ended by an explicit destructor call, not by delete.
    alignas(CompressedPhonemeKeys) unsigned char place[sizeof(CompressedPhonemeKeys)];
    phonemeType->mTypeFunctions->CopyConstruct(place, &p.keys);
    auto* copy = reinterpret_cast<CompressedPhonemeKeys*>(place);
    EXPECT_FALSE(copy->mValueBits.mbOwned);
    // The copy takes over the decoded key and its index together, so it can go on from the same
    // place in the stream.
    EXPECT_EQ(copy->mCurrentKey, p.keys.mCurrentKey);
    EXPECT_EQ(copy->mCurrentIndex, p.keys.mCurrentIndex);
    AnimatedValueResult<PhonemeKey> r;
    const float c = 1.0f;
    copy->ComputeValue(&r, nullptr, kStep * 1.5f, &c);
    EXPECT_EQ(r.mValue, second);
    copy->~CompressedPhonemeKeys();

    Vertices v(bitwriter::VertexTrack(2, {{1, 1}}), 2, 2);
    v.At(kStep * 0.5f);
    ASSERT_TRUE(v.keys.mA.mpData && v.keys.mB.mpData);
    // The counts are noted before copying, so the test checks the change of one and does not
    // depend on how many references the track itself holds.
    const int32_t a = v.keys.mA.mpData->mRefCount.load(), b = v.keys.mB.mpData->mRefCount.load();
    MetaClassDescription* vertexType = GetMetaClassDescription<CompressedVertexPositionKeys>();
    ASSERT_NE(vertexType->mTypeFunctions->CopyConstruct, nullptr);
    alignas(CompressedVertexPositionKeys) unsigned char vertexPlace[sizeof(CompressedVertexPositionKeys)];
    vertexType->mTypeFunctions->CopyConstruct(vertexPlace, &v.keys);
    auto* vertexCopy = reinterpret_cast<CompressedVertexPositionKeys*>(vertexPlace);
    EXPECT_EQ(vertexCopy->mA.mpData.get(), v.keys.mA.mpData.get());
    EXPECT_EQ(v.keys.mA.mpData->mRefCount.load(), a + 1);
    EXPECT_EQ(v.keys.mB.mpData->mRefCount.load(), b + 1);
    EXPECT_EQ(vertexCopy->mNumVerts, 2);
    vertexCopy->~CompressedVertexPositionKeys();
    // Destroying the copy gives back its one reference, and the original must still be able to
    // decode and play up to key 1.
    EXPECT_EQ(v.keys.mA.mpData->mRefCount.load(), a);
    EXPECT_EQ(v.At(kStep), (std::vector<float>{2, 2, 2, 3, 3, 3}));
}

}  // namespace compressedphonemekeys_test
