// Inline boxes emitting their quads into a text geometry block's layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gameengine/render/text/textelements.h"
#include "gameengine/render/text/textgeometry.h"
#include "render/textelementstest.h"

namespace textelementsemit_test {

using textelementstest::StyleWith;
using textelementstest::TestFont;
using textelementstest::TestTexture;

// Flattens the quads, which a layer keeps grouped by texture page. Drawing order survives within a
// page but not across pages; the tests can index the result by glyph because their font has a
// single page.
std::vector<TextGeometryGlyphQuad> AllGlyphs(const TextGeometryLayer& layer) {
    std::vector<TextGeometryGlyphQuad> out;
    for (const auto& [page, quads] : layer.mGlyphQuads) out.insert(out.end(), quads.begin(), quads.end());
    return out;
}

// Supplies a geometry that is already begun, ready for one box to be emitted. Tests that loop over
// cases make a geometry of their own for each, since quads from an earlier case would otherwise
// add to the counts.
class TextElementsEmit : public ::testing::Test {
protected:
    TextElementsEmit() {
        mFont.Add('z', 10.0f, 0.0f);  // a glyph with nothing to draw
        mPage = mFont.mFont.mTexturePages.AddDefault();
        // Comes before any Emit; the tests that create their own geometry keep the same order.
        mGeometry.BeginBuild(kChars);
    }

