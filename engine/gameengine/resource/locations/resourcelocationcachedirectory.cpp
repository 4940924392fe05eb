// ResourceConcreteLocation_CacheDirectory: a slow persistent directory seen
// through a fast working copy, filled in the background at creation and
// written back in batches after 61 quiet frames; and DataStream_CacheDirectory,
// the streams it hands out.
#include "gameengine/resource/locations/resourcelocationcachedirectory.h"

#include <cstdint>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/locations/datastreamdeferred.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/thread.h"

using CacheEntry = ResourceConcreteLocation_CacheDirectory::ResourceEntry;

// One copy of one file: a read of the whole source into the buffer, then one
// write of it to the target.
struct ResourceConcreteLocation_CacheDirectory::CopyResourceJob : ListNode<CopyResourceJob> {
    // StartCopy stores the read's handle here and StartWrite replaces it with the write's, so
    // AfterRead and AfterWrite each look at the result of their own request.
    DataStreamTransferHandle mHandle;  // of the step in flight
    Ptr<DataStream> mpSource;
    Ptr<DataStream> mpTarget;
    // Null for an empty file, which is written with size 0 and no buffer.
    uint8_t* mpBuffer = nullptr;
    // Tells FreeBuffer which heap must take the buffer back, since StartCopy turns to the engine
    // heap when the async heap is absent or cannot supply the size.
    bool mbEngineHeapBuffer = false;  // else the async heap's
    uint32_t mSize = 0;
    // Borrowed from the entry, which deletes it; null for a write-back.
    SyncEvent* mpPopulateEvent = nullptr;
    // The location's populate or write-back counter, so End lowers the right one whatever the
    // direction.
    std::atomic<int32_t>* mpPending = nullptr;
    // Null for a populate and for an empty file, where no write-back read has to hold writers off.
    std::atomic<int32_t>* mpReadInFlight = nullptr;
    // This reference keeps the entry alive, and with it the event and the read mark that the job
    // points to.
    Ptr<CacheEntry> mpEntry;
    ResourceConcreteLocation_CacheDirectory* mpLocation = nullptr;
    bool mbWriteBack = false;

    // End calls this when a copy is over, and CleanUp calls it again for every listed job; the
    // nulled pointer makes the second call do nothing.
    void FreeBuffer() {
        if (!mpBuffer) return;
        if (mbEngineHeapBuffer)
            Memory::Free(mpBuffer);
        else
            GetAsyncAllocator()->Free(mpBuffer);
        mpBuffer = nullptr;
    }

    QV_POOLED_ALLOCATION();
};

QV_DEFINE_SIZE_CLASS_ALLOCATION(ResourceConcreteLocation_CacheDirectory::ResourceEntry)
QV_DEFINE_SIZE_CLASS_ALLOCATION(ResourceConcreteLocation_CacheDirectory::CopyResourceJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStream_CacheDirectory)

namespace {

constexpr Symbol kPreferencesName("prefs.prop");
constexpr int32_t kEntrySleepMs = 5;
constexpr int32_t kCountSleepMs = 10;

// One query for all locations, atomic because it may be set on one thread and read on another.
std::atomic<ResourceConcreteLocation_CacheDirectory::QuitQuery> gQuitQuery{nullptr};

}  // namespace

CacheEntry::~ResourceEntry() { delete mpPopulateEvent; }

