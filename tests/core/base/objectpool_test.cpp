// Object pools: size classes, element hand-out order, chunks and trimming,
// refusal of foreign elements, pooled classes and use from many threads.
#include "gameengine/core/base/objectpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/sync.h"
#include "platform/sanitizers.h"

#if QV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The first eight bytes of a freed element as the pool leaves them: the index of the next free
// element, then the marker that says the element is free. The tests below read both to check the
// order in which freed elements are linked.
struct FreeBytes {
    int32_t next;
    uint32_t marker;
};

// Copies the bytes out instead of casting the pointer, so the read does not depend on the
// element's alignment or on what type was last stored there.
FreeBytes ReadFree(const void* element) {
    FreeBytes f;
    std::memcpy(&f, element, sizeof(f));
    return f;
}

TEST(ObjectPoolSizeClasses, FindForSizeTakesTheSmallestClassThatFits) {
    struct Case {
        int size;
        int elementSize;  // 0: no pool
    };
    // The pairs probe both edges of a class: 9 and 12 land in the 12-byte class, while 13 already
    // needs the next one. There is no built-in 16-byte class, so 13 and 16 both go up to 20. Past
    // 1024 no class fits and the lookup gives null.
    const Case cases[] = {
        {1, 8},     {8, 8},     {9, 12},     {12, 12},     {13, 20},  {16, 20},    {20, 20},   {21, 24},
        {25, 32},   {33, 40},   {41, 48},    {49, 64},     {65, 80},  {81, 128},   {129, 160}, {161, 256},
        {257, 512}, {513, 768}, {769, 1024}, {1024, 1024}, {1025, 0}, {100000, 0},
    };
    for (const Case& c : cases) {
        ObjectPool* pool = ObjectPool::FindForSize(c.size);
        if (c.elementSize == 0) {
            EXPECT_EQ(pool, nullptr) << c.size;
        } else {
            ASSERT_NE(pool, nullptr) << c.size;
            EXPECT_EQ(pool->GetElementSize(), c.elementSize) << c.size;
        }
    }
}

// The size classes are shared by the whole process, so the exact chunk count and the zero used
// bytes hold as long as whatever ran earlier gave its elements back and made no class grow.
TEST(ObjectPoolSizeClasses, StartWithOneChunkOfTheirInitialCount) {
    struct Case {
        int size, initial, grow;
    };
    const Case cases[] = {
        {8, 256, 128},     {12, 16384, 2048}, {20, 49152, 2048}, {24, 6144, 1024}, {32, 16384, 1024},
        {40, 10240, 1024}, {48, 8192, 1024},  {64, 6144, 1024},  {80, 1024, 512},  {128, 4096, 512},
        {160, 512, 256},   {256, 1024, 512},  {512, 64, 32},     {768, 256, 64},   {1024, 16, 8},
    };
    for (const Case& c : cases) {
        ObjectPool* pool = ObjectPool::FindForSize(c.size);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->GetElementSize(), c.size);
        EXPECT_EQ(pool->GetChunkCount(), 1) << c.size;
        // Capacity is the element count times the element size: the 8-byte class starts with 256 *
        // 8 = 2048 bytes.
        EXPECT_EQ(pool->GetCapacityBytes(), int64_t(c.initial) * c.size) << c.size;
        EXPECT_EQ(pool->GetUsedBytes(), 0) << c.size;
        EXPECT_EQ(pool->GetGrowCount(), c.grow) << c.size;
        EXPECT_EQ(pool->GetHeapType(), eHeap_GP2Preferred) << c.size;
    }
}

