// The script library's rule and container functions in the booted demo,
// over the demo's own files: one script reads the town's run-once rule
// (demo_town.rules) — its action group's key table —, fires it once and
// finds its test false afterwards, then lists an array key of the demo's
// layouts.prop (a set holding a value of every stored kind) with the
// container functions.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <string>

#include "demoboot.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/scene/logic/rules.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"

namespace demobootscriptutility_test {
namespace {

// The empty scene gets a trigger agent named as the town's door, whose
// switch the rule's action group turns off.
const char* const kScript =
    "local stand_in = AgentCreate('Door', 'module_trigger.prop') "
    "local actions = RuleGetActions(door).actions "
    "local agent, item = next(actions.items) "
    "local keys = 0 for _, key in pairs(item.keys) do keys = keys + 1 end "
    "local before = RuleTestCondition(door) "
    "RuleExecute(door) "
    "local after = RuleTestCondition(door) "
    "local textures = PropertyGet('layouts.prop', 'texture array') "
    "return string.format('%s %s %d %s %s %s | %d %s %s %s', tostring(stand_in ~= nil), agent, keys, tostring(RuleGetConditions(door)), "
    "tostring(before), tostring(after), ContainerGetNumElements(textures), "
    "TypeName(ContainerGetElement(textures, 0)), ContainerGetElementName(textures, 0), "
    "tostring(ContainerGetElement(textures, 1)))";

class DemoBootScriptUtility : public demoboot::DemoBootTest {};

TEST_F(DemoBootScriptUtility, AScriptFiresTheTownsRuleAndListsALayoutsArray) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    std::string answer;
    bool inactive = false;
    const int code = boot.Run([&](int32_t frame) {
        if (frame < 3) return false;
        Handle<Rules> rules(ResourceAddress(Symbol("demo_town.rules")), GetMetaClassDescription<Rules>());
        Rules* set = rules.GetObject();
        if (!set || set->GetRuleMap().size() != 1) {
            answer = "no town rules";
            return true;
        }
        Rule* door = set->GetRuleMap().begin()->second;
        lua_State* L = ScriptManager::GetState();
        Ptr<ScriptObject> so = ScriptManager::GetScriptObject(door, GetMetaClassDescription<Rule>());
        so->PushTable(L);
        lua_setglobal(L, "door");
        answer = demoboot::RunChunk(L, kScript);
        inactive = !door->IsActive();
        lua_pushnil(L);
        lua_setglobal(L, "door");
        so = nullptr;
        return true;
    });
    EXPECT_EQ(code, 0);
    // The rule switches the door's trigger off; it has no conditions (no
    // condition table), so it tests true until it has run once.
    EXPECT_EQ(answer, "true Door 1 nil true false | 1 Handle<K7Texture> 0 nil");
    EXPECT_TRUE(inactive) << "a run-once rule stays off once fired";
}

}  // namespace
}  // namespace demobootscriptutility_test
