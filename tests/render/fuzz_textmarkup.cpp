// The markup text layout: libFuzzer target over arbitrary bytes as the
// marked-up text of a TextLineBuilder, with settings from the first bytes
// (wrapping on or off and its width, lines per page, alignment, leading,
// right to left, shrink to fit and its minimum scale, the text tunable),
// laid out with the prebuilt test font in memory and every page emitted into
// text geometry blocks of whole lines as the dialog text object cuts them.
// Seeds in tests/data/render/fuzztextmarkup are short texts with style and
// image markup, escapes, CJK and broken UTF-8.
//
// Checks: the page starts begin at 0, never fall and end at the total, which
// is the sum of the pages' characters and of their lines'; the page of any
// progress is a page; reveal ranges lie within their page; every line's
// boxes hold its characters; a block's written vertices are four per quad
// and within the shared index buffer, its runs' indices six per quad, and its
// page tables one entry per character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/text/textgeometry.h"
#include "gameengine/render/text/textlayout.h"
#include "render/rendertexttest.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool gRightToLeft = false;
bool RightToLeft() { return gRightToLeft; }

// The test font in the handle table for the whole run.
const HandleBase* gFont = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFont = &rendertexttest::StartFuzzingWithLayoutFont("fuzz_markup.font");
    TextLayoutSources sources;
    sources.mpIsRightToLeft = &RightToLeft;
    TextLineBuilder::SetSources(sources);
    return 0;
}

namespace {

// The page's lines emitted into blocks of at most the block limit.
void EmitPage(const TextPage& page) {
    const size_t lineCount = page.mLines.size();
    for (size_t first = 0; first < lineCount;) {
        size_t last = first;
        int32_t chars = 0;
        while (last < lineCount &&
               (last == first || chars + page.mLines[last].mCharCount <= TextGeometry::kMaxBlockChars)) {
            chars += page.mLines[last].mCharCount;
            ++last;
        }
        TextGeometry block(chars, 0, 0, 0, 0, 0, nullptr);
        block.BeginBuild(chars);
        int32_t n = 0;
        float top = 0.0f;
        for (size_t l = first; l < last; ++l) {
            const TextLine& line = page.mLines[l];
            float x = -0.5f * line.mWidth;
            for (const Ptr<IInlineBox>& box : line.mBoxes) {
                box->Emit(nullptr, x, top - line.mHeight + line.mBottomDepth, line.mReferenceDescent, n, block);
                x += box->GetWidth();
                n += box->GetCharCount();
            }
            top -= line.mHeight;
        }
        Check(n == chars);
        block.Finalize(nullptr);
        Check(block.GetWrittenVertexCount() % 4 == 0);
        Check(block.GetWrittenVertexCount() <= 4 * int32_t(RenderUtility::kQuadIndexQuads));
        Check(block.GetMainPages().size() == size_t(chars) && block.GetShadowPages().size() == size_t(chars));
        int32_t indices = 0;
        for (const auto* runs : {&block.GetShadowRuns(), &block.GetMainRuns()})
            for (const TextGeometry::Run& run : *runs) {
                Check(run.mIndexCount > 0 && run.mIndexCount % 6 == 0);
                indices += run.mIndexCount;
            }
        Check(indices / 6 * 4 == block.GetWrittenVertexCount());
        first = last;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    TextLineBuilder b;
    b.mhFont = Handle<Font>(*gFont);
    b.mWrapWidth = (data[0] & 1) ? float(data[1]) * 2.0f : 0.0f;
    b.mLinesPerPage = data[2] % 5;
    b.mAlignment = (data[0] >> 1) & 3;
    b.mLeading = 0.5f + float(data[3] % 8) * 0.25f;
    b.mShadowHeight = (data[0] & 8) ? 1.5f : 0.0f;
    b.mSkew = float(int8_t(data[3])) * 0.01f;
    b.mbShrinkToFit = (data[0] & 16) != 0;
    b.mShrinkMinScale = float(data[4] % 20) * 0.05f;
    gRightToLeft = (data[0] & 32) != 0;
    Tunables::gTextTunable.mValue = (data[0] & 64) != 0;
    b.SetText(String(reinterpret_cast<const char*>(data + 5), size - 5));

    const int32_t pages = b.GetPageCount();
    const DCArray<int32_t>& starts = b.mPageStarts;
    Check(pages == 0 ? starts.IsEmpty() : starts.GetSize() == pages + 1);
    int32_t sum = 0;
    for (int32_t p = 0; p < pages; ++p) {
        const TextPage& page = b.mPages[size_t(p)];
        Check(starts[p] == sum);
        int32_t lineChars = 0;
        for (const TextLine& line : page.mLines) {
            int32_t boxChars = 0;
            for (const Ptr<IInlineBox>& box : line.mBoxes)
                boxChars += box->GetCharCount();
            Check(boxChars == line.mCharCount);
            lineChars += line.mCharCount;
        }
        Check(lineChars == page.mCharCount);
        sum += page.mCharCount;
        EmitPage(page);
    }
    Check(sum == b.GetTotalChars());
    if (pages > 0) Check(starts[pages] == sum);
    for (float progress : {-1.0f, 0.0f, 0.3f, 0.5f, 0.99f, 1.0f, 2.0f}) {
        const int32_t page = b.GetPageAtProgress(progress);
        Check(page >= 0 && (pages == 0 ? page == 0 : page < pages));
        int32_t first = -1, end = -1;
        b.GetRevealRange(page, progress, float(data[4] % 4), &first, &end);
        if (pages == 0) {
            Check(first == 0 && end == 0);
        } else {
            Check(first == starts[page] && end >= first && end <= starts[page + 1]);
        }
        const float start = b.GetPageStartProgress(page);
        Check(start >= 0.0f && start <= 1.0f);
    }
    DCArray<String> lines;
    b.GetLineTexts(lines);
    Check(uint32_t(lines.GetSize()) == b.GetLineCount());
    return 0;
}
