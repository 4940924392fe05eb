// The calling frame every script function follows (read the arguments by
// position, convert them, clear the stack, work, push the results and return
// their count), the converters of the argument kinds, and the library's
// shared helpers for handles, agents, scenes, controllers and bounded text.
#pragma once

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"

class Agent;
class PlaybackController;
class Scene;
struct lua_State;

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

// A name (a number as its text) or Symbol through the agent lookup; an
// agent's script object, or a handle script object whose object is an agent.
// Null when none; the agent is the caller's for the call only.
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
// The same, answering the number of values pushed.
int ScriptPushHandle(lua_State* L, const HandleBase& handle);

// printf-style text bounded to the buffer, always NUL-terminated; the length
// written.
int FormatToBuffer256(char (&buffer)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));

// A script tangent number (0 stepped, 1 knot, 2 smooth, 3 flat) as the
// engine's key tangent mode (the number plus one); 0 (unknown) for a value
// outside 0..3 or one that is not a number.
int32_t LuaGetTangentMode(lua_State* L, int index);
