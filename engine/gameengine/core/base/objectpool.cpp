// Object pools: chunks with free-element bitmaps, per-thread caches and the size-class pools.
#include "gameengine/core/base/objectpool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/sanitizers.h"

#if QV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include "gameengine/core/log/log.h"

// Freed elements start with the index of an element free after them and the
// marker; a new chunk's elements are not written before their first use. The
// chunk finds its free elements by a bitmap (a bit per element, set while the
// chunk holds it), not by following those links: a run is then the lowest
// free indices, taken without touching a single element, and once a burst of
// objects is freed the next one is carved from ascending addresses again
// instead of in the order the last one happened to be freed.
struct ObjectPool::Chunk {
    Chunk* next;
    int32_t firstFree;  // the lowest free index; -1 when none is free
    int32_t elementSize;
    int32_t heap;
    bool ownsStorage;
    int32_t elementCount;
    int32_t freeCount;
    char* storage;
    uint64_t* freeBits;  // (elementCount + 63) / 64 words, behind the record

    void SetFree(int32_t index) {
        freeBits[index >> 6] |= uint64_t(1) << (index & 63);
        ++freeCount;
        if (firstFree < 0 || index < firstFree) firstFree = index;
    }

    // Takes the `n` lowest free indices (0 < n <= freeCount) into out[n - 1]
    // down to out[0], so that the lowest is the last one.
    void TakeLowest(int32_t n, int32_t* out) {
        int32_t w = firstFree >> 6;
        uint64_t bits = freeBits[w];
        for (int32_t k = n - 1; k >= 0; --k) {
            while (!bits) {
                freeBits[w] = 0;
                bits = freeBits[++w];
            }
            out[k] = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
        }
        freeBits[w] = bits;
        freeCount -= n;
        if (freeCount == 0) {
            firstFree = -1;
            return;
        }
        while (!bits)
            bits = freeBits[++w];
        firstFree = w * 64 + __builtin_ctzll(bits);
    }

    bool Holds(const void* p) const {
        const auto a = reinterpret_cast<uintptr_t>(p);
        const auto s = reinterpret_cast<uintptr_t>(storage);
        return a >= s && a - s < uintptr_t(elementCount) * uintptr_t(elementSize);
    }
};

// One thread's cache for one pool. The run is a stack of free indices of one
// chunk, taken out of its bitmap (the lowest first) or freed by the thread,
// the top handed out next; loose elements are freed
// elements of other chunks, recognised by a sorted copy of the pool's chunk
// ranges taken under the lock, trusted while the pool's release generation
// stays the same (a chunk with an element in use is never released). Cached
// elements count as in use to their chunks, so a chunk cannot be released
// under a thread that holds some of it. Only the owning thread touches the
// fields, its slow paths with the pool lock held; other threads read `chunk`
// under the lock, and the two counts for the statistics.
struct ObjectPool::ThreadCache {
    static constexpr int32_t kMaxLoose = 32;
    static constexpr int32_t kMaxRun = 128;

    struct Range {
        Chunk* chunk;
        char* begin;
        char* end;
    };
    struct Loose {
        char* element;
        Chunk* chunk;
    };

    std::atomic<ObjectPool*> pool{nullptr};  // null once the pool is gone
    ThreadCache* prev = nullptr;             // in the pool's list of caches
    ThreadCache* next = nullptr;
    Chunk* chunk = nullptr;  // the run's chunk
    char* begin = nullptr;   // its storage, copied for the owner
    char* end = nullptr;
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> looseCount{0};
    uint32_t generation = 0;
    int32_t knownCount = 0;
    int32_t knownCapacity = 0;
    Range* known = nullptr;  // by address
    Loose loose[kMaxLoose];
    int32_t run[kMaxRun];

    // The index handed out after the top one, as a freed element records it.
    int32_t Below(int32_t n) const { return n > 0 ? run[n - 1] : -1; }

    ~ThreadCache() { Memory::Free(known); }

    // The remembered range that holds p, or null.
    const Range* FindRange(const char* p) const {
        int32_t lo = 0, hi = knownCount;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (known[mid].begin <= p)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo > 0 && p < known[lo - 1].end ? &known[lo - 1] : nullptr;
    }
};

