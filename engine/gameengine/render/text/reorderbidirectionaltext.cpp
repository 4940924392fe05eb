#include "gameengine/render/text/reorderbidirectionaltext.h"

#include <fribidi.h>

#include <cstdint>
#include <vector>

#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/text/textcursor.h"
#include "gameengine/render/text/textelements.h"

namespace {

// The marks that only steer the algorithm and have no glyph.
// Specified with no engine user named.
bool IsDirectionMark(uint32_t cp) {
    return cp == 0x200E || cp == 0x200F || cp == 0x061C || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// One line's characters with the byte range each came from.
struct LineText {
    std::vector<FriBidiChar> mCodePoints;
    std::vector<uint32_t> mStarts;  // one more than the characters: the end
};

// The bytes a code point takes in UTF-8 written the shortest way.
// Specified with no engine user named.
int32_t Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The text cursor reads stray bytes as the code points of their values and
// overlong forms as they decode; the algorithm sees every sequence that is
// not UTF-8 written the shortest way as U+FFFD, so no such byte is taken for
// a bracket and mirrored.
// Specified with no engine user named.
void Decode(const char* begin, const char* end, LineText& line) {
    line.mCodePoints.clear();
    line.mStarts.clear();
    for (const char* cursor = begin; cursor < end;) {
        const char* const start = cursor;
        uint32_t cp = TextCursor::DecodeUtf8(cursor, end);
        if (Utf8Length(cp) != cursor - start || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = TextCursor::kReplacementCharacter;
        line.mStarts.push_back(uint32_t(start - begin));
        line.mCodePoints.push_back(cp);
    }
    line.mStarts.push_back(uint32_t(end - begin));
}

// Appends the line's characters in the order they are drawn; false when the
// algorithm could not run (the line is then appended unchanged).
// Specified with no engine user named.
bool AppendReordered(const char* begin, const LineText& line, String& out) {
    const auto count = FriBidiStrIndex(line.mCodePoints.size());
    if (count == 0) return true;
    const size_t n = line.mCodePoints.size();
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    std::vector<FriBidiStrIndex> order(n);
    std::vector<FriBidiChar> shown(line.mCodePoints);
    fribidi_get_bidi_types(line.mCodePoints.data(), count, types.data());
    fribidi_get_bracket_types(line.mCodePoints.data(), count, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_WRTL;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, levels.data()))
        return false;
    // Mirrored brackets, and the Arabic letters in the forms their
    // neighbours join them in (presentation forms and the lam-alef
    // ligatures, whose second character becomes a fill that is left out).
    std::vector<FriBidiArabicProp> joining(n);
    fribidi_get_joining_types(line.mCodePoints.data(), count, joining.data());
    fribidi_join_arabic(types.data(), count, levels.data(), joining.data());
    fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAGS_ARABIC, levels.data(), count, joining.data(),
                  shown.data());
    for (FriBidiStrIndex i = 0; i < count; ++i)
        order[size_t(i)] = i;
    if (!fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), count, 0, direction, levels.data(),
                              shown.data(), order.data()))
        return false;
    for (FriBidiStrIndex v = 0; v < count; ++v) {
        const auto logical = size_t(order[size_t(v)]);
        const uint32_t cp = line.mCodePoints[logical];
        if (IsDirectionMark(cp)) continue;
        if (shown[size_t(v)] == FRIBIDI_CHAR_FILL && cp != FRIBIDI_CHAR_FILL) continue;
        if (shown[size_t(v)] != cp)
            AppendUtf8(out, shown[size_t(v)]);
        else
            out.append(begin + line.mStarts[logical], line.mStarts[logical + 1] - line.mStarts[logical]);
    }
    return true;
}

}  // namespace

String ReorderBidirectionalText(const String& text) {
    String out;
    out.reserve(text.size());
    LineText line;
    const char* const textEnd = text.data() + text.size();
    for (const char* begin = text.data(); begin < textEnd;) {
        const char* end = begin;
        while (end < textEnd && *end != '\n')
            ++end;
        const char* const next = end < textEnd ? end + 1 : end;
        if (end > begin && end[-1] == '\r' && end < textEnd) --end;
        Decode(begin, end, line);
        if (!AppendReordered(begin, line, out)) {
            RenderLog(
                "bidirectional text: a line of %zu characters could not be reordered; it is shown as stored",
                line.mCodePoints.size());
            out.append(begin, size_t(end - begin));
        }
        out.append(end, size_t(next - end));
        begin = next;
    }
    return out;
}
