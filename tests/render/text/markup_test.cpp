#include "gameengine/render/text/markup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "render/textelementstest.h"

namespace markup_test {

using textelementstest::TestFont;
using textelementstest::TestTexture;

// The spans as text: text spans by their code points (as UTF-8), image spans
// as <name@offset>, separated by '|'.
std::string Describe(const ElementSpanList& spans) {
    std::string out;
    for (const Ptr<IElementSpan>& span : spans) {
        if (!out.empty()) out += '|';
        for (int32_t i = 0; i < span->GetCount(); ++i) {
            const IElement* e = span->GetElement(i);
            if (const auto* t = dynamic_cast<const TextElement*>(e)) {
                String utf8;
                AppendUtf8(utf8, t->mCodePoint);
                out += utf8.c_str();
            } else if (const auto* image = dynamic_cast<const ImageElement*>(e)) {
                char offset[32];
                std::snprintf(offset, sizeof offset, "%g", image->mOffset);
                const bool arrow = image->mhTexture.GetObjectName() == Symbol("arrow.d3dtx");
                out += std::string("<") + (arrow ? "arrow.d3dtx" : "?") + "@" + offset + ">";
            }
        }
    }
    return out;
}

class Markup : public ::testing::Test {
protected:
    ElementSpanList Tokenize(const char* text) {
        ElementSpanList spans;
        MarkupTokenizer::Tokenize(String(text), mBase, spans);
        return spans;
    }

    propset_test::HandleTableScope mTable;
    TestFont mFont{"markup_base.font"};
    TestFont mTitle{"title.font"};
    TestTexture mArrow{"arrow.d3dtx", 16, 8};
    TextStyle mBase = textelementstest::StyleWith(mFont.mHandle);
};

TEST_F(Markup, SplitsTextIntoSpans) {
    const struct {
        const char* text;
        const char* spans;
    } cases[] = {
        {"", ""},
        {"Hello", "Hello"},
        {"a^color:red^b", "a|b"},
        {"a^color:red^b^^c", "a|b|c"},
        {"a^Color:red^b", "a|b"},                 // an unknown name, tokenizing goes on
        {"a^color red^b", "a"},                   // a body without ':' ends the text
        {"ab<arrow", "ab"},                       // an image without '>' ends it too
        {"ab^color:red", "ab"},
        {"^", ""},
        {"a\\^b", "a^b"},                         // escapes are plain text
        {"a\\<b\\\\c\\nd", "a<b\\cnd"},
        {"ab\\", "ab"},                           // a trailing backslash is dropped
        {"^color:red^^kerning:2^a", "a"},         // no empty span between two markups
        {"x<arrow:4>y", "x|<arrow.d3dtx@4>|y"},
        {"<arrow.d3dtx>", "<arrow.d3dtx@0>"},
        {"< arrow : 2.5 >", "<arrow.d3dtx@2.5>"},
        {"<arrow:>", "<arrow.d3dtx@0>"},
        {"<arrow:-3 px:9>", "<arrow.d3dtx@-3>"},
        {"a<missing>b", "a|b"},                   // a texture that is not there adds nothing
        {"a<>b", "a|b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"^color:\\^x", "x"},                     // no escapes inside bodies
        // A sequence missing continuation bytes is one U+FFFD; the byte that
        // broke it is read again, so markup right after it still applies.
        {"\xC3^color:red^b", "\xEF\xBF\xBD|b"},
        {"\xE2\x82<arrow:1>", "\xEF\xBF\xBD|<arrow.d3dtx@1>"},
        {"\\\xE2^^a", "\xEF\xBF\xBD|a"},        // an escaped broken sequence ends at the markup
    };
    for (const auto& c : cases) EXPECT_EQ(Describe(Tokenize(c.text)), c.spans) << c.text;
}

TEST_F(Markup, StyleMarkupChangesAndResetsTheCurrentStyle) {
    const Color red{1, 0, 0, 1};
    mBase.mTextColor = Color{0.5f, 0.5f, 0.5f, 1.0f};
    mBase.mKerning = 1.25f;

    ElementSpanList spans = Tokenize("a^color:red^b");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0]->GetStyle().mTextColor, mBase.mTextColor);
    EXPECT_EQ(spans[1]->GetStyle().mTextColor, red);
    EXPECT_EQ(spans[1]->GetStyle().mKerning, 1.25f);

    // An empty body resets every field, a body of white space around ':' too.
    for (const char* text : {"^color:red^^kerning:3^^font:title^a^^b", "^color:red^^kerning:3^^font:title^a^ : ^b"}) {
        spans = Tokenize(text);
        ASSERT_EQ(spans.size(), 2u) << text;
        EXPECT_TRUE(spans[0]->GetStyle().mhFont == mTitle.mHandle) << text;
        EXPECT_EQ(spans[0]->GetStyle().mKerning, 3.0f) << text;
        EXPECT_FALSE(TextStyle::Differs(spans[1]->GetStyle(), mBase)) << text;
        EXPECT_TRUE(spans[1]->GetStyle().mhFont == mBase.mhFont) << text;
    }