// Blocks of a pool without grow count, served by the heap once its chunk is full.
struct ObjectPool::OverflowBlock {
    OverflowBlock* prev;
    OverflowBlock* next;
};

namespace {

constexpr int32_t kMaxSlots = 128;
// A thread reserves about 8 KiB of elements at a time (4 to 64 of them) and
// keeps at most twice that: enough to take the lock only now and then, little
// enough that what an idle thread holds does not matter.
constexpr int32_t kRunBytes = 8192;
constexpr int32_t kMaxRunLength = 64;
constexpr int32_t kMinRunLength = 4;
static_assert(2 * kMaxRunLength <= ObjectPool::ThreadCache::kMaxRun, "a cache holds twice a run");
// Chunks are single heap blocks, and heap requests are signed 32-bit sizes.
constexpr int64_t kMaxChunkBytes = 0x7FFFFFFF - 64;

struct CacheTable {
    ObjectPool::ThreadCache* caches[kMaxSlots];
};

thread_local CacheTable* tCaches = nullptr;
// After its caches went back at thread exit a thread keeps none.
CacheTable* const kRetiredTable = reinterpret_cast<CacheTable*>(uintptr_t(1));

// The lists of pools and the slots of the run tables.
constinit os::CriticalSection sRegistryLock{ObjectPool::kLockSpinCount};
using PoolList = LinkedList<ObjectPool, 0>;
using SizeClassList = LinkedList<ObjectPool, 1>;
constinit PoolList sPools;
constinit SizeClassList sSizeClasses;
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

// Under the address sanitizer a free element is poisoned past its link
// fields, so that a use of a pooled object after its release is reported.
constexpr size_t kLinkBytes = 8;

inline void MarkFree(char* element, int32_t next, size_t size) {
    const uint32_t marker = ObjectPool::kFreeMarker;
    std::memcpy(element, &next, sizeof(next));
    std::memcpy(element + 4, &marker, sizeof(marker));
#if QV_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(element + kLinkBytes, size - kLinkBytes);
#else
    (void)size;
#endif
}

inline void MarkUsed(char* element, size_t size) {
#if QV_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(element, size);
#else
    (void)size;
#endif
    const uint32_t zero = 0;
    std::memcpy(element + 4, &zero, sizeof(zero));
}

}  // namespace

// Gives a thread's caches back when it ends.
struct ObjectPool::ThreadExit {
    ~ThreadExit() { ReleaseThreadCaches(true); }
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
    mLooseMax = mRunMax < ThreadCache::kMaxLoose ? mRunMax : ThreadCache::kMaxLoose;
    // Element indices come from offsets by a multiply instead of a division.
    mDivisor = ~uint64_t(0) / uint64_t(mElementSize) + 1;
    {
        os::ScopedLock registry(sRegistryLock);
        mSlot = TakeSlot();
        sPools.AddTail(this);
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
        // Caches of threads still alive forget the pool; their elements go with it.
        for (ThreadCache* c = mpCaches; c; c = c->next)
            c->pool.store(nullptr, std::memory_order_release);
        mpCaches = nullptr;
        while (Chunk* c = mpChunks) {
            mpChunks = c->next;
            ReleaseChunk(c);
        }
        mChunkCount = 0;
    }
    sPools.Remove(this);
    if (mInSizeClassList) sSizeClasses.Remove(this);
    GiveSlot(mSlot);
}

void ObjectPool::InsertSizeClassLocked() {
    if (mInSizeClassList) return;
    // Before the first larger pool, so that pools of one size keep their order.
    ObjectPool* after = sSizeClasses.GetHead();
    while (after && after->mElementSize <= mElementSize)
        after = SizeClassList::Next(after);
    sSizeClasses.InsertBefore(after, this);
    mInSizeClassList = true;
}

void ObjectPool::RegisterSizeClass() {
    os::ScopedLock registry(sRegistryLock);
    InsertSizeClassLocked();
}

ObjectPool* ObjectPool::FindForSize(int size) {
    os::ScopedLock registry(sRegistryLock);
    for (ObjectPool* p = sSizeClasses.GetHead(); p; p = SizeClassList::Next(p))
        if (p->mElementSize >= size) return p;
    return nullptr;
}

