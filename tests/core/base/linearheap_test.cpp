// LinearHeap: page rules, rewinding, contexts, registered objects, FIFO pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"

namespace {

// Checks LinearHeap, which hands out memory by bumping through a chain of pages and takes it back
// by rewinding. Allocation, page reuse and page indices are tested first by comparing addresses
// and counts. Objects made through New are followed with Tracked, whose destructor appends its id
// to a log, so the order of destruction on Reset, PopContext and FreeAll can be compared exactly.
// The closing tests cover strings, refused requests, and lists and page chains linked by hand.
constexpr int32_t kPage = 0x80000;

// Records the order in which registered objects are destroyed.
struct Tracked {
    explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    // Writes through a pointer, so the log must outlive the heap that destroys the object; the
    // tests declare the log first for that reason.
    ~Tracked() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

TEST(LinearHeap, ALargeRequestGetsItsOwnPageAndTheNextSmallOneANewDefaultPage) {
    LinearHeap heap(kPage, eHeap_GP1, eGraphicsAlloc);
    EXPECT_EQ(heap.GetPageCount(), 0);
    // With no page yet, the free figure is the size the first default page would have.
    EXPECT_EQ(heap.GetFreeBytesInPage(), kPage);
    void* big = heap.Alloc(0x100000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1);
    EXPECT_EQ(heap.GetTotalPageBytes(), 0x100000);
    // The big page is exactly as large as the request, so nothing is left for the small block that
    // follows.
    EXPECT_EQ(heap.GetFreeBytesInPage(), 0);
    void* small = heap.Alloc(16, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetTotalPageBytes(), 0x100000 + kPage);
    EXPECT_EQ(heap.GetFreeBytesInPage(), kPage - 16);
    EXPECT_EQ(heap.FindPageIndex(big), 0);
    EXPECT_EQ(heap.FindPageIndex(small), 1);
}

TEST(LinearHeap, BlocksAreAlignedAndBumpWithinAPage) {
    LinearHeap heap;
    char* a = static_cast<char*>(heap.Alloc(3, 1));
    char* b = static_cast<char*>(heap.Alloc(8, 8));
    // The first block ends at offset 3, and alignment 8 moves the next one up to offset 8.
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);  // payloads are 32-byte aligned
    for (size_t align : {16u, 64u, 256u, 4096u}) {
        void* p = heap.Alloc(24, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
    }
    // A request that needs more than a page and a large alignment still gets both.
    void* huge = heap.Alloc(size_t(kPage), 4096);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % 4096, 0u);
}

TEST(LinearHeap, ResetReusesTheFirstPageAndRunsDestructors) {
    std::vector<int> log;
    LinearHeap heap(4096);
    void* first = heap.Alloc(100, 16);
    for (int i = 0; i < 3; ++i)
        heap.New<Tracked>(i, &log);
    heap.Alloc(6000, 16);  // spills onto a second page
    ASSERT_EQ(heap.GetPageCount(), 2);
    heap.Reset();
    // Within one context, objects are destroyed oldest first.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));  // registration order
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.Alloc(100, 16), first);
    // The second page is reused in order, not replaced.
    heap.Alloc(6000, 16);
    EXPECT_EQ(heap.GetPageCount(), 2);
}

TEST(LinearHeap, PopContextDestroysOnlyWhatWasRegisteredAfterThePush) {
    std::vector<int> log;
    LinearHeap heap(4096);
    heap.New<Tracked>(1, &log);
    void* mark = heap.Alloc(8, 8);
    LinearHeap::Context* ctx = heap.PushContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(heap.GetTopContext(), ctx);
    heap.New<Tracked>(2, &log);
    heap.New<Tracked>(3, &log);
    // With 5000 bytes against pages of 4096, the pop has to go back to an earlier page and not
    // just to an earlier offset.
    heap.Alloc(5000, 16);  // moves to another page inside the context
    heap.PopContext();
    EXPECT_EQ(log, (std::vector<int>{2, 3}));
    // The heap stands where it stood at the push: the context record is free again.
    EXPECT_EQ(heap.Alloc(8, 8), static_cast<char*>(mark) + 8);
    heap.PopContext();  // the base context is never popped
    EXPECT_EQ(log.size(), 2u);
    heap.Reset();
    // Object 1 belongs to the base context, so it outlives both pops and is destroyed by Reset.
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
}

TEST(LinearHeap, ArraysAreDestroyedElementByElement) {
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables.
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
        // Raises the type's alignment to 64, above the 32 that page payloads guarantee, so
        // NewArray must pass the alignment on.
        alignas(64) char pad[8];
    };
    LinearHeap heap;
    Counted* items = heap.NewArray<Counted>(5);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items) % 64, 0u);
    EXPECT_EQ(alive, 5);
    EXPECT_EQ(heap.NewArray<Counted>(0), nullptr);
    heap.Reset();
    EXPECT_EQ(alive, 0);
}

TEST(LinearHeap, ResetPopsNestedContexts) {
    std::vector<int> log;
    LinearHeap heap;
    heap.New<Tracked>(1, &log);
    heap.PushContext();
    heap.New<Tracked>(2, &log);
    heap.PushContext();
    heap.New<Tracked>(3, &log);
    heap.Reset();
    // Contexts are unwound newest first, the reverse of the order inside a single context.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(heap.GetTopContext()->mObjects.mCount, 0);
}

