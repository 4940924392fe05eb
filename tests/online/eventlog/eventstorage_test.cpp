// Event records and storages: the stored layout byte for byte, page file
// names, damaged data refused, filters, storage ids, page closing, the
// compression of the storage saved by a page flush, range
// removal and iteration, also while another thread logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/resource/base/containerstorage.h"
#include "gameengine/stream/datastreammemory.h"
#include "online/eventlogtest.h"
#include "support/memorymetastream.h"

namespace {

using golden::U32;
using golden::U64;
using Bytes = MemoryMetaStream::Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A logger-style event of the heap with integer values under the keys.
EventLoggerEvent* MakeEvent(LinearHeap& heap, uint32_t id, std::initializer_list<const char*> keys) {
    EventLoggerEvent* e = EventLoggerEvent::New(&heap);
    e->mEventID = id;
    for (const char* key : keys)
        e->AddValue(Symbol(String(key)), EventLoggerEvent::Value::MakeInteger(int64_t(id), 10),
                    eEventMerge_Add);
    return e;
}

// Event 1 on a closed page, event 2 on the storage's current page.
void ClosedPageAndCurrentPage(EventStorage& storage, LinearHeap& heap) {
    EventKeyFilter all;
    storage.AddEvent(all, *MakeEvent(heap, 1, {"a"}));
    storage.ClosePage();
    storage.AddEvent(all, *MakeEvent(heap, 2, {"a"}));
}

std::vector<Symbol> KeysOf(const EventLoggerEvent* e) {
    std::vector<Symbol> keys;
    for (const EventLoggerEvent::KeyEntry* k = e->mpFirstKey; k; k = k->mpNext)
        keys.push_back(k->mKey);
    return keys;
}

std::vector<uint32_t> IdsOf(EventStorage& storage) {
    std::vector<uint32_t> ids;
    for (EventStorage::Iterator it = storage.Begin(); it.IsValid(); it.Next())
        ids.push_back(it.Get()->mEventID);
    return ids;
}

TEST(EventRecordFormat, EventsAreWrittenByteForByte) {
    LinearHeap heap(4096);
    EventLoggerEvent* bare = EventLoggerEvent::New(&heap);
    bare->mEventID = 7;
    bare->mMaxSeverity = 10;
    MemoryMetaStream a;
    EXPECT_TRUE(bare->Serialize(&a, &heap));
    EXPECT_EQ(a.GetBytes(), Cat({U32(7), U32(10), U32(12), U32(0), U32(0)}));

    EventLoggerEvent* one = EventLoggerEvent::New(&heap);
    one->mEventID = 3;
    one->AddValue(Symbol("k"), EventLoggerEvent::Value::MakeInteger(5, 10), eEventMerge_Append);
    one->AddValue(Symbol("k"), EventLoggerEvent::Value::MakeDouble(0.5, 4), eEventMerge_Append);
    MemoryMetaStream b;
    EXPECT_TRUE(one->Serialize(&b, &heap));
    const Bytes expected = Cat({U32(3), U32(10), U32(44), U32(1), U32(0), U64(Symbol("k").GetCRC()), U32(2),
                                Bytes{1, 2}, U64(5), Bytes{10}, U64(0x3FE0000000000000ull), Bytes{4}});
    EXPECT_EQ(b.GetBytes().size(), 52u);
    EXPECT_EQ(b.GetBytes(), expected);

    // Read back: the same keys, types, data and severities.
    MemoryMetaStream reader(expected);
    EventLoggerEvent* back = EventLoggerEvent::New(&heap);
    ASSERT_TRUE(back->Serialize(&reader, &heap));
    EXPECT_EQ(back->mEventID, 3u);
    ASSERT_EQ(back->mKeyCount, 1);
    ASSERT_EQ(back->mpFirstKey->mValueCount, 2);
    EXPECT_EQ(back->mpFirstKey->mpFirstValue->GetInteger(), 5);
    EXPECT_EQ(back->mpFirstKey->mpLastValue->GetDouble(), 0.5);
    EXPECT_EQ(back->mpFirstKey->mpLastValue->mSeverity, 4);
}

TEST(EventRecordFormat, StoragesEndWithTheirCurrentPageFlag) {
    EventStorage storage;
    storage.SetName("events.estore");
    MemoryMetaStream without;
    EXPECT_EQ(storage.Serialize(&without), 1);
    ASSERT_FALSE(without.GetBytes().empty());
    EXPECT_EQ(without.GetBytes().back(), '0');

    LinearHeap heap(4096);
    EventKeyFilter all;
    storage.AddEvent(all, *MakeEvent(heap, 1, {"a"}));
    MemoryMetaStream with;
    EXPECT_EQ(storage.Serialize(&with), 1);
    MemoryMetaStream page;
    EXPECT_EQ(storage.GetCurrentPage()->Serialize(&page), 1);
    const Bytes bytes = with.GetBytes();
    const Bytes pageBytes = page.GetBytes();
    ASSERT_GT(bytes.size(), pageBytes.size());
    EXPECT_EQ(bytes[bytes.size() - pageBytes.size() - 1], '1');
    EXPECT_TRUE(
        std::equal(pageBytes.begin(), pageBytes.end(), bytes.end() - std::ptrdiff_t(pageBytes.size())));

    // Read back: the page comes with it.
    MemoryMetaStream reader(bytes);
    EventStorage back;
    ASSERT_EQ(back.Serialize(&reader), 1);
    EXPECT_EQ(back.GetName(), String("events.estore"));
    ASSERT_TRUE(back.HasCurrentPage());
    EXPECT_EQ(back.GetCurrentPage()->GetEventCount(), 1);
}

TEST(EventRecordFormat, PageFileNames) {
    EXPECT_EQ(EventStorage::MakePageFileName("events.estore", 57), String("events_Page57.epage"));
    EXPECT_EQ(EventStorage::MakePageFileName("log", 0), String("log_Page0.epage"));
    EXPECT_EQ(EventStorage::MakePageFileName("a.b.estore", 4), String("a.b_Page4.epage"));
}

TEST(EventRecordFormat, AJsonPageReadsBackWhole) {
    EventStoragePage page;
    page.mSessionID = 99;
    page.mFlushedNameOnDisk = "p_Page2.epage";
    EventLoggerEvent* e = page.NewEvent();
    e->mEventID = 2;
    e->mMaxSeverity = 10;
    e->AddValue(Symbol("big"), EventLoggerEvent::Value::MakeInteger(INT64_MIN + 3, 10), eEventMerge_Add);
    e->AddValue(Symbol("d"), EventLoggerEvent::Value::MakeDouble(-2.75, 7), eEventMerge_Add);
    e->AddValue(Symbol("s"), EventLoggerEvent::Value::MakeSymbol(Symbol("v"), 3), eEventMerge_Append);
    page.InsertEvent(e);

    Ptr<DataStream> text = MakeMemoryStream({});
    {
        MetaStream_JSON writer;
        ASSERT_TRUE(writer.Attach(text, MetaStream::eMode_Write, nullptr));
        ASSERT_EQ(page.Serialize(&writer), 1);
        ASSERT_NE(writer.Close(), 0u);
    }
    // The events are the elements of the array "Events"; each key's values
    // the elements of the array named by the key.
    const std::vector<uint8_t> written = ReadAll(text);
    const std::string json(written.begin(), written.end());
    for (const char* name : {"Events", "big", "d", "s"})
        EXPECT_NE(json.find("\"" + std::to_string(Symbol(name).GetCRC()) + "\":[{"), std::string::npos)
            << name << ": " << json;
    MetaStream_JSON reader;
    ASSERT_TRUE(reader.Attach(text, MetaStream::eMode_Read, nullptr));
    EventStoragePage back;
    ASSERT_EQ(back.Serialize(&reader), 1);
    EXPECT_EQ(back.mSessionID, 99u);
    EXPECT_EQ(back.mFlushedNameOnDisk, String("p_Page2.epage"));
    ASSERT_EQ(back.GetEventCount(), 1);
    const EventLoggerEvent* r = back.FindEvent(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(KeysOf(r), KeysOf(e));
    const EventLoggerEvent::KeyEntry* big = r->FindKey(Symbol("big"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->mpFirstValue->GetInteger(), INT64_MIN + 3);
    EXPECT_EQ(r->FindKey(Symbol("d"))->mpFirstValue->GetDouble(), -2.75);
    EXPECT_EQ(r->FindKey(Symbol("d"))->mpFirstValue->mSeverity, 7);
    EXPECT_EQ(r->FindKey(Symbol("s"))->mpFirstValue->GetSymbol(), Symbol("v"));
}

TEST(EventRecordFormat, DamagedPagesAndStoragesAreRefused) {
    EventStoragePage page;
    for (uint32_t id = 1; id <= 3; ++id) {
        EventLoggerEvent* e = page.NewEvent();
        e->mEventID = id;
        e->AddValue(Symbol("k"), EventLoggerEvent::Value::MakeInteger(id, 10), eEventMerge_Add);
        page.InsertEvent(e);
    }
    MemoryMetaStream writer;
    ASSERT_EQ(page.Serialize(&writer), 1);
    const Bytes whole = writer.GetBytes();
    // Cut anywhere: refused.
    for (size_t cut : {size_t(1), size_t(9), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        MemoryMetaStream reader(Bytes(whole.begin(), whole.end() - std::ptrdiff_t(cut)));
        EventStoragePage back;
        EXPECT_EQ(back.Serialize(&reader), 0);
    }
    // Counts beyond the bytes there: the event count, a key count, a value count.
    struct Patch {
        const char* mName;
        size_t mOffset;
    };
    const size_t countAt = 4 + 8 + 8;  // version, session id, the name's block
    const Patch patches[] = {
        {"event count", countAt},
        {"key count", countAt + 4 + 12},
        {"value count", countAt + 4 + 20 + 8},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.mName);
        Bytes bad = whole;
        const Bytes huge = U32(0x7FFFFFF0);
        std::copy(huge.begin(), huge.end(), bad.begin() + std::ptrdiff_t(p.mOffset));
        MemoryMetaStream reader(bad);
        EventStoragePage back;
        EXPECT_EQ(back.Serialize(&reader), 0);
    }
    // A storage claiming more page entries than it holds.
    EventStorage storage;
    MemoryMetaStream sw;
    ASSERT_EQ(storage.Serialize(&sw), 1);
    Bytes bad = sw.GetBytes();
    const Bytes huge = U32(0x10000000);
    std::copy(huge.begin(), huge.end(), bad.begin() + 4 + 8 + 4);
    MemoryMetaStream sr(bad);
    EventStorage back;
    EXPECT_EQ(back.Serialize(&sr), 0);
}

// The version records of a written object stream's header: {type Symbol, version CRC}.
std::vector<std::pair<uint64_t, uint32_t>> VersionRecordsOf(const Bytes& file) {
    std::vector<std::pair<uint64_t, uint32_t>> records;
    uint32_t count = 0;
    std::memcpy(&count, file.data() + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t type = 0;
        uint32_t crc = 0;
        std::memcpy(&type, file.data() + 20 + 12 * i, 8);
        std::memcpy(&crc, file.data() + 28 + 12 * i, 4);
        records.emplace_back(type, crc);
    }
    return records;
}

template <class T>
std::pair<uint64_t, uint32_t> RunningRecordOf() {
    const SerializedVersionInfo* layout = GetMetaClassDescription<T>()->GetVersionInfo();
    return {layout->mTypeSymbolCrc, layout->mVersionCrc};
}

template <class T>
Bytes WriteObjectFile(T& object) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&stream, &object, GetMetaClassDescription<T>()), eMetaOp_Succeed);
    EXPECT_NE(stream.Close(), 0u);
    return ReadAll(file);
}

