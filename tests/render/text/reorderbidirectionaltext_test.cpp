// Bidirectional text put into drawing order: mixed right-to-left and
// left-to-right lines with numbers and brackets against the visual order of
// the Unicode bidirectional algorithm.
#include "gameengine/render/text/reorderbidirectionaltext.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/render/text/textelements.h"

namespace reorderbidirectionaltext_test {

// The cases are written with capitals A to F standing for the Hebrew letters
// alef to vav (right to left) and '~' for the right-to-left mark; everything
// else is itself.
String Hebrew(const std::string& plain) {
    String out;
    for (char c : plain) {
        if (c >= 'A' && c <= 'F')
            AppendUtf8(out, 0x05D0 + uint32_t(c - 'A'));
        else if (c == '~')
            AppendUtf8(out, 0x200F);
        else
            out.push_back(c);
    }
    return out;
}

TEST(ReorderBidirectionalText, GivesTheVisualOrderOfTheBidirectionalAlgorithm) {
    const struct {
        const char* logical;
        const char* visual;
    } cases[] = {
        {"", ""},
        {"abc def", "abc def"},  // left to right only: unchanged
        {"ABC", "CBA"},
        {"ABC DEF", "FED CBA"},
        {"ABC 123", "123 CBA"},  // numbers keep their own order
        {"ABC 12.5 DE", "ED 12.5 CBA"},
        {"abc ABC def", "abc CBA def"},  // a first strong letter from the left: left to right
        {"abc ABC 123", "abc 123 CBA"},  // the number joins the right-to-left run
        {"ABC abc DEF", "FED abc CBA"},
        {"ABC (abc) DE", "ED (abc) CBA"},  // brackets mirrored on the right-to-left run
        {"abc (ABC) def", "abc (CBA) def"},
        {"A(B)C", "C(B)A"},
        {"A [1-2] B", "B [1-2] A"},
        {"(1)", "(1)"},                // no strong letter: right to left, and mirrored
        {"A~B", "BA"},                 // direction marks have no glyph and are left out
        {"abc\nABC\n", "abc\nCBA\n"},  // every line is a paragraph of its own
        {"AB\r\nCD", "BA\r\nDC"},      // a carriage return stays at the end of its line
    };
    for (const auto& c : cases) {
        const String visual = ReorderBidirectionalText(Hebrew(c.logical));
        EXPECT_EQ(std::string(visual.c_str()), std::string(Hebrew(c.visual).c_str())) << c.logical;
    }
}

TEST(ReorderBidirectionalText, MovesBytesThatAreNoUtf8AsTheyAre) {
    // A stray continuation byte, one that reads as U+00AB (a mirrored
    // bracket, were it UTF-8), an overlong '(' and a cut sequence are not
    // rewritten or mirrored, only moved.
    const String logical = Hebrew("AB") + String("\x80\xAB") + Hebrew(" C") + String("\xC0\xA8\xE2\x82");
    const String visual = ReorderBidirectionalText(logical);
    const String expected = String("\xE2\x82\xC0\xA8") + Hebrew("C ") + String("\xAB\x80") + Hebrew("BA");
    EXPECT_EQ(std::string(visual.c_str(), visual.size()), std::string(expected.c_str(), expected.size()));
}

// Arabic letters joined as their neighbours allow, in drawing order: each in
// its presentation form, lam and alef as one ligature.
TEST(ReorderBidirectionalText, ShapesArabicLettersByTheirJoiningNeighbours) {
    const auto text = [](std::initializer_list<uint32_t> codePoints) {
        String out;
        for (uint32_t cp : codePoints)
            AppendUtf8(out, cp);
        return std::string(out.c_str(), out.size());
    };
    const struct {
        const char* what;
        std::string logical;
        std::string visual;
    } cases[] = {
        {"beh alone is isolated", text({0x0628}), text({0xFE8F})},
        {"beh beh: initial then final", text({0x0628, 0x0628}), text({0xFE90, 0xFE91})},
        {"beh beh beh: the middle one medial", text({0x0628, 0x0628, 0x0628}), text({0xFE90, 0xFE92, 0xFE91})},
        {"alef joins only the letter before it", text({0x0628, 0x0627, 0x0628}), text({0xFE8F, 0xFE8E, 0xFE91})},
        {"lam alef is one ligature", text({0x0644, 0x0627}), text({0xFEFB})},
        {"a space breaks the joining", text({0x0628, 0x20, 0x0628}), text({0xFE8F, 0x20, 0xFE8F})},
        {"Latin is left alone", std::string("ab"), std::string("ab")},
    };
    for (const auto& c : cases) {
        const String visual = ReorderBidirectionalText(String(c.logical.c_str()));
        EXPECT_EQ(std::string(visual.c_str(), visual.size()), c.visual) << c.what;
    }
}

}  // namespace reorderbidirectionaltext_test
