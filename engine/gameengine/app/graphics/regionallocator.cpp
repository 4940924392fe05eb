// TextureRegionAllocator: best-fit placement of padded boxes over pages of free
// regions, split guillotine-style around each placed request.
#include "gameengine/app/graphics/regionallocator.h"

#include <algorithm>
#include <new>

#include "gameengine/core/base/linearheap.h"

namespace {

// Places padded boxes into pages by always taking the free region that enlarges a page's used
// bounding volume least. Allocate searches the existing pages, weighs the best growth against the
// cost of a new page, and hands the winner to Place, which cuts the box from the region's low
// corner and puts up to three remainders back on the page's free list. Placed boxes are not given
// back, so free space only shrinks until another page opens. Region records cycle through a spare
// list or the general heap, while pages stay in the linear heap.
uint64_t AlignUp(uint64_t value, uint32_t alignment) {
    // Zero counts as 1. The 64-bit type matters: the complement of a 32-bit mask would clear the
    // upper half of the value. With an alignment of 8, 13 becomes (13 + 7) & ~7 = 16.
    const uint64_t a = alignment ? alignment : 1;
    return (value + a - 1) & ~(a - 1);
}

// The region must be on this very list, since the list's ends and count are adjusted without a
// check.
void Unlink(TextureRegionAllocator::RegionList& list, TextureRegionAllocator::Region* region) {
    (region->mpPrev ? region->mpPrev->mpNext : list.mpFirst) = region->mpNext;
    (region->mpNext ? region->mpNext->mpPrev : list.mpLast) = region->mpPrev;
    region->mpPrev = region->mpNext = nullptr;
    --list.mCount;
}

// Specified with no engine user named.
void Append(TextureRegionAllocator::RegionList& list, TextureRegionAllocator::Region* region) {
    region->mpNext = nullptr;
    region->mpPrev = list.mpLast;
    (list.mpLast ? list.mpLast->mpNext : list.mpFirst) = region;
    list.mpLast = region;
    ++list.mCount;
}

}  // namespace

TextureRegionAllocator::TextureRegionAllocator(LinearHeap& heap, const Config& config) : mHeap(heap), mConfig(config) {}

TextureRegionAllocator::~TextureRegionAllocator() {
    // With general-heap records, each one is on the spare list or on one page's free list, so
    // draining these reaches them all. The pages themselves are not deleted.
    if (mConfig.mRecords != eRecords_GeneralHeap) return;  // the linear heap owns everything
    auto drain = [](RegionList& list) {
        while (Region* r = list.mpFirst) {
            Unlink(list, r);
            delete r;
        }
    };
    drain(mSpare);
    for (Page* page = mpFirstPage; page; page = page->mpNext)
        drain(page->mFree);
}

TextureRegionAllocator::Region* TextureRegionAllocator::TakeRecord() {
    // A reused record still holds its old box, so callers reset it to Region{} before filling it
    // in.
    if (Region* r = mSpare.mpFirst) {
        Unlink(mSpare, r);
        return r;
    }
    if (mConfig.mRecords == eRecords_GeneralHeap) return new (std::nothrow) Region;
    void* mem = mHeap.Alloc(sizeof(Region), alignof(Region));
    return mem ? new (mem) Region : nullptr;
}

void TextureRegionAllocator::ReturnRecord(Region* region) {
    region->mpPage = nullptr;
    if (mConfig.mRecords == eRecords_GeneralHeap)
        delete region;
    else
        Append(mSpare, region);
}

TextureRegionAllocator::Region* TextureRegionAllocator::FindBestFreeRegion(Page* page, uint64_t* bestGrowth,
                                                                            uint32_t w, uint32_t h,
                                                                            uint32_t d) const {
    // With alignment 1, a used box of 8x8x1 has volume 64. Putting 4x4x1 at x = 8, y = 0 makes it
    // 12x8x1 = 96, a growth of 32; a place inside the used box costs 0.
    const uint64_t before = uint64_t(page->mUsedW) * page->mUsedH * page->mUsedD;
    Region* best = nullptr;
    for (Region* r = page->mFree.mpFirst; r; r = r->mpNext) {
        if (r->mW < w || r->mH < h || r->mD < d) continue;
        const uint64_t uw =
            std::max<uint64_t>(page->mUsedW, AlignUp(uint64_t(r->mX) + w, mConfig.mAlignWidth));
        const uint64_t uh =
            std::max<uint64_t>(page->mUsedH, AlignUp(uint64_t(r->mY) + h, mConfig.mAlignHeight));
        const uint64_t ud =
            std::max<uint64_t>(page->mUsedD, AlignUp(uint64_t(r->mZ) + d, mConfig.mAlignDepth));
        const uint64_t growth = uw * uh * ud - before;
        if (growth < *bestGrowth) {
            *bestGrowth = growth;
            best = r;
            if (growth == 0) break;
        }
    }
    return best;
}

TextureRegionAllocator::Page* TextureRegionAllocator::OpenPage(uint32_t w, uint32_t h, uint32_t d) {
    const uint64_t pw = AlignUp(std::max(w, mConfig.mMinWidth), mConfig.mAlignWidth);
    const uint64_t ph = AlignUp(std::max(h, mConfig.mMinHeight), mConfig.mAlignHeight);
    const uint64_t pd = AlignUp(std::max(d, mConfig.mMinDepth), mConfig.mAlignDepth);
    // Checked after rounding up, because alignment can push a size that fitted past 32 bits.
    if (pw > UINT32_MAX || ph > UINT32_MAX || pd > UINT32_MAX) return nullptr;
    void* mem = mHeap.Alloc(sizeof(Page), alignof(Page));
    if (!mem) return nullptr;
    Region* whole = TakeRecord();
    if (!whole) return nullptr;  // the page's memory stays with the heap, unused
    auto* page = new (mem) Page;
    // Ids count up from 0 in list order, and a page gets one only when both its memory and its
    // first record were obtained. With a minimum of 64 and an alignment of 32, a request 70 wide
    // makes a page 96 wide.
    page->mId = mPageCount++;
    *whole = Region{};
    whole->mpPage = page;
    whole->mW = uint32_t(pw);
    whole->mH = uint32_t(ph);
    whole->mD = uint32_t(pd);
    Append(page->mFree, whole);
    page->mpPrev = mpLastPage;
    (mpLastPage ? mpLastPage->mpNext : mpFirstPage) = page;
    mpLastPage = page;
    return page;
}

