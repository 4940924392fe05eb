// The sample cache: references and keep-alive requests, expiry by frame and
// by memory pressure, preloads, sounds released while they open, sounds out
// of memory, missing files, and sounds that vanish under playing channels.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/audiothread/soundengine.h"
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
    rig.Send(K::kStopChannel, ChannelIdMsg{7});
    EXPECT_TRUE(rig.StepUntil([&] { return rig.Thread().FindChannelByGameId(7) == nullptr; }));
    EXPECT_EQ(Entry("huge.wav", at)->mRefCount, 1);  // the request's
}

// A partial unload keeps the sample banks whose events live channels that
// report their start still play; a full one unloads every bank. Both keep
// the records, so a restart loads them again.
TEST_F(SampleCacheTest, APartialBankUnloadKeepsTheBanksOfReportingChannels) {
    rig.BuildMasterBanks(R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" } ] })");
    for (const char* name : {"A", "B", "C"})
        rig.BuildBank(std::string(R"({ "name": ")") + name +
                          R"(", "audio": [ { "name": "t", "file": "tone.wav" } ],
              "events": [ { "path": "event:/)" +
                          name + R"(", "instruments": [ { "start": 0, "sound": "t" } ],
                            "loop": { "start": 0, "end": 1000 } } ] })",
                      std::string(name) + ".bank");
    Start();
    ASSERT_TRUE(rig.Thread().IsStudioMode());
    for (const char* name : {"A.bank", "B.bank", "C.bank"})
        rig.Send(K::kAddSampleReference,
                 SampleReferenceMsg{Symbol(name), rig.mLocation->GetName(), Symbol("owner")});
    // Banks load in a woken pass, ahead of the queue-A messages it handles.
    const auto settled = [&] {
        int valid = 0;
        for (const auto& [key, bank] : Cache().GetBanks())
            valid += bank.mBank.isValid() && Cache().IsBankSettled(bank);
        return valid == 3 && !rig.Thread().LookupEventGuidKey(Symbol("/C")).IsEmpty();
    };
    for (int i = 0; i < 50 && !settled(); ++i) {
        rig.SendKey(K::kStampTime);
        rig.Step(20);
    }
    ASSERT_TRUE(settled());
    // A reports its start; B plays without; nothing plays C.
    for (const auto& [id, path, report] : {std::tuple{1, "/A", true}, std::tuple{2, "/B", false}}) {
        CreateEventChannelMsg msg;
        msg.mChannelId = id;
        msg.mEventName = rig.Thread().LookupEventGuidKey(Symbol(path));
        msg.mParams.mChannelId = id;
        msg.mParams.mbLooping = true;
        msg.mParams.mbReportStart = report;
        rig.Send(K::kCreateEventChannel, msg);
    }
    ASSERT_TRUE(rig.StepUntilAudible());
    rig.Run(40);
    const auto loaded = [&] {
        std::vector<bool> valid;
        for (const auto& [key, bank] : Cache().GetBanks())
            valid.push_back(bank.mBank.isValid());
        return valid;
    };
    const auto index = [&](const char* name) {
        size_t i = 0;
        for (const auto& [key, bank] : Cache().GetBanks()) {
            if (key.mFirst == Symbol(name).GetCRC()) return i;
            ++i;
        }
        return i;
    };
    Cache().UnloadBanks(false);
    std::vector<bool> expected(3, false);
    expected[index("A.bank")] = true;
    EXPECT_EQ(loaded(), expected);
    Cache().UnloadBanks(true);
    EXPECT_EQ(loaded(), std::vector<bool>(3, false));
    EXPECT_EQ(Cache().GetBanks().size(), 3u);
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
