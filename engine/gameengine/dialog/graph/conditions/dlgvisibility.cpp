// Visibility: state keys, the class bits of downstream conditions and their
// search, the stored conditions with their rule, their run-time evaluation
// and the node criteria.
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The mask of each node class number; filled by the dialog manager.
uint32_t gNodeClassBits[32] = {};

// The rule hangs off a bare pointer, so each meta operation handles it by hand beside the default
// member pass. This forwards one operation to it with no member description and hands back the
// result code for the caller to fold into its own.
int32_t RuleOp(Rule* rule, int32_t id, void* userData) {
    return Meta::PerformOperation(rule, GetMetaClassDescription<Rule>(), nullptr, id, userData);
}

}  // namespace

// ---- state keys -----------------------------------------------------------------

DlgStatePropKeyOwner::~DlgStatePropKeyOwner() = default;

Symbol DlgStatePropKeyOwner::GetStateKey(int32_t index) const {
    const auto entry = mStateKeys.find(index);
    return entry == mStateKeys.end() ? Symbol() : entry->second;
}

Symbol DlgStatePropKeyOwner::RegisterStateKey(const DlgObjID& id, int32_t index, const char* name) {
    const auto entry = mStateKeys.find(index);
    // The first registration of an index wins: a later call returns the stored key even when its
    // id or name differs, so repeating a registration is harmless.
    if (entry != mStateKeys.end()) return entry->second;
    Symbol key = id.mID;
    key.Concat(name);
    mStateKeys[index] = key;
    return key;
}

void DlgStatePropKeyOwner::RemoveStateKeys(PropertySet& set) const {
    for (const auto& [index, key] : mStateKeys)
        set.RemoveKey(key);
}

// ---- downstream conditions ----------------------------------------------------------

uint32_t DlgDownstreamVisibilityConditions::GetNodeClassBit(int32_t classNumber) {
    // The range test keeps the lookup inside the 32 entries. A number outside it yields 0, which
    // HasNodeClass reads as not asked for.
    return classNumber >= 0 && classNumber < 32 ? gNodeClassBits[classNumber] : 0;
}

void DlgDownstreamVisibilityConditions::FillNodeClassBits() {
    // Class n takes bit n - 1: class 1 gets 0x1, class 3 gets 0x4, class 19 gets 0x40000. Entries
    // outside the two named classes become 0 and so never match a flag.
    for (int32_t n = 0; n < 32; ++n)
        gNodeClassBits[n] = n >= eNodeChoices && n <= eNodeStats ? 1u << (n - 1) : 0;
}

// Once the table is zeroed, HasNodeClass answers false for every number, and Evaluate turns flags
// that are still set into no class ids at all.
void DlgDownstreamVisibilityConditions::ClearNodeClassBits() {
    for (uint32_t& bit : gNodeClassBits)
        bit = 0;
}

bool DlgDownstreamVisibilityConditions::HasNodeClass(int32_t classNumber) const {
    const uint32_t bit = GetNodeClassBit(classNumber);
    return bit != 0 && (mNodeTypeFlags.mFlags & bit) != 0;
}

void DlgDownstreamVisibilityConditions::SetNodeClass(int32_t classNumber, bool on) {
    const uint32_t bit = GetNodeClassBit(classNumber);
    if (on)
        mNodeTypeFlags.Set(bit);
    else
        mNodeTypeFlags.Clear(bit);
}

