// The overlay script functions. Each reads its arguments, clears the stack
// and pushes its results; none raises a script error or writes a message.
// An overlay that does not load, or no overlay system, leaves each without
// effect.
#include "gameengine/render/scriptapi/luaoverlay.h"

#include <lua.h>

#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// A name (extension "overlay" added when missing), a Symbol or a handle's
// script object.
Handle<K7OverlayData> OverlayArg(lua_State* L, int index) {
    return Handle<K7OverlayData>(
        ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<K7OverlayData>()));
}

int PushBool(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value ? 1 : 0);
    return frame.Results();
}

// (overlay, [show]): shown with a screen fade with true; hidden otherwise,
// which makes nothing for an overlay never shown.
int luaOverlayShow(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<K7OverlayData> overlay = OverlayArg(L, 1);
    const bool show = frame.GetBoolean(2);
    frame.Clear();
    OverlaySystem::Show(overlay, show ? OverlaySystem::eMode_ShowWithFade : OverlaySystem::eMode_Hide);
    return frame.Results();
}

// (overlay, seconds): the overlay shows (made when new) and is kept drawn.
template <void (*Bump)(const Handle<K7OverlayData>&, float)>
int luaOverlayBumpAs(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<K7OverlayData> overlay = OverlayArg(L, 1);
    const float seconds = frame.GetNumber(2);
    frame.Clear();
    Bump(overlay, seconds);
    return frame.Results();
}

int luaOverlayIsShowing(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<K7OverlayData> overlay = OverlayArg(L, 1);
    return PushBool(frame, OverlaySystem::IsShowing(overlay));
}

int luaOverlayIsLoadingScreenShowing(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, OverlaySystem::IsShowing(OverlaySystem::GetLoadingScreen()));
}

// (overlay, index, text): the text of the overlay's text object at the
// 0-based index, in the loaded resource only; other indices do nothing.
int luaOverlaySetText(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<K7OverlayData> overlay = OverlayArg(L, 1);
    const int32_t index = frame.GetInteger(2);
    const String text = frame.GetString(3);
    frame.Clear();
    K7OverlayData* data = overlay.GetObject();
    if (data && index >= 0 && index < data->mTextObjects.GetSize())
        data->mTextObjects[index].mParams.mText = text;
    return frame.Results();
}

// ([show]): with true the loading screen is shown with a fade; without, or
// with false, it ends four rendered frames later (a call meanwhile starts
// the count again). Nothing while the loading-screen overlay does not load.
int luaOverlayShowLoadingScreen(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool show = frame.GetBoolean(1);
    frame.Clear();
    OverlaySystem::ShowLoadingScreen(show);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"OverlayShow", &luaOverlayShow},
    {"OverlayBump", &luaOverlayBumpAs<&OverlaySystem::Bump>},
    {"OverlayBumpOnHitch", &luaOverlayBumpAs<&OverlaySystem::BumpOnHitch>},
    {"OverlayIsShowing", &luaOverlayIsShowing},
    {"OverlayIsLoadingScreenShowing", &luaOverlayIsLoadingScreenShowing},
    {"OverlaySetText", &luaOverlaySetText},
    {"OverlayShowLoadingScreen", &luaOverlayShowLoadingScreen},
};

}  // namespace

namespace LuaOverlay {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

}  // namespace LuaOverlay
