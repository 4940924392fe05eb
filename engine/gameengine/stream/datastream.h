// Data streams: the DataStream interface, its request records (DataStreamOp,
// DataStreamCopyOp, DataStreamRange, DataStreamInfo) and DataStreamCursor.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/stream/datastreamtransfer.h"

class ByteBuffer;
class DataStream;
class JobWorker;

// The reference hook of Ptr<DataStream>.
void PtrModifyRefCount(DataStream* stream, int delta);

// Only the order matters: a larger value runs first.
enum DataStreamPriority : int32_t {
    eDataStreamPriority_Background = -1,
    eDataStreamPriority_Normal = 0,
    eDataStreamPriority_High = 1,
};

// The info kinds the stream kinds report.
enum DataStreamKind : int32_t {
    eDataStreamKind_Unknown = -1,
    eDataStreamKind_File = 0,
    eDataStreamKind_SlowDevice = 1,  // its reads go to their own I/O queue
    eDataStreamKind_Memory = 3,
    eDataStreamKind_Composite = 4,  // made of other streams; the inner kind is its first part's
};

// One read or one write. A stream keeps no position: every op names its offset.
struct DataStreamOp {
    // Null, or the allocator that owns the buffer: a read that gets no buffer
    // allocates one through it (the async allocator when null), and a read
    // frees its buffer through it when it ends.
    QVAllocator* mpAllocator = nullptr;
    uint8_t* mpBuffer = nullptr;
    uint32_t mSize = 0;
    uint64_t mOffset = 0;
    uint32_t mDone = 0;   // out: bytes transferred
    uint8_t mbFinal = 0;  // set on the write that completes a copied range
    uint8_t mbBulk = 0;   // set on a container's multi-chunk source reads
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;  // among equal priorities the smaller runs first
    JobWorker* mpWorker = nullptr;
    uint64_t mPositionKey = 0;  // among equal priorities and deadlines the smaller runs first
};

struct DataStreamCopyOp {
    void* mpReserved = nullptr;
    Ptr<DataStream> mpDestination;
    uint64_t mDestinationOffset = 0;
    uint64_t mSourceOffset = 0;
    uint64_t mSize = 0;
    uint64_t mCopied = 0;  // out
    uint8_t mbFinal = 0;   // passed to the destination's last write
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
    JobWorker* mpWorker = nullptr;
};

struct DataStreamRange {
    ResourceAddress mAddress;  // the address the new stream carries
    uint64_t mOffset = 0;      // from byte 0 of the stream asked
    uint64_t mSize = 0;        // 0: up to the end
};

// GetInfo flag bits.
constexpr uint32_t kDataStreamInfo_Size = 1;
constexpr uint32_t kDataStreamInfo_KindOnly = 6;

struct DataStreamInfo {
    uint64_t mSize = 0;          // filled when asked with kDataStreamInfo_Size
    uint64_t mBasePosition = 0;  // of byte 0 in the physical storage
    uint32_t mReserved = 0;
    int32_t mKind = eDataStreamKind_Unknown;
    int32_t mInnerKind = eDataStreamKind_Unknown;  // meaningful for composite streams
};

// A reference-counted, random-access byte stream under a ResourceAddress.
// Short transfers are not failures: at the end of the data a read succeeds
// with mDone below mSize.
class DataStream : public WeakPointerID {
public:
    explicit DataStream(const ResourceAddress& address) : mAddress(address) {}
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    virtual ~DataStream();

