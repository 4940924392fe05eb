// Text layout: TextLineBuilder is the complete layout of one marked-up text.
// It keeps the inputs the dialog text object sets from its properties,
// resolves the text (given directly, or the text of a dialog graph's text
// node), and on demand builds pages of lines from it: markup, right-to-left
// rearrangement, wrapping, line building and page building; shrink to fit
// repeats the build at smaller scales until the text fits one page. The
// owner asks for pages, lines, reveal ranges and per-line texts, and places
// each line's inline boxes itself. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/textelements.h"

// One laid-out line.
struct TextLine {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mBottomDepth = 0.0f;       // how far the lowest box reaches below the reference level
    float mReferenceDescent = 0.0f;  // "b" of the boxes' measurements
    std::vector<Ptr<IInlineBox>> mBoxes;
    int32_t mCharCount = 0;
};

struct TextPage {
    float mHeight = 0.0f;
    std::vector<TextLine> mLines;
    int32_t mCharCount = 0;
};

// Where the layout reaches the dialog area above render. Until the dialog
// area registers, no dialog text is found and the current language is read
// as left to right.
struct TextLayoutSources {
    // The text of the first dialog-graph text node at or downstream of the
    // node named `node` in the current language; false when none is found.
    bool (*mpDlgText)(const HandleBase& dlg, const String& node, String* out) = nullptr;
    // Whether the current language is written right to left.
    bool (*mpIsRightToLeft)() = nullptr;
};

class TextLineBuilder {
public:
    enum : int32_t { eAlign_Left = 0, eAlign_Centered = 1, eAlign_Right = 2, eAlign_None = 3 };
    // The step shrink to fit lowers the scale by.
    static constexpr float kShrinkStep = 0.05f;

    static void SetSources(const TextLayoutSources& sources);

    // Builds when not laid out; every query below calls it first.
    void EnsureLaidOut();
    // One layout pass at a scale (1 for normal size).
    void Build(float scale);
    // The text to lay out: the dialog node's text when there is one, else the
    // text. Refreshes right to left from the current language.
    const String& GetText();

    int32_t GetPageCount();
    // The lines over all pages.
    uint32_t GetLineCount();
    // Test double's entry: the engine never asks; tests count the characters laid out.
    int32_t GetTotalChars();
    // Page index for a reveal progress in 0 to 1.
    int32_t GetPageAtProgress(float progress);
    // Progress at which a page starts; 1 from the page count on.
    float GetPageStartProgress(int32_t page);
    // The characters of a page to show; both 0 for a page outside the pages.
    void GetRevealRange(int32_t page, float progress, float speed, int32_t* first, int32_t* end);
    // Appends the text of every line.
    void GetLineTexts(DCArray<String>& strings);
    // The page, or null.
    const TextPage* GetPage(int32_t page);

    // ---- inputs: the owner compares first and sets through these ----
    // Each stores the value when it differs, clears the laid-out flag and
    // says whether it changed.
    bool SetText(const String& text);
    // Also mark the node text stale.
    bool SetDialog(const HandleBase& dlg);
    bool SetNodeName(const String& name);
    // For a query on another text: puts `text` in with no dialog and hands
    // back the previous dialog (and, through `previous`, the previous text);
    // SetDialog and SetText put them back after.
    HandleBase SwapText(String* previous, const String& text);
    void MarkNotLaidOut() { mbLaidOut = false; }
    // Test double's entry: the engine never asks; tests check the layout ran.
    bool IsLaidOut() const { return mbLaidOut; }
    // The scales the builds since the last EnsureLaidOut ran at.
    // Test double's entry: the engine never asks; tests read the scales shrink to fit tried.
    const std::vector<float>& GetBuildScales() const { return mBuildScales; }

    // The next line from box `start` of the boxes; false at the end of the list.
    static bool BuildNextLine(const std::vector<Ptr<IInlineBox>>& boxes, size_t start, bool trimTrailing,
                              float leading, bool tunable, TextLine* line, size_t* consumed);
    // The next page from line `start`; false past the last line.
    static bool BuildNextPage(std::vector<TextLine>& lines, size_t start, int32_t linesPerPage, float leading,
                              bool tunable, TextPage* page, size_t* consumed);
    // Source lines in reverse order (split at line feeds only).
    static String ReverseLines(const String& text);

    float mLeading = 1.0f;
    float mWrapWidth = 0.0f;  // 0: no wrapping
    int32_t mLinesPerPage = 0;  // 0: no limit
    int32_t mAlignment = eAlign_None;
    Handle<Font> mhFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mTextColor{1, 1, 1, 1};
    Color mImageColor{1, 1, 1, 1};
    Color mShadowColor{0, 0, 0, 1};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    bool mbLaidOut = false;
    std::vector<TextPage> mPages;
    DCArray<int32_t> mPageStarts;
    int32_t mTotalChars = 0;
    HandleBase mhDialog;
    String mNodeName;
    String mNodeText;
    bool mbNodeTextStale = false;
    bool mbRightToLeft = false;
    bool mbShrinkToFit = false;
    float mShrinkMinScale = 1.0f;  // the owner sets it before building

private:
    std::vector<float> mBuildScales;
};
