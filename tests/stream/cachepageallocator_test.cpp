// The cache page allocator: reuse of kept pages, trimming, refused requests,
// start-up and shutdown, and pages coming back on other threads.
#include "gameengine/stream/cachepageallocator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gameengine/stream/datastreamcached.h"
#include "gameengine/stream/datastreamfactory.h"
#include "resourcetest.h"

namespace {

constexpr uint64_t kPage = CachePageAllocator::kPageSize;

// The allocator is global, and mpPages is a plain pointer to it. Shutdown in TearDown releases the
// pages it keeps, so each test starts with an empty free list.
class CachePages : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        CachePageAllocator::Initialize();
        mpPages = CachePageAllocator::Get();
        ASSERT_NE(mpPages, nullptr);
    }
    void TearDown() override { CachePageAllocator::Shutdown(); }

    CachePageAllocator* mpPages = nullptr;
};

TEST_F(CachePages, TheLastPageFreedIsTheFirstReused) {
    void* a = mpPages->Alloc(kPage, 32);
    void* b = mpPages->Alloc(kPage, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    mpPages->Free(a);
    mpPages->Free(b);
    EXPECT_EQ(mpPages->GetFreeCount(), 2u);
    // The free list works as a stack: a was freed first and b last, so b comes out first and then
    // a.
    EXPECT_EQ(mpPages->Alloc(kPage, 32), b);
    // A request of 16 bytes still takes a whole kept page.
    EXPECT_EQ(mpPages->Alloc(16, 8), a);
    EXPECT_EQ(mpPages->GetFreeCount(), 0u);
    // The free list is empty and both earlier pages are in use, so this one has to be new.
    void* fresh = mpPages->Alloc(kPage, 32);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    mpPages->Free(a);
    mpPages->Free(b);
    mpPages->Free(fresh);
}

// Asks for a single byte with no alignment need and must still get a full, aligned page; the
// memset writes all of it.
TEST_F(CachePages, EveryPageIsWholeAndAligned) {
    void* page = mpPages->Alloc(1, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % CachePageAllocator::kPageAlignment, 0u);
    EXPECT_GE(Memory::GetAllocSize(page), kPage);
    std::memset(page, 0x5A, kPage);
    mpPages->Free(page);
}

// The first request is one byte too large. The second fits by size but asks for an alignment of
// 64, which is refused. Freeing null must not add an entry to the free list.
TEST_F(CachePages, RequestsThatDoNotFitAPageAreRefused) {
    EXPECT_EQ(mpPages->Alloc(kPage + 1, 16), nullptr);
    EXPECT_EQ(mpPages->Alloc(64, 64), nullptr);
    mpPages->Free(nullptr);
    EXPECT_EQ(mpPages->GetFreeCount(), 0u);
}

TEST_F(CachePages, TrimReleasesWholePagesUntilEnoughWent) {
    struct {
        uint64_t bytes;
        // The byte count is rounded up to whole pages, so kPage + 1 releases two. The largest
        // possible request stops at the three pages there are.
        uint32_t released;
    } const cases[] = {{0, 0}, {1, 1}, {kPage, 1}, {kPage + 1, 2}, {2 * kPage, 2}, {UINT64_MAX, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        void* pages[3];
        for (void*& p : pages)
            p = mpPages->Alloc(kPage, 32);
        for (void* p : pages)
            mpPages->Free(p);
        // Taken after the pages were freed: kept pages still count as allocated on the heap, so
        // only the trim can lower the figure.
        const int64_t heapBefore = Memory::GetAllocatedBytes();
        EXPECT_EQ(CachePageAllocator::Trim(c.bytes), c.released * kPage);
        EXPECT_EQ(mpPages->GetFreeCount(), 3u - c.released);
        // At least, not exactly, since a heap block may be larger than the page asked for.
        EXPECT_GE(heapBefore - Memory::GetAllocatedBytes(), int64_t(c.released * kPage));
        // The pages kept are the ones freed first (the head goes first).
        if (c.released == 1) {
            void* reused = mpPages->Alloc(kPage, 32);
            // Pages 0, 1 and 2 were freed in that order, so page 2 was at the head and went first,
            // leaving page 1 next in line.
            EXPECT_EQ(reused, pages[1]);
            mpPages->Free(reused);
        }
        // Empties the list so that the next case again starts with exactly three kept pages.
        CachePageAllocator::Trim(UINT64_MAX);
    }
}

// Puts a page on the free list first, so Trim would have something to release if the allocator
// were still up.
TEST_F(CachePages, TrimDoesNothingWhileTheAllocatorIsDown) {
    mpPages->Free(mpPages->Alloc(kPage, 32));
    CachePageAllocator::Shutdown();
    EXPECT_EQ(CachePageAllocator::Get(), nullptr);
    EXPECT_EQ(CachePageAllocator::Trim(1), 0u);
}

TEST_F(CachePages, ShutdownReleasesKeptPagesAndLaterFreesGoToTheHeap) {
    // Both pages are taken before either is freed, so they are distinct: one is on the free list
    // at shutdown, the other still in use.
    void* kept = mpPages->Alloc(kPage, 32);
    void* held = mpPages->Alloc(kPage, 32);
    mpPages->Free(kept);
    const int64_t heapBefore = Memory::GetAllocatedBytes();
    CachePageAllocator::Shutdown();
    EXPECT_GE(heapBefore - Memory::GetAllocatedBytes(), int64_t(kPage));
    // A stream released after shutdown still frees through its allocator.
    mpPages->Free(held);
    EXPECT_EQ(mpPages->GetFreeCount(), 0u);
    EXPECT_GE(heapBefore - Memory::GetAllocatedBytes(), int64_t(2 * kPage));

    CachePageAllocator::Initialize();
    EXPECT_EQ(CachePageAllocator::Get(), mpPages);
    // A second Initialize while the allocator is up changes nothing a caller can see.
    CachePageAllocator::Initialize();
    EXPECT_EQ(CachePageAllocator::Get(), mpPages);
}

TEST_F(CachePages, MemoryCopiesReuseThePagesOfEarlierCopies) {
    std::vector<uint8_t> bytes(2 * kPage - 100, 0x33);
    Ptr<DataStream> source = DataStreamFactory::CreateBufferStream(ResourceAddress("memory:pages.bin"),
                                                                   bytes.data(), bytes.size());
    // The returned copy is dropped at the end of this statement, which frees its two pages: 2 *
    // kPage - 100 bytes need one full page and most of another.
    DataStreamFactory::CreateMemoryCopy(source);
    EXPECT_EQ(mpPages->GetFreeCount(), 2u);
    const int64_t heapBefore = Memory::GetAllocatedBytes();
    Ptr<DataStream> again = DataStreamFactory::CreateMemoryCopy(source);
    ASSERT_TRUE(again);
    EXPECT_EQ(mpPages->GetFreeCount(), 0u);
    // Only the stream object and its page table are new.
    EXPECT_LT(Memory::GetAllocatedBytes() - heapBefore, int64_t(kPage));
}

// ---------------------------------------------------------------------------
// Pages handed to other threads and freed there while this one allocates

// A hand-off queue from the allocating thread to the workers.
template <class T>
class HandOff {
public:
    // The lock is released before the notification, so the woken worker need not wait for it. One
    // item needs only one worker.
    void Push(T item) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mItems.push_back(std::move(item));
        }
        mReady.notify_one();
    }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mbClosed = true;
        }
        // Wakes all the workers, because each one waiting must see that no more items will come.
        mReady.notify_all();
    }
    // False once closed and empty.
    bool Pop(T* item) {
        std::unique_lock<std::mutex> lock(mMutex);
        // The condition is checked again on each wake-up, so a spurious one, or an item already
        // taken by the other worker, sends the thread back to waiting.
        mReady.wait(lock, [&] { return mbClosed || !mItems.empty(); });
        // Only an empty queue ends the loop: items pushed before Close are still handed out.
        if (mItems.empty()) return false;
        *item = std::move(mItems.front());
        mItems.pop_front();
        return true;
    }

