// The text object's layout: character reading, break opportunities,
// measures, pages, reveal, glyph quads and the background box.
#include "gameengine/render/text/rendertextlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/render/base/renderlog.h"

namespace {

bool gRenderEmptyChars = false;

bool IsLineBreak(uint32_t c) { return c == '\n' || c == '\r'; }
bool IsBreakSpace(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Characters that may not start a line: closing punctuation, small kana,
// iteration marks.
constexpr uint32_t kNoStart[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x00BB, 0x2010, 0x2013, 0x2014, 0x2015,
    0x2019, 0x201D, 0x2025, 0x2026, 0x203C, 0x2047, 0x2048, 0x2049, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B,
    0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x3033, 0x3034, 0x3035, 0x303B, 0x3041,
    0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x30A0, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC,
    0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF1A, 0xFF1F, 0xFF5D, 0xFF60};
// Characters that may not end a line: opening brackets and quotes.
constexpr uint32_t kNoEnd[] = {0x0028, 0x005B, 0x00AB, 0x2014, 0x2015, 0x2018, 0x201C, 0x2025,
                               0x2026, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016,
                               0x3018, 0x301D, 0x3033, 0x3034, 0x3035, 0xFF08, 0xFF5B, 0xFF5F};

template <size_t N>
bool InSorted(const uint32_t (&set)[N], uint32_t c) {
    return std::binary_search(set, set + N, c);
}

bool CanBreakBetween(uint32_t a, uint32_t b) {
    if (IsBreakSpace(b)) return true;
    if (a <= 0xFF && b <= 0xFF) return false;
    if (InSorted(kNoStart, b) || (b >= 0x31F0 && b <= 0x31FF)) return false;
    if (InSorted(kNoEnd, a)) return false;
    return true;
}

// One UTF-8 sequence from the lead byte at `pos` (at least 0x80); code point
// 0 and one byte for a rejected one.
uint32_t DecodeUtf8(const uint8_t* s, size_t n, size_t pos, size_t* next) {
    const uint8_t* cursor = s + pos;
    uint32_t value = 0;
    if (Utf8DecodeNext(cursor, s + n, value) != eUtf8Decode_Ok) {
        *next = pos + 1;
        return 0;
    }
    *next = size_t(cursor - s);
    return value;
}

// What a build's character is, besides its code point.
enum : uint32_t {
    kCharBreakBefore = 0x1,  // a line may break between the character before it and it
    kCharLineBreak = 0x2,
    kCharBreakSpace = 0x4,
    kCharDrawn = 0x8,        // its glyph has a width, or empty glyphs take part
    kCharQuad = 0x10,        // drawn and not a space: it writes a quad
    kCharBreakAfter = 0x20,  // a line may break between it and the next character
    kCharKnown = 0x80,       // of the first 256: its glyph record is taken for this build (read nowhere else)
};

uint32_t CharKind(uint32_t c, const TextFont::GlyphInfo& g, bool emptyChars) {
    uint32_t kind = 0;
    if (IsLineBreak(c)) kind |= kCharLineBreak;
    // A line may break before any break space, whatever comes before it.
    if (IsBreakSpace(c)) kind |= kCharBreakSpace | kCharBreakBefore;
    if (g.mWidth > 0.0f || emptyChars) kind |= c != ' ' ? kCharDrawn | kCharQuad : kCharDrawn;
    return kind;
}

// A character of a build, read once: its code point, its glyph record (an
// index into the build's records), what kind of character it is, its advance
// and, after a break opportunity, the width of the word that starts at it
// (NaN: measured when asked).
struct BuildChar {
    uint32_t mCode;
    uint32_t mGlyphKind;  // glyph record << 8 | kind
    float mAdvance;
    float mWordWidth;
    uint32_t Kind() const { return mGlyphKind & 0xFF; }
    uint32_t Glyph() const { return mGlyphKind >> 8; }
};

// A glyph record of a build with its quad's texture coordinates, the
// vertices' floats laid out as written, 0 in place of positions and z.
struct BuildGlyph {
    TextFont::GlyphInfo mInfo;
    alignas(16) float mQuadCoords[4 * RenderTextLayout::kGlyphFloats];
    void Take(const TextFont::GlyphInfo& g) {
        mInfo = g;
        // Top-left, bottom-left, bottom-right, top-right.
        const float coords[4 * RenderTextLayout::kGlyphFloats] = {
            0, 0, 0, g.mLeft,  g.mTop,    0, 0, 0, g.mLeft,  g.mBottom,
            0, 0, 0, g.mRight, g.mBottom, 0, 0, 0, g.mRight, g.mTop};
        std::copy(std::begin(coords), std::end(coords), mQuadCoords);
    }
};

struct WideGlyphSlot {
    uint32_t mKey;  // code point + 1; 0: free
    uint32_t mIndex;
};

// A glyph the placing walk of a build gave a quad: its record, its character
// on the page and its pen position.
struct PlacedGlyph {
    uint32_t mGlyph;
    uint32_t mChar;
    float mX, mY;
};

}  // namespace

// A build's arrays, kept from build to build: characters, glyph records (the
// first 256 by code point, taken when first met, then the others in the order
// met), the kind and advance of each of the first 256, the open-addressed
// table of the others' code points, the placed glyphs. Builds run on the main
// thread one at a time, so the layouts of a thread share one; a build within a
// build (a font's call building another text) takes one of its own.
struct RenderTextLayout::BuildScratch {
    std::vector<BuildChar> mChars;
    std::vector<BuildGlyph> mGlyphs;
    std::vector<uint8_t> mLatinKinds;
    std::vector<float> mLatinAdvances;
    std::vector<WideGlyphSlot> mWideGlyphSlots;
    std::vector<PlacedGlyph> mPlaced;
    bool mbInUse = false;
};

// The text as it stands: byte positions, characters decoded as they are read
// (the last peeked one kept), glyph records from the font at size 1.0.
class RenderTextLayout::TextChars {
public:
    TextChars(const RenderTextLayout& layout, const String& text) : mLayout(layout), mText(text) {}
    size_t End() const { return mText.size(); }
    uint32_t Read(size_t pos, size_t* next) const {
        if (pos == mPeekPos) {
            *next = mPeekNext;
            return mPeekChar;
        }
        return mLayout.ReadChar(mText, pos, next);
    }
    // The character at `pos` (before the end).
    uint32_t Peek(size_t pos) const {
        mPeekPos = pos;
        mPeekChar = mLayout.ReadChar(mText, pos, &mPeekNext);
        return mPeekChar;
    }
    float Advance(size_t, uint32_t c) const { return mLayout.Advance(c); }
    // A break opportunity between `c` at `pos` and the character after it.
    bool BreaksAfter(size_t, uint32_t c, uint32_t following) const { return CanBreakBetween(c, following); }
    float NextWord(size_t pos) const {
        return mLayout.mpLayoutFont ? mLayout.MeasureWordOf(*this, pos) : 0.0f;
    }

private:
    const RenderTextLayout& mLayout;
    const String& mText;
    mutable size_t mPeekPos = SIZE_MAX, mPeekNext = 0;
    mutable uint32_t mPeekChar = 0;
};

// A build's characters as ReadBuildChars left them: character indices, each
// word measured once.
class RenderTextLayout::BuildChars {
public:
    BuildChars(const RenderTextLayout& layout, BuildChar* chars, size_t count)
        : mLayout(layout), mpChars(chars), mCount(count) {}
    size_t End() const { return mCount; }
    uint32_t Read(size_t pos, size_t* next) const {
        *next = pos + 1;
        return mpChars[pos].mCode;
    }
    uint32_t Peek(size_t pos) const { return mpChars[pos].mCode; }
    float Advance(size_t pos, uint32_t) const { return mpChars[pos].mAdvance; }
    bool BreaksAfter(size_t pos, uint32_t, uint32_t) const {
        return (mpChars[pos].Kind() & kCharBreakAfter) != 0;
    }
    float NextWord(size_t pos) const {
        float& width = mpChars[pos].mWordWidth;
        if (std::isnan(width)) width = mLayout.MeasureWordOf(*this, pos);
        return width;
    }
    const BuildChar* Data() const { return mpChars; }

private:
    const RenderTextLayout& mLayout;
    BuildChar* mpChars;
    size_t mCount;
};

namespace {

// Skips the tabs, line feeds, carriage returns and spaces from `pos` on,
// counting them in `count`.
template <class Chars>
size_t SkipBreakSpaces(const Chars& chars, size_t pos, int32_t* count) {
    while (pos < chars.End()) {
        size_t next = 0;
        if (!IsBreakSpace(chars.Read(pos, &next))) break;
        pos = next;
        if (count) ++*count;
    }
    return pos;
}

// The page table, taking the text's characters one by one: a line ends
// where the next word does not fit (its width doubled for a centred text) or
// before a line break, the break spaces after it skipped; every `lines`
// lines a page.
template <class Chars>
class PageBreaks {
public:
    PageBreaks(const Chars& chars, uint32_t flags, float width, int32_t lines, DCArray<int32_t>& starts)
        : mChars(chars),
          mStarts(starts),
          mWidth(width),
          mLines(lines),
          mbWrapping((flags & eTextFlag_Wrap) != 0),
          mbCentred((flags & eTextFlag_Centered) != 0) {
        mStarts.Clear();
        mStarts.PushBack(0);
    }
    // The character `c` at `pos`, the next one at `next`.
    void Take(size_t pos, uint32_t c, size_t next) {
        ++mConsumed;
        if (pos < mSkipEnd) return;
        mSum += mChars.Advance(pos, c);
        if (next >= mChars.End() || !mbWrapping) return;
        const uint32_t following = mChars.Peek(next);
        if (!mChars.BreaksAfter(pos, c, following)) return;
        float w = mChars.NextWord(next);
        if (mbCentred) w *= 2.0f;
        if (!(w + mSum > mWidth) && !IsLineBreak(following)) return;
        int32_t skipped = 0;
        mSkipEnd = SkipBreakSpaces(mChars, next, &skipped);
        if (++mLine == mLines) {
            mStarts.PushBack(mConsumed + skipped);
            mLine = 0;
        }
        mSum = 0.0f;
    }
    // The same for a character after which no line may break.
    void TakeInWord(size_t pos, float advance) {
        ++mConsumed;
        if (pos >= mSkipEnd) mSum += advance;
    }
    // After the last character: the character count ends the table.
    void Finish() { mStarts.PushBack(mConsumed); }

private:
    const Chars& mChars;
    DCArray<int32_t>& mStarts;
    float mWidth;
    int32_t mLines;
    bool mbWrapping, mbCentred;
    float mSum = 0.0f;
    int32_t mLine = 0, mConsumed = 0;
    size_t mSkipEnd = 0;
};

// The line breaks the height measure counts, taking the text's characters
// one by one: where the next word does not fit (wrapping) and at line
// breaks, up to the line limit.
template <class Chars>
class HeightBreaks {
public:
    HeightBreaks(const Chars& chars, uint32_t flags, float width, int32_t lines)
        : mChars(chars), mWidth(width), mLast(lines - 1), mbWrapping((flags & eTextFlag_Wrap) != 0) {}
    // False when the count stops at the line limit.
    bool Take(size_t pos, uint32_t c, size_t next) {
        if (mbWrapping) {
            mSum += mChars.Advance(pos, c);
            if (next < mChars.End() && mChars.BreaksAfter(pos, c, mChars.Peek(next)) &&
                mChars.NextWord(next) + mSum > mWidth)
                return Break();
        }
        return !IsLineBreak(c) || Break();
    }
    // The same for a character after which no line may break and that is no line break.
    void TakeInWord(float advance) {
        if (mbWrapping) mSum += advance;
    }
    int32_t Breaks() const { return mBreaks; }

private:
    bool Break() {
        if (mBreaks == mLast) return false;
        ++mBreaks;
        mSum = 0.0f;
        return true;
    }
    const Chars& mChars;
    float mWidth;
    int32_t mLast;
    bool mbWrapping;
    float mSum = 0.0f;
    int32_t mBreaks = 0;
};

}  // namespace

RenderTextLayout::RenderTextLayout() : mTexturePageIndexEnds(4, 0) {}
RenderTextLayout::~RenderTextLayout() = default;

void GrowTextBoxToMinimum(uint32_t flags, float minWidth, float minHeight, float& minX, float& maxX, float& minY,
                          float& maxY) {
    if (maxX - minX < minWidth) {
        if (flags & eTextFlag_Left) {
            maxX = minWidth;
        } else if (flags & eTextFlag_Centered) {
            maxX = minWidth / 2.0f;
            minX = -minWidth / 2.0f;
        } else {
            minX = maxX - minWidth;
        }
    }
    if (maxY - minY < minHeight) {
        if (flags & eTextFlag_Top) {
            minY = maxY - minHeight;
        } else if (flags & eTextFlag_Bottom) {
            maxY = minHeight;
        } else {
            const float grow = (minHeight - (maxY - minY)) / 2.0f;
            minY -= grow;
            maxY += grow;
        }
    }
}

void RenderTextLayout::SetRenderEmptyChars(bool on) { gRenderEmptyChars = on; }
bool RenderTextLayout::GetRenderEmptyChars() { return gRenderEmptyChars; }

uint32_t RenderTextLayout::ReadCharSlow(const String& text, size_t pos, size_t* next) const {
    const size_t n = text.size();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    *next = pos + 1;
    if (pos >= n) return 0;
    if (s[pos] < 0x80 || !IsUnicode()) return s[pos];
    return DecodeUtf8(s, n, pos, next);
}

int32_t RenderTextLayout::CountChars(const String& text) const {
    int32_t count = 0;
    for (size_t pos = 0, next = 0; pos < text.size(); pos = next, ++count)
        ReadChar(text, pos, &next);
    return count;
}

bool RenderTextLayout::CanBreakLineBetween(uint32_t a, uint32_t b) { return CanBreakBetween(a, b); }

float RenderTextLayout::GetLineHeight() const {
    return mpLayoutFont ? mpLayoutFont->GetLineHeight(1.0f) : 0.0f;
}

template <class Chars>
float RenderTextLayout::MeasureWordOf(const Chars& chars, size_t pos) const {
    float sum = 0.0f;
    bool seenWord = false, hasPrevious = false;
    uint32_t previous = 0;
    size_t previousPos = 0;
    for (size_t next = 0; pos < chars.End(); pos = next) {
        const uint32_t c = chars.Read(pos, &next);
        if (c != ' ') seenWord = true;
        if (seenWord && hasPrevious && previous != 0 && chars.BreaksAfter(previousPos, previous, c)) break;
        sum += chars.Advance(pos, c);
        previous = c;
        previousPos = pos;
        hasPrevious = true;
    }
    return sum;
}

float RenderTextLayout::MeasureNextWord(const String& text, size_t pos) const {
    return TextChars(*this, text).NextWord(pos);
}

template <class Chars>
float RenderTextLayout::MeasureLineOf(const Chars& chars, size_t pos) const {
    const float W = mWrapWidth;
    const bool wrapping = Wrapping();
    float sum = 0.0f;
    for (size_t next = 0; pos < chars.End(); pos = next) {
        const uint32_t c = chars.Read(pos, &next);
        if (wrapping) {
            if (next >= chars.End()) {
                if (sum > W) break;
            } else if (chars.BreaksAfter(pos, c, chars.Peek(next))) {
                if (chars.NextWord(next) + sum > W) break;
            } else if (sum > W) {
                break;
            }
        }
        if (IsLineBreak(c)) break;
        sum += chars.Advance(pos, c);
    }
    return sum;
}

float RenderTextLayout::MeasureLine(const String& text, size_t pos) const {
    if (!mpLayoutFont) return 0.0f;
    return MeasureLineOf(TextChars(*this, text), pos);
}

float RenderTextLayout::MeasureHeight(const String& text) const {
    if (!mpLayoutFont) return 0.0f;
    const TextChars chars(*this, text);
    HeightBreaks<TextChars> height(chars, mFlags, mWrapWidth, mMaxLines);
    for (size_t pos = 0, next = 0; pos < chars.End(); pos = next) {
        const uint32_t c = chars.Read(pos, &next);
        if (!height.Take(pos, c, next)) break;
    }
    return GetLineHeight() * float(height.Breaks() - 1);
}

void RenderTextLayout::BuildPages(const String& text) {
    ++mLayoutRevision;
    const TextChars chars(*this, text);
    PageBreaks<TextChars> pages(chars, mFlags, mWrapWidth, mMaxLines, mPageStarts);
    for (size_t pos = 0, next = 0; pos < chars.End(); pos = next) {
        const uint32_t c = chars.Read(pos, &next);
        pages.Take(pos, c, next);
    }
    pages.Finish();
}

float TextRevealFraction(float percent, const PlaybackController* c) {
    if (percent < 1.0f) return std::clamp(percent + 1e-6f, 0.0f, 1.0f);
    if (c && c->GetLength() > 0.75f) return std::clamp(c->GetTime() / (c->GetLength() - 0.75f), 0.0f, 1.0f);
    return 1.0f;
}

void TextJumpControllerTo(PlaybackController* controller, float fraction) {
    if (!controller) return;
    const float delta = controller->GetLength() * fraction - controller->GetTime();
    Ptr<PlaybackController> root = controller->GetRootController();
    PlaybackController* target = root ? root.get() : controller;
    target->SetTime(std::min(target->GetTime() + delta, target->GetLength()));
    target->SetFlags(PlaybackController::eTimeSetDirectly);
}

float RenderTextLayout::GetRevealFraction() const {
    return TextRevealFraction(mPercentToDisplay, mpPlaybackController.get());
}

int32_t RenderTextLayout::ComputeProgressPage(const String& text) {
    if (!mpPlaybackController) return 0;
    if (mPageStarts.IsEmpty()) BuildPages(text);
    return ProgressPageOf(CountChars(text));
}

// The progress page of a text of `count` characters by the page table (a controller set).
int32_t RenderTextLayout::ProgressPageOf(int32_t count) const {
    const int32_t entries = mPageStarts.GetSize();
    if (count <= 0 || entries < 2) return 0;
    const float f = GetRevealFraction();
    int32_t i = 0;
    while (i < entries && !(float(mPageStarts[i]) / float(count) > f))
        ++i;
    const int32_t page = i >= 2 ? i - 1 : 0;
    return std::min(page, entries - 2);
}

int32_t RenderTextLayout::CountRevealedGlyphs(const String& text, int32_t texturePage) const {
    const int64_t n = CountRevealedChars(text);
    int32_t revealed = 0;
    for (int64_t k = 0; k < n; ++k)
        if (mCharTexturePages[size_t(k)] == texturePage) ++revealed;
    return revealed;
}

void RenderTextLayout::CountRevealedGlyphsByPage(const String& text, int32_t* counts, int32_t pages) const {
    for (int32_t p = 0; p < pages; ++p)
        counts[p] = 0;
    const int64_t n = CountRevealedChars(text);
    const bool whole = n == int64_t(mCharTexturePages.size());
    if (whole && mTotalsBuild == mGeometryBuilds && pages <= int32_t(mPageGlyphTotals.size())) {
        for (int32_t p = 0; p < pages && p < int32_t(mPageGlyphTotals.size()); ++p)
            counts[p] = mPageGlyphTotals[size_t(p)];
        return;
    }
    for (int64_t k = 0; k < n; ++k) {
        const int32_t page = mCharTexturePages[size_t(k)];
        if (page >= 0 && page < pages) ++counts[page];
    }
    if (whole) {
        mPageGlyphTotals.assign(counts, counts + pages);
        mTotalsBuild = mGeometryBuilds;
    }
}

int64_t RenderTextLayout::CountRevealedChars(const String& text) const {
    const int32_t entries = mPageStarts.GetSize();
    if (mCurPage < 0 || mCurPage + 1 >= entries) return 0;
    const int32_t first = mPageStarts[mCurPage], end = mPageStarts[mCurPage + 1];
    int64_t n = end - first;
    // A fraction of 1 (the whole page) also when nothing limits the reveal.
    const float f = GetRevealFraction();
    if (f >= 0.0f && f < 1.0f) {
        const int32_t count = CountChars(text);
        if (count <= 0 || end <= first) return 0;
        const float s = float(first) / float(count), e = float(end) / float(count);
        const float shown = std::trunc((f - s) / (e - s) * mPlaybackSpeed * float(n));
        n = std::min<int64_t>(n, shown < 0.0f ? 0 : shown > float(n) ? n : int64_t(shown));
    }
    return std::min<int64_t>(n, int64_t(mCharTexturePages.size()));
}

template <class Chars>
float RenderTextLayout::LineStartOf(const Chars& chars, size_t pos) const {
    if (mFlags & eTextFlag_Left) return 0.0f;
    if (mFlags & eTextFlag_Centered) return -0.5f * MeasureLineOf(chars, pos);
    return -MeasureLineOf(chars, pos);
}

float RenderTextLayout::LineStart(const String& text, size_t pos) const {
    if (mFlags & eTextFlag_Left) return 0.0f;
    if (mFlags & eTextFlag_Centered) return -0.5f * MeasureLine(text, pos);
    return -MeasureLine(text, pos);
}

uint32_t RenderTextLayout::TakeLatinGlyph(BuildScratch& scratch, RenderFrame* frame, uint32_t c) {
    scratch.mGlyphs[c].Take(mpLayoutFont->GetGlyphPageTexture(frame, c, 1.0f));
    const TextFont::GlyphInfo& g = scratch.mGlyphs[c].mInfo;
    scratch.mLatinAdvances[c] = g.mXAdvance * mKerning;
    scratch.mLatinKinds[c] = uint8_t(CharKind(c, g, gRenderEmptyChars) | kCharKnown);
    return scratch.mLatinKinds[c];
}

uint32_t RenderTextLayout::WideGlyphIndex(BuildScratch& scratch, RenderFrame* frame, uint32_t c) {
    std::vector<WideGlyphSlot>& slots = scratch.mWideGlyphSlots;
    std::vector<BuildGlyph>& glyphs = scratch.mGlyphs;
    size_t mask = slots.size() - 1;
    size_t slot = (c * 2654435761u) & mask;
    for (; slots[slot].mKey != 0; slot = (slot + 1) & mask)
        if (slots[slot].mKey == c + 1) return slots[slot].mIndex;
    const auto index = uint32_t(glyphs.size());
    glyphs.emplace_back().Take(mpLayoutFont->GetGlyphPageTexture(frame, c, 1.0f));
    slots[slot] = {c + 1, index};
    // At most half full: twice the slots, every code point placed again.
    if (2 * (glyphs.size() - 256) > slots.size()) {
        std::vector<WideGlyphSlot> grown(2 * slots.size(), WideGlyphSlot{0, 0});
        mask = grown.size() - 1;
        for (const WideGlyphSlot& s : slots) {
            if (s.mKey == 0) continue;
            size_t k = ((s.mKey - 1) * 2654435761u) & mask;
            while (grown[k].mKey != 0)
                k = (k + 1) & mask;
            grown[k] = s;
        }
        slots.swap(grown);
    }
    return index;
}

size_t RenderTextLayout::ReadBuildChars(BuildScratch& scratch, RenderFrame* frame, const String& text) {
    // Glyph records are taken once per build: the font's answers hold for the frame.
    if (scratch.mGlyphs.size() < 256) {
        scratch.mGlyphs.resize(256);
        scratch.mLatinKinds.resize(256);
        scratch.mLatinAdvances.resize(256);
        scratch.mWideGlyphSlots.assign(64, WideGlyphSlot{0, 0});
    }
    std::fill(scratch.mLatinKinds.begin(), scratch.mLatinKinds.end(), uint8_t(0));
    if (scratch.mGlyphs.size() > 256) {
        scratch.mGlyphs.resize(256);
        std::fill(scratch.mWideGlyphSlots.begin(), scratch.mWideGlyphSlots.end(), WideGlyphSlot{0, 0});
    }
    // At most one character a byte; the array only grows.
    const size_t bytes = text.size();
    if (scratch.mChars.size() < bytes) scratch.mChars.resize(bytes);
    BuildChar* out = scratch.mChars.data();
    const uint8_t* latinKinds = scratch.mLatinKinds.data();
    const float* latinAdvances = scratch.mLatinAdvances.data();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const bool unicode = mpLayoutFont->IsUnicode();
    // The word that starts at the last break opportunity is measured as the
    // text is read: it ends at the first break opportunity after a character
    // other than a space (not after code point 0). Where another starts
    // before it ends (in a run of spaces) it is left to be measured when asked.
    const float unmeasured = std::nanf("");
    size_t word = SIZE_MAX;
    float wordWidth = 0.0f;
    bool wordSeen = false;
    size_t n = 0;
    uint32_t previous = 0;
    for (size_t pos = 0; pos < bytes; ++n) {
        // The rare paths (multi-byte sequences, code points from 256 on, glyph
        // records not yet taken) are marked so: the common one keeps its state in registers.
        uint32_t c = s[pos];
        if (c < 0x80 || !unicode) [[likely]] {
            ++pos;
        } else {
            size_t after = 0;
            c = DecodeUtf8(s, bytes, pos, &after);
            pos = after;
        }
        uint32_t glyph = c, kind;
        float advance;
        if (c < 256) [[likely]] {
            kind = latinKinds[c];
            if (!(kind & kCharKnown)) [[unlikely]]
                kind = TakeLatinGlyph(scratch, frame, c);
            advance = latinAdvances[c];
        } else {
            glyph = WideGlyphIndex(scratch, frame, c);
            const TextFont::GlyphInfo& g = scratch.mGlyphs[glyph].mInfo;
            kind = CharKind(c, g, gRenderEmptyChars);
            advance = g.mXAdvance * mKerning;
        }
        // Below 256 both, only a break space allows a break before it (its kind says so).
        if ((previous | c) > 0xFF) [[unlikely]]
            if (CanBreakBetween(previous, c)) kind |= kCharBreakBefore;
        // The word width only where a word starts (below).
        out[n].mCode = c, out[n].mGlyphKind = glyph << 8 | kind, out[n].mAdvance = advance;
        if (kind & kCharBreakBefore) {
            if (n > 0) out[n - 1].mGlyphKind |= kCharBreakAfter;
            if (word != SIZE_MAX)
                out[word].mWordWidth = previous != 0 && (wordSeen || c != ' ') ? wordWidth : unmeasured;
            word = n;
            wordWidth = 0.0f;
            wordSeen = false;
        }
        wordWidth += advance;
        wordSeen |= c != ' ';
        previous = c;
    }
    if (word != SIZE_MAX) out[word].mWordWidth = wordWidth;
    return n;
}

// The page table and the line breaks of the height measure (for the block
// start; none counted for a top-aligned text) in one walk.
int32_t RenderTextLayout::BuildPagesAndHeight(const BuildChars& read) {
    ++mLayoutRevision;
    PageBreaks<BuildChars> pages(read, mFlags, mWrapWidth, mMaxLines, mPageStarts);
    HeightBreaks<BuildChars> height(read, mFlags, mWrapWidth, mMaxLines);
    bool counting = !(mFlags & eTextFlag_Top);
    const BuildChar* all = read.Data();
    const size_t n = read.End();
    for (size_t pos = 0; pos < n; ++pos) {
        const BuildChar& ch = all[pos];
        if (!(ch.Kind() & (kCharBreakAfter | kCharLineBreak))) [[likely]] {
            pages.TakeInWord(pos, ch.mAdvance);
            if (counting) height.TakeInWord(ch.mAdvance);
            continue;
        }
        pages.Take(pos, ch.mCode, pos + 1);
        if (counting) counting = height.Take(pos, ch.mCode, pos + 1);
    }
    pages.Finish();
    return height.Breaks();
}

void RenderTextLayout::BuildGeometry(RenderFrame* frame, const String& text, TextGeometryTarget* target) {
    mbLayoutDirty = false;
    mBuildStamp = int32_t(GameEngine::GetFrameNumber());
    ++mGeometryBuilds;
    ++mLayoutRevision;
    if (!mpLayoutFont) return;
    thread_local BuildScratch shared;
    std::unique_ptr<BuildScratch> nested;
    BuildScratch* scratch = &shared;
    if (shared.mbInUse) [[unlikely]] {
        nested = std::make_unique<BuildScratch>();
        scratch = nested.get();
    }
    struct InUse {
        bool& inUse;
        explicit InUse(bool& flag) : inUse(flag) { inUse = true; }
        ~InUse() { inUse = false; }
    } inUse(scratch->mbInUse);
    const size_t n = ReadBuildChars(*scratch, frame, text);
    const BuildChars read(*this, scratch->mChars.data(), n);
    const int32_t heightBreaks = BuildPagesAndHeight(read);
    const bool background = (mFlags & eTextFlag_Background) != 0;
    if (n == 0 && !background) return;
    mCurPage = mpPlaybackController ? ProgressPageOf(int32_t(n)) : 0;
    const float R = GetLineHeight();
    mCharTexturePages.clear();
    // The glyphs' extent.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (n > 0 && mCurPage + 1 < mPageStarts.GetSize())
        WriteGlyphs(read, *scratch, R, heightBreaks, target, minX, maxX, minY, maxY);
    float f = 0.0f, e = 0.0f;
    if (background) {
        GrowTextBoxToMinimum(mFlags, mMinWidth, mMinHeight, minX, maxX, minY, maxY);
        f = mExtrudeX;
        e = mExtrudeY;
        if (float* v = target ? target->MapBackgroundVertices() : nullptr) {
            const float x0 = minX, x1 = maxX, y0 = minY, y1 = maxY;
            const float quads[24] = {x0 - f, y1, x0 - f, y0,     x0,     y1 + e, x0,     y1,
                                     x0,     y0, x0,     y0 - e, x1,     y1 + e, x1,     y1,
                                     x1,     y0, x1,     y0 - e, x1 + f, y1,     x1 + f, y0};
            std::copy(quads, quads + 24, v);
        }
    }
    mBounds[0] = minX - f;
    mBounds[1] = minY - e;
    mBounds[2] = maxX + f;
    mBounds[3] = maxY + e;
}

// The current page's quads. One walk places the glyphs (pen positions, line
// breaks, the glyphs' extent); the quads are then written texture
// page by texture page so that each texture's quads are contiguous.
void RenderTextLayout::WriteGlyphs(const BuildChars& chars, BuildScratch& scratch, float R,
                                   int32_t heightBreaks, TextGeometryTarget* target, float& boxMinX,
                                   float& boxMaxX, float& boxMinY, float& boxMaxY) {
    const size_t n = chars.End();
    const int32_t start = mPageStarts[mCurPage];
    const int32_t count = std::max(0, mPageStarts[mCurPage + 1] - start);
    const uint32_t quads = std::min<uint32_t>(uint32_t(count), kMaxGlyphQuads);
    mGlyphVertexCount = 4 * quads;
    float* out = target ? target->MapGlyphVertices(mGlyphVertexCount) : nullptr;
    // The page run table follows the font's pages (at least four entries).
    const int32_t pages = std::max(1, mpLayoutFont->GetPageCount());
    mTexturePageIndexEnds.assign(size_t(std::max(4, pages)), 0);
    mCharTexturePages.assign(size_t(count), -1);

    // The placing walk over the page's characters (its count from its start, within the text).
    const size_t first = std::min(size_t(start), n), end = std::min(n, first + size_t(count));
    if (scratch.mPlaced.size() < end - first) scratch.mPlaced.resize(end - first);
    PlacedGlyph* placed = scratch.mPlaced.data();
    const BuildChar* const all = chars.Data();
    const BuildChar *const page = all + first, *const pageEnd = all + end;
    const BuildGlyph* glyphs = scratch.mGlyphs.data();
    const bool wrapping = Wrapping(), centred = (mFlags & eTextFlag_Centered) != 0;
    const float limit = (mFlags & eTextFlag_Right) ? 0.0f : mWrapWidth;
    const float lineStep = R * mLeading;
    const int32_t lastLine = mMaxLines - 1;
    float y;
    if (mFlags & eTextFlag_Top)
        y = -R;
    else if (mFlags & eTextFlag_Bottom)
        y = R * float(heightBreaks - 1) + R;
    else
        y = 0.5f * (R * float(heightBreaks - 1));
    float x = LineStartOf(chars, first);
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    int32_t lines = 0;
    PlacedGlyph* q = placed;
    for (const BuildChar *ch = page, *next = page; ch < pageEnd; ch = next) {
        const uint32_t kind = ch->Kind();
        next = ch + 1;
        if (kind & kCharLineBreak) {
            x = LineStartOf(chars, size_t(next - all));
            y -= lineStep;
            continue;
        }
        if (kind & kCharDrawn) {
            const uint32_t glyph = ch->Glyph();
            if (kind & kCharQuad) *q++ = {glyph, uint32_t(ch - page), x, y};
            minX = std::min(minX, x);
            x += ch->mAdvance;
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y + glyphs[glyph].mInfo.mHeight);
        }
        if (!wrapping) continue;
        const float I = centred ? 2.0f * x : x;
        if (kind & kCharBreakAfter) {
            float w = chars.NextWord(size_t(next - all));
            if (centred) w *= 2.0f;
            if (!(limit < w + I)) continue;
            next = all + SkipBreakSpaces(chars, size_t(next - all), nullptr);
            if (lines == lastLine) break;
        } else if (limit < I) {
            if (lines == lastLine) break;
            next = all + SkipBreakSpaces(chars, size_t(next - all), nullptr);
        } else {
            continue;
        }
        ++lines;
        x = LineStartOf(chars, size_t(next - all));
        y -= lineStep;
    }
    const size_t placedCount = size_t(q - placed);
    // Handed out one by one: kept apart, the four stay in registers of their own in the walk.
    boxMinX = minX, boxMaxX = maxX, boxMinY = minY, boxMaxY = maxY;

