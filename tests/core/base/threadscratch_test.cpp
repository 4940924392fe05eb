// Thread scratch, TempBuffer, ScratchScope, and String::Format over them.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"

namespace {

// The main thread with a fresh 4 MiB buffer, as engine initialisation leaves
// it; the buffer lives in the main context, so each test starts over.
class Scratch : public ::testing::Test {
protected:
    // Destroy has to come first: InitializeAllocators keeps a buffer that already exists, so
    // without it the mark left by the previous test would carry over into the next one.
    void SetUp() override {
        ThreadScratch::Destroy();
        Memory::InitializeAllocators();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // base.
        ASSERT_TRUE(ThreadScratch::Exists());
        base = static_cast<char*>(ThreadScratch::GetCurrentPointer());
    }
    // Start of the buffer, read while the mark is 0. Tests use it to turn an expected mark into an
    // expected address, such as base + 100.
    char* base = nullptr;
};

TEST_F(Scratch, MainThreadHasFourMiB) {
    EXPECT_EQ(ThreadScratch::GetCapacity(), 0x400000u);
    EXPECT_EQ(ThreadScratch::GetFreeBytes(), 0x400000u);
    EXPECT_EQ(ThreadScratch::GetMark(), 0u);
    // With the start on a 32-byte boundary, an offset that is a multiple of 16 is also an address
    // that is a multiple of 16, so later tests can expect exact offsets.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 32, 0u);
    // A second initialisation keeps the buffer.
    Memory::InitializeAllocators();
    EXPECT_EQ(ThreadScratch::GetCurrentPointer(), base);
}

TEST_F(Scratch, AllocRoundsTheMarkUpToTheAlignment) {
    ASSERT_EQ(ThreadScratch::Alloc(5, 1), base);
    EXPECT_EQ(ThreadScratch::GetMark(), 5u);
    // The mark stands at 5, so the block starts at the next multiple of 16, which is 16, and its
    // 10 bytes end at 26. The padding stays consumed.
    EXPECT_EQ(ThreadScratch::Alloc(10, 16), base + 16);
    EXPECT_EQ(ThreadScratch::GetMark(), 26u);
    // 256 is more than the 32-byte alignment checked for the base, so the offset depends on where
    // the buffer landed. The address is tested instead of a fixed offset.
    void* big = ThreadScratch::Alloc(8, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 256, 0u);
    // A block that does not fit is refused and the mark stays.
    const uint32_t mark = ThreadScratch::GetMark();
    // The request equals the whole capacity, and the mark is already above 0, so it cannot fit.
    EXPECT_EQ(ThreadScratch::Alloc(0x400000, 1), nullptr);
    EXPECT_EQ(ThreadScratch::GetMark(), mark);
    // Rewinding goes back only, never forward.
    ThreadScratch::SetMark(5);
    EXPECT_EQ(ThreadScratch::GetMark(), 5u);
    ThreadScratch::SetMark(1000);
    EXPECT_EQ(ThreadScratch::GetMark(), 5u);
}

TEST_F(Scratch, WhileAcquiredNothingElseIsLentOut) {
    ThreadScratch::Alloc(100, 1);
    void* outer = ThreadScratch::Acquire();
    // The loan begins at the current mark, directly after the 100 bytes handed out before it.
    ASSERT_EQ(outer, base + 100);
    EXPECT_TRUE(ThreadScratch::IsAcquired());
    // Free space reads 0 for as long as the loan lasts, although the mark still stands at 100.
    // That is also why the small Alloc below gets null.
    EXPECT_EQ(ThreadScratch::GetFreeBytes(), 0u);
    EXPECT_EQ(ThreadScratch::Alloc(16, 16), nullptr);
    // A nested acquire is refused, and its release cannot end the outer loan.
    void* inner = ThreadScratch::Acquire();
    EXPECT_EQ(inner, nullptr);
    // The refused acquire gave null, so this release passes null and must leave the outer loan in
    // place.
    ThreadScratch::Release(inner);
    EXPECT_TRUE(ThreadScratch::IsAcquired());
    ThreadScratch::Release(outer);
    EXPECT_FALSE(ThreadScratch::IsAcquired());
    EXPECT_EQ(ThreadScratch::GetMark(), 100u);  // the loan never moved the mark
    EXPECT_EQ(ThreadScratch::GetFreeBytes(), 0x400000u - 100);
}

TEST_F(Scratch, ScratchScopeRewindsToItsStart) {
    ThreadScratch::Alloc(40, 1);
    {
        // Opened at mark 40. The 1000 bytes start at 48, the next multiple of 16, and end at 1048.
        ScratchScope scope;
        EXPECT_NE(scope.Alloc(1000, 16), nullptr);
        {
            // Starts at 1048 and takes 64 bytes, up to 1112. Its end rewinds to 1048 and not to
            // 40, so the outer scope's block stays reserved, as the check after it shows.
            ScratchScope inner;
            EXPECT_NE(inner.Alloc(64, 8), nullptr);
        }
        EXPECT_GT(ThreadScratch::GetMark(), 1000u);
        // 8 MiB is twice the whole buffer, so the refusal does not depend on the mark.
        EXPECT_EQ(scope.Alloc(0x800000, 1), nullptr);  // callers must handle null
    }
    EXPECT_EQ(ThreadScratch::GetMark(), 40u);
}

TEST_F(Scratch, TempBufferFromScratchOrHeap) {
    TempBuffer small;
    void* p = small.Allocate(256, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(small.IsFromHeap());
    // The refused second request takes no scratch either: the mark checked next is still the 256
    // of the first block.
    EXPECT_EQ(small.Allocate(16, 16), nullptr);  // already holds a buffer
    EXPECT_EQ(ThreadScratch::GetMark(), 256u);

    // Larger than the free space: from the heap, and the mark is left alone.
    TempBuffer large;
    void* q = large.Allocate(0x500000, 64);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(large.IsFromHeap());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    // Writes all 5 MiB, so the heap block has to be usable over its full length and not just at
    // its start.
    std::memset(q, 1, 0x500000);
    large.Free();
    EXPECT_EQ(large.GetBuffer(), nullptr);
    EXPECT_EQ(ThreadScratch::GetMark(), 256u);

    // Freeing the scratch-backed buffer rewinds the mark to where it stood before Allocate, here
    // from 256 to 0.
    small.Free();
    EXPECT_EQ(ThreadScratch::GetMark(), 0u);
    TempBuffer none;
    EXPECT_EQ(none.Allocate(0, 16), nullptr);
    EXPECT_EQ(none.Allocate(-5, 16), nullptr);
}

// Built with a size, the buffer holds its bytes from the start: from the
// scratch while it has room (the mark moves), else from the heap.
TEST_F(Scratch, TempBufferBuiltWithASizeHoldsItsBytesAtOnce) {
    // The rows cover scratch, heap, zero and negative sizes. Each starts at mark 0, so
    // markWhileHeld is the size itself for scratch (128) and 0 wherever the scratch is not used.
    const struct {
        int32_t size;
        size_t alignment;
        bool held;
        bool fromHeap;
        uint32_t markWhileHeld;
    } cases[] = {
        {128, 16, true, false, 128u},
        {0x500000, 64, true, true, 0u},
        {0, 16, false, false, 0u},
        {-3, 16, false, false, 0u},
    };
    for (const auto& c : cases) {
        {
            // Lives in its own block so that the destructor has run before the mark is compared
            // with 0 below.
            TempBuffer buffer(c.size, c.alignment);
            EXPECT_EQ(buffer.GetBuffer() != nullptr, c.held) << c.size;
            EXPECT_EQ(buffer.IsFromHeap(), c.fromHeap) << c.size;
            // A refused size is reported as 0, so the -3 row expects 0 and not -3.
            EXPECT_EQ(buffer.GetSize(), c.held ? c.size : 0) << c.size;
            if (c.held) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetBuffer()) % c.alignment, 0u);
            }
            EXPECT_EQ(ThreadScratch::GetMark(), c.markWhileHeld) << c.size;
        }
        EXPECT_EQ(ThreadScratch::GetMark(), 0u) << c.size;
    }
}

