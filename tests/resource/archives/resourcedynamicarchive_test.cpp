// Dynamic archives over memory and file streams: the page count, the bytes
// of the index after creation and after a stream closes, page loads and
// write-backs, the page cache, emptying, deleting, long names, re-opening,
// refused indexes, failed backing transfers, streams that outlive their
// location, and the location's operations.
#include "gameengine/resource/archives/resourcedynamicarchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gameengine/core/data/unaligned.h"
#include "gameengine/stream/datastreamfile.h"
#include "gameengine/stream/datastreammemory.h"
#include "stream/resourcetest.h"

namespace resourcedynamicarchive_test {

using Archive = ResourceDynamicArchive;
using Bytes = std::vector<uint8_t>;
// Marks the end of a list or chain and an entry without pages. Indexes are 16 bits wide, so this
// value can't be used as a slot or page number.
constexpr uint16_t kNone = Archive::kNone;
constexpr uint32_t kPage = Archive::kPageBytes;

// A memory stream that logs every transfer and can fail the ones asked for.
class RecordingStream final : public DataStream {
public:
    // The defaulted comparison lets a test compare a whole log with a list of expected transfers,
    // including their order.
    struct Transfer {
        bool write;
        uint64_t offset;
        uint32_t size;
        bool operator==(const Transfer&) const = default;
    };

    RecordingStream()
        : DataStream(ResourceAddress("memory:dynamic-archive")),
          mpMemory(new DataStreamMemory(ResourceAddress("memory:dynamic-archive-bytes"), 0x1000, nullptr)) {}

    // Both entry points lead to the same implementation, so a transfer is logged and can be made
    // to fail whichever of them the archive calls.
    bool Read(DataStreamOp& op) override { return ReadImpl(op); }
    bool Write(DataStreamOp& op) override { return WriteImpl(op); }
    bool ReadImpl(DataStreamOp& op) override {
        // Logged before the failure check, so a refused transfer appears in the log as well.
        Note({false, op.mOffset, op.mSize});
        if (failReads) return false;
        // Bytes past the end read as nothing, as from a file.
        const uint64_t size = mpMemory->GetSize();
        // An archive that was just created has stored its index but no pages. With 2 slots and 4
        // pages the stream is 136 bytes long, so loading page 1 at offset 4232 succeeds with 0
        // bytes done.
        if (op.mOffset >= size) {
            op.mDone = 0;
            return true;
        }
        // The size is clipped on a copy, which leaves the caller's request unchanged. Only the
        // number of bytes done is carried back.
        DataStreamOp inner = op;
        inner.mSize = uint32_t(std::min<uint64_t>(op.mSize, size - op.mOffset));
        const bool ok = mpMemory->ReadImpl(inner);
        op.mDone = inner.mDone;
        return ok;
    }
    bool WriteImpl(DataStreamOp& op) override {
        Note({true, op.mOffset, op.mSize});
        // Returning before the memory is touched means a failed write leaves the stored bytes as
        // they were.
        if (failWrites) return false;
        return mpMemory->WriteImpl(op);
    }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpMemory->GetInfo(info, flags); }

    void Note(const Transfer& t) {
        std::lock_guard<std::mutex> l(mMutex);
        mLog.push_back(t);
    }
    // Hands over the log and empties it, so the next check sees only transfers made since this
    // call.
    std::vector<Transfer> TakeLog() {
        std::lock_guard<std::mutex> l(mMutex);
        return std::exchange(mLog, {});
    }
    // Takes the whole log and drops the writes from it. A TakeLog straight after this call finds
    // nothing.
    std::vector<Transfer> Reads() {
        std::vector<Transfer> out;
        for (const Transfer& t : TakeLog())
            if (!t.write) out.push_back(t);
        return out;
    }
    // Reads the memory stream directly, so looking at the bytes adds nothing to the log and works
    // while failReads is set.
    Bytes Contents() {
        Bytes out(size_t(mpMemory->GetSize()));
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = uint32_t(out.size());
        mpMemory->ReadImpl(op);
        return out;
    }
    void Replace(const Bytes& bytes) {
        // A new memory stream and not an overwrite, because a shorter image would otherwise keep
        // the tail of the one before. The recorder stays the same object, so the backing pointer
        // remains valid.
        mpMemory = new DataStreamMemory(ResourceAddress("memory:dynamic-archive-bytes"), 0x1000, nullptr);
        DataStreamOp op;
        // The operation has one buffer pointer for both directions, hence the cast. A write only
        // reads from it.
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        mpMemory->WriteImpl(op);
    }

