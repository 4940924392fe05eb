// EventLogUploader's transport: the queued files go to the "eventlog"
// service as deferred uploads of the network resource manager. Each queued
// file keeps the uploader's completion in an UploadCall until the manager
// settles its record (on whichever thread the request completes) or shutdown
// settles it as failed.
#include "gameengine/online/eventlog/eventloguploader.h"

#include <mutex>
#include <set>

#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// While mpQueue is set, QueueFile and SendQueuedFiles both go to this transport and never reach
// the manager. It is read without a lock.
EventLogUploadTransport gTestTransport;

struct UploadCall {
    EventLogUploadTransport::Completion mpCompletion = nullptr;
    void* mpUser = nullptr;
};

std::mutex gCallsLock;
// Calls not yet settled. OnRecordSettled and SettleOutstandingUploads each take a call out under
// gCallsLock before completing and deleting it, so only one of them gets it.
std::set<UploadCall*> gCalls;

void OnRecordSettled(NetworkResourceInfo*, const String& result, void* user) {
    auto* call = static_cast<UploadCall*>(user);
    {
        std::lock_guard<std::mutex> lock(gCallsLock);
        // Looks up the pointer's value without dereferencing it, as shutdown may have deleted the
        // call.
        if (!gCalls.erase(call)) return;  // already settled at shutdown
    }
    // Runs outside gCallsLock, which is not recursive: a completion that queues another file would
    // otherwise deadlock.
    if (call->mpCompletion) call->mpCompletion(result, call->mpUser);
    delete call;
}

}  // namespace

void EventLogUploader::SetTransportForTest(const EventLogUploadTransport& transport) {
    gTestTransport = transport;
}

bool EventLogUploader::QueueFile(ResourceConcreteLocation* location, const String& fileName,
                                 const String& uploadName, EventLogUploadTransport::Completion completion,
                                 void* user) {
    // No UploadCall is made on this path, so SettleOutstandingUploads neither settles nor counts
    // these files.
    if (gTestTransport.mpQueue)
        return gTestTransport.mpQueue(location, fileName, uploadName, completion, user);
    NetworkResourceManager* manager = NetworkResourceManager::Get();
    if (!manager || !location || fileName.empty()) return false;
    auto* call = new UploadCall{completion, user};
    {
        // Registered before the manager sees it: the request may complete on another thread before
        // QueueResourceUpload returns, and OnRecordSettled ignores unlisted calls.
        std::lock_guard<std::mutex> lock(gCallsLock);
        gCalls.insert(call);
    }
    const ResourceAddress address(location->GetAddress().MakeChildString(fileName));
    if (manager->QueueResourceUpload(address, uploadName, true, eNetworkService_EventLog, &OnRecordSettled,
                                     call))
        return true;
    {
        std::lock_guard<std::mutex> lock(gCallsLock);
        gCalls.erase(call);
    }
    // A refused file is reported by the false return; this path does not run the completion.
    delete call;
    return false;
}

bool EventLogUploader::SendQueuedFiles() {
    if (gTestTransport.mpQueue) return gTestTransport.mpSendPending && gTestTransport.mpSendPending();
    NetworkResourceManager* manager = NetworkResourceManager::Get();
    return manager && manager->UploadPendingObjects(nullptr, nullptr);
}

int32_t EventLogUploader::SettleOutstandingUploads(const char* reason) {
    std::set<UploadCall*> calls;
    {
        std::lock_guard<std::mutex> lock(gCallsLock);
        // Files queued by the completions below land in the emptied gCalls, outside this pass and
        // its count.
        calls.swap(gCalls);
    }
    for (UploadCall* call : calls) {
        if (call->mpCompletion) call->mpCompletion(String(reason), call->mpUser);
        delete call;
    }
    return int32_t(calls.size());
}