void TextureRegionAllocator::Allocate(Result* out, uint32_t width, uint32_t height, uint32_t depth) {
    *out = Result{};
    // The border is added on both sides of all three axes, depth included: with a border of 1, a
    // 16x16x1 request takes up 18x18x3.
    const uint64_t pad = 2ull * mConfig.mBorder;
    if (width + pad > UINT32_MAX || height + pad > UINT32_MAX || depth + pad > UINT32_MAX) return;
    const uint32_t w = uint32_t(width + pad), h = uint32_t(height + pad), d = uint32_t(depth + pad);

    uint64_t bestGrowth = UINT64_MAX;
    Region* best = nullptr;
    for (Page* page = mpFirstPage; page; page = page->mpNext) {
        // bestGrowth carries over from page to page, so a region comes back only if it beats every
        // earlier page, and an equal one leaves the earlier choice standing.
        if (Region* r = FindBestFreeRegion(page, &bestGrowth, w, h, d)) best = r;
        if (best && bestGrowth == 0) break;
    }

    const bool mayOpen = mConfig.mMaxPages == 0 || uint32_t(mPageCount) < mConfig.mMaxPages;
    if (mayOpen) {
        const double volume = double(w) * double(h) * double(d) * double(mConfig.mGrowthFactor);
        // Converting a double beyond the 64-bit range is undefined, so huge volumes are capped
        // just below 2^64, about 1.845e19.
        const uint64_t weighed = volume >= 1.8e19 ? UINT64_MAX : uint64_t(volume);
        // For a 4x4x1 request whose best growth is 32, a factor of 1 weighs a new page at 16 and
        // opens it; a factor of 2 gives 32, which is not less, so the existing page is used. If
        // opening fails, the earlier choice still stands.
        if (!best || weighed < bestGrowth) {
            if (Page* page = OpenPage(w, h, d)) {
                uint64_t fresh = UINT64_MAX;
                if (Region* r = FindBestFreeRegion(page, &fresh, w, h, d)) best = r;
            }
        }
    }
    if (best) Place(out, best, w, h, d);
}

void TextureRegionAllocator::Place(Result* out, Region* region, uint32_t w, uint32_t h, uint32_t d) {
    Page* page = region->mpPage;
    Unlink(page->mFree, region);
    // The remainders beside, above and behind the request stay free. A
    // record that cannot be had loses that remainder, never the placement.
    auto keep = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t rw, uint32_t rh, uint32_t rd) {
        Region* rest = TakeRecord();
        if (!rest) return;
        *rest = Region{};
        rest->mpPage = page;
        rest->mX = x, rest->mY = y, rest->mZ = z;
        rest->mW = rw, rest->mH = rh, rest->mD = rd;
        Append(page->mFree, rest);
    };
    // Copied because ReturnRecord may delete the record, or put it on the spare list where the
    // first keep can take and overwrite it.
    const Region r = *region;
    ReturnRecord(region);
    // The three remainders do not overlap. A 16x8x1 box cut from 64x64x1 leaves 48x64x1 at x = 16
    // and 16x56x1 at y = 8: 3072 + 896 + 128 = 4096.
    if (r.mW > w) keep(r.mX + w, r.mY, r.mZ, r.mW - w, r.mH, r.mD);
    if (r.mH > h) keep(r.mX, r.mY + h, r.mZ, w, r.mH - h, r.mD);
    if (r.mD > d) keep(r.mX, r.mY, r.mZ + d, w, h, r.mD - d);

    // Must use the same formula as FindBestFreeRegion, or the growth it predicts would drift from
    // what placements really do.
    page->mUsedW =
        uint32_t(std::max<uint64_t>(page->mUsedW, AlignUp(uint64_t(r.mX) + w, mConfig.mAlignWidth)));
    page->mUsedH =
        uint32_t(std::max<uint64_t>(page->mUsedH, AlignUp(uint64_t(r.mY) + h, mConfig.mAlignHeight)));
    page->mUsedD =
        uint32_t(std::max<uint64_t>(page->mUsedD, AlignUp(uint64_t(r.mZ) + d, mConfig.mAlignDepth)));

    out->mPageId = page->mId;
    out->mX = r.mX + mConfig.mBorder;
    out->mY = r.mY + mConfig.mBorder;
    out->mZ = r.mZ + mConfig.mBorder;
}

int32_t TextureRegionAllocator::CopyRegionBoxes(int32_t pageId, Box* out, int32_t capacity) const {
    const Page* page = mpFirstPage;
    while (page && page->mId != pageId)
        page = page->mpNext;
    // An unknown page or a null buffer gives 0, and a capacity of zero or less writes nothing.
    if (!page || !out) return 0;
    int32_t n = 0;
    for (const Region* r = page->mFree.mpFirst; r && n < capacity; r = r->mpNext)
        out[n++] = Box{r->mX, r->mY, r->mZ, r->mW, r->mH, r->mD};
    return n;
}
