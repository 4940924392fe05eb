// Dynamic draw data: the pool of per-frame vertex states, the vertex
// presets and the vertex state's preset operations.
#include "gameengine/render/gfx/dynamicdrawdata.h"

#include <atomic>
#include <cstring>

#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"
#include "platform/os/sync.h"

namespace {

constexpr uint32_t kLockSpinCount = 4000;

// The sets no frame is using. A set is in either this list or a caller's frame list: Acquire moves
// it out and ReleaseFrameList moves it back. mLock guards mFree and the links of the sets in it,
// while a frame list has no lock and belongs to its caller.
struct Pool {
    os::CriticalSection mLock{kLockSpinCount};
    DynamicDrawDataList mFree;  // oldest returned first
};

// Null before Create and after Destroy, and the functions below cope with that: Acquire then
// builds a new set each time and ReleaseFrameList destroys what it is given. The lock lives inside
// the pool and cannot cover this pointer, so Create and Destroy must not overlap other pool calls.
Pool* gPool = nullptr;
// Only the pointer is stored, so the struct must outlive its use by Acquire. The release store
// pairs with the acquire load in Shared, which makes fields written before SetSharedBuffers
// visible to the thread that reads them.
std::atomic<const DynamicDrawDataPool::SharedBuffers*> gShared{nullptr};

// Each conditional picks the link to patch: the neighbour's, or the list's own head or tail when e
// is at that end. e must be in this very list, or the ends and the count go wrong.
void Unlink(DynamicDrawDataList& list, DynamicDrawData* e) {
    (e->mpPrev ? e->mpPrev->mpNext : list.mpHead) = e->mpNext;
    (e->mpNext ? e->mpNext->mpPrev : list.mpTail) = e->mpPrev;
    e->mpPrev = e->mpNext = nullptr;
    --list.mCount;
}

// Overwrites both links of e, so e must already be out of any other list.
void Append(DynamicDrawDataList& list, DynamicDrawData* e) {
    e->mpNext = nullptr;
    e->mpPrev = list.mpTail;
    (list.mpTail ? list.mpTail->mpNext : list.mpHead) = e;
    list.mpTail = e;
    ++list.mCount;
}

// The references go outside the pool lock: releasing them may reach the resource manager.
void DestroyList(DynamicDrawData* e) {
    while (e) {
        // Read before the delete, since the link is stored in the element itself.
        DynamicDrawData* next = e->mpNext;
        delete e;
        e = next;
    }
}

// Adds a third and rounds up to a multiple of 16, so that a set can serve somewhat larger requests
// later. 100 gives 133, then 144; 1 gives 16; 0 stays 0.
uint32_t Capacity(uint32_t count) { return (count * 4u / 3u + 15u) & ~15u; }

uint64_t BufferBytes(const K7GFXBuffer* b) { return b ? b->GetMemorySize() : 0; }

const DynamicDrawDataPool::SharedBuffers* Shared() { return gShared.load(std::memory_order_acquire); }

// The preset kind is the index into kPresets, so the order of the rows matters. Only the first
// mCount descriptors of a row count. A row left out at the end of the table would have mCount 0,
// which callers take as no such preset.
struct PresetRow {
    uint32_t mCount;
    K7GFXVertexAttributeDesc mDescs[3];
};

// {format code, attribute code, attribute index}.
const PresetRow kPresets[DynamicVertexPreset::kKindCount] = {
    {1, {{3, 0, 0}}},
    {1, {{2, 0, 0}}},
    {1, {{38, 5, 0}}},
    {1, {{2, 6, 0}}},
    {1, {{38, 5, 1}}},
    {1, {{25, 3, 0}}},
    {2, {{3, 0, 0}, {38, 5, 0}}},
    {2, {{2, 0, 0}, {38, 5, 0}}},
    {2, {{2, 0, 0}, {2, 6, 0}}},
    {2, {{3, 0, 0}, {2, 6, 0}}},
    {2, {{3, 0, 0}, {3, 6, 0}}},
    {3, {{3, 0, 0}, {2, 6, 0}, {38, 5, 0}}},
    {3, {{2, 0, 0}, {2, 6, 0}, {38, 5, 0}}},
    {1, {{23, 6, 4}}},
};

}  // namespace

