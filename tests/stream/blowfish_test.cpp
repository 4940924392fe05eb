// Blowfish: the published vectors through the key schedule's block
// function, the bulk cipher's order, identity and refusals, the global
// instance, and the legacy configuration text.
#include "gameengine/stream/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resourcetest.h"
#include "testcipher.h"

namespace {

// With this order the bulk cipher gives the published results, as the test on little-endian words
// shows; other orders change only the bulk cipher.
const uint8_t kIdentityOrder[5] = {0, 1, 2, 3, 4};
const auto& kTestOrder = containertest::kTestCipherOrder;
const auto& kTestKey = containertest::kTestCipherKey;

// Reads two digits at a time and stops at the end or at a lone last digit: "F0E1D2" gives the
// bytes F0, E1 and D2.
std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoul(std::string(text + i, 2), nullptr, 16)));
    return bytes;
}

// The bytes 01 23 45 67 become 0x01234567. The casts come before the shifts so that a high first
// byte is not shifted into the sign bit of an int.
uint32_t BigEndian(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The cipher takes a raw pointer and a length, so keys of different sizes go through the same
// call.
Ptr<Blowfish> Make(const std::vector<uint8_t>& key, const uint8_t* order = kIdentityOrder) {
    return Ptr<Blowfish>(new Blowfish(key.data(), uint32_t(key.size()), order));
}

LegacyCipherConfig TestConfig() { return containertest::TestCipherConfig(); }

// Hex text for one vector. The key may have any whole number of bytes, but plain and cipher need
// 16 digits, because the tests read two four-byte halves from each.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published test vectors of Blowfish (big-endian blocks), with keys of
// several lengths among them.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// Goes through EncryptBlock and DecryptBlock, which take the two halves as numbers, so the byte
// order of a buffer plays no part here.
TEST(Blowfish, PublishedVectorsThroughTheKeyScheduleBlockFunction) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(testing::Message() << "key " << v.key << ", plain " << v.plain);
        const Ptr<Blowfish> cipher = Make(Hex(v.key));
        ASSERT_TRUE(cipher->IsKeyed());
        const std::vector<uint8_t> plain = Hex(v.plain), expected = Hex(v.cipher);
        uint32_t left = BigEndian(&plain[0]), right = BigEndian(&plain[4]);
        cipher->EncryptBlock(&left, &right);
        EXPECT_EQ(left, BigEndian(&expected[0]));
        EXPECT_EQ(right, BigEndian(&expected[4]));
        // Both calls work in place, so this deciphers the result just checked and must arrive back
        // at the plain halves.
        cipher->DecryptBlock(&left, &right);
        EXPECT_EQ(left, BigEndian(&plain[0]));
        EXPECT_EQ(right, BigEndian(&plain[4]));
    }
}

// A block as the bulk cipher reads it: two little-endian words.
std::vector<uint8_t> LittleEndianBlock(uint32_t left, uint32_t right) {
    // Puts the lowest byte of each word first: 0x01234567 is stored as 67 45 23 01, and the right
    // word follows in bytes 4 to 7.
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 4; ++i) {
        b[i] = uint8_t(left >> (8 * i));
        b[4 + i] = uint8_t(right >> (8 * i));
    }
    return b;
}

TEST(Blowfish, BulkCipherIsTheBlockFunctionOnLittleEndianWordsWithItsOwnRoundOrder) {
    // Entry 6 has the key FEDCBA9876543210 and the plain block 0123456789ABCDEF. All bytes of the
    // block differ, so a wrong byte or word order would change the input.
    const Vector& v = kVectors[6];
    const std::vector<uint8_t> plain = Hex(v.plain), expected = Hex(v.cipher);
    // The published block is read as big-endian words and stored again as little-endian ones,
    // giving 67 45 23 01 EF CD AB 89.
    std::vector<uint8_t> block = LittleEndianBlock(BigEndian(&plain[0]), BigEndian(&plain[4]));
    const std::vector<uint8_t> original = block;

    ASSERT_TRUE(Make(Hex(v.key))->EncryptBlocks(block.data(), 8));
    EXPECT_EQ(block, LittleEndianBlock(BigEndian(&expected[0]), BigEndian(&expected[4])));

    // Starts from the saved copy, since EncryptBlocks has already overwritten block in place.
    std::vector<uint8_t> reordered = original;
    ASSERT_TRUE(Make(Hex(v.key), kTestOrder)->EncryptBlocks(reordered.data(), 8));
    EXPECT_NE(reordered, block);
    // The key schedule keeps the published order whatever the bulk order.
    uint32_t left = BigEndian(&plain[0]), right = BigEndian(&plain[4]);
    // Same key and same reordered rounds as above, but through the block function, which must
    // still give the published left half.
    Make(Hex(v.key), kTestOrder)->EncryptBlock(&left, &right);
    EXPECT_EQ(left, BigEndian(&expected[0]));
}

