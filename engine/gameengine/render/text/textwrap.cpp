/*
 * Breaks a list of styled element spans into lines and feeds the result to an InlineBoxBuilder.
 * WrapElements drives the process: ElementSpanCursor hands it one unbreakable word at a time, with
 * CanBreakBetween deciding where a word ends, and EmitWord adds the elements to the builder. The
 * line width reached so far lives in WrapElements and is passed back into NextWord, which uses it
 * to recognise the start of a line. The cursor only moves forward, so a second pass needs a new
 * one.
 */
#include "gameengine/render/text/textwrap.h"

#include <algorithm>
#include <iterator>

namespace {

// Code points that may not start a line.
constexpr uint32_t kNoLineStart[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x00BB, 0x2010, 0x2013, 0x2014,
    0x2015, 0x2019, 0x201D, 0x2025, 0x2026, 0x203C, 0x2047, 0x2048, 0x2049, 0x3001, 0x3002, 0x3005,
    0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x3033, 0x3034,
    0x3035, 0x303B, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
    0x3095, 0x3096, 0x30A0, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF1A, 0xFF1F, 0xFF5D,
    0xFF60,
};

// Code points that may not end a line.
constexpr uint32_t kNoLineEnd[] = {
    0x0028, 0x005B, 0x00AB, 0x2014, 0x2015, 0x2018, 0x201C, 0x2025, 0x2026, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0x3033, 0x3034, 0x3035, 0xFF08, 0xFF5B, 0xFF5F,
};

// The binary search needs the table in ascending order; a code point inserted out of place could
// make lookups miss.
template <size_t N>
bool InSortedTable(const uint32_t (&table)[N], uint32_t cp) {
    return std::binary_search(std::begin(table), std::end(table), cp);
}

bool MayNotStartLine(uint32_t cp) { return InSortedTable(kNoLineStart, cp) || (cp >= 0x31F0 && cp <= 0x31FF); }

bool MayNotEndLine(uint32_t cp) { return InSortedTable(kNoLineEnd, cp); }

inline bool IsBreakingSpace(uint32_t cp) { return cp == 9 || cp == 10 || cp == 13 || cp == 32; }

float AdvanceOf(const WordElement& e) { return e.first->GetAdvance(*e.second); }

}  // namespace

