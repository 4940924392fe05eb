// PropertySet: its description and meta operations: the stored form (keys
// grouped by value type, the parent list), the finishing pass, equivalence,
// the key map's object CRC and the cache attach and detach steps.
#include <cstddef>
#include <map>
#include <vector>

#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/handles/asyncsave.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/listimpl.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"

QV_INSTANTIATE_HANDLES(PropertySet);
QV_INSTANTIATE_CONTAINER(List<Handle<PropertySet>>);

namespace {

using HandleList = List<Handle<PropertySet>>;

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// Sets nest in stored data (embedded values, the trailing set); a damaged
// stream must not nest them deeper than this.
constexpr int32_t kMaxStoredNesting = 64;
thread_local int32_t tStoredNesting = 0;

// The sets read while a load batch is open, in the order they were read,
// each at most once (eRuntime_InLoadBatch). Main thread only. Made on first
// use and kept to the end, so that sets destroyed by static objects find it.
int32_t gLoadBatchDepth = 0;
List<Ptr<PropertySet>>& LoadBatch() {
    static List<Ptr<PropertySet>>* const batch = new List<Ptr<PropertySet>>();
    return *batch;
}

class NestingScope {
public:
    NestingScope() { ++tStoredNesting; }
    ~NestingScope() { --tStoredNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
    bool TooDeep() const { return tStoredNesting > kMaxStoredNesting; }
};

// The smallest stored key (its Symbol) and group (type Symbol and count):
// counts that could not fit in what is left are refused before any work.
constexpr uint64_t kStoredKeyBytes = 8;
constexpr uint64_t kStoredGroupBytes = 12;

bool CountFits(MetaStream* stream, int32_t count, uint64_t each) {
    if (count < 0) return false;
    if (stream->GetStreamType() != 0) return true;
    return uint64_t(count) <= stream->GetRemaining() / each;
}

// The parent handles: a count, then each handle.
int32_t SerializeParentList(MetaStream* stream, HandleList& parents) {
    return Meta::PerformOperation(&parents, GetMetaClassDescription<HandleList>(), nullptr,
                                  ::MetaOperation_Serialize, stream);
}

int32_t KeyInfoObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* key = static_cast<PropertySet::KeyInfo*>(object);
    if (!key || key->mValue.IsEmpty()) return eMetaOp_Invalid;
    return Meta::PropertyValueObjectCrc(&key->mValue, GetMetaClassDescription<PropertyValue>(), nullptr,
                                        userData);
}

// Every key in key order; a key without a value counts as done. A set's
// own CRC is the default one: its version, its flags, then this.
int32_t KeyTreeObjectCrc(const SymbolTree& tree, void* userData) {
    MetaClassDescription* keyType = GetMetaClassDescription<PropertySet::KeyInfo>();
    bool ok = true;
    for (SymbolTreeHook* hook = tree.First(); hook; hook = tree.Next(hook)) {
        if (Meta::PerformOperation(hook, keyType, nullptr, MetaOperation_ObjectCrc, userData) == eMetaOp_Fail)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t KeyMapObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return object ? KeyTreeObjectCrc(*static_cast<PropertyKeyMap*>(object), userData) : eMetaOp_Fail;
}

}  // namespace

// ---- the stored form ---------------------------------------------------

int32_t PropertySet::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set || !stream || !(stream->IsRead() || stream->IsWrite())) return eMetaOp_Fail;
    NestingScope nesting;
    if (nesting.TooDeep()) {
        MetaLog("PropertySet: stored sets nest deeper than %d; %s is not read", kMaxStoredNesting,
                set->GetDebugName().c_str());
        return eMetaOp_Fail;
    }
    return stream->IsWrite() ? set->Write(stream, d, m) : set->Read(stream, d, m);
}