// Uses the 55-byte test key and the test round order, so the round trip also covers an order other
// than the identity.
TEST(Blowfish, EncipherThenDecipherGivesTheBufferBack) {
    const Ptr<Blowfish> cipher(new Blowfish(reinterpret_cast<const uint8_t*>(kTestKey), 55, kTestOrder));
    // The fixed seed gives the same buffers on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    // Length 0 counts as success and changes nothing; the other lengths are multiples of the
    // 8-byte block.
    for (uint32_t length : {0u, 8u, 64u, 4096u, 0x10000u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> buffer(length);
        for (auto& b : buffer)
            b = uint8_t(rng());
        const std::vector<uint8_t> original = buffer;
        ASSERT_TRUE(cipher->EncryptBlocks(buffer.data(), length));
        // An empty buffer equals its original by definition, so the check that something changed
        // applies only to the other lengths.
        if (length) {
            EXPECT_NE(buffer, original);
        }
        ASSERT_TRUE(cipher->DecryptBlocks(buffer.data(), length));
        EXPECT_EQ(buffer, original);
    }
}

// Covers the rule that a length must be a multiple of 8, and that each block is handled by itself.
TEST(Blowfish, TwelveBytesAreRefusedAndSixteenAreTwoIndependentBlocks) {
    const Ptr<Blowfish> cipher(new Blowfish(reinterpret_cast<const uint8_t*>(kTestKey), 55, kTestOrder));
    std::vector<uint8_t> twelve(12);
    for (size_t i = 0; i < twelve.size(); ++i)
        twelve[i] = uint8_t(i * 17);
    const std::vector<uint8_t> original = twelve;
    // Twelve bytes hold one whole block and a half. The call must refuse before touching anything,
    // not decipher the first eight bytes and then give up, which the comparison with the original
    // would show.
    EXPECT_FALSE(cipher->DecryptBlocks(twelve.data(), 12));
    EXPECT_FALSE(cipher->EncryptBlocks(twelve.data(), 12));
    EXPECT_EQ(twelve, original);

    // Two equal blocks stay equal (no chaining), and each matches a block deciphered alone.
    std::vector<uint8_t> sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> single(sixteen.begin(), sixteen.begin() + 8);
    ASSERT_TRUE(cipher->DecryptBlocks(sixteen.data(), 16));
    ASSERT_TRUE(cipher->DecryptBlocks(single.data(), 8));
    // Without this check, a cipher that left the data alone would also pass the two comparisons
    // below.
    EXPECT_NE(std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 8),
              std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 8), single);
    EXPECT_EQ(std::vector<uint8_t>(sixteen.begin() + 8, sixteen.end()), single);
}

// A null key of length 0 still builds an object, but one that reports itself unkeyed, returns
// false from both bulk calls and leaves the block as it was.
TEST(Blowfish, AnUnkeyedCipherChangesNothing) {
    const Ptr<Blowfish> cipher(new Blowfish(nullptr, 0, kIdentityOrder));
    EXPECT_FALSE(cipher->IsKeyed());
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(cipher->DecryptBlocks(block, 8));
    EXPECT_FALSE(cipher->EncryptBlocks(block, 8));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[7], 8);
}

// These tests share the global cipher instance. TearDown drops it after each one, so a test starts
// unconfigured whatever the previous one set up.
class LegacyCipher : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
    void TearDown() override { Blowfish::Shutdown(); }
};

TEST_F(LegacyCipher, WithoutConfigurationThereIsNoInstance) {
    EXPECT_FALSE(Blowfish::GetInstance());
    EXPECT_FALSE(Blowfish::FindInstance());
    // A caller's key needs the configured order too.
    const Ptr<Blowfish> keyed(new Blowfish("some key"));
    EXPECT_FALSE(keyed->IsKeyed());
}

