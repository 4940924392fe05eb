// Light-probe data: libFuzzer target for a stored "probe" read from outside
// bytes, any layout from 0 to 6 (a mutated version number reaches each).
// Seeds in tests/data/render/fuzzlightprobe are made by the probe seed test.
//
// A load that fails leaves no mesh and no level; one that succeeds has a
// mesh whose indices stay inside it and levels of one record a probe: every
// point looked up and blended at every level stays inside them. What was
// read is written again and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* ProbeType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        return GetMetaClassDescription<LightProbeData>();
    }();
    return type;
}

std::vector<uint8_t> Bytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> out(stream ? size_t(stream->GetSize()) : 0);
    if (out.empty()) return out;
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = uint32_t(out.size());
    op.mOffset = 0;
    if (!stream->Read(op)) return {};
    out.resize(op.mDone);
    return out;
}

std::vector<uint8_t> Write(LightProbeData& data, MetaClassDescription* type) {
    MetaStream writer;
    bool compress = false;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&data, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        __builtin_trap();
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    return Bytes(written);
}

int32_t Read(const Ptr<DataStream>& source, LightProbeData& data, MetaClassDescription* type) {
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return eMetaOp_Invalid;
    return Meta::PerformOperation(&data, type, nullptr, MetaOperation_Serialize, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = ProbeType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.probe"), const_cast<uint8_t*>(data), size);
    LightProbeData probes;
    const int32_t result = Read(source, probes, type);
    if (result != eMetaOp_Succeed) {
        if (result == eMetaOp_Fail) {
            if (probes.mTetrahedralMeshData.mpBlock) __builtin_trap();
            for (int32_t l = 0; l < LightProbeData::kLevelCount; ++l)
                if (probes.GetSHArray(l)) __builtin_trap();
        }
        return 0;
    }
    if (!probes.mTetrahedralMeshData.CheckIndices()) __builtin_trap();
    // Every point of a coarse grid, looked up and blended at every level.
    for (int i = 0; i < 27; ++i) {
        LightProbeSample sample;
        const Vector3 p(float(i % 3) - 1.0f, float(i / 3 % 3) - 1.0f, float(i / 9) - 1.0f);
        probes.FindTetrahedron(p, sample);
        for (int32_t l = 0; l < LightProbeData::kLevelCount; ++l)
            probes.SampleSH(sample, l);
    }
    std::vector<uint8_t> first = Write(probes, type);
    LightProbeData back;
    Ptr<DataStream> again =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("again.probe"), first.data(), first.size());
    if (Read(again, back, type) != eMetaOp_Succeed) __builtin_trap();
    if (Write(back, type) != first) __builtin_trap();
    return 0;
}
