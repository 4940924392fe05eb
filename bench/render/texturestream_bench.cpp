// Texture streaming benchmark: a 1024 x 1024 RGBA8 mip chain streamed from a
// d3dtx file in memory through the job path (asynchronous reads of about
// 64 KiB of regions, placed on callback queue 1) against the same chain
// written with one UpdateSubresource per mip on the GPU layer, the two
// alternating on one headless GL device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"

namespace texturestreambench {

using benchclock::Timing;

constexpr uint32_t kSize = 1024;
constexpr uint32_t kMips = 11;

// Waits until the GPU has done everything submitted, so each pass pays for its own work.
void Drain() {
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Fence* fence = nullptr;
    if (gpu::Failed(device->CreateFence(0, &fence))) return;
    GFXPlatformContext_DX11::GetDeviceContext()->Signal(fence, 1);
    fence->WaitForValue(1, -1);
    fence->Release();
}

PropertySet* gPrefs = nullptr;

// The engine brought up for streaming on the back end's headless GL device:
// the chain's texels (tight rows) and the d3dtx file the engine wrote of them.
struct Streaming {
    std::unique_ptr<PropertySet> prefs;
    std::vector<std::vector<uint8_t>> mips;
    std::vector<uint8_t> file;
    bool up = false;

    bool Make() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        config.mWorkersPerGroup = 2;
        if (!AsyncHeap::Create() || !JobScheduler::Initialize(config) || !JobCallbackQueues::Initialize())
            return false;
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(64.0f, 64.0f));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        if (!GFXPlatformContext_DX11::Initialize(nullptr)) return false;
        up = true;

        K7Texture source;
        K7Texture::CreateParams p;
        p.mFormat = eSurface_RGBA8;
        p.mWidth = p.mHeight = kSize;
        if (!source.Create(p) || source.mNumMipLevels != kMips) return false;
        for (uint32_t mip = 0; mip < kMips; ++mip) {
            const uint32_t side = kSize >> mip;
            std::vector<uint8_t> texels(size_t(side) * side * 4);
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = uint8_t(i * 7 + mip * 31 + 1);
            K7TextureBase::LockParams lp;
            lp.mMipIndex = int32_t(mip);
            lp.mbWrite = true;
            K7TextureBase::LockContext c;
            auto* out = static_cast<uint8_t*>(source.LockSurface(&c, lp));
            if (!out) return false;
            for (uint32_t y = 0; y < side; ++y)
                std::memcpy(out + size_t(y) * c.mRowPitch, texels.data() + size_t(y) * side * 4, side * 4);
            source.UnlockSurface(&c);
            mips.push_back(std::move(texels));
        }
        MetaStream writer;
        bool compress = false;
        writer.BeginWrite(nullptr, &compress);
        if (Meta::PerformOperation(&source, GetMetaClassDescription<K7Texture>(), nullptr,
                                   MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
            return false;
        Ptr<DataStream> written;
        writer.CloseAndDetachStream(written);
        if (!written) return false;
        file.resize(size_t(written->GetSize()));
        DataStreamOp op;
        op.mpBuffer = file.data();
        op.mSize = uint32_t(file.size());
        if (!written->Read(op) || op.mDone != op.mSize) return false;
        source.ReleaseResources();
        Drain();
        return true;
    }

    // The file read (outside the timing) and every mip streamed in through the job path.
    bool StreamPass(Timing* t) {
        K7Texture texture;
        MetaStream stream;
        bool compress = false;
        Ptr<DataStream> bytes =
            DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.d3dtx"), file.data(), file.size());
        if (!stream.Attach(bytes, MetaStream::eMode_Read, &compress) ||
            Meta::PerformOperation(&texture, GetMetaClassDescription<K7Texture>(), nullptr,
                                   MetaOperation_Serialize, &stream) != eMetaOp_Succeed ||
            !texture.HasRegionData())
            return false;
        t->Measure([&] {
            texture.StreamAllNow();
            Drain();
        });
        const bool ok = texture.IsFullyStreamed() && texture.mNumSurfacesLoaded == kMips;
        texture.ReleaseResources();
        return ok;
    }

    // The same chain: a device texture made and one UpdateSubresource per mip.
    bool UpdatePass(Timing* t) {
        gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
        gpu::Context* ctx = GFXPlatformContext_DX11::GetDeviceContext();
        gpu::Texture* texture = nullptr;
        t->Measure([&] {
            gpu::Texture2DDesc d;
            d.width = d.height = kSize;
            d.mipLevels = kMips;
            d.format = gpu::Format::R8G8B8A8_UNORM;
            d.bindFlags = gpu::BindFlag::ShaderResource;
            if (gpu::Failed(device->CreateTexture2D(d, nullptr, &texture))) return;
            for (uint32_t mip = 0; mip < kMips; ++mip)
                ctx->UpdateSubresource(texture, mip, nullptr, mips[mip].data(), (kSize >> mip) * 4, 0);
            Drain();
        });
        if (!texture) return false;
        texture->Release();
        return true;
    }

    ~Streaming() {
        TextureStreamQueue::Clear();
        if (up) GFXPlatformContext_DX11::DestroyContext();
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
        JobCallbackQueues::Shutdown();
        JobScheduler::Shutdown();
    }
};

// A 1024 x 1024 RGBA8 chain (11 mips, 5.3 MiB) streamed from a file in memory
// through the job path against one UpdateSubresource per mip of the same
// texels; both make their device texture and wait for the GPU. The passes
// alternate within every iteration. Counters: milliseconds per pass and the
// ratio stream / update (goal: within 2).
void BM_MipChain1024_StreamVsUpdate(benchmark::State& state) {
    Streaming s;
    if (!s.Make()) {
        state.SkipWithError("no headless GL device or the texture could not be written");
        return;
    }
    Timing stream, update;
    for (auto _ : state) {
        if (!s.StreamPass(&stream) || !s.UpdatePass(&update)) {
            state.SkipWithError("a pass failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["stream_ms"] = 1000.0 * stream.wall / n;
    state.counters["update_ms"] = 1000.0 * update.wall / n;
    state.counters["stream_vs_update"] = stream.wall / update.wall;
    state.counters["stream_cpu_ms"] = 1000.0 * stream.cpu / n;
    state.counters["update_cpu_ms"] = 1000.0 * update.cpu / n;
}
BENCHMARK(BM_MipChain1024_StreamVsUpdate)->Unit(benchmark::kMillisecond);

}  // namespace texturestreambench
