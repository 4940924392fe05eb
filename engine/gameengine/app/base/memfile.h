// In-memory file volumes: named files held in chains of 1,024-byte blocks
// from one process-wide pool, their records and handle copies, and the
// memory-file stream over them.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

namespace MemFilePool {

constexpr uint32_t kBlockData = 1012;
constexpr uint32_t kChunkBlocks = 131072;
constexpr uint64_t kDefaultPoolBytes = 134217728;

struct Block {
    Block* mpNext;
    uint32_t mUsed;
    uint8_t mData[kBlockData];
};
static_assert(sizeof(Block) == 1024);

struct Stats {
    uint64_t mTotal;
    uint64_t mFree;
    uint64_t mLimit;
    uint64_t mPoolBytes;
};

// A larger value is always taken; a smaller one only while no block is in use.
// Specified with no engine user named.
void SetPoolBytes(uint64_t bytes);
// Specified with no engine user named.
Stats GetStats();
// Null when the pool is at its limit or a chunk cannot be had.
Block* TakeBlock();
// Returns a whole chain (linked through mpNext).
void ReturnChain(Block* first);
// Whether `count` blocks could be taken now.
bool CanTake(uint64_t count);

}  // namespace MemFilePool

class MemVolume;

class MemFile {
public:
    // The record's flag bits: the open mode in bits 0-1, then what the
    // record keeps of the file.
    enum ModeBits : uint32_t {
        eMode_Readable = 1,
        eMode_Writable = 2,
        // The blocks are not the record's: they stay when it is destroyed
        // (a handle copy reads the blocks of its slot's file).
        eMode_KeepBlocks = 4,
        eMode_HandleCopy = eMode_KeepBlocks,
        // The file has a name.
        eMode_Named = 8,
        // Written since it was opened.
        eMode_Modified = 0x10,
    };

    MemFile() = default;
    ~MemFile();
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // Fails when already open or when no block can be had.
    // Specified with no engine user named.
    bool Open(const String& name, uint32_t mode);
    // Byte counts, -1 when the file is not open for the transfer.
    // Specified with no engine user named.
    int32_t Read(void* buffer, uint32_t length);
    // Specified with no engine user named.
    int32_t Write(const void* buffer, uint32_t length);
    // A seek and a transfer under one hold of the lock (the stream's paths);
    // -1 when the seek fails or the buffer is null, 0 at the end.
    int32_t ReadAt(uint32_t position, void* buffer, uint32_t length);
    int32_t WriteAt(uint32_t position, const void* buffer, uint32_t length);
    // Anywhere from 0 to the end; false outside the file or when not open.
    // A position at or after the current block is reached from that block,
    // so transfers at rising positions walk the chain once.
    // Specified with no engine user named.
    bool Seek(uint32_t position);
    // Specified with no engine user named.
    bool Rewind() { return Seek(0); }
    // Specified with no engine user named.
    bool MoveToEnd();
    // Keeps the first block, emptied; the others go back to the pool.
    // Specified with no engine user named.
    bool Truncate();
    // The new size, or -1 when the pool cannot hold the copy.
    int32_t CopyFrom(MemFile& source);

    uint32_t GetBlockCount() const;
    // The chain has the block count of the size, every block but the last is
    // full, and the last is the one recorded.
    // Specified with no engine user named.
    bool IsConsistent();

    uint32_t GetSize() const { return mSize; }
    // Specified with no engine user named.
    uint32_t GetPosition() const { return mPosition; }
    // Specified with no engine user named.
    uint32_t GetMode() const { return mMode; }
    bool KeepsBlocks() const { return (mMode & eMode_KeepBlocks) != 0; }
    // Specified with no engine user named.
    bool IsOpen() const { return mbOpen; }
    bool IsHandleCopy() const { return (mMode & eMode_HandleCopy) != 0; }
    // The handle copies open on a slot's file, under the record's lock.
    // Specified with no engine user named.
    uint16_t GetOpenCount() const;
    // Adds `delta` under the record's lock, held between 0 and 65,535;
    // answers the new count.
    // Specified with no engine user named.
    uint16_t AddOpenCount(int32_t delta);
    // Specified with no engine user named.
    const String& GetName() const { return mName; }
    // Volume id << 16 | slot index; -1 for a record no volume numbered.
    // Specified with no engine user named.
    uint32_t GetId() const { return uint32_t(mId); }

private:
    friend class MemVolume;

