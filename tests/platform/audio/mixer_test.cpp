// Audio layer: mixing on the offline sink: gains, filters, loops, 3D roll-off, pause, suspend, pitch, reverb.
#include <gtest/gtest.h>

#include "audiotestutil.h"

using namespace audio;
using namespace audiotest;

namespace {

// Plays generated tones and constant levels through an offline system and compares the rendered
// samples with levels worked out by hand. Nearly every test follows one path: build a WAV in
// memory, open it with FromMemory, play it on a channel, set gains, effects or positions, then
// call Render and measure the output. Render also moves playback forward, so the order of calls
// decides which frames a setting affects. Channels are often started paused so that their settings
// hold from the first frame.
TEST(AudioMixer, ChannelAndGroupVolumesMultiply) {
    OfflineSystem sys;
    Sound tone = sys.FromMemory(MakeWav(Sine(1000, 0.8, kRate, kRate)), kModeLoopNormal);
    ChannelGroup group;
    ASSERT_EQ(sys->createChannelGroup("music", &group), kOk);
    Channel ch;
    ASSERT_EQ(sys->playSound(tone, group, false, &ch), kOk);
    const double full = Rms(sys.Render(9600), 0, 480);
    EXPECT_NEAR(full, 0.8 / std::sqrt(2.0), 0.01);

    ASSERT_EQ(ch.setVolume(0.5f), kOk);
    ASSERT_EQ(group.setVolume(0.5f), kOk);
    sys.Render(kMixBlockFrames);  // the gain ramps over one block
    EXPECT_NEAR(Rms(sys.Render(9600), 0) / full, 0.25, 0.0025);
}

struct FilterCase {
    DspType type;
    float cutoff;
    double tone;
};

// Names the filter, cutoff and tone in a failing case's output.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << (c.type == kDspLowPassSimple ? "low-pass " : "high-pass ") << c.cutoff << " Hz, tone " << c.tone
        << " Hz";
}

class AudioFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(AudioFilter, AttenuatesByTheFirstOrderResponse) {
    const FilterCase c = GetParam();
    OfflineSystem sys;
    Sound tone = sys.FromMemory(MakeWav(Sine(c.tone, 0.5, kRate, kRate)), kModeLoopNormal);
    Channel dry, wet;
    ASSERT_EQ(sys->playSound(tone, ChannelGroup(), false, &dry), kOk);
    // The unfiltered level is the reference, so the comparison depends on the filter alone and not
    // on the tone's amplitude.
    const double reference = Rms(sys.Render(9600), 0, 4800);
    // Left playing, the dry channel would be added to the filtered one in the next render.
    ASSERT_EQ(dry.stop(), kOk);

    Dsp filter;
    ASSERT_EQ(sys->createDSPByType(c.type, &filter), kOk);
    ASSERT_EQ(filter.setParameterFloat(0, c.cutoff), kOk);
    // Started paused so that the filter is in the chain before the first frame is mixed.
    ASSERT_EQ(sys->playSound(tone, ChannelGroup(), true, &wet), kOk);
    ASSERT_EQ(wet.addDSP(0, filter), kOk);
    ASSERT_EQ(wet.setPaused(false), kOk);
    const double filtered = Rms(sys.Render(9600), 0, 4800);