template <class T>
int32_t ReadObjectFile(T& object, const Bytes& bytes) {
    MetaStream stream;
    if (!stream.Attach(MakeMemoryStream(bytes), MetaStream::eMode_Read, nullptr)) return -1;
    return Meta::SerializeObject(&stream, &object, GetMetaClassDescription<T>());
}

TEST(EventRecordFormat, PageAndStorageFilesRecordTheVersionsOfTheirClasses) {
    // The event's description holds exactly its id and its largest severity.
    MetaClassDescription* event = GetMetaClassDescription<EventLoggerEvent>();
    std::vector<std::string> members;
    for (MetaMemberDescription* m = event->mFirstMember; m; m = m->mNextMember)
        members.push_back(std::string(m->mName) + ":" + m->mMemberType->GetCleanTypeName().c_str());
    EXPECT_EQ(members, (std::vector<std::string>{"mEventID:uint32", "mMaxSeverity:int32"}));

    EventStorage storage;
    storage.SetName("rec.estore");
    LinearHeap heap(4096);
    EventKeyFilter all;
    storage.AddEvent(all, *MakeEvent(heap, 1, {"a"}));
    const Bytes pageFile = WriteObjectFile(*storage.GetCurrentPage());
    const auto pageRecords = VersionRecordsOf(pageFile);
    for (const auto& wanted : {RunningRecordOf<EventStoragePage>(), RunningRecordOf<EventLoggerEvent>()})
        EXPECT_NE(std::find(pageRecords.begin(), pageRecords.end(), wanted), pageRecords.end());
    // A page without events writes no event, so no record of the class.
    EventStoragePage empty;
    const auto emptyRecords = VersionRecordsOf(WriteObjectFile(empty));
    EXPECT_EQ(std::find(emptyRecords.begin(), emptyRecords.end(), RunningRecordOf<EventLoggerEvent>()),
              emptyRecords.end());
    const auto storageRecords = VersionRecordsOf(WriteObjectFile(storage));
    for (const auto& wanted : {RunningRecordOf<EventStorage>(), RunningRecordOf<EventLoggerEvent>()})
        EXPECT_NE(std::find(storageRecords.begin(), storageRecords.end(), wanted), storageRecords.end());

    EventStoragePage back;
    ASSERT_EQ(ReadObjectFile(back, pageFile), eMetaOp_Succeed);
    ASSERT_NE(back.FindEvent(1), nullptr);
    EXPECT_EQ(back.FindEvent(1)->mMaxSeverity, 10);

    // A page file of before the description (no records but Symbol's)
    // still reads: the same bytes follow the header.
    Bytes old;
    std::vector<std::pair<uint64_t, uint32_t>> kept;
    for (const auto& r : pageRecords)
        if (r != RunningRecordOf<EventStoragePage>() && r != RunningRecordOf<EventLoggerEvent>()) kept.push_back(r);
    old.insert(old.end(), pageFile.begin(), pageFile.begin() + 16);
    const Bytes count = U32(uint32_t(kept.size()));
    old.insert(old.end(), count.begin(), count.end());
    for (const auto& r : kept) {
        const Bytes type = U64(r.first), crc = U32(r.second);
        old.insert(old.end(), type.begin(), type.end());
        old.insert(old.end(), crc.begin(), crc.end());
    }
    old.insert(old.end(), pageFile.begin() + 20 + 12 * std::ptrdiff_t(pageRecords.size()), pageFile.end());
    EventStoragePage oldBack;
    ASSERT_EQ(ReadObjectFile(oldBack, old), eMetaOp_Succeed);
    ASSERT_EQ(oldBack.GetEventCount(), 1);
    EXPECT_EQ(oldBack.FindEvent(1)->mMaxSeverity, 10);
    EXPECT_EQ(KeysOf(oldBack.FindEvent(1)), std::vector<Symbol>{Symbol("a")});
}

