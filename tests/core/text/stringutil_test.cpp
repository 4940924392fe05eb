// String utilities: paths, edits, wildcard matching, pattern lists,
// splitting, delimited removal and conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/stringutil.h"

namespace {

// The operation takes its String by value and returns one, so a query such as FileName and an edit
// that changes its argument fit the same row type; edits get this shape through InPlace.
struct TextCase {
    const char* what;
    std::function<String(String)> op;
    const char* input;
    const char* expected;
};

// Runs a table of (operation, input, expected) rows.
void RunTable(const std::vector<TextCase>& cases) {
    // EXPECT_EQ lets the loop go on after a failing row, and the message names the operation and
    // its input because the rows share this one source line.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.op(String(c.input)), c.expected) << c.what << " of '" << c.input << "'";
}

// Turns an edit on String& into the by-value operation TextCase wants: the parameter s is already
// a private copy, so it is changed and handed back.
template <class Edit>
std::function<String(String)> InPlace(Edit edit) {
    // The edit is captured by copy because the returned function outlives this call and its
    // parameter. The lambda is not mutable, so the edit must be callable as const.
    return [edit](String s) {
        edit(s);
        return s;
    };
}

TEST(StringPaths, Table) {
    auto fileName = [](String s) { return s.FileName(); };
    auto filePath = [](String s) { return s.FilePath(); };
    auto parentPath = [](String s) { return s.ParentPath(); };
    auto parentFolder = [](String s) { return s.ParentFolderName(); };
    auto extension = [](String s) { return s.Extension(); };
    auto stem = [](String s) { return s.FileNameWithoutExtension(); };
    // The parts need not add up to the input: for "dir\\sub/file.ext" FileName gives "file.ext"
    // and FilePath "dir\\", so "sub/" is in neither. Extension cuts after the last dot even when a
    // separator follows it, while FileNameWithoutExtension drops the folders first, so
    // "dir.v2/readme" keeps "readme". SetExtension accepts its argument with or without a leading
    // dot, and a null one leaves the bare dot.
    RunTable({
        {"FileName", fileName, "dir\\sub/file.ext", "file.ext"},
        {"FileName", fileName, "archive.qvarch2!inner.lua", "inner.lua"},
        {"FileName", fileName, "plain", "plain"},
        {"FileName", fileName, "dir/", ""},
        {"FilePath", filePath, "dir\\sub/file.ext", "dir\\"},  // the last '\' wins over a later '/'
        {"FilePath", filePath, "a/b/c.txt", "a/b/"},
        {"FilePath", filePath, "c.txt", ""},
        {"ParentPath", parentPath, "a/b/c/", "a/b/"},
        {"ParentPath", parentPath, "a\\b\\c", "a\\b\\"},
        {"ParentFolderName", parentFolder, "a/b/c.txt", "b"},
        {"ParentFolderName", parentFolder, "x/a\\b/c", "a"},  // a backslash is looked for first
        {"ParentFolderName", parentFolder, "c.txt", "c.txt"},
        {"Extension", extension, "a.b/c", "b/c"},
        {"Extension", extension, "model.d3dmesh", "d3dmesh"},
        {"Extension", extension, "noext", ""},
        {"FileNameWithoutExtension", stem, "dir/scene.tar.scene", "scene.tar"},
        {"FileNameWithoutExtension", stem, "dir.v2/readme", "readme"},
        {"SetExtension", InPlace([](String& s) { s.SetExtension(".d3dmesh"); }), "model", "model.d3dmesh"},
        {"SetExtension", InPlace([](String& s) { s.SetExtension("new"); }), "model.old", "model.new"},
        {"SetExtension", InPlace([](String& s) { s.SetExtension(nullptr); }), "model.old", "model."},
        {"RemoveExtension", InPlace([](String& s) { s.RemoveExtension(); }), "a.b.c", "a.b"},
        {"RemoveExtension", InPlace([](String& s) { s.RemoveExtension(); }), "abc", "abc"},
        {"KeepFirstExtension", InPlace([](String& s) { s.KeepFirstExtension(); }), "a.b.c.d", "a.b"},
        {"KeepFirstExtension", InPlace([](String& s) { s.KeepFirstExtension(); }), "a.b", "a.b"},
        {"RemoveQualifiers", InPlace([](String& s) { s.RemoveQualifiers(); }), "ns:a:name|x|leaf", "leaf"},
        {"RemoveQualifiers", InPlace([](String& s) { s.RemoveQualifiers(); }), "plain", "plain"},
        {"ReplaceBackslashes", InPlace([](String& s) { s.ReplaceBackslashes(); }), "a\\b\\c/d", "a/b/c/d"},
        {"ForwardSlashesToBackslashes", InPlace([](String& s) { s.ForwardSlashesToBackslashes(); }), "a/b\\c",
         "a\\b\\c"},
    });
    EXPECT_TRUE(String("a/b").HasPathSeparator());
    EXPECT_TRUE(String("a\\b").HasPathSeparator());
    EXPECT_FALSE(String("a!b").HasPathSeparator());
}

TEST(StringEdits, Table) {
    // Replacement moves past the text it has just put in: "banana" with a to aa ends as
    // "baanaanaa" and does not grow without end. Matches are taken from the left without overlap,
    // so "xxxxx" holds two pairs and a spare x. An empty search text changes nothing.
    // MakeFileNameSafe swaps character for character, keeping the length; the comma stays and the
    // space becomes an underscore.
    RunTable({
        {"RemoveSpaces", InPlace([](String& s) { s.RemoveSpaces(); }), " a b  c ", "abc"},
        {"RemoveChars", InPlace([](String& s) { s.RemoveChars(String("<>/")); }), "<b>bold</b>", "bboldb"},
        {"ReplaceAll", InPlace([](String& s) { s.ReplaceAll(String("a"), String("aa")); }), "banana",
         "baanaanaa"},
        {"ReplaceAll", InPlace([](String& s) { s.ReplaceAll(String("xx"), String("y")); }), "xxxxx", "yyx"},
        {"ReplaceAll", InPlace([](String& s) { s.ReplaceAll(String(""), String("y")); }), "abc", "abc"},
        {"ReplaceAllNoCase", InPlace([](String& s) { s.ReplaceAllNoCase(String("CAT"), String("dog")); }),
         "Cat cAt cat", "dog dog dog"},
        {"ReplaceAllNoCase", InPlace([](String& s) { s.ReplaceAllNoCase(String("ab"), String("AB")); }),
         "abab", "abab"},
        // Only the end of an occurrence is tested against the word characters.
        {"ReplaceWord", InPlace([](String& s) { s.ReplaceWord(String("cat"), String("dog")); }),
         "cat cats concat cat_x cat", "dog cats condog cat_x dog"},
        {"ReplaceWord", InPlace([](String& s) { s.ReplaceWord(String("cat"), String("dog"), "-"); }),
         "cat-x cat", "cat-x dog"},
        {"ReplaceWord", InPlace([](String& s) { s.ReplaceWord(String("a."), String("b")); }), "a.x a.",
         "bx b"},
        {"ReplaceSpacesWithUnderscores", InPlace([](String& s) { s.ReplaceSpacesWithUnderscores(); }),
         "a b c", "a_b_c"},
        {"MakeFileNameSafe", InPlace([](String& s) { s.MakeFileNameSafe(); }), "Map<int, A*>:\"?",
         "Map_int,_A_____"},
        {"EscapeBackslashes", InPlace([](String& s) { s.EscapeBackslashes(); }), "a\\b", "a\\\\b"},
        {"EscapeQuotes", InPlace([](String& s) { s.EscapeQuotes(); }), "say \"hi\"", "say \\\"hi\\\""},
        {"EncodeSpaces", InPlace([](String& s) { s.EncodeSpaces(); }), "a b  c", "a%20b%20%20c"},
        {"WithoutLast", [](String s) { return s.WithoutLast(2); }, "abcd", "ab"},
        {"WithoutLast", [](String s) { return s.WithoutLast(9); }, "abcd", ""},
    });
    EXPECT_TRUE(String("the cat sat").ContainsWord(String("cat")));
    EXPECT_FALSE(String("the cats sat").ContainsWord(String("cat")));
    // The search has to carry on after "cats" fails the word test, or the later "cat" would be
    // missed.
    EXPECT_TRUE(String("the cats cat").ContainsWord(String("cat")));
    // The second argument replaces the default word characters; with "-" in that set the word does
    // not end before "-x".
    EXPECT_FALSE(String("cat-x").ContainsWord(String("cat"), "-"));
    // Tabs and newlines separate words as spaces do, and the blanks at either end add no empty
    // words.
    EXPECT_EQ(String("  one two\tthree\n").CountWords(), 3);
    EXPECT_EQ(String("").CountWords(), 0);
}

TEST(StringRemoveDelimited, Table) {
    const struct {
        const char* input;
        const char* open;
        const char* close;
        // With collapse, the spaces on both sides of a removed part shrink to one, so "a   [x]
        // b" gives "a b". After a full stop both neighbouring spaces stay, as "a. [x] b" shows.
        // Without it the text around the part is left as it was.
        bool collapse;
        const char* expected;
    } cases[] = {
        {"a [x] b", "[", "]", true, "a b"},   {"a. [x] b", "[", "]", true, "a.  b"},
        {"a [x] b", "[", "]", false, "a  b"}, {"a   [x]   b", "[", "]", true, "a b"},
        {"[x] b", "[", "]", true, " b"},      {"a<b>x</b>c<i>y</i>", "<", ">", false, "axcy"},
        {"*a* b *c*", "*", "*", true, " b "}, {"no [close", "[", "]", true, "no [close"},
        {"keep", "", "]", true, "keep"},
    };
    // Equal open and close marks pair up in turn: in "*a* b *c*" the first two stars enclose a and
    // the next two enclose c, leaving " b ". An opening mark with no closing one, or an empty
    // opening mark, leaves the text unchanged.
    for (const auto& c : cases) {
        String s(c.input);
        s.RemoveDelimited(String(c.open), String(c.close), c.collapse);
        EXPECT_EQ(s, c.expected) << "'" << c.input << "'";
    }
}

TEST(MatchWildcard, Table) {
    const struct {
        const char* pattern;
        const char* text;
        // Mode 0 needs the pattern to cover the whole text. Mode 1 accepts a match anywhere, so
        // "abc" is found in "xxabcxx". Mode 2 allows text before the match but none after it, so
        // "xxabc" passes and "xxabcxx" fails.
        int mode;
        bool matches;
    } cases[] = {
        {"*.lua", "Boot.LUA", 0, true},
        {"*.lua", "boot.lua.bak", 0, false},
        {"a?c", "abc", 0, true},
        {"a?c", "a.c", 0, false},
        {"abc", "xxabcxx", 1, true},
        {"abc", "xxabcxx", 2, false},
        {"abc", "xxabc", 2, true},
        {"abc", "xxabcxx", 0, false},
        {"abc", "abc", 3, true},
        {"a*c", "abcx", 1, true},
        {"a*c", "abcx", 0, false},
        {"a*b*c", "aXbYbZc", 0, true},
        {"*", "", 0, true},
        {"", "", 0, true},
        {"", "x", 0, false},
        {"", "x", 1, true},
        {"a**", "a", 0, true},
        {"\xC3\x84*", "\xC3\xA4x", 0, false},  // bytes of 0x80 and above must be equal
        {"\xC3\x84*", "\xC3\x84x", 0, true},
    };
    // The null third argument sets no pattern end, so the pattern runs to its terminator. ASCII
    // case is ignored, a star may stand for nothing, and a question mark does not match a dot.
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text, nullptr, c.mode), c.matches)
            << "'" << c.pattern << "' '" << c.text << "' mode " << c.mode;
    // A pattern end inside the pattern stops it there.
    const char* pattern = "*.dlog;rest";
    // "*.dlog" is six characters, so the end pointer rests on the semicolon, which is itself not
    // part of the pattern.
    EXPECT_TRUE(MatchWildcard(pattern, "a.dlog", pattern + 6, 0));
    EXPECT_TRUE(String("*.LUA").WildcardMatch("x.lua"));
    // True means that the match failed: the c after "lua" is left over.
    EXPECT_TRUE(String("*.LUA").WildcardNoMatch(String("x.luac")));
}