TEST_F(LegacyCipher, InitializeKeysOneSharedInstanceWithTheConfiguration) {
    const LegacyCipherConfig config = TestConfig();
    ASSERT_TRUE(Blowfish::Initialize(config));
    const Ptr<Blowfish> cipher = Blowfish::GetInstance();
    ASSERT_TRUE(cipher);
    EXPECT_TRUE(cipher->IsKeyed());
    EXPECT_EQ(Blowfish::GetInstance(), cipher);
    ASSERT_NE(cipher->GetVariant(0), nullptr);
    EXPECT_EQ(cipher->GetVariant(0)->mBlockSize, 64u);
    // Index 2 is a real slot that this configuration leaves unset, and 3 lies past the last slot;
    // both give null.
    EXPECT_EQ(cipher->GetVariant(2), nullptr);
    EXPECT_EQ(cipher->GetVariant(3), nullptr);

    // The same key given as text gives the same cipher.
    const Ptr<Blowfish> byText(new Blowfish(kTestKey));
    ASSERT_TRUE(byText->IsKeyed());
    // Only the first nine bytes are given; the rest of a is zero. Both ciphers must turn the same
    // 16 bytes into the same output.
    uint8_t a[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1}, b[16];
    std::memcpy(b, a, sizeof a);
    cipher->EncryptBlocks(a, 16);
    byText->EncryptBlocks(b, 16);
    EXPECT_EQ(0, std::memcmp(a, b, 16));

    // A second Initialize keeps the instance; Shutdown drops the global one only.
    EXPECT_TRUE(Blowfish::Initialize(config));
    EXPECT_EQ(Blowfish::GetInstance(), cipher);
    Blowfish::Shutdown();
    EXPECT_FALSE(Blowfish::GetInstance());
    // The local reference outlives the global one, and the cipher keeps its key.
    EXPECT_TRUE(cipher->IsKeyed());
}

// Each case starts again from the good configuration and breaks one thing: a repeated index, an
// empty key, a block size of 12 that is not a multiple of 8, and a zero period.
TEST_F(LegacyCipher, AnInvalidConfigurationIsRefused) {
    LegacyCipherConfig config = TestConfig();
    config.mRoundKeyOrder[1] = 3;  // 3 twice
    EXPECT_FALSE(Blowfish::Initialize(config));
    config = TestConfig();
    config.mKeyLength = 0;
    EXPECT_FALSE(Blowfish::Initialize(config));
    config = TestConfig();
    config.mVariants[2] = {12, 1, 1};
    EXPECT_FALSE(Blowfish::Initialize(config));
    config = TestConfig();
    config.mVariants[2] = {16, 0, 1};
    EXPECT_FALSE(Blowfish::Initialize(config));
    // None of the four refusals may leave a half-made instance behind.
    EXPECT_FALSE(Blowfish::FindInstance());
}

// The text mixes in a comment line, a comment after a value, a blank line and one line ending in
// CR LF, all of which the parser must accept.
TEST_F(LegacyCipher, ConfigurationTextIsParsed) {
    const std::string text =
        "# legacy cipher, test values\n"
        "key = 6B6579  # \"key\"\n"
        "round-key-order = 4 3 2 1 0\n"
        "\n"
        "variant1 = 16 2 5\r\n"
        "stream-version2 = 1\n";
    LegacyCipherConfig config;
    ASSERT_TRUE(LegacyCipherConfig::Parse(text.data(), text.size(), &config));
    EXPECT_EQ(config.mKeyLength, 3u);
    // The hex digits 6B 65 79 are the characters "key", so the three decoded bytes can be compared
    // with plain text.
    EXPECT_EQ(0, std::memcmp(config.mKey, "key", 3));
    EXPECT_EQ(config.mRoundKeyOrder[0], 4);
    EXPECT_EQ(config.mRoundKeyOrder[4], 0);
    // A block size of 0 marks a variant the text did not mention.
    EXPECT_EQ(config.mVariants[0].mBlockSize, 0u);
    EXPECT_EQ(config.mVariants[1].mBlockSize, 16u);
    EXPECT_EQ(config.mVariants[1].mFirstPeriod, 2u);
    EXPECT_EQ(config.mVariants[1].mSecondPeriod, 5u);
    // Stream versions are numbered from 1 in the text but stored from index 0, so "stream-version2
    // = 1" lands in slot 1. Versions without a line stay at -1. Variant names already count from
    // 0.
    EXPECT_EQ(config.mStreamVersionVariants[0], -1);
    EXPECT_EQ(config.mStreamVersionVariants[1], 1);
    EXPECT_EQ(config.mStreamVersionVariants[2], -1);

    restest::TempFolder folder;
    folder.Write("cipher.txt", text);
    LegacyCipherConfig loaded;
    ASSERT_TRUE(LegacyCipherConfig::LoadFromFile(folder.File("cipher.txt").c_str(), &loaded));
    EXPECT_EQ(loaded.mKeyLength, config.mKeyLength);
    // Compares the whole key array, so the bytes after the three used ones must agree as well.
    EXPECT_EQ(0, std::memcmp(loaded.mKey, config.mKey, sizeof config.mKey));
    EXPECT_EQ(0, std::memcmp(loaded.mRoundKeyOrder, config.mRoundKeyOrder, sizeof config.mRoundKeyOrder));
    for (int i = 0; i < LegacyCipherConfig::kVariantCount; ++i) {
        EXPECT_EQ(loaded.mVariants[i].mBlockSize, config.mVariants[i].mBlockSize);
        EXPECT_EQ(loaded.mVariants[i].mFirstPeriod, config.mVariants[i].mFirstPeriod);
        EXPECT_EQ(loaded.mVariants[i].mSecondPeriod, config.mVariants[i].mSecondPeriod);
    }
    EXPECT_EQ(0, std::memcmp(loaded.mStreamVersionVariants, config.mStreamVersionVariants,
                             sizeof config.mStreamVersionVariants));
    EXPECT_FALSE(LegacyCipherConfig::LoadFromFile(folder.File("missing.txt").c_str(), &loaded));
}

