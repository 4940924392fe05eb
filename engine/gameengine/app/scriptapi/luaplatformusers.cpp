// The platform user, storage, connection, presence, achievement, statistics,
// profile, friends, system dialog and joystick script functions. Scripts
// written for every platform call them unconditionally: on this desktop
// engine most have fixed answers or do nothing; the rest reach the platform
// object, whose storefront adapters serve achievements and presence. None
// of the platform's operations here makes a script thread wait, so the
// waiting functions return at once.
#include "gameengine/app/scriptapi/luaplatformusers.h"

#include <lua.h>

#include <algorithm>
#include <iterator>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/scriptapi/luaanswer.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

int luaUserNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaUserNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int PushText(lua_State* L, const char* text) {
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

String TextArg(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    size_t length = 0;
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, &length);
    String out(text, length);
    lua_pop(L, 1);
    return out;
}

// After a platform operation that was handed the calling thread: a thread
// the operation left waiting (the reference still set) yields with no
// values; otherwise the call returns what is on the stack.
int FinishPossibleWait(lua_State* L, lua_State* caller) {
    if (caller && ScriptThread::GetFromState(L)) return lua_yieldk(L, 0, 0, nullptr);
    return lua_gettop(L);
}

// Start and stop playing hand the calling script thread to the platform's
// asynchronous user request; a thread the request kept (the reference still
// set) yields until the request resumes it. This platform takes no action
// and lets the thread go at once, so the script never waits.
template <bool Start>
int luaStartStopPlaying(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetFromState(L);
    void* waiting = thread;
    if (QVPlatform* platform = QVPlatform::Get())
        platform->RequestSignIn(Start, waiting);
    else
        waiting = nullptr;
    if (thread && waiting) return lua_yieldk(L, 0, 0, nullptr);
    return 0;
}

bool StorageReady() {
    QVPlatform* platform = QVPlatform::Get();
    return !platform || platform->IsUserSpaceAvailable();
}

int luaIsStorageSelected(lua_State* L) { return AppPushBoolean(L, StorageReady()); }

int luaIsUserSignedIn(lua_State* L) {
    QVPlatform* platform = QVPlatform::Get();
    return AppPushBoolean(L, !platform || platform->IsUserSignedIn());
}

int luaGetConnectionStatus(lua_State* L) { return PushText(L, "Connected"); }
int luaGetCurrentUserXUID(lua_State* L) { return PushText(L, ""); }

int luaShowAchievementsUI(lua_State* L) {
    lua_settop(L, 0);
    if (QVPlatform* platform = QVPlatform::Get()) platform->OpenAchievementUI();
    return FinishPossibleWait(L, nullptr);
}

// The offer text only from a call of one or two arguments.
int luaShowMarketplaceUI(lua_State* L) {
    const int count = lua_gettop(L);
    const String offer = count >= 1 && count <= 2 ? TextArg(L, 1) : String();
    if (count == 2) (void)lua_tonumberx(L, 2, nullptr);
    lua_settop(L, 0);
    if (QVPlatform* platform = QVPlatform::Get()) platform->OpenStore(offer);
    return 0;
}

int luaSetRichPresenceGameState(lua_State* L) {
    const String state = TextArg(L, 1);
    lua_settop(L, 0);
    if (QVPlatform* platform = QVPlatform::Get()) platform->SetRichPresence("GameState", state);
    return 0;
}

int luaWriteAchievement(lua_State* L) {
    const String name = TextArg(L, 1);
    lua_settop(L, 0);
    if (QVPlatform* platform = QVPlatform::Get()) platform->UnlockAchievement(name);
    return 0;
}

int luaInputEnableJoystick(lua_State* L) {
    const bool enable = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    PadInput::SetJoystickEnabled(enable);
    return 0;
}

int luaInputIsJoystickEnabled(lua_State* L) { return AppPushBoolean(L, PadInput::IsJoystickEnabled()); }

