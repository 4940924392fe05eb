// Async heap: block placement, spilling, the pressure figures, owner lists
// and use from many threads.
#include "gameengine/core/base/asyncheap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/core/base/memory.h"

namespace {

// Exercises AsyncHeap from its lifecycle through single blocks to eight threads at once. Most
// checks compare two figures: the bytes used in the fixed region, read through UsedBytes, and the
// bytes spilled to the engine heap. The fixture creates the heap and records the starting usage
// before a test, then requires both figures to be back at rest before it shuts the heap down. The
// lifecycle and thread tests stand outside the fixture and call Create and Shutdown themselves.
uint32_t UsedBytes() {
    uint32_t used = 0, total = 0;
    AsyncHeap::GetUsage(&used, &total);
    return used;
}

// A raw block the engine heap handed out carries its header and size.
bool FromEngineHeap(const AsyncHeap::BlockHeader* h) {
    // The engine heap's header starts 16 bytes before the raw pointer, not before the pointer the
    // caller got from Alloc.
    const auto* mh = reinterpret_cast<const MemoryBlockHeader*>(static_cast<const char*>(h->raw) - 16);
    // The magic is compared first, so GetAllocSize is not asked about a pointer without an engine
    // header.
    return mh->magic == Memory::kBlockMagic && Memory::GetAllocSize(h->raw) == h->rawSize;
}

TEST(AsyncHeapLifecycle, NothingIsServedBeforeCreateOrAfterShutdown) {
    AsyncHeap::Shutdown();  // left by another test, if any
    EXPECT_FALSE(AsyncHeap::Exists());
    EXPECT_EQ(AsyncHeap::Alloc(64, 16), nullptr);
    AsyncHeap::BlockList list;
    EXPECT_EQ(AsyncHeap::AllocInList(&list, 64, 16), nullptr);
    EXPECT_EQ(list.count, 0);
    // Without a heap the answer is "under pressure", even though usage reads as zero.
    EXPECT_TRUE(AsyncHeap::IsUnderPressure());
    // Starting from 1 shows that GetUsage writes zeros when there is no heap, rather than leaving
    // its outputs alone.
    uint32_t used = 1, total = 1;
    AsyncHeap::GetUsage(&used, &total);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(total, 0u);
    AsyncHeap::Free(nullptr);
    AsyncHeap::FreeList(&list);
    Memory::InitializeAllocators();
    EXPECT_EQ(GetAsyncAllocator()->Alloc(64, 16), nullptr);

    ASSERT_TRUE(AsyncHeap::Create());
    ASSERT_TRUE(AsyncHeap::Create());  // a second call keeps the heap
    EXPECT_TRUE(AsyncHeap::Exists());
    AsyncHeap::GetUsage(&used, &total);
    EXPECT_EQ(total, AsyncHeap::kRegionBytes);
    // An empty region already reports 8 bytes in use, so later checks compare with that figure and
    // not with zero.
    EXPECT_EQ(used, 8u);
    EXPECT_FALSE(AsyncHeap::IsUnderPressure());
    void* p = GetAsyncAllocator()->Alloc(64, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(UsedBytes(), 8u);
    GetAsyncAllocator()->Free(p);
    EXPECT_EQ(UsedBytes(), 8u);

    AsyncHeap::Shutdown();
    EXPECT_FALSE(AsyncHeap::Exists());
    EXPECT_EQ(AsyncHeap::Alloc(64, 16), nullptr);
    // The heap comes back after a restart.
    ASSERT_TRUE(AsyncHeap::Create());
    EXPECT_EQ(UsedBytes(), 8u);
    AsyncHeap::Shutdown();
}

// Gives a test a running heap and checks for leaks afterwards: a block left allocated shows up
// either in the region's usage or in the spilled bytes.
class AsyncHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AsyncHeap::Create());
        base_ = UsedBytes();
    }
    void TearDown() override {
        // Both figures must be read before Shutdown, because GetUsage reports zero once the heap
        // is gone and would hide a leak.
        EXPECT_EQ(UsedBytes(), base_);
        EXPECT_EQ(AsyncHeap::GetSpilledBytes(), 0u);
        AsyncHeap::Shutdown();
    }
    uint32_t base_ = 0;
};