    // Each flag fails every transfer of its kind until the test clears it again.
    bool failReads = false;
    bool failWrites = false;

private:
    Ptr<DataStream> mpMemory;
    std::mutex mMutex;
    std::vector<Transfer> mLog;
};

// Bytes that differ from page to page. The i * 7 part repeats every 256 bytes and would make all
// pages alike, so i / 4096 shifts each one: with seed 1, page 0 starts with 1 and page 1 with 2. A
// page read from the wrong place then shows up in a comparison.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7 + i / 4096);
    return b;
}

// Counts a short write as a failure too: the call must succeed and report every byte as done.
bool WriteAt(const Ptr<DataStream>& s, const Bytes& bytes, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = offset;
    return s->Write(op) && op.mDone == bytes.size();
}

// The result is cut to the bytes actually read. An empty result can mean the end of the entry or a
// failed read, and the ok flag tells these apart.
Bytes ReadAt(const Ptr<DataStream>& s, uint64_t offset, uint32_t size, bool* ok = nullptr) {
    Bytes out(size);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool result = s->Read(op);
    if (ok) *ok = result;
    out.resize(result ? op.mDone : 0);
    return out;
}

class DynamicArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        // Two views of one object: backing holds the reference, while recorder is a bare pointer
        // for reaching the log and the failure flags. The bare pointer must not be used once the
        // last reference is gone.
        recorder = new RecordingStream;
        backing = recorder;
    }
    void TearDown() override {
        backing.Clear();
        ResourceShutdownLocations();
    }

    // An archive of `entries` slots and `pages` pages over the recorder.
    Ptr<Archive> Make(uint32_t entries, uint32_t pages) {
        Archive::Capacity capacity;
        capacity.mEntrySlots = entries;
        // The exact size for the request: a 28-byte header, 50 bytes per slot (a 2-byte link and a
        // 48-byte record) and 4098 per page (4096 of data and a 2-byte link). For 3 slots and 4
        // pages that is 28 + 150 + 16392 = 16570.
        capacity.mTotalBytes = 28 + 50ull * entries + 4098ull * pages;
        Ptr<Archive> archive = Archive::Create(backing, capacity);
        // Drops the transfers made by Create, so a test starts with an empty log.
        recorder->TakeLog();
        return archive;
    }

    RecordingStream* recorder = nullptr;
    Ptr<DataStream> backing;
};

TEST_F(DynamicArchiveTest, ThePageCountIsWhatIsLeftAfterTheIndexOverFourThousandNinetyEight) {
    struct Case {
        uint32_t entries;
        uint64_t total;
        uint32_t pages;
    };
    // The second and fourth cases are one byte short of another page. A total of 10 bytes is less
    // than the index itself and must give 0 instead of wrapping around. 65536 slots don't fit the
    // 16-bit indexes, so the count is 0, while a huge total with one slot is capped at 65535
    // pages.
    const Case cases[] = {
        {1, 28 + 50 + 4098, 1},
        {1, 28 + 50 + 4098 * 2 - 1, 1},
        {10, 1 << 20, (1048576 - 500 - 28) / 4098},
        {100, 28 + 5000 + 4097, 0},
        {0, 1 << 20, 255},
        {3, 10, 0},
        {65536, 1ull << 40, 0},
        {1, 1ull << 40, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " slots in " << c.total << " bytes");
        Archive::Capacity capacity{c.entries, c.total};
        EXPECT_EQ(Archive::ComputePageCount(capacity), c.pages);
        Ptr<Archive> archive = Archive::Create(backing, capacity);
        // Zero slots still give a page count of 255 above, but such an archive can't be created.
        // Create needs at least one slot and one page.
        EXPECT_EQ(bool(archive), c.entries > 0 && c.pages > 0);
        if (!archive) continue;
        EXPECT_EQ(archive->GetPageCount(), c.pages);
        // Pages start after the header, both link tables and the records. With one slot and one
        // page that is 28 + 2 + 50 = 80.
        EXPECT_EQ(archive->GetPagesOffset(), 28 + 2ull * c.pages + 50ull * c.entries);
    }
}

