// SHA-224/256/384/512 and their HMAC forms against the published examples:
// the "abc" and two-block messages, a million "a" fed in uneven pieces, and
// the HMAC vectors (short key, text key, truncation, a key longer than the
// block), with a restart from the saved key state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "gameengine/core/data/sha2.h"

namespace sha2_test {
namespace {

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string out;
    // Two hex digits and the terminating zero. A byte widens to a non-negative int, so %02x never
    // prints more than two digits.
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

std::string Sha(int bits, const std::string& message) {
    // Each digest has an array of its exact size, so sizeof gives Hex the right length in every
    // branch. Any bits value other than 224, 256 or 384 means SHA-512.
    uint8_t d224[kSha224DigestSize], d256[kSha256DigestSize], d384[kSha384DigestSize], d512[kSha512DigestSize];
    switch (bits) {
        case 224: Sha224(message.data(), message.size(), d224); return Hex(d224, sizeof d224);
        case 256: Sha256(message.data(), message.size(), d256); return Hex(d256, sizeof d256);
        case 384: Sha384(message.data(), message.size(), d384); return Hex(d384, sizeof d384);
        default: Sha512(message.data(), message.size(), d512); return Hex(d512, sizeof d512);
    }
}

std::string Hmac(int bits, const std::string& key, const std::string& message, size_t macLength) {
    // The array has room for the longest digest, 64 bytes, so macLength must not exceed that. Hex
    // prints just macLength bytes, so a shortened MAC is compared at its shortened length.
    uint8_t mac[kSha512DigestSize] = {};
    switch (bits) {
        case 224: HmacSha224(key.data(), key.size(), message.data(), message.size(), mac, macLength); break;
        case 256: HmacSha256(key.data(), key.size(), message.data(), message.size(), mac, macLength); break;
        case 384: HmacSha384(key.data(), key.size(), message.data(), message.size(), mac, macLength); break;
        default: HmacSha512(key.data(), key.size(), message.data(), message.size(), mac, macLength); break;
    }
    return Hex(mac, macLength);
}

TEST(Sha2, DigestsMatchThePublishedExamples) {
    // These 56 bytes need a second SHA-256 block: with the one padding byte and the 8-byte length
    // they come to 65, one more than a block of 64.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        int bits;
        std::string message;
        const char* digest;
    };
    // The empty message covers the other end, where the only block hashed consists of padding.
    const Case cases[] = {
        {224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {256, twoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha(c.bits, c.message), c.digest) << c.bits << " " << c.message;
}

TEST(Sha2, PiecesOfAnyLengthGiveTheOneShotDigest) {
    const std::string million(1000000, 'a');
    Sha256Context context;
    Sha256Init(context);
    // 997 is 15 * 64 + 37, so pieces end inside a block and the context has to carry the remainder
    // into the next update. After 1003 full pieces 999991 bytes are done, and the last piece has
    // only 9, which is why the length is clamped.
    for (size_t at = 0; at < million.size(); at += 997)
        Sha256Update(context, million.data() + at, std::min<size_t>(997, million.size() - at));
    uint8_t digest[kSha256DigestSize];
    Sha256Final(context, digest);
    EXPECT_EQ(Hex(digest, sizeof digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The one-shot function must agree with the pieces, not just with the published text.
    EXPECT_EQ(Sha(256, million), Hex(digest, sizeof digest));
}

TEST(Sha2, HmacMatchesTheStandardVectors) {
    const std::string key20(20, '\x0b');
    struct Case {
        int bits;
        std::string key;
        std::string message;
        size_t macLength;
        const char* mac;
    };
    // The keys cover both sides of the 64-byte block of SHA-256: the 4-byte key is padded with
    // zeros, while the 131-byte key is first hashed down to 32 bytes. The 16-byte case expects the
    // first half of the full MAC. The 224, 384 and 512 cases ask for their full 28, 48 and 64
    // bytes.
    const Case cases[] = {
        {256, key20, "Hi There", 32, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {256, "Jefe", "what do ya want for nothing?", 32,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {256, std::string(20, '\x0c'), "Test With Truncation", 16, "a3b6167473100ee06e0c796c2955552b"},
        {256, std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", 32,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {224, key20, "Hi There", 28, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {384, key20, "Hi There", 48,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {512, key20, "Hi There", 64,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
         "be9d914eeb61f1702e696c203a126854"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hmac(c.bits, c.key, c.message, c.macLength), c.mac) << c.bits << " " << c.message;
}

TEST(Sha2, HmacRestartsFromTheSavedKeyState) {
    HmacSha256Context context;
    // The key is given only here. Init has to keep the state derived from it, because the restart
    // below gets no key.
    HmacSha256Init(context, "Jefe", 4);
    uint8_t first[kSha256DigestSize], second[kSha256DigestSize];
    const std::string message = "what do ya want for nothing?";
    // The 28-byte message goes in as 10 and 18 bytes, so the first run also shows that the split
    // does not matter.
    HmacSha256Update(context, message.data(), 10);
    HmacSha256Update(context, message.data() + 10, message.size() - 10);
    HmacSha256Final(context, first, sizeof first);
    // A finished context must be restarted before it takes another message. Final must therefore
    // leave the saved key state intact, or the second MAC would differ.
    HmacSha256Reinit(context);
    HmacSha256Update(context, message.data(), message.size());
    HmacSha256Final(context, second, sizeof second);
    EXPECT_EQ(Hex(first, sizeof first), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The second run feeds the message in one piece, so equal results cover both the restart and
    // the split.
    EXPECT_EQ(Hex(second, sizeof second), Hex(first, sizeof first));
}

}  // namespace
}  // namespace sha2_test