// The members are written by the default serializer, then in one block the
// parents and the keys grouped by value type.
int32_t PropertySet::Write(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m) {
    mPropVersion = 2;
    if (mPropertyFlags.Test(eModified)) {
        if (mpHandleObjectInfo) mpHandleObjectInfo->SetPersistent(false);
        mPropertyFlags.Clear(eModified);
    }
    // The trailing set was dropped when the set was read, so the bit that
    // announces one is not written either: the stored form must read back.
    const uint32_t unwritten = mPropertyFlags.mFlags & (eRunTime1000 | eRunTime2000 | eTrailingSet);
    mPropertyFlags.Clear(unwritten);
    const int32_t members = Meta::DefaultSerialize(this, d, m, stream);
    mPropertyFlags.Set(unwritten);
    if (members == eMetaOp_Fail) return members;

    stream->BeginBlock();
    HandleList parents;
    if (!IsRuntime()) {
        for (const ParentInfo& p : mParentList) {
            if (p.mhParent.IsTemporary()) continue;
            // A parent that cannot be resolved is written as it is.
            if (PropertySet* parent = p.mhParent.GetObject();
                parent && parent->mPropertyFlags.Test(eNeverWrittenAsParent | eGenerated))
                continue;
            parents.push_back(p.mhParent);
        }
    }
    int32_t result = SerializeParentList(stream, parents) == eMetaOp_Fail ? eMetaOp_Fail : eMetaOp_Succeed;

    // Groups in the order of their type Symbols, keys ascending within each.
    std::map<uint64_t, std::vector<KeyInfo*>> groups;
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        if (k->GetType() && k->GetValue()) groups[k->GetType()->GetCleanTypeSymbol().GetCRC()].push_back(k);
    int32_t groupCount = int32_t(groups.size());
    stream->serialize_int(groupCount);
    MetaMemberDescription unnamed;
    unnamed.mName = "";
    for (auto& [typeSymbol, keys] : groups) {
        MetaClassDescription* type = keys.front()->GetType();
        Symbol typeName(typeSymbol);
        stream->serialize_Symbol(typeName);
        int32_t count = int32_t(keys.size());
        stream->serialize_int(count);
        unnamed.mMemberType = type;
        for (KeyInfo* k : keys) {
            Symbol key = k->mKeyName;
            stream->serialize_Symbol(key);
            stream->BeginObjectBySymbol(key, nullptr);
            if (Meta::PerformOperation(k->GetValue(), type, &unnamed, ::MetaOperation_Serialize, stream) ==
                eMetaOp_Fail) {
                MetaLog("PropertySet: the value of key %llu of %s (%s) could not be written",
                        static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str(),
                        type->mTypeName ? type->mTypeName : "");
                result = eMetaOp_Fail;
            }
            stream->EndObjectBySymbol(key);
        }
    }
    unnamed.Clear();
    stream->EndBlock();
    return result;
}

int32_t PropertySet::Read(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m) {
    mPropVersion = 0;
    const uint32_t runtimeBits = mPropertyFlags.mFlags & (eRunTime1000 | eRunTime2000);
    const uint32_t kept = mPropertyFlags.mFlags & eKeptOnRead;
    // The stored own-entry bit is never taken; a set that made its own entry
    // keeps the bit, which its destructor needs to let the entry go.
    const uint32_t ownHandle = mPropertyFlags.mFlags & eOwnHandle;
    const int32_t members = Meta::DefaultSerialize(this, d, m, stream);
    // Anything newer than this reader knows is read as the first version.
    if (uint32_t(mPropVersion) > 2) mPropVersion = 1;
    mPropertyFlags.Clear(eRunTime1000 | eRunTime2000 | eOwnHandle | eKeptOnRead);
    mPropertyFlags.Set(runtimeBits | kept | ownHandle);
    if (members == eMetaOp_Fail) {
        MetaLog("PropertySet: the members of %s could not be read", GetDebugName().c_str());
        return members;
    }
    const bool named = mPropVersion != 0;

    stream->BeginBlock();
    // The keys' callbacks may destroy the set: nothing of it is touched then.
    LifeWatch watch(this);
    int32_t result = ReadBody(stream, named, watch);
    stream->EndBlock();
    if (watch.Gone()) {
        MetaLog("PropertySet: a set was destroyed by a callback while its keys were read; the read stops");
        return eMetaOp_Fail;
    }

    // Parents that name a resource are loaded now (or queued off the main thread).
    for (const ParentInfo& p : mParentList) {
        HandleObjectInfo* info = p.mhParent.GetObjectInfo();
        if (!info || info->GetName().IsEmpty() || info->HasFlags(HandleObjectInfo::eLoaded)) continue;
        if (p.mhParent.GetResourceAddress().GetKind() == eResourceAddress_None) continue;
        info->LoadOrQueue(stream);
    }
    mPropertyFlags.Clear(eKeptOnRead);
    mPropertyFlags.Set(kept);
    if (result == eMetaOp_Fail) MetaLog("PropertySet: %s was not read whole", GetDebugName().c_str());
    return result;
}