// fetch_add returns the count before the change, so delta is added once more to get the new one: a
// count of 1 and a delta of -1 give 0, and the caller that made that step deletes the entry. A
// stream on any thread may drop the last reference, hence the atomic count.
void PtrModifyRefCount(CacheEntry* entry, int delta) {
    if (entry->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete entry;
}

// The completion steps of a copy, run by job-callback queue 0.
struct CacheDirectoryCopySteps {
    using Job = ResourceConcreteLocation_CacheDirectory::CopyResourceJob;

    // The step's completion through queue 0; without the queues it is
    // waited for here and run at once.
    static void Track(Job* job, JobCallbackFunction step) {
        if (JobCallbackQueues::IsInitialized()) {
            JobCallbackQueues::Add(job->mHandle, step, job, 0);
            return;
        }
        // Running the step inline nests the rest of the copy in this call: StartCopy then returns
        // with the read, the write and End already done.
        JobScheduler::Wait(job->mHandle);
        step(job);
    }

    static void AfterRead(void* user) {
        auto* job = static_cast<Job*>(user);
        // Cleared before the result is examined, so that a failed read releases waiting writers
        // too. From here on the copy uses only the buffer, and new writes to the working file
        // cannot mix into it.
        if (job->mpReadInFlight) job->mpReadInFlight->store(0, std::memory_order_release);
        const DataStreamOp* op = job->mHandle.GetResultData();
        // A source that came up short has changed under the copy: its bytes
        // are not written.
        if (job->mHandle.GetResult() != eJobResult_Ok || !op || op->mDone != job->mSize) {
            ResourceLog("cache directory: reading %s for its copy failed", job->mpEntry->mName.c_str());
            return End(job, false);
        }
        StartWrite(job);
    }

    // Entered from AfterRead, or straight from StartCopy for an empty file.
    static void StartWrite(Job* job) {
        DataStreamOp write;
        write.mpBuffer = job->mpBuffer;
        write.mSize = job->mSize;
        write.mbFinal = 1;
        write.mPriority = eDataStreamPriority_Background;
        job->mHandle = job->mpTarget->AsyncWrite(write);
        Track(job, &AfterWrite);
    }

    static void AfterWrite(void* user) {
        auto* job = static_cast<Job*>(user);
        const DataStreamOp* op = job->mHandle.GetResultData();
        const bool written = job->mHandle.GetResult() == eJobResult_Ok && op && op->mDone == job->mSize;
        // The target takes the place of the old file only when committed.
        const bool ok = written && job->mpTarget->Commit();
        if (!ok) ResourceLog("cache directory: writing the copy of %s failed", job->mpEntry->mName.c_str());
        End(job, ok);
    }

    // Every outcome of a copy passes through here. The job is not deleted: it stays in mJobs,
    // still holding its streams, until CleanUp.
    static void End(Job* job, bool ok) {
        job->FreeBuffer();
        // A failed write-back is tried again by a later batch.
        if (!ok && job->mbWriteBack) {
            // The next attempt waits for a full quiet period again, because the counter restarts
            // at 0.
            job->mpEntry->mbModified = true;
            job->mpLocation->mbDirty = true;
            job->mpLocation->mFramesSinceChange = 0;
        }
        // Set after a failure as well, or a thread in WaitForEntry would go on waiting for a copy
        // that has ended.
        if (job->mpPopulateEvent) job->mpPopulateEvent->Set();
        // Must stay last: once both counters read 0 CleanUp may delete the job, so nothing may
        // touch it after this.
        job->mpPending->fetch_sub(1, std::memory_order_acq_rel);
    }
};

// ---------------------------------------------------------------------------
// Creation and destruction

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_CacheDirectory::Create(
    Symbol name, const Ptr<ResourceDirectory>& persistent, const Ptr<ResourceDirectory>& working) {
    // The lookup precedes the null test, so an existing location is returned even when a directory
    // is null.
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    if (!persistent || !working) return Ptr<ResourceConcreteLocation>();
    return Ptr<ResourceConcreteLocation>(
        new ResourceConcreteLocation_CacheDirectory(name, persistent, working));
}

// Lists every file of the persistent directory as modified, which makes the first batch copy them
// all. The copies need not have ended on return; operations that need a file's working copy wait
// for that one file in WaitForEntry.
ResourceConcreteLocation_CacheDirectory::ResourceConcreteLocation_CacheDirectory(
    Symbol name, const Ptr<ResourceDirectory>& persistent, const Ptr<ResourceDirectory>& working)
    : ResourceConcreteLocation(name), mpWorking(working), mpPersistent(persistent) {
    Set<String> names;
    mpPersistent->GetResourceNames(names, nullptr);
    for (const String& n : names) {
        auto* entry = new CacheEntry;
        entry->mName = n;
        entry->mNameSymbol = Symbol(n);
        entry->mbModified = true;
        // The list's own reference, given back by CleanUp or the destructor.
        PtrModifyRefCount(entry, 1);
        mEntries.AddTail(entry);
    }
    // The preferences are copied first: start-up reads them before anything else.
    if (CacheEntry* prefs = FindLive(kPreferencesName); prefs && prefs != mEntries.GetHead()) {
        // RunBatch starts copies from the head of the list, so the entry moved there goes first.
        mEntries.Remove(prefs);
        mEntries.AddHead(prefs);
    }
    RunBatch(true);
}

ResourceConcreteLocation_CacheDirectory::~ResourceConcreteLocation_CacheDirectory() {
    // These waits come before the test of mbDirty because a write-back that fails during them sets
    // it again.
    WaitWhilePending(mPendingPopulate);
    WaitWhilePending(mPendingWriteBack);
    // Changes of the last frames would never reach the persistent folder.
    if (mbDirty) {
        mbDirty = false;
        mFramesSinceChange = 0;
        RunBatch(false);
        WaitWhilePending(mPendingWriteBack);
    }
    if (mPendingPopulate.load() == 0 && mPendingWriteBack.load() == 0) CleanUp();
    while (CacheEntry* entry = mEntries.GetHead()) {
        mEntries.Remove(entry);
        // An entry with a stream still open outlives the location; the stream's reference keeps
        // it.
        PtrModifyRefCount(entry, -1);
    }
}

// ---------------------------------------------------------------------------
// Frames, quitting and waits

void ResourceConcreteLocation_CacheDirectory::SetQuitQuery(QuitQuery query) {
    gQuitQuery.store(query, std::memory_order_release);
}

bool ResourceConcreteLocation_CacheDirectory::IsQuitting() {
    const QuitQuery query = gQuitQuery.load(std::memory_order_acquire);
    return query && query();
}

void ResourceConcreteLocation_CacheDirectory::Update() {
    // Streams on other threads set only mbWritten, and moving it into the plain flags here keeps
    // those on the main thread. The exchange reads and clears in one step, so a write landing just
    // after it is picked up by the next update.
    for (CacheEntry* entry = mEntries.GetHead(); entry; entry = LinkedList<CacheEntry>::Next(entry))
        if (entry->mbWritten.exchange(false, std::memory_order_acq_rel)) MarkChanged(entry);
    const bool idle = mPendingPopulate.load(std::memory_order_acquire) == 0 &&
                      mPendingWriteBack.load(std::memory_order_acquire) == 0;
    // A change found by the loop above resets the counter to 0 and this same update raises it to
    // 1, so the 61st update, counting that one, reaches 61 > 60 and starts the batch. While copies
    // are in flight the counter keeps rising, and the batch starts on the first idle update after
    // that.
    if (mbDirty && ++mFramesSinceChange > kQuietFrames && idle) {
        // Reset first: a copy that fails while the batch starts marks the
        // location dirty again.
        mbDirty = false;
        mFramesSinceChange = 0;
        RunBatch(false);
    }
    // The counters are read again because RunBatch may just have raised them. Both must be 0,
    // since mJobs mixes the jobs of both directions.
    if (mPendingPopulate.load(std::memory_order_acquire) == 0 &&
        mPendingWriteBack.load(std::memory_order_acquire) == 0 && !mJobs.IsEmpty())
        CleanUp();
}

void ResourceConcreteLocation_CacheDirectory::WaitForPopulate(ResourceConcreteLocation* location) {
    if (auto* cache = dynamic_cast<ResourceConcreteLocation_CacheDirectory*>(location))
        cache->WaitWhilePending(cache->mPendingPopulate);
}

void ResourceConcreteLocation_CacheDirectory::WaitForWriteBack(ResourceConcreteLocation* location) {
    if (auto* cache = dynamic_cast<ResourceConcreteLocation_CacheDirectory*>(location))
        cache->WaitWhilePending(cache->mPendingWriteBack);
}

void ResourceConcreteLocation_CacheDirectory::WaitWhilePending(const std::atomic<int32_t>& count) {
    while (count.load(std::memory_order_acquire) > 0)
        ServeCopies(kCountSleepMs);
}

// Returns at once for an entry without a populate copy, such as one added by CreateStream. Callers
// wait here before using the working file, which may not be there or complete until then.
void ResourceConcreteLocation_CacheDirectory::WaitForEntry(CacheEntry* entry) {
    while (entry->mpPopulateEvent && !entry->mpPopulateEvent->IsSet())
        ServeCopies(kEntrySleepMs);
}

void ResourceConcreteLocation_CacheDirectory::ServeCopies(int32_t sleepMs) {
    // The completions run where queue 0 is dispatched: on the main thread.
    const bool main = Thread::IsMainThread();
    if (main) {
        // Dispatched before any blocking, because the completions that lower the counters run in
        // this call.
        JobCallbackQueues::Dispatch(0);
        if (mPendingPopulate.load(std::memory_order_acquire) == 0 &&
            mPendingWriteBack.load(std::memory_order_acquire) == 0)
            return;
    }
    // Waiting for a step in flight ends as soon as its completion is due,
    // where a blind sleep would idle for its whole length.
    for (CopyResourceJob* job = mJobs.GetHead(); job; job = LinkedList<CopyResourceJob>::Next(job)) {
        // A complete handle belongs to a copy that has ended or whose completion is still to be
        // dispatched; waiting on it would bring nothing forward.
        if (job->mHandle.IsComplete()) continue;
        const JobHandleBase step = job->mHandle;
        JobScheduler::Wait(step);
        // One step per call: the caller tests its condition again, and on the main thread the next
        // pass dispatches the completion that is now due.
        return;
    }
    if (main && !JobCallbackQueues::IsInitialized()) {
        // No completion can arrive any more: the pending copies are dropped.
        ResourceLog("cache directory: job callbacks are shut down; %d copies dropped",
                    int(mPendingPopulate.load() + mPendingWriteBack.load()));
        mPendingPopulate.store(0);
        mPendingWriteBack.store(0);
        return;
    }
    // Reached when no listed step is running, for example on a worker thread while a completion
    // waits for the main thread to dispatch it.
    os::SleepMs(sleepMs);
}

// ---------------------------------------------------------------------------
// Copy batches

void ResourceConcreteLocation_CacheDirectory::MarkChanged(CacheEntry* entry) {
    // The mark selects the entry in RunBatch, while mbDirty and the counter belong to the whole
    // location: a change to one file also postpones the write-back of the others.
    entry->mbModified = true;
    mbDirty = true;
    mFramesSinceChange = 0;
}

void ResourceConcreteLocation_CacheDirectory::RunBatch(bool populate) {
    ResourceDirectory* target = populate ? mpWorking.get() : mpPersistent.get();
    for (CacheEntry* entry = mEntries.GetHead(); entry; entry = LinkedList<CacheEntry>::Next(entry)) {
        if (entry->mbDeleted) {
            // The deletion counts as written back once the target no longer
            // holds the file; the clean-up drops the entry only then.
            if (target->DeleteResource(entry->mNameSymbol) || !target->HasResource(entry->mNameSymbol)) {
                // The test also passes when the target never held the file, as after a create and
                // a delete between two batches.
                entry->mbModified = false;
            } else {
                ResourceLog("cache directory: deleting %s failed", entry->mName.c_str());
                // mbModified stays set, so CleanUp keeps the entry and a later batch tries again.
                // Update clears mbDirty before it calls RunBatch, so the value set here survives.
                mbDirty = true;
            }
            continue;
        }
        if (entry->mbModified) StartCopy(entry, populate);
    }
}

void ResourceConcreteLocation_CacheDirectory::StartCopy(CacheEntry* entry, bool populate) {
    Ptr<DataStream> source, target;
    if (populate) {
        source = mpPersistent->OpenStream(entry->mNameSymbol, kResourceStreamRead, 0);
        target = DataStreamDeferred::Create(mpWorking, true, entry->mName, kResourceStreamWrite);
    } else {
        source = DataStreamDeferred::Open(mpWorking, true, entry->mNameSymbol, kResourceStreamRead);
        target = mpPersistent->CreateStream(entry->mName, kResourceStreamWrite);
    }
    // Either failing leaves the entry marked for a later batch.
    if (!source || !target) return;
    const uint64_t size = source->GetSize();
    // mSize has 32 bits: 4294967295 bytes still fit, but 4294967296 would be cut to 0 and the file
    // written as an empty one.
    if (size > UINT32_MAX) {
        ResourceLog("cache directory: %s is too large to copy whole (%llu bytes)", entry->mName.c_str(),
                    (unsigned long long)size);
        return;
    }

    auto* job = new CopyResourceJob;
    job->mpSource = source;
    job->mpTarget = target;
    job->mSize = uint32_t(size);
    job->mpEntry = entry;
    job->mpLocation = this;
    job->mbWriteBack = !populate;
    if (size > 0) {
        if (QVAllocator* async = GetAsyncAllocator())
            job->mpBuffer = static_cast<uint8_t*>(async->Alloc(size, 4));
        // More than the async heap holds goes through the engine heap.
        if (!job->mpBuffer) {
            job->mpBuffer = static_cast<uint8_t*>(Memory::Alloc(size, 4));
            job->mbEngineHeapBuffer = true;
        }
        if (!job->mpBuffer) {
            ResourceLog("cache directory: no memory to copy %s (%u bytes)", entry->mName.c_str(), job->mSize);
            // The job is neither counted nor listed yet, so deleting it is enough, and the entry
            // keeps its modified mark.
            delete job;
            return;
        }
    }
    if (populate) {
        // Only the constructor runs a populate batch, before the location is handed out, so no
        // thread can be waiting on an event deleted here.
        delete entry->mpPopulateEvent;
        entry->mpPopulateEvent = new SyncEvent(false);
        job->mpPopulateEvent = entry->mpPopulateEvent;
        job->mpPending = &mPendingPopulate;
    } else {
        job->mpPending = &mPendingWriteBack;
        if (size > 0) {
            // Raised before the read is issued, so that Write and AsyncWrite of the entry's
            // streams hold back until the bytes are in the buffer. An empty file must not raise
            // it: AfterRead, which clears it, does not run for one.
            entry->mReadInFlight.store(1, std::memory_order_release);
            job->mpReadInFlight = &entry->mReadInFlight;
        }
    }
    // Count, list and mark must be settled before the first request. Without the callback queues
    // Track runs the whole copy inside this call, and End then lowers the count and may set
    // mbModified again; clearing the mark afterwards would lose that retry.
    job->mpPending->fetch_add(1, std::memory_order_acq_rel);
    mJobs.AddTail(job);
    entry->mbModified = false;

    // An empty file is written as one: skipping it would leave an emptied
    // file's old bytes in the other directory.
    if (size == 0) return CacheDirectoryCopySteps::StartWrite(job);
    DataStreamOp read;
    read.mpBuffer = job->mpBuffer;
    read.mSize = job->mSize;
    read.mPriority = eDataStreamPriority_Background;
    job->mHandle = source->AsyncRead(read);
    CacheDirectoryCopySteps::Track(job, &CacheDirectoryCopySteps::AfterRead);
}

// Called only with both counters at 0, so each listed job has either passed End or been dropped by
// ServeCopies, and all can be deleted alike.
void ResourceConcreteLocation_CacheDirectory::CleanUp() {
    while (CopyResourceJob* job = mJobs.GetHead()) {
        mJobs.Remove(job);
        job->FreeBuffer();
        delete job;
    }
    for (CacheEntry* entry = mEntries.GetHead(); entry;) {
        // Fetched first, because the entry may be removed and freed below.
        CacheEntry* next = LinkedList<CacheEntry>::Next(entry);
        // Also frees writers held by a copy that was dropped before its read completion ran.
        entry->mReadInFlight.store(0, std::memory_order_release);
        // A deletion not yet written back keeps its entry for the next batch.
        if (entry->mbDeleted && !entry->mbModified &&
            (mpWorking->DeleteResource(entry->mNameSymbol) || !mpWorking->HasResource(entry->mNameSymbol))) {
            // Here the working copy is gone as well, after RunBatch saw to the persistent one. If
            // the working file could not be deleted, the entry stays listed for a later clean-up.
            mEntries.Remove(entry);
            PtrModifyRefCount(entry, -1);
        }
        entry = next;
    }
}

// ---------------------------------------------------------------------------
// Location operations

CacheEntry* ResourceConcreteLocation_CacheDirectory::FindEntry(Symbol name) const {
    for (CacheEntry* entry = mEntries.GetHead(); entry; entry = LinkedList<CacheEntry>::Next(entry))
        if (entry->mNameSymbol == name) return entry;
    return nullptr;
}

CacheEntry* ResourceConcreteLocation_CacheDirectory::FindLive(Symbol name) const {
    CacheEntry* entry = FindEntry(name);
    return entry && !entry->mbDeleted ? entry : nullptr;
}

// Answered from the entry list alone, so files whose populate copy is still running are listed
// too. A null filter matches every name.
bool ResourceConcreteLocation_CacheDirectory::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    for (CacheEntry* entry = mEntries.GetHead(); entry; entry = LinkedList<CacheEntry>::Next(entry))
        if (!entry->mbDeleted && (!filter || filter->WildcardMatch(entry->mName)))
            set.insert(entry->mNameSymbol);
    return true;
}

