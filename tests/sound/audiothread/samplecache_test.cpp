// The sample cache: references and keep-alive requests, expiry by frame and
// by memory pressure, preloads, sounds released while they open, sounds out
// of memory, missing files, sounds that vanish under playing channels, and
// sample banks: partial unloads and banks given up under playing events.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "platform/audio/audiotestutil.h"
#include "support/soundrig.h"

namespace samplecache_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
namespace K = AudioMessageKey;

class SampleCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The requests' keep-until frames below count from frame 0, whatever
        // frames the tests run before left behind.
        SetEngineFrame(0);
        rig.WriteFile("tone.wav", MakeWav(Constant(0.5f, kRate)));
        rig.WriteFile("hiss.wav", MakeWav(Constant(0.25f, kRate / 2)));
        rig.WriteFile("long.wav", MakeWav(Constant(0.1f, kRate * 12)));
        rig.WriteFile("short.wav", MakeWav(Constant(0.1f, kRate * 3)));
        rig.Mount();
    }
    void TearDown() override {
        SetMemoryInUseOverride(nullptr);
        SetEngineFrame(0);
    }
    void Start() { ASSERT_TRUE(rig.Start()); }
    SampleKey Key(const char* name, Symbol location = Symbol()) {
        return SampleKey{Symbol(name), location.IsEmpty() ? rig.mLocation->GetName() : location, 0};
    }
    AudioThread::SampleCache& Cache() { return rig.Thread().GetSampleCache(); }
    AudioThread::SampleCache::CacheEntry* Entry(const char* name, Symbol location = Symbol()) {
        return Cache().FindEntry(Key(name, location));
    }
    bool Opened(const char* name, Symbol location = Symbol()) {
        return rig.StepUntil([&] {
            AudioThread::SampleCache::CacheEntry* e = Entry(name, location);
            return e && !e->mbOpenPending.load();
        });
    }
    SoundRig rig{QV_BANK_BUILD};
};

// Two callers and the keep-alive request hold three references. Callers
// letting go leave the sound cached; the request's expiry, or a release at
// once of the last reference, lets it go.
TEST_F(SampleCacheTest, CallersAndTheKeepAliveRequestHoldReferences) {
    Start();
    for (const bool atOnce : {false, true}) {
        Cache().RequestSound(Key("tone.wav"), 0, 0.0f, -1.0f, 1000);
        Cache().RequestSound(Key("tone.wav"), 0, 0.0f, -1.0f, 1000);
        ASSERT_NE(Entry("tone.wav"), nullptr);
        EXPECT_EQ(Entry("tone.wav")->mRefCount, 3);
        ASSERT_TRUE(rig.StepUntil([&] { return bool(Cache().GetCachedSound(Key("tone.wav"), false)); }));
        Cache().ReleaseReference(Key("tone.wav"), false);
        Cache().ReleaseReference(Key("tone.wav"), false);
        rig.Step(20);
        ASSERT_NE(Entry("tone.wav"), nullptr);
        EXPECT_EQ(Entry("tone.wav")->mRefCount, 1);
        if (atOnce) {
            Cache().ReleaseReference(Key("tone.wav"), true);
        } else {
            SetEngineFrame(2000);  // the request's keep-until frame has passed
        }
        rig.Step(20);
        EXPECT_EQ(Entry("tone.wav"), nullptr) << atOnce;
        // A release at once leaves the request until its frame passes.
        EXPECT_EQ(Cache().GetRequests().size(), atOnce ? 1u : 0u);
        SetEngineFrame(2000);
        rig.Step(20);
        EXPECT_TRUE(Cache().GetRequests().empty());
        SetEngineFrame(0);
    }
}

