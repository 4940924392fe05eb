// The synchronized-file and social-login script functions: scripts queue,
// size, cancel and erase the named stores of the synchronized file systems
// (SyncFs::Manager serves the queue from the frame step), and ask the
// social-login object for its state and a token. None of them writes a
// message.
#include "gameengine/online/scriptapi/luasyncfs.h"

#include <lua.h>

#include "gameengine/online/account/qvfacebook.h"
#include "gameengine/online/syncfs/syncfs.h"
#include "gameengine/script/scriptcall.h"
#include "gameengine/script/scriptfunctionlist.h"
#include "gameengine/script/scriptthread.h"

namespace {

// The manager when its folders are mounted; the functions do nothing without.
SyncFs::Manager* MountedManager() {
    SyncFs::Manager* manager = SyncFs::Manager::Get();
    return manager && manager->IsInitialized() ? manager : nullptr;
}

int luaSyncFsLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetString(1);
    frame.Clear();
    return frame.Results();
}

int luaSyncFsCancel(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (SyncFs::Manager* manager = SyncFs::Manager::Get()) manager->Cancel();
    return frame.Results();
}

int luaSyncFsSize(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    SyncFs::Manager* manager = MountedManager();
    lua_pushnumber(L, lua_Number(manager ? manager->GetSize(name) : 0));
    return frame.Results();
}

// Both queue the same request: the name, then the done and progress
// functions' names when passed.
int luaSyncFsQueue(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const String second = frame.ArgCount() >= 2 ? frame.GetString(2) : String();
    const String third = frame.ArgCount() >= 3 ? frame.GetString(3) : String();
    frame.Clear();
    if (SyncFs::Manager* manager = SyncFs::Manager::Get()) manager->QueueRequest(name, second, third);
    return frame.Results();
}

int luaSyncFsErase(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    if (SyncFs::Manager* manager = MountedManager()) manager->Erase(name);
    return frame.Results();
}

int luaFacebookEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    QVFacebook* facebook = QVFacebook::Get();
    lua_pushboolean(L, facebook && facebook->IsEnabled());
    return frame.Results();
}

int luaFacebookSetAppId(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    if (QVFacebook* facebook = QVFacebook::Get()) facebook->mAppId = QVFacebook::ParseAppId(text);
    return frame.Results();
}

int luaFacebookSetPermissions(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    if (QVFacebook* facebook = QVFacebook::Get()) facebook->mPermissions = text;
    return frame.Results();
}

int luaFacebookRequestAccessToken(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    QVFacebook* facebook = QVFacebook::Get();
    if (!facebook) {
        lua_pushboolean(L, 0);
        return frame.Results();
    }
    ScriptThread* thread = ScriptThread::GetFromState(L);
    QVFacebook::TokenRequest request;
    request.mpScriptThread = thread;
    String token;
    const bool granted = facebook->RequestAccessToken(token, request);
    // A request that suspended the thread resumes it with the results itself.
    if (thread && (thread->GetFlags() & ScriptThread::eMask_Waits) != 0) return frame.Yield();
    lua_pushboolean(L, granted);
    if (granted) lua_pushlstring(L, token.c_str(), token.size());
    return frame.Results();
}

int luaFacebookGetAccessToken(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    QVFacebook* facebook = QVFacebook::Get();
    const String token = facebook ? facebook->GetAccessToken() : String();
    lua_pushboolean(L, !token.empty());
    if (!token.empty()) lua_pushlstring(L, token.c_str(), token.size());
    return frame.Results();
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

constexpr Binding kBindings[] = {
    {"SyncFsLoad", &luaSyncFsLoad},
    {"SyncFsCancel", &luaSyncFsCancel},
    {"SyncFsSize", &luaSyncFsSize},
    {"SyncFsAsync", &luaSyncFsQueue},
    {"SyncFsRefreshAsync", &luaSyncFsQueue},
    {"SyncFsErase", &luaSyncFsErase},
    {"FacebookEnabled", &luaFacebookEnabled},
    {"FacebookSetAppId", &luaFacebookSetAppId},
    {"FacebookSetPermissions", &luaFacebookSetPermissions},
    {"FacebookRequestAccessToken", &luaFacebookRequestAccessToken},
    {"FacebookGetAccessToken", &luaFacebookGetAccessToken},
};

}  // namespace

namespace LuaSyncFs {

void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction);
}

}  // namespace LuaSyncFs
