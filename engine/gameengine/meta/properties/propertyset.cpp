// PropertySet: construction and destruction, key lookups across the
// parents, creating, setting and removing keys, and the set's names.
#include "gameengine/meta/properties/propertyset.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/containers/set.h"

QV_DEFINE_CLASS_POOL(PropertySet, "PropertySet")
QV_DEFINE_CLASS_POOL(PropertySet::KeyInfo, "PropertySet::KeyInfo")
QV_DEFINE_CLASS_POOL(PropertySet::KeyCallbacks, "PropertySet::KeyCallbacks")

static_assert(std::is_standard_layout_v<PropertySet::KeyInfo>, "the tree hook is the record's address");

namespace {

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// Values that are their bytes (the numbers, bool, enums): their type
// functions are the plain ones, so copying is a copy of the bytes and
// destroying does nothing.
bool IsPlainValueType(const MetaClassDescription* type) {
    const MetaTypeFunctions* f = type->mTypeFunctions;
    return f == &MetaPlainTypeFunctions<4>::kTable || f == &MetaPlainTypeFunctions<8>::kTable ||
           f == &MetaPlainTypeFunctions<1>::kTable || f == &MetaPlainTypeFunctions<2>::kTable;
}

bool IsContainerType(MetaClassDescription* type) {
    return type && type->IsDerivedFrom(GetMetaClassDescription<ContainerInterface>());
}

ContainerInterface* AsContainer(const PropertyValue& value) {
    MetaClassDescription* type = value.mpType;
    if (!IsContainerType(type)) return nullptr;
    return static_cast<ContainerInterface*>(
        type->CastToBase(value.GetValue(), GetMetaClassDescription<ContainerInterface>()));
}

using KeyInfo = PropertySet::KeyInfo;

// Keys holding an embedded set whose destruction waits for the thread's
// teardown loop, chained through their unlinked tree hooks. Destroying such
// a key destroys its set, whose keys go in turn: queued, sets nested to any
// depth are destroyed one after another instead of each inside the one
// above, so the stack does not grow with the depth.
struct KeyTeardown {
    KeyInfo* mpFirst = nullptr;
    bool mbDraining = false;
};

constinit thread_local KeyTeardown tKeyTeardown{};

// The outermost scope on a thread destroys the queued keys when it ends.
class TeardownScope {
public:
    TeardownScope() : mbOutermost(!tKeyTeardown.mbDraining) { tKeyTeardown.mbDraining = true; }
    ~TeardownScope() {
        if (!mbOutermost) return;
        KeyTeardown& queue = tKeyTeardown;
        while (KeyInfo* key = queue.mpFirst) {
            queue.mpFirst = reinterpret_cast<KeyInfo*>(key->mHook.mpLeft);
            key->mHook = SymbolTreeHook{};
            delete key;
        }
        queue.mbDraining = false;
    }
    TeardownScope(const TeardownScope&) = delete;
    TeardownScope& operator=(const TeardownScope&) = delete;

private:
    bool mbOutermost;
};

// A key no tree holds any more, destroyed now or, with an embedded set, by
// the teardown loop of the scope around.
void DisposeKey(KeyInfo* key) {
    if (key->GetType() != SetType()) {
        delete key;
        return;
    }
    key->mHook.mpLeft = reinterpret_cast<SymbolTreeHook*>(tKeyTeardown.mpFirst);
    tKeyTeardown.mpFirst = key;
}

}  // namespace

PropertySet::PropertySet() = default;

PropertySet::PropertySet(const PropertySet& other) : PropertySet() { *this = other; }

PropertySet& PropertySet::operator=(const PropertySet& other) {
    if (this == &other) return *this;
    constexpr uint32_t kCopied = eEmbedded | eImmediateCallbacks;
    mPropertyFlags.mFlags = (mPropertyFlags.mFlags & ~kCopied) | (other.mPropertyFlags.mFlags & kCopied);
    CopyFrom(other, false, true, nullptr, true, false);
    return *this;
}

PropertySet::~PropertySet() {
    // A callback of one of the set's own passes may be what destroys it.
    EndCallbackPasses();
    // Most sets (embedded ones above all) have none of what the steps below
    // undo: each is asked here first, with the fields the keys' teardown
    // reads anyway.
    if (mpSaveJob) WaitForSave();
    DetachScriptCallbacks();
    if (mhRedirect.GetObjectInfo()) SetRedirect(Handle<PropertySet>());
    if (!mParentList.empty()) ClearParents(1);
    if (!mChildList.empty()) DetachChildren();
    // Clearing the parents may have run script code that attached callbacks again.
    DetachScriptCallbacks();
    DestroyKeys();
    if (mRuntimeFlags & eRuntime_Queued) Dequeue();
    if (mRuntimeFlags & eRuntime_InLoadBatch) LeaveLoadBatch();
    if (mpHandleObjectInfo) ReleaseOwnHandle();
}

