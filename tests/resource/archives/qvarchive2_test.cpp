// Archive reader: archives of the three versions written by the builder,
// lookups by name symbol, entry streams, names on pages, enumeration,
// corrupt tables refused, lazy opening through the location that holds the
// file, and lookups from several threads at once.
#include "gameengine/resource/archives/qvarchive2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "resource/archivetest.h"
#include "gameengine/stream/datastreambuffer.h"

using namespace archivetest;
using containertest::Bytes;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Archives : public ArchiveTest {};

// Copies the names into an ordered standard set, so that they compare directly with the result of
// NamesOf.
std::set<std::string> Names(const Set<String>& set) {
    std::set<std::string> out;
    for (const String& s : set)
        out.insert(s.c_str());
    return out;
}

std::set<std::string> NamesOf(const Entries& entries) {
    std::set<std::string> out;
    for (const auto& e : entries)
        out.insert(e.first);
    return out;
}

// Checks both directions: each expected entry must be found with its bytes, name and size, and the
// enumeration must give no name beyond them. The count is compared on its own because a set would
// hide a name listed twice.
void ExpectHoldsExactly(QVArchive2& archive, const Entries& entries) {
    EXPECT_EQ(archive.GetEntryCount(), entries.size());
    for (const auto& [name, bytes] : entries) {
        SCOPED_TRACE(name);
        const Symbol symbol(name.c_str());
        EXPECT_TRUE(archive.HasResource(symbol));
        EXPECT_EQ(Read(archive.OpenResource(symbol)), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(archive.GetResourceName(symbol), String(name.c_str()));
        // Starts from a value other than zero, so a call that returns true without filling in the
        // size fails for an empty entry too.
        uint64_t size = 99, offset = 0;
        EXPECT_TRUE(archive.GetResourceInfo(symbol, &size, &offset));
        EXPECT_EQ(size, bytes.size());
    }
    Set<String> names;
    EXPECT_TRUE(archive.GetResourceNames(names, nullptr));
    EXPECT_EQ(Names(names), NamesOf(entries));
}

// One combination of table version, entry order and container compression, with the label that a
// failure prints.
struct ArchiveKind {
    const char* mLabel;
    int32_t mVersion;
    bool mbUnsorted;
    uint32_t mType;
    bool mbCompress;
};

TEST_F(Archives, EveryVersionInEveryContainerFindsItsEntriesAndNames) {
    const ArchiveKind kinds[] = {
        {"version 0, unsorted, deflate", 0, true, 0, true}, {"version 0, sorted, stored", 0, false, 0, false},
        {"version 1, deflate", 1, false, 0, true},          {"version 2, deflate", 2, false, 0, true},
        {"version 2, block compressor", 2, false, 1, true}, {"version 1, stored", 1, false, 0, false},
    };
    const Entries entries = SampleEntries();
    for (const ArchiveKind& kind : kinds) {
        SCOPED_TRACE(kind.mLabel);
        QVArchiveBuildOptions options = Version(kind.mVersion);
        options.mbUnsorted = kind.mbUnsorted;
        options.mCompressionType = kind.mType;
        options.mbCompress = kind.mbCompress;
        Ptr<QVArchive2> archive = Open(Archive(entries, options));
        ASSERT_TRUE(archive);
        ASSERT_TRUE(archive->IsOpen());
        EXPECT_EQ(archive->GetVersion(), kind.mVersion);
        // The lookups run before the container queries, so the same open archive has to answer
        // both.
        ExpectHoldsExactly(*archive, entries);
        // Names are keyed without letter case.
        EXPECT_TRUE(archive->HasResource(Symbol("INTRO.SCENE")));
        EXPECT_EQ(archive->IsCompressed(), kind.mbCompress);
        EXPECT_EQ(archive->GetCompressionType(), kind.mType);
        EXPECT_FALSE(archive->IsEncrypted());
    }
}

TEST_F(Archives, TheHeaderOfEachVersion) {
    const Entries entries = {{"one", Text("1")}, {"two", Text("22")}};
    // mNameTableAt is where the name table size stands, with the entry count 4 bytes after it.
    // Versions 0 and 1 have the option word in between the tag and the size; version 2 does not,
    // so its fields come 4 bytes earlier.
    const struct {
        int32_t mVersion;
        const char* mTag;
        size_t mNameTableAt;
    } cases[] = {{0, "2AVQ", 8}, {1, "3AVQ", 8}, {2, "4AVQ", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mVersion);
        QVArchiveBuildOptions options = Version(c.mVersion);
        options.mOption = 7;
        const Bytes raw = RawArchive(entries, options);
        // An ASSERT, since the copies below read up to 16 bytes from the start and would run off a
        // shorter buffer.
        ASSERT_GT(raw.size(), 16u);
        EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), c.mTag);
        uint32_t names, count, option;
        std::memcpy(&names, raw.data() + c.mNameTableAt, 4);
        std::memcpy(&count, raw.data() + c.mNameTableAt + 4, 4);
        std::memcpy(&option, raw.data() + 4, 4);
        EXPECT_EQ(count, 2u);
        // Version 0: two records of a length and the text; paged: "one\0two\0".
        EXPECT_EQ(names, c.mVersion == 0 ? 4u + 3 + 4 + 3 : 8u);
        // In version 2 the word at offset 4 is the name table size, so there is no option to
        // compare.
        if (c.mVersion < 2) {
            EXPECT_EQ(option, 7u);
        }
        // The header, two 28-byte records, the names, then the data.
        EXPECT_EQ(raw.size(), c.mNameTableAt + 8 + 2 * 28 + names + 3);
        EXPECT_TRUE(Open(Stored(raw))->IsOpen());
    }
}