// Fractions of the fullscreen size, each clamped to [0, 1].
int luaInputSetCursorLimits(lua_State* L) {
    float limits[4];
    for (int i = 0; i < 4; ++i)
        limits[i] = std::clamp(float(lua_tonumberx(L, i + 1, nullptr)), 0.0f, 1.0f);
    lua_settop(L, 0);
    Vector2 size;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        if (const Vector2* fullscreen = prefs->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), true))
            size = *fullscreen;
    PadInput::SetCursorLimits(limits[0] * size.x, limits[1] * size.y, limits[2] * size.x, limits[3] * size.y);
    return 0;
}

// Reads its arguments (a text as a decimal integer) and records nothing.
int luaUpdateStatInt64(lua_State* L) {
    (void)lua_tonumberx(L, 1, nullptr);
    (void)lua_tonumberx(L, 2, nullptr);
    (void)TextArg(L, 3);
    (void)lua_tonumberx(L, 4, nullptr);
    lua_settop(L, 0);
    return 0;
}

// The table of the first active storefront, or nil without one.
int luaGetAchievements(lua_State* L) {
    lua_settop(L, 0);
    QVPlatform* platform = QVPlatform::Get();
    if (!platform) {
        lua_pushnil(L);
        return 1;
    }
    lua_State* caller = L;
    platform->GetAchievements(caller, nullptr);
    return FinishPossibleWait(L, caller);
}

constexpr AppScriptBinding kPlatformUserBindings[] = {
    {"GameRelaunched", &AppAnswerBoolean<false>},
    {"GetAchievements", &luaGetAchievements},
    {"GetConnectionStatus", &luaGetConnectionStatus},
    {"GetCurrentUserXUID", &luaGetCurrentUserXUID},
    {"GetFriends", &luaUserNil},
    {"GetPrefsLoaded", &luaIsStorageSelected},
    {"GetProfile", &luaUserNil},
    {"GetStats", &luaUserNil},
    {"GetStatsMeta", &luaUserNil},
    {"InputEnableJoystick", &luaInputEnableJoystick},
    {"InputIsJoystickEnabled", &luaInputIsJoystickEnabled},
    {"InputSetCursorLimits", &luaInputSetCursorLimits},
    {"InputSetJoystickDeadzone", &luaUserNothing},
    {"IsSaveGameCorrupt", &AppAnswerBoolean<false>},
    {"IsStorageSelected", &luaIsStorageSelected},
    {"IsSystemUIShowing", &AppAnswerBoolean<false>},
    {"IsUserOnline", &AppAnswerBoolean<true>},
    {"IsUserSignedIn", &luaIsUserSignedIn},
    {"SetContentName", &luaUserNothing},
    {"SetContentSize", &luaUserNothing},
    {"SetMessagesWhileLoading", &luaUserNothing},
    {"SetNotifyPositionUI", &luaUserNothing},
    {"SetRichPresenceGameState", &luaSetRichPresenceGameState},
    {"ShowAchievementsUI", &luaShowAchievementsUI},
    {"ShowMarketplaceUI", &luaShowMarketplaceUI},
    {"ShowSignInUI", &luaUserNothing},
    {"ShowStorageDeviceSelectionUI", &luaUserNothing},
    {"ShowSystemMessageUI", &AppAnswerBoolean<false>},
    {"StartPlayingGame", &luaStartStopPlaying<true>},
    {"StopPlayingGame", &luaStartStopPlaying<false>},
    {"StorageDeviceErrorOnRemoval", &luaUserNothing},
    {"UpdateAchievementsAndWait", &luaUserNothing},
    {"UpdateFriendsAndWait", &luaUserNothing},
    {"UpdateProfileAndWait", &luaUserNothing},
    {"UpdateStatInt64", &luaUpdateStatInt64},
    {"UpdateStatsAndWait", &luaUserNothing},
    {"WriteAchievement", &luaWriteAchievement},
    {"WriteGamerPicture", &luaUserNothing},
};

}  // namespace

const AppScriptBinding* GetPlatformUserScriptBindings(size_t* count) {
    if (count) *count = std::size(kPlatformUserBindings);
    return kPlatformUserBindings;
}