// The mode decides the stream flag and whether the caller takes a reference
// (the keep-alive request always holds one); a mode past 3 is a compressed
// sample with a reference. A length request hands its flag byte on as the
// mode and, answered, gives back the reference it took, and only that one:
// in modes 2 and 3 it took none, and the keep-alive request keeps its own.
TEST_F(SampleCacheTest, TheModeChoosesStreamAndReference) {
    Start();
    struct Case {
        int32_t mode;
        bool stream;
        int32_t refs;
    };
    for (const Case& c : {Case{0, false, 2}, Case{1, true, 2}, Case{2, false, 1}, Case{3, true, 1},
                          Case{5, false, 2}}) {
        Cache().RequestSound(Key("tone.wav"), c.mode, 0.0f, -1.0f, 1000);
        ASSERT_NE(Entry("tone.wav"), nullptr) << c.mode;
        EXPECT_EQ(Entry("tone.wav")->mbStream, c.stream) << c.mode;
        EXPECT_EQ(Entry("tone.wav")->mRefCount, c.refs) << c.mode;
        ASSERT_TRUE(Opened("tone.wav"));
        Cache().ReleaseSoundNow(Key("tone.wav"));
        SetEngineFrame(2000);
        rig.Step(20);
        SetEngineFrame(0);
        ASSERT_EQ(Entry("tone.wav"), nullptr) << c.mode;
    }
    for (const uint8_t mode : {uint8_t(5), uint8_t(1), uint8_t(2)}) {
        rig.TakeReturned();
        rig.Send(K::kRequestSoundLength, RequestSoundLengthMsg{Symbol("hiss.wav"), rig.mLocation->GetName(), mode, {}});
        ASSERT_TRUE(rig.StepUntil([&] { return !rig.Returns(K::kSoundLength).empty(); })) << int(mode);
        ASSERT_NE(Entry("hiss.wav"), nullptr);
        EXPECT_EQ(Entry("hiss.wav")->mbStream, mode == 1) << int(mode);
        EXPECT_EQ(Entry("hiss.wav")->mRefCount, 1) << int(mode);  // the keep-alive request's
        Cache().ReleaseSoundNow(Key("hiss.wav"));
        SetEngineFrame(2000);
        rig.Step(20);
        SetEngineFrame(0);
    }
}

TEST_F(SampleCacheTest, ARequestForTheCurrentFrameGoesWhenTheFrameMovesOn) {
    Start();
    SetEngineFrame(5);
    Cache().RequestSound(Key("tone.wav"), 2, 0.0f, -1.0f, -1);
    ASSERT_EQ(Cache().GetRequests().size(), 1u);
    EXPECT_EQ(Cache().GetRequests().begin()->second.mKeepUntil, 5);
    ASSERT_TRUE(Opened("tone.wav"));
    EXPECT_NE(Entry("tone.wav"), nullptr);
    SetEngineFrame(6);
    rig.Step(20);
    EXPECT_TRUE(Cache().GetRequests().empty());
    EXPECT_EQ(Entry("tone.wav"), nullptr);
}

TEST_F(SampleCacheTest, MemoryPressureReleasesRequestsWithoutExpiry) {
    Start();
    SetEngineFrame(10);
    Cache().RequestSound(Key("tone.wav"), 2, 0.0f, -1.0f, 100);
    Cache().RequestSound(Key("hiss.wav"), 2, 0.0f, 1000.0f, 100);
    EXPECT_EQ(Cache().GetRequests().size(), 2u);
    rig.Step(20);
    EXPECT_EQ(Cache().GetRequests().size(), 2u);
    SetMemoryInUseOverride([]() -> int64_t { return AudioThread::SampleCache::kMemoryBudget + 1; });
    rig.Step(20);
    ASSERT_EQ(Cache().GetRequests().size(), 1u);
    EXPECT_EQ(Cache().GetRequests().begin()->first.mName, Symbol("hiss.wav"));
    SetMemoryInUseOverride(nullptr);
    // A keep-until frame in the past releases the other.
    SetEngineFrame(200);
    rig.Step(20);
    EXPECT_TRUE(Cache().GetRequests().empty());
}

