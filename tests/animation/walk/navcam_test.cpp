// The navigation camera on camera agents inheriting "module_camera.prop" and
// "module_nav_cam.prop", with a target whose "LookHere" node it aims at,
// under a fixed frame clock: the module file; settling on the origin; the
// trigger margins; the parked orbit position; the orbit's exact position;
// settling at once; navigation animations by time and by framing the
// target; an inactive camera; resets from a chore; a navigation chore
// without agents; and a rotation whose dot rounds above 1.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/choretest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/navcam.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "scene/scenetest.h"

namespace navcam_test {

// SetUp stores a property set under this name with the two camera modules as its parents, and both
// camera agents, "cam" and "cam2", are made from it. The hero uses the plain class instead, so it
// gets no navigation camera.
const char* const kNavCameraClass = "class_navcam_agent.prop";

// One number drives the whole fixture: SetUp installs Delta as the mover clock's delta and frame
// time, and Frame passes the same value to the controllers and movers. The clock holds a function,
// so a changed value takes effect without installing the clock again.
float gDelta = 1.0f / 30.0f;
float Delta() { return gDelta; }

// The angle in degrees between two directions of any length but zero, since copies are normalised
// first. The clamp matters for near-parallel vectors: rounding can put the dot just above 1, where
// acos gives NaN and the comparisons in the tests would fail.
float AngleBetween(const Vector3& a, const Vector3& b) {
    Vector3 x = a, y = b;
    x.Normalize();
    y.Normalize();
    return std::acos(std::clamp(Dot(x, y), -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

Vector3 ForwardOf(Node* node) { return Vector3::Forward * node->GetGlobalRotation(); }

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-3f) {
    return (a - b).Length() <= tolerance;
}

// A navigation animation of the mover-value pose: keys (time, position,
// rotation), linear between them.
Animation* PoseAnimation(float length, std::initializer_list<std::pair<float, Transform>> keys) {
    // Returns a bare pointer; the tests pass it straight to choretest::CacheObject and keep the
    // handle that comes back for as long as they use the animation.
    auto* animation = new Animation();
    animation->mLength = length;
    auto* track = new KeyframedValue<Transform>();
    track->mName = Mover::kMoverValueName;
    for (const auto& [time, pose] : keys) {
        KeyframedValue<Transform>::Sample s;
        s.mTime = time;
        s.mTangentMode = eTangentKnot;
        s.mbInterpolateToNextKey = true;
        s.mValue = pose;
        track->mSamples.PushBack(s);
    }
    // Run once after the loop, when the samples are all in the track.
    track->RecomputeKeys();
    // AddValue takes the address of a base-class pointer. The address of track itself has another
    // type and does not convert, so the pointer is first copied into a variable of the base type.
    AnimationValueInterfaceBase* added = track;
    animation->AddValue(&added);
    return animation;
}

// A rotation that turns the forward axis to the given direction, which need not be of unit length.
// Facing({1, 0, 0}) looks along +x.
Quaternion Facing(const Vector3& direction) {
    Quaternion q;
    Vector3 d = direction;
    d.Normalize();
    q.SetDirection(d);
    return q;
}

}  // namespace navcam_test

namespace nct = navcam_test;

// Each test starts with "cam" active at (0, 2, 10), "cam2" present but inactive, and the hero
// unrotated with its aim node above it. No target is set, so a test that wants the hero framed
// must name it. Keys go in through SetKey, time passes through Frame, and results are read from
// the camera's node or from NavCam's members.
class NavCams : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1280;
        viewport.mHeight = 720;
        CameraViewport::Set(viewport);
        AnimationMixers::Install();
        Mover::Install();
        NavCam::Install();
        nct::gDelta = 1.0f / 30.0f;
        // The clock, like the viewport above it, is state shared by the whole process, so TearDown
        // has to put the default back for the tests that follow.
        MoverClock::Source clock;
        clock.mpDelta = &nct::Delta;
        clock.mpFrameTime = &nct::Delta;
        MoverClock::Set(clock);
        // The module files are written before the class set is built, because that set takes them
        // as its parents by name.
        Camera::WriteDefaultFile(location.get());
        NavCam::CreateDefaultPropFile(location.get());
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet("module_camera.prop"));
        cameraClass.AddParent(scripttest::NamedSet(NavCamKeys::kModuleFile));
        StoreSet(nct::kNavCameraClass, cameraClass);
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        SceneCameras::Install();
        // The modules are started afresh once the routines are in place and before the scene is
        // added, so that the agents of this scene are set up with a camera and a navigation
        // camera. The assertion on mpNav further down depends on this order.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        auto scene = std::make_unique<Scene>();
        scene->mName = "navcam.scene";
        scene->AddAgentInfo(String("navcam.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("cam"), scripttest::NamedSet(nct::kNavCameraClass));
        scene->AddAgentInfo(String("cam2"), scripttest::NamedSet(nct::kNavCameraClass));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        // Assigns and checks in one step. A fatal failure in SetUp makes googletest skip the test
        // body but still run TearDown, so TearDown has to cope with members that were not reached.
        ASSERT_NE(mpScene = AddNow("navcam.scene"), nullptr);
        mpCam = scenetest::Find("cam");
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpCam, nullptr);
        ASSERT_NE(mpHero, nullptr);
        mpNav = NavCam::FindForAgent(mpCam);
        ASSERT_NE(mpNav, nullptr) << "made at module set-up";
        // The hero's aim node 1.7 above its root.
        mpLookHere = Ptr<Node>(new Node());
        // The name matches the module's default for kTargetNode, so a test need set nothing but
        // the target agent to have this node aimed at.
        mpLookHere->mName = Symbol("LookHere");
        mpLookHere->AttachTo(mpHero->GetNode(), false);
        // Set after attaching, so the height counts from the hero's node: with the hero at (6, 0,
        // 0) the aim node is at (6, 1.7, 0).
        mpLookHere->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 1.7f, 0.0f)));
        // Without a rotation the camera looks along +z, away from the origin where the hero
        // stands. The first turn towards a target is therefore a large one.
        mpCam->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 2.0f, 10.0f)));
        SceneCameras::ActivateCamera(mpScene, Camera::FindForAgent(mpCam));
    }
    void TearDown() override {
        // Empty when SetUp stopped early, hence the test. The node was attached by the fixture, so
        // it is taken off the hero before the scene and its agents go.
        if (mpLookHere) mpLookHere->DetachFromParent(false);
        mpLookHere = nullptr;
        mpCam = mpHero = nullptr;
        mpNav = nullptr;
        SceneTest::TearDown();
        // Checked after the base class has taken the scene down: both navigation cameras must have
        // left the list together with their agents, whatever the test did to them.
        EXPECT_EQ(NavCam::GetList().GetCount(), 0);
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
        MoverClock::Set(MoverClock::Source());
        // From here on, services and routines shared by the process are replaced with empty ones,
        // so that a later test does not run through those installed for this one.
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        ChoreInst::SetServices(ChoreInst::Services());
        LuaCamera::SetNavCamServices(LuaCamera::NavCamServices());
        AgentModules::SetSetupRoutine("NavCam", nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    PropertySet* Props(Agent* agent = nullptr) { return (agent ? agent : mpCam)->mhAgentProps.GetObject(); }
    // Writes the key and then flushes, since key callbacks stay pending until then. When SetKey
    // returns, the camera's setter has run, so a test can read the member on the next line without
    // a frame in between.
    template <class T>
    void SetKey(Symbol key, const T& value, Agent* agent = nullptr) {
        Props(agent)->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // One engine step in a fixed order: the navigation cameras choose what they want, then
    // controllers, animations and movers run with the same delta. The flush at the end delivers
    // callbacks of keys written during the frame. Tests that want the camera's own pass alone call
    // its update directly instead.
    void Frame() {
        NavCam::UpdateAll();
        PlaybackController::UpdateAll(nct::gDelta, nct::gDelta);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        Mover::UpdateAll(nct::gDelta);
        PropertySet::FlushPendingCallbacks();
    }
    // Frames until the camera settles; the number it took (-1 never).
    int SettleFrames(int limit = 300) {
        // The flag is read after a frame has run, so a camera that is already still gives 1 and
        // not 0. That lets callers write "greater than 0" to rule out the -1 of a camera still
        // moving at the limit; 300 frames of 1/30 make ten seconds.
        for (int i = 1; i <= limit; ++i) {
            Frame();
            if (!mpNav->mbMoving) return i;
        }
        return -1;
    }
    Node* CamNode() { return mpCam->GetNode(); }
    // The point the camera should look at: the aim node plus the module's default offset, added
    // along the world axes whatever the hero's rotation. With the hero at (6, 0, 0) it is (6, 1.7,
    // 0.5). A test that changes kTargetOffset must work out its own aim point.
    Vector3 Aim() { return mpLookHere->GetGlobalPosition() + Vector3(0.0f, 0.0f, 0.5f); }
    // Also clears the hero's rotation. The aim node is a child and moves along.
    void PlaceHero(const Vector3& at) { mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), at)); }
    void Target(const char* name) { SetKey(NavCamKeys::kTarget, String(name)); }
    // Runs the chunk; its first result as a boolean.
    bool Lua(const char* chunk) {
        EXPECT_EQ(luaL_dostring(L, chunk), LUA_OK) << lua_tostring(L, -1);
        // Index 1 is the chunk's first result because the stack is empty on entry; the line after
        // this one clears it again for the next call. A chunk that returns nothing gives false.
        const bool result = lua_gettop(L) > 0 && lua_toboolean(L, 1);
        lua_settop(L, 0);
        // Script functions change the camera through its keys, so the callbacks are flushed here
        // for the same reason as in SetKey.
        PropertySet::FlushPendingCallbacks();
        return result;
    }

    Scene* mpScene = nullptr;
    Agent* mpCam = nullptr;
    Agent* mpHero = nullptr;
    NavCam* mpNav = nullptr;
    // Held through a Ptr, unlike the members above, because the fixture makes this node itself
    // instead of finding it in the scene.
    Ptr<Node> mpLookHere;
};

