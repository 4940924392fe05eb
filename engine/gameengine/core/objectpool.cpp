// Object pools: chunks with index free-lists, per-thread runs and the size-class pools.
#include "gameengine/core/objectpool.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Free elements start with the index of the next free element and the marker.
struct ObjectPool::Chunk {
    Chunk* next;
    int32_t firstFree;  // -1 when none is free
    int32_t elementSize;
    int32_t heap;
    bool ownsStorage;
    int32_t elementCount;
    int32_t freeCount;
    char* storage;

    bool Holds(const void* p) const {
        const auto a = reinterpret_cast<uintptr_t>(p);
        const auto s = reinterpret_cast<uintptr_t>(storage);
        return a >= s && a - s < uintptr_t(elementCount) * uintptr_t(elementSize);
    }
};

// A run of free elements of one chunk, reserved by one thread: a prefix of the
// chunk's free list taken out of it, linked the same way. Only the owning
// thread touches its fields, the slow paths with the pool lock held; other
// threads read `chunk` under the lock and `count` for the statistics.
struct ObjectPool::ThreadRun {
    std::atomic<ObjectPool*> pool{nullptr};  // null once the pool is gone
    ThreadRun* prev = nullptr;               // in the pool's list of runs
    ThreadRun* next = nullptr;
    Chunk* chunk = nullptr;
    char* begin = nullptr;  // the chunk's storage, copied for the owner
    char* end = nullptr;
    int32_t head = -1;
    int32_t tail = -1;
    std::atomic<int32_t> count{0};
};

// Blocks of a pool without grow count, served by the heap once its chunk is full.
struct ObjectPool::OverflowBlock {
    OverflowBlock* prev;
    OverflowBlock* next;
};

