// Two-level segregated fit allocator: constant-time allocation and release
// with immediate coalescing, configured for 64-bit regions of up to 4 GiB.
#include "gameengine/core/base/tlsf.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlIndexCountLog2 = 5;
constexpr int kAlignSizeLog2 = 3;
constexpr size_t kAlignSize = size_t(1) << kAlignSizeLog2;
constexpr int kFlIndexMax = 32;
constexpr int kSlIndexCount = 1 << kSlIndexCountLog2;
constexpr int kFlIndexShift = kSlIndexCountLog2 + kAlignSizeLog2;
constexpr int kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr size_t kSmallBlockSize = size_t(1) << kFlIndexShift;

// A block's header. prev_phys is stored in the last word of the previous
// block and is valid only while that block is free; the free-list links live
// in the body of a free block.
struct BlockHeader {
    BlockHeader* prev_phys;
    size_t size;  // usable bytes; bit 0 = free, bit 1 = previous block free
    BlockHeader* next_free;
    BlockHeader* prev_free;
};

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kHeaderOverhead = sizeof(size_t);
constexpr size_t kStartOffset = offsetof(BlockHeader, size) + sizeof(size_t);
constexpr size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr size_t kBlockSizeMax = size_t(1) << kFlIndexMax;

struct Control {
    BlockHeader block_null;
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[kFlIndexCount];
    BlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};

static_assert(sizeof(Control) == 6536, "control structure size");
static_assert(kFlIndexCount == 25 && kBlockSizeMin == 24 && kStartOffset == 16);

inline int Ffs(uint32_t w) { return w ? __builtin_ctz(w) : -1; }
inline int Fls(size_t s) { return s ? 63 - __builtin_clzll(s) : -1; }

inline size_t BlockSize(const BlockHeader* b) { return b->size & ~(kFreeBit | kPrevFreeBit); }
inline void BlockSetSize(BlockHeader* b, size_t size) {
    b->size = size | (b->size & (kFreeBit | kPrevFreeBit));
}
// Specified with no engine user named: tlsf_walk_pool's end test.
inline bool BlockIsLast(const BlockHeader* b) { return BlockSize(b) == 0; }
inline bool BlockIsFree(const BlockHeader* b) { return b->size & kFreeBit; }
inline void BlockSetFree(BlockHeader* b) { b->size |= kFreeBit; }
inline void BlockSetUsed(BlockHeader* b) { b->size &= ~kFreeBit; }
// Specified with no engine user named: tlsf_check's and tlsf_check_pool's flag test.
inline bool BlockIsPrevFree(const BlockHeader* b) { return b->size & kPrevFreeBit; }
inline void BlockSetPrevFree(BlockHeader* b) { b->size |= kPrevFreeBit; }
inline void BlockSetPrevUsed(BlockHeader* b) { b->size &= ~kPrevFreeBit; }

inline BlockHeader* BlockFromPtr(const void* ptr) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - kStartOffset);
}
inline void* BlockToPtr(const BlockHeader* b) {
    return const_cast<char*>(reinterpret_cast<const char*>(b)) + kStartOffset;
}
inline BlockHeader* OffsetToBlock(const void* ptr, ptrdiff_t offset) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}
inline BlockHeader* BlockPrev(const BlockHeader* b) { return b->prev_phys; }
inline BlockHeader* BlockNext(const BlockHeader* b) {
    return OffsetToBlock(BlockToPtr(b), ptrdiff_t(BlockSize(b) - kHeaderOverhead));
}
inline BlockHeader* BlockLinkNext(BlockHeader* b) {
    BlockHeader* next = BlockNext(b);
    next->prev_phys = b;
    return next;
}
inline void BlockMarkAsFree(BlockHeader* b) {
    BlockHeader* next = BlockLinkNext(b);
    BlockSetPrevFree(next);
    BlockSetFree(b);
}
inline void BlockMarkAsUsed(BlockHeader* b) {
    BlockHeader* next = BlockNext(b);
    BlockSetPrevUsed(next);
    BlockSetUsed(b);
}

