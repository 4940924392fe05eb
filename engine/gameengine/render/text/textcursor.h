// TextCursor: stepping through shown text with a plain byte pointer. Text is
// UTF-8 for fonts whose mbUnicode flag is set and one byte per character for
// any other font; every function comes in a flag form (true = UTF-8) and a
// font form that reads the font's flag.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"

class Font;

class TextCursor {
public:
    // The code point U+FFFD, what a UTF-8 sequence decodes to when it lacks
    // continuation bytes its lead byte announces: cut short by the end of
    // the text, or followed by a byte that is no continuation byte.
    static constexpr uint32_t kReplacementCharacter = 0xFFFD;

    // Decodes the sequence at the cursor and moves past it. A sequence that
    // lacks continuation bytes decodes to kReplacementCharacter and the
    // cursor moves past the lead byte and the continuation bytes there are,
    // so the byte that broke it is read as a character of its own (and a
    // terminated text is never read past its terminator). Lone continuation
    // bytes and the bytes 0xF8 to 0xFF decode to themselves; overlong forms
    // decode as they read.
    // Specified with no engine user named.
    static uint32_t DecodeUtf8(const char*& cursor);
    // The same, never reading at or past `end`: a sequence that the end cuts
    // short decodes to kReplacementCharacter and leaves the cursor at the
    // end. At the end itself it answers 0 and does not move.
    static uint32_t DecodeUtf8(const char*& cursor, const char* end);
    // The byte length the lead byte announces (1 to 4).
    static int32_t SequenceLength(uint8_t lead);

    // Specified with no engine user named.
    static uint32_t Next(const char*& cursor, bool utf8);
    // Specified with no engine user named.
    static uint32_t Next(const char*& cursor, Handle<Font> font);
    // Back to the start of the previous character (over continuation bytes
    // in UTF-8) and the character that now starts there. The bounded forms
    // never step before `begin`; at `begin` they answer 0 and do not move.
    // Specified with no engine user named.
    static uint32_t Prev(const char*& cursor, bool utf8);
    // Specified with no engine user named.
    static uint32_t Prev(const char*& cursor, Handle<Font> font);
    static uint32_t Prev(const char*& cursor, const char* begin, bool utf8);
    // Specified with no engine user named.
    static void Skip(const char*& cursor, int32_t count, bool utf8);
    // Specified with no engine user named.
    static void Skip(const char*& cursor, int32_t count, Handle<Font> font);
    // Specified with no engine user named.
    static uint32_t Peek(const char* cursor, bool utf8);
    // Specified with no engine user named.
    static uint32_t Peek(const char* cursor, Handle<Font> font);
    // Specified with no engine user named.
    static uint32_t PeekSecond(const char* cursor, bool utf8);
    // Specified with no engine user named.
    static uint32_t PeekSecond(const char* cursor, Handle<Font> font);
    // Characters from `from` up to `to` (0 when `to` is not after `from`);
    // never reads at or past `to`.
    // Specified with no engine user named.
    static int32_t Distance(const char* from, const char* to, bool utf8);
    // Specified with no engine user named.
    static int32_t Distance(const char* from, const char* to, Handle<Font> font);
    // Specified with no engine user named.
    static int32_t Length(const String& text, bool utf8);
    // Specified with no engine user named.
    static int32_t Length(const String& text, Handle<Font> font);

    // Appends the characters of the UTF-8 source to the destination in
    // reverse order, each character's bytes kept in their order; the
    // destination is not emptied first (the localization's reversal of a
    // right-to-left language's texts).
    static void Reverse(const String& source, String& destination);

    // The font's mbUnicode flag, the font loaded at once when it needs a
    // load; a font that cannot be loaded counts as a byte font.
    // Specified with no engine user named.
    static bool IsUnicode(const Handle<Font>& font);
};
