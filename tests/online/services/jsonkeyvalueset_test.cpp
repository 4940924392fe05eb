// The flat JSON key-value set: typed look-ups, what makes a set invalid.
#include "gameengine/online/services/jsonkeyvalueset.h"

#include <gtest/gtest.h>

namespace jsonkeyvalueset_test {
namespace {

// One key for each kind of value. The null counts as an entry, which makes the count 5, though no
// getter will return it.
TEST(JsonKeyValueSets, AnswerEachValueByItsOwnTypeOnly) {
    const JsonKeyValueSet set(String("{\"a\":1,\"b\":\"x\",\"c\":true,\"d\":2.5,\"e\":null}"));
    ASSERT_TRUE(set.IsValid());
    EXPECT_EQ(set.GetCount(), 5u);
    int32_t i = 0;
    String s;
    bool b = false;
    double d = 0.0;
    EXPECT_TRUE(set.GetInt(String("a"), i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(set.GetString(String("b"), s));
    EXPECT_EQ(s, String("x"));
    EXPECT_TRUE(set.GetBool(String("c"), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(set.GetDouble(String("d"), d));
    EXPECT_EQ(d, 2.5);

    // No conversion, no getter for null, nothing for an absent key; the
    // output is left alone.
    i = 7;
    d = 9.0;
    s = "kept";
    // The outputs now hold values that are not in the set, so a failed look-up that wrote to them
    // would show below. Even a whole number is not widened: 1 cannot be read as a double, nor 2.5
    // as an integer.
    EXPECT_FALSE(set.GetDouble(String("a"), d));
    EXPECT_FALSE(set.GetInt(String("d"), i));
    EXPECT_FALSE(set.GetString(String("a"), s));
    EXPECT_FALSE(set.GetInt(String("e"), i));
    EXPECT_FALSE(set.GetString(String("e"), s));
    EXPECT_FALSE(set.GetBool(String("e"), b));
    EXPECT_FALSE(set.GetDouble(String("e"), d));
    EXPECT_FALSE(set.GetInt(String("z"), i));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 9.0);
    EXPECT_EQ(s, String("kept"));
}

TEST(JsonKeyValueSets, ValidAndInvalidTexts) {
    struct Case {
        const char* mText;
        bool mbValid;
        size_t mCount;
    };
    // A valid text is one flat object, with blanks and comments allowed around and inside it. A
    // repeated key counts once and an empty key is a key. Nested values, another kind of root,
    // anything after the object, a trailing comma, a byte that is not UTF-8 and an integer too big
    // for 32 bits, such as 4294967296, each make the whole set invalid.
    const Case cases[] = {
        {"{}", true, 0},
        {"  {} \n", true, 0},
        {"{\"a\":1 /* note */, // line\n \"b\":2}", true, 2},
        {"{} /* after */ // and after", true, 0},
        {"{\"k\":1,\"k\":\"last\"}", true, 1},
        {"{\"\":3}", true, 1},
        {"{\"a\":[1]}", false, 0},
        {"{\"a\":{\"b\":1}}", false, 0},
        {"[1]", false, 0},
        {"\"text\"", false, 0},
        {"{} x", false, 0},
        {"{}{}", false, 0},
        {"{\"a\":4294967296}", false, 0},
        {"{\"a\":1", false, 0},
        {"", false, 0},
        {"{\"a\":\"\xff\"}", false, 0},
        {"{\"a\":1,}", false, 0},
    };
    for (const Case& c : cases) {
        const JsonKeyValueSet set{String(c.mText)};
        EXPECT_EQ(set.IsValid(), c.mbValid) << c.mText;
        // Parsing is finished when the constructor returns, so the state is either complete or
        // invalid.
        EXPECT_EQ(set.GetState(),
                  c.mbValid ? JsonKeyValueSet::eState_Complete : JsonKeyValueSet::eState_Invalid)
            << c.mText;
        EXPECT_EQ(set.GetCount(), c.mCount) << c.mText;
    }
    // The later value replaces the earlier one along with its type: "k" was first the number 1 and
    // now reads as a string.
    const JsonKeyValueSet repeated(String("{\"k\":1,\"k\":\"last\"}"));
    String last;
    EXPECT_TRUE(repeated.GetString(String("k"), last));
    EXPECT_EQ(last, String("last"));
    int32_t none = 0;
    // The pair "a":1 comes before the stray x and is well formed, yet it cannot be looked up: an
    // error anywhere discards the entries already read.
    EXPECT_FALSE(JsonKeyValueSet(String("{\"a\":1} x")).GetInt(String("a"), none))
        << "an invalid set is empty";
}

}  // namespace
}  // namespace jsonkeyvalueset_test
