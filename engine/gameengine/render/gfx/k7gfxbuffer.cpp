// K7GFXBuffer: creation, the CPU copy, the platform buffer, copies, the
// stored form and the load job.
#include "gameengine/render/gfx/k7gfxbuffer.h"

#include <cstring>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"

namespace {

// Platform buffers and reads take 32-bit byte counts.
constexpr uint64_t kMaxBufferBytes = 0x7FFFFFFF;

// Immutable and default buffers answer false, so new data for them means a new platform buffer.
// Any other mode lets UpdateGPUData write into the existing one when it is large enough.
bool KeepsPlatformBuffer(int32_t accessMode) {
    return accessMode != eGFXPlatformAccess_Immutable && accessMode != eGFXPlatformAccess_Default;
}

// A buffer without eUsage_AnyThreadOnly passes whatever the device can do. With the bit set, as in
// usage 0x81, the answer depends on the device capability, and a false one sends loaded data to
// the CPU copy instead.
bool OffThreadCreation(uint32_t usage) {
    return !(usage & K7GFXBuffer::eUsage_AnyThreadOnly) ||
           GFXPlatform::HasCapability(GFXPlatform::eCap_AnyThreadBuffers);
}

}  // namespace

K7GFXBuffer::K7GFXBuffer() = default;

K7GFXBuffer::~K7GFXBuffer() {
    if (mpPlatformBuffer) GFXPlatformBuffer_DX11::Destroy(mpPlatformBuffer);
    mpPlatformBuffer = nullptr;
    Memory::Free(mpCPUData);
    mpCPUData = nullptr;
    mpSourceStream.Clear();
}

// The pointer is cleared along with the capacity: the destructor frees mpCPUData again, and
// AllocateCPUData trusts the pair when it decides whether a copy can be reused.
void K7GFXBuffer::OnLastReference(int32_t) {
    Memory::Free(mpCPUData);
    mpCPUData = nullptr;
    mCPUCapacity = 0;
}

// Only the description is filled in here. The stride is taken from the format; platform buffer and
// CPU copy come later, through CreatePlatformBuffer, UpdateGPUData or AllocateCPUData.
K7GFXBuffer* K7GFXBuffer::Create(uint32_t usage, uint32_t count, int32_t format, int32_t accessMode) {
    auto* b = new K7GFXBuffer;
    b->mBufferUsage = usage;
    b->mCount = count;
    b->mBufferFormat = format;
    b->mResourceUsage = accessMode;
    b->mStride = GetGFXPlatformFormatInfo(format).mByteSize;
    return b;
}

// GetCPUData allocates room for the single element, and the conversion writes into it. When value
// is null or the allocation fails, the buffer is still returned, without converted contents.
K7GFXBuffer* K7GFXBuffer::CreateConstantVertexBuffer(int32_t format, const float value[4]) {
    K7GFXBuffer* b = Create(0x81, 1, format, eGFXPlatformAccess_Immutable);
    if (b && value)
        if (void* data = b->GetCPUData()) ConvertVertexFormat(data, value, uint32_t(format));
    return b;
}

// Takes the stride from the caller because a vertex can combine several attributes; mBufferFormat
// therefore keeps its default of none.
K7GFXBuffer* K7GFXBuffer::CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t accessMode,
                                             uint32_t usage) {
    auto* b = new K7GFXBuffer;
    b->mBufferUsage = usage | eGFXPlatformBuffer_Vertex;
    b->mCount = count;
    b->mStride = stride;
    b->mResourceUsage = accessMode;
    return b;
}

K7GFXBuffer* K7GFXBuffer::CreateIndexBuffer(uint32_t count, int32_t format, int32_t accessMode) {
    return Create(eGFXPlatformBuffer_Index, count, format, accessMode);
}

K7GFXBuffer* K7GFXBuffer::CreateIndirectArgs(RenderFrame* frame, uint32_t n) {
    K7GFXBuffer* b = Create(0x50, 4 * n, eGFXPlatformFormat_U32, eGFXPlatformAccess_Default);
    if (frame) frame->ScheduleBufferUpload(b);
    return b;
}

// The byte count is rounded up to whole 32-bit words: 10 bytes give (10 + 3) / 4 = 3 words. The
// sum is made in 64 bits so that a size near the 32-bit limit cannot wrap to a tiny buffer.
K7GFXBuffer* K7GFXBuffer::CreateRawBuffer(RenderFrame* frame, uint32_t usage, uint32_t bytes) {
    K7GFXBuffer* b = Create(usage | eGFXPlatformBuffer_Raw, uint32_t((uint64_t(bytes) + 3) / 4),
                            eGFXPlatformFormat_U32, eGFXPlatformAccess_Default);
    if (frame) frame->ScheduleBufferUpload(b);
    return b;
}