class EventStorageTest : public EventLogTest {};

TEST_F(EventStorageTest, FiltersAndStorageIds) {
    EventKeyFilter filter;
    filter.AddIncludedKey(Symbol("A"));
    filter.AddExcludedKey(Symbol("B"));
    LinearHeap heap(4096);
    EventStorage storage;
    storage.AddEvent(filter, *MakeEvent(heap, 11, {"B", "C"}));
    EXPECT_FALSE(storage.GetCurrentPage() && storage.GetCurrentPage()->GetEventCount() > 0);
    EventLoggerEvent* ab = MakeEvent(heap, 12, {"A", "B"});
    storage.AddEvent(filter, *ab);
    ASSERT_EQ(storage.GetCurrentPage()->GetEventCount(), 1);
    EXPECT_EQ(KeysOf(storage.GetCurrentPage()->GetFirstEvent()), std::vector<Symbol>{Symbol("A")});
    EXPECT_FALSE(filter.AcceptsEvent(*EventLoggerEvent::New(&heap)));  // no keys

    // Both sets empty: every key kept. The same logger event twice: one id.
    EventKeyFilter all;
    storage.AddEvent(all, *ab);
    const EventLoggerEvent* first = storage.GetCurrentPage()->GetFirstEvent();
    const EventLoggerEvent* second = storage.GetCurrentPage()->GetLastEvent();
    EXPECT_EQ(KeysOf(second), KeysOf(ab));
    EXPECT_EQ(first->mEventID, second->mEventID);
    // Released, the next offer gets a new id; a parent's id is reserved before its child's.
    storage.ReleaseEventID(*ab);
    EventLoggerEvent* parent = MakeEvent(heap, 20, {});
    EventLoggerEvent* child = MakeEvent(heap, 21, {"A"});
    child->mpParent = parent;
    storage.AddEvent(all, *child);
    EXPECT_EQ(storage.GetCurrentPage()->GetLastEvent()->mEventID, storage.GetStorageID(*parent) + 1);
    EXPECT_TRUE(storage.HasEventIDMapping(20));
}

