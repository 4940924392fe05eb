// DataStreamBuffer and DataStreamNull: a caller's block of memory as a
// stream, and the empty stream.
#pragma once

#include "gameengine/stream/datastream.h"

// The caller's memory must outlive the stream and every sub-range of it.
class DataStreamBuffer final : public DataStream {
public:
    DataStreamBuffer(const ResourceAddress& address, uint8_t* data, uint64_t size)
        : DataStream(address), mpData(data), mSize(size) {}

    // Transfers are memory copies on the calling thread.
    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    // A buffer stream over the range, cut at this buffer's end.
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;

    // Test double's entry: the engine never calls this; tests read the buffer.
    const uint8_t* GetData() const { return mpData; }

    QV_POOLED_ALLOCATION();

private:
    uint32_t Span(const DataStreamOp& op) const;

    uint8_t* mpData;
    uint64_t mSize;
};

// Reads and writes move nothing and succeed; the size is 0.
class DataStreamNull final : public DataStream {
public:
    explicit DataStreamNull(const ResourceAddress& address) : DataStream(address) {}

    bool ReadImpl(DataStreamOp& op) override {
        op.mDone = 0;
        return true;
    }
    bool WriteImpl(DataStreamOp& op) override {
        op.mDone = 0;
        return true;
    }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;

    QV_POOLED_ALLOCATION();
};
