// Engine heap: budget, headed aligned blocks and the byte counter.
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/memoryhooks.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "platform/os/heap.h"
#include "platform/os/thread.h"

namespace {

// Plain statics are zero before any constructor runs, so an allocation made
// during static initialisation, ahead of the Memory object, still works.
std::atomic<os::PrivateHeap*> sHeap{nullptr};
std::atomic<uint64_t> sBudget{0};

// The byte counter, kept in per-thread slots so that threads allocating at
// once do not fight over one cache line or one lock. Each slot has a lock word
// of its own: its thread holds it for every change of the slot's value, and a
// reader of the counter takes the heap lock and then every slot's word, so the
// sum it reads is the count at one moment (no change of any slot can fall
// between two slots read). The heap lock also orders the rare changes that
// reach the list itself: a slot claimed or added, a thread's late change after
// it gave its slot back. A slot outlives its thread and is reused by the next
// thread that claims it, carrying its sum along.
struct alignas(64) CounterSlot {
    std::atomic<int64_t> value{0};
    std::atomic<uint32_t> busy{0};
    std::atomic<bool> claimed{false};
    CounterSlot* next = nullptr;
};

std::atomic<CounterSlot*> sSlots{nullptr};
// Changes from a thread after it gave its slot back (late frees during thread
// exit); made under the heap lock.
int64_t sLateBytes = 0;
CounterSlot* const kRetiredSlot = reinterpret_cast<CounterSlot*>(uintptr_t(1));
thread_local CounterSlot* tSlot = nullptr;

os::PrivateHeap* Heap();

inline void LockSlot(CounterSlot* slot) {
    for (int tries = 0; slot->busy.exchange(1, std::memory_order_acquire) != 0; ++tries)
        while (slot->busy.load(std::memory_order_relaxed) != 0)
            if (tries > 64) os::YieldThread();
}

inline void UnlockSlot(CounterSlot* slot) { slot->busy.store(0, std::memory_order_release); }

struct SlotOwner {
    ~SlotOwner() {
        if (tSlot && tSlot != kRetiredSlot) tSlot->claimed.store(false, std::memory_order_release);
        tSlot = kRetiredSlot;
    }
};

// Under the heap lock.
CounterSlot* ClaimSlot() {
    for (CounterSlot* s = sSlots.load(std::memory_order_acquire); s; s = s->next) {
        bool expected = false;
        if (!s->claimed.load(std::memory_order_relaxed) &&
            s->claimed.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return s;
    }
    void* mem = std::aligned_alloc(alignof(CounterSlot), sizeof(CounterSlot));
    if (!mem) return nullptr;
    auto* slot = new (mem) CounterSlot;
    slot->claimed.store(true, std::memory_order_relaxed);
    slot->next = sSlots.load(std::memory_order_relaxed);
    sSlots.store(slot, std::memory_order_release);
    return slot;
}

// Changes the count by `delta` on behalf of the calling thread; the heap exists.
inline void CountBytes(int64_t delta) {
    CounterSlot* slot = tSlot;
    if (__builtin_expect(slot != nullptr && slot != kRetiredSlot, 1)) {
        LockSlot(slot);
        slot->value.store(slot->value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
        UnlockSlot(slot);
        return;
    }
    os::PrivateHeap* heap = Heap();
    os::HeapLock(heap);
    if (!slot) {
        slot = ClaimSlot();
        tSlot = slot ? slot : kRetiredSlot;
    }
    if (slot && slot != kRetiredSlot) {
        // The slot is this thread's from here on; the heap lock keeps readers out.
        slot->value.store(slot->value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    } else {
        sLateBytes += delta;
    }
    os::HeapUnlock(heap);
    if (slot && slot != kRetiredSlot) {
        static thread_local SlotOwner owner;
        (void)owner;
    }
}

QVAllocator* sDefaultAllocator = nullptr;
QVAllocator* sAsyncAllocator = nullptr;
alignas(QVAllocator_Default) unsigned char sDefaultStorage[sizeof(QVAllocator_Default)];
alignas(QVAllocator_AsyncHeap) unsigned char sAsyncStorage[sizeof(QVAllocator_AsyncHeap)];

os::PrivateHeap* Heap() {
    os::PrivateHeap* h = sHeap.load(std::memory_order_acquire);
    if (!h) {
        Memory::InitHeap();
        h = sHeap.load(std::memory_order_acquire);
    }
    return h;
}

inline MemoryBlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                                sizeof(MemoryBlockHeader));
}

inline size_t NormalizeAlignment(size_t alignment) {
    if (alignment <= 1) return 1;
    if ((alignment & (alignment - 1)) != 0) {
        size_t a = 1;
        while (a < alignment)
            a <<= 1;
        alignment = a;
    }
    return alignment;
}

// Bytes of raw block for a request: the size, the header and room to reach
// the alignment. The heap's blocks are already 16-byte aligned, so up to that
// alignment the user address always lies 16 bytes in and nothing more is needed.
inline size_t RawSize(size_t size, size_t alignment) {
    static_assert(alignof(std::max_align_t) >= 16, "heap blocks are 16-byte aligned");
    return size + (alignment <= 16 ? 16 : alignment + 15);
}

// Places the user address in a raw block and writes its header.
inline void* PlaceBlock(char* raw, size_t size, size_t alignment) {
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + 15 + alignment) & ~uintptr_t(alignment - 1);
    auto* h = reinterpret_cast<MemoryBlockHeader*>(user - sizeof(MemoryBlockHeader));
    h->rawOffset = int32_t(raw - reinterpret_cast<char*>(h));
    h->alignment = int32_t(alignment);
    h->size = int32_t(size);
    h->magic = Memory::kBlockMagic;
    return reinterpret_cast<void*>(user);
}

// Requests are signed 32-bit sizes; alignments stay far below that.
constexpr size_t kMaxRequest = size_t(INT32_MAX);
constexpr size_t kMaxAlignment = size_t(1) << 24;

}  // namespace

