// Rules: the rule-set resource ("rules"), its rules by name in byte-wise
// order, owned by the set, run together; its serializer stores the names as
// one set and then each rule.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/lesstypename.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/scene/logic/rule.h"

// Main thread only.
struct lua_State;

// A rule argument: a rule's script object, or a handle script object whose
// object is a Rule (loaded now); null otherwise (another type reports
// through the script error hook).
Rule* LuaGetRule(lua_State* L, int index);
// Pushes one table for the group: "operator", "name", and "groups" (child
// groups) or "items" (each with "referenceKeys" and "keys": per key
// "negated", "comparison" or "action", and "value").
void LuaPushLogicGroupTable(lua_State* L, LogicGroup& group);

class Rules {
public:
    // mFlags: the set is not active (kept for scripts, read by no run).
    enum : uint32_t { eNotActive = 0x1 };
    // The rules by name, each owned by the set; never streamed member by
    // member (the set's serializer writes the rules).
    using RuleMap = Map<String, Rule*>;

    // The logic properties are the runtime game-logic set; not active.
    Rules();
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    ~Rules();

    Rule* FindRule(const String& name) const;
    // Specified with no engine user named.
    Rule* GetOrCreateRule(const String& name);
    // Specified with no engine user named.
    void RemoveRule(const String& name);
    // A rule already under the new name is deleted.
    // Specified with no engine user named.
    void RenameRule(const String& oldName, const String& newName);
    // Specified with no engine user named.
    void ToggleRuleRunOnce(const String& name);
    // Specified with no engine user named.
    void SetLogicProperties(const Handle<PropertySet>& logicProps);
    void SetActive(bool active);
    // Every rule in name order: actions when it is active and its
    // conditions hold, otherwise its else group.
    void Execute();
    void Clear();
    // Test double's entry: the engine never calls this; tests read the rules through it.
    const RuleMap& GetRuleMap() const { return mRuleMap; }

    // The rule-set script functions, for every later script state.
    static void BindScriptFunctions();

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;

private:
    friend struct MetaType<Rules>;
    // Stored by the set's own serializer, not member by member.
    RuleMap mRuleMap;
};

// A rules argument (a resource name, extension "rules" added when it has
// none, a Symbol or a handle script object): `out` is cleared and then points
// at the rule set's record; it stays empty when the argument names none.
void LuaGetRulesHandle(Handle<Rules>& out, lua_State* L, int index);

QV_META_TYPE_NAME(Rules, "class Rules");
QV_META_DECLARE_TYPE(Rules);
// Two rule maps are equivalent with the same names and equivalent rules,
// not the same rule addresses.
template <>
int32_t Map<String, Rule*>::MetaOperation_Equivalence(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);
QV_DECLARE_CONTAINER(Map<String, Rule*>);
QV_DECLARE_HANDLES(Rules);
