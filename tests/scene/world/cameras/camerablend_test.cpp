// Camera blends: the blend state from "Active Camera" keys, its keys in a
// runtime set, transform and lens blending by tangent types, and the
// script-driven blend triggers over the top camera layer, frame by frame.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/camerablend.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "scene/scenetest.h"

namespace camerablend_test {

// Resource names under which SetUp stores the two class property sets. The agents it adds look
// their class up by these names, so both uses must stay the same.
const char* const kBlendTestCameraClass = "class_blendcamera.prop";
const char* const kBlendTestSceneClass = "class_blendscene.prop";

// One key of a test track: its time, the camera or blend agent it names, and the tangent mode that
// BlendTrack puts back after the recompute.
struct BlendKeyRow {
    float mTime;
    const char* mName;
    int32_t mMode;
};

// Builds a track from rows given in time order. The modes are written twice: the second pass walks
// rows and samples side by side with one index, so it relies on RecomputeKeys keeping the number
// and order of the samples.
KeyframedValue<String> BlendTrack(std::initializer_list<BlendKeyRow> keys) {
    KeyframedValue<String> track;
    for (const BlendKeyRow& k : keys) {
        KeyframedValue<String>::Sample s;
        s.mTime = k.mTime;
        s.mValue = k.mName;
        s.mTangentMode = k.mMode;
        track.mSamples.PushBack(s);
    }
    track.RecomputeKeys();
    // Stepped on recompute for strings: the tangent modes are the keys' own.
    int32_t i = 0;
    for (const BlendKeyRow& k : keys)
        track.mSamples[i++].mTangentMode = k.mMode;
    return track;
}

// The comparison is strict and a NaN difference fails it, so an amount that has turned infinite or
// undefined cannot pass as near.
bool BlendNear(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) < tolerance; }

bool BlendNearTransform(const Transform& a, const Transform& b) {
    const float dot = a.mRot.x * b.mRot.x + a.mRot.y * b.mRot.y + a.mRot.z * b.mRot.z + a.mRot.w * b.mRot.w;
    return scenetest::Near(a.mTrans, b.mTrans) && std::fabs(std::fabs(dot) - 1.0f) < 1e-4f;
}

// Leaving the rotation out gives the identity, so most cases can speak of positions alone.
Transform BlendAt(float x, float y, float z, const Quaternion& rot = Quaternion(0.0f, 0.0f, 0.0f, 1.0f)) {
    return Transform(rot, Vector3(x, y, z));
}

}  // namespace camerablend_test

using namespace camerablend_test;

