// String utilities: paths, edits, matching, splitting and conversions.
#include "gameengine/core/text/stringutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gameengine/core/text/symbol.h"

namespace {

constexpr size_t npos = String::npos;

// Specified with no engine user named: ReplaceWord's and ContainsWord's word test.
inline bool IsWordChar(char c, const char* extra) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) return true;
    if (c == '_') return true;
    return extra && c != '\0' && std::strchr(extra, c) != nullptr;
}

// Specified with no engine user named: CountWords' test.
inline bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Specified with no engine user named: the hexadecimal readers' digit.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits; false at any other character.
// Specified with no engine user named: HexToBytes' and ParseGUID's read.
bool ReadHex(const char* p, int digits, uint32_t& out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexValue(p[i]);
        if (d < 0) return false;
        v = (v << 4) | uint32_t(d);
    }
    out = v;
    return true;
}

// First position at or after `from` where `needle` occurs with ASCII case folding.
// Specified with no engine user named: ReplaceAllNoCase's and FindNoCase's search.
size_t FindFolded(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.size() > hay.size()) return npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && ToLowerAscii(hay[i + k]) == ToLowerAscii(needle[k]))
            ++k;
        if (k == needle.size()) return i;
    }
    return npos;
}

// Builds the text with every occurrence replaced, left to right, the search
// going on after each occurrence so that inserted text is never searched.
template <class Finder>
void ReplaceEach(String& s, size_t findLength, const String& replacement, Finder next) {
    String out;
    size_t copied = 0;
    for (size_t hit = next(0); hit != npos; hit = next(hit + findLength)) {
        out.append(s.data() + copied, hit - copied);
        out.append(replacement);
        copied = hit + findLength;
    }
    if (copied == 0) return;
    out.append(s.data() + copied, s.size() - copied);
    s.swap(out);
}

// The next occurrence of `find` at or after `from` that passes the word test:
// when `find` ends in a word character, the character after it must not be one.
// Specified with no engine user named: ReplaceWord's and ContainsWord's search.
size_t FindWord(const String& s, const String& find, size_t from, const char* extra) {
    const bool endsInWord = IsWordChar(find.back(), extra);
    for (size_t hit = s.find(find, from); hit != npos; hit = s.find(find, from)) {
        size_t after = hit + find.size();
        if (!endsInWord || after >= s.size() || !IsWordChar(s[after], extra)) return hit;
        // Rejected: the search resumes past the rest of that word.
        while (after < s.size() && IsWordChar(s[after], extra))
            ++after;
        from = after;
    }
    return npos;
}

// Specified with no engine user named: RemoveSpaces' and RemoveChars' edit.
template <class Pred>
void RemoveIf(String& s, Pred pred) {
    char* end = std::remove_if(s.begin(), s.end(), pred);
    s.resize(size_t(end - s.begin()));
}

template <class Map>
void MapEach(String& s, Map map) {
    for (char& c : s)
        c = map(c);
}