    // Room for the characters of a build. The indices used below stay under it: the highest is 6,
    // from a five-character box starting at character 2.
    static constexpr int32_t kChars = 16;
    propset_test::HandleTableScope mTable;
    TestFont mFont{"emit.font"};
    TestTexture mIcon{"emit_icon.d3dtx", 16, 8};
    K7Texture* mPage = nullptr;
    TextGeometry mGeometry{kChars, 0, 0, 0, 0, 0, nullptr};
};

TEST_F(TextElementsEmit, TextBoxesAddOneQuadPerDrawnGlyph) {
    TextStyle style = StyleWith(mFont.mHandle);
    style.mTextColor = Color{1, 0, 0, 1};
    style.mSkew = 0.2f;
    const TextInlineBox box(style, {'a', ' ', 'z', '\t', 'b'});
    // Descent 4 against a reference descent of 1: the glyphs drop by 3.
    box.Emit(nullptr, 100.0f, 50.0f, 1.0f, 2, mGeometry);

    // The pen goes 100 for 'a', 110 for the space, 120 for 'z' which leaves it there, 120 for the
    // tab, and 130 for 'b'.
    const std::vector<TextGeometryGlyphQuad> main = AllGlyphs(*mGeometry.GetMainLayer());
    ASSERT_EQ(main.size(), 2u) << "spaces, tabs and empty glyphs add no quads";
    EXPECT_EQ(main[0].mX, 100.0f);
    EXPECT_EQ(main[1].mX, 130.0f) << "the empty glyph does not advance the pen, the space and the tab do";
    for (const TextGeometryGlyphQuad& q : main) {
        // 50 - (4 - 1) = 47: the part of the box's descent that exceeds the reference descent is
        // taken off y.
        EXPECT_EQ(q.mY, 47.0f);
        EXPECT_EQ(q.mSkew, 0.2f);
        EXPECT_EQ(q.mColor, style.mTextColor);
        EXPECT_EQ(q.mLineHeight, 20.0f);
        EXPECT_EQ(q.mSizeFactor, 1.0f);
    }
    EXPECT_TRUE(AllGlyphs(*mGeometry.GetShadowLayer()).empty()) << "no shadow at height 0";

    const std::vector<K7Texture*>& pages = mGeometry.GetMainPages();
    // One entry per character, indexed by the box's first character, 2, plus the place in the box.
    // Characters without a quad keep their index with a null page, which is why 'b' is found at 6
    // and not at 3.
    const std::vector<K7Texture*> expected = {nullptr, nullptr, mPage,  nullptr, nullptr, nullptr,
                                              mPage,   nullptr, nullptr, nullptr};
    // The loop reads ten entries, so a shorter vector has to stop the test here; a longer one is
    // fine.
    ASSERT_GE(pages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(pages[i], expected[i]) << "character " << i;
}

// The box's width and the pen use the same factor: at 1.5 each glyph moves the pen by 15 and three
// make 45. At 0 all glyphs share one position and the box has no width.
TEST_F(TextElementsEmit, KerningSpreadsOrStacksThePen) {
    const struct {
        float kerning;
        float second, third;
    } cases[] = {{1.0f, 10.0f, 20.0f}, {1.5f, 15.0f, 30.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        TextGeometry geometry{kChars, 0, 0, 0, 0, 0, nullptr};
        geometry.BeginBuild(kChars);
        TextStyle style = StyleWith(mFont.mHandle);
        style.mKerning = c.kerning;
        const TextInlineBox box(style, {'a', 'b', 'c'});
        EXPECT_FLOAT_EQ(box.GetWidth(), 30.0f * c.kerning);
        // The reference descent equals the font's own 4, so nothing is shifted vertically.
        box.Emit(nullptr, 0.0f, 0.0f, 4.0f, 0, geometry);
        const std::vector<TextGeometryGlyphQuad> quads = AllGlyphs(*geometry.GetMainLayer());
        ASSERT_EQ(quads.size(), 3u);
        EXPECT_FLOAT_EQ(quads[0].mX, 0.0f) << c.kerning;
        EXPECT_FLOAT_EQ(quads[1].mX, c.second) << c.kerning;
        EXPECT_FLOAT_EQ(quads[2].mX, c.third) << c.kerning;
    }
}

// A character the font lacks (U+3000 here: no record, no record under code
// point 0, so the placeholder of width and advance -1) and a glyph of width
// 0 are drawn without quad and advance; measuring gives them no room either,
// so a box is as wide as its pen goes and never narrower than nothing.
TEST_F(TextElementsEmit, GlyphsWithoutWidthTakeNoRoomInMeasureOrPen) {
    // The width is the one at glyph scale 1; the loop scales it by 1.5.
    const struct {
        std::vector<uint32_t> cps;
        float width;
    } cases[] = {
        {{'a', 'b'}, 20.0f},          {{'a', 'z', 'b'}, 20.0f},           {{'a', 0x3000, 'b'}, 20.0f},
        {{0x3000, 0x3000}, 0.0f},     {{'z'}, 0.0f},                      {{' ', 0x3000, '\t'}, 20.0f},
    };
    TextStyle style = StyleWith(mFont.mHandle);
    style.mGlyphScale = 1.5f;
    for (const auto& c : cases) {
        const float width = 1.5f * c.width;
        float elements = 0.0f;
        // Single elements and whole boxes measure by separate calls, and both must agree with the
        // pen.
        for (uint32_t cp : c.cps) elements += TextElement(cp).GetAdvance(style);
        EXPECT_FLOAT_EQ(elements, width) << c.width;
        // A drawn 'x' after the case's characters stands where the pen ended.
        std::vector<uint32_t> cps = c.cps;
        cps.push_back('x');
        const TextInlineBox box(style, cps);
        // The added 'x' is 10 * 1.5 = 15 wide. For space, U+3000, tab the 'x' stands at 30 and the
        // box is 45 wide.
        EXPECT_FLOAT_EQ(box.GetWidth(), width + 15.0f) << c.width;
        TextGeometry geometry{kChars, 0, 0, 0, 0, 0, nullptr};
        geometry.BeginBuild(kChars);
        box.Emit(nullptr, 0.0f, 0.0f, 4.0f, 0, geometry);
        const std::vector<TextGeometryGlyphQuad> quads = AllGlyphs(*geometry.GetMainLayer());
        // Needed ahead of the search below: with no quads the result would stay 0 and pass for the
        // cases whose width is 0.
        ASSERT_FALSE(quads.empty());
        float last = 0.0f;
        // The pen does not move back here, so the largest x belongs to the 'x' that was added
        // last.
        for (const TextGeometryGlyphQuad& q : quads) last = std::max(last, q.mX);
        EXPECT_FLOAT_EQ(last, width) << c.width;
    }
}

TEST_F(TextElementsEmit, ShadowCopiesGoRightAndDown) {
    TextStyle style = StyleWith(mFont.mHandle);
    style.mShadowHeight = 2.0f;
    style.mShadowColor = Color{0, 0, 1, 1};
    style.mGlyphScale = 2.0f;
    const TextInlineBox box(style, {'a', 'b'});
    // At glyph scale 2 the descent is 8, far below the reference of 100. The difference is not
    // turned into a lift: y stays at 30.
    box.Emit(nullptr, 10.0f, 30.0f, 100.0f, 0, mGeometry);

    const std::vector<TextGeometryGlyphQuad> main = AllGlyphs(*mGeometry.GetMainLayer());
    const std::vector<TextGeometryGlyphQuad> shadow = AllGlyphs(*mGeometry.GetShadowLayer());
    ASSERT_EQ(main.size(), 2u);
    ASSERT_EQ(shadow.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(main[i].mX, 10.0f + 20.0f * float(i)) << "advance at glyph scale 2";
        EXPECT_EQ(main[i].mY, 30.0f);
        EXPECT_EQ(main[i].mSizeFactor, 2.0f);
        // The shadow height is used as it is, 2 to the right and 2 down, although the glyph scale
        // is 2. Both layers list the glyphs in the same order, so index i is the same glyph in
        // each.
        EXPECT_EQ(shadow[i].mX, main[i].mX + 2.0f);
        EXPECT_EQ(shadow[i].mY, main[i].mY - 2.0f);
        EXPECT_EQ(shadow[i].mColor, style.mShadowColor);
    }
    EXPECT_EQ(mGeometry.GetShadowPages()[0], mPage);
    EXPECT_EQ(mGeometry.GetShadowPages()[1], mPage);
}

TEST_F(TextElementsEmit, ImageBoxesAddTheirTextureAtTheOffset) {
    TextStyle style = StyleWith(mFont.mHandle);
    style.mImageScale = 2.0f;
    style.mImageColor = Color{0, 1, 0, 1};
    // A height of 0 must leave the shadow layer without an entry for the texture, not with an
    // empty or hidden quad.
    for (float shadowHeight : {0.0f, 3.0f}) {
        style.mShadowHeight = shadowHeight;
        TextGeometry geometry{kChars, 0, 0, 0, 0, 0, nullptr};
        geometry.BeginBuild(kChars);
        const ImageInlineBox box(style, mIcon.mHandle, 1.5f);  // offset 3 after the image scale
        box.Emit(nullptr, 5.0f, 40.0f, 2.0f, 4, geometry);

        const auto& main = geometry.GetMainLayer()->mImageQuads;
        ASSERT_EQ(main.size(), 1u);
        // Image quads are grouped by texture; at() throws if the texture or its quad is absent,
        // which fails the test and avoids a read of nothing.
        const TextGeometryImageQuad& q = main.at(&mIcon.mTexture).at(0);
        EXPECT_EQ(q.mX, 5.0f);
        // The y given, the line's descent and the scaled offset: 40 + 2 + 1.5 * 2 = 45.
        EXPECT_EQ(q.mY, 45.0f);
        // Multiplied by the scale of 2 this gives the 32 that the box reports as its width; a size
        // already scaled here would be scaled twice.
        EXPECT_EQ(q.mWidth, 16.0f) << "the pixel size; the scale goes with it";
        EXPECT_EQ(q.mHeight, 8.0f);
        EXPECT_EQ(q.mScale, 2.0f);
        EXPECT_EQ(q.mColor, style.mImageColor);
        EXPECT_EQ(geometry.GetMainPages()[4], &mIcon.mTexture);

        const auto& shadow = geometry.GetShadowLayer()->mImageQuads;
        ASSERT_EQ(shadow.size(), shadowHeight > 0.0f ? 1u : 0u);
        if (shadowHeight > 0.0f) {
            const TextGeometryImageQuad& s = shadow.at(&mIcon.mTexture).at(0);
            // The shadow is the main quad moved by the height of 3: 5 + 3 = 8 across and 45 - 3 =
            // 42 down.
            EXPECT_EQ(s.mX, 8.0f);
            EXPECT_EQ(s.mY, 42.0f);
            EXPECT_EQ(geometry.GetShadowPages()[4], &mIcon.mTexture);
        }
    }
}

}  // namespace textelementsemit_test
