// The markup layout's settings, counts and reveal queries, and the glyph
// batches and background box of the dialog text 2.0 object.
#include "gameengine/render/renderobjects/rendertextlinebuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/render/k7gfxvertexstate.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderobjects/rendertextdraw.h"
#include "gameengine/render/renderobjects/rendertextlayout.h"
#include "gameengine/render/renderutility.h"
#include "gameengine/render/renderview.h"

namespace {
// Keeps dialog text as laid-out pages, answers how much of a page a reveal fraction shows, and
// turns glyph batches and a background box into draw calls. Queries on the builder go through
// EnsureBuilt, which runs the shared layout function when a setter or MarkUnbuilt has cleared the
// built flag; GetPage alone reads the pages as they stand. On the drawing side, a batch takes its
// vertices through MapVertices and sends them to frame memory in Finish, and BuildBackground does
// the same for the box. Draw then records what those steps prepared, cut to the requested glyph
// range.
TextLineBuilder::LayoutFunction gLayout = nullptr;
constexpr int32_t kGlyphVertexKind = 9;
constexpr int32_t kBackgroundVertexKind = 1;
}  // namespace

// Shared by all builders. Installing a function does not touch builders already built: they keep
// their pages until marked unbuilt.
void TextLineBuilder::SetLayoutFunction(LayoutFunction function) { gLayout = function; }

bool TextLineBuilder::SetText(const String& text) {
    if (text == mText) return false;
    mText = text;
    mbBuilt = false;
    return true;
}

// Compares the object infos, so two handles to the same object count as no change and keep the
// current layout.
bool TextLineBuilder::SetDialog(const HandleBase& dlg) {
    if (dlg.GetObjectInfo() == mhDialog.GetObjectInfo()) return false;
    mhDialog = dlg;
    mbBuilt = false;
    return true;
}

// Copies the old values out before overwriting them, so a caller can put them back with SetDialog
// and SetText. Unlike those setters, it marks the builder unbuilt even when the text is equal.
void TextLineBuilder::SwapText(const String& text, HandleBase* previousDialog, String* previousText) {
    if (previousDialog) *previousDialog = mhDialog;
    if (previousText) *previousText = mText;
    mhDialog = HandleBase();
    mText = text;
    mbBuilt = false;
}

// Settings such as mWrapWidth are plain public fields, so writing one does not trigger a new
// layout; MarkUnbuilt must follow.
void TextLineBuilder::EnsureBuilt() {
    if (mbBuilt) return;
    // Set before the layout runs, so a layout function that queries this builder does not enter
    // the build again.
    mbBuilt = true;
    const auto layOut = [this] {
        mPages.clear();
        if (gLayout) gLayout(*this);
    };
    // Starts again from full size; otherwise the shrunken scale of the previous build would carry
    // over.
    mGlyphScale = 1.0f;
    layOut();
    // With a minimum of 0.82 the scales tried are 0.95, 0.90 and 0.85; 0.80 fails the test, so the
    // 0.85 layout stays even if it still has several pages.
    for (int32_t k = 1; mbShrinkToFit && mPages.size() > 1; ++k) {
        const float scale = 1.0f - 0.05f * float(k);
        if (!(scale > mShrinkMinScale)) break;
        mGlyphScale = scale;
        layOut();
    }
    // Cleared after the last attempt, so the layout function sees the same flag on each shrink
    // pass.
    mbDialogSourceDirty = false;
}

int32_t TextLineBuilder::GetPageCount() {
    EnsureBuilt();
    return int32_t(mPages.size());
}

uint32_t TextLineBuilder::GetLineCount() {
    EnsureBuilt();
    uint32_t lines = 0;
    for (const Page& page : mPages)
        lines += uint32_t(page.mLines.size());
    return lines;
}

// Appends to the array without clearing it first.
void TextLineBuilder::GetLineTexts(DCArray<String>& out) {
    EnsureBuilt();
    for (const Page& page : mPages)
        for (const Line& line : page.mLines)
            out.PushBack(line.mText);
}

int32_t TextLineBuilder::GetTotalGlyphCount() {
    EnsureBuilt();
    int32_t glyphs = 0;
    for (const Page& page : mPages)
        glyphs += page.mGlyphCount;
    return glyphs;
}

