// DataStreamFile_Linux: the stream over a file of the file system, and
// FileHandle_Linux, the counted open file its sub-ranges share.
#include "gameengine/stream/datastreamfile.h"

#include <algorithm>

#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/file.h"

// Reads and writes an open file at explicit offsets, so streams that share the descriptor share no
// current position. Open or CreateTemporary gets the descriptor, Wrap puts it in a counted record,
// and each further sub-stream adds a reference to that record. A replacement is written under a
// temporary path and takes the old file's place only when Commit succeeds before the last
// reference goes.
QV_DEFINE_SIZE_CLASS_ALLOCATION(FileHandle_Linux)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamFile_Linux)

// ---------------------------------------------------------------------------
// FileHandle_Linux

FileHandle_Linux::~FileHandle_Linux() {
    // Still pending means that no Commit succeeded, so the temporary file is dropped along with
    // the descriptor. After a successful Commit the flag is clear and the plain close applies.
    if (mbPending)
        os::FileDiscardReplacement(mFile, mTempPath);
    else
        os::FileClose(mFile);
}

void FileHandle_Linux::Release() {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes what other threads did before their releases visible to the
    // thread that deletes.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool FileHandle_Linux::Commit() {
    // A file opened in place has nothing to commit, and a second Commit after a successful one
    // also ends here with true.
    if (!mbPending) return true;
    if (mbWriteFailed.load(std::memory_order_relaxed)) {
        ResourceLog("%s: a write failed; the old file is kept", mPath.c_str());
        return false;
    }
    if (!os::FileCommitReplacement(mFile, mTempPath, mPath.c_str())) {
        ResourceLog("%s: the new file could not replace the old one", mPath.c_str());
        return false;
    }
    // Cleared only after the replacement succeeded: a failed one stays pending, so the destructor
    // takes the discard path.
    mbPending = false;
    mTempPath.clear();
    return true;
}

// ---------------------------------------------------------------------------
// DataStreamFile_Linux

DataStreamFile_Linux::DataStreamFile_Linux(const ResourceAddress& address, FileHandle_Linux* file,
                                           int32_t kind, uint64_t start, uint64_t size)
    : DataStream(address),
      mpFile(file),
      mFile(file->GetFile()),
      mKind(kind),
      mStart(start),
      mRangeSize(size) {
    mpFile->AddRef();
}

DataStreamFile_Linux::~DataStreamFile_Linux() { mpFile->Release(); }

Ptr<DataStream> DataStreamFile_Linux::Open(const String& path, uint32_t access, uint32_t creation) {
    // eFileStream_OpenExisting is the highest mode, so the comparison turns away unknown values;
    // at least one of the read and write bits must be set.
    if (creation > eFileStream_OpenExisting || !(access & (kFileStreamRead | kFileStreamWrite)))
        return nullptr;
    std::string tempPath;
    const bool replace = creation == eFileStream_CreateOrReplace;
    const int fd = replace ? os::FileOpenReplacement(path.c_str(), access, &tempPath)
                           : os::FileOpen(path.c_str(), access, creation);
    if (fd == os::kInvalidFile) return nullptr;
    auto* file = new FileHandle_Linux(fd, path, replace, tempPath);
    // Until a record exists nothing owns the descriptor, so it has to be given back here, in the
    // way that matches how it was opened.
    if (!file) {
        if (replace)
            os::FileDiscardReplacement(fd, tempPath);
        else
            os::FileClose(fd);
        return nullptr;
    }
    return Wrap(file, ResourceAddress(path, eResourceAddress_File));
}

Ptr<DataStream> DataStreamFile_Linux::CreateTemporary(const ResourceAddress& address) {
    const int fd = os::FileCreateTemporary();
    if (fd == os::kInvalidFile) return nullptr;
    auto* file = new FileHandle_Linux(fd, String(), false, std::string());
    if (!file) {
        os::FileClose(fd);
        return nullptr;
    }
    return Wrap(file, address);
}

