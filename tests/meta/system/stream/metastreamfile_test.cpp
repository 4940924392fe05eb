// MetaStream files: the header and its tags, version records, sections and
// their compression, damaged and truncated streams, nested streams, closing
// and detaching, and opening through a location.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/base/containerstorage.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "support/memorymetastream.h"
#include "support/templocation.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

namespace {

// The four bytes that open a version 6 stream. Behind them come the default, debug and async sizes
// and the number of version records, one 32-bit word each, which makes a header of 20 bytes before
// the records.
const Bytes kMSV6 = {0x36, 0x56, 0x53, 0x4D};

class MetaStreamFile : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
    // The storage hooks are static and shared by all streams. Clearing them after each test keeps
    // one test's container or deciphering functions from changing how the next test reads and
    // writes.
    void TearDown() override { MetaStream::SetStorageHooks({}); }

    // A writer attached to a fresh memory stream, which `file` keeps.
    bool AttachWriter(MetaStream& stream, bool compress = false) {
        // Each call replaces `file`, so the bytes of an earlier writer have to be fetched before
        // another one is attached.
        file = MakeMemoryStream({});
        return stream.Attach(file, MetaStream::eMode_Write, &compress);
    }

    Ptr<DataStream> file;
};

// The CRC of the class as it is now. Tests put it into expected records, because a record with a
// different CRC clears the versions-match flag.
uint32_t RunningCrc(MetaClassDescription* d) { return d->GetVersionInfo()->mVersionCrc; }

TEST_F(MetaStreamFile, AnEmptyStreamIsTwentyBytes) {
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w));
    EXPECT_EQ(w.Close(), 20u);
    // An empty stream still has its complete header: tag, three sizes and a record count of zero.
    // Closing a second time writes nothing and returns 0.
    EXPECT_EQ(ReadAll(file), Join({kMSV6, U32(0), U32(0), U32(0), U32(0)}));
    EXPECT_EQ(w.GetMode(), MetaStream::eMode_Closed);
    EXPECT_EQ(w.Close(), 0u);

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, ReadAll(file)));
    EXPECT_EQ(r.GetVersion(), 6);
    // With no records there is nothing to disagree, so the stream counts as matching.
    EXPECT_TRUE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    EXPECT_EQ(r.GetCurrentSection(), MetaStream::eSection_Default);
    EXPECT_EQ(r.GetSize(), 0u);
    // Closing a reader gives a size too: the header plus the sections it kept, here just the 20
    // header bytes.
    EXPECT_EQ(r.Close(), 20u);
}

TEST_F(MetaStreamFile, OneSymbolStoresItsClassRecordValueAndDebugText) {
    MetaClassDescription* symbolClass = GetMetaClassDescription<Symbol>();
    // The Symbol class is not blocked; its one member is the u64 value.
    const Bytes crcInput =
        Join({U32(0), {'m', 'C', 'r', 'c', '6', '4'}, U64(Symbol("uint64").GetCRC()), {0}});
    // The CRC is worked out here from the 19 bytes above, independently of the registered
    // description. Renaming the member or its type changes this number, and with it every stored
    // record of the class.
    const uint32_t symbolCrc = ComputeCRC32(0, crcInput.data(), uint32_t(crcInput.size()));
    EXPECT_EQ(RunningCrc(symbolClass), symbolCrc);

    MetaStream w;
    ASSERT_TRUE(AttachWriter(w));
    Symbol value(uint64_t(0x0102030405060708));
    EXPECT_TRUE(w.serialize_Symbol(value));
    // The 44 bytes are 20 of header, 12 for one record (an 8-byte class symbol and a 4-byte CRC),
    // 8 for the value and 4 for the empty debug text.
    EXPECT_EQ(w.Close(), 44u);
    const Bytes expected = Join({kMSV6, U32(8), U32(4), U32(0), U32(1), U64(Symbol("Symbol").GetCRC()),
                                 U32(symbolCrc), U64(0x0102030405060708), U32(0)});
    EXPECT_EQ(ReadAll(file), expected);

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, expected));
    EXPECT_TRUE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    ASSERT_NE(r.GetStreamVersion(symbolClass), nullptr);
    EXPECT_EQ(r.GetStreamVersion(symbolClass)->mVersionCrc, symbolCrc);
    // The header announces 4 debug bytes, but a reader attached at the top level drops that
    // section. The Symbol must still read correctly without its text.
    EXPECT_FALSE(r.HasDebugSection());
    Symbol back;
    EXPECT_TRUE(r.serialize_Symbol(back));
    EXPECT_EQ(back, value);
    // The dropped debug section counts nothing.
    EXPECT_EQ(r.Close(), 40u);
}

