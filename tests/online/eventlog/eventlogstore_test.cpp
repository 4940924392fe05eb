// Event-log stores, the file budget and the uploader: filters, pausing,
// replacing a store, uploads of a store, the budget's limits and start-up
// scan, and which files are queued, sent and deleted.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "gameengine/online/eventlog/eventlogengine.h"
#include "online/eventlogtest.h"
#include "support/logcapture.h"

namespace {

class EventLogStoreTest : public EventLogTest {
protected:
    static EventStorage* StorageOf(const char* name) {
        EventLog_Store* store = EventLog_Store::Find(name);
        return store ? store->GetStorage() : nullptr;
    }
    static int32_t Stored(const char* name) {
        EventStorage* s = StorageOf(name);
        int32_t n = 0;
        for (EventStorage::Iterator it = s->Begin(); it.IsValid(); it.Next())
            ++n;
        return n;
    }
    std::unique_ptr<EventStorage> UserStorage(const char* file) {
        std::unique_ptr<EventStorage> s(new EventStorage);
        s->SetLocation(user);
        s->SetName(file);
        return s;
    }
};

TEST_F(EventLogStoreTest, StoresKeepTheEventsTheirFiltersAccept) {
    struct Case {
        const char* mName;
        std::set<Symbol> mEventKeys;
        std::set<Symbol> mKeptKeys;
        std::initializer_list<const char*> mLogged;
        int32_t mStored;
    };
    const Case cases[] = {
        {"no filters: every event with a key", {}, {}, {"x", "y"}, 1},
        {"outside the event keys", {Symbol("a")}, {}, {"x"}, 0},
        {"passes the event keys, no kept key", {Symbol("a")}, {Symbol("b")}, {"a"}, 0},
        {"passes both", {Symbol("a")}, {Symbol("a")}, {"a", "x"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EventLog_Store::Create("filters", std::unique_ptr<EventStorage>(new EventStorage), c.mEventKeys, c.mKeptKeys);
        LogEvent(c.mLogged);
        EXPECT_EQ(Stored("filters"), c.mStored);
    }
    // Each Create replaced the store before it: one sink is listed.
    EXPECT_EQ(EventLogger::GetLogs().size(), 1u);
    EXPECT_TRUE(EventLog_Store::Remove("filters"));
    EXPECT_TRUE(EventLogger::GetLogs().empty());
    EXPECT_TRUE(EventLog_Store::Remove("never made"));
}

TEST_F(EventLogStoreTest, APausedStoreStoresNothingButReleasesIds) {
    EventLog_Store::Create("paused", std::unique_ptr<EventStorage>(new EventStorage), {}, {});
    EventLog_Store* store = EventLog_Store::Find("paused");
    store->mbPaused = true;
    // A parent whose child is offered: the child's mapping goes, the parent's stays until it is offered.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddInteger("parent", 1, 10, eEventMerge_Add);
    LogEvent({"child"});
    const uint32_t child = EventLogger::GetLastEventID();
    EXPECT_FALSE(store->GetStorage()->HasEventIDMapping(child));
    EventLogger::EndEvent();
    EXPECT_FALSE(store->GetStorage()->HasEventIDMapping(child - 1));
    EXPECT_EQ(Stored("paused"), 0);
    store->mbPaused = false;
    LogEvent({"k"});
    EXPECT_EQ(Stored("paused"), 1);
    // Keys added later go through the delivery lock and count from then on.
    EventLog_Store::Create("tags", std::unique_ptr<EventStorage>(new EventStorage), {Symbol("a")}, {Symbol("a")});
    LogEvent({"t"});
    EXPECT_EQ(Stored("tags"), 0);
    EventLog_Store::Find("tags")->AddEventKey(Symbol("t"));
    EventLog_Store::Find("tags")->AddKeptKey(Symbol("t"));
    LogEvent({"t"});
    EXPECT_EQ(Stored("tags"), 1);
}

TEST_F(EventLogStoreTest, UploadingAStoreQueuesItsPages) {
    EventLog_Store::Create("Up", UserStorage("up.estore"), {}, {});
    EventStorage& storage = *StorageOf("Up");
    // Nothing written and no current page: nothing queued, nothing sent.
    EXPECT_FALSE(EventLog_Store::UploadByName("Up", false, false));
    EXPECT_EQ(eventlogtest::Sends(), 0);
    EXPECT_FALSE(EventLog_Store::UploadByName("absent", false, false));
    LogEvent({"a"});
    storage.ForceFlushPage();
    LogEvent({"b"});
    struct Case {
        bool mSkipCurrent;
        bool mQueueOnly;
        size_t mQueued;
        int mSends;
    };
    const Case cases[] = {{true, true, 1, 0}, {false, true, 2, 0}, {false, false, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mSkipCurrent * 2 + c.mQueueOnly);
        eventlogtest::Queue().clear();
        eventlogtest::Sends() = 0;
        EXPECT_TRUE(EventLog_Store::Upload("Up", storage, c.mSkipCurrent, c.mQueueOnly));
        EXPECT_EQ(eventlogtest::Queue().size(), c.mQueued);
        EXPECT_EQ(eventlogtest::Sends(), c.mSends);
        for (const eventlogtest::QueuedUpload& q : eventlogtest::Queue()) {
            EXPECT_EQ(q.mUploadName, "elog_up");
            EXPECT_TRUE(TempHas(q.mFile)) << q.mFile;
        }
    }
    eventlogtest::Queue().clear();
}

TEST_F(EventLogStoreTest, TheBudgetKeepsItsLimits) {
    EventLogFileBudget::Create();
    EventLogFileBudget* budget = EventLogFileBudget::Get();
    // Before Initialize both limits are 0: even an empty file is refused.
    EXPECT_FALSE(budget->MakeRoom(0));
    EventLogFileBudget::SetOnOverride(0);
    EXPECT_TRUE(budget->MakeRoom(1 << 30));
    budget->DeleteFileAsync("session_1.estore");
    EXPECT_EQ(budget->GetPendingDeleteCount(), 0);
    EventLogFileBudget::SetOnOverride(1);

    // Start-up: files of an earlier run noted, unclaimed pages and leftovers cleared.
    userFolder.Write("session_5.estore", std::string(100, 's'));
    userFolder.Write("session_5_Page3.epage", std::string(40, 'p'));
    userFolder.Write("session_5_Page9.epage", std::string(60, 'p'));
    userFolder.Write("session_7_Page1.epage", "orphan");
    userFolder.Write("other.epage", "not ours");
    tempFolder.Write("session_5_0.tmpevent", "left");
    ResourceDirectory::RefreshAll();
    budget->Initialize(250, 4, {"session", "menu"});
    EXPECT_TRUE(budget->IsInitialized());
    EXPECT_EQ(budget->GetTotalBytes(), 200u);
    EXPECT_FALSE(UserHas("session_7_Page1.epage"));
    EXPECT_TRUE(UserHas("other.epage"));
    EXPECT_FALSE(TempHas("session_5_0.tmpevent"));

    // Room is made by deleting the oldest page; the storage file never goes.
    EXPECT_TRUE(budget->MakeRoom(50));
    EXPECT_TRUE(budget->MakeRoom(80));
    EXPECT_FALSE(UserHas("session_5_Page3.epage"));
    EXPECT_TRUE(UserHas("session_5_Page9.epage"));
    EXPECT_FALSE(budget->MakeRoom(200));
    EXPECT_TRUE(UserHas("session_5.estore"));
    EXPECT_EQ(budget->GetTotalBytes(), 100u);
    // The file count counts too.
    budget->NoteFile("a.epage", 1);
    budget->NoteFile("b.epage", 1);
    budget->NoteFile("b.epage", 2);  // noted again: its size replaced
    EXPECT_EQ(budget->GetTotalBytes(), 103u);
    EXPECT_TRUE(budget->MakeRoom(1));  // a.epage is not on disk: it stays, b stays, 4 files fit
    budget->NoteFile("c.epage", 1);
    EXPECT_EQ(budget->GetFiles().size(), 4u);

    // Deletes run in the background; the per-frame collection never waits.
    budget->DeleteFileAsync("session_5.estore");
    budget->Update();
    budget->CollectDeletes(true);
    EXPECT_EQ(budget->GetPendingDeleteCount(), 0);
    EXPECT_FALSE(UserHas("session_5.estore"));
    EXPECT_EQ(budget->GetTotalBytes(), 3u + 1u);
}

// At shutdown each store's storage is saved where it lives; one kept only
// in memory has nowhere to go and is left without a word.
TEST_F(EventLogStoreTest, ShutdownSavesTheStoragesThatHaveALocationAndPassesOverTheOthers) {
    EventLog_Store::Create("on disk", UserStorage("kept_1.estore"), {}, {});
    std::unique_ptr<EventStorage> memory(new EventStorage);
    memory->SetName("memory_1.estore");
    EventLog_Store::Create("in memory", std::move(memory), {}, {});
    LogEvent({"shutdown"});
    testsupport::LogCapture log;
    EventLog_Store::ShutdownRegistry();
    EventLog_Store::InitializeRegistry();
    EXPECT_TRUE(UserHas("kept_1.estore"));
    EXPECT_FALSE(UserHas("memory_1.estore"));
    EXPECT_TRUE(log.mLines.empty()) << log.mLines.front();
}

TEST_F(EventLogStoreTest, TheUploaderSendsEarlierRunsAndDeletesOnlyAfterSuccess) {
    EventLogFileBudget::Create();
    EventLogUploader::Create();
    EventLogUploader* uploader = EventLogUploader::Get();
    EventLogFileBudget::Get()->Initialize(1 << 20, 64, {"session"});

    // An earlier run: a written page and an unfinished page in its storage file.
    {
        std::unique_ptr<EventStorage> old = UserStorage("session_10.estore");
        EventLog_Store::Create("old", std::move(old), {}, {});
        LogEvent({"early"});
        StorageOf("old")->ForceFlushPage();
        LogEvent({"late"});
        EventLog_Store::ShutdownRegistry();
        EventLog_Store::InitializeRegistry();
    }
    ASSERT_TRUE(UserHas("session_10.estore"));
    ASSERT_TRUE(UserHas("session_10_Page1.epage"));
    // This run's log.
    EventLog_Store::Create("session_20", UserStorage("session_20.estore"), {}, {});
    LogEvent({"now"});
    StorageOf("session_20")->ForceFlushPage();
    LogEvent({"current"});
    StorageOf("session_20")->Save();

    // Disabled, or offline: nothing.
    uploader->RegisterForUpload("session");
    EXPECT_FALSE(uploader->ProcessLogsForUpload(true));
    uploader->SetUploadEnabled(true);
    EventLogUploader::SetConnectedOverride(0);
    EXPECT_FALSE(uploader->ProcessLogsForUpload(true));
    EventLogUploader::SetConnectedOverride(1);

    // Queue only: true while queued bytes wait.
    EXPECT_TRUE(uploader->ProcessLogsForUpload(true));
    std::set<std::string> files;
    for (const eventlogtest::QueuedUpload& q : eventlogtest::Queue()) {
        files.insert(q.mFile);
        EXPECT_EQ(q.mUploadName, "elog_session");
    }
    EXPECT_EQ(files, (std::set<std::string>{"session_10_0.tmpevent", "session_10.tmpevent", "session_20_0.tmpevent"}));
    EXPECT_EQ(uploader->GetFileState("session_20.estore"), eEventLogUpload_None);  // open: never queued
    EXPECT_EQ(uploader->GetFileState("session_10_Page1.epage"), eEventLogUpload_Queued);
    // Nothing is queued twice in one run.
    const size_t queued = eventlogtest::Queue().size();
    EXPECT_FALSE(uploader->ProcessLogsForUpload(false));
    EXPECT_EQ(eventlogtest::Queue().size(), queued);

    // Completions: success deletes, failure keeps the file and its queued state.
    for (eventlogtest::QueuedUpload& q : eventlogtest::Queue()) {
        const bool fail = q.mFile == "session_20_0.tmpevent";
        EventLogUploader::OnUploadComplete(fail ? String("Http Status: 503") : String(), q.mpUser);
        q.mpCompletion = nullptr;
    }
    eventlogtest::Queue().clear();
    EventLogFileBudget::Get()->CollectDeletes(true);
    EXPECT_FALSE(UserHas("session_10_Page1.epage"));
    EXPECT_FALSE(UserHas("session_10.estore"));
    EXPECT_EQ(uploader->GetFileState("session_10.estore"), eEventLogUpload_Done);
    EXPECT_TRUE(UserHas("session_20_Page1.epage"));
    EXPECT_EQ(uploader->GetFileState("session_20_Page1.epage"), eEventLogUpload_Queued);
    EXPECT_TRUE(UserHas("session_20.estore"));

    // Sending: false once a request started, true when it could not start.
    LogEvent({"more"});
    StorageOf("session_20")->ForceFlushPage();
    EXPECT_FALSE(uploader->ProcessLogsForUpload(false));
    EXPECT_EQ(eventlogtest::Sends(), 1);
    LogEvent({"again"});
    StorageOf("session_20")->ForceFlushPage();
    eventlogtest::SendWorks() = false;
    EXPECT_TRUE(uploader->ProcessLogsForUpload(false));
}

}  // namespace