TEST_F(AsyncHeapTest, BlocksArePaddedAndAligned) {
    struct Case {
        size_t size, alignment, rawSize;
    };
    // Raw size is size + alignment + 39: 40 bytes in front of the block plus at most alignment - 1
    // of padding. So {100, 16} gives 155. Alignments 0 and 1 both count as 1, and 24 is rounded up
    // to 32, giving 100 + 32 + 39 = 171.
    const Case cases[] = {
        {100, 16, 155}, {100, 8, 147},  {1, 1, 41},         {100, 0, 140},      {0, 16, 55},
        {64, 64, 167},  {100, 24, 171}, {4000, 4096, 8135}, {65536, 32, 65607},
    };
    for (const Case& c : cases) {
        auto* p = static_cast<char*>(AsyncHeap::Alloc(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.size;
        const AsyncHeap::BlockHeader* h = AsyncHeap::HeaderOf(p);
        auto* raw = static_cast<char*>(h->raw);
        EXPECT_EQ(h->rawSize, c.rawSize) << c.size << " at " << c.alignment;
        // Recovers the alignment really applied from the raw size. For {100, 24} that is 171 - 100
        // - 39 = 32, so the pointer is tested against 32.
        const size_t alignment = c.alignment < 2 ? 1 : h->rawSize - c.size - 39;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << c.alignment;
        EXPECT_GE(p - raw, 40) << c.alignment;
        EXPECT_LE(p + c.size, raw + h->rawSize);
        EXPECT_EQ(h->list, nullptr);
        EXPECT_EQ(AsyncHeap::GetSpilledBytes(), 0u);
        std::memset(p, 0xC3, c.size);
        AsyncHeap::Free(p);
    }
}

TEST_F(AsyncHeapTest, FullRegionSpillsToTheEngineHeap) {
    // Half of the 8 MiB region is taken first, so the 5 MiB request below cannot fit in what
    // remains.
    void* half = AsyncHeap::Alloc(4 << 20, 16);
    ASSERT_NE(half, nullptr);
    EXPECT_FALSE(AsyncHeap::IsUnderPressure());

    auto* spilled = static_cast<char*>(AsyncHeap::Alloc(5 << 20, 16));
    ASSERT_NE(spilled, nullptr);
    const AsyncHeap::BlockHeader* h = AsyncHeap::HeaderOf(spilled);
    EXPECT_TRUE(FromEngineHeap(h));
    EXPECT_EQ(AsyncHeap::GetSpilledBytes(), h->rawSize);
    // The region is only about half full here, so the pressure comes from the spilled block. It
    // clears once that block is freed, while the first one is still held.
    EXPECT_TRUE(AsyncHeap::IsUnderPressure());
    std::memset(spilled, 1, 5 << 20);

    AsyncHeap::Free(spilled);
    EXPECT_EQ(AsyncHeap::GetSpilledBytes(), 0u);
    EXPECT_FALSE(AsyncHeap::IsUnderPressure());
    AsyncHeap::Free(half);
}

// The region's count moves in steps of 8 bytes (TLSF block sizes) plus 16,
// so 90% of 8 MiB itself is never reached; the nearest counts on either side
// are checked.
TEST_F(AsyncHeapTest, PressureAboveNinetyPercent) {
    const uint32_t limit = uint32_t(0.9f * float(AsyncHeap::kRegionBytes));  // 7549747
    // Rounds down to the highest count the region can show without passing the limit. With base_
    // at 8, (7549747 - 24) & ~7 is 7549720, so below is 7549744 and the next step is 7549752.
    const uint32_t below = base_ + 16 + ((limit - base_ - 16) & ~7u);
    // A block whose raw size is a multiple of 8 adds exactly raw size + 16.
    auto sizeFor = [&](uint32_t target) { return size_t(target - base_ - 16 - 8 - 39); };

    void* p = AsyncHeap::Alloc(sizeFor(below), 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(UsedBytes(), below);
    EXPECT_LE(double(below) / AsyncHeap::kRegionBytes, 0.9);
    EXPECT_FALSE(AsyncHeap::IsUnderPressure());
    AsyncHeap::Free(p);

    p = AsyncHeap::Alloc(sizeFor(below + 8), 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(UsedBytes(), below + 8);
    EXPECT_GT(double(below + 8) / AsyncHeap::kRegionBytes, 0.9);
    EXPECT_TRUE(AsyncHeap::IsUnderPressure());
    AsyncHeap::Free(p);
    EXPECT_FALSE(AsyncHeap::IsUnderPressure());
}

TEST_F(AsyncHeapTest, OwnerListsLinkAndReleaseTogether) {
    AsyncHeap::BlockList list;
    void* a = AsyncHeap::AllocInList(&list, 100, 16);
    void* b = AsyncHeap::AllocInList(&list, 200, 16);
    void* c = AsyncHeap::AllocInList(&list, 300, 16);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.oldest, AsyncHeap::HeaderOf(a));
    EXPECT_EQ(list.newest, AsyncHeap::HeaderOf(c));
    EXPECT_EQ(AsyncHeap::HeaderOf(b)->list, &list);

    // Freeing the middle block has to join its two neighbours in both directions, and plain Free
    // does this without being given the list.
    AsyncHeap::Free(b);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.oldest, AsyncHeap::HeaderOf(a));
    EXPECT_EQ(list.newest, AsyncHeap::HeaderOf(c));
    EXPECT_EQ(list.oldest->newer, list.newest);
    EXPECT_EQ(list.newest->older, list.oldest);

    // The oldest and the newest unlink too; a spilled block joins the list.
    AsyncHeap::Free(a);
    EXPECT_EQ(list.oldest, AsyncHeap::HeaderOf(c));
    EXPECT_EQ(list.oldest->older, nullptr);
    // At 9 MiB the request is larger than the whole region, so it must spill. The count is 2
    // because only c and this block are still linked.
    void* big = AsyncHeap::AllocInList(&list, 9 << 20, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_GT(AsyncHeap::GetSpilledBytes(), 0u);
    EXPECT_EQ(list.count, 2);

    // One call releases a region block and a spilled block together; TearDown confirms that both
    // figures dropped.
    AsyncHeap::FreeList(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.oldest, nullptr);
    EXPECT_EQ(list.newest, nullptr);
    AsyncHeap::FreeList(&list);  // an empty list is left alone
}

TEST_F(AsyncHeapTest, ForeignAndOversizedRequestsAreRefused) {
    alignas(16) char notABlock[128] = {};
    ::testing::internal::CaptureStderr();
    // Pointing 64 bytes in keeps the bytes just before the pointer inside the zeroed array, so
    // looking for a block header there reads valid memory.
    AsyncHeap::Free(notABlock + 64);
    // A request of 2^40 bytes is refused outright instead of being spilled.
    EXPECT_EQ(AsyncHeap::Alloc(size_t(1) << 40, 16), nullptr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not a block"), std::string::npos) << log;
    EXPECT_NE(log.find("too large"), std::string::npos) << log;
}

// Eight threads allocate, release and list blocks at once; their sizes fill
// the region, so spills and releases into the engine heap interleave.
TEST(AsyncHeapThreads, EightThreadsAllocateReleaseAndSpill) {
    ASSERT_TRUE(AsyncHeap::Create());
    const uint32_t base = UsedBytes();
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t; failures can
        // be shared by reference because the threads are joined before it goes out of scope.
        threads.emplace_back([t, &failures] {
            AsyncHeap::BlockList list;
            std::vector<std::pair<unsigned char*, size_t>> live;
            uint32_t seed = 40503u * uint32_t(t + 7);
            for (int i = 0; i < 1500; ++i) {
                // Unsigned wraparound makes this a repeatable sequence per thread. Multiplier and
                // increment are both odd, so the low bit flips at each step and listed and
                // unlisted blocks alternate.
                seed = seed * 1664525u + 1013904223u;
                // Sizes run from 1 to 262144 bytes and alignments from 8 to 64. Eight threads
                // holding 12 blocks of about 128 KiB come to some 12 MiB, more than the region
                // holds.
                const size_t size = 1 + (seed >> 8) % (256 << 10);
                const size_t alignment = size_t(8) << ((seed >> 4) % 4);
                const bool listed = seed & 1;
                auto* p = static_cast<unsigned char*>(listed ? AsyncHeap::AllocInList(&list, size, alignment)
                                                             : AsyncHeap::Alloc(size, alignment));
                if (!p || reinterpret_cast<uintptr_t>(p) % alignment) {
                    failures.fetch_add(1);
                    continue;
                }
                // The block is filled with the thread's number, so a write by another thread into
                // the same memory can be noticed later.
                std::memset(p, t, size);
                // Listed blocks stay out of live: FreeList may release them at any later step, and
                // freeing them again from here would be a double free.
                if (!listed) live.emplace_back(p, size);
                if (live.size() > 12) {
                    auto [q, n] = live[(seed >> 16) % live.size()];
                    // Samples one byte in 997 to keep the check cheap on large blocks.
                    for (size_t k = 0; k < n; k += 997)
                        if (q[k] != t) failures.fetch_add(1);
                    AsyncHeap::Free(q);
                    live.erase(std::find(live.begin(), live.end(), std::make_pair(q, n)));
                }
                // The low five bits run through all 32 values, so this comes up once in 32
                // iterations.
                if ((seed & 31) == 3) AsyncHeap::FreeList(&list);
                if ((seed & 15) == 9) (void)AsyncHeap::IsUnderPressure();
            }
            // The list lives on this thread's stack and its blocks' headers point to it, so it
            // must be emptied before the lambda returns.
            AsyncHeap::FreeList(&list);
            for (auto [q, n] : live)
                AsyncHeap::Free(q);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Read after the joins, when no thread can still be changing the figures.
    EXPECT_EQ(AsyncHeap::GetSpilledBytes(), 0u);
    EXPECT_EQ(UsedBytes(), base);
    AsyncHeap::Shutdown();
}

}  // namespace
