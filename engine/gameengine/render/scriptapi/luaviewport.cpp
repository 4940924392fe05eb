// The viewport conversion script functions, the viewport's size, and three
// world positions scripts take from an agent's skeleton and walk animator.
// Positions cross as fractions 0 to 1 of their area; a pixel position is
// truncated to a whole pixel before the game viewport's offset is added or
// removed. The conversions answer nil while there is no game window. (The
// walk animators' two priority switches are the animation area's.)
#include "gameengine/render/scriptapi/luaviewport.h"

#include <lua.h>

#include <iterator>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The node named when the look-at node key holds no String.
constexpr const char* kFallbackLookAtNode = WalkAnimatorKeys::kDefaultLookAtNode;

struct Size {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

Size BackBuffer() {
    Size s;
    RenderDevice::GetBackBufferSize(s.mWidth, s.mHeight);
    return s;
}

Size GameViewport() {
    Size s;
    RenderDevice::GetGameViewportSize(s.mWidth, s.mHeight);
    return s;
}

Size ViewRect(GameWindow* window) {
    Rect rect;
    window->GetViewRect(rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// In single precision; an area without pixels gives 0 rather than a
// division by zero.
float Fraction(int32_t pixels, int32_t extent) { return extent > 0 ? float(pixels) / float(extent) : 0.0f; }

Vector2 PositionArg(lua_State* L, int index) {
    Vector2 position(0.0f, 0.0f);
    ScriptManager::GetVector2(L, index, position);
    return position;
}

// A position in an area of `scale` pixels, as a fraction of the game viewport.
Vector3 ToViewport(const Vector2& position, const Size& scale) {
    const int32_t px = int32_t(float(scale.mWidth) * position.x);
    const int32_t py = int32_t(float(scale.mHeight) * position.y);
    int32_t offsetX = 0, offsetY = 0;
    RenderDevice::GetGameViewportOffset(offsetX, offsetY);
    const Size viewport = GameViewport();
    return Vector3(Fraction(px - offsetX, viewport.mWidth), Fraction(py - offsetY, viewport.mHeight), 0.0f);
}

enum class Area { eViewRect, eBackBuffer };

// (position): into the game viewport from the window's view rectangle or
// from the back buffer.
template <Area kFrom>
int luaToViewport(lua_State* L) {
    ScriptCallFrame frame(L);
    const Vector2 position = PositionArg(L, 1);
    frame.Clear();
    GameWindow* window = GameWindow::Get();
    if (!window) {
        lua_pushnil(L);
        return frame.Results();
    }
    const Size scale = kFrom == Area::eViewRect ? ViewRect(window) : BackBuffer();
    ScriptManager::PushVector3(L, ToViewport(position, scale));
    return frame.Results();
}

// (position): out of the game viewport into the back buffer; the device and
// screen forms are one computation.
int luaFromViewport(lua_State* L) {
    ScriptCallFrame frame(L);
    const Vector2 position = PositionArg(L, 1);
    frame.Clear();
    if (!GameWindow::Get()) {
        lua_pushnil(L);
        return frame.Results();
    }
    const Size viewport = GameViewport();
    int32_t offsetX = 0, offsetY = 0;
    RenderDevice::GetGameViewportOffset(offsetX, offsetY);
    const int32_t px = int32_t(float(viewport.mWidth) * position.x) + offsetX;
    const int32_t py = int32_t(float(viewport.mHeight) * position.y) + offsetY;
    const Size back = BackBuffer();
    ScriptManager::PushVector3(L, Vector3(Fraction(px, back.mWidth), Fraction(py, back.mHeight), 0.0f));
    return frame.Results();
}

int luaGetViewportDimensions(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    const Size viewport = GameViewport();
    ScriptManager::PushVector3(L, Vector3(float(viewport.mWidth), float(viewport.mHeight), 0.0f));
    return frame.Results();
}

int luaGetDevicePhysicalSize(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    ScriptManager::PushVector3(L, Vector3(0.0f, 0.0f, 0.0f));
    return frame.Results();
}

int luaAgentGetForwardAnimVelocity(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    WalkAnimator* walker = agent ? WalkAnimator::FindForAgent(agent) : nullptr;
    lua_pushnumber(L, walker ? walker->GetForwardAnimVelocity().Length() : 0.0f);
    return frame.Results();
}

// (agent): the skeleton node the look-at node key names ("LookHere" when
// the key holds no String), made as an attachment node when missing.
int luaAgentGetLookAtPosition(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    SkeletonInstance* skeleton = agent ? SkeletonInstance::FindForAgent(agent) : nullptr;
    PropertySet* props = skeleton ? agent->mhAgentProps.GetObject() : nullptr;
    PropertySet::KeyInfo* info = nullptr;
    if (props) props->GetKeyInfo(WalkAnimatorKeys::kLookAtNode, &info, nullptr, PropertySet::eKey_SearchParents);
    if (!info) {
        lua_pushnil(L);
        return frame.Results();
    }
    const String* named = info->GetValue<String>();
    Node* node = skeleton->GetNode(Symbol(named ? named->c_str() : kFallbackLookAtNode));
    ScriptManager::PushVector3(L, node->GetGlobalPosition());
    return frame.Results();
}

// (agent, node, node): the midpoint of the two skeleton nodes (each made as
// an attachment node when missing); the agent's position without a skeleton.
int luaAgentGetWorldPosBetweenNodes(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol first = frame.GetSymbol(2);
    const Symbol second = frame.GetSymbol(3);
    frame.Clear();
    if (!agent) {
        lua_pushnil(L);
        return frame.Results();
    }
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent);
    if (!skeleton) {
        ScriptManager::PushVector3(L, Agent::GetGlobalPosition(agent));
        return frame.Results();
    }
    const Vector3 a = skeleton->GetNode(first)->GetGlobalPosition();
    const Vector3 b = skeleton->GetNode(second)->GetGlobalPosition();
    ScriptManager::PushVector3(L, (a + b) * 0.5f);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"AgentGetForwardAnimVelocity", &luaAgentGetForwardAnimVelocity},
    {"AgentGetLookAtPosition", &luaAgentGetLookAtPosition},
    {"AgentGetWorldPosBetweenNodes", &luaAgentGetWorldPosBetweenNodes},
    {"DeviceToViewport", &luaToViewport<Area::eViewRect>},
    {"GetDeviceDimensions", &luaGetViewportDimensions},
    {"GetDevicePhysicalSize", &luaGetDevicePhysicalSize},
    {"GetViewportDimensions", &luaGetViewportDimensions},
    {"ScreenToViewport", &luaToViewport<Area::eBackBuffer>},
    {"ViewportToDevice", &luaFromViewport},
    {"ViewportToScreen", &luaFromViewport},
};

}  // namespace

namespace LuaViewport {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

}  // namespace LuaViewport