TEST(ObjectPoolSizeClasses, RegisteredPoolsKeepAscendingOrder) {
    {
        // With false as the first argument the pool stays out of the size class list, so a request
        // for 16 bytes still finds the 20-byte class until RegisterSizeClass is called. The pool
        // below passes true and is listed from its construction.
        ObjectPool sixteen(false, "Block16", 16, 4, 4, eHeap_GP2Preferred);
        EXPECT_EQ(ObjectPool::FindForSize(16)->GetElementSize(), 20);
        sixteen.RegisterSizeClass();
        sixteen.RegisterSizeClass();  // a second call changes nothing
        // Now that 16 is listed it takes over 13 to 16, while 12 still stops at its own smaller
        // class.
        EXPECT_EQ(ObjectPool::FindForSize(13), &sixteen);
        EXPECT_EQ(ObjectPool::FindForSize(12)->GetElementSize(), 12);
        // Equal sizes keep creation order: the built-in 20-byte class stays first.
        ObjectPool twenty(true, "Block20b", 20, 4, 4, eHeap_GP2Preferred);
        EXPECT_NE(ObjectPool::FindForSize(20), &twenty);
        EXPECT_EQ(ObjectPool::FindForSize(20)->GetElementSize(), 20);
    }
    // Destroyed pools leave the list.
    EXPECT_EQ(ObjectPool::FindForSize(16)->GetElementSize(), 20);
}

// Gives each test a fresh pool that is not in the size class list: a first chunk of 8 elements,
// then chunks of 4. The counts in the tests follow from these figures, so changing them means
// reworking the tests: 8 elements fill the first chunk and the ninth opens a second.
class SmallPool : public ::testing::Test {
protected:
    static constexpr int kSize = 32;
    ObjectPool pool_{false, "Test", kSize, 8, 4, eHeap_GP2};
};

TEST_F(SmallPool, FreshChunkHandsOutAscendingAndReusesTheLastFreed) {
    char* e[3];
    for (char*& p : e)
        p = static_cast<char*>(pool_.Alloc(kSize, "Test"));
    EXPECT_EQ(e[1], e[0] + kSize);
    EXPECT_EQ(e[2], e[1] + kSize);
    EXPECT_EQ(ReadFree(e[0]).marker, 0u);  // handed-out elements lose the marker
    EXPECT_EQ(pool_.GetUsedBytes(), 3 * kSize);

    // A freed element holds the previous first free index and the marker.
    ASSERT_TRUE(pool_.Free(e[1]));
    // Indices 0, 1 and 2 are out, so the first free index is 3 and freeing element 1 stores 3 in
    // it. Freeing element 0 next stores 1. The chain is then 0, 1, 3, which is the order the three
    // allocations further down must follow.
    EXPECT_EQ(ReadFree(e[1]).next, 3);
    EXPECT_EQ(ReadFree(e[1]).marker, ObjectPool::kFreeMarker);
    ASSERT_TRUE(pool_.Free(e[0]));
    EXPECT_EQ(ReadFree(e[0]).next, 1);
    // Freed elements stop counting as used at once, even while this thread still keeps them for
    // reuse.
    EXPECT_EQ(pool_.GetUsedBytes(), kSize);

    EXPECT_EQ(pool_.Alloc(), e[0]);
    EXPECT_EQ(pool_.Alloc(), e[1]);
    EXPECT_EQ(pool_.Alloc(), e[2] + kSize);
    EXPECT_EQ(pool_.GetUsedBytes(), 4 * kSize);
}

#if QV_ADDRESS_SANITIZER
// Under AddressSanitizer a pooled element is out of bounds while the pool
// holds it (past its link and marker once freed; all of it before its first
// use), so a use of a pooled object after its release is reported.
TEST_F(SmallPool, ElementsThePoolHoldsArePoisoned) {
    char* e = static_cast<char*>(pool_.Alloc(kSize, "Test"));
    char* next = e + kSize;  // not handed out yet
    // The region query returns the first poisoned address, or null when the whole region may be
    // used.
    EXPECT_EQ(__asan_region_is_poisoned(e, kSize), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(next));
    ASSERT_TRUE(pool_.Free(e));
    // Byte 7 is the last of the link and marker (4 + 4 bytes), so poisoning has to begin exactly
    // at byte 8. The next line checks that boundary.
    EXPECT_FALSE(__asan_address_is_poisoned(e + 7)) << "the link and marker stay readable";
    EXPECT_EQ(__asan_region_is_poisoned(e + 8, kSize - 8), e + 8);
    // Taking the element again must lift the poison from all 32 bytes, or its new owner would be
    // reported for a valid access.
    EXPECT_EQ(pool_.Alloc(), e);
    EXPECT_EQ(__asan_region_is_poisoned(e, kSize), nullptr);
    ASSERT_TRUE(pool_.Free(e));
}
#endif

