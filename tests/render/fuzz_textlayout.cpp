// The text object's layout: libFuzzer target over display text as arbitrary
// bytes, with settings taken from the first bytes. Seeds in
// tests/data/render/fuzztextlayout are short texts in Latin, CJK and broken
// UTF-8.
//
// Through UTF-8 reading, line breaking, pages, reveal and geometry with the
// fixed-metrics test font: the page table starts at 0, never falls, ends at
// the character count; the quads written stay within the vertices mapped
// and the index ends never pass six per quad; the line split counts at
// least one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "render/rendertexttest.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static rendertexttest::TestFont font;
    font.mbUnicode = data[0] & 1;
    font.mPageCount = 1 + (data[0] >> 1) % 6;
    RenderTextLayout::SetRenderEmptyChars(data[0] & 0x80);
    RenderTextLayout layout;
    layout.mpLayoutFont = &font;
    layout.mFlags = uint32_t(data[1]) | (uint32_t(data[2] & 3) << 8);
    layout.mWrapWidth = float(data[3]) * 2.0f;
    layout.mMaxLines = int8_t(data[4]) % 5;
    layout.mPercentToDisplay = float(data[5]) / 200.0f;
    layout.mPlaybackSpeed = float(data[5] % 7);
    layout.mSkew = float(int8_t(data[2])) * 0.1f;
    const String text(reinterpret_cast<const char*>(data + 6), size - 6);
    Ptr<PlaybackController> controller;
    if (data[5] & 1) {
        controller = new PlaybackController();
        controller->SetLength(float(data[4] % 9));
        controller->SetTime(float(data[3] % 11) * 0.5f);
        layout.mpPlaybackController = controller;
    }

    rendertexttest::VectorTarget target;
    layout.BuildGeometry(nullptr, text, &target);
    const DCArray<int32_t>& pages = layout.mPageStarts;
    Check(pages.GetSize() >= 2 && pages[0] == 0 && pages[pages.GetSize() - 1] == layout.CountChars(text));
    for (int32_t i = 1; i < pages.GetSize(); ++i)
        Check(pages[i] >= pages[i - 1]);
    Check(layout.mGlyphVertexCount <= 4 * RenderTextLayout::kMaxGlyphQuads);
    Check(target.mGlyphs.size() >= size_t(layout.mGlyphVertexCount) * 5 || text.empty());
    for (int32_t end : layout.mTexturePageIndexEnds)
        Check(end >= 0 && uint32_t(end) <= 6 * (layout.mGlyphVertexCount / 4));
    // The counts of all pages at once, twice (the second from the kept counts), are each page's own.
    const int32_t texturePages = int32_t(std::min<size_t>(layout.mTexturePageIndexEnds.size(), 16));
    int32_t counts[16], again[16];
    layout.CountRevealedGlyphsByPage(text, counts, texturePages);
    layout.CountRevealedGlyphsByPage(text, again, texturePages);
    for (int32_t p = 0; p < int32_t(layout.mTexturePageIndexEnds.size()); ++p) {
        const int32_t revealed = layout.CountRevealedGlyphs(text, p);
        Check(revealed >= 0);
        if (p < texturePages) Check(counts[p] == revealed && again[p] == revealed);
    }
    DCArray<String> lines;
    Check(layout.SplitLines(&lines, text) >= 1);
    layout.MeasureLine(text, 0);
    layout.MeasureHeight(text);
    layout.mpPlaybackController = nullptr;
    return 0;
}
