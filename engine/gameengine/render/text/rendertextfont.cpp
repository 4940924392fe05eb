// The text objects' font seam: page textures through the font or the shared
// glyph cache, and the handle resolver.
#include "gameengine/render/text/rendertextfont.h"

#include "gameengine/core/handles/handle.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/text/glyphcache.h"

TextFont::GlyphInfo TextFont::GetGlyphPageTexture(RenderFrame*, uint32_t codePoint, float size) {
    return GetGlyph(codePoint, size);
}

K7Texture* TextFont::GetPageTexture(int32_t page) {
    if (IsRuntimeFont()) return GlyphCache::Get()->GetPage(page);
    // Out of range answers null rather than reading past the font's pages.
    if (page < 0 || page >= GetPageCount()) return nullptr;
    return GetOwnPageTexture(page);
}

namespace TextFonts {
void SetResolver(Resolver resolver) { gResolver = resolver; }

bool IsCoveragePage(const K7Texture* texture) {
    return texture && (texture->mSurfaceFormat == eSurface_R8 || texture->mSurfaceFormat == eSurface_DXT5A);
}
}  // namespace TextFonts