// Sums the glyphs before the page: with pages of 30 and 10 glyphs, page 1 starts at 30 / 40 =
// 0.75. Text without glyphs gives 1.0, which also avoids dividing by zero.
float TextLineBuilder::GetPageStartFraction(int32_t page) {
    const int32_t total = GetTotalGlyphCount();
    if (page >= int32_t(mPages.size()) || total <= 0) return 1.0f;
    int32_t before = 0;
    for (int32_t p = 0; p < page; ++p)
        before += mPages[size_t(p)].mGlyphCount;
    return float(before) / float(total);
}

// Takes the last page whose start is not past the fraction. With starts 0 and 0.75, 0.7 gives page
// 0 and 0.75 gives page 1. The result is 0 when there are no pages, so it is not proof that the
// page exists.
int32_t TextLineBuilder::GetPageForProgress(float fraction) {
    const int32_t pages = GetPageCount();
    int32_t page = 0;
    for (int32_t p = 1; p < pages; ++p)
        if (GetPageStartFraction(p) <= fraction) page = p;
    return page;
}

void TextLineBuilder::GetPageRange(int32_t page, float fraction, float speed, int32_t* first, int32_t* end) {
    *first = *end = 0;
    if (page < 0 || page >= GetPageCount()) return;
    // For the last page the end comes back as 1.0. With pages of 30 and 10 glyphs, fraction 0.375
    // and speed 1, page 0 shows 0.375 / 0.75 * 30 = 15 glyphs. A speed of 2 would show all 30, and
    // the clamp stops it there.
    const float s = GetPageStartFraction(page), e = GetPageStartFraction(page + 1);
    const int32_t n = mPages[size_t(page)].mGlyphCount;
    int32_t shown = n;
    // A page without glyphs has equal start and end, so the second test keeps the division from
    // having a zero divisor.
    if (fraction < 1.0f && e > s)
        shown = std::clamp(int32_t(std::trunc((fraction - s) / (e - s) * speed * float(n))), 0, n);
    // Glyph numbers run over the page, as the batches count them.
    *first = 0;
    *end = shown;
}

// Does not build, being const. The pointer goes stale at the next layout, which clears mPages.
const TextLineBuilder::Page* TextLineBuilder::GetPage(int32_t page) const {
    return page >= 0 && page < int32_t(mPages.size()) ? &mPages[size_t(page)] : nullptr;
}

// ---- batches ----

TextGeometry::TextGeometry(int32_t glyphs, float, float, float, float, uint32_t,
                           TextGeometryDeletedCallback* deleted)
    : mpDeleted(deleted), mGlyphs(std::max(0, glyphs)) {}

TextGeometry::~TextGeometry() = default;

// Ten glyphs give 10 * 4 * 5 = 200 floats. Zero filling collapses quads that are never written to
// a point. A later call may move the memory, so the pointer must not be kept.
float* TextGeometry::MapVertices(int32_t glyphs) {
    mVertices.assign(size_t(std::max(0, glyphs)) * 4 * kGlyphFloats, 0.0f);
    return mVertices.data();
}

// Without a frame or vertices no vertex state is made, and Draw skips a batch that has none. The
// state and its index buffer are set up once and reused by later frames.
void TextGeometry::Finish(RenderFrame* frame) {
    const uint32_t vertices = uint32_t(mVertices.size() / kGlyphFloats);
    if (!frame || vertices == 0) return;
    if (!mpVertexState) {
        mpVertexState = new K7GFXVertexState();
        mpVertexState->FindOrAddIndexBuffer(RenderUtility::GetQuadIndexBuffer());
    }
    if (void* out = mpVertexState->MapDynamicVertexBuffer(frame, kGlyphVertexKind, vertices))
        std::memcpy(out, mVertices.data(), mVertices.size() * sizeof(float));
}

TextGeometryList::TextGeometryList(int32_t glyphs, float minWidth, float minHeight, float extrudeX,
                                   float extrudeY, uint32_t flags)
    : mExtrudeX(extrudeX),
      mExtrudeY(extrudeY),
      mGlyphs(glyphs),
      mMinWidth(minWidth),
      mMinHeight(minHeight),
      mFlags(flags) {}

TextGeometryList::~TextGeometryList() { Clear(); }

void TextGeometryList::Add(std::unique_ptr<TextGeometry> batch) {
    if (batch) mBatches.push_back(std::move(batch));
}

// Releases the box's vertex state too, so no background is drawn until BuildBackground runs again
// with a frame. The stored bounds stay.
void TextGeometryList::Clear() {
    mBatches.clear();
    mpBackgroundState = nullptr;
}

