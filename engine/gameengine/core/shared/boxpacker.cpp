// BoxPacker: the page search, page opening and guillotine placement.
#include "gameengine/core/shared/boxpacker.h"

#include <algorithm>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/log/log.h"

namespace {

// Origins are int32, so no page or box may reach past this on any axis.
constexpr uint64_t kMaxExtent = 0x7FFFFFFF;

// Zero gives 1 and 5 gives 8. The bound at 2^31 ends the loop, since one more shift would wrap p
// to zero.
uint32_t PowerOfTwoAtLeast(uint32_t value) {
    uint32_t p = 1;
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p;
}

uint64_t RoundUp(uint64_t value, uint32_t alignment) {
    // The mask works only for powers of two, which the constructor ensures: 13 with alignment 8
    // becomes 20, then 16. It is widened before the inversion so that the high bits of value
    // survive.
    return (value + alignment - 1) & ~uint64_t(alignment - 1);
}

}  // namespace

BoxPacker::BoxPacker(LinearHeap& heap, const Params& params) : mpHeap(&heap), mParams(params) {
    for (uint32_t* a : {&mParams.mAlignX, &mParams.mAlignY, &mParams.mAlignZ}) {
        const uint32_t aligned = PowerOfTwoAtLeast(*a);
        if (*a != aligned && *a != 0) EngineLog("BoxPacker", "alignment %u raised to %u", *a, aligned);
        *a = aligned;
    }
}

uint64_t BoxPacker::Volume(uint64_t x, uint64_t y, uint64_t z) {
    uint64_t xy = 0, xyz = 0;
    // Holding an overflow at the maximum keeps volumes ordered, so a larger extent never compares
    // as smaller.
    if (__builtin_mul_overflow(x, y, &xy) || __builtin_mul_overflow(xy, z, &xyz)) return UINT64_MAX;
    return xyz;
}

// Reuses a recycled record before asking the heap. A recycled one still holds its old box, so
// callers overwrite the whole record. Null means the heap gave no memory.
BoxPacker::Region* BoxPacker::TakeRecord() {
    if (Region* r = mRecycled.GetHead()) {
        mRecycled.Remove(r);
        return r;
    }
    void* memory = mpHeap->Alloc(sizeof(Region), 8);
    return memory ? new (memory) Region : nullptr;
}

// Allocate passes the same best through every page, so a later page wins only with strictly less
// growth, and ties stay with the earlier region.
BoxPacker::Region* BoxPacker::FindBestRegion(Page* page, uint64_t* best, uint32_t w, uint32_t h,
                                             uint32_t d) const {
    const uint64_t usedBefore = Volume(page->mUsedX, page->mUsedY, page->mUsedZ);
    Region* kept = nullptr;
    for (Region* r = page->mFree.GetHead(); r; r = RegionList::Next(r)) {
        if (r->mW < w || r->mH < h || r->mD < d) continue;
        // The page's used extent with the box at the region's origin.
        const uint64_t x = std::max<uint64_t>(page->mUsedX, RoundUp(uint64_t(r->mX) + w, mParams.mAlignX));
        const uint64_t y = std::max<uint64_t>(page->mUsedY, RoundUp(uint64_t(r->mY) + h, mParams.mAlignY));
        const uint64_t z = std::max<uint64_t>(page->mUsedZ, RoundUp(uint64_t(r->mZ) + d, mParams.mAlignZ));
        // Cannot wrap, as x, y and z start from the used extent. With 10 x 10 x 1 used, a 4 x 4 x
        // 1 box at (10, 0, 0) grows it to 14 x 10 x 1, a growth of 40; at (6, 6, 0) the growth is
        // 0.
        const uint64_t growth = Volume(x, y, z) - usedBefore;
        if (growth >= *best) continue;
        *best = growth;
        kept = r;
        if (growth == 0) break;
    }
    return kept;
}

int32_t BoxPacker::CopyRegionBoxes(const Page* page, RegionBox* out, int32_t capacity) {
    if (!page || !out) return 0;
    int32_t written = 0;
    for (Region* r = page->mFree.GetHead(); r && written < capacity; r = RegionList::Next(r))
        out[written++] = RegionBox{r->mX, r->mY, r->mZ, r->mW, r->mH, r->mD};
    return written;
}

BoxPacker::Page* BoxPacker::OpenPage(uint32_t w, uint32_t h, uint32_t d) {
    // A box larger than the default page gets a page of its own size: 300 wide with alignment 16
    // makes 304.
    const uint64_t pw = RoundUp(std::max(w, mParams.mPageWidth), mParams.mAlignX);
    const uint64_t ph = RoundUp(std::max(h, mParams.mPageHeight), mParams.mAlignY);
    const uint64_t pd = RoundUp(std::max(d, mParams.mPageDepth), mParams.mAlignZ);
    if (pw > kMaxExtent || ph > kMaxExtent || pd > kMaxExtent) {
        EngineLog("BoxPacker", "a page of %llu x %llu x %llu is too large", (unsigned long long)pw,
                  (unsigned long long)ph, (unsigned long long)pd);
        return nullptr;
    }
    void* memory = mpHeap->Alloc(sizeof(Page), 8);
    Region* whole = memory ? TakeRecord() : nullptr;
    if (!whole) {
        EngineLog("BoxPacker", "no memory for a new page");
        return nullptr;  // a page record already taken stays with the heap, unused
    }
    auto* page = new (memory) Page;
    page->mId = mPageCount++;
    page->mWidth = uint32_t(pw);
    page->mHeight = uint32_t(ph);
    page->mDepth = uint32_t(pd);
    *whole = Region{};
    // PlaceInRegion finds the page through this pointer, and offcuts inherit it when the region is
    // copied.
    whole->mpPage = page;
    whole->mW = page->mWidth;
    whole->mH = page->mHeight;
    whole->mD = page->mDepth;
    page->mFree.AddTail(whole);
    (mpLastPage ? mpLastPage->mpNext : mpFirstPage) = page;
    mpLastPage = page;
    return page;
}

