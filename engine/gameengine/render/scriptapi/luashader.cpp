// The light-group and shader script functions. Most write keys of the
// agent's property sets, which the mesh render object follows through its
// key callbacks (the light groups are read by the lighting code); the
// texture swaps and overrides call the mesh render object directly. A
// missing agent, mesh render object, texture or set does nothing. The
// toon-outline, light-map, render-scale and alpha-buffer rows have no
// service on this platform and give their fixed answers.
#include "gameengine/render/scriptapi/luashader.h"

#include <lua.h>

#include <cstring>
#include <iterator>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

constexpr Symbol kLightGroupsKey("Light Groups");
constexpr Symbol kRenderLightingGroupsKey("Render Lighting Groups");
constexpr Symbol kRenderConstantAlphaKey("Render Constant Alpha");
constexpr char kTextureExtension[] = ".d3dtx";

Handle<K7Texture> TextureArg(lua_State* L, int index) {
    Handle<K7Texture> texture;
    ScriptManager::GetTextureHandleFromStack(texture, L, index);
    return texture;
}

// The name of the texture behind a handle, without its extension: the loaded
// texture's own name, else (or when that is empty) the resource's name as its
// location knows it. Empty when neither is known or `needLoad` and the
// texture does not load.
String HandleTextureName(const Handle<K7Texture>& handle, bool needLoad) {
    String name;
    if (K7Texture* texture = handle.GetObject()) {
        name = texture->mName;
    } else if (needLoad) {
        return String();
    }
    if (name.empty() && !handle.IsEmpty()) {
        const Symbol resource = handle.GetObjectName();
        if (Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(resource))
            name = location->GetResourceName(resource);
    }
    name.RemoveExtension();
    return name;
}

// The texture name a key or a per-name override is made of: a string's text
// (an exact ".d3dtx" ending dropped), else the handle's texture's name. False
// for a text past the key buffer, or when nothing names a texture.
bool TextureNameArg(lua_State* L, int index, bool needLoad, String& out) {
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        const char* dot = std::strrchr(text, '.');
        if (dot && std::strcmp(dot, kTextureExtension) == 0) length = size_t(dot - text);
        if (length > LuaShader::kMaxTextureNameBytes) {
            EngineLog("script", "texture name of %zu bytes is longer than the %zu a texture key takes", length,
                      LuaShader::kMaxTextureNameBytes);
            return false;
        }
        out = String(text, length);
        return true;
    }
    const Handle<K7Texture> texture = TextureArg(L, index);
    if (texture.IsEmpty()) return false;
    out = HandleTextureName(texture, needLoad);
    return !out.empty();
}

PropertySet* OwnProps(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

// (agent, texture name, value): one texture key of the agent's own set.
template <class T>
void SetTextureKey(Agent* agent, bool haveKey, Symbol key, const T& value) {
    if (!haveKey) return;
    if (PropertySet* props = OwnProps(agent)) props->SetKeyValue(key, value);
}

template <const char* kSuffix>
int luaShaderSetTextureFloat(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    Symbol key;
    const bool haveKey = agent && LuaGetTexturePropertyKey(L, 2, kSuffix, key);
    const float value = frame.GetNumber(3);
    frame.Clear();
    SetTextureKey(agent, haveKey, key, value);
    return frame.Results();
}

constexpr char kMoveU[] = " - Move U";
constexpr char kMoveV[] = " - Move V";
constexpr char kScaleU[] = " - Scale U";
constexpr char kScaleV[] = " - Scale V";
constexpr char kRotate[] = " - Rotate";
constexpr char kVisible[] = " - Visible";

// (agent, texture name, hide): the texture's visibility key is not hide.
int luaShaderHideTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    Symbol key;
    const bool haveKey = agent && LuaGetTexturePropertyKey(L, 2, kVisible, key);
    const bool hide = frame.GetBoolean(3);
    frame.Clear();
    SetTextureKey(agent, haveKey, key, !hide);
    return frame.Results();
}

// ([filter]): the effect cache's status, formatted for the debug print.
int luaDbgListShaders(lua_State* L) {
    ScriptCallFrame frame(L);
    const String filter = frame.GetString(1);
    frame.Clear();
    if (K7EffectCache* cache = K7EffectCache::Get()) cache->DumpStatus(filter);
    return frame.Results();
}

// (agent, group): the group joins or leaves the "Light Groups" set of the
// agent's scene properties; the set is written only when it changes.
template <bool kAdd>
int luaLightGroupChange(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol group = frame.GetSymbol(2);
    frame.Clear();
    PropertySet* props = agent ? Agent::GetSceneProperties(agent).GetObject() : nullptr;
    if (!props) return frame.Results();
    Set<Symbol> groups;
    props->GetKeyValue(kLightGroupsKey, groups, PropertySet::eSearch_Parents);
    const bool held = groups.count(group) != 0;
    if (held == kAdd) return frame.Results();
    if (kAdd)
        groups.insert(group);
    else
        groups.erase(group);
    props->SetKeyValue(kLightGroupsKey, groups);
    return frame.Results();
}

