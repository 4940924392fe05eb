// DataStreamMemory: a growable in-memory stream made of fixed-size pages
// that are allocated when first written.
#include "gameengine/stream/datastreammemory.h"

#include <algorithm>
#include <cstring>

#include "gameengine/stream/resourcelog.h"

// Keeps the bytes in equal pages reached through a table of pointers, so growth moves the table
// but not the data. The bits of an offset above mPageShift pick the page and the lower ones the
// place in it, which is why the page size must be a power of two. WriteImpl grows the table
// through ExtendTable, allocates pages and raises mSize, which bounds ReadImpl and CopyTo. A null
// table entry is a page that has no memory yet.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamMemory)

namespace {

// Doubling from 8 reaches this value exactly, so the 32-bit capacity in ExtendTable can't wrap.
constexpr uint32_t kMaxPages = 0x80000000u;

uint64_t RoundUpToPowerOfTwo(uint64_t v) {
    uint64_t p = 16;
    // 5000 gives 8192, and 0 gives the minimum of 16. The second test ends the loop at 2^62,
    // before the shift could overflow.
    while (p < v && p < (uint64_t(1) << 62))
        p <<= 1;
    return p;
}

}  // namespace

DataStreamMemory::DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, QVAllocator* allocator)
    : DataStream(address), mpAllocator(allocator ? allocator : GetAsyncAllocator()), mPageSize(pageSize) {
    if (mPageSize < 16 || (mPageSize & (mPageSize - 1)) != 0) {
        const uint64_t rounded = RoundUpToPowerOfTwo(mPageSize);
        ResourceLog("DataStreamMemory: page size %llu is not a power of two; using %llu",
                    (unsigned long long)mPageSize, (unsigned long long)rounded);
        mPageSize = rounded;
    }
    while ((uint64_t(1) << mPageShift) < mPageSize)
        ++mPageShift;
}

DataStreamMemory::~DataStreamMemory() {
    // Pages go back to the allocator that supplied them, while the table itself comes from the
    // engine heap.
    for (uint32_t i = 0; i < mPageCount; ++i)
        if (mppPages[i]) mpAllocator->Free(mppPages[i]);
    Memory::Free(mppPages);
}

bool DataStreamMemory::ExtendTable(uint64_t index) {
    if (index >= kMaxPages) {
        ResourceLog("DataStreamMemory: offset beyond the page table's reach");
        return false;
    }
    // Fills every index up to the wanted one with null. A first write into page 9 grows the
    // capacity to 8 and then 16 and leaves 10 entries.
    while (mPageCount <= index) {
        if (mPageCount == mPageCapacity) {
            const uint32_t capacity = mPageCapacity ? mPageCapacity + mPageCapacity : 8;
            auto** table = static_cast<uint8_t**>(Memory::Alloc(size_t(capacity) * sizeof(uint8_t*), 8));
            if (!table) {
                ResourceLog("DataStreamMemory: no memory for a page table of %u entries", capacity);
                return false;
            }
            // The old table is given up only once the new one exists, so a failed allocation
            // leaves the stream's pages reachable.
            if (mPageCount) std::memcpy(table, mppPages, size_t(mPageCount) * sizeof(uint8_t*));
            Memory::Free(mppPages);
            mppPages = table;
            mPageCapacity = capacity;
        }
        mppPages[mPageCount++] = nullptr;
    }
    return true;
}

bool DataStreamMemory::ReadImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamMemory")) return false;
    uint64_t remaining = op.mSize;
    uint64_t o = op.mOffset;
    uint8_t* out = op.mpBuffer;
    for (uint64_t i = o >> mPageShift; remaining && i < mPageCount && o < mSize; ++i) {
        const uint64_t e = o & (mPageSize - 1);
        // With 16-byte pages and 40 bytes stored, 30 bytes at offset 12 come as 4, 16 and 8: the
        // last piece is cut by mSize, and mDone becomes 28.
        const uint64_t len = std::min({remaining, mPageSize - e, mSize - o});
        if (mppPages[i]) std::memcpy(out, mppPages[i] + e, len);
        remaining -= len;
        o += len;
        out += len;
    }
    op.mDone = uint32_t(op.mSize - remaining);
    return true;
}

bool DataStreamMemory::WriteImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamMemory")) return false;
    uint64_t o = op.mOffset;
    uint64_t i = o >> mPageShift;
    // Tried before the loop so that an offset out of reach fails with mSize unchanged; a failure
    // inside the loop still records the bytes already stored.
    if (!ExtendTable(i)) return false;
    uint64_t remaining = op.mSize;
    const uint8_t* in = op.mpBuffer;
    while (remaining) {
        if (!ExtendTable(i)) break;
        if (!mppPages[i]) {
            mppPages[i] = mpAllocator ? static_cast<uint8_t*>(mpAllocator->Alloc(mPageSize, 32)) : nullptr;
            if (!mppPages[i]) {
                ResourceLog("DataStreamMemory: no memory for a %llu-byte page",
                            (unsigned long long)mPageSize);
                break;
            }
        }
        const uint64_t e = o & (mPageSize - 1);
        const uint64_t len = std::min(remaining, mPageSize - e);
        std::memcpy(mppPages[i] + e, in, len);
        o += len;
        in += len;
        remaining -= len;
        ++i;
    }
    // Rewriting earlier bytes must not shrink the stream, hence the maximum. If 40 bytes at offset
    // 8 run out of memory at the third 16-byte page, mDone is 24, o is 32 and the result is false.
    mSize = std::max(mSize, o);
    op.mDone = uint32_t(op.mSize - remaining);
    return remaining == 0;
}

void DataStreamMemory::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mKind = eDataStreamKind_Memory;
    info.mSize = mSize;
}

bool DataStreamMemory::CopyTo(DataStreamCopyOp& copy) {
    copy.mCopied = 0;
    uint64_t i = copy.mSourceOffset >> mPageShift;
    // A start past the table copies nothing and succeeds, even without a destination.
    if (i >= mPageCount) return true;
    if (!copy.mpDestination) {
        ResourceLog("CopyTo: no destination stream");
        return false;
    }
    uint64_t n = copy.mSourceOffset < mSize ? std::min(copy.mSize, mSize - copy.mSourceOffset) : 0;
    uint64_t e = copy.mSourceOffset & (mPageSize - 1);
    uint64_t copied = 0;
    while (n > 0) {
        const uint64_t len = std::min(n, mPageSize - e);
        if (mppPages[i]) {
            DataStreamOp write;
            write.mpBuffer = mppPages[i] + e;
            write.mSize = uint32_t(len);
            write.mOffset = copy.mDestinationOffset + copied;
            // len reaches n only on the last piece, so earlier writes carry 0 and can't end the
            // transfer early.
            write.mbFinal = len >= n ? copy.mbFinal : 0;
            write.mPriority = copy.mPriority;
            write.mDeadline = copy.mDeadline;
            const bool ok = copy.mpDestination->Write(write);
            if (!ok || write.mDone < len) {
                // Counts the pieces before this one only. The result of Write is passed on, so a
                // short write that reported success ends the copy with true, and the caller must
                // compare mCopied.
                copy.mCopied = copied;
                return ok;
            }
        }
        copied += len;
        n -= len;
        // Only the first page can start in its middle.
        e = 0;
        if (++i >= mPageCount) break;
    }
    copy.mCopied = copied;
    return true;
}
