// Event storage: filtered copies of logged events kept in pages. New events
// go into the storage's current page; a full page is closed, written as its
// own page file ("epage") beside the storage file ("estore") and listed in
// the storage. Stored events are iterated oldest first and removed by
// storage-id range. Both are resources of the object cache: pages are
// reached through their handles (loaded on demand), written by their Save
// operation and deleted, moved and renamed through the cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/online/eventlog/eventloggerevent.h"
#include "platform/os/sync.h"

class LinearHeap;
class MetaStream;
class ResourceConcreteLocation;
struct MetaMemberDescription;

// New, Delete, Construct and Destroy of the storage classes, which hold
// locks, jobs and cache records and are never copied.
template <class T>
struct EventStorageTypeFunctions {
    static constexpr MetaTypeFunctions kTable{&MetaTypeFunctionsOf<T>::New, &MetaTypeFunctionsOf<T>::Delete,
                                              &MetaTypeFunctionsOf<T>::Construct, nullptr,
                                              &MetaTypeFunctionsOf<T>::Destroy, nullptr};
};

// Which events, and which of their keys, a storage keeps.
class EventKeyFilter {
public:
    void AddIncludedKey(Symbol key) { mIncluded.insert(key); }
    // Specified with no engine user named.
    void AddExcludedKey(Symbol key) { mExcluded.insert(key); }
    // Not excluded, and the include set empty or holding it.
    bool AcceptsKey(Symbol key) const {
        if (!mExcluded.empty() && mExcluded.count(key)) return false;
        return mIncluded.empty() || mIncluded.count(key) != 0;
    }
    // At least one key accepted; never an event without keys.
    bool AcceptsEvent(const EventLoggerEvent& event) const;

private:
    std::set<Symbol> mIncluded;
    std::set<Symbol> mExcluded;
};

class EventStoragePage {
public:
    static constexpr int32_t kBucketCount = 10007;
    static constexpr int32_t kDefaultHeapPageSize = 8192;
    // Full once the heap holds this many pages and the newest has less than kFullSlack left.
    static constexpr int32_t kFullHeapPages = 4;
    static constexpr int32_t kFullSlack = 2048;
    static constexpr const char* kExtension = "epage";

    explicit EventStoragePage(int32_t heapPageSize = kDefaultHeapPageSize);
    ~EventStoragePage();
    EventStoragePage(const EventStoragePage&) = delete;
    EventStoragePage& operator=(const EventStoragePage&) = delete;

    // A new event of this page's heap (not yet inserted), with `extraBytes`
    // of room behind it (GetExtra); null when memory runs out.
    EventLoggerEvent* NewEvent(size_t extraBytes = 0);
    static void* GetExtra(EventLoggerEvent* event);
    // Only events made by NewEvent of this page, each once.
    void InsertEvent(EventLoggerEvent* event);
    void RemoveEvent(EventLoggerEvent* event);
    // Test double's entry: the engine never calls this; tests look an event up through it.
    EventLoggerEvent* FindEvent(uint32_t id) const;
    // Version, session id and copies of every event.
    void CopyFrom(const EventStoragePage& source);
    bool IsFull() const;
    // Gives back heap pages (oldest first) while more than 3 are held and the
    // newest is nearly used up; only for an empty page.
    void TrimEmptyHeap();

    // The page object in the stored layout; 1 on success, 0 when the stream
    // failed or the data is damaged (then the page holds what was read).
    int32_t Serialize(MetaStream* stream);
    // The bytes of the page as a file (header included).
    uint32_t GetApproxSizeOnDisk();

    EventLoggerEvent* GetFirstEvent() const { return mpFirst; }
    EventLoggerEvent* GetLastEvent() const { return mpLast; }
    int32_t GetEventCount() const { return mEventCount; }
    // Test double's entry: the engine never calls this; tests read the page's heap through it.
    LinearHeap& GetHeap() { return *mpHeap; }
    // Test double's entry: the engine never calls this; tests read the page's heap through it.
    int32_t GetHeapPageSize() const { return mHeapPageSize; }

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    String mFlushedNameOnDisk;
    int32_t mUsesFileBudget = 0;

