// Texture streaming: a loaded texture's regions read through asynchronous
// reads of about 64 KiB, smallest mips first, and placed into the device
// texture where callback queue 1 is served.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/thread.h"

namespace {

// Set by the swap-chain set-up: requests keep their own goals instead of
// asking for everything streamable.
constexpr uint32_t kDeviceFlag_PartialStreaming = 7;

// Lookup and environment maps keep their top mips at every texture quality.
bool KeepsAllMips(int32_t type) {
    return type == eTxSDFDetailMap || type == eTxEnvMap || type == eTxToonLookup ||
           type == eTxPrefilteredEnvCubeMapHDR || type == eTxPrefilteredEnvCubeMapHDRScaled;
}

int32_t StreamFrame() { return int32_t(K7TextureStreaming::GetStreamFrame()); }

}  // namespace

void K7Texture::StoreSurfaceCounts(uint32_t n) {
    StoreLoadedSurfaces(n);
    mNumSurfacesRequested = n;
    mNumSurfacesRequired = n;
}

void K7Texture::DropRegionStream() {
    mpRegionStream.Clear();
    mbHasRegionStream.store(false, std::memory_order_release);
}

void K7Texture::DiscardStreamLock() {
    mbStreamDirect = false;
    if (mStreamLock.mSurfaceCount == 0) return;
    // Whatever the read left in the surface is not uploaded.
    mStreamLock.mbWrite = false;
    UnlockSurface(&mStreamLock);
}

int32_t K7Texture::GetStreamableSurfaceCount() const {
    int32_t mips = int32_t(mNumMipLevels);
    if (mips > 1 && !KeepsAllMips(mType)) mips -= std::clamp(RenderDevice::GetTextureQuality(), 0, mips - 1);
    // Counts read from a file can be any size: the product is kept in range.
    return int32_t(std::min<int64_t>(int64_t(mips) * GetNumFaces(), INT32_MAX));
}

bool K7Texture::RequestSurfaces(uint32_t required, uint32_t requested, bool raisePriority) {
    const uint32_t streamable = uint32_t(std::max(GetStreamableSurfaceCount(), 0));
    const uint32_t loaded = LoadedSurfaces();
    if (loaded >= required && loaded >= requested) return true;
    if (RenderDevice::HasDeviceFlag(kDeviceFlag_PartialStreaming)) {
        mNumSurfacesRequired = std::min(std::max(mNumSurfacesRequired, required), streamable);
        mNumSurfacesRequested = std::min(std::max(mNumSurfacesRequested, requested), streamable);
    } else {
        mNumSurfacesRequired = mNumSurfacesRequested = streamable;
    }
    if (!IsStreamPending() && WantsMoreThan(loaded)) return StartStreamJob();
    if (raisePriority && loaded < mNumSurfacesRequired) {
        const JobHandleBase& job = mStreamCallback ? mStreamCallback.Get()->GetHandle() : mStreamJob;
        if (!job.IsEmpty()) JobScheduler::RaiseJobPriority(job, eDataStreamPriority_High, gGameTime);
    }
    return true;
}

bool K7Texture::RequestMipLevels(float mips) {
    mips = std::max(mips, 0.0f);
    const uint32_t faces = GetNumFaces();
    return RequestSurfaces(uint32_t(std::floor(mips + 0.5f)) * faces,
                           uint32_t(std::floor(mips + 1.0f)) * faces, true);
}

bool K7Texture::RequestMipLevelsDeferred(float mips) {
    mips = std::max(mips, 0.0f);
    return RequestSurfaces(0, uint32_t(std::floor(mips + 0.5f)) * GetNumFaces(), false);
}

bool K7Texture::RequireAllSurfaces() {
    const uint32_t all = GetNumFaces() * mNumMipLevels;
    if (LoadedSurfaces() < all) return RequestSurfaces(all, all, true);
    return true;
}

bool K7Texture::IsFullyStreamed() const {
    return !HasRegionData() || mRegionHeaders.IsEmpty() ||
           int64_t(LoadedSurfaces()) >= int64_t(GetStreamableSurfaceCount());
}

void K7Texture::StreamAllNow() {
    if (IsFullyStreamed()) return;
    DeviceScope device;
    if (IsFullyStreamed()) return;
    if (Thread::GetCurrentRole() == eThreadRole_Main)
        if (RenderFrame* frame = RenderThread::GetCurrentFrame()) frame->CancelTextureStream(this);
    RequireAllSurfaces();
    // Everything is wanted at once: the second read follows the first without waiting for its placement.
    StartReadAhead();
    WaitForStreaming();
}

void K7Texture::SetStreamHoldFrame(int32_t frames) { mStreamHoldFrame = StreamFrame() + frames; }