// Neighbouring characters from these ranges stay together, so such text breaks at spaces. U+2019
// is listed on its own because it serves as an apostrophe: without it, a break would be allowed
// between the apostrophe and the "t" of "don’t".
bool IsWordScript(uint32_t cp) {
    static constexpr struct {
        uint32_t first, last;
    } kRanges[] = {
        {0x0000, 0x024F}, {0x0370, 0x052F}, {0x0600, 0x06FF},   {0x0750, 0x077F},
        {0x08A0, 0x08FF}, {0x1E00, 0x1FFF}, {0x2019, 0x2019},   {0xFB50, 0xFDFF},
        {0xFE70, 0xFEFF}, {0x10E60, 0x10E7F}, {0x1EE00, 0x1EEFF},
    };
    for (const auto& r : kRanges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// A null neighbour or one that is not text allows a break, so the end of the list closes a word
// and an inline image stands as a word of its own.
bool CanBreakBetween(const IElement* before, const IElement* after) {
    const auto* a = dynamic_cast<const TextElement*>(before);
    const auto* b = dynamic_cast<const TextElement*>(after);
    if (!a || !b) return true;
    const uint32_t x = a->mCodePoint, y = b->mCodePoint;
    // Tested before the other rules, so a space is a word by itself: "ab cd" yields "ab", " " and
    // "cd".
    if (IsBreakingSpace(x) || IsBreakingSpace(y)) return true;
    if (IsWordScript(x) && IsWordScript(y)) return false;
    if (MayNotStartLine(y)) return false;
    if (MayNotEndLine(x)) return false;
    return true;
}

// Returns the advance of the leading whitespace it left out. The caller measured the word with
// that whitespace included and subtracts the result to get the width really added.
float EmitWord(const WordElement* first, const WordElement* end, bool trimLeading, InlineBoxBuilder& builder) {
    float skipped = 0.0f;
    if (trimLeading) {
        while (first != end && first->first->IsWhitespace()) {
            skipped += AdvanceOf(*first);
            ++first;
        }
    }
    for (; first != end; ++first) first->first->AddTo(builder, *first->second);
    return skipped;
}

// ---- the span cursor --------------------------------------------------------

ElementSpanCursor::ElementSpanCursor(const ElementSpanList& spans) : mpSpans(&spans) {
    // The cursor keeps a pointer to the list, so the spans must outlive it.
    if (spans.empty()) return;
    mCount = spans.front()->GetCount();
    if (mCount == 0) MoveOnFromSpan();
}

// Empty spans are passed over, so the count is 0 only at the end of the list.
void ElementSpanCursor::MoveOnFromSpan() {
    mIndex = 0;
    mCount = 0;
    while (++mSpan < mpSpans->size())
        if ((mCount = (*mpSpans)[mSpan]->GetCount()) > 0) break;
}

void ElementSpanCursor::Advance() {
    if (++mIndex >= mCount) MoveOnFromSpan();
}

// Looks past the end of the current span and over empty ones, so a word whose style changes
// halfway is still judged as one word.
const IElement* ElementSpanCursor::PeekNext() const {
    if (mIndex + 1 < mCount) return (*mpSpans)[mSpan]->GetElement(mIndex + 1);
    for (size_t s = mSpan + 1; s < mpSpans->size(); ++s)
        if ((*mpSpans)[s]->GetCount() > 0) return (*mpSpans)[s]->GetElement(0);
    return nullptr;
}

// The word receives pointers to elements and styles owned by the spans, and is overwritten by the
// next call. When lineBreak is set, the word is empty and the break has already been consumed.
bool ElementSpanCursor::NextWord(float lineWidth, bool trimLeading, WordElements& word, float& wordWidth,
                                 bool& lineBreak, const TextStyle*& style) {
    word.clear();
    wordWidth = 0.0f;
    lineBreak = false;
    int32_t examined = 0;
    while (mIndex < mCount) {
        const IElementSpan& span = *(*mpSpans)[mSpan];
        style = &span.GetStyle();
        const IElement* element = span.GetElement(mIndex);
        if (!element) break;
        ++examined;
        // A line width of 0 marks the start of a line; whitespace there is consumed without
        // entering the word or its width.
        if (element->IsWhitespace() && trimLeading && !(lineWidth > 0.0f)) {
            Advance();
            continue;
        }
        if (element->IsLineBreak()) {
            lineBreak = true;
            Advance();
            return true;
        }
        wordWidth += element->GetAdvance(*style);
        word.emplace_back(element, style);
        const IElement* next = PeekNext();
        if (CanBreakBetween(element, next)) {
            Advance();
            return true;
        }
        Advance();
    }
    // Reached with elements examined when the list ends in trimmed whitespace; the result is then
    // true with an empty word, and the following call returns false.
    return examined > 0;
}

// ---- wrapping ---------------------------------------------------------------

void WrapElements(bool trimLeading, bool wrap, float width, ElementSpanCursor& cursor, InlineBoxList& boxes) {
    InlineBoxBuilder builder(boxes);
    WordElements word;
    float wordWidth = 0.0f;
    bool lineBreak = false;
    const TextStyle* style = nullptr;
    float lineWidth = 0.0f;
    while (cursor.NextWord(lineWidth, trimLeading, word, wordWidth, lineBreak, style)) {
        if (lineBreak) {
            if (style) builder.SetStyle(*style);
            builder.AddLineBreak();
            lineWidth = 0.0f;
            continue;
        }
        const WordElement* const first = word.data();
        const WordElement* const end = first + word.size();
        const float w = wordWidth;
        // The comparison is strict, so a word that would exactly fill the line does not fit: with
        // a width of 100 and 60 used, a word of 40 moves to the next line. Without wrapping, only
        // line break elements end a line.
        if (!wrap || lineWidth + w < width) {
            lineWidth += w - EmitWord(first, end, trimLeading && !(lineWidth > 0.0f), builder);
            continue;
        }
        if (w < width) {
            builder.AddLineBreak();
            lineWidth = w - EmitWord(first, end, trimLeading, builder);
            continue;
        }
        // Wider than the whole line: broken between elements.
        const WordElement* from = first;
        // The first piece uses what is left of the current line. With a width of 100, 70 used and
        // three elements of 40, nothing fits at first, the next line takes two elements (80) and
        // the last line takes one (40).
        for (;;) {
            const WordElement* to = from;
            float taken = 0.0f;
            while (to != end && taken + lineWidth + AdvanceOf(*to) < width) taken += AdvanceOf(*to++);
            const WordElement* resume = to;
            // An element at least as wide as the line could never be placed, so stepping past it
            // keeps the loop from repeating forever. A narrower one is retried on the fresh line.
            if (to == from && AdvanceOf(*from) >= width) resume = from + 1;  // dropped
            const bool trim = trimLeading && !(lineWidth > 0.0f);
            lineWidth += taken - EmitWord(from, to, trim, builder);
            from = resume;
            // Leaving before the line break lets the next word continue on the line holding the
            // last piece.
            if (from == end) break;
            builder.SetStyle(*from->second);
            builder.AddLineBreak();
            lineWidth = 0.0f;
        }
    }
    builder.FlushText();
}
