// TrueTypeCheck: the bounds of a TrueType font's bytes, checked before the
// rasterizer (stb_truetype) reads them. The rasterizer follows the offsets,
// counts and lengths it finds without bounding its reads, so a runtime font
// (whose bytes come from a game archive) runs CheckFont once when it opens
// its data, and CheckGlyph before the rasterizer touches a glyph. A refusal
// names what is wrong, for the font's log line. Works on the bytes alone;
// main thread only, like the font.
#pragma once

#include <cstdint>
#include <map>

class TrueTypeCheck {
public:
    // A composite glyph nests its components at most this deep, counts at
    // most this many components and this many outline points in all.
    static constexpr int32_t kMaxCompositeDepth = 8;
    static constexpr int32_t kMaxComponents = 256;
    static constexpr int32_t kMaxOutlinePoints = 65535;

    // Where the first font's table directory starts: 0 for a single font, the
    // first directory a collection's header names, -1 when the bytes are
    // neither (or the header is cut short).
    static int64_t FirstFontStart(const uint8_t* data, int64_t size);

    // Null when the font at `fontStart` (its table directory) can be opened,
    // else the reason: every table the rasterizer reads lies inside the data
    // and is long enough for what it reads of it; the character map it picks
    // has a known format whose every lookup stays inside it; the glyph
    // locations lie in the glyph table, in order; the horizontal metrics
    // cover every glyph. Fonts without TrueType outlines are refused.
    const char* CheckFont(const uint8_t* data, int64_t size, int64_t fontStart);

    struct Glyph {
        const char* mpRefusal = nullptr;  // null: the rasterizer may read the glyph
        // The largest coordinate magnitude of the outline's points, font units.
        double mExtentX = 0, mExtentY = 0;
    };
    // The glyph index checked once (after CheckFont succeeded): inside the
    // glyph count; its header, contour ends, instructions, flags and
    // coordinates inside its bytes; composites nest a known, small tree of
    // components placed by offsets, whose transformed points stay in range.
    const Glyph& CheckGlyph(uint32_t glyph);


private:
    struct Table {
        int64_t mOffset = 0, mLength = 0;
        bool Found() const { return mOffset > 0; }
    };
    Table Find(const char tag[4]) const;
    const char* CheckCharacterMap(const Table& cmap) const;
    Glyph Examine(uint32_t glyph, int32_t depth, int32_t* components, int32_t* points) const;
    int64_t GlyphStart(uint32_t glyph) const;

    const uint8_t* mpData = nullptr;
    int64_t mSize = 0;
    int64_t mFontStart = 0;
    Table mGlyf, mLoca;
    uint32_t mGlyphCount = 0;
    bool mLongLocations = false;
    std::map<uint32_t, Glyph> mChecked;
};
