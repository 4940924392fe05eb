// Test support of the text objects: a font of fixed metrics (every glyph 8 x
// 12 units, advance 10, line height 16; a space has width 0; ideographs from
// U+4E00 on lie on a second glyph page when asked), and a stand-in markup
// layout: every line of the text (split at line feeds) one inline box of one
// glyph per byte, pages of `gLinesPerPage` lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handle.h"
#include "gameengine/render/renderobjects/rendertextfont.h"
#include "gameengine/render/renderobjects/rendertextlayout.h"
#include "gameengine/render/renderobjects/rendertextlinebuilder.h"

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

// A box of `glyphs` glyphs of 10 units each that writes one quad per glyph.
class TestBox final : public IInlineBox {
public:
    explicit TestBox(int32_t glyphs) : mGlyphs(glyphs) {}
    void Emit(RenderFrame*, float x, float baseline, int32_t, int32_t first, float* vertices) override {
        for (int32_t g = 0; g < mGlyphs; ++g) {
            float* v = vertices + size_t(first + g) * 4 * TextGeometry::kGlyphFloats;
            const float l = x + 10.0f * float(g), r = l + 8.0f, t = baseline + 12.0f;
            const float quad[20] = {l, t, 0, 0, 0, l, baseline, 0, 0, 1, r, baseline, 0, 1, 1, r, t, 0, 1, 0};
            for (int k = 0; k < 20; ++k)
                v[k] = quad[k];
        }
        ++gEmits;
    }
    int32_t GetGlyphCount() const override { return mGlyphs; }
    float GetWidth() const override { return 10.0f * float(mGlyphs); }
    int32_t mGlyphs;
    static inline int gEmits = 0;
};

inline int32_t gLinesPerPage = 2;
inline int gLayouts = 0;
// Lines of the text split at line feeds; a line "#<n>" stands for n glyphs.
inline void StandInLayout(TextLineBuilder& b) {
    ++gLayouts;
    const std::string text(b.mText.c_str(), b.mText.size());
    if (text.empty()) return;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    int32_t index = 0;
    for (const std::string& l : lines) {
        if (b.mPages.empty() || int32_t(b.mPages.back().mLines.size()) == gLinesPerPage)
            b.mPages.emplace_back();
        TextLineBuilder::Page& page = b.mPages.back();
        TextLineBuilder::Line line;
        const int32_t glyphs = !l.empty() && l[0] == '#' ? std::stoi(l.substr(1)) : int32_t(l.size());
        line.mGlyphCount = glyphs;
        line.mWidth = 10.0f * float(glyphs) * b.mGlyphScale;
        line.mHeight = 16.0f * b.mGlyphScale;
        line.mBaselineHeight = 4.0f;
        line.mIndex = index++;
        line.mText = String(l.c_str());
        line.mBoxes.push_back(std::make_unique<TestBox>(glyphs));
        page.mHeight += line.mHeight;
        page.mGlyphCount += glyphs;
        page.mLines.push_back(std::move(line));
    }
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
