// Logic groups: evaluation and application of groups and items, target
// selection, reference-key paths, the code texts and the dialog-node file.
#include "gameengine/scene/logic/logicgroup.h"

#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyvalue.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scenelog.h"

namespace {

// Tests logic groups as conditions and applies them as changes to property sets. A group with
// items works on those alone, and one without recurses into its child groups. For each key an item
// resolves its name to a target, may follow a reference path, reads the target's value with its
// type, and then compares or writes through meta operations. Evaluate stops as soon as the
// operator settles the result, while Apply tries every key and reports whether any failed.
// Dialog-node counters are read through a replaceable lookup that falls back to the shared zero.
const int32_t kSharedZero = 0;

const int32_t* SharedZeroCounter(Symbol) { return &kSharedZero; }

LogicGroup::DlgNodeCounterLookup gCounterLookup = &SharedZeroCounter;

Handle<PropertySet> DlgNodeProps() {
    return Handle<PropertySet>(ResourceAddress(Symbol(LogicGroup::kDlgNodePropFile)),
                               GetMetaClassDescription<PropertySet>());
}

bool IsGameLogicName(const String& name) { return name.empty() || name == LogicGroup::kGameLogicName; }

// The set an item works on. A dialog-node target reads its counter key from
// the dialog system and writes into the dialog-node file.
struct Target {
    PropertySet* mpSet = nullptr;
    bool mbDlgNode = false;
    Symbol mNodeId;
    // Keeps an agent's set referenced while the key is handled.
    Handle<PropertySet> mhHeld;
};

// The order of the tests decides: the game-logic name or an empty one, then a GUID as a dialog
// node, then an agent's name.
Target Resolve(const String& name, const Handle<PropertySet>& logicSet) {
    Target target;
    if (IsGameLogicName(name)) {
        target.mpSet = logicSet.GetObject();
    } else if (name.IsGuidFormat()) {
        target.mbDlgNode = true;
        target.mNodeId = Symbol(name);
        // The file is loaded only when written or reached through.
        target.mhHeld = DlgNodeProps();
    } else if (Agent* agent = Agent::FindAgent(Symbol(name))) {
        // mpSet is a bare pointer, so the handle must live in the same Target for as long as the
        // set is used.
        target.mhHeld = agent->mhAgentProps;
        target.mpSet = target.mhHeld.GetObject();
    } else {
        // A name that fits nothing else is no failure here: it works on the logic set, and a key
        // missing there fails later in ReadTarget.
        target.mpSet = logicSet.GetObject();
    }
    return target;
}

PropertySet* SetOf(Target& target) {
    // First use of a dialog-node target's set. ReadTarget does not come through here, so merely
    // testing a counter does not need the file.
    if (target.mbDlgNode && !target.mpSet) target.mpSet = target.mhHeld.GetObject();
    return target.mpSet;
}

bool Has(const Target& target, Symbol key) {
    if (target.mbDlgNode) return key == LogicGroup::kDlgNodeCounterKey;
    return target.mpSet && target.mpSet->ExistKey(key, true);
}

// Each name of the path holds an embedded set that becomes the target; a
// name without one leaves no target.
void FollowReferencePath(Target& target, Symbol key, const DCArray<String>& path) {
    // The path is a fallback: a target that already has the key is used directly. Otherwise a path
    // of A, B leads from the set to its embedded set A and then to B inside that.
    if (path.IsEmpty() || Has(target, key)) return;
    PropertySet* set = SetOf(target);
    for (const String& name : path)
        set = set ? set->GetKeyPropertySetValue(Symbol(name), true) : nullptr;
    target.mpSet = set;
    // From here the target is an ordinary set, or none; with the flag left on, ReadTarget would
    // still answer with the counter.
    target.mbDlgNode = false;
}

bool ReadTarget(const Target& target, Symbol key, void*& value, MetaClassDescription*& type) {
    value = nullptr;
    type = nullptr;
    if (target.mbDlgNode) {
        if (key != LogicGroup::kDlgNodeCounterKey) return false;
        // The const is cast away only to fit the common out parameter. The pointer may be that of
        // kSharedZero, so callers must only read through it.
        value = const_cast<int32_t*>(LogicGroup::GetDlgNodeCounter(target.mNodeId));
        type = GetMetaClassDescription<int32_t>();
        return value != nullptr;
    }
    PropertySet::KeyInfo* info = target.mpSet ? target.mpSet->FindKey(key) : nullptr;
    if (!info) return false;
    value = info->GetValue();
    type = info->GetType();
    return value && type;
}

// The item's value is read as the target's type, so only a value of that
// type (or script enumerations on both sides) can be compared.
bool Comparable(MetaClassDescription* item, MetaClassDescription* target) {
    return item == target || (item->HasFlags(MetaFlag_ScriptEnum) && target->HasFlags(MetaFlag_ScriptEnum) &&
                              item->mSize == target->mSize);
}

bool Equivalent(const void* a, const void* b, MetaClassDescription* type) {
    EquivalenceRequest request;
    request.mpOther = b;
    Meta::PerformOperation(const_cast<void*>(a), type, nullptr, MetaOperation_Equivalence, &request);
    return request.mbEqual;
}

// Turns a negated comparison into the one that holds exactly when the first does not, so negated
// "<" becomes ">=". Equality passes through unchanged, as Evaluate negates it by flipping the
// result.
int32_t Opposite(int32_t code) {
    switch (code) {
        case LogicGroup::eCompare_Less:
            return LogicGroup::eCompare_GreaterOrEqual;
        case LogicGroup::eCompare_GreaterOrEqual:
            return LogicGroup::eCompare_Less;
        case LogicGroup::eCompare_Greater:
            return LogicGroup::eCompare_LessOrEqual;
        case LogicGroup::eCompare_LessOrEqual:
            return LogicGroup::eCompare_Greater;
        default:
            return code;
    }
}

// Copies the names first, so callers can loop over them while the set's keys change.
std::vector<Symbol> OwnKeys(const PropertySet& set) {
    std::vector<Symbol> keys;
    keys.reserve(size_t(set.GetKeyCount()));
    for (PropertySet::KeyInfo* k = set.FirstKey(); k; k = set.NextKey(k))
        keys.push_back(k->mKeyName);
    return keys;
}

bool Stops(int32_t mode, bool result) {
    // And is settled by the first false, Or by the first true. Since loops break right there, the
    // last result computed is also the combined one.
    return (mode == LogicGroup::eOperator_And && !result) || (mode == LogicGroup::eOperator_Or && result);
}

template <class V>
V Lookup(const Map<Symbol, V>& map, Symbol key, V fallback) {
    // Uses find rather than the index operator, so asking about a key without a setting adds no
    // entry to the item's lists.
    auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

}  // namespace

// ---- the dialog-node counters --------------------------------------------------------

void LogicGroup::SetDlgNodeCounterLookup(DlgNodeCounterLookup lookup) {
    // Null puts the default back, so gCounterLookup can be called without a check.
    gCounterLookup = lookup ? lookup : &SharedZeroCounter;
}

// Never returns null: a node the lookup does not know reads as zero.
const int32_t* LogicGroup::GetDlgNodeCounter(Symbol nodeId) {
    const int32_t* counter = gCounterLookup(nodeId);
    return counter ? counter : &kSharedZero;
}

// ---- items -------------------------------------------------------------------------------

LogicGroup::LogicItem::LogicItem() { mPropertyFlags.Set(0x20); }

int32_t LogicGroup::LogicItem::GetComparison(Symbol key) const {
    // A key without an entry is compared for equality; likewise its action defaults to set and its
    // negation to off.
    return Lookup(mKeyComparisonList, key, int32_t(eCompare_Equal));
}

int32_t LogicGroup::LogicItem::GetKeyAction(Symbol key) const {
    return Lookup(mKeyActionList, key, int32_t(eAction_Set));
}

bool LogicGroup::LogicItem::IsNegated(Symbol key) const { return Lookup(mKeyNegateList, key, false); }

bool LogicGroup::LogicItem::Evaluate(const Handle<PropertySet>& logicSet, int32_t mode) {
    bool result = false;
    for (Symbol key : OwnKeys(*this)) {
        // Resolved anew for each key, because following the reference path redirects the target
        // for that key alone.
        Target target = Resolve(mName, logicSet);
        FollowReferencePath(target, key, mReferenceKeyList);
        void* t = nullptr;
        MetaClassDescription* type = nullptr;
        // A key the target lacks makes the whole item false at once, under Or as well, without
        // trying the keys after it.
        if (!ReadTarget(target, key, t, type)) return false;
        KeyInfo* own = FindLocalKey(key);
        void* v = own ? own->GetValue() : nullptr;
        if (!v || !Comparable(own->GetType(), type)) return false;

        int32_t code = GetComparison(key);
        const bool negated = IsNegated(key);
        // Equality takes the equivalence operation below, so it does not depend on the type
        // supporting ordered comparison.
        if (code != eCompare_Equal) {
            if (negated) code = Opposite(code);
            ComparisonResult compared;
            compared.mpOther = v;
            // The operation runs on the target's value with the item's as the other operand. If
            // the type cannot do it the key is false, negated or not.
            if (Meta::PerformOperation(t, type, nullptr, MetaOperation_Comparison, &compared) !=
                eMetaOp_Succeed) {
                result = false;
            } else {
                switch (code) {
                    case eCompare_Less:
                        result = compared.mbLess;
                        break;
                    case eCompare_Greater:
                        result = compared.mbGreater;
                        break;
                    case eCompare_LessOrEqual:
                        result = compared.mbLess || compared.mbEqual;
                        break;
                    case eCompare_GreaterOrEqual:
                        result = compared.mbGreater || compared.mbEqual;
                        break;
                    default:
                        result = false;
                        break;
                }
            }
        } else {
            // Acts as an exclusive or: equal values give true normally and false when negated, and
            // unequal values the reverse.
            result = Equivalent(v, t, type) != negated;
        }
        if (Stops(mode, result)) break;
    }
    // An item without keys never enters the loop and is false.
    return result;
}

// Keys are handled independently: a failed one turns the result false, but the later ones are
// still tried and those already written stay written.
bool LogicGroup::LogicItem::Apply(const Handle<PropertySet>& logicSet) {
    bool result = true;
    for (Symbol key : OwnKeys(*this)) {
        // A callback of an earlier key may have changed the item.
        KeyInfo* own = FindLocalKey(key);
        if (!own) continue;
        Target chosen = Resolve(mName, logicSet);
        // Two targets are kept: source may be redirected by the reference path and supplies the
        // current value, while chosen stays where the name points and receives the write.
        Target source = chosen;
        FollowReferencePath(source, key, mReferenceKeyList);
        void* t = nullptr;
        MetaClassDescription* type = nullptr;
        void* v = own->GetValue();
        // Stricter than Comparable: the types must be identical, because the value is handed to
        // arithmetic and SetValue as the target's type.
        if (!ReadTarget(source, key, t, type) || !v || own->GetType() != type) {
            result = false;
            continue;
        }

        const int32_t action = GetKeyAction(key);
        // Declared outside the branch because value may point into it until SetValue below.
        PropertyValue fresh;
        const void* value = v;
        if (action == eAction_Add || action == eAction_Subtract) {
            // Gives the result storage of the target's type before the arithmetic writes into it.
            if (!fresh.Set(nullptr, type)) {
                result = false;
                continue;
            }
            ArithmeticRequest request;
            // With 5 in the target and 3 in the item, adding gives 8 and subtracting gives 2. The
            // sum goes to fresh, so the target's value is not touched before SetValue.
            request.mOp = action == eAction_Add ? eArithmetic_Add : eArithmetic_Subtract;
            request.mpOther = v;
            request.mpResult = fresh.GetValue();
            // A type without arithmetic fails the key rather than writing a
            // default value over the target's.
            if (Meta::PerformOperation(t, type, nullptr, MetaOperation_Arithmetic, &request) !=
                eMetaOp_Succeed) {
                result = false;
                continue;
            }
            value = fresh.GetValue();
        } else if (action != eAction_Set) {
            SceneLog("logic item \"%s\": action code %d is not one of =, +=, -=", mName.c_str(), int(action));
            result = false;
            continue;
        }

        // Nothing is written when the result equals the value read, as when adding 0, so no key is
        // created and the key counts as a success.
        if (Equivalent(value, t, type)) continue;
        // Written where the item points, never into a set the reference path
        // reached.
        PropertySet* destination = SetOf(chosen);
        KeyInfo* info = nullptr;
        PropertySet* owner = nullptr;
        // Creates the key where the destination lacks it, which can happen when the value was read
        // through the reference path. Without a destination info stays null and the key fails.
        if (destination) destination->GetKeyInfo(key, &info, &owner, PropertySet::eKey_Create);
        if (!info || !info->SetValue(destination, value, type)) result = false;
    }
    return result;
}

void LogicGroup::LogicItem::InitFromPropertySet(PropertySet& source) {
    CopyFrom(source, false, true, nullptr, true, false);
    for (Symbol key : OwnKeys(source)) {
        // Settings are reset for the keys of the source only; those of other keys in the lists
        // stay as they were.
        mKeyNegateList[key] = false;
        mKeyComparisonList[key] = eCompare_Equal;
        mKeyActionList[key] = eAction_Set;
    }
}

const char* LogicGroup::LogicItem::ComparisonText(int32_t code) {
    switch (code) {
        case eCompare_Equal:
            return "==";
        case eCompare_Less:
            return "<";
        case eCompare_Greater:
            return ">";
        case eCompare_LessOrEqual:
            return "<=";
        case eCompare_GreaterOrEqual:
            return ">=";
        // Unknown codes give an empty text, not null, so the result can be used as a string
        // without a check.
        default:
            return "";
    }
}

const char* LogicGroup::LogicItem::ActionText(int32_t code) {
    switch (code) {
        case eAction_Set:
            return "=";
        case eAction_Add:
            return "+=";
        case eAction_Subtract:
            return "-=";
        default:
            return "";
    }
}

const char* LogicGroup::LogicItem::GetComparisonText(Symbol key) const {
    return ComparisonText(GetComparison(key));
}

const char* LogicGroup::LogicItem::GetActionText(Symbol key) const { return ActionText(GetKeyAction(key)); }

void LogicGroup::LogicItem::CreateDefaultDlgNodePropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    // Stored as int32_t, the type ReadTarget reports for the counter.
    defaults.SetKeyValue(kDlgNodeCounterKey, int32_t(0));
    if (!PropertySet::CreateOrMergePropFile(location, String(kDlgNodePropFile), defaults))
        SceneLog("could not write \"%s\"", kDlgNodePropFile);
}

