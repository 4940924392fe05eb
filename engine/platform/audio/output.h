// Audio layer: the output back ends the mixer renders into (SDL2 device, offline sink).
#pragma once

#include <cstdint>

#include "platform/audio/audio.h"

namespace audio::detail {

struct SystemImpl;

class Output {
public:
    virtual ~Output() = default;
    virtual Result start() = 0;
    virtual void stop() = 0;
    virtual int numDrivers() = 0;
    virtual Result setDriver(int index) = 0;
    // Device changes since the last poll, as system callback bits.
    virtual uint32_t poll() = 0;
};

// SDL2 audio with its own mixer thread feeding the device; falls back to SDL's dummy driver when
// no device opens.
Output* CreateSdlOutput(SystemImpl* sys);
// The offline sink: with `clocked` a mixer thread renders one period per period of real time and
// discards it; without, nothing runs until System::renderOffline.
Output* CreateOfflineOutput(SystemImpl* sys, bool clocked);
void DestroyOutput(Output* output);

}  // namespace audio::detail
