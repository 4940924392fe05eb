// The demo's scenes, property files and walk boxes end to end: the JSON
// sources in demo/scenes are the object-stream text the engine writes for
// the objects built here (QV_WRITE_DEMO_DATA=1 rewrites them); qvmeta-convert
// turns each into the binary file the engine writes and back into the same
// text; the converted town opens with its lantern hanging from the lamp
// post (in its environment tile), and its Hero walks through its Door with
// the town's script and rule set; and a path leads through the converted walk boxes from one room to
// the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene/demotown.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/physics/physics.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/scene/selection/trigger.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/demodata.h"
#include "scene/walkboxestest.h"

namespace demoscenes_test {

#ifdef QV_QVMETA_CONVERT
using demodata::Convert;
#endif
using demodata::DemoFile;
using demodata::ExpectDemoFile;
using demodata::JsonOf;
using demodata::ReadText;

LocationInfo At(const char* agent, const Vector3& position, const Quaternion& rotation = Quaternion()) {
    return LocationInfo(String(agent), Symbol(), Transform(rotation, position));
}

// One description of a demo scene: its start location and the file it inherits.
struct Placed {
    const char* name;
    LocationInfo location;
    const char* parent = "class_prop.prop";
};

// The rule of the town's rule set: once Hero is through, the door's trigger
// is switched off, once.
const char* const kDoorRule = "Hero went through the door";
const char* const kDoorRuleState = "demo_town door rule";

float gNow = 0.0f;
float Now() { return gNow; }

}  // namespace demoscenes_test

