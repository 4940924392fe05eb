// Tests of Base64 encoding and decoding.
#include "gameengine/core/text/base64.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Encodes and decodes through two helpers that take ownership of the returned arrays and hand back
// strings. Known pairs fix the format, a round trip covers all byte values, and the last tests set
// out how strict the decoder is: it refuses incomplete groups of four but accepts characters
// outside the alphabet.
std::string Encode(const std::string& bytes) {
    size_t length = 99;
    std::unique_ptr<char[]> text(Base64::Encode(bytes.data(), bytes.size(), length));
    EXPECT_NE(text, nullptr);
    return text ? std::string(text.get(), length) : std::string();
}

// Null when decoding fails.
std::unique_ptr<std::string> Decode(const std::string& text) {
    // The odd start value shows that a failed decode sets the length to 0 itself.
    size_t length = 99;
    std::unique_ptr<uint8_t[]> bytes(Base64::Decode(text.data(), text.size(), length));
    if (!bytes) {
        EXPECT_EQ(length, 0u);
        return nullptr;
    }
    return std::make_unique<std::string>(reinterpret_cast<const char*>(bytes.get()), length);
}

TEST(Base64, RfcVectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(Encode(plain), text);
        auto decoded = Decode(text);
        // Null means failure, so decoding the empty text must give an empty result that is not
        // null.
        ASSERT_NE(decoded, nullptr) << text;
        EXPECT_EQ(*decoded, plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(255 - i));
    // These sizes leave 2, 0 and 1 bytes over after groups of three, which covers each padding
    // case.
    for (size_t n : {size_t(254), size_t(255), size_t(256)}) {
        const std::string part = all.substr(0, n);
        const std::string text = Encode(part);
        // Rounds up to whole groups: 254 and 255 bytes give 340 characters, 256 give 344.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        auto decoded = Decode(text);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(*decoded, part);
    }
}

TEST(Base64, DecodeRefusesPartialGroups) {
    for (const char* text : {"Z", "Zg", "Zg=", "Zm9vY"})
        EXPECT_EQ(Decode(text), nullptr) << text;
}

TEST(Base64, DecodeReadsStrayCharactersAsZeroBits) {
    // Outside the alphabet reads as "A".
    EXPECT_EQ(*Decode("Zm*v"), *Decode("ZmAv"));
    // Only the last two characters shorten the result; an inner "=" is 0.
    EXPECT_EQ(*Decode("Zg==Zg=="), std::string("f\0\0f", 4));
    // Each of the last two is tested by itself.
    EXPECT_EQ(Decode("Zm=v")->size(), 2u);
}

}  // namespace