TEST_F(DynamicArchiveTest, CreateWritesTheWholeIndexAndNoPage) {
    Ptr<Archive> archive = Make(3, 4);
    ASSERT_TRUE(archive);
    const Bytes b = recorder->Contents();
    ASSERT_EQ(b.size(), 28u + 8 + 150);
    // Little-endian 32-bit words. After the first two come 3 slots and 4 pages, then the heads of
    // the used list, the free-entry list and the free-page list. Nothing is in use yet, so the
    // used head holds the end mark and both free lists start at 0.
    const Bytes header = {0x00, 0x80, 0xC4, 0xA7, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0,
                          0,    0,    0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 28), header);
    // Page links 1, 2, 3, end; entry links 1, 2, end.
    const Bytes links = {1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 1, 0, 2, 0, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 42), links);
    for (int e = 0; e < 3; ++e) {
        // Records follow the 28-byte header, 8 bytes of page links and 6 bytes of entry links, so
        // they start at 42. Each holds an 8-byte name CRC, a 4-byte size, a 2-byte first page and
        // 34 bytes of name.
        const uint8_t* r = b.data() + 42 + 48 * e;
        EXPECT_EQ(LoadU64(r), 0u);
        EXPECT_EQ(LoadU32(r + 8), 0u);
        EXPECT_EQ(LoadU16(r + 12), kNone);
        EXPECT_EQ(Bytes(r + 14, r + 48), Bytes(34, 0));
    }
}

TEST_F(DynamicArchiveTest, ClosingAWriteStreamWritesTheIndexTheRecordAndTheChangedPages) {
    Ptr<Archive> archive = Make(3, 4);
    ASSERT_TRUE(archive);
    const Bytes data = Pattern(5000, 3);
    {
        Ptr<DataStream> s = archive->CreateStream("Scene.scene", 3);
        ASSERT_TRUE(s);
        ASSERT_TRUE(WriteAt(s, data, 0));
        // The write had to load the partly covered second page. Clearing the log here leaves only
        // what closing the stream does at the end of this block.
        recorder->TakeLog();
    }
    // Here 28 + 8 + 150 = 186. The changed record is written alone, 48 bytes at 42, and the
    // records of the two unused slots are not written again.
    const uint64_t h = archive->GetPagesOffset();
    // Index and link tables, the record of entry 0, then both pages.
    EXPECT_EQ(recorder->TakeLog(),
              (std::vector<RecordingStream::Transfer>{
                  {true, 0, 28 + 8 + 6}, {true, 42, 48}, {true, h, kPage}, {true, h + kPage, kPage}}));
    const Bytes b = recorder->Contents();
    EXPECT_EQ(LoadU32(b.data() + 16), 0u);     // used head: entry 0
    EXPECT_EQ(LoadU32(b.data() + 20), 1u);     // free-entry head
    EXPECT_EQ(LoadU32(b.data() + 24), 2u);     // free-page head
    EXPECT_EQ(LoadU16(b.data() + 28), 1u);     // page 0 -> 1
    EXPECT_EQ(LoadU16(b.data() + 30), kNone);  // page 1 ends the chain
    EXPECT_EQ(LoadU16(b.data() + 36), kNone);  // entry 0 ends the used list
    const uint8_t* r = b.data() + 42;
    EXPECT_EQ(LoadU64(r), Symbol("Scene.scene").GetCRC());
    EXPECT_EQ(LoadU32(r + 8), 5000u);
    EXPECT_EQ(LoadU16(r + 12), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 14), "Scene.scene");
    // The data runs across both pages without a gap, because pages 0 and 1 lie next to each other
    // in the file. The entry fills page 0 and 904 bytes of page 1.
    EXPECT_EQ(Bytes(b.begin() + h, b.begin() + h + 5000), data);
}

TEST_F(DynamicArchiveTest, FiveThousandBytesTakeTwoPagesAndLoadOnlyTheSecond) {
    Ptr<Archive> archive = Make(2, 4);
    Ptr<DataStream> s = archive->CreateStream("a", 3);
    ASSERT_TRUE(WriteAt(s, Pattern(5000, 1), 0));
    const uint64_t h = archive->GetPagesOffset();
    // The write covers page 0 completely, so its old content doesn't matter. Page 1 gets only 904
    // bytes and must be loaded first, or the rest of it would be lost.
    EXPECT_EQ(recorder->Reads(), (std::vector<RecordingStream::Transfer>{{false, h + kPage, kPage}}));
    EXPECT_EQ(s->GetSize(), 5000u);
    EXPECT_EQ(archive->GetFreePageCount(), 2u);
}

TEST_F(DynamicArchiveTest, TenBytesAtEightThousandOneHundredNinetyTwoLinkThreePages) {
    Ptr<Archive> archive = Make(2, 4);
    Ptr<DataStream> s = archive->CreateStream("a", 3);
    // Offset 8192 is the start of the third page, so the two pages before it have to be linked as
    // well. That leaves one of four free, and the size becomes 8192 + 10.
    ASSERT_TRUE(WriteAt(s, Pattern(10, 9), 8192));
    EXPECT_EQ(s->GetSize(), 8202u);
    EXPECT_EQ(archive->GetFreePageCount(), 1u);
    // Nothing was written to the first two pages: they read as zeros.
    EXPECT_EQ(ReadAt(s, 0, 8192), Bytes(8192, 0));
    // The read asks for 100 bytes and gets the 10 that are left before the end.
    EXPECT_EQ(ReadAt(s, 8192, 100), Pattern(10, 9));
}