void K7Texture::WaitForStreaming() {
    if (!mStreamJob.IsEmpty()) {
        JobScheduler::Wait(mStreamJob);
        mStreamJob.Clear();
    }
    // Each completion may start the next read, with a record of its own.
    while (mStreamCallback) {
        JobCallbackRef held = mStreamCallback;
        JobCallbackQueues::Wait(held, 1);
        if (mStreamCallback.Get() != held.Get()) continue;
        if (!JobCallbackQueues::IsInitialized()) {
            // Dropped with the queues: it never runs.
            mStreamCallback.Clear();
            break;
        }
        // Another thread is running it.
        os::SleepMs(0);
    }
}

bool K7Texture::IsStreamPending() const {
    // A read that completed is still pending until its regions are placed.
    if (mStreamCallback) return true;
    return !mStreamJob.IsEmpty() && !mStreamJob.IsComplete();
}

bool K7Texture::IsStreamBusy() const {
    return mStreamQueuedCount.load(std::memory_order_relaxed) > 0 || IsStreamPending();
}

void K7Texture::MarkUsedInFrame(RenderFrame* frame) {
    if (!frame) return;
    if (!frame->RequestTextureStream(this, 2, float(mNumMipLevels)))
        K7RenderResource::MarkUsedInFrame(this, frame->GetFrameNumber());
    if (HandleObjectInfo* info = mhHandle.GetObjectInfo()) {
        info->mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        info->StampRender();
    }
}

uint32_t K7Texture::InFlightSurfaces() const {
    uint32_t surfaces = 0;
    for (int32_t i = mNextRegionToPlace.load(std::memory_order_relaxed); i < mNextRegionToRead; ++i)
        surfaces += uint32_t(mRegionHeaders[i].mMipCount);
    return surfaces;
}

bool K7Texture::WantsMoreThan(uint32_t loaded) const {
    return loaded < mNumSurfacesRequired ||
           (loaded < mNumSurfacesRequested && mStreamHoldFrame != StreamFrame());
}

bool K7Texture::StartStreamJob() {
    bool issued = false;
    if (!IssueRead(mStreamJob, true, &issued)) return false;
    if (!issued) return true;
    mStreamReadEnd = mNextRegionToRead;
    JobCallbackQueues::Register(mStreamCallback, mStreamJob, &K7Texture::OnStreamJobComplete, this, 1);
    return true;
}

void K7Texture::StartReadAhead() {
    if (LocksMapDeviceMemory() || mbStreamDirect || !mNextStreamJob.IsEmpty() || !mStreamCallback) return;
    if (!WantsMoreThan(LoadedSurfaces() + InFlightSurfaces())) return;
    // When nothing is left to read, the pending read's completion finds that out.
    bool issued = false;
    IssueRead(mNextStreamJob, false, &issued);
}

bool K7Texture::IssueRead(JobHandleBase& job, bool allowDirect, bool* issued) {
    *issued = false;
    if (!HasRegionData() || mRegionHeaders.IsEmpty()) return true;
    const uint32_t faces = std::max(GetNumFaces(), 1u);
    const uint32_t streamable = uint32_t(std::max(GetStreamableSurfaceCount(), 0));
    const uint32_t target = std::min(streamable, mNumSurfacesRequested + 1);
    // The device texture is made holding every streamable mip: one made for
    // the first request alone could never take the larger mips later.
    if (target > mNumMipLevelsAllocated && !EnsureCreated(std::max(streamable / faces, 1u))) return false;

    // Surfaces a read brings that are not placed yet count as loaded.
    const uint32_t loaded = LoadedSurfaces() + InFlightSurfaces();
    const uint32_t goal = loaded < mNumSurfacesRequired ? mNumSurfacesRequired : mNumSurfacesRequested;
    const uint64_t limit = AsyncHeap::IsUnderPressure() ? 1 : kStreamJobBytes;
    const int32_t first = mNextRegionToRead;
    uint64_t surfaces = loaded, bytes = 0;
    while (surfaces < goal && bytes < limit && mNextRegionToRead < mRegionHeaders.GetSize()) {
        const RegionStreamHeader& h = mRegionHeaders[mNextRegionToRead++];
        bytes += uint64_t(h.mDataSize);
        surfaces += uint64_t(h.mMipCount);
    }
    const int32_t count = mNextRegionToRead - first;
    if (count == 0) return surfaces >= goal;  // past the last header: nothing left to read

    DataStreamOp op;
    op.mOffset = uint64_t(mBytesRead);
    op.mSize = uint32_t(bytes);
    // Reads of equal urgency run in the file's order: a read ahead never passes the read before it.
    op.mPositionKey = op.mOffset;
    op.mDeadline = std::max(mStreamDeadline - gGameTime, 0.0f);
    if (loaded >= mNumSurfacesRequired) op.mDeadline += float(loaded - mNumSurfacesRequired + 1);
    mBytesRead += int64_t(bytes);

    if (allowDirect) mbStreamDirect = false;
    if (!LocksMapDeviceMemory()) {
        // The read's own buffer is what the device uploads from. A region on
        // its own (a large mip, or any region under pressure) takes it from
        // the heap that locks use rather than from the async heap.
        if (count == 1) op.mpAllocator = GetDefaultAllocator();
    } else if (count == 1 && allowDirect) {
        // One region goes straight into its mapped surface when the pitches agree and it fits.
        const RegionStreamHeader& h = mRegionHeaders[first];
        LockParams p;
        p.mMipIndex = h.mMipIndex;
        p.mFaceIndex = h.mFaceIndex;
        p.mbWrite = true;
        if (void* data = LockSurface(&mStreamLock, p)) {
            const uint64_t capacity = uint64_t(mStreamLock.mSlicePitch) * uint64_t(mStreamLock.mDepth);
            if (mStreamLock.mRowPitch == uint32_t(h.mPitch) &&
                mStreamLock.mSlicePitch == uint32_t(h.mSlicePitch) && uint64_t(h.mDataSize) <= capacity) {
                op.mpBuffer = static_cast<uint8_t*>(data);
                mbStreamDirect = true;
            } else {
                // Placement locks the surface again to copy row by row.
                DiscardStreamLock();
            }
        }
    }
    job = mpRegionStream->AsyncRead(op);
    *issued = true;
    return true;
}

