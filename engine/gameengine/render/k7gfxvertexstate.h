// K7GFXVertexState: the engine's vertex input state, a GPU resource holding
// references to its index and vertex buffers, its attribute slots and the
// interned platform layout of each index-buffer slot. Built here:
// construction and limits, Clone,
// AddVertexBuffer with RebuildVertexLayouts, HashAttributes,
// ConvertVertexFormat and the deferred release; the mesh layer builds the
// rest (merging, compaction, serialization, creation jobs).
#pragma once

#include <cstdint>

#include "gameengine/core/jobowner.h"
#include "gameengine/core/ptr.h"
#include "gameengine/render/gfxplatform.h"
#include "gameengine/render/k7gfxbuffer.h"

struct GFXPlatformVertexState_DX11;
class RenderFrame;

// The input form of an attribute: vertex format code, attribute kind, index within the kind.
struct K7GFXVertexAttributeDesc {
    uint32_t mFormat = 0;
    int32_t mAttribute = -1;
    uint32_t mAttributeIndex = 0;
};

class K7GFXVertexState : public K7GFXResource {
public:
    static constexpr uint32_t kMaxIndexBuffers = 4;
    static constexpr uint32_t kFreshFormat = 4;  // the format of an unused slot

    // Every slot {-1, 4, 0, 0, 0, 0}, no buffers, layouts or base.
    K7GFXVertexState();
    // The effect cache forgets the programs bound to it, then the buffers and the base go.
    ~K7GFXVertexState() override;

    JobOwnerBase& GetJobOwner() { return mJobOwner; }

    // A new state (no reference taken) over the source's attributes, buffers and layouts, the source its
    // base (referenced); mVertexCountPerInstance stays 0. Counts past the limits are cut to them.
    static K7GFXVertexState* Clone(K7GFXVertexState* source);

    // A vertex buffer of the descriptors' interleaved attributes (each rounded up to 4 bytes), appended
    // and held by the state; the attributes named are re-pointed to it (appended when absent), their
    // slots stored in `slots` when given. Null, the state unchanged, when the descriptors are more than
    // 32, the state already has 32 vertex buffers, or the new attributes would pass 32.
    K7GFXBuffer* AddVertexBuffer(uint32_t vertexCount, const K7GFXVertexAttributeDesc* descs, uint32_t count,
                                 int32_t resourceUsage, int32_t step, uint32_t usageFlags,
                                 int32_t* slots = nullptr);
    // The layout of each index-buffer slot below mIndexBufferCount, interned by the effect cache (none
    // without a cache or without index buffers).
    void RebuildVertexLayouts();
    const GFXPlatformVertexLayout* GetVertexLayout(uint32_t indexSlot) const {
        return indexSlot < kMaxIndexBuffers ? mpLayouts[indexSlot] : nullptr;
    }
    // The used slot holding (kind, index), or -1.
    int32_t FindAttribute(int32_t kind, uint32_t index) const;

    // ---- Preset layouts (dynamicdrawdata.h, DynamicVertexPreset) ----
    // A vertex buffer of the preset's descriptors; null for a kind outside 0..13.
    K7GFXBuffer* AddPresetVertexBuffer(uint32_t vertices, int32_t kind, int32_t usage);
    // The CPU copy of a new immutable preset buffer.
    void* CreatePresetVertexData(int32_t kind, uint32_t vertices);
    // Vertex buffer 0's CPU copy to the device.
    bool UploadVertexData();
    // The CPU copy of index slot 0 (16-bit indices, made on first use), the index-buffer count raised.
    void* CreateIndexData(uint32_t indices);
    bool UploadIndexData();
    void* CreateIndexBufferInSlot(uint32_t slot, uint32_t indices);
    bool UploadBufferInSlot(uint32_t slot);
    // Vertex buffer 0 (a preset buffer of the count when there is none) mapped for the frame.
    void* MapDynamicVertexBuffer(RenderFrame* frame, int32_t kind, uint32_t vertices);

    // FNV over the descriptors' words: from 0x811C9DC5, multiply then XOR for each word.
    static uint32_t HashAttributes(const K7GFXVertexAttributeDesc* descs, uint32_t count);

    Ptr<K7GFXVertexState> mpBase;
    Ptr<K7GFXBuffer> mpIndexBuffers[kMaxIndexBuffers];
    Ptr<K7GFXBuffer> mpVertexBuffers[kGFXPlatformMaxVertexBuffers];
    GFXPlatformVertexLayout* mpLayouts[kMaxIndexBuffers] = {};
    GFXPlatformAttributeParams mAttributes[kGFXPlatformMaxAttributes];
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mIndexBufferCount = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
    GFXPlatformVertexState_DX11* mpPlatformState = nullptr;

private:
    JobOwnerBase mJobOwner;
};

// Writes one element of the format from x, y, z, w (floats are clamped, then
// truncated toward zero; a NaN converts as 0 except to half floats). Codes it does not convert write nothing.
void ConvertVertexFormat(void* destination, const float value[4], uint32_t format);