// However a burst was freed, what goes back to the chunk is handed out again
// from the lowest address up, so the next burst lies in memory as the first did.
TEST(ObjectPool, FreedBurstsComeBackInAscendingAddressOrder) {
    // The first chunk holds the whole burst, so ascending order can be checked as plain offsets
    // from burst[0]. Stepping by seven from the starts 0 to 6 reaches each index exactly once.
    constexpr int kSize = 48;
    constexpr int kCount = 300;
    ObjectPool pool(false, "Burst", kSize, kCount, 16, eHeap_GP2);
    std::vector<char*> burst;
    for (int i = 0; i < kCount; ++i)
        burst.push_back(static_cast<char*>(pool.Alloc()));
    // Freed in a scattered order: every seventh index, round by round.
    for (int start = 0; start < 7; ++start)
        for (int i = start; i < kCount; i += 7)
            ASSERT_TRUE(pool.Free(burst[size_t(i)]));
    // Until this call the thread may reuse what it freed last first. Handing its elements back to
    // the chunk is what restores address order, so the loop below depends on it.
    ObjectPool::ReleaseThreadCache();
    EXPECT_EQ(pool.GetUsedBytes(), 0);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(pool.Alloc(), burst[0] + size_t(i) * kSize) << i;
    EXPECT_EQ(pool.GetChunkCount(), 1);
    for (char* p : burst)
        ASSERT_TRUE(pool.Free(p));
    ObjectPool::ReleaseThreadCache();
}

TEST_F(SmallPool, FullChunkGrowsAndTrimKeepsTheNewest) {
    std::vector<void*> first;
    for (int i = 0; i < 8; ++i)
        first.push_back(pool_.Alloc());
    EXPECT_EQ(pool_.GetChunkCount(), 1);
    // The ninth element does not fit the first chunk, so the pool adds one of the grow count: 8 +
    // 4 = 12 elements, or 384 bytes.
    void* extra = pool_.Alloc();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(pool_.GetChunkCount(), 2);
    EXPECT_EQ(pool_.GetCapacityBytes(), (8 + 4) * kSize);

    // The older chunk is still in use: nothing to release.
    ASSERT_TRUE(pool_.Free(extra));
    pool_.Trim();
    EXPECT_EQ(pool_.GetChunkCount(), 2);

    for (void* p : first)
        ASSERT_TRUE(pool_.Free(p));
    // Both chunks are free now, but just the older one goes. That leaves the 4-element chunk, 128
    // bytes, although the first one was larger: age decides, not size.
    pool_.Trim();
    EXPECT_EQ(pool_.GetChunkCount(), 1);
    EXPECT_EQ(pool_.GetCapacityBytes(), 4 * kSize);  // the newest chunk stayed
    EXPECT_EQ(pool_.GetUsedBytes(), 0);
    pool_.Trim();  // the newest is never released, even when all free
    EXPECT_EQ(pool_.GetChunkCount(), 1);

    // An element of a released chunk is no longer the pool's.
    ::testing::internal::CaptureStderr();
    // The address lies in memory the pool has given up, so Free has to refuse it without reading
    // or writing the element.
    EXPECT_FALSE(pool_.Free(first[0]));
    ::testing::internal::GetCapturedStderr();
}

