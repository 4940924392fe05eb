// DataStreamFile_Linux: the stream over a file of the file system, and
// FileHandle_Linux, the counted open file its sub-ranges share.
#pragma once

#include <atomic>
#include <string>

#include "gameengine/stream/datastream.h"

// Access bits and creation modes of Open.
constexpr uint32_t kFileStreamRead = 1;
constexpr uint32_t kFileStreamWrite = 2;
enum FileStreamCreation : uint32_t {
    eFileStream_CreateOrReplace = 0,  // written beside the old file; in place on Commit
    eFileStream_OpenAlways = 1,
    eFileStream_OpenExisting = 2,
};

// One open file. The last release closes it; a replacement that was never
// committed is dropped then, and the old file stays.
class FileHandle_Linux {
public:
    FileHandle_Linux(int file, const String& path, bool replacement, const std::string& tempPath)
        : mFile(file), mPath(path), mTempPath(tempPath), mbPending(replacement) {}
    FileHandle_Linux(const FileHandle_Linux&) = delete;
    FileHandle_Linux& operator=(const FileHandle_Linux&) = delete;

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    int GetFile() const { return mFile; }
    uint64_t GetBasePosition() const { return mBasePosition; }
    const String& GetPath() const { return mPath; }
    // Notes a failed write: a replacement that saw one is never committed.
    void NoteWriteFailure() { mbWriteFailed.store(true, std::memory_order_relaxed); }
    bool Commit();

    QV_POOLED_ALLOCATION();

private:
    ~FileHandle_Linux();

    std::atomic<int32_t> mRefCount{0};
    int mFile;
    uint64_t mBasePosition = 0;
    String mPath;  // as the caller gave it; empty for a temporary file
    std::string mTempPath;
    std::atomic<bool> mbWriteFailed{false};
    bool mbPending;  // an uncommitted replacement
};

class DataStreamFile_Linux final : public DataStream {
public:
    // Null on failure (nothing is logged: the caller reports it). Mode
    // eFileStream_CreateOrReplace writes a new file that replaces the old one
    // only on Commit.
    static Ptr<DataStream> Open(const String& path, uint32_t access, uint32_t creation);
    // A new, empty file that disappears when its last stream goes.
    static Ptr<DataStream> CreateTemporary(const ResourceAddress& address);

    ~DataStreamFile_Linux() override;

    // Both set the op's position key (file base position + offset) first.
    bool Read(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    // A stream on the same open file.
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;
    // Sets the end of the file itself, whatever this stream's start.
    // Specified with no engine user named.
    bool Truncate(uint64_t size) override;
    bool Commit() override;

    const String& GetPath() const { return mpFile->GetPath(); }
    // Test double's entry: the engine never calls this; tests read the stream's range.
    uint64_t GetStart() const { return mStart; }

    QV_POOLED_ALLOCATION();

private:
    DataStreamFile_Linux(const ResourceAddress& address, FileHandle_Linux* file, int32_t kind, uint64_t start,
                         uint64_t size);
    static Ptr<DataStream> Wrap(FileHandle_Linux* file, const ResourceAddress& address);
    // The bytes of an op inside this stream's range.
    uint32_t Span(const DataStreamOp& op) const;

    FileHandle_Linux* mpFile;
    int mFile;
    int32_t mKind;
    uint64_t mStart;
    uint64_t mRangeSize;  // 0: to the end of the file, which writes may grow
};
