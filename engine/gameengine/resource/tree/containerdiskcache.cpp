// ContainerDiskCache: copies of containers in the disk-cache folder
// "<DiskCache>/", made within a service call or in the background, kept
// across runs and found again by name.
#include "gameengine/resource/tree/containerdiskcache.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/file.h"
#include "platform/os/thread.h"

namespace {

// Initialize creates the location under this name and FindLocation looks it up by the same name,
// so the two must agree.
constexpr char kLocationName[] = "<DiskCache>/";
constexpr char kFolderName[] = "Quorvane/DiskCache/";
// Marks a copy in progress. Scan deletes whatever ends with it, so no finished file may carry this
// ending.
constexpr char kTempSuffix[] = ".temp";

enum EntryState : int32_t {
    eEntry_Idle = 0,  // waiting, or failed
    eEntry_Copying = 1,
    eEntry_Cached = 2,
};

// Written and read on the main thread; the destructor of a container view
// on another thread never looks at it.
std::atomic<ContainerDiskCache*> gpInstance{nullptr};
// Null selects os::GetFreeSpace in MakeRoom.
ContainerDiskCache::FreeSpaceQuery gpFreeSpaceQuery = nullptr;

// With a page of P bytes, 0 stays 0, 1 and P both give P, and P + 1 gives 2P.
uint64_t RoundUpToPages(uint64_t size) {
    const uint64_t page = ContainerDiskCache::kPageBytes;
    return (size + page - 1) / page * page;
}

// Keeps the manager's own calls apart from the ones their side effects make
// (a container view released while the manager drops a stream).
struct BusyScope {
    // A depth rather than a flag, because the scopes nest: RemoveRequest may run inside Update,
    // and leaving the inner one must not make the manager look idle.
    explicit BusyScope(int32_t* depth) : mpDepth(depth) { ++*mpDepth; }
    ~BusyScope() { --*mpDepth; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    int32_t* mpDepth;
};

}  // namespace

// One registered container.
struct ContainerDiskCacheEntry {
    // The entry refers to its container for as long as it exists, which is why closed containers
    // are recognised by their open-stream count and not by their destruction.
    Ptr<DataStreamContainerImpl> mpImpl;
    Ptr<DataStream> mpSource;
    int32_t mMode = 2;
    String mFileName;
    String mTempName;
    Symbol mFileSymbol;
    uint32_t mCheck = 0;
    int32_t mState = eEntry_Idle;
    bool mbRemoved = false;  // removed while its synchronous copy was in hand

    // Touched by the completion callbacks, which run on the main thread.
    std::atomic<int32_t> mOutstanding{0};
    // Raised by a completion callback before it lowers mOutstanding, so once Step sees no transfer
    // outstanding it also sees every error.
    std::atomic<int32_t> mErrors{0};

