// Finding, extracting and cutting the annotations of display texts.
#include "gameengine/dialog/base/displaytext.h"

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace DisplayText {

// Finds delimited segments in display texts and returns, removes or interprets them.
// FindDelimitedRanges is the one scanner of the range family: ExtractDelimitedText turns its
// ranges into inner texts, RemoveDelimitedSegments passes them to RemoveRanges, and
// FindDelimitedIntValue reads the extracted pieces as key and value. The strip functions bypass
// that scanner and edit their argument in place through String::RemoveDelimited.
const String kBracketOpen("[");
const String kBracketClose("]");
const String kBraceOpen("{");
const String kBraceClose("}");

}  // namespace DisplayText

namespace {

// The length test comes first, so a delimiter cut off by the end of the text does not match. An
// empty delimiter never matches.
bool StartsAtNoCase(const char* text, size_t at, size_t length, const char* delimiter,
                    size_t delimiterLength) {
    return delimiterLength > 0 && at + delimiterLength <= length &&
           strncasecmp(text + at, delimiter, delimiterLength) == 0;
}

void StripPass(String& text, const String& open, const String& close) {
    text.RemoveDelimited(open, close, true);
}

}  // namespace

// Scans once, looking for either an opening or a close, never both. "a[b]c" with brackets gives
// {1, 3}; in "[[a]" the second bracket is plain content, so the range is {0, 3}. Equal delimiters
// work too, pairing up in turn.
void FindDelimitedRanges(const char* text, DCArray<Range>& out, const char* open, const char* close) {
    out.Clear();
    if (!text || !open || !close) return;
    const size_t length = std::strlen(text);
    const size_t openLength = std::strlen(open);
    const size_t closeLength = std::strlen(close);
    bool inside = false;
    int32_t start = 0;
    // Every position is examined, also the bytes of a delimiter after its first.
    for (size_t i = 0; i < length; ++i) {
        if (!inside) {
            if (StartsAtNoCase(text, i, length, open, openLength)) {
                start = static_cast<int32_t>(i);
                inside = true;
            }
        } else if (StartsAtNoCase(text, i, length, close, closeLength)) {
            if (!out.PushBack(Range{start, static_cast<int32_t>(i + closeLength - 1)})) return;
            inside = false;
        }
    }
}

void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges) {
    out.Clear();
    DCArray<Range> local;
    DCArray<Range>& found = ranges ? *ranges : local;
    FindDelimitedRanges(text.c_str(), found, open, close);
    // Tested only after the search, which has by then cleared a list passed in ranges.
    if (!open || !close) return;
    const int32_t openLength = static_cast<int32_t>(std::strlen(open));
    const int32_t closeLength = static_cast<int32_t>(std::strlen(close));
    for (int32_t i = 0; i < found.GetSize(); ++i) {
        const Range& r = found[i];
        // With "ab" and "bc" as delimiters, "abc" gives the range {0, 2} and an inner length of 3
        // - 2 - 2 = -1.
        const int32_t inner = (r.mLast - r.mFirst + 1) - openLength - closeLength;
        const size_t from = static_cast<size_t>(r.mFirst + openLength);
        // A full list grows by its capacity, at least by 10.
        if (out.GetSize() == out.GetCapacity() && !out.Resize(std::max(out.GetCapacity(), 10))) return;
        // A close that overlaps its opening (shared bytes) leaves nothing inside.
        out.PushBack(inner > 0 && from < text.size() ? text.substr(from, static_cast<size_t>(inner))
                                                     : String());
    }
}

String RemoveRanges(const String& text, const DCArray<Range>& ranges) {
    String result(text);
    // Bytes removed so far, which maps positions in the original text to the shortened one. For
    // "a[b]c[d]" with {1, 3} and {5, 7}, the first cut takes 3 bytes, so the second starts at 5 -
    // 3 = 2 and leaves "ac".
    size_t cut = 0;
    for (int32_t i = 0; i < ranges.GetSize(); ++i) {
        const Range& r = ranges[i];
        if (r.mFirst < 0 || r.mLast < r.mFirst) continue;
        const size_t first = static_cast<size_t>(r.mFirst);
        if (first < cut) continue;  // not ascending and disjoint: skipped rather than cut twice
        const size_t at = first - cut;
        if (at >= result.size()) break;
        // A range reaching past the end is clipped to the bytes that remain.
        const size_t n = std::min(static_cast<size_t>(r.mLast - r.mFirst + 1), result.size() - at);
        result.erase(at, n);
        cut += n;
    }
    return result;
}

String RemoveDelimitedSegments(const String& text, const char* open, const char* close) {
    if (!open || !close) return text;
    DCArray<Range> ranges;
    FindDelimitedRanges(text.c_str(), ranges, open, close);
    return RemoveRanges(text, ranges);
}

void StripBracketedText(String& text) {
    StripPass(text, DisplayText::kBracketOpen, DisplayText::kBracketClose);
    text.Trim();
}

void StripBracedText(String& text) {
    StripPass(text, DisplayText::kBraceOpen, DisplayText::kBraceClose);
    text.Trim();
}

void StripDirectorsComments(String& text) {
    StripPass(text, DisplayText::kBracketOpen, DisplayText::kBracketClose);
    StripPass(text, DisplayText::kBraceOpen, DisplayText::kBraceClose);
    text.Trim();
}

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". Both outputs are cleared before text
// is read, so neither may be the same object as text. The result is judged on the untrimmed parts:
// ":5" returns false but still fills value.
bool SplitKeyValue(const String& text, String& key, String& value) {
    key = String();
    value = String();
    const size_t colon = text.find(':');
    if (colon == String::npos) return false;
    const bool hasKey = colon > 0;
    const bool hasValue = colon + 1 < text.size();
    if (hasKey) key = text.substr(0, colon);
    if (hasValue) value = text.substr(colon + 1);
    key.Trim();
    value.Trim();
    return hasKey && hasValue;
}

String JoinKeyValue(const String& key, const String& value) {
    String joined(key);
    joined += ':';
    joined += value;
    return joined;
}

int32_t FindDelimitedIntValue(const String& text, const String& key, const char* open, const char* close) {
    if (!open || !close || key.empty()) return -1;
    DCArray<String> inner;
    ExtractDelimitedText(text, inner, open, close);
    bool seen = false;
    int32_t found = -1;
    for (int32_t i = 0; i < inner.GetSize(); ++i) {
        String k, v;
        // The result can be ignored: a piece without a colon leaves k empty, and the key sought is
        // not empty.
        SplitKeyValue(inner[i], k, v);
        if (!k.IsEqualNoCase(key)) continue;
        if (seen) return -1;  // given twice: neither counts
        seen = true;
        // The C library's decimal reading, held inside int32 rather than overflowing.
        const long wide = std::strtol(v.c_str(), nullptr, 10);
        const int32_t n = static_cast<int32_t>(std::clamp<long>(wide, INT32_MIN, INT32_MAX));
        // strtol also returns 0 when it finds no digits, so zero counts only when written exactly
        // "0"; "abc" and "00" both give -1. Trailing text after digits is ignored: "12x" gives 12.
        found = (n == 0 && !(v.size() == 1 && v.c_str()[0] == '0')) ? -1 : n;
    }
    return found;
}
