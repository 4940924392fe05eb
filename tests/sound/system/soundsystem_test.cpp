// The sound system's facade: creation and destruction around the audio
// thread, a failed start-up answering empty, the version text, voice line
// lengths, the frame update's bank reconciliation and its wait for a lagging
// audio thread, and the sound data requests reaching the audio thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/voice/soundbankset.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiotestutil.h"
#include "sound/soundsystemfixture.h"

namespace soundsystem_test {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// One message from queue B. Adding and releasing a reference share the same payload, so only the
// key tells them apart.
struct Reference {
    Symbol key;
    SampleReferenceMsg msg;
};

class SoundSystemTest : public soundtest::SteppedSoundSystemTest {
protected:
    // What the last update published on queue B, taken as the thread would.
    static std::vector<Reference> TakeQueueB() {
        std::vector<Reference> out;
        // Swapping takes the published buffer away from the audio thread, which therefore never
        // acts on these messages. Null means that nothing was published and gives an empty list.
        AudioMessageBuffer* published = Audio().GetQueueB().SwapForReading();
        if (!published) return out;
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(published, &key, &cursor))
            out.push_back({key, ReadPayload<SampleReferenceMsg>(cursor)});
        // The buffer goes back empty; otherwise its old messages would still be in it the next
        // time it is used.
        published->Clear();
        return out;
    }
};

TEST_F(SoundSystemTest, CreatingTwiceKeepsTheFirstAndDestroyingTwiceIsHarmless) {
    EXPECT_FALSE(SoundSystem::IsCreated());
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    SoundSystem* first = SoundSystem::Get();
    EXPECT_TRUE(System().mbAudioStatusValid);
    EXPECT_FALSE(System().mbAudioStartFailed);
    // The audio thread works on the system's own wave table through this pointer and has no copy,
    // so the table has to outlive the thread's use of it.
    EXPECT_EQ(Audio().mpWaveTable, &System().mWaveTable);
    EXPECT_EQ(SoundData::DefaultPropertyHandle().GetObjectName(), Symbol(SoundData::kDefaultsFile));
    SoundSystem::Create();
    // The second call must keep the same object, since a replacement would lose all held banks and
    // leave callers with a stale pointer.
    EXPECT_EQ(SoundSystem::Get(), first);
    SoundSystem::Destroy();
    EXPECT_FALSE(SoundSystem::IsCreated());
    EXPECT_TRUE(SoundData::DefaultPropertyHandle().IsEmpty());
    SoundSystem::Destroy();
    EXPECT_FALSE(SoundSystem::IsCreated());
}

// A scene's "Scene Audio Event Banks": the area's start-up registers the
// loader with the scene keys; the banks held under the scene's name are let
// go and the array's asked for under it; a value of another type is passed over.
TEST_F(SoundSystemTest, AScenesEventBanksLoadUnderTheScenesName) {
    SoundEngine::Install();
    const auto load = SceneProperties::GetServices().mpLoadEventBanks;
    ASSERT_NE(load, nullptr);
    SoundSystem::Create();
    Scene scene;
    scene.mName = "bank.scene";
    const Symbol owner("bank.scene");
    // Planted as already held, so that the load has something to replace under the same owner.
    System().mHeldBanks[owner] = {Symbol("Old.bank")};
    DCArray<SoundBankFileName> banks;
    banks.PushBack(SoundBankFileName(Symbol("Music.bank")));
    banks.PushBack(SoundBankFileName(Symbol("Voices.bank")));
    // The pointer leads to a real bank array but the type given is int32_t. The loader must go by
    // the type description and touch neither set.
    load(&scene, &banks, GetMetaClassDescription<int32_t>());
    EXPECT_TRUE(System().mBanksToLoad[owner].empty());
    EXPECT_TRUE(System().mBanksToRelease[owner].empty());
    load(&scene, &banks, GetMetaClassDescription<DCArray<SoundBankFileName>>());
    // The old bank is queued for release and the two new ones for loading; nothing is sent until
    // an update reconciles the sets.
    EXPECT_EQ(System().mBanksToRelease[owner], (std::set<Symbol>{Symbol("Old.bank")}));
    EXPECT_EQ(System().mBanksToLoad[owner], (std::set<Symbol>{Symbol("Music.bank"), Symbol("Voices.bank")}));
}