// The answer comes from a separate evaluation run over the same dialog: the flagged classes become
// search criteria, and finding one node that meets them is enough.
bool DlgDownstreamVisibilityConditions::Evaluate(const Ptr<DlgContext>& context, int32_t& budget, DlgNode* node,
                                                 DlgChild* child) const {
    if (mNodeTypeFlags.mFlags == 0) return true;
    // The node is required even when a child is given and the search starts from the child's link.
    if (!context || !node || !context->GetDlg()) return false;
    DlgNodeCriteria criteria;
    for (int32_t n = 0; n < 32; ++n) {
        // Turns the mask back into class numbers: flags 0x5 add ids 1 and 3. The ids are
        // alternatives, since Test counts the whole set as one criterion that any one of them
        // meets.
        if (gNodeClassBits[n] & mNodeTypeFlags.mFlags) criteria.AddClassID(n);
    }
    // The search gets a context of its own, so it does not move the caller's. It is handed the
    // caller's state set, so objects already recorded there as died off count as such during the
    // search too.
    Ptr<DlgContext> search(
        new DlgContext(context->GetDlgHandle(), eDlgContextModeEvaluate, nullptr, context->GetStateProps()));
    // The remaining budget goes in here and comes back after the search, so successive evaluations
    // by one caller draw on a single allowance instead of each starting afresh.
    search->SetNodeEvalBudget(budget);
    // Strictly after the node, or from the head of the child's chain.
    const DlgObjID start = child ? child->mLink.mDlgObjID : node->mNext.mDlgObjID;
    // Stands in when there is no current executor, and lasts only for this call.
    DlgExecutor spare;
    DlgExecutor* executor = DlgExecutor::Get();
    if (!executor) executor = &spare;
    const DlgNodeAndDlg found =
        executor->FindNodeByCriteriaFromInstance(search, Handle<Dlg>(), criteria, start, false);
    budget = search->GetNodeEvalBudget();
    return found.mpNode != nullptr;
}

// ---- conditions ------------------------------------------------------------------------

DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other)
    : WeakPointerID(other),
      mbDiesOff(other.mbDiesOff),
      mFlags(other.mFlags),
      mDownstreamVisCond(other.mDownstreamVisCond),
      mScriptVisCond(other.mScriptVisCond),
      mpRule(other.mpRule ? new Rule(*other.mpRule) : nullptr) {}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
    if (this == &other) return *this;
    // The copy is made before the old rule is deleted, so an allocation that throws leaves this
    // object as it was. The WeakPointerID base is not assigned here, unlike in the copy
    // constructor.
    Rule* rule = other.mpRule ? new Rule(*other.mpRule) : nullptr;
    delete mpRule;
    mpRule = rule;
    mbDiesOff = other.mbDiesOff;
    mFlags = other.mFlags;
    mDownstreamVisCond = other.mDownstreamVisCond;
    mScriptVisCond = other.mScriptVisCond;
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions() { DeleteRule(); }

// Asking is enough to create a rule and set the flag, so code that only wants to look should use
// FindRule.
Rule* DlgVisibilityConditions::GetRule() {
    if (!mpRule) {
        mpRule = new Rule();
        mpRule->SetLogicProperties(GameEngine::GetGameLogicProps());
        mpRule->mFlags.Clear(0x2);
        mpRule->mFlags.Set(0x4);
    }
    // Set on every call, not just on creation, so that the flag and the pointer agree afterwards.
    mFlags.Set(eHasRule);
    return mpRule;
}

// Pointer and flag are reset together; a second call then does nothing, and the next GetRule
// starts a fresh rule.
void DlgVisibilityConditions::DeleteRule() {
    delete mpRule;
    mpRule = nullptr;
    mFlags.Clear(eHasRule);
}

// Ownership passes to the caller, who must hand the result to PutBack or the rule is lost. The
// flag is cleared as well, so that a pass over the members sees an object without a rule. Null
// means there was no rule or it has content, and nothing changed.
Rule* DlgVisibilityConditions::HideEmptyRule() {
    if (!mpRule || !mpRule->IsEmpty()) return nullptr;
    Rule* hidden = mpRule;
    mpRule = nullptr;
    mFlags.Clear(eHasRule);
    return hidden;
}

// Null is accepted, so callers can pass on whatever HideEmptyRule gave them. The pointer is
// overwritten without a delete, so no rule may be created between the two calls.
void DlgVisibilityConditions::PutBack(Rule* hidden) {
    if (!hidden) return;
    mpRule = hidden;
    mFlags.Set(eHasRule);
}

int32_t DlgVisibilityConditions::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DlgVisibilityConditions*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const bool writing = stream->IsWrite();
    // Must precede the member pass: hiding also clears eHasRule, and the flag written has to agree
    // with whether a rule follows.
    Rule* hidden = writing ? self->HideEmptyRule() : nullptr;
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result == eMetaOp_Succeed) {
        // The rule follows the members, and only when the flag is set. On reading, the flag is
        // tested after the member pass, so the stored value decides.
        if (self->mFlags.Test(eHasRule)) {
            // Reading needs a rule to read into, so GetRule makes one if necessary. Writing takes
            // the pointer as it is, so a flag without a rule fails instead of storing an invented
            // one.
            Rule* rule = writing ? self->mpRule : self->GetRule();
            if (!rule || RuleOp(rule, ::MetaOperation_Serialize, userData) != eMetaOp_Succeed) result = eMetaOp_Fail;
        } else if (!writing) {
            // The data holds no rule, so one left from before the read is dropped.
            self->DeleteRule();
        }
    }
    // Reached on failure too; there is no return between hiding and this line.
    self->PutBack(hidden);
    return result;
}

