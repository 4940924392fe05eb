// DataStreamLegacyEncrypted: reads of legacy enciphered content at any
// offset and size, the plain short last block, refusals, and what the view
// reports.
#include "gameengine/stream/datastreamlegacyencrypted.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/stream/datastreambuffer.h"
#include "resourcetest.h"
#include "testcipher.h"

namespace {

// Checks that DataStreamLegacyEncrypted gives back plain bytes from enciphered ones. Plain makes
// the content, Encipher applies the block scheme, Inner places the result behind a prefix in
// mBytes, and a view made by Create is read and compared with the original. The fixture sets up
// the global cipher before each test and shuts it down afterwards; a null cipher passed to Create
// stands for that global one. Each Inner call refills mBytes, so only the latest inner stream
// matches it.
LegacyCipherConfig TestConfig() { return containertest::TestCipherConfig(); }

// The i >> 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 while byte 256 is
// 2. Blocks read from a wrong place are thus noticed.
std::vector<uint8_t> Plain(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + (i >> 7));
    return v;
}

// What a legacy writer made of the plain bytes.
std::vector<uint8_t> Encipher(const Blowfish& cipher, const LegacyStreamVariant& v,
                              std::vector<uint8_t> data) {
    // Only full blocks are touched. With 1000 bytes and blocks of 64 the loop handles 15 blocks
    // and leaves the last 40 bytes as they are.
    for (size_t d = 0; (d + 1) * v.mBlockSize <= data.size(); ++d) {
        uint8_t* block = &data[d * v.mBlockSize];
        // The first period is tested first and wins. With periods 4 and 3, block 12 is enciphered
        // although 3 divides it too, block 3 stays plain and block 1 is complemented.
        if (d % v.mFirstPeriod == 0)
            cipher.EncryptBlocks(block, v.mBlockSize);
        else if (d % v.mSecondPeriod != 0)
            for (uint32_t i = 0; i < v.mBlockSize; ++i)
                block[i] = uint8_t(~block[i]);
    }
    return data;
}

bool Read(const Ptr<DataStream>& s, uint64_t offset, uint32_t size, std::vector<uint8_t>* out) {
    // The filler makes bytes that are counted as done but never written stand out in the
    // comparison.
    out->assign(size, 0xCD);
    DataStreamOp op;
    op.mpBuffer = out->data();
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = s->Read(op);
    out->resize(op.mDone);
    return ok;
}

// Claims 1000 bytes yet fails each read, so a view over it can be created and the failure shows
// only when reading.
class FailingStream : public DataStream {
public:
    FailingStream() : DataStream(ResourceAddress()) {}
    bool ReadImpl(DataStreamOp& op) override {
        op.mDone = 0;
        return false;
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 1000; }
};

class LegacyStreams : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        ASSERT_TRUE(Blowfish::Initialize(TestConfig()));
        mCipher = Blowfish::GetInstance();
    }
    void TearDown() override {
        // The fixture's own reference is let go before the global cipher is shut down.
        mCipher.Clear();
        Blowfish::Shutdown();
    }

    // The enciphered bytes after `start` bytes of something else.
    Ptr<DataStream> Inner(const std::vector<uint8_t>& plain, int variant, uint64_t start) {
        // The prefix is filler that the view has to skip; the block count starts after it.
        mBytes.assign(start, 0x5A);
        const std::vector<uint8_t> enciphered = Encipher(*mCipher, *mCipher->GetVariant(variant), plain);
        mBytes.insert(mBytes.end(), enciphered.begin(), enciphered.end());
        return Ptr<DataStream>(new DataStreamBuffer(ResourceAddress(), mBytes.data(), mBytes.size()));
    }

    Ptr<Blowfish> mCipher;
    std::vector<uint8_t> mBytes;
};

TEST_F(LegacyStreams, ReadsAtAnyOffsetAndSizeGiveThePlainBytes) {
    // The cases cover block edges, the short tail and reads past the end. UINT64_MAX - 5 plus 10
    // wraps round to 4, so an end computed carelessly would look like a place near the beginning;
    // zero bytes are expected.
    struct Case {
        uint64_t offset;
        uint32_t size;
    } cases[] = {{0, 1000},  {0, 1},    {63, 2},    {64, 64},   {100, 500},           {511, 300},
                 {960, 100}, {999, 10}, {1000, 10}, {5000, 10}, {UINT64_MAX - 5, 10}, {0, 0}};
    const std::vector<uint8_t> plain = Plain(1000);  // 15 blocks of 64 and a short one of 40
    for (int variant : {0, 1}) {
        // A start of 4 is no multiple of the block size, so block numbers must be counted from the
        // start and not from the inner stream's beginning.
        for (uint64_t start : {0u, 4u}) {
            const Ptr<DataStream> stream =
                DataStreamLegacyEncrypted::Create(Inner(plain, variant, start), nullptr, start, variant);
            ASSERT_TRUE(stream);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "variant " << variant << ", start " << start << ", offset "
                                                << c.offset << ", size " << c.size);
                std::vector<uint8_t> out;
                ASSERT_TRUE(Read(stream, c.offset, c.size, &out));
                const size_t expected =
                    c.offset >= plain.size() ? 0 : std::min<size_t>(c.size, plain.size() - c.offset);
                ASSERT_EQ(out.size(), expected);
                // An empty vector may have a null data pointer, which memcmp must not be given
                // even for zero bytes.
                if (expected) {
                    EXPECT_EQ(0, std::memcmp(out.data(), plain.data() + c.offset, expected));
                }
            }
        }
    }
}

