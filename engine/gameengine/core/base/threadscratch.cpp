// Thread scratch buffers, TempBuffer and ScratchScope.
#include "gameengine/core/base/threadscratch.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/transform.h"

namespace {

// Marks are kept as 32-bit values and TempBuffer stores them signed.
constexpr uint64_t kMaxScratchBytes = 0x7FFFFFFFull;
// Bounds the shift in NormalizeAlignment: for an alignment above the highest power of two in
// size_t, the shifted value would reach 0 and the loop would never end.
constexpr size_t kMaxAlignment = size_t(1) << 24;

inline uint64_t RoundUp(uint64_t value, size_t alignment) {
    if (alignment <= 1) return value;
    const uint64_t a = uint64_t(alignment);
    // Holds only for powers of two, where a - 1 is the mask of low bits: 100 at alignment 32 gives
    // 131 with its low five bits cleared, 128.
    return (value + a - 1) & ~(a - 1);
}

// Alignments are powers of two; another value is raised to the next one.
inline size_t NormalizeAlignment(size_t alignment) {
    // 0 and 1 both give 1, and 24 gives 32.
    size_t a = 1;
    while (a < alignment)
        a <<= 1;
    return a;
}

}  // namespace

namespace ThreadScratch {

namespace {
// Shared by all threads. Relaxed order is enough because the count publishes no other data.
std::atomic<uint64_t> sTotalBytes{0};
}  // namespace

uint64_t GetTotalBytes() { return sTotalBytes.load(std::memory_order_relaxed); }

void Create(uint64_t bytes) {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx || ctx->mpScratch || bytes == 0) return;
    if (bytes > kMaxScratchBytes) {
        EngineLog("ThreadScratch", "%llu bytes is more than a scratch buffer may hold",
                  static_cast<unsigned long long>(bytes));
        return;
    }
    void* buffer = Memory::AllocFromHeap(eHeap_GP2, size_t(bytes), 32);
    if (!buffer) {
        EngineLog("ThreadScratch", "cannot allocate %llu bytes", static_cast<unsigned long long>(bytes));
        return;
    }
    ctx->mpScratch = static_cast<char*>(buffer);
    // FreeBuffer subtracts mScratchCapacity, so the capacity must stay as set here for as long as
    // the buffer lives.
    sTotalBytes.fetch_add(bytes, std::memory_order_relaxed);
    ctx->mScratchCapacity = bytes;
    ctx->mScratchUsed = 0;
    ctx->mbScratchInUse = false;
}

void Destroy() {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx) return;
    FreeBuffer(ctx);
}

void FreeBuffer(ThreadContext* ctx) {
    if (ctx->mpScratch) {
        sTotalBytes.fetch_sub(ctx->mScratchCapacity, std::memory_order_relaxed);
        Memory::Free(ctx->mpScratch);
    }
    ctx->ClearScratchState();
}

bool Exists() {
    ThreadContext* ctx = GetThreadContext();
    return ctx && ctx->mpScratch;
}

bool IsAcquired() {
    ThreadContext* ctx = GetThreadContext();
    return ctx && ctx->mbScratchInUse;
}

uint64_t GetFreeBytes() {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx || !ctx->mpScratch || ctx->mbScratchInUse) return 0;
    return ctx->mScratchCapacity - ctx->mScratchUsed;
}

uint64_t GetCapacity() {
    ThreadContext* ctx = GetThreadContext();
    return ctx ? ctx->mScratchCapacity : 0;
}

void* Acquire() {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx || !ctx->mpScratch || ctx->mbScratchInUse) return nullptr;
    // From here until Release, Alloc and a second Acquire return null and GetFreeBytes answers 0,
    // so the size of the loan has to be read before acquiring it.
    ctx->mbScratchInUse = true;
    return ctx->mpScratch + ctx->mScratchUsed;
}

void Release(const void* loan) {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx || !loan || !ctx->mbScratchInUse) return;
    // While the buffer is lent out no other Acquire hands out an address, so
    // an address inside the buffer can only be the loan.
    const char* p = static_cast<const char*>(loan);
    // The end address counts as inside: with the mark at capacity, Acquire lends zero bytes and
    // returns exactly that address.
    if (p >= ctx->mpScratch && p <= ctx->mpScratch + ctx->mScratchCapacity) ctx->mbScratchInUse = false;
}

