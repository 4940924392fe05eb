// Utf8DecodeNext: one code point per call, a distinct status for each kind of
// failure, and a cursor that moves only on success.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gameengine/render/text/rendertextlayout.h"

namespace utf8decode_test {
namespace {

// The last two fields are read only when the status is Ok; failure rows fill them with 0 and the
// loop checks the untouched outputs instead.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Utf8DecodeStatus status;
    uint32_t codePoint;  // on success
    size_t advance;      // on success
};

// E2 82 AC carries the bits 2, 02 and 2C, giving 0x2000 + 0x80 + 0x2C = 0x20AC. E0 9F BF would
// give 0x7FF, which fits in two bytes and so is overlong. E2 41 is short as well as wrong, and the
// wrong byte wins: more input could not repair it. F7 is accepted as a lead and fails on its
// value, while F8 fails as a lead.
TEST(Utf8DecodeNext, DecodesOneSequenceOrLeavesTheCursor) {
    const DecodeCase cases[] = {
        {"ASCII", {0x41, 0x42}, eUtf8Decode_Ok, 0x41, 1},
        {"two bytes", {0xC3, 0xA9}, eUtf8Decode_Ok, 0xE9, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, eUtf8Decode_Ok, 0x20AC, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, eUtf8Decode_Ok, 0x1F600, 4},
        {"the last code point", {0xF4, 0x8F, 0xBF, 0xBF}, eUtf8Decode_Ok, 0x10FFFF, 4},
        {"empty input", {}, eUtf8Decode_NeedMore, 0, 0},
        {"cut short", {0xE2, 0x82}, eUtf8Decode_NeedMore, 0, 0},
        {"a continuation byte as lead", {0x80}, eUtf8Decode_BadLead, 0, 0},
        {"lead 0xF8", {0xF8, 0x80, 0x80, 0x80, 0x80}, eUtf8Decode_BadLead, 0, 0},
        {"lead 0xFF", {0xFF}, eUtf8Decode_BadLead, 0, 0},
        {"no continuation byte", {0xE2, 0x41}, eUtf8Decode_Incomplete, 0, 0},
        {"a lead inside the sequence", {0xE2, 0xC3, 0xA9}, eUtf8Decode_Incomplete, 0, 0},
        {"overlong two bytes", {0xC0, 0x80}, eUtf8Decode_Overlong, 0, 0},
        {"overlong three bytes", {0xE0, 0x9F, 0xBF}, eUtf8Decode_Overlong, 0, 0},
        {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, eUtf8Decode_Overlong, 0, 0},
        {"a surrogate", {0xED, 0xA0, 0x80}, eUtf8Decode_BadCodePoint, 0, 0},
        {"past the range", {0xF4, 0x90, 0x80, 0x80}, eUtf8Decode_BadCodePoint, 0, 0},
        {"lead 0xF7", {0xF7, 0xBF, 0xBF, 0xBF}, eUtf8Decode_BadCodePoint, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty row the vector's data may be a null pointer; adding a size of 0 keeps
        // begin and end equal, so the decoder sees an empty range.
        const uint8_t* begin = c.bytes.data();
        const uint8_t* cursor = begin;
        // A marker that no row decodes to, so a failed call that still wrote its output would be
        // noticed.
        uint32_t codePoint = 0xDEADu;
        EXPECT_EQ(Utf8DecodeNext(cursor, begin + c.bytes.size(), codePoint), c.status);
        if (c.status == eUtf8Decode_Ok) {
            EXPECT_EQ(codePoint, c.codePoint);
            EXPECT_EQ(size_t(cursor - begin), c.advance);
        } else {
            EXPECT_EQ(cursor, begin) << "a failure leaves the cursor at the lead byte";
            EXPECT_EQ(codePoint, 0xDEADu);
        }
    }
}

}  // namespace
}  // namespace utf8decode_test
