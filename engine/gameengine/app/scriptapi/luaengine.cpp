// The engine-family script functions the application shell provides: the
// time scale and frame timing, the stopwatch, the engine lifecycle, window
// and system-event functions, the game-logic properties, the project name,
// whether a bundle save is still being written, and the engine callbacks
// (the agent-setup list, the frame number, the cache flush, the version).
#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <iterator>
#include <utility>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/scriptapi/luaanswer.h"
#include "gameengine/app/scriptapi/luaplatform.h"
#include "gameengine/app/scriptapi/luaplatformusers.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/time.h"
#include "platform/window/window.h"

namespace {

// The text EngineGetVersion answers.
constexpr const char* kEngineVersionText = "v28 - 07/2018";

// The one stopwatch, started with the process.
int64_t gStopwatchStart = os::QueryPerformanceCounter();
bool gSystemInterruptionEnabled = true;

// Returning 0 tells Lua the call has no results, whatever was passed in. The binding table also
// uses this function directly for script names that have no effect here.
int Nothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// The return value of a Lua C function counts the results taken from the top of the stack, so
// returning the full height hands every argument back in order: a call with (a, b) answers a, b.
int KeepArguments(lua_State* L) { return lua_gettop(L); }

// The value is computed before the stack is cleared, so a caller may read script arguments inside
// the call expression. Clearing first leaves the number as the only result.
int PushNumber(lua_State* L, double value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int PushInteger(lua_State* L, lua_Integer value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// With a null success pointer, a missing or non-numeric argument reads as 0 and raises no script
// error. Numeric strings are converted, and the double is narrowed to float.
float NumberArg(lua_State* L, int index) { return float(lua_tonumberx(L, index, nullptr)); }

// An argument that Lua cannot convert to an integer reads as 0, so a caller cannot tell a missing
// index from index 0.
int IntegerArg(lua_State* L, int index) { return int(lua_tointegerx(L, index, nullptr)); }

bool IsWindowed() { return DisplayPrefs::IsWindowed(); }

// ---- time scale, frame timing and the stopwatch ----------------------------

int luaDbgSetFixedTimeStep(lua_State* L) {
    (void)NumberArg(L, 1);
    // The step is read and dropped: frame timing stays as it was.
    return Nothing(L);
}

// The input layer's switch, which does nothing; the script gets nothing back.
int luaEnableControllerTimeCheats(lua_State* L) {
    (void)InputMapper::EnableControllerTimeCheats(lua_toboolean(L, 1) != 0);
    return Nothing(L);
}

int luaDbgSetMinFrameTime(lua_State* L) {
    (void)NumberArg(L, 1);
    return Nothing(L);
}

int luaGetAverageFrameTime(lua_State* L) { return PushNumber(L, GameEngine::GetAverageFrameTime()); }
int luaGetFrameNumber(lua_State* L) { return PushInteger(L, GameEngine::GetFrameCount()); }
int luaGetFrameTime(lua_State* L) { return PushNumber(L, GameEngine::GetFrameTime()); }
int luaGetThresholdFrameTimeFailCount(lua_State* L) {
    return PushInteger(L, GameEngine::GetThresholdFrameTimeFailCount());
}
int luaGetTimeScale(lua_State* L) { return PushNumber(L, GameEngine::GetTimeScale()); }
int luaGetTotalTime(lua_State* L) { return PushNumber(L, GameEngine::GetTotalTime()); }

// True while any bundle's save or copy is still running.
int luaIsSaving(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, ResourceBundle::IsSaving() ? 1 : 0);
    return 1;
}

// The counts are subtracted as 64-bit integers before the conversion, so a large counter value
// costs no precision; only the finished seconds are narrowed to float. The caller passes the
// reading in, so it can reuse the same one as the next start.
float StopwatchSeconds(int64_t now) {
    return float(double(now - gStopwatchStart) * Timer::GetSecondsPerCount());
}

// The stopwatch functions keep their arguments below the result.
int luaPerfElapsed(lua_State* L) {
    // The time goes on top of whatever the script passed: PerfElapsed() answers one number, while
    // PerfElapsed(x) answers x and then the number.
    lua_pushnumber(L, StopwatchSeconds(os::QueryPerformanceCounter()));
    return lua_gettop(L);
}

int luaPerfElapsedAndReset(lua_State* L) {
    // One reading ends this interval and starts the next. Reading the counter a second time for
    // the new start would drop the time between the two readings from a series of laps.
    const int64_t now = os::QueryPerformanceCounter();
    lua_pushnumber(L, StopwatchSeconds(now));
    gStopwatchStart = now;
    return lua_gettop(L);
}

int luaPerfReset(lua_State* L) {
    // Nothing is pushed, so the results are just the arguments. The start is shared by all
    // scripts: a reset by one also shortens what another measures.
    gStopwatchStart = os::QueryPerformanceCounter();
    return lua_gettop(L);
}

int luaResetThresholdFrameTimeFail(lua_State* L) {
    GameEngine::ResetThresholdFrameTimeFail(NumberArg(L, 1));
    return Nothing(L);
}

int luaSetTimeScale(lua_State* L) {
    // A script's 0/0 would otherwise survive the clamp and turn every later
    // frame time and the total time into NaN: it stops the clock instead.
    const float scale = NumberArg(L, 1);
    if (std::isnan(scale)) AppLog("SetTimeScale: the time scale is not a number; 0 is used");
    // A missing or non-numeric argument already reads as 0, so it stops the clock as well, but
    // without the log line.
    GameEngine::SetTimeScale(std::isnan(scale) ? 0.0f : scale);
    return Nothing(L);
}

// ---- engine lifecycle, window and system events ----------------------------

int luaDeveloperKeyPressed(lua_State* L) {
    return AppPushBoolean(L, window::IsKeyDown(window::eKey_Shift) && window::IsKeyDown(window::eKey_Control) &&
                              window::IsKeyDown('D'));
}

int luaEngineQuit(lua_State* L) {
    // Quitting goes through closing the game window; without a window the call does nothing but
    // return its arguments.
    if (GameWindow_WTL* gameWindow = GameEngine::GetGameWindow()) gameWindow->Close();
    return lua_gettop(L);
}

int luaFullScreen(lua_State* L) {
    // No argument means full screen, so FullScreen() equals FullScreen(true). An explicit nil
    // counts as an argument and reads as false, which asks for a window. This must be read before
    // the stack is cleared.
    const bool fullScreen = lua_gettop(L) < 1 || lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    // The display call below is a toggle, so a request for the current state has to stop here or
    // it would switch to the opposite one. For example, FullScreen(true) while not windowed
    // compares true with true and returns.
    if (fullScreen == !IsWindowed()) return 0;
    DisplayPrefs::ToggleFullScreen(true);
    // The position is restored only on the way back to a window, and only after the toggle has
    // left full screen.
    if (!fullScreen) GameWindow::RestorePosition();
    return 0;
}

int luaGetNeedResetEngine(lua_State* L) { return AppPushBoolean(L, false); }
int luaGetResetCode(lua_State* L) { return PushInteger(L, GameEngine::GetResetCode()); }
// The bit index is read while the argument is still on the stack; the answer is pushed after the
// clear.
int luaGetResetUserBit(lua_State* L) { return AppPushBoolean(L, GameEngine::GetResetUserBit(IntegerArg(L, 1))); }
int luaIsEditorMode(lua_State* L) { return AppPushBoolean(L, false); }
int luaIsFullScreen(lua_State* L) { return AppPushBoolean(L, !IsWindowed()); }

int luaMouseClick(lua_State* L) {
    // The click is posted only when both the game window and its underlying platform window exist;
    // otherwise the call just returns its arguments.
    if (GameWindow_WTL* gameWindow = GameEngine::GetGameWindow())
        if (gameWindow->GetWindow()) window::PostMouseClick(gameWindow->GetWindow());
    return lua_gettop(L);
}

int luaPointerEnable(lua_State* L) {
    (void)lua_toboolean(L, 1);
    // Both arguments are read and dropped, so the call changes nothing.
    if (lua_gettop(L) == 2) (void)NumberArg(L, 2);
    return Nothing(L);
}

int luaRegisterShutdownCallback(lua_State* L) {
    // The type test is exact: a number is refused, although lua_tolstring would convert it. A
    // refused argument is logged and leaves the callback set earlier in place.
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t length = 0;
        const char* name = lua_tolstring(L, 1, &length);
        // The String is built with its length while the Lua string is still on the stack, because
        // the pointer from lua_tolstring is only guaranteed for as long as Lua keeps that string
        // alive.
        GameEngine::SetShutdownCallback(String(name, length));
    } else {
        AppLog("RegisterShutdownCallback takes the name of a global function");
    }
    return Nothing(L);
}

int luaRegisterSuspendCallback(lua_State* L) {
    LuaRef callback;
    // Unlike the shutdown callback, this one may be given as a function or as a name. The
    // reference is taken before the stack is cleared.
    LuaRef::FromFunctionOrName(callback, L, 1);
    GameEngine::SetSuspendCallback(callback);
    return Nothing(L);
}

int luaResetEngine(lua_State* L) {
    // The flag is set before the restart is requested, so the reason for the restart is already
    // recorded when the request is acted on.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    return Nothing(L);
}

int luaResetSystemHardware(lua_State* L) {
    // This sets the same flag as ResetEngine but requests no restart itself; the platform is asked
    // to reset instead. Without a platform only the flag changes.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    if (QVPlatform* platform = QVPlatform::Get()) platform->ResetSystemHardware();
    return Nothing(L);
}

int luaSetDoPostUpdateScriptCall(lua_State* L) {
    // A missing argument reads as false and so turns the call off.
    GameEngine::SetPostUpdateCallEnabled(lua_toboolean(L, 1) != 0);
    return Nothing(L);
}

int luaSetResetUserBit(lua_State* L) {
    // The first argument is the bit and the second its new state; leaving out the second clears
    // the bit.
    GameEngine::SetResetUserBit(IntegerArg(L, 1), lua_toboolean(L, 2) != 0);
    return Nothing(L);
}

int luaSystemInterruptionEnable(lua_State* L) {
    gSystemInterruptionEnabled = lua_toboolean(L, 1) != 0;
    return Nothing(L);
}

// ---- game logic and the project name ---------------------------------------

int luaGameLogicSet(lua_State* L) {
    // The handle has to be resolved before the stack is cleared, since it comes from the first
    // argument. An empty result is logged and the current game-logic properties stay as they are.
    const HandleBase handle = ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<PropertySet>());
    lua_settop(L, 0);
    if (handle.IsEmpty()) {
        AppLog("GameLogicSet: the argument names no property set");
        return 0;
    }
    GameEngine::SetGameLogicProps(Handle<PropertySet>(handle));
    return 0;
}

