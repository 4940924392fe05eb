// RenderTextLayout: the layout of the text render object: reading the display
// text (UTF-8 or bytes), line-break opportunities (Latin before white space,
// CJK between characters but not before closing punctuation or after opening
// brackets), the width and height measures, the page table, the reveal of a
// page by percent or playback controller, the glyph quads and the bevelled
// background box, and the line split of the line queries. All measures are in
// layout units (glyph metrics at size 1.0). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/render/text/rendertextfont.h"

class PlaybackController;
class RenderFrame;

// One UTF-8 code point from `cursor` (RFC 3629). On success the code point
// is stored and the cursor moves past its sequence; on any failure the
// cursor stays at the lead byte, so the caller decides whether to skip it.
enum Utf8DecodeStatus : int32_t {
    eUtf8Decode_Ok = 0,
    eUtf8Decode_NeedMore = 1,     // the buffer ends inside the sequence (or at the cursor)
    eUtf8Decode_BadLead = 2,      // a continuation byte or 0xF8..0xFF where a sequence starts
    eUtf8Decode_Incomplete = 3,   // a byte that is no continuation byte inside the sequence
    eUtf8Decode_Overlong = 4,     // a value a shorter sequence holds
    eUtf8Decode_BadCodePoint = 5, // past 0x10FFFF, or a surrogate
};
Utf8DecodeStatus Utf8DecodeNext(const uint8_t*& cursor, const uint8_t* end, uint32_t& codePoint);

// Bits of the text objects' mFlags.
enum : uint32_t {
    eTextFlag_Left = 0x1,
    eTextFlag_Centered = 0x2,
    eTextFlag_Right = 0x4,
    eTextFlag_Top = 0x8,
    eTextFlag_Middle = 0x10,
    eTextFlag_Bottom = 0x20,
    eTextFlag_Shadow = 0x40,
    eTextFlag_Background = 0x80,
    eTextFlag_Wrap = 0x100,
    eTextFlag_Confine = 0x200,
    eTextFlag_HorizontalMask = 0x7,
    eTextFlag_VerticalMask = 0x38,
};

// Where a geometry build writes: glyph vertices of five floats (x, y, z, u,
// v; four per quad: top-left, bottom-left, bottom-right, top-right) and the
// 12 background vertices of two floats. Null: nothing written.
class TextGeometryTarget {
public:
    virtual ~TextGeometryTarget() = default;
    virtual float* MapGlyphVertices(uint32_t vertices) = 0;
    virtual float* MapBackgroundVertices() = 0;
};

// The reveal fraction of both text objects: the percent (+ 1e-6) below 1,
// else the controller's time over its length less its last 0.75 seconds,
// else 1; limited to [0, 1].
float TextRevealFraction(float percentToDisplay, const PlaybackController* controller);
// Moves the controller's root (the controller itself without a parent) on by
// length x fraction - time, at most to its length, and marks the time jump.
void TextJumpControllerTo(PlaybackController* controller, float fraction);

// Grows a text's background box to its minimum width and height: rightwards
// from a left-aligned text's origin, around a centred one, else leftwards
// from the right edge; downwards from a top-aligned text's top, upwards from
// a bottom-aligned one's origin, else evenly. Both text objects draw it.
void GrowTextBoxToMinimum(uint32_t flags, float minWidth, float minHeight, float& minX, float& maxX, float& minY,
                          float& maxY);

class RenderTextLayout {
public:
    // The shared quad index pattern holds this many quads: a build writes no more.
    static constexpr uint32_t kMaxGlyphQuads = 16384;
    static constexpr uint32_t kGlyphFloats = 5;
    static constexpr uint32_t kBackgroundVertices = 12;

    RenderTextLayout();
    ~RenderTextLayout();

    // ---- reading ----
    // The character at byte `pos` (code point 0 for a rejected UTF-8
    // sequence, which advances one byte); `next` gets the byte after it.
    uint32_t ReadChar(const String& text, size_t pos, size_t* next) const {
        if (pos < text.size()) {
            const auto b = static_cast<uint8_t>(text.data()[pos]);
            if (b < 0x80) {
                *next = pos + 1;
                return b;
            }
        }
        return ReadCharSlow(text, pos, next);
    }
    int32_t CountChars(const String& text) const;
    static bool CanBreakLineBetween(uint32_t previous, uint32_t next);

