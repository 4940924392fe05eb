// The markup text layout with a prebuilt font in memory (glyphs advance 10,
// lines 16 high, base 12): no font and no text, pages and page starts, shrink
// to fit, trailing spaces by the alignment, right to left, line heights with
// images, the page and reveal queries, the text tunable's page heights and
// the dialog node text through the dialog area's seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/text/textlayout.h"
#include "meta/propertysetfixture.h"
#include "render/rendertexttest.h"

namespace textlayout_test {

using namespace rendertexttest;

// Gives each test a font and one reusable builder. Layout happens on demand: the first query, such
// as GetPageCount or GetLineTexts, builds the pages, so a test sets the builder's fields before it
// and reads mPages or mPageStarts after it.
class MarkupLayout : public ::testing::Test {
protected:
    void SetUp() override { MakeLayoutFont(mhFont); }
    // The sources and the tunable are shared by all builders, so values left behind would leak
    // into the next test. The font is unloaded before the handle is cleared, because its record is
    // reached through that handle.
    void TearDown() override {
        TextLineBuilder::SetSources(TextLayoutSources());
        Tunables::gTextTunable.RestoreDefault();
        // The font's record owns it: unloading frees it.
        if (HandleObjectInfo* info = mhFont.GetObjectInfo()) info->Unload();
        mhFont.Clear();
    }
    // Starts from a new builder so that wrap width, alignment or leading do not carry over. It
    // always returns the same member, so a second call in a test also changes what an earlier
    // reference sees. Zero lines per page means no limit.
    TextLineBuilder& Builder(const char* text, int32_t linesPerPage = 0) {
        mBuilder = TextLineBuilder();
        mBuilder.mhFont = Handle<Font>(mhFont);
        mBuilder.mLinesPerPage = linesPerPage;
        mBuilder.SetText(String(text));
        return mBuilder;
    }
    static std::vector<std::string> Lines(TextLineBuilder& b) {
        DCArray<String> lines;
        b.GetLineTexts(lines);
        std::vector<std::string> out;
        for (const String& line : lines)
            out.emplace_back(line.c_str(), line.size());
        return out;
    }
    // Reads the field as it stands and triggers no layout, so a query must have run before.
    static std::vector<int32_t> Starts(const TextLineBuilder& b) {
        return std::vector<int32_t>(b.mPageStarts.begin(), b.mPageStarts.end());
    }

    // Declared first so that it is destroyed last, after the font handle and the builder that use
    // it.
    propset_test::HandleTableScope mTable;
    HandleBase mhFont;
    TextLineBuilder mBuilder;
};

// The seam's answers for the dialog tests.
inline int gLayoutLookups = 0;
inline bool gLayoutRightToLeft = false;
// Knows a single node, "line". The counter goes up before the name is checked, so failed lookups
// count too, and on failure the output is left as it was.
bool LayoutNodeText(const HandleBase&, const String& node, String* out) {
    ++gLayoutLookups;
    if (node != String("line")) return false;
    *out = String("from the node");
    return true;
}
bool LayoutRightToLeft() { return gLayoutRightToLeft; }

}  // namespace textlayout_test

using namespace textlayout_test;

TEST_F(MarkupLayout, NoFontNoTextOrBrokenMarkupGiveNoPages) {
    struct Case {
        const char* what;
        const char* text;
        bool font;
    };
    for (const Case& c : {Case{"empty", "", true}, Case{"broken style markup", "^color:red", true},
                          Case{"no font", "hello", false}}) {
        SCOPED_TRACE(c.what);
        TextLineBuilder& b = Builder(c.text, 2);
        // Takes effect although the text is already set, because nothing is laid out until
        // GetPageCount below.
        if (!c.font) b.mhFont = Handle<Font>();
        EXPECT_EQ(b.GetPageCount(), 0);
        EXPECT_EQ(b.GetLineCount(), 0u);
        EXPECT_EQ(b.GetTotalChars(), 0);
        EXPECT_TRUE(b.mPageStarts.IsEmpty());
        // An empty result still counts as laid out.
        EXPECT_TRUE(b.IsLaidOut());
        // Starting at 7 shows that the call writes both outputs even when there is no page.
        int32_t first = 7, end = 7;
        b.GetRevealRange(0, 0.5f, 1.0f, &first, &end);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(b.GetPageAtProgress(0.5f), 0);
    }
}

