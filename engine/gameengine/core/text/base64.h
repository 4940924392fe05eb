// Base64: standard Base64 text (basic alphabet, "=" padding, no line breaks)
// to and from bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Base64 {

// The text of `length` bytes, 4 * ceil(length / 3) characters, in a new array
// (delete[]) that is not NUL-terminated. Null when it cannot be allocated.
char* Encode(const void* bytes, size_t length, size_t& textLength);

// The bytes of `length` characters in a new array (delete[]); an empty text
// gives an empty array. Null for a length that is not a multiple of 4 or
// when the bytes cannot be allocated. Characters outside the alphabet read as
// "A" and a "=" inside the text as 0: only the last two characters' "=" shorten
// the result.
uint8_t* Decode(const char* text, size_t length, size_t& byteLength);

}  // namespace Base64
