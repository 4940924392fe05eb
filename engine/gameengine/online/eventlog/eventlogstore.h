// EventLog_Store: the event sink that keeps events on disk. It lets through
// the events carrying keys it is interested in and hands them, stripped to
// the keys it keeps, to its event storage. Stores are named and kept in one
// process-wide registry; a store's pages can be uploaded on demand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/online/eventlog/eventlog.h"
#include "gameengine/online/eventlog/eventstorage.h"

class EventLog_Store : public EventLog {
public:
    EventLog_Store();
    ~EventLog_Store() override;

    int32_t ReceiveValue(EventLoggerEvent& event, EventLoggerEvent::Value& value) override;
    int32_t ReceiveEvent(EventLoggerEvent& event) override;
    void Flush() override;

    // A storage of the object cache: locked there while the store holds it,
    // and loaded at once.
    void SetStorage(const Handle<EventStorage>& storage);
    // A storage outside the cache, owned by the store.
    // Specified with no engine user named.
    void SetStorage(std::unique_ptr<EventStorage> storage);
    // The storage, loaded on demand; null when there is none or it cannot be loaded.
    EventStorage* GetStorage() const;

    // Later additions to the filters (scripts): under the lock delivery holds.
    void AddEventKey(Symbol key);
    void AddKeptKey(Symbol key);

    bool mbPaused = false;

    // ---- the registry ----------------------------------------------------
    // The stores by name; the registry deletes them (the pointers only count).
    using Registry = Map<String, Ptr<EventLog_Store>>;

    static void InitializeRegistry();
    // Every store's storage saved, every store deleted, the registry gone.
    static void ShutdownRegistry();
    // Specified with no engine user named.
    static Registry* GetRegistry();
    static EventLog_Store* Find(const String& name);
    // A store with both filters filled before it starts receiving; a store
    // of the same name before it is removed first. Always true.
    static bool Create(const String& name, const Handle<EventStorage>& storage,
                       const std::set<Symbol>& eventKeys, const std::set<Symbol>& keptKeys);
    // Test double's entry: the engine never calls this; tests hand a storage they made through it.
    static bool Create(const String& name, std::unique_ptr<EventStorage> storage, const std::set<Symbol>& eventKeys,
                       const std::set<Symbol>& keptKeys);
    static bool Remove(const String& name);
    // Writes the storage's pages (and, unless skipped, its current page) as
    // JSON temporaries of "<Temp>/" and queues them as "elog_" + name; sent
    // at once unless queue-only. True when something was queued.
    static bool Upload(const String& name, EventStorage& storage, bool skipCurrentPage, bool queueOnly);
    static bool UploadByName(const String& name, bool skipCurrentPage, bool queueOnly);

private:
    static void Register(const String& name, EventLog_Store* store, const std::set<Symbol>& eventKeys,
                         const std::set<Symbol>& keptKeys);

    HandleLock<EventStorage> mhStorage;
    std::unique_ptr<EventStorage> mpStorage;
    EventKeyFilter mEventFilter;
    EventKeyFilter mKeyFilter;
};

QV_META_TYPE_NAME(EventLog_Store, "class EventLog_Store");
QV_DECLARE_CONTAINER(Map<String, Ptr<EventLog_Store>>);
