// Camera layers: pushed layers and the render delay, the "Active Camera"
// value in both layer modes, shared "Chore" layers, cut detection per view
// and by the motion tracker, camera-change callbacks, the listener and the
// cameras facing an agent.
#include <gtest/gtest.h>

#include <memory>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "scene/scenetest.h"

namespace cameralayer_test {

const char* const kLayerCameraClass = "class_layercamera.prop";
const char* const kLayerSceneClass = "class_layerscene.prop";

// Only the addresses of these two matter. They stand for two different owners when a layer is
// pushed or popped, and their values are never read.
int gOwnerA = 0;
int gOwnerB = 0;

// Gives the same unit box for whichever agent is asked about, so the facing test depends on where
// the cameras stand and not on any mesh.
bool BoundsOfEveryAgent(Agent*, BoundingBox& out) {
    out = BoundingBox{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    return true;
}

}  // namespace cameralayer_test

using namespace cameralayer_test;

// Opens one scene with five camera agents and a plain crate. The three cameras kept as members are
// used throughout; the two blend cameras are looked up by the test that needs them.
class CameraLayers : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1600;
        viewport.mHeight = 900;
        CameraViewport::Set(viewport);
        // Files are stored parents first: the camera module, then the class that has it as parent,
        // then the same for the scene, and last the scene that uses both classes.
        Camera::WriteDefaultFile(location.get());
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kLayerCameraClass, cameraClass);
        PropertySet module;
        StoreSet("module_scene.prop", module);
        PropertySet sceneClass;
        sceneClass.AddParent(scripttest::NamedSet("module_scene.prop"));
        StoreSet(kLayerSceneClass, sceneClass);
        // The setup routine and the camera and scene property hooks go in before AddNow opens the
        // scene. CameraOf can find a Camera on an agent's node only if the module was set up by
        // then.
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        SceneCameras::Install();
        SceneProperties::Install();
        auto scene = std::make_unique<Scene>();
        scene->mName = "layers.scene";
        scene->AddAgentInfo(String("layers.scene"), scripttest::NamedSet(kLayerSceneClass));
        for (const char* name : {"camA", "camB", "camC", "cam_blendChore", "cam_blendTrigger"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kLayerCameraClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        layers = AddNow("layers.scene");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use these
        // pointers without checking them. TearDown still runs.
        ASSERT_NE(layers, nullptr);
        camA = CameraOf("camA");
        camB = CameraOf("camB");
        camC = CameraOf("camC");
        // The count is static and outlives a test. A delay left by an earlier pop would upset the
        // exact checks for 0 and 1.
        ASSERT_TRUE(camA && camB && camC);
        // Nothing left of earlier delays.
        while (GameEngine::GetSkipRenderCount() > 0)
            GameEngine::RenderFrame();
    }
    // The bounds lookup and the viewport are static too, so both go back to their defaults here.
    // Otherwise a later test would inherit the fixed box or the 1600 by 900 screen.
    void TearDown() override {
        SceneTest::TearDown();
        SceneCameras::Shutdown();
        SceneCameras::SetMeshBoundsLookup(nullptr);
        CameraViewport::Set(CameraViewport());
    }

    // Gives null when the agent is missing, has no node, or carries no Camera. The mode test
    // relies on this being a plain lookup by agent name.
    static Camera* CameraOf(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a && a->GetNode() ? a->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    // Key changes reach their listeners through pending callbacks. Flushing here lets a caller
    // check the layers straight after the call; without it the checks could see the state from
    // before the change.
    void SetActiveCameraKey(const char* value) {
        layers->GetSceneAgent()->mhAgentProps->SetKeyValue(Symbol("Active Camera"), String(value));
        PropertySet::FlushPendingCallbacks();
    }

    Scene* layers = nullptr;
    Camera* camA = nullptr;
    Camera* camB = nullptr;
    Camera* camC = nullptr;
};

TEST_F(CameraLayers, TheNewestLayerWinsAndPoppingItRaisesTheRenderDelay) {
    SceneCameras::ActivateCamera(layers, camA);
    // A layer is known by its name and its owner together, which is why each push here passes a
    // different owner and the pops must repeat the pair.
    CameraLayer* first = SceneCameras::PushCameraLayer(layers, String("chore1"), &gOwnerA);
    first->SetCamera(camB);
    CameraLayer* second = SceneCameras::PushCameraLayer(layers, String("chore2"), &gOwnerB);
    second->SetCamera(camC);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), camC);
    EXPECT_TRUE(camC->IsActiveInScene());
    EXPECT_FALSE(camB->IsActiveInScene());
    EXPECT_EQ(GameEngine::GetSkipRenderCount(), 0);
    // A pop with another owner finds nothing.
    SceneCameras::PopCameraLayer(layers, String("chore2"), &gOwnerA);
    // Three layers remain: the base layer holding camA, plus the two pushed ones.
    EXPECT_EQ(SceneCameras::GetLayerCount(layers), 3);
    SceneCameras::PopCameraLayer(layers, String("chore2"), &gOwnerB);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), camB);
    EXPECT_TRUE(camB->IsActiveInScene());
    EXPECT_FALSE(camC->IsActiveInScene());
    // The pop that brought camB back raised the count from 0 to 1, while the pushes before it left
    // it at 0.
    EXPECT_EQ(GameEngine::GetSkipRenderCount(), 1);
    SceneCameras::PopCameraLayer(layers, String("chore1"), &gOwnerA);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), camA);
    // Activating the base layer's only camera again changes nothing.
    scenetest::gEvents.clear();
    // The callback is added after the earlier camera changes, so an event could come only from the
    // repeated activation below.
    layers->mCameraChangeCallbacks.push_back({String("OnCameraChange"), false});
    ASSERT_EQ(luaL_dostring(L, "function OnCameraChange(a, b) Rec('changed', a, b) end"), LUA_OK);
    SceneCameras::ActivateCamera(layers, camA);
    EXPECT_TRUE(Events("changed").empty());
}

