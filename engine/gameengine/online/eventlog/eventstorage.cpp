// Event storage: pages of filtered event copies, their files and iteration.
#include "gameengine/online/eventlog/eventstorage.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/handles/asyncsave.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

std::atomic<uint64_t> gSessionID{0};

// The smallest stored event (no keys) and page entry.
constexpr uint64_t kMinEventBytes = 20;
// A JSON page says nothing of its size up front: its event count is held
// to what any page the logger writes can hold.
constexpr int32_t kMaxJsonPageEvents = 1 << 20;
constexpr uint64_t kMinPageEntryBytes = 16;

bool IsBinary(MetaStream* stream) { return stream->GetStreamType() == 0; }

// A String member: a block around its length and bytes.
bool SerializeStringBlock(MetaStream* stream, String& value) {
    stream->BeginBlock();
    const bool ok = stream->serialize_String(value);
    stream->EndBlock();
    return ok;
}

// The members of pages and storages are written here, in the layout the
// default serializer gives their descriptions; the stream records the
// classes' versions as it would (the page entries' only when there are
// entries). Readers take the same layout with or without the records.
template <class T>
void RecordVersion(MetaStream* stream) {
    if (stream->IsWrite()) stream->AddVersion(GetMetaClassDescription<T>()->GetVersionInfo());
}

String RemoveExtension(const String& name) {
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

// Whether the name can be opened for writing at the location (the stream
// is dropped at once, uncommitted).
bool CanWrite(ResourceConcreteLocation* location, const String& name) {
    if (!location || name.empty()) return false;
    return ResourceConcreteLocation::OpenResource(location, name, kResourceStreamWrite) != nullptr;
}

// The address of a name inside a concrete location.
ResourceAddress AddressIn(ResourceConcreteLocation* location, const String& name) {
    return location->GetAddress().MakeChild(Symbol(name));
}

template <class T>
uint32_t MeasureObject(T& object, bool compress, const char* what) {
    static QVAllocator_Default sHeap;
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol(what), 0x10000, &sHeap);
    if (!memory) return 0;
    MetaStream stream;
    bool compressFlag = compress;
    if (!stream.Attach(memory, MetaStream::eMode_Write, &compressFlag)) return 0;
    if (object.Serialize(&stream) != 1) {
        stream.DetachFinishedStream(nullptr);
        return 0;
    }
    const uint64_t size = stream.Close();
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

// The budget's leave for a file of that size (budgeted storages only).
bool BudgetAllows(int32_t usesBudget, uint32_t size) {
    if (usesBudget != 1) return true;
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    return !budget || budget->MakeRoom(int32_t(size > INT32_MAX ? INT32_MAX : size));
}

// The writes of storages outside the budget count as saves under way.
class SaveBracket {
public:
    explicit SaveBracket(int32_t usesBudget) : mbOpen(usesBudget != 1) {
        if (mbOpen) SaveGameManager::BeginWrite(false);
    }
    ~SaveBracket() {
        if (mbOpen) SaveGameManager::EndWrite();
    }
    SaveBracket(const SaveBracket&) = delete;
    SaveBracket& operator=(const SaveBracket&) = delete;

private:
    bool mbOpen;
};

void BudgetNote(int32_t usesBudget, const String& name, uint32_t size) {
    if (usesBudget != 1) return;
    if (EventLogFileBudget* budget = EventLogFileBudget::Get()) budget->NoteFile(name, size);
}

}  // namespace

// ---- the filter --------------------------------------------------------------

bool EventKeyFilter::AcceptsEvent(const EventLoggerEvent& event) const {
    for (const EventLoggerEvent::KeyEntry* k = event.mpFirstKey; k; k = k->mpNext)
        if (AcceptsKey(k->mKey)) return true;
    return false;
}

// ---- pages -----------------------------------------------------------------

// Bucket arrays of pages that went, kept zeroed for the next pages: a page
// holds a few hundred events, so emptying the buckets they used is far
// cheaper than zeroing all 10007 for every new page.
namespace {
constexpr size_t kSpareBucketArrays = 8;
std::mutex gSpareBucketLock;
// Never destroyed: a page may go after static destruction began.
std::vector<void*>& gSpareBuckets = *new std::vector<void*>();
}  // namespace

EventStoragePage::Cell** EventStoragePage::TakeBuckets() {
    {
        std::lock_guard<std::mutex> lock(gSpareBucketLock);
        if (!gSpareBuckets.empty()) {
            void* spare = gSpareBuckets.back();
            gSpareBuckets.pop_back();
            return static_cast<Cell**>(spare);
        }
    }
    return new Cell*[kBucketCount]();
}

// Every used bucket holds a listed event, so nulling the buckets of the
// listed events empties the array; a crowded page is zeroed whole.
void EventStoragePage::EmptyBuckets() {
    if (mEventCount > kBucketCount / 16) {
        std::memset(static_cast<void*>(mpBuckets), 0, sizeof(Cell*) * kBucketCount);
        return;
    }
    for (EventLoggerEvent* e = mpFirst; e; e = e->mpNext)
        mpBuckets[e->mEventID % kBucketCount] = nullptr;
}

