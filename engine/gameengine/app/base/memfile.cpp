// In-memory file volumes: the block pool, file records and handle copies,
// volumes of named slots and the memory-file stream.
#include "gameengine/app/base/memfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/core/base/memory.h"

namespace MemFilePool {

namespace {

// Chunks start on a page.
constexpr size_t kChunkAlignment = 4096;

// One pool serves all volumes. mTotal, mFree and mLimit count blocks, while mPoolBytes is in
// bytes. mFree equal to mTotal means no block is handed out, and only then may chunks be freed.
// The free list is threaded through the blocks' own mpNext.
struct Pool {
    // Held for a few instructions per block and never taken again while
    // held: a plain mutex, whose hold costs half what the recursive critical
    // section's does (taking and returning a block is mostly its two holds).
    std::mutex mLock;
    uint64_t mTotal = 0;
    uint64_t mFree = 0;
    uint64_t mLimit = 0;  // 0: not fixed yet
    uint64_t mPoolBytes = kDefaultPoolBytes;
    Block* mpFreeList = nullptr;
    std::vector<void*> mChunks;
    int32_t mVolumes = 0;
};

// A function-local static is built on first use, and the language guarantees that concurrent first
// calls build it once.
Pool& P() {
    static Pool pool;
    return pool;
}

// Rounds up twice, to whole blocks and then to whole chunks, with one chunk as the minimum. For 0
// bytes the result is kChunkBlocks; for kChunkBlocks * kBlockData + 1 bytes it is two chunks'
// worth.
uint64_t LimitFor(uint64_t bytes) {
    uint64_t blocks = (bytes + kBlockData - 1) / kBlockData;
    blocks = (blocks + kChunkBlocks - 1) / kChunkBlocks * kChunkBlocks;
    return std::max<uint64_t>(blocks, kChunkBlocks);
}

// The caller holds the lock and has made sure that no block is in use. The free list must go too,
// since its nodes live inside the freed chunks. The limit stays.
void ReleaseChunksLocked(Pool& p) {
    for (void* chunk : p.mChunks)
        Memory::Free(chunk);
    p.mChunks.clear();
    p.mTotal = p.mFree = 0;
    p.mpFreeList = nullptr;
}

// Needs the lock held. An idle pool may shrink, and drops its chunks if they exceed the new limit;
// they are allocated again on demand. Afterwards mPoolBytes covers at least the rounded limit.
void RecomputeLocked(Pool& p) {
    uint64_t limit = LimitFor(p.mPoolBytes);
    if (p.mFree != p.mTotal)
        limit = std::max(limit, p.mLimit);  // blocks in use: never below the current limit
    else if (limit < p.mTotal)
        ReleaseChunksLocked(p);
    p.mLimit = limit;
    p.mPoolBytes = std::max(p.mPoolBytes, limit * kBlockData);
}

}  // namespace

void SetPoolBytes(uint64_t bytes) {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    // A smaller size is ignored while blocks are in use. A larger one is taken at any time,
    // because raising the limit disturbs nobody.
    if (bytes > p.mPoolBytes || p.mTotal == 0 || p.mFree == p.mTotal) {
        p.mPoolBytes = bytes;
        RecomputeLocked(p);
    }
}

Stats GetStats() {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    return Stats{p.mTotal, p.mFree, p.mLimit, p.mPoolBytes};
}

// Returns null when the limit is reached or memory runs out; callers must handle both. The block
// comes back unlinked and with mUsed 0, but its old data is not cleared, so readers have to stay
// within mUsed.
Block* TakeBlock() {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    // Fixes the limit on demand for a block taken before any volume exists.
    if (p.mLimit == 0) RecomputeLocked(p);
    if (!p.mpFreeList) {
        if (p.mTotal >= p.mLimit) return nullptr;
        void* chunk = Memory::Alloc(size_t(kChunkBlocks) * sizeof(Block), kChunkAlignment);
        if (!chunk) {
            AppLog("memory files: no chunk of %u blocks", kChunkBlocks);
            return nullptr;
        }
        std::memset(chunk, 0, size_t(kChunkBlocks) * sizeof(Block));
        p.mChunks.push_back(chunk);
        auto* blocks = static_cast<Block*>(chunk);
        // Pushing from the last block to the first leaves the list in address order, so a new
        // chunk is handed out front to back.
        for (uint32_t i = kChunkBlocks; i-- > 0;) {
            blocks[i].mpNext = p.mpFreeList;
            p.mpFreeList = &blocks[i];
        }
        p.mTotal += kChunkBlocks;
        p.mFree += kChunkBlocks;
    }
    Block* block = p.mpFreeList;
    p.mpFreeList = block->mpNext;
    --p.mFree;
    block->mpNext = nullptr;
    block->mUsed = 0;
    return block;
}

// Takes a whole chain linked by mpNext, or null. The caller must drop its pointers: the chunks
// themselves may be freed before this returns.
void ReturnChain(Block* first) {
    if (!first) return;
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    while (first) {
        // The link is saved first because the next lines reuse it for the free list.
        Block* next = first->mpNext;
        first->mUsed = 0;
        first->mpNext = p.mpFreeList;
        p.mpFreeList = first;
        ++p.mFree;
        first = next;
    }
    if (p.mFree == p.mTotal) ReleaseChunksLocked(p);
}

// Counts the free blocks plus those that chunks not yet allocated may add: 10 free, 100 allocated
// and a limit of 300 give 210. The comparison guards the unsigned subtraction. The answer holds
// only until the lock is released, so callers must still check each TakeBlock.
bool CanTake(uint64_t count) {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    if (p.mLimit == 0) RecomputeLocked(p);
    return p.mFree + (p.mLimit > p.mTotal ? p.mLimit - p.mTotal : 0) >= count;
}

// Volumes fix the limit when the first is made.
// Specified with no engine user named.
void AddVolume() {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    if (p.mVolumes++ == 0) RecomputeLocked(p);
}

void RemoveVolume() {
    Pool& p = P();
    std::lock_guard<std::mutex> lock(p.mLock);
    // If blocks are still out when the last volume goes, the chunks stay, and ReturnChain frees
    // them when the last block returns.
    if (--p.mVolumes == 0 && p.mFree == p.mTotal) ReleaseChunksLocked(p);
}

}  // namespace MemFilePool

