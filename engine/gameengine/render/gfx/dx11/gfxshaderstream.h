// The shader byte stream of effect packages: the parameter binding table of
// a shader stage followed by its code (a GLSL blob for this engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Parameter ids: 0 to 29 parameter buffers, 30 to 149 buffer resources and textures.
constexpr uint32_t kGFXParameterCount = 150;
constexpr uint32_t kGFXParameterBufferCount = 30;
// Binding-cache sizes a slot must stay within, per stage.
constexpr uint32_t kGFXShaderResourceSlots = 128;
constexpr uint32_t kGFXUnorderedAccessSlots = 8;
// Parameter buffers hold at most 16,384 four-byte units (64 KiB), so 256
// constant-buffer classes of 256 bytes cover them.
constexpr uint32_t kGFXMaxParameterBufferUnits = 16384;
constexpr uint8_t kGFXNoSlot = 0xFF;

// How one stage binds one parameter: A the constant-buffer or resource slot,
// B the sampler slot, C 1 when A is an unordered-access slot.
struct GFXShaderParameterEntry {
    uint16_t mSize = 0;  // 4-byte units, parameter buffers only
    uint8_t mSlotA = kGFXNoSlot;
    uint8_t mSlotB = kGFXNoSlot;
    uint8_t mSlotC = 0;
};

struct GFXShaderStreamContents {
    uint64_t mVertexInputMask = 0;  // vertex stage: bit (attribute index * 8 + attribute) per input read
    GFXShaderParameterEntry mEntries[kGFXParameterCount];
    const uint8_t* mpCode = nullptr;  // inside the stream
    uint32_t mCodeSize = 0;
};

// Reads a stream, all values little-endian: u32 entry count N, u32 code length
// L, (vertex stage) u64 input mask, N entries of {u16 id, u16 size, u8 A, u8 B,
// u8 C}, then L bytes of code. False, with the reason, for a stream that
// does not hold that or whose slots or sizes lie outside what the binding
// caches and constant-buffer classes hold.
bool ReadShaderStream(const void* data, size_t size, int32_t stage, GFXShaderStreamContents* out,
                      std::string* why);
