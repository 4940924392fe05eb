// Base64: encoding and decoding with the basic alphabet.
#include "gameengine/core/text/base64.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>

#include "gameengine/core/log/log.h"

namespace {

// A character's position is its 6-bit value, from 0 for "A" to 63 for "/".
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every character outside the alphabet (and "=") maps to 0.
constexpr std::array<uint8_t, 256> kReverse = [] {
    std::array<uint8_t, 256> table{};
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(kAlphabet[i])] = i;
    return table;
}();

// Arrays stay below 2 GiB, as every engine allocation does.
constexpr size_t kMaxArray = size_t(INT32_MAX);

}  // namespace

namespace Base64 {

char* Encode(const void* bytes, size_t length, size_t& textLength) {
    textLength = 0;
    // The limit is 536870911 * 3 = 1610612733 bytes, whose text of 2147483644 characters still
    // fits kMaxArray.
    if (length > kMaxArray / 4 * 3) {
        EngineLog("Base64", "%zu bytes are too many to encode", length);
        return nullptr;
    }
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters. No bytes give an empty
    // array, not null.
    const size_t outLength = (length + 2) / 3 * 4;
    char* text = new (std::nothrow) char[outLength];
    if (!text) {
        EngineLog("Base64", "cannot allocate a text of %zu characters", outLength);
        return nullptr;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* out = text;
    size_t i = 0;
    for (; i + 3 <= length; i += 3, out += 4) {
        // Three bytes form 24 bits, cut into four 6-bit indexes from the top: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46, or "TWFu".
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
    }
    // One or two bytes are left. Missing bits count as zero, and in[i + 1] is read only when it
    // exists: "M" alone gives 19 and 16, then padding, or "TQ==".
    if (const size_t rest = length - i) {
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0u);
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
    textLength = outLength;
    return text;
}

uint8_t* Decode(const char* text, size_t length, size_t& byteLength) {
    byteLength = 0;
    if (length % 4 != 0) {
        EngineLog("Base64", "a text of %zu characters is not whole groups of 4", length);
        return nullptr;
    }
    size_t outLength = length / 4 * 3;
    // Each closing "=" stands for one byte less: "TQ==" gives 3 - 2 = 1 byte.
    if (length > 0 && text[length - 1] == '=') --outLength;
    if (length > 1 && text[length - 2] == '=') --outLength;
    if (outLength > kMaxArray) {
        EngineLog("Base64", "a text of %zu characters is too long to decode", length);
        return nullptr;
    }
    uint8_t* bytes = new (std::nothrow) uint8_t[outLength];
    if (!bytes) {
        EngineLog("Base64", "cannot allocate %zu bytes", outLength);
        return nullptr;
    }
    // Read as unsigned, so characters above 127 index the table at 128 to 255 and never below
    // zero.
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t v = uint32_t(kReverse[in[i]]) << 18 | uint32_t(kReverse[in[i + 1]]) << 12 |
                           uint32_t(kReverse[in[i + 2]]) << 6 | kReverse[in[i + 3]];
        // Padding decodes as zero bits, and these checks drop the bytes it would add: for "TQ=="
        // only the first is written.
        if (o < outLength) bytes[o++] = uint8_t(v >> 16);
        if (o < outLength) bytes[o++] = uint8_t(v >> 8);
        if (o < outLength) bytes[o++] = uint8_t(v);
    }
    // Set only on success; after a null result the caller sees 0.
    byteLength = outLength;
    return bytes;
}

}  // namespace Base64
