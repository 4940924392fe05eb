// Fonts: size selection and size factors, runtime glyphs measured then
// placed in the glyph cache, the cache's packing and refusals, prebuilt
// metrics and fall-backs, the text objects' view, and the stored form read
// back whole or refused when cut short or damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/linearheap.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/render/k7texture.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderlog.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace font_test {

// The tests that build a runtime font need this file on the machine; MakeRuntime names the path in
// its failure message when nothing could be read.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that does not open yields an empty vector, not an error, so callers check the size
// themselves.
std::vector<uint8_t> ReadTrueType() {
    std::ifstream in(kDejaVu, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A runtime font over DejaVu Sans, prepared as a read prepares it.
std::unique_ptr<Font> MakeRuntime(float base, std::vector<uint32_t> sizes, const char* name = "dejavu") {
    // The flags, sizes and font data have to be in place before PrepareRuntime, which makes the
    // size records from them. The checks are EXPECT because the fatal ASSERT forms cannot be used
    // in a function that returns a value. With base 32, scale 1.0 asks for 32 points.
    auto font = std::make_unique<Font>();
    font->mName = name;
    font->mbUnicode = true;
    font->mIsRuntime = true;
    font->mBasePointSize = base;
    for (uint32_t s : sizes)
        font->mPreferredPointSizes.PushBack(s);
    const std::vector<uint8_t> ttf = ReadTrueType();
    EXPECT_FALSE(ttf.empty()) << kDejaVu;
    font->mTtfData.Allocate(int32_t(ttf.size()), ttf.data());
    EXPECT_TRUE(font->PrepareRuntime());
    return font;
}

// A stored glyph with recognisable values: x0 and advance tell two records apart, and channel 3
// differs from the 1 that a glyph placed in the cache gets and the 0 of one only measured.
Font::GlyphInfo Glyph(float x0, float advance) {
    Font::GlyphInfo g;
    g.mTexturePage = 0;
    g.mChannel = 3;
    g.mGlyph = {x0, x0 + 0.25f, 0.5f, 0.75f};
    g.mWidth = 9;
    g.mHeight = 14;
    g.mXOffset = 1;
    g.mYOffset = 4;
    g.mXAdvance = advance;
    return g;
}

// The log lines the render area writes while it lives.
class LogCapture {
public:
    // The handler receives this object's address, so the capture must stay where it was built. The
    // destructor clears the handler instead of restoring an earlier one, so two captures must not
    // overlap.
    LogCapture() { SetRenderLogHandler(&Take, this); }
    ~LogCapture() { SetRenderLogHandler(nullptr, nullptr); }
    std::vector<std::string> mLines;

private:
    static void Take(const char* line, void* user) { static_cast<LogCapture*>(user)->mLines.push_back(line); }
};

// The glyph cache is shared by the fonts of the whole process. Shutting it down on both sides of a
// test lets the tests expect Find() to be null at the start and the first page to be number 0,
// whatever ran before. Types are registered once for the suite.
class Fonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    void SetUp() override { GlyphCache::Shutdown(); }
    void TearDown() override { GlyphCache::Shutdown(); }
};

TEST_F(Fonts, ARuntimeFontPicksTheSmallestPreferredSizeNotBelowTheTarget) {
    // The target is scale times the base of 32, and the factor is target over picked size. Scale
    // 1.2 wants 38.4, takes 48 and shrinks by 38.4 / 48 = 0.8. Scale 3.0 wants 96, above the list,
    // so the largest size, 64, is enlarged by 1.5.
    struct Case {
        std::vector<uint32_t> sizes;
        float scale;
        float picked;
        float factor;
    } cases[] = {
        {{24, 32, 48, 64}, 1.0f, 32, 1.0f},
        {{24, 32, 48, 64}, 1.2f, 48, 0.8f},
        {{24, 32, 48, 64}, 0.5f, 24, 0.5f * 32 / 24},
        {{24, 32, 48, 64}, 3.0f, 64, 1.5f},
        {{24, 32, 48}, 1.0f, 32, 1.0f},  // the exact size
        {{24, 32, 48}, 0.75f, 24, 1.0f},
        {{40}, 0.1f, 40, 0.1f * 32 / 40},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Font> font = MakeRuntime(32, c.sizes);
        FontSize* size = font->GetSize(c.scale);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->mPointSize, c.picked) << "scale " << c.scale;
        const Font::GlyphInfo* g = font->GetGlyph('H', c.scale);
        // The glyph points back at its size record, which is how the static GetSizeFactor can work
        // from a glyph and a scale without being given the font.
        EXPECT_EQ(g->mpSize, size);
        EXPECT_FLOAT_EQ(Font::GlyphInfo::GetSizeFactor(g, c.scale), c.factor) << "scale " << c.scale;
        // Line height and base follow the same factor.
        EXPECT_FLOAT_EQ(font->GetLineHeight(c.scale), c.factor * size->mLineHeight);
        EXPECT_FLOAT_EQ(font->GetBase(c.scale), c.factor * size->mAscent);
    }
}