// What lies inside the block: the parent list, the groups of keys and the
// trailing set. A failure ends the reading at once; the keys read so far stay.
// Setting a key may run callbacks of this set and its children, which may
// remove or retype the key, or destroy the set (`watch` tells).
int32_t PropertySet::ReadBody(MetaStream* stream, bool named, const LifeWatch& watch) {
    HandleList parents;
    const int32_t parentResult = SerializeParentList(stream, parents);
    ForgetParents();
    for (const Handle<PropertySet>& h : parents)
        mParentList.push_back(ParentInfo{h, false, {}});
    if (parentResult == eMetaOp_Fail) return eMetaOp_Fail;

    int32_t groupCount = -1;
    if (!stream->serialize_int(groupCount)) {
        MetaLog("PropertySet: the stored form of %s ends before its keys", GetDebugName().c_str());
        return eMetaOp_Fail;
    }
    if (groupCount > 0 && !CountFits(stream, groupCount, kStoredGroupBytes)) {
        MetaLog("PropertySet: %d value types are stored where %llu bytes remain", int(groupCount),
                static_cast<unsigned long long>(stream->GetRemaining()));
        return eMetaOp_Fail;
    }
    for (int32_t g = 0; g < groupCount; ++g) {
        Symbol typeSymbol;
        bool ok;
        String typeName;
        if (named) {
            ok = stream->serialize_Symbol(typeSymbol);
        } else {
            ok = stream->serialize_String(typeName);
            Meta::CleanTypeName(typeName);
            typeSymbol = Symbol(typeName);
        }
        int32_t count = 0;
        ok = ok && stream->serialize_int(count);
        if (!ok || !CountFits(stream, count, kStoredKeyBytes)) {
            MetaLog("PropertySet: a value type of %s is stored damaged", GetDebugName().c_str());
            return eMetaOp_Fail;
        }
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(typeSymbol);
        if (!type && !named) {
            // Older files name some types by their former spelling.
            const String upgraded = Meta::UpgradeLegacyTypeName(typeName);
            if (upgraded != typeName) type = MetaClassDescription::FindByTypeSymbol(Symbol(upgraded));
        }
        if (!type) {
            MetaLog("PropertySet: %s stores values of the unknown type %llu%s%s", GetDebugName().c_str(),
                    static_cast<unsigned long long>(typeSymbol.GetCRC()), named ? "" : " ",
                    named ? "" : typeName.c_str());
            return eMetaOp_Fail;
        }
        // Values are read as they were written, through a member without a
        // name: streams that name members (JSON) find them where they put them.
        MetaMemberDescription unnamed;
        unnamed.mName = "";
        unnamed.mMemberType = type;
        for (int32_t i = 0; i < count; ++i) {
            Symbol key;
            if (named) {
                ok = stream->serialize_Symbol(key);
            } else {
                String keyName;
                ok = stream->serialize_String(keyName);
                key = Symbol(keyName);
            }
            if (!ok) return eMetaOp_Fail;
            // A set without callbacks and children runs nothing while its
            // keys are made and set.
            const bool quiet = mKeyCallbackList.IsEmpty() && mChildList.empty();
            KeyInfo* info = nullptr;
            PropertySet* owner = nullptr;
            GetKeyInfo(key, &info, &owner, eKey_Create);
            if (watch.Gone()) return eMetaOp_Fail;
            if (!info && quiet) return eMetaOp_Fail;
            stream->BeginObjectBySymbol(key, nullptr);
            void* value = nullptr;
            if (info) {
                ok = info->SetValue(owner, nullptr, type);
                if (watch.Gone()) {
                    info = nullptr;
                } else if (ok && !quiet) {
                    info = FindLocalKey(key);
                    if (info && info->GetType() != type) info = nullptr;
                }
                value = ok && info ? info->GetValue() : nullptr;
                ok = ok && (value || !info);
            }
            if (watch.Gone()) {
                ok = false;
            } else if (ok && value) {
                ok = Meta::PerformOperation(value, type, &unnamed, ::MetaOperation_Serialize, stream) !=
                     eMetaOp_Fail;
            } else if (ok) {
                // A callback removed the key, or gave it a value of another
                // type: the stored value is read past, and the keys after it read.
                MetaLog(
                    "PropertySet: key %llu of %s was removed or changed by a callback as it was read; "
                    "its stored value is passed over",
                    static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str());
                PropertyValue passed;
                ok = passed.Set(nullptr, type) &&
                     Meta::PerformOperation(passed.GetValue(), type, &unnamed, ::MetaOperation_Serialize,
                                            stream) != eMetaOp_Fail;
            }
            stream->EndObjectBySymbol(key);
            if (watch.Gone()) return eMetaOp_Fail;
            if (!ok) {
                MetaLog("PropertySet: the value of key %llu of %s could not be read",
                        static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str());
                return eMetaOp_Fail;
            }
        }
    }

    if (mPropertyFlags.Test(eTrailingSet)) {
        PropertySet discarded;
        if (MetaOperation_Serialize(&discarded, SetType(), nullptr, stream) == eMetaOp_Fail)
            return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// The parents of a set about to be read go without a notification.
void PropertySet::ForgetParents() {
    for (ParentInfo& p : mParentList) {
        if (!p.mbLinked) continue;
        HandleObjectInfo* info = p.mhParent.GetObjectInfo();
        if (auto* parent = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr)
            parent->RemoveChildLink(p.mChildPosition);
    }
    mParentList.clear();
}

int32_t PropertySet::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    if (stream && stream->IsRead()) {
        if (gLoadBatchDepth > 0 && Thread::IsMainThread()) {
            if (!(set->mRuntimeFlags & eRuntime_InLoadBatch)) {
                set->mRuntimeFlags |= eRuntime_InLoadBatch;
                LoadBatch().push_back(Ptr<PropertySet>(set));
            }
        } else {
            set->LinkToParents();
        }
        PropertyValueLoadedRequest request{stream, set};
        for (KeyInfo* k = set->FirstKey(); k; k = set->NextKey(k))
            if (k->GetType() && k->GetValue())
                Meta::PerformOperation(k->GetValue(), k->GetType(), nullptr,
                                       MetaOperation_PropertyValueLoaded, &request);
    }
    return result;
}

// ---- load batches ------------------------------------------------------

// Only the main thread opens and ends batches; elsewhere both do nothing.
void PropertySet::BeginLoadBatch() {
    if (Thread::IsMainThread()) ++gLoadBatchDepth;
}

void PropertySet::EndLoadBatch() {
    if (!Thread::IsMainThread()) return;
    if (gLoadBatchDepth <= 0) {
        MetaLog("PropertySet: a load batch was ended that was not begun");
        return;
    }
    if (--gLoadBatchDepth > 0) return;
    // Linking may load parents (read at once, the batch being closed) or
    // destroy sets of the batch, which then leave it.
    List<Ptr<PropertySet>>& batch = LoadBatch();
    while (!batch.empty()) {
        PropertySet* set = batch.front().get();
        batch.pop_front();
        set->mRuntimeFlags &= ~eRuntime_InLoadBatch;
        set->LinkToParents();
    }
}

bool PropertySet::IsLoadBatchOpen() { return gLoadBatchDepth > 0; }

int32_t PropertySet::GetLoadBatchCount() { return int32_t(LoadBatch().size()); }

void PropertySet::LeaveLoadBatch() { LeaveSetList(LoadBatch(), eRuntime_InLoadBatch); }

// ---- loading and saving ------------------------------------------------

namespace {

// The resource area's default of a storage operation (installed with its
// first location); without it nothing is stored.
int32_t RunDefault(int32_t id, void* object, MetaClassDescription* d, MetaMemberDescription* m,
                   void* userData) {
    const MetaOperation operation = Meta::GetDefaultOperation(id);
    return operation ? operation(object, d, m, userData) : eMetaOp_Fail;
}

}  // namespace

void PropertySet::WaitForSave() {
    if (!mpSaveJob) return;
    // The wait runs the completion, which lets the record go.
    JobCallbackQueues::WaitIfPending(mpSaveJob, 0);
    mpSaveJob.Clear();
}

void PropertySet::OnSaveJobDone(void* user) { static_cast<PropertySet*>(user)->mpSaveJob.Clear(); }

int32_t PropertySet::MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData) {
    return RunDefault(::MetaOperation_Load, object, d, m, userData);
}

