// Engine string: an owned, NUL-terminated byte string with 15 bytes inline;
// longer text comes from the string pool.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>

// The string pool: a 1 MiB TLSF region for string text, the heap beyond it.
// Each thread keeps a few small pool blocks it freed for its next text, so
// that short-lived strings pass neither the lock nor the TLSF lists; they go
// back to the pool when the thread ends.
class StringAllocator {
public:
    static constexpr size_t kRegionBytes = 0x100000;
    static void* Alloc(size_t bytes);
    // Specified with no engine user named.
    static void Free(void* block);
    // `bytes` is what the block was asked for; the thread may keep it.
    static void Free(void* block, size_t bytes);
    // True when the block lies in the pool's region.
    // Test double's entry: the engine never calls this; tests ask whether a text came from the pool.
    static bool IsPoolBlock(const void* block);
};

class String {
public:
    using value_type = char;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = char&;
    using const_reference = const char&;
    using pointer = char*;
    using const_pointer = const char*;
    using iterator = char*;
    using const_iterator = const char*;

    static constexpr size_t npos = size_t(-1);
    static constexpr size_t kInlineCapacity = 15;
    static constexpr size_t kMaxSize = 0x7FFFFFFFFFFFFFFFull;

    static const String EmptyString;

    constexpr String() noexcept : mBuf{}, mSize(0), mCap(kInlineCapacity) {}
    String(const char* s) {
        if (!s) s = "";
        InitFrom(s, std::strlen(s));
    }
    String(const char* s, size_t n) {
        if (!s) n = 0;
        InitFrom(s ? s : "", n);
    }
    // Tool's routine (the dialog editor).
    String(const char* first, const char* last);
    String(size_t count, char c);
    String(const String& other) { InitFrom(other.data(), other.size()); }
    String(const String& other, size_t pos, size_t n = npos);
    String(String&& other) noexcept;
    explicit String(std::string_view sv);
    explicit String(int value);
    explicit String(long value);
    explicit String(unsigned int value);
    // Tool's routine (the dialog editor).
    explicit String(unsigned long value);
    explicit String(unsigned long long value);
    // Tool's routine (the dialog editor).
    String(unsigned long long value, int radix);
    // Tool's routine (the dialog editor).
    explicit String(float value);
    // Tool's routine (the dialog editor).
    explicit String(double value);
    ~String() {
        if (!IsInline()) StringAllocator::Free(mPtr, mCap + 1);
    }

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* s);
    // Specified with no engine user named (a standard string operation).
    String& operator=(char c);
    // Specified with no engine user named (a standard string operation).
    String& operator=(std::string_view sv) { return assign(sv.data(), sv.size()); }

    // Access
    const char* c_str() const noexcept { return Ptr(); }
    const char* data() const noexcept { return Ptr(); }
    char* data() noexcept { return Ptr(); }
    size_t size() const noexcept { return mSize; }
    size_t length() const noexcept { return mSize; }
    // Test double's entry: the engine never asks; tests read the room a text holds.
    size_t capacity() const noexcept { return mCap; }
    // Specified with no engine user named (a standard string operation).
    size_t max_size() const noexcept { return kMaxSize; }
    bool empty() const noexcept { return mSize == 0; }
    char& operator[](size_t i) noexcept { return Ptr()[i]; }
    const char& operator[](size_t i) const noexcept { return Ptr()[i]; }
    // Specified with no engine user named (a standard string operation).
    char& at(size_t i);
    // Specified with no engine user named (a standard string operation).
    const char& at(size_t i) const;
    char& front() noexcept { return Ptr()[0]; }
    // Specified with no engine user named (a standard string operation).
    const char& front() const noexcept { return Ptr()[0]; }
    char& back() noexcept { return Ptr()[mSize - 1]; }
    // Specified with no engine user named (a standard string operation).
    const char& back() const noexcept { return Ptr()[mSize - 1]; }
    iterator begin() noexcept { return Ptr(); }
    iterator end() noexcept { return Ptr() + mSize; }
    const_iterator begin() const noexcept { return Ptr(); }
    const_iterator end() const noexcept { return Ptr() + mSize; }
    // Specified with no engine user named (a standard string operation).
    const_iterator cbegin() const noexcept { return Ptr(); }
    // Specified with no engine user named (a standard string operation).
    const_iterator cend() const noexcept { return Ptr() + mSize; }
    operator std::string_view() const noexcept { return std::string_view(Ptr(), mSize); }
    std::string_view view() const noexcept { return std::string_view(Ptr(), mSize); }

    // Size
    void clear() noexcept;
    void reserve(size_t n);
    // As reserve, but where the pool and the heap cannot supply the text it
    // answers false and the string is unchanged (reserve ends the process).
    bool TryReserve(size_t n) noexcept;
    void resize(size_t n) { resize(n, '\0'); }
    void resize(size_t n, char c);
    // Specified with no engine user named (a standard string operation).
    void shrink_to_fit();
    void push_back(char c);
    void pop_back() noexcept;
    void swap(String& other) noexcept;

    // Assignment and editing
    String& assign(const char* s, size_t n);
    String& assign(const char* s) { return assign(s, s ? std::strlen(s) : 0); }
    // Specified with no engine user named (a standard string operation).
    String& assign(const String& s) { return *this = s; }
    // Specified with no engine user named (a standard string operation).
    String& assign(const String& s, size_t pos, size_t n = npos);
    // Specified with no engine user named (a standard string operation).
    String& assign(size_t count, char c);
    String& append(const char* s, size_t n);
    String& append(const char* s) { return append(s, s ? std::strlen(s) : 0); }
    String& append(const String& s) { return append(s.data(), s.size()); }
    // Specified with no engine user named (a standard string operation).
    String& append(const String& s, size_t pos, size_t n = npos);
    String& append(std::string_view sv) { return append(sv.data(), sv.size()); }
    String& append(size_t count, char c);
    String& operator+=(const String& s) { return append(s.data(), s.size()); }
    String& operator+=(const char* s) { return append(s); }
    // Specified with no engine user named (a standard string operation).
    String& operator+=(std::string_view sv) { return append(sv.data(), sv.size()); }
    String& operator+=(char c) {
        push_back(c);
        return *this;
    }
    // Specified with no engine user named (a standard string operation).
    String& insert(size_t pos, const char* s, size_t n);
    // Specified with no engine user named (a standard string operation).
    String& insert(size_t pos, const char* s) { return insert(pos, s, s ? std::strlen(s) : 0); }
    // Specified with no engine user named (a standard string operation).
    String& insert(size_t pos, const String& s) { return insert(pos, s.data(), s.size()); }
    // Specified with no engine user named (a standard string operation).
    String& insert(size_t pos, size_t count, char c);
    String& erase(size_t pos = 0, size_t n = npos);
    // Specified with no engine user named (a standard string operation).
    iterator erase(const_iterator it);
    // Specified with no engine user named (a standard string operation).
    iterator erase(const_iterator first, const_iterator last);
    String& replace(size_t pos, size_t n, const char* s, size_t n2);
    String& replace(size_t pos, size_t n, const char* s) {
        return replace(pos, n, s, s ? std::strlen(s) : 0);
    }
    String& replace(size_t pos, size_t n, const String& s) { return replace(pos, n, s.data(), s.size()); }
    // Specified with no engine user named (a standard string operation).
    String& replace(size_t pos, size_t n, size_t count, char c);
    String substr(size_t pos = 0, size_t n = npos) const;
    // Specified with no engine user named (a standard string operation).
    size_t copy(char* dest, size_t n, size_t pos = 0) const;

    // Search (standard semantics)
    size_t find(const char* s, size_t pos, size_t n) const noexcept { return view().find(s, pos, n); }
    size_t find(const char* s, size_t pos = 0) const noexcept { return view().find(s, pos); }
    size_t find(const String& s, size_t pos = 0) const noexcept { return view().find(s.view(), pos); }
    size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
    // Specified with no engine user named (a standard string operation).
    size_t rfind(const char* s, size_t pos, size_t n) const noexcept { return view().rfind(s, pos, n); }
    // Specified with no engine user named (a standard string operation).
    size_t rfind(const char* s, size_t pos = npos) const noexcept { return view().rfind(s, pos); }
    // Specified with no engine user named (a standard string operation).
    size_t rfind(const String& s, size_t pos = npos) const noexcept { return view().rfind(s.view(), pos); }
    size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    // Specified with no engine user named (a standard string operation).
    size_t find_first_of(const char* s, size_t pos, size_t n) const noexcept {
        return view().find_first_of(s, pos, n);
    }
    size_t find_first_of(const char* s, size_t pos = 0) const noexcept {
        return view().find_first_of(s, pos);
    }
    size_t find_first_of(const String& s, size_t pos = 0) const noexcept {
        return view().find_first_of(s.view(), pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_first_of(char c, size_t pos = 0) const noexcept { return view().find_first_of(c, pos); }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_of(const char* s, size_t pos, size_t n) const noexcept {
        return view().find_last_of(s, pos, n);
    }
    size_t find_last_of(const char* s, size_t pos = npos) const noexcept {
        return view().find_last_of(s, pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_of(const String& s, size_t pos = npos) const noexcept {
        return view().find_last_of(s.view(), pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_of(char c, size_t pos = npos) const noexcept { return view().find_last_of(c, pos); }
    // Specified with no engine user named (a standard string operation).
    size_t find_first_not_of(const char* s, size_t pos, size_t n) const noexcept {
        return view().find_first_not_of(s, pos, n);
    }
    size_t find_first_not_of(const char* s, size_t pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_first_not_of(const String& s, size_t pos = 0) const noexcept {
        return view().find_first_not_of(s.view(), pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_first_not_of(char c, size_t pos = 0) const noexcept {
        return view().find_first_not_of(c, pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_not_of(const char* s, size_t pos, size_t n) const noexcept {
        return view().find_last_not_of(s, pos, n);
    }
    size_t find_last_not_of(const char* s, size_t pos = npos) const noexcept {
        return view().find_last_not_of(s, pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_not_of(const String& s, size_t pos = npos) const noexcept {
        return view().find_last_not_of(s.view(), pos);
    }
    // Specified with no engine user named (a standard string operation).
    size_t find_last_not_of(char c, size_t pos = npos) const noexcept {
        return view().find_last_not_of(c, pos);
    }

    // Specified with no engine user named (a standard string operation).
    int compare(const String& s) const noexcept { return view().compare(s.view()); }
    // Specified with no engine user named (a standard string operation).
    int compare(const char* s) const noexcept { return view().compare(s); }
    int compare(size_t pos, size_t n, const String& s) const;
    int compare(size_t pos, size_t n, const char* s) const;

    // Engine operations
    // Formats into the calling thread's free scratch space, cutting output
    // that does not fit there; a thread whose scratch cannot serve (none, lent
    // out, or full) formats through a local buffer and gets the whole text.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static String FormatV(const char* format, va_list args);
    bool IsEqualNoCase(const String& other) const noexcept {
        return IsEqualNoCase(other.data(), other.size());
    }
    bool IsEqualNoCase(const char* other) const noexcept { return IsEqualNoCase(other, Len(other)); }
    bool IsEqualLowered(const String& other) const;
    bool StartsWith(const String& s) const noexcept { return StartsWith(s.data(), s.size()); }
    bool StartsWith(const char* s) const noexcept { return StartsWith(s, Len(s)); }
    // Specified with no engine user named.
    bool EndsWith(const String& s) const noexcept { return EndsWith(s.data(), s.size()); }
    bool EndsWith(const char* s) const noexcept { return EndsWith(s, Len(s)); }
    // Specified with no engine user named.
    bool StartsWithNoCase(const String& s) const noexcept { return StartsWithNoCase(s.data(), s.size()); }
    bool StartsWithNoCase(const char* s) const noexcept { return StartsWithNoCase(s, Len(s)); }
    // Specified with no engine user named.
    bool EndsWithNoCase(const String& s) const noexcept { return EndsWithNoCase(s.data(), s.size()); }
    // Specified with no engine user named.
    bool EndsWithNoCase(const char* s) const noexcept { return EndsWithNoCase(s, Len(s)); }
    // Specified with no engine user named.
    bool Contains(const String& s) const noexcept { return find(s) != npos; }
    bool Contains(const char* s) const noexcept { return s ? find(s) != npos : true; }
    // Specified with no engine user named.
    bool ContainsNoCase(const String& s) const noexcept { return ContainsNoCase(s.data(), s.size()); }
    bool ContainsNoCase(const char* s) const noexcept { return ContainsNoCase(s, Len(s)); }
    // Compares lower-cased copies, so the empty string also occurs in an empty String.
    // Specified with no engine user named.
    bool ContainsNoCaseLowered(const String& s) const;
    void LowerCaseInPlace() noexcept;
    // A lower-cased copy (ASCII letters only); this String is unchanged.
    // Inline: the case-insensitive orders lower both sides of every compare.
    inline String ToLower() const;
    void UpperCaseInPlace() noexcept;
    void Trim();
    void TrimTrailingNewlines();

    // Paths. Backslash and slash separate folders ('!' too, for FileName); those
    // that return a String leave this one unchanged.
    void ReplaceBackslashes() noexcept;
    // Specified with no engine user named.
    void ForwardSlashesToBackslashes() noexcept;
    // Specified with no engine user named.
    bool HasPathSeparator() const noexcept;
    String FileName() const;
    String FileNameWithoutExtension() const;
    // Specified with no engine user named.
    String ParentFolderName() const;
    String FilePath() const;
    // Specified with no engine user named.
    String ParentPath() const;
    String Extension() const;
    // A leading '.' of the extension is skipped; null counts as empty.
    void SetExtension(const char* extension);
    void RemoveExtension();
    // Specified with no engine user named.
    void KeepFirstExtension();
    // Specified with no engine user named.
    void RemoveQualifiers();

    // Edits, in place unless a result is returned.
    // Specified with no engine user named.
    void RemoveSpaces();
    // Specified with no engine user named.
    void RemoveChars(const String& set);
    void ReplaceAll(const String& find, const String& replacement);
    // Specified with no engine user named.
    void ReplaceAllNoCase(const String& find, const String& replacement);
    // Word characters are letters, digits, '_' and those in `extraWordChars`.
    // Specified with no engine user named.
    void ReplaceWord(const String& find, const String& replacement, const char* extraWordChars = nullptr);
    // Specified with no engine user named.
    bool ContainsWord(const String& find, const char* extraWordChars = nullptr) const;
    void RemoveDelimited(const String& open, const String& close, bool collapse);
    // Specified with no engine user named.
    void ReplaceSpacesWithUnderscores() noexcept;
    void MakeFileNameSafe() noexcept;
    // Specified with no engine user named.
    void EscapeBackslashes();
    // Specified with no engine user named.
    void EscapeQuotes();
    // Specified with no engine user named.
    void EncodeSpaces();
    // Specified with no engine user named.
    String WithoutLast(size_t n) const;
    // Specified with no engine user named.
    int CountWords() const noexcept;
    // Specified with no engine user named.
    uint32_t CRC32(bool caseSensitive) const;

    // Matching: this String is the wildcard pattern (mode 0).
    bool WildcardMatch(const String& text) const;
    // Specified with no engine user named.
    bool WildcardMatch(const char* text) const;
    // Specified with no engine user named (a negated wildcard form).
    bool WildcardNoMatch(const String& text) const { return !WildcardMatch(text); }
    // Specified with no engine user named (a negated wildcard form).
    bool WildcardNoMatch(const char* text) const { return !WildcardMatch(text); }
    // This String is the name; `excluded` is set when an exclusion matched.
    bool MatchesPatternList(const String& list, int mode, bool* excluded = nullptr) const;

    // Tokens separated by any of `delimiters`; quoted tokens keep their
    // delimiters. Each token goes to out.PushBack (a StringArray, or any
    // array that has one).
    template <class Array>
    void Split(Array& out, const String& delimiters) const {
        SplitTokens(delimiters, &PushToken<Array>, &out);
    }
    template <class Array>
    void Split(Array& out) const {
        Split(out, String(" \t\n\r"));
    }
    // The tokens of Split, each handed to take(out, token).
    void SplitTokens(const String& delimiters, void (*take)(void* out, String&& token), void* out) const;

    bool IsGuidFormat() const noexcept;

    bool IsEqualNoCase(const char* s, size_t n) const noexcept;
    bool StartsWith(const char* s, size_t n) const noexcept;
    bool EndsWith(const char* s, size_t n) const noexcept;
    bool StartsWithNoCase(const char* s, size_t n) const noexcept;
    // Specified with no engine user named.
    bool EndsWithNoCase(const char* s, size_t n) const noexcept;
    bool ContainsNoCase(const char* s, size_t n) const noexcept;

private:
    template <class Array>
    static void PushToken(void* out, String&& token) {
        static_cast<Array*>(out)->PushBack(static_cast<String&&>(token));
    }
    static size_t Len(const char* s) noexcept { return s ? std::strlen(s) : 0; }
    bool IsInline() const noexcept { return mCap <= kInlineCapacity; }
    char* Ptr() noexcept { return IsInline() ? mBuf : mPtr; }
    const char* Ptr() const noexcept { return IsInline() ? mBuf : mPtr; }
    // Short text is copied inline here; only text that needs the pool leaves the header.
    void InitFrom(const char* s, size_t n) {
        if (n <= kInlineCapacity) {
            std::memcpy(mBuf, s, n);
            mBuf[n] = '\0';
            mSize = n;
            mCap = kInlineCapacity;
        } else {
            InitLong(s, n);
        }
    }
    void InitLong(const char* s, size_t n);
    void InitFill(size_t n, char c);
    void ReleaseText() noexcept;
    // Makes room for `newSize` bytes, keeping the first `keep` bytes.
    char* GrowTo(size_t newSize, size_t keep);
    String& ReplaceImpl(size_t pos, size_t count, const char* s, size_t n);
    String& ReplaceFill(size_t pos, size_t count, size_t n, char c);
    size_t CheckPos(size_t pos) const;
    void SetInlineEmpty() noexcept {
        mBuf[0] = '\0';
        mSize = 0;
        mCap = kInlineCapacity;
    }

    union {
        char mBuf[kInlineCapacity + 1];
        char* mPtr;
    };
    size_t mSize;
    size_t mCap;
};

static_assert(sizeof(String) == 32);

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);
String operator+(char a, const String& b);
String operator+(String&& a, const String& b);
String operator+(String&& a, const char* b);
String operator+(String&& a, char b);

inline bool operator==(const String& a, const String& b) noexcept {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
inline bool operator==(const String& a, const char* b) noexcept {
    return a.view() == std::string_view(b ? b : "");
}
inline bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
inline auto operator<=>(const String& a, const String& b) noexcept { return a.view() <=> b.view(); }
inline auto operator<=>(const String& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b ? b : "");
}

std::ostream& operator<<(std::ostream& os, const String& s);
// Test frameworks print a String as text rather than as a sequence of bytes.
// Test double's entry: the engine never calls this; the test framework prints a String through it.
void PrintTo(const String& s, std::ostream* os);

inline void swap(String& a, String& b) noexcept { a.swap(b); }

// ASCII-only case folding: bytes of 0x80 and above pass through unchanged.
inline char ToLowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char ToUpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Short text is copied and lowered inline; only text that needs the pool
// leaves the header.
inline String String::ToLower() const {
    String lowered(*this);
    char* p = lowered.Ptr();
    for (size_t i = 0; i < mSize; ++i)
        p[i] = ToLowerAscii(p[i]);
    return lowered;
}
