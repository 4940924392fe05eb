// The light-group and shader script functions: an agent's light groups and
// its mesh instances' lighting group, the per-texture scroll, scale, rotate
// and visibility keys, texture swaps and overrides on the agent's mesh render
// object, and its constant alpha.
#pragma once

#include "gameengine/core/text/symbol.h"

struct lua_State;

namespace LuaShader {

// Binds the family's names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

// The longest texture name text a key is made of; a longer one is refused
// (cutting it could name another texture's key).
inline constexpr size_t kMaxTextureNameBytes = 1023;

}  // namespace LuaShader

// The agent property key of a texture's setting: the texture name's Symbol
// continued over the suffix (" - Move U", " - Visible", ...). A string
// argument names the texture: an exact, lower-case ".d3dtx" ending is
// dropped, any other text is taken whole. Anything else is read as a texture
// handle and named by its texture's name without the extension; a texture
// that does not load gives the empty name, so the key is the suffix's own
// Symbol. False, and `key` untouched, for a name past
// LuaShader::kMaxTextureNameBytes.
bool LuaGetTexturePropertyKey(lua_State* L, int index, const char* suffix, Symbol& key);
