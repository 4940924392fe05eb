// The keyed string hash script functions: HexwellHashString (HMAC-SHA-256 of
// a text as 64 lowercase hex digits) and Hex64ToDec (a 64-bit hexadecimal
// number as decimal text). The HMAC key is the build's own: its 64
// characters are the key bytes, one SHA-256 block.
#pragma once

#include "gameengine/core/base/string.h"

namespace LuaHash {

// The build's key; whoever checks the digests uses the same text.
inline constexpr char kHashKey[] = "5f0c3b9e27a14d68b1e9f4a7c2d5086e3a9b7c1d4e2f60a8b5c7d9e1f3a2b4c6";
static_assert(sizeof(kHashKey) == 64 + 1, "the key is one SHA-256 block of characters");

// 64 lowercase hex digits of the HMAC-SHA-256 of the text with the key.
String HashString(const String& text, const String& key);

// Gives the published names of the family their functions; binding again
// changes nothing.
void BindScriptFunctions();

}  // namespace LuaHash