inline size_t AlignUp(size_t x, size_t align) { return (x + (align - 1)) & ~(align - 1); }
inline size_t AlignDown(size_t x, size_t align) { return x - (x & (align - 1)); }
// Specified with no engine user named: a step of tlsf_memalign.
inline void* AlignPtr(const void* ptr, size_t align) {
    uintptr_t a = (reinterpret_cast<uintptr_t>(ptr) + (align - 1)) & ~uintptr_t(align - 1);
    return reinterpret_cast<void*>(a);
}

// Rounded to the alignment and to the smallest block; 0 when it cannot be served.
inline size_t AdjustRequestSize(size_t size, size_t align) {
    if (size == 0) return 0;
    if (size > kBlockSizeMax - align) return 0;
    size_t aligned = AlignUp(size, align);
    if (aligned >= kBlockSizeMax) return 0;
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

// Lists below 256 bytes are 8 bytes apart (first level 0); above, each power
// of two is split into 32 lists. Computed without branches: OR-ing in bit 8
// makes small sizes shift by 3 and keep their list number below 32, and the
// mask drops the leading bit of large sizes.
inline void MappingInsert(size_t size, int* fli, int* sli) {
    const int f = Fls(size | kSmallBlockSize);
    *sli = int((size >> (f - kSlIndexCountLog2)) & (kSlIndexCount - 1));
    *fli = Fls(size | (kSmallBlockSize - 1)) - (kFlIndexShift - 1);
}

// Rounds up to the next list so that any block found there is large enough.
inline void MappingSearch(size_t size, int* fli, int* sli) {
    const size_t round = size >= kSmallBlockSize ? (size_t(1) << (Fls(size) - kSlIndexCountLog2)) - 1 : 0;
    MappingInsert(size + round, fli, sli);
}

inline BlockHeader* SearchSuitableBlock(Control* c, int* fli, int* sli) {
    int fl = *fli;
    int sl = *sli;
    uint32_t sl_map = c->sl_bitmap[fl] & (~0u << sl);
    if (!sl_map) {
        const uint32_t fl_map = (fl + 1 < 32) ? (c->fl_bitmap & (~0u << (fl + 1))) : 0;
        if (!fl_map) return nullptr;
        fl = Ffs(fl_map);
        *fli = fl;
        sl_map = c->sl_bitmap[fl];
    }
    sl = Ffs(sl_map);
    *sli = sl;
    return c->blocks[fl][sl];
}

// Called when a list's head has gone: clears the list's bit when the list is
// now empty, and the first level's bit when that was its last list. Whether a
// level empties depends on the sizes in play and is not predictable, so that
// part is computed rather than branched on.
inline void ClearBitsIfEmpty(Control* c, int fl, int sl, bool emptied) {
    if (emptied) {
        const uint32_t m = c->sl_bitmap[fl] & ~(1u << sl);
        c->sl_bitmap[fl] = m;
        c->fl_bitmap &= ~(uint32_t(m == 0) << fl);
    }
}

// A list's head is the block whose predecessor in the list is the null block;
// testing that needs no load of the list head.
inline void RemoveFreeBlock(Control* c, BlockHeader* b, int fl, int sl) {
    BlockHeader* prev = b->prev_free;
    BlockHeader* next = b->next_free;
    next->prev_free = prev;
    prev->next_free = next;
    if (prev == &c->block_null) {
        c->blocks[fl][sl] = next;
        ClearBitsIfEmpty(c, fl, sl, next == &c->block_null);
    }
}

inline void InsertFreeBlock(Control* c, BlockHeader* b, int fl, int sl) {
    BlockHeader* current = c->blocks[fl][sl];
    b->next_free = current;
    b->prev_free = &c->block_null;
    current->prev_free = b;
    c->blocks[fl][sl] = b;
    c->fl_bitmap |= (1u << fl);
    c->sl_bitmap[fl] |= (1u << sl);
}

// With the size passed in, the hot paths need not read back a size word they
// have just computed or written.
inline void RemoveSized(Control* c, BlockHeader* b, size_t size) {
    int fl, sl;
    MappingInsert(size, &fl, &sl);
    RemoveFreeBlock(c, b, fl, sl);
}

inline void InsertSized(Control* c, BlockHeader* b, size_t size) {
    int fl, sl;
    MappingInsert(size, &fl, &sl);
    InsertFreeBlock(c, b, fl, sl);
}

inline void BlockRemove(Control* c, BlockHeader* b) { RemoveSized(c, b, BlockSize(b)); }
inline void BlockInsert(Control* c, BlockHeader* b) { InsertSized(c, b, BlockSize(b)); }

inline bool BlockCanSplit(const BlockHeader* b, size_t size) {
    return BlockSize(b) >= sizeof(BlockHeader) + size;
}

BlockHeader* BlockSplit(BlockHeader* b, size_t size) {
    BlockHeader* remaining = OffsetToBlock(BlockToPtr(b), ptrdiff_t(size - kHeaderOverhead));
    const size_t remain_size = BlockSize(b) - (size + kHeaderOverhead);
    BlockSetSize(remaining, remain_size);
    BlockSetSize(b, size);
    BlockMarkAsFree(remaining);
    return remaining;
}

BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* b) {
    prev->size += BlockSize(b) + kHeaderOverhead;
    BlockLinkNext(prev);
    return prev;
}

