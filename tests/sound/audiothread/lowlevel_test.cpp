// Low-level mode: buses from the default set and from a bus holder, bus
// volumes, reverb scale and filters, low-level channels from the sample cache
// (routing, filters, stops, a restart at the saved position, a length that
// cannot be read), stream channels and the low-level messages they leave
// alone, the reverb step and its wet tail, and mixer snapshots as gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/core/log/log.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/mix/soundbus.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "platform/audio/audiotestutil.h"
#include "platform/os/thread.h"
#include "support/soundrig.h"

namespace lowlevel_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
using audiotest::Sine;
namespace K = AudioMessageKey;

class LowLevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.WriteFile("tone.wav", MakeWav(Constant(0.5f, kRate)));
        rig.WriteFile("low.wav", MakeWav(Sine(200, 0.5, kRate, kRate)));
        rig.Mount();
    }
    void TearDown() override { SoundBusSystem::SetCurrentBusHolder(nullptr); }
    void Start() { ASSERT_TRUE(rig.Start()); }
    Symbol Location() { return rig.mLocation->GetName(); }
    void Play(int32_t id, const char* file, bool looping = true, Symbol bus = Symbol()) {
        rig.PlayLowLevel(id, file, looping, bus);
    }
    // Passes until the sound has opened on the loader thread and plays.
    double Level(int ms = 100) {
        EXPECT_TRUE(rig.StepUntilAudible());
        return Rms(rig.Run(ms), 0);
    }
    AudioThread::LowLevelBus* BusNamed(const char* name) {
        return dynamic_cast<AudioThread::LowLevelBus*>(rig.Thread().FindBus(Symbol(name)));
    }
    AudioThread::LowLevelChannel* Channel(int32_t id) {
        return dynamic_cast<AudioThread::LowLevelChannel*>(rig.Thread().FindChannelByGameId(id));
    }
    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(LowLevelTest, TheDefaultBusesAreTheFiveStandardOnes) {
    Start();
    const char* names[5] = {"master", "music", "voice", "ambient", "sfx"};
    for (int i = 0; i < 5; ++i) {
        AudioThread::LowLevelBus* bus = BusNamed(names[i]);
        ASSERT_NE(bus, nullptr) << names[i];
        EXPECT_EQ(bus->mIndex, i);
        EXPECT_TRUE(bus->mUser) << names[i];
        EXPECT_EQ(rig.Thread().GetStandardBus(i), bus);
    }
    EXPECT_EQ(rig.Thread().GetBuses().size(), 5u);
    EXPECT_EQ(rig.Thread().GetDefaultBus(), BusNamed("sfx"));
    // The main thread mirrors every report.
    MainThread::BusMap mirror;
    MainThread::Bus* standard[5] = {};
    for (const Returned& r : rig.Returns(K::kAudioInfoReport))
        MirrorReportedBus(mirror, standard, r.As<AudioInfoReportMsg>());
    EXPECT_EQ(mirror.size(), 5u);
    ASSERT_NE(standard[1], nullptr);
    EXPECT_EQ(standard[1]->mName, String("music"));
    EXPECT_EQ(standard[1]->mParent, Symbol("master"));
}

TEST_F(LowLevelTest, AHolderTreeKeepsItsOwnIndicesAndFilters) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription voice, music, fx;
    fx.bEnableHighPass = true;
    fx.fHighPassFrequencyCutoff = 1000.0f;
    fx.fReverbWetLeveldB = -6.0f;
    music.children[String("Stingers")] = SoundBusSystem::BusDescription();
    holder.masterBus.children[String("voice")] = voice;
    holder.masterBus.children[String("Music")] = music;
    holder.masterBus.children[String("fx")] = fx;
    SoundBusSystem::SetCurrentBusHolder(&holder);
    Start();
    EXPECT_TRUE(rig.Thread().AreBusesFromBusHolder());
    EXPECT_EQ(BusNamed("voice")->mIndex, -1);
    EXPECT_FALSE(BusNamed("voice")->mUser);
    EXPECT_EQ(rig.Thread().GetStandardBus(2), BusNamed("voice"));
    EXPECT_EQ(BusNamed("Music")->mIndex, 1);
    EXPECT_TRUE(BusNamed("Music")->mUser);
    EXPECT_EQ(BusNamed("sfx")->mIndex, -1);  // made under the master bus
    EXPECT_EQ(BusNamed("sfx")->GetParent(), BusNamed("master"));
    AudioThread::LowLevelBus* f = BusNamed("fx");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->HasHighPass());
    float cutoff = 0;
    f->SetHighPassFactor(0.0f);
    f->mHighPass.getParameterFloat(0, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 22000.0f);
    f->SetHighPassFactor(1.0f);
    f->mHighPass.getParameterFloat(0, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 1000.0f);
    EXPECT_NEAR(f->GetReverbGain(), std::pow(10.0f, -0.3f), 1e-4);
    // Half the reverb scale on the master halves every descendant's gain.
    const float before = BusNamed("Stingers")->GetReverbGain();
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("master"), 2, 0.5f});
    rig.Step(20);
    EXPECT_NEAR(BusNamed("Stingers")->GetReverbGain(), before * 0.5f, 1e-5);
    EXPECT_NEAR(f->GetReverbGain(), std::pow(10.0f, -0.3f) * 0.5f, 1e-4);
    EXPECT_NEAR(BusNamed("master")->GetReverbGain(), 0.5f, 1e-5);
}