TEST_F(NavCams, TheModuleFileHoldsItsKeysWithTheirDefaults) {
    PropertySet* file = scripttest::NamedSet(NavCamKeys::kModuleFile).GetObject();
    ASSERT_NE(file, nullptr);
    // The checks that follow read 22 different keys, so together with this count they cover the
    // file. A key added to the module needs a new check and a new count here.
    EXPECT_EQ(file->GetNumKeys(false), 22);
    EXPECT_EQ(file->GetKeyValue<NavCam::EnumMode>(NavCamKeys::kMode)->mVal, NavCam::eLookAt);
    EXPECT_EQ(*file->GetKeyValue<Vector3>(NavCamKeys::kHome), Vector3(0, 0, 0));
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kHorizontalTrigger), 0.4f);
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kVerticalTrigger), 0.4f);
    EXPECT_TRUE(file->GetKeyValue<String>(NavCamKeys::kTarget)->empty());
    EXPECT_EQ(*file->GetKeyValue<String>(NavCamKeys::kTargetNode), String("LookHere"));
    EXPECT_EQ(*file->GetKeyValue<Vector3>(NavCamKeys::kTargetOffset), Vector3(0, 0, 0.5f));
    // The extra parentheses are needed: the preprocessor would otherwise split the braced
    // initialiser into macro arguments at its commas.
    EXPECT_EQ(*file->GetKeyValue<Polar>(NavCamKeys::kOrbitPosition), (Polar{1, 0, 0}));
    EXPECT_EQ(*file->GetKeyValue<Polar>(NavCamKeys::kOrbitMin), (Polar{0.0001f, -99999, -99999}));
    EXPECT_EQ(*file->GetKeyValue<Polar>(NavCamKeys::kOrbitMax), (Polar{9999, 99999, 99999}));
    EXPECT_TRUE(file->GetKeyValue<AnimOrChore>(NavCamKeys::kAnimation)->IsEmpty());
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kAnimationTime), 0.0f);
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kAnimationMinTime), 0.0f);
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kAnimationMaxTime), 1000.0f);
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kDampening), 5.0f);
    EXPECT_EQ(*file->GetKeyValue<bool>(NavCamKeys::kFrozen), false);
    EXPECT_EQ(file->GetKeyValue<DCArray<String>>(NavCamKeys::kNameList)->GetSize(), 0);
    EXPECT_EQ(*file->GetKeyValue<bool>(NavCamKeys::kResetOnActivate), true);
    EXPECT_EQ(*file->GetKeyValue<bool>(NavCamKeys::kOrbitRelative), false);
    EXPECT_EQ(*file->GetKeyValue<String>(NavCamKeys::kConversationAgent), String("cam_nav"));
    EXPECT_EQ(*file->GetKeyValue<float>(NavCamKeys::kConversationDistance), 2.0f);
    EXPECT_EQ(*file->GetKeyValue<bool>(NavCamKeys::kIgnoreActiveCamera), false);
    // The fixed values of the six keys the script functions write.
    EXPECT_EQ(NavCamKeys::kTarget.GetCRC(), 0xFD0676EFBFC030F4ull);
    EXPECT_EQ(NavCamKeys::kMode.GetCRC(), 0xEB9185900628A086ull);
    EXPECT_EQ(NavCamKeys::kTargetOffset.GetCRC(), 0xAAF81C1ED1C9164Dull);
    EXPECT_EQ(NavCamKeys::kHome.GetCRC(), 0x679E51D1F0B914DCull);
    EXPECT_EQ(NavCamKeys::kResetOnActivate.GetCRC(), 0x90BCEA75B007737Eull);
    EXPECT_EQ(NavCamKeys::kAnimation.GetCRC(), 0x69A6CA56926B0CD2ull);

    // Every key value arrived at binding: the defaults rule, not the constructor's.
    EXPECT_EQ(mpNav->mHorizontalTriggerPercentage, 0.4f);
    EXPECT_EQ(mpNav->mTargetNodeName, String("LookHere"));
    EXPECT_EQ(mpNav->mConversationAgentName, String("cam_nav"));
    EXPECT_EQ(mpNav->mpAgent.get(), mpCam);
    EXPECT_EQ(mpNav->mpController->GetPriority(), -1000);
    EXPECT_EQ(mpNav->mpController->GetName(), Symbol("cam - Internal NavCam controller"));
    // One for "cam" and one for "cam2".
    EXPECT_EQ(NavCam::GetList().GetCount(), 2);
    EXPECT_NE(EngineSteps::GetSlot(ePhase_Frame, "6.15"), nullptr);
    EXPECT_EQ(NavCam::FindForAgent(mpHero), nullptr) << "no camera module, no navigation camera";
}

