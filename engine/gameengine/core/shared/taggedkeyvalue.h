// TaggedKeyValue: the render layer's tagged key values (a kind, a text and a
// scalar word) and their comparison.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

struct TaggedKeyValue {
    enum Kind : int32_t {
        eKind_Byte = 1,
        eKind_Int = 2,
        eKind_Double = 3,
        eKind_Text = 4,
        eKind_Text2 = 6,
        eKind_End = 10,  // ends a list of values
    };

    int32_t mKind = 0;
    String mText;
    union {
        uint8_t mByte;
        int32_t mInt;
        double mDouble;
        uint64_t mWord = 0;
    };

    // Equal kinds and, by kind, equal bytes, ints or texts, or doubles that
    // are not unequal (a NaN compares equal); other kinds compare by kind only.
    // Test double's entry: the engine never calls this; tests compare values.
    bool operator==(const TaggedKeyValue& other) const;
    // Test double's entry: the engine never calls this; tests compare values.
    bool operator!=(const TaggedKeyValue& other) const { return !(*this == other); }
};
