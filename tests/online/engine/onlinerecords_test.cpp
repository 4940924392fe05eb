// The online records the containers hold and their containers: reserved
// location names, what location copies and moves share, the JSON text
// escaper, the sink and store containers through their descriptions (their
// shapes, growth, stored forms and slots), the numbering of event chains and
// the per-thread logger context.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <string>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/cloud/cloudlocation.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace onlinerecords_test {
namespace {

using testsupport::DescribedObject;

MetaClassDescription* Described(const char* name) { return MetaClassDescription::FindByTypeSymbol(Symbol(name)); }

class OnlineRecordsMeta : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST(OnlineRecords, OnlyTheTwoReservedNamesByteForByte) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"cloud_save_slot_location", true}, {"cloud_sync_test", true},   {"Cloud_Sync_Test", false},
        {"cloud_sync_test ", false},        {"cloud_sync_tes", false},   {"cloud_save_slot_location2", false},
        {"", false},                        {"slots", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudLocation(c.name).mbReservedName, c.reserved) << '"' << c.name << '"';
        EXPECT_EQ(CloudLocation::IsReservedName(c.name), c.reserved) << '"' << c.name << '"';
    }
    EXPECT_FALSE(CloudLocation().mbReservedName) << "a location made without a name";
}

TEST(OnlineRecords, CopiesShareTheCallbacksAndMovesHandTheFilesOver) {
    CloudLocation source("cloud_sync_test");
    source.mFiles["a.save"].mServerHash = "1";
    source.mFiles["b.save"].mServerHash = "2";
    source.mErrorText = "No Network";
    CloudSyncCallbackRecord* record = source.mpCallbacks.get();
    ASSERT_NE(record, nullptr) << "a location starts with a record of its own";

    {
        CloudLocation copy(source);
        EXPECT_EQ(copy.mpCallbacks.get(), record) << "one record for both";
        EXPECT_EQ(copy.mFiles.size(), 2u);
        copy.mFiles["a.save"].mServerHash = "changed";
        EXPECT_EQ(source.mFiles["a.save"].mServerHash, "1") << "the records are the copy's own";
    }
    EXPECT_EQ(source.mpCallbacks.get(), record) << "the record outlives the copy";

    CloudLocation assigned("slots");
    assigned.mFiles["old.save"];
    assigned = source;
    EXPECT_TRUE(assigned.mbReservedName);
    EXPECT_EQ(assigned.mFiles.size(), 2u);
    EXPECT_EQ(assigned.mFiles.count("old.save"), 0u) << "its own records went first";
    EXPECT_EQ(assigned.mFiles["b.save"].mServerHash, "2");
    assigned = assigned;
    EXPECT_EQ(assigned.mFiles.size(), 2u) << "self-assignment changes nothing";

    CloudLocation moved("slots");
    moved.mFiles["old.save"];
    moved = std::move(source);
    EXPECT_EQ(moved.mFiles.size(), 2u);
    EXPECT_EQ(moved.mFiles.count("old.save"), 0u);
    EXPECT_EQ(moved.mName, "cloud_sync_test");
    EXPECT_EQ(moved.mpCallbacks.get(), record);
    EXPECT_TRUE(source.mFiles.empty()) << "the source keeps no records";
    EXPECT_EQ(source.mName, "cloud_sync_test") << "the rest is assigned as a copy";
    EXPECT_EQ(source.mErrorText, "No Network");
}

void CountRecordFreed(void* user) { ++*static_cast<int*>(user); }

