// LinearHeap: pages, contexts and registered objects.
#include "gameengine/core/base/linearheap.h"

#include <cstdio>
#include <cstring>

#include "gameengine/core/log/log.h"

namespace {

// Hands out memory by advancing an offset through a chain of pages and takes it back only in bulk.
// PushContext records the position; PopContext destroys the objects registered since, in
// registration order, then rewinds. Reset does this down to the base context and keeps the pages
// for reuse, while FreeAll also releases them. The heap takes no lock of its own. The size limit
// here plus the largest alignment is exactly 0x7FFFFFFF, so a page's need fits int32_t.
constexpr size_t kMaxRequest = 0x7FFFFFFF - 4096;
constexpr size_t kMaxAlignment = 4096;

// Rounds up to a power of two, which the masking in AlignedOffset needs: 24 becomes 32, and 0
// becomes 1.
inline size_t NormalizeAlignment(size_t alignment) {
    size_t a = 1;
    while (a < alignment)
        a <<= 1;
    return a;
}

// Offset of the first `alignment`-aligned address at or after payload + offset.
inline size_t AlignedOffset(const LinearHeap::Page* page, int32_t offset, size_t alignment) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(page->Payload()) + uintptr_t(offset);
    const uintptr_t aligned = (at + alignment - 1) & ~uintptr_t(alignment - 1);
    return size_t(aligned - reinterpret_cast<uintptr_t>(page->Payload()));
}

}  // namespace

LinearHeap::LinearHeap(int32_t pageSize, HeapType heap, AllocType allocType)
    : mpTop(&mBase),
      mPageSize(pageSize > 0 ? pageSize : kDefaultPageSize),
      mHeapType(heap),
      mAllocType(allocType) {}

LinearHeap::~LinearHeap() { FreeAll(); }

LinearHeap::Page* LinearHeap::NewPage(int32_t minPayload) {
    const int32_t payload = minPayload > mPageSize ? minPayload : mPageSize;
    void* block = Memory::AllocFromHeap(mHeapType, size_t(payload) + size_t(kPageHeaderBytes),
                                        size_t(kPageHeaderBytes));
    if (!block) {
        EngineLog("LinearHeap", "cannot allocate a page of %d bytes", payload);
        return nullptr;
    }
    auto* page = static_cast<Page*>(block);
    page->mSize = payload;
    page->mIndex = mNextPageIndex++;
    page->mpNext = nullptr;
    ++mPageCount;
    mTotalPageBytes += payload;
    return page;
}

void* LinearHeap::Alloc(size_t size, size_t alignment) {
    if (alignment > kMaxAlignment || size > kMaxRequest) {
        EngineLog("LinearHeap", "refused a request of %zu bytes at alignment %zu", size, alignment);
        return nullptr;
    }
    alignment = NormalizeAlignment(alignment);
    // Payloads are 32-byte aligned; a page made for a more aligned request
    // leaves room to reach the alignment.
    const int32_t need = int32_t(size + (alignment > size_t(kPageHeaderBytes) ? alignment : 0));
    if (!mpCurrentPage) {
        if (!mpFirstPage) {
            mpFirstPage = NewPage(need);
            if (!mpFirstPage) return nullptr;
        }
        mpCurrentPage = mpFirstPage;
        mOffset = 0;
    }
    // Adds at most one new page, since need includes the alignment slack and a fresh page
    // therefore fits. Kept pages that are too small are passed over, and their space stays unused
    // until a rewind.
    for (;;) {
        Page* page = mpCurrentPage;
        const size_t at = AlignedOffset(page, mOffset, alignment);
        // The first test keeps the subtraction from wrapping: with mSize 100 and at 128, the
        // unsigned difference would be huge. With at 96, a size of 8 exceeds the 4 bytes left and
        // the next page is tried.
        if (at <= size_t(page->mSize) && size <= size_t(page->mSize) - at) {
            mOffset = int32_t(at + size);
            return page->Payload() + at;
        }
        // After a reset the pages are reused in order.
        if (!page->mpNext) {
            Page* fresh = NewPage(need);
            if (!fresh) return nullptr;
            page->mpNext = fresh;
        }
        mpCurrentPage = page->mpNext;
        mOffset = 0;
    }
}

