// Rule sets: runs in name order, run-once rules and failing actions, the
// inactive result, renaming onto a name, and the file: the committed
// fixtures (the rules-file fuzz seeds) are what the engine writes, and read
// back keyed by name with their run-once state bound; the description's
// members and the rule map's equivalence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace rules_test {

const Symbol kRulesDoor("rules door");
const Symbol kRulesLight("rules light");
const Symbol kRulesInactive(Rule::kInactiveKey);

// An item of the group that sets (or, in a condition, tests) the key.
void RulesEntry(LogicGroup& group, const char* item, Symbol key, int32_t value) {
    group.GetItem(String(item), true)->SetKeyValue(key, value);
}

std::string RulesFileOf(Rules& rules) {
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&rules, GetMetaClassDescription<Rules>(), false);
    return std::string(bytes.begin(), bytes.end());
}

int32_t RulesRead(const std::string& bytes, Rules& rules) {
    MetaStream stream;
    const containertest::Bytes raw(bytes.begin(), bytes.end());
    if (!stream.Attach(containertest::MemoryOf(raw), MetaStream::eMode_Read, nullptr)) return -1;
    return Meta::PerformOperation(&rules, GetMetaClassDescription<Rules>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

// "open door" opens the door once; "light" lights up while the door is open
// and otherwise puts the light out.
void MakeDoorRules(Rules& rules) {
    Rule* light = rules.GetOrCreateRule(String("light"));
    light->mRuntimePropName = "rules light state";
    RulesEntry(light->mConditions, "", kRulesDoor, 1);
    RulesEntry(light->mActions, "", kRulesLight, 1);
    RulesEntry(light->mElse, "", kRulesLight, 0);
    Rule* open = rules.GetOrCreateRule(String("open door"));
    open->mRuntimePropName = "rules open door state";
    open->ToggleRunOnce();
    RulesEntry(open->mActions, "", kRulesDoor, 1);
}

}  // namespace rules_test

using namespace rules_test;

class RuleSets : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        handle = logic.GetHandleToSelf();
        // Actions change only keys the logic set has.
        logic.SetKeyValue(kRulesDoor, int32_t(0));
        logic.SetKeyValue(kRulesLight, int32_t(0));
    }
    void TearDown() override {
        SaveLoadManager::ClearRuntimeProperties(true);
        SceneTest::TearDown();
    }
    int32_t Value(Symbol key) {
        const int32_t* value = logic.GetKeyValue<int32_t>(key);
        return value ? *value : -1;
    }

    PropertySet logic;
    Handle<PropertySet> handle;
};

TEST_F(RuleSets, RulesRunInByteOrderOfTheirNames) {
    Rules rules;
    // "b" needs what "a" does first.
    Rule* b = rules.GetOrCreateRule(String("b"));
    RulesEntry(b->mConditions, "", kRulesDoor, 1);
    RulesEntry(b->mActions, "", kRulesLight, 1);
    Rule* a = rules.GetOrCreateRule(String("a"));
    RulesEntry(a->mActions, "", kRulesDoor, 1);
    EXPECT_EQ(rules.GetOrCreateRule(String("a")), a);
    rules.SetLogicProperties(handle);
    rules.Execute();
    EXPECT_EQ(Value(kRulesLight), 1);
}

TEST_F(RuleSets, ARunOnceRuleStopsAfterItsFirstSuccessAndAFailureKeepsItActive) {
    Rules rules;
    MakeDoorRules(rules);
    Rules loaded;
    ASSERT_EQ(RulesRead(RulesFileOf(rules), loaded), eMetaOp_Succeed);
    Rule* openRead = loaded.FindRule(String("open door"));
    ASSERT_NE(openRead, nullptr);
    // Without a logic set the actions fail: still active.
    openRead->SetLogicProperties(Handle<PropertySet>());
    EXPECT_FALSE(openRead->ExecuteActions());
    EXPECT_TRUE(openRead->IsActive());
    loaded.SetLogicProperties(handle);
    // "light" runs first, while the door is still shut.
    loaded.Execute();
    EXPECT_EQ(Value(kRulesDoor), 1);
    EXPECT_EQ(Value(kRulesLight), 0);
    EXPECT_FALSE(openRead->IsActive());
    loaded.Execute();
    EXPECT_EQ(Value(kRulesLight), 1);
    // Inactive: its groups are left alone and report success.
    logic.SetKeyValue(kRulesDoor, int32_t(0));
    EXPECT_FALSE(openRead->TestConditions());
    EXPECT_TRUE(openRead->ExecuteActions());
    EXPECT_TRUE(openRead->ExecuteElse());
    loaded.Execute();
    EXPECT_EQ(Value(kRulesDoor), 0);
    EXPECT_EQ(Value(kRulesLight), 0);
}