// Every `c` becomes `with`; other characters are kept.
// Specified with no engine user named: EscapeBackslashes', EscapeQuotes' and EncodeSpaces' step.
void ExpandEach(String& s, char c, const char* with) {
    if (s.find(c) == npos) return;
    String out;
    const size_t withLength = std::strlen(with);
    out.reserve(s.size() + s.size() / 4 + withLength);
    for (char x : s) {
        if (x == c)
            out.append(with, withLength);
        else
            out.push_back(x);
    }
    s.swap(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

void String::ReplaceBackslashes() noexcept {
    MapEach(*this, [](char c) { return c == '\\' ? '/' : c; });
}

void String::ForwardSlashesToBackslashes() noexcept {
    MapEach(*this, [](char c) { return c == '/' ? '\\' : c; });
}

bool String::HasPathSeparator() const noexcept { return find_first_of("\\/") != npos; }

String String::FileName() const {
    const size_t sep = find_last_of("/\\!");
    return sep == npos ? *this : substr(sep + 1);
}

String String::FileNameWithoutExtension() const {
    String name = FileName();
    const size_t dot = name.rfind('.');
    if (dot != npos) name.erase(dot);
    return name;
}

String String::ParentFolderName() const {
    size_t sep = rfind('\\');
    if (sep == npos) sep = rfind('/');
    if (sep == npos) return *this;
    return substr(0, sep).FileName();
}

String String::FilePath() const {
    size_t sep = rfind('\\');
    if (sep == npos) sep = rfind('/');
    if (sep == npos) return EmptyString;
    return substr(0, sep + 1);
}

String String::ParentPath() const {
    String path(*this);
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path.FilePath();
}

String String::Extension() const {
    const size_t dot = rfind('.');
    return dot == npos ? String() : substr(dot + 1);
}

void String::SetExtension(const char* extension) {
    if (!extension) extension = "";
    if (*extension == '.') ++extension;
    const size_t dot = rfind('.');
    if (dot == npos)
        push_back('.');
    else
        erase(dot + 1);
    append(extension);
}

void String::RemoveExtension() {
    const size_t dot = rfind('.');
    if (dot != npos) erase(dot);
}

void String::KeepFirstExtension() {
    const size_t first = find('.');
    if (first == npos) return;
    const size_t second = find('.', first + 1);
    if (second != npos) erase(second);
}

void String::RemoveQualifiers() {
    size_t at = rfind(':');
    if (at != npos) erase(0, at + 1);
    at = rfind('|');
    if (at != npos) erase(0, at + 1);
}

// ---------------------------------------------------------------------------
// Edits

void String::RemoveSpaces() {
    RemoveIf(*this, [](char c) { return c == ' '; });
}

void String::RemoveChars(const String& set) {
    if (set.empty()) return;
    RemoveIf(*this, [&set](char c) { return set.find(c) != npos; });
}

void String::ReplaceAll(const String& find, const String& replacement) {
    if (find.empty() || find == replacement) return;
    ReplaceEach(*this, find.size(), replacement, [&](size_t from) { return this->find(find, from); });
}

void String::ReplaceAllNoCase(const String& find, const String& replacement) {
    if (find.empty() || find.IsEqualNoCase(replacement)) return;
    ReplaceEach(*this, find.size(), replacement,
                [&](size_t from) { return FindFolded(view(), find.view(), from); });
}

void String::ReplaceWord(const String& find, const String& replacement, const char* extraWordChars) {
    if (find.empty()) return;
    ReplaceEach(*this, find.size(), replacement,
                [&](size_t from) { return FindWord(*this, find, from, extraWordChars); });
}

bool String::ContainsWord(const String& find, const char* extraWordChars) const {
    return !find.empty() && FindWord(*this, find, 0, extraWordChars) != npos;
}

void String::RemoveDelimited(const String& open, const String& close, bool collapse) {
    if (open.empty() || close.empty()) return;
    for (;;) {
        const size_t at = find(open);
        if (at == npos) return;
        const size_t closeAt = find(close, at + 1);
        if (closeAt == npos) return;
        size_t start = at;
        size_t end = closeAt + close.size();
        if (collapse) {
            const char* p = data();
            size_t before = 0, after = 0;
            while (before < start && p[start - before - 1] == ' ')
                ++before;
            while (end + after < size() && p[end + after] == ' ')
                ++after;
            const bool afterStop = before < start && p[start - before - 1] == '.';
            // Keep one space where the piece was, two after a full stop.
            long widen = long(before + after) - 1 - (afterStop ? 1 : 0);
            if (widen > 0) {
                const size_t fromBefore = std::min(size_t(widen), before);
                start -= fromBefore;
                end += std::min(size_t(widen) - fromBefore, after);
            }
        }
        erase(start, end - start);
    }
}

void String::ReplaceSpacesWithUnderscores() noexcept {
    MapEach(*this, [](char c) { return c == ' ' ? '_' : c; });
}

void String::MakeFileNameSafe() noexcept {
    MapEach(*this, [](char c) { return std::strchr(":\"<> *?", c) && c != '\0' ? '_' : c; });
}

void String::EscapeBackslashes() { ExpandEach(*this, '\\', "\\\\"); }

void String::EscapeQuotes() { ExpandEach(*this, '"', "\\\""); }

void String::EncodeSpaces() { ExpandEach(*this, ' ', "%20"); }

String String::WithoutLast(size_t n) const { return n >= size() ? String() : substr(0, size() - n); }

int String::CountWords() const noexcept {
    int words = 0;
    bool inWord = false;
    for (char c : *this) {
        const bool space = IsSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

uint32_t String::CRC32(bool caseSensitive) const {
    if (empty()) return 0;
    const auto n = uint32_t(size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : size());
    return caseSensitive ? ComputeCRC32(0, data(), n) : ComputeCRC32NoCase(0, data(), n);
}

// ---------------------------------------------------------------------------
// Matching

bool MatchWildcard(const char* pattern, const char* text, const char* patternEnd, int mode) {
    if (!pattern) pattern = "";
    if (!text) text = "";
    auto ended = [patternEnd](const char* q) { return q == patternEnd || *q == '\0'; };
    const char* p = pattern;
    const char* t = text;
    // Modes 1 and 2 start as if a '*' had been seen, so a match may begin anywhere.
    bool starSeen = mode == eWildcard_Anywhere || mode == eWildcard_EndAnchored;
    const char* starPattern = pattern;
    const char* starText = text;
    while (*t) {
        if (!ended(p) && *p == '*') {
            while (!ended(p) && *p == '*')
                ++p;
            if (ended(p)) return true;
            starSeen = true;
            starPattern = p;
            starText = t;
            continue;
        }
        if (!ended(p) && (*p == '?' ? *t != '.' : ToUpperAscii(*p) == ToUpperAscii(*t))) {
            ++p;
            ++t;
            continue;
        }
        if (!starSeen) return false;
        if (mode == eWildcard_Anywhere && ended(p)) return true;
        t = ++starText;
        p = starPattern;
    }
    while (!ended(p) && *p == '*')
        ++p;
    return ended(p);
}

bool MatchesPatternList(const char* name, const char* list, int mode, bool* excluded) {
    if (!name) name = "";
    if (!list || !*list) return true;
    bool matched = false;
    for (const char* p = list;;) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        const bool exclusion = *p == '-';
        const char* pattern = exclusion ? p + 1 : p;
        if (pattern >= end) break;
        if (mode == eWildcard_FileName) {
            for (const char* q = pattern; q < end; ++q)
                if (*q == '/') pattern = q + 1;
        }
        if (!matched || exclusion) {
            const bool hit = MatchWildcard(pattern, name, end, mode);
            if (exclusion && hit) {
                if (excluded) *excluded = true;
                return false;
            }
            if (hit != exclusion) matched = true;
        }
        if (*end == '\0') break;
        p = end + 1;
    }
    return matched;
}

bool String::WildcardMatch(const String& text) const { return MatchWildcard(c_str(), text.c_str()); }

bool String::WildcardMatch(const char* text) const { return MatchWildcard(c_str(), text); }

bool String::MatchesPatternList(const String& list, int mode, bool* excluded) const {
    return ::MatchesPatternList(c_str(), list.c_str(), mode, excluded);
}

// ---------------------------------------------------------------------------
// Splitting

void String::SplitTokens(const String& delimiters, void (*take)(void* out, String&& token), void* out) const {
    const size_t n = size();
    size_t i = 0;
    for (;;) {
        while (i < n && delimiters.find((*this)[i]) != npos)
            ++i;
        if (i >= n) return;
        const char c = (*this)[i];
        if (c == '"' || c == '\'') {
            const size_t closing = find(c, i + 1);
            if (closing == npos) {
                // An unclosed quote takes the rest of the text, quote and all.
                take(out, substr(i));
                return;
            }
            String token = substr(i + 1, closing - i - 1);
            token.Trim();
            // A double-quoted token counts even when empty; a single-quoted one does not.
            if (c == '"' || !token.empty()) take(out, static_cast<String&&>(token));
            i = closing + 1;
            continue;
        }
        const size_t delim = find_first_of(delimiters, i);
        String token = substr(i, delim == npos ? npos : delim - i);
        token.Trim();
        if (!token.empty()) take(out, static_cast<String&&>(token));
        if (delim == npos) return;
        i = delim + 1;
    }
}

// ---------------------------------------------------------------------------
// Conversions

bool String::IsGuidFormat() const noexcept {
    if (size() != 38) return false;
    const char* p = data();
    return p[0] == '{' && p[37] == '}' && p[9] == '-' && p[14] == '-' && p[19] == '-' && p[24] == '-';
}

bool ParseGUID(const char* text, GUID& out) {
    if (!text || strnlen(text, 36) < 36) return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    uint32_t v;
    if (!ReadHex(text, 8, v)) return false;
    out.Data1 = v;
    if (!ReadHex(text + 9, 4, v)) return false;
    out.Data2 = uint16_t(v);
    if (!ReadHex(text + 14, 4, v)) return false;
    out.Data3 = uint16_t(v);
    static constexpr int kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int k = 0; k < 8; ++k) {
        if (!ReadHex(text + kByteAt[k], 2, v)) return false;
        out.Data4[k] = uint8_t(v);
    }
    return true;
}

bool GUIDToString(const GUID& g, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize < 37) return false;
    std::snprintf(buffer, bufferSize, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return true;
}

String BytesToHexString(const void* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (!bytes || !count) return String();
    String out;
    out.resize(count * 2);
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[b[i] >> 4];
        out[2 * i + 1] = kDigits[b[i] & 15];
    }
    return out;
}

bool HexToBytes(void* out, const char* hex, size_t count) {
    if (!out || !hex) return false;
    auto* dest = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        if (!ReadHex(hex + 2 * i, 2, v)) return false;
        dest[i] = uint8_t(v);
    }
    return true;
}

