// Reverb: presets to targets, comparison, interpolation and the middleware's
// reverb properties.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "gameengine/sound/common/soundreverb.h"

namespace soundreverb_test {

using namespace SoundSystemInternal;

TEST(Reverb, PresetsBecomeTargetsInDecibels) {
    const SoundReverbDefinition off = ReverbPresetToTarget(0);
    EXPECT_FALSE(off.mbEnabled);
    // The off preset pairs a cleared flag with levels of -100 dB. The interpolation test below
    // relies on that level as its silent end.
    EXPECT_FLOAT_EQ(off.mfRoomEffectLevel, -100.0f);
    EXPECT_FLOAT_EQ(off.mfRoomEffectLevelHighFrequency, -100.0f);
    const SoundReverbDefinition generic = ReverbPresetToTarget(1);
    EXPECT_FALSE(ReverbTarget::Differs(generic, SoundReverbDefinition()));
    // Indices 0 to 23 are presets, so -1 and 24 lie just outside either end and must both give the
    // default target.
    EXPECT_FALSE(ReverbTarget::Differs(ReverbPresetToTarget(-1), SoundReverbDefinition()));
    EXPECT_FALSE(ReverbTarget::Differs(ReverbPresetToTarget(24), SoundReverbDefinition()));
    const SoundReverbDefinition sewer = ReverbPresetToTarget(22);
    EXPECT_FLOAT_EQ(sewer.mfReflections, 4.29f);
    EXPECT_FLOAT_EQ(sewer.mfDensity, 60.0f);
    // The std::string makes this a comparison of characters, whatever string type the name has.
    EXPECT_EQ(GetReverbPreset(23).mName, std::string("Underwater"));
}

int Occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// An unknown preset gives the default target; the first one is logged, no later one.
TEST(Reverb, AnUnknownPresetIsLoggedOnce) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReverbTarget::Differs(ReverbPresetToTarget(24), SoundReverbDefinition()));
    EXPECT_FALSE(ReverbTarget::Differs(ReverbPresetToTarget(99), SoundReverbDefinition()));
    const std::string first = testing::internal::GetCapturedStderr();
    // At most one, not exactly one: the message is logged once per process, and the preset test
    // above may already have used it up by asking for -1 and 24.
    EXPECT_LE(Occurrences(first, "is unknown"), 1);
    testing::internal::CaptureStderr();
    // A number not asked for before must stay quiet too, so the log is limited as a whole, not per
    // preset.
    ReverbPresetToTarget(25);
    EXPECT_EQ(Occurrences(testing::internal::GetCapturedStderr(), "is unknown"), 0);
}

TEST(Reverb, DiffersOnTheFlagAndOnAnyFloat) {
    SoundReverbDefinition a, b;
    EXPECT_FALSE(ReverbTarget::Differs(a, b));
    b.mbEnabled = false;
    EXPECT_TRUE(ReverbTarget::Differs(a, b));
    // Restores the flag, so that the density alone can make the two differ.
    b = a;
    b.mfDensity = 99.99999f;
    EXPECT_TRUE(ReverbTarget::Differs(a, b));
}

TEST(Reverb, InterpolationClampsAndStaysEnabledUntilTheEnd) {
    const SoundReverbDefinition on = SoundReverbDefinition(), off = ReverbPresetToTarget(0);
    struct Row {
        SoundReverbDefinition from, to;
        float t;
        bool enabled;
        float room;
    };
    // Room level runs from -10 on to -100 off, so a step of 0.5 gives -10 + 0.5 * -90 = -55. Steps
    // of -1 and 2 are clamped to 0 and 1. Blending from off to on is enabled already at step 0,
    // while its level is still -100.
    const Row rows[] = {
        {on, off, -1.0f, true, -10.0f},  {on, off, 0.5f, true, -55.0f},  {on, off, 1.0f, false, -100.0f},
        {on, off, 2.0f, false, -100.0f}, {off, on, 0.0f, true, -100.0f}, {off, off, 0.5f, false, -100.0f},
        // A step that is not a number is not above 0: it stays at the start.
        {on, off, std::numeric_limits<float>::quiet_NaN(), true, -10.0f},
    };
    for (const Row& r : rows) {
        const SoundReverbDefinition got = ReverbTarget::Interpolate(r.from, r.to, r.t);
        EXPECT_EQ(got.mbEnabled, r.enabled) << r.t;
        EXPECT_FLOAT_EQ(got.mfRoomEffectLevel, r.room) << r.t;
    }
}

TEST(Reverb, ConvertsToTheMiddlewaresProperties) {
    const audio::ReverbProperties d = ReverbTarget::ToMiddlewareProperties(SoundReverbDefinition());
    EXPECT_FLOAT_EQ(d.decayTime, 1490.0f);
    EXPECT_FLOAT_EQ(d.earlyDelay, 7.0f);
    EXPECT_FLOAT_EQ(d.lateDelay, 11.0f);
    EXPECT_FLOAT_EQ(d.hfDecayRatio, 83.0f);
    EXPECT_FLOAT_EQ(d.lowShelfGain, 0.0f);
    EXPECT_NEAR(d.highCut, 14314.0f, 2.0f);
    EXPECT_NEAR(d.earlyLateMix, 96.2f, 0.1f);
    EXPECT_NEAR(d.wetLevel, -7.99f, 0.02f);
    const audio::ReverbProperties off = ReverbTarget::ToMiddlewareProperties(ReverbPresetToTarget(0));
    EXPECT_FLOAT_EQ(off.highCut, 20.0f);
    EXPECT_FLOAT_EQ(off.wetLevel, -80.0f);

    SoundReverbDefinition t;
    // With no high-frequency loss the cut sits at its 20000 ceiling; the off preset above reaches
    // the floor of 20.
    t.mfRoomEffectLevelHighFrequency = 0.0f;
    EXPECT_FLOAT_EQ(ReverbTarget::ToMiddlewareProperties(t).highCut, 20000.0f);
    // Reflections and reverb are equally quiet here, so a plain ratio would give a mix of 50;
    // silence must give 100 instead, and the wet level stops at -80 although the room is at -100.
    t.mfRoomEffectLevel = t.mfReflections = t.mfReverb = -100.0f;
    const audio::ReverbProperties quiet = ReverbTarget::ToMiddlewareProperties(t);
    EXPECT_FLOAT_EQ(quiet.earlyLateMix, 100.0f);
    EXPECT_FLOAT_EQ(quiet.wetLevel, -80.0f);
}

}  // namespace soundreverb_test
