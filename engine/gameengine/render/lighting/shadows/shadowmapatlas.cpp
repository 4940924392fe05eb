// ShadowMapAtlas: guillotine packing of shadow maps into transient pages.
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"

#include <algorithm>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"

// Appends in constant time and overwrites the rect's links unread, so the rect must already be out
// of every other list: one pair of links serves both the free lists and the spare list.
void ShadowMapAtlasRectList::PushBack(ShadowMapAtlasRect* rect) {
    rect->mpNext = nullptr;
    rect->mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = rect;
    else
        mpFirst = rect;
    mpLast = rect;
    ++mCount;
}

// The rect must be a member of this very list. Null links are read as being first or last, so a
// rect from elsewhere would overwrite mpFirst or mpLast and spoil the count.
void ShadowMapAtlasRectList::Remove(ShadowMapAtlasRect* rect) {
    if (rect->mpPrev)
        rect->mpPrev->mpNext = rect->mpNext;
    else
        mpFirst = rect->mpNext;
    if (rect->mpNext)
        rect->mpNext->mpPrev = rect->mpPrev;
    else
        mpLast = rect->mpPrev;
    rect->mpPrev = rect->mpNext = nullptr;
    --mCount;
}

// Recycles a spare rect before drawing on the heap. A spare keeps its old position and size, so
// callers must set all four fields. Null means neither source could supply one.
ShadowMapAtlasRect* ShadowMapAtlas::TakeSpareRect(ShadowMapAtlas* atlas) {
    if (!atlas) return nullptr;
    if (ShadowMapAtlasRect* spare = atlas->mSpare.mpFirst) {
        atlas->mSpare.Remove(spare);
        return spare;
    }
    if (!atlas->mpHeap) return nullptr;
    void* memory = atlas->mpHeap->Alloc(sizeof(ShadowMapAtlasRect), alignof(ShadowMapAtlasRect));
    return memory ? new (memory) ShadowMapAtlasRect() : nullptr;
}

// Cuts the padded map from the top-left corner of a free rectangle and returns the remainder as up
// to two new ones. On failure neither the page nor the result has been changed.
bool ShadowMapAtlas::PlaceInPage(ShadowMapPlacement* result, ShadowMapAtlas* atlas, ShadowMapAtlasPage* page,
                                 int32_t width, int32_t height) {
    if (!result || !atlas || !page || width <= 0 || height <= 0 || page->mWidth == 0 || page->mHeight == 0)
        return false;
    // Widened so that a huge request or border cannot wrap into a small one.
    const int64_t border = std::max(atlas->mBorder, 0);
    const int64_t pw = int64_t(width) + 2 * border;
    const int64_t ph = int64_t(height) + 2 * border;
    // First fit, not best fit: the rectangle longest in the list that is large enough wins.
    ShadowMapAtlasRect* f = page->mFree.mpFirst;
    while (f && (f->mWidth < pw || f->mHeight < ph))
        f = f->mpNext;
    if (!f) return false;

    // Both rects are secured before anything is modified, so running out here only requires
    // handing the first one back.
    ShadowMapAtlasRect* a = TakeSpareRect(atlas);
    ShadowMapAtlasRect* b = a ? TakeSpareRect(atlas) : nullptr;
    if (!b) {
        if (a) atlas->mSpare.PushBack(a);
        return false;
    }
    // Both fit in 32 bits: they are at most the free rectangle's sides.
    const int32_t w = int32_t(pw);
    const int32_t h = int32_t(ph);
    // a is the strip to the right of the block and b the strip below it; the corner they could
    // share is assigned by the comparison that follows.
    a->mX = f->mX + w;
    a->mY = f->mY;
    a->mWidth = f->mWidth - w;
    b->mX = f->mX;
    b->mY = f->mY + h;
    b->mHeight = f->mHeight - h;
    // The strip with the larger leftover takes the corner. A 256x512 block in a 1024x1024
    // rectangle leaves 768 across and 512 down, so a becomes 768x1024 and b 256x512.
    if (f->mWidth - w >= f->mHeight - h) {
        a->mHeight = f->mHeight;
        b->mWidth = w;
    } else {
        a->mHeight = h;
        b->mWidth = f->mWidth;
    }
    // An exact fit in one direction gives a strip of zero area, which is recycled so that searches
    // never walk over it.
    for (ShadowMapAtlasRect* part : {a, b}) {
        if (part->mWidth > 0 && part->mHeight > 0)
            page->mFree.PushBack(part);
        else
            atlas->mSpare.PushBack(part);
    }

    const float du = 1.0f / float(page->mWidth);
    const float dv = 1.0f / float(page->mHeight);
    // The placement covers the map without its border, as fractions of the page. With a border of
    // 4, a 248 wide map at x 0 of a 1024 page gets offset 4/1024 and scale 248/1024.
    result->mRenderTarget = page->mRenderTarget;
    result->mUOffset = float(f->mX + int32_t(border)) * du;
    result->mVOffset = float(f->mY + int32_t(border)) * dv;
    result->mUScale = float(width) * du;
    result->mVScale = float(height) * dv;

    // f is released last because the split and the offsets above still read it.
    page->mFree.Remove(f);
    atlas->mSpare.PushBack(f);
    return true;
}