// ---- lookups -----------------------------------------------------------

bool PropertySet::ExistKey(Symbol key, bool searchParents) {
    return searchParents ? FindKey(key) != nullptr : FindLocalKey(key) != nullptr;
}

// ---- changes -----------------------------------------------------------

PropertySet::KeyInfo* PropertySet::CreateKeyInfo(Symbol key, const SymbolTree::InsertPoint* point) {
    KeyInfo* info = MakePendingKey(key);
    if (!info) return nullptr;
    if (point)
        mKeyMap.InsertAt(&info->mHook, *point);
    else
        mKeyMap.Insert(&info->mHook, key.GetCRC(), &KeyInfo::KeyOf);
    // Most sets have neither callbacks nor children: nothing runs.
    if (mKeyCallbackList.IsEmpty() && mChildList.empty()) {
        NotifyChange(eRuntime_KeyAdded, this, info);
        return info;
    }
    // The notification may run owed callbacks (of the children too), which
    // may remove the new key or destroy the set: the maker gets the record
    // the key has afterwards, or nothing.
    LifeWatch watch(this);
    NotifyChange(eRuntime_KeyAdded, this, info);
    if (watch.Gone()) {
        MetaLog("PropertySet: the set making key %llu was destroyed by a callback",
                static_cast<unsigned long long>(key.GetCRC()));
        return nullptr;
    }
    KeyInfo* now = FindLocalKey(key);
    if (!now)
        MetaLog("PropertySet: key %llu of %s was removed by a callback while it was made",
                static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str());
    return now;
}

PropertySet::KeyInfo* PropertySet::MakePendingKey(Symbol key) {
    auto* info = new KeyInfo;
    if (!info) {
        MetaLog("PropertySet: no memory for key %llu of %s", static_cast<unsigned long long>(key.GetCRC()),
                GetDebugName().c_str());
        return nullptr;
    }
    info->mKeyName = key;
    if (IsGenerated()) info->mFlags |= KeyInfo::eGeneratedKey;
    return info;
}

bool PropertySet::StorePendingValue(KeyInfo* info, const void* value, MetaClassDescription* type) {
    PropertyValue& held = info->mValue;
    if (!value) info->mFlags |= KeyInfo::ePendingDefault;
    // The plain values a reader stores most are their bytes: no calls through the type.
    if (value && IsPlainValueType(type)) {
        switch (type->mSize) {
            case 1:
                std::memcpy(held.mStorage, value, 1);
                break;
            case 2:
                std::memcpy(held.mStorage, value, 2);
                break;
            case 4:
                std::memcpy(held.mStorage, value, 4);
                break;
            default:
                std::memcpy(held.mStorage, value, 8);
                break;
        }
        held.mpType = type;
        return true;
    }
    if (held.Set(value, type)) return true;
    MetaLog("PropertySet: key %llu of %s lost its value: it could not be stored",
            static_cast<unsigned long long>(info->mKeyName.GetCRC()), GetDebugName().c_str());
    return false;
}

void PropertySet::StorePendingText(KeyInfo* info, const char* text, size_t length) {
    static_assert(sizeof(String) <= PropertyValue::kInlineBytes, "a String is held in place");
    ::new (static_cast<void*>(info->mValue.mStorage)) String(text, length);
    info->mValue.mpType = GetMetaClassDescription<String>();
}

namespace {

// Whether a later store of `next`'s value into a key holding `current`'s
// leaves the current value: SetValue's test for an equal value.
bool KeepsCurrentValue(KeyInfo* current, KeyInfo* next) {
    MetaClassDescription* type = current->GetType();
    if (PropertySet::IsAlwaysSet() || (next->mFlags & KeyInfo::ePendingDefault) || !type ||
        next->GetType() != type || !type->FindOperation(::MetaOperation_Equivalence))
        return false;
    return current->mValue.IsEquivalent(next->GetValue(), type);
}

}  // namespace

