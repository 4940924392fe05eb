// EventLog_Store: the storing sink and the registry of stores.
#include "gameengine/online/eventlog/eventlogstore.h"

#include <cinttypes>
#include <cstdio>

#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Stores sit in one map by name and receive events from the logger once Register has listed them
// there. A delivered event passes the event filter and then goes to the storage together with the
// key filter, which is separate. A store draws on one storage at a time, either a cache handle or
// an object it owns, and GetStorage hides which. The registry must exist before Register runs, and
// a store leaves the map before it is deleted. Uploading writes pages to temporary files and hands
// them to EventLogUploader.
EventLog_Store::Registry* gRegistry = nullptr;

// Changes only ASCII A to Z, so the upload name for a store called "Session" becomes
// "elog_session".
String Lower(String text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
    return text;
}

}  // namespace

// The base is told to defer registration because the filters are still empty here; Register lists
// the store once they are filled.
EventLog_Store::EventLog_Store() : EventLog(DeferRegistration{}) {}

EventLog_Store::~EventLog_Store() {
    // Out of the sink list first, so no delivery reaches a half-destroyed store.
    EventLogger::UnregisterLog(this);
    // The pending page is flushed and the save awaited while the members still exist, since an
    // owned storage is destroyed with mpStorage right after this body.
    if (EventStorage* storage = GetStorage()) {
        storage->FlushPendingPage(true);
        storage->WaitForSave();
    }
}

void EventLog_Store::SetStorage(const Handle<EventStorage>& storage) {
    // Each overload drops the other kind of storage, because GetStorage prefers mpStorage and
    // would otherwise keep answering with the old one.
    mpStorage.reset();
    mhStorage = storage;
    if (HandleObjectInfo* info = mhStorage.GetObjectInfo()) info->EnsureIsLoaded();
}

void EventLog_Store::SetStorage(std::unique_ptr<EventStorage> storage) {
    mhStorage.Clear();
    mpStorage = std::move(storage);
}

EventStorage* EventLog_Store::GetStorage() const {
    if (mpStorage) return mpStorage.get();
    return mhStorage.IsEmpty() ? nullptr : mhStorage.GetObject();
}

int32_t EventLog_Store::ReceiveValue(EventLoggerEvent&, EventLoggerEvent::Value&) { return 1; }

// Called for events of the logger. Without a storage the event is ignored; a paused store or a
// rejected event still reaches the storage, but only to release its id.
int32_t EventLog_Store::ReceiveEvent(EventLoggerEvent& event) {
    EventStorage* storage = GetStorage();
    if (!storage) return 1;
    // Offered, stored or not: the storage forgets the logger id.
    if (!mbPaused && mEventFilter.AcceptsEvent(event))
        storage->AddEvent(mKeyFilter, event, true);
    else
        storage->ReleaseEventID(event);
    return 1;
}

void EventLog_Store::Flush() {
    if (EventStorage* storage = GetStorage()) storage->FlushPendingPage(false);
}

void EventLog_Store::AddEventKey(Symbol key) {
    // ReceiveEvent reads this filter during delivery, so it may change only under the delivery
    // lock once the store is registered.
    EventLogger::LockDelivery();
    mEventFilter.AddIncludedKey(key);
    EventLogger::UnlockDelivery();
}

void EventLog_Store::AddKeptKey(Symbol key) {
    EventLogger::LockDelivery();
    mKeyFilter.AddIncludedKey(key);
    EventLogger::UnlockDelivery();
}

// ---- the registry ----------------------------------------------------------

void EventLog_Store::InitializeRegistry() {
    if (!gRegistry) gRegistry = new Registry;
}

EventLog_Store::Registry* EventLog_Store::GetRegistry() { return gRegistry; }

void EventLog_Store::ShutdownRegistry() {
    if (!gRegistry) return;
    for (auto& entry : *gRegistry) {
        EventLog_Store* store = entry.second.get();
        // The counted pointer is cleared before the delete, so the map never releases a reference
        // on a store that is already gone.
        entry.second = nullptr;
        if (!store) continue;
        // A storage kept only in memory (the object cache's own addresses,
        // as the scripts' logs are made) has nowhere to be written.
        if (EventStorage* storage = store->GetStorage())
            if (storage->GetLocation()) storage->Save();
        delete store;
    }
    delete gRegistry;
    gRegistry = nullptr;
}