    // Every transfer runs under the record's lock.
    int32_t ReadLocked(void* buffer, uint32_t length);
    int32_t WriteLocked(const void* buffer, uint32_t length);
    bool SeekLocked(uint32_t position);
    void TruncateLocked();
    void ReleaseBlocks();

    MemFilePool::Block* mpFirst = nullptr;
    MemFilePool::Block* mpLast = nullptr;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    MemFilePool::Block* mpCurrent = nullptr;
    int32_t mId = -1;          // volume id << 16 | slot index
    uint16_t mOpenCount = 0;   // handle copies of a slot's file
    uint16_t mMode = 0;        // ModeBits
    String mName;
    mutable os::CriticalSection mLock{4000};
    // Beside the record: where the current block starts, and for a handle
    // copy its slot's file.
    uint32_t mCurrentStart = 0;  // the file offset of mpCurrent's first byte
    bool mbOpen = false;
    MemFile* mpSlot = nullptr;
    // A slot's file whose volume was destroyed while handle copies were
    // open: the last copy's close frees it and its blocks.
    bool mbOrphaned = false;
};

class MemVolume {
public:
    enum OpenFlags : uint32_t {
        eOpen_Read = 1,
        eOpen_Write = 2,
        eOpen_Create = 4,
    };

    // At most 65,536 slots.
    // Specified with no engine user named.
    explicit MemVolume(uint32_t slotCount, bool readOnly = false);
    // A file with handle copies still open outlives the volume: the copies
    // keep reading it, and the last one closed frees it with its blocks.
    ~MemVolume();
    MemVolume(const MemVolume&) = delete;
    MemVolume& operator=(const MemVolume&) = delete;

    // Specified with no engine user named.
    MemFile* Open(Symbol key, uint32_t flags, const String& name = String());
    // Specified with no engine user named.
    MemFile* Find(Symbol key);
    // Specified with no engine user named.
    bool Exists(Symbol key) { return Find(key) != nullptr; }
    // Specified with no engine user named.
    void Close(MemFile* file);
    // Closes a handle copy; safe after its volume was destroyed.
    // Specified with no engine user named.
    static void CloseCopy(MemFile* copy);
    // Refused while handle copies are open.
    // Specified with no engine user named.
    bool Delete(MemFile* file);
    // The closed destination, or null (and no destination) on a short copy.
    // Specified with no engine user named.
    MemFile* CopyIn(Symbol key, MemFile& source);
    // Specified with no engine user named.
    MemFile* FirstFile();
    // Specified with no engine user named.
    MemFile* NextFile(uint32_t id);

    // Volume id << 16 | slot index; -1 for a record no volume numbered.
    // Specified with no engine user named.
    uint32_t GetId() const { return uint32_t(mId); }
    // Specified with no engine user named.
    uint32_t GetUsedCount() const { return mUsed; }

private:
    // The file record is the slot's own, apart from the array, so that it
    // can outlive the volume while handle copies read it.
    struct Slot {
        Symbol mKey;
        bool mbUsed = false;
        MemFile* mpFile = nullptr;
    };

    Slot* mpSlots = nullptr;
    uint32_t mSlotCount = 0;
    uint32_t mUsed = 0;
    bool mbReadOnly = false;
    uint32_t mId = 0;
    os::CriticalSection mLock{4000};
};

// A data stream over a memory file; transfers run on the calling thread.
class QVMemFileStream final : public DataStream {
public:
    // Specified with no engine user named.
    QVMemFileStream(const ResourceAddress& address, MemFile* file);

    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    // A whole file into another memory-file stream copies blocks directly.
    bool CopyTo(DataStreamCopyOp& copy) override;

    // Specified with no engine user named.
    MemFile* GetFile() const { return mpFile; }

private:
    MemFile* mpFile;
};
