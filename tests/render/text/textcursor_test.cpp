/*
 * Drives TextCursor over raw bytes in its three guises: decoding UTF-8, treating each byte as a
 * character, and choosing between the two by a font handle. The cursor is a plain char pointer
 * taken by reference, so a test checks both the returned code point and how far the pointer moved.
 * Unbounded calls rely on the terminating zero, bounded ones on a second pointer, and the
 * malformed texts run through both must give the same result.
 */
#include "gameengine/render/text/textcursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/textelementstest.h"

namespace textcursor_test {

// A text holding exactly one character; length is the number of bytes the cursor must move, which
// is also the size of the whole text.
struct DecodeCase {
    const char* bytes;
    uint32_t codePoint;
    int32_t length;
};

TEST(TextCursor, DecodesEachLeadByteForm) {
    const DecodeCase cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0x80, 1},
        {"\xFF", 0xFF, 1},
        {"\xC0\x80", 0x0, 2},  // overlong forms decode as they read
    };
    for (const DecodeCase& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(TextCursor::DecodeUtf8(cursor), c.codePoint) << c.bytes;
        EXPECT_EQ(cursor - c.bytes, c.length) << c.bytes;
        const String text(c.bytes, std::char_traits<char>::length(c.bytes));
        // In UTF-8 mode a stray or overlong sequence still counts as one character, in byte mode
        // the bytes count: "\xE2\x82\xAC" gives 1 here and 3 below.
        EXPECT_EQ(TextCursor::Length(text, true), 1) << c.bytes;
        EXPECT_EQ(TextCursor::Length(text, false), int32_t(text.size())) << c.bytes;
    }
}

TEST(TextCursor, BoundedDecodeStopsAtTheEndOfACutSequence) {
    // The size is given apart from the text because the copy below has no terminator; the bounded
    // calls can stop only by comparing with the end.
    const struct {
        const char* bytes;
        size_t size;
    } cases[] = {{"\xC3", 1}, {"\xE2\x82", 2}, {"\xF0\x9F\x98", 3}, {"\xF0", 1}};
    for (const auto& c : cases) {
        // A heap copy of exactly the bytes: the sanitizer sees any read past them.
        std::unique_ptr<char[]> bytes(new char[c.size]);
        std::memcpy(bytes.get(), c.bytes, c.size);
        const char* cursor = bytes.get();
        const char* end = cursor + c.size;
        EXPECT_EQ(TextCursor::DecodeUtf8(cursor, end), TextCursor::kReplacementCharacter);
        EXPECT_EQ(cursor, end);
        // Zero is also what the overlong "\xC0\x80" decodes to, so a caller has to compare the
        // cursor with the end to know that the text is over.
        EXPECT_EQ(TextCursor::DecodeUtf8(cursor, end), 0u) << "at the end nothing is read";
        EXPECT_EQ(cursor, end);
        EXPECT_EQ(TextCursor::Distance(bytes.get(), end, true), 1);
    }
}

TEST(TextCursor, ASequenceMissingContinuationBytesDecodesToTheReplacement) {
    // Each text: a lead byte followed by fewer continuation bytes than it
    // announces, then a byte that is none. The broken sequence decodes to
    // U+FFFD and the byte after it is read as a character of its own.
    const uint32_t kBad = TextCursor::kReplacementCharacter;
    // Each entry of lengths is the number of bytes consumed for the code point at the same index,
    // and together they cover the text: {2, 4} for six bytes, where the cut F0 9F is dropped as
    // one unit and decoding resumes at the next F0.
    const struct {
        const char* bytes;
        std::vector<uint32_t> codePoints;
        std::vector<int32_t> lengths;
    } cases[] = {
        {"\xC3\x41", {kBad, 'A'}, {1, 1}},
        {"\xE2\x82\x62", {kBad, 'b'}, {2, 1}},
        {"\xF0\x9F\x98^", {kBad, '^'}, {3, 1}},
        {"\xE2\xC3\xA9", {kBad, 0xE9}, {1, 2}},  // a lead where a continuation belongs
        {"\xF0\x9F\xF0\x9F\x98\x80", {kBad, 0x1F600}, {2, 4}},
        {"\xE2", {kBad}, {1}},  // the terminator stops it
    };
    for (const auto& c : cases) {
        const size_t size = std::char_traits<char>::length(c.bytes);
        // Unbounded over the terminated text, bounded over a heap copy of exactly the bytes.
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), c.bytes, size);
        const char* cursor = c.bytes;
        const char* bounded = exact.get();
        const char* const end = bounded + size;
        // Both cursors walk the text side by side, each measured from its own position before the
        // step, so a difference between the bounded and the unbounded form shows at the character
        // where it starts.
        for (size_t i = 0; i < c.codePoints.size(); ++i) {
            const char* before = cursor;
            EXPECT_EQ(TextCursor::DecodeUtf8(cursor), c.codePoints[i]) << c.bytes << " #" << i;
            EXPECT_EQ(cursor - before, c.lengths[i]) << c.bytes << " #" << i;
            before = bounded;
            EXPECT_EQ(TextCursor::DecodeUtf8(bounded, end), c.codePoints[i]) << c.bytes << " #" << i;
            EXPECT_EQ(bounded - before, c.lengths[i]) << c.bytes << " #" << i;
        }
        // The unbounded cursor has to rest on the terminator. Taking the zero after a lone E2 as
        // part of the sequence would carry it past the end of the text.
        EXPECT_EQ(*cursor, '\0') << c.bytes;
        EXPECT_EQ(bounded, end) << c.bytes;
        EXPECT_EQ(TextCursor::Distance(exact.get(), end, true), int32_t(c.codePoints.size())) << c.bytes;
    }
}

