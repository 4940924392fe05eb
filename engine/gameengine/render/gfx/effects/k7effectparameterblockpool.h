// K7EffectParameterBlockPool: the slots of large GPU parameter buffers in
// which the effect system keeps each distinct content of one parameter-buffer
// kind once. A content key (the hash of the block's bytes) maps to a slot of
// a page; a page is one K7EffectParameterBuffer of 256 blocks with a free
// list through its slots. The caller counts the references it takes on a
// slot; the last release frees the slot. No lock: the thread that builds the
// draws' parameter bindings owns it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"

// A block as its user holds it: the page id, then the slot index; -1 in
// both (one 32-bit -1) is no block.
struct SharedParameterBlockHandle {
    int16_t mPage = -1;
    int16_t mSlot = -1;
    bool IsNone() const { return mPage == -1 && mSlot == -1; }
};
static_assert(sizeof(SharedParameterBlockHandle) == 4);

struct K7EffectParameterBlockPage {
    static constexpr int32_t kSlots = 256;

    K7EffectParameterBlockPage* mpPrev = nullptr;
    K7EffectParameterBlockPage* mpNext = nullptr;
    Ptr<K7EffectParameterBuffer> mpBuffer;  // 256 blocks
    int32_t mNextFree[kSlots] = {};         // the slot after this one in the free list; -1 ends it (and marks use)
    int32_t mRefCount[kSlots] = {};
    uint32_t mContentKey[kSlots] = {};      // the key of a slot in use, 0 when free
    int32_t mFirstFree = 0;                 // -1 when every slot is in use
    uint16_t mId = 0;
    // A copy of the bytes each live slot holds, kept by the effect system
    // (which compares a key hit with them); null until it stores one.
    std::unique_ptr<uint8_t[]> mpBytes;
};

class K7EffectParameterBlockPool {
public:
    struct BlockRef {
        K7EffectParameterBlockPage* mpPage = nullptr;
        int32_t mSlot = -1;
    };

    K7EffectParameterBlockPool() = default;
    ~K7EffectParameterBlockPool() { Clear(); }
    K7EffectParameterBlockPool(const K7EffectParameterBlockPool&) = delete;
    K7EffectParameterBlockPool& operator=(const K7EffectParameterBlockPool&) = delete;

    // A block's size in words for a parameter-buffer kind of `sizeWords`
    // words: rounded up to a multiple of 64 words, the GPU's offset step.
    static uint32_t BlockWordsFor(uint32_t sizeWords) { return (sizeWords + 63u) / 64u * 64u; }
    // The kind's size in the parameter table, rounded up as above.
    static uint32_t GetBlockWords(int32_t kind);

    // A free slot for `key` (which must not be in the map yet: callers look
    // it up with FindBlock first), taken from the first page in list order
    // that has one, or from a new page. Counts no reference.
    BlockRef* Acquire(uint32_t key, int32_t kind);
    // One reference less on the handle's slot (the last one frees the slot
    // and drops its key); the handle becomes -1 whether or not its page exists.
    void Release(SharedParameterBlockHandle* handle);
    BlockRef* FindBlock(uint32_t key);
    // The page whose id, read as a signed 16-bit value, is `id`; or null.
    K7EffectParameterBlockPage* FindPage(int32_t id) const;
    // Every page freed (its buffer released) and the map emptied; the next
    // page id is kept.
    void Clear();

    // Test double's entry: the engine never asks; tests count the pool's pages.
    uint32_t GetPageCount() const { return mPageCount; }
    // Test double's entry: the engine never asks; tests walk the pool's pages.
    K7EffectParameterBlockPage* GetFirstPage() const { return mpFirstPage; }
    // Test double's entry: the engine never asks; tests read the next page id.
    uint16_t GetNextPageId() const { return mNextPageId; }
    // Test double's entry: the engine never asks; tests count the pool's blocks.
    size_t GetBlockCount() const { return mBlockMap.size(); }

private:
    K7EffectParameterBlockPage* NewPage(uint32_t blockWords);

    uint32_t mPageCount = 0;
    K7EffectParameterBlockPage* mpFirstPage = nullptr;
    K7EffectParameterBlockPage* mpLastPage = nullptr;
    std::map<uint32_t, BlockRef> mBlockMap;
    uint16_t mNextPageId = 0;
};
