// Symbol and the CRC-64 and CRC-32 hashes.
//
// CRC-64 runs slicing-by-16: sixteen tables let one step fold sixteen input
// bytes into the register, several times faster than a byte per step on
// names past a few words; eight-byte and byte steps serve the tail.
#include "gameengine/core/text/symbol.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"

namespace {

constexpr int kSlices = 16;
using Crc64Tables = std::array<std::array<uint64_t, 256>, kSlices>;

// Table k maps a byte to its CRC followed by k zero bytes.
constexpr Crc64Tables MakeCrc64Tables() {
    Crc64Tables t{};
    for (int i = 0; i < 256; ++i) {
        uint64_t crc = uint64_t(i) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ crc64_constexpr::kPolynomial : crc << 1;
        t[0][i] = crc;
    }
    for (int k = 1; k < kSlices; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Crc64Tables kCrc64 = MakeCrc64Tables();

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kCrc32 = MakeCrc32Table();

// Maps every byte to itself except A-Z, which map to a-z.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = (i >= 'A' && i <= 'Z') ? static_cast<unsigned char>(i + 32) : static_cast<unsigned char>(i);
    return t;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

static_assert(crc64_constexpr::NoCase(0, "123456789") == 0x6C40DF5F0B497347ull);

inline uint64_t Crc64Byte(uint64_t crc, unsigned char b) { return (crc << 8) ^ kCrc64[0][(crc >> 56) ^ b]; }

inline uint64_t LoadBigEndian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Folds the ASCII capitals of eight bytes at once: a byte below 0x80 whose
// value lies in 'A'..'Z' gains bit 0x20; every other byte is unchanged.
inline uint64_t FoldWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low7 = w & ~kHigh;
    const uint64_t geA = low7 + (0x80 - 'A') * kOnes;      // high bit: byte >= 'A'
    const uint64_t gtZ = low7 + (0x80 - 'Z' - 1) * kOnes;  // high bit: byte > 'Z'
    const uint64_t upper = (geA ^ gtZ) & ~w & kHigh;
    return w | (upper >> 2);
}

// Folds sixteen bytes, given as two big-endian words, into the register.
inline uint64_t Crc64Step16(uint64_t crc, uint64_t first, uint64_t second) {
    const uint64_t a = crc ^ first;
    const uint64_t b = second;
    return kCrc64[15][a >> 56] ^ kCrc64[14][(a >> 48) & 0xFF] ^ kCrc64[13][(a >> 40) & 0xFF] ^
           kCrc64[12][(a >> 32) & 0xFF] ^ kCrc64[11][(a >> 24) & 0xFF] ^ kCrc64[10][(a >> 16) & 0xFF] ^
           kCrc64[9][(a >> 8) & 0xFF] ^ kCrc64[8][a & 0xFF] ^ kCrc64[7][b >> 56] ^
           kCrc64[6][(b >> 48) & 0xFF] ^ kCrc64[5][(b >> 40) & 0xFF] ^ kCrc64[4][(b >> 32) & 0xFF] ^
           kCrc64[3][(b >> 24) & 0xFF] ^ kCrc64[2][(b >> 16) & 0xFF] ^ kCrc64[1][(b >> 8) & 0xFF] ^
           kCrc64[0][b & 0xFF];
}

inline uint64_t Crc64Step8(uint64_t crc, uint64_t word) {
    crc ^= word;
    return kCrc64[7][crc >> 56] ^ kCrc64[6][(crc >> 48) & 0xFF] ^ kCrc64[5][(crc >> 40) & 0xFF] ^
           kCrc64[4][(crc >> 32) & 0xFF] ^ kCrc64[3][(crc >> 24) & 0xFF] ^ kCrc64[2][(crc >> 16) & 0xFF] ^
           kCrc64[1][(crc >> 8) & 0xFF] ^ kCrc64[0][crc & 0xFF];
}

template <bool kFoldCase>
inline uint64_t LoadWord(const unsigned char* p) {
    const uint64_t w = LoadBigEndian64(p);
    if constexpr (kFoldCase) return FoldWord(w);
    return w;
}

template <bool kFoldCase>
uint64_t Crc64Sliced(uint64_t crc, const unsigned char* p, uint32_t length) {
    for (; length >= 16; p += 16, length -= 16)
        crc = Crc64Step16(crc, LoadWord<kFoldCase>(p), LoadWord<kFoldCase>(p + 8));
    if (length >= 8) {
        crc = Crc64Step8(crc, LoadWord<kFoldCase>(p));
        p += 8;
        length -= 8;
    }
    for (; length; --length, ++p)
        crc = Crc64Byte(crc, kFoldCase ? kFold[*p] : *p);
    return crc;
}

inline uint32_t ClampLength(size_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

constexpr char kNoContextText[] = "[TLS UNAVAILABLE]";
constexpr uint64_t kRingSlotBytes = 21;  // 20 decimal digits and the NUL

}  // namespace

uint64_t ComputeCRC64(uint64_t start, const void* buffer, uint32_t length) {
    if (!buffer) return start;
    return Crc64Sliced<false>(start, static_cast<const unsigned char*>(buffer), length);
}

uint64_t ComputeCRC64String(uint64_t start, const char* text) {
    if (!text) return start;
    return ComputeCRC64(start, text, ClampLength(std::strlen(text)));
}

uint64_t ComputeCRC64NoCase(uint64_t start, const char* text) {
    if (!text) return start;
    return ComputeCRC64NoCase(start, text, ClampLength(std::strlen(text)));
}

uint64_t ComputeCRC64NoCase(uint64_t start, const char* text, uint32_t length) {
    if (!text) return start;
    return Crc64Sliced<true>(start, reinterpret_cast<const unsigned char*>(text), length);
}

uint64_t ComputeCRC64NoCaseBytewise(uint64_t start, const char* text, uint32_t length) {
    if (!text) return start;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (uint32_t i = 0; i < length; ++i)
        start = Crc64Byte(start, kFold[p[i]]);
    return start;
}

uint32_t ComputeCRC32(uint32_t start, const void* buffer, uint32_t length) {
    if (!buffer) return 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    uint32_t c = ~start;
    for (uint32_t i = 0; i < length; ++i)
        c = kCrc32[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t ComputeCRC32NoCase(uint32_t start, const void* buffer, uint32_t length) {
    if (!buffer) return 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    uint32_t c = ~start;
    for (uint32_t i = 0; i < length; ++i)
        c = kCrc32[(c ^ kFold[p[i]]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// ---------------------------------------------------------------------------
// Symbol

constinit const Symbol Symbol::EmptySymbol;

Symbol::Symbol(const String& name) : mCrc64(ComputeCRC64NoCase(0, name.data(), ClampLength(name.size()))) {}

Symbol::Symbol(std::string_view name)
    : mCrc64(ComputeCRC64NoCase(0, name.data() ? name.data() : "", ClampLength(name.size()))) {}

Symbol& Symbol::Concat(const char* text) {
    mCrc64 = ComputeCRC64NoCase(mCrc64, text);
    return *this;
}

void Symbol::Concat(Symbol& out, const char* text) const { out.mCrc64 = ComputeCRC64NoCase(mCrc64, text); }

const char* Symbol::AsDebugString(uint64_t value) {
    ThreadContext* ctx = Thread::GetCurrentContext();
    if (!ctx) return kNoContextText;
    uint64_t at = ctx->mTextRingOffset;
    if (at + kRingSlotBytes > uint64_t(ThreadContext::kTextRingBytes)) at = 0;
    ctx->mTextRingOffset = at + kRingSlotBytes;
    char* slot = ctx->mTextRing + at;
    std::snprintf(slot, kRingSlotBytes, "%llu", static_cast<unsigned long long>(value));
    return slot;
}
