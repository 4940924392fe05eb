// Engine heap: budget, block layout, counters, allocators and thread safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/core/base/thread.h"
#include "platform/os/heap.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kMiB = 1ull << 20;

struct BudgetCase {
    const char* what;
    bool ok;
    uint64_t physical;
    uint64_t virtualSpace;
    uint64_t budget;
};

TEST(MemoryBudget, FromInjectedFigures) {
    const BudgetCase cases[] = {
        {"8 GiB", true, 8 * kGiB, 1ull << 47, 7 * kGiB + 512 * kMiB},
        {"1 GiB raised to the floor", true, 1 * kGiB, 1ull << 47, 1 * kGiB},
        {"16 GiB cut to the ceiling", true, 16 * kGiB, 1ull << 47, 12 * kGiB},
        {"64 GiB", true, 64 * kGiB, 1ull << 47, 12 * kGiB},
        {"under 512 MiB", true, 256 * kMiB, 1ull << 47, 1 * kGiB},
        {"address space smaller than memory", true, 16 * kGiB, 4 * kGiB, 3 * kGiB + 512 * kMiB},
        {"query failed", false, 0, 0, 1 * kGiB},
    };
    for (const BudgetCase& c : cases) {
        os::MemoryFigures f;
        f.ok = c.ok;
        f.totalPhysical = c.physical;
        f.totalVirtual = c.virtualSpace;
        os::SetMemoryFiguresOverride(&f);
        EXPECT_EQ(Memory::ComputeBudgetFromMachine(), c.budget) << c.what;
        EXPECT_EQ(Memory::ComputeBudget(c.ok, c.physical, c.virtualSpace), c.budget) << c.what;
    }
    os::SetMemoryFiguresOverride(nullptr);
    EXPECT_GE(Memory::GetBudget(), Memory::kMinBudget);
    EXPECT_LE(Memory::GetBudget(), Memory::kMaxBudget);
}

TEST(MemoryBlocks, AlignmentAndHeader) {
    for (size_t alignment : {size_t(8), size_t(16), size_t(32), size_t(64), size_t(4096)}) {
        void* p = Memory::Alloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        EXPECT_EQ(Memory::GetAllocSize(p), 100u);
        auto* h = reinterpret_cast<const MemoryBlockHeader*>(static_cast<char*>(p) - 16);
        EXPECT_EQ(h->magic, Memory::kBlockMagic);
        EXPECT_EQ(h->alignment, int32_t(alignment));
        EXPECT_LE(h->rawOffset, 0);  // the raw block starts at or before the header
        std::memset(p, 0xAB, 100);
        Memory::Free(p);
    }
    // The recorded size is the size asked for, whatever the alignment.
    for (size_t size : {size_t(1), size_t(15), size_t(17), size_t(4096), size_t(1) << 20})
        for (size_t alignment : {size_t(8), size_t(16), size_t(64), size_t(4096)}) {
            void* p = Memory::Alloc(size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Memory::GetAllocSize(p), size) << size << " at " << alignment;
            Memory::Free(p);
        }
    EXPECT_EQ(Memory::GetAllocSize(nullptr), 0u);
    Memory::Free(nullptr);
}

TEST(MemoryBlocks, ZeroSizeNewGivesDistinctBlocks) {
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Memory::GetAllocSize(a), 0u);
    ::operator delete(a);
    ::operator delete(b);
}

TEST(MemoryBlocks, OperatorFormsUseTheEngineHeap) {
    auto* arr = new int[10];
    EXPECT_EQ(Memory::GetAllocSize(arr), 40u);
    delete[] arr;

    struct alignas(64) Wide {
        char bytes[64];
    };
    auto* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_EQ(Memory::GetAllocSize(w), 64u);
    delete w;

    void* h = operator new(24, int(eHeap_GP2));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 16, 0u);
    operator delete(h);

    HeapAllocParams params{eHeapTexture, 128};
    void* t = operator new[](10, params);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 128, 0u);
    operator delete[](t);
}

TEST(MemoryBlocks, OversizedRequestsFailWithNull) {
    const int64_t before = Memory::GetAllocatedBytes();
    EXPECT_EQ(Memory::Alloc(size_t(1) << 31, 16), nullptr);
    EXPECT_EQ(operator new(size_t(1) << 33, std::nothrow), nullptr);
    EXPECT_EQ(operator new(size_t(1) << 31, int(eHeap_GP1)), nullptr);
    // Nothing handed out, nothing counted.
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

// The throwing forms cannot hand back null: running out ends the process
// with the heap's message.
TEST(MemoryBlocksDeathTest, ThrowingFormsEndTheProcessWhenTheHeapRunsOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* p = ::operator new(size_t(1) << 33);
            std::printf("%p\n", p);
        },
        "Out of memory.*could not supply 8589934592 bytes");
    EXPECT_DEATH(
        {
            char* p = new char[size_t(1) << 33];
            std::printf("%p\n", static_cast<void*>(p));
        },
        "Out of memory");
}

