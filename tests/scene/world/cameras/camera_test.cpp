// The camera module: defaults from the module file, the lens and clamped
// keys, pushes onto the scene's base layer and what a copy's destruction
// leaves alone, reversed depth, the one-frame motion-blur hold, the colour
// effect of the active camera, visibility switches, the screen mapping, the
// forward axis after a turn and the order by distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/cameras/lenskit.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "scene/scenetest.h"

namespace camera_test {

// Class set stored by SetUp with the camera module file as its parent. The agents camA and camB
// are built on it, while crate uses a plain class and so has no camera.
const char* const kCameraClass = "class_camera.prop";

// Strict comparison, so a NaN on either side gives false: EXPECT_TRUE on the result fails for it
// instead of letting it through.
bool NearF(float a, float b, float tolerance = 1e-5f) { return std::fabs(a - b) < tolerance; }

// The defaults describe a present device with the usual depth range, so a test names only what it
// varies. MakeViewport(0, 0, true) is a device without a size, and MakeViewport(1600, 900, false)
// a size without a device.
CameraViewport MakeViewport(int32_t w, int32_t h, bool device = true, bool reversed = false) {
    CameraViewport v;
    v.mbDeviceExists = device;
    v.mWidth = w;
    v.mHeight = h;
    v.mbReversedDepth = reversed;
    return v;
}

// V3(x, y, z): a vector value as the engine pushes one.
int luaV3(lua_State* L) {
    // The arguments are read before the stack is cleared, since lua_settop(L, 0) drops them. The
    // return value 1 hands the pushed vector to the script as the single result.
    const Vector3 v(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)));
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, v);
    return 1;
}

// Holds the last frame count passed to the hook, not a sum or a number of calls, so a test has to
// reset it before use.
int gRenderDelayAsked = 0;
void AskRenderDelay(int32_t frames) { gRenderDelayAsked = frames; }

}  // namespace camera_test

using namespace camera_test;

