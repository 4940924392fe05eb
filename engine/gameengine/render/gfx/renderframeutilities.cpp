// Frame-layer utilities: the G-buffer flags cache, the scene colour target
// and the read-back objects' release.
#include "gameengine/render/gfx/renderframeutilities.h"

#include <algorithm>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/base/renderlog.h"

// Gives distinct pairs of flag word and group code a byte-sized index until the indices run out,
// and writes the flag word at that index into a pooled GPU buffer. Create zeroes the words but
// leaves slots and counters as constructed, so it belongs before the first FindOrAdd on a new
// table; words added earlier would not reach the buffer. Separate helpers choose the scene colour
// target and drop references to a read-back object.
bool StencilClassTable::Create(StencilClassTable* cache, RenderFrame* frame, RenderFrame::PoolContext*) {
    if (!cache || !frame) return false;
    K7GFXBufferKey key;
    key.mFormat = eGFXPlatformFormat_U32;
    key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
    key.mUsage = 40;
    key.mCount = kWords;
    key.mStride = 0;
    K7GFXBufferPool::BufferResult result;
    if (!K7GFXBufferPool::Acquire(frame, &result, key) || !result.mpWrite) return false;
    cache->mpBuffer = result.mpBuffer;
    cache->mpWords = static_cast<uint32_t*>(result.mpWrite);
    std::memset(cache->mpWords, 0, kWords * sizeof(uint32_t));
    return true;
}

uint8_t StencilClassTable::FindOrAdd(StencilClassTable* table, uint32_t key) { return FindOrAdd(table, key, 0, 0); }

uint8_t StencilClassTable::FindOrAdd(StencilClassTable* cache, uint32_t flags, uint32_t groupCode, int32_t codeBits) {
    if (!cache) return 0;
    const int32_t bits = std::clamp(codeBits, 0, 6);
    const uint32_t code = groupCode & ((1u << bits) - 1u);
    // The code shifts the start, so equal flags under different codes probe apart: flags 1000
    // start at slot 3 for code 0, at 626 for code 1. Refused keys take no slot, so an empty one
    // always ends the probe.
    uint32_t s = (flags + code * 0x9E37u) % kSlots;
    while (cache->mSlots[s].mIndex != 0) {
        if (cache->mSlots[s].mFlags == flags && cache->mSlots[s].mGroupCode == code) return cache->mSlots[s].mIndex;
        s = (s + 1) % kSlots;
    }
    uint8_t& next = code == 0 ? cache->mNextIndex : cache->mNextClass[code];
    // With 3 bits, code 5 gets 5, 13, 21 and so on up to 125; the next would be 133 and is
    // refused.
    const uint32_t index = code | (uint32_t(next) << bits);
    // The buffer has 128 words and the index is a byte.
    if ((code == 0 && next == 0) || index >= kWords) {
        if (!cache->mbRefusalLogged) {
            cache->mbRefusalLogged = true;
            RenderLog("G-buffer flags: more distinct flag words in a frame than light-group code %u has classes "
                      "for; 0x%08X and later get the code's first",
                      code, flags);
        }
        return uint8_t(code);
    }
    next = uint8_t(next + 1);
    if (cache->mpWords) cache->mpWords[index] = flags;
    cache->mSlots[s].mFlags = flags;
    cache->mSlots[s].mIndex = uint8_t(index);
    cache->mSlots[s].mGroupCode = uint8_t(code);
    return uint8_t(index);
}

int32_t GetSceneColorTarget(int32_t antialiasType) {
    return antialiasType >= 3 && antialiasType <= 8 ? eRenderTargetID_BackBufferHDR_MSAA
                                                    : eRenderTargetID_BackBufferHDR;
}

bool GpuReadback::Release(GpuReadback* readback, int32_t n) {
    if (!readback) return false;
    // fetch_add returns the old count, so adding n gives the new one, and only the call that
    // reaches zero goes on to free.
    if (readback->mRefCount.fetch_add(n, std::memory_order_acq_rel) + n != 0) return false;
    Memory::Free(readback->mpData);
    readback->mpData = nullptr;
    for (Ptr<K7GFXBuffer>& b : readback->mpBuffers)
        b = nullptr;
    readback->mpResource = nullptr;
    delete readback;
    return true;
}