    // The quads, texture page by texture page, as many as the index pattern holds.
    int32_t* charPages = mCharTexturePages.data();
    const float s = mSkew;
#if defined(__SSE2__)
    const __m128 Rs = _mm_set_ss(R), Ss = _mm_set_ss(s);
#endif
    uint32_t written = 0;
    float* v = out;
    bool dropped = false;
    for (int32_t p = 0; p < pages; ++p) {
        for (size_t k = 0; k < placedCount; ++k) {
            const PlacedGlyph& q = placed[k];
            const BuildGlyph& glyph = glyphs[q.mGlyph];
            const TextFont::GlyphInfo& g = glyph.mInfo;
            if (g.mTexturePage != p) continue;
            if (written == quads) {
                dropped = true;
                continue;
            }
            if (v) {
                // Straight into the vertex memory: top-left, bottom-left, bottom-right, top-right.
#if defined(__SSE2__)
                // The positions in the lowest lane (the same single-float
                // operations), packed and shifted into their lanes with zero
                // bits elsewhere, put into the texture coordinates bit by bit:
                // five rows of four floats.
                const __m128 t = _mm_add_ss(_mm_load_ss(&q.mY), Rs);
                const __m128 left = _mm_add_ss(_mm_load_ss(&q.mX), _mm_load_ss(&g.mXOffset));
                const __m128 right = _mm_add_ss(left, _mm_load_ss(&g.mWidth));
                const __m128 top = _mm_sub_ss(t, _mm_load_ss(&g.mYOffset));
                const __m128 bottom =
                    _mm_sub_ss(_mm_sub_ss(t, _mm_load_ss(&g.mHeight)), _mm_load_ss(&g.mYOffset));
                const __m128 tb = _mm_unpacklo_ps(top, bottom);
                const __m128 ys =
                    _mm_shuffle_ps(tb, tb, _MM_SHUFFLE(0, 1, 1, 0));  // top, bottom, bottom, top
                const __m128 xs =
                    _mm_movelh_ps(_mm_unpacklo_ps(_mm_add_ss(left, Ss), _mm_sub_ss(left, Ss)),
                                  _mm_unpacklo_ps(_mm_sub_ss(right, Ss), _mm_add_ss(right, Ss)));
                const __m128i lo = _mm_castps_si128(_mm_unpacklo_ps(xs, ys));  // tl, top, bl, bottom
                const __m128i hi = _mm_castps_si128(_mm_unpackhi_ps(xs, ys));  // br, bottom, tr, top
                const float* coords = glyph.mQuadCoords;
                const auto row = [](__m128i positions, const float* coords) {
                    return _mm_or_ps(_mm_castsi128_ps(positions), _mm_load_ps(coords));
                };
                _mm_storeu_ps(v, row(_mm_move_epi64(lo), coords));
                _mm_storeu_ps(v + 4, row(_mm_slli_si128(_mm_srli_si128(lo, 8), 4), coords + 4));
                _mm_storeu_ps(v + 8, row(_mm_slli_si128(_mm_move_epi64(hi), 8), coords + 8));
                _mm_storeu_ps(v + 12, row(_mm_slli_si128(_mm_srli_si128(hi, 8), 12), coords + 12));
                _mm_storeu_ps(v + 16, row(_mm_srli_si128(hi, 12), coords + 16));
#else
                const float t = q.mY + R;
                const float left = q.mX + g.mXOffset, top = t - g.mYOffset,
                            bottom = t - g.mHeight - g.mYOffset, right = left + g.mWidth;
                const float u0 = g.mLeft, u1 = g.mRight, v0 = g.mTop, v1 = g.mBottom;
                v[0] = left + s, v[1] = top, v[2] = 0, v[3] = u0, v[4] = v0;
                v[5] = left - s, v[6] = bottom, v[7] = 0, v[8] = u0, v[9] = v1;
                v[10] = right - s, v[11] = bottom, v[12] = 0, v[13] = u1, v[14] = v1;
                v[15] = right + s, v[16] = top, v[17] = 0, v[18] = u1, v[19] = v0;
#endif
                v += 4 * kGlyphFloats;
            }
            charPages[q.mChar] = p;
            ++written;
        }
        mTexturePageIndexEnds[size_t(p)] = int32_t(6 * written);
    }
    for (size_t p = size_t(pages); p < mTexturePageIndexEnds.size(); ++p)
        mTexturePageIndexEnds[p] = int32_t(6 * written);
    if (dropped)
        RenderLog(
            "Text: a page of %d characters has more glyphs than the %u a draw holds; the rest is not "
            "drawn",
            count, kMaxGlyphQuads);
}

