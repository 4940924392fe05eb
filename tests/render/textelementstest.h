// Test support of the text layout classes: prebuilt fonts made in memory
// with fixed glyph records and registered in the handle table by name, and
// textures of a given pixel size registered the same way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/textstyle.h"
#include "meta/propertysetfixture.h"

namespace textelementstest {

// A prebuilt font: the printable ASCII characters, tab and line breaks are
// glyphs of 8 x 12 pixels with an advance of `advance`; line height 20,
// base 16. Glyphs added from U+4E00 up lie on page 1.
struct TestFont {
    explicit TestFont(const char* name, float advance = 10.0f, bool unicode = true) {
        mFont.mName = name;
        mFont.mbUnicode = unicode;
        mFont.mHeight = 20.0f;
        mFont.mBase = 16.0f;
        mFont.mBasePointSize = 20.0f;
        for (uint32_t cp = 9; cp < 0x7F; ++cp) Add(cp, advance);
        HandleObjectTable::AddObject(mHandle, ResourceAddress(Symbol(name)), &mFont, GetMetaClassDescription<Font>());
    }
    ~TestFont() { mHandle.Clear(); }
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;

    // A glyph record; a width of 0 gives a glyph that draws nothing.
    void Add(uint32_t cp, float advance, float width = 8.0f) {
        Font::GlyphInfo g;
        g.mTexturePage = cp >= 0x4E00 ? 1 : 0;
        g.mWidth = width;
        g.mHeight = 12.0f;
        g.mXOffset = 1.0f;
        g.mYOffset = 2.0f;
        g.mXAdvance = advance;
        mFont.mGlyphInfo[cp] = g;
    }

    Font mFont;
    Handle<Font> mHandle;
};

// A texture of a pixel size known to the handle table under `name`.
struct TestTexture {
    TestTexture(const char* name, uint32_t width, uint32_t height) {
        mTexture.mWidth = width;
        mTexture.mHeight = height;
        HandleObjectTable::AddObject(mHandle, ResourceAddress(Symbol(name)), &mTexture,
                                     GetMetaClassDescription<K7Texture>());
    }
    ~TestTexture() { mHandle.Clear(); }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;

    K7Texture mTexture;
    Handle<K7Texture> mHandle;
};

inline TextStyle StyleWith(const Handle<Font>& font) {
    TextStyle style;
    style.mhFont = font;
    return style;
}

}  // namespace textelementstest