TEST_F(LegacyCipher, BadConfigurationTextIsRefusedAndLeavesTheConfigAlone) {
    // Each text breaks one rule. In the last two, stream-version4 has no slot to go to, and the
    // value 3 names a variant past the last index, 2.
    const char* const kBad[] = {
        "round-key-order = 0 1 2 3 4\n",                                   // no key
        "key = 6B6579\n",                                                  // no order
        "key = 6B657\nround-key-order = 0 1 2 3 4\n",                      // odd digits
        "key = 6B65ZZ\nround-key-order = 0 1 2 3 4\n",                     // not hex
        "key = 6B6579\nround-key-order = 0 1 2 3\n",                       // four indexes
        "key = 6B6579\nround-key-order = 0 1 2 3 5\n",                     // index out of range
        "key = 6B6579\nround-key-order = 0 0 2 3 4\n",                     // not a permutation
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nvariant0 = 12 1 1\n",  // block size
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nvariant0 = 16 0 1\n",  // period 0
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nvariant3 = 16 1 1\n",  // no such variant
        "key = 6B6579\nkey = 6B6579\nround-key-order = 0 1 2 3 4\n",       // twice
        "key 6B6579\nround-key-order = 0 1 2 3 4\n",                       // no '='
        "key = 6B6579\nround-key-order = 0 1 2 3 4 extra\n",
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nstream-version1 = 0\n",  // variant not configured
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nvariant0 = 8 1 1\nstream-version4 = 0\n",
        "key = 6B6579\nround-key-order = 0 1 2 3 4\nvariant0 = 8 1 1\nstream-version1 = 3\n",
    };
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        // Starts from a filled configuration with a 55-byte key. Many of the texts open with a
        // valid three-byte key, so a parser that wrote its results before checking everything
        // would leave a length of 3 here.
        LegacyCipherConfig config = TestConfig();
        EXPECT_FALSE(LegacyCipherConfig::Parse(text, std::strlen(text), &config));
        EXPECT_EQ(config.mKeyLength, 55u);
    }
}

}  // namespace

namespace {

// EncryptBlocks refuses a length such as 20, but the job functions cipher as many whole blocks as
// fit: 20 bytes are two blocks of 8 and a tail of 4.
TEST_F(LegacyCipher, JobWorkCiphersWholeBlocksAndFailsWithoutACipher) {
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    const std::vector<uint8_t> original = data;
    // Without a cipher argument the job falls back on the global instance. There is none yet, so
    // it returns 2 and leaves the data alone.
    EXPECT_EQ(Blowfish::RunEncrypt(nullptr, data.data(), 20), 2);
    EXPECT_EQ(data, original);

    ASSERT_TRUE(Blowfish::Initialize(TestConfig()));
    EXPECT_EQ(Blowfish::RunEncrypt(nullptr, data.data(), 20), 0);
    // Two blocks enciphered; the four bytes after them are left alone.
    EXPECT_NE(std::vector<uint8_t>(data.begin(), data.begin() + 16),
              std::vector<uint8_t>(original.begin(), original.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()),
              std::vector<uint8_t>(original.begin() + 16, original.end()));
    // Passes the global instance explicitly. Getting the original back shows that the null
    // argument above meant this same cipher.
    EXPECT_EQ(Blowfish::RunDecrypt(Blowfish::GetInstance().get(), data.data(), 20), 0);
    EXPECT_EQ(data, original);
}

}  // namespace
