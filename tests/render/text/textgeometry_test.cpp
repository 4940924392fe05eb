// Text geometry: glyph and image quad corners (skew, size factor, texture
// rectangles), the vertex order of a finalized block (shadow layer first,
// pages in key order, images after glyphs), colour packing, the revealed
// quads of each run, the background box's minimum size and extrusion, and
// the texture release subscriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/text/textgeometry.h"

namespace textgeometry_test {

// A glyph 8 x 12 pixels, 1 right of the pen, 2 below the line top.
Font::GlyphInfo GeometryGlyph() {
    Font::GlyphInfo g;
    // The four values are left u, right u, top v and bottom v: an unslanted quad runs from u 0.25
    // to 0.5, and from v 0.125 along its top to v 0.75 along its bottom.
    g.mGlyph = {0.25f, 0.5f, 0.125f, 0.75f};
    g.mWidth = 8.0f;
    g.mHeight = 12.0f;
    g.mXOffset = 1.0f;
    g.mYOffset = 2.0f;
    // No expected corner depends on the advance, because the tests pass the pen's x themselves for
    // every glyph.
    g.mXAdvance = 10.0f;
    return g;
}

// Records the textures a block reports, in call order. The pointers are only compared with the
// addresses of the test's own textures, never read through. A block holds the address of this
// object, so it has to be declared before the block and outlive it.
struct GeometryOwner final : TextGeometry::IDeletedCallback {
    void OnDeleted(K7Texture* texture) override { deleted.push_back(texture); }
    std::vector<K7Texture*> deleted;
};

// The vertex's position and texture coordinates.
struct GeometryCorner {
    float x, y, u, v;
};
// Compares one quad, given in the order top left, bottom left, bottom right, top right, with y
// growing upwards. The array reference fixes the expected count at four, but nothing bounds v, so
// callers first assert that four vertices were written.
void ExpectGeometryCorners(const TextGeometryVertex* v, const GeometryCorner (&want)[4]) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].mX, want[i].x);
        EXPECT_FLOAT_EQ(v[i].mY, want[i].y);
        EXPECT_FLOAT_EQ(v[i].mZ, 0.0f);
        EXPECT_FLOAT_EQ(v[i].mU, want[i].u);
        EXPECT_FLOAT_EQ(v[i].mV, want[i].v);
    }
}

// Runs the texture's release callbacks by hand instead of destroying it. The texture stays alive,
// so a test can still look at its callback list and compare its address afterwards.
void ReleaseTexture(K7Texture& texture) { texture.mReleaseCallbacks.Call(&texture, GetMetaClassDescription<K7Texture>()); }

}  // namespace textgeometry_test

using namespace textgeometry_test;

// The lean moves the top edge by skew times size and the bottom edge by the same amount the other
// way. For skew 0.25 at size 2 the upright quad has left 2, right 18, top 28 and bottom 4; the
// shift is 0.5, which gives 2.5 and 18.5 along the top and 1.5 and 17.5 along the bottom.
TEST(TextGeometry, GlyphCornersFollowTheSizeFactorAndLeanWithTheSkew) {
    const Font::GlyphInfo g = GeometryGlyph();
    struct Case {
        const char* what;
        float x, y, lineHeight, skew, size;
        GeometryCorner corners[4];
    };
    // top = y + line height - s * 2, bottom = top - s * 12, left = x + s, right = left + s * 8.
    const Case cases[] = {
        {"unslanted", 10, 0, 16, 0, 1,
         {{11, 14, 0.25f, 0.125f}, {11, 2, 0.25f, 0.75f}, {19, 2, 0.5f, 0.75f}, {19, 14, 0.5f, 0.125f}}},
        {"skew 0.25 at size 2: top 0.5 right, bottom 0.5 left", 0, 0, 32, 0.25f, 2,
         {{2.5f, 28, 0.25f, 0.125f}, {1.5f, 4, 0.25f, 0.75f}, {17.5f, 4, 0.5f, 0.75f}, {18.5f, 28, 0.5f, 0.125f}}},
        {"negative skew leans left", 0, 5, 16, -1, 1,
         {{0, 19, 0.25f, 0.125f}, {2, 7, 0.25f, 0.75f}, {10, 7, 0.5f, 0.75f}, {8, 19, 0.5f, 0.125f}}},
    };
    // Declared outside the loop so that it outlives each block, which stays subscribed to its
    // release callbacks until the block is destroyed.
    K7Texture page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextGeometry block(1, 0, 0, 0, 0, 0, nullptr);
        // The layers exist only between BeginBuild and Finalize, so all glyphs have to be added
        // between these two calls.
        block.BeginBuild(1);
        block.GetMainLayer()->AddGlyph(&page, g, Handle<Font>(), c.lineHeight, c.x, c.y, c.skew, Color{1, 1, 1, 1},
                                       c.size);
        block.Finalize(nullptr);
        // An assertion rather than an expectation: the comparison below reads four vertices and
        // must not run on a shorter array.
        ASSERT_EQ(block.GetWrittenVertexCount(), 4);
        ExpectGeometryCorners(block.GetVertices().data(), c.corners);
    }
}

