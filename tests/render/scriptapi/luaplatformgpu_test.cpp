// The graphics adapter's platform script rows: the memory in megabytes, the
// memory quality, the description and the device id of the platform context,
// and their answers without one.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <string>

#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/scriptapi/luaplatformgpu.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "render/rendertest.h"

namespace luaplatformgpu_test {
namespace {

// Looks the functions up in the linked script function lists and calls them in a bare Lua state,
// with no script manager involved. FunctionOf binds the family, links the lists and compares names
// node by node; Call passes one argument to the function found and turns its single result into
// text. The tests compare that text first with no platform context and then with one on the null
// device, whose fields they set by hand.
ScriptCFunction FunctionOf(const char* name) {
    LuaPlatformGPU::BindScriptFunctions();
    ScriptFunctionLists::EnsureLinked();
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            if (std::strcmp(n->mpName, name) == 0) return n->mpFunction;
    return nullptr;
}

// The one value the row returns, as text.
std::string Call(const char* name) {
    ScriptCFunction function = FunctionOf(name);
    // A missing function gives a marker text, so the comparison fails with a readable message
    // instead of calling null.
    if (!function) return "<unbound>";
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, function);
    lua_pushstring(L, "ignored");
    lua_call(L, 1, LUA_MULTRET);
    // The call pops the function and its argument, so the stack holds just the results. The text
    // is copied into out before lua_close frees Lua's string.
    std::string out = lua_gettop(L) == 1 ? luaL_tolstring(L, 1, nullptr) : "<count>";
    lua_close(L);
    return out;
}

TEST(PlatformGPURows, WithoutAContextTheyAreZeroAndEmpty) {
    ASSERT_EQ(GFXPlatform::GetContextForScript(), nullptr);
    EXPECT_EQ(Call("PlatformGetGPUMemory"), "0");
    EXPECT_EQ(Call("PlatformGetGPUMemoryQuality"), "0");
    EXPECT_EQ(Call("PlatformGetGPUDescription"), "");
    EXPECT_EQ(Call("PlatformGetGPUDeviceID"), "00000000");
}

TEST(PlatformGPURows, FiguresAndIds) {
    // Part kilobytes are dropped: 1572864 + 1023 bytes count as 1536 KB, which is 1.5 MB, and 1023
    // bytes as 0.
    const struct {
        uint64_t bytes;
        double megabytes;
    } kMemory[] = {{0, 0.0}, {1023, 0.0}, {1048576, 1.0}, {1572864 + 1023, 1.5}, {8ull << 30, 8192.0}};
    for (const auto& c : kMemory)
        EXPECT_DOUBLE_EQ(LuaPlatformGPU::MegabytesOf(c.bytes), c.megabytes) << c.bytes;
    EXPECT_EQ(LuaPlatformGPU::FormatDeviceId(0x10DE), "000010DE");
    EXPECT_EQ(LuaPlatformGPU::FormatDeviceId(0xABCDEF12u), "ABCDEF12");
}

class PlatformGPUContext : public rendertest::BackendTest {
protected:
    PlatformGPUContext() : BackendTest(rendertest::Device::Null) {}
};

TEST_F(PlatformGPUContext, TheRowsReadTheContextForScripts) {
    GFXPlatformContext_DX11* context = Context();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(GFXPlatform::GetContextForScript(), context);
    // The word is 0x10DE00A1; its upper 16 bits are the id, printed with eight digits.
    context->mDeviceWord = (0x10DEu << 16) | 0xA1u;
    context->mGpuMemoryClass = 3;
    std::snprintf(context->mAdapterName, sizeof context->mAdapterName, "%s", "Test Adapter 9000");
    // The budget is saved, then put back at the end. 3 << 29 is 1610612736 bytes, or 1536 MB.
    const uint64_t budget = context->mMemoryStats.mBudget;
    context->mMemoryStats.mBudget = 3ull << 29;
    EXPECT_EQ(Call("PlatformGetGPUDeviceID"), "000010DE") << "the device id above the revision";
    EXPECT_EQ(Call("PlatformGetGPUMemoryQuality"), "3");
    EXPECT_EQ(Call("PlatformGetGPUDescription"), "Test Adapter 9000");
    EXPECT_EQ(Call("PlatformGetGPUMemory"), "1536");
    context->mMemoryStats.mBudget = budget;
}

}  // namespace
}  // namespace luaplatformgpu_test