TEST_F(SampleCacheTest, PreloadsCacheLongSoundsAsStreams) {
    Start();
    rig.Send(K::kLoadCachedSound,
             LoadCachedSoundMsg{Symbol("long.wav"), rig.mLocation->GetName(), 0, -1, 1000, {}});
    rig.Send(K::kLoadCachedSound,
             LoadCachedSoundMsg{Symbol("short.wav"), rig.mLocation->GetName(), 1, -1, 1000, {}});
    ASSERT_TRUE(rig.StepUntil([&] { return Entry("long.wav") && Entry("short.wav"); }));
    EXPECT_TRUE(Entry("long.wav")->mbStream);
    EXPECT_FALSE(Entry("short.wav")->mbStream);
    uint8_t idle = 0;
    Cache().IsIdle(&idle);
    EXPECT_EQ(idle, 1);
}

// Released while its file is still being read, a sound goes on the first
// tick after it opened; taken back before that tick, it is ready at once.
TEST_F(SampleCacheTest, ASoundReleasedWhileOpeningGoesOnceOpenedOrComesBackReady) {
    Start();
    GateLocation& gate = rig.MountGate("<Gate>/", {"tone.wav"});
    const Symbol at = gate.GetName();
    for (const bool takenBack : {false, true}) {
        gate.mbShut = true;
        Cache().RequestSound(Key("tone.wav", at), 2, 0.0f, -1.0f, 1000);
        ASSERT_TRUE(rig.StepUntil([&] { return gate.mReads.load() > 0; }));
        Cache().ReleaseReference(Key("tone.wav", at), true);
        ASSERT_NE(Entry("tone.wav", at), nullptr);
        EXPECT_EQ(Entry("tone.wav", at)->mState.load(), eSampleEntry_Releasing);
        rig.Run(60);
        EXPECT_NE(Entry("tone.wav", at), nullptr);  // still opening: kept
        gate.mbShut = false;
        while (Entry("tone.wav", at)->mbOpenPending.load())
            SoundRig::SleepBriefly();
        if (takenBack) {
            Cache().RequestSound(Key("tone.wav", at), 2, 0.0f, -1.0f, 1000);
            EXPECT_EQ(Entry("tone.wav", at)->mState.load(), eSampleEntry_Ready);
            EXPECT_TRUE(Cache().GetCachedSound(Key("tone.wav", at), false));
        } else {
            rig.Step(20);
            EXPECT_EQ(Entry("tone.wav", at), nullptr);
        }
        Cache().ReleaseSoundNow(Key("tone.wav", at));
        SetEngineFrame(2000);  // the keep-alive request goes too
        rig.Step(20);
        SetEngineFrame(0);
        gate.mReads = 0;
    }
}

TEST_F(SampleCacheTest, MissingFilesFailTheChannelAndAnswerLengthZero) {
    Start();
    rig.TakeReturned();
    rig.PlayLowLevel(4, "absent.wav");
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(4) == nullptr; }));
    EXPECT_EQ(
        rig.Request(K::kGetSoundLength,
                    GetSoundLengthMsg{nullptr, Symbol("absent.wav"), rig.mLocation->GetName(), 0, {}}, -1.0f),
        0.0f);
    EXPECT_FLOAT_EQ(
        rig.Request(K::kGetSoundLength,
                    GetSoundLengthMsg{nullptr, Symbol("tone.wav"), rig.mLocation->GetName(), 0, {}}, -1.0f),
        1.0f);
}