// Each key reaches the camera through a delegate of its setter bound to the
// camera: the callback a caller removes with an equal delegate, after which
// the key no longer reaches the camera.
TEST_F(NavCams, EachKeysCallbackIsADelegateOfTheCamerasSetter) {
    // One row for each of five value types, in two rounds. Round 0 is written with the callback in
    // place and must arrive; round 1 is written after its removal and must not. The lambdas
    // capture nothing, so they convert to plain function pointers and the table needs no other
    // storage.
    struct Case {
        const char* mWhat;
        Symbol mKey;
        FunctionBase* (*mMake)(NavCam*);
        void (*mSet)(PropertySet*, int round);
        bool (*mHolds)(const NavCam&, int round);
    };
    const Case cases[] = {
        {"float", NavCamKeys::kDampening,
         [](NavCam* n) { return MakeMethodDelegate(n, &NavCam::SetDampenValue); },
         [](PropertySet* p, int r) { p->SetKeyValue(NavCamKeys::kDampening, 1.0f + float(r)); },
         [](const NavCam& n, int r) { return n.mDampenValue == 1.0f + float(r); }},
        {"Polar", NavCamKeys::kOrbitMax,
         [](NavCam* n) { return MakeMethodDelegate(n, &NavCam::SetOrbitMax); },
         [](PropertySet* p, int r) { p->SetKeyValue(NavCamKeys::kOrbitMax, Polar{20.0f + float(r), 1.0f, 0.5f}); },
         [](const NavCam& n, int r) { return n.mOrbitMax.mR == 20.0f + float(r); }},
        {"String", NavCamKeys::kTarget,
         [](NavCam* n) { return MakeMethodDelegate(n, &NavCam::SetTargetName); },
         [](PropertySet* p, int r) { p->SetKeyValue(NavCamKeys::kTarget, String(r == 0 ? "hero" : "cam2")); },
         [](const NavCam& n, int r) { return n.mTargetName == String(r == 0 ? "hero" : "cam2"); }},
        {"Vector3", NavCamKeys::kHome,
         [](NavCam* n) { return MakeMethodDelegate(n, &NavCam::SetHomePos); },
         [](PropertySet* p, int r) { p->SetKeyValue(NavCamKeys::kHome, Vector3(1.0f + float(r), 2.0f, 3.0f)); },
         [](const NavCam& n, int r) { return n.mHomePos == Vector3(1.0f + float(r), 2.0f, 3.0f); }},
        {"bool", NavCamKeys::kFrozen,
         [](NavCam* n) { return MakeMethodDelegate(n, &NavCam::SetFrozen); },
         [](PropertySet* p, int r) { p->SetKeyValue(NavCamKeys::kFrozen, r == 0); },
         [](const NavCam& n, int r) { return n.mbFrozen == (r == 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        c.mSet(Props(), 0);
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(c.mHolds(*mpNav, 0));
        // A second delegate, equal to the bound one but a different object. Removal has to match
        // by the object and method it calls, not by address. The caller still owns this one and
        // frees it below.
        FunctionBase* same = c.mMake(mpNav);
        ASSERT_NE(same, nullptr);
        EXPECT_TRUE(Props()->RemoveKeyCallback(c.mKey, same));
        same->Delete(FunctionBase::kDelete_Free);
        c.mSet(Props(), 1);
        PropertySet::FlushPendingCallbacks();
        // Still the value of round 0. The two rounds write different values, for instance a
        // dampening of 1 and then 2, so a callback left in place would show here.
        EXPECT_TRUE(c.mHolds(*mpNav, 0));
    }
}

// No target is named here. From (0, 2, 10) the direction to the origin is (0, -2, -10), which is
// the one expected below, while the camera starts out looking along +z.
TEST_F(NavCams, WithDefaultKeysTheCameraStaysAndSettlesFacingTheOrigin) {
    EXPECT_GT(SettleFrames(), 0);
    EXPECT_TRUE(nct::Near(CamNode()->GetGlobalPosition(), Vector3(0, 2, 10)));
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Vector3(0, -2, -10)), 0.5f);
    // The settle query answers through the camera's services.
    EXPECT_TRUE(Lua("return CameraGetSettled('cam')"));
}

TEST_F(NavCams, ATargetInsideTheMarginsLeavesASettledCameraAndOneOutsideIsEasedTo) {
    PlaceHero({0.0f, 0.0f, 0.0f});
    Target("hero");
    ASSERT_GT(SettleFrames(), 0);
    // Kept for a comparison without tolerance: inside the margins even a tiny ease would be an
    // error. A step of 0.3 at a distance of about 9.5 is under 2 degrees.
    const Quaternion settled = CamNode()->GetGlobalRotation();
    // A small step stays within the central area: the camera does not move.
    PlaceHero({0.3f, 0.0f, 0.0f});
    // Several frames, so that a slow drift would show as well as a jump.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(CamNode()->GetGlobalRotation(), settled);
    EXPECT_FALSE(mpNav->mbMoving);

    // Far to the side: eased over several frames, then settled on the aim.
    PlaceHero({6.0f, 0.0f, 0.0f});
    Frame();
    EXPECT_TRUE(mpNav->mbMoving);
    // The angle left after a single frame. The hero's step to x = 6 puts the aim about 32 degrees
    // to the side, so more than 2 degrees must remain if the turn is spread over frames.
    const float afterOne =
        nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition());
    EXPECT_GT(afterOne, 2.0f) << "eased, not snapped";
    const int frames = SettleFrames();
    EXPECT_GT(frames, 1);
    // Wider than the 0.05 degrees asked of a snapped camera, because an eased one may count as
    // settled slightly short of its aim.
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 1.5f);
    EXPECT_TRUE(nct::Near(CamNode()->GetGlobalPosition(), Vector3(0, 2, 10))) << "look-at stays in place";
}