int32_t PropertySet::MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!set || !request) return eMetaOp_Fail;
    PropertyValueSavingRequest saving{request->mAddress.GetName(), set, request->mpLocation,
                                      uint8_t(request->mbCompress ? 1 : 0)};
    for (KeyInfo* k = set->FirstKey(); k; k = set->NextKey(k))
        if (k->GetType() && k->GetValue())
            Meta::PerformOperation(k->GetValue(), k->GetType(), nullptr, MetaOperation_PropertyValueSaving,
                                   &saving);
    if (!Thread::IsMainThread()) return RunDefault(::MetaOperation_Save, object, d, m, userData);
    const Meta::AsyncSaveFunction save = Meta::GetAsyncSave();
    return save && save(object, d, m, request, &set->mpSaveJob, &PropertySet::OnSaveJobDone) ? eMetaOp_Succeed
                                                                                             : eMetaOp_Fail;
}

int32_t PropertySet::MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    if (set && set->mpSaveJob) JobCallbackQueues::Wait(set->mpSaveJob, 0);
    return RunDefault(::MetaOperation_Rename, object, d, m, userData);
}

int32_t PropertySet::MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    if (auto* set = static_cast<PropertySet*>(object)) set->WaitForSave();
    return RunDefault(::MetaOperation_Delete, object, d, m, userData);
}

