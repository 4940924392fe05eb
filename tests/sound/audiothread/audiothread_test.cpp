// The audio thread over banks from qvbank-build: start-up states, the file
// callbacks, GUID maps, event channels, stops, fades, snapshots, the
// middleware's shutdown and restart, and the thread itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/base/thread.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/common/soundengine.h"
#include "platform/audio/audiotestutil.h"
#include "platform/os/thread.h"
#include "support/soundrig.h"

namespace audiothread_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
using audiotest::Sine;
namespace K = AudioMessageKey;

// The events differ in how they can end. "/OneShot" and "/Long" run out by themselves, "/Music"
// and "/Steps" loop with no way out, "/Soft" leaves its loop once "Stop Trigger" reaches 0.5, and
// "/Cue" is held at 500 by a cue.
const char* kMasterJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Music" }, { "path": "bus:/SFX" } ],
  "audio": [ { "name": "tone", "file": "tone.wav" }, { "name": "loop", "file": "loop.wav" },
             { "name": "outro", "file": "outro.wav" }, { "name": "long", "file": "long.wav" },
             { "name": "steps", "file": "steps.wav" } ],
  "events": [
    { "path": "event:/OneShot", "bus": "bus:/SFX", "instruments": [ { "start": 0, "sound": "tone" } ] },
    { "path": "event:/Long", "bus": "bus:/SFX", "instruments": [ { "start": 0, "sound": "long" } ] },
    { "path": "event:/Steps", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "steps" } ],
      "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Music", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "loop" } ],
      "loop": { "start": 0, "end": 500 } },
    { "path": "event:/Soft", "bus": "bus:/SFX",
      "parameters": [ { "name": "Stop Trigger", "min": 0, "max": 1, "default": 0 } ],
      "instruments": [ { "start": 0, "sound": "loop" }, { "start": 500, "sound": "outro" } ],
      "loop": { "start": 0, "end": 500, "parameter": "Stop Trigger", "below": 0.5 } },
    { "path": "event:/Cue", "instruments": [ { "start": 0, "sound": "loop" }, { "start": 500, "sound": "outro" } ],
      "cue": 500 },
    { "path": "event:/Langs/Greeting", "instruments": [ { "start": 0, "sound": "tone" } ] }
  ],
  "snapshots": [ { "path": "snapshot:/Quiet", "buses": { "bus:/Music": -12 } } ]
})";

class AudioThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.WriteFile("tone.wav", MakeWav(Sine(1000, 0.5, kRate, kRate / 2)));
        // Constant signals make a gain readable straight from the output, and 0.2 for the loop
        // against 0.4 for the outro tells which of the two is sounding.
        rig.WriteFile("loop.wav", MakeWav(Constant(0.2f, kRate / 2)));
        rig.WriteFile("outro.wav", MakeWav(Constant(0.4f, kRate / 4)));
        rig.WriteFile("long.wav", MakeWav(Sine(1000, 0.5, kRate, 2 * kRate)));
        // A quiet first quarter, then louder: where a restart begins is heard.
        std::vector<float> steps = Constant(0.1f, kRate);
        std::fill(steps.begin() + kRate / 4, steps.end(), 0.3f);
        rig.WriteFile("steps.wav", MakeWav(steps));
    }
    // Kept out of SetUp because several tests need other banks, or none.
    void StartWithBanks() {
        rig.BuildMasterBanks(kMasterJson);
        rig.Mount();
        ASSERT_TRUE(rig.Start());
    }
    Symbol Key(const char* path) { return rig.Thread().LookupEventGuidKey(Symbol(path)); }
    // Looks the key up on the running thread; a kind of 0 plays an event and 1 a snapshot.
    void PlayEvent(int32_t id, const char* path, int kind = 0, bool report = false) {
        PlayEventKey(id, path, Key(path), kind, report);
    }
    // With the key looked up beforehand.
    void PlayEventKey(int32_t id, const char* path, Symbol key, int kind = 0, bool report = false) {
        // The path only decides the looping flag here; the event itself is chosen by the key. This
        // lets the restart test send keys it took before the shutdown.
        CreateEventChannelMsg msg;
        // The game side marks looping sounds; they outlive a middleware restart.
        msg.mParams.mbLooping = std::string(path) == "/Music" || std::string(path) == "/Steps";
        msg.mChannelId = id;
        msg.mEventName = key;
        msg.mParams.mChannelId = id;
        msg.mParams.mbReportStart = report;
        msg.mKind = kind;
        rig.Send(K::kCreateEventChannel, msg);
    }
    // Takes all returned messages and keeps only the state, so anything else a test wants to see
    // must be collected before this call.
    AudioThreadStateMsg State() {
        for (const Returned& r : rig.TakeReturned())
            if (r.mKey == K::kAudioThreadState) return r.As<AudioThreadStateMsg>();
        ADD_FAILURE() << "no state message";
        return {};
    }
    std::vector<int32_t> Ended() {
        std::vector<int32_t> ids;
        for (const Returned& r : rig.Returns(K::kChannelNotifications))
            ids.push_back(r.As<ChannelReportMsg>().mChannelId);
        return ids;
    }

    SoundRig rig{QV_BANK_BUILD};
};