// AddEvent that releases the event's id in the same hold of the lock (the
// store's offer) gives the ids and leaves the id map as AddEvent followed by
// ReleaseEventID does: a child reserves its
// parent's id, which the parent takes when it is offered; an event the key
// filter keeps nothing of is released all the same; an event offered twice
// gets a new id the second time.
TEST_F(EventStorageTest, AddingAnEventAndReleasingItsIdInOneHoldGivesTheIdsOfTheTwoCalls) {
    LinearHeap heap(8192);
    EventKeyFilter onlyA;
    onlyA.AddIncludedKey(Symbol("A"));
    EventLoggerEvent* parent = MakeEvent(heap, 30, {"A"});
    EventLoggerEvent* child = MakeEvent(heap, 31, {"A"});
    child->mpParent = parent;
    EventLoggerEvent* other = MakeEvent(heap, 32, {"B"});
    EventLoggerEvent* plain = MakeEvent(heap, 33, {"A"});
    const EventLoggerEvent* offers[] = {child, other, plain, parent, plain};
    EventStorage added, offered;
    for (const EventLoggerEvent* e : offers) {
        added.AddEvent(onlyA, *e);
        added.ReleaseEventID(*e);
        offered.AddEvent(onlyA, *e, true);
        EXPECT_EQ(offered.HasEventIDMapping(30), added.HasEventIDMapping(30)) << e->mEventID;
        EXPECT_EQ(offered.mLastEventID, added.mLastEventID) << e->mEventID;
    }
    std::vector<uint32_t> addedIds, offeredIds;
    for (const EventLoggerEvent* e = added.GetCurrentPage()->GetFirstEvent(); e; e = e->mpNext)
        addedIds.push_back(e->mEventID);
    for (const EventLoggerEvent* e = offered.GetCurrentPage()->GetFirstEvent(); e; e = e->mpNext)
        offeredIds.push_back(e->mEventID);
    // child 2 (its parent reserved 1), plain 3, parent 1, plain again 4.
    EXPECT_EQ(offeredIds, (std::vector<uint32_t>{2, 3, 1, 4}));
    EXPECT_EQ(offeredIds, addedIds);
    for (uint32_t logger = 30; logger <= 33; ++logger)
        EXPECT_FALSE(offered.HasEventIDMapping(logger)) << logger;
}

