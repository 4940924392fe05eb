// MetaStream: the binary encodings of the primitive operations, legacy
// bools, the Symbol text entry, blocks and member blocks, short reads, and
// the serialize operations of the primitive and vector types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

namespace {

// Each test starts with the engine types registered, because the member block, Perform and
// installed-operation tests look up class descriptions. SetUp runs once per test, so registration
// is repeated within one process.
class MetaStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(MetaStreamTest, NumbersAreTheirLittleEndianBytes) {
    MemoryMetaStream w;
    float f = 1.0f;
    double d = -2.0;
    int i = -1;
    unsigned int u = 0x01020304;
    int8_t i8 = -2;
    uint8_t u8 = 0xAB;
    int16_t i16 = 0x1234;
    uint16_t u16 = 0xFEDC;
    int32_t i32 = 0x7FFFFFFF;
    uint32_t u32 = 5;
    int64_t i64 = -3;
    uint64_t u64 = 0x0102030405060708;
    // The calls are chained with &&, so the first one that fails stops the rest and the byte
    // comparison below then fails as well. Their order has to match the order of the entries in
    // `expected`.
    EXPECT_TRUE(w.serialize_float(f) && w.serialize_double(d) && w.serialize_int(i) && w.serialize_uint(u) &&
                w.serialize_int8(i8) && w.serialize_uint8(u8) && w.serialize_int16(i16) &&
                w.serialize_uint16(u16) && w.serialize_int32(i32) && w.serialize_uint32(u32) &&
                w.serialize_int64(i64) && w.serialize_uint64(u64));
    // This entry is copied from the host's own double, so unlike the entries spelled out byte by
    // byte it is little-endian only on a little-endian host.
    double dv = -2.0;
    Bytes doubleBytes(8);
    std::memcpy(doubleBytes.data(), &dv, 8);
    // The values follow each other without padding or type marks: 4+8+4+4+1+1+2+2+4+4+8+8 = 50
    // bytes. Negative numbers are in two's complement, so int -1 is 0xFFFFFFFF and int8 -2 is
    // 0xFE, and 0x1234 is stored as 0x34, 0x12.
    const Bytes expected = Join({F32(1.0f),
                                 doubleBytes,
                                 U32(0xFFFFFFFF),
                                 U32(0x01020304),
                                 {0xFE, 0xAB},
                                 {0x34, 0x12, 0xDC, 0xFE},
                                 U32(0x7FFFFFFF),
                                 U32(5),
                                 U64(uint64_t(-3)),
                                 U64(0x0102030405060708)});
    EXPECT_EQ(w.GetBytes(), expected);