TEST_F(Fonts, SizeRecordsFollowTheFontsVerticalMetrics) {
    // At base 32, scale 1.0 lands exactly on 32 and scale 2.0 on 64, so the two records differ by
    // a factor of two and their line height and mScale must as well.
    std::unique_ptr<Font> font = MakeRuntime(32, {32, 64});
    const FontSize* small = font->GetSize(1.0f);
    const FontSize* large = font->GetSize(2.0f);
    ASSERT_NE(small, large);
    EXPECT_GT(small->mAscent, 0.0f);
    EXPECT_GT(small->mLineHeight, small->mAscent);
    EXPECT_NEAR(large->mLineHeight, 2.0f * small->mLineHeight, 0.01f);
    EXPECT_NEAR(large->mScale, 2.0f * small->mScale, 1e-6f);
    EXPECT_EQ(font->GetSizes().size(), 2u) << "one record per preferred size, made at once";
}

TEST_F(Fonts, ARuntimeFontWithoutPreferredSizesAnswersAtItsBaseSize) {
    // A base of zero or less is unusable as a size, so the fall-back size replaces it and
    // preparation still succeeds.
    struct Case {
        float base;
        float expected;
    } cases[] = {{20, 20}, {0, Font::kFallbackPointSize}, {-3, Font::kFallbackPointSize}};
    for (const Case& c : cases) {
        std::unique_ptr<Font> font = MakeRuntime(c.base, {});
        ASSERT_EQ(font->GetSizes().size(), 1u);
        FontSize* size = font->GetSize(1.0f);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->mPointSize, c.expected);
        // With a single record there is nothing to choose from: scale 5.0 returns the same one,
        // and the difference is left to the size factor.
        EXPECT_EQ(font->GetSize(5.0f), size);
        EXPECT_GT(font->GetGlyph('x', 1.0f)->mXAdvance, 0.0f);
        EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'x', 1.0f)->mChannel, 1);
    }
}

TEST_F(Fonts, MeasuringThenDrawingPlacesTheGlyphWithTheSameMetrics) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    // GetGlyph only measures: channel 0 and an empty rectangle mark a record that has metrics but
    // no place in a page yet.
    const Font::GlyphInfo* measured = font->GetGlyph('A', 1.0f);
    EXPECT_EQ(measured->mChannel, 0);
    EXPECT_EQ(measured->mGlyph, TRect<float>{});
    EXPECT_EQ(GlyphCache::Find(), nullptr) << "measuring rasterizes nothing";
    // This has to be a copy. Drawing overwrites the record that measured points to, so comparing
    // through the pointer would compare the record with itself.
    const Font::GlyphInfo before = *measured;

    const Font::GlyphInfo* drawn = font->GetGlyphForFrame(nullptr, 'A', 1.0f);
    EXPECT_EQ(drawn, measured) << "the record is replaced where it lies";
    EXPECT_EQ(drawn->mChannel, 1);
    // Text is laid out from measured metrics and drawn later, so any of these five changing on
    // placement would shift glyphs against their layout.
    for (float Font::GlyphInfo::*m : {&Font::GlyphInfo::mWidth, &Font::GlyphInfo::mHeight,
                                      &Font::GlyphInfo::mXOffset, &Font::GlyphInfo::mYOffset,
                                      &Font::GlyphInfo::mXAdvance})
        EXPECT_EQ(drawn->*m, before.*m);
    const TRect<float>& r = drawn->mGlyph;
    // The rectangle is in fractions of a 1024-texel page: a glyph 20 texels wide spans 20 / 1024 =
    // 0.01953125. Division by a power of two is exact, so multiplying back gives whole texels
    // again.
    EXPECT_FLOAT_EQ((r.right - r.left) * 1024.0f, drawn->mWidth);
    EXPECT_FLOAT_EQ((r.bottom - r.top) * 1024.0f, drawn->mHeight);
    EXPECT_GE(r.left * 1024.0f, 1.0f) << "the margin from the page border";

    // The coverage lies in the page at the rectangle.
    const uint8_t* pixels = GlyphCache::Find()->GetPagePixels(drawn->mTexturePage);
    ASSERT_NE(pixels, nullptr);
    // Pages hold one byte of coverage per texel in rows of 1024. Counting texels above half
    // coverage shows that the outline was really drawn there, which the metrics alone would not
    // prove.
    int covered = 0;
    for (int y = int(r.top * 1024); y < int(r.bottom * 1024); ++y)
        for (int x = int(r.left * 1024); x < int(r.right * 1024); ++x)
            covered += pixels[y * 1024 + x] > 128;
    EXPECT_GT(covered, 20);
    // The same pointer comes back from both calls, and GetGlyph now returns the placed record:
    // measuring after drawing does not undo the placement.
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'A', 1.0f), drawn) << "rasterized once";
    EXPECT_EQ(font->GetGlyph('A', 1.0f), drawn);
}