int32_t DlgVisibilityConditions::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                               MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DlgVisibilityConditions*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self) return eMetaOp_Fail;
    int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    // On a write, an empty rule was hidden from the stream and so is skipped here as well. After a
    // read it is finished even if empty. A null stream counts as not reading.
    if (self->mFlags.Test(eHasRule) && self->mpRule &&
        ((stream && stream->IsRead()) || !self->mpRule->IsEmpty())) {
        if (RuleOp(self->mpRule, ::MetaOperation_SerializeFinish, userData) != eMetaOp_Succeed) result = eMetaOp_Fail;
    }
    return result;
}

int32_t DlgVisibilityConditions::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DlgVisibilityConditions*>(object);
    if (!self) return eMetaOp_Fail;
    // An object whose rule was merely created by GetRule gets the same CRC as one without a rule.
    // The hiding comes before the member pass because it also changes the flag.
    Rule* hidden = self->HideEmptyRule();
    int32_t result = Meta::DefaultObjectCrc(object, d, m, userData);
    if (self->mpRule && RuleOp(self->mpRule, ::MetaOperation_ObjectCrc, userData) != eMetaOp_Succeed)
        result = eMetaOp_Fail;
    self->PutBack(hidden);
    return result;
}

int32_t DlgVisibilityConditions::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                                    MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DlgVisibilityConditions*>(object);
    if (!self) return eMetaOp_Fail;
    int32_t result = Meta::CollectObjectsOfTypeDefault(object, d, m, userData);
    // Nothing is hidden in this pass, so an empty rule is visited too.
    if (self->mpRule && RuleOp(self->mpRule, ::MetaOperation_CollectObjectsOfType, userData) != eMetaOp_Succeed)
        result = eMetaOp_Fail;
    return result;
}

DlgVisibilityConditionsOwner::~DlgVisibilityConditionsOwner() = default;

// ---- run-time evaluation ------------------------------------------------------------------

DlgVisibilityConditionsOwnerInstance::~DlgVisibilityConditionsOwnerInstance() = default;

// The base has no node or child to search from, so it lets the object show; a derived instance
// overrides this to run the search.
bool DlgVisibilityConditionsOwnerInstance::EvaluateDownstream() { return true; }

namespace {

// A script test answers false when any of its results reads false or nil.
bool ScriptAllows(const String& text) {
    String script = text;
    script.Trim();
    // A blank script counts as no test.
    if (script.empty()) return true;
    // A bare expression is made into a statement: "x == 1" runs as "return x == 1". Text that
    // contains "return " anywhere runs unchanged, so a longer script must return its own result.
    if (script.find("return ") == String::npos) {
        String wrapped("return ");
        wrapped += script;
        wrapped += "\n";
        script = wrapped;
    }
    const DCArray<String> results = ScriptManager::RunString(script, false);
    // An empty result list allows the object. With results "true" and "Nil" the second one hides
    // it, since case is ignored.
    for (const String& result : results) {
        if (result.IsEqualNoCase(String("false")) || result.IsEqualNoCase(String("nil"))) return false;
    }
    return true;
}

}  // namespace

bool DlgVisibilityConditionsOwnerInstance::Evaluate(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    // The conditions are held weakly; once they are gone, or if none were set, the object shows.
    if (!conditions) return true;
    const Symbol diedOffKey = keys ? keys->GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyIndex) : Symbol();
    if (PropertySet* state = context ? context->GetStateProps() : nullptr) {
        // A value in the state set replaces the member, false included. Without one the member
        // keeps what MarkDiedOff or an earlier evaluation left in it.
        if (const bool* diedOff = state->GetKeyValue<bool>(diedOffKey, true)) mbDiedOff = *diedOff;
    }
    bool visible = true;
    if (conditions->mFlags.Test(DlgVisibilityConditions::eHasRule)) {
        Rule* rule = conditions->GetRule();
        visible = rule->TestConditions();
    }
    if (conditions->mbDiesOff && mbDiedOff) visible = false;
    // The call stands left of && so that it runs even when visible is already false; swapping the
    // operands would skip the search.
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags != 0) visible = EvaluateDownstream() && visible;
    if (!ScriptAllows(conditions->mScriptVisCond)) visible = false;
    return visible;
}

