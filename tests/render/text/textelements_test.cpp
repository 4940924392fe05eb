/*
 * Checks the pieces that text layout is built from, without drawing anything. Characters and
 * images go into a builder, which gathers characters of equal style into one text box and gives
 * line breaks and images boxes of their own; the boxes then report width, height, descent and
 * their text. The expected numbers rest on the fixture's font, with an advance of 10, a line
 * height of 20 and a base of 16, and on its 16 by 8 icon. The UTF-8 encoder is tested apart,
 * without the fixture.
 */
#include "gameengine/render/text/textelements.h"

#include <gtest/gtest.h>

#include <string>

#include "render/textelementstest.h"

namespace textelements_test {

using textelementstest::StyleWith;
using textelementstest::TestFont;
using textelementstest::TestTexture;

// Returns a std::string so that a failed comparison prints readable text; being built from
// c_str(), it ends at the first zero byte.
std::string CodePoints(const TextInlineBox& box) {
    String text;
    box.GetText(text);
    return text.c_str();
}

// The order of the members matters: they are constructed from the top down, the style takes its
// handle from the font, and the handle table outlives the font and the texture on destruction.
class TextElements : public ::testing::Test {
protected:
    propset_test::HandleTableScope mTable;
    TestFont mFont{"elements.font"};
    TestTexture mIcon{"icon.d3dtx", 16, 8};
    TextStyle mWhite = StyleWith(mFont.mHandle);
};

TEST_F(TextElements, ElementsMeasureAndClassifyThemselves) {
    TextStyle wide = mWhite;
    wide.mGlyphScale = 2.0f;
    wide.mKerning = 1.5f;
    wide.mImageScale = 0.5f;
    const struct {
        uint32_t cp;
        bool lineBreak, whitespace;
    } cases[] = {{'a', false, false}, {' ', false, true}, {'\t', false, true}, {'\n', true, false},
                 {'\r', true, false}, {0x3000, false, false}};
    // Carriage return and line feed both break a line, and a break does not count as whitespace.
    // The ideographic space U+3000 is neither, so it is treated like a letter.
    for (const auto& c : cases) {
        const TextElement e(c.cp);
        EXPECT_EQ(e.IsLineBreak(), c.lineBreak) << c.cp;
        EXPECT_EQ(e.IsWhitespace(), c.whitespace) << c.cp;
    }
    EXPECT_FLOAT_EQ(TextElement('a').GetAdvance(mWhite), 10.0f);
    // Kerning is a factor on the advance and not an added distance: 10 * 2 * 1.5 = 30.
    EXPECT_FLOAT_EQ(TextElement('a').GetAdvance(wide), 30.0f);
    const ImageElement image(mIcon.mHandle, 3.0f);
    EXPECT_FALSE(image.IsLineBreak());
    EXPECT_FALSE(image.IsWhitespace());
    // An image follows the image scale alone, 16 * 0.5 = 8; glyph scale and kerning leave it as it
    // is.
    EXPECT_FLOAT_EQ(image.GetAdvance(wide), 8.0f);
    EXPECT_FLOAT_EQ(TextElement('a').GetAdvance(TextStyle()), 0.0f) << "no font measures nothing";
}

TEST_F(TextElements, SpansHoldTheirElementsAndReverseThem) {
    Ptr<TextElementSpan> span(new TextElementSpan(mWhite));
    for (uint32_t cp : {'a', 'b', 'c'}) span->mElements.emplace_back(cp);
    Ptr<IElementSpan> shared = span;
    // One reference for each Ptr: the span starts uncounted and the first Ptr brings it to 1. Both
    // point at the same object, so the reversal through the interface is a reversal of the one
    // span.
    EXPECT_EQ(span->mRefCount.load(), 2);
    EXPECT_EQ(shared->GetCount(), 3);
    // An index past the end or below zero yields null, so a caller may probe without checking the
    // count first.
    EXPECT_EQ(shared->GetElement(3), nullptr);
    EXPECT_EQ(shared->GetElement(-1), nullptr);
    shared->Reverse();
    EXPECT_EQ(static_cast<const TextElement*>(shared->GetElement(0))->mCodePoint, uint32_t('c'));
    EXPECT_EQ(static_cast<const TextElement*>(shared->GetElement(2))->mCodePoint, uint32_t('a'));
    EXPECT_FALSE(TextStyle::Differs(shared->GetStyle(), mWhite));
}

// A box ends when the style differs by value or when something other than a character arrives.
// Where the style record lives does not matter, and neither does the number of calls the
// characters came in.
TEST_F(TextElements, BuilderMergesCharactersOfOneStyle) {
    TextStyle red = mWhite;
    red.mTextColor = Color{1, 0, 0, 1};
    TextStyle redCopy = red;  // equal but another record: no new box

    InlineBoxList boxes;
    InlineBoxBuilder builder(boxes);
    for (uint32_t cp : {'H', 'e', 'l'}) builder.AddChar(cp, mWhite);
    builder.AddChar('l', mWhite);
    builder.AddChar('o', mWhite);
    builder.AddChar('a', red);
    builder.AddChar('b', redCopy);
    // Puts out the pending "ab" before its own box; without that the break would land ahead of the
    // text it follows.
    builder.AddLineBreak();
    builder.AddImage(mIcon.mHandle, 2.0f, mWhite);
    // No characters are pending by now, so both flushes must leave the list alone. An empty text
    // box from either would raise the count above 4.
    builder.FlushText();
    builder.FlushText();
    ASSERT_EQ(boxes.size(), 4u);

    auto* hello = dynamic_cast<TextInlineBox*>(boxes[0].get());
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(CodePoints(*hello), "Hello");
    EXPECT_EQ(hello->GetCharCount(), 5);
    EXPECT_FLOAT_EQ(hello->GetWidth(), 50.0f);
    EXPECT_FLOAT_EQ(hello->GetHeight(), 20.0f);
    EXPECT_EQ(hello->GetStyle().mTextColor, mWhite.mTextColor);

    auto* ab = dynamic_cast<TextInlineBox*>(boxes[1].get());
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(CodePoints(*ab), "ab");
    EXPECT_EQ(ab->GetStyle().mTextColor, red.mTextColor);
    EXPECT_TRUE(boxes[2]->IsLineBreak());
    EXPECT_EQ(boxes[2]->GetStyle().mTextColor, red.mTextColor) << "a break takes the current style";
    EXPECT_NE(dynamic_cast<ImageInlineBox*>(boxes[3].get()), nullptr);
}

TEST_F(TextElements, TextBeforeALineBreakKeepsItsOwnStyle) {
    TextStyle red = mWhite;
    red.mTextColor = Color{1, 0, 0, 1};
    InlineBoxList boxes;
    InlineBoxBuilder builder(boxes);
    builder.AddChar('a', mWhite);
    // The style changes while 'a' is still pending. The box for 'a' must keep the style it was
    // gathered under, and the break takes the new one.
    builder.SetStyle(red);
    builder.AddLineBreak();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->GetStyle().mTextColor, mWhite.mTextColor);
    EXPECT_EQ(boxes[1]->GetStyle().mTextColor, red.mTextColor);
}

