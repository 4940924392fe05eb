// The demo's scenes and property files end to end: the JSON sources in
// demo/scenes are the object-stream text the engine writes for the objects
// built here (QV_WRITE_DEMO_DATA=1 rewrites them); qvmeta-convert turns each
// into the binary file the engine writes and back into the same text; and
// the converted town opens with its lantern hanging from the lamp post.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gameengine/meta/metamath.h"
#include "gameengine/meta/metastreamjson.h"
#include "gameengine/script/locationinfo.h"
#include "scenetest.h"

namespace demoscenes_test {

std::string DemoFile(const std::string& name) { return std::string(QV_DEMO_FOLDER) + "/scenes/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectDemoFile(const std::string& name, const std::string& text) {
    const std::string path = DemoFile(name);
    if (std::getenv("QV_WRITE_DEMO_DATA")) {
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        return;
    }
    EXPECT_TRUE(ReadText(path) == text)
        << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 "
        << "rewrites it)";
}

// The object-stream text of the object.
std::string JsonOf(void* object, MetaClassDescription* type) {
    MetaStream_JSON stream;
    bool compress = false;
    EXPECT_TRUE(stream.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> text;
    stream.CloseAndDetachStream(text);
    const containertest::Bytes bytes = text ? containertest::ReadWhole(text) : containertest::Bytes();
    return std::string(bytes.begin(), bytes.end());
}

LocationInfo At(const char* agent, const Vector3& position) {
    return LocationInfo(String(agent), Symbol(), Transform(Quaternion(), position));
}

#ifdef QV_QVMETA_CONVERT
int Convert(const std::string& in, const std::string& out) {
    const std::string command = std::string("'") + QV_QVMETA_CONVERT + "' '" + in + "' '" + out + "'";
    return std::system(command.c_str());
}
#endif

}  // namespace demoscenes_test

class DemoScenes : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // What the demo's descriptions inherit, stored for them to load.
        StoreSet("module_scene.prop", moduleScene);
        classProp.SetKeyValue(Symbol("Demo Class"), String("prop"));
        StoreSet("class_prop.prop", classProp);
    }

    // A scene whose descriptions inherit the demo's class file, each placed
    // by its start location; the scene agent inherits the scene module.
    std::unique_ptr<Scene> DemoScene(const char* name,
                                     const std::vector<std::pair<const char*, LocationInfo>>& agents) {
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        scene->AddAgentInfo(name, scripttest::NamedSet("module_scene.prop"));
        for (const auto& [agent, location] : agents) {
            Scene::AgentInfo* info = scene->AddAgentInfo(agent, scripttest::NamedSet("class_prop.prop"));
            info->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), location);
        }
        return scene;
    }

    // Checks the committed text, then converts it both ways with the tool.
    void Check(const std::string& name, void* object, MetaClassDescription* type) {
        SCOPED_TRACE(name);
        const std::string json = demoscenes_test::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demoscenes_test::ExpectDemoFile(name + ".json", json);
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + name;
        const std::string back = std::string(folder.Folder().c_str()) + name + ".back.json";
        ASSERT_EQ(demoscenes_test::Convert(demoscenes_test::DemoFile(name + ".json"), binary), 0);
        const containertest::Bytes engine = scenetest::FileOfObject(object, type, false);
        EXPECT_TRUE(demoscenes_test::ReadText(binary) == std::string(engine.begin(), engine.end()))
            << "the converted file is not the engine's";
        ASSERT_EQ(demoscenes_test::Convert(binary, back), 0);
        EXPECT_EQ(demoscenes_test::ReadText(back), json);
        ResourceDirectory::RefreshAll();
#endif
    }

    PropertySet moduleScene;
    PropertySet classProp;
};

TEST_F(DemoScenes, TheSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    MetaClassDescription* sceneType = GetMetaClassDescription<Scene>();
    Check("module_scene.prop", &moduleScene, setType);
    Check("class_prop.prop", &classProp, setType);
    std::unique_ptr<Scene> town =
        DemoScene("demo_town.scene", {{"lamp_post", demoscenes_test::At("", {2, 0, 0})},
                                      {"lantern", demoscenes_test::At("lamp_post", {0, 3, 0})},
                                      {"guard", demoscenes_test::At("", {-1, 0, 4})}});
    Check("demo_town.scene", town.get(), sceneType);
    std::unique_ptr<Scene> market =
        DemoScene("demo_market.scene", {{"stall", demoscenes_test::At("", {0, 0, -6})},
                                        {"merchant", demoscenes_test::At("stall", {0, 0, 1})}});
    Check("demo_market.scene", market.get(), sceneType);
#ifdef QV_QVMETA_CONVERT
    // The converted files are the folder's now: the town opens from them.
    town.reset();
    Scene* opened = OpenNow("demo_town.scene");
    ASSERT_NE(opened, nullptr);
    std::set<String> names;
    opened->GetAgentNames(names);
    EXPECT_EQ(names, (std::set<String>{"demo_town.scene", "guard", "lamp_post", "lantern"}));
    Agent* lantern = scenetest::Find("lantern");
    ASSERT_NE(lantern, nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(lantern), Vector3(2.0f, 3.0f, 0.0f)));
    EXPECT_EQ(Run1("local p = AgentGetWorldPos(AgentFind('lantern')) return p.x .. ' ' .. p.y .. ' ' .. p.z"),
              "2 3 0");
    const String* cls =
        scenetest::Find("guard")->mhAgentProps.GetObject()->GetKeyValue<String>(Symbol("Demo Class"), true);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(*cls, String("prop"));
#endif
}

#ifdef QV_QVMETA_CONVERT
TEST_F(DemoScenes, TheToolRefusesWhatItCannotConvert) {
    const std::string out = std::string(folder.Folder().c_str()) + "out";
    // No .json side, an unknown extension, a text that is not an object stream.
    EXPECT_NE(demoscenes_test::Convert(demoscenes_test::DemoFile("class_prop.prop.json"), out + ".json"), 0);
    EXPECT_NE(
        demoscenes_test::Convert(demoscenes_test::DemoFile("class_prop.prop.json"), out + ".nosuchtype"), 0);
    folder.Write("broken.json", "{\"Stream Data\":[");
    EXPECT_NE(demoscenes_test::Convert(std::string(folder.Folder().c_str()) + "broken.json", out + ".prop"),
              0);
}
#endif
