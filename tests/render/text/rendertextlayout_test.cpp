// The text object's layout with a font of fixed metrics: UTF-8 reading, break
// opportunities, measures, page tables, reveal, glyph quads and the
// background box, the line split, the glyph-limit and page-count mends, the
// font's page textures, builds of several layouts in turn and within a build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/render/text/glyphcache.h"
#include "render/rendertexttest.h"
#include "render/rendertest.h"

namespace rendertextlayout_test {

using rendertexttest::TestFont;
using rendertexttest::VectorTarget;

// Gives each test a layout, a fixed-metric font and a vertex target of its own, since gtest builds
// a new fixture object per test. Tests write the layout's members directly, call a measure, page
// or build method, then read back the members and the target's float arrays. The expected numbers
// show the metrics: 10 units of advance a character and 16 a line. The empty-character switch is
// static and outlives the fixture, so it alone needs resetting.
class TextLayout : public ::testing::Test {
protected:
    // A line limit of 0 means no limit, so a test that does not set one gets its whole text on one
    // page.
    void SetUp() override {
        mLayout.mpLayoutFont = &mFont;
        mLayout.mMaxLines = 0;
    }
    // Runs after a failed assertion too, so a test that turned the switch on cannot change the
    // bounds a later test expects.
    void TearDown() override { RenderTextLayout::SetRenderEmptyChars(false); }
    // The flag is added to those already set. A test that also wants an alignment must assign
    // mFlags before this call, as a later plain assignment would drop the wrap.
    void Wrap(float width) {
        mLayout.mWrapWidth = width;
        mLayout.mFlags |= eTextFlag_Wrap;
    }
    // Copies the page table into a std::vector to compare it with a literal. The entries are byte
    // offsets of the page starts, closed by the text's length, so n pages give n + 1 entries.
    std::vector<int32_t> Pages(const char* text) {
        mLayout.BuildPages(String(text));
        return std::vector<int32_t>(mLayout.mPageStarts.begin(), mLayout.mPageStarts.end());
    }
    // Declared before the layout that points to it, so it is destroyed after the layout.
    TestFont mFont;
    RenderTextLayout mLayout;
    VectorTarget mTarget;
};

// A malformed sequence is not skipped as a whole: each of its bytes is read as one character of
// value 0, so the three bytes of an encoded surrogate give three zeros. In the wrong-form case the
// literal is split after \xE4 because A and B are hex digits and would otherwise be taken into the
// escape.
TEST_F(TextLayout, ReadsUtf8AndRejectsEachBadByteAsCodePointZero) {
    const struct {
        const char* bytes;
        bool unicode;
        std::vector<uint32_t> chars;
    } cases[] = {
        {"A\xC3\xA9", true, {0x41, 0xE9}},
        {"\xF0\x9F\x98\x80", true, {0x1F600}},
        {"\xC0\xAF", true, {0, 0}},                // overlong
        {"\xED\xA0\x80", true, {0, 0, 0}},         // surrogate
        {"\xF4\x90\x80\x80", true, {0, 0, 0, 0}},  // above U+10FFFF
        {"\xE4\xB8", true, {0, 0}},                // cut
        {"\xFF", true, {0}},
        {"\xE4"
         "AB",
         true,
         {0, 'A', 'B'}},                    // a following byte of the wrong form
        {"\xC3\xA9", false, {0xC3, 0xA9}},  // a byte font
    };
    for (const auto& c : cases) {
        // Decoding follows the font: the same bytes C3 A9 are one character, E9, with a Unicode
        // font and two characters with a byte font.
        mFont.mbUnicode = c.unicode;
        const String text(c.bytes);
        std::vector<uint32_t> read;
        // ReadChar reports where the following character starts, and the loop relies on that being
        // past pos even for a bad byte. Otherwise it would not end.
        for (size_t pos = 0, next = 0; pos < text.size(); pos = next)
            read.push_back(mLayout.ReadChar(text, pos, &next));
        EXPECT_EQ(read, c.chars) << c.bytes;
        // The count has to agree with the reading loop, bad bytes included, as both walk the same
        // text.
        EXPECT_EQ(mLayout.CountChars(text), int32_t(c.chars.size())) << c.bytes;
    }
}

// The pair is (last character of the line, first of the next). A closing mark such as U+3002 or a
// small kana may not start a line, an opening bracket may not end one, and two U+2014 dashes stay
// together. A Latin letter after a CJK character may start a line, but not one after another Latin
// letter.
TEST_F(TextLayout, BreaksLatinOnlyBeforeWhiteSpaceAndCjkBetweenCharactersWithTheKinsokuSets) {
    const struct {
        uint32_t a, b;
        bool can;
    } cases[] = {
        {'a', ' ', true},        {'a', '\n', true},       {'a', '\t', true},       {'a', 'b', false},
        {'a', '.', false},       {0x4E00, 0x4E01, true},  {0x4E00, 0x3002, false}, {0x4E00, 0x31F5, false},
        {'(', 0x4E00, false},    {0x300C, 0x4E00, false}, {0x4E00, 'a', true},     {0x2014, 0x2014, false},
        {0x4E00, 0xFF60, false}, {0xFF5F, 0x4E00, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderTextLayout::CanBreakLineBetween(c.a, c.b), c.can) << std::hex << c.a << " " << c.b;
}

TEST_F(TextLayout, MeasuresWordsLinesAndTheHeightOfLinesMinusTwo) {
    const String text("ab cd");
    EXPECT_FLOAT_EQ(mLayout.MeasureLine(text, 0), 50.0f);
    // The word measured from offset 2 is " cd", three characters of 10 units. From offset 0 it
    // ends before the space, which gives 20.
    EXPECT_FLOAT_EQ(mLayout.MeasureNextWord(text, 2), 30.0f) << "leading spaces count";
    EXPECT_FLOAT_EQ(mLayout.MeasureNextWord(text, 0), 20.0f);
    const struct {
        const char* text;
        float height;
    } heights[] = {{"a", -16.0f}, {"a\nb", 0.0f}, {"a\nb\nc", 16.0f}};
    for (const auto& h : heights)
        EXPECT_FLOAT_EQ(mLayout.MeasureHeight(String(h.text)), h.height) << h.text;
    mLayout.mKerning = 2.0f;
    // Kerning acts as a factor on the advance, not as an added distance: 5 characters * 10 * 2 =
    // 100. It goes back to 1 before the wrapped measures.
    EXPECT_FLOAT_EQ(mLayout.MeasureLine(text, 0), 100.0f);
    mLayout.mKerning = 1.0f;
    // Wrapped at 35 the line stops before "b": the look-ahead at a break adds
    // the next word to the width so far, which does not hold "b" yet.
    Wrap(35.0f);
    EXPECT_FLOAT_EQ(mLayout.MeasureLine(text, 0), 10.0f);
    EXPECT_FLOAT_EQ(mLayout.MeasureHeight(text), 0.0f) << "two lines";
    // Without a font every measure is 0 and the split one line.
    mLayout.mpLayoutFont = nullptr;
    EXPECT_FLOAT_EQ(mLayout.MeasureLine(text, 0), 0.0f);
    // A null list asks for the number of lines only.
    EXPECT_EQ(mLayout.SplitLines(nullptr, text), 1u);
    EXPECT_EQ(mLayout.CountChars(String("\xC3\xA9")), 2) << "bytes without a font";
}

// With a limit of 2, "a\nb\nc\nd\ne" gives pages at bytes 0, 4 and 8 and the end at 9, each line
// feed staying on the page it ends. The limit counts only when wrapping is on: without the flag
// the same text is one page. The space in "ab cd" stays with the first page, so the second starts
// at byte 3, and an empty text still has one page, {0, 0}.
TEST_F(TextLayout, PageTablesFollowTheLineLimit) {
    const struct {
        const char* text;
        bool wrap;
        float width;
        int32_t lines;
        std::vector<int32_t> pages;
    } cases[] = {
        {"a\nb\nc\nd\ne", true, 1000.0f, 2, {0, 4, 8, 9}},
        {"a\nb\nc\nd\ne", false, 0.0f, 2, {0, 9}},
        {"a\n\nb\nc", true, 1000.0f, 1, {0, 3, 5, 6}},  // two line feeds end one line
        {"ab cd", true, 35.0f, 1, {0, 3, 5}},
        {"ab cd", true, 35.0f, 0, {0, 5}},
        {"", true, 35.0f, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        // All three settings are written for every case, so no case inherits a flag or limit from
        // the one before.
        mLayout.mFlags = c.wrap ? uint32_t(eTextFlag_Wrap) : 0u;
        mLayout.mWrapWidth = c.width;
        mLayout.mMaxLines = c.lines;
        EXPECT_EQ(Pages(c.text), c.pages) << c.text << " limit " << c.lines;
    }
}

// Without a controller the share shown is percent * speed, so 0.5 at speed 2 shows all ten. With
// one it is time * speed / (length - 0.75): for a length of 2.75, 0.2 s at speed 5 is 1 of 2
// seconds, hence five glyphs. A length of exactly 0.75 leaves no time to reveal in, and the whole
// text shows at once.
TEST_F(TextLayout, RevealsByPercentOrByTheControllerWithinItsLengthLessThreeQuartersOfASecond) {
    const String text("abcdefghij");
    const struct {
        float percent, speed, length, time;
        int32_t revealed;
    } cases[] = {
        {0.5f, 1.0f, 0.0f, 0.0f, 5},   {0.5f, 2.0f, 0.0f, 0.0f, 10},  {1.0f, 1.0f, 0.75f, 0.0f, 10},
        {1.0f, 1.0f, 2.75f, 1.0f, 5},  {1.0f, 1.0f, 2.75f, 2.0f, 10}, {1.0f, 5.0f, 2.75f, 0.2f, 5},
        {1.0f, 5.0f, 2.75f, 0.4f, 10}, {0.0f, 1.0f, 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        mLayout.mPercentToDisplay = c.percent;
        mLayout.mPlaybackSpeed = c.speed;
        // A length of 0 in the table stands for no controller, so the one from the case before has
        // to go.
        mLayout.mpPlaybackController = nullptr;
        if (c.length > 0.0f) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetLength(c.length);
            controller->SetTime(c.time);
            mLayout.mpPlaybackController = controller;
        }
        // The build comes before the count because it assigns each character the texture page that
        // the count is filtered by.
        mLayout.BuildGeometry(nullptr, text, &mTarget);
        EXPECT_EQ(mLayout.CountRevealedGlyphs(text, 0), c.revealed)
            << c.percent << " " << c.speed << " " << c.length << " " << c.time;
    }
    mLayout.mpPlaybackController = nullptr;
}

TEST_F(TextLayout, ProgressPageFollowsTheControllerAndIsZeroWithoutOne) {
    const String text("a\nb\nc\nd\ne");
    Wrap(1000.0f);
    mLayout.mMaxLines = 2;
    EXPECT_EQ(mLayout.ComputeProgressPage(text), 0);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(10.75f);
    mLayout.mpPlaybackController = controller;
    const struct {
        float time;
        int32_t page;
    } cases[] = {{0.0f, 0}, {4.0f, 0}, {5.0f, 1}, {9.0f, 2}, {10.75f, 2}};
    for (const auto& c : cases) {
        // The layout holds this same controller, so moving its time is enough. Nothing is rebuilt
        // between the calls.
        controller->SetTime(c.time);
        EXPECT_EQ(mLayout.ComputeProgressPage(text), c.page) << c.time;
    }
    mLayout.mpPlaybackController = nullptr;
}

// A vertex is five floats, x, y, z, u, v, and a glyph four vertices, so two glyphs make 8 vertices
// and 40 floats. The skew puts the v = 0 corners 2 units to the right of the v = 1 corners, x = 2
// over x = 0, and the second glyph repeats the first one 10 units on.
TEST_F(TextLayout, QuadsCarrySkewOffsetsAndTheGlyphRectangle) {
    mLayout.mFlags = eTextFlag_Left;
    mLayout.mSkew = 1.0f;
    mLayout.BuildGeometry(nullptr, String("ab"), &mTarget);
    ASSERT_EQ(mLayout.mGlyphVertexCount, 8u);
    ASSERT_EQ(mTarget.mGlyphs.size(), 40u);
    // Middle: the block starts at half the height measure (-8), the line's top at y + R = 8.
    const float u0 = 1.0f / 16.0f, u1 = 2.0f / 16.0f, w0 = 2.0f / 16.0f, w1 = 3.0f / 16.0f;
    // One row a glyph, with the corners in the order top left, bottom left, bottom right, top
    // right. The index pattern relies on this order.
    const std::vector<float> expected = {
        2,  6, 0, u0, 0, 0,  -6, 0, u0, 1, 8,  -6, 0, u1, 1, 10, 6, 0, u1, 0,
        12, 6, 0, w0, 0, 10, -6, 0, w0, 1, 18, -6, 0, w1, 1, 20, 6, 0, w1, 0,
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(mTarget.mGlyphs[i], expected[i]) << i;
    // Index ends count indices, six a quad, so two quads on page 0 end at 12.
    EXPECT_EQ(mLayout.mTexturePageIndexEnds[0], 12);
    EXPECT_EQ(mLayout.mCharTexturePages, (std::vector<int32_t>{0, 0}));
    EXPECT_FALSE(mLayout.mbLayoutDirty);
}

// Without a Top or Bottom flag the block is centred vertically. The bounds are stored as min x,
// min y, max x, max y, which is why the checks read 0, 2, 1, 3.
TEST_F(TextLayout, AlignmentPlacesTheLineAndTheBlock) {
    const struct {
        uint32_t flags;
        float minX, maxX, minY, maxY;
    } cases[] = {
        {eTextFlag_Centered, -10, 10, -8, 4},               // [-w/2, w/2]
        {eTextFlag_Left | eTextFlag_Bottom, 0, 20, 0, 12},  // the bottom-aligned line starts at 0
        {eTextFlag_Right | eTextFlag_Top, -20, 0, -16, 0},  // the box starts at 0
    };
    for (const auto& c : cases) {
        mLayout.mFlags = c.flags;
        mLayout.BuildGeometry(nullptr, String("ab"), &mTarget);
        EXPECT_FLOAT_EQ(mLayout.mBounds[0], c.minX) << c.flags;
        EXPECT_FLOAT_EQ(mLayout.mBounds[2], c.maxX) << c.flags;
        EXPECT_FLOAT_EQ(mLayout.mBounds[1], c.minY) << c.flags;
        EXPECT_FLOAT_EQ(mLayout.mBounds[3], c.maxY) << c.flags;
    }
}

// The twelve vertices are x, y pairs. The extrusion moves the sides out by 2 and the top and
// bottom by 3 but leaves the corners cut: there are points at (-2, 4) and (0, 7), none at (-2, 7).
// The bounds include the extrusion, so the minimum x is -2 and the maximum y is 4 + 3 = 7.
TEST_F(TextLayout, TheBackgroundBoxHasTwelveBevelledVerticesAndGrowsToTheMinimumSize) {
    mLayout.mFlags = eTextFlag_Left | eTextFlag_Background;
    mLayout.mExtrudeX = 2.0f;
    mLayout.mExtrudeY = 3.0f;
    mLayout.BuildGeometry(nullptr, String("ab"), &mTarget);
    // The box (0, 20) x (-8, 4).
    const std::vector<float> box = {-2, 4, -2, -8, 0,  7,  0,  4,   0,  -8, 0,  -11,
                                    20, 7, 20, 4,  20, -8, 20, -11, 22, 4,  22, -8};
    EXPECT_EQ(mTarget.mBackground, box);
    EXPECT_FLOAT_EQ(mLayout.mBounds[0], -2.0f);
    EXPECT_FLOAT_EQ(mLayout.mBounds[3], 7.0f);

    // An empty centred text with a minimum width of 50: a 50-wide box.
    mLayout.mFlags = eTextFlag_Centered | eTextFlag_Background;
    mLayout.mMinWidth = 50.0f;
    // With no extrusion the bounds are those of the box itself, and the minimum width is split
    // evenly about x = 0.
    mLayout.mExtrudeX = mLayout.mExtrudeY = 0.0f;
    // Drops the quads of the first build, so that the check for an empty array tells what the
    // empty text wrote.
    mTarget.mGlyphs.clear();
    mLayout.BuildGeometry(nullptr, String(), &mTarget);
    EXPECT_FLOAT_EQ(mLayout.mBounds[0], -25.0f);
    EXPECT_FLOAT_EQ(mLayout.mBounds[2], 25.0f);
    EXPECT_TRUE(mTarget.mGlyphs.empty());
}

TEST_F(TextLayout, SplitLinesKeepsTheLineBreaksInTheirLines) {
    DCArray<String> lines;
    EXPECT_EQ(mLayout.SplitLines(&lines, String("a\nb")), 2u);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(std::string(lines[0].c_str()), "a\n");
    EXPECT_EQ(std::string(lines[1].c_str()), "b");
    // Wrapped at 35, left-justified: "ab" and "cd", the space skipped.
    mLayout.mFlags = eTextFlag_Left;
    Wrap(35.0f);
    // Emptied so that the size checked below counts the lines of the second split alone.
    lines.Clear();
    EXPECT_EQ(mLayout.SplitLines(&lines, String("ab cd")), 2u);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(std::string(lines[0].c_str()), "ab");
    EXPECT_EQ(std::string(lines[1].c_str()), "cd");
}

// With the switch off, "a b" is as wide as "ab", 20. With it on, the space takes its 10 units and
// the box reaches 30. The number of quads is 2 in both cases.
TEST_F(TextLayout, EmptyGlyphsTakePartOnlyWithTheSwitch) {
    mLayout.mFlags = eTextFlag_Left;
    mLayout.BuildGeometry(nullptr, String("a b"), &mTarget);
    EXPECT_FLOAT_EQ(mLayout.mBounds[2], 20.0f) << "the space neither moves x nor widens the box";
    RenderTextLayout::SetRenderEmptyChars(true);
    mLayout.BuildGeometry(nullptr, String("a b"), &mTarget);
    EXPECT_FLOAT_EQ(mLayout.mBounds[2], 30.0f);
    EXPECT_EQ(mLayout.mTexturePageIndexEnds[0], 12) << "a space still writes no quad";
}

TEST_F(TextLayout, APageOfMoreGlyphsThanTheQuadPatternWritesOnlyWhatItHolds) {
    // The capture has to exist before the build for the message to be counted.
    rendertest::RenderLogCapture log;
    // One character more than a page can hold, which is the smallest text that reaches the limit.
    const std::string text(RenderTextLayout::kMaxGlyphQuads + 1, 'x');
    mLayout.BuildGeometry(nullptr, String(text.c_str()), &mTarget);
    EXPECT_EQ(mLayout.mGlyphVertexCount, 4 * RenderTextLayout::kMaxGlyphQuads);
    EXPECT_EQ(mTarget.mGlyphs.size(), size_t(4 * RenderTextLayout::kMaxGlyphQuads) * 5);
    EXPECT_EQ(mLayout.mTexturePageIndexEnds[0], int32_t(6 * RenderTextLayout::kMaxGlyphQuads));
    // The character left out is marked with texture page -1, so it belongs to no page's run.
    EXPECT_EQ(mLayout.mCharTexturePages.back(), -1);
    EXPECT_EQ(log.Count("has more glyphs"), 1);
}

// The ends are running totals over the quads sorted by texture page: page 0 holds two quads and
// ends at 12, each further page adds 6, and the last entry is 7 * 6 = 42. The table has to grow
// with the font's page count.
TEST_F(TextLayout, ThePageRunTableFollowsAFontOfMoreThanFourPages) {
    mFont.mPageCount = 6;
    mLayout.BuildGeometry(nullptr, String("abcdefg"), &mTarget);
    // 'a' and 'g' on page 0, then one letter a page.
    EXPECT_EQ(mLayout.mTexturePageIndexEnds, (std::vector<int32_t>{12, 18, 24, 30, 36, 42}));
    EXPECT_EQ(mLayout.CountRevealedGlyphs(String("abcdefg"), 5), 1);
}

// The counts of every texture page at once are those of each page on its own,
// also when they come from the counts a fully shown page keeps: through a
// partial reveal, a rebuild with another text and a call asking for more pages.
TEST_F(TextLayout, CountsByPageFollowTheRevealAndEachBuild) {
    mFont.mPageCount = 6;
    const struct {
        const char* text;
        float percent;
        int32_t pages;
    } steps[] = {
        {"abcdefg", 1.0f, 6}, {"abcdefg", 1.0f, 6}, {"abcdefg", 0.5f, 6}, {"abcdefg", 1.0f, 6},
        {"aabbbbz", 1.0f, 6}, {"aabbbbz", 1.0f, 3}, {"aabbbbz", 1.0f, 6}, {"ab", 1.0f, 6},
    };
    for (const auto& step : steps) {
        const String text(step.text);
        mLayout.mPercentToDisplay = step.percent;
        // The size comparison sees a change from seven characters to two, but not the one from
        // "abcdefg" to "aabbbbz". There the build call alone has to replace the counts kept for
        // the old text.
        if (mLayout.mCharTexturePages.size() != text.size()) mLayout.mbLayoutDirty = true;
        mLayout.BuildGeometry(nullptr, text, &mTarget);
        // No real count is -1, so an entry the call fails to write cannot pass for a right answer.
        int32_t counts[6] = {-1, -1, -1, -1, -1, -1};
        // The 3-page step between two 6-page steps matters: counts kept for three pages would not
        // answer the call for six that follows.
        mLayout.CountRevealedGlyphsByPage(text, counts, step.pages);
        for (int32_t p = 0; p < step.pages; ++p)
            EXPECT_EQ(counts[p], mLayout.CountRevealedGlyphs(text, p))
                << step.text << " at " << step.percent << ", page " << p << " of " << step.pages;
    }
    // The keeping itself: a second call after the build answers the same.
    const String text("abcdefg");
    mLayout.mPercentToDisplay = 1.0f;
    mLayout.BuildGeometry(nullptr, text, &mTarget);
    int32_t first[6], second[6];
    mLayout.CountRevealedGlyphsByPage(text, first, 6);
    mLayout.CountRevealedGlyphsByPage(text, second, 6);
    EXPECT_EQ(std::vector<int32_t>(first, first + 6), (std::vector<int32_t>{2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<int32_t>(second, second + 6), std::vector<int32_t>(first, first + 6));
}

TEST_F(TextLayout, PageTexturesComeFromTheFontOrTheGlyphCache) {
    // Only an address to compare with. The font is no texture, so this pointer must not be
    // dereferenced.
    auto* page = reinterpret_cast<K7Texture*>(&mFont);
    mFont.mPages[0] = page;
    EXPECT_EQ(mFont.GetPageTexture(0), page);
    EXPECT_EQ(mFont.GetPageTexture(1), nullptr) << "past the font's pages";
    EXPECT_EQ(mFont.GetPageTexture(-1), nullptr);
    // The cache is shared by the whole process, so one left by other code has to go before the
    // test can see it being made.
    GlyphCache::Shutdown();
    mFont.mbRuntime = true;
    EXPECT_EQ(GlyphCache::Find(), nullptr);
    // A runtime font takes its pages from the cache even though mPages[0] is still set. This call
    // creates the cache, which has no page yet, hence the null.
    EXPECT_EQ(mFont.GetPageTexture(0), nullptr);
    ASSERT_NE(GlyphCache::Find(), nullptr) << "made on first use";
    GlyphCache::Rect rect;
    // Placing the first rectangle is what brings page 0 into being.
    ASSERT_TRUE(GlyphCache::Find()->AllocateRect(4, 4, &rect));
    ASSERT_EQ(rect.mPage, 0);
    EXPECT_NE(mFont.GetPageTexture(0), nullptr);
    EXPECT_EQ(mFont.GetPageTexture(0), GlyphCache::Find()->GetPage(0));
    EXPECT_EQ(mFont.GetPageTexture(1), nullptr) << "past the cache's pages";
    GlyphCache::Shutdown();
}

// A font that, the first time a build asks it for a glyph from U+0100 on,
// builds another layout's text: a build within a build, after the outer one
// has read part of its text.
class NestingFont final : public TextFont {
public:
    bool IsUnicode() const override { return true; }
    int32_t GetPageCount() const override { return mInner.GetPageCount(); }
    GlyphInfo GetGlyph(uint32_t c, float size) override { return mInner.GetGlyph(c, size); }
    GlyphInfo GetGlyphPageTexture(RenderFrame* frame, uint32_t c, float size) override {
        if (RenderTextLayout* nested = c >= 0x100 ? mpNested : nullptr) {
            // Cleared before the nested build starts, so the build runs once even if the outer
            // text has more such characters. The test also reads the null as proof that it ran.
            mpNested = nullptr;
            nested->BuildGeometry(frame, mNestedText, &mNestedTarget);
        }
        return mInner.GetGlyph(c, size);
    }
    float GetLineHeight(float size) override { return mInner.GetLineHeight(size); }
    void MarkUsedInFrame(RenderFrame*) override {}

    TestFont mInner;
    RenderTextLayout* mpNested = nullptr;
    String mNestedText;
    // A target apart from the outer one, so the nested build's vertices can be compared by
    // themselves and do not overwrite the outer quads.
    VectorTarget mNestedTarget;

protected:
    K7Texture* GetOwnPageTexture(int32_t) override { return nullptr; }
};

// Builds work in arrays all layouts share: layouts built in turn, with other
// fonts, texts and settings, and a build made from within another build's
// font call each come out as they do on their own.
TEST_F(TextLayout, LayoutsBuiltInTurnOrWithinABuildComeOutAsOnTheirOwn) {
    mFont.mPageCount = 2;
    // CJK characters, a closing mark that may not start a line, Latin words and a line feed, so
    // that the narrow wrap meets different kinds of break. The literal is split before "cd"
    // because c and d would be read as part of the hex escape.
    const String wide(
        "\xE4\xB8\x80\xE4\xB8\x81 ab\xE3\x80\x82 \xE4\xB8\x82"
        "cd\nef \xE4\xB8\x83");
    const String latin("lorem ipsum dolor sit amet, consectetur");
    struct Built {
        std::vector<float> glyphs;
        std::vector<int32_t> pages, charPages, indexEnds;
    };
    const auto same = [](const Built& got, const Built& want, const char* what) {
        EXPECT_EQ(got.glyphs, want.glyphs) << what;
        EXPECT_EQ(got.pages, want.pages) << what;
        EXPECT_EQ(got.charPages, want.charPages) << what;
        EXPECT_EQ(got.indexEnds, want.indexEnds) << what;
    };
    // The quads written (the vertices past them are what the memory held before).
    const auto record = [](const RenderTextLayout& layout, const VectorTarget& target) {
        // The last index end covers all pages. Six indices and 4 * 5 = 20 floats make a quad, so
        // an end of 12 gives 40 floats.
        const size_t floats = size_t(layout.mTexturePageIndexEnds.back() / 6) * 20;
        return Built{std::vector<float>(target.mGlyphs.begin(), target.mGlyphs.begin() + floats),
                     std::vector<int32_t>(layout.mPageStarts.begin(), layout.mPageStarts.end()),
                     layout.mCharTexturePages, layout.mTexturePageIndexEnds};
    };
    const auto setUp = [](RenderTextLayout& layout, TextFont* font, uint32_t flags, float width) {
        layout.mpLayoutFont = font;
        layout.mFlags = flags | eTextFlag_Wrap;
        layout.mWrapWidth = width;
        layout.mMaxLines = 0;
    };
    RenderTextLayout a, b;
    setUp(a, &mFont, eTextFlag_Centered, 35.0f);
    setUp(b, &mFont, eTextFlag_Right | eTextFlag_Bottom, 90.0f);
    VectorTarget target;
    a.BuildGeometry(nullptr, wide, &target);
    // Each reference is copied out at once, since the next build writes to the same target.
    const Built aloneA = record(a, target);
    b.BuildGeometry(nullptr, latin, &target);
    const Built aloneB = record(b, target);
    ASSERT_FALSE(aloneA.glyphs.empty());
    ASSERT_FALSE(aloneB.glyphs.empty());
    // In both rounds each layout is rebuilt right after the other one has used the shared arrays.
    for (int round = 0; round < 2; ++round) {
        a.BuildGeometry(nullptr, wide, &target);
        same(record(a, target), aloneA, "in turn: the wide text");
        b.BuildGeometry(nullptr, latin, &target);
        same(record(b, target), aloneB, "in turn: the latin text");
    }

    NestingFont nesting;
    nesting.mInner.mPageCount = 2;
    RenderTextLayout outer;
    setUp(outer, &nesting, eTextFlag_Left, 60.0f);
    const String mixed("ab cd ef \xE4\xB8\x80\xE4\xB8\x81 gh");
    // mpNested is still null here, so this is the plain build that the nested run is measured
    // against.
    outer.BuildGeometry(nullptr, mixed, &target);
    const Built aloneOuter = record(outer, target);
    // The first character from U+0100 on comes after nine Latin ones, so the outer build is under
    // way when b starts its own.
    nesting.mpNested = &b;
    nesting.mNestedText = latin;
    outer.BuildGeometry(nullptr, mixed, &target);
    EXPECT_EQ(nesting.mpNested, nullptr) << "the nested build ran";
    same(record(outer, target), aloneOuter, "around the nested build");
    same(record(b, nesting.mNestedTarget), aloneB, "the nested build");
}

}  // namespace rendertextlayout_test
