// The graphics adapter's platform script functions. Without a platform
// context (no device) they answer 0, 0, "" and "00000000".
#include "gameengine/render/scriptapi/luaplatformgpu.h"

#include <lua.h>

#include <cstdio>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/rendermemorystats.h"
#include "gameengine/script/runtime/functions/scriptcall.h"

namespace {

// The four getters share one pattern: empty the stack, push one value, return 1 as the result
// count. This one reads the budget from the memory statistics, while the other three read the
// context and must test it for null.
int luaPlatformGetGPUMemory(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, LuaPlatformGPU::MegabytesOf(GFXPlatform::GetMemoryStats().mBudget));
    return 1;
}

int luaPlatformGetGPUMemoryQuality(lua_State* L) {
    lua_settop(L, 0);
    const GFXPlatformContext_DX11* context = GFXPlatform::GetContextForScript();
    lua_pushinteger(L, context ? lua_Integer(context->mGpuMemoryClass) : 0);
    return 1;
}

int luaPlatformGetGPUDescription(lua_State* L) {
    lua_settop(L, 0);
    const GFXPlatformContext_DX11* context = GFXPlatform::GetContextForScript();
    lua_pushstring(L, context ? context->mAdapterName : "");
    return 1;
}

int luaPlatformGetGPUDeviceID(lua_State* L) {
    lua_settop(L, 0);
    const GFXPlatformContext_DX11* context = GFXPlatform::GetContextForScript();
    // The context keeps the device id above the revision.
    const uint32_t deviceId = context ? context->mDeviceWord >> 16 : 0;
    // A device word of 0x12345678 is shifted to 0x1234 and becomes "00001234".
    const std::string text = LuaPlatformGPU::FormatDeviceId(deviceId);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"PlatformGetGPUMemory", &luaPlatformGetGPUMemory},
    {"PlatformGetGPUMemoryQuality", &luaPlatformGetGPUMemoryQuality},
    {"PlatformGetGPUDescription", &luaPlatformGetGPUDescription},
    {"PlatformGetGPUDeviceID", &luaPlatformGetGPUDeviceID},
};

}  // namespace

namespace LuaPlatformGPU {

void BindScriptFunctions() {
    // The flag outlives the call, so a second call returns before binding again.
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

// 1,573,863 bytes become 1,536 whole kilobytes, then 1.5. The float holds kilobyte counts exactly
// up to 16,777,216 (16 GB); larger ones may round.
double MegabytesOf(uint64_t bytes) { return double(float(bytes / 1024) / 1024.0f); }

std::string FormatDeviceId(uint32_t deviceId) {
    // A 32-bit value never needs more than eight digits, so with the terminator nine bytes are
    // used.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(deviceId));
    return text;
}

}  // namespace LuaPlatformGPU
