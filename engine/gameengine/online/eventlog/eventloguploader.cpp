// EventLogUploader: the registered logs' files to the "eventlog" service.
#include "gameengine/online/eventlog/eventloguploader.h"

#include <cstdio>
#include <memory>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/eventlog/eventlogfilebudget.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventlogstore.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Each registered prefix is matched against the storage files in the user location, and their
// pages are written as JSON temporaries and queued for upload. Two things steer the work: a state
// per file name, which keeps a queued file from being queued again, and a running count of pending
// bytes, which is passed by reference through the calls and triggers a send when it reaches the
// threshold. Completions come back with a ticket naming the source file, which is deleted only on
// success.
EventLogUploader* gUploader = nullptr;
// Negative means no override, so IsConnected asks the platform; 0 and above force the answer.
int32_t gConnectedOverride = -1;

String Lower(String text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
    return text;
}

// Cuts at the last dot only: "a.b.estore" gives "a.b", and a name without a dot comes back whole.
String WithoutExtension(const String& name) {
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

bool IsConnected() {
    if (gConnectedOverride >= 0) return gConnectedOverride != 0;
    QVPlatform* platform = QVPlatform::Get();
    // No platform object counts as offline.
    return platform && platform->IsConnectedToInternet();
}

// The name a completion reports on, owned by the request until it completes.
struct UploadTicket {
    String mFileName;
};

}  // namespace

void EventLogUploader::Create() {
    if (!gUploader) gUploader = new EventLogUploader;
}

void EventLogUploader::Destroy() {
    delete gUploader;
    gUploader = nullptr;
}

EventLogUploader* EventLogUploader::Get() { return gUploader; }

void EventLogUploader::SetConnectedOverride(int32_t connected) { gConnectedOverride = connected; }

bool EventLogUploader::RegisterForUpload(const String& prefix) {
    mRegisteredLogs.insert(prefix);
    return true;
}

int32_t EventLogUploader::GetFileState(const String& fileName) {
    os::ScopedLock lock(mLock);
    auto it = mUploadStates.find(fileName);
    // A name never recorded reads as None, which is what makes a file eligible for queueing.
    return it == mUploadStates.end() ? eEventLogUpload_None : it->second;
}

void EventLogUploader::SetFileState(const String& fileName, int32_t state) {
    os::ScopedLock lock(mLock);
    mUploadStates[fileName] = state;
}

uint64_t EventLogUploader::WriteJsonPage(ResourceConcreteLocation* location, const String& name,
                                         EventStorage& storage, int32_t pageIndex) {
    if (!location) return 0;
    const Ptr<DataStream> destination =
        ResourceConcreteLocation::OpenResource(location, name, kResourceStreamWrite);
    MetaStream_JSON stream;
    if (!destination || !stream.Attach(destination, MetaStream::eMode_Write, nullptr)) return 0;
    bool ok = false;
    // A negative index selects the storage's current page, any other a flushed one. A page that
    // cannot be loaded leaves ok false and ends in the failure branch.
    if (pageIndex < 0) {
        ok = storage.SerializeCurrentPage(&stream);
    } else if (EventStoragePage* page = storage.LoadPage(pageIndex)) {
        ok = page->Serialize(&stream) == 1;
    }
    if (!ok) {
        // On failure the stream is detached instead of closed, and the 0 returned keeps callers
        // from queueing the file.
        stream.DetachFinishedStream(nullptr);
        return 0;
    }
    return stream.Close();
}

void EventLogUploader::SendIfPending(uint64_t& pending, uint64_t threshold) {
    // With threshold 1 anything pending is sent. With 51200, pages of 30000 and 25000 bytes wait
    // after the first and go at 55000. The count is reset only if the send started, so a refused
    // batch is tried again at the next call.
    if (pending == 0 || pending < threshold) return;
    if (SendQueuedFiles()) pending = 0;
}

bool EventLogUploader::QueueTemporary(ResourceConcreteLocation* temp, const String& tempName,
                                      const String& uploadName, const String& fileName) {
    // Once QueueFile accepts, the ticket belongs to the request and OnUploadComplete deletes it;
    // if it refuses, no completion will come and it is deleted here.
    auto* ticket = new UploadTicket{fileName};
    if (!QueueFile(temp, tempName, uploadName, &EventLogUploader::OnUploadComplete, ticket)) {
        delete ticket;
        return false;
    }
    return true;
}