// Built before every other static object of the engine.
__attribute__((init_priority(101))) Memory gMemory;

Memory::Memory() { InitHeap(); }

// The heap outlives the object: static destructors that run later still free.
Memory::~Memory() = default;

uint64_t Memory::ComputeBudget(bool ok, uint64_t totalPhysical, uint64_t totalVirtual) {
    if (!ok) return kMinBudget;
    uint64_t m = totalPhysical < totalVirtual ? totalPhysical : totalVirtual;
    if (m < kReserve) return kMinBudget;
    uint64_t b = m - kReserve;
    if (b < kMinBudget) b = kMinBudget;
    if (b > kMaxBudget) b = kMaxBudget;
    return b;
}

uint64_t Memory::ComputeBudgetFromMachine() {
    os::MemoryFigures f = os::QueryMemoryFigures();
    return ComputeBudget(f.ok, f.totalPhysical, f.totalVirtual);
}

void Memory::InitHeap() {
    if (sHeap.load(std::memory_order_acquire)) return;
    // The budget is written before the heap becomes visible; a thread that
    // loses the race to publish its heap simply drops it.
    sBudget.store(ComputeBudgetFromMachine(), std::memory_order_relaxed);
    os::PrivateHeap* heap = os::HeapCreate();
    if (!heap) return;
    os::PrivateHeap* expected = nullptr;
    sHeap.compare_exchange_strong(expected, heap, std::memory_order_acq_rel);
}

namespace {
thread_local uint64_t tAllocationCount = 0;
}  // namespace

uint64_t Memory::GetThreadAllocationCount() { return tAllocationCount; }

namespace {
// The calling thread's requests of at least this many bytes are refused.
thread_local size_t tRefuseFrom = SIZE_MAX;
}  // namespace

bool memory_hooks::SetThreadRefusesAllocations(bool on) {
    const bool was = tRefuseFrom == 0;
    tRefuseFrom = on ? 0 : SIZE_MAX;
    return was;
}

size_t memory_hooks::SetThreadRefusesAllocationsFrom(size_t bytes) {
    const size_t was = tRefuseFrom;
    tRefuseFrom = bytes;
    return was;
}

void* Memory::AllocAlignedBlock(size_t size, size_t alignment) {
    alignment = NormalizeAlignment(alignment);
    if (size > kMaxRequest || alignment > kMaxAlignment || size >= tRefuseFrom) return nullptr;
    char* raw =
        static_cast<char*>(os::HeapAlloc(sHeap.load(std::memory_order_relaxed), RawSize(size, alignment)));
    if (!raw) return nullptr;
    void* block = PlaceBlock(raw, size, alignment);
    // Only what the heap actually handed out is counted.
    CountBytes(int64_t(size));
    ++tAllocationCount;
    return block;
}

