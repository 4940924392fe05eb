// The symbol, checksum, colour and random-number script functions. A Symbol
// keeps no name, so it converts only to and from its 64-bit value (decimal
// or Base64 text); the random functions draw from the generator behind the
// library's math.random, so seeding here steers both.
#include "gameengine/script/runtime/library/luasymbol.h"

#include <lua.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gameengine/core/text/base64.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

int luaBase64ToSymbol(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    size_t byteLength = 0;
    uint8_t* bytes = Base64::Decode(text.c_str(), text.length(), byteLength);
    if (bytes && byteLength == sizeof(uint64_t)) {
        uint64_t value = 0;
        for (size_t i = 0; i < byteLength; ++i)
            value = (value << 8) | bytes[i];
        ScriptManager::PushSymbol(L, Symbol(value));
    } else {
        lua_pushnil(L);
    }
    delete[] bytes;
    return frame.Results();
}

int luaColor(lua_State* L) {
    ScriptCallFrame frame(L);
    const Color color{frame.GetNumber(1), frame.GetNumber(2), frame.GetNumber(3),
                      frame.Has(4) ? frame.GetNumber(4) : 1.0f};
    frame.Clear();
    ScriptManager::PushColor(L, color);
    return frame.Results();
}

int luaCRCToSymbol(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    // The C library's reading: white space, a sign, the digits up to the
    // first other character; too large a value saturates, no digits give 0.
    const uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
    ScriptManager::PushSymbol(L, Symbol(value));
    return frame.Results();
}

int luagic(lua_State* L) {
    ScriptCallFrame frame(L);
    uint32_t crc = 0;
    for (int position = 1; position <= 4; ++position) {
        // An empty text adds nothing (and has no buffer to continue over).
        const String text = frame.GetString(position);
        if (text.length() != 0) crc = ComputeCRC32(crc, text.c_str(), uint32_t(text.length()));
    }
    frame.Clear();
    lua_pushnumber(L, lua_Number(float(int32_t(crc))));
    return frame.Results();
}

int luaRandomFloat(lua_State* L) {
    ScriptCallFrame frame(L);
    const float low = frame.GetNumber(1);
    const float high = frame.GetNumber(2);
    frame.Clear();
    const uint32_t u = Random::ScriptGenerator().NextUInt();
    lua_pushnumber(L, lua_Number(low + float(u) * (high - low) * 0x1p-32f));
    return frame.Results();
}

int luaRandomInt(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t a = frame.GetInteger(1);
    const int32_t b = frame.GetInteger(2);
    frame.Clear();
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    const uint32_t u = Random::ScriptGenerator().NextUInt();
    // The whole 32-bit range has 2^32 values, which wraps to 0: every draw
    // is then in range and taken as it is, instead of a division by zero.
    const uint32_t span = uint32_t(hi) - uint32_t(lo) + 1u;
    const uint32_t offset = span == 0 ? u : u % span;
    lua_pushinteger(L, lua_Integer(int32_t(uint32_t(lo) + offset)));
    return frame.Results();
}

int luaRandomSeed(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t seed = frame.GetInteger(1);
    frame.Clear();
    if (seed == 0) seed = int32_t(std::time(nullptr));
    Random::ScriptGenerator().SetSeed(uint32_t(seed), 0, 0, 0);
    std::srand(unsigned(seed));
    return frame.Results();
}

int luaStringToSymbol(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol symbol(frame.GetString(1));
    frame.Clear();
    ScriptManager::PushSymbol(L, symbol);
    return frame.Results();
}

int luaSymbolToCRC(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol symbol = frame.GetSymbol(1);
    frame.Clear();
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, symbol.GetCRC());
    lua_pushstring(L, text);
    return frame.Results();
}

int luaSymbolToString(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetSymbol(1);
    frame.Clear();
    lua_pushstring(L, "");
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"Base64ToSymbol", &luaBase64ToSymbol},
    {"CRCToSymbol", &luaCRCToSymbol},
    {"Color", &luaColor},
    {"RandomFloat", &luaRandomFloat},
    {"RandomInt", &luaRandomInt},
    {"RandomSeed", &luaRandomSeed},
    {"StringToSymbol", &luaStringToSymbol},
    {"SymbolToCRC", &luaSymbolToCRC},
    {"SymbolToString", &luaSymbolToString},
    {"gic", &luagic},
};

}  // namespace

namespace LuaSymbol {

// Binding again changes nothing.
void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "script"); }

}  // namespace LuaSymbol
