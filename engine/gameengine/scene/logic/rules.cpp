// Rule sets: their rules by name, running them, the serializer that stores
// the names as one set and then each rule inside one block, and the
// description of the rule map.
#include "gameengine/scene/logic/rules.h"

#include <lua.h>

#include <set>
#include <utility>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/scriptmanager.h"

// Keeps rules in a map ordered by name and owns them through raw pointers, so copying a set clones
// its rules and dropping or replacing an entry deletes the old one. Execute walks that map and
// lets each rule run its actions or its else group. The serializer handles the names first and the
// rules after them in the same order, which tells a read which rule comes next. The Lua functions
// resolve their argument to a set or a rule before clearing the stack, and BindScriptFunctions
// publishes them by name.
Rules::Rules() : mhLogicProps(GameEngine::GetGameLogicProps()) { mFlags.Set(eNotActive); }

Rules::Rules(const Rules& other) { *this = other; }

// Copies the rules themselves, so neither set can delete the other's. The self check comes first
// because Clear would otherwise delete the very rules to be copied. Null entries are not carried
// over.
Rules& Rules::operator=(const Rules& other) {
    if (this == &other) return *this;
    Clear();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    for (const auto& [name, rule] : other.mRuleMap)
        if (rule) mRuleMap[name] = new Rule(*rule);
    return *this;
}

Rules::~Rules() { Clear(); }

void Rules::Clear() {
    for (auto& [name, rule] : mRuleMap)
        delete rule;
    mRuleMap.clear();
}

Rule* Rules::FindRule(const String& name) const {
    auto it = mRuleMap.find(name);
    return it == mRuleMap.end() ? nullptr : it->second;
}

Rule* Rules::GetOrCreateRule(const String& name) {
    Rule*& slot = mRuleMap[name];
    if (!slot) {
        slot = new Rule();
        slot->mName = name;
        // The Rule constructor linked the global game-logic set; this rule set may have been given
        // another one.
        slot->SetLogicProperties(mhLogicProps);
    }
    return slot;
}

void Rules::RemoveRule(const String& name) {
    auto it = mRuleMap.find(name);
    if (it == mRuleMap.end()) return;
    delete it->second;
    mRuleMap.erase(it);
}

void Rules::RenameRule(const String& oldName, const String& newName) {
    auto it = mRuleMap.find(oldName);
    if (it == mRuleMap.end() || oldName == newName) return;
    // Erasing the entry frees only the map's node, so the rule is picked up first and survives
    // under its new name. Renaming "a" to "b" while "b" exists leaves one entry, "b", holding the
    // former "a".
    Rule* rule = it->second;
    mRuleMap.erase(it);
    if (rule) rule->mName = newName;
    // The rule displaced from the new name would be owned by nobody.
    Rule*& slot = mRuleMap[newName];
    delete slot;
    slot = rule;
}

void Rules::ToggleRuleRunOnce(const String& name) {
    if (Rule* rule = FindRule(name)) rule->ToggleRunOnce();
}

void Rules::SetLogicProperties(const Handle<PropertySet>& logicProps) {
    mhLogicProps = logicProps;
    for (auto& [name, rule] : mRuleMap)
        if (rule) rule->SetLogicProperties(logicProps);
}

void Rules::SetActive(bool active) {
    if (active)
        mFlags.Clear(eNotActive);
    else
        mFlags.Set(eNotActive);
}

void Rules::Execute() {
    // Each rule is tested just before it runs, so with a shared logic set the assignments of "a"
    // are already visible to the conditions of "b".
    for (auto& [name, rule] : mRuleMap) {
        if (!rule) continue;
        // Inactive rules take the else branch too, but Rule::Run returns before applying anything
        // for them.
        if (rule->IsActive() && rule->mConditions.Evaluate(rule->GetLogicProperties()))
            rule->ExecuteActions();
        else
            rule->ExecuteElse();
    }
}

int32_t Rules::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
    auto* rules = static_cast<Rules*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!rules || !stream) return eMetaOp_Fail;
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    stream->BeginBlock();
    // The rules follow in the order of this set, so its fixed ordering is what pairs each rule
    // with its name on a read.
    Set<String> names;
    if (stream->IsWrite())
        for (const auto& [name, rule] : rules->mRuleMap)
            names.insert(name);
    result = Meta::PerformOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr,
                                    ::MetaOperation_Serialize, stream);
    if (result != eMetaOp_Succeed)
        SceneLog("a rule set's rule names did not %s", stream->IsRead() ? "read" : "write");
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    // A failure ends the loop instead of returning, so EndBlock is still reached and matches
    // BeginBlock. On a read, rules whose names are not in the stream stay: a set with "a" and "b"
    // that reads "b" and "c" ends with the old "a", a new "b" and "c".
    for (auto it = names.begin(); it != names.end() && result == eMetaOp_Succeed; ++it) {
        Rule* rule = nullptr;
        if (stream->IsRead()) {
            rule = new Rule();
            // A second read of a name replaces the rule; the old one goes.
            Rule*& slot = rules->mRuleMap[*it];
            delete slot;
            // Stored before its contents are read, so the map already owns it if that read fails.
            slot = rule;
        } else {
            rule = rules->FindRule(*it);
        }
        if (!rule) continue;
        result = Meta::PerformOperation(rule, ruleType, nullptr, ::MetaOperation_Serialize, stream);
        if (result != eMetaOp_Succeed)
            SceneLog("rule \"%s\" of a rule set did not read or write", it->c_str());
    }
    stream->EndBlock();
    // A set that has just been read starts as not active, whatever flag the stream held.
    rules->mFlags.Set(eNotActive);
    return result;
}