TEST_F(EventStorageTest, PagesAreWrittenRemovedAndIterated) {
    EventStorage storage;
    storage.SetLocation(user);
    storage.SetName("events.estore");
    LinearHeap heap(65536);
    EventKeyFilter all;
    for (uint32_t id = 1; id <= 10; ++id)
        storage.AddEvent(all, *MakeEvent(heap, 100 + id, {"k"}));
    storage.ForceFlushPage();
    ASSERT_EQ(storage.GetFlushedPages().GetSize(), 1);
    EXPECT_EQ(storage.GetFlushedPages()[0].mMaxEventID, 10u);
    EXPECT_TRUE(UserHas("events_Page10.epage"));
    EXPECT_TRUE(UserHas("events.estore"));
    EXPECT_FALSE(storage.HasCurrentPage());
    // No new event since: closing does nothing.
    storage.AddEvent(EventKeyFilter(), *EventLoggerEvent::New(&heap));  // rejected, makes a current page
    storage.ClosePage();
    storage.FlushPendingPage(true);
    EXPECT_EQ(storage.GetFlushedPages().GetSize(), 1);

    // Last with an empty current page: the newest event of the written page.
    EventStorage::Iterator last = storage.Last();
    ASSERT_TRUE(last.IsValid());
    EXPECT_EQ(last.Get()->mEventID, 10u);
    last.Prev();
    EXPECT_EQ(last.Get()->mEventID, 9u);

    storage.RemoveEventsInRange(5, 5);
    EXPECT_EQ(IdsOf(storage), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(UserHas("events_Page10.epage"));

    // Read back from its files, the page loaded on demand.
    storage.Save();
    std::unique_ptr<EventStorage> again = EventStorage::Load(user, "events.estore");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mLastEventID, 10u);
    EXPECT_EQ(IdsOf(*again), IdsOf(storage));  // the removal was written to the page file
    again.reset();

    storage.RemoveEventsInRange(1, 10);
    EXPECT_TRUE(storage.GetFlushedPages().IsEmpty());
    EXPECT_FALSE(UserHas("events_Page10.epage"));
    EXPECT_FALSE(storage.Begin().IsValid());
}

