// The key block of a compact value as ReadKeys takes it: the count, the key
// records and the packed modes; where each array lands in the key buffer;
// booleans stored as plain bytes; what ReadKeys answers; and the value each
// key holds before its stored one is read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/compressedtest.h"
#include "gameengine/animation/values/compressedkeysimpl.h"

namespace compressedkeyblock_test {

using compressedtest::ByteWriter;
using compressedtest::StoredForm;

class CompressedKeyBlock : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }
};

template <class T>
int32_t ReadBlock(StoredForm& form, CompressedKeys<T>& keys) {
    return keys.ReadKeys(form.Context());
}

const uint8_t* Base(StoredForm& form) { return form.Context().mpKeyBuffer; }

TEST_F(CompressedKeyBlock, TwoLinearFloatKeysAreNineteenBytes) {
    const std::vector<uint8_t> bytes = {0x02, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x05};
    StoredForm form(bytes, 64);
    CompressedKeys<float> keys;
    EXPECT_EQ(ReadBlock(form, keys), 1);  // the one mode byte
    EXPECT_EQ(form.Left(), 0u);
    ASSERT_EQ(keys.GetNumKeys(), 2);
    EXPECT_EQ(keys.mpValues[0], 1.0f);
    EXPECT_EQ(keys.mpValues[1], 2.0f);
    EXPECT_EQ(keys.mpTimes[1], 1.0f);
    EXPECT_EQ(keys.GetMode(0), eCompressedKey_Linear);
    EXPECT_EQ(keys.GetMode(1), eCompressedKey_Linear);
    // Values, times and the mode word follow each other in the key buffer.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpValues), Base(form));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpTimes), Base(form) + 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpModes), Base(form) + 16);
    EXPECT_EQ(form.Context().mUsed, 20);
    AnimatedValueResult<float> r;
    const float one = 1.0f;
    keys.ComputeValue(&r, nullptr, 0.5f, &one);
    EXPECT_FLOAT_EQ(r.mValue, 1.5f);
    EXPECT_EQ(compressedtest::Written(keys), bytes);
}

TEST_F(CompressedKeyBlock, CountsAndTheKeyBufferTheyTake) {
    struct Case {
        int32_t keys;
        int32_t blockBytes;  // of a float block
        int32_t used;        // key-buffer bytes handed out
        int32_t answer;      // what ReadKeys answers: the mode bytes read
    };
    const Case cases[] = {{0, 2, 0, 0}, {1, 11, 12, 1}, {4, 35, 36, 1}, {5, 44, 44, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ByteWriter b;
        b.Put(uint16_t(c.keys));
        for (int32_t i = 0; i < c.keys; ++i)
            b.Put(float(i * 10)).Put(float(i));
        // Key 4 (the fifth) stepped in the low bits of the second byte, the
        // others linear.
        for (int32_t i = 0; i < (c.keys + 3) / 4; ++i)
            b.Put(uint8_t(i == 0 ? 0x55 : 0xFC));
        const std::vector<uint8_t> bytes = b.Get();
        ASSERT_EQ(int32_t(bytes.size()), c.blockBytes);
        StoredForm form(bytes, 64);
        CompressedKeys<float> keys;
        EXPECT_EQ(ReadBlock(form, keys), c.answer);
        EXPECT_EQ(form.Left(), 0u);
        EXPECT_EQ(form.Context().mUsed, c.used);
        EXPECT_EQ(keys.GetNumKeys(), c.keys);
        EXPECT_EQ(keys.mOwnedArrays, 0);
        if (c.keys == 0) {
            // No value array; the time and mode arrays stand where the buffer is.
            EXPECT_EQ(keys.mpValues, nullptr);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpTimes), Base(form));
            EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpModes), Base(form));
        }
        if (c.keys == 5) {
            EXPECT_EQ(keys.GetMode(3), eCompressedKey_Linear);
            EXPECT_EQ(keys.GetMode(4), eCompressedKey_Stepped);
        }
    }
}

TEST_F(CompressedKeyBlock, BooleansAreOneUnsignedByteEach) {
    // 0, 1, 1: bytes, not the characters '0' and '1' of stream booleans.
    ByteWriter b;
    b.Put(uint16_t(3));
    for (int32_t i = 0; i < 3; ++i)
        b.Put(uint8_t(i == 0 ? 0 : 1)).Put(float(i));
    b.Put(uint8_t(0x15));
    const std::vector<uint8_t> bytes = b.Get();
    ASSERT_EQ(bytes.size(), 2u + 3u * 5u + 1u);
    StoredForm form(bytes, 64);
    CompressedKeys<bool> keys;
    EXPECT_EQ(ReadBlock(form, keys), 1);
    EXPECT_EQ(form.Left(), 0u);
    ASSERT_EQ(keys.GetNumKeys(), 3);
    EXPECT_FALSE(keys.mpValues[0]);
    EXPECT_TRUE(keys.mpValues[1]);
    EXPECT_TRUE(keys.mpValues[2]);
    EXPECT_EQ(keys.mpTimes[2], 2.0f);
    // The three value bytes take one word of the key buffer.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpValues), Base(form));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpTimes), Base(form) + 4);
    EXPECT_EQ(form.Context().mUsed, 4 + 12 + 4);
    EXPECT_EQ(keys.GetValueClass(), GetMetaClassDescription<bool>());
    // Written back as the same bytes.
    EXPECT_EQ(compressedtest::Written(keys), bytes);
}

TEST_F(CompressedKeyBlock, VectorsTakeTheirValuesTimesAndModesWithoutGaps) {
    ByteWriter b;
    b.Put(uint16_t(3));
    for (int32_t i = 0; i < 3; ++i)
        b.Put(float(i)).Put(float(i + 1)).Put(float(i + 2)).Put(float(i));
    b.Put(uint8_t(0x15));
    StoredForm form(b.Get(), 64);
    CompressedKeys<Vector3> keys;
    EXPECT_EQ(ReadBlock(form, keys), 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpValues), Base(form));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpTimes), Base(form) + 36);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(keys.mpModes), Base(form) + 48);
    EXPECT_EQ(form.Context().mUsed, 52);
    EXPECT_EQ(keys.mpValues[2], Vector3(2, 3, 4));
}

TEST_F(CompressedKeyBlock, AKeyHoldsItsTypesInitialValueBeforeItsStoredOne) {
    const Color colour = compressed_detail::InitialValue<Color>();
    EXPECT_EQ(colour, (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    const Polar polar = compressed_detail::InitialValue<Polar>();
    EXPECT_EQ(polar.mR, 1.0f);
    EXPECT_EQ(polar.mTheta, 0.0f);
    EXPECT_EQ(compressed_detail::InitialValue<Quaternion>(), Quaternion(0, 0, 0, 1));
    const Transform identity = compressed_detail::InitialValue<Transform>();
    EXPECT_EQ(identity.mRot, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(identity.mTrans, Vector3(0, 0, 0));
    // A cut block reports failure to the animation reader, not a byte count.
    const std::vector<uint8_t> cut = {0x02, 0x00, 0x00, 0x00, 0x80, 0x3F};
    StoredForm form(cut, 64);
    CompressedKeys<float> keys;
    EXPECT_LT(ReadBlock(form, keys), 0);
    StoredForm again(cut, 64);
    CompressedKeys<float> viaSerialize;
    EXPECT_EQ(again.Read(viaSerialize), eMetaOp_Fail);
}

}  // namespace compressedkeyblock_test
