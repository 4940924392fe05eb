// The sound resource types' handle mixers, keyframed handle tracks and
// constant handle values.
#include "gameengine/sound/engine/soundanimatedvalues.h"

#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/values/singlevalueimpl.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/resources/voicedata.h"

namespace SoundAnimatedValues {

// Makes handles to sound resources usable as animated values. Install passes the mixer rows to
// HandleMixers, then asks for the keyframed tracks' descriptions; the constant values are
// instantiated below. The sets differ: audio data, the event bank and voice data have a mixer row
// but no track, and the bus snapshot types have only a constant value.
void Install() {
    // Static storage keeps the rows valid after Install returns.
    static HandleMixerRow sRows[] = {
        HandleMixerRowOf<AudioData>(),
        HandleMixerRowOf<SoundAmbience::AmbienceDefinition>(),
        HandleMixerRowOf<SoundData>(),
        HandleMixerRowOf<SoundEventBankDummy>(),
        HandleMixerRowOf<SoundEventData>(),
        HandleMixerRowOf<SoundEventSnapshotData>(),
        HandleMixerRowOf<SoundReverbDefinition>(),
        HandleMixerRowOf<VoiceData>(),
    };
    HandleMixers::Install(sRows);
    // The tracks are registered, so that streams naming them find them.
    GetMetaClassDescription<KeyframedValue<Handle<SoundData>>>();
    // The returned descriptions are dropped, because the calls are made for the registration they
    // cause.
    GetMetaClassDescription<KeyframedValue<Handle<SoundReverbDefinition>>>();
    GetMetaClassDescription<KeyframedValue<Handle<SoundEventData>>>();
    GetMetaClassDescription<KeyframedValue<Handle<SoundEventSnapshotData>>>();
    GetMetaClassDescription<KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>>();
}

}  // namespace SoundAnimatedValues

// These instantiations emit the template's code in this translation unit. They match the header's
// QV_DECLARE_SINGLE_VALUE list, so a handle type added to one belongs in the other.
template class SingleValue<Handle<SoundData>>;
template class SingleValue<Handle<SoundEventData>>;
template class SingleValue<Handle<SoundEventSnapshotData>>;
template class SingleValue<Handle<SoundReverbDefinition>>;
template class SingleValue<Handle<SoundBusSnapshot::Snapshot>>;
template class SingleValue<Handle<SoundBusSnapshot::SnapshotSuite>>;
template class SingleValue<Handle<SoundAmbience::AmbienceDefinition>>;
