// Handles: counting, lookups through the table and the comparisons.
#include "gameengine/core/handles/handle.h"

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/handlerange.h"

// Handles change hands here by moving reference counts on the shared record, and the queries
// forward to that record or give an empty value when there is none. SetObjectInfo adds a reference
// of its own, while AdoptObjectInfo and move assignment take over one that already exists, which
// is how SetObjectAddress keeps the table's result. In all of them the new pointer is stored
// before the old reference is released, because that release may delete the old record.
const HandleBase HandleBase::kEmptyHandle;

namespace {

const Symbol kEmptySymbol;

}  // namespace

HandleBase& HandleBase::operator=(HandleBase&& other) noexcept {
    if (this != &other) {
        HandleObjectInfo* old = mpInfo;
        mpInfo = other.mpInfo;
        other.mpInfo = nullptr;
        if (old) old->AdjustRefCount(-1);
    }
    return *this;
}

int32_t HandleBase::Clear() {
    HandleObjectInfo* old = mpInfo;
    mpInfo = nullptr;
    // A result of 0 means either that the handle was empty or that it held the last reference.
    return old ? old->AdjustRefCount(-1) : 0;
}

void DestroyHandles(HandleBase* first, HandleBase* last) {
    for (; first && first != last; ++first)
        first->Clear();
}

void HandleBase::SetObjectInfo(HandleObjectInfo* info) {
    // Adding before releasing keeps the record alive when info is the one already held: a count of
    // 1 goes to 2 and back to 1, never through 0.
    if (info) info->AdjustRefCount(1);
    HandleObjectInfo* old = mpInfo;
    mpInfo = info;
    if (old) old->AdjustRefCount(-1);
}

void HandleBase::AdoptObjectInfo(HandleObjectInfo* info) {
    HandleObjectInfo* old = mpInfo;
    mpInfo = info;
    if (old) old->AdjustRefCount(-1);
}

void HandleBase::SetObjectAddress(const ResourceAddress& address, MetaClassDescription* type) {
    AdoptObjectInfo(HandleObjectTable::IsInitialized() ? HandleObjectTable::FindOrCreate(address, type)
                                                       : nullptr);
}

const Symbol& HandleBase::GetObjectName() const { return mpInfo ? mpInfo->mObjectName : kEmptySymbol; }

ResourceAddress HandleBase::GetResourceAddress() const {
    return mpInfo ? mpInfo->GetResourceAddress() : ResourceAddress();
}

Ptr<HandleLocation> HandleBase::GetLocation() const {
    return mpInfo ? mpInfo->GetLocation() : Ptr<HandleLocation>();
}

ResourceAddress HandleBase::GetLocationAddress() const {
    return mpInfo ? mpInfo->GetLocationAddress() : ResourceAddress();
}

bool HandleBase::IsObjectAvailable() const {
    if (!mpInfo) return false;
    const uint32_t f = mpInfo->GetFlags();
    if (f & HandleObjectInfo::eLoaded) return true;
    // No location is looked up here, so a named record can count as available and still fail to
    // load.
    return !mpInfo->mObjectName.IsEmpty() &&
           !(f & (HandleObjectInfo::eFixedLocation | HandleObjectInfo::eLoadFailed |
                  HandleObjectInfo::eNotOwned));
}

bool HandleBase::operator!() const {
    if (!mpInfo) return true;
    mpInfo->mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (mpInfo->GetLoadedObject()) return false;
    // A load that fails clears both flags, so testing such a handle again answers true at once
    // instead of retrying.
    if (!mpInfo->HasFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded)) return true;
    mpInfo->EnsureIsLoaded();
    return mpInfo->GetLoadedObject() == nullptr;
}

bool HandleBase::IsLoadedOrLoadable() const {
    if (!mpInfo) return false;
    const uint32_t f = mpInfo->GetFlags();
    if (f & HandleObjectInfo::eLoaded) return true;
    return mpInfo->GetLocation() && !(f & (HandleObjectInfo::eNotOwned | HandleObjectInfo::eLoadFailed |
                                           HandleObjectInfo::eFixedLocation));
}

bool HandleBase::Reload() {
    if (!mpInfo) return false;
    // Load returns early on a record flagged as loaded or failed, so both flags must be dropped
    // first.
    mpInfo->MarkUnloaded();
    mpInfo->Load();
    return true;
}

bool HandleBase::SaveObject() { return mpInfo && mpInfo->Save(); }

bool HandleBase::NameExists(Symbol name) {
    HandleBase found;
    HandleObjectTable::FindByNameCRC(found, name);
    return found.mpInfo && found.mpInfo != HandleObjectInfo::GetEmptyInfo();
}

bool HandleBase::operator==(const HandleBase& o) const {
    // Empty is no record: a handle on the shared empty record (a lookup that
    // found nothing) is that record, equal to another handle on it only.
    if (!mpInfo || !o.mpInfo) return !mpInfo && !o.mpInfo;
    // Two different records are equal when they hold the same object. If either has none, only the
    // same record is equal, so the answer for a pair can change as objects load.
    void* a = mpInfo->GetLoadedObject();
    void* b = o.mpInfo->GetLoadedObject();
    if (a && b) return a == b;
    return mpInfo == o.mpInfo;
}
