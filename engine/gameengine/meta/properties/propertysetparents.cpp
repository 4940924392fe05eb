// PropertySet: parents and children, copies, the set's own cache entry and
// its embedded sets' entries.
#include <vector>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/properties/propertysetwalk.h"
#include "gameengine/meta/system/containers/set.h"

namespace {

// Keeps the two sides of inheritance in step: a linked parent entry stores the position of its
// counterpart in the parent's child list, so both can be dropped without a search. AddParent and
// LinkToParents make such links after refusing loops, and RemoveParentEntry, ClearParents and
// PruneMissingParents undo them. Changes can notify, and a callback may destroy a set in use, so
// the longer methods hold a LifeWatch and look keys up again by name. The cache entry in
// mpHandleObjectInfo gives a set its identity in handles, and embedded sets get entries and
// parents that mirror those of the sets around them.
MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// Takes the object the entry holds at this moment. Code that undoes links uses it, so a parent
// without a loaded object gives null and its link is skipped.
PropertySet* LoadedSet(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
}

}  // namespace

bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool recursive) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return false;
    // The set counts as its own parent here, matched by entry or by object, since it may have no
    // entry yet. AddParent relies on this to refuse a set as its own parent.
    if (info == mpHandleObjectInfo || LoadedSet(handle) == this) return true;
    WalkGuard guard(this, eWalk_Ancestors);
    if (!guard) return false;
    // Direct parents are compared by handle without being resolved, so one that is not loaded
    // still matches. The recursion below needs the object and passes such parents over.
    for (const ParentInfo& p : mParentList)
        if (p.mhParent == handle) return true;
    if (!recursive) return false;
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        if (parent && parent != this && parent->IsMyParent(handle, true)) return true;
    }
    return false;
}

// Whether `set` is this set or reached from it through parents that resolve.
bool PropertySet::HasAncestor(const PropertySet* set) {
    if (set == this) return true;
    WalkGuard guard(this, eWalk_Ancestors);
    if (!guard) return false;
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        if (parent && parent->HasAncestor(set)) return true;
    }
    return false;
}

void PropertySet::GetParents(HandleSet& out, bool recursive) {
    WalkGuard guard(this, eWalk_Ancestors);
    if (!guard) return;
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        if (!parent) continue;
        out.insert(p.mhParent);
        if (recursive) parent->GetParents(out, true);
    }
}

void PropertySet::CollectAncestors(std::set<PropertySet*>& out) {
    WalkGuard guard(this, eWalk_Ancestors);
    if (!guard) return;
    for (const ParentInfo& p : mParentList) {
        PropertySet* parent = p.mhParent.GetObject();
        // Only a set inserted for the first time is walked further. If B and C are parents of this
        // set and both inherit from A, A is expanded once.
        if (parent && out.insert(parent).second) parent->CollectAncestors(out);
    }
}

// ---- parents -----------------------------------------------------------

bool PropertySet::AddChild(PropertySet* child, bool checkDuplicate, const HandleBase& asParent,
                           ChildList::iterator* position) {
    if (checkDuplicate)
        for (const Ptr<PropertySet>& c : mChildList)
            if (c == child) return false;
    // A set without a cache entry takes the one its new child refers to it by, so that both name
    // it through the same entry.
    if (!mpHandleObjectInfo) SetHandleObjectInfo(asParent.GetObjectInfo());
    // One lock covers the whole child list: three children raise the count by 1, not 3. The locked
    // entry is remembered separately so that RemoveChildLink unlocks that very entry even if
    // mpHandleObjectInfo has changed since.
    if (mChildList.empty() && mpHandleObjectInfo && !mpChildLockInfo) {
        mpChildLockInfo = mpHandleObjectInfo;
        mpChildLockInfo->AdjustLockCount(1);
    }
    mChildList.push_back(Ptr<PropertySet>(child));
    if (position) *position = std::prev(mChildList.end());
    return true;
}