// A pool too small for the file: the entry runs out of memory; a length
// request answers 0 at once, and every later request opens the file again.
TEST_F(SampleCacheTest, ASoundOutOfMemoryAnswersLengthZeroAndIsMadeAgain) {
    rig.WriteFile("huge.wav", MakeWav(Constant(0.1f, 3 << 20)));
    rig.Thread().GetSettings().mPoolBytes = 4 << 20;
    Start();
    GateLocation& gate = rig.MountGate("<Gate>/", {"huge.wav"});
    const Symbol at = gate.GetName();
    rig.PlayLowLevel(7, "huge.wav", true, Symbol(), at);
    // Settled: the channel waits in Loading (a first update that found the
    // entry out of memory asked for it once more). The next frame takes the
    // channel's requests, kept for the current frame only.
    ASSERT_TRUE(rig.StepUntil([&] {
        AudioThread::SampleCache::CacheEntry* e = Entry("huge.wav", at);
        AudioThread::Channel* c = rig.Thread().FindChannelByGameId(7);
        return e && e->mState.load() == eSampleEntry_OutOfMemory && !e->mbOpenPending.load() && c &&
               c->GetState() == eChannelState_Loading;
    }));
    SetEngineFrame(1);
    rig.Step(20);
    EXPECT_TRUE(Cache().GetRequests().empty());
    const int opens = gate.mOpens.load();
    EXPECT_GE(opens, 1);
    EXPECT_EQ(
        rig.Request(K::kGetSoundLength, GetSoundLengthMsg{nullptr, Symbol("huge.wav"), at, 0, {}}, -1.0f),
        0.0f);
    EXPECT_EQ(gate.mOpens.load(), opens);            // answered without an open
    EXPECT_EQ(Entry("huge.wav", at)->mRefCount, 1);  // the channel's
    // A later request opens the file again; with an expiry time it outlasts
    // the memory pressure its failure raises.
    Cache().RequestSound(Key("huge.wav", at), 2, 0.0f, 1000.0f, 1000);
    EXPECT_EQ(Entry("huge.wav", at)->mRefCount, 2);
    EXPECT_TRUE(rig.StepUntil([&] {
        return gate.mOpens.load() == opens + 1 &&
               Entry("huge.wav", at)->mState.load() == eSampleEntry_OutOfMemory;
    }));
    rig.Step(20);
    EXPECT_EQ(Cache().GetRequests().size(), 1u);
    // The channel waits for its sound; stopped, it gives its one reference back.
    AudioThread::Channel* channel = rig.Thread().FindChannelByGameId(7);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetState(), eChannelState_Loading);
    // Its load step asks for the sound again without a second reference:
    // the channel holds the one it took when it was made, and gives back one.
    auto* low = dynamic_cast<AudioThread::LowLevelChannel*>(channel);
    ASSERT_NE(low, nullptr);
    ASSERT_TRUE(rig.Thread().IsCachedSoundOutOfMemory(Key("huge.wav", at)));
    low->BeginLoad();
    EXPECT_EQ(Entry("huge.wav", at)->mRefCount, 2);  // the request's and the channel's
    rig.Send(K::kStopChannel, ChannelIdMsg{7});
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(7) == nullptr; }));
    EXPECT_EQ(Entry("huge.wav", at)->mRefCount, 1);  // the request's
}

// Studio mode with sample banks each holding one looping event, "/" + name.
class SampleBankTest : public SampleCacheTest {
protected:
    void StartWithBanks(std::initializer_list<const char*> names) {
        rig.BuildMasterBanks(R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" } ] })");
        for (const char* name : names)
            rig.BuildBank(std::string(R"({ "name": ")") + name +
                              R"(", "audio": [ { "name": "t", "file": "tone.wav" } ],
                  "events": [ { "path": "event:/)" +
                              name + R"(", "instruments": [ { "start": 0, "sound": "t" } ],
                                "loop": { "start": 0, "end": 1000 } } ] })",
                          std::string(name) + ".bank");
        Start();
        ASSERT_TRUE(rig.Thread().IsStudioMode());
        for (const char* name : names)
            rig.Send(K::kAddSampleReference, SampleReferenceMsg{Symbol(std::string(name) + ".bank"),
                                                                rig.mLocation->GetName(), Symbol("owner")});
        // Ready once each bank is loaded and the maps built again know its event.
        WakeUntil([&] {
            size_t valid = 0;
            for (const auto& [key, bank] : Cache().GetBanks())
                valid += bank.mBank.isValid() && Cache().IsBankSettled(bank);
            for (const char* name : names)
                if (EventKey(name).IsEmpty()) return false;
            return valid == names.size();
        });
    }
    // Banks load and go in a woken pass, ahead of the queue-A messages it handles.
    template <class Done>
    void WakeUntil(Done done) {
        for (int i = 0; i < 50 && !done(); ++i) {
            rig.SendKey(K::kStampTime);
            rig.Step(20);
        }
        ASSERT_TRUE(done());
    }
    Symbol EventKey(const char* name) {
        return rig.Thread().LookupEventGuidKey(Symbol(std::string("/") + name));
    }
    void PlayEvent(int32_t id, const char* name, bool report) {
        CreateEventChannelMsg msg;
        msg.mChannelId = id;
        msg.mEventName = EventKey(name);
        msg.mParams.mChannelId = id;
        msg.mParams.mbLooping = true;
        msg.mParams.mbReportStart = report;
        rig.Send(K::kCreateEventChannel, msg);
    }
    bool Loaded(const char* name) {
        for (const auto& [key, bank] : Cache().GetBanks())
            if (key.mFirst == Symbol(std::string(name) + ".bank").GetCRC()) return bank.mBank.isValid();
        return false;
    }
};