// Records the fact twice: in the member for this instance, and in the state set, where an instance
// made later over the same set finds it through Evaluate.
void DlgVisibilityConditionsOwnerInstance::MarkDiedOff(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (!conditions || !conditions->mbDiesOff) return;
    mbDiedOff = true;
    const Symbol key = keys ? keys->GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyIndex) : Symbol();
    if (PropertySet* state = context ? context->GetStateProps() : nullptr) state->SetKeyValue(key, true);
}

// Has to run before Evaluate or MarkDiedOff can look the key up, since GetStateKey only finds
// registered indexes.
void DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(DlgStatePropKeyOwner* keys, const DlgObjID& id) {
    if (keys) keys->RegisterStateKey(id, DlgStatePropKeyOwner::kDiedOffKeyIndex, DlgNames::kDiedOffKeyName);
}

// ---- node criteria ----------------------------------------------------------------------

bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (!node) return false;
    // At most two criteria count, the class ids and the class flags. One left unset is not tested,
    // so tested is 0, 1 or 2 and met never exceeds it.
    int32_t tested = 0;
    int32_t met = 0;
    if (!mClassIDs.empty()) {
        ++tested;
        if (mClassIDs.count(node->GetClassNumber()) || mClassIDs.count(eNodeClassAll)) ++met;
    }
    if (mClassFlags.mFlags != 0) {
        ++tested;
        const uint32_t flags = node->GetClassFlags();
        // With flags 0x6 asked for and a node that has 0x4, eAny is met, while eAll is not because
        // 0x4 differs from 0x6.
        if (mFlagsThreshold.mVal == eAny && (flags & mClassFlags.mFlags) != 0) ++met;
        if (mFlagsThreshold.mVal == eAll && (flags & mClassFlags.mFlags) == mClassFlags.mFlags) ++met;
    }
    const int32_t threshold = mCriteriaThreshold.mVal;
    const bool any = threshold == eAny;
    const bool all = threshold == eAll;
    switch (mTestType.mVal) {
        case eRequired:
            switch (mDefaultResult.mVal) {
                case eDefaultToPass:
                    // The default result decides the case with no criteria: here such a node
                    // passes, while under eDefaultToNotPass it fails.
                    if (any) return tested == 0 || met > 0;
                    if (all) return tested == 0 || met == tested;
                    return true;
                case eDefaultToNotPassUnlessTransparent:
                    // A jump node its hook calls transparent is rejected whatever the criteria
                    // say. Every other node, or a missing hook, falls through to the
                    // eDefaultToNotPass rules.
                    if (node->GetClassNumber() == eNodeJump) {
                        const auto transparent = DlgGraphServices::GetHooks().mpIsChoiceTransparent;
                        if (transparent && transparent(node)) return false;
                    }
                    [[fallthrough]];
                case eDefaultToNotPass:
                    if (any) return met > 0;
                    if (all) return tested > 0 && met == tested;
                    return false;
                default:
                    return false;
            }
        case eForbidden:
            switch (mDefaultResult.mVal) {
                case eDefaultToPass:
                    // Forbidden turns the thresholds round. With two criteria tested and one met,
                    // eAny rejects the node because one match is too many, while eAll passes it
                    // because 1 < 2.
                    if (any) return met == 0;
                    // The test for 0 is needed because with nothing tested met < tested reads 0 <
                    // 0, which would reject the node.
                    if (all) return tested == 0 || met < tested;
                    return true;
                case eDefaultToNotPass:
                    if (any) return tested > 0 && met == 0;
                    if (all) return tested > 0 && met < tested;
                    return false;
                default:
                    // eDefaultToNotPassUnlessTransparent rejects every node.
                    return false;
            }
        default:
            return false;
    }
}