TEST_F(NavCams, AnOrbitPositionBeforeBothLimitsIsParkedAndAppliedClampedOnTheNextFrame) {
    // Rebound, the keys arrive in table order: the position before the limits.
    SetKey(NavCamKeys::kOrbitMax, Polar{20.0f, 1.0f, 0.5f});
    SetKey(NavCamKeys::kOrbitPosition, Polar{50.0f, 2.0f, -0.1f});
    // Binding the same agent again delivers the current value of the keys once more, which brings
    // back the state where the position is known before its limits.
    mpNav->SetAgent(mpCam);
    // Compared as a whole, not bit by bit, so it also shows that eOrbitPositionApplied is not yet
    // set.
    EXPECT_EQ(mpNav->mOrbitFlags, NavCam::eOrbitMinKnown | NavCam::eOrbitMaxKnown);
    EXPECT_EQ(mpNav->mPendingOrbitPos, (Polar{50.0f, 2.0f, -0.1f}));
    NavCam::UpdateAll();
    // Clamped component by component: 50 comes down to 20 and 2 down to 1, while -0.1 lies within
    // its limits and stays.
    EXPECT_EQ(mpNav->mOrbitPos, (Polar{20.0f, 1.0f, -0.1f}));
    EXPECT_TRUE(mpNav->mOrbitFlags & NavCam::eOrbitPositionApplied);
    // From now on a new position is clamped at once.
    SetKey(NavCamKeys::kOrbitPosition, Polar{0.0f, -200000.0f, 0.2f});
    // No frame has run since the key was written. The first two components are raised to their
    // minimum and 0.2 is kept, being under the maximum of 0.5.
    EXPECT_EQ(mpNav->mOrbitPos, (Polar{0.0001f, -99999.0f, 0.2f}));
}

