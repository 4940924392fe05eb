// The social-login script functions: scripts ask the social-sharing object
// (QVFacebook) for its state and a token. None of them writes a message.
#include "gameengine/online/scriptapi/luafacebook.h"

#include <lua.h>

#include "gameengine/online/account/qvfacebook.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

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
    {"FacebookEnabled", &luaFacebookEnabled},
    {"FacebookSetAppId", &luaFacebookSetAppId},
    {"FacebookSetPermissions", &luaFacebookSetPermissions},
    {"FacebookRequestAccessToken", &luaFacebookRequestAccessToken},
    {"FacebookGetAccessToken", &luaFacebookGetAccessToken},
};

}  // namespace

namespace LuaFacebook {

void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction);
}

}  // namespace LuaFacebook
