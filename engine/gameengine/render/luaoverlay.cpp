// The overlay script functions built so far.
#include "gameengine/render/luaoverlay.h"

#include <lua.h>

#include "gameengine/render/overlaysystem.h"
#include "gameengine/script/scriptcall.h"

namespace {

// ([show]): with true the loading screen is shown with a fade; without, or
// with false, it ends a few rendered frames later. Nothing while the
// loading-screen overlay does not load.
int luaOverlayShowLoadingScreen(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool show = frame.Has(1) && lua_toboolean(L, 1) != 0;
    frame.Clear();
    OverlaySystem::ShowLoadingScreen(show);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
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
