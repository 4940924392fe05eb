// QVArchive2: the reader of resource archives (qvarch2 files inside a
// compressed container): entries found by name symbol, entry streams, and
// names read from 64 KiB name pages.
#include "gameengine/resource/archives/qvarchive2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/data/unaligned.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreamfile.h"
#include "gameengine/stream/resourcelog.h"

using namespace QVArchiveFormat;

// What an open archive reads from. Lookups hold it by counted pointer, so
// closing the archive only drops the archive's own reference. The page
// buffer lives here too: a page read for these tables can never be taken
// for a page of tables opened later.
class QVArchive2Tables {
public:
    QVArchive2Tables() = default;
    // Runs when the last reference goes, so a lookup that holds a Ptr can read the entries without
    // a lock while the archive is closed.
    ~QVArchive2Tables() {
        Memory::Free(mpEntries);
        Memory::Free(mpPage);
    }
    QVArchive2Tables(const QVArchive2Tables&) = delete;
    QVArchive2Tables& operator=(const QVArchive2Tables&) = delete;

    // fetch_add answers the old count, so the delta is added again to get the new one: 1 with -1
    // gives 0 and deletes. The acquire-release order lets the deleting thread see what the others
    // wrote before they let go.
    void AdjustRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
    }

    // A binary search that depends on the order Open establishes. With duplicate symbols the first
    // entry in the table wins. The pointer is into the tables and is good while the caller holds
    // them.
    const QVArchive2::ResourceEntry* Find(Symbol name) const {
        const uint64_t key = name.GetCRC();
        const QVArchive2::ResourceEntry* begin = mpEntries;
        const QVArchive2::ResourceEntry* end = begin + mCount;
        const QVArchive2::ResourceEntry* at = std::lower_bound(
            begin, end, key,
            [](const QVArchive2::ResourceEntry& e, uint64_t k) { return e.mNameSymbol < k; });
        return at != end && at->mNameSymbol == key ? at : nullptr;
    }

    std::atomic<int32_t> mRefCount{0};
    Ptr<DataStream> mpData;
    Ptr<DataStream> mpNames;
    // Fixed once Open has published the tables.
    QVArchive2::ResourceEntry* mpEntries = nullptr;  // sorted by name symbol, unsigned
    uint32_t mCount = 0;
    int32_t mVersion = -1;
    uint32_t mPageCount = 0;
    // The last name page read; mPageBytes of it are valid.
    os::CriticalSection mPageLock{4000};
    // Guarded by mPageLock once the tables are shared. Open fills it without the lock, while no
    // other thread can reach the object.
    uint8_t* mpPage = nullptr;
    // -1 means that the buffer holds no usable page.
    int32_t mPageIndex = -1;
    uint32_t mPageBytes = 0;
};

void PtrModifyRefCount(QVArchive2Tables* tables, int delta) { tables->AdjustRefCount(delta); }

