// BoxPacker: boxes of width, height and depth packed into pages (glyph images
// into the glyph cache's page textures, runs of matrix records into shared
// buffers). Each page keeps a list of free regions, cut guillotine-style
// around every placed box, and the extent it has used so far; a new page is
// opened when every page would grow too much.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"

class LinearHeap;

// One owner, one thread: the packer takes no lock.
class BoxPacker {
public:
    struct Page;

    // A free region of a page. Records also wait in the packer's recycled
    // list between uses, linked through the same two links.
    struct Region : ListNode<Region> {
        Page* mpPage = nullptr;
        int32_t mX = 0, mY = 0, mZ = 0;
        uint32_t mW = 0, mH = 0, mD = 0;
    };

    // {count, first, last}.
    using RegionList = LinkedList<Region>;

    // A page knows only its free regions and the bounding extent of what was
    // placed on it, each end rounded up to the axis alignment.
    struct Page {
        RegionList mFree;
        int32_t mId = 0;
        uint32_t mUsedX = 0, mUsedY = 0, mUsedZ = 0;
        uint32_t mWidth = 0, mHeight = 0, mDepth = 0;
        Page* mpNext = nullptr;
    };

    // The origin and size of a free region, as a debugging copy.
    struct RegionBox {
        int32_t mX = 0, mY = 0, mZ = 0;
        uint32_t mW = 0, mH = 0, mD = 0;
    };

    // Page id -1: nothing was placed. The position is inside the border.
    struct Placement {
        int32_t mPageId = -1;
        int32_t mX = 0, mY = 0, mZ = 0;
    };

    struct Params {
        // The size of a new page, unless the box needs more.
        uint32_t mPageWidth = 256, mPageHeight = 256, mPageDepth = 1;
        // Granularity of the used extent per axis; powers of two (others are
        // raised to the next one, 0 counts as 1).
        uint32_t mAlignX = 1, mAlignY = 1, mAlignZ = 1;
        // Added on every side of every box.
        uint32_t mBorder = 0;
        // A new page opens when the least growth of the used volume exceeds
        // the bordered box's volume times this factor.
        float mWasteFactor = 1.0f;
        // 0: no limit.
        int32_t mMaxPages = 0;
        // Cut a region along depth first whenever its depth differs from the box's.
        bool mbSplitDepthFirst = false;
    };

    // Pages and region records come from `heap` and are released only with it.
    BoxPacker(LinearHeap& heap, const Params& params);
    BoxPacker(const BoxPacker&) = delete;
    BoxPacker& operator=(const BoxPacker&) = delete;

    // Places a box of the given size plus the border on every side. A box
    // with a bordered size of 0 or above 2^31 - 1 on some axis is refused.
    void Allocate(Placement* out, uint32_t width, uint32_t height, uint32_t depth);
    // The free region of the page at least w x h x d whose use grows the
    // page's used volume least and less than *best, which it then lowers; a
    // region that grows nothing ends the search. Null when none is better.
    Region* FindBestRegion(Page* page, uint64_t* best, uint32_t w, uint32_t h, uint32_t d) const;
    // Places a box of the bordered size a x b x c at the origin of `region`,
    // a free region of one of the pages at least that large on every axis.
    void PlaceInRegion(Placement* out, Region* region, uint32_t a, uint32_t b, uint32_t c);

    // A debugging aid: the boxes of the page's free regions, in list order,
    // into consecutive entries of `out`, at most `capacity` of them; answers
    // how many it wrote.
    // Specified with no engine user named.
    static int32_t CopyRegionBoxes(const Page* page, RegionBox* out, int32_t capacity);

    // Test double's entry: the engine never calls this; tests walk the pages.
    Page* GetFirstPage() { return mpFirstPage; }
    // Test double's entry: the engine never calls this; tests read the page count.
    int32_t GetPageCount() const { return mPageCount; }
    // Test double's entry: the engine never calls this; tests read the recycled regions.
    const RegionList& GetRecycled() const { return mRecycled; }

    // The used volume of a page: x * y * z in 64 bits, held at 2^64 - 1 when larger.
    static uint64_t Volume(uint64_t x, uint64_t y, uint64_t z);

private:
    Page* OpenPage(uint32_t w, uint32_t h, uint32_t d);
    Region* TakeRecord();

    LinearHeap* mpHeap;
    Params mParams;
    RegionList mRecycled;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    int32_t mPageCount = 0;
};