    // The tangents give the frequency warping of a first-order filter made with the bilinear
    // transform. With tone and cutoff both at 1000 Hz the ratio is 1 and the expected gain
    // 1/sqrt(2), about -3 dB.
    const double ratio = std::tan(M_PI * c.tone / kRate) / std::tan(M_PI * c.cutoff / kRate);
    const double expected =
        c.type == kDspLowPassSimple ? 1 / std::sqrt(1 + ratio * ratio) : ratio / std::sqrt(1 + ratio * ratio);
    // Compared in decibels, so the tolerance of 0.3 is the same proportion for a strong
    // attenuation as for a weak one.
    EXPECT_NEAR(20 * std::log10(filtered / reference), 20 * std::log10(expected), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Filters, AudioFilter,
                         ::testing::Values(FilterCase{kDspLowPassSimple, 1000, 10000},
                                           FilterCase{kDspLowPassSimple, 1000, 1000},
                                           FilterCase{kDspHighPassSimple, 1000, 100}));

struct PanCase {
    // Both in degrees: direction runs from -90 (left) to 90 (right), and extent is the width of
    // the spread.
    float direction, extent;
    double left, right;  // of the unpanned level in each channel
};

void PrintTo(const PanCase& c, std::ostream* os) {
    *os << "direction " << c.direction << ", extent " << c.extent;
}

class AudioPan : public ::testing::TestWithParam<PanCase> {};

// The pan effect as channels set it up (stereo mode 0, then direction, extent and LFE level): with no
// extent a direction of -90 or 90 puts the sound on that side alone and 0 keeps it centred; the full
// extent of 360, the effect's default, spreads it evenly whatever the direction.
TEST_P(AudioPan, DirectionAndExtentSetTheSideLevels) {
    const PanCase c = GetParam();
    OfflineSystem sys;
    Sound tone = sys.FromMemory(MakeWav(Sine(1000, 0.5, kRate, kRate)), kModeLoopNormal);
    Dsp pan;
    ASSERT_EQ(sys->createDSPByType(kDspPan, &pan), kOk);
    // Starts at a value other than the default, so the check below proves that the call wrote 360.
    float extent = 0;
    ASSERT_EQ(pan.getParameterFloat(kPan2DExtent, &extent), kOk);
    EXPECT_EQ(extent, 360.0f);
    ASSERT_EQ(pan.setParameterInt(kPan2DStereoMode, 0), kOk);
    ASSERT_EQ(pan.setParameterFloat(kPan2DDirection, c.direction), kOk);
    if (c.extent != 360) {  // the full extent is left at its default
        ASSERT_EQ(pan.setParameterFloat(kPan2DExtent, c.extent), kOk);
    }
    ASSERT_EQ(pan.setParameterFloat(kPan2DLfeLevel, 0), kOk);
    Channel ch;
    ASSERT_EQ(sys->playSound(tone, ChannelGroup(), true, &ch), kOk);
    ASSERT_EQ(ch.addDSP(0, pan), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    const std::vector<float> out = sys.Render(9600);
    // RMS of a sine of amplitude 0.5, about 0.354; a centred mono sound has this level in each
    // output channel.
    const double level = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(Rms(out, 0, 480), level * c.left, 0.005);
    EXPECT_NEAR(Rms(out, 1, 480), level * c.right, 0.005);
    // Taken out of the chain, the effect leaves the sound centred.
    ASSERT_EQ(pan.release(), kOk);
    // The looping channel is still playing, so a side that the pan had silenced has to come back
    // to 0.354 here.
    const std::vector<float> after = sys.Render(9600);
    EXPECT_NEAR(Rms(after, 0, 480), level, 0.005);
    EXPECT_NEAR(Rms(after, 1, 480), level, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Directions, AudioPan,
                         ::testing::Values(PanCase{-90, 0, 1, 0}, PanCase{0, 0, 1, 1}, PanCase{90, 0, 0, 1},
                                           PanCase{90, 360, 1, 1}, PanCase{-90, 360, 1, 1}));

TEST(AudioMixer, LoopCountRepeatsTheSoundThatManyTimes) {
    OfflineSystem sys;
    // A constant level has no zero crossings, so counting audible frames gives the exact playing
    // time.
    Sound dc = sys.FromMemory(MakeWav(Constant(0.5f, 1000)), kModeLoopNormal);
    for (int loops : {0, 2}) {
        Channel ch;
        ASSERT_EQ(sys->playSound(dc, ChannelGroup(), true, &ch), kOk);
        ASSERT_EQ(ch.setLoopCount(loops), kOk);
        ASSERT_EQ(ch.setPaused(false), kOk);
        // The count is of repeats after the first pass: 0 gives 1000 frames and 2 gives 3000.
        // Rendering 5000 leaves room for the channel to end.
        EXPECT_EQ(AudibleFrames(sys.Render(5000)), 1000 * (loops + 1)) << loops;
        bool playing = true;
        // A channel that has ended loses its handle, yet isPlaying still writes false; playing
        // starts as true to prove that.
        EXPECT_EQ(ch.isPlaying(&playing), kErrInvalidHandle);
        EXPECT_FALSE(playing);
    }
    // With no loop count set, the sound's loop mode repeats without end: 10000 frames are ten
    // passes and it still plays.
    Channel forever;
    ASSERT_EQ(sys->playSound(dc, ChannelGroup(), false, &forever), kOk);
    sys.Render(10000);
    bool playing = false;
    EXPECT_EQ(forever.isPlaying(&playing), kOk);
    EXPECT_TRUE(playing);
}

TEST(AudioMixer, LoopRegionOfTheFileIsKept) {
    OfflineSystem sys;
    WavOptions o;
    o.loopStart = 100;
    // The end frame is part of the region, so 100 to 199 is 100 frames long. Played with one
    // repeat the total is 200 + 100 + 100 = 400.
    o.loopEnd = 199;
    Sound s = sys.FromMemory(MakeWav(Constant(0.5f, 300), o), kModeLoopNormal);
    unsigned start = 0, end = 0;
    ASSERT_EQ(s.getLoopPoints(&start, kTimeUnitPcm, &end, kTimeUnitPcm), kOk);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 199u);
    Channel ch;
    ASSERT_EQ(sys->playSound(s, ChannelGroup(), true, &ch), kOk);
    ASSERT_EQ(ch.setLoopCount(1), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    // 0..199, the region once more, then the tail 200..299.
    EXPECT_EQ(AudibleFrames(sys.Render(1000)), 400);
}

TEST(AudioMixer, LinearSquareRollOffGains) {
    OfflineSystem sys;
    Sound dc =
        sys.FromMemory(MakeWav(Constant(0.5f, 4800)), kModeLoopNormal | kMode3D | kMode3DLinearSquareRolloff);
    const Vector3 origin{}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(sys->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), kOk);
    // Two distances at or inside the minimum of 1, two between the limits, and two at or beyond
    // the maximum of 11.
    for (float d : {0.5f, 1.0f, 3.5f, 6.0f, 11.0f, 20.0f}) {
        Channel ch;
        ASSERT_EQ(sys->playSound(dc, ChannelGroup(), true, &ch), kOk);
        ASSERT_EQ(ch.set3DMinMaxDistance(1, 11), kOk);
        const Vector3 at{0, 0, d};
        ASSERT_EQ(ch.set3DAttributes(&at, nullptr), kOk);
        ASSERT_EQ(ch.setPaused(false), kOk);
        const std::vector<float> out = sys.Render(512);
        // Falls linearly from 1 at the minimum distance to 0 at the maximum; the gain is its
        // square. At distance 6, t is 0.5 and the gain 0.25, so the 0.5 signal comes out at 0.125.
        const double t = d <= 1 ? 1 : (d >= 11 ? 0 : 1 - (d - 1) / 10);
        // Samples are interleaved in pairs: 600 and 601 are left and right of frame 300. The sound
        // is straight ahead, so both get the same gain.
        EXPECT_NEAR(out[600], 0.5 * t * t, 1e-3) << d;
        EXPECT_NEAR(out[601], 0.5 * t * t, 1e-3) << d;
        float audibility = -1;
        ASSERT_EQ(ch.getAudibility(&audibility), kOk);
        // Audibility is the gain alone, without the signal's own level of 0.5.
        EXPECT_NEAR(audibility, t * t, 1e-4) << d;
        // Stopped so that the next distance is measured on its own.
        ch.stop();
    }
}

TEST(AudioMixer, ThreeDPansTowardsTheSoundsSide) {
    OfflineSystem sys;
    Sound dc =
        sys.FromMemory(MakeWav(Constant(0.5f, 4800)), kModeLoopNormal | kMode3D | kMode3DLinearSquareRolloff);
    Channel ch;
    ASSERT_EQ(sys->playSound(dc, ChannelGroup(), false, &ch), kOk);
    // The sound will sit 2 units away, well inside the minimum of 10, so distance takes nothing
    // off and only panning can change a side.
    ASSERT_EQ(ch.set3DMinMaxDistance(10, 20), kOk);
    // Right-handed: looking down -z with y up, +x is to the right.
    const Vector3 origin{}, forward{0, 0, -1}, up{0, 1, 0}, right{2, 0, 0};
    ASSERT_EQ(sys->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), kOk);
    // Set after playSound, but before the first Render, so no frame has been mixed with the old
    // position.
    ASSERT_EQ(ch.set3DAttributes(&right, nullptr), kOk);
    const std::vector<float> out = sys.Render(512);
    EXPECT_NEAR(out[601], 0.5, 1e-3);
    EXPECT_NEAR(out[600], 0.0, 1e-3);
}

TEST(AudioMixer, PauseHoldsThePositionAndStopEnds) {
    OfflineSystem sys;
    Sound dc = sys.FromMemory(MakeWav(Constant(0.5f, 48000)));
    Channel ch;
    ASSERT_EQ(sys->playSound(dc, ChannelGroup(), false, &ch), kOk);
    sys.Render(1024);
    unsigned before = 0, after = 0;
    ASSERT_EQ(ch.getPosition(&before, kTimeUnitPcm), kOk);
    EXPECT_EQ(before, 1024u);
    ASSERT_EQ(ch.setPaused(true), kOk);
    EXPECT_EQ(AudibleFrames(sys.Render(1024)), 0);
    ASSERT_EQ(ch.getPosition(&after, kTimeUnitPcm), kOk);
    // Silent frames rendered during the pause do not count: the position stays at 1024.
    EXPECT_EQ(after, before);
    ASSERT_EQ(ch.setPaused(false), kOk);
    // The constant has an RMS of 0.5; the lower limit leaves room for a gain ramp after resuming.
    EXPECT_GT(Rms(sys.Render(1024), 0), 0.4);
    ASSERT_EQ(ch.stop(), kOk);
    bool playing = true;
    EXPECT_EQ(ch.isPlaying(&playing), kErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(AudibleFrames(sys.Render(1024)), 0);
    // Calls on a stopped channel's handle report an error instead of reaching another channel.
    EXPECT_EQ(ch.setVolume(1), kErrInvalidHandle);
}

TEST(AudioMixer, SuspendedMixerIsSilentAndResumesWhereItWas) {
    OfflineSystem sys;
    Sound dc = sys.FromMemory(MakeWav(Constant(0.5f, 48000)));
    Channel ch;
    ASSERT_EQ(sys->playSound(dc, ChannelGroup(), false, &ch), kOk);
    sys.Render(512);
    ASSERT_EQ(sys->mixerSuspend(), kOk);
    // Rendering still works while suspended and delivers silence, and the 4096 frames leave the
    // channel at 512.
    EXPECT_EQ(AudibleFrames(sys.Render(4096)), 0);
    unsigned pos = 0;
    ASSERT_EQ(ch.getPosition(&pos, kTimeUnitPcm), kOk);
    EXPECT_EQ(pos, 512u);
    ASSERT_EQ(sys->mixerResume(), kOk);
    EXPECT_GT(Rms(sys.Render(512), 0), 0.4);
}

TEST(AudioMixer, PitchTwoHalvesTheDuration) {
    OfflineSystem sys;
    Sound dc = sys.FromMemory(MakeWav(Constant(0.5f, 4800)));
    Channel ch;
    ASSERT_EQ(sys->playSound(dc, ChannelGroup(), true, &ch), kOk);
    ASSERT_EQ(ch.setPitch(2.0f), kOk);
    ASSERT_EQ(ch.setPaused(false), kOk);
    // 4800 frames at double speed last 2400; one frame of tolerance covers the rounding at the end
    // of resampling.
    EXPECT_NEAR(AudibleFrames(sys.Render(9600)), 2400, 1);

    // A group's pitch multiplies with its channels'.
    ChannelGroup g;
    ASSERT_EQ(sys->createChannelGroup("fast", &g), kOk);
    ASSERT_EQ(g.setPitch(2.0f), kOk);
    // ch now refers to a new channel with its own pitch of 1. Had the earlier 2 carried over, the
    // group's 2 would make it 1200 frames.
    ASSERT_EQ(sys->playSound(dc, g, false, &ch), kOk);
    EXPECT_NEAR(AudibleFrames(sys.Render(9600)), 2400, 1);
}

TEST(AudioMixer, ReverbAddsATailDrivenByItsProperties) {
    OfflineSystem sys;
    Sound burst = sys.FromMemory(MakeWav(Sine(500, 0.5, kRate, 2400)));
    // Off comes first, so no reverb tail from the other case can reach the render that has to be
    // silent.
    for (bool on : {false, true}) {
        const ReverbProperties props = on ? kReverbGeneric : kReverbOff;
        ASSERT_EQ(sys->setReverbProperties(0, &props), kOk);
        Channel ch;
        ASSERT_EQ(sys->playSound(burst, ChannelGroup(), false, &ch), kOk);
        std::vector<float> out = sys.Render(24000);
        // The burst is 2400 frames long, so what is measured from frame 4800 on can only come from
        // the reverb.
        const double tail = Rms(out, 0, 4800);
        if (on) {
            EXPECT_GT(tail, 1e-3);
        } else {
            // Exactly zero: a reverb that is off must add nothing, not merely something quiet.
            EXPECT_EQ(tail, 0.0);
        }
        sys.Render(96000);  // let the tail die before the next case
    }
}

TEST(AudioMixer, GroupTreeMuteAndReleaseMoveChannelsToMaster) {
    OfflineSystem sys;
    Sound dc = sys.FromMemory(MakeWav(Constant(0.5f, 48000)));
    ChannelGroup parent, child, master;
    ASSERT_EQ(sys->createChannelGroup("parent", &parent), kOk);
    ASSERT_EQ(sys->createChannelGroup("child", &child), kOk);
    ASSERT_EQ(sys->getMasterChannelGroup(&master), kOk);
    ASSERT_EQ(parent.addGroup(child), kOk);
    EXPECT_EQ(child.addGroup(parent), kErrInvalidParam);  // no cycles
    Channel ch;
    ASSERT_EQ(sys->playSound(dc, child, false, &ch), kOk);
    // The channel plays in the child, so silence shows that a mute on the parent reaches down the
    // tree.
    ASSERT_EQ(parent.setMute(true), kOk);
    // Rendered and dropped, to get past the gain change before measuring.
    sys.Render(256);
    EXPECT_EQ(AudibleFrames(sys.Render(512)), 0);
    ASSERT_EQ(parent.setMute(false), kOk);
    int n = 0;
    ASSERT_EQ(child.getNumChannels(&n), kOk);
    EXPECT_EQ(n, 1);
    // Releasing a group does not stop its channels. They go to the master group, not to the
    // group's parent, and the handle comparison below tells the two apart.
    ASSERT_EQ(child.release(), kOk);
    ChannelGroup now;
    ASSERT_EQ(ch.getChannelGroup(&now), kOk);
    EXPECT_TRUE(now == master);
    sys.Render(256);
    EXPECT_GT(Rms(sys.Render(512), 0), 0.4);
}

}  // namespace