void* K7Texture::LockForPlacement(LockContext* ctx, const LockParams& params) {
    if (mbLocked || int64_t(mNumMipLevels) - params.mMipIndex > int64_t(mNumMipLevelsAllocated) ||
        !K7Texture_DX11::LockSurface(ctx, params)) {
        ctx->Reset();
        return nullptr;
    }
    if (!ctx->mpData) {
        K7Texture_DX11::UnlockSurface(ctx);
        return nullptr;
    }
    if (ctx->mSlicePitch == 0 && ctx->mRowPitch != 0)
        ctx->mSlicePitch = uint32_t(ctx->mHeightInBlocks) * ctx->mRowPitch;
    mbLocked = true;
    return ctx->mpData;
}

bool K7Texture::UploadRegion(const RegionStreamHeader& h, const uint8_t* data, uint64_t available) {
    // A texture locked by its user takes no placement, as a lock would not be had.
    if (LocksMapDeviceMemory() || mbLocked || available == 0 ||
        int64_t(mNumMipLevels) - h.mMipIndex > int64_t(mNumMipLevelsAllocated))
        return false;
    LockParams p;
    p.mMipIndex = h.mMipIndex;
    p.mFaceIndex = h.mFaceIndex;
    p.mbWrite = true;
    LockContext ctx;
    if (!DescribeSurface(&ctx, p)) return false;
    const uint64_t rowBytes = (uint64_t(ctx.mWidthInBlocks) * uint64_t(ctx.mBitsPerBlock) + 7) / 8;
    const uint64_t rows = uint64_t(ctx.mHeightInBlocks), depth = uint64_t(ctx.mDepth);
    const uint64_t pitch = uint64_t(h.mPitch);
    const uint64_t slicePitch = depth > 1 ? uint64_t(h.mSlicePitch) : pitch * rows;
    // Every row the device reads lies inside the region's bytes, rows and slices apart.
    if (rowBytes == 0 || pitch < rowBytes || pitch > UINT32_MAX || slicePitch > UINT32_MAX ||
        slicePitch < pitch * rows || (depth - 1) * slicePitch + (rows - 1) * pitch + rowBytes > available)
        return false;
    if (!WriteSurface(ctx, data, uint32_t(pitch), uint32_t(slicePitch))) return false;
    StoreLoadedSurfaces(LoadedSurfaces() + uint32_t(ctx.mSurfaceCount));
    return true;
}