// Fixture with one loaded scene holding two camera agents, camA and camB, and a crate without a
// camera as the counterexample. The three pointers are not owned here: a camera goes away with its
// agent, so camB must not be used once its agent has been destroyed.
class Cameras : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // 1600 by 900 gives the 16:9 aspect and the screen centre (800, 450) that the expected
        // values in the tests are worked out from.
        CameraViewport::Set(MakeViewport(1600, 900));
        // The order matters from here on. The module file has to exist before the class set can
        // name it as parent, the class set before the scene's agents refer to it, and the setup
        // routine and SceneCameras have to be in place before AddNow brings the agents to life.
        // Otherwise CameraOf would find no camera below.
        Camera::WriteDefaultFile(location.get());
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kCameraClass, cameraClass);
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        SceneCameras::Install();
        auto scene = std::make_unique<Scene>();
        scene->mName = "cams.scene";
        // The agent carrying the scene's own name is the scene agent; a later test looks it up as
        // "cams.scene".
        scene->AddAgentInfo(String("cams.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("camA"), scripttest::NamedSet(kCameraClass));
        scene->AddAgentInfo(String("camB"), scripttest::NamedSet(kCameraClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        cams = AddNow("cams.scene");
        ASSERT_NE(cams, nullptr);
        camA = CameraOf("camA");
        camB = CameraOf("camB");
        ASSERT_NE(camA, nullptr);
        ASSERT_NE(camB, nullptr);
    }
    void TearDown() override {
        // The base fixture is torn down while SceneCameras is still installed, and SceneCameras is
        // shut down after it. The viewport is global state, so it goes back to the default value
        // and a size or depth setting made by one test does not reach the next.
        SceneTest::TearDown();
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
    }

    // Gives null for an unknown agent, an agent without a node, or a node that carries no Camera.
    // SetUp relies on this to stop early, and the defaults test to show that the crate has none.
    static Camera* CameraOf(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a && a->GetNode() ? a->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    // The agent is not checked for null, so the name must belong to an agent that still exists.
    static PropertySet* Props(const char* agent) { return scenetest::Find(agent)->mhAgentProps.GetObject(); }
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        // The camera's fields change in the key callbacks, not in the write itself. Flushing here
        // lets a caller read the camera directly after SetKey; a test that writes through Props
        // has to flush by itself.
        Props(agent)->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }

    Scene* cams = nullptr;
    Camera* camA = nullptr;
    Camera* camB = nullptr;
};

TEST_F(Cameras, AnAgentInheritingTheModuleGetsItsDefaults) {
    EXPECT_EQ(CameraOf("crate"), nullptr);
    EXPECT_EQ(camA->GetAgent(), scenetest::Find("camA"));
    EXPECT_EQ(camA->GetHFOV(), 60.0f);
    EXPECT_EQ(camA->GetNearClip(), 0.01f);
    EXPECT_EQ(camA->GetFarClip(), 200.0f);
    EXPECT_TRUE(camA->mbCullObjects);
    EXPECT_TRUE(camA->mbBlendEnable);
    EXPECT_FALSE(camA->mbDOFEnabled);
    EXPECT_TRUE(camA->mUseHQDOF);
    EXPECT_EQ(camA->mDOFCoverageBoost, 1.5f);
    EXPECT_EQ(camA->mBokehFalloff, 0.75f);
    EXPECT_EQ(camA->mMaxBokehBufferVertexAmount, 0.125f);
    // The effect passes read the same values through the accessors.
    EXPECT_EQ(camA->GetDOFCoverageBoost(), 1.5f);
    EXPECT_EQ(camA->GetBokehFalloff(), 0.75f);
    EXPECT_EQ(camA->GetMaxBokehBufferVertexAmount(), 0.125f);
    EXPECT_EQ(camA->GetFXRadialBlurIntensity(), 1.0f);
    EXPECT_EQ(camA->GetFXRadialBlurTint(), (Color{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(camA->IsFXMotionBlurMovementThresholdActive());
    EXPECT_EQ(camA->GetFXMotionBlurMovementThreshold(), 8.0f);
    EXPECT_EQ(camA->GetFXMotionBlurRotationThreshold(), 12.0f);
    EXPECT_FALSE(camA->IsFXMotionBlurActive());
    // The factor 0.008726646 is half a degree in radians, so the tangent is taken of half the
    // angle: 60 degrees gives tan(0.5236) = 0.5774 and a focal scale of 0.5 / 0.5774 = 0.866.
    EXPECT_TRUE(NearF(camA->GetFocalScale(), 0.5f / std::tan(60.0f * 0.008726646f)));
    EXPECT_EQ(SceneCameras::GetCameraCount(cams), 2);
    float horizontal = 0, vertical = 0;
    // The returned value equals the horizontal angle. In degrees the pair is 80 and 45, so the
    // angles themselves stand in the viewport's ratio: 45 * 16 / 9 = 80.
    EXPECT_TRUE(NearF(camA->GetFieldOfView(horizontal, vertical), 1.3962635f));
    EXPECT_TRUE(NearF(vertical, 0.7853982f));
    EXPECT_TRUE(NearF(horizontal, 1.3962635f));
    // A near clip below 0.1 is kept as set.
    SetKey("camA", "Field of View", 60.0f);
    Props("camA")->SetKeyValue(Camera::kNearClipKey, 0.05f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(camA->GetNearClip(), 0.05f);
}

// The reverb snapshot override's value type is described above the scenes:
// the module file declares the key once that type is registered.
TEST_F(Cameras, TheModuleFileDeclaresTheReverbSnapshotOverride) {
    // The description is fetched before RegisterProperties runs, because the key can be declared
    // only once its value type is known. The pointer is kept so that the key's type can be
    // compared with it by identity.
    MetaClassDescription* snapshot = GetMetaClassDescription<SoundEventName<1>>();
    Camera::RegisterProperties(location.get());
    PropertySet* module = scripttest::NamedSet(Camera::kModuleFile).GetObject();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetKeyType(Camera::kAudioReverbEventSnapshotOverrideKey), snapshot);
    const auto* value =
        module->GetKeyValue<SoundEventName<1>>(Camera::kAudioReverbEventSnapshotOverrideKey, false);
    // Guards the dereference below. The default value is an event name with an empty guid, and
    // camA reaches the key through its class set, whose parent is the module.
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->mEventGuid.IsEmpty());
    EXPECT_TRUE(Props("camA")->ExistKey(Camera::kAudioReverbEventSnapshotOverrideKey, true));
}

TEST_F(Cameras, ClampedAndGuardedKeys) {
    struct Case {
        const char* key;
        float value;
        float Camera::*field;
        float expected;
    };
    // The rows run in order on the same camera and build on each other. A clamped key stores the
    // nearest bound (5 becomes 2, -1 becomes 0), while a guarded radius keeps its former value
    // when the new one is refused. The last row therefore expects the 0.8 taken earlier, and it is
    // refused only because the outer radius was lowered to 0.9 just before.
    const Case cases[] = {
        {"FX Radial Blur Intensity", 5.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
        {"FX Radial Blur Intensity", -1.0f, &Camera::mFXRadialBlurIntensity, 0.0f},
        {"FX Radial Blur Tint Intensity", 3.0f, &Camera::mFXRadialBlurTintIntensity, 1.0f * 2.0f},
        {"Max Bokeh Buffer Amount", 3.0f, &Camera::mMaxBokehBufferVertexAmount, 1.0f},
        {"Max Bokeh Buffer Amount", -2.0f, &Camera::mMaxBokehBufferVertexAmount, 0.0f},
        {"FX Radial Blur Scale", -4.0f, &Camera::mFXRadialBlurScale, 0.0f},
        // The inner radius stays below the outer one (1): 0.8 is taken.
        {"FX Radial Blur In Radius", 0.8f, &Camera::mFXRadialBlurInnerRadius, 0.8f},
        // ... and the outer radius above it: 0.5 is refused.
        {"FX Radial Blur Out Radius", 0.5f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
        {"FX Radial Blur Out Radius", 0.9f, &Camera::mFXRadialBlurOuterRadius, 0.9f},
        // Now 0.95 is not below the outer radius 0.9.
        {"FX Radial Blur In Radius", 0.95f, &Camera::mFXRadialBlurInnerRadius, 0.8f},
    };
    for (const Case& c : cases) {
        SetKey("camA", c.key, c.value);
        // The member pointer selects the field that the key drives, so the table can cover
        // different fields with a single check.
        EXPECT_EQ(camA->*c.field, c.expected) << c.key << " " << c.value;
    }
}

TEST_F(Cameras, PushesGoOnTheBaseLayerOnceAndPopWithTheCamera) {
    CameraLayer* base = SceneCameras::GetBaseLayer(cams);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->mName, String("cams.scene"));
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), nullptr);
    // Push, release, push again and then the same value once more: the base layer must still hold
    // a single entry for camA, so neither the second push nor the repeated write stacks another.
    SetKey("camA", "Camera Push", true);
    SetKey("camA", "Camera Push", false);
    SetKey("camA", "Camera Push", true);
    Props("camA")->SetKeyValue(Symbol("Camera Push"), true);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(base->GetCount(), 1);
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), camA);
    EXPECT_TRUE(camA->IsActiveInScene());
    SetKey("camB", "Camera Push", true);
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), camB);
    EXPECT_FALSE(camA->IsActiveInScene());
    // Deleting the pushed camera's agent pops it.
    Scene::DestroyAgent(cams, scenetest::Find("camB"));
    // The checks wait for one scene frame after the destroy call. By then the agent is gone, its
    // camera has left both the layer and the scene's camera count (2 becomes 1), and camA, which
    // lay under it, is active again.
    SceneFrame();
    EXPECT_EQ(scenetest::Find("camB"), nullptr);
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), camA);
    EXPECT_TRUE(camA->IsActiveInScene());
    EXPECT_EQ(base->GetCount(), 1);
    EXPECT_EQ(SceneCameras::GetCameraCount(cams), 1);
}

