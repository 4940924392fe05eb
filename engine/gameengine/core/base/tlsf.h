// Two-level segregated fit allocator over fixed regions, and TlsfPool, a
// region wrapper that keeps its bounds and a count of the bytes in use.
#pragma once

#include <cstddef>
#include <cstdint>

using tlsf_t = void*;
using pool_t = void*;

// Places the control structure at `mem` (8-byte aligned).
tlsf_t tlsf_create(void* mem);
// The control structure at the start of `mem`, the rest one pool.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
// Specified with no engine user named.
void tlsf_destroy(tlsf_t tlsf);
// Specified with no engine user named.
pool_t tlsf_get_pool(tlsf_t tlsf);
pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);

void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
// Specified with no engine user named.
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes);
void tlsf_free(tlsf_t tlsf, void* ptr);
// Usable bytes of a block; 0 for null.
size_t tlsf_block_size(void* ptr);

// The sizes: 6536 the control structure, 8 the alignment, 24 and 2^32 the
// smallest and largest blocks, 16 a pool's overhead and 8 a block's.
size_t tlsf_size();
// Specified with no engine user named.
size_t tlsf_align_size();
// Specified with no engine user named.
size_t tlsf_block_size_min();
// Specified with no engine user named.
size_t tlsf_block_size_max();
size_t tlsf_pool_overhead();
size_t tlsf_alloc_overhead();

using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);
// Calls the walker for every block of the pool; null prints one line per block.
// Specified with no engine user named.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);
// Consistency checks; 0 when everything is in order.
// Specified with no engine user named.
int tlsf_check(tlsf_t tlsf);
// Specified with no engine user named.
int tlsf_check_pool(pool_t pool);

class TlsfPool {
public:
    void Init(int32_t id, void* regionStart, void* regionEnd);
    void* Alloc(size_t size);
    // Specified with no engine user named.
    void* AllocAligned(size_t alignment, size_t size);
    void* Realloc(void* block, size_t size);
    void Free(void* block);
    bool Contains(const void* p) const { return p && mpStart && p >= mpStart && p < mpEnd; }
    size_t GetUsed() const { return mUsed; }
    float GetUsedFraction() const { return mTotal ? float(double(mUsed) / double(mTotal)) : 0.0f; }
    // Specified with no engine user named.
    size_t BlockSize(void* block) const { return tlsf_block_size(block); }
    // Specified with no engine user named.
    size_t BlockSizeWithOverhead(void* block) const { return tlsf_block_size(block) + 16; }
    // Specified with no engine user named.
    void Walk();
    void Clear() {
        mpStart = nullptr;
        mpEnd = nullptr;
    }
    // Test double's entry: the engine never calls this; tests read the pool's identifier.
    int32_t GetId() const { return mId; }
    size_t GetTotal() const { return mTotal; }

private:
    int32_t mId = 0;
    tlsf_t mpTlsf = nullptr;
    size_t mTotal = 0;
    size_t mUsed = 0;
    char* mpStart = nullptr;
    char* mpEnd = nullptr;
};
