// An agent's script table: without the agent-metatable preference it is a
// plain table holding "mProps"; with it, AgentMetaTable reads and writes the
// agent's property keys and keeps every other field raw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/scene/world/scenes/scene.h"
#include "scene/scenetest.h"

namespace luaagenttable_test {

const Symbol kSpeed("Speed");

struct ChunkCase {
    const char* mpChunk;
    const char* mpResult;
};

}  // namespace luaagenttable_test

class LuaAgentTables : public SceneTest {
protected:
    void OpenYard(bool agentMetatable) {
        ScriptManager::SetAgentMetatableEnabled(agentMetatable);
        PropertySet props;
        props.SetKeyValue(luaagenttable_test::kSpeed, 2.0f);
        StoreSet("class_props.prop", props);
        Scene yard;
        yard.mName = "yard.scene";
        yard.AddAgentInfo(String("yard.scene"), scripttest::NamedSet(scenetest::kClassFile));
        yard.AddAgentInfo(String("bob"), scripttest::NamedSet("class_props.prop"));
        StoreScene(yard);
        ASSERT_NE(OpenNow("yard.scene"), nullptr);
        bob = scenetest::Find("bob");
        ASSERT_NE(bob, nullptr);
        Run("bob = AgentFind('bob')");
    }
    void TearDown() override {
        Run("bob = nil");
        ScriptManager::SetAgentMetatableEnabled(false);
        SceneTest::TearDown();
    }
    void ExpectChunks(const std::vector<luaagenttable_test::ChunkCase>& cases) {
        for (const luaagenttable_test::ChunkCase& c : cases)
            EXPECT_EQ(Run1(c.mpChunk), c.mpResult) << c.mpChunk;
    }
    float OwnSpeed() {
        // New keys of the agent set are written to its redirect target.
        const float* speed = bob->mhAgentProps.GetObject()->GetRedirectTarget()->GetKeyValue<float>(
            luaagenttable_test::kSpeed, false);
        return speed ? *speed : -1.0f;
    }

    Agent* bob = nullptr;
};

TEST_F(LuaAgentTables, WithoutThePreferenceTheTableHoldsMPropsAndNoMetatable) {
    OpenYard(false);
    ExpectChunks({
        {"return getmetatable(bob) == nil", "true"},
        {"return rawequal(rawget(bob, 'mProps'), AgentGetProperties('bob'))", "true"},
        // No metatable: property keys are not fields of the table.
        {"return bob.Speed == nil", "true"},
        {"bob.Speed = 5 return rawget(bob, 'Speed')", "5"},
        {"return AgentFind('bob') == bob", "true"},
    });
    EXPECT_EQ(OwnSpeed(), -1.0f);
}

TEST_F(LuaAgentTables, WithThePreferenceTheAgentMetatableReachesTheProperties) {
    OpenYard(true);
    ExpectChunks({
        {"return rawequal(getmetatable(bob), debug.getregistry().AgentMetaTable)", "true"},
        {"return rawget(bob, 'mProps') == nil", "true"},
        // "mProps" is the agent's set, stored raw once read.
        {"return rawequal(bob.mProps, AgentGetProperties('bob'))", "true"},
        {"return rawequal(rawget(bob, 'mProps'), AgentGetProperties('bob'))", "true"},
        // Keys of the set or its parents read through; others are nil.
        {"return bob.Speed", "2"},
        {"return bob.Nope == nil", "true"},
        // A key the set has is written into it, not into the table.
        {"bob.Speed = 5 return rawget(bob, 'Speed') == nil and bob.Speed == 5", "true"},
        // Any other field is kept raw, and a raw field is read first.
        {"bob.custom = 7 return rawget(bob, 'custom')", "7"},
        {"bob.custom = 8 return bob.custom", "8"},
        {"return AgentFind('bob') == bob", "true"},
    });
    EXPECT_EQ(OwnSpeed(), 5.0f);
}