// An agent's scene camera is the active camera of the agent's scene, for
// every agent of it, the camera's own included.
TEST_F(Cameras, AnAgentsSceneCameraIsTheActiveCameraOfItsScene) {
    Agent* sceneAgent = scenetest::Find("cams.scene");
    ASSERT_NE(sceneAgent, nullptr);
    // A null agent is accepted and has no camera. With nothing pushed the answer is null too, even
    // though the scene already holds two cameras.
    EXPECT_EQ(Agent::GetSceneCamera(nullptr), nullptr);
    EXPECT_EQ(Agent::GetSceneCamera(sceneAgent), nullptr) << "nothing pushed";
    SetKey("camA", "Camera Push", true);
    EXPECT_EQ(Agent::GetSceneCamera(sceneAgent), camA);
    EXPECT_EQ(Agent::GetSceneCamera(scenetest::Find("camA")), camA);
    SetKey("camB", "Camera Push", true);
    EXPECT_EQ(Agent::GetSceneCamera(sceneAgent), camB);
}

TEST_F(Cameras, DestroyingACopyLeavesTheSourcesRelationsAlone) {
    SetKey("camA", "Camera Push", true);
    WeakPtr<Camera> weak(camA);
    // Taken before the copy is made, so the same number can be expected while the copy lives and
    // after it is gone: a copy never enters the global camera list.
    const int32_t allCameras = Camera::GetCameraList().GetCount();
    {
        // The copy takes over values such as the field of view and even the pushed state, but it
        // is not bound to the agent's keys. Since it reports itself as pushed, its destructor is
        // the place where the source could wrongly be popped from the base layer, which the checks
        // after this block rule out.
        auto copy = std::make_unique<Camera>(*camA);
        EXPECT_TRUE(copy->IsPushed());
        EXPECT_FALSE(copy->IsBound());
        EXPECT_EQ(copy->GetHFOV(), camA->GetHFOV());
        EXPECT_EQ(Camera::GetCameraList().GetCount(), allCameras);
        // Weak pointers to the copy are tracked apart from those to the source. If the copy shared
        // the source's tracking, destroying it would clear the pointer named weak as well.
        WeakPtr<Camera> copyWeak(copy.get());
        EXPECT_EQ(copyWeak.Get(), copy.get());
    }
    EXPECT_EQ(weak.Get(), camA);
    EXPECT_EQ(SceneCameras::GetBaseLayer(cams)->GetCount(), 1);
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), camA);
    EXPECT_EQ(Camera::GetCameraList().GetCount(), allCameras);
    EXPECT_EQ(SceneCameras::GetCameraCount(cams), 2);
    // The source still hears its keys.
    SetKey("camA", "Field of View", 50.0f);
    EXPECT_EQ(camA->GetHFOV(), 50.0f);
}

TEST_F(Cameras, ReversedDepthSwapsTheDepthRangeAndKeepsTheNearSlot) {
    // The usual range runs from 0 at the near clip to 1 at the far clip, the reversed one from 1
    // to 0. Only the projected depth may change between the two passes; the frustum slots must
    // mean the same in both.
    for (bool reversed : {false, true}) {
        CameraViewport::Set(MakeViewport(1600, 900, true, reversed));
        EXPECT_EQ(camA->UsesReversedDepth(), reversed);
        const float nearDepth = camA->ProjectViewDistance(camA->GetNearClip());
        const float farDepth = camA->ProjectViewDistance(camA->GetFarClip());
        EXPECT_TRUE(NearF(nearDepth, reversed ? 1.0f : 0.0f, 1e-4f)) << reversed;
        EXPECT_TRUE(NearF(farDepth, reversed ? 0.0f : 1.0f, 1e-4f)) << reversed;
        // The projected depth of a view distance between the planes.
        const float mid = 0.5f * (camA->GetNearClip() + camA->GetFarClip());
        const float midDepth = camA->ProjectViewDistance(mid);
        EXPECT_TRUE(reversed ? midDepth < nearDepth && midDepth > farDepth : midDepth > nearDepth && midDepth < farDepth)
            << reversed;
        // The camera sits at the origin looking along +Z: slot 0 faces +Z at
        // the near distance, slot 5 faces -Z at the far one.
        const Vector4* planes = camA->GetFrustumPlanes();
        // A plane's normal points into the frustum, and z * normal.z + w is the distance from it.
        // With clips at 0.01 and 200, a point at z = 10 gives 10 - 0.01 = 9.99 for the near plane
        // and -10 + 200 = 190 for the far one, both positive and so inside.
        EXPECT_TRUE(NearF(planes[Camera::ePlane_Near].z, 1.0f, 1e-4f)) << reversed;
        EXPECT_TRUE(NearF(planes[Camera::ePlane_Near].w, -camA->GetNearClip(), 1e-3f)) << reversed;
        EXPECT_TRUE(NearF(planes[Camera::ePlane_Far].z, -1.0f, 1e-4f)) << reversed;
        // Float precision of the far plane's offset in reversed depth: 0.2%.
        EXPECT_TRUE(NearF(planes[Camera::ePlane_Far].w, camA->GetFarClip(), 0.5f)) << reversed;
    }
    // Not allowed on this camera: the usual range again.
    camA->SetAllowReversedDepth(false);
    // The loop ended with the reversed viewport still set, so the near depth of 0 here comes from
    // the camera's own switch overruling the viewport.
    EXPECT_TRUE(NearF(camA->ProjectViewDistance(camA->GetNearClip()), 0.0f, 1e-4f));
}