TEST_F(LowLevelTest, ALowLevelSoundPlaysAndFollowsTheBusVolumes) {
    Start();
    Play(1, "tone.wav", true, Symbol("music"));
    EXPECT_NEAR(Level(), 0.5, 0.02);
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.25, 0.02);
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{0, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.125, 0.01);
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("music"), 1, 0.5f});
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.0625, 0.01);
}

TEST_F(LowLevelTest, TheAssetMapRoutesASoundWithoutABus) {
    SoundBusSystem::BusHolder holder;
    holder.masterBus.children[String("dialog")] = SoundBusSystem::BusDescription();
    holder.assetMap[Symbol("tone.wav")] = Symbol("dialog");
    SoundBusSystem::SetCurrentBusHolder(&holder);
    Start();
    Play(2, "tone.wav");
    EXPECT_NEAR(Level(20), 0.5, 0.02);
    ASSERT_NE(Channel(2), nullptr);
    EXPECT_EQ(Channel(2)->GetCurrentOutputBus(), Symbol("dialog"));
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("dialog"), 1, 0.0f});
    rig.Run(20);  // the mixer ramps a volume change over a block
    EXPECT_LT(Rms(rig.Run(60), 0), 1e-3);
}

// A bus chosen before the sound has opened still takes the channel once it starts.
TEST_F(LowLevelTest, ABusSetBeforeTheStartRoutesTheChannel) {
    Start();
    GateLocation& gate = rig.MountGate("<Gate>/", {"tone.wav"});
    gate.mbShut = true;  // the sound stays opening until the bus is set
    rig.PlayLowLevel(3, "tone.wav", true, Symbol(), gate.GetName());
    rig.Send(K::kLowLevelChannelSetup, LowLevelChannelSetupMsg{3, {}, Symbol("music")});
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.25f});
    rig.Run(40);
    ASSERT_NE(Channel(3), nullptr);
    EXPECT_EQ(Channel(3)->GetState(), eChannelState_Loading);
    gate.mbShut = false;
    EXPECT_NEAR(Level(), 0.125, 0.01);
    EXPECT_EQ(Channel(3)->GetCurrentOutputBus(), Symbol("music"));
}

TEST_F(LowLevelTest, AFilterSwitchedOnBeforeTheStartIsMadeAtTheStart) {
    Start();
    GateLocation& gate = rig.MountGate("<Gate>/", {"low.wav"});
    gate.mbShut = true;  // the sound stays opening
    rig.PlayLowLevel(4, "low.wav", true, Symbol(), gate.GetName());
    rig.Send(K::kSetChannelFilter, SetChannelFilterMsg{4, 1, 1, {}});
    rig.Send(K::kChannelTimeControl, ChannelTimeControlMsg{4, eChannelCode_LowPassCutoff, 20.0f});
    rig.Run(60);
    ASSERT_NE(Channel(4), nullptr);
    EXPECT_EQ(Channel(4)->GetState(), eChannelState_Loading);
    EXPECT_TRUE(Channel(4)->GetParams().mbLowPass);
    EXPECT_FALSE(Channel(4)->HasDsp(1));
    gate.mbShut = false;
    ASSERT_TRUE(rig.StepUntil([&] { return Channel(4)->GetState() == eChannelState_Playing; }));
    EXPECT_TRUE(Channel(4)->HasDsp(1));
    rig.Run(100);
    EXPECT_LT(Rms(rig.Run(100), 0), 0.05);  // 200 Hz through a 20 Hz low-pass
    rig.Send(K::kSetChannelFilter, SetChannelFilterMsg{4, 1, 0, {}});
    rig.Run(40);
    EXPECT_FALSE(Channel(4)->HasDsp(1));
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(LowLevelTest, HighPassFactorsMoveTheBusCutoff) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription& fx = holder.masterBus.children[String("fx")];
    fx.bEnableHighPass = true;
    fx.fHighPassFrequencyCutoff = 100.0f;
    SoundBusSystem::SetCurrentBusHolder(&holder);
    Start();
    Play(2, "low.wav", true, Symbol("fx"));
    rig.StepUntilAudible();
    rig.Run(100);
    const double open = Rms(rig.Run(200), 0);  // factor 1: the 100 Hz cutoff
    rig.Send(K::kSetBusFade, SetBusFadeMsg{Symbol("fx"), 4, 0.0f});
    rig.Run(100);
    const double shut = Rms(rig.Run(200), 0);  // factor 0: 22000 Hz
    EXPECT_GT(open, 0.25);
    EXPECT_LT(shut, open * 0.1);
}