TEST(TextCursor, StepsForwardAndBackInBothModes) {
    // The literal is split because a hex escape takes all hex digits that follow, and 'b' is one.
    // The text is four bytes and three characters: 'a' at 0, U+00E9 at 1 and 2, 'b' at 3.
    const String text("a\xC3\xA9" "b");
    const char* begin = text.data();
    const char* end = begin + text.size();

    const char* cursor = begin;
    EXPECT_EQ(TextCursor::Next(cursor, true), uint32_t('a'));
    EXPECT_EQ(TextCursor::Peek(cursor, true), 0xE9u);
    EXPECT_EQ(TextCursor::PeekSecond(cursor, true), uint32_t('b'));
    EXPECT_EQ(cursor, begin + 1) << "peeking does not move";
    TextCursor::Skip(cursor, 2, true);
    EXPECT_EQ(cursor, end);

    cursor = begin;
    // Two bytes on from the start is the middle of U+00E9, which byte mode accepts as a position
    // and reads as 0xA9.
    TextCursor::Skip(cursor, 2, false);
    EXPECT_EQ(TextCursor::Peek(cursor, false), 0xA9u);

    // Back from the end of the two bytes of U+00E9.
    cursor = begin + 3;
    EXPECT_EQ(TextCursor::Prev(cursor, true), 0xE9u);
    EXPECT_EQ(cursor, begin + 1);
    // The same start as above, but byte mode goes back one byte where UTF-8 mode went back two to
    // the lead byte.
    cursor = begin + 3;
    EXPECT_EQ(TextCursor::Prev(cursor, false), 0xA9u);
    EXPECT_EQ(cursor, begin + 2);

    EXPECT_EQ(TextCursor::Distance(begin, end, true), 3);
    EXPECT_EQ(TextCursor::Distance(begin, end, false), 4);
    EXPECT_EQ(TextCursor::Distance(begin, begin, true), 0);
    EXPECT_EQ(TextCursor::Distance(end, begin, true), 0) << "a second cursor before the first";
    EXPECT_EQ(TextCursor::Length(String(), true), 0);
    EXPECT_EQ(TextCursor::Length(String(), false), 0);
}

TEST(TextCursor, BoundedPrevNeverStepsBeforeTheStart) {
    // Only continuation bytes: the walk back stops at the first byte.
    std::unique_ptr<char[]> bytes(new char[2]{'\x80', '\xBF'});
    const char* begin = bytes.get();
    const char* cursor = begin + 2;
    // Both bytes look like continuations, so the walk back meets no lead byte and ends at the
    // start. Decoded from there, 0x80 stands for itself.
    EXPECT_EQ(TextCursor::Prev(cursor, begin, true), 0x80u);
    EXPECT_EQ(cursor, begin);
    // At the start there is nothing before the cursor: the result is 0 and the cursor stays,
    // mirroring the bounded decode at the end.
    EXPECT_EQ(TextCursor::Prev(cursor, begin, true), 0u);
    EXPECT_EQ(cursor, begin);
}

// Characters change places but the bytes inside one do not, since a plain byte reversal would put
// continuation bytes ahead of their lead. The result is appended to what the destination already
// holds.
TEST(TextCursor, ReverseKeepsEachCharactersBytesInOrder) {
    const struct {
        const char* source;
        const char* before;
        const char* expected;
    } cases[] = {
        {"a\xC3\xA9" "b", "", "b\xC3\xA9" "a"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "x", "x\xF0\x9F\x98\x80\xE2\x82\xAC"},  // not emptied first
        {"", "kept", "kept"},
        {"\xE2\x82", "", "\xE2\x82"},  // a cut sequence stays one character
    };
    for (const auto& c : cases) {
        String destination(c.before);
        TextCursor::Reverse(String(c.source), destination);
        EXPECT_EQ(std::string(destination.c_str()), std::string(c.expected)) << c.source;
    }
}

TEST(TextCursor, FontFormsFollowTheFontsUnicodeFlag) {
    // Declared ahead of the fonts so that it is destroyed after them.
    propset_test::HandleTableScope table;
    textelementstest::TestFont unicode("cursor_unicode.font", 10.0f, true);
    textelementstest::TestFont bytes("cursor_bytes.font", 10.0f, false);
    // Three bytes of U+20AC and one of '!': two characters for the Unicode font, four for the
    // other.
    const String text("\xE2\x82\xAC!");
    const char* begin = text.data();

    EXPECT_EQ(TextCursor::Length(text, unicode.mHandle), 2);
    EXPECT_EQ(TextCursor::Length(text, bytes.mHandle), 4);
    EXPECT_EQ(TextCursor::Length(text, Handle<Font>()), 4) << "no font: one byte a character";
    const char* cursor = begin;
    EXPECT_EQ(TextCursor::Next(cursor, unicode.mHandle), 0x20ACu);
    // Undoes the step above, and the byte-mode read that follows depends on the cursor being back
    // at the first byte.
    EXPECT_EQ(TextCursor::Prev(cursor, unicode.mHandle), 0x20ACu);
    EXPECT_EQ(TextCursor::Next(cursor, bytes.mHandle), 0xE2u);
    EXPECT_EQ(TextCursor::PeekSecond(begin, unicode.mHandle), uint32_t('!'));
    EXPECT_EQ(TextCursor::Peek(begin, bytes.mHandle), 0xE2u);
    cursor = begin;
    TextCursor::Skip(cursor, 1, unicode.mHandle);
    EXPECT_EQ(cursor, begin + 3);
    EXPECT_EQ(TextCursor::Distance(begin, begin + 4, unicode.mHandle), 2);
}

}  // namespace textcursor_test