    // The page's cache record once it is in the object cache (null before).
    // Specified with no engine user named.
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleInfo; }
    // Waits for the page's running save (its completion runs here).
    void WaitForSave();
    int32_t GetSaveCount() const { return mSaveCount.load(std::memory_order_acquire); }

    // Meta operations: Save (the budget asked first, written asynchronously
    // on the main thread), Rename (a copy saved under the new name), Delete
    // (after the running save), 69 (answers 1), Serialize, AddToCache.
    static int32_t MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_GetStorageKind(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

private:
    friend struct EventStorageSaving;
    static void OnSaveDone(void* user);

    JobCallbackRef mSaveJob;
    std::atomic<int32_t> mSaveCount{0};
    HandleObjectInfo* mpHandleInfo = nullptr;

    struct Cell {
        EventLoggerEvent* mpEvent;
        Cell* mpNext;
    };
    void Clear();
    static Cell** TakeBuckets();
    void EmptyBuckets();

    std::unique_ptr<LinearHeap> mpHeap;
    int32_t mHeapPageSize;
    Cell** mpBuckets;
    EventLoggerEvent* mpFirst = nullptr;
    EventLoggerEvent* mpLast = nullptr;
    int32_t mEventCount = 0;
};

class EventStorage {
public:
    static constexpr const char* kExtension = "estore";
    static constexpr uint32_t kLockSpinCount = 4000;

    // One written page: its handle (empty when the page could not be
    // written) and the highest storage id it holds.
    struct PageEntry {
        Handle<EventStoragePage> mhPage;
        uint32_t mMaxEventID = 0;
    };

    // Standing on one stored event; the end value has no storage.
    struct Iterator {
        EventStorage* mpStorage = nullptr;
        int32_t mPageIndex = 0;
        EventLoggerEvent* mpEvent = nullptr;
        // The written page stood on, locked in the cache while held.
        HandleLock<EventStoragePage> mhPage;

        bool IsValid() const { return mpStorage != nullptr; }
        EventLoggerEvent* Get() const { return mpEvent; }
        void Next();
        // Specified with no engine user named.
        void Prev();
        // Test double's entry: the engine never calls this; tests compare iterators through it.
        bool operator==(const Iterator& o) const {
            return mpStorage == o.mpStorage && mPageIndex == o.mPageIndex && mpEvent == o.mpEvent;
        }
    };

    EventStorage();
    ~EventStorage();
    EventStorage(const EventStorage&) = delete;
    EventStorage& operator=(const EventStorage&) = delete;

    // The engine session id new storages and pages take (the boot time).
    static void SetSessionID(uint64_t id);
    static uint64_t GetSessionID();