// A closing scene lets go of the banks held under its name, and an exclusive
// open has the buses take their settings again: the area's start-up fills
// both scene slots, which do nothing without a sound system.
TEST_F(SoundSystemTest, AClosingSceneLetsGoOfItsBanks) {
    SoundEngine::Install();
    const Scene::Services& services = Scene::GetServices();
    ASSERT_NE(services.mpUnloadSoundBanks, nullptr);
    ASSERT_NE(services.mpReloadSoundBuses, nullptr);
    Scene scene;
    scene.mName = "bank.scene";
    services.mpUnloadSoundBanks(&scene);  // no sound system: nothing to do
    services.mpReloadSoundBuses();
    SoundSystem::Create();
    const Symbol owner("bank.scene");
    const Symbol other("other.scene");
    System().mHeldBanks[owner] = {Symbol("Music.bank")};
    // A second owner as a control: closing one scene must not release what another name holds.
    System().mHeldBanks[other] = {Symbol("Voices.bank")};
    Scene::Close(&scene);
    EXPECT_EQ(System().mBanksToRelease[owner], (std::set<Symbol>{Symbol("Music.bank")}));
    EXPECT_TRUE(System().mBanksToRelease[other].empty());
}

// The engine's steps give the movies the audio layer the sound system runs,
// once its audio thread reported it up, and take it back at shutdown.
TEST_F(SoundSystemTest, MoviesPlayThroughTheRunningSystemsAudioLayer) {
    SoundEngine::Install();
    EXPECT_EQ(HLSPlayer_MediaEngine::GetAudioSystem(), nullptr);
    // The slots are called by phase and name, as the engine's steps would. Install has to come
    // first, because it registers them.
    EngineSteps::CallSlot(ePhase_Initialize, "44");
    ASSERT_TRUE(SoundSystem::IsCreated());
    // Creating the system is not enough: it is the frame step that hands the core to the movies,
    // so it runs before the check.
    EngineSteps::CallSlot(ePhase_Frame, "6.1");
    ASSERT_NE(Audio().GetCore(), nullptr);
    EXPECT_EQ(HLSPlayer_MediaEngine::GetAudioSystem(), Audio().GetCore());
    // The shutdown step must both destroy the system and clear the movies' pointer, which would
    // otherwise refer to a core that is gone.
    EngineSteps::CallSlot(ePhase_Shutdown, "25");
    EXPECT_FALSE(SoundSystem::IsCreated());
    EXPECT_EQ(HLSPlayer_MediaEngine::GetAudioSystem(), nullptr);
    // The slots are static and would stay registered for later tests.
    EngineSteps::ClearSlots();
}

TEST_F(SoundSystemTest, AFailedStartUpAnswersEmptyAndSendsNothing) {
    // Outside stepped mode creation asks the thread creator for a real thread. The null it gets
    // back makes the start-up fail, while the system object itself still exists.
    SoundSystem::SetStepped(false);
    SetThreadCreator([](const ThreadParams&) -> ::Thread* { return nullptr; });
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    EXPECT_TRUE(System().mbAudioStartFailed);
    // Queries must answer with zero or an empty GUID, as no audio thread is there to reply.
    EXPECT_EQ(SoundSystem::GetEventLength(Symbol("/event")), 0.0f);
    EXPECT_TRUE(SoundSystem::LookupEventGuid(Symbol("/event")).IsEmpty());
    EXPECT_EQ(SoundSystem::GetSoundLength(Symbol("a.wav"), Symbol("here"), 0), 0.0f);
    SoundSystem::LoadEventBank(Symbol("music.bank"), Symbol("Script"));
    SoundSystem::UnloadEventSamples(Symbol("a.wav"), Symbol("here"));
    SoundSystem::LoadCachedSound(0, Symbol("a.wav"), Symbol("here"), 0.0f, -1.0f, false);
    SoundSystem::SetMasterMuted(true);
    SoundSystem::Update();
    // Neither the requests nor the update may leave messages behind, because nobody would ever
    // read them. The free slot shows that nothing was published either.
    EXPECT_TRUE(Audio().GetQueueA().GetWriteBuffer()->IsEmpty());
    EXPECT_TRUE(Audio().GetQueueB().GetWriteBuffer()->IsEmpty());
    EXPECT_TRUE(Audio().GetQueueA().IsPublishedSlotFree());
}

// FMOD packs its version into hexadecimal digits that are meant to be read as decimal: 0x10 prints
// as 10, not 16. The argument decides whether the last part, 02, is added.
TEST_F(SoundSystemTest, TheVersionTextReadsTheHexadecimalDigitsAsDecimal) {
    EXPECT_EQ(SoundSystem::GetFMODVersionString(true), String("1.10.02"));
    EXPECT_EQ(SoundSystem::GetFMODVersionString(false), String("1.10"));
}