uint32_t DynamicVertexPreset::GetDescriptors(int32_t kind, K7GFXVertexAttributeDesc out[kMaxDescriptors]) {
    // Clears every slot first, so unused ones hold defaults even when the kind is rejected. Kind
    // 8, for instance, fills two slots, leaves the third at its default and returns 2.
    for (uint32_t i = 0; i < kMaxDescriptors; ++i)
        out[i] = K7GFXVertexAttributeDesc{};
    if (kind < 0 || kind >= kKindCount) return 0;
    const PresetRow& row = kPresets[kind];
    for (uint32_t i = 0; i < row.mCount; ++i)
        out[i] = row.mDescs[i];
    return row.mCount;
}

// ---- The pool ----

void DynamicDrawDataPool::SetSharedBuffers(const SharedBuffers* shared) {
    gShared.store(shared, std::memory_order_release);
}

void DynamicDrawDataPool::Create() {
    if (!gPool) gPool = new Pool;
}

void DynamicDrawDataPool::Destroy() {
    if (!gPool) return;
    // Only free sets go here. Sets still in frame lists survive the pool and are deleted when
    // ReleaseFrameList finds no pool.
    Clear();
    delete gPool;
    gPool = nullptr;
}

bool DynamicDrawDataPool::Exists() { return gPool != nullptr; }

void DynamicDrawDataPool::Clear() {
    if (!gPool) return;
    DynamicDrawData* all;
    {
        os::ScopedLock lock(gPool->mLock);
        all = gPool->mFree.mpHead;
        // Emptying the list under the lock hands the whole chain to this call, so it can be
        // deleted after the lock is dropped.
        gPool->mFree = DynamicDrawDataList{};
    }
    DestroyList(all);
}

