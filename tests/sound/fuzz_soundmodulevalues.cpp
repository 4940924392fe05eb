// The sound modules' property values: a libFuzzer target (fuzz_modulevalues)
// reading, through the object stream, what the modules' keys hold in stored
// property files: the footsteps bank and its map by name, the event
// footsteps bank and its map, the material sound map and the voice bank set.
// The first input byte picks the type; the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/sound/voice/soundbankset.h"
#include "gameengine/sound/modules/soundfootsteps.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

template <class T>
void ReadAs(const uint8_t* data, size_t size) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.prop"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return;
    T object;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    // What a key callback does with the value: a copy of it.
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
    const uint8_t* rest = data + 1;
    const size_t left = size - 1;
    switch (data[0] % 6) {
        case 0:
            ReadAs<FootSteps::FootstepBank>(rest, left);
            break;
        case 1:
            ReadAs<FootSteps::BankMap>(rest, left);
            break;
        case 2:
            ReadAs<Footsteps2::FootstepBank>(rest, left);
            break;
        case 3:
            ReadAs<Footsteps2::BankMap>(rest, left);
            break;
        case 4:
            ReadAs<FootstepMaterialSounds>(rest, left);
            break;
        default:
            ReadAs<SoundBankSet>(rest, left);
    }
    return 0;
}
