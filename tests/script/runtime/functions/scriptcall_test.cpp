// The calling frame of script functions and the argument helpers: missing
// arguments, agents by name or number, controllers, handle script objects and
// bounded text.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "script/scriptresourcetest.h"

namespace scriptcall_test {

// What the function under test saw.
struct Seen {
    int mCount = 0;
    std::string mText;
    // The -1 here and in mInteger, and the true in mFlag and mHasThird, are values that a call
    // without arguments must not report (0 and false). A field the probe failed to store therefore
    // shows up as a failure instead of passing for a null result.
    float mNumber = -1;
    int32_t mInteger = -1;
    bool mFlag = true;
    Symbol mSymbol;
    bool mHasThird = true;
};
Seen gSeen;

// Reads (string, number, integer, [boolean], symbol) and answers two values.
int LuaProbe(lua_State* L) {
    ScriptCallFrame frame(L);
    gSeen.mCount = frame.ArgCount();
    gSeen.mText = frame.GetString(1).c_str();
    gSeen.mNumber = frame.GetNumber(2);
    gSeen.mInteger = frame.GetInteger(3);
    gSeen.mFlag = frame.GetBoolean(4);
    gSeen.mSymbol = frame.GetSymbol(5);
    gSeen.mHasThird = frame.Has(3);
    // The arguments are copied out before this call, the text into a std::string of its own,
    // because the frame is then reused for the answers. A call with five arguments must still
    // return just the two values pushed below.
    frame.Clear();
    lua_pushstring(L, "done");
    lua_pushinteger(L, gSeen.mCount);
    return frame.Results();
}

// The agents the lookup knows: the name "5" only.
Agent* const kAgent = reinterpret_cast<Agent*>(uintptr_t(0x5000));
// The tests only compare the returned pointer, so kAgent needs no Agent behind it. A number, a
// string and a Symbol must all reach this lookup as the same name to be found.
Agent* FindAgent(Symbol name) { return name == Symbol("5") ? kAgent : nullptr; }

class ScriptCalls : public ScriptResourceTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptResourceTest::SetUp();
        // gSeen is a global and outlives a test, so it goes back to its starting values here;
        // otherwise a probe that never ran could pass on the values of the test before.
        gSeen = Seen();
        lua_register(L, "Probe", &LuaProbe);
    }
    void TearDown() override {
        // The services are set for the whole process, not for one state. Clearing them lets the
        // next test start without an agent lookup, which the first check of the agent test depends
        // on.
        ScriptHooks::SetAgentServices({});
        ScriptResourceTest::TearDown();
    }
};

// Numbers an int32 cannot hold (NaN, infinities, out of range) give the
// caller's fallback; the rest truncate toward zero.
TEST(ScriptNumbers, OnlyNumbersAnInt32HoldsConvert) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double mNumber;
        int32_t mExpected;
    } cases[] = {{0.0, 0},           {2.9, 2},           {-2.9, -2},          {2147483647.0, 2147483647},
                 {-2147483648.0, INT32_MIN},             {2147483648.0, -7},  {-2147483649.0, -7},
                 {nan, -7},          {inf, -7},          {-inf, -7}};
    // The fallback -7 is a value that no convertible case gives, so a result of -7 can only be the
    // fallback. The edges are exact in a double: 2147483647 converts, and one more falls back.
    for (const auto& c : cases) EXPECT_EQ(ScriptNumberToInt32(c.mNumber, -7), c.mExpected) << c.mNumber;
}

TEST_F(ScriptCalls, MissingArgumentsReadAsTheirNullResults) {
    EXPECT_EQ(Run("return Probe()"), (std::vector<std::string>{"done", "0"}));
    EXPECT_EQ(gSeen.mCount, 0);
    EXPECT_EQ(gSeen.mText, "");
    EXPECT_EQ(gSeen.mNumber, 0.0f);
    EXPECT_EQ(gSeen.mInteger, 0);
    EXPECT_FALSE(gSeen.mFlag);
    EXPECT_EQ(gSeen.mSymbol, Symbol());
    EXPECT_FALSE(gSeen.mHasThird);
}

TEST_F(ScriptCalls, ArgumentsOfEveryKind) {
    // The arguments deliberately have the wrong types: the number 12 reads as text, the text '2.5'
    // as a number, and -3.9 is cut to -3, not rounded to -4. The 0 reads as true because in Lua
    // only nil and false are false.
    EXPECT_EQ(Run("return Probe(12, '2.5', -3.9, 0, 'Door')"), (std::vector<std::string>{"done", "5"}));
    EXPECT_EQ(gSeen.mText, "12");
    EXPECT_EQ(gSeen.mNumber, 2.5f);
    EXPECT_EQ(gSeen.mInteger, -3);
    EXPECT_TRUE(gSeen.mFlag);
    EXPECT_EQ(gSeen.mSymbol, Symbol("Door"));
    EXPECT_TRUE(gSeen.mHasThird);
    // A table has no text and no number, so it reads like an argument that was not given. The
    // fields were filled by the call above, so these checks also show that they were overwritten.
    Run("Probe({}, {}, {}, nil, {})");
    EXPECT_EQ(gSeen.mText, "");
    EXPECT_EQ(gSeen.mNumber, 0.0f);
    EXPECT_FALSE(gSeen.mFlag);
}

