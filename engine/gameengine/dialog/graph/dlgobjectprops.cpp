// Dialog links and property owners: the owned property sets with their
// stored form, parent synchronisation and the group definitions.
#include "gameengine/dialog/graph/dlgobjectprops.h"

#include <algorithm>
#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Stores the three optional property sets of a dialog object, keeps the parents of its user set in
// step with the group definitions, and gives these types their stored form. A slot pointer and its
// bit in mFlags change together, and the stored bits tell a read which sets follow, in the order
// of kKinds, so that order is part of the format. An owner is read in two passes: the first fills
// the sets, and the finish pass links the parents that apply. The definitions live in a map whose
// pointers count nothing, so the map deletes them by hand.
constexpr int32_t kKinds[3] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                               DlgObjectProps::eToolProps};

// One hook shared by all owners, null until SetSettingsRequest is called.
DlgObjectPropsOwner::SettingsRequest gSettingsRequest = nullptr;

// Runs the operation with this id through PropertySet's own description. userData is handed on
// unchanged, so a set is processed with the same stream or other state as the object that owns it.
int32_t PropertySetOp(PropertySet* set, int32_t id, void* userData) {
    return Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, id, userData);
}

// A stored definition takes at least its unique id, category and version in
// a binary stream; a JSON document is bounded by the values it has left, as
// its byte position says nothing of them.
bool DefinitionCountFits(MetaStream& stream, int32_t count) {
    // This test comes before the cast to uint64_t below, which would turn a negative count into a
    // huge one.
    if (count < 0) return false;
    if (stream.GetStreamType() != 0) return Meta::StoredCountFits(&stream, count, nullptr, "DlgObjectPropsMap");
    const uint64_t size = stream.GetSize(), pos = stream.GetPos();
    // Checking pos <= size first keeps the unsigned size - pos from wrapping. The 12 bytes are
    // three four-byte values: with 100 bytes left, 8 definitions pass (96) and 9 do not (108). The
    // 64-bit product cannot overflow for any int32_t count.
    return pos <= size && uint64_t(count) * 12 <= size - pos;
}

}  // namespace

DlgNodeLink::~DlgNodeLink() = default;
MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const {
    // The leading :: reaches the global template; the plain name would find this member function,
    // which hides it.
    return ::GetMetaClassDescription<DlgNodeLink>();
}

DlgChainHead::~DlgChainHead() = default;
MetaClassDescription* DlgChainHead::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChainHead>();
}

// ---- DlgObjectProps ----------------------------------------------------

DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
    // Without this test a self-assignment would delete the very sets it is about to copy, as
    // CopyFrom clears the target first.
    if (this != &other) CopyFrom(other, true);
    return *this;
}

// Returns the slot by reference, so callers such as GetOrCreateProps and DeleteProps change the
// member itself. It leaves mFlags alone; whoever writes the slot has to update the kind's bit too.
PropertySet*& DlgObjectProps::Slot(int32_t kind) {
    static PropertySet* sNone = nullptr;
    switch (kind) {
        case eUserProps:
            return mpUserProps;
        case eProductionProps:
            return mpProductionProps;
        case eToolProps:
            return mpToolProps;
        default:
            // The dummy slot is static and handed out by reference, so it is set to null again on
            // each call in case an earlier caller wrote to it.
            sNone = nullptr;
            return sNone;
    }
}

PropertySet* DlgObjectProps::GetProps(int32_t kind) const { return IsKind(kind) ? Slot(kind) : nullptr; }

PropertySet* DlgObjectProps::GetOrCreateProps(int32_t kind) {
    if (!IsKind(kind)) return nullptr;
    PropertySet*& slot = Slot(kind);
    if (!slot) {
        slot = new PropertySet();
        if (!slot) return nullptr;
    }
    // Set even when the set already existed, so that the bit agrees with the slot on every
    // successful return.
    mFlags.Set(uint32_t(kind));
    return slot;
}