// A leading minus marks a pattern that excludes, and it beats a match found earlier in the list:
// "temp.dlog" fits "*.dlog" but is still refused by "-temp*". A list with no including pattern, or
// an empty one, accepts names that are not excluded.
TEST(PatternList, Table) {
    const struct {
        const char* name;
        const char* list;
        // The mode applies to excluding patterns too: under mode 1 "-*.tmp" also catches
        // "a.tmp.bak", where the match is not at the end.
        int mode;
        bool matches;
        // Tells the two kinds of false apart: refused by a minus pattern, or simply matched by
        // none.
        bool excluded;
    } cases[] = {
        {"temp.dlog", "*.dlog;-temp*", 1, false, true},
        {"main.dlog", "*.dlog;-temp*", 1, true, false},
        {"a.txt", "-*.tmp", 1, true, false},
        {"a.tmp.bak", "-*.tmp", 1, false, true},
        {"anything", "", 1, true, false},
        {"x.lua", "*.dlog;;*.lua", 1, false, false},  // an empty pattern ends the list
        {"x.lua", "*.dlog;-;*.lua", 1, false, false},
        {"x.lua", "*.dlog;*.lua", 0, true, false},
        {"boot.lua", "scripts/*.lua", 3, true, false},  // mode 3 compares file names only
        {"boot.lua", "scripts/*.lua", 0, false, false},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so a result from the row before cannot carry over.
        bool excluded = false;
        EXPECT_EQ(MatchesPatternList(c.name, c.list, c.mode, &excluded), c.matches)
            << c.name << " " << c.list;
        EXPECT_EQ(excluded, c.excluded) << c.name << " " << c.list;
    }
    EXPECT_TRUE(String("Main.DLOG").MatchesPatternList(String("*.dlog"), 1));
}

