// The text object's layout: character reading, break opportunities,
// measures, pages, reveal, glyph quads and the background box.
#include "gameengine/render/renderobjects/rendertextlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/render/renderlog.h"

namespace {

// Shared by every layout. When on, glyphs of zero width are placed and advanced over like others,
// in BuildGeometry and SplitLines alike.
bool gRenderEmptyChars = false;

// Characters are tested singly, so "\r\n" reads as two breaks.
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

// The search is binary, so a code point added to either table must go in at its ascending place;
// out of order, it or its neighbours may not be found.
template <size_t N>
bool InSorted(const uint32_t (&set)[N], uint32_t c) {
    return std::binary_search(set, set + N, c);
}

}  // namespace

// Four zero entries let the page table be indexed before the first build, with every run empty.
RenderTextLayout::RenderTextLayout() : mTexturePageIndexEnds(4, 0) {}
RenderTextLayout::~RenderTextLayout() = default;

// The box grows away from the text's anchor. BuildGeometry passes minX and minY no greater than 0
// and maxX and maxY no less than 0, which the branches that overwrite an edge outright rely on.
void GrowTextBoxToMinimum(uint32_t flags, float minWidth, float minHeight, float& minX, float& maxX, float& minY,
                          float& maxY) {
    if (maxX - minX < minWidth) {
        if (flags & eTextFlag_Left) {
            maxX = minWidth;
        } else if (flags & eTextFlag_Centered) {
            // Both edges are replaced, centring the box on the origin: a minimum of 100 gives -50
            // to 50.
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
            // Vertically centred text gets half the shortfall on each side: -5 to 15 with a
            // minimum of 50 is 30 short, so it becomes -20 to 30.
            const float grow = (minHeight - (maxY - minY)) / 2.0f;
            minY -= grow;
            maxY += grow;
        }
    }
}

void RenderTextLayout::SetRenderEmptyChars(bool on) { gRenderEmptyChars = on; }
bool RenderTextLayout::GetRenderEmptyChars() { return gRenderEmptyChars; }