TEST(TextGeometry, ImageCornersUseTheTexturesRectangleAndTheScale) {
    K7Texture texture;
    texture.mUVOffset = Vector2(0.5f, 0.25f);
    texture.mUVScale = Vector2(0.25f, 0.5f);
    struct Case {
        const char* what;
        K7Texture* texture;
        GeometryCorner corners[4];
    };
    // 20 x 10 pixels at scale 2 from (3, 4).
    const Case cases[] = {
        {"texture rectangle", &texture,
         {{3, 24, 0.5f, 0.25f}, {3, 4, 0.5f, 0.75f}, {43, 4, 0.75f, 0.75f}, {43, 24, 0.75f, 0.25f}}},
        {"no texture: the unit rectangle", nullptr, {{3, 24, 0, 0}, {3, 4, 0, 1}, {43, 4, 1, 1}, {43, 24, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextGeometry block(1, 0, 0, 0, 0, 0, nullptr);
        block.BeginBuild(1);
        block.GetMainLayer()->AddImage(c.texture, 3, 4, 20, 10, Color{1, 1, 1, 1}, 2);
        block.Finalize(nullptr);
        ASSERT_EQ(block.GetWrittenVertexCount(), 4);
        ExpectGeometryCorners(block.GetVertices().data(), c.corners);
    }
}

TEST(TextGeometry, FinalizeWritesTheShadowFirstThenPagesInKeyOrderThenImages) {
    const Font::GlyphInfo g = GeometryGlyph();
    // Pages are ordered by their address, so both come from one array, where comparing pointers is
    // well defined. Sorting them into low and high keeps the expectations below independent of
    // which element is which.
    K7Texture pages[2], image;
    K7Texture* low = std::min(&pages[0], &pages[1]);
    K7Texture* high = std::max(&pages[0], &pages[1]);
    TextGeometry block(4, 0, 0, 0, 0, 0, nullptr);
    // Before Finalize the count is an estimate from the character count, 4 * 4 = 16. Afterwards it
    // follows the quads really added, which here include an image and a shadow: 5 * 4 = 20.
    EXPECT_EQ(block.GetVertexCount(), 16) << "4 per character until finalized";
    block.BeginBuild(4);
    TextGeometryLayer& main = *block.GetMainLayer();
    TextGeometryLayer& shadow = *block.GetShadowLayer();
    // Added out of key order: the high page first.
    main.AddGlyph(high, g, Handle<Font>(), 16, 0, 0, 0, Color{1, 0, 0, 1}, 1);
    main.AddImage(&image, 0, 0, 4, 4, Color{0, 1, 0, 1}, 1);
    main.AddGlyph(low, g, Handle<Font>(), 16, 10, 0, 0, Color{1, 0, 0, 1}, 1);
    main.AddGlyph(high, g, Handle<Font>(), 16, 20, 0, 0, Color{1, 0, 0, 1}, 1);
    // The shadow is added last yet has to come out first. Its x of 11 plus the glyph's offset of 1
    // gives the 12 that identifies its quad in the vertex array.
    shadow.AddGlyph(low, g, Handle<Font>(), 16, 11, -1, 0, Color{0, 0, 0, 1}, 1);
    EXPECT_EQ(main.GetQuadCount(), 4u);
    block.Finalize(nullptr);
    EXPECT_EQ(block.GetVertexCount(), 20);
    EXPECT_EQ(block.GetWrittenVertexCount(), 20);
    // The references main and shadow point into what Finalize released, so they must not be used
    // from here on.
    EXPECT_EQ(block.GetMainLayer(), nullptr) << "the builder is gone";
    ASSERT_EQ(block.GetShadowRuns().size(), 1u);
    EXPECT_EQ(block.GetShadowRuns()[0].mpTexture, low);
    // Each quad is drawn as two triangles, hence six indices. The high page's two glyphs share one
    // run of twelve, although the low page's glyph was added between them.
    EXPECT_EQ(block.GetShadowRuns()[0].mIndexCount, 6);
    const std::vector<TextGeometry::Run>& runs = block.GetMainRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].mpTexture, low);
    EXPECT_EQ(runs[0].mIndexCount, 6);
    EXPECT_EQ(runs[1].mpTexture, high);
    EXPECT_EQ(runs[1].mIndexCount, 12);
    EXPECT_EQ(runs[2].mpTexture, &image);
    // Quad n starts at vertex 4 * n: the shadow at 0, the low page at 4, the high page at 8 and
    // 12, the image at 16. Each glyph's first x is its pen position plus 1, and only the image is
    // green.
    const std::vector<TextGeometryVertex>& v = block.GetVertices();
    EXPECT_FLOAT_EQ(v[0].mX, 12.0f) << "the shadow quad leads";
    EXPECT_FLOAT_EQ(v[4].mX, 11.0f) << "then the low page";
    EXPECT_FLOAT_EQ(v[8].mX, 1.0f) << "then the high page in the order added";
    EXPECT_FLOAT_EQ(v[12].mX, 21.0f);
    EXPECT_EQ(v[16].mColor[1], 255) << "images last";
    // The low page is used by both layers but is listed once, next to the high page and the image.
    EXPECT_EQ(block.GetTextures().size(), 3u);
}

TEST(TextGeometry, ColoursAreClampedScaledAndTruncated) {
    struct Case {
        float value;
        uint8_t packed;
    };
    // 0.5 gives 127.5 and 0.999 gives 254.745, so truncating yields 127 and 254 where rounding
    // would yield 128 and 255. NaN needs an answer before the conversion, because converting it to
    // an integer is undefined.
    for (const Case& c : {Case{0, 0}, Case{1, 255}, Case{-2, 0}, Case{7, 255}, Case{0.5f, 127}, Case{0.999f, 254},
                          Case{std::nanf(""), 0}}) {
        SCOPED_TRACE(c.value);
        uint8_t out[4];
        // The value goes into the first and last channels with fixed ones between, which shows
        // that alpha is packed like the colours and that no channel spills into its neighbour.
        PackTextGeometryColor(Color{c.value, 0, 1, c.value}, out);
        EXPECT_EQ(out[0], c.packed);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 255);
        EXPECT_EQ(out[3], c.packed);
    }
}