// In named mode the part before the colon picks the layer, and a value without a colon serves as
// both layer and camera name, as "camC" does. With named mode off, the layer "Chore" takes the
// camera whatever the prefix: "chore:camB" gives camB there although the case of the letters
// differs.
TEST_F(CameraLayers, TheActiveCameraValueInBothLayerModes) {
    struct Case {
        bool named;
        const char* layer;
        const char* value;
        const char* expectedTop;  // of the pushed layer; null for none
    };
    const std::vector<Case> cases = {
        {true, "chore", "chore:camB", "camB"},  {true, "camC", "camC", "camC"},
        {true, "chore", "other:camB", nullptr}, {true, "chore", "chore:nobody", nullptr},
        {false, "Chore", "chore:camB", "camB"}, {false, "Chore", "camC", "camC"},
    };
    for (const Case& c : cases) {
        SceneCameras::SetNamedLayerMode(c.named);
        CameraLayer* layer = SceneCameras::PushCameraLayer(layers, String(c.layer), &gOwnerA);
        ASSERT_NE(layer, nullptr);
        // The layer starts with camA so that two outcomes can be told apart. "chore:nobody" names
        // this layer but no camera and empties it, while "other:camB" does not concern it and
        // leaves camA in place.
        layer->SetCamera(camA);
        SetActiveCameraKey(c.value);
        Camera* expected = c.expectedTop ? CameraOf(c.expectedTop) : nullptr;
        Camera* top = layer->GetTopCamera();
        // This case has a null expectedTop in the table, but the null is not used: the expected
        // camera is the one set before the key changed.
        if (std::string(c.value) == "other:camB")
            EXPECT_EQ(top, camA) << c.value;  // another layer's name leaves it alone
        else
            EXPECT_EQ(top, expected) << c.value;
        SceneCameras::PopCameraLayer(layers, String(c.layer), &gOwnerA);
        SetActiveCameraKey("");
    }
    // The mode is static, so it is put back to named for whatever runs next.
    SceneCameras::SetNamedLayerMode(true);
}