TEST_F(Cameras, AnUnsetAspectFollowsTheViewportAfterInvalidation) {
    // The vertical scale m11 does not depend on the aspect, so the value read here serves as the
    // reference for the whole test. The horizontal scale is m11 / aspect: m11 * 9 / 16 now, m11
    // itself for the square viewport and half of it for an aspect of 2.
    const float m00 = camA->GetProjectionMatrix().m[0][0];
    const float m11 = camA->GetProjectionMatrix().m[1][1];
    EXPECT_TRUE(NearF(m00, m11 / (16.0f / 9.0f)));
    // The viewport changes: cameras are invalidated, the next projection
    // takes the new aspect.
    CameraViewport::Set(MakeViewport(800, 800));
    EXPECT_TRUE(NearF(camA->GetProjectionMatrix().m[0][0], m11));
    // An own aspect wins over the viewport's.
    SetKey("camA", "Aspect Ratio", 2.0f);
    EXPECT_TRUE(NearF(camA->GetProjectionMatrix().m[0][0], m11 / 2.0f));
}

TEST_F(Cameras, DelayedMotionBlurLastsOneFrameAndTheActiveCameraSetsTheSceneColour) {
    SetKey("camA", "FX Delay Motion Blur", true);
    EXPECT_TRUE(camA->IsFXDelayMotionBlur());
    // No frame is run here: the hold is cleared by hand. The flush after it is needed for the
    // camera to hear the change before it is asked again.
    camA->ClearDelayMotionBlur();
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(camA->IsFXDelayMotionBlur());

    SetKey("camA", "FX Color Enabled", true);
    SetKey("camA", "FX Color Opacity", 0.25f);
    // The colour keys are already set, yet the scene shows no effect until the camera is pushed.
    // The push then has to bring along the values set earlier, such as the opacity of 0.25.
    EXPECT_FALSE(SceneCameras::GetFXColor(cams).mbActive);
    SetKey("camA", "Camera Push", true);
    // A copy of the state at this moment. Later key changes do not show in it, so the scene is
    // asked again after the opacity goes to 0.75.
    SceneCameras::FXColorState fx = SceneCameras::GetFXColor(cams);
    EXPECT_TRUE(fx.mbActive);
    EXPECT_EQ(fx.mOpacity, 0.25f);
    EXPECT_EQ(fx.mColor, (Color{1.0f, 0.0f, 0.0f, 1.0f}));
    // While active, changes are forwarded.
    SetKey("camA", "FX Color Opacity", 0.75f);
    EXPECT_EQ(SceneCameras::GetFXColor(cams).mOpacity, 0.75f);
}

TEST_F(Cameras, VisibilitySwitchesAndTests) {
    // A box of two units a side, placed 10 units behind and 10 units ahead of the camera, which
    // sits at the origin and looks along +Z.
    const BoundingBox box{{-1, -1, -1}, {1, 1, 1}};
    const Vector3 one{1, 1, 1};
    const Transform behind(Quaternion::Identity, {0, 0, -10});
    const Transform ahead(Quaternion::Identity, {0, 0, 10});
    EXPECT_FALSE(camA->IsBoxVisible(box, behind, one));
    EXPECT_TRUE(camA->IsBoxVisible(box, ahead, one));
    EXPECT_TRUE(camA->IsBoxInside(box, ahead, one));
    EXPECT_FALSE(camA->IsSphereVisible(Sphere{{0, 0, 0}, 1.0f}, behind, one));
    EXPECT_TRUE(camA->IsPointVisible({0, 0, 10}));
    EXPECT_FALSE(camA->IsPointVisible({0, 0, -10}));
    SetKey("camA", "Cull Objects", false);
    // Switching culling off makes the box visibility test accept everything, even a box behind the
    // camera. The sphere test and the inside test still go by the frustum, so they must not be
    // taken to follow the switch.
    EXPECT_TRUE(camA->IsBoxVisible(box, behind, one));
    EXPECT_FALSE(camA->IsSphereVisible(Sphere{{0, 0, 0}, 1.0f}, behind, one));
    EXPECT_FALSE(camA->IsBoxInside(box, behind, one));
    // Moving the agent moves the frustum.
    Agent* agent = scenetest::Find("camA");
    // From z = -20 the point at z = -10 lies 10 units ahead of the camera; from the origin it lay
    // behind and was rejected.
    agent->GetNode()->SetWorldTransform(Transform(Quaternion::Identity, {0, 0, -20}), true);
    EXPECT_TRUE(camA->IsPointVisible({0, 0, -10}));
    Set<Symbol> excluded;
    excluded.insert(Symbol("crate"));
    SetKey("camA", "Exclude Agents", excluded);
    EXPECT_TRUE(camA->IsAgentExcluded(Symbol("crate")));
    // The empty symbol is not in the set, so an agent without a name is not excluded.
    EXPECT_FALSE(camA->IsAgentExcluded(Symbol()));
}