TEST_F(MetaStreamFile, ABlockIsItsLengthAndItsContent) {
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w));
    w.BeginBlock();
    uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    w.serialize_bytes(ten, 10);
    w.EndBlock();
    uint8_t after = 0xEE;
    w.serialize_uint8(after);
    w.Close();
    // The block's length is 14, its own 4 bytes plus 10 of content. The section is 15, because the
    // byte behind the block belongs to the section and not to the block.
    const Bytes section = Join({U32(14), Bytes(ten, ten + 10), {0xEE}});
    EXPECT_EQ(ReadAll(file), Join({kMSV6, U32(15), U32(0), U32(0), U32(0), section}));

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, ReadAll(file)));
    r.BeginBlock();
    uint8_t first[3] = {};
    r.serialize_bytes(first, 3);
    // The position counts the length word too: 4 + 3 = 7. EndBlock then skips the seven content
    // bytes not read and lands at 14.
    EXPECT_EQ(r.GetPos(), 7u);
    r.EndBlock();
    EXPECT_EQ(r.GetPos(), 14u);
    uint8_t back = 0;
    r.serialize_uint8(back);
    EXPECT_EQ(back, 0xEE);
}

TEST_F(MetaStreamFile, AThousandVersionRecordsAreReadAndOneMoreIsRefused) {
    std::vector<MetaVersionInfo> records;
    // Each record has its own class symbol and its index as CRC, so a lookup can prove which
    // record it found.
    for (uint32_t i = 0; i < 1001; ++i)
        records.push_back({0xABC0000000000000ull + i, i});
    MetaStream one;
    ASSERT_FALSE(AttachReader(one, BuildStreamBytes({1, 2}, {}, {}, 6, records)));
    EXPECT_EQ(one.GetMode(), MetaStream::eMode_Closed);

    records.pop_back();
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes({1, 2}, {}, {}, 6, records)));
    EXPECT_FALSE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);  // unknown classes
    // The last of the thousand records is looked up, which shows that the table was read to its
    // end. The value read after it shows that the section begins directly behind the records, at
    // 20 + 1000 * 12 bytes.
    ASSERT_NE(r.GetStreamVersionBySymbol(0xABC0000000000000ull + 999), nullptr);
    EXPECT_EQ(r.GetStreamVersionBySymbol(0xABC0000000000000ull + 999)->mVersionCrc, 999u);
    uint16_t value = 0;
    EXPECT_TRUE(r.serialize_uint16(value));
    EXPECT_EQ(value, 0x0201);
}

TEST_F(MetaStreamFile, AnMSV4DefaultSectionRunsToTheDebugAndAsyncSections) {
    const Bytes bytes = BuildStreamBytes({1, 2, 3}, {9, 9}, {7, 7, 7, 7}, 4);
    // The version 4 header has no word for the default size, just the debug and async sizes and
    // the record count, 16 bytes in all.
    EXPECT_EQ(bytes,
              Join({{0x34, 0x56, 0x53, 0x4D}, U32(2), U32(4), U32(0), {1, 2, 3}, {9, 9}, {7, 7, 7, 7}}));
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, bytes));
    EXPECT_EQ(r.GetVersion(), 4);
    // The default size is what remains: 25 bytes in total, less 16 of header, 2 of debug and 4 of
    // async, leaves 3.
    EXPECT_EQ(r.GetSize(), 3u);
    // The dropped debug section still moves the async section along.
    EXPECT_FALSE(r.BeginDebugSection());
    // The async section starts at 16 + 3 + 2 = 21. If the dropped debug bytes were left out of
    // that sum, the first bytes read would be the nines.
    ASSERT_TRUE(r.BeginAsyncSection());
    uint32_t async = 0;
    EXPECT_TRUE(r.serialize_uint32(async));
    EXPECT_EQ(async, 0x07070707u);
    EXPECT_TRUE(r.EndAsyncSection());
    EXPECT_EQ(r.GetCurrentSection(), MetaStream::eSection_Default);
}