// A low-level sound comes back after a middleware restart where it was.
TEST_F(LowLevelTest, AfterARestartALowLevelSoundGoesOnFromItsPosition) {
    std::vector<float> steps = Constant(0.1f, kRate);
    std::fill(steps.begin() + kRate / 2, steps.end(), 0.3f);
    rig.WriteFile("steps.wav", MakeWav(steps));
    Start();
    Play(5, "steps.wav");
    rig.StepUntilAudible();
    rig.Run(600);
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.3, 0.02);
    EXPECT_EQ(rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_EQ(rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    ASSERT_TRUE(rig.StepUntilAudible(200, 10));
    EXPECT_NEAR(Rms(rig.Run(100, 10), 0), 0.3, 0.02);
    EXPECT_EQ(Channel(5)->GetCurrentOutputBus(), Symbol("sfx"));
}

TEST_F(LowLevelTest, AMixerSnapshotFadesItsBusAsAGain) {
    Start();
    Play(5, "tone.wav", true, Symbol("music"));
    ASSERT_NEAR(Level(), 0.5, 0.02);
    Ptr<MixerSnapshot> snapshot(MixerSnapshot::Create());
    snapshot->mLevels[Symbol("music")] = -12.0f;
    snapshot->mfFadeTime = 0.4f;
    SetChannelMixerSnapshotMsg msg;
    msg.mChannelId = 5;
    msg.mpSnapshot = snapshot.get();
    PtrModifyRefCount(snapshot.get(), 1);  // the reference handed over
    msg.mfWeight = 0.5f;
    const auto db = [](double level) { return 20 * std::log10(level / 0.5); };
    rig.Send(K::kSetChannelMixerSnapshot, msg);
    rig.Step(20);
    // Half the fade: half the way to -12 x 0.5 dB.
    rig.Run(180);
    EXPECT_NEAR(db(Rms(rig.Run(40), 0)), -3.0, 0.4);
    rig.Run(300);
    EXPECT_NEAR(db(Rms(rig.Run(100), 0)), -6.0, 0.2);
    // Taken away, the bus fades back to 0 dB over the removed snapshot's fade time.
    rig.Send(K::kSetChannelMixerSnapshot, SetChannelMixerSnapshotMsg{5, {}, nullptr, 1.0f, {}});
    rig.Step(20);
    rig.Run(180);
    EXPECT_NEAR(db(Rms(rig.Run(40), 0)), -3.0, 0.4);
    rig.Run(300);
    EXPECT_NEAR(db(Rms(rig.Run(100), 0)), 0.0, 0.2);
    EXPECT_EQ(snapshot->mRefCount.load(), 1);  // only the test's own
}

TEST_F(LowLevelTest, ASoftStopPlaysOnFromTheNextSyncPointThroughTheEnding) {
    // A loop region (first half, 0.2) with a sync point inside it, then an ending (0.4).
    rig.WriteFile("engine.wav", audiotest::LoopWithEnding(0.2f, 0.4f));
    Start();
    for (const bool immediate : {false, true}) {
        Play(1, "engine.wav");
        ASSERT_TRUE(rig.StepUntilAudible());
        rig.Run(600);  // past the loop's first turn: still the loop's level
        EXPECT_NEAR(Rms(rig.Run(100), 0), 0.2, 0.01);
        ASSERT_NE(Channel(1), nullptr);
        EXPECT_TRUE(Channel(1)->HasSoftStop());
        if (immediate)
            Channel(1)->Stop(true);
        else
            rig.Send(K::kStopChannel, ChannelIdMsg{1});
        const std::vector<float> after = rig.Run(800);
        int ending = 0;
        for (size_t i = 0; i < after.size() / 2; ++i)
            ending += std::fabs(after[2 * i] - 0.4f) < 0.01f;
        if (immediate) {
            EXPECT_LT(audiotest::AudibleFrames(after), kRate / 50);
            EXPECT_EQ(ending, 0);
        } else {
            EXPECT_NEAR(ending, kRate / 4, kRate / 50);  // the whole ending, once
        }
        rig.Run(40);
        EXPECT_EQ(rig.Thread().FindChannelByGameId(1), nullptr);
    }
}

std::vector<std::string> gLogLines;
void RecordLine(const char*, const char* line, void*) { gLogLines.push_back(line); }
const EngineLogSink kRecordLines{&RecordLine, nullptr};

// A length that cannot be read is 0 and says so in the log, also when the
// channel has no sound left to ask (a suspended channel forgets its sound).
TEST_F(LowLevelTest, AnUnreadableLengthIsZeroAndLogged) {
    rig.WriteFile("second.wav", MakeWav(Constant(0.5f, kRate)));
    Start();
    Play(5, "second.wav");
    ASSERT_TRUE(rig.StepUntilAudible());
    AudioThread::LowLevelChannel* channel = Channel(5);
    ASSERT_NE(channel, nullptr);
    struct Case {
        bool suspend;
        float length;
        size_t lines;
    };
    for (const Case c : {Case{false, 1.0f, 0}, Case{true, 0.0f, 1}}) {
        if (c.suspend) channel->Suspend();
        gLogLines.clear();
        SetEngineLogSink(&kRecordLines);
        const float length = channel->GetLength();
        SetEngineLogSink(nullptr);
        EXPECT_NEAR(length, c.length, 1e-3) << c.suspend;
        ASSERT_EQ(gLogLines.size(), c.lines) << c.suspend;
        if (c.lines)
            EXPECT_EQ(gLogLines[0], "FMOD Sound call failed with error code " +
                                        std::to_string(int(audio::kErrInvalidHandle)) + ".\n");
    }
    channel->Unsuspend();
}

int gStreamReads = 0, gStreamReleases = 0;
void FillStream(void*, void* destination, uint32_t bytes) {
    ++gStreamReads;
    auto* samples = static_cast<int16_t*>(destination);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        samples[i] = 8000;
}
void ReleaseStream(void*) { ++gStreamReleases; }
// A stereo stream of 8000s with a buffer of 10 ms.
CreateStreamChannelMsg StreamMsg(int32_t id, bool withRelease) {
    CreateStreamChannelMsg msg;
    msg.mChannelId = id;
    msg.mParams.mChannelId = id;
    msg.mpRead = &FillStream;
    msg.mpRelease = withRelease ? &ReleaseStream : nullptr;
    msg.mChannels = 2;
    msg.mSampleRate = kRate;
    msg.mDecodeBufferSize = kRate / 100;
    msg.mBufferLength = kRate / 100 * 4;
    msg.mFormat = audio::kFormatPcm16;
    return msg;
}

// A stream's buffer of 10 ms counts a second per pass, past the 100 passes
// its loop count holds; a stream without a release function goes quietly.
TEST_F(LowLevelTest, AStreamCountsASecondPerPassAndNeverRunsOut) {
    Start();
    for (const bool withRelease : {true, false}) {
        gStreamReads = gStreamReleases = 0;
        rig.Send(K::kCreateStreamChannel, StreamMsg(6, withRelease));
        ASSERT_TRUE(rig.StepUntilAudible());
        auto* stream = dynamic_cast<AudioThread::StreamChannel*>(rig.Thread().FindChannelByGameId(6));
        ASSERT_NE(stream, nullptr);
        const float before = stream->GetTimelinePosition();
        rig.Run(2500);
        EXPECT_NEAR(stream->GetTimelinePosition() - before, 250.0f, 2.0f);
        EXPECT_NEAR(Rms(rig.Run(40), 0), 8000.0 / 32767.0, 0.01);
        EXPECT_GT(gStreamReads, 250);
        rig.Send(K::kStopChannel, ChannelIdMsg{6});
        rig.Run(40);
        EXPECT_EQ(rig.Thread().FindChannelByGameId(6), nullptr);
        EXPECT_EQ(gStreamReleases, withRelease ? 1 : 0);
    }
}

// The messages a low-level channel takes (looping, filters, pitch and the
// other effect values, bus set-up, mixer snapshot) leave a stream alone:
// looping switched off would end the stream's core channel after its buffer,
// and a stream has none of a low-level channel's effects. It plays on as it was.
TEST_F(LowLevelTest, AStreamIgnoresTheLowLevelChannelsMessages) {
    Start();
    rig.Send(K::kCreateStreamChannel, StreamMsg(6, true));
    ASSERT_TRUE(rig.StepUntilAudible());
    auto* stream = dynamic_cast<AudioThread::StreamChannel*>(rig.Thread().FindChannelByGameId(6));
    ASSERT_NE(stream, nullptr);
    rig.Send(K::kSetChannelLooping, ChannelFlagMsg{6, 0, {}});
    for (const int32_t which : {0, 1, 2})
        rig.Send(K::kSetChannelFilter, SetChannelFilterMsg{6, which, 1, {}});
    for (int32_t code = eChannelCode_Pitch; code <= eChannelCode_UnscaledVolume; ++code)
        if (code != eChannelCode_TailTime) rig.Send(K::kChannelTimeControl, ChannelTimeControlMsg{6, code, 0.25f});
    rig.Send(K::kLowLevelChannelSetup, LowLevelChannelSetupMsg{6, {}, Symbol("music")});
    rig.Step(20);
    const float before = stream->GetTimelinePosition();
    rig.Run(2500);
    EXPECT_NEAR(stream->GetTimelinePosition() - before, 250.0f, 2.0f);
    EXPECT_NEAR(Rms(rig.Run(40), 0), 8000.0 / 32767.0, 0.01);
    rig.Send(K::kStopChannel, ChannelIdMsg{6});
    rig.Run(40);
    EXPECT_EQ(rig.Thread().FindChannelByGameId(6), nullptr);
}

TEST_F(LowLevelTest, AReverbTargetIsReachedInHalfASecondAtMostATenthPerStep) {
    Start();
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(11));
    rig.Step(0);
    rig.Run(480);
    EXPECT_LT(rig.Thread().GetReverbT(), 1.0f);
    rig.Step(20);
    EXPECT_FLOAT_EQ(rig.Thread().GetReverbT(), 1.0f);
    EXPECT_NEAR(rig.Thread().GetReverbApplied().mfDecayTime, ReverbPresetToTarget(11).mfDecayTime, 1e-5);
    audio::ReverbProperties applied;
    rig.Thread().GetCore()->getReverbProperties(0, &applied);
    EXPECT_NEAR(applied.decayTime, ReverbTarget::ToMiddlewareProperties(ReverbPresetToTarget(11)).decayTime,
                0.01);
    // A long stall still moves one tenth.
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(2));
    rig.Step(0);
    for (int i = 1; i <= 3; ++i) {
        rig.Step(200);
        EXPECT_NEAR(rig.Thread().GetReverbT(), 0.1f * float(i), 1e-4);
    }
    // A new target mid-way starts from where the reverb stands: nothing jumps.
    const SoundReverbDefinition standing = rig.Thread().GetReverbApplied();
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(0));
    rig.Step(0);
    EXPECT_EQ(rig.Thread().GetReverbT(), 0.0f);
    rig.Step(20);
    const SoundReverbDefinition next = ReverbTarget::Interpolate(standing, ReverbPresetToTarget(0), 0.04f);
    EXPECT_NEAR(rig.Thread().GetReverbApplied().mfDecayTime, next.mfDecayTime, 1e-4);
    EXPECT_NEAR(rig.Thread().GetReverbApplied().mfRoomEffectLevel, next.mfRoomEffectLevel, 1e-3);
}

TEST(ReverbTail, LowLevelModeLeavesAWetTailAndStudioModeNone) {
    for (const bool studio : {false, true}) {
        SoundRig local(QV_BANK_BUILD);
        local.WriteFile("click.wav", MakeWav(Constant(0.5f, kRate / 20)));
        if (studio) local.BuildMasterBanks(R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" } ] })");
        local.Mount();
        ASSERT_TRUE(local.Start());
        local.Send(K::kSetReverbTarget, ReverbPresetToTarget(11));  // hangar
        local.Run(600);
        local.PlayLowLevel(3, "click.wav", false);
        ASSERT_TRUE(local.StepUntilAudible());
        local.Run(200);
        const double tail = Rms(local.Run(300), 0);
        if (studio)
            EXPECT_LT(tail, 1e-4);
        else
            EXPECT_GT(tail, 1e-3);
    }
}

}  // namespace lowlevel_test
