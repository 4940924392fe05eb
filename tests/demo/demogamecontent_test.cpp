// The demo game's content: demo/scenes/demo_game.scene.json (a camera, a
// light, Hero inheriting the character's class file class_hero.prop and the
// Guide walking on the demo's walk boxes, and the harbour's ambience),
// module_sound_ambience_interface.prop.json,
// module_light.prop.json, the story's legacy dialog demo_game.dlg.json and
// its two language databases english.langdb.json and french.langdb.json are
// the object-stream text the engine writes for the objects built here
// (QV_WRITE_DEMO_DATA=1 rewrites them); qvmeta-convert turns each into the
// engine's binary file and back into the same text. Played headless from the
// converted files, the story takes its path in each language: the first
// choice of the start branch, its exchange's link to the harbour branch and
// that branch's exit; every line shows as a subtitle, in order, one after the
// other, with the hero's chores (made by qvanim-build) present.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demogame.h"
#include "dialog/legacyruntimetest.h"
#include "gameengine/animation/chore.h"
#include "gameengine/animation/walkanimatornames.h"
#include "gameengine/dialog/dialognames.h"
#include "gameengine/dialog/subtitle.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/walkboxes.h"
#include "gameengine/script/locationinfo.h"
#include "gameengine/app/periodic.h"
#include "gameengine/sound/soundambience.h"
#include "gameengine/sound/sounddata.h"
#include "gameengine/sound/soundinterfaces.h"
#include "gameengine/sound/soundsystem.h"
#include "sound/soundsystemfixture.h"
#include "support/demodata.h"

namespace demogamecontent_test {
namespace {

using demogame::kLines;

LocationInfo At(const Vector3& position) { return LocationInfo(String(), Symbol(), Transform(Quaternion(), position)); }

struct Placed {
    const char* name;
    Vector3 position;
    const char* parent;
};

// The game scene: the camera south of the two characters, pushed when it is
// set up, the light above them, Hero and the Guide, who walks on the demo's
// walk boxes.
std::unique_ptr<Scene> GameScene() {
    auto scene = std::make_unique<Scene>();
    scene->mName = demogame::kScene;
    scene->AddAgentInfo(demogame::kScene, scripttest::NamedSet("module_scene.prop"));
    const Placed agents[] = {
        {"game_cam", {0, 1.5f, -6}, Camera::kModuleFile},
        {"game_light", {0, 4, -2}, "module_light.prop"},
        {"Hero", {-1, 0, 0}, "class_hero.prop"},
        {"Guide", {1, 0, 0}, "class_walker.prop"},
        {demogame::kAmbienceAgent, {0, 0, 0}, SoundAmbienceInterface::kModuleFile},
    };
    for (const Placed& agent : agents) {
        Scene::AgentInfo* info = scene->AddAgentInfo(agent.name, scripttest::NamedSet(agent.parent));
        info->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), At(agent.position));
    }
    scene->FindAgentInfo(Symbol("game_cam"))->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), true);
    scene->FindAgentInfo(Symbol("Guide"))
        ->mAgentSceneProps.SetKeyValue(WalkAnimatorKeys::kWalkBoxes,
                                       Handle<WalkBoxes>(ResourceAddress(Symbol(demogame::kWalkBoxes)),
                                                         GetMetaClassDescription<WalkBoxes>()));
    demogame::PlayAmbience(scene->FindAgentInfo(Symbol(demogame::kAmbienceAgent))->mAgentSceneProps);
    return scene;
}

// The language database of the language's texts (0 english, 1 french).
void BuildDatabase(LanguageDatabase& database, const char* name, int32_t language) {
    database.mName = String(name);
    for (const demogame::Line& line : kLines) {
        LanguageResource& record = database.mLanguageResources[line.id];
        record.mId = line.id;
        record.mPrefix = String(line.speaker);
        record.SetText(String(line.text[language]));
    }
}