int luaGameLogicSetAgent(lua_State* L) {
    Agent* agent = ScriptGetAgentArg(L, 1);
    lua_settop(L, 0);
    // An argument that yields no agent is ignored without a log line, and the earlier choice
    // stays.
    if (agent) GameEngine::SetGameLogicAgent(agent);
    return 0;
}

int luaGameLogicGet(lua_State* L) {
    lua_settop(L, 0);
    // A result of 0 is taken to mean that nothing was pushed; nil then fills the slot, so the
    // promised single result exists.
    if (ScriptPushHandle(L, GameEngine::GetGameLogicProps()) == 0) lua_pushnil(L);
    return 1;
}

int luaGameLogicClear(lua_State* L) {
    lua_settop(L, 0);
    GameEngine::ClearGameLogicProps();
    return 0;
}

// The callback is dropped, so changes to the game logic are not reported through it.
int luaGameLogicSetChangedCallback(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaGetProjectName(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, GetProjectName());
    return 1;
}

// The resource family's preference save: the shell owns the preferences.
int luaSavePrefs(lua_State* L) { return AppPushBoolean(L, GameEngine::SavePreferences()); }

// The SQL hooks of development builds connect nowhere here: no query text is
// ever built or sent. The connect answers its arguments and then false.
int luaSQLConnect(lua_State* L) {
    // A slot is reserved because the boolean goes above arguments that stay on the stack: a call
    // with (a, b) answers a, b, false.
    lua_checkstack(L, 1);
    lua_pushboolean(L, 0);
    return lua_gettop(L);
}

