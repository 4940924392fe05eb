// The sound system end to end from a qvarch2 archive holding both master
// banks, "master.audiobus", a WAV and a dialog bank with its wave map and
// audio table: frames of controller updates and SoundSystem::Update over the
// stepped audio thread, a WAV heard fading in and pausing with its
// controller, a voice line heard playing its recorded audio; and a running
// audio thread gone after Destroy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiotestutil.h"
#include "platform/audio/studio.h"
#include "sound/soundarchive.h"
#include "sound/soundsystemfixture.h"
#include "support/soundrig.h"

namespace soundsystemendtoend_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;

const char* kMasterJson = R"({ "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Dialog" } ],
  "events": [ { "path": "event:/Line", "bus": "bus:/Dialog",
                "instruments": [ { "start": 0, "programmer": "line", "length": 500 } ] } ] })";
const char* kDialogJson = R"({ "name": "vo",
  "audio": [ { "name": "line", "file": "line.wav" } ],
  "tables": { "vo_7": "line" } })";

int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

class SoundSystemEndToEnd : public ::testing::Test, protected SteppedSoundSystem {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        rig->WriteFile("tone.wav", MakeWav(Constant(0.5f, kRate * 4)));
        rig->WriteFile("line.wav", MakeWav(Constant(0.3f, kRate / 2)));
        rig->BuildMasterBanks(kMasterJson);
        rig->BuildBank(kDialogJson, "vo.bank");
        SoundBankWaveMap lines;
        lines.mWaveMap[Symbol("7.wav")].strFileName = "vo_7";
        lines.mWaveMap[Symbol("7.wav")].fLengthSeconds = 0.5f;
        rig->WriteFile("vo.bankwavemap", StoredBytes(lines));
        SoundBusSystem::BusHolder authored;
        authored.masterBus.children[String("music")] = SoundBusSystem::BusDescription();
        rig->WriteFile("master.audiobus", StoredBytes(authored));
        ASSERT_NO_FATAL_FAILURE(PackAndMount());
        InstallClock();
        Choose();
    }
    void TearDown() override {
        Release();
        RemoveClock();
        UnloadEverything();
        archive.Clear();
        packsLocation.Clear();
        rig.reset();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }
    void PackAndMount() { soundtest::PackAndMount(rig->mFolder.Path(), packs, packsLocation, archive); }
    // One 60 Hz frame.
    std::vector<float> Frame() {
        ++frames;
        return SteppedSoundSystem::Frame(1.0f / 60.0f);
    }
    // Passes of no time until `done`: sounds and banks open on the layer's
    // loader thread in real time, and frames passed meanwhile would move the
    // controllers on (a fade part done before it is heard, a line's length
    // spent before it plays).
    bool PassesUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            SteppedSoundSystem::Frame(0.0f);
            SoundRig::SleepBriefly();
        }
        return true;
    }
    // Whether the play's sound plays on the audio thread.
    bool IsPlaying(int32_t play) {
        const MainThread::PlaybackScheduler* scheduler = System().FindScheduler(play);
        if (!scheduler) return false;
        for (const auto& [window, channelId] : scheduler->mWindowChannels)
            if (AudioThread::Channel* channel = Audio().FindChannelByGameId(channelId))
                if (channel->IsPlaying()) return true;
        return false;
    }
    // Whether a loaded bank's audio table holds `key`.
    bool AudioTableHolds(const char* key) {
        audio::studio::SoundInfo info;
        return Audio().GetStudio() && Audio().GetStudio()->getSoundInfo(key, &info) == audio::kOk;
    }

    std::unique_ptr<SoundRig> rig = std::make_unique<SoundRig>(QV_BANK_BUILD);
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation, archive;
    int frames = 0;
};

TEST_F(SoundSystemEndToEnd, AWavFadesAndPausesAndAVoiceLinePlaysItsRecording) {
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    Frame();
    ASSERT_TRUE(Audio().IsStudioMode()) << "both master banks were found in the archive";

    // The WAV under a controller: a 2 s fade-in, 120 frames.
    Handle<SoundData> tone(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
    HandleAndSoundEventName wav;
    wav.SetResource(tone.GetObjectInfo());
    ThreePtrRecord options;
    options.mbPlayNow = true;
    options.mfFadeIn = 2.0f;
    const SoundSystem::PlayResult played = SoundSystem::Play(wav, options);
    ASSERT_TRUE(played.mpController);
    ASSERT_TRUE(PassesUntil([&] { return IsPlaying(played.mId); })) << "the WAV never played";
    std::vector<float> peaks;
    for (int i = 0; i < 120; ++i)
        peaks.push_back(Peak(Frame()));
    EXPECT_GT(peaks[10], 0.0f) << "heard as the fade begins";
    EXPECT_LT(peaks[10], 0.1f);
    EXPECT_GT(peaks[60], peaks[10]);
    EXPECT_GT(peaks[100], peaks[60]);
    EXPECT_NEAR(peaks[119], 0.5f, 0.06f);
    played.mpController->Pause();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_LT(Peak(Frame()), 0.01f) << "paused with its controller";
    played.mpController->Stop();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Peak(Frame()), 0.0f);

    // The speaker's dialog bank, then a voice line of its wave map: a line
    // whose audio-table entry is not loaded yet fails at once.
    SoundSystem::Get()->GetImplementation()->AddSpeakerBank(Symbol("Alice"), Symbol("vo.bank"));
    ASSERT_TRUE(PassesUntil([&] { return AudioTableHolds("vo_7"); })) << "the dialog bank never loaded";
    SoundSystem::PlayRequest line;
    line.mAsset.SetResource(
        SoundEventData::FindOrCreateHandle(Audio().LookupEventGuidKey(Symbol("/Line"))).GetObjectInfo());
    line.mSpeaker = Symbol("Alice");
    line.mVoiceLineId = 7;
    line.mpController = new PlaybackController();
    line.mpController->SetLength(0.5f);
    line.mpController->Play();
    const int32_t lineId = SoundSystem::PlayPrepared(line);
    ASSERT_GE(lineId, 0);
    ASSERT_TRUE(PassesUntil([&] { return IsPlaying(lineId); })) << "the line never played";
    float level = 0.0f;
    for (int i = 0; i < 6; ++i)
        level = std::max(level, Peak(Frame()));
    EXPECT_NEAR(level, 0.3f, 0.03f) << "the recorded line's own level";
    EXPECT_GE(frames, 120);
}

TEST_F(SoundSystemEndToEnd, DestroyLeavesNoAudioThread) {
    const int before = ThreadCount();
    SoundSystem::SetStepped(false);  // a thread of its own
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    EXPECT_GT(ThreadCount(), before);
    SoundSystem::Destroy();
    EXPECT_FALSE(SoundSystem::IsCreated());
    EXPECT_EQ(SoundSystem::Get(), nullptr);
    // The audio layer's own threads go with the middleware; the audio thread with the system.
    EXPECT_LE(ThreadCount(), before);
}

}  // namespace soundsystemendtoend_test