// Decodes one UTF-8 character. `next` is set to one byte on before anything can fail, so a
// malformed sequence yields 0 and the caller's loop still advances. The bytes E3 81 82 start from
// 3, become 0xC1 and then 0x3042, with `next` three bytes on.
uint32_t RenderTextLayout::ReadCharSlow(const String& text, size_t pos, size_t* next) const {
    const size_t n = text.size();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    *next = pos + 1;
    if (pos >= n) return 0;
    const uint8_t b0 = s[pos];
    // With a font that is not Unicode, a byte is a character by itself, with values up to 255.
    if (b0 < 0x80 || !IsUnicode()) return b0;
    size_t length;
    uint32_t value, minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, value = b0 & 0x1Fu, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, value = b0 & 0x0Fu, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, value = b0 & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text uses up only its first byte; the continuation
    // bytes left are then read as zeros of their own.
    if (n - pos < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = s[pos + k];
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    // Overlong forms, values past the Unicode range and surrogates are rejected.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *next = pos + length;
    return value;
}

// Counts in the unit of mPageStarts: an unreadable byte is one character, just as in the walks
// that build pages and quads.
int32_t RenderTextLayout::CountChars(const String& text) const {
    int32_t count = 0;
    for (size_t pos = 0, next = 0; pos < text.size(); pos = next, ++count)
        ReadChar(text, pos, &next);
    return count;
}

// A break is offered before white space, not after it: 'a' then ' ' may break, ' ' then 'a' may
// not. Two characters up to 0xFF otherwise stay together, so Latin words are kept whole, and the
// tables decide only pairs with a character beyond that range.
bool RenderTextLayout::CanBreakLineBetween(uint32_t a, uint32_t b) {
    if (IsBreakSpace(b)) return true;
    if (a <= 0xFF && b <= 0xFF) return false;
    if (InSorted(kNoStart, b) || (b >= 0x31F0 && b <= 0x31FF)) return false;
    if (InSorted(kNoEnd, a)) return false;
    return true;
}

// The result may refer to the single scratch record, which the next uncached lookup overwrites, so
// a caller must not hold it while looking up another character. During a build, codes below 256
// get a record of their own that lasts until the next build.
const TextFont::GlyphInfo& RenderTextLayout::GlyphSlow(uint32_t c) const {
    if (!mbBuilding || c >= 256) {
        mGlyphScratch = mbBuilding ? mpLayoutFont->GetGlyphPageTexture(mpBuildFrame, c, 1.0f)
                                   : mpLayoutFont->GetGlyph(c, 1.0f);
        return mGlyphScratch;
    }
    if (!mGlyphCached[c]) [[unlikely]] {
        mGlyphCache[c] = mpLayoutFont->GetGlyphPageTexture(mpBuildFrame, c, 1.0f);
        mGlyphCached[c] = 1;
    }
    return mGlyphCache[c];
}

float RenderTextLayout::GetLineHeight() const {
    return mpLayoutFont ? mpLayoutFont->GetLineHeight(1.0f) : 0.0f;
}

// Measures from `pos` to the next break opportunity, leading spaces included: at the start of "
// two three" the result is the width of " two". Callers add this to the line so far to decide on a
// wrap before placing the word.
float RenderTextLayout::MeasureNextWord(const String& text, size_t pos) const {
    if (!mpLayoutFont) return 0.0f;
    // The pages, the height measure and the glyph walk measure the same words.
    const bool memo = mbBuilding && text.data() == mpBuildText && pos < mWordWidths.size();
    // NaN marks a position not yet measured, since 0 is a valid width. The pointer comparison
    // keeps widths of the built text from answering for another string.
    if (memo && !std::isnan(mWordWidths[pos])) return mWordWidths[pos];
    const size_t start = pos;
    float sum = 0.0f;
    bool seenWord = false, hasPrevious = false;
    uint32_t previous = 0;
    for (size_t next = 0; pos < text.size(); pos = next) {
        const uint32_t c = ReadChar(text, pos, &next);
        if (c != ' ') seenWord = true;
        // Leading spaces do not end the word, and neither does the position after an unreadable
        // character, which reads as 0.
        if (seenWord && hasPrevious && previous != 0 && CanBreakLineBetween(previous, c)) break;
        sum += Advance(c);
        previous = c;
        hasPrevious = true;
    }
    // Stored under the starting position, as the loop has moved `pos` on.
    if (memo) mWordWidths[start] = sum;
    return sum;
}

// Gives LineStart the width it needs to centre or right-align the line that starts at `pos`.
// Without wrapping, only a line break or the end of the text stops it.
float RenderTextLayout::MeasureLine(const String& text, size_t pos) const {
    if (!mpLayoutFont) return 0.0f;
    const float W = mWrapWidth;
    float sum = 0.0f;
    for (size_t next = 0; pos < text.size(); pos = next) {
        const uint32_t c = ReadChar(text, pos, &next);
        if (Wrapping()) {
            if (next >= text.size()) {
                if (sum > W) break;
            } else {
                // Looks one character ahead without consuming it, because a break depends on the
                // pair.
                size_t after = 0;
                const uint32_t following = ReadChar(text, next, &after);
                if (CanBreakLineBetween(c, following)) {
                    if (MeasureNextWord(text, next) + sum > W) break;
                } else if (sum > W) {
                    break;
                }
            }
        }
        if (IsLineBreak(c)) break;
        sum += Advance(c);
    }
    return sum;
}

// Returns the distance between the second line and the last, not the full height: three lines have
// two breaks and give one line height, and a single line gives minus one. BlockStart is written
// for this offset. The whole text is walked from its start, not just the current page.
float RenderTextLayout::MeasureHeight(const String& text) const {
    if (!mpLayoutFont) return 0.0f;
    const float W = mWrapWidth;
    int32_t breaks = 0;
    float sum = 0.0f;
    size_t peekPos = SIZE_MAX, peekNext = 0;
    uint32_t peekChar = 0;
    for (size_t pos = 0, next = 0; pos < text.size(); pos = next) {
        const uint32_t c = ReadAt(text, pos, &next, &peekPos, &peekChar, &peekNext);
        if (Wrapping()) {
            sum += Advance(c);
            if (next < text.size()) {
                const uint32_t following = Peek(text, next, &peekPos, &peekChar, &peekNext);
                if (CanBreakLineBetween(c, following) && MeasureNextWord(text, next) + sum > W) {
                    // Stops at the last allowed line, so one page's height at most is measured. A
                    // maximum of 0 never matches and so sets no limit.
                    if (breaks == mMaxLines - 1) break;
                    ++breaks;
                    sum = 0.0f;
                    continue;
                }
            }
        }
        if (IsLineBreak(c)) {
            if (breaks == mMaxLines - 1) break;
            ++breaks;
            sum = 0.0f;
        }
    }
    return GetLineHeight() * float(breaks - 1);
}

// Adds to `count` rather than setting it, which lets callers pass a running character index and
// keep it in step with the byte position.
size_t RenderTextLayout::SkipBreakSpaces(const String& text, size_t pos, int32_t* count) const {
    while (pos < text.size()) {
        size_t next = 0;
        if (!IsBreakSpace(ReadChar(text, pos, &next))) break;
        pos = next;
        if (count) ++*count;
    }
    return pos;
}

// Fills mPageStarts with character indices, not bytes: page k runs from entry k up to entry k + 1,
// and the last entry is the character total. With one line per page and room for one word, "aa bb"
// gives 0, 3, 5: the space belongs to the first page. Even an empty text gets two entries, 0 and
// 0.
void RenderTextLayout::BuildPages(const String& text) {
    ++mLayoutRevision;
    mPageStarts.Clear();
    mPageStarts.PushBack(0);
    int32_t line = 0, consumed = 0, index = 0;
    float sum = 0.0f;
    const float W = mWrapWidth;
    size_t peekPos = SIZE_MAX, peekNext = 0;
    uint32_t peekChar = 0;
    for (size_t pos = 0, next = 0; pos < text.size(); pos = next, ++index) {
        const uint32_t c = ReadAt(text, pos, &next, &peekPos, &peekChar, &peekNext);
        sum += Advance(c);
        ++consumed;
        if (next >= text.size() || !Wrapping()) continue;
        const uint32_t following = Peek(text, next, &peekPos, &peekChar, &peekNext);
        if (!CanBreakLineBetween(c, following)) continue;
        float w = MeasureNextWord(text, next);
        if (mFlags & eTextFlag_Centered) w *= 2.0f;
        // A coming line break ends the line even when the next word would fit.
        if (!(w + sum > W) && !IsLineBreak(following)) continue;
        int32_t skipped = 0;
        next = SkipBreakSpaces(text, next, &skipped);
        consumed += skipped;
        // The index now stands on the last skipped character, so index + 1 is the first of the new
        // line. Leaving out the skipped ones would shift all later page starts.
        index += skipped;
        if (++line == mMaxLines) {
            mPageStarts.PushBack(index + 1);
            line = 0;
        }
        sum = 0.0f;
    }
    mPageStarts.PushBack(consumed);
}

// A percentage below 1 takes precedence over the controller. Otherwise playback reveals everything
// 0.75 before its end: with length 4.75 and time 2 the fraction is 0.5. Controllers no longer than
// 0.75 show the full text, which also keeps the divisor positive.
float TextRevealFraction(float percent, const PlaybackController* c) {
    if (percent < 1.0f) return std::clamp(percent + 1e-6f, 0.0f, 1.0f);
    if (c && c->GetLength() > 0.75f) return std::clamp(c->GetTime() / (c->GetLength() - 0.75f), 0.0f, 1.0f);
    return 1.0f;
}

// The jump is worked out on the given controller but applied to its root as a difference. At
// length 4, time 1 and fraction 0.5 the difference is 1, so a root at 10 moves to 11. Only the
// root's upper end is clamped here.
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

// Finds the first page start lying beyond the revealed fraction and takes the page before it. With
// starts 0, 3, 5 and a fraction of 0.7, 3/5 is passed and 5/5 is not, giving page 1. Pages are
// built here if there are none yet.
int32_t RenderTextLayout::ComputeProgressPage(const String& text) {
    if (!mpPlaybackController) return 0;
    if (mPageStarts.IsEmpty()) BuildPages(text);
    const int32_t count = CountChars(text);
    const int32_t entries = mPageStarts.GetSize();
    if (count <= 0 || entries < 2) return 0;
    const float f = GetRevealFraction();
    int32_t i = 0;
    while (i < entries && !(float(mPageStarts[i]) / float(count) > f))
        ++i;
    const int32_t page = i >= 2 ? i - 1 : 0;
    // The last entry is an end, not a page; at fraction 1 the search runs past it and is brought
    // back to the last real page.
    return std::min(page, entries - 2);
}

// Indexing is in range because CountRevealedChars never exceeds the size of mCharTexturePages.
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
    // Totals of a fully revealed page are reused until the next build changes mGeometryBuilds. A
    // request for fewer pages than were stored can use them too.
    if (whole && mTotalsBuild == mGeometryBuilds && pages <= int32_t(mPageGlyphTotals.size())) {
        for (int32_t p = 0; p < pages && p < int32_t(mPageGlyphTotals.size()); ++p)
            counts[p] = mPageGlyphTotals[size_t(p)];
        return;
    }
    for (int64_t k = 0; k < n; ++k) {
        const int32_t page = mCharTexturePages[size_t(k)];
        // Characters without a quad hold -1 and are left out.
        if (page >= 0 && page < pages) ++counts[page];
    }
    if (whole) {
        mPageGlyphTotals.assign(counts, counts + pages);
        mTotalsBuild = mGeometryBuilds;
    }
}