BlockHeader* BlockMergeNext(Control* c, BlockHeader* b) {
    BlockHeader* next = BlockNext(b);
    if (BlockIsFree(next)) {
        BlockRemove(c, next);
        b = BlockAbsorb(b, next);
    }
    return b;
}

// Specified with no engine user named: a step of tlsf_memalign.
void BlockTrimFree(Control* c, BlockHeader* b, size_t size) {
    if (BlockCanSplit(b, size)) {
        BlockHeader* remaining = BlockSplit(b, size);
        BlockLinkNext(b);
        BlockSetPrevFree(remaining);
        BlockInsert(c, remaining);
    }
}

void BlockTrimUsed(Control* c, BlockHeader* b, size_t size) {
    if (BlockCanSplit(b, size)) {
        BlockHeader* remaining = BlockSplit(b, size);
        BlockSetPrevUsed(remaining);
        remaining = BlockMergeNext(c, remaining);
        BlockInsert(c, remaining);
    }
}

// Specified with no engine user named: a step of tlsf_memalign.
BlockHeader* BlockTrimFreeLeading(Control* c, BlockHeader* b, size_t size) {
    BlockHeader* remaining = b;
    if (BlockCanSplit(b, size)) {
        remaining = BlockSplit(b, size - kHeaderOverhead);
        BlockSetPrevFree(remaining);
        BlockLinkNext(b);
        BlockInsert(c, b);
    }
    return remaining;
}

// Specified with no engine user named: a step of tlsf_memalign.
BlockHeader* BlockLocateFree(Control* c, size_t size) {
    int fl = 0, sl = 0;
    BlockHeader* b = nullptr;
    if (size) {
        MappingSearch(size, &fl, &sl);
        if (fl < kFlIndexCount) b = SearchSuitableBlock(c, &fl, &sl);
    }
    if (b == &c->block_null) b = nullptr;
    if (b) RemoveFreeBlock(c, b, fl, sl);
    return b;
}

// Specified with no engine user named: a step of tlsf_memalign.
void* BlockPrepareUsed(Control* c, BlockHeader* b, size_t size) {
    if (!b) return nullptr;
    BlockTrimFree(c, b, size);
    BlockMarkAsUsed(b);
    return BlockToPtr(b);
}

void ControlConstruct(Control* c) {
    c->block_null.next_free = &c->block_null;
    c->block_null.prev_free = &c->block_null;
    c->fl_bitmap = 0;
    for (int i = 0; i < kFlIndexCount; ++i) {
        c->sl_bitmap[i] = 0;
        for (int j = 0; j < kSlIndexCount; ++j)
            c->blocks[i][j] = &c->block_null;
    }
}

// Specified with no engine user named: tlsf_walk_pool's default walker.
void DefaultWalker(void* ptr, size_t size, int used, void*) {
    std::printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", unsigned(size),
                static_cast<void*>(BlockFromPtr(ptr)));
}

}  // namespace