TEST_F(Scratch, FormatWritesIntoTheScratchAndLeavesItAsItWas) {
    EXPECT_EQ(String::Format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(ThreadScratch::GetMark(), 0u);
    EXPECT_FALSE(ThreadScratch::IsAcquired());
}

TEST_F(Scratch, FormatIsCutAtTheFreeSpaceLessOne) {
    // Leaves 6 bytes: room for five characters and the terminating null, hence "abcde" from ten
    // letters.
    ThreadScratch::Alloc(0x400000 - 6, 1);
    ASSERT_EQ(ThreadScratch::GetFreeBytes(), 6u);
    EXPECT_EQ(String::Format("%s", "abcdefghij"), "abcde");
    // Four digits and the terminator need 5 of the 6 bytes. The same 6 are available again because
    // the call before gave its space back.
    EXPECT_EQ(String::Format("%d", 1234), "1234");
}

TEST_F(Scratch, FormatNestsInsideAnOuterLoan) {
    char* loan = static_cast<char*>(ThreadScratch::Acquire());
    ASSERT_NE(loan, nullptr);
    // A known pattern over the first 4096 bytes of the loan, so that any write by Format into that
    // stretch shows up in the loop at the end.
    std::memset(loan, 'Z', 4096);
    EXPECT_EQ(String::Format("%d-%s", 7, "x"), "7-x");
    // Longer than the local buffer of the fallback: still whole.
    const String longText(1000, 'q');
    const String formatted = String::Format("<%s>", longText.c_str());
    EXPECT_EQ(formatted.size(), 1002u);
    EXPECT_EQ(formatted, "<" + longText + ">");
    // The outer owner's loan is intact and still marked.
    EXPECT_TRUE(ThreadScratch::IsAcquired());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(loan[i], 'Z') << i;
    ThreadScratch::Release(loan);
    EXPECT_FALSE(ThreadScratch::IsAcquired());
}

TEST_F(Scratch, FormatWithAFullScratchStillFormats) {
    // Takes every byte. With 6 bytes left the text was cut, but with none left it is expected
    // whole.
    ThreadScratch::Alloc(0x400000, 1);
    ASSERT_EQ(ThreadScratch::GetFreeBytes(), 0u);
    EXPECT_EQ(String::Format("%d-%s", 7, "x"), "7-x");
}

TEST(ScratchThreads, ThreadWithoutContextHasNone) {
    Thread::InitMainThread();
    // A plain std::thread, not started through Thread::Create, has no thread context. Create
    // therefore leaves it without a buffer, and each query answers with null or 0.
    std::thread foreign([] {
        ThreadScratch::Create(4096);
        EXPECT_FALSE(ThreadScratch::Exists());
        EXPECT_EQ(ThreadScratch::Acquire(), nullptr);
        EXPECT_EQ(ThreadScratch::Alloc(16, 16), nullptr);
        EXPECT_EQ(ThreadScratch::GetFreeBytes(), 0u);
        EXPECT_EQ(ThreadScratch::GetCurrentPointer(), nullptr);
        TempBuffer t;
        // Without a scratch buffer the request goes to the heap, so callers still get their memory
        // on such a thread.
        EXPECT_NE(t.Allocate(64, 16), nullptr);
        EXPECT_TRUE(t.IsFromHeap());
        EXPECT_EQ(String::Format("%d-%s", 7, "x"), "7-x");
    });
    foreign.join();
}

// The process-wide total follows every buffer: the main thread's, and an
// engine thread's from its start until the thread has ended.
TEST(ScratchThreads, TotalBytesCountsEveryLiveBuffer) {
    Memory::InitializeAllocators();
    ASSERT_TRUE(ThreadScratch::Exists());
    // Later totals are compared with this value instead of a fixed number, so buffers that other
    // threads may already hold do not matter.
    const uint64_t withMain = ThreadScratch::GetTotalBytes();
    ASSERT_GE(withMain, ThreadScratch::GetCapacity());
    ThreadScratch::Destroy();
    EXPECT_EQ(ThreadScratch::GetTotalBytes(), withMain - 0x400000u);
    Memory::InitializeAllocators();
    EXPECT_EQ(ThreadScratch::GetTotalBytes(), withMain);

    // Filled in by the engine thread and read only after Join, so the plain field needs no atomic.
    struct Seen {
        uint64_t total = 0;
    } seen;
    ThreadParams p;
    p.mName = "ScratchTotal";
    p.mScratchSize = 65536;
    p.mpUserData = &seen;
    p.mpEntry = [](void* user) { static_cast<Seen*>(user)->total = ThreadScratch::GetTotalBytes(); };
    Thread* thread = Thread::Create(p);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    delete thread;
    // Sampled while the thread was running, so it includes that thread's own 65536 bytes. After
    // Join the total is back to withMain.
    EXPECT_EQ(seen.total, withMain + 65536u);
    EXPECT_EQ(ThreadScratch::GetTotalBytes(), withMain);
}

TEST(ScratchThreads, EveryEngineThreadFormatsInItsOwnBuffer) {
    constexpr int kThreads = 8;
    // One element per thread, so no two threads write the same flag. The array outlives the
    // threads because each is joined before the function ends.
    struct Work {
        int index;
        bool ok = true;
    } work[kThreads];
    Thread* threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        work[i].index = i;
        ThreadParams p;
        p.mName = String::Format("Formatter%d", i);
        p.mScratchSize = 4096;
        p.mpUserData = &work[i];
        p.mpEntry = [](void* user) {
            auto* w = static_cast<Work*>(user);
            for (int k = 0; k < 2000; ++k) {
                // Must be inside the loop: 2000 blocks of 64 bytes come to 128000 bytes, far
                // beyond the 4096-byte buffer, so each round has to rewind before the next.
                ScratchScope scope;
                auto* block = static_cast<int*>(scope.Alloc(64, 16));
                if (!block) w->ok = false;
                const String s = String::Format("%d:%d", w->index, k);
                // The expected text is built with std::to_string, independently of the scratch, so
                // a thread that saw another's text in its buffer would clear ok.
                if (s != String(std::to_string(w->index) + ":" + std::to_string(k))) w->ok = false;
            }
            if (ThreadScratch::GetMark() != 0) w->ok = false;
        };
        threads[i] = Thread::Create(p);
        ASSERT_NE(threads[i], nullptr);
    }
    for (int i = 0; i < kThreads; ++i) {
        threads[i]->Join();
        EXPECT_TRUE(work[i].ok) << i;
        delete threads[i];
    }
}

}  // namespace
