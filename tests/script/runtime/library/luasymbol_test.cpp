// The symbol, checksum, colour and random-number script functions driven
// from Lua: Symbols from and to names, decimal and Base64 text, the CRC-32 of
// four texts, colour tables, and the script random generator shared with
// math.random.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <ctime>
#include <string>
#include <vector>

#include "gameengine/core/math/random.h"
#include "gameengine/core/text/symbol.h"
#include "script/scripttest.h"

namespace luasymbol_test {
namespace {

class LuaSymbolTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        saved = Random::ScriptGenerator();
        // Shows a Symbol (or anything else) as its decimal value, so cases
        // compare Symbols as text.
        ASSERT_EQ(Run1("function S(s) if s == nil then return 'nil' end return SymbolToCRC(s) end"), "(none)");
    }
    void TearDown() override {
        Random::ScriptGenerator() = saved;
        ScriptTest::TearDown();
    }
    // The first result of the text as a number.
    double Number(const std::string& text) {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_loadstring(L, text.c_str()), LUA_OK) << text;
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK) << text;
        const double value = lua_tonumberx(L, -1, nullptr);
        lua_settop(L, top);
        return value;
    }
    Random saved;
};

std::string Decimal(uint64_t value) { return std::to_string(value); }

TEST_F(LuaSymbolTest, SymbolsConvertToAndFromNamesAndDecimalAndBase64Text) {
    struct Case {
        const char* script;
        std::string expected;
    };
    const Case cases[] = {
        {"return S(StringToSymbol('Hello World'))", Decimal(Symbol("hello world").GetCRC())},
        {"return S(StringToSymbol('HELLO world')) == S(StringToSymbol('hello WORLD'))", "true"},
        {"return S(StringToSymbol())", "0"},
        // The Symbol kind takes a name as well as a Symbol value.
        {"return SymbolToCRC('abc')", Decimal(Symbol("abc").GetCRC())},
        {"return SymbolToCRC()", "0"},
        {"return S(CRCToSymbol('  42'))", "42"},
        {"return S(CRCToSymbol('+7'))", "7"},
        {"return S(CRCToSymbol('12abc'))", "12"},
        {"return S(CRCToSymbol('abc'))", "0"},
        {"return S(CRCToSymbol())", "0"},
        {"return S(CRCToSymbol('99999999999999999999999'))", "18446744073709551615"},
        // Twelve characters with one "=" decode to eight bytes, most
        // significant first.
        {"return S(Base64ToSymbol('ASNFZ4mrze8='))", Decimal(0x0123456789ABCDEFull)},
        {"return S(Base64ToSymbol('AAAAAAAAAA=='))", "nil"},  // seven bytes
        {"return S(Base64ToSymbol('AAAAAAAAAAAA'))", "nil"},  // nine bytes
        {"return S(Base64ToSymbol('ASNFZ4mrze8'))", "nil"},   // not a multiple of four
        {"return S(Base64ToSymbol(''))", "nil"},
        {"return S(Base64ToSymbol())", "nil"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> out = Run(c.script);
        ASSERT_FALSE(out.empty()) << c.script;
        EXPECT_EQ(out[0], c.expected) << c.script;
    }
    // No name is kept for a Symbol.
    EXPECT_EQ(Run("return SymbolToString(StringToSymbol('abc')), SymbolToString('abc')"),
              (std::vector<std::string>{"", ""}));
}

TEST_F(LuaSymbolTest, EveryValueSurvivesTheDecimalRoundTrip) {
    for (const uint64_t value : std::vector<uint64_t>{0ull, 1ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFEDCBA9876543210ull,
                           0xFFFFFFFFFFFFFFFFull, Symbol("Guybrush").GetCRC()}) {
        const std::string text = Decimal(value);
        EXPECT_EQ(Run1("return SymbolToCRC(CRCToSymbol('" + text + "'))"), text);
        EXPECT_EQ(Run1("return S(CRCToSymbol(SymbolToCRC(CRCToSymbol('" + text + "'))))"), text);
    }
}

TEST_F(LuaSymbolTest, TheChecksumCoversTheFourTextsInOrderAsASignedFloat) {
    struct Case {
        const char* script;
        double expected;
    };
    // CRC-32 of "abcd" is 0xED82CD11: negative as a signed integer, and
    // rounded to a float's 24 bits.
    const Case cases[] = {
        {"return gic('', '', '', '')", 0.0},
        {"return gic()", 0.0},
        {"return gic('abcd', '', '', '')", -310194912.0},
        {"return gic('a', 'b', 'c', 'd')", -310194912.0},
        {"return gic('ab', nil, 'cd', {})", -310194912.0},
        {"return gic('The quick', ' brown', ' fox')", -1220184832.0},
        {"return gic('d', 'c', 'b', 'a') == gic('a', 'b', 'c', 'd')", 0.0},  // false reads as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(c.script), c.expected) << c.script;
}

TEST_F(LuaSymbolTest, ColorBuildsATableWithoutClamping) {
    struct Case {
        const char* args;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"1, 0, 0", {"1", "0", "0", "1"}},
        {"2, -1, 0.5, 0.25", {"2", "-1", "0.5", "0.25"}},
        {"", {"0", "0", "0", "1"}},
        {"1, 1, 1, nil", {"1", "1", "1", "0"}},  // a fourth argument, though nil
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(std::string("local c = Color(") + c.args + ") return c.r, c.g, c.b, c.a"), c.expected)
            << c.args;
}

TEST_F(LuaSymbolTest, TheRandomFunctionsDrawFromTheScriptGenerator) {
    Run("RandomSeed(7)");
    Random expected;
    expected.SetSeed(7, 0, 0, 0);
    EXPECT_EQ(Random::ScriptGenerator(), expected);

    EXPECT_EQ(Number("return RandomInt(5, 1)"), double(1 + expected.NextUInt() % 5));
    EXPECT_EQ(Number("return RandomFloat(2, 4)"), double(2.0f + float(expected.NextUInt()) * 2.0f * 0x1p-32f));
    EXPECT_EQ(Number("return RandomFloat(4, 2)"), double(4.0f + float(expected.NextUInt()) * -2.0f * 0x1p-32f));
    EXPECT_EQ(Number("return RandomInt(-3.9, 2.9)"), double(-3 + int32_t(expected.NextUInt() % 6)));
    EXPECT_EQ(Random::ScriptGenerator(), expected) << "one draw per call";

    // The same seed gives the same sequence from these and the library's
    // random function alike.
    const char* sequence =
        "RandomSeed(12345) local t = {} for i = 1, 4 do "
        "t[#t + 1] = RandomInt(0, 1000) t[#t + 1] = RandomFloat(0, 1) t[#t + 1] = math.random(100) end "
        "return table.concat(t, ' ')";
    EXPECT_EQ(Run1(sequence), Run1(sequence));
}

TEST_F(LuaSymbolTest, RandomIntKeepsToItsBoundsInEitherOrder) {
    struct Case {
        const char* args;
        int32_t lo;
        int32_t hi;
    };
    const Case cases[] = {{"5, 1", 1, 5}, {"1, 5", 1, 5}, {"3, 3", 3, 3}, {"-2, -4", -4, -2}, {"", 0, 0},
                          // A span beyond the signed range: unsigned arithmetic.
                          {"-2000000000, 2000000000", -2000000000, 2000000000}};
    Run("RandomSeed(99)");
    for (const Case& c : cases) {
        const std::string script = std::string("local lo, hi, seen = math.huge, -math.huge, {} for i = 1, 300 do "
                                               "local v = RandomInt(") +
                                   c.args +
                                   ") seen[v] = true lo = math.min(lo, v) hi = math.max(hi, v) end "
                                   "local n = 0 for _ in pairs(seen) do n = n + 1 end return lo, hi, n";
        const std::vector<std::string> out = Run(script);
        ASSERT_EQ(out.size(), 3u) << c.args;
        EXPECT_GE(std::stod(out[0]), double(c.lo)) << c.args;
        EXPECT_LE(std::stod(out[1]), double(c.hi)) << c.args;
        if (int64_t(c.hi) - c.lo < 10) {
            EXPECT_EQ(std::stod(out[0]), double(c.lo)) << c.args;
            EXPECT_EQ(std::stod(out[1]), double(c.hi)) << c.args;
            EXPECT_EQ(std::stoi(out[2]), c.hi - c.lo + 1) << "every value comes up: " << c.args;
        }
    }
}

TEST_F(LuaSymbolTest, SeedZeroSeedsFromTheClock) {
    const uint32_t before = uint32_t(std::time(nullptr));
    EXPECT_TRUE(Run("RandomSeed(0)").empty());
    const uint32_t after = uint32_t(std::time(nullptr));
    bool matched = false;
    for (uint32_t seconds = before; seconds <= after; ++seconds) {
        Random clock;
        clock.SetSeed(seconds, 0, 0, 0);
        matched = matched || Random::ScriptGenerator() == clock;
    }
    EXPECT_TRUE(matched) << "seeded with the calendar time in seconds, not the default state";
    EXPECT_FALSE(Random::ScriptGenerator() == Random());
}

}  // namespace
}  // namespace luasymbol_test
