// Tests of ByteBuffer: sizes, alignment, copy or zero fill, size 0, failure.
#include "gameengine/core/data/bytebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace bytebuffertest {

// The heap refuses alignments this large.
constexpr size_t kHugeAlignment = size_t(1) << 30;

bool AlignedTo(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

TEST(ByteBuffer, AllocateGivesTheSizeAndAlignmentAndCopiesOrZeroes) {
    uint8_t source[200];
    // The bytes run from 1 to 200, so none is 0 and a copy can't be mistaken for zero fill.
    for (uint32_t i = 0; i < sizeof(source); ++i)
        source[i] = uint8_t(i + 1);
    struct Case {
        uint32_t size;
        bool copy;
        size_t alignment;
    };
    // Sizes and alignments vary independently: 7 bytes at alignment 256 shows that a small block
    // still gets a large alignment.
    const Case cases[] = {{1, false, 4}, {24, true, 8}, {48, false, 16}, {200, true, 64}, {7, true, 256}};
    ByteBuffer b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A dirty block first, so zero fill is not mistaken for fresh memory.
        ASSERT_TRUE(b.Allocate(c.size, source, 16));
        // 0xCD is 205, which the source does not contain, so bytes left from the first Allocate
        // can't pass for a fresh copy either.
        std::memset(b.GetData(), 0xCD, c.size);
        ASSERT_TRUE(b.Allocate(c.size, c.copy ? source : nullptr, c.alignment));
        ASSERT_NE(b.GetData(), nullptr);
        EXPECT_EQ(b.GetSize(), c.size);
        EXPECT_TRUE(AlignedTo(b.GetData(), c.alignment));
        for (uint32_t i = 0; i < c.size; ++i)
            ASSERT_EQ(b.GetData()[i], c.copy ? source[i] : 0) << i;
    }
}

TEST(ByteBuffer, AllocateCopiesFromItsOwnBlock) {
    const uint8_t source[6] = {9, 8, 7, 6, 5, 4};
    ByteBuffer b;
    ASSERT_TRUE(b.Allocate(6, source, 16));
    // Source and old block overlap, so the old block has to live until the copy is done. Four
    // bytes from offset 2 are 7, 6, 5, 4.
    ASSERT_TRUE(b.Allocate(4, b.GetData() + 2, 16));
    const uint8_t expected[4] = {7, 6, 5, 4};
    EXPECT_EQ(std::memcmp(b.GetData(), expected, 4), 0);
}

TEST(ByteBuffer, SizeZeroFreesAndSucceeds) {
    ByteBuffer b;
    EXPECT_TRUE(b.Allocate(0, nullptr, 16));
    EXPECT_TRUE(b.IsEmpty());
    ASSERT_TRUE(b.Allocate(32, nullptr, 16));
    // With size 0 the source is not used, even when it is not null, and the 32-byte block held
    // before is given up.
    EXPECT_TRUE(b.Allocate(0, "ignored", 16));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(ByteBuffer, AFailedAllocationLeavesTheBufferEmpty) {
    ByteBuffer b;
    ASSERT_TRUE(b.Allocate(16, nullptr, 16));
    // The size is the one already held, so only the alignment can make this fail. The old block is
    // lost all the same.
    EXPECT_FALSE(b.Allocate(16, nullptr, kHugeAlignment));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetSize(), 0u);
    ASSERT_TRUE(b.Allocate(16, nullptr, 16));
    // 0x80000000 is one more than the largest signed 32-bit value. It must be refused, although
    // the size parameter can represent it.
    EXPECT_FALSE(b.Allocate(0x80000000u, nullptr, 16));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(ByteBuffer, AMoveHandsTheBlockOver) {
    ByteBuffer a;
    // Seven letters and the terminating zero make the 8 bytes.
    ASSERT_TRUE(a.Allocate(8, "abcdefg", 16));
    const uint8_t* block = a.GetData();
    ByteBuffer b(std::move(a));
    EXPECT_EQ(b.GetData(), block);
    EXPECT_TRUE(a.IsEmpty());
    ByteBuffer c;
    // The target already holds a block, so the move assignment has to replace it and take over
    // both pointer and size. The equal pointers show that no bytes were copied.
    ASSERT_TRUE(c.Allocate(4, nullptr, 16));
    c = std::move(b);
    EXPECT_EQ(c.GetData(), block);
    EXPECT_EQ(c.GetSize(), 8u);
}

}  // namespace bytebuffertest
