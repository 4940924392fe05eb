/*
 * Checks how styled text is broken into lines. Markup is tokenized into element spans, an
 * ElementSpanCursor hands out words from them, and WrapElements turns the words into text, image
 * and line break boxes. Describe flattens the boxes into a short string so that a whole layout can
 * be compared at once. The last tests go below that level, to the emission of one word and to the
 * rules on where a break may fall. The letters and kana used have an advance of 10, so a width can
 * be read as ten times a number of characters.
 */
#include "gameengine/render/text/textwrap.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/render/text/markup.h"
#include "render/textelementstest.h"

namespace textwrap_test {

using textelementstest::StyleWith;
using textelementstest::TestFont;
using textelementstest::TestTexture;

// Boxes as text: text boxes by their text, images as '#', line breaks as
// '/'; boxes on one line are separated by '|'.
std::string Describe(const InlineBoxList& boxes) {
    std::string out;
    // Starts as true so that the first box gets no separator. Text ab, an image, a break and text
    // cd come out as ab|#/cd, with no bar on either side of the slash.
    bool previousBreak = true;
    for (const Ptr<IInlineBox>& box : boxes) {
        if (box->IsLineBreak()) {
            out += '/';
            previousBreak = true;
            continue;
        }
        if (!previousBreak) out += '|';
        previousBreak = false;
        if (dynamic_cast<const ImageInlineBox*>(box.get())) {
            out += '#';
        } else {
            String text;
            box->GetText(text);
            out += text.c_str();
        }
    }
    return out;
}

// The members are initialized before the constructor body runs, so the font already has its ASCII
// glyphs when the body adds more.
class TextWrap : public ::testing::Test {
protected:
    TextWrap() {
        // Kana and punctuation of the Japanese cases, and one glyph wider than any line.
        for (uint32_t cp : {0x3042u, 0x3044u, 0x3046u, 0x3048u, 0x304Au, 0x3001u, 0x3002u, 0x3063u, 0x300Cu})
            mFont.Add(cp, 10.0f);
        mFont.Add(0x2588, 150.0f);
    }

    // A width of 0 turns wrapping off altogether, which is what the table rows with 0 rely on.
    std::string Wrap(const char* text, float width, bool trimLeading = true) {
        ElementSpanList spans;
        MarkupTokenizer::Tokenize(String(text), mStyle, spans);
        ElementSpanCursor cursor(spans);
        InlineBoxList boxes;
        WrapElements(trimLeading, width > 0.0f, width, cursor, boxes);
        return Describe(boxes);
    }

