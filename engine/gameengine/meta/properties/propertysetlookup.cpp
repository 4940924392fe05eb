// PropertySet: key lookups, in the set itself and through its parents.
#include <set>

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/properties/propertysetwalk.h"
#include "gameengine/meta/system/containers/set.h"

namespace {

// Answers key lookups from a set's own key map first and then from its parents, depth first in
// list order, so the first parent that leads to an answer wins. FindInParents and the value
// getters share FirstFromParents, which supplies the loop and the walk guard; each passes a lambda
// that asks one parent and lets it recurse. GetKeyInfo can also create a key, and follows the
// set's redirect before it makes one here. GetKeys and GetNumKeys gather from the ancestors
// instead of stopping at a first hit.
MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

}  // namespace

// ---- own and inherited keys ----------------------------------------------

void PropertySet::GetKeyInfo(Symbol key, KeyInfo** outKey, PropertySet** outOwner, int32_t flags) {
    KeyInfo* found = nullptr;
    PropertySet* owner = nullptr;
    SymbolTree::InsertPoint point;
    KeyInfo* local =
        flags & eKey_Create
            ? reinterpret_cast<KeyInfo*>(mKeyMap.FindOrLocate(key.GetCRC(), &KeyInfo::KeyOf, &point))
            : FindLocalKey(key);
    if (local) {
        found = local;
        owner = this;
    } else if (flags & eKey_Create) {
        // A redirect takes the lookup on to the set it names, which makes
        // the key when neither it nor the rest of its chain has it.
        if (PropertySet* target = GetRedirectTarget(); target != this) {
            // Searches the sets between this one and the target. With A redirecting to B and B to
            // the target C, B is searched here and C by the call below, which keeps the create
            // flag and so can make the key there.
            for (PropertySet* set = mhRedirect.GetObject(); set != target; set = set->mhRedirect.GetObject())
                if (KeyInfo* there = set->FindLocalKey(key)) {
                    if (outKey) *outKey = there;
                    if (outOwner) *outOwner = set;
                    return;
                }
            target->GetKeyInfo(key, outKey, outOwner, flags);
            return;
        }
        found = CreateKeyInfo(key, &point);
        owner = found ? this : nullptr;
    } else if (flags & eKey_SearchParents) {
        // Not reached with eKey_Create: a call that passes both flags makes a key of its own and
        // leaves the parents' keys unseen.
        found = FindInParents(key, &owner);
    }
    if (outKey) *outKey = found;
    if (outOwner) *outOwner = owner;
}

PropertySet::KeyInfo* PropertySet::FindKey(Symbol key, PropertySet** outOwner) {
    if (KeyInfo* local = FindLocalKey(key)) {
        if (outOwner) *outOwner = this;
        return local;
    }
    // FindInParents writes the owner only on a hit; starting from null makes the caller's pointer
    // null on a miss.
    PropertySet* owner = nullptr;
    KeyInfo* found = FindInParents(key, &owner);
    if (outOwner) *outOwner = owner;
    return found;
}

// The first answer of `ask` that is not null, over the parents that resolve
// in list order.
template <class Ask>
auto PropertySet::FirstFromParents(Ask ask) {
    using Result = decltype(ask(this));
    if (mParentList.empty()) return Result{};
    WalkGuard guard(this, eWalk_Lookup);
    if (!guard) return Result{};
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        if (!parent) continue;
        // Null means "go on to the next parent", so an `ask` that finds a key but cannot use it
        // does not end the search here.
        if (Result found = ask(parent)) return found;
    }
    return Result{};
}

// With parents A and B, and C a parent of A, the order is A, C, B: a whole branch is tried before
// the next parent in the list.
PropertySet::KeyInfo* PropertySet::FindInParents(Symbol key, PropertySet** outOwner) {
    return FirstFromParents([key, outOwner](PropertySet* parent) -> KeyInfo* {
        if (KeyInfo* local = parent->FindLocalKey(key)) {
            if (outOwner) *outOwner = parent;
            return local;
        }
        return parent->FindInParents(key, outOwner);
    });
}

bool PropertySet::ExistKeyInParents(Symbol key) { return FindInParents(key, nullptr) != nullptr; }

void* PropertySet::GetKeyValuePtr(Symbol key, bool searchParents) {
    if (KeyInfo* local = FindLocalKey(key)) return local->GetValue();
    if (!searchParents) return nullptr;
    return FirstFromParents([key](PropertySet* parent) { return parent->GetKeyValuePtr(key, true); });
}

