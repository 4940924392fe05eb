// Symbol, the 64-bit name key (CRC-64/ECMA-182 of the ASCII-folded name),
// and the CRC-64 and CRC-32 hashes.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

class String;
struct lua_State;

// CRC-64/ECMA-182: polynomial 0x42F0E1EBA9EA3693, most significant bit
// first, no final XOR; continues from `start` (0 to begin).
uint64_t ComputeCRC64(uint64_t start, const void* buffer, uint32_t length);
uint64_t ComputeCRC64String(uint64_t start, const char* text);
// The symbol hash: every byte folded A-Z to a-z first; bytes of 0x80 and
// above are not folded.
uint64_t ComputeCRC64NoCase(uint64_t start, const char* text);
uint64_t ComputeCRC64NoCase(uint64_t start, const char* text, uint32_t length);
// The same hash a byte at a time, as the constant-time path computes it;
// kept for checks and as the speed baseline.
// Test double's entry: the engine never calls this; tests and the benchmark check the fast path against it.
uint64_t ComputeCRC64NoCaseBytewise(uint64_t start, const char* text, uint32_t length);

// CRC-32 of IEEE 802.3 as zlib computes it; a result passed back as `start`
// continues over more data. A null buffer gives 0.
uint32_t ComputeCRC32(uint32_t start, const void* buffer, uint32_t length);
// The same with every byte folded A-Z to a-z first.
// Specified with no engine user named: String::CRC32's case-folded form.
uint32_t ComputeCRC32NoCase(uint32_t start, const void* buffer, uint32_t length);

namespace crc64_constexpr {

// Bit-serial form for constant evaluation; identical values to the tables.
constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;

constexpr uint64_t NoCase(uint64_t crc, const char* text) {
    for (; *text; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        crc ^= uint64_t(c) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ kPolynomial : crc << 1;
    }
    return crc;
}

}  // namespace crc64_constexpr

class Symbol {
public:
    static const Symbol EmptySymbol;

    constexpr Symbol() noexcept : mCrc64(0) {}
    // Names spelled as literals in code hash at compile time where the
    // symbol is a constant (constexpr Symbol or operator""_sym).
    constexpr Symbol(const char* name) : mCrc64(0) {
        if (!name) return;
        if (std::is_constant_evaluated())
            mCrc64 = crc64_constexpr::NoCase(0, name);
        else
            mCrc64 = ComputeCRC64NoCase(0, name);
    }
    Symbol(const String& name);
    explicit Symbol(std::string_view name);
    // Wraps a stored value.
    constexpr explicit Symbol(uint64_t crc) noexcept : mCrc64(crc) {}
    constexpr Symbol(const Symbol&) noexcept = default;
    constexpr Symbol& operator=(const Symbol&) noexcept = default;

    constexpr uint64_t GetCRC() const noexcept { return mCrc64; }
    constexpr void SetCRC(uint64_t crc) noexcept { mCrc64 = crc; }
    constexpr bool IsEmpty() const noexcept { return mCrc64 == 0; }

    // Continues the CRC over more text: the symbol of a name continued over
    // a second text is the symbol of the two texts joined.
    Symbol& Concat(const char* text);
    // Writes the continued value into `out` and leaves this symbol alone.
    void Concat(Symbol& out, const char* text) const;

    // The value as decimal text in the calling thread's ring of three slots:
    // the three most recent results stay valid. "[TLS UNAVAILABLE]" on a
    // thread without a context.
    const char* AsDebugString() const { return AsDebugString(mCrc64); }
    static const char* AsDebugString(uint64_t value);

    // "SymbolMetaTable" of scripts, over the 8-byte userdata of the value
    // (defined with the script runtime).
    static int LuaEq(lua_State* L);
    static int LuaConcat(lua_State* L);
    static int LuaToString(lua_State* L);

    friend constexpr bool operator==(Symbol a, Symbol b) noexcept { return a.mCrc64 == b.mCrc64; }
    friend constexpr auto operator<=>(Symbol a, Symbol b) noexcept { return a.mCrc64 <=> b.mCrc64; }

private:
    uint64_t mCrc64;
};

static_assert(sizeof(Symbol) == 8);

// "PropertySet"_sym: a symbol computed by the compiler. Clang before 15
// leaves immediate calls inside templates as calls, which cannot link, so
// there the operator is constexpr (still folded wherever a constant is needed).
#if defined(__clang__) && __clang_major__ < 15
constexpr Symbol operator""_sym(const char* name, size_t) { return Symbol(name); }
#else
consteval Symbol operator""_sym(const char* name, size_t) { return Symbol(name); }
#endif