bool ResourceConcreteLocation_CacheDirectory::GetResourceNames(Set<String>& set, const String* filter) {
    for (CacheEntry* entry = mEntries.GetHead(); entry; entry = LinkedList<CacheEntry>::Next(entry))
        if (!entry->mbDeleted && (!filter || filter->WildcardMatch(entry->mName))) set.insert(entry->mName);
    return true;
}

bool ResourceConcreteLocation_CacheDirectory::HasResource(Symbol name) { return FindLive(name) != nullptr; }

int32_t ResourceConcreteLocation_CacheDirectory::GetResourceAccess(Symbol name) {
    // Tested before WaitForEntry, so that a quitting application does not block on a copy.
    if (IsQuitting()) return 0;
    CacheEntry* entry = FindLive(name);
    if (!entry) return 0;
    WaitForEntry(entry);
    return mpWorking->GetResourceAccess(name);
}

bool ResourceConcreteLocation_CacheDirectory::SetResourceAccess(Symbol name, int32_t bits) {
    if (IsQuitting()) return false;
    CacheEntry* entry = FindLive(name);
    if (!entry) return false;
    WaitForEntry(entry);
    return mpWorking->SetResourceAccess(name, bits);
}

bool ResourceConcreteLocation_CacheDirectory::GetResourceInfo(Symbol name, ResourceInfo& info) {
    if (IsQuitting()) return false;
    CacheEntry* entry = FindLive(name);
    if (!entry) return false;
    WaitForEntry(entry);
    return mpWorking->GetResourceInfo(name, info);
}