inline uint32_t ObjectPool::IndexOf(const char* storage, const void* element) const {
    const auto offset = uint64_t(static_cast<const char*>(element) - storage);
    return uint32_t((static_cast<unsigned __int128>(mDivisor) * offset) >> 64);
}

inline ObjectPool::ThreadCache* ObjectPool::LocalCache() const {
    CacheTable* table = tCaches;
    if (uintptr_t(table) <= uintptr_t(kRetiredTable) || uint32_t(mSlot) >= uint32_t(kMaxSlots))
        return nullptr;
    ThreadCache* cache = table->caches[mSlot];
    return cache && cache->pool.load(std::memory_order_relaxed) == this ? cache : nullptr;
}

void* ObjectPool::Alloc(size_t size, const char*) {
    if (size > size_t(mElementSize)) {
        ReportMemoryError("ObjectPool", "a request of %zu bytes does not fit elements of %d bytes", size,
                          int(mElementSize));
        return nullptr;
    }
    if (ThreadCache* tc = LocalCache()) {
        const int32_t n = tc->count.load(std::memory_order_relaxed);
        if (n > 0) {
            char* e = tc->begin + size_t(uint32_t(tc->run[n - 1])) * size_t(mElementSize);
            MarkUsed(e, size_t(mElementSize));
            tc->count.store(n - 1, std::memory_order_relaxed);
            return e;
        }
        const int32_t m = tc->looseCount.load(std::memory_order_relaxed);
        if (m > 0) {
            char* e = tc->loose[m - 1].element;
            MarkUsed(e, size_t(mElementSize));
            tc->looseCount.store(m - 1, std::memory_order_relaxed);
            return e;
        }
    }
    return AllocSlow();
}

namespace {

// The size-class pool of `size` bytes, looked up on first use and kept once found.
// Specified with no engine user named: Free48's and Free112's pool lookup.
template <int kSize>
ObjectPool* CachedSizeClass() {
    static std::atomic<ObjectPool*> sPool{nullptr};
    ObjectPool* pool = sPool.load(std::memory_order_acquire);
    if (!pool) {
        pool = ObjectPool::FindForSize(kSize);
        sPool.store(pool, std::memory_order_release);
    }
    return pool;
}

}  // namespace

bool ObjectPool::Free48(void* block) {
    ObjectPool* pool = block ? CachedSizeClass<48>() : nullptr;
    return pool && pool->Free(block);
}

bool ObjectPool::Free112(void* block) {
    ObjectPool* pool = block ? CachedSizeClass<112>() : nullptr;
    return pool && pool->Free(block);
}

bool ObjectPool::Free(void* element) {
    if (!element) return false;
    if (ThreadCache* tc = LocalCache()) {
        char* p = static_cast<char*>(element);
        if (p >= tc->begin && p < tc->end) {
            const int32_t n = tc->count.load(std::memory_order_relaxed);
            if (n < mRunMax) {
                const uint32_t index = IndexOf(tc->begin, p);
                MarkFree(tc->begin + size_t(index) * size_t(mElementSize), tc->Below(n),
                         size_t(mElementSize));
                tc->run[n] = int32_t(index);
                tc->count.store(n + 1, std::memory_order_relaxed);
                return true;
            }
        } else if (tc->generation == mReleaseGeneration.load(std::memory_order_acquire)) {
            // No chunk was released since the ranges were seen, and a chunk
            // with an element in use is never released: a range that holds
            // the element is its chunk.
            const int32_t m = tc->looseCount.load(std::memory_order_relaxed);
            const ThreadCache::Range* r = m < mLooseMax ? tc->FindRange(p) : nullptr;
            if (r) {
                char* e = r->begin + size_t(IndexOf(r->begin, p)) * size_t(mElementSize);
                // No place in a chunk's list yet: the chunk's bitmap takes it back.
                MarkFree(e, -1, size_t(mElementSize));
                tc->loose[m] = {e, r->chunk};
                tc->looseCount.store(m + 1, std::memory_order_relaxed);
                return true;
            }
        }
    }
    return FreeSlow(element);
}

