// Rule sets: their rules by name, running them, the serializer that stores
// the names as one set and then each rule inside one block, and the
// description of the rule map.
#include "gameengine/scene/rules.h"

#include <lua.h>

#include <utility>

#include "gameengine/app/gameengine.h"
#include "gameengine/meta/memberserializer.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/set.h"
#include "gameengine/scene/scenelog.h"
#include "gameengine/script/scriptfunctionlist.h"
#include "gameengine/script/scriptmanager.h"

// Owns a map of heap-allocated rules keyed by name, and copies, renames, runs, compares and
// serializes them. The map holds the owning pointers, so whatever drops or replaces an entry must
// also delete its rule, and pointers handed out by FindRule or GetOrCreateRule last only as long
// as the entry's rule does. An entry may hold null, which the walks over the map allow for. A new
// set starts with eNotActive raised; Execute does not consult that flag, only each rule's own
// state.
Rules::Rules() : mhLogicProps(GameEngine::GetGameLogicProps()) { mFlags.Set(eNotActive); }

// The members are default-constructed first, so the Clear inside the assignment meets an empty
// map.
Rules::Rules(const Rules& other) { *this = other; }

Rules& Rules::operator=(const Rules& other) {
    // Without this test, Clear would delete the very rules that are about to be copied.
    if (this == &other) return *this;
    Clear();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    // Each rule is duplicated, because two sets sharing one pointer would both delete it. Null
    // entries are not carried over.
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

// Null means either that the name is absent or that its entry holds no rule. The set keeps
// ownership of what is returned.
Rule* Rules::FindRule(const String& name) const {
    auto it = mRuleMap.find(name);
    return it == mRuleMap.end() ? nullptr : it->second;
}

Rule* Rules::GetOrCreateRule(const String& name) {
    // Indexing inserts a null entry for a missing name, so a new name and an existing empty entry
    // are both filled below.
    Rule*& slot = mRuleMap[name];
    if (!slot) {
        slot = new Rule();
        slot->mName = name;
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

// With rules "a" and "b", renaming "a" to "b" deletes the old "b" and leaves one entry, the former
// "a". An unknown old name or an unchanged name does nothing.
void Rules::RenameRule(const String& oldName, const String& newName) {
    auto it = mRuleMap.find(oldName);
    if (it == mRuleMap.end() || oldName == newName) return;
    Rule* rule = it->second;
    mRuleMap.erase(it);
    // The rule carries its name as well as being keyed by it, so both have to change together.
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
    // The handle is kept for rules that GetOrCreateRule makes later; the loop brings the existing
    // ones up to date.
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

// Each rule runs exactly one of its two branches. An inactive rule takes the else branch without
// its conditions being evaluated.
void Rules::Execute() {
    for (auto& [name, rule] : mRuleMap) {
        if (!rule) continue;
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
    // One set serves both directions: filled from the map before a write, filled by the stream on
    // a read. The rules follow in this set's order, which is how a reader knows the name of each
    // one.
    Set<String> names;
    if (stream->IsWrite())
        for (const auto& [name, rule] : rules->mRuleMap)
            names.insert(name);
    result = Meta::PerformOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr,
                                    ::MetaOperation_Serialize, stream);
    if (result != eMetaOp_Succeed)
        SceneLog("a rule set's rule names did not %s", stream->IsRead() ? "read" : "write");
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    // A failure ends the loop through its condition instead of returning, so that EndBlock still
    // closes the block opened above.
    for (auto it = names.begin(); it != names.end() && result == eMetaOp_Succeed; ++it) {
        Rule* rule = nullptr;
        if (stream->IsRead()) {
            rule = new Rule();
            // A second read of a name replaces the rule; the old one goes.
            Rule*& slot = rules->mRuleMap[*it];
            delete slot;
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
    // The flag is raised whichever way the stream went, so SetActive(true) has to follow to clear
    // it.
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
    // A null map or a different size settles the answer here, and the loop below is then never
    // entered.
    request->mbEqual = a && b && a->size() == b->size();
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    // Both maps are walked in step, which relies on equal names standing at equal positions. The
    // sizes are equal by now, so testing the end of one map covers the other.
    for (auto i = a ? a->begin() : Rules::RuleMap::const_iterator(), j = b ? b->begin() : i;
         request->mbEqual && a && i != a->end(); ++i, ++j) {
        // The negations compare only whether a rule is present: one null against one rule differs,
        // two nulls match.
        if (i->first != j->first || !i->second != !j->second) {
            request->mbEqual = false;
        } else if (i->second) {
            // The answer starts as false, so a comparison that sets nothing counts as a
            // difference.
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
    const Handle<Rules> handle(ScriptManager::GetResourceHandle(L, index, GetMetaClassDescription<Rules>()));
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
    // A script that passes only the rule set makes it inactive.
    const bool active = lua_gettop(L) >= 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (rules) rules->SetActive(active);
    return 0;
}

}  // namespace

void Rules::BindScriptFunctions() {
    // A name that cannot be bound is logged and the loop goes on to the next one.
    for (auto [name, function] :
         {std::pair{"RulesExecute", &luaRulesExecute}, std::pair{"RulesSetActive", &luaRulesSetActive}})
        if (!ScriptFunctionLists::Bind(name, function))
            SceneLog("no script function list publishes %s", name);
}
