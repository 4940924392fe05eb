// The demo game's content: demo/scenes/demo_game.scene.json (a camera, a
// light, Hero inheriting the character's class file class_hero.prop and the
// Guide walking on the demo's walk boxes), class_hero.prop.json,
// module_light.prop.json, the story's legacy dialog demo_game.dlg.json and
// its two language databases english.langdb.json and french.langdb.json are
// the object-stream text the engine writes for the objects built here
// (QV_WRITE_DEMO_DATA=1 rewrites them); qvmeta-convert turns each into the
// engine's binary file and back into the same text. Played headless from the
// converted files, the story takes its path in each language: the first
// choice of the start branch, its exchange's link to the harbour branch and
// that branch's exit; every line shows as a subtitle, in order, one after the
// other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demogame.h"
#include "dialog/legacyruntimetest.h"
#include "gameengine/animation/walkanimatornames.h"
#include "gameengine/dialog/dialognames.h"
#include "gameengine/dialog/subtitle.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/walkboxes.h"
#include "gameengine/script/locationinfo.h"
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

class DemoGameContent : public LegacyRuntimeTest, public ::testing::WithParamInterface<int32_t> {
protected:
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
        PropertySet hero;
        hero.SetKeyValue(Symbol("Demo Class"), String("hero"));
        Check("class_hero.prop", &hero, setType);
        PropertySet light;
        Check("module_light.prop", &light, setType);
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
        if (i > 0) EXPECT_GE(gShown[i].from, gShown[i - 1].to);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoGameContent, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(demogame::kLanguages[info.param]);
                         });

}  // namespace
}  // namespace demogamecontent_test
