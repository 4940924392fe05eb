// Dynamic archives: ResourceDynamicArchive (a writable archive of fixed
// capacity, its entries in chains of 4096-byte pages of one backing stream),
// its entry streams DataStream_DynamicArchive and its location
// ResourceConcreteLocation_DynamicArchive.
#include "gameengine/resource/archives/resourcedynamicarchive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/data/unaligned.h"
#include "gameengine/stream/iojobs.h"
#include "gameengine/stream/resourcelog.h"

// Keeps named entries of changing size in one backing stream: a header, page links, entry links
// and entry records, then the 4096-byte pages. The index stays in memory and page bytes pass
// through a small write-back cache, so a change reaches the stream when its entry is flushed or
// its page gives up a cache slot. Entry streams hold only a slot index and call back into the
// archive, which serves their reads and writes under mLock. Committing or destroying a writable
// stream flushes its entry, as does deleting one; closing the archive flushes nothing.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStream_DynamicArchive)

namespace dynamicarchive {

// Each page or slot costs its own bytes plus the 16-bit link the index keeps for it.
constexpr uint32_t kPageCost = ResourceDynamicArchive::kPageBytes + 2;
constexpr uint32_t kSlotCost = ResourceDynamicArchive::kEntryRecordBytes + 2;

// The records are packed without padding, so their fields can fall on unaligned addresses; memcpy
// makes such stores legal. The bytes go out in the machine's own order.
void StoreU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void StoreU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// An asynchronous transfer of an entry: the transfer on a worker of the
// compute queue. A read without a buffer gets one as a ReadJob would.
class EntryTransferJob final : public DataStreamTransferJob {
public:
    EntryTransferJob(DataStream* stream, const DataStreamOp& op, bool write)
        : DataStreamTransferJob(eJobQueue_Default, stream, op, 0), mbWrite(write) {}
    ~EntryTransferJob() override {
        // An allocator in the operation marks the buffer as one to give back here; a buffer that
        // came without an allocator is left alone.
        if (mOp.mpAllocator && mOp.mpBuffer) mOp.mpAllocator->Free(mOp.mpBuffer);
    }

    Job* Run(JobWorker*) override {
        // Only a read gets a buffer made for it, and a read of zero bytes needs none. The
        // allocator is stored in mOp, not in a local, because the destructor frees through it.
        if (!mbWrite && !mOp.mpBuffer && mOp.mSize > 0) {
            if (!mOp.mpAllocator) mOp.mpAllocator = GetAsyncAllocator();
            mOp.mpBuffer =
                mOp.mpAllocator ? static_cast<uint8_t*>(mOp.mpAllocator->Alloc(mOp.mSize, 16)) : nullptr;
            if (!mOp.mpBuffer) {
                SetResult(eJobResult_NoMemory);
                return nullptr;
            }
        }
        return Transfer(mbWrite ? &DataStream::WriteImpl : &DataStream::ReadImpl);
    }

private:
    bool mbWrite;
};

const char* NameOf(const Ptr<DataStream>& stream) {
    // The text must outlive the return, as callers take a bare pointer. Each thread has one such
    // string and the next call on that thread replaces it, so a single log call can use NameOf
    // only once.
    static thread_local String text;
    text = stream->GetResourceAddress().ToDebugString();
    return text.c_str();
}

}  // namespace dynamicarchive

using namespace dynamicarchive;

// ---------------------------------------------------------------------------
// Creation and opening

uint32_t ResourceDynamicArchive::ComputePageCount(const Capacity& capacity) {
    // Zero means that no page fits, which Create treats as a refusal. Bounding the slot count
    // first also limits the index size computed next.
    if (capacity.mEntrySlots > kMaxCount) return 0;
    const uint64_t index = kHeaderBytes + uint64_t(kSlotCost) * capacity.mEntrySlots;
    // Without this test the unsigned subtraction below would wrap to a huge page count.
    if (capacity.mTotalBytes < index) return 0;
    // With 1,000,000 bytes left after the slots, 4098 bytes a page give 244 pages and 88 bytes
    // stay unused. The limit is applied before the cast to 32 bits.
    return uint32_t(std::min<uint64_t>((capacity.mTotalBytes - index) / kPageCost, kMaxCount));
}

ResourceDynamicArchive::ResourceDynamicArchive(const Ptr<DataStream>& stream)
    : mAddress(stream->GetResourceAddress().MakeSubLocation(eResourceAddress_Archive)), mpStream(stream) {
    // The constructor cannot report failure, so Create and Open both test mpCache before they use
    // the archive.
    mpCache = static_cast<uint8_t*>(Memory::Alloc(size_t(kCacheSlots) * kPageBytes, 32));
    // All slots start empty in one doubly linked list between two sentinels, kLeastRecent before
    // the first and kMostRecent after the last. With the sentinels in place, linking and unlinking
    // never meet a null neighbour.
    for (uint16_t s = 0; s < kCacheSlots; ++s) {
        mSlots[s].mPrev = s == 0 ? kLeastRecent : uint16_t(s - 1);
        mSlots[s].mNext = s == kCacheSlots - 1 ? kMostRecent : uint16_t(s + 1);
    }
    mSlots[kLeastRecent].mNext = 0;
    mSlots[kMostRecent].mPrev = kCacheSlots - 1;
}

