// Rules: activity, testing and running, and the rule's serializer (the
// game-logic pass, pruning, the runtime state bound on a read).
#include "gameengine/scene/logic/rule.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/bundles/runtimeproperties.h"

// Decides whether a rule may run, tests its conditions and applies one of its two action groups to
// the logic set. Execute leads from TestConditions into ExecuteActions or ExecuteElse, and both
// end in Run, which checks activity and uses up a run-once rule. Activity is kept in the runtime
// property set that a read binds, not in the rule itself, and a rule without that set counts as
// active.
Rule::Rule() { SetLogicProperties(GameEngine::GetGameLogicProps()); }

void Rule::SetLogicProperties(const Handle<PropertySet>& logicProps) {
    mhLogicProps = logicProps;
    mConditions.SetParentProperties(logicProps);
    mActions.SetParentProperties(logicProps);
}

void Rule::ClearConditionsAndActions() {
    mConditions.Clear();
    mActions.Clear();
}

bool Rule::IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }

bool Rule::IsActive() {
    PropertySet* runtime = mhRuntimeProps.GetObject();
    if (!runtime) return true;
    const bool* inactive = runtime->GetKeyValue<bool>(Symbol(kInactiveKey), true);
    return !(inactive && *inactive);
}

bool Rule::TestConditions() { return IsActive() && mConditions.Evaluate(mhLogicProps); }

// Actions and else share this path, so a successful else run also uses up a run-once rule. If
// Apply reports a failure the rule stays active and can run again.
bool Rule::Run(LogicGroup& group) {
    if (!IsActive()) return true;
    const bool result = group.Apply(mhLogicProps);
    if (result && mFlags.Test(eRunOnce)) MarkInactive();
    return result;
}

bool Rule::ExecuteActions() { return Run(mActions); }

bool Rule::ExecuteElse() { return Run(mElse); }

// An inactive rule fails TestConditions and so goes to the else group, where Run returns true
// without applying anything.
bool Rule::Execute() { return TestConditions() ? ExecuteActions() : ExecuteElse(); }

// Without a runtime set there is nowhere to record the state, so the rule stays active.
void Rule::MarkInactive() {
    PropertySet* runtime = mhRuntimeProps.GetObject();
    if (!runtime) return;
    PropertySet::KeyInfo* key = nullptr;
    PropertySet* owner = nullptr;
    runtime->GetKeyInfo(Symbol(kInactiveKey), &key, &owner, PropertySet::eKey_Create);
    const bool inactive = true;
    if (key) key->SetValue(runtime, &inactive, GetMetaClassDescription<bool>());
}

int32_t Rule::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData) {
    auto* rule = static_cast<Rule*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!rule || !stream) return eMetaOp_Fail;
    // The "Game Logic" items are stored without their link to the logic set.
    rule->mConditions.ClearParentProperties();
    rule->mActions.ClearParentProperties();
    // The runtime set is bound only after this, because on a read the flags and the runtime set's
    // name must be in place first.
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    bool pruned = false;
    rule->mConditions.RemoveRedundantChildGroups(pruned);
    rule->mActions.RemoveRedundantChildGroups(pruned);
    if (pruned) stream->SetFlags(MetaStream::eFlag_DataConverted);
    if (stream->IsRead() && !rule->mFlags.Test(eNoRuntimeState)) {
        rule->mhRuntimeProps = SaveLoadManager::GetRuntimeProperties(Symbol(rule->mRuntimePropName));
        PropertySet* runtime = rule->mhRuntimeProps.GetObject();
        // A value already in the set is kept, so a rule marked inactive earlier stays inactive
        // when it is read again; false is only the starting value.
        if (runtime && !runtime->ExistKey(Symbol(kInactiveKey), true))
            runtime->SetKeyValue(Symbol(kInactiveKey), false);
    }
    // Needed after a write too, since the parent links were cleared above in both directions.
    rule->SetLogicProperties(GameEngine::GetGameLogicProps());
    return eMetaOp_Succeed;
}

int32_t Rule::MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (!object) return eMetaOp_Fail;
    ++static_cast<Rule*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}

int32_t Rule::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (!object) return eMetaOp_Fail;
    --static_cast<Rule*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}
