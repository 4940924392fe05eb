// RenderFrame: recording on the frame heap, processing on the render thread,
// buffer copies and kept job callbacks; RenderJobGroup and FrameCallbackList.
#include "gameengine/render/gfx/renderframe.h"

#include <algorithm>
#include <cstring>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadfailurerecord.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/texturestreamqueue.h"

namespace {

// Data blocks and the sizes of platform calls are 32-bit.
constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;

// One range of a parameter buffer to overwrite. Process hands mpData to
// K7EffectParameterBuffer::Update and then frees it; mbAsync tells FreeData whether the block came
// from the async heap or lies in frame memory that needs no freeing. mKind stays -1 when the
// update matches no entry of the parameter table.
struct ConstantUpdateRecord : RenderFrame::Record {
    K7EffectParameterBuffer* mpBuffer = nullptr;
    void* mpData = nullptr;
    uint32_t mAllocatedSize = 0;
    bool mbAsync = false;
    uint32_t mSize = 0;
    uint32_t mOffset = 0;
    int32_t mKind = -1;
};

// mpVertexState is set only when MapBufferForUpload found that the buffer must be recreated; it
// asks Process to drop what the effect cache holds for that state.
struct BufferUploadRecord : RenderFrame::Record {
    K7GFXBuffer* mpBuffer = nullptr;
    K7GFXVertexState* mpVertexState = nullptr;
    void* mpData = nullptr;  // null: the buffer's own CPU copy
    uint32_t mSize = 0;
    bool mbAsync = false;
    uint32_t mCount = 0;
};

// While such a record is listed, it accounts for one count in the texture's
// mStreamFrameRequestCount, so whoever unlinks it must also lower that count. mPriority matters
// only for a request that is neither immediate nor handled in final mode.
struct StreamRequestRecord : RenderFrame::Record {
    K7Texture* mpTexture = nullptr;
    int32_t mKind = 1;  // 1 normal, 2 immediate
    float mPriority = 0.0f;
};

struct TextureFillRecord : RenderFrame::Record {
    K7Texture* mpTexture = nullptr;
    float mStart[4] = {};
    float mEnd[4] = {};
    int32_t mSteps = 0;
};

// Holds a real JobHandleBase, so unlike the plain records it cannot simply vanish with the frame
// heap: the handle is either cleared by Process or destroyed by the frame's destructor.
struct JobDependencyRecord : RenderFrame::Record {
    JobHandleBase mHandle;
    bool mbWait = false;
    bool mbWritesFrame = false;  // the jobs write into the frame's memory
};

struct BufferCopyRecord : RenderFrame::Record {
    K7GFXBuffer* mpDestination = nullptr;
    K7GFXBuffer* mpSource = nullptr;
};

// The cast is unchecked. A record carries no type tag; the list it sits in is what tells its type,
// so a record put in the wrong list would be read as something else.
template <class T>
T* As(RenderFrame::Record* r) {
    return static_cast<T*>(r);
}

// Sizes are counted in whole blocks, rounded up. With 4x4 blocks of 64 bits, a 10x6 image is 3
// blocks wide and 2 high, giving a row pitch of 24 bytes and a slice pitch of 48. The std::max
// calls keep a format with zero block dimensions from dividing by zero.
void ComputeTextureGeometry(RenderFrame::TextureData* d, int32_t format, uint32_t width, uint32_t height) {
    SurfaceFormatInfo info;
    GetSurfaceFormatInfo(format, &info);
    const uint32_t bw = uint32_t(std::max(info.mBlockWidth, 1));
    const uint32_t bh = uint32_t(std::max(info.mBlockHeight, 1));
    d->mFormat = format;
    d->mWidthInBlocks = (width + bw - 1) / bw;
    d->mHeightInBlocks = (height + bh - 1) / bh;
    d->mRowPitch =
        uint32_t((uint64_t(d->mWidthInBlocks) * uint32_t(std::max(info.mBitsPerBlock, 0)) + 7) / 8);
    // The product is formed in 64 bits and capped, so that a huge image cannot wrap round to a
    // small slice pitch.
    d->mSlicePitch = uint32_t(std::min<uint64_t>(uint64_t(d->mHeightInBlocks) * d->mRowPitch, kMaxDataBytes));
}

}  // namespace

// The texture uploads; named for ApplyTextureUpload's declaration.
struct TextureUploadRecord : RenderFrame::Record {
    K7Texture* mpTexture = nullptr;
    // Either a block from AllocateData or, after UpdateTextureRegion, memory that belongs to the
    // caller. In the second case mbAsync is false, which keeps FreeData away from it.
    void* mpData = nullptr;
    uint32_t mSize = 0;
    bool mbAsync = false;
    // Layout and pitches of the source data; the pitches describe the caller's tightly packed
    // rows, not those of the locked surface.
    RenderFrame::TextureData mRecord;
    // mWidth and mHeight are the size of this mip, not of the top level; ApplyTextureUpload scales
    // them back up when it has to create the texture.
    int32_t mMip = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint8_t mFlag = 0;
};

// The links live in the record itself, so a record can be in one list at a time. Both links are
// overwritten here: a record that is still listed elsewhere must be removed from there first.
void RenderFrame::RecordList::Append(Record* r) {
    r->mpNext = nullptr;
    r->mpPrev = mpTail;
    if (mpTail)
        mpTail->mpNext = r;
    else
        mpHead = r;
    mpTail = r;
    ++mCount;
}

// Mirror of Append: on an empty list the record becomes both head and tail.
void RenderFrame::RecordList::Prepend(Record* r) {
    r->mpPrev = nullptr;
    r->mpNext = mpHead;
    if (mpHead)
        mpHead->mpPrev = r;
    else
        mpTail = r;
    mpHead = r;
    ++mCount;
}

