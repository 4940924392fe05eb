// ActingPaletteClass: ownership and ids of its palettes, accent palettes and
// groups, the group choice, class copies and the stored form with its
// repairs, finishing and dependent loads.
#include "gameengine/animation/acting/actingpaletteclass.h"

#include "gameengine/animation/acting/paletteclassstatus.h"

#include <algorithm>

#include "gameengine/core/log/log.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// The class's own arrays grow by their capacity, at least 10.
template <class T>
bool Append(DCArray<Ptr<T>>& array, T* object) {
    // Capacity runs 0, 10, 20, 40 and so on. If growing fails, the object is not taken over: false
    // tells the caller that it still owns the object and has to delete it.
    if (array.GetSize() == array.GetCapacity() && !array.Resize(std::max(array.GetCapacity(), 10)))
        return false;
    return array.PushBack(Ptr<T>(object));
}

// Linear search that skips empty slots and returns the first object with the id, or null if there
// is none. The result is borrowed; the array's class keeps ownership.
template <class T>
T* FindByID(const DCArray<Ptr<T>>& array, int32_t id) {
    for (const Ptr<T>& object : array)
        if (object && object->miUniqueID == id) return object.get();
    return nullptr;
}

// Specified with no engine user named. The removal step of RemovePalette, RemoveAccentPalette and RemovePaletteGroup.
template <class T>
void RemoveByID(DCArray<Ptr<T>>& array, int32_t id) {
    for (int32_t i = 0; i < array.GetSize(); ++i) {
        if (!array[i] || array[i]->miUniqueID != id) continue;
        // The raw pointer is taken before the slot goes: after RemoveElement, index i belongs to
        // the next element or lies past the end.
        T* object = array[i].get();
        array.RemoveElement(i);
        delete object;
        // Only the first match is removed. Returning here also means the loop does not go on over
        // indices that have just shifted.
        return;
    }
}

// Deletes the objects as well as emptying the array. The palettes' pointers count no references,
// so clearing the array alone would leak them.
template <class T>
void DeleteAll(DCArray<Ptr<T>>& array) {
    for (Ptr<T>& object : array) {
        // Each slot is set to null before its object is deleted, so the array holds no pointer to
        // a dead object while the destructor runs or when Clear drops the slots.
        T* raw = object.get();
        object = nullptr;
        delete raw;
    }
    array.Clear();
}

// Specified with no engine user named. The selection step of GetPalettesInGroup and GetAccentPalettesInGroup.
template <class T>
void InGroup(const DCArray<Ptr<T>>& array, DCArray<Ptr<T>>& out, int32_t groupID) {
    // Old contents of the output are dropped first, so no match means an empty result. The
    // pointers handed out share the class's objects and own nothing; they become invalid once the
    // class removes those objects.
    out.Clear();
    for (const Ptr<T>& object : array)
        if (object && object->mGroupMembershipUID == groupID) out.PushBack(object);
}

// A group's idles and transitions load their dependents; the result is not
// counted (the value's own load names a failure once).
void LoadGroupValue(AnimOrChore& value) {
    Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                           ::MetaOperation_LoadDependentResources, nullptr);
}

// Reads or writes the stored count and each owned object; a reader makes
// each with `make` and sets the id generator back to its stored value.
template <class T, class Make>
int32_t SerializeOwned(ActingPaletteClass* self, DCArray<Ptr<T>>& array, MetaStream* stream, const char* what,
                       Make make) {
    // When writing, this is the count to store; when reading, the stored value replaces it. One
    // function serves both directions, which keeps the layout the same for each: count first, then
    // the elements in array order.
    int32_t count = array.GetSize();
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    if (stream->IsWrite()) {
        for (Ptr<T>& object : array) {
            const int32_t result = Acting::SerializeElement(object.get(), type, stream);
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }
    // The count comes from the stream, so it is checked against the stream before the loop makes
    // any objects from it.
    if (!Acting::StoredCountFits(stream, count, what)) return eMetaOp_OutOfMemory;
    // The stored objects carry their ids; making them must not move the counter.
    const int32_t noted = self->miNextUniqueID;
    int32_t result = eMetaOp_Succeed;
    for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
        // The maker appends the object to the class's array itself. An object whose element then
        // fails to read therefore still belongs to the class and is deleted along with it; nothing
        // needs freeing here.
        T* object = make();
        result = object ? Acting::SerializeElement(object, type, stream) : eMetaOp_OutOfMemory;
    }
    // Reached after a failed element too, since the loop ends through its condition. With a stored
    // counter of 12 and three palettes, each creation draws an id and moves the counter on; this
    // puts it back to 12.
    self->miNextUniqueID = noted;
    return result;
}

}  // namespace