// ---- comparison and CRC ------------------------------------------------

int32_t PropertySet::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    auto* set = static_cast<PropertySet*>(object);
    if (!request || !set) return eMetaOp_Fail;
    request->mbEqual =
        request->mpOther && set->IsEquivalentTo(*static_cast<const PropertySet*>(request->mpOther));
    return eMetaOp_Succeed;
}

bool PropertySet::IsEquivalentTo(const PropertySet& other) {
    if (mParentList.size() != other.mParentList.size() || mKeyMap.Size() != other.mKeyMap.Size())
        return false;
    auto theirParent = other.mParentList.begin();
    for (const ParentInfo& mine : mParentList)
        if (!(mine.mhParent == (theirParent++)->mhParent)) return false;
    for (KeyInfo* theirs = other.FirstKey(); theirs; theirs = other.NextKey(theirs)) {
        KeyInfo* mine = FindLocalKey(theirs->mKeyName);
        if (!mine || mine->GetType() != theirs->GetType()) return false;
        if (!mine->GetType()) continue;
        EquivalenceRequest request{false, theirs->GetValue()};
        Meta::PerformOperation(mine->GetValue(), mine->GetType(), nullptr, ::MetaOperation_Equivalence,
                               &request);
        if (!request.mbEqual) return false;
    }
    return true;
}

// ---- the cache ---------------------------------------------------------

int32_t PropertySet::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!set) return eMetaOp_Fail;
    const int32_t embedded = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (embedded != eMetaOp_Succeed) return embedded;
    set->SetHandleObjectInfo(info);
    if (HandleObjectInfo::IsOutsideBundle(set->mpHandleObjectInfo)) set->RegisterEmbeddedSets();
    return eMetaOp_Succeed;
}

int32_t PropertySet::MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    if (!set) return eMetaOp_Fail;
    const int32_t embedded = Meta::UnregisterEmbeddedResources(object, d, m, userData);
    if (embedded != eMetaOp_Succeed) return embedded;
    if (HandleObjectInfo::IsOutsideBundle(set->mpHandleObjectInfo)) set->UnregisterEmbeddedSets();
    if (set->mpHandleObjectInfo && set->mpHandleObjectInfo->HasFlags(HandleObjectInfo::eFixedLocation)) {
        set->DetachChildren();
        set->mpHandleObjectInfo = nullptr;
    }
    return eMetaOp_Succeed;
}

void PropertySet::RegisterEmbeddedSets() {
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k))
        if (k->GetType() == SetType())
            RegisterEmbeddedSet(k->mKeyName, static_cast<PropertySet*>(k->GetValue()));
}

void PropertySet::UnregisterEmbeddedSets() {
    for (KeyInfo* k = FirstKey(); k; k = NextKey(k)) {
        if (k->GetType() != SetType()) continue;
        auto* embedded = static_cast<PropertySet*>(k->GetValue());
        if (!embedded->mpHandleObjectInfo) continue;
        embedded->UnregisterEmbeddedSets();
        embedded->DetachChildren();
        embedded->ReleaseEmbeddedEntry();
    }
}

int32_t PropertySet::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    if (!set) return eMetaOp_Fail;
    for (KeyInfo* k = set->FirstKey(); k; k = set->NextKey(k)) {
        MetaClassDescription* type = k->GetType();
        if (!type || !k->GetValue()) continue;
        if (MetaOperation preload = type->FindOperation(::MetaOperation_PreloadDependentResources))
            preload(k->GetValue(), type, nullptr, userData);
    }
    return eMetaOp_Succeed;
}

// ---- descriptions ------------------------------------------------------