// The page table has one entry per character, and a null entry is a character without a quad. With
// four shown, the positions a, b, space and c are covered, so page a has two visible quads and
// page b one. Going from two to three shown only uncovers the space and changes neither count.
TEST(TextGeometry, RevealingCountsOnlyTheRunsOwnCharactersInReadingOrder) {
    K7Texture a, b;
    // "ab cab" over two pages: positions 0 a, 1 b, 2 space, 3 c (page a), 4 a, 5 b.
    const std::vector<K7Texture*> pages = {&a, &b, nullptr, &a, &a, &b};
    struct Case {
        int32_t shown;
        int32_t onA, onB;
    };
    // A count beyond the table stops at its end, and a negative one shows nothing.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 1, 1}, Case{3, 1, 1}, Case{4, 2, 1}, Case{6, 3, 2},
                          Case{99, 3, 2}, Case{-5, 0, 0}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(TextGeometry::CountVisible(pages, &a, c.shown, 3), c.onA);
        EXPECT_EQ(TextGeometry::CountVisible(pages, &b, c.shown, 2), c.onB);
    }
    EXPECT_EQ(TextGeometry::CountVisible(pages, &a, 6, 2), 2) << "never more than the run's quads";
    // The space's entry is null as well, so matching by pointer alone would count one quad here. A
    // null texture has to be ruled out first.
    EXPECT_EQ(TextGeometry::CountVisible(pages, nullptr, 6, 3), 0) << "a run whose texture went";
}