using MemFilePool::Block;
using MemFilePool::kBlockData;

MemFile::~MemFile() {
    if (mpFirst) {
        // Closed once: the mode goes and the position returns to the start.
        os::ScopedLock lock(mLock);
        mMode &= uint16_t(~(eMode_Readable | eMode_Writable));
        mbOpen = false;
        mpCurrent = mpFirst;
        mCurrentStart = mPosition = 0;
    }
    // Blocks that handle copies still read stay with them.
    if (!KeepsBlocks() && mOpenCount == 0) ReleaseBlocks();
}

// Safe to repeat, since ReturnChain accepts null and the pointers are reset. The mode and open
// state are left to the caller.
void MemFile::ReleaseBlocks() {
    MemFilePool::ReturnChain(mpFirst);
    mpFirst = mpLast = mpCurrent = nullptr;
    mCurrentStart = mSize = mPosition = 0;
}

bool MemFile::Open(const String& name, uint32_t mode) {
    os::ScopedLock lock(mLock);
    // A record has one position and one mode, so it cannot be opened twice; parallel readers get
    // handle copies from the volume instead.
    if (mbOpen) return false;
    // An open record has at least one block, which the other methods rely on. A record that
    // already has blocks keeps them and its size, so reopening preserves the content.
    if (!mpFirst) {
        Block* block = MemFilePool::TakeBlock();
        if (!block) return false;
        mpFirst = mpLast = block;
        mSize = 0;
    }
    mpCurrent = mpFirst;
    mCurrentStart = mPosition = 0;
    mName = name;
    // The mode is replaced, not extended: bits from an earlier opening, such as the modified mark,
    // are dropped.
    mMode = uint16_t((mode & (eMode_Readable | eMode_Writable)) | (name.empty() ? 0u : uint32_t(eMode_Named)));
    mbOpen = true;
    return true;
}

