// The mesh and material script functions: facts read from a mesh resource's
// data (its vertex count, its material slots and their alpha modes) and from
// a material's compiled data (its passes' checksums), and the global mesh
// level-of-detail scale. A mesh is loaded through its handle when needed;
// one that does not load answers nil or 0. Setting a mesh's alpha mode or
// diffuse texture, and reading the diffuse texture, change nothing here.
#include "gameengine/render/scriptapi/luamesh.h"

#include <lua.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialqueries.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The mesh argument's handle; a handle script object of another type is no mesh.
Handle<D3DMesh> MeshArg(lua_State* L, int index) {
    MetaClassDescription* type = GetMetaClassDescription<D3DMesh>();
    HandleBase handle = ScriptManager::GetResourceHandle(L, index, type);
    if (handle.GetTypeDescription() != type) handle.Clear();
    return Handle<D3DMesh>(handle);
}

// (material, [flag]): the checksums of every pass of every compiled entry, in
// order, as lower-case hexadecimal without leading zeros.
int luaMaterialGetCrcs(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<PropertySet> material = LuaGetPropertySetArg(L, 1);
    frame.GetBoolean(2);
    frame.Clear();
    const K7MaterialData* data = material.IsEmpty() ? nullptr : GetMaterialDataFromPropertySet(material);
    lua_createtable(L, 0, 0);
    if (!data) return frame.Results();
    int index = 0;
    for (int32_t c = 0; c < data->mCompiledData2.GetSize(); ++c) {
        const DCArray<K7MaterialPassData>& passes = data->mCompiledData2[c].mPasses;
        for (int32_t p = 0; p < passes.GetSize(); ++p) {
            char text[24];
            std::snprintf(text, sizeof text, "%" PRIx64, passes[p].mMaterialCrc);
            lua_pushstring(L, text);
            lua_rawseti(L, -2, ++index);
        }
    }
    return frame.Results();
}

// (mesh, index): the alpha mode of the material of the 0-based slot.
int luaMeshGetAlphaMode(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<D3DMesh> handle = MeshArg(L, 1);
    const int32_t index = frame.GetInteger(2);
    frame.Clear();
    const D3DMesh* mesh = handle.GetObject();
    if (!mesh || index < 0 || index >= mesh->mMeshData.mMaterials.GetSize()) {
        lua_pushnil(L);
        return frame.Results();
    }
    lua_pushnumber(L, lua_Number(GetMeshAlphaMode(mesh->mMeshData.mMaterials[index].mhMaterial)));
    return frame.Results();
}

// (mesh): loads it; no diffuse texture is answered.
int luaMeshGetDiffuseTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<D3DMesh> handle = MeshArg(L, 1);
    frame.Clear();
    handle.GetObject();
    lua_pushnil(L);
    return frame.Results();
}

int luaMeshGetGlobalLODScale(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushnumber(L, RenderConfig::GetGlobalLODScale());
    return frame.Results();
}

// (mesh): the materials of its slots, in slot order, as handle script objects.
int luaMeshGetMaterials(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<D3DMesh> handle = MeshArg(L, 1);
    frame.Clear();
    const D3DMesh* mesh = handle.GetObject();
    if (!mesh) {
        lua_pushnil(L);
        return frame.Results();
    }
    const DCArray<K7MeshMaterial>& materials = mesh->mMeshData.mMaterials;
    lua_createtable(L, materials.GetSize(), 0);
    for (int32_t i = 0; i < materials.GetSize(); ++i)
        if (ScriptPushHandle(L, materials[i].mhMaterial) > 0) lua_rawseti(L, -2, i + 1);
    return frame.Results();
}

int luaMeshGetVertCount(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<D3DMesh> handle = MeshArg(L, 1);
    frame.Clear();
    const D3DMesh* mesh = handle.GetObject();
    lua_pushnumber(L, mesh ? lua_Number(mesh->mMeshData.mVertexCount) : 0.0f);
    return frame.Results();
}

// (mesh, texture): both resolved and let go; nothing changes.
int luaMeshSetDiffuseTexture(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<D3DMesh> mesh = MeshArg(L, 1);
    Handle<K7Texture> texture;
    ScriptManager::GetTextureHandleFromStack(texture, L, 2);
    frame.Clear();
    mesh.Clear();
    texture.Clear();
    return frame.Results();
}

// (scale): stored as given; reads clamp it.
int luaMeshSetGlobalLODScale(lua_State* L) {
    ScriptCallFrame frame(L);
    const float scale = frame.GetNumber(1);
    frame.Clear();
    RenderConfig::SetGlobalLODScale(scale);
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"MaterialGetCrcs", &luaMaterialGetCrcs},
    {"MeshGetAlphaMode", &luaMeshGetAlphaMode},
    {"MeshGetDiffuseTexture", &luaMeshGetDiffuseTexture},
    {"MeshGetGlobalLODScale", &luaMeshGetGlobalLODScale},
    {"MeshGetMaterials", &luaMeshGetMaterials},
    {"MeshGetVertCount", &luaMeshGetVertCount},
    {"MeshSetAlphaMode", &ScriptAnswerNothing},
    {"MeshSetDiffuseTexture", &luaMeshSetDiffuseTexture},
    {"MeshSetGlobalLODScale", &luaMeshSetGlobalLODScale},
};

}  // namespace

namespace LuaMesh {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

}  // namespace LuaMesh
