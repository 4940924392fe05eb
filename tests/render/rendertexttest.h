// Test support of the text objects: a font of fixed metrics (every glyph 8 x
// 12 units, advance 10, line height 16; a space has width 0; ideographs from
// U+4E00 on lie on a second glyph page when asked) as the plain text object
// reads fonts, and a prebuilt font of the same metrics for the markup layout.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/text/rendertextfont.h"
#include "gameengine/render/text/rendertextlayout.h"
#include "gameengine/render/text/font.h"

namespace rendertexttest {

class TestFont final : public TextFont {
public:
    bool IsUnicode() const override { return mbUnicode; }
    int32_t GetPageCount() const override { return mPageCount; }
    GlyphInfo GetGlyph(uint32_t c, float size) override {
        GlyphInfo g;
        g.mTexturePage = mPageCount > 1 && c >= 0x4E00 ? 1 : 0;
        if (mPageCount > 4 && c >= 'a' && c <= 'z') g.mTexturePage = int32_t(c - 'a') % mPageCount;
        g.mLeft = float(c % 16) / 16.0f;
        g.mRight = g.mLeft + 1.0f / 16.0f;
        g.mTop = 0.0f;
        g.mBottom = 1.0f;
        g.mWidth = c == ' ' || c == '\t' ? 0.0f : 8.0f * size;
        g.mHeight = 12.0f * size;
        g.mXOffset = 1.0f;
        g.mYOffset = 2.0f;
        g.mXAdvance = 10.0f * size;
        ++mGlyphCalls;
        return g;
    }
    float GetLineHeight(float size) override { return 16.0f * size; }
    void MarkUsedInFrame(RenderFrame*) override { ++mMarks; }
    bool IsRuntimeFont() const override { return mbRuntime; }

    bool mbUnicode = true;
    bool mbRuntime = false;
    int32_t mPageCount = 1;
    int mMarks = 0;
    int mGlyphCalls = 0;
    std::vector<K7Texture*> mPages = std::vector<K7Texture*>(8, nullptr);

protected:
    K7Texture* GetOwnPageTexture(int32_t page) override { return mPages[size_t(page)]; }
};

// One font for every non-empty handle while installed.
inline TestFont* gFont = nullptr;
inline TextFont* ResolveTestFont(const HandleBase&) { return gFont; }

// A prebuilt font in memory with the test font's metrics (every glyph 8 x 12
// pixels, 1 right of the pen and 2 below the line top, advance 10; spaces and
// tabs 1 wide, as a font's records of no width stand for missing glyphs;
// line height 16, base 12) for code points 9, 32 to 126 and
// U+4E00, one texture page, in the handle table as `name`.
inline Font* MakeLayoutFont(HandleBase& handle, const char* name = "layout_test.font") {
    auto* font = new Font();
    font->mName = String(name);
    font->mbUnicode = true;
    font->mHeight = 16.0f;
    font->mBase = 12.0f;
    font->mBasePointSize = 16.0f;
    const auto add = [&](uint32_t c) {
        Font::GlyphInfo g;
        g.mGlyph = {float(c % 16) / 16.0f, float(c % 16 + 1) / 16.0f, 0.0f, 1.0f};
        g.mWidth = c == ' ' || c == '\t' ? 1.0f : 8.0f;
        g.mHeight = 12.0f;
        g.mXOffset = 1.0f;
        g.mYOffset = 2.0f;
        g.mXAdvance = 10.0f;
        font->mGlyphInfo[c] = g;
    };
    add('\t');
    for (uint32_t c = 32; c < 127; ++c)
        add(c);
    add(0x4E00);
    font->mTexturePages.AddDefault();
    const Symbol recordName(name);
    HandleObjectTable::AddCacheObject(handle, font, GetMetaClassDescription<Font>(), true, &recordName);
    return font;
}

// The start of a fuzz target over the markup layout: the engine types, the
// main thread and the handle table, then the prebuilt font as `name` for the
// whole run, its record and the font let go at exit.
inline const HandleBase& StartFuzzingWithLayoutFont(const char* name) {
    static HandleBase font;
    Meta::RegisterEngineTypes();
    Thread::InitMainThread();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
    MakeLayoutFont(font, name);
    std::atexit([] {
        HandleObjectInfo* info = font.GetObjectInfo();
        font.Clear();
        if (info) info->Unload();
    });
    return font;
}

}  // namespace rendertexttest

namespace rendertexttest {

// Geometry into plain memory.
class VectorTarget final : public TextGeometryTarget {
public:
    // Like frame memory, the vertices are not cleared between builds.
    float* MapGlyphVertices(uint32_t vertices) override {
        mGlyphs.resize(size_t(vertices) * 5);
        return mGlyphs.data();
    }
    float* MapBackgroundVertices() override {
        mBackground.assign(24, 0.0f);
        return mBackground.data();
    }
    std::vector<float> mGlyphs, mBackground;
};

}  // namespace rendertexttest
