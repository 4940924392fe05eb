// Fonts: size selection and size factors, runtime glyphs measured then
// placed in the glyph cache, the cache's packing and refusals, prebuilt
// metrics and fall-backs, the text objects' view, and the stored form read
// back whole or refused when cut short or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/stream/datastream.h"
#include "support/fuzzseeds.h"
#include "support/goldennames.h"
#include "support/memorymetastream.h"

namespace font_test {

// The tests measure and draw real outlines from this file. Where it is not installed, ReadTrueType
// returns no bytes and MakeRuntime's first expectation fails with this path in its message.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads the whole file in binary. A stream that did not open is at its end at once, so a missing
// file gives an empty vector and no exception.
std::vector<uint8_t> ReadTrueType() {
    std::ifstream in(kDejaVu, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A runtime font over DejaVu Sans, prepared as a read prepares it.
std::unique_ptr<Font> MakeRuntime(float base, std::vector<uint32_t> sizes, const char* name = "dejavu") {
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
    // Comes last, because the size records are made here, from the base size, the preferred sizes
    // and the font data set above.
    EXPECT_TRUE(font->PrepareRuntime());
    return font;
}

// Makes a stored glyph record by hand. The rectangle is a quarter of a page wide, so Glyph(0.5f,
// 7) spans 0.5 to 0.75 and advances by 7. Channel 3 differs from the 0 of a measured runtime glyph
// and the 1 of a placed one, so a test can tell that a record came back as stored.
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
    // The handler is given this object's address, so a capture must stay where it was made while
    // it lives.
    LogCapture() { SetRenderLogHandler(&Take, this); }
    // Clears the handler and does not bring back an earlier one, so two captures should not
    // overlap. The tests that need several make one per loop pass or scope.
    ~LogCapture() { SetRenderLogHandler(nullptr, nullptr); }
    std::vector<std::string> mLines;

private:
    static void Take(const char* line, void* user) { static_cast<LogCapture*>(user)->mLines.push_back(line); }
};

class Fonts : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The area catalogues go in
    // before the engine types are registered; the stored-form tests then find their descriptions
    // through GetMetaClassDescription.
    static void SetUpTestSuite() {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    // The glyph cache is shared by the whole process and would carry pages from one test to the
    // next. Tests that expect Find() to be null, or exactly one page, rely on starting without it.
    void SetUp() override { GlyphCache::Shutdown(); }
    // Runs after the test body has returned, so the fonts local to that body are already destroyed
    // when the cache goes.
    void TearDown() override { GlyphCache::Shutdown(); }
};

// The target is the base size times the scale, and the factor brings the picked size back to that
// target. At scale 1.2 the target is 38.4, so 48 is picked and 38.4 / 48 gives 0.8. At scale 3 the
// target 96 is above every preferred size, so the largest, 64, is used and enlarged by 1.5.
TEST_F(Fonts, ARuntimeFontPicksTheSmallestPreferredSizeNotBelowTheTarget) {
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
        // The glyph points at the size record it was made for. That is how GetSizeFactor can
        // answer from a glyph and a scale alone, without being handed the font.
        EXPECT_EQ(g->mpSize, size);
        EXPECT_FLOAT_EQ(Font::GlyphInfo::GetSizeFactor(g, c.scale), c.factor) << "scale " << c.scale;
        // Line height and base follow the same factor.
        EXPECT_FLOAT_EQ(font->GetLineHeight(c.scale), c.factor * size->mLineHeight);
        EXPECT_FLOAT_EQ(font->GetBase(c.scale), c.factor * size->mAscent);
    }
}

TEST_F(Fonts, SizeRecordsFollowTheFontsVerticalMetrics) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32, 64});
    const FontSize* small = font->GetSize(1.0f);
    const FontSize* large = font->GetSize(2.0f);
    ASSERT_NE(small, large);
    EXPECT_GT(small->mAscent, 0.0f);
    EXPECT_GT(small->mLineHeight, small->mAscent);
    // Twice the point size means twice the scale and twice the line height; the tolerances leave
    // room for float rounding and no more.
    EXPECT_NEAR(large->mLineHeight, 2.0f * small->mLineHeight, 0.01f);
    EXPECT_NEAR(large->mScale, 2.0f * small->mScale, 1e-6f);
    EXPECT_EQ(font->GetSizes().size(), 2u) << "one record per preferred size, made at once";
}

// With no preferred sizes one record is still made, at the base size, or at kFallbackPointSize
// when the base is 0 or negative. Scale 5 then finds the same record as scale 1, as there is no
// other to pick.
TEST_F(Fonts, ARuntimeFontWithoutPreferredSizesAnswersAtItsBaseSize) {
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
        EXPECT_EQ(font->GetSize(5.0f), size);
        EXPECT_GT(font->GetGlyph('x', 1.0f)->mXAdvance, 0.0f);
        // A null frame still rasterizes and places the glyph, which channel 1 shows; what is put
        // off is the upload of its page.
        EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'x', 1.0f)->mChannel, 1);
    }
}

// Layout needs metrics long before anything is drawn, so GetGlyph measures without touching the
// cache, and GetGlyphForFrame places the glyph later. If the two disagreed on any metric, text
// would shift between being laid out and being drawn.
TEST_F(Fonts, MeasuringThenDrawingPlacesTheGlyphWithTheSameMetrics) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    const Font::GlyphInfo* measured = font->GetGlyph('A', 1.0f);
    EXPECT_EQ(measured->mChannel, 0);
    EXPECT_EQ(measured->mGlyph, TRect<float>{});
    EXPECT_EQ(GlyphCache::Find(), nullptr) << "measuring rasterizes nothing";
    // A copy, since drawing overwrites the record in place and `measured` would then show the new
    // values.
    const Font::GlyphInfo before = *measured;

    const Font::GlyphInfo* drawn = font->GetGlyphForFrame(nullptr, 'A', 1.0f);
    EXPECT_EQ(drawn, measured) << "the record is replaced where it lies";
    EXPECT_EQ(drawn->mChannel, 1);
    // Goes through the five metrics by pointer to member, comparing the record after drawing with
    // the copy taken before.
    for (float Font::GlyphInfo::*m : {&Font::GlyphInfo::mWidth, &Font::GlyphInfo::mHeight,
                                      &Font::GlyphInfo::mXOffset, &Font::GlyphInfo::mYOffset,
                                      &Font::GlyphInfo::mXAdvance})
        EXPECT_EQ(drawn->*m, before.*m);
    const TRect<float>& r = drawn->mGlyph;
    // The rectangle is held in fractions of a page 1024 texels on a side, so multiplying by 1024
    // gives its size in texels.
    EXPECT_FLOAT_EQ((r.right - r.left) * 1024.0f, drawn->mWidth);
    EXPECT_FLOAT_EQ((r.bottom - r.top) * 1024.0f, drawn->mHeight);
    EXPECT_GE(r.left * 1024.0f, 1.0f) << "the margin from the page border";

    // The coverage lies in the page at the rectangle.
    const uint8_t* pixels = GlyphCache::Find()->GetPagePixels(drawn->mTexturePage);
    ASSERT_NE(pixels, nullptr);
    // Counts the texels more than half covered inside the rectangle. Pages hold one byte per texel
    // in rows of 1024, so texel (x, y) lies at y * 1024 + x. An empty or misplaced bitmap would
    // not reach 20.
    int covered = 0;
    for (int y = int(r.top * 1024); y < int(r.bottom * 1024); ++y)
        for (int x = int(r.left * 1024); x < int(r.right * 1024); ++x)
            covered += pixels[y * 1024 + x] > 128;
    EXPECT_GT(covered, 20);
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'A', 1.0f), drawn) << "rasterized once";
    EXPECT_EQ(font->GetGlyph('A', 1.0f), drawn);
}