int32_t MemFile::Read(void* buffer, uint32_t length) {
    os::ScopedLock lock(mLock);
    return ReadLocked(buffer, length);
}

// Expects the lock held. Returns -1 when reading is refused, otherwise the bytes read, which are
// fewer than asked near the end and 0 at it. The position never passes mSize, so the subtraction
// cannot wrap.
int32_t MemFile::ReadLocked(void* buffer, uint32_t length) {
    if (!mbOpen || !(mMode & eMode_Readable) || (!buffer && length)) return -1;
    uint32_t n = std::min(length, mSize - mPosition);
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t total = n;
    while (n > 0) {
        // After a read ending exactly on a block boundary the offset equals kBlockData and
        // mpCurrent still points to the full block. The step to the next block happens here, on
        // the next access.
        uint32_t offset = mPosition - mCurrentStart;
        if (offset >= kBlockData) {
            if (!mpCurrent->mpNext) break;  // a broken chain reads short
            mpCurrent = mpCurrent->mpNext;
            mCurrentStart += kBlockData;
            offset = 0;
        }
        const uint32_t step = std::min(n, mpCurrent->mUsed > offset ? mpCurrent->mUsed - offset : 0u);
        if (step == 0) break;
        std::memcpy(out, mpCurrent->mData + offset, step);
        out += step;
        mPosition += step;
        n -= step;
    }
    return int32_t(total - n);
}

int32_t MemFile::Write(const void* buffer, uint32_t length) {
    os::ScopedLock lock(mLock);
    return WriteLocked(buffer, length);
}

// Expects the lock held. Handle copies are refused because they share their record's blocks. If
// the pool runs dry, the bytes already stored count and a short number is returned, not -1.
int32_t MemFile::WriteLocked(const void* buffer, uint32_t length) {
    if (!mbOpen || !(mMode & eMode_Writable) || IsHandleCopy() || (!buffer && length)) return -1;
    // Sizes and positions are 32-bit.
    uint32_t n = std::min<uint64_t>(length, uint64_t(INT32_MAX) - mPosition);
    const auto* in = static_cast<const uint8_t*>(buffer);
    const uint32_t total = n;
    while (n > 0) {
        uint32_t offset = mPosition - mCurrentStart;
        if (offset >= kBlockData) {
            // A new block is taken only when there are bytes to put in it, so a file of exactly
            // kBlockData bytes has one block, as GetBlockCount expects.
            if (!mpCurrent->mpNext) {
                Block* block = MemFilePool::TakeBlock();
                if (!block) break;
                mpCurrent->mpNext = block;
                mpLast = block;
            }
            mpCurrent = mpCurrent->mpNext;
            mCurrentStart += kBlockData;
            offset = 0;
        }
        const uint32_t step = std::min(n, kBlockData - offset);
        std::memcpy(mpCurrent->mData + offset, in, step);
        // Overwriting the middle of a block must not shrink it: with 100 bytes used, writing 10 at
        // offset 20 leaves mUsed at 100.
        mpCurrent->mUsed = std::max(mpCurrent->mUsed, offset + step);
        in += step;
        mPosition += step;
        n -= step;
    }
    mSize = std::max(mSize, mPosition);
    if (total != n) mMode |= uint16_t(eMode_Modified);
    return int32_t(total - n);
}

// Seek and read share one hold of the lock, so no other thread can move the position in between.
// The file's position ends up after the bytes read.
int32_t MemFile::ReadAt(uint32_t position, void* buffer, uint32_t length) {
    os::ScopedLock lock(mLock);
    return buffer && SeekLocked(position) ? ReadLocked(buffer, length) : -1;
}

