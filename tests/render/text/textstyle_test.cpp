/*
 * Checks how markup attributes become fields of a TextStyle and how two styles are compared. An
 * attribute is parsed by name through StyleAttributeRegistry into a current style, with a base
 * style beside it that supplies the layout's scale and the values a reset returns to. Colour
 * values pass through ParseMarkupColor, which looks names up in ColorNameTable and yields
 * linear-space colours. TextStyle::Differs then serves both as a subject of its own and as the
 * check that a reset left nothing behind. Tests that look fonts up need a handle table scope open
 * before the first font is registered.
 */
#include "gameengine/render/text/textstyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "render/textelementstest.h"

namespace textstyle_test {

// The colour channels get a tolerance of 1e-4 because expected values are written with five
// decimals or computed with std::pow. Alpha never goes through the power curve here, so it is held
// to 1e-6.
void ExpectColor(const Color& c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-4f) << what;
    EXPECT_NEAR(c.g, g, 1e-4f) << what;
    EXPECT_NEAR(c.b, b, 1e-4f) << what;
    EXPECT_NEAR(c.a, a, 1e-6f) << what;
}

TEST(TextStyleColor, ParsesHexAndNamesIntoLinearSpace) {
    // The name gray stands for 0.5 exactly, and 0.5 to the power 2.2 is 0.21764. The hex byte 80
    // is 128 / 255 = 0.50196, which gives 0.21952. The gap of about 0.0019 is well above the
    // tolerance, so the two may not share one expected value.
    const float gray = std::pow(0.5f, 2.2f);
    // 0x12 is 18, and 18 / 255 to the power 2.2 is about 0.0029. The last row shows that only the
    // first six digits count: 12, 34 and 56 become the channels and 789 is ignored.
    const float x12 = std::pow(float(0x12) / 255.0f, 2.2f);
    const struct {
        const char* value;
        float r, g, b;
    } cases[] = {
        {"#FF8000", 1.0f, 0.21952f, 0.0f},
        {"#ff8000", 1.0f, 0.21952f, 0.0f},
        {"gray", 0.21764f, 0.21764f, 0.21764f},
        {"dark-magenta", gray, 0.0f, gray},
        {"black", 0.0f, 0.0f, 0.0f},
        {"cyan", 0.0f, 1.0f, 1.0f},
        {"Gray", 1.0f, 1.0f, 1.0f},        // names are case-sensitive: unknown is white
        {"purple", 1.0f, 1.0f, 1.0f},
        {"#12", x12, 0.0f, 0.0f},          // channels a short value lacks are 0
        {"#123456789", x12, std::pow(float(0x34) / 255.0f, 2.2f), std::pow(float(0x56) / 255.0f, 2.2f)},
    };
    for (const auto& c : cases) ExpectColor(ParseMarkupColor(String(c.value)), c.r, c.g, c.b, 1.0f, c.value);

    // White and the empty value are exactly white.
    for (const char* value : {"white", ""}) EXPECT_EQ(ParseMarkupColor(String(value)), (Color{1, 1, 1, 1})) << value;
    // The count pins the size of the table, so adding or removing a colour name means changing
    // this number too.
    EXPECT_EQ(ColorNameTable::Get().GetCount(), 15u);
    // Find hands out 0.5 where ParseMarkupColor would give 0.21764 for the same channel. The
    // conversion therefore belongs to the parse, and doing it in the table as well would apply it
    // twice.
    Color before;
    ASSERT_TRUE(ColorNameTable::Get().Find(String("dark-yellow"), before));
    EXPECT_EQ(before, (Color{0.5f, 0.5f, 0.0f, 1.0f})) << "the table holds gamma-space values";
}