void PropertySet::LinkPendingKeys(PendingKey* keys, int32_t count) {
    if (count <= 0) return;
    bool anyValue = false;
    for (int32_t i = 0; i < count; ++i)
        anyValue = anyValue || keys[i].mpRecord->GetType();
    // Stable, so that the records of one key stay in the order they were made.
    const auto byKey = [](const PendingKey& a, const PendingKey& b) { return a.mKey < b.mKey; };
    if (count <= 32) {
        for (int32_t i = 1; i < count; ++i) {
            const PendingKey k = keys[i];
            int32_t j = i;
            for (; j > 0 && byKey(k, keys[j - 1]); --j)
                keys[j] = keys[j - 1];
            keys[j] = k;
        }
    } else {
        std::stable_sort(keys, keys + count, byKey);
    }
    // One record per key, holding the value the stores in turn would leave.
    TeardownScope teardown;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const PendingKey k = keys[i];
        if (kept > 0 && keys[kept - 1].mKey == k.mKey) {
            KeyInfo*& current = keys[kept - 1].mpRecord;
            if (KeepsCurrentValue(current, k.mpRecord)) {
                DisposeKey(k.mpRecord);
            } else {
                DisposeKey(current);
                current = k.mpRecord;
            }
            continue;
        }
        keys[kept++] = k;
    }
    mKeyMap.LinkSorted(kept, [keys](int32_t i) {
        KeyInfo* record = keys[i].mpRecord;
        record->mFlags &= ~KeyInfo::ePendingDefault;
        return &record->mHook;
    });
    mRuntimeFlags |= eRuntime_KeyAdded | (anyValue ? uint32_t(eRuntime_KeyChanged) : 0u) |
                     (IsRuntime() ? uint32_t(eRuntime_Modified) : 0u);
}

void PropertySet::DestroyKeyInfo(KeyInfo* key) {
    mKeyMap.Erase(&key->mHook);
    TeardownScope teardown;
    DisposeKey(key);
}

void PropertySet::SetRedirect(const Handle<PropertySet>& target) {
    HandleObjectInfo* old = mhRedirect.GetObjectInfo();
    HandleObjectInfo* fresh = target.GetObjectInfo();
    if (old == fresh) return;
    if (fresh) fresh->AdjustLockCount(1);
    mhRedirect = target;
    if (old && old->GetLockCount() > 0) old->AdjustLockCount(-1);
}

PropertySet* PropertySet::GetRedirectTarget() {
    // A chain that comes back to a set it passed (or runs on without end)
    // redirects nothing: the set keeps its keys, as every set of the loop does.
    constexpr int32_t kMaxRedirects = 32;
    PropertySet* seen[kMaxRedirects];
    PropertySet* set = this;
    for (int32_t n = 0; n < kMaxRedirects; ++n) {
        seen[n] = set;
        PropertySet* next = set->mhRedirect.GetObjectInfo() ? set->mhRedirect.GetObject() : nullptr;
        if (!next) return set;
        for (int32_t i = 0; i <= n; ++i)
            if (seen[i] == next) {
                MetaLog("property set %s: its key redirect comes back on itself and is not followed",
                        GetDebugName().c_str());
                return this;
            }
        set = next;
    }
    return this;
}

void* PropertySet::CreateKey(Symbol key, MetaClassDescription* type) {
    PropertySet* target = GetRedirectTarget();
    KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    target->GetKeyInfo(key, &info, &owner, eKey_Create);
    if (!info) return nullptr;
    // The change's callbacks may remove the key or destroy the set.
    LifeWatch watch(owner);
    info->SetValue(owner, nullptr, type);
    if (watch.Gone()) return nullptr;
    info = owner->FindLocalKey(key);
    return info ? info->GetValue() : nullptr;
}

void PropertySet::AddKeyIfMissing(Symbol key, MetaClassDescription* type) {
    if (!ExistKey(key, true)) CreateKey(key, type);
}

bool PropertySet::SetKeyValue(Symbol key, const void* value, MetaClassDescription* type, bool overwrite) {
    if (!overwrite && ExistKey(key, true)) return true;
    KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    GetKeyInfo(key, &info, &owner, eKey_Create);
    return info && info->SetValue(owner, value, type);
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    MetaClassDescription* oldType = mValue.mpType;
    if (!IsAlwaysSet() && oldType && value && type == oldType &&
        type->FindOperation(::MetaOperation_Equivalence) && mValue.IsEquivalent(value, type))
        return true;

    const bool holdsEmbedded = HandleObjectInfo::IsOutsideBundle(owner->mpHandleObjectInfo);
    if (oldType == SetType() && type == SetType() && holdsEmbedded)
        static_cast<PropertySet*>(mValue.GetValue())->ReleaseEmbeddedEntry();
    else if (owner->IsRuntime())
        owner->UnwatchContainer(mValue);

    if (!mValue.Set(value, type)) {
        MetaLog("PropertySet: key %llu of %s lost its value: it could not be stored",
                static_cast<unsigned long long>(mKeyName.GetCRC()), owner->GetDebugName().c_str());
        return false;
    }

    if (type == SetType() && holdsEmbedded)
        owner->RegisterEmbeddedSet(mKeyName, static_cast<PropertySet*>(mValue.GetValue()));
    else if (owner->IsRuntime())
        owner->WatchContainer(mValue);

    owner->MarkModified();
    owner->NotifyChange(eRuntime_KeyChanged, owner, this);
    return true;
}

