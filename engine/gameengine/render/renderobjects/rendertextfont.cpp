// The text objects' font seam: page textures through the font or the shared
// glyph cache, and the handle resolver.
#include "gameengine/render/renderobjects/rendertextfont.h"

#include <memory>

#include "gameengine/core/handle.h"

TextFont::GlyphInfo TextFont::GetGlyphPageTexture(RenderFrame*, uint32_t codePoint, float size) {
    return GetGlyph(codePoint, size);
}

K7Texture* TextFont::GetPageTexture(int32_t page) {
    if (IsRuntimeFont()) return TextGlyphCache::Get(true)->GetPage(page);
    // Out of range answers null rather than reading past the font's pages.
    if (page < 0 || page >= GetPageCount()) return nullptr;
    return GetOwnPageTexture(page);
}

namespace {
std::unique_ptr<TextGlyphCache> gGlyphCache;
}  // namespace

TextGlyphCache* TextGlyphCache::Get(bool create) {
    if (!gGlyphCache && create) gGlyphCache = std::make_unique<TextGlyphCache>();
    return gGlyphCache.get();
}

void TextGlyphCache::Destroy() { gGlyphCache.reset(); }

K7Texture* TextGlyphCache::GetPage(int32_t index) const {
    return index >= 0 && index < int32_t(mPages.size()) ? mPages[size_t(index)] : nullptr;
}

namespace TextFonts {
void SetResolver(Resolver resolver) { gResolver = resolver; }
}  // namespace TextFonts
