// Event storage: pages of filtered event copies, their files and iteration.
#include "gameengine/online/eventstorage.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "gameengine/core/linearheap.h"
#include "gameengine/core/log.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/set.h"
#include "gameengine/online/eventlogfilebudget.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Process-wide id stamped on storages and pages when they are constructed; reading one from a
// stream replaces the stamp with the stored id. Relaxed ordering is enough, as no other data is
// published through this value.
std::atomic<uint64_t> gSessionID{0};

// The smallest stored event (no keys) and page entry.
constexpr uint64_t kMinEventBytes = 20;
// These floors bound the counts read from a binary stream before memory is reserved for them. A
// count of 1000 page entries, for example, is refused unless at least 16000 bytes remain.
constexpr uint64_t kMinPageEntryBytes = 16;

// Size checks based on the remaining bytes apply to this form alone, since the minimum sizes
// describe binary records.
bool IsBinary(MetaStream* stream) { return stream->GetStreamType() == 0; }

// A String member: a block around its length and bytes.
bool SerializeStringBlock(MetaStream* stream, String& value) {
    // The block is ended even when the string fails, so that begin and end stay paired for the
    // caller.
    stream->BeginBlock();
    const bool ok = stream->serialize_String(value);
    stream->EndBlock();
    return ok;
}

