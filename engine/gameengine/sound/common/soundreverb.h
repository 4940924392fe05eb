// Reverb: the reverb target record (the resource SoundReverbDefinition), the
// 24 built-in presets, their conversion, comparison, interpolation and the
// middleware's reverb properties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"

// One reverb environment in the units of the I3DL2 model: levels in dB,
// times in seconds, diffusion and density in percent. It is also the
// 56-byte payload of SetReverbTarget.
struct SoundReverbDefinition {
    bool mbEnabled = true;
    uint8_t mPadding[3] = {};
    float mfRoomEffectLevel = -10.0f;
    float mfRoomEffectLevelHighFrequency = -1.0f;
    float mfRoomEffectLevelLowFrequency = 0.0f;
    float mfDecayTime = 1.49f;
    float mfDecayHighFrequencyRatio = 0.83f;
    float mfReflections = -26.02f;
    float mfReflectionsDelay = 0.007f;
    float mfReverb = 2.0f;
    float mfReverbDelay = 0.011f;
    float mfHighFrequencyReference = 5000.0f;
    float mfLowFrequencyReference = 250.0f;
    float mfDiffusion = 100.0f;
    float mfDensity = 100.0f;
};
static_assert(sizeof(SoundReverbDefinition) == 56);
static_assert(offsetof(SoundReverbDefinition, mfRoomEffectLevel) == 4);
static_assert(offsetof(SoundReverbDefinition, mfDensity) == 52);

namespace SoundSystemInternal {

// One row of the preset table: levels in millibels.
struct ReverbPreset {
    const char* mName;
    int32_t mEnvironment;
    int32_t mRoom, mRoomHF, mRoomLF;
    float mDecayTime, mDecayHFRatio;
    int32_t mReflections;
    float mReflectionsDelay;
    int32_t mReverb;
    float mReverbDelay;
    float mHFReference, mLFReference;
    float mDiffusion, mDensity;
};

constexpr int32_t kReverbPresetCount = 24;
// Test double's entry: the engine never calls this; tests read the preset table.
const ReverbPreset& GetReverbPreset(int32_t index);

// A negative index gives the default target; an index above 23 too, logged once.
SoundReverbDefinition ReverbPresetToTarget(int32_t index);

struct ReverbTarget {
    static bool Differs(const SoundReverbDefinition& a, const SoundReverbDefinition& b);
    // t is clamped to [0, 1]; a move between an enabled and a disabled
    // reverb stays enabled until it is complete.
    static SoundReverbDefinition Interpolate(const SoundReverbDefinition& from,
                                             const SoundReverbDefinition& to, float t);
    static audio::ReverbProperties ToMiddlewareProperties(const SoundReverbDefinition& target);
};

}  // namespace SoundSystemInternal