void PropertySet::RemoveChildLink(ChildList::iterator position) {
    mChildList.erase(position);
    if (mChildList.empty() && mpChildLockInfo) {
        HandleObjectInfo* locked = mpChildLockInfo;
        // Emptied before the count drops, so that the lock could not be given back twice should
        // the drop lead back here.
        mpChildLockInfo = nullptr;
        locked->AdjustLockCount(-1);
    }
}

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool notifyKeys, bool checkLinked,
                            bool atFront, bool intoEmbedded) {
    PropertySet* p = parent.GetObject();
    if (!p) {
        // Still a success (callers go on with the set as it is), but a named
        // parent that does not load leaves the set without what it would
        // inherit: the log says so.
        if (!parent.IsEmpty())
            MetaLog("PropertySet: the parent %s of %s did not load; the set does not inherit from it",
                    DebugNameTable::Describe(parent.GetObjectName()).c_str(), GetDebugName().c_str());
        return true;
    }
    // True for the set itself and for an ancestor at any depth, not just a direct parent. With B
    // already inheriting from A through C, adding A to B is refused.
    if (IsMyParent(parent, true)) return false;
    // Linking here would close a loop: if B inherits from A, B cannot become a parent of A.
    if (p->HasAncestor(this)) {
        MetaLog("PropertySet: %s was not made a parent of %s, which it inherits from already",
                p->GetDebugName().c_str(), GetDebugName().c_str());
        return false;
    }
    ChildList::iterator position;
    // The child link comes first because the parent entry stores its position. When AddChild
    // refuses a duplicate it writes no position, and no entry is added.
    if (p->AddChild(this, checkLinked, parent, &position)) {
        ParentInfo info{parent, true, position};
        if (atFront)
            mParentList.push_front(std::move(info));
        else
            mParentList.push_back(std::move(info));
    }
    // The additions below notify; a callback may remove keys of this set,
    // destroy it, or destroy the parent.
    LifeWatch watch(this);
    LifeWatch parentWatch(p);
    if (intoEmbedded) {
        // Inheritance is mirrored one level down: if this set holds the set X under a key and the
        // new parent holds or inherits Y under the same key, Y becomes a parent of X, and so on
        // into X's own embedded sets.
        for (Symbol name : EmbeddedKeyNames()) {
            PropertySet* embedded = LocalEmbeddedSet(name);
            if (!embedded) continue;
            PropertySet* inherited = p->GetKeyPropertySetValue(name, true);
            if (!inherited || inherited == embedded) continue;
            Handle<PropertySet> h = inherited->GetHandleToSelf();
            if (!embedded->IsMyParent(h, false)) {
                embedded->AddParent(h, notifyKeys, checkLinked, atFront, true);
                if (watch.Gone()) return true;
                // Losing the parent ends just this loop, since this set still has to announce its
                // change; losing this set, tested above, ends the whole call.
                if (parentWatch.Gone()) break;
            }
        }
    }
    // The keys are taken before any callback runs: one may destroy the parent.
    std::set<uint64_t> keys;
    if (notifyKeys && !parentWatch.Gone()) p->GetKeys(keys, true);
    NotifyChange(eRuntime_ParentAdded, nullptr, nullptr);
    for (uint64_t key : keys) {
        if (watch.Gone()) break;
        // The record is looked up at its turn, because a callback for an earlier key may have
        // removed or replaced it.
        NotifyChange(eRuntime_KeyChanged, this, FindKey(Symbol(key)));
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int32_t mode, bool fromEmbedded) {
    // A handle that does not resolve changes nothing, even if it is in the list;
    // PruneMissingParents clears out entries whose object is not available.
    if (!parent.GetObject()) return;
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        if (it->mhParent == parent) {
            RemoveParentEntry(it, mode, fromEmbedded, parent);
            return;
        }
    }
}