TEST_F(ScriptCalls, ANumberNamesAnAgentByItsText) {
    lua_pushnumber(L, 5);
    // No lookup is installed yet, so even a usable name finds no agent and the answer is null.
    EXPECT_EQ(ScriptGetAgentArg(L, -1), nullptr);
    ScriptHooks::AgentServices services;
    services.mpFindAgent = &FindAgent;
    ScriptHooks::SetAgentServices(services);
    EXPECT_EQ(ScriptGetAgentArg(L, -1), kAgent);
    // lua_tolstring turns a number into a string inside its stack slot. The argument must still be
    // a number afterwards, so the helper may not leave that conversion behind in the caller's
    // slot.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    lua_pushstring(L, "5");
    EXPECT_EQ(ScriptGetAgentArg(L, -1), kAgent);
    ScriptManager::PushSymbol(L, Symbol("5"));
    EXPECT_EQ(ScriptGetAgentArg(L, -1), kAgent);
    lua_pushstring(L, "6");
    EXPECT_EQ(ScriptGetAgentArg(L, -1), nullptr);
    lua_pushboolean(L, 1);
    EXPECT_EQ(ScriptGetAgentArg(L, -1), nullptr);
    EXPECT_EQ(ScriptGetSceneArg(L, -1), nullptr);
    lua_settop(L, 0);
}

TEST_F(ScriptCalls, AVectorTableIsReplacedInItsSlot) {
    Run("v = {x = 1}");
    lua_getglobal(L, "v");
    Vector3 out;
    // Reading {x = 1} fills the absent y and z with 0. It also has a side effect: slot 1 holds a
    // Vector3 userdata afterwards in place of the table, so code that needs the table itself must
    // fetch it again.
    ASSERT_TRUE(ScriptManager::GetVector3(L, 1, out));
    EXPECT_EQ(out, Vector3(1, 0, 0));
    EXPECT_TRUE(ScriptManager::IsVector3Userdata(L, 1));
    lua_settop(L, 0);
}

TEST_F(ScriptCalls, AControllerFromItsScriptObjectOnly) {
    auto* controller = new PlaybackController();
    // The test holds a reference of its own, so the controller stays alive whatever the script
    // side does with it until the count is lowered at the end.
    controller->ModifyRefCount(1);
    ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
    EXPECT_EQ(LuaGetPlaybackController(L, -1), controller);
    lua_newtable(L);
    EXPECT_EQ(LuaGetPlaybackController(L, -1), nullptr);
    // A handle script object of another type reports and gives null.
    PropertySet stored;
    StoreSet("thing.prop", stored);
    const Handle<PropertySet> handle = scripttest::NamedSet("thing.prop");
    EXPECT_GT(LuaPushHandleScriptObject(L, handle), 0);
    EXPECT_EQ(LuaGetPlaybackController(L, -1), nullptr);
    lua_settop(L, 0);
    // The order matters: the state closes first, while the controller is still referenced, then
    // the test's reference is dropped, and only then are unreferenced controllers deleted.
    ScriptManager::Shutdown();
    controller->ModifyRefCount(-1);
    PlaybackController::DeleteUnreferenced();
}

TEST_F(ScriptCalls, AHandlesScriptObjectIsPushedWithoutLoading) {
    PropertySet stored;
    StoreSet("lazy.prop", stored);
    const Handle<PropertySet> handle = scripttest::NamedSet("lazy.prop");
    const int top = LuaPushHandleScriptObject(L, handle);
    EXPECT_EQ(top, 1);
    EXPECT_FALSE(handle.GetObjectInfo()->IsLoaded());
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, -1);
    ASSERT_NE(so, nullptr);
    // The script object wraps the handle's object info and not the set, which is why nothing had
    // to be loaded to push it.
    EXPECT_EQ(so->GetObject(), handle.GetObjectInfo());
    EXPECT_EQ(ScriptPushHandle(L, handle), 2);  // the stack top
    // Pushing the same handle again gives the identical Lua object, so scripts can compare sets
    // with == and use them as table keys.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // An empty handle pushes nothing and answers 0, so the stack keeps its two entries. A caller
    // that must return a value has to push nil itself.
    EXPECT_EQ(LuaPushHandleScriptObject(L, HandleBase()), 0);
    EXPECT_EQ(ScriptPushHandle(L, HandleBase()), 0);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

TEST_F(ScriptCalls, TextIsBoundedTo256Bytes) {
    char buffer[256];
    EXPECT_EQ(FormatToBuffer256(buffer, "%s-%d", "ab", 7), 4);
    EXPECT_STREQ(buffer, "ab-7");
    const std::string longText(400, 'x');
    // The answer is the number of characters stored, 255 of the 400, with the last byte kept for
    // the terminator. snprintf would answer 400 here.
    EXPECT_EQ(FormatToBuffer256(buffer, "%s", longText.c_str()), 255);
    EXPECT_EQ(buffer[255], '\0');
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
}

}  // namespace scriptcall_test