class DemoGameStory : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        // Hero's class set holds a mesh and a skeleton handle: the areas'
        // types (render's among them) must be known for it to load, as the
        // engine's start-up makes them known.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    void TearDown() override {
        Subtitle::GetCreateCallback().Clear();
        Subtitle::GetDestroyCallback().Clear();
        LegacyRuntimeTest::TearDown();
    }

    // Checks the committed text, converts it both ways and stores the
    // engine's binary file where the test's resources load from.
    void Check(const std::string& name, void* object, MetaClassDescription* type) {
        SCOPED_TRACE(name);
        const std::string json = demodata::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demodata::ExpectDemoFile(name + ".json", json);
        const containertest::Bytes engine = scenetest::FileOfObject(object, type, false);
#ifdef QV_QVMETA_CONVERT
        demodata::ExpectConvertsBothWays(name, json, std::string(folder.Folder().c_str()) + name, engine);
        ResourceDirectory::RefreshAll();
#else
        WriteFile(name.c_str(), engine);
#endif
    }

    // The project file that names the english database as the language
    // preference's default, in demo/project/ beside the project's own files.
    void CheckProjectFile() {
        PropertySet game;
        game.SetKeyValue<String>(DialogNames::kLanguageDatabaseKey, String(demogame::kDatabases[0]));
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        const std::string json = demodata::JsonOf(&game, setType);
        const std::string path = std::string(QV_DEMO_FOLDER) + "/project/" + demogame::kProjectFile + ".json";
        if (std::getenv("QV_WRITE_DEMO_DATA")) {
            std::ofstream(path, std::ios::binary).write(json.data(), std::streamsize(json.size()));
        } else {
            EXPECT_TRUE(demodata::ReadText(path) == json)
                << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 rewrites it)";
        }
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + demogame::kProjectFile;
        ASSERT_EQ(demodata::Convert(path, binary), 0);
        const containertest::Bytes engine = scenetest::FileOfObject(&game, setType, false);
        EXPECT_TRUE(demodata::ReadText(binary) == std::string(engine.begin(), engine.end()))
            << "the converted file is not the engine's";
#endif
    }

    void CheckAll() {
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        CheckProjectFile();
        // The sets the scene's agents inherit, checked by the tests of
        // their own sources: Hero's class set and the module files it
        // inherits are the character's (tests/demo/democharacter_test.cpp),
        // the scene's module file and the Guide's walker class the older
        // demo scenes' (tests/scene/). They are converted here, parents
        // first, so each agent finds its parent and the scene is written
        // with it (a parent that does not load is left out of the scene).
#ifdef QV_QVMETA_CONVERT
        for (const char* source : {"characters/module_chorecorder.prop", "characters/module_enlighten.prop",
                                   "characters/module_skeleton.prop", "characters/module_renderable.prop",
                                   "scenes/class_hero.prop", "scenes/module_scene.prop",
                                   "scenes/module_walk_animator.prop", "scenes/class_walker.prop"}) {
            const std::string name = std::filesystem::path(source).filename().string();
            ASSERT_EQ(demodata::Convert(std::string(QV_DEMO_FOLDER) + "/" + source + ".json",
                                        std::string(folder.Folder().c_str()) + name),
                      0)
                << source;
        }
#ifdef QV_QVANIM_BUILD
        // The hero's skeleton, animations and chores, as the demo build
        // makes them: the story plays with the chores it names present.
        const std::string anims = std::string("'") + QV_QVANIM_BUILD + "' '" + QV_DEMO_FOLDER +
                                  "/characters/hero.animations.json' '" + folder.Folder().c_str() + "'";
        ASSERT_EQ(std::system(anims.c_str()), 0) << anims;
#endif
        ResourceDirectory::RefreshAll();
#endif
        PropertySet light;
        Check("module_light.prop", &light, setType);
        // The ambience module's file, as its writer makes it.
        SoundAmbienceInterface::CreateDefaultPropFile(location.get());
        Handle<PropertySet> ambienceModule = scripttest::NamedSet(SoundAmbienceInterface::kModuleFile);
        ASSERT_NE(ambienceModule.GetObject(), nullptr);
        Check(SoundAmbienceInterface::kModuleFile, ambienceModule.GetObject(), setType);
        std::unique_ptr<Scene> scene = GameScene();
        Check(demogame::kScene, scene.get(), GetMetaClassDescription<Scene>());
        for (int32_t language = 0; language < 2; ++language) {
            LanguageDatabase database;
            BuildDatabase(database, demogame::kDatabases[language], language);
            Check(demogame::kDatabases[language], &database, GetMetaClassDescription<LanguageDatabase>());
        }
        DialogResource dialog;
        demogame::BuildStory(dialog);
        Check(demogame::kDialogFile, &dialog, GetMetaClassDescription<DialogResource>());
    }
};

