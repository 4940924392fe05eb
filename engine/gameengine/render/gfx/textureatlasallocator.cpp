/*
 * Packs boxes into pages by guillotine cuts: one search over the free boxes of all pages picks a
 * place, and the cut replaces that box with up to three disjoint remainders. Allocate rounds the
 * request first, and the search, the waste test and the cut all use that rounded size. Nothing
 * hands a region back or merges neighbouring free boxes, so a page's free space only shrinks and
 * splits.
 */
#include "gameengine/render/gfx/textureatlasallocator.h"

#include <algorithm>

namespace {

uint64_t Volume(const uint32_t s[3]) { return uint64_t(s[0]) * s[1] * s[2]; }

// A step of 0 or 1 leaves the value alone, which also avoids dividing by zero. With step 64, 100
// becomes 163 / 64 * 64 = 128.
uint32_t RoundUp(uint32_t v, uint32_t step) { return step > 1 ? (v + step - 1) / step * step : v; }

}  // namespace

int32_t TextureAtlasAllocator::BestBox(const Page& page, const uint32_t size[3]) {
    int32_t best = -1;
    uint64_t bestVolume = 0;
    for (size_t i = 0; i < page.mFree.size(); ++i) {
        const Box& b = page.mFree[i];
        // Each axis must fit as given; a request is never turned on its side.
        if (b.mSize[0] < size[0] || b.mSize[1] < size[1] || b.mSize[2] < size[2]) continue;
        const uint64_t v = Volume(b.mSize);
        if (best < 0 || v < bestVolume) {
            best = int32_t(i);
            bestVolume = v;
        }
    }
    return best;
}

void TextureAtlasAllocator::Take(Page& page, int32_t index, const uint32_t size[3], Region* out) {
    // Copied, because the erase below would invalidate a reference into the vector.
    const Box b = page.mFree[size_t(index)];
    page.mFree.erase(page.mFree.begin() + index);
    out->mX = b.mPos[0];
    out->mY = b.mPos[1];
    out->mZ = b.mPos[2];
    // Right of the region (its rows and slices), below it (the box's width,
    // the region's slices), behind it (the whole face of the box).
    const Box pieces[3] = {
        {{b.mPos[0] + size[0], b.mPos[1], b.mPos[2]}, {b.mSize[0] - size[0], size[1], size[2]}},
        {{b.mPos[0], b.mPos[1] + size[1], b.mPos[2]}, {b.mSize[0], b.mSize[1] - size[1], size[2]}},
        {{b.mPos[0], b.mPos[1], b.mPos[2] + size[2]}, {b.mSize[0], b.mSize[1], b.mSize[2] - size[2]}},
    };
    // Flat remainders are dropped. Taking 256 x 128 x 1 from a 1024 x 1024 x 1 box at the origin
    // leaves 768 x 128 at x 256 and 1024 x 896 at y 128; the piece behind has depth 0.
    for (const Box& p : pieces)
        if (Volume(p.mSize) > 0) page.mFree.push_back(p);
}

bool TextureAtlasAllocator::Allocate(Region* out, uint32_t width, uint32_t height, uint32_t depth) {
    Region none;
    if (out) *out = none;
    if (!out || width == 0 || height == 0 || depth == 0) return false;
    const uint32_t request[3] = {width, height, depth};
    uint32_t size[3];
    // Padding goes in before rounding: width 100 with padding 4 and alignment 16 takes 112 units.
    for (int a = 0; a < 3; ++a)
        size[a] = RoundUp(request[a] + mPadding, mAlignment[a]);

    int32_t bestPage = -1, bestBox = -1;
    uint64_t bestVolume = 0;
    for (size_t p = 0; p < mPages.size(); ++p) {
        const int32_t box = BestBox(mPages[p], size);
        if (box < 0) continue;
        const uint64_t v = Volume(mPages[p].mFree[size_t(box)].mSize);
        if (bestPage < 0 || v < bestVolume) {
            bestPage = int32_t(p);
            bestBox = box;
            bestVolume = v;
        }
    }
    const int32_t limit = mPageLimit > 0 ? std::min(mPageLimit, kMaxPages) : kMaxPages;
    const bool canGrow = int32_t(mPages.size()) < limit;
    // With factor 2, a 256 x 256 request accepts a 512 x 256 box (exactly twice) but finds 512 x
    // 512 wasteful. A wasteful box is still used when no page can be added.
    const bool wasteful = bestPage >= 0 && double(bestVolume) > double(mWasteFactor) * double(Volume(size));
    if (bestPage < 0 || (wasteful && canGrow)) {
        if (!canGrow) return false;
        Page page;
        for (int a = 0; a < 3; ++a)
            page.mSize[a] = RoundUp(std::max(mMinPageSize[a], size[a]), mAlignment[a]);
        page.mFree.push_back(Box{{0, 0, 0}, {page.mSize[0], page.mSize[1], page.mSize[2]}});
        mPages.push_back(std::move(page));
        bestPage = int32_t(mPages.size()) - 1;
        // The new page's only free box spans the whole page, which is at least the rounded size on
        // each axis, so Take cannot underflow.
        bestBox = 0;
    }
    Take(mPages[size_t(bestPage)], bestBox, size, out);
    out->mPage = bestPage;
    return true;
}

void TextureAtlasAllocator::GetPageSize(int32_t page, uint32_t size[3]) const {
    for (int a = 0; a < 3; ++a)
        size[a] = page >= 0 && page < GetPageCount() ? mPages[size_t(page)].mSize[a] : 0;
}
