// DataStreamContainer: the compressed chunked container, its writer, its
// reader DataStream_Container (a read-only view of the uncompressed bytes
// that decompresses only the chunks a read touches) and the queries on
// streams that may be containers.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

struct ContainerCacheEntry;
class DataStreamContainerCache;

// The first four bytes of a container as the little-endian u32 they form.
enum ContainerTag : uint32_t {
    eContainerTag_Stored = 0x5156434E,           // "NCVQ": no chunks, no compression
    eContainerTag_Chunked = 0x5156435A,          // "ZCVQ": chunks of compression type 0
    eContainerTag_ChunkedTyped = 0x5156437A,     // "zCVQ": chunks, a compression type field
    eContainerTag_Enciphered = 0x51564345,       // "ECVQ": as "ZCVQ", chunks enciphered
    eContainerTag_EncipheredTyped = 0x51564365,  // "eCVQ": as "zCVQ", chunks enciphered
};

// The input of DataStreamContainer::Create.
struct DataStreamContainerParams {
    Ptr<DataStream> mpDestination;
    Ptr<DataStream> mpSource;
    uint64_t mDestinationOffset = 0;
    uint32_t mWindow = 0;  // the uncompressed size of every chunk
    bool mbCompress = false;
    bool mbEncrypt = false;
    uint32_t mCompressionType = 0;
};

// What the progress callback of Create is told: once before the first chunk
// (done 0, step false), then after every chunk written (step true).
struct DataStreamContainerProgress {
    void* mpUser = nullptr;
    const char* mpTitle = "";
    const char* mpText = "";
    uint32_t mDone = 0;
    uint32_t mTotal = 0;
    bool mbStep = false;
};
using DataStreamContainerProgressCallback = void (*)(const DataStreamContainerProgress& progress);

// The state every stream opened over one container shares. Readers on any
// thread share it; mLock guards the chunk-cache slots and the read source,
// and is taken before the chunk cache's own locks, never after.
class DataStreamContainerImpl {
public:
    static constexpr uint32_t kLockSpinCount = 4000;

    DataStreamContainerImpl(const Ptr<DataStream>& source, uint64_t containerStart);
    ~DataStreamContainerImpl();
    DataStreamContainerImpl(const DataStreamContainerImpl&) = delete;
    DataStreamContainerImpl& operator=(const DataStreamContainerImpl&) = delete;

    // The one routine every holder takes (+1) and drops (-1) its reference
    // through; the call that brings the count to 0 destroys the record.
    static void ModifyRefCount(DataStreamContainerImpl* record, int32_t delta);

    bool IsChunked() const { return mWindow != 0; }
    // The uncompressed bytes: window x count, or the stored payload's size.
    uint64_t GetUncompressedSize() const;
    // The stream chunks are read from now (the source unless a cache
    // substituted a copy).
    Ptr<DataStream> GetReadSource();
    // Makes `source` the stream chunks are read from and records its kind
    // and base position. Readers on other threads finish with the stream
    // they took; it lives as long as they hold it.
    void SetReadSource(const Ptr<DataStream>& source);
    // True while chunks are read from the stream the container was opened on.
    bool ReadsFromSource();

    std::atomic<int32_t> mRefCount{0};
    Ptr<DataStream> mpSource;
    Ptr<DataStream> mpReadSource;  // under mLock
    // Of the read source; GetInfo reads them on any thread.
    std::atomic<int32_t> mSourceKind{eDataStreamKind_Unknown};
    std::atomic<uint64_t> mSourceBasePosition{0};
    uint64_t mContainerStart = 0;  // of the payload, for the stored form
    uint64_t mPayloadSize = 0;     // the stored form only
    uint32_t mCompressionType = 0;
    uint32_t mWindow = 0;  // 0: the stored form
    uint32_t mChunkCount = 0;
    uint64_t* mpOffsets = nullptr;  // mChunkCount + 1, from the container start
    bool mbEnciphered = false;
    // -1 none; 1 or 2 while a disk-cache request is registered (mode 0 only
    // replaces the read source). Changed on the main thread; the last view
    // to close may read it on any thread.
    std::atomic<int32_t> mCacheMode{-1};
    ContainerCacheEntry** mpCacheSlots = nullptr;  // mChunkCount, under mLock
    os::CriticalSection mLock{kLockSpinCount};
    std::atomic<int32_t> mOpenStreams{0};