// Adds the border, looks for the region with the least growth over all pages, opens a page if that
// growth is too wasteful, then places the box. On failure the caller sees page id -1.
void BoxPacker::Allocate(Placement* out, uint32_t width, uint32_t height, uint32_t depth) {
    *out = Placement{};
    // Summed in 64 bits so that a huge size or border is refused below instead of wrapping to a
    // small box.
    const uint64_t border = 2 * uint64_t(mParams.mBorder);
    const uint64_t bw = width + border, bh = height + border, bd = depth + border;
    if (bw == 0 || bh == 0 || bd == 0 || bw > kMaxExtent || bh > kMaxExtent || bd > kMaxExtent) {
        EngineLog("BoxPacker", "a box of %u x %u x %u with border %u cannot be placed", width, height, depth,
                  mParams.mBorder);
        return;
    }
    const uint32_t w = uint32_t(bw), h = uint32_t(bh), d = uint32_t(bd);

    uint64_t best = UINT64_MAX;
    Region* found = nullptr;
    for (Page* page = mpFirstPage; page; page = page->mpNext) {
        if (Region* r = FindBestRegion(page, &best, w, h, d)) found = r;
        if (found && best == 0) break;
    }

    const bool mayOpen = mParams.mMaxPages <= 0 || mPageCount < mParams.mMaxPages;
    // With factor 1, a 10 x 10 x 1 box accepts a growth of 100 and asks for a new page at 101. If
    // no page can be opened, the region found earlier is still used.
    if (mayOpen && (!found || double(best) > double(Volume(w, h, d)) * double(mParams.mWasteFactor))) {
        // The page opened for the box takes it.
        if (Page* page = OpenPage(w, h, d)) {
            // A fresh limit is needed: the old pages' best could be below the growth on an empty
            // page and would reject it.
            uint64_t fresh = UINT64_MAX;
            if (Region* r = FindBestRegion(page, &fresh, w, h, d)) found = r;
        }
    }
    if (found) PlaceInRegion(out, found, w, h, d);
}

// Each pass brings one axis to the box's size, so three cuts at most. A 10 x 20 x 1 box in a 256 x
// 256 x 1 region first cuts off 246 x 256 at x = 10, then 10 x 236 at y = 20.
void BoxPacker::PlaceInRegion(Placement* out, Region* region, uint32_t a, uint32_t b, uint32_t c) {
    Page* page = region->mpPage;
    page->mFree.Remove(region);
    // Each cut keeps the region at its origin and moves the offcut to the far
    // side of the axis with the largest leftover (depth wins ties, then
    // height over width).
    while (region->mW != a || region->mH != b || region->mD != c) {
        Region* offcut = TakeRecord();
        Region cut = *region;
        const uint32_t dw = region->mW - a, dh = region->mH - b, dd = region->mD - c;
        if ((dd >= dw && dd >= dh) || (mParams.mbSplitDepthFirst && dd != 0)) {
            cut.mZ = int32_t(uint32_t(cut.mZ) + c);
            cut.mD = dd;
            region->mD = c;
        } else if (dh < dw) {
            cut.mX = int32_t(uint32_t(cut.mX) + a);
            cut.mW = dw;
            region->mW = a;
        } else {
            cut.mY = int32_t(uint32_t(cut.mY) + b);
            cut.mH = dh;
            region->mH = b;
        }
        if (!offcut) {
            EngineLog("BoxPacker", "no memory for a region record: a free region of page %d is lost",
                      page->mId);
            // The region has already been cut, so the loop still moves towards its end without the
            // offcut's record.
            continue;
        }
        *offcut = cut;
        page->mFree.AddTail(offcut);
    }

    // The extent takes in the border and the alignment, matching what FindBestRegion computed as
    // growth.
    page->mUsedX =
        uint32_t(std::max<uint64_t>(page->mUsedX, RoundUp(uint64_t(region->mX) + a, mParams.mAlignX)));
    page->mUsedY =
        uint32_t(std::max<uint64_t>(page->mUsedY, RoundUp(uint64_t(region->mY) + b, mParams.mAlignY)));
    page->mUsedZ =
        uint32_t(std::max<uint64_t>(page->mUsedZ, RoundUp(uint64_t(region->mZ) + c, mParams.mAlignZ)));

    out->mPageId = page->mId;
    out->mX = region->mX + int32_t(mParams.mBorder);
    out->mY = region->mY + int32_t(mParams.mBorder);
    out->mZ = region->mZ + int32_t(mParams.mBorder);

    region->mpPage = nullptr;
    // The record goes back for reuse and nothing remembers the placed box, so its space cannot be
    // freed singly.
    mRecycled.AddTail(region);
}