    // Two page-sized halves: while one is being written, the next page is read into the other.
    uint8_t* mpBuffer = nullptr;
    uint32_t mHalf = 0;  // offset of the half written next
    uint64_t mPosition = 0;
    uint64_t mSize = 0;
    // Size of the latest read. OnReadDone compares the bytes moved with it, and Step pads the rest
    // of the page from it, so it must not change between the two.
    uint32_t mReadAsked = 0;
    Ptr<DataStream> mpDestination;
    DataStreamTransferHandle mRead;
    DataStreamTransferHandle mWrite;
    JobCallbackRef mReadCallback;
    JobCallbackRef mWriteCallback;
};

namespace {

// The completion callbacks: a transfer that failed or moved fewer bytes
// than asked is an error of the copy.
void OnReadDone(void* user) {
    auto* entry = static_cast<ContainerDiskCacheEntry*>(user);
    const DataStreamOp* op = entry->mRead.GetResultData();
    // The error is counted before the transfer stops being outstanding; the other way round, Step
    // could take a failed page for a good one.
    if (entry->mRead.GetResult() != eJobResult_Ok || !op || op->mDone != entry->mReadAsked)
        entry->mErrors.fetch_add(1, std::memory_order_relaxed);
    entry->mOutstanding.fetch_sub(1, std::memory_order_acq_rel);
}

void OnWriteDone(void* user) {
    auto* entry = static_cast<ContainerDiskCacheEntry*>(user);
    const DataStreamOp* op = entry->mWrite.GetResultData();
    // Every write is a full page, the last one included, so any other count is a failure.
    if (entry->mWrite.GetResult() != eJobResult_Ok || !op || op->mDone != ContainerDiskCache::kPageBytes)
        entry->mErrors.fetch_add(1, std::memory_order_relaxed);
    entry->mOutstanding.fetch_sub(1, std::memory_order_acq_rel);
}

// Counts a started transfer as outstanding until its completion arrives
// through the main thread's queue. When it cannot be queued, the transfer
// still uses the entry's buffer, so it is waited for here and fails the step.
bool Track(ContainerDiskCacheEntry* entry, const JobHandleBase& transfer, JobCallbackRef& slot,
           JobCallbackFunction done) {
    // Counted before the callback is registered, so a completion can never lower the count below
    // what was started.
    entry->mOutstanding.fetch_add(1, std::memory_order_acq_rel);
    JobCallbackQueues::Register(slot, transfer, done, entry, 0);
    // An empty slot after Register means the callback was not queued.
    if (slot) return true;
    JobScheduler::Wait(transfer);
    entry->mOutstanding.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

bool ReadExactly(const Ptr<DataStream>& stream, uint8_t* buffer, uint32_t size, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = offset;
    op.mPriority = eDataStreamPriority_High;
    // A short read counts as a failure, since the caller would otherwise compute its check over
    // stale buffer bytes.
    return stream->Read(op) && op.mDone == size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and names

bool ContainerDiskCache::Initialize(const String& folder) {
    // A second call ignores its folder and only reports whether the first one left the cache
    // usable.
    if (ContainerDiskCache* existing = Get()) return !existing->mbDisabled;
    auto* cache = new (std::nothrow) ContainerDiskCache();
    if (!cache) {
        ResourceLog("ContainerDiskCache: no memory for the manager");
        return false;
    }
    String path = folder.empty() ? GetDefaultFolder() : folder;
    path.ReplaceBackslashes();
    if (path.empty() || path.back() != '/') path += '/';
    os::FileAttributes attributes;
    if (!os::CreateFolders(path.c_str()) || !os::GetFileAttributes(path.c_str(), &attributes) ||
        !attributes.isDirectory) {
        ResourceLog("ContainerDiskCache: the folder %s cannot be created; the disk cache is off",
                    path.c_str());
        // The disabled manager is still installed below. Requests are then accepted, but Update
        // stops after its sweep, so containers go on reading their own sources.
        cache->mbDisabled = true;
    } else if (!ResourceConcreteLocation_Directory::CreateForPath(Symbol(kLocationName), path, false)) {
        ResourceLog("ContainerDiskCache: no location over %s; the disk cache is off", path.c_str());
        cache->mbDisabled = true;
    }
    gpInstance.store(cache, std::memory_order_release);
    ContainerDiskCopies::Install(cache);
    return !cache->mbDisabled;
}

void ContainerDiskCache::Shutdown() {
    ContainerDiskCache* cache = Get();
    if (!cache) return;
    // The instance pointer is still set while the destructor gives back the entries; a container
    // closing as a result finds mBusy raised and does not come back into the lists.
    delete cache;
    gpInstance.store(nullptr, std::memory_order_release);
    ContainerDiskCopies::Install(nullptr);
}

ContainerDiskCache::~ContainerDiskCache() {
    BusyScope busy(&mBusy);
    // Each pointer is taken out of its member or list before the entry is deleted, so nothing
    // reached from RemoveEntry can find an entry that is half gone.
    if (mpActive) RemoveEntry(std::exchange(mpActive, nullptr));
    if (mpCopying) RemoveEntry(std::exchange(mpCopying, nullptr));
    for (EntryList* list : {&mSynchronous, &mBackground, &mFinished})
        while (!list->empty()) {
            ContainerDiskCacheEntry* entry = list->front();
            list->pop_front();
            RemoveEntry(entry);
        }
    // Let go last, because removing an unfinished copy still needs the location to delete its
    // temporary file.
    mpLocation.Clear();
    mFiles.clear();
}

void ContainerDiskCache::ReleaseLocation() {
    ContainerDiskCache* cache = Get();
    if (!cache) return;
    cache->mpLocation.Clear();
    // Keeps FindLocation from fetching the location again. From here on Update only sweeps closed
    // containers, and EvictBytes frees nothing.
    cache->mbLocationReleased = true;
}

ContainerDiskCache* ContainerDiskCache::Get() { return gpInstance.load(std::memory_order_acquire); }

String ContainerDiskCache::GetDefaultFolder() {
    return String((os::GetUserCacheFolder() + "/" + kFolderName).c_str());
}

void ContainerDiskCache::SetFreeSpaceQuery(FreeSpaceQuery query) { gpFreeSpaceQuery = query; }

String ContainerDiskCache::MakeFileName(const ResourceAddress& sourceAddress, uint64_t size, uint32_t check) {
    const String text = sourceAddress.ToString();
    // Address checksum in hex, size in decimal, sample check in eight hex digits: a source of 100
    // bytes with check 0x1f ends in "_100_0000001f". A source whose size or check has changed gets
    // a new name, so its old copy is no longer found for it and can be evicted once unused.
    return String::Format("%" PRIx64 "_%" PRIu64 "_%08" PRIx32, ComputeCRC64String(0, text.c_str()), size,
                          check);
}

bool ContainerDiskCache::ComputeCheck(const Ptr<DataStream>& stream, uint64_t size, uint32_t* check) {
    *check = 0;
    if (!stream) return false;
    // An empty source has check 0 and needs no buffer.
    if (size == 0) return true;
    auto* buffer = static_cast<uint8_t*>(Memory::Alloc(kSampleBytes, 16));
    if (!buffer) return false;
    uint32_t crc = 0;
    // Only the head and tail are sampled. With a sample of S bytes, a source of 1.5S is read as 0
    // to S and S to 1.5S, and one of 5S as 0 to S and 4S to 5S, leaving the middle out.
    const uint32_t head = uint32_t(std::min<uint64_t>(size, kSampleBytes));
    bool ok = ReadExactly(stream, buffer, head, 0);
    if (ok) crc = ComputeCRC32(crc, buffer, head);
    if (ok && size > kSampleBytes) {
        // The tail never overlaps the head, so a short source counts each byte once.
        const uint64_t from = std::max<uint64_t>(kSampleBytes, size - kSampleBytes);
        const uint32_t tail = uint32_t(size - from);
        ok = ReadExactly(stream, buffer, tail, from);
        if (ok) crc = ComputeCRC32(crc, buffer, tail);
    }
    Memory::Free(buffer);
    if (ok) *check = crc;
    return ok;
}

// ---------------------------------------------------------------------------
// Requests

bool ContainerDiskCache::Request(DataStreamContainerImpl* impl, const ContainerDiskCacheRequest& request) {
    // Success only means that the entry is queued; the copying happens in Update. Failures return
    // before UseFile, so there is no file record to undo.
    if (!impl || !request.mpSource) return false;
    BusyScope busy(&mBusy);
    auto* entry = new (std::nothrow) ContainerDiskCacheEntry();
    if (!entry) {
        ResourceLog("ContainerDiskCache: no memory for a request");
        return false;
    }
    entry->mpImpl = impl;
    entry->mpSource = request.mpSource;
    entry->mMode = request.mMode;
    entry->mSize = request.mpSource->GetSize();
    if (!ComputeCheck(request.mpSource, entry->mSize, &entry->mCheck)) {
        ResourceLog("ContainerDiskCache: %s cannot be read to name its cached file",
                    request.mSourceAddress.ToString().c_str());
        delete entry;
        return false;
    }
    entry->mFileName = MakeFileName(request.mSourceAddress, entry->mSize, entry->mCheck);
    entry->mTempName = entry->mFileName + kTempSuffix;
    entry->mFileSymbol = Symbol(entry->mFileName);
    // From here the entry counts as a user of the file, which keeps EvictBytes away from it.
    // Whoever removes the entry must call ReleaseFile exactly once.
    UseFile(entry->mFileSymbol, entry->mSize);
    (request.mMode == 1 ? mSynchronous : mBackground).push_back(entry);
    return true;
}

void ContainerDiskCache::RemoveRequest(DataStreamContainerImpl* impl) {
    BusyScope busy(&mBusy);
    // The search goes on after a match, since a container can have been registered more than once.
    for (EntryList* list : {&mSynchronous, &mBackground, &mFinished})
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->mpImpl.get() != impl) {
                ++it;
                continue;
            }
            ContainerDiskCacheEntry* entry = *it;
            it = list->erase(it);
            RemoveEntry(entry);
        }
    if (mpCopying && mpCopying->mpImpl.get() == impl) RemoveEntry(std::exchange(mpCopying, nullptr));
    if (mpActive && mpActive->mpImpl.get() == impl && !mpActive->mbRemoved) {
        // Update holds it: it is cancelled here and deleted there.
        ReleaseTransfers(mpActive, true);
        DeleteTemporary(mpActive);
        // Views that are still open must go back to the opening source, as the cached file may be
        // evicted once its user is released.
        mpActive->mpImpl->SetReadSource(mpActive->mpImpl->mpSource);
        mpActive->mpImpl->mCacheMode.store(-1, std::memory_order_relaxed);
        ReleaseFile(mpActive->mFileSymbol);
        mpActive->mState = eEntry_Idle;
        // Tells Update to leave its loop and delete the entry, and RemoveEntry not to undo the
        // same things a second time.
        mpActive->mbRemoved = true;
    }
}

void ContainerDiskCache::RemoveEntry(ContainerDiskCacheEntry* entry) {
    const bool copying = entry->mState == eEntry_Copying || entry->mpDestination;
    // Transfers must end before the temporary file is deleted and the entry freed, since both the
    // jobs and their callbacks use the entry.
    ReleaseTransfers(entry, true);
    if (copying) DeleteTemporary(entry);
    if (!entry->mbRemoved) {
        // The raw pointer is good until the delete below, because the entry still holds its
        // reference.
        DataStreamContainerImpl* impl = entry->mpImpl.get();
        impl->SetReadSource(impl->mpSource);
        impl->mCacheMode.store(-1, std::memory_order_relaxed);
        ReleaseFile(entry->mFileSymbol);
    }
    delete entry;
}

bool ContainerDiskCache::IsWaiting(const DataStreamContainerImpl* impl) const {
    // Only queued entries count; one that is being copied, is finished or has failed does not.
    for (const EntryList* list : {&mSynchronous, &mBackground})
        for (const ContainerDiskCacheEntry* entry : *list)
            if (entry->mpImpl.get() == impl) return true;
    return false;
}

void ContainerDiskCache::MakeSynchronous(const DataStreamContainerImpl* impl) {
    // Only a queued background request can be moved up; a copy already running keeps its pace. The
    // splice moves the list node itself, so nothing is allocated and the entry goes behind the
    // synchronous requests already waiting.
    for (auto it = mBackground.begin(); it != mBackground.end(); ++it)
        if ((*it)->mpImpl.get() == impl) {
            (*it)->mMode = 1;
            mSynchronous.splice(mSynchronous.end(), mBackground, it);
            return;
        }
}

void ContainerDiskCache::OnContainerClosed(DataStreamContainerImpl* impl) {
    // A close on another thread, or while the manager is at work, is not lost: the entry stays
    // listed and the next SweepClosed removes it.
    if (!Thread::IsMainThread()) return;
    ContainerDiskCache* cache = Get();
    if (cache && cache->mBusy == 0) cache->RemoveRequest(impl);
}

void ContainerDiskCache::SweepClosed() {
    const auto closed = [](const ContainerDiskCacheEntry* entry) {
        return entry->mpImpl->mOpenStreams.load(std::memory_order_acquire) == 0;
    };
    // Finished entries are swept too. Until then they keep their user count on the cached file, so
    // a file cannot be evicted while its container is open. The active entry is not looked at, as
    // Update sweeps only when there is none.
    for (EntryList* list : {&mSynchronous, &mBackground, &mFinished})
        for (auto it = list->begin(); it != list->end();) {
            if (!closed(*it)) {
                ++it;
                continue;
            }
            ContainerDiskCacheEntry* entry = *it;
            it = list->erase(it);
            RemoveEntry(entry);
        }
    if (mpCopying && closed(mpCopying)) RemoveEntry(std::exchange(mpCopying, nullptr));
}

// ---------------------------------------------------------------------------
// Cached-file records

std::list<ContainerDiskCache::CachedFile>::iterator ContainerDiskCache::FindFile(Symbol name) {
    return std::find_if(mFiles.begin(), mFiles.end(),
                        [name](const CachedFile& f) { return f.mName == name; });
}

ContainerDiskCache::CachedFile* ContainerDiskCache::UseFile(Symbol name, uint64_t size) {
    auto it = FindFile(name);
    // The size is used only for a new record, and is the source's size at first; Scan or Finish
    // replaces it with the file's real or page-rounded size.
    if (it == mFiles.end()) {
        it = mFiles.insert(mFiles.end(), CachedFile{name, size, 0});
        mTotalBytes += size;
    }
    ++it->mUsers;
    // The records sit in a list, so this pointer stays good until the record itself is erased.
    return &*it;
}

void ContainerDiskCache::ReleaseFile(Symbol name) {
    auto it = FindFile(name);
    // An unknown name or an extra release is ignored, so the unsigned-looking count cannot run
    // below zero.
    if (it == mFiles.end() || it->mUsers == 0) return;
    // The most recently freed file is the last one evicted among equals.
    if (--it->mUsers == 0) mFiles.splice(mFiles.end(), mFiles, it);
}

uint64_t ContainerDiskCache::EvictBytes(uint64_t bytes) {
    if (!mpLocation || bytes == 0) return 0;
    // Only files without users may go. Erasing one list element leaves the other stored iterators
    // valid, which the loop below relies on.
    std::vector<std::list<CachedFile>::iterator> deletable;
    for (auto it = mFiles.begin(); it != mFiles.end(); ++it)
        if (it->mUsers == 0) deletable.push_back(it);
    // Largest first, so that few files are deleted: for 50 bytes out of unused files of 40, 30 and
    // 20, the first two go and 70 bytes are freed. The stable sort keeps files of equal size in
    // list order, the longest unused first.
    std::stable_sort(deletable.begin(), deletable.end(),
                     [](const auto& a, const auto& b) { return a->mSize > b->mSize; });
    uint64_t freed = 0;
    bool changed = false;
    for (const auto& it : deletable) {
        if (freed >= bytes) break;
        // A file that is gone already frees nothing, but its record goes too.
        if (mpLocation->DeleteResource(it->mName)) {
            freed += it->mSize;
            changed = true;
        }
        // The clamp keeps the unsigned total from wrapping round when a record's size is larger
        // than what is left.
        mTotalBytes -= std::min(mTotalBytes, it->mSize);
        mFiles.erase(it);
    }
    if (changed) NotifyFolderChanged();
    return freed;
}

// ---------------------------------------------------------------------------
// The location

String ContainerDiskCache::GetFolder() const {
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(mpLocation.get());
    return directory && directory->GetDirectory() ? directory->GetDirectory()->GetPath() : String();
}

void ContainerDiskCache::NotifyFolderChanged() {
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(mpLocation.get());
    if (directory && directory->GetDirectory()) directory->GetDirectory()->Refresh();
}

bool ContainerDiskCache::FindLocation() {
    if (mpLocation) return true;
    // Tested after the pointer, since ReleaseLocation has already cleared that.
    if (mbLocationReleased) return false;
    mpLocation = ResourceConcreteLocation::Find(Symbol(kLocationName));
    if (!mpLocation) return false;
    // Runs once, on first finding the location, so files from earlier runs are known before
    // anything is copied or evicted.
    Scan();
    return true;
}

void ContainerDiskCache::Scan() {
    // The folder as it is now: files of an earlier run included.
    NotifyFolderChanged();
    Set<String> names;
    mpLocation->GetResourceNames(names, nullptr);
    // In the loop the delete call stands to the left of the or, so it runs for each leftover file
    // even when an earlier one has already set this.
    bool deleted = false;
    for (const String& name : names) {
        const Symbol symbol(name);
        if (name.EndsWith(kTempSuffix)) {
            // A copy an earlier run did not finish.
            deleted = mpLocation->DeleteResource(symbol) || deleted;
            continue;
        }
        ResourceInfo info;
        // A listed file that gives no information gets no record, and so is never counted or
        // evicted.
        if (!mpLocation->GetResourceInfo(symbol, info)) continue;
        auto it = FindFile(symbol);
        if (it == mFiles.end()) {
            mFiles.push_back(CachedFile{symbol, info.mSize, 0});
            mTotalBytes += info.mSize;
        } else {
            // A request made before the scan recorded the source's size; it is swapped for the
            // file's real size, and the user count is kept.
            mTotalBytes = mTotalBytes - std::min(mTotalBytes, it->mSize) + info.mSize;
            it->mSize = info.mSize;
        }
    }
    if (deleted) NotifyFolderChanged();
}

void ContainerDiskCache::MakeRoom(uint64_t size) {
    const String folder = GetFolder();
    uint64_t free = 0;
    const FreeSpaceQuery query = gpFreeSpaceQuery ? gpFreeSpaceQuery : &os::GetFreeSpace;
    // Free space the platform cannot tell counts as none.
    if (folder.empty() || !query(folder.c_str(), &free)) free = 0;
    // Asks for half as much again as the source: for a size of 100 with 120 free, 150 are needed
    // and 30 are evicted. The result is not checked; if too little can be freed, the copy is still
    // tried.
    const uint64_t needed = size + size / 2;
    if (free < needed) EvictBytes(needed - free);
}

// ---------------------------------------------------------------------------
// Copies

void ContainerDiskCache::Update() {
    // A nested call, for instance from a callback run by Dispatch, returns at once so that the
    // lists are not changed under the outer one. The outer call finishes every synchronous request
    // before it returns, then moves the single background copy on by one step, and starts the next
    // one when that is done.
    if (mBusy) return;
    BusyScope busy(&mBusy);
    SweepClosed();
    if (mbDisabled || !FindLocation()) return;

    while (!mSynchronous.empty()) {
        ContainerDiskCacheEntry* entry = mSynchronous.front();
        mSynchronous.pop_front();
        mpActive = entry;
        // False from Start means that nothing is left to step: the cached file was already there
        // or the copy failed.
        if (Start(entry))
            for (;;) {
                // Runs the completions on this thread. Without it mOutstanding would never fall
                // and this loop would not end.
                JobCallbackQueues::Dispatch(0);
                // The removal test comes first: a callback may have removed the request, and its
                // transfers and buffer are then already gone.
                if (entry->mbRemoved || !Step(entry)) break;
                os::SleepMs(1);
            }
        mpActive = nullptr;
        // RemoveRequest has already undone everything but the memory.
        if (entry->mbRemoved)
            delete entry;
        else
            mFinished.push_back(entry);
    }

    if (mpCopying && !Step(mpCopying)) mFinished.push_back(std::exchange(mpCopying, nullptr));

    // Requests that need no copying, or fail at once, are passed over in the same call; the loop
    // stops at the first one that starts a copy.
    while (!mpCopying && !mBackground.empty()) {
        ContainerDiskCacheEntry* entry = mBackground.front();
        mBackground.pop_front();
        if (Start(entry))
            mpCopying = entry;
        else
            mFinished.push_back(entry);
    }
    // Catches containers that closed during the work above, when mBusy kept OnContainerClosed from
    // removing them.
    SweepClosed();
}

bool ContainerDiskCache::Start(ContainerDiskCacheEntry* entry) {
    entry->mState = eEntry_Idle;
    if (Ptr<DataStream> file = mpLocation->OpenStream(entry->mFileSymbol, kResourceStreamRead, 0)) {
        const uint64_t size = file->GetSize();
        uint32_t check = 0;
        // Copies are padded to whole pages, so with a page of P a source of 1.5P accepts a file of
        // 1.5P up to 2P. The check covers only the source's length, which leaves the padding out
        // of the comparison.
        if (size >= entry->mSize && size <= RoundUpToPages(entry->mSize) &&
            ComputeCheck(file, entry->mSize, &check) && check == entry->mCheck) {
            SwitchToCachedFile(entry, file);
            return false;
        }
        ResourceLog("ContainerDiskCache: %s does not match its source; it is made again",
                    entry->mFileName.c_str());
        // The stream is let go before its file is deleted.
        file.Clear();
        mpLocation->DeleteResource(entry->mFileSymbol);
        NotifyFolderChanged();
    }
    MakeRoom(entry->mSize);
    if (!JobCallbackQueues::IsInitialized()) {
        Fail(entry, "the job-completion queues are not running");
        return false;
    }
    // Written under the temporary name, so a copy cut short is never found under the final one.
    entry->mpDestination =
        ResourceConcreteLocation::OpenResource(mpLocation.get(), entry->mTempName, kResourceStreamWrite);
    if (!entry->mpDestination) {
        Fail(entry, "its temporary file cannot be opened");
        return false;
    }
    entry->mErrors.store(0, std::memory_order_relaxed);
    entry->mPosition = 0;
    entry->mHalf = 0;
    entry->mpBuffer = static_cast<uint8_t*>(AsyncHeap::Alloc(kBufferBytes, kBufferAlignment));
    if (!entry->mpBuffer) {
        ReleaseTransfers(entry, true);
        DeleteTemporary(entry);
        Fail(entry, "no memory for the copy buffer");
        return false;
    }
    if (!StartRead(entry)) {
        // The read may have been started even though its callback could not be queued, so it is
        // released before the buffer and file go.
        ReleaseTransfers(entry, true);
        DeleteTemporary(entry);
        Fail(entry, "the first read cannot be started");
        return false;
    }
    // Set only once the first read is on its way; Step does nothing for an entry in another state.
    entry->mState = eEntry_Copying;
    ++mCopyCount;
    return true;
}

bool ContainerDiskCache::StartRead(ContainerDiskCacheEntry* entry) {
    // A whole page except at the end: with a page of P and a source of 2.5P, the read at 2P asks
    // for 0.5P.
    entry->mReadAsked = uint32_t(std::min<uint64_t>(kPageBytes, entry->mSize - entry->mPosition));
    DataStreamOp op;
    op.mpBuffer = entry->mpBuffer + entry->mHalf;
    op.mSize = entry->mReadAsked;
    op.mOffset = entry->mPosition;
    // A synchronous copy holds up the caller of Update, so it reads at a higher priority than a
    // background one.
    op.mPriority = entry->mMode == 1 ? eDataStreamPriority_Normal : eDataStreamPriority_Background;
    entry->mRead = entry->mpSource->AsyncRead(op);
    return !entry->mRead.IsEmpty() && Track(entry, entry->mRead, entry->mReadCallback, &OnReadDone);
}

bool ContainerDiskCache::StartWrite(ContainerDiskCacheEntry* entry) {
    DataStreamOp op;
    op.mpBuffer = entry->mpBuffer + entry->mHalf;
    // Always a whole page: the file is the source padded to whole pages.
    op.mSize = kPageBytes;
    op.mOffset = entry->mPosition;
    op.mPriority = entry->mMode == 1 ? eDataStreamPriority_Normal : eDataStreamPriority_Background;
    entry->mWrite = entry->mpDestination->AsyncWrite(op);
    return !entry->mWrite.IsEmpty() && Track(entry, entry->mWrite, entry->mWriteCallback, &OnWriteDone);
}

// Advances the copy without blocking and returns true while there is more to do. For a source of
// 2.5 pages: Start reads page 0; the first step writes it and reads page 1 into the other half;
// the second writes page 1 and reads the last half page; the third pads and writes that; the
// fourth finds nothing left and finishes.
bool ContainerDiskCache::Step(ContainerDiskCacheEntry* entry) {
    if (entry->mState != eEntry_Copying) return false;
    // Without the queues no completion would ever arrive.
    if (!JobCallbackQueues::IsInitialized()) {
        Finish(entry, false);
        return false;
    }
    // The read and the write must both be over before the halves change places, or a page could be
    // overwritten while it is still being written out.
    if (entry->mOutstanding.load(std::memory_order_acquire) > 0) return true;
    bool complete = false;
    bool failed = entry->mErrors.load(std::memory_order_acquire) > 0;
    if (!failed && entry->mPosition < entry->mSize) {
        uint8_t* half = entry->mpBuffer + entry->mHalf;
        // Done before StartRead below, which overwrites mReadAsked. The zeros keep bytes of an
        // earlier page out of the file's last page.
        if (entry->mReadAsked < kPageBytes)
            std::memset(half + entry->mReadAsked, 0, kPageBytes - entry->mReadAsked);
        if (!StartWrite(entry)) {
            failed = true;
        } else {
            // Moved on only after the write has taken its offset and half, and before the next
            // read uses the new ones.
            entry->mPosition += kPageBytes;
            entry->mHalf ^= kPageBytes;
            if (entry->mPosition < entry->mSize && !StartRead(entry)) failed = true;
        }
        if (!failed) return true;
    } else if (!failed) {
        complete = true;
    }
    Finish(entry, complete);
    return false;
}

void ContainerDiskCache::Finish(ContainerDiskCacheEntry* entry, bool complete) {
    // A failed copy may still have a transfer running, which is cancelled; a complete one has none
    // outstanding.
    ReleaseTransfers(entry, !complete);
    entry->mState = eEntry_Idle;
    if (complete) {
        Ptr<DataStream> destination = std::move(entry->mpDestination);
        // The order matters: commit so that the file outlives its stream, close the stream, then
        // rename. Readers therefore find the final name only on a full copy.
        const bool committed = destination->Commit();
        destination.Clear();
        if (committed && mpLocation->RenameResource(Symbol(entry->mTempName), entry->mFileName)) {
            NotifyFolderChanged();
            if (Ptr<DataStream> file = mpLocation->OpenStream(entry->mFileSymbol, kResourceStreamRead, 0)) {
                auto it = FindFile(entry->mFileSymbol);
                if (it != mFiles.end()) {
                    // The record held the source's size; padding makes the file larger, so 1.5
                    // pages become 2 in the total.
                    const uint64_t size = RoundUpToPages(entry->mSize);
                    mTotalBytes = mTotalBytes - std::min(mTotalBytes, it->mSize) + size;
                    it->mSize = size;
                }
                SwitchToCachedFile(entry, file);
                return;
            }
        }
    }
    // Reached by failed transfers and by a commit, rename or reopening that did not work; the
    // container goes on reading its source.
    DeleteTemporary(entry);
    Fail(entry, complete ? "the finished copy cannot be put in place" : "a read or write of the copy failed");
}

void ContainerDiskCache::ReleaseTransfers(ContainerDiskCacheEntry* entry, bool cancel) {
    for (auto [handle, callback] : {std::pair{&entry->mRead, &entry->mReadCallback},
                                    std::pair{&entry->mWrite, &entry->mWriteCallback}}) {
        if (!handle->IsEmpty()) {
            // Cancelling does not replace the wait below, because a transfer already running may
            // still finish normally.
            if (cancel && !handle->IsComplete()) JobScheduler::CancelJob(handle->GetJob(0));
            // A transfer that runs still uses the buffer.
            JobScheduler::Wait(*handle);
        }
        // Runs the callback here when Dispatch has not, so that none is left
        // to reach the entry once it is gone.
        JobCallbackQueues::WaitIfPending(*callback, 0);
        // Cleared only after the callback has run, since the callback reads its result through the
        // handle.
        callback->Clear();
        handle->Clear();
    }
    entry->mOutstanding.store(0, std::memory_order_relaxed);
    // Freed last, when neither transfer can touch it any more.
    if (entry->mpBuffer) AsyncHeap::Free(entry->mpBuffer);
    entry->mpBuffer = nullptr;
}

void ContainerDiskCache::DeleteTemporary(ContainerDiskCacheEntry* entry) {
    // Never committed, the temporary file vanishes with its stream.
    entry->mpDestination.Clear();
    if (!mpLocation) return;
    const Symbol temp(entry->mTempName);
    if (!mpLocation->HasResource(temp)) return;
    mpLocation->DeleteResource(temp);
    // The listing may name a file that was never committed.
    NotifyFolderChanged();
}

void ContainerDiskCache::Fail(ContainerDiskCacheEntry* entry, const char* why) {
    // The caller moves a failed entry to the finished list, so it is not tried again while its
    // container stays open.
    entry->mState = eEntry_Idle;
    ++mFailedCount;
    ResourceLog("ContainerDiskCache: %s was not cached: %s", entry->mFileName.c_str(), why);
}

// Serves both a file found in the folder and one just copied. The state becomes cached even if no
// view is open; the sweep then removes the entry.
void ContainerDiskCache::SwitchToCachedFile(ContainerDiskCacheEntry* entry, const Ptr<DataStream>& file) {
    entry->mState = eEntry_Cached;
    // A container nobody views any more keeps its opening source until it goes.
    if (entry->mpImpl->mOpenStreams.load(std::memory_order_acquire) > 0) entry->mpImpl->SetReadSource(file);
}
