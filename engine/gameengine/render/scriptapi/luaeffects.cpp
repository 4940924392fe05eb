// The effect, texture and photo script functions. A texture argument is a
// texture resource name or handle object; one that does not load makes a
// setter do nothing and a getter answer nil.
#include "gameengine/render/scriptapi/luaeffects.h"

#include <lua.h>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// ---- effects ------------------------------------------------------------------------------

int luaEffectGetPendingCount(lua_State* L) {
    lua_settop(L, 0);
    K7EffectCacheStatus status;
    K7EffectCache::GetStatus(&status);
    lua_pushnumber(L, lua_Number(status.mPendingCount));
    return 1;
}

// The developer features of effects do nothing in this engine: the calls
// read their arguments and change nothing.
int luaEffectDevCall(lua_State* L) {
    ScriptCallFrame frame(L);
    for (int position = 1; position <= frame.ArgCount(); ++position)
        (void)frame.GetString(position);
    frame.Clear();
    return 0;
}

int luaEffectGetDevFeatures(lua_State*) { return 0; }

// ---- textures and photos -------------------------------------------------------------------

// The texture the argument names, loaded now; null when it does not load.
K7Texture* TextureArg(lua_State* L, int index) {
    const HandleBase handle = ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<K7Texture>());
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || info->mpType != GetMetaClassDescription<K7Texture>()) return nullptr;
    return static_cast<K7Texture*>(info->GetObject());
}

int luaTextureGetMipMapping(lua_State* L) {
    K7Texture* texture = TextureArg(L, 1);
    lua_settop(L, 0);
    if (texture)
        lua_pushboolean(L, texture->mNumMipLevels > 1);
    else
        lua_pushnil(L);
    return 1;
}

int luaTextureSetFiltering(lua_State* L) {
    K7Texture* texture = TextureArg(L, 1);
    const bool filtered = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (texture) K7SamplerStateBlock::SetField(texture->mSamplerState, eSamplerState_Filtered, filtered ? 1 : 0);
    return 0;
}

int luaTextureGetPixel(lua_State* L) {
    lua_settop(L, 0);
    ScriptManager::PushColor(L, Color{0.0f, 0.0f, 0.0f, 1.0f});
    return 1;
}

int luaTextureGetVisibleRectangle(lua_State* L) {
    (void)TextureArg(L, 1);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int luaTextureTestCollision(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, 0);
    return 1;
}

constexpr ScriptFunctionBinding kEffectBindings[] = {
    {"EffectDevResetEffect", &luaEffectDevCall},
    {"EffectDevSetFeature", &luaEffectDevCall},
    {"EffectDevToggleFeature", &luaEffectDevCall},
    {"EffectEnableDevFeatures", &luaEffectDevCall},
    {"EffectGetDevFeatures", &luaEffectGetDevFeatures},
    {"EffectGetPendingCount", &luaEffectGetPendingCount},
    {"EffectHasDeveloperOptions", &ScriptAnswerFalse},
    {"Photo_CapturePhoto", &ScriptAnswerNothing},
    {"Photo_GetPhotoTexture", &ScriptAnswerNil},
    {"Photo_IsPhotoReady", &ScriptAnswerFalse},
    {"Photo_IsSlotUsed", &ScriptAnswerFalse},
    {"Photo_LoadPhotos", &ScriptAnswerNothing},
    {"Photo_SavePhotos", &ScriptAnswerNothing},
    {"TextureGetMipMapping", &luaTextureGetMipMapping},
    {"TextureGetPixel", &luaTextureGetPixel},
    {"TextureGetVisibleRectangle", &luaTextureGetVisibleRectangle},
    {"TextureSetFiltering", &luaTextureSetFiltering},
    {"TextureTestCollision", &luaTextureTestCollision},
    {"TextureTestCollision2", &luaTextureTestCollision},
};

}  // namespace

namespace LuaEffects {

void BindScriptFunctions() { LuaBindScriptFunctions(kEffectBindings, "render"); }

}  // namespace LuaEffects