TEST_F(TextElements, ALineBreakBeforeAnyStyleHasNoFontLine) {
    InlineBoxList boxes;
    InlineBoxBuilder builder(boxes);
    // Null until a style has been set or a character added, so callers have to check it; the
    // builder itself still accepts a break in this state and gives it a box without height.
    EXPECT_EQ(builder.GetCurrentStyle(), nullptr);
    builder.AddLineBreak();
    builder.FlushText();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0]->IsLineBreak());
    EXPECT_EQ(boxes[0]->GetHeight(), 0.0f);
    EXPECT_EQ(boxes[0]->GetDescent(), 0.0f);
}

TEST_F(TextElements, TrimmingRemovesExactlyTheTrailingSpacesWidth) {
    TextStyle style = mWhite;
    style.mGlyphScale = 1.3f;
    style.mKerning = 0.7f;
    // 10 * 1.3 * 0.7 = 9.1. A tab is as wide as a space, so one advance serves for both: the case
    // 'a', tab, space, tab loses 3 * 9.1 = 27.3.
    const float advance = TextInlineBox::MeasureCodePoint(style, ' ');
    const struct {
        std::vector<uint32_t> cps;
        const char* left;
        int32_t removed;
    } cases[] = {
        {{'a', 'b', ' ', ' '}, "ab", 2}, {{'a', '\t', ' ', '\t'}, "a", 3}, {{' ', 'a'}, " a", 0},
        {{' ', ' '}, "", 2},             {{}, "", 0},
    };
    for (const auto& c : cases) {
        TextInlineBox box(style, c.cps);
        const float before = box.GetWidth();
        const float removed = box.TrimTrailingWhitespace();
        EXPECT_FLOAT_EQ(removed, float(c.removed) * advance) << c.left;
        EXPECT_FLOAT_EQ(box.GetWidth(), before - removed) << c.left;
        EXPECT_EQ(CodePoints(box), c.left);
        EXPECT_EQ(box.TrimTrailingWhitespace(), 0.0f) << "trimming again removes nothing";
    }
}

