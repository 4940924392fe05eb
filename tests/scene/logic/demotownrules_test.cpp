// The demo town's rule file read end to end: converted from the demo's
// sources, loaded by name, and driven from a script through the rule
// functions: the action group's key table, a run-once rule fired once, and
// its test false afterwards.
#include <gtest/gtest.h>

#include <string>

#include "scene/demotown.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "scene/scenetest.h"

#ifdef QV_QVMETA_CONVERT

namespace demotownrules_test {

float gTownRulesNow = 0.0f;
float TownRulesNow() { return gTownRulesNow; }

class DemoTownRules : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
        demotown::Install(location.get(), &TownRulesNow);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        SceneTest::TearDown();
        demotown::Uninstall(savedInput);
    }
    const InputAgentServices savedInput = GetInputAgentServices();
};

TEST_F(DemoTownRules, AScriptReadsFiresAndTestsTheTownsRunOnceRule) {
    // The rule's action sets the Door agent's trigger switch: the town is open.
    ASSERT_NE(OpenNow("demo_town.scene"), nullptr);
    Handle<Rules> rules(ResourceAddress(Symbol("demo_town.rules")), GetMetaClassDescription<Rules>());
    ASSERT_NE(rules.GetObject(), nullptr);
    ASSERT_EQ(rules->GetRuleMap().size(), 1u);
    Rule* door = rules->GetRuleMap().begin()->second;
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->mFlags.Test(Rule::eRunOnce));
    Ptr<ScriptObject> so = ScriptManager::GetScriptObject(door, GetMetaClassDescription<Rule>());
    so->PushTable(L);
    lua_setglobal(L, "door");
    scenetest::ExpectLuaTrue(L,
                             "local group = RuleGetActions(door).actions local name, item = next(group.items) "
                             "local count = 0 for k, v in pairs(item.keys) do count = count + 1 "
                             "if v.action ~= '=' or v.negated ~= false then return false end end "
                             "return name == 'Door' and count >= 1 and RuleGetConditions(door) == nil");
    scenetest::ExpectLuaTrue(L, "local before = RuleTestCondition(door) RuleExecute(door) "
                                "return before == true and RuleTestCondition(door) == false");
    EXPECT_FALSE(door->IsActive());
    lua_pushnil(L);
    lua_setglobal(L, "door");
    so = nullptr;
}

}  // namespace demotownrules_test

#endif