// Runs one table of tracks through ComputeFromTrack: blend keys in the middle, at the start, at
// the end, alone and absent, with the time asked for inside and outside the blend's span.
TEST(CameraBlendState, StateFromActiveCameraKeys) {
    using namespace CameraBlendNames;
    // The table stores pointers to these lengths, so they need names and must outlive it.
    const float six = 6.0f;
    const float four = 4.0f;
    const float two = 2.0f;
    struct Case {
        const char* what;
        KeyframedValue<String> track;
        float time;
        // Chore length, null when there is no chore controller. It closes the span of a blend key
        // that has no key after it: a key at 2 with length 4 gives (3 - 2) / (4 - 2) = 0.5 at time
        // 3. With length 2 the span is empty and the amount is expected to be 1, not a division by
        // zero.
        const float* length;
        // Expected amount, with -1 for no blend at all. Between a blend key at 2 and the next key
        // at 4, time 3 gives 0.5. Ahead of a first blend key the time is measured against the next
        // key's time instead: 0.5 over 3.
        float blend;
        // Expected camera names with the layer prefix already gone. An empty one is compared with
        // a default Symbol, as when a blend key has no camera key before it.
        const char* from;
        const char* to;
        // Expected tangent types. Normally the blend key's own mode leads in and the next key's
        // mode leads out, so modes 2 and 4 stay 2 and 4. With no key after the blend, the out type
        // falls back to 3. Ahead of a plain first key, that key's mode is the in type.
        int32_t in;
        int32_t out;
    } const cases[] = {
        {"inside the blend key's span", BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}, {4, "B", 4}}),
         3.0f, &six, 0.5f, "A", "B", 2, 4},
        {"before the blend key", BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}, {4, "B", 4}}), 1.0f, &six,
         1.0f, "A", "B", 2, 4},
        {"after a last key that is no blend",
         BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}, {4, "B", 4}}), 5.0f, &six, -1.0f, "", "", 0, 0},
        {"a blend key at the end runs to the chore's end",
         BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}}), 3.0f, &four, 0.5f, "A", "", 2, 3},
        {"an end blend key without a chore controller", BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}}),
         3.0f, nullptr, 3.0f, "A", "", 2, 3},
        {"an end blend key at the chore's very end", BlendTrack({{0, "A", 1}, {2, kBlendChoreAgent, 2}}),
         3.0f, &two, 1.0f, "A", "", 2, 3},
        {"before a first blend key", BlendTrack({{1, kBlendChoreAgent, 4}, {3, "Layer2:B", 2}}), 0.5f, &six,
         0.5f / 3.0f, "", "B", 4, 2},
        {"a first blend key at time 0", BlendTrack({{0, kBlendChoreAgent, 4}, {0, "B", 2}}), -1.0f, &six,
         1.0f, "", "B", 4, 2},
        {"a lone blend key", BlendTrack({{1, kBlendChoreAgent, 2}}), 5.0f, &six, 0.0f, "", "", 2, 3},
        {"before the first key, a later blend",
         BlendTrack({{1, "A", 1}, {2, kBlendChoreAgent, 4}, {3, "a:b:c", 2}}), 0.5f, &six, 0.0f, "A", "b:c",
         1, 2},
        {"between plain keys", BlendTrack({{0, "A", 1}, {2, "B", 2}, {4, "C", 3}}), 3.0f, &six, -1.0f, "", "",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for every case, so a result left over from the case before cannot satisfy
        // the checks.
        CameraBlendState state;
        state.ComputeFromTrack(c.track, c.time, c.length);
        EXPECT_TRUE(BlendNear(state.mBlend, c.blend)) << state.mBlend;
        EXPECT_EQ(state.mFromCamera, c.from[0] ? Symbol(c.from) : Symbol());
        EXPECT_EQ(state.mToCamera, c.to[0] ? Symbol(c.to) : Symbol());
        EXPECT_EQ(state.mInType, c.in);
        EXPECT_EQ(state.mOutType, c.out);
    }
}

// The prefix ends at the first colon, so "a:b:c" keeps "b:c". A blend key is recognised by its
// whole name after that strip, with case significant: a lower-case "chore" or a trailing digit
// makes it an ordinary camera.
TEST(CameraBlendState, LayerPrefixesAndBlendKeys) {
    EXPECT_EQ(StripCameraLayerPrefix(String("Layer2:CamA")), String("CamA"));
    EXPECT_EQ(StripCameraLayerPrefix(String("a:b:c")), String("b:c"));
    EXPECT_EQ(StripCameraLayerPrefix(String("CamA")), String("CamA"));
    EXPECT_TRUE(IsBlendChoreKey(String("cam_blendChore")));
    EXPECT_TRUE(IsBlendChoreKey(String("Chore:cam_blendChore")));
    EXPECT_FALSE(IsBlendChoreKey(String("cam_blendchore")));
    EXPECT_FALSE(IsBlendChoreKey(String("cam_blendChore2")));
    // Types outside 1 to 4 become 3, the same type used where none is given.
    for (int32_t type : {0, 5, -1})
        EXPECT_EQ(ClampCameraBlendType(type), 3) << type;
    for (int32_t type : {1, 2, 3, 4})
        EXPECT_EQ(ClampCameraBlendType(type), type);
}