// The calling thread's cache for this pool, made on first use; the record
// may still belong to a pool that used the slot before.
ObjectPool::ThreadCache* ObjectPool::PrepareCache() {
    if (uint32_t(mSlot) >= uint32_t(kMaxSlots)) return nullptr;
    CacheTable* table = tCaches;
    if (table == kRetiredTable) return nullptr;
    if (!table) {
        void* mem = Memory::Alloc(sizeof(CacheTable), alignof(CacheTable));
        if (!mem) return nullptr;
        table = new (mem) CacheTable{};
        tCaches = table;
        static thread_local ThreadExit owner;
        (void)owner;
    }
    ThreadCache*& cache = table->caches[mSlot];
    if (!cache) {
        void* mem = Memory::Alloc(sizeof(ThreadCache), alignof(ThreadCache));
        if (!mem) return nullptr;
        cache = new (mem) ThreadCache;
    }
    return cache;
}

void ObjectPool::AttachCache(ThreadCache* tc) {
    if (tc->pool.load(std::memory_order_relaxed) == this) return;
    tc->chunk = nullptr;
    tc->begin = tc->end = nullptr;
    tc->count.store(0, std::memory_order_relaxed);
    tc->looseCount.store(0, std::memory_order_relaxed);
    tc->knownCount = 0;
    tc->generation = mReleaseGeneration.load(std::memory_order_relaxed);
    tc->prev = nullptr;
    tc->next = mpCaches;
    if (mpCaches) mpCaches->prev = tc;
    mpCaches = tc;
    tc->pool.store(this, std::memory_order_relaxed);
}

// Gives all but the `keep` newest elements of the run back to its chunk's
// bitmap; the elements themselves are not touched.
void ObjectPool::ReturnRun(ThreadCache* tc, int32_t keep) {
    Chunk* c = tc->chunk;
    const int32_t n = tc->count.load(std::memory_order_relaxed);
    if (!c || n <= keep) return;
    const int32_t back = n - keep;
    int32_t lowest = c->firstFree < 0 ? INT32_MAX : c->firstFree;
    for (int32_t i = 0; i < back; ++i) {
        const int32_t index = tc->run[i];
        c->freeBits[index >> 6] |= uint64_t(1) << (index & 63);
        lowest = index < lowest ? index : lowest;
    }
    c->freeCount += back;
    c->firstFree = lowest;
    std::memmove(tc->run, tc->run + back, sizeof(int32_t) * size_t(keep));
    tc->count.store(keep, std::memory_order_relaxed);
}

// Takes the chunk's lowest free indices, at most the run length, so that the
// thread hands them out in ascending address order.
void ObjectPool::ReserveRun(ThreadCache* tc, Chunk* c) {
    const int32_t n = c->freeCount < mRunLength ? c->freeCount : mRunLength;
    tc->chunk = c;
    tc->begin = c->storage;
    tc->end = c->storage + size_t(c->elementCount) * size_t(mElementSize);
    if (n > 0) c->TakeLowest(n, tc->run);
    tc->count.store(n, std::memory_order_relaxed);
}

// Gives the `count` oldest loose elements back to their chunks.
void ObjectPool::ReturnLoose(ThreadCache* tc, int32_t count) {
    const int32_t m = tc->looseCount.load(std::memory_order_relaxed);
    if (count > m) count = m;
    for (int32_t i = 0; i < count; ++i) {
        auto [e, c] = tc->loose[i];
        c->SetFree(int32_t(IndexOf(c->storage, e)));
    }
    for (int32_t i = count; i < m; ++i)
        tc->loose[i - count] = tc->loose[i];
    tc->looseCount.store(m - count, std::memory_order_relaxed);
}

void ObjectPool::EmptyCache(ThreadCache* tc) {
    ReturnLoose(tc, ThreadCache::kMaxLoose);
    ReturnRun(tc, 0);
    tc->chunk = nullptr;
    tc->begin = tc->end = nullptr;
}

