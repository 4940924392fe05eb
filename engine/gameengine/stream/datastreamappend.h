// DataStreamAppendStream: several streams presented one after another.
#pragma once

#include <vector>

#include "gameengine/stream/datastream.h"

// Part sizes are asked from the parts on every operation, so parts may
// change size. Writes are refused.
class DataStreamAppendStream final : public DataStream {
public:
    explicit DataStreamAppendStream(const ResourceAddress& address) : DataStream(address) {}

    // A new append stream under the address: first, then next (either one
    // contributing its parts when it is an append stream).
    static Ptr<DataStream> Join(const ResourceAddress& address, const Ptr<DataStream>& first,
                                const Ptr<DataStream>& next);

    // Adds next, or next's parts when it is an append stream itself.
    void AddPart(const Ptr<DataStream>& next);

    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool CopyTo(DataStreamCopyOp& copy) override;
    Ptr<DataStream> CreateAppendStream(const Ptr<DataStream>& next) override;

    int32_t GetPartCount() const { return int32_t(mParts.size()); }
    const Ptr<DataStream>& GetPart(int32_t index) const { return mParts[size_t(index)]; }

    QV_POOLED_ALLOCATION();

private:
    // Skips the parts wholly before `offset`; the last part takes what remains.
    int32_t FindPart(uint64_t* offset);

    std::vector<Ptr<DataStream>> mParts;
};