TEST(MemoryCounter, MovesWithAllocReallocFree) {
    const int64_t base = Memory::GetAllocatedBytes();
    void* p = Memory::Alloc(100, 16);
    EXPECT_EQ(Memory::GetAllocatedBytes() - base, 100);
    p = Memory::Realloc(p, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Memory::GetAllocatedBytes() - base, 300);
    EXPECT_EQ(Memory::GetAllocSize(p), 300u);
    p = Memory::Realloc(p, 40);
    EXPECT_EQ(Memory::GetAllocatedBytes() - base, 40);
    Memory::Free(p);
    EXPECT_EQ(Memory::GetAllocatedBytes(), base);
}

// A request the heap does not serve hands nothing out, so the counter stays
// where it was: counting it would leave bytes behind that no free ever
// takes back, and the budget checks would see memory that is not in use.
TEST(MemoryCounter, RequestsTheHeapDoesNotServeAreNotCounted) {
    void* held = Memory::Alloc(100, 16);
    ASSERT_NE(held, nullptr);
    const struct {
        const char* what;
        void* (*request)(void* held);
    } cases[] = {
        {"an allocation beyond any heap", [](void*) { return Memory::Alloc(size_t(1) << 62, 16); }},
        {"a refused allocation",
         [](void*) {
             memory_hooks::SetThreadRefusesAllocations(true);
             void* p = Memory::Alloc(64, 16);
             memory_hooks::SetThreadRefusesAllocations(false);
             return p;
         }},
        {"a refused reallocation of null",
         [](void*) {
             memory_hooks::SetThreadRefusesAllocations(true);
             void* p = Memory::Realloc(nullptr, 64);
             memory_hooks::SetThreadRefusesAllocations(false);
             return p;
         }},
        {"growing a block beyond any heap", [](void* p) { return Memory::Realloc(p, size_t(1) << 62); }},
    };
    for (const auto& c : cases) {
        const int64_t before = Memory::GetAllocatedBytes();
        EXPECT_EQ(c.request(held), nullptr) << c.what;
        EXPECT_EQ(Memory::GetAllocatedBytes(), before) << c.what;
    }
    EXPECT_EQ(Memory::GetAllocSize(held), 100u) << "a failed resize keeps the block";
    Memory::Free(held);
}

}  // namespace

// A reader of the counter sees a count that was true at one moment, even
// while other threads move bytes: here one thread allocates blocks and hands
// each to another that frees it, so the true count never falls below what it
// was before they began. A sum of per-thread figures read one after the other
// can catch the free and miss the allocation, and read below it. The check
// runs in a process of its own, where no other thread allocates or frees.
// Exits with 0 when no reading fell below the count before the two began.
[[noreturn]] static void ReadTheCounterWhileBlocksMove() {
    constexpr int kRounds = 100000;
    std::atomic<void*> handed{nullptr};
    std::atomic<bool> started{false}, done{false}, read{false};
    // The freeing thread's first free comes before the allocating
    // thread's first allocation, so a reader meets the allocating
    // thread's figure first. Neither thread ends (and frees what the
    // library holds for it) before the reading is over.
    std::thread freer([&] {
        Memory::Free(Memory::Alloc(16, 16));
        started.store(true);
        for (int i = 0; i < kRounds; ++i) {
            void* block;
            while (!(block = handed.exchange(nullptr, std::memory_order_acq_rel)))
                std::this_thread::yield();
            Memory::Free(block);
        }
        while (!read.load())
            std::this_thread::yield();
    });
    while (!started.load())
        std::this_thread::yield();
    const int64_t base = Memory::GetAllocatedBytes();
    std::thread allocator([&] {
        for (int i = 0; i < kRounds; ++i) {
            void* block = Memory::Alloc(4096, 16);
            while (handed.load(std::memory_order_acquire) != nullptr)
                std::this_thread::yield();
            handed.store(block, std::memory_order_release);
        }
        done.store(true);
        while (!read.load())
            std::this_thread::yield();
    });
    int64_t lowest = base;
    while (!done.load())
        lowest = std::min(lowest, Memory::GetAllocatedBytes());
    read.store(true);
    allocator.join();
    freer.join();
    std::_Exit(lowest >= base ? 0 : 1);
}

TEST(MemoryCounterDeathTest, AReaderSeesACountThatWasTrueAtOneMoment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadTheCounterWhileBlocksMove(), ::testing::ExitedWithCode(0), "");
}