class DemoScenes : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // What the demo's descriptions inherit, stored for them to load.
        StoreSet("module_scene.prop", moduleScene);
        classProp.SetKeyValue(Symbol("Demo Class"), String("prop"));
        StoreSet("class_prop.prop", classProp);
        // The market's merchant inherits the walker class, whose source
        // tests/animation/walk/walkanimatordemo_test.cpp checks: a stand-in here.
        PropertySet walker;
        StoreSet("class_walker.prop", walker);
        // And the lip-sync module, whose source tests/demo/demolipsync_test.cpp checks.
        PropertySet lipSync;
        StoreSet(LipSyncKeys::kModuleFile, lipSync);
        // The town's torch inherits its class file, a particle emitter, whose
        // source tests/demo/demotorch_test.cpp checks: a stand-in here.
        PropertySet torch;
        StoreSet("class_torch.prop", torch);
        // The market's effect and its kill box, whose sources
        // tests/demo/demomarketfx_test.cpp checks: stand-ins.
        PropertySet marketFx, marketKillBox;
        StoreSet("class_market_fx.prop", marketFx);
        StoreSet("class_market_killbox.prop", marketKillBox);
        // And the town light's module file, whose source tests/demo/demogamecontent_test.cpp checks.
        PropertySet light;
        StoreSet("module_light.prop", light);
        // The mesh module the crate and the ground inherit, whose source
        // tests/demo/democharacter_test.cpp checks: a stand-in.
        PropertySet renderable;
        StoreSet("module_renderable.prop", renderable);
        // The town's sun: a "Directional scene shadows" light.
        SunClass(sunClass);
        StoreSet(kSunClass, sunClass);
    }
    void TearDown() override {
        // The sun's class holds a handle to its parent, whose location the
        // base tear-down destroys: let it go first.
        sunClass.ClearParents(0);
        SceneTest::TearDown();
        demotown::Uninstall(savedInput);
    }

    // The class of the town's sun: a light agent of the light module whose
    // type is "Directional scene shadows".
    static constexpr const char* kSunClass = "class_town_sun.prop";
    static constexpr Quaternion kSunRotation{0.6838107f, -0.6838107f, 0.0f, 0.25456995f};
    static void SunClass(PropertySet& set) {
        set.AddParent(scripttest::NamedSet("module_light.prop"));
        LightType type;
        type.mLightType = 9;
        set.SetKeyValue(Symbol("Light Type"), type);
    }

    // A scene whose descriptions inherit the demo's class file, each placed
    // by its start location; the scene agent inherits the scene module.
    std::unique_ptr<Scene> DemoScene(const char* name, const std::vector<demoscenes_test::Placed>& agents) {
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        scene->AddAgentInfo(name, scripttest::NamedSet("module_scene.prop"));
        for (const demoscenes_test::Placed& agent : agents) {
            Scene::AgentInfo* info = scene->AddAgentInfo(agent.name, scripttest::NamedSet(agent.parent));
            info->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), agent.location);
        }
        return scene;
    }

    // The town: the lamp post with its lantern and its torch, and the guard;
    // Hero west of the door, and the camera south of it, pushed when it is
    // set up. The lantern hangs in its environment tile, 3 up the lamp post,
    // with its light; beside them the town's fog (an environment with fog
    // on), its light group and its indirect-lighting system. Two environment
    // lights with shadows of their own light the guard: a point light west
    // of him and a spot light above and east of him, looking down. On the
    // square's ground (the mesh of the patches its indirect lighting was
    // solved over, which takes its bounced light from that system) stands a
    // crate, which casts its shadow (its cobblestone's
    // cast key: its front and back, not its glass sides and top) under the
    // town's sun, a "Directional scene shadows" light low behind the crate
    // and left of it as the camera sees it, so the shadow falls towards the
    // camera through both cobblestone faces. The sun's shadow darkens a key
    // light, and the town's key light shines the sun's way: the sun's
    // light on the ground.
    std::unique_ptr<Scene> Town() {
        using demoscenes_test::At;
        std::unique_ptr<Scene> town =
            DemoScene("demo_town.scene", {{"lamp_post", At("", {2, 0, 0})},
                                          {"lantern_tile", At("lamp_post", {0, 3, 0}), EnvironmentKeys::kTileFile},
                                          {"lantern", At("lantern_tile", {0, 0, 0})},
                                          {"lantern_light", At("lantern", {0, 0, 0}), "module_light.prop"},
                                          {"torch", At("lamp_post", {0, 2, 0}), "class_torch.prop"},
                                          {"guard", At("", {-1, 0, 4})},
                                          {"Hero", At("", {-3, 0, 0}), Selectable::kModuleFile},
                                          {"Door", At("", {0, 0, 0}), Trigger::kModuleFile},
                                          {"town_cam", At("", {0, 1, -10}), Camera::kModuleFile},
                                          {"town_fog", At("", {0, 0, 0}), EnvironmentKeys::kEnvironmentFile},
                                          {"town_lights", At("", {0, 0, 0}), EnvironmentKeys::kLightGroupFile},
                                          {"town_gi", At("", {0, 0, 0}), EnlightenSystem::kModuleFile},
                                          {"town_point", At("", {-3, 0, 4}), EnvironmentKeys::kLightFile},
                                          // Its +z turned onto -y.
                                          {"town_spot", At("", {1, 4, 4}, Quaternion(0.70710678f, 0, 0, 0.70710678f)),
                                           EnvironmentKeys::kLightFile},
                                          {"town_ground", At("", {0, 0, 0}), "module_renderable.prop"},
                                          {"town_crate", At("", {1.5f, 1, 2}), "module_renderable.prop"},
                                          // Its +z turned onto (-1, -1, -2.5), towards the camera.
                                          {"town_sun", At("", {6, 6, 8}, kSunRotation), kSunClass},
                                          {"town_key", At("", {6, 6, 8}, kSunRotation), EnvironmentKeys::kLightFile}});
        const auto mesh = [](const char* file) {
            return Handle<D3DMesh>(ResourceAddress(Symbol(file)), GetMetaClassDescription<D3DMesh>());
        };
        PropertySet& ground = town->FindAgentInfo(Symbol("town_ground"))->mAgentSceneProps;
        ground.SetKeyValue(Symbol("D3D Mesh"), mesh("town_ground.d3dmesh"));
        // The ground takes its bounced light from the town's system, at its
        // patches' texels as the mesh's coordinates name them.
        MeshSceneEnlightenData gi;
        gi.mSystemName = Symbol(demodata::kGroundLightingSystem);
        ground.SetKeyValue(kMeshKeyEnlightenData, gi);
        PropertySet& crate = town->FindAgentInfo(Symbol("town_crate"))->mAgentSceneProps;
        crate.SetKeyValue(Symbol("D3D Mesh"), mesh("crate.d3dmesh"));
        crate.SetKeyValue(Symbol(demodata::kCobblestoneShadowCast), true);
        town->FindAgentInfo(Symbol("town_cam"))->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), true);
        town->FindAgentInfo(Symbol("town_fog"))
            ->mAgentSceneProps.SetKeyValue(EnvironmentKeys::kEnvironmentKeys[EnvironmentKeys::eEnv_FogEnabled],
                                           true);
        for (const char* light : {"town_point", "town_spot"})
            town->FindAgentInfo(Symbol(light))
                ->mAgentSceneProps.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_ShadowType],
                                               EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
        // The key light: the sun's warm white, no shadows of its own.
        PropertySet& key = town->FindAgentInfo(Symbol("town_key"))->mAgentSceneProps;
        key.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_Type],
                        EnumK7LightEnvType(eLightEnvType_DirectionalKey));
        key.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_Color], Color{1.0f, 0.92f, 0.8f, 1.0f});
        key.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_Intensity], 1.5f);
        PropertySet& spot = town->FindAgentInfo(Symbol("town_spot"))->mAgentSceneProps;
        spot.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_Type],
                         EnumK7LightEnvType(eLightEnvType_Spot));
        spot.SetKeyValue(EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_SpotAngleOuter], 60.0f);
        // The lantern's light projects its spot texture placed by the spot
        // keys; the scene agent carries the town's baked light record.
        PropertySet& lantern = town->FindAgentInfo(Symbol("lantern_light"))->mAgentSceneProps;
        lantern.SetKeyValue(Symbol("Light Render Layer"), int32_t(2));
        BlendMode add;
        add.mVal = 5;
        lantern.SetKeyValue(Symbol("Light Spot Alpha Mode"), add);
        lantern.SetKeyValue(Symbol("Light Spot Texture Translate"), Vector2{0.25f, -0.5f});
        lantern.SetKeyValue(Symbol("Light Spot Texture Scale"), Vector2{2.0f, 2.0f});
        lantern.SetKeyValue(Symbol("Light Spot Texture Shear"), Vector2{0.1f, 0.0f});
        lantern.SetKeyValue(Symbol("Light Spot Texture Shear Origin"), Vector2{0.5f, 0.5f});
        lantern.SetKeyValue(Symbol("Light Spot Texture Rotate"), 45.0f);
        lantern.SetKeyValue(Symbol("Light Spot Texture Rotate Origin"), Vector2{0.5f, 0.5f});
        K7LightSceneInternalData baked;
        baked.mEntryForQuality[1].mLightmapPages.AddDefault()->mFlags = Flags(0x2);
        baked.mStationaryLightCount = 2;
        baked.mBakeVersion = 3;
        PropertySet& townAgent = town->FindAgentInfo(Symbol("demo_town.scene"))->mAgentSceneProps;
        townAgent.SetKeyValue(LightManager::kInternalDataKey, baked);
        // The full pipeline (post effects, the deferred passes scene lights'
        // shadows are applied in) draws the town.
        townAgent.SetKeyValue(Symbol("After Effects Enabled"), true);
        return town;
    }

    static void TownRules(Rules& rules) {
        Rule* rule = rules.GetOrCreateRule(String(demoscenes_test::kDoorRule));
        rule->mRuntimePropName = demoscenes_test::kDoorRuleState;
        rule->ToggleRunOnce();
        rule->mActions.GetItem(String("Door"), true)->SetKeyValue(Trigger::kEnabledKey, false);
    }

    // The module files the demo's agents inherit, as the engine writes them.
    // The engine describes every type at start: the camera's module file
    // then declares its reverb snapshot override, whose name type is the
    // animation area's.
    void WriteModuleFiles() {
        GetMetaClassDescription<SoundEventName<1>>();
        Camera::WriteDefaultFile(location.get());
        Selectable::WriteDefaultFile(location.get());
        Trigger::WriteDefaultFile(location.get());
        EnvironmentTile::CreateDefaultPropFile(location.get());
        Environment::CreateDefaultPropFile(location.get());
        EnvironmentLightGroup::CreateDefaultPropFile(location.get());
        EnlightenSystem::CreateDefaultPropFile(location.get());
        EnvironmentLight::CreateDefaultPropFile(location.get());
    }

    // Checks the committed text, then converts it both ways with the tool.
    void Check(const std::string& name, void* object, MetaClassDescription* type) {
        SCOPED_TRACE(name);
        const std::string json = demoscenes_test::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demoscenes_test::ExpectDemoFile(name + ".json", json);
#ifdef QV_QVMETA_CONVERT
        demodata::ExpectConvertsBothWays(name, json, std::string(folder.Folder().c_str()) + name,
                                         scenetest::FileOfObject(object, type, false));
        ResourceDirectory::RefreshAll();
#endif
    }

    PropertySet moduleScene;
    PropertySet classProp;
    PropertySet sunClass;
    const InputAgentServices savedInput = GetInputAgentServices();
};

