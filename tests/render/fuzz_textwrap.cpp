// Text reading, markup, wrapping and layout over the exact input bytes:
// libFuzzer target whose text is the fuzzer's own buffer (no copy, no
// terminator), so the sanitizer sees any read past the text's end. Settings
// come from the first bytes: leading white space trimmed or not, the wrap
// width (0: none), lines per page and the leading. Seeds in
// tests/data/render/fuzztextwrap are short texts with broken UTF-8 (sequences
// cut short, continuation bytes missing before markup), markup, CJK and
// mixed right-to-left text.
//
// Checks: the bounded decoder steps 1 to 4 bytes and never past the end, its
// walk counts what Distance counts, the walk back reaches the start in as
// many steps at most, reversing keeps every byte; the bidirectional order
// keeps or drops bytes but adds at most half as many again (a shaped Arabic
// letter takes three bytes where it took two); the spans hold no more
// characters than the text has; the boxes no more than the spans; every box
// goes into exactly one line and every line into exactly one page, with the
// character counts summed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gameengine/render/text/markup.h"
#include "gameengine/render/text/reorderbidirectionaltext.h"
#include "gameengine/render/text/textcursor.h"
#include "gameengine/render/text/textlayout.h"
#include "gameengine/render/text/textwrap.h"
#include "render/rendertexttest.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The layout font for the whole run.
const HandleBase* gWrapFont = nullptr;

void CheckCursor(const char* begin, const char* end) {
    int32_t steps = 0;
    for (const char* cursor = begin; cursor < end; ++steps) {
        const char* before = cursor;
        TextCursor::DecodeUtf8(cursor, end);
        Check(cursor > before && cursor - before <= 4 && cursor <= end);
    }
    Check(steps == TextCursor::Distance(begin, end, true));
    int32_t back = 0;
    for (const char* cursor = end; cursor > begin; ++back) {
        TextCursor::Prev(cursor, begin, true);
        Check(cursor >= begin && back < int32_t(end - begin));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gWrapFont = &rendertexttest::StartFuzzingWithLayoutFont("fuzz_wrap.font");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool trimLeading = data[0] & 1;
    const float width = (data[0] & 2) ? float(data[1]) * 2.0f : 0.0f;
    const int32_t linesPerPage = data[2] % 5;
    const float leading = 0.5f + float(data[3] % 8) * 0.25f;
    const bool tunable = data[0] & 4;
    const char* const begin = reinterpret_cast<const char*>(data + 4);
    const char* const end = reinterpret_cast<const char*>(data + size);

    CheckCursor(begin, end);
    const String text(begin, size_t(end - begin));
    String reversed;
    TextCursor::Reverse(text, reversed);
    Check(reversed.size() == text.size());
    const String visual = ReorderBidirectionalText(text);
    Check(visual.size() <= text.size() + text.size() / 2);

    TextStyle style;
    style.mhFont = Handle<Font>(*gWrapFont);
    ElementSpanList spans;
    MarkupTokenizer::Tokenize(begin, end, style, spans);
    int32_t elements = 0;
    for (const Ptr<IElementSpan>& span : spans)
        elements += span->GetCount();
    Check(elements <= TextCursor::Distance(begin, end, true));

    ElementSpanCursor cursor(spans);
    InlineBoxList boxes;
    WrapElements(trimLeading, width > 0.0f, width, cursor, boxes);
    Check(cursor.AtEnd());
    int32_t boxChars = 0;
    for (const Ptr<IInlineBox>& box : boxes)
        boxChars += box->GetCharCount();
    Check(boxChars <= elements);

    std::vector<TextLine> lines;
    TextLine line;
    size_t consumed = 0, taken = 0;
    int32_t lineChars = 0;
    for (size_t start = 0;
         TextLineBuilder::BuildNextLine(boxes, start, data[0] & 8, leading, tunable, &line, &consumed);
         start += consumed) {
        Check(consumed > 0);
        taken += consumed;
        lineChars += line.mCharCount;
        lines.push_back(std::move(line));
    }
    Check(taken == boxes.size() && lineChars <= boxChars);

    TextPage page;
    size_t pageLines = 0;
    int32_t pageChars = 0;
    const size_t lineCount = lines.size();
    for (size_t start = 0;
         TextLineBuilder::BuildNextPage(lines, start, linesPerPage, leading, tunable, &page, &consumed);
         start += consumed) {
        Check(consumed > 0 && page.mLines.size() == consumed);
        pageLines += consumed;
        pageChars += page.mCharCount;
    }
    Check(pageLines == lineCount && pageChars == lineChars);
    return 0;
}
