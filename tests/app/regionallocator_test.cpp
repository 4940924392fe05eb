// The region allocator: best fit across pages, page opening, borders and the
// recycled records.
#include <gtest/gtest.h>

#include "gameengine/app/regionallocator.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/core/memory.h"
#include "stream/resourcetest.h"

namespace regionallocator_test {

class RegionAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
    LinearHeap heap{0x10000};
};

RegionAllocator::Config Square(uint32_t side) {
    RegionAllocator::Config c;
    c.mMinWidth = c.mMinHeight = side;
    return c;
}

TEST_F(RegionAllocatorTest, PageLimitReachedWithoutRoomGivesNoPage) {
    RegionAllocator::Config c = Square(16);
    c.mMaxPages = 1;
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, 16, 16, 1);
    EXPECT_EQ(r.mPageId, 0);
    alloc.Allocate(&r, 1, 1, 1);
    EXPECT_EQ(r.mPageId, -1);
    EXPECT_EQ(r.mX, 0u);
    EXPECT_EQ(alloc.GetPageCount(), 1);
}

TEST_F(RegionAllocatorTest, ExactFitWithoutGrowthStaysInItsPageBeforeLaterOnes) {
    RegionAllocator alloc(heap, Square(16));
    RegionAllocator::Result r;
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
    RegionAllocator::Config c = Square(16);
    c.mAlignWidth = c.mAlignHeight = 16;  // the used box covers the whole page at once
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, 4, 4, 1);
    alloc.Allocate(&r, 32, 32, 1);  // page 1 with all its space used at once
    ASSERT_EQ(r.mPageId, 1);
    alloc.Allocate(&r, 4, 4, 1);  // page 0 fits without growth
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(alloc.GetPageCount(), 2);
}

TEST_F(RegionAllocatorTest, GrowthFactorZeroOpensAPageForAnyGrowth) {
    RegionAllocator::Config c = Square(64);
    c.mGrowthFactor = 0.0f;
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, 4, 4, 1);
    alloc.Allocate(&r, 4, 4, 1);
    EXPECT_EQ(r.mPageId, 1);
    EXPECT_EQ(alloc.GetPageCount(), 2);

    c.mMaxPages = 1;  // not allowed: the growing fit is taken
    RegionAllocator limited(heap, c);
    limited.Allocate(&r, 4, 4, 1);
    limited.Allocate(&r, 4, 4, 1);
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(r.mX, 4u);
}

TEST_F(RegionAllocatorTest, BorderPlacesTheRequestOneUnitInsideItsBox) {
    RegionAllocator::Config c = Square(12);
    c.mBorder = 1;
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, 10, 10, 1);
    EXPECT_EQ(r.mPageId, 0);
    EXPECT_EQ(r.mX, 1u);
    EXPECT_EQ(r.mY, 1u);
    EXPECT_EQ(r.mZ, 1u);  // the border pads every axis
    EXPECT_EQ(alloc.GetFirstPage()->mUsedW, 12u);
    EXPECT_EQ(alloc.GetFirstPage()->mUsedH, 12u);
    RegionAllocator::Box boxes[4];
    EXPECT_EQ(alloc.CopyRegionBoxes(0, boxes, 4), 0);  // the 12 x 12 x 3 page is full
}

TEST_F(RegionAllocatorTest, PagesAreRoundedToTheAlignmentAndRemaindersStayFree) {
    RegionAllocator::Config c = Square(10);
    c.mAlignWidth = c.mAlignHeight = 16;
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, 5, 3, 1);
    RegionAllocator::Box boxes[4];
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
    RegionAllocator::Config c;
    c.mBorder = 2;
    RegionAllocator alloc(heap, c);
    RegionAllocator::Result r;
    alloc.Allocate(&r, UINT32_MAX - 1, 1, 1);
    EXPECT_EQ(r.mPageId, -1);
    EXPECT_EQ(alloc.GetPageCount(), 0);
}

TEST_F(RegionAllocatorTest, SteadyStateTakesNothingFromTheEngineHeap) {
    for (auto source : {RegionAllocator::eRecords_Recycled, RegionAllocator::eRecords_GeneralHeap}) {
        LinearHeap ranges(0x10000);
        RegionAllocator::Config c;  // one dimension, like a skinning buffer
        c.mMinWidth = 1u << 30;
        c.mRecords = source;
        RegionAllocator alloc(ranges, c);
        RegionAllocator::Result r;
        alloc.Allocate(&r, 64, 1, 1);  // warm-up: the page and its records
        const uint64_t before = Memory::GetThreadAllocationCount();
        for (int i = 0; i < 10000; ++i) {
            alloc.Allocate(&r, 48 + i % 32, 1, 1);
            ASSERT_EQ(r.mPageId, 0);
        }
        const uint64_t taken = Memory::GetThreadAllocationCount() - before;
        if (source == RegionAllocator::eRecords_Recycled)
            EXPECT_EQ(taken, 0u);
        else
            EXPECT_GE(taken, 10000u);  // the baseline really does allocate
    }
}

}  // namespace regionallocator_test