// The first stream takes the record's first reference; a record no stream
// took is freed here.
Ptr<DataStream> DataStreamFile_Linux::Wrap(FileHandle_Linux* file, const ResourceAddress& address) {
    // Holds the record while the stream is made. The count goes from 0 to 1 here, to 2 in the
    // stream's constructor and back to 1 below; without a stream, the Release takes it from 1 to 0
    // and closes the file.
    file->AddRef();
    Ptr<DataStream> stream(new DataStreamFile_Linux(address, file, eDataStreamKind_File, 0, 0));
    file->Release();
    return stream;
}

uint32_t DataStreamFile_Linux::Span(const DataStreamOp& op) const {
    if (!mRangeSize) return op.mSize;
    // With a range of 100 bytes, 20 bytes at offset 90 are cut to 10, and an op at offset 100 gets
    // 0. Testing the offset first keeps the subtraction from wrapping.
    return op.mOffset >= mRangeSize ? 0 : uint32_t(std::min<uint64_t>(op.mSize, mRangeSize - op.mOffset));
}

bool DataStreamFile_Linux::Read(DataStreamOp& op) {
    op.mPositionKey = mpFile->GetBasePosition() + op.mOffset;
    return DataStream::Read(op);
}

DataStreamTransferHandle DataStreamFile_Linux::AsyncRead(DataStreamOp& op) {
    op.mPositionKey = mpFile->GetBasePosition() + op.mOffset;
    return DataStream::AsyncRead(op);
}

bool DataStreamFile_Linux::ReadImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamFile_Linux")) return false;
    size_t done = 0;
    if (!os::FileReadAt(mFile, op.mpBuffer, Span(op), op.mOffset + mStart, &done)) return false;
    // May be less than the op asked for although the read succeeded, since Span cuts at the end of
    // the range; callers must look at mDone.
    op.mDone = uint32_t(done);
    return true;
}

bool DataStreamFile_Linux::WriteImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamFile_Linux")) return false;
    size_t done = 0;
    if (!os::FileWriteAt(mFile, op.mpBuffer, Span(op), op.mOffset + mStart, &done)) {
        // Noted in the shared record, so a failed write through one sub-range blocks Commit for
        // every stream on the file.
        mpFile->NoteWriteFailure();
        return false;
    }
    op.mDone = uint32_t(done);
    return true;
}

void DataStreamFile_Linux::GetInfo(DataStreamInfo& info, uint32_t flags) {
    info.mKind = mKind;
    info.mBasePosition = mpFile->GetBasePosition();
    if (!(flags & kDataStreamInfo_Size)) return;
    uint64_t size = 0;
    // When the size can't be read, mSize keeps what the caller put there; kind and base position
    // are already set.
    if (!os::FileGetSize(mFile, &size)) return;
    info.mSize = size > mStart ? size - mStart : 0;
    // A file of 1000 bytes seen from start 300 with a range of 500 reports min(700, 500) = 500.
    if (mRangeSize) info.mSize = std::min(info.mSize, mRangeSize);
}

Ptr<DataStream> DataStreamFile_Linux::CreateSubStream(const DataStreamRange& range) {
    uint64_t size = range.mSize ? range.mSize : mRangeSize;
    if (mRangeSize) {
        size = ClampRange(mRangeSize, range.mOffset, range.mSize);
        // A size of 0 would mean "to the end of the file": an empty range is the null stream.
        if (size == 0) return Ptr<DataStream>(new DataStreamNull(range.mAddress));
    }
    // Starts add up, so a range at offset 50 of a stream that starts at 100 begins at file byte
    // 150. The constructor takes the new stream's own reference, which lets it outlive its parent.
    return Ptr<DataStream>(
        new DataStreamFile_Linux(range.mAddress, mpFile, mKind, mStart + range.mOffset, size));
}

bool DataStreamFile_Linux::Truncate(uint64_t size) { return os::FileTruncate(mFile, size); }

bool DataStreamFile_Linux::Commit() { return mpFile->Commit(); }