// The record must belong to this list, since a missing neighbour is taken to mean that it is the
// head or the tail. Its links are cleared, so a loop that removes while walking has to read mpNext
// beforehand. The record's memory is left alone; it belongs to the frame heap.
void RenderFrame::RecordList::Remove(Record* r) {
    if (r->mpPrev)
        r->mpPrev->mpNext = r->mpNext;
    else
        mpHead = r->mpNext;
    if (r->mpNext)
        r->mpNext->mpPrev = r->mpPrev;
    else
        mpTail = r->mpPrev;
    r->mpPrev = r->mpNext = nullptr;
    --mCount;
}

// Data larger than half a heap page goes to the async heap instead of the frame heap. With 64 KiB
// pages, 32768 bytes still stay in the frame heap and 32769 do not. Without a heap the frame can
// be built, but its allocating calls return null.
RenderFrame::RenderFrame(LinearHeap* heap, PoolContext* pool, uint32_t frameNumber,
                         uint32_t completedGpuFrame)
    : mpHeap(heap),
      mFrameNumber(frameNumber),
      mCompletedGpuFrame(completedGpuFrame),
      mpPool(pool),
      mLargeThreshold(heap ? uint32_t(heap->GetPageSize()) / 2 : 0) {}

// Releases what the records still listed hold outside the frame heap: async blocks, texture
// request counts and job handles. Records that Process finished are already unlinked and so are
// not met again. The waits come first because the loops after them free blocks that the jobs may
// still be filling.
RenderFrame::~RenderFrame() {
    // A frame dropped before it ran may still have jobs writing into its
    // memory (the irradiance solves fill their texture updates): they finish
    // before that memory goes. Other dependencies (preloads the frame only
    // waits for) may not even be queued yet, so they are not waited for.
    for (Record* r = mLists[eList_JobDependencies].mpHead; r; r = r->mpNext) {
        auto* dependency = As<JobDependencyRecord>(r);
        JobHandleBase& handle = dependency->mHandle;
        if (dependency->mbWritesFrame && !handle.IsEmpty() && !handle.IsComplete())
            JobScheduler::WaitForJobs(handle, nullptr);
    }
    // Called for each record, but only blocks from the async heap are really freed; the rest goes
    // with the frame heap.
    for (Record* r = mLists[eList_ConstantUpdates].mpHead; r; r = r->mpNext)
        FreeData(As<ConstantUpdateRecord>(r)->mpData, As<ConstantUpdateRecord>(r)->mbAsync);
    for (Record* r = mLists[eList_BufferUploads].mpHead; r; r = r->mpNext)
        FreeData(As<BufferUploadRecord>(r)->mpData, As<BufferUploadRecord>(r)->mbAsync);
    for (Record* r = mLists[eList_TextureUploads].mpHead; r; r = r->mpNext)
        FreeData(As<TextureUploadRecord>(r)->mpData, As<TextureUploadRecord>(r)->mbAsync);
    // Gives back the counts taken by RequestTextureStream for requests that were never completed.
    for (Record* r = mLists[eList_StreamRequests].mpHead; r; r = r->mpNext)
        if (K7Texture* t = As<StreamRequestRecord>(r)->mpTexture) --t->mStreamFrameRequestCount;
    // The records were built with placement new and are never deleted, so the destructor of the
    // handle has to be called by hand.
    for (Record* r = mLists[eList_JobDependencies].mpHead; r; r = r->mpNext)
        As<JobDependencyRecord>(r)->mHandle.~JobHandleBase();
    K7EffectParameterBuffer::ClearDirtyList(mUploadList);
}

// Builds the record in frame memory and links it at the tail, so lists are worked through in
// recording order. Returns null, with nothing linked, when there is no heap or no memory.
template <class T>
T* RenderFrame::NewRecord(int32_t list) {
    void* mem = mpHeap ? mpHeap->Alloc(sizeof(T), alignof(T)) : nullptr;
    if (!mem) return nullptr;
    T* r = new (mem) T();
    mLists[list].Append(r);
    return r;
}

// Places a record and its data block. Small data shares one frame heap allocation with the record;
// large data gets its own block from AllocateData. On failure it returns null, *data is empty and
// no record is listed, so callers need to test only the record.
template <class T>
T* RenderFrame::NewRecordWithData(int32_t list, uint64_t bytes, Data* data) {
    *data = Data{};
    if (!mpHeap || bytes > kMaxDataBytes) return nullptr;
    if (bytes > mLargeThreshold) {
        *data = AllocateData(bytes);
        if (!data->mpData) return nullptr;
        // The data is allocated before the record is linked, so a failed allocation cannot leave a
        // listed record without its block.
        T* r = NewRecord<T>(list);
        if (!r) {
            FreeData(data->mpData, data->mbAsync);
            *data = Data{};
        }
        return r;
    }
    // The record size is rounded up to 16 so that the data behind it is 16-byte aligned too: a
    // 40-byte record puts its data at offset 48. A request for zero bytes still takes one, so the
    // data pointer lies inside the allocation.
    constexpr size_t kHead = (sizeof(T) + 15) / 16 * 16;
    auto* mem = static_cast<uint8_t*>(mpHeap->Alloc(kHead + size_t(bytes ? bytes : 1), 16));
    if (!mem) return nullptr;
    T* r = new (mem) T();
    mLists[list].Append(r);
    data->mpData = mem + kHead;
    return r;
}