TEST(TextStyleAttributes, ParseAndResetEachNumberField) {
    // The base glyph and image scales are stored with mScale already multiplied in, 1.2 * 0.9 =
    // 1.08 and 0.5 * 0.9 = 0.45. A parsed scale replaces that product instead of building on it: a
    // glyphScale of 2 gives 2 * 0.9 = 1.8, not 2 * 1.08 = 2.16.
    TextStyle base;
    base.mScale = 0.9f;
    base.mGlyphScale = 1.2f * 0.9f;
    base.mImageScale = 0.5f * 0.9f;
    base.mKerning = 1.1f;
    base.mSkew = 0.25f;
    base.mShadowHeight = 2.0f;
    // The member pointer lets one loop read whichever field a row is about. The skew row also
    // shows that a leading space is skipped and that text after the number is ignored.
    const struct {
        const char* name;
        const char* value;
        float TextStyle::*field;
        float parsed;
    } cases[] = {
        {"kerning", "1.5", &TextStyle::mKerning, 1.5f},
        {"kerning", "0", &TextStyle::mKerning, 0.0f},
        {"skew", " -0.3 and more", &TextStyle::mSkew, -0.3f},
        {"shadowHeight", "3", &TextStyle::mShadowHeight, 3.0f},
        {"shadowHeight", "-1", &TextStyle::mShadowHeight, -1.0f},
        {"glyphScale", "2", &TextStyle::mGlyphScale, 1.8f},     // times the layout's scale
        {"glyphScale", "big", &TextStyle::mGlyphScale, 0.0f},   // no number reads as 0
        {"imageScale", "1e1", &TextStyle::mImageScale, 9.0f},
    };
    for (const auto& c : cases) {
        TextStyle current = base;
        StyleAttributeRegistry::Parse(String(c.name), String(c.value), base, current);
        EXPECT_FLOAT_EQ(current.*c.field, c.parsed) << c.name << " " << c.value;
        // A reset copies the base field as it stands. Multiplying by the scale once more would
        // turn 1.08 into 0.972 and fail the next check.
        StyleAttributeRegistry::Reset(String(c.name), base, current);
        EXPECT_FLOAT_EQ(current.*c.field, base.*c.field) << "reset restores the base value, not a new multiple";
        // This looks beyond the row's own field: a parse or reset that disturbed another compared
        // field would show up here.
        EXPECT_FALSE(TextStyle::Differs(current, base)) << c.name;
    }
}

TEST(TextStyleAttributes, ColorAttributesSetTheirOwnColour) {
    const TextStyle base;
    // Red is a good probe because 0 and 1 are unchanged by the power curve, so the result can be
    // compared exactly.
    const struct {
        const char* name;
        Color TextStyle::*field;
    } cases[] = {{"color", &TextStyle::mTextColor},
                 {"imageColor", &TextStyle::mImageColor},
                 {"shadowColor", &TextStyle::mShadowColor}};
    for (const auto& c : cases) {
        TextStyle current = base;
        StyleAttributeRegistry::Parse(String(c.name), String("red"), base, current);
        EXPECT_EQ(current.*c.field, (Color{1, 0, 0, 1})) << c.name;
        // Kerning is moved off its base value between parse and reset. A reset that copied the
        // whole base record would bring the old kerning back and be caught.
        current.mKerning = 3.0f;
        StyleAttributeRegistry::Reset(String(c.name), base, current);
        EXPECT_EQ(current.*c.field, base.*c.field) << c.name;
        EXPECT_EQ(current.mKerning, 3.0f) << "a reset touches its own field only";
    }
}

// The count and the lookups work together: nine different names are found and the registry holds
// nine entries, so there is no room for a tenth name.
TEST(TextStyleAttributes, RegistryHoldsTheNineNamesExactly) {
    const StyleAttributeRegistry& registry = StyleAttributeRegistry::Get();
    EXPECT_EQ(registry.GetCount(), 9u);
    for (const char* name : {"font", "kerning", "skew", "color", "imageColor", "shadowColor", "shadowHeight",
                             "glyphScale", "imageScale"})
        EXPECT_NE(registry.Find(String(name)), nullptr) << name;
    // Lookup is by exact spelling. Different case, an empty name and a trailing space each give
    // null, and Parse and Reset must take that as nothing to do.
    for (const char* name : {"Color", "imagecolor", "", "font "}) EXPECT_EQ(registry.Find(String(name)), nullptr) << name;

    // An unknown name changes nothing.
    const TextStyle base;
    TextStyle current = base;
    StyleAttributeRegistry::Parse(String("Color"), String("red"), base, current);
    StyleAttributeRegistry::Reset(String("Kerning"), base, current);
    EXPECT_FALSE(TextStyle::Differs(current, base));
    EXPECT_EQ(current.mTextColor, base.mTextColor);
}

