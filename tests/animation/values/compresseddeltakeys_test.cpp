// Block-delta compressed tracks: streams built from the header and block
// tables decode to the keys the codes give (neutral rotations, symmetric
// deltas, accumulating second-order blocks, per-block modes), evaluation
// past the end and after rewinds, the empty and additive results, the
// stored form, and value streams that end early.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "animation/compressedtest.h"
#include "animation/posetest.h"
#include "gameengine/animation/values/compresseddeltakeys.h"

namespace compresseddeltakeys_test {

using compressedtest::BitWriter;
using compressedtest::ByteWriter;

// The spacing of the keys that ThirtiethsTimes writes, so float(i) * kFrame is the time of key i.
constexpr float kFrame = 1.0f / 30.0f;

using Header = bitwriter::DeltaHeader;
using bitwriter::DeltaBlock;
using bitwriter::DeltaStart;

// A value over the bits, its keys 1/30 s apart from 0.
template <class V>
struct Track {
    // The value reads these buffers in place, so they have to outlive it. Members are destroyed in
    // reverse order, which takes the value down before its streams.
    std::vector<uint8_t> values, times;
    std::unique_ptr<V> value = std::make_unique<V>();
    Track(const BitWriter& w, int32_t keys) : values(w.Bytes(4)), times(bitwriter::ThirtiethsTimes(keys)) {
        value->AttachStreams(values.data(), int32_t(values.size()), times.data(), int32_t(times.size()));
    }
    // Evaluates without a controller, with c as the contribution. The value keeps its decoder
    // state between calls, so the order in which a test asks for times is part of what it tests.
    template <class T>
    AnimatedValueResult<T> At(float time, float c = 1.0f) {
        AnimatedValueResult<T> r;
        value->ComputeValue(&r, nullptr, time, &c);
        return r;
    }
};

class CompressedDeltaKeysTest : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }
};

TEST_F(CompressedDeltaKeysTest, AQuaternionBlockOfZeroBitsGivesTheIdentityWhateverItsRange) {
    for (uint32_t index : {0u, 7u, 14u}) {
        Header h;
        h.keys = 3;
        h.widths = {0, 0, 0, 0};
        h.rangeIndex = index;
        BitWriter w = DeltaStart(h);
        DeltaBlock(w, h, false, {0, 0, 0, 0}, 3);
        Track<CompressedQuaternionKeys2> t(w, 3);
        // On the first two keys, halfway between the last two, and far past the end.
        for (float time : {0.0f, kFrame, 1.5f * kFrame, 1.0f})
            EXPECT_EQ(t.At<Quaternion>(time).mValue, Quaternion()) << index << " " << time;
    }
}

TEST_F(CompressedDeltaKeysTest, AVectorDeltaOfFourBitsOverRangeOneSpansMinusOneToOne) {
    Header h;
    h.keys = 2;
    h.widths = {3, 3, 3};
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {4, 0, 0}, 2);  // range index 5 (1.0), 0 range bits
    // A 4-bit code q gives q / 15 x 2 - 1, so 15 adds 1 and 0 takes 1 away: the keys are 1 and 0.
    // The block gives y and z no bits, hence no codes are written for them and they stay 0.
    w.Put(15, 4).Put(0, 4);
    Track<CompressedVector3Keys2> t(w, 2);
    EXPECT_FLOAT_EQ(t.At<Vector3>(0.0f).mValue.x, 1.0f);
    // The second key: 1.0 - 1.0.
    EXPECT_FLOAT_EQ(t.At<Vector3>(kFrame).mValue.x, 0.0f);
    EXPECT_FLOAT_EQ(t.At<Vector3>(0.5f * kFrame).mValue.x, 0.5f);
    EXPECT_EQ(t.At<Vector3>(0.5f * kFrame).mValue.y, 0.0f);
}