// A 1 on either side, or a 2 on both, gives a straight line that carries on past the ends: amount
// 1.5 over a distance of 10 lands at 15, and -0.5 at -5. The other pairs hold at the end points,
// so 2/3 at 1.5 stays at 10 and 4/4 at -0.5 stays at 0.
TEST(CameraBlendState, LinearTypePairsExtrapolateAndSplinesClamp) {
    const Transform from = BlendAt(0.0f, 0.0f, 0.0f);
    const Transform to = BlendAt(10.0f, 0.0f, 0.0f);
    struct Case {
        int32_t in, out;
        float blend;
        float x;
    } const cases[] = {
        {1, 3, 1.5f, 15.0f},
        {1, 4, 0.5f, 5.0f},
        {2, 1, 1.5f, 15.0f},
        {2, 2, -0.5f, -5.0f},
        {2, 3, 1.5f, 10.0f},
        {3, 3, 1.5f, 10.0f},
        {4, 4, -0.5f, 0.0f},
        {0, 0, 2.0f, 10.0f},
        // Smooth ends repeat the end points: the middle is the middle.
        {3, 3, 0.5f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << "/" << c.out << " at " << c.blend);
        CameraBlendState state;
        state.mInType = c.in;
        state.mOutType = c.out;
        state.mBlend = c.blend;
        const Transform out = state.BlendTransforms(from, to);
        EXPECT_TRUE(BlendNear(out.mTrans.x, c.x)) << out.mTrans.x;
    }
    // Rotations follow: half way between the identity and a half turn
    // about y is a quarter turn.
    CameraBlendState state;
    state.mInType = 3;
    state.mOutType = 3;
    state.mBlend = 0.5f;
    // A quarter turn about y holds the sine and cosine of 45 degrees in y and w, both sqrt(0.5),
    // about 0.7071. The half turn passed in below is (0, 1, 0, 0).
    const float s = std::sqrt(0.5f);
    const Transform turned =
        state.BlendTransforms(BlendAt(0, 0, 0), BlendAt(0, 0, 0, Quaternion(0.0f, 1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(BlendNearTransform(turned, BlendAt(0, 0, 0, Quaternion(0.0f, s, 0.0f, s))));
}

// A lens value blends when both sides hold it as a float. Otherwise the target is left as it was,
// whether it already had a value or not.
TEST(CameraBlendState, LensValuesBlendWhereBothSidesHaveThem) {
    using namespace CameraBlendNames;
    PropertySet from, to, target, inherited;
    from.SetKeyValue(kLensKeys[14], 40.0f);
    to.SetKeyValue(kLensKeys[14], 80.0f);
    from.SetKeyValue(kLensKeys[10], 100.0f);  // missing on the to side
    from.SetKeyValue(kLensKeys[11], 0.1f);
    to.SetKeyValue(kLensKeys[11], String("not a float"));
    // Key 10 exists on the from side alone, so this 7 has to survive every case below. Key 11 has
    // the wrong type on the to side and must not appear on the target.
    target.SetKeyValue(kLensKeys[10], 7.0f);
    CameraBlendState state;
    state.mBlend = 0.5f;
    struct Case {
        int32_t in, out;
        float blend;
        // Expected blend of 40 and 80. The straight line gives 40 + 1.5 * 40 = 100 at 1.5, where
        // the spline stops at 80. For 4/3 the four points are 80, 40, 80, 80, and at the middle
        // the spline weights -1/16, 9/16, 9/16, -1/16 give -5 + 22.5 + 45 - 5 = 57.5.
        float fov;
    } const cases[] = {
        {1, 1, 0.5f, 60.0f},
        {1, 1, 1.5f, 100.0f},
        {3, 3, 0.5f, 60.0f},
        {3, 3, 1.5f, 80.0f},
        // Flat at the from end: P0 is the to value.
        {4, 3, 0.5f, 57.5f},
    };
    for (const Case& c : cases) {
        // One target serves all the cases, so the value read back has to be overwritten by each
        // call.
        SCOPED_TRACE(testing::Message() << c.in << "/" << c.out << " at " << c.blend);
        state.mInType = c.in;
        state.mOutType = c.out;
        state.mBlend = c.blend;
        state.BlendLensValues(&target, &from, &to);
        const float* fov = target.GetKeyValue<float>(kLensKeys[14], false);
        ASSERT_NE(fov, nullptr);
        EXPECT_TRUE(BlendNear(*fov, c.fov)) << *fov;
        EXPECT_EQ(*target.GetKeyValue<float>(kLensKeys[10], false), 7.0f);
        EXPECT_EQ(target.GetKeyValue<float>(kLensKeys[11], false), nullptr);
    }
}

// ---- a scene of cameras ----------------------------------------------------------------

class CameraBlendScene : public SceneTest {
protected:
    // Stores the class sets and installs the modules before the scene is added, because the agents
    // made by AddNow draw on both. Placing cameras and setting lenses comes last, as it needs live
    // agents with nodes.
    void SetUp() override {
        SceneTest::SetUp();
        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1600;
        viewport.mHeight = 900;
        CameraViewport::Set(viewport);
        Camera::WriteDefaultFile(location.get());
        PropertySet lensKit;
        StoreSet(CameraBlendNames::kLensKitFile, lensKit);
        PropertySet cameraClass;
        // The Camera module set as a parent is what makes an agent of this class a camera,
        // together with the setup routine registered further down.
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kBlendTestCameraClass, cameraClass);
        PropertySet module;
        StoreSet("module_scene.prop", module);
        PropertySet sceneClass;
        sceneClass.AddParent(scripttest::NamedSet("module_scene.prop"));
        StoreSet(kBlendTestSceneClass, sceneClass);
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        SceneCameras::Install();
        SceneProperties::Install();
        auto scene = std::make_unique<Scene>();
        scene->mName = "blends.scene";
        scene->AddAgentInfo(String("blends.scene"), scripttest::NamedSet(kBlendTestSceneClass));
        // The chore's blend agent is an ordinary agent of the scene here. The trigger and snapshot
        // agents are left out on purpose of the list: CameraBlendPush makes them when first
        // needed.
        for (const char* name : {"camA", "camB", "camC", "cam_blendChore"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kBlendTestCameraClass));
        StoreScene(*scene);
        blends = AddNow("blends.scene");
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests can
        // use the scene pointer without checking it.
        ASSERT_NE(blends, nullptr);
        // camB lies 10 along x and camC 5 along y, so a blended position shows both the amount and
        // the cameras involved: x = 2.5 between camA and camB means 0.25.
        Place("camA", BlendAt(0.0f, 0.0f, 0.0f));
        Place("camB", BlendAt(10.0f, 0.0f, 0.0f));
        Place("camC", BlendAt(0.0f, 5.0f, 0.0f));
        SetLens("camA", 40.0f);
        SetLens("camB", 80.0f);
        SetLens("camC", 50.0f);
        GameEngine::SetTimeScale(1.0f);
    }
    // The time scale and the viewport are set through static calls and would otherwise reach into
    // the next test.
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        SceneTest::TearDown();
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
    }

    // Null when the agent, its node or its camera is missing, so a test can compare or check the
    // result directly. Place and SetLens have no such guard and need an existing agent.
    static Camera* CameraOf(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a && a->GetNode() ? a->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    static void Place(const char* agent, const Transform& world) {
        scenetest::Find(agent)->GetNode()->SetWorldTransform(world, true);
    }
    static void SetLens(const char* agent, float fov) {
        scenetest::Find(agent)->mAgentTransientProps.SetKeyValue(CameraBlendNames::kLensKeys[14], fov);
    }
    // Returns -1 when no lens value is found, which matches none of the values used here.
    static float Lens(const char* agent) {
        const float* fov = scenetest::Find(agent)->mAgentTransientProps.GetKeyValue<float>(
            CameraBlendNames::kLensKeys[14], true);
        return fov ? *fov : -1.0f;
    }
    // The cameras of a layer (the base layer, where blends run) by agent
    // name, front first.
    std::vector<std::string> Layer(CameraLayer* layer = nullptr) const {
        std::vector<std::string> names;
        if (CameraLayer* top = layer ? layer : SceneCameras::GetBaseLayer(blends))
            for (const WeakPtr<Camera>& entry : top->mCameras)
                names.push_back(entry.Get() ? scenetest::NameOf(entry.Get()->GetAgent()) : "(dead)");
        return names;
    }
    // Null until a push or pop has made the trigger agent.
    PropertySet* TriggerRuntime() const {
        Agent* trigger = scenetest::Find(CameraBlendNames::kBlendTriggerAgent);
        return trigger ? trigger->mhRuntimeProps.GetObject() : nullptr;
    }
    // Needs the trigger agent, so a test must push or pop before asking. The start value of -2 is
    // not an amount any test expects, which makes a missing key stand out.
    float Amount() const {
        float amount = -2.0f;
        TriggerRuntime()->GetKeyValue(CameraBlendNames::kBlendAmountKey, amount,
                                      PropertySet::eSearch_Parents);
        return amount;
    }
    // One engine frame of `delta` seconds (before the engine time scale).
    static void Frame(float delta) {
        GameEngine::SetNextDeltaOverride(delta);
        GameEngine::UpdateFrameTime(0.0f);
        UpdateCameraBlends();
        PropertySet::FlushPendingCallbacks();
    }
    void ShowCamA() { SceneCameras::GetBaseLayer(blends)->SetCamera(CameraOf("camA")); }

    Scene* blends = nullptr;
};

// With no camera shown there is nothing to blend from: camA goes straight in and no blend time is
// written. Pushing the trigger agent itself or null must leave the layer as it is.
TEST_F(CameraBlendScene, AnEmptyLayerTakesThePushWithoutABlend) {
    CameraBlendPush(scenetest::Find("camA"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"camA"}));
    EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf("camA"));
    // The auxiliary agents are made all the same, with cameras.
    EXPECT_NE(CameraOf(CameraBlendNames::kBlendTriggerAgent), nullptr);
    EXPECT_NE(CameraOf(CameraBlendNames::kSnapshotAgent), nullptr);
    EXPECT_FALSE(TriggerRuntime()->ExistKey(CameraBlendNames::kBlendTimeKey, true));
    // The blend agents themselves never blend.
    CameraBlendPush(scenetest::Find(CameraBlendNames::kBlendTriggerAgent), 1.0f, 3, 3);
    CameraBlendPush(nullptr, 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"camA"}));
}