// Until a platform buffer has reported its size, count times stride stands in as the estimate. The
// pool uses this figure when it frees memory by bytes.
uint64_t K7GFXBuffer::GetMemorySize() const {
    return mPlatformMemorySize ? mPlatformMemorySize : uint64_t(mCount) * mStride;
}

void* K7GFXBuffer::AllocateCPUData(uint32_t count) {
    // Capacity is counted in elements, not bytes. A copy made for 200 elements serves a request
    // for 100 with the same pointer and its contents intact.
    if (mpCPUData && mCPUCapacity >= count) return mpCPUData;
    // The old block goes before the new one is requested, and pointer and capacity are reset at
    // once, so each failure return below leaves a consistent state with no copy.
    Memory::Free(mpCPUData);
    mpCPUData = nullptr;
    mCPUCapacity = 0;
    const uint64_t bytes = uint64_t(count) * mStride;
    if (bytes == 0) return nullptr;
    if (bytes > kMaxBufferBytes) {
        RenderLog("a CPU copy of %u elements of %u bytes is too large", count, mStride);
        return nullptr;
    }
    mpCPUData = Memory::Alloc(size_t(bytes), 32);
    if (!mpCPUData) {
        Memory::RecordFailedAllocation(int(bytes));
        return nullptr;
    }
    // Set only after the allocation succeeded, since CreateFromCpuCopy reads this many elements
    // from the copy.
    mCPUCapacity = count;
    return mpCPUData;
}

// For a mode that keeps its buffer, capacity 256 with count 100 answers false and count 300
// answers true. Immutable and default modes answer true at any capacity.
bool K7GFXBuffer::NeedsRecreate(int32_t accessMode, uint32_t capacity, uint32_t count) {
    return !KeepsPlatformBuffer(accessMode) || capacity < count;
}

bool K7GFXBuffer::CreatePlatformBuffer(uint32_t count, const void* data) {
    // A buffer that can be kept is left as it is, and data is not written to it. Callers with new
    // contents go through UpdateGPUData.
    if (mpPlatformBuffer && KeepsPlatformBuffer(mResourceUsage) && mGPUCapacity >= count) return true;
    // Without usage bits, a buffer is made only when there is data to put into it.
    if (mBufferUsage == 0 && !data) return false;
    const uint64_t bytes = uint64_t(count) * mStride;
    // Checked before anything is changed, so a refused size leaves the present platform buffer and
    // its capacity in place.
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        RenderLog("a GPU buffer of %u elements of %u bytes cannot be made", count, mStride);
        return false;
    }
    mGPUCapacity = count;
    if (mpPlatformBuffer) GFXPlatformBuffer_DX11::Destroy(mpPlatformBuffer);
    GFXPlatformBufferParams p;
    p.mMemoryUsage = mMemoryUsage;
    p.mAccessMode = mResourceUsage;
    p.mFormat = mBufferFormat;
    // Drops the engine's own 0x80 bit, which the platform does not define: usage 0x81 is passed on
    // as 0x01.
    p.mUsage = mBufferUsage & 0x7F;
    p.mStride = mStride;
    p.mpInitialData = data;
    p.mByteSize = uint32_t(bytes);
    mpPlatformBuffer = GFXPlatformBuffer_DX11::Create(p);
    mPlatformMemorySize = GFXPlatform::GetPlatformObjectMemorySize(mpPlatformBuffer);
    return mpPlatformBuffer != nullptr;
}

// Writes in place when the mode and capacity allow, and otherwise creates the buffer with the data
// as its initial contents. Null data fails the in-place path, while the creation path accepts it
// if usage bits are set.
bool K7GFXBuffer::UpdateGPUData(uint32_t count, const void* data) {
    if (mpPlatformBuffer && KeepsPlatformBuffer(mResourceUsage) && mGPUCapacity >= count) {
        GFXPlatformContext_DX11* c = GFXPlatform::GetContext();
        if (!c || !data) return false;
        GFXPlatformBufferWrite w;
        w.mpData = data;
        // Only the given elements are written: 100 elements of 16 bytes update 1600 bytes, and the
        // rest of a larger buffer keeps its contents.
        w.mSize = uint32_t(uint64_t(count) * mStride);
        return c->UpdateBuffer(mpPlatformBuffer, w);
    }
    return CreatePlatformBuffer(count, data);
}

bool K7GFXBuffer::CreateFromCpuCopy() {
    if (!mpCPUData || mCPUCapacity == 0 || !OffThreadCreation(mBufferUsage)) return true;
    // Sends the whole capacity of the copy, which can exceed mCount when the copy was allocated
    // for more elements.
    return UpdateGPUData(mCPUCapacity, mpCPUData);
}

