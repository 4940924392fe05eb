// Stream transfers as the I/O jobs run them, and DataStreamTransferHandle,
// the outcome of an asynchronous read, write or copy.
#pragma once

#include <cstdint>

class DataStream;
struct DataStreamOp;
struct DataStreamCopyOp;

// Result codes of every transfer.
enum DataStreamTransferResult : int32_t {
    eDataStreamTransfer_Pending = -1,
    eDataStreamTransfer_Ok = 0,
    eDataStreamTransfer_Cancelled = 1,
    eDataStreamTransfer_Failed = 2,    // the stream's transfer returned false
    eDataStreamTransfer_NoBuffer = 3,  // the read's buffer could not be allocated
};

// A counted handle on one transfer: its own copy of the op (mDone, and
// mpBuffer when the transfer allocated it) and its result code. A buffer the
// transfer allocated lives until the last handle is released. Until the job
// scheduler runs transfers, each one finishes on the calling thread before
// its handle is handed out, so every handle is complete.
class DataStreamTransferHandle {
public:
    struct Record;

    DataStreamTransferHandle() = default;
    DataStreamTransferHandle(const DataStreamTransferHandle& other);
    DataStreamTransferHandle(DataStreamTransferHandle&& other) noexcept : mpRecord(other.mpRecord) {
        other.mpRecord = nullptr;
    }
    DataStreamTransferHandle& operator=(const DataStreamTransferHandle& other);
    DataStreamTransferHandle& operator=(DataStreamTransferHandle&& other) noexcept;
    ~DataStreamTransferHandle() { Reset(); }

    void Reset();
    bool IsEmpty() const { return mpRecord == nullptr; }
    bool IsComplete() const;
    // The result code; 0 for an empty handle.
    int32_t GetResult() const;
    // The transfer's op (a DataStreamOp); null for an empty handle.
    void* GetSingleJobResultData() const;
    DataStreamOp* GetOp() const { return static_cast<DataStreamOp*>(GetSingleJobResultData()); }

    // Transfers started on the calling thread.
    static DataStreamTransferHandle StartRead(DataStream& stream, const DataStreamOp& op);
    static DataStreamTransferHandle StartWrite(DataStream& stream, const DataStreamOp& op);
    // A read of the source range followed by a write of its bytes.
    static DataStreamTransferHandle StartCopy(DataStream& source, const DataStreamCopyOp& copy);

private:
    explicit DataStreamTransferHandle(Record* record) : mpRecord(record) {}

    Record* mpRecord = nullptr;
};

// The work of the read and write jobs on an op the job owns: a read without
// a buffer allocates one (none for size 0). Each returns a result code.
namespace DataStreamJobs {
int32_t RunRead(DataStream& stream, DataStreamOp& op);
int32_t RunWrite(DataStream& stream, DataStreamOp& op);
// What a read job does when it ends: frees the buffer through the recorded allocator.
void ReleaseReadBuffer(DataStreamOp& op);
}  // namespace DataStreamJobs