EventLog_Store* EventLog_Store::Find(const String& name) {
    if (!gRegistry) return nullptr;
    auto it = gRegistry->find(name);
    return it == gRegistry->end() ? nullptr : it->second.get();
}

bool EventLog_Store::Create(const String& name, const Handle<EventStorage>& storage,
                            const std::set<Symbol>& eventKeys, const std::set<Symbol>& keptKeys) {
    // Register dereferences gRegistry unchecked, so the map has to be made first.
    InitializeRegistry();
    // A store under the name before goes as Remove takes it: never left listed as a sink.
    if (Find(name)) Remove(name);
    auto* store = new EventLog_Store;
    store->SetStorage(storage);
    Register(name, store, eventKeys, keptKeys);
    return true;
}

bool EventLog_Store::Create(const String& name, std::unique_ptr<EventStorage> storage,
                            const std::set<Symbol>& eventKeys, const std::set<Symbol>& keptKeys) {
    InitializeRegistry();
    if (Find(name)) Remove(name);
    auto* store = new EventLog_Store;
    store->SetStorage(std::move(storage));
    Register(name, store, eventKeys, keptKeys);
    return true;
}

void EventLog_Store::Register(const String& name, EventLog_Store* store, const std::set<Symbol>& eventKeys,
                              const std::set<Symbol>& keptKeys) {
    // No delivery lock is taken here: the store is not yet a sink, so nothing reads its filters
    // until RegisterLog below.
    for (Symbol key : eventKeys)
        store->mEventFilter.AddIncludedKey(key);
    for (Symbol key : keptKeys)
        store->mKeyFilter.AddIncludedKey(key);
    EventLogger::RegisterLog(store);
    (*gRegistry)[name] = store;
}

bool EventLog_Store::Remove(const String& name) {
    EventLog_Store* store = Find(name);
    // An unknown name counts as removed, so the answer is true in both cases.
    if (!store) return true;
    EventLoggerSuppressScope quiet;
    // The cache may unload the storage once the store lets it go.
    if (store->GetStorage())
        if (HandleObjectInfo* info = store->mhStorage.GetObjectInfo()) info->SetPersistent(false);
    // Erasing first lets the map's pointer release the store while it still exists; the destructor
    // then unregisters it and finishes the storage.
    gRegistry->erase(name);
    delete store;
    return true;
}

bool EventLog_Store::Upload(const String& name, EventStorage& storage, bool skipCurrentPage, bool queueOnly) {
    Ptr<ResourceConcreteLocation> temp;
    if (!EventLogFileBudget::GetTempLocation(temp)) return false;
    const String uploadName = Lower("elog_" + name);
    char base[32];
    // Temporaries are named after the CRC of the storage name in decimal: page 3 gives the number
    // followed by "_3.tmp", the current page the number and ".tmp". A 64-bit value has at most 20
    // digits, so it fits the buffer.
    std::snprintf(base, sizeof base, "%" PRIu64, Symbol(storage.GetName()).GetCRC());
    bool queued = false;
    DCArray<EventStorage::PageEntry>& pages = storage.GetFlushedPages();
    for (int32_t i = 0; i < pages.GetSize(); ++i) {
        if (!storage.LoadPage(i)) continue;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "_%d.tmp", int(i));
        const String tempName = String(base) + suffix;
        EventLogUploader::WriteJsonPage(temp.get(), tempName, storage, i);
        // No completion is passed, so nothing here marks or deletes the stored page after the
        // upload.
        EventLogUploader::QueueFile(temp.get(), tempName, uploadName, nullptr, nullptr);
        queued = true;
    }
    if (!skipCurrentPage && storage.HasCurrentPage()) {
        const String tempName = String(base) + ".tmp";
        EventLogUploader::WriteJsonPage(temp.get(), tempName, storage, -1);
        EventLogUploader::QueueFile(temp.get(), tempName, uploadName, nullptr, nullptr);
        queued = true;
    }
    // When sending at once, the answer is that of the send, not of the queueing.
    if (queued && !queueOnly) return EventLogUploader::SendQueuedFiles();
    return queued;
}

bool EventLog_Store::UploadByName(const String& name, bool skipCurrentPage, bool queueOnly) {
    EventLog_Store* store = Find(name);
    if (!store || !store->GetStorage()) return false;
    return Upload(name, *store->GetStorage(), skipCurrentPage, queueOnly);
}