// An empty result means the size is over the 32-bit limit or there is no memory. mbAsync is set
// only for a block that really came from the async heap, because a large request can still end up
// in the frame heap.
RenderFrame::Data RenderFrame::AllocateData(uint64_t bytes) {
    Data d;
    if (bytes > kMaxDataBytes || !mpHeap) return d;
    if (bytes > mLargeThreshold) {
        d.mpData = AsyncHeap::Alloc(size_t(bytes), 16);
        d.mbAsync = d.mpData != nullptr;
        // The async heap may be missing or exhausted; the frame heap never fails.
        if (d.mpData) return d;
    }
    d.mpData = mpHeap->Alloc(size_t(bytes ? bytes : 1), 16);
    return d;
}

// Does nothing for null and for frame heap memory. The flag must be the one that AllocateData
// returned with the block.
void RenderFrame::FreeData(void* data, bool async) {
    if (data && async) AsyncHeap::Free(data);
}

// Queues a constant update and returns the memory for its contents. The caller fills it after this
// call, and it must be complete by the time Process reaches the constant updates.
void* RenderFrame::AllocateResourceUpdate(K7EffectParameterBuffer* buffer, uint32_t offset, uint32_t size,
                                          int32_t kind) {
    // A size of zero with a valid kind means the whole table entry, whose size counts 4-byte
    // units: an entry of size 16 gives 64 bytes.
    if (size == 0 && kind >= 0) size = 4 * K7EffectParameterTable::GetEntry(uint32_t(kind)).mSize;
    K7GFXResource::MarkUsedInFrame(buffer, mFrameNumber);
    Data d;
    auto* r = NewRecordWithData<ConstantUpdateRecord>(eList_ConstantUpdates, size, &d);
    if (!r) return nullptr;
    r->mpBuffer = buffer;
    r->mpData = d.mpData;
    r->mAllocatedSize = size;
    r->mbAsync = d.mbAsync;
    r->mSize = size;
    r->mOffset = offset;
    r->mKind = kind;
    mConstantBytes[0] += size;
    mConstantBytes[1] += size;
    // The range check keeps a negative or large kind from writing outside the per-kind counters;
    // the totals above include such updates all the same.
    if (kind >= 0 && kind < 30) mKindBytes[kind] += size;
    return d.mpData;
}

// Shared end of MapBufferForUpload and UpdateBufferData. The byte size is computed in 64 bits so
// that an oversized request is refused by NewRecordWithData rather than wrapped to a small one.
void* RenderFrame::AppendBufferUpload(K7GFXVertexState* state, K7GFXBuffer* buffer, uint32_t count) {
    Data d;
    auto* r =
        NewRecordWithData<BufferUploadRecord>(eList_BufferUploads, uint64_t(count) * buffer->mStride, &d);
    if (!r) return nullptr;
    r->mpBuffer = buffer;
    r->mpVertexState = state;
    r->mpData = d.mpData;
    r->mSize = uint32_t(uint64_t(count) * buffer->mStride);
    r->mbAsync = d.mbAsync;
    r->mCount = count;
    return d.mpData;
}

// Returns memory for count elements, or for the buffer's current count when count is 0. mCount is
// changed at recording time, ahead of the upload. For a buffer of 100 elements, a request for 40
// sets mCount to 40 if the buffer must be recreated and leaves it at 100 otherwise; a request for
// 120 raises it to 120 in both cases.
void* RenderFrame::MapBufferForUpload(K7GFXVertexState* state, K7GFXBuffer* buffer, uint32_t count) {
    if (!buffer) return nullptr;
    if (count == 0) count = buffer->mCount;
    K7GFXResource::MarkUsedInFrame(buffer, mFrameNumber);
    K7GFXVertexState* forget = nullptr;
    if (K7GFXBuffer::NeedsRecreate(buffer->mResourceUsage, buffer->mGPUCapacity, count)) {
        // The programs cached for the state go once the new buffer is in.
        if (state) {
            K7GFXResource::MarkUsedInFrame(state, mFrameNumber);
            forget = state;
        }
        buffer->mCount = count;
    } else if (count > buffer->mCount) {
        buffer->mCount = count;
    }
    // With this capability the platform buffer is asked for while recording; the upload record
    // that carries the data is queued in either case.
    if (GFXPlatform::HasCapability(16)) buffer->CreatePlatformBuffer(count, nullptr);
    return AppendBufferUpload(forget, buffer, count);
}

// Unlike MapBufferForUpload this does not ask whether the buffer must be recreated, so it never
// shrinks mCount and passes no vertex state to forget.
void* RenderFrame::UpdateBufferData(K7GFXBuffer* buffer, uint32_t count) {
    if (!buffer) return nullptr;
    if (count == 0) count = buffer->mCount;
    K7GFXResource::MarkUsedInFrame(buffer, mFrameNumber);
    if (count > buffer->mCount) buffer->mCount = count;
    if (GFXPlatform::HasCapability(16)) buffer->CreatePlatformBuffer(count, nullptr);
    return AppendBufferUpload(nullptr, buffer, count);
}

// Queues an upload without data of its own: mpData stays null, and Process then reads the buffer's
// CPU copy or, if there is none, creates the platform buffer empty. Nothing is queued when the
// platform buffer could be created right here.
void RenderFrame::ScheduleBufferUpload(K7GFXBuffer* buffer) {
    if (!buffer) return;
    K7GFXResource::MarkUsedInFrame(buffer, mFrameNumber);
    if (GFXPlatform::HasCapability(16) && buffer->CreatePlatformBuffer(buffer->mCount, nullptr)) return;
    auto* r = NewRecord<BufferUploadRecord>(eList_BufferUploads);
    if (!r) return;
    r->mpBuffer = buffer;
    r->mCount = buffer->mCount;
}