TEST_F(CompressedDeltaKeysTest, ASecondOrderBlockOfConstantCodesHasAConstantSecondDifference) {
    Header h;
    h.keys = 6;
    h.widths = {3, 3, 3};
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, true, {4, 0, 0}, 6);
    for (int i = 0; i < 6; ++i)
        w.Put(12, 4);  // d = 12 / 15 x 2 - 1 = 0.6 each key
    Track<CompressedVector3Keys2> t(w, 6);
    std::vector<float> x;
    for (int i = 0; i < 6; ++i)
        x.push_back(t.At<Vector3>(float(i) * kFrame).mValue.x);
    // Starts at 2 because a second difference needs two earlier keys. Keys of 0.6, 1.8, 3.6 would
    // pass (3.6 - 3.6 + 0.6 = 0.6); a first-order block would give 0.6, 1.2, 1.8, whose second
    // difference is 0.
    for (int i = 2; i < 6; ++i)
        EXPECT_NEAR(x[i] - 2 * x[i - 1] + x[i - 2], 0.6f, 1e-4f) << i;
    EXPECT_NEAR(x[0], 0.6f, 1e-6f);
}

TEST_F(CompressedDeltaKeysTest, PastTheEndTheLastKeyRepeatsAndARewindEqualsAFreshDecode) {
    Header h;
    h.keys = 5;
    h.widths = {3, 3, 3};
    h.mode = 2;  // smooth: the spline takes the ring's neighbours
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {4, 4, 0}, 5);
    // The code 15 - q is the negative of the delta of q, so y mirrors x. The deltas 1, 0.6, -0.6,
    // 0.2, 1 add up to x keys of 1, 1.6, 1, 1.2 and 2.2.
    for (uint32_t code : {15u, 12u, 3u, 9u, 15u})
        w.Put(code, 4).Put(15 - code, 4);
    Track<CompressedVector3Keys2> played(w, 5);
    const Vector3 last = played.At<Vector3>(4.0f * kFrame).mValue;
    const Vector3 after = played.At<Vector3>(10.0f).mValue;
    EXPECT_NEAR(after.x, last.x, 1e-6f);
    EXPECT_NEAR(after.y, last.y, 1e-6f);
    EXPECT_EQ(played.At<Vector3>(20.0f).mValue, after);
    // Going back from 20 s makes the decoder return to earlier keys. The fresh track has never
    // been further, so exact equality shows that nothing of the later keys remains.
    const Vector3 rewound = played.At<Vector3>(1.5f * kFrame).mValue;
    Track<CompressedVector3Keys2> fresh(w, 5);
    EXPECT_EQ(fresh.At<Vector3>(1.5f * kFrame).mValue, rewound);
    // The smooth segment passes through its keys.
    EXPECT_EQ(fresh.At<Vector3>(2.0f * kFrame).mValue, played.At<Vector3>(2.0f * kFrame).mValue);
}

TEST_F(CompressedDeltaKeysTest, TheHeadersModeOrEachBlocksModeAppliesToItsKeys) {
    for (bool perBlock : {false, true}) {
        Header h;
        h.keys = 4;
        h.widths = {3, 3, 3};
        // A block's key count is stored in the stream, and here it has to express two blocks of
        // two.
        h.countBits = 2;
        h.perBlockMode = perBlock;
        BitWriter w = DeltaStart(h);
        // Two blocks of two keys; with the flag the second is stepped.
        DeltaBlock(w, h, false, {4, 0, 0}, 2, 0, 1);
        w.Put(15, 4).Put(15, 4);
        DeltaBlock(w, h, false, {4, 0, 0}, 2, 0, 0);
        w.Put(15, 4).Put(15, 4);
        Track<CompressedVector3Keys2> t(w, 4);
        // Each code 15 adds 1, so the keys are 1, 2, 3, 4 and this time lies halfway between the
        // first two.
        EXPECT_FLOAT_EQ(t.At<Vector3>(0.5f * kFrame).mValue.x, 1.5f);
        // Halfway between 3 and 4: linear gives 3.5, while a stepped block holds its earlier key
        // at 3.
        EXPECT_FLOAT_EQ(t.At<Vector3>(2.5f * kFrame).mValue.x, perBlock ? 3.0f : 3.5f) << perBlock;
    }
}

