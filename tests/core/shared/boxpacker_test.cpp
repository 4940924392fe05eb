// BoxPacker: the guillotine cuts of a placement, recycled region records, the
// used extent and its alignment, the border, the page search and the rule
// that opens a new page; and 500 glyph-sized boxes packed without overlap.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gameengine/core/shared/boxpacker.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"

namespace boxpacker_test {

struct Box {
    int32_t x, y, z;
    uint32_t w, h, d;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << "," << b.y << "," << b.z << " " << b.w << "x" << b.h << "x" << b.d << ")";
}

// The page's free regions in list order, through the packer's own copy.
std::vector<Box> FreeRegions(const BoxPacker::Page* page) {
    std::vector<BoxPacker::RegionBox> boxes(size_t(page->mFree.GetCount()));
    const int32_t written = BoxPacker::CopyRegionBoxes(page, boxes.data(), int32_t(boxes.size()));
    std::vector<Box> out;
    for (int32_t i = 0; i < written; ++i) {
        const BoxPacker::RegionBox& b = boxes[size_t(i)];
        out.push_back({b.mX, b.mY, b.mZ, b.mW, b.mH, b.mD});
    }
    return out;
}

// A packer whose new pages are w x h x d.
BoxPacker::Params PageOf(uint32_t w, uint32_t h, uint32_t d) {
    BoxPacker::Params p;
    p.mPageWidth = w;
    p.mPageHeight = h;
    p.mPageDepth = d;
    return p;
}

class BoxPackerTest : public ::testing::Test {
protected:
    LinearHeap heap{0x10000};
};

TEST_F(BoxPackerTest, AnExactFitMakesNoOffcutAndRecyclesItsRegion) {
    BoxPacker packer(heap, PageOf(4, 4, 1));
    BoxPacker::Placement at;
    packer.Allocate(&at, 4, 4, 1);
    EXPECT_EQ(at.mPageId, 0);
    EXPECT_EQ(at.mX, 0);
    EXPECT_EQ(at.mY, 0);
    const BoxPacker::Page* page = packer.GetFirstPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mFree.GetCount(), 0);
    EXPECT_EQ(page->mFree.GetHead(), nullptr);
    EXPECT_EQ(packer.GetRecycled().GetCount(), 1);
    EXPECT_EQ(page->mUsedX, 4u);
    EXPECT_EQ(page->mUsedY, 4u);
    EXPECT_EQ(page->mUsedZ, 1u);
}

// The copy of a page's free regions keeps their list order and writes no
// more entries than it is given.
TEST_F(BoxPackerTest, TheRegionCopyKeepsListOrderWithinItsCapacity) {
    BoxPacker packer(heap, PageOf(6, 6, 6));
    BoxPacker::Placement at;
    packer.Allocate(&at, 2, 2, 2);
    const BoxPacker::Page* page = packer.GetFirstPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->mFree.GetCount(), 3);
    const BoxPacker::RegionBox untouched{-7, -7, -7, 7, 7, 7};
    BoxPacker::RegionBox boxes[3] = {untouched, untouched, untouched};
    EXPECT_EQ(BoxPacker::CopyRegionBoxes(page, boxes, 2), 2);
    const BoxPacker::Region* first = page->mFree.GetHead();
    EXPECT_EQ(boxes[0].mX, first->mX);
    EXPECT_EQ(boxes[0].mY, first->mY);
    EXPECT_EQ(boxes[0].mZ, first->mZ);
    EXPECT_EQ(boxes[0].mW, first->mW);
    EXPECT_EQ(boxes[0].mH, first->mH);
    EXPECT_EQ(boxes[0].mD, first->mD);
    EXPECT_EQ(boxes[1].mY, 2);
    EXPECT_EQ(boxes[1].mH, 4u);
    EXPECT_EQ(boxes[2].mX, untouched.mX);
    EXPECT_EQ(boxes[2].mW, untouched.mW);
    EXPECT_EQ(BoxPacker::CopyRegionBoxes(page, boxes, 3), 3);
    EXPECT_EQ(boxes[2].mX, 2);
    EXPECT_EQ(boxes[2].mW, 4u);
    EXPECT_EQ(BoxPacker::CopyRegionBoxes(page, nullptr, 3), 0);
}