TEST_F(RuleSets, RenamingOntoANameLeavesOnlyTheMovedRule) {
    Rules rules;
    Rule* first = rules.GetOrCreateRule(String("first"));
    rules.GetOrCreateRule(String("second"));
    rules.RenameRule(String("first"), String("second"));
    ASSERT_EQ(rules.GetRuleMap().size(), 1u);
    EXPECT_EQ(rules.FindRule(String("second")), first);
    EXPECT_EQ(first->mName, String("second"));
    rules.RenameRule(String("missing"), String("other"));
    rules.ToggleRuleRunOnce(String("missing"));
    rules.RemoveRule(String("missing"));
    rules.ToggleRuleRunOnce(String("second"));
    EXPECT_TRUE(first->mFlags.Test(Rule::eRunOnce));
    rules.RemoveRule(String("second"));
    EXPECT_TRUE(rules.GetRuleMap().empty());
}

TEST_F(RuleSets, ActivityIsAFlagNoRunReads) {
    Rules rules;
    EXPECT_TRUE(rules.mFlags.Test(Rules::eNotActive));
    rules.SetActive(true);
    EXPECT_FALSE(rules.mFlags.Test(Rules::eNotActive));
    RulesEntry(rules.GetOrCreateRule(String("a"))->mActions, "", kRulesDoor, 7);
    rules.SetLogicProperties(handle);
    rules.SetActive(false);
    rules.Execute();
    EXPECT_EQ(Value(kRulesDoor), 7);
}

TEST_F(RuleSets, TheFixturesAreWhatTheEngineWritesAndReadBackByName) {
    Rules empty;
    const std::string emptyFile = RulesFileOf(empty);
    ExpectCommittedSeed("scene/rules", "empty.rules", emptyFile);
    Rules rules;
    MakeDoorRules(rules);
    rules.SetActive(true);
    const std::string file = RulesFileOf(rules);
    ExpectCommittedSeed("scene/rules", "door.rules", file);
    // Writing marks the set, as reading does.
    EXPECT_TRUE(rules.mFlags.Test(Rules::eNotActive));

    // A runtime set that already says inactive keeps it; a fresh one gets false.
    SaveLoadManager::GetRuntimeProperties(Symbol("rules open door state"))->SetKeyValue(kRulesInactive, true);
    Rules read;
    read.SetActive(true);
    ASSERT_EQ(RulesRead(file, read), eMetaOp_Succeed);
    EXPECT_TRUE(read.mFlags.Test(Rules::eNotActive));
    std::vector<String> names;
    for (const auto& [name, rule] : read.GetRuleMap()) {
        names.push_back(name);
        EXPECT_EQ(rule->mName, name);
    }
    EXPECT_EQ(names, (std::vector<String>{"light", "open door"}));
    EXPECT_FALSE(read.FindRule(String("open door"))->IsActive());
    Rule* light = read.FindRule(String("light"));
    EXPECT_TRUE(light->IsActive());
    const bool* fresh = light->GetRuntimeProperties()->GetKeyValue<bool>(kRulesInactive);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(*fresh);
    // Both now carry the mark the read and the write left.
    EXPECT_EQ(RulesFileOf(read), RulesFileOf(rules));

    // Reading again replaces each rule of the same name.
    ASSERT_EQ(RulesRead(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.GetRuleMap().size(), 2u);
    Rules none;
    ASSERT_EQ(RulesRead(emptyFile, none), eMetaOp_Succeed);
    EXPECT_TRUE(none.GetRuleMap().empty());
    // A file cut short reads as a failure.
    Rules cut;
    EXPECT_NE(RulesRead(file.substr(0, file.size() - 9), cut), eMetaOp_Succeed);
}

TEST_F(RuleSets, TheDescriptionListsTheRuleMapAsItsContainerInstanceButNeverStreamsIt) {
    MetaClassDescription* d = GetMetaClassDescription<Rules>();
    std::vector<std::string> names;
    MetaMemberDescription* map = nullptr;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        names.emplace_back(m->mName);
        if (names.back() == "mRuleMap") map = m;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mFlags", "mhLogicProps", "mRuleMap"}));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->mFlags & MetaFlag_NotSerialized, 0u);
    ASSERT_NE(map->mMemberType, nullptr);
    EXPECT_STREQ(map->mMemberType->mTypeName,
                 "class Map<class String,class Rule * __ptr64,struct std::less<class String> >");
    // The map's own description is the container instance's; the member's
    // flag alone keeps it out of the member walk.
    EXPECT_TRUE(map->mMemberType->HasFlags(MetaFlag_Container));
    EXPECT_EQ(map->mMemberType,
              MetaClassDescription::FindByTypeSymbol(Symbol("Map<String,Rule * __ptr64,less<String> >")));
    // The stored layout is the two streamed members alone.
    const SerializedVersionInfo* layout = d->GetVersionInfo();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->mMembers.size(), 2u);
    EXPECT_EQ(layout->mMembers[1].mName, "mhLogicProps");

    // Equivalent sets have the same names with equivalent rules.
    Rules a, b;
    MakeDoorRules(a);
    MakeDoorRules(b);
    const auto equal = [&](Rules& x, Rules& y) {
        EquivalenceRequest request{false, &y};
        Meta::PerformOperation(&x, d, nullptr, MetaOperation_Equivalence, &request);
        return request.mbEqual;
    };
    EXPECT_TRUE(equal(a, b));
    b.FindRule(String("light"))->mAgentCategory = "other";
    EXPECT_FALSE(equal(a, b));
    b.RemoveRule(String("light"));
    EXPECT_FALSE(equal(a, b));
}