int32_t MemFile::WriteAt(uint32_t position, const void* buffer, uint32_t length) {
    os::ScopedLock lock(mLock);
    return SeekLocked(position) ? WriteLocked(buffer, length) : -1;
}

bool MemFile::Seek(uint32_t position) {
    os::ScopedLock lock(mLock);
    return SeekLocked(position);
}

// A position beyond the size fails: moving to the end instead would let a
// stream's write at that position land at the end and report success.
bool MemFile::SeekLocked(uint32_t position) {
    // A position equal to the size is allowed; that is where appending starts.
    if (!mbOpen || !mpFirst || position > mSize) return false;
    Block* block = mpFirst;
    uint32_t start = 0;
    // Blocks link only forward, so the walk starts from the current block if the target is not
    // before it, and from the first block otherwise.
    if (mpCurrent && position >= mCurrentStart) {
        block = mpCurrent;
        start = mCurrentStart;
    }
    // At the end of a completely full last block there is no next one. The walk stays there with
    // an offset of kBlockData, and the next write adds the block.
    while (position - start >= kBlockData && block->mpNext) {
        block = block->mpNext;
        start += kBlockData;
    }
    mpCurrent = block;
    mCurrentStart = start;
    mPosition = position;
    return true;
}

bool MemFile::MoveToEnd() {
    os::ScopedLock lock(mLock);
    return SeekLocked(mSize);
}

bool MemFile::Truncate() {
    os::ScopedLock lock(mLock);
    // A handle copy shares its record's blocks and never truncates them; a
    // closed record still owns its blocks and may.
    if (IsHandleCopy() || !mpFirst) return false;
    TruncateLocked();
    return true;
}

// Needs the lock and a first block, which is kept so that an open record never goes without one.
void MemFile::TruncateLocked() {
    MemFilePool::ReturnChain(mpFirst->mpNext);
    mpFirst->mpNext = nullptr;
    mpFirst->mUsed = 0;
    mpLast = mpCurrent = mpFirst;
    mCurrentStart = mSize = mPosition = 0;
    mMode |= uint16_t(eMode_Modified);
}

// Replaces the content of this file with the source's and returns the byte count, or -1. Copying a
// file onto itself changes nothing.
int32_t MemFile::CopyFrom(MemFile& source) {
    if (&source == this) return int32_t(mSize);
    os::ScopedLock destination(mLock);
    os::ScopedLock from(source.mLock);
    if (!mpFirst || IsHandleCopy() || !source.mpFirst) return -1;
    const uint32_t blocks = source.GetBlockCount();
    // The first block is reused, so one fewer is needed. Asking before truncating keeps the old
    // content when the pool is too full.
    if (!MemFilePool::CanTake(blocks - 1)) return -1;
    TruncateLocked();
    Block* to = mpFirst;
    uint32_t copied = 0;
    for (const Block* b = source.mpFirst; b; b = b->mpNext) {
        if (b != source.mpFirst) {
            Block* next = MemFilePool::TakeBlock();
            // Another thread may have taken the blocks since the check; the half-made copy is then
            // emptied.
            if (!next) {
                TruncateLocked();
                return -1;
            }
            to->mpNext = next;
            to = next;
        }
        std::memcpy(to->mData, b->mData, b->mUsed);
        to->mUsed = b->mUsed;
        copied += b->mUsed;
    }
    // The chain was linked by hand here, so the last pointer and the size must be brought up to
    // date; the position stays at 0 from the truncation.
    mpLast = to;
    mSize = copied;
    return int32_t(mSize);
}

uint16_t MemFile::GetOpenCount() const {
    os::ScopedLock lock(mLock);
    return mOpenCount;
}