// Each cut moves the offcut to the far side of the largest leftover.
TEST_F(BoxPackerTest, CutsFollowTheLargestLeftover) {
    struct Case {
        const char* what;
        uint32_t page[3];
        uint32_t box[3];
        bool depthFirst;
        std::vector<Box> offcuts;
    };
    const Case cases[] = {
        {"width, then height", {8, 4, 1}, {2, 1, 1}, false, {{2, 0, 0, 6, 4, 1}, {0, 1, 0, 2, 3, 1}}},
        {"depth first", {4, 4, 8}, {4, 4, 1}, true, {{0, 0, 1, 4, 4, 7}}},
        {"depth wins a tie",
         {6, 6, 6},
         {2, 2, 2},
         false,
         {{0, 0, 2, 6, 6, 4}, {0, 2, 0, 6, 4, 2}, {2, 0, 0, 4, 2, 2}}},
        // Leftovers 3, 3, 1: height before width, depth last when first is off.
        {"height over width",
         {5, 5, 3},
         {2, 2, 2},
         false,
         {{0, 2, 0, 5, 3, 3}, {2, 0, 0, 3, 2, 3}, {0, 0, 2, 2, 2, 1}}},
        {"depth first with a smaller depth leftover",
         {8, 8, 2},
         {2, 2, 1},
         true,
         {{0, 0, 1, 8, 8, 1}, {0, 2, 0, 8, 6, 1}, {2, 0, 0, 6, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heap.Reset();
        BoxPacker::Params p = PageOf(c.page[0], c.page[1], c.page[2]);
        p.mbSplitDepthFirst = c.depthFirst;
        BoxPacker packer(heap, p);
        BoxPacker::Placement at;
        packer.Allocate(&at, c.box[0], c.box[1], c.box[2]);
        EXPECT_EQ(at.mPageId, 0);
        EXPECT_EQ(at.mX, 0);
        EXPECT_EQ(at.mY, 0);
        EXPECT_EQ(at.mZ, 0);
        EXPECT_EQ(FreeRegions(packer.GetFirstPage()), c.offcuts);
    }
}

TEST_F(BoxPackerTest, TheUsedExtentRoundsUpToTheAlignmentAndNeverShrinks) {
    BoxPacker::Params p = PageOf(16, 16, 1);
    p.mAlignX = p.mAlignY = 4;
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    packer.Allocate(&at, 5, 1, 1);  // ends at x 5
    const BoxPacker::Page* page = packer.GetFirstPage();
    EXPECT_EQ(page->mUsedX, 8u);
    EXPECT_EQ(page->mUsedY, 4u);
    packer.Allocate(&at, 3, 1, 1);  // below it, ending at x 3
    EXPECT_EQ(at.mX, 0);
    EXPECT_EQ(at.mY, 1);
    EXPECT_EQ(page->mUsedX, 8u);
    EXPECT_EQ(page->mUsedY, 4u);
}

TEST_F(BoxPackerTest, PositionsAreReportedInsideTheBorder) {
    BoxPacker::Params p = PageOf(32, 32, 4);
    p.mBorder = 1;
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    packer.Allocate(&at, 4, 4, 1);
    EXPECT_EQ(at.mPageId, 0);
    EXPECT_EQ(at.mX, 1);
    EXPECT_EQ(at.mY, 1);
    EXPECT_EQ(at.mZ, 1);
    // The bordered box is what was cut out: 6 x 6 x 3.
    const BoxPacker::Page* page = packer.GetFirstPage();
    EXPECT_EQ(page->mUsedX, 6u);
    EXPECT_EQ(page->mUsedY, 6u);
    EXPECT_EQ(page->mUsedZ, 3u);
}

TEST_F(BoxPackerTest, AnOffcutTakesTheOldestRecycledRecord) {
    BoxPacker::Params p = PageOf(2, 1, 1);
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    // The page's whole region, placed with an offcut, is recycled first; the
    // offcut, an exact fit for the second box, after it.
    packer.Allocate(&at, 1, 1, 1);
    const BoxPacker::Region* older = packer.GetRecycled().GetHead();
    packer.Allocate(&at, 1, 1, 1);
    ASSERT_EQ(at.mPageId, 0);
    ASSERT_EQ(packer.GetRecycled().GetCount(), 2);
    const BoxPacker::Region* newer = packer.GetRecycled().GetTail();
    EXPECT_EQ(packer.GetRecycled().GetHead(), older);
    // A new page: its whole region takes the older record, the offcut of
    // its first box the newer one; the placed region is recycled again.
    packer.Allocate(&at, 1, 1, 1);
    ASSERT_EQ(at.mPageId, 1);
    const BoxPacker::Page* second = packer.GetFirstPage()->mpNext;
    ASSERT_EQ(second->mFree.GetCount(), 1);
    EXPECT_EQ(second->mFree.GetHead(), newer);
    EXPECT_EQ(second->mFree.GetHead()->mX, 1);
    EXPECT_EQ(packer.GetRecycled().GetCount(), 1);
    EXPECT_EQ(packer.GetRecycled().GetHead(), older);
}

// A 16 x 16 page after one 4 x 4 box: the next 4 x 4 grows the used volume by
// 16, the box's own volume.
TEST_F(BoxPackerTest, ANewPageOpensOnlyWhenGrowthExceedsTheWasteOrNothingFits) {
    struct Case {
        const char* what;
        float waste;
        int32_t maxPages;
        uint32_t box;
        int32_t page;
    };
    const Case cases[] = {
        {"growth equal to volume x waste stays", 1.0f, 0, 4, 0},
        {"growth above volume x waste opens", 0.5f, 0, 4, 1},
        {"the page limit keeps it on the page", 0.5f, 1, 4, 0},
        {"no region fits: a new page", 1.0f, 0, 16, 1},
        {"no region fits and no page may open", 1.0f, 1, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heap.Reset();
        BoxPacker::Params p = PageOf(16, 16, 1);
        p.mWasteFactor = c.waste;
        p.mMaxPages = c.maxPages;
        BoxPacker packer(heap, p);
        BoxPacker::Placement at;
        packer.Allocate(&at, 4, 4, 1);
        ASSERT_EQ(at.mPageId, 0);
        packer.Allocate(&at, c.box, c.box, 1);
        EXPECT_EQ(at.mPageId, c.page);
        EXPECT_EQ(packer.GetPageCount(), c.page == 1 ? 2 : 1);
    }
}

TEST_F(BoxPackerTest, ABoxInsideTheUsedExtentGoesThere) {
    BoxPacker::Params p = PageOf(8, 8, 1);
    p.mWasteFactor = 100.0f;
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    packer.Allocate(&at, 8, 4, 1);
    packer.Allocate(&at, 8, 8, 1);  // no room: page 1, full
    ASSERT_EQ(at.mPageId, 1);
    // Page 0's used extent is 8 x 4: the box below it grows it to 8 x 8, the
    // one beside that grows nothing.
    packer.Allocate(&at, 2, 4, 1);
    EXPECT_EQ(at.mPageId, 0);
    EXPECT_EQ(at.mY, 4);
    packer.Allocate(&at, 6, 4, 1);  // beside it, within the used 8 x 8
    EXPECT_EQ(at.mPageId, 0);
    EXPECT_EQ(at.mX, 2);
    EXPECT_EQ(at.mY, 4);
    EXPECT_EQ(packer.GetFirstPage()->mFree.GetCount(), 0);
}

TEST_F(BoxPackerTest, ABoxLargerThanThePageGetsAPageOfItsOwnSize) {
    BoxPacker::Params p = PageOf(16, 16, 1);
    p.mAlignX = p.mAlignY = 8;
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    packer.Allocate(&at, 30, 5, 1);
    EXPECT_EQ(at.mPageId, 0);
    const BoxPacker::Page* page = packer.GetFirstPage();
    EXPECT_EQ(page->mWidth, 32u);
    EXPECT_EQ(page->mHeight, 16u);
}

TEST_F(BoxPackerTest, VolumesAndGrowthsAre64Bit) {
    EXPECT_EQ(BoxPacker::Volume(4096, 4096, 256), 4294967296ull);
    EXPECT_EQ(BoxPacker::Volume(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), UINT64_MAX);
    BoxPacker packer(heap, PageOf(4096, 4096, 256));
    BoxPacker::Placement at;
    packer.Allocate(&at, 4096, 4096, 1);
    EXPECT_EQ(at.mPageId, 0);
    // The rest of the page grows the used volume by 4096 x 4096 x 255, to a
    // volume that 32 bits do not hold.
    uint64_t best = UINT64_MAX;
    BoxPacker::Page* page = packer.GetFirstPage();
    EXPECT_NE(packer.FindBestRegion(page, &best, 4096, 4096, 255), nullptr);
    EXPECT_EQ(best, 4096ull * 4096ull * 255ull);
}

TEST_F(BoxPackerTest, BoxesThatCannotBePlacedAreRefused) {
    BoxPacker::Params p = PageOf(16, 16, 1);
    BoxPacker packer(heap, p);
    BoxPacker::Placement at;
    at.mPageId = 7;
    packer.Allocate(&at, 0, 4, 1);
    EXPECT_EQ(at.mPageId, -1);
    packer.Allocate(&at, 0x80000000u, 1, 1);
    EXPECT_EQ(at.mPageId, -1);
    EXPECT_EQ(packer.GetPageCount(), 0);
}

// The best-fit search of one page over hand-made free lists: the growth of
// the used volume each region would cost, ties to the earlier region, the
// zero-growth stop, and a running best that only a smaller cost beats.
TEST_F(BoxPackerTest, TheBestRegionSearchOfOnePage) {
    struct Case {
        const char* what;
        Box regions[3];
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
        BoxPacker::Params p;
        p.mAlignX = p.mAlignY = 4;
        BoxPacker packer(heap, p);
        BoxPacker::Page page;
        page.mUsedX = c.used[0], page.mUsedY = c.used[1], page.mUsedZ = c.used[2];
        BoxPacker::Region regions[3];
        for (int32_t i = 0; i < c.count; ++i) {
            const Box& b = c.regions[i];
            regions[i].mpPage = &page;
            regions[i].mX = b.x, regions[i].mY = b.y, regions[i].mZ = b.z;
            regions[i].mW = b.w, regions[i].mH = b.h, regions[i].mD = b.d;
            page.mFree.AddTail(&regions[i]);
        }
        uint64_t best = c.bestIn;
        const BoxPacker::Region* found = packer.FindBestRegion(&page, &best, c.box[0], c.box[1], c.box[2]);
        EXPECT_EQ(found, c.chosen < 0 ? nullptr : &regions[c.chosen]) << c.what;
        EXPECT_EQ(best, c.bestOut) << c.what;
    }
}

// Placements in a steady state (one long page, like a run of buffer
// records) reuse the recycled region records: the heap behind the packer
// takes no further block.
TEST_F(BoxPackerTest, TheSteadyStateTakesNothingFromTheEngineHeap) {
    Memory::InitializeAllocators();
    LinearHeap ranges(0x10000);
    BoxPacker packer(ranges, PageOf(1u << 30, 1, 1));
    BoxPacker::Placement at;
    packer.Allocate(&at, 64, 1, 1);  // warm-up: the page and its records
    const uint64_t before = Memory::GetThreadAllocationCount();
    for (int i = 0; i < 10000; ++i) {
        packer.Allocate(&at, 48 + i % 32, 1, 1);
        ASSERT_EQ(at.mPageId, 0);
    }
    EXPECT_EQ(Memory::GetThreadAllocationCount() - before, 0u);
}

// 500 glyph-sized boxes with a border of 1 into 256 x 256 pages: every
// bordered box lies inside its page and covers texels no other one covers.
TEST_F(BoxPackerTest, FiveHundredGlyphsPackWithoutOverlap) {
    BoxPacker::Params p = PageOf(256, 256, 1);
    p.mAlignX = p.mAlignY = 4;
    p.mBorder = 1;
    p.mWasteFactor = 4.0f;
    BoxPacker packer(heap, p);
    std::mt19937 random(77);
    std::uniform_int_distribution<uint32_t> width(3, 40), height(6, 48);
    std::vector<std::vector<uint8_t>> bitmaps;
    int overlaps = 0, outside = 0;
    for (int i = 0; i < 500; ++i) {
        const uint32_t w = width(random), h = height(random);
        BoxPacker::Placement at;
        packer.Allocate(&at, w, h, 1);
        ASSERT_GE(at.mPageId, 0) << i;
        ASSERT_EQ(at.mZ, 1);
        if (size_t(at.mPageId) >= bitmaps.size()) bitmaps.resize(size_t(at.mPageId) + 1);
        std::vector<uint8_t>& bitmap = bitmaps[size_t(at.mPageId)];
        bitmap.resize(256 * 256);
        for (int32_t y = at.mY - 1; y < at.mY + int32_t(h) + 1; ++y)
            for (int32_t x = at.mX - 1; x < at.mX + int32_t(w) + 1; ++x) {
                if (x < 0 || y < 0 || x >= 256 || y >= 256) {
                    ++outside;
                    continue;
                }
                overlaps += bitmap[size_t(y) * 256 + size_t(x)]++ != 0;
            }
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(size_t(packer.GetPageCount()), bitmaps.size());
    EXPECT_GT(packer.GetPageCount(), 1);
}

}  // namespace boxpacker_test