// A partial unload keeps the sample banks whose events live channels that
// report their start still play; a full one unloads every bank. Both keep
// the records, so a restart loads them again.
TEST_F(SampleBankTest, APartialUnloadKeepsTheBanksOfReportingChannels) {
    ASSERT_NO_FATAL_FAILURE(StartWithBanks({"A", "B", "C"}));
    PlayEvent(1, "A", true);
    PlayEvent(2, "B", false);  // nothing plays C
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(40);
    Cache().UnloadBanks(false);
    EXPECT_TRUE(Loaded("A"));
    EXPECT_FALSE(Loaded("B"));
    EXPECT_FALSE(Loaded("C"));
    Cache().UnloadBanks(true);
    EXPECT_FALSE(Loaded("A"));
    EXPECT_EQ(Cache().GetBanks().size(), 3u);
}

// A bank given up under a playing event: its channel learns that its event
// went and says so when it ends; the other channel's event is still there.
TEST_F(SampleBankTest, AChannelWhoseBankGoesReportsItsEventUnloaded) {
    ASSERT_NO_FATAL_FAILURE(StartWithBanks({"A", "B"}));
    PlayEvent(1, "A", false);
    PlayEvent(2, "B", false);
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.TakeReturned();
    rig.Send(K::kReleaseSampleReference,
             SampleReferenceMsg{Symbol("A.bank"), rig.mLocation->GetName(), Symbol("owner")});
    WakeUntil([&] { return Cache().GetBanks().size() == 1u && EventKey("A").IsEmpty(); });
    auto* a = dynamic_cast<AudioThread::EventChannel*>(rig.Thread().FindChannelByGameId(1));
    auto* b = dynamic_cast<AudioThread::EventChannel*>(rig.Thread().FindChannelByGameId(2));
    if (a) {
        EXPECT_TRUE(a->IsEventUnloaded());
    }
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsEventUnloaded());
    ASSERT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(1) == nullptr; }));
    bool reported = false;
    for (const Returned& r : rig.Returns(K::kChannelNotifications)) {
        const auto report = r.As<ChannelReportMsg>();
        if (report.mChannelId == 1) reported = report.mbFlag == 1;
    }
    EXPECT_TRUE(reported);
}

TEST_F(SampleCacheTest, AVanishedSoundEndsItsChannel) {
    Start();
    rig.PlayLowLevel(3, "tone.wav");
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Send(K::kStopChannelsUsingSound, SoundKeyMsg{Symbol("tone.wav"), rig.mLocation->GetName()});
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(3) == nullptr; }));
    EXPECT_LT(Rms(rig.Run(40), 0), 1e-4);
}

TEST_F(SampleCacheTest, AVanishedLocationEndsTheChannelPlayingFromIt) {
    Start();
    rig.PlayLowLevel(1, "tone.wav");
    ASSERT_TRUE(rig.StepUntilAudible());
    ResourceGetRootLocation()->RemoveChild(Symbol("soundtest"), rig.mLocation.get());
    // The facade does this in a fence, as if it were the audio thread.
    Cache().DropEntriesOfVanishedLocations();
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(1) == nullptr; }));
    EXPECT_EQ(Entry("tone.wav"), nullptr);
    EXPECT_LT(Rms(rig.Run(40), 0), 1e-4);
    ResourceGetRootLocation()->AddChild(Symbol("soundtest"), 0, rig.mLocation.get());
}

}  // namespace samplecache_test
