// The one agent-setup callback list as scripts fill it: registering and
// removing functions, the list's growth, and the callbacks running once per
// agent set up in a scene, also after the script state was made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "scene/scenetest.h"

class AgentSetupCallbacks : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The shell's engine functions, as start-up binds them before the state.
        GameEngine::RegisterScriptFunctions();
        Rebuild();
    }
    // The script state made again, as a reset does.
    void Rebuild() {
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        lua_register(L, "Rec", &scenetest::luaRec);
    }
    std::vector<std::string> RunText(const std::string& text) {
        std::vector<std::string> out;
        for (const String& value : ScriptManager::RunString(String(text.c_str()), false))
            out.emplace_back(value.c_str());
        return out;
    }
    static int32_t Count() { return ScriptManager::GetAgentSetupCallbacks().GetSize(); }
};

TEST_F(AgentSetupCallbacks, RegistrationsAreRemovedOneAtATimeAndReleased) {
    RunText("f = function(agent) end g = function(agent) end "
            "EngineAddOnAgentSetupCallback(f) EngineAddOnAgentSetupCallback(g) EngineAddOnAgentSetupCallback(f)");
    ASSERT_EQ(Count(), 3);
    const int32_t g = ScriptManager::GetAgentSetupCallbacks()[1];
    EXPECT_EQ(RunText("return EngineRemoveOnAgentSetupCallback(f)"), std::vector<std::string>{"true"});
    EXPECT_EQ(Count(), 2) << "the gap is closed";
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks()[0], g);
    EXPECT_EQ(RunText("return EngineRemoveOnAgentSetupCallback(f)"), std::vector<std::string>{"true"});
    EXPECT_EQ(RunText("return EngineRemoveOnAgentSetupCallback(f)"), std::vector<std::string>{"false"});
    EXPECT_EQ(RunText("return EngineRemoveOnAgentSetupCallback(function() end)"),
              std::vector<std::string>{"false"});
    EXPECT_EQ(Count(), 1) << "an unknown function leaves the list";
    // The released references are free for reuse: the registry slot of g
    // is the only one still held.
    lua_rawgeti(L, LUA_REGISTRYINDEX, g);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
}

TEST_F(AgentSetupCallbacks, TheListGrowsByItsCapacity) {
    // The state was made again: the list starts with no storage.
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbacks().GetCapacity(), 0);
    RunText("EngineAddOnAgentSetupCallback(function() Rec('cb', 1) end)");
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().GetCapacity(), 8);
    RunText("for i = 2, 8 do EngineAddOnAgentSetupCallback(function() Rec('cb', i) end) end");
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().GetCapacity(), 8);
    RunText("EngineAddOnAgentSetupCallback(function() Rec('cb', 9) end)");
    EXPECT_EQ(Count(), 9);
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks().GetCapacity(), 16);
    for (int32_t ref : ScriptManager::GetAgentSetupCallbacks()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        EXPECT_TRUE(lua_isfunction(L, -1)) << "nothing lost in the growth";
        lua_pop(L, 1);
    }
}

TEST_F(AgentSetupCallbacks, EveryAgentSetUpCallsTheCallbacksOnceAfterAStateRebuild) {
    StoreScene("town.scene", {"lamp", "guard"});
    RunText("EngineAddOnAgentSetupCallback(function(agent) Rec('stale', agent) end)");
    Rebuild();
    EXPECT_EQ(Count(), 0) << "the rebuild released the old state's references";
    RunText("EngineAddOnAgentSetupCallback(function(agent) Rec('cb', agent) end) "
            "EngineAddOnAgentSetupCallback(nil)");
    ASSERT_NE(OpenNow("town.scene"), nullptr);
    std::vector<std::string> calls;
    for (const std::string& e : Events("stale"))
        calls.push_back(e);
    EXPECT_TRUE(calls.empty());
    for (const std::string& e : Events("cb"))
        calls.push_back(e);
    EXPECT_EQ(calls.size(), 3u) << "the scene agent, lamp and guard, once each; the nil entry skipped";
    for (const char* agent : {"town.scene", "lamp", "guard"}) {
        int32_t seen = 0;
        for (const std::string& e : calls)
            seen += e.find(agent) != std::string::npos ? 1 : 0;
        EXPECT_EQ(seen, 1) << agent;
    }
}