// A space has no outline to measure, yet it gets a size of 1 by 1 and not 0. The expected advance
// is 651 / 2048 of 32, about 10.2, and the half unit of tolerance allows for rounding to a whole
// number.
TEST_F(Fonts, ASpaceIsOneTexelSquareAndAdvancesByTheHorizontalMetrics) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    for (const Font::GlyphInfo* g : {font->GetGlyph(' ', 1.0f), font->GetGlyphForFrame(nullptr, ' ', 1.0f)}) {
        EXPECT_EQ(g->mWidth, 1.0f);
        EXPECT_EQ(g->mHeight, 1.0f);
        EXPECT_NEAR(g->mXAdvance, 32.0f * 0.318f, 0.5f) << "DejaVu Sans' space is 651 of 2048 units";
    }
}

// A runtime font answers an unmapped code point with a real glyph that has width and advance. A
// prebuilt font without a record for code point zero answers with the placeholder, whose metrics
// are -1.
TEST_F(Fonts, UnmappedCodePointsGetTheMissingGlyphOutline) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    const Font::GlyphInfo* missing = font->GetGlyph(0xE123, 1.0f);  // private use: not in the font
    EXPECT_GT(missing->mWidth, 1.0f);
    EXPECT_GT(missing->mXAdvance, 0.0f);
}

// Pages belong to the cache and not to a font: two fonts of different sizes put a glyph each into
// page 0 and hand out the same texture for it. Their rectangles must differ, or one glyph would
// overwrite the other.
TEST_F(Fonts, TwoRuntimeFontsShareTheGlyphCachePages) {
    std::unique_ptr<Font> a = MakeRuntime(32, {32}, "a");
    std::unique_ptr<Font> b = MakeRuntime(20, {20}, "b");
    const Font::GlyphInfo* ga = a->GetGlyphForFrame(nullptr, 'Q', 1.0f);
    const Font::GlyphInfo* gb = b->GetGlyphForFrame(nullptr, 'Q', 1.0f);
    EXPECT_EQ(ga->mTexturePage, 0);
    EXPECT_EQ(gb->mTexturePage, 0);
    EXPECT_EQ(GlyphCache::Find()->GetPageCount(), 1);
    EXPECT_NE(ga->mGlyph, gb->mGlyph);
    EXPECT_EQ(a->GetPageTexture(0), b->GetPageTexture(0));
    EXPECT_EQ(a->AsTextFont()->GetPageCount(), 1);
    ASSERT_NE(a->GetPageTexture(0), nullptr);
    EXPECT_EQ(a->GetPageTexture(0)->mName, "Glyph Cache Page 0");
    // One past the last page answers null, so a page index is checked against the cache's present
    // count.
    EXPECT_EQ(a->GetPageTexture(1), nullptr);
}

TEST_F(Fonts, EveryRectangleKeepsAMarginFromItsNeighboursAndThePageBorder) {
    GlyphCache* cache = GlyphCache::Get();
    // The extremes matter here: 1022 is the widest that fits between two one-texel margins in a
    // page of 1024, and 0 by 0 must succeed as well. The mix of flat, tall and tiny boxes makes
    // rows of uneven height.
    struct Box {
        int32_t w, h;
    } boxes[] = {{1022, 3}, {5, 7}, {0, 0}, {30, 12}, {12, 30}, {1, 1}, {200, 90}, {64, 64}, {3, 1020}};
    std::vector<GlyphCache::Rect> placed;
    for (int round = 0; round < 8; ++round)
        for (const Box& b : boxes) {
            GlyphCache::Rect r;
            ASSERT_TRUE(cache->AllocateRect(b.w, b.h, &r)) << b.w << " x " << b.h;
            EXPECT_EQ(r.mX1 - r.mX0, b.w);
            // The far edges are exclusive: a box 5 wide placed at 1 ends at 6.
            EXPECT_EQ(r.mY1 - r.mY0, b.h);
            EXPECT_EQ(r.mRowPitch, 1024);
            // The pixel pointer already stands on the rectangle's first texel, so a caller writes
            // from there and steps by mRowPitch, the width of the page and not of the box.
            EXPECT_EQ(r.mpPixels, cache->GetPagePixels(r.mPage) + r.mY0 * 1024 + r.mX0);
            placed.push_back(r);
        }
    for (size_t i = 0; i < placed.size(); ++i) {
        const GlyphCache::Rect& a = placed[i];
        EXPECT_GE(a.mX0, 1);
        // The first texel row and column stay free, and with exclusive ends of at most 1023 so do
        // the last ones.
        EXPECT_GE(a.mY0, 1);
        EXPECT_LE(a.mX1, 1023);
        EXPECT_LE(a.mY1, 1023);
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const GlyphCache::Rect& b = placed[j];
            // Rectangles on different pages may have the same coordinates.
            if (a.mPage != b.mPage) continue;
            // Grown by the margin on every side, two rectangles still do not meet.
            const bool apart = a.mX1 + 1 <= b.mX0 - 1 || b.mX1 + 1 <= a.mX0 - 1 || a.mY1 + 1 <= b.mY0 - 1 ||
                               b.mY1 + 1 <= a.mY0 - 1;
            // Two texels at least must lie between neighbours, on one axis or the other. If one
            // rectangle ends at 10, the next in its row may start at 12 but not at 11.
            EXPECT_TRUE(apart) << "rectangles " << i << " and " << j;
        }
    }
    // This has to hold for the boxes above. A box of 3 by 1020 leaves two of the 1022 usable rows
    // free, and one of 1022 by 3 needs the full width and three rows, so those two can't share a
    // page.
    EXPECT_GT(cache->GetPageCount(), 1) << "full pages open new ones";
}

// The limit is 1022 a side, 1024 less a margin at both edges, so 1023 in either direction is
// refused even when the other side is small. A negative side is refused too, by the same path:
// false and one log line.
TEST_F(Fonts, ARectangleLargerThanAPageIsRefusedWithALogLine) {
    GlyphCache* cache = GlyphCache::Get();
    struct Case {
        int32_t w, h;
        bool fits;
    } cases[] = {{1022, 1022, true}, {1023, 10, false}, {10, 1023, false}, {4000, 4000, false}, {-1, 5, false}};
    for (const Case& c : cases) {
        // A new capture per case, so the count below belongs to this request alone.
        LogCapture log;
        GlyphCache::Rect r;
        EXPECT_EQ(cache->AllocateRect(c.w, c.h, &r), c.fits) << c.w << " x " << c.h;
        EXPECT_EQ(log.mLines.size(), c.fits ? 0u : 1u);
        if (!c.fits) {
            // After a refusal there is no memory to write to, and the rectangle says so with a
            // null pointer.
            EXPECT_EQ(r.mpPixels, nullptr);
        }
    }
}

// 1400 is the one preferred size, so it is used even though the target is 32, and its W is wider
// than a page. The metrics stay valid for layout while channel 0 marks a glyph that is not in a
// page.
TEST_F(Fonts, AGlyphTooLargeForAPageKeepsItsMetricsAndIsReportedOnce) {
    std::unique_ptr<Font> font = MakeRuntime(32, {1400});
    LogCapture log;
    const Font::GlyphInfo* g = font->GetGlyphForFrame(nullptr, 'W', 1.0f);
    EXPECT_EQ(g->mChannel, 0) << "not in a page";
    EXPECT_GT(g->mWidth, 1024.0f);
    EXPECT_GT(g->mXAdvance, 0.0f);
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, 'W', 1.0f), g);
    // The first request logs twice, once from the cache and once from the font. The second adds
    // nothing, so the font remembers the refusal and does not ask the cache again for every frame.
    EXPECT_EQ(log.mLines.size(), 2u) << "the cache's refusal and the font's, once";
    // A glyph that fits still goes in.
    EXPECT_EQ(font->GetGlyphForFrame(nullptr, '.', 1.0f)->mChannel, 1);
}