bool DynamicDrawDataPool::Acquire(DynamicDrawDataList* frameList, RenderFrame* frame,
                                  DynamicDrawDataResult* result, const DynamicDrawDataRequest& request) {
    if (!frameList || !frame || !result) return false;
    DynamicDrawData* chosen = nullptr;
    if (gPool) {
        os::ScopedLock lock(gPool->mLock);
        // Best fit over the entire list, by vertex capacity; the index capacity only has to be
        // large enough. Layouts are compared by hash alone, so mAttributeHash must describe the
        // same attributes as mpAttributes, which are read only when a new set is built.
        for (DynamicDrawData* e = gPool->mFree.mpHead; e; e = e->mpNext) {
            if (e->mVertexCapacity < request.mVertexCount || e->mIndexCapacity < request.mIndexCount) continue;
            // A set above the limit is never handed out again; it waits in the free list for Trim
            // or Clear.
            if (e->mVertexCapacity > kMaxCapacity) continue;
            if (e->mAttributeHash != request.mAttributeHash || e->mIndexMode != request.mIndexMode ||
                e->mInstanceMode != request.mInstanceMode || e->mbPersistent != request.mbPersistent ||
                e->mVertexBufferUsage != request.mVertexBufferUsage)
                continue;
            // The <= lets a tie go to the later entry, the one returned more recently. For 100
            // vertices and free capacities 144, 512 and 144, the third is taken. Older sets are
            // thus left to age until Trim takes them.
            if (!chosen || e->mVertexCapacity <= chosen->mVertexCapacity) chosen = e;
        }
        // Once unlinked, the set belongs to this call alone, so the rest runs without the lock.
        if (chosen) Unlink(gPool->mFree, chosen);
    }

    const bool fresh = chosen == nullptr;
    if (fresh) {
        auto* e = new DynamicDrawData;
        e->mIndexMode = request.mIndexMode;
        e->mInstanceMode = request.mInstanceMode;
        e->mAttributeHash = request.mAttributeHash;
        e->mbPersistent = request.mbPersistent;
        e->mVertexBufferUsage = request.mVertexBufferUsage;
        e->mVertexCapacity = Capacity(request.mVertexCount);
        e->mIndexCapacity = Capacity(request.mIndexCount);
        const int32_t access = request.mbPersistent ? eGFXPlatformAccess_Default : eGFXPlatformAccess_DynamicDiscard;
        // Kept contents are GPU memory that compute work may write: unordered and raw views.
        const uint32_t persistentUsage =
            request.mbPersistent ? uint32_t(eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_Raw) : 0u;
        e->mpVertexState = new K7GFXVertexState();
        K7GFXVertexState* state = e->mpVertexState.get();
        e->mpVertexBuffer = state->AddVertexBuffer(e->mVertexCapacity, request.mpAttributes,
                                                   request.mAttributeCount, access,
                                                   request.mInstanceMode != 0 ? 1 : 0,
                                                   request.mVertexBufferUsage | persistentUsage);
        // The tag is set only at creation; a reused set keeps the tag of the request that built
        // it.
        if (K7GFXBuffer* vb = e->mpVertexBuffer.get()) vb->mMemoryUsage = request.mTag;
        // Loaded once, so that the index buffer and the instancing state below come from the same
        // struct even if another is set meanwhile.
        const SharedBuffers* shared = Shared();
        if (request.mIndexMode == DynamicDrawData::eIndex_Shared) {
            if (K7GFXBuffer* ib = shared && shared->mpGetIndexBuffer ? shared->mpGetIndexBuffer() : nullptr) {
                // The shared buffer goes into the vertex state only. The set's own mpIndexBuffer
                // stays null, so the result reports no index buffer, nothing maps it for writing,
                // and Trim does not count its memory.
                state->mpIndexBuffers[0] = ib;
                state->mIndexBufferCount = 1;
            }
        } else if (request.mIndexMode == DynamicDrawData::eIndex_Own) {
            e->mpIndexBuffer = K7GFXBuffer::CreateIndexBuffer(e->mIndexCapacity, eGFXPlatformFormat_U16, access);
            if (K7GFXBuffer* ib = e->mpIndexBuffer.get()) {
                ib->mMemoryUsage = request.mTag;
                ib->mBufferUsage |= persistentUsage;
                state->mpIndexBuffers[0] = ib;
                state->mIndexBufferCount = 1;
            }
        }
        // Only mode 1 appends the shared instancing buffers after the set's own, as far as slots
        // remain. Other nonzero modes just change the argument given to AddVertexBuffer above.
        if (request.mInstanceMode == 1) {
            K7GFXVertexState* instancing =
                shared && shared->mpGetInstancingState ? shared->mpGetInstancingState() : nullptr;
            for (uint32_t i = 0; instancing && i < instancing->mVertexBufferCount &&
                                 state->mVertexBufferCount < kGFXPlatformMaxVertexBuffers;
                 ++i)
                state->mpVertexBuffers[state->mVertexBufferCount++] = instancing->mpVertexBuffers[i];
            if (instancing) state->mVertexCountPerInstance = instancing->mVertexCountPerInstance;
        }
        // The buffer slots above are written directly, so this must follow the last of them. A
        // reused set skips it because its layout hash and modes already match.
        state->RebuildVertexLayouts();
        chosen = e;
    }

    // Done outside the pool lock: one frame list must not be used by two threads at once.
    Append(*frameList, chosen);
    // Trim measures a set's age from this frame number.
    chosen->mLastUsedFrame = frame->GetFrameNumber();
    K7GFXResource::MarkUsedInFrame(chosen->mpVertexState.get(), frame->GetFrameNumber());

    *result = DynamicDrawDataResult{};
    result->mpVertexState = chosen->mpVertexState.get();
    result->mpVertexBuffer = chosen->mpVertexBuffer.get();
    result->mpIndexBuffer = chosen->mpIndexBuffer.get();
    if (K7GFXBuffer* vb = result->mpVertexBuffer) {
        result->mVertexStride = vb->mStride;
        // The count comes from the buffer, which was created with the rounded capacity, so it can
        // exceed the number requested.
        result->mVertexCount = vb->mCount;
    }
    if (K7GFXBuffer* ib = result->mpIndexBuffer) result->mIndexCount = ib->mCount;

    // Non-persistent buffers are mapped for this frame, and the caller writes through the returned
    // pointer. Persistent ones give null: a new buffer is scheduled for upload, while a reused one
    // is only marked as used, so its contents stay. Null data therefore does not mean that Acquire
    // failed.
    auto data = [&](K7GFXBuffer* buffer) -> void* {
        if (!buffer) return nullptr;
        if (!chosen->mbPersistent) return frame->MapBufferForUpload(chosen->mpVertexState.get(), buffer, 0);
        if (fresh)
            frame->ScheduleBufferUpload(buffer);
        else
            K7GFXResource::MarkUsedInFrame(buffer, frame->GetFrameNumber());
        return nullptr;
    };
    result->mpVertexData = data(result->mpVertexBuffer);
    result->mpIndexData = data(result->mpIndexBuffer);
    return true;
}

