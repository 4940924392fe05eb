// The cursor script functions. A cursor index argument is 0-based and
// defaults to the first cursor; an index with no cursor behind it changes
// nothing and answers nil where the function answers a value.
#include "gameengine/scene/scriptapi/luacursor.h"

#include <lua.h>

#include <algorithm>
#include <iterator>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Lets scripts read and change the cursors, confine the pointer to the window, and turn a cursor
// or screen position into a world direction or a point on an agent. Handlers that take arguments
// read them first, then empty the Lua stack, act, push a result if they have one and return the
// count of values pushed. The order matters because the argument helpers tell a missing argument
// by the stack's height. World queries go through the scene's active camera and answer a zero
// vector without one. The file keeps no cursor state of its own; BindScriptFunctions publishes the
// handlers from the table at the end.
constexpr float kRayLength = 10000.0f;
// More cursors than pointers a machine could have: a script asking for
// more is answered with this many.
constexpr int32_t kMaxCursors = 64;

// A cursor index (0 when absent); -1, which selects no cursor, for one out
// of range.
int32_t IndexArg(lua_State* L, int index) {
    // An absent index means cursor 0; so does a value that is not a number, because lua_tointeger
    // answers 0 for it.
    if (lua_gettop(L) < index) return 0;
    const lua_Integer value = lua_tointeger(L, index);
    // The range is checked at full width before narrowing: 4294967296 cast straight to int32_t
    // would become 0 and pick the first cursor, where here it gives -1.
    return value >= 0 && value <= kMaxCursors ? int32_t(value) : -1;
}

// Must run before the handler clears the stack; afterwards the index would look absent and the
// first cursor would be chosen. The result can be null, so callers test it.
Cursor* CursorArg(lua_State* L, int index) { return Cursor::GetCursorByIndex(IndexArg(L, index)); }

// Absent and non-numeric arguments both read as 0, so a handler cannot tell them from a real 0.
float NumberArg(lua_State* L, int index) {
    return lua_gettop(L) >= index ? float(lua_tonumber(L, index)) : 0.0f;
}

Vector2 Vector2Arg(lua_State* L, int index) {
    Vector2 v;
    if (lua_gettop(L) >= index) ScriptManager::GetVector2(L, index, v);
    return v;
}

// The camera in use of the scene, with the agent that carries it.
Camera* ActiveCamera(Scene* scene) {
    Camera* camera = scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
    // A camera without an agent counts as no camera, which lets callers use GetAgent() on the
    // result unchecked.
    return camera && camera->GetAgent() ? camera : nullptr;
}

// The scene argument read only when it is the one argument; the bottom
// scene otherwise.
Scene* SceneArgOrBottom(lua_State* L) {
    return lua_gettop(L) == 1 ? ScriptGetSceneArg(L, 1) : Scene::GetBottomScene();
}

// The camera's ray direction through a viewport pixel; (0, 0, 0) without a camera.
Vector3 ViewportPixelToWorldDir(Camera* camera, const Vector2& pixel) {
    return camera ? camera->ViewportPixelToWorldDir(pixel) : Vector3();
}

// Brings a world point into the frame of the transform, where the agent's box is aligned to the
// axes; PointOnAgent goes back to world space with hit * xf.
Vector3 ToLocal(const Transform& xf, const Vector3& p) {
    Vector3 local;
    return xf.InverseTransformPoint(local, p);
}