    // Order matters. The table comes first so that the font and texture register in it and are
    // destroyed before it, and mStyle comes last because it copies the handle that mFont has
    // filled in.
    propset_test::HandleTableScope mTable;
    TestFont mFont{"wrap.font"};
    TestTexture mIcon{"icon.d3dtx", 16, 8};
    TextStyle mStyle = StyleWith(mFont.mHandle);
};

// A line must stay strictly below its width. At 100, nine letters make 90 and a tenth would reach
// 100, so 25 letters split as 9, 9 and 7. After xx and a space, 30 is used, so six letters fit and
// six move on. At 55, ab and a space take 30 and cd. another 30, so the word moves whole, although
// cd without its full stop would have fitted. A carriage return followed by a line feed makes two
// breaks, not one.
TEST_F(TextWrap, BreaksLinesAtTheWidth) {
    // In the first kana row the third kana may not leave the full stop behind it. Two kana take
    // 20, the pair would make 40, so the line of 35 ends early; pair and next kana then make 30.
    // With the icon 16 wide, 20 + 16 = 36 fits in 40 and cd does not. The literal before cd is
    // split in two because c and d are hex digits and would otherwise be read as part of the
    // escape.
    const struct {
        const char* text;
        float width;
        bool trimLeading;
        const char* lines;
    } cases[] = {
        // Without a width only line feeds and carriage returns break.
        {"aaaa bbbb cccc dddd eeee ffff", 0, true, "aaaa bbbb cccc dddd eeee ffff"},
        {"aaaa\nbbbb\rcc", 0, true, "aaaa/bbbb/cc"},
        {"a\r\nb", 0, true, "a//b"},
        // 40 + 10 + 40 fit in 100; the next word starts a line without its space.
        {"aaaa bbbb cccc", 100, true, "aaaa bbbb/cccc"},
        {"aaaa bbbb cccc", 100, false, "aaaa bbbb/ cccc"},
        // Reaching the width exactly does not fit.
        {"aaaa bbbb", 90, true, "aaaa /bbbb"},
        {"aaaa bbbb", 91, true, "aaaa bbbb"},
        // A word as wide as the line is cut into pieces below the width.
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", 100, true, "aaaaaaaaa/aaaaaaaaa/aaaaaaa"},
        {"xx aaaaaaaaaaaa", 100, true, "xx aaaaaa/aaaaaa"},
        // A single character wider than the line is dropped.
        {"ab\xE2\x96\x88" "cd", 100, true, "abcd"},
        // A full stop stays with its word; a space is a break.
        {"ab cd.", 55, true, "ab /cd."},
        // Kana break anywhere, never before the ideographic full stop or
        // comma or a small kana, never after an opening bracket.
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x80\x82\xE3\x81\x88\xE3\x81\x8A", 35, true,
         "\xE3\x81\x82\xE3\x81\x84/\xE3\x81\x86\xE3\x80\x82\xE3\x81\x88/\xE3\x81\x8A"},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x80\x81", 35, true, "\xE3\x81\x82\xE3\x81\x84/\xE3\x81\x86\xE3\x80\x81"},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\xA3", 35, true, "\xE3\x81\x82\xE3\x81\x84/\xE3\x81\x86\xE3\x81\xA3"},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x80\x8C\xE3\x81\x86", 35, true, "\xE3\x81\x82\xE3\x81\x84/\xE3\x80\x8C\xE3\x81\x86"},
        // An image is a word of its own.
        {"ab<icon>cd", 40, true, "ab|#/cd"},
        {"ab<icon>cd", 0, true, "ab|#|cd"},
        // Leading white space of every line goes only with trimming.
        {"  ab", 0, true, "ab"},
        {"  ab", 0, false, "  ab"},
        {"aaaa  bbbb", 50, true, "aaaa/bbbb"},
        {"aaaa\n  bbbb", 0, true, "aaaa/bbbb"},
        {"aaaa\n  bbbb", 0, false, "aaaa/  bbbb"},
        {"", 100, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wrap(c.text, c.width, c.trimLeading), c.lines) << c.text << " at " << c.width;
}

// The attribute closes before the line feed, so the break lies in the span with scale 2 and the
// letter before it keeps 1. The font's line height of 20 times 2 gives the expected 40. A break
// box thus carries the height of its own style.
TEST_F(TextWrap, LineBreakBoxesTakeTheStyleOfTheirSpan) {
    ElementSpanList spans;
    MarkupTokenizer::Tokenize(String("a^glyphScale:2^\nb"), mStyle, spans);
    ElementSpanCursor cursor(spans);
    InlineBoxList boxes;
    WrapElements(true, false, 0.0f, cursor, boxes);
    // Stops the test here if the count is wrong, since the lines below index the boxes directly.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0]->GetStyle().mGlyphScale, 1.0f);
    EXPECT_TRUE(boxes[1]->IsLineBreak());
    EXPECT_EQ(boxes[1]->GetStyle().mGlyphScale, 2.0f);
    EXPECT_FLOAT_EQ(boxes[1]->GetHeight(), 40.0f);
}

// Empty spans stand before and between the filled ones. The result ab without a bar also shows
// that words from two spans of the same style end up in one text box.
TEST_F(TextWrap, CursorPassesOverEmptySpans) {
    ElementSpanList spans;
    spans.emplace_back(new TextElementSpan(mStyle));
    auto* a = new TextElementSpan(mStyle);
    a->mElements.emplace_back('a');
    spans.emplace_back(a);
    spans.emplace_back(new TextElementSpan(mStyle));
    auto* b = new TextElementSpan(mStyle);
    b->mElements.emplace_back('b');
    spans.emplace_back(b);
    ElementSpanCursor cursor(spans);
    InlineBoxList boxes;
    WrapElements(true, false, 0.0f, cursor, boxes);
    EXPECT_EQ(Describe(boxes), "ab");
    EXPECT_TRUE(cursor.AtEnd());

    ElementSpanList none;
    ElementSpanCursor empty(none);
    EXPECT_TRUE(empty.AtEnd());
    WordElements word;
    // The outputs start with values opposite to the expected ones, so the checks fail unless
    // NextWord writes them even when it has no word to give.
    float width = 1.0f;
    bool lineBreak = true;
    const TextStyle* style = nullptr;
    EXPECT_FALSE(empty.NextWord(0.0f, true, word, width, lineBreak, style));
    EXPECT_EQ(width, 0.0f);
    EXPECT_FALSE(lineBreak);
}