// With named mode off, pushes of "Chore" share a single layer that counts its uses. The base and
// the shared layer make 2; the first pop only lowers the use count, and the second removes the
// layer and leaves 1.
TEST_F(CameraLayers, SharedChorePushesCountTheirUses) {
    SceneCameras::SetNamedLayerMode(false);
    // The value is set while no "Chore" layer exists, so camB can reach the layer only through the
    // push itself.
    SetActiveCameraKey("camB");
    CameraLayer* first = SceneCameras::PushCameraLayer(layers, String("Chore"), nullptr);
    CameraLayer* second = SceneCameras::PushCameraLayer(layers, String("Chore"), nullptr);
    EXPECT_EQ(first, second);
    // The push assigned the "Active Camera" value to the new layer.
    EXPECT_EQ(first->GetTopCamera(), camB);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), camB);
    SceneCameras::PopCameraLayer(layers, String("Chore"), nullptr);
    EXPECT_EQ(SceneCameras::GetLayerCount(layers), 2);
    SceneCameras::PopCameraLayer(layers, String("Chore"), nullptr);
    EXPECT_EQ(SceneCameras::GetLayerCount(layers), 1);
}

// The camera-layer preference of the engine preferences (its tunable bound as
// at start-up): each opening takes the mode in force from it.
TEST_F(CameraLayers, EachOpeningTakesTheModeFromThePreference) {
    const Symbol key(uint64_t(0x6961EFFDCDAE4D59ull));
    // Checked before Register binds the set, since the loop below changes the preference.
    EXPECT_TRUE(GetEnginePreferenceSettings().mbSwitchesC[0]) << "the mode is on until a preference says otherwise";
    PropertySet prefs;
    prefs.SetKeyValue<bool>(key, true);
    EnginePreferenceHandlers::Register(prefs);
    const struct {
        bool preference;
        bool modeBefore;
        const char* scene;
    } cases[] = {{false, true, "shared.scene"}, {true, false, "named.scene"}};
    for (const auto& c : cases) {
        prefs.SetKeyValue<bool>(key, c.preference);
        PropertySet::FlushPendingCallbacks();
        // The mode is forced to the opposite of the preference, and after the flush, so that any
        // change made by the callback is overwritten. For the first case the preference is false
        // and the mode true; only the opening can then bring it to false.
        SceneCameras::SetNamedLayerMode(c.modeBefore);
        auto scene = std::make_unique<Scene>();
        scene->mName = c.scene;
        scene->AddAgentInfo(String(c.scene), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        ASSERT_NE(AddNow(c.scene), nullptr) << c.scene;
        EXPECT_EQ(SceneCameras::IsNamedLayerMode(), c.preference) << c.scene;
    }
    // The handlers are reset while the local set they were registered with still exists.
    EnginePreferenceHandlers::Reset();
    SceneCameras::SetNamedLayerMode(true);
}

// A view is a cut when it moves more than 2 units or turns more than 60 degrees; meeting a limit
// exactly does not count. The camera goes from x = 0 to 2, which is exactly the limit, and then to
// 4.5, a step of 2.5 and so a cut. The 45 degree turn after that stays below the limit.
TEST_F(CameraLayers, CutThresholdsMetExactlyAreNotCuts) {
    SceneCameras::ActivateCamera(layers, camA);
    PropertySet* props = layers->GetSceneAgent()->mhAgentProps.GetObject();
    props->SetKeyValue(Symbol("Camera Cut Position Threshold"), 2.0f);
    props->SetKeyValue(Symbol("Camera Cut Rotation Threshold"), 60.0f);
    PropertySet::FlushPendingCallbacks();
    camA->SetWorldPosition({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(SceneCameras::DetectCameraCut(layers, camA, 1), 1);  // 90 degrees from the zero direction
    struct Case {
        Vector3 position;
        Vector3 target;
        bool cut;
    };
    const std::vector<Case> cases = {
        {{2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 10.0f}, false},   // exactly the distance
        {{4.5f, 0.0f, 0.0f}, {4.5f, 0.0f, 10.0f}, true},    // more than it
        {{4.5f, 0.0f, 0.0f}, {4.5f, 10.0f, 10.0f}, false},  // 45 degrees
        {{4.5f, 0.0f, 0.0f}, {4.5f, -10.0f, 0.0f}, true},   // 180 degrees from there
    };
    int32_t frame = 2;
    for (const Case& c : cases) {
        camA->SetPositionAndTarget(c.position, c.target);
        // The call returns the frame of the latest cut, not a yes or no, so the view is a cut only
        // if that equals the current frame. The four cases return 1, 3, 3 and 5 for frames 2 to 5.
        const int32_t last = SceneCameras::DetectCameraCut(layers, camA, frame);
        EXPECT_EQ(last == frame, c.cut) << "frame " << frame;
        ++frame;
    }
    // Without a camera every view is a cut.
    EXPECT_EQ(SceneCameras::DetectCameraCut(layers, nullptr, 40), 40);
}

TEST_F(CameraLayers, TheMotionTrackerCutsOnSwitchesAndSuddenStops) {
    // The tracker's state is static, so the first update must start from nothing to see camA as a
    // new camera.
    CameraMotion::Reset();
    const float dt = 1.0f / 30.0f;
    SceneCameras::ActivateCamera(layers, camA);
    CameraMotion::Update(dt, 1);
    EXPECT_TRUE(CameraMotion::IsCutThisFrame());  // a new camera
    // 300 units per second, steadily.
    for (int32_t frame = 2; frame < 8; ++frame) {
        // Ten units per frame at 30 frames per second. Frame 2 already expects no cut, so setting
        // off at full speed is not one; only the sudden stop is.
        camA->SetWorldPosition({float(frame - 1) * 10.0f, 0.0f, 0.0f});
        CameraMotion::Update(dt, frame);
        EXPECT_FALSE(CameraMotion::IsCutThisFrame()) << "frame " << frame;
    }
    // Then a stop: all of it gone in one frame.
    CameraMotion::Update(dt, 8);
    EXPECT_TRUE(CameraMotion::IsCutThisFrame());
    EXPECT_EQ(CameraMotion::GetLastCutFrame(), 8);
    // A switch is a cut unless the scene agent's key says it is not.
    SceneCameras::ActivateCamera(layers, camB);
    CameraMotion::Update(dt, 11);
    EXPECT_TRUE(CameraMotion::IsCutThisFrame());
    layers->GetSceneAgent()->mhAgentProps->SetKeyValue(SceneCameras::kCameraSwitchIsCutKey, false);
    SceneCameras::ActivateCamera(layers, camC);
    CameraMotion::Update(dt, 12);
    EXPECT_FALSE(CameraMotion::IsCutThisFrame());
    // The last cut frame still moves to 12 on a switch that is not reported as a cut, so the two
    // queries can disagree.
    EXPECT_EQ(CameraMotion::GetLastCutFrame(), 12);
}

// The flag of each entry decides the arguments: false passes the camera's agent alone, true adds
// the scene's agent. "Missing" has no script function and must not keep CamTwo, which comes after
// it, from being called.
TEST_F(CameraLayers, CameraChangeCallbacksWithOneAndTwoArguments) {
    ASSERT_EQ(luaL_dostring(L,
                            "function CamOne(...) Rec('one', ...) end\n"
                            "function CamTwo(...) Rec('two', ...) end"),
              LUA_OK);
    layers->mCameraChangeCallbacks.push_back({String("CamOne"), false});
    layers->mCameraChangeCallbacks.push_back({String("Missing"), true});
    layers->mCameraChangeCallbacks.push_back({String("CamTwo"), true});
    scenetest::gEvents.clear();
    SceneCameras::ActivateCamera(layers, camB);
    EXPECT_EQ(Events(), (std::vector<std::string>{"one camB", "two camB layers.scene"}));
}

// The listener is the agent named in the scene settings if there is one, otherwise the agent of
// the active camera, and null without either. The player origin has no such fallback and stays
// null while camA is active.
TEST_F(CameraLayers, TheListenerFallsBackToTheCamerasAgent) {
    EXPECT_EQ(SceneCameras::GetListenerAgent(layers), nullptr);
    SceneCameras::ActivateCamera(layers, camA);
    EXPECT_EQ(SceneCameras::GetListenerAgent(layers), scenetest::Find("camA"));
    EXPECT_EQ(SceneCameras::GetPlayerOriginAgent(layers), nullptr);
    // A name that matches no description falls through too; one that does wins.
    layers->mSettings.mListenerName = Symbol("nobody");
    EXPECT_EQ(SceneCameras::GetListenerAgent(layers), scenetest::Find("camA"));
    layers->mSettings.mListenerName = Symbol("crate");
    EXPECT_EQ(SceneCameras::GetListenerAgent(layers), scenetest::Find("crate"));
    layers->mSettings.mPlayerOriginName = Symbol("crate");
    EXPECT_EQ(SceneCameras::GetPlayerOriginAgent(layers), scenetest::Find("crate"));
}

// The cameras that face the agent come nearest first, whatever their names
// or their places in the scene's list.
TEST_F(CameraLayers, CamerasFacingAnAgentAreSortedNearestFirst) {
    SceneCameras::SetMeshBoundsLookup(&BoundsOfEveryAgent);
    Agent* crate = scenetest::Find("crate");
    ASSERT_NE(crate, nullptr);
    struct Case {
        float mDistanceA, mDistanceB, mDistanceC;
        // The expected order is a function because the table is built without the fixture's
        // cameras. Its lambdas capture nothing, which lets them convert to a plain function
        // pointer.
        std::vector<Camera*> (*mExpected)(Camera* a, Camera* b, Camera* c);
    };
    // camA and camB stand one unit to the side, so their true distances are slightly larger than
    // the table's. In the first case they are about 6.08 and 7.07 against 5 for camC, giving C, A,
    // B.
    const Case cases[] = {
        {6.0f, 7.0f, 5.0f, [](Camera* a, Camera* b, Camera* c) { return std::vector<Camera*>{c, a, b}; }},
        {9.0f, 4.0f, 6.5f, [](Camera* a, Camera* b, Camera* c) { return std::vector<Camera*>{b, c, a}; }},
        {3.0f, 8.0f, 5.5f, [](Camera* a, Camera* b, Camera* c) { return std::vector<Camera*>{a, c, b}; }},
    };
    for (const Case& c : cases) {
        // All three look at the crate from its front, at their distances.
        camA->SetPositionAndTarget({1.0f, 0.0f, c.mDistanceA}, {0.0f, 0.0f, 0.0f});
        camB->SetPositionAndTarget({-1.0f, 0.0f, c.mDistanceB}, {0.0f, 0.0f, 0.0f});
        camC->SetPositionAndTarget({0.0f, 0.0f, c.mDistanceC}, {0.0f, 0.0f, 0.0f});
        std::vector<Camera*> facing;
        SceneCameras::FindCamerasFacingAgent(layers, crate, facing);
        EXPECT_EQ(facing, c.mExpected(camA, camB, camC)) << c.mDistanceA << " " << c.mDistanceB;
    }
    // One behind the crate does not face it.
    camB->SetPositionAndTarget({0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 0.0f});
    // camA and camC keep their places from the last case, about 3.16 and 5.5 away. camB also looks
    // straight at the crate, so aiming at it is not enough to count as facing it.
    std::vector<Camera*> facing;
    SceneCameras::FindCamerasFacingAgent(layers, crate, facing);
    EXPECT_EQ(facing, (std::vector<Camera*>{camA, camC}));
}

// PushCamera stacks cameras within the base layer, so it holds two. Making the blend camera active
// on another layer removes the trigger camera from the base, and popping that layer therefore
// returns to camA and not to the trigger. These cameras share camA's class; their agent names set
// them apart.
TEST_F(CameraLayers, TheBlendChoreCameraTakesTheTriggerCameraOffTheBaseLayer) {
    Camera* trigger = CameraOf("cam_blendTrigger");
    Camera* blend = CameraOf("cam_blendChore");
    ASSERT_TRUE(trigger && blend);
    SceneCameras::PushCamera(layers, camA);
    SceneCameras::PushCamera(layers, trigger);
    EXPECT_EQ(SceneCameras::GetBaseLayer(layers)->GetCount(), 2);
    CameraLayer* chore = SceneCameras::PushCameraLayer(layers, String("blend"), &gOwnerA);
    chore->SetCamera(blend);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), blend);
    EXPECT_EQ(SceneCameras::GetBaseLayer(layers)->GetCount(), 1);
    SceneCameras::PopCameraLayer(layers, String("blend"), &gOwnerA);
    EXPECT_EQ(SceneCameras::GetActiveCamera(layers), camA);
}