// Where the first cursor's ray enters the agent's game-selectable box, in
// world space; false when it misses or there is no box or camera.
bool PointOnAgent(Agent* agent, Vector3& out) {
    Selectable* selectable = Selectable::FindForAgent(agent);
    // The agent is dereferenced only once a selectable was found for it. CursorGetPointOnAgent
    // passes null when it has no argument, so this relies on FindForAgent finding nothing for a
    // null agent.
    Camera* camera = selectable && selectable->mbGameSelectable ? ActiveCamera(agent->mpScene) : nullptr;
    if (!camera) return false;
    const Vector3 origin = Agent::GetGlobalPosition(camera->GetAgent());
    const Vector3 direction = ViewportPixelToWorldDir(camera, Cursor::GetViewportPosByIndex(0));
    const Transform xf = Agent::GetGlobalTransform(agent);
    // Both ends of the ray are moved into the agent's frame, so a rotated agent still needs only
    // an axis-aligned box test. The ray is a finite segment, and a box lying wholly past its end
    // is missed.
    const Vector3 start = ToLocal(xf, origin);
    const Vector3 end = ToLocal(xf, origin + direction * kRayLength);
    const BoundingBox& box = selectable->mBoundingBox;
    // An outcode has a bit for each face of the box the point lies outside of; 0 means the point
    // is inside.
    const uint32_t startCode = box.GetOutcode(start), endCode = box.GetOutcode(end);
    Vector3 hit = start;
    // With the camera inside the box there is no entry point, and the camera's own position is the
    // answer.
    if (startCode != 0) {
        // A shared bit puts both ends beyond the same face, so the segment cannot touch the box.
        if (startCode & endCode) return false;
        float t = 0.0f;
        // No bit is shared here, so the exclusive or holds the faces whose planes the segment
        // crosses. For a box from -1 to 1 in x and a segment along the x axis from -5 to 5, both x
        // faces are marked and the entry is at x = -1. Crossing the planes is not yet a hit, as a
        // diagonal segment can pass a corner.
        if (!box.IntersectSegment(start, end, startCode ^ endCode, hit, t)) return false;
    }
    out = hit * xf;
    return true;
}

// Answers nil without a cursor, so that a script can tell that case from a cursor at (0, 0).
// Callers must still supply a position then, and it is ignored.
void PushPosOrNil(lua_State* L, const Cursor* cursor, const Vector2& at) {
    if (cursor)
        ScriptManager::PushVector3(L, Vector3(at.x, at.y, 0.0f));
    else
        lua_pushnil(L);
}

// The number and types of the arguments choose the form: none confines, one boolean confines or
// releases, two tables give a rectangle. Any other call, or one made without a game window,
// changes nothing.
int luaCursorConfine(lua_State* L) {
    const int n = lua_gettop(L);
    GameWindow* gameWindow = GameWindow::Get();
    if (gameWindow && n == 0) {
        gameWindow->ConfineCursor(true);
    } else if (gameWindow && n == 1 && lua_type(L, 1) == LUA_TBOOLEAN) {
        // The type is tested strictly because lua_toboolean accepts anything: CursorConfine(nil)
        // would otherwise release the cursor.
        gameWindow->ConfineCursor(lua_toboolean(L, 1) != 0);
    } else if (gameWindow && n == 2 && lua_istable(L, 1) && lua_istable(L, 2)) {
        // The first point supplies left and top, the second right and bottom; nothing here swaps
        // them when they come in the other order.
        const Vector2 from = Vector2Arg(L, 1), to = Vector2Arg(L, 2);
        Rect clip;
        GameWindow::ToPixelPosition(from.x, from.y, clip.left, clip.top);
        GameWindow::ToPixelPosition(to.x, to.y, clip.right, clip.bottom);
        gameWindow->ClipCursor(clip);
    }
    lua_settop(L, 0);
    return 0;
}

int luaCursorEnableMultiple(lua_State* L) {
    const bool enabled = lua_toboolean(L, 1) != 0;
    const lua_Integer asked = lua_gettop(L) >= 2 ? lua_tointeger(L, 2) : 1;
    lua_settop(L, 0);
    // Clamped before narrowing, so a huge request cannot wrap: -3 gives 0 and 100 gives 64.
    int32_t count = int32_t(std::clamp<lua_Integer>(asked, 0, kMaxCursors));
    if (asked > kMaxCursors)
        SceneLog("CursorEnableMultiple: %lld cursors asked for, %d made", static_cast<long long>(asked),
                 count);
    Cursor::SetMultipleEnabled(enabled);
    // Cursors are only ever added: asking for 3 when 5 exist leaves 5. This runs even when the
    // flag is false, and it ends only because each Create raises the count.
    while (Cursor::GetNumCursors() < count)
        Cursor::Create();
    return 0;
}

int luaCursorEnable(lua_State* L) {
    // A missing first argument reads as false, so a call with no arguments disables the first
    // cursor.
    const bool enabled = lua_toboolean(L, 1) != 0;
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    if (cursor) cursor->SetEnabled(enabled);
    return 0;
}