// The chore's blend camera keeps the front. camB is slotted in directly below it and no script
// blend starts.
TEST_F(CameraBlendScene, APushUnderTheChoreBlendGoesBeneathIt) {
    ShowCamA();
    SceneCameras::GetBaseLayer(blends)->PushCamera(CameraOf("cam_blendChore"));
    CameraBlendPush(scenetest::Find("camB"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"cam_blendChore", "camB", "camA"}));
    EXPECT_FALSE(TriggerRuntime()->ExistKey(CameraBlendNames::kBlendTimeKey, true));
}

TEST_F(CameraBlendScene, APushBlendsFromASnapshotOfTheShownCamera) {
    using namespace CameraBlendNames;
    ShowCamA();
    // Types 0 and 7 are out of range and are expected back as 3 and 3.
    CameraBlendPush(scenetest::Find("camB"), 2.0f, 0, 7);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camB", "camA"}));
    EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf(kBlendTriggerAgent));
    CameraBlendState state;
    EXPECT_FALSE(state.Read(scenetest::Find(kBlendTriggerAgent)->mhRuntimeProps));  // no from key yet
    EXPECT_EQ(state.mBlend, 0.0f);
    EXPECT_EQ(state.mToCamera, Symbol("camB"));
    EXPECT_EQ(state.mInType, 3);
    EXPECT_EQ(state.mOutType, 3);
    float seconds = 0.0f;
    EXPECT_TRUE(TriggerRuntime()->GetKeyValue(kBlendTimeKey, seconds, PropertySet::eSearch_Parents));
    EXPECT_EQ(seconds, 2.0f);
    // The snapshot holds camA's view and lens.
    EXPECT_TRUE(
        BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kSnapshotAgent)), BlendAt(0, 0, 0)));
    EXPECT_EQ(Lens(kSnapshotAgent), 40.0f);

    // Re-pushing the target resets the blend and leaves the layer alone.
    Frame(0.5f);
    EXPECT_TRUE(BlendNear(Amount(), 0.25f));
    CameraBlendPush(scenetest::Find("camB"), 4.0f, 1, 2);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camB", "camA"}));
    EXPECT_EQ(Amount(), 0.0f);
    // The snapshot took the blend camera's view of the moment.
    EXPECT_TRUE(BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kSnapshotAgent)),
                                   Agent::GetGlobalTransform(scenetest::Find(kBlendTriggerAgent))));
    // A push of another camera during the blend goes beneath the blend camera.
    CameraBlendPush(scenetest::Find("camC"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camC", "camB", "camA"}));
}

// Follows a one second blend over its whole life of seven frames: five until the amount passes 1,
// one that copies the target, and one that takes the blend camera off the layer.
TEST_F(CameraBlendScene, ABlendRunsCopiesItsTargetThenLeaves) {
    using namespace CameraBlendNames;
    ShowCamA();
    CameraBlendPush(scenetest::Find("camB"), 1.0f, 1, 1);  // linear: easy to follow
    int32_t frames = 0;
    // The amount at the start of the coming frame. A frame places the camera first and advances
    // the amount afterwards, so the view lags one step: after the first frame the amount is 0.25
    // but x is still 0.
    float last = 0.0f;
    // The small margin keeps a rounded 1.0 inside the loop, and the cap of 100 ends it if the
    // blend never advances.
    while (Amount() <= 1.000001f && frames < 100) {
        Frame(0.25f);
        ++frames;
        const float amount = Amount();
        if (amount <= 1.000001f) {
            // Each frame places the camera at the amount it started the frame with.
            EXPECT_TRUE(BlendNear(Agent::GetGlobalTransform(scenetest::Find(kBlendTriggerAgent)).mTrans.x,
                                  last * 10.0f));
            EXPECT_TRUE(BlendNear(Lens(kBlendTriggerAgent), 40.0f + last * 40.0f));
        }
        last = amount;
    }
    // 0.25 a frame: the fifth frame shows the target at amount 1 and passes it.
    EXPECT_EQ(frames, 5);
    EXPECT_TRUE(BlendNear(Amount(), 1.25f));
    // Past the end: the target's view, then the layer without the blend camera.
    Frame(0.25f);
    EXPECT_TRUE(BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kBlendTriggerAgent)),
                                   BlendAt(10, 0, 0)));
    EXPECT_EQ(Lens(kBlendTriggerAgent), 80.0f);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camB", "camA"}));
    Frame(0.25f);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"camB", "camA"}));
    EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf("camB"));
    // The blend time key goes when the blend ends. The other tests use its absence as the sign
    // that no blend is running.
    EXPECT_FALSE(TriggerRuntime()->ExistKey(kBlendTimeKey, true));
}