// Copies the ranges of every chunk, so that frees of any of them stay in the thread.
void ObjectPool::RememberChunks(ThreadCache* tc) {
    if (tc->knownCapacity < mChunkCount) {
        const int32_t capacity = mChunkCount * 2;
        auto* known = static_cast<ThreadCache::Range*>(
            Memory::Alloc(sizeof(ThreadCache::Range) * size_t(capacity), alignof(ThreadCache::Range)));
        if (!known) {
            tc->knownCount = 0;
            return;
        }
        Memory::Free(tc->known);
        tc->known = known;
        tc->knownCapacity = capacity;
    }
    int32_t n = 0;
    for (Chunk* c = mpChunks; c; c = c->next)
        tc->known[n++] = {c, c->storage, c->storage + size_t(c->elementCount) * size_t(mElementSize)};
    std::sort(tc->known, tc->known + n,
              [](const ThreadCache::Range& a, const ThreadCache::Range& b) { return a.begin < b.begin; });
    tc->knownCount = n;
    tc->generation = mReleaseGeneration.load(std::memory_order_relaxed);
}

void* ObjectPool::AllocSlow() {
    ThreadCache* tc = PrepareCache();
    {
        os::ScopedLock lock(mLock);
        if (tc) {
            AttachCache(tc);
            EmptyCache(tc);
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
            int32_t index;
            c->TakeLowest(1, &index);
            char* e = c->storage + size_t(index) * size_t(mElementSize);
            MarkUsed(e, size_t(mElementSize));
            if (tc) ReserveRun(tc, c);
            return e;
        }
    }
    return AllocOverflow();
}

bool ObjectPool::FreeSlow(void* element) {
    // A thread that only frees (a consumer) gets a cache too.
    ThreadCache* tc = PrepareCache();
    {
        os::ScopedLock lock(mLock);
        if (Chunk* c = FindChunk(element)) {
            if (tc) AttachCache(tc);
            const uint32_t index = IndexOf(c->storage, element);
            char* e = c->storage + size_t(index) * size_t(mElementSize);
            if (tc && tc->chunk == c) {
                // The run is full: its older half goes back to the chunk.
                ReturnRun(tc, mRunLength);
                const int32_t n = tc->count.load(std::memory_order_relaxed);
                MarkFree(e, tc->Below(n), size_t(mElementSize));
                tc->run[n] = int32_t(index);
                tc->count.store(n + 1, std::memory_order_relaxed);
            } else if (tc) {
                // Later frees of this chunk stay in the thread.
                if (tc->looseCount.load(std::memory_order_relaxed) >= mLooseMax)
                    ReturnLoose(tc, mLooseMax / 2);
                if (tc->generation != mReleaseGeneration.load(std::memory_order_relaxed) ||
                    !tc->FindRange(static_cast<char*>(element)))
                    RememberChunks(tc);
                const int32_t m = tc->looseCount.load(std::memory_order_relaxed);
                MarkFree(e, -1, size_t(mElementSize));
                tc->loose[m] = {e, c};
                tc->looseCount.store(m + 1, std::memory_order_relaxed);
            } else {
                MarkFree(e, c->firstFree, size_t(mElementSize));
                c->SetFree(int32_t(index));
            }
            return true;
        }
    }
    if (mGrowCount == 0 && FreeOverflow(element)) return true;
    ReportMemoryError("ObjectPool", "%p belongs to no chunk of the pool of %d-byte elements at %p; not freed",
                      element, int(mElementSize), static_cast<void*>(this));
    return false;
}

ObjectPool::Chunk* ObjectPool::FindChunk(const void* element) const {
    for (Chunk* c = mpChunks; c; c = c->next)
        if (c->Holds(element)) return c;
    return nullptr;
}

bool ObjectPool::HasRunOn(const Chunk* chunk) const {
    for (ThreadCache* c = mpCaches; c; c = c->next)
        if (c->chunk == chunk) return true;
    return false;
}