void K7Texture::PlaceRegions(const uint8_t* data, uint64_t size, bool direct, int32_t end) {
    const int32_t first = mNextRegionToPlace.load(std::memory_order_relaxed);
    uint64_t offset = 0;
    for (int32_t i = first; i < end; ++i) {
        const RegionStreamHeader& h = mRegionHeaders[i];
        const uint64_t regionBytes = uint64_t(h.mDataSize);
        // Bytes of this region that were read (none of an empty region or read).
        const uint64_t available = data && offset < size ? std::min(regionBytes, size - offset) : 0;
        mBytesStreamed += int64_t(regionBytes);
        offset += regionBytes;
        if (!direct && UploadRegion(h, data + (offset - regionBytes), available)) continue;

        LockContext own;
        LockContext* ctx = direct ? &mStreamLock : &own;
        bool locked = direct && mStreamLock.mSurfaceCount != 0;
        if (!direct) {
            LockParams p;
            p.mMipIndex = h.mMipIndex;
            p.mFaceIndex = h.mFaceIndex;
            p.mbWrite = true;
            locked = LockForPlacement(ctx, p) != nullptr;
        }
        if (locked && !direct && available != 0) {
            auto* out = static_cast<uint8_t*>(ctx->mpData);
            const uint8_t* in = data + (offset - regionBytes);
            const uint64_t rowBytes = (uint64_t(ctx->mWidthInBlocks) * uint64_t(ctx->mBitsPerBlock) + 7) / 8;
            const uint64_t pitch = uint64_t(h.mPitch), slicePitch = uint64_t(h.mSlicePitch);
            if ((ctx->mRowPitch != 0 && ctx->mRowPitch != pitch) || ctx->mSlicePitch != slicePitch) {
                // Never more than a row of the surface, never past the region.
                uint64_t copy = std::min(rowBytes, pitch);
                if (ctx->mRowPitch != 0) copy = std::min<uint64_t>(copy, ctx->mRowPitch);
                for (int32_t z = 0; copy != 0 && z < ctx->mDepth; ++z)
                    for (int32_t y = 0; y < ctx->mHeightInBlocks; ++y) {
                        const uint64_t from = uint64_t(y) * pitch + uint64_t(z) * slicePitch;
                        if (from + copy > available) continue;
                        std::memcpy(out + uint64_t(z) * ctx->mSlicePitch + uint64_t(y) * ctx->mRowPitch,
                                    in + from, copy);
                    }
            } else {
                const uint64_t capacity = uint64_t(ctx->mSlicePitch) * uint64_t(ctx->mDepth);
                std::memcpy(out, in, std::min(available, capacity));
            }
        }
        if (locked) {
            StoreLoadedSurfaces(LoadedSurfaces() + uint32_t(ctx->mSurfaceCount));
            UnlockSurface(ctx);
        }
    }
}

void K7Texture::OnStreamJobComplete(void* user) {
    auto* t = static_cast<K7Texture*>(user);
    // The handle keeps the read (and the buffer it owns) until its regions are placed.
    JobHandleBase job = t->mStreamCallback ? t->mStreamCallback.Get()->GetHandle() : t->mStreamJob;
    t->mStreamCallback.Clear();
    t->mStreamJob.Clear();
    const int32_t result = job.GetResult();
    const auto* op = static_cast<const DataStreamOp*>(job.GetSingleJobResultData());
    const bool direct = t->mbStreamDirect;
    t->mbStreamDirect = false;
    // A read cut short is a failed read: the regions it misses would be placed from nothing.
    if (result != 0 || !op || op->mDone < op->mSize) {
        RenderLog("texture \"%s\": a streaming read failed (result %d, %u of %u bytes); streaming stops",
                  t->mName.c_str(), result, op ? op->mDone : 0u, op ? op->mSize : 0u);
        t->DiscardStreamLock();
        // A read ahead of it is let go: its job frees its buffer when it ends.
        t->mNextStreamJob.Clear();
        t->DropRegionStream();
        return;
    }
    const int32_t end = t->mStreamReadEnd;
    // The next read is under way before these regions are placed, so that
    // it runs while the device takes them. Not while this read holds the
    // lock of a mapped surface: the next would want the lock too.
    bool started = true;
    if (!direct && !t->LocksMapDeviceMemory()) {
        if (!t->mNextStreamJob.IsEmpty()) {
            // The read ahead becomes the one placed next.
            t->mStreamJob = std::move(t->mNextStreamJob);
            t->mNextStreamJob.Clear();
            t->mStreamReadEnd = t->mNextRegionToRead;
            JobCallbackQueues::Register(t->mStreamCallback, t->mStreamJob, &K7Texture::OnStreamJobComplete, t, 1);
        } else if (t->WantsMoreThan(t->LoadedSurfaces() + t->InFlightSurfaces())) {
            started = t->StartStreamJob();
        }
        t->StartReadAhead();
    }
    t->PlaceRegions(op->mpBuffer, op->mDone, direct, end);
    t->mNextRegionToPlace.store(end, std::memory_order_release);

    const uint32_t loaded = t->LoadedSurfaces();
    // Without a read under way (a mapped surface's, or one that found
    // nothing to read), the usual next one.
    if (started && !t->IsStreamPending() && t->WantsMoreThan(loaded)) started = t->StartStreamJob();
    if (int64_t(loaded) >= int64_t(t->GetStreamableSurfaceCount()) || !started) {
        if (t->IsStreamPending()) return;  // the read under way ends it when it is placed
        t->DropRegionStream();
        if (t->mResourceUsage == eResourceUsage_System) t->SetFlags(eFlag_NoGpuWait);
    }
}