// Line feeds are not counted: "a" and "bb" make 3, "ccc" and "dddd" bring it to 10, "eeeee" to 15.
// The table has one entry more than there are pages, and the last is the total, so page i always
// ends at entry i + 1.
TEST_F(MarkupLayout, PagesTakeTheLinesPerPageAndStartAtRunningCharacterCounts) {
    TextLineBuilder& b = Builder("a\nbb\nccc\ndddd\neeeee", 2);
    ASSERT_EQ(b.GetPageCount(), 3);
    EXPECT_EQ(b.GetLineCount(), 5u);
    EXPECT_EQ(b.mPages[0].mLines.size(), 2u);
    EXPECT_EQ(b.mPages[1].mLines.size(), 2u);
    EXPECT_EQ(b.mPages[2].mLines.size(), 1u);
    EXPECT_EQ(Starts(b), (std::vector<int32_t>{0, 3, 10, 15}));
    EXPECT_EQ(b.GetTotalChars(), 15);
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"a", "bb", "ccc", "dddd", "eeeee"}));
    // Without a limit every line is on one page.
    TextLineBuilder& all = Builder("a\nbb\nccc\ndddd\neeeee", 0);
    EXPECT_EQ(all.GetPageCount(), 1);
    EXPECT_EQ(Starts(all), (std::vector<int32_t>{0, 15}));
}

