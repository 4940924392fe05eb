// EventLogFileBudget: the byte and file limits of the event-log files.
#include "gameengine/online/eventlog/eventlogfilebudget.h"

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/online/eventlog/eventstorage.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/locations/deletejob.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Keeps the event-log files in the user location within a byte limit and a file limit. Initialize
// scans the location and builds the list of counted files, NoteFile adds or resizes entries, and
// MakeRoom deletes page files when a new file would not fit. DeleteFileAsync hands a deletion to a
// background job, and its entry leaves the list only when CollectLocked picks up the finished job.
// The total, the file list and the pending jobs are shared under mLock, and mTotalBytes must stay
// the sum of the listed sizes.
EventLogFileBudget* gBudget = nullptr;
// Below 0 the tunable decides, 0 forces the budget off and a positive value forces it on.
int32_t gOnOverride = -1;

String Extension(const String& name) {
    // Only the last dot counts: "a.b.epage" gives "epage" here and "a.b" in WithoutExtension. A
    // name without a dot gives an empty extension there and is returned whole by the other.
    const size_t dot = name.rfind('.');
    return dot == String::npos ? String() : name.substr(dot + 1);
}

String WithoutExtension(const String& name) {
    const size_t dot = name.rfind('.');
    return dot == String::npos ? name : name.substr(0, dot);
}

bool StartsWith(const String& text, const String& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

uint64_t LengthOf(ResourceConcreteLocation* location, const String& name) {
    const Ptr<DataStream> stream = location->OpenStream(Symbol(name), kResourceStreamRead, 0);
    // A file that cannot be opened counts as 0 bytes, but Initialize still notes it, so it uses up
    // one of the allowed files.
    if (!stream) return 0;
    DataStreamInfo info;
    stream->GetInfo(info, kDataStreamInfo_Size);
    return info.mSize;
}

// A page still being written in the background finishes before its file is
// deleted: deleted first, the write would bring the file back unnoted.
void WaitForPageSave(ResourceConcreteLocation* location, const String& name) {
    HandleBase handle;
    ObjCacheMgr::FindCachedObject(handle, location->GetAddress().MakeChild(Symbol(name)));
    HandleObjectInfo* info = handle.GetObjectInfo();
    // There is nothing to wait for when the cache has no such object or holds another type. The
    // type check also makes the static_cast below valid.
    if (!info || info->mpType != GetMetaClassDescription<EventStoragePage>()) return;
    if (auto* page = static_cast<EventStoragePage*>(info->GetLoadedObject())) page->WaitForSave();
}

}  // namespace

void EventLogFileBudget::Create() {
    if (!gBudget) gBudget = new EventLogFileBudget;
}

void EventLogFileBudget::Destroy() {
    if (!gBudget) return;
    // Waits for every pending delete job before the object that holds their handles is deleted.
    gBudget->CollectDeletes(true);
    delete gBudget;
    gBudget = nullptr;
}

EventLogFileBudget::~EventLogFileBudget() = default;

EventLogFileBudget* EventLogFileBudget::Get() { return gBudget; }

bool EventLogFileBudget::IsOn() { return gOnOverride >= 0 ? gOnOverride != 0 : Tunables::gEventLoggingEnabled.Get(); }

void EventLogFileBudget::SetOnOverride(int32_t on) { gOnOverride = on; }

bool EventLogFileBudget::GetUserLocation(Ptr<ResourceConcreteLocation>& out) {
    out = ResourceConcreteLocation::Find(Symbol("<User>/"));
    return out != nullptr;
}

bool EventLogFileBudget::GetTempLocation(Ptr<ResourceConcreteLocation>& out) {
    out = ResourceConcreteLocation::Find(Symbol("<Temp>/"));
    return out != nullptr;
}

void EventLogFileBudget::Initialize(uint64_t maxBytes, uint64_t maxFiles, const std::vector<String>& prefixes) {
    // NoteFile takes mLock again while it is held here, so the lock has to be re-entrant.
    os::ScopedLock lock(mLock);
    mTotalBytes = 0;
    mMaxBytes = maxBytes;
    mMaxFiles = maxFiles;
    mFiles.clear();
    Ptr<ResourceConcreteLocation> user;
    // Without a user location the new limits are kept and the list stays empty, but mbInitialized
    // is not set by this call. Until it is set, Update collects nothing, while MakeRoom and
    // Destroy still can.
    if (!GetUserLocation(user)) return;
    Ptr<ResourceConcreteLocation> temp;
    GetTempLocation(temp);
    for (const String& prefix : prefixes) {
        std::vector<String> bases;
        Set<String> stores;
        const String storePattern = prefix + "*.estore";
        user->GetResourceNames(stores, &storePattern);
        for (const String& name : stores) {
            if (!user->HasResource(Symbol(name))) continue;
            NoteFile(name, LengthOf(user.get(), name));
            bases.push_back(WithoutExtension(name));
        }
        Set<String> pages;
        const String pagePattern = prefix + "*.epage";
        user->GetResourceNames(pages, &pagePattern);
        for (const String& name : pages) {
            bool claimed = false;
            // A page belongs to a store when its name begins with the store's base name:
            // "run1.estore" claims "run1_0.epage", and "run12.epage" as well. A page that no store
            // of this prefix claims is deleted rather than counted.
            for (const String& base : bases)
                if (StartsWith(name, base)) claimed = true;
            if (claimed)
                NoteFile(name, LengthOf(user.get(), name));
            else
                user->DeleteResource(Symbol(name));
        }
        if (temp) {
            Set<String> leftovers;
            const String tempPattern = prefix + "*.tmpevent";
            temp->GetResourceNames(leftovers, &tempPattern);
            for (const String& name : leftovers)
                temp->DeleteResource(Symbol(name));
        }
    }
    mbInitialized = true;
}