EventStoragePage::EventStoragePage(int32_t heapPageSize)
    : mVersion(0),
      mSessionID(EventStorage::GetSessionID()),
      mpHeap(new LinearHeap(heapPageSize > 0 ? heapPageSize : kDefaultHeapPageSize)),
      mHeapPageSize(heapPageSize > 0 ? heapPageSize : kDefaultHeapPageSize),
      mpBuckets(TakeBuckets()) {}

EventStoragePage::~EventStoragePage() {
    WaitForSave();
    EmptyBuckets();
    {
        std::lock_guard<std::mutex> lock(gSpareBucketLock);
        if (gSpareBuckets.size() < kSpareBucketArrays) {
            gSpareBuckets.push_back(mpBuckets);
            return;
        }
    }
    delete[] mpBuckets;
}

void EventStoragePage::Clear() {
    EmptyBuckets();
    mpFirst = mpLast = nullptr;
    mEventCount = 0;
    mpHeap->Reset();
}

// The event's bucket cell lives right behind it: one allocation per stored event.
namespace {
constexpr size_t kCellOffset = (sizeof(EventLoggerEvent) + 7) & ~size_t(7);
}

EventLoggerEvent* EventStoragePage::NewEvent(size_t extraBytes) {
    constexpr size_t kExtraOffset = (sizeof(Cell) + 7) & ~size_t(7);
    void* memory = mpHeap->Alloc(kCellOffset + kExtraOffset + extraBytes, 8);
    return memory ? new (memory) EventLoggerEvent(mpHeap.get()) : nullptr;
}

void* EventStoragePage::GetExtra(EventLoggerEvent* event) {
    constexpr size_t kExtraOffset = (sizeof(Cell) + 7) & ~size_t(7);
    return reinterpret_cast<char*>(event) + kCellOffset + kExtraOffset;
}

void EventStoragePage::InsertEvent(EventLoggerEvent* event) {
    Cell*& head = mpBuckets[event->mEventID % kBucketCount];
    head = new (reinterpret_cast<char*>(event) + kCellOffset) Cell{event, head};
    event->mpNext = nullptr;
    event->mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = event;
    else
        mpFirst = event;
    mpLast = event;
    ++mEventCount;
}

void EventStoragePage::RemoveEvent(EventLoggerEvent* event) {
    for (Cell** c = &mpBuckets[event->mEventID % kBucketCount]; *c; c = &(*c)->mpNext)
        if ((*c)->mpEvent == event) {
            *c = (*c)->mpNext;
            break;
        }
    if (event->mpPrev)
        event->mpPrev->mpNext = event->mpNext;
    else
        mpFirst = event->mpNext;
    if (event->mpNext)
        event->mpNext->mpPrev = event->mpPrev;
    else
        mpLast = event->mpPrev;
    event->mpPrev = event->mpNext = nullptr;
    --mEventCount;
}

EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    for (const Cell* c = mpBuckets[id % kBucketCount]; c; c = c->mpNext)
        if (c->mpEvent->mEventID == id) return c->mpEvent;
    return nullptr;
}

void EventStoragePage::CopyFrom(const EventStoragePage& source) {
    mVersion = source.mVersion;
    mSessionID = source.mSessionID;
    for (const EventLoggerEvent* e = source.mpFirst; e; e = e->mpNext) {
        EventLoggerEvent* copy = NewEvent();
        if (!copy) return;
        copy->mEventID = e->mEventID;
        copy->mMaxSeverity = e->mMaxSeverity;
        for (const EventLoggerEvent::KeyEntry* k = e->mpFirstKey; k; k = k->mpNext)
            copy->CopyKeyEntry(mpHeap.get(), *k);
        InsertEvent(copy);
    }
}

bool EventStoragePage::IsFull() const {
    return mpHeap->GetPageCount() >= kFullHeapPages && mpHeap->GetFreeBytesInPage() < kFullSlack;
}

void EventStoragePage::TrimEmptyHeap() {
    if (mEventCount != 0) return;
    // Nothing of an empty page is referenced: the heap rewinds, and a heap
    // that had filled up gives its pages back.
    const bool full = IsFull();
    Clear();
    if (full) mpHeap->FreeAll();
}

int32_t EventStoragePage::Serialize(MetaStream* stream) {
    const bool reading = stream->IsRead();
    RecordVersion<EventStoragePage>(stream);
    bool ok = stream->serialize_int32(mVersion);
    ok = stream->serialize_uint64(mSessionID) && ok;
    ok = SerializeStringBlock(stream, mFlushedNameOnDisk) && ok;
    int32_t count = mEventCount;
    ok = stream->serialize_int32(count) && ok;
    if (reading) {
        Clear();
        if (!ok || count < 0 ||
            (IsBinary(stream) && uint64_t(count) > stream->GetRemaining() / kMinEventBytes) ||
            (!IsBinary(stream) && count > kMaxJsonPageEvents))
            return 0;
    }
    // In the JSON form the events are the elements of the array "Events"
    // (the binary form has no objects: the same bytes either way).
    stream->BeginObject("Events", nullptr);
    stream->SetObjectAsArrayType();
    if (reading) {
        for (int32_t i = 0; i < count && ok; ++i) {
            EventLoggerEvent* event = NewEvent();
            if (!event) {
                ok = false;
                break;
            }
            const uint32_t token = stream->BeginAnonObject(nullptr);
            ok = event->Serialize(stream, mpHeap.get());
            stream->EndAnonObject(token);
            if (ok) InsertEvent(event);
        }
    } else {
        for (EventLoggerEvent* e = mpFirst; e; e = e->mpNext) {
            const uint32_t token = stream->BeginAnonObject(nullptr);
            ok = e->Serialize(stream, mpHeap.get()) && ok;
            stream->EndAnonObject(token);
        }
    }
    stream->EndObject("Events");
    return ok ? 1 : 0;
}

