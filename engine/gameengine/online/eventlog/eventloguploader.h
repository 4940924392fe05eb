// EventLogUploader: sends the event-log files of every registered log
// prefix to the "eventlog" service once a script has enabled uploads and
// the machine is online: each written page, and the unfinished page of a
// log from an earlier run, goes as a JSON object stream in a temporary file
// of "<Temp>/" as document "elog_" + prefix. A file is deleted only after
// its upload succeeded; a failed one stays on disk for the next run.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "gameengine/core/base/string.h"
#include "platform/os/sync.h"

class EventStorage;
class EventStoragePage;
class ResourceConcreteLocation;

enum EventLogUploadState : int32_t {
    eEventLogUpload_None = 0,
    eEventLogUpload_Queued = 1,
    eEventLogUpload_Done = 2,
};

// A stand-in for the network resource manager (test double's entry, see
// EventLogUploader::SetTransportForTest). The completion gets the result
// text (empty on success) and the user data.
struct EventLogUploadTransport {
    using Completion = void (*)(const String& result, void* user);
    // Queues the file of the location as document `uploadName` for the
    // "eventlog" service, sent later; true when queued.
    bool (*mpQueue)(ResourceConcreteLocation* location, const String& fileName, const String& uploadName,
                    Completion completion, void* user) = nullptr;
    // Sends what is queued; true when a request was started.
    bool (*mpSendPending)() = nullptr;
};

class EventLogUploader {
public:
    static constexpr uint64_t kSendThreshold = 51200;
    static constexpr uint32_t kLockSpinCount = 4000;

    static void Create();
    static void Destroy();
    static EventLogUploader* Get();

    // ---- the transport (eventloguploadnetwork.cpp) ----------------------
    // Queues the file of the location as document `uploadName` of a deferred
    // upload to the "eventlog" service of the network resource manager; the
    // manager deletes the file once the request has settled. False without
    // a manager, location or file name.
    static bool QueueFile(ResourceConcreteLocation* location, const String& fileName,
                          const String& uploadName, EventLogUploadTransport::Completion completion,
                          void* user);
    // Sends what is queued (`UploadPendingObjects`); true when a request was started.
    static bool SendQueuedFiles();
    // Settles every upload still queued or in flight as failed with `reason`
    // (shutdown step "30", after the HTTP client and the manager have gone),
    // so no ticket is left behind and the files stay for the next run. How
    // many were settled.
    static int32_t SettleOutstandingUploads(const char* reason);
    // Test double's entry: a transport whose functions answer instead of the
    // network resource manager (an empty one: the manager again).
    static void SetTransportForTest(const EventLogUploadTransport& transport);
    // The platform's connectivity: -1 the platform, 0 off, 1 on.
    // Test double's entry: the engine never calls this; tests inject a forced connectivity.
    static void SetConnectedOverride(int32_t connected);

    void SetUploadEnabled(bool enabled) { mbUploadEnabled = enabled; }
    // Test double's entry: the engine never calls this; tests read the uploader's state through it.
    bool IsUploadEnabled() const { return mbUploadEnabled; }
    bool IsUploading() const { return mbUploading; }

    bool RegisterForUpload(const String& prefix);
    // Test double's entry: the engine never calls this; tests read the uploader's state through it.
    const std::set<String>& GetRegisteredLogs() const { return mRegisteredLogs; }
    // True when bytes were queued and are still waiting to be sent.
    bool ProcessLogsForUpload(bool queueOnly);
    void UploadLog(const String& prefix, bool sendAtEnd, uint64_t& pending);
    void UploadStorageFile(const String& prefix, const String& fileName, EventStorage& storage, bool open,
                           bool sendAtEnd, uint64_t& pending);

    int32_t GetFileState(const String& fileName);
    void SetFileState(const String& fileName, int32_t state);

    // Writes a page as a JSON object stream to a name of the location; its
    // size, 0 when it could not be written.
    static uint64_t WriteJsonPage(ResourceConcreteLocation* location, const String& name,
                                  EventStorage& storage, int32_t pageIndex);

    // The per-file completion: success marks it done and deletes it;
    // failure leaves it queued (not tried again this run) and on disk.
    static void OnUploadComplete(const String& result, void* user);

private:
    EventLogUploader() = default;
    bool QueueTemporary(ResourceConcreteLocation* temp, const String& tempName, const String& uploadName,
                        const String& fileName);
    void SendIfPending(uint64_t& pending, uint64_t threshold);

    bool mbUploadEnabled = false;
    bool mbUploading = false;
    std::set<String> mRegisteredLogs;
    std::map<String, int32_t> mUploadStates;
    os::CriticalSection mLock{kLockSpinCount};
};