uint32_t RenderTextLayout::SplitLines(DCArray<String>* out, const String& text) const {
    TextFont* font = mpLayoutFont;
    if (!font) return 1;
    const float W = mWrapWidth;
    const bool centred = (mFlags & eTextFlag_Centered) != 0;
    const float limit = (mFlags & eTextFlag_Right) ? 0.0f : W;
    uint32_t lines = 1;
    String line;
    float x = 0.0f;
    // The line start measured from the character after the one that follows `pos`.
    const auto startAfterNext = [&](size_t pos) {
        size_t after = pos;
        if (pos < text.size()) ReadChar(text, pos, &after);
        return LineStart(text, std::min(after, text.size()));
    };
    for (size_t pos = 0, next = 0; pos < text.size(); pos = next) {
        const uint32_t c = ReadChar(text, pos, &next);
        if (out) line.append(text.data() + pos, std::min(next, text.size()) - pos);
        const TextFont::GlyphInfo g = font->GetGlyph(c, 1.0f);
        if (Wrapping()) {
            size_t after = 0;
            const uint32_t following = next < text.size() ? ReadChar(text, next, &after) : 0;
            if (next < text.size() && CanBreakLineBetween(c, following)) {
                if (limit < MeasureNextWord(text, next) + (centred ? 2.0f * x : x)) {
                    size_t resume = next;
                    while (resume < text.size() && text[resume] == ' ')
                        ++resume;
                    if (resume >= text.size() || int32_t(lines) == mMaxLines - 1) break;
                    ++lines;
                    if (out) out->PushBack(line);
                    line.clear();
                    x = LineStart(text, resume);
                    next = resume;
                    continue;
                }
            } else if (x > W) {
                if (int32_t(lines) == mMaxLines - 1) break;
                ++lines;
                if (out) out->PushBack(line);
                line.clear();
                x = startAfterNext(next);
            }
        }
        if (c == '\t') {
            x += 2.0f * font->GetGlyph(' ', 1.0f).mWidth;
        } else if (IsLineBreak(c)) {
            ++lines;
            if (out) out->PushBack(line);
            line.clear();
            x = startAfterNext(next);
        } else if (g.mWidth > 0.0f || gRenderEmptyChars) {
            x += Advance(c);
        }
    }
    if (out) out->PushBack(line);
    return lines;
}

Utf8DecodeStatus Utf8DecodeNext(const uint8_t*& cursor, const uint8_t* end, uint32_t& codePoint) {
    if (cursor >= end) return eUtf8Decode_NeedMore;
    const uint8_t lead = *cursor;
    size_t length;
    uint32_t value, minimum;
    if (lead < 0x80) {
        length = 1, value = lead, minimum = 0;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return eUtf8Decode_BadLead;
    }
    for (size_t k = 1; k < length; ++k) {
        if (cursor + k >= end) return eUtf8Decode_NeedMore;
        const uint8_t b = cursor[k];
        if (b < 0x80 || b > 0xBF) return eUtf8Decode_Incomplete;
        value = (value << 6) | (b & 0x3Fu);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return eUtf8Decode_BadCodePoint;
    if (value < minimum) return eUtf8Decode_Overlong;
    codePoint = value;
    cursor += length;
    return eUtf8Decode_Ok;
}