namespace {

constexpr uint32_t kPageAlignment = 32;
constexpr uint32_t kNameTablePiece = 0x100000;

// True only when all `size` bytes arrived.
bool ReadExact(const Ptr<DataStream>& stream, uint64_t offset, void* buffer, uint32_t size,
               JobWorker* worker = nullptr) {
    // An empty table counts as read without touching the stream.
    if (size == 0) return true;
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mSize = size;
    op.mOffset = offset;
    op.mPriority = eDataStreamPriority_High;
    op.mpWorker = worker;
    // A short read is a failure here even when the stream reports success.
    return stream->Read(op) && op.mDone == size;
}

// The NUL-terminated text at `offset` of a page of which `valid` bytes
// were read; empty when the text runs to the end of those bytes.
String TextAt(const uint8_t* page, uint32_t valid, uint32_t offset) {
    // Also covers a page that could not be read: with 0 valid bytes every offset gives an empty
    // text.
    if (offset >= valid) return String();
    // The search stops at the bytes that were read, so old or unset buffer contents never become
    // part of a name.
    const void* nul = std::memchr(page + offset, 0, valid - offset);
    if (!nul) return String();
    return String(reinterpret_cast<const char*>(page + offset),
                  size_t(static_cast<const uint8_t*>(nul) - (page + offset)));
}

// A heap block freed on scope exit.
struct HeapBlock {
    // Zero bytes are asked for as one, so a null pointer means that memory ran out and not that
    // the table was empty.
    explicit HeapBlock(size_t size, size_t alignment = 8) : mp(Memory::Alloc(size ? size : 1, alignment)) {}
    ~HeapBlock() { Memory::Free(mp); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    uint8_t* Bytes() const { return static_cast<uint8_t*>(mp); }
    void* mp;
};

// Compares symbols alone; under a stable sort, entries with equal symbols keep their order in the
// file.
bool BySymbol(const QVArchive2::ResourceEntry& a, const QVArchive2::ResourceEntry& b) {
    return a.mNameSymbol < b.mNameSymbol;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and lifetime

QVArchive2::QVArchive2(const ResourceAddress& fileAddress, const ResourceAddress& parent)
    : mFileAddress(fileAddress),
      mAddress(fileAddress.MakeSubLocation(eResourceAddress_Archive)),
      mParentAddress(parent.IsEmpty() ? fileAddress.GetLocationAddress() : parent) {}

QVArchive2::~QVArchive2() = default;

void QVArchive2::AdjustRefCount(int delta) {
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

// Returns null for a null stream and otherwise an archive, even one whose file proves unreadable,
// because the result of Open is not passed on. When a location holds the file, nothing is read
// here: the first call that goes through Acquire opens it.
Ptr<QVArchive2> QVArchive2::Create(const Ptr<DataStream>& file, const ResourceAddress& parent) {
    if (!file) {
        ResourceLog("QVArchive2: no stream to make an archive of");
        return Ptr<QVArchive2>();
    }
    Ptr<QVArchive2> archive(new QVArchive2(file->GetResourceAddress(), parent));
    // Messages name the file as its location names it, else by its path.
    Ptr<ResourceConcreteLocation> holder =
        ResourceConcreteLocation::FindByAddress(archive->mFileAddress.GetLocationAddress());
    if (holder)
        archive->mLabel = holder->GetResourceName(archive->mFileAddress.GetName());
    else if (const auto* onDisk = dynamic_cast<const DataStreamFile_Linux*>(file.get()))
        archive->mLabel = onDisk->GetPath();
    if (archive->mLabel.empty()) archive->mLabel = archive->mFileAddress.ToString();
    // Without a location to reopen the file from later, the stream given
    // here is the only way in.
    if (!holder) {
        // Open writes mpTables and is always called with this lock held.
        os::ScopedLock lock(archive->mLock);
        archive->Open(file);
    }
    return archive;
}

// Null when the location is no longer registered; Acquire then leaves the archive closed.
Ptr<DataStream> QVArchive2::OpenFile() {
    Ptr<ResourceConcreteLocation> holder =
        ResourceConcreteLocation::FindByAddress(mFileAddress.GetLocationAddress());
    if (!holder) return Ptr<DataStream>();
    return holder->OpenStream(mFileAddress.GetName(), kResourceStreamRead, 0);
}

// Answers the tables as they are and never opens the file, for callers that must not cause a load.
Ptr<QVArchive2Tables> QVArchive2::Peek() {
    os::ScopedLock lock(mLock);
    return mpTables;
}

// Opens on demand. The lock is dropped while the file is looked up, so the location's code does
// not run under it, and mpTables has to be tested again afterwards. A failed opening is not
// remembered: the next call tries again.
Ptr<QVArchive2Tables> QVArchive2::Acquire() {
    {
        os::ScopedLock lock(mLock);
        if (mpTables) return mpTables;
    }
    Ptr<DataStream> file = OpenFile();
    os::ScopedLock lock(mLock);
    // Another thread may have opened it meanwhile.
    if (!mpTables && file) Open(file);
    return mpTables;
}

bool QVArchive2::Activate() { return bool(Acquire()); }

void QVArchive2::Deactivate() {
    // Without a location the file could not be opened again, so such an archive stays open.
    if (!ResourceConcreteLocation::FindByAddress(mFileAddress.GetLocationAddress())) return;
    Ptr<QVArchive2Tables> closed;
    {
        os::ScopedLock lock(mLock);
        // Taken out under the lock but released after it, because closed outlives the inner block.
        // If this was the last reference, the tables are freed with the lock already open.
        closed = std::move(mpTables);
    }
    // Lookups still running keep their own references; the last one frees them.
}

bool QVArchive2::IsOpen() { return bool(Peek()); }

// ---------------------------------------------------------------------------
// Opening

bool QVArchive2::Open(const Ptr<DataStream>& file) {
    // Every refusal goes through here, so the caller can return its result directly. Lookups retry
    // a failed archive, and the flag keeps them from logging the same message each time. The
    // numbers are passed as unsigned long long, which the %llu and %llX in the texts require.
    const auto fail = [this](const char* why, unsigned long long a = 0, unsigned long long b = 0) {
        if (!mbFailureLogged) {
            char text[160];
            std::snprintf(text, sizeof text, why, a, b);
            ResourceLog("QVArchive2: \"%s\" is not a readable archive: %s", mLabel.c_str(), text);
            mbFailureLogged = true;
        }
        return false;
    };

    Ptr<DataStream> container;
    if (!DataStreamContainer::Open(&container, file, 0)) return fail("it is not a compressed container");
    const uint64_t total = container->GetSize();

    uint8_t head[16] = {};
    DataStreamOp op;
    op.mpBuffer = head;
    // The read is cut to the container's size, so a tiny container gives a short count for the
    // tests below.
    op.mSize = uint32_t(std::min<uint64_t>(sizeof head, total));
    op.mPriority = eDataStreamPriority_High;
    if (!container->Read(op)) return fail("its header cannot be read");
    // The tag needs 4 bytes; the full header length is known once the tag has named the version.
    if (op.mDone < 4) return fail("its header is cut short");
    int32_t version;
    switch (LoadU32(head)) {
        case kTagVersion0:
            version = 0;
            break;
        case kTagVersion1:
            version = 1;
            break;
        case kTagVersion2:
            version = 2;
            break;
        default:
            return fail("unknown tag 0x%08llX", LoadU32(head));
    }
    const uint32_t headerBytes = HeaderBytes(version);
    if (op.mDone < headerBytes) return fail("its header is cut short");
    // The word after the tag is an option in versions 0 and 1 alone.
    if (version < 2 && LoadU32(head + 4) > kMaxOption)
        return fail("its option %llu is above 15", LoadU32(head + 4));
    // The name table size and the entry count are the last 8 bytes of the header in every version.
    const uint32_t nameTableSize = LoadU32(head + headerBytes - 8);
    const uint32_t count = LoadU32(head + headerBytes - 4);
    if (nameTableSize > kMaxNameTableSize)
        return fail("its name table of %llu bytes is too large", nameTableSize);
    if (count > kMaxEntryCount) return fail("its %llu entries are too many", count);
    // The product is made in 64 bits, and the tables are held against the total before anything is
    // allocated for them. That test also keeps the subtraction for dataSize from wrapping.
    const uint64_t namesStart = headerBytes + uint64_t(kEntryBytes) * count;
    const uint64_t dataStart = namesStart + nameTableSize;
    if (dataStart > total) return fail("its tables need %llu bytes but it holds %llu", dataStart, total);
    const uint64_t dataSize = total - dataStart;

    // Everything is built in this local object. A refusal on the way drops it with all it holds
    // and leaves mpTables as it was.
    Ptr<QVArchive2Tables> tables(new QVArchive2Tables);
    tables->mVersion = version;
    tables->mCount = count;
    tables->mpEntries =
        static_cast<ResourceEntry*>(Memory::Alloc(sizeof(ResourceEntry) * (count ? count : 1), 8));
    if (!tables->mpEntries) return fail("no memory for %llu entries", count);
    ResourceEntry* entries = tables->mpEntries;

    // Version 0 keeps the name offsets until the names are paged.
    TempBuffer nameOffsetBuffer;
    uint32_t* nameOffsets = nullptr;
    if (version == 0 && count) {
        // Entry i and its name offset share an index, which holds as long as the entries are not
        // sorted.
        nameOffsets = static_cast<uint32_t*>(nameOffsetBuffer.Allocate(int32_t(4 * count), 4));
        if (!nameOffsets) return fail("no memory for %llu name offsets", count);
    }
    {
        HeapBlock raw(size_t(kEntryBytes) * count);
        if (!raw.mp) return fail("no memory for %llu entries", count);
        if (!ReadExact(container, headerBytes, raw.Bytes(), kEntryBytes * count))
            return fail("its entry table cannot be read");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = raw.Bytes() + size_t(kEntryBytes) * i;
            ResourceEntry& e = entries[i];
            e.mNameSymbol = LoadU64(r);
            e.mOffset = LoadU64(r + 8);
            // Version 0 has the name offset at byte 16 and the size at byte 20. Later versions
            // have the size at 16, the name page at 24 and the offset in that page at 26.
            if (version == 0) {
                nameOffsets[i] = LoadU32(r + 16);
                e.mSize = LoadU32(r + 20);
                e.mNamePage = 0;
                e.mPageOffset = 0;
            } else {
                e.mSize = LoadU32(r + 16);
                e.mNamePage = LoadU16(r + 24);
                e.mPageOffset = LoadU16(r + 26);
            }
            // Written as a subtraction so that a huge offset cannot wrap a sum. With 1000 data
            // bytes, offset 900 and size 100 pass, while size 101 is refused. OpenResource relies
            // on this and tests no range.
            if (e.mOffset > dataSize || e.mSize > dataSize - e.mOffset)
                return fail("entry %llu lies outside the data section", i);
        }
    }

    // Both branches leave the same state behind: a stream of name pages, their count, and entries
    // sorted by symbol.
    if (version == 0) {
        // Old archives store length-prefixed names: they are rewritten into
        // NUL-terminated names on pages, no name crossing a page.
        HeapBlock table(nameTableSize);
        if (!table.mp) return fail("no memory for a name table of %llu bytes", nameTableSize);
        // In pieces, so a table that cannot be read fails at its first bad piece.
        for (uint32_t at = 0; at < nameTableSize; at += kNameTablePiece)
            if (!ReadExact(container, namesStart + at, table.Bytes() + at,
                           std::min(kNameTablePiece, nameTableSize - at)))
                return fail("its name table cannot be read");
        TempBuffer pageBuffer;
        auto* page = static_cast<uint8_t*>(pageBuffer.Allocate(int32_t(kPageSize), kPageAlignment));
        if (!page) return fail("no memory for a name page");
        // The bytes after the last name of a page are written out too, so they have to be set.
        std::memset(page, 0, kPageSize);
        Ptr<DataStream> names = DataStreamFactory::CreateMemoryStream(mAddress, kPageSize, nullptr);
        if (!names) return fail("no memory for its name pages");
        // Names packed by a writer never need more pages than this; more
        // means entries share records, and the pages would grow unbounded.
        const uint32_t maxPages =
            std::min<uint32_t>(0x10000, 2 * ((nameTableSize + kPageSize - 1) / kPageSize) + 2);
        uint32_t pageIndex = 0, at = 0, unplaceable = 0;
        // Writes the whole page, then clears it and starts the next one. It changes pageIndex and
        // at, so the loop must read them after the call.
        const auto flush = [&]() {
            DataStreamOp write;
            write.mpBuffer = page;
            write.mSize = kPageSize;
            write.mOffset = uint64_t(pageIndex) * kPageSize;
            if (!names->Write(write) || write.mDone != kPageSize) return false;
            std::memset(page, 0, kPageSize);
            ++pageIndex;
            at = 0;
            return true;
        };
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = nameOffsets[i];
            // The first test keeps the subtraction in the second from wrapping; 4 bytes are needed
            // for the length.
            if (record > nameTableSize || nameTableSize - record < 4)
                return fail("the name record of entry %llu lies outside the name table", i);
            uint32_t length = LoadU32(table.Bytes() + record);
            // A name of 65535 bytes and its NUL fill a page exactly, so 65536 is the first length
            // that cannot be placed.
            if (length >= kPageSize) {
                // Longer names cannot be placed with their NUL in a page.
                ++unplaceable;
                length = 0;
            } else if (length > nameTableSize - record - 4) {
                return fail("the name of entry %llu runs past the name table", i);
            }
            // A name that does not fit moves to the next page as a whole. At position 65530 a name
            // of 5 bytes ends exactly at 65536 and stays; one of 6 bytes starts a new page.
            if (at + length + 1 > kPageSize && !flush()) return fail("no memory for its name pages");
            // Tested before the page number is cut to 16 bits, which the cap of 0x10000 pages
            // keeps lossless. A name table of 100000 bytes allows 2 * 2 + 2 = 6 pages.
            if (pageIndex >= maxPages) return fail("its names need more than %llu pages", maxPages);
            entries[i].mNamePage = uint16_t(pageIndex);
            entries[i].mPageOffset = uint16_t(at);
            std::memcpy(page + at, table.Bytes() + record + 4, length);
            page[at + length] = 0;
            at += length + 1;
        }
        // Writes the last, partly filled page. Every name takes at least its NUL, so the position
        // is 0 here just when there are no entries.
        if (at > 0 && !flush()) return fail("no memory for its name pages");
        if (unplaceable && !mbFailureLogged)
            ResourceLog("QVArchive2: \"%s\": %u name(s) of 0x10000 bytes or more read as empty",
                        mLabel.c_str(), unplaceable);
        tables->mpNames = names;
        tables->mPageCount = pageIndex;
        // Must follow the loop above, which pairs nameOffsets[i] with entries[i] in file order.
        std::stable_sort(entries, entries + count, BySymbol);
    } else {
        // These versions already store paged names, so the container is read in place. An archive
        // without names gets an empty stream, because Enumerate takes a null one for a failure.
        tables->mpNames = nameTableSize ? container->CreateSubStream(namesStart, nameTableSize)
                                        : DataStreamFactory::CreateNullStream(mAddress);
        if (!tables->mpNames) return fail("no memory for its name stream");
        // Rounded up: 65537 bytes make two pages, the second with a single byte.
        tables->mPageCount = (nameTableSize + kPageSize - 1) / kPageSize;
        // Every name must end within its page: the last NUL of each page
        // bounds the offsets whose names end there.
        std::vector<int32_t> lastNul(tables->mPageCount, -1);
        // Without entries no name can be asked for, so the pages are not read.
        if (count) {
            tables->mpPage = static_cast<uint8_t*>(Memory::Alloc(kPageSize, kPageAlignment));
            if (!tables->mpPage) return fail("no memory for a name page");
            for (uint32_t p = 0; p < tables->mPageCount; ++p) {
                const uint32_t bytes = std::min<uint32_t>(kPageSize, nameTableSize - p * kPageSize);
                if (!ReadExact(tables->mpNames, uint64_t(p) * kPageSize, tables->mpPage, bytes))
                    return fail("name page %llu cannot be read", p);
                // Searching backwards finds the last NUL. A page without one keeps -1, and every
                // offset on it is refused below.
                for (int32_t j = int32_t(bytes) - 1; j >= 0; --j)
                    if (tables->mpPage[j] == 0) {
                        lastNul[p] = j;
                        break;
                    }
                // The page read last stays in the buffer as a valid cache for the first
                // GetResourceName.
                tables->mPageIndex = int32_t(p);
                tables->mPageBytes = bytes;
            }
        }
        bool sorted = true;
        for (uint32_t i = 0; i < count; ++i) {
            const ResourceEntry& e = entries[i];
            // Has to come first, since the page number is the index into lastNul in the next test.
            if (e.mNamePage >= tables->mPageCount)
                return fail("the name of entry %llu is on page %llu, past the name table", i, e.mNamePage);
            // A NUL at or after the offset is enough to end the name. With the last NUL at 500,
            // offset 500 is an empty name and 501 is refused.
            if (int32_t(e.mPageOffset) > lastNul[e.mNamePage])
                return fail("the name of entry %llu is not NUL-terminated within its page", i);
            // Equal neighbours count as sorted, so duplicates do not cause a sort.
            if (i > 0 && entries[i - 1].mNameSymbol > e.mNameSymbol) sorted = false;
        }
        if (!sorted) {
            // Lookups need the order; a writer that missed it loses nothing by the sort.
            ResourceLog("QVArchive2: \"%s\": entries out of name-symbol order were sorted", mLabel.c_str());
            std::stable_sort(entries, entries + count, BySymbol);
        }
    }

    // Entry offsets count from the start of this stream, not from the start of the container.
    tables->mpData = container->CreateSubStream(dataStart, 0);
    if (!tables->mpData) return fail("no memory for its data stream");
    // Published as the last step, so other threads see either no tables or complete ones. Clearing
    // the flag lets a later failure be logged again.
    mpTables = tables;
    mbFailureLogged = false;
    return true;
}

// ---------------------------------------------------------------------------
// Lookups

bool QVArchive2::FindEntry(Symbol name, ResourceEntry* entry) {
    // The local reference keeps the entry alive until it is copied, even if another thread closes
    // the archive now. The same pattern guards the other lookups.
    Ptr<QVArchive2Tables> tables = Acquire();
    const ResourceEntry* found = tables ? tables->Find(name) : nullptr;
    if (found && entry) *entry = *found;
    return found != nullptr;
}

bool QVArchive2::HasResource(Symbol name) { return FindEntry(name, nullptr); }

// The offset is relative to the data section. Both outputs may be null, and neither is written
// when the name is not found.
bool QVArchive2::GetResourceInfo(Symbol name, uint64_t* size, uint64_t* offset) {
    ResourceEntry entry;
    if (!FindEntry(name, &entry)) return false;
    if (size) *size = entry.mSize;
    if (offset) *offset = entry.mOffset;
    return true;
}

Ptr<DataStream> QVArchive2::OpenResource(Symbol name) {
    Ptr<QVArchive2Tables> tables = Acquire();
    const ResourceEntry* entry = tables ? tables->Find(name) : nullptr;
    if (!entry) return Ptr<DataStream>();
    // An entry of size 0 exists, so it gives an empty stream; null is the answer for a name that
    // is not there.
    if (entry->mSize == 0) return DataStreamFactory::CreateNullStream(name);
    DataStreamRange range;
    // The stream carries its own address, made from the archive's address and the resource's
    // symbol.
    range.mAddress = mAddress.MakeChild(name);
    range.mOffset = entry->mOffset;
    range.mSize = entry->mSize;
    return tables->mpData->CreateSubStream(range);
}

// Keeps one page between calls, so neighbouring names cost one read. An empty result can mean an
// unknown symbol, a failed read or a name that is empty.
String QVArchive2::GetResourceName(Symbol name, JobWorker* worker) {
    Ptr<QVArchive2Tables> tables = Acquire();
    const ResourceEntry* entry = tables ? tables->Find(name) : nullptr;
    if (!entry) return String();
    QVArchive2Tables& t = *tables;
    // Held through the read and until the text is copied into the result, because another lookup
    // would overwrite the shared page.
    os::ScopedLock lock(t.mPageLock);
    if (t.mPageIndex != int32_t(entry->mNamePage)) {
        if (!t.mpPage) t.mpPage = static_cast<uint8_t*>(Memory::Alloc(kPageSize, kPageAlignment));
        if (!t.mpPage) {
            ResourceLog("QVArchive2: no memory for a name page");
            return String();
        }
        // Cleared before the read: if it fails, the buffer may be partly overwritten and must not
        // pass for the old page.
        t.mPageIndex = -1;
        DataStreamOp op;
        op.mpBuffer = t.mpPage;
        op.mSize = kPageSize;
        op.mOffset = uint64_t(entry->mNamePage) * kPageSize;
        op.mpWorker = worker;
        if (!t.mpNames->Read(op)) return String();
        t.mPageIndex = entry->mNamePage;
        // The last page may be short, and TextAt needs to know how much of the buffer is real.
        t.mPageBytes = op.mDone;
    }
    return TextAt(t.mpPage, t.mPageBytes, entry->mPageOffset);
}

// Gathers symbols, names or both, depending on which set is given; a null pattern accepts every
// entry. Works on the caller's tables and not on mpTables, so the archive may be closed meanwhile.
bool QVArchive2::Enumerate(const Ptr<QVArchive2Tables>& tables, const String* pattern, Set<Symbol>* symbols,
                           Set<String>* names) {
    if (!tables || !tables->mpNames) return false;
    const QVArchive2Tables& t = *tables;
    // An archive with nothing to list is a success, and page 0 must not be asked for.
    if (t.mCount == 0 || t.mPageCount == 0) return true;

    // The entries of each page in table order, so every page is walked once.
    std::vector<uint32_t> first(t.mPageCount + 1, 0);
    std::vector<uint32_t> order(t.mCount);
    // A counting sort by page. For entries on pages 0, 1, 0 the counts are {0, 2, 1}, the sums {0,
    // 2, 3} and the order {0, 2, 1}: page 0 owns places 0 and 1, page 1 owns place 2.
    for (uint32_t i = 0; i < t.mCount; ++i)
        ++first[t.mpEntries[i].mNamePage + 1];
    for (uint32_t p = 0; p < t.mPageCount; ++p)
        first[p + 1] += first[p];
    {
        // The fill moves these positions forward, so it works on a copy; the walk still needs the
        // starts in first.
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        for (uint32_t i = 0; i < t.mCount; ++i)
            order[next[t.mpEntries[i].mNamePage]++] = i;
    }

    TempBuffer buffer;
    auto* halves = static_cast<uint8_t*>(buffer.Allocate(int32_t(2 * kPageSize), kPageAlignment));
    if (!halves) {
        ResourceLog("QVArchive2: no memory to read the name pages");
        return false;
    }
    std::memset(halves, 0, 2 * kPageSize);
    const auto startRead = [&](uint32_t page) {
        DataStreamOp op;
        // Even pages go to the first half and odd ones to the second, so two pages in a row never
        // share a buffer.
        op.mpBuffer = halves + (page & 1) * kPageSize;
        op.mSize = kPageSize;
        op.mOffset = uint64_t(page) * kPageSize;
        op.mPriority = eDataStreamPriority_High;
        return t.mpNames->AsyncRead(op);
    };
    DataStreamTransferHandle pending = startRead(0);
    for (uint32_t d = 0; d < t.mPageCount; ++d) {
        const int32_t result = JobScheduler::WaitForJobs(pending, nullptr);
        const DataStreamOp* done = pending.GetResultData();
        // A page that could not be read counts as 0 valid bytes: its names are taken as empty and
        // the walk goes on.
        const uint32_t valid = result == eJobResult_Ok && done ? std::min(done->mDone, kPageSize) : 0;
        // The result belongs to the handle, so the byte count has been copied out before it is
        // cleared.
        pending.Clear();
        // The next page is read into the other half while this one is walked. Starting it before
        // the wait above would let it overwrite names still in use.
        if (d + 1 < t.mPageCount) pending = startRead(d + 1);
        const uint8_t* page = halves + (d & 1) * kPageSize;
        for (uint32_t k = first[d]; k < first[d + 1]; ++k) {
            const ResourceEntry& e = t.mpEntries[order[k]];
            const String text = TextAt(page, valid, e.mPageOffset);
            if (pattern && !MatchWildcard(pattern->c_str(), text.c_str(), nullptr, eWildcard_Whole)) continue;
            if (symbols) symbols->insert(Symbol(e.mNameSymbol));
            if (names) names->insert(text);
        }
    }
    if (!pending.IsEmpty()) JobScheduler::WaitForJobs(pending, nullptr);
    return true;
}

bool QVArchive2::GetResourceSymbols(Set<Symbol>& set, const String* pattern) {
    Ptr<QVArchive2Tables> tables = Acquire();
    if (!tables) return false;
    // A pattern is matched against names, which takes a pass over the pages. Without one the
    // symbols come straight from the entries and nothing is read.
    if (pattern) return Enumerate(tables, pattern, &set, nullptr);
    for (uint32_t i = 0; i < tables->mCount; ++i)
        set.insert(Symbol(tables->mpEntries[i].mNameSymbol));
    return true;
}

bool QVArchive2::GetResourceNames(Set<String>& set, const String* pattern) {
    // Enumerate answers false for null tables, so an archive that cannot be opened needs no test
    // here.
    return Enumerate(Acquire(), pattern, nullptr, &set);
}

uint64_t QVArchive2::GetCompressedSize(Symbol name) {
    Ptr<QVArchive2Tables> tables = Acquire();
    const ResourceEntry* entry = tables ? tables->Find(name) : nullptr;
    // An unknown name and an archive that cannot be opened both give 0.
    return entry ? DataStreamContainer::GetCompressedSize(tables->mpData, entry->mOffset, entry->mSize) : 0;
}

uint32_t QVArchive2::GetEntryCount() {
    Ptr<QVArchive2Tables> tables = Acquire();
    return tables ? tables->mCount : 0;
}

// Opens the archive when needed; -1 means that it could not be opened.
int32_t QVArchive2::GetVersion() {
    Ptr<QVArchive2Tables> tables = Acquire();
    return tables ? tables->mVersion : -1;
}

// ---------------------------------------------------------------------------
// Container facts and cache modes, forwarded to the data stream

bool QVArchive2::IsCompressed() {
    // Opens the archive to find out, so false can also mean that it could not be opened.
    Ptr<QVArchive2Tables> tables = Acquire();
    return tables && DataStreamContainer::IsCompressed(tables->mpData);
}

bool QVArchive2::IsEncrypted() {
    Ptr<QVArchive2Tables> tables = Acquire();
    return tables && DataStreamContainer::IsEncrypted(tables->mpData);
}

uint32_t QVArchive2::GetCompressionType() {
    Ptr<QVArchive2Tables> tables = Acquire();
    // The answer is 2 as well when the archive cannot be opened.
    return tables ? DataStreamContainer::GetCompressionType(tables->mpData) : 2;
}

void QVArchive2::SetCacheMode(int32_t mode) {
    // Opens a closed archive, since the mode is set on its data stream. The mode goes with that
    // stream and is not stored here for a later opening.
    if (Ptr<QVArchive2Tables> tables = Acquire()) DataStreamContainer::SetCacheMode(tables->mpData, mode);
}

void QVArchive2::ClearCacheMode() {
    // Uses Peek: a closed archive has no stream to clear, and opening it for that would be wasted
    // work.
    if (Ptr<QVArchive2Tables> tables = Peek()) DataStreamContainer::ClearCacheMode(tables->mpData);
}

bool QVArchive2::IsCaching() {
    // Asking must not open the file; a closed archive is simply not caching.
    Ptr<QVArchive2Tables> tables = Peek();
    return tables && DataStreamContainer::IsCaching(tables->mpData);
}

void QVArchive2::MakeCachingSynchronous() {
    if (Ptr<QVArchive2Tables> tables = Acquire()) DataStreamContainer::MakeCachingSynchronous(tables->mpData);
}