void PropertySet::WatchContainer(const PropertyValue& value) {
    ContainerInterface* container = AsContainer(value);
    if (!container) return;
    container->mChangeCallbacks.Add(MakeMethodDelegate(this, &PropertySet::OnContainerValueChanged));
}

void PropertySet::UnwatchContainer(const PropertyValue& value) {
    if (ContainerInterface* container = AsContainer(value)) container->mChangeCallbacks.RemoveByTarget(this);
}

PropertySet::KeyInfo* PropertySet::GetLocalKeyInfo(Symbol key) {
    if (PropertySet* target = GetRedirectTarget(); target != this) return target->GetLocalKeyInfo(key);
    if (KeyInfo* local = FindLocalKey(key)) return local;
    PropertySet* owner = nullptr;
    KeyInfo* inherited = FindInParents(key, &owner);
    if (!inherited) return nullptr;
    // The inherited value is copied before the new key notifies anything.
    PropertyValue copy;
    const bool embedded = inherited->GetType() == SetType();
    PropertySet* inheritedSet = embedded ? static_cast<PropertySet*>(inherited->GetValue()) : nullptr;
    if (!embedded && inherited->GetType() && !copy.Set(inherited->GetValue(), inherited->GetType()))
        return nullptr;
    Handle<PropertySet> inheritedHandle;
    if (inheritedSet) inheritedHandle = inheritedSet->GetHandleToSelf();
    const uint32_t inheritedBits =
        inheritedSet ? inheritedSet->mPropertyFlags.mFlags & (eEmbedded | eImmediateCallbacks) : 0;

    KeyInfo* local = CreateKeyInfo(key);
    if (!local) return nullptr;
    // The value's callbacks may remove the key or destroy the set: what the
    // key holds afterwards is looked up again.
    LifeWatch watch(this);
    local->SetValue(this, embedded ? nullptr : copy.GetValue(), embedded ? SetType() : copy.mpType);
    if (watch.Gone()) return nullptr;
    local = FindLocalKey(key);
    if (embedded && local && local->GetType() == SetType()) {
        if (auto* fresh = static_cast<PropertySet*>(local->GetValue())) {
            fresh->mPropertyFlags.Set(inheritedBits);
            if (inheritedHandle.GetObject()) fresh->AddParent(inheritedHandle, false, true, false, false);
        }
    }
    return local;
}

bool PropertySet::RemoveKey(Symbol key) {
    PropertySet* target = GetRedirectTarget();
    KeyInfo* info = target->FindLocalKey(key);
    return info && target->RemoveLocalKey(info);
}

bool PropertySet::RemoveLocalKey(KeyInfo* info) {
    if (info->mFlags & KeyInfo::eRunning) {
        info->mFlags |= KeyInfo::eRemoveWhenDone;
        return true;
    }
    if (info->GetType() == SetType())
        ReleaseEmbeddedValue(info);
    else if (IsRuntime())
        UnwatchContainer(info->mValue);
    // The notification's callbacks may remove the key again (that waits, as
    // in a pass, so the record stays valid) or destroy the set.
    info->mFlags |= KeyInfo::eRunning;
    LifeWatch watch(this);
    NotifyChange(eRuntime_KeyRemoved, this, info);
    if (!watch.Gone()) DestroyKeyInfo(info);
    return true;
}

int32_t PropertySet::RemoveRedundantKeys() {
    std::vector<Symbol> keys;
    keys.reserve(size_t(mKeyMap.Size()));
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        keys.push_back(k->mKeyName);
    int32_t removed = 0;
    // A removal's callbacks may destroy the set.
    LifeWatch watch(this);
    for (Symbol key : keys) {
        KeyInfo* local = FindLocalKey(key);
        if (!local || (local->mFlags & KeyInfo::eHandedByReference)) continue;
        for (const ParentInfo& p : mParentList) {
            PropertySet* parent = p.mhParent.GetObject();
            if (!parent) continue;
            void* value = parent->GetKeyValuePtr(key, true);
            if (!value || parent->GetKeyType(key) != local->GetType()) continue;
            EquivalenceRequest request{false, value};
            Meta::PerformOperation(local->GetValue(), local->GetType(), nullptr, ::MetaOperation_Equivalence,
                                   &request);
            if (request.mbEqual) {
                RemoveKey(key);
                ++removed;
                if (watch.Gone()) return removed;
                break;
            }
        }
    }
    return removed;
}