// A block of three characters has positions 0 to 2, and entries never set stay null. Positions 3
// and -1 lie just outside and must leave both tables untouched.
TEST(TextGeometry, PageTablesAreSizedToTheBlockAndIgnorePositionsOutside) {
    K7Texture page;
    TextGeometry block(3, 0, 0, 0, 0, 0, nullptr);
    block.BeginBuild(3);
    block.SetMainPage(1, &page);
    block.SetShadowPage(2, &page);
    block.SetMainPage(3, &page);
    block.SetMainPage(-1, &page);
    EXPECT_EQ(block.GetMainPages(), (std::vector<K7Texture*>{nullptr, &page, nullptr}));
    EXPECT_EQ(block.GetShadowPages(), (std::vector<K7Texture*>{nullptr, nullptr, &page}));
    block.Finalize(nullptr);
    EXPECT_EQ(block.GetVertexCount(), 0) << "no quads";
    EXPECT_TRUE(block.GetMainRuns().empty());
}

TEST(TextGeometry, ADeletedTextureTellsTheOwnerAndIsForgotten) {
    const Font::GlyphInfo g = GeometryGlyph();
    K7Texture kept, gone;
    GeometryOwner owner;
    // Held by pointer so that the test can destroy the block while the textures and the owner are
    // still alive.
    auto block = std::make_unique<TextGeometry>(2, 0, 0, 0, 0, 0, &owner);
    block->BeginBuild(2);
    block->GetMainLayer()->AddGlyph(&kept, g, Handle<Font>(), 16, 0, 0, 0, Color{1, 1, 1, 1}, 1);
    block->SetMainPage(0, &kept);
    block->GetMainLayer()->AddGlyph(&gone, g, Handle<Font>(), 16, 10, 0, 0, Color{1, 1, 1, 1}, 1);
    block->SetMainPage(1, &gone);
    block->Finalize(nullptr);
    EXPECT_FALSE(gone.mReleaseCallbacks.IsEmpty());

    ReleaseTexture(gone);
    EXPECT_EQ(owner.deleted, (std::vector<K7Texture*>{&gone}));
    EXPECT_TRUE(gone.mReleaseCallbacks.IsEmpty()) << "the block let go of the texture's list";
    EXPECT_EQ(block->GetTextures(), (std::vector<K7Texture*>{&kept}));
    // Holds whether the run was dropped or only lost its texture; what matters is that no run
    // still points at the released texture.
    for (const TextGeometry::Run& run : block->GetMainRuns())
        EXPECT_NE(run.mpTexture, &gone);
    EXPECT_EQ(std::count(block->GetMainPages().begin(), block->GetMainPages().end(), &gone), 0);

    // Destroying the block unsubscribes from the rest.
    block.reset();
    EXPECT_TRUE(kept.mReleaseCallbacks.IsEmpty());
    // The block is gone, so this release must reach nobody and the owner's list stays at one
    // entry.
    ReleaseTexture(kept);
    EXPECT_EQ(owner.deleted.size(), 1u);
}