class DemoGameContent : public DemoGameStory, public ::testing::WithParamInterface<int32_t> {};

// Each subtitle shown: its text, and when it came and went.
struct Shown {
    int32_t id;
    std::string text;
    float from;
    float to = -1.0f;
};
std::vector<Shown> gShown;
float gClock = 0.0f;
void SubtitleCreated(int32_t id) {
    Subtitle* subtitle = Subtitle::FindById(id);
    LanguageResource* line = subtitle ? subtitle->mhLanguageResource.GetObject() : nullptr;
    gShown.push_back({id, line ? std::string(line->GetText().c_str()) : std::string("?"), gClock});
}
void SubtitleDestroyed(int32_t id) {
    for (Shown& shown : gShown)
        if (shown.id == id && shown.to < 0.0f) shown.to = gClock;
}

// Each language in a run of its own: a database's lines stay cached by
// their names while it is loaded.
TEST_P(DemoGameContent, TheSourcesAreWhatTheEngineWritesAndTheStoryTakesItsPath) {
    const int32_t language = GetParam();
    CheckAll();
    const Handle<DialogResource> story{String(demogame::kDialogFile)};
    ASSERT_NE(story.GetObject(), nullptr);
#ifdef QV_QVANIM_BUILD
    // The chores the story names are there: its lines show all the same.
    for (const char* chore : {demogame::kIdleChore, demogame::kTalkChore})
        ASSERT_NE(Handle<Chore>(String(chore)).GetObject(), nullptr) << chore;
#endif
    Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&SubtitleCreated));
    Subtitle::GetDestroyCallback().Add(MakeFunctionDelegate(&SubtitleDestroyed));
    LanguageDatabase::SetCurrent(String(demogame::kDatabases[language]));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    gShown.clear();
    gClock = 0.0f;
    const int32_t id = DialogManager::Get().Run(story, String(demogame::kDialog), String());
    ASSERT_NE(id, -1);
    std::vector<std::string> path;
    std::vector<std::string> offered;
    for (int32_t frame = 0; frame < 30 * 60 && Find(id); ++frame) {
        DialogInstance* run = Find(id);
        if (run->GetNumChoices() > 0 && !run->GetCurrentItemInstance()) {
            for (int32_t i = 0; i < run->GetNumChoices(); ++i)
                offered.push_back(run->GetChoiceFirstLine(i).c_str());
            path.push_back(run->GetChoiceName(0).c_str());
            run->SelectChoice(0);
        }
        RunFrame();
        gClock += 1.0f / 30.0f;
    }
    EXPECT_EQ(Find(id), nullptr) << "the story ends";
    EXPECT_EQ(path, (std::vector<std::string>(std::begin(demogame::kPath), std::end(demogame::kPath))));
    // The start branch offers both choices by their first lines, the
    // harbour branch its one.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0], kLines[0].text[language]);
    EXPECT_EQ(offered[1], kLines[2].text[language]);
    EXPECT_EQ(offered[2], kLines[3].text[language]);
    // The lines of the path, in order, each shown for a while and gone
    // before the next comes.
    const int32_t spoken[] = {0, 1, 3, 4};
    ASSERT_EQ(gShown.size(), std::size(spoken));
    for (size_t i = 0; i < gShown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gShown[i].text, kLines[spoken[i]].text[language]);
        EXPECT_GT(gShown[i].to, gShown[i].from + 0.5f) << "shown long enough to read";
        if (i > 0) {
            EXPECT_GE(gShown[i].from, gShown[i - 1].to);
        }
    }
}

#ifdef QV_QVTONE_BUILD
// The story with the sound system over the offline output: each line's voice
// tone (demo/sound/demo_voice.tones.json, made by qvtone-build) plays while
// its subtitle shows, which lasts as long as the tone, and all is silent once
// the dialog has ended.
class DemoGameVoice : public DemoGameStory, protected soundtest::SteppedSoundSystem {
protected:
    void SetUp() override {
        DemoGameStory::SetUp();
        soundtest::InstallClock();
        Choose();
    }
    void TearDown() override {
        Release();
        soundtest::RemoveClock();
        DemoGameStory::TearDown();
    }
};