String RemoveExtension(const String& name) {
    // Cuts at the last dot: "session_12.estore" gives "session_12", and a name without a dot comes
    // back unchanged.
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

// Writes an object through a binary object stream to a name of the location.
template <class T>
bool WriteObjectFile(ResourceConcreteLocation* location, const String& name, T& object, bool compress) {
    // Returns true only after the object is serialized and the stream closed with a nonzero size.
    // The destination is opened for writing before serialization starts, so a failure can come
    // after the file has been touched.
    if (!location) return false;
    const Ptr<DataStream> destination =
        ResourceConcreteLocation::OpenResource(location, name, kResourceStreamWrite);
    MetaStream stream;
    // Attach takes a pointer to the flag, hence the local copy of the argument.
    bool compressFlag = compress;
    if (!destination || !stream.Attach(destination, MetaStream::eMode_Write, &compressFlag)) return false;
    if (object.Serialize(&stream) != 1) {
        stream.DetachFinishedStream(nullptr);
        return false;
    }
    return stream.Close() != 0;
}

// Finds the size by really serializing the object into a memory stream, so a call costs about as
// much work as a write without the disk. Zero means that it could not be measured.
template <class T>
uint32_t MeasureObject(T& object, bool compress, const char* what) {
    // Static because the memory stream draws on it; there is one heap for each type the template
    // is used with.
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
    // Sizes beyond 32 bits are pinned to the maximum instead of wrapping to a small number.
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

// The budget's leave for a file of that size (budgeted storages only).
bool BudgetAllows(int32_t usesBudget, uint32_t size) {
    // Storages outside the budget, and runs without a budget object, are always allowed. MakeRoom
    // takes a signed size, so larger values are pinned to INT32_MAX and cannot turn negative.
    if (usesBudget != 1) return true;
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    return !budget || budget->MakeRoom(int32_t(size > INT32_MAX ? INT32_MAX : size));
}

// The writes of storages outside the budget count as saves under way.
class SaveBracket {
public:
    // Holding the bracket in an object pairs EndWrite with BeginWrite on every return path of the
    // writer. Copying is disabled because a copy would end the same write twice.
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

// Called after a successful write, with the size measured before it, so the budget records files
// that were really written.
void BudgetNote(int32_t usesBudget, const String& name, uint32_t size) {
    if (usesBudget != 1) return;
    if (EventLogFileBudget* budget = EventLogFileBudget::Get()) budget->NoteFile(name, size);
}

}  // namespace

// ---- the filter --------------------------------------------------------------

bool EventKeyFilter::AcceptsEvent(const EventLoggerEvent& event) const {
    // One accepted key is enough to take the event. An event without keys is refused.
    for (const EventLoggerEvent::KeyEntry* k = event.mpFirstKey; k; k = k->mpNext)
        if (AcceptsKey(k->mKey)) return true;
    return false;
}

// ---- pages -----------------------------------------------------------------

// Bucket arrays of pages that went, kept zeroed for the next pages: a page
// holds a few hundred events, so emptying the buckets they used is far
// cheaper than zeroing all 10007 for every new page.
namespace {
// Caps the memory held in reserve: with 8-byte pointers an array of 10007 buckets is about 80 KB,
// so eight come to roughly 640 KB.
constexpr size_t kSpareBucketArrays = 8;
std::mutex gSpareBucketLock;
// Never destroyed: a page may go after static destruction began.
std::vector<void*>& gSpareBuckets = *new std::vector<void*>();
}  // namespace

// Callers rely on getting null buckets. A spare was emptied before it was put back, and the
// trailing parentheses on the new array zero it. The allocation happens outside the lock.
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
    // With 10007 buckets the limit is 625: a page of 625 events is walked, one of 626 is zeroed
    // whole.
    if (mEventCount > kBucketCount / 16) {
        std::memset(static_cast<void*>(mpBuckets), 0, sizeof(Cell*) * kBucketCount);
        return;
    }
    for (EventLoggerEvent* e = mpFirst; e; e = e->mpNext)
        mpBuckets[e->mEventID % kBucketCount] = nullptr;
}

// A page size of zero or less falls back to the default, for the heap and for the recorded size
// alike.
EventStoragePage::EventStoragePage(int32_t heapPageSize)
    : mVersion(0),
      mSessionID(EventStorage::GetSessionID()),
      mpHeap(new LinearHeap(heapPageSize > 0 ? heapPageSize : kDefaultHeapPageSize)),
      mHeapPageSize(heapPageSize > 0 ? heapPageSize : kDefaultHeapPageSize),
      mpBuckets(TakeBuckets()) {}

EventStoragePage::~EventStoragePage() {
    // Must run while the heap is alive, because it walks events stored there; the members are
    // destroyed after this body.
    EmptyBuckets();
    {
        std::lock_guard<std::mutex> lock(gSpareBucketLock);
        if (gSpareBuckets.size() < kSpareBucketArrays) {
            gSpareBuckets.push_back(mpBuckets);
            // The spare list owns the array now, so the delete below must be skipped.
            return;
        }
    }
    delete[] mpBuckets;
}

void EventStoragePage::Clear() {
    // The buckets come first: emptying them reads the event list, which the next lines drop and
    // the heap reset invalidates.
    EmptyBuckets();
    mpFirst = mpLast = nullptr;
    mEventCount = 0;
    mpHeap->Reset();
}

// The event's bucket cell lives right behind it: one allocation per stored event.
namespace {
// Rounds the event size up to a multiple of 8 so that the cell is aligned: 100 would become 104,
// and 104 stays 104.
constexpr size_t kCellOffset = (sizeof(EventLoggerEvent) + 7) & ~size_t(7);
}

// Lays out the event, its bucket cell and the extra bytes in one block. The event is not in the
// page yet: the caller sets its id and then calls InsertEvent. Null when the heap gives no memory.
EventLoggerEvent* EventStoragePage::NewEvent(size_t extraBytes) {
    constexpr size_t kExtraOffset = (sizeof(Cell) + 7) & ~size_t(7);
    void* memory = mpHeap->Alloc(kCellOffset + kExtraOffset + extraBytes, 8);
    return memory ? new (memory) EventLoggerEvent(mpHeap.get()) : nullptr;
}

// Uses the same offsets as NewEvent, and the two must change together. Valid for events made by
// NewEvent with extra bytes.
void* EventStoragePage::GetExtra(EventLoggerEvent* event) {
    constexpr size_t kExtraOffset = (sizeof(Cell) + 7) & ~size_t(7);
    return reinterpret_cast<char*>(event) + kCellOffset + kExtraOffset;
}

// The event must come from NewEvent, whose block has room for the cell, and must already have its
// id, which picks the bucket. Ids 3 and 10010 share bucket 3, and the newer cell goes to the front
// of the chain. The page list is appended to instead, so it keeps insertion order.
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

// Unlinks the event from its bucket chain and from the page list, which must agree for
// EmptyBuckets to work. Its memory stays in the heap until the page is cleared. The event must
// belong to this page, since the count drops regardless.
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

// Different ids can share a bucket, so the full id is compared along the chain.
EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    for (const Cell* c = mpBuckets[id % kBucketCount]; c; c = c->mpNext)
        if (c->mpEvent->mEventID == id) return c->mpEvent;
    return nullptr;
}