TEST_F(NavCams, InOrbitThePositionIsExactAndOnlyTheRotationEases) {
    // Without the reset snap, the camera eases from its first frame; it
    // faces away from the target, so the trigger holds.
    SetKey(NavCamKeys::kResetOnActivate, false);
    PlaceHero({3.0f, 0.0f, -2.0f});
    Target("hero");
    SetKey(NavCamKeys::kMode, NavCam::EnumMode(NavCam::eOrbit));
    // The orbit is measured from the hero's root, not from the aim node 1.7 above it; the aim node
    // decides the rotation.
    const Vector3 root(3.0f, 0.0f, -2.0f);
    // The second round starts from wherever the first one left the camera, so it shows that the
    // position jumps to a new orbit within one frame too.
    for (const Polar orbit : {Polar{5.0f, 0.3f, 0.2f}, Polar{6.0f, 1.2f, 0.4f}}) {
        SCOPED_TRACE(orbit.mR);
        SetKey(NavCamKeys::kOrbitPosition, orbit);
        Frame();
        EXPECT_TRUE(nct::Near(CamNode()->GetGlobalPosition(), orbit.ToVector3() + root, 1e-4f))
            << "the exact orbit position, not eased";
        EXPECT_GT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 2.0f)
            << "the rotation still turning";
        EXPECT_TRUE(mpNav->mbMoving);
    }
    // Relative to the target's frame, with the target offset.
    SetKey(NavCamKeys::kOrbitRelative, true);
    mpHero->GetNode()->SetLocalTransform(Transform(nct::Facing({1, 0, 0}), root));
    Frame();
    // The orbit of the last round is still in the key. Here the offset is added to it in the
    // hero's own frame, the sum is turned with the hero, and the root is added last; turning
    // before adding the offset would give another point.
    const Vector3 relative =
        (Polar{6.0f, 1.2f, 0.4f}.ToVector3() + Vector3(0, 0, 0.5f)) * nct::Facing({1, 0, 0});
    EXPECT_TRUE(nct::Near(CamNode()->GetGlobalPosition(), relative + root, 1e-4f));
    EXPECT_GT(SettleFrames(), 1);
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 1.5f);
}