TEST_F(TextElements, BoxesReportTheirLineMetrics) {
    TextStyle style = mWhite;
    style.mGlyphScale = 0.5f;
    style.mImageScale = 2.0f;
    const TextInlineBox text(mWhite, {'a'});
    const LineBreakInlineBox lineBreak(style);
    const ImageInlineBox image(style, mIcon.mHandle, 3.0f);

    // Text: line height 20, base 16, descent 4.
    EXPECT_FLOAT_EQ(text.GetDescent(), 4.0f);
    // The argument b is the descent of the line the box sits in. It lifts the text up to the
    // text's own descent of 4 and no further: b = 2 gives a top of 16 + 2 = 18, while 4 and 6 both
    // give 20. The bottom is 20 below the top.
    const struct {
        float b, top, bottom;
    } lines[] = {{2.0f, 18.0f, -2.0f}, {4.0f, 20.0f, 0.0f}, {6.0f, 20.0f, 0.0f}};
    for (const auto& c : lines) {
        EXPECT_FLOAT_EQ(text.GetTop(c.b), c.top) << c.b;
        EXPECT_FLOAT_EQ(text.GetBottom(c.b), c.bottom) << c.b;
    }

    // A line break: no width, no characters, a line feed, the line at its glyph scale.
    EXPECT_EQ(lineBreak.GetWidth(), 0.0f);
    // The break writes a line feed into the text yet counts no character, so text length and
    // character count differ by one for each break.
    EXPECT_EQ(lineBreak.GetCharCount(), 0);
    EXPECT_FLOAT_EQ(lineBreak.GetHeight(), 10.0f);
    EXPECT_FLOAT_EQ(lineBreak.GetDescent(), 2.0f);
    EXPECT_FLOAT_EQ(lineBreak.GetTop(0.0f), 8.0f);
    String breakText;
    lineBreak.GetText(breakText);
    EXPECT_EQ(std::string(breakText.c_str()), "\n");

    // An image: 16 x 8 at scale 2, offset 3 x 2; never a line's descent.
    EXPECT_EQ(image.GetDescent(), -1.0f);
    EXPECT_FLOAT_EQ(image.GetWidth(), 32.0f);
    EXPECT_FLOAT_EQ(image.GetHeight(), 16.0f);
    // Height, line descent, then the offset after scaling, 3 * 2 = 6. The bottom is the same sum
    // without the height: 4 + 6 = 10.
    EXPECT_FLOAT_EQ(image.GetTop(4.0f), 16.0f + 4.0f + 6.0f);
    EXPECT_FLOAT_EQ(image.GetBottom(4.0f), 10.0f);
    EXPECT_EQ(image.GetCharCount(), 1);
    String imageText;
    image.GetText(imageText);
    // One placeholder byte stands for the image, in step with its character count of 1.
    EXPECT_EQ(std::string(imageText.c_str()), "\x1b");
}

TEST_F(TextElements, ReversingTurnsOnlyTextBoxes) {
    TextInlineBox text(mWhite, {'a', 'b', 'c'});
    text.Reverse();
    EXPECT_EQ(CodePoints(text), "cba");
    ImageInlineBox image(mWhite, mIcon.mHandle, 1.0f);
    LineBreakInlineBox lineBreak(mWhite);
    image.Reverse();
    lineBreak.Reverse();
    EXPECT_FLOAT_EQ(image.GetWidth(), 16.0f);
    EXPECT_EQ(lineBreak.GetCharCount(), 0);
}

// The values sit on both sides of each change of length, such as 0x7FF with two bytes and 0x800
// with three. The leading "x" shows that the encoder appends and does not overwrite.
TEST(TextElementsUtf8, EncodesEveryLength) {
    const struct {
        uint32_t cp;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},           {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},  {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},  // beyond UTF-8: the replacement character
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        String out("x");
        AppendUtf8(out, c.cp);
        EXPECT_EQ(std::string(out.c_str()), std::string("x") + c.bytes) << c.cp;
    }
}

}  // namespace textelements_test
