// StringArray: the array of Strings that String::Split fills, the engine's
// DCArray<String> under the name its callers know, and splitting into one.
#include "gameengine/meta/system/containers/stringarray.h"

#include <string_view>

StringArray SplitAtDelimiters(const String& text, const char* delimiters) {
    StringArray out;
    const std::string_view s = text.view();
    const std::string_view delims(delimiters ? delimiters : "");
    size_t i = 0;
    while (i < s.size()) {
        i = s.find_first_not_of(delims, i);
        if (i == std::string_view::npos) break;
        size_t j = s.find_first_of(delims, i);
        if (j == std::string_view::npos) j = s.size();
        out.PushBack(String(s.data() + i, j - i));
        i = j;
    }
    return out;
}
