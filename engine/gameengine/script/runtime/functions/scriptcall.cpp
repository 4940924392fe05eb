// The calling frame of script functions and the library's shared argument
// helpers.
#include "gameengine/script/runtime/functions/scriptcall.h"

#include <lua.h>

#include <cstdarg>
#include <cstdio>

#include "gameengine/core/log/log.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"

// Moves values between the Lua stack and engine types for script functions. The frame notes the
// argument count once, at construction, and its getters check a position before reading it,
// answering an empty or zero value when it is absent. Arguments must be read before Clear, which
// empties the stack but leaves that count alone; Results then reports what has been pushed since.
// The free functions work on the state directly and do the same for agents, controllers, handles,
// vectors and property sets.
ScriptCallFrame::ScriptCallFrame(lua_State* L) : mpState(L), mArgCount(lua_gettop(L)) {}

String ScriptCallFrame::GetString(int position) const {
    const int type = Has(position) ? lua_type(mpState, position) : LUA_TNONE;
    // Booleans, tables and nil are not turned into text; like an absent argument they give an
    // empty String.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    // A number is converted on a copy, so the argument keeps its kind.
    lua_pushvalue(mpState, position);
    size_t length = 0;
    const char* text = lua_tolstring(mpState, -1, &length);
    // The text belongs to Lua, which may collect it once it is off the stack, so it is taken over
    // before the pop.
    String out(text, length);
    lua_pop(mpState, 1);
    return out;
}

float ScriptCallFrame::GetNumber(int position) const {
    int isNumber = 0;
    const lua_Number n = Has(position) ? lua_tonumberx(mpState, position, &isNumber) : 0;
    // isNumber stays 0 for an absent position as well as for a value that does not convert. A
    // numeric string does convert: "2.5" gives 2.5.
    return isNumber ? float(n) : 0.0f;
}

int32_t ScriptCallFrame::GetInteger(int position) const {
    int isNumber = 0;
    const lua_Integer n = Has(position) ? lua_tointegerx(mpState, position, &isNumber) : 0;
    return isNumber ? int32_t(n) : 0;
}

bool ScriptCallFrame::GetBoolean(int position) const {
    // Lua's truth rule applies: 0 and the empty string are true, and only nil, false or an absent
    // argument is false.
    return Has(position) && lua_toboolean(mpState, position) != 0;
}

Symbol ScriptCallFrame::GetSymbol(int position) const {
    return Has(position) ? ScriptManager::GetSymbolFromStack(mpState, position) : Symbol();
}

void ScriptCallFrame::Clear() { lua_settop(mpState, 0); }

int ScriptCallFrame::Results() const { return lua_gettop(mpState); }

// With no continuation given, resuming the coroutine goes straight back to the Lua code that
// called the script function. The caller must return this value at once, as nothing after the
// yield would run.
int ScriptCallFrame::Yield() const { return lua_yieldk(mpState, 0, 0, nullptr); }

Agent* ScriptGetAgentArg(lua_State* L, int index) {
    // An agent may be given by name, as a symbol or as a script object, tried in that order; the
    // result is null when nothing matches.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // The conversion works on a copy, since lua_tolstring would turn a number argument into a
        // string in place.
        lua_pushvalue(L, index);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        const Symbol name(std::string_view(text, length));
        lua_pop(L, 1);
        return ScriptHooks::FindAgent(name);
    }
    if (ScriptManager::IsSymbol(L, index))
        return ScriptHooks::FindAgent(ScriptManager::GetSymbolFromStack(L, index));
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index, false);
    return so ? so->GetAgent() : nullptr;
}

Scene* ScriptGetSceneArg(lua_State* L, int index) { return ScriptManager::GetSceneFromStack(L, index); }

PlaybackController* LuaGetPlaybackController(lua_State* L, int index) {
    Ptr<ScriptObject> so = ScriptManager::GetScriptObjectFromStack(L, index, false);
    if (!so) return nullptr;
    // A handle's script object carries the handle's type, not the controller's, so the type of
    // what it refers to is checked before the cast.
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        if (info && ScriptHooks::IsType(ScriptHooks::eType_PlaybackController, info->mpType))
            return static_cast<PlaybackController*>(info->GetObject());
        ScriptManager::ReportCurrentError();
        return nullptr;
    }
    if (ScriptHooks::IsType(ScriptHooks::eType_PlaybackController, so->GetType()))
        return static_cast<PlaybackController*>(so->GetObject());
    // An object of another type is reported as a script error; one without a type, like a value
    // that is no script object, gives null silently.
    if (so->GetType()) ScriptManager::ReportCurrentError();
    return nullptr;
}