// Embedded entries and container listeners go before the values do.
void PropertySet::ReleaseValueLink(KeyInfo* key) {
    if (key->GetType() == SetType()) {
        auto* embedded = static_cast<PropertySet*>(key->GetValue());
        if (HandleObjectInfo::IsOutsideBundle(embedded->mpHandleObjectInfo)) embedded->ReleaseEmbeddedEntry();
    } else if (IsRuntime()) {
        UnwatchContainer(key->mValue);
    }
}

void PropertySet::ClearKeys(bool withCallbacks) {
    TeardownScope teardown;
    if (withCallbacks) ClearCallbackRecords();
    // The keys of the redirect chain go too (their callbacks stay): every
    // set whose values were unlinked loses its keys, so that no key is left
    // holding a value whose links are gone.
    PropertySet* last = GetRedirectTarget();
    for (PropertySet* set = this;; set = set->mhRedirect.GetObject()) {
        for (KeyInfo* k = set->FirstKey(); k; k = set->NextKey(k))
            set->ReleaseValueLink(k);
        if (set == last) break;
    }
    for (PropertySet* set = this;; set = set->mhRedirect.GetObject()) {
        // A key whose callbacks are running is removed once they finish.
        for (KeyInfo* k = set->FirstKey(); k;) {
            KeyInfo* next = set->NextKey(k);
            if (k->mFlags & KeyInfo::eRunning)
                k->mFlags |= KeyInfo::eRemoveWhenDone;
            else
                set->DestroyKeyInfo(k);
            k = next;
        }
        if (set == last) break;
    }
}

void PropertySet::DestroyKeys() {
    // Passes still running on the set stopped touching it in the destructor,
    // so nothing defers the records now.
    mCallbackPassDepth = 0;
    if (!mKeyCallbackList.IsEmpty()) ClearCallbackRecords();
    if (mKeyMap.IsEmpty()) return;
    TeardownScope teardown;
    MetaClassDescription* setType = SetType();
    const bool runtime = IsRuntime();
    const auto destroy = [this, setType, runtime](KeyInfo* key) {
        MetaClassDescription* type = key->GetType();
        if (type == setType || runtime) ReleaseValueLink(key);
        if (type == setType) {
            DisposeKey(key);
            return;
        }
        // A value that is its bytes needs no destruction, nor its storage clearing.
        if (type && IsPlainValueType(type)) key->mValue.mpType = nullptr;
        delete key;
    };
    constexpr int32_t kSortedTeardown = 64;
    if (mKeyMap.Size() < kSortedTeardown) {
        mKeyMap.Clear([&destroy](SymbolTreeHook* hook) { destroy(reinterpret_cast<KeyInfo*>(hook)); });
        return;
    }
    // A large set goes in the records' address order, which is mostly the
    // order they were made in, so that the values and the embedded sets
    // they lead to are torn down in one sweep through memory rather than in
    // key order, which jumps. The embedded sets are queued highest first:
    // the teardown loop takes them lowest first.
    std::vector<KeyInfo*> keys;
    keys.reserve(size_t(mKeyMap.Size()));
    mKeyMap.Clear([&keys](SymbolTreeHook* hook) { keys.push_back(reinterpret_cast<KeyInfo*>(hook)); });
    std::sort(keys.begin(), keys.end(), std::greater<KeyInfo*>());
    for (KeyInfo* key : keys)
        destroy(key);
}

void PropertySet::Clear(int32_t mode) {
    ClearParents(mode);
    DetachChildren();
    DetachScriptCallbacks();
    ClearKeys(true);
}

// ---- names -------------------------------------------------------------

String PropertySet::GetDebugName() const {
    if (mpHandleObjectInfo && !mpHandleObjectInfo->IsTemporary())
        return String::Format("%llu",
                              static_cast<unsigned long long>(mpHandleObjectInfo->GetName().GetCRC()));
    return String::Format("<anonymous at address: %p>", static_cast<const void*>(this));
}

String PropertySet::MakeEmbeddedName(const HandleObjectInfo* owner, Symbol key) {
    if (!owner) return String();
    return String::Format("%llu-%llu Embedded Properties",
                          static_cast<unsigned long long>(owner->GetName().GetCRC()),
                          static_cast<unsigned long long>(key.GetCRC()));
}