TEST_F(CameraBlendScene, TheBlendAdvancesByTheScaledFrameTime) {
    ShowCamA();
    CameraBlendPush(scenetest::Find("camB"), 1.0f, 3, 3);
    // The frame delta carries the engine time scale, and the blend scales
    // it once more.
    GameEngine::SetTimeScale(0.5f);
    Frame(1.0f / 30.0f);
    // One thirtieth of a second halved twice is 0.25 / 30, about 0.0083. The tighter tolerance
    // keeps a step this small from being confused with a slightly wrong one.
    EXPECT_TRUE(BlendNear(Amount(), 0.25f / 30.0f, 1e-6f)) << Amount();
    GameEngine::SetTimeScale(1.0f);
    // An inactive scene does not advance.
    const float before = Amount();
    blends->mbActive = false;
    Frame(1.0f / 30.0f);
    EXPECT_EQ(Amount(), before);
    blends->mbActive = true;
    // A hidden scene is not updated at all.
    blends->SetHidden(true);
    Frame(1.0f / 30.0f);
    EXPECT_EQ(Amount(), before);
    blends->SetHidden(false);
    // The step is exactly one frame beyond the old amount: time spent inactive or hidden is not
    // caught up afterwards.
    Frame(1.0f / 30.0f);
    EXPECT_TRUE(BlendNear(Amount(), before + 1.0f / 30.0f, 1e-6f));
}

