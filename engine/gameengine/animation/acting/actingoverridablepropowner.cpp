// ActingOverridablePropOwner: the override chain, the typed key accessors
// and the stored form of the acting data's common base.
#include "gameengine/animation/acting/actingoverridablepropowner.h"

#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"

// Keeps an owner's override values in a PropertySet that is made on demand and deleted with the
// owner, and links that set to a parent so that look-ups can fall through to the values above. The
// key accessors call EnsureOverrides first, so even a getter can create the set. Copying treats
// keys and parent link separately, and SetOverrideParent brings handle and set back into
// agreement. The stored form leaves the parents out, so a read needs MetaOperation_Serialize and
// then MetaOperation_SerializeFinish, which restores the link.
ActingOverridablePropOwner::ActingOverridablePropOwner(const Handle<PropertySet>& parent)
    : mhOverrideParent(parent) {}

ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : WeakPointerID(), mhOverrideParent(other.mhOverrideParent) {
    // A source without a set gives a copy without one; the copy's set is then made, linked to the
    // copied parent, on first use.
    if (!other.mpOverrides) return;
    EnsureOverrides(true);
    mpOverrides->CopyFrom(*other.mpOverrides, false, false, nullptr, true, false);
}

ActingOverridablePropOwner::ActingOverridablePropOwner(ActingOverridablePropOwner&& other) noexcept
    : WeakPointerID(),
      mSerializationFlags(other.mSerializationFlags),
      mpOverrides(other.mpOverrides),
      mhOverrideParent(std::move(other.mhOverrideParent)) {
    // Ownership has moved, so the source must forget the set or its destructor would delete it
    // under the new owner.
    other.mpOverrides = nullptr;
}

ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(const ActingOverridablePropOwner& other) {
    // The empty handle means this owner keeps its own parent, unlike the copy constructor, which
    // takes the source's.
    CopyOverridesFrom(other, Handle<PropertySet>());
    return *this;
}

ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(
    ActingOverridablePropOwner&& other) noexcept {
    // Without this test a self-move would delete the very set it is about to take over.
    if (this == &other) return *this;
    DestroyOverrides();
    mSerializationFlags = other.mSerializationFlags;
    mpOverrides = other.mpOverrides;
    other.mpOverrides = nullptr;
    mhOverrideParent = std::move(other.mhOverrideParent);
    return *this;
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() { DestroyOverrides(); }

MetaClassDescription* ActingOverridablePropOwner::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingOverridablePropOwner>();
}

// The member is cleared before the delete, so nothing reached from the set's destructor can find a
// half-destroyed set through this owner. With no set this does nothing.
void ActingOverridablePropOwner::DestroyOverrides() {
    PropertySet* set = mpOverrides;
    mpOverrides = nullptr;
    delete set;
}

void ActingOverridablePropOwner::EnsureOverrides(bool linkParent) {
    // An existing set is left as it is, even with linkParent true: a set made unlinked stays so
    // until SetOverrideParent or MetaOperation_SerializeFinish links it.
    if (mpOverrides) return;
    mpOverrides = new PropertySet();
    if (linkParent && !mhOverrideParent.IsEmpty() && !mpOverrides->IsMyParent(mhOverrideParent, true))
        mpOverrides->AddParent(mhOverrideParent);
}

void ActingOverridablePropOwner::SetOverrideParent(const Handle<PropertySet>& parent) {
    // The argument may be the handle being replaced.
    const Handle<PropertySet> kept = parent;
    // The old link goes first, so the set never inherits from both the old and the new parent.
    // With no set only the handle is stored, and EnsureOverrides(true) links it later; an empty
    // handle just detaches.
    if (mpOverrides) mpOverrides->ClearParents(0);
    mhOverrideParent = kept;
    if (mpOverrides && !kept.IsEmpty() && !mpOverrides->IsMyParent(kept, true)) mpOverrides->AddParent(kept);
}

void ActingOverridablePropOwner::CopyOverridesFrom(const ActingOverridablePropOwner& src,
                                                   const Handle<PropertySet>& parent) {
    // The parent is copied out before anything is changed, because the steps below clear both the
    // set's parent list and mhOverrideParent, and the argument could refer to either. A loadable
    // argument wins, then the set's present parents, then the stored handle.
    std::vector<Handle<PropertySet>> kept;
    if (parent.GetObject()) {
        kept.push_back(parent);
    } else if (mpOverrides) {
        for (const PropertySet::ParentInfo& info : mpOverrides->GetParentList())
            kept.push_back(info.mhParent);
    } else if (!mhOverrideParent.IsEmpty()) {
        kept.push_back(mhOverrideParent);
    }
    // Copying from itself skips the key transfer, which would otherwise clear the keys it is about
    // to read.
    if (&src != this) {
        if (src.mpOverrides) {
            EnsureOverrides(true);
            mpOverrides->ClearKeys(true);
            mpOverrides->ClearParents(0);
            mpOverrides->CopyFrom(*src.mpOverrides, false, false, nullptr, true, false);
            // Cleared again after the copy, so that no parent brought along with the source's keys
            // remains beside the kept one.
            mpOverrides->ClearParents(0);
        } else {
            // A source without a set leaves this owner without one too, so pointers taken earlier
            // from GetOverrides no longer point to a live set.
            DestroyOverrides();
        }
    }
    mhOverrideParent = Handle<PropertySet>();
    if (kept.size() == 1) SetOverrideParent(kept.front());
}

