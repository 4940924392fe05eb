// Occlusion mesh data: libFuzzer target for a stored K7OcclusionMeshData read
// from outside bytes. Seeds in tests/data/render/fuzzocclusionmesh are made by
// the occlusion-mesh seed test.
//
// A load that succeeds has its coordinate and triangle pointers inside the
// data block (12 bytes a vertex); one that fails leaves them null. What was
// read is written again and reads back the same.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* MeshType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        return GetMetaClassDescription<K7OcclusionMeshData>();
    }();
    return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = MeshType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.occ"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    K7OcclusionMeshData mesh;
    if (Meta::PerformOperation(&mesh, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed) {
        if (mesh.mpX || mesh.mpY || mesh.mpZ || mesh.mpTriangles) __builtin_trap();
        return 0;
    }
    const uint64_t need = uint64_t(mesh.mVertexCount) * 12;
    if (need > uint64_t(mesh.mData.mDataSize)) __builtin_trap();
    const uint8_t* base = mesh.mData.mpData;
    if (reinterpret_cast<const uint8_t*>(mesh.mpZ) != base + uint64_t(mesh.mVertexCount) * 8 ||
        mesh.mpTriangles != base + need)
        __builtin_trap();
    stream.Close();

    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&mesh, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        __builtin_trap();
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    K7OcclusionMeshData back;
    if (Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &again) != eMetaOp_Succeed)
        __builtin_trap();
    if (back.mVertexCount != mesh.mVertexCount || back.mData.mDataSize != mesh.mData.mDataSize ||
        back.mBatches.GetSize() != mesh.mBatches.GetSize())
        __builtin_trap();
    return 0;
}
