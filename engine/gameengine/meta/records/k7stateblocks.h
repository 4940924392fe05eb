// K7RenderStateBlock and K7SamplerStateBlock: the packed fixed-function and
// sampler state of draw calls and texture bindings. Textures store the
// sampler word and records store render-state blocks, so the layout and the
// stored names live here, below the render area; the field tables, the
// defaults and the blend-mode presets are the render area's
// (render/gfx/k7renderstateblock.cpp), which fills them at graphics start-up.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/sarray.h"

struct BlendMode;  // render/gfx/k7renderstateblock.h

enum K7RenderStateField : uint32_t {
    eRenderState_SlopeScaledDepthBias = 0,
    eRenderState_DepthTest = 1,
    eRenderState_DepthWrite = 2,
    eRenderState_DepthFunc = 3,
    eRenderState_CullMode = 4,
    eRenderState_FrontFaceClockwise = 5,
    eRenderState_AlphaToCoverage = 6,
    eRenderState_BlendEnable = 7,
    eRenderState_BlendOp = 8,
    eRenderState_SrcBlend = 9,
    eRenderState_DestBlend = 10,
    eRenderState_ColorWriteMask = 11,
    eRenderState_SeparateAlphaBlend = 12,
    eRenderState_AlphaBlendOp = 13,
    eRenderState_AlphaSrcBlend = 14,
    eRenderState_AlphaDestBlend = 15,
    eRenderState_StencilEnable = 16,
    eRenderState_StencilFailOp = 17,
    eRenderState_StencilDepthFailOp = 18,
    eRenderState_StencilPassOp = 19,
    eRenderState_StencilFunc = 20,
    eRenderState_StencilRef = 21,
    eRenderState_StencilReadMask = 22,
    eRenderState_StencilWriteMask = 23,
    eRenderState_Wireframe = 24,
    eRenderState_CascadeFlag = 25,
    eRenderState_DepthBias = 26,
    eRenderState_ScissorEnable = 27,
    eRenderState_DepthClip = 28,
    eRenderState_InvertDepth = 29,
    eRenderState_FieldCount = 30,
};

enum K7SamplerStateField : uint32_t {
    eSamplerState_AddressU = 0,
    eSamplerState_AddressV = 1,
    eSamplerState_Filtered = 2,
    eSamplerState_BorderColor = 3,
    eSamplerState_Flag13 = 4,
    eSamplerState_MipBias = 5,
    eSamplerState_FieldCount = 6,
};

struct K7StateFieldEntry {
    uint32_t mWord;
    uint32_t mShift;
    uint32_t mMask;  // the field's bits in place
};

// Three words of packed state; every bit that carries no field stays 0, so
// equal states compare, hash and copy as integers. Stored as an SArray of
// three words, which has the same bytes as the plain array.
struct K7RenderStateBlock {
    uint32_t mData[3] = {};

    static K7StateFieldEntry sFieldTable[eRenderState_FieldCount];
    static K7RenderStateBlock sDefault;

    // Graphics start-up, before any block is built; read-only afterwards.
    static void InitializeFieldTable();

    // The value is not masked: callers pass values that fit the field.
    static void SetField(K7RenderStateBlock& block, uint32_t field, uint32_t value) {
        const K7StateFieldEntry& e = sFieldTable[field];
        block.mData[e.mWord] = (block.mData[e.mWord] & ~e.mMask) | (value << e.mShift);
    }
    static uint32_t GetField(const K7RenderStateBlock& block, uint32_t field) {
        const K7StateFieldEntry& e = sFieldTable[field];
        return (block.mData[e.mWord] & e.mMask) >> e.mShift;
    }
    // Specified with no engine user named.
    static void FillField(K7RenderStateBlock& block, uint32_t field) {
        const K7StateFieldEntry& e = sFieldTable[field];
        block.mData[e.mWord] |= e.mMask;
    }
    static void ClearField(K7RenderStateBlock& block, uint32_t field) {
        const K7StateFieldEntry& e = sFieldTable[field];
        block.mData[e.mWord] &= ~e.mMask;
    }
    // The fields of `over` where `mask` is set, the rest of `base` (each draw submitted merges).
    static K7RenderStateBlock Merge(const K7RenderStateBlock& base, const K7RenderStateBlock& over,
                                    const K7RenderStateBlock& mask) {
        // Written out, so the words stay in registers.
        const auto word = [&](int w) {
            return (over.mData[w] & mask.mData[w]) | (base.mData[w] & ~mask.mData[w]);
        };
        return K7RenderStateBlock{{word(0), word(1), word(2)}};
    }
    // Specified with no engine user named.
    static bool UsesDepthStencil(const K7RenderStateBlock& block);
    // Writes fields 7 to 10 only.
    static void SetBlendMode(K7RenderStateBlock& block, BlendMode mode);

    bool operator==(const K7RenderStateBlock& o) const {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2];
    }
};
static_assert(sizeof(K7RenderStateBlock) == 12);
static_assert(sizeof(SArray<uint32_t, 3>) == sizeof(K7RenderStateBlock::mData) &&
              alignof(SArray<uint32_t, 3>) == alignof(uint32_t));

// One word: address modes, filtering, border colour, a stored flag and the mip bias.
// Textures store it (mSamplerState), so the layout is part of the texture files.
struct K7SamplerStateBlock {
    uint32_t mData = 0;

    static K7StateFieldEntry sFieldTable[eSamplerState_FieldCount];
    static K7SamplerStateBlock sDefault;

    static void InitializeFieldTable();

    static void SetField(K7SamplerStateBlock& block, uint32_t field, uint32_t value) {
        const K7StateFieldEntry& e = sFieldTable[field];
        block.mData = (block.mData & ~e.mMask) | (value << e.mShift);
    }
    static uint32_t GetField(const K7SamplerStateBlock& block, uint32_t field) {
        const K7StateFieldEntry& e = sFieldTable[field];
        return (block.mData & e.mMask) >> e.mShift;
    }
    // Specified with no engine user named.
    static void FillField(K7SamplerStateBlock& block, uint32_t field) {
        block.mData |= sFieldTable[field].mMask;
    }
    static K7SamplerStateBlock Merge(const K7SamplerStateBlock& base, const K7SamplerStateBlock& over,
                                     const K7SamplerStateBlock& mask) {
        return K7SamplerStateBlock{(over.mData & mask.mData) | (base.mData & ~mask.mData)};
    }
    // Field 5 becomes min(field 5 + n, 8).
    static void AddMipBias(K7SamplerStateBlock& block, uint32_t n);
};
static_assert(sizeof(K7SamplerStateBlock) == 4);

// Filled by the graphics start-up (render area).
inline K7RenderStateBlock K7RenderStateBlock::sDefault{};

QV_META_TYPE_NAME(K7RenderStateBlock, "struct K7RenderStateBlock");
QV_META_TYPE_NAME(K7SamplerStateBlock, "struct K7SamplerStateBlock");

// Described by the record tables (tools/metagen/tables/meta/records.table).
QV_META_DECLARE_TYPE(K7RenderStateBlock);
QV_META_DECLARE_TYPE(K7SamplerStateBlock);