// The return value is the width that was skipped: a space and a tab at 10 each give 20, and
// without trimming it is 0. Only white space at the front goes; the space after the letter stays
// in both runs.
TEST_F(TextWrap, EmitWordSkipsLeadingWhiteSpaceWhenTrimming) {
    const TextElement elements[] = {TextElement(' '), TextElement('\t'), TextElement('a'), TextElement(' ')};
    WordElements word;
    // A word holds pointers to its elements and style, not copies, so the array and mStyle must
    // outlive it.
    for (const TextElement& e : elements) word.emplace_back(&e, &mStyle);
    for (bool trim : {true, false}) {
        InlineBoxList boxes;
        InlineBoxBuilder builder(boxes);
        EXPECT_EQ(EmitWord(word.data(), word.data() + word.size(), trim, builder), trim ? 20.0f : 0.0f);
        // The builder may still be holding text at this point, so it is flushed before the boxes
        // are read.
        builder.FlushText();
        EXPECT_EQ(Describe(boxes), trim ? "a " : " \ta ");
    }
}

// The rules depend on the order of the pair. An opening bracket forbids a break after it but
// allows one before it, and the ideographic full stop does the reverse. Latin letters hold
// together, kana may be parted, and a letter next to a kana may be parted from it on either side.
TEST(TextWrapRules, BreakOpportunities) {
    const struct {
        uint32_t before, after;
        bool canBreak;
    } cases[] = {
        {'a', 'b', false},       {'a', ' ', true},       {' ', 'a', true},        {'a', '\t', true},
        {'a', '\n', true},       {'\r', 'a', true},      {'a', '.', false},       {'.', 'a', false},
        {'a', 0x2019, false},    {0x3042, 0x3044, true}, {0x4E00, 0x4E01, true},  {'a', 0x3042, true},
        {0x3042, 'a', true},     {0x3042, 0x3002, false}, {0x3042, 0x3001, false}, {0x3042, 0x3063, false},
        {0x3042, 0x31F5, false}, {0x3042, 0xFF01, false}, {0x3042, 0x00BB, false}, {0x3042, ')', false},
        {0x300C, 0x3042, false}, {'(', 0x3042, false},   {0xFF08, 0x3042, false}, {0x00AB, 0x3042, false},
        {0x2014, 0x2014, false}, {0x3042, 0x300C, true},  {0x3002, 0x3042, true},
    };
    for (const auto& c : cases) {
        const TextElement before(c.before), after(c.after);
        EXPECT_EQ(CanBreakBetween(&before, &after), c.canBreak) << std::hex << c.before << " " << c.after;
    }
    // Images and the end of the text have no character to test, so a break is allowed there
    // whatever the neighbour is.
    const TextElement a('a');
    const ImageElement image;
    EXPECT_TRUE(CanBreakBetween(&a, nullptr)) << "at the end";
    EXPECT_TRUE(CanBreakBetween(&a, &image));
    EXPECT_TRUE(CanBreakBetween(&image, &a));
}

// Many rows sit at the edge of a range, such as 0x024F inside and 0x0250 outside, to catch a bound
// that is off by one. The quotation mark 0x2019 counts alone while both its neighbours do not,
// which keeps a word with an apostrophe whole.
TEST(TextWrapRules, WordScripts) {
    const struct {
        uint32_t cp;
        bool word;
    } cases[] = {
        {0x0000, true},   {0x024F, true},   {0x0250, false},  {0x0370, true},   {0x052F, true},  {0x0530, false},
        {0x0600, true},   {0x06FF, true},   {0x0750, true},   {0x077F, true},   {0x0780, false}, {0x08A0, true},
        {0x08FF, true},   {0x1E00, true},   {0x1FFF, true},   {0x2000, false},  {0x2018, false}, {0x2019, true},
        {0x201A, false},  {0x3042, false},  {0x4E00, false},  {0xFB50, true},   {0xFDFF, true},  {0xFE00, false},
        {0xFE70, true},   {0xFEFF, true},   {0xFF01, false},  {0x10E5F, false}, {0x10E60, true}, {0x10E7F, true},
        {0x1EE00, true},  {0x1EEFF, true},  {0x1EF00, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWordScript(c.cp), c.word) << std::hex << c.cp;
}

}  // namespace textwrap_test