// Clamping keeps the count from wrapping: -1 on 0 stays 0. Open and CloseCopy call this with the
// file's lock already held, so that lock has to allow the same thread to enter again.
uint16_t MemFile::AddOpenCount(int32_t delta) {
    os::ScopedLock lock(mLock);
    mOpenCount = uint16_t(std::clamp<int32_t>(int32_t(mOpenCount) + delta, 0, UINT16_MAX));
    return mOpenCount;
}

// An empty file still counts one block: sizes 0 and kBlockData give 1, kBlockData + 1 gives 2. The
// separate case keeps mSize - 1 from wrapping at 0.
uint32_t MemFile::GetBlockCount() const { return mSize <= kBlockData ? 1 : (mSize - 1) / kBlockData + 1; }

// Checks the chain's invariants: every block but the last is full, the block count fits the size,
// mpLast is the true end and the used bytes add up to mSize.
bool MemFile::IsConsistent() {
    os::ScopedLock lock(mLock);
    if (!mpFirst) return false;
    uint32_t count = 0;
    uint64_t bytes = 0;
    const Block* last = nullptr;
    for (const Block* b = mpFirst; b; b = b->mpNext) {
        if (b->mpNext && b->mUsed != kBlockData) return false;
        bytes += b->mUsed;
        last = b;
        ++count;
    }
    return count == GetBlockCount() && last == mpLast && bytes == mSize;
}

namespace {
// Atomic, so volumes made on different threads get different numbers.
std::atomic<uint32_t> gNextVolumeId{1};
}

MemVolume::MemVolume(uint32_t slotCount, bool readOnly)
    : mSlotCount(std::min<uint32_t>(slotCount, 0x10000)), mbReadOnly(readOnly), mId(gNextVolumeId++) {
    mpSlots = new Slot[mSlotCount ? mSlotCount : 1];
    // File records are made up front and reused by later files. The id holds the volume in its
    // upper 16 bits and the slot in its lower 16, so slot 5 of volume 3 is 0x00030005; the limit
    // of 0x10000 slots keeps the index within its half.
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        mpSlots[i].mpFile = new MemFile;
        mpSlots[i].mpFile->mId = int32_t((mId & 0xFFFF) << 16 | i);
    }
    MemFilePool::AddVolume();
}

MemVolume::~MemVolume() {
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        MemFile* file = mpSlots[i].mpFile;
        {
            // The inner scope releases the lock before the delete, because the lock is a member of
            // the file being deleted.
            os::ScopedLock lock(file->mLock);
            if (file->mOpenCount) {
                // The copies still read its blocks: the last one closed frees it.
                AppLog("memory volume %u: file \"%s\" destroyed with %u handles open", mId, file->mName.c_str(),
                       unsigned(file->mOpenCount));
                // From here on the record belongs to its handle copies, and CloseCopy deletes it
                // with the last one.
                file->mbOrphaned = true;
                continue;
            }
        }
        delete file;  // returns its blocks
    }
    delete[] mpSlots;
    // Comes after the files have returned their blocks, so that the pool can be found idle and its
    // chunks freed.
    MemFilePool::RemoveVolume();
}

MemFile* MemVolume::Find(Symbol key) {
    os::ScopedLock lock(mLock);
    for (uint32_t i = 0; i < mSlotCount; ++i)
        if (mpSlots[i].mbUsed && mpSlots[i].mKey == key) return mpSlots[i].mpFile;
    return nullptr;
}

