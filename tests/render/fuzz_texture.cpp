// Textures: libFuzzer target for a d3dtx file read from outside bytes: its
// header, members, region headers and auxiliary data through the serializer,
// then every region streamed in through the asynchronous reads and placed in
// the device texture on the null device. Seeds in tests/data/render/fuzztexture
// are made by the texture seed test.
//
// An input is one stream file: the members in the default section, the
// regions' bytes in the asynchronous one. A texture that reads is valid or
// keeps no stream; its region headers name surfaces it has; with its device
// texture made it streams to the end, is written again and reads back the
// same description with a region for every surface.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"

namespace {

MetaClassDescription* D3dtxType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Meta::RegisterEngineTypes();
        JobSchedulerConfig config;
        config.mProcessorCount = 1;
        config.mWorkersPerGroup = 1;
        JobScheduler::Initialize(config);
        if (!JobCallbackQueues::Initialize()) __builtin_trap();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        if (!GFXPlatformContext_DX11::InitFormatTables() || !GFXPlatformContext_DX11::CreateDevice())
            __builtin_trap();
        return GetMetaClassDescription<K7Texture>();
    }();
    return type;
}

struct Description {
    uint32_t mWidth, mHeight, mDepth, mArraySize, mNumMipLevels;
    int32_t mTextureLayout, mSurfaceFormat, mType;
    bool operator==(const Description&) const = default;
};

Description Of(const K7Texture& t) {
    return Description{t.mWidth,        t.mHeight,        t.mDepth,         t.mArraySize,
                       t.mNumMipLevels, t.mTextureLayout, t.mSurfaceFormat, t.mType};
}

// Made before the texture, so it runs after the texture is gone: the stream
// queue is emptied and the null device's call log, which would grow with
// every input, is dropped.
struct AfterInput {
    ~AfterInput() {
        TextureStreamQueue::Clear();
        if (gpu::NullDevice* null = gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice()))
            null->TakeCallLog();
    }
};

// Reads one stream file into `t` (the serializer only: nothing is queued).
int32_t ReadInto(const Ptr<DataStream>& source, K7Texture& t, MetaClassDescription* type) {
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return -1;
    return Meta::PerformOperation(&t, type, nullptr, MetaOperation_Serialize, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = D3dtxType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.d3dtx"), const_cast<uint8_t*>(data), size);
    const AfterInput after;
    K7Texture texture;
    if (ReadInto(source, texture, type) != eMetaOp_Succeed) {
        // A refused file keeps nothing to stream.
        if (texture.HasRegionData()) __builtin_trap();
        return 0;
    }
    if (texture.IsInvalid()) {
        if (texture.HasRegionData()) __builtin_trap();
        return 0;
    }
    const uint32_t faces = texture.GetNumFaces();
    for (int32_t i = 0; i < texture.mRegionHeaders.GetSize(); ++i) {
        const K7Texture::RegionStreamHeader& h = texture.mRegionHeaders[i];
        if (h.mFaceIndex < 0 || uint32_t(h.mFaceIndex) >= faces || h.mMipIndex < 0 ||
            uint32_t(h.mMipIndex) >= texture.mNumMipLevels || h.mDataSize < 0)
            __builtin_trap();
    }
    if (!texture.HasRegionData()) return 0;

    // Every region read and placed, or streaming stopped by a read that failed
    // or ran short; only a device texture that cannot be made leaves it waiting.
    texture.StreamAllNow();
    if (texture.IsStreamPending()) __builtin_trap();
    if (!texture.IsFullyStreamed() && texture.IsCreated()) __builtin_trap();
    // Written again only up to a budget: a valid header can describe a
    // texture of hundreds of megabytes, which the writer's read-back copy
    // would double, and what it shows of the writer a small one shows too.
    constexpr uint64_t kWriteBudget = 64u << 20;
    const uint64_t chain = uint64_t(ComputeTextureDataSize(eTextureLayout_2D, texture.mSurfaceFormat,
                                                           texture.mWidth, texture.mHeight, 1, 1,
                                                           texture.mNumMipLevels));
    const uint64_t bytes = chain * faces * std::max<uint64_t>(texture.mDepth, 1);
    if (texture.IsCreated() && bytes <= kWriteBudget) {
        // What was streamed is written again and reads back the same.
        MetaStream writer;
        bool compress = false;
        writer.BeginWrite(nullptr, &compress);
        if (Meta::PerformOperation(&texture, type, nullptr, MetaOperation_Serialize, &writer) ==
            eMetaOp_Succeed) {
            Ptr<DataStream> written;
            writer.CloseAndDetachStream(written);
            K7Texture back;
            if (ReadInto(written, back, type) != eMetaOp_Succeed) __builtin_trap();
            if (!(Of(back) == Of(texture))) __builtin_trap();
            // The writer stores every surface, whatever regions the file had.
            if (uint32_t(back.mRegionHeaders.GetSize()) != faces * texture.mNumMipLevels) __builtin_trap();
            back.ReleaseResources();
        }
    }
    texture.ReleaseResources();
    return 0;
}