TEST_F(MetaStreamFile, OlderTagsKeepTheirWholeRestAsTheDefaultSection) {
    // MTRE and MCOM (with its ignored word) carry no sizes; MBIN names its classes.
    MetaStream mtre;
    ASSERT_TRUE(AttachReader(mtre, Join({{0x45, 0x52, 0x54, 0x4D}, U32(0), {4, 5}})));
    EXPECT_EQ(mtre.GetVersion(), 3);
    EXPECT_EQ(mtre.GetSize(), 2u);

    MetaStream mcom;
    // The word 77 between the tag and the record count has to be passed over. Taken as the count,
    // it would ask for 77 records that are not there.
    ASSERT_TRUE(AttachReader(mcom, Join({{0x4D, 0x4F, 0x43, 0x4D}, U32(77), U32(0), {4, 5, 6}})));
    EXPECT_EQ(mcom.GetVersion(), 3);
    EXPECT_EQ(mcom.GetSize(), 3u);

    MetaClassDescription* symbolClass = GetMetaClassDescription<Symbol>();
    // Here a record holds the class name as text in place of its 64-bit symbol. "class Symbol"
    // must still lead to the registered Symbol class, which the flag and the lookup below check.
    const Bytes mbin = Join({{0x4E, 0x49, 0x42, 0x4D},
                             U32(1),
                             Text("class Symbol"),
                             U32(RunningCrc(symbolClass)),
                             U64(5),
                             Text("five")});
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, mbin));
    EXPECT_EQ(r.GetVersion(), 1);
    EXPECT_TRUE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    EXPECT_NE(r.GetStreamVersion(symbolClass), nullptr);
    // Streams before version 4 keep a Symbol's text beside its value.
    Symbol back;
    EXPECT_TRUE(r.serialize_Symbol(back));
    EXPECT_EQ(back.GetCRC(), 5u);
    // The text was consumed together with the value, 8 + 4 + 4 bytes, although the test never sees
    // it. Left unread, it would be taken for the next value.
    EXPECT_EQ(r.GetRemaining(), 0u);
}

TEST_F(MetaStreamFile, DamagedHeadersAreRefusedWithNothingRead) {
    // The sizes that add up past the end are 1 + 1 + 0xFFFFFFFF. In 32 bits that sum wraps to 1,
    // which the two bytes present would satisfy, so it has to be formed in a wider type. In the
    // last case the top bit of 0x80000002 marks a compressed section of 2 bytes, and no hook is
    // installed to open it.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"three bytes", {0x36, 0x56, 0x53}},
        {"an unknown tag", Join({{1, 2, 3, 4}, U32(0), U32(0), U32(0), U32(0)})},
        {"cut in the sizes", Join({kMSV6, U32(0), {0}})},
        {"cut in the count", Join({kMSV6, U32(0), U32(0), U32(0), {0, 0}})},
        {"cut in a record", Join({kMSV6, U32(0), U32(0), U32(0), U32(1), U64(1)})},
        {"a default size past the end", Join({kMSV6, U32(12), U32(0), U32(0), U32(0), {1, 2, 3, 4, 5, 6}})},
        {"sizes that add up past the end", Join({kMSV6, U32(1), U32(1), U32(0xFFFFFFFF), U32(0), {1, 2}})},
        {"an MSV4 debug size past the end", Join({{0x34, 0x56, 0x53, 0x4D}, U32(100), U32(0), U32(0), {1}})},
        {"a legacy enciphered stream", Join({{0x53, 0x45, 0x42, 0x4D}, U32(0)})},
        {"a compressed section and no reader",
         Join({kMSV6, U32(0x80000002), U32(0), U32(0), U32(0), {1, 2}})},
    };
    for (const auto& c : cases) {
        MetaStream r;
        EXPECT_FALSE(AttachReader(r, c.bytes)) << c.what;
        // A refused stream has to look as if it had never been attached: closed, without a state,
        // and failing on the next read. `c.what` names the case when one of these checks fails.
        EXPECT_EQ(r.GetMode(), MetaStream::eMode_Closed) << c.what;
        EXPECT_EQ(r.GetStateCount(), 0) << c.what;
        uint8_t value = 0;
        EXPECT_FALSE(r.serialize_uint8(value)) << c.what;
    }
}