    // The reader starts from the hand-built bytes and not from the writer's output, so a mistake
    // shared by writing and reading cannot cancel itself out.
    MemoryMetaStream r(expected);
    float f2 = 0;
    double d2 = 0;
    int i2 = 0;
    unsigned int u2 = 0;
    int8_t i82 = 0;
    uint8_t u82 = 0;
    int16_t i162 = 0;
    uint16_t u162 = 0;
    int32_t i322 = 0;
    uint32_t u322 = 0;
    int64_t i642 = 0;
    uint64_t u642 = 0;
    EXPECT_TRUE(r.serialize_float(f2) && r.serialize_double(d2) && r.serialize_int(i2) &&
                r.serialize_uint(u2) && r.serialize_int8(i82) && r.serialize_uint8(u82) &&
                r.serialize_int16(i162) && r.serialize_uint16(u162) && r.serialize_int32(i322) &&
                r.serialize_uint32(u322) && r.serialize_int64(i642) && r.serialize_uint64(u642));
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(i82, i8);
    EXPECT_EQ(u82, u8);
    EXPECT_EQ(i162, i16);
    EXPECT_EQ(u162, u16);
    EXPECT_EQ(i322, i32);
    EXPECT_EQ(u322, u32);
    EXPECT_EQ(i642, i64);
    EXPECT_EQ(u642, u64);
    // Nothing may be left over. A read of the wrong width would leave bytes here or shift the
    // values after it.
    EXPECT_EQ(r.GetRemaining(), 0u);
}

TEST_F(MetaStreamTest, AShortReadKeepsTheBytesNotDelivered) {
    MemoryMetaStream r(Bytes{0x11, 0x22});
    // The start value shows which bytes were replaced. In memory it is DD CC BB AA; the two bytes
    // delivered, 11 22, overwrite the first two and leave BB AA, which gives 0xAABB2211.
    uint32_t value = 0xAABBCCDD;
    EXPECT_FALSE(r.serialize_uint32(value));
    EXPECT_EQ(value, 0xAABB2211u);
    // With nothing left to deliver, the second read fails as well and must leave the half-filled
    // value as it is.
    EXPECT_FALSE(r.serialize_uint32(value));
    EXPECT_EQ(value, 0xAABB2211u);
}

TEST_F(MetaStreamTest, BoolsAreCharactersAndOldFourByteBoolsStillRead) {
    MemoryMetaStream w;
    bool t = true, f = false;
    w.serialize_bool(t);
    w.serialize_bool(f);
    EXPECT_EQ(w.GetBytes(), (Bytes{'1', '0'}));

    // `consumed` tells the two forms apart: a character takes one byte, a legacy bool takes four.
    // The last case, {0, 0, 1, 0}, is true although its first byte is zero, so the whole word has
    // to be tested and not just its lowest byte.
    struct Case {
        Bytes stored;
        bool value;
        uint64_t consumed;
    };
    const Case cases[] = {
        {{'1'}, true, 1},         {{'0'}, false, 1},       {{2, 0, 0, 0}, true, 4},
        {{0, 0, 0, 0}, false, 4}, {{0, 0, 1, 0}, true, 4},
    };
    for (const Case& c : cases) {
        MemoryMetaStream r(c.stored);
        // Starting from the opposite value makes a read that reports success without storing
        // anything fail the comparison.
        bool value = !c.value;
        EXPECT_TRUE(r.serialize_bool(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(r.GetPos(), c.consumed);
    }
}

TEST_F(MetaStreamTest, TextIsItsLengthAndBytes) {
    MemoryMetaStream w;
    String text("hello"), empty, longer(40, 'x');
    w.serialize_String(text);
    w.serialize_String(empty);
    w.serialize_String(longer);
    EXPECT_EQ(w.GetBytes(), Join({Text("hello"), U32(0), Text(String(40, 'x').c_str())}));

    MemoryMetaStream r(w.GetBytes());
    // Two targets start with old content. The second receives an empty text, so a length of zero
    // must clear the string and not leave "stale" in it.
    String a("stale"), b("stale"), c;
    EXPECT_TRUE(r.serialize_String(a) && r.serialize_String(b) && r.serialize_String(c));
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, longer);

    // A length past the end reads only what is there.
    MemoryMetaStream damaged(Join({U32(0xFFFFFFF0), {'a', 'b', 'c'}}));
    String d;
    // The read reports failure yet keeps the three characters it found. The result is sized by
    // what was there, not by the stored length of 0xFFFFFFF0.
    EXPECT_FALSE(damaged.serialize_String(d));
    EXPECT_EQ(d, "abc");
}

TEST_F(MetaStreamTest, ASymbolsTextEntryGoesToTheDebugSection) {
    MemoryMetaStream w;
    Symbol s(uint64_t(0x1122334455667788));
    EXPECT_TRUE(w.serialize_Symbol(s));
    // This symbol is made from a bare number, so the default section gets its 8 bytes and the
    // debug section an empty text, which is just a length of 0. The writer must be back in the
    // default section afterwards, or the next value would land among the debug texts.
    EXPECT_EQ(w.GetBytes(), U64(0x1122334455667788));
    EXPECT_EQ(w.GetBytes(MetaStream::eSection_Debug), U32(0));
    EXPECT_EQ(w.GetCurrentSection(), MetaStream::eSection_Default);

    // An attached reader has no debug section and reads the value alone.
    MemoryMetaStream r(Join({U64(7), U32(99)}));
    Symbol back;
    EXPECT_TRUE(r.serialize_Symbol(back));
    EXPECT_EQ(back.GetCRC(), 7u);
    // Eight bytes are taken for the value; the 99 behind it stays unread and does not count as a
    // text length.
    EXPECT_EQ(r.GetPos(), 8u);

    // A nested reader keeps its debug section and skips the text there.
    MemoryMetaStream nested(U64(8), Join({U32(3), {'a', 'b', 'c'}, U32(0)}));
    EXPECT_TRUE(nested.serialize_Symbol(back));
    EXPECT_EQ(back.GetCRC(), 8u);
    EXPECT_EQ(nested.GetCurrentSection(), MetaStream::eSection_Default);
    // The debug section is entered again to look at its position. The first text took 4 + 3 = 7
    // bytes, so the length word of the next text is the next thing to be read.
    EXPECT_TRUE(nested.BeginDebugSection());
    EXPECT_EQ(nested.GetPos(), 7u);
    nested.EndDebugSection();

    // Streams before version 4 keep the text beside the value.
    MemoryMetaStream old(Join({U64(9), U32(2), {'h', 'i'}, U32(1)}), 3);
    // The second constructor argument is the stream version, here 3. Reading takes 8 bytes of
    // value, 4 of length and 2 of text, 14 in all, and leaves the trailing word alone.
    EXPECT_TRUE(old.serialize_Symbol(back));
    EXPECT_EQ(back.GetCRC(), 9u);
    EXPECT_EQ(old.GetPos(), 14u);
}

TEST_F(MetaStreamTest, BlocksStoreTheirLengthAndReadersLandAtTheirEnd) {
    MemoryMetaStream w;
    w.BeginBlock();
    uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    w.serialize_bytes(ten, 10);
    w.BeginBlock();
    w.EndBlock();
    w.EndBlock();
    EXPECT_EQ(w.GetBlockDepth(), 0);
    // A block's length includes its own four-byte word. The empty inner block therefore stores 4,
    // and the outer one 4 + 10 + 4 = 18.
    EXPECT_EQ(w.GetBytes(), Join({U32(18), Bytes(ten, ten + 10), U32(4)}));

    MemoryMetaStream r(Join({w.GetBytes(), {0xEE}}));
    r.BeginBlock();
    uint8_t first = 0;
    r.serialize_uint8(first);
    EXPECT_EQ(first, 1);
    // Just 5 of the 18 bytes have been read, the length word and one value. EndBlock moves on to
    // the stored end, which lets a reader pass over content it does not know and still find the
    // 0xEE behind the block.
    r.EndBlock();
    EXPECT_EQ(r.GetPos(), 18u);
    uint8_t after = 0;
    r.serialize_uint8(after);
    EXPECT_EQ(after, 0xEE);

    MemoryMetaStream skip(w.GetBytes());
    skip.BeginBlock();
    skip.SkipToEndOfCurrentBlock();
    EXPECT_EQ(skip.GetPos(), 18u);
    skip.EndBlock();
}

TEST_F(MetaStreamTest, DamagedBlocksStayInsideTheSection) {
    // A length that runs past the end, one shorter than its own word, an end
    // without a beginning.
    MemoryMetaStream past(Join({U32(1000), {1, 2}}));
    // The section holds 6 bytes, so the block's end is held at 6 and not at 1000.
    past.BeginBlock();
    past.EndBlock();
    EXPECT_EQ(past.GetPos(), 6u);

    MemoryMetaStream tiny(Join({U32(2), {1, 2, 3}}));
    // A length of 2 would put the end inside the length word itself. The reader ends up at 4, just
    // behind that word, and so never moves backwards.
    tiny.BeginBlock();
    tiny.EndBlock();
    EXPECT_EQ(tiny.GetPos(), 4u);

    MemoryMetaStream unopened(Bytes{1, 2});
    unopened.EndBlock();
    EXPECT_EQ(unopened.GetPos(), 0u);
}

TEST_F(MetaStreamTest, MemberBlocksFollowTheNotBlockedFlags) {
    MemoryMetaStream w;
    int32_t number = 3;
    // An int32_t member gets no length word, since its class is not blocked. The String that
    // follows does: 4 for the word itself, 4 for the text length and 2 characters, which is the 10
    // expected below.
    w.BeginMemberBlock(&number, GetMetaClassDescription<int32_t>(), nullptr);
    w.serialize_int32(number);
    w.EndMemberBlock(&number, GetMetaClassDescription<int32_t>(), nullptr);
    String text("ab");
    w.BeginMemberBlock(&text, GetMetaClassDescription<String>(), nullptr);
    w.serialize_String(text);
    w.EndMemberBlock(&text, GetMetaClassDescription<String>(), nullptr);
    MetaMemberDescription unblocked;
    unblocked.mFlags = MetaFlag_NotBlocked;
    // The same String is written again with a member description that carries the flag. The flag
    // on the member is enough to drop the length word even though the class is blocked. Begin and
    // End get the same arguments, since both depend on them to decide whether a block exists.
    w.BeginMemberBlock(&text, GetMetaClassDescription<String>(), &unblocked);
    w.serialize_String(text);
    w.EndMemberBlock(&text, GetMetaClassDescription<String>(), &unblocked);
    EXPECT_EQ(w.GetBytes(), Join({U32(3), U32(10), Text("ab"), Text("ab")}));
}

TEST_F(MetaStreamTest, PrimitiveTypesSerializeThroughTheirStreamOperations) {
    MemoryMetaStream w;
    int32_t i = 6;
    float f = 0.5f;
    bool b = true;
    String s("q");
    Symbol y(uint64_t(4));
    MetaBuiltin<unsigned short> us{0x0102};
    MetaBuiltin<long long> ll{-1};
    EXPECT_EQ(Perform(i, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(f, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(b, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(y, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(us, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(ll, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(w.GetBytes(),
              Join({U32(6), F32(0.5f), {'1'}, Text("q"), U64(4), {0x02, 0x01}, U64(0xFFFFFFFFFFFFFFFF)}));

    // Reading from a stream without bytes has to surface as a failed operation, not just as a
    // false result inside the stream.
    MemoryMetaStream empty(Bytes{});
    EXPECT_EQ(Perform(i, MetaOperation_Serialize, &empty), eMetaOp_Fail);
}

// The ids a description's getter installed first, in install order (the
// start-up installers add theirs behind).
std::vector<int32_t> FirstInstalled(MetaClassDescription* d, size_t count) {
    std::vector<int32_t> ids;
    // New operations go in at the head of the list, so a walk meets the newest first. Putting each
    // id at the front of the vector turns that round: a list of C, B, A gives A, B, C.
    for (MetaOperationDescription* o = d->mFirstOperation.load(); o; o = o->mNext)
        ids.insert(ids.begin(), o->mId);
    // This cuts off the ids added later. If fewer than `count` exist, the vector is filled up with
    // zeros, so the comparison fails instead of reading past the end.
    ids.resize(count);
    return ids;
}

TEST_F(MetaStreamTest, VectorsAndQuaternionsStoreTheirComponents) {
    Vector3 v{1.0f, 2.0f, 3.0f};
    Vector4 w4{4.0f, 5.0f, 6.0f, 7.0f};
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    MemoryMetaStream w;
    EXPECT_EQ(Perform(v, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(w4, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(Perform(q, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    EXPECT_EQ(w.GetBytes(),
              Join({F32(1), F32(2), F32(3), F32(4), F32(5), F32(6), F32(7), F32(0), F32(0), F32(0), F32(1)}));

    MemoryMetaStream r(w.GetBytes());
    Vector3 v2{};
    Vector4 w2{};
    // The quaternion starts with ones because most of what is read into it is zero; starting from
    // zeros would hide a component that was never stored.
    Quaternion q2{1, 1, 1, 1};
    EXPECT_EQ(Perform(v2, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(Perform(w2, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(Perform(q2, MetaOperation_Serialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(v2.z, 3.0f);
    EXPECT_EQ(w2.w, 7.0f);
    EXPECT_EQ(q2.w, 1.0f);
    EXPECT_EQ(q2.x, 0.0f);

    // The order of installation is checked as well as the set of ids. Vector4 is compared on three
    // ids, the other two types on four.
    EXPECT_EQ(FirstInstalled(GetMetaClassDescription<Vector3>(), 4), (std::vector<int32_t>{74, 23, 10, 9}));
    EXPECT_EQ(FirstInstalled(GetMetaClassDescription<Vector4>(), 3), (std::vector<int32_t>{74, 23, 10}));
    EXPECT_EQ(FirstInstalled(GetMetaClassDescription<Quaternion>(), 4),
              (std::vector<int32_t>{74, 23, 10, 9}));
    // These two classes have no serialize operation of their own, so a lookup on them must give
    // null.
    EXPECT_EQ(GetMetaClassDescription<Vector2>()->FindOperation(MetaOperation_Serialize), nullptr);
    EXPECT_EQ(GetMetaClassDescription<Transform>()->FindOperation(MetaOperation_Serialize), nullptr);
}

// A derived stream that only sets its mode, never attaching, has nothing to
// finish: closing and destroying it must not touch a stream state.
TEST_F(MetaStreamTest, AStreamThatWasNeverAttachedClosesCleanly) {
    class ModeOnly : public MetaStream {
    public:
        // Setting mMode directly makes the stream look open although no state was ever pushed,
        // which is the combination that Close, detaching and the destructor have to survive.
        explicit ModeOnly(Mode mode) { mMode = mode; }
    };
    for (MetaStream::Mode mode : {MetaStream::eMode_Write, MetaStream::eMode_Read}) {
        ModeOnly stream(mode);
        EXPECT_EQ(stream.Close(), 0u);
        // The temporary is still in its mode when it is detached and is destroyed at the end of
        // this statement, so detaching and destruction are both exercised without a Close before
        // them.
        Ptr<DataStream> detached = ModeOnly(mode).DetachFinishedStream(nullptr);
        EXPECT_EQ(detached, nullptr);
    }
}

}  // namespace
