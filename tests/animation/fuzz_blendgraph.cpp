// Blend graphs and blend-graph managers: libFuzzer target for the ".bgh"
// reader (members, the upgrades of older data, the stored geometry of every
// dimension count) and the ".bgm" reader, each followed by the writer over
// what was read. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzbgraph are the fixtures the blend graph test writes.
//
// Whatever is read, the geometry held agrees with its dimension count and
// the points sort by time; a graph read whole has dampening constants for
// its dimensions (up to three), is written at the current version and copies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/fuzzwriteback.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

void SetUp() {
    static const bool done = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)done;
}

template <class T>
bool ReadFrom(const uint8_t* data, size_t size, T& object) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.bgh"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    const int32_t result =
        Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    return result == eMetaOp_Succeed;
}

using fuzzwriteback::WriteBack;

// `read`: the read succeeded (a failed read leaves a part the loader drops).
void CheckGraph(const BlendGraph& graph, bool read) {
    const int32_t dims = graph.GetGeometryDimensions();
    if ((dims == 1) != (graph.GetGeometry1D() != nullptr) || (dims == 2) != (graph.GetGeometry2D() != nullptr) ||
        (dims == 3) != (graph.GetGeometry3D() != nullptr))
        __builtin_trap();
    if (dims != 0 && dims != graph.mNumGeometryDimensions) __builtin_trap();
    const int32_t wanted = graph.mNumDimensions < 3 ? graph.mNumDimensions : 3;
    if (read && graph.mDampeningConstants.GetSize() < wanted) __builtin_trap();
    std::vector<const CorrespondencePoint*> sorted;
    for (const BlendEntry& entry : graph.mEntries) {
        entry.GetSortedPoints(sorted);
        for (size_t i = 1; i < sorted.size(); ++i)
            if (!(sorted[i - 1]->mfTime < sorted[i]->mfTime)) {
                // NaN times compare false both ways; only ordered times must rise.
                if (sorted[i - 1]->mfTime == sorted[i - 1]->mfTime && sorted[i]->mfTime == sorted[i]->mfTime)
                    __builtin_trap();
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    BlendGraph graph;
    const bool read = ReadFrom(data, size, graph);
    CheckGraph(graph, read);
    if (read) {
        WriteBack(graph);
        if (graph.mVersion != BlendGraph::kVersion) __builtin_trap();
        BlendGraph copy(graph);
        CheckGraph(copy, true);
    }
    BlendGraphManager manager;
    if (ReadFrom(data, size, manager)) WriteBack(manager);
    return 0;
}