void TextGeometryList::BuildBackground(RenderFrame* frame, float minX, float maxX, float minY, float maxY) {
    float f = 0.0f, e = 0.0f;
    if (mFlags & eTextFlag_Background) {
        GrowTextBoxToMinimum(mFlags, mMinWidth, mMinHeight, minX, maxX, minY, maxY);
        f = mExtrudeX;
        e = mExtrudeY;
        // Four columns of x with 2, 4, 4 and 2 vertices; the outer columns stop at minY and maxY,
        // which cuts the corners. The order must match the text box index buffer: 4 + 6 + 4 = 14
        // triangles.
        const float box[24] = {minX - f, maxY, minX - f, minY,     minX,     maxY + e, minX,     maxY,
                               minX,     minY, minX,     minY - e, maxX,     maxY + e, maxX,     maxY,
                               maxX,     minY, maxX,     minY - e, maxX + f, maxY,     maxX + f, minY};
        std::copy(box, box + 24, mBackground);
        if (frame) {
            if (!mpBackgroundState) {
                mpBackgroundState = new K7GFXVertexState();
                mpBackgroundState->FindOrAddIndexBuffer(RenderUtility::GetTextBoxIndexBuffer());
            }
            if (void* out = mpBackgroundState->MapDynamicVertexBuffer(frame, kBackgroundVertexKind, 12))
                std::memcpy(out, box, sizeof box);
        }
    }
    // A box of 0..100 by 0..20 with extrusions 4 and 2 gives -4, -2, 104, 22. Without the
    // background flag both extrusions are 0 and the bounds are the plain text box.
    mBounds[0] = minX - f;
    mBounds[1] = minY - e;
    mBounds[2] = maxX + f;
    mBounds[3] = maxY + e;
}

int32_t TextGeometryList::Draw(RenderView* view, const Matrix4& viewMatrix, const Matrix4& projection,
                               const TextDrawParams& params) {
    RenderPass* pass = view ? view->GetPass(params.mPassIndex) : nullptr;
    TextDraw::Setup setup;
    if (!TextDraw::Begin(&setup, pass, viewMatrix, projection)) return 0;
    setup.mState = params.mRenderState;
    setup.mLayer = params.mRenderLayer;
    if ((mFlags & eTextFlag_Background) && mpBackgroundState) {
        if (K7EffectCacheProgram* program = TextDraw::GetProgram(setup, TextDraw::kEffectSimple)) {
            Color c = params.mBackgroundColor;
            c.GammaToLinear();
            // Alpha is scaled after the conversion to linear, so the fade factor is applied
            // unconverted.
            c.a *= params.mBackgroundAlphaScale;
            mpBackgroundState->UseInFrame(setup.mpFrame);
            if (GFXDrawCall* draw =
                    TextDraw::Add(setup, program, mpBackgroundState.get(), params.mWorld, c, nullptr)) {
                draw->SetVertexRange(0, 11);
                draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
            }
        }
    }
    K7EffectCacheProgram* glyphs = TextDraw::GetProgram(setup, TextDraw::kEffectSimpleTexture);
    for (const auto& batch : mBatches) {
        // Intersects the page-wide range with the batch. For a batch of 20 glyphs starting at 30
        // and a range of 35 to 45, from is 5 and to is 15: start index 30, 20 triangles.
        const int32_t first = std::max(params.mFirstGlyph, batch->mFirstGlyph);
        const int32_t end = std::min(params.mEndGlyph, batch->mFirstGlyph + batch->GetGlyphCount());
        if (!glyphs || !batch->mpVertexState || end <= first) continue;
        batch->mpVertexState->UseInFrame(setup.mpFrame);
        Color c{1, 1, 1, params.mTextAlphaScale};
        if (GFXDrawCall* draw = TextDraw::Add(setup, glyphs, batch->mpVertexState.get(), params.mWorld, c,
                                              batch->mpTexture)) {
            const int32_t quads =
                std::min<int32_t>(batch->GetGlyphCount(), int32_t(RenderTextLayout::kMaxGlyphQuads));
            draw->SetVertexRange(0, uint16_t(std::max(0, 4 * quads - 1)));
            const int32_t from = first - batch->mFirstGlyph, to = std::min(end - batch->mFirstGlyph, quads);
            if (to > from)
                draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, uint32_t(6 * from), 2 * (to - from), 1);
        }
    }
    return setup.mCount;
}