namespace {

TEST(MemoryRealloc, NullAllocatesWithAlignment8AndContentsSurvive) {
    char* p = static_cast<char*>(Memory::Realloc(nullptr, 50));
    ASSERT_NE(p, nullptr);
    auto* h = reinterpret_cast<const MemoryBlockHeader*>(p - 16);
    EXPECT_EQ(h->alignment, 8);
    for (int i = 0; i < 50; ++i)
        p[i] = char(i);
    p = static_cast<char*>(Memory::Realloc(p, 100000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(p[i], char(i));
    Memory::Free(p);
}

TEST(MemoryRealloc, HighAlignmentKeepsAlignmentAndContents) {
    // Grow through many sizes so the heap moves the block more than once.
    char* p = static_cast<char*>(Memory::Alloc(64, 256));
    for (int i = 0; i < 64; ++i)
        p[i] = char(i * 3);
    for (size_t size : {size_t(5000), size_t(70000), size_t(300000), size_t(1 << 21)}) {
        p = static_cast<char*>(Memory::Realloc(p, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(p[i], char(i * 3)) << size;
    }
    Memory::Free(p);
}

TEST(MemoryNames, HeapAndAllocTypeTables) {
    EXPECT_STREQ(Memory::GetHeapName(eHeap_GP1Preferred), "eHeap_GP1Preferred");
    EXPECT_STREQ(Memory::GetHeapName(eHeap_All), "eHeap_All");
    EXPECT_STREQ(Memory::GetHeapName(eHeapShader), "eHeapShader");
    EXPECT_STREQ(Memory::GetHeapName(7), "Unknown heap type");
    EXPECT_STREQ(Memory::GetHeapName(-4), "Unknown heap type");
    EXPECT_STREQ(Memory::GetAllocTypeName(eErrorAlloc), "eErrorAlloc");
    EXPECT_STREQ(Memory::GetAllocTypeName(eLuaAlloc), "eLuaAlloc");
    EXPECT_STREQ(Memory::GetAllocTypeName(eUnknownCachedResource), "eUnknownCachedResource");
    EXPECT_STREQ(Memory::GetAllocTypeName(eOverhead), "eOverhead");
    EXPECT_STREQ(Memory::GetAllocTypeName(23), "Unknown alloc type");
    EXPECT_STREQ(Memory::GetAllocTypeName(-2), "Unknown alloc type");
}

TEST(MemoryAllocators, InstallServeAndShutdown) {
    AsyncHeap::Shutdown();  // left by another test, if any
    Memory::ShutdownAllocators();
    EXPECT_EQ(GetDefaultAllocator(), nullptr);
    EXPECT_EQ(GetAsyncAllocator(), nullptr);
    Memory::InitializeAllocators();
    ASSERT_NE(GetDefaultAllocator(), nullptr);
    ASSERT_NE(GetAsyncAllocator(), nullptr);
    void* p = GetDefaultAllocator()->Alloc(77, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    EXPECT_EQ(Memory::GetAllocSize(p), 77u);
    GetDefaultAllocator()->Free(p);
    // Before the async heap exists its allocator refuses.
    EXPECT_EQ(GetAsyncAllocator()->Alloc(64, 16), nullptr);
    // Installing twice keeps the same objects.
    QVAllocator* def = GetDefaultAllocator();
    Memory::InitializeAllocators();
    EXPECT_EQ(GetDefaultAllocator(), def);
}

TEST(MemoryFailureCounters, TakeReturnsTheTotalThenZero) {
    Memory::RecordFailedAllocation(100);
    Memory::RecordFailedAllocation(28);
    Memory::RecordFailedGpuAllocation(50);
    EXPECT_EQ(Memory::TakeFailedAllocationBytes(), 128);
    EXPECT_EQ(Memory::TakeFailedAllocationBytes(), 0);
    EXPECT_EQ(Memory::TakeFailedGpuAllocationBytes(), 50);
    EXPECT_EQ(Memory::TakeFailedGpuAllocationBytes(), 0);
}

TEST(MemoryFailureCountersThreads, ThreadWithoutContextRecordsNothing) {
    Thread::InitMainThread();
    Memory::RecordFailedAllocation(7);
    std::thread foreign([] {
        Memory::RecordFailedAllocation(100);
        Memory::RecordFailedGpuAllocation(50);
        EXPECT_EQ(Memory::TakeFailedAllocationBytes(), 0);
        EXPECT_EQ(Memory::TakeFailedGpuAllocationBytes(), 0);
    });
    foreign.join();
    // Each thread keeps its own counters.
    EXPECT_EQ(Memory::TakeFailedAllocationBytes(), 7);
}

TEST(HeapThreads, EightThreadAllocFreeStress) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    const int64_t base = Memory::GetAllocatedBytes();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char*> live;
            uint32_t seed = 2654435761u * uint32_t(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const size_t size = 16 + (seed >> 8) % 1009;
                const size_t alignment = size_t(16) << ((seed >> 4) % 3);
                auto* p = static_cast<unsigned char*>(Memory::Alloc(size, alignment));
                ASSERT_NE(p, nullptr);
                std::memset(p, t, size);
                live.push_back(p);
                if (live.size() > 32 || (seed & 1)) {
                    unsigned char* q = live[(seed >> 12) % live.size()];
                    const size_t n = Memory::GetAllocSize(q);
                    for (size_t k = 0; k < n; ++k)
                        ASSERT_EQ(q[k], t);
                    Memory::Free(q);
                    live.erase(std::find(live.begin(), live.end(), q));
                }
                if ((seed & 15) == 3 && !live.empty()) {
                    live.back() = static_cast<unsigned char*>(Memory::Realloc(live.back(), size * 2));
                    std::memset(live.back(), t, size * 2);
                }
            }
            for (unsigned char* p : live)
                Memory::Free(p);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(Memory::GetAllocatedBytes(), base);
}

}  // namespace
