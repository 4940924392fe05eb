// Reverb: the preset table and the value functions over reverb targets.
#include "gameengine/sound/common/soundreverb.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gameengine/sound/common/soundengine.h"

namespace SoundSystemInternal {

namespace {

// Turns preset rows into reverb targets, compares and blends targets, and converts them to the
// middleware's units. A row's index is its environment plus one: "Off" is row 0 with -1,
// "Underwater" row 23 with 22. Lookups depend on that order, since they index the table directly.
// Differs and Interpolate share one macro list of the floats; a float missing from it would be
// ignored in comparisons and keep its default after a blend.
constexpr ReverbPreset kPresets[kReverbPresetCount] = {
    {"Off", -1, -10000, -10000, 0, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 5000, 250, 0, 0},
    {"Generic", 0, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 5000, 250, 100, 100},
    {"Padded Cell", 1, -1000, -6000, 0, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 5000, 250, 100, 100},
    {"Room", 2, -1000, -454, 0, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 5000, 250, 100, 100},
    {"Bathroom", 3, -1000, -1200, 0, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 5000, 250, 100, 60},
    {"Living Room", 4, -1000, -6000, 0, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 5000, 250, 100, 100},
    {"Stone Room", 5, -1000, -300, 0, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5000, 250, 100, 100},
    {"Auditorium", 6, -1000, -476, 0, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 5000, 250, 100, 100},
    {"Concert Hall", 7, -1000, -500, 0, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 5000, 250, 100, 100},
    {"Cave", 8, -1000, 0, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 5000, 250, 100, 100},
    {"Arena", 9, -1000, -698, 0, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 5000, 250, 100, 100},
    {"Hangar", 10, -1000, -1000, 0, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 5000, 250, 100, 100},
    {"Carpeted Hallway", 11, -1000, -4000, 0, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 5000, 250, 100, 100},
    {"Hallway", 12, -1000, -300, 0, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 5000, 250, 100, 100},
    {"Stone Corridor", 13, -1000, -237, 0, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 5000, 250, 100, 100},
    {"Alley", 14, -1000, -270, 0, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 5000, 250, 100, 100},
    {"Forest", 15, -1000, -3300, 0, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 5000, 250, 79, 100},
    {"City", 16, -1000, -800, 0, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 5000, 250, 50, 100},
    {"Mountains", 17, -1000, -2500, 0, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 5000, 250, 27, 100},
    {"Quarry", 18, -1000, -1000, 0, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 5000, 250, 100, 100},
    {"Plain", 19, -1000, -2000, 0, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 5000, 250, 21, 100},
    {"Parking Lot", 20, -1000, 0, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 5000, 250, 100, 100},
    {"Sewer Pipe", 21, -1000, -1000, 0, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 5000, 250, 80, 60},
    {"Underwater", 22, -1000, -4000, 0, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 5000, 250, 100, 100},
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

const ReverbPreset& GetReverbPreset(int32_t index) {
    // An index out of range is clamped to an end row: -5 gives "Off" and 99 gives "Underwater",
    // where ReverbPresetToTarget gives the default target for both.
    return kPresets[std::clamp(index, 0, kReverbPresetCount - 1)];
}

SoundReverbDefinition ReverbPresetToTarget(int32_t index) {
    // The default target is enabled and equals the "Generic" row, so a negative index doesn't
    // switch reverb off; index 0 does.
    if (index < 0) return SoundReverbDefinition();
    if (index >= kReverbPresetCount) {
        static std::atomic<bool> logged{false};
        // exchange returns the earlier value, so just one caller logs even when several threads
        // get here together. Later unknown indices stay silent, even different ones.
        if (!logged.exchange(true))
            SoundLog("reverb preset %d is unknown; the default reverb applies", index);
        return SoundReverbDefinition();
    }
    const ReverbPreset& p = kPresets[index];
    SoundReverbDefinition t;
    t.mbEnabled = p.mEnvironment != -1;
    // Levels go from hundredths of a dB to dB: a room of -1000 becomes -10 and reflections of
    // -2602 become -26.02. Times, ratios, frequencies and percentages are copied as they are.
    t.mfRoomEffectLevel = float(p.mRoom) / 100.0f;
    t.mfRoomEffectLevelHighFrequency = float(p.mRoomHF) / 100.0f;
    t.mfRoomEffectLevelLowFrequency = float(p.mRoomLF) / 100.0f;
    t.mfDecayTime = p.mDecayTime;
    t.mfDecayHighFrequencyRatio = p.mDecayHFRatio;
    t.mfReflections = float(p.mReflections) / 100.0f;
    t.mfReflectionsDelay = p.mReflectionsDelay;
    t.mfReverb = float(p.mReverb) / 100.0f;
    t.mfReverbDelay = p.mReverbDelay;
    t.mfHighFrequencyReference = p.mHFReference;
    t.mfLowFrequencyReference = p.mLFReference;
    t.mfDiffusion = p.mDiffusion;
    t.mfDensity = p.mDensity;
    return t;
}

// The thirteen floats in record order.
#define QV_REVERB_FLOATS(X)           \
    X(mfRoomEffectLevel)              \
    X(mfRoomEffectLevelHighFrequency) \
    X(mfRoomEffectLevelLowFrequency)  \
    X(mfDecayTime)                    \
    X(mfDecayHighFrequencyRatio)      \
    X(mfReflections)                  \
    X(mfReflectionsDelay)             \
    X(mfReverb)                       \
    X(mfReverbDelay) X(mfHighFrequencyReference) X(mfLowFrequencyReference) X(mfDiffusion) X(mfDensity)

// The comparison is exact, with no tolerance, so a tiny step of a blend counts as a difference.
// The padding bytes take no part.
bool ReverbTarget::Differs(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    if (a.mbEnabled != b.mbEnabled) return true;
#define QV_DIFFERS(f) \
    if (a.f != b.f) return true;
    QV_REVERB_FLOATS(QV_DIFFERS)
#undef QV_DIFFERS
    return false;
}

// The floats blend linearly: -10 to -20 at t = 0.25 gives -12.5. The flag is decided apart: fading
// from enabled to disabled stays enabled at 0.5 and turns off at 1, while fading to an enabled
// target is enabled even at t = 0. The clamp is what lets the flag test t for exactly 1.
SoundReverbDefinition ReverbTarget::Interpolate(const SoundReverbDefinition& from,
                                                const SoundReverbDefinition& to, float t) {
    t = t > 0.0f ? (t >= 1.0f ? 1.0f : t) : 0.0f;  // not above 0 (NaN included) is 0
    SoundReverbDefinition r;
#define QV_LERP(f) r.f = Lerp(from.f, to.f, t);
    QV_REVERB_FLOATS(QV_LERP)
#undef QV_LERP
    r.mbEnabled = !(!to.mbEnabled && (!from.mbEnabled || t == 1.0f));
    return r;
}

// The enabled flag isn't carried into the result; only the levels, times and frequencies are.
audio::ReverbProperties ReverbTarget::ToMiddlewareProperties(const SoundReverbDefinition& t) {
    audio::ReverbProperties p;
    // Seconds become milliseconds: 1.49 gives 1490.
    p.decayTime = t.mfDecayTime * 1000.0f;
    p.earlyDelay = t.mfReflectionsDelay * 1000.0f;
    p.lateDelay = t.mfReverbDelay * 1000.0f;
    p.hfReference = t.mfHighFrequencyReference;
    p.diffusion = t.mfDiffusion;
    p.density = t.mfDensity;
    p.lowShelfFrequency = t.mfLowFrequencyReference;
    // The ratio becomes a percentage capped at 100, so the "Cave" ratio of 1.3 gives 100, not 130.
    p.hfDecayRatio = std::clamp(t.mfDecayHighFrequencyRatio * 100.0f, 0.0f, 100.0f);
    p.lowShelfGain = std::clamp(t.mfRoomEffectLevelLowFrequency, -36.0f, 12.0f);
    // At 0 dB or more g would be at least 1, and the formula below would divide by zero or take
    // the root of a negative number. Such levels get the top cutoff instead.
    if (t.mfRoomEffectLevelHighFrequency >= 0.0f) {
        p.highCut = 20000.0f;
    } else {
        // The level becomes an amplitude gain, and the cutoff is scaled from the reference
        // frequency. For -1 dB at 5000 Hz, g is about 0.891, the root about 0.349 and the cutoff
        // about 14300 Hz. At -100 dB the result is near 16 Hz and is raised to 20.
        const float g = std::pow(10.0f, t.mfRoomEffectLevelHighFrequency * 0.05f);
        const float h = t.mfHighFrequencyReference / std::sqrt((1.0f - g) / g);
        p.highCut = std::clamp(h, 20.0f, 20000.0f);
    }
    if (t.mfReflections > -100.0f) {
        // r is the late to early amplitude ratio, and the mix is the late share in percent. Equal
        // levels give 50; the default target's 2 and -26.02 dB give r of about 25.2 and a mix of
        // about 96.2. Reflections at -100 dB or below, as in "Quarry", count as none, so the mix
        // is all late.
        const float r = std::pow(10.0f, (t.mfReverb - t.mfReflections) * 0.05f);
        p.earlyLateMix = 100.0f / (r + 1.0f) * r;
    } else {
        p.earlyLateMix = 100.0f;
    }
    // Early and late levels are added as powers, hence 0.1 where the amplitude steps use 0.05, and
    // the room level shifts the sum. The default target gives about 2.01 - 10 = -7.99 dB; the
    // "Off" row, with a room level of -100, lands near -98 and is clamped to -80.
    const float wet =
        10.0f * std::log10(std::pow(10.0f, t.mfReflections * 0.1f) + std::pow(10.0f, t.mfReverb * 0.1f)) +
        t.mfRoomEffectLevel;
    p.wetLevel = std::clamp(wet, -80.0f, 20.0f);
    return p;
}

}  // namespace SoundSystemInternal
