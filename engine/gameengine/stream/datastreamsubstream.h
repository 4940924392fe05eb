// DataStreamSubStream: a byte range of another stream.
#pragma once

#include "gameengine/stream/datastream.h"

// Every operation goes to the source with the range applied; ranges never
// nest (a sub-range of a sub-range points at the first source).
class DataStreamSubStream final : public DataStream {
public:
    // size 0 runs to the end of the source. Null for a null source.
    static Ptr<DataStream> Create(const ResourceAddress& address, const Ptr<DataStream>& source,
                                  uint64_t start, uint64_t size);

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool CopyTo(DataStreamCopyOp& copy) override;
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy) override;
    // What was written through the range is the source's to commit.
    bool Commit() override;

    // Test double's entry: the engine never calls this; tests read the stream's source.
    const Ptr<DataStream>& GetSource() const { return mpSource; }
    // Test double's entry: the engine never calls this; tests read the stream's range.
    uint64_t GetStart() const { return mStart; }
    // Test double's entry: the engine never calls this; tests read the stream's range.
    uint64_t GetRangeSize() const { return mSize; }

    QV_POOLED_ALLOCATION();

private:
    DataStreamSubStream(const ResourceAddress& address, const Ptr<DataStream>& source, uint64_t start,
                        uint64_t size)
        : DataStream(address), mpSource(source), mStart(start), mSize(size) {}

    // The op moved into the source's coordinates.
    DataStreamOp Forward(const DataStreamOp& op) const;
    DataStreamCopyOp Forward(const DataStreamCopyOp& copy) const;
    // One of the source's transfers on the forwarded op; mDone comes back.
    bool Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&));

    Ptr<DataStream> mpSource;
    uint64_t mStart;
    uint64_t mSize;
};