// Hands out pieces of a shared upload chunk by moving mUsed forward. Sizes and offsets are in
// 4-byte words, only mpData is a byte pointer. Pieces are not given back one by one; Process drops
// the whole chunk when it starts.
bool RenderFrame::AllocateUploadSpace(uint32_t words, UploadSpace* out) {
    if (!out) return false;
    // Rounds up to the step: if the step were 64, 65 words would take 128. Near the top of the
    // 32-bit range the sum wraps, which makes the result smaller than the request, and the next
    // line refuses it.
    const uint32_t rounded = (words + kUploadStepWords - 1) / kUploadStepWords * kUploadStepWords;
    if (rounded < words) return false;
    // A piece is never split over two chunks. When the rest of the current chunk is too short it
    // is left unused and a new one is acquired, sized for the request if that exceeds the minimum.
    // mChunk is changed only once the new chunk is there, so a failure leaves the old one usable.
    if (!mChunk.mpBuffer || uint64_t(mChunk.mUsed) + rounded > mChunk.mCapacity) {
        K7GFXBufferPool::UploadChunk chunk;
        const uint32_t want = std::max<uint32_t>(kUploadChunkMinWords, rounded);
        if (!K7GFXBufferPool::AcquireUploadChunk(this, &chunk, want) || !chunk.mpWrite) return false;
        mChunk.mpBuffer = chunk.mpChunk;
        mChunk.mpBase = static_cast<uint8_t*>(chunk.mpWrite);
        mChunk.mCapacity = want;
        mChunk.mUsed = 0;
    }
    out->mpBuffer = mChunk.mpBuffer;
    out->mpData = mChunk.mpBase + size_t(mChunk.mUsed) * 4;
    out->mOffset = mChunk.mUsed;
    mChunk.mUsed += rounded;
    return true;
}

// Common path of the three public texture allocators, which differ in layout, depth and layers. It
// fills *data with the geometry so that the caller can write rows at the right pitch, and returns
// the block to write to.
void* RenderFrame::AppendTextureUpload(TextureData* data, K7Texture* texture, uint32_t width, uint32_t height,
                                       uint32_t depth, uint32_t layers, int32_t layout, int32_t format,
                                       int32_t mip, uint8_t flag) {
    if (!data || !texture) return nullptr;
    K7RenderResource::MarkUsedInFrame(texture, mFrameNumber);
    ComputeTextureGeometry(data, format, width, height);
    data->mLayout = layout;
    // Depth and layers of zero count as one, otherwise the block would have no bytes.
    data->mDepth = depth ? depth : 1;
    data->mLayers = layers ? layers : 1;
    // Slices lie one after another: a volume of 8 slices at 48 bytes each needs 384 bytes. A total
    // above the limit makes AllocateData return an empty block, and the call returns null.
    const uint64_t bytes = uint64_t(data->mSlicePitch) * data->mDepth * data->mLayers;
    const Data d = AllocateData(bytes);
    data->mpData = d.mpData;
    if (!d.mpData) return nullptr;
    auto* r = NewRecord<TextureUploadRecord>(eList_TextureUploads);
    if (!r) {
        FreeData(d.mpData, d.mbAsync);
        data->mpData = nullptr;
        return nullptr;
    }
    r->mpTexture = texture;
    r->mpData = d.mpData;
    r->mSize = uint32_t(bytes);
    r->mbAsync = d.mbAsync;
    // Copied after mpData and the geometry are set, so the record does not depend on the caller's
    // TextureData staying alive.
    r->mRecord = *data;
    r->mMip = mip;
    r->mWidth = width;
    r->mHeight = height;
    r->mFlag = flag;
    return d.mpData;
}

void* RenderFrame::AllocateTextureUpload(TextureData* data, K7Texture* texture, uint32_t width,
                                         uint32_t height, int32_t format, int32_t mip, uint8_t flag) {
    return AppendTextureUpload(data, texture, width, height, 1, 1, 0, format, mip, flag);
}

void* RenderFrame::AllocateTextureVolumeUpload(TextureData* data, K7Texture* texture, uint32_t width,
                                               uint32_t height, uint32_t depth, int32_t format, int32_t mip,
                                               uint8_t flag) {
    return AppendTextureUpload(data, texture, width, height, depth, 1, 2, format, mip, flag);
}

void* RenderFrame::AllocateTextureArrayUpload(TextureData* data, K7Texture* texture, uint32_t width,
                                              uint32_t height, uint32_t layers, int32_t format, int32_t mip,
                                              uint8_t flag) {
    return AppendTextureUpload(data, texture, width, height, 1, layers, 3, format, mip, flag);
}

// Queues the caller's memory itself, without a copy: it has to stay valid and unchanged until
// Process has applied the upload. If an upload for this texture is already listed, the first such
// record is taken over and keeps its place in the list.
void RenderFrame::UpdateTextureRegion(const void* data, uint32_t size, K7Texture* texture, uint32_t width,
                                      uint32_t height, int32_t format, int32_t mip, uint8_t flag) {
    if (!texture) return;
    K7RenderResource::MarkUsedInFrame(texture, mFrameNumber);
    TextureUploadRecord* r = nullptr;
    for (Record* it = mLists[eList_TextureUploads].mpHead; it && !r; it = it->mpNext)
        if (As<TextureUploadRecord>(it)->mpTexture == texture) r = As<TextureUploadRecord>(it);
    if (r) {
        // The old block must be released before its pointer is overwritten, as this record holds
        // the only reference by which the frame would free it.
        FreeData(r->mpData, r->mbAsync);
    } else {
        r = NewRecord<TextureUploadRecord>(eList_TextureUploads);
        if (!r) return;
        r->mpTexture = texture;
    }
    // Resets the whole description first, so that layout, depth and layers of a record taken over
    // do not carry on into this upload.
    r->mRecord = TextureData{};
    ComputeTextureGeometry(&r->mRecord, format, width, height);
    r->mRecord.mpData = const_cast<void*>(data);
    r->mpData = const_cast<void*>(data);
    r->mSize = size;
    r->mbAsync = false;
    r->mMip = mip;
    r->mWidth = width;
    r->mHeight = height;
    r->mFlag = flag;
}