int luaSQLSetProjectName(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetString(1);
    frame.Clear();
    return frame.Results();
}

// ---- the engine callbacks: agent set-up, frame number, cache flush, version ----

// The value on top of the stack (nil without arguments) kept in the registry
// and appended to the runtime's agent-setup list.
int luaEngineAddOnAgentSetupCallback(lua_State* L) {
    // luaL_ref pops the top value, so an empty stack needs something to pop. For nil it stores
    // nothing and returns LUA_REFNIL, which is still passed to the list. With several arguments
    // the last one is registered.
    if (lua_gettop(L) == 0) lua_pushnil(L);
    ScriptManager::AddAgentSetupCallback(luaL_ref(L, LUA_REGISTRYINDEX));
    return Nothing(L);
}

int luaEngineRemoveOnAgentSetupCallback(lua_State* L) {
    // Removal looks at the first argument, whereas adding takes the last; with a single argument
    // these are the same value. The search runs before the stack is cleared for the answer.
    const bool removed = lua_gettop(L) >= 1 && ScriptManager::RemoveAgentSetupCallback(L, 1);
    return AppPushBoolean(L, removed);
}

// The cast to uint32_t keeps the answer from being negative: a count of -1 would read as
// 4294967295. GetFrameNumber pushes the same count as an integer without this step.
int luaEngineGetFrameNumber(lua_State* L) { return PushNumber(L, double(uint32_t(GameEngine::GetFrameCount()))); }