// The approximate size on disk is the size of the file the object makes:
// header included, compressed as written.
TEST_F(EventStorageTest, TheSizeOnDiskIsTheFilesSize) {
    EventStorage storage;
    storage.SetLocation(user);
    storage.SetName("sized.estore");
    LinearHeap heap(65536);
    EventKeyFilter all;
    for (uint32_t id = 1; id <= 300; ++id) {
        storage.AddEvent(all, *MakeEvent(heap, 100 + id, {"k", "l"}));
        if (id == 200) storage.ForceFlushPage();
    }
    ASSERT_TRUE(storage.Save());
    EventStoragePage* page = storage.LoadPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetApproxSizeOnDisk(), userFolder.Read(page->mFlushedNameOnDisk.c_str()).size());
    EXPECT_EQ(storage.GetApproxSizeOnDisk(), userFolder.Read("sized.estore").size());
}

// While a closed page is written a later event may already have opened a new
// current page: the storage's own save then leaves that page out of its file
// but still stores its large sections compressed, and the budget notes the
// size the file has.
TEST_F(EventStorageTest, TheFlushSaveOfAStorageWithACurrentPageIsCompressed) {
    // A storage listing so many pages (none of them on disk) that its page
    // list alone is above the size from which sections are compressed.
    constexpr uint32_t kEntries = 2500;
    const std::string name = "long.estore";
    Bytes list = U32(kEntries);
    for (uint32_t id = 1; id <= kEntries; ++id) {
        const Bytes entry = Cat({U32(12), U64(0), U32(id)});
        list.insert(list.end(), entry.begin(), entry.end());
    }
    const Bytes stored = Cat({U32(0), U64(1234), U32(4 + uint32_t(list.size())), list,
                              U32(8 + uint32_t(name.size())), U32(uint32_t(name.size())),
                              Bytes(name.begin(), name.end()), U32(kEntries), U32(0), Bytes{'0'}});
    // Sections are compressed by the engine's container writer (its buffers
    // come from the async heap).
    Memory::InitializeAllocators();
    ASSERT_TRUE(AsyncHeap::Create());
    ContainerStorage::InstallMetaStreamHooks();
    struct Hooks {
        ~Hooks() { MetaStream::SetStorageHooks({}); }
    } restore;
    MemoryMetaStream reader(stored);
    EventStorage storage;
    ASSERT_EQ(storage.Serialize(&reader), 1);
    storage.SetLocation(user);
    storage.mUsesFileBudget = 1;
    EventLogFileBudget::Create();
    EventLogFileBudget::Get()->Initialize(uint64_t(1) << 30, 64, {"long"});

    LinearHeap heap(4096);
    ClosedPageAndCurrentPage(storage, heap);
    ASSERT_TRUE(storage.HasCurrentPage());
    storage.FlushPendingPage(true);
    storage.WaitForSave();

    ASSERT_TRUE(UserHas("long_Page2501.epage"));
    const std::string file = userFolder.Read(name);
    const size_t written = file.size();
    EXPECT_LT(written, size_t(kEntries) * 16 / 2) << "the page list is stored compressed";
    bool noted = false;
    for (const EventLogFileBudget::FileEntry& file : EventLogFileBudget::Get()->GetFiles())
        if (file.mName == String(name.c_str())) {
            noted = true;
            EXPECT_EQ(file.mSize, written);
        }
    EXPECT_TRUE(noted);
    // The file holds the list without the current page, which stays in memory.
    EventStorage back;
    EXPECT_EQ(ReadObjectFile(back, Bytes(file.begin(), file.end())), eMetaOp_Succeed);
    EXPECT_FALSE(back.HasCurrentPage());
    EXPECT_EQ(back.GetFlushedPages().GetSize(), int32_t(kEntries) + 1);
}

