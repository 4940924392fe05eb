// Dynamic archives: ResourceDynamicArchive (a writable archive of fixed
// capacity, its entries in chains of 4096-byte pages of one backing stream),
// its entry streams DataStream_DynamicArchive and its location
// ResourceConcreteLocation_DynamicArchive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/sync.h"

class ResourceDynamicArchive;

void PtrModifyRefCount(ResourceDynamicArchive* archive, int delta);

// File layout, little-endian (E entry slots, P pages):
//   0  u32 magic 0xA7C48000, u32 0, u32 E, u32 P,
//      u32 heads of the used-entry, free-entry and free-page lists;
//   28 P u16 page links, then E u16 entry links (0xFFFF ends a list);
//      E entry records of 48 bytes: u64 name symbol, u32 size, u16 first
//      page, 34 bytes of name text (33 characters at most and a NUL);
//   H = 28 + 2P + 50E: the pages, page i at H + 4096 i.
// Sixteen pages are cached in memory; a page is loaded only when a read
// needs it or a partial write needs the bytes around it. The index and an
// entry's record reach the stream when a writing stream of that entry closes
// (or commits) and when the entry is deleted. Every operation holds the
// archive's lock for its whole run, its backing-stream transfers included.
//
// Counted: its location holds it and so does every stream open on it. When
// the location goes the archive is closed (its cache dropped, its backing
// stream released) and streams still open fail their operations.
class ResourceDynamicArchive {
public:
    static constexpr uint32_t kMagic = 0xA7C48000u;
    static constexpr uint32_t kHeaderBytes = 28;
    static constexpr uint32_t kEntryRecordBytes = 48;
    static constexpr uint32_t kNameTextBytes = 34;
    static constexpr uint32_t kPageBytes = 4096;
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr uint32_t kMaxCount = 0xFFFF;  // entry slots and pages
    static constexpr int32_t kCacheSlots = 16;

    struct Capacity {
        uint32_t mEntrySlots = 0;
        uint64_t mTotalBytes = 0;
    };

    struct ResourceEntry {
        Symbol mName;
        uint32_t mSize = 0;
        int32_t mOpenStreams = 0;  // not stored
        char mNameText[kNameTextBytes] = {};
        uint16_t mFirstPage = kNone;
        uint16_t mNextEntry = kNone;
    };
    struct PageEntry {
        uint16_t mNextPage = kNone;
        uint16_t mCacheSlot = kNone;  // not stored
    };

    // The pages that fit: (total - 50 E - 28) / 4098, at most 65,535; 0 when
    // not even the index fits.
    // Specified with no engine user named.
    static uint32_t ComputePageCount(const Capacity& capacity);
    // A new, empty archive written over the stream; null without an entry
    // slot or room for a page, with more than 65,535 slots, or when the
    // index cannot be written.
    // Specified with no engine user named.
    static Ptr<ResourceDynamicArchive> Create(const Ptr<DataStream>& stream, const Capacity& capacity);
    // The archive the stream holds; null (with a log line) for a stream that
    // does not hold a sound one: every count, head, link and first page in
    // range, the index inside the stream, no list or chain that loops or
    // shares a slot or page with another, every entry's chain long enough
    // for its size.
    // Specified with no engine user named.
    static Ptr<ResourceDynamicArchive> Open(const Ptr<DataStream>& stream);

    ~ResourceDynamicArchive();
    ResourceDynamicArchive(const ResourceDynamicArchive&) = delete;
    ResourceDynamicArchive& operator=(const ResourceDynamicArchive&) = delete;

    // Mode bits: 1 read, 2 write. An existing name is emptied first; null
    // when no entry slot is free.
    Ptr<DataStream> CreateStream(const String& name, int32_t mode);
    // flags 1 empties the entry first; null when absent.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags);
    // False when absent or open, or when its index could not be written.
    bool DeleteResource(Symbol name);
    bool HasResource(Symbol name);
    bool GetResourceSize(Symbol name, uint64_t* size);
    String GetResourceName(Symbol name);
    uint16_t FindEntry(Symbol name);
    // The pattern is a ';'-separated wildcard list ('-' excludes) matched
    // anywhere in the name text; null takes every entry. True.
    bool GetResourceSymbols(Set<Symbol>& set, const String* pattern);
    bool GetResourceNames(Set<String>& set, const String* pattern);

    // The location goes: later operations fail.
    void Close();

    const ResourceAddress& GetAddress() const { return mAddress; }
    // Test double's entry: the engine never calls this; tests read the archive's size in pages.
    uint32_t GetPageCount() const { return uint32_t(mPages.size()); }
    // Where page 0 starts: 28 + 2P + 50E.
    uint64_t GetPagesOffset() const;
    // Pages on the free-page list.
    // Test double's entry: the engine never calls this; tests read the free-page list.
    uint32_t GetFreePageCount();
    // The page a cache slot holds (kNone when empty) and whether it is dirty.
    // Test double's entry: the engine never calls this; tests read the page cache.
    uint16_t GetCachedPage(int32_t slot);
    // Test double's entry: the engine never calls this; tests read the page cache.
    bool IsSlotDirty(int32_t slot);

    void ModifyRefCount(int delta);

private:
    friend class DataStream_DynamicArchive;

    struct CacheSlot {
        uint16_t mPage = kNone;
        uint16_t mNext = kNone;  // toward the most recently used end
        uint16_t mPrev = kNone;  // toward the least recently used end
        uint8_t mbDirty = 0;
    };
    static constexpr uint16_t kLeastRecent = 16;
    static constexpr uint16_t kMostRecent = 17;

    // Specified with no engine user named.
    explicit ResourceDynamicArchive(const Ptr<DataStream>& stream);

