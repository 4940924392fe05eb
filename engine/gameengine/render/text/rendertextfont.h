// TextFont: the bitmap font as the text render objects read it (glyph
// records at size 1.0, line height, Unicode flag, glyph texture pages), and
// the resolver that turns a "Text Font" handle into a font. The render
// area's start-up installs the resolver of the font resource
// (render/text/font.h: `Font::ResolveTextFont`); without one no handle
// yields a font and texts draw nothing; tests install a fixed-metrics font.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"

class K7Texture;
class RenderFrame;

class TextFont {
public:
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        int32_t mChannel = 0;
        float mLeft = 0, mRight = 0, mTop = 0, mBottom = 0;  // texture rectangle of mGlyph
        float mWidth = 0, mHeight = 0;
        float mXOffset = 0, mYOffset = 0;
        float mXAdvance = 0;
    };

    virtual ~TextFont() = default;
    // Text in this font is UTF-8; otherwise one character per byte.
    virtual bool IsUnicode() const = 0;
    virtual int32_t GetPageCount() const = 0;
    virtual GlyphInfo GetGlyph(uint32_t codePoint, float size) = 0;
    // The glyph placed in a page usable in `frame` (runtime fonts rasterize
    // it into the glyph cache); the plain record by default.
    virtual GlyphInfo GetGlyphPageTexture(RenderFrame* frame, uint32_t codePoint, float size);
    // The first value of the font's metric pair at that size.
    virtual float GetLineHeight(float size) = 0;
    // The font and every page texture marked used in the frame.
    virtual void MarkUsedInFrame(RenderFrame* frame) = 0;
    // A runtime font keeps its glyphs in the shared glyph cache.
    virtual bool IsRuntimeFont() const { return false; }

    // The texture of a glyph page: the font's own, or the glyph cache's page
    // of that index for a runtime font (render/text/glyphcache.h, the cache
    // made on first use). Null for a page the font or the cache does not have.
    K7Texture* GetPageTexture(int32_t page);

protected:
    // Page `page` of a font carrying its pages (0 <= page < GetPageCount()).
    virtual K7Texture* GetOwnPageTexture(int32_t page) = 0;
};

namespace TextFonts {
// Whether the page holds glyph coverage in one channel (the glyph cache's
// R8 pages, one-channel compressed pages): such pages draw through the
// coverage program, pages of colour and alpha through the textured one.
bool IsCoveragePage(const K7Texture* texture);
// The font of a "Text Font" handle; null for an empty handle or when no
// resolver is installed.
using Resolver = TextFont* (*)(const HandleBase& font);
void SetResolver(Resolver resolver);
// The installed resolver (SetResolver writes it), read inline: every text
// asks for its font in every view it draws in.
inline Resolver gResolver = nullptr;
inline TextFont* Resolve(const HandleBase& font) {
    return gResolver && !font.IsEmpty() ? gResolver(font) : nullptr;
}
}  // namespace TextFonts