// Both values are copied into the record, so the caller's arrays may go out of scope after the
// call.
void RenderFrame::AddTextureFill(K7Texture* texture, const float start[4], const float end[4],
                                 int32_t steps) {
    if (!texture) return;
    K7RenderResource::MarkUsedInFrame(texture, mFrameNumber);
    auto* r = NewRecord<TextureFillRecord>(eList_TextureFills);
    if (!r) return;
    r->mpTexture = texture;
    std::memcpy(r->mStart, start, sizeof r->mStart);
    std::memcpy(r->mEnd, end, sizeof r->mEnd);
    r->mSteps = steps;
}

// Both buffers are required here because RunBufferCopies uses the pointers without testing them.
// Process does not touch these records; they wait for that separate call.
void RenderFrame::AddBufferCopy(K7GFXBuffer* destination, K7GFXBuffer* source) {
    if (!destination || !source) return;
    K7GFXResource::MarkUsedInFrame(destination, mFrameNumber);
    K7GFXResource::MarkUsedInFrame(source, mFrameNumber);
    auto* r = NewRecord<BufferCopyRecord>(eList_BufferCopies);
    if (!r) return;
    r->mpDestination = destination;
    r->mpSource = source;
}

// With wait set, Process blocks until the jobs are done; otherwise it returns 1 and expects to be
// called again. writesFrame matters if the frame is dropped: only then does the destructor wait
// for the jobs. An empty handle adds nothing.
void RenderFrame::AddJobDependency(const JobHandleBase& handle, bool wait, bool writesFrame) {
    if (handle.IsEmpty()) return;
    auto* r = NewRecord<JobDependencyRecord>(eList_JobDependencies);
    if (!r) return;
    r->mHandle = handle;
    r->mbWait = wait;
    r->mbWritesFrame = writesFrame;
}

// Despite being recorded for every owner, the function runs only if the owner's result is nonzero:
// Process then moves the record to the kept list, from which RunJobCallbacks calls it. A null
// owner counts as result 0, and the record is dropped uncalled.
RenderFrame::JobCallback* RenderFrame::AddJobCallback(JobOwnerBase* owner, JobCallbackFunction function,
                                                      void* user) {
    auto* r = NewRecord<JobCallback>(eList_JobCallbacks);
    if (!r) return nullptr;
    r->mpOwner = owner;
    r->mpFunction = function;
    r->mpUser = user;
    return r;
}

// The function's answer steers Process: 1 means done, 2 means call again on the next pass, and
// anything else makes the pass fail with the record still listed.
RenderFrame::RenderThreadCallback* RenderFrame::AddRenderThreadCallback(RenderThreadCallbackFunction function,
                                                                        void* user) {
    auto* r = NewRecord<RenderThreadCallback>(eList_RenderThreadCallbacks);
    if (!r) return nullptr;
    r->mpFunction = function;
    r->mpUser = user;
    return r;
}

// A kind of 0 goes straight to the global stream queue and does not hold up the frame. Any other
// kind becomes a record that keeps Process from completing until the texture is there. False means
// nothing was requested, which includes textures that are already fully resident.
bool RenderFrame::RequestTextureStream(K7Texture* texture, int32_t kind, float priority) {
    if (!texture || texture->IsInvalid() || K7TextureStreaming::IsFullyResident(texture)) return false;
    K7RenderResource::MarkUsedInFrame(texture, mFrameNumber);
    if (kind != 0) {
        auto* r = NewRecord<StreamRequestRecord>(eList_StreamRequests);
        if (!r) return false;
        // Raised only once the record exists, so that each count has a record whose removal lowers
        // it again.
        ++texture->mStreamFrameRequestCount;
        r->mpTexture = texture;
        r->mKind = kind;
        r->mPriority = priority;
        return true;
    }
    TextureStreamQueue::Push(texture, priority);
    return true;
}

// A texture can have several records, so the walk goes through the whole list and lowers the count
// once for each.
void RenderFrame::CancelTextureStream(K7Texture* texture) {
    if (!texture) return;
    RecordList& list = mLists[eList_StreamRequests];
    for (Record* r = list.mpHead; r;) {
        Record* next = r->mpNext;
        if (As<StreamRequestRecord>(r)->mpTexture == texture) {
            --texture->mStreamFrameRequestCount;
            list.Remove(r);
        }
        r = next;
    }
    TextureStreamQueue::Remove(texture);
}