ObjectPool::Chunk* ObjectPool::CreateChunk(int32_t count) {
    if (int64_t(count) * mElementSize > kMaxChunkBytes) {
        ReportMemoryError("ObjectPool", "a chunk of %d elements of %d bytes is too large", int(count),
                          int(mElementSize));
        return nullptr;
    }
    const int32_t words = (count + 63) / 64;
    void* record = Memory::Alloc(sizeof(Chunk) + sizeof(uint64_t) * size_t(words), alignof(Chunk));
    if (!record) return nullptr;
    const size_t size = size_t(mElementSize);
    auto* storage = static_cast<char*>(operator new[](size_t(count) * size, HeapAllocParams{mHeap, 32}));
    if (!storage) {
        Memory::Free(record);
        ReportMemoryError("ObjectPool", "no memory for a chunk of %d elements of %d bytes", int(count),
                          int(mElementSize));
        return nullptr;
    }
    // The elements are left unwritten until first handed out: the bitmap says
    // which are free, and the first chunks of the class pools run to
    // megabytes whose pages would all be touched (and backed) at every start.
    // An element gets its link and marker when it is freed.
#if QV_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(storage, size_t(count) * size);
#endif
    auto* bits = reinterpret_cast<uint64_t*>(static_cast<char*>(record) + sizeof(Chunk));
    auto* c = new (record)
        Chunk{nullptr, count > 0 ? 0 : -1, mElementSize, int32_t(mHeap), true, count, count, storage, bits};
    for (int32_t w = 0; w < words; ++w)
        bits[w] = ~uint64_t(0);
    if (count % 64) bits[words - 1] = (uint64_t(1) << (count % 64)) - 1;
    ++mChunkCount;
    return c;
}

void ObjectPool::ReleaseChunk(Chunk* c) {
#if QV_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(c->storage, size_t(c->elementCount) * size_t(c->elementSize));
#endif
    if (c->ownsStorage) Memory::Free(c->storage);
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
    Memory::Free(block);
    return true;
}

void ObjectPool::Trim() {
    ThreadCache* tc = LocalCache();
    os::ScopedLock lock(mLock);
    if (tc) EmptyCache(tc);
    if (!mpChunks) return;
    // The newest chunk stays; so does a chunk that holds another thread's run.
    Chunk* prev = mpChunks;
    while (Chunk* c = prev->next) {
        if (c->freeCount == c->elementCount && !HasRunOn(c)) {
            // Threads stop trusting remembered ranges before the storage goes.
            mReleaseGeneration.store(mReleaseGeneration.load(std::memory_order_relaxed) + 1,
                                     std::memory_order_release);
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
    for (ObjectPool* p = sPools.GetHead(); p; p = PoolList::Next(p))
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

// Elements in threads' caches are free to the caller, not used.
int64_t ObjectPool::GetUsedBytes() {
    os::ScopedLock lock(mLock);
    int64_t used = 0;
    for (Chunk* c = mpChunks; c; c = c->next)
        used += int64_t(c->elementCount - c->freeCount) * c->elementSize;
    for (ThreadCache* c = mpCaches; c; c = c->next)
        used -= int64_t(c->count.load(std::memory_order_relaxed) +
                        c->looseCount.load(std::memory_order_relaxed)) *
                mElementSize;
    return used;
}

void ObjectPool::ReleaseThreadCache() { ReleaseThreadCaches(false); }

void ObjectPool::ReleaseThreadCaches(bool threadEnds) {
    CacheTable* table = tCaches;
    if (uintptr_t(table) <= uintptr_t(kRetiredTable)) return;
    // The registry lock keeps the pools from going away meanwhile.
    os::ScopedLock registry(sRegistryLock);
    for (ThreadCache*& tc : table->caches) {
        if (!tc) continue;
        if (ObjectPool* pool = tc->pool.load(std::memory_order_acquire)) {
            os::ScopedLock lock(pool->mLock);
            pool->EmptyCache(tc);
            (tc->prev ? tc->prev->next : pool->mpCaches) = tc->next;
            if (tc->next) tc->next->prev = tc->prev;
            tc->pool.store(nullptr, std::memory_order_relaxed);
        }
        if (threadEnds) {
            tc->~ThreadCache();
            Memory::Free(tc);
            tc = nullptr;
        }
    }
    if (threadEnds) {
        Memory::Free(table);
        tCaches = kRetiredTable;
    }
}

void ReportMemoryError(const char* source, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    EngineLogV(source, format, args);
    va_end(args);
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