int luaCursorEnableRelativeMode(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaCursorGet3DDirection(lua_State* L) {
    Scene* scene = SceneArgOrBottom(L);
    lua_settop(L, 0);
    ScriptManager::PushVector3(
        L, ViewportPixelToWorldDir(ActiveCamera(scene), Cursor::GetViewportPosByIndex(0)));
    return 1;
}

// Together with CursorGet3DDirection for the same scene this gives the first cursor's ray, built
// as PointOnAgent builds its own.
int luaCursorGet3DOrigin(lua_State* L) {
    Scene* scene = SceneArgOrBottom(L);
    lua_settop(L, 0);
    Camera* camera = ActiveCamera(scene);
    ScriptManager::PushVector3(L, camera ? Agent::GetGlobalPosition(camera->GetAgent()) : Vector3());
    return 1;
}

int luaCursorGetAgent(lua_State* L) {
    const int32_t index = IndexArg(L, 1);
    lua_settop(L, 0);
    // The index goes on unchecked, so an out-of-range argument reaches GetAgentUnderCursor as -1.
    LuaScene::PushAgentTable(L, Cursor::GetAgentUnderCursor(index, true));
    return 1;
}

int luaCursorGetDevicePos(lua_State* L) {
    const Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    PushPosOrNil(L, cursor, cursor ? cursor->GetDevicePos() : Vector2());
    return 1;
}

int luaCursorGetPos(lua_State* L) {
    const Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    PushPosOrNil(L, cursor, cursor ? cursor->GetLogicalPos() : Vector2());
    return 1;
}

int luaCursorGetPointOnAgent(lua_State* L) {
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    lua_settop(L, 0);
    Vector3 point;
    // A miss answers (0, 0, 0), which a script cannot tell from a hit at the world origin.
    if (!PointOnAgent(agent, point)) point = Vector3();
    ScriptManager::PushVector3(L, point);
    return 1;
}

int luaCursorGetTexture(lua_State* L) {
    const Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    // PushValue takes an address and a type description, so the handle needs a local that outlives
    // the call.
    Handle<K7Texture> texture = cursor->GetTexture();
    ScriptManager::PushValue(L, &texture, GetMetaClassDescription<Handle<K7Texture>>());
    return 1;
}

// CursorHidden and CursorIsEnabled: nil for no such cursor.
template <bool (Cursor::*Flag)() const>
int luaCursorFlag(lua_State* L) {
    const Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    if (cursor)
        lua_pushboolean(L, (cursor->*Flag)());
    else
        lua_pushnil(L);
    return 1;
}

int luaCursorHide(lua_State* L) {
    // As in CursorEnable, a missing flag is false, which here shows the cursor.
    const bool hide = lua_toboolean(L, 1) != 0;
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    if (cursor) cursor->SetHidden(hide);
    return 0;
}

int luaCursorReset(lua_State* L) {
    Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    if (cursor) cursor->ReadProperties();
    return 0;
}

int luaCursorSetAtScreenCenter(lua_State* L) {
    Cursor* cursor = CursorArg(L, 1);
    lua_settop(L, 0);
    GameWindow* gameWindow = GameWindow::Get();
    if (!cursor || !gameWindow) return 0;
    Rect view;
    gameWindow->GetViewRect(view);
    // Integer halves of the view's size: 1281 by 720 gives 640, 360.
    cursor->SetPos((view.right - view.left) / 2, (view.bottom - view.top) / 2);
    return 0;
}

int luaCursorSetColor(lua_State* L) {
    // Missing components become 0. The cursor index comes fifth, so choosing a cursor means
    // passing all four components.
    const Color color{NumberArg(L, 1), NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4)};
    Cursor* cursor = CursorArg(L, 5);
    lua_settop(L, 0);
    if (cursor) cursor->SetColor(color);
    return 0;
}

int luaCursorSetOffset(lua_State* L) {
    const float x = NumberArg(L, 1), y = NumberArg(L, 2);
    Cursor* cursor = CursorArg(L, 3);
    lua_settop(L, 0);
    if (cursor) cursor->SetOffset(x, y);
    return 0;
}