// Frees of elements outside the thread's run are kept by the thread against
// the chunk ranges it remembered; once a chunk is released those ranges are
// no longer trusted.
TEST(ObjectPool, ElementsOfOtherChunksAndReleasedRanges) {
    // Four elements per chunk make the fifth allocation open a second chunk. The frees of a[0] to
    // a[3] then concern a chunk other than the one the thread currently takes elements from.
    constexpr int kSize = 32;
    ObjectPool pool(false, "Chunks", kSize, 4, 4, eHeap_GP2);
    void* a[4];
    for (void*& p : a)
        p = pool.Alloc();
    void* b = pool.Alloc();  // a second chunk, now the one the thread reserves from
    ASSERT_EQ(pool.GetChunkCount(), 2);
    for (void* p : {a[0], a[1]}) {
        ASSERT_TRUE(pool.Free(p));
        EXPECT_EQ(ReadFree(p).marker, ObjectPool::kFreeMarker);
    }
    // Five elements were taken and two came back, so three count as used wherever the freed ones
    // are kept.
    EXPECT_EQ(pool.GetUsedBytes(), 3 * kSize);

    pool.Trim();  // the first chunk still has elements in use
    EXPECT_EQ(pool.GetChunkCount(), 2);
    // These two were what held the first chunk. Once they are free it is both older and empty, so
    // the next Trim releases it, while b keeps its 32 bytes in the newest chunk.
    ASSERT_TRUE(pool.Free(a[2]));
    ASSERT_TRUE(pool.Free(a[3]));
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_EQ(pool.GetUsedBytes(), kSize);

    ::testing::internal::CaptureStderr();
    // This thread freed a[0] successfully before, so a remembered range for the old chunk would
    // accept it again. The unchanged used bytes show that the refusal comes before any counting.
    EXPECT_FALSE(pool.Free(a[0]));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("belongs to no chunk"), std::string::npos);
    EXPECT_EQ(pool.GetUsedBytes(), kSize);
    ASSERT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.GetUsedBytes(), 0);
}

// 16 elements fill chunks of 8, 4 and 4 exactly. The pool is not in the size class list, so
// TrimAll has to reach unlisted pools too.
TEST_F(SmallPool, TrimAllTrimsEveryPool) {
    std::vector<void*> all;
    for (int i = 0; i < 8 + 4 + 4; ++i)
        all.push_back(pool_.Alloc());
    EXPECT_EQ(pool_.GetChunkCount(), 3);
    for (void* p : all)
        pool_.Free(p);
    ObjectPool::TrimAll();
    EXPECT_EQ(pool_.GetChunkCount(), 1);
}

TEST_F(SmallPool, ElementOfAnotherPoolIsRefused) {
    ObjectPool other(false, "Other", kSize, 8, 4, eHeap_GP2);
    auto* mine = static_cast<char*>(pool_.Alloc());
    // A refused Free must not write its link and marker into the element. The fill makes such a
    // write visible; 0x5A is 90, which compares equal whether char is signed or not.
    std::memset(mine, 0x5A, kSize);
    const int64_t usedMine = pool_.GetUsedBytes(), usedOther = other.GetUsedBytes();
    char local[kSize];

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(other.Free(mine));
    EXPECT_FALSE(other.Free(local));
    EXPECT_FALSE(pool_.Free(local));
    EXPECT_FALSE(pool_.Free(nullptr));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("belongs to no chunk"), std::string::npos) << log;

    EXPECT_EQ(pool_.GetUsedBytes(), usedMine);
    EXPECT_EQ(other.GetUsedBytes(), usedOther);
    for (int i = 0; i < kSize; ++i)
        ASSERT_EQ(mine[i], 0x5A);
    // Had the refused element slipped into the other pool's free list, it could be handed out here
    // while its owner still uses it.
    EXPECT_NE(other.Alloc(), mine);
    EXPECT_TRUE(pool_.Free(mine));
}

TEST_F(SmallPool, RequestLargerThanTheElementIsRefused) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pool_.Alloc(kSize + 1, "Big"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("does not fit"), std::string::npos);
    EXPECT_EQ(pool_.GetUsedBytes(), 0);
    // A size of zero and a null name are both accepted and yield an ordinary element, which has to
    // be freed like the rest.
    void* p = pool_.Alloc(0, nullptr);
    EXPECT_NE(p, nullptr);
    pool_.Free(p);
}

