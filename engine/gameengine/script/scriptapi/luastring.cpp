// String, symbol and UTF-8 script functions of list 50, and the table
// additions find, contains and getn of list 1 (registered into `table`).
// UTF-8 characters are told by their lead byte alone; a lead byte that
// promises more bytes than the text has left makes a last, partial character
// that ends with the text.
#include <lauxlib.h>
#include <lua.h>

#include <cstring>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// A text or number argument up to its first zero byte; the empty text for
// anything else.
String TextArg(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, nullptr);
    String out(text ? text : "", text ? std::strlen(text) : 0);
    lua_pop(L, 1);
    return out;
}

// The bytes a character starting with `lead` claims.
size_t CharacterBytes(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The byte length of the first `count` characters (all of them for a
// negative count) and, through `characters`, how many were walked. A step
// never passes the end of the text.
size_t WalkCharacters(const String& text, int64_t count, int64_t* characters) {
    size_t at = 0;
    int64_t walked = 0;
    while (at < text.size() && (count < 0 || walked < count)) {
        const size_t step = CharacterBytes(static_cast<unsigned char>(text[at]));
        at += step < text.size() - at ? step : text.size() - at;
        ++walked;
    }
    if (characters) *characters = walked;
    return at;
}

int luaStringPath(lua_State* L) {
    const String path = TextArg(L, 1);
    lua_settop(L, 0);
    ScriptPushString(L, path.FilePath());
    return 1;
}

int luaStringFilename(lua_State* L) {
    const String path = TextArg(L, 1);
    lua_settop(L, 0);
    ScriptPushString(L, path.FileName());
    return 1;
}

int luaSymbolStringCompare(lua_State* L) {
    const Symbol first = ScriptManager::GetSymbolFromStack(L, 1);
    const Symbol second(TextArg(L, 2));
    lua_settop(L, 0);
    lua_pushboolean(L, first == second);
    return 1;
}

int luaSymbolCompare(lua_State* L) {
    const Symbol first = ScriptManager::GetSymbolFromStack(L, 1);
    const Symbol second = ScriptManager::GetSymbolFromStack(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, first == second);
    return 1;
}

int luaUTF8Length(lua_State* L) {
    const String text = TextArg(L, 1);
    lua_settop(L, 0);
    int64_t characters = 0;
    WalkCharacters(text, -1, &characters);
    lua_pushinteger(L, lua_Integer(characters));
    return 1;
}

int luaUTF8Truncate(lua_State* L) {
    const String text = TextArg(L, 1);
    const lua_Integer maximum = lua_tointegerx(L, 2, nullptr);
    lua_settop(L, 0);
    int64_t characters = 0;
    WalkCharacters(text, -1, &characters);
    size_t kept = text.size();
    if (maximum < characters) kept = maximum <= 0 ? 0 : WalkCharacters(text, maximum, nullptr);
    lua_pushlstring(L, text.data(), kept);
    return 1;
}

// ---- table additions -----------------------------------------------------------------

// Leaves the key of the first value equal to argument 2 (Lua equality,
// metamethods included) on top and answers true; false after the traversal.
bool FindValue(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const bool haveValue = lua_gettop(L) >= 2;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        const bool equal = haveValue && lua_compare(L, -1, 2, LUA_OPEQ) != 0;
        lua_pop(L, 1);
        if (equal) return true;
    }
    return false;
}

int luaFind(lua_State* L) {
    if (!FindValue(L)) lua_pushnil(L);
    return 1;
}

int luaContains(lua_State* L) {
    lua_pushboolean(L, FindValue(L));
    return 1;
}

int luaGetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, lua_Integer(lua_rawlen(L, 1)));
    return 1;
}

constinit ScriptFunctionNode gStringFunctions[] = {
    {&luaStringFilename, "StringFilename"},   {&luaStringPath, "StringPath"},
    {&luaSymbolCompare, "SymbolCompare"},     {&luaSymbolStringCompare, "SymbolStringCompare"},
    {&luaUTF8Length, "UTF8Length"},           {&luaUTF8Truncate, "UTF8Truncate"},
};

constinit ScriptFunctionNode gTableFunctions[] = {
    {&luaContains, "contains"},
    {&luaFind, "find"},
    {&luaGetn, "getn"},
};

}  // namespace

void LinkScriptFunctions_Strings(ScriptFunctionList& list) { list.LinkAll(gStringFunctions); }
void LinkScriptFunctions_TableAdditions(ScriptFunctionList& list) { list.LinkAll(gTableFunctions); }