String ResourceConcreteLocation_CacheDirectory::GetResourceName(Symbol name) {
    CacheEntry* entry = FindLive(name);
    return entry ? entry->mName : String();
}

Ptr<DataStream> ResourceConcreteLocation_CacheDirectory::OpenStream(Symbol name, int32_t mode,
                                                                    int32_t flags) {
    if (IsQuitting()) return Ptr<DataStream>();
    CacheEntry* entry = FindLive(name);
    if (!entry) return Ptr<DataStream>();
    WaitForEntry(entry);
    if (flags == 1) MarkChanged(entry);
    Ptr<DataStream> stream = mpWorking->OpenStream(name, mode, flags);
    if (!stream) return Ptr<DataStream>();
    // With flags 1 the stream counts as a replacement, so its Commit marks the entry even when
    // nothing was written through it.
    return Ptr<DataStream>(new DataStream_CacheDirectory(stream, entry, flags == 1));
}

bool ResourceConcreteLocation_CacheDirectory::DeleteResource(Symbol name) {
    CacheEntry* entry = FindLive(name);
    if (!entry) return false;
    // Only a mark: the persistent file goes with a later batch and the working file with a later
    // CleanUp. FindLive hides the entry from now on, so a second delete of the name returns false.
    entry->mbDeleted = true;
    MarkChanged(entry);
    return true;
}