void PropertySet::RemoveParentEntry(ParentList::iterator entry, int32_t mode, bool fromEmbedded,
                                    const Handle<PropertySet>& parent) {
    // Mode 2 acts as mode 1, which also removes this set's own keys that come from the parent;
    // other values leave the keys alone.
    if (mode == 2) mode = 1;
    std::vector<Symbol> defined;
    // Collected before the entry is erased, because GetKeyPropertySet finds the origin through the
    // parent list. A key this set overrides from P is taken if P is where the climb ends; if P in
    // turn inherits it from G, the result is G and the key stays.
    if (mode == 1)
        for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
            if (GetKeyPropertySet(k->mKeyName) == parent) defined.push_back(k->mKeyName);
    // The handle may live in the entry itself.
    const Handle<PropertySet> removed = parent;
    PropertySet* p = LoadedSet(removed);
    // The stored position must be used before the entry that holds it is erased.
    if (entry->mbLinked && p) p->RemoveChildLink(entry->mChildPosition);
    mParentList.erase(entry);
    // The removals notify; a callback may destroy this set or the parent.
    LifeWatch watch(this);
    for (Symbol key : defined) {
        RemoveKey(key);
        if (watch.Gone()) return;
    }
    // Removing keys may have run callbacks that destroyed the parent, so its pointer is read again
    // from the handle. With no keys removed, the pointer from above still holds.
    if (!defined.empty()) p = LoadedSet(removed);
    if (fromEmbedded && p) {
        LifeWatch parentWatch(p);
        for (Symbol name : EmbeddedKeyNames()) {
            PropertySet* embedded = LocalEmbeddedSet(name);
            if (!embedded) continue;
            PropertySet* inherited = p->GetKeyPropertySetValue(name, true);
            if (!inherited) continue;
            Handle<PropertySet> h = inherited->GetHandleToSelf();
            if (embedded == inherited || embedded->IsMyParent(h, false)) {
                // Mode 0 keeps the embedded set's own keys, whatever mode the outer removal had;
                // passing true carries the removal on into sets nested deeper.
                embedded->RemoveParent(h, 0, true);
                if (watch.Gone()) return;
                if (parentWatch.Gone()) break;
            }
        }
    }
    NotifyChange(eRuntime_ParentsRemoved, nullptr, nullptr);
}

// The walks over the embedded sets go by name: what they call notifies, and
// a callback may remove any key meanwhile.
std::vector<Symbol> PropertySet::EmbeddedKeyNames() const {
    std::vector<Symbol> names;
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        if (k->GetType() == SetType()) names.push_back(k->mKeyName);
    return names;
}

PropertySet* PropertySet::LocalEmbeddedSet(Symbol name) const {
    KeyInfo* k = FindLocalKey(name);
    return k && k->GetType() == SetType() ? static_cast<PropertySet*>(k->GetValue()) : nullptr;
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>& parent) {
    if (!parent.GetObject()) return false;
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        if (it->mhParent == parent) {
            // Splicing moves the list node itself, so the link flag and child position stay with
            // the entry. The parent's child list needs no change, and no notification is sent.
            mParentList.splice(mParentList.begin(), mParentList, it);
            return true;
        }
    }
    return false;
}

void PropertySet::ClearParents(int32_t mode) {
    if (mParentList.empty()) return;
    for (ParentInfo& p : mParentList)
        if (PropertySet* parent = p.mbLinked ? LoadedSet(p.mhParent) : nullptr)
            parent->RemoveChildLink(p.mChildPosition);
    mParentList.clear();
    // One notification covers the whole list, and mode 1 adds the defer bit to it. Unlike mode 1
    // of RemoveParentEntry, it removes none of this set's own keys here.
    NotifyChange(mode == 1 ? eRuntime_ParentsRemoved | eRuntime_Defer : eRuntime_ParentsRemoved, nullptr,
                 nullptr);
}

void PropertySet::PruneMissingParents() {
    for (auto it = mParentList.begin(); it != mParentList.end();) {
        if (it->mhParent.IsObjectAvailable()) {
            ++it;
            continue;
        }
        // An unavailable parent may still have its object loaded; its child link must then go
        // before the entry with the position is erased. No notification is sent.
        if (PropertySet* parent = it->mbLinked ? LoadedSet(it->mhParent) : nullptr)
            parent->RemoveChildLink(it->mChildPosition);
        it = mParentList.erase(it);
    }
}