// The storage's save during a page flush leaves its current page out of the
// file only when the flush runs on the main thread; a flush on another
// thread (the uploader's) writes the current page with the list.
TEST_F(EventStorageTest, OnlyAFlushOnTheMainThreadLeavesTheCurrentPageOutOfItsFile) {
    for (const bool onMainThread : {true, false}) {
        EventStorage storage;
        storage.SetLocation(user);
        const std::string stem = onMainThread ? "onmain" : "offmain";
        storage.SetName((stem + ".estore").c_str());
        LinearHeap heap(4096);
        ClosedPageAndCurrentPage(storage, heap);
        ASSERT_TRUE(storage.HasCurrentPage());
        if (onMainThread)
            storage.FlushPendingPage(true);
        else
            std::thread([&storage] { storage.FlushPendingPage(true); }).join();
        storage.WaitForSave();
        ASSERT_TRUE(UserHas(stem + "_Page1.epage")) << onMainThread;
        const std::string file = userFolder.Read(stem + ".estore");
        EventStorage back;
        ASSERT_EQ(ReadObjectFile(back, Bytes(file.begin(), file.end())), eMetaOp_Succeed) << onMainThread;
        EXPECT_EQ(back.HasCurrentPage(), !onMainThread);
        EXPECT_TRUE(storage.HasCurrentPage());
    }
}