TEST(OnlineRecords, CallbackHoldersShareOneRecordThatGoesWithTheLast) {
    int freed = 0;
    {
        CloudSyncCallbacks first;
        CloudSyncCallbackRecord* record = first.get();
        ASSERT_NE(record, nullptr) << "a new holder has a new record";
        EXPECT_EQ(record->GetRefCount(), 1);
        EXPECT_EQ(record->mpStep, nullptr);
        EXPECT_EQ(record->mpCompletion, nullptr);
        EXPECT_FALSE(record->mbOneShot);
        record->mpRelease = &CountRecordFreed;
        record->mpReleaseUser = &freed;
        {
            CloudSyncCallbacks copy(first);
            EXPECT_EQ(copy.get(), record);
            EXPECT_EQ(record->GetRefCount(), 2);
        }
        EXPECT_EQ(freed, 0) << "the copy went, the record stays";
        EXPECT_EQ(record->GetRefCount(), 1);

        CloudSyncCallbacks::SetRecord(first, record);
        EXPECT_EQ(freed, 0) << "pointed again at its own record";
        EXPECT_EQ(record->GetRefCount(), 1);

        CloudSyncCallbacks other;
        CloudSyncCallbacks::SetRecord(other, record);
        EXPECT_EQ(other.get(), record);
        EXPECT_EQ(record->GetRefCount(), 2);
        CloudSyncCallbacks::SetRecord(first, nullptr);
        EXPECT_FALSE(first);
        EXPECT_FALSE(first.CallStep("slots", true, 1, 2)) << "a holder without a record calls nothing";
        first.CallCompletion("slots", false, false, false, false, false, false, String());
        EXPECT_EQ(freed, 0);
        EXPECT_EQ(record->GetRefCount(), 1);

        first = other;
        EXPECT_EQ(first.get(), record);
        EXPECT_EQ(record->GetRefCount(), 2);
        other = CloudSyncCallbacks();
        EXPECT_NE(other.get(), record);
        EXPECT_EQ(record->GetRefCount(), 1);
    }
    EXPECT_EQ(freed, 1) << "freed with its last holder, once";
}

TEST_F(OnlineRecordsMeta, ParkedCallbacksShareTheGivenRecordOrStartEmpty) {
    MetaClassDescription* holder = Described("CloudSyncCallbacks");
    ASSERT_NE(holder, nullptr);
    CloudSyncCallbacks source;
    CloudSyncCallbackRecord* record = source.get();

    alignas(CloudSyncCallbacks) unsigned char storage[sizeof(CloudSyncCallbacks)];
    holder->CopyConstruct(storage, &source);
    EXPECT_EQ(reinterpret_cast<CloudSyncCallbacks*>(storage)->get(), record);
    EXPECT_EQ(record->GetRefCount(), 2);
    holder->Destroy(storage);
    EXPECT_EQ(record->GetRefCount(), 1) << "destroying the copy keeps the record for the source";

    void* made = holder->New();
    ASSERT_NE(made, nullptr);
    CloudSyncCallbackRecord* fresh = static_cast<CloudSyncCallbacks*>(made)->get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, record);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    EXPECT_EQ(fresh->mpCompletion, nullptr);
    holder->Delete(made);

    MetaClassDescription* d = Described("Map<String,CloudSyncCallbacks,less<String> >");
    ASSERT_NE(d, nullptr);
    DescribedObject map(d);
    ContainerInterface* container = map.Container();
    const String slots("slots");
    const String test("cloud_sync_test");
    container->SetElement(0, &slots, &source, container->GetValueClassDescription());
    container->SetElement(0, &test, nullptr, container->GetValueClassDescription());
    auto* parked = static_cast<Map<String, CloudSyncCallbacks>*>(map.Get());
    ASSERT_EQ(parked->size(), 2u);
    EXPECT_EQ(parked->Find(slots)->get(), record) << "the entry shares the given record";
    EXPECT_EQ(record->GetRefCount(), 2);
    CloudSyncCallbackRecord* empty = parked->Find(test)->get();
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, record);
    EXPECT_EQ(empty->mpStep, nullptr);

    // Only the count and the names are stored; what is read back has records
    // of its own.
    const MemoryMetaStream::Bytes file = testsupport::StoredFileOf(map.Get(), d);
    DescribedObject read(d);
    ASSERT_EQ(testsupport::ReadStoredFile(file, read.Get(), d), eMetaOp_Succeed);
    auto* back = static_cast<Map<String, CloudSyncCallbacks>*>(read.Get());
    ASSERT_EQ(back->size(), 2u);
    ASSERT_NE(back->Find(slots), nullptr);
    EXPECT_NE(back->Find(slots)->get(), record);
    EXPECT_EQ(record->GetRefCount(), 2);
}