uint32_t EventStoragePage::GetApproxSizeOnDisk() {
    return MeasureObject(*this, true, "EventStoragePage::GetApproxSizeOnDisk()");
}

// ---- saving through the meta operations ------------------------------------

// The Save operation of pages and storages: the budget asked first, the
// record kept persistent and the save counted until the write completes,
// the write itself asynchronous on the main thread (the object is
// serialized there and written on a worker) and immediate elsewhere.
struct EventStorageSaving {
    template <class T>
    static void Done(T& object) {
        object.mSaveJob.Clear();
        if (object.mUsesFileBudget != 1) SaveGameManager::EndWrite();
        if (object.mSaveCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && object.mpHandleInfo)
            object.mpHandleInfo->SetPersistent(false);
    }

    template <class T>
    static int32_t Start(T& object, MetaClassDescription* d, MetaMemberDescription* m,
                         ObjectStorageRequest& request, const String& budgetName) {
        const bool budgeted = object.mUsesFileBudget == 1;
        const uint32_t size = budgeted ? object.GetApproxSizeOnDisk() : 0;
        if (!BudgetAllows(object.mUsesFileBudget, size)) return eMetaOp_Fail;
        if (object.mpHandleInfo) object.mpHandleInfo->SetPersistent(true);
        object.mSaveCount.fetch_add(1, std::memory_order_acq_rel);
        if (!budgeted) SaveGameManager::BeginWrite(false);
        bool started = false;
        const Meta::AsyncSaveFunction async = Meta::GetAsyncSave();
        if (async && Thread::IsMainThread() && JobCallbackQueues::IsInitialized()) {
            started = async(&object, d, m, &request, &object.mSaveJob, &T::OnSaveDone);
        } else {
            const MetaOperation save = Meta::GetDefaultOperation(MetaOperation_Save);
            started = save && save(&object, d, m, &request) == eMetaOp_Succeed;
            if (started) Done(object);
        }
        if (!started) {
            // Undone as the completion would.
            if (!budgeted) SaveGameManager::EndWrite();
            if (object.mSaveCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && object.mpHandleInfo)
                object.mpHandleInfo->SetPersistent(false);
            return eMetaOp_Fail;
        }
        BudgetNote(object.mUsesFileBudget, budgetName, size);
        return eMetaOp_Succeed;
    }
};

void EventStoragePage::OnSaveDone(void* user) { EventStorageSaving::Done(*static_cast<EventStoragePage*>(user)); }

void EventStoragePage::WaitForSave() {
    if (mSaveJob) JobCallbackQueues::WaitIfPending(mSaveJob, 0);
}

int32_t EventStoragePage::MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!page || !request) return eMetaOp_Fail;
    request->mbCompress = true;
    // A page new to its location is named by the text it was written under.
    if (request->mNameText.empty() && Symbol(page->mFlushedNameOnDisk) == request->mAddress.GetName())
        request->mNameText = page->mFlushedNameOnDisk;
    const String name = request->mNameText.empty() ? page->mFlushedNameOnDisk : request->mNameText;
    return EventStorageSaving::Start(*page, d ? d : GetMetaClassDescription<EventStoragePage>(), m, *request,
                                     name);
}

int32_t EventStoragePage::MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData) {
    auto* request = static_cast<ObjectRenameRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mpNewObject = nullptr;
    auto* page = static_cast<EventStoragePage*>(object);
    if (!page && request->mpInfo) page = static_cast<EventStoragePage*>(request->mpInfo->GetObject());
    ResourceConcreteLocation* target = ResourceConcreteLocation::Of(request->mpTargetLocation.get());
    if (!page || !CanWrite(target, request->mNewName)) return eMetaOp_Fail;
    page->WaitForSave();
    auto* copy = new EventStoragePage(kDefaultHeapPageSize);
    copy->mUsesFileBudget = page->mUsesFileBudget;
    copy->CopyFrom(*page);
    // The copy's file is the new one: the uploader and the budget know it by this name.
    copy->mFlushedNameOnDisk = request->mNewName;
    request->mpNewObject = copy;
    ObjectStorageRequest save(nullptr, ResourceAddress(Symbol(request->mNewName)), request->mpTargetLocation);
    save.mNameText = request->mNewName;
    return MetaOperation_Save(copy, d, m, &save);
}

int32_t EventStoragePage::MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData) {
    if (auto* page = static_cast<EventStoragePage*>(object)) page->WaitForSave();
    const MetaOperation remove = Meta::GetDefaultOperation(::MetaOperation_Delete);
    return remove ? remove(object, d, m, userData) : eMetaOp_Fail;
}

int32_t EventStoragePage::MetaOperation_GetStorageKind(void*, MetaClassDescription*, MetaMemberDescription*,
                                                       void* userData) {
    if (userData) *static_cast<int32_t*>(userData) = 1;
    return eMetaOp_Succeed;
}

int32_t EventStoragePage::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    return page && stream ? page->Serialize(stream) : eMetaOp_Fail;
}