// Appends to what the page already holds, in the source's order. Keys are copied into this page's
// own heap, so the copies do not depend on the source page. If the heap gives no memory, the
// events copied so far remain.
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

// Both conditions are needed: the heap has reached its page quota, and the space left in its
// present page is below the slack.
bool EventStoragePage::IsFull() const {
    return mpHeap->GetPageCount() >= kFullHeapPages && mpHeap->GetFreeBytesInPage() < kFullSlack;
}

// Does nothing while an event remains, since events live in the heap. Fullness is read before
// Clear, because rewinding the heap changes the figures it depends on.
void EventStoragePage::TrimEmptyHeap() {
    if (mEventCount != 0) return;
    // Nothing of an empty page is referenced: the heap rewinds, and a heap
    // that had filled up gives its pages back.
    const bool full = IsFull();
    Clear();
    if (full) mpHeap->FreeAll();
}

// One routine both reads and writes, so the order of the calls is the file format. Putting the
// call before "&& ok" makes it run even after an earlier failure. When reading, the old events are
// dropped before the count is judged; in a binary stream, 100 events need at least 2000 remaining
// bytes.
int32_t EventStoragePage::Serialize(MetaStream* stream) {
    const bool reading = stream->IsRead();
    bool ok = stream->serialize_int32(mVersion);
    ok = stream->serialize_uint64(mSessionID) && ok;
    ok = SerializeStringBlock(stream, mFlushedNameOnDisk) && ok;
    int32_t count = mEventCount;
    ok = stream->serialize_int32(count) && ok;
    if (reading) {
        Clear();
        if (!ok || count < 0 ||
            (IsBinary(stream) && uint64_t(count) > stream->GetRemaining() / kMinEventBytes))
            return 0;
    }
    // In the JSON form the events are the elements of the array "Events"
    // (the binary form has no objects: the same bytes either way).
    stream->BeginObject("Events", nullptr);
    stream->SetObjectAsArrayType();
    if (reading) {
        // Stops at the first bad event. The events before it stay in the page, but the result is
        // 0, on which the callers here discard the page.
        for (int32_t i = 0; i < count && ok; ++i) {
            EventLoggerEvent* event = NewEvent();
            if (!event) {
                ok = false;
                break;
            }
            const uint32_t token = stream->BeginAnonObject(nullptr);
            ok = event->Serialize(stream, mpHeap.get());
            stream->EndAnonObject(token);
            // Insertion waits until the event is read, because the bucket depends on its id.
            if (ok) InsertEvent(event);
        }
    } else {
        for (EventLoggerEvent* e = mpFirst; e; e = e->mpNext) {
            const uint32_t token = stream->BeginAnonObject(nullptr);
            // Writing continues after a failure so that each begun object is also ended; the
            // failure is kept in ok.
            ok = e->Serialize(stream, mpHeap.get()) && ok;
            stream->EndAnonObject(token);
        }
    }
    stream->EndObject("Events");
    return ok ? 1 : 0;
}

// Measured with compression on, as WritePage writes it, so the figure given to the budget matches
// the file.
uint32_t EventStoragePage::GetApproxSizeOnDisk() {
    return MeasureObject(*this, true, "EventStoragePage::GetApproxSizeOnDisk()");
}

// ---- the storage -----------------------------------------------------------

void EventStorage::SetSessionID(uint64_t id) { gSessionID.store(id, std::memory_order_relaxed); }

uint64_t EventStorage::GetSessionID() { return gSessionID.load(std::memory_order_relaxed); }

EventStorage::EventStorage() : mSessionID(GetSessionID()) { mIDMap.reserve(16); }

// A closed page still waiting is written here. The current page is not, so its events need a Save
// or ForceFlushPage beforehand.
EventStorage::~EventStorage() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
}

void EventStorage::SetLocation(const Ptr<ResourceConcreteLocation>& location) { mpLocation = location; }

// Storage "session_12.estore" with last id 340 gives "session_12_Page340." plus the page
// extension. Load searches for this pattern, so the two must stay in step.
String EventStorage::MakePageFileName(const String& storageName, uint32_t lastID) {
    char text[32];
    std::snprintf(text, sizeof text, "_Page%u.", lastID);
    return RemoveExtension(storageName) + text + EventStoragePage::kExtension;
}

