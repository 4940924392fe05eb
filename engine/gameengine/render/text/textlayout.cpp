// Text layout: resolving the text, one build (markup, right to left,
// wrapping, lines, pages), shrink to fit and the page and reveal queries.
#include "gameengine/render/text/textlayout.h"

#include <algorithm>
#include <cmath>

#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/text/markup.h"
#include "gameengine/render/text/textstyle.h"
#include "gameengine/render/text/textwrap.h"

namespace {

// Turns a text into pages of lines of inline boxes and answers which page and characters a reveal
// progress shows. Setters only mark the layout stale; the queries call EnsureLaidOut, which runs
// Build, repeatedly when shrinking to fit. Build takes the text through markup spans, wrapped
// boxes, lines and pages, then records where each page starts in the character count. The progress
// queries work from those page starts. The text sources are shared by all builders.
TextLayoutSources gSources;

// Ascending by the descent's integer part, truncated toward zero.
bool CompareDescent(const IInlineBox* a, const IInlineBox* b) {
    // Only whole units count: 3.2 and 3.9 compare as equal, so the first of them stays a line's
    // reference.
    return std::trunc(a->GetDescent()) < std::trunc(b->GetDescent());
}

}  // namespace

// Replacing the sources marks no layout stale; a builder uses the new ones when it next fetches
// its text.
void TextLineBuilder::SetSources(const TextLayoutSources& sources) { gSources = sources; }

// ---- inputs ----

bool TextLineBuilder::SetText(const String& text) {
    // An unchanged text keeps the finished layout, so setting the same text repeatedly costs no
    // rebuild.
    if (text == mText) return false;
    mText = text;
    mbLaidOut = false;
    return true;
}

bool TextLineBuilder::SetDialog(const HandleBase& dlg) {
    if (dlg == mhDialog) return false;
    mhDialog = dlg;
    // The node's text is not looked up here but at the next GetText.
    mbNodeTextStale = true;
    mbLaidOut = false;
    return true;
}

// Returns the old dialog so that the caller can put it back. The dialog has to be cleared, because
// a node's text takes precedence over the plain text and would hide the new one.
HandleBase TextLineBuilder::SwapText(String* previous, const String& text) {
    HandleBase dlg = mhDialog;
    if (previous) *previous = mText;
    SetDialog(HandleBase());
    SetText(text);
    return dlg;
}

bool TextLineBuilder::SetNodeName(const String& name) {
    if (name == mNodeName) return false;
    mNodeName = name;
    mbNodeTextStale = true;
    mbLaidOut = false;
    return true;
}

// ---- building ----

const String& TextLineBuilder::GetText() {
    if (mbNodeTextStale) {
        // Cleared before the lookup, so a failed lookup is not repeated until the dialog or node
        // name changes; until then the plain text is used.
        mbNodeTextStale = false;
        mNodeText.clear();
        String found;
        if (!mhDialog.IsEmpty() && !mNodeName.empty() && gSources.mpDlgText &&
            gSources.mpDlgText(mhDialog, mNodeName, &found))
            mNodeText = found;
    }
    // Asked again on each call, and Build reads the flag right afterwards, so the text must be
    // fetched before any test of the direction.
    mbRightToLeft = gSources.mpIsRightToLeft ? gSources.mpIsRightToLeft() : false;
    return mNodeText.empty() ? mText : mNodeText;
}

// The lines "a", "b", "c" come out as "c", "b", "a", each unchanged inside. The loop runs one step
// past the last character to close a final line without a line break.
String TextLineBuilder::ReverseLines(const String& text) {
    std::vector<std::string_view> lines;
    const std::string_view all(text.c_str(), text.size());
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i)
        if (i == all.size() || all[i] == '\n') {
            lines.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    std::string out;
    out.reserve(all.size());
    for (size_t i = lines.size(); i-- > 0;) {
        out.append(lines[i]);
        if (i > 0) out.push_back('\n');
    }
    return String(out.c_str(), out.size());
}

