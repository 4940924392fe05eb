// TextureRegionAllocator: boxes of a requested size placed into pages (glyph-cache
// texture pages, skinning-buffer ranges), new pages opened when the existing
// ones would grow too much.
#pragma once

#include <cstdint>

class LinearHeap;

class TextureRegionAllocator {
public:
    struct Page;

    struct Region {
        Region* mpPrev = nullptr;
        Region* mpNext = nullptr;
        Page* mpPage = nullptr;
        uint32_t mX = 0, mY = 0, mZ = 0;
        uint32_t mW = 0, mH = 0, mD = 0;
    };

    struct RegionList {
        int32_t mCount = 0;
        Region* mpFirst = nullptr;
        Region* mpLast = nullptr;
    };

    struct Page {
        int32_t mId = 0;
        Page* mpPrev = nullptr;
        Page* mpNext = nullptr;
        RegionList mFree;
        // The bounding box of what has been placed, each end aligned.
        uint32_t mUsedW = 0, mUsedH = 0, mUsedD = 0;
    };

    // Page id -1: nothing was placed. The position is past the border.
    struct Result {
        int32_t mPageId = -1;
        uint32_t mX = 0, mY = 0, mZ = 0;
    };

    struct Box {
        uint32_t mX, mY, mZ, mW, mH, mD;
    };

    // Where region records come from. Recycled records and pages live in the
    // owner's linear heap; the general-heap source exists to measure against.
    enum RecordSource : int32_t {
        eRecords_Recycled = 0,
        eRecords_GeneralHeap = 1,
    };

    struct Config {
        uint32_t mMinWidth = 1, mMinHeight = 1, mMinDepth = 1;
        uint32_t mAlignWidth = 1, mAlignHeight = 1, mAlignDepth = 1;  // powers of two
        uint32_t mMaxPages = 0;                                       // 0: unlimited
        uint32_t mBorder = 0;                                         // on each side of every request
        float mGrowthFactor = 1.0f;
        RecordSource mRecords = eRecords_Recycled;
    };

    TextureRegionAllocator(LinearHeap& heap, const Config& config);
    ~TextureRegionAllocator();
    TextureRegionAllocator(const TextureRegionAllocator&) = delete;
    TextureRegionAllocator& operator=(const TextureRegionAllocator&) = delete;

    void Allocate(Result* out, uint32_t width, uint32_t height, uint32_t depth);

    // The region of least growth of the page's used volume that holds the
    // request, when it grows less than *bestGrowth (which it then lowers);
    // the first region in list order wins a tie, and a region needing no
    // growth ends the search. Volumes are 64-bit: the products of large
    // three-dimensional pages would wrap in 32 bits and misjudge the fit.
    Region* FindBestFreeRegion(Page* page, uint64_t* bestGrowth, uint32_t w, uint32_t h, uint32_t d) const;

    // A debugging aid: the free boxes of a page in list order, at most
    // `capacity` of them; returns the count written (0 for an unknown page).
    int32_t CopyRegionBoxes(int32_t pageId, Box* out, int32_t capacity) const;

    int32_t GetPageCount() const { return mPageCount; }
    int32_t GetSpareCount() const { return mSpare.mCount; }
    const Page* GetFirstPage() const { return mpFirstPage; }

private:
    void Place(Result* out, Region* region, uint32_t w, uint32_t h, uint32_t d);
    Page* OpenPage(uint32_t w, uint32_t h, uint32_t d);
    Region* TakeRecord();
    void ReturnRecord(Region* region);

    LinearHeap& mHeap;
    Config mConfig;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    int32_t mPageCount = 0;
    RegionList mSpare;
};