int luaCursorSetPos(lua_State* L) {
    const Vector2 at = Vector2Arg(L, 1);
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    if (!cursor) return 0;
    int32_t x = 0, y = 0;
    // Positions are fractions of the window, held to 0 to 1: an x of 1.5 lands where 1.0 does.
    GameWindow::ToPixelPosition(std::clamp(at.x, 0.0f, 1.0f), std::clamp(at.y, 0.0f, 1.0f), x, y);
    cursor->SetPos(x, y);
    return 0;
}

int luaCursorSet(lua_State* L) {
    Handle<PropertySet> props;
    if (lua_gettop(L) >= 1)
        props = Handle<PropertySet>(
            ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<PropertySet>()));
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    // The set must be named and its object obtainable; otherwise the cursor keeps the properties
    // it has.
    if (cursor && !props.IsEmpty() && props.GetObject()) cursor->SetProperties(props);
    return 0;
}

int luaCursorSetSize(lua_State* L) {
    const float size = NumberArg(L, 1);
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    if (cursor) cursor->SetSize(size);
    return 0;
}

int luaCursorSetTexture(lua_State* L) {
    Handle<K7Texture> texture;
    if (lua_gettop(L) >= 1) ScriptManager::GetTextureHandleFromStack(texture, L, 1);
    Cursor* cursor = CursorArg(L, 2);
    lua_settop(L, 0);
    // Unlike CursorSet, this has no test for an empty handle: a call without arguments hands one
    // to the first cursor.
    if (cursor) cursor->SetTexture(texture);
    return 0;
}

int luaScreenPosToWorldDir(lua_State* L) {
    const Vector2 at = Vector2Arg(L, 1);
    Scene* scene = lua_gettop(L) >= 2 ? ScriptGetSceneArg(L, 2) : Scene::GetBottomScene();
    lua_settop(L, 0);
    const CameraViewport& viewport = CameraViewport::Get();
    // The fractions are held to 0 to 1, scaled to the viewport and cut to whole pixels: 0.5 of a
    // width of 1281 is 640.5 and becomes 640.
    const Vector2 pixel(float(int32_t(std::clamp(at.x, 0.0f, 1.0f) * float(viewport.mWidth))),
                        float(int32_t(std::clamp(at.y, 0.0f, 1.0f) * float(viewport.mHeight))));
    ScriptManager::PushVector3(L, ViewportPixelToWorldDir(ActiveCamera(scene), pixel));
    return 1;
}

// A handler is reachable from scripts only through its entry here. The two flag queries share one
// template, instantiated with the Cursor method to call.
constexpr LuaScene::Binding kBindings[] = {
    {"CursorConfine", &luaCursorConfine},
    {"CursorEnableMultiple", &luaCursorEnableMultiple},
    {"CursorEnable", &luaCursorEnable},
    {"CursorEnableRelativeMode", &luaCursorEnableRelativeMode},
    {"CursorGet3DDirection", &luaCursorGet3DDirection},
    {"CursorGet3DOrigin", &luaCursorGet3DOrigin},
    {"CursorGetAgent", &luaCursorGetAgent},
    {"CursorGetDevicePos", &luaCursorGetDevicePos},
    {"CursorGetPointOnAgent", &luaCursorGetPointOnAgent},
    {"CursorGetPos", &luaCursorGetPos},
    {"CursorGetTexture", &luaCursorGetTexture},
    {"CursorHidden", &luaCursorFlag<&Cursor::IsHidden>},
    {"CursorHide", &luaCursorHide},
    {"CursorIsEnabled", &luaCursorFlag<&Cursor::IsEnabled>},
    {"CursorReset", &luaCursorReset},
    {"CursorSetAtScreenCenter", &luaCursorSetAtScreenCenter},
    {"CursorSetColor", &luaCursorSetColor},
    {"CursorSetOffset", &luaCursorSetOffset},
    {"CursorSetPos", &luaCursorSetPos},
    {"CursorSet", &luaCursorSet},
    {"CursorSetSize", &luaCursorSetSize},
    {"CursorSetTexture", &luaCursorSetTexture},
    {"ScreenPosToWorldDir", &luaScreenPosToWorldDir},
};

}  // namespace

namespace LuaCursor {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    // Set before binding, so that a repeated or nested call returns at once.
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

}  // namespace LuaCursor
