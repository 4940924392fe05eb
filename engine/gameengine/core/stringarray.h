// StringArray: the growable array of Strings that String::Split fills.
// It stands in for DCArray<String> until the engine containers exist and
// offers only what Split needs of it: append, remove the last, read.
#pragma once

#include <cstddef>
#include <vector>

#include "gameengine/core/string.h"

class StringArray {
public:
    void AddElement(const String& s) { mItems.push_back(s); }
    void AddElement(String&& s) { mItems.push_back(static_cast<String&&>(s)); }
    void RemoveLast() {
        if (!mItems.empty()) mItems.pop_back();
    }
    void Clear() { mItems.clear(); }
    int GetSize() const { return int(mItems.size()); }
    bool IsEmpty() const { return mItems.empty(); }
    String& operator[](int i) { return mItems[size_t(i)]; }
    const String& operator[](int i) const { return mItems[size_t(i)]; }
    const String* begin() const { return mItems.data(); }
    const String* end() const { return mItems.data() + mItems.size(); }

private:
    std::vector<String> mItems;
};