TEST_F(DynamicArchiveTest, ReadsAcrossAPageBoundaryAndNearTheEnd) {
    Ptr<Archive> archive = Make(2, 4);
    Ptr<DataStream> s = archive->CreateStream("a", 3);
    // One full page and 94 bytes of a second. The read at 4090 takes 6 bytes from the first page
    // and 94 from the second, ending exactly at the end. The one at 4150 finds 40 bytes left.
    const Bytes data = Pattern(4190, 5);
    ASSERT_TRUE(WriteAt(s, data, 0));
    struct Case {
        uint64_t offset;
        uint32_t size;
        uint32_t expected;
    };
    for (const Case& c : {Case{4090, 100, 100}, Case{4150, 100, 40}, Case{4190, 10, 0}, Case{9000, 10, 0}}) {
        SCOPED_TRACE(c.offset);
        bool ok = false;
        const Bytes got = ReadAt(s, c.offset, c.size, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(got.size(), c.expected);
        // Clamped because the last case starts at 9000, beyond the data, where an iterator would
        // be invalid. Reading there succeeds with no bytes.
        const size_t from = size_t(std::min<uint64_t>(c.offset, data.size()));
        EXPECT_EQ(got, Bytes(data.begin() + from, data.begin() + from + c.expected));
    }
}

TEST_F(DynamicArchiveTest, TheSeventeenthPageEvictsTheLeastRecentlyUsedAfterWritingItBack) {
    Ptr<Archive> archive = Make(2, 20);
    Ptr<DataStream> s = archive->CreateStream("big", 3);
    const uint64_t h = archive->GetPagesOffset();
    // Fills all 16 cache slots, page n in slot n, with page 0 the least recently used.
    ASSERT_TRUE(WriteAt(s, Pattern(16 * kPage, 2), 0));
    EXPECT_TRUE(recorder->TakeLog().empty());  // whole pages: nothing read, nothing written yet
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(archive->GetCachedPage(slot), slot);
        EXPECT_TRUE(archive->IsSlotDirty(slot));
    }
    ASSERT_TRUE(WriteAt(s, Pattern(kPage, 4), 16 * kPage));
    // Page 0 has to be stored before slot 0 takes page 16. Page 16 is written whole, so there is
    // no load in the log.
    EXPECT_EQ(recorder->TakeLog(), (std::vector<RecordingStream::Transfer>{{true, h, kPage}}));
    EXPECT_EQ(archive->GetCachedPage(0), 16);
    // Reading page 0 again loads it in the place of the page now least recently used.
    EXPECT_EQ(ReadAt(s, 0, 16), Pattern(16, 2));
    // The write comes first because the load reuses the same slot: page 1 is stored, then page 0
    // is read into its place.
    EXPECT_EQ(recorder->TakeLog(),
              (std::vector<RecordingStream::Transfer>{{true, h + kPage, kPage}, {false, h, kPage}}));
    EXPECT_EQ(archive->GetCachedPage(1), 0);
    // The slot that was written back keeps its mark with the page it took.
    EXPECT_TRUE(archive->IsSlotDirty(1));
}

TEST_F(DynamicArchiveTest, AWholePageWriteReadsNothingFromTheBackingStream) {
    Ptr<Archive> archive = Make(2, 4);
    Ptr<DataStream> s = archive->CreateStream("a", 3);
    ASSERT_TRUE(WriteAt(s, Pattern(2 * kPage, 1), 0));
    // Rewriting whole pages of an entry that holds them loads nothing either.
    ASSERT_TRUE(WriteAt(s, Pattern(kPage, 8), kPage));
    // Nothing took the log since Make, so this covers both writes.
    EXPECT_TRUE(recorder->Reads().empty());
}

TEST_F(DynamicArchiveTest, APartialWriteIntoAStoredPageKeepsTheBytesAroundIt) {
    Ptr<Archive> archive = Make(2, 4);
    {
        Ptr<DataStream> s = archive->CreateStream("a", 3);
        ASSERT_TRUE(WriteAt(s, {'h', 'e', 'l', 'l', 'o'}, 0));
    }
    // The stream was closed at the end of the block, which stored the index and the page. Without
    // that there would be nothing for Open to find.
    archive.Clear();
    // Opened afresh nothing is cached: the page must come from the stream.
    Ptr<Archive> again = Archive::Open(backing);
    ASSERT_TRUE(again);
    Ptr<DataStream> s = again->OpenStream(Symbol("a"), 3, 0);
    const Bytes tail(10, 'x');
    ASSERT_TRUE(WriteAt(s, tail, 2));
    // Ten bytes at offset 2 take the entry from 5 bytes to 12. The first two letters survive only
    // if the stored page is loaded before it is changed.
    EXPECT_EQ(ReadAt(s, 0, 100), (Bytes{'h', 'e', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}));
}

