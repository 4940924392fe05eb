// The Lua allocator and the Lua memory pool: pool or heap by size, the heap
// byte count, moves between the two that keep the bytes, and failure.
#include <gtest/gtest.h>

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/script/memory/luaallocator.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "stream/resourcetest.h"

namespace {

// Drives the allocator through the calls Lua itself makes: a null block allocates, a new size of 0
// frees, anything else resizes. Fill and Holds show whether the bytes survived, and the pool's
// Owns tells which side a block came from. The pool is one shared object, so tests compare counts
// before and after instead of expecting fixed totals.
class LuaAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        ASSERT_TRUE(pool.Create());
    }
    void* Realloc(void* block, size_t oldSize, size_t newSize) {
        return LuaAllocator::Realloc(nullptr, block, oldSize, newSize);
    }
    static void Fill(void* block, size_t size, uint8_t seed) {
        // Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17. Neighbouring bytes differ,
        // and a copy shifted by a few bytes is noticed.
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(block)[i] = uint8_t(seed + i * 7);
    }
    static bool Holds(const void* block, size_t size, uint8_t seed) {
        for (size_t i = 0; i < size; ++i)
            if (static_cast<const uint8_t*>(block)[i] != uint8_t(seed + i * 7)) return false;
        return true;
    }
    LuaMemoryPool& pool = LuaMemoryPool::Get();
};

TEST_F(LuaAllocatorTest, PoolOrHeapBySize) {
    struct Case {
        size_t size;
        bool inPool;
    };
    // 4095 and 4096 sit on either side of the limit: the first is still served by the pool, the
    // second goes to the heap.
    const Case cases[] = {{1, true}, {24, true}, {4095, true}, {4096, false}, {100000, false}};
    for (const Case& c : cases) {
        const int32_t heapBefore = LuaAllocator::GetHeapBytes();
        // For a null block Lua passes a kind tag as the old size, not a length, so the 4 must not
        // enter the heap count.
        void* block = Realloc(nullptr, 4, c.size);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(pool.Owns(block), c.inPool) << c.size;
        const int32_t heapGrowth = LuaAllocator::GetHeapBytes() - heapBefore;
        // The heap count follows the size the memory system reports for the block, which may
        // exceed the request, so it is read while the block is still live.
        EXPECT_EQ(heapGrowth, c.inPool ? 0 : int32_t(Memory::GetAllocSize(block))) << c.size;
        EXPECT_EQ(Realloc(block, c.size, 0), nullptr);
        EXPECT_EQ(LuaAllocator::GetHeapBytes(), heapBefore) << c.size;
    }
}

TEST_F(LuaAllocatorTest, EqualSizesKeepTheBlock) {
    void* block = Realloc(nullptr, 0, 100);
    EXPECT_EQ(Realloc(block, 100, 100), block);
    Realloc(block, 100, 0);
}

TEST_F(LuaAllocatorTest, ReallocAcrossPoolAndHeapKeepsTheBytes) {
    struct Case {
        size_t from;
        size_t to;
    };
    // pool to pool, pool to heap, heap to pool, heap to heap, shrinking too.
    const Case cases[] = {{64, 2000}, {2000, 64}, {100, 9000}, {9000, 300}, {5000, 20000}, {20000, 4096}};
    for (const Case& c : cases) {
        void* block = Realloc(nullptr, 7, c.from);
        ASSERT_NE(block, nullptr);
        Fill(block, c.from, uint8_t(c.from));
        void* moved = Realloc(block, c.from, c.to);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(pool.Owns(moved), c.to < LuaAllocator::kPoolLimit) << c.from << " to " << c.to;
        // Only bytes present in both sizes can be compared: 64 for 64 to 2000, 300 for 9000 to
        // 300.
        EXPECT_TRUE(Holds(moved, std::min(c.from, c.to), uint8_t(c.from))) << c.from << " to " << c.to;
        Realloc(moved, c.to, 0);
    }
}

TEST_F(LuaAllocatorTest, FailureKeepsTheOldBlock) {
    // 2^44 bytes is 16 TiB, a request expected to fail.
    const size_t huge = size_t(1) << 44;
    // One block from the pool and one from the heap, as each takes its own path to the failure.
    for (size_t size : {size_t(200), size_t(6000)}) {
        void* block = Realloc(nullptr, 5, size);
        ASSERT_NE(block, nullptr);
        Fill(block, size, 3);
        const int32_t heapBefore = LuaAllocator::GetHeapBytes();
        // Lua relies on a failed resize leaving the old block valid and still its own, which is
        // why the block is checked and then freed as usual.
        EXPECT_EQ(Realloc(block, size, huge), nullptr);
        EXPECT_TRUE(Holds(block, size, 3));
        EXPECT_EQ(LuaAllocator::GetHeapBytes(), heapBefore);
        Realloc(block, size, 0);
    }
}

TEST_F(LuaAllocatorTest, PoolCountsBlockSizePlusSixteen) {
    void* region = nullptr;
    {
        ASSERT_TRUE(pool.Create());
        void* probe = pool.Alloc(8);
        // Kept only as an address inside the region for the Owns check below; it is never read
        // through after the free.
        region = probe;
        pool.Free(probe);
    }
    ASSERT_TRUE(pool.Create());  // a second Create keeps the region
    void* block = pool.Alloc(100);
    EXPECT_TRUE(pool.Owns(region));
    const size_t used = pool.GetUsedBytes();
    // Asked of the pool before the free, because the block may be larger than the 100 bytes
    // requested. The used count must then fall by that size plus 16.
    const size_t blockSize = pool.GetBlockSize(block);
    pool.Free(block);
    EXPECT_EQ(used - pool.GetUsedBytes(), blockSize + 16);
    int onHeap = 0;
    EXPECT_FALSE(pool.Owns(&onHeap));
    EXPECT_NEAR(pool.GetUsedFraction(),
                float(double(pool.GetUsedBytes()) / double(LuaMemoryPool::kRegionBytes)), 1e-6f);
}

}  // namespace