private:
    std::mutex mMutex;
    std::condition_variable mReady;
    std::deque<T> mItems;
    bool mbClosed = false;
};

class CachePageAllocatorThreads : public CachePages {};

TEST_F(CachePageAllocatorThreads, PagesFreedOnWorkersWhileTheMainThreadAllocates) {
    constexpr int kRounds = 3000;
    struct Page {
        uint32_t* words;
        uint32_t tag;
    };
    HandOff<Page> queue;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            Page page;
            while (queue.Pop(&page)) {
                // A page handed out twice at once would show another tag here.
                for (uint64_t i = 0; i < kPage / 4; i += 4099)
                    EXPECT_EQ(page.words[i], page.tag);
                mpPages->Free(page.words);
            }
        });
    std::set<void*> seen;
    for (int round = 0; round < kRounds; ++round) {
        auto* words = static_cast<uint32_t*>(mpPages->Alloc(kPage, 32));
        ASSERT_NE(words, nullptr);
        // Pages come round again after a worker frees them, so the set ends up with the distinct
        // pages, not one entry per round.
        seen.insert(words);
        // Multiplying by an odd number modulo 2^32 never maps two rounds to the same value, so
        // each round has its own tag.
        const uint32_t tag = uint32_t(round) * 2654435761u;
        // Marks every 4099th word, enough to sample the whole page without writing all of it 3000
        // times. The worker checks the same positions.
        for (uint64_t i = 0; i < kPage / 4; i += 4099)
            words[i] = tag;
        queue.Push({words, tag});
    }
    // Must come before the joins, or the workers would wait for items forever.
    queue.Close();
    for (std::thread& t : workers)
        t.join();
    // Every page came back once: none lost, none listed twice.
    EXPECT_EQ(mpPages->GetFreeCount(), seen.size());
    std::set<void*> listed;
    // Takes exactly as many pages as were seen. A page listed twice would make this set smaller,
    // and a lost one would bring in a page not seen before.
    for (size_t i = 0; i < seen.size(); ++i)
        listed.insert(mpPages->Alloc(kPage, 32));
    EXPECT_EQ(listed, seen);
    for (void* p : listed)
        mpPages->Free(p);
}