TEST_F(LegacyStreams, AShortLastBlockIsPlain) {
    const std::vector<uint8_t> plain = Plain(64 * 4 + 10);  // block 4 is short
    const Ptr<DataStream> inner = Inner(plain, 0, 0);
    // Block 4 is a multiple of the first period: it would be enciphered if it were full.
    EXPECT_EQ(0, std::memcmp(mBytes.data() + 256, plain.data() + 256, 10));
    const Ptr<DataStream> stream = DataStreamLegacyEncrypted::Create(inner, mCipher, 0, 0);
    std::vector<uint8_t> out;
    // The content ends at 266, so 16 of the 100 bytes arrive: 6 from block 3 and 10 from the short
    // block.
    ASSERT_TRUE(Read(stream, 250, 100, &out));
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(0, std::memcmp(out.data(), plain.data() + 250, 16));
}

TEST_F(LegacyStreams, EveryKindOfBlockIsUndone) {
    // Variant 0: blocks 0, 4, 8 enciphered, 3, 6 plain, the rest complemented.
    const std::vector<uint8_t> plain = Plain(64 * 9);
    const Ptr<DataStream> inner = Inner(plain, 0, 0);
    EXPECT_NE(0, std::memcmp(mBytes.data(), plain.data(), 64));
    EXPECT_EQ(0, std::memcmp(mBytes.data() + 3 * 64, plain.data() + 3 * 64, 64));
    EXPECT_EQ(mBytes[64], uint8_t(~plain[64]));
    const Ptr<DataStream> stream = DataStreamLegacyEncrypted::Create(inner, nullptr, 0, 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(stream, 0, uint32_t(plain.size()), &out));
    EXPECT_EQ(out, plain);
}

TEST_F(LegacyStreams, CreationIsRefusedWithoutAUsableCipherOrVariant) {
    const Ptr<DataStream> inner = Inner(Plain(100), 0, 0);
    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(Ptr<DataStream>(), nullptr, 0, 0));
    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(inner, nullptr, 0, 2));
    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(inner, nullptr, 0, -1));
    const uint8_t order[5] = {0, 1, 2, 3, 4};
    // A cipher built without a key is refused even though the global one is ready; it is not
    // quietly swapped for it.
    EXPECT_FALSE(
        DataStreamLegacyEncrypted::Create(inner, Ptr<Blowfish>(new Blowfish(nullptr, 0, order)), 0, 0));
    // With the global cipher gone, a null cipher has nothing to stand for. TearDown repeats both
    // calls, so they must bear being made twice.
    mCipher.Clear();
    Blowfish::Shutdown();
    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(inner, nullptr, 0, 0));
}

TEST_F(LegacyStreams, ACallersCipherTakesThePlaceOfTheGlobalOne) {
    const Ptr<Blowfish> own(new Blowfish("another key"));
    ASSERT_TRUE(own->IsKeyed());
    const std::vector<uint8_t> plain = Plain(300);
    // Inner would encipher with the fixture's cipher, so the bytes are made here with the caller's
    // own.
    mBytes = Encipher(*own, *own->GetVariant(1), plain);
    const Ptr<DataStream> inner(new DataStreamBuffer(ResourceAddress(), mBytes.data(), mBytes.size()));
    std::vector<uint8_t> out;
    ASSERT_TRUE(Read(DataStreamLegacyEncrypted::Create(inner, own, 0, 1), 0, 300, &out));
    EXPECT_EQ(out, plain);
    // The same bytes read through the global cipher: the read itself still succeeds, and only the
    // content differs.
    ASSERT_TRUE(Read(DataStreamLegacyEncrypted::Create(inner, nullptr, 0, 1), 0, 300, &out));
    EXPECT_NE(out, plain);
}

TEST_F(LegacyStreams, AFailedInnerReadFailsTheRead) {
    const Ptr<DataStream> stream =
        DataStreamLegacyEncrypted::Create(Ptr<DataStream>(new FailingStream()), nullptr, 0, 0);
    ASSERT_TRUE(stream);
    std::vector<uint8_t> out;
    EXPECT_FALSE(Read(stream, 0, 10, &out));
    EXPECT_TRUE(out.empty());
}

TEST_F(LegacyStreams, TheViewIsReadOnlyAndReportsTheBytesAfterItsStart) {
    const Ptr<DataStream> stream =
        DataStreamLegacyEncrypted::Create(Inner(Plain(500), 0, 12), nullptr, 12, 0);
    DataStreamInfo info;
    // A value other than 0 is set beforehand, so the check below proves that GetInfo writes the
    // field.
    info.mReserved = 77;
    stream->GetInfo(info, kDataStreamInfo_Size);
    // The inner stream has 12 + 500 bytes; the view leaves out the first 12.
    EXPECT_EQ(info.mSize, 500u);
    EXPECT_EQ(info.mReserved, 0u);

    uint8_t byte = 1;
    DataStreamOp op;
    op.mpBuffer = &byte;
    op.mSize = 1;
    EXPECT_FALSE(stream->Write(op));
    EXPECT_EQ(op.mDone, 0u);
}

}  // namespace
