// The render utility's default font and its strings drawn in a font.
#include "gameengine/render/text/utilitytext.h"

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"

namespace RenderUtility {

namespace {

// Follows view, scene and owner; a null view or scene gives null, and the owner may be null too,
// so callers test the result.
RenderFrameViews* ViewsOf(const RenderView* view) {
    return view && view->mpScene ? view->mpScene->mpOwner : nullptr;
}

}  // namespace

// The cached font stays in its own field beneath the installed one, which GetDefaultFont tries
// first.
void SetDefaultFont(Font* font) { GetDefaultFontSlot().mpInstalled = font; }

void LoadDefaultFont() {
    DefaultFontSlot& s = GetDefaultFontSlot();
    // The handle is set up once and kept, so later calls just refresh mpFont from it.
    if (s.mhFont.IsEmpty()) {
        Handle<Font> h;
        h.SetObjectAddress(ResourceAddress(String(kDefaultFontFile)), GetMetaClassDescription<Font>());
        s.mhFont = h;
    }
    // A load that failed is not tried again in every frame.
    s.mpFont = s.mhFont.IsEmpty() || s.mhFont.IsLoadFailed() ? nullptr : s.mhFont.GetObject();
}

Font* GetDefaultFont(RenderFrame* frame) {
    DefaultFontSlot& s = GetDefaultFontSlot();
    Font* f = s.mpInstalled ? s.mpInstalled : s.mpFont;
    // Other threads get what is cached at that moment and never start a load.
    if (!f && Thread::GetCurrentRole() == eThreadRole_Main) {
        LoadDefaultFont();
        f = s.mpFont;
    }
    if (f && frame) f->MarkUsedInFrame(frame);
    return f;
}

void ResolveGlyphs(Font* font, RenderFrame* frame, const char* text, uint32_t length,
                   std::vector<RenderUtilityGlyph>* out) {
    if (!out) return;
    out->clear();
    if (!font || !text) return;
    // A byte yields at most one glyph, so this reservation is enough.
    out->reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        // The cast keeps bytes from 0x80 up positive where char is signed. Each byte is looked up
        // as one character; sequences of several bytes are not joined.
        const uint8_t c = uint8_t(text[i]);
        RenderUtilityGlyph glyph;
        // Each of the two characters makes its own entry, so "\r\n" gives two line breaks.
        if (c == '\r' || c == '\n') {
            glyph.mKind = RenderUtilityGlyph::eNewLine;
            out->push_back(glyph);
            continue;
        }
        const Font::GlyphInfo* g = font->GetGlyphForFrame(frame, c, 1.0f);
        if (g->mWidth < 0.0f) continue;  // a missing glyph: nothing drawn, no room taken
        const float f = Font::GlyphInfo::GetSizeFactor(g, 1.0f);
        // A space or a glyph of zero width draws nothing but keeps its advance.
        glyph.mKind = g->mWidth > 0.0f && c != ' ' ? RenderUtilityGlyph::eDrawn : RenderUtilityGlyph::eSpace;
        glyph.mPage = g->mTexturePage;
        glyph.mpPageTexture = font->GetPageTexture(g->mTexturePage);
        glyph.mX = g->mXOffset * f;
        glyph.mY = g->mYOffset * f;
        glyph.mWidth = g->mWidth * f;
        glyph.mHeight = g->mHeight * f;
        // Texture coordinates are copied as they are; the factor applies to the placement and size
        // values.
        glyph.mU0 = g->mGlyph.left;
        glyph.mV0 = g->mGlyph.top;
        glyph.mU1 = g->mGlyph.right;
        glyph.mV1 = g->mGlyph.bottom;
        glyph.mAdvance = g->mXAdvance * f;
        out->push_back(glyph);
    }
}

bool DrawString(RenderPass* pass, const RenderUtilityDrawParams& params, const Vector2& position,
                const char* text, uint32_t length) {
    RenderFrameViews* views = pass ? ViewsOf(pass->mpView) : nullptr;
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    Font* font = params.mpFont ? params.mpFont : GetDefaultFont(frame);
    // Tested after the font is chosen, so GetDefaultFont must cope with a null frame, in which
    // case it marks nothing.
    if (!frame || !font || !text || length == 0) return false;
    // A font from the params has not been marked yet; GetDefaultFont has done it for the default
    // one.
    font->MarkUsedInFrame(frame);
    std::vector<RenderUtilityGlyph> glyphs;
    ResolveGlyphs(font, frame, text, length, &glyphs);
    if (glyphs.empty()) glyphs.push_back(RenderUtilityGlyph());  // nothing to show: one draw without geometry
    return DrawGlyphs(pass, params, position, glyphs.data(), uint32_t(glyphs.size()),
                      font->GetLineHeight(1.0f), font->GetPageTexture(0));
}

}  // namespace RenderUtility
