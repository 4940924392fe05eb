// Lua values as JSON: the writer's forms (arrays, objects, numbers, Symbols,
// script objects, cycles, depth) and the reader's (comments, digit keys,
// narrowed numbers, Symbol texts, nesting against the Lua stack).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/values/httpjson.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "script/scripttest.h"

namespace httpjson_test {

// Tests work through two helpers. Write evaluates a Lua expression and returns the JSON of its
// result; Read parses JSON into the global "r", which later Lua snippets inspect through Run1.
// Both helpers clear the Lua stack on entry and on exit, so a test that pushes values itself has
// to clear them before it counts on stack positions.
class HttpJsonTest : public ScriptTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptTest::SetUp();
    }
    // The JSON of the value the Lua expression gives.
    std::string Write(const std::string& expression) {
        lua_settop(L, 0);
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), LUA_OK);
        // One result is requested, so index -1 holds a value even when the expression yields nil.
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        HttpJson json;
        const String text = json.ToJson(L, -1);
        lua_settop(L, 0);
        return text.c_str();
    }
    // Parses the text into the global "r"; false (and the error) on failure.
    bool Read(const std::string& text, std::string* error = nullptr) {
        lua_settop(L, 0);
        HttpJson json(L);
        const bool ok = json.ParseToLua(text.c_str(), text.size());
        if (error) *error = json.GetError().c_str();
        if (ok) {
            // A successful parse leaves exactly one value, which lua_setglobal then pops. After a
            // failure "r" still holds whatever an earlier Read put there.
            EXPECT_EQ(lua_gettop(L), 1);
            lua_setglobal(L, "r");
        }
        // Also drops anything a failed parse left on the stack.
        lua_settop(L, 0);
        return ok;
    }
};

TEST_F(HttpJsonTest, ScalarsArraysAndObjects) {
    // An empty table has no key to tell an array from an object; the array form is chosen.
    EXPECT_EQ(Write("{}"), "[]");
    EXPECT_EQ(Write("{10, 20, 30}"), "[10,20,30]");
    EXPECT_EQ(Write("true"), "true");
    EXPECT_EQ(Write("nil"), "null");
    EXPECT_EQ(Write("'a\"b'"), "\"a\\\"b\"");
    EXPECT_EQ(Write("{name = 'x'}"), "{\"name\":\"x\"}");
    EXPECT_EQ(Write("{{1}, {a = false}}"), "[[1],{\"a\":false}]");
    // A function has no JSON form and becomes null, even at the top level.
    EXPECT_EQ(Write("print"), "null");
}

