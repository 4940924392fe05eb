// Sound event and snapshot resources: their loads, which read nothing, the
// persistent objects made by name, lengths and descriptions.
#include "gameengine/sound/system/soundeventdata.h"

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

// Both kinds: any name exists, and the object holds the name alone.
template <class T>
int32_t LoadByName(ResourceLoadRequest* request) {
    // A null request fails before any field is touched. After this check, only a failed allocation
    // makes the load fail.
    if (!request) return eMetaOp_Fail;
    // Set whatever the mode is, so a request in a mode other than eResourceLoad_Load succeeds as
    // found, with no object made and mpObject left as it came.
    request->mbFound = true;
    request->mpLocation.Clear();
    if (request->mMode == eResourceLoad_Load) {
        auto* object = static_cast<T*>(MetaTypeFunctionsOf<T>::New());
        if (!object) return eMetaOp_Fail;
        // The address is the only source of the object's data. mLength keeps its initial 0, so the
        // first GetLength of a loaded event has to ask the sound system.
        object->mEventName = request->mAddress.GetName();
        object->mDisplayName = object->mEventName;
        request->mpObject = object;
    }
    return eMetaOp_Succeed;
}

// Looks the name up in the handle table first and makes an object only when no usable entry comes
// back. An empty handle means an empty name, a failed allocation, or an entry that the table kept
// in place of ours and that has another type.
template <class T>
Handle<T> FindOrCreate(Symbol name) {
    // No record can hold an event of no name.
    if (name.IsEmpty()) return Handle<T>();
    const ResourceAddress address(name);
    Handle<T> handle;
    if (HandleObjectTable::Contains(address)) {
        HandleObjectTable::RetrieveHandle(handle, address, GetMetaClassDescription<T>());
        // Being in the table is not enough: the entry must have its info and be of type T, because
        // the address is built from the name alone and carries no type.
        if (handle.GetObjectInfo() && handle.GetTypeDescription() == GetMetaClassDescription<T>())
            return handle;
    }
    auto* object = static_cast<T*>(MetaTypeFunctionsOf<T>::New());
    if (!object) return Handle<T>();
    object->mEventName = name;
    object->mDisplayName = name;
    HandleObjectTable::AddObject(handle, address, object, GetMetaClassDescription<T>());
    // Comparing the loaded object with ours tells whether the table took it, and so who has to
    // delete it.
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || info->GetLoadedObject() != object) {
        // The table did not take it: it is nobody's but ours.
        MetaTypeFunctionsOf<T>::Delete(object);
        // The object is gone by now, so only the table's own entry can be returned, and only if
        // its type is T.
        return info && handle.GetTypeDescription() == GetMetaClassDescription<T>() ? handle : Handle<T>();
    }
    // Reached only when the entry holds the object made here. An entry found by the lookup keeps
    // whatever persistence it had.
    info->SetPersistent(true);
    return handle;
}

// The embedded resources are registered first, and the object gets its link to the cache entry
// only if that succeeds. The cast is unchecked, so userData must be a HandleObjectInfo.
template <class T>
int32_t AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<T*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

int32_t SoundCode(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // A caller that passes no place for the code still gets success.
    if (auto* code = static_cast<int32_t*>(userData)) *code = 0;
    return eMetaOp_Succeed;
}

template <class T>
void Describe(MetaClassDescription* d, MetaOperation load, MetaOperation length) {
    // Each T has its own static table, filled on the first call. Later calls for the same T would
    // not change the load and length functions in it.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Load, load},
        {MetaOperation_GetLength, length},
        {MetaOperation_AddToPlaybackController, &T::MetaOperation_AddToPlaybackController},
        {MetaOperation_AddToCache, &AddToCache<T>},
        // No "time" and "contribution" tracks of their own for the chore.
        {MetaOperation_ChoreResourceDefaults, &Succeed},
        {MetaOperation_GetSoundCode, &SoundCode},
    };
    // Adds the bit and keeps the flags already set. Relaxed order makes the update atomic but
    // orders no other write around it.
    d->mFlags.fetch_or(MetaFlag_Bit2000000, std::memory_order_relaxed);
    d->mTypeFunctions = &MetaTypeFunctionsOf<T>::kTable;
    d->InstallOperations(sOperations);
}

}  // namespace

Handle<SoundEventData> SoundEventData::FindOrCreateHandle(Symbol name) {
    return FindOrCreate<SoundEventData>(name);
}

Handle<SoundEventSnapshotData> SoundEventSnapshotData::FindOrCreateHandle(Symbol name) {
    return FindOrCreate<SoundEventSnapshotData>(name);
}

float SoundEventData::GetLength(bool refresh) {
    // Only a positive length counts as known. If the sound system answers 0, the next call asks
    // again; after an answer of 2.5, calls return 2.5 without asking until one passes refresh.
    if (mLength > 0.0f && !refresh) return mLength;
    mLength = SoundSystem::GetEventLength(mEventName);
    return mLength;
}

int32_t SoundEventData::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    return LoadByName<SoundEventData>(static_cast<ResourceLoadRequest*>(userData));
}

// Asks with refresh, so a stored length is never reused here, and the answer also replaces mLength
// for later plain GetLength calls.
int32_t SoundEventData::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* event = static_cast<SoundEventData*>(object);
    auto* length = static_cast<float*>(userData);
    if (!event || !length) return eMetaOp_Fail;
    *length = event->GetLength(true);
    return eMetaOp_Succeed;
}

int32_t SoundEventSnapshotData::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    return LoadByName<SoundEventSnapshotData>(static_cast<ResourceLoadRequest*>(userData));
}

// The length is the same constant for every snapshot, so the object is not needed and may be null;
// its mLength is neither read nor written.
int32_t SoundEventSnapshotData::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData) {
    auto* length = static_cast<float*>(userData);
    if (!length) return eMetaOp_Fail;
    *length = kLength;
    return eMetaOp_Succeed;
}

void MetaType<SoundEventData>::RegisterMetaClass(MetaClassDescription* d) {
    Describe<SoundEventData>(d, &SoundEventData::MetaOperation_Load,
                             &SoundEventData::MetaOperation_GetLength);
}

void MetaType<SoundEventSnapshotData>::RegisterMetaClass(MetaClassDescription* d) {
    Describe<SoundEventSnapshotData>(d, &SoundEventSnapshotData::MetaOperation_Load,
                                     &SoundEventSnapshotData::MetaOperation_GetLength);
}

QV_INSTANTIATE_HANDLES(SoundEventData);
QV_INSTANTIATE_HANDLES(SoundEventSnapshotData);