    // Where the storage and its pages are written: the location of the
    // storage's cache record, or for a storage outside the cache the one
    // set here. The name is the storage's file name there (with extension).
    // Without a location a full page stays the current one (its events
    // stay in memory); a page closed by force is dropped.
    // Test double's entry: the engine never calls this; tests give a storage its location through it.
    void SetLocation(const Ptr<ResourceConcreteLocation>& location);
    Ptr<ResourceConcreteLocation> GetLocation() const;
    // Specified with no engine user named.
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleInfo; }
    void SetName(const String& name) { mName = name; }
    const String& GetName() const { return mName; }
    void SetPageSize(int32_t bytes) { mEventStoragePageSize = bytes; }
    // Test double's entry: the engine never calls this; tests read the storage's state through it.
    int32_t GetPageSize() const { return mEventStoragePageSize; }

    // The storage id of a logger event, made when absent.
    // Specified with no engine user named.
    uint32_t GetStorageID(const EventLoggerEvent& event);
    void ReleaseEventID(const EventLoggerEvent& event);
    // Test double's entry: the engine never calls this; tests read the storage's state through it.
    bool HasEventIDMapping(uint32_t loggerID);

    // With `releaseID` the event's id map entry goes too, in the same hold of
    // the lock (ReleaseEventID after it, as the event-log store offers an
    // event it accepts).
    void AddEvent(const EventKeyFilter& filter, const EventLoggerEvent& event, bool releaseID = false);
    // The current page becomes the pending one, unless no event came since the last written page.
    void ClosePage();
    // Writes the pending page as its page file and the storage after it;
    // with `wait` after the storage's running save, without it only when no
    // save of the storage runs (its completion not yet run).
    void FlushPendingPage(bool wait);
    void ForceFlushPage();

    // Writes the storage file (with the current page inline) through its
    // Save operation (its cache record's, when it has one) and waits for the
    // write. False when it could not be written (or the budget refused it).
    bool Save();
    // Waits for the storage's running save and its loaded pages' saves.
    void WaitForSave();
    // Saves of the storage file started and not finished.
    // Test double's entry: the engine never calls this; tests read the storage's state through it.
    int32_t GetSaveCount() const { return mSaveCount.load(std::memory_order_acquire); }
    // Reads the storage file `name` of the location outside the object
    // cache; its page entries point at the page files there. Null when it
    // is missing or damaged.
    // Specified with no engine user named.
    static std::unique_ptr<EventStorage> Load(const Ptr<ResourceConcreteLocation>& location,
                                              const String& name);
    // Points every entry whose page is not loaded and not placed, and whose
    // file the location holds, at that file.
    void PointPagesAt(ResourceConcreteLocation* location);

    Iterator Begin();
    Iterator Last();
    void RemoveEventsInRange(uint32_t first, uint32_t last);

    // The written pages (a pending page written first, a running save waited for).
    DCArray<PageEntry>& GetFlushedPages();
    // The page of an entry, read from its file when needed; null when it cannot be.
    EventStoragePage* LoadPage(int32_t index);
    bool HasCurrentPage();
    // Test double's entry: the engine never calls this; tests read the storage's state through it.
    EventStoragePage* GetCurrentPage() { return mpCurrentPage.get(); }
    // Writes the current page (when there is one) through the stream; false when there is none.
    bool SerializeCurrentPage(MetaStream* stream);

    // The storage object in the stored layout; 1 on success.
    int32_t Serialize(MetaStream* stream);
    uint32_t GetApproxSizeOnDisk();

    // The file name of a page ending at `lastID`: the name less its extension, "_Page", the id, ".epage".
    static String MakePageFileName(const String& storageName, uint32_t lastID);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    uint32_t mLastEventID = 0;
    int32_t mEventStoragePageSize = 0;
    int32_t mUsesFileBudget = 0;

    // Meta operations: Save (the storage, then its pages again outside the
    // budget), Rename (a new storage, its pages moved beside it), Delete
    // (the file, then every page through the cache), Serialize,
    // SetObjectName, AddToCache (page entries pointed at the storage's
    // location), PreloadDependentResources (loads nothing).
    static int32_t MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

private:
    friend struct Iterator;
    friend struct MetaType<EventStorage>;
    friend struct EventStorageSaving;
    static void OnSaveDone(void* user);
    // Writes the storage through its record or its Save operation; true when the write started.
    bool SaveSelf();
    void FlushPendingLocked();
    uint32_t StorageIDLocked(uint32_t loggerID);
    // The id map's entry of the logger id erased; its storage id, or 0 when it had none.
    uint32_t ReleaseIDLocked(uint32_t loggerID);
    bool WritePage(EventStoragePage& page, const String& name);
    void Seek(Iterator& it, int32_t direction);
    EventStoragePage* PageAt(int32_t index);

    os::CriticalSection mLock{kLockSpinCount};
    DCArray<PageEntry> mPages;
    String mName;
    JobCallbackRef mSaveJob;
    std::atomic<int32_t> mSaveCount{0};
    HandleObjectInfo* mpHandleInfo = nullptr;
    // Logger id to storage id, in memory only. It holds the events being
    // offered and their open parents: a few entries, searched in a line.
    std::vector<std::pair<uint32_t, uint32_t>> mIDMap;
    Ptr<ResourceConcreteLocation> mpLocation;
    std::unique_ptr<EventStoragePage> mpCurrentPage;
    std::unique_ptr<EventStoragePage> mpPendingPage;
    uint32_t mPendingLastID = 0;
    int32_t mFlushNesting = 0;
};

QV_META_TYPE_NAME(EventStorage, "class EventStorage");
QV_META_TYPE_NAME(EventStoragePage, "class EventStoragePage");
template <>
struct MetaTypeName<EventStorage::PageEntry> : MetaNestedTypeName<"struct", EventStorage, "PageEntry"> {};
QV_META_DECLARE_TYPE(EventStorage);
QV_META_DECLARE_TYPE(EventStoragePage);
QV_META_DECLARE_TYPE(EventStorage::PageEntry);
QV_DECLARE_CONTAINER(DCArray<EventStorage::PageEntry>);
QV_DECLARE_HANDLES(EventStoragePage);
QV_DECLARE_HANDLES(EventStorage);

// The online area's type catalogue (generated from its layout tables).
struct MetaTypeCatalogue;
MetaTypeCatalogue* MetaCatalogue_online();