TEST(ObjectPool, PoolWithoutGrowCountOverflowsToTheHeap) {
    // Two elements and a grow count of 0: the pool can never add a chunk, so the third request is
    // served by the engine heap.
    ObjectPool pool(false, "Fixed", 24, 2, 0, eHeap_GP2);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    // Read after the first two allocations, so that the difference below comes from the overflow
    // block and not from the pool's own chunk.
    const int64_t heapBefore = Memory::GetAllocatedBytes();
    void* c = pool.Alloc();
    ASSERT_NE(c, nullptr);
    EXPECT_GT(Memory::GetAllocatedBytes(), heapBefore);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
    EXPECT_EQ(pool.GetChunkCount(), 1);
    // The overflow block is left out of the pool's figure: three elements are out, yet used bytes
    // stay at 48.
    EXPECT_EQ(pool.GetUsedBytes(), 2 * 24);
    std::memset(c, 1, 24);

    // Only its own overflow blocks go back to the heap.
    void* foreign = Memory::Alloc(24, 16);
    ::testing::internal::CaptureStderr();
    // This block comes from the same heap with the same size and alignment as an overflow block,
    // but the pool did not ask for it. A refused block remains the caller's to free.
    EXPECT_FALSE(pool.Free(foreign));
    ::testing::internal::GetCapturedStderr();
    Memory::Free(foreign);

    EXPECT_TRUE(pool.Free(c));
    EXPECT_EQ(Memory::GetAllocatedBytes(), heapBefore);
    EXPECT_TRUE(pool.Free(a));
    EXPECT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.GetUsedBytes(), 0);
}

TEST(ObjectPool, SmallElementsAreRaisedToEightBytes) {
    // The link and marker take 4 + 4 bytes, so an element of 3 could not hold them while free.
    ObjectPool pool(false, "Tiny", 3, 4, 4, eHeap_GP2);
    EXPECT_EQ(pool.GetElementSize(), 8);
    auto* a = static_cast<char*>(pool.Alloc());
    auto* b = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(b - a, 8);
    pool.Free(a);
    pool.Free(b);
}

TEST(ObjectPool, OddElementSizes) {
    // Element sizes need not be multiples of 4; the links are still exact.
    ObjectPool pool(false, "Odd", 13, 64, 16, eHeap_GP2);
    std::vector<char*> e;
    for (int i = 0; i < 100; ++i) {
        e.push_back(static_cast<char*>(pool.Alloc()));
        std::memset(e.back(), i, 13);
    }
    // Freeing writes eight bytes into the even elements. The odd ones between them are still in
    // use and must keep all 13 of their bytes, which would fail if a link were written at a
    // rounded offset.
    for (int i = 0; i < 100; i += 2)
        ASSERT_TRUE(pool.Free(e[i]));
    for (int i = 1; i < 100; i += 2)
        for (int k = 0; k < 13; ++k)
            ASSERT_EQ(e[i][k], char(i));
    for (int i = 1; i < 100; i += 2)
        ASSERT_TRUE(pool.Free(e[i]));
    EXPECT_EQ(pool.GetUsedBytes(), 0);
}

struct SharedNode {
    QV_POOLED_ALLOCATION();
    char bytes[40];
};
// Binds the class to the shared size class that fits it. With its 40 bytes, SharedNode draws from
// the same pool that FindForSize(40) returns, so the test measures changes in that pool and not
// absolute figures.
QV_DEFINE_SIZE_CLASS_ALLOCATION(SharedNode)

struct TestAgent {
    QV_POOLED_ALLOCATION();
    // The destructor is virtual because a LargerAgent is deleted through a TestAgent pointer.
    // Without that, the deletion would be undefined and the block could not be routed back by its
    // real type.
    virtual ~TestAgent() = default;
    char bytes[100];
};
// Gives the class a pool of its own, whose elements are exactly sizeof(TestAgent) bytes. Nothing
// else draws from it, so the test can check its used bytes as absolute numbers.
QV_DEFINE_CLASS_POOL(TestAgent, "Agent")

struct LargerAgent : TestAgent {
    char more[64];
};

