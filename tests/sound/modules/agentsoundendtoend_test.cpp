// The agent sound modules end to end: a scene file whose scene agent names
// walk boxes of two materials as its "Footstep Walk Boxes" and whose walker
// carries the footsteps module; the test walks the walker across both
// materials, lifting and lowering its feet, and hears each material's
// footsteps in turn at the landing frames. Then a speaker's bank set loads
// its dialog bank, so that a voice line of that bank plays its recording.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "sound/agentsoundtest.h"

namespace agentsoundendtoend_test {

using namespace agentsoundtest;

constexpr float kLine = 0.35f;

class AgentSoundEndToEnd : public AgentSoundTest {
protected:
    void SetUp() override {
        AgentSoundTest::SetUp();
        if (HasFatalFailure()) return;
        // The scene agent's keys are bound through the scene module.
        savedServices = Scene::GetServices();
        SceneProperties::Install();
        PropertySet sceneModule;
        StoreSet("module_scene.prop", sceneModule);
        PropertySet sceneClass;
        sceneClass.AddParent(scripttest::NamedSet("module_scene.prop"));
        StoreSet("class_scene.prop", sceneClass);
    }
    void TearDown() override {
        CloseAll();
        Scene::SetServices(savedServices);
        AgentSoundTest::TearDown();
    }

    void OpenAliceWithHerBank();