void PropertySet::DetachChildren() {
    if (mChildList.empty()) return;
    // Copied out first, because RemoveParentEntry takes each child out of mChildList while the
    // loop runs.
    std::vector<PropertySet*> children;
    children.reserve(mChildList.size());
    for (const Ptr<PropertySet>& child : mChildList)
        children.push_back(child.get());
    for (PropertySet* child : children) {
        for (auto it = child->mParentList.begin(); it != child->mParentList.end(); ++it) {
            if (it->mbLinked && LoadedSet(it->mhParent) == this) {
                const Handle<PropertySet> self = it->mhParent;
                child->RemoveParentEntry(it, 0, false, self);
                // The call erased the entry `it` points to, so the inner loop must not advance it.
                break;
            }
        }
    }
    // Links the children did not know about are dropped all the same.
    while (!mChildList.empty())
        RemoveChildLink(mChildList.begin());
}

// Completes a read: the reader fills the parent list with unlinked entries, and this gives each
// its child link. Entries already linked are passed over, so calling it again adds no second link.
void PropertySet::LinkToParents() {
    for (auto it = mParentList.begin(); it != mParentList.end();) {
        if (it->mbLinked) {
            ++it;
            continue;
        }
        PropertySet* parent = it->mhParent.GetObject();
        // A parent that does not resolve stays listed and unlinked, so a later call can still link
        // it.
        if (!parent) {
            ++it;
            continue;
        }
        // Stored data can describe a loop, for instance A listing B and B listing A. Whichever is
        // linked first keeps its parent; the other finds itself among that parent's ancestors and
        // drops the entry.
        if (parent->HasAncestor(this)) {
            MetaLog("PropertySet: %s lists %s as a parent, which inherits from it; that parent is dropped",
                    GetDebugName().c_str(), parent->GetDebugName().c_str());
            it = mParentList.erase(it);
            continue;
        }
        // Without the duplicate check AddChild always succeeds, so the position is filled in
        // whenever the flag becomes true.
        it->mbLinked = parent->AddChild(this, false, it->mhParent, &it->mChildPosition);
        ++it;
    }
}

// ---- copies ------------------------------------------------------------

void PropertySet::CopyFrom(const PropertySet& source, bool recurseParents, bool copyParents,
                           const Handle<PropertySet>* filter, bool overwrite, bool invertFilter) {
    PropertySet* filterSet = filter ? filter->GetObject() : nullptr;
    // Setting a key may run callbacks, which may remove the source's keys or
    // destroy this set, the source or the filter: the copy stops with them.
    LifeWatch watch(this);
    LifeWatch sourceWatch(&source);
    LifeWatch filterWatch(filterSet);
    const auto anyGone = [&] { return watch.Gone() || sourceWatch.Gone() || filterWatch.Gone(); };
    // A generated source gives no keys of its own, but its parents are still handled below.
    if (!source.IsGenerated()) {
        std::vector<Symbol> names;
        names.reserve(size_t(source.GetKeyCount()));
        for (KeyInfo* k = source.FirstKey(); k; k = source.NextKey(k))
            names.push_back(k->mKeyName);
        for (Symbol name : names) {
            // Looked up again by name, since a callback from an earlier key may have removed this
            // one; a key without type or value is skipped.
            KeyInfo* k = source.FindLocalKey(name);
            if (!k || !k->GetType() || !k->GetValue()) continue;
            // With `invertFilter` false, keys the filter set lacks are skipped; with true, keys it
            // has are skipped. The filter's inherited keys count too.
            if (filterSet && filterSet->ExistKey(name, true) == invertFilter) continue;
            SetKeyValue(name, k->GetValue(), k->GetType(), overwrite);
            if (anyGone()) return;
        }
    }
    if (!recurseParents && !copyParents) return;
    // Parents are copied from a snapshot: adding them may change the source
    // when it is one of this set's own ancestors.
    const std::vector<Handle<PropertySet>> parents = [&] {
        std::vector<Handle<PropertySet>> out;
        for (const ParentInfo& p : source.mParentList)
            out.push_back(p.mhParent);
        return out;
    }();
    for (const Handle<PropertySet>& h : parents) {
        PropertySet* parent = h.GetObject();
        if (recurseParents && parent && parent != this) {
            LifeWatch parentWatch(parent);
            // Overwriting is off for the parents, so the nearer value wins: if the source has 1
            // under a key and its parent has 2, the 1 copied first stays.
            CopyFrom(*parent, recurseParents, copyParents, filter, false, false);
            // The source is not tested here, because the loop works from the snapshot and no
            // longer touches it.
            if (watch.Gone() || filterWatch.Gone()) return;
            if (parentWatch.Gone()) continue;
        }
        if (!copyParents || !parent || parent == this || parent->IsGenerated()) continue;
        // With a filter set, the one parent accepted is the filter set itself.
        if (filterSet && !(*filter == h)) continue;
        bool direct = false;
        for (const ParentInfo& mine : mParentList)
            if (mine.mhParent == h) direct = true;
        if (!direct) AddParent(h, false, false, false, false);
    }
}

