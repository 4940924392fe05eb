// PCM streams the engine produces itself: the description a stream channel
// is made from, and voice data played through one (decoded up front on the
// main thread, so the mixer reads plain samples and never the resource).
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/system/soundsystem.h"

class Blowfish;
class VoiceData;

struct SoundSystem::StreamDescription {
    SoundSystemInternal::StreamReadFunction mpRead = nullptr;
    SoundSystemInternal::StreamReleaseFunction mpRelease = nullptr;
    void* mpReadContext = nullptr;
    void* mpReleaseContext = nullptr;
    int32_t mChannels = 0;
    int32_t mSampleRate = 0;
    int32_t mDecodeBufferSize = 0;
    int32_t mBufferLength = 0;
    int32_t mFormat = 0;
};

namespace SoundSystemInternal::MainThread {

// A voice record's samples as a mono 16-bit stream, silence after its end.
// False (and `out` untouched) when it does not decode; the producer then is
// not made.
// Specified with no engine user named: the voice stream of PlayVoiceData.
bool MakeVoiceDataStream(const VoiceData& voice, const Blowfish* cipher, SoundSystem::StreamDescription& out);

// Plays the voice record: its stream, unpaused; -1 when it does not decode
// or the system does not run.
// Specified with no engine user named: the decoding recipe played; the engine itself starts no streams.
int32_t PlayVoiceData(const VoiceData& voice, const Blowfish* cipher = nullptr);

}  // namespace SoundSystemInternal::MainThread
