// TaggedKeyValue: comparison by kind.
#include "gameengine/core/shared/taggedkeyvalue.h"

#include <cstring>

// Compares the kinds first, because the kind decides which union member or text is meaningful.
bool TaggedKeyValue::operator==(const TaggedKeyValue& other) const {
    if (mKind != other.mKind) return false;
    switch (mKind) {
        case eKind_Byte:
            return mByte == other.mByte;
        case eKind_Int:
            return mInt == other.mInt;
        case eKind_Double:
            return !(mDouble < other.mDouble || mDouble > other.mDouble);
        case eKind_Text:
        case eKind_Text2:
            // Equal lengths are checked first, so memcmp stays within both texts, and zero bytes
            // inside them count.
            return mText.length() == other.mText.length() &&
                   std::memcmp(mText.c_str(), other.mText.c_str(), mText.length()) == 0;
        default:
            return true;
    }
}