// Maps a logger's event id to this storage's own rising ids, giving out a new one at first sight:
// with mLastEventID at 41, an unseen event gets 42. The caller holds mLock.
uint32_t EventStorage::StorageIDLocked(uint32_t loggerID) {
    for (const auto& entry : mIDMap)
        if (entry.first == loggerID) return entry.second;
    const uint32_t id = ++mLastEventID;
    mIDMap.emplace_back(loggerID, id);
    return id;
}

// Not a pure query: an event not seen before is given an id here. HasEventIDMapping looks without
// adding.
uint32_t EventStorage::GetStorageID(const EventLoggerEvent& event) {
    os::ScopedLock lock(mLock);
    return StorageIDLocked(event.mEventID);
}

// The last entry fills the gap, so the order of the map is not kept. The storage id is not handed
// out again; the same logger id seen later gets a new one.
void EventStorage::ReleaseEventID(const EventLoggerEvent& event) {
    os::ScopedLock lock(mLock);
    for (size_t i = 0; i < mIDMap.size(); ++i)
        if (mIDMap[i].first == event.mEventID) {
            mIDMap[i] = mIDMap.back();
            mIDMap.pop_back();
            return;
        }
}

bool EventStorage::HasEventIDMapping(uint32_t loggerID) {
    os::ScopedLock lock(mLock);
    for (const auto& entry : mIDMap)
        if (entry.first == loggerID) return true;
    return false;
}