// A new class starts with one group, whose id becomes the default group id. CreatePalette and
// CreateAccentPalette put new objects in that group.
ActingPaletteClass::ActingPaletteClass() { CreateDefaultPaletteGroup(); }

// Deep copy: plain values are copied in the initializer list, while the owned objects are cloned
// in the body. No default group is made here, so the groups are just those of the source. The
// overrides base has to be copied before the cloning, which reads its handle as the parent of the
// new palettes.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other),
      UID::Owner(static_cast<const UID::Owner&>(other)),
      ActingOverridablePropOwner(other),
      mName(other.mName),
      mAlternateNames(other.mAlternateNames),
      mDefaultPaletteGroupID(other.mDefaultPaletteGroupID),
      mChosenGroupID(other.mChosenGroupID),
      mFlags(other.mFlags),
      mInstantChange(other.mInstantChange) {
    CloneOwnedFrom(other);
}

// Takes over the owned objects instead of cloning them. This relies on a moved-from array being
// empty, because the source's destructor still deletes whatever its arrays hold.
ActingPaletteClass::ActingPaletteClass(ActingPaletteClass&& other) noexcept
    : UID::Generator(other),
      UID::Owner(static_cast<const UID::Owner&>(other)),
      ActingOverridablePropOwner(std::move(other)),
      mName(std::move(other.mName)),
      mPalettePtrs(std::move(other.mPalettePtrs)),
      mAccentPalettePtrs(std::move(other.mAccentPalettePtrs)),
      mPaletteGroupPtrs(std::move(other.mPaletteGroupPtrs)),
      mAlternateNames(std::move(other.mAlternateNames)),
      mDefaultPaletteGroupID(other.mDefaultPaletteGroupID),
      mChosenGroupID(other.mChosenGroupID),
      mFlags(other.mFlags),
      mInstantChange(other.mInstantChange) {}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    // Without this test, self-assignment would delete the owned objects before they could be
    // cloned.
    if (this == &other) return *this;
    // The old objects go first because CloneOwnedFrom appends to the arrays and does not clear
    // them.
    DeleteOwned();
    UID::Generator::operator=(other);
    UID::Owner::operator=(static_cast<const UID::Owner&>(other));
    ActingOverridablePropOwner::operator=(other);
    mName = other.mName;
    mAlternateNames = other.mAlternateNames;
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mChosenGroupID = other.mChosenGroupID;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    // Comes after the overrides base has been assigned, so that the clones get the new handle as
    // their parent.
    CloneOwnedFrom(other);
    return *this;
}

ActingPaletteClass& ActingPaletteClass::operator=(ActingPaletteClass&& other) noexcept {
    if (this == &other) return *this;
    // Moving the arrays replaces only the pointers, so the objects owned until now have to be
    // deleted beforehand.
    DeleteOwned();
    UID::Generator::operator=(other);
    UID::Owner::operator=(static_cast<const UID::Owner&>(other));
    ActingOverridablePropOwner::operator=(std::move(other));
    mName = std::move(other.mName);
    mPalettePtrs = std::move(other.mPalettePtrs);
    mAccentPalettePtrs = std::move(other.mAccentPalettePtrs);
    mPaletteGroupPtrs = std::move(other.mPaletteGroupPtrs);
    mAlternateNames = std::move(other.mAlternateNames);
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mChosenGroupID = other.mChosenGroupID;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    return *this;
}

ActingPaletteClass::~ActingPaletteClass() {
    // The run-time players of the class end with it, before its palettes go.
    Acting::ForgetPaletteClass(this);
    DeleteOwned();
}

MetaClassDescription* ActingPaletteClass::GetOwnDescription() const {
    return ::GetMetaClassDescription<ActingPaletteClass>();
}

MetaClassDescription* ActingPaletteClass::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingPaletteClass>();
}

void ActingPaletteClass::DeleteOwned() {
    DeleteAll(mPalettePtrs);
    DeleteAll(mPaletteGroupPtrs);
    DeleteAll(mAccentPalettePtrs);
}