TEST_F(DemoScenes, TheSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    MetaClassDescription* sceneType = GetMetaClassDescription<Scene>();
    Check("module_scene.prop", &moduleScene, setType);
    Check("class_prop.prop", &classProp, setType);
    WriteModuleFiles();
    for (const char* module : {Camera::kModuleFile, Selectable::kModuleFile, Trigger::kModuleFile,
                               EnvironmentKeys::kTileFile, EnvironmentKeys::kEnvironmentFile,
                               EnvironmentKeys::kLightGroupFile, EnlightenSystem::kModuleFile,
                               EnvironmentKeys::kLightFile}) {
        Handle<PropertySet> written = scripttest::NamedSet(module);
        ASSERT_NE(written.GetObject(), nullptr) << module;
        Check(module, written.GetObject(), setType);
    }
    Rules rules;
    TownRules(rules);
    Check("demo_town.rules", &rules, GetMetaClassDescription<Rules>());
    PropertySet sun;
    SunClass(sun);
    Check(kSunClass, &sun, setType);
    std::unique_ptr<Scene> town = Town();
    Check("demo_town.scene", town.get(), sceneType);
    std::unique_ptr<Scene> market = DemoScene(
        "demo_market.scene", {{"stall", demoscenes_test::At("", {0, 0, -6})},
                              {"merchant", demoscenes_test::At("stall", {0, 0, 1}), "class_walker.prop"},
                              {"market_fx", demoscenes_test::At("stall", {0, 2, 0}), "class_market_fx.prop"},
                              {"market_killbox", demoscenes_test::At("stall", {0, 2, 0}),
                               "class_market_killbox.prop"}});
    // The merchant speaks with lip sync: the module, and its phoneme table.
    PropertySet& merchant = market->FindAgentInfo(Symbol("merchant"))->mAgentSceneProps;
    merchant.AddParent(scripttest::NamedSet(LipSyncKeys::kModuleFile));
    merchant.SetKeyValue(LipSyncKeys::kPhonemeTable,
                         Handle<PhonemeTable>(ResourceAddress(Symbol("merchant.ptable")),
                                              GetMetaClassDescription<PhonemeTable>()));
    Check("demo_market.scene", market.get(), sceneType);
#ifdef QV_QVMETA_CONVERT
    // The converted files are the folder's now: the town opens from them.
    town.reset();
    Scene* opened = OpenNow("demo_town.scene");
    ASSERT_NE(opened, nullptr);
    std::set<String> names;
    opened->GetAgentNames(names);
    EXPECT_EQ(names, (std::set<String>{"demo_town.scene", "Door", "Hero", "guard", "lamp_post", "lantern",
                                       "lantern_light", "lantern_tile", "torch", "town_cam", "town_crate", "town_fog", "town_gi",
                                       "town_ground", "town_key", "town_lights", "town_point", "town_spot", "town_sun"}));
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

#ifdef QV_QVMETA_CONVERT
// The town end to end, headless: converted from the demo's sources, with
// the demo's own town script. A kinematic move carries Hero through Door,
// whose trigger starts the script's two functions once each; the rule set
// runs its rule once (its "Inactive" key lands in its runtime set) and the
// door is switched off; and the game window picks Hero at Hero's pixel.
TEST_F(DemoScenes, HeroWalksThroughTheDoorAndIsPickedWhereItStands) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    // The town's modules, the rules' logic set and the moves' clock.
    demoscenes_test::gNow = 0.0f;
    demotown::Install(location.get(), &demoscenes_test::Now);
    ASSERT_NE(GameEngine::GetGameLogicProps().GetObject(), nullptr);

    Run("function Say(text) Rec(text) end");
    const std::string script = demoscenes_test::ReadText(std::string(QV_DEMO_FOLDER) + "/demo_town.lua");
    ASSERT_FALSE(script.empty());
    EXPECT_TRUE(Run(script).empty());
    ASSERT_NE(OpenNow("demo_town.scene"), nullptr);
    Agent* hero = scenetest::Find("Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(Run("DemoTownWalk()").empty());
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    // The engine frame's order: scene requests and set-up, scripts, triggers,
    // then the periodic objects (the moves).
    for (int frame = 0; frame < 20; ++frame) {
        demoscenes_test::gNow += 0.05f;
        SceneFrame(0.05f);
        Trigger::UpdateAll();
        Periodic::UpdateAll();
    }
    SceneFrame(0.05f);
    // The ground's and the crate's mesh set-ups as the town opened, then the walk's.
    EXPECT_EQ(Events(), (std::vector<std::string>{"mesh town_ground", "mesh town_crate", "Hero entered the door",
                                                  "Hero left the door", "the town's rules ran"}));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(hero), Vector3(2, 0, 0)));
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());

    PropertySet* state =
        SaveLoadManager::GetRuntimeProperties(Symbol(demoscenes_test::kDoorRuleState)).GetObject();
    ASSERT_NE(state, nullptr);
    const bool* inactive = state->GetKeyValue<bool>(Symbol(Rule::kInactiveKey));
    ASSERT_NE(inactive, nullptr);
    EXPECT_TRUE(*inactive);
    const bool* doorOn =
        scenetest::Find("Door")->mhAgentProps.GetObject()->GetKeyValue<bool>(Trigger::kEnabledKey, true);
    ASSERT_NE(doorOn, nullptr);
    EXPECT_FALSE(*doorOn);

    Camera* camera = SceneCameras::GetActiveCamera(hero->mpScene);
    ASSERT_NE(camera, nullptr);
    const Vector3 at = camera->WorldToScreen(Agent::GetGlobalPosition(hero));
    scenetest::TestGameWindow gameWindow;
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(int32_t(at.x * 1024.0f), int32_t(at.y * 576.0f), true, nullptr),
              hero);
}
#endif