int32_t EventStoragePage::MetaOperation_AddToCache(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!page) return eMetaOp_Fail;
    const int32_t embedded = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (embedded != eMetaOp_Succeed) return embedded;
    page->mpHandleInfo = info;
    if (info && page->GetSaveCount() > 0) info->SetPersistent(true);
    return eMetaOp_Succeed;
}

// ---- the storage -----------------------------------------------------------

void EventStorage::SetSessionID(uint64_t id) { gSessionID.store(id, std::memory_order_relaxed); }

uint64_t EventStorage::GetSessionID() { return gSessionID.load(std::memory_order_relaxed); }

EventStorage::EventStorage() : mSessionID(GetSessionID()) { mIDMap.reserve(16); }

EventStorage::~EventStorage() {
    os::ScopedLock lock(mLock);
    WaitForSave();
    FlushPendingLocked();
    WaitForSave();
}

void EventStorage::SetLocation(const Ptr<ResourceConcreteLocation>& location) { mpLocation = location; }

Ptr<ResourceConcreteLocation> EventStorage::GetLocation() const {
    if (mpHandleInfo) {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(mpHandleInfo->GetLocation());
        if (!location) location = ResourceConcreteLocation::FindByAddress(mpHandleInfo->GetLocationAddress());
        if (location) return location;
    }
    return mpLocation;
}

void EventStorage::OnSaveDone(void* user) { EventStorageSaving::Done(*static_cast<EventStorage*>(user)); }

void EventStorage::WaitForSave() {
    if (mSaveJob) JobCallbackQueues::WaitIfPending(mSaveJob, 0);
    // The pages a save of the storage wrote again.
    for (PageEntry& entry : mPages)
        if (auto* page = static_cast<EventStoragePage*>(
                entry.mhPage.IsEmpty() ? nullptr : entry.mhPage.GetObjectInfo()->GetLoadedObject()))
            page->WaitForSave();
}

String EventStorage::MakePageFileName(const String& storageName, uint32_t lastID) {
    char text[32];
    std::snprintf(text, sizeof text, "_Page%u.", lastID);
    return RemoveExtension(storageName) + text + EventStoragePage::kExtension;
}

uint32_t EventStorage::StorageIDLocked(uint32_t loggerID) {
    for (const auto& entry : mIDMap)
        if (entry.first == loggerID) return entry.second;
    const uint32_t id = ++mLastEventID;
    mIDMap.emplace_back(loggerID, id);
    return id;
}

uint32_t EventStorage::GetStorageID(const EventLoggerEvent& event) {
    os::ScopedLock lock(mLock);
    return StorageIDLocked(event.mEventID);
}

uint32_t EventStorage::ReleaseIDLocked(uint32_t loggerID) {
    for (size_t i = 0; i < mIDMap.size(); ++i)
        if (mIDMap[i].first == loggerID) {
            const uint32_t id = mIDMap[i].second;
            mIDMap[i] = mIDMap.back();
            mIDMap.pop_back();
            return id;
        }
    return 0;
}

void EventStorage::ReleaseEventID(const EventLoggerEvent& event) {
    os::ScopedLock lock(mLock);
    ReleaseIDLocked(event.mEventID);
}

bool EventStorage::HasEventIDMapping(uint32_t loggerID) {
    os::ScopedLock lock(mLock);
    for (const auto& entry : mIDMap)
        if (entry.first == loggerID) return true;
    return false;
}

// The lock is taken once the kept entries are found; with `releaseID` the
// event's id map entry goes before it is let go.
void EventStorage::AddEvent(const EventKeyFilter& filter, const EventLoggerEvent& event, bool releaseID) {
    // The kept entries, found once: the copy, its entries and their values
    // take one allocation.
    constexpr int32_t kListedKeys = 32;
    const EventLoggerEvent::KeyEntry* kept[kListedKeys];
    int32_t keptCount = 0;
    bool listed = true;
    size_t extra = 0;
    for (const EventLoggerEvent::KeyEntry* k = event.mpFirstKey; k; k = k->mpNext) {
        if (!filter.AcceptsKey(k->mKey)) continue;
        extra += EventLoggerEvent::GetKeyEntryCopySize(*k);
        if (keptCount < kListedKeys)
            kept[keptCount++] = k;
        else
            listed = false;
    }
    os::ScopedLock lock(mLock);
    if (!mpCurrentPage) {
        mpCurrentPage.reset(new EventStoragePage(mEventStoragePageSize ? mEventStoragePageSize : 8192));
        mpCurrentPage->mUsesFileBudget = mUsesFileBudget;
    }
    bool released = false;
    if (keptCount > 0) {
        if (event.mpParent) StorageIDLocked(event.mpParent->mEventID);
        EventLoggerEvent* copy = mpCurrentPage->NewEvent(extra);
        if (copy) {
            copy->mMaxSeverity = event.mMaxSeverity;
            if (releaseID) {
                // Released at once: the id its entry held (it was a parent
                // already), else a new one that the map need not keep.
                copy->mEventID = ReleaseIDLocked(event.mEventID);
                if (copy->mEventID == 0) copy->mEventID = ++mLastEventID;
                released = true;
            } else {
                copy->mEventID = StorageIDLocked(event.mEventID);
            }
            char* at = static_cast<char*>(EventStoragePage::GetExtra(copy));
            if (listed) {
                for (int32_t i = 0; i < keptCount; ++i) {
                    copy->CopyKeyEntryAt(at, *kept[i]);
                    at += EventLoggerEvent::GetKeyEntryCopySize(*kept[i]);
                }
            } else {
                for (const EventLoggerEvent::KeyEntry* k = event.mpFirstKey; k; k = k->mpNext)
                    if (filter.AcceptsKey(k->mKey)) {
                        copy->CopyKeyEntryAt(at, *k);
                        at += EventLoggerEvent::GetKeyEntryCopySize(*k);
                    }
            }
            mpCurrentPage->InsertEvent(copy);
        }
    }
    if (releaseID && !released) ReleaseIDLocked(event.mEventID);
    // A storage with nowhere to write its pages (one made in memory for a
    // script's log) keeps its events in its current page, which grows: a
    // closed page would have no file to go to and its events would be lost.
    if (!mpPendingPage && mpCurrentPage->IsFull() && Thread::IsMainThread() && GetLocation()) ClosePage();
}