// An upload covers a whole page, so glyphs added in the same frame share one entry. Placing a
// glyph and uploading its page are separate steps, and the upload waits until a frame is at hand.
TEST_F(Fonts, GlyphsAddedToAPageInOneFrameMakeOneUploadOfThePage) {
    std::unique_ptr<Font> font = MakeRuntime(32, {32});
    LinearHeap heap(0x80000);
    {
        RenderFrame frame(&heap, nullptr, 5, 0);
        // Three new glyphs and one repeat: four requests, one upload.
        for (uint32_t c : {'a', 'b', 'c', 'a'})
            font->GetGlyphForFrame(&frame, c, 1.0f);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_TextureUploads), 1);
    }
    RenderFrame next(&heap, nullptr, 6, 0);
    font->GetGlyphForFrame(&next, 'a', 1.0f);
    EXPECT_EQ(next.GetCount(RenderFrame::eList_TextureUploads), 0) << "a placed glyph uploads nothing";
    font->GetGlyphForFrame(&next, 'd', 1.0f);
    EXPECT_EQ(next.GetCount(RenderFrame::eList_TextureUploads), 1);

    // A glyph placed without a frame reaches its page in the next frame the font is used in.
    font->GetGlyphForFrame(nullptr, 'e', 1.0f);
    RenderFrame later(&heap, nullptr, 7, 0);
    // Marking the font as used is enough to bring the waiting page along; no glyph has to be asked
    // for. Without this, a glyph placed outside a frame would be drawn from a texture that lacks
    // it.
    font->MarkUsedInFrame(&later);
    EXPECT_EQ(later.GetCount(RenderFrame::eList_TextureUploads), 1);
    RenderFrame after(&heap, nullptr, 8, 0);
    font->MarkUsedInFrame(&after);
    EXPECT_EQ(after.GetCount(RenderFrame::eList_TextureUploads), 0) << "uploaded once";
}

// A prebuilt font has glyphs of one size, so nothing is picked and the factor is the scale itself:
// at 0.5 the height 28 becomes 14 and the base 20 becomes 10.
TEST_F(Fonts, APrebuiltFontScalesItsBaseAndHeight) {
    Font font;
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
    // Even at scale 3 the record keeps the stored point size of 24; the scale enters through the
    // factor.
    EXPECT_EQ(font.GetSize(3.0f)->mPointSize, 24.0f);
    const Font::GlyphInfo* a = font.GetGlyphForFrame(nullptr, 'a', 1.0f);
    EXPECT_EQ(a->mChannel, 3) << "as stored";
    EXPECT_EQ(a->mXAdvance, 11.0f);
    EXPECT_EQ(GlyphCache::Find(), nullptr) << "prebuilt fonts never use the glyph cache";
}

// A stand-in device that is either here or with the render thread; taking
// it brings it here until it is given back.
bool gFontDeviceHere = true;
int32_t gFontDeviceTaken = 0;
int32_t gFontDeviceGivenBack = 0;
// The state lies in globals, so the lambdas need no captures. Taking and giving back both count
// and move the flag, so a missing, doubled or unbalanced call shows in the counters or in where
// the device ends up.
const RenderThread::Hooks kFontDeviceHooks{
    nullptr,
    [] { return gFontDeviceHere; },
    [] {
        ++gFontDeviceTaken;
        gFontDeviceHere = true;
    },
    [] {
        ++gFontDeviceGivenBack;
        gFontDeviceHere = false;
    },
};

// Releasing textures needs the device, and a font may hold several pages. The font's teardown
// takes it around all of them, so the pages find it here and do not each fetch it again.
TEST_F(Fonts, AFontDestroyedWhereTheDeviceIsAwayTakesItOnceForTheWholeTeardown) {
    const struct {
        const char* what;
        bool here;
        int32_t taken;
    } cases[] = {{"the device is here", true, 0}, {"the device is with the render thread", false, 1}};
    for (const auto& c : cases) {
        auto font = std::make_unique<Font>();
        font->mName = "paged";
        font->mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
        font->mPreferredPointSizes.PushBack(12);
        // Two pages, so that taking the device page by page would show as a count above one.
        for (int32_t page = 0; page < 2; ++page)
            ASSERT_NE(font->mTexturePages.AddDefault(), nullptr);
        gFontDeviceHere = c.here;
        gFontDeviceTaken = gFontDeviceGivenBack = 0;
        // The hooks go in after the font is built and its pages are added, so the counters see the
        // teardown and nothing before it.
        RenderThread::SetHooks(&kFontDeviceHooks);
        font.reset();
        // Read before the hooks are removed, so the value is the one the destructor left behind.
        const bool hereAfter = gFontDeviceHere;
        RenderThread::SetHooks(nullptr);
        EXPECT_EQ(gFontDeviceTaken, c.taken) << c.what << ": the pages take it no further";
        EXPECT_EQ(gFontDeviceGivenBack, c.taken) << c.what;
        EXPECT_EQ(hereAfter, c.here) << c.what << ": the device goes back where it was";
    }
}

// A lookup tries the code point, then code point zero, then the shared placeholder. The
// placeholder is one object, so its address is enough to recognise it.
TEST_F(Fonts, AMissingPrebuiltGlyphFallsBackToCodePointZeroOrThePlaceholder) {
    Font font;
    font.mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
    Font::GlyphInfo empty = Glyph(0, 5);
    // With a width of 0 the record is treated as if it were absent, though its advance of 5 is
    // set.
    empty.mWidth = 0;
    font.mGlyphInfo[uint32_t('e')] = empty;
    const Font::GlyphInfo* missing = font.GetGlyph('z', 1.0f);
    EXPECT_EQ(missing, &FontSize::Placeholder());
    EXPECT_EQ(missing->mWidth, -1.0f);
    EXPECT_EQ(missing->mXAdvance, -1.0f);
    EXPECT_EQ(font.GetGlyph('e', 1.0f), missing) << "a record of width 0 is no glyph";
    // The text objects see a missing glyph as nothing to draw and no room taken.
    const TextFont::GlyphInfo seen = font.AsTextFont()->GetGlyph('z', 1.0f);
    // The placeholder's -1 must not reach text layout, where it would move the pen backwards, so
    // the text view turns it into 0.
    EXPECT_EQ(seen.mWidth, 0.0f);
    EXPECT_EQ(seen.mXAdvance, 0.0f);

    Font withZero;
    // With a record at code point zero, the missing 'z' gets that glyph, with its advance of 7,
    // and not the placeholder.
    withZero.mGlyphInfo[0] = Glyph(0.5f, 7);
    withZero.mGlyphInfo[uint32_t('a')] = Glyph(0, 11);
    const Font::GlyphInfo* zero = withZero.GetGlyph('z', 1.0f);
    EXPECT_EQ(zero->mXAdvance, 7.0f);
    EXPECT_EQ(zero->mGlyph.left, 0.5f);
}

// Font gives metrics in texels of the picked size, while the text view brings them to the size
// asked for. Here the target is 32 and the pick is 48, so an advance of 30 texels is seen as 20.
TEST_F(Fonts, TheTextObjectsSeeMetricsInUnitsOfTheSize) {
    std::unique_ptr<Font> font = MakeRuntime(32, {24, 48});
    TextFont* text = font->AsTextFont();
    EXPECT_TRUE(text->IsUnicode());
    EXPECT_TRUE(text->IsRuntimeFont());
    const Font::GlyphInfo* g = font->GetGlyph('M', 1.0f);
    ASSERT_EQ(g->mpSize->mPointSize, 48.0f);
    const TextFont::GlyphInfo seen = text->GetGlyph('M', 1.0f);
    EXPECT_FLOAT_EQ(seen.mXAdvance, g->mXAdvance * 32 / 48);
    EXPECT_FLOAT_EQ(seen.mWidth, g->mWidth * 32 / 48);
    EXPECT_FLOAT_EQ(text->GetLineHeight(1.0f), font->GetLineHeight(1.0f));
    const TextFont::GlyphInfo placed = text->GetGlyphPageTexture(nullptr, 'M', 1.0f);
    EXPECT_EQ(placed.mChannel, 1);
    EXPECT_GT(placed.mRight, placed.mLeft);
    // The page number in a placed glyph is the cache's own, so the text view and the cache must
    // answer it with the same texture.
    EXPECT_EQ(text->GetPageTexture(placed.mTexturePage), GlyphCache::Find()->GetPage(placed.mTexturePage));
}

