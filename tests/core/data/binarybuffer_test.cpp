// Tests of BinaryBuffer allocation, copies and fills.
#include "gameengine/core/data/binarybuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The heap refuses alignments this large.
constexpr size_t kRefusedAlignment = size_t(1) << 30;

TEST(BinaryBuffer, AllocateCopiesOrZeroes) {
    const uint8_t source[5] = {1, 2, 3, 4, 5};
    BinaryBuffer b;
    // Without an alignment argument the block is expected on a 16-byte boundary, as checked below.
    ASSERT_TRUE(b.Allocate(5, source));
    EXPECT_EQ(b.mDataSize, 5);
    EXPECT_EQ(std::memcmp(b.mpData, source, 5), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.mpData) % 16, 0u);
    // A null source asks for zero fill. The OR of the three bytes is 0 only if each of them is 0.
    ASSERT_TRUE(b.Allocate(3, nullptr, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.mpData) % 64, 0u);
    EXPECT_EQ(b.mpData[0] | b.mpData[1] | b.mpData[2], 0);
}

TEST(BinaryBuffer, SizeZeroFreesAndSucceeds) {
    BinaryBuffer b;
    ASSERT_TRUE(b.Allocate(8, nullptr));
    // Size 0 is a valid request, not a failure: the old block goes, the pointer becomes null and
    // the call answers true. SetSize follows the same rule.
    EXPECT_TRUE(b.Allocate(0, nullptr));
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);
    ASSERT_TRUE(b.SetSize(8));
    EXPECT_TRUE(b.SetSize(0));
    EXPECT_EQ(b.mpData, nullptr);
}

TEST(BinaryBuffer, AllocateFromItsOwnBlock) {
    const uint8_t source[6] = {9, 8, 7, 6, 5, 4};
    BinaryBuffer b;
    ASSERT_TRUE(b.Allocate(6, source));
    // The source lies inside the block being replaced, so its bytes must be copied before that
    // block is freed. Offset 2 with 4 bytes covers 7, 6, 5, 4, right up to the end of the old six.
    ASSERT_TRUE(b.Allocate(4, b.mpData + 2));
    const uint8_t expected[4] = {7, 6, 5, 4};
    EXPECT_EQ(std::memcmp(b.mpData, expected, 4), 0);
}

TEST(BinaryBuffer, FailedAllocationsLeaveTheBufferEmpty) {
    BinaryBuffer b;
    ASSERT_TRUE(b.Allocate(4, nullptr));
    // A failure does not keep the old contents: the four bytes held before are gone, and pointer
    // and size agree on empty.
    EXPECT_FALSE(b.Allocate(16, nullptr, kRefusedAlignment));
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);
    ASSERT_TRUE(b.SetSize(4));
    EXPECT_FALSE(b.SetSize(16, kRefusedAlignment));
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);
    // Sizes are signed, so a negative one must be refused before it turns into a huge unsigned
    // count.
    EXPECT_FALSE(b.Allocate(-1, nullptr));
    EXPECT_FALSE(b.SetSize(-1));
    EXPECT_EQ(b.mDataSize, 0);
}

TEST(BinaryBuffer, SetSizeKeepsTheBlockForTheSameSize) {
    BinaryBuffer b;
    ASSERT_TRUE(b.SetSize(12));
    b.Fill(0xAB);
    uint8_t* block = b.mpData;
    // Asking for the size already held keeps both the block and its bytes, so pointers into it
    // stay good. For the change to 13 only success and the new size are checked; do not rely on
    // the old bytes there.
    EXPECT_TRUE(b.SetSize(12));
    EXPECT_EQ(b.mpData, block);
    EXPECT_EQ(b.mpData[11], 0xAB);
    EXPECT_TRUE(b.SetSize(13));
    EXPECT_EQ(b.mDataSize, 13);
}

TEST(BinaryBuffer, CopiesAreDeepAndSwapExchanges) {
    BinaryBuffer a;
    ASSERT_TRUE(a.Allocate(3, "abc"));
    BinaryBuffer copy(a);
    ASSERT_NE(copy.mpData, a.mpData);
    EXPECT_EQ(std::memcmp(copy.mpData, "abc", 3), 0);
    BinaryBuffer assigned;
    assigned = a;
    // The original is overwritten after both copies were made, so a shared block would show up as
    // 'z' in them.
    a.Fill('z');
    EXPECT_EQ(std::memcmp(assigned.mpData, "abc", 3), 0);
    EXPECT_EQ(std::memcmp(copy.mpData, "abc", 3), 0);

    BinaryBuffer empty;
    uint8_t* block = a.mpData;
    // Swap trades pointer and size without copying bytes: the same block turns up in the other
    // buffer. The move below passes it on again and leaves its source null.
    a.Swap(empty);
    EXPECT_EQ(a.mpData, nullptr);
    EXPECT_EQ(a.mDataSize, 0);
    EXPECT_EQ(empty.mpData, block);
    EXPECT_EQ(empty.mDataSize, 3);
    BinaryBuffer moved(static_cast<BinaryBuffer&&>(empty));
    EXPECT_EQ(moved.mpData, block);
    EXPECT_EQ(empty.mpData, nullptr);
}

}  // namespace
