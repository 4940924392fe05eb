// ContainerDiskCache: copies of containers in the disk-cache folder
// "<DiskCache>/", made within a service call or in the background, kept
// across runs and found again by name.
#pragma once

#include <cstdint>
#include <list>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/containerdiskcopies.h"
#include "gameengine/stream/datastream.h"

class DataStreamContainerImpl;
class ResourceConcreteLocation;
struct ContainerDiskCacheEntry;

// The process-wide manager of disk copies, used on the main thread only.
// One container is copied at a time, in 512 KiB pages with one read and one
// write in flight (double buffering), so that a copy never competes much
// with loading; the copy's reads and writes run as jobs on the workers and
// their completions come back through job-completion queue 0.
//
// A cached file is named "<address>_<size>_<check>":
//   <address>  the CRC-64 (ECMA-182, letter case kept) of the source's full
//              address text, in lower-case hex without leading zeros;
//   <size>     the source's size in bytes, in decimal;
//   <check>    the CRC-32 of a sample of the source's bytes (the first
//              64 KiB and the last 64 KiB, all of it when smaller: the
//              first holds the container's header and chunk table), as
//              eight lower-case hex digits.
// The copy is the source padded with zeros to whole 512 KiB pages. It is
// written as the same name plus ".temp" and renamed when complete; a copy
// that fails or is cancelled leaves no file behind. A file of the name is
// used only when it holds the source's size and its own sample gives the
// same check; otherwise it is deleted and the copy is made afresh.
class ContainerDiskCache final : public ContainerDiskCopies {
public:
    static constexpr uint32_t kPageBytes = 0x80000;
    static constexpr uint32_t kBufferBytes = 0x100000;  // two pages
    static constexpr uint32_t kBufferAlignment = 128;
    static constexpr uint32_t kSampleBytes = 0x10000;

    // Free bytes on the file system of a folder; false when unknown.
    using FreeSpaceQuery = bool (*)(const char* folder, uint64_t* bytes);

    // Engine initialization, once: mounts the directory location
    // "<DiskCache>/" over `folder` (the default folder when empty), creating
    // the folder when missing. When it cannot be created the manager exists
    // but stays disabled (logged), and requests then wait for good. True
    // when the manager is enabled.
    static bool Initialize(const String& folder = String());
    // Engine shutdown, before the job-completion queues and the scheduler
    // stop (copies in flight are waited for): removes every request (their
    // containers go back to their opening sources), releases the location
    // and deletes the manager.
    static void Shutdown();
    // Drops the location earlier in shutdown; the manager does nothing more.
    static void ReleaseLocation();
    static ContainerDiskCache* Get();
    // "<user cache folder>/Quorvane/DiskCache/".
    static String GetDefaultFolder();
    // For tests: replaces the platform's free-space query (null restores it).
    // Test double's entry: the engine never calls this; tests inject a free-space figure.
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

    // The name of the cached file of a source, and the check of its sample;
    // false when the sample cannot be read.
    static String MakeFileName(const ResourceAddress& sourceAddress, uint64_t size, uint32_t check);
    static bool ComputeCheck(const Ptr<DataStream>& stream, uint64_t size, uint32_t* check);

    // Queues a copy of the container's source: mode 1 on the synchronous
    // list, any other on the background list. False (logged) when the source
    // cannot be read to name its file.
    bool Request(DataStreamContainerImpl* impl, const ContainerDiskCacheRequest& request) override;
    // Removes every request of the container, cancelling its copy when one
    // runs; the container reads its opening source again. A finished cached
    // file stays on disk for later runs.
    void RemoveRequest(DataStreamContainerImpl* impl) override;
    // True while a request of the container waits on the background or the
    // synchronous list (not while it is copied, nor after).
    bool IsWaiting(const DataStreamContainerImpl* impl) const override;
    // Moves the container's request, when it still waits on the background
    // list, to the end of the synchronous list.
    void MakeSynchronous(const DataStreamContainerImpl* impl) override;