// Shows where the two number forms meet: 1234567 has seven digits but lies below 2^24 = 16777216,
// so all are kept, while 33554432 = 2^25 lies above it and falls back to six digits. JSON has no
// infinity or NaN, so those become null.
TEST_F(HttpJsonTest, NumbersAreWrittenInTheShortGeneralForm) {
    // Six significant digits, as the C "%g" form gives them; a whole number
    // a float holds exactly (up to 2^24) with all its digits.
    const struct {
        const char* mExpression;
        const char* mJson;
    } cases[] = {
        {"3", "3"},
        {"-3", "-3"},
        {"0.5", "0.5"},
        {"2.5", "2.5"},
        {"0.1", "0.1"},
        {"1/3", "0.333333"},
        {"999999", "999999"},
        {"1234567", "1234567"},
        {"-16777216", "-16777216"},
        {"33554432", "3.35544e+07"},
        {"1e30", "1e+30"},
        {"0.00001", "1e-05"},
        {"{0.25, -1e-10}", "[0.25,-1e-10]"},
        {"1/0", "null"},
        {"-1/0", "null"},
        {"0/0", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(Write(c.mExpression), c.mJson) << c.mExpression;
    EXPECT_TRUE(Read("[0.1]"));
    // The text 0.1 is narrowed to the same float as the Lua literal, so the two compare equal.
    EXPECT_EQ(Run1("return r[1] == 0.1"), "true");
}

// The keys must cover 1 to n without a gap, and '2' counts as 2. A lone key 2 leaves index 1
// empty, so that table is written as an object.
TEST_F(HttpJsonTest, KeysOneToNAsNumbersOrNumericStringsMakeAnArray) {
    const struct {
        const char* mExpression;
        const char* mJson;
    } cases[] = {
        {"{['1'] = 'a'}", "[\"a\"]"},
        {"{'a', ['2'] = 'b'}", "[\"a\",\"b\"]"},
        {"{[2] = 'b'}", "{\"2\":\"b\"}"},
        {"{['x'] = 1}", "{\"x\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Write(c.mExpression), c.mJson) << c.mExpression;
}

TEST_F(HttpJsonTest, StringsEscapeQuotesBackslashesAndControlBytesOnly) {
    // Two layers of escaping apply, C++ first and then Lua: the Lua string holds a quote, a
    // backslash and the five control bytes that have a short JSON escape.
    EXPECT_EQ(Write("'\"\\\\\\b\\f\\n\\r\\t'"), "\"\\\"\\\\\\b\\f\\n\\r\\t\"");
    // Lua's decimal escapes \1 and \31 are the bytes 0x01 and 0x1F, which have no short form and
    // get four uppercase hex digits. The slash, 0x7F and 0x80 go through unchanged.
    EXPECT_EQ(Write("'\\1\\31 /\\127\\128'"), "\"\\u0001\\u001F /\x7f\x80\"");
}

TEST_F(HttpJsonTest, NumberKeysAreWrittenAsTheirDigitsAndReadBackAsNumbers) {
    const std::string text = Write("{[1] = 'a', [3] = 'c'}");
    // Lua does not define the order in which a table is traversed, so either order of the pairs is
    // accepted.
    EXPECT_TRUE(text == "{\"1\":\"a\",\"3\":\"c\"}" || text == "{\"3\":\"c\",\"1\":\"a\"}") << text;
    ASSERT_TRUE(Read(text));
    EXPECT_EQ(Run1("return r[1] .. r[3]"), "ac");
    EXPECT_EQ(Run1("return r['1']"), "nil");
    EXPECT_EQ(Write("{[1.5] = true}"), "{\"1.5\":true}");
    // Keys of other kinds leave their pair out.
    EXPECT_EQ(Write("{[true] = 1}"), "{}");
}

// Only a table that is still being written further up counts as a cycle. The shared s is finished
// before its second use and is written again in full, while t inside t becomes null.
TEST_F(HttpJsonTest, ASharedSubtableIsWrittenAtEachFieldAndACycleAsNull) {
    EXPECT_EQ(Write("(function() local s = {1}; return {s, s} end)()"), "[[1],[1]]");
    EXPECT_EQ(Write("(function() local t = {1}; t[2] = t; return t end)()"), "[1,null]");
    EXPECT_EQ(Write("(function() local t = {}; t.self = {up = t}; return t end)()"),
              "{\"self\":{\"up\":null}}");
}

TEST_F(HttpJsonTest, NestingPastTheGeneratorsDepthStaysValidJson) {
    // The loop nests 300 tables inside the outer one, more than kMaxDepth levels. Reading the
    // result back shows that every opened bracket was closed.
    const std::string text = Write(
        "(function() local t = {}; local c = t; for i = 1, 300 do c[1] = {}; c = c[1] end; "
        "return t end)()");
    ASSERT_TRUE(Read(text)) << text.substr(0, 200);
    EXPECT_EQ(text.find('['), 0u);
    EXPECT_NE(text.find("null"), std::string::npos);
    // As many levels of arrays as the generator takes, then null.
    EXPECT_EQ(text, std::string(HttpJson::kMaxDepth, '[') + "null" + std::string(HttpJson::kMaxDepth, ']'));
}

TEST_F(HttpJsonTest, SymbolsAndScriptObjects) {
    ScriptManager::PushSymbol(L, Symbol(uint64_t(255)));
    lua_setglobal(L, "s");
    // The Symbol's 64-bit value is padded to 16 uppercase hex digits: 255 becomes
    // 00000000000000FF.
    EXPECT_EQ(Write("s"), "\"#symbol:00000000000000FF\"");
    DCArray<int32_t> numbers;
    ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int32_t>>());
    lua_setglobal(L, "c");
    EXPECT_EQ(Write("c"), "\"#scriptObject:1\"");
    ScriptManager::PushVector3(L, Vector3(1, 2, 3));
    lua_setglobal(L, "v");
    // The vector has no JSON form here and becomes null, yet it keeps its place in the array.
    EXPECT_EQ(Write("{v}"), "[null]");
    {
        DCArray<int32_t> brief;
        ScriptManager::PushValue(L, &brief, GetMetaClassDescription<DCArray<int32_t>>());
        lua_setglobal(L, "dead");
        // rawget takes the userdata out of the container's table and puts it into a plain one. The
        // writer treats alias as a script object because of that key alone.
        Run("alias = {__ScriptObject = rawget(dead, '__ScriptObject')}");
        EXPECT_EQ(Write("alias"), "\"#scriptObject:1\"");
    }
    // The script object was deleted with its container: a table still holding
    // its userdata is null; its own table lost the key and is a plain table.
    EXPECT_EQ(Write("{alias}"), "[null]");
    EXPECT_EQ(Write("{dead}"), "[[]]");
    // Lets go of the globals while the container behind c still exists.
    Run("c = nil; alias = nil; dead = nil");
}

TEST_F(HttpJsonTest, SymbolTextsReadBackAsSymbols) {
    ASSERT_TRUE(
        Read("[\"#symbol:00000000000000FF\", \"#symbol:ff\", \"#symbol:GG\", \"#scriptObject:1\", "
             "\"#symbol:00000000000000000F\", \"#symbol:\"]"));
    lua_getglobal(L, "r");
    lua_rawgeti(L, -1, 1);
    ASSERT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1).GetCRC(), 255u);
    // The first element now lies on top of r, which has moved to index -2.
    lua_rawgeti(L, -2, 2);
    ASSERT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1).GetCRC(), 255u);
    lua_settop(L, 0);
    // GG is not hexadecimal, so the element stays an ordinary string, as does the script object
    // text below.
    EXPECT_EQ(Run1("return type(r[3]) .. r[3]"), "string#symbol:GG");
    EXPECT_EQ(Run1("return r[4]"), "#scriptObject:1");
    // More than 16 digits keep the low 64 bits; no digits give the empty Symbol.
    lua_getglobal(L, "r");
    lua_rawgeti(L, -1, 5);
    ASSERT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1).GetCRC(), 0xFu);
    lua_rawgeti(L, -2, 6);
    ASSERT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_TRUE(ScriptManager::GetSymbolFromStack(L, -1).IsEmpty());
    lua_settop(L, 0);
    // Nineteen digits: the leading 123 is shifted out and the last sixteen remain.
    ASSERT_TRUE(Read("\"#symbol:123456789abcdef0123\""));
    lua_getglobal(L, "r");
    ASSERT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1).GetCRC(), 0x456789ABCDEF0123ull);
    lua_settop(L, 0);
}