// The private heap is safe to call from any thread and the counter is atomic,
// so an allocation takes no engine lock: a single lock around every request
// would serialise all threads on the busiest path of the engine.
void* Memory::Alloc(size_t size, size_t alignment) {
    if (!Heap()) return nullptr;
    return AllocAlignedBlock(size, alignment);
}

void* Memory::AllocFromHeap(HeapType, size_t size, size_t alignment) { return Alloc(size, alignment); }

void Memory::Free(void* block) {
    if (!block) return;
    os::PrivateHeap* heap = Heap();
    MemoryBlockHeader* h = HeaderOf(block);
    char* raw = reinterpret_cast<char*>(h) + h->rawOffset;
    CountBytes(-int64_t(h->size));
    os::HeapFree(heap, raw);
}

void* Memory::Realloc(void* block, size_t newSize) {
    os::PrivateHeap* heap = Heap();
    if (!heap) return nullptr;
    if (!block) return AllocAlignedBlock(newSize, 8);
    if (newSize > kMaxRequest) return nullptr;
    MemoryBlockHeader* h = HeaderOf(block);
    const size_t oldSize = size_t(h->size);
    const size_t alignment = size_t(h->alignment);
    char* oldRaw = reinterpret_cast<char*>(h) + h->rawOffset;
    const size_t oldOffset = size_t(static_cast<char*>(block) - oldRaw);

    char* raw = static_cast<char*>(os::HeapReAlloc(heap, oldRaw, RawSize(newSize, alignment)));
    if (!raw) return nullptr;
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + 15 + alignment) & ~uintptr_t(alignment - 1);
    size_t newOffset = size_t(user - reinterpret_cast<uintptr_t>(raw));
    // For alignments above the heap's own the user address can shift inside
    // the moved block: bring the contents along.
    if (newOffset != oldOffset)
        std::memmove(raw + newOffset, raw + oldOffset, oldSize < newSize ? oldSize : newSize);
    void* result = PlaceBlock(raw, newSize, alignment);
    CountBytes(int64_t(newSize) - int64_t(oldSize));
    return result;
}

size_t Memory::GetAllocSize(const void* block) { return block ? size_t(HeaderOf(block)->size) : 0; }

int64_t Memory::GetAllocatedBytes() {
    os::PrivateHeap* heap = Heap();
    if (!heap) return 0;
    os::HeapLock(heap);
    CounterSlot* const first = sSlots.load(std::memory_order_acquire);
    int64_t total = sLateBytes;
    for (CounterSlot* s = first; s; s = s->next) {
        LockSlot(s);
        total += s->value.load(std::memory_order_relaxed);
    }
    for (CounterSlot* s = first; s; s = s->next)
        UnlockSlot(s);
    os::HeapUnlock(heap);
    return total;
}

uint64_t Memory::GetBudget() {
    Heap();
    return sBudget.load(std::memory_order_relaxed);
}

const char* Memory::GetHeapName(int heap) {
    switch (heap) {
        case eHeap_GP1Preferred:
            return "eHeap_GP1Preferred";
        case eHeap_GP2Preferred:
            return "eHeap_GP2Preferred";
        case eHeap_All:
            return "eHeap_All";
        case eHeap_GP1:
            return "eHeap_GP1";
        case eHeap_GP2:
            return "eHeap_GP2";
        case eHeapTexture:
            return "eHeapTexture";
        case eHeapFramebuffer:
            return "eHeapFramebuffer";
        case eHeapRenderBuffers:
            return "eHeapRenderBuffers";
        case eHeapGeometry:
            return "eHeapGeometry";
        case eHeapShader:
            return "eHeapShader";
        default:
            return "Unknown heap type";
    }
}