void EventStorage::ClosePage() {
    os::ScopedLock lock(mLock);
    if (!mpCurrentPage) return;
    if (!mPages.IsEmpty() && mLastEventID <= mPages[mPages.GetSize() - 1].mMaxEventID) return;
    if (mpPendingPage) return;  // one pending page at most: it is written first
    mpPendingPage = std::move(mpCurrentPage);
    mPendingLastID = mLastEventID;
}

bool EventStorage::WritePage(EventStoragePage& page, const String& name) {
    Ptr<ResourceConcreteLocation> location = GetLocation();
    if (!CanWrite(location.get(), name)) return false;
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(name)), location);
    request.mNameText = name;
    if (EventStoragePage::MetaOperation_Save(&page, GetMetaClassDescription<EventStoragePage>(), nullptr,
                                             &request) != eMetaOp_Succeed)
        return false;
    // On disk before the storage lists it.
    page.WaitForSave();
    return true;
}

void EventStorage::FlushPendingLocked() {
    if (!mpPendingPage) return;
    WaitForSave();
    std::unique_ptr<EventStoragePage> page = std::move(mpPendingPage);
    PageEntry entry;
    entry.mMaxEventID = mPendingLastID;
    mPendingLastID = 0;
    Ptr<ResourceConcreteLocation> location = GetLocation();
    if (!location || mName.empty()) {
        // Nowhere to write it: the page goes, and the storage lists nothing for it.
        EngineLog("EventStorage", "the storage %s has no location; a closed page of it is dropped",
                  mName.c_str());
        return;
    }
    const String name = MakePageFileName(mName, entry.mMaxEventID);
    page->mFlushedNameOnDisk = name;
    if (WritePage(*page, name)) {
        // The cache owns the page from here; the entry reaches it by its handle.
        ObjCacheMgr::AddCachedObject(entry.mhPage, AddressIn(location.get(), name), page.release(),
                                     GetMetaClassDescription<EventStoragePage>());
    } else {
        // Its events are gone; the entry keeps their id range accounted for.
        EngineLog("EventStorage", "the page %s could not be written; its events are dropped", name.c_str());
    }
    mPages.PushBack(std::move(entry));
    ++mFlushNesting;
    SaveSelf();
    --mFlushNesting;
}

void EventStorage::FlushPendingPage(bool wait) {
    os::ScopedLock lock(mLock);
    // Without waiting (the frame's flush), a storage whose save still runs
    // keeps its pending page for a later flush.
    if (!wait && mSaveJob) return;
    FlushPendingLocked();
}

void EventStorage::ForceFlushPage() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    ClosePage();
    FlushPendingLocked();
}

bool EventStorage::HasCurrentPage() {
    os::ScopedLock lock(mLock);
    return mpCurrentPage != nullptr;
}

bool EventStorage::SaveSelf() {
    os::ScopedLock lock(mLock);
    if (mpHandleInfo && mpHandleInfo->GetLoadedObject() == this) return mpHandleInfo->Save();
    Ptr<ResourceConcreteLocation> location = GetLocation();
    if (!location || mName.empty()) return false;
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol(mName)), location);
    request.mNameText = mName;
    return MetaOperation_Save(this, GetMetaClassDescription<EventStorage>(), nullptr, &request) ==
           eMetaOp_Succeed;
}

bool EventStorage::Save() {
    os::ScopedLock lock(mLock);
    const bool started = SaveSelf();
    if (!started) EngineLog("EventStorage", "the storage %s could not be written", mName.c_str());
    WaitForSave();
    return started;
}

int32_t EventStorage::MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!storage || !request) return eMetaOp_Fail;
    os::ScopedLock lock(storage->mLock);
    // Large sections are compressed whenever a current page exists, also in
    // the page flush's save, which leaves that page out of the file.
    request->mbCompress = storage->mpCurrentPage != nullptr;
    if (request->mNameText.empty() && Symbol(storage->mName) == request->mAddress.GetName())
        request->mNameText = storage->mName;
    const String name = request->mNameText.empty() ? storage->mName : request->mNameText;
    int32_t result = EventStorageSaving::Start(*storage, d ? d : GetMetaClassDescription<EventStorage>(), m,
                                               *request, name);
    if (result != eMetaOp_Succeed || storage->mUsesFileBudget == 1) return result;
    // Outside the budget the pages are written again with their storage.
    for (PageEntry& entry : storage->mPages)
        if (!entry.mhPage.IsEmpty() && !entry.mhPage.SaveObject()) result = eMetaOp_Fail;
    return result;
}