// ---- The stored form ----

using Bytes = MemoryMetaStream::Bytes;

// Writes a font through its meta description, as a whole stream with its header. The stream has to
// be closed after the serialize operation and before its bytes are read; if closing gives no
// stream the result is empty, which callers can check.
Bytes WriteFile(Font& font) {
    MetaStream writer;
    // No compression, so the stored values lie in the file as plain bytes and the damage test can
    // search for one of them.
    bool compress = false;
    EXPECT_TRUE(writer.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(&font, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                     &writer),
              eMetaOp_Succeed);
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    return written ? ReadAll(written) : Bytes{};
}

int32_t ReadFile(const Bytes& file, Font* font) {
    MetaStream reader;
    // -1 means the stream was refused before the font saw a byte. Tests that expect a failure
    // compare with eMetaOp_Succeed, so they take this and a failed read alike.
    if (!AttachReader(reader, file)) return -1;
    return Meta::PerformOperation(font, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                  &reader);
}

// The members are stored in the order of their description, so moving, adding or dropping one
// changes the file form. A glyph's mpSize is not listed: it points at a record made at run time
// and has no place in a file.
TEST_F(Fonts, TheDescriptionHoldsTheStoredMembersInOrder) {
    MetaClassDescription* d = GetMetaClassDescription<Font>();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mExtension, "font");
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mbUnicode", "mHeight", "mBase", "mGlyphInfo",
                                               "mTexturePages", "mIsDistanceField", "mIsRuntime", "mIsFiltered",
                                               "mTtfData", "mBasePointSize", "mPreferredPointSizes"}));
    std::vector<std::string> glyph;
    for (MetaMemberDescription* m = GetMetaClassDescription<Font::GlyphInfo>()->mFirstMember; m;
         m = m->mNextMember)
        glyph.push_back(m->mName);
    EXPECT_EQ(glyph, (std::vector<std::string>{"mTexturePage", "mChannel", "mGlyph", "mWidth", "mHeight",
                                               "mXOffset", "mYOffset", "mXAdvance"}));
}

// The page array is described as every engine array is: its base, mSize
// and mCapacity, and the array's seven operations; its object CRC runs over
// each page and counts one more per page.
TEST_F(Fonts, ThePageArrayIsDescribedAsEveryArray) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7Texture>>();
    EXPECT_EQ(d->GetCleanTypeName(), "DCArray<K7Texture>");
    // The registered bit is masked off because it tells of the state of registration and not of
    // the type.
    EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, uint32_t(MetaFlag_Container));
    EXPECT_EQ(golden::MemberNames(d), (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    EXPECT_EQ(golden::OperationIds(d), (std::vector<int32_t>{74, 75, 15, 9, 10, 23, 54}));

    DCArray<K7Texture> pages;
    ASSERT_NE(pages.AddDefault(), nullptr);
    ASSERT_NE(pages.AddDefault(), nullptr);
    // Reads the size through the offset in the description and not through GetSize, so a wrong
    // offset would show. The pointer leads into the array object itself and so still holds after
    // the removal at the end of the test.
    const auto* size = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&pages) +
                                                         d->GetMemberDescription("mSize")->mOffset);
    EXPECT_EQ(*size, 2);
    const auto crcOf = [](void* object, MetaClassDescription* type) {
        ObjectCrcState state{0, false};
        EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_ObjectCrc, &state), eMetaOp_Succeed);
        return state.mCrc;
    };
    MetaClassDescription* texture = GetMetaClassDescription<K7Texture>();
    // Both pages run through one state: the first page's CRC plus one is what the second page
    // starts from. Separate states added together would give another value.
    ObjectCrcState expected{0, false};
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Meta::PerformOperation(&pages[i], texture, nullptr, MetaOperation_ObjectCrc, &expected),
                  eMetaOp_Succeed);
        ++expected.mCrc;
    }
    EXPECT_EQ(crcOf(&pages, d), expected.mCrc);

    DCArray<K7Texture> same, fewer;
    ASSERT_NE(same.AddDefault(), nullptr);
    ASSERT_NE(same.AddDefault(), nullptr);
    ASSERT_NE(fewer.AddDefault(), nullptr);
    // The answer starts out as the opposite of what is expected, here and in the unequal case, so
    // an operation that writes nothing fails the test.
    EquivalenceRequest equal{false, &same};
    EXPECT_EQ(Meta::PerformOperation(&pages, d, nullptr, MetaOperation_Equivalence, &equal), eMetaOp_Succeed);
    EXPECT_TRUE(equal.mbEqual);
    EquivalenceRequest unequal{true, &fewer};
    EXPECT_EQ(Meta::PerformOperation(&pages, d, nullptr, MetaOperation_Equivalence, &unequal), eMetaOp_Succeed);
    EXPECT_FALSE(unequal.mbEqual);
    pages.RemoveElement(0);
    EXPECT_EQ(*size, 1);
}

// Fills runtime and prebuilt members in the same font, so one round trip covers both. The values
// differ from member to member where they can, so that two swapped members would be noticed.
TEST_F(Fonts, ASavedFontReadsBackWithEveryMember) {
    std::unique_ptr<Font> stored = MakeRuntime(30, {20, 30, 45}, "both.font");
    stored->mHeight = 28;
    stored->mBase = 21;
    stored->mIsDistanceField = true;
    stored->mIsFiltered = true;
    stored->mGlyphInfo[uint32_t('a')] = Glyph(0.125f, 11);
    // A code point that does not fit in one byte, so a key cut down on writing or reading would
    // not be found again.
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
        const Font::GlyphInfo& l = loaded.mGlyphInfo.at(code);
        EXPECT_EQ(l.mTexturePage, g.mTexturePage);
        EXPECT_EQ(l.mChannel, g.mChannel);
        EXPECT_EQ(l.mGlyph, g.mGlyph);
        EXPECT_EQ(l.mWidth, g.mWidth);
        EXPECT_EQ(l.mHeight, g.mHeight);
        EXPECT_EQ(l.mXOffset, g.mXOffset);
        EXPECT_EQ(l.mYOffset, g.mYOffset);
        EXPECT_EQ(l.mXAdvance, g.mXAdvance);
        // Size pointers are not stored, and reading leaves them null.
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
    EXPECT_EQ(loaded.GetSizes()[1]->mPointSize, 30.0f);
    // Drawing 'k' comes before the second write on purpose: the glyph records a runtime font makes
    // must stay out of the stored mGlyphInfo, or the bytes written next would differ.
    EXPECT_EQ(loaded.GetGlyphForFrame(nullptr, 'k', 1.0f)->mChannel, 1);
    // Written again, the same bytes.
    EXPECT_EQ(WriteFile(loaded), file);
}