// The box first grows to the minimum size and is then extruded on both sides. Horizontal centring
// places it around x = 0, not around the given box: width 100 gives -50 to 50, and the extrusion
// of 2 gives -52 to 52. Vertical centring keeps the box's own middle: 10 to 20 has its middle at
// 15, so height 30 gives 0 to 30.
TEST(TextGeometryGroup, TheBackgroundGrowsToItsMinimumByTheAlignment) {
    using G = TextGeometryGroup;
    struct Case {
        const char* what;
        uint32_t flags;
        float minW, minH, extrudeX, extrudeY;
        float box[4];   // left, right, bottom, top given
        float want[4];  // lower-left x, y, upper-right x, y
    };
    const Case cases[] = {
        {"centred to width 100, extrude 2", G::eFlag_Background | G::eFlag_Centered, 100, 0, 2, 0, {0, 40, 0, 10},
         {-52, 0, 52, 10}},
        {"left justified keeps the left", G::eFlag_Background | G::eFlag_Left, 100, 0, 0, 0, {0, 40, 0, 10},
         {0, 0, 100, 10}},
        {"right justified keeps the right", G::eFlag_Background | G::eFlag_Right, 100, 0, 0, 0, {0, 40, 0, 10},
         {-60, 0, 40, 10}},
        {"middle to height 30", G::eFlag_Background | G::eFlag_Middle, 0, 30, 0, 0, {0, 40, 10, 20}, {0, 0, 40, 30}},
        {"top aligned keeps the top", G::eFlag_Background | G::eFlag_Top, 0, 30, 0, 0, {0, 40, 10, 20},
         {0, -10, 40, 20}},
        {"bottom aligned", G::eFlag_Background | G::eFlag_Bottom, 0, 30, 0, 0, {0, 40, 10, 20}, {0, 10, 40, 30}},
        {"big enough already, extruded", G::eFlag_Background, 10, 5, 3, 4, {0, 40, 10, 20}, {-3, 6, 43, 24}},
        {"no background: the text box only", G::eFlag_Centered, 100, 30, 2, 2, {0, 40, 10, 20}, {0, 10, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextGeometryGroup group(0, c.minW, c.minH, c.extrudeX, c.extrudeY, c.flags);
        group.BuildBackground(nullptr, c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_FLOAT_EQ(group.GetLowerLeft().x, c.want[0]);
        EXPECT_FLOAT_EQ(group.GetLowerLeft().y, c.want[1]);
        EXPECT_FLOAT_EQ(group.GetUpperRight().x, c.want[2]);
        EXPECT_FLOAT_EQ(group.GetUpperRight().y, c.want[3]);
    }
}

TEST(TextGeometryGroup, TheBackgroundIsTheExtrudedBoxWithCutCorners) {
    TextGeometryGroup group(0, 0, 0, 2, 3, TextGeometryGroup::eFlag_Background);
    group.BuildBackground(nullptr, 0, 10, 0, 5);
    // Twelve x, y pairs, ordered by column from left to right. The extruded box spans -2 to 12 and
    // -3 to 8, but its four outer corners, such as (-2, 8), are absent, which is what cuts the
    // corners.
    const float want[24] = {-2, 5, -2, 0, 0, 8, 0, 5, 0, 0, 0, -3, 10, 8, 10, 5, 10, 0, 10, -3, 12, 5, 12, 0};
    const float* v = group.GetBackgroundVertices();
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(v[i], want[i]) << i;
    // Fourteen triangles over the twelve vertices, each used.
    std::vector<int> uses(12, 0);
    for (uint16_t index : TextGeometryGroup::kBackgroundIndices) {
        // Has to stop the test, since the next line uses the index to write into a vector of
        // twelve.
        ASSERT_LT(index, 12);
        ++uses[index];
    }
    EXPECT_EQ(std::count(uses.begin(), uses.end(), 0), 0);
}

// Both blocks subscribe to the same page, so its callback list is empty only once each block has
// removed its own entry. The group owns the blocks added to it, and a null block is ignored.
TEST(TextGeometryGroup, ClearDeletesTheBlocksAndTheirSubscriptions) {
    const Font::GlyphInfo g = GeometryGlyph();
    K7Texture page;
    TextGeometryGroup group(2, 0, 0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        auto block = std::make_unique<TextGeometry>(1, 0, 0, 0, 0, 0, nullptr);
        block->BeginBuild(1);
        block->GetMainLayer()->AddGlyph(&page, g, Handle<Font>(), 16, 0, 0, 0, Color{1, 1, 1, 1}, 1);
        block->Finalize(nullptr);
        group.Add(std::move(block));
    }
    group.Add(nullptr);
    EXPECT_EQ(group.GetBlocks().size(), 2u);
    EXPECT_FALSE(page.mReleaseCallbacks.IsEmpty());
    group.Clear();
    EXPECT_TRUE(group.GetBlocks().empty());
    EXPECT_TRUE(page.mReleaseCallbacks.IsEmpty());
}

// Main quads are granted first and the shadow gets what is left of the limit, although the shadow
// comes first in the vertex array. With 9000 characters the main layer keeps all its quads and the
// shadow gets kLimit - 9000; with 17000 the main layer alone reaches the limit and the shadow gets
// none.
TEST(TextGeometry, ABlockBeyondTheQuadIndexBufferKeepsTheMainLayerFirst) {
    const Font::GlyphInfo g = GeometryGlyph();
    K7Texture page;
    constexpr int32_t kLimit = int32_t(RenderUtility::kQuadIndexQuads);
    struct Case {
        const char* what;
        int32_t chars;
        bool shadow;
        int32_t mainQuads, shadowQuads;
    };
    const Case cases[] = {
        {"5451 characters with a shadow fit", 5451, true, 5451, 5451},
        {"a longer line with a shadow gives up shadow quads", 9000, true, 9000, kLimit - 9000},
        {"beyond the buffer without a shadow: its first quads", 20000, false, kLimit, 0},
        {"beyond it with a shadow: no shadow at all", 17000, true, kLimit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextGeometry block(c.chars, 0, 0, 0, 0, 0, nullptr);
        block.BeginBuild(c.chars);
        for (int32_t i = 0; i < c.chars; ++i) {
            // Pens 10 apart give every character its own left edge, 10 * i + 1, so the x of 1
            // checked at the end can only belong to the first character.
            block.GetMainLayer()->AddGlyph(&page, g, Handle<Font>(), 16, float(10 * i), 0, 0, Color{1, 1, 1, 1}, 1);
            if (c.shadow)
                block.GetShadowLayer()->AddGlyph(&page, g, Handle<Font>(), 16, float(10 * i), -1, 0,
                                                 Color{0, 0, 0, 1}, 1);
        }
        block.Finalize(nullptr);
        const auto quads = [](const std::vector<TextGeometry::Run>& runs) {
            int32_t n = 0;
            for (const TextGeometry::Run& run : runs)
                n += run.mIndexCount / 6;
            return n;
        };
        EXPECT_EQ(quads(block.GetMainRuns()), c.mainQuads);
        EXPECT_EQ(quads(block.GetShadowRuns()), c.shadowQuads);
        EXPECT_EQ(block.GetWrittenVertexCount(), 4 * (c.mainQuads + c.shadowQuads));
        EXPECT_LE(block.GetVertexCount(), 4 * kLimit);
        // The main layer's first quad is the first character's.
        EXPECT_FLOAT_EQ(block.GetVertices()[size_t(4 * c.shadowQuads)].mX, 1.0f);
    }
}