TEST_F(Fonts, ASpaceIsOneTexelSquareAndAdvancesByTheHorizontalMetrics) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    for (const Font::GlyphInfo* g : {font->GetGlyph(' ', 1.0f), font->GetGlyphForFrame(nullptr, ' ', 1.0f)}) {
        EXPECT_EQ(g->mWidth, 1.0f);
        EXPECT_EQ(g->mHeight, 1.0f);
        // 651 / 2048 is about 0.318, so at 32 points the advance is near 10.2; the half-unit
        // tolerance leaves room for rounding. The width of 1 is therefore not what moves the pen.
        EXPECT_NEAR(g->mXAdvance, 32.0f * 0.318f, 0.5f) << "DejaVu Sans' space is 651 of 2048 units";
    }
}

TEST_F(Fonts, UnmappedCodePointsGetTheMissingGlyphOutline) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    const Font::GlyphInfo* missing = font->GetGlyph(0xE123, 1.0f);  // private use: not in the font
    // A width above 1 tells the missing-glyph outline from a blank, which is one texel wide like
    // the space.
    EXPECT_GT(missing->mWidth, 1.0f);
    EXPECT_GT(missing->mXAdvance, 0.0f);
}

TEST_F(Fonts, TwoRuntimeFontsShareTheGlyphCachePages) {
    // The sizes differ, so the two outlines of the same letter cannot be mistaken for one shared
    // entry.
    std::unique_ptr<Font> a = MakeRuntime(32, {32}, "a");
    std::unique_ptr<Font> b = MakeRuntime(20, {20}, "b");
    const Font::GlyphInfo* ga = a->GetGlyphForFrame(nullptr, 'Q', 1.0f);
    const Font::GlyphInfo* gb = b->GetGlyphForFrame(nullptr, 'Q', 1.0f);
    EXPECT_EQ(ga->mTexturePage, 0);
    EXPECT_EQ(gb->mTexturePage, 0);
    // Both fonts put their letter into the one open page, at different rectangles.
    EXPECT_EQ(GlyphCache::Find()->GetPageCount(), 1);
    EXPECT_NE(ga->mGlyph, gb->mGlyph);
    EXPECT_EQ(a->GetPageTexture(0), b->GetPageTexture(0));
    EXPECT_EQ(a->AsTextFont()->GetPageCount(), 1);
    ASSERT_NE(a->GetPageTexture(0), nullptr);
    EXPECT_EQ(a->GetPageTexture(0)->mName, "Glyph Cache Page 0");
    // A page index past the last one answers null instead of opening a page.
    EXPECT_EQ(a->GetPageTexture(1), nullptr);
}