TEST_F(DynamicArchiveTest, FlagsOneAndCreatingAnExistingNameEmptyTheEntry) {
    Ptr<Archive> archive = Make(2, 4);
    // Both rounds use the same name and must end with an empty entry, so the second one starts
    // from what the first left behind.
    for (bool byCreate : {false, true}) {
        SCOPED_TRACE(byCreate ? "CreateStream" : "OpenStream flags 1");
        {
            Ptr<DataStream> s = archive->CreateStream("a", 3);
            ASSERT_TRUE(WriteAt(s, Pattern(6000, 1), 0));
        }
        // 6000 bytes need two of the four pages.
        EXPECT_EQ(archive->GetFreePageCount(), 2u);
        Ptr<DataStream> again =
            byCreate ? archive->CreateStream("a", 3) : archive->OpenStream(Symbol("a"), 3, 1);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetSize(), 0u);
        EXPECT_EQ(archive->GetFreePageCount(), 4u);
        // Starts at 1 so that the 0 checked below must have been written by the call.
        uint64_t size = 1;
        EXPECT_TRUE(archive->GetResourceSize(Symbol("a"), &size));
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(archive->OpenStream(Symbol("a"), 1, 0)->GetSize(), 0u);
}

TEST_F(DynamicArchiveTest, DeletingReturnsThePagesForAnotherEntry) {
    Ptr<Archive> archive = Make(2, 3);
    {
        Ptr<DataStream> a = archive->CreateStream("a", 3);
        ASSERT_TRUE(WriteAt(a, Pattern(3 * kPage, 1), 0));
        Ptr<DataStream> b = archive->CreateStream("b", 3);
        EXPECT_FALSE(WriteAt(b, Pattern(100, 2), 0));        // no page left
        // An open stream blocks the deletion. The same call succeeds after the block has closed
        // both streams.
        EXPECT_FALSE(archive->DeleteResource(Symbol("a")));  // still open
    }
    EXPECT_TRUE(archive->DeleteResource(Symbol("a")));
    EXPECT_FALSE(archive->HasResource(Symbol("a")));
    EXPECT_FALSE(archive->DeleteResource(Symbol("a")));
    EXPECT_EQ(archive->GetFreePageCount(), 3u);
    // The failed write left the entry itself in place, so it can be opened again and now gets two
    // of the pages that the deleted entry gave back.
    Ptr<DataStream> b = archive->OpenStream(Symbol("b"), 3, 0);
    ASSERT_TRUE(WriteAt(b, Pattern(2 * kPage, 2), 0));
    EXPECT_EQ(ReadAt(b, 0, 2 * kPage), Pattern(2 * kPage, 2));
    // The deleted slot is free again: a third name fits in two slots.
    EXPECT_TRUE(archive->CreateStream("c", 3));
    EXPECT_FALSE(archive->CreateStream("d", 3));
}

TEST_F(DynamicArchiveTest, AFortyCharacterNameKeepsItsSymbolAndThirtyThreeCharacters) {
    Ptr<Archive> archive = Make(2, 2);
    const String name("abcdefghij_abcdefghij_abcdefghij_abcdef");
    ASSERT_EQ(name.size(), 39u);
    const String longer = name + "X";
    // The record has 34 bytes for the name, so 33 characters and a terminator fit. Lookup goes by
    // the symbol of the full name, which is why the shortened name isn't found while the full one
    // is.
    ASSERT_TRUE(archive->CreateStream(longer, 3));
    EXPECT_TRUE(archive->HasResource(Symbol(longer)));
    EXPECT_FALSE(archive->HasResource(Symbol(longer.substr(0, 33))));
    EXPECT_EQ(archive->GetResourceName(Symbol(longer)), longer.substr(0, 33));
    EXPECT_EQ(archive->GetResourceName(Symbol("absent")), "");
}