// Maps the fraction of the whole text onto the current page. For characters 10 to 30 of 40 the
// page spans 0.25 to 0.75, so a fraction of 0.5 shows 10 of its 20 characters at speed 1 and all
// 20 at speed 2.
int64_t RenderTextLayout::CountRevealedChars(const String& text) const {
    const int32_t entries = mPageStarts.GetSize();
    if (mCurPage < 0 || mCurPage + 1 >= entries) return 0;
    const int32_t first = mPageStarts[mCurPage], end = mPageStarts[mCurPage + 1];
    int64_t n = end - first;
    const PlaybackController* c = mpPlaybackController.get();
    // Unlimited text skips the character count below, which would walk the whole string.
    bool limited = true;
    float f = 1.0f;
    if (mPercentToDisplay < 1.0f)
        f = std::clamp(mPercentToDisplay + 1e-6f, 0.0f, 1.0f);
    else if (c && c->GetLength() > 0.75f)
        f = std::clamp(c->GetTime() / (c->GetLength() - 0.75f), 0.0f, 1.0f);
    else
        limited = false;
    if (limited && f >= 0.0f && f < 1.0f) {
        const int32_t count = CountChars(text);
        // An empty page would make the divisor e - s zero.
        if (count <= 0 || end <= first) return 0;
        const float s = float(first) / float(count), e = float(end) / float(count);
        const float shown = std::trunc((f - s) / (e - s) * mPlaybackSpeed * float(n));
        // The range is checked before the cast, since converting a float too large for the integer
        // is undefined.
        n = std::min<int64_t>(n, shown < 0.0f ? 0 : shown > float(n) ? n : int64_t(shown));
    }
    // Callers index mCharTexturePages up to this number; before any glyphs are built it is
    // therefore 0.
    return std::min<int64_t>(n, int64_t(mCharTexturePages.size()));
}