void* PropertySet::GetKeyValuePtrOfType(Symbol key, MetaClassDescription* type, bool searchParents) {
    // A local key of an unreadable type hides what this set inherits, but not its siblings: if
    // parent A holds the key with such a type and the next parent B with a readable one, A answers
    // null and B's value is returned.
    if (KeyInfo* local = FindLocalKey(key))
        return Meta::IsReadableAs(local->GetType(), type) ? local->GetValue() : nullptr;
    if (!searchParents) return nullptr;
    return FirstFromParents(
        [key, type](PropertySet* parent) { return parent->GetKeyValuePtrOfType(key, type, true); });
}

MetaClassDescription* PropertySet::GetKeyType(Symbol key) {
    KeyInfo* info = FindKey(key);
    return info ? info->GetType() : nullptr;
}

PropertySet* PropertySet::GetKeyPropertySetValue(Symbol key, bool searchParents) {
    if (KeyInfo* local = FindLocalKey(key))
        return local->GetType() == SetType() ? static_cast<PropertySet*>(local->GetValue()) : nullptr;
    if (!searchParents) return nullptr;
    return FirstFromParents([key](PropertySet* parent) { return parent->GetKeyPropertySetValue(key, true); });
}

int32_t PropertySet::GetNumKeys(bool withParents) {
    // Counts records, not distinct names. A set with 3 keys and a parent with 2, one name shared,
    // gives 5, while GetKeys collects 4.
    int32_t count = mKeyMap.Size();
    if (!withParents) return count;
    std::set<PropertySet*> ancestors;
    CollectAncestors(ancestors);
    for (PropertySet* ancestor : ancestors)
        if (ancestor != this) count += ancestor->mKeyMap.Size();
    return count;
}

void PropertySet::GetKeys(std::set<uint64_t>& out, bool withParents) {
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        out.insert(k->mKeyName.GetCRC());
    if (!withParents) return;
    WalkGuard guard(this, eWalk_Lookup);
    if (!guard) return;
    for (const ParentInfo& p : mParentList)
        if (PropertySet* parent = p.mhParent.GetObject()) parent->GetKeys(out, true);
}

void PropertySet::GetKeys(Set<Symbol, std::less<Symbol>>& out, bool withParents) {
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        out.insert(k->mKeyName);
    if (!withParents) return;
    WalkGuard guard(this, eWalk_Lookup);
    if (!guard) return;
    for (const ParentInfo& p : mParentList)
        if (PropertySet* parent = p.mhParent.GetObject()) parent->GetKeys(out, true);
}

bool PropertySet::HasAllKeysOf(const PropertySet& other) {
    for (KeyInfo* k = other.FirstKey(); k; k = other.NextKey(k))
        if (!ExistKey(k->mKeyName, true)) return false;
    return true;
}

// The set whose record a lookup from here finds for the key.
PropertySet* PropertySet::OwnerSeenFrom(Symbol key) {
    PropertySet* owner = nullptr;
    FindKey(key, &owner);
    return owner;
}

// `includeSelf` spares just the starting set; the parents are always asked with true. The nearest
// owner is the result, unlike in GetKeyPropertySet.
Handle<PropertySet> PropertySet::GetKeyOwner(Symbol key, bool includeSelf) {
    if (includeSelf && FindLocalKey(key)) return GetHandleToSelf();
    WalkGuard guard(this, eWalk_Lookup);
    if (!guard) return {};
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        if (!parent) continue;
        Handle<PropertySet> owner = parent->GetKeyOwner(key, true);
        if (owner.GetObject()) return owner;
    }
    return {};
}

// Climbs to the far end of the inheritance instead of the nearest owner: if this set, its parent P
// and P's parent G all hold the key, G is returned. The set itself is the answer only when no
// parent has the key.
Handle<PropertySet> PropertySet::GetKeyPropertySet(Symbol key) {
    {
        WalkGuard guard(this, eWalk_Lookup);
        if (!guard) return {};
        for (const ParentInfo& p : mParentList) {
            PropertySet* parent = p.mhParent.GetObject();
            if (!parent || !parent->ExistKey(key, true)) continue;
            if (parent->ExistKeyInParents(key)) return parent->GetKeyPropertySet(key);
            return parent->GetHandleToSelf();
        }
    }
    if (FindLocalKey(key)) return GetHandleToSelf();
    return {};
}
