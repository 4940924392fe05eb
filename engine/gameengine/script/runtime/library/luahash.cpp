// The keyed string hash script functions. The key's 64 characters are the
// HMAC key bytes themselves (not decoded from hex), one SHA-256 block long.
#include "gameengine/script/runtime/library/luahash.h"

#include <lua.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gameengine/core/data/sha2.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/base/scripthooks.h"

namespace {

// Answers the digest of the first argument as text. A missing argument reads as the empty String
// and still gives 64 digits.
int luaHexwellHashString(lua_State* L) {
    ScriptCallFrame frame(L);
    // Kept apart from the shortened text, which is built from its buffer: "ab", a zero byte and
    // "cd" are hashed as "ab".
    const String given = frame.GetString(1);
    // The text up to its first zero byte.
    const String text(given.c_str(), std::strlen(given.c_str()));
    frame.Clear();
    const String digest = LuaHash::HashString(text, LuaHash::GetHashKey());
    lua_pushlstring(L, digest.c_str(), digest.size());
    return frame.Results();
}

// Parsing stops at the first character that is no hex digit, and a leading "0x" is accepted: "ff"
// gives "255", text without digits gives "0", and a value too large for 64 bits gives
// "18446744073709551615".
int luaHex64ToDec(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    // The largest 64-bit value has 20 digits, which fit with their terminator.
    char decimal[24];
    std::snprintf(decimal, sizeof decimal, "%llu", value);
    // Answered as text because a double holds whole numbers exactly only up to 2^53.
    lua_pushstring(L, decimal);
    return frame.Results();
}

constexpr ScriptFunctionBinding kHashBindings[] = {
    {"Hex64ToDec", &luaHex64ToDec},
    {"HexwellHashString", &luaHexwellHashString},
};

}  // namespace

namespace LuaHash {

const char* const kDefaultHashKey = "5f0c3b9e27a14d68b1e9f4a7c2d5086e3a9b7c1d4e2f60a8b5c7d9e1f3a2b4c6";

// Looked up on each call, so a changed preference takes effect with the next hash.
String GetHashKey() {
    PropertySet* prefs = ScriptHooks::GetPreferences();
    const String* key = prefs ? prefs->GetKeyValue<String>(Symbol(kHashKeyPreference), true) : nullptr;
    if (key && !key->empty()) return *key;
    return String(kDefaultHashKey);
}

String HashString(const String& text, const String& key) {
    uint8_t mac[kSha256DigestSize];
    HmacSha256(key.c_str(), key.size(), text.c_str(), text.size(), mac, sizeof mac);
    // Two digits for each byte and one place for the last terminator.
    char hex[2 * kSha256DigestSize + 1];
    // Each pass writes two digits and a NUL, which the next pass overwrites. The zero padding
    // keeps the width fixed: byte 10 becomes "0a".
    for (size_t i = 0; i < sizeof mac; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", mac[i]);
    return String(hex, 2 * kSha256DigestSize);
}

void BindScriptFunctions() { LuaBindScriptFunctions(kHashBindings, "script"); }

}  // namespace LuaHash