float Rms(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0.0;
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? float(std::sqrt(sum / double(to - from))) : 0.0f;
}

TEST_F(DemoGameVoice, EachLinesVoiceIsHeardWhileItsSubtitleShowsAndSilenceFollows) {
    CheckAll();
    const std::string tones = std::string("'") + QV_QVTONE_BUILD + "' '" + QV_DEMO_FOLDER +
                              "/sound/demo_voice.tones.json' '" + folder.Folder().c_str() + "'";
    ASSERT_EQ(std::system(tones.c_str()), 0) << tones;
    ResourceDirectory::RefreshAll();
    LanguageDatabase::SetCurrent(String(demogame::kDatabases[0]));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsCreated());
    // The audio thread's first pass starts it; then it answers queries.
    SteppedSoundSystem::Frame(0.0f);
    // The voices' lengths asked for now, from a thread of their own while
    // this one steps the audio thread: asked on this thread during a frame,
    // the stepped audio thread could not answer.
    std::vector<Handle<SoundData>> voices;
    for (const demogame::Line& line : kLines) {
        voices.emplace_back(String::Format("%d.wav", line.id));
        ASSERT_NE(voices.back().GetObject(), nullptr) << line.id;
    }
    std::atomic<bool> measured{false};
    std::thread ask([&] {
        for (Handle<SoundData>& voice : voices)
            voice->GetLength();
        measured = true;
    });
    for (int32_t pass = 0; pass < 2000 && !measured; ++pass) {
        soundtest::Now() += 10'000'000;
        Audio().Pass(0);
        soundtest::SoundRig::SleepBriefly();
    }
    ask.join();
    Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&SubtitleCreated));
    Subtitle::GetDestroyCallback().Add(MakeFunctionDelegate(&SubtitleDestroyed));
    gShown.clear();
    gClock = 0.0f;

    const Handle<DialogResource> story{String(demogame::kDialogFile)};
    const int32_t id = DialogManager::Get().Run(story, String(demogame::kDialog), String());
    ASSERT_NE(id, -1);
    constexpr float kFrame = 1.0f / 30.0f;
    std::vector<float> output;
    int32_t after = -1;  // frames since the run ended
    for (int32_t frame = 0; frame < 30 * 60 && after < 30; ++frame) {
        if (DialogInstance* run = Find(id)) {
            if (run->GetNumChoices() > 0 && !run->GetCurrentItemInstance()) run->SelectChoice(0);
        } else {
            ++after;
        }
        DialogManager::Get().Update();
        const std::vector<float> block = SteppedSoundSystem::Frame(kFrame);
        Periodic::UpdateAll();
        output.insert(output.end(), block.begin(), block.end());
        gClock += kFrame;
        // Voices open on the audio layer's loader thread, in real time.
        soundtest::SoundRig::SleepBriefly();
    }
    ASSERT_EQ(Find(id), nullptr) << "the story ends";
    const float voice[] = {1.2f, 1.6f, 1.0f, 1.4f};  // the tones of lines 1, 2, 4 and 5
    ASSERT_EQ(gShown.size(), std::size(voice));
    const auto sample = [](float seconds) { return size_t(seconds * float(soundtest::kRate)) * 2; };
    for (size_t i = 0; i < gShown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(gShown[i].to - gShown[i].from, voice[i], 0.15f) << "the subtitle lasts as long as its voice";
        // The middle of the line, clear of the voice opening and the fades.
        const float middle = (gShown[i].from + gShown[i].to) / 2.0f;
        EXPECT_GT(Rms(output, sample(middle - 0.2f), sample(middle + 0.2f)), 0.15f) << "the voice is heard";
    }
    EXPECT_LT(Rms(output, sample(gShown.back().to + 0.3f), output.size()), 1e-4f) << "silence after the dialog";
}
#endif

INSTANTIATE_TEST_SUITE_P(Languages, DemoGameContent, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(demogame::kLanguages[info.param]);
                         });

}  // namespace
}  // namespace demogamecontent_test
