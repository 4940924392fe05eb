// Animations: libFuzzer target for the ".anm" reader (every value block
// layout), the written form of what was read, and the clear after it. Built
// and run by scripts/fuzz.sh, with every area's classes registered; the seeds
// in tests/data/animation/fuzzanm are the layout-5 file the animation test
// writes and the compressed tracks' file of the compressed end-to-end test.
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/values/animation.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MetaClassDescription* type = [] {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        return GetMetaClassDescription<Animation>();
    }();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.anm"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Animation animation;
    const int32_t result =
        Meta::PerformOperation(&animation, type, nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    for (int32_t i = 0; i < animation.GetValueCount(); ++i)
        if (!animation.GetValue(i)) __builtin_trap();
    if (result == eMetaOp_Succeed) {
        // What was read writes out again.
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("fuzz-out.anm"), nullptr);
        MetaStream writer;
        bool noCompress = false;
        if (out && writer.Attach(out, MetaStream::eMode_Write, &noCompress)) {
            Meta::PerformOperation(&animation, type, nullptr, MetaOperation_Serialize, &writer);
            writer.Close();
        }
    }
    animation.Clear();
    return 0;
}