Handle<PropertySet> ActingOverridablePropOwner::GetOverridesHandle() {
    // Asking for the handle creates the set if need be. The owner still deletes that set, so the
    // handle does not extend its life.
    EnsureOverrides(true);
    return mpOverrides->GetHandleToSelf();
}

// ---- the override keys -----------------------------------------------------------------------

void ActingOverridablePropOwner::DeclareOverrideKeys() {
    EnsureOverrides(true);
    MetaClassDescription* range = ::GetMetaClassDescription<TRange<float>>();
    MetaClassDescription* real = ::GetMetaClassDescription<float>();
    const struct {
        Symbol key;
        MetaClassDescription* type;
    } kKeys[] = {
        {kOverridePriorityKey, ::GetMetaClassDescription<int32_t>()},
        {kOverrideFloat1Key, real},
        {kOverrideFloat2Key, real},
        {kOverrideFloat3Key, real},
        {kOverrideRange1Key, range},
        {kOverrideTangentModeKey, ::GetMetaClassDescription<EnumeTangentModes>()},
        {kOverrideRange2Key, range},
        {kOverrideResourceGroupsKey, ::GetMetaClassDescription<ResourceGroups>()},
        {kOverrideRange3Key, range},
        {kOverrideRange4Key, range},
        {kOverrideRange5Key, range},
        {kOverrideRange6Key, range},
        {kOverrideFloat4Key, real},
    };
    // The test looks at the local set only, so a key known just to a parent is still created here,
    // while a key already present keeps its value. Calling this twice therefore adds nothing the
    // second time.
    for (const auto& k : kKeys)
        if (!mpOverrides->FindLocalKey(k.key)) mpOverrides->CreateKey(k.key, k.type);
}

namespace {

// Specified with no engine user named. The chain look-up of the override getters.
template <class T>
T ChainValue(PropertySet* set, Symbol key, T fallback) {
    // A missing set, a key absent from the whole chain and a key of another type all end in the
    // fallback, so callers cannot tell these cases apart.
    const T* value = set ? set->GetKeyValue<T>(key, true) : nullptr;
    return value ? *value : fallback;
}

// Specified with no engine user named. The look-up of the get-or-create override accessors.
template <class T>
T* ChainValueOrCreate(PropertySet* set, Symbol key) {
    // The existence test covers the chain and ignores the type. A key found in a parent is not
    // created locally, and the returned pointer then leads into that parent's value, so writing
    // through it changes what other owners below the same parent see.
    if (!set->ExistKey(key, true)) set->CreateKey(key, ::GetMetaClassDescription<T>());
    return set->GetKeyValue<T>(key, true);
}

}  // namespace

int32_t ActingOverridablePropOwner::GetOverridePriority() {
    EnsureOverrides(true);
    return ChainValue<int32_t>(mpOverrides, kOverridePriorityKey, -9999);
}

void ActingOverridablePropOwner::SetOverridePriority(int32_t value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<int32_t>(kOverridePriorityKey, value);
}

float ActingOverridablePropOwner::GetOverrideFloat1() {
    EnsureOverrides(true);
    // The fallback here is 0.25, not the -9999 used for floats 2 and 3; float 4 has its own, -1.
    return ChainValue<float>(mpOverrides, kOverrideFloat1Key, 0.25f);
}

void ActingOverridablePropOwner::SetOverrideFloat1(float value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<float>(kOverrideFloat1Key, value);
}

float ActingOverridablePropOwner::GetOverrideFloat2() {
    EnsureOverrides(true);
    return ChainValue<float>(mpOverrides, kOverrideFloat2Key, -9999.0f);
}

void ActingOverridablePropOwner::SetOverrideFloat2(float value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<float>(kOverrideFloat2Key, value);
}

float ActingOverridablePropOwner::GetOverrideFloat3() {
    EnsureOverrides(true);
    return ChainValue<float>(mpOverrides, kOverrideFloat3Key, -9999.0f);
}

void ActingOverridablePropOwner::SetOverrideFloat3(float value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<float>(kOverrideFloat3Key, value);
}

float ActingOverridablePropOwner::GetOverrideFloat4() {
    EnsureOverrides(true);
    return ChainValue<float>(mpOverrides, kOverrideFloat4Key, -1.0f);
}

void ActingOverridablePropOwner::SetOverrideFloat4(float value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<float>(kOverrideFloat4Key, value);
}

EnumeTangentModes ActingOverridablePropOwner::GetOverrideTangentMode() {
    EnsureOverrides(true);
    return ChainValue<EnumeTangentModes>(mpOverrides, kOverrideTangentModeKey,
                                         EnumeTangentModes(kTangentFlat));
}

