// Tests of BitBuffer: least-significant-bit-first packing, word edges,
// storage ownership and reads and writes at the ends of the storage.
#include "gameengine/core/data/bitbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/math/random.h"

namespace {

uint32_t Mask(int n) { return n == 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

TEST(BitBuffer, FirstFieldTakesTheLowBits) {
    BitBuffer b;
    ASSERT_TRUE(b.AllocateBytes(2));
    b.WriteBits(0x5, 3);
    b.WriteBits(0x1A, 5);
    EXPECT_EQ(b.GetPosition(), 8);
    EXPECT_EQ(b.mpData[0], 0xD5);
    EXPECT_EQ(b.mpData[1], 0);
    b.SetPosition(0);
    EXPECT_EQ(b.ReadBits(3), 0x5u);
    EXPECT_EQ(b.ReadBits(5), 0x1Au);
}

// Fields of every width from 1 to 32 at positions that cross byte and
// 32-bit word edges, checked against a bit-by-bit model.
TEST(BitBuffer, MixedWidthsRoundTripAcrossWordEdges) {
    Random r;
    std::vector<std::pair<uint32_t, int>> fields;
    std::vector<bool> model;
    for (int i = 0; i < 400; ++i) {
        const int width = int(r.NextUInt() % 32) + 1;
        const uint32_t value = r.NextUInt() & Mask(width);
        fields.push_back({value, width});
        for (int k = 0; k < width; ++k)
            model.push_back((value >> k) & 1);
    }
    BitBuffer b;
    ASSERT_TRUE(b.AllocateBits(int32_t(model.size())));
    EXPECT_EQ(b.GetSizeBits(), int32_t(model.size()));
    b.SetPosition(0);
    for (const auto& [value, width] : fields)
        b.WriteBits(value, width);
    EXPECT_EQ(b.GetPosition(), int32_t(model.size()));
    for (size_t k = 0; k < model.size(); ++k)
        ASSERT_EQ(bool((b.mpData[k / 8] >> (k % 8)) & 1), model[k]) << "bit " << k;
    b.SetPosition(0);
    for (const auto& [value, width] : fields)
        ASSERT_EQ(b.ReadBits(width), value) << "width " << width;
}

TEST(BitBuffer, ReadsAreLittleEndianWords) {
    uint8_t storage[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    BitBuffer b;
    b.Attach(storage, 8);
    b.SetPosition(0);
    EXPECT_EQ(b.ReadBits(32), 0x12345678u);
    EXPECT_EQ(b.ReadBits(32), 0x9ABCDEF0u);
    b.SetPosition(28);
    // The top nibble of the first word, then the low 4 bits of the second.
    EXPECT_EQ(b.ReadBits(8), 0x01u);
    b.SetPosition(28);
    EXPECT_EQ(b.ReadBits(32), 0xABCDEF01u);
    b.SetPosition(4);
    EXPECT_EQ(b.ReadBits(32), 0x01234567u);
}

TEST(BitBuffer, AWriteClearsTheRestOfItsLastByte) {
    uint8_t storage[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BitBuffer b;
    b.Attach(storage, 4);
    b.SetPosition(4);
    b.WriteBits(0x3, 6);
    EXPECT_EQ(storage[0], 0x3F);
    EXPECT_EQ(storage[1], 0x00);
    EXPECT_EQ(storage[2], 0xFF);
    // Only the n low bits of the value are written.
    b.SetPosition(16);
    b.WriteBits(0xFFFFFFF0u, 4);
    EXPECT_EQ(storage[2], 0x00);
    EXPECT_EQ(storage[3], 0xFF);
}

TEST(BitBuffer, TheEndsOfTheStorageAreNeverCrossed) {
    // Five bytes of storage between guards.
    uint8_t bytes[9] = {0xEE, 0xEE, 1, 2, 3, 4, 5, 0xEE, 0xEE};
    BitBuffer b;
    b.Attach(bytes + 2, 5);
    b.SetPosition(24);
    EXPECT_EQ(b.ReadBits(32), 0x0504u);
    EXPECT_EQ(b.GetPosition(), 56);
    EXPECT_EQ(b.ReadBits(16), 0u);
    b.SetPosition(-8);
    EXPECT_EQ(b.ReadBits(16), 0x01u << 8);
    b.SetPosition(36);
    b.WriteBits(0xFFFFFFFFu, 32);
    b.SetPosition(-4);
    b.WriteBits(0xFFu, 8);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[1], 0xEE);
    EXPECT_EQ(bytes[7], 0xEE);
    EXPECT_EQ(bytes[8], 0xEE);
    EXPECT_EQ(bytes[2], 0x0F);
    EXPECT_EQ(bytes[6], 0xF5);
    uint32_t values[2];
    const uint8_t widths[2] = {32, 32};
    EXPECT_EQ(BitBuffer::ReadBitFields(bytes + 2, 5, 32, values, widths, 2), 96);
    EXPECT_EQ(values[0], 0xF5u);
    EXPECT_EQ(values[1], 0u);
}

TEST(BitBuffer, ReadBitFieldsSkipsZeroWidths) {
    const uint32_t words[3] = {0xE0000000u, 0x89ABCDEFu, 0x1u};
    uint32_t values[3] = {99, 99, 99};
    const uint8_t widths[3] = {3, 0, 32};
    EXPECT_EQ(BitBuffer::ReadBitFields(words, sizeof(words), 29, values, widths, 3), 64);
    EXPECT_EQ(values[0], 0x7u);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(values[2], 0x89ABCDEFu);
}

TEST(BitBuffer, FloatsAreTheirBitPatterns) {
    BitBuffer b;
    ASSERT_TRUE(b.AllocateBits(3 + 64));
    b.SetPosition(3);
    b.WriteFloat(-1.5f);
    b.WriteFloat(3.25e-8f);
    b.SetPosition(3);
    EXPECT_EQ(b.ReadFloat(), -1.5f);
    EXPECT_EQ(b.ReadFloat(), 3.25e-8f);
}

TEST(BitBuffer, WriteBitBufferAppendsWholeWordsThenTheRest) {
    BitBuffer source;
    ASSERT_TRUE(source.AllocateBits(70));
    source.SetPosition(0);
    source.WriteBits(0xCAFEBABEu, 32);
    source.WriteBits(0x12345678u, 32);
    source.WriteBits(0x2Au, 6);
    source.SetPosition(5);

    BitBuffer target;
    ASSERT_TRUE(target.AllocateBits(3 + 70));
    target.SetPosition(0);
    target.WriteBits(0x5u, 3);
    target.WriteBitBuffer(source);
    EXPECT_EQ(source.GetPosition(), 70);
    EXPECT_EQ(target.GetPosition(), 73);
    target.SetPosition(0);
    EXPECT_EQ(target.ReadBits(3), 0x5u);
    EXPECT_EQ(target.ReadBits(32), 0xCAFEBABEu);
    EXPECT_EQ(target.ReadBits(32), 0x12345678u);
    EXPECT_EQ(target.ReadBits(6), 0x2Au);
}

TEST(BitBuffer, StorageOwnershipAndPositions) {
    uint8_t storage[4] = {};
    BitBuffer b;
    b.Attach(storage, 4);
    EXPECT_FALSE(b.mbOwned);
    EXPECT_EQ(b.GetSizeBits(), 32);
    b.SetPosition(9);
    // Over storage that was not owned the position stays.
    b.Attach(storage, 2);
    EXPECT_EQ(b.GetPosition(), 9);
    b.Release();
    EXPECT_EQ(b.mpData, storage);
    ASSERT_TRUE(b.AllocateBits(13));
    EXPECT_TRUE(b.mbOwned);
    EXPECT_EQ(b.GetPosition(), 9);
    EXPECT_EQ(b.GetSizeBits(), 13);
    b.SetPosition(5);
    // Replacing owned storage returns the position to 0.
    ASSERT_TRUE(b.AllocateBytes(3));
    EXPECT_EQ(b.GetPosition(), 0);
    EXPECT_EQ(b.GetSizeBits(), 24);
    EXPECT_EQ(b.mpData[0] | b.mpData[1] | b.mpData[2], 0);
    b.SetPosition(7);
    b.Release();
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.GetSizeBits(), 0);
    EXPECT_EQ(b.GetPosition(), 0);
    EXPECT_FALSE(b.mbOwned);
    // A refused count leaves the buffer empty.
    EXPECT_FALSE(b.AllocateBytes(-1));
    b.Attach(storage, -4);
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.GetSizeBits(), 0);
}

TEST(BitBuffer, WriteBitsAtWritesBareStorage) {
    uint8_t storage[3] = {0xFF, 0, 0xFF};
    BitBuffer::WriteBitsAt(storage, 2, 0xABCu, 4, 12);
    EXPECT_EQ(storage[0], 0xCF);
    EXPECT_EQ(storage[1], 0xAB);
    EXPECT_EQ(storage[2], 0xFF);
    BitBuffer::WriteBitsAt(storage, 2, 0xFFFFu, 12, 16);
    EXPECT_EQ(storage[1], 0xFB);
    EXPECT_EQ(storage[2], 0xFF);
}

}  // namespace

