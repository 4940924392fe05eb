// Symbol and hashes: CRC-64 and CRC-32 check values, ASCII-only folding,
// continuation, compile-time symbols and the debug-text ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/thread.h"

namespace {

// The array also holds a terminator, so the calls that take a length pass 9 and not its size.
constexpr char kCheck[] = "123456789";

TEST(Crc, PublishedCheckValues) {
    EXPECT_EQ(ComputeCRC64(0, kCheck, 9), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(ComputeCRC64String(0, kCheck), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(ComputeCRC32(0, kCheck, 9), 0xCBF43926u);
    // Null data gives 0 even though the length says 9.
    EXPECT_EQ(ComputeCRC32(0, nullptr, 9), 0u);
    EXPECT_EQ(ComputeCRC64(0, "", 0), 0u);
}

TEST(Crc, ResultsContinueOverMoreData) {
    // The first argument is the result so far: "1234" is hashed, then "56789" continues from it to
    // the value of the whole text.
    EXPECT_EQ(ComputeCRC64(ComputeCRC64(0, kCheck, 4), kCheck + 4, 5), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(ComputeCRC32(ComputeCRC32(0, kCheck, 4), kCheck + 4, 5), 0xCBF43926u);
}

TEST(Crc, FoldingTouchesOnlyAsciiCapitals) {
    const struct {
        const char* text;
        // The row "@[`{" holds the direct neighbours of A, Z, a and z, which catches a range that
        // is off by one. The bytes of 0x80 and above include 0xDA, which is Z with the top bit
        // set.
        bool differs;  // NoCase differs from the plain CRC
    } cases[] = {
        {"propertyset", false},
        {"PropertySet", true},
        {"0123_:./-", false},
        {"@[`{", false},
        {"\xC3\x84", false},
        {"\xC3\xA4", false},
        {"Z", true},
        {"\x80\xC0\xDA\xFF", false},
        {"", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
    };
    for (const auto& c : cases) {
        const uint64_t plain = ComputeCRC64String(0, c.text);
        const uint64_t folded = ComputeCRC64NoCase(0, c.text);
        EXPECT_EQ(plain != folded, c.differs) << c.text;
    }
    // Every byte on its own: only A-Z take the value of their lower-case letter.
    for (int b = 1; b < 256; ++b) {
        // Zero is left out of the loop because it would end the string.
        const char one[2] = {char(b), 0};
        const char expected[2] = {char(b >= 'A' && b <= 'Z' ? b + 32 : b), 0};
        ASSERT_EQ(ComputeCRC64NoCase(0, one), ComputeCRC64String(0, expected)) << b;
    }
    // UTF-8 capitals are not folded: A with diaeresis differs from its small form.
    EXPECT_NE(Symbol("\xC3\x84"), Symbol("\xC3\xA4"));
    // The 32-bit form takes a length, like ComputeCRC32, and folds in the same way.
    EXPECT_EQ(ComputeCRC32NoCase(0, "HeLLo", 5), ComputeCRC32(0, "hello", 5));
}

TEST(Crc, WordAtATimeEqualsByteAtATime) {
    // Every length up to 300 at every start offset within a word, over bytes
    // that mix capitals, small letters and bytes of 0x80 and above.
    std::vector<char> data(320);
    // A fixed seed makes the bytes the same on each run, so a reported offset and length can be
    // reproduced.
    uint32_t seed = 12345;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after few steps.
        c = char(seed >> 24);
    }
    for (uint32_t offset = 0; offset < 8; ++offset) {
        for (uint32_t length = 0; length <= 300; ++length) {
            // The furthest read ends at 7 + 300 = 307, within the 320 bytes.
            const char* p = data.data() + offset;
            // The bytewise form is the reference. Starting from 7 instead of 0 also checks that an
            // earlier result is carried into the first word.
            ASSERT_EQ(ComputeCRC64NoCase(7, p, length), ComputeCRC64NoCaseBytewise(7, p, length))
                << offset << " " << length;
        }
    }
}

TEST(Symbol, ValuesAndFolding) {
    EXPECT_EQ(Symbol("PropertySet"), Symbol("propertyset"));
    EXPECT_EQ(Symbol("123456789").GetCRC(), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Symbol("").GetCRC(), 0u);
    // The cast picks the const char* constructor; a null text hashes like an empty one.
    EXPECT_EQ(Symbol(static_cast<const char*>(nullptr)).GetCRC(), 0u);
    EXPECT_EQ(Symbol(), Symbol::EmptySymbol);
    EXPECT_TRUE(Symbol::EmptySymbol.IsEmpty());
    EXPECT_EQ(Symbol(String("Agent_Name")), Symbol("agent_name"));
    EXPECT_EQ(Symbol(std::string("Agent_Name")), Symbol("AGENT_NAME"));
    // A uint64_t is taken as the CRC itself and is not hashed.
    EXPECT_EQ(Symbol(uint64_t(42)).GetCRC(), 42u);
    Symbol s;
    s.SetCRC(0x1234);
    EXPECT_EQ(s.GetCRC(), 0x1234u);
    EXPECT_LT(Symbol(uint64_t(1)), Symbol(uint64_t(2)));
}

TEST(Symbol, LiteralsHashAtCompileTime) {
    constexpr Symbol kProp("PropertySet");
    static_assert(kProp.GetCRC() != 0);
    // If the constructor could not run at compile time, these lines would not build.
    static_assert(Symbol("123456789").GetCRC() == 0x6C40DF5F0B497347ull);
    static_assert("PropertySet"_sym == kProp);
    static_assert("propertyset"_sym == kProp);
    const String runtime("pROPERTYsET");
    // Compile-time and run-time hashing must agree, or a symbol made from loaded text would not
    // equal the literal in code.
    EXPECT_EQ(Symbol(runtime), kProp);
    EXPECT_EQ(Symbol(runtime.c_str()), "PropertySet"_sym);
}

TEST(Symbol, ConcatEqualsTheSymbolOfTheJoinedText) {
    const struct {
        const char* first;
        const char* second;
    } cases[] = {
        {"Prop", "ertySet"},
        {"", "Alone"},
        {"Alone", ""},
        {"A Long Resource Name With ", "A Tail.Chore"},
    };
    for (const auto& c : cases) {
        Symbol a(c.first);
        Symbol out;
        // The joined value can be reached without the first text, since a CRC continues from its
        // earlier result.
        a.Concat(out, c.second);
        const std::string joined = std::string(c.first) + c.second;
        EXPECT_EQ(out, Symbol(joined.c_str())) << joined;
        EXPECT_EQ(a, Symbol(c.first));  // the second form leaves the first alone
        // This form comes last in the loop, after the check that a is unchanged.
        EXPECT_EQ(a.Concat(c.second), Symbol(joined.c_str())) << joined;
    }
}

// The returned pointers refer to shared slots, so a text lasts until the third call after its own;
// copy it to keep it longer.
TEST(Symbol, DebugStringRingKeepsTheThreeNewest) {
    const char* first = Symbol(uint64_t(111)).AsDebugString();
    const char* second = Symbol::AsDebugString(222);
    // The largest 64-bit value, 20 digits, is the longest text a slot must hold.
    const char* third = Symbol::AsDebugString(18446744073709551615ull);
    EXPECT_STREQ(first, "111");
    EXPECT_STREQ(third, "18446744073709551615");
    const char* fourth = Symbol::AsDebugString(444);
    // Both sides are const char*, so this compares addresses; the text is compared on the next
    // line.
    EXPECT_EQ(fourth, first);  // the fourth call reuses the first slot
    EXPECT_STREQ(first, "444");
    EXPECT_STREQ(second, "222");
    EXPECT_STREQ(third, "18446744073709551615");
    EXPECT_EQ(Symbol::AsDebugString(555), second);
}

TEST(SymbolThreads, DebugStringWithoutAContext) {
    Thread::InitMainThread();
    std::string text;
    // A plain std::thread has no engine thread context, so a fixed text comes back in place of the
    // number. It is copied into a std::string inside the thread, and join makes it ready to read.
    std::thread foreign([&] { text = Symbol(uint64_t(7)).AsDebugString(); });
    foreign.join();
    EXPECT_EQ(text, "[TLS UNAVAILABLE]");
}

TEST(StringCrc32, CaseFlag) {
    // True keeps the case and false folds it, so "Hello" with false equals "hello" with true.
    EXPECT_EQ(String(kCheck).CRC32(true), 0xCBF43926u);
    EXPECT_EQ(String("Hello").CRC32(false), String("hello").CRC32(true));
    EXPECT_NE(String("Hello").CRC32(true), String("hello").CRC32(true));
    EXPECT_EQ(String().CRC32(true), 0u);
}

}  // namespace