void K7GFXBuffer::CopyFrom(K7GFXBuffer* source, uint32_t gpuFrame) {
    if (!source) return;
    // Both buffers are marked with the frame before the platform buffers are checked, so the marks
    // rise even when no copy is issued.
    RaiseGpuFrame(this, gpuFrame);
    RaiseGpuFrame(source, gpuFrame);
    GFXPlatformContext_DX11* c = GFXPlatform::GetContext();
    if (c && mpPlatformBuffer && source->mpPlatformBuffer)
        c->CopyBuffer(mpPlatformBuffer, source->mpPlatformBuffer);
}

void K7GFXBuffer::ReleaseSourceStream() { mpSourceStream.Clear(); }

int32_t K7GFXBuffer::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData) {
    auto* buffer = static_cast<K7GFXBuffer*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!buffer || !stream) return eMetaOp_Fail;
    MetaOperation serialize = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    if (!serialize) return eMetaOp_Fail;
    // The members go first because a reader needs count and stride to know how many data bytes
    // follow. Reading stops after them here; LoadDataAndCreate takes the bytes.
    const int32_t result = serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed || !stream->IsWrite() || !buffer->mpCPUData) return result;
    const uint64_t bytes = uint64_t(buffer->mCount) * buffer->mStride;
    // Readers take count x stride bytes: a copy holding fewer elements stores none.
    if (buffer->mCPUCapacity < buffer->mCount || bytes > kMaxBufferBytes) {
        RenderLog("a buffer's CPU copy holds %u of its %u elements; its data is not stored",
                  buffer->mCPUCapacity, buffer->mCount);
        return result;
    }
    if (bytes == 0) return result;
    if (!stream->BeginAsyncSection()) return eMetaOp_Fail;
    const bool ok = stream->serialize_bytes(buffer->mpCPUData, uint32_t(bytes));
    // The section is closed whether or not the bytes were written, so that begin and end stay
    // paired; the failure is reported afterwards.
    stream->EndAsyncSection();
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Expects mCount and mStride to be loaded already. The empty handle stands for both "nothing to
// do" and failure; a failure is told apart by the completed handle placed in mJobOwner.
JobHandleBase K7GFXBuffer::LoadDataAndCreate(MetaStream* stream) {
    if (!stream || !stream->BeginAsyncSection()) return JobHandleBase();
    // Count and stride come from the file: their product is checked against the section.
    const uint64_t bytes = uint64_t(mCount) * mStride;
    if (bytes == 0) {
        // An empty buffer stores no data: nothing to read or create.
        stream->EndAsyncSection();
        return JobHandleBase();
    }
    const uint64_t remaining = stream->GetRemaining();
    // With 1000 elements of 32 bytes, 32000 bytes are needed; a section with 20000 left fails here
    // before any allocation or read.
    if (bytes > remaining || bytes > kMaxBufferBytes) {
        stream->EndAsyncSection();
        RenderLog(
            "a stored buffer of %u elements of %u bytes does not fit the %llu bytes of its data section",
            mCount, mStride, static_cast<unsigned long long>(remaining));
        mJobOwner.SetPending(JobScheduler::GetCompletedHandle(eJobResult_Failed));
        return JobHandleBase();
    }
    Ptr<DataStream> data;
    stream->ReadDataStream(data, bytes);
    stream->EndAsyncSection();
    if (!data) {
        mJobOwner.SetPending(JobScheduler::GetCompletedHandle(eJobResult_Failed));
        return JobHandleBase();
    }
    // The stream is held by the buffer because the read runs after this call returns, and because
    // StartCreateJob can then be called again after a failed creation.
    mpSourceStream = data;
    return StartCreateJob();
}

// Two routes: a read straight into the CPU copy, whose handle is the whole job, or a read followed
// by a K7MeshBufferCreateJob that makes the platform buffer from the bytes read.
JobHandleBase K7GFXBuffer::StartCreateJob() {
    const uint64_t bytes = uint64_t(mCount) * mStride;
    if (!mpSourceStream || bytes == 0 || bytes > kMaxBufferBytes) return JobHandleBase();
    const bool offThread = OffThreadCreation(mBufferUsage);
    DataStreamOp op;
    op.mSize = uint32_t(bytes);
    op.mOffset = 0;
    if (!offThread) {
        // Read straight into the CPU copy; the render thread uploads it later.
        op.mpBuffer = static_cast<uint8_t*>(AllocateCPUData(mCount));
        if (!op.mpBuffer) {
            mJobOwner.SetPending(JobScheduler::GetCompletedHandle(eJobResult_NoMemory));
            return JobHandleBase();
        }
    }
    JobHandleBase read = mpSourceStream->AsyncRead(op);
    if (!offThread) {
        mJobOwner.SetCreationJob(read);
        return read;
    }
    auto* job = new K7MeshBufferCreateJob(this, read);
    JobHandleBase handle = JobHandleBase::Adopt(job);
    // The owner learns of the job before it is submitted, as the job may run as soon as
    // SubmitAfter has been called.
    mJobOwner.SetCreationJob(handle);
    JobScheduler::SubmitAfter(job, read);
    return handle;
}