TEST_F(CameraBlendScene, PopsBlendBackToTheCameraBeneath) {
    using namespace CameraBlendNames;
    ShowCamA();
    SceneCameras::GetBaseLayer(blends)->PushCamera(CameraOf("camB"));
    // Not the front camera, no blend running: nothing happens.
    CameraBlendPop(scenetest::Find("camA"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"camB", "camA"}));
    // The front camera pops with a blend from its snapshot to camA.
    CameraBlendPop(scenetest::Find("camB"), 1.0f, 2, 4);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camA"}));
    CameraBlendState state;
    state.Read(scenetest::Find(kBlendTriggerAgent)->mhRuntimeProps);
    EXPECT_EQ(state.mToCamera, Symbol("camB"));
    EXPECT_TRUE(
        BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kSnapshotAgent)), BlendAt(10, 0, 0)));
    Frame(0.1f);
    EXPECT_TRUE(BlendNear(Amount(), 0.1f));

    // During a blend: a camera that is not the target leaves the layer, the
    // blend untouched; popping the target blends on to the camera beneath.
    CameraBlendPush(scenetest::Find("camC"), 1.0f, 3, 3);
    // Added straight to the list, behind camA, because CameraBlendPush would make camB the new
    // target of the blend.
    SceneCameras::GetBaseLayer(blends)->mCameras.push_back(WeakPtr<Camera>(CameraOf("camB")));
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camC", "camA", "camB"}));
    CameraBlendPop(scenetest::Find("camB"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camC", "camA"}));
    // camC is the target, so its pop starts over: the amount returns to 0 and the target becomes
    // camA, the next camera in the layer.
    CameraBlendPop(scenetest::Find("camC"), 2.0f, 3, 3);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camA"}));
    // Cleared before reading again, so values from the first read cannot pass for new ones.
    state = CameraBlendState();
    state.Read(scenetest::Find(kBlendTriggerAgent)->mhRuntimeProps);
    EXPECT_EQ(state.mToCamera, Symbol("camA"));
    EXPECT_EQ(Amount(), 0.0f);
}

TEST_F(CameraBlendScene, TheChoreBlendCameraBlendsTheSelectedCameraToItsTarget) {
    using namespace CameraBlendNames;
    Agent* blend = scenetest::Find(kBlendChoreAgent);
    CameraBlendState state;
    state.mpAgent = blend;
    state.mBlend = 0.5f;
    state.mFromCamera = Symbol("camA");
    state.mToCamera = Symbol("camB");
    state.mInType = 1;
    state.mOutType = 1;
    // Writing all the fields, the from camera included, is what lets the Read below return true. A
    // script push leaves that key out and Read returns false there.
    state.Write(blend->mhRuntimeProps);
    CameraBlendState read;
    EXPECT_TRUE(read.Read(blend->mhRuntimeProps));
    EXPECT_EQ(read.mFromCamera, Symbol("camA"));
    EXPECT_EQ(read.mOutType, 1);
    ShowCamA();
    SceneCameras::GetBaseLayer(blends)->PushCamera(CameraOf(kBlendChoreAgent));
    // The chore's blend does not advance with frame time: the amount stays at the written 0.5
    // through both frames. Halfway from camA to camB is x = 5 and a lens of 60.
    Frame(0.1f);
    EXPECT_TRUE(BlendNearTransform(Agent::GetGlobalTransform(blend), BlendAt(5, 0, 0)));
    EXPECT_EQ(Lens(kBlendChoreAgent), 60.0f);
    // A selected camera replaces the from camera.
    blends->GetSceneAgent()->mhRuntimeProps.GetObject()->SetKeyValue(kCameraSelectKey, Symbol("camC"));
    Frame(0.1f);
    EXPECT_TRUE(BlendNearTransform(Agent::GetGlobalTransform(blend), BlendAt(5, 2.5f, 0)));
    EXPECT_EQ(Lens(kBlendChoreAgent), 65.0f);
    // The underlying camera skips blend cameras.
    Symbol under;
    EXPECT_TRUE(GetUnderlyingCameraName(blends, under));
    EXPECT_EQ(under, Symbol("camA"));
}

// Two arguments leave both types at 3, a third sets the in type and a fourth the out type. A fifth
// argument puts both back to 3, and values out of range become 3 as well.
TEST_F(CameraBlendScene, ScriptBlendsTakeTheirCurveModesByArgumentCount) {
    // The script functions have to be registered before the first chunk below calls them.
    LuaCamera::BindScriptFunctions();
    struct Case {
        const char* call;
        int32_t in, out;
    } const cases[] = {
        {"CameraBlendPush(AgentFind('camB'), 2)", 3, 3},
        {"CameraBlendPush(AgentFind('camB'), 2, 1)", 1, 3},
        {"CameraBlendPush(AgentFind('camB'), 2, 1, 2)", 1, 2},
        {"CameraBlendPush(AgentFind('camB'), 2, 1, 2, 4)", 3, 3},
        {"CameraBlendPush(AgentFind('camB'), 2, 9, -1)", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The cases share one scene, so camA is set again before each call as the camera to blend
        // from.
        ShowCamA();
        ASSERT_EQ(luaL_dostring(L, c.call), LUA_OK) << lua_tostring(L, -1);
        CameraBlendState state;
        state.Read(scenetest::Find(CameraBlendNames::kBlendTriggerAgent)->mhRuntimeProps);
        EXPECT_EQ(state.mInType, c.in);
        EXPECT_EQ(state.mOutType, c.out);
        EXPECT_EQ(Layer(), (std::vector<std::string>{CameraBlendNames::kBlendTriggerAgent, "camB", "camA"}));
    }
    // The pop blends back from camB to camA; a missing agent does nothing.
    ASSERT_EQ(luaL_dostring(L, "CameraBlendPop(AgentFind('nobody'), 1) CameraBlendPop(nil, 1)"), LUA_OK);
    EXPECT_EQ(Layer(), (std::vector<std::string>{CameraBlendNames::kBlendTriggerAgent, "camB", "camA"}));
}

// Two ways a blend can be cut short. In both, the target still ends up in front and the blend
// camera is left at the target's place, x = 10.
TEST_F(CameraBlendScene, BlendsWithoutTimeOrSnapshotEndAtOnce) {
    using namespace CameraBlendNames;
    struct Case {
        const char* what;
        float seconds;
        bool dropSnapshot;
        // Frames after which the trigger camera is still the active one. The loop counts one more,
        // the frame that removes it.
        int32_t framesShowingTrigger;
    } const cases[] = {
        // The first update makes the amount infinite, the second copies
        // the target, the third takes the blend camera off.
        {"no blend time", 0.0f, false, 2},
        // Without a snapshot the first update copies the target.
        {"no snapshot", 1.0f, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowCamA();
        CameraBlendPush(scenetest::Find("camB"), c.seconds, 3, 3);
        ASSERT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf(kBlendTriggerAgent));
        // Deleted after the push, since the push is what takes the snapshot.
        if (c.dropSnapshot) blends->DeleteAgentInfo(Symbol(kSnapshotAgent));
        int32_t frames = 0;
        // The cap of 10 makes a blend that never ends fail the count below instead of hanging the
        // test.
        while (SceneCameras::GetActiveCamera(blends) == CameraOf(kBlendTriggerAgent) && frames < 10) {
            Frame(1.0f / 30.0f);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesShowingTrigger + 1);
        EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf("camB"));
        EXPECT_TRUE(BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kBlendTriggerAgent)),
                                       BlendAt(10, 0, 0)));
    }
}