    // ---- measures ----
    float MeasureNextWord(const String& text, size_t pos) const;
    float MeasureLine(const String& text, size_t pos) const;
    // R x (lines - 2): the vertical alignment relies on exactly this value.
    float MeasureHeight(const String& text) const;
    float GetLineHeight() const;

    // ---- pages and reveal ----
    void BuildPages(const String& text);
    float GetRevealFraction() const;
    int32_t ComputeProgressPage(const String& text);
    int32_t CountRevealedGlyphs(const String& text, int32_t texturePage) const;
    // The same for texture pages 0 to pages - 1 in one walk.
    void CountRevealedGlyphsByPage(const String& text, int32_t* counts, int32_t pages) const;
    // The current page's characters the reveal shows (bounded by the built ones).
    int64_t CountRevealedChars(const String& text) const;

    // ---- geometry ----
    // Writes the current page's quads and the background box; sets mBounds,
    // mCurPage, mGlyphVertexCount, mCharTexturePages, mTexturePageIndexEnds.
    void BuildGeometry(RenderFrame* frame, const String& text, TextGeometryTarget* target);
    // Line count; with `lines`, each line's text appended.
    uint32_t SplitLines(DCArray<String>* lines, const String& text) const;
    // Counts the page-table and geometry builds: what a build sets stays while it holds.
    uint32_t GetLayoutRevision() const { return mLayoutRevision; }

    // The script switch TextRenderEmptyChars: glyphs of width 0 take part.
    static void SetRenderEmptyChars(bool on);
    // Test double's entry: the engine never asks; tests read the script switch.
    static bool GetRenderEmptyChars();

    // The font the layout reads (resolved by the owner); null: no font.
    TextFont* mpLayoutFont = nullptr;

    uint32_t mFlags = 0;
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 0.0f;
    int32_t mMaxLines = 2;
    int32_t mCurPage = 0;
    int32_t mBuildStamp = -1;
    bool mbLayoutDirty = false;
    uint32_t mGlyphVertexCount = 0;
    float mBounds[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    DCArray<int32_t> mPageStarts;
    Ptr<PlaybackController> mpPlaybackController;
    // Per glyph texture page of the font: the end of its run of indices,
    // cumulative (at least four entries, more for fonts with more pages).
    std::vector<int32_t> mTexturePageIndexEnds;
    std::vector<int32_t> mCharTexturePages;

private:
    // The glyphs of each texture page over the whole built page, worked out
    // at the first count after each build (mGeometryBuilds counts them).
    uint32_t mGeometryBuilds = 0;
    uint32_t mLayoutRevision = 0;
    mutable uint32_t mTotalsBuild = ~0u;
    mutable std::vector<int32_t> mPageGlyphTotals;

    // The two ways the walks read characters: from the text as it stands
    // (byte positions), or from a build's characters (character indices).
    class TextChars;
    class BuildChars;
    // What a build works in, one for all layouts of a thread.
    struct BuildScratch;
    template <class Chars>
    float MeasureWordOf(const Chars& chars, size_t pos) const;
    template <class Chars>
    float MeasureLineOf(const Chars& chars, size_t pos) const;
    template <class Chars>
    float LineStartOf(const Chars& chars, size_t pos) const;

    bool IsUnicode() const { return mpLayoutFont && mpLayoutFont->IsUnicode(); }
    bool Wrapping() const { return (mFlags & eTextFlag_Wrap) != 0; }
    float Advance(uint32_t c) const {
        return mpLayoutFont ? mpLayoutFont->GetGlyph(c, 1.0f).mXAdvance * mKerning : 0.0f;
    }
    uint32_t ReadCharSlow(const String& text, size_t pos, size_t* next) const;
    float LineStart(const String& text, size_t pos) const;
    int32_t ProgressPageOf(int32_t count) const;
    // Reads the text into the scratch's characters (the count returned),
    // taking each glyph record from the font once for the frame.
    size_t ReadBuildChars(BuildScratch& scratch, RenderFrame* frame, const String& text);
    uint32_t TakeLatinGlyph(BuildScratch& scratch, RenderFrame* frame, uint32_t c);
    uint32_t WideGlyphIndex(BuildScratch& scratch, RenderFrame* frame, uint32_t c);
    int32_t BuildPagesAndHeight(const BuildChars& chars);
    // The current page's quads; `heightBreaks` of the height measure.
    void WriteGlyphs(const BuildChars& chars, BuildScratch& scratch, float R, int32_t heightBreaks,
                     TextGeometryTarget* target, float& minX, float& maxX, float& minY, float& maxY);
};
