// The sound script functions: playing sound resources, voices and events,
// steering a playing sound through its controller, event banks, buses, the
// audio thread's settings, fire-and-forget events and two queries.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

namespace LuaSound {

// What the functions ask of the sound system: SoundEngine::Install fills
// every slot with the sound system's own operation (GetSoundSystemServices);
// tests replace them. A slot left null answers its neutral value: a stop
// with coda is a plain stop (SoundSystem::StopChannel), a raw time is 0, the
// master bus is not reloaded and a fire-and-forget event does not start.
struct Services {
    void (*mpStopChannelWithCoda)(int32_t channel) = nullptr;
    float (*mpGetChannelRawTime)(int32_t channel) = nullptr;
    void (*mpReloadMasterBus)() = nullptr;
    // volume below -1e-6: not applied; parameter null: none given.
    bool (*mpPlayFireAndForgetEvent)(float volume, const String& path, const String* parameter,
                                     float value) = nullptr;
};
void SetServices(const Services& services);
// The sound system's operations for every slot.
Services GetSoundSystemServices();

// Binds the family's names; called from SoundEngine::Install.
void BindScriptFunctions();

}  // namespace LuaSound