TEST_F(NavCams, SettlingSnapsAMovingCameraInTheSameFrame) {
    PlaceHero({0.0f, 0.0f, 0.0f});
    Target("hero");
    ASSERT_GT(SettleFrames(), 0);
    PlaceHero({7.0f, 0.0f, 1.0f});
    Frame();
    // Fatal on failure, because settling a camera that is already still would prove nothing. The
    // hero's new place is about 39 degrees to the side.
    ASSERT_TRUE(mpNav->mbMoving);
    EXPECT_FALSE(Lua("return CameraGetSettled('cam')"));
    Lua("CameraSettle('cam')");
    // No further frame: the node already faces the aim.
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 0.05f);
    EXPECT_FALSE(mpNav->mbMoving);
    EXPECT_TRUE(mpNav->mbResetPending) << "cleared by the next frame's pass";
}

TEST_F(NavCams, ByTimeTheAnimationPlaysAtTheKeyClampedIntoItsLimits) {
    // Chosen so that the position tells the time played: over 20 seconds x grows to 20 and y to 4,
    // so at time t the camera is at (t, t / 5, 0).
    const Transform start(Quaternion(), Vector3(0, 0, 0)), end(Quaternion(), Vector3(20, 4, 0));
    const HandleBase anim =
        choretest::CacheObject(nct::PoseAnimation(20.0f, {{0.0f, start}, {20.0f, end}}), "nav.anm");
    AnimOrChore navAnim;
    navAnim.mhAnim = Handle<Animation>(anim);
    SetKey(NavCamKeys::kAnimation, navAnim);
    EXPECT_EQ(mpNav->mpController->GetLength(), 20.0f);
    EXPECT_TRUE(mpNav->mbMoving) << "a new animation moves the camera";
    SetKey(NavCamKeys::kMode, NavCam::EnumMode(NavCam::eAnimation_Time));
    struct Case {
        float maxTime;
        float played;
    };
    // A key of 12 is within the first limit and plays at 12, giving (12, 2.4, 0). With the limit
    // at 5 the same key plays at 5, giving (5, 1, 0).
    for (const Case& c : {Case{1000.0f, 12.0f}, Case{5.0f, 5.0f}}) {
        SCOPED_TRACE(c.maxTime);
        SetKey(NavCamKeys::kAnimationMaxTime, c.maxTime);
        // Written in both rounds, because the camera writes the time it played back into this key
        // and the round must not depend on what the last one left.
        SetKey(NavCamKeys::kAnimationTime, 12.0f);
        // Settled first, so that the pose can be compared after one frame and not part way through
        // an ease.
        mpNav->Settle(true);
        Frame();
        EXPECT_NEAR(mpNav->mpController->GetTime(), c.played, 1e-4f);
        EXPECT_TRUE(
            nct::Near(CamNode()->GetGlobalPosition(), Vector3(c.played, c.played / 5.0f, 0.0f), 1e-3f));
        EXPECT_EQ(*Props()->GetKeyValue<float>(NavCamKeys::kAnimationTime), c.played)
            << "the key reads the time played";
    }
}