// Copies a page to a name of the target location through its Rename
// operation and enters the copy in the object cache there, as the cache's
// move does for a concrete target (the target is given as a location and a
// name text here: an address text names resources by their Symbols).
static bool MovePage(const Handle<EventStoragePage>& page, const Ptr<HandleLocation>& target, const String& name,
              Handle<EventStoragePage>& moved) {
    HandleObjectInfo* info = page.GetObjectInfo();
    if (!info || !target) return false;
    MetaClassDescription* type = GetMetaClassDescription<EventStoragePage>();
    ObjectRenameRequest request;
    request.mpInfo = info;
    info->AdjustRefCount(1);
    request.mAddress = ResourceAddress(info->mObjectName);
    request.mNewName = name;
    request.mpSourceLocation = info->GetLocation();
    request.mpTargetLocation = target;
    const int32_t result =
        Meta::PerformOperation(info->GetLoadedObject(), type, nullptr, MetaOperation_Rename, &request);
    void* produced = request.mpNewObject;
    request.mpNewObject = nullptr;
    if (result != eMetaOp_Succeed || !produced) {
        if (produced) type->Delete(produced);
        return false;
    }
    static_cast<EventStoragePage*>(produced)->WaitForSave();
    ObjCacheMgr::AddCachedObject(moved, AddressIn(ResourceConcreteLocation::Of(target.get()), name), produced, type);
    return !moved.IsEmpty();
}

int32_t EventStorage::MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* request = static_cast<ObjectRenameRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mpNewObject = nullptr;
    auto* storage = static_cast<EventStorage*>(object);
    if (!storage && request->mpInfo) storage = static_cast<EventStorage*>(request->mpInfo->GetObject());
    if (!storage) return eMetaOp_Fail;
    SaveBracket saving(storage->mUsesFileBudget);
    os::ScopedLock lock(storage->mLock);
    storage->WaitForSave();
    storage->FlushPendingLocked();
    storage->WaitForSave();
    ResourceConcreteLocation* target = ResourceConcreteLocation::Of(request->mpTargetLocation.get());
    if (!CanWrite(target, request->mNewName)) return eMetaOp_Fail;

    auto* renamed = new EventStorage;
    renamed->mVersion = storage->mVersion;
    renamed->mLastEventID = storage->mLastEventID;
    renamed->mEventStoragePageSize = storage->mEventStoragePageSize;
    // The copy is a storage of its own: outside the file budget (its owner
    // sets that), whatever the renamed one used.
    renamed->mSessionID = uint64_t(std::time(nullptr));
    renamed->mName = request->mNewName;
    if (storage->mpCurrentPage) {
        renamed->mpCurrentPage.reset(new EventStoragePage(
            storage->mEventStoragePageSize > 0 ? storage->mEventStoragePageSize : EventStoragePage::kDefaultHeapPageSize));
        renamed->mpCurrentPage->CopyFrom(*storage->mpCurrentPage);
    }
    request->mpNewObject = renamed;
    for (const PageEntry& old : storage->mPages) {
        PageEntry entry;
        entry.mMaxEventID = old.mMaxEventID;
        if (!old.mhPage.IsEmpty()) {
            if (!MovePage(old.mhPage, request->mpTargetLocation,
                          MakePageFileName(request->mNewName, old.mMaxEventID), entry.mhPage)) {
                // A page that cannot be had fails the rename: no storage
                // is handed out and none is written under the new name.
                request->mpNewObject = nullptr;
                delete renamed;
                return eMetaOp_Fail;
            }
            if (EventStoragePage* moved = entry.mhPage.GetObject()) moved->mSessionID = renamed->mSessionID;
        }
        renamed->mPages.PushBack(std::move(entry));
    }
    ObjectStorageRequest save(nullptr, ResourceAddress(Symbol(request->mNewName)), request->mpTargetLocation);
    save.mNameText = request->mNewName;
    const int32_t result = MetaOperation_Save(renamed, d, m, &save);
    renamed->WaitForSave();
    return result;
}

int32_t EventStorage::MetaOperation_Delete(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!request || !request->mpLocation) return eMetaOp_Fail;
    auto* storage = static_cast<EventStorage*>(object);
    if (!storage && request->mpInfo) storage = static_cast<EventStorage*>(request->mpInfo->GetObject());
    if (!storage) return eMetaOp_Fail;
    storage->WaitForSave();
    const Symbol name = request->mAddress.GetName();
    if (name.IsEmpty() || !ResourceConcreteLocation::Of(request->mpLocation.get())->DeleteResource(name))
        return eMetaOp_Fail;
    bool all = true;
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    for (PageEntry& entry : storage->mPages) {
        if (entry.mhPage.IsEmpty()) continue;
        if (cache) {
            HandleBase page(entry.mhPage);
            all = cache->DeleteObject(page) && all;
        } else {
            Ptr<ResourceConcreteLocation> at = ResourceConcreteLocation::Of(entry.mhPage.GetLocation());
            all = at && at->DeleteResource(entry.mhPage.GetObjectName()) && all;
        }
    }
    return all ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t EventStorage::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    return storage && stream ? storage->Serialize(stream) : eMetaOp_Fail;
}