void ActingOverridablePropOwner::SetOverrideTangentMode(EnumeTangentModes value) {
    EnsureOverrides(true);
    mpOverrides->SetKeyValue<EnumeTangentModes>(kOverrideTangentModeKey, value);
}

TRange<float>* ActingOverridablePropOwner::GetOrCreateRange(Symbol key) {
    EnsureOverrides(true);
    return ChainValueOrCreate<TRange<float>>(mpOverrides, key);
}

ResourceGroups* ActingOverridablePropOwner::GetOrCreateOverrideResourceGroups() {
    EnsureOverrides(true);
    return ChainValueOrCreate<ResourceGroups>(mpOverrides, kOverrideResourceGroupsKey);
}

// ---- the stored form -------------------------------------------------------------------------

int32_t ActingOverridablePropOwner::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                            MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ActingOverridablePropOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Remembered so that a read can rewind when the first four bytes turn out not to be the
    // marker.
    const uint64_t start = stream->GetPos();
    // Worked out afresh for a write; on a read of marked data the stored flags replace it. A set
    // without keys counts as none and is not written.
    self->mSerializationFlags = Flags();
    if (!self->mpOverrides || self->mpOverrides->GetNumKeys(false) == 0)
        self->mSerializationFlags.Set(eNoOverrideKeys);
    uint32_t marker = kSerializationMarker;
    const bool markerMoved = stream->serialize_uint32(marker);
    // True on every write, since the marker goes out with the constant's value. On a read it tells
    // the two stored forms apart.
    const bool marked = marker == kSerializationMarker;
    if (marked) {
        const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
        if (result != eMetaOp_Succeed) return result;
    } else if (stream->IsRead()) {
        // Older data: the set starts where the marker would be.
        stream->SetPos(start);
    }
    // The flag counts only beside a marker. In older data nothing was stored for it, so it merely
    // reflects this object's state before the read, and the set must be read regardless.
    if (marked && self->mSerializationFlags.Test(eNoOverrideKeys))
        return markerMoved ? eMetaOp_Succeed : eMetaOp_Fail;
    if (stream->IsRead()) {
        // Left unlinked while its content is read; MetaOperation_SerializeFinish adds the parent
        // afterwards.
        self->EnsureOverrides(false);
    } else {
        // The set cannot be null here: on a write a missing set raises the flag, and the function
        // has already returned. The parents are taken off only for the duration of the write.
        self->mpOverrides->ClearParents(0);
    }
    const int32_t result = Meta::PerformOperation(self->mpOverrides, ::GetMetaClassDescription<PropertySet>(),
                                                  nullptr, ::MetaOperation_Serialize, userData);
    // Runs before the result is checked, so a failed write also gets its parent link back.
    if (stream->IsWrite()) self->SetOverrideParent(self->mhOverrideParent);
    if (result != eMetaOp_Succeed) return result;
    return markerMoved ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t ActingOverridablePropOwner::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                                  MetaMemberDescription*, void* userData) {
    auto* self = static_cast<ActingOverridablePropOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self) return eMetaOp_Fail;
    if (stream && stream->IsRead()) {
        // EnsureOverrides links only a set it makes itself. One already made by
        // MetaOperation_Serialize comes back unlinked, which is why the parent is tested and added
        // separately below.
        self->EnsureOverrides(true);
        const Handle<PropertySet>& parent = self->mhOverrideParent;
        if (!parent.IsEmpty() && !self->mpOverrides->IsMyParent(parent, true))
            self->mpOverrides->AddParent(parent);
    }
    return eMetaOp_Succeed;
}

namespace Acting {

bool StoredCountFits(MetaStream* stream, int32_t count, const char* what) {
    // Tested first because the cast to uint64_t below would turn -1 into a huge number and log it
    // as an oversized count.
    if (count < 0) {
        EngineLog("acting", "%s: a stored count of %d is negative", what, count);
        return false;
    }
    if (stream->GetStreamType() != 0) return Meta::StoredCountFits(stream, count, nullptr, what);
    // No stored element is smaller than its int32 or its marker.
    const uint64_t room = stream->GetRemaining() / 4;
    // With 10 bytes left room is 2, so a count of 2 passes and 3 is refused; a count of 0 always
    // passes.
    if (uint64_t(count) <= room) return true;
    EngineLog("acting", "%s: a stored count of %d is more than the %llu bytes left can hold", what, count,
              static_cast<unsigned long long>(stream->GetRemaining()));
    return false;
}

int32_t SerializeElement(void* object, MetaClassDescription* type, MetaStream* stream) {
    const uint32_t token = stream->BeginAnonObject(object);
    const int32_t result = Meta::PerformOperation(object, type, nullptr, ::MetaOperation_Serialize, stream);
    // Closed even when the element failed, so that each begun object has its end and the stream's
    // nesting stays balanced.
    stream->EndAnonObject(token);
    return result;
}

}  // namespace Acting