TEST(TextStyleAttributes, RegistryIsBuiltOnceAcrossThreads) {
    // Each thread writes only its own slot and the vector is never resized while they run, so the
    // slots need no lock.
    std::vector<const StyleAttributeRegistry*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &StyleAttributeRegistry::Get(); });
    // The joins must come before the slots are read: they make the writes visible here, and
    // destroying a thread that is still joinable would end the program.
    for (std::thread& t : threads) t.join();
    // Equal addresses collapse in the set, so a size of 1 means that the eight threads got the
    // same object.
    EXPECT_EQ(std::set<const StyleAttributeRegistry*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(TextStyleAttributes, FontLooksTheResourceUpWithItsExtension) {
    // Declared before the fonts so that it is destroyed after them: TestFont clears its handle in
    // its destructor, while the table is still in scope.
    propset_test::HandleTableScope table;
    textelementstest::TestFont title("title.font");
    // The value Title.FONT does not end in the lower-case extension, so the extension is appended
    // and the lookup asks for Title.FONT.font. This font is registered under that doubled name to
    // prove it.
    textelementstest::TestFont odd("Title.FONT.font");
    const TextStyle base;
    const struct {
        const char* value;
        const Handle<Font>* expected;  // null: the font stays
    } cases[] = {
        {"title", &title.mHandle},
        {"title.font", &title.mHandle},  // no second extension
        {"Title.FONT", &odd.mHandle},    // the suffix test is case-sensitive
        {"missing", nullptr},
    };
    for (const auto& c : cases) {
        // Each row starts again from the base, so the missing font is checked against the base
        // handle and not against one left by an earlier row.
        TextStyle current = base;
        StyleAttributeRegistry::Parse(String("font"), String(c.value), base, current);
        if (c.expected)
            EXPECT_TRUE(current.mhFont == *c.expected) << c.value;
        else
            EXPECT_TRUE(current.mhFont == base.mhFont) << c.value;
    }
    TextStyle current = base;
    StyleAttributeRegistry::Parse(String("font"), String("title"), base, current);
    StyleAttributeRegistry::Reset(String("font"), base, current);
    EXPECT_TRUE(current.mhFont == base.mhFont);
}

TEST(TextStyleDiffers, ComparesEveryFieldButTheScale) {
    propset_test::HandleTableScope table;
    textelementstest::TestFont other("differs.font");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TextStyle base;
    // Lambdas without captures convert to plain function pointers, so the font and the NaN are
    // passed in as arguments, and most rows ignore them. A new style field that Differs compares
    // needs a row of its own here.
    const struct {
        const char* what;
        void (*change)(TextStyle&, const Handle<Font>&, float);
        bool differs;
    } cases[] = {
        {"nothing", [](TextStyle&, const Handle<Font>&, float) {}, false},
        {"scale", [](TextStyle& s, const Handle<Font>&, float) { s.mScale = 0.5f; }, false},
        {"font", [](TextStyle& s, const Handle<Font>& f, float) { s.mhFont = f; }, true},
        {"text colour alpha", [](TextStyle& s, const Handle<Font>&, float) { s.mTextColor.a = 0.5f; }, true},
        {"image colour", [](TextStyle& s, const Handle<Font>&, float) { s.mImageColor.g = 0.0f; }, true},
        {"shadow colour", [](TextStyle& s, const Handle<Font>&, float) { s.mShadowColor.b = 1.0f; }, true},
        {"kerning", [](TextStyle& s, const Handle<Font>&, float) { s.mKerning = 2.0f; }, true},
        {"leading", [](TextStyle& s, const Handle<Font>&, float) { s.mLeading = 2.0f; }, true},
        {"skew", [](TextStyle& s, const Handle<Font>&, float) { s.mSkew = 0.1f; }, true},
        {"shadow height", [](TextStyle& s, const Handle<Font>&, float) { s.mShadowHeight = 1.0f; }, true},
        {"glyph scale", [](TextStyle& s, const Handle<Font>&, float) { s.mGlyphScale = 2.0f; }, true},
        {"image scale", [](TextStyle& s, const Handle<Font>&, float) { s.mImageScale = 2.0f; }, true},
        {"a NaN kerning", [](TextStyle& s, const Handle<Font>&, float n) { s.mKerning = n; }, false},
    };
    // Both argument orders are checked because the answer must be symmetric. In the NaN row a
    // plain != would report a difference, since NaN is unequal to any number, so the fields cannot
    // be compared that way.
    for (const auto& c : cases) {
        TextStyle changed = base;
        c.change(changed, other.mHandle, nan);
        EXPECT_EQ(TextStyle::Differs(base, changed), c.differs) << c.what;
        EXPECT_EQ(TextStyle::Differs(changed, base), c.differs) << c.what;
    }
    // NaN is unequal even to itself, yet a style holding one must still count as the same as
    // itself.
    TextStyle nanStyle;
    nanStyle.mSkew = nan;
    EXPECT_FALSE(TextStyle::Differs(nanStyle, nanStyle)) << "the same record";
}

}  // namespace textstyle_test
