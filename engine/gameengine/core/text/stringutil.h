// String utilities on plain byte strings: wildcard matching, pattern lists,
// GUID and hexadecimal conversions, bounded copies and formatting. The String
// members of the same family (paths, edits, Split) are declared in string.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gameengine/core/base/string.h"

// Wildcard match modes.
enum WildcardMode : int {
    eWildcard_Whole = 0,        // the pattern matches the whole text
    eWildcard_Anywhere = 1,     // it may start anywhere and need not reach the end
    eWildcard_EndAnchored = 2,  // it may start anywhere but must reach the end
    eWildcard_FileName = 3,     // as 0; pattern lists compare file names only
};

// '*' matches any run of characters, '?' any one character but '.', every
// other character itself with ASCII letters folded. `patternEnd` stops the
// pattern before its NUL.
bool MatchWildcard(const char* pattern, const char* text, const char* patternEnd = nullptr,
                   int mode = eWildcard_Whole);

// Patterns separated by ';', a leading '-' marking an exclusion; an empty
// list matches everything and an empty pattern ends the list.
bool MatchesPatternList(const char* name, const char* list, int mode, bool* excluded = nullptr);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The 36-character form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; characters
// after it are ignored.
// Specified with no engine user named.
bool ParseGUID(const char* text, GUID& out);
// Writes the lower-case 36-character form; false for a buffer under 37 bytes.
// Specified with no engine user named.
bool GUIDToString(const GUID& guid, char* buffer, size_t bufferSize);

String BytesToHexString(const void* bytes, size_t count);
// Reads `count` bytes from two hexadecimal digits each; false at the first
// pair that is not two digits (bytes already written stay written).
// Specified with no engine user named.
bool HexToBytes(void* out, const char* hex, size_t count);

// Specified with no engine user named.
unsigned long StringToUInt(const char* text, int radix);
// Specified with no engine user named.
long StringToInt(const char* text, int radix);

// Copies at most size - 1 characters and always the NUL; the count copied.
size_t CopyStringBounded(char* dest, const char* src, size_t size);
// Formats into dest; output that does not fit is cut and size - 1 returned.
// Specified with no engine user named.
size_t FormatStringBounded(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatStringBoundedV(char* dest, size_t size, const char* format, va_list args);
// Specified with no engine user named.
void* CopyBytes(void* dest, const void* src, size_t count);
// Position of `needle` in `haystack` with ASCII case folding, or -1.
// Specified with no engine user named.
int64_t FindNoCase(std::string_view haystack, std::string_view needle);