// Deletes the set and clears pointer and bit together. Calling it for a kind that has no set is
// harmless, as deleting null does nothing. Pointers got earlier from GetProps for this kind dangle
// afterwards.
void DlgObjectProps::DeleteProps(int32_t kind) {
    if (!IsKind(kind)) return;
    PropertySet*& slot = Slot(kind);
    delete slot;
    slot = nullptr;
    mFlags.Clear(uint32_t(kind));
}

void DlgObjectProps::DeleteAll() {
    for (int32_t kind : kKinds)
        DeleteProps(kind);
}

void DlgObjectProps::DropIfEmpty(int32_t kind) {
    if (!IsKind(kind)) return;
    // Freed, not only forgotten: the pointers own their sets.
    PropertySet* set = Slot(kind);
    // A set with parents but no keys of its own counts as empty here, so its parent links are lost
    // with it.
    if (set && set->GetNumKeys(false) == 0) DeleteProps(kind);
}

// Copies set by set into sets this object owns. With clearFirst false, kinds the source lacks stay
// as they are, and a kind both have is copied into the existing set. The source must not be this
// object when clearFirst is true.
void DlgObjectProps::CopyFrom(const DlgObjectProps& source, bool clearFirst) {
    if (clearFirst) DeleteAll();
    for (int32_t kind : kKinds) {
        const PropertySet* from = source.GetProps(kind);
        if (!from) continue;
        if (PropertySet* to = GetOrCreateProps(kind)) to->CopyFrom(*from, false, true, nullptr, true, false);
    }
}

// Empty sets are hidden from the pass (pointer and bit) without being freed:
// the caller puts them back with Restore.
DlgObjectProps::Saved DlgObjectProps::HideEmptySets() {
    // The raw pointers are kept here because hiding overwrites the slots. Until Restore runs, this
    // copy is the only thing that still refers to a hidden set, so a path that skipped Restore
    // would leak it.
    Saved saved{{mpUserProps, mpProductionProps, mpToolProps}, mFlags};
    for (int32_t kind : kKinds) {
        PropertySet*& slot = Slot(kind);
        // A set holding nothing but parents is hidden as well, so an object whose user set has
        // only group parents is stored as having none. The parents come back on reading, when the
        // owner's finish pass collects them again.
        if (mFlags.Test(uint32_t(kind)) && (!slot || slot->GetNumKeys(false) == 0)) {
            slot = nullptr;
            mFlags.Clear(uint32_t(kind));
        }
    }
    return saved;
}

// Puts back pointers and bits as they were before HideEmptySets. The slots are overwritten without
// deleting, so no set may be created between the two calls.
void DlgObjectProps::Restore(const Saved& saved) {
    mpUserProps = saved.sets[0];
    mpProductionProps = saved.sets[1];
    mpToolProps = saved.sets[2];
    mFlags = saved.flags;
}

// Stores the members, then the sets whose bits are set. With flags 5, for example, the user set
// (1) follows and then the tool set (4), with no production set (2) between them. A failing set
// does not stop the loop, so the later sets are still processed and Restore is still reached; the
// failure shows in the result.
int32_t DlgObjectProps::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!props || !stream) return eMetaOp_Fail;
    const bool writing = stream->IsWrite();
    Saved saved{};
    if (writing) {
        saved = props->HideEmptySets();
    } else {
        // What a read brings replaces what the object held.
        props->DeleteAll();
    }
    bool ok = Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed;
    if (!writing) {
        // Only the three kinds' bits mean anything; others are not kept.
        props->mFlags.mFlags &= uint32_t(eUserProps | eProductionProps | eToolProps);
    }
    for (int32_t kind : kKinds) {
        if (!props->mFlags.Test(uint32_t(kind))) continue;
        // On a read the bit has arrived but the slot is still null after DeleteAll, so this
        // creates the set to read into. On a write it returns the existing set, as bits without a
        // filled set were cleared by HideEmptySets.
        PropertySet* set = props->GetOrCreateProps(kind);
        // The :: names the global operation id; the unqualified name would be this static member
        // function.
        if (!set || PropertySetOp(set, ::MetaOperation_Serialize, userData) != eMetaOp_Succeed) ok = false;
    }
    if (writing) props->Restore(saved);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Finishes the members first, then the sets whose bits are set. Nothing is hidden in this pass, so