TEST(OnlineRecords, EscapedTextIsTheInsideOfAValidJsonString) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"\\\"", "\\\\\\\""},
        {"a\nb", "a\\nb"},
        {"\r\t\b\f", "\\r\\t\\b\\f"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {std::string("nul\0!", 5), "nul\\u0000!"},
        {"caf\xc3\xa9 \x7f/", "caf\xc3\xa9 \x7f/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const String text(c.text.data(), c.text.size());
        const String escaped = EscapeJsonText(text);
        EXPECT_EQ(std::string(escaped.c_str(), escaped.size()), c.escaped);
        const std::string json = "[\"" + std::string(escaped.c_str(), escaped.size()) + "\"]";
        rapidjson::Document doc;
        doc.Parse(json.c_str(), json.size());
        ASSERT_FALSE(doc.HasParseError()) << json;
        EXPECT_EQ(std::string(doc[0].GetString(), doc[0].GetStringLength()), c.text);
    }
    EXPECT_EQ(EscapeJsonText("\\\"").size(), 4u) << "a backslash then a quote";
}

TEST(OnlineRecords, ADocumentTakesItsNameOver) {
    String name("savegames");
    NetworkDocument document(std::move(name));
    EXPECT_EQ(document.mName, "savegames");
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(document.mStatus.empty());
    EXPECT_TRUE(document.mAddress.IsEmpty());
}

TEST_F(OnlineRecordsMeta, TheContainersAreDescribedByTheirTemplates) {
    using namespace testsupport;
    const ContainerShape shapes[] = {
        MapShape("Map<String,NetworkCloudSyncFileManager::CloudFileInfo,less<String> >"),
        MapShape("Map<String,CloudLocation,less<String> >"),
        MapShape("Map<String,CloudSyncCallbacks,less<String> >"),
        MapShape("Map<String,Ptr<NetworkDocument>,less<String> >"),
        SetShape("Set<Ptr<NetworkResourceInfo>,less<Ptr<NetworkResourceInfo> > >"),
        ArrayShape("DCArray<Ptr<EventLog> >"),
        MapShape("Map<String,Ptr<EventLog_Store>,less<String> >"),
    };
    for (const ContainerShape& shape : shapes)
        ExpectContainerShape(Described(shape.mName), shape);
    for (const char* shell : {"NetworkCloudSyncFileManager::CloudFileInfo", "CloudLocation", "CloudSyncCallbacks"}) {
        MetaClassDescription* d = Described(shell);
        ASSERT_NE(d, nullptr) << shell;
        EXPECT_TRUE(golden::MemberNames(d).empty()) << shell;
        EXPECT_TRUE(golden::OperationIds(d).empty()) << shell;
        EXPECT_EQ(d->mExtension, nullptr) << shell;
    }
}

TEST_F(OnlineRecordsMeta, ALocationMadeInTheMapHasTheEmptyNameAndCopiesByAssignment) {
    MetaClassDescription* d = Described("Map<String,CloudLocation,less<String> >");
    ASSERT_NE(d, nullptr);
    DescribedObject made(d);
    ContainerInterface* map = made.Container();
    const String key("cloud_sync_test");
    map->SetElement(0, &key, nullptr, map->GetValueClassDescription());
    ASSERT_EQ(map->GetNumElements(), 1);
    auto* location = static_cast<CloudLocation*>(map->GetElement(0));
    EXPECT_TRUE(location->mName.empty());
    EXPECT_FALSE(location->mbReservedName) << "only the manager names its locations";

    CloudLocation value("cloud_sync_test");
    value.mFiles["a.save"].mServerHash = "1";
    map->SetElement(0, &key, &value, map->GetValueClassDescription());
    location = static_cast<CloudLocation*>(map->GetElement(0));
    EXPECT_TRUE(location->mbReservedName);
    EXPECT_EQ(location->mFiles["a.save"].mServerHash, "1");
    EXPECT_EQ(value.mFiles.size(), 1u) << "the given location is copied, not moved";

    // Only the count, the keys and empty objects are stored.
    const MemoryMetaStream::Bytes file = testsupport::StoredFileOf(made.Get(), d);
    DescribedObject read(d);
    ASSERT_EQ(testsupport::ReadStoredFile(file, read.Get(), d), eMetaOp_Succeed);
    ASSERT_EQ(read.Container()->GetNumElements(), 1);
    EXPECT_TRUE(static_cast<CloudLocation*>(read.Container()->GetElement(0))->mFiles.empty());
}