TEST_F(NavCams, TheTrackTimePrefersATimeWithTheTargetInFront) {
    // The first half the camera looks away from the target (right behind
    // it, on its axis); the second half it faces it, a little off the axis.
    const Quaternion away = nct::Facing({0, 0, 1}), toward = nct::Facing({0, 0, -1});
    // The keys at 4.99 and 5 sit so close that the pose all but switches there. In the second half
    // x runs from 2 to -2 and crosses the target's axis at 7.5.
    const HandleBase anim =
        choretest::CacheObject(nct::PoseAnimation(10.0f, {{0.0f, Transform(away, {0, 0, 10})},
                                                          {4.99f, Transform(away, {0, 0, 10})},
                                                          {5.0f, Transform(toward, {2, 0, 10})},
                                                          {10.0f, Transform(toward, {-2, 0, 10})}}),
                               "track.anm");
    AnimOrChore navAnim;
    navAnim.mhAnim = Handle<Animation>(anim);
    SetKey(NavCamKeys::kAnimation, navAnim);
    // Lowers the hero by the height of its aim node, so that the node is at the origin, level with
    // the camera path. With the zero offset set below, the aim is exactly the origin.
    PlaceHero({0.0f, -1.7f, 0.0f});
    Target("hero");
    SetKey(NavCamKeys::kTargetOffset, Vector3(0, 0, 0));
    mpNav->Update();  // resolves the target
    // A search that measured the distance from the axis alone would choose the first half, where
    // the target is dead centre but behind the camera.
    const float t = mpNav->FindTrackTime(Vector3(0, 0, 0));
    EXPECT_NEAR(t, 7.5f, 0.01f) << "in front and on the axis half way through the second half";
    // Bounded by the limits.
    SetKey(NavCamKeys::kAnimationMaxTime, 6.0f);
    // The best time, 7.5, is now out of reach. From 5 onwards the target comes closer to the axis
    // as time goes on, so the limit itself is the best time left, although the target is still off
    // the axis there.
    EXPECT_NEAR(mpNav->FindTrackTime(Vector3(0, 0, 0)), 6.0f, 1e-4f);
    // Nothing to frame without a target.
    Target("nobody");
    // The name is resolved during an update, so without this call the camera would still have the
    // hero from before.
    mpNav->Update();
    EXPECT_EQ(mpNav->FindTrackTime(Vector3(0, 0, 0)), 0.0f);
}

TEST_F(NavCams, AnInactiveCameraIsStoppedAndSnapsBackWhenActive) {
    Agent* cam2 = scenetest::Find("cam2");
    NavCam* other = NavCam::FindForAgent(cam2);
    ASSERT_NE(other, nullptr);
    // Looks along +z from here, about 132 degrees away from the aim, so a camera that had been
    // updated could not be mistaken for one left alone.
    cam2->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(-5.0f, 2.0f, 5.0f)));
    PlaceHero({0.0f, 0.0f, 0.0f});
    SetKey(NavCamKeys::kTarget, String("hero"), cam2);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(other->mpController->TestFlags(PlaybackController::eActive));
    // The reset waits for the camera to become active, which is what makes it snap in that frame
    // further down instead of easing.
    EXPECT_TRUE(other->mbResetPending);
    EXPECT_GT(
        nct::AngleBetween(nct::ForwardOf(cam2->GetNode()), Aim() - cam2->GetNode()->GetGlobalPosition()),
        5.0f)
        << "not updated";
    SceneCameras::ActivateCamera(mpScene, Camera::FindForAgent(cam2));
    Frame();
    EXPECT_LT(
        nct::AngleBetween(nct::ForwardOf(cam2->GetNode()), Aim() - cam2->GetNode()->GetGlobalPosition()),
        0.05f)
        << "snapped in its first active frame";
    EXPECT_FALSE(mpNav->mpController->TestFlags(PlaybackController::eActive)) << "the first one stops now";
}

TEST_F(NavCams, AChoreAskingItResetsEveryCameraAndRaisesTheRenderDelay) {
    ASSERT_GT(SettleFrames(), 0);
    // Cleared on both cameras first. "cam2" has not been active and would still have its reset
    // pending, so the check at the end would pass without the chore doing anything.
    for (NavCam* camera = NavCam::GetList().GetHead(); camera; camera = NavCam::NavCamList::Next(camera))
        camera->mbResetPending = false;
    auto* chore = new Chore();
    chore->mFlags.Set(Chore::eResetNavCamsOnExit);
    const HandleBase held = choretest::CacheObject(chore, "reset.chore");
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->Play();
    // Declared after the controller and so destroyed before it: the instance does not outlive the
    // controller it is bound to.
    auto instance = std::make_unique<ChoreInst>();
    instance->SetChore(held);
    instance->SetController(controller.get());
    const int32_t before = GameEngine::GetSkipRenderCount();
    controller->DoStop();
    // The count must be at least 1 and must not have dropped, since an earlier request may already
    // have asked for more frames.
    EXPECT_GE(GameEngine::GetSkipRenderCount(), std::max(before, 1));
    for (NavCam* camera = NavCam::GetList().GetHead(); camera; camera = NavCam::NavCamList::Next(camera))
        EXPECT_TRUE(camera->mbResetPending);
}

