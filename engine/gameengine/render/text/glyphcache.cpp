// The glyph cache: packed rectangles on single-channel pages, the pages'
// textures and pixel buffers, and their uploads in the frame being built.
#include "gameengine/render/text/glyphcache.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// Hands out rectangles for glyph bitmaps on shared single-channel pages and gets those pages to
// the GPU. AllocateRect asks the packer for a place, makes the page behind it if needed and
// returns a pointer into that page's CPU pixels. Once the caller has written there, ScheduleUpload
// copies the whole page into the frame's upload memory, or marks it pending when there is no
// frame, and UploadPending retries the marked pages later. The page list and the packer share one
// numbering, so a page id from the packer is also the index into mPages.
std::unique_ptr<GlyphCache> gCache;

BoxPacker::Params PackerParams() {
    BoxPacker::Params p;
    p.mPageWidth = GlyphCache::kPageWidth;
    p.mPageHeight = GlyphCache::kPageHeight;
    p.mPageDepth = 1;
    p.mAlignX = p.mAlignY = p.mAlignZ = 1;
    p.mBorder = GlyphCache::kMargin;
    p.mWasteFactor = GlyphCache::kNewPageFactor;
    p.mMaxPages = 0;
    return p;
}

constexpr size_t kPageBytes = size_t(GlyphCache::kRowPitch) * size_t(GlyphCache::kPageHeight);

}  // namespace

GlyphCache* GlyphCache::Get() {
    // Made on first use, so a call after Shutdown starts a new, empty cache, while pointers and
    // rectangles from the old one are dead.
    if (!gCache) gCache = std::make_unique<GlyphCache>();
    return gCache.get();
}

// Null until Get has run, and again after Shutdown; asking here never creates the cache.
GlyphCache* GlyphCache::Find() { return gCache.get(); }

void GlyphCache::Shutdown() { gCache.reset(); }

// The packer is given the heap, so mHeap has to be declared before mPacker: members are built in
// declaration order, whatever this list says.
GlyphCache::GlyphCache() : mHeap(kHeapPageBytes), mPacker(mHeap, PackerParams()) {}

GlyphCache::~GlyphCache() {
    for (Page& page : mPages) {
        K7RenderResource::Destroy(page.mpTexture);
        Memory::Free(page.mpPixels);
    }
    mPages.clear();
}

bool GlyphCache::MakePage(int32_t index) {
    // Fills every gap up to the index: with no pages yet, index 2 makes pages 0, 1 and 2. An
    // existing index does nothing and succeeds.
    while (int32_t(mPages.size()) <= index) {
        auto* pixels = static_cast<uint8_t*>(Memory::Alloc(kPageBytes, 16));
        if (!pixels) {
            RenderLog("glyph cache: no memory for page %d", int(mPages.size()));
            return false;
        }
        // Uploads send whole pages, so texels no glyph has written must hold zero, not leftover
        // memory.
        std::memset(pixels, 0, kPageBytes);
        auto* texture = new K7Texture;
        char name[48];
        std::snprintf(name, sizeof name, "Glyph Cache Page %d", int(mPages.size()));
        texture->SetName(String(name));
        texture->mResourceUsage = eResourceUsage_Dynamic;
        // Known before the first upload reaches the device: the text objects
        // choose their glyph program by it while building the page's first
        // draws.
        texture->mSurfaceFormat = eSurface_R8;
        texture->SetManagerCategory(kTextureCategory);
        Page page;
        page.mpTexture = texture;
        page.mpPixels = pixels;
        mPages.push_back(page);
    }
    return true;
}