// sets without keys are finished too.
int32_t DlgObjectProps::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    if (!props) return eMetaOp_Fail;
    bool ok = Meta::DefaultSerializeFinish(object, d, m, userData) == eMetaOp_Succeed;
    for (int32_t kind : kKinds) {
        PropertySet* set = props->mFlags.Test(uint32_t(kind)) ? props->GetOrCreateProps(kind) : nullptr;
        if (set && PropertySetOp(set, ::MetaOperation_SerializeFinish, userData) != eMetaOp_Succeed)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Hides empty sets as a write does, so an object with an empty set and one with no set there
// contribute the same to the checksum. Hidden kinds have null slots and the loop skips them.
int32_t DlgObjectProps::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    if (!props) return eMetaOp_Fail;
    const Saved saved = props->HideEmptySets();
    bool ok = Meta::DefaultObjectCrc(object, d, m, userData) == eMetaOp_Succeed;
    for (int32_t kind : kKinds) {
        PropertySet* set = props->GetProps(kind);
        if (set && PropertySetOp(set, ::MetaOperation_ObjectCrc, userData) != eMetaOp_Succeed) ok = false;
    }
    props->Restore(saved);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- DlgObjectPropsOwner -------------------------------------------------

DlgObjectPropsOwner::~DlgObjectPropsOwner() = default;

void DlgObjectPropsOwner::SetSettingsRequest(SettingsRequest request) { gSettingsRequest = request; }

// Turns the kind's parent list into the one CollectParentProps reports, removing before adding.
// With parents A and B and a wanted list of B and C, A is removed, B is left in place and C is
// added.
void DlgObjectPropsOwner::SyncPropsParents(DlgObjectProps& props, int32_t kind) {
    DCArray<Handle<PropertySet>> wanted;
    CollectParentProps(kind, wanted);
    if (PropertySet* set = props.GetProps(kind)) {
        // Removing edits the parent list, so decide on a copy first.
        std::vector<Handle<PropertySet>> unwanted;
        for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
            const bool keep = std::any_of(wanted.begin(), wanted.end(),
                                          [&](const Handle<PropertySet>& h) { return h == parent.mhParent; });
            if (!keep) unwanted.push_back(parent.mhParent);
        }
        for (const Handle<PropertySet>& parent : unwanted)
            set->RemoveParent(parent);
    }
    // An object to which no group applies returns here, before GetOrCreateProps would give it a
    // set it does not need. A set that already exists is kept, even when its last parent was just
    // removed.
    if (wanted.IsEmpty()) return;
    PropertySet* set = props.GetOrCreateProps(kind);
    if (!set) return;
    for (const Handle<PropertySet>& parent : wanted) {
        if (!set->IsMyParent(parent, true)) set->AddParent(parent);
    }
}

// The hook runs after the members and cannot change the result. It lets the settings be on their
// way before the finish pass needs them to collect parents.
int32_t DlgObjectPropsOwner::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                     MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (gSettingsRequest) gSettingsRequest(static_cast<MetaStream*>(userData));
    return result;
}

int32_t DlgObjectPropsOwner::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData) {
    auto* owner = static_cast<DlgObjectPropsOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!owner) return eMetaOp_Fail;
    // Parents are linked before the default finish, which would otherwise run on the owner's
    // members without them. Passes that are not reads leave the parent list alone.
    if (stream && stream->IsRead()) owner->SyncUserPropsParents();
    return Meta::DefaultSerializeFinish(object, d, m, userData);
}

