// The calling frame every script function follows (read the arguments by
// position, convert them, clear the stack, work, push the results and return
// their count), the converters of the argument kinds, and the library's
// shared helpers for handles, agents, scenes, controllers and bounded text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

class Agent;
class PlaybackController;
class PropertySet;
class Scene;
struct lua_State;

// A script number as an int32, truncated toward zero; NaN, an infinity or a
// value outside the int32 range (whose plain cast is undefined) gives
// `fallback`.
inline int32_t ScriptNumberToInt32(double n, int32_t fallback) {
    return n > -2147483649.0 && n < 2147483648.0 ? int32_t(n) : fallback;
}

// A missing argument reads as nil, so every converter yields its kind's null
// result; none raises a script error.
class ScriptCallFrame {
public:
    explicit ScriptCallFrame(lua_State* L);

    lua_State* GetState() const { return mpState; }
    // The stack height when the function was entered.
    int ArgCount() const { return mArgCount; }
    // An optional argument is present when the count reaches its position.
    bool Has(int position) const { return position >= 1 && position <= mArgCount; }

    // A string, or a number as its text; the empty String otherwise.
    String GetString(int position) const;
    // A number or numeric string; 0 otherwise.
    float GetNumber(int position) const;
    // A number truncated toward zero; 0 otherwise.
    int32_t GetInteger(int position) const;
    // nil and false are false, anything else true.
    bool GetBoolean(int position) const;
    Symbol GetSymbol(int position) const;

    // Sets the stack height to 0; the results come after.
    void Clear();
    // The result count: exactly what was pushed since Clear.
    int Results() const;
    // For the waiting functions: yields with no values and no continuation;
    // the call returns no values when the thread is resumed.
    int Yield() const;

private:
    lua_State* mpState;
    int mArgCount;
};

// A name (a number as its text) or Symbol through the agent lookup; any
// other value through its script object's ScriptObject::GetAgent (a handle
// record of an agent is loaded on demand). Null when none; the agent is the
// caller's for the call only.
Agent* ScriptGetAgentArg(lua_State* L, int index);
// A scene name or Symbol (loaded on demand), a handle script object holding
// a scene, or an agent's script object giving its scene; null otherwise.
Scene* ScriptGetSceneArg(lua_State* L, int index);
// A controller's script object, or a handle script object whose record holds
// a controller (loaded on demand); another typed object reports through the
// script error hook. Null otherwise.
PlaybackController* LuaGetPlaybackController(lua_State* L, int index);

// Pushes the table of the script object of the handle's record (made on
// demand) without loading the object; the new stack top, or 0 and nothing
// pushed for an empty handle.
int LuaPushHandleScriptObject(lua_State* L, const HandleBase& handle);
// The same: the stack top after the push, or 0 and nothing pushed.
int ScriptPushHandle(lua_State* L, const HandleBase& handle);
// Pushes the Symbol as a Symbol object.
void ScriptPushSymbolValue(lua_State* L, Symbol symbol);
// Pushes the text with its exact byte length (embedded zeros kept).
void ScriptPushString(lua_State* L, const String& text);

// The fixed answers of functions whose service this platform lacks: each
// clears the stack and pushes nothing, nil, false or the empty string; the
// last answers with the call's own arguments.
int ScriptAnswerNothing(lua_State* L);
int ScriptAnswerNil(lua_State* L);
int ScriptAnswerFalse(lua_State* L);
int ScriptAnswerEmptyString(lua_State* L);
int ScriptAnswerArguments(lua_State* L);

// printf-style text bounded to the buffer, always NUL-terminated; the length
// written.
// Specified with no engine user named.
int FormatToBuffer256(char (&buffer)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- vectors and rotations of the agent, chore and camera functions --------

// Scripts give and take rotations as Euler angles in degrees (x, y, z).
constexpr float kScriptDegreesToRadians = 0.017453292f;
constexpr float kScriptRadiansToDegrees = 57.295776f;
// The rotation of the angles in degrees (`Quaternion::SetEuler`).
Quaternion ScriptQuaternionFromDegrees(const Vector3& degrees);
// The rotation's angles in degrees (`Quaternion::GetEuler`).
Vector3 ScriptDegreesFromQuaternion(const Quaternion& rotation);
// The Vector3 argument at the position (a table or text is replaced in its
// slot by a Vector3 userdata); the zero vector when absent or unreadable.
Vector3 ScriptGetVector3Arg(lua_State* L, int position);
// The Quaternion argument at the position; the identity when absent or
// unreadable.
Quaternion ScriptGetQuaternionArg(lua_State* L, int position);

// ---- binding a family, controllers and property sets ------------------------------

// One published name and the function an area gives it.
struct ScriptFunctionBinding {
    const char* mpName;
    ScriptCFunction mpFunction;
};
// Binds every name of the table (ScriptFunctionLists::Bind); a name that no
// list publishes is logged under the area's name. False when one was not bound.
bool LuaBindScriptFunctions(const ScriptFunctionBinding* bindings, size_t count, const char* area);
template <size_t N>
bool LuaBindScriptFunctions(const ScriptFunctionBinding (&bindings)[N], const char* area) {
    return LuaBindScriptFunctions(bindings, N, area);
}

// Pushes the controller's script object (made on demand), or nil without
// one; always one value.
int LuaPushPlaybackController(lua_State* L, PlaybackController* controller);
// A property set argument: a name (extension "prop" added when it has none),
// a Symbol through the resource locations, or a handle script object. The set
// is loaded now. The empty handle when the argument names no property set (a
// handle of another type included) or the set does not load, so the object
// of a handle it answers is always a loaded PropertySet.
Handle<PropertySet> LuaGetPropertySetArg(lua_State* L, int index);

// A script tangent number (0 stepped, 1 knot, 2 smooth, 3 flat) as the
// engine's key tangent mode (the number plus one); 0 (unknown) for a value
// outside 0..3 or one that is not a number.
int32_t LuaGetTangentMode(lua_State* L, int index);
