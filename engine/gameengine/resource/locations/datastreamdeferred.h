// DataStreamDeferred: a stream over one named file of a resource directory
// that opens the file only for the length of each operation.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

// Many of these may exist at once (one per file of a cache copy batch)
// without holding open files. A stream made for a file that may not exist
// yet creates it on its first operation that opens the file, and by name
// afterwards. Since the real stream is released as each operation returns,
// every write that succeeds is committed before that, so a created file
// takes its place at once. A file that does not open fails that operation
// only (false, or a finished job with result 2); the next one tries again.
class DataStreamDeferred final : public DataStream {
public:
    // Without `deferred` the directory's own stream. With it, a deferred
    // stream that records the file's size and stream kind; null when the
    // directory has no information for the name.
    static Ptr<DataStream> Open(const Ptr<ResourceDirectory>& directory, bool deferred, Symbol name,
                                int32_t mode);
    // Without `deferred` the directory's CreateStream. With it, a deferred
    // stream that creates the file on its first operation; a missing file
    // records size 0 and kind -1.
    static Ptr<DataStream> Create(const Ptr<ResourceDirectory>& directory, bool deferred, const String& name,
                                  int32_t mode);

    ~DataStreamDeferred() override;

    bool Read(DataStreamOp& op) override;
    // On success the recorded size grows to the op's end.
    bool Write(DataStreamOp& op) override;
    // Never called on a deferred stream: every transfer goes to the real one.
    bool ReadImpl(DataStreamOp&) override { return false; }
    bool WriteImpl(DataStreamOp&) override { return false; }
    // The recorded size and kind; the directory is not asked.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool CopyTo(DataStreamCopyOp& copy) override;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override;
    // The real stream's copy, which holds that stream until it ends.
    DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy) override;

    // Not empty until the first operation that opens the file.
    // Test double's entry: the engine never calls this; tests read whether the file is open yet.
    String GetPendingName();
    // Raises the recorded size to `end`.
    void NoteWritten(uint64_t end);

    QV_POOLED_ALLOCATION();

private:
    DataStreamDeferred(const Ptr<ResourceDirectory>& directory, Symbol name, const String& pendingName,
                       int32_t mode, int32_t kind, uint64_t size);
    // The file, created through the pending name the first time; null when
    // it does not open.
    Ptr<DataStream> OpenReal();

    Ptr<ResourceDirectory> mpDirectory;
    Symbol mName;
    os::CriticalSection mPendingLock{4000};
    String mPendingName;
    uint32_t mMode;
    int32_t mStreamKind;
    std::atomic<uint64_t> mSize;
};