TEST_F(Fonts, EveryRectangleKeepsAMarginFromItsNeighboursAndThePageBorder) {
    GlyphCache* cache = GlyphCache::Get();
    // The list mixes extremes with ordinary sizes. 1022 is the widest that fits, as 1024 less a
    // one-texel border on both sides, and 0 x 0 is a valid request that must still succeed.
    struct Box {
        int32_t w, h;
    } boxes[] = {{1022, 3}, {5, 7}, {0, 0}, {30, 12}, {12, 30}, {1, 1}, {200, 90}, {64, 64}, {3, 1020}};
    std::vector<GlyphCache::Rect> placed;
    for (int round = 0; round < 8; ++round)
        for (const Box& b : boxes) {
            GlyphCache::Rect r;
            ASSERT_TRUE(cache->AllocateRect(b.w, b.h, &r)) << b.w << " x " << b.h;
            // The far edges are exclusive: width is mX1 - mX0, and a box at the left border with
            // width 1022 ends at 1023.
            EXPECT_EQ(r.mX1 - r.mX0, b.w);
            EXPECT_EQ(r.mY1 - r.mY0, b.h);
            EXPECT_EQ(r.mRowPitch, 1024);
            // The caller writes straight into the page through this pointer, stepping by mRowPitch
            // per row, so it must be the address of the rectangle's first texel.
            EXPECT_EQ(r.mpPixels, cache->GetPagePixels(r.mPage) + r.mY0 * 1024 + r.mX0);
            placed.push_back(r);
        }
    for (size_t i = 0; i < placed.size(); ++i) {
        const GlyphCache::Rect& a = placed[i];
        EXPECT_GE(a.mX0, 1);
        EXPECT_GE(a.mY0, 1);
        EXPECT_LE(a.mX1, 1023);
        EXPECT_LE(a.mY1, 1023);
        // The test below is symmetric, so comparing each pair once is enough. It demands two free
        // texels between neighbours: a box ending at x = 6 lets the next start at 8 at the
        // earliest.
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const GlyphCache::Rect& b = placed[j];
            // Coordinates are local to a page, so boxes on different pages may have equal ones.
            if (a.mPage != b.mPage) continue;
            // Grown by the margin on every side, two rectangles still do not meet.
            const bool apart = a.mX1 + 1 <= b.mX0 - 1 || b.mX1 + 1 <= a.mX0 - 1 || a.mY1 + 1 <= b.mY0 - 1 ||
                               b.mY1 + 1 <= a.mY0 - 1;
            EXPECT_TRUE(apart) << "rectangles " << i << " and " << j;
        }
    }
    // One page cannot hold even one round: the 1022 x 3 box fills the usable width, and below it
    // the 1020-high box would need 3 + 2 + 1020 = 1025 rows of the 1022 available.
    EXPECT_GT(cache->GetPageCount(), 1) << "full pages open new ones";
}

TEST_F(Fonts, ARectangleLargerThanAPageIsRefusedWithALogLine) {
    GlyphCache* cache = GlyphCache::Get();
    // The limit is size plus two border texels: 1022 + 2 = 1024 just fits and 1023 + 2 does not.
    // One side over the limit is enough for a refusal, and a negative size is refused in the same
    // way.
    struct Case {
        int32_t w, h;
        bool fits;
    } cases[] = {{1022, 1022, true}, {1023, 10, false}, {10, 1023, false}, {4000, 4000, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        // A capture per case starts the line count at zero, so each refusal has to log its own
        // single line.
        LogCapture log;
        GlyphCache::Rect r;
        EXPECT_EQ(cache->AllocateRect(c.w, c.h, &r), c.fits) << c.w << " x " << c.h;
        EXPECT_EQ(log.mLines.size(), c.fits ? 0u : 1u);
        if (!c.fits) EXPECT_EQ(r.mpPixels, nullptr);
    }
}

TEST_F(Fonts, AGlyphTooLargeForAPageKeepsItsMetricsAndIsReportedOnce) {
    // The target is 32 points, but 1400 is the only size offered, so it is picked and the W is
    // wider than a whole page.
    std::unique_ptr<Font> font = MakeRuntime(32, {1400});
    LogCapture log;
    const Font::GlyphInfo* g = font->GetGlyphForFrame(nullptr, 'W', 1.0f);
    EXPECT_EQ(g->mChannel, 0) << "not in a page";
    EXPECT_GT(g->mWidth, 1024.0f);
    EXPECT_GT(g->mXAdvance, 0.0f);
    // The second request must return the same record without trying to place it again; otherwise a
    // text drawn in each frame would log in each frame.
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'W', 1.0f), g);
    EXPECT_EQ(log.mLines.size(), 2u) << "the cache's refusal and the font's, once";
    // A glyph that fits still goes in.
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, '.', 1.0f)->mChannel, 1);
}

