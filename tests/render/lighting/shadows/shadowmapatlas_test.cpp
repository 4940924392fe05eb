// ShadowMapAtlas: guillotine packing into pages of one format, the page
// targets as transient targets of the view, and the renderer's allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "render/scenepipelinetest.h"

namespace shadowmapatlas_test {
namespace {

// A rectangle in whole texels. The defaulted comparison lets one box, or a vector of them, be
// checked with a single EXPECT_EQ.
struct Box {
    int32_t x, y, w, h;
    bool operator==(const Box&) const = default;
};

// Walks the page's free list from its first record, so comparisons made with the result check the
// order of the free rectangles as well as their sizes. Order matters because a placement goes into
// the first rectangle that holds it. A full page gives an empty vector.
std::vector<Box> FreeBoxes(const ShadowMapAtlasPage* page) {
    std::vector<Box> out;
    for (const ShadowMapAtlasRect* r = page->mFree.mpFirst; r; r = r->mpNext)
        out.push_back({r->mX, r->mY, r->mWidth, r->mHeight});
    return out;
}

// Gives each test its own heap, registry and atlas. The heap is declared first because the other
// two are constructed with its address.
class AtlasPages : public ::testing::Test {
protected:
    LinearHeap mHeap{0x20000};
    RenderTargetRegistry mRegistry{&mHeap};
    ShadowMapAtlas mAtlas{&mHeap};
};

// The split of the first free rectangle by the case table: where the placed
// map lies, the free rectangles left, and the spare records.
TEST_F(AtlasPages, PlacementSplitsTheFirstFreeRectangleThatHoldsIt) {
    // The border is added on both sides before the split. In the first row 64 + 2 x 1 = 66 texels
    // are taken, which leaves 512 - 66 = 446 to the right and below. The larger remainder gets the
    // full edge: in the second row 224 texels are left below against 56 on the right, so the lower
    // piece spans all 256. Free rectangles and spares add up to three in each row, as a record
    // that leaves the free list becomes a spare.
    const struct {
        const char* what;
        int32_t border, pageSize, width, height;
        float u, v, su, sv;
        std::vector<Box> free;
        int32_t spares;
    } cases[] = {
        {"border 1, 64 x 64 into 512 x 512", 1, 512, 64, 64, 1.0f / 512, 1.0f / 512, 64.0f / 512, 64.0f / 512,
         {{66, 0, 446, 512}, {0, 66, 66, 446}}, 1},
        {"a tall remainder keeps the full width below", 0, 256, 200, 32, 0.0f, 0.0f, 200.0f / 256, 32.0f / 256,
         {{200, 0, 56, 32}, {0, 32, 256, 224}}, 1},
        {"an exact fit leaves no free rectangle", 2, 128, 124, 124, 2.0f / 128, 2.0f / 128, 124.0f / 128,
         124.0f / 128, {}, 3},
    };
    for (const auto& c : cases) {
        // A new atlas for each row, so the spare count starts at zero and not at what the row
        // before left.
        LinearHeap heap(0x10000);
        RenderTargetRegistry registry(&heap);
        ShadowMapAtlas atlas(&heap);
        atlas.mBorder = c.border;
        atlas.mMinPageSize = uint32_t(c.pageSize);
        // The 1 x 1 request is smaller than the minimum even with its border, so the page size
        // comes from mMinPageSize alone.
        ShadowMapAtlasPage* page = ShadowMapAtlas::NewPage(&atlas, &registry, 31, 1, 1);
        ASSERT_NE(page, nullptr) << c.what;
        ASSERT_EQ(page->mWidth, uint32_t(c.pageSize)) << c.what;
        ShadowMapPlacement at;
        ASSERT_TRUE(ShadowMapAtlas::PlaceInPage(&at, &atlas, page, c.width, c.height)) << c.what;
        EXPECT_EQ(at.mRenderTarget, page->mRenderTarget) << c.what;
        // The offset points past the border at the map's own first texel, and the scale covers the
        // map without its border.
        EXPECT_FLOAT_EQ(at.mUOffset, c.u) << c.what;
        EXPECT_FLOAT_EQ(at.mVOffset, c.v) << c.what;
        EXPECT_FLOAT_EQ(at.mUScale, c.su) << c.what;
        EXPECT_FLOAT_EQ(at.mVScale, c.sv) << c.what;
        EXPECT_EQ(FreeBoxes(page), c.free) << c.what;
        EXPECT_EQ(page->mFree.mCount, int32_t(c.free.size())) << c.what;
        EXPECT_EQ(atlas.mSpare.mCount, c.spares) << c.what;
    }
}

TEST_F(AtlasPages, ARefusedPlacementLeavesTheResultAndThePage) {
    mAtlas.mMinPageSize = 64;
    ShadowMapAtlasPage* page = ShadowMapAtlas::NewPage(&mAtlas, &mRegistry, 31, 8, 8);
    ASSERT_NE(page, nullptr);
    ShadowMapPlacement at;
    // A marker value: if a refused placement wrote to the result, 0.25 would be lost.
    at.mUOffset = 0.25f;
    // One texel too wide, one too high, then a zero and a negative size, which are refused
    // although they would take up no room.
    for (const auto& size : {std::pair{65, 8}, std::pair{8, 65}, std::pair{0, 8}, std::pair{8, -1}}) {
        EXPECT_FALSE(ShadowMapAtlas::PlaceInPage(&at, &mAtlas, page, size.first, size.second));
        EXPECT_EQ(at.mRenderTarget, -1);
        EXPECT_EQ(at.mUOffset, 0.25f);
    }
    EXPECT_EQ(FreeBoxes(page), (std::vector<Box>{{0, 0, 64, 64}}));
    // No record went to the spare list, so the refusals did not retire the page's free rectangle.
    EXPECT_EQ(mAtlas.mSpare.mCount, 0);
}

// Spare records are taken oldest first, unlinked; a new one is all zero.
TEST_F(AtlasPages, SpareRecordsAreReusedOldestFirst) {
    // The spare list is still empty here, so this call has to make a record.
    ShadowMapAtlasRect* fresh = ShadowMapAtlas::TakeSpareRect(&mAtlas);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mpPrev, nullptr);
    EXPECT_EQ(fresh->mpNext, nullptr);
    EXPECT_EQ(fresh->mX + fresh->mY + fresh->mWidth + fresh->mHeight, 0);
    ShadowMapAtlasRect* second = ShadowMapAtlas::TakeSpareRect(&mAtlas);
    ASSERT_NE(second, fresh);
    mAtlas.mSpare.PushBack(fresh);
    mAtlas.mSpare.PushBack(second);
    EXPECT_EQ(ShadowMapAtlas::TakeSpareRect(&mAtlas), fresh);
    // While both were in the list this pointed at the second record. Null shows that taking a
    // record also clears its link.
    EXPECT_EQ(fresh->mpNext, nullptr);
    EXPECT_EQ(ShadowMapAtlas::TakeSpareRect(&mAtlas), second);
    EXPECT_EQ(mAtlas.mSpare.mCount, 0);
    EXPECT_EQ(ShadowMapAtlas::TakeSpareRect(nullptr), nullptr);
}

// A new page is at least the minimum size and exactly as large as a bigger
// bordered request; its target carries the key, the mip count, the
// settings and the page number in its name.
TEST_F(AtlasPages, PagesAreTransientTargetsOfTheView) {
    mAtlas.mMinPageSize = 512;
    mAtlas.mBorder = 1;
    mAtlas.mPageMipCount = 1;
    mAtlas.mTargetSettings.mClearDepth = 0.5f;
    // 64 + 2 = 66 is under the minimum, so both sides become 512.
    ShadowMapAtlasPage* small = ShadowMapAtlas::NewPage(&mAtlas, &mRegistry, 31, 64, 64);
    // Width and height are sized separately: 1000 + 2 = 1002 exceeds the minimum and is kept,
    // while 300 + 2 = 302 is raised to 512.
    ShadowMapAtlasPage* large = ShadowMapAtlas::NewPage(&mAtlas, &mRegistry, 30, 1000, 300);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(mAtlas.mPageCount, 2);
    EXPECT_EQ(mAtlas.mpFirstPage, small);
    EXPECT_EQ(mAtlas.mpLastPage, large);
    EXPECT_EQ(small->mpNext, large);
    EXPECT_EQ(small->mWidth, 512u);
    EXPECT_EQ(large->mWidth, 1002u);
    EXPECT_EQ(large->mHeight, 512u);
    EXPECT_EQ(large->mKey, 30);
    EXPECT_EQ(FreeBoxes(large), (std::vector<Box>{{0, 0, 1002, 512}}));
    const struct {
        const ShadowMapAtlasPage* page;
        const char* name;
        int32_t usage, width;
    } pages[] = {{small, "ShadowMap Page 0", 31, 512}, {large, "ShadowMap Page 1", 30, 1002}};
    for (const auto& p : pages) {
        const TransientTarget* target = mRegistry.FindTransient(p.page->mRenderTarget);
        ASSERT_NE(target, nullptr) << p.name;
        EXPECT_STREQ(target->mpName, p.name);
        EXPECT_EQ(target->mDesc.mUsage, p.usage) << p.name;
        EXPECT_EQ(target->mDesc.mWidth, p.width) << p.name;
        EXPECT_EQ(target->mDesc.mMipCount, 1) << p.name;
        EXPECT_EQ(target->mDesc.mTargetKind, 1) << p.name;
        EXPECT_EQ(target->mDesc.mClearDepth, 0.5f) << p.name;
        EXPECT_EQ(target->mDesc.mLayout, 0) << p.name;
    }
    // Without a view no page opens and nothing is counted.
    EXPECT_EQ(ShadowMapAtlas::NewPage(&mAtlas, nullptr, 31, 8, 8), nullptr);
    EXPECT_EQ(ShadowMapAtlas::NewPage(&mAtlas, &mRegistry, 31, -4, 8), nullptr);
    // The failed calls used up no page number.
    EXPECT_EQ(mAtlas.mPageCount, 2);
}

// The renderer's request: pages of the key in order, never another
// format's; a new page when none holds it; nothing past the page limit.
TEST_F(AtlasPages, RequestsUsePagesOfTheirFormatUpToTheLimit) {
    mAtlas.mMinPageSize = 256;
    mAtlas.mMaxPageCount = 2;
    // Opens the first page and takes its upper left quarter.
    const ShadowMapPlacement a = ShadowMapAtlas::Allocate(&mAtlas, &mRegistry, 31, 128, 128);
    const ShadowMapPlacement b = ShadowMapAtlas::Allocate(&mAtlas, &mRegistry, 30, 16, 16);
    ASSERT_GE(a.mRenderTarget, 0);
    ASSERT_GE(b.mRenderTarget, 0);
    EXPECT_NE(a.mRenderTarget, b.mRenderTarget) << "a page of another format has room but is not used";
    const ShadowMapPlacement c = ShadowMapAtlas::Allocate(&mAtlas, &mRegistry, 31, 128, 128);
    EXPECT_EQ(c.mRenderTarget, a.mRenderTarget);
    // The second map goes right of the first: 128 / 256 = 0.5, with no border set.
    EXPECT_FLOAT_EQ(c.mUOffset, 0.5f);
    EXPECT_EQ(mAtlas.mPageCount, 2);
    // A full 256 x 256 needs an untouched page, and the limit of two stops a third from opening.
    // The result is then a default placement: no target, zero offset and unit scale.
    const ShadowMapPlacement none = ShadowMapAtlas::Allocate(&mAtlas, &mRegistry, 31, 256, 256);
    EXPECT_EQ(none.mRenderTarget, -1);
    EXPECT_EQ(none.mUOffset, 0.0f);
    EXPECT_EQ(none.mVOffset, 0.0f);
    EXPECT_EQ(none.mUScale, 1.0f);
    EXPECT_EQ(none.mVScale, 1.0f);
    EXPECT_EQ(mAtlas.mPageCount, 2);
    // Zero means no limit, so the same request now opens a third page.
    mAtlas.mMaxPageCount = 0;
    EXPECT_GE(ShadowMapAtlas::Allocate(&mAtlas, &mRegistry, 31, 256, 256).mRenderTarget, 0);
    EXPECT_EQ(mAtlas.mPageCount, 3);
}

// On a recorded frame's view: three maps of two formats; the frame's table
// holds the pages with their names and sizes, and each placement's offset
// and scale address the texels it was given.
TEST(AtlasOnAFrame, ThreeMapsOfTwoFormatsAddressTheirPages) {
    scenepipelinetest::RecordedFrame frame;
    ASSERT_NE(frame.AddView("shadows"), nullptr);
    ShadowMapAtlas atlas(&frame.mHeap);
    atlas.mMinPageSize = 1024;
    atlas.mBorder = 2;
    // The first two share a key and so a page; the third needs its own.
    const struct {
        int32_t key, size;
    } requests[] = {{eRenderTargetUsage_Depth, 512}, {eRenderTargetUsage_Depth, 256}, {30, 128}};
    ShadowMapPlacement placed[3];
    for (int32_t i = 0; i < 3; ++i)
        placed[i] = ShadowMapAtlas::Allocate(&atlas, &frame.mRegistry, requests[i].key, requests[i].size,
                                             requests[i].size);
    ASSERT_EQ(atlas.mPageCount, 2);
    EXPECT_EQ(placed[0].mRenderTarget, placed[1].mRenderTarget);
    EXPECT_NE(placed[2].mRenderTarget, placed[0].mRenderTarget);

    RenderTargetTable table;
    // Built after the requests, so that the pages they opened are in the registry.
    ASSERT_TRUE(RenderTargetTable::Build(&table, &frame.mHeap, &frame.mRegistry, 1));
    // The first map takes 512 + 2 x 2 = 516 texels across, so the second one's strip starts at 516
    // and its texels at 518. The third starts a new page, at the border.
    const Box expected[3] = {{2, 2, 512, 512}, {518, 2, 256, 256}, {2, 2, 128, 128}};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_LT(placed[i].mRenderTarget, table.mCount);
        // A placement's target number is also its index in the frame's table.
        const RenderTargetTableEntry& page = table.mpEntries[placed[i].mRenderTarget];
        EXPECT_TRUE(page.mbTransient);
        EXPECT_EQ(page.mDesc.mUsage, requests[i].key);
        EXPECT_EQ(page.mDesc.mWidth, 1024);
        EXPECT_EQ(page.mDesc.mHeight, 1024);
        EXPECT_STREQ(page.mpName, i < 2 ? "ShadowMap Page 0" : "ShadowMap Page 1");
        // Adding a half before the cast rounds to the nearest texel; plain truncation would turn a
        // value just under 518 into 517.
        const Box at{int32_t(placed[i].mUOffset * 1024.0f + 0.5f), int32_t(placed[i].mVOffset * 1024.0f + 0.5f),
                     int32_t(placed[i].mUScale * 1024.0f + 0.5f), int32_t(placed[i].mVScale * 1024.0f + 0.5f)};
        EXPECT_EQ(at, expected[i]) << i;
    }
}

}  // namespace
}  // namespace shadowmapatlas_test