// Leaves its arguments in place.
int luaEngineFlushCache(lua_State* L) {
    // Without an object cache there is nothing to flush, and the script sees no difference.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushAll();
    return lua_gettop(L);
}

int luaEngineGetVersion(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, kEngineVersionText);
    return 1;
}

// Each row pairs a script name with its C function, and a new function stays unbound until it has
// a row. For names without an effect, the choice between Nothing and KeepArguments decides whether
// the script gets its arguments back.
constexpr AppScriptBinding kBindings[] = {
    {"EngineAddOnAgentSetupCallback", &luaEngineAddOnAgentSetupCallback},
    {"EngineFlushCache", &luaEngineFlushCache},
    {"EngineGetFrameNumber", &luaEngineGetFrameNumber},
    {"EngineGetVersion", &luaEngineGetVersion},
    {"EngineRemoveOnAgentSetupCallback", &luaEngineRemoveOnAgentSetupCallback},
    {"SQLConnect", &luaSQLConnect},
    {"SQLDisconnect", &ScriptAnswerArguments},
    {"SQLSetLanguage", &ScriptAnswerNothing},
    {"SQLSetProjectName", &luaSQLSetProjectName},
    {"DbgSetFixedTimeStep", &luaDbgSetFixedTimeStep},
    {"DbgSetMinFrameTime", &luaDbgSetMinFrameTime},
    {"EnableControllerTimeCheats", &luaEnableControllerTimeCheats},
    {"GetAverageFrameTime", &luaGetAverageFrameTime},
    {"GetFrameNumber", &luaGetFrameNumber},
    {"GetFrameTime", &luaGetFrameTime},
    {"GetThresholdFrameTimeFailCount", &luaGetThresholdFrameTimeFailCount},
    {"GetTimeScale", &luaGetTimeScale},
    {"GetTotalTime", &luaGetTotalTime},
    {"PerfElapsed", &luaPerfElapsed},
    {"PerfElapsedAndReset", &luaPerfElapsedAndReset},
    {"PerfReset", &luaPerfReset},
    {"ResetThresholdFrameTimeFail", &luaResetThresholdFrameTimeFail},
    {"SetTimeScale", &luaSetTimeScale},
    {"ActivateSystemHUD", &Nothing},
    {"CanActivateSystemHUD", &Nothing},
    {"DeveloperKeyPressed", &luaDeveloperKeyPressed},
    {"EditorMode", &KeepArguments},
    {"EngineQuit", &luaEngineQuit},
    {"FullScreen", &luaFullScreen},
    {"GameLogicClear", &luaGameLogicClear},
    {"GameLogicGet", &luaGameLogicGet},
    {"GameLogicSet", &luaGameLogicSet},
    {"GameLogicSetAgent", &luaGameLogicSetAgent},
    {"GameLogicSetChangedCallback", &luaGameLogicSetChangedCallback},
    {"GameMode", &KeepArguments},
    {"GetNeedResetEngine", &luaGetNeedResetEngine},
    {"GetProjectName", &luaGetProjectName},
    {"GetResetCode", &luaGetResetCode},
    {"GetResetUserBit", &luaGetResetUserBit},
    {"IsEditorMode", &luaIsEditorMode},
    {"IsFullScreen", &luaIsFullScreen},
    {"IsSaving", &luaIsSaving},
    {"MouseClick", &luaMouseClick},
    {"PointerEnable", &luaPointerEnable},
    {"RegisterShutdownCallback", &luaRegisterShutdownCallback},
    {"RegisterSuspendCallback", &luaRegisterSuspendCallback},
    {"ResetEngine", &luaResetEngine},
    {"ResetSystemHardware", &luaResetSystemHardware},
    {"ScreenBurnInProtectionEnable", &Nothing},
    {"SetDoPostUpdateScriptCall", &luaSetDoPostUpdateScriptCall},
    {"SetResetUserBit", &luaSetResetUserBit},
    {"SetSystemInterruptionDelayTime", &Nothing},
    {"SetSystemInterruptionDelayTimeToDefault", &KeepArguments},
    {"SuspendSystemExits", &Nothing},
    {"SystemHUDSetBGTexture", &Nothing},
    {"SystemInterruptionEnable", &luaSystemInterruptionEnable},
    {"SavePrefs", &luaSavePrefs},
};

}  // namespace