TEST_F(Archives, VersionZeroKeepsTheGivenOrderAndIsSortedOnOpening) {
    // Descending symbols, so the order on disk is the reverse of the sorted one.
    Entries entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({"entry" + std::to_string(i) + ".bin", Text("content " + std::to_string(i))});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return Symbol(a.first.c_str()).GetCRC() > Symbol(b.first.c_str()).GetCRC();
    });
    QVArchiveBuildOptions options = Version(0);
    // Without this the builder could write the table sorted, and the check of the order on disk
    // would fail.
    options.mbUnsorted = true;
    const Bytes raw = RawArchive(entries, options);
    // Version 0 records start after the 16-byte header, 28 bytes apart, each with its symbol in
    // the first 8 bytes. This proves that the input really is out of order before the archive is
    // opened.
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t symbol;
        std::memcpy(&symbol, raw.data() + 16 + 28 * i, 8);
        EXPECT_EQ(symbol, Symbol(entries[i].first.c_str()).GetCRC());
    }
    Ptr<QVArchive2> archive = Open(Stored(raw));
    ASSERT_TRUE(archive->IsOpen());
    // Finding all the entries by symbol shows that sorting moved whole records, so that each
    // symbol kept its own data and name.
    ExpectHoldsExactly(*archive, entries);
}

TEST_F(Archives, EntriesOfANewerVersionOutOfOrderAreSortedOnOpening) {
    const Entries entries = SampleEntries();
    Bytes raw = RawArchive(entries, Version(2));
    // Swap the first and last records.
    const size_t first = 12, last = 12 + 28 * (entries.size() - 1);
    // Whole records change places, so each still points to its own data and name and only the
    // order is wrong. The two ranges must not overlap, which needs at least two entries.
    std::swap_ranges(raw.begin() + first, raw.begin() + first + 28, raw.begin() + last);
    Ptr<QVArchive2> archive = Open(Stored(raw));
    ASSERT_TRUE(archive->IsOpen());
    ExpectHoldsExactly(*archive, entries);
}

