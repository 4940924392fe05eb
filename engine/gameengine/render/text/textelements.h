// The elements, element spans and inline boxes of laid-out text. The markup
// produces element spans (runs of characters or images in one TextStyle);
// the wrapper hands their elements to an InlineBoxBuilder, which merges
// characters of equal style into text boxes and adds image and line-break
// boxes; each box measures itself for its line and emits its glyph and image
// quads into the text geometry. Main thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/render/text/textstyle.h"

class InlineBoxBuilder;
class K7Texture;
class RenderFrame;
class TextGeometry;

// ---- elements ---------------------------------------------------------------

class IElement {
public:
    virtual ~IElement() = default;
    virtual bool IsLineBreak() const = 0;
    virtual bool IsWhitespace() const = 0;
    // The element's advance under the style (what the wrapper measures).
    virtual float GetAdvance(const TextStyle& style) const = 0;
    virtual void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const = 0;
};

class TextElement final : public IElement {
public:
    TextElement() = default;
    explicit TextElement(uint32_t codePoint) : mCodePoint(codePoint) {}

    bool IsLineBreak() const override { return mCodePoint == 10 || mCodePoint == 13; }
    bool IsWhitespace() const override { return mCodePoint == 32 || mCodePoint == 9; }
    // glyph scale x the advance of the glyph at size 1 x kerning; 0 for a
    // glyph without width, which is drawn without quad and advance.
    float GetAdvance(const TextStyle& style) const override;
    void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const override;

    uint32_t mCodePoint = 0;
};

class ImageElement final : public IElement {
public:
    ImageElement() = default;
    ImageElement(const Handle<K7Texture>& texture, float offset) : mhTexture(texture), mOffset(offset) {}

    bool IsLineBreak() const override { return false; }
    bool IsWhitespace() const override { return false; }
    // The texture's pixel width x image scale.
    float GetAdvance(const TextStyle& style) const override;
    void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const override;

    Handle<K7Texture> mhTexture;
    float mOffset = 0.0f;  // from the markup, before the image scale
};

// ---- element spans ----------------------------------------------------------

// Shared through Ptr<IElementSpan>; the count changes atomically and the
// span is deleted when it drops to zero.
class IElementSpan {
public:
    virtual ~IElementSpan() = default;
    virtual const TextStyle& GetStyle() const = 0;
    // The element at an index, null outside 0..count-1.
    virtual const IElement* GetElement(int32_t index) const = 0;
    virtual int32_t GetCount() const = 0;
    // Reverses the order of the elements in place.
    virtual void Reverse() = 0;

    std::atomic<int32_t> mRefCount{0};
};
void PtrModifyRefCount(IElementSpan* span, int delta);

// A span of elements of one kind in one style.
template <class E>
class ElementSpanOf : public IElementSpan {
public:
    explicit ElementSpanOf(const TextStyle& style) : mStyle(style) {}

    const TextStyle& GetStyle() const override { return mStyle; }
    const IElement* GetElement(int32_t index) const override {
        return index >= 0 && index < GetCount() ? &mElements[size_t(index)] : nullptr;
    }
    int32_t GetCount() const override { return int32_t(mElements.size()); }
    void Reverse() override { std::reverse(mElements.begin(), mElements.end()); }

    TextStyle mStyle;
    std::vector<E> mElements;
};

class TextElementSpan final : public ElementSpanOf<TextElement> {
public:
    using ElementSpanOf::ElementSpanOf;
};

class ImageElementSpan final : public ElementSpanOf<ImageElement> {
public:
    using ElementSpanOf::ElementSpanOf;
};

using ElementSpanList = std::vector<Ptr<IElementSpan>>;

// ---- inline boxes -----------------------------------------------------------

// A box of a line, shared through Ptr<IInlineBox> by the flat box list and
// the lines of the layout. `b` is the line's reference descent.
class IInlineBox {
public:
    virtual ~IInlineBox() = default;
    // Removes trailing spaces and tabs and answers the width they took.
    virtual float TrimTrailingWhitespace() = 0;
    virtual float GetDescent() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetTop(float b) const = 0;
    virtual float GetBottom(float b) const = 0;
    // Adds the box's quads to the geometry's main and shadow layers: x is
    // the pen position of the box's left edge, y the line's reference level,
    // firstChar the position of the box's first character in the whole text.
    virtual void Emit(RenderFrame* frame, float x, float y, float b, int32_t firstChar,
                      TextGeometry& geometry) const = 0;
    virtual int32_t GetCharCount() const = 0;
    // Appends the box's text (UTF-8) to `out`.
    virtual void GetText(String& out) const = 0;
    virtual bool IsLineBreak() const = 0;
    virtual void Reverse() = 0;

    virtual const TextStyle& GetStyle() const = 0;

    std::atomic<int32_t> mRefCount{0};
};
void PtrModifyRefCount(IInlineBox* box, int delta);