// Walks the requests once. Returning 0 does not mean they are all done: outside final mode a
// record stays listed until a later pass finds its texture created, and Process checks the list's
// count for that. On failure the record also stays, with its count, for the next attempt.
int32_t RenderFrame::ProcessStreamRequests(int32_t mode, bool* failed) {
    RecordList& list = mLists[eList_StreamRequests];
    for (Record* it = list.mpHead; it;) {
        // Read before the record can be removed, since Remove clears its links.
        Record* next = it->mpNext;
        auto* r = As<StreamRequestRecord>(it);
        K7Texture* t = r->mpTexture;
        if (!t) {
            list.Remove(it);
            it = next;
            continue;
        }
        TextureStreamQueue::Remove(t);
        // A busy texture is left for a later pass, except in final mode, which has no later pass
        // to rely on and therefore goes through with it.
        if (!K7TextureStreaming::IsBusy(t) || mode == eMode_Final) {
            if (t->IsCreated()) {
                --t->mStreamFrameRequestCount;
                list.Remove(it);
            } else {
                t->mStreamRequestFrame = K7TextureStreaming::GetStreamFrame();
                // Immediate requests, and all requests in final mode, are streamed completely.
                // Only final mode also calls Finish and drops the record in the same pass; an
                // immediate one stays until its texture is seen as created.
                if (r->mKind == 2 || mode == eMode_Final) {
                    if (!K7TextureStreaming::StreamCompletely(t)) {
                        *failed = true;
                        return -1;
                    }
                    if (mode == eMode_Final) {
                        if (!K7TextureStreaming::Finish(t)) {
                            *failed = true;
                            return -1;
                        }
                        --t->mStreamFrameRequestCount;
                        list.Remove(it);
                    }
                } else if (!K7TextureStreaming::StreamAtPriority(t, r->mPriority)) {
                    *failed = true;
                    return -1;
                }
            }
        }
        it = next;
    }
    return 0;
}

// Copies one record's data into the texture, creating the texture first if needed. Returns false
// if creation fails or if no face could be locked; a face that cannot be locked is skipped as long
// as another one works.
bool RenderFrame::ApplyTextureUpload(TextureUploadRecord* r, RenderFrameStats* stats) {
    K7Texture* t = r->mpTexture;
    const TextureData& rec = r->mRecord;
    if (!t->IsCreated()) {
        K7TextureCreateParams p;
        p.mLayout = rec.mLayout == 2   ? eTextureLayout_3D
                    : rec.mLayout == 3 ? eTextureLayout_2DArray
                                       : eTextureLayout_2D;
        p.mFormat = rec.mFormat;
        p.mGamma = t->mSurfaceGamma < 0 ? eSurfaceGamma_Linear : t->mSurfaceGamma;
        p.mResourceUsage = t->mResourceUsage;
        const uint32_t mip = uint32_t(std::clamp(r->mMip, 0, 15));
        // Works back from the mip's size to the top level: 64 texels at mip 2 give a width of 256.
        // The shift is done in 64 bits and capped at 0xFFFF, because the field has 16 bits.
        p.mWidth = uint16_t(std::min<uint64_t>(uint64_t(std::max(r->mWidth, 1u)) << mip, 0xFFFF));
        p.mHeight = uint16_t(std::min<uint64_t>(uint64_t(std::max(r->mHeight, 1u)) << mip, 0xFFFF));
        p.mDepth = uint16_t(std::min<uint32_t>(rec.mDepth, 0xFFFF));
        p.mArraySize = uint16_t(std::min<uint32_t>(rec.mLayers, 0xFFFF));
        // The chain must at least reach the mip being uploaded, whatever the texture asks for
        // itself.
        p.mMipCount = uint16_t(std::max<uint32_t>(t->mNumMipLevels, mip + 1));
        p.mMemoryCategory = t->mMemory.mCategory;
        if (!t->Create(p)) return false;
    }
    uint32_t faces = 1;
    // Each face or layer is locked by itself. A cube array of 2 layers thus takes 12 passes, while
    // 2D and 3D textures take one, with the slices of a volume handled by the inner loop.
    switch (t->mTextureLayout) {
        case eTextureLayout_CubeArray:
            faces = 6 * rec.mLayers;
            break;
        case eTextureLayout_2DArray:
            faces = rec.mLayers;
            break;
        case eTextureLayout_Cube:
            faces = 6;
            break;
        default:
            break;
    }
    const auto* source = static_cast<const uint8_t*>(r->mpData);
    const uint64_t available = r->mpData ? r->mSize : 0;
    bool locked = false;
    for (uint32_t i = 0; i < faces; ++i) {
        K7TextureBase::LockParams params;
        params.mMipIndex = r->mMip;
        params.mFaceIndex = int32_t(i);
        params.mbWrite = true;
        K7TextureBase::LockContext ctx;
        if (!t->LockSurface(&ctx, params) || !ctx.mpData) continue;
        locked = true;
        // Source and surface may differ in size and padding, so only the part that both have is
        // copied, with each side stepping by its own row pitch.
        const uint32_t rows = std::min<uint32_t>(uint32_t(ctx.mHeightInBlocks), rec.mHeightInBlocks);
        const uint32_t rowBytes = std::min(rec.mRowPitch, ctx.mRowPitch);
        for (int32_t j = 0; j < ctx.mDepth; ++j) {
            auto* dest = static_cast<uint8_t*>(ctx.mpData) + size_t(j) * ctx.mSlicePitch;
            // Faces and slices are stored in the same way in the source, one slice pitch apart.
            // Face 2 with 48-byte slices starts at byte 96; for a volume i is 0 and j selects the
            // slice.
            const uint64_t sliceStart = uint64_t(i + uint32_t(j)) * rec.mSlicePitch;
            for (uint32_t row = 0; row < rows; ++row) {
                const uint64_t at = sliceStart + uint64_t(row) * rec.mRowPitch;
                // The caller's block bounds what is read, whatever the record claims.
                if (at + rowBytes > available) break;
                std::memcpy(dest + size_t(row) * ctx.mRowPitch, source + at, rowBytes);
            }
            if (stats) stats->mTextureUploadBytes += ctx.mSlicePitch;
        }
        t->UnlockSurface(&ctx);
    }
    if (!locked) return false;
    if (stats) ++stats->mTextureUploads;
    return true;
}