    // Synchronous transfers, each run as an I/O job through the scheduler.
    virtual bool Read(DataStreamOp& op);
    virtual bool Write(DataStreamOp& op);
    // The raw transfer of each kind: up to mSize bytes at mOffset; sets mDone.
    virtual bool ReadImpl(DataStreamOp& op) = 0;
    virtual bool WriteImpl(DataStreamOp& op) = 0;
    virtual void GetInfo(DataStreamInfo& info, uint32_t flags) = 0;
    // Chunked copy of a range of this stream into the destination; false only
    // when the last read or write failed. mCopied tells how far it got.
    virtual bool CopyTo(DataStreamCopyOp& copy);
    virtual Ptr<DataStream> CreateSubStream(const DataStreamRange& range);
    // This stream followed by `next` (flattened when next is an append stream).
    virtual Ptr<DataStream> CreateAppendStream(const Ptr<DataStream>& next);
    // Specified with no engine user named.
    virtual bool Truncate(uint64_t size);
    // The caller's op is not updated: the outcome is the handle's own copy.
    virtual DataStreamTransferHandle AsyncRead(DataStreamOp& op);
    virtual DataStreamTransferHandle AsyncWrite(DataStreamOp& op);
    virtual DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy);
    // Makes what was written final. A file opened to create or replace takes
    // the place of the old one only here; released uncommitted it is
    // dropped. Streams with nothing pending answer true.
    virtual bool Commit();

    // A view of [offset, offset + size) under this stream's address.
    Ptr<DataStream> CreateSubStream(uint64_t offset, uint64_t size);
    // Copies size bytes (0: the source's whole size) and returns the count copied.
    uint64_t Copy(const Ptr<DataStream>& destination, uint64_t destinationOffset, uint64_t sourceOffset,
                  uint64_t size);
    // Copies the whole of `source` into `destination` from offset 0 and
    // commits the destination only when every byte arrived; the bytes
    // copied, or 0 when nothing was committed (an empty source included).
    static uint64_t CopyAllAndCommit(const Ptr<DataStream>& source, const Ptr<DataStream>& destination);
    // The size GetInfo reports (0 when the stream cannot say).
    uint64_t GetSize();

    // Specified with no engine user named.
    static uint32_t ComputeCRC32(const Ptr<DataStream>& stream, uint32_t start);
    // Specified with no engine user named.
    static uint64_t ComputeCRC64(const Ptr<DataStream>& stream, uint64_t start, uint64_t offset,
                                 uint64_t size);
    // Replaces the stream by a fresh view of all of it.
    // Specified with no engine user named.
    static void RenewView(Ptr<DataStream>* stream);
    // Sizes the buffer to the whole stream and reads it with one op; the
    // bytes read, 0 when the stream is empty, too large or the read fails.
    // Specified with no engine user named.
    static uint32_t ReadAll(ByteBuffer& buffer, const Ptr<DataStream>& stream);

    // +1 or -1; the stream is deleted when its count reaches 0.
    void AdjustRefCount(int delta);
    // Test double's entry: the engine never calls this; tests read the reference count.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    const ResourceAddress& GetResourceAddress() const { return mAddress; }

    // The synchronous paths behind the base Read and Write: a ReadJob or
    // WriteJob that the scheduler runs to completion, on the calling thread
    // when its queue has a free slot, with the op's worker otherwise.
    bool ReadSync(DataStreamOp& op);
    bool WriteSync(DataStreamOp& op);

protected:
    // False (with a log line) for an op that asks for bytes without a buffer.
    static bool CheckBuffer(const DataStreamOp& op, const char* kind);

private:
    std::atomic<int32_t> mRefCount{0};
    ResourceAddress mAddress;
};

inline void PtrModifyRefCount(DataStream* stream, int delta) { stream->AdjustRefCount(delta); }

// The size of the range [offset, offset + size) of a view of `available`
// bytes (size 0: to the end), cut at that end; 0 is an empty range.
inline uint64_t ClampRange(uint64_t available, uint64_t offset, uint64_t size) {
    if (offset >= available) return 0;
    const uint64_t rest = available - offset;
    return size && size < rest ? size : rest;
}

// A sequential reader and writer over a stream.
class DataStreamCursor {
public:
    DataStreamCursor() = default;
    DataStreamCursor(const Ptr<DataStream>& stream, uint64_t position, JobWorker* worker)
        : mpStream(stream), mpWorker(worker), mPosition(position) {}

    // Specified with no engine user named.
    void Reset() {
        mpStream.Clear();
        mPosition = 0;
    }
    // On success the position advances by the bytes moved and *count gets
    // them; on failure neither changes.
    bool Read(void* buffer, uint32_t size, uint32_t* count = nullptr);
    bool Write(const void* buffer, uint32_t size, uint32_t* count = nullptr, bool final = false);
    // True only when the whole value moved.
    // Specified with no engine user named.
    bool ReadU64(uint64_t* value);
    // Specified with no engine user named.
    bool WriteU32(const uint32_t* value);
    // N little-endian 32-bit words one after another. At the first failed or
    // short read the read-failure hook is called and the answer is false; the
    // words read before it are kept.
    template <uint32_t N>
    bool ReadU32Array(uint32_t (&out)[N]) {
        for (uint32_t i = 0; i < N; ++i) {
            uint8_t bytes[4] = {};
            uint32_t done = 0;
            if (!Read(bytes, 4, &done) || done != 4) {
                OnReadFailure();
                return false;
            }
            out[i] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                     uint32_t(bytes[3]) << 24;
        }
        return true;
    }
    // Called after a failed or short read: callers that check their answers
    // need nothing more, so it does nothing.
    void OnReadFailure() {}

    // Test double's entry: the engine never calls this; tests read the cursor's position.
    uint64_t GetPosition() const { return mPosition; }
    void SetPosition(uint64_t position) { mPosition = position; }

private:
    bool Transfer(void* buffer, uint32_t size, bool write, bool final, uint32_t* count);

    Ptr<DataStream> mpStream;
    JobWorker* mpWorker = nullptr;
    uint64_t mPosition = 0;
};