void EventLogFileBudget::Update() {
    if (mbInitialized) CollectDeletes(false);
}

bool EventLogFileBudget::FitsLocked(uint64_t bytes) const {
    // The new file itself counts: with a limit of 3 files, two listed files leave room for one
    // more and three leave none. Both limits are inclusive. The caller must hold mLock.
    return mTotalBytes + bytes <= mMaxBytes && uint64_t(mFiles.size()) + 1 <= mMaxFiles;
}

// Answers whether a new file of this size may be written. It says yes without checking when the
// budget is off or an upload is running. Otherwise it first waits for the pending deletes, which
// may free enough, and only then deletes pages itself. It reserves nothing: the file counts once
// NoteFile is called.
bool EventLogFileBudget::MakeRoom(int32_t bytes) {
    if (!IsOn()) return true;
    if (EventLogUploader* uploader = EventLogUploader::Get())
        if (uploader->IsUploading()) return true;
    const uint64_t size = uint64_t(int64_t(bytes));  // widened with sign, as the callers pass it
    os::ScopedLock lock(mLock);
    if (FitsLocked(size)) return true;
    CollectLocked(true);
    Ptr<ResourceConcreteLocation> user;
    if (GetUserLocation(user)) {
        // Goes through the files in list order and stops as soon as the request fits. With a limit
        // of 1000 bytes, 900 in use and 300 asked for, deleting a page of 150 leaves 750, still
        // too much; deleting the next one of 200 leaves 550, and 850 fits.
        for (auto it = mFiles.begin(); it != mFiles.end() && !FitsLocked(size);) {
            if (Extension(it->mName) != "epage") {
                ++it;  // storage files are never deleted to make room
                continue;
            }
            WaitForPageSave(user.get(), it->mName);
            if (user->DeleteResource(Symbol(it->mName))) {
                mTotalBytes -= it->mSize;
                it = mFiles.erase(it);
            } else {
                // A page that could not be deleted stays listed and counted, and the next one is
                // tried.
                ++it;
            }
        }
    }
    return FitsLocked(size);
}

void EventLogFileBudget::NoteFile(const String& name, uint64_t size) {
    os::ScopedLock lock(mLock);
    for (FileEntry& entry : mFiles)
        if (entry.mName == name) {
            // Noting a known name replaces its size instead of counting the file twice: with a
            // total of 500, a file going from 200 to 150 gives 500 + 150 - 200 = 450.
            mTotalBytes = mTotalBytes + size - entry.mSize;
            entry.mSize = size;
            return;
        }
    mTotalBytes += size;
    mFiles.push_back({name, size});
}

void EventLogFileBudget::DeleteFileAsync(const String& name) {
    if (!IsOn()) return;
    Ptr<ResourceConcreteLocation> user;
    if (!GetUserLocation(user)) return;
    DeleteJobRequest request;
    request.mpLocation = user;
    request.mName = name;
    JobHandleBase handle = DeleteJob::Create(request, 0);
    // The lock covers only the queue, not the creation of the job. Until the job is collected the
    // file still counts towards both limits.
    os::ScopedLock lock(mLock);
    mPendingDeletes.push_back(handle);
}

void EventLogFileBudget::CollectDeletes(bool wait) {
    os::ScopedLock lock(mLock);
    CollectLocked(wait);
}

void EventLogFileBudget::CollectLocked(bool wait) {
    while (!mPendingDeletes.empty()) {
        JobHandleBase& handle = mPendingDeletes.front();
        if (wait) JobScheduler::Wait(handle);
        // Jobs are collected strictly from the front, so without waiting, one unfinished job also
        // holds back finished ones behind it until a later call.
        if (!handle.IsComplete()) return;
        // The job's record names the file, deleted or not: it leaves the list either way.
        if (auto* request = static_cast<DeleteJobRequest*>(handle.GetSingleJobResultData())) {
            // A name that is no longer listed changes nothing, so the total is reduced at most
            // once for an entry.
            for (auto it = mFiles.begin(); it != mFiles.end(); ++it)
                if (it->mName == request->mName) {
                    mTotalBytes -= it->mSize;
                    mFiles.erase(it);
                    break;
                }
        }
        mPendingDeletes.pop_front();
    }
}

uint64_t EventLogFileBudget::GetTotalBytes() {
    os::ScopedLock lock(mLock);
    return mTotalBytes;
}

std::vector<EventLogFileBudget::FileEntry> EventLogFileBudget::GetFiles() {
    os::ScopedLock lock(mLock);
    // Returns a copy made under the lock, so the caller can go through it while the list changes.
    return std::vector<FileEntry>(mFiles.begin(), mFiles.end());
}

int32_t EventLogFileBudget::GetPendingDeleteCount() {
    os::ScopedLock lock(mLock);
    return int32_t(mPendingDeletes.size());
}
