// Engine string: storage, standard operations, engine operations, the pool.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"

namespace {

// Capacity never counts the terminator. Fifteen characters and the null byte fill the inline
// buffer, and the sixteenth character is the first to need a pool block.
TEST(String, InlineAndPoolBoundary) {
    String empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.capacity(), 15u);
    EXPECT_STREQ(empty.c_str(), "");

    String fifteen("123456789012345");
    EXPECT_EQ(fifteen.capacity(), 15u);
    EXPECT_FALSE(StringAllocator::IsPoolBlock(fifteen.c_str()));
    // Inline text lives inside the object itself.
    EXPECT_GE(fifteen.c_str(), reinterpret_cast<const char*>(&fifteen));
    // The upper bound is the end of the object, so together with the check above it the text
    // pointer must fall within the String's own bytes.
    EXPECT_LT(fifteen.c_str(), reinterpret_cast<const char*>(&fifteen) + sizeof(String));

    // Outside the inline buffer the capacity is the length with its low four bits set: 16 | 15 =
    // 31, a 32-byte block once the terminator is added.
    String sixteen("1234567890123456");
    EXPECT_EQ(sixteen.capacity(), 31u);
    EXPECT_TRUE(StringAllocator::IsPoolBlock(sixteen.c_str()));
    EXPECT_EQ(sixteen, "1234567890123456");

    // 40 | 15 = 47, so the length is rounded up to the next value that makes capacity plus
    // terminator a multiple of 16.
    String forty(40, 'x');
    EXPECT_EQ(forty.capacity(), 47u);
}

// A growing string takes the larger of the rounded length and its old capacity plus half. The
// numbers are chosen so that each side of that maximum wins once.
TEST(String, GrowthAtLeastOneAndAHalf) {
    String s(20, 'a');
    EXPECT_EQ(s.capacity(), 31u);
    s.append(12, 'b');  // 32 > 31: max(32|15, 31 + 15) = 47
    EXPECT_EQ(s.capacity(), 47u);
    // 48 | 15 = 63, but 47 + 23 = 70 is larger. The result of growth by half is not rounded again,
    // so a capacity need not end in 15 low bits.
    s.reserve(48);  // max(63, 70)
    EXPECT_EQ(s.capacity(), 70u);
    // Shrinking starts from the length alone: 32 characters give 32 | 15 = 47, without the extra
    // half that growth adds.
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 47u);
    // Three characters fit inline, so shrinking now has to move the text back into the object and
    // return to the inline capacity of 15.
    s.resize(3);
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_EQ(s, "aaa");
}