TEST_F(Fonts, GlyphsAddedToAPageInOneFrameMakeOneUploadOfThePage) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    // The frames below are given this heap's address, so it is declared first and outlives them.
    LinearHeap heap(0x80000);
    {
        RenderFrame frame(&heap, nullptr, 5, 0);
        // Four requests, three different glyphs, one page: the upload is counted by page, not by
        // glyph, and the repeated a adds nothing.
        for (uint32_t c : {'a', 'b', 'c', 'a'})
            font->GetGlyphForFrame(&frame, c, 1.0f);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_TextureUploads), 1);
    }
    RenderFrame next(&heap, nullptr, 6, 0);
    font->GetGlyphForFrame(&next, 'a', 1.0f);
    EXPECT_EQ(next.GetCount(RenderFrame::eList_TextureUploads), 0) << "a placed glyph uploads nothing";
    // A new glyph changes the page, so the page is uploaded again although an earlier frame
    // already sent it.
    font->GetGlyphForFrame(&next, 'd', 1.0f);
    EXPECT_EQ(next.GetCount(RenderFrame::eList_TextureUploads), 1);

    // A glyph placed without a frame reaches its page in the next frame the font is used in.
    font->GetGlyphForFrame(nullptr, 'e', 1.0f);
    RenderFrame later(&heap, nullptr, 7, 0);
    // With no frame to record into, placing the e only leaves the page waiting for upload. Marking
    // the font as used records that upload and clears the wait, which is why the following frame
    // finds nothing to do.
    font->MarkUsedInFrame(&later);
    EXPECT_EQ(later.GetCount(RenderFrame::eList_TextureUploads), 1);
    RenderFrame after(&heap, nullptr, 8, 0);
    font->MarkUsedInFrame(&after);
    EXPECT_EQ(after.GetCount(RenderFrame::eList_TextureUploads), 0) << "uploaded once";
}

TEST_F(Fonts, APrebuiltFontScalesItsBaseAndHeight) {
    Font font;
    // A prebuilt font has a single record at its base size of 24, so picked size and base cancel
    // out and the size factor is simply the scale. Base 20 at scale 2 gives 40.
    font.mBase = 20;
    font.mHeight = 28;
    font.mBasePointSize = 24;
    font.mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
    struct Case {
        float scale, base, height;
    } cases[] = {{1, 20, 28}, {2, 40, 56}, {0.5f, 10, 14}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(font.GetBase(c.scale), c.base);
        EXPECT_FLOAT_EQ(font.GetLineHeight(c.scale), c.height);
        EXPECT_FLOAT_EQ(Font::GlyphInfo::GetSizeFactor(font.GetGlyph('a', c.scale), c.scale), c.scale);
    }
    EXPECT_EQ(font.GetSizes().size(), 1u) << "one record, made on first use";
    // Asking for three times the size returns the same 24-point record; nothing larger is made.
    EXPECT_EQ(font.GetSize(3.0f)->mPointSize, 24.0f);
    const Font::GlyphInfo* a = font.GetGlyphForFrame(nullptr, 'a', 1.0f);
    // GetGlyphForFrame hands out the stored record untouched, so channel and page stay those of
    // the font's own textures.
    EXPECT_EQ(a->mChannel, 3) << "as stored";
    EXPECT_EQ(a->mXAdvance, 11.0f);
    EXPECT_EQ(GlyphCache::Find(), nullptr) << "prebuilt fonts never use the glyph cache";
}

TEST_F(Fonts, AMissingPrebuiltGlyphFallsBackToCodePointZeroOrThePlaceholder) {
    Font font;
    font.mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
    Font::GlyphInfo empty = Glyph(0, 5);
    // The advance of 5 is still set here, so the record is rejected for its width alone.
    empty.mWidth = 0;
    font.mGlyphInfo[uint32_t('e')] = empty;
    const Font::GlyphInfo* missing = font.GetGlyph('z', 1.0f);
    // Comparing addresses works because the placeholder is one shared object. Its -1 metrics mark
    // it as no glyph and must not reach layout.
    EXPECT_EQ(missing, &FontSize::Placeholder());
    EXPECT_EQ(missing->mWidth, -1.0f);
    EXPECT_EQ(missing->mXAdvance, -1.0f);
    EXPECT_EQ(font.GetGlyph('e', 1.0f), missing) << "a record of width 0 is no glyph";
    // The text objects see a missing glyph as nothing to draw and no room taken.
    const TextFont::GlyphInfo seen = font.AsTextFont()->GetGlyph('z', 1.0f);
    EXPECT_EQ(seen.mWidth, 0.0f);
    EXPECT_EQ(seen.mXAdvance, 0.0f);

    Font withZero;
    // Code point 0 is tried before the placeholder. Left edge 0.5 and advance 7 show that this
    // record was returned, not the one for a.
    withZero.mGlyphInfo[0] = Glyph(0.5f, 7);
    withZero.mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
    const Font::GlyphInfo* zero = withZero.GetGlyph('z', 1.0f);
    EXPECT_EQ(zero->mXAdvance, 7.0f);
    EXPECT_EQ(zero->mGlyph.left, 0.5f);
}

