// Sound resources: libFuzzer targets for ".audiobus" bus holders
// (fuzz_audiobus) and ".reverb" definitions (fuzz_reverb), each read through
// the object stream from the whole input. QV_FUZZ_REVERB picks the type.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/sound/soundmeta.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

#if QV_FUZZ_REVERB
using Resource = SoundReverbDefinition;
#else
using Resource = SoundBusSystem::BusHolder;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.res"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Resource object;
    MetaClassDescription* type = GetMetaClassDescription<Resource>();
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    Resource copy(object);
    (void)copy;
    return 0;
}