int32_t EventStorage::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    auto* name = static_cast<String*>(userData);
    if (!storage || !name) return eMetaOp_Fail;
    storage->SetName(*name);
    return eMetaOp_Succeed;
}

int32_t EventStorage::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData) {
    auto* storage = static_cast<EventStorage*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!storage) return eMetaOp_Fail;
    const int32_t embedded = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (embedded != eMetaOp_Succeed) return embedded;
    storage->mpHandleInfo = info;
    if (!info) return eMetaOp_Succeed;
    info->SetResident(true);
    if (storage->mSaveCount.load(std::memory_order_acquire) > 0) info->SetPersistent(true);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(info->GetLocation());
    if (!location) location = ResourceConcreteLocation::FindByAddress(info->GetLocationAddress());
    if (location) storage->PointPagesAt(location.get());
    return eMetaOp_Succeed;
}

void EventStorage::PointPagesAt(ResourceConcreteLocation* location) {
    if (!location) return;
    for (PageEntry& entry : mPages) {
        Handle<EventStoragePage>& page = entry.mhPage;
        if (page.IsEmpty() || page.IsLoaded() || page.GetLocation()) continue;
        const Symbol name = page.GetObjectName();
        if (location->HasResource(name))
            page.SetObjectAddress(location->GetAddress().MakeChild(name), GetMetaClassDescription<EventStoragePage>());
    }
}

std::unique_ptr<EventStorage> EventStorage::Load(const Ptr<ResourceConcreteLocation>& location,
                                                 const String& name) {
    if (!location) return nullptr;
    const Ptr<DataStream> source = location->OpenStream(Symbol(name), kResourceStreamRead, 0);
    if (!source) return nullptr;
    std::unique_ptr<EventStorage> storage(new EventStorage);
    MetaStream stream;
    if (!stream.Attach(source, MetaStream::eMode_Read, nullptr) ||
        Meta::SerializeObject(&stream, storage.get(), GetMetaClassDescription<EventStorage>()) != eMetaOp_Succeed) {
        EngineLog("EventStorage", "the storage %s is damaged and is not read", name.c_str());
        return nullptr;
    }
    stream.Close();
    storage->mpLocation = location;
    storage->mName = name;
    storage->PointPagesAt(location.get());
    return storage;
}

bool EventStorage::SerializeCurrentPage(MetaStream* stream) {
    os::ScopedLock lock(mLock);
    return mpCurrentPage && mpCurrentPage->Serialize(stream) == 1;
}

int32_t EventStorage::Serialize(MetaStream* stream) {
    os::ScopedLock lock(mLock);
    const bool reading = stream->IsRead();
    RecordVersion<EventStorage>(stream);
    if (!mPages.IsEmpty()) RecordVersion<PageEntry>(stream);
    bool ok = stream->serialize_int32(mVersion);
    ok = stream->serialize_uint64(mSessionID) && ok;
    stream->BeginBlock();
    int32_t count = mPages.GetSize();
    ok = stream->serialize_int32(count) && ok;
    if (reading) {
        if (!ok || count < 0 ||
            (IsBinary(stream) && uint64_t(count) > stream->GetRemaining() / kMinPageEntryBytes)) {
            stream->EndBlock();
            return 0;
        }
        mPages.Clear();
        for (int32_t i = 0; i < count; ++i)
            mPages.PushBack(PageEntry());
    }
    for (PageEntry& entry : mPages) {
        // A handle is stored as its page's name Symbol.
        Symbol pageName = entry.mhPage.IsEmpty() ? Symbol() : entry.mhPage.GetObjectName();
        stream->BeginBlock();
        ok = stream->serialize_Symbol(pageName) && ok;
        stream->EndBlock();
        if (reading && ok && !pageName.IsEmpty()) entry.mhPage = Handle<EventStoragePage>(pageName);
        ok = stream->serialize_uint32(entry.mMaxEventID) && ok;
        if (reading && !ok) break;
    }
    stream->EndBlock();
    ok = SerializeStringBlock(stream, mName) && ok;
    ok = stream->serialize_uint32(mLastEventID) && ok;
    ok = stream->serialize_int32(mEventStoragePageSize) && ok;
    // Only a write on the main thread while a page is flushed leaves the
    // current page out; any other write (a flush on the uploader's thread
    // included) keeps it in the file.
    bool hasPage = !reading && mpCurrentPage && !(mFlushNesting > 0 && Thread::IsMainThread());
    ok = stream->serialize_bool(hasPage) && ok;
    if (reading) {
        if (!ok) return 0;
        mpCurrentPage.reset();
        if (hasPage) {
            std::unique_ptr<EventStoragePage> page(
                new EventStoragePage(mEventStoragePageSize > 0 ? mEventStoragePageSize : 8192));
            if (page->Serialize(stream) != 1) return 0;
            mpCurrentPage = std::move(page);
        }
        // A stored id above the last one given would hand that id out twice.
        for (const PageEntry& entry : mPages)
            if (entry.mMaxEventID > mLastEventID) mLastEventID = entry.mMaxEventID;
        return 1;
    }
    if (hasPage) ok = mpCurrentPage->Serialize(stream) == 1 && ok;
    return ok ? 1 : 0;
}

uint32_t EventStorage::GetApproxSizeOnDisk() {
    os::ScopedLock lock(mLock);
    return MeasureObject(*this, mpCurrentPage != nullptr, "EventStorage::GetApproxSizeOnDisk()");
}