void* GetCurrentPointer() {
    ThreadContext* ctx = GetThreadContext();
    return ctx && ctx->mpScratch ? ctx->mpScratch + ctx->mScratchUsed : nullptr;
}

void* Alloc(size_t size, size_t alignment) {
    ThreadContext* ctx = GetThreadContext();
    if (!ctx || !ctx->mpScratch || ctx->mbScratchInUse) return nullptr;
    if (alignment > kMaxAlignment) return nullptr;
    alignment = NormalizeAlignment(alignment);
    // The buffer is 32-byte aligned; larger alignments are taken from the address.
    const uintptr_t base = reinterpret_cast<uintptr_t>(ctx->mpScratch);
    // With the buffer at 0x1020, 10 bytes used and alignment 64, address 0x102A rounds up to
    // 0x1040, so the piece starts at offset 32.
    const uint64_t at = RoundUp(base + ctx->mScratchUsed, alignment) - base;
    // Testing the offset first keeps the subtraction from wrapping, and comparing against the
    // remainder avoids overflow in at + size for a huge size.
    if (at > ctx->mScratchCapacity || size > ctx->mScratchCapacity - at) return nullptr;
    ctx->mScratchUsed = at + size;
    return ctx->mpScratch + at;
}

uint32_t GetMark() {
    ThreadContext* ctx = GetThreadContext();
    // The cast loses nothing, since Create refuses capacities above 0x7FFFFFFF.
    return ctx ? uint32_t(ctx->mScratchUsed) : 0;
}

void SetMark(uint32_t mark) {
    ThreadContext* ctx = GetThreadContext();
    if (ctx && mark <= ctx->mScratchUsed) ctx->mScratchUsed = mark;
}

}  // namespace ThreadScratch

void* TempBuffer::Allocate(int32_t size, size_t alignment) {
    if (mpBuffer || size <= 0) return nullptr;
    // Read before Alloc so that Free also gives back the alignment padding: with 10 bytes used, a
    // 16-aligned piece may start at 16, yet Free rewinds to 10.
    const uint32_t mark = ThreadScratch::GetMark();
    void* p = ThreadScratch::Alloc(size_t(size), alignment);
    if (p) {
        // 0 is a valid mark, for the first piece in the buffer, so only a negative value can stand
        // for the heap.
        mMark = int32_t(mark);
    } else {
        p = operator new[](size_t(size), HeapAllocParams{eHeap_GP1, alignment});
        if (!p) return nullptr;
        mMark = -1;
    }
    mpBuffer = p;
    mSize = size;
    return p;
}

Transform* TempBuffer::AllocateTransforms(int32_t count) {
    // Allocate refuses while a buffer is held, so the old one goes first; pointers from an earlier
    // call are invalid afterwards, even when this call returns null.
    Free();
    mpBuffer = nullptr;
    mSize = 0;
    mMark = -1;
    // Dividing the limit instead of multiplying the count keeps the byte size within the int32_t
    // that Allocate takes.
    if (count <= 0 || size_t(count) > size_t(INT32_MAX) / sizeof(Transform)) return nullptr;
    void* block = Allocate(int32_t(size_t(count) * sizeof(Transform)), 16);
    if (!block) return nullptr;
    auto* transforms = static_cast<Transform*>(block);
    for (int32_t i = 0; i < count; ++i)
        new (&transforms[i]) Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
    return transforms;
}

void TempBuffer::Free() {
    if (!mpBuffer) return;
    // The sign of the mark picks the way back. Rewinding also gives up every piece taken from the
    // scratch after this one, and no destructors run on the contents.
    if (mMark < 0)
        operator delete[](mpBuffer);
    else
        ThreadScratch::SetMark(uint32_t(mMark));
    // Clearing the pointer makes a second Free, such as the destructor's, do nothing and lets
    // Allocate serve this object again.
    mpBuffer = nullptr;
    mSize = 0;
    mMark = -1;
}