size_t tlsf_size() { return sizeof(Control); }
size_t tlsf_align_size() { return kAlignSize; }
size_t tlsf_block_size_min() { return kBlockSizeMin; }
size_t tlsf_block_size_max() { return kBlockSizeMax; }
size_t tlsf_pool_overhead() { return 2 * kHeaderOverhead; }
size_t tlsf_alloc_overhead() { return kHeaderOverhead; }

tlsf_t tlsf_create(void* mem) {
    if ((reinterpret_cast<uintptr_t>(mem) % kAlignSize) != 0) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kAlignSize));
        return nullptr;
    }
    ControlConstruct(static_cast<Control*>(mem));
    return mem;
}

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes) {
    tlsf_t tlsf = tlsf_create(mem);
    if (!tlsf) return nullptr;
    // A region too small for a pool keeps an empty control: every request fails.
    if (bytes > tlsf_size()) tlsf_add_pool(tlsf, static_cast<char*>(mem) + tlsf_size(), bytes - tlsf_size());
    return tlsf;
}

void tlsf_destroy(tlsf_t) {}

pool_t tlsf_get_pool(tlsf_t tlsf) { return static_cast<char*>(tlsf) + tlsf_size(); }

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes) {
    Control* c = static_cast<Control*>(tlsf);
    const size_t pool_overhead = tlsf_pool_overhead();
    if ((reinterpret_cast<uintptr_t>(mem) % kAlignSize) != 0) {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kAlignSize));
        return nullptr;
    }
    const size_t pool_bytes = bytes > pool_overhead ? AlignDown(bytes - pool_overhead, kAlignSize) : 0;
    if (pool_bytes < kBlockSizeMin || pool_bytes >= kBlockSizeMax) {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    unsigned(pool_overhead + kBlockSizeMin), unsigned((pool_overhead + kBlockSizeMax) / 256));
        return nullptr;
    }
    // The pool's first block starts one word early: its prev_phys field lies
    // outside the pool and is never used, because no block precedes it.
    BlockHeader* block = OffsetToBlock(mem, -ptrdiff_t(kHeaderOverhead));
    block->size = 0;
    BlockSetSize(block, pool_bytes);
    BlockSetFree(block);
    BlockSetPrevUsed(block);
    BlockInsert(c, block);
    // The sentinel at the end: a zero-size block marked used.
    BlockHeader* next = BlockLinkNext(block);
    next->size = 0;
    BlockSetUsed(next);
    BlockSetPrevFree(next);
    return mem;
}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    // The general helpers, folded into one pass: every header is written once
    // and no flag is read back that the algorithm already knows.
    Control* c = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(bytes, kAlignSize);
    if (!adjust) return nullptr;
    int fl, sl;
    MappingSearch(adjust, &fl, &sl);
    if (fl >= kFlIndexCount) return nullptr;
    BlockHeader* b = SearchSuitableBlock(c, &fl, &sl);
    if (!b || b == &c->block_null) return nullptr;

    // Unlink the list head.
    BlockHeader* nextFree = b->next_free;
    c->blocks[fl][sl] = nextFree;
    nextFree->prev_free = &c->block_null;
    ClearBitsIfEmpty(c, fl, sl, nextFree == &c->block_null);

    // A free block's physical predecessor is always in use (free neighbours
    // merge), so only the free bit is set in its size word.
    const size_t size = BlockSize(b);
    if (size >= sizeof(BlockHeader) + adjust) {
        BlockHeader* rem = OffsetToBlock(BlockToPtr(b), ptrdiff_t(adjust - kHeaderOverhead));
        const size_t remSize = size - (adjust + kHeaderOverhead);
        rem->size = remSize | kFreeBit;
        // The block after the remainder already knows its predecessor is free.
        OffsetToBlock(BlockToPtr(rem), ptrdiff_t(remSize - kHeaderOverhead))->prev_phys = rem;
        InsertSized(c, rem, remSize);
        b->size = adjust;
    } else {
        b->size = size;
        BlockSetPrevUsed(BlockNext(b));
    }
    return BlockToPtr(b);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes) {
    Control* c = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(bytes, kAlignSize);
    if (!adjust) return nullptr;
    if (align <= kAlignSize) return BlockPrepareUsed(c, BlockLocateFree(c, adjust), adjust);
    if ((align & (align - 1)) != 0) return nullptr;
    // Room for the request, the alignment and a leading free block to split off.
    const size_t gap_minimum = sizeof(BlockHeader);
    const size_t size_with_gap = AdjustRequestSize(adjust + align + gap_minimum, align);
    if (!size_with_gap) return nullptr;
    BlockHeader* b = BlockLocateFree(c, size_with_gap);
    if (!b) return nullptr;
    void* ptr = BlockToPtr(b);
    void* aligned = AlignPtr(ptr, align);
    size_t gap = size_t(static_cast<char*>(aligned) - static_cast<char*>(ptr));
    if (gap && gap < gap_minimum) {
        const size_t gap_remain = gap_minimum - gap;
        const size_t offset = gap_remain > align ? gap_remain : align;
        const void* next_aligned = static_cast<char*>(aligned) + offset;
        aligned = AlignPtr(next_aligned, align);
        gap = size_t(static_cast<char*>(aligned) - static_cast<char*>(ptr));
    }
    if (gap) b = BlockTrimFreeLeading(c, b, gap);
    return BlockPrepareUsed(c, b, adjust);
}

