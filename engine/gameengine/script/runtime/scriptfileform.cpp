// ScriptFileForm: tags and the cipher pass of stored script files.
#include "gameengine/script/runtime/scriptfileform.h"

#include <cstring>
#include <limits>

#include "gameengine/stream/blowfish.h"

namespace ScriptFileForm {

namespace {

// Tells the two stored forms of a script apart by their tag and runs the cipher in place over the
// whole blocks behind it, changing the tag only once that pass has succeeded.
bool CanTake(size_t size, const Blowfish& cipher) {
    return cipher.IsKeyed() && CipherSpan(size) <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

Form Identify(const uint8_t* bytes, size_t size) {
    if (!bytes || size < kTagBytes) return eForm_Refused;
    if (std::memcmp(bytes, kSourceTag, kTagBytes) == 0) return eForm_Source;
    if (std::memcmp(bytes, kCompiledTag, kTagBytes) == 0) return eForm_Compiled;
    return eForm_Refused;
}

bool Decipher(uint8_t* bytes, size_t size, Form form, const Blowfish& cipher) {
    if (form == eForm_Refused || size < kTagBytes || !CanTake(size, cipher)) return false;
    // With a size of 23 the span is 16 bytes, offsets 4 to 19, and the last 3 bytes are left as
    // they are.
    if (!cipher.DecryptBlocks(bytes + kTagBytes, uint32_t(CipherSpan(size)))) return false;
    if (form == eForm_Compiled) std::memcpy(bytes, kChunkTag, kTagBytes);
    return true;
}

bool Encipher(uint8_t* bytes, size_t size, Form form, const Blowfish& cipher) {
    if (form == eForm_Refused || size < kTagBytes || !CanTake(size, cipher)) return false;
    if (!cipher.EncryptBlocks(bytes + kTagBytes, uint32_t(CipherSpan(size)))) return false;
    // In the source form this fills the room the caller left before the text; in the compiled form
    // it replaces the standard tag.
    std::memcpy(bytes, form == eForm_Source ? kSourceTag : kCompiledTag, kTagBytes);
    return true;
}

}  // namespace ScriptFileForm
