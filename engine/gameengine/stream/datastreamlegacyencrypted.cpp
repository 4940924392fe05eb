// DataStreamLegacyEncrypted: a read-only view that deciphers legacy
// enciphered content of another stream block by block.
#include "gameengine/stream/datastreamlegacyencrypted.h"

#include <algorithm>
#include <cstring>

#include "gameengine/stream/resourcelog.h"

// Serves reads at any offset by loading whole blocks from the inner stream, undoing their
// transform in place and copying out the part asked for. Create settles the cipher and the variant
// and allocates the block buffer, which the stream then owns. ReadImpl walks the blocks and calls
// LoadBlock only when the held block is not the one it needs, so small reads in a row inside one
// block cost a single inner read.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamLegacyEncrypted)

Ptr<DataStream> DataStreamLegacyEncrypted::Create(const Ptr<DataStream>& inner, const Ptr<Blowfish>& cipher,
                                                  uint64_t start, int variant) {
    if (!inner) {
        ResourceLog("DataStreamLegacyEncrypted: no inner stream");
        return Ptr<DataStream>();
    }
    const Ptr<Blowfish> used = cipher ? cipher : Blowfish::GetInstance();
    if (!used || !used->IsKeyed()) {
        ResourceLog("DataStreamLegacyEncrypted: no keyed legacy cipher; \"%s\" is refused",
                    inner->GetResourceAddress().ToString().c_str());
        return Ptr<DataStream>();
    }
    const LegacyStreamVariant* parameters = used->GetVariant(variant);
    if (!parameters) {
        ResourceLog(
            "DataStreamLegacyEncrypted: legacy stream variant %d is not configured; \"%s\" is refused",
            variant, inner->GetResourceAddress().ToString().c_str());
        return Ptr<DataStream>();
    }
    auto* block = static_cast<uint8_t*>(Memory::Alloc(parameters->mBlockSize, 16));
    if (!block) {
        ResourceLog("DataStreamLegacyEncrypted: no memory for a block of %u bytes", parameters->mBlockSize);
        return Ptr<DataStream>();
    }
    auto* stream = new DataStreamLegacyEncrypted(inner, used, start, *parameters, block);
    // Without a stream no destructor will run to free the block, so it is freed here.
    if (!stream) {
        Memory::Free(block);
        ResourceLog("DataStreamLegacyEncrypted: no memory for the stream");
        return Ptr<DataStream>();
    }
    return Ptr<DataStream>(stream);
}

DataStreamLegacyEncrypted::~DataStreamLegacyEncrypted() { Memory::Free(mpBlock); }

bool DataStreamLegacyEncrypted::LoadBlock(uint64_t index, const DataStreamOp& op) {
    const uint32_t blockSize = mVariant.mBlockSize;
    // The read below overwrites the buffer, so the old index must go first; otherwise a failed
    // read would leave damaged bytes that ReadImpl takes for the old block.
    mHeldBlock = kNoBlock;
    mHeldBytes = 0;
    DataStreamOp read;
    read.mpBuffer = mpBlock;
    read.mSize = blockSize;
    read.mOffset = mStart + index * blockSize;
    // The inner read runs on behalf of the outer op, so it takes over its priority, deadline and
    // worker.
    read.mPriority = op.mPriority;
    read.mDeadline = op.mDeadline;
    read.mpWorker = op.mpWorker;
    if (!mpInner->Read(read)) return false;
    const uint32_t got = std::min(read.mDone, blockSize);
    if (got == blockSize) {
        // The first period wins where both match. With periods of 3 and 2, for example, blocks 0,
        // 3 and 6 are decrypted, 1, 5 and 7 are complemented, and 2, 4 and 8 stay as read.
        if (index % mVariant.mFirstPeriod == 0) {
            mpCipher->DecryptBlocks(mpBlock, blockSize);
        } else if (index % mVariant.mSecondPeriod != 0) {
            for (uint32_t i = 0; i < blockSize; ++i)
                mpBlock[i] = uint8_t(~mpBlock[i]);
        }
    }
    mHeldBlock = index;
    mHeldBytes = got;
    return true;
}

bool DataStreamLegacyEncrypted::Read(DataStreamOp& op) { return ReadImpl(op); }

bool DataStreamLegacyEncrypted::ReadImpl(DataStreamOp& op) {
    op.mDone = 0;
    if (op.mSize == 0) return true;
    if (!CheckBuffer(op, "DataStreamLegacyEncrypted")) return false;
    const uint32_t blockSize = mVariant.mBlockSize;
    // Blocks that do not end within 64 bits of inner offset lie past any end.
    const uint64_t blockLimit = (UINT64_MAX - mStart) / blockSize;
    uint64_t offset = op.mOffset;
    uint32_t done = 0;
    while (done < op.mSize) {
        const uint64_t index = offset / blockSize;
        // The limit also keeps each index below kNoBlock, so an empty buffer can't pass for a held
        // block in the next test.
        if (index >= blockLimit) break;
        const uint32_t at = uint32_t(offset % blockSize);
        if (index != mHeldBlock && !LoadBlock(index, op)) {
            // Bytes copied from earlier blocks stay valid and are reported along with the failure.
            op.mDone = done;
            return false;
        }
        if (at >= mHeldBytes) break;
        // With blocks of 1024 bytes, 100 bytes at offset 1000 take 24 from block 0 and then 76
        // from the start of block 1.
        const uint32_t n = std::min(mHeldBytes - at, op.mSize - done);
        std::memcpy(op.mpBuffer + done, mpBlock + at, n);
        done += n;
        offset += n;
        // A short block is the last one, so stopping here saves an inner read past the end.
        if (mHeldBytes < blockSize) break;
    }
    op.mDone = done;
    return true;
}

bool DataStreamLegacyEncrypted::WriteImpl(DataStreamOp& op) {
    op.mDone = 0;
    ResourceLog("DataStreamLegacyEncrypted: legacy enciphered content is read-only");
    return false;
}

void DataStreamLegacyEncrypted::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpInner->GetInfo(info, flags);
    info.mReserved = 0;
    // An inner size of 1000 with start 200 gives 800; a start at or past the end gives 0 instead
    // of wrapping.
    info.mSize = info.mSize > mStart ? info.mSize - mStart : 0;
}
