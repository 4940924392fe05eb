// K7EffectParameterBuffer: configuration, updates by usage kind and the
// flush of the upload list.
#include "gameengine/render/gfx/k7effectparameterbuffer.h"

#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/renderframestats.h"
#include "gameengine/render/base/renderlog.h"

namespace {

using UploadList = LinkedList<K7EffectParameterBuffer, 0>;

// Each call stands for one upload, whatever its size; a null `stats` counts nothing.
void Count(RenderFrameStats* stats, uint32_t bytes) {
    if (!stats) return;
    ++stats->mParameterBufferUploads;
    stats->mParameterBufferUploadBytes += bytes;
}

// `position` and `bytes` are both in bytes. With no device context or no buffer nothing is written
// and the result is false, which Update and FlushDirty pass on to their callers.
bool WriteBytes(GFXPlatformBuffer_DX11* buffer, const void* data, uint32_t bytes, uint32_t position) {
    GFXPlatformContext_DX11* c = GFXPlatform::GetContext();
    if (!c || !buffer) return false;
    GFXPlatformBufferWrite w;
    w.mpData = data;
    w.mSize = bytes;
    w.mOffset = position;
    return c->UpdateBuffer(buffer, w);
}

}  // namespace

K7EffectParameterBuffer::~K7EffectParameterBuffer() {
    if (mpPlatformBuffer) GFXPlatformBuffer_DX11::Destroy(mpPlatformBuffer);
    mpPlatformBuffer = nullptr;
    Memory::Free(mpCPUCopy);
    mpCPUCopy = nullptr;
}

// Only records the two values; nothing is allocated until Update. The CPU copy is allocated once,
// from the size in force when Update first needs it, so raising mSize afterwards would not enlarge
// it.
bool K7EffectParameterBuffer::Configure(uint32_t sizeWords, uint32_t usageKind) {
    mSize = sizeWords;
    mUsageKind = usageKind;
    return true;
}

bool K7EffectParameterBuffer::ConfigureForKind(uint32_t parameter, uint32_t usageKind) {
    return Configure(K7EffectParameterTable::GetEntry(parameter).mSize, usageKind);
}

uint32_t K7EffectParameterBuffer::ConfigureForMask(const K7EffectParameterMask& mask, int32_t* offsets,
                                                   uint32_t usageKind) {
    // The layout function needs somewhere to put the offsets even when the caller wants the size
    // alone.
    int32_t local[kK7EffectParameterBufferCount];
    const uint32_t size = ComputeParameterBufferLayout(0, mask, offsets ? offsets : local);
    Configure(size, usageKind);
    return size;
}

// The old platform buffer goes first, and a failed creation leaves the pointer null, so the next
// Update that reaches the device tries to create it again.
bool K7EffectParameterBuffer::CreatePlatform(const void* initial) {
    if (mpPlatformBuffer) GFXPlatformBuffer_DX11::Destroy(mpPlatformBuffer);
    GFXPlatformBufferParams p;
    p.mMemoryUsage = mMemoryUsage;
    // Deferred and dynamic buffers are both made writable, since WriteBytes fills them after
    // creation; an immutable one gets its contents from `initial` alone.
    p.mAccessMode =
        mUsageKind == eUsage_Immutable ? eGFXPlatformAccess_Immutable : eGFXPlatformAccess_DynamicDiscard;
    p.mUsage = eGFXPlatformBuffer_Constant;
    p.mStride = 4;
    p.mpInitialData = initial;
    p.mByteSize = mSize * 4;
    mpPlatformBuffer = GFXPlatformBuffer_DX11::Create(p);
    return mpPlatformBuffer != nullptr;
}