const char* Memory::GetAllocTypeName(int type) {
    static const char* const kNames[] = {
        "eLuaAlloc",         "eGraphicsAlloc", "eTextureAlloc",
        "eEffectAlloc",      "eMeshAlloc",     "eContainerAlloc",
        "ePoolAlloc",        "eStringAlloc",   "eUnknownCachedResource",
        "eAnimation",        "eAudio",         "eChore",
        "eSceneAlloc",       "eDlgAlloc",      "ePropertySet",
        "eSkeletonAlloc",    "eFontAlloc",     "eLanguageAlloc",
        "eInputMapperAlloc", "eActingAlloc",   "eBundleAlloc",
        "eMiscAlloc",        "eOverhead",
    };
    if (type == eErrorAlloc) return "eErrorAlloc";
    if (type >= 0 && type < int(sizeof(kNames) / sizeof(kNames[0]))) return kNames[type];
    return "Unknown alloc type";
}

// The failure counters live in each thread's context; a thread without one
// records nothing and takes 0.
namespace {

void AddFailure(int64_t ThreadContext::*counter, int bytes) {
    if (ThreadContext* ctx = Thread::GetCurrentContext()) ctx->*counter += bytes;
}

int32_t TakeFailures(int64_t ThreadContext::*counter) {
    ThreadContext* ctx = Thread::GetCurrentContext();
    if (!ctx) return 0;
    const int64_t bytes = ctx->*counter;
    ctx->*counter = 0;
    return int32_t(bytes);
}

}  // namespace

void Memory::RecordFailedAllocation(int bytes) { AddFailure(&ThreadContext::mFailedAllocBytes, bytes); }

void Memory::RecordFailedGpuAllocation(int bytes) { AddFailure(&ThreadContext::mFailedGpuAllocBytes, bytes); }

int32_t Memory::TakeFailedAllocationBytes() { return TakeFailures(&ThreadContext::mFailedAllocBytes); }

int32_t Memory::TakeFailedGpuAllocationBytes() { return TakeFailures(&ThreadContext::mFailedGpuAllocBytes); }

void Memory::InitializeAllocators() {
    ThreadContext* ctx = Thread::GetCurrentContext();
    if (ctx && !ctx->mpScratch) ThreadScratch::Create(kMainScratchBytes);
    if (!sDefaultAllocator) sDefaultAllocator = new (sDefaultStorage) QVAllocator_Default;
    if (!sAsyncAllocator) sAsyncAllocator = new (sAsyncStorage) QVAllocator_AsyncHeap;
}

void Memory::ShutdownAllocators() {
    // The objects live in static storage: destroy without releasing it.
    if (sDefaultAllocator) sDefaultAllocator->~QVAllocator();
    if (sAsyncAllocator) sAsyncAllocator->~QVAllocator();
    sDefaultAllocator = nullptr;
    sAsyncAllocator = nullptr;
}

QVAllocator::~QVAllocator() = default;

void* QVAllocator_Default::Alloc(size_t size, size_t alignment) {
    return Memory::AllocFromHeap(eHeap_All, size, alignment);
}

void QVAllocator_Default::Free(void* block) { Memory::Free(block); }

// Until the async heap is created its requests fail.
void* QVAllocator_AsyncHeap::Alloc(size_t size, size_t alignment) {
    return AsyncHeap::Alloc(size, alignment);
}

void QVAllocator_AsyncHeap::Free(void* block) { AsyncHeap::Free(block); }

QVAllocator* GetDefaultAllocator() { return sDefaultAllocator; }

QVAllocator* GetAsyncAllocator() { return sAsyncAllocator; }

void* operator new(size_t size, int heap) noexcept { return Memory::AllocFromHeap(HeapType(heap), size, 16); }
void* operator new[](size_t size, int heap) noexcept {
    return Memory::AllocFromHeap(HeapType(heap), size, 16);
}
void* operator new(size_t size, const HeapAllocParams& p) noexcept {
    return Memory::AllocFromHeap(p.heap, size, p.alignment);
}
void* operator new[](size_t size, const HeapAllocParams& p) noexcept {
    return Memory::AllocFromHeap(p.heap, size, p.alignment);
}
void operator delete(void* block, int) noexcept { Memory::Free(block); }
void operator delete[](void* block, int) noexcept { Memory::Free(block); }
void operator delete(void* block, const HeapAllocParams&) noexcept { Memory::Free(block); }
void operator delete[](void* block, const HeapAllocParams&) noexcept { Memory::Free(block); }