// Holds what the hook was called with. The hook is a plain function without captures, so it can
// hand its arguments to the test just through a global. The cipher pointer is kept for comparison
// and owns nothing.
struct LegacyCall {
    Blowfish* mpCipher = nullptr;
    int32_t mVersion = 0;
    uint32_t mConsumed = 0;
} gLegacyCall;

// Stands in for the deciphering stream: the rest of the source, as it is.
Ptr<DataStream> PlainRest(const Ptr<DataStream>& source, const ResourceAddress&, const Ptr<Blowfish>& cipher,
                          int32_t version, uint32_t consumed) {
    gLegacyCall = {cipher.get(), version, consumed};
    // `consumed` is where the enciphered part starts in the source, and the size 0 asks for
    // everything from there on.
    return source->CreateSubStream(consumed, 0);
}

TEST_F(MetaStreamFile, LegacyEncipheredStreamsAreReadThroughTheDecipheringStream) {
    MetaStream::SetStorageHooks({nullptr, nullptr, &PlainRest});
    // PlainRest notes the cipher but does not use it, so the contents of the key and the order
    // have no effect on the bytes the test reads.
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t order[5] = {0, 1, 2, 3, 4};
    const Ptr<Blowfish> cipher(new Blowfish(key, 8, order));
    // MBES, then (deciphered) the MBIN form: no records, the default section.
    MetaStream r(cipher);
    ASSERT_TRUE(AttachReader(r, Join({{0x53, 0x45, 0x42, 0x4D}, U32(0), U32(0xC0FFEE)})));
    EXPECT_EQ(r.GetVersion(), 1);
    EXPECT_EQ(gLegacyCall.mpCipher, cipher.get());
    EXPECT_EQ(gLegacyCall.mVersion, 1);
    // Just the 4-byte tag comes before the enciphered part. The zero word behind it is already the
    // record count of the inner form, and the value follows.
    EXPECT_EQ(gLegacyCall.mConsumed, 4u);
    uint32_t value = 0;
    EXPECT_TRUE(r.serialize_uint32(value));
    EXPECT_EQ(value, 0xC0FFEEu);

    // The tag with an extra word before the enciphered part.
    MetaStream extra(cipher);
    ASSERT_TRUE(AttachReader(extra, Join({{0xBB, 0xDE, 0xAF, 0x64}, U32(9), U32(0), {5}})));
    EXPECT_EQ(extra.GetVersion(), 3);
    // The tag and the extra word make 8. What is left is a record count of zero and one byte,
    // hence a default section of size 1.
    EXPECT_EQ(gLegacyCall.mConsumed, 8u);
    EXPECT_EQ(extra.GetSize(), 1u);
}

TEST_F(MetaStreamFile, ReadsStopAtTheSectionEnd) {
    // A value the section does not hold in full is not reported as read.
    MetaStream r;
    // The async section puts four more bytes in the file right behind the default section. A read
    // that checked for the end of the file and not of the section would succeed and pick up fives.
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes({1, 2, 3}, {}, {5, 5, 5, 5})));
    uint8_t three[3];
    EXPECT_TRUE(r.serialize_bytes(three, 3));
    EXPECT_EQ(r.GetPos(), 3u);
    uint32_t value = 0xAABBCCDD;
    // An attached stream delivers a value whole or not at all: three bytes were there, all were
    // taken, and neither the variable nor the position may change now.
    EXPECT_FALSE(r.serialize_uint32(value));
    EXPECT_EQ(value, 0xAABBCCDDu);
    EXPECT_EQ(r.GetPos(), 3u);
    String text("kept");
    EXPECT_FALSE(r.serialize_String(text));
}