namespace {
// A concrete owner, only to measure where the member sits.
struct OwnerProbe : DlgObjectPropsOwner {
    void CollectParentProps(int32_t, DCArray<Handle<PropertySet>>&) override {}
};
}  // namespace

void MetaType<DlgObjectPropsOwner>::RegisterMetaClass(MetaClassDescription* d) {
    // The descriptions are static because the class description is given their addresses and keeps
    // using them after this function returns.
    static MetaMemberDescription sProps;
    static MetaOperationDescription sSerialize(::MetaOperation_Serialize,
                                               &DlgObjectPropsOwner::MetaOperation_Serialize);
    static MetaOperationDescription sFinish(::MetaOperation_SerializeFinish,
                                            &DlgObjectPropsOwner::MetaOperation_SerializeFinish);
    // DlgObjectPropsOwner is abstract and cannot be created itself, so the offset is taken through
    // a base reference to the probe.
    const OwnerProbe probe;
    const DlgObjectPropsOwner& base = probe;
    d->mTypeFunctions = &MetaAbstractTypeFunctions<DlgObjectPropsOwner>::kTable;
    d->AddMember(&sProps, "mDlgObjectProps", Meta::MemberOffset(base, &base.mDlgObjectProps), 0,
                 GetMetaClassDescription<DlgObjectProps>());
    d->InstallOperation(&sSerialize);
    d->InstallOperation(&sFinish);
}

// ---- DlgObjectPropsMap ---------------------------------------------------

DlgObjectPropsMap::GroupDefinition::~GroupDefinition() = default;
MetaClassDescription* DlgObjectPropsMap::GroupDefinition::GetOwnDescription() const {
    return GetMetaClassDescription<DlgObjectPropsMap::GroupDefinition>();
}

DlgObjectPropsMap::~DlgObjectPropsMap() { Clear(); }
MetaClassDescription* DlgObjectPropsMap::GetOwnDescription() const {
    return GetMetaClassDescription<DlgObjectPropsMap>();
}

