/*
 * Shares constant buffer blocks between users whose bytes are identical, with one sub-pool for
 * instance blocks and one for tool material blocks. Acquiring drops the handle's old block, looks
 * the new bytes up by hash and compares them in full; only a miss stores a copy and uploads it
 * through the frame. Either way the slot gains a use, the handle records page and slot, and the
 * buffer is bound in the parameter list. Releasing goes through the handle, so it must go to the
 * sub-pool that filled it.
 */
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"

#include <cstring>
#include <memory>

#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/renderframe.h"

namespace {

// The single instance, null before Create and after Destroy. Create returns the existing pool when
// called again, and pointers obtained earlier dangle once Destroy has run.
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
    // The order must follow the SubPool enumerators, because mPools is indexed by them.
    const int32_t ids[eSubPoolCount] = {kInstanceBuffer, kToolMaterialBuffer};
    for (int32_t i = 0; i < eSubPoolCount; ++i) {
        Pool& p = mPools[i];
        p.mBufferId = ids[i];
        // The table's sizes: 32 and 4 words (the table may not be declared yet).
        const uint32_t words = i == eInstance ? 32u : 4u;
        p.mBlockBytes = words * 4;
        // Rounds up to whole 64-word steps, so 32 words and 4 words both give a 256-byte stride.
        // The stride spaces slots in the graphics buffer, while the CPU copy packs them at
        // mBlockBytes, 128 or 16.
        p.mStrideBytes = (words + 63) / 64 * 64 * 4;
    }
}

SharedParameterBlockPool::~SharedParameterBlockPool() = default;

// Multiplies before it xors, FNV-1 style but starting from 0: bytes 1, 2 give 1, then 16777619 ^ 2
// = 16777617. Collisions are expected, and Find settles them by comparing bytes.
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

SharedParameterBlockPool::Location SharedParameterBlockPool::Find(Pool& pool, uint32_t hash, const void* block,
                                                                  uint32_t* freeKey) const {
    // Two blocks of one hash never share a slot: the second is keyed by the
    // next key no other bytes hold.
    uint32_t key = hash;
    for (;;) {
        const Location* l = pool.mBlocks.FindBlock(key);
        if (!l) break;
        if (l->mpPage->mpBytes &&
            std::memcmp(l->mpPage->mpBytes.get() + size_t(l->mSlot) * pool.mBlockBytes, block, pool.mBlockBytes) == 0)
            return *l;
        ++key;
    }
    *freeKey = key;
    return {};
}

// `key` must be the free key that Find just returned for these bytes.
SharedParameterBlockPool::Location SharedParameterBlockPool::Store(Pool& pool, uint32_t key, const void* block) {
    const Location l = *pool.mBlocks.Acquire(key, pool.mBufferId);
    // A page's CPU copy is allocated when its first block is stored, with room for every slot.
    // Find compares against it later.
    if (!l.mpPage->mpBytes)
        l.mpPage->mpBytes = std::make_unique<uint8_t[]>(size_t(K7EffectParameterBlockPage::kSlots) * pool.mBlockBytes);
    std::memcpy(l.mpPage->mpBytes.get() + size_t(l.mSlot) * pool.mBlockBytes, block, pool.mBlockBytes);
    return l;
}

void SharedParameterBlockPool::Acquire(Pool& pool, SharedParameterBlockHandle* handle,
                                       K7EffectParameterList* list, RenderFrame* frame, const void* block) {
    if (!handle || !block) return;
    // BindBlock overwrites the handle, so the old use has to be given up first or it could no
    // longer be released.
    Release(pool, handle);
    uint32_t key = 0;
    Location l = Find(pool, HashBlock(block, pool.mBlockBytes), block, &key);
    if (!l.mpPage) {
        l = Store(pool, key, block);
        // Only a newly stored block is uploaded; a hit reuses the slot's contents. UploadBlock
        // returns null without a frame, hence the test.
        if (void* to = UploadBlock(l, frame, pool.mBufferId)) std::memcpy(to, block, pool.mBlockBytes);
    }
    ++l.mpPage->mRefCount[l.mSlot];
    BindBlock(handle, list, l, pool.mBufferId);
}

void* SharedParameterBlockPool::UploadBlock(const Location& location, RenderFrame* frame,
                                            int32_t bufferId) const {
    if (!frame || !location.mpPage) return nullptr;
    const Pool& pool = PoolFor(bufferId);
    // The offset here is in bytes: slot 3 starts at 768.
    return frame->AllocateResourceUpdate(location.mpPage->mpBuffer.get(),
                                         uint32_t(location.mSlot) * pool.mStrideBytes, pool.mBlockBytes,
                                         bufferId);
}

void SharedParameterBlockPool::BindBlock(SharedParameterBlockHandle* handle, K7EffectParameterList* list,
                                         const Location& location, int32_t bufferId) const {
    if (!location.mpPage) return;
    if (handle) {
        // Page id and slot are narrowed to 16 bits, so both must stay below 32768 for the handle
        // to find its block again.
        handle->mPage = int16_t(location.mpPage->mId);
        handle->mSlot = int16_t(location.mSlot);
    }
    const Pool& pool = PoolFor(bufferId);
    // Binds in the first group of the list that has an entry for this buffer and stops there. With
    // a null list only the handle is filled.
    for (K7EffectParameterList* node = list; node; node = node->mpNext) {
        K7EffectParameterGroup* group = node->mpGroup;
        if (group && group->FindEntry(uint32_t(bufferId)) >= 0) {
            group->SetBuffer(uint32_t(bufferId), location.mpPage->mpBuffer.get(),
                             uint64_t(location.mSlot) * pool.mStrideBytes / 4);
            return;
        }
    }
}

int32_t SharedParameterBlockPool::GetUseCount(SubPool pool, const SharedParameterBlockHandle& handle) const {
    const K7EffectParameterBlockPage* page = mPools[pool].mBlocks.FindPage(handle.mPage);
    // A handle with no matching page or with a slot outside the page counts as unused.
    if (!page || handle.mSlot < 0 || handle.mSlot >= K7EffectParameterBlockPage::kSlots) return 0;
    return page->mRefCount[handle.mSlot];
}

void SharedParameterBlockPool::Release(Pool& pool, SharedParameterBlockHandle* handle) {
    // Acquire calls this for fresh handles too, so one that holds no block is simply ignored.
    if (!handle || handle->IsNone()) return;
    pool.mBlocks.Release(handle);
}