// Two maps are equivalent with the same names and equivalent rules.
template <>
int32_t Map<String, Rule*>::MetaOperation_Equivalence(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    const auto* a = static_cast<const Rules::RuleMap*>(object);
    const auto* b = static_cast<const Rules::RuleMap*>(request->mpOther);
    // Equal sizes let the two iterators below advance together without j running past its end. A
    // missing map makes the result false here, so the loop is not entered.
    request->mbEqual = a && b && a->size() == b->size();
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    for (auto i = a ? a->begin() : Rules::RuleMap::const_iterator(), j = b ? b->begin() : i;
         request->mbEqual && a && i != a->end(); ++i, ++j) {
        // Both maps are in name order, so the first differing name settles it: {a, b} against {a,
        // c} stops at the second entry. The negations compare only whether each side has a rule.
        if (i->first != j->first || !i->second != !j->second) {
            request->mbEqual = false;
        } else if (i->second) {
            EquivalenceRequest rule{false, j->second};
            Meta::PerformOperation(i->second, ruleType, nullptr, ::MetaOperation_Equivalence, &rule);
            request->mbEqual = rule.mbEqual;
        }
    }
    return request->mbEqual ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- script functions -------------------------------------------------------------

namespace {

Rules* RulesArg(lua_State* L, int index) {
    if (lua_gettop(L) < index) return nullptr;
    Handle<Rules> handle;
    LuaGetRulesHandle(handle, L, index);
    return handle.GetObject();
}

int luaRulesExecute(lua_State* L) {
    Rules* rules = RulesArg(L, 1);
    lua_settop(L, 0);
    if (rules) rules->Execute();
    return 0;
}

int luaRulesSetActive(lua_State* L) {
    Rules* rules = RulesArg(L, 1);
    // Lua treats only nil and false as false, so 0 activates the set, while a missing second
    // argument deactivates it.
    const bool active = lua_gettop(L) >= 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (rules) rules->SetActive(active);
    return 0;
}

// One key of an item: negation, the comparison (conditions) or the action
// (actions), and the value the item gives it.
void LuaPushLogicKeyTable(lua_State* L, LogicGroup::LogicItem& item, Symbol key, int32_t groupType) {
    // Each value is pushed above the table, which puts the table at -2 until lua_setfield pops the
    // value. A group type that is neither condition nor action gets only "negated" and "value".
    lua_createtable(L, 0, 3);
    lua_pushboolean(L, item.IsNegated(key));
    lua_setfield(L, -2, "negated");
    if (groupType == LogicGroup::eType_Condition) {
        lua_pushstring(L, item.GetComparisonText(key));
        lua_setfield(L, -2, "comparison");
    } else if (groupType == LogicGroup::eType_Action) {
        lua_pushstring(L, item.GetActionText(key));
        lua_setfield(L, -2, "action");
    }
    ScriptManager::PushPropertyKeyValue(L, &item, key);
    lua_setfield(L, -2, "value");
}

// The rule is fetched before the frame is cleared, because it comes from stack slot 1. Scripts get
// the group's table wrapped under the field name, or nil when the rule is missing or the group is
// empty.
int PushRuleGroup(lua_State* L, LogicGroup* (*pick)(Rule& rule), const char* field) {
    ScriptCallFrame frame(L);
    Rule* rule = LuaGetRule(L, 1);
    frame.Clear();
    LogicGroup* group = rule ? pick(*rule) : nullptr;
    if (group && !group->IsEmpty()) {
        lua_createtable(L, 0, 1);
        LuaPushLogicGroupTable(L, *group);
        lua_setfield(L, -2, field);
    } else {
        lua_pushnil(L);
    }
    return frame.Results();
}

int luaRuleExecute(lua_State* L) {
    Rule* rule = LuaGetRule(L, 1);
    lua_settop(L, 0);
    if (rule) rule->Execute();
    return 0;
}

int luaRuleGetActions(lua_State* L) {
    return PushRuleGroup(L, [](Rule& rule) { return &rule.mActions; }, "actions");
}

int luaRuleGetConditions(lua_State* L) {
    return PushRuleGroup(L, [](Rule& rule) { return &rule.mConditions; }, "conditions");
}

int luaRuleGetElse(lua_State* L) {
    return PushRuleGroup(L, [](Rule& rule) { return &rule.mElse; }, "else");
}

int luaRulePerformActions(lua_State* L) {
    // Skips the conditions, but an inactive rule still does nothing and a successful run-once rule
    // still becomes inactive.
    Rule* rule = LuaGetRule(L, 1);
    lua_settop(L, 0);
    if (rule) rule->ExecuteActions();
    return 0;
}

// A missing rule tests true, as scripts written against the engine expect.
int luaRuleTestCondition(lua_State* L) {
    Rule* rule = LuaGetRule(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, rule ? rule->TestConditions() : true);
    return 1;
}

}  // namespace

void LuaGetRulesHandle(Handle<Rules>& out, lua_State* L, int index) {
    const HandleBase found = ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<Rules>());
    out.Clear();
    out.SetObjectInfo(found.GetObjectInfo());
}

