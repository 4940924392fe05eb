// Meshes: libFuzzer target for a d3dmesh file read from outside bytes: the
// members, embedded resources, occlusion data and mesh data through the
// serializer, the finish with the mesh property set, and the vertex states'
// buffer load jobs on the null device. Seeds in tests/data/render/fuzzmesh are
// made by the mesh seed test.
//
// An input is one stream file: the members in the default section, the
// buffers' bytes in the asynchronous one. Whatever a read gives, what stays in
// the mesh is inside it: batch indices name materials and textures it has, a
// level draws only from a state it has, a CPU skinning record covers its
// vertices. A mesh that keeps CPU skinning data is skinned once, every
// level in the identity pose, as a launch would (a level past the vertices is
// left out). Each run waits for the jobs, clears the mesh, and removes its
// property set and embedded entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/renderobjects/meshskinning.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"

namespace {

MetaClassDescription* MeshType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!HandleObjectTable::Initialize()) __builtin_trap();
        HandleObjectInfo::CreateEmptyInfo();
        JobSchedulerConfig config;
        config.mProcessorCount = 1;
        config.mWorkersPerGroup = 1;
        JobScheduler::Initialize(config);
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        if (!GFXPlatformContext_DX11::InitFormatTables() || !GFXPlatformContext_DX11::CreateDevice())
            __builtin_trap();
        return GetMetaClassDescription<D3DMesh>();
    }();
    return type;
}

void SkinLevels(const K7MeshData& d) {
    const K7MeshCPUSkinningData* c = d.mpCPUSkinningData.get();
    if (!c) return;
    const int row = K7MeshSkinningKernels::FindRow(c->mPositionFormat, c->mWeightFormat, c->mNormalFormat,
                                                   c->mNormalCount, 26, 25);
    if (row < 0) return;
    const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
    alignas(16) static float palette[K7MeshSkinningKernels::kPaletteEntries * 16];
    K7MeshCPUSkinningJob::BuildPalette(palette, K7MeshCPUSkinningJob::Pose{}, false);
    std::vector<uint8_t> positions(size_t(d.mVertexCount) * r.mPositionBytes);
    std::vector<uint8_t> vectors(size_t(d.mVertexCount) * r.mVectorBytes);
    const uint8_t* base = c->mData.GetData();
    const float scale[3] = {0.5f, 0.5f, 0.5f}, offset[3] = {0.5f, 0.5f, 0.5f};
    for (int32_t l = 0; l < d.mLODs.GetSize(); ++l) {
        const K7MeshLOD& lod = d.mLODs[l];
        if (uint64_t(lod.mVertexStart) + lod.mVertexCount > d.mVertexCount) continue;
        const size_t f = lod.mVertexStart;
        K7MeshSkinningKernels::Kernel(row)(positions.data() + f * r.mPositionBytes, vectors.data() + f * r.mVectorBytes,
                                           base + f * c->mVertexSize, base + c->mWeightOffset + f * c->mWeightSize,
                                           lod.mVertexCount, scale, offset, palette);
    }
}

void Check(const D3DMesh& mesh) {
    const K7MeshData& d = mesh.mMeshData;
    for (int32_t l = 0; l < d.mLODs.GetSize(); ++l) {
        const K7MeshLOD& lod = d.mLODs[l];
        if (lod.mVertexStateIndex < d.mVertexStates.size()) {
            if (d.GetLODVertexState(l) != d.mVertexStates[lod.mVertexStateIndex].get()) __builtin_trap();
        } else if (d.GetLODVertexState(l)) {
            __builtin_trap();
        }
        for (const DCArray<K7MeshBatch>& batches : lod.mBatches)
            for (const K7MeshBatch& b : batches) {
                if (b.mMaterialIndex < -1 || b.mMaterialIndex >= d.mMaterials.GetSize()) __builtin_trap();
                for (int32_t t : b.mTextureIndices.mIndex)
                    if (t < -1 || t >= d.mTextures.GetSize()) __builtin_trap();
            }
    }
    if (d.mpCPUSkinningData && !d.mpCPUSkinningData->IsConsistent(d.mVertexCount)) __builtin_trap();
    SkinLevels(d);
    for (const Ptr<K7GFXVertexState>& s : d.mVertexStates) {
        if (!s) __builtin_trap();
        if (s->mAttributeCount > 32 || s->mVertexBufferCount > 32 || s->mIndexBufferCount > 4) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = MeshType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.d3dmesh"), const_cast<uint8_t*>(data), size);
    auto* mesh = new D3DMesh;
    {
        MetaStream stream;
        bool compress = false;
        if (source && stream.Attach(source, MetaStream::eMode_Read, &compress) &&
            Meta::PerformOperation(mesh, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed) {
            Meta::PerformOperation(mesh, type, nullptr, MetaOperation_SerializeFinish, &stream);
            Check(*mesh);
        }
        for (const Ptr<K7GFXVertexState>& s : mesh->mMeshData.mVertexStates)
            if (s) s->GetJobOwner().Wait();
    }
    // The mesh's property set leaves the object table with the mesh.
    HandleObjectInfo* properties = mesh->GetMeshProperties().GetObjectInfo();
    Handle<PropertySet> keep;
    if (properties && !mesh->GetMeshProperties().IsEmpty()) keep.SetObjectInfo(properties);
    mesh->Clear();
    delete mesh;
    if (!keep.IsEmpty()) {
        keep.Clear();
        HandleObjectTable::RemoveIfUnused(properties);
    }
    if (gpu::NullDevice* null = gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice())) null->TakeCallLog();
    return 0;
}