TEST_F(Fonts, TheTextObjectsSeeMetricsInUnitsOfTheSize) {
    std::unique_ptr<Font> font = MakeRuntime(32, {24, 48});
    TextFont* text = font->AsTextFont();
    EXPECT_TRUE(text->IsUnicode());
    EXPECT_TRUE(text->IsRuntimeFont());
    const Font::GlyphInfo* g = font->GetGlyph('M', 1.0f);
    // The target of 32 lies between 24 and 48, so the larger record is used and the view has to
    // scale its metrics down by 32 / 48.
    ASSERT_EQ(g->mpSize->mPointSize, 48.0f);
    const TextFont::GlyphInfo seen = text->GetGlyph('M', 1.0f);
    EXPECT_FLOAT_EQ(seen.mXAdvance, g->mXAdvance * 32 / 48);
    EXPECT_FLOAT_EQ(seen.mWidth, g->mWidth * 32 / 48);
    // No further factor here: the font's own GetLineHeight has applied it already, unlike the raw
    // glyph metrics above.
    EXPECT_FLOAT_EQ(text->GetLineHeight(1.0f), font->GetLineHeight(1.0f));
    const TextFont::GlyphInfo placed = text->GetGlyphPageTexture(nullptr, 'M', 1.0f);
    EXPECT_EQ(placed.mChannel, 1);
    EXPECT_GT(placed.mRight, placed.mLeft);
    // The page number in the view is the cache's number, so both ways lead to the same texture.
    EXPECT_EQ(text->GetPageTexture(placed.mTexturePage), GlyphCache::Find()->GetPage(placed.mTexturePage));
}

// ---- The stored form ----

using Bytes = MemoryMetaStream::Bytes;

// Writes a complete stream, framing included, unlike the bare MemoryMetaStream used further down.
// The bytes can be collected only after the stream is closed and detached; without a stream the
// result is empty.
Bytes WriteFile(Font& font) {
    MetaStream writer;
    // Compression is off, and the damaged-stream test relies on that when it searches these bytes
    // for a plain glyph count.
    bool compress = false;
    EXPECT_TRUE(writer.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(&font, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                     &writer),
              eMetaOp_Succeed);
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    return written ? ReadAll(written) : Bytes{};
}

// Returns -1 when the stream itself is refused and the font never reads, otherwise the result of
// the operation. Callers compare with eMetaOp_Succeed only, so both count as failure.
int32_t ReadFile(const Bytes& file, Font* font) {
    MetaStream reader;
    if (!AttachReader(reader, file)) return -1;
    return Meta::PerformOperation(font, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                  &reader);
}

TEST_F(Fonts, TheDescriptionHoldsTheStoredMembersInOrder) {
    MetaClassDescription* d = GetMetaClassDescription<Font>();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mExtension, "font");
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    // Members are serialized in the order of this list, so adding, moving or renaming one changes
    // the stored form and must be done knowingly.
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mbUnicode", "mHeight", "mBase", "mGlyphInfo",
                                               "mTexturePages", "mIsDistanceField", "mIsRuntime", "mIsFiltered",
                                               "mTtfData", "mBasePointSize", "mPreferredPointSizes"}));
    std::vector<std::string> glyph;
    for (MetaMemberDescription* m = GetMetaClassDescription<Font::GlyphInfo>()->mFirstMember; m;
         m = m->mNextMember)
        glyph.push_back(m->mName);
    // mpSize is absent: it is a pointer that means something only in the running program, so it is
    // not stored.
    EXPECT_EQ(glyph, (std::vector<std::string>{"mTexturePage", "mChannel", "mGlyph", "mWidth", "mHeight",
                                               "mXOffset", "mYOffset", "mXAdvance"}));
}

