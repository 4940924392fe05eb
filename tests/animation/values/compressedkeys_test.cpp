// Compressed keys and the compressed time stream: key times of first- and
// second-order blocks, key lookup with rewinds, CompressedKeys<T> evaluation
// by mode (linear, stepped, spline, tiny gaps, additive), its stored form,
// and streams that end early or claim more than they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/compressedtest.h"
#include "gameengine/animation/values/compressedkeysimpl.h"

namespace compressedkeys_test {

using compressedtest::BitWriter;
using compressedtest::ByteWriter;
using compressedtest::StoredForm;

struct Times {
    std::vector<uint8_t> bytes;
    CompressedTimeStream stream;
    explicit Times(std::vector<uint8_t> b) : bytes(std::move(b)) {
        stream.Attach(bytes.data(), int32_t(bytes.size()));
    }
};

TEST(CompressedTimeStream, SecondOrderZeroBitStepsGiveThirtiethsAsFloatSums) {
    Times t(bitwriter::ThirtiethsTimes(6));
    // On key 0 after attaching.
    EXPECT_EQ(t.stream.mKeyIndex, 0);
    EXPECT_EQ(t.stream.mTime, 0.0f);
    float expected = -0.033333335f;
    t.stream.Reset();
    for (int32_t i = 0; i < 6; ++i) {
        t.stream.Advance(6);
        expected += 0.033333335f;
        EXPECT_EQ(t.stream.mTime, expected) << i;
    }
    std::vector<float> all(6);
    t.stream.DecodeAllTimes(6, all.data());
    EXPECT_FLOAT_EQ(all[2], 2.0f / 30.0f + 1e-6f);
    EXPECT_FALSE(t.stream.HasEnded());
}

TEST(CompressedTimeStream, AFirstOrderStepOfRangeIndexFiveAndAZeroBitRange) {
    // s = 3: three bits of step width; range index 5 (1.0 s) with m = 0 bits,
    // so the range is the table's value itself.
    BitWriter w = bitwriter::TimeHeader(3, 8, 0, 5);
    w.Put(0, 1).Put(3, 3).Put(3, 8);  // first order, 3-bit steps, 3 keys, no range bits
    w.Put(7, 3).Put(7, 3).Put(0, 3);
    Times t(w.Bytes(4));
    const float first = t.stream.mTime;
    EXPECT_FLOAT_EQ(first, -1.0f / 30.0f + 1.0f);
    t.stream.Advance(3);
    EXPECT_FLOAT_EQ(t.stream.mTime - first, 1.0f);
    const float second = t.stream.mTime;
    t.stream.Advance(3);
    EXPECT_EQ(t.stream.mTime, second);
}

TEST(CompressedTimeStream, FindKeyAtTheFirstKeyBetweenKeysAndAfterARewind) {
    Times t(bitwriter::ThirtiethsTimes(8));
    float t0 = -1, t1 = -1;
    EXPECT_EQ(t.stream.FindKey(0.0f, 8, t0, t1), 0);
    EXPECT_EQ(t0, 0.0f);
    EXPECT_EQ(t1, 0.0f);
    EXPECT_EQ(t.stream.FindKey(3.5f / 30.0f, 8, t0, t1), 3);
    EXPECT_NEAR(t0, 3.0f / 30.0f, 1e-6f);
    EXPECT_NEAR(t1, 4.0f / 30.0f, 1e-6f);
    EXPECT_EQ(t.stream.FindKey(6.5f / 30.0f, 8, t0, t1), 6);
    // An earlier time rewinds and still finds its key.
    EXPECT_EQ(t.stream.FindKey(1.5f / 30.0f, 8, t0, t1), 1);
    EXPECT_NEAR(t0, 1.0f / 30.0f, 1e-6f);
    EXPECT_NEAR(t1, 2.0f / 30.0f, 1e-6f);
    // Before the first key, and past the last.
    EXPECT_EQ(t.stream.FindKey(-1.0f, 8, t0, t1), 0);
    EXPECT_EQ(t.stream.FindKey(5.0f, 8, t0, t1), 7);
    EXPECT_EQ(t0, t1);
    EXPECT_NEAR(t0, 7.0f / 30.0f, 1e-6f);
}

TEST(CompressedTimeStream, AStreamThatEndsEarlyHoldsItsLastTimeAndReadsNothingMore) {
    // A block of 5 keys with 8-bit steps, but bits for two steps only.
    BitWriter w = bitwriter::TimeHeader(4, 8, 0, 5);
    w.Put(0, 1).Put(8, 4).Put(5, 8);
    w.Put(255, 8).Put(255, 8);
    std::vector<uint8_t> bytes = w.Bytes();
    Times t(bytes);
    float t0 = 0, t1 = 0;
    EXPECT_EQ(t.stream.FindKey(100.0f, 5, t0, t1), 4);
    EXPECT_TRUE(t.stream.HasEnded());
    EXPECT_FLOAT_EQ(t0, -1.0f / 30.0f + 2.0f);
    EXPECT_EQ(t0, t1);
    EXPECT_LE(t.stream.mBits.GetPosition(), t.stream.mBits.GetSizeBits());
    // A stream shorter than its header has one key at the start time.
    Times empty(std::vector<uint8_t>{});
    EXPECT_TRUE(empty.stream.HasEnded());
    EXPECT_EQ(empty.stream.FindKey(1.0f, 3, t0, t1), 2);
}

// ---------------------------------------------------------------------------
// CompressedKeys<T>

class CompressedKeysTest : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }

    static CompressedKeys<float>* Floats(std::vector<float> times, std::vector<float> values,
                                         std::vector<uint8_t> modes) {
        auto* v = new CompressedKeys<float>();
        EXPECT_TRUE(v->SetKeys(values.data(), times.data(), modes.data(), int32_t(times.size())));
        return v;
    }
    static float At(CompressedKeys<float>& v, float time, float c = 1.0f, float* contribution = nullptr,
                    float* additive = nullptr) {
        AnimatedValueResult<float> r;
        v.ComputeValue(&r, nullptr, time, &c);
        if (contribution) *contribution = r.mContribution;
        if (additive) *additive = r.mAdditiveValue;
        return r.mValue;
    }
};

