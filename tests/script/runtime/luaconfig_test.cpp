// The Lua build: single-precision numbers and their conversions, number
// text, and the compiled-chunk header.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

namespace {

// Pins down how this Lua library is configured, on a fresh state per test that TearDown closes.
// NumberText sends expressions through Eval, which runs them as a chunk and hands back the result
// as text. The other two tests go straight to the C API, pushing numbers to read them back
// converted, or dumping a compiled chunk to compare its first bytes.
class LuaConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }
    std::string Eval(const char* expression) {
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
        // The characters belong to Lua, so they are copied before lua_settop drops the value.
        // lua_tostring gives null for nil, booleans and tables, hence the fallback.
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
        lua_settop(L, 0);
        return text;
    }
    lua_State* L = nullptr;
};

TEST_F(LuaConfigTest, NumbersAreSinglePrecision) {
    static_assert(sizeof(lua_Number) == 4);
    // 2^24 + 1 needs 25 significant bits and a float has 24, so the push already rounds it to
    // 16777216.
    lua_pushinteger(L, 16777217);
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 16777216);
    lua_pushnumber(L, -2.7f);
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), -2);
    // Unsigned conversion wraps modulo 2^32: -1 becomes 4294967295, and 2^32 + 512 leaves 512.
    // Floats just above 2^32 are 512 apart, so that sum is exact.
    lua_pushnumber(L, -1.0f);
    EXPECT_EQ(lua_tounsignedx(L, -1, nullptr), 4294967295u);
    lua_pushnumber(L, 4294967296.0f + 512.0f);
    EXPECT_EQ(lua_tounsignedx(L, -1, nullptr), 512u);
}

TEST_F(LuaConfigTest, NumberText) {
    struct Case {
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {"string.format('%d', 3.0)", "3"},
        {"tostring(16777217)", "1.677722e+07"},
        {"string.format('%d', 16777217)", "16777216"},
        {"tostring(1234567)", "1234567"},
        {"tostring(0.1)", "0.1"},
        {"tostring(1/3)", "0.3333333"},
        {"tostring(tonumber('0x10'))", "16"},
        {"tostring(2^24 + 1 == 2^24)", "true"},
        {"string.format('%5.2f', 1.5)", " 1.50"},
        // string.dump's header: four-byte numbers, not integral.
        {"string.dump(function() end):byte(11) .. string.dump(function() end):byte(12)", "40"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.text) << c.expression;
}

TEST_F(LuaConfigTest, DumpedChunkHeaderNamesFourByteNumbers) {
    ASSERT_EQ(luaL_loadstring(L, "return 1"), LUA_OK);
    std::string chunk;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* out) {
            // lua_dump delivers the chunk in pieces, so each one is appended; returning 0 lets it
            // go on.
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &chunk);
    // ESC "Lua", version 5.2, format 0, little endian, int 4, size_t 8,
    // instruction 4, number 4, not integral, then the tail check bytes.
    const std::string header("\x1bLua\x52\x00\x01\x04\x08\x04\x04\x00\x19\x93\r\n\x1a\n", 18);
    // The header contains zero bytes, so it was built with an explicit length of 18. A shorter
    // chunk stops the test here.
    ASSERT_GE(chunk.size(), header.size());
    EXPECT_EQ(chunk.substr(0, header.size()), header);
}

}  // namespace
