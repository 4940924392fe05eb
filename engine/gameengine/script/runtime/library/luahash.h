// The keyed string hash script functions: HexwellHashString (HMAC-SHA-256 of
// a text as 64 lowercase hex digits) and Hex64ToDec (a 64-bit hexadecimal
// number as decimal text). The HMAC key is the engine preference
// kHashKeyPreference when it holds text, the build's key otherwise.
#pragma once

#include "gameengine/core/base/string.h"

namespace LuaHash {

// The engine-preferences key holding the 64-character HMAC key.
constexpr const char* kHashKeyPreference = "Script Hash Key";
// The build's key, used when the preference is absent or empty.
extern const char* const kDefaultHashKey;

// The key in force now (the preference's text, or the build's key).
String GetHashKey();
// 64 lowercase hex digits of the HMAC-SHA-256 of the text with the key.
String HashString(const String& text, const String& key);

// Gives the published names of the family their functions; binding again
// changes nothing.
void BindScriptFunctions();

}  // namespace LuaHash
