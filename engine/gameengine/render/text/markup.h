// The text markup: UTF-8 text with inline style changes (^name:value^, ^^
// resets the style) and inline images (<texture:offset>); a backslash takes
// the next character as plain text. MarkupTokenizer splits a text into
// chunks and applies each, in text order, to a MarkupContext, which appends
// element spans. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/render/text/textelements.h"
#include "gameengine/render/text/textstyle.h"

// What the chunks act on.
struct MarkupContext {
    MarkupContext(const TextStyle& style, ElementSpanList& output)
        : mCurrentStyle(style), mBaseStyle(style), mOutput(output) {}

    // One TextElementSpan in the current style, one element per code point.
    void AddText(const std::vector<uint32_t>& codePoints);
    // The texture `name` (".d3dtx" appended unless it ends with it): when it
    // is loaded or loads at once it is marked used in the frame being built
    // and one ImageElementSpan is appended; otherwise nothing.
    void AddImage(const String& name, float offset);

    TextStyle mCurrentStyle;
    TextStyle mBaseStyle;
    ElementSpanList& mOutput;
};

// One step of the tokenizer.
class IChunk {
public:
    virtual ~IChunk() = default;
    // Markup chunks: the cursor stands behind the opening character and is
    // moved past the closing one. Text chunks: the start and end of the run.
    virtual bool Parse(const char*& cursor, const char* end) = 0;
    virtual void Apply(MarkupContext& context) = 0;
};

class TextChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupContext& context) override;

    std::vector<uint32_t> mCodePoints;  // escapes removed
};

class MarkupChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupContext& context) override;
    // Splits a body at its first ':' into trimmed name and value; false for
    // a non-empty body without ':'.
    bool SetContent(const String& body);

    String mName;
    String mValue;
};

class ImageChunk final : public IChunk {
public:
    bool Parse(const char*& cursor, const char* end) override;
    void Apply(MarkupContext& context) override;
    // The trimmed text before the first ':' is the name; a number after it
    // is the vertical offset (0 when there is none).
    void SetContent(const String& body);

    String mName;
    float mOffset = 0.0f;
};

class MarkupTokenizer {
public:
    // Appends the spans of the text, starting in `style`. A broken markup
    // (no closing character, a style body without ':') ends the text there.
    // Never reads past the end of the text.
    static void Tokenize(const String& text, const TextStyle& style, ElementSpanList& spans);
    // The same over the bytes from `begin` up to `end`.
    static void Tokenize(const char* begin, const char* end, const TextStyle& style, ElementSpanList& spans);
};
