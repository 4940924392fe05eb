// EventLogTest: the event logger made, "<User>/" and "<Temp>/" over
// temporary folders, a job scheduler for the delete jobs, and a recording
// upload transport in place of the network documents.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/stream/chunkcodec.h"
#include "script/scripttest.h"

namespace eventlogtest {

// Runs event logger tests against temporary folders and a fake transport that queues uploads
// instead of sending them. SetUp builds the services and points the uploader at QueueUpload and
// SendPending; a test then logs events, inspects the queue and can finish an upload by calling the
// stored completion with its stored user pointer. The queue, send count and send result are
// statics that outlive a single test, so SetUp resets them. TearDown destroys the services first,
// then fails whatever is still queued.
struct QueuedUpload {
    std::string mFile;
    std::string mUploadName;
    EventLogUploadTransport::Completion mpCompletion;
    void* mpUser;
};

// A static inside an inline function gives one queue to every source file that includes this
// header.
inline std::vector<QueuedUpload>& Queue() {
    static std::vector<QueuedUpload> queue;
    return queue;
}
inline int& Sends() {
    static int sends = 0;
    return sends;
}
// Set to false to make later SendPending calls report failure.
inline bool& SendWorks() {
    static bool works = true;
    return works;
}

// Accepts every upload and ignores the location. The strings are copied, so an entry stays
// readable after the caller's are gone; the completion is only stored, not called.
inline bool QueueUpload(ResourceConcreteLocation*, const String& file, const String& uploadName,
                        EventLogUploadTransport::Completion completion, void* user) {
    Queue().push_back({file.c_str(), uploadName.c_str(), completion, user});
    return true;
}
// Counts attempts, not successes: two calls with SendWorks() false leave Sends() at 2.
inline bool SendPending() {
    ++Sends();
    return SendWorks();
}

// The object cache without the engine around it.
class QuietCacheEnvironment : public ObjCacheEnvironment {
public:
    void DetachScriptObject(HandleObjectInfo*) override {}
};

}  // namespace eventlogtest

class EventLogTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        scheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(scheduler->ok);
        // Storages and pages are objects of the cache.
        ASSERT_TRUE(HandleObjectTable::Initialize());
        // The cache keeps no ownership of its environment here: that is a fixture member, which
        // outlives the delete in TearDown.
        cache = new ObjCacheMgr(&cacheEnvironment);
        Codec::Initialize();
        user = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), userFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("user"), 0, user.get());
        temp = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"), tempFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("temp"), 0, temp.get());
        EventLogger::Create();
        EventStorage::SetSessionID(1234);
        // Entries left by an earlier test would otherwise be counted as this one's uploads.
        eventlogtest::Queue().clear();
        eventlogtest::Sends() = 0;
        eventlogtest::SendWorks() = true;
        EventLogUploadTransport transport;
        transport.mpQueue = &eventlogtest::QueueUpload;
        transport.mpSendPending = &eventlogtest::SendPending;
        EventLogUploader::SetTransportForTest(transport);
        EventLogUploader::SetConnectedOverride(1);
        EventLogFileBudget::SetOnOverride(1);
    }
    void TearDown() override {
        EventLog_Store::ShutdownRegistry();
        EventLogFileBudget::Destroy();
        EventLogUploader::Destroy();
        EventLogger::Destroy();
        delete cache;
        cache = nullptr;
        HandleObjectTable::Shutdown();
        // Completions never run: their tickets go with the queue.
        for (eventlogtest::QueuedUpload& q : eventlogtest::Queue())
            if (q.mpCompletion) q.mpCompletion("Http Status: 500", q.mpUser);
        // A test that runs a completion itself must also remove the entry or null its
        // mpCompletion, or the loop above calls it again with the same user pointer.
        eventlogtest::Queue().clear();
        // The overrides are process-wide, so the default transport and -1 undo what SetUp
        // installed.
        EventLogUploader::SetTransportForTest(EventLogUploadTransport());
        EventLogUploader::SetConnectedOverride(-1);
        EventLogFileBudget::SetOnOverride(-1);
        user.Clear();
        temp.Clear();
        scheduler.reset();
        ScriptTest::TearDown();
    }

    // One delivered event with integer values under the keys.
    static void LogEvent(std::initializer_list<const char*> keys, int64_t value = 1) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        for (const char* key : keys)
            EventLogger::AddInteger(Symbol(String(key)), value, 10, eEventMerge_Add);
        EventLogger::EndEvent();
    }
    bool UserHas(const std::string& name) { return userFolder.Exists(name); }
    bool TempHas(const std::string& name) { return tempFolder.Exists(name); }

    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
    eventlogtest::QuietCacheEnvironment cacheEnvironment;
    // Owned by the fixture, and deleted before the handle table shuts down.
    ObjCacheMgr* cache = nullptr;
    restest::TempFolder userFolder;
    restest::TempFolder tempFolder;
    Ptr<ResourceConcreteLocation> user;
    Ptr<ResourceConcreteLocation> temp;
};
