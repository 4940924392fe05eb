// Symbol values on the Lua stack as the resource script functions pass them:
// an 8-byte userdata with the "SymbolMetaTable" metatable, read back from
// such a userdata, a string or a number.
#pragma once

#include "gameengine/core/symbol.h"

struct lua_State;

namespace ScriptSymbolValue {

// Pushes a Symbol userdata. A state whose set-up made no "SymbolMetaTable"
// gets one here with the comparison, the concatenation with a text and the
// text form.
void Push(lua_State* L, Symbol symbol);
// A string or number gives the Symbol of its text (the value on the stack is
// left as it is), a Symbol userdata its value; anything else the empty Symbol.
Symbol Get(lua_State* L, int index);
bool Is(lua_State* L, int index);

}  // namespace ScriptSymbolValue
