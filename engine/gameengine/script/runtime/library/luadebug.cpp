// The debugging script functions. The engine has no trace hook output and
// keeps no statistics, so every function only reads and answers.
#include "gameengine/script/runtime/library/luadebug.h"

#include <lua.h>

#include "gameengine/script/runtime/functions/scriptcall.h"

namespace {

int luaTrace(lua_State* L) {
    ScriptCallFrame frame(L);
    const int type = lua_type(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // The trace hook produces no output here; the text is still read.
        (void)frame.GetString(1);
        (void)frame.GetBoolean(2);
    }
    frame.Clear();
    return frame.Results();
}

constexpr ScriptFunctionBinding kDebugBindings[] = {
    {"BreakIntoDebugger", &ScriptAnswerArguments},
    {"DebugPrintLuaMemoryStats", &ScriptAnswerNothing},
    {"DisableStats", &ScriptAnswerNothing},
    {"Trace", &luaTrace},
    {"TrackK7Object", &ScriptAnswerNothing},
    {"ValidateMemory", &ScriptAnswerArguments},
};

}  // namespace

namespace LuaDebug {

void BindScriptFunctions() { LuaBindScriptFunctions(kDebugBindings, "script"); }

}  // namespace LuaDebug