// `pos` must be the first byte of a line, as the width is measured onwards from there. Centred
// lines start half their width left of the origin, right-aligned ones their full width.
float RenderTextLayout::LineStart(const String& text, size_t pos) const {
    if (mFlags & eTextFlag_Left) return 0.0f;
    if (mFlags & eTextFlag_Centered) return -0.5f * MeasureLine(text, pos);
    return -MeasureLine(text, pos);
}

// With three lines of height R and a leading of 1, bottom alignment starts at 2R and puts the last
// line at 0. Centring starts at 0.5R; as glyphs rise up to R above their line, the block spans
// 1.5R to -1.5R.
float RenderTextLayout::BlockStart(const String& text) const {
    if (mFlags & eTextFlag_Top) return -GetLineHeight();
    if (mFlags & eTextFlag_Bottom) return MeasureHeight(text) + GetLineHeight();
    return 0.5f * MeasureHeight(text);
}

// Needed because pages are kept in characters while reading goes by bytes. An index past the end
// gives the text's size.
size_t RenderTextLayout::BytePosOfChar(const String& text, int32_t index) const {
    size_t pos = 0, next = 0;
    for (int32_t k = 0; k < index && pos < text.size(); ++k, pos = next)
        ReadChar(text, pos, &next);
    return pos;
}