TEST_F(Archives, ANameThatDoesNotFitThePageStartsTheNextOne) {
    // With their NULs the first two names need 40001 + 30001 = 70002 bytes, more than a page of
    // 65536, so they cannot share one. The third needs 65535 + 1 = 65536 and fills a page by
    // itself.
    const Entries entries = {
        {std::string(40000, 'a'), Text("A")},
        {std::string(30000, 'b'), Text("B")},
        {std::string(0xFFFF, 'c'), Text("C")},
        {"short", Text("S")},
    };
    for (int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        QVArchiveBuildOptions options = Version(version);
        options.mbUnsorted = true;
        const Bytes raw = RawArchive(entries, options);
        // Version 0 keeps names as length records without page numbers, so only its opening and
        // lookups are checked.
        if (version > 0) {
            // No name crosses a page, and some name had to start a fresh page.
            const size_t hb = version == 2 ? 12 : 16;
            int startsAPage = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                uint64_t symbol;
                uint16_t page, at;
                std::memcpy(&symbol, raw.data() + hb + 28 * i, 8);
                std::memcpy(&page, raw.data() + hb + 28 * i + 24, 2);
                std::memcpy(&at, raw.data() + hb + 28 * i + 26, 2);
                // The entry is looked up by symbol because the order of the records need not be
                // that of the list.
                const auto e = std::find_if(entries.begin(), entries.end(), [&](const auto& x) {
                    return Symbol(x.first.c_str()).GetCRC() == symbol;
                });
                ASSERT_NE(e, entries.end());
                // The NUL counts as well: the name of 0xFFFF letters fits only at offset 0, where
                // it ends at exactly 0x10000.
                EXPECT_LE(size_t(at) + e->first.size() + 1, 0x10000u);
                if (page > 0 && at == 0) ++startsAPage;
            }
            // The three long names need a page each whatever their order, so at least two pages
            // follow page 0, and each of those starts with a name at offset 0.
            EXPECT_GE(startsAPage, 2);
        }
        Ptr<QVArchive2> archive = Open(Stored(raw));
        ASSERT_TRUE(archive->IsOpen());
        ExpectHoldsExactly(*archive, entries);
    }
}

TEST_F(Archives, AnOptionAboveFifteenIsRefused) {
    // The limit is tried on both sides, at 15 and 16. 0xFFFFFFFF would pass a signed comparison as
    // -1, so it also checks that the option is compared as unsigned. Version 2 is left out because
    // its header has no option word.
    const struct {
        int32_t mVersion;
        uint32_t mOption;
        bool mbOpens;
    } cases[] = {{0, 15, true}, {0, 16, false}, {1, 0, true},
                 {1, 15, true}, {1, 16, false}, {1, 0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.mVersion << " option " << c.mOption);
        QVArchiveBuildOptions options = Version(c.mVersion);
        options.mOption = c.mOption;
        Ptr<QVArchive2> archive = Open(Archive(SampleEntries(), options));
        EXPECT_EQ(archive->IsOpen(), c.mbOpens);
        // A refused archive must also find nothing, even for a name that its table does hold.
        EXPECT_EQ(archive->HasResource(Symbol("clem.prop")), c.mbOpens);
    }
}

TEST_F(Archives, LookupsOutsideTheTableFindNothing) {
    const Entries entries = SampleEntries();
    Ptr<QVArchive2> archive = Open(Archive(entries, Version(2)));
    ASSERT_TRUE(archive->IsOpen());
    std::vector<uint64_t> symbols;
    for (const auto& e : entries)
        symbols.push_back(Symbol(e.first.c_str()).GetCRC());
    std::sort(symbols.begin(), symbols.end());
    // These values try both ends of the sorted table and the gaps beside entries in its middle,
    // where a search could settle on a neighbour. The list needs at least three entries, and no
    // two symbols that differ by one at the places used.
    const uint64_t absent[] = {0,     symbols.front() - 1, symbols.back() + 1,
                               ~0ull, symbols[1] + 1,      symbols[2] - 1};
    for (uint64_t value : absent) {
        SCOPED_TRACE(value);
        const Symbol symbol(value);
        EXPECT_FALSE(archive->HasResource(symbol));
        EXPECT_FALSE(archive->OpenResource(symbol));
        EXPECT_EQ(archive->GetResourceName(symbol), String());
        // A failed lookup must leave the caller's variable alone, so the 7 has to survive the
        // call.
        uint64_t size = 7;
        EXPECT_FALSE(archive->GetResourceInfo(symbol, &size, nullptr));
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(archive->GetCompressedSize(symbol), 0u);
    }

    // An archive without entries is valid: it opens, and enumeration succeeds with an empty
    // result, whereas a refused archive makes GetResourceNames return false.
    for (int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        Ptr<QVArchive2> none = Open(Archive({}, Version(version)));
        ASSERT_TRUE(none->IsOpen());
        EXPECT_EQ(none->GetEntryCount(), 0u);
        EXPECT_FALSE(none->HasResource(Symbol("anything")));
        EXPECT_FALSE(none->OpenResource(Symbol(uint64_t(0))));
        Set<String> names;
        Set<Symbol> found;
        EXPECT_TRUE(none->GetResourceNames(names, nullptr));
        EXPECT_TRUE(none->GetResourceSymbols(found, nullptr));
        EXPECT_TRUE(names.empty());
        EXPECT_TRUE(found.empty());
    }
}