    // The service call, several times a frame: the first call finds the
    // location and scans it (deleting leftover ".temp" files), then every
    // synchronous request is copied to the end, the background copy is
    // stepped once and the next background copy is started when none runs.
    void Update();
    // Deletes cached files no request uses, largest first, until at least
    // `bytes` were freed or none is left; the bytes freed.
    uint64_t EvictBytes(uint64_t bytes);

    // The last DataStream_Container over the container closed. On the main
    // thread outside the manager's own calls its requests go at once;
    // otherwise the next Update removes them.
    static void OnContainerClosed(DataStreamContainerImpl* impl);
    void CloseContainer(DataStreamContainerImpl* impl) override { OnContainerClosed(impl); }

    // Test double's entry: tests read whether the manager is off.
    bool IsDisabled() const { return mbDisabled; }
    // Bytes of the cached files known, and the count of requests that ended
    // without a cached file.
    // Test double's entry: tests read the bytes of the known cached files.
    uint64_t GetTotalBytes() const { return mTotalBytes; }
    // Test double's entry: tests count the requests that failed.
    int32_t GetFailedCount() const { return mFailedCount; }
    // Copies started (a request served by an existing file starts none).
    // Test double's entry: tests count the copies started.
    int32_t GetCopyCount() const { return mCopyCount; }

private:
    struct CachedFile {
        Symbol mName;
        uint64_t mSize = 0;
        int32_t mUsers = 0;  // requests that refer to it; 0: it may be deleted
    };
    using EntryList = std::list<ContainerDiskCacheEntry*>;

    ContainerDiskCache() = default;
    ~ContainerDiskCache();
    ContainerDiskCache(const ContainerDiskCache&) = delete;
    ContainerDiskCache& operator=(const ContainerDiskCache&) = delete;

    bool FindLocation();
    void Scan();
    // Copying began: true. Otherwise the entry is cached (its file existed)
    // or failed.
    bool Start(ContainerDiskCacheEntry* entry);
    // Still busy: true.
    bool Step(ContainerDiskCacheEntry* entry);
    void Finish(ContainerDiskCacheEntry* entry, bool complete);
    bool StartRead(ContainerDiskCacheEntry* entry);
    bool StartWrite(ContainerDiskCacheEntry* entry);
    // Waits for the entry's transfers (cancelling those not yet run) and
    // releases its buffer, callbacks and temporary file.
    void ReleaseTransfers(ContainerDiskCacheEntry* entry, bool cancel);
    void DeleteTemporary(ContainerDiskCacheEntry* entry);
    void Fail(ContainerDiskCacheEntry* entry, const char* why);
    void SwitchToCachedFile(ContainerDiskCacheEntry* entry, const Ptr<DataStream>& file);
    void RemoveEntry(ContainerDiskCacheEntry* entry);
    // Removes the entries of containers whose last view closed.
    void SweepClosed();
    // Before a copy: deletes deletable cached files, largest first, while the
    // free space (none when the platform cannot tell) is below 1.5 x size.
    void MakeRoom(uint64_t size);
    void NotifyFolderChanged();
    String GetFolder() const;

    CachedFile* UseFile(Symbol name, uint64_t size);
    void ReleaseFile(Symbol name);
    std::list<CachedFile>::iterator FindFile(Symbol name);

    Ptr<ResourceConcreteLocation> mpLocation;
    ContainerDiskCacheEntry* mpCopying = nullptr;  // the background copy
    ContainerDiskCacheEntry* mpActive = nullptr;   // the synchronous copy in hand
    std::list<CachedFile> mFiles;  // every known file; unused ones in the order they were freed
    EntryList mBackground;
    EntryList mSynchronous;
    EntryList mFinished;
    uint64_t mTotalBytes = 0;
    int32_t mFailedCount = 0;
    int32_t mCopyCount = 0;
    int32_t mBusy = 0;  // depth of the manager's own calls
    bool mbDisabled = false;
    bool mbLocationReleased = false;
};
