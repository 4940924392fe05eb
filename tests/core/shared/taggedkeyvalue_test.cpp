// Tagged key values of the render layer: equality by kind.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/core/shared/taggedkeyvalue.h"

namespace {

// Builds values of given kinds and compares them pairwise, each row of one table naming the
// expected answer. The kind decides which field counts: the byte for 1, the integer for 2, the
// double for 3 and the text for 4 and 6. For the remaining kinds in the table, equal kinds are
// enough.
TaggedKeyValue Make(int32_t kind, const char* text, double d = 0.0) {
    TaggedKeyValue v;
    v.mKind = kind;
    v.mText = String(text);
    v.mDouble = d;
    return v;
}

TaggedKeyValue MakeInt(int32_t kind, int32_t i) {
    TaggedKeyValue v;
    v.mKind = kind;
    v.mInt = i;
    return v;
}

TEST(TaggedKeyValue, EqualityFollowsTheKind) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        TaggedKeyValue a, b;
        bool equal;
    };
    // The integers match, so only the bytes 7 and 8 can make these two differ.
    TaggedKeyValue byteA = MakeInt(1, 0), byteB = MakeInt(1, 0);
    byteA.mByte = 7;
    byteB.mByte = 8;
    // The NaN row rules out a plain == on the doubles, which would answer false for NaN against
    // 1.0.
    const Case cases[] = {
        {"kinds differ", MakeInt(2, 1), MakeInt(3, 1), false},
        {"bytes differ", byteA, byteB, false},
        {"ints equal", MakeInt(2, 5), MakeInt(2, 5), true},
        {"ints differ", MakeInt(2, 5), MakeInt(2, 6), false},
        {"doubles equal", Make(3, "", 1.5), Make(3, "", 1.5), true},
        {"doubles differ", Make(3, "", 1.5), Make(3, "", 2.5), false},
        {"a NaN compares equal", Make(3, "", nan), Make(3, "", 1.0), true},
        {"texts equal", Make(4, "diffuse"), Make(4, "diffuse"), true},
        {"texts differ", Make(6, "diffuse"), Make(6, "Diffuse"), false},
        {"texts of other lengths", Make(4, "a"), Make(4, "ab"), false},
        {"other kinds ignore the value", MakeInt(5, 1), MakeInt(5, 2), true},
        {"the list end", MakeInt(TaggedKeyValue::eKind_End, 1), MakeInt(10, 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Tested separately so that the two operators cannot drift apart.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

}  // namespace