    QV_POOLED_ALLOCATION();
};

inline void PtrModifyRefCount(DataStreamContainerImpl* impl, int delta) {
    DataStreamContainerImpl::ModifyRefCount(impl, delta);
}

// A read-only view of a container's uncompressed bytes from mBase on (up to
// mLimit bytes when set). Reads of whole chunks are read with one request and
// decoded straight into the caller's buffer; parts of chunks go through the
// process-wide chunk cache, so small sequential reads decode each chunk once.
class DataStream_Container final : public DataStream {
public:
    DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& impl,
                         uint64_t base, uint64_t limit);
    ~DataStream_Container() override;

    bool Read(DataStreamOp& op) override;
    // The container is read through Read and AsyncRead only.
    bool ReadImpl(DataStreamOp& op) override;
    // Read-only: false with 0 bytes done.
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    // A view over the same container.
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;

    // Binds a cache entry to the chunk for the decompression `job`; the
    // handle to use for that chunk (another reader's when it came first).
    JobHandleBase ClaimCacheEntry(DataStreamContainerCache* cache, uint32_t chunk, const JobHandleBase& job);

    DataStreamContainerImpl* GetImpl() const { return mpImpl.get(); }
    // Specified with no engine user named: GetCompressedSize's offset into the container.
    uint64_t GetBase() const { return mBase; }

    QV_POOLED_ALLOCATION();

private:
    // The bytes of [offset, offset + size) inside this view.
    uint32_t Clamp(uint64_t offset, uint32_t size) const;

    Ptr<DataStreamContainerImpl> mpImpl;
    uint64_t mBase;
    uint64_t mLimit;  // 0: to the end
};

class DataStreamContainer {
public:
    static constexpr uint32_t kMaxWindow = 0xFFFFF;
    static constexpr uint32_t kMaxChunkCount = 0xFFFFF;
    // The chunks a writer keeps in flight.
    static constexpr int32_t kMaxPendingChunks = 128;
    // What the object stream writes its sections with.
    static constexpr uint32_t kDefaultWindow = 0x10000;

    // Reads the header at `start` of the source and sets *out to a view of
    // the container there; false (logged, *out null) when the bytes there
    // are not a valid container. *containerSize gets the stored size: the
    // payload's for the stored form, the last chunk offset otherwise.
    static bool Open(Ptr<DataStream>* out, const Ptr<DataStream>& source, uint64_t start,
                     uint64_t* containerSize = nullptr);
    // Writes the whole source as a container at the destination offset and
    // returns the container's size; 0 (logged) when any chunk, read or write
    // failed. `worker` is the calling thread's job worker, or null.
    static uint64_t Create(const DataStreamContainerParams& params, JobWorker* worker,
                           DataStreamContainerProgressCallback progress = nullptr, void* user = nullptr);

    // The container's compression type; 2 when the stream is not a container.
    // Specified with no engine user named.
    static uint32_t GetCompressionType(const Ptr<DataStream>& stream);
    // Specified with no engine user named.
    static bool IsEncrypted(const Ptr<DataStream>& stream);
    // True for a chunked container whose chunks take less than their windows.
    // Specified with no engine user named.
    static bool IsCompressed(const Ptr<DataStream>& stream);
    // The estimated stored bytes of an uncompressed range (the range's size
    // for anything but a chunked container).
    // Specified with no engine user named.
    static uint64_t GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t size);
    // The container view a stream is, or null.
    static DataStream_Container* AsContainer(const Ptr<DataStream>& stream);

    // Cache modes: 0 copies the container into memory at once, 1 and 2 copy
    // it into the disk cache (within the next service call, or in the
    // background). Each does nothing for a stream that is not a container,
    // and all run on the main thread. A mode is taken only while the
    // container reads its opening source and has no disk request yet; a
    // memory copy that cannot be completed leaves the opening source.
    static void SetCacheMode(const Ptr<DataStream>& stream, int32_t mode);
    // Withdraws the disk request (cancelling its copy) and reads the opening
    // source again. Closing the last view over a container does the same.
    static void ClearCacheMode(const Ptr<DataStream>& stream);
    // True while a disk-cache request of the container waits to be copied.
    static bool IsCaching(const Ptr<DataStream>& stream);
    // Mode 2 becomes mode 1: a waiting background copy moves to the
    // synchronous list.
    static void MakeCachingSynchronous(const Ptr<DataStream>& stream);
};