bool K7EffectParameterBuffer::Update(ParameterBufferUploadList& list, RenderFrameStats* stats,
                                     K7EffectParameterBuffer* b, const void* data, uint32_t bytes,
                                     uint32_t position) {
    if (!b) return false;
    const uint32_t total = b->mSize * 4;
    // Clamping the position first keeps `total - position` from wrapping below zero. With 64 bytes
    // in total, 32 bytes at 48 are cut to 16, and a position of 80 becomes 64 and leaves nothing
    // to copy.
    if (position > total) position = total;
    const uint32_t n = bytes < total - position ? bytes : total - position;
    const bool ranges = GFXPlatform::HasCapability(GFXPlatform::eCap_ConstantBufferRanges);
    // A copy is kept where it is itself what gets bound, or where the flush will read it later.
    // Immutable and dynamic buffers on a device with ranges go straight from the caller's data.
    const bool keep = !ranges || b->mUsageKind == eUsage_Deferred;
    if (keep && !b->mpCPUCopy && total) {
        // Zeroed slack past the end: a copy bound from a word offset is read in whole 16-byte units.
        b->mpCPUCopy = Memory::Alloc(size_t(total) + 16, 16);
        if (!b->mpCPUCopy) {
            Memory::RecordFailedAllocation(int(total));
            RenderLog("a parameter buffer's CPU copy of %u bytes could not be allocated", total);
            return false;
        }
        std::memset(b->mpCPUCopy, 0, size_t(total) + 16);
    }
    if (b->mpCPUCopy && n) std::memcpy(static_cast<uint8_t*>(b->mpCPUCopy) + position, data, n);
    // Without constant-buffer ranges the CPU copy is what gets bound.
    if (!ranges) return true;

    bool reached = false;
    // A deferred buffer that already exists passes through this branch untouched and reaches the
    // listing at the end; an immutable one takes the other branch every time and is created anew.
    if (b->mpPlatformBuffer && b->mUsageKind != eUsage_Immutable) {
        if (b->mUsageKind == eUsage_Dynamic) {
            if (!n) return true;
            // Only the bytes given are written: the caller's block may be shorter than the buffer.
            Count(stats, total);
            return WriteBytes(b->mpPlatformBuffer, data, n, position);
        }
    } else {
        // Data covering the whole buffer can be handed over at creation, which saves a second
        // write.
        const bool whole = position == 0 && n == total;
        const void* initial = whole ? data : nullptr;
        std::vector<uint8_t> padded;
        if (b->mUsageKind == eUsage_Immutable && !whole) {
            // An immutable buffer takes its contents at creation: the bytes
            // given at their place, zeros elsewhere.
            padded.assign(total, 0);
            if (n) std::memcpy(padded.data() + position, data, n);
            initial = padded.data();
            reached = true;
        }
        if (!b->CreatePlatform(initial)) return false;
        Count(stats, total);
        reached = reached || whole;
        // A dynamic buffer keeps no CPU copy for the flush: a part goes now.
        if (!reached && n && b->mUsageKind == eUsage_Dynamic)
            return WriteBytes(b->mpPlatformBuffer, data, n, position);
    }
    // Only deferred buffers get this far with bytes still to send. If the first update gives 16 of
    // 64 bytes, the platform buffer is created without data and listed, and the flush then sends
    // all 64, the other 48 being zeros from the copy. The flag keeps a buffer that is updated
    // twice before a flush from entering the list twice.
    if (n && !reached && !(b->mFlags & eFlag_Listed)) {
        b->mFlags |= eFlag_Listed;
        list.mBuffers.AddHead(b);
    }
    return true;
}

// Taking from the tail undoes Update's adding at the head, which gives oldest first. A failed
// write returns before the buffer is unlinked, so a later flush begins with that same buffer.
bool K7EffectParameterBuffer::FlushDirty(ParameterBufferUploadList& list, RenderFrameStats* stats) {
    while (K7EffectParameterBuffer* b = list.mBuffers.GetTail()) {
        // A buffer lacking either half has nothing to write and simply leaves the list.
        if (b->mpPlatformBuffer && b->mpCPUCopy) {
            if (!WriteBytes(b->mpPlatformBuffer, b->mpCPUCopy, b->mSize * 4, 0)) return false;
            Count(stats, b->mSize * 4);
        }
        // The flag and the list membership change together; a flag left set would stop Update from
        // listing the buffer again.
        b->mFlags &= ~uint32_t(eFlag_Listed);
        list.mBuffers.Remove(b);
    }
    return true;
}

// Drops the pending writes but not the CPU copies: bytes skipped here still reach the device if a
// later Update lists the buffer, because the flush sends the copy whole.
void K7EffectParameterBuffer::ClearDirtyList(ParameterBufferUploadList& list) {
    while (K7EffectParameterBuffer* b = list.mBuffers.GetHead()) {
        b->mFlags &= ~uint32_t(eFlag_Listed);
        list.mBuffers.Remove(b);
    }
}