// ---- the cache entry ---------------------------------------------------

void PropertySet::SetHandleObjectInfo(HandleObjectInfo* info) {
    // The first entry stays: a later call changes nothing until the field has been emptied.
    if (!mpHandleObjectInfo) mpHandleObjectInfo = info;
}

Handle<PropertySet> PropertySet::GetHandleToSelf() {
    if (mpHandleObjectInfo) return Handle<PropertySet>(mpHandleObjectInfo);
    if (!mChildList.empty()) {
        // A child already refers to this set by a handle, so that entry is reused. If the first
        // child holds none, an empty handle is returned instead of making a second entry for a set
        // that is already linked.
        for (const ParentInfo& p : mChildList.front()->mParentList) {
            if (LoadedSet(p.mhParent) == this) {
                SetHandleObjectInfo(p.mhParent.GetObjectInfo());
                return p.mhParent;
            }
        }
        return {};
    }
    HandleBase made;
    HandleObjectTable::CreateInfo(made, HandleObjectTable::MakeObjectName(this, SetType()), this, SetType(),
                                  false);
    HandleObjectInfo* info = made.GetObjectInfo();
    if (!info) {
        MetaLog("PropertySet: no cache entry could be made for %s", GetDebugName().c_str());
        return {};
    }
    SetHandleObjectInfo(info);
    // The flag records that the set made this entry and owes the reference taken below;
    // ReleaseOwnHandle gives it back and ReleaseEmbeddedEntry leaves such entries alone.
    mPropertyFlags.Set(eOwnHandle);
    // Held for the set's lifetime, so the entry outlives every handle to it.
    info->AdjustRefCount(1);
    return Handle<PropertySet>(info);
}

void PropertySet::ReleaseOwnHandle() {
    HandleObjectInfo* info = mpHandleObjectInfo;
    // The script layer finds the entry's mirror through the set.
    if (info && mPropertyFlags.Test(eOwnHandle)) ReleaseScriptMirror();
    mpHandleObjectInfo = nullptr;
    // An entry the set did not make is merely forgotten; what follows is for its own entry.
    if (!info || !mPropertyFlags.Test(eOwnHandle)) return;
    mPropertyFlags.Clear(eOwnHandle);
    // Handles still held elsewhere see an entry whose object failed to load.
    info->SetFlags(HandleObjectInfo::eDetached);
    info->SetObject(nullptr);
    info->ClearFlags(HandleObjectInfo::eLoaded);
    info->SetFlags(HandleObjectInfo::eLoadFailed);
    // Dropped last, since the entry may not outlive the set's reference and the lines above still
    // write to it.
    info->AdjustRefCount(-1);
}