ResourceDynamicArchive::~ResourceDynamicArchive() { Memory::Free(mpCache); }

void ResourceDynamicArchive::ModifyRefCount(int delta) {
    // fetch_add returns the count before the change, so adding delta gives the new one, and just
    // one caller sees zero. The acquire-release order lets the deleting thread see what the others
    // wrote before they let go.
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

Ptr<ResourceDynamicArchive> ResourceDynamicArchive::Create(const Ptr<DataStream>& stream,
                                                           const Capacity& capacity) {
    if (!stream) return Ptr<ResourceDynamicArchive>();
    const uint32_t pages = ComputePageCount(capacity);
    if (capacity.mEntrySlots == 0 || pages == 0) {
        ResourceLog("dynamic archive: %u entry slots in %llu bytes leave no entry or no page; not created",
                    capacity.mEntrySlots, (unsigned long long)capacity.mTotalBytes);
        return Ptr<ResourceDynamicArchive>();
    }
    Ptr<ResourceDynamicArchive> archive(new ResourceDynamicArchive(stream));
    if (!archive->mpCache) {
        ResourceLog("dynamic archive: no memory for the page cache");
        return Ptr<ResourceDynamicArchive>();
    }
    archive->mEntries.resize(capacity.mEntrySlots);
    // Every slot starts on the free list in index order, so the first entry created gets slot 0.
    for (uint32_t i = 0; i + 1 < capacity.mEntrySlots; ++i)
        archive->mEntries[i].mNextEntry = uint16_t(i + 1);
    archive->mFreeEntryHead = 0;
    archive->mPages.resize(pages);
    for (uint32_t i = 0; i + 1 < pages; ++i)
        archive->mPages[i].mNextPage = uint16_t(i + 1);
    archive->mFreePageHead = 0;

    // The whole index is written once, records included, which gives every record a place that
    // WriteEntryRecord can later overwrite alone. The pages are not written: TransferPage reads
    // what lies past the end of the stream as zeros.
    std::vector<uint8_t> index(size_t(archive->GetPagesOffset()));
    archive->BuildIndex(index.data(), true);
    uint32_t done = 0;
    if (!archive->Transfer(0, index.data(), uint32_t(index.size()), true, &done) || done != index.size()) {
        ResourceLog("dynamic archive: writing the index of %s failed", NameOf(stream));
        return Ptr<ResourceDynamicArchive>();
    }
    return archive;
}

Ptr<ResourceDynamicArchive> ResourceDynamicArchive::Open(const Ptr<DataStream>& stream) {
    if (!stream) return Ptr<ResourceDynamicArchive>();
    const uint64_t size = stream->GetSize();
    auto refuse = [&](const char* why) {
        ResourceLog("dynamic archive: %s is refused: %s", NameOf(stream), why);
        return Ptr<ResourceDynamicArchive>();
    };
    if (size < kHeaderBytes) return refuse("shorter than the header");

    // From here a refusal just drops the pointer, so a half-filled archive never leaves this
    // method.
    Ptr<ResourceDynamicArchive> archive(new ResourceDynamicArchive(stream));
    if (!archive->mpCache) return refuse("no memory for the page cache");
    uint8_t header[kHeaderBytes];
    uint32_t done = 0;
    if (!archive->Transfer(0, header, kHeaderBytes, false, &done) || done != kHeaderBytes)
        return refuse("the header does not read");
    if (LoadU32(header) != kMagic || LoadU32(header + 4) != 0) return refuse("not a dynamic archive");
    const uint32_t entries = LoadU32(header + 8);
    const uint32_t pages = LoadU32(header + 12);
    if (entries > kMaxCount || pages > kMaxCount) return refuse("more than 65535 entry slots or pages");
    // Both counts are bounded by now and the sum is made in 64 bits, so it cannot wrap before it
    // is compared with the stream's size. It covers the three tables but not the pages, whose tail
    // may not exist yet.
    const uint64_t indexBytes = uint64_t(kSlotCost) * entries + 2ull * pages;
    if (kHeaderBytes + indexBytes > size) return refuse("the index runs past the end");
    // Heads take 32 bits in the header but 16 in memory. They are checked at full width, since a
    // cast first could turn a bad value into a valid index.
    const uint32_t heads[3] = {LoadU32(header + 16), LoadU32(header + 20), LoadU32(header + 24)};
    if ((heads[0] != kNone && heads[0] >= entries) || (heads[1] != kNone && heads[1] >= entries) ||
        (heads[2] != kNone && heads[2] >= pages))
        return refuse("a list head is out of range");

    std::vector<uint8_t> index(static_cast<size_t>(indexBytes));
    if (indexBytes > 0 &&
        (!archive->Transfer(kHeaderBytes, index.data(), uint32_t(indexBytes), false, &done) ||
         done != indexBytes))
        return refuse("the index does not read");

    archive->mPages.resize(pages);
    archive->mEntries.resize(entries);
    // One cursor runs through all three tables, so the loops must keep the order BuildIndex
    // writes: page links, entry links, records.
    const uint8_t* at = index.data();
    for (uint32_t p = 0; p < pages; ++p, at += 2) {
        const uint16_t next = LoadU16(at);
        // Every link is checked before any list is followed, because the walks further down use
        // links as indices without looking again.
        if (next != kNone && next >= pages) return refuse("a page link is out of range");
        archive->mPages[p].mNextPage = next;
    }
    for (uint32_t e = 0; e < entries; ++e, at += 2) {
        const uint16_t next = LoadU16(at);
        if (next != kNone && next >= entries) return refuse("an entry link is out of range");
        archive->mEntries[e].mNextEntry = next;
    }
    for (uint32_t e = 0; e < entries; ++e, at += kEntryRecordBytes) {
        ResourceEntry& entry = archive->mEntries[e];
        entry.mName = Symbol(LoadU64(at));
        entry.mSize = LoadU32(at + 8);
        entry.mFirstPage = LoadU16(at + 12);
        std::memcpy(entry.mNameText, at + 14, kNameTextBytes);
        // The text comes from the stream and may fill the whole field; the forced terminator keeps
        // later string calls inside it.
        entry.mNameText[kNameTextBytes - 1] = '\0';
        if (entry.mFirstPage != kNone && entry.mFirstPage >= pages)
            return refuse("a first page is out of range");
    }
    archive->mUsedHead = uint16_t(heads[0]);
    archive->mFreeEntryHead = uint16_t(heads[1]);
    archive->mFreePageHead = uint16_t(heads[2]);

    // Every slot in at most one list and every page in at most one chain
    // (the free list counts as one); a second visit is a loop or a share.
    std::vector<uint8_t> seenEntry(entries), seenPage(pages);
    for (uint16_t head : {archive->mUsedHead, archive->mFreeEntryHead})
        for (uint16_t e = head; e != kNone; e = archive->mEntries[e].mNextEntry) {
            if (seenEntry[e]) return refuse("an entry list loops or shares a slot");
            seenEntry[e] = 1;
        }
    // Marks each page of a chain and counts them. seenPage is shared by all the calls, so a page
    // used by two entries, or by an entry and the free list, is caught at its second visit.
    auto walkChain = [&](uint16_t first, uint64_t* count) {
        for (uint16_t p = first; p != kNone; p = archive->mPages[p].mNextPage) {
            if (seenPage[p]) return false;
            seenPage[p] = 1;
            ++*count;
        }
        return true;
    };
    uint64_t freePages = 0;
    if (!walkChain(archive->mFreePageHead, &freePages))
        return refuse("the free-page list loops or shares a page");
    for (uint16_t e = archive->mUsedHead; e != kNone; e = archive->mEntries[e].mNextEntry) {
        uint64_t chain = 0;
        if (!walkChain(archive->mEntries[e].mFirstPage, &chain))
            return refuse("a page chain loops or shares a page");
        // An entry of 5000 bytes needs two pages, 8192 bytes; with one it is refused. A chain
        // longer than needed passes, as a write that stops early can leave one.
        if (archive->mEntries[e].mSize > chain * kPageBytes)
            return refuse("an entry is larger than its chain");
    }
    return archive;
}

// ---------------------------------------------------------------------------
// The index on the backing stream

uint64_t ResourceDynamicArchive::GetPagesOffset() const {
    // Page 0 starts right behind the index. Neither vector is resized after Create or Open, so
    // this offset is fixed for the archive's life.
    return kHeaderBytes + 2ull * mPages.size() + uint64_t(kSlotCost) * mEntries.size();
}

// The caller provides the room: GetPagesOffset() bytes with records, or just the header and the
// two link tables without them. Open reads the tables back in this same order.
void ResourceDynamicArchive::BuildIndex(uint8_t* out, bool withRecords) const {
    StoreU32(out, kMagic);
    StoreU32(out + 4, 0);
    StoreU32(out + 8, uint32_t(mEntries.size()));
    StoreU32(out + 12, uint32_t(mPages.size()));
    StoreU32(out + 16, mUsedHead);
    StoreU32(out + 20, mFreeEntryHead);
    StoreU32(out + 24, mFreePageHead);
    uint8_t* at = out + kHeaderBytes;
    for (const PageEntry& page : mPages) {
        StoreU16(at, page.mNextPage);
        at += 2;
    }
    for (const ResourceEntry& entry : mEntries) {
        StoreU16(at, entry.mNextEntry);
        at += 2;
    }
    if (!withRecords) return;
    for (const ResourceEntry& entry : mEntries) {
        StoreU64(at, entry.mName.GetCRC());
        StoreU32(at + 8, entry.mSize);
        StoreU16(at + 12, entry.mFirstPage);
        std::memcpy(at + 14, entry.mNameText, kNameTextBytes);
        at += kEntryRecordBytes;
    }
}

bool ResourceDynamicArchive::Transfer(uint64_t offset, uint8_t* bytes, uint32_t size, bool write,
                                      uint32_t* done) {
    *done = 0;
    // Close drops the stream, so a transfer after it fails here with nothing done.
    if (!mpStream) return false;
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = size;
    op.mOffset = offset;
    op.mPriority = eDataStreamPriority_High;
    // A true result may still come with fewer bytes than asked, so callers compare the done count
    // as well.
    const bool ok = write ? mpStream->Write(op) : mpStream->Read(op);
    *done = op.mDone;
    return ok;
}

// Writes the header and both link tables but no records, which keeps a flush from rewriting the
// record of every slot. The tables hold the links of all entries, not just of the one being
// flushed.
bool ResourceDynamicArchive::WriteIndex() {
    const size_t size = kHeaderBytes + 2 * (mPages.size() + mEntries.size());
    std::vector<uint8_t> index(size);
    BuildIndex(index.data(), false);
    uint32_t done = 0;
    if (Transfer(0, index.data(), uint32_t(size), true, &done) && done == size) return true;
    ResourceLog("dynamic archive: writing the index of %s failed", NameOf(mpStream));
    return false;
}

bool ResourceDynamicArchive::WriteEntryRecord(uint16_t index) {
    const ResourceEntry& entry = mEntries[index];
    uint8_t record[kEntryRecordBytes];
    StoreU64(record, entry.mName.GetCRC());
    StoreU32(record + 8, entry.mSize);
    StoreU16(record + 12, entry.mFirstPage);
    std::memcpy(record + 14, entry.mNameText, kNameTextBytes);
    // Records follow both link tables, so the offset skips two bytes for every page and every
    // slot, then the records before this one.
    const uint64_t offset =
        kHeaderBytes + 2ull * (mPages.size() + mEntries.size()) + uint64_t(kEntryRecordBytes) * index;
    uint32_t done = 0;
    if (Transfer(offset, record, kEntryRecordBytes, true, &done) && done == kEntryRecordBytes) return true;
    ResourceLog("dynamic archive: writing the record of %s failed", entry.mNameText);
    return false;
}

bool ResourceDynamicArchive::TransferPage(uint16_t page, uint8_t* bytes, bool write) {
    uint32_t done = 0;
    const uint64_t offset = GetPagesOffset() + uint64_t(kPageBytes) * page;
    if (!Transfer(offset, bytes, kPageBytes, write, &done)) return false;
    // A short write would leave part of the page unsaved, so it counts as failure; a short read is
    // completed with zeros.
    if (write) return done == kPageBytes;
    // A page never written lies past the end of the stream: it reads as zeros.
    std::memset(bytes + done, 0, kPageBytes - done);
    return true;
}

// ---------------------------------------------------------------------------
// Lists and the page cache

uint16_t ResourceDynamicArchive::AllocEntry() {
    const uint16_t index = mFreeEntryHead;
    if (index == kNone) return kNone;
    ResourceEntry& entry = mEntries[index];
    // The next free slot must be taken from the entry before it is reset, as the reset overwrites
    // the link.
    mFreeEntryHead = entry.mNextEntry;
    // A free slot is empty; one read from a file that says otherwise is emptied here.
    entry = ResourceEntry();
    entry.mNextEntry = mUsedHead;
    mUsedHead = index;
    return index;
}

// Follows a pointer to the link itself rather than to an entry, so removing the head and removing
// a middle slot are the same assignment. The entry is reset only after its link has been used to
// close the gap.
void ResourceDynamicArchive::FreeEntry(uint16_t index) {
    uint16_t* link = &mUsedHead;
    while (*link != kNone && *link != index)
        link = &mEntries[*link].mNextEntry;
    if (*link == index) *link = mEntries[index].mNextEntry;
    mEntries[index] = ResourceEntry();
    mEntries[index].mNextEntry = mFreeEntryHead;
    mFreeEntryHead = index;
}

uint16_t ResourceDynamicArchive::AllocPage() {
    const uint16_t page = mFreePageHead;
    if (page == kNone) return kNone;
    mFreePageHead = mPages[page].mNextPage;
    // The page is cut from the free list before it joins a chain; otherwise the entry's chain
    // would run on into the free pages.
    mPages[page].mNextPage = kNone;
    return page;
}

void ResourceDynamicArchive::FreePage(uint16_t page) {
    // The cached bytes are dropped without being written back, since they belong to no entry any
    // more. The slot must go now, or the page's next owner would find the old contents in the
    // cache.
    if (mPages[page].mCacheSlot != kNone) ReleaseCacheSlot(mPages[page].mCacheSlot);
    mPages[page].mNextPage = mFreePageHead;
    mFreePageHead = page;
}

void ResourceDynamicArchive::TruncateEntry(uint16_t index) {
    ResourceEntry& entry = mEntries[index];
    for (uint16_t page = entry.mFirstPage; page != kNone;) {
        // FreePage overwrites the link, so the next page is read first. Pages are pushed on the
        // head: freeing the chain 3, 4, 5 leaves a free list that starts 5, 4, 3, and 5 is handed
        // out next.
        const uint16_t next = mPages[page].mNextPage;
        FreePage(page);
        page = next;
    }
    entry.mFirstPage = kNone;
    entry.mSize = 0;
}

// The slot's own links are left stale, so each caller puts it back with LinkSlotBefore at once.
void ResourceDynamicArchive::UnlinkSlot(uint16_t slot) {
    CacheSlot& s = mSlots[slot];
    mSlots[s.mPrev].mNext = s.mNext;
    mSlots[s.mNext].mPrev = s.mPrev;
}

void ResourceDynamicArchive::LinkSlotBefore(uint16_t slot, uint16_t before) {
    const uint16_t prev = mSlots[before].mPrev;
    mSlots[slot].mPrev = prev;
    mSlots[slot].mNext = before;
    mSlots[prev].mNext = slot;
    mSlots[before].mPrev = slot;
}

void ResourceDynamicArchive::ReleaseCacheSlot(uint16_t slot) {
    CacheSlot& s = mSlots[slot];
    // A cached page and its slot name each other, and both sides must be cleared together. A page
    // still pointing here would later be served another page's bytes.
    if (s.mPage != kNone) mPages[s.mPage].mCacheSlot = kNone;
    s.mPage = kNone;
    s.mbDirty = 0;
    UnlinkSlot(slot);
    // An empty slot goes to the least recent end, so it is reused before any slot that still holds
    // a page.
    LinkSlotBefore(slot, mSlots[kLeastRecent].mNext);
}

bool ResourceDynamicArchive::FlushPage(uint16_t slot) {
    CacheSlot& s = mSlots[slot];
    // A slot without a page may still carry a dirty mark, for instance after a failed load; there
    // is nothing to write for it.
    if (!s.mbDirty || s.mPage == kNone) return true;
    if (!TransferPage(s.mPage, mpCache + size_t(kPageBytes) * slot, true)) {
        ResourceLog("dynamic archive: writing page %u of %s back failed; it stays in the cache", s.mPage,
                    NameOf(mpStream));
        return false;
    }
    s.mbDirty = 0;
    return true;
}

// Returns the page's bytes in the cache, taking over the least recently used slot on a miss. The
// pointer holds only until a later call reuses the slot, so callers copy at once under the lock.
// Pass load as false only when the old contents do not matter; null means a write-back or a load
// failed.
uint8_t* ResourceDynamicArchive::GetPage(uint16_t page, bool load, bool dirty) {
    uint16_t slot = mPages[page].mCacheSlot;
    uint8_t* bytes;
    if (slot == kNone) {
        slot = mSlots[kLeastRecent].mNext;
        // The page leaving the cache must reach the stream first, or its
        // changes would be lost. The slot keeps its dirty mark: the page it
        // takes is written back in its turn.
        const uint8_t wasDirty = mSlots[slot].mbDirty;
        // If the write-back fails, nothing has been changed yet: the old page keeps its slot and
        // its dirty bytes, and the request fails.
        if (!FlushPage(slot)) return nullptr;
        CacheSlot& s = mSlots[slot];
        s.mbDirty = wasDirty;
        if (s.mPage != kNone) mPages[s.mPage].mCacheSlot = kNone;
        s.mPage = page;
        mPages[page].mCacheSlot = slot;
        bytes = mpCache + size_t(kPageBytes) * slot;
        if (!load) {
            // The bytes a partial write leaves alone read as zeros, not as
            // the page that had the slot before.
            std::memset(bytes, 0, kPageBytes);
        } else if (!TransferPage(page, bytes, false)) {
            ResourceLog("dynamic archive: reading page %u of %s failed", page, NameOf(mpStream));
            // The slot was already tied to the page, so a failed load unties both sides; otherwise
            // the next call would take the unread bytes for a hit.
            s.mPage = kNone;
            mPages[page].mCacheSlot = kNone;
            return nullptr;
        }
    } else {
        bytes = mpCache + size_t(kPageBytes) * slot;
    }
    // Hits and misses both move the slot to the most recent end, which leaves the longest unused
    // one behind kLeastRecent for the next miss.
    UnlinkSlot(slot);
    LinkSlotBefore(slot, kMostRecent);
    if (dirty) mSlots[slot].mbDirty = 1;
    return bytes;
}

// The caller holds mLock. The new result stands left of && so that every step still runs after one
// has failed; as much as possible reaches the stream and the return value tells whether all of it
// did.
bool ResourceDynamicArchive::FlushEntry(uint16_t index) {
    bool ok = WriteIndex();
    ok = WriteEntryRecord(index) && ok;
    // Pages outside the cache need nothing, since they were written back if dirty when they lost
    // their slot.
    for (uint16_t page = mEntries[index].mFirstPage; page != kNone; page = mPages[page].mNextPage)
        if (mPages[page].mCacheSlot != kNone) ok = FlushPage(mPages[page].mCacheSlot) && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// Archive operations

uint16_t ResourceDynamicArchive::FindEntryLocked(Symbol name) const {
    for (uint16_t e = mUsedHead; e != kNone; e = mEntries[e].mNextEntry)
        if (mEntries[e].mName == name) return e;
    return kNone;
}

Ptr<DataStream> ResourceDynamicArchive::MakeStream(uint16_t index, int32_t mode) {
    auto* stream =
        new DataStream_DynamicArchive(mAddress.MakeChild(mEntries[index].mName), this, mode, index);
    if (!stream) return Ptr<DataStream>();
    // The stream keeps the slot's index, so the slot must not be freed while it lives. This count
    // makes DeleteResource refuse, and CloseStream takes it down again.
    ++mEntries[index].mOpenStreams;
    return Ptr<DataStream>(stream);
}

Ptr<DataStream> ResourceDynamicArchive::CreateStream(const String& name, int32_t mode) {
    os::ScopedLock lock(mLock);
    if (mbClosed) return Ptr<DataStream>();
    const Symbol symbol(name);
    uint16_t index = FindEntryLocked(symbol);
    if (index != kNone) {
        // An existing entry keeps its slot and name and is only emptied, so streams already open
        // on it go on with the same, now empty, entry. The stream's index still shows the old
        // state until a flush.
        TruncateEntry(index);
    } else {
        index = AllocEntry();
        // With no free slot the result is a null stream; the archive never grows beyond the slots
        // it was created with.
        if (index == kNone) return Ptr<DataStream>();
        mEntries[index].mName = symbol;
        // Lookups compare only the symbol. The text is a bounded copy that serves listings,
        // patterns and log lines.
        CopyStringBounded(mEntries[index].mNameText, name.c_str(), kNameTextBytes);
    }
    return MakeStream(index, mode);
}

Ptr<DataStream> ResourceDynamicArchive::OpenStream(Symbol name, int32_t mode, int32_t flags) {
    os::ScopedLock lock(mLock);
    if (mbClosed) return Ptr<DataStream>();
    const uint16_t index = FindEntryLocked(name);
    if (index == kNone) return Ptr<DataStream>();
    // Only the value 1 empties the entry, whatever the mode; any other value keeps the contents.
    if (flags == 1) TruncateEntry(index);
    return MakeStream(index, mode);
}

bool ResourceDynamicArchive::DeleteResource(Symbol name) {
    os::ScopedLock lock(mLock);
    if (mbClosed) return false;
    const uint16_t index = FindEntryLocked(name);
    if (index == kNone || mEntries[index].mOpenStreams > 0) return false;
    // The pages go back first, because FreeEntry resets the record that holds the chain's start.
    TruncateEntry(index);
    FreeEntry(index);
    // The index is still that of the freed slot: the flush stores the changed lists and overwrites
    // the old record with an empty one.
    return FlushEntry(index);
}

bool ResourceDynamicArchive::HasResource(Symbol name) { return FindEntry(name) != kNone; }

uint16_t ResourceDynamicArchive::FindEntry(Symbol name) {
    os::ScopedLock lock(mLock);
    // The index is a snapshot. Once the lock is released, a delete can free the slot and a create
    // can give it to another name.
    return mbClosed ? kNone : FindEntryLocked(name);
}

bool ResourceDynamicArchive::GetResourceSize(Symbol name, uint64_t* size) {
    os::ScopedLock lock(mLock);
    const uint16_t index = mbClosed ? kNone : FindEntryLocked(name);
    if (index == kNone) return false;
    *size = mEntries[index].mSize;
    return true;
}

String ResourceDynamicArchive::GetResourceName(Symbol name) {
    os::ScopedLock lock(mLock);
    const uint16_t index = mbClosed ? kNone : FindEntryLocked(name);
    return index == kNone ? String() : String(mEntries[index].mNameText);
}

bool ResourceDynamicArchive::GetResourceSymbols(Set<Symbol>& set, const String* pattern) {
    os::ScopedLock lock(mLock);
    // A closed archive adds nothing and still reports success, so the caller cannot tell it from
    // an empty one.
    if (mbClosed) return true;
    for (uint16_t e = mUsedHead; e != kNone; e = mEntries[e].mNextEntry)
        if (!pattern || MatchesPatternList(mEntries[e].mNameText, pattern->c_str(), eWildcard_Anywhere))
            set.insert(mEntries[e].mName);
    return true;
}

bool ResourceDynamicArchive::GetResourceNames(Set<String>& set, const String* pattern) {
    os::ScopedLock lock(mLock);
    if (mbClosed) return true;
    for (uint16_t e = mUsedHead; e != kNone; e = mEntries[e].mNextEntry)
        if (!pattern || MatchesPatternList(mEntries[e].mNameText, pattern->c_str(), eWildcard_Anywhere))
            set.insert(String(mEntries[e].mNameText));
    return true;
}

void ResourceDynamicArchive::Close() {
    os::ScopedLock lock(mLock);
    if (mbClosed) return;
    // Set under the lock before the cache goes. Streams that outlive the archive's closing test
    // this flag under the same lock, so none of them reaches the freed cache.
    mbClosed = true;
    // Pages of streams still open are dropped with the cache.
    Memory::Free(mpCache);
    mpCache = nullptr;
    mpStream.Clear();
}

uint32_t ResourceDynamicArchive::GetFreePageCount() {
    os::ScopedLock lock(mLock);
    uint32_t count = 0;
    for (uint16_t p = mFreePageHead; p != kNone; p = mPages[p].mNextPage)
        ++count;
    return count;
}

uint16_t ResourceDynamicArchive::GetCachedPage(int32_t slot) {
    os::ScopedLock lock(mLock);
    return slot >= 0 && slot < kCacheSlots ? mSlots[slot].mPage : kNone;
}

bool ResourceDynamicArchive::IsSlotDirty(int32_t slot) {
    os::ScopedLock lock(mLock);
    // A set mark does not prove unsaved changes: GetPage lets a slot keep its mark when a new page
    // takes it over.
    return slot >= 0 && slot < kCacheSlots && mSlots[slot].mbDirty;
}

// ---------------------------------------------------------------------------
// Entry transfers

uint32_t ResourceDynamicArchive::GetEntrySize(uint16_t index) {
    os::ScopedLock lock(mLock);
    return mbClosed ? 0 : mEntries[index].mSize;
}

bool ResourceDynamicArchive::ReadEntry(uint16_t index, int32_t mode, DataStreamOp& op) {
    op.mDone = 0;
    // Bit 1 of the mode allows reading and bit 2 writing; a stream without the bit fails before
    // the lock is taken.
    if (!(mode & 1)) return false;
    os::ScopedLock lock(mLock);
    if (mbClosed) {
        ResourceLog("dynamic archive: a read of a stream whose archive was closed");
        return false;
    }
    const ResourceEntry& entry = mEntries[index];
    const uint32_t size = entry.mSize;
    // The offset is clamped in 64 bits before it is narrowed. A read at or past the end succeeds
    // with zero bytes done.
    const uint32_t start = uint32_t(std::min<uint64_t>(op.mOffset, size));
    if (start == size) return true;
    // With 5000 bytes stored, a read of 2000 at offset 4000 is cut to 1000: 96 bytes from the
    // first page, then 904 from the start of the second.
    uint32_t left = std::min(size - start, op.mSize);
    uint16_t page = entry.mFirstPage;
    for (uint32_t k = start / kPageBytes; k > 0 && page != kNone; --k)
        page = mPages[page].mNextPage;
    uint32_t inPage = start % kPageBytes;
    while (left > 0) {
        if (page == kNone) return false;  // Open checked every chain; kept as a guard
        const uint8_t* bytes = GetPage(page, true, false);
        if (!bytes) return false;
        const uint32_t piece = std::min(kPageBytes - inPage, left);
        std::memcpy(op.mpBuffer + op.mDone, bytes + inPage, piece);
        op.mDone += piece;
        left -= piece;
        inPage = 0;
        page = mPages[page].mNextPage;
    }
    return true;
}

bool ResourceDynamicArchive::WriteEntry(uint16_t index, int32_t mode, DataStreamOp& op) {
    op.mDone = 0;
    if (!(mode & 2)) return false;
    os::ScopedLock lock(mLock);
    if (mbClosed) {
        ResourceLog("dynamic archive: a write to a stream whose archive was closed");
        return false;
    }
    if (op.mOffset + op.mSize > UINT32_MAX) {
        ResourceLog("dynamic archive: a write past 4 GiB into %s", mEntries[index].mNameText);
        return false;
    }
    ResourceEntry& entry = mEntries[index];
    const uint32_t oldSize = entry.mSize;
    const uint32_t offset = uint32_t(op.mOffset);
    uint32_t end = 0;
    // A write that stops midway is not undone. The entry grows to cover what was finished, never
    // shrinks, and op.mDone tells the caller how many bytes went in.
    auto stop = [&] {
        entry.mSize = std::max(oldSize, end);
        return false;
    };
    // Every link up to the page the write starts in, taking free pages for
    // the missing ones.
    uint16_t* link = &entry.mFirstPage;
    for (uint32_t k = offset / kPageBytes; k > 0; --k) {
        // On failure the assignment stores kNone over kNone, so the chain still ends properly.
        if (*link == kNone && (*link = AllocPage()) == kNone) return stop();
        end += kPageBytes;
        link = &mPages[*link].mNextPage;
    }
    // Writing 4000 bytes at offset 5000 passes one page, so this is 4096 and inPage is 904. The
    // pieces are 3192 and 808 bytes, and end goes from 4096 to 8192 to 9000.
    uint32_t pageStart = end;
    uint32_t inPage = offset % kPageBytes;
    uint32_t left = op.mSize;
    bool first = true;
    while (left > 0) {
        if (*link == kNone && (*link = AllocPage()) == kNone) return stop();
        const uint16_t page = *link;
        const uint32_t piece = std::min(kPageBytes - inPage, left);
        // The bytes the page holds already: a page past the entry's end
        // counts as full, so a partial write into it keeps what it held.
        const uint32_t existing = std::min(kPageBytes, oldSize - pageStart);
        // A piece that does not cover them all from the page's start needs
        // them loaded first.
        const bool load = piece < existing || (inPage > 0 && existing > 0);
        uint8_t* bytes = GetPage(page, load, true);
        if (!bytes) return stop();
        std::memcpy(bytes + inPage, op.mpBuffer + op.mDone, piece);
        op.mDone += piece;
        left -= piece;
        // The first piece also counts the bytes before it in its page, as end has so far covered
        // whole pages only.
        end += (first ? inPage : 0) + piece;
        first = false;
        inPage = 0;
        pageStart += kPageBytes;
        link = &mPages[page].mNextPage;
    }
    entry.mSize = std::max(oldSize, end);
    return true;
}

void ResourceDynamicArchive::CloseStream(uint16_t index, int32_t mode) {
    os::ScopedLock lock(mLock);
    // The destructor of a stream can run after Close, when there is no cache or backing stream
    // left to flush to.
    if (mbClosed) return;
    --mEntries[index].mOpenStreams;
    // Only a writable stream flushes, and it does so at each close, even if nothing was written.
    if (mode & 2) FlushEntry(index);
}

// ---------------------------------------------------------------------------
// DataStream_DynamicArchive

DataStream_DynamicArchive::DataStream_DynamicArchive(const ResourceAddress& address,
                                                     ResourceDynamicArchive* archive, int32_t mode,
                                                     uint16_t entry)
    : DataStream(address), mpArchive(archive), mMode(mode), mEntry(entry) {}

DataStream_DynamicArchive::~DataStream_DynamicArchive() { mpArchive->CloseStream(mEntry, mMode); }

DataStreamTransferHandle DataStream_DynamicArchive::AsyncRead(DataStreamOp& op) {
    // The job runs ReadImpl on a worker, so the mode and the closed flag are tested when the
    // transfer runs, not when it is submitted. The archive's lock keeps concurrent transfers of
    // its entries apart.
    return SubmitIOJob(new (std::nothrow) EntryTransferJob(this, op, false), nullptr);
}

DataStreamTransferHandle DataStream_DynamicArchive::AsyncWrite(DataStreamOp& op) {
    return SubmitIOJob(new (std::nothrow) EntryTransferJob(this, op, true), nullptr);
}

bool DataStream_DynamicArchive::ReadImpl(DataStreamOp& op) {
    op.mDone = 0;
    return CheckBuffer(op, "DataStream_DynamicArchive") && mpArchive->ReadEntry(mEntry, mMode, op);
}

bool DataStream_DynamicArchive::WriteImpl(DataStreamOp& op) {
    op.mDone = 0;
    return CheckBuffer(op, "DataStream_DynamicArchive") && mpArchive->WriteEntry(mEntry, mMode, op);
}

void DataStream_DynamicArchive::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mpArchive->GetEntrySize(mEntry);
    info.mKind = eDataStreamKind_Composite;
}

bool DataStream_DynamicArchive::Commit() {
    if (!(mMode & 2)) return true;
    // FlushEntry takes no lock itself, so it is taken here, and the closed flag is read under it.
    os::ScopedLock lock(mpArchive->mLock);
    return !mpArchive->mbClosed && mpArchive->FlushEntry(mEntry);
}

// ---------------------------------------------------------------------------
// ResourceConcreteLocation_DynamicArchive

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_DynamicArchive::Create(
    Symbol name, const Ptr<DataStream>& stream, const ResourceDynamicArchive::Capacity& capacity) {
    // The name is looked up first because creating an archive writes a fresh index over the start
    // of the stream. If the location exists it is returned as it is, and the stream and capacity
    // are ignored.
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    Ptr<ResourceDynamicArchive> archive = ResourceDynamicArchive::Create(stream, capacity);
    if (!archive) return Ptr<ResourceConcreteLocation>();
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_DynamicArchive(name, archive));
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_DynamicArchive::CreateForArchive(
    Symbol name, const Ptr<ResourceDynamicArchive>& archive) {
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    if (!archive) return Ptr<ResourceConcreteLocation>();
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_DynamicArchive(name, archive));
}

// Closes the archive even if others still hold a pointer to it; their later opens, reads and
// writes then fail. Writable streams must be committed or released before this, or their cached
// pages are lost.
ResourceConcreteLocation_DynamicArchive::~ResourceConcreteLocation_DynamicArchive() { mpArchive->Close(); }

bool ResourceConcreteLocation_DynamicArchive::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    return mpArchive->GetResourceSymbols(set, filter);
}

bool ResourceConcreteLocation_DynamicArchive::GetResourceNames(Set<String>& set, const String* filter) {
    return mpArchive->GetResourceNames(set, filter);
}

bool ResourceConcreteLocation_DynamicArchive::GetResourceInfo(Symbol name, ResourceInfo& info) {
    uint64_t size = 0;
    if (!mpArchive->GetResourceSize(name, &size)) return false;
    info.mSize = size;
    return true;
}
