// K7EffectParameterBuffer: a GPU constant buffer holding parameter-buffer
// blocks beyond a single frame (upload chunks among them), and the upload
// list of buffers whose CPU copy must still reach the device.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7gfxresource.h"

class GFXPlatformBuffer_DX11;
struct RenderFrameStats;
class K7EffectParameterBuffer;

// {count, tail, head}: the buffers written since the last flush, newest at the head.
struct ParameterBufferUploadList {
    LinkedList<K7EffectParameterBuffer, 0> mBuffers;
};

class K7EffectParameterBuffer : public K7GFXResource, public ListNode<K7EffectParameterBuffer, 0> {
public:
    // How updates reach the device.
    enum : uint32_t {
        eUsage_Immutable = 0,  // the platform buffer is made anew with each update
        eUsage_Deferred = 1,   // the CPU copy is written at the list's flush
        eUsage_Dynamic = 2,    // written at once through a map
    };
    enum : uint32_t { eFlag_Listed = 1 };

    K7EffectParameterBuffer() = default;
    ~K7EffectParameterBuffer() override;

    // Before the first update; true.
    bool Configure(uint32_t sizeWords, uint32_t usageKind);
    // Sized for parameter buffer `parameter` (0 to 29).
    bool ConfigureForKind(uint32_t parameter, uint32_t usageKind);
    // Sized for the blocks of the mask laid out from offset 0, their offsets
    // in `offsets` (30 entries, may be null); returns the size in words.
    uint32_t ConfigureForMask(const struct K7EffectParameterMask& mask, int32_t* offsets, uint32_t usageKind);

    // Copies the bytes into the buffer at the byte position (clamped to its
    // end) and writes the device as the usage kind asks, listing the buffer
    // when its copy still has to go. False when the CPU copy or the platform
    // buffer cannot be had.
    static bool Update(ParameterBufferUploadList& list, RenderFrameStats* stats,
                       K7EffectParameterBuffer* buffer, const void* data, uint32_t bytes, uint32_t position);
    // Writes every listed buffer whole, oldest first; false at the first
    // failed write, which stays listed with the ones after it.
    static bool FlushDirty(ParameterBufferUploadList& list, RenderFrameStats* stats);
    static void ClearDirtyList(ParameterBufferUploadList& list);

    GFXPlatformBuffer_DX11* GetPlatformBuffer() const { return mpPlatformBuffer; }
    const void* GetCPUCopy() const { return mpCPUCopy; }
    uint32_t GetSize() const { return mSize; }
    // Test double's entry: the engine never asks; tests read how a buffer was configured.
    uint32_t GetUsageKind() const { return mUsageKind; }
    // Test double's entry: the engine never asks; tests read a buffer's flags.
    uint32_t GetFlags() const { return mFlags; }

    uint32_t mMemoryUsage = 20;  // "Uniform"; upload chunks count as "Streaming Uniform"

private:
    bool CreatePlatform(const void* initial);

    GFXPlatformBuffer_DX11* mpPlatformBuffer = nullptr;
    void* mpCPUCopy = nullptr;
    uint32_t mFlags = 0;
    uint32_t mUsageKind = eUsage_Deferred;
    uint32_t mSize = 0;  // words
};

// The effect system's small bit helpers: bit n is bit n % 32 of word n / 32.
namespace BitSet {
// Specified with no engine user named.
inline void Clear(uint32_t* set, uint32_t bit) { set[bit >> 5] &= ~(1u << (bit & 31)); }
// Specified with no engine user named.
inline void Assign(uint32_t* set, uint32_t bit, bool value) {
    if (value)
        set[bit >> 5] |= 1u << (bit & 31);
    else
        Clear(set, bit);
}
}  // namespace BitSet

namespace FeatureSet {
// Features from 54 on: bit feature - 54 of the dynamic set; others are ignored.
// Specified with no engine user named.
inline void AssignDynamic(K7EffectDynamicFeatures& set, int32_t feature, bool value) {
    const int32_t bit = feature - kEffectStaticFeatureCount;
    if (bit < 0 || bit >= kEffectDynamicFeatureCount) return;
    if (value)
        set |= 1u << bit;
    else
        set &= ~(1u << bit);
}
// Specified with no engine user named.
inline void Or(K7EffectFeatures& set, const K7EffectFeatures& other) {
    for (int i = 0; i < 3; ++i)
        set.mWords[i] |= other.mWords[i];
}
}  // namespace FeatureSet

// The 32-bit FNV-1a hash continued over the bytes of `text` (up to its 0).
// Specified with no engine user named.
inline uint32_t FnvAppend(uint32_t hash, const char* text) {
    if (!text) return hash;
    for (; *text; ++text)
        hash = (hash ^ uint8_t(*text)) * 16777619u;
    return hash;
}
