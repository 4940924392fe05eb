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
void SetPoolBytes(uint64_t bytes);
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
    bool Open(const String& name, uint32_t mode);
    // Byte counts, -1 when the file is not open for the transfer.
    int32_t Read(void* buffer, uint32_t length);
    int32_t Write(const void* buffer, uint32_t length);
    // A seek and a transfer under one hold of the lock (the stream's paths);
    // -1 when the seek fails or the buffer is null, 0 at the end.
    int32_t ReadAt(uint32_t position, void* buffer, uint32_t length);
    int32_t WriteAt(uint32_t position, const void* buffer, uint32_t length);
    // Anywhere from 0 to the end; false outside the file or when not open.
    // A position at or after the current block is reached from that block,
    // so transfers at rising positions walk the chain once.
    bool Seek(uint32_t position);
    bool Rewind() { return Seek(0); }
    bool MoveToEnd();
    // Keeps the first block, emptied; the others go back to the pool.
    bool Truncate();
    // The new size, or -1 when the pool cannot hold the copy.
    int32_t CopyFrom(MemFile& source);

    uint32_t GetBlockCount() const;
    // The chain has the block count of the size, every block but the last is
    // full, and the last is the one recorded.
    bool IsConsistent();

    uint32_t GetSize() const { return mSize; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetMode() const { return mMode; }
    bool KeepsBlocks() const { return (mMode & eMode_KeepBlocks) != 0; }
    bool IsOpen() const { return mbOpen; }
    bool IsHandleCopy() const { return (mMode & eMode_HandleCopy) != 0; }
    // The handle copies open on a slot's file, under the record's lock.
    uint16_t GetOpenCount() const;
    // Adds `delta` under the record's lock, held between 0 and 65,535;
    // answers the new count.
    uint16_t AddOpenCount(int32_t delta);
    const String& GetName() const { return mName; }
    // Volume id << 16 | slot index; -1 for a record no volume numbered.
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
};

class MemVolume {
public:
    enum OpenFlags : uint32_t {
        eOpen_Read = 1,
        eOpen_Write = 2,
        eOpen_Create = 4,
    };

    // At most 65,536 slots.
    explicit MemVolume(uint32_t slotCount, bool readOnly = false);
    // Every handle copy must be closed first.
    ~MemVolume();
    MemVolume(const MemVolume&) = delete;
    MemVolume& operator=(const MemVolume&) = delete;

    MemFile* Open(Symbol key, uint32_t flags, const String& name = String());
    MemFile* Find(Symbol key);
    bool Exists(Symbol key) { return Find(key) != nullptr; }
    void Close(MemFile* file);
    // Refused while handle copies are open.
    bool Delete(MemFile* file);
    // The closed destination, or null (and no destination) on a short copy.
    MemFile* CopyIn(Symbol key, MemFile& source);
    MemFile* FirstFile();
    MemFile* NextFile(uint32_t id);

    // Volume id << 16 | slot index; -1 for a record no volume numbered.
    uint32_t GetId() const { return uint32_t(mId); }
    uint32_t GetUsedCount() const { return mUsed; }

private:
    struct Slot {
        Symbol mKey;
        bool mbUsed = false;
        MemFile mFile;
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

    MemFile* GetFile() const { return mpFile; }

private:
    MemFile* mpFile;
};
