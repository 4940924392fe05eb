// ScriptFileForm: the two stored forms of script files (enciphered source
// text, enciphered compiled chunk), told apart by their first four bytes,
// and the cipher pass over them.
#pragma once

#include <cstddef>
#include <cstdint>

class Blowfish;

namespace ScriptFileForm {

enum Form : int32_t {
    eForm_Refused = 0,   // anything else: plain text, standard chunks, under 4 bytes
    eForm_Source = 1,    // 1B 4C 45 6F, then the enciphered text
    eForm_Compiled = 2,  // 1B 4C 45 6E, then the enciphered rest of a compiled chunk
};

constexpr size_t kTagBytes = 4;
constexpr uint8_t kSourceTag[kTagBytes] = {0x1B, 0x4C, 0x45, 0x6F};
constexpr uint8_t kCompiledTag[kTagBytes] = {0x1B, 0x4C, 0x45, 0x6E};
// The standard tag of a compiled Lua chunk ("\x1bLua").
constexpr uint8_t kChunkTag[kTagBytes] = {0x1B, 0x4C, 0x75, 0x61};

Form Identify(const uint8_t* bytes, size_t size);

// The enciphered span after the tag: whole 8-byte blocks; the bytes after
// the last whole block are stored in clear.
inline size_t CipherSpan(size_t size) { return size < kTagBytes ? 0 : (size - kTagBytes) & ~size_t(7); }

// Deciphers the span in place and gives a compiled chunk its standard tag
// back. False, with nothing changed, without a keyed cipher or for a span
// the cipher cannot take.
bool Decipher(uint8_t* bytes, size_t size, Form form, const Blowfish& cipher);

// The stored form of a script: `bytes` (size >= 4) holds the tag's room
// followed by source text (eForm_Source), or a whole compiled chunk with its
// standard tag (eForm_Compiled). Writes the form's tag and enciphers the
// span in place; false, with nothing changed, as Decipher.
bool Encipher(uint8_t* bytes, size_t size, Form form, const Blowfish& cipher);

}  // namespace ScriptFileForm