void PropertySet::MarkModified() {
    HandleObjectInfo* info = mpHandleObjectInfo;
    // An entry that is persistent already is left alone, so eModified marks just those made
    // persistent here. Write relies on that when it takes the persistence back and clears the
    // flag.
    if (!info || info->IsTemporary() || info->HasFlags(HandleObjectInfo::ePersistent)) return;
    info->SetPersistent(true);
    mPropertyFlags.Set(eModified);
}

void PropertySet::RegisterEmbeddedSet(Symbol key, PropertySet* value) {
    if (!value) return;
    HandleBase entry;
    HandleObjectTable::RegisterEmbeddedObject(entry, Symbol(MakeEmbeddedName(mpHandleObjectInfo, key)), value,
                                              SetType());
    value->AdoptHandleObjectInfo(entry);
    // ReleaseEmbeddedValue tests this bit to decide which children to move and whether a
    // replacement is worth looking for.
    value->mPropertyFlags.Set(eEmbedded);
}

void PropertySet::ReleaseEmbeddedEntry() {
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (!info || mPropertyFlags.Test(eOwnHandle)) return;
    mpHandleObjectInfo = nullptr;
    HandleObjectTable::ReleaseEmbeddedObject(info);
}

// An embedded set about to leave a key: the sets that inherit from it move
// to the set it inherited from through this set's parents, when there is one.
void PropertySet::ReleaseEmbeddedValue(KeyInfo* key) {
    auto* embedded = static_cast<PropertySet*>(key->GetValue());
    if (!embedded) return;
    std::vector<PropertySet*> children;
    for (const Ptr<PropertySet>& c : embedded->mChildList)
        if (c->mPropertyFlags.Test(eEmbedded)) children.push_back(c.get());
    Handle<PropertySet> replacement;
    bool parentEmbedded = false;
    for (const ParentInfo& p : embedded->mParentList)
        if (PropertySet* parent = p.mhParent.GetObject(); parent && parent->mPropertyFlags.Test(eEmbedded))
            parentEmbedded = true;
    if (parentEmbedded) {
        // Asks the parents only, as this set still holds the key and would otherwise find itself.
        Handle<PropertySet> owner = GetKeyOwner(key->mKeyName, false);
        if (PropertySet* ownerSet = owner.GetObject()) {
            PropertySet* candidate = ownerSet->GetKeyPropertySetValue(key->mKeyName, false);
            if (candidate && candidate != embedded) {
                Handle<PropertySet> h = candidate->GetHandleToSelf();
                // The candidate must really be an ancestor of the leaving set. Say this set holds
                // E under a key, its parent holds F under the same key, and E inherits from F:
                // embedded children of E then move to F. Without that tie they just lose E.
                if (embedded->IsMyParent(h, true)) replacement = h;
            }
        }
    }
    if (!children.empty()) {
        const Handle<PropertySet> self = embedded->GetHandleToSelf();
        for (PropertySet* child : children) {
            // Mode 0 keeps the child's own keys. The old parent goes before the replacement is
            // added, because AddParent refuses a set that is still reached through E's place in
            // the chain.
            child->RemoveParent(self, 0, false);
            if (replacement.GetObject()) child->AddParent(replacement, false, true, false, false);
        }
    }
    if (HandleObjectInfo::IsOutsideBundle(mpHandleObjectInfo)) embedded->ReleaseEmbeddedEntry();
}

// ---- removing a key everywhere -------------------------------------------

void PropertySet::RemoveKeyFromSetAndParents(PropertySet* set, Symbol key) {
    if (!set) return;
    set->RemoveKey(key);
    // Every ancestor once, however many paths reach it: removing the key
    // again along another path would change nothing.
    HandleSet ancestors;
    set->GetParents(ancestors, true);
    // Each ancestor is resolved at its turn, after the earlier removals, and one that no longer
    // resolves is passed over.
    for (const Handle<PropertySet>& ancestor : ancestors)
        if (PropertySet* parent = ancestor.GetObject()) parent->RemoveKey(key);
}
