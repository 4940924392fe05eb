// Sound resources: libFuzzer targets for ".audiobus" bus holders
// (fuzz_audiobus), ".reverb" definitions (fuzz_reverb), voice data
// (fuzz_voicedata, whose packets are decoded too), bank maps (fuzz_bankmap),
// wave maps (fuzz_wavemap) and ".ambience" definitions (fuzz_ambience, whose
// channel copy is made too), each read through the object stream from the
// whole input. QV_FUZZ_REVERB, QV_FUZZ_VOICEDATA, QV_FUZZ_BANKMAP,
// QV_FUZZ_WAVEMAP and QV_FUZZ_AMBIENCE pick the type.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/resources/voicedata.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

#if QV_FUZZ_REVERB
using Resource = SoundReverbDefinition;
#elif QV_FUZZ_VOICEDATA
using Resource = VoiceData;
#elif QV_FUZZ_BANKMAP
using Resource = SoundEventBankMap;
#elif QV_FUZZ_WAVEMAP
using Resource = SoundBankWaveMap;
#elif QV_FUZZ_AMBIENCE
using Resource = SoundAmbience::AmbienceDefinition;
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
#if QV_FUZZ_VOICEDATA
    // A record that loaded is one a decoder may walk; packets are bounded so a
    // run stays short.
    {
        VoiceDataDecoder decoder(object);
        std::vector<int16_t> out(
            size_t(object.mPacketSamples > 0 && object.mPacketSamples < 65536 ? object.mPacketSamples : 0));
        for (int32_t i = 0; decoder.IsOpen() && !out.empty() && i < object.GetPacketCount() && i < 64; ++i)
            decoder.DecodePacket(i, out.data());
    }
#endif
#if QV_FUZZ_WAVEMAP
    // What the wave table does with a loaded map: share a copy and look lines up.
    {
        WaveTable table;
        table.mSpeakers[Symbol("speaker")][Symbol("bank")] =
            Ptr<SoundBankWaveMap>(new SoundBankWaveMap(object));
        for (const auto& [wave, entry] : object.mWaveMap)
            if (!table.Find(Symbol(), wave)) __builtin_trap();
    }
#endif
#if QV_FUZZ_AMBIENCE
    // What a channel is handed: a counted copy of the events.
    {
        Ptr<SoundAmbience::AmbienceDefinition> held(SoundAmbience::AmbienceDefinition::CreateCopy(object));
        if (held && held->mEvents.GetSize() != object.mEvents.GetSize()) __builtin_trap();
    }
#endif
    Resource copy(object);
    (void)copy;
    return 0;
}