Ptr<DataStream> ResourceConcreteLocation_CacheDirectory::CreateStream(const String& name, int32_t mode) {
    if (IsQuitting()) return Ptr<DataStream>();
    const Symbol symbol(name);
    // FindEntry rather than FindLive, so that a deleted entry is found and reused instead of a
    // second one being added under the same name.
    CacheEntry* entry = FindEntry(symbol);
    if (entry) {
        WaitForEntry(entry);
        // Takes back a deletion not yet written back: the next batch copies the new file instead
        // of deleting the old one.
        entry->mbDeleted = false;
    } else {
        entry = new CacheEntry;
        entry->mName = name;
        entry->mNameSymbol = symbol;
        PtrModifyRefCount(entry, 1);
        mEntries.AddTail(entry);
    }
    MarkChanged(entry);
    Ptr<DataStream> stream = mpWorking->CreateStream(name, mode);
    if (!stream) return Ptr<DataStream>();
    return Ptr<DataStream>(new DataStream_CacheDirectory(stream, entry, true));
}

// ---------------------------------------------------------------------------
// DataStream_CacheDirectory

DataStream_CacheDirectory::DataStream_CacheDirectory(const Ptr<DataStream>& stream, ResourceEntry* entry,
                                                     bool replacement)
    : DataStream(stream->GetResourceAddress()), mpStream(stream), mpEntry(entry), mbChanges(replacement) {}