// A file can fail at two depths. The outer stream may refuse it before the font is reached, or the
// stream is whole and the font's own reading runs out of bytes; the second must leave a log line
// from the font.
TEST_F(Fonts, ACutShortOrDamagedFontStreamFailsWithALogLine) {
    Font stored;
    stored.mName = "cut.font";
    stored.mHeight = 12;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        stored.mGlyphInfo[c] = Glyph(0, float(c));
    stored.mPreferredPointSizes.PushBack(12);
    const Bytes file = WriteFile(stored);
    // Makes sure the file is long enough for its half to be a real cut through the glyph records.
    ASSERT_GT(file.size(), 200u);
    // The file cut short: the stream refuses it before the font reads.
    for (size_t keep : {file.size() - 1, file.size() / 2, size_t(3)}) {
        Font loaded;
        EXPECT_NE(ReadFile(Bytes(file.begin(), file.begin() + ptrdiff_t(keep)), &loaded), eMetaOp_Succeed);
        // No size records means that the font was not set up from what had been read.
        EXPECT_TRUE(loaded.GetSizes().empty());
    }
    // The font's own bytes cut short within a whole stream: the font reports it.
    MemoryMetaStream writer;
    ASSERT_EQ(Meta::PerformOperation(&stored, GetMetaClassDescription<Font>(), nullptr, MetaOperation_Serialize,
                                     &writer),
              eMetaOp_Succeed);
    const Bytes body = writer.GetBytes();
    // The cuts run from one missing byte down to no bytes at all, so the read stops in late
    // members, in the middle and at the very start.
    for (size_t keep : {body.size() - 1, body.size() - 9, body.size() / 2, size_t(6), size_t(0)}) {
        LogCapture log;
        Font loaded;
        MemoryMetaStream reader(Bytes(body.begin(), body.begin() + ptrdiff_t(keep)));
        EXPECT_NE(Meta::PerformOperation(&loaded, GetMetaClassDescription<Font>(), nullptr,
                                         MetaOperation_Serialize, &reader),
                  eMetaOp_Succeed)
            << "kept " << keep << " of " << body.size();
        // One line however deep the read was when it failed; the members inside do not add lines
        // of their own.
        ASSERT_EQ(log.mLines.size(), 1u) << "kept " << keep;
        EXPECT_NE(log.mLines[0].find("did not read"), std::string::npos) << log.mLines[0];
        EXPECT_TRUE(loaded.GetSizes().empty()) << "no set-up after a failed read";
    }
    // A glyph count far beyond the bytes that follow.
    Bytes damaged = file;
    // The number of glyphs from 'a' to 'z'. The loop below looks for it byte by byte and replaces
    // the first match.
    const uint32_t count = 26;
    bool found = false;
    for (size_t i = 0; i + 4 <= damaged.size() && !found; ++i)
        if (std::memcmp(damaged.data() + i, &count, 4) == 0) {
            // Still positive as a signed 32-bit number, about 2.1 billion, so a check for negative
            // counts would let it through. The read has to fail for want of bytes.
            const uint32_t huge = 0x7FFFFFF0u;
            std::memcpy(damaged.data() + i, &huge, 4);
            found = true;
        }
    ASSERT_TRUE(found);
    LogCapture log;
    Font loaded;
    EXPECT_NE(ReadFile(damaged, &loaded), eMetaOp_Succeed);
}

// To the stored form the TrueType data is just a block of bytes, so the read succeeds whatever it
// holds. Preparing the font is what fails: one log line, no size records, and then null, the
// placeholder or 0 from the lookups, without a crash.
TEST_F(Fonts, ARuntimeFontWhoseDataIsNoFontLoadsButAnswersNothing) {
    const std::vector<uint8_t> ttf = ReadTrueType();
    ASSERT_GT(ttf.size(), 4096u);
    // A table that runs past the end of the file: its length in the directory's first record.
    std::vector<uint8_t> longTable = ttf;
    // The directory starts at 12 and a record's length lies 12 bytes into it, highest byte first.
    // With 0x7F there the length is over two billion.
    longTable[12 + 12] = 0x7F;
    // A collection header announcing one font at offset 0xFFF0, which is 65520, in data of 16
    // bytes.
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
        {"a collection header cut short", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 7, 0x11, 0xEF}},
    };
    for (const Case& c : cases) {
        Font stored;
        stored.mName = "broken.font";
        stored.mIsRuntime = true;
        stored.mBasePointSize = 16;
        stored.mPreferredPointSizes.PushBack(16);
        // An empty vector may have no storage to point at, so the empty case passes null with a
        // size of 0.
        stored.mTtfData.Allocate(int32_t(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data());
        const Bytes file = WriteFile(stored);
        LogCapture log;
        Font loaded;
        ASSERT_EQ(ReadFile(file, &loaded), eMetaOp_Succeed) << c.label;
        EXPECT_FALSE(loaded.IsRuntimeReady()) << c.label;
        EXPECT_EQ(log.mLines.size(), 1u) << c.label;
        EXPECT_EQ(loaded.GetSize(1.0f), nullptr);
        EXPECT_EQ(loaded.GetGlyph('a', 1.0f), &FontSize::Placeholder());
        EXPECT_EQ(loaded.GetGlyphForFrame(nullptr, 'a', 1.0f), &FontSize::Placeholder());
        EXPECT_EQ(loaded.GetLineHeight(1.0f), 0.0f);
        EXPECT_EQ(loaded.AsTextFont()->GetGlyph('a', 1.0f).mXAdvance, 0.0f);
    }
}

// ---- Damaged TrueType data ----

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
// TrueType stores its numbers with the highest byte first, whatever the machine does, so they are
// put together byte by byte. All four bytes from `at` must lie inside `b`.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }
// Keeps the low 16 bits of `v` and drops the rest, so 0x12345 is written as 0x23 0x45.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

// Where things lie in a single font's bytes (long glyph locations, a
// group character map picked last, as DejaVu Sans has them).
struct Layout {
    // A reference, so the bytes must outlive the Layout. Nothing is kept beside it: offsets are
    // worked out from the bytes at each call.
    const std::vector<uint8_t>& b;
    // The directory record of a table: its offset at +8, its length at +12.
    size_t Record(const char* tag) const {
        // The table count is at 4, and records of 16 bytes follow from 12, so the third one starts
        // at 44. A missing table fails the test and gives 0, and the caller goes on with that.
        for (size_t i = 0; i < Get16(b, 4); ++i)
            if (std::memcmp(b.data() + 12 + 16 * i, tag, 4) == 0) return 12 + 16 * i;
        ADD_FAILURE() << "no table " << tag;
        return 0;
    }
    size_t Table(const char* tag) const { return Get32(b, Record(tag) + 8); }
    size_t Length(const char* tag) const { return Get32(b, Record(tag) + 12); }
    // The character map's record of a platform and encoding.
    size_t MapRecord(uint32_t platform, uint32_t encoding) const {
        const size_t cmap = Table("cmap");
        // The map count is at +2 and records of 8 bytes start at +4: platform, encoding, then a
        // 32-bit offset.
        for (size_t i = 0; i < Get16(b, cmap + 2); ++i) {
            const size_t r = cmap + 4 + 8 * i;
            if (Get16(b, r) == platform && Get16(b, r + 2) == encoding) return r;
        }
        ADD_FAILURE() << "no character map " << platform << "/" << encoding;
        return 0;
    }
    size_t Map(uint32_t platform, uint32_t encoding) const {
        // The offset in the record counts from the start of the cmap table and not from the start
        // of the file.
        return Table("cmap") + Get32(b, MapRecord(platform, encoding) + 4);
    }
    // Through the Unicode segment map, which every font of the tests has.
    uint32_t GlyphOf(uint32_t code) const {
        const size_t m = Map(3, 1);
        // The field holds twice the number of segments. Four arrays of that many 16-bit values
        // follow: last codes from +14, then after two spare bytes the first codes, the deltas and
        // the range offsets.
        const size_t segments = Get16(b, m + 6) / 2;
        for (size_t i = 0; i < segments; ++i) {
            const uint32_t last = Get16(b, m + 14 + 2 * i), first = Get16(b, m + 16 + 2 * segments + 2 * i);
            if (code < first || code > last) continue;
            const size_t rangeAt = m + 16 + 6 * segments + 2 * i;
            const uint32_t delta = Get16(b, m + 16 + 4 * segments + 2 * i), range = Get16(b, rangeAt);
            // The sum wraps at 16 bits, which is how a delta can lower a code. Code 65 with delta
            // 0xFFC4 gives 0x10005, which is glyph 5.
            if (range == 0) return (code + delta) & 0xFFFF;
            // A range offset counts bytes from its own place in the table, so its position is
            // needed as well as its value.
            const uint32_t g = Get16(b, rangeAt + range + 2 * (code - first));
            // Glyph 0 means the code is unmapped and stays 0; adding the delta would turn it into
            // some other glyph.
            return g ? (g + delta) & 0xFFFF : 0;
        }
        return 0;
    }
    size_t GlyphCount() const { return Get16(b, Table("maxp") + 4); }
    size_t Location(uint32_t glyph) const { return Table("loca") + 4 * glyph; }
    size_t Glyph(uint32_t glyph) const { return Table("glyf") + Get32(b, Location(glyph)); }
    // There is one location more than there are glyphs, so glyph + 1 holds for the last one too.
    // Equal neighbours mean an empty glyph, such as a space.
    size_t GlyphLength(uint32_t glyph) const { return Get32(b, Location(glyph + 1)) - Get32(b, Location(glyph)); }
};