// (agent, number): the constant alpha of an agent with a mesh render object.
int luaShaderSetAlphaBuffer(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const float alpha = frame.GetNumber(2);
    frame.Clear();
    if (!RenderObject_Mesh::FindForAgent(agent)) return frame.Results();
    if (PropertySet* props = OwnProps(agent)) props->SetKeyValue(kRenderConstantAlphaKey, alpha);
    return frame.Results();
}

int luaShaderGetAverageAlphaBuffer(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushnumber(L, 1.0f);
    return frame.Results();
}

// (agent, group, [scene properties]): every mesh instance of the agent's mesh
// render object lit by the group, in the scene properties or (false) the
// agent's own set. The flag is read only when given as a third argument of
// exactly three.
int luaShaderSetLightGroup(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Symbol group = frame.GetSymbol(2);
    const bool sceneProps = frame.ArgCount() == 3 ? frame.GetBoolean(3) : true;
    frame.Clear();
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
    if (!mesh) return frame.Results();
    PropertySet* target = sceneProps ? Agent::GetSceneProperties(agent).GetObject() : OwnProps(agent);
    if (!target) return frame.Results();
    Map<Symbol, Symbol> groups;
    target->GetKeyValue(kRenderLightingGroupsKey, groups, PropertySet::eSearch_Parents);
    mesh->BuildRenderData(nullptr);
    for (const auto& instance : mesh->mMeshInstanceList)
        groups[instance->mhD3DMesh.GetObjectName()] = group;
    target->SetKeyValue(kRenderLightingGroupsKey, groups);
    return frame.Results();
}

// (agent, texture, texture): the first texture's uses on the agent's mesh
// render object draw the second. The first need not load: its name is used.
int luaShaderSwapTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    String name;
    const bool named = agent && TextureNameArg(L, 2, false, name);
    const Handle<K7Texture> replacement = agent ? TextureArg(L, 3) : Handle<K7Texture>();
    frame.Clear();
    if (!named || !replacement.GetObject()) return frame.Results();
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent))
        mesh->SetTextureOverride(Symbol(name), replacement);
    return frame.Results();
}

// (agent, texture): every texture of type 0 on the mesh render object draws it.
int luaShaderOverrideAllTextures(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    const Handle<K7Texture> texture = agent ? TextureArg(L, 2) : Handle<K7Texture>();
    frame.Clear();
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
    if (mesh && texture.GetObject()) mesh->SetTextureOverrideByIndex(0, texture);
    return frame.Results();
}

// (agent): both override tables of the mesh render object emptied.
int luaShaderRestoreAllTextures(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = ScriptGetAgentArg(L, 1);
    frame.Clear();
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent)) mesh->ClearTextureOverrides();
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"DbgListShaders", &luaDbgListShaders},
    {"LightAddGroup", &luaLightGroupChange<true>},
    {"LightRemoveGroup", &luaLightGroupChange<false>},
    {"ShaderAdjustAlphaBuffer", &ScriptAnswerNothing},
    {"ShaderGetAverageAlphaBuffer", &luaShaderGetAverageAlphaBuffer},
    {"ShaderHideTexture", &luaShaderHideTexture},
    {"ShaderOverrideAllTextures", &luaShaderOverrideAllTextures},
    {"ShaderOverrideAllToonOutlineColors", &ScriptAnswerNothing},
    {"ShaderOverrideLightMapTexture", &ScriptAnswerNothing},
    {"ShaderOverrideLightMapTextures", &ScriptAnswerNothing},
    {"ShaderOverrideLightMapTexturesInScene", &ScriptAnswerNothing},
    {"ShaderOverrideTexture", &luaShaderSwapTexture},
    {"ShaderRestoreAllTextures", &luaShaderRestoreAllTextures},
    {"ShaderRestoreAllTexturesFromTable", &ScriptAnswerNothing},
    {"ShaderRestoreAllToonOutlineColorsFromTable", &ScriptAnswerNothing},
    {"ShaderSetAlphaBuffer", &luaShaderSetAlphaBuffer},
    {"ShaderSetLightGroup", &luaShaderSetLightGroup},
    {"ShaderSetMoveU", &luaShaderSetTextureFloat<kMoveU>},
    {"ShaderSetMoveV", &luaShaderSetTextureFloat<kMoveV>},
    {"ShaderSetRenderScale", &ScriptAnswerNothing},
    {"ShaderSetRotate", &luaShaderSetTextureFloat<kRotate>},
    {"ShaderSetScaleU", &luaShaderSetTextureFloat<kScaleU>},
    {"ShaderSetScaleV", &luaShaderSetTextureFloat<kScaleV>},
    {"ShaderSetToonOutlineColor", &ScriptAnswerNothing},
    {"ShaderSwapTexture", &luaShaderSwapTexture},
};

}  // namespace

bool LuaGetTexturePropertyKey(lua_State* L, int index, const char* suffix, Symbol& key) {
    String name;
    // A texture that does not load names nothing: the key is the empty
    // Symbol continued over the suffix.
    if (!TextureNameArg(L, index, true, name) && lua_type(L, index) == LUA_TSTRING) return false;
    Symbol(name).Concat(key, suffix);
    return true;
}

namespace LuaShader {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

}  // namespace LuaShader