TEST_F(MetaStreamFile, ThePositionCountsBytesTakenNotBytesBuffered) {
    Bytes section(2000);
    // Multiplying by 7 gives a sequence that repeats after 256 bytes with no value twice within a
    // period, so a read at a wrong offset shows unless it is off by a multiple of 256.
    for (size_t i = 0; i < section.size(); ++i)
        section[i] = uint8_t(i * 7);
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(section)));
    uint8_t three[3];
    r.serialize_bytes(three, 3);
    EXPECT_EQ(r.GetPos(), 3u);
    // Seeks inside and outside the buffered bytes, and a large read past it.
    r.SetPos(1);
    uint8_t one = 0;
    r.serialize_uint8(one);
    EXPECT_EQ(one, section[1]);
    r.SetPos(1500);
    r.serialize_uint8(one);
    EXPECT_EQ(one, section[1500]);
    // This goes back to 10 from beyond 1500 and reads 1200 bytes in one call, so the data cannot
    // depend on what the previous reads left buffered. The position ends at 10 + 1200 = 1210.
    r.SetPos(10);
    std::vector<uint8_t> big(1200);
    EXPECT_TRUE(r.serialize_bytes(big.data(), uint32_t(big.size())));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), section.begin() + 10));
    EXPECT_EQ(r.GetPos(), 1210u);
    Ptr<DataStream> view;
    // More is asked for than is left. The view is cut to 2000 - 1210 = 790 bytes, and the position
    // moves by that amount, not by 5000.
    r.ReadDataStream(view, 5000);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetSize(), 790u);
    EXPECT_EQ(r.GetPos(), 2000u);
}

TEST_F(MetaStreamFile, AsyncAndDebugSectionsFollowTheDefaultSection) {
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w));
    uint32_t value = 1;
    w.serialize_uint32(value);
    // Ending a section that was not begun is refused, and the stream stays in the default section.
    EXPECT_FALSE(w.EndAsyncSection());
    ASSERT_TRUE(w.BeginAsyncSection());
    EXPECT_FALSE(w.BeginDebugSection());  // only from the default section
    value = 2;
    w.serialize_uint32(value);
    EXPECT_TRUE(w.EndAsyncSection());
    ASSERT_TRUE(w.BeginDebugSection());
    // Debug sections may be nested. The stream counts the begins, so the first end leaves it in
    // the debug section and the second one returns it to the default section.
    ASSERT_TRUE(w.BeginDebugSection());
    value = 3;
    w.serialize_uint32(value);
    EXPECT_TRUE(w.EndDebugSection());
    EXPECT_EQ(w.GetCurrentSection(), MetaStream::eSection_Debug);
    EXPECT_TRUE(w.EndDebugSection());
    EXPECT_EQ(w.GetCurrentSection(), MetaStream::eSection_Default);
    w.Close();
    // The values were written in the order 1, 2, 3 but are stored as 1, 3, 2, because the file
    // puts the debug section before the async section.
    EXPECT_EQ(ReadAll(file), Join({kMSV6, U32(4), U32(4), U32(4), U32(0), U32(1), U32(3), U32(2)}));

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, ReadAll(file)));
    EXPECT_TRUE(r.HasAsyncSection());
    ASSERT_TRUE(r.BeginAsyncSection());
    r.serialize_uint32(value);
    EXPECT_EQ(value, 2u);
    r.EndAsyncSection();
    // Each section keeps its own position, so after the async read the default section continues
    // at its start and gives 1.
    r.serialize_uint32(value);
    EXPECT_EQ(value, 1u);
    // The header, the default and the async section are counted; the debug section, dropped on
    // reading, is not.
    EXPECT_EQ(r.Close(), 20u + 4u + 4u);
}

// A stand-in for the chunked container: a 4-byte mark and the bytes.
uint64_t FakeWriteContainer(const Ptr<DataStream>& destination, const Ptr<DataStream>& source, JobWorker*) {
    const Bytes content = ReadAll(source);
    const Bytes stored = Join({{'F', 'A', 'K', 'E'}, content});
    DataStreamOp op;
    // The operation takes a non-const buffer pointer. Write just reads from it, so casting the
    // const away changes nothing in `stored`.
    op.mpBuffer = const_cast<uint8_t*>(stored.data());
    op.mSize = uint32_t(stored.size());
    // The result is the number of bytes stored, mark included, and it becomes the section size in
    // the header. A failed write gives 0.
    return destination->Write(op) ? op.mDone : 0;
}