TEST_F(AudioThreadTest, BothMasterBanksStartStudioMode) {
    StartWithBanks();
    const AudioThreadStateMsg s = State();
    EXPECT_EQ(s.mbFailed, 0);
    EXPECT_EQ(s.mbStudioMode, 1);
    EXPECT_FALSE(Key("/OneShot").IsEmpty());
    EXPECT_FALSE(Key("/Quiet").IsEmpty());
    EXPECT_EQ(rig.Thread().GetLanguageEventGuids().size(), 1u);
    // "/Langs/Greeting" is the only event of the bank that is listed as a language event.
    EXPECT_EQ(rig.Thread().GetLanguageEventGuids().begin()->second.mPathText, String("/Langs/Greeting"));
    EXPECT_NE(rig.Thread().GetStandardBus(1), nullptr);
    EXPECT_EQ(rig.Thread().GetDefaultBus(), rig.Thread().GetStandardBus(4));
}

// The master bank alone is not enough for studio mode. Start-up still succeeds, with five buses
// that do not come from the bank.
TEST_F(AudioThreadTest, WithoutTheStringsBankTheBusesAreLowLevel) {
    rig.BuildBank(kMasterJson, "Master Bank.bank");
    rig.Mount();
    ASSERT_TRUE(rig.Start());
    const AudioThreadStateMsg s = State();
    EXPECT_EQ(s.mbFailed, 0);
    EXPECT_EQ(s.mbBusesFromBusHolder, 0);
    EXPECT_EQ(s.mbStudioMode, 0);
    EXPECT_EQ(rig.Thread().GetBuses().size(), 5u);
}

TEST_F(AudioThreadTest, AFailedStringsBankUnloadsTheMasterBankAgain) {
    rig.BuildBank(kMasterJson, "Master Bank.bank");
    // These 64 equal bytes are no bank, so loading the second file fails after the master bank has
    // been loaded.
    rig.WriteFile("Master Bank.strings.bank", std::vector<uint8_t>(64, 0x5A));
    rig.Mount();
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(State().mbStudioMode, 0);
    // Starts at -1, so a call that fails to write the count is not mistaken for a count of 0.
    int banks = -1;
    rig.Thread().GetStudio()->getBankCount(&banks);
    EXPECT_EQ(banks, 0);
    EXPECT_TRUE(rig.Thread().GetEventGuids().empty());
}

TEST_F(AudioThreadTest, AMiddlewareThatCannotStartReportsFailure) {
    rig.Mount();
    // Has to be set before the start, which sizes the pool from it; 4096 bytes are too few for the
    // middleware.
    rig.Thread().GetSettings().mPoolBytes = 4096;
    EXPECT_FALSE(rig.Start());
    const AudioThreadStateMsg s = State();
    EXPECT_EQ(s.mbFailed, 1);
    EXPECT_EQ(s.mbStudioMode, 0);
}