int LuaPushHandleScriptObject(lua_State* L, const HandleBase& handle) {
    // Nothing is pushed for an empty handle, so a script function can return this result directly
    // as its number of results.
    if (handle.IsEmpty()) return 0;
    Ptr<ScriptObject> so =
        ScriptManager::GetScriptObject(handle.GetObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    return so ? so->PushTable(L) : 0;
}

int ScriptPushHandle(lua_State* L, const HandleBase& handle) { return LuaPushHandleScriptObject(L, handle); }

void ScriptPushSymbolValue(lua_State* L, Symbol symbol) {
    ScriptManager::PushValue(L, &symbol, GetMetaClassDescription<Symbol>());
}

void ScriptPushString(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

int ScriptAnswerNothing(lua_State* L) {
    // The arguments are dropped and no result is reported. The nil, false and empty string answers
    // below also clear the stack, then push one value and return 1.
    lua_settop(L, 0);
    return 0;
}

int ScriptAnswerNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int ScriptAnswerFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int ScriptAnswerEmptyString(lua_State* L) {
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}

// The arguments are left in place and become the results, so a call with (1, 2) returns 1, 2.
int ScriptAnswerArguments(lua_State* L) { return lua_gettop(L); }

int FormatToBuffer256(char (&buffer)[256], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The parameter is a reference to an array, so sizeof gives 256 and not the size of a pointer.
    const size_t n = FormatStringBoundedV(buffer, sizeof(buffer), format, args);
    va_end(args);
    return int(n);
}

// ---- vectors and rotations of the agent, chore and camera functions --------

Quaternion ScriptQuaternionFromDegrees(const Vector3& degrees) {
    Quaternion q;
    // Angles are scaled on the way in and scaled back by the function below. Euler angles are not
    // unique, so a round trip may return different numbers for the same rotation, such as about 10
    // for 370.
    q.SetEuler(degrees.x * kScriptDegreesToRadians, degrees.y * kScriptDegreesToRadians,
               degrees.z * kScriptDegreesToRadians);
    return q;
}

Vector3 ScriptDegreesFromQuaternion(const Quaternion& rotation) {
    Vector3 radians;
    rotation.GetEuler(radians.x, radians.y, radians.z);
    return radians * kScriptRadiansToDegrees;
}

Vector3 ScriptGetVector3Arg(lua_State* L, int position) {
    Vector3 v;
    // Relative indices are refused along with positions past the top; the vector then stays as
    // constructed.
    if (position >= 1 && position <= lua_gettop(L)) ScriptManager::GetVector3(L, position, v);
    return v;
}

Quaternion ScriptGetQuaternionArg(lua_State* L, int position) {
    Quaternion q;
    if (position >= 1 && position <= lua_gettop(L)) ScriptManager::GetQuaternion(L, position, q);
    return q;
}

// ---- binding a family, controllers and property sets ------------------------------

bool LuaBindScriptFunctions(const ScriptFunctionBinding* bindings, size_t count, const char* area) {
    bool all = true;
    for (size_t i = 0; i < count; ++i) {
        // The loop goes on after a failure, so one run logs every name that could not be bound. An
        // empty table counts as success.
        if (ScriptFunctionLists::Bind(bindings[i].mpName, bindings[i].mpFunction)) continue;
        EngineLog(area, "no script function list publishes %s", bindings[i].mpName);
        all = false;
    }
    return all;
}

int LuaPushPlaybackController(lua_State* L, PlaybackController* controller) {
    MetaClassDescription* type = ScriptHooks::GetType(ScriptHooks::eType_PlaybackController);
    // Without a controller or its registered type nil is pushed, so there is one result in either
    // case.
    if (controller && type)
        ScriptManager::PushValue(L, controller, type);
    else
        lua_pushnil(L);
    return 1;
}

Handle<PropertySet> LuaGetPropertySetArg(lua_State* L, int index) {
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    Handle<PropertySet> handle(ScriptManager::GetResourceHandle(L, index, type));
    // A handle script object is taken as it is: one of another type would
    // otherwise be read as a set.
    if (handle.IsEmpty() || handle.GetTypeDescription() != type) return Handle<PropertySet>();
    // A handle whose object cannot be had becomes an empty one, so callers need only test for
    // emptiness.
    return handle.GetObject() ? handle : Handle<PropertySet>();
}

int32_t LuaGetTangentMode(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return 0;
    const lua_Number n = lua_tonumber(L, index);
    // Written as a negated range so that NaN is refused too. The cast truncates and 1 is added: 0
    // gives 1, 3.9 gives 4, and -0.5 gives 1, while 4 gives 0, the answer for unusable input. The
    // type test above also refuses numeric strings.
    if (!(n > -1 && n < 4)) return 0;
    return int32_t(n) + 1;
}