TEST_F(HttpJsonTest, DigitKeysBecomeNumbers) {
    ASSERT_TRUE(Read("{\"12\": true, \"a1\": true, \"99999999999999999999999\": 1}"));
    EXPECT_EQ(Run1("return r[12]"), "true");
    EXPECT_EQ(Run1("return r['12']"), "nil");
    EXPECT_EQ(Run1("return r.a1"), "true");
    // Two number keys are expected, 12 and the long run of nines, which is kept as a number
    // although no integer type holds it.
    EXPECT_EQ(
        Run1("local n = 0; for k in pairs(r) do if type(k) == 'number' then n = n + 1 end end; return n"),
        "2");
}

TEST_F(HttpJsonTest, ADigitKeyBeyondTheFloatsRangeIsAnInfiniteKey) {
    // 95 twos make about 2.2e94, far above the largest float (about 3.4e38), so the key becomes
    // infinity. 3000000000 exceeds a signed 32-bit integer, but a float holds it exactly.
    ASSERT_TRUE(Read("{\"" + std::string(95, '2') + "\": 3, \"3000000000\": 4}"));
    EXPECT_EQ(Run1("return r[1/0]"), "3");
    EXPECT_EQ(Run1("return r[3e9]"), "4");
    // Keys out of the integer range index tables as any other number.
    EXPECT_EQ(Run1("local t = {}; t[1e10] = 1; t[1/0] = 2; t[-1/0] = 3; t[-3e9] = 4; "
                   "return t[1e10] + t[1/0] + t[-1/0] + t[-3e9]"),
              "10");
    // Pins what the integer conversions give for infinity, a value neither result type can
    // represent.
    lua_pushnumber(L, HUGE_VALF);
    EXPECT_EQ(lua_tounsignedx(L, -1, nullptr), 0u);
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), PTRDIFF_MIN);
    lua_settop(L, 0);
}