Ptr<DataStream> FakeOpenContainer(const Ptr<DataStream>& source) {
    const Bytes stored = ReadAll(source);
    // A source that is too short or lacks the mark gives null. The size is tested first so that
    // the comparison does not read past the end.
    if (stored.size() < 4 || std::memcmp(stored.data(), "FAKE", 4) != 0) return nullptr;
    return MakeMemoryStream(Bytes(stored.begin() + 4, stored.end()));
}

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    // The period of 251 does not divide the powers of two used as sizes here, so data shifted by
    // such an amount would not compare equal.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i % 251);
    return bytes;
}

TEST_F(MetaStreamFile, ASectionOf0x8000BytesIsStoredAsItIs) {
    MetaStream::SetStorageHooks({&FakeWriteContainer, &FakeOpenContainer, nullptr});
    const Bytes content = Pattern(0x8000);
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w, true));
    w.serialize_bytes(const_cast<uint8_t*>(content.data()), uint32_t(content.size()));
    // Compression is asked for and a container writer is installed, yet 0x8000 bytes are still
    // stored raw. This is the largest size below the limit; the next test adds one byte.
    EXPECT_EQ(w.Close(), 20u + 0x8000u);
    const Bytes bytes = ReadAll(file);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 20), Join({kMSV6, U32(0x8000), U32(0), U32(0), U32(0)}));
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()), content);
}

TEST_F(MetaStreamFile, LargerSectionsGoThroughTheContainerWhenCompressionIsAsked) {
    MetaStream::SetStorageHooks({&FakeWriteContainer, &FakeOpenContainer, nullptr});
    const Bytes content = Pattern(0x8001);
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w, true));
    w.serialize_bytes(const_cast<uint8_t*>(content.data()), uint32_t(content.size()));
    EXPECT_EQ(w.Close(), 20u + 4u + 0x8001u);
    const Bytes bytes = ReadAll(file);
    // The stored size is 0x8001 + 4 = 0x8005 with the top bit set to mark the section as
    // compressed, hence 0x80008005.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24),
              Join({kMSV6, U32(0x80008005), U32(0), U32(0), U32(0), {'F', 'A', 'K', 'E'}}));
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, bytes));
    // The reader reports the size of the unpacked content, 0x8001, not the 0x8005 stored in the
    // header.
    EXPECT_EQ(r.GetSize(), 0x8001u);
    Bytes back(0x8001);
    EXPECT_TRUE(r.serialize_bytes(back.data(), uint32_t(back.size())));
    EXPECT_EQ(back, content);

    // Without the reader that stream is refused; without the writer, or
    // without compression asked for, the section is stored as it is.
    MetaStream::SetStorageHooks({});
    MetaStream refused;
    EXPECT_FALSE(AttachReader(refused, bytes));
    MetaStream plain;
    ASSERT_TRUE(AttachWriter(plain, true));
    plain.serialize_bytes(const_cast<uint8_t*>(content.data()), uint32_t(content.size()));
    // Compression was asked for but no writer is installed, so the section falls back to raw
    // storage, and its size word has no top bit.
    EXPECT_EQ(plain.Close(), 20u + 0x8001u);
    const Bytes plainBytes = ReadAll(file);
    EXPECT_EQ(Bytes(plainBytes.begin() + 4, plainBytes.begin() + 8), U32(0x8001));
}

