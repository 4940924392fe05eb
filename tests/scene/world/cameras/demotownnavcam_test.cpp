// The navigation camera in the demo town, end to end and headless: the
// town converted from the demo's sources, with a camera agent of both the
// camera's and the navigation camera's module files (as the engine's writers
// make them) staged beside the stored agents, so the stored scene and the
// demo's frames stay as they are. Scripts push the camera and set Hero as
// its target; the demo's own town script walks Hero to the lamp post, out
// of the camera's central area, and the camera eases after Hero until
// CameraGetSettled answers true, facing Hero where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/demoanimationframe.h"
#include "scene/demotown.h"
#include "gameengine/animation/walk/navcam.h"
#include "gameengine/meta/hosted/node.h"
#include "scene/scenetest.h"
#include "support/demodata.h"

namespace demotownnavcam_test {

constexpr float kStep = 0.05f;
float gNow = 0.0f;
float Now() { return gNow; }
float Step() { return kStep; }

const char* const kCamera = "town_navcam";
const char* const kCameraClass = "class_town_navcam.prop";

float DegreesBetween(const Vector3& a, const Vector3& b) {
    Vector3 x = a, y = b;
    x.Normalize();
    y.Normalize();
    return std::acos(std::clamp(Dot(x, y), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

}  // namespace demotownnavcam_test

namespace dtn = demotownnavcam_test;

#ifdef QV_QVMETA_CONVERT

class DemoTownNavCam : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
        // The navigation module file as the engine writes it, and the staged
        // camera's class inheriting it and the camera's.
        NavCam::CreateDefaultPropFile(location.get());
        dtn::gNow = 0.0f;
        demotown::Install(location.get(), &dtn::Now);
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        cameraClass.AddParent(scripttest::NamedSet(NavCamKeys::kModuleFile));
        StoreSet(dtn::kCameraClass, cameraClass);
        demoanimationframe::Install(&dtn::Step);
        // The door's trigger in its frame slot, as start-up installs it.
        Trigger::Install();
        // The state again, with the functions the installation bound.
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        lua_register(L, "Rec", &scenetest::luaRec);

        // The camera staged in the converted town, south-west of the door.
        mTown = scenetest::SceneHandle("demo_town.scene");
        Scene* town = mTown.GetObject();
        ASSERT_NE(town, nullptr);
        Scene::AgentInfo* info = town->AddAgentInfo(dtn::kCamera, scripttest::NamedSet(dtn::kCameraClass));
        info->mAgentSceneProps.SetKeyValue(
            Symbol(Scene::kStartLocationKey),
            LocationInfo(String(), Symbol(), Transform(Quaternion(), Vector3(-1.0f, 1.5f, -7.0f))));
        StoreScene(*town);
    }
    void TearDown() override {
        mTown = Handle<Scene>();
        SceneTest::TearDown();
        EXPECT_EQ(NavCam::GetList().GetCount(), 0);
        demoanimationframe::Uninstall();
        demotown::Uninstall(mSavedInput);
    }

    // The engine's frame: scene requests and set-up, scripts, then the
    // animation, camera, triggers and moves.
    void Frame() {
        dtn::gNow += dtn::kStep;
        SceneFrame(dtn::kStep);
        demoanimationframe::Frame(dtn::kStep);
    }
    bool Settled() {
        return Run1(std::string("return tostring(CameraGetSettled('") + dtn::kCamera + "'))") == "true";
    }
    // The angle between the camera's view and the line to Hero's aim point.
    float OffHero() {
        const Vector3 aim = Agent::GetGlobalPosition(mpHero) + Vector3(0.0f, 0.0f, 0.5f);
        Node* node = mpCamera->GetNode();
        return dtn::DegreesBetween(Vector3::Forward * node->GetGlobalRotation(),
                                   aim - node->GetGlobalPosition());
    }

    Handle<Scene> mTown;
    Agent* mpHero = nullptr;
    Agent* mpCamera = nullptr;
    const InputAgentServices mSavedInput = GetInputAgentServices();
};

TEST_F(DemoTownNavCam, TheCameraEasesAfterHeroThroughTheDoorAndSettlesFacingIt) {
    Run("function Say(text) Rec(text) end");
    const std::string script = demodata::ReadText(std::string(QV_DEMO_FOLDER) + "/demo_town.lua");
    ASSERT_FALSE(script.empty());
    ASSERT_TRUE(Run(script).empty());
    Scene* town = OpenNow("demo_town.scene");
    ASSERT_NE(town, nullptr);
    mpHero = scenetest::Find("Hero");
    mpCamera = scenetest::Find(dtn::kCamera);
    ASSERT_NE(mpHero, nullptr);
    ASSERT_NE(mpCamera, nullptr);
    NavCam* nav = NavCam::FindForAgent(mpCamera);
    ASSERT_NE(nav, nullptr) << "made at module set-up";
    ASSERT_TRUE(Run(std::string("CameraPush('") + dtn::kCamera + "') CameraSetNavTarget('" + dtn::kCamera +
                    "', 'Hero')")
                    .empty());
    Camera* camera = SceneCameras::GetActiveCamera(town);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera, Camera::FindForAgent(mpCamera)) << "the scripts' camera draws the town";
    const Vector3 stand = mpCamera->GetNode()->GetGlobalPosition();

    // On Hero west of the door first.
    int frames = 0;
    for (; frames < 200 && !(frames > 0 && Settled()); ++frames)
        Frame();
    ASSERT_TRUE(Settled());
    EXPECT_LT(OffHero(), 1.5f);
    // Standing still, Hero stays inside the margins: the camera keeps still.
    const Quaternion before = mpCamera->GetNode()->GetGlobalRotation();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(mpCamera->GetNode()->GetGlobalRotation(), before);
    EXPECT_TRUE(Settled());

    // The town's walk: Hero goes through the door to the lamp post.
    ASSERT_TRUE(Run("DemoTownWalk()").empty());
    bool moved = false;
    float largestOff = 0.0f;
    frames = 0;
    for (; frames < 300 && (frames < 10 || !Settled()); ++frames) {
        Frame();
        moved = moved || !Settled();
        largestOff = std::max(largestOff, OffHero());
    }
    EXPECT_TRUE(moved) << "Hero crossed the margin";
    EXPECT_GT(largestOff, 3.0f) << "eased after Hero, not snapped onto it";
    EXPECT_TRUE(Settled());
    // The ground's and the crate's mesh set-ups as the town opened, then the walk's.
    EXPECT_EQ(Events(), (std::vector<std::string>{"mesh town_ground", "mesh town_crate", "Hero entered the door",
                                                  "Hero left the door", "the town's rules ran"}));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(mpHero), Vector3(2, 0, 0)));
    EXPECT_LT(OffHero(), 1.5f) << "facing Hero at the lamp post";
    EXPECT_TRUE(scenetest::Near(mpCamera->GetNode()->GetGlobalPosition(), stand)) << "looking, not moving";
    EXPECT_GT(dtn::DegreesBetween(Vector3::Forward * before,
                                  Vector3::Forward * mpCamera->GetNode()->GetGlobalRotation()),
              20.0f)
        << "turned to follow Hero";
    // What the town's camera sees: Hero near the middle of the picture.
    const Vector3 at = camera->WorldToScreen(Agent::GetGlobalPosition(mpHero));
    EXPECT_NEAR(at.x, 0.5f, 0.2f);
}

#endif
