// The demo town's lighting end to end: converted from the demo's sources by
// the tool and opened with the light manager and the environment and
// indirect-lighting modules installed as the engine installs them, the town
// lists its lantern's environment tile, its fog, its light group and its
// indirect-lighting system in its light manager; the lantern and its light
// hang in the tile, and hiding the tile agent hides the lantern's mesh
// through the render objects' tile seam while the guard's stays shown.
// With the indirect-lighting runtime installed, the town's GI system agent
// makes its light manager load the town's precomputed data (demo_town.enl,
// written by qvgi-build for the demo).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "lightmoduletest.h"
#include "scene/demotown.h"

#ifdef QV_QVMETA_CONVERT
namespace demotownlighting_test {
namespace {

class DemoTownLighting : public lightmoduletest::LightModuleScene {
protected:
    void SetUp() override {
        LightModuleScene::SetUp();
        // The types of the descriptions' keys, which the engine's start-up registers.
        GetMetaClassDescription<LocationInfo>();
        GetMetaClassDescription<Scene::AgentQualitySettings>();
    }
    void TearDown() override {
        LightModuleScene::TearDown();
        for (const char* routine : {"EnvironmentTile", "Environment", "EnvironmentLightGroup", "EnlightenSystem"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        EnvironmentTile::SetFinder(nullptr);
    }
    static Agent* A(const char* name) { return scenetest::Find(name); }
};

TEST_F(DemoTownLighting, TheTownListsItsLightingAndItsLanternTileHidesTheLanternsMesh) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);

    // Each lighting agent is listed once, under its own agent.
    ASSERT_EQ(manager->environmentTiles.GetCount(), 1);
    EnvironmentTile* tile = manager->environmentTiles.GetHead();
    EXPECT_EQ(tile->GetAgent(), A("lantern_tile"));
    ASSERT_EQ(manager->environments.GetCount(), 1);
    Environment* fog = manager->environments.GetHead();
    EXPECT_EQ(fog, Environment::FindForAgent(A("town_fog")));
    EXPECT_EQ(fog->mFlags & Environment::eFlag_FogEnabled, Environment::eFlag_FogEnabled)
        << "the town's environment has its fog on";
    ASSERT_EQ(manager->environmentLightGroups.GetCount(), 1);
    EXPECT_EQ(manager->environmentLightGroups.GetHead(), EnvironmentLightGroup::FindForAgent(A("town_lights")));
    ASSERT_EQ(manager->GetEnlightenSystemCount(), 1);
    EnlightenSystem* system = EnlightenSystem::FindForAgent(A("town_gi"));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(manager->FindEnlightenSystem(system->GetName()), system);

    // The lantern and its light are in the tile, still 3 up the lamp post;
    // the guard is in none.
    EXPECT_EQ(EnvironmentTile::FindForNode(A("lantern")->GetNode()), tile);
    EXPECT_EQ(EnvironmentTile::FindForNode(A("lantern_light")->GetNode()), tile);
    EXPECT_NE(LightInstance::FindForAgent(A("lantern_light")), nullptr) << "the lantern's light is a light agent";
    EXPECT_EQ(EnvironmentTile::FindForNode(A("guard")->GetNode()), nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(A("lantern")), Vector3(2.0f, 3.0f, 0.0f)));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(A("lantern_light")), Vector3(2.0f, 3.0f, 0.0f)));

    RenderObject_Mesh lantern{Ptr<Scene>(mpScene)};
    lantern.BindToAgent(A("lantern"));
    RenderObject_Mesh guard{Ptr<Scene>(mpScene)};
    guard.BindToAgent(A("guard"));
    EXPECT_EQ(lantern.GetEnvironmentTile().get(), tile);
    EXPECT_EQ(guard.GetEnvironmentTile().get(), nullptr);
    const struct {
        bool tileVisible;
        uint32_t lanternMask;
    } kCases[] = {{false, ~uint32_t(eRenderCategory_Visible)}, {true, 0xFFFFFFFFu}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tileVisible);
        SetKey("lantern_tile", "Runtime: Visible", c.tileVisible);
        EXPECT_EQ(lantern.GetCategoryMask(), c.lanternMask);
        EXPECT_EQ(guard.GetCategoryMask(), 0xFFFFFFFFu) << "a mesh outside the tile stays shown";
    }
}

TEST_F(DemoTownLighting, TheTownsGISystemAgentLoadsItsPrecomputedData) {
    ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
    const std::filesystem::path enl = std::filesystem::path(QV_DEMO_STAGE) / "demo_town.enl";
    ASSERT_TRUE(std::filesystem::exists(enl)) << "the demo build writes demo_town.enl";
    std::filesystem::copy_file(enl, std::filesystem::path(folder.Folder().c_str()) / "demo_town.enl",
                               std::filesystem::copy_options::overwrite_existing);
    ResourceDirectory::RefreshAll();
    RenderEnlighten::Install();
    mpScene = OpenNow("demo_town.scene");
    ASSERT_NE(mpScene, nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->GetEnlightenSystemCount(), 1) << "town_gi";
    RenderEnlightenScene* runtime = RenderEnlighten::FindScene(mpScene);
    ASSERT_NE(runtime, nullptr) << "the town's light manager loaded demo_town.enl";
    ASSERT_FALSE(runtime->GetSystems().empty());
    RenderEnlightenSystem* ground = runtime->FindSystem(Symbol("Default"));
    ASSERT_NE(ground, nullptr);
    EXPECT_GT(ground->GetOutputWidth() * ground->GetOutputHeight(), 0);
    EXPECT_EQ(runtime->GetProbeSets().size(), 1u) << "the probe qvgi-build was given";
    RenderEnlighten::Uninstall();
}

}  // namespace
}  // namespace demotownlighting_test
#endif