bool DynamicDrawDataPool::AcquirePreset(DynamicDrawDataList* frameList, RenderFrame* frame,
                                        DynamicDrawDataResult* result, int32_t kind, uint32_t vertices,
                                        int32_t indexMode) {
    K7GFXVertexAttributeDesc descs[DynamicVertexPreset::kMaxDescriptors];
    DynamicDrawDataRequest request;
    request.mpAttributes = descs;
    request.mAttributeCount = DynamicVertexPreset::GetDescriptors(kind, descs);
    if (request.mAttributeCount == 0) return false;  // no such preset: nothing acquired
    // Acquire matches free sets by this hash, so it has to be computed from the same descriptors
    // that a new set would be built with.
    request.mAttributeHash = K7GFXVertexState::HashAttributes(descs, request.mAttributeCount);
    request.mIndexMode = indexMode;
    request.mVertexCount = vertices;
    return Acquire(frameList, frame, result, request);
}

bool DynamicDrawDataPool::AcquirePresetIndexed(DynamicDrawDataList* frameList, RenderFrame* frame,
                                               DynamicDrawDataResult* result, int32_t kind, uint32_t vertices,
                                               uint32_t indices) {
    K7GFXVertexAttributeDesc descs[DynamicVertexPreset::kMaxDescriptors];
    DynamicDrawDataRequest request;
    request.mpAttributes = descs;
    request.mAttributeCount = DynamicVertexPreset::GetDescriptors(kind, descs);
    if (request.mAttributeCount == 0) return false;
    request.mAttributeHash = K7GFXVertexState::HashAttributes(descs, request.mAttributeCount);
    // The set gets its own 16-bit index buffer, with the count rounded like the vertices: 6
    // indices give room for 16.
    request.mIndexMode = DynamicDrawData::eIndex_Own;
    request.mVertexCount = vertices;
    request.mIndexCount = indices;
    return Acquire(frameList, frame, result, request);
}

void DynamicDrawDataPool::ReleaseFrameList(DynamicDrawDataList* frameList) {
    if (!frameList || frameList->mCount == 0) return;
    if (!gPool) {
        // Without a pool nothing keeps the sets.
        DestroyList(frameList->mpHead);
        *frameList = DynamicDrawDataList{};
        return;
    }
    // The whole chain is joined to the tail in constant time, which keeps the oldest returned sets
    // in front. Acquire may hand these sets out as soon as the lock is dropped, so the caller must
    // be finished with them. The frame list is emptied afterwards, so a second release does
    // nothing.
    os::ScopedLock lock(gPool->mLock);
    DynamicDrawDataList& free = gPool->mFree;
    if (free.mCount == 0) {
        free = *frameList;
    } else {
        free.mpTail->mpNext = frameList->mpHead;
        frameList->mpHead->mpPrev = free.mpTail;
        free.mpTail = frameList->mpTail;
        free.mCount += frameList->mCount;
    }
    *frameList = DynamicDrawDataList{};
}

uint64_t DynamicDrawDataPool::Trim(uint32_t frameNumber, uint32_t minimumAge, uint64_t budget) {
    if (!gPool) return 0;
    uint64_t freed = 0;
    DynamicDrawDataList doomed;
    {
        os::ScopedLock lock(gPool->mLock);
        for (DynamicDrawData* e = gPool->mFree.mpHead; e;) {
            // Tested before each set, so the total can pass the budget by part of the last set
            // taken. A budget of 0 means no limit.
            if (budget != 0 && freed >= budget) break;
            DynamicDrawData* next = e->mpNext;
            // The signed difference keeps working when the frame counter wraps: frame 2 against
            // last use 0xFFFFFFFE gives an age of 4. A set last used after frameNumber has a
            // negative age and stays for any ordinary minimumAge.
            if (int32_t(frameNumber - e->mLastUsedFrame) >= int32_t(minimumAge)) {
                freed += BufferBytes(e->mpVertexBuffer.get()) + BufferBytes(e->mpIndexBuffer.get());
                Unlink(gPool->mFree, e);
                // Collected here and deleted after the lock is released, as in Clear.
                Append(doomed, e);
            }
            e = next;
        }
    }
    DestroyList(doomed.mpHead);
    return freed;
}

uint64_t DynamicDrawDataPool::FreeMemory(uint64_t bytes) {
    // Even under memory pressure, sets used within the last kPressureFrames frames are kept, so
    // less than the requested bytes may be freed. Passing 0 removes every set that is old enough.
    return Trim(RenderThread::GetCurrentFrameNumber(), kPressureFrames, bytes);
}

