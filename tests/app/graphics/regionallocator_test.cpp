// The region allocator: best fit across pages, page opening, borders and the
// recycled records.
#include <gtest/gtest.h>

#include "gameengine/app/graphics/regionallocator.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "stream/resourcetest.h"

namespace regionallocator_test {

class RegionAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
    LinearHeap heap{0x10000};
};

TextureRegionAllocator::Config Square(uint32_t side) {
    TextureRegionAllocator::Config c;
    c.mMinWidth = c.mMinHeight = side;
    return c;
}

TEST_F(RegionAllocatorTest, PageLimitReachedWithoutRoomGivesNoPage) {
    TextureRegionAllocator::Config c = Square(16);
    c.mMaxPages = 1;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 16, 16, 1);
    EXPECT_EQ(r.mPageId, 0);
    alloc.Allocate(&r, 1, 1, 1);
    EXPECT_EQ(r.mPageId, -1);
    EXPECT_EQ(r.mX, 0u);
    EXPECT_EQ(alloc.GetPageCount(), 1);
}

TEST_F(RegionAllocatorTest, ExactFitWithoutGrowthStaysInItsPageBeforeLaterOnes) {
    TextureRegionAllocator alloc(heap, Square(16));
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 8, 16, 1);   // page 0, used 8 x 16
    alloc.Allocate(&r, 20, 20, 1);  // too large for page 0: page 1
    ASSERT_EQ(r.mPageId, 1);
    // Page 0's free 8 x 16 region grows its used box by 8 x 16; page 1 has
    // no room. A growth factor of 1 weighs a new page at the request's
    // volume, so a fit of equal growth stays.
    alloc.Allocate(&r, 8, 16, 1);
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(r.mX, 8u);
    EXPECT_EQ(alloc.GetPageCount(), 2);
}

TEST_F(RegionAllocatorTest, ZeroGrowthEndsTheSearchAtThatRegion) {
    TextureRegionAllocator::Config c = Square(16);
    c.mAlignWidth = c.mAlignHeight = 16;  // the used box covers the whole page at once
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 4, 4, 1);
    alloc.Allocate(&r, 32, 32, 1);  // page 1 with all its space used at once
    ASSERT_EQ(r.mPageId, 1);
    alloc.Allocate(&r, 4, 4, 1);  // page 0 fits without growth
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(alloc.GetPageCount(), 2);
}

TEST_F(RegionAllocatorTest, GrowthFactorZeroOpensAPageForAnyGrowth) {
    TextureRegionAllocator::Config c = Square(64);
    c.mGrowthFactor = 0.0f;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 4, 4, 1);
    alloc.Allocate(&r, 4, 4, 1);
    EXPECT_EQ(r.mPageId, 1);
    EXPECT_EQ(alloc.GetPageCount(), 2);

    c.mMaxPages = 1;  // not allowed: the growing fit is taken
    TextureRegionAllocator limited(heap, c);
    limited.Allocate(&r, 4, 4, 1);
    limited.Allocate(&r, 4, 4, 1);
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(r.mX, 4u);
}

TEST_F(RegionAllocatorTest, BorderPlacesTheRequestOneUnitInsideItsBox) {
    TextureRegionAllocator::Config c = Square(12);
    c.mBorder = 1;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 10, 10, 1);
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(r.mX, 1u);
    EXPECT_EQ(r.mY, 1u);
    EXPECT_EQ(r.mZ, 1u);  // the border pads every axis
    EXPECT_EQ(alloc.GetFirstPage()->mUsedW, 12u);
    EXPECT_EQ(alloc.GetFirstPage()->mUsedH, 12u);
    TextureRegionAllocator::Box boxes[4];
    EXPECT_EQ(alloc.CopyRegionBoxes(0, boxes, 4), 0);  // the 12 x 12 x 3 page is full
}

TEST_F(RegionAllocatorTest, PagesAreRoundedToTheAlignmentAndRemaindersStayFree) {
    TextureRegionAllocator::Config c = Square(10);
    c.mAlignWidth = c.mAlignHeight = 16;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, 5, 3, 1);
    TextureRegionAllocator::Box boxes[4];
    ASSERT_EQ(alloc.CopyRegionBoxes(0, boxes, 4), 2);
    EXPECT_EQ(boxes[0].mX, 5u);  // beside: 11 x 16
    EXPECT_EQ(boxes[0].mW, 11u);
    EXPECT_EQ(boxes[0].mH, 16u);
    EXPECT_EQ(boxes[1].mY, 3u);  // above: 5 x 13
    EXPECT_EQ(boxes[1].mW, 5u);
    EXPECT_EQ(boxes[1].mH, 13u);
    EXPECT_EQ(alloc.GetFirstPage()->mUsedW, 16u);
    EXPECT_EQ(alloc.CopyRegionBoxes(7, boxes, 4), 0);
}

TEST_F(RegionAllocatorTest, OversizedPaddedRequestPlacesNothing) {
    TextureRegionAllocator::Config c;
    c.mBorder = 2;
    TextureRegionAllocator alloc(heap, c);
    TextureRegionAllocator::Result r;
    alloc.Allocate(&r, UINT32_MAX - 1, 1, 1);
    EXPECT_EQ(r.mPageId, -1);
    EXPECT_EQ(alloc.GetPageCount(), 0);
}