TEST_F(DynamicArchiveTest, ReopenedTheArchiveHoldsTheSameEntries) {
    Ptr<Archive> archive = Make(8, 16);
    const std::vector<std::pair<std::string, size_t>> entries = {
        {"one", 10}, {"two", 5000}, {"three", 0}, {"four", 12000}};
    uint8_t seed = 0;
    for (const auto& [name, size] : entries) {
        Ptr<DataStream> s = archive->CreateStream(String(name.c_str()), 3);
        // The seed advances only for entries with data: 1 for the first, 2 for the second and 3
        // for the last.
        if (size) {
            ASSERT_TRUE(WriteAt(s, Pattern(size, ++seed), 0));
        }
    }
    ASSERT_TRUE(archive->DeleteResource(Symbol("one")));
    archive.Clear();
    Ptr<Archive> again = Archive::Open(backing);
    ASSERT_TRUE(again);
    Set<String> names;
    again->GetResourceNames(names, nullptr);
    EXPECT_EQ(names, (Set<String>{"two", "three", "four"}));
    // Starts at 1 because the deleted entry had that seed and is skipped below. The next increment
    // gives 2, as when the data was written.
    seed = 1;
    for (const auto& [name, size] : entries) {
        if (name == "one") continue;
        SCOPED_TRACE(name);
        Ptr<DataStream> s = again->OpenStream(Symbol(name.c_str()), 1, 0);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetSize(), size);
        if (size) {
            EXPECT_EQ(ReadAt(s, 0, uint32_t(size)), Pattern(size, ++seed));
        }
    }
    // 5000 bytes hold 2 pages and 12000 hold 3. The empty entry holds none, and the page of the
    // deleted one is free again.
    EXPECT_EQ(again->GetFreePageCount(), 16u - 2 - 3);
}

TEST_F(DynamicArchiveTest, CorruptIndexesAreRefused) {
    {
        Ptr<Archive> archive = Make(4, 6);
        Ptr<DataStream> a = archive->CreateStream("a", 3);
        ASSERT_TRUE(WriteAt(a, Pattern(5000, 1), 0));  // pages 0 -> 1
        Ptr<DataStream> b = archive->CreateStream("b", 3);
        ASSERT_TRUE(WriteAt(b, Pattern(100, 2), 0));  // page 2; used list b(1) -> a(0)
    }
    const Bytes good = recorder->Contents();
    recorder->Replace(good);
    // A control: the unchanged image must open after Replace, so that a refusal below comes from
    // the changed bytes.
    ASSERT_TRUE(Archive::Open(backing));
    // With 4 slots and 6 pages the page links take 12 bytes from 28, the entry links 8 bytes from
    // 40, and the records start at 48. The whole index ends at 240.
    const size_t pageLinks = 28, entryLinks = 28 + 12, records = entryLinks + 8;
    // Overwrites the bytes at one position of the good image. A truncate of 0 leaves the length
    // alone.
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        size_t truncate = 0;
    };
    // Valid slots are 0 to 3 and valid pages 0 to 5, so 4 and 6 are the first values out of range,
    // and 0xFFFE is just below the end mark. The loops send entry 0 back to entry 1 and page 1
    // back to page 0. The size 0x2001 is 8193, one byte more than a chain of two pages holds. 27
    // bytes is one short of the header, and 60 ends among the records.
    const Case cases[] = {
        {"a wrong magic", 0, {0x01}},
        {"a second word other than 0", 4, {1}},
        {"more than 65535 entry slots", 8, {0, 0, 1, 0}},
        {"more than 65535 pages", 12, {0, 0, 1, 0}},
        {"an index past the end", 8, {0xFF, 0xFF, 0, 0}},
        {"a used head out of range", 16, {4, 0, 0, 0}},
        {"a free-entry head out of range", 20, {0xFE, 0xFF, 0, 0}},
        {"a free-page head out of range", 24, {6, 0, 0, 0}},
        {"a page link out of range", pageLinks + 2, {9, 0}},
        {"an entry link out of range", entryLinks, {4, 0}},
        {"a first page out of range", records + 12, {6, 0}},
        {"a used list that loops", entryLinks, {1, 0}},
        {"a page chain that loops", pageLinks + 2, {0, 0}},
        {"a page in two chains", records + 48 + 12, {1, 0}},
        {"a page both free and used", 24, {1, 0, 0, 0}},
        {"a slot in both entry lists", 20, {0, 0, 0, 0}},
        {"an entry larger than its chain", records + 8, {0x01, 0x20, 0, 0}},
        {"a stream shorter than a header", 0, {}, 27},
        {"a stream that ends inside the index", 0, {}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the good image, so exactly one thing is wrong at a time.
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
        if (c.truncate) bad.resize(c.truncate);
        recorder->Replace(bad);
        EXPECT_FALSE(Archive::Open(backing));
    }
}