// A TrueType font of a few code points of `source` (its glyphs, their
// components and the missing glyph): the tables the font reads, long glyph
// locations, every metric long, one segment per code point.
std::vector<uint8_t> Subset(const std::vector<uint8_t>& source, const std::vector<uint32_t>& codes) {
    const Layout in{source};
    // Maps old glyph numbers to new ones, while `order` lists the old numbers by new number. Glyph
    // 0 goes in first because the missing glyph must keep number 0.
    std::map<uint32_t, uint32_t> renumber{{0, 0}};
    std::vector<uint32_t> order{0};
    const std::function<void(uint32_t)> keep = [&](uint32_t g) {
        // The new number is the present length of `order`. A glyph already kept ends the call
        // here, so a component shared by several letters is copied once and a cycle can't recurse
        // for ever.
        if (!renumber.emplace(g, uint32_t(order.size())).second) return;
        // Must come before the components are visited: they take their numbers from the length of
        // `order` too.
        order.push_back(g);
        // A negative contour count marks a glyph built from others. The length is tested first,
        // since an empty glyph has no count to read.
        if (in.GlyphLength(g) == 0 || int16_t(Get16(source, in.Glyph(g))) >= 0) return;
        for (size_t at = in.Glyph(g) + 10;;) {
            const uint32_t flags = Get16(source, at);
            keep(Get16(source, at + 2));
            // The size of a component depends on its flags: 4 bytes for flags and index, offsets
            // as two words (1) or two bytes, then one scale (8), two scales (64) or a matrix
            // (128). Flags 0x23 make 8 bytes, and bit 32 in them says another component follows.
            at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0);
            if (!(flags & 32)) break;
        }
    };
    for (uint32_t c : codes)
        keep(in.GlyphOf(c));

    std::vector<uint8_t> glyf, loca, hmtx;
    const size_t longMetrics = Get16(source, in.Table("hhea") + 34);
    for (uint32_t g : order) {
        loca.resize(loca.size() + 4);
        // The location is the length so far, so it has to be written before this glyph's bytes are
        // added.
        Put32(loca, loca.size() - 4, uint32_t(glyf.size()));
        std::vector<uint8_t> bytes(source.begin() + ptrdiff_t(in.Glyph(g)),
                                   source.begin() + ptrdiff_t(in.Glyph(g) + in.GlyphLength(g)));
        if (!bytes.empty() && int16_t(Get16(bytes, 0)) < 0)
            for (size_t at = 10;;) {
                const uint32_t flags = Get16(bytes, at);
                // Components still carry the source's numbers. `keep` has entered each of them in
                // the map, so at() finds it.
                Put16(bytes, at + 2, renumber.at(Get16(bytes, at + 2)));
                at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0);
                if (!(flags & 32)) break;
            }
        // Rounds up to a multiple of 4: 13 bytes become 16. An empty glyph stays at 0, so its two
        // locations remain equal.
        bytes.resize((bytes.size() + 3) & ~size_t(3));
        glyf.insert(glyf.end(), bytes.begin(), bytes.end());
        // Glyphs past the last long metric share its advance and have just a bearing in the array
        // behind. Both parts are written out here for every glyph, which is why hhea can later
        // name all of them as long metrics.
        const size_t metric = in.Table("hmtx") + 4 * std::min(size_t(g), longMetrics - 1);
        hmtx.insert(hmtx.end(), source.begin() + ptrdiff_t(metric), source.begin() + ptrdiff_t(metric + 2));
        const size_t bearing = g < longMetrics ? metric + 2 : in.Table("hmtx") + 4 * longMetrics + 2 * (g - longMetrics);
        hmtx.insert(hmtx.end(), source.begin() + ptrdiff_t(bearing), source.begin() + ptrdiff_t(bearing + 2));
    }
    loca.resize(loca.size() + 4);
    // The closing location, which gives the last glyph its length.
    Put32(loca, loca.size() - 4, uint32_t(glyf.size()));

    std::vector<uint32_t> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    // One segment per code point and a closing one for 0xFFFF. Readers search the segments by
    // their last code, so the codes must ascend, hence the sort.
    const size_t segments = sorted.size() + 1;
    // 4 bytes of header, one record of 8, 16 bytes of fixed fields and 8 per segment. The zeros
    // matter: range offsets left at 0 make the glyph come from the delta alone.
    std::vector<uint8_t> cmap(12 + 16 + 8 * segments, 0);
    Put16(cmap, 2, 1);
    Put16(cmap, 4, 3);
    Put16(cmap, 6, 1);
    Put32(cmap, 8, 12);
    // The search fields follow from the largest power of two not above the segment count. The 96
    // seed code points make 97 segments: power 64 and log 6, stored as 128, 6 and 2 * 33 = 66.
    size_t power = 1, log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    const size_t m = 12;
    Put16(cmap, m, 4);
    Put16(cmap, m + 2, uint32_t(cmap.size() - m));
    Put16(cmap, m + 6, uint32_t(2 * segments));
    Put16(cmap, m + 8, uint32_t(2 * power));
    Put16(cmap, m + 10, uint32_t(log));
    Put16(cmap, m + 12, uint32_t(2 * (segments - power)));
    for (size_t i = 0; i < segments; ++i) {
        const uint32_t code = i < sorted.size() ? sorted[i] : 0xFFFF;
        const uint32_t glyph = i < sorted.size() ? renumber.at(in.GlyphOf(code)) : 0;
        Put16(cmap, m + 14 + 2 * i, code);
        Put16(cmap, m + 16 + 2 * segments + 2 * i, code);
        // The delta is the glyph number less the code, modulo 65536, which undoes the sum in
        // GlyphOf. The closing segment has delta 1, so 0xFFFF wraps round to glyph 0.
        Put16(cmap, m + 16 + 4 * segments + 2 * i, i < sorted.size() ? (glyph - code) & 0xFFFF : 1);
    }

    auto copy = [&](const char* tag) {
        return std::vector<uint8_t>(source.begin() + ptrdiff_t(in.Table(tag)),
                                    source.begin() + ptrdiff_t(in.Table(tag) + in.Length(tag)));
    };
    std::vector<uint8_t> head = copy("head"), hhea = copy("hhea"), maxp = copy("maxp");
    // The copied tables still describe the source. They are changed to say what was built here:
    // long locations, and as many long metrics and glyphs as were kept.
    Put16(head, 50, 1);
    Put16(hhea, 34, uint32_t(order.size()));
    Put16(maxp, 4, uint32_t(order.size()));
    // In the order of their tags, as the directory is expected to be sorted.
    const std::pair<const char*, std::vector<uint8_t>*> tables[] = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    std::vector<uint8_t> out(12 + 16 * std::size(tables), 0);
    Put32(out, 0, 0x00010000);
    Put16(out, 4, uint32_t(std::size(tables)));
    for (size_t i = 0; i < std::size(tables); ++i) {
        std::vector<uint8_t>& t = *tables[i].second;
        std::memcpy(out.data() + 12 + 16 * i, tables[i].first, 4);
        // The table's offset is the present end of the output, so the record is filled in before
        // the bytes are appended. The length is the table's own, without the padding that brings
        // the next table to a multiple of 4.
        Put32(out, 12 + 16 * i + 8, uint32_t(out.size()));
        Put32(out, 12 + 16 * i + 12, uint32_t(t.size()));
        out.insert(out.end(), t.begin(), t.end());
        out.resize((out.size() + 3) & ~size_t(3));
    }
    return out;
}