// Fields of 32-bit words: low bits from the top of one word, high bits from
// the bottom of the next; a full word at bit 0 never reads the second.
TEST(BitBuffer, ReadBitFieldAcrossWords) {
    const uint32_t words[2] = {0x80000000u, 0x00000001u};
    const struct {
        uint32_t mOffset, mCount, mValue;
    } kCases[] = {
        {31, 2, 3}, {0, 32, 0x80000000u}, {31, 1, 1}, {32, 1, 1}, {30, 3, 6}, {5, 0, 0}, {0, 40, 0x80000000u},
    };
    for (const auto& k : kCases)
        EXPECT_EQ(ReadBitField(words, k.mOffset, k.mCount), k.mValue) << k.mOffset << " " << k.mCount;
    // A one-word array: a field inside it touches nothing past it.
    const uint32_t single[1] = {0xF0F0F0F0u};
    EXPECT_EQ(ReadBitField(single, 0, 32), 0xF0F0F0F0u);
    EXPECT_EQ(ReadBitField(single, 28, 4), 0xFu);
}

// A copy reads the source's storage from the same place and frees nothing.
TEST(BitBuffer, ACopyBorrowsTheStorage) {
    BitBuffer owner;
    ASSERT_TRUE(owner.AllocateBytes(8));
    owner.WriteBits(0xABCDu, 16);
    owner.SetPosition(4);
    {
        BitBuffer copy(owner);
        EXPECT_EQ(copy.GetData(), owner.GetData());
        EXPECT_FALSE(copy.mbOwned);
        EXPECT_EQ(copy.ReadBits(8), 0xBCu);
    }
    EXPECT_TRUE(owner.mbOwned);
    EXPECT_EQ(owner.ReadBits(12), 0xABCu);
}