// ---- groups ------------------------------------------------------------------------------

bool LogicGroup::IsEmpty() const {
    // A group is empty when no items exist at any depth; child groups that hold nothing do not
    // count.
    if (!mItems.empty()) return false;
    for (const LogicGroup& child : mLogicGroups)
        if (!child.IsEmpty()) return false;
    return true;
}

bool LogicGroup::Evaluate(const Handle<PropertySet>& logicSet) {
    // Checked before emptiness, so without a loaded logic set even an empty group is false.
    if (logicSet.IsEmpty() || !logicSet.GetObject()) return false;
    // Only the outermost group gets this answer. EvaluateItems starts from false, so an empty
    // child group met during recursion counts as false.
    if (IsEmpty()) return true;
    return EvaluateItems(logicSet);
}

bool LogicGroup::EvaluateItems(const Handle<PropertySet>& logicSet) {
    bool result = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            // The group's operator also joins the keys inside each item, so under Or a single
            // matching key settles the item and then the group. Child groups are joined by
            // mGroupOperator instead.
            result = item.Evaluate(logicSet, mOperator);
            if (Stops(mOperator, result)) break;
        }
        return result;
    }
    for (LogicGroup& child : mLogicGroups) {
        result = child.EvaluateItems(logicSet);
        if (Stops(mGroupOperator, result)) break;
    }
    return result;
}