// Creating needs an unused key, and opening without the create flag needs an existing one. The
// name matters only for creation; an existing file keeps its own. Find takes the volume's lock
// again while it is held here.
MemFile* MemVolume::Open(Symbol key, uint32_t flags, const String& name) {
    os::ScopedLock lock(mLock);
    if (mbReadOnly && (flags & (eOpen_Write | eOpen_Create))) return nullptr;
    const uint32_t mode = ((flags & eOpen_Read) ? uint32_t(MemFile::eMode_Readable) : 0u) |
                          ((flags & (eOpen_Write | eOpen_Create)) ? uint32_t(MemFile::eMode_Writable) : 0u);
    if (MemFile* file = Find(key)) {
        if (flags & eOpen_Create) return nullptr;
        os::ScopedLock fileLock(file->mLock);
        // While the record itself is open, for instance for writing, even readers are refused.
        if (file->mbOpen) return nullptr;
        // A pure read gets a new handle with its own position over the shared blocks. The raised
        // open count protects those blocks from writers and deletion until CloseCopy lowers it.
        if (flags == eOpen_Read) {
            if (file->mOpenCount == UINT16_MAX) return nullptr;
            auto* copy = new MemFile;
            copy->mpFirst = file->mpFirst;
            copy->mpLast = file->mpLast;
            copy->mpCurrent = file->mpFirst;
            copy->mSize = file->mSize;
            copy->mName = file->mName;
            copy->mId = file->mId;
            copy->mMode = uint16_t(MemFile::eMode_Readable | MemFile::eMode_KeepBlocks |
                                   (file->mName.empty() ? 0u : uint32_t(MemFile::eMode_Named)));
            copy->mbOpen = true;
            copy->mpSlot = file;
            file->AddOpenCount(1);
            return copy;
        }
        // Existing readers exclude a writer, as their copies hold the size and block pointers from
        // the time they were opened.
        if (file->mOpenCount != 0) return nullptr;
        return file->Open(file->mName, mode) ? file : nullptr;
    }
    if (!(flags & eOpen_Create)) return nullptr;
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        Slot& slot = mpSlots[i];
        if (slot.mbUsed) continue;
        // The key is set only after the open succeeds, so a slot that got no block from the pool
        // stays free.
        if (!slot.mpFile->Open(name, mode)) return nullptr;
        slot.mKey = key;
        slot.mbUsed = true;
        ++mUsed;
        return slot.mpFile;
    }
    return nullptr;
}

void MemVolume::CloseCopy(MemFile* copy) {
    if (!copy || !copy->IsHandleCopy()) return;
    MemFile* slot = copy->mpSlot;
    bool last = false;
    {
        os::ScopedLock lock(slot->mLock);
        // Whether this was the last handle of an orphaned record is decided under the lock, but
        // acted on after it is released, since the lock lies inside the record.
        last = slot->AddOpenCount(-1) == 0 && slot->mbOrphaned;
        slot->mMode |= uint16_t(copy->mMode & MemFile::eMode_Modified);
    }
    delete copy;
    if (last) delete slot;  // its volume is gone: the blocks return to the pool
}

// A handle copy is destroyed by this and its pointer must not be used again. A volume's own record
// only returns to the closed state and keeps its key and content.
void MemVolume::Close(MemFile* file) {
    if (!file) return;
    if (file->IsHandleCopy()) {
        CloseCopy(file);
        return;
    }
    os::ScopedLock lock(file->mLock);
    if (file->mOpenCount == 0) {
        file->mbOpen = false;
        file->mpCurrent = file->mpFirst;
        file->mCurrentStart = file->mPosition = 0;
    }
}

bool MemVolume::Delete(MemFile* file) {
    os::ScopedLock lock(mLock);
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        Slot& slot = mpSlots[i];
        if (!slot.mbUsed || slot.mpFile != file) continue;
        os::ScopedLock fileLock(file->mLock);
        if (file->mOpenCount != 0) {
            AppLog("memory volume %u: \"%s\" not deleted, %u handles open", mId, file->mName.c_str(),
                   unsigned(file->mOpenCount));
            return false;
        }
        // The record is emptied, not destroyed: it stays in its slot with its id for the next file
        // created there.
        file->ReleaseBlocks();
        file->mbOpen = false;
        file->mMode = 0;
        file->mName = String();
        slot.mKey = Symbol();
        slot.mbUsed = false;
        --mUsed;
        return true;
    }
    return false;  // a handle copy, or a file of another volume
}