LinearHeap::Context* LinearHeap::PushContext() {
    // Taken before Alloc, which moves both. A null page here means there was no current page yet,
    // and popping then rewinds to the start of the first page.
    Page* savedPage = mpCurrentPage;
    const int32_t savedOffset = mOffset;
    // The record lies past the saved position, so popping frees it as well.
    void* mem = Alloc(sizeof(Context), alignof(Context));
    if (!mem) return nullptr;
    auto* ctx = new (mem) Context;
    ctx->mpSavedPage = savedPage;
    ctx->mSavedOffset = savedOffset;
    ctx->mpBelow = mpTop;
    mpTop = ctx;
    return ctx;
}

void LinearHeap::DestroyObjectList(ObjList& list) {
    for (ObjWrapperBase* o = list.mpHead; o;) {
        ObjWrapperBase* next = o->mpNext;
        o->~ObjWrapperBase();
        o = next;
    }
    list = ObjList{};
}

void LinearHeap::RewindTo(Page* page, int32_t offset) {
    mpCurrentPage = page ? page : mpFirstPage;
    mOffset = mpCurrentPage ? offset : 0;
}

void LinearHeap::PopContext() {
    Context* ctx = mpTop;
    if (ctx == &mBase) return;
    // Must come before the rewind, which lets later allocations overwrite everything past the
    // saved position, ctx included.
    DestroyObjectList(ctx->mObjects);
    mpTop = ctx->mpBelow;
    RewindTo(ctx->mpSavedPage, ctx->mSavedOffset);
}

void LinearHeap::RegisterObject(ObjWrapperBase* object) {
    if (!object) return;
    object->mpNext = nullptr;
    ObjList& list = mpTop->mObjects;
    if (list.mpTail)
        list.mpTail->mpNext = object;
    else
        list.mpHead = object;
    list.mpTail = object;
    ++list.mCount;
}

void LinearHeap::Reset() {
    while (mpTop != &mBase)
        PopContext();
    DestroyObjectList(mBase.mObjects);
    mpCurrentPage = mpFirstPage;
    mOffset = 0;
}

void LinearHeap::FreePageChain(Page* first) {
    while (first) {
        Page* next = first->mpNext;
        Memory::Free(first);
        first = next;
    }
}

void LinearHeap::FreeAll() {
    // Runs first because the context records, and objects placed in the heap, live in the pages
    // freed next.
    Reset();
    FreePageChain(mpFirstPage);
    mpFirstPage = nullptr;
    mpCurrentPage = nullptr;
    mOffset = 0;
    mPageCount = 0;
    mTotalPageBytes = 0;
}

char* LinearHeap::StrDup(const char* text, int32_t length) {
    if (!text || length < 0) return nullptr;
    // Length 0 means measure the text: "abc" with 0 takes 4 bytes, terminator included. A positive
    // length is used as given, so text must have that many readable bytes.
    const size_t n = length ? size_t(length) : std::strlen(text);
    auto* copy = static_cast<char*>(Alloc(n + 1, 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

int32_t LinearHeap::FindPageIndex(const void* address) const {
    const char* p = static_cast<const char*>(address);
    // Gives the number from the page's creation, not its place in the chain; an address in a page
    // header does not match.
    for (const Page* page = mpFirstPage; page; page = page->mpNext)
        if (p >= page->Payload() && p < page->Payload() + page->mSize) return page->mIndex;
    return -1;
}

void LinearHeap::FreeFirstPage() {
    Page* first = mpFirstPage;
    if (!first) return;
    // A sole page may go even while it is current; the next Alloc then starts a new chain.
    if (first == mpCurrentPage && first->mpNext) {
        EngineLog("LinearHeap", "the oldest page is still the current one; not freed");
        return;
    }
    mpFirstPage = first->mpNext;
    --mPageCount;
    if (first == mpCurrentPage) mpCurrentPage = nullptr;
    Memory::Free(first);
    if (mPageCount == 0) {
        mpCurrentPage = nullptr;
        mOffset = 0;
        mTotalPageBytes = 0;
    }
}

int32_t LinearHeap::GetFreeBytesInPage() const {
    // Alignment padding is not taken off, so an aligned request of this size may still need
    // another page.
    return mpCurrentPage ? mpCurrentPage->mSize - mOffset : mPageSize;
}