// A line's id is looked up as a file name, 12 becoming "12.wav", while a name is used exactly as
// given. No speaker is passed, so the lookup has to go through all of them, and an unknown line
// has length 0.
TEST_F(SoundSystemTest, VoiceLineLengthsComeFromTheWaveTableOfAnySpeaker) {
    SoundSystem::Create();
    SoundBankWaveMap lines;
    lines.mWaveMap[Symbol("12.wav")].fLengthSeconds = 3.5f;
    lines.mWaveMap[Symbol("hello")].fLengthSeconds = 1.25f;
    System().mWaveTable.mSpeakers[Symbol("Alice")][Symbol("a.bank")] =
        Ptr<SoundBankWaveMap>(new SoundBankWaveMap(lines));
    EXPECT_FLOAT_EQ(SoundSystem::GetVoiceLengthById(12), 3.5f);
    EXPECT_FLOAT_EQ(SoundSystem::GetVoiceLengthByName(Symbol("hello")), 1.25f);
    EXPECT_EQ(SoundSystem::GetVoiceLengthById(13), 0.0f);
}

TEST_F(SoundSystemTest, TheUpdateTurnsBankRequestsIntoSampleReferences) {
    // These three exist as resources, so a location can be found for them. "nowhere.bank" is
    // deliberately not written.
    for (const char* bank : {"a.bank", "b.bank", "c.bank"})
        WriteResource(bank, {0});
    SoundSystem::Create();
    const Symbol scene("town.scene"), where = location->GetName();
    const Symbol a("a.bank"), b("b.bank"), c("c.bank");

    SoundSystem::LoadEventBank(a, scene);
    SoundSystem::LoadEventBank(c, scene);
    SoundSystem::UnloadEventBank(c, scene);  // asked both ways in one frame: neither
    SoundSystem::LoadEventBank(Symbol("nowhere.bank"), scene);
    // Any request unsettles the banks at once; only an update that has sent everything settles
    // them again.
    EXPECT_FALSE(System().mbEventBanksSettled);
    SoundSystem::Update();
    std::vector<Reference> sent = TakeQueueB();
    // Four requests shrink to one message: c was cancelled by its own unload, and the bank without
    // a location has no reference to send.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kAddSampleReference);
    EXPECT_EQ(sent[0].msg.mBank, a);
    EXPECT_EQ(sent[0].msg.mLocation, where);
    EXPECT_EQ(sent[0].msg.mOwner, scene);
    EXPECT_TRUE(System().mbEventBanksSettled);
    EXPECT_EQ(System().mHeldBanks[scene], (std::set<Symbol>{a, Symbol("nowhere.bank")}))
        << "a bank no location holds is held all the same";
    Audio().Pass(0);

    SoundSystem::LoadEventBank(b, scene);
    SoundSystem::Update();
    // Taking the queue here keeps the add of b apart from its release, which the next update must
    // send alone.
    ASSERT_EQ(TakeQueueB().size(), 1u);
    SoundSystem::UnloadEventBank(b, scene);
    SoundSystem::Update();
    sent = TakeQueueB();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, K::kReleaseSampleReference);
    EXPECT_EQ(sent[0].msg.mBank, b);

    SoundSystem::ReleaseEventBanks(scene);
    SoundSystem::Update();
    sent = TakeQueueB();
    // The owner still holds a and "nowhere.bank". Instead of one release each, a single message
    // with empty bank and location names only the owner and covers both.
    ASSERT_EQ(sent.size(), 1u) << "releasing all the owner holds is one message";
    EXPECT_EQ(sent[0].key, K::kReleaseSampleReference);
    EXPECT_TRUE(sent[0].msg.mBank.IsEmpty());
    EXPECT_TRUE(sent[0].msg.mLocation.IsEmpty());
    EXPECT_EQ(sent[0].msg.mOwner, scene);
    EXPECT_TRUE(System().mHeldBanks[scene].empty());
}