// Rebuilds pages, picks the one playback has reached, then writes its quads, the index runs per
// texture page, the background box and the bounds. The walk must follow BuildPages in how it
// counts characters, since `j` indexes the page's characters. Without a target, or when mapping
// gives null, everything but the vertices is still worked out.
void RenderTextLayout::BuildGeometry(RenderFrame* frame, const String& text, TextGeometryTarget* target) {
    mbLayoutDirty = false;
    mBuildStamp = int32_t(GameEngine::GetFrameNumber());
    ++mGeometryBuilds;
    ++mLayoutRevision;
    TextFont* font = mpLayoutFont;
    if (!font) return;
    // Glyph records are taken once per build: the font's answers hold for the frame.
    mGlyphCache.resize(256);
    // Records are dropped at each build, so a glyph is asked for again and cannot carry a texture
    // page over from an earlier frame.
    mGlyphCached.assign(256, 0);
    mpBuildFrame = frame;
    mbBuildUnicode = font->IsUnicode();
    mpBuildText = text.data();
    mWordWidths.assign(text.size(), std::nanf(""));
    // Set only once the caches, frame and text pointer are ready, because the glyph and word
    // lookups use them as soon as it is true.
    mbBuilding = true;
    // Clears the flag on every way out, the early return below included; lookups made later then
    // do not use this build's frame or word widths.
    struct EndBuild {
        bool& building;
        ~EndBuild() { building = false; }
    } endBuild{mbBuilding};
    BuildPages(text);
    const bool background = (mFlags & eTextFlag_Background) != 0;
    if (text.empty() && !background) return;
    mCurPage = ComputeProgressPage(text);
    const float R = GetLineHeight();
    mCharTexturePages.clear();
    float minX = 0, maxX = 0, minY = 0, maxY = 0;

    // Every byte reads as a character: a text has characters when it has bytes.
    if (!text.empty() && mCurPage + 1 < mPageStarts.GetSize()) {
        const int32_t start = mPageStarts[mCurPage];
        const int32_t count = std::max(0, mPageStarts[mCurPage + 1] - start);
        const uint32_t quads = std::min<uint32_t>(uint32_t(count), kMaxGlyphQuads);
        // An upper bound of one quad per character: spaces and line breaks use none, so vertices
        // at the end may stay unwritten.
        mGlyphVertexCount = 4 * quads;
        float* out = target ? target->MapGlyphVertices(mGlyphVertexCount) : nullptr;
        // The page run table follows the font's pages (at least four entries).
        const int32_t pages = std::max(1, font->GetPageCount());
        mTexturePageIndexEnds.assign(size_t(std::max(4, pages)), 0);
        mCharTexturePages.assign(size_t(count), -1);
        uint32_t indices = 0, written = 0;
        bool dropped = false;
        const size_t firstByte = BytePosOfChar(text, start);
        const bool centred = (mFlags & eTextFlag_Centered) != 0;
        const float W = mWrapWidth;
        // Right-aligned lines start at minus their width and run towards 0, so their limit is 0
        // instead of the wrap width.
        const float limit = (mFlags & eTextFlag_Right) ? 0.0f : W;
        const float blockStart = BlockStart(text);
        // The page's text is walked once per texture page, with the same positions each time, so
        // that quads sharing a texture lie together and can be drawn as one index range.
        for (int32_t p = 0; p < pages; ++p) {
            size_t pos = firstByte;
            int32_t j = 0, lines = 0;
            float x = LineStart(text, pos), y = blockStart;
            size_t peekPos = SIZE_MAX, peekNext = 0;
            uint32_t peekChar = 0;
            while (j < count && pos < text.size()) {
                size_t next = 0;
                const uint32_t c = ReadAt(text, pos, &next, &peekPos, &peekChar, &peekNext);
                if (IsLineBreak(c)) {
                    x = LineStart(text, next);
                    y -= R * mLeading;
                } else {
                    const TextFont::GlyphInfo& g = Glyph(c);
                    if (g.mWidth > 0.0f || gRenderEmptyChars) {
                        // A space moves the pen but gets no quad; a glyph on another texture page
                        // is written by that page's pass.
                        if (c != ' ' && g.mTexturePage == p) {
                            if (written < quads) {
                                if (out) {
                                    // Offsets are measured down from the line's top: with y 0,
                                    // line height 10, offset 2 and glyph height 6, the quad spans
                                    // 8 down to 2. The skew moves the top edge right and the
                                    // bottom edge left by the same amount.
                                    const float t = y + R, s = mSkew;
                                    float* v = out + size_t(written) * 4 * kGlyphFloats;
                                    const float left = x + g.mXOffset, top = t - g.mYOffset,
                                                bottom = t - g.mHeight - g.mYOffset;
                                    // Straight into the vertex memory: top-left, bottom-left, bottom-right,
                                    // top-right.
                                    v[0] = left + s, v[1] = top, v[2] = 0, v[3] = g.mLeft, v[4] = g.mTop;
                                    v[5] = left - s, v[6] = bottom, v[7] = 0, v[8] = g.mLeft,
                                    v[9] = g.mBottom;
                                    v[10] = left + g.mWidth - s, v[11] = bottom, v[12] = 0, v[13] = g.mRight,
                                    v[14] = g.mBottom;
                                    v[15] = left + g.mWidth + s, v[16] = top, v[17] = 0, v[18] = g.mRight,
                                    v[19] = g.mTop;
                                }
                                mCharTexturePages[size_t(j)] = p;
                                // Two triangles of three indices per quad.
                                indices += 6;
                                ++written;
                            } else {
                                dropped = true;
                            }
                        }
                        // Taken before and after the advance so the bounds cover both ends, as
                        // centred and right-aligned lines start at negative x.
                        minX = std::min(minX, x);
                        x += Advance(c);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y + g.mHeight);
                    }
                    if (Wrapping()) {
                        // A centred line grows about the origin, so its right half is doubled for
                        // comparison with the full width: x 30 and a word of 25 give 60 + 50 =
                        // 110, which wraps at a width of 100.
                        const float I = centred ? 2.0f * x : x;
                        const uint32_t following =
                            next < text.size() ? Peek(text, next, &peekPos, &peekChar, &peekNext) : 0;
                        if (next < text.size() && CanBreakLineBetween(c, following)) {
                            float w = MeasureNextWord(text, next);
                            if (centred) w *= 2.0f;
                            if (limit < w + I) {
                                // Skipped characters are added to `j`, so later entries of
                                // mCharTexturePages still line up with the text.
                                next = SkipBreakSpaces(text, next, &j);
                                if (lines == mMaxLines - 1) break;
                                ++lines;
                                x = LineStart(text, next);
                                y -= R * mLeading;
                            }
                        } else if (limit < I) {
                            // No break is allowed at this point, so an overlong run is cut once
                            // the pen has passed the limit.
                            if (lines == mMaxLines - 1) break;
                            ++lines;
                            next = SkipBreakSpaces(text, next, &j);
                            x = LineStart(text, next);
                            y -= R * mLeading;
                        }
                    }
                }
                ++j;
                pos = next;
            }
            // Ends are cumulative: two glyphs on page 0 and one on page 1 give 12 and 18, and page
            // 1 draws indices 12 to 18.
            mTexturePageIndexEnds[size_t(p)] = int32_t(indices);
        }
        // Entries beyond the font's pages repeat the last end, which makes their runs empty.
        for (size_t p = size_t(pages); p < mTexturePageIndexEnds.size(); ++p)
            mTexturePageIndexEnds[p] = int32_t(indices);
        if (dropped)
            RenderLog(
                "Text: a page of %d characters has more glyphs than the %u a draw holds; the rest is not "
                "drawn",
                count, kMaxGlyphQuads);
    }

    float f = 0.0f, e = 0.0f;
    if (background) {
        // The minimum size applies only with a background; plain text keeps its measured bounds.
        GrowTextBoxToMinimum(mFlags, mMinWidth, mMinHeight, minX, maxX, minY, maxY);
        f = mExtrudeX;
        e = mExtrudeY;
        if (float* v = target ? target->MapBackgroundVertices() : nullptr) {
            const float x0 = minX, x1 = maxX, y0 = minY, y1 = maxY;
            // Twelve x, y points: the inner box pushed out by f at the sides and by e above and
            // below. No point lies at an outer corner, so the corners stay cut.
            const float box[24] = {x0 - f, y1, x0 - f, y0,     x0,     y1 + e, x0,     y1,
                                   x0,     y0, x0,     y0 - e, x1,     y1 + e, x1,     y1,
                                   x1,     y0, x1,     y0 - e, x1 + f, y1,     x1 + f, y0};
            std::copy(box, box + 24, v);
        }
    }
    mBounds[0] = minX - f;
    mBounds[1] = minY - e;
    mBounds[2] = maxX + f;
    mBounds[3] = maxY + e;
}