    Scene::Services savedServices;
};

TEST_F(AgentSoundEndToEnd, AWalkerAcrossTwoFloorsPlaysEachFloorsStepsInTurn) {
    // Stored by the fixture's floor: Wood for x < 0, Grass for x > 0.
    {
        std::unique_ptr<Scene> probe = MakeScene("probe", {});
        StoreFloor(probe.get(), "floor.wbox");
    }
    std::unique_ptr<Scene> street = MakeScene("street", {}, false);
    Scene::AgentInfo* self = street->AddAgentInfo(String("street"), scripttest::NamedSet("class_scene.prop"));
    ASSERT_NE(self, nullptr);
    self->mAgentSceneProps.SetKeyValue(
        Symbol("Footstep Walk Boxes"),
        Handle<WalkBoxes>(ResourceAddress(Symbol("floor.wbox")), GetMetaClassDescription<WalkBoxes>()));
    Scene::AgentInfo* walker = street->AddAgentInfoEx(String("walker"), scripttest::NamedSet(kFootstepsClass),
                                                      Vector3{-5.0f, 0.0f, 0.0f}, Quaternion{}, false, false, nullptr);
    ASSERT_NE(walker, nullptr);
    // The walker's own keys, stored in the scene: feet, lists per floor, full volume.
    PropertySet& keys = walker->mAgentSceneProps;
    DCArray<String> names;
    names.PushBack(String("foot_l"));
    names.PushBack(String("foot_r"));
    keys.SetKeyValue(FootSteps::kFootNodesKey, names);
    keys.SetKeyValue(FootSteps::kDefaultSoundsKey, Sounds({"stepA.wav"}));
    FootstepMaterialSounds floors;
    floors[SoundFootsteps::EnumMaterial(kWood)] = Sounds({"stepB.wav", "stepC.wav"});
    floors[SoundFootsteps::EnumMaterial(kGrassMaterial)] = Sounds({"grass.wav"});
    keys.SetKeyValue(FootSteps::kDefaultMaterialSoundsKey, floors);
    keys.SetKeyValue(FootSteps::kOnlyWhenWalkingKey, false);
    keys.SetKeyValue(FootSteps::kVolumeKey, 1.0f);
    StoreScene(*street);
    Scene* open = AddNow("street");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(LoadNow(open->mSettings.mhFootstepWalkBoxes), nullptr) << "the scene file's walk boxes";
    // The feet: nodes under the walker, found again when the names are set.
    Node* left = AddFoot("walker", "foot_l", Vector3{-0.2f, 0.0f, 0.0f});
    Node* right = AddFoot("walker", "foot_r", Vector3{0.2f, 0.0f, 0.0f});
    Set("walker", FootSteps::kFootNodesKey, names);
    Tick();

    struct Stride {
        float x;  // where the walker is when the foot lands
        Node* foot;
        float heard;
    };
    const Stride strides[] = {
        {-5.0f, left, kStepB}, {-4.5f, right, kStepC}, {-4.0f, left, kStepB},  // Wood, in turn
        {4.0f, right, kGrass}, {4.5f, left, kGrass},                          // Grass
        {-3.0f, right, kStepC},                                               // Wood again, where it left off
    };
    for (size_t i = 0; i < std::size(strides); ++i) {
        const Stride& s = strides[i];
        SCOPED_TRACE("stride " + std::to_string(i));
        Lift(s.foot, 0.15f);
        const std::vector<float> swing = TickPeaks(4);
        EXPECT_EQ(swing.back(), 0.0f) << "silent while the foot swings";
        PlaceAgent("walker", Vector3{s.x, 0.0f, 0.0f});
        Lift(s.foot, 0.0f);
        int onset = -1;
        EXPECT_NEAR(TickUntilHeard(30, &onset), s.heard, 0.02f);
        EXPECT_GE(onset, 0);
        // A sound's first play may wait for its sample to load; one heard
        // before is heard from the landing frame.
        const bool heardBefore = std::any_of(strides, strides + i, [&](const Stride& b) { return b.heard == s.heard; });
        if (heardBefore) {
            EXPECT_LE(onset, 2) << "heard from the landing frame";
        }
        TickUntilSilent();
    }
}

// The speaker "alice" on the stage, holding the dialog bank "vo" whose
// audio table has line 7 (half a second at kLine) and its wave map.
void AgentSoundEndToEnd::OpenAliceWithHerBank() {
    WriteFile("line.wav", audiotest::MakeWav(audiotest::Constant(kLine, soundtest::kRate / 2)));
    std::vector<uint8_t> bank;
    std::string error;
    ASSERT_TRUE(audio::bank::BuildFromJson(
        R"({ "name": "vo", "audio": [ { "name": "line", "file": "line.wav" } ], "tables": { "vo_7": "line" } })",
        folder.Path(), &bank, &error))
        << error;
    WriteFile("vo.bank", bank);
    SoundBankWaveMap lines;
    lines.mWaveMap[Symbol("7.wav")].strFileName = "vo_7";
    lines.mWaveMap[Symbol("7.wav")].fLengthSeconds = 0.5f;
    WriteFile("vo.bankwavemap", soundtest::StoredBytes(lines));
    ASSERT_NE(Open("stage", {{"alice", kSpeakerClass}}), nullptr);

    SoundBankSet banks;
    banks.insert(SoundBankFileName(Symbol("vo.bank")));
    Set("alice", VoiceSpeaker::kBanksKey, banks);
    for (int i = 0; i < 60; ++i)
        Tick();
}

TEST_F(AgentSoundEndToEnd, ASpeakersBankSetLoadsTheBankItsVoiceLinePlaysFrom) {
    OpenAliceWithHerBank();
    if (HasFatalFailure()) return;
    SoundSystem::PlayRequest line;
    line.mAsset.SetResource(SoundEventData::FindOrCreateHandle(Event("/Line")).GetObjectInfo());
    line.mSpeaker = Symbol("alice");
    line.mVoiceLineId = 7;
    line.mpController = new PlaybackController();
    line.mpController->SetLength(0.5f);
    line.mpController->Play();
    ASSERT_GE(SoundSystem::PlayPrepared(line), 0);
    float level = TickUntilHeard(120);
    for (int i = 0; i < 6; ++i)
        level = std::max(level, soundtest::Peak(Tick()));
    EXPECT_NEAR(level, kLine, 0.03f) << "the recorded line, from the speaker's bank";
}

// A line played at once (no chore) through its speaker's voice event plays
// the line itself: the event's channel is the line's dialog channel.
TEST_F(AgentSoundEndToEnd, ALinePlayedThroughItsSpeakersVoiceEventIsHeard) {
    OpenAliceWithHerBank();
    if (HasFatalFailure()) return;
    SoundEventName<2> voice;
    voice.mEventGuid = Event("/Line");
    Set("alice", VoiceSpeaker::kVoiceEventKey, voice);
    LanguageRes line;
    line.mID = 3;
    line.mIDAlias = 7;
    LinePlayRequest request;
    request.mpAgent = scenetest::Find("alice");
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(0.5f);
    controller->Play();
    ASSERT_TRUE(LinePlayback::PlaySpeakerVoiceEvent(request, line, controller.get()));
    const SoundSystem::PlayRequest* played = nullptr;
    for (const auto& [id, scheduler] : System().mSchedulers)
        if (scheduler.mpInstance && scheduler.mpInstance->mRequest.mpController == controller)
            played = &scheduler.mpInstance->mRequest;
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->mVoiceLineId, 7) << "the line's alias";
    EXPECT_TRUE(played->mbLanguageTracks);
    float level = TickUntilHeard(120);
    for (int i = 0; i < 6; ++i)
        level = std::max(level, soundtest::Peak(Tick()));
    EXPECT_NEAR(level, kLine, 0.03f) << "the recorded line through the speaker's voice event";
}

}  // namespace agentsoundendtoend_test
