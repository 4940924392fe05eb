// BoneMatrixAtlas: the bone-matrix texture of one scene frame. Skinned draws
// write their palettes (three float4 texels per bone) into float textures of
// 768 x 32 texels taken from the frame's dynamic-texture pool, at places a
// rectangle allocator hands out (one unit = one bone), and bind the page
// texture with the palette's place in BufferSkinning.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/textureatlasallocator.h"

class K7Texture;
class K7EffectParameterGroup;
class RenderFrame;
struct K7EffectParameterList;

class BoneMatrixAtlas {
public:
    static constexpr uint32_t kMaxBones = 256;
    static constexpr uint32_t kPageWidth = 768;  // texels: 256 bones x 3
    static constexpr uint32_t kPageHeight = 32;
    static constexpr uint32_t kBoneBytes = 48;      // three float4 rows
    static constexpr uint32_t kSkinningBuffer = 8;  // BufferSkinning
    static constexpr uint32_t kBoneSampler = 112;   // Sampler_sBoneMatrices

    struct PageRecord {
        K7Texture* mpTexture = nullptr;
        uint8_t* mpData = nullptr;
        uint32_t mPitch = 0;
        uint32_t mSize = 0;
    };

    BoneMatrixAtlas() { Configure(); }

    // Minimum page 256 x 32 x 1 units, at most 16 pages, no padding, waste
    // factor 1000; pages and records forgotten.
    void Configure();

    // False, nothing written, for no bones, more than 256 or when no place is
    // left (all 16 pages full: one render-log line per atlas). Otherwise the
    // palette is copied to its place, `group` (may be null) receives the
    // list's new group of BufferSkinning and Sampler_sBoneMatrices with the
    // page texture and {column, row, 0, 0} as sBoneMatrixLocation (u32) and
    // sBoneMatrixLocationf (float), column = x x 3 and row = y.
    bool UploadPalette(K7EffectParameterList* list, RenderFrame* frame, K7EffectParameterGroup** group,
                       const float* matrices, uint32_t count);

    // Test double's entry: the engine never calls this; tests read the atlas's regions.
    const TextureAtlasAllocator& GetAllocator() const { return mAllocator; }
    // Test double's entry: the engine never calls this; tests read a page's record.
    const PageRecord& GetPage(int32_t page) const { return mPages[page]; }
    // The BufferSkinning block the last upload wrote (frame memory), for diagnostics.
    // Test double's entry: the engine never reads it; tests check the block an upload wrote.
    const uint32_t* GetLastSkinningBlock() const { return mpLastBlock; }

private:
    bool MakePage(RenderFrame* frame, int32_t page);

    TextureAtlasAllocator mAllocator;
    PageRecord mPages[TextureAtlasAllocator::kMaxPages];
    bool mbToldFull = false;
    const uint32_t* mpLastBlock = nullptr;
};
