// K7GFXBuffer: the engine's GPU buffer (vertex, index, constant, structured,
// raw and indirect-argument data) with an optional CPU copy and its platform
// buffer; its stored form, and K7MeshBufferCreateJob, which creates a loaded
// buffer on a job worker.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7gfxresource.h"

class DataStream;
class MetaStream;
class RenderFrame;
class MetaClassDescription;
struct MetaMemberDescription;

class K7GFXBuffer : public K7GFXResource {
public:
    // Usage bits beyond the platform's: made only where creation off the
    // render thread is allowed (else the data goes through the CPU copy).
    enum : uint32_t { eUsage_AnyThreadOnly = 0x80 };

    // Public for the meta description; the creation functions below are the way in.
    K7GFXBuffer();
    ~K7GFXBuffer() override;
    // Frees the CPU copy.
    void OnLastReference(int32_t delta) override;

    // Each returns a new buffer with no reference (null when the element
    // size is 0); the caller takes them.
    static K7GFXBuffer* Create(uint32_t usage, uint32_t count, int32_t format, int32_t accessMode);
    static K7GFXBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t accessMode,
                                           uint32_t usage);
    static K7GFXBuffer* CreateIndexBuffer(uint32_t count, int32_t format, int32_t accessMode);
    // Specified with no engine user named.
    static K7GFXBuffer* CreateIndirectArgs(RenderFrame* frame, uint32_t n);
    // Specified with no engine user named.
    static K7GFXBuffer* CreateRawBuffer(RenderFrame* frame, uint32_t usage, uint32_t bytes);
    // One element (usage 0x81, immutable) whose CPU copy holds the four
    // floats converted into the format: an attribute the same for every vertex.
    static K7GFXBuffer* CreateConstantVertexBuffer(int32_t format, const float value[4]);

    uint64_t GetMemorySize() const;
    // The CPU copy for mCount elements.
    void* GetCPUData() { return AllocateCPUData(mCount); }
    // The CPU copy when it holds `count` elements, else a new one (the old
    // contents go); null when the bytes cannot be had.
    void* AllocateCPUData(uint32_t count);
    // Specified with no engine user named.
    void* EnsureCPUStorage(uint32_t count) { return AllocateCPUData(count); }
    void* GetCPUCopy() const { return mpCPUData; }
    uint32_t GetCPUCapacity() const { return mCPUCapacity; }

    static bool NeedsRecreate(int32_t accessMode, uint32_t capacity, uint32_t count);
    // The platform buffer for `count` elements, made (from `data` or empty) unless one that size can be kept.
    bool CreatePlatformBuffer(uint32_t count, const void* data);
    // Writes `count` elements of `data`, or makes the platform buffer anew with them.
    bool UpdateGPUData(uint32_t count, const void* data);
    // The platform buffer made from the CPU copy; true, with nothing done,
    // for a buffer without CPU data or one the device keeps as constant data.
    bool CreateFromCpuCopy();
    // Specified with no engine user named.
    void* GetMappedPointer() { return nullptr; }
    // Specified with no engine user named.
    void UnmapPersistent() {}
    // Device thread: this buffer receives the source's contents.
    void CopyFrom(K7GFXBuffer* source, uint32_t gpuFrame);

    // Members through the default serializer; when writing, the CPU copy
    // after them in the asynchronous section.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    // Takes the data that follows in the asynchronous section as the source
    // stream and starts the creation job; the empty handle when the stream
    // holds no such section. A size the section cannot hold fails the load.
    JobHandleBase LoadDataAndCreate(MetaStream* stream);
    JobHandleBase StartCreateJob();

    GFXPlatformBuffer_DX11* GetPlatformBuffer() const { return mpPlatformBuffer; }
    JobOwnerBase& GetJobOwner() { return mJobOwner; }
    K7GFXResourceJobOwner& GetResourceJobOwner() { return mJobOwner; }
    const Ptr<DataStream>& GetSourceStream() const { return mpSourceStream; }
    void ReleaseSourceStream();

    // Stored, in this order.
    int32_t mResourceUsage = eGFXPlatformAccess_Immutable;  // the access mode
    int32_t mBufferFormat = eGFXPlatformFormat_None;
    uint32_t mBufferUsage = 0;
    uint32_t mCount = 0;
    uint32_t mStride = 0;

    uint32_t mMemoryUsage = 0;  // RenderMemoryUsage; 0 = from the usage bits
    uint32_t mGPUCapacity = 0;  // elements the platform buffer was made for

private:
    // Its jobs hold a reference on the buffer until their completion has run,
    // so a buffer whose last other holder goes first outlives its own jobs.
    K7GFXResourceJobOwner mJobOwner{this};
    uint32_t mPlatformMemorySize = 0;
    Ptr<DataStream> mpSourceStream;
    GFXPlatformBuffer_DX11* mpPlatformBuffer = nullptr;
    void* mpCPUData = nullptr;
    uint32_t mCPUCapacity = 0;
};

// Runs after the read of a loaded buffer's bytes: creates its platform buffer
// on the worker. Holds a reference to the buffer.
class K7MeshBufferCreateJob final : public Job {
public:
    K7MeshBufferCreateJob(K7GFXBuffer* buffer, const JobHandleBase& read);
    ~K7MeshBufferCreateJob() override;
    // 0 done; 2 the read failed, gave no data or too little; 3 the platform
    // buffer could not be made (the source stream stays for another try).
    Job* Run(JobWorker* worker) override;

private:
    Ptr<K7GFXBuffer> mpBuffer;
    JobHandleBase mRead;
};

QV_META_TYPE_NAME(K7GFXBuffer, "class K7GFXBuffer");

template <>
struct MetaType<K7GFXBuffer> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
