// Display-text annotations: the range family (case-folded delimiters, spaces
// untouched) and the strip family (exact delimiters, spaces collapsed, trimmed).
#include "gameengine/dialog/base/displaytext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace displaytext_test {

// Copies the found ranges into standard pairs, which EXPECT_EQ can compare and print. Both ends
// are inclusive and cover the delimiters: in "a [x] b [yy]" the first range is 2 to 4, from '[' to
// ']'.
std::vector<std::pair<int32_t, int32_t>> Ranges(const char* text, const char* open, const char* close) {
    DCArray<Range> out;
    FindDelimitedRanges(text, out, open, close);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < out.GetSize(); ++i)
        pairs.emplace_back(out[i].mFirst, out[i].mLast);
    return pairs;
}

TEST(DisplayTextStrip, CutsCollapseTheSpacesAroundThemAndTrim) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Cutting "[aside]" from "one [aside] two" would leave two spaces, which become one. In the
    // nested case the cut runs from the first '[' to the first ']', so " rest] b" remains and its
    // unmatched ']' is kept as text.
    const Case cases[] = {
        {"one [aside] two", "one two"},
        {"Done. [beat] Next", "Done.  Next"},  // two spaces stay after a full stop
        {"[start] text", "text"},
        {"text [end]", "text"},
        {"a[x]b", "ab"},                            // no spaces around: none added
        {"a [outer [inner] rest] b", "a rest] b"},  // the first close ends the cut
        {"open [ without close", "open [ without close"},
        {"close ] without open", "close ] without open"},
        {"a\t[x]\tb", "a\t\tb"},  // tabs are not collapsed
        {"  [x] [y]  ", ""},
        {"Hi [A] there [B] you", "Hi there you"},
    };
    for (const Case& c : cases) {
        // The strip functions change the string in place, so each case works on its own copy.
        String s(c.in);
        StripBracketedText(s);
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
    // One call removes both braces and brackets here, while StripBracedText below leaves the
    // brackets alone.
    String both("Say {emote:smile} it [quietly] now");
    StripDirectorsComments(both);
    EXPECT_STREQ(both.c_str(), "Say it now");
    String braced("{a} keep [this]");
    StripBracedText(braced);
    EXPECT_STREQ(braced.c_str(), "keep [this]");
}

TEST(DisplayTextRanges, FindExtractAndRemoveSegmentsOnce) {
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Ranges("a [x] b [yy]", "[", "]"), (P{{2, 4}, {8, 11}}));
    EXPECT_EQ(Ranges("a [o [i] r] b", "[", "]"), (P{{2, 7}}));  // no nesting
    EXPECT_EQ(Ranges("open [ only", "[", "]"), P{});
    EXPECT_EQ(Ranges("xAy<<z>>Bw", "a", "b"), (P{{1, 8}}));  // delimiters without ASCII case
    // With delimiters of several characters the range ends on the last character of the closing
    // one, index 5 here.
    EXPECT_EQ(Ranges("x<!c!>y", "<!", "!>"), (P{{1, 5}}));

    DCArray<String> inner;
    DCArray<Range> ranges;
    ExtractDelimitedText(String("[] [ab ] {no}"), inner, "[", "]", &ranges);
    // The ASSERT guards the indexing below.
    ASSERT_EQ(inner.GetSize(), 2);
    EXPECT_STREQ(inner[0].c_str(), "");     // adjacent delimiters
    EXPECT_STREQ(inner[1].c_str(), "ab ");  // untrimmed
    EXPECT_EQ(ranges.GetSize(), 2);

    // Unlike the strip family, removal keeps the spaces on both sides of a cut, so two stay after
    // "one" and one stays at the end.
    EXPECT_STREQ(RemoveDelimitedSegments(String("one [a] two [b]"), "[", "]").c_str(), "one  two ");
    // A null delimiter matches nothing and the text comes back whole.
    EXPECT_STREQ(RemoveDelimitedSegments(String("keep [a]"), nullptr, "]").c_str(), "keep [a]");
    // Ranges count positions in the original text, not in the text already shortened: 0 to 1 takes
    // "ab" and 4 to 5 takes "ef". Applied after the first cut, 4 to 5 would hit "g" instead.
    DCArray<Range> cut;
    cut.PushBack(Range{0, 1});
    cut.PushBack(Range{4, 5});
    EXPECT_STREQ(RemoveRanges(String("abcdefg"), cut).c_str(), "cdg");
}

// The inner texts' list, when full, grows by its capacity and at least by 10.
TEST(DisplayTextRanges, TheInnerTextsGrowByTheirCapacityAtLeastTen) {
    struct Case {
        int32_t segments;
        int32_t startCapacity;
        int32_t capacity;
    };
    // From 0 the first text makes room for 10, and the eleventh adds 10 more for 20. From 2 the
    // third text adds the minimum of 10, giving 12, where plain doubling would give 4.
    for (const Case& c : {Case{1, 0, 10}, Case{11, 0, 20}, Case{3, 2, 12}}) {
        String text;
        for (int32_t i = 0; i < c.segments; ++i)
            text += "{x}";
        DCArray<String> inner;
        ASSERT_TRUE(inner.Resize(c.startCapacity));
        ExtractDelimitedText(text, inner, "{", "}");
        EXPECT_EQ(inner.GetSize(), c.segments);
        EXPECT_EQ(inner.GetCapacity(), c.capacity) << c.segments << " segments from " << c.startCapacity;
    }
}

TEST(DisplayTextKeys, SplitJoinAndIntValues) {
    struct Split {
        const char* text;
        bool both;
        const char* key;
        const char* value;
    };
    // Only the first colon splits, and spaces around key and value are trimmed. True does not
    // promise a key, as "   : 5" shows, and false may still set one, as "k:" does.
    const Split splits[] = {
        {":", false, "", ""},        {"   : 5", true, "", "5"}, {"nokey", false, "", ""},
        {" k : v ", true, "k", "v"}, {"k:", false, "k", ""},    {"a:b:c", true, "a", "b:c"},
    };
    for (const Split& c : splits) {
        // The old contents show that both outputs are overwritten even when the split answers
        // false.
        String k("old"), v("old");
        EXPECT_EQ(SplitKeyValue(String(c.text), k, v), c.both) << c.text;
        EXPECT_STREQ(k.c_str(), c.key) << c.text;
        EXPECT_STREQ(v.c_str(), c.value) << c.text;
    }
    EXPECT_STREQ(JoinKeyValue(String("len"), String("3")).c_str(), "len:3");

    struct IntCase {
        const char* text;
        int32_t value;
    };
    // The answer -1 means that no usable value was found. The key matches without case, and a
    // number too large for 32 bits stops at INT32_MAX.
    const IntCase ints[] = {
        {"line {Len: 12} rest", 12},
        {"{len:0}", 0},
        {"{len:00}", -1},         // zero that is not the single character
        {"{len:1} {LEN:2}", -1},  // given twice
        {"{len:-1}", -1},         // indistinguishable from none
        {"{other:4}", -1},
        {"{len: 7abc}", 7},  // the rest ignored
        {"{len:x}", -1},
        {"{len:99999999999}", INT32_MAX},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(FindDelimitedIntValue(String(c.text), String("len"), "{", "}"), c.value) << c.text;
    // The text does hold a matching segment, so -1 here comes from the empty key and, below, from
    // the null delimiter.
    EXPECT_EQ(FindDelimitedIntValue(String("{len:3}"), String(), "{", "}"), -1);
    EXPECT_EQ(FindDelimitedIntValue(String("{len:3}"), String("len"), nullptr, "}"), -1);
}

}  // namespace displaytext_test
