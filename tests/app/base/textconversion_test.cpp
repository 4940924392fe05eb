// Text conversion: inline and heap wide buffers, round trips, empty and
// invalid input.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/app/base/textconversion.h"
#include "stream/resourcetest.h"

namespace textconversion_test {

class TextConversionTest : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
};

// The inline limit is 260 wide characters with the terminator. The two-byte character makes the
// wide text one shorter than the byte count, so 260 bytes give 259 + 1 and still fit, while 261
// bytes need the heap.
TEST_F(TextConversionTest, InlineUpToTheLimitThenAHeapBlock) {
    struct Case {
        size_t characters;
        bool inlined;
    };
    for (const Case c : {Case{200, true}, Case{260, true}, Case{261, false}, Case{300, false}}) {
        std::string path = "/home/player/Saves/";
        path.resize(c.characters, 'a');
        // The prefix is 19 bytes long, so this overwrites the first two filler bytes and leaves
        // the byte length unchanged.
        path.replace(19, 2, "\xc3\xa9");  // one two-byte character: one wide character
        const size_t wide = c.characters - 1;
        WideStringBuffer buffer(String(path.c_str()), eCodePage_UTF8);
        ASSERT_NE(buffer.Get(), nullptr) << c.characters;
        EXPECT_EQ(buffer.GetLength(), int32_t(wide + 1));
        EXPECT_EQ(buffer.IsInline(), c.inlined) << c.characters;
        EXPECT_EQ(buffer.Get()[19], u'\u00e9');
        EXPECT_EQ(buffer.Get()[wide], u'\0');
        EXPECT_EQ(StringFromWide(buffer.Get(), false), String(path.c_str()));
    }
}

TEST_F(TextConversionTest, EmptyAndInvalidTexts) {
    // Empty text is valid and yields just the terminator, length 1. Failed conversion differs: a
    // null buffer and length 0.
    WideStringBuffer empty(String(), eCodePage_UTF8);
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(empty.GetLength(), 1);
    EXPECT_EQ(StringFromWide(u"", false), String());
    EXPECT_EQ(StringFromWide(nullptr, true), String());

    WideStringBuffer invalid(String("bad \xff byte"), eCodePage_UTF8);
    EXPECT_EQ(invalid.Get(), nullptr);
    EXPECT_EQ(invalid.GetLength(), 0);
    // A high surrogate with no low one after it. The whole text is dropped, not only the bad
    // character.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    EXPECT_EQ(StringFromWide(lone, false), String());
    EXPECT_EQ(StringFromAnsi("\xff\xfe"), StringFromAnsi("\xff\xfe"));  // never crashes, may be empty
}

TEST_F(TextConversionTest, AsciiThroughTheSystemCodePage) {
    EXPECT_EQ(StringFromAnsi("Saves/slot1"), String("Saves/slot1"));
    WideStringBuffer wide(String("abc"), eCodePage_System);
    ASSERT_NE(wide.Get(), nullptr);
    EXPECT_EQ(StringFromWide(wide.Get(), true), String("abc"));
    // Two wide characters form one code point, which must come out as a single four-byte UTF-8
    // sequence.
    const char16_t supplementary[] = {char16_t(0xD83D), char16_t(0xDE00), 0};  // U+1F600
    EXPECT_EQ(StringFromWide(supplementary, false), String("\xf0\x9f\x98\x80"));
}

}  // namespace textconversion_test