// A runtime font of base size 16 over `ttf`, not yet prepared.
void Unprepared(Font& font, const char* name, const std::vector<uint8_t>& ttf, std::vector<uint32_t> sizes) {
    font.mName = name;
    font.mIsRuntime = true;
    font.mBasePointSize = 16;
    for (uint32_t s : sizes)
        font.mPreferredPointSizes.PushBack(s);
    font.mTtfData.Allocate(int32_t(ttf.size()), ttf.data());
}

// Printable ASCII and e acute, 96 in all. The accented letter is built from components, so the
// subset also has to carry and renumber glyphs that no code point asked for.
std::vector<uint32_t> SeedCodePoints() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        codes.push_back(c);
    codes.push_back(0xE9);
    return codes;
}

TEST_F(Fonts, ASubsetOfDejaVuSansDrawsItsCodePointsAsTheWholeFontDoes) {
    const std::vector<uint8_t> ttf = ReadTrueType();
    const std::vector<uint8_t> subset = Subset(ttf, SeedCodePoints());
    EXPECT_LT(subset.size(), 32768u) << "small enough for the fuzz target's inputs";
    std::unique_ptr<Font> whole = MakeRuntime(16, {24});
    Font small;
    Unprepared(small, "subset", subset, {24});
    ASSERT_TRUE(small.PrepareRuntime());
    // A plain letter, one that reaches below the base line and a composite. Equal sizes and
    // advances show that outlines, locations, metrics and component numbers came through the
    // copying.
    for (uint32_t c : {uint32_t('A'), uint32_t('g'), uint32_t(0xE9)}) {
        const Font::GlyphInfo* a = whole->GetGlyphForFrame(nullptr, c, 1.0f);
        const Font::GlyphInfo* b = small.GetGlyphForFrame(nullptr, c, 1.0f);
        EXPECT_EQ(b->mChannel, 1);
        EXPECT_EQ(a->mWidth, b->mWidth) << c;
        EXPECT_EQ(a->mHeight, b->mHeight) << c;
        EXPECT_EQ(a->mXAdvance, b->mXAdvance) << c;
    }
    EXPECT_EQ(small.GetLineHeight(1.0f), whole->GetLineHeight(1.0f));
}

// The font fuzz target's seeds (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite
// them): the first byte chooses a stream file (0) or the TrueType data (1).
TEST_F(Fonts, CommittedFuzzSeedsAreTheFontsWrittenNow) {
    const std::vector<uint8_t> subset = Subset(ReadTrueType(), SeedCodePoints());
    Font runtime;
    runtime.mName = "dejavu-subset.font";
    runtime.mbUnicode = true;
    runtime.mIsRuntime = true;
    runtime.mBasePointSize = 24;
    runtime.mPreferredPointSizes.PushBack(16);
    runtime.mPreferredPointSizes.PushBack(32);
    runtime.mTtfData.Allocate(int32_t(subset.size()), subset.data());
    Font prebuilt;
    prebuilt.mName = "prebuilt.font";
    prebuilt.mHeight = 18;
    prebuilt.mBase = 14;
    prebuilt.mBasePointSize = 16;
    for (uint32_t c : {uint32_t(0), uint32_t('A'), uint32_t('g'), uint32_t(0xE9)})
        prebuilt.mGlyphInfo[c] = Glyph(float(c % 4) / 4, 9);
    auto seed = [](uint8_t mode, const std::vector<uint8_t>& body) {
        std::string s(1, char(mode));
        s.append(body.begin(), body.end());
        return s;
    };
    // The comparison is by bytes, so a change to the stored form, to Subset or to the seed code
    // points makes the committed seeds differ.
    ExpectCommittedSeed("render/fuzzfont", "dejavu-subset.font", seed(0, WriteFile(runtime)));
    ExpectCommittedSeed("render/fuzzfont", "prebuilt.font", seed(0, WriteFile(prebuilt)));
    ExpectCommittedSeed("render/fuzzfont", "dejavu-subset.ttf", seed(1, subset));
}