TEST_F(HttpJsonTest, NumbersAreNarrowedToTheEnginesFloat) {
    ASSERT_TRUE(Read("[16777217, 4294967296, 1e400, -0.25]"));
    lua_getglobal(L, "r");
    lua_rawgeti(L, -1, 1);
    // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even neighbour 16777216.
    EXPECT_EQ(lua_tonumberx(L, -1, nullptr), 16777216.0f);
    lua_settop(L, 0);
    EXPECT_EQ(Run1("return r[2] == 2^32"), "true");
    // 1e400 overflows to infinity instead of failing the parse.
    EXPECT_EQ(Run1("return r[3] == 1/0"), "true");
    EXPECT_EQ(Run1("return r[4]"), "-0.25");
}

TEST_F(HttpJsonTest, NullElementsAreDroppedAndTheNextTakesTheirIndex) {
    ASSERT_TRUE(Read("[1, null, 3]"));
    // The index advances only for kept elements: 1 goes to r[1], 3 goes to r[2], and the length is
    // 2.
    EXPECT_EQ(Run1("return r[1] .. ' ' .. r[2] .. ' ' .. tostring(r[3]) .. ' ' .. #r"), "1 3 nil 2");
    ASSERT_TRUE(Read("{\"a\": null, \"b\": [null, [null, 2]]}"));
    // The null field "a" leaves no key, so one pair is counted. In "b" both nulls vanish, which
    // gives {{2}}.
    EXPECT_EQ(Run1("local n = 0; for _ in pairs(r) do n = n + 1 end; return n .. ' ' .. r.b[1][1]"), "1 2");
    ASSERT_TRUE(Read("[null, null]"));
    EXPECT_EQ(Run1("return next(r) == nil"), "true");
    // A later duplicate key replaces the earlier one.
    ASSERT_TRUE(Read("{\"k\": 1, \"k\": 2}"));
    EXPECT_EQ(Run1("return r.k"), "2");
}

TEST_F(HttpJsonTest, CommentsAndScalarsAtTheTop) {
    ASSERT_TRUE(Read("// a comment\n{\"x\": /* inline */ 1}"));
    EXPECT_EQ(Run1("return r.x"), "1");
    ASSERT_TRUE(Read("\"text\""));
    EXPECT_EQ(Run1("return r"), "text");
    ASSERT_TRUE(Read("  false "));
    EXPECT_EQ(Run1("return r"), "false");
}

TEST_F(HttpJsonTest, InvalidTextFailsWithAnError) {
    std::string error;
    EXPECT_FALSE(Read("{\"x\": }", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Read("[1, 2", &error));
    // The bytes FF FE are not valid UTF-8.
    EXPECT_FALSE(Read("\"\xff\xfe\"", &error));
    EXPECT_FALSE(Read("", &error));
    // Without a Lua state even valid text is refused.
    EXPECT_FALSE(HttpJson().ParseToLua("[]", 2));
}

TEST_F(HttpJsonTest, AnArrayDeeperThanTheLuaStackFailsCleanly) {
    const std::string text(600000, '[');
    std::string error;
    EXPECT_FALSE(Read(text, &error));
    // The brackets are never closed either, but the error names the stack: the depth limit is hit
    // before the end of the text.
    EXPECT_NE(error.find("deeper than the Lua stack"), std::string::npos) << error;
    // The state goes on working.
    EXPECT_EQ(Run1("return 1 + 1"), "2");
    ASSERT_TRUE(Read("[[1]]"));
}

TEST_F(HttpJsonTest, ATableRoundTrips) {
    ScriptManager::PushSymbol(L, Symbol("Door"));
    lua_setglobal(L, "door");
    const std::string text = Write("{n = 3, s = 'str', b = true, list = {1, 2, {deep = 'x'}}, sym = door}");
    ASSERT_TRUE(Read(text)) << text;
    EXPECT_EQ(Run1("return r.n .. r.s .. tostring(r.b) .. r.list[2] .. r.list[3].deep"), "3strtrue2x");
    // The Symbol passes through its "#symbol:" text and still compares equal to the original.
    EXPECT_EQ(Run1("return r.sym == door"), "true");
}

}  // namespace httpjson_test
