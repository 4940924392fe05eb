/*
 * Hands out fixed-size blocks of large parameter buffers by content key and takes them back when
 * their last reference goes. Acquire walks the page list for a free slot, has NewPage append a
 * page when there is none, and records the slot in mBlockMap, where FindBlock later finds it.
 * Acquire does not raise mRefCount, so the caller must do so before Release can free the slot.
 * Release keeps emptied pages for reuse; Clear deletes them.
 */
#include "gameengine/render/gfx/effects/k7effectparameterblockpool.h"

#include "gameengine/render/gfx/k7effectparametertable.h"

uint32_t K7EffectParameterBlockPool::GetBlockWords(int32_t kind) {
    return BlockWordsFor(K7EffectParameterTable::GetEntry(uint32_t(kind)).mSize);
}

K7EffectParameterBlockPage* K7EffectParameterBlockPool::NewPage(uint32_t blockWords) {
    auto* page = new K7EffectParameterBlockPage;
    for (int32_t s = 0; s < K7EffectParameterBlockPage::kSlots; ++s)
        page->mNextFree[s] = s + 1 < K7EffectParameterBlockPage::kSlots ? s + 1 : -1;
    page->mFirstFree = 0;
    auto* buffer = new K7EffectParameterBuffer;
    page->mpBuffer = buffer;  // the counted reference
    // A 100-word kind rounds up to 128 words, so its page buffer holds 256 * 128 = 32768 words.
    buffer->Configure(uint32_t(K7EffectParameterBlockPage::kSlots) * blockWords,
                      K7EffectParameterBuffer::eUsage_Deferred);
    page->mId = mNextPageId++;
    page->mpPrev = mpLastPage;
    if (mpLastPage)
        mpLastPage->mpNext = page;
    else
        mpFirstPage = page;
    mpLastPage = page;
    ++mPageCount;
    return page;
}

K7EffectParameterBlockPool::BlockRef* K7EffectParameterBlockPool::Acquire(uint32_t key, int32_t kind) {
    const uint32_t blockWords = GetBlockWords(kind);
    K7EffectParameterBlockPage* page = mpFirstPage;
    while (page && page->mFirstFree < 0) page = page->mpNext;
    // A page already in the list is reused without comparing sizes, so one pool must serve one
    // kind.
    if (!page) page = NewPage(blockWords);
    const int32_t slot = page->mFirstFree;
    page->mFirstFree = page->mNextFree[slot];
    page->mNextFree[slot] = -1;
    page->mContentKey[slot] = key;
    auto [it, inserted] = mBlockMap.insert_or_assign(key, BlockRef{page, slot});
    (void)inserted;
    // std::map nodes do not move, so this pointer holds until the key is erased or the map is
    // cleared.
    return &it->second;
}

K7EffectParameterBlockPool::BlockRef* K7EffectParameterBlockPool::FindBlock(uint32_t key) {
    auto it = mBlockMap.find(key);
    return it == mBlockMap.end() ? nullptr : &it->second;
}

K7EffectParameterBlockPage* K7EffectParameterBlockPool::FindPage(int32_t id) const {
    for (K7EffectParameterBlockPage* page = mpFirstPage; page; page = page->mpNext)
        if (int16_t(page->mId) == id) return page;
    return nullptr;
}

void K7EffectParameterBlockPool::Release(SharedParameterBlockHandle* handle) {
    if (!handle) return;
    K7EffectParameterBlockPage* page = handle->IsNone() ? nullptr : FindPage(handle->mPage);
    // Read before the handle is reset below, which would turn it into -1.
    const int32_t slot = handle->mSlot;
    *handle = SharedParameterBlockHandle();
    // A slot out of range, or one that holds no reference, is left alone.
    if (!page || slot < 0 || slot >= K7EffectParameterBlockPage::kSlots || page->mRefCount[slot] <= 0) return;
    if (--page->mRefCount[slot] > 0) return;
    mBlockMap.erase(page->mContentKey[slot]);
    page->mContentKey[slot] = 0;
    // The freed slot becomes the list head, so this page hands it out next.
    page->mNextFree[slot] = page->mFirstFree;
    page->mFirstFree = slot;
}

void K7EffectParameterBlockPool::Clear() {
    while (K7EffectParameterBlockPage* page = mpFirstPage) {
        mpFirstPage = page->mpNext;
        page->mpBuffer = nullptr;  // the page's reference released
        delete page;
    }
    mpLastPage = nullptr;
    mPageCount = 0;
    mBlockMap.clear();
}
