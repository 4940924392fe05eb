// ShadowMapAtlas: the pages local shadow maps are packed into for one view's
// frame. Each page is a transient 2D target of the view opened for one
// target format (its key) and cut by guillotine packing: a placed rectangle
// splits the first free rectangle that holds it into the part to its right
// and the part below it, and is never given back. Pages and rectangle
// records come from the atlas's linear heap and go with it; records a split
// leaves empty wait on the spare list for the next split or page.
// Main thread (while the frame is recorded).
#pragma once

#include <cstdint>

class LinearHeap;
class RenderTargetRegistry;

// A rectangle of texels (a free part of a page, or a spare record).
struct ShadowMapAtlasRect {
    ShadowMapAtlasRect* mpPrev = nullptr;
    ShadowMapAtlasRect* mpNext = nullptr;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// An ordered list of records, oldest first; new ones join at the newest end.
struct ShadowMapAtlasRectList {
    int32_t mCount = 0;
    ShadowMapAtlasRect* mpFirst = nullptr;
    ShadowMapAtlasRect* mpLast = nullptr;

    void PushBack(ShadowMapAtlasRect* rect);
    // Unlinks the record (which must be on this list); its links are zeroed.
    void Remove(ShadowMapAtlasRect* rect);
};

struct ShadowMapAtlasPage {
    ShadowMapAtlasPage* mpPrev = nullptr;
    ShadowMapAtlasPage* mpNext = nullptr;
    int32_t mRenderTarget = -1;  // the page's transient target; -1 while it has none
    int32_t mKey = 0;            // the target format the page was opened for
    ShadowMapAtlasRectList mFree;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// Where a shadow map lies: the page's target, and the map's offset and
// scale in units of the page. The shadow renderer starts from the defaults
// ({-1, 0, 0, 1, 1}: no shadow map).
struct ShadowMapPlacement {
    int32_t mRenderTarget = -1;
    float mUOffset = 0.0f;
    float mVOffset = 0.0f;
    float mUScale = 1.0f;
    float mVScale = 1.0f;
};

// The 16 bytes of a page's target description the atlas chooses (the rest
// is the plain 2D target description).
struct ShadowMapAtlasTargetSettings {
    int32_t mTargetKind = 1;  // a depth target
    int32_t mMultisample = 0;
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
};
static_assert(sizeof(ShadowMapAtlasTargetSettings) == 16);

class ShadowMapAtlas {
public:
    explicit ShadowMapAtlas(LinearHeap* heap) : mpHeap(heap) {}
    ShadowMapAtlas(const ShadowMapAtlas&) = delete;
    ShadowMapAtlas& operator=(const ShadowMapAtlas&) = delete;

    // Places width x height (and the border on each side) into the first
    // free rectangle of the page that holds it; fills the result and answers
    // true, or answers false and leaves the result alone. False also when
    // the heap gives no records (nothing is changed then).
    static bool PlaceInPage(ShadowMapPlacement* result, ShadowMapAtlas* atlas, ShadowMapAtlasPage* page,
                            int32_t width, int32_t height);
    // Opens the newest page, large enough for one width x height rectangle
    // and its border and at least the minimum page size, as a transient
    // target of the view named "ShadowMap Page <n>" (n counting from 0).
    // Null when the heap gives no memory or the view no target (nothing
    // is counted then).
    static ShadowMapAtlasPage* NewPage(ShadowMapAtlas* atlas, RenderTargetRegistry* view, int32_t key,
                                       int32_t width, int32_t height);
    // The oldest spare record, unlinked; else a new zeroed record from the
    // heap; null when the heap gives none.
    static ShadowMapAtlasRect* TakeSpareRect(ShadowMapAtlas* atlas);

    // The shadow renderer's request: the pages of the key in creation order,
    // one try each; else, unless the maximum page count is reached, a new
    // page of the key. {-1, 0, 0, 1, 1} when nothing takes the map.
    static ShadowMapPlacement Allocate(ShadowMapAtlas* atlas, RenderTargetRegistry* view, int32_t key,
                                       int32_t width, int32_t height);

    LinearHeap* mpHeap;
    int32_t mPageCount = 0;
    ShadowMapAtlasPage* mpFirstPage = nullptr;  // oldest
    ShadowMapAtlasPage* mpLastPage = nullptr;   // newest
    ShadowMapAtlasRectList mSpare;
    uint32_t mMinPageSize = 0;  // texels, both sides
    int32_t mPageMipCount = 1;  // 0: the view computes the chain
    int32_t mMaxPageCount = 0;  // 0: no limit
    int32_t mBorder = 0;        // texels kept free on each side of a map
    ShadowMapAtlasTargetSettings mTargetSettings;
};