TEST_F(RegionAllocatorTest, SteadyStateTakesNothingFromTheEngineHeap) {
    for (auto source : {TextureRegionAllocator::eRecords_Recycled, TextureRegionAllocator::eRecords_GeneralHeap}) {
        LinearHeap ranges(0x10000);
        TextureRegionAllocator::Config c;  // one dimension, like a skinning buffer
        c.mMinWidth = 1u << 30;
        c.mRecords = source;
        TextureRegionAllocator alloc(ranges, c);
        TextureRegionAllocator::Result r;
        alloc.Allocate(&r, 64, 1, 1);  // warm-up: the page and its records
        const uint64_t before = Memory::GetThreadAllocationCount();
        for (int i = 0; i < 10000; ++i) {
            alloc.Allocate(&r, 48 + i % 32, 1, 1);
            ASSERT_EQ(r.mPageId, 0);
        }
        const uint64_t taken = Memory::GetThreadAllocationCount() - before;
        if (source == TextureRegionAllocator::eRecords_Recycled)
            EXPECT_EQ(taken, 0u);
        else
            EXPECT_GE(taken, 10000u);  // the baseline really does allocate
    }
}

// The best-fit search of one page over hand-made free lists: the growth of
// the used volume each region would cost, ties to the earlier region, the
// zero-growth stop, and a running best that only a smaller cost beats.
TEST_F(RegionAllocatorTest, BestFreeRegionSearchOfOnePage) {
    using A = TextureRegionAllocator;
    struct Case {
        const char* what;
        A::Box regions[3];
        int32_t count;
        uint32_t used[3];
        uint32_t box[3];
        uint64_t bestIn;
        int32_t chosen;  // index into regions, -1 for none
        uint64_t bestOut;
    };
    const Case cases[] = {
        {"no free region", {}, 0, {8, 8, 1}, {1, 1, 1}, UINT64_MAX, -1, UINT64_MAX},
        {"none large enough on every axis", {{0, 0, 0, 2, 9, 1}, {0, 0, 0, 9, 2, 1}}, 2, {0, 0, 0}, {3, 3, 1},
         UINT64_MAX, -1, UINT64_MAX},
        {"aligned end inside the used extent costs nothing", {{5, 0, 0, 3, 4, 1}}, 1, {8, 8, 1}, {3, 3, 1},
         UINT64_MAX, 0, 0},
        {"first zero-growth region stops the search", {{8, 0, 0, 8, 8, 1}, {0, 0, 0, 4, 4, 1}, {4, 0, 0, 4, 4, 1}},
         3, {8, 8, 1}, {4, 4, 1}, UINT64_MAX, 1, 0},
        {"equal cost: the earlier region", {{8, 0, 0, 8, 8, 1}, {0, 8, 0, 8, 8, 1}}, 2, {8, 8, 1}, {4, 4, 1},
         UINT64_MAX, 0, 32},
        {"least growth wins", {{0, 12, 0, 8, 8, 1}, {8, 0, 0, 4, 8, 1}}, 2, {8, 8, 1}, {4, 4, 1}, UINT64_MAX, 1,
         32},
        {"an earlier page's equal best keeps it", {{8, 0, 0, 4, 8, 1}}, 1, {8, 8, 1}, {4, 4, 1}, 32, -1, 32},
        // A growth of 2^32 would read as none in 32 bits and end the search.
        {"a growth past 32 bits is not taken for none",
         {{0, 0, 1, 65536, 65536, 1}, {4, 0, 0, 65536, 65536, 1}},
         2,
         {65536, 65536, 1},
         {65536, 65536, 1},
         UINT64_MAX,
         1,
         262144},
    };
    for (const Case& c : cases) {
        A::Config config;
        config.mAlignWidth = config.mAlignHeight = 4;
        A alloc(heap, config);
        A::Page page;
        page.mUsedW = c.used[0], page.mUsedH = c.used[1], page.mUsedD = c.used[2];
        A::Region regions[3];
        for (int32_t i = 0; i < c.count; ++i) {
            const A::Box& b = c.regions[i];
            regions[i].mX = b.mX, regions[i].mY = b.mY, regions[i].mZ = b.mZ;
            regions[i].mW = b.mW, regions[i].mH = b.mH, regions[i].mD = b.mD;
            regions[i].mpPrev = i ? &regions[i - 1] : nullptr;
            regions[i].mpNext = i + 1 < c.count ? &regions[i + 1] : nullptr;
        }
        page.mFree.mCount = c.count;
        page.mFree.mpFirst = c.count ? &regions[0] : nullptr;
        page.mFree.mpLast = c.count ? &regions[c.count - 1] : nullptr;
        uint64_t best = c.bestIn;
        const A::Region* found = alloc.FindBestFreeRegion(&page, &best, c.box[0], c.box[1], c.box[2]);
        EXPECT_EQ(found, c.chosen < 0 ? nullptr : &regions[c.chosen]) << c.what;
        EXPECT_EQ(best, c.bestOut) << c.what;
    }
}

}  // namespace regionallocator_test