TEST_F(Archives, AnEmptyEntryOpensAsAnEmptyNullStream) {
    Ptr<QVArchive2> archive = Open(Archive(SampleEntries(), Version(1)));
    Ptr<DataStream> stream = archive->OpenResource(Symbol("empty.txt"));
    // The stream must not be null, since a null result is how OpenResource reports a name that is
    // not there.
    ASSERT_TRUE(stream);
    EXPECT_NE(dynamic_cast<DataStreamNull*>(stream.get()), nullptr);
    EXPECT_EQ(stream->GetSize(), 0u);
    uint8_t byte = 0;
    DataStreamOp op;
    op.mpBuffer = &byte;
    op.mSize = 1;
    // Reading past the end counts as success with 0 bytes done, not as a failed read.
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mDone, 0u);
}

TEST_F(Archives, EntryStreamsAreRangesUnderTheArchivesAddress) {
    const Entries entries = SampleEntries();
    // The second sample entry has to be clem.prop, because the stream opened by that name below is
    // compared with these bytes; it also has to hold at least 150 of them.
    const Bytes& records = entries[1].second;
    Ptr<QVArchive2> archive = Open(Archive(entries, Version(2)));
    EXPECT_EQ(archive->GetAddress().GetKind(), eResourceAddress_Archive);
    EXPECT_TRUE(archive->GetAddress().IsLocationAddress());
    // The archive's own address is a child of the address of the file it was read from, and each
    // entry's address is in turn a child of the archive's.
    EXPECT_EQ(*archive->GetAddress().GetParent(), archive->GetFileAddress());

    Ptr<DataStream> stream = archive->OpenResource(Symbol("clem.prop"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetResourceAddress(), archive->GetAddress().MakeChild(Symbol("clem.prop")));
    EXPECT_EQ(stream->GetSize(), records.size());
    EXPECT_EQ(containertest::ReadRange(stream, 100, 50), Bytes(records.begin() + 100, records.begin() + 150));
    // Reads stop at the entry's end, not at the next entry's bytes.
    EXPECT_EQ(containertest::ReadRange(stream, records.size() - 10, 100),
              Bytes(records.end() - 10, records.end()));
    EXPECT_GT(archive->GetCompressedSize(Symbol("clem.prop")), 0u);
    EXPECT_LT(archive->GetCompressedSize(Symbol("clem.prop")), records.size());
}

TEST_F(Archives, EnumerationWithAndWithoutAPattern) {
    // Enough names for three pages, so the reads ahead alternate halves.
    Entries entries = SampleEntries();
    // Each name takes 57 bytes plus its digits, NUL included, so the 3000 names fill 181890 bytes:
    // more than two pages of 65536 and less than three.
    for (int i = 0; i < 3000; ++i)
        entries.push_back({"bulk/name_" + std::string(40, char('a' + i % 26)) + std::to_string(i) + ".asset",
                           Text(std::to_string(i))});
    for (int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        Ptr<QVArchive2> archive = Open(Archive(entries, Version(version)));
        ASSERT_TRUE(archive->IsOpen());
        Set<String> all;
        EXPECT_TRUE(archive->GetResourceNames(all, nullptr));
        EXPECT_EQ(Names(all), NamesOf(entries));

        // The pattern is in capitals and the stored name is not, so a match shows that letter case
        // is ignored here as well.
        const String props("*.PROP");
        Set<String> matched;
        EXPECT_TRUE(archive->GetResourceNames(matched, &props));
        EXPECT_EQ(Names(matched), (std::set<std::string>{"clem.prop"}));

        Set<Symbol> symbols;
        EXPECT_TRUE(archive->GetResourceSymbols(symbols, nullptr));
        EXPECT_EQ(symbols.size(), entries.size());
        // The bulk names begin with b, so this pattern must pick a single symbol out of more than
        // 3000.
        const String music("m*");
        Set<Symbol> some;
        EXPECT_TRUE(archive->GetResourceSymbols(some, &music));
        EXPECT_EQ(some.size(), 1u);
        EXPECT_EQ(some.count(Symbol("music.bank")), 1u);

        // The pattern wants a 1 followed by exactly one character before the extension, so the
        // tens digit must be 1. That gives ten numbers in each of 30 hundreds, 300 in all. Numbers
        // below 10 have a letter in that place and do not match.
        const String bulk("bulk/name_*1?.asset");
        Set<String> tens;
        EXPECT_TRUE(archive->GetResourceNames(tens, &bulk));
        EXPECT_EQ(tens.size(), 300u);  // 10..19, 110..119, ..., 2910..2919
    }
}

// Raw archives with one field broken, each of which must stay closed.
struct Corruption {
    const char* mLabel;
    int32_t mVersion;
    // Gets the offset just after the header, the offset of the first name and the size of the name
    // table, so that one function can reach its field whatever the header length. It may also
    // shorten the buffer.
    void (*mpBreak)(Bytes& raw, size_t header, size_t namesStart, uint32_t nameTableSize);
    bool mbDeflate = false;  // in a chunked container rather than a stored one
};

constexpr size_t kEntry0 = 0;  // record offsets from the end of the header

// In each version the name table size stands 8 bytes before the end of the header and the entry
// count 4 bytes before it. A count of 0xFFFFF needs 0xFFFFF * 28 = 29360100 bytes of records, far
// more than these files hold. At offset 16 of a record, versions 1 and 2 have the entry size, but
// version 0 has the name offset, with the size at 20.
const Corruption kCorruptions[] = {
    {"unknown tag", 2, [](Bytes& r, size_t, size_t, uint32_t) { Patch32(r, 0, 0x51564135); }},
    {"name table above the limit", 1,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h - 8, 0x10000001); }},
    {"entry count above the limit", 2,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h - 4, 0x100000); }},
    {"huge count in a small file", 0,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h - 4, 0xFFFFF); }},
    {"huge count, chunked", 2, [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h - 4, 0xFFFFF); },
     true},
    {"name table past the end", 1,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h - 8, 0x0FFFFFFF); }},
    {"entry offset past the data", 2,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch64(r, h + kEntry0 + 8, 1ull << 40); }},
    {"entry size past the data", 1,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h + 28 + 16, 0xFFFFFFFF); }},
    {"entry range wrapping around", 2,
     [](Bytes& r, size_t h, size_t, uint32_t) {
         // The offset 0xFFFFFFFFFFFFFFFE plus the size 4 wraps around to 2, so a check that just
         // compares the sum with the data size would accept this entry.
         Patch64(r, h + 8, ~0ull - 1);
         Patch32(r, h + 16, 4);
     }},
    {"version 0 size past the data", 0,
     [](Bytes& r, size_t h, size_t, uint32_t) { Patch32(r, h + 20, 0x7FFFFFFF); }},
    {"name page past the name table", 2,
     [](Bytes& r, size_t h, size_t, uint32_t) {
         // The three names take 10 + 9 + 10 = 29 bytes and fit on page 0, so page 1 lies wholly
         // outside the table.
         const uint16_t page = 1;
         std::memcpy(r.data() + h + 24, &page, 2);
     }},
    {"page offset past the names", 1,
     [](Bytes& r, size_t h, size_t, uint32_t n) {
         // With a name table of 29 bytes this gives offset 34, on a valid page but past its last
         // name.
         const uint16_t at = uint16_t(n + 5);
         std::memcpy(r.data() + h + 26, &at, 2);
     }},
    {"last name without its NUL", 2,
     [](Bytes& r, size_t, size_t names, uint32_t n) { r[names + n - 1] = 'x'; }},
    {"last name without its NUL, chunked", 1,
     [](Bytes& r, size_t, size_t names, uint32_t n) { r[names + n - 1] = 'x'; }, true},
    {"version 0 name record outside the table", 0,
     [](Bytes& r, size_t h, size_t, uint32_t n) { Patch32(r, h + 16, n - 2); }},
    {"version 0 name past the table", 0,
     [](Bytes& r, size_t, size_t names, uint32_t) { Patch32(r, names, 0x8000); }},
    {"entry table cut short", 2, [](Bytes& r, size_t h, size_t, uint32_t) { r.resize(h + 40); }},
    {"name table cut short", 0, [](Bytes& r, size_t, size_t names, uint32_t) { r.resize(names + 3); }},
    {"header cut short", 1, [](Bytes& r, size_t, size_t, uint32_t) { r.resize(6); }},
    {"tag cut short", 2, [](Bytes& r, size_t, size_t, uint32_t) { r.resize(2); }},
};