// The read handle is kept because Run takes both the read's result and its DataStreamOp from it.
K7MeshBufferCreateJob::K7MeshBufferCreateJob(K7GFXBuffer* buffer, const JobHandleBase& read)
    : Job(eJobQueue_Default, JobPriority::Now(), 0), mpBuffer(buffer), mRead(read) {}

K7MeshBufferCreateJob::~K7MeshBufferCreateJob() = default;

Job* K7MeshBufferCreateJob::Run(JobWorker*) {
    K7GFXBuffer* b = mpBuffer.get();
    if (!b || mRead.IsEmpty()) {
        SetResult(eJobResult_Failed);
        return nullptr;
    }
    // Any non-zero read result becomes this job's own result unchanged.
    if (const int32_t readResult = mRead.GetResult()) {
        SetResult(readResult);
        return nullptr;
    }
    const auto* op = static_cast<const DataStreamOp*>(mRead.GetSingleJobResultData());
    // Computed in 64 bits from the same count and stride that StartCreateJob used for the read
    // size, so a complete read matches it exactly.
    const uint64_t need = uint64_t(b->mCount) * b->mStride;
    if (op && op->mpBuffer) {
        // A short read would hand the device bytes that were never read.
        if (op->mDone < need) {
            RenderLog("a buffer's data read gave %u of its %llu bytes", op->mDone,
                      static_cast<unsigned long long>(need));
            SetResult(eJobResult_Failed);
            return nullptr;
        }
        if (!b->UpdateGPUData(b->mCount, op->mpBuffer)) {
            SetResult(eJobResult_NoMemory);
            return nullptr;
        }
    }
    // Reached only without a failure above; each earlier return leaves the source stream in the
    // buffer.
    b->ReleaseSourceStream();
    SetResult(eJobResult_Ok);
    return nullptr;
}

namespace {

// Builds the object inside a block from Memory::Alloc, so it has to be released by DeleteBuffer,
// which runs the destructor and frees the block as separate steps.
void* NewBuffer() {
    void* block = Memory::Alloc(sizeof(K7GFXBuffer), 16);
    return block ? new (block) K7GFXBuffer() : nullptr;
}
void DeleteBuffer(void* object) {
    if (!object) return;
    static_cast<K7GFXBuffer*>(object)->~K7GFXBuffer();
    Memory::Free(object);
}
// Works in storage the caller provides. DestroyBuffer accordingly ends the object's life without
// freeing its memory.
void ConstructBuffer(void* address) { new (address) K7GFXBuffer(); }
void DestroyBuffer(void* address) { static_cast<K7GFXBuffer*>(address)->~K7GFXBuffer(); }

// Buffers are not copied: they are shared through references.
constexpr MetaTypeFunctions kBufferFunctions{&NewBuffer, &DeleteBuffer,  &ConstructBuffer,
                                             nullptr,    &DestroyBuffer, nullptr};

}  // namespace

void MetaType<K7GFXBuffer>::RegisterMetaClass(MetaClassDescription* d) {
    // The operation and member arrays are static because the description is handed their addresses
    // and is used after this function returns.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &K7GFXBuffer::MetaOperation_Serialize},
    };
    static MetaMemberDescription sMembers[5];
    d->mTypeFunctions = &kBufferFunctions;
    d->InstallOperations(sOperations);
    // A real object is needed to measure member offsets from addresses, as offsetof is not
    // guaranteed for a class with virtual functions and a base.
    const K7GFXBuffer probe;
    MetaClassDescription* int32Type = GetMetaClassDescription<int32_t>();
    MetaClassDescription* uint32Type = GetMetaClassDescription<uint32_t>();
    // The order of these calls follows the stored order of the members. A further member needs a
    // larger sMembers array, and changes the stored form.
    d->AddMember(&sMembers[0], "mResourceUsage", Meta::MemberOffset(probe, &probe.mResourceUsage),
                 MetaFlag_EnumInt, int32Type);
    d->AddMember(&sMembers[1], "mBufferFormat", Meta::MemberOffset(probe, &probe.mBufferFormat),
                 MetaFlag_EnumInt, int32Type);
    d->AddMember(&sMembers[2], "mBufferUsage", Meta::MemberOffset(probe, &probe.mBufferUsage), 0, uint32Type);
    d->AddMember(&sMembers[3], "mCount", Meta::MemberOffset(probe, &probe.mCount), 0, uint32Type);
    d->AddMember(&sMembers[4], "mStride", Meta::MemberOffset(probe, &probe.mStride), 0, uint32Type);
}
