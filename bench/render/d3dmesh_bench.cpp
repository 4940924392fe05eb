// Mesh benchmarks on the null device: a 100,000-vertex mesh of 64 batches
// loaded from a d3dmesh file in memory (members, vertex state, buffers made by
// their load jobs) against reading the same buffer bytes and the device
// making buffers of those sizes from them; and a ready clone's frame use
// against one atomic maximum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"

namespace d3dmeshbench {

using benchclock::Timing;

constexpr uint32_t kVertices = 100000;
constexpr uint32_t kBatches = 64;
constexpr uint32_t kIndices = 3 * 64 * 1000;

bool BringUp() {
    static const bool up = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        if (!AsyncHeap::Create()) return false;
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!HandleObjectTable::Initialize()) return false;
        HandleObjectInfo::CreateEmptyInfo();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        config.mWorkersPerGroup = 2;
        return JobScheduler::Initialize(config);
    }();
    return up;
}

// The null device for one benchmark, released at its end: the back end is
// one per process, and the other benchmarks of the program bring up devices
// of their own.
struct NullDevice {
    bool up = false;
    NullDevice() {
        if (!BringUp()) return;
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        up = GFXPlatformContext_DX11::InitFormatTables() && GFXPlatformContext_DX11::CreateDevice();
    }
    ~NullDevice() {
        GFXPlatformContext_DX11::ReleaseDevice();
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        SetRenderLogHandler(nullptr, nullptr);
    }
};

void DropCallLog() {
    if (gpu::NullDevice* null = gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice())) null->TakeCallLog();
}

// The file of a mesh of one level with 64 batches over one vertex state: positions, normals and
// texture coordinates in three buffers, 32-bit indices. The buffer sizes are kept for the baseline.
struct MeshFile {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> bufferBytes;

    bool Make() {
        D3DMesh mesh;
        mesh.mName = "bench.d3dmesh";
        K7MeshLOD* lod = mesh.mMeshData.mLODs.AddDefault();
        for (uint32_t b = 0; b < kBatches; ++b) {
            K7MeshBatch* batch = lod->mBatches[0].AddDefault();
            batch->mStartIndex = b * (kIndices / kBatches);
            batch->mNumIndices = kIndices / kBatches;
        }
        mesh.mMeshData.mMaterials.AddDefault();
        mesh.mMeshData.mVertexCount = kVertices;
        Ptr<K7GFXVertexState> state(new K7GFXVertexState);
        const K7GFXVertexAttributeDesc descs[3] = {{3, 0, 0}, {38, 1, 0}, {2, 6, 0}};
        for (const K7GFXVertexAttributeDesc& d : descs) {
            K7GFXBuffer* buffer = state->AddVertexBuffer(kVertices, &d, 1, 0, 0, 8);
            auto* data = static_cast<uint8_t*>(buffer->GetCPUData());
            if (!data) return false;
            for (uint32_t i = 0; i < kVertices * buffer->mStride; ++i)
                data[i] = uint8_t(i * 13 + 7);
            bufferBytes.push_back(kVertices * buffer->mStride);
        }
        Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(kIndices, eGFXPlatformFormat_U32, 0));
        auto* indices = static_cast<uint32_t*>(index->GetCPUData());
        if (!indices) return false;
        for (uint32_t i = 0; i < kIndices; ++i)
            indices[i] = (i * 7919u) % kVertices;
        bufferBytes.insert(bufferBytes.begin(), kIndices * 4);
        state->FindOrAddIndexBuffer(index.get());
        mesh.mMeshData.mVertexStates.push_back(state);

