#include "gameengine/render/gfx/effects/sharedparameterblocks.h"

#include <cstring>

#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/renderframe.h"

namespace {

SharedParameterBlockPool* gPool = nullptr;

constexpr int32_t kInstanceBuffer = 4;       // BufferInstance, 32 words
constexpr int32_t kToolMaterialBuffer = 27;  // BufferMaterial_Tool, 4 words

}  // namespace

SharedParameterBlockPool* SharedParameterBlockPool::Create() {
    if (!gPool) gPool = new SharedParameterBlockPool;
    return gPool;
}

void SharedParameterBlockPool::Destroy() {
    delete gPool;
    gPool = nullptr;
}

SharedParameterBlockPool* SharedParameterBlockPool::Get() { return gPool; }

SharedParameterBlockPool::SharedParameterBlockPool() {
    const int32_t ids[eSubPoolCount] = {kInstanceBuffer, kToolMaterialBuffer};
    for (int32_t i = 0; i < eSubPoolCount; ++i) {
        Pool& p = mPools[i];
        p.mBufferId = ids[i];
        // The table's sizes: 32 and 4 words (the table may not be declared yet).
        const uint32_t words = i == eInstance ? 32u : 4u;
        p.mBlockBytes = words * 4;
        p.mStrideBytes = (words + 63) / 64 * 64 * 4;
    }
}

SharedParameterBlockPool::~SharedParameterBlockPool() = default;

uint32_t SharedParameterBlockPool::HashBlock(const void* bytes, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = 0;
    for (uint32_t i = 0; i < count; ++i) {
        h *= 16777619u;
        h ^= p[i];
    }
    return h;
}

void SharedParameterBlockPool::AcquireInstanceBlock(SharedParameterBlockHandle* handle,
                                                    K7EffectParameterList* list, RenderFrame* frame,
                                                    const void* block) {
    Acquire(mPools[eInstance], handle, list, frame, block);
}

void SharedParameterBlockPool::AcquireToolMaterialBlock(SharedParameterBlockHandle* handle,
                                                        K7EffectParameterList* list, RenderFrame* frame,
                                                        const void* block) {
    Acquire(mPools[eToolMaterial], handle, list, frame, block);
}

void SharedParameterBlockPool::ReleaseInstanceBlock(SharedParameterBlockHandle* handle) {
    Release(mPools[eInstance], handle);
}

void SharedParameterBlockPool::ReleaseToolMaterialBlock(SharedParameterBlockHandle* handle) {
    Release(mPools[eToolMaterial], handle);
}

SharedParameterBlockPool::Location SharedParameterBlockPool::Find(Pool& pool, uint32_t hash,
                                                                  const void* block) const {
    auto range = pool.mMap.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const Location& l = it->second;
        if (std::memcmp(l.mpPage->mpBytes.get() + size_t(l.mSlot) * pool.mBlockBytes, block,
                        pool.mBlockBytes) == 0)
            return l;
    }
    return {};
}

SharedParameterBlockPage* SharedParameterBlockPool::NewPage(Pool& pool) {
    auto page = std::make_unique<SharedParameterBlockPage>();
    for (int32_t s = 0; s < SharedParameterBlockPage::kSlots; ++s)
        page->mNextFree[s] = int16_t(s + 1 < SharedParameterBlockPage::kSlots ? s + 1 : -1);
    page->mFirstFree = 0;
    page->mId = pool.mNextId++;
    page->mpBytes = std::make_unique<uint8_t[]>(size_t(SharedParameterBlockPage::kSlots) * pool.mBlockBytes);
    auto* buffer = new K7EffectParameterBuffer;
    buffer->Configure(uint32_t(SharedParameterBlockPage::kSlots) * pool.mStrideBytes / 4,
                      K7EffectParameterBuffer::eUsage_Deferred);
    page->mpBuffer = buffer;
    pool.mPages.push_back(std::move(page));
    return pool.mPages.back().get();
}