TEST(Conversions, Guids) {
    GUID g{};
    ASSERT_TRUE(ParseGUID("0123ABCD-45ef-6789-aBcD-0123456789EF", g));
    EXPECT_EQ(g.Data1, 0x0123ABCDu);
    EXPECT_EQ(g.Data2, 0x45EF);
    EXPECT_EQ(g.Data3, 0x6789);
    // Data4 holds the last two groups as bytes in the order they are written, unlike the first
    // three fields, which are read as whole numbers.
    const uint8_t data4[8] = {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF};
    EXPECT_EQ(std::memcmp(g.Data4, data4, 8), 0);
    // 36 characters and the terminator.
    char text[37];
    ASSERT_TRUE(GUIDToString(g, text, sizeof(text)));
    EXPECT_STREQ(text, "0123abcd-45ef-6789-abcd-0123456789ef");
    // One byte short for the terminator, so the call fails instead of cutting the text.
    EXPECT_FALSE(GUIDToString(g, text, 36));
    EXPECT_FALSE(GUIDToString(g, nullptr, 64));
    // Characters past the 36th are ignored.
    EXPECT_TRUE(ParseGUID("0123abcd-45ef-6789-abcd-0123456789ef}trailing", g));

    // A 'g' in any digit position fails the parse.
    const String good("0123abcd-45ef-6789-abcd-0123456789ef");
    // The 36 characters less four hyphens leave 32 digit positions to try.
    for (size_t i = 0; i < good.size(); ++i) {
        if (good[i] == '-') continue;
        // A new copy on each pass keeps the fault to a single character, so a failure points at
        // position i.
        String bad(good);
        bad[i] = 'g';
        EXPECT_FALSE(ParseGUID(bad.c_str(), g)) << i;
    }
    EXPECT_FALSE(ParseGUID("0123abcd-45ef-6789-abcd-0123456789e", g));  // 35 characters
    EXPECT_FALSE(ParseGUID("0123abcd_45ef-6789-abcd-0123456789ef", g));
    EXPECT_FALSE(ParseGUID(nullptr, g));

    // The braces belong to this shape, though ParseGUID reads the text without them.
    EXPECT_TRUE(String("{0123abcd-45ef-6789-abcd-0123456789ef}").IsGuidFormat());
    EXPECT_TRUE(String("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}").IsGuidFormat());  // only the shape
    EXPECT_FALSE(String("0123abcd-45ef-6789-abcd-0123456789ef").IsGuidFormat());
    EXPECT_FALSE(String("{0123abcd-45ef-6789-abcd_0123456789ef}").IsGuidFormat());
}