unsigned long StringToUInt(const char* text, int radix) {
    return text ? std::strtoul(text, nullptr, radix) : 0;
}

long StringToInt(const char* text, int radix) { return text ? std::strtol(text, nullptr, radix) : 0; }

size_t CopyStringBounded(char* dest, const char* src, size_t size) {
    if (!dest || size == 0) return 0;
    if (!src) src = "";
    const size_t n = strnlen(src, size - 1);
    std::memcpy(dest, src, n);
    dest[n] = '\0';
    return n;
}

size_t FormatStringBounded(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = FormatStringBoundedV(dest, size, format, args);
    va_end(args);
    return n;
}

size_t FormatStringBoundedV(char* dest, size_t size, const char* format, va_list args) {
    if (!dest || size == 0) return 0;
    if (!format) {
        dest[0] = '\0';
        return 0;
    }
    const int n = std::vsnprintf(dest, size, format, args);
    if (n < 0 || size_t(n) >= size) {
        dest[size - 1] = '\0';
        return size - 1;
    }
    return size_t(n);
}

void* CopyBytes(void* dest, const void* src, size_t count) {
    if (count) std::memmove(dest, src, count);
    return dest;
}

int64_t FindNoCase(std::string_view haystack, std::string_view needle) {
    const size_t at = FindFolded(haystack, needle, 0);
    return at == npos ? -1 : int64_t(at);
}