void tlsf_free(tlsf_t tlsf, void* ptr) {
    if (!ptr) return;
    Control* c = static_cast<Control*>(tlsf);
    BlockHeader* b = BlockFromPtr(ptr);
    const size_t word = b->size;
    size_t size = word & ~(kFreeBit | kPrevFreeBit);
    BlockHeader* next = OffsetToBlock(ptr, ptrdiff_t(size - kHeaderOverhead));
    const size_t nextWord = next->size;
    if (word & kPrevFreeBit) {
        BlockHeader* prev = BlockPrev(b);
        const size_t prevSize = prev->size & ~(kFreeBit | kPrevFreeBit);
        RemoveSized(c, prev, prevSize);
        size += prevSize + kHeaderOverhead;
        b = prev;
    }
    if (nextWord & kFreeBit) {
        const size_t nextSize = nextWord & ~(kFreeBit | kPrevFreeBit);
        RemoveSized(c, next, nextSize);
        size += nextSize + kHeaderOverhead;
        // The block after a free one already knows its predecessor is free.
        next = OffsetToBlock(BlockToPtr(b), ptrdiff_t(size - kHeaderOverhead));
    } else {
        // Its size word is the one read above: written, not read back.
        next->size = nextWord | kPrevFreeBit;
    }
    // After merging, the predecessor of b is in use.
    b->size = size | kFreeBit;
    next->prev_phys = b;
    InsertSized(c, b, size);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes) {
    Control* c = static_cast<Control*>(tlsf);
    if (ptr && bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (!ptr) return tlsf_malloc(tlsf, bytes);
    BlockHeader* b = BlockFromPtr(ptr);
    BlockHeader* next = BlockNext(b);
    const size_t cursize = BlockSize(b);
    const size_t combined = cursize + BlockSize(next) + kHeaderOverhead;
    const size_t adjust = AdjustRequestSize(bytes, kAlignSize);
    if (!adjust) return nullptr;
    if (adjust > cursize && (!BlockIsFree(next) || adjust > combined)) {
        void* p = tlsf_malloc(tlsf, bytes);
        if (p) {
            std::memcpy(p, ptr, cursize < bytes ? cursize : bytes);
            tlsf_free(tlsf, ptr);
        }
        return p;
    }
    if (adjust > cursize) {
        BlockMergeNext(c, b);
        BlockMarkAsUsed(b);
    }
    BlockTrimUsed(c, b, adjust);
    return ptr;
}

size_t tlsf_block_size(void* ptr) { return ptr ? BlockSize(BlockFromPtr(ptr)) : 0; }

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user) {
    if (!walker) walker = DefaultWalker;
    BlockHeader* b = OffsetToBlock(pool, -ptrdiff_t(kHeaderOverhead));
    while (b && !BlockIsLast(b)) {
        walker(BlockToPtr(b), BlockSize(b), !BlockIsFree(b), user);
        b = BlockNext(b);
    }
}

