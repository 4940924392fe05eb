/*
 * Steps forward and back through text by moving a raw byte pointer, one byte or one UTF-8 sequence
 * at a time. UTF-8 decoding ends in Decode, which compares the length announced by SequenceLength
 * with the continuation bytes really there and leaves the bit work to Combine. Backward steps
 * first find where a character starts, then decode forward from it. The font forms at the end turn
 * the font into the flag and call the flag forms. Nothing is kept between calls but the caller's
 * pointer.
 */
#include "gameengine/render/text/textcursor.h"

#include "gameengine/render/text/font.h"

namespace {

// Going through uint8_t stops sign extension where char is signed: 0xE9 becomes 233, not
// 0xFFFFFFE9.
inline uint32_t Byte(const char* p) { return uint8_t(*p); }

inline bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The value of a whole sequence of `length` bytes at p.
uint32_t Combine(const char* p, int32_t length) {
    const uint32_t lead = Byte(p);
    switch (length) {
    // The mask after the shift drops the lead's length bits: for C3 A9, 0x30C0 & 0x7FF is 0xC0,
    // and with 0x29 that gives 0xE9.
    case 2: return ((lead << 6) & 0x7FF) | (Byte(p + 1) & 0x3F);
    case 3: return ((lead << 12) & 0xFFFF) | ((Byte(p + 1) << 6) & 0xFFF) | (Byte(p + 2) & 0x3F);
    case 4:
        return ((lead << 18) & 0x1FFFFF) | ((Byte(p + 1) << 12) & 0x3FFFF) | ((Byte(p + 2) << 6) & 0xFFF) |
               (Byte(p + 3) & 0x3F);
    default: return lead;
    }
}

// One sequence at the cursor, reading no byte at or past `end` (null: a
// terminated text, whose terminator is no continuation byte either). A lead
// byte without all the continuation bytes it announces decodes to U+FFFD and
// the cursor moves past the lead and the continuation bytes that are there.
uint32_t Decode(const char*& cursor, const char* end) {
    const int32_t length = TextCursor::SequenceLength(uint8_t(*cursor));
    int32_t whole = 1;
    // The bound is tested before the byte is read. For E2 82 followed by 'A', length is 3 and
    // whole stops at 2, so the cursor lands on the 'A'.
    while (whole < length && (!end || cursor + whole < end) && IsContinuation(uint8_t(cursor[whole])))
        ++whole;
    if (whole < length) {
        cursor += whole;
        return TextCursor::kReplacementCharacter;
    }
    const uint32_t value = Combine(cursor, length);
    cursor += length;
    return value;
}

}  // namespace

int32_t TextCursor::SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // A length of 1 lets Decode succeed at once, and Combine then returns the byte itself.
    return 1;
}

uint32_t TextCursor::DecodeUtf8(const char*& cursor) { return Decode(cursor, nullptr); }

uint32_t TextCursor::DecodeUtf8(const char*& cursor, const char* end) {
    if (cursor >= end) return 0;
    return Decode(cursor, end);
}

bool TextCursor::IsUnicode(const Handle<Font>& font) {
    HandleObjectInfo* info = font.GetObjectInfo();
    if (!info) return false;
    if (!info->GetLoadedObject()) info->EnsureIsLoaded();
    const Font* object = static_cast<const Font*>(info->GetLoadedObject());
    return object && object->mbUnicode;
}

uint32_t TextCursor::Next(const char*& cursor, bool utf8) {
    if (utf8) return DecodeUtf8(cursor);
    return Byte(cursor++);
}

uint32_t TextCursor::Prev(const char*& cursor, bool utf8) {
    // There is no lower bound here: the caller must know that a character starts before the
    // cursor, or the loop runs off the front of the text.
    --cursor;
    if (utf8)
        while (IsContinuation(uint8_t(*cursor))) --cursor;
    return Peek(cursor, utf8);
}

uint32_t TextCursor::Prev(const char*& cursor, const char* begin, bool utf8) {
    if (cursor <= begin) return 0;
    const char* const characterEnd = cursor;
    --cursor;
    if (!utf8) return Byte(cursor);
    while (cursor > begin && IsContinuation(uint8_t(*cursor))) --cursor;
    // Decoded no further than where the cursor stood.
    const char* p = cursor;
    // Decoding moves p, so the cursor stays on the character's start, ready for the next step
    // back.
    return DecodeUtf8(p, characterEnd);
}

void TextCursor::Skip(const char*& cursor, int32_t count, bool utf8) {
    // No end is checked, so count must not exceed the characters left; zero or less moves nothing.
    for (int32_t i = 0; i < count; ++i) Next(cursor, utf8);
}

uint32_t TextCursor::Peek(const char* cursor, bool utf8) { return Next(cursor, utf8); }

uint32_t TextCursor::PeekSecond(const char* cursor, bool utf8) {
    // The pointer is a copy, so the caller's stays put. The first character must not be the
    // terminator, as the second read would lie beyond it.
    Next(cursor, utf8);
    return Next(cursor, utf8);
}

int32_t TextCursor::Distance(const char* from, const char* to, bool utf8) {
    if (to <= from) return 0;
    if (!utf8) return int32_t(to - from);
    int32_t count = 0;
    while (from < to) {
        // The bound keeps from at or before to, so the loop ends exactly there. E2 82 AC 41 counts
        // 2 here and 4 as a byte text.
        DecodeUtf8(from, to);
        ++count;
    }
    return count;
}

int32_t TextCursor::Length(const String& text, bool utf8) {
    return Distance(text.data(), text.data() + text.size(), utf8);
}

void TextCursor::Reverse(const String& source, String& destination) {
    const char* const begin = source.data();
    const char* cursor = begin + source.size();
    destination.reserve(destination.size() + source.size());
    while (cursor > begin) {
        const char* const characterEnd = cursor;
        Prev(cursor, begin, true);
        // Copies source bytes rather than the decoded value, so broken sequences keep their bytes
        // too: 61 C3 A9 is appended as C3 A9 61.
        destination.append(cursor, size_t(characterEnd - cursor));
    }
}

// Each call of a font form asks the font again, so a loop does better to call IsUnicode once and
// use the flag forms.
uint32_t TextCursor::Next(const char*& cursor, Handle<Font> font) { return Next(cursor, IsUnicode(font)); }
uint32_t TextCursor::Prev(const char*& cursor, Handle<Font> font) { return Prev(cursor, IsUnicode(font)); }
void TextCursor::Skip(const char*& cursor, int32_t count, Handle<Font> font) { Skip(cursor, count, IsUnicode(font)); }
uint32_t TextCursor::Peek(const char* cursor, Handle<Font> font) { return Peek(cursor, IsUnicode(font)); }
uint32_t TextCursor::PeekSecond(const char* cursor, Handle<Font> font) { return PeekSecond(cursor, IsUnicode(font)); }
int32_t TextCursor::Distance(const char* from, const char* to, Handle<Font> font) {
    return Distance(from, to, IsUnicode(font));
}
int32_t TextCursor::Length(const String& text, Handle<Font> font) { return Length(text, IsUnicode(font)); }