// A document set into the map through its description is counted by its
// entry as by any other holder: the entry gives its count back as it goes,
// so the caller's document outlives the map, and one replaced in the map
// goes when nothing else holds it.
TEST_F(OnlineRecordsMeta, ADocumentSetInTheMapIsCountedByItsEntry) {
    MetaClassDescription* d = Described("Map<String,Ptr<NetworkDocument>,less<String> >");
    ASSERT_NE(d, nullptr);
    Ptr<NetworkDocument> held(new NetworkDocument(String("savegames")));
    ASSERT_EQ(held->GetRefCount(), 1);
    {
        DescribedObject made(d);
        ContainerInterface* map = made.Container();
        const String key("savegames");
        map->SetElement(0, &key, &held, map->GetValueClassDescription());
        ASSERT_EQ(map->GetNumElements(), 1);
        EXPECT_EQ(static_cast<Ptr<NetworkDocument>*>(map->GetElement(0))->get(), held.get());
        EXPECT_EQ(held->GetRefCount(), 2) << "the entry holds it too";
        map->SetElement(0, &key, nullptr, map->GetValueClassDescription());
        EXPECT_EQ(static_cast<Ptr<NetworkDocument>*>(map->GetElement(0))->get(), nullptr);
        EXPECT_EQ(held->GetRefCount(), 1) << "a value-less set lets it go";
        map->SetElement(0, &key, &held, map->GetValueClassDescription());
    }
    EXPECT_EQ(held->GetRefCount(), 1) << "the map gave its count back; the document lives";
    EXPECT_EQ(held->mName, "savegames");
}

// A sink that only counts.
class QuietLog : public EventLog {
public:
    QuietLog() : EventLog(DeferRegistration{}) {}
};

TEST_F(OnlineRecordsMeta, TheSinkArrayGrowsByTheTemplateAndCountsItsSinks) {
    MetaClassDescription* d = Described("DCArray<Ptr<EventLog> >");
    ASSERT_NE(d, nullptr);
    QuietLog log;
    Ptr<EventLog> held(&log);
    const struct {
        int32_t capacity;
        int32_t grown;
    } cases[] = {{0, 4}, {6, 12}, {4, 8}};
    for (const auto& c : cases) {
        DescribedObject made(d);
        auto* sinks = static_cast<DCArray<Ptr<EventLog>>*>(made.Get());
        ASSERT_TRUE(sinks->Resize(c.capacity));
        for (int32_t i = 0; i < c.capacity; ++i)
            sinks->PushBack(held);
        made.Container()->AddElement(0, nullptr, &held, made.Container()->GetValueClassDescription());
        EXPECT_EQ(sinks->GetCapacity(), c.grown) << c.capacity;
        EXPECT_EQ(sinks->GetSize(), c.capacity + 1);
        EXPECT_EQ(log.GetRefCount(), c.capacity + 2) << "one count an element";
    }
    EXPECT_EQ(log.GetRefCount(), 1) << "every element gave its count back, and the sink lives";
}