TEST_F(CompressedKeysTest, TheModesOfTheTwoKeysChooseLinearSteppedOrTheSpline) {
    std::unique_ptr<CompressedKeys<float>> linear(Floats({0, 1}, {1, 3}, {1, 1}));
    EXPECT_FLOAT_EQ(At(*linear, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ(At(*linear, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(At(*linear, 2.0f), 3.0f);
    std::unique_ptr<CompressedKeys<float>> stepped(Floats({0, 1}, {1, 3}, {0, 1}));
    EXPECT_FLOAT_EQ(At(*stepped, 0.5f), 1.0f);
    // Both flat: the Catmull-Rom segment through P0 = 3 and P3 = 1.
    std::unique_ptr<CompressedKeys<float>> flat(Floats({0, 1}, {1, 3}, {3, 3}));
    const float u = 0.25f;
    const float a = 1.5f * 1 - 0.5f * 3 - 1.5f * 3 + 0.5f * 1, b = 3 - 2.5f * 1 + 2.0f * 3 - 0.5f * 1,
                c = 0.5f * 3 - 0.5f * 3;
    EXPECT_FLOAT_EQ(At(*flat, u), ((a * u + b) * u + c) * u + 1.0f);
    // Smooth takes the neighbours: between 1 and 2 of 0, 10, 20, 30 it is linear.
    std::unique_ptr<CompressedKeys<float>> smooth(Floats({0, 1, 2, 3}, {0, 10, 20, 30}, {2, 2, 2, 2}));
    EXPECT_NEAR(At(*smooth, 1.5f), 15.0f, 1e-4f);
    // A gap of 1e-5 s has no reciprocal: the earlier key holds across it.
    std::unique_ptr<CompressedKeys<float>> tiny(Floats({0, 1e-5f, 1}, {1, 3, 5}, {1, 1, 1}));
    EXPECT_FLOAT_EQ(At(*tiny, 0.5e-5f), 1.0f);
}

TEST_F(CompressedKeysTest, AdditiveValuesScaleByTheContributionAndEmptyOnesWriteNothing) {
    std::unique_ptr<CompressedKeys<float>> v(Floats({0, 1}, {1, 3}, {1, 1}));
    v->mFlags |= eAnimValue_Additive;
    float contribution = -1, additive = 0;
    At(*v, 0.5f, 0.5f, &contribution, &additive);
    EXPECT_FLOAT_EQ(additive, 1.0f);
    EXPECT_EQ(contribution, 0.0f);
    CompressedKeys<float> empty;
    At(empty, 0.5f, 1.0f, &contribution);
    EXPECT_EQ(contribution, 0.0f);
    // Emptiness is the base's answer, keys or not.
    EXPECT_FALSE(empty.IsEmpty());
}

std::vector<uint8_t> StoredFloats(const std::vector<std::pair<float, float>>& keys, uint8_t modes) {
    ByteWriter b;
    b.Put(uint16_t(keys.size()));
    for (const auto& [value, time] : keys)
        b.Put(value).Put(time);
    for (size_t i = 0; i < (keys.size() + 3) / 4; ++i)
        b.Put(modes);
    return b.Get();
}

TEST_F(CompressedKeysTest, TheStoredFormReadsIntoTheKeyBufferAndWritesBackTheSame) {
    // Modes 0b01010101: every key linear.
    const std::vector<uint8_t> bytes = StoredFloats({{1.0f, 0.0f}, {3.0f, 1.0f}, {7.0f, 2.0f}}, 0x55);
    StoredForm form(bytes, 64);
    CompressedKeys<float> v;
    ASSERT_EQ(form.Read(v), eMetaOp_Succeed);
    EXPECT_EQ(form.Left(), 0u);
    EXPECT_EQ(v.GetNumKeys(), 3);
    EXPECT_EQ(v.mOwnedArrays, 0);
    EXPECT_GE(reinterpret_cast<uint8_t*>(v.mpValues), form.Context().mpKeyBuffer);
    EXPECT_FLOAT_EQ(At(v, 1.5f), 5.0f);
    float times[3];
    int32_t modes[3];
    EXPECT_EQ(v.GetKeys(times, modes, nullptr), 3);
    EXPECT_EQ(modes[2], eTangentKnot);
    int32_t keyBytes = 0;
    EXPECT_EQ(compressedtest::Written(v, &keyBytes), bytes);
    EXPECT_EQ(keyBytes, form.Context().mUsed);
}

TEST_F(CompressedKeysTest, StoredKeysThatDoNotFitFailCleanly) {
    // More keys than the bytes hold, a value cut short, modes cut short, and
    // a key buffer too small for the keys.
    std::vector<uint8_t> many = StoredFloats({{1.0f, 0.0f}}, 0x55);
    many[0] = 200;
    std::vector<uint8_t> cut = StoredFloats({{1.0f, 0.0f}, {2.0f, 1.0f}}, 0x55);
    std::vector<uint8_t> noModes = cut;
    noModes.pop_back();
    cut.resize(9);
    for (const auto* bytes : {&many, &cut, &noModes}) {
        StoredForm form(*bytes, 64);
        CompressedKeys<float> v;
        EXPECT_NE(form.Read(v), eMetaOp_Succeed);
    }
    StoredForm small(StoredFloats({{1.0f, 0.0f}, {2.0f, 1.0f}}, 0x55), 4);
    CompressedKeys<float> v;
    EXPECT_NE(small.Read(v), eMetaOp_Succeed);
    EXPECT_EQ(v.GetNumKeys(), 0);
    // Room for the values, the times and the one stored mode byte, but not
    // for the whole word of modes the keys keep: refused, nothing written
    // past the buffer.
    StoredForm tight(StoredFloats({{1.0f, 0.0f}, {2.0f, 1.0f}}, 0x55), 2 * 4 + 2 * 4 + 1);
    CompressedKeys<float> w;
    EXPECT_EQ(tight.Read(w), eMetaOp_OutOfMemory);
    StoredForm exact(StoredFloats({{1.0f, 0.0f}, {2.0f, 1.0f}}, 0x55), 2 * 4 + 2 * 4 + 4);
    CompressedKeys<float> x;
    EXPECT_EQ(exact.Read(x), eMetaOp_Succeed);
}

TEST_F(CompressedKeysTest, ValuesOfTypesThatOwnMemoryAreDestroyedWithTheValue) {
    ByteWriter b;
    b.Put(uint16_t(2));
    for (const char* text : {"first", "second"}) {
        const golden::Bytes stored = golden::Text(text);
        b.Bytes(std::vector<uint8_t>(stored.begin(), stored.end())).Put(float(text[0] == 's'));
    }
    b.Put(uint8_t(0x05));
    StoredForm form(b.Get(), 256);
    {
        CompressedKeys<String> v;
        ASSERT_EQ(form.Read(v), eMetaOp_Succeed);
        AnimatedValueResult<String> r;
        const float one = 1.0f;
        // Two linear keys: the text switches at the middle of the segment.
        v.ComputeValue(&r, nullptr, 0.25f, &one);
        EXPECT_EQ(r.mValue, String("first"));
        v.ComputeValue(&r, nullptr, 0.75f, &one);
        EXPECT_EQ(r.mValue, String("second"));
    }
}

}  // namespace compressedkeys_test