// A layer a chore pushed stands in front of the base layer and shows its
// camera; script blends and the underlying camera stay on the base layer.
TEST_F(CameraBlendScene, ScriptBlendsRunOnTheBaseLayerBeneathAChoresLayer) {
    using namespace CameraBlendNames;
    ShowCamA();
    // Its address serves as the layer's owner, and the pop at the end passes the same name and
    // address to take off that layer.
    int owner = 0;
    CameraLayer* chore = SceneCameras::PushCameraLayer(blends, String("a chore"), &owner);
    ASSERT_NE(chore, nullptr);
    chore->PushCamera(CameraOf("camC"));
    ASSERT_EQ(SceneCameras::GetTopLayer(blends), chore);
    Symbol under;
    EXPECT_TRUE(GetUnderlyingCameraName(blends, under));
    EXPECT_EQ(under, Symbol("camA"));

    CameraBlendPush(scenetest::Find("camB"), 1.0f, 1, 1);
    EXPECT_EQ(Layer(), (std::vector<std::string>{kBlendTriggerAgent, "camB", "camA"}));
    EXPECT_EQ(Layer(chore), (std::vector<std::string>{"camC"}));
    // The active camera comes from the top layer, so the blend runs below without being seen.
    EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf("camC"));
    // The snapshot is of camA, the base layer's camera, not of the chore's.
    EXPECT_TRUE(
        BlendNearTransform(Agent::GetGlobalTransform(scenetest::Find(kSnapshotAgent)), BlendAt(0, 0, 0)));
    // Seven frames of 0.25 for a one second blend: five to pass amount 1, one to copy the target,
    // one to leave the layer.
    for (int frame = 0; frame < 7; ++frame)
        Frame(0.25f);
    EXPECT_EQ(Layer(), (std::vector<std::string>{"camB", "camA"}));
    EXPECT_EQ(Layer(chore), (std::vector<std::string>{"camC"}));
    // Once the chore's layer goes, the blend's target shows.
    SceneCameras::PopCameraLayer(blends, String("a chore"), &owner);
    EXPECT_EQ(SceneCameras::GetActiveCamera(blends), CameraOf("camB"));
}