TEST_F(EventStorageTest, AStorageThatIsNotWhereItSaysDropsItsPages) {
    EventStorage storage;  // no location
    LinearHeap heap(4096);
    storage.AddEvent(EventKeyFilter(), *MakeEvent(heap, 1, {"k"}));
    storage.ForceFlushPage();
    // The closed page is dropped and nothing is listed for it.
    EXPECT_TRUE(storage.GetFlushedPages().IsEmpty());
    EXPECT_FALSE(storage.HasCurrentPage());
    EXPECT_FALSE(storage.Begin().IsValid());
    EXPECT_FALSE(storage.Last().IsValid());
    // A later event opens a new current page and is found again.
    storage.AddEvent(EventKeyFilter(), *MakeEvent(heap, 2, {"k"}));
    EXPECT_TRUE(storage.GetFlushedPages().IsEmpty());
    ASSERT_TRUE(storage.Begin().IsValid());
    EXPECT_EQ(storage.Begin().Get()->mEventID, 2u);

    // With a location but a page file that cannot be written, the page's
    // events go and an entry without a page keeps their id range.
    EventStorage unwritable;
    unwritable.SetLocation(user);
    unwritable.SetName("bad/\x01name.estore");
    unwritable.AddEvent(EventKeyFilter(), *MakeEvent(heap, 3, {"k"}));
    unwritable.ForceFlushPage();
    ASSERT_EQ(unwritable.GetFlushedPages().GetSize(), 1);
    EXPECT_TRUE(unwritable.GetFlushedPages()[0].mhPage.IsEmpty());
    EXPECT_EQ(unwritable.GetFlushedPages()[0].mMaxEventID, 1u);
    EXPECT_FALSE(unwritable.Begin().IsValid());

    EXPECT_EQ(EventStorage::Load(user, "missing.estore"), nullptr);
    userFolder.Write("bad.estore", "not a stream");
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(EventStorage::Load(user, "bad.estore"), nullptr);
}

// A full page is closed and written where the storage has a location; one
// kept only in memory keeps every event in its growing current page.
TEST_F(EventStorageTest, AFullPageIsWrittenOrKeptInMemory) {
    struct Case {
        const char* mName;
        bool mOnDisk;
    };
    for (const Case& c : {Case{"on disk", true}, Case{"in memory", false}}) {
        SCOPED_TRACE(c.mName);
        EventStorage storage;
        storage.SetName(String(c.mName[0] == 'o' ? "disk.estore" : "memory.estore"));
        if (c.mOnDisk) storage.SetLocation(user);
        storage.SetPageSize(1024);
        LinearHeap heap(65536);
        std::vector<uint32_t> expected;
        for (uint32_t id = 1; id <= 400; ++id) {
            storage.AddEvent(EventKeyFilter(), *MakeEvent(heap, id, {"k", "l"}));
            expected.push_back(id);
        }
        EXPECT_EQ(storage.GetFlushedPages().IsEmpty(), !c.mOnDisk);
        if (!c.mOnDisk) {
            EXPECT_TRUE(storage.GetCurrentPage()->IsFull());
        }
        EXPECT_EQ(IdsOf(storage), expected) << "no event is lost";
    }
    EXPECT_TRUE(UserHas("disk.estore"));
}

TEST_F(EventStorageTest, IterationWhileAWorkerLogsThreads) {
    EventLog_Store::Create("threads", std::unique_ptr<EventStorage>(new EventStorage), {}, {});
    EventStorage& storage = *EventLog_Store::Find("threads")->GetStorage();
    std::atomic<bool> stop{false};
    ThreadParams params;
    params.mName = "event worker";
    struct Worker {
        static void Run(void* user) {
            auto* stopFlag = static_cast<std::atomic<bool>*>(user);
            for (int i = 0; i < 2000 && !stopFlag->load(); ++i) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::AddInteger("n", i, 10, eEventMerge_Add);
                EventLogger::EndEvent();
            }
        }
    };
    params.mpEntry = &Worker::Run;
    params.mpUserData = &stop;
    Thread* worker = Thread::Create(params);
    ASSERT_NE(worker, nullptr);
    size_t seen = 0;
    for (int round = 0; round < 50; ++round) {
        size_t n = 0;
        for (EventStorage::Iterator it = storage.Begin(); it.IsValid(); it.Next())
            ++n;
        EXPECT_GE(n, seen);
        seen = n;
    }
    worker->Join();
    delete worker;
    EXPECT_EQ(IdsOf(storage).size(), 2000u);
}

}  // namespace
