// Symbol values on the Lua stack: the userdata, its metatable and reading.
#include "gameengine/script/scriptsymbolvalue.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstring>

#include "gameengine/core/string.h"

namespace {

// Carries 64-bit symbol values through Lua as userdata and turns stack values back into symbols.
// Push, Is and Get share this registry name, which tells symbol blocks from other userdata. The
// metatable's handlers read their symbols through Get.
constexpr char kSymbolMetaTable[] = "SymbolMetaTable";

int SymbolEq(lua_State* L) {
    // Lua calls __eq only when both operands are userdata or both are tables, so a script
    // comparing a symbol with a string gets false without coming here.
    lua_pushboolean(L, ScriptSymbolValue::Get(L, 1) == ScriptSymbolValue::Get(L, 2));
    return 1;
}

// The symbol of the name continued over the text.
int SymbolConcat(lua_State* L) {
    const Symbol first = ScriptSymbolValue::Get(L, 1);
    // The text has to be the right operand: a string or number passes, anything else raises a Lua
    // error.
    const char* text = luaL_checkstring(L, 2);
    Symbol joined;
    first.Concat(joined, text);
    ScriptSymbolValue::Push(L, joined);
    return 1;
}

int SymbolToString(lua_State* L) {
    const String text = String("symbol: \"") + ScriptSymbolValue::Get(L, 1).AsDebugString() + "\"";
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

}  // namespace

namespace ScriptSymbolValue {

void Push(lua_State* L, Symbol symbol) {
    // Room for the userdata, the metatable and one working slot while the metatable is being made.
    lua_checkstack(L, 3);
    void* block = lua_newuserdata(L, sizeof(uint64_t));
    const uint64_t value = symbol.GetCRC();
    std::memcpy(block, &value, sizeof value);
    // The metatable is pushed whether it is new or already registered, but the methods are filled
    // in only the first time in a state.
    if (luaL_newmetatable(L, kSymbolMetaTable)) {
        const luaL_Reg methods[] = {{"__eq", &SymbolEq},
                                    {"__concat", &SymbolConcat},
                                    {"__tostring", &SymbolToString},
                                    {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
    }
    lua_setmetatable(L, -2);
}

bool Is(lua_State* L, int index) { return luaL_testudata(L, index, kSymbolMetaTable) != nullptr; }

Symbol Get(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            // A copy converts, so a number key of a table walk stays a number.
            lua_pushvalue(L, index);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // The explicit length keeps embedded zero bytes in the text; the number 12.5 gives the
            // symbol of "12.5".
            const Symbol symbol(std::string_view(text, length));
            // The pop comes after the symbol is built because the text belongs to the copy, which
            // may be collected once it leaves the stack.
            lua_pop(L, 1);
            return symbol;
        }
        case LUA_TUSERDATA:
            if (void* block = luaL_testudata(L, index, kSymbolMetaTable)) {
                uint64_t value = 0;
                std::memcpy(&value, block, sizeof value);
                // The stored value is already the hash, so it is taken over directly and not
                // hashed again.
                return Symbol(value);
            }
            return Symbol();
        default:
            return Symbol();
    }
}

}  // namespace ScriptSymbolValue