SharedParameterBlockPool::Location SharedParameterBlockPool::Store(Pool& pool, uint32_t hash,
                                                                   const void* block) {
    SharedParameterBlockPage* page = nullptr;
    for (const auto& p : pool.mPages)
        if (p->mFirstFree != -1) {
            page = p.get();
            break;
        }
    if (!page) page = NewPage(pool);
    const int32_t slot = page->mFirstFree;
    page->mFirstFree = page->mNextFree[slot];
    page->mNextFree[slot] = -1;
    page->mHash[slot] = hash;
    std::memcpy(page->mpBytes.get() + size_t(slot) * pool.mBlockBytes, block, pool.mBlockBytes);
    const Location l{page, slot};
    pool.mMap.emplace(hash, l);
    return l;
}

void SharedParameterBlockPool::Acquire(Pool& pool, SharedParameterBlockHandle* handle,
                                       K7EffectParameterList* list, RenderFrame* frame, const void* block) {
    if (!handle || !block) return;
    Release(pool, handle);
    const uint32_t hash = HashBlock(block, pool.mBlockBytes);
    Location l = Find(pool, hash, block);
    if (!l.mpPage) {
        l = Store(pool, hash, block);
        if (void* to = UploadBlock(l, frame, pool.mBufferId)) std::memcpy(to, block, pool.mBlockBytes);
    }
    ++l.mpPage->mUseCount[l.mSlot];
    BindBlock(handle, list, l, pool.mBufferId);
}

void* SharedParameterBlockPool::UploadBlock(const Location& location, RenderFrame* frame,
                                            int32_t bufferId) const {
    if (!frame || !location.mpPage) return nullptr;
    const Pool& pool = PoolFor(bufferId);
    return frame->AllocateResourceUpdate(location.mpPage->mpBuffer.get(),
                                         uint32_t(location.mSlot) * pool.mStrideBytes, pool.mBlockBytes,
                                         bufferId);
}

void SharedParameterBlockPool::BindBlock(SharedParameterBlockHandle* handle, K7EffectParameterList* list,
                                         const Location& location, int32_t bufferId) const {
    if (!location.mpPage) return;
    if (handle) {
        handle->mPage = int16_t(location.mpPage->mId);
        handle->mSlot = int16_t(location.mSlot);
    }
    const Pool& pool = PoolFor(bufferId);
    for (K7EffectParameterList* node = list; node; node = node->mpNext) {
        K7EffectParameterGroup* group = node->mpGroup;
        if (group && group->FindEntry(uint32_t(bufferId)) >= 0) {
            group->SetBuffer(uint32_t(bufferId), location.mpPage->mpBuffer.get(),
                             uint64_t(location.mSlot) * pool.mStrideBytes / 4);
            return;
        }
    }
}

SharedParameterBlockPage* SharedParameterBlockPool::FindPage(const Pool& pool, int32_t id) {
    for (const auto& p : pool.mPages)
        if (p->mId == id) return p.get();
    return nullptr;
}

SharedParameterBlockPage* SharedParameterBlockPool::FindPage(SubPool pool, int32_t id) const {
    return FindPage(mPools[pool], id);
}

int32_t SharedParameterBlockPool::GetUseCount(SubPool pool, const SharedParameterBlockHandle& handle) const {
    const SharedParameterBlockPage* page = FindPage(mPools[pool], handle.mPage);
    if (!page || handle.mSlot < 0 || handle.mSlot >= SharedParameterBlockPage::kSlots) return 0;
    return page->mUseCount[handle.mSlot];
}

void SharedParameterBlockPool::Release(Pool& pool, SharedParameterBlockHandle* handle) {
    if (!handle || handle->IsNone()) return;
    SharedParameterBlockPage* page = FindPage(pool, handle->mPage);
    const int32_t slot = handle->mSlot;
    *handle = SharedParameterBlockHandle();
    if (!page || slot < 0 || slot >= SharedParameterBlockPage::kSlots || page->mUseCount[slot] <= 0) return;
    if (--page->mUseCount[slot] > 0) return;
    // Only this slot's entry goes: another slot may hold a different block of the same hash.
    auto range = pool.mMap.equal_range(page->mHash[slot]);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.mpPage == page && it->second.mSlot == slot) {
            pool.mMap.erase(it);
            break;
        }
    page->mHash[slot] = 0;
    page->mNextFree[slot] = int16_t(page->mFirstFree);
    page->mFirstFree = slot;
}