TEST(ObjectPoolClasses, PooledClassesUseTheirPools) {
    ObjectPool* shared = ObjectPool::FindForSize(40);
    EXPECT_EQ(SharedNode::GetAllocationPool(), shared);
    const int64_t before = shared->GetUsedBytes();
    auto* node = new SharedNode;
    EXPECT_EQ(shared->GetUsedBytes(), before + 40);
    delete node;
    EXPECT_EQ(shared->GetUsedBytes(), before);

    ObjectPool* own = TestAgent::GetAllocationPool();
    EXPECT_EQ(own->GetElementSize(), int(sizeof(TestAgent)));
    EXPECT_EQ(own->GetCapacityBytes(), 1024 * int64_t(sizeof(TestAgent)));
    EXPECT_EQ(own->GetGrowCount(), 256);
    EXPECT_EQ(own->GetHeapType(), eHeap_GP1Preferred);
    TestAgent* agent = new TestAgent;
    EXPECT_EQ(own->GetUsedBytes(), int64_t(sizeof(TestAgent)));
    // A larger derived class does not fit the pool's elements.
    TestAgent* larger = new LargerAgent;
    // The inherited operator new is called with the larger size, so the object must be placed
    // elsewhere and the count stays at one agent. Deleting it must not lower the count either, or
    // the final check would miss zero.
    EXPECT_EQ(own->GetUsedBytes(), int64_t(sizeof(TestAgent)));
    delete larger;
    delete agent;
    EXPECT_EQ(own->GetUsedBytes(), 0);
}

TEST(ObjectPoolSizeClasses, FixedSizeFreesReturnToTheirClass) {
    struct Case {
        int size;
        bool (*free)(void*);
        int otherSize;  // a class whose blocks the routine refuses
    };
    // There is no built-in 112-byte class: FindForSize(112) returns the 128-byte one, so that is
    // the pool Free112 has to give blocks back to.
    const Case cases[] = {{48, &ObjectPool::Free48, 64}, {112, &ObjectPool::Free112, 48}};
    for (const Case& c : cases) {
        ObjectPool* pool = ObjectPool::FindForSize(c.size);
        ASSERT_NE(pool, nullptr) << c.size;
        const int64_t before = pool->GetUsedBytes();
        void* block = pool->Alloc(size_t(c.size));
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_TRUE(c.free(block)) << c.size;
        EXPECT_EQ(pool->GetUsedBytes(), before) << c.size;
        EXPECT_FALSE(c.free(nullptr)) << c.size;
        ObjectPool* other = ObjectPool::FindForSize(c.otherSize);
        ASSERT_NE(other, nullptr) << c.size;
        void* foreign = other->Alloc();
        // The block is intact after the refusal and still belongs to its own class, which takes it
        // back on the next line.
        EXPECT_FALSE(c.free(foreign)) << c.size;
        EXPECT_TRUE(other->Free(foreign)) << c.size;
    }
}

TEST(ObjectPoolClasses, FiguresTable) {
    // A constexpr variable forces the lookup to run at compile time.
    constexpr ClassPoolFigures keyInfo = FindClassPoolFigures("PropertySet::KeyInfo");
    EXPECT_EQ(keyInfo.initialCount, 98304);
    EXPECT_EQ(keyInfo.growCount, 4096);
    EXPECT_STREQ(kClassPoolFigures[0].name, "FunctionBase");
    // Checking the entries at 18 and 19 together with the total of 20 pins the order of the table,
    // so an entry inserted before them fails here.
    EXPECT_STREQ(kClassPoolFigures[18].name, "WeakPointerSlot");
    EXPECT_STREQ(kClassPoolFigures[19].name, "RenderTexture");
    EXPECT_EQ(std::size(kClassPoolFigures), 20u);
}