// Binds this table and the four from the platform, input, query and user sources to the script
// function lists. A name that no list publishes is logged and skipped, so one bad row does not
// stop the rest.
void GameEngine::RegisterScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    // Set before any binding, so a later call returns at once and names that failed the first time
    // are not tried again.
    bound = true;
    size_t platformCount = 0;
    const AppScriptBinding* platform = GetPlatformScriptBindings(&platformCount);
    size_t inputCount = 0;
    const AppScriptBinding* input = GetInputScriptBindings(&inputCount);
    size_t queryCount = 0;
    const AppScriptBinding* query = GetEngineQueryScriptBindings(&queryCount);
    size_t userCount = 0;
    const AppScriptBinding* users = GetPlatformUserScriptBindings(&userCount);
    // std::pair decays the local array to a pointer, so all five entries have the same type, as
    // the braced list requires. The tables are bound in the order written, this file's first.
    for (const auto& [bindings, count] :
         {std::pair(kBindings, std::size(kBindings)), std::pair(platform, platformCount),
          std::pair(input, inputCount), std::pair(query, queryCount), std::pair(users, userCount)})
        for (size_t i = 0; i < count; ++i)
            if (!ScriptFunctionLists::Bind(bindings[i].mpName, bindings[i].mpFunction))
                AppLog("no script function list publishes %s", bindings[i].mpName);
}