TEST(LinearHeap, PageIndicesStayUniqueWhenTheOldestPageIsFreed) {
    LinearHeap heap(1024);
    // Each request fills a 1024-byte page completely, which gives four pages with indices 0 to 3.
    for (int i = 0; i < 4; ++i)
        heap.Alloc(1024, 16);
    ASSERT_EQ(heap.GetPageCount(), 4);
    EXPECT_EQ(heap.GetFirstPageIndex(), 0);
    heap.FreeFirstPage();
    EXPECT_EQ(heap.GetPageCount(), 3);
    EXPECT_EQ(heap.GetFirstPageIndex(), 1);
    void* p = heap.Alloc(1024, 16);
    // Three pages remain, yet the new one gets index 4: numbering continues from the last page
    // made, so index 3 is not given out twice.
    EXPECT_EQ(heap.FindPageIndex(p), 4);
    EXPECT_EQ(heap.FindPageIndex(&heap), -1);
}

TEST(LinearHeap, TheOldestPageIsNotFreedWhileItIsCurrentAndOthersExist) {
    LinearHeap heap(1024);
    heap.Alloc(1024, 16);
    heap.Alloc(1024, 16);
    heap.Reset();  // the first page is current again
    heap.Alloc(16, 16);
    // Refused, because the heap is allocating from this page while a second page follows it. A
    // lone page can be freed even when current, as the next test shows.
    heap.FreeFirstPage();
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetFirstPageIndex(), 0);
}

TEST(LinearHeap, FreeingTheLastPageForgetsTheCurrentOne) {
    LinearHeap heap(1024);
    heap.Alloc(10, 16);
    heap.FreeFirstPage();
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetTotalPageBytes(), 0);
    EXPECT_EQ(heap.GetFirstPageIndex(), -1);
    EXPECT_EQ(heap.GetFreeBytesInPage(), 1024);
    void* p = heap.Alloc(10, 16);
    // The numbering does not restart when the heap becomes empty.
    EXPECT_EQ(heap.FindPageIndex(p), 1);
}

TEST(LinearHeap, FreeAllAndDestructionReturnEveryPage) {
    std::vector<int> log;
    // Reserved before the byte count is read, so the log cannot grow and allocate between the two
    // readings.
    log.reserve(4);
    const int64_t before = Memory::GetAllocatedBytes();
    {
        LinearHeap heap(4096);
        heap.Alloc(10000, 16);
        heap.Alloc(10, 16);
        heap.New<Tracked>(7, &log);
        heap.FreeAll();
        EXPECT_EQ(log, (std::vector<int>{7}));
        EXPECT_EQ(heap.GetPageCount(), 0);
        EXPECT_EQ(heap.GetTotalPageBytes(), 0);
        EXPECT_EQ(Memory::GetAllocatedBytes(), before);
        // Gives the emptied heap a page again, so the destructor has something to return at the
        // end of the scope.
        heap.Alloc(10, 16);
    }
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

TEST(LinearHeap, StrDupAndTheAllocatorInterface) {
    LinearHeap heap;
    char* whole = heap.StrDup("resource.lua");
    EXPECT_STREQ(whole, "resource.lua");
    // The length limits the copy to 8 characters, and the result is still terminated.
    char* part = heap.StrDup("resource.lua", 8);
    EXPECT_STREQ(part, "resource");
    EXPECT_EQ(heap.StrDup(nullptr), nullptr);

    QVAllocator* a = &heap;
    void* p = a->Alloc(64, 16);
    ASSERT_NE(p, nullptr);
    a->Free(p);  // does nothing: the memory comes back on rewind
    EXPECT_NE(a->Alloc(64, 16), p);
}

TEST(LinearHeap, OversizedRequestsAreRefused) {
    LinearHeap heap;
    // 2^31 is one more than an int32_t can hold. The next request is tiny but asks for 1 MiB
    // alignment, and neither may leave a page behind.
    EXPECT_EQ(heap.Alloc(size_t(1) << 31, 16), nullptr);
    EXPECT_EQ(heap.Alloc(16, size_t(1) << 20), nullptr);
    EXPECT_EQ(heap.GetPageCount(), 0);
}

TEST(LinearHeap, OwnersListsAndChains) {
    std::vector<int> log;
    LinearHeap::ObjList list;
    // The wrappers sit in stack buffers, so DestroyObjectList must run the destructors without
    // freeing the memory.
    alignas(LinearHeap::ObjWrapper<Tracked>) unsigned char a[sizeof(LinearHeap::ObjWrapper<Tracked>)];
    alignas(LinearHeap::ObjWrapper<Tracked>) unsigned char b[sizeof(LinearHeap::ObjWrapper<Tracked>)];
    auto* wa = new (a) LinearHeap::ObjWrapper<Tracked>(1, &log);
    auto* wb = new (b) LinearHeap::ObjWrapper<Tracked>(2, &log);
    list.mpHead = wa;
    wa->mpNext = wb;
    list.mpTail = wb;
    // The list is linked by hand, so head, tail and count have to be set to agree with each other.
    list.mCount = 2;
    LinearHeap::DestroyObjectList(list);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(list.mpHead, nullptr);
    EXPECT_EQ(list.mCount, 0);

    const int64_t before = Memory::GetAllocatedBytes();
    LinearHeap heap(256);
    // A page is never smaller than the heap's page size: 100 is raised to 256, while 1000 is kept.
    LinearHeap::Page* p1 = heap.NewPage(100);
    LinearHeap::Page* p2 = heap.NewPage(1000);
    EXPECT_EQ(p1->mSize, 256);
    EXPECT_EQ(p2->mSize, 1000);
    EXPECT_EQ(p2->mIndex, p1->mIndex + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p1->Payload()) % 32, 0u);
    // The test links the two pages itself, and FreePageChain follows that link to release both.
    p1->mpNext = p2;
    LinearHeap::FreePageChain(p1);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

}  // namespace