TEST_F(MetaStreamFile, ACompressedSectionOf0x8001BytesIsAZlibContainer) {
    // The container's chunk buffers come from the async heap.
    Memory::InitializeAllocators();
    ASSERT_TRUE(AsyncHeap::Create());
    ContainerStorage::InstallMetaStreamHooks();
    const Bytes content = Pattern(0x8001);
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w, true));
    w.serialize_bytes(const_cast<uint8_t*>(content.data()), uint32_t(content.size()));
    const uint64_t size = w.Close();
    const Bytes bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), size);
    uint32_t stored = 0;
    // The packed size depends on the compressor, so it is taken from the header and checked
    // against the total. The low 31 bits plus the 20 header bytes must give the whole file.
    std::memcpy(&stored, bytes.data() + 4, 4);
    EXPECT_TRUE(stored & 0x80000000u);
    EXPECT_EQ(20u + (stored & 0x7FFFFFFFu), size);
    // A chunked zlib container: its tag, then the 0x10000-byte window.
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 24), (Bytes{'Z', 'C', 'V', 'Q'}));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), U32(0x10000));
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, bytes));
    Bytes back(0x8001);
    EXPECT_TRUE(r.serialize_bytes(back.data(), uint32_t(back.size())));
    EXPECT_EQ(back, content);
}

TEST_F(MetaStreamFile, NestedStreamsKeepTheirOwnHeaderRecordsAndDebugSection) {
    MetaStream w;
    ASSERT_TRUE(AttachWriter(w));
    uint32_t before = 0x11, inner = 0x22, after = 0x33;
    Symbol name(uint64_t(0x99));
    w.serialize_uint32(before);
    ASSERT_TRUE(w.BeginNestedStream());
    // Beginning a nested stream pushes a second state, with its own sections and version records,
    // on top of the outer one.
    EXPECT_EQ(w.GetStateCount(), 2);
    w.serialize_Symbol(name);
    w.serialize_uint32(inner);
    w.EndNestedStream();
    w.serialize_uint32(after);
    w.Close();

    const uint64_t symbolClass = Symbol("Symbol").GetCRC();
    const uint32_t symbolCrc = RunningCrc(GetMetaClassDescription<Symbol>());
    const Bytes nested = Join({kMSV6, U32(12), U32(4), U32(0), U32(1), U64(symbolClass), U32(symbolCrc),
                               U64(0x99), U32(0x22), U32(0)});
    // The nested stream takes 20 + 12 + 12 + 4 = 48 bytes, so the outer default section is 8 + 48
    // = 56. The outer record count stays 0, because the Symbol was written while the nested state
    // was on top.
    EXPECT_EQ(ReadAll(file), Join({kMSV6, U32(uint32_t(8 + nested.size())), U32(0), U32(0), U32(0), U32(0x11),
                                   nested, U32(0x33)}));

    MetaStream r;
    ASSERT_TRUE(AttachReader(r, ReadAll(file)));
    EXPECT_EQ(r.GetStreamVersion(GetMetaClassDescription<Symbol>()), nullptr);
    r.serialize_uint32(before);
    ASSERT_TRUE(r.BeginNestedStream());
    EXPECT_NE(r.GetStreamVersion(GetMetaClassDescription<Symbol>()), nullptr);
    // Unlike a stream attached at the top level, a nested one keeps its debug section. Its bytes
    // lie inside the outer default section and have to be accounted for when leaving.
    EXPECT_TRUE(r.HasDebugSection());
    Symbol back;
    EXPECT_TRUE(r.serialize_Symbol(back));
    EXPECT_EQ(back, name);
    r.EndNestedStream();
    // The nested debug section was never entered by hand, yet ending the stream must land behind
    // all 48 bytes, at 4 + 48 = 52.
    EXPECT_EQ(r.GetPos(), 4u + nested.size());
    r.serialize_uint32(after);
    EXPECT_EQ(after, 0x33u);

    // No header where a nested stream should begin.
    MetaStream bad;
    ASSERT_TRUE(AttachReader(bad, BuildStreamBytes({1, 2, 3, 4, 5})));
    EXPECT_FALSE(bad.BeginNestedStream());
    // A failed begin leaves no trace: the pushed state is gone and the position is back at 0, so
    // the caller can go on reading the bytes as something else.
    EXPECT_EQ(bad.GetStateCount(), 1);
    EXPECT_EQ(bad.GetPos(), 0u);
}