bool LogicGroup::Apply(const Handle<PropertySet>& logicSet) {
    bool result = true;
    if (!mItems.empty()) {
        // Apply stands left of the && on purpose: with result first, one failure would
        // short-circuit and the remaining items would never be applied. The child loop below
        // follows the same rule.
        for (auto& [name, item] : mItems)
            result = item.Apply(logicSet) && result;
        return result;
    }
    for (LogicGroup& child : mLogicGroups)
        result = child.Apply(logicSet) && result;
    return result;
}

void LogicGroup::SetParentProperties(const Handle<PropertySet>& logicSet) {
    if (LogicItem* item = GetItem(String(kGameLogicName), false)) {
        // Old parents go first, so repeated calls leave just the latest logic set as parent
        // instead of stacking them up.
        item->ClearParents(0);
        item->AddParent(logicSet);
        return;
    }
    // Reached also by a group that has items but no game-logic one; the search down a branch ends
    // at the first group that has it.
    for (LogicGroup& child : mLogicGroups)
        child.SetParentProperties(logicSet);
}

void LogicGroup::ClearParentProperties() {
    if (LogicItem* item = GetItem(String(kGameLogicName), false)) {
        item->ClearParents(0);
        return;
    }
    for (LogicGroup& child : mLogicGroups)
        child.ClearParentProperties();
}