TEST(String, Construction) {
    // A null pointer counts as empty text here, which the standard string does not allow.
    EXPECT_EQ(String(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(String(static_cast<const char*>(nullptr)).capacity(), 15u);
    const char text[] = "abcdef";
    // The two pointers form a half-open range: text + 1 up to but not including text + 4 is "bcd".
    // Equal pointers give an empty string.
    EXPECT_EQ(String(text + 1, text + 4), "bcd");
    EXPECT_EQ(String(text + 4, text + 4), "");
    EXPECT_EQ(String(-42), "-42");
    EXPECT_EQ(String(0), "0");
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int. Its
    // magnitude does not fit either, so a conversion that simply negates the int would overflow.
    EXPECT_EQ(String(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(String(42u), "42");
    EXPECT_EQ(String(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(String(255ull, 16), "ff");
    // Digits go on from 9 into lowercase letters, so 35 in base 36 is the last one, "z".
    EXPECT_EQ(String(35ull, 36), "z");
    EXPECT_EQ(String(5ull, 2), "101");
    // Base 1 has no positional digits; an unusable base gives an empty string instead of an error.
    EXPECT_EQ(String(5ull, 1), "");
    // Floats are written with six decimals. Both values here are exact in binary, so the expected
    // text does not depend on rounding.
    EXPECT_EQ(String(1.5f), "1.500000");
    EXPECT_EQ(String(-0.25f), "-0.250000");

    // At 34 characters the text is too long for the inline buffer. After the move the source must
    // be empty with capacity 15, which shows that it no longer holds the block.
    String a("a long text that lives in the pool");
    String b(std::move(a));
    EXPECT_EQ(b, "a long text that lives in the pool");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 15u);
    String c;
    c = b;
    EXPECT_EQ(c, b);
    c = std::move(b);
    EXPECT_TRUE(b.empty());
    // Position and count, not two positions: four characters from index 2 of "a long text..." are
    // "long".
    EXPECT_EQ(String(c, 2, 4), "long");
}

TEST(String, StandardEditing) {
    String s("hello");
    s += ' ';
    s += "world";
    EXPECT_EQ(s, "hello world");
    s.insert(0, ">> ");
    EXPECT_EQ(s, ">> hello world");
    s.erase(0, 3);
    s.replace(0, 5, "goodbye cruel");
    EXPECT_EQ(s, "goodbye cruel world");
    // Five characters at index 8, "cruel", give way to two dashes, so the tail moves left. The
    // call before it replaced five characters with thirteen and moved the tail right.
    s.replace(8, 5, 2, '-');
    EXPECT_EQ(s, "goodbye -- world");
    EXPECT_EQ(s.substr(11), "world");
    EXPECT_EQ(s.find("world"), 11u);
    EXPECT_EQ(s.find('o'), 1u);
    // In "goodbye -- world" the word "world" starts at 11, so its 'o' at 12 is the last one.
    EXPECT_EQ(s.rfind('o'), 12u);
    EXPECT_EQ(s.find_first_of("-w"), 8u);
    // Searching backwards, every letter of "world" is in the set, so the first character outside
    // it is the space at index 10.
    EXPECT_EQ(s.find_last_not_of("dlrow"), 10u);
    EXPECT_EQ(s.find("absent"), String::npos);
    s.resize(7);
    EXPECT_EQ(s, "goodbye");
    s.resize(9, '!');
    EXPECT_EQ(s, "goodbye!!");
    s.pop_back();
    s.push_back('?');
    EXPECT_EQ(s, "goodbye!?");
    s.clear();
    EXPECT_TRUE(s.empty());
}

// The source of each edit lies inside the string being changed. An edit that moves or frees the
// old text before it has read the source would produce wrong characters.
TEST(String, EditingWithItsOwnText) {
    String s("0123456789abcdefghij");
    // Twenty characters sit in a capacity of 31 and the result needs 40, so the text must change
    // blocks while it is also the source.
    s.append(s);
    EXPECT_EQ(s, "0123456789abcdefghij0123456789abcdefghij");
    String t("abc");
    // The source "bc" is the very tail that the insertion pushes right: "a" + "bc" + "bc" gives
    // "abcbc".
    t.insert(1, t.c_str() + 1, 2);
    EXPECT_EQ(t, "abcbc");
    // Index 2 of "abcbc" starts "cbc". It replaces the leading "a", and the remaining "bcbc"
    // follows, giving "cbcbcbc".
    t.replace(0, 1, t.c_str() + 2, 3);
    EXPECT_EQ(t, "cbcbcbc");
    t.assign(t.c_str() + 4, 3);
    EXPECT_EQ(t, "cbc");
    String u("x");
    // Six doublings take the length from 1 to 64. The step from 8 to 16 leaves the inline buffer,
    // and later steps outgrow pool blocks.
    for (int i = 0; i < 6; ++i)
        u += u;
    EXPECT_EQ(u.size(), 64u);
    EXPECT_EQ(u, String(64, 'x'));
}

TEST(String, PositionAndLengthErrors) {
    String s("abc");
    EXPECT_THROW(s.at(3), std::out_of_range);
    EXPECT_THROW(s.substr(4), std::out_of_range);
    EXPECT_THROW(s.insert(5, "x"), std::out_of_range);
    EXPECT_THROW(s.erase(4), std::out_of_range);
    try {
        s.substr(9);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid string position");
    }
    // The three characters already present push the total past kMaxSize, so the request has to be
    // refused as a length error.
    try {
        s.append(String::kMaxSize, 'x');
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "string too long");
    }
    // A position equal to the length is valid and yields the empty tail; only positions beyond it
    // throw. The refused append has also left the text as it was.
    EXPECT_EQ(s.substr(3), "");
}

TEST(String, Comparisons) {
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_TRUE(String("abc") != "abd");
    EXPECT_TRUE(String("abc") < String("abd"));
    // When one text is a prefix of the other, the shorter one sorts first.
    EXPECT_TRUE(String("ab") < "abc");
    // The first differing byte decides before length does, so "b" is greater than the longer
    // "abc".
    EXPECT_TRUE(String("b") > String("abc"));
    EXPECT_EQ(String("abc").compare("abc"), 0);
    EXPECT_LT(String("abc").compare("b"), 0);
    // Bytes compare unsigned, as the standard string does.
    EXPECT_TRUE(String("\xC3") > String("a"));
}

// One row holds the expected answer of each query for s against other.
struct CaseRow {
    const char* s;
    const char* other;
    bool equalNoCase, startsWith, endsWith, startsNoCase, endsNoCase, contains, containsNoCase;
};

TEST(String, EngineTests) {
    // Empty text has its own rules. "Hello" starts with, ends with and contains "", but for two
    // empty strings EndsWith and ContainsNoCase answer false while StartsWith, EndsWithNoCase and
    // Contains answer true. Callers may depend on these answers, so a change to the searches must
    // keep them.
    const CaseRow rows[] = {
        // s        other     eqNC   starts  ends   startsNC endsNC contains containsNC
        {"Hello", "hELLO", true, false, false, true, true, false, true},
        {"Hello", "He", false, true, false, true, false, true, true},
        {"Hello", "llo", false, false, true, false, true, true, true},
        {"Hello", "LLO", false, false, false, false, true, false, true},
        {"Hello", "", false, true, true, true, true, true, true},
        {"", "", true, true, false, true, true, true, false},
        {"", "a", false, false, false, false, false, false, false},
        {"ab", "abc", false, false, false, false, false, false, false},
        {"\xC3\x84", "\xC3\xA4", false, false, false, false, false, false, false},  // A/a with diaeresis
        {"\xC4", "\xE4", false, false, false, false, false, false, false},  // bytes above 0x7F are not folded
        {"path/File.TXT", "file.txt", false, false, false, false, true, false, true},
    };
    for (const CaseRow& r : rows) {
        const String s(r.s), o(r.other);
        // The trace names the row in each failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(testing::Message() << '"' << r.s << "\" vs \"" << r.other << '"');
        EXPECT_EQ(s.IsEqualNoCase(o), r.equalNoCase);
        EXPECT_EQ(s.IsEqualNoCase(r.other), r.equalNoCase);
        EXPECT_EQ(s.IsEqualLowered(o), r.equalNoCase);
        EXPECT_EQ(s.StartsWith(o), r.startsWith);
        EXPECT_EQ(s.EndsWith(o), r.endsWith);
        EXPECT_EQ(s.StartsWithNoCase(o), r.startsNoCase);
        EXPECT_EQ(s.EndsWithNoCase(o), r.endsNoCase);
        EXPECT_EQ(s.Contains(o), r.contains);
        EXPECT_EQ(s.ContainsNoCase(o), r.containsNoCase);
    }
    // The lowered form also finds the empty string in an empty String.
    EXPECT_TRUE(String().ContainsNoCaseLowered(String()));
    // The argument is in upper case and still matches "Bc", so differences in case are ignored on
    // both sides.
    EXPECT_TRUE(String("aBc").ContainsNoCaseLowered(String("BC")));
}

// Only A to Z and a to z change. The bytes of the UTF-8 letters pass through untouched, so
// multi-byte characters stay valid.
TEST(String, CaseConversionIsAsciiOnly) {
    String s("MiXeD 123 \xC3\x84\xC3\xA4");
    s.LowerCaseInPlace();
    EXPECT_EQ(s, "mixed 123 \xC3\x84\xC3\xA4");
    s.UpperCaseInPlace();
    EXPECT_EQ(s, "MIXED 123 \xC3\x84\xC3\xA4");
}

TEST(String, ToLowerReturnsALoweredCopy) {
    const String source("AbC-\xC4Z");
    const String lowered = source.ToLower();
    EXPECT_EQ(lowered, "abc-\xC4z");
    EXPECT_EQ(source, "AbC-\xC4Z");
    EXPECT_EQ(String().ToLower(), "");
}

TEST(String, Trim) {
    // Trim removes blanks, tabs and line ends from both ends and leaves inner ones alone.
    // TrimTrailingNewlines takes only \r and \n, in any mix, from the end: " \t\r\n" becomes "
    // \t".
    const struct {
        const char* in;
        const char* trimmed;
        const char* noNewlines;
    } rows[] = {
        {" \ta b\r\n", "a b", " \ta b"},
        {"", "", ""},
        {" \t\r\n", "", " \t"},
        {"x", "x", "x"},
        {"\n\nline\n\r\n", "line", "\n\nline"},
        {"keep\tinner  space", "keep\tinner  space", "keep\tinner  space"},
        {"  a long text that is stored in the pool  \n", "a long text that is stored in the pool",
         "  a long text that is stored in the pool  "},
    };
    for (const auto& r : rows) {
        String a(r.in), b(r.in);
        a.Trim();
        b.TrimTrailingNewlines();
        EXPECT_EQ(a, r.trimmed) << '"' << r.in << '"';
        EXPECT_EQ(b, r.noNewlines) << '"' << r.in << '"';
    }
}

TEST(String, FormatWithoutScratchStillFormats) {
    // This thread has no scratch buffer: formatting goes through a local buffer.
    EXPECT_EQ(String::Format("%d-%s", 7, "x"), "7-x");
}

TEST(String, Concatenation) {
    String a("left"), b("right");
    EXPECT_EQ(a + b, "leftright");
    EXPECT_EQ(a + "-" + b, "left-right");
    EXPECT_EQ("<" + a, "<left");
    EXPECT_EQ(a + '!', "left!");
    EXPECT_EQ('!' + a, "!left");
    // The left text has 31 characters, exactly the capacity of a 32-byte block, so the nine that
    // follow cannot fit beside it.
    EXPECT_EQ(String("a text long enough for the pool") + String(" and more"),
              "a text long enough for the pool and more");
}

TEST(StringPool, FullRegionOverflowsToTheHeap) {
    // Fill the pool with large strings until one no longer fits in it.
    std::vector<String> held;
    bool overflowed = false;
    // The limit of 64 strings, about 3.8 million characters, ends the loop if nothing overflows;
    // the assertion after it then fails.
    for (int i = 0; i < 64 && !overflowed; ++i) {
        // The casts give count and fill character their exact types, because String also has a
        // constructor that takes a number and a base.
        held.emplace_back(size_t(60000), char('a' + i % 26));
        overflowed = !StringAllocator::IsPoolBlock(held.back().c_str());
    }
    ASSERT_TRUE(overflowed);
    const String& outside = held.back();
    EXPECT_EQ(outside.size(), 60000u);
    EXPECT_EQ(outside[59999], char('a' + (held.size() - 1) % 26));
    // Text outside the region goes back to the heap: the heap count drops by
    // exactly its block, which the pool could not have given back.
    const int64_t before = Memory::GetAllocatedBytes();
    // Read this before pop_back, which destroys the string that outside refers to. With 60000 | 15
    // = 60015 and the terminator, the block is 60016 bytes.
    const size_t block = outside.capacity() + 1;
    held.pop_back();
    EXPECT_EQ(before - Memory::GetAllocatedBytes(), int64_t(block));
    // Freeing pool text does not touch the heap count.
    const int64_t mid = Memory::GetAllocatedBytes();
    // The string now at the back was made before the overflow, so its text lies in the pool.
    held.pop_back();
    EXPECT_EQ(Memory::GetAllocatedBytes(), mid);
    held.clear();
    String again(size_t(60000), 'z');
    EXPECT_TRUE(StringAllocator::IsPoolBlock(again.c_str()));
}

TEST(StringThreads, ConcurrentPoolUse) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([t] {
            std::vector<String> mine;
            for (int i = 0; i < 3000; ++i) {
                // Lengths run from 16 to 215, so no text is inline. Each thread writes its own
                // letter, and a block handed to two threads at once would show a foreign one.
                mine.emplace_back(size_t(16 + (i * 7 + t) % 200), char('A' + t));
                if (mine.size() > 40) mine.erase(mine.begin());
            }
            for (const String& s : mine)
                for (char c : s)
                    ASSERT_EQ(c, char('A' + t));
        });
    }
    for (auto& th : threads)
        th.join();
}

// A thread keeps some pool text it freed for its next strings, also text
// made elsewhere; when it ends, that text goes back to the pool. Kept for
// good, what these threads free would hold more than the whole region, and
// the large text at the end would overflow to the heap.
TEST(StringThreads, EndingThreadsGiveTheirKeptTextBack) {
    for (int t = 0; t < 600; ++t) {
        // The eight lengths, 17 to 220, take 1008 bytes with rounding and terminators, so 600
        // rounds hand over about 600,000 bytes.
        std::vector<String> handed;
        for (int i = 0; i < 8; ++i)
            handed.emplace_back(size_t(17 + 29 * i), 'h');
        std::thread([&handed] {
            for (int i = 0; i < 16; ++i) {
                const String own(size_t(20 + 15 * i), 'k');
                ASSERT_EQ(own.back(), 'k');
            }
            // Clearing here, not in the main thread, makes the ending thread free text that
            // another thread allocated. The join keeps handed alive meanwhile.
            handed.clear();
        }).join();
    }
    const String large(StringAllocator::kRegionBytes / 2, 'x');
    EXPECT_TRUE(StringAllocator::IsPoolBlock(large.c_str()));
}

}  // namespace
