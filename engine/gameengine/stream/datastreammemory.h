// DataStreamMemory: a growable in-memory stream made of fixed-size pages
// that are allocated when first written.
#pragma once

#include "gameengine/stream/datastream.h"

class DataStreamMemory final : public DataStream {
public:
    static constexpr uint64_t kDefaultPageSize = 0x10000;

    // A page size that is not a power of two is rounded up to one; a null
    // allocator means the async allocator.
    DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, QVAllocator* allocator);
    ~DataStreamMemory() override;

    // Transfers run on the calling thread: no job is made.
    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    // Bytes in holes (pages never written) are left as the buffer held them.
    bool ReadImpl(DataStreamOp& op) override;
    // False only when a page cannot be allocated (mDone then holds the bytes
    // written before it).
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool CopyTo(DataStreamCopyOp& copy) override;

    // Test double's entry: the engine never calls this; tests read the pages.
    uint64_t GetPageSize() const { return mPageSize; }
    // Test double's entry: the engine never calls this; tests read the pages.
    uint32_t GetPageCount() const { return mPageCount; }
    // Test double's entry: the engine never calls this; tests read the pages.
    uint32_t GetPageCapacity() const { return mPageCapacity; }
    // Test double's entry: the engine never calls this; tests read the pages.
    bool HasPage(uint32_t index) const { return index < mPageCount && mppPages[index]; }

    QV_POOLED_ALLOCATION();

private:
    // Extends the table with null entries until page `index` has one.
    bool ExtendTable(uint64_t index);

    uint32_t mPageCount = 0;
    uint32_t mPageCapacity = 0;
    uint8_t** mppPages = nullptr;
    QVAllocator* mpAllocator;
    uint64_t mPageSize;
    uint32_t mPageShift = 0;
    uint64_t mSize = 0;
};