    // A name with an empty value resets that attribute only.
    spans = Tokenize("^color:red^^kerning:3^a^color:^b");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1]->GetStyle().mTextColor, mBase.mTextColor);
    EXPECT_EQ(spans[1]->GetStyle().mKerning, 3.0f);

    // An unknown name changes nothing.
    spans = Tokenize("^Color:red^a");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_FALSE(TextStyle::Differs(spans[0]->GetStyle(), mBase));

    // '<' inside a body is an ordinary byte: "red<" is an unknown colour, white.
    spans = Tokenize("^color:red<^a");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0]->GetStyle().mTextColor, (Color{1, 1, 1, 1}));

    // The font markup appends ".font"; a glyph scale without a number is 0.
    spans = Tokenize("^font:title^^glyphScale:wide^a");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_TRUE(spans[0]->GetStyle().mhFont == mTitle.mHandle);
    EXPECT_EQ(spans[0]->GetStyle().mGlyphScale, 0.0f);
}

TEST_F(Markup, ImageSpansCarryTheStyleAndTheMarkupOffset) {
    ElementSpanList spans = Tokenize("^imageScale:2^^imageColor:red^<arrow:4>");
    ASSERT_EQ(spans.size(), 1u);
    const auto* image = dynamic_cast<const ImageElement*>(spans[0]->GetElement(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->mOffset, 4.0f) << "the box applies the image scale";
    EXPECT_TRUE(image->mhTexture == mArrow.mHandle);
    EXPECT_EQ(spans[0]->GetStyle().mImageScale, 2.0f);
    EXPECT_EQ(spans[0]->GetStyle().mImageColor, (Color{1, 0, 0, 1}));
}

TEST_F(Markup, ChunkContentsSplitAtTheFirstColon) {
    const struct {
        const char* body;
        bool ok;
        const char* name;
        const char* value;
    } markups[] = {
        {"", true, "", ""},
        {" \t: \r\n", true, "", ""},
        {" color : dark-red ", true, "color", "dark-red"},
        {"a:b:c", true, "a", "b:c"},
        {"color", false, "", ""},
    };
    for (const auto& c : markups) {
        MarkupChunk chunk;
        EXPECT_EQ(chunk.SetContent(String(c.body)), c.ok) << c.body;
        if (!c.ok) continue;
        EXPECT_EQ(std::string(chunk.mName.c_str()), c.name) << c.body;
        EXPECT_EQ(std::string(chunk.mValue.c_str()), c.value) << c.body;
    }
    const struct {
        const char* body;
        const char* name;
        float offset;
    } images[] = {
        {"arrow", "arrow", 0.0f},        {"arrow:4", "arrow", 4.0f},   {" arrow : 2.5 ", "arrow", 2.5f},
        {"arrow:x", "arrow", 0.0f},      {":7", "", 7.0f},             {"arrow:1e1", "arrow", 10.0f},
    };
    for (const auto& c : images) {
        ImageChunk chunk;
        chunk.SetContent(String(c.body));
        EXPECT_EQ(std::string(chunk.mName.c_str()), c.name) << c.body;
        EXPECT_EQ(chunk.mOffset, c.offset) << c.body;
    }
}

TEST_F(Markup, NeverReadsPastACutSequenceAtTheEnd) {
    // Each text ends in a sequence whose lead byte announces more bytes than
    // are left; the bytes lie in a heap block of exactly their size, which
    // the sanitizer watches, and also go through a String.
    const std::string prefix(20, 'x');
    const struct {
        const char* tail;
        const char* spans;
    } cases[] = {
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xF0", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\\\xF0\x9F", "\xEF\xBF\xBD"},  // escaped
        {"^\xF0", ""},                   // inside an unclosed markup body
        {"<\xE2\x82", ""},
    };
    for (const auto& c : cases) {
        const std::string text = prefix + c.tail;
        const std::unique_ptr<char[]> bytes(new char[text.size()]);
        std::memcpy(bytes.get(), text.data(), text.size());
        ElementSpanList exact, viaString;
        MarkupTokenizer::Tokenize(bytes.get(), bytes.get() + text.size(), mBase, exact);
        MarkupTokenizer::Tokenize(String(text.data(), text.size()), mBase, viaString);
        const std::string expected = c.spans[0] ? prefix + c.spans : prefix;
        EXPECT_EQ(Describe(exact), expected) << c.tail;
        EXPECT_EQ(Describe(viaString), expected) << c.tail;
    }
}

}  // namespace markup_test