TEST_F(CachePageAllocatorThreads, MemoryCopiesReleasedOnWorkersWhileTheMainThreadCopiesAndTrims) {
    constexpr int kCopies = 200;
    std::vector<uint8_t> bytes(3 * kPage - 1000);
    // The product alone repeats every 256 bytes; the shifted term changes the pattern every 512,
    // so data read from a wrong offset is more likely to show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + (i >> 9));
    Ptr<DataStream> source = DataStreamFactory::CreateBufferStream(ResourceAddress("memory:shared.bin"),
                                                                   bytes.data(), bytes.size());
    HandOff<Ptr<DataStream>> queue;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            Ptr<DataStream> copy;
            std::vector<uint8_t> back(bytes.size());
            while (queue.Pop(&copy)) {
                DataStreamOp op;
                op.mpBuffer = back.data();
                op.mSize = uint32_t(back.size());
                EXPECT_TRUE(copy->Read(op));
                EXPECT_EQ(op.mDone, bytes.size());
                EXPECT_TRUE(back == bytes);
                // The worker drops the last reference: the pages come back here.
                copy.Clear();
            }
        });
    for (int i = 0; i < kCopies; ++i) {
        Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(source);
        ASSERT_TRUE(copy);
        // Moved, not copied, so this thread keeps no reference and the release happens on the
        // worker.
        queue.Push(std::move(copy));
        // Trims after every sixteenth copy, while workers may be returning pages, so allocation,
        // release and trimming overlap.
        if (i % 16 == 15) CachePageAllocator::Trim(2 * kPage);
    }
    queue.Close();
    for (std::thread& t : workers)
        t.join();
    // Runs after the joins, when all copies are gone, so nothing can return a page between the
    // trim and the count.
    CachePageAllocator::Trim(UINT64_MAX);
    EXPECT_EQ(mpPages->GetFreeCount(), 0u);
}

}  // namespace