TEST_F(Fonts, ASavedFontReadsBackWithEveryMember) {
    // One font carries both kinds of content, stored glyphs and runtime data, so a single round
    // trip covers the whole member list. The flags and numbers are set to distinct values so that
    // swapped members would show.
    std::unique_ptr<Font> stored = MakeRuntime(30, {20, 30, 45}, "both.font");
    stored->mHeight = 28;
    stored->mBase = 21;
    stored->mIsDistanceField = true;
    stored->mIsFiltered = true;
    stored->mGlyphInfo[uint32_t('a')] = Glyph(0.125f, 11);
    stored->mGlyphInfo[0x4E2D] = Glyph(0.5f, 16);
    const Bytes file = WriteFile(*stored);
    ASSERT_FALSE(file.empty());

    Font loaded;
    ASSERT_EQ(ReadFile(file, &loaded), eMetaOp_Succeed);
    EXPECT_EQ(loaded.mName, stored->mName);
    EXPECT_EQ(loaded.mbUnicode, true);
    EXPECT_EQ(loaded.mHeight, 28.0f);
    EXPECT_EQ(loaded.mBase, 21.0f);
    ASSERT_EQ(loaded.mGlyphInfo.size(), 2u);
    for (const auto& [code, g] : stored->mGlyphInfo) {
        // at() throws when the code point is missing, which fails the test instead of quietly
        // adding an empty record as operator[] would.
        const Font::GlyphInfo& l = loaded.mGlyphInfo.at(code);
        EXPECT_EQ(l.mTexturePage, g.mTexturePage);
        EXPECT_EQ(l.mChannel, g.mChannel);
        EXPECT_EQ(l.mGlyph, g.mGlyph);
        EXPECT_EQ(l.mWidth, g.mWidth);
        EXPECT_EQ(l.mHeight, g.mHeight);
        EXPECT_EQ(l.mXOffset, g.mXOffset);
        EXPECT_EQ(l.mYOffset, g.mYOffset);
        EXPECT_EQ(l.mXAdvance, g.mXAdvance);
        // Not stored, so it comes back null until the font links the glyph to a size record.
        EXPECT_EQ(l.mpSize, nullptr);
    }
    EXPECT_EQ(loaded.mTexturePages.GetSize(), 0);
    EXPECT_TRUE(loaded.mIsDistanceField);
    EXPECT_TRUE(loaded.mIsRuntime);
    EXPECT_TRUE(loaded.mIsFiltered);
    ASSERT_EQ(loaded.mTtfData.GetSize(), stored->mTtfData.GetSize());
    EXPECT_EQ(std::memcmp(loaded.mTtfData.GetData(), stored->mTtfData.GetData(), size_t(loaded.mTtfData.GetSize())),
              0);
    EXPECT_EQ(loaded.mBasePointSize, 30.0f);
    ASSERT_EQ(loaded.mPreferredPointSizes.GetSize(), 3);
    EXPECT_EQ(loaded.mPreferredPointSizes[2], 45u);
    // The read prepared the runtime font: one record per preferred size.
    EXPECT_TRUE(loaded.IsRuntimeReady());
    ASSERT_EQ(loaded.GetSizes().size(), 3u);
    // Records follow the order of the preferred sizes, so index 1 is the 30 of 20, 30, 45.
    EXPECT_EQ(loaded.GetSizes()[1]->mPointSize, 30.0f);
    EXPECT_EQ(loaded.GetGlyphForFrame(nullptr, 'k', 1.0f)->mChannel, 1);
    // Written again, the same bytes.
    EXPECT_EQ(WriteFile(loaded), file);
}

