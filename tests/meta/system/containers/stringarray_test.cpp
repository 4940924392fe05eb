// StringArray: String::Split into one, and SplitAtDelimiters.
#include "gameengine/meta/system/containers/stringarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StringSplit, Table) {
    // Quotes group a piece and are dropped, and blanks just inside them are trimmed. A quote that
    // is never closed stays as an ordinary character, and so does an apostrophe inside a word. The
    // two empty quoted pairs of the first row give a single empty piece.
    const struct {
        const char* input;
        const char* delimiters;  // null: the default set
        std::vector<const char*> expected;
    } cases[] = {
        {"one  two \"\" ''", nullptr, {"one", "two", ""}},
        {"  a\tb\r\nc  ", nullptr, {"a", "b", "c"}},
        {"", nullptr, {}},
        {"   ", nullptr, {}},
        {"say \" quoted text \" done", nullptr, {"say", "quoted text", "done"}},
        {"x 'single one' y", nullptr, {"x", "single one", "y"}},
        {"open \"never closed", nullptr, {"open", "\"never closed"}},
        {"last '", nullptr, {"last", "'"}},
        {"a,b, c ,,d", ",", {"a", "b", "c", "d"}},
        {"it's fine", nullptr, {"it's", "fine"}},
    };
    for (const auto& c : cases) {
        StringArray out;
        if (c.delimiters)
            String(c.input).Split(out, String(c.delimiters));
        else
            String(c.input).Split(out);
        // Stops on a wrong count, because the loop below indexes the expected pieces by the
        // positions of the actual ones.
        ASSERT_EQ(out.GetSize(), int(c.expected.size())) << "'" << c.input << "'";
        for (int i = 0; i < out.GetSize(); ++i)
            EXPECT_EQ(out[i], c.expected[size_t(i)]) << "'" << c.input << "' #" << i;
    }
}

TEST(StringArray, SplitAtDelimitersSkipsEmptyPieces) {
    const StringArray pieces = SplitAtDelimiters(String(";;a;b,,c;"), ";,");
    ASSERT_EQ(pieces.GetSize(), 3);
    EXPECT_EQ(pieces[0], String("a"));
    EXPECT_EQ(pieces[1], String("b"));
    EXPECT_EQ(pieces[2], String("c"));
    EXPECT_EQ(SplitAtDelimiters(String(";;;"), ";").GetSize(), 0);
    // Null means no delimiters here, so "a b" stays in one piece; Split without delimiters would
    // cut it at the blank.
    EXPECT_EQ(SplitAtDelimiters(String("a b"), nullptr).GetSize(), 1);
}

}  // namespace