TEST_F(Archives, CorruptTablesAreRefusedAndFindNothing) {
    const Entries entries = {
        {"alpha.txt", Text("AAAA")}, {"beta.txt", Text("BBBBBB")}, {"gamma.txt", Text("GG")}};
    for (const Corruption& c : kCorruptions) {
        SCOPED_TRACE(c.mLabel);
        Bytes raw = RawArchive(entries, Version(c.mVersion));
        const size_t header = c.mVersion == 2 ? 12 : 16;
        uint32_t nameTableSize;
        // Read before the field is broken, because some of the entries overwrite this very size
        // and others need the true one to find the last name.
        std::memcpy(&nameTableSize, raw.data() + header - 8, 4);
        c.mpBreak(raw, header, header + 28 * entries.size(), nameTableSize);
        // The container around the broken archive is itself well formed, so the refusal has to
        // come from the archive's own tables.
        const Bytes container =
            c.mbDeflate ? containertest::WriteContainer(raw, 64, eCompressionType_Deflate) : Stored(raw);
        Ptr<QVArchive2> archive = Open(container);
        ASSERT_TRUE(archive);
        // Create still returns an object for a broken archive; the refusal shows in IsOpen, and an
        // explicit Activate must fail as well.
        EXPECT_FALSE(archive->IsOpen());
        EXPECT_FALSE(archive->Activate());
        for (const auto& e : entries) {
            const Symbol symbol(e.first.c_str());
            EXPECT_FALSE(archive->HasResource(symbol));
            EXPECT_FALSE(archive->OpenResource(symbol));
            EXPECT_EQ(archive->GetResourceName(symbol), String());
        }
        Set<String> names;
        EXPECT_FALSE(archive->GetResourceNames(names, nullptr));
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(Archives, BytesThatAreNoContainerAreRefused) {
    const Bytes raw = RawArchive(SampleEntries(), Version(2));
    // Archive bytes without a container, and no bytes at all, give an archive that stays closed.
    // Only a null stream gives a null archive.
    EXPECT_FALSE(Open(raw)->IsOpen());
    EXPECT_FALSE(Open(Bytes())->IsOpen());
    EXPECT_FALSE(QVArchive2::Create(Ptr<DataStream>(), ResourceAddress()));
}

TEST_F(Archives, AVersionZeroNameTooLongForAPageReadsAsEmpty) {
    const Entries entries = {{"first", Text("1")}, {"second", Text("2")}};
    QVArchiveBuildOptions options = Version(0);
    options.mbUnsorted = true;
    // With its NUL, a name of 0x10000 bytes needs 65537 and no longer fits a page. 0xFFFFFFFF plus
    // one wraps to 0 in 32 bits, so adding the NUL before comparing would let it through. Shorter
    // lengths that run past the table, such as 0x8000 in the list of corruptions, make the whole
    // archive fail instead.
    for (uint32_t length : {0x10000u, 0x10001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        Bytes raw = RawArchive(entries, options);
        const size_t names = 16 + 2 * 28;
        Patch32(raw, names, length);  // the record of "first"
        Ptr<QVArchive2> archive = Open(Stored(raw));
        ASSERT_TRUE(archive->IsOpen());
        EXPECT_TRUE(archive->HasResource(Symbol("first")));
        EXPECT_EQ(archive->GetResourceName(Symbol("first")), String());
        // Entries are found by symbol and not by name text, so the data stays readable without the
        // name.
        EXPECT_EQ(Read(archive->OpenResource(Symbol("first"))), "1");
        EXPECT_EQ(archive->GetResourceName(Symbol("second")), String("second"));
    }
}

TEST_F(Archives, VersionZeroRecordsSharedTooOftenAreRefused) {
    // Every entry names the record of one 0xFFFF-byte name: paged, they would
    // need a page each, far more than the name table could ever fill.
    Entries entries = {{std::string(0xFFFF, 'n'), Text("x")}};
    for (int i = 0; i < 200; ++i)
        entries.push_back({"e" + std::to_string(i), Text("y")});
    QVArchiveBuildOptions options = Version(0);
    options.mbUnsorted = true;
    Bytes raw = RawArchive(entries, options);
    // Offset 16 of a version 0 record is its name offset. With all 201 at 0, paging would need 201
    // * 65536 = 13172736 bytes for a name table of 67029.
    for (size_t i = 0; i < entries.size(); ++i)
        Patch32(raw, 16 + 28 * i + 16, 0);
    EXPECT_FALSE(Open(Stored(raw))->IsOpen());
}

// Archives kept as files in a directory location open lazily and reopen
// after Deactivate.
class ArchiveFiles : public ArchiveTest {
protected:
    // The base fixture is set up first, since the location is created on top of what it prepares.
    void SetUp() override {
        ArchiveTest::SetUp();
        location =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Archives>/"), folder.Folder(), false);
        ASSERT_TRUE(location);
    }
    void TearDown() override {
        location.Clear();  // locations go with the tree
        ArchiveTest::TearDown();
    }
    // Writes or replaces the file, then refreshes the directories so that the location sees the
    // new state; without this a file added after SetUp could be missed.
    void Put(const std::string& name, const Bytes& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
    }
    Ptr<QVArchive2> OpenFile(const std::string& name) {
        Ptr<DataStream> file = location->OpenStream(Symbol(name.c_str()), kResourceStreamRead, 0);
        EXPECT_TRUE(file);
        // The empty address leaves the archive to take its parent from the file stream, which is
        // how it comes to know the location.
        return QVArchive2::Create(file, ResourceAddress());
    }

    // Declared before the location, so it is destroyed after it and the folder outlives whatever
    // still refers to it.
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(ArchiveFiles, AnArchiveInALocationOpensOnFirstUseAndAgainAfterDeactivate) {
    Put("data.qvarch2", Archive(SampleEntries(), Version(2)));
    Ptr<QVArchive2> archive = OpenFile("data.qvarch2");
    EXPECT_EQ(archive->GetParentAddress(), location->GetAddress());
    // Create alone does not read the tables; the HasResource call below is what opens the archive.
    EXPECT_FALSE(archive->IsOpen());
    EXPECT_TRUE(archive->HasResource(Symbol("clem.prop")));
    EXPECT_TRUE(archive->IsOpen());

    // Taken before Deactivate to show that a stream does not depend on the archive staying open.
    Ptr<DataStream> held = archive->OpenResource(Symbol("Intro.scene"));
    archive->Deactivate();
    EXPECT_FALSE(archive->IsOpen());
    // A stream handed out before stays readable.
    EXPECT_EQ(Read(held), "the intro scene");
    // No Activate is needed in between: OpenResource opens the closed archive again by itself.
    EXPECT_EQ(Read(archive->OpenResource(Symbol("z_last.dlog"))), "last");
    EXPECT_TRUE(archive->IsOpen());
}

TEST_F(ArchiveFiles, AnArchiveWithoutAHoldingLocationStaysOpenOnDeactivate) {
    Ptr<QVArchive2> archive = Open(Archive(SampleEntries(), Version(1)));
    // Unlike the archives from OpenFile, this one was not opened through a location, so Deactivate
    // has to leave its tables in place.
    archive->Deactivate();
    EXPECT_TRUE(archive->IsOpen());
    EXPECT_TRUE(archive->HasResource(Symbol("clem.prop")));
}

TEST_F(ArchiveFiles, AnArchiveThatCannotOpenTriesAgainOnTheNextLookup) {
    Bytes broken = RawArchive(SampleEntries(), Version(2));
    // Offset 8 is the entry count in a version 2 header, and the huge value makes the first
    // attempt fail.
    Patch32(broken, 8, 0xFFFFF);
    Put("late.qvarch2", Stored(broken));
    Ptr<QVArchive2> archive = OpenFile("late.qvarch2");
    EXPECT_FALSE(archive->HasResource(Symbol("clem.prop")));
    // The same archive object is used again after its file is replaced, so it must neither
    // remember the failure nor keep using the old bytes.
    Put("late.qvarch2", Archive(SampleEntries(), Version(2)));
    EXPECT_TRUE(archive->HasResource(Symbol("clem.prop")));
}

// A separate suite name, so the threaded tests can be selected or left out by a filter.
class QVArchive2Threads : public ArchiveFiles {};

// Lookups from several threads at once, each checking what it found.
template <class Body>
int32_t RunOnThreads(int32_t threads, Body body) {
    // A start line: each thread counts itself in and spins until all have arrived. Otherwise the
    // first could be finished before the last one starts, and the calls would not overlap.
    std::atomic<int32_t> ready{0};
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            failures.fetch_add(body(t));
        });
    // The threads use the counters and the body by reference, so all must be joined before the
    // total is read and the function returns.
    for (std::thread& th : pool)
        th.join();
    return failures.load();
}

// Counts mismatches instead of asserting, so that the results of several threads can be added up.
// An entry can add up to three in each round.
int32_t LookUpEverything(QVArchive2& archive, const Entries& entries, int32_t rounds) {
    int32_t failures = 0;
    for (int32_t r = 0; r < rounds; ++r)
        for (const auto& [name, bytes] : entries) {
            const Symbol symbol(name.c_str());
            if (!archive.HasResource(symbol)) ++failures;
            if (archive.GetResourceName(symbol) != String(name.c_str())) ++failures;
            if (Read(archive.OpenResource(symbol)) != std::string(bytes.begin(), bytes.end())) ++failures;
        }
    return failures;
}

TEST_F(QVArchive2Threads, AFreshArchiveLookedUpFromSeveralThreadsAtOnce) {
    // Names on several pages, so the threads contend for the page buffer.
    Entries entries = SampleEntries();
    // The number at the end keeps the names distinct, since the letters repeat after 26. At 5002
    // or 5003 bytes each with the NUL, these 40 names need at least four pages.
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            {std::string(5000, char('a' + i % 26)) + std::to_string(i), Text(std::to_string(i))});
    for (int32_t version : {0, 2}) {
        SCOPED_TRACE(version);
        const std::string file = "fresh" + std::to_string(version) + ".qvarch2";
        Put(file, Archive(entries, Version(version)));
        Ptr<QVArchive2> archive = OpenFile(file);
        // The archive must still be closed here, so that the threads' first lookups compete to
        // open it.
        ASSERT_FALSE(archive->IsOpen());
        EXPECT_EQ(RunOnThreads(4, [&](int32_t) { return LookUpEverything(*archive, entries, 5); }), 0);
    }
}

TEST_F(QVArchive2Threads, DeactivateWhileOtherThreadsLookUp) {
    const Entries entries = SampleEntries();
    Put("busy.qvarch2", Archive(entries, Version(1)));
    Ptr<QVArchive2> archive = OpenFile("busy.qvarch2");
    std::atomic<bool> done{false};
    // Thread 0 closes and reopens the archive while the other three look entries up. They must
    // find everything whether a lookup meets it open or closed.
    const int32_t failures = RunOnThreads(4, [&](int32_t t) {
        if (t == 0) {
            while (!done.load()) {
                archive->Deactivate();
                archive->Activate();
            }
            return 0;
        }
        const int32_t f = LookUpEverything(*archive, entries, 40);
        // The first thread to finish ends the loop of thread 0. Without this the loop would never
        // end and the join in RunOnThreads would wait forever.
        done.store(true);
        return f;
    });
    EXPECT_EQ(failures, 0);
}

}  // namespace
