// The camera script functions driven from Lua over a scene with two camera
// agents and a plain one: the navigation camera's keys and mode names, the
// settle query and request through the navigation camera's services (and
// their answers without it), and the layer the pushes and the layer-stack
// listing share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "scene/scenetest.h"

namespace luacamera_test {

using LuaCamera::NavCamKeys::kHome;
using LuaCamera::NavCamKeys::kMode;
using LuaCamera::NavCamKeys::kResetOnActivate;
using LuaCamera::NavCamKeys::kTarget;
using LuaCamera::NavCamKeys::kTargetOffset;

// SetUp stores the class under this name and then looks it up by the same name for both camera
// agents, so the two uses have to agree.
const char* const kNavCameraClass = "class_navcamera.prop";

// A navigation camera on "camA" only, still moving; the settle requests it
// was given, in order.
bool gSettled = false;
// Entries are added by SetSettleRequest and dropped only in SetUp, so within a test the list is
// the full history of requests.
std::vector<std::string> gRequests;

// The return value says whether the agent carries a navigation camera, and settled is written only
// when it does. For camB the function returns false, and CameraGetSettled then answers true.
bool GetSettled(Agent* agent, bool& settled) {
    if (!(agent->GetName() == "camA")) return false;
    settled = gSettled;
    return true;
}

// A request to settle takes effect at once here, so the next query sees it. A "no settle" request
// is recorded but leaves gSettled as it was.
bool SetSettleRequest(Agent* agent, bool settle) {
    if (!(agent->GetName() == "camA")) return false;
    gRequests.push_back(settle ? "settle" : "no settle");
    if (settle) gSettled = true;
    return true;
}

// The type differs on purpose from the int32_t used without services, so a test can tell which of
// the two the mode key was made with.
MetaClassDescription* ModeType() { return GetMetaClassDescription<uint32_t>(); }

// Counts calls and ignores the value, because the test asks only whether the write was announced.
int gHomeChanges = 0;
void CountHomeChange(Vector3) { ++gHomeChanges; }

}  // namespace luacamera_test

using namespace luacamera_test;

