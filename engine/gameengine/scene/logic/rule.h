// Rule: a named piece of game logic, a condition group tested against the
// logic properties, an action group applied when it holds and an else group
// when it does not, with its run-once state in a runtime property set that
// save games carry.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/scene/logic/logicgroup.h"

// Main thread only.
class Rule {
public:
    // mFlags bits.
    enum : uint32_t {
        eRunOnce = 0x20,         // a successful run makes the rule inactive
        eNoRuntimeState = 0x40,  // a read binds no runtime property set (chores' rules)
    };
    static constexpr const char* kInactiveKey = "Inactive";

    // The logic properties are the runtime game-logic set.
    Rule();
    Rule(const Rule& other) = default;
    Rule& operator=(const Rule& other) = default;

    // The condition and action groups' "Game Logic" items read through to it.
    void SetLogicProperties(const Handle<PropertySet>& logicProps);
    const Handle<PropertySet>& GetLogicProperties() const { return mhLogicProps; }
    // Test double's entry: the engine never calls this; tests read the rule's run-time set through it.
    const Handle<PropertySet>& GetRuntimeProperties() const { return mhRuntimeProps; }
    void ClearConditionsAndActions();
    // Conditions and actions empty; the else group is not looked at.
    bool IsEmpty() const;
    // Specified with no engine user named.
    void ToggleRunOnce() { mFlags.mFlags ^= eRunOnce; }
    // Active unless its runtime set holds "Inactive" true.
    bool IsActive();
    bool TestConditions();
    // An inactive rule does nothing and succeeds; a successful run-once run
    // makes it inactive.
    bool ExecuteActions();
    bool ExecuteElse();
    bool Execute();
    void MarkInactive();
    // Test double's entry: the engine never calls this; tests read the lock count through it.
    int32_t GetScriptLockCount() const { return mScriptLockCount; }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_ScriptLock(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_ScriptUnlock(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData);

    String mName;
    String mRuntimePropName;
    String mAgentCategory;
    Flags mFlags{3};
    LogicGroup mConditions;
    LogicGroup mActions{LogicGroup::eType_Action};
    LogicGroup mElse{LogicGroup::eType_Action};

private:
    bool Run(LogicGroup& group);

    Handle<PropertySet> mhLogicProps;
    Handle<PropertySet> mhRuntimeProps;
    int32_t mScriptLockCount = 0;
};

QV_META_TYPE_NAME(Rule, "class Rule");
QV_META_DECLARE_TYPE(Rule);
