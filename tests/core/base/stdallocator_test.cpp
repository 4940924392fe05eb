// StdAllocator: single elements from the size-class pools, everything else
// from the engine heap; the tree and list nodes of the engine containers.
#include <gtest/gtest.h>

#include <list>
#include <map>

#include "gameengine/core/base/stdallocator.h"

namespace {

struct Bytes48 {
    char mBytes[48];
};
struct Bytes2000 {
    char mBytes[2000];
};
// Sixteen bytes at 8-byte alignment: the 20-byte class would misalign it.
struct Pair16 {
    int64_t mA, mB;
};

TEST(StdAllocator, OneElementComesFromTheSmallestPoolThatHoldsIt) {
    StdAllocator<Bytes48> allocator;
    ObjectPool* pool = ObjectPool::FindForSize(48);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(StdAllocator<Bytes48>::Pool(), pool);
    Bytes48* one = allocator.allocate(1);
    ASSERT_NE(one, nullptr);
    allocator.deallocate(one, 1);

    // More than one element is a heap block.
    Bytes48* three = allocator.allocate(3);
    ASSERT_NE(three, nullptr);
    EXPECT_GE(Memory::GetAllocSize(three), 3 * sizeof(Bytes48));
    allocator.deallocate(three, 3);
    EXPECT_EQ(allocator.allocate(0), nullptr);
}

TEST(StdAllocator, ElementsNoPoolServesGoToTheHeap) {
    EXPECT_EQ(StdAllocator<Bytes2000>::Pool(), nullptr);
    StdAllocator<Bytes2000> large;
    Bytes2000* p = large.allocate(1);
    ASSERT_NE(p, nullptr);
    large.deallocate(p, 1);

    EXPECT_EQ(StdAllocator<Pair16>::Pool(), ObjectPool::FindForSize(24));
    StdAllocator<Pair16> pairs;
    Pair16* q = pairs.allocate(1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % alignof(Pair16), 0u);
    pairs.deallocate(q, 1);
}

TEST(StdAllocator, TreeAndListNodesAreSingleElements) {
    std::map<int, int, std::less<int>, StdAllocator<std::pair<const int, int>>> tree;
    std::list<int, StdAllocator<int>> list;
    for (int i = 0; i < 1000; ++i) {
        tree[i] = i;
        list.push_back(i);
    }
    int sum = 0;
    for (const auto& [k, v] : tree)
        sum += k - v;
    EXPECT_EQ(sum, 0);
    tree.clear();
    list.clear();
    EXPECT_TRUE(StdAllocator<int>() == StdAllocator<long>());
}

}  // namespace

// A standard container cannot carry on with storage it did not get: a
// request the allocator cannot serve ends the process with a message, it
// never hands back a null block to be written through.
TEST(StdAllocatorDeathTest, AnImpossibleRequestEndsTheProcessWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StdAllocator<Bytes2000> allocator;
    EXPECT_DEATH(allocator.allocate(allocator.max_size() + 1), "Out of memory");
}
