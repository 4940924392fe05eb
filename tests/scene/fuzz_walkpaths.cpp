// Walk paths: libFuzzer target for the walk-path reader as a chore reads
// its named paths (a map of Symbol to WalkPath inside the chore member's
// block). Built and run by scripts/fuzz.sh; the seeds in
// tests/data/scene/walkpaths are made by the walk-box seed test.
//
// An input is one stream file holding the block. Paths read whole must be
// whole chains that sample without leaving their points, and read back the
// same after a write.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

using NamedPaths = Map<Symbol, WalkPath>;

MetaClassDescription* NamedPathsType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Meta::InstallTypeCatalogue(MetaCatalogue_scene());
        Thread::InitMainThread();
        return GetMetaClassDescription<NamedPaths>();
    }();
    return type;
}

int32_t Read(NamedPaths& paths, MetaStream& stream) {
    stream.BeginBlock();
    const int32_t read =
        Meta::PerformOperation(&paths, NamedPathsType(), nullptr, MetaOperation_Serialize, &stream);
    stream.EndBlock();
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    return read;
}

void Check(const NamedPaths& paths) {
    for (const auto& [name, path] : paths) {
        int32_t count = 0;
        for (PathBase* s = path.GetFirstSegment(); s; s = s->GetNext(), ++count)
            if (WalkPath::GetSegmentKind(s) == WalkPath::eKind_None) __builtin_trap();
        if (count != path.GetSegmentCount() || size_t(count) != path.GetOrderTable().size()) __builtin_trap();
        if (count > 0 && (path.GetSegment(0) != path.GetFirstSegment() || path.GetSegment(count) != nullptr))
            __builtin_trap();
        const float length = path.GetLength();
        if (std::isfinite(length))
            for (float f : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f})
                path.GetPointAtDistance(length * f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = NamedPathsType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.chore"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    NamedPaths paths;
    const int32_t read = Read(paths, stream);
    stream.Close();
    Check(paths);
    if (read != eMetaOp_Succeed) return 0;
    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    writer.BeginBlock();
    const int32_t wrote = Meta::PerformOperation(&paths, type, nullptr, MetaOperation_Serialize, &writer);
    writer.EndBlock();
    if (wrote != eMetaOp_Succeed) return 0;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    NamedPaths back;
    if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
    Check(back);
    if (back.size() != paths.size()) __builtin_trap();
    for (auto a = paths.begin(), b = back.begin(); a != paths.end(); ++a, ++b)
        if (a->first != b->first || a->second.GetSegmentCount() != b->second.GetSegmentCount())
            __builtin_trap();
    return 0;
}
