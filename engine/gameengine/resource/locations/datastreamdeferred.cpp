// DataStreamDeferred: a stream over one named file of a resource directory
// that opens the file only for the length of each operation.
#include "gameengine/resource/locations/datastreamdeferred.h"

#include <new>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/stream/iojobs.h"

// Stands in for a file's stream by keeping its directory, name, mode, kind and size, and opening
// the real stream through OpenReal for each transfer. Open and Create hand out either the
// directory's own stream or one of these. Writes go through the real stream, are committed, and
// then raise the recorded size with NoteWritten, which GetInfo reports without touching the file.
// The pending name, guarded by its lock, decides whether an operation creates the file or opens
// it; the size is atomic because write jobs update it too.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamDeferred)

namespace {

// The asynchronous write of a deferred stream: the real stream's write,
// then its commit, since the real stream goes when the job does.
class DeferredWriteJob final : public DataStreamTransferJob {
public:
    DeferredWriteJob(DataStream* real, DataStreamDeferred* owner, const DataStreamOp& op)
        : DataStreamTransferJob(eJobQueue_AsyncIO, real, op, 0), mpOwner(owner) {}

    Job* Run(JobWorker*) override {
        // A null buffer is refused only when there are bytes to move; an op of size 0 still goes
        // on to the transfer and the commit.
        if (!mOp.mpBuffer && mOp.mSize != 0) {
            SetResult(eJobResult_Failed);
            return nullptr;
        }
        Transfer(&DataStream::WriteImpl);
        // A failed transfer keeps the result it already has and is neither committed nor counted
        // in the owner's size.
        if (GetResult() != eJobResult_Ok) return nullptr;
        if (!mpStream->Commit()) {
            SetResult(eJobResult_Failed);
            return nullptr;
        }
        // The end is the offset plus the bytes actually done: 50 bytes written at offset 100 give
        // 150.
        mpOwner->NoteWritten(mOp.mOffset + mOp.mDone);
        return nullptr;
    }

private:
    // Holds a reference, so the owner is still there for NoteWritten even if the caller drops the
    // stream while the job is queued.
    Ptr<DataStreamDeferred> mpOwner;
};

// Dereferences the directory unchecked, so Open and Create test it for null before constructing.
// The constructor passes its parameters here because the base is initialised before mpDirectory
// and mName.
ResourceAddress AddressIn(const Ptr<ResourceDirectory>& directory, Symbol name) {
    return directory->GetAddress().MakeChild(name);
}

}  // namespace

DataStreamDeferred::DataStreamDeferred(const Ptr<ResourceDirectory>& directory, Symbol name,
                                       const String& pendingName, int32_t mode, int32_t kind, uint64_t size)
    : DataStream(AddressIn(directory, name)),
      mpDirectory(directory),
      mName(name),
      mPendingName(pendingName),
      mMode(uint32_t(mode)),
      mStreamKind(kind),
      mSize(size) {}

DataStreamDeferred::~DataStreamDeferred() = default;

Ptr<DataStream> DataStreamDeferred::Open(const Ptr<ResourceDirectory>& directory, bool deferred, Symbol name,
                                         int32_t mode) {
    if (!directory) return Ptr<DataStream>();
    if (!deferred) return directory->OpenStream(name, mode, 0);
    ResourceInfo info;
    if (!directory->GetResourceInfo(name, info)) return Ptr<DataStream>();
    return Ptr<DataStream>(
        new DataStreamDeferred(directory, name, String(), mode, info.mStreamKind, info.mSize));
}

Ptr<DataStream> DataStreamDeferred::Create(const Ptr<ResourceDirectory>& directory, bool deferred,
                                           const String& name, int32_t mode) {
    if (!directory) return Ptr<DataStream>();
    if (!deferred) return directory->CreateStream(name, mode);
    const Symbol symbol(name);
    // A file that is not there yet keeps the preset answer.
    ResourceInfo info;
    directory->GetResourceInfo(symbol, info);
    return Ptr<DataStream>(
        new DataStreamDeferred(directory, symbol, name, mode, info.mStreamKind, info.mSize));
}

String DataStreamDeferred::GetPendingName() {
    os::ScopedLock lock(mPendingLock);
    return mPendingName;
}

// The size only ever grows. A failed exchange reloads the current value and the loop tests again,
// so with 100 recorded and two writes ending at 300 and 200, the result is 300 in either order.
void DataStreamDeferred::NoteWritten(uint64_t end) {
    uint64_t size = mSize.load(std::memory_order_relaxed);
    while (size < end && !mSize.compare_exchange_weak(size, end, std::memory_order_relaxed)) {
    }
}

Ptr<DataStream> DataStreamDeferred::OpenReal() {
    String pending;
    {
        // Only the first operation creates the file, even when that fails.
        os::ScopedLock lock(mPendingLock);
        // The swap takes the name and leaves the member empty in one step under the lock, so no
        // two operations can both create the file. The directory is called after the lock is
        // released.
        pending.swap(mPendingName);
    }
    if (!pending.empty()) return mpDirectory->CreateStream(pending, int32_t(mMode));
    return mpDirectory->OpenStream(mName, int32_t(mMode), 0);
}

bool DataStreamDeferred::Read(DataStreamOp& op) {
    Ptr<DataStream> real = OpenReal();
    return real && real->Read(op);
}

bool DataStreamDeferred::Write(DataStreamOp& op) {
    Ptr<DataStream> real = OpenReal();
    // The order matters: the commit follows a successful write, and the size is raised only once
    // both have succeeded.
    if (!real || !real->Write(op) || !real->Commit()) return false;
    NoteWritten(op.mOffset + op.mDone);
    return true;
}

// Growth of the file through some other stream does not show here, since only NoteWritten changes
// the size after construction.
void DataStreamDeferred::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize.load(std::memory_order_relaxed);
    info.mKind = mStreamKind;
}

bool DataStreamDeferred::CopyTo(DataStreamCopyOp& copy) {
    Ptr<DataStream> real = OpenReal();
    if (!real || !real->CopyTo(copy)) return false;
    // A copy into this stream itself lands through the real one.
    if (copy.mpDestination.get() == this) NoteWritten(copy.mDestinationOffset + copy.mCopied);
    return true;
}

DataStreamTransferHandle DataStreamDeferred::AsyncRead(DataStreamOp& op) {
    Ptr<DataStream> real = OpenReal();
    if (!real) return JobScheduler::GetFinishedJob(eJobResult_Failed);
    return real->AsyncRead(op);
}

DataStreamTransferHandle DataStreamDeferred::AsyncWrite(DataStreamOp& op) {
    Ptr<DataStream> real = OpenReal();
    if (!real) return JobScheduler::GetFinishedJob(eJobResult_Failed);
    // Uses its own job instead of the real stream's AsyncWrite, because the commit and the size
    // update have to follow the transfer, after this function has returned.
    return SubmitIOJob(new (std::nothrow) DeferredWriteJob(real.get(), this, op), nullptr);
}

DataStreamTransferHandle DataStreamDeferred::AsyncCopy(DataStreamCopyOp& copy) {
    Ptr<DataStream> real = OpenReal();
    if (!real) return JobScheduler::GetFinishedJob(eJobResult_Failed);
    return real->AsyncCopy(copy);
}