// Sizes the kept keys first, outside the lock since that reads just the filter and the event, then
// copies them into the current page under the lock. An event with no accepted key stores nothing.
void EventStorage::AddEvent(const EventKeyFilter& filter, const EventLoggerEvent& event) {
    // The kept entries, found once: the copy, its entries and their values
    // take one allocation.
    constexpr int32_t kListedKeys = 32;
    // Remembers up to 32 accepted keys to spare a second filter pass. With more, listed turns
    // false and the copy loop filters again; the byte total covers all accepted keys either way.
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
        // Zero as page size means 8192. The page takes the storage's budget flag now, as WritePage
        // later consults the page's own flag.
        mpCurrentPage.reset(new EventStoragePage(mEventStoragePageSize ? mEventStoragePageSize : 8192));
        mpCurrentPage->mUsesFileBudget = mUsesFileBudget;
    }
    if (keptCount > 0) {
        // The parent gets its id first, so a parent not seen before ranks below its child: after
        // id 7 the parent takes 8 and the child 9.
        if (event.mpParent) StorageIDLocked(event.mpParent->mEventID);
        EventLoggerEvent* copy = mpCurrentPage->NewEvent(extra);
        if (copy) {
            copy->mMaxSeverity = event.mMaxSeverity;
            copy->mEventID = StorageIDLocked(event.mEventID);
            char* at = static_cast<char*>(EventStoragePage::GetExtra(copy));
            if (listed) {
                for (int32_t i = 0; i < keptCount; ++i) {
                    copy->CopyKeyEntryAt(at, *kept[i]);
                    // Advances by the same sizes that were summed into extra, so the copies fill
                    // the reserved bytes exactly and must not be measured in another way.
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
    // On other threads a full page simply goes on growing until the main thread adds an event.
    // Closing just sets the page aside; the file is written by a later flush.
    if (!mpPendingPage && mpCurrentPage->IsFull() && Thread::IsMainThread()) ClosePage();
}

void EventStorage::ClosePage() {
    os::ScopedLock lock(mLock);
    if (!mpCurrentPage) return;
    // Page files are named by their last id, so a page is closed only if ids were given out since
    // the last one. If that ended at 340 and the last id is still 340, a second page would take
    // the same file name.
    if (!mPages.empty() && mLastEventID <= mPages.back().mMaxEventID) return;
    if (mpPendingPage) return;  // one pending page at most: it is written first
    mpPendingPage = std::move(mpCurrentPage);
    // Noted now because events added before the flush raise mLastEventID, and those belong to the
    // next page.
    mPendingLastID = mLastEventID;
}

// The order matters: measure, ask the budget for room, write, then record the file. Unbudgeted
// pages skip the measuring, which would serialize the page an extra time.
bool EventStorage::WritePage(EventStoragePage& page, const String& name) {
    const uint32_t size = page.mUsesFileBudget == 1 ? page.GetApproxSizeOnDisk() : 0;
    if (!BudgetAllows(page.mUsesFileBudget, size)) return false;
    SaveBracket saving(page.mUsesFileBudget);
    if (!WriteObjectFile(mpLocation.get(), name, page, true)) return false;
    BudgetNote(page.mUsesFileBudget, name, size);
    return true;
}

// Writes the pending page and lists it, then saves the storage so that its index names the new
// file. Needs mLock held; Save takes it again, so the lock must be re-entrant.
void EventStorage::FlushPendingLocked() {
    if (!mpPendingPage) return;
    std::unique_ptr<EventStoragePage> page = std::move(mpPendingPage);
    PageEntry entry;
    entry.mMaxEventID = mPendingLastID;
    mPendingLastID = 0;
    // Without a location or a name nothing can be written, and the entry is listed without a page
    // name.
    if (mpLocation && !mName.empty()) {
        const String name = MakePageFileName(mName, entry.mMaxEventID);
        // Set before writing, because the name is part of the page's own file.
        page->mFlushedNameOnDisk = name;
        if (WritePage(*page, name)) {
            entry.mPageName = Symbol(name);
            entry.mFileName = name;
            // The page stays in memory after the write, so LoadPage need not read it back.
            entry.mpPage = std::move(page);
        } else {
            EngineLog("EventStorage", "the page %s could not be written; its events are dropped",
                      name.c_str());
        }
    }
    // A page that failed is listed too, with its last id but no name, so the id range stays
    // accounted for. Code that walks the entries skips nameless ones.
    mPages.push_back(std::move(entry));
    // While the nesting count is above zero, Serialize leaves out the current page, so this save
    // writes the index alone.
    ++mFlushNesting;
    Save();
    --mFlushNesting;
}

void EventStorage::FlushPendingPage(bool wait) {
    (void)wait;  // pages are written at once
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
}

// ClosePage refuses while a page is pending, so the earlier one is flushed first; the second flush
// writes the page just closed.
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

// Writes the page index and, outside a flush, the current page with it. Returns false without a
// location or name, when the budget refuses, or when the write fails.
bool EventStorage::Save() {
    os::ScopedLock lock(mLock);
    if (!mpLocation || mName.empty()) return false;
    // Also used as the compression flag: a storage that carries its current page is compressed, a
    // bare index is not. GetApproxSizeOnDisk applies the same test, so the measured size fits the
    // file.
    const bool withPage = mpCurrentPage && mFlushNesting == 0;
    const uint32_t size = mUsesFileBudget == 1 ? GetApproxSizeOnDisk() : 0;
    if (!BudgetAllows(mUsesFileBudget, size)) return false;
    SaveBracket saving(mUsesFileBudget);
    if (!WriteObjectFile(mpLocation.get(), mName, *this, withPage)) {
        EngineLog("EventStorage", "the storage %s could not be written", mName.c_str());
        return false;
    }
    BudgetNote(mUsesFileBudget, mName, size);
    return true;
}

// Reads the storage and its index; page files are left for LoadPage to open on demand. Null when
// the location or file is missing or the content cannot be read.
std::unique_ptr<EventStorage> EventStorage::Load(const Ptr<ResourceConcreteLocation>& location,
                                                 const String& name) {
    if (!location) return nullptr;
    const Ptr<DataStream> source = location->OpenStream(Symbol(name), kResourceStreamRead, 0);
    if (!source) return nullptr;
    std::unique_ptr<EventStorage> storage(new EventStorage);
    MetaStream stream;
    if (!stream.Attach(source, MetaStream::eMode_Read, nullptr) || storage->Serialize(&stream) != 1) {
        EngineLog("EventStorage", "the storage %s is damaged and is not read", name.c_str());
        return nullptr;
    }
    stream.Close();
    storage->mpLocation = location;
    // The name it was opened under replaces the one stored in the file, so later saves and new
    // pages follow the actual file.
    storage->mName = name;
    // The page entries name their files by Symbol: find the files beside the storage.
    Set<String> names;
    const String pattern = RemoveExtension(name) + "_Page*." + EventStoragePage::kExtension;
    location->GetResourceNames(names, &pattern);
    // An entry without a matching file keeps an empty file name, and LoadPage then returns null
    // for it.
    for (PageEntry& entry : storage->mPages)
        for (const String& candidate : names)
            if (Symbol(candidate) == entry.mPageName) entry.mFileName = candidate;
    return storage;
}

// False covers both the absence of a current page and a failure to serialize it.
bool EventStorage::SerializeCurrentPage(MetaStream* stream) {
    os::ScopedLock lock(mLock);
    return mpCurrentPage && mpCurrentPage->Serialize(stream) == 1;
}

// Reads or writes the index, the names and counters, then a flag that tells whether the current
// page follows. The order of calls is the format. A failed read can leave the object partly
// filled, which is why Load discards it.
int32_t EventStorage::Serialize(MetaStream* stream) {
    os::ScopedLock lock(mLock);
    const bool reading = stream->IsRead();
    bool ok = stream->serialize_int32(mVersion);
    ok = stream->serialize_uint64(mSessionID) && ok;
    stream->BeginBlock();
    int32_t count = int32_t(mPages.size());
    ok = stream->serialize_int32(count) && ok;
    if (reading) {
        // Checked before the resize, so that a damaged count cannot ask for a huge array. The
        // block is ended on this path too.
        if (!ok || count < 0 ||
            (IsBinary(stream) && uint64_t(count) > stream->GetRemaining() / kMinPageEntryBytes)) {
            stream->EndBlock();
            return 0;
        }
        mPages.clear();
        mPages.resize(size_t(count));
    }
    for (PageEntry& entry : mPages) {
        stream->BeginBlock();
        ok = stream->serialize_Symbol(entry.mPageName) && ok;
        stream->EndBlock();
        ok = stream->serialize_uint32(entry.mMaxEventID) && ok;
        if (reading && !ok) break;
    }
    stream->EndBlock();
    ok = SerializeStringBlock(stream, mName) && ok;
    ok = stream->serialize_uint32(mLastEventID) && ok;
    ok = stream->serialize_int32(mEventStoragePageSize) && ok;
    // When reading, this starts false and is replaced by the stored flag on the next line.
    bool hasPage = !reading && mpCurrentPage && mFlushNesting == 0;
    ok = stream->serialize_bool(hasPage) && ok;
    if (reading) {
        if (!ok) return 0;
        // Dropped even if no page follows, so that events held before the read do not mix with the
        // loaded state.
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

// Serializes the whole storage to measure it. Serialize takes mLock again inside this lock.
uint32_t EventStorage::GetApproxSizeOnDisk() {
    os::ScopedLock lock(mLock);
    return MeasureObject(*this, mpCurrentPage && mFlushNesting == 0, "EventStorage::GetApproxSizeOnDisk()");
}

// The pending page is flushed first, so it has its entry in the returned list.
std::vector<EventStorage::PageEntry>& EventStorage::GetPages() {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    return mPages;
}

// Reads a page at first use and keeps it in its entry, which owns it; later calls return the same
// pointer. Null for an index out of range or a page that cannot be read.
EventStoragePage* EventStorage::LoadPage(int32_t index) {
    os::ScopedLock lock(mLock);
    if (index < 0 || index >= int32_t(mPages.size())) return nullptr;
    PageEntry& entry = mPages[size_t(index)];
    if (entry.mpPage) return entry.mpPage.get();
    if (entry.mbLoadFailed || entry.mFileName.empty() || !mpLocation) return nullptr;
    const Ptr<DataStream> source = mpLocation->OpenStream(Symbol(entry.mFileName), kResourceStreamRead, 0);
    std::unique_ptr<EventStoragePage> page(new EventStoragePage(EventStoragePage::kDefaultHeapPageSize));
    MetaStream stream;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, nullptr) || page->Serialize(&stream) != 1) {
        EngineLog("EventStorage", "the page %s is missing or damaged and is passed over",
                  entry.mFileName.c_str());
        // Remembered so that a bad file is tried and logged once, not at each pass of an iterator.
        entry.mbLoadFailed = true;
        return nullptr;
    }
    // The flag is not in the page file, so it is taken from the storage.
    page->mUsesFileBudget = mUsesFileBudget;
    entry.mpPage = std::move(page);
    return entry.mpPage.get();
}

// Index == page count names the current page.
EventStoragePage* EventStorage::PageAt(int32_t index) {
    // With three listed pages, indexes 0 to 2 are files and 3 is the current page, which may be
    // null.
    if (index == int32_t(mPages.size())) return mpCurrentPage.get();
    return LoadPage(index);
}

// Starts with the iterator's own page index and moves by direction, +1 or -1, passing over empty
// and unreadable pages. Going forward it lands on a page's first event, going back on its last.
// The caller holds mLock.
void EventStorage::Seek(Iterator& it, int32_t direction) {
    const int32_t count = int32_t(mPages.size());
    for (int32_t i = it.mPageIndex; i >= 0 && i <= count; i += direction) {
        EventStoragePage* page = PageAt(i);
        if (page && page->GetEventCount() > 0) {
            it.mPageIndex = i;
            it.mpEvent = direction > 0 ? page->GetFirstEvent() : page->GetLastEvent();
            return;
        }
    }
    // Past either end the iterator is reset, storage included, so further Next or Prev calls do
    // nothing.
    it = Iterator();
}

EventStorage::Iterator EventStorage::Begin() {
    os::ScopedLock lock(mLock);
    // The pending page is neither listed nor current, so without this flush the iteration would
    // miss its events.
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
    const int32_t count = int32_t(mPages.size());
    // Starts at the current page if it has events, otherwise at the last listed one. With no pages
    // at all the index is -1, and Seek ends at once.
    it.mPageIndex = mpCurrentPage && mpCurrentPage->GetEventCount() > 0 ? count : count - 1;
    Seek(it, -1);
    return it;
}

// Follows the links within a page and seeks from the following one when they run out. On a
// finished iterator it does nothing.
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
    // Going back from page 0 gives -1, which Seek treats as the end.
    --mPageIndex;
    mpStorage->Seek(*this, -1);
}

// Removes the ids from first to last, both included, in the listed pages and then the current one,
// and finally drops listed pages left without events together with their files.
void EventStorage::RemoveEventsInRange(uint32_t first, uint32_t last) {
    os::ScopedLock lock(mLock);
    FlushPendingLocked();
    auto removeFrom = [first, last](EventStoragePage* page) {
        if (!page || !page->GetFirstEvent() || page->GetFirstEvent()->mEventID > last) return;
        for (EventLoggerEvent* e = page->GetFirstEvent(); e;) {
            // Taken before the removal, because RemoveEvent nulls the links of the event it takes
            // out.
            EventLoggerEvent* next = e->mpNext;
            if (e->mEventID >= first && e->mEventID <= last) page->RemoveEvent(e);
            e = next;
        }
    };
    bool passedAll = true;
    for (size_t i = 0; i < mPages.size(); ++i) {
        PageEntry& entry = mPages[i];
        if (entry.mMaxEventID < first || entry.mPageName == Symbol()) continue;
        removeFrom(LoadPage(int32_t(i)));
        // Entries rise by last id, so later pages need no visit once one reaches the end of the
        // range. With pages ending at 100, 200 and 300 and the range 150 to 200, the first is
        // skipped, the second is searched, and neither the third nor the current page is touched.
        if (entry.mMaxEventID >= last) {
            passedAll = false;
            break;
        }
    }
    if (passedAll && mpCurrentPage && mLastEventID >= first) {
        removeFrom(mpCurrentPage.get());
        // If the removal emptied the current page, its heap can be rewound for new events.
        mpCurrentPage->TrimEmptyHeap();
    }
    // Runs from the back, so erasing an entry does not shift the ones still to be visited.
    for (size_t i = mPages.size(); i-- > 0;) {
        PageEntry& entry = mPages[i];
        if (entry.mPageName == Symbol()) continue;
        EventStoragePage* page = LoadPage(int32_t(i));
        // A page that cannot be loaded keeps its entry, as its content is unknown.
        if (!page || page->GetEventCount() != 0) continue;
        // Copied because the erase below destroys the entry, while the name is still needed to
        // delete the file.
        const String fileName = entry.mFileName;
        mPages.erase(mPages.begin() + std::ptrdiff_t(i));
        if (mpLocation && !fileName.empty() && !mpLocation->DeleteResource(Symbol(fileName)))
            EngineLog("EventStorage", "the emptied page %s could not be deleted", fileName.c_str());
    }
}
