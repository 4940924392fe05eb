// PickTest: SceneTest with cameras and selection boxes set up for real, a
// 1600 x 900 game viewport and window, one cursor, and scenes whose camera
// stands at (0, 0, -10) looking along +z; Eval runs a Lua expression and
// answers its value as text (vectors to three decimals, agents by name).
#pragma once

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace picktest {

// The two classes that SetUp stores, each a set whose parent is the camera or selectable module's
// default file.
inline const char* const kCameraClass = "class_pick_camera.prop";
inline const char* const kBoxClass = "class_pick_box.prop";

// The name and class are borrowed pointers, so the strings behind them must live until AddScene
// returns. An entry that gives just a name and a position becomes a box.
struct Placed {
    const char* name;
    Vector3 position;
    const char* cls = kBoxClass;
    Quaternion rotation = Quaternion();
};

// Magnitudes below 0.0005 are written as plain zero, so rounding noise such as -0.0002 gives
// "0.000" and not "-0.000". Infinities get fixed spellings that don't depend on the C library.
inline std::string Number(float v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::fabs(v) < 0.0005f ? 0.0f : v);
    return text;
}

// The value at the index as text.
inline std::string Text(lua_State* L, int index) {
    // The index must be absolute: the table branch pushes elements while it still reads from the
    // index, and a negative one would then point at the wrong slot.
    if (lua_isnil(L, index)) return "nil";
    if (lua_isboolean(L, index)) return lua_toboolean(L, index) ? "true" : "false";
    if (ScriptManager::IsVector3Userdata(L, index)) {
        Vector3 v;
        ScriptManager::GetVector3(L, index, v);
        return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
    }
    // The exact type is tested because lua_isnumber also accepts numeric strings; this way the
    // string "12" stays "12" while the number 12 becomes "12.000".
    if (lua_type(L, index) == LUA_TNUMBER) return Number(float(lua_tonumber(L, index)));
    if (lua_istable(L, index)) {
        // An agent is a table in Lua too, so it has to be recognised before the list walk.
        if (Agent* agent = ScriptGetAgentArg(L, index)) return agent->GetName().c_str();
        // Walks the array part from 1 up to the first nil: {1, true} gives "[1.000, true]" and an
        // empty table "[]". Keys outside that run don't show.
        std::string out = "[";
        for (int i = 1;; ++i) {
            lua_rawgeti(L, index, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            // The element was just pushed, so the stack top is its absolute index; the pop
            // restores the stack before the next read.
            out += (i > 1 ? ", " : "") + Text(L, lua_gettop(L));
            lua_pop(L, 1);
        }
        return out + "]";
    }
    return ScriptManager::ToString(L, index).c_str();
}

// A game window of the viewport's size.
class PickWindow : public scenetest::TestGameWindow {
public:
    PickWindow() { SetViewRect(Rect{0, 0, 1600, 900}); }
    // Confining and clipping are recorded as text in call order instead of being applied, so a
    // test can compare the whole sequence.
    void ConfineCursor(bool on) override { mCalls.push_back(on ? "confine" : "release"); }
    void ClipCursor(const Rect& r) override {
        mCalls.push_back("clip " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                         std::to_string(r.right) + " " + std::to_string(r.bottom));
    }
    void OnPointerMove(int32_t, int32_t, int32_t) override {}
    std::vector<std::string> mCalls;
};

}  // namespace picktest