void ActingPaletteClass::CloneOwnedFrom(const ActingPaletteClass& other) {
    // The parent is this class's own overrides, not the source's, so changes to the source's
    // properties do not reach the clones through it.
    const Handle<PropertySet> parent = GetOverridesHandle();
    for (const Ptr<ActingPaletteGroup>& group : other.mPaletteGroupPtrs) {
        // Entries of the source are dereferenced untested and must not be null. A clone that
        // cannot be appended is deleted and left out, so after a failed growth the copy holds
        // fewer objects than its source.
        auto* copy = new ActingPaletteGroup(*group);
        if (!Append(mPaletteGroupPtrs, copy)) delete copy;
    }
    for (const Ptr<ActingPalette>& palette : other.mPalettePtrs) {
        auto* copy = new ActingPalette(*palette);
        copy->SetOverrideParent(parent);
        if (!Append(mPalettePtrs, copy)) delete copy;
    }
    for (const Ptr<ActingAccentPalette>& accent : other.mAccentPalettePtrs) {
        auto* copy = new ActingAccentPalette(*accent);
        copy->SetOverrideParent(parent);
        if (!Append(mAccentPalettePtrs, copy)) delete copy;
    }
}

// ---- palettes --------------------------------------------------------------------------------

ActingPalette* ActingPaletteClass::CreatePalette() {
    auto* palette = new ActingPalette(mDefaultPaletteGroupID);
    // Appending comes before the id is drawn, so a failed creation uses up no id. The caller gets
    // null then.
    if (!Append(mPalettePtrs, palette)) {
        delete palette;
        return nullptr;
    }
    palette->miUniqueID = GetNextUniqueID(true);
    palette->SetOverrideParent(GetOverridesHandle());
    return palette;
}

// An unknown id does nothing. A removed palette is deleted, so pointers to it obtained earlier
// from FindPalette or GetPalettesInGroup must no longer be used.
void ActingPaletteClass::RemovePalette(int32_t id) { RemoveByID(mPalettePtrs, id); }
void ActingPaletteClass::RemoveAllPalettes() { DeleteAll(mPalettePtrs); }
ActingPalette* ActingPaletteClass::FindPalette(int32_t id) const { return FindByID(mPalettePtrs, id); }

void ActingPaletteClass::GetPalettesInGroup(DCArray<Ptr<ActingPalette>>& out, int32_t groupID) const {
    InGroup(mPalettePtrs, out, groupID);
}

ActingAccentPalette* ActingPaletteClass::CreateAccentPalette() {
    auto* accent = new ActingAccentPalette(mDefaultPaletteGroupID);
    if (!Append(mAccentPalettePtrs, accent)) {
        delete accent;
        return nullptr;
    }
    accent->miUniqueID = GetNextUniqueID(true);
    accent->SetOverrideParent(GetOverridesHandle());
    return accent;
}

void ActingPaletteClass::RemoveAccentPalette(int32_t id) { RemoveByID(mAccentPalettePtrs, id); }
void ActingPaletteClass::RemoveAllAccentPalettes() { DeleteAll(mAccentPalettePtrs); }

ActingAccentPalette* ActingPaletteClass::FindAccentPalette(int32_t id) const {
    return FindByID(mAccentPalettePtrs, id);
}

void ActingPaletteClass::GetAccentPalettesInGroup(DCArray<Ptr<ActingAccentPalette>>& out,
                                                  int32_t groupID) const {
    InGroup(mAccentPalettePtrs, out, groupID);
}

// ---- groups ----------------------------------------------------------------------------------

ActingPaletteGroup* ActingPaletteClass::CreatePaletteGroup(const String& name) {
    auto* group = new ActingPaletteGroup();
    if (!Append(mPaletteGroupPtrs, group)) {
        delete group;
        return nullptr;
    }
    group->miUniqueID = GetNextUniqueID(true);
    // With a weight of 1, new groups are equally likely in ChoosePaletteGroup until their weights
    // are changed.
    group->mWeight = 1.0f;
    group->mName = name;
    return group;
}

ActingPaletteGroup* ActingPaletteClass::CreateDefaultPaletteGroup() {
    ActingPaletteGroup* group = CreatePaletteGroup(String("Default"));
    // If the group could not be made, the previous default id stays in place.
    if (group) mDefaultPaletteGroupID = group->miUniqueID;
    return group;
}

ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name) {
    // A given name is used as it is, even if another group already has it. Only a missing name
    // leads to the search for a free one.
    if (!name.empty()) return CreatePaletteGroup(name);
    // Takes the lowest free number, ignoring case: with "New Group 1" and "new group 3" present,
    // the result is "New Group 2". The loop ends because a finite set of groups can only occupy so
    // many numbers.
    for (int32_t n = 1;; ++n) {
        const String candidate = String::Format("New Group %d", n);
        bool taken = false;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
            taken = taken || (group && group->mName.IsEqualNoCase(candidate));
        if (!taken) return CreatePaletteGroup(candidate);
    }
}