TEST_F(CompressedDeltaKeysTest, TransformsRenormaliseAZeroRotationAndAnEmptyTrackWritesTheZeroTransform) {
    Header h;
    h.keys = 2;
    h.widths = {0, 0, 0, 3, 3, 0, 0};
    h.rangeIndex = 6;  // 1.0
    BitWriter w = DeltaStart(h);
    // Range 1.0: a w delta of -1 (code 0 of 4 bits) takes the rotation to zero.
    DeltaBlock(w, h, false, {0, 0, 0, 4, 4, 0, 0}, 2);
    w.Put(8, 4).Put(15, 4);  // key 0: w + 1/15, translation x + 1
    // Key 0 has w = 1 + 1/15, brought back to 1 by normalising; taking 1 away then leaves exactly
    // (0, 0, 0, 0), which has no direction. The test expects the identity for it.
    w.Put(0, 4).Put(15, 4);  // key 1: w - 1 from the normalised key 0, translation + 1
    Track<CompressedTransformKeys> t(w, 2);
    const AnimatedValueResult<Transform> first = t.At<Transform>(0.0f);
    EXPECT_EQ(first.mValue.mRot, Quaternion());
    EXPECT_FLOAT_EQ(first.mValue.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(first.mContribution, 1.0f);
    EXPECT_FLOAT_EQ(first.mRotationContribution, 1.0f);
    const AnimatedValueResult<Transform> second = t.At<Transform>(kFrame);
    EXPECT_EQ(second.mValue.mRot, Quaternion());
    EXPECT_FLOAT_EQ(second.mValue.mTrans.x, 2.0f);

    // With no streams attached the rotation is all zeros and not the identity, and both
    // contributions are 0, so a mixer gives the result no weight.
    CompressedTransformKeys empty;
    AnimatedValueResult<Transform> r;
    const float one = 1.0f;
    empty.ComputeValue(&r, nullptr, 0.0f, &one);
    EXPECT_EQ(r.mValue.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mRotationContribution, 0.0f);
}

TEST_F(CompressedDeltaKeysTest, AnAdditiveRotationIsScaledFromTheIdentity) {
    Header h;
    h.keys = 1;
    h.widths = {0, 0, 3, 3};
    h.rangeIndex = 6;  // 1.0
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {0, 0, 4, 0}, 1, 0);
    // (0, 0, 1, 1) made unit length is a 90 degree turn; at a contribution of 0.5 it becomes 45
    // degrees, the pi / 4 expected below.
    w.Put(15, 4);  // z + 1 onto the identity: 90 degrees about z once normalised
    Track<CompressedQuaternionKeys2> t(w, 1);
    t.value->mFlags |= eAnimValue_Additive;
    const AnimatedValueResult<Quaternion> r = t.At<Quaternion>(0.0f, 0.5f);
    // An additive value goes to mAdditiveValue and leaves the ordinary contribution at 0.
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_TRUE(posetest::Near(r.mAdditiveValue, posetest::TurnZ(float(M_PI) / 4.0f), 1e-5f));
}

TEST_F(CompressedDeltaKeysTest, TheStoredFormIsTheFramedValueStreamThenTheTimeStream) {
    Header h;
    h.keys = 2;
    h.widths = {3, 3, 3};
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {4, 0, 0}, 2);
    w.Put(15, 4).Put(0, 4);
    ByteWriter file;
    file.Framed(w.Bytes()).Framed(bitwriter::ThirtiethsTimes(2));
    compressedtest::StoredForm form(file.Get(), 64);
    CompressedVector3Keys2 v;
    ASSERT_EQ(form.Read(v), eMetaOp_Succeed);
    // Nothing left over means that the read took both framed streams to their last byte.
    EXPECT_EQ(form.Left(), 0u);
    EXPECT_EQ(v.mNumKeys, 2);
    AnimatedValueResult<Vector3> r;
    const float one = 1.0f;
    v.ComputeValue(&r, nullptr, kFrame, &one);
    EXPECT_FLOAT_EQ(r.mValue.x, 0.0f);
    EXPECT_EQ(compressedtest::Written(v), file.Get());
    // A count past the stream's end, and a key buffer too small, fail.
    std::vector<uint8_t> cut = file.Get();
    // The two bytes come off the end, which belongs to the time stream, so its stored length is
    // more than what remains.
    cut.resize(cut.size() - 2);
    compressedtest::StoredForm shortForm(cut, 64);
    CompressedVector3Keys2 c;
    EXPECT_NE(shortForm.Read(c), eMetaOp_Succeed);
    compressedtest::StoredForm small(file.Get(), 4);
    CompressedVector3Keys2 s;
    EXPECT_NE(small.Read(s), eMetaOp_Succeed);
}