TEST(Conversions, HexAndNumbers) {
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(BytesToHexString(bytes, 4), "000fa5ff");
    EXPECT_EQ(BytesToHexString(bytes, 0), "");
    unsigned char back[4] = {};
    // The count is in bytes, so 4 uses eight digits. Both letter cases are read, while
    // BytesToHexString writes lower case.
    ASSERT_TRUE(HexToBytes(back, "000FA5ff", 4));
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    // The nines show which bytes were written before the failure.
    unsigned char partial[3] = {9, 9, 9};
    EXPECT_FALSE(HexToBytes(partial, "01 203", 3));  // " 2" is not two digits
    EXPECT_EQ(partial[0], 0x01);                     // what was read stays written
    EXPECT_EQ(partial[1], 9);
    EXPECT_FALSE(HexToBytes(partial, "0", 1));  // the text ends inside a pair

    EXPECT_EQ(StringToUInt("ff", 16), 255u);
    EXPECT_EQ(StringToUInt("42", 10), 42u);
    EXPECT_EQ(StringToInt("-17", 10), -17);
    // In base 36 the letters go on from 9, so a is 10 and z is 35.
    EXPECT_EQ(StringToInt("z", 36), 35);
    EXPECT_EQ(StringToInt(nullptr, 10), 0);
}