// Runs the recorded work in a fixed order. Returns 0 when done, 1 when something is still pending
// and the call must be repeated, and -1 on failure, with the reason in *error. Finished records
// are unlinked as it goes, so a repeated call resumes with what is left. eMode_Final waits for
// jobs and streams instead of returning 1 for them.
int32_t RenderFrame::Process(Shortfall* error, RenderTargetTable* targets, RenderFrameStats* stats,
                             int32_t mode, uint32_t, uint32_t platformFrame, int32_t) {
    bool failed = false;
    auto fail = [&]() {
        // The pending failure of this thread tells what was missing.
        if (error) {
            error->mPrimary = ThreadFailureRecord::TakeCode();
            // The value is capped at the largest int32_t before it is narrowed, so a large amount
            // does not turn negative.
            error->mSecondary = int32_t(std::min<int64_t>(ThreadFailureRecord::TakeValue(), 0x7FFFFFFF));
        }
        return -1;
    };

    // 1. The upload chunk starts empty; the persistent targets must exist.
    mChunk = {};
    if (targets && !RenderTargetTable::CreatePersistentTextures(targets)) return fail();

    // 2. Stream requests.
    if (ProcessStreamRequests(mode, &failed) < 0) return fail();

    // 3. Job callbacks.
    if (JobScheduler::IsInitialized()) {
        // A pending owner ends the pass with 1. The records before it are already unlinked or
        // kept, so the next pass starts at this one.
        RecordList& list = mLists[eList_JobCallbacks];
        for (Record* it = list.mpHead; it;) {
            Record* next = it->mpNext;
            auto* r = As<JobCallback>(it);
            int32_t result = 0;
            if (r->mpOwner) {
                if (mode == eMode_Final)
                    result = r->mpOwner->Wait();
                else if (r->mpOwner->IsPending())
                    return 1;
                else
                    result = r->mpOwner->GetResult();
            }
            list.Remove(it);
            // Records with a nonzero result wait in the kept list for RunJobCallbacks. The Append
            // must follow the Remove, as both lists use the same links.
            if (result != 0 && r->mpFunction) mLists[eList_KeptJobCallbacks].Append(it);
            it = next;
        }
    }

    // 4. Job dependencies.
    {
        // This has to come before the constant and texture steps, because the jobs may still be
        // writing the data that those steps read.
        RecordList& list = mLists[eList_JobDependencies];
        for (Record* it = list.mpHead; it;) {
            Record* next = it->mpNext;
            auto* r = As<JobDependencyRecord>(it);
            if (r->mbWait || mode == eMode_Final)
                JobScheduler::WaitForJobs(r->mHandle, nullptr);
            else if (!r->mHandle.IsComplete())
                return 1;
            (void)r->mHandle.GetResult();
            // The destructor reaches only listed records, so the handle has to be cleared before
            // its record is unlinked.
            r->mHandle.Clear();
            list.Remove(it);
            it = next;
        }
    }

    // 5. The stream queue, once per stream frame.
    if (!TextureStreamQueue::ServicedThisFrame()) TextureStreamQueue::Service();

    // 6. Waiting work.
    if (mLists[eList_StreamRequests].mCount > 0) return 1;
    // Kept callbacks stand for jobs that ended with a nonzero result. The frame cannot go on until
    // RunJobCallbacks has emptied that list, so calling Process again without it fails at this
    // point again.
    if (mLists[eList_KeptJobCallbacks].mCount > 0) return fail();

    // 7. Render-thread callbacks.
    {
        RecordList& list = mLists[eList_RenderThreadCallbacks];
        // Callbacks that want another call are collected apart; put back into the same list, they
        // would be met again by this loop, which ends only when the list is empty.
        RecordList again;
        while (Record* it = list.mpHead) {
            auto* r = As<RenderThreadCallback>(it);
            const int32_t answer = r->mpFunction ? r->mpFunction(platformFrame, r->mpUser) : 1;
            if (answer == 1) {
                list.Remove(it);
            } else if (answer == 2) {
                list.Remove(it);
                again.Append(it);
            } else {
                // The records called again come back first, in their order.
                while (Record* a = again.mpTail) {
                    // Taking from the tail and inserting at the head keeps the order: with A and B
                    // collected and C failing, B goes in first, then A, and the list reads A, B,
                    // C.
                    again.Remove(a);
                    a->mpNext = list.mpHead;
                    a->mpPrev = nullptr;
                    if (list.mpHead)
                        list.mpHead->mpPrev = a;
                    else
                        list.mpTail = a;
                    list.mpHead = a;
                    ++list.mCount;
                }
                return fail();
            }
        }
        // What remains is run by the next Process call, even if that call comes only because a
        // later step failed.
        list = again;
    }

    // 8. Texture fills.
    {
        // In this and the following steps a record is unlinked only after its work succeeded, so a
        // failing one stays at the head and is the first to be tried again.
        RecordList& list = mLists[eList_TextureFills];
        while (Record* it = list.mpHead) {
            auto* r = As<TextureFillRecord>(it);
            if (r->mpTexture &&
                !K7TextureStreaming::CreateGradient(r->mpTexture, r->mStart, r->mEnd, r->mSteps))
                return fail();
            list.Remove(it);
        }
    }

    // 9. Constant-buffer updates.
    {
        // Must run before FlushDirty: these updates enter their buffers in mUploadList, and the
        // flush then works through that list.
        RecordList& list = mLists[eList_ConstantUpdates];
        while (Record* it = list.mpHead) {
            auto* r = As<ConstantUpdateRecord>(it);
            if (r->mpBuffer && !K7EffectParameterBuffer::Update(mUploadList, stats, r->mpBuffer, r->mpData,
                                                                r->mSize, r->mOffset))
                return fail();
            FreeData(r->mpData, r->mbAsync);
            r->mpData = nullptr;
            list.Remove(it);
        }
    }

    // 10. The listed parameter buffers, then the buffer uploads.
    if (!K7EffectParameterBuffer::FlushDirty(mUploadList, stats)) return fail();
    {
        RecordList& list = mLists[eList_BufferUploads];
        while (Record* it = list.mpHead) {
            auto* r = As<BufferUploadRecord>(it);
            K7GFXBuffer* b = r->mpBuffer;
            if (b) {
                // Cached programs are dropped only if there is already a platform buffer.
                if (r->mpVertexState && b->GetPlatformBuffer())
                    K7EffectCache::ForgetVertexState(r->mpVertexState);
                const void* data = r->mpData;
                uint32_t count = r->mCount;
                if (!data && b->GetCPUCopy()) {
                    // The buffer's own CPU copy, as far as it goes.
                    data = b->GetCPUCopy();
                    // The CPU copy may hold fewer elements than the record asks for; with 100
                    // requested and a capacity of 80, only 80 are read.
                    count = std::min(count, b->GetCPUCapacity());
                }
                if (data) {
                    if (count && !b->UpdateGPUData(count, data)) return fail();
                } else if (count && b->mBufferUsage != 0 && !b->CreatePlatformBuffer(count, nullptr)) {
                    // A buffer the GPU writes is made without data. One without usage
                    // bits has nothing to be made from: it is not a failure of the
                    // frame, which would only come back again and again.
                    return fail();
                }
                if (stats) {
                    ++stats->mBufferUploads;
                    stats->mBufferUploadBytes += uint32_t(uint64_t(count) * b->mStride);
                }
            }
            FreeData(r->mpData, r->mbAsync);
            r->mpData = nullptr;
            list.Remove(it);
        }
    }

    // 11. Texture uploads.
    {
        RecordList& list = mLists[eList_TextureUploads];
        while (Record* it = list.mpHead) {
            auto* r = As<TextureUploadRecord>(it);
            // A record without a texture is not an error; its data is freed and it is dropped.
            if (r->mpTexture && !ApplyTextureUpload(r, stats)) return fail();
            FreeData(r->mpData, r->mbAsync);
            r->mpData = nullptr;
            list.Remove(it);
        }
    }
    if (error) *error = Shortfall{};
    return 0;
}