// Copies each definition into a new object this map owns. A null entry in the source becomes a
// default definition, as Append(nullptr) creates one.
DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
    if (this == &other) return *this;
    Clear();
    for (const Ptr<GroupDefinition>& definition : other.mGroupDefinitions)
        Append(definition.get());
    // Has to follow Clear, which resets the id counter.
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::Append(const GroupDefinition* copyOf) {
    GroupDefinition* definition = copyOf ? new GroupDefinition(*copyOf) : new GroupDefinition();
    // On failure nothing else holds the new definition, and the non-counting Ptr would not free
    // it, so it is deleted here.
    if (!mGroupDefinitions.PushBack(Ptr<GroupDefinition>(definition))) {
        delete definition;
        return nullptr;
    }
    return definition;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroupDefinition() {
    GroupDefinition* definition = Append(nullptr);
    if (definition) definition->miUniqueID = GetNextUniqueID(true);
    return definition;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroupDefinition(int32_t uniqueID) const {
    for (const Ptr<GroupDefinition>& definition : mGroupDefinitions) {
        if (definition && definition->miUniqueID == uniqueID) return definition.get();
    }
    return nullptr;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::GetGroupDefinition(int32_t index) const {
    return index >= 0 && index < mGroupDefinitions.GetSize() ? mGroupDefinitions[index].get() : nullptr;
}

void DlgObjectPropsMap::RemoveGroupDefinition(int32_t uniqueID) {
    for (int32_t i = 0; i < mGroupDefinitions.GetSize(); ++i) {
        GroupDefinition* definition = mGroupDefinitions[i].get();
        if (definition && definition->miUniqueID == uniqueID) {
            // The entry is emptied before the delete, so the array holds no dangling pointer while
            // RemoveElement works on it. The loop then ends, as the later indices have shifted;
            // only the first match is removed.
            mGroupDefinitions[i] = nullptr;
            delete definition;
            mGroupDefinitions.RemoveElement(i);
            return;
        }
    }
}

void DlgObjectPropsMap::Clear() {
    for (Ptr<GroupDefinition>& entry : mGroupDefinitions) {
        GroupDefinition* definition = entry.get();
        entry = nullptr;
        delete definition;
    }
    mGroupDefinitions.Clear();
    Reset();
}

template <class Applies>
bool DlgObjectPropsMap::AppendWhere(Applies applies, DCArray<Handle<PropertySet>>& out) const {
    bool any = false;
    for (const Ptr<GroupDefinition>& definition : mGroupDefinitions) {
        // PushBack stands left of || so that it runs for each matching definition; with the
        // operands swapped, the first success would skip the rest.
        if (definition && applies(*definition)) any = out.PushBack(definition->mhProps) || any;
    }
    return any;
}

bool DlgObjectPropsMap::AppendNodeGroupProps(int32_t nodeClass, DCArray<Handle<PropertySet>>& out) const {
    return AppendWhere([&](const GroupDefinition& g) { return g.AppliesToNode(nodeClass); }, out);
}

bool DlgObjectPropsMap::AppendChildGroupProps(int32_t childClass, DCArray<Handle<PropertySet>>& out) const {
    return AppendWhere([&](const GroupDefinition& g) { return g.AppliesToChild(childClass); }, out);
}

bool DlgObjectPropsMap::AppendFolderGroupProps(DCArray<Handle<PropertySet>>& out) const {
    return AppendWhere([](const GroupDefinition& g) { return g.AppliesToFolder(); }, out);
}

// Writing sorts the map itself and not just the output: the definitions are copied, the old
// objects deleted and new ones appended. Pointers got earlier from FindGroupDefinition or
// GetGroupDefinition are therefore invalid after a write. A read empties the map first, and a
// count that does not fit leaves it empty.
int32_t DlgObjectPropsMap::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                   MetaMemberDescription*, void* userData) {
    auto* map = static_cast<DlgObjectPropsMap*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!map || !stream) return eMetaOp_Fail;
    const bool writing = stream->IsWrite();
    if (!writing) map->Clear();
    int32_t count = map->mGroupDefinitions.GetSize();
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    if (writing) {
        // Ascending by property-set name; definitions sharing a name stay
        // side by side in their order, so the count written stays true.
        std::vector<GroupDefinition> sorted;
        sorted.reserve(size_t(count));
        // A null entry is stored as a default definition, which keeps the number of definitions
        // equal to the count already written.
        for (const Ptr<GroupDefinition>& definition : map->mGroupDefinitions)
            sorted.push_back(definition ? *definition : GroupDefinition());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const GroupDefinition& a, const GroupDefinition& b) {
                             return a.mhProps.GetObjectName().GetCRC() < b.mhProps.GetObjectName().GetCRC();
                         });
        // Clear resets the id counter, so it is carried across; otherwise a definition added after
        // a write could get an id already in use.
        const int32_t next = map->miNextUniqueID;
        map->Clear();
        map->miNextUniqueID = next;
        for (const GroupDefinition& definition : sorted)
            map->Append(&definition);
    } else if (!DefinitionCountFits(*stream, count)) {
        EngineLog("Dialog", "a property group map stores %d definitions, more than its stream holds", count);
        return eMetaOp_Fail;
    }
    MetaClassDescription* type = GetMetaClassDescription<GroupDefinition>();
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        GroupDefinition* definition = writing ? map->GetGroupDefinition(i) : map->Append(nullptr);
        if (!definition) return eMetaOp_Fail;
        const uint32_t token = stream->BeginAnonObject(definition);
        // A definition that fails does not end the loop: its block is still closed with
        // EndAnonObject and the next one is tried, with the failure kept in ok.
        if (Meta::PerformOperation(definition, type, nullptr, ::MetaOperation_Serialize, stream) !=
            eMetaOp_Succeed)
            ok = false;
        stream->EndAnonObject(token);
        if (!writing && definition->miUniqueID == UID::kInvalidID)
            definition->miUniqueID = map->GetNextUniqueID(true);
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
