// Word breaking and line wrapping: WrapElements turns the element spans of
// one text into one flat list of inline boxes with a line-break box wherever
// a line must end (at every line feed and carriage return, and where the
// next word would not fit). Words end at break opportunities
// (CanBreakBetween): white space for alphabetic scripts, a character rule
// with the Japanese and Chinese punctuation classes elsewhere. Main thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gameengine/render/text/textelements.h"

// An element of a word with the style of its span.
using WordElement = std::pair<const IElement*, const TextStyle*>;
using WordElements = std::vector<WordElement>;

// A position in a list of element spans.
class ElementSpanCursor {
public:
    explicit ElementSpanCursor(const ElementSpanList& spans);

    // The next word: its elements, its width, whether it ended at a line
    // break element (not part of the word) and the style of the last element
    // examined. lineWidth is the width used on the current line. True when
    // at least one element was examined.
    bool NextWord(float lineWidth, bool trimLeading, WordElements& word, float& wordWidth, bool& lineBreak,
                  const TextStyle*& style);

    // Test double's entry: the engine never asks; tests walk a span to its end.
    bool AtEnd() const { return mCount == 0; }

private:
    // Index + 1, taking the next span when this one is used up.
    void Advance();
    void MoveOnFromSpan();
    // The element after the current one, across spans; null at the end.
    const IElement* PeekNext() const;

    const ElementSpanList* mpSpans;
    size_t mSpan = 0;
    int32_t mIndex = 0;
    int32_t mCount = 0;
};

// Appends the boxes of the spans to `boxes`. trimLeading drops white space
// at the start of every line; wrap (width > 0) breaks lines at `width`.
void WrapElements(bool trimLeading, bool wrap, float width, ElementSpanCursor& cursor, InlineBoxList& boxes);

// True when a line may break after `before` (`after` null at the end).
bool CanBreakBetween(const IElement* before, const IElement* after);

// Code points of the scripts that break only at white space.
bool IsWordScript(uint32_t codePoint);

// Adds the elements first..end to the builder, skipping leading white space
// first when trimLeading is set; answers the advance of what was skipped.
float EmitWord(const WordElement* first, const WordElement* end, bool trimLeading, InlineBoxBuilder& builder);