DataStream_CacheDirectory::~DataStream_CacheDirectory() = default;

void DataStream_CacheDirectory::WaitForReadInFlight() {
    // The read's completion clears the mark, and it runs where queue 0 is
    // dispatched: a writer on the main thread dispatches it itself.
    const bool main = Thread::IsMainThread();
    while (mpEntry->mReadInFlight.load(std::memory_order_acquire) != 0) {
        if (main) JobCallbackQueues::Dispatch(0);
        // Tested again so that the main thread, having just dispatched the completion, goes on
        // without a sleep.
        if (mpEntry->mReadInFlight.load(std::memory_order_acquire) == 0) break;
        os::SleepMs(kEntrySleepMs);
    }
}

// Hands its argument back so that callers can wrap the write itself; a failed write marks nothing.
bool DataStream_CacheDirectory::NoteWrite(bool written) {
    // Writes in place change the working copy as much as a created file.
    if (written) {
        mbChanges.store(true, std::memory_order_relaxed);
        mpEntry->mbWritten.store(true, std::memory_order_release);
    }
    return written;
}

bool DataStream_CacheDirectory::Write(DataStreamOp& op) {
    WaitForReadInFlight();
    return NoteWrite(mpStream->Write(op));
}

bool DataStream_CacheDirectory::WriteImpl(DataStreamOp& op) { return NoteWrite(mpStream->WriteImpl(op)); }

bool DataStream_CacheDirectory::Commit() {
    const bool committed = mpStream->Commit();
    // Marked once more because a batch may have run between the write and this commit and copied
    // the content from before it. The test of mbChanges keeps a stream that was only read from
    // causing a write-back.
    if (committed && mbChanges.load(std::memory_order_relaxed)) NoteWrite(true);
    return committed;
}

DataStreamTransferHandle DataStream_CacheDirectory::AsyncWrite(DataStreamOp& op) {
    WaitForReadInFlight();
    // Marked when the request is issued, as its result is not known yet; a write that fails later
    // costs one needless copy.
    NoteWrite(true);
    return mpStream->AsyncWrite(op);
}

Ptr<DataStream> DataStream_CacheDirectory::CreateSubStream(const DataStreamRange& range) {
    Ptr<DataStream> sub = mpStream->CreateSubStream(range);
    if (!sub) return Ptr<DataStream>();
    // The shared entry makes writes through the sub-stream wait for the same read and mark the
    // same file. With false, its Commit marks nothing until something was written through it.
    return Ptr<DataStream>(new DataStream_CacheDirectory(sub, mpEntry.get(), false));
}