// Takes boxes up to and including the next line break and reports how many it used. At least one
// is used whenever it returns true, so the caller's loop moves forward.
bool TextLineBuilder::BuildNextLine(const std::vector<Ptr<IInlineBox>>& boxes, size_t start, bool trimTrailing,
                                    float leading, bool tunable, TextLine* line, size_t* consumed) {
    *consumed = 0;
    if (start >= boxes.size()) return false;
    *line = TextLine();
    for (size_t i = start; i < boxes.size(); ++i) {
        IInlineBox* box = boxes[i].get();
        line->mWidth += box->GetWidth();
        ++*consumed;
        if (box->IsLineBreak()) {
            // An empty line keeps the height of its line break.
            if (i == start) line->mBoxes.push_back(boxes[i]);
            break;
        }
        line->mBoxes.push_back(boxes[i]);
    }
    // Only the last box is trimmed, and the width it gives up is taken off the line.
    if (trimTrailing && !line->mBoxes.empty()) line->mWidth -= line->mBoxes.back()->TrimTrailingWhitespace();
    const IInlineBox* reference = nullptr;
    // Picks the box with the smallest descent that isn't negative, the first one on a tie; without
    // such a box the reference is 0.
    for (const Ptr<IInlineBox>& box : line->mBoxes)
        if (box->GetDescent() >= 0.0f && (!reference || CompareDescent(box.get(), reference))) reference = box.get();
    const float b = reference ? reference->GetDescent() : 0.0f;
    float top = 0.0f, bottom = 0.0f;
    int32_t chars = 0;
    for (const Ptr<IInlineBox>& box : line->mBoxes) {
        top = std::max(top, box->GetTop(b));
        bottom = std::min(bottom, box->GetBottom(b));
        chars += box->GetCharCount();
    }
    line->mReferenceDescent = b;
    // Top starts at 0 and can only rise, bottom starts at 0 and can only fall, so the difference
    // is not negative.
    line->mHeight = tunable ? top - bottom : (top - bottom) * leading;
    line->mBottomDepth = std::fabs(bottom);
    line->mCharCount = chars;
    return true;
}

bool TextLineBuilder::BuildNextPage(std::vector<TextLine>& lines, size_t start, int32_t linesPerPage,
                                    float leading, bool tunable, TextPage* page, size_t* consumed) {
    *consumed = 0;
    if (start >= lines.size()) return false;
    *page = TextPage();
    size_t count = lines.size() - start;
    // A limit of zero or less puts all remaining lines on one page.
    if (linesPerPage > 0) count = std::min(count, size_t(linesPerPage));
    float offset = 0.0f, height = 0.0f;
    for (size_t i = start; i < start + count; ++i) {
        const float h = lines[i].mHeight;
        // In tunable mode no leading follows the last line: two lines of 10 with leading 1.5 give
        // max(10, 15 + 10) = 25. In the other mode every line adds its leading, which gives 30.
        if (tunable)
            height = std::max(height, offset + h);
        else
            height += h * leading;
        offset += h * leading;
        page->mCharCount += lines[i].mCharCount;
        // The line is moved out of the caller's list, so its height and character count must be
        // read first.
        page->mLines.push_back(std::move(lines[i]));
    }
    page->mHeight = height;
    *consumed = count;
    return true;
}

void TextLineBuilder::Build(float scale) {
    // EnsureLaidOut clears this list first, so it holds the scales tried for the current layout.
    mBuildScales.push_back(scale);
    const bool tunable = RenderConfig::GetTextTunable();
    mPages.clear();
    mPageStarts.Clear();
    mTotalChars = 0;
    // Without a font the layout counts as done, with no pages, and is not tried again until
    // something marks it stale.
    if (mhFont.IsEmpty() || !mhFont.GetObject()) {
        mbLaidOut = true;
        return;
    }
    TextStyle base;
    base.mhFont = mhFont;
    base.mTextColor = mTextColor;
    if (RenderConfig::UseLinearColor()) base.mTextColor.GammaToLinear();
    base.mImageColor = mImageColor;
    base.mShadowColor = mShadowColor;
    base.mKerning = mKerning;
    base.mLeading = mLeading;
    base.mSkew = mSkew;
    base.mShadowHeight = mShadowHeight;
    base.mScale = scale;
    base.mGlyphScale = scale * mGlyphScale;
    base.mImageScale = scale * mImageScale;

    String text = GetText();
    // Reversing the spans below turns the whole text around, line order included. Swapping the
    // lines first cancels that, so the first line still comes out on top.
    if (mbRightToLeft && std::find(text.begin(), text.end(), '\n') != text.end()) text = ReverseLines(text);

    std::vector<Ptr<IElementSpan>> spans;
    MarkupTokenizer::Tokenize(text, base, spans);
    if (spans.empty()) {
        mbLaidOut = true;
        return;
    }
    if (mbRightToLeft) {
        std::reverse(spans.begin(), spans.end());
        for (const Ptr<IElementSpan>& span : spans)
            span->Reverse();
    }

    std::vector<Ptr<IInlineBox>> boxes;
    ElementSpanCursor cursor(spans);
    WrapElements(mAlignment != eAlign_None, mWrapWidth > 0.0f, mWrapWidth, cursor, boxes);

    // Trailing spaces would shift the visible part of a centred or right-aligned line; the other
    // alignments keep them in the width.
    const bool trimTrailing = mAlignment == eAlign_Centered || mAlignment == eAlign_Right;
    std::vector<TextLine> lines;
    TextLine line;
    size_t consumed = 0;
    for (size_t start = 0; BuildNextLine(boxes, start, trimTrailing, mLeading, tunable, &line, &consumed);
         start += consumed) {
        // Wrapping worked on the reversed boxes; now that the line is cut, its boxes are turned
        // around again, in order and in content.
        if (mbRightToLeft) {
            if (line.mBoxes.size() > 1) std::reverse(line.mBoxes.begin(), line.mBoxes.end());
            for (const Ptr<IInlineBox>& box : line.mBoxes)
                box->Reverse();
        }
        lines.push_back(std::move(line));
    }

    TextPage page;
    for (size_t start = 0; BuildNextPage(lines, start, mLinesPerPage, mLeading, tunable, &page, &consumed);
         start += consumed) {
        mTotalChars += page.mCharCount;
        mPages.push_back(std::move(page));
    }
    int32_t running = 0;
    for (const TextPage& p : mPages) {
        // Pages of 10, 7 and 5 characters give 0, 10, 17 and, added after the loop, 22. That extra
        // entry lets the queries read the start of page + 1 for the last page as well.
        mPageStarts.PushBack(running);
        running += p.mCharCount;
    }
    if (!mPages.empty()) mPageStarts.PushBack(mTotalChars);
}