    // The list steps; the callers hold the lock.
    uint16_t AllocEntry();
    void FreeEntry(uint16_t index);
    uint16_t AllocPage();
    void FreePage(uint16_t page);
    void TruncateEntry(uint16_t index);
    // The page's bytes in the cache, loaded first with `load`; null (with a
    // log line) when a dirty page could not be written back to make room or
    // the page could not be loaded.
    uint8_t* GetPage(uint16_t page, bool load, bool dirty);
    void ReleaseCacheSlot(uint16_t slot);
    void UnlinkSlot(uint16_t slot);
    void LinkSlotBefore(uint16_t slot, uint16_t before);
    bool FlushPage(uint16_t slot);
    bool FlushEntry(uint16_t index);
    bool WriteIndex();
    bool WriteEntryRecord(uint16_t index);
    bool TransferPage(uint16_t page, uint8_t* bytes, bool write);
    // A synchronous transfer of the backing stream with priority 1.
    bool Transfer(uint64_t offset, uint8_t* bytes, uint32_t size, bool write, uint32_t* done);
    uint16_t FindEntryLocked(Symbol name) const;
    void BuildIndex(uint8_t* out, bool withRecords) const;
    Ptr<DataStream> MakeStream(uint16_t index, int32_t mode);
    // The entry's reads and writes, for its streams.
    bool ReadEntry(uint16_t index, int32_t mode, DataStreamOp& op);
    bool WriteEntry(uint16_t index, int32_t mode, DataStreamOp& op);
    // A stream of the entry closes: its count drops, a write stream flushes the entry.
    void CloseStream(uint16_t index, int32_t mode);
    uint32_t GetEntrySize(uint16_t index);

    os::CriticalSection mLock{4000};
    ResourceAddress mAddress;
    std::vector<ResourceEntry> mEntries;
    std::vector<PageEntry> mPages;
    CacheSlot mSlots[kCacheSlots + 2];
    uint8_t* mpCache = nullptr;  // 16 pages, slot s at 4096 s
    Ptr<DataStream> mpStream;
    uint16_t mUsedHead = kNone;
    uint16_t mFreeEntryHead = kNone;
    uint16_t mFreePageHead = kNone;
    bool mbClosed = false;
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(ResourceDynamicArchive* archive, int delta) { archive->ModifyRefCount(delta); }

// One entry of a dynamic archive, opened for reading, writing or both.
class DataStream_DynamicArchive final : public DataStream {
public:
    ~DataStream_DynamicArchive() override;

    // On the calling thread: the archive's lock is held across backing
    // transfers that take an I/O slot, so a transfer of an entry must not
    // hold one itself while it waits for the lock.
    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    // As jobs of the compute queue, for the same reason.
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override;
    // Without the read bit false. Reading at or past the end moves nothing.
    bool ReadImpl(DataStreamOp& op) override;
    // Without the write bit false; false also when the pages run out (what
    // was written stays, and the entry grows over it).
    bool WriteImpl(DataStreamOp& op) override;
    // The entry's size; kind 4, the inner kind as the caller set it.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    // Writes the entry's index, record and changed pages to the backing
    // stream; true when all of it landed.
    bool Commit() override;

    QV_POOLED_ALLOCATION();

private:
    friend class ResourceDynamicArchive;
    DataStream_DynamicArchive(const ResourceAddress& address, ResourceDynamicArchive* archive, int32_t mode,
                              uint16_t entry);

    Ptr<ResourceDynamicArchive> mpArchive;
    int32_t mMode;
    uint16_t mEntry;
};

// A dynamic archive in the location tree. Entries are readable and
// writable; nothing is renamed.
class ResourceConcreteLocation_DynamicArchive final : public ResourceConcreteLocation {
public:
    // Each returns the location already bound to the name when there is one
    // (whatever its kind). Create makes a new archive over the stream (null
    // when that fails); CreateForArchive takes the archive given (null for none).
    // Specified with no engine user named.
    static Ptr<ResourceConcreteLocation> Create(Symbol name, const Ptr<DataStream>& stream,
                                                const ResourceDynamicArchive::Capacity& capacity);
    // Specified with no engine user named.
    static Ptr<ResourceConcreteLocation> CreateForArchive(Symbol name,
                                                          const Ptr<ResourceDynamicArchive>& archive);

    // Closes the archive.
    ~ResourceConcreteLocation_DynamicArchive() override;

    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    bool GetResourceNames(Set<String>& set, const String* filter) override;
    const ResourceAddress& GetAddress() override { return mpArchive->GetAddress(); }
    bool HasResource(Symbol name) override { return mpArchive->HasResource(name); }
    int32_t GetResourceAccess(Symbol name) override { return HasResource(name) ? 3 : 0; }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol name) override { return HasResource(name); }
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    // Only the size is filled.
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override { return mpArchive->GetResourceName(name); }
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override {
        return mpArchive->OpenStream(name, mode, flags);
    }
    bool DeleteResource(Symbol name) override { return mpArchive->DeleteResource(name); }
    bool QueryLocationFlag(const DeleteJobRequest&, JobHandleBase*) override { return false; }
    bool RenameResource(Symbol, const String&) override { return false; }
    void SetCacheMode(int32_t) override {}
    bool IsCacheBusy() override { return false; }
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override {
        return mpArchive->CreateStream(name, mode);
    }

    // Test double's entry: the engine never calls this; tests reach the archive behind the location.
    const Ptr<ResourceDynamicArchive>& GetArchive() const { return mpArchive; }

private:
    // Specified with no engine user named.
    ResourceConcreteLocation_DynamicArchive(Symbol name, const Ptr<ResourceDynamicArchive>& archive)
        : ResourceConcreteLocation(name), mpArchive(archive) {}

    Ptr<ResourceDynamicArchive> mpArchive;
};