int32_t DynamicDrawDataPool::GetFreeCount() {
    if (!gPool) return 0;
    os::ScopedLock lock(gPool->mLock);
    return gPool->mFree.mCount;
}


// ---- The vertex state's preset operations ----

K7GFXBuffer* K7GFXVertexState::AddPresetVertexBuffer(uint32_t vertices, int32_t kind, int32_t usage) {
    K7GFXVertexAttributeDesc descs[DynamicVertexPreset::kMaxDescriptors];
    const uint32_t count = DynamicVertexPreset::GetDescriptors(kind, descs);
    if (count == 0) return nullptr;
    // Here usage takes the place where Acquire passes its access mode, so callers give an
    // eGFXPlatformAccess value; the last 0 is the buffer usage flags.
    return AddVertexBuffer(vertices, descs, count, usage, 0, 0);
}

void* K7GFXVertexState::CreatePresetVertexData(int32_t kind, uint32_t vertices) {
    // First half of a pair: the caller fills the returned memory, then UploadVertexData creates
    // the buffer from it. That call looks only at slot 0, so the pair fits a buffer in that slot.
    K7GFXBuffer* buffer = AddPresetVertexBuffer(vertices, kind, eGFXPlatformAccess_Immutable);
    return buffer ? buffer->AllocateCPUData(vertices) : nullptr;
}

bool K7GFXVertexState::AddPresetVertexBufferFromData(int32_t kind, const PresetVertexData& data) {
    if (!data.mpData || data.mVertexCount == 0) return false;
    K7GFXBuffer* buffer = AddPresetVertexBuffer(data.mVertexCount, kind, eGFXPlatformAccess_Immutable);
    if (!buffer) return false;
    void* copy = buffer->AllocateCPUData(data.mVertexCount);
    if (!copy) return false;
    // The source must be tightly packed in the preset's layout: 100 vertices at a stride of 12
    // read 1200 bytes. The cast makes the product size_t wide.
    std::memcpy(copy, data.mpData, size_t(data.mVertexCount) * buffer->mStride);
    return buffer->CreateFromCpuCopy();
}

bool K7GFXVertexState::UploadVertexData() {
    K7GFXBuffer* buffer = mpVertexBuffers[0].get();
    return buffer && buffer->CreateFromCpuCopy();
}

void* K7GFXVertexState::CreateIndexBufferInSlot(uint32_t slot, uint32_t indices) {
    if (slot >= kMaxIndexBuffers) return nullptr;
    // A buffer already in the slot is kept, and only its CPU memory is requested again.
    if (!mpIndexBuffers[slot])
        mpIndexBuffers[slot] = K7GFXBuffer::CreateIndexBuffer(indices, eGFXPlatformFormat_U16,
                                                              eGFXPlatformAccess_Immutable);
    // The count covers every slot up to the highest in use, so filling slot 2 when the count is 1
    // raises it to 3 and slot 1 may be empty. The layouts are rebuilt only when the count grows.
    if (mIndexBufferCount < slot + 1) {
        mIndexBufferCount = slot + 1;
        RebuildVertexLayouts();
    }
    K7GFXBuffer* buffer = mpIndexBuffers[slot].get();
    return buffer ? buffer->AllocateCPUData(indices) : nullptr;
}

void* K7GFXVertexState::CreateIndexData(uint32_t indices) { return CreateIndexBufferInSlot(0, indices); }

bool K7GFXVertexState::UploadIndexData() { return UploadBufferInSlot(0); }

bool K7GFXVertexState::UploadBufferInSlot(uint32_t slot) {
    // An index past the last slot and an empty slot both end up as null, and so return false.
    K7GFXBuffer* buffer = slot < kMaxIndexBuffers ? mpIndexBuffers[slot].get() : nullptr;
    return buffer && buffer->CreateFromCpuCopy();
}

void* K7GFXVertexState::MapDynamicVertexBuffer(RenderFrame* frame, int32_t kind, uint32_t vertices) {
    if (!frame) return nullptr;
    K7GFXBuffer* buffer = mpVertexBuffers[0].get();
    // The kind matters only when slot 0 is empty. An existing buffer is mapped as it is, whatever
    // preset it was made with, and an unknown kind yields null.
    if (!buffer) buffer = AddPresetVertexBuffer(vertices, kind, eGFXPlatformAccess_DynamicDiscard);
    return buffer ? frame->MapBufferForUpload(this, buffer, vertices) : nullptr;
}