bool GlyphCache::AllocateRect(int32_t width, int32_t height, Rect* out) {
    *out = Rect{};
    // 64-bit, so that adding the margins to a huge width or height cannot overflow before the
    // comparison.
    const int64_t margin = 2 * int64_t(kMargin);
    if (width < 0 || height < 0 || width + margin > kPageWidth || height + margin > kPageHeight) {
        RenderLog("glyph cache: a glyph of %d x %d texels does not fit in a page of %d x %d", int(width),
                  int(height), int(kPageWidth), int(kPageHeight));
        return false;
    }
    BoxPacker::Placement placed;
    mPacker.Allocate(&placed, uint32_t(width), uint32_t(height), 1);
    if (placed.mPageId < 0 || !MakePage(placed.mPageId)) return false;
    out->mPage = placed.mPageId;
    out->mX0 = placed.mX;
    out->mY0 = placed.mY;
    out->mX1 = placed.mX + width;
    out->mY1 = placed.mY + height;
    // One byte per texel: a place at x 10, y 3 starts 3 * kRowPitch + 10 bytes into the page. The
    // caller must step by kRowPitch between rows, not by the glyph's width.
    out->mpPixels = mPages[size_t(placed.mPageId)].mpPixels + size_t(placed.mY) * kRowPitch + size_t(placed.mX);
    return true;
}

void GlyphCache::UploadPending(RenderFrame* frame) {
    if (!mbAnyPending || !frame) return;
    // Cleared before the loop because ScheduleUpload sets it again for a page that fails; clearing
    // it afterwards would lose that retry.
    mbAnyPending = false;
    for (int32_t i = 0; i < int32_t(mPages.size()); ++i)
        if (mPages[size_t(i)].mbPending) ScheduleUpload(frame, i);
}

void GlyphCache::ScheduleUpload(RenderFrame* frame, int32_t index) {
    if (index < 0 || index >= int32_t(mPages.size())) return;
    Page& page = mPages[size_t(index)];
    if (!frame) {
        page.mbPending = mbAnyPending = true;
        return;
    }
    // The frame holds its own copy of the page, so the render thread never
    // reads a buffer the main thread goes on writing; a second glyph in the
    // same frame refreshes that copy instead of adding an upload.
    uint8_t* bytes = page.mpUploadFrame == frame && page.mUploadFrameNumber == frame->GetFrameNumber()
                         ? page.mpUploadBytes
                         : nullptr;
    uint32_t pitch = kRowPitch;
    if (!bytes) {
        RenderFrame::TextureData data;
        bytes = static_cast<uint8_t*>(
            frame->AllocateTextureUpload(&data, page.mpTexture, kPageWidth, kPageHeight, eSurface_R8, 0, 0));
        if (!bytes) {
            RenderLog("glyph cache: page %d could not be scheduled for upload", int(index));
            page.mbPending = mbAnyPending = true;
            return;
        }
        // A reported pitch of 0 is taken as tightly matching kRowPitch. The result is kept with
        // the page, since a later glyph in this frame reuses the bytes without asking again.
        pitch = data.mRowPitch ? data.mRowPitch : kRowPitch;
        page.mpUploadFrame = frame;
        page.mUploadFrameNumber = frame->GetFrameNumber();
        page.mpUploadBytes = bytes;
        page.mUploadPitch = pitch;
    } else {
        pitch = page.mUploadPitch;
    }
    page.mbPending = false;
    if (pitch == uint32_t(kRowPitch)) {
        std::memcpy(bytes, page.mpPixels, kPageBytes);
    } else {
        // The rows are spaced differently in the two buffers, so each is copied alone, and only
        // its kPageWidth texels.
        for (int32_t y = 0; y < kPageHeight; ++y)
            std::memcpy(bytes + size_t(y) * pitch, page.mpPixels + size_t(y) * kRowPitch, size_t(kPageWidth));
    }
}

K7Texture* GlyphCache::GetPage(int32_t index) const {
    return index >= 0 && index < int32_t(mPages.size()) ? mPages[size_t(index)].mpTexture : nullptr;
}

const uint8_t* GlyphCache::GetPagePixels(int32_t index) const {
    return index >= 0 && index < int32_t(mPages.size()) ? mPages[size_t(index)].mpPixels : nullptr;
}