MemFile* MemVolume::CopyIn(Symbol key, MemFile& source) {
    os::ScopedLock lock(mLock);
    // An existing file is tried first, then a new one. If the key exists but is in use, both
    // attempts fail and null is returned.
    MemFile* destination = Open(key, eOpen_Write);
    if (!destination) destination = Open(key, eOpen_Write | eOpen_Create, source.GetName());
    if (!destination) return nullptr;
    const int32_t copied = destination->CopyFrom(source);
    // The file is closed before a failed copy is deleted, and on success the caller receives it
    // closed.
    Close(destination);
    if (copied < 0) {
        Delete(destination);
        return nullptr;
    }
    return destination;
}

MemFile* MemVolume::FirstFile() {
    os::ScopedLock lock(mLock);
    for (uint32_t i = 0; i < mSlotCount; ++i)
        if (mpSlots[i].mbUsed) return mpSlots[i].mpFile;
    return nullptr;
}

// Continues in slot order from the index in the id's lower half: after 0x00030005 the search
// starts at slot 6. Only the id is needed, so the walk can go on after the file it names was
// deleted.
MemFile* MemVolume::NextFile(uint32_t id) {
    os::ScopedLock lock(mLock);
    for (uint32_t i = (id & 0xFFFF) + 1; i < mSlotCount; ++i)
        if (mpSlots[i].mbUsed) return mpSlots[i].mpFile;
    return nullptr;
}

QVMemFileStream::QVMemFileStream(const ResourceAddress& address, MemFile* file)
    : DataStream(address), mpFile(file) {}

bool QVMemFileStream::ReadImpl(DataStreamOp& op) {
    op.mDone = 0;
    if (!CheckBuffer(op, "read")) return false;
    if (!mpFile || op.mOffset > UINT32_MAX) return false;
    // A read of nothing may come without a buffer; the file refuses none.
    uint8_t none = 0;
    const int32_t n = mpFile->ReadAt(uint32_t(op.mOffset), op.mpBuffer ? op.mpBuffer : &none, op.mSize);
    if (n < 0) return false;
    op.mDone = uint32_t(n);
    return true;
}

bool QVMemFileStream::WriteImpl(DataStreamOp& op) {
    op.mDone = 0;
    if (!CheckBuffer(op, "write")) return false;
    if (!mpFile || op.mOffset > UINT32_MAX) return false;
    const int32_t n = mpFile->WriteAt(uint32_t(op.mOffset), op.mpBuffer, op.mSize);
    if (n < 0) return false;
    op.mDone = uint32_t(n);
    // Unlike a read, a short write is a failure, though mDone still reports the bytes that were
    // stored.
    return op.mDone == op.mSize;
}

void QVMemFileStream::GetInfo(DataStreamInfo& info, uint32_t flags) {
    info = DataStreamInfo{};
    info.mKind = eDataStreamKind_Memory;
    if ((flags & kDataStreamInfo_Size) && mpFile) info.mSize = mpFile->GetSize();
}

bool QVMemFileStream::CopyTo(DataStreamCopyOp& copy) {
    auto* target = dynamic_cast<QVMemFileStream*>(copy.mpDestination.get());
    // The direct block copy replaces the whole destination, so it is used only for a full copy
    // from offset 0 to offset 0; a size of 0 counts as everything. Any other range, or a
    // destination of another kind, takes the general path.
    const bool whole = copy.mSourceOffset == 0 && copy.mDestinationOffset == 0 &&
                       (copy.mSize == 0 || copy.mSize >= (mpFile ? mpFile->GetSize() : 0));
    if (!target || !whole || !mpFile || !target->mpFile) return DataStream::CopyTo(copy);
    const int32_t n = target->mpFile->CopyFrom(*mpFile);
    copy.mCopied = n < 0 ? 0 : uint64_t(n);
    return n >= 0;
}