// A full queue must neither drop nor repeat a reference: each bank stays in the load set until its
// message has been written, and only then counts as held.
TEST_F(SoundSystemTest, BankReferencesThatDoNotFitQueueBGoNextFrame) {
    constexpr int kBanks = 40;  // queue B holds 25 references
    std::set<Symbol> all;
    for (int i = 0; i < kBanks; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "b%02d.bank", i);
        folder.Write(name, "x");
        all.insert(Symbol(name));
    }
    // The files were written directly into the folder, so the directories are read again once,
    // after the last one, to make the new names resolvable.
    ResourceDirectory::RefreshAll();
    SoundSystem::Create();
    const Symbol owner("Script");
    for (Symbol bank : all)
        SoundSystem::LoadEventBank(bank, owner);
    SoundSystem::Update();
    const size_t first = TakeQueueB().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, size_t(kBanks));
    EXPECT_FALSE(System().mbEventBanksSettled) << "unsent references keep the banks unsettled";
    // Every bank is in exactly one of the two sets. With 25 references sent, 25 are held and 15
    // still wait, 40 together.
    EXPECT_EQ(System().mHeldBanks[owner].size() + System().mBanksToLoad[owner].size(), size_t(kBanks));
    SoundSystem::Update();
    // Emptying the queue above made room, and the remaining 15 fit into one more update.
    EXPECT_EQ(first + TakeQueueB().size(), size_t(kBanks));
    EXPECT_TRUE(System().mbEventBanksSettled);
    EXPECT_EQ(System().mHeldBanks[owner], all);
}

TEST_F(SoundSystemTest, WhileTheAudioThreadLagsOnlyTheStampAndTheBanksGo) {
    SoundSystem::Create();
    SoundSystem::Update();
    // No audio pass has run since the first update, so its buffer is still waiting to be read.
    // This is the lag that the next update must notice.
    EXPECT_FALSE(Audio().GetQueueA().IsPublishedSlotFree());
    System().mbBankMapsToReload = true;
    SoundSystem::Update();
    EXPECT_TRUE(System().mbBankMapsToReload) << "the global bank scan waits";
    AudioMessageBuffer* pending = Audio().GetQueueA().GetWriteBuffer();
    Symbol key;
    const uint8_t* cursor = nullptr;
    // The write buffer must hold the time stamp and nothing after it, so a long lag cannot fill it
    // with a frame's worth of repeated messages.
    ASSERT_TRUE(AudioMessageQueue::ForEach(pending, &key, &cursor));
    EXPECT_EQ(key, K::kStampTime);
    EXPECT_FALSE(AudioMessageQueue::ForEach(pending, &key, &cursor));
    // The pass reads the published buffer and frees the slot, which lets the next update do the
    // bank scan it had put off.
    Audio().Pass(0);
    SoundSystem::Update();
    EXPECT_FALSE(System().mbBankMapsToReload);
}

TEST_F(SoundSystemTest, RequestsMadeBeforeCreationAreKeptAndSoundDataAsksTheAudioThread) {
    // There is no system yet to take this request, so it has to be remembered and show up in the
    // flag once the system is created.
    SoundSystem::RequestBankMapReload();
    SoundSystem::SetStepped(false);
    SoundSystem::SetOutputType(audio::kOutputOfflineClocked);
    // The expected length of 0.5 s follows from the sample count: 24000 samples at 48000 per
    // second.
    WriteResource("tone.wav", audiotest::MakeWav(std::vector<float>(24000, 0.25f)));
    SoundSystem::Create();
    ASSERT_FALSE(System().mbAudioStartFailed);
    EXPECT_TRUE(System().mbBankMapsToReload);
    Handle<SoundData> sound(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
    ASSERT_NE(sound.GetObject(), nullptr);
    EXPECT_NEAR(sound->GetLength(), 0.5f, 0.001f);
    sound->Preload();
    // Waits until the audio thread has worked off the preload, so the calls below do not run into
    // it. This needs the real thread started above.
    SoundSystem::WaitForSampleCacheIdle();
    SoundSystem::SetAudioThreadPauseThreshold(0.25f);
    // 0.25 is exact in binary, so the float passed in equals the stored double without a
    // tolerance.
    EXPECT_EQ(Audio().mPauseThreshold, 0.25);
    // Muting is asked for while the mixer is suspended, and unmuting after it resumes. No result
    // is compared; the test needs these calls to return and Destroy to finish after them.
    SoundSystem::SetMixerSuspended(true);
    SoundSystem::SetMasterMuted(true);
    SoundSystem::SetMixerSuspended(false);
    SoundSystem::SetMasterMuted(false);
    SoundSystem::Destroy();
    EXPECT_FALSE(SoundSystem::IsCreated());
    // The sound data's service must be taken back as well, or a later length query would call into
    // a destroyed system.
    EXPECT_EQ(SoundData::GetServices().mpGetSoundLength, nullptr);
}

}  // namespace soundsystem_test