// Eight threads share a pool and a size class, hand elements to each other
// and check every byte they wrote, while another thread trims and reads the
// statistics.
TEST(ObjectPoolThreads, EightThreadStress) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 6000;
    constexpr int kSize = 48;
    // Small chunks make the pool grow repeatedly under load, which gives the trimming thread
    // something to release while the workers run.
    ObjectPool pool(false, "Stress", kSize, 64, 32, eHeap_GP2);
    ObjectPool* shared = ObjectPool::FindForSize(64);
    const int64_t sharedBefore = shared->GetUsedBytes();

    // One inbox per worker. The mutex guards the list and also makes the bytes written by the
    // sending thread visible to the thread that checks them.
    struct Handoff {
        std::mutex m;
        std::vector<std::pair<unsigned char*, unsigned char>> items;
    } handoff[kThreads];
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    auto check = [&](unsigned char* p, unsigned char tag, int n) {
        for (int k = 0; k < n; ++k)
            if (p[k] != tag) return false;
        return true;
    };

    // Trims without pause so that chunk release overlaps allocation and free. Used bytes may never
    // exceed the capacity, whatever the workers are doing at that moment.
    std::thread trimmer([&] {
        while (!stop.load()) {
            pool.Trim();
            ObjectPool::TrimAll();
            if (pool.GetUsedBytes() > pool.GetCapacityBytes()) failures.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, unsigned char>> live;
            // Each worker gets its own fixed start value, so the random choices repeat from run to
            // run even though the interleaving does not. Unsigned overflow wraps by definition.
            uint32_t seed = 2654435761u * uint32_t(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const bool fromShared = (seed >> 20) & 1;
                ObjectPool& p = fromShared ? *shared : pool;
                auto* e = static_cast<unsigned char*>(p.Alloc());
                if (!e) {
                    failures.fetch_add(1);
                    continue;
                }
                // The tag names both the thread and the pool: the low four bits are 1 for the
                // test's own pool and 2 for the shared class. Thread 3 writes 49 or 50, and 50 &
                // 15 = 2 sends the element back to the shared class. The largest tag is 7 * 16 + 2
                // = 114, well within a byte.
                const auto tag = static_cast<unsigned char>(t * 16 + fromShared + 1);
                std::memset(e, tag, size_t(p.GetElementSize()));
                live.emplace_back(e, tag);
                if ((seed & 7) == 0) {
                    // Another thread frees this one.
                    std::lock_guard<std::mutex> g(handoff[(t + 1) % kThreads].m);
                    handoff[(t + 1) % kThreads].items.push_back(live.back());
                    // The element now belongs to the neighbour. Dropping it here keeps two threads
                    // from freeing it.
                    live.pop_back();
                }
                // Frees about every second round, and without fail above 40, so a worker holds at
                // most 41 elements at a time.
                if (!live.empty() && (live.size() > 40 || ((seed >> 8) & 1))) {
                    const size_t k = (seed >> 12) % live.size();
                    auto [q, qtag] = live[k];
                    ObjectPool& owner = (qtag & 15) == 2 ? *shared : pool;
                    // The bytes are checked before Free, since freeing overwrites the front of the
                    // element and lets another thread take it.
                    if (!check(q, qtag, owner.GetElementSize()) || !owner.Free(q)) failures.fetch_add(1);
                    // Moves the last entry into the gap, which avoids shifting the vector; the
                    // order of live elements does not matter.
                    live[k] = live.back();
                    live.pop_back();
                }
                if ((seed & 63) == 5) {
                    std::vector<std::pair<unsigned char*, unsigned char>> mine;
                    {
                        std::lock_guard<std::mutex> g(handoff[t].m);
                        // Takes the whole inbox under the lock and frees outside it, so the
                        // sending thread is not held up by the checks.
                        mine.swap(handoff[t].items);
                    }
                    for (auto [q, qtag] : mine) {
                        ObjectPool& owner = (qtag & 15) == 2 ? *shared : pool;
                        if (!check(q, qtag, owner.GetElementSize()) || !owner.Free(q)) failures.fetch_add(1);
                    }
                }
            }
            for (auto [q, qtag] : live)
                ((qtag & 15) == 2 ? *shared : pool).Free(q);
        });
    }
    // The workers end before the trimmer is stopped, so trimming goes on for their whole run.
    // After both joins the inboxes can be emptied without locking.
    for (auto& w : workers)
        w.join();
    stop.store(true);
    trimmer.join();
    for (auto& h : handoff)
        for (auto [q, qtag] : h.items)
            ((qtag & 15) == 2 ? *shared : pool).Free(q);

    EXPECT_EQ(failures.load(), 0);
    // The workers' runs went back when they ended.
    EXPECT_EQ(pool.GetUsedBytes(), 0);
    EXPECT_EQ(shared->GetUsedBytes(), sharedBefore);
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 1);
}