void ActingPaletteClass::RemovePaletteGroup(int32_t id, bool deletePalettes) {
    // The default group cannot be removed, as new palettes and those of removed groups go there.
    // To remove it, another group has to be made the default first.
    if (id == mDefaultPaletteGroupID) return;
    DCArray<Ptr<ActingPalette>> members;
    GetPalettesInGroup(members, id);
    // The ids are collected before anything changes, and each palette is looked up again by id, so
    // deleting one does not leave the loop below with a dead pointer.
    DCArray<int32_t> ids;
    for (const Ptr<ActingPalette>& palette : members)
        ids.PushBack(palette->miUniqueID);
    const ActingPaletteGroup* fallback = GetDefaultPaletteGroup();
    for (int32_t paletteID : ids) {
        if (deletePalettes) {
            RemovePalette(paletteID);
        } else if (ActingPalette* palette = FindPalette(paletteID)) {
            // Palettes that are kept move to the default group; -1 marks membership of no group.
            palette->mGroupMembershipUID = fallback ? fallback->miUniqueID : -1;
        }
    }
    RemoveByID(mPaletteGroupPtrs, id);
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(int32_t id) const {
    return FindByID(mPaletteGroupPtrs, id);
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByName(const String& name) const {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (group && group->mName.IsEqualLowered(name)) return group.get();
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() const {
    // If the default id matches no group, the first group stands in. Null is returned only when
    // there is no group, or when that first slot is empty.
    if (ActingPaletteGroup* group = FindPaletteGroup(mDefaultPaletteGroupID)) return group;
    return mPaletteGroupPtrs.IsEmpty() ? nullptr : mPaletteGroupPtrs[0].get();
}

bool ActingPaletteClass::SetDefaultPaletteGroup(int32_t id) {
    // An unknown id is refused and the old default kept, so this setter cannot make the default id
    // point at a missing group.
    if (!FindPaletteGroup(id)) return false;
    mDefaultPaletteGroupID = id;
    return true;
}

ActingPaletteGroup* ActingPaletteClass::ChoosePaletteGroup(bool keep) {
    // -1 means that no choice is remembered. Any other value skips the draw, so repeated calls
    // with keep set return the same group.
    if (mChosenGroupID == -1 && !mPaletteGroupPtrs.IsEmpty()) {
        float sum = 0.0f;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
            sum += group->mWeight;
        // The factor is about 1 / 2^32, which scales the random integer to a range from 0 to the
        // sum of the weights. Rounding to float can make r equal to the full sum.
        const float r = float(Random::SharedGenerator().NextUInt()) * 2.3283064e-10f * sum;
        // The first group is the result if no running total passes the test below.
        const ActingPaletteGroup* chosen = mPaletteGroupPtrs[0].get();
        float total = 0.0f;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
            // Each group covers a stretch as long as its weight. With weights 1 and 3 the sum is
            // 4; a draw of 0.5 gives r = 2, which is not below the first total of 1 but is below
            // the second of 4, so the second group is chosen. Totals add up in the same order as
            // the sum, so r equal to the sum matches the last total exactly.
            total += group->mWeight;
            // Equal totals choose, so that weights of 0 still give the first.
            if (r < total - 0.000001f || total == r) {
                chosen = group.get();
                break;
            }
        }
        mChosenGroupID = chosen->miUniqueID;
    }
    // The group is looked up by id rather than kept as a pointer, so a class without groups gives
    // null.
    ActingPaletteGroup* result = FindPaletteGroup(mChosenGroupID);
    // Without keep, the remembered choice is still returned this once and then forgotten; the next
    // call draws again.
    if (!keep) mChosenGroupID = -1;
    return result;
}

// Asks the palettes only, not the accent palettes or the groups' own idles and transitions, and
// stops at the first one that says yes.
bool ActingPaletteClass::HasLoadableResource() {
    for (Ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette && palette->HasLoadableResource()) return true;
    return false;
}

void ActingPaletteClass::CopyClassFrom(ActingPaletteClass& source, UID::Generator& ids,
                                       const Handle<PropertySet>& parent, const MergeInGuideInfo*) {
    // Copying a class onto itself would delete the groups and palettes that are about to be read.
    if (&source == this) return;
    // The overrides are copied first; the palettes made below take this class's handle as their
    // parent. The parameter `parent` serves only the class's own overrides.
    CopyOverridesFrom(source, parent);
    DeleteAll(mPaletteGroupPtrs);
    // CreatePaletteGroup gets an object into the array; the assignment then replaces its starting
    // values with those of the source group.
    for (const Ptr<ActingPaletteGroup>& group : source.mPaletteGroupPtrs)
        if (ActingPaletteGroup* made = CreatePaletteGroup(group->mName)) *made = *group;
    // Set after the groups are made and before the palettes. The counter thus starts from the
    // source's value, and the ids drawn below only move it further on, past those the source's
    // generator has handed out.
    miNextUniqueID = source.miNextUniqueID;
    mDefaultPaletteGroupID = source.mDefaultPaletteGroupID;
    mAlternateNames = source.mAlternateNames;
    mName = source.mName;
    RemoveAllPalettes();
    for (Ptr<ActingPalette>& palette : source.mPalettePtrs) {
        ActingPalette* made = CreatePalette();
        if (!made) continue;
        made->CloneFrom(*palette, *this, GetOverridesHandle());
        // CreatePalette and CloneFrom each give the palette a fresh id; both are replaced by the
        // source's, so a palette can be found under the same id in either class.
        made->miUniqueID = palette->miUniqueID;
    }
    RemoveAllAccentPalettes();
    for (Ptr<ActingAccentPalette>& accent : source.mAccentPalettePtrs) {
        ActingAccentPalette* made = CreateAccentPalette();
        if (!made) continue;
        made->CloneFrom(*accent, *this, GetOverridesHandle());
        made->miUniqueID = accent->miUniqueID;
    }
    // The class itself gets a new id from the outer generator, unlike its palettes. Its mFlags and
    // mInstantChange keep their own values.
    miUniqueID = ids.GetNextUniqueID(true);
}

void ActingPaletteClass::ClearAgentStyleKeys(const Handle<PropertySet>& agentProps) {
    PropertySet* set = agentProps.GetObject();
    if (!set) return;
    for (int32_t slot = 1; slot <= 5; ++slot) {
        // The first slot has no number: the keys run "Style Idle", "Style Idle2" up to "Style
        // Idle5", and likewise for "Style Guide". They are set to empty strings, not removed.
        const String suffix = slot == 1 ? String() : String::Format("%d", slot);
        set->SetKeyValue<String>(Symbol(String("Style Idle") + suffix), String());
        set->SetKeyValue<String>(Symbol(String("Style Guide") + suffix), String());
    }
}

// ---- the stored form -------------------------------------------------------------------------

bool ActingPaletteClass::RepairIDs() {
    bool changed = false;
    // The steps build on each other: a group has to exist, then every object needs an id, then the
    // default id must name a group, and only then can memberships be checked against the groups.
    if (mPaletteGroupPtrs.IsEmpty()) {
        CreateDefaultPaletteGroup();
        changed = true;
    }
    const auto freshIDs = [&](auto& array) {
        for (auto& object : array)
            if (object && object->miUniqueID < 1) {
                object->miUniqueID = GetNextUniqueID(true);
                changed = true;
            }
    };
    freshIDs(mPalettePtrs);
    freshIDs(mAccentPalettePtrs);
    freshIDs(mPaletteGroupPtrs);
    // Follows the fresh ids, since the first group's id may itself have just been replaced.
    if (!mPaletteGroupPtrs.IsEmpty() && !FindPaletteGroup(mDefaultPaletteGroupID)) {
        mDefaultPaletteGroupID = mPaletteGroupPtrs[0]->miUniqueID;
        changed = true;
    }
    // A palette whose group id matches no group, for example -1, joins the default group.
    // Otherwise GetPalettesInGroup would not return it for any existing group.
    const auto intoGroups = [&](auto& array) {
        for (auto& object : array)
            if (object && !FindPaletteGroup(object->mGroupMembershipUID)) {
                object->mGroupMembershipUID = mDefaultPaletteGroupID;
                changed = true;
            }
    };
    intoGroups(mPalettePtrs);
    intoGroups(mAccentPalettePtrs);
    return changed;
}

int32_t ActingPaletteClass::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                    MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ActingPaletteClass*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    if (stream->IsWrite()) {
        // Set before the members are written, so that the stored flags tell a later reader that
        // accent palettes follow.
        self->mFlags.Set(eStored | eAccentsStored);
    } else {
        // The constructor has already made a default group. It is dropped before reading, along
        // with its id, so that it does not end up beside the stored groups.
        DeleteAll(self->mPaletteGroupPtrs);
        self->mDefaultPaletteGroupID = -1;
    }
    // The plain members come first in the stream. Reading the owned objects depends on them: the
    // flags decide whether accents follow, and the id counter is the value SerializeOwned
    // restores.
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    self->mFlags.Set(eStored);
    result = SerializeOwned(self, self->mPalettePtrs, stream, "a palette class's palettes",
                            [self] { return self->CreatePalette(); });
    if (result != eMetaOp_Succeed) return result;
    // A stream without this flag holds no accent section. Trying to read one would take the
    // groups' count for the accents' count.
    if (self->mFlags.Test(eAccentsStored)) {
        result = SerializeOwned(self, self->mAccentPalettePtrs, stream, "a palette class's accent palettes",
                                [self] { return self->CreateAccentPalette(); });
        if (result != eMetaOp_Succeed) return result;
    }
    // The missing name makes AddPaletteGroup give each group a provisional one before its stored
    // values are read.
    result = SerializeOwned(self, self->mPaletteGroupPtrs, stream, "a palette class's groups",
                            [self] { return self->AddPaletteGroup(String()); });
    if (result != eMetaOp_Succeed) return result;
    // Repairs count as a conversion, so the stream is marked when the object no longer matches
    // what was read.
    if (self->RepairIDs()) stream->SetFlags(MetaStream::eFlag_DataConverted);
    return eMetaOp_Succeed;
}

int32_t ActingPaletteClass::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingPaletteClass*>(object);
    if (!self) return eMetaOp_Fail;
    // The static operation takes a void pointer, so the conversion to the base has to happen here.
    // With several bases, the address of this base can differ from that of the whole object.
    ActingOverridablePropOwner* base = self;
    const int32_t result =
        ActingOverridablePropOwner::MetaOperation_SerializeFinish(base, nullptr, nullptr, userData);
    // Fetched after the base has finished, so the palettes get the handle as the base leaves it.
    const Handle<PropertySet> parent = self->GetOverridesHandle();
    for (Ptr<ActingPalette>& palette : self->mPalettePtrs) {
        // Results of the palettes and accents are not looked at; the value returned is that of the
        // base alone.
        Meta::PerformOperation(palette.get(), ::GetMetaClassDescription<ActingPalette>(), nullptr,
                               ::MetaOperation_SerializeFinish, userData);
        palette->SetOverrideParent(parent);
    }
    for (Ptr<ActingAccentPalette>& accent : self->mAccentPalettePtrs) {
        Meta::PerformOperation(accent.get(), ::GetMetaClassDescription<ActingAccentPalette>(), nullptr,
                               ::MetaOperation_SerializeFinish, userData);
        accent->SetOverrideParent(parent);
    }
    return result;
}

int32_t ActingPaletteClass::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingPaletteClass*>(object);
    if (!self) return eMetaOp_Fail;
    for (Ptr<ActingPaletteGroup>& group : self->mPaletteGroupPtrs) {
        LoadGroupValue(group->mIdle);
        LoadGroupValue(group->mTransitionIn);
        LoadGroupValue(group->mTransitionOut);
        for (ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions)
            LoadGroupValue(transition.mTransitionIn);
    }
    bool ok = true;
    // A failure is logged with the owner's name and the loop goes on, so one bad palette does not
    // keep the others from loading. The operation as a whole still reports failure at the end.
    const auto load = [&](auto& array, MetaClassDescription* type) {
        for (auto& owned : array) {
            if (Meta::PerformOperation(owned.get(), type, nullptr, ::MetaOperation_LoadDependentResources,
                                       userData) == eMetaOp_Succeed)
                continue;
            EngineLog("acting", "\"%s\": Failed to load all dependent resources.", owned->mName.c_str());
            ok = false;
        }
    };
    load(self->mPalettePtrs, ::GetMetaClassDescription<ActingPalette>());
    load(self->mAccentPalettePtrs, ::GetMetaClassDescription<ActingAccentPalette>());
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