TEST(Conversions, BoundedCopiesAndFormatting) {
    char buf[6];
    EXPECT_EQ(CopyStringBounded(buf, "abc", sizeof(buf)), 3u);
    EXPECT_STREQ(buf, "abc");
    // The result is the number of characters copied, not the length of the source: six bytes hold
    // five characters and the terminator.
    EXPECT_EQ(CopyStringBounded(buf, "abcdefgh", sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "abcde");
    // A null source still writes a terminator, which clears the text left by the previous call.
    EXPECT_EQ(CopyStringBounded(buf, nullptr, sizeof(buf)), 0u);
    EXPECT_STREQ(buf, "");

    char guard[8];
    std::memset(guard, 'G', sizeof(guard));
    // The size counts the terminator, so three digits fit. The result is what was stored, where
    // snprintf would return the full length, 6.
    EXPECT_EQ(FormatStringBounded(guard, 4, "%d", 123456), 3u);
    EXPECT_STREQ(guard, "123");
    // The terminator is at index 3, so index 4 is the first byte outside the size.
    EXPECT_EQ(guard[4], 'G');  // nothing past the given size
    EXPECT_EQ(FormatStringBounded(guard, 8, "%s-%d", "a", 1), 3u);
    EXPECT_STREQ(guard, "a-1");

    char dst[4] = {};
    EXPECT_EQ(CopyBytes(dst, "xyz", 3), dst);
    EXPECT_EQ(std::string(dst, 3), "xyz");

    EXPECT_EQ(FindNoCase("Hello World", "WORLD"), 6);
    EXPECT_EQ(FindNoCase("Hello", "xyz"), -1);
    // An empty search text is found at the start, not reported as missing.
    EXPECT_EQ(FindNoCase("Hello", ""), 0);
    // The second bytes, 0x84 and 0xA4, differ by 0x20 just as ASCII letter cases do, so folding
    // without a range check would wrongly match them.
    EXPECT_EQ(FindNoCase("\xC3\x84", "\xC3\xA4"), -1);
}

}  // namespace
