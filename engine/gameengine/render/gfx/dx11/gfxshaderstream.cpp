// The shader byte stream: the parameter binding table and the code.
#include "gameengine/render/gfx/dx11/gfxshaderstream.h"

#include <cstring>

namespace {

// Decodes a shader's byte stream into a binding table indexed by parameter id and a pointer to the
// code. A bounds-checked cursor hands out integers and byte runs, and ReadShaderStream pulls the
// header, the vertex-stage mask, the entries and the code through it in stream order, checking
// each entry before storing it. The first failure puts a reason in *why and returns false.
class StreamReader {
public:
    StreamReader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
    template <class T>
    bool Read(T* out) {
        if (left_ < sizeof(T)) return false;
        T v = 0;
        // Builds the value byte by byte, lowest first, so neither the host's byte order nor the
        // alignment of p_ matters: bytes 34 12 give 0x1234.
        for (size_t i = 0; i < sizeof(T); ++i)
            v = T(v | T(T(p_[i]) << (8 * i)));
        *out = v;
        p_ += sizeof(T);
        left_ -= sizeof(T);
        return true;
    }
    // Copies nothing: *out points into the caller's buffer, which must therefore outlive any use
    // of mpCode.
    bool Take(size_t n, const uint8_t** out) {
        if (left_ < n) return false;
        *out = p_;
        p_ += n;
        left_ -= n;
        return true;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace

bool ReadShaderStream(const void* data, size_t size, int32_t stage, GFXShaderStreamContents* out,
                      std::string* why) {
    if (!data) {
        *why = "no shader stream";
        return false;
    }
    StreamReader in(static_cast<const uint8_t*>(data), size);
    uint32_t count = 0, codeSize = 0;
    if (!in.Read(&count) || !in.Read(&codeSize)) {
        *why = "the shader stream ends inside its header";
        return false;
    }
    if (count > kGFXParameterCount) {
        *why = "the shader stream has " + std::to_string(count) + " binding entries (at most 150)";
        return false;
    }
    // Filled locally and copied out only at the end, so a failed read leaves *out untouched.
    GFXShaderStreamContents c;
    if (stage == 0 && !in.Read(&c.mVertexInputMask)) {
        *why = "the shader stream ends inside its vertex-input mask";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id = 0, units = 0;
        GFXShaderParameterEntry e;
        if (!in.Read(&id) || !in.Read(&units) || !in.Read(&e.mSlotA) || !in.Read(&e.mSlotB) ||
            !in.Read(&e.mSlotC)) {
            *why = "the shader stream ends inside binding entry " + std::to_string(i);
            return false;
        }
        e.mSize = units;
        const std::string name =
            "binding entry " + std::to_string(i) + " (parameter " + std::to_string(id) + ")";
        if (id >= kGFXParameterCount) {
            *why = name + " names no parameter";
            return false;
        }
        if (e.mSlotC > 1) {
            *why = name + " has a slot kind " + std::to_string(e.mSlotC) + " (0 or 1)";
            return false;
        }
        // Ids 0 to 29 are checked by size and their slots are not; higher ids are checked by slot,
        // unless slot A is kGFXNoSlot.
        if (id < kGFXParameterBufferCount) {
            if (units == 0 || units > kGFXMaxParameterBufferUnits) {
                *why = name + " gives a parameter buffer of " + std::to_string(units) + " units (1 to 16384)";
                return false;
            }
        } else if (e.mSlotA != kGFXNoSlot) {
            const uint32_t limit = e.mSlotC ? kGFXUnorderedAccessSlots : kGFXShaderResourceSlots;
            if (e.mSlotA >= limit) {
                *why = name + " binds " + (e.mSlotC ? "unordered-access" : "shader-resource") + " slot " +
                       std::to_string(e.mSlotA) + " (below " + std::to_string(limit) + ")";
                return false;
            }
        }
        // A repeated id replaces the earlier entry, and ids that do not appear keep the default of
        // no slots.
        c.mEntries[id] = e;
    }
    if (!in.Take(codeSize, &c.mpCode)) {
        *why = "the shader stream's code of " + std::to_string(codeSize) + " bytes runs past its end";
        return false;
    }
    c.mCodeSize = codeSize;
    *out = c;
    return true;
}
