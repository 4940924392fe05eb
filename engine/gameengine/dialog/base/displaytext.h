// The annotations of display texts: director's comments in brackets, markup
// in braces. Two families with different rules: the range family matches
// delimiters without ASCII case and leaves spaces alone; the strip family
// matches exact bytes, collapses the spaces around each cut and trims.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

// One segment: the first byte of its opening and the last byte of its
// closing delimiter, both inclusive.
struct Range {
    int32_t mFirst = 0;
    int32_t mLast = 0;
};

namespace DisplayText {

extern const String kBracketOpen;   // "["
extern const String kBracketClose;  // "]"
extern const String kBraceOpen;     // "{"
extern const String kBraceClose;    // "}"

}  // namespace DisplayText

// Complete segments in ascending order; segments do not nest, an opening
// without a close yields nothing.
void FindDelimitedRanges(const char* text, DCArray<Range>& out, const char* open, const char* close);
// The inner texts of the segments (untrimmed); ranges, when given, receives them.
void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges = nullptr);
// Specified with no engine user named.
String RemoveDelimitedSegments(const String& text, const char* open, const char* close);
// The ranges must be ascending and disjoint.
// Specified with no engine user named.
String RemoveRanges(const String& text, const DCArray<Range>& ranges);

// Specified with no engine user named.
void StripBracketedText(String& text);
// Specified with no engine user named.
void StripBracedText(String& text);
void StripDirectorsComments(String& text);

// "key:value", both trimmed; true only when both parts were there.
// Specified with no engine user named.
bool SplitKeyValue(const String& text, String& key, String& value);
// Specified with no engine user named.
String JoinKeyValue(const String& key, const String& value);
// The integer of the one segment whose key matches (ASCII case folded); -1
// for no value, a key given twice, or a value that is not a number.
// Specified with no engine user named.
int32_t FindDelimitedIntValue(const String& text, const String& key, const char* open, const char* close);

QV_META_TYPE_NAME(Range, "struct Range");
QV_META_DECLARE_TYPE(Range);