// Separate from Process, so the caller chooses when the copies happen. They run in recording
// order, which matters when the destination of one is the source of the next.
void RenderFrame::RunBufferCopies(uint32_t frameIndex) {
    RecordList& list = mLists[eList_BufferCopies];
    while (Record* it = list.mpHead) {
        auto* r = As<BufferCopyRecord>(it);
        r->mpDestination->CopyFrom(r->mpSource, frameIndex);
        list.Remove(it);
    }
}

// Handles the records that Process set aside. One whose owner is pending again, or whose function
// returns true, goes back to the job callback list and is checked anew by the next Process; the
// others are finished.
void RenderFrame::RunJobCallbacks() {
    RecordList& kept = mLists[eList_KeptJobCallbacks];
    while (Record* it = kept.mpHead) {
        auto* r = As<JobCallback>(it);
        kept.Remove(it);
        const bool pending = r->mpOwner && r->mpOwner->IsPending();
        // The order of the test matters: while the owner is pending, the function is not called.
        // Going back to the other list, not to the kept one, is what lets this loop end.
        if (pending || (r->mpFunction && r->mpFunction(r->mpOwner, r->mpUser)))
            mLists[eList_JobCallbacks].Append(it);
    }
}

// The entry lives in the group's heap and is not freed singly. Without a heap or memory the
// callback is dropped, and the caller is not told.
void RenderJobGroup::AddCompletionCallback(Callback function, void* user) {
    void* mem = mpHeap ? mpHeap->Alloc(sizeof(Entry), alignof(Entry)) : nullptr;
    if (!mem) return;
    auto* e = new (mem) Entry();
    e->mpFunction = function;
    e->mpUser = user;
    mCallbacks.Append(e);
}

// Callbacks run on the calling thread, in the order added, and only after the wait on the counter
// has returned.
void RenderJobGroup::Finish() {
    mCounter.Decrement(true);
    mCounter.WaitAndRelease();
    while (RenderFrame::Record* it = mCallbacks.mpHead) {
        // Unlinked before the call, so a callback may add further ones; they are picked up by this
        // same loop.
        mCallbacks.Remove(it);
        auto* e = static_cast<Entry*>(it);
        if (e->mpFunction) e->mpFunction(e->mpUser);
    }
}

// A nonzero keep leaves the entry listed, to be called by every Run; zero means it is called once.
// The entry's memory comes from the given heap, which must therefore outlive the entry's stay in
// the list.
void FrameCallbackList::Add(LinearHeap* heap, Function function, void* user, int32_t keep) {
    void* mem = heap ? heap->Alloc(sizeof(Entry), alignof(Entry)) : nullptr;
    if (!mem) return;
    auto* e = new (mem) Entry();
    e->mpFunction = function;
    e->mpUser = user;
    e->mKeep = keep;
    mList.Append(e);
}

void FrameCallbackList::Run(RenderView* view, uint32_t frameIndex) {
    for (RenderFrame::Record* it = mList.mpHead; it;) {
        RenderFrame::Record* next = it->mpNext;
        auto* e = static_cast<Entry*>(it);
        if (e->mpFunction) e->mpFunction(view, frameIndex, e->mpUser);
        // Removal comes after the call, using the next pointer read at the top because Remove
        // clears the entry's links.
        if (!e->mKeep) mList.Remove(it);
        it = next;
    }
}