using InlineBoxList = std::vector<Ptr<IInlineBox>>;

class TextInlineBox final : public IInlineBox {
public:
    // Measures the code points: width = the sum of their advances at the
    // style's glyph scale, height = the font's line height at it.
    TextInlineBox(const TextStyle& style, std::vector<uint32_t> codePoints);

    float TrimTrailingWhitespace() override;
    // The font's line height minus its base, at the glyph scale.
    float GetDescent() const override;
    float GetWidth() const override { return mWidth; }
    // Specified with no engine user named.
    float GetHeight() const override { return mHeight; }
    float GetTop(float b) const override;
    float GetBottom(float b) const override;
    void Emit(RenderFrame* frame, float x, float y, float b, int32_t firstChar,
              TextGeometry& geometry) const override;
    int32_t GetCharCount() const override { return int32_t(mCodePoints.size()); }
    void GetText(String& out) const override;
    bool IsLineBreak() const override { return false; }
    void Reverse() override;
    // Specified with no engine user named.
    const TextStyle& GetStyle() const override { return mStyle; }

    // What one code point adds to the width of a box of the style (0 for a
    // glyph without width, as emission gives it no advance).
    static float MeasureCodePoint(const TextStyle& style, uint32_t codePoint);

    float mWidth = 0.0f;
    float mHeight = 0.0f;
    TextStyle mStyle;
    std::vector<uint32_t> mCodePoints;
};

class ImageInlineBox final : public IInlineBox {
public:
    // offset is the markup's, multiplied here by the image scale; width and
    // height are the texture's pixel size times the image scale.
    ImageInlineBox(const TextStyle& style, const Handle<K7Texture>& texture, float offset);

    float TrimTrailingWhitespace() override { return 0.0f; }
    float GetDescent() const override { return -1.0f; }
    float GetWidth() const override { return mWidth; }
    // Specified with no engine user named.
    float GetHeight() const override { return mHeight; }
    float GetTop(float b) const override { return mHeight + b + mOffset; }
    float GetBottom(float b) const override { return b + mOffset; }
    void Emit(RenderFrame* frame, float x, float y, float b, int32_t firstChar,
              TextGeometry& geometry) const override;
    int32_t GetCharCount() const override { return 1; }
    void GetText(String& out) const override { out.push_back('\x1b'); }
    bool IsLineBreak() const override { return false; }
    void Reverse() override {}
    // Specified with no engine user named.
    const TextStyle& GetStyle() const override { return mStyle; }

    float mWidth = 0.0f;
    float mHeight = 0.0f;
    TextStyle mStyle;
    float mOffset = 0.0f;
    Handle<K7Texture> mhTexture;
};

class LineBreakInlineBox final : public IInlineBox {
public:
    // Height: the style font's line height at the glyph scale.
    explicit LineBreakInlineBox(const TextStyle& style);

    float TrimTrailingWhitespace() override { return 0.0f; }
    float GetDescent() const override;
    float GetWidth() const override { return 0.0f; }
    // Specified with no engine user named.
    float GetHeight() const override { return mHeight; }
    float GetTop(float b) const override;
    float GetBottom(float b) const override;
    void Emit(RenderFrame*, float, float, float, int32_t, TextGeometry&) const override {}
    int32_t GetCharCount() const override { return 0; }
    void GetText(String& out) const override { out.push_back('\n'); }
    bool IsLineBreak() const override { return true; }
    void Reverse() override {}
    // Specified with no engine user named.
    const TextStyle& GetStyle() const override { return mStyle; }

    float mHeight = 0.0f;
    TextStyle mStyle;
};

// Appends one code point as UTF-8 (one to four bytes). Code points above
// U+10FFFF, which UTF-8 cannot carry, are written as U+FFFD.
void AppendUtf8(String& out, uint32_t codePoint);

// ---- the box builder --------------------------------------------------------

// Lives for one wrapping pass over an output list; the styles it is given
// belong to element spans that outlive it.
class InlineBoxBuilder {
public:
    explicit InlineBoxBuilder(InlineBoxList& output) : mOutput(output) {}

    // Appends one text box of the pending code points in the current style.
    void FlushText();
    // Without a current style, or when the style differs from it, closes
    // the pending text and makes the style current.
    void SetStyle(const TextStyle& style);
    void AddChar(uint32_t codePoint, const TextStyle& style);
    // A line-break box in the current style.
    void AddLineBreak();
    void AddImage(const Handle<K7Texture>& texture, float offset, const TextStyle& style);

    // Test double's entry: the engine never asks; tests read the style in force.
    const TextStyle* GetCurrentStyle() const { return mpStyle; }

private:
    InlineBoxList& mOutput;
    std::vector<uint32_t> mPending;
    const TextStyle* mpStyle = nullptr;
};