// Works from the deepest groups up. The flag is only ever raised, so the caller sets it to false
// beforehand and can collect several calls in it.
void LogicGroup::RemoveRedundantChildGroups(bool& changed) {
    for (LogicGroup& child : mLogicGroups)
        child.RemoveRedundantChildGroups(changed);
    // Evaluate and Apply ignore the children of a group with items, so dropping them changes no
    // result of either.
    if (!mItems.empty() && !mLogicGroups.IsEmpty()) {
        mLogicGroups.Clear();
        changed = true;
    }
}

void LogicGroup::Clear() {
    mOperator = eOperator_And;
    mGroupOperator = eOperator_And;
    mType = eType_Condition;
    mItems.clear();
    mLogicGroups.Clear();
}

LogicGroup::LogicItem* LogicGroup::GetItem(const String& name, bool create) {
    // An empty name and the game-logic name share one item, matching how Resolve treats both.
    const String key = name.empty() ? String(kGameLogicName) : name;
    auto it = mItems.find(key);
    if (it != mItems.end()) return &it->second;
    if (!create) return nullptr;
    LogicItem& item = mItems[key];
    // Resolve picks the target from the item's own name, so it has to equal the map key.
    item.mName = key;
    return &item;
}

void LogicGroup::AddItemFromPropertySet(const String& name, PropertySet& source) {
    // Returns before GetItem, since an item without keys would make the group non-empty and
    // evaluate to false.
    if (source.GetKeyCount() == 0) return;
    if (LogicItem* item = GetItem(name, true)) item->InitFromPropertySet(source);
}

bool LogicGroup::TargetHasGameLogicKeys(const Handle<PropertySet>& logicSet) {
    if (!mItems.empty()) {
        LogicItem* item = GetItem(String(kGameLogicName), false);
        // Items for other targets ask nothing of the logic set, so such a group passes.
        if (!item) return true;
        PropertySet* target = logicSet.GetObject();
        // A set that is not loaded fails the check, but only where a game-logic item needs it.
        return target && target->HasAllKeysOf(*item);
    }
    for (LogicGroup& child : mLogicGroups)
        if (!child.TargetHasGameLogicKeys(logicSet)) return false;
    // Every child must pass; a group with neither items nor children passes as well.
    return true;
}