int tlsf_check(tlsf_t tlsf) {
    Control* c = static_cast<Control*>(tlsf);
    int status = 0;
    for (int i = 0; i < kFlIndexCount; ++i) {
        for (int j = 0; j < kSlIndexCount; ++j) {
            const bool fl_bit = c->fl_bitmap & (1u << i);
            const bool sl_list = c->sl_bitmap[i] != 0;
            const bool sl_bit = c->sl_bitmap[i] & (1u << j);
            const BlockHeader* b = c->blocks[i][j];
            if (!fl_bit && sl_bit) --status;  // second-level bit without first-level bit
            if (fl_bit != sl_list) --status;
            if (!sl_bit) {
                if (b != &c->block_null) --status;
                continue;
            }
            if (b == &c->block_null) --status;
            while (b != &c->block_null) {
                int fli, sli;
                if (!BlockIsFree(b)) --status;
                if (BlockIsPrevFree(b)) --status;  // free neighbours must have merged
                if (BlockIsFree(BlockNext(b))) --status;
                if (!BlockIsPrevFree(BlockNext(b))) --status;
                if (BlockSize(b) < kBlockSizeMin) --status;
                MappingInsert(BlockSize(b), &fli, &sli);
                if (fli != i || sli != j) --status;
                b = b->next_free;
            }
        }
    }
    return status;
}

namespace {
struct Integrity {
    int prev_status;
    int status;
};
// Specified with no engine user named: tlsf_check_pool's walker.
void IntegrityWalker(void* ptr, size_t size, int used, void* user) {
    BlockHeader* b = BlockFromPtr(ptr);
    Integrity* in = static_cast<Integrity*>(user);
    const int this_prev = BlockIsPrevFree(b) ? 1 : 0;
    const int this_status = BlockIsFree(b) ? 1 : 0;
    if (this_prev != in->prev_status) --in->status;
    if (size != BlockSize(b)) --in->status;
    if (used == this_status) --in->status;
    in->prev_status = this_status;
}
}  // namespace

int tlsf_check_pool(pool_t pool) {
    Integrity in{0, 0};
    tlsf_walk_pool(pool, IntegrityWalker, &in);
    return in.status;
}

void TlsfPool::Init(int32_t id, void* regionStart, void* regionEnd) {
    mId = id;
    mpStart = static_cast<char*>(regionStart);
    mpEnd = static_cast<char*>(regionEnd);
    mTotal = size_t(mpEnd - mpStart);
    mpTlsf = tlsf_create_with_pool(regionStart, mTotal);
    mUsed = tlsf_alloc_overhead();
}

void* TlsfPool::Alloc(size_t size) {
    void* p = mpTlsf ? tlsf_malloc(mpTlsf, size) : nullptr;
    if (p) mUsed += tlsf_block_size(p) + 16;
    return p;
}

void* TlsfPool::AllocAligned(size_t alignment, size_t size) {
    void* p = mpTlsf ? tlsf_memalign(mpTlsf, alignment, size) : nullptr;
    if (p) mUsed += tlsf_block_size(p) + 16;
    return p;
}

void* TlsfPool::Realloc(void* block, size_t size) {
    if (!mpTlsf) return nullptr;
    const size_t before = block ? tlsf_block_size(block) + 16 : 0;
    void* p = tlsf_realloc(mpTlsf, block, size);
    // A failed resize leaves the old block in place and the count unchanged.
    if (!p && size != 0) return nullptr;
    const size_t after = p ? tlsf_block_size(p) + 16 : 0;
    mUsed = mUsed + after - before;
    return p;
}

void TlsfPool::Free(void* block) {
    if (!block || !mpTlsf) return;
    mUsed -= tlsf_block_size(block) + 16;
    tlsf_free(mpTlsf, block);
}

void TlsfPool::Walk() {
    if (mpTlsf)
        tlsf_walk_pool(
            tlsf_get_pool(mpTlsf), [](void*, size_t, int, void*) {}, nullptr);
}