TEST_F(CompressedDeltaKeysTest, AValueStreamThatEndsEarlyHoldsTheLastKeyAndTellsOnce) {
    Header h;
    h.keys = 6;
    h.widths = {3, 3, 3};
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {4, 0, 0}, 6);
    w.Put(15, 4).Put(15, 4);  // bits for two of the six keys
    std::vector<uint8_t> bytes = w.Bytes();
    std::vector<uint8_t> times = bitwriter::ThirtiethsTimes(6);
    CompressedVector3Keys2 v;
    v.mName = Symbol("short");
    v.AttachStreams(bytes.data(), int32_t(bytes.size()), times.data(), int32_t(times.size()));
    // Opened after the streams are attached, so the lines counted below come from evaluation.
    posetest::LogScope log;
    const float one = 1.0f;
    // The two stored codes give keys 1 and 2, and the missing keys hold 2. The step back to 0 and
    // forward again passes the end of the bits a second time, yet one line is logged.
    for (float time : {0.0f, 3.0f * kFrame, 5.0f * kFrame, 0.0f, 5.0f * kFrame}) {
        AnimatedValueResult<Vector3> r;
        v.ComputeValue(&r, nullptr, time, &one);
        EXPECT_FLOAT_EQ(r.mValue.x, time > 0.0f ? 2.0f : 1.0f) << time;
    }
    // The reader must not have moved beyond the bits it was given.
    EXPECT_LE(v.mValueBits.GetPosition(), v.mValueBits.GetSizeBits());
    ASSERT_EQ(log.mLines.lines.size(), 1u);
    EXPECT_NE(log.mLines.lines[0].find("value stream ends"), std::string::npos);
}

}  // namespace compresseddeltakeys_test

namespace compresseddeltakeys_test {

// A copy made through the description takes the streams (the same bits, not
// owned), the block parameters and the decoder's state, the name and flags
// first: it evaluates as its source does from where the source stood.
TEST_F(CompressedDeltaKeysTest, ACopyDecodesAsItsSourceFromTheSamePlace) {
    Header h;
    h.keys = 5;
    h.widths = {3, 3, 3};
    BitWriter w = DeltaStart(h);
    DeltaBlock(w, h, false, {4, 4, 0}, 5);
    for (uint32_t code : {15u, 12u, 3u, 9u, 15u})
        w.Put(code, 4).Put(15 - code, 4);
    Track<CompressedVector3Keys2> source(w, 5);
    source.value->mName = Symbol("offset");
    source.value->mFlags = 0x2300;
    // Leaves the source's decoder in the middle of the track, so the copy has to take over state
    // that differs from a fresh start.
    const Vector3 before = source.At<Vector3>(2.5f * kFrame).mValue;
    MetaClassDescription* d = GetMetaClassDescription<CompressedVector3Keys2>();
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    void* place = d->New();
    ASSERT_NE(place, nullptr);
    // New returns a constructed object, which is destroyed before the copy is built in the same
    // storage. That storage came from the description, so Delete can release it at the end.
    d->mTypeFunctions->Destroy(place);
    d->mTypeFunctions->CopyConstruct(place, source.value.get());
    auto* copy = static_cast<CompressedVector3Keys2*>(place);
    EXPECT_EQ(copy->mName, Symbol("offset"));
    EXPECT_EQ(copy->mFlags, 0x2300u);
    // The copy points at the source's own bits, so the buffers in the Track must outlive it.
    EXPECT_EQ(copy->mValueBits.GetData(), source.value->mValueBits.GetData());
    EXPECT_FALSE(copy->mValueBits.mbOwned);
    EXPECT_FALSE(copy->mTimeStream.mBits.mbOwned);
    EXPECT_EQ(copy->mRingKeyIndex, source.value->mRingKeyIndex);
    // Forward, back, to the start, then to the last key. Both values are asked in step, so a piece
    // of state that was not copied would show as a difference.
    for (float time : {3.0f * kFrame, 2.5f * kFrame, 0.0f, 4.0f * kFrame}) {
        AnimatedValueResult<Vector3> a, b;
        const float c = 1.0f;
        copy->ComputeValue(&a, nullptr, time, &c);
        source.value->ComputeValue(&b, nullptr, time, &c);
        EXPECT_EQ(a.mValue, b.mValue) << time;
    }
    d->Delete(copy);
    // Evaluated after the copy is deleted: the bits they shared must still be there for the
    // source.
    EXPECT_EQ(source.At<Vector3>(2.5f * kFrame).mValue, before);
}

}  // namespace compresseddeltakeys_test
