// K7EffectParameterTable: the engine-wide table of the 150 shader parameters
// (parameter buffers, buffer resources, textures), the value types and the
// member declarations of every parameter buffer, and their default blocks.
// The member offsets are the contract with the engine's shader programs.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

constexpr uint32_t kK7EffectParameterCount = 150;
constexpr uint32_t kK7EffectParameterBufferCount = 30;  // ids 0 to 29
constexpr uint32_t kK7EffectFirstBufferResource = 30;   // ids 30 to 60
constexpr uint32_t kK7EffectFirstTexture = 61;          // ids 61 to 149
constexpr uint32_t kK7EffectParameterMemberCount = 475;
constexpr uint32_t kK7EffectValueTypeCount = 16;

enum K7EffectParameterKind : uint32_t {
    eEffectParameter_Buffer = 0,
    eEffectParameter_Texture = 1,
    eEffectParameter_BufferResource = 2,
};

// Precision classes of buffer members.
enum K7EffectPrecision : uint32_t {
    eEffectPrecision_Low = 0,
    eEffectPrecision_Medium = 1,
    eEffectPrecision_Full = 2,
};

// A set of parameter ids: id i is bit (i mod 32) of word (i div 32). Bits 150
// to 159 name no parameter.
struct K7EffectParameterMask {
    uint32_t mWords[5] = {};

    void Set(uint32_t id) {
        if (id < kK7EffectParameterCount) mWords[id >> 5] |= 1u << (id & 31);
    }
    void Clear(uint32_t id) {
        if (id < kK7EffectParameterCount) mWords[id >> 5] &= ~(1u << (id & 31));
    }
    bool Test(uint32_t id) const { return id < 160 && (mWords[id >> 5] >> (id & 31)) & 1u; }
    void Or(const K7EffectParameterMask& o) {
        for (int i = 0; i < 5; ++i)
            mWords[i] |= o.mWords[i];
    }
    bool Intersects(const K7EffectParameterMask& o) const {
        return ((mWords[0] & o.mWords[0]) | (mWords[1] & o.mWords[1]) | (mWords[2] & o.mWords[2]) |
                (mWords[3] & o.mWords[3]) | (mWords[4] & o.mWords[4])) != 0;
    }
    bool IsEmpty() const { return (mWords[0] | mWords[1] | mWords[2] | mWords[3] | mWords[4]) == 0; }
    bool operator==(const K7EffectParameterMask&) const = default;
};

struct K7EffectParameterDesc {
    const char* mpName = nullptr;
    uint32_t mNameLength = 0;
    uint32_t mKind = 0;
    // Textures: 1 samples with 16x anisotropy where the sampler filters. Other kinds: all ones.
    uint32_t mAnisotropy = 0;
    uint32_t mSize = 0;  // parameter buffers: words; 0 for the material buffers and other kinds
    union {
        const uint32_t* mpDefaultBlock;  // parameter buffers (null for ids 28 and 29)
        uint64_t mDefaultIndex;          // textures 0 to 6, buffer resources 0 to 4
    };
    K7EffectParameterDesc() : mDefaultIndex(0) {}
};

struct K7EffectValueType {
    uint32_t mBaseType;   // the family's scalar type: 3 float, 8 int, 12 uint
    uint32_t mSize;       // words
    uint32_t mAlignment;  // words
};

struct K7EffectParameterMember {
    const char* mpName;
    uint32_t mParameter;  // the parameter buffer 0 to 27 holding it
    uint32_t mValueType;  // 3 to 15
    uint32_t mPrecision;
    uint32_t mArrayCount;  // 0: a single value; arrays are of 4-word elements
    uint32_t mOffset;      // first word in the buffer
};

// Fills the three tables; calling it again writes the same values. Runs on
// the main thread at start-up, before any other thread reads the table.
void DeclareParameterBuffers();

namespace K7EffectParameterTable {

// Ids 0 to 149; any other id answers the zeroed entry.
const K7EffectParameterDesc& GetEntry(uint32_t id);
// Specified with no engine user named.
const K7EffectValueType& GetValueType(uint32_t index);
const K7EffectParameterMember& GetMember(uint32_t index);
// Past a leading "samp_", with the length up to the last '.' (or the end).
const char* GetShaderBaseName(const char* name, uint32_t* length);
// The lowest id named exactly as GetShaderBaseName yields; -1 when none.
int32_t FindParameterByShaderName(const char* name);
// The first member declaration of that name, compared byte for byte (two
// names end in a blank); -1 when none.
int32_t FindMember(const char* name);
// The length of the member's identifier in shader source: its name without
// the trailing blanks, which no identifier can hold.
uint32_t GetMemberIdentifierLength(const K7EffectParameterMember& member);
// The first member declared in shader source as `identifier`; -1 when none.
// Test double's entry: the engine never asks; tests find a member by the name shader source gives it.
int32_t FindMemberByIdentifier(const char* identifier);
// The ids 0 to 149 the mask holds (DescribeParameters counts them first).
uint32_t CountParameters(const K7EffectParameterMask& mask);
// The names of the ids in ascending order, joined by ", ".
String DescribeParameters(const K7EffectParameterMask& mask);
// The static default block of parameter buffer `id` (0 to 27), or null.
const uint32_t* GetDefaultBlock(uint32_t id);

}  // namespace K7EffectParameterTable