void TextLineBuilder::EnsureLaidOut() {
    if (mbLaidOut) return;
    mBuildScales.clear();
    float scale = 1.0f;
    Build(scale);
    // Stops once the text fits one page. The scale is tested before the step is taken, so the last
    // build may use one slightly under the minimum.
    while (mbShrinkToFit && mPages.size() > 1 && scale > mShrinkMinScale) {
        scale -= kShrinkStep;
        Build(scale);
    }
    mbLaidOut = true;
}

// ---- queries ----

int32_t TextLineBuilder::GetPageCount() {
    EnsureLaidOut();
    return int32_t(mPages.size());
}

uint32_t TextLineBuilder::GetLineCount() {
    EnsureLaidOut();
    uint32_t lines = 0;
    for (const TextPage& page : mPages)
        lines += uint32_t(page.mLines.size());
    return lines;
}

int32_t TextLineBuilder::GetTotalChars() {
    EnsureLaidOut();
    return mTotalChars;
}

// The pointer leads into the page list and is good only until the next build.
const TextPage* TextLineBuilder::GetPage(int32_t page) {
    EnsureLaidOut();
    return page >= 0 && size_t(page) < mPages.size() ? &mPages[size_t(page)] : nullptr;
}

int32_t TextLineBuilder::GetPageAtProgress(float progress) {
    EnsureLaidOut();
    const float k = 1.0f / float(mTotalChars);
    int32_t count = 0;
    // With starts 0, 10, 17, 22 and progress 0.5, the first two entries pass and the result is
    // page 1. The end entry can pass at progress 1, and the clamp then brings the result back to
    // the last page.
    for (int32_t i = 0; i < mPageStarts.GetSize() && float(mPageStarts[i]) * k <= progress; ++i)
        ++count;
    return std::clamp(count - 1, 0, std::max(0, int32_t(mPages.size()) - 1));
}

float TextLineBuilder::GetPageStartProgress(int32_t page) {
    EnsureLaidOut();
    if (page >= 0 && page < mPageStarts.GetSize() - 1)
        // Pages of line breaks only hold no characters: they all start at 0.
        return mTotalChars > 0 ? float(mPageStarts[page]) / float(mTotalChars) : 0.0f;
    return 1.0f;
}

// Page 1 of that example, from 10 to 17, at progress 0.6 and speed 1 shows trunc(13.2 - 10) = 3
// characters, so the range is 10 to 13; speed 2 shows 6. Right-to-left text gets the whole page at
// any progress.
void TextLineBuilder::GetRevealRange(int32_t page, float progress, float speed, int32_t* first, int32_t* end) {
    EnsureLaidOut();
    *first = *end = 0;
    if (page < 0 || size_t(page) >= mPages.size()) return;
    const float k = 1.0f / float(mTotalChars);
    const int32_t s0 = mPageStarts[page], s1 = mPageStarts[page + 1];
    const int32_t n = mPages[size_t(page)].mCharCount;
    int32_t shown = n;
    if (progress < 1.0f) {
        const float span = float(s1) * k - float(s0) * k;
        const float raw = (progress - float(s0) * k) / span * speed * float(n);
        // A page without characters (or a NaN progress) shows nothing.
        shown = std::isfinite(raw) ? int32_t(std::clamp(std::trunc(raw), 0.0f, float(n))) : 0;
    }
    *first = s0;
    *end = mbRightToLeft ? s1 : s0 + shown;
}

// Appends one string for each line, in page order, and keeps what the array already holds.
void TextLineBuilder::GetLineTexts(DCArray<String>& strings) {
    EnsureLaidOut();
    for (const TextPage& page : mPages)
        for (const TextLine& line : page.mLines) {
            String text;
            for (const Ptr<IInlineBox>& box : line.mBoxes)
                box->GetText(text);
            strings.PushBack(text);
        }
}