TEST_F(AudioThreadTest, AThreadThatCannotBeCreatedFailsStartUp) {
    rig.Mount();
    // The creator is global, so it is put back right after the call. The check in between is an
    // EXPECT, which does not leave the test before that happens.
    SetThreadCreator([](const ThreadParams&) -> ::Thread* { return nullptr; });
    EXPECT_FALSE(rig.Thread().Start());
    SetThreadCreator(nullptr);
    const AudioThreadStateMsg s = State();
    EXPECT_EQ(s.mbFailed, 1);
}

TEST_F(AudioThreadTest, AOneShotEventPlaysAndItsEndIsReported) {
    StartWithBanks();
    // Removes the start-up messages, so what is read later belongs to the event.
    rig.TakeReturned();
    PlayEvent(7, "/OneShot", 0, true);
    ASSERT_TRUE(rig.StepUntilAudible());
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(Rms(rig.Run(200), 0), 0.5 / std::sqrt(2.0), 0.05);
    rig.Run(800);
    const std::vector<Returned> all = rig.TakeReturned();
    bool started = false, ended = false;
    for (const Returned& r : all) {
        // The key name misleads: a start is reported under kChannelEnded, with a flag of 1 if the
        // event started and 0 if it could not. The end of the channel comes as
        // kChannelNotifications.
        if (r.mKey == K::kChannelEnded) started = r.As<ChannelReportMsg>().mbFlag == 1;
        if (r.mKey == K::kChannelNotifications) ended = r.As<ChannelReportMsg>().mChannelId == 7;
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(ended);
}

TEST_F(AudioThreadTest, AnUnknownEventReportsStartedFalse) {
    StartWithBanks();
    rig.TakeReturned();
    CreateEventChannelMsg msg;
    msg.mChannelId = 3;
    msg.mEventName = Symbol("{00000000-0000-0000-0000-000000000000}");
    msg.mParams.mChannelId = 3;
    msg.mParams.mbReportStart = true;
    rig.Send(K::kCreateEventChannel, msg);
    rig.Run(60);
    const std::vector<Returned> ended = rig.Returns(K::kChannelEnded);
    // Exactly one report is expected, since a sender waiting for the start gets its answer from
    // it.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].As<ChannelReportMsg>().mbFlag, 0);
}

// Stops, each measured on what is rendered just after the request.
struct StopCase {
    const char* name;
    const char* event;
    int playMs;
    bool paused;
    // Judged on the window from 40 to 100 ms after the stop was sent, not on whether the channel
    // still exists.
    bool audibleAfter;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class AudioThreadStops : public AudioThreadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AudioThreadStops, StopsAsTheRulesSay) {
    const StopCase& c = GetParam();
    StartWithBanks();
    PlayEvent(1, c.event);
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(c.playMs);
    if (c.paused) {
        rig.Send(K::kPauseChannel, ChannelFlagMsg{1, 1, {}});
        rig.Run(40);
    }
    rig.Send(K::kStopChannel, ChannelIdMsg{1});
    // Gives the stop time to be handled and any short ramp time to end before the level is
    // measured.
    rig.Run(40);
    const double after = Rms(rig.Run(60), 0);
    if (c.audibleAfter)
        EXPECT_GT(after, 0.05) << c.name;
    else
        EXPECT_LT(after, 0.01) << c.name;
    // Long enough for the slowest case: "/Soft" may play up to 500 ms of its loop and then 250 ms
    // of outro.
    rig.Run(1000);
    EXPECT_TRUE(rig.Thread().GetChannels().empty()) << c.name;
}

// Both one-shots are stopped after about 200 ms. "/OneShot" lasts 500 ms, so some 300 ms remain
// and it may finish; "/Long" lasts two seconds, so about 1800 ms remain and it is cut. Paused,
// even "/OneShot" is cut.
const StopCase kStops[] = {
    {"OneShotInsideTheTailPlaysToItsEnd", "/OneShot", 200, false, true},
    {"OneShotOutsideTheTailStopsAtOnce", "/Long", 200, false, false},
    {"LoopingEventStopsAtOnce", "/Music", 200, false, false},
    {"PausedOneShotStopsAtOnce", "/OneShot", 200, true, false},
    {"StopTriggerLetsTheLoopPlayOn", "/Soft", 100, false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, AudioThreadStops, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioThreadTest, StopTriggerAndCueLeaveTheLoopForTheOutro) {
    StartWithBanks();
    for (const char* event : {"/Soft", "/Cue"}) {
        PlayEvent(2, event);
        ASSERT_TRUE(rig.StepUntilAudible());
        rig.Run(200);
        rig.Send(K::kStopChannel, ChannelIdMsg{2});
        const std::vector<float> out = rig.Run(800);
        // The output is interleaved stereo, so every second sample is the left channel. One sample
        // between 0.38 and 0.42 is enough, as the loop at 0.2 never gets there.
        bool outro = false;
        for (size_t i = 0; i < out.size() / 2; ++i)
            outro |= std::fabs(out[2 * i] - 0.4f) < 0.02f;
        EXPECT_TRUE(outro) << event;
        rig.Run(200);
        // Also needed for the next round, which plays under the same id.
        EXPECT_TRUE(rig.Thread().GetChannels().empty()) << event;
    }
}

TEST_F(AudioThreadTest, FadesRunInSequenceAndAZeroDurationTakesAMillisecond) {
    StartWithBanks();
    PlayEvent(4, "/Music");
    ASSERT_TRUE(rig.StepUntilAudible());
    AudioThread::Channel* channel = rig.Thread().FindChannelByGameId(4);
    ASSERT_NE(channel, nullptr);
    const int32_t first = channel->AddFade(-1, -6.0f, 0.2f);
    const int32_t second = channel->AddFade(-1, -6.0f, 0.0f);
    EXPECT_FLOAT_EQ(channel->GetFades().at(second).mfDuration, 0.001f);
    rig.Run(100);
    // Halfway through 0.2 s the first fade stands at half of its -6 dB. The second waits for it to
    // end and so still contributes 0.
    EXPECT_NEAR(channel->GetFades().at(first).Current(), -3.0f, 0.4f);
    EXPECT_FLOAT_EQ(channel->GetFades().at(second).Current(), 0.0f);
    rig.Run(200);
    // Finished fades keep counting: -6 and -6 dB add up to -12 dB, a gain of 10^-0.6, about 0.25.
    // The level of 0.2 then comes out near 0.05.
    EXPECT_NEAR(channel->GetFadeGain(), std::pow(10.0f, -0.6f), 0.01f);
    const std::vector<float> out = rig.Run(100);
    EXPECT_NEAR(Rms(out, 0), 0.2 * std::pow(10.0, -0.6), 0.01);
}

TEST_F(AudioThreadTest, ASnapshotAtHalfVolumeHalvesItsBusOffset) {
    StartWithBanks();
    PlayEvent(5, "/Music");
    ASSERT_TRUE(rig.StepUntilAudible());
    // The reference has to be taken before the snapshot starts, as the result is a ratio of the
    // two levels.
    const double full = Rms(rig.Run(100), 0);
    CreateEventChannelMsg snap;
    snap.mChannelId = 6;
    snap.mEventName = Key("/Quiet");
    // The volume scales the snapshot's offset in dB: half of -12 dB is -6 dB, so the music drops
    // to about half its level.
    snap.mParams.mfVolume = 0.5f;
    snap.mKind = 1;
    rig.Send(K::kCreateEventChannel, snap);
    rig.Run(300);
    const double ducked = Rms(rig.Run(100), 0);
    EXPECT_NEAR(20 * std::log10(ducked / full), -6.0, 0.5);
}

TEST_F(AudioThreadTest, AfterAShutdownAndRestartEventsStartFromTheBeginning) {
    StartWithBanks();
    // The keys are taken while the banks are loaded and then used in the gap, when there is no
    // middleware.
    const Symbol steps = Key("/Steps"), oneShot = Key("/OneShot");
    PlayEvent(8, "/Steps");
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(500);
    // Shows that the event is well into its loop, so the quiet level after the restart can only
    // come from a new beginning.
    EXPECT_NEAR(Rms(rig.Run(100), 0), 0.3, 0.02);  // past the quiet quarter
    EXPECT_EQ(rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_EQ(rig.Thread().GetStudio(), nullptr);
    // The gap: every pass and message runs without the middleware.
    rig.Run(100);
    PlayEventKey(9, "/OneShot", oneShot);
    PlayEventKey(10, "/Steps", steps);
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(4));
    // Bus 1 is the music bus. The volume is kept while there is no middleware and applied when it
    // returns, hence the factor 0.75 below.
    rig.Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.75f});
    rig.SendB(K::kSuspendMixer, ByteMsg{0});
    rig.Run(100);
    // The reply starts at -1, so the 0 must have been written by the thread: a request in the gap
    // is answered and leaves nobody waiting.
    EXPECT_EQ(rig.Request(K::kGetEventLength, KeyRequestMsg{nullptr, oneShot}, -1.0f), 0.0f);
    // A second shutdown with nothing running is answered like the first.
    EXPECT_EQ(rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_EQ(rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    ASSERT_NE(rig.Thread().GetStudio(), nullptr);
    // Both looping events start again together, from their quiet beginning,
    // on the music bus at the gain set in the gap; the one-shot made in the
    // gap is gone.
    ASSERT_TRUE(rig.StepUntilAudible(200, 10));
    // Two copies of the quiet part at the bus gain: 2 * 0.1 * 0.75 = 0.15. The window fits into
    // the first 250 ms, before the signal gets louder.
    EXPECT_NEAR(Rms(rig.Run(150, 10), 0), 2 * 0.1 * 0.75, 0.02);
    rig.Run(150, 10);
    // More than 300 ms after the start both copies are in the louder part: 2 * 0.3 * 0.75 = 0.45.
    // Copies that began at different times would not fit both levels.
    EXPECT_NEAR(Rms(rig.Run(100), 0), 2 * 0.3 * 0.75, 0.03);
    EXPECT_NE(rig.Thread().FindChannelByGameId(8), nullptr);
    EXPECT_NE(rig.Thread().FindChannelByGameId(10), nullptr);
    EXPECT_EQ(rig.Thread().FindChannelByGameId(9), nullptr);
}

TEST_F(AudioThreadTest, AFailedRestartStaysDownUntilOneSucceeds) {
    StartWithBanks();
    PlayEvent(1, "/Music");
    ASSERT_TRUE(rig.StepUntilAudible());
    // A restart while running only replies: the same middleware plays on.
    audio::System* const running = rig.Thread().GetCore();
    EXPECT_EQ(rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_EQ(rig.Thread().GetCore(), running);
    EXPECT_GT(Rms(rig.Run(60), 0), 1e-3);
    // The heap bytes the pool holds follow it through every restart.
    EXPECT_EQ(GetPoolMemoryHeld(), rig.Thread().GetSettings().mPoolBytes);
    EXPECT_EQ(rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    rig.Thread().GetSettings().mPoolBytes = 4096;  // too small to start
    // The reply says only that the request was handled. It is 1 for this failed restart too, so
    // success has to be read from IsMiddlewareReleased.
    EXPECT_EQ(rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_TRUE(rig.Thread().IsMiddlewareReleased());
    EXPECT_EQ(rig.Thread().GetCore(), nullptr);
    // A failed start gives its pool back, so the accounting must not keep the 4096 bytes.
    EXPECT_EQ(GetPoolMemoryHeld(), 0);
    EXPECT_LT(Rms(rig.Run(100), 0), 1e-6);
    rig.Thread().GetSettings().mPoolBytes = 48 << 20;
    EXPECT_EQ(rig.Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    EXPECT_FALSE(rig.Thread().IsMiddlewareReleased());
    EXPECT_EQ(GetPoolMemoryHeld(), 48 << 20);
    // The looping event sent before the shutdown outlived the failed restart and sounds again
    // without a new message.
    EXPECT_TRUE(rig.StepUntilAudible());
}

TEST_F(AudioThreadTest, WithoutAnSfxBusTheDefaultBusIsTheMaster) {
    rig.BuildMasterBanks(
        R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" }, { "path": "bus:/Music" } ] })");
    rig.Mount();
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Thread().IsStudioMode());
    ASSERT_NE(rig.Thread().GetStandardBus(0), nullptr);
    EXPECT_EQ(rig.Thread().GetDefaultBus(), rig.Thread().GetStandardBus(0));
    // Index 4 is the bus that would be the SFX bus. The bank has none, so the slot falls back to
    // the master, while the music bus keeps its own slot.
    EXPECT_EQ(rig.Thread().GetStandardBus(4), rig.Thread().GetStandardBus(0));
    EXPECT_EQ(rig.Thread().GetStandardBus(1)->mIndex, 1);
}

TEST_F(AudioThreadTest, InStudioModeAReverbTargetIsKeptAndNeverApplied) {
    StartWithBanks();
    audio::ReverbProperties before;
    rig.Thread().GetCore()->getReverbProperties(0, &before);
    rig.Send(K::kSetReverbTarget, ReverbPresetToTarget(11));
    rig.Run(600);
    // The target is stored although the reverb does not change: the blend value stays at 0 and the
    // core's properties are equal before and after the 600 ms.
    EXPECT_FALSE(ReverbTarget::Differs(rig.Thread().GetReverbTarget(), ReverbPresetToTarget(11)));
    EXPECT_EQ(rig.Thread().GetReverbT(), 0.0f);
    audio::ReverbProperties after;
    rig.Thread().GetCore()->getReverbProperties(0, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(AudioThreadTest, StoppingInTheGapIsClean) {
    StartWithBanks();
    PlayEvent(1, "/Music");
    rig.Run(100);
    EXPECT_EQ(rig.Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    rig.Run(40);
    // Stopping has to release the channels although the middleware they played on is already gone.
    rig.Thread().StopStepped();
    EXPECT_TRUE(rig.Thread().GetChannels().empty());
}

// The real thread, with the layer's threads beside it (the TSan build runs the *Threads suites).
using AudioThreadThreads = AudioThreadTest;

TEST_F(AudioThreadThreads, TheRunningThreadStartsServesARequestAndStops) {
    rig.BuildMasterBanks(kMasterJson);
    rig.Mount();
    // The real thread runs on real time, so the stepped clock is taken out before the start and
    // put back after the thread has stopped.
    RemoveClock();
    ASSERT_TRUE(rig.Thread().Start());
    AudioThreadStateMsg state;
    bool got = false;
    // The state arrives from another thread at an unknown moment, so it is polled for, with about
    // a second of sleeping before the test gives up.
    for (int i = 0; i < 500 && !got; ++i) {
        for (const Returned& r : rig.TakeReturned())
            if (r.mKey == K::kAudioThreadState) {
                state = r.As<AudioThreadStateMsg>();
                got = true;
            }
        if (!got) os::SleepMs(2);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(state.mbStudioMode, 1);
    Symbol key;
    KeyRequestMsg lookup;
    lookup.mKey = Symbol("/Music");
    // Sent from the test's thread and served by the audio thread; the key must be filled in when
    // the call returns true.
    ASSERT_TRUE(rig.Thread().SendRequest(K::kLookupEventGuid, lookup, &key));
    EXPECT_FALSE(key.IsEmpty());
    rig.Thread().Stop();
    EXPECT_FALSE(rig.Thread().IsRunning());
    InstallClock();
}

}  // namespace audiothread_test