TEST_F(NavCams, ANavigationChoreWithoutAgentsLeavesTheAnimationModesAtHome) {
    const HandleBase held = choretest::CacheObject(new Chore(), "empty.chore");
    AnimOrChore navChore;
    navChore.mhChore = Handle<Chore>(held);
    // Differs from the camera's starting place (0, 2, 10), so arriving here shows that the home
    // position was used and not that the camera stayed where it was.
    SetKey(NavCamKeys::kHome, Vector3(4.0f, 3.0f, 8.0f));
    SetKey(NavCamKeys::kAnimation, navChore);
    // The chore has no agents, so there is no animation to take from it.
    EXPECT_EQ(mpNav->mpNavAnimation, nullptr);
    PlaceHero({0.0f, 0.0f, 0.0f});
    Target("hero");
    SetKey(NavCamKeys::kMode, NavCam::EnumMode(NavCam::eAnimation_Track));
    SettleFrames();
    EXPECT_TRUE(nct::Near(CamNode()->GetGlobalPosition(), Vector3(4.0f, 3.0f, 8.0f), 1e-3f));
}

TEST_F(NavCams, ARotationWhoseDotRoundsAboveOneStillSettles) {
    // A pose rotation a rounding longer than unit: its dot with itself is above 1.
    const Quaternion longer(0.0f, 0.0f, 0.0f, 1.0000001f);
    // Guards the test's own premise: if the dot were rounded to 1 on some platform, the rest would
    // pass without testing anything.
    ASSERT_GT(Dot(longer, longer), 1.0f);
    // Both keys hold the same pose, at the camera's own starting place, so the animation asks for
    // no change of position and the outcome rests on the rotation.
    const HandleBase anim = choretest::CacheObject(
        nct::PoseAnimation(1.0f,
                           {{0.0f, Transform(longer, {0, 2, 10})}, {1.0f, Transform(longer, {0, 2, 10})}}),
        "still.anm");
    AnimOrChore navAnim;
    navAnim.mhAnim = Handle<Animation>(anim);
    SetKey(NavCamKeys::kAnimation, navAnim);
    SetKey(NavCamKeys::kMode, NavCam::EnumMode(NavCam::eAnimation_Time));
    // Eased from the first frame: the settling test itself must hold.
    SetKey(NavCamKeys::kResetOnActivate, false);
    // The acos of a value above 1 is NaN, and a NaN is not below any threshold. A settling test
    // caught by this would keep the camera moving to the frame limit, and SettleFrames would
    // return -1.
    EXPECT_GT(SettleFrames(), 0);
}

TEST_F(NavCams, TheModeScriptFunctionTakesTheFirstSixNamesOnly) {
    SetKey(NavCamKeys::kMode, NavCam::EnumMode(NavCam::eOrbit));
    struct Case {
        const char* name;
        int32_t mode;
    };
    // The order matters. The two names that are refused come first and must leave the orbit mode
    // set above; after an accepted name they would leave that mode instead.
    const Case cases[] = {
        {"eScenePosition", NavCam::eOrbit},
        {"eDynamicConversationCamera", NavCam::eOrbit},
        {"eAnimation_Pos_ProceduralLookAt", NavCam::eAnimation_Pos_ProceduralLookAt},
        {"eNone", NavCam::eNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lua((std::string("CameraSetNavMode('cam', '") + c.name + "')").c_str());
        EXPECT_EQ(mpNav->mMode.mVal, c.mode);
    }
}

TEST_F(NavCams, ScriptsSetTheTargetAndAskWhetherTheCameraSettled) {
    PlaceHero({0.0f, 0.0f, 0.0f});
    Lua("CameraSetNavTarget('cam', 'hero')");
    EXPECT_EQ(mpNav->mTargetName, String("hero"));
    ASSERT_GT(SettleFrames(), 0);
    EXPECT_TRUE(Lua("return CameraGetSettled('cam')"));
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 1.5f);
    // The hero walks out of the central area: the camera eases after it.
    PlaceHero({-5.0f, 0.0f, 1.0f});
    Frame();
    EXPECT_FALSE(Lua("return CameraGetSettled('cam')"));
    // Starts at 1 for the frame already run above.
    int frames = 1;
    // The cap keeps a camera that does not settle from hanging the test; the query after the loop
    // then tells a settled camera from one that hit the cap.
    while (!Lua("return CameraGetSettled('cam')") && frames < 300) {
        Frame();
        ++frames;
    }
    EXPECT_GT(frames, 2) << "eased over frames";
    EXPECT_TRUE(Lua("return CameraGetSettled('cam')"));
    EXPECT_LT(nct::AngleBetween(nct::ForwardOf(CamNode()), Aim() - CamNode()->GetGlobalPosition()), 1.5f);
    // An agent without a navigation camera counts as settled.
    EXPECT_TRUE(Lua("return CameraGetSettled('hero')"));
}