TEST_F(Fonts, ACutShortOrDamagedFontStreamFailsWithALogLine) {
    Font stored;
    stored.mName = "cut.font";
    stored.mHeight = 12;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        stored.mGlyphInfo[c] = Glyph(0, float(c));
    stored.mPreferredPointSizes.PushBack(12);
    const Bytes file = WriteFile(stored);
    // Keeps the cuts below far enough apart to fall in different places of the file.
    ASSERT_GT(file.size(), 200u);
    // The file cut short: the stream refuses it before the font reads.
    for (size_t keep : {file.size() - 1, file.size() / 2, size_t(3)}) {
        Font loaded;
        EXPECT_NE(ReadFile(Bytes(file.begin(), file.begin() + ptrdiff_t(keep)), &loaded), eMetaOp_Succeed);
        // No size records means that the set-up after a read never ran.
        EXPECT_TRUE(loaded.GetSizes().empty());
    }
    // The font's own bytes cut short within a whole stream: the font reports it.
    MemoryMetaStream writer;
    ASSERT_EQ(Meta::PerformOperation(&stored, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                     &writer),
              eMetaOp_Succeed);
    const Bytes body = writer.GetBytes();
    // The cuts run from a single missing byte down to an empty stream, so running out early, late
    // and at once are all reported.
    for (size_t keep : {body.size() - 1, body.size() - 9, body.size() / 2, size_t(6), size_t(0)}) {
        LogCapture log;
        Font loaded;
        MemoryMetaStream reader(Bytes(body.begin(), body.begin() + ptrdiff_t(keep)));
        EXPECT_NE(Meta::PerformOperation(&loaded, GetMetaClassDescription<Font>(), nullptr,
                                         MetaOperation_Serialize, &reader),
                  eMetaOp_Succeed)
            << "kept " << keep << " of " << body.size();
        // Exactly one line: a failure deep inside the members must not be reported again on the
        // way out.
        ASSERT_EQ(log.mLines.size(), 1u) << "kept " << keep;
        EXPECT_NE(log.mLines[0].find("did not read"), std::string::npos) << log.mLines[0];
        EXPECT_TRUE(loaded.GetSizes().empty()) << "no set-up after a failed read";
    }
    // A glyph count far beyond the bytes that follow.
    Bytes damaged = file;
    // The number of letters a to z stored above; it has to match that loop or the search finds the
    // wrong place or none.
    const uint32_t count = 26;
    bool found = false;
    for (size_t i = 0; i + 4 <= damaged.size() && !found; ++i)
        if (std::memcmp(damaged.data() + i, &count, 4) == 0) {
            // Still positive as a signed 32-bit number, so a check for negative counts would not
            // catch it; the count has to be held against the bytes that remain. The length of the
            // file is unchanged.
            const uint32_t huge = 0x7FFFFFF0u;
            std::memcpy(damaged.data() + i, &huge, 4);
            found = true;
        }
    ASSERT_TRUE(found);
    LogCapture log;
    Font loaded;
    EXPECT_NE(ReadFile(damaged, &loaded), eMetaOp_Succeed);
}

// Damaged font data is not a read error: the members load and the operation succeeds, but the font
// stays unready, logs one line and gives empty answers that callers can use without crashing.
TEST_F(Fonts, ARuntimeFontWhoseDataIsNoFontLoadsButAnswersNothing) {
    const std::vector<uint8_t> ttf = ReadTrueType();
    // Makes sure that the cut at 2000 bytes really removes something and that the patched index
    // exists.
    ASSERT_GT(ttf.size(), 4096u);
    // A table that runs past the end of the file: its length in the directory's first record.
    std::vector<uint8_t> longTable = ttf;
    // The directory follows a 12-byte header, and the length sits 12 bytes into a 16-byte record,
    // so index 24 is its first byte. Numbers are big-endian, so 0x7F there makes the length more
    // than 2,000,000,000.
    longTable[12 + 12] = 0x7F;
    std::vector<uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xF0};
    const struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"five bytes", std::vector<uint8_t>(5, 0xA5)},
        {"noise", std::vector<uint8_t>(4096, 0xA5)},
        {"cut short", std::vector<uint8_t>(ttf.begin(), ttf.begin() + 2000)},
        {"a table past the end", longTable},
        {"a collection pointing past the end", collection},
    };
    for (const Case& c : cases) {
        Font stored;
        stored.mName = "broken.font";
        stored.mIsRuntime = true;
        stored.mBasePointSize = 16;
        stored.mPreferredPointSizes.PushBack(16);
        // The bytes are only stored here; PrepareRuntime is not called on this font, so the damage
        // is first met by the read below.
        stored.mTtfData.Allocate(int32_t(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data());
        const Bytes file = WriteFile(stored);
        // Started after the write, so the single line counted below comes from loading.
        LogCapture log;
        Font loaded;
        ASSERT_EQ(ReadFile(file, &loaded), eMetaOp_Succeed) << c.label;
        EXPECT_FALSE(loaded.IsRuntimeReady()) << c.label;
        EXPECT_EQ(log.mLines.size(), 1u) << c.label;
        // GetSize is the one answer that is null here; the glyph calls return the placeholder
        // instead, so their result can be read without a check.
        EXPECT_EQ(loaded.GetSize(1.0f), nullptr);
        EXPECT_EQ(loaded.GetGlyph('a', 1.0f), &FontSize::Placeholder());
        EXPECT_EQ(loaded.GetGlyphForFrame(nullptr, 'a', 1.0f), &FontSize::Placeholder());
        EXPECT_EQ(loaded.GetLineHeight(1.0f), 0.0f);
        // The text view gives the same zero advance as for a missing glyph, so text in a broken
        // font takes no room.
        EXPECT_EQ(loaded.AsTextFont()->GetGlyph('a', 1.0f).mXAdvance, 0.0f);
    }
}

}  // namespace font_test
