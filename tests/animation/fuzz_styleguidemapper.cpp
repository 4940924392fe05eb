// Style-guide override maps: libFuzzer target for the ".sgm" reader and the
// writer over what was read. Built and run by scripts/fuzz.sh; the seed in
// tests/data/animation/fuzzsgm is the map the style guide test writes.
//
// Whatever is read, every entry maps a guide handle to a guide handle.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzwriteback.h"
#include "gameengine/animation/styleguide.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* MapperType() {
    static MetaClassDescription* type = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return GetMetaClassDescription<StyleGuideMapper>();
    }();
    return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = MapperType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.sgm"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    StyleGuideMapper map;
    const bool read =
        Meta::PerformOperation(&map, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    MetaClassDescription* guideType = GetMetaClassDescription<StyleGuide>();
    for (const auto& [from, to] : map.mStyleGuideMap)
        if ((!from.IsEmpty() && from.GetTypeDescription() != guideType) ||
            (!to.IsEmpty() && to.GetTypeDescription() != guideType))
            __builtin_trap();
    if (read) fuzzwriteback::WriteBack(map);
    return 0;
}
