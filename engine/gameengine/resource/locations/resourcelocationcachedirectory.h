// ResourceConcreteLocation_CacheDirectory: a slow persistent directory seen
// through a fast working copy, filled in the background at creation and
// written back in batches after 61 quiet frames; and DataStream_CacheDirectory,
// the streams it hands out.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

// Reads and writes go to the working directory only; changed and deleted
// files reach the persistent one through the write-back. Copies read the
// whole file into one buffer and write it in one request, as I/O jobs
// whose completions run on job-callback queue 0.
//
// The location is a Periodic, updated by the frame's walk of the periodic
// objects, and asks whether the application is quitting (SetQuitQuery);
// after that the operations that touch the working directory answer as for
// a missing resource. Entry lists, counters and flags belong to the main
// thread; the streams may be used on any thread.
class ResourceConcreteLocation_CacheDirectory final
    : public ResourceConcreteLocation,
      public Periodic {
public:
    // Frames without a change before a write-back starts: it starts on the
    // update after the counter passes this.
    static constexpr int32_t kQuietFrames = 60;

    // One file of the location; counted by the location's list and by every
    // stream open on it.
    struct ResourceEntry : ListNode<ResourceEntry> {
        String mName;
        Symbol mNameSymbol;
        // Non-zero while a write-back copy still reads the working copy.
        std::atomic<int32_t> mReadInFlight{0};
        // Set when the entry's populate copy ended; null when none started.
        SyncEvent* mpPopulateEvent = nullptr;
        bool mbModified = false;
        bool mbDeleted = false;
        // Set by its streams' writes and commits, on any thread; the next
        // update turns it into a change.
        std::atomic<bool> mbWritten{false};
        std::atomic<int32_t> mRefCount{0};

        ~ResourceEntry();
        QV_POOLED_ALLOCATION();
    };
    struct CopyResourceJob;

    // The location already bound to the name when there is one (whatever its
    // kind); null when either directory is null.
    // Specified with no engine user named.
    static Ptr<ResourceConcreteLocation> Create(Symbol name, const Ptr<ResourceDirectory>& persistent,
                                                const Ptr<ResourceDirectory>& working);

    // Wait while the location's populate (write-back) copies are in flight,
    // running job-callback queue 0 meanwhile. Nothing for other kinds.
    // Specified with no engine user named.
    static void WaitForPopulate(ResourceConcreteLocation* location);
    // Specified with no engine user named.
    static void WaitForWriteBack(ResourceConcreteLocation* location);

    // Answers whether the application has received its quit message; null
    // (the default) answers that it has not.
    using QuitQuery = bool (*)();
    static void SetQuitQuery(QuitQuery query);

    // Waits for the copies in flight; a location with changes not yet
    // written back writes them back first and waits for that too.
    ~ResourceConcreteLocation_CacheDirectory() override;

    // One frame: the write-back countdown and the clean-up of finished
    // batches. Main thread.
    void Update() override;

    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    bool GetResourceNames(Set<String>& set, const String* filter) override;
    const ResourceAddress& GetAddress() override { return mpPersistent->GetAddress(); }
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol name, int32_t bits) override;
    bool MakeResourceWritable(Symbol name) override { return SetResourceAccess(name, 2); }
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    // flags 1 (create or replace) counts as a change; so does every write
    // through a stream the location handed out, at the next update.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;
    bool DeleteResource(Symbol name) override;
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override;

    // Test double's entry: the engine never calls this; tests read the copies still listed.
    int32_t GetJobCount() const { return mJobs.GetCount(); }
    // Test double's entry: the engine never calls this; tests read the frames since the last change.
    int32_t GetFramesSinceChange() const { return mFramesSinceChange; }
    // Test double's entry: the engine never calls this; tests read whether a change waits to be written.
    bool IsDirty() const { return mbDirty; }
    // The entry of the name, deleted or not; null when none.
    ResourceEntry* FindEntry(Symbol name) const;
    // The entries in list order (the order copies start in).
    // Test double's entry: the engine never calls this; tests walk the entries.
    const LinkedList<ResourceEntry>& GetEntries() const { return mEntries; }

private:
    // Specified with no engine user named.
    ResourceConcreteLocation_CacheDirectory(Symbol name, const Ptr<ResourceDirectory>& persistent,
                                            const Ptr<ResourceDirectory>& working);

    static bool IsQuitting();
    // The entry of the name when it is there and not deleted.
    ResourceEntry* FindLive(Symbol name) const;
    // Sleeps (running queue 0) until the entry's populate copy ended.
    void WaitForEntry(ResourceEntry* entry);
    // Sleeps (running queue 0) while the count is above 0.
    void WaitWhilePending(const std::atomic<int32_t>& count);
    // One step of a wait: queue 0 on the main thread, then a wait for a copy
    // in flight, or a sleep of `sleepMs` when none is.
    void ServeCopies(int32_t sleepMs);
    void MarkChanged(ResourceEntry* entry);
    // Copies every modified entry and deletes every deleted one in the
    // target: the populate (persistent to working) or a write-back.
    void RunBatch(bool populate);
    void StartCopy(ResourceEntry* entry, bool populate);
    // The clean-up of finished batches: jobs released, marks cleared,
    // deleted entries dropped once their working copy is gone.
    void CleanUp();

    friend struct CacheDirectoryCopySteps;

    Ptr<ResourceDirectory> mpWorking;
    Ptr<ResourceDirectory> mpPersistent;
    LinkedList<ResourceEntry> mEntries;
    std::atomic<int32_t> mPendingPopulate{0};
    std::atomic<int32_t> mPendingWriteBack{0};
    LinkedList<CopyResourceJob> mJobs;
    int32_t mFramesSinceChange = 0;
    bool mbDirty = false;
};

void PtrModifyRefCount(ResourceConcreteLocation_CacheDirectory::ResourceEntry* entry, int delta);

// A working-copy stream of a cache-directory location. Writes first wait
// while the entry's write-back read is in flight; reads never wait.
class DataStream_CacheDirectory final : public DataStream {
public:
    using ResourceEntry = ResourceConcreteLocation_CacheDirectory::ResourceEntry;

    // A replacement (a created file) changes the entry when committed, even empty.
    DataStream_CacheDirectory(const Ptr<DataStream>& stream, ResourceEntry* entry, bool replacement);
    ~DataStream_CacheDirectory() override;

    bool Read(DataStreamOp& op) override { return mpStream->Read(op); }
    bool Write(DataStreamOp& op) override;
    bool ReadImpl(DataStreamOp& op) override { return mpStream->ReadImpl(op); }
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpStream->GetInfo(info, flags); }
    bool CopyTo(DataStreamCopyOp& copy) override { return mpStream->CopyTo(copy); }
    // The wrapped stream's sub-stream, wrapped with the same entry.
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override { return mpStream->AsyncRead(op); }
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy) override { return mpStream->AsyncCopy(copy); }
    bool Commit() override;

    QV_POOLED_ALLOCATION();

private:
    void WaitForReadInFlight();
    bool NoteWrite(bool written);

    Ptr<DataStream> mpStream;
    Ptr<ResourceEntry> mpEntry;
    std::atomic<bool> mbChanges;  // something to commit
};