class PickTest : public SceneTest {
protected:
    // The module default files are written first because the two class sets name them as parents.
    void SetUp() override {
        SceneTest::SetUp();
        SetViewport(true);
        Camera::WriteDefaultFile(location.get());
        Selectable::WriteDefaultFile(location.get());
        for (auto [cls, module] : {std::pair{picktest::kCameraClass, Camera::kModuleFile},
                                   std::pair{picktest::kBoxClass, Selectable::kModuleFile}}) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(module));
            StoreSet(cls, set);
        }
        // A copy of the process-wide input services, put back in TearDown so that a test may
        // replace them.
        savedInput = GetInputAgentServices();
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        Selectable::Install();
        SceneCameras::Install();
        Cursor::EnsureOneCursor();
    }
    // The viewport, input services and cursors are global and would otherwise carry over into the
    // next test. The selectable count is checked last, once the base TearDown has run, so a box
    // that outlives its scene fails the test.
    void TearDown() override {
        window.reset();
        Cursor::DestroyAll();
        Cursor::SetMultipleEnabled(false);
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("Selectable", nullptr);
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
        GetInputAgentServices() = savedInput;
        EXPECT_EQ(Selectable::GetSelectableList().GetCount(), 0);
    }

    // Passing false keeps the 1600 x 900 size but reports no device.
    static void SetViewport(bool device) {
        CameraViewport viewport;
        viewport.mbDeviceExists = device;
        viewport.mWidth = 1600;
        viewport.mHeight = 900;
        CameraViewport::Set(viewport);
    }

    // SetUp opens no window; a test that needs one calls this.
    void OpenWindow() { window = std::make_unique<picktest::PickWindow>(); }

    // A class whose selection box runs from lo to hi (game-selectable unless
    // told otherwise).
    void StoreBoxClass(const char* name, const Vector3& lo, const Vector3& hi, bool gameSelectable = true) {
        // Call this before AddScene places an agent of the class. Keys not set here come from the
        // box class.
        PropertySet set;
        set.AddParent(scripttest::NamedSet(picktest::kBoxClass));
        set.SetKeyValue(Selectable::kSelectionMinKey, lo);
        set.SetKeyValue(Selectable::kSelectionMaxKey, hi);
        set.SetKeyValue(Selectable::kGameSelectableKey, gameSelectable);
        StoreSet(name, set);
    }

    // A scene with its camera "<name>_cam" (made active) unless `withCamera`
    // is false, and the placed agents.
    Scene* AddScene(const char* name, const std::vector<picktest::Placed>& agents, int32_t priority = 1000,
                    bool withCamera = true) {
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        std::vector<picktest::Placed> all = agents;
        const std::string camera = std::string(name) + "_cam";
        // For a scene "room" this puts "room_cam" ahead of the placed agents. The entry borrows
        // the local string's buffer, which lives to the end of the function.
        if (withCamera)
            all.insert(all.begin(),
                       picktest::Placed{camera.c_str(), Vector3(0, 0, -10), picktest::kCameraClass});
        for (const picktest::Placed& p : all) {
            Scene::AgentInfo* info = scene->AddAgentInfo(String(p.name), scripttest::NamedSet(p.cls));
            info->mAgentSceneProps.SetKeyValue(
                Symbol(Scene::kStartLocationKey),
                LocationInfo(String(""), Symbol(), Transform(p.rotation, p.position)));
        }
        StoreScene(*scene);
        Scene* added = AddNow(name);
        EXPECT_NE(added, nullptr);
        // EXPECT_NE doesn't leave the function, so the null has to be returned before the scene is
        // used.
        if (!added) return nullptr;
        added->SetPriority(priority);
        if (withCamera) {
            Agent* cam = scenetest::Find(camera.c_str());
            EXPECT_NE(cam, nullptr);
            if (cam) SceneCameras::ActivateCamera(added, Camera::FindForAgent(cam));
        }
        return added;
    }

    // Takes an expression, not statements. Exactly one result is kept, so a call that returns
    // nothing reads as "nil". Load and run errors come back as text starting "error: ", which
    // makes them show up in the caller's comparison. The whole Lua stack is cleared either way.
    std::string Eval(const std::string& expression) {
        const std::string chunk = "return " + expression;
        if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcallk(L, 0, 1, 0, 0, nullptr) != LUA_OK) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return error;
        }
        std::string out = picktest::Text(L, lua_gettop(L));
        lua_settop(L, 0);
        return out;
    }

    // For statements whose results don't matter. A failed ASSERT leaves only this function; the
    // calling test goes on.
    void Run(const std::string& chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcallk(L, 0, 0, 0, 0, nullptr), LUA_OK) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // Same format as Eval gives a vector, so the two strings can be compared directly. The agent
    // must exist.
    static std::string PositionOf(const char* agent) {
        const Vector3 p = Agent::GetGlobalPosition(scenetest::Find(agent));
        return "(" + picktest::Number(p.x) + ", " + picktest::Number(p.y) + ", " + picktest::Number(p.z) +
               ")";
    }

    // Sets the node's local transform, so the position is relative to a parent if there is one,
    // and the rotation the agent was placed with is replaced by the default.
    static void Place(const char* agent, const Vector3& position) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(Quaternion(), position));
    }

    // In viewport pixels: (800, 450) is the centre.
    static void PointCursor(int32_t x, int32_t y) { Cursor::GetFirstCursor()->SetDevicePosQuiet(x, y); }

    struct Case {
        const char* expression;
        const char* expected;
    };
    // Cases run in order on one Lua state, so what one expression changes is seen by the next. A
    // mismatch is reported with its expression and the rest still run.
    void ExpectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    }

    // Null until OpenWindow is called.
    std::unique_ptr<picktest::PickWindow> window;
    InputAgentServices savedInput;
};
