// The calling frame of script functions and the library's shared argument
// helpers.
#include "gameengine/script/scriptcall.h"

#include <lua.h>

#include <cstdarg>
#include <cstdio>

#include "gameengine/meta/metahandleobjectinfo.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/script/scripthooks.h"
#include "gameengine/script/scriptmanager.h"
#include "gameengine/script/scriptobject.h"

// The argument count is taken here, so build the frame before pushing anything, or the pushed
// values would count as arguments. Read all arguments before Clear, which empties the stack but
// leaves this count as it is.
ScriptCallFrame::ScriptCallFrame(lua_State* L) : mpState(L), mArgCount(lua_gettop(L)) {}

String ScriptCallFrame::GetString(int position) const {
    const int type = Has(position) ? lua_type(mpState, position) : LUA_TNONE;
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    // A number is converted on a copy, so the argument keeps its kind.
    lua_pushvalue(mpState, position);
    size_t length = 0;
    const char* text = lua_tolstring(mpState, -1, &length);
    // Built with the length, so zero bytes inside the text survive.
    String out(text, length);
    lua_pop(mpState, 1);
    return out;
}

float ScriptCallFrame::GetNumber(int position) const {
    int isNumber = 0;
    const lua_Number n = Has(position) ? lua_tonumberx(mpState, position, &isNumber) : 0;
    // Numeric strings are accepted, so "2.5" gives 2.5; anything that does not convert gives 0.
    return isNumber ? float(n) : 0.0f;
}

int32_t ScriptCallFrame::GetInteger(int position) const {
    int isNumber = 0;
    const lua_Integer n = Has(position) ? lua_tointegerx(mpState, position, &isNumber) : 0;
    return isNumber ? int32_t(n) : 0;
}

bool ScriptCallFrame::GetBoolean(int position) const {
    // Lua truth: 0 and the empty string are true, only nil and false are not.
    return Has(position) && lua_toboolean(mpState, position) != 0;
}

Symbol ScriptCallFrame::GetSymbol(int position) const {
    return Has(position) ? ScriptManager::GetSymbolFromStack(mpState, position) : Symbol();
}

void ScriptCallFrame::Clear() { lua_settop(mpState, 0); }

// Everything on the stack becomes a result. Call Clear first, or the arguments are returned along
// with what was pushed.
int ScriptCallFrame::Results() const { return lua_gettop(mpState); }

int ScriptCallFrame::Yield() const { return lua_yieldk(mpState, 0, 0, nullptr); }

// Accepts an agent in four forms, tried in this order: a name as text or number, a Symbol, a
// script object holding the agent itself, and one holding a handle to it. Anything else gives
// null, with no error reported.
Agent* ScriptGetAgentArg(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // Converting a copy keeps a number argument a number for whoever reads it next.
        lua_pushvalue(L, index);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        const Symbol name(std::string_view(text, length));
        lua_pop(L, 1);
        return ScriptHooks::FindAgent(name);
    }
    if (ScriptManager::IsSymbol(L, index))
        return ScriptHooks::FindAgent(ScriptManager::GetSymbolFromStack(L, index));
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index, true);
    if (!so || !so->GetObject()) return nullptr;
    // The object comes without a static type, so the type test has to pass before each cast.
    if (ScriptHooks::IsType(ScriptHooks::eType_Agent, so->GetType()))
        return static_cast<Agent*>(so->GetObject());
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        if (ScriptHooks::IsType(ScriptHooks::eType_Agent, info->mpType))
            return static_cast<Agent*>(info->GetObject());
    }
    return nullptr;
}

Scene* ScriptGetSceneArg(lua_State* L, int index) { return ScriptManager::GetSceneFromStack(L, index); }

PlaybackController* LuaGetPlaybackController(lua_State* L, int index) {
    // The counted pointer keeps the script object alive while its type and object are read.
    Ptr<ScriptObject> so = ScriptManager::GetScriptObjectFromStack(L, index, false);
    if (!so) return nullptr;
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        // A handle to another type, or one without info, is reported as an error, whereas an
        // argument that is no script object returns null silently.
        if (info && ScriptHooks::IsType(ScriptHooks::eType_PlaybackController, info->mpType))
            return static_cast<PlaybackController*>(info->GetObject());
        ScriptManager::ReportCurrentError();
        return nullptr;
    }
    if (ScriptHooks::IsType(ScriptHooks::eType_PlaybackController, so->GetType()))
        return static_cast<PlaybackController*>(so->GetObject());
    if (so->GetType()) ScriptManager::ReportCurrentError();
    return nullptr;
}

int LuaPushHandleScriptObject(lua_State* L, const HandleBase& handle) {
    if (handle.IsEmpty()) return 0;
    // The script object wraps the handle's info, not the object behind it. That is the
    // HandleObjectInfo form which the agent and playback controller lookups above unwrap.
    Ptr<ScriptObject> so =
        ScriptManager::GetScriptObject(handle.GetObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    return so ? so->PushTable(L) : 0;
}

int ScriptPushHandle(lua_State* L, const HandleBase& handle) {
    // Reduces the result to 0 or 1, so it can serve directly as a script function's result count.
    return LuaPushHandleScriptObject(L, handle) ? 1 : 0;
}

// Taking the array by reference makes sizeof(buffer) 256; a plain pointer parameter would make it
// the size of a pointer.
int FormatToBuffer256(char (&buffer)[256], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // On a formatting failure the buffer is made an empty string, so callers can read it either
    // way.
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have had. For 300 characters the buffer
    // holds 255 and the terminator, and 255 is returned, so the result matches what is stored.
    return n < int(sizeof(buffer)) ? n : int(sizeof(buffer)) - 1;
}

int32_t LuaGetTangentMode(lua_State* L, int index) {
    // Tests the Lua type itself, so a numeric string such as "2" is refused and gives 0.
    if (lua_type(L, index) != LUA_TNUMBER) return 0;
    const lua_Number n = lua_tonumber(L, index);
    // Written as a negated range so that NaN, which fails both comparisons, is turned away as
    // well.
    if (!(n > -1 && n < 4)) return 0;
    // Shifts the script values 0 to 3 to 1 to 4, keeping 0 for invalid input. The cast drops the
    // fraction first: 2 gives 3, 3.9 gives 4 and -0.5 gives 1, while 4 was rejected above.
    return int32_t(n) + 1;
}