// The fixture starts without navigation camera services, which is the state most checks of the
// defaults need; a test that wants them calls UseNavCam. The cameras themselves are real: camA and
// camB get theirs through their class, while crate has none.
class CameraScriptFunctions : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1280;
        viewport.mHeight = 720;
        CameraViewport::Set(viewport);
        // This must come before the class is built, because the class takes the written module
        // file as its parent.
        Camera::WriteDefaultFile(location.get());
        PropertySet cameraClass;
        cameraClass.AddParent(scripttest::NamedSet(Camera::kModuleFile));
        StoreSet(kNavCameraClass, cameraClass);
        // The setup routine and the scene cameras have to be in place before AddNow, which is when
        // the agents are made and their Camera modules set up.
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        SceneCameras::Install();
        auto scene = std::make_unique<Scene>();
        scene->mName = "navcams.scene";
        scene->AddAgentInfo(String("navcams.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("camA"), scripttest::NamedSet(kNavCameraClass));
        scene->AddAgentInfo(String("camB"), scripttest::NamedSet(kNavCameraClass));
        scene->AddAgentInfo(String("crate"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        mpScene = AddNow("navcams.scene");
        ASSERT_NE(mpScene, nullptr);
        // Both are namespace variables, so an earlier test that settled camA would otherwise leave
        // it settled.
        gSettled = false;
        gRequests.clear();
    }
    // The services are cleared first, then the base takes its scene down, and the scene cameras
    // are shut down only after that, as they were installed before the scene was added.
    void TearDown() override {
        LuaCamera::SetNavCamServices(LuaCamera::NavCamServices());
        SceneTest::TearDown();
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
    }

    // Where the agent's own keys are written (new keys of the agent set go to its redirect target).
    static PropertySet* Props(const char* agent) {
        // The agent has to exist, since Find's result is dereferenced here.
        return scenetest::Find(agent)->mhAgentProps.GetObject()->GetRedirectTarget();
    }
    static void UseNavCam() {
        LuaCamera::NavCamServices services;
        services.mpGetSettled = &GetSettled;
        services.mpSetSettleRequest = &SetSettleRequest;
        services.mpGetModeType = &ModeType;
        LuaCamera::SetNavCamServices(services);
    }
    // ASSERT_EQ leaves just this helper when a chunk fails, so the calling test goes on. Clearing
    // the stack keeps results of one chunk from reaching the next.
    void Run(const char* chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(luaL_dostring(L, chunk), LUA_OK) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    Scene* mpScene = nullptr;
};

// The target is stored as the agent's name, a String, and the number 1 is stored as a bool. Each
// pointer is checked for null before it is read, because GetKeyValue gives null for an absent key.
TEST_F(CameraScriptFunctions, TheNavigationKeysAreWrittenIntoTheAgentsOwnSet) {
    Run("CameraSetNavHome('camA', 1, 2, 3)\n"
        "CameraSetNavTargetOffset('camA', 4, 5)\n"
        "CameraSetNavResetOnActivate('camA', 1)\n"
        "CameraSetNavTarget('camA', 'crate')\n"
        "CameraSetNavHome('camB')");
    PropertySet* a = Props("camA");
    const Vector3* home = a->GetKeyValue<Vector3>(kHome, false);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(scenetest::Near(*home, Vector3(1, 2, 3)));
    // A missing number reads 0.
    const Vector3* offset = a->GetKeyValue<Vector3>(kTargetOffset, false);
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(scenetest::Near(*offset, Vector3(4, 5, 0)));
    ASSERT_NE(a->GetKeyValue<bool>(kResetOnActivate, false), nullptr);
    EXPECT_TRUE(*a->GetKeyValue<bool>(kResetOnActivate, false));
    ASSERT_NE(a->GetKeyValue<String>(kTarget, false), nullptr);
    EXPECT_EQ(*a->GetKeyValue<String>(kTarget, false), "crate");
    ASSERT_NE(Props("camB")->GetKeyValue<Vector3>(kHome, false), nullptr);
    // With no numbers at all the key is still written, as (0, 0, 0).
    EXPECT_TRUE(scenetest::Near(*Props("camB")->GetKeyValue<Vector3>(kHome, false), Vector3()));

    // A missing agent on either side changes nothing.
    Run("CameraSetNavTarget('camB', 'nobody') CameraSetNavTarget('nobody', 'crate') "
        "CameraSetNavHome('nobody', 1, 1, 1)");
    EXPECT_FALSE(Props("camB")->ExistKey(kTarget, false));
    EXPECT_EQ(scenetest::Find("nobody"), nullptr);
    // The keys' change callbacks hear the writes, as the module does.
    gHomeChanges = 0;
    // The crate has no camera, yet its key is written too, so the setter does not ask for one.
    Props("crate")->AddKeyCallback(kHome, MakeFunctionDelegate(&CountHomeChange));
    Run("CameraSetNavHome('crate', 7, 8, 9)");
    // Callbacks wait until they are flushed; without this call the count would still be 0.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(gHomeChanges, 1);
}

TEST_F(CameraScriptFunctions, OnlyTheSixScriptModeNamesSetTheMode) {
    struct Case {
        const char* name;
        int32_t mode;  // 0: the key stays absent
    };
    // Names are matched whole and by case: "eLookAt" gives 2, while "elookat" and "eLookAt " with
    // a trailing space leave the key absent.
    const Case cases[] = {{"eNone", 1},
                          {"eLookAt", 2},
                          {"eOrbit", 3},
                          {"eAnimation_Track", 4},
                          {"eAnimation_Time", 5},
                          {"eAnimation_Pos_ProceduralLookAt", 6},
                          {"eScenePosition", 0},
                          {"eDynamicConversationCamera", 0},
                          {"elookat", 0},
                          {"eLookAt ", 0},
                          {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a rejected name would still find the mode written by the case before it.
        Props("camA")->RemoveKey(kMode);
        Run(("CameraSetNavMode('camA', '" + std::string(c.name) + "')").c_str());
        const int32_t* mode = Props("camA")->GetKeyValue<int32_t>(kMode, false);
        if (c.mode == 0) {
            EXPECT_FALSE(Props("camA")->ExistKey(kMode, false));
        } else {
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(*mode, c.mode);
        }
    }
    // With the module, the key holds the module's mode type.
    UseNavCam();
    // Nothing has written a mode to camB before this, so the type of its key comes from this one
    // call.
    Run("CameraSetNavMode('camB', 'eOrbit')");
    ASSERT_NE(Props("camB")->GetKeyValue<uint32_t>(kMode, false), nullptr);
    EXPECT_EQ(*Props("camB")->GetKeyValue<uint32_t>(kMode, false), 3u);
}

TEST_F(CameraScriptFunctions, SettlingAsksTheNavigationCameraAndAnswersTrueWithoutOne) {
    // No module: nothing carries a navigation camera.
    for (const char* chunk :
         {"return CameraGetSettled('camA')", "return CameraGetSettled('nobody')", "return CameraGetSettled()",
          "CameraSettle('camA') return CameraGetSettled('camA')"})
        scenetest::ExpectLuaTrue(L, chunk);
    UseNavCam();
    // The requests field holds the whole list up to and including the case, not just what the case
    // adds.
    struct Case {
        const char* chunk;
        std::vector<std::string> requests;
    };
    // The cases depend on their order. camA stays unsettled through the false and nil requests,
    // and the last call, with its argument left out, counts as true, records "settle" and makes
    // the query answer true.
    const Case cases[] = {
        {"return CameraGetSettled('camA') == false", {}},
        {"return CameraGetSettled('camB') and CameraGetSettled('crate') and CameraGetSettled('nobody')", {}},
        {"CameraSettle('camB') CameraSettle('nobody') return true", {}},
        {"CameraSettle('camA', false) return CameraGetSettled('camA') == false", {"no settle"}},
        // An optional argument given as nil is present, and false.
        {"CameraSettle('camA', nil) return CameraGetSettled('camA') == false", {"no settle", "no settle"}},
        {"CameraSettle('camA') return CameraGetSettled('camA')", {"no settle", "no settle", "settle"}},
    };
    for (const Case& c : cases) {
        scenetest::ExpectLuaTrue(L, c.chunk);
        EXPECT_EQ(gRequests, c.requests) << c.chunk;
    }
}

TEST_F(CameraScriptFunctions, TheLayerStackListsTheLayerThePushesWorkOn) {
    // A chore's layer, newer than the scene's base layer, shows camB.
    int owner = 0;
    // The address of owner serves as the layer's identity, and the same name and address are
    // needed to pop it at the end.
    CameraLayer* chore = SceneCameras::PushCameraLayer(mpScene, String("Chore"), &owner);
    ASSERT_NE(chore, nullptr);
    chore->PushCamera(Camera::FindForAgent(scenetest::Find("camB")));
    // The chore layer decides the active camera at this point. When the listing below then shows
    // only camA, it must come from the scene's base layer.
    ASSERT_EQ(SceneCameras::GetActiveCamera(mpScene), Camera::FindForAgent(scenetest::Find("camB")));
    ASSERT_EQ(luaL_dostring(L, "function Stack(s) return table.concat(SceneGetCameraLayerStack(s), ' ') end"),
              LUA_OK);
    // The checks build on one another. Pushing camA and then camB lists "camB camA", newest first,
    // and popping camA from underneath leaves camB. The scene is found with or without its
    // extension.
    const char* const checks[] = {
        "CameraPush(AgentFind('camA')) return Stack('navcams.scene') == 'camA'",
        "return Stack('navcams') == 'camA'",
        "CameraPush(AgentFind('camB')) return Stack('navcams.scene') == 'camB camA'",
        "CameraPop(AgentFind('camA')) return Stack('navcams.scene') == 'camB'",
        // Another type's extension, an agent and a scene not in memory name
        // no scene's layers.
        "return Stack('navcams.prop') == ''",
        "return Stack(AgentFind('camB')) == ''",
        "return Stack('elsewhere.scene') == ''",
        "return Stack() == ''",
    };
    for (const char* check : checks)
        scenetest::ExpectLuaTrue(L, check);
    // Removes the layer while owner, whose address identifies it, is still in scope.
    SceneCameras::PopCameraLayer(mpScene, String("Chore"), &owner);
}