namespace {

constexpr int32_t kMaxSlots = 128;
constexpr int32_t kRunBytes = 4096;
constexpr int32_t kMaxRunLength = 32;
constexpr int32_t kMinRunLength = 4;
// Chunks are single heap blocks, and heap requests are signed 32-bit sizes.
constexpr int64_t kMaxChunkBytes = 0x7FFFFFFF - 64;

// Pool errors go to standard error until the engine has a log of its own.
__attribute__((format(printf, 1, 2))) void ReportPoolError(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("ObjectPool: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

struct RunTable {
    ObjectPool::ThreadRun* runs[kMaxSlots];
};

thread_local RunTable* tRuns = nullptr;
// After its runs went back at thread exit a thread keeps none.
RunTable* const kRetiredTable = reinterpret_cast<RunTable*>(uintptr_t(1));

// The lists of pools and the slots of the run tables.
constinit os::CriticalSection sRegistryLock{ObjectPool::kLockSpinCount};
ObjectPool* sFirstPool = nullptr;
ObjectPool* sLastPool = nullptr;
int32_t sPoolCount = 0;
ObjectPool* sFirstSizeClass = nullptr;
ObjectPool* sLastSizeClass = nullptr;
int32_t sSizeClassCount = 0;
uint64_t sSlotsInUse[kMaxSlots / 64] = {};

int32_t TakeSlot() {
    for (int32_t w = 0; w < kMaxSlots / 64; ++w) {
        if (sSlotsInUse[w] == ~uint64_t(0)) continue;
        const int bit = __builtin_ctzll(~sSlotsInUse[w]);
        sSlotsInUse[w] |= uint64_t(1) << bit;
        return w * 64 + bit;
    }
    return -1;  // the pool runs without per-thread runs
}

void GiveSlot(int32_t slot) {
    if (slot >= 0) sSlotsInUse[slot / 64] &= ~(uint64_t(1) << (slot % 64));
}

// The element's link fields; element sizes need not be multiples of 4.
inline int32_t NextOf(const char* element) {
    int32_t next;
    std::memcpy(&next, element, sizeof(next));
    return next;
}

inline void MarkFree(char* element, int32_t next) {
    const uint32_t marker = ObjectPool::kFreeMarker;
    std::memcpy(element, &next, sizeof(next));
    std::memcpy(element + 4, &marker, sizeof(marker));
}

inline void MarkUsed(char* element) {
    const uint32_t zero = 0;
    std::memcpy(element + 4, &zero, sizeof(zero));
}

}  // namespace

// Gives a thread's runs back when it ends.
struct ObjectPool::ThreadExit {
    ~ThreadExit() { ReleaseThreadRuns(true); }
};

ObjectPool::ObjectPool(bool sizeClass, const char*, int elementSize, int initialCount, int growCount,
                       HeapType heap)
    : mElementSize(elementSize < kMinElementSize ? kMinElementSize : elementSize),
      mSlot(-1),
      mInitialCount(initialCount < 0 ? 0 : initialCount),
      mGrowCount(growCount < 0 ? 0 : growCount),
      mHeap(heap) {
    int32_t run = kRunBytes / mElementSize;
    mRunLength = run < kMinRunLength ? kMinRunLength : run > kMaxRunLength ? kMaxRunLength : run;
    mRunMax = 2 * mRunLength;
    // Element indices come from offsets by a multiply instead of a division.
    mDivisor = ~uint64_t(0) / uint64_t(mElementSize) + 1;
    {
        os::ScopedLock registry(sRegistryLock);
        mSlot = TakeSlot();
        mpPrev = sLastPool;
        (sLastPool ? sLastPool->mpNext : sFirstPool) = this;
        sLastPool = this;
        ++sPoolCount;
        if (sizeClass) InsertSizeClassLocked();
    }
    if (mInitialCount > 0) {
        os::ScopedLock lock(mLock);
        if (Chunk* c = CreateChunk(mInitialCount)) {
            c->next = mpChunks;
            mpChunks = c;
        }
    }
}

ObjectPool::~ObjectPool() {
    os::ScopedLock registry(sRegistryLock);
    {
        os::ScopedLock lock(mLock);
        // Runs of threads still alive forget the pool; their elements go with it.
        for (ThreadRun* r = mpRuns; r; r = r->next)
            r->pool.store(nullptr, std::memory_order_release);
        mpRuns = nullptr;
        while (Chunk* c = mpChunks) {
            mpChunks = c->next;
            ReleaseChunk(c);
        }
        mChunkCount = 0;
    }
    (mpPrev ? mpPrev->mpNext : sFirstPool) = mpNext;
    (mpNext ? mpNext->mpPrev : sLastPool) = mpPrev;
    --sPoolCount;
    if (mInSizeClassList) {
        (mpPrevSizeClass ? mpPrevSizeClass->mpNextSizeClass : sFirstSizeClass) = mpNextSizeClass;
        (mpNextSizeClass ? mpNextSizeClass->mpPrevSizeClass : sLastSizeClass) = mpPrevSizeClass;
        --sSizeClassCount;
    }
    GiveSlot(mSlot);
}

void ObjectPool::InsertSizeClassLocked() {
    if (mInSizeClassList) return;
    // Before the first larger pool, so that pools of one size keep their order.
    ObjectPool* after = sFirstSizeClass;
    while (after && after->mElementSize <= mElementSize)
        after = after->mpNextSizeClass;
    mpNextSizeClass = after;
    mpPrevSizeClass = after ? after->mpPrevSizeClass : sLastSizeClass;
    (mpPrevSizeClass ? mpPrevSizeClass->mpNextSizeClass : sFirstSizeClass) = this;
    (after ? after->mpPrevSizeClass : sLastSizeClass) = this;
    mInSizeClassList = true;
    ++sSizeClassCount;
}

void ObjectPool::RegisterSizeClass() {
    os::ScopedLock registry(sRegistryLock);
    InsertSizeClassLocked();
}

ObjectPool* ObjectPool::FindForSize(int size) {
    os::ScopedLock registry(sRegistryLock);
    for (ObjectPool* p = sFirstSizeClass; p; p = p->mpNextSizeClass)
        if (p->mElementSize >= size) return p;
    return nullptr;
}

inline uint32_t ObjectPool::IndexOf(const char* storage, const void* element) const {
    const auto offset = uint64_t(static_cast<const char*>(element) - storage);
    return uint32_t((static_cast<unsigned __int128>(mDivisor) * offset) >> 64);
}

inline ObjectPool::ThreadRun* ObjectPool::LocalRun() const {
    RunTable* table = tRuns;
    if (uintptr_t(table) <= uintptr_t(kRetiredTable) || uint32_t(mSlot) >= uint32_t(kMaxSlots))
        return nullptr;
    ThreadRun* run = table->runs[mSlot];
    return run && run->pool.load(std::memory_order_relaxed) == this ? run : nullptr;
}

void* ObjectPool::Alloc(size_t size, const char*) {
    if (size > size_t(mElementSize)) {
        ReportPoolError("a request of %zu bytes does not fit elements of %d bytes", size, int(mElementSize));
        return nullptr;
    }
    if (ThreadRun* run = LocalRun()) {
        const int32_t n = run->count.load(std::memory_order_relaxed);
        if (n > 0) {
            char* e = run->begin + size_t(uint32_t(run->head)) * size_t(mElementSize);
            run->head = NextOf(e);
            MarkUsed(e);
            run->count.store(n - 1, std::memory_order_relaxed);
            return e;
        }
    }
    return AllocSlow();
}

bool ObjectPool::Free(void* element) {
    if (!element) return false;
    if (ThreadRun* run = LocalRun()) {
        char* p = static_cast<char*>(element);
        const int32_t n = run->count.load(std::memory_order_relaxed);
        if (p >= run->begin && p < run->end && n < mRunMax) {
            const uint32_t index = IndexOf(run->begin, p);
            MarkFree(run->begin + size_t(index) * size_t(mElementSize), run->head);
            run->head = int32_t(index);
            if (n == 0) run->tail = int32_t(index);
            run->count.store(n + 1, std::memory_order_relaxed);
            return true;
        }
    }
    return FreeSlow(element);
}

// The calling thread's run record for this pool, made on first use; the
// record may still belong to a pool that used the slot before.
ObjectPool::ThreadRun* ObjectPool::PrepareRun() {
    if (uint32_t(mSlot) >= uint32_t(kMaxSlots)) return nullptr;
    RunTable* table = tRuns;
    if (table == kRetiredTable) return nullptr;
    if (!table) {
        void* mem = Memory::Alloc(sizeof(RunTable), alignof(RunTable));
        if (!mem) return nullptr;
        table = new (mem) RunTable{};
        tRuns = table;
        static thread_local ThreadExit owner;
        (void)owner;
    }
    ThreadRun*& run = table->runs[mSlot];
    if (!run) {
        void* mem = Memory::Alloc(sizeof(ThreadRun), alignof(ThreadRun));
        if (!mem) return nullptr;
        run = new (mem) ThreadRun;
    }
    return run;
}

void ObjectPool::AttachRun(ThreadRun* run) {
    if (run->pool.load(std::memory_order_relaxed) == this) return;
    run->chunk = nullptr;
    run->begin = run->end = nullptr;
    run->head = run->tail = -1;
    run->count.store(0, std::memory_order_relaxed);
    run->prev = nullptr;
    run->next = mpRuns;
    if (mpRuns) mpRuns->prev = run;
    mpRuns = run;
    run->pool.store(this, std::memory_order_relaxed);
}

// Gives all but the `keep` newest elements of the run back to its chunk.
void ObjectPool::ReturnRun(ThreadRun* run, int32_t keep) {
    Chunk* c = run->chunk;
    const int32_t n = run->count.load(std::memory_order_relaxed);
    if (!c || n <= keep) return;
    const size_t size = size_t(mElementSize);
    char* tail = c->storage + size_t(run->tail) * size;
    int32_t first;
    if (keep == 0) {
        first = run->head;
        run->head = -1;
    } else {
        int32_t last = run->head;
        for (int32_t i = 1; i < keep; ++i)
            last = NextOf(c->storage + size_t(last) * size);
        first = NextOf(c->storage + size_t(last) * size);
        run->tail = last;
    }
    MarkFree(tail, c->firstFree);
    c->firstFree = first;
    c->freeCount += n - keep;
    run->count.store(keep, std::memory_order_relaxed);
    // The kept elements still link into the chunk's list.
    if (keep == 0) run->head = c->firstFree;
}

void ObjectPool::DetachRun(ThreadRun* run) {
    ReturnRun(run, 0);
    run->chunk = nullptr;
    run->begin = run->end = nullptr;
    run->head = run->tail = -1;
}

// Takes a prefix of the chunk's free list, at most the run length.
void ObjectPool::ReserveRun(ThreadRun* run, Chunk* c) {
    const size_t size = size_t(mElementSize);
    int32_t n = c->freeCount < mRunLength ? c->freeCount : mRunLength;
    run->chunk = c;
    run->begin = c->storage;
    run->end = c->storage + size_t(c->elementCount) * size;
    run->head = c->firstFree;
    run->tail = -1;
    if (n > 0) {
        int32_t last = c->firstFree;
        for (int32_t i = 1; i < n; ++i)
            last = NextOf(c->storage + size_t(last) * size);
        run->tail = last;
        c->firstFree = NextOf(c->storage + size_t(last) * size);
        c->freeCount -= n;
    }
    run->count.store(n, std::memory_order_relaxed);
}

void* ObjectPool::AllocSlow() {
    ThreadRun* run = PrepareRun();
    {
        os::ScopedLock lock(mLock);
        if (run) {
            AttachRun(run);
            DetachRun(run);
        }
        Chunk* c = mpChunks;
        while (c && c->freeCount == 0)
            c = c->next;
        if (!c && mGrowCount > 0) {
            c = CreateChunk(mGrowCount);
            if (!c) return nullptr;
            c->next = mpChunks;
            mpChunks = c;
        }
        if (c) {
            char* e = c->storage + size_t(c->firstFree) * size_t(mElementSize);
            c->firstFree = NextOf(e);
            --c->freeCount;
            MarkUsed(e);
            if (run) ReserveRun(run, c);
            return e;
        }
    }
    return AllocOverflow();
}

bool ObjectPool::FreeSlow(void* element) {
    ThreadRun* run = LocalRun();
    {
        os::ScopedLock lock(mLock);
        if (Chunk* c = FindChunk(element)) {
            const uint32_t index = IndexOf(c->storage, element);
            char* e = c->storage + size_t(index) * size_t(mElementSize);
            if (run && run->chunk == c) {
                // The run is full: the older half goes back to the chunk.
                ReturnRun(run, mRunLength);
                const int32_t n = run->count.load(std::memory_order_relaxed);
                MarkFree(e, run->head);
                run->head = int32_t(index);
                if (n == 0) run->tail = int32_t(index);
                run->count.store(n + 1, std::memory_order_relaxed);
            } else {
                MarkFree(e, c->firstFree);
                c->firstFree = int32_t(index);
                ++c->freeCount;
            }
            return true;
        }
    }
    if (mGrowCount == 0 && FreeOverflow(element)) return true;
    ReportPoolError("%p belongs to no chunk of the pool of %d-byte elements at %p; not freed", element,
                    int(mElementSize), static_cast<void*>(this));
    return false;
}

ObjectPool::Chunk* ObjectPool::FindChunk(const void* element) const {
    for (Chunk* c = mpChunks; c; c = c->next)
        if (c->Holds(element)) return c;
    return nullptr;
}

bool ObjectPool::HasRunOn(const Chunk* chunk) const {
    for (ThreadRun* r = mpRuns; r; r = r->next)
        if (r->chunk == chunk) return true;
    return false;
}

ObjectPool::Chunk* ObjectPool::CreateChunk(int32_t count) {
    if (int64_t(count) * mElementSize > kMaxChunkBytes) {
        ReportPoolError("a chunk of %d elements of %d bytes is too large", int(count), int(mElementSize));
        return nullptr;
    }
    void* record = Memory::Alloc(sizeof(Chunk), alignof(Chunk));
    if (!record) return nullptr;
    const size_t size = size_t(mElementSize);
    auto* storage = static_cast<char*>(operator new[](size_t(count) * size, HeapAllocParams{mHeap, 32}));
    if (!storage) {
        Memory::Free(record);
        ReportPoolError("no memory for a chunk of %d elements of %d bytes", int(count), int(mElementSize));
        return nullptr;
    }
    auto* c = new (record) Chunk{nullptr, 0, mElementSize, int32_t(mHeap), true, count, count, storage};
    for (int32_t i = 0; i < count; ++i)
        MarkFree(storage + size_t(i) * size, i + 1 < count ? i + 1 : -1);
    ++mChunkCount;
    return c;
}

void ObjectPool::ReleaseChunk(Chunk* c) {
    if (c->ownsStorage) operator delete[](c->storage);
    Memory::Free(c);
}

void* ObjectPool::AllocOverflow() {
    static_assert(sizeof(OverflowBlock) == 16, "overflow elements keep the heap's 16-byte alignment");
    auto* block =
        static_cast<OverflowBlock*>(operator new[](sizeof(OverflowBlock) + size_t(mElementSize), int(mHeap)));
    if (!block) return nullptr;
    os::ScopedLock lock(mLock);
    block->prev = nullptr;
    block->next = mpOverflow;
    if (mpOverflow) mpOverflow->prev = block;
    mpOverflow = block;
    return block + 1;
}

// Only blocks this pool handed out go back to the heap.
bool ObjectPool::FreeOverflow(void* element) {
    OverflowBlock* block = nullptr;
    {
        os::ScopedLock lock(mLock);
        for (OverflowBlock* b = mpOverflow; b; b = b->next)
            if (b + 1 == element) {
                block = b;
                break;
            }
        if (!block) return false;
        (block->prev ? block->prev->next : mpOverflow) = block->next;
        if (block->next) block->next->prev = block->prev;
    }
    operator delete[](block);
    return true;
}

void ObjectPool::Trim() {
    ThreadRun* run = LocalRun();
    os::ScopedLock lock(mLock);
    if (run) DetachRun(run);
    if (!mpChunks) return;
    // The newest chunk stays; so does a chunk another thread holds a run of.
    Chunk* prev = mpChunks;
    while (Chunk* c = prev->next) {
        if (c->freeCount == c->elementCount && !HasRunOn(c)) {
            prev->next = c->next;
            ReleaseChunk(c);
            --mChunkCount;
        } else {
            prev = c;
        }
    }
}

void ObjectPool::TrimAll() {
    os::ScopedLock registry(sRegistryLock);
    for (ObjectPool* p = sFirstPool; p; p = p->mpNext)
        p->Trim();
}

int ObjectPool::GetChunkCount() {
    os::ScopedLock lock(mLock);
    return mChunkCount;
}

int64_t ObjectPool::GetCapacityBytes() {
    os::ScopedLock lock(mLock);
    int64_t total = 0;
    for (Chunk* c = mpChunks; c; c = c->next)
        total += int64_t(c->elementCount) * c->elementSize;
    return total;
}

// Elements reserved in threads' runs are free to the caller, not used.
int64_t ObjectPool::GetUsedBytes() {
    os::ScopedLock lock(mLock);
    int64_t used = 0;
    for (Chunk* c = mpChunks; c; c = c->next)
        used += int64_t(c->elementCount - c->freeCount) * c->elementSize;
    for (ThreadRun* r = mpRuns; r; r = r->next)
        used -= int64_t(r->count.load(std::memory_order_relaxed)) * mElementSize;
    return used;
}

void ObjectPool::ReleaseThreadCache() { ReleaseThreadRuns(false); }

void ObjectPool::ReleaseThreadRuns(bool threadEnds) {
    RunTable* table = tRuns;
    if (uintptr_t(table) <= uintptr_t(kRetiredTable)) return;
    // The registry lock keeps the pools from going away meanwhile.
    os::ScopedLock registry(sRegistryLock);
    for (ThreadRun*& run : table->runs) {
        if (!run) continue;
        if (ObjectPool* pool = run->pool.load(std::memory_order_acquire)) {
            os::ScopedLock lock(pool->mLock);
            pool->DetachRun(run);
            (run->prev ? run->prev->next : pool->mpRuns) = run->next;
            if (run->next) run->next->prev = run->prev;
            run->pool.store(nullptr, std::memory_order_relaxed);
        }
        if (threadEnds) {
            run->~ThreadRun();
            Memory::Free(run);
            run = nullptr;
        }
    }
    if (threadEnds) {
        Memory::Free(table);
        tRuns = kRetiredTable;
    }
}

// The size-class pools, built right after the Memory object and ahead of
// every other static object, in ascending element size.
#define QV_SIZE_CLASS_POOL(size, initial, grow) \
    __attribute__((init_priority(102)))         \
    ObjectPool gBlock##size(true, "Block" #size, size, initial, grow, eHeap_GP2Preferred);
QV_SIZE_CLASS_POOL(8, 256, 128)
QV_SIZE_CLASS_POOL(12, 16384, 2048)
QV_SIZE_CLASS_POOL(20, 49152, 2048)
QV_SIZE_CLASS_POOL(24, 6144, 1024)
QV_SIZE_CLASS_POOL(32, 16384, 1024)
QV_SIZE_CLASS_POOL(40, 10240, 1024)
QV_SIZE_CLASS_POOL(48, 8192, 1024)
QV_SIZE_CLASS_POOL(64, 6144, 1024)
QV_SIZE_CLASS_POOL(80, 1024, 512)
QV_SIZE_CLASS_POOL(128, 4096, 512)
QV_SIZE_CLASS_POOL(160, 512, 256)
QV_SIZE_CLASS_POOL(256, 1024, 512)
QV_SIZE_CLASS_POOL(512, 64, 32)
QV_SIZE_CLASS_POOL(768, 256, 64)
QV_SIZE_CLASS_POOL(1024, 16, 8)
#undef QV_SIZE_CLASS_POOL