// DejaVu Sans damaged where the rasterizer would read past its tables: the
// whole font refused, with one log line, every glyph the placeholder.
TEST_F(Fonts, ATrueTypeFontWithDamagedTablesIsRefusedWithALogLine) {
    const std::vector<uint8_t> ttf = ReadTrueType();
    // Looks at the undamaged bytes while the patches write to copies of them, so the offsets stay
    // right even after a patch has broken the directory or a count.
    const Layout at{ttf};
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    // Each patch breaks one rule between tables. For example, location 10 is set 4 above location
    // 11, so glyph 10 would have a negative length, and hmtx is declared 4 bytes, one long metric,
    // shorter than hhea's count needs.
    const struct Case {
        const char* label;
        Patch patch;
    } cases[] = {
        {"a table shorter than its fields", [&](auto& b) { Put32(b, at.Record("hhea") + 12, 20); }},
        {"no outlines", [&](auto& b) { std::memcpy(b.data() + at.Record("glyf"), "glyx", 4); }},
        {"units per em of 0", [&](auto& b) { Put16(b, at.Table("head") + 18, 0); }},
        {"an unknown location format", [&](auto& b) { Put16(b, at.Table("head") + 50, 2); }},
        {"more glyphs than locations", [&](auto& b) { Put16(b, at.Table("maxp") + 4, 0xFFFF); }},
        {"a location past the glyph table",
         [&](auto& b) { Put32(b, at.Location(uint32_t(at.GlyphCount())), 0x7FFFFFF0); }},
        {"locations running backwards",
         [&](auto& b) { Put32(b, at.Location(10), Get32(b, at.Location(11)) + 4); }},
        {"no long horizontal metric", [&](auto& b) { Put16(b, at.Table("hhea") + 34, 0); }},
        {"horizontal metrics past their table",
         [&](auto& b) { Put32(b, at.Record("hmtx") + 12, 4 * Get16(b, at.Table("hhea") + 34) - 4); }},
        {"character map records past its table", [&](auto& b) { Put16(b, at.Table("cmap") + 2, 0x7FFF); }},
        {"the character map's subtable past its table", [&](auto& b) { Put32(b, at.MapRecord(3, 10) + 4, 0x7FFFFFF0); }},
        {"an unknown character map format", [&](auto& b) { Put16(b, at.Map(3, 10), 2); }},
        {"groups past the character map", [&](auto& b) { Put32(b, at.Map(3, 10) + 12, 0x00FFFFFF); }},
        {"segment search values that do not match",
         [&](auto& b) {
             // The font would pick the group map, so that map's record is pointed at the segment
             // map first. Otherwise the damage below would lie in a map that is not read.
             Put32(b, at.MapRecord(3, 10) + 4, Get32(b, at.MapRecord(3, 1) + 4));
             Put16(b, at.Map(3, 1) + 8, 0xFFFE);
         }},
        {"segment glyph indices past the character map",
         [&](auto& b) {
             Put32(b, at.MapRecord(3, 10) + 4, Get32(b, at.MapRecord(3, 1) + 4));
             const size_t m = at.Map(3, 1), segments = Get16(b, m + 6) / 2;
             // The first segment's range offset now leads 65520 bytes on from its own place.
             Put16(b, m + 16 + 6 * segments, 0xFFF0);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = ttf;
        c.patch(damaged);
        Font font;
        Unprepared(font, "damaged", damaged, {16});
        LogCapture log;
        EXPECT_FALSE(font.PrepareRuntime()) << c.label;
        ASSERT_EQ(log.mLines.size(), 1u) << c.label;
        EXPECT_NE(log.mLines[0].find("font \"damaged\""), std::string::npos) << log.mLines[0];
        EXPECT_EQ(font.GetGlyph('A', 1.0f), &FontSize::Placeholder()) << c.label;
        EXPECT_EQ(font.GetGlyphForFrame(nullptr, 'A', 1.0f), &FontSize::Placeholder()) << c.label;
        // The lookups add no line: the refusal was reported once, when the font was prepared.
        EXPECT_EQ(log.mLines.size(), 1u) << c.label;
    }
}

// DejaVu Sans with one glyph damaged: the font opens, that glyph alone is
// refused (one log line however often it is asked for) and the others draw.
TEST_F(Fonts, ADamagedGlyphIsRefusedAloneWithOneLogLine) {
    const std::vector<uint8_t> ttf = ReadTrueType();
    const Layout at{ttf};
    const size_t a = at.Glyph(at.GlyphOf('A')), e = at.Glyph(at.GlyphOf(0xE9));
    // The patches below count on this shape. With two contours their end points are at +10 and
    // +12, the instruction length is at +14 and the flags follow the instructions.
    ASSERT_EQ(int16_t(Get16(ttf, a)), 2) << "A: two contours";
    ASSERT_LT(int16_t(Get16(ttf, e)), 0) << "e acute: a composite";
    // The last case lowers the glyph count to just past A and H, so e acute falls outside it while
    // H can still be drawn.
    ASSERT_GT(at.GlyphOf(0xE9), std::max(at.GlyphOf('A'), at.GlyphOf('H')));
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    const struct Case {
        const char* label;
        uint32_t code;
        Patch patch;
    } cases[] = {
        {"contour ends past the glyph", 'A', [&](auto& b) { Put16(b, a, 0x7FFF); }},
        {"contour ends running backwards", 'A', [&](auto& b) { Put16(b, a + 10, Get16(b, a + 12) + 1); }},
        {"instructions past the glyph", 'A', [&](auto& b) { Put16(b, a + 14, 0xFFFF); }},
        {"points past the glyph", 'A', [&](auto& b) { Put16(b, a + 12, 0xFFF0); }},
        {"a last contour of one point off the curve", 'A',
         [&](auto& b) {
             // Both contours end at the first point: the flags are the first ones, made off-curve.
             Put16(b, a + 10, 0);
             // The first contour is now point 0 and the second is point 1 alone.
             Put16(b, a + 12, 1);
             const size_t flags = a + 16 + Get16(b, a + 14);
             // Bit 0 clear means off the curve. The repeat bit is clear as well, so the next byte
             // is the flag of the next point.
             b[flags] = 0;
             b[flags + 1] = 0;
         }},
        {"a header cut short", 'A', [&](auto& b) { Put32(b, at.Location(at.GlyphOf('A') + 1), Get32(b, at.Location(at.GlyphOf('A'))) + 6); }},
        {"a composite containing itself", 0xE9, [&](auto& b) { Put16(b, e + 12, at.GlyphOf(0xE9)); }},
        {"a component past the glyph count", 0xE9, [&](auto& b) { Put16(b, e + 12, 0xFFFF); }},
        {"a component placed by matching points", 0xE9, [&](auto& b) { Put16(b, e + 10, Get16(b, e + 10) & ~2u); }},
        {"a component scaled out of range", 0xE9,
         [&](auto& b) {
             // Offsets in words, then one scale: 2 makes the component's points pass the range.
             Put16(b, e + 10, (Get16(b, e + 10) & 32) | 2 | 1 | 8);
             // The two words at +14 and +16 are the offsets and the one at +18 is the scale, a
             // fraction of 16384, so 0x7FFF is just under 2. With an offset of 32767 added, the
             // points leave the range of 16 bits.
             Put16(b, e + 14, 0x7FFF);
             Put16(b, e + 16, 0x7FFF);
             Put16(b, e + 18, 0x7FFF);
         }},
        {"a code point mapped past the glyph count", 0xE9,
         [&](auto& b) { Put16(b, at.Table("maxp") + 4, std::max(at.GlyphOf('A'), at.GlyphOf('H')) + 1); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = ttf;
        c.patch(damaged);
        Font font;
        // With a base of 16, scale 1 picks 16 and scale 2.5 picks 40, so the damaged glyph is
        // asked for in two size records and must still be reported once.
        Unprepared(font, "damaged", damaged, {16, 40});
        LogCapture log;
        ASSERT_TRUE(font.PrepareRuntime()) << c.label;
        for (float scale : {1.0f, 2.5f}) {
            EXPECT_EQ(font.GetGlyph(c.code, scale), &FontSize::Placeholder()) << c.label;
            EXPECT_EQ(font.GetGlyphForFrame(nullptr, c.code, scale), &FontSize::Placeholder()) << c.label;
            EXPECT_EQ(font.AsTextFont()->GetGlyph(c.code, scale).mXAdvance, 0.0f) << c.label;
        }
        ASSERT_EQ(log.mLines.size(), 1u) << c.label;
        EXPECT_NE(log.mLines[0].find("is damaged"), std::string::npos) << log.mLines[0];
        // H is the undamaged witness: after six refused requests for the other glyph it is still
        // placed, and without a further log line.
        const Font::GlyphInfo* other = font.GetGlyphForFrame(nullptr, 'H', 1.0f);
        EXPECT_EQ(other->mChannel, 1) << c.label;
        EXPECT_GT(other->mWidth, 1.0f) << c.label;
        EXPECT_EQ(log.mLines.size(), 1u) << c.label;
    }
}

// A font handle as a constant animated value and its typed interface, both
// registered by their stored names; the constant gives its handle.
TEST_F(Fonts, AFontHandleAnimatesAsAConstantValue) {
    MetaClassDescription* d = GetMetaClassDescription<SingleValue<Handle<Font>>>();
    EXPECT_EQ(std::string(d->GetCleanTypeName().c_str()), "SingleValue<Handle<Font> >");
    // The symbol is made from the text, so the space between the closing brackets is part of the
    // stored name.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("SingleValue<Handle<Font> >")), d);
    ASSERT_NE(d->mFirstOperation.load(), nullptr);
    EXPECT_EQ(d->mFirstOperation.load()->mId, int32_t(MetaOperation_Serialize));
    // Serializing is the one operation the type has of its own.
    EXPECT_EQ(d->mFirstOperation.load()->mNext, nullptr);
    MetaClassDescription* typed = GetMetaClassDescription<AnimatedValueInterface<Handle<Font>>>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("AnimatedValueInterface<Handle<Font> >")), typed);

    auto* value = static_cast<SingleValue<Handle<Font>>*>(d->New());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mValue.GetObjectInfo(), nullptr);
    EXPECT_EQ(value->GetValueClass(), GetMetaClassDescription<Handle<Font>>());
    AnimatedValueResult<Handle<Font>> r;
    const float c = 0.5f;
    // The contribution is passed by address and comes back unchanged in the result, beside the
    // handle, which is still empty.
    value->ComputeValue(&r, nullptr, 0.0f, &c);
    EXPECT_EQ(r.mValue.GetObjectInfo(), nullptr);
    EXPECT_EQ(r.mContribution, 0.5f);
    // The object came from the description's New, so it goes back through the same description.
    d->Delete(value);
}

}  // namespace font_test