// The page joins the atlas only once its rect and render target exist, so a failed call leaves the
// page list and count as they were.
ShadowMapAtlasPage* ShadowMapAtlas::NewPage(ShadowMapAtlas* atlas, RenderTargetRegistry* view, int32_t key,
                                            int32_t width, int32_t height) {
    if (!atlas || !atlas->mpHeap || width <= 0 || height <= 0) return nullptr;
    const int64_t border = std::max(atlas->mBorder, 0);
    // A request larger than the minimum gets a page of its own padded size: 3000 with a border of
    // 4 needs 3008.
    const uint32_t pageWidth = std::max(atlas->mMinPageSize, uint32_t(int64_t(width) + 2 * border));
    const uint32_t pageHeight = std::max(atlas->mMinPageSize, uint32_t(int64_t(height) + 2 * border));
    if (pageWidth > 0x7FFFFFFFu || pageHeight > 0x7FFFFFFFu) return nullptr;

    void* memory = atlas->mpHeap->Alloc(sizeof(ShadowMapAtlasPage), alignof(ShadowMapAtlasPage));
    if (!memory) return nullptr;
    auto* page = new (memory) ShadowMapAtlasPage();
    page->mWidth = pageWidth;
    page->mHeight = pageHeight;
    ShadowMapAtlasRect* whole = TakeSpareRect(atlas);
    if (!whole) return nullptr;

    RenderTargetDesc desc;
    desc.mWidth = int32_t(pageWidth);
    desc.mHeight = int32_t(pageHeight);
    desc.mUsage = key;
    desc.mMipCount = atlas->mPageMipCount;
    desc.mTargetKind = atlas->mTargetSettings.mTargetKind;
    desc.mMultisample = atlas->mTargetSettings.mMultisample;
    desc.mClearDepth = atlas->mTargetSettings.mClearDepth;
    desc.mClearStencil = atlas->mTargetSettings.mClearStencil;
    page->mRenderTarget = RenderView::AddTransientTarget(view, desc);
    if (page->mRenderTarget < 0) {
        atlas->mSpare.PushBack(whole);
        return nullptr;
    }
    RenderView::SetTransientTargetName(view, page->mRenderTarget, "ShadowMap Page %d", atlas->mPageCount);
    page->mKey = key;
    whole->mX = 0;
    whole->mY = 0;
    whole->mWidth = int32_t(pageWidth);
    whole->mHeight = int32_t(pageHeight);
    page->mFree.PushBack(whole);

    // Appending at the tail makes Allocate try older pages first.
    page->mpPrev = atlas->mpLastPage;
    if (atlas->mpLastPage)
        atlas->mpLastPage->mpNext = page;
    else
        atlas->mpFirstPage = page;
    atlas->mpLastPage = page;
    ++atlas->mPageCount;
    return page;
}

// Tries the existing pages before opening another. A failed request returns the
// default-constructed placement.
ShadowMapPlacement ShadowMapAtlas::Allocate(ShadowMapAtlas* atlas, RenderTargetRegistry* view, int32_t key,
                                            int32_t width, int32_t height) {
    ShadowMapPlacement result;
    if (!atlas) return result;
    for (ShadowMapAtlasPage* page = atlas->mpFirstPage; page; page = page->mpNext)
        if (page->mKey == key && PlaceInPage(&result, atlas, page, width, height)) return result;
    // A maximum of 0 means no limit. The count spans the pages of all keys, not just this one.
    if (atlas->mMaxPageCount != 0 && atlas->mPageCount >= atlas->mMaxPageCount) return result;
    // Placement can still fail if two more rects cannot be had; the new page then stays in the
    // list for later requests.
    if (ShadowMapAtlasPage* page = NewPage(atlas, view, key, width, height))
        PlaceInPage(&result, atlas, page, width, height);
    return result;
}