TEST_F(MetaStreamFile, ANestedStreamDoesNotChangeTheOuterVersionMatch) {
    // The outer stream records a class at a CRC the running class does not
    // have; the nested one matches. Leaving it gives the outer state back.
    const std::vector<MetaVersionInfo> stale = {{Symbol("Symbol").GetCRC(), 1}};
    const Bytes nested = BuildStreamBytes({7});
    MetaStream r;
    ASSERT_TRUE(AttachReader(r, BuildStreamBytes(nested, {}, {}, 6, stale)));
    EXPECT_FALSE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    ASSERT_TRUE(r.BeginNestedStream());
    EXPECT_TRUE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
    r.EndNestedStream();
    EXPECT_FALSE(r.GetFlags() & MetaStream::eFlag_VersionsMatch);
}

TEST_F(MetaStreamFile, DetachingGivesTheBytesCloseWouldWrite) {
    const ResourceAddress address(Symbol("detached.bin"));
    MetaStream w;
    bool compress = false;
    // There is no destination stream here; the address gives the stream its name. The finished
    // bytes are handed out by CloseAndDetachStream, which also closes the writer.
    ASSERT_TRUE(w.BeginWrite(&address, &compress));
    EXPECT_EQ(w.GetName(), Symbol("detached.bin"));
    Symbol name(uint64_t(4));
    w.serialize_Symbol(name);
    ASSERT_TRUE(w.BeginAsyncSection());
    uint32_t value = 5;
    w.serialize_uint32(value);
    w.EndAsyncSection();
    Ptr<DataStream> detached;
    w.CloseAndDetachStream(detached);
    ASSERT_TRUE(detached);
    EXPECT_EQ(w.GetMode(), MetaStream::eMode_Closed);

    // A second writer repeats the same calls on an attached stream. The two results must be equal
    // byte for byte, header and section order included.
    MetaStream same;
    ASSERT_TRUE(AttachWriter(same));
    same.serialize_Symbol(name);
    same.BeginAsyncSection();
    same.serialize_uint32(value);
    same.EndAsyncSection();
    same.Close();
    EXPECT_EQ(ReadAll(detached), ReadAll(file));

    Ptr<DataStream> none;
    MetaStream closed;
    // Detaching from a stream that was never opened leaves the pointer null.
    closed.CloseAndDetachStream(none);
    EXPECT_FALSE(none);
}

TEST_F(MetaStreamFile, TheDestructorWritesAStreamStillOpen) {
    {
        // No Close is called, so leaving this scope is what writes the header and the section. The
        // fixture keeps `file`, which is why the bytes can be read after the writer is gone.
        MetaStream w;
        ASSERT_TRUE(AttachWriter(w));
        uint8_t value = 9;
        w.serialize_uint8(value);
    }
    EXPECT_EQ(ReadAll(file), Join({kMSV6, U32(1), U32(0), U32(0), U32(0), {9}}));
}

class MetaStreamLocations : public TempLocationTest {
protected:
    // This replaces the base class's SetUp, so it has to call it; otherwise `location` and
    // `folder` would not be ready for the test.
    void SetUp() override {
        Meta::RegisterEngineTypes();
        TempLocationTest::SetUp();
    }
};

TEST_F(MetaStreamLocations, OpenWritesAndReadsAResourceOfALocation) {
    const ResourceAddressString address = location->GetAddress().MakeChildString("saved.bin");
    {
        MetaStream w;
        bool compress = false;
        ASSERT_TRUE(w.Open(address, MetaStream::eMode_Write, &compress));
        uint32_t value = 0x12345678;
        w.serialize_uint32(value);
        // The size is 20 bytes of header plus one 4-byte value. The file in the folder is checked
        // after the writer has been destroyed, so destroying a closed stream must not add anything
        // to it.
        EXPECT_EQ(w.Close(), 24u);
    }
    EXPECT_EQ(folder.Read("saved.bin").size(), 24u);
    MetaStream r;
    bool compress = false;
    ASSERT_TRUE(r.Open(address, MetaStream::eMode_Read, &compress));
    uint32_t back = 0;
    EXPECT_TRUE(r.serialize_uint32(back));
    EXPECT_EQ(back, 0x12345678u);

    MetaStream missing;
    // Opening a resource that does not exist for reading has to report failure through the return
    // value.
    EXPECT_FALSE(missing.Open(location->GetAddress().MakeChildString("absent.bin"), MetaStream::eMode_Read,
                              &compress));
}

}  // namespace
