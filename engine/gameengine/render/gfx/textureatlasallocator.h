// TextureAtlasAllocator: hands out boxes of allocation units (width x height
// x depth) in up to 16 pages. Each page keeps its free boxes; a request takes
// the smallest free box that holds it (padding and alignment added) and
// splits the rest off to the right, below and behind. A new page is made when
// no box fits, or when the best box is more than the waste factor times the
// request's volume and the page limit still allows one.
#pragma once

#include <cstdint>
#include <vector>

class TextureAtlasAllocator {
public:
    static constexpr int32_t kMaxPages = 16;

    struct Region {
        int32_t mPage = -1;  // -1: nothing could be had
        uint32_t mX = 0, mY = 0, mZ = 0;
    };

    // Minimum page size 1024 x 1024 x 1, alignment 1 on each axis, no page
    // limit (beyond the 16 slots), no padding, waste factor 2.
    TextureAtlasAllocator() = default;

    // A page is the minimum size, or larger on an axis where a request is.
    uint32_t mMinPageSize[3] = {1024, 1024, 1};
    uint32_t mAlignment[3] = {1, 1, 1};
    int32_t mPageLimit = 0;  // 0: none
    uint32_t mPadding = 0;   // units after the region on each axis
    float mWasteFactor = 2.0f;

    // False, the region's page -1, for an empty request or when every page
    // is used and no more may be made.
    bool Allocate(Region* out, uint32_t width, uint32_t height, uint32_t depth);

    // Test double's entry: the engine never asks; tests count the pages.
    int32_t GetPageCount() const { return int32_t(mPages.size()); }
    // The size of page `page`, {0, 0, 0} for one that does not exist.
    // Test double's entry: the engine never asks; tests read a page's size.
    void GetPageSize(int32_t page, uint32_t size[3]) const;

private:
    struct Box {
        uint32_t mPos[3];
        uint32_t mSize[3];
    };
    struct Page {
        uint32_t mSize[3];
        std::vector<Box> mFree;
    };
    // The index of the smallest box of the page holding the size, -1 when none.
    static int32_t BestBox(const Page& page, const uint32_t size[3]);
    static void Take(Page& page, int32_t box, const uint32_t size[3], Region* out);

    std::vector<Page> mPages;
};
