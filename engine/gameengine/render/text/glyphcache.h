// GlyphCache: the one process-wide store of runtime fonts' glyph images.
// Pages of 1024 x 1024 single-channel texels (one byte of coverage each),
// each a texture "Glyph Cache Page %d" and a pixel buffer kept on the CPU;
// glyph rectangles are packed by the engine's box packer with a margin of
// one texel around every rectangle. Pages only grow: nothing is freed,
// reused or evicted until the engine shuts down. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/shared/boxpacker.h"
#include "gameengine/core/base/linearheap.h"

class K7Texture;
class RenderFrame;

class GlyphCache {
public:
    static constexpr int32_t kPageWidth = 1024;
    static constexpr int32_t kPageHeight = 1024;
    static constexpr int32_t kRowPitch = 1024;
    static constexpr uint32_t kMargin = 1;
    static constexpr float kNewPageFactor = 500.0f;
    static constexpr int32_t kHeapPageBytes = 512 * 1024;
    // The texture manager's category of glyph pages.
    static constexpr uint32_t kTextureCategory = 8;

    // A placed rectangle: texels x0 <= x < x1, y0 <= y < y1 from the top left.
    struct Rect {
        int32_t mPage = -1;
        int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
        uint8_t* mpPixels = nullptr;  // texel (x0, y0) in the page's buffer
        int32_t mPageWidth = kPageWidth;
        int32_t mPageHeight = kPageHeight;
        int32_t mRowPitch = kRowPitch;
    };

    // The cache, made on the first call.
    static GlyphCache* Get();
    // The cache when it exists, without making it.
    static GlyphCache* Find();
    // Engine shutdown: every page texture and buffer goes; a later Get makes a new cache.
    static void Shutdown();

    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Places a width x height rectangle (either may be 0) and makes the page
    // it lands on when that page is new. False, logged, when the rectangle
    // and its margin do not fit in a page or the page cannot be made.
    bool AllocateRect(int32_t width, int32_t height, Rect* out);
    // The whole page goes to its texture when `frame` is processed; several
    // calls for one page in one frame make one upload of the page as it is at
    // the last call. Without a frame the page waits for UploadPending.
    void ScheduleUpload(RenderFrame* frame, int32_t page);
    // The pages changed without a frame since their last upload, scheduled in `frame`.
    void UploadPending(RenderFrame* frame);

    int32_t GetPageCount() const { return int32_t(mPages.size()); }
    // Null past the pages.
    K7Texture* GetPage(int32_t index) const;
    // Test double's entry: the engine never asks; tests read a page's pixels.
    const uint8_t* GetPagePixels(int32_t index) const;

private:
    struct Page {
        K7Texture* mpTexture = nullptr;
        uint8_t* mpPixels = nullptr;
        // The upload of this page in the frame being built, refreshed while it is that frame.
        RenderFrame* mpUploadFrame = nullptr;
        uint32_t mUploadFrameNumber = 0;
        uint8_t* mpUploadBytes = nullptr;
        uint32_t mUploadPitch = 0;
        bool mbPending = false;  // changed, and no frame has its upload yet
    };
    bool MakePage(int32_t index);

    LinearHeap mHeap;
    BoxPacker mPacker;
    std::vector<Page> mPages;
    bool mbAnyPending = false;
};
