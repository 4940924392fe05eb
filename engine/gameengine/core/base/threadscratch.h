// Thread scratch: the calling thread's bump buffer, lent out whole or in
// pieces, and the scope objects TempBuffer and ScratchScope over it.
#pragma once

#include <cstddef>
#include <cstdint>

// Every operation acts on the calling thread's buffer; a thread without a
// context has none, and the queries then answer null, 0 or false.
// Pieces are given back by rewinding the mark, so scopes on one thread must
// end in the reverse order of their start.
struct ThreadContext;

namespace ThreadScratch {

// Gives the thread a buffer of `bytes` when it has none and bytes is positive.
void Create(uint64_t bytes);
void Destroy();
// Bytes of every thread's buffer alive now, all threads together.
uint64_t GetTotalBytes();
// Frees a context's buffer, if it has one, and clears its scratch state
// (the thread bookkeeping releases the buffers of contexts it takes back).
void FreeBuffer(ThreadContext* ctx);
// Specified with no engine user named.
bool Exists();
// True while the whole remaining space is lent out by Acquire.
// Specified with no engine user named.
bool IsAcquired();
// Capacity minus mark; 0 while the buffer is lent out or absent.
uint64_t GetFreeBytes();
// Test double's entry: the engine never calls this; tests read the scratch buffer's size.
uint64_t GetCapacity();
// Lends out every free byte and returns the address at the mark; the mark
// does not move. Null without a buffer, and null while it is already lent
// out, so a nested user never writes over the first one's loan.
void* Acquire();
// Ends the loan made by the Acquire that returned `loan`; any other value
// (null from a refused Acquire among them) leaves the loan alone.
void Release(const void* loan);
// The address at the mark; null without a buffer.
// Specified with no engine user named.
void* GetCurrentPointer();
// Null when there is no buffer, it is lent out, or the block does not fit.
void* Alloc(size_t size, size_t alignment);
uint32_t GetMark();
// Rewinds the mark; a value past the current mark is ignored.
void SetMark(uint32_t mark);

}  // namespace ThreadScratch

// Saves the scratch mark and rewinds to it when the scope ends.
class ScratchScope {
public:
    ScratchScope() : mMark(ThreadScratch::GetMark()) {}
    ~ScratchScope() { ThreadScratch::SetMark(mMark); }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;

    // Null when the scratch buffer cannot serve; callers must handle it.
    void* Alloc(size_t size, size_t alignment) { return ThreadScratch::Alloc(size, alignment); }

private:
    uint32_t mMark;
};

// A working buffer from the thread scratch, or from the heap when the
// scratch cannot serve.
struct Transform;

class TempBuffer {
public:
    TempBuffer() = default;
    // Holds `size` bytes at once (see Allocate); empty for a size of 0 or
    // less, or when neither the scratch nor the heap can serve.
    // Specified with no engine user named.
    TempBuffer(int32_t size, size_t alignment) { Allocate(size, alignment); }
    ~TempBuffer() { Free(); }
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    // Null when a buffer is already held, the size is not positive, or the
    // heap cannot serve either.
    void* Allocate(int32_t size, size_t alignment);
    void Free();
    // Empties the buffer, then holds `count` identity transforms (16-byte
    // aligned). Null, leaving the buffer empty, for a count of 0 or less, one
    // whose size does not fit, or no memory.
    // Specified with no engine user named.
    Transform* AllocateTransforms(int32_t count);

    // Test double's entry: the engine never calls this; tests read where a buffer lies.
    void* GetBuffer() const { return mpBuffer; }
    int32_t GetSize() const { return mSize; }
    // Test double's entry: the engine never calls this; tests ask whether a buffer came from the heap.
    bool IsFromHeap() const { return mpBuffer && mMark < 0; }

private:
    void* mpBuffer = nullptr;
    int32_t mSize = 0;
    int32_t mMark = -1;  // -1: the buffer came from the heap
};