TEST_F(DynamicArchiveTest, FailedBackingTransfersFailTheOperationAndKeepDirtyPages) {
    Ptr<Archive> archive = Make(2, 20);
    Ptr<DataStream> s = archive->CreateStream("a", 3);
    ASSERT_TRUE(WriteAt(s, Pattern(16 * kPage, 1), 0));
    recorder->failWrites = true;
    // The seventeenth page needs a slot whose page cannot be written back.
    EXPECT_FALSE(WriteAt(s, Pattern(kPage, 2), 16 * kPage));
    // A page that could not be stored must stay in its slot and stay marked, since the cache holds
    // the only current copy.
    EXPECT_EQ(archive->GetCachedPage(0), 0);
    EXPECT_TRUE(archive->IsSlotDirty(0));
    EXPECT_FALSE(s->Commit());
    recorder->failWrites = false;
    EXPECT_TRUE(s->Commit());
    // Commit clears the mark once the page is stored, unlike an eviction, where the slot keeps it.
    EXPECT_FALSE(archive->IsSlotDirty(0));

    // A page that does not load fails the read.
    ASSERT_TRUE(WriteAt(s, Pattern(kPage, 3), 16 * kPage));
    // The write just before pushed page 0 out of the cache, so reading it now needs the backing
    // stream.
    recorder->failReads = true;
    bool ok = true;
    ReadAt(s, 0, 10, &ok);
    EXPECT_FALSE(ok);
    recorder->failReads = false;
    // The failed load left nothing wrong behind: the same read succeeds once the stream works, and
    // returns what Commit stored.
    EXPECT_EQ(ReadAt(s, 0, 10, &ok), Bytes(Pattern(10, 1)));
    EXPECT_TRUE(ok);
}

TEST_F(DynamicArchiveTest, StreamsWithoutTheirModesAndAfterTheirLocationFail) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_DynamicArchive::Create(
        Symbol("<Dynamic>/"), backing, Archive::Capacity{4, 28 + 200 + 4098 * 4});
    ASSERT_TRUE(location);
    // Bit 1 of the mode allows reading and bit 2 allows writing. This stream has only the second,
    // so its read fails, and the reader opened with 1 can't write.
    Ptr<DataStream> writer = location->CreateStream("a", 2);
    ASSERT_TRUE(WriteAt(writer, Pattern(100, 1), 0));
    bool ok = true;
    ReadAt(writer, 0, 10, &ok);
    EXPECT_FALSE(ok);
    Ptr<DataStream> reader = location->OpenStream(Symbol("a"), 1, 0);
    EXPECT_FALSE(WriteAt(reader, Pattern(10, 2), 0));
    // The reader sees the writer's bytes although the writer is still open, since both work on the
    // same entry of one archive.
    EXPECT_EQ(ReadAt(reader, 0, 100), Pattern(100, 1));

    // Clearing the pointer is not enough, because the location can also be found by its name.
    // After the shutdown the two streams still exist but no longer reach their data: transfers
    // fail and the size is 0.
    location.Clear();
    ResourceShutdownLocations();
    ReadAt(reader, 0, 10, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(WriteAt(writer, Pattern(10, 3), 0));
    EXPECT_EQ(reader->GetSize(), 0u);
}