TEST(ObjectPoolThreads, ConsumerThreadFreesWhatAProducerAllocated) {
    ObjectPool pool(false, "Queue", 40, 16, 16, eHeap_GP2);
    std::vector<void*> items;
    std::thread([&] {
        for (int i = 0; i < 1000; ++i) {
            // The vector needs no lock because the producer is joined before the consumer starts.
            // 1000 elements in chunks of 16 need 63 chunks.
            items.push_back(pool.Alloc());
            std::memset(items.back(), 7, 40);
        }
    }).join();
    EXPECT_EQ(pool.GetUsedBytes(), 1000 * 40);
    std::atomic<int> refused{0};
    std::thread([&] {
        for (void* p : items)
            if (!pool.Free(p)) refused.fetch_add(1);
    }).join();
    // The consumer never allocated from this pool, so its frees all concern elements another
    // thread was given. They must be accepted, and after it ends Trim can bring the pool down to
    // one chunk.
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(pool.GetUsedBytes(), 0);
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 1);
}

TEST(ObjectPoolThreads, EndedThreadsGiveTheirRunsBack) {
    // Chunks of two make three elements span two chunks. The thread never calls
    // ReleaseThreadCache, so the Trim below succeeds because ending the thread returned what it
    // held.
    ObjectPool pool(false, "Runs", 32, 2, 2, eHeap_GP2);
    std::thread([&] {
        void* e[3];
        for (void*& p : e)
            p = pool.Alloc();
        for (void* p : e)
            pool.Free(p);
    }).join();
    EXPECT_EQ(pool.GetChunkCount(), 2);
    EXPECT_EQ(pool.GetUsedBytes(), 0);
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 1);
}

TEST(ObjectPoolThreads, RunOfALiveThreadKeepsItsChunkUntilReleased) {
    ObjectPool pool(false, "Held", 32, 4, 4, eHeap_GP2);
    os::Event reserved(true, false), trimmed(true, false), released(true, false);
    std::thread holder([&] {
        // The element is freed, yet the thread keeps its reservation in the first chunk. No bytes
        // count as used, but the chunk is not free for release.
        pool.Free(pool.Alloc());  // reserves a run of the first chunk
        reserved.Set();
        trimmed.Wait();
        ObjectPool::ReleaseThreadCache();
        released.Set();
    });
    reserved.Wait();
    // A second chunk, so that the first is no longer the newest.
    std::vector<void*> fill;
    // Loops on the chunk count and not on a fixed number, because the holder's reservation decides
    // how many elements of the first chunk this thread can still get.
    while (pool.GetChunkCount() < 2)
        fill.push_back(pool.Alloc());
    for (void* p : fill)
        pool.Free(p);
    // This thread has freed all it took, so what keeps the older chunk alive here is the holder's
    // run. The count drops after the holder releases it and Trim is called again.
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 2);
    trimmed.Set();
    released.Wait();
    pool.Trim();
    EXPECT_EQ(pool.GetChunkCount(), 1);
    holder.join();
}

TEST(ObjectPoolThreads, ThreadOutlivesAPoolAndUsesItsSuccessor) {
    auto* first = new ObjectPool(false, "First", 64, 16, 16, eHeap_GP2);
    os::Event used(true, false), replaced(true, false);
    // A plain pointer is enough: it is written before replaced is set and read by the other thread
    // after waiting for that event.
    ObjectPool* second = nullptr;
    std::atomic<bool> ok{false};
    std::thread user([&] {
        void* a = first->Alloc();
        first->Free(a);
        used.Set();
        replaced.Wait();
        // The run record of the old pool must not serve the new one.
        void* b = second->Alloc();
        // Exactly 64 used bytes show that the new pool itself served and counted the one element.
        // The new pool may even occupy the address of the old one, so a record matched by address
        // alone could be mistaken for its own.
        ok.store(b != nullptr && second->GetUsedBytes() == 64 && second->Free(b) &&
                 second->GetUsedBytes() == 0);
    });
    used.Wait();
    // The thread is still alive here and has used this pool, so its record of the pool outlasts
    // the pool itself.
    delete first;
    second = new ObjectPool(false, "Second", 64, 16, 16, eHeap_GP2);
    replaced.Set();
    user.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(second->GetUsedBytes(), 0);
    delete second;
}

}  // namespace
