/*
 * Turns marked-up UTF-8 text into styled spans for the layout. The tokenizer cuts the bytes into
 * plain runs, style changes and images, and applies each chunk to one shared context before it
 * looks for the next. That order matters: a style chunk appends nothing but changes the current
 * style, with which later text and image spans are made. An image whose texture cannot be had is
 * left out and the text goes on, while a chunk that fails to parse ends the text and leaves the
 * spans appended so far.
 */
#include "gameengine/render/text/markup.h"

#include <cstdlib>
#include <memory>

#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/text/textcursor.h"

namespace {

// Collects the bytes up to the closing character into `body` and moves the
// cursor past it; false when the end comes first.
bool ReadBody(const char*& cursor, const char* end, char closing, String& body) {
    // Bytes are compared undecoded: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so
    // an ASCII closing character cannot match inside one. A backslash does not escape anything in
    // a body.
    const char* start = cursor;
    while (cursor < end && *cursor != closing) ++cursor;
    // The body stays unset here and the cursor is left at the end.
    if (cursor >= end) return false;
    body.assign(start, size_t(cursor - start));
    ++cursor;
    return true;
}

}  // namespace

// ---- the context ------------------------------------------------------------

void MarkupContext::AddText(const std::vector<uint32_t>& codePoints) {
    auto* span = new TextElementSpan(mCurrentStyle);
    span->mElements.reserve(codePoints.size());
    for (uint32_t cp : codePoints) span->mElements.emplace_back(cp);
    mOutput.emplace_back(span);
}

void MarkupContext::AddImage(const String& name, float offset) {
    Handle<K7Texture> texture;
    if (!FindMarkupResource(texture, name, ".d3dtx", GetMetaClassDescription<K7Texture>())) return;
    auto* object = static_cast<K7Texture*>(texture.GetObjectInfo()->GetLoadedObject());
    object->MarkUsedInFrame(RenderThread::GetCurrentFrame());
    auto* span = new ImageElementSpan(mCurrentStyle);
    span->mElements.emplace_back(texture, offset);
    mOutput.emplace_back(span);
}

// ---- chunks -----------------------------------------------------------------

bool TextChunk::Parse(const char*& cursor, const char* end) {
    bool escaped = false;
    while (cursor < end) {
        const char* next = cursor;
        const uint32_t cp = TextCursor::DecodeUtf8(next, end);
        if (escaped) {
            mCodePoints.push_back(cp);
            escaped = false;
        } else if (cp == '\\') {
            // The backslash itself is not stored and the next code point is taken whatever it is:
            // a\^b gives a, ^ and b. A backslash at the very end gives nothing.
            escaped = true;
        } else if (cp == '^' || cp == '<') {
            // The cursor stays on the opening character, since it only moves at the foot of the
            // loop.
            break;
        } else {
            mCodePoints.push_back(cp);
        }
        cursor = next;
    }
    return true;
}

void TextChunk::Apply(MarkupContext& context) { context.AddText(mCodePoints); }

// "size: 12" gives the name size and the value 12, "a:b:c" gives a and b:c, and ":" gives two
// empty strings, which Apply treats like ^^.
bool MarkupChunk::SetContent(const String& body) {
    const size_t colon = body.find(':');
    if (colon == String::npos) {
        if (!body.empty()) return false;
        mName.clear();
        mValue.clear();
        return true;
    }
    mName.assign(body.data(), colon);
    mValue.assign(body.data() + colon + 1, body.size() - colon - 1);
    mName.Trim();
    mValue.Trim();
    return true;
}

bool MarkupChunk::Parse(const char*& cursor, const char* end) {
    String body;
    if (!ReadBody(cursor, end, '^', body)) return false;
    return SetContent(body);
}

void MarkupChunk::Apply(MarkupContext& context) {
    if (mName.empty() && mValue.empty()) {
        context.mCurrentStyle = context.mBaseStyle;
        return;
    }
    // A name without a value, as in ^size:^, resets that attribute against the base style.
    if (mValue.empty())
        StyleAttributeRegistry::Reset(mName, context.mBaseStyle, context.mCurrentStyle);
    else
        StyleAttributeRegistry::Parse(mName, mValue, context.mBaseStyle, context.mCurrentStyle);
}

void ImageChunk::SetContent(const String& body) {
    const size_t colon = body.find(':');
    mOffset = 0.0f;
    if (colon == String::npos) {
        mName = body;
    } else {
        mName.assign(body.data(), colon);
        if (colon + 1 < body.size()) {
            const String number(body.data() + colon + 1, body.size() - colon - 1);
            // strtod skips leading blanks and stops at the first character that is no part of a
            // number: "icon: 4px" gives 4, and "icon:x" gives 0.
            mOffset = float(std::strtod(number.c_str(), nullptr));
        }
    }
    mName.Trim();
}

bool ImageChunk::Parse(const char*& cursor, const char* end) {
    String body;
    if (!ReadBody(cursor, end, '>', body)) return false;
    SetContent(body);
    return true;
}

void ImageChunk::Apply(MarkupContext& context) { context.AddImage(mName, mOffset); }

// ---- the tokenizer ----------------------------------------------------------

void MarkupTokenizer::Tokenize(const String& text, const TextStyle& style, ElementSpanList& spans) {
    Tokenize(text.data(), text.data() + text.size(), style, spans);
}

void MarkupTokenizer::Tokenize(const char* begin, const char* end, const TextStyle& style, ElementSpanList& spans) {
    MarkupContext context(style, spans);
    const char* cursor = begin;
    for (;;) {
        const char* const runStart = cursor;
        // Counts code points, escaped ones included, so that a run holding only \^ still counts as
        // text.
        int32_t runCount = 0;
        bool escaped = false;
        std::unique_ptr<IChunk> chunk;
        bool stop = false;
        while (cursor < end) {
            const char* next = cursor;
            const uint32_t cp = TextCursor::DecodeUtf8(next, end);
            if (escaped) {
                ++runCount;
                escaped = false;
                cursor = next;
                continue;
            }
            if (cp == '\\') {
                escaped = true;
                cursor = next;
                continue;
            }
            if (cp == '^' || cp == '<') {
                // Text before the marker is emitted first. The cursor stays on the marker, and the
                // next pass, starting there with a count of 0, parses it: ab^x:1^c takes one pass
                // each for ab, the style and c.
                if (runCount > 0) break;
                if (cp == '^')
                    chunk = std::make_unique<MarkupChunk>();
                else
                    chunk = std::make_unique<ImageChunk>();
                cursor = next;
                if (!chunk->Parse(cursor, end)) stop = true;
                break;
            }
            ++runCount;
            cursor = next;
        }
        if (stop) return;
        if (!chunk) {
            // Nothing but the end of the text, or a lone backslash before it, is left.
            if (runCount == 0) return;
            auto text = std::make_unique<TextChunk>();
            const char* runCursor = runStart;
            // The scan above only found the bounds of the run; this second walk decodes it and
            // drops the escapes.
            text->Parse(runCursor, cursor);
            chunk = std::move(text);
        }
        chunk->Apply(context);
    }
}
