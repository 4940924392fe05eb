// Indirect lighting in a scene: with a GI system module the scene's light
// manager loads "<scene>.enl" (as qvgi-build writes it) through the
// runtime's factory, and the scene's meshes and materials find its runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "render/lightmoduletest.h"

namespace enlightenscene_test {
namespace {

// The smallest system module that a light manager can hold. It keeps a plain pointer to the
// manager and does not own it, so the manager must still be there when the module detaches.
class GiSystem final : public EnlightenSystem {
public:
    explicit GiSystem(LightManager* manager) : mpManager(manager) { SetName("Default"); }
    void DetachFromLightManager() override { mpManager->RemoveEnlightenSystem(this); }
    LightManager* mpManager;
};

// The runtime's factory is installed once the scene support is up and removed before that is torn
// down, so it is in place for the whole of each test.
class EnlightenScene : public lightmoduletest::LightModuleScene {
protected:
    void SetUp() override {
        lightmoduletest::LightModuleScene::SetUp();
        RenderEnlighten::Install();
    }
    void TearDown() override {
        RenderEnlighten::Uninstall();
        lightmoduletest::LightModuleScene::TearDown();
    }
};

// Runs the build tool on the test room and returns the bytes it wrote. A failed run or an
// unreadable file gives an empty vector, which the caller has to check.
std::vector<uint8_t> Built() {
    const std::string out = ::testing::TempDir() + "enlightenscene_room.enl";
    const std::string command =
        std::string(QV_QVGI_BUILD) + " " + QV_ENLIGHTEN_DATA + "/room.obj " + out + " > /dev/null";
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) != 0) return bytes;
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        // fread returns the number of bytes it got, so a short last chunk is added at its true
        // length and zero ends the loop.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    std::remove(out.c_str());
    return bytes;
}

TEST_F(EnlightenScene, ASceneWithASystemModuleLoadsItsDataIntoTheRuntime) {
    const std::vector<uint8_t> data = Built();
    ASSERT_FALSE(data.empty());
    // The data must be in place under the scene's name before the scene is opened, since the load
    // looks for it by that name.
    WriteFile("room.enl", data);
    ASSERT_NE(Open({}), nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(RenderEnlighten::FindScene(mpScene), nullptr) << "no system module: nothing loaded";

    GiSystem system(manager);
    manager->AddEnlightenSystem(&system);
    SceneRender::LoadIndirectLighting(mpScene);
    RenderEnlightenScene* gi = RenderEnlighten::FindScene(mpScene);
    ASSERT_NE(gi, nullptr);
    // The manager keeps the runtime as its base type, so the pointer is converted before the two
    // are compared.
    EXPECT_EQ(static_cast<RenderEnlighten*>(gi), manager->GetRenderEnlighten());
    ASSERT_EQ(gi->GetSystems().GetSize(), 2);
    EXPECT_NE(gi->FindSystem(Symbol("Default")), nullptr);
    EXPECT_NE(gi->FindSystem(Symbol("east")), nullptr);

    // The meshes' lookup reaches it.
    MeshLightServices* lights = RenderObject_Mesh::GetLightServices();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->FindIndirectLightingSystem(mpScene, Symbol("east")), gi->FindSystem(Symbol("east")));
    EXPECT_EQ(lights->FindIndirectLightingSystem(mpScene, Symbol("west")), nullptr);

    // Loading again makes a new runtime over the same data; without the
    // factory nothing loads.
    EXPECT_TRUE(manager->LoadEnlightenData());
    // The reload may have ended the runtime that gi points to, so it is looked up afresh and gi is
    // not used again.
    ASSERT_NE(RenderEnlighten::FindScene(mpScene), nullptr);
    EXPECT_EQ(RenderEnlighten::FindScene(mpScene)->GetSystems().GetSize(), 2);
    // TearDown calls Uninstall again, so a second call must do no harm.
    RenderEnlighten::Uninstall();
    EXPECT_FALSE(manager->LoadEnlightenData());
    // The failed load also leaves the scene without the runtime it had before.
    EXPECT_EQ(RenderEnlighten::FindScene(mpScene), nullptr);
    // The module is a local object and the manager outlives it, so it has to be taken out before
    // it goes out of scope.
    manager->RemoveEnlightenSystem(&system);
}

}  // namespace
}  // namespace enlightenscene_test
