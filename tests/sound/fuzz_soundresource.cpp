// Sound resources: libFuzzer target for ".audiobus" bus holders and
// ".reverb" definitions read through the object stream. The first byte picks
// the type; the rest is the stream file.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/sound/soundmeta.h"

namespace {

template <class T>
void Read(const uint8_t* data, size_t size) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.res"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return;
    T object;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    T copy(object);
    (void)copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    if (data[0] & 1)
        Read<SoundReverbDefinition>(data + 1, size - 1);
    else
        Read<SoundBusSystem::BusHolder>(data + 1, size - 1);
    return 0;
}