DCArray<EventStorage::PageEntry>& EventStorage::GetFlushedPages() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    WaitForSave();
    return mPages;
}

EventStoragePage* EventStorage::LoadPage(int32_t index) {
    os::ScopedLock lock(mLock);
    if (index < 0 || index >= mPages.GetSize()) return nullptr;
    Handle<EventStoragePage>& handle = mPages[index].mhPage;
    if (handle.IsEmpty()) return nullptr;
    const bool failedBefore = handle.IsLoadFailed();
    EventStoragePage* page = handle.GetObject();
    if (!page) {
        if (!failedBefore)
            EngineLog("EventStorage", "the page %s is missing or damaged and is passed over",
                      DebugNameTable::Describe(handle.GetObjectName()).c_str());
        return nullptr;
    }
    page->mUsesFileBudget = mUsesFileBudget;
    return page;
}

// Index == page count names the current page.
EventStoragePage* EventStorage::PageAt(int32_t index) {
    if (index == mPages.GetSize()) return mpCurrentPage.get();
    return LoadPage(index);
}

void EventStorage::Seek(Iterator& it, int32_t direction) {
    const int32_t count = mPages.GetSize();
    for (int32_t i = it.mPageIndex; i >= 0 && i <= count; i += direction) {
        EventStoragePage* page = PageAt(i);
        if (page && page->GetEventCount() > 0) {
            if (i < count)
                it.mhPage = mPages[i].mhPage;
            else
                it.mhPage.Clear();
            it.mPageIndex = i;
            it.mpEvent = direction > 0 ? page->GetFirstEvent() : page->GetLastEvent();
            return;
        }
    }
    it = Iterator();
}

EventStorage::Iterator EventStorage::Begin() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    Iterator it;
    it.mpStorage = this;
    it.mPageIndex = 0;
    Seek(it, 1);
    return it;
}

EventStorage::Iterator EventStorage::Last() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    Iterator it;
    it.mpStorage = this;
    const int32_t count = mPages.GetSize();
    it.mPageIndex = mpCurrentPage && mpCurrentPage->GetEventCount() > 0 ? count : count - 1;
    Seek(it, -1);
    return it;
}

void EventStorage::Iterator::Next() {
    if (!mpStorage || !mpEvent) return;
    os::ScopedLock lock(mpStorage->mLock);
    if (mpEvent->mpNext) {
        mpEvent = mpEvent->mpNext;
        return;
    }
    ++mPageIndex;
    mpStorage->Seek(*this, 1);
}

void EventStorage::Iterator::Prev() {
    if (!mpStorage || !mpEvent) return;
    os::ScopedLock lock(mpStorage->mLock);
    if (mpEvent->mpPrev) {
        mpEvent = mpEvent->mpPrev;
        return;
    }
    --mPageIndex;
    mpStorage->Seek(*this, -1);
}

void EventStorage::RemoveEventsInRange(uint32_t first, uint32_t last) {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    auto removeFrom = [first, last](EventStoragePage* page) {
        bool removed = false;
        if (!page || !page->GetFirstEvent() || page->GetFirstEvent()->mEventID > last) return removed;
        for (EventLoggerEvent* e = page->GetFirstEvent(); e;) {
            EventLoggerEvent* next = e->mpNext;
            if (e->mEventID >= first && e->mEventID <= last) {
                page->RemoveEvent(e);
                removed = true;
            }
            e = next;
        }
        return removed;
    };
    bool passedAll = true;
    for (int32_t i = 0; i < mPages.GetSize(); ++i) {
        PageEntry& entry = mPages[i];
        if (entry.mMaxEventID < first || entry.mhPage.IsEmpty()) continue;
        EventStoragePage* page = LoadPage(i);
        // A written page that keeps events is written again: the cache may
        // drop the object and read the file back, which must not bring the
        // removed events back.
        if (removeFrom(page) && page->GetEventCount() > 0 && !entry.mhPage.SaveObject())
            EngineLog("EventStorage", "the page %s could not be written after a removal",
                      DebugNameTable::Describe(entry.mhPage.GetObjectName()).c_str());
        if (entry.mMaxEventID >= last) {
            passedAll = false;
            break;
        }
    }
    if (passedAll && mpCurrentPage && mLastEventID >= first) {
        removeFrom(mpCurrentPage.get());
        mpCurrentPage->TrimEmptyHeap();
    }
    for (int32_t i = mPages.GetSize(); i-- > 0;) {
        if (mPages[i].mhPage.IsEmpty()) continue;
        EventStoragePage* page = LoadPage(i);
        if (!page || page->GetEventCount() != 0) continue;
        // The entry goes first; the page's file and record go through the cache.
        HandleBase held(mPages[i].mhPage);
        const Symbol name = held.GetObjectName();
        mPages.RemoveElement(i);
        bool deleted;
        if (ObjCacheMgr* cache = ObjCacheMgr::Get()) {
            deleted = cache->DeleteObject(held);
        } else {
            Ptr<ResourceConcreteLocation> at = ResourceConcreteLocation::Of(held.GetLocation());
            deleted = at && at->DeleteResource(held.GetObjectName());
        }
        if (!deleted)
            EngineLog("EventStorage", "the emptied page %s could not be deleted",
                      DebugNameTable::Describe(name).c_str());
    }
}