        MetaStream writer;
        bool compress = false;
        writer.BeginWrite(nullptr, &compress);
        if (Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, MetaOperation_Serialize,
                                   &writer) != eMetaOp_Succeed)
            return false;
        Ptr<DataStream> written;
        writer.CloseAndDetachStream(written);
        if (!written) return false;
        bytes.resize(size_t(written->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        return written->Read(op) && op.mDone == op.mSize;
    }

    // The mesh read from memory, its buffers made by their load jobs, waited for.
    bool LoadPass(Timing* t) {
        bool ok = false;
        t->Measure([&] {
            D3DMesh mesh;
            MetaStream stream;
            bool compress = false;
            Ptr<DataStream> source =
                DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.d3dmesh"), bytes.data(), bytes.size());
            ok = stream.Attach(source, MetaStream::eMode_Read, &compress) &&
                 Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr,
                                        MetaOperation_Serialize, &stream) == eMetaOp_Succeed &&
                 mesh.mMeshData.mVertexStates.size() == 1 &&
                 mesh.mMeshData.mVertexStates[0]->GetJobOwner().Wait() == 0;
        });
        DropCallLog();
        return ok;
    }

    // The same bytes read from a memory stream and a device buffer of each size made from them.
    bool BaselinePass(Timing* t) {
        bool ok = true;
        t->Measure([&] {
            Ptr<DataStream> source =
                DataStreamFactory::CreateMemoryBufferStream(Symbol("bench.bytes"), bytes.data(), bytes.size());
            std::vector<uint8_t> data;
            uint64_t at = 0;
            for (uint32_t size : bufferBytes) {
                data.resize(size);
                DataStreamOp op;
                op.mpBuffer = data.data();
                op.mSize = size;
                op.mOffset = at;
                at += size;
                ok = ok && source->Read(op) && op.mDone == size;
                gpu::BufferDesc d;
                d.byteWidth = size;
                d.usage = gpu::Usage::Immutable;
                d.bindFlags = gpu::BindFlag::VertexBuffer;
                gpu::SubresourceData init;
                init.sysMem = data.data();
                gpu::Buffer* buffer = nullptr;
                ok = ok && gpu::Succeeded(GFXPlatformContext_DX11::GetDevice()->CreateBuffer(d, &init, &buffer));
                if (buffer) buffer->Release();
            }
        });
        DropCallLog();
        return ok;
    }
};

// Counters: milliseconds per pass and the ratio load / baseline (goal: within 2).
void BM_Mesh100k64Batches_LoadVsReadAndCreate(benchmark::State& state) {
    const NullDevice device;
    MeshFile file;
    if (!device.up || !file.Make()) {
        state.SkipWithError("the engine or the mesh file could not be made");
        return;
    }
    DropCallLog();
    Timing load, baseline;
    for (auto _ : state) {
        if (!file.LoadPass(&load) || !file.BaselinePass(&baseline)) {
            state.SkipWithError("a pass failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = 1000.0 * load.wall / n;
    state.counters["baseline_ms"] = 1000.0 * baseline.wall / n;
    state.counters["load_vs_baseline"] = load.wall / baseline.wall;
}
BENCHMARK(BM_Mesh100k64Batches_LoadVsReadAndCreate)->Unit(benchmark::kMillisecond);

// A ready clone's frame use (the last-used frame raised, the clone and its base asked whether they
// are still creating) against one atomic maximum on a resource, 1000 calls a pass each.
void BM_UseInFrame_ReadyCloneVsAtomicMax(benchmark::State& state) {
    const NullDevice device;
    if (!device.up) {
        state.SkipWithError("the engine could not be brought up");
        return;
    }
    Ptr<K7GFXVertexState> base(new K7GFXVertexState);
    Ptr<K7GFXVertexState> clone(K7GFXVertexState::Clone(base.get()));
    Ptr<K7GFXVertexState> plain(new K7GFXVertexState);
    LinearHeap heap(0x10000);
    RenderFrame frame(&heap, nullptr, 7, 0);
    Timing use, atomic;
    for (auto _ : state) {
        use.Measure([&] {
            for (int i = 0; i < 1000; ++i)
                clone->UseInFrame(&frame);
        });
        atomic.Measure([&] {
            for (uint32_t i = 0; i < 1000; ++i)
                K7GFXResource::MarkUsedInFrame(plain.get(), 7);
        });
        benchmark::DoNotOptimize(clone->GetLastUsedFrame());
        benchmark::DoNotOptimize(plain->GetLastUsedFrame());
    }
    if (frame.GetCount(RenderFrame::eList_JobCallbacks) != 0) state.SkipWithError("a ready clone registered work");
    const double n = double(state.iterations()) * 1000.0;
    state.counters["use_ns"] = 1e9 * use.wall / n;
    state.counters["atomic_ns"] = 1e9 * atomic.wall / n;
    state.counters["use_vs_atomic"] = use.wall / atomic.wall;
}
BENCHMARK(BM_UseInFrame_ReadyCloneVsAtomicMax);

}  // namespace d3dmeshbench