// Each retry lowers the scale by 0.05. At 0.9 the text is still 81 wide, at 0.85 it is 76.5 and
// fits into 80. With a minimum of 0.9 the text stays on two lines, which at one line per page
// means two pages. Without a page limit two lines already share one page, so the first build is
// accepted.
TEST_F(MarkupLayout, ShrinkToFitStepsDownUntilOnePageOrTheMinimum) {
    struct Case {
        const char* what;
        int32_t linesPerPage;
        float wrap, minimum;
        std::vector<float> scales;
        int32_t pages;
    };
    // "aaaa bbbb" is 90 wide at scale 1: two lines below a width of 80 until the scale is 0.85.
    const Case cases[] = {
        {"fits at 0.85", 1, 80, 0.5f, {1.0f, 0.95f, 0.9f, 0.85f}, 1},
        {"stops at the minimum", 1, 80, 0.9f, {1.0f, 0.95f, 0.9f}, 2},
        {"no page limit: never shrinks", 0, 80, 0.5f, {1.0f}, 1},
        {"fits at once", 1, 200, 0.5f, {1.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLineBuilder& b = Builder("aaaa bbbb", c.linesPerPage);
        b.mWrapWidth = c.wrap;
        b.mbShrinkToFit = true;
        b.mShrinkMinScale = c.minimum;
        EXPECT_EQ(b.GetPageCount(), c.pages);
        // Guards the indexing in the loop below. The scales are compared with a tolerance because
        // steps of 0.05 are not exact in binary.
        ASSERT_EQ(b.GetBuildScales().size(), c.scales.size());
        for (size_t i = 0; i < c.scales.size(); ++i)
            EXPECT_NEAR(b.GetBuildScales()[i], c.scales[i], 1e-5f) << i;
    }
}

// "ab " has three glyphs of 10 each, 30 in all. Centred and right-aligned lines leave the trailing
// space out and measure 20, since it would otherwise push the visible text off its place.
TEST_F(MarkupLayout, TrailingSpacesCountOnlyForLeftAndUnalignedText) {
    struct Case {
        int32_t alignment;
        float width;
    };
    for (const Case& c : {Case{TextLineBuilder::eAlign_Centered, 20}, Case{TextLineBuilder::eAlign_Right, 20},
                          Case{TextLineBuilder::eAlign_Left, 30}, Case{TextLineBuilder::eAlign_None, 30}}) {
        SCOPED_TRACE(c.alignment);
        TextLineBuilder& b = Builder("ab ");
        b.mAlignment = c.alignment;
        ASSERT_EQ(b.GetLineCount(), 1u);
        EXPECT_FLOAT_EQ(b.mPages[0].mLines[0].mWidth, c.width);
    }
}

TEST_F(MarkupLayout, RightToLeftKeepsTheLinesTopToBottomAndShowsWholePages) {
    TextLayoutSources sources;
    sources.mpIsRightToLeft = &LayoutRightToLeft;
    TextLineBuilder::SetSources(sources);
    // Has to be set before the query that lays the text out, as the direction is asked for then.
    gLayoutRightToLeft = true;
    TextLineBuilder& b = Builder("ab\ncd\nef", 2);
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_TRUE(b.mbRightToLeft);
    // Progress 0 would reveal nothing in left-to-right text. Here each page is shown whole from
    // the start: the first covers characters 0 to 4, the second 4 to 6.
    for (int32_t page = 0; page < b.GetPageCount(); ++page) {
        int32_t first = 0, end = 0;
        b.GetRevealRange(page, 0.0f, 1.0f, &first, &end);
        EXPECT_EQ(first, b.mPageStarts[page]);
        EXPECT_EQ(end, b.mPageStarts[page + 1]);
    }
    // The owner's setting gives way to the language's.
    gLayoutRightToLeft = false;
    TextLineBuilder& ltr = Builder("ab\ncd");
    // The layout overwrites this field with the language's answer, so the value set here does not
    // survive the query below.
    ltr.mbRightToLeft = true;
    EXPECT_EQ(Lines(ltr), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_FALSE(ltr.mbRightToLeft);
}

TEST_F(MarkupLayout, ReversingLinesSplitsAtLineFeedsOnly) {
    struct Case {
        const char* text;
        const char* reversed;
    };
    // "a\n" ends in an empty line, which comes first once reversed. A carriage return is an
    // ordinary character of its line, so "\r\nx" splits into "\r" and "x".
    for (const Case& c : {Case{"a\nb\nc", "c\nb\na"}, Case{"a\n", "\na"}, Case{"one", "one"}, Case{"\r\nx", "x\n\r"}}) {
        const String out = TextLineBuilder::ReverseLines(String(c.text));
        EXPECT_EQ(std::string(out.c_str(), out.size()), c.reversed) << c.text;
    }
}

TEST_F(MarkupLayout, AnImageTallerThanTheTextRaisesTheLine) {
    auto* texture = new K7Texture();
    texture->mWidth = 20;
    texture->mHeight = 40;
    Handle<K7Texture> image;
    const Symbol name("layout_image.d3dtx");
    HandleObjectTable::AddCacheObject(image, texture, GetMetaClassDescription<K7Texture>(), true, &name);
    TextStyle style;
    style.mhFont = Handle<Font>(mhFont);
    // The order is part of the test: the image is the last box, so removing it later leaves the
    // text alone.
    std::vector<Ptr<IInlineBox>> boxes = {Ptr<IInlineBox>(new TextInlineBox(style, {'a'})),
                                          Ptr<IInlineBox>(new ImageInlineBox(style, image, 0.0f))};
    TextLine line;
    size_t consumed = 0;
    ASSERT_TRUE(TextLineBuilder::BuildNextLine(boxes, 0, false, 1.0f, false, &line, &consumed));
    EXPECT_EQ(consumed, 2u);
    // The text's descent 4 is the reference; the image reaches 40 + 4 above the bottom.
    EXPECT_FLOAT_EQ(line.mReferenceDescent, 4.0f);
    EXPECT_FLOAT_EQ(line.mHeight, 44.0f);
    // An image counts as one character, like the letter before it.
    EXPECT_EQ(line.mCharCount, 2);
    TextLine textOnly;
    // Without the image the height falls back to the font's own 16, the base of 12 plus the
    // descent of 4.
    boxes.pop_back();
    ASSERT_TRUE(TextLineBuilder::BuildNextLine(boxes, 0, false, 1.0f, false, &textOnly, &consumed));
    EXPECT_FLOAT_EQ(textOnly.mHeight, 16.0f);
    // Only one box is left, so starting at index 1 is past the end and no line is built.
    EXPECT_FALSE(TextLineBuilder::BuildNextLine(boxes, 1, false, 1.0f, false, &textOnly, &consumed));
    // The texture's record owns it: unloading frees it.
    if (HandleObjectInfo* info = image.GetObjectInfo()) info->Unload();
}

TEST_F(MarkupLayout, ProgressFindsPagesAndRevealsCharactersByTheSpeed) {
    TextLineBuilder& b = Builder("aaaa\nbbbb\ncccc\ndddd", 2);  // pages of 8 and 8
    ASSERT_EQ(b.GetPageCount(), 2);
    struct PageCase {
        float progress;
        int32_t page;
    };
    // Progress is a share of all 16 characters: 0.49 stands for 7.84, still on the first page, and
    // 0.5 for 8, where the second begins. Values outside 0 to 1 give the first or last page.
    for (const PageCase& c : {PageCase{0.0f, 0}, PageCase{0.49f, 0}, PageCase{0.5f, 1}, PageCase{1.0f, 1},
                              PageCase{7.0f, 1}, PageCase{-1.0f, 0}})
        EXPECT_EQ(b.GetPageAtProgress(c.progress), c.page) << c.progress;
    EXPECT_FLOAT_EQ(b.GetPageStartProgress(0), 0.0f);
    EXPECT_FLOAT_EQ(b.GetPageStartProgress(1), 0.5f);
    // Index 2 is one past the last page and gives the end of the text.
    EXPECT_FLOAT_EQ(b.GetPageStartProgress(2), 1.0f);
    struct RevealCase {
        int32_t page;
        float progress, speed;
        int32_t first, end;
    };
    // The revealed end is kept within the page. On page 0, 0.25 gives 4 characters, or 8 at double
    // speed, and 0.6 would give 9.6 but stops at 8. On page 1, 0.4 lies before the page's start,
    // so the range is empty at 8. Speed 0 shows the whole page, and a page that does not exist
    // gives 0 and 0.
    const RevealCase reveals[] = {
        {0, 0.0f, 1.0f, 0, 0},   {0, 0.25f, 1.0f, 0, 4}, {0, 0.25f, 2.0f, 0, 8},  {0, 0.6f, 1.0f, 0, 8},
        {1, 0.75f, 1.0f, 8, 12}, {1, 0.4f, 1.0f, 8, 8},  {1, 1.0f, 0.0f, 8, 16}, {2, 1.0f, 1.0f, 0, 0},
        {-1, 1.0f, 1.0f, 0, 0},
    };
    for (const RevealCase& c : reveals) {
        SCOPED_TRACE(testing::Message() << c.page << " at " << c.progress << " x" << c.speed);
        int32_t first = -1, end = -1;
        b.GetRevealRange(c.page, c.progress, c.speed, &first, &end);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(end, c.end);
    }
}

// With no characters at all, a page's share of the total would be zero divided by zero. The start
// progress has to be 0 instead, any progress stays on the first page, and nothing is revealed.
TEST_F(MarkupLayout, PagesOfLineBreaksOnlyStartAtZeroProgress) {
    TextLineBuilder& b = Builder("\n\n\n", 1);
    ASSERT_GT(b.GetPageCount(), 1);
    EXPECT_EQ(b.GetTotalChars(), 0);
    EXPECT_FLOAT_EQ(b.GetPageStartProgress(1), 0.0f);
    EXPECT_EQ(b.GetPageAtProgress(0.5f), 0);
    int32_t first = -1, end = -1;
    b.GetRevealRange(1, 0.5f, 1.0f, &first, &end);
    EXPECT_EQ(end - first, 0);
}

TEST_F(MarkupLayout, TheTextTunableDecidesHowLeadingEntersPageHeights) {
    struct Case {
        bool tunable;
        float lineHeight;  // as lines are built: with the leading already in when the tunable is clear
        float page;
    };
    // With the tunable set, leading applies to all lines but the last: 10 * 1.5 + 10 = 25. With it
    // clear, every line is multiplied, the last included: 2 * 15 * 1.5 = 45.
    for (const Case& c : {Case{true, 10, 25}, Case{false, 15, 45}}) {
        SCOPED_TRACE(c.tunable);
        std::vector<TextLine> lines(2);
        for (TextLine& line : lines)
            line.mHeight = c.lineHeight;
        TextPage page;
        size_t consumed = 0;
        ASSERT_TRUE(TextLineBuilder::BuildNextPage(lines, 0, 0, 1.5f, c.tunable, &page, &consumed));
        EXPECT_EQ(consumed, 2u);
        EXPECT_FLOAT_EQ(page.mHeight, c.page);
    }
    // Through a build: line heights follow the tunable too.
    for (bool tunable : {false, true}) {
        // Set before the build, which takes the line heights from it; TearDown restores the
        // default.
        Tunables::gTextTunable.mValue = tunable;
        TextLineBuilder& b = Builder("a\nb");
        b.mLeading = 1.5f;
        ASSERT_EQ(b.GetLineCount(), 2u);
        // The clear case gives lines of 16 * 1.5 = 24 and a page of 72, the set case lines of 16
        // and a page of 40.
        EXPECT_FLOAT_EQ(b.mPages[0].mLines[0].mHeight, tunable ? 16.0f : 24.0f);
        EXPECT_FLOAT_EQ(b.mPages[0].mHeight, tunable ? 16.0f * 1.5f + 16.0f : 24.0f * 1.5f * 2.0f);
    }
}

TEST_F(MarkupLayout, TheDialogNodeTextWinsAndIsLookedUpOnlyWhenItsSourceChanged) {
    TextLayoutSources sources;
    sources.mpDlgText = &LayoutNodeText;
    TextLineBuilder::SetSources(sources);
    gLayoutLookups = 0;
    TextLineBuilder& b = Builder("plain");
    HandleBase dlg;
    // The handle only gets an address and a type, which is enough for the test, as the lookup
    // function ignores the dialog it is passed.
    dlg.SetObjectAddress(ResourceAddress(Symbol("layout.dlog")), GetMetaClassDescription<PropertySet>());
    EXPECT_TRUE(b.SetDialog(dlg));
    // The setters return whether anything changed. Setting the same dialog again reports false.
    EXPECT_FALSE(b.SetDialog(dlg));
    EXPECT_TRUE(b.SetNodeName(String("line")));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"from the node"}));
    EXPECT_EQ(gLayoutLookups, 1);
    // Forces a new layout without touching the dialog or the node name, so the text found earlier
    // is used again.
    b.MarkNotLaidOut();
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"from the node"}));
    EXPECT_EQ(gLayoutLookups, 1) << "a relayout reads the node text kept";
    // A node that finds nothing: the plain text.
    EXPECT_TRUE(b.SetNodeName(String("missing")));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"plain"}));
    // A failed lookup is counted as well, and the plain text takes over for that node.
    EXPECT_EQ(gLayoutLookups, 2);
    EXPECT_FALSE(b.SetNodeName(String("missing")));
    // Without the seam nothing is looked up.
    TextLineBuilder::SetSources(TextLayoutSources());
    // "line" would be found if the lookup function were still called, so getting the plain text
    // proves that it is not.
    EXPECT_TRUE(b.SetNodeName(String("line")));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"plain"}));
}