TEST_F(Cameras, ScreenMapping) {
    Agent* agent = scenetest::Find("camA");
    const Vector3 position{1, 2, 3};
    agent->GetNode()->SetWorldTransform(Transform(Quaternion::Identity, position), true);
    // The result holds x and y as fractions of the screen and z as the distance along the view
    // axis. A point 5 units straight ahead therefore maps to (0.5, 0.5, 5), wherever the camera
    // stands.
    const Vector3 centre = camA->WorldToScreen(position + Vector3{0, 0, 5});
    EXPECT_TRUE(scenetest::Near(centre, {0.5f, 0.5f, 5.0f}));
    // This call takes pixels and the logical one below takes fractions: (800, 450) and (0.5, 0.5)
    // name the same screen centre, so both must give the same point 7 units ahead.
    EXPECT_TRUE(scenetest::Near(camA->ScreenToWorldAtDepth(800, 450, 7.0f), position + Vector3{0, 0, 7}));
    EXPECT_TRUE(scenetest::Near(camA->ScreenToWorldLogical(0.5f, 0.5f, 7.0f), position + Vector3{0, 0, 7}));
    // Pixels left of the screen are clamped to its edge: x = -50 picks the same direction as x =
    // 0.
    EXPECT_TRUE(scenetest::Near(camA->GetPickDirection(-50, 20), camA->GetPickDirection(0, 20)));
    EXPECT_TRUE(scenetest::Near(camA->GetPickDirection(800, 450), {0, 0, 1}));
    // A point mapped to the screen and back at its depth.
    const Vector3 world{2.5f, 1.0f, 9.0f};
    // The camera stands at z = 3, so the point at z = 9 has a depth of 6. That depth comes back in
    // screen.z and has to be passed on for the way back, since x and y alone only fix a ray.
    const Vector3 screen = camA->WorldToScreen(world);
    const Vector3 back = camA->ScreenToWorldLogical(screen.x, screen.y, screen.z);
    EXPECT_TRUE(scenetest::Near(back, world));
    EXPECT_TRUE(scenetest::Near(camA->LogicalScreenToWorld(screen.x, screen.y, screen.z), world));
    // A depth that is no number is taken as the tiny negative one, as a depth of 0 is.
    for (float z : {0.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(camA->WorldToLogicalScreen(position + Vector3{0, 0, z}).z, -1e-6f) << z;
    // Bounds of 0 leave the scale as it is. The pixel scale grows with depth, so a bound of 2 at
    // the point's depth of 6 gives 2 / 6, a third of the plain scale.
    EXPECT_EQ(camA->GetPixelScaleClamped(world, 0, 0), camA->GetPixelScale(world));
    EXPECT_TRUE(NearF(camA->GetPixelScaleClamped(world, 2.0f, 0), camA->GetPixelScale(world) * 2.0f / 6.0f));

    // No device: zero points and the forward direction.
    CameraViewport::Set(MakeViewport(1600, 900, false));
    // The viewport still reports 1600 by 900 here, so it is the missing device alone that leads to
    // these fallback answers.
    EXPECT_EQ(camA->WorldToScreen(world), Vector3());
    EXPECT_EQ(camA->ScreenToWorld(10, 10), Vector3());
    EXPECT_EQ(camA->ScreenToWorldAtDepth(10, 10, 3.0f), Vector3());
    EXPECT_EQ(camA->GetPickDirection(10, 10), (Vector3{0, 0, 1}));
    EXPECT_EQ(camA->ScreenToWorldDirectionAbsolute(10, 10), (Vector3{0, 0, 1}));
    // A device without a viewport: no division by its size.
    CameraViewport::Set(MakeViewport(0, 0, true));
    EXPECT_EQ(camA->WorldToScreenUnchecked(world), Vector3());
    EXPECT_EQ(camA->ScreenToWorldLogical(0.5f, 0.5f, 2.0f), Vector3());
    // With a zero size this call answers with the forward direction, unlike the two above, which
    // give the zero point.
    EXPECT_EQ(camA->ScreenToWorldAtDepth(1, 1, 2.0f), (Vector3{0, 0, 1}));
}

// The forward axis follows the node at once, not the cache of an earlier pose.
TEST_F(Cameras, TheForwardAxisFollowsTheNodeAfterItTurns) {
    Node* node = scenetest::Find("camA")->GetNode();
    node->SetLocalTransform(Transform(Quaternion(), Vector3()));
    // This first query also makes the camera work out its pose before the turn, so the second one
    // would return the old axis if turning the node did not invalidate it.
    EXPECT_TRUE(scenetest::Near(camA->GetWorldForward(), {0, 0, 1}));
    // A quarter turn about +Y carries the forward axis from +Z to +X.
    node->SetLocalTransform(Transform(Quaternion(Vector3(0, 1, 0), 3.14159265f / 2), Vector3()));
    EXPECT_TRUE(scenetest::Near(camA->GetWorldForward(), {1, 0, 0}));
}

TEST_F(Cameras, AnAgentlessCameraUsesItsOwnPose) {
    // Never bound to an agent, so there is no node to take the pose from: the position and target
    // given below are the camera's own.
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetPositionAndTarget({0, 0, 0}, {10, 0, 0});
    EXPECT_TRUE(scenetest::Near(camera.GetWorldForward(), {1, 0, 0}));
    EXPECT_TRUE(camera.IsPointVisible({10, 0, 0}));
    EXPECT_FALSE(camera.IsPointVisible({-10, 0, 0}));
    // Moving the camera keeps its orientation: it still looks along +X, and the point at x = 10 is
    // now 10 - 5 = 5 units deep.
    camera.SetWorldPosition({5, 0, 0});
    EXPECT_TRUE(scenetest::Near(camera.GetWorldPosition(), {5, 0, 0}));
    EXPECT_TRUE(scenetest::Near(camera.GetWorldForward(), {1, 0, 0}));
    EXPECT_TRUE(NearF(camera.WorldToScreen({10, 0, 0}).z, 5.0f));
}

TEST(LensKitRanges, ClampAndPositionHonourTheOpenBounds) {
    const TRange<float> zoom(24.0f, 70.0f);
    // 50 lies within the range, so the clamp leaves it, and its position is (50 - 24) / (70 - 24)
    // = 26 / 46, about 0.565.
    EXPECT_TRUE(NearF(RangePosition(ClampToRange(50.0f, zoom), zoom), 26.0f / 46.0f));
    EXPECT_EQ(ClampToRange(10.0f, zoom), 24.0f);
    EXPECT_EQ(ClampToRange(90.0f, zoom), 70.0f);
    const TRange<float> openBelow(-9999999.0f, 70.0f);
    EXPECT_EQ(ClampToRange(-5.0f, openBelow), -5.0f);
    EXPECT_EQ(RangePosition(ClampToRange(8.0f, openBelow), openBelow),
              (8.0f + 9999999.0f) / (70.0f + 9999999.0f));
    // A bound of 9999999 in size counts as no bound when clamping, so 12345678 passes although it
    // is larger. RangePosition makes no such exception: above it divides by the full width, with
    // the 9999999 included.
    const TRange<float> openAbove(0.0f, 9999999.0f);
    EXPECT_EQ(ClampToRange(12345678.0f, openAbove), 12345678.0f);
    // A range without width gives position 0 instead of a division by zero. A prime lens has such
    // a range.
    EXPECT_EQ(RangePosition(3.0f, TRange<float>(5.0f, 5.0f)), 0.0f);
}

TEST_F(Cameras, LensKitZoomSetsTheFieldOfView) {
    PropertySet kit;
    kit.SetKeyValue(LensKitApplier::kFocalLengthKey, 50.0f);
    kit.SetKeyValue(LensKitApplier::kFocalRangeKey, TRange<float>(24.0f, 70.0f));
    kit.SetKeyValue(LensKitApplier::kFNumberRangeKey, TRange<float>(2.0f, 4.0f));
    kit.SetKeyValue(LensKitApplier::kFNumberKey, 2.8f);
    StoreSet("lens_zoom.prop", kit);
    // The applier is a static hook that the camera's own ApplyLensKit goes through further down.
    // The LensKitApplier objects in this test are called directly and do not need it.
    Camera::SetLensKitApplier(&LensKitApplier::ApplyToCamera);
    Props("camA")->SetKeyValue(Camera::kLensKitKey, scripttest::NamedSet("lens_zoom.prop"));
    LensKitApplier applier(camA);
    EXPECT_TRUE(applier.Apply(scenetest::Find("camA")->mhAgentProps));
    // No zoom is set yet, so it follows from the kit's focal length: 26 / 46. Going back, 24 + 46
    // * 26 / 46 gives the 50 again.
    EXPECT_TRUE(NearF(applier.GetZoom(), 26.0f / 46.0f));
    EXPECT_TRUE(NearF(applier.GetFocalLength(), 50.0f, 1e-4f));
    EXPECT_FALSE(applier.IsFixedFocalLength());
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(NearF(camA->GetHFOV(), 46.79f, 0.01f)) << camA->GetHFOV();
    // The aperture is the f-number's position in its range: (2.8 - 2) / (4 - 2) = 0.4.
    EXPECT_TRUE(NearF(*Props("camA")->GetKeyValue<float>(LensKitApplier::kApertureKey), 0.4f));
    // A zoom of 1.5 is taken as it is: past the long end.
    scenetest::Find("camA")->mAgentTransientProps.SetKeyValue(LensKitApplier::kZoomKey, 1.5f);
    // The focal length becomes 24 + 46 * 1.5 = 93, beyond the kit's upper end of 70. The zoom
    // stays in the transient set for the rest of this test.
    LensKitApplier extrapolating(camA);
    EXPECT_TRUE(extrapolating.Apply(scenetest::Find("camA")->mhAgentProps));
    EXPECT_TRUE(NearF(extrapolating.GetFocalLength(), 24.0f + 46.0f * 1.5f, 1e-3f));
    // No lens kit key: nothing applied.
    LensKitApplier none(camB);
    EXPECT_FALSE(none.Apply(scenetest::Find("camB")->mhAgentProps));
    // The camera's own application follows the engine's switch: off, the
    // kit is not applied and the answer is false.
    camA->SetHFOV(30.0f);
    EXPECT_TRUE(camA->ApplyLensKit());
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(NearF(camA->GetHFOV(), 30.0f, 0.01f));
    camA->SetHFOV(30.0f);
    Camera::SetLensKitEnabled(false);
    EXPECT_FALSE(camA->ApplyLensKit());
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(NearF(camA->GetHFOV(), 30.0f, 0.01f)) << camA->GetHFOV();
    // The switch and the hook are static and outlive this test, so both are put back for the tests
    // that follow.
    Camera::SetLensKitEnabled(true);
    Camera::SetLensKitApplier(nullptr);
}

TEST_F(Cameras, LensKitZoomEndsPrimeLensesAndAZeroFNumber) {
    Agent* agent = scenetest::Find("camA");
    PropertySet& transient = agent->mAgentTransientProps;
    // The depth of field is limited by the clip keys, and the near clip of 0.1 given here is the
    // value both distances fall to further down.
    transient.SetKeyValue(Camera::kNearClipKey, 0.1f);
    transient.SetKeyValue(Camera::kFarClipKey, 100.0f);
    PropertySet zoom;
    zoom.SetKeyValue(LensKitApplier::kFocalLengthKey, 50.0f);
    zoom.SetKeyValue(LensKitApplier::kFocalRangeKey, TRange<float>(24.0f, 70.0f));
    StoreSet("lens_ends.prop", zoom);
    PropertySet prime;
    prime.SetKeyValue(LensKitApplier::kFocalLengthKey, 50.0f);
    prime.SetKeyValue(LensKitApplier::kFocalRangeKey, TRange<float>(50.0f, 50.0f));
    prime.SetKeyValue(LensKitApplier::kFNumberRangeKey, TRange<float>(2.0f, 4.0f));
    prime.SetKeyValue(LensKitApplier::kFNumberKey, 2.8f);
    prime.SetKeyValue(LensKitApplier::kFocusRangeKey, TRange<float>(1.0f, 3.0f));
    prime.SetKeyValue(LensKitApplier::kLongEndFocusRangeKey, TRange<float>(5.0f, 9.0f));
    StoreSet("lens_prime.prop", prime);
    // Names another kit on camA and applies it with a new applier, returned by value so that its
    // zoom and focal length can be checked. Whatever the transient set holds at the time of the
    // call takes part.
    auto apply = [&](const char* kit) {
        Props("camA")->SetKeyValue(Camera::kLensKitKey, scripttest::NamedSet(kit));
        LensKitApplier applier(camA);
        EXPECT_TRUE(applier.Apply(agent->mhAgentProps)) << kit;
        return applier;
    };
    // Reads the key straight from the agent's set, where the applier writes it, so no flush is
    // needed before asking.
    auto fov = [&] { return *Props("camA")->GetKeyValue<float>(Symbol("Field of View")); };

    // The two ends of the zoom range.
    const struct {
        float zoom;
        float fov;
    } ends[] = {{0.0f, 84.06f}, {1.0f, 34.35f}};
    // Zoom 0 means a focal length of 24 and zoom 1 one of 70. The expected angles, together with
    // the 46.79 degrees at 50, fit 2 * atan(43.27 / (2 * focal length)).
    for (const auto& end : ends) {
        transient.SetKeyValue(LensKitApplier::kZoomKey, end.zoom);
        apply("lens_ends.prop");
        EXPECT_TRUE(NearF(fov(), end.fov, 0.01f)) << end.zoom << ": " << fov();
    }
    // Without an f-number range the f-number is 0: the hyperfocal distance
    // is infinite and both distances fall to the near clip.
    const float* dofFar = Props("camA")->GetKeyValue<float>(Camera::kDOFFarKey);
    const float* dofNear = Props("camA")->GetKeyValue<float>(Camera::kDOFNearKey);
    ASSERT_NE(dofFar, nullptr);
    ASSERT_NE(dofNear, nullptr);
    EXPECT_EQ(*dofFar, 0.1f);
    EXPECT_EQ(*dofNear, 0.1f);

    // A prime lens: no zoom of its own, and a zoom the camera sets neither
    // moves the focal length nor blends the focus range toward the long end.
    transient.RemoveKey(LensKitApplier::kZoomKey);
    // The zoom of 1 left by the loop has just been removed, so the applier has to find one itself,
    // and the range from 50 to 50 gives 0.
    LensKitApplier fixed = apply("lens_prime.prop");
    EXPECT_TRUE(fixed.IsFixedFocalLength());
    EXPECT_EQ(fixed.GetZoom(), 0.0f);
    EXPECT_TRUE(NearF(fov(), 46.79f, 0.01f)) << fov();
    // With focusing by distance off, position 0.5 in the range (1, 3) focuses at 1 + 0.5 * 2 = 2.
    // Were the zoom of 0.5 blended in, the range would become (3, 6) and the focus 4.5.
    transient.SetKeyValue(LensKitApplier::kZoomKey, 0.5f);
    transient.SetKeyValue(LensKitApplier::kFocusByDistanceKey, false);
    transient.SetKeyValue(LensKitApplier::kFocusPositionKey, 0.5f);
    fixed = apply("lens_prime.prop");
    EXPECT_EQ(fixed.GetFocalLength(), 50.0f);
    // Copied as values, because the reference call below writes the same two keys again.
    const float farAtTwo = *Props("camA")->GetKeyValue<float>(Camera::kDOFFarKey);
    const float nearAtTwo = *Props("camA")->GetKeyValue<float>(Camera::kDOFNearKey);
    // Focus position 0.5 of the unblended range (1, 3): focused at 2 m with f/2.8.
    LensKitApplier reference(camA);
    // Computes the expected distances with the focus given outright. Both ways end in the same
    // calculation with the same inputs, so the results are compared exactly.
    reference.ApplyDepthOfField(50.0f, 2.0f, 2.8f, 0.0f);
    EXPECT_EQ(*Props("camA")->GetKeyValue<float>(Camera::kDOFFarKey), farAtTwo);
    EXPECT_EQ(*Props("camA")->GetKeyValue<float>(Camera::kDOFNearKey), nearAtTwo);
    EXPECT_LT(nearAtTwo, 2.0f);
    EXPECT_GT(farAtTwo, 2.0f);
}

TEST_F(Cameras, LensKitDepthOfFieldFromTheHyperfocalDistance) {
    struct Case {
        const char* agent;
        float margin;
        bool clips;
        float far, near;
    };
    // H = 50^2 / (19 * 2.8) + 0.05 = 47.042 m. The crate's sets have no clip
    // keys at all (the cameras inherit the module's), so both clips are the
    // margin there.
    const Case cases[] = {{"camA", 0.0f, true, 3.201f, 2.823f},
                          {"camA", 1.0f, true, 4.0f, 2.0f},
                          {"crate", 0.0f, false, 0.0f, 0.0f}};
    // With H = 47.042 and the focus at 3, the near distance is 3 * 46.992 / (47.042 + 3 - 0.1) =
    // 2.823 and the far one 3 * 46.992 / (47.042 - 3) = 3.201. A margin of 1 widens them to 3 - 1
    // and 3 + 1.
    for (const Case& c : cases) {
        Agent* agent = scenetest::Find(c.agent);
        Camera camera;
        // A local camera is bound by hand because the crate has none of its own. The applier
        // writes through it into the agent's set, where the results are read back.
        camera.BindProperties(agent);
        if (c.clips) {
            agent->mAgentTransientProps.SetKeyValue(Camera::kNearClipKey, 0.1f);
            agent->mAgentTransientProps.SetKeyValue(Camera::kFarClipKey, 100.0f);
        }
        // Makes sure of what the row assumes: the crate must really lack the clip key, or its
        // expected zeros would prove nothing.
        ASSERT_EQ(agent->mAgentTransientProps.ExistKey(Camera::kFarClipKey, true), c.clips) << c.agent;
        LensKitApplier applier(&camera);
        applier.ApplyDepthOfField(50.0f, 3.0f, 2.8f, c.margin);
        EXPECT_TRUE(NearF(*Props(c.agent)->GetKeyValue<float>(Camera::kDOFFarKey), c.far, 1e-3f)) << c.margin;
        EXPECT_TRUE(NearF(*Props(c.agent)->GetKeyValue<float>(Camera::kDOFNearKey), c.near, 1e-3f))
            << c.margin;
    }
    // The module's camera hears the keys written.
    PropertySet::FlushPendingCallbacks();
    // Both camA rows wrote the same keys before this flush, so the camera ends up with the values
    // of the second, 4 and 2.
    EXPECT_TRUE(NearF(camA->mDOFFar, 4.0f));
    EXPECT_TRUE(NearF(camA->mDOFNear, 2.0f));
}

TEST_F(Cameras, ScriptFunctions) {
    // Scripts need engine vectors as arguments, and V3 lets the checks below build them inline.
    lua_register(L, "V3", &luaV3);
    gRenderDelayAsked = 0;
    LuaCamera::SetRenderDelayHook(&AskRenderDelay);
    // Stack() joins the layer's camera names with spaces, the topmost first, so one string
    // comparison covers both content and order.
    ASSERT_EQ(luaL_dostring(
                  L,
                  "function Near(a, b) return math.abs(a - b) < 1e-4 end\n"
                  "function Stack() return table.concat(SceneGetCameraLayerStack('cams.scene'), ' ') end"),
              LUA_OK);
    // The checks run in order in one Lua state and one scene, and the later ones rely on what the
    // earlier ones left behind. After camB, pushing camA twice gives 'camA camB', and a single pop
    // brings back 'camB', so the second push added nothing. The crate has no camera, so pushing
    // and popping it changes nothing, and activating camA leaves it alone on the stack.
    const char* const checks[] = {
        "return CameraGetFOV(AgentFind('camA')) == 60",
        "return CameraGetFOV(AgentFind('crate')) == 0",
        "return CameraGetScreenPosFromWorldPos(AgentFind('crate'), V3(0, 0, 5)) == nil",
        // A point on the view axis: the middle of the screen at its depth.
        "local p = CameraGetLogicalScreenPos(AgentFind('camA'), V3(0, 0, 5))\n"
        "return Near(p.x, 0.5) and Near(p.y, 0.5) and Near(p.z, 5)",
        "local p = CameraGetScreenPosFromWorldPos(AgentFind('camA'), V3(0, 0, 5)) return Near(p.z, 5)",
        // On the camera's depth plane the depth reads as just behind it.
        "return CameraGetLogicalScreenPos(AgentFind('camA'), V3(1, 0, 0)).z == -0.000001",
        "local p = CameraGetLogicalScreenPos(AgentFind('crate'), V3(1, 2, 3))\n"
        "return p.x == 0 and p.y == 0 and p.z == 0",
        // A depth below the near clip uses the near clip.
        "local p = CameraGetWorldPosFromLogicalScreenPos(AgentFind('camA'), {x = 0.5, y = 0.5}, 0)\n"
        "return Near(p.x, 0) and Near(p.y, 0) and Near(p.z, 0.01)",
        "local p = CameraGetWorldPosFromLogicalScreenPos(AgentFind('camA'), {x = 0.5, y = 0.5}, 3)\n"
        "return Near(p.z, 3)",
        "CameraSetFOV(AgentFind('camA'), 40) return CameraGetFOV(AgentFind('camA')) == 40",
        "CameraSetFOV(AgentFind('crate'), 40) return true",
        "return Stack() == ''",
        "CameraPush(AgentFind('camB')) return Stack() == 'camB'",
        "CameraPush(AgentFind('camA')) CameraPush(AgentFind('camA')) return Stack() == 'camA camB'",
        "CameraPop(AgentFind('camA')) return Stack() == 'camB'",
        "CameraPush(AgentFind('crate')) CameraPop(AgentFind('crate')) return Stack() == 'camB'",
        "CameraActivate(AgentFind('camA')) return Stack() == 'camA'",
        "return #SceneGetCameraLayerStack('nosuch.scene') == 0",
    };
    for (const char* check : checks)
        scenetest::ExpectLuaTrue(L, check);
    EXPECT_EQ(SceneCameras::GetActiveCamera(cams), camA);
    // The hook stores the last count it was given, so this says that one frame was asked for, not
    // that the hook ran once.
    EXPECT_EQ(gRenderDelayAsked, 1);
    // The hook is static, so it is pointed at the engine's function again and the test's recorder
    // does not stay in place.
    LuaCamera::SetRenderDelayHook(&GameEngine::RaiseSkipRenderCount);
}