#ifdef QV_QVMETA_CONVERT
// The walk boxes: the source holds the quads the tool stores; the converted
// file holds the triangles a load makes of them (a box written after a load
// carries no quads), and converts back into that box's text. Loaded by
// name, they lead an agent of radius 0.3 from room A through the corridor
// to room B, and a scene's "Walk Boxes" key names them.
TEST_F(DemoScenes, TheWalkBoxesLeadFromRoomAThroughTheCorridorToRoomB) {
    MetaClassDescription* type = GetMetaClassDescription<WalkBoxes>();
    WalkBoxes stored = walkboxestest::DemoWalkBoxes();
    ASSERT_GT(stored.mQuads.GetSize(), 0);
    const std::string json = demoscenes_test::JsonOf(&stored, type);
    ASSERT_FALSE(json.empty());
    demoscenes_test::ExpectDemoFile("demo_walk.wbox.json", json);
    // Writing converted the quads in memory, as a load does.
    EXPECT_EQ(stored.mQuads.GetSize(), 0);
    const std::string binary = std::string(folder.Folder().c_str()) + "demo_walk.wbox";
    const std::string back = binary + ".back.json";
    ASSERT_EQ(demoscenes_test::Convert(demoscenes_test::DemoFile("demo_walk.wbox.json"), binary), 0);
    const containertest::Bytes engine = scenetest::FileOfObject(&stored, type, false);
    EXPECT_TRUE(demoscenes_test::ReadText(binary) == std::string(engine.begin(), engine.end()))
        << "the converted file is not the engine's";
    ASSERT_EQ(demoscenes_test::Convert(binary, back), 0);
    EXPECT_EQ(demoscenes_test::ReadText(back), demoscenes_test::JsonOf(&stored, type));
    ResourceDirectory::RefreshAll();

    Handle<WalkBoxes> handle(ResourceAddress(Symbol("demo_walk.wbox")), type);
    WalkBoxes* box = handle.GetObject();
    ASSERT_NE(box, nullptr);
    // Nine squares in each room, four in the corridor, two triangles each, and the alcove.
    EXPECT_EQ(box->mTris.GetSize(), 2 * (9 + 9 + 4) + 1);
    EXPECT_EQ(box->mQuads.GetSize(), 0);
    // The alcove was a triangle already; the quads' triangles follow it.
    const int32_t alcove = 0;
    EXPECT_TRUE(box->mTris[alcove].mFlags.Test(WalkBoxes::eTri_Disabled));

    const Vector3 inA(0.5f, 0, 0.5f), inB(9.5f, 0, 2.5f);
    WalkPath path;
    PathRequest request = walkboxestest::Request(inA, inB, &path, PathRequest::eFlag_PartialPath, 0.3f);
    ASSERT_TRUE(box->FindPathForRequest(request));
    EXPECT_TRUE(path.ReachesDestination());
    EXPECT_TRUE(walkboxestest::IsContinuous(path));
    EXPECT_GE(path.GetSegmentCount(), 3);
    EXPECT_GE(path.GetLength(), (inB - inA).Length());
    // Sampled along its length, the path stays on the boxes; its corners in
    // the corridor keep the radius from its walls.
    for (float d = 0.0f; d <= path.GetLength(); d += 0.1f) {
        const Vector3 p = path.GetPointAtDistance(d);
        EXPECT_GE(box->FindTriangle(p), 0) << walkboxestest::Text(p);
    }
    for (PathBase* s = path.GetFirstSegment(); s; s = s->GetNext()) {
        const Vector3 corner = s->GetEnd();
        if (corner.x > 3.0f && corner.x < 7.0f) {
            EXPECT_GE(corner.z, 1.3f - 1e-4f) << walkboxestest::Text(corner);
            EXPECT_LE(corner.z, 1.7f + 1e-4f) << walkboxestest::Text(corner);
        }
    }
    EXPECT_TRUE(walkboxestest::Near(path.GetPointAtDistance(path.GetLength() + 1.0f), inB));
    // The footstep material under the goal, as footsteps find it.
    Vector3 under;
    box->GetPosOnWalkBoxes(path.mEnd, 0.1f, &under, false);
    const int32_t tri = box->FindTriangle(under);
    ASSERT_GE(tri, 0);
    EXPECT_EQ(box->mTris[tri].mFootstepMaterial.mVal, 1);
    // The grass alcove is disabled: a point on it is moved into room B.
    box->GetPosOnWalkBoxes({10.3f, 0, 1.5f}, 0.1f, &under, false);
    EXPECT_LE(under.x, 10.0f);
    EXPECT_EQ(box->mTris[box->FindTriangle(under)].mFootstepMaterial.mVal, 1);
    EXPECT_EQ(box->mTris[alcove].mFootstepMaterial.mVal, 6);

    // A scene whose agent names the walk boxes holds them.
    SceneProperties::Install();
    std::unique_ptr<Scene> walk = DemoScene("demo_walk.scene", {});
    walk->FindAgentInfo(Symbol("demo_walk.scene"))
        ->mAgentSceneProps.SetKeyValue(Symbol("Walk Boxes"), handle);
    StoreScene(*walk);
    walk.reset();
    Scene* opened = AddNow("demo_walk.scene");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->mSettings.mhWalkBoxes.GetObject(), box);
}
#endif
