// GPU buffers: libFuzzer target for a stored K7GFXBuffer read from outside
// bytes: its members through the serializer, then its data through LoadDataAndCreate
// and the creation job on the null device. Seeds in tests/data/render/fuzzgfxbuffer
// are made by the GPU-buffer seed test.
//
// An input is one stream file: the buffer's members in the default section,
// its elements in the asynchronous one. A load may only start when the
// section holds count x stride bytes; a buffer read whole is written again
// and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"

namespace {

MetaClassDescription* BufferType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Meta::RegisterEngineTypes();
        JobSchedulerConfig config;
        config.mProcessorCount = 1;
        config.mWorkersPerGroup = 1;
        JobScheduler::Initialize(config);
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        if (!GFXPlatformContext_DX11::InitFormatTables() || !GFXPlatformContext_DX11::CreateDevice())
            __builtin_trap();
        return GetMetaClassDescription<K7GFXBuffer>();
    }();
    return type;
}

struct Stored {
    int32_t mResourceUsage, mBufferFormat;
    uint32_t mBufferUsage, mCount, mStride;
    bool operator==(const Stored&) const = default;
};

Stored Members(const K7GFXBuffer& b) {
    return Stored{b.mResourceUsage, b.mBufferFormat, b.mBufferUsage, b.mCount, b.mStride};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = BufferType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.buf"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Ptr<K7GFXBuffer> buffer(K7GFXBuffer::Create(0, 0, eGFXPlatformFormat_None, eGFXPlatformAccess_Default));
    if (Meta::PerformOperation(buffer.get(), type, nullptr, MetaOperation_Serialize, &stream) !=
        eMetaOp_Succeed)
        return 0;
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    const uint64_t bytes = uint64_t(buffer->mCount) * buffer->mStride;
    uint64_t available = 0;
    if (stream.BeginAsyncSection()) {
        available = stream.GetRemaining();
        stream.EndAsyncSection();
    }
    const JobHandleBase load = buffer->LoadDataAndCreate(&stream);
    if (!load.IsEmpty()) {
        // A load starts only with the bytes there.
        if (bytes == 0 || bytes > available) __builtin_trap();
        const int32_t result = JobScheduler::Wait(load);
        if (result == 0 && !buffer->GetPlatformBuffer() && !buffer->GetCPUCopy()) __builtin_trap();
    } else if (buffer->GetJobOwner().IsPending()) {
        __builtin_trap();
    }
    stream.Close();

    // What was read is written again and reads back the same.
    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(buffer.get(), type, nullptr, MetaOperation_Serialize, &writer) !=
        eMetaOp_Succeed)
        return 0;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    Ptr<K7GFXBuffer> back(K7GFXBuffer::Create(0, 0, eGFXPlatformFormat_None, eGFXPlatformAccess_Default));
    if (Meta::PerformOperation(back.get(), type, nullptr, MetaOperation_Serialize, &again) != eMetaOp_Succeed)
        __builtin_trap();
    if (!(Members(*back) == Members(*buffer))) __builtin_trap();
    return 0;
}