TEST_F(MarkupLayout, SwappingInAQueryTextDropsTheDialogAndPuttingBackRestoresBoth) {
    TextLayoutSources sources;
    sources.mpDlgText = &LayoutNodeText;
    TextLineBuilder::SetSources(sources);
    TextLineBuilder& b = Builder("plain");
    HandleBase dlg;
    dlg.SetObjectAddress(ResourceAddress(Symbol("layout.dlog")), GetMetaClassDescription<PropertySet>());
    b.SetDialog(dlg);
    b.SetNodeName(String("line"));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"from the node"}));
    String previous;
    // Returns the dialog the builder had and hands back its plain text, not the node's text that
    // was on display. The dialog has to go, or its node text would win over the query text.
    const HandleBase was = b.SwapText(&previous, String("a\nb"));
    EXPECT_TRUE(was == dlg);
    EXPECT_EQ(std::string(previous.c_str()), "plain");
    EXPECT_TRUE(b.mhDialog.IsEmpty());
    EXPECT_EQ(b.GetLineCount(), 2u) << "the query text is laid out, not the node's";
    // The node name is not set again, yet the node's text returns, so the swap leaves the name in
    // place. Putting back the dialog and the plain text is enough.
    b.SetDialog(was);
    b.SetText(previous);
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"from the node"}));
    EXPECT_EQ(b.GetLineCount(), 1u);
}