// The rule script functions over a rule's script object: a run-once rule
// fired twice, the test that turns false after it, the group tables with
// their texts, an empty else group, and a missing rule.
// The rule-set functions over a named set: the activity switch (a missing
// second argument counts as false; a name of another type names no set) and
// a run in name order, which reads no activity.
TEST_F(RuleSets, TheRuleSetFunctionsSwitchAndRunANamedSet) {
    Rules rules;
    MakeDoorRules(rules);
    const std::string bytes = RulesFileOf(rules);
    WriteFile("door.rules", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Run("RulesSetActive('door', true)");
    const Handle<Rules> door(ResourceAddress(Symbol("door.rules")), GetMetaClassDescription<Rules>());
    Rules* loaded = door.GetObject();
    ASSERT_NE(loaded, nullptr);
    const struct {
        const char* call;
        bool inactive;
    } kSwitches[] = {
        {"RulesSetActive('door', false)", true},     {"RulesSetActive('door.rules', 1)", false},
        {"RulesSetActive('door')", true},            {"RulesSetActive('door', 'yes')", false},
        {"RulesSetActive('door.prop', false)", false}, {"RulesSetActive('nothing', false)", false},
        {"RulesSetActive(nil, false)", false},
    };
    for (const auto& c : kSwitches) {
        EXPECT_EQ(Run1(c.call), "(none)") << c.call;
        EXPECT_EQ(loaded->mFlags.Test(Rules::eNotActive), c.inactive) << c.call;
    }
    Run("RulesSetActive('door', false)");
    loaded->SetLogicProperties(handle);
    // "light" runs first, while the door is still shut; "open door" runs once.
    Run("RulesExecute('door')");
    EXPECT_EQ(Value(kRulesDoor), 1);
    EXPECT_EQ(Value(kRulesLight), 0);
    Run("RulesExecute('door.rules')");
    EXPECT_EQ(Value(kRulesLight), 1);
    logic.SetKeyValue(kRulesDoor, int32_t(0));
    Run("RulesExecute('door') RulesExecute('nothing') RulesExecute()");
    EXPECT_EQ(Value(kRulesDoor), 0);
    EXPECT_EQ(Value(kRulesLight), 0);
}

TEST_F(RuleSets, ARulesArgumentTakesTheRulesExtensionAndRefusesAnotherType) {
    Rules rules;
    MakeDoorRules(rules);
    const std::string bytes = RulesFileOf(rules);
    WriteFile("door.rules", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const struct {
        const char* chunk;  // leaves the argument on the stack
        const char* name;   // the record the handle points at; null for none
    } kArgs[] = {
        {"return 'door'", "door.rules"},
        {"return 'door.rules'", "door.rules"},
        {"return 'door.prop'", nullptr},
        {"return nil", nullptr},
        {"return 12", nullptr},
    };
    for (const auto& c : kArgs) {
        SCOPED_TRACE(c.chunk);
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0);
        Handle<Rules> out(ResourceAddress(Symbol("stale.rules")), GetMetaClassDescription<Rules>());
        LuaGetRulesHandle(out, L, lua_gettop(L));
        lua_settop(L, 0);
        if (c.name) {
            EXPECT_EQ(out.GetObjectName(), Symbol(c.name));
            EXPECT_NE(out.GetObject(), nullptr);
        } else {
            EXPECT_EQ(out.GetObject(), nullptr);
            EXPECT_NE(out.GetObjectName(), Symbol("stale.rules")) << "the out handle is cleared first";
        }
    }
}

TEST_F(RuleSets, ScriptFunctionsFireTestAndDescribeARule) {
    Rules rules;
    MakeDoorRules(rules);
    Rule* light = rules.GetOrCreateRule(String("light"));
    light->mConditions.GetItem(String(""), true)->mKeyComparisonList[kRulesDoor] = 4;
    light->mActions.GetItem(String(""), true)->mKeyActionList[kRulesLight] = 1;
    light->mActions.GetItem(String(""), true)->mKeyNegateList[kRulesLight] = true;
    Rules loaded;
    ASSERT_EQ(RulesRead(RulesFileOf(rules), loaded), eMetaOp_Succeed);
    loaded.SetLogicProperties(handle);
    Rule* open = loaded.FindRule(String("open door"));
    Rule* lit = loaded.FindRule(String("light"));
    ASSERT_TRUE(open && lit);
    Ptr<ScriptObject> openObject = ScriptManager::GetScriptObject(open, GetMetaClassDescription<Rule>());
    Ptr<ScriptObject> lightObject = ScriptManager::GetScriptObject(lit, GetMetaClassDescription<Rule>());
    openObject->PushTable(L);
    lua_setglobal(L, "open");
    lightObject->PushTable(L);
    lua_setglobal(L, "light");

    // Keys are Symbol userdata: found by value, not by identity.
    scenetest::ExpectLuaTrue(L, "function KeyOf(item, name) for k, v in pairs(item.keys) do "
                                "if SymbolToCRC(k) == SymbolToCRC(name) then return v end end end return true");
    scenetest::ExpectLuaTrue(L, "return RuleTestCondition(open) == true and RuleTestCondition({}) == true");
    scenetest::ExpectLuaTrue(L, "RuleExecute(open) return RuleTestCondition(open) == false");
    EXPECT_EQ(Value(kRulesDoor), 1);
    logic.SetKeyValue(kRulesDoor, int32_t(0));
    scenetest::ExpectLuaTrue(L, "RuleExecute(open) RulePerformActions(open) return true");
    EXPECT_EQ(Value(kRulesDoor), 0);

    scenetest::ExpectLuaTrue(L, "return RuleGetElse(open) == nil and RuleGetConditions(open) == nil and "
                     "RuleGetActions(open) ~= nil and RuleGetActions({}) == nil");
    scenetest::ExpectLuaTrue(L,
                  "local c = RuleGetConditions(light).conditions local _, item = next(c.items) "
                  "local key = KeyOf(item, 'rules door') "
                  "return c.operator == 'and' and c.name == '0' and key.negated == false and "
                  "key.comparison == '>=' and key.value == 1 and key.action == nil and "
                  "#item.referenceKeys == 0");
    scenetest::ExpectLuaTrue(L,
                  "local _, item = next(RuleGetActions(light).actions.items) "
                  "local a = KeyOf(item, 'rules light') "
                  "return a.action == '+=' and a.negated == true and a.value == 1 and a.comparison == nil");
    scenetest::ExpectLuaTrue(L, "local _, item = next(RuleGetElse(light)['else'].items) "
                     "local e = KeyOf(item, 'rules light') "
                     "return e.action == '=' and e.value == 0");
    scenetest::ExpectLuaTrue(L, "return select('#', RulesEdit('x'), RulesAddAgentSelectionFilter('a', 'b')) == 1");
    lua_pushnil(L);
    lua_setglobal(L, "open");
    lua_pushnil(L);
    lua_setglobal(L, "light");
    openObject = nullptr;
    lightObject = nullptr;
    ScriptManager::Shutdown();
}