Rule* LuaGetRule(lua_State* L, int index) {
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index);
    if (!so || !so->GetObject()) return nullptr;
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        // The recorded type is checked before loading, so a handle to another kind of object is
        // reported and not loaded.
        if (info->mpType != GetMetaClassDescription<Rule>()) {
            ScriptManager::ReportCurrentError();
            return nullptr;
        }
        info->EnsureIsLoaded();
        return static_cast<Rule*>(info->GetObject());
    }
    if (so->GetType() == GetMetaClassDescription<Rule>()) return static_cast<Rule*>(so->GetObject());
    ScriptManager::ReportCurrentError();
    return nullptr;
}

void LuaPushLogicGroupTable(lua_State* L, LogicGroup& group) {
    // Asked for at each level because the function recurses. The item path holds seven values at
    // its deepest here: group, items, item, keys, key symbol, key table and one field's value.
    lua_checkstack(L, 8);
    lua_createtable(L, 0, 3);
    const bool nested = group.mLogicGroups.GetSize() > 0;
    // Child groups take precedence: when there are some, their operator is reported and the
    // function returns before the items. A code other than eOperator_And comes out as "or".
    const int32_t op = nested ? group.mGroupOperator : group.mOperator;
    lua_pushstring(L, op == LogicGroup::eOperator_And ? "and" : "or");
    lua_setfield(L, -2, "operator");
    lua_pushlstring(L, group.mName.c_str(), group.mName.size());
    lua_setfield(L, -2, "name");
    if (nested) {
        lua_createtable(L, group.mLogicGroups.GetSize(), 0);
        for (int32_t i = 0; i < group.mLogicGroups.GetSize(); ++i) {
            LuaPushLogicGroupTable(L, group.mLogicGroups[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "groups");
        return;
    }
    lua_newtable(L);
    for (auto& [name, item] : group.mItems) {
        lua_createtable(L, 0, 2);
        lua_createtable(L, item.mReferenceKeyList.GetSize(), 0);
        for (int32_t i = 0; i < item.mReferenceKeyList.GetSize(); ++i) {
            const String& reference = item.mReferenceKeyList[i];
            lua_pushlstring(L, reference.c_str(), reference.size());
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "referenceKeys");
        lua_newtable(L);
        std::set<uint64_t> keys;
        item.GetKeys(keys, true);
        for (uint64_t key : keys) {
            // The symbol becomes the table key and the table pushed next its value; lua_settable
            // takes both off and finds the keys table at -3.
            ScriptManager::PushSymbol(L, Symbol(key));
            LuaPushLogicKeyTable(L, item, Symbol(key), group.mType);
            lua_settable(L, -3);
        }
        lua_setfield(L, -2, "keys");
        lua_setfield(L, -2, name.c_str());
    }
    lua_setfield(L, -2, "items");
}

void Rules::BindScriptFunctions() {
    // A name that cannot be bound is logged and the remaining ones are still tried.
    for (auto [name, function] :
         {std::pair{"RuleExecute", &luaRuleExecute}, std::pair{"RuleGetActions", &luaRuleGetActions},
          std::pair{"RuleGetConditions", &luaRuleGetConditions}, std::pair{"RuleGetElse", &luaRuleGetElse},
          std::pair{"RulePerformActions", &luaRulePerformActions},
          std::pair{"RuleTestCondition", &luaRuleTestCondition},
          std::pair{"RulesAddAgentSelectionFilter", &ScriptAnswerNothing},
          std::pair{"RulesEdit", &ScriptAnswerNothing}, std::pair{"RulesExecute", &luaRulesExecute},
          std::pair{"RulesSetActive", &luaRulesSetActive}})
        if (!ScriptFunctionLists::Bind(name, function))
            SceneLog("no script function list publishes %s", name);
}