void EventLogUploader::UploadStorageFile(const String& prefix, const String& fileName, EventStorage& storage,
                                         bool open, bool sendAtEnd, uint64_t& pending) {
    Ptr<ResourceConcreteLocation> temp;
    if (!EventLogFileBudget::GetTempLocation(temp)) return;
    const String uploadName = Lower("elog_" + prefix);
    const String base = Lower(WithoutExtension(fileName));
    DCArray<EventStorage::PageEntry>& pages = storage.GetFlushedPages();
    for (int32_t i = 0; i < pages.GetSize(); ++i) {
        EventStoragePage* page = storage.LoadPage(i);
        if (!page) continue;
        const String& pageName = page->mFlushedNameOnDisk;
        // The state is kept under the page's own file name, not the temporary's. Unnamed pages are
        // skipped, as are those already queued or done.
        if (!pageName.empty() && GetFileState(pageName) == eEventLogUpload_None) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "_%d.tmpevent", int(i));
            const String tempName = base + suffix;
            const uint64_t size = WriteJsonPage(temp.get(), tempName, storage, i);
            // The state changes only after the temporary was written and queued, so a page that
            // failed at either step stays None and is taken up by a later pass.
            if (size != 0 && QueueTemporary(temp.get(), tempName, uploadName, pageName)) {
                pending += size;
                SetFileState(pageName, eEventLogUpload_Queued);
            }
        }
        SendIfPending(pending, kSendThreshold);
    }
    // The current page of an open storage is still being filled, so it is left out. For a closed
    // one it is sent under the storage file's name, and its completion therefore deletes the
    // storage file itself.
    if (!open && GetFileState(fileName) == eEventLogUpload_None) {
        if (storage.HasCurrentPage()) {
            const String tempName = base + ".tmpevent";
            const uint64_t size = WriteJsonPage(temp.get(), tempName, storage, -1);
            if (size != 0 && QueueTemporary(temp.get(), tempName, uploadName, fileName)) {
                pending += size;
                SetFileState(fileName, eEventLogUpload_Queued);
            }
        } else {
            // With no current page there is nothing to send for the storage file, so it is
            // finished at once and no completion is needed to delete it.
            SetFileState(fileName, eEventLogUpload_Done);
            if (EventLogFileBudget* budget = EventLogFileBudget::Get()) budget->DeleteFileAsync(fileName);
        }
    }
    if (sendAtEnd) SendIfPending(pending, 1);
}

void EventLogUploader::UploadLog(const String& prefix, bool sendAtEnd, uint64_t& pending) {
    EventLoggerSuppressScope quiet;
    Ptr<ResourceConcreteLocation> user;
    if (EventLogFileBudget::GetUserLocation(user)) {
        Set<String> stores;
        const String pattern = prefix + "*.estore";
        user->GetResourceNames(stores, &pattern);
        for (const String& name : stores) {
            // Stores are found by file name without extension, so "session_1.estore" belongs to
            // the live store registered as "session_1". A match with a storage is uploaded as
            // open, anything retrieved from the cache as closed.
            const String base = WithoutExtension(name);
            EventLog_Store* store = EventLog_Store::Find(base);
            // Earlier runs' storages come through the object cache.
            Handle<EventStorage> earlier;
            if (!store)
                ObjCacheMgr::RetrieveObject(earlier, user->GetAddress().MakeChild(Symbol(name)),
                                            GetMetaClassDescription<EventStorage>());
            if (store && store->GetStorage()) {
                UploadStorageFile(prefix, name, *store->GetStorage(), true, false, pending);
            } else if (EventStorage* storage = earlier.IsEmpty() ? nullptr : earlier.GetObject()) {
                UploadStorageFile(prefix, name, *storage, false, false, pending);
            } else if (EventLogFileBudget* budget = EventLogFileBudget::Get()) {
                // A storage that cannot be read goes with all its pages.
                budget->DeleteFileAsync(name);
                Set<String> pages;
                const String pagePattern = base + "*.epage";
                user->GetResourceNames(pages, &pagePattern);
                for (const String& page : pages)
                    budget->DeleteFileAsync(page);
            }
            SendIfPending(pending, kSendThreshold);
        }
    }
    if (sendAtEnd) SendIfPending(pending, 1);
}

bool EventLogUploader::ProcessLogsForUpload(bool queueOnly) {
    if (!mbUploadEnabled || !IsConnected()) return false;
    mbUploading = true;
    uint64_t pending = 0;
    // The count carries over from one prefix to the next, so small logs share a batch.
    for (const String& prefix : mRegisteredLogs)
        UploadLog(prefix, false, pending);
    // Queue-only holds back just this last send; batches that reached the threshold inside
    // UploadLog have already been sent.
    if (pending > 0 && !queueOnly) SendIfPending(pending, 1);
    mbUploading = false;
    // A successful send has reset the count to 0, so true means bytes remain unsent, either by
    // request or because the send did not start.
    return pending > 0;
}

void EventLogUploader::OnUploadComplete(const String& result, void* user) {
    auto* ticket = static_cast<UploadTicket*>(user);
    if (!ticket) return;
    if (result.empty()) {
        // The uploader may already be destroyed when a completion arrives; the file is still
        // deleted then, and only the state is not recorded.
        if (gUploader) gUploader->SetFileState(ticket->mFileName, eEventLogUpload_Done);
        // Deleted only once the service has it.
        if (EventLogFileBudget* budget = EventLogFileBudget::Get())
            budget->DeleteFileAsync(ticket->mFileName);
    }
    // Freed on failure too, since the request reports once and the ticket has no other owner.
    delete ticket;
}