// Appends to `out` without clearing it; null only counts. With a font, the result equals the
// number of lines appended. Without one it is 1 and nothing is appended.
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
        // The character joins the line before any test, so a line ended by a break keeps it:
        // "a\nb" without wrapping gives "a\n" and "b".
        if (out) line.append(text.data() + pos, std::min(next, text.size()) - pos);
        const TextFont::GlyphInfo g = font->GetGlyph(c, 1.0f);
        if (Wrapping()) {
            size_t after = 0;
            const uint32_t following = next < text.size() ? ReadChar(text, next, &after) : 0;
            if (next < text.size() && CanBreakLineBetween(c, following)) {
                if (limit < MeasureNextWord(text, next) + (centred ? 2.0f * x : x)) {
                    size_t resume = next;
                    // Only spaces are dropped at a wrap, and they end up in neither line. A tab or
                    // line break that follows is kept and handled by the next pass.
                    while (resume < text.size() && text[resume] == ' ')
                        ++resume;
                    // Trailing spaces alone start no new line, and text beyond the last allowed
                    // line is dropped; the line so far is still appended after the loop.
                    if (resume >= text.size() || int32_t(lines) == mMaxLines - 1) break;
                    ++lines;
                    if (out) out->PushBack(line);
                    line.clear();
                    x = LineStart(text, resume);
                    next = resume;
                    // Skips the advance below, since x already stands at the start of the new
                    // line.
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
            // A tab is as wide as two space glyphs.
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
    // The last line has no break of its own to append it, so it is added here; an empty text thus
    // gives one empty line.
    if (out) out->PushBack(line);
    return lines;
}