TEST_F(DynamicArchiveTest, TheLocationAnswersFromItsArchive) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_DynamicArchive::Create(
        Symbol("<Dynamic>/"), backing, Archive::Capacity{4, 28 + 200 + 4098 * 4});
    ASSERT_TRUE(location);
    EXPECT_FALSE(ResourceConcreteLocation_DynamicArchive::Create(Symbol("<Other>/"), backing,
                                                                 Archive::Capacity{0, 1 << 20}));
    // A name that is already registered gives back the existing location, so the null stream
    // passed here plays no part.
    EXPECT_EQ(ResourceConcreteLocation_DynamicArchive::CreateForArchive(Symbol("<Dynamic>/"), nullptr).get(),
              location.get());
    // Valid because Create of this class made the location. It is needed to reach GetArchive.
    auto* dynamic = static_cast<ResourceConcreteLocation_DynamicArchive*>(location.get());
    EXPECT_EQ(location->GetAddress(),
              backing->GetResourceAddress().MakeSubLocation(eResourceAddress_Archive));
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.prop"}) {
        Ptr<DataStream> s = location->CreateStream(name, 3);
        ASSERT_TRUE(WriteAt(s, Pattern(30, 1), 0));
        EXPECT_EQ(s->GetResourceAddress(), location->GetAddress().MakeChild(Symbol(name)));
        DataStreamInfo info;
        // A preset value that GetInfo must leave alone while it sets the outer kind.
        info.mInnerKind = 7;
        s->GetInfo(info, kDataStreamInfo_Size);
        EXPECT_EQ(info.mKind, eDataStreamKind_Composite);
        EXPECT_EQ(info.mInnerKind, 7);
    }
    const Symbol alpha("alpha.txt");
    EXPECT_EQ(location->GetResourceAccess(alpha), 3);
    EXPECT_EQ(location->GetResourceAccess(Symbol("none")), 0);
    EXPECT_TRUE(location->MakeResourceWritable(alpha));
    // Entries are readable and writable as they are, so there is no access to change. Changing it
    // and renaming are both refused, and the name is checked again below.
    EXPECT_FALSE(location->SetResourceAccess(alpha, 1));
    EXPECT_FALSE(location->RenameResource(alpha, "other"));
    ResourceInfo info;
    // The call fills in the size but must not touch this field.
    info.mOffset = 77;
    EXPECT_TRUE(location->GetResourceInfo(alpha, info));
    EXPECT_EQ(info.mSize, 30u);
    EXPECT_EQ(info.mOffset, 77u);
    EXPECT_EQ(location->GetResourceName(alpha), "alpha.txt");
    // Pattern lists: a name matches an inclusion anywhere in it, and what
    // an exclusion does not hit stays.
    const std::pair<const char*, Set<String>> patterns[] = {
        {"*.prop", {"gamma.prop"}},
        {"-b*", {"alpha.txt", "gamma.prop"}},
        {"ph;-gamma*", {"alpha.txt", "beta.txt"}},
    };
    for (const auto& [text, expected] : patterns) {
        SCOPED_TRACE(text);
        Set<String> names;
        const String pattern(text);
        EXPECT_TRUE(location->GetResourceNames(names, &pattern));
        EXPECT_EQ(names, expected);
    }
    Set<Symbol> symbols;
    EXPECT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 3u);
    EXPECT_EQ(ResourceFindConcreteLocation(alpha).get(), nullptr);  // not attached to the root
    EXPECT_EQ(location->LocateConcrete(alpha).get(), location.get());
    EXPECT_TRUE(location->DeleteResource(alpha));
    EXPECT_FALSE(dynamic->GetArchive()->HasResource(alpha));
}

// The whole road over a file: a hundred entries written, the file re-opened
// and every entry read back.
class DynamicArchiveEndToEnd : public DynamicArchiveTest {};

TEST_F(DynamicArchiveEndToEnd, AHundredEntriesSurviveReopeningTheFile) {
    restest::TempFolder folder;
    const String path(folder.File("archive.bin").c_str());
    // Sizes from 0 to 8999, so an entry takes at most 3 pages: entry 0 is empty, entry 1 has 1237
    // bytes and entry 8 has 9896 - 9000 = 896. The capacity of 2 MiB with 128 slots gives 510
    // pages, enough for a hundred entries of 3.
    auto sizeOf = [](int i) { return size_t((i * 1237) % 9000); };
    auto nameOf = [](int i) { return String(("entry-" + std::to_string(i) + ".dat").c_str()); };
    {
        Ptr<DataStream> file = DataStreamFile_Linux::Open(path, 3, eFileStream_OpenAlways);
        ASSERT_TRUE(file);
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_DynamicArchive::Create(
            Symbol("<DynamicFile>/"), file, Archive::Capacity{128, 2u << 20});
        ASSERT_TRUE(location);
        for (int i = 0; i < 100; ++i) {
            Ptr<DataStream> s = location->CreateStream(nameOf(i), 2);
            ASSERT_TRUE(s);
            // Entry 0 has no data to write, but creating its stream is enough for it to count
            // among the hundred names below.
            if (sizeOf(i)) {
                ASSERT_TRUE(WriteAt(s, Pattern(sizeOf(i), uint8_t(i)), 0));
            }
        }
        // The location has to be gone before the file is opened again, so that the second archive
        // reads what was stored and shares nothing with the first.
        location.Clear();
        ResourceShutdownLocations();
    }
    Ptr<DataStream> file = DataStreamFile_Linux::Open(path, 3, eFileStream_OpenExisting);
    ASSERT_TRUE(file);
    Ptr<Archive> archive = Archive::Open(file);
    ASSERT_TRUE(archive);
    Set<String> names;
    archive->GetResourceNames(names, nullptr);
    EXPECT_EQ(names.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        Ptr<DataStream> s = archive->OpenStream(Symbol(nameOf(i)), 1, 0);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->GetSize(), sizeOf(i));
        if (sizeOf(i)) {
            EXPECT_EQ(ReadAt(s, 0, uint32_t(sizeOf(i))), Pattern(sizeOf(i), uint8_t(i)));
        }
    }
}

}  // namespace resourcedynamicarchive_test