void MetaType<PropertyKeyMap>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ObjectCrc, &KeyMapObjectCrc},
    };
    d->AddFlags(MetaFlag_NotSerialized);
    d->InstallOperations(sOperations);
}

namespace {

// A key record made through its description comes from the records' pool and
// is linked into no set. A record belongs to the one tree it is linked into,
// so its copy takes nothing from the source: the copy is an empty record.
void* NewKeyInfo() { return new PropertySet::KeyInfo(); }
void DeleteKeyInfo(void* object) { delete static_cast<PropertySet::KeyInfo*>(object); }
void ConstructKeyInfo(void* address) { ::new (address) PropertySet::KeyInfo(); }
void CopyConstructKeyInfo(void* destination, const void*) { ConstructKeyInfo(destination); }
void DestroyKeyInfo(void* address) { static_cast<PropertySet::KeyInfo*>(address)->~KeyInfo(); }

constexpr MetaTypeFunctions kKeyInfoFunctions{&NewKeyInfo,           &DeleteKeyInfo,  &ConstructKeyInfo,
                                              &CopyConstructKeyInfo, &DestroyKeyInfo, nullptr};

}  // namespace

void MetaType<PropertySet::KeyInfo>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ObjectCrc, &KeyInfoObjectCrc},
    };
    static MetaMemberDescription sMembers[3];
    d->mTypeFunctions = &kKeyInfoFunctions;
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mKeyName", offsetof(PropertySet::KeyInfo, mKeyName), 0,
                 GetMetaClassDescription<Symbol>());
    d->AddMember(&sMembers[1], "mFlags", offsetof(PropertySet::KeyInfo, mFlags), MetaFlag_NotSerialized,
                 GetMetaClassDescription<Flags>());
    d->AddMember(&sMembers[2], "mValue", offsetof(PropertySet::KeyInfo, mValue), 0,
                 GetMetaClassDescription<PropertyValue>());
}

namespace {

void* NewSet() { return new PropertySet(); }
void DeleteSet(void* object) { delete static_cast<PropertySet*>(object); }
void ConstructSet(void* address) { ::new (address) PropertySet(); }
void CopyConstructSet(void* destination, const void* source) {
    ::new (destination) PropertySet(*static_cast<const PropertySet*>(source));
}
void DestroySet(void* address) { static_cast<PropertySet*>(address)->~PropertySet(); }

constexpr MetaTypeFunctions kSetFunctions{&NewSet,           &DeleteSet,  &ConstructSet,
                                          &CopyConstructSet, &DestroySet, nullptr};

}  // namespace

struct PropertySetAccess {
    // Member offsets of a class that is not standard layout, read off an instance.
    static int64_t KeyMapOffset(const PropertySet& probe) {
        return reinterpret_cast<const char*>(&probe.mKeyMap) - reinterpret_cast<const char*>(&probe);
    }
};

void MetaType<PropertySet>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &PropertySet::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &PropertySet::MetaOperation_SerializeFinish},
        {MetaOperation_AddToCache, &PropertySet::MetaOperation_AddToCache},
        {MetaOperation_RemoveFromCache, &PropertySet::MetaOperation_RemoveFromCache},
        {MetaOperation_Load, &PropertySet::MetaOperation_Load},
        {MetaOperation_Save, &PropertySet::MetaOperation_Save},
        {MetaOperation_Rename, &PropertySet::MetaOperation_Rename},
        {MetaOperation_Delete, &PropertySet::MetaOperation_Delete},
        {MetaOperation_PreloadDependentResources, &PropertySet::MetaOperation_PreloadDependentResources},
        {MetaOperation_Equivalence, &PropertySet::MetaOperation_Equivalence},
    };
    static MetaMemberDescription sMembers[3];
    const PropertySet probe;
    const auto offsetOf = [&probe](const void* member) {
        return int64_t(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&probe));
    };
    d->mExtension = "prop";
    d->mTypeFunctions = &kSetFunctions;
    PropertySet::InstallKeyValueLookup();
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mPropVersion", offsetOf(&probe.mPropVersion), 0,
                 GetMetaClassDescription<int32_t>());
    d->AddMember(&sMembers[1], "mPropertyFlags", offsetOf(&probe.mPropertyFlags), 0,
                 GetMetaClassDescription<Flags>());
    d->AddMember(&sMembers[2], "mKeyMap", PropertySetAccess::KeyMapOffset(probe), MetaFlag_NotSerialized,
                 GetMetaClassDescription<PropertyKeyMap>());
}