TEST_F(OnlineRecordsMeta, AnEmptyStoreMapStoresItsCountAndRemovingPastTheEndDoesNothing) {
    MetaClassDescription* d = Described("Map<String,Ptr<EventLog_Store>,less<String> >");
    ASSERT_NE(d, nullptr);
    DescribedObject empty(d);
    golden::Writer writer;
    EXPECT_EQ(empty.Perform(MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), golden::U32(0));

    DescribedObject read(d);
    golden::Reader reader(writer.Written());
    EXPECT_EQ(read.Perform(MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(read.Container()->GetNumElements(), 0);

    ContainerInterface* map = read.Container();
    for (const char* name : {"b", "a"}) {
        const String key(name);
        map->SetElement(0, &key, nullptr, map->GetValueClassDescription());
    }
    for (int32_t index : {2, 9, -1}) {
        map->RemoveElement(index);
        EXPECT_EQ(map->GetNumElements(), 2) << index;
    }
    String first;
    map->GetElementName(first, 0);
    EXPECT_EQ(first, "a") << "byte-wise key order";
    map->RemoveElement(0);
    ASSERT_EQ(map->GetNumElements(), 1);
    map->GetElementName(first, 0);
    EXPECT_EQ(first, "b");
}

TEST(OnlineRecords, EventChainsAreNumberedOldestFirstAndOnlyWhereUnnumbered) {
    LinearHeap heap(4096);
    struct Case {
        const char* what;
        uint32_t parentId;  // 0: the parent is numbered here too
        uint32_t grandparentId;
        uint32_t expectParent, expectGrandparent, expectEvent;
    } cases[] = {
        {"a fresh chain: the oldest takes 1", 0, 0, 2, 1, 3},
        {"a numbered parent: only the event", 7, 5, 7, 5, 1},
        {"a numbered grandparent: parent then event", 0, 5, 1, 5, 2},
    };
    for (const Case& c : cases) {
        EventLoggerEvent grandparent(&heap), parent(&heap), event(&heap);
        parent.mpParent = &grandparent;
        event.mpParent = &parent;
        grandparent.mEventID = c.grandparentId;
        parent.mEventID = c.parentId;
        std::atomic<uint32_t> counter{0};
        EventLoggerEvent::AssignIds(&event, counter);
        EXPECT_EQ(grandparent.mEventID, c.expectGrandparent) << c.what;
        EXPECT_EQ(parent.mEventID, c.expectParent) << c.what;
        EXPECT_EQ(event.mEventID, c.expectEvent) << c.what;
        EventLoggerEvent::AssignIds(&event, counter);
        EXPECT_EQ(event.mEventID, c.expectEvent) << c.what << ": numbered once";
    }
}

TEST(OnlineRecords, TheThreadContextIsMadeOnceAndItsGuardNeverDropsBelowZero) {
    Thread::InitMainThread();
    EventLogger::Create();
    EventLoggerThreadContext* context = EventLoggerThreadContext::Get();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(EventLoggerThreadContext::Get(), context);
    EXPECT_EQ(EventLoggerThreadContext::kHeapPageSize, 512 * 1024);
    EXPECT_EQ(context->mDepth, 0);
    EXPECT_EQ(context->PopEvent(), nullptr) << "no open event";

    EventLogger::BeginEvent("test", 1);
    EventLogger::BeginEvent("test", 2);
    ASSERT_EQ(context->mDepth, 2);
    EventLoggerEvent* inner = context->mpCurrentEvent;
    EventLoggerEvent* outer = context->mpFirstEvent;
    EXPECT_EQ(context->PopEvent(), inner);
    EXPECT_EQ(inner->mpPrev, nullptr);
    EXPECT_EQ(context->mpCurrentEvent, outer);
    EXPECT_EQ(outer->mpNext, nullptr);
    EXPECT_EQ(context->mDepth, 1);
    EventLogger::EndEvent();
    EXPECT_EQ(context->mDepth, 0);
    EXPECT_EQ(context->mpFirstEvent, nullptr);

    EventLogger::PushSuppression();
    EXPECT_TRUE(EventLogger::IsSuppressed());
    EventLoggerThreadContext::LeaveGuard();
    EXPECT_FALSE(EventLogger::IsSuppressed());
    EventLoggerThreadContext::LeaveGuard();
    EXPECT_EQ(context->mSuppressionCount, 0);
    EventLogger::Destroy();
}

}  // namespace
}  // namespace onlinerecords_test
