// K7RenderStateBlock and K7SamplerStateBlock: field tables, defaults, presets.
#include "gameengine/render/gfx/k7renderstateblock.h"

// Packs render and sampler state fields into 32-bit words and fills in the default blocks and
// blend presets. Each InitializeFieldTable turns a list of bit widths into word, shift and mask
// entries, then builds its default block through SetField. Both must have run before fields are
// read or blend modes set, since the accessors work from these tables.
K7StateFieldEntry K7RenderStateBlock::sFieldTable[eRenderState_FieldCount];
K7StateFieldEntry K7SamplerStateBlock::sFieldTable[eSamplerState_FieldCount];
K7SamplerStateBlock K7SamplerStateBlock::sDefault;

namespace {

// Widths are in field id order, so inserting or resizing one moves the fields after it. These 30
// fill three words: ids 0 to 13 take 30 bits, id 14 needs 4 more and opens word 1, and id 22 opens
// word 2.
constexpr uint32_t kRenderStateWidths[eRenderState_FieldCount] = {
    1, 1, 1, 3, 2, 1, 1, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 1, 1, 1, 1, 1, 1};
constexpr uint32_t kSamplerStateWidths[eSamplerState_FieldCount] = {4, 4, 1, 4, 1, 8};

uint32_t FieldMask(uint32_t width, uint32_t shift) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate full-word case. Width 3 at
    // shift 3 gives 7 << 3 = 0x38.
    return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << shift;
}

// Greedy packing in id order: a field that no longer fits its word starts the next one.
template <uint32_t N>
void PackFields(const uint32_t (&widths)[N], K7StateFieldEntry (&table)[N]) {
    uint32_t word = 0, used = 0;
    for (uint32_t id = 0; id < N; ++id) {
        uint32_t shift = used;
        if (used + widths[id] > 32) {
            ++word;
            shift = 0;
        }
        table[id] = K7StateFieldEntry{word, shift, FieldMask(widths[id], shift)};
        used = shift + widths[id];
    }
}

// Blend factors and operations in the block's numbering.
enum : uint32_t { kZero = 0, kOne = 1, kSrcColor = 2, kInvSrcColor = 3, kSrcAlpha = 4, kInvSrcAlpha = 5 };
enum : uint32_t { kDestColor = 8, kOpAdd = 0, kOpRevSubtract = 2 };

}  // namespace

void K7RenderStateBlock::InitializeFieldTable() {
    // The table has to be packed before the first SetField below.
    PackFields(kRenderStateWidths, sFieldTable);
    K7RenderStateBlock d;
    SetField(d, eRenderState_DepthFunc, 3);
    SetField(d, eRenderState_CullMode, 1);
    SetField(d, eRenderState_SrcBlend, kOne);
    SetField(d, eRenderState_ColorWriteMask, 15);
    SetField(d, eRenderState_DepthClip, 1);
    sDefault = d;
}

bool K7RenderStateBlock::UsesDepthStencil(const K7RenderStateBlock& block) {
    // Any one of the three is enough: depth writes count even with the depth test off.
    return GetField(block, eRenderState_DepthTest) || GetField(block, eRenderState_DepthWrite) ||
           GetField(block, eRenderState_StencilEnable);
}

void K7RenderStateBlock::SetBlendMode(K7RenderStateBlock& block, BlendMode mode) {
    uint32_t op = kOpAdd, src = 0, dst = 0;
    switch (mode.mVal) {
        case BlendMode::eAlpha:
        case BlendMode::eAlphaAlphaTest:
        case BlendMode::eAlphaInverseAlphaTest:
            // Source alpha 0.25 gives a quarter of the source plus three quarters of the target.
            src = kSrcAlpha;
            dst = kInvSrcAlpha;
            break;
        case BlendMode::eAdd:
            src = dst = kOne;
            break;
        case BlendMode::eMultiply:
        case BlendMode::eMultiplyAlphaTest:
        case BlendMode::eMultiplyInverseAlphaTest:
            src = kDestColor;
            dst = kZero;
            break;
        case BlendMode::eInverseMultiply:
            src = kZero;
            dst = kInvSrcColor;
            break;
        case BlendMode::eAlphaAdd:
        case BlendMode::eAddAlphaTest:
        case BlendMode::eAddInverseAlphaTest:
            src = kSrcAlpha;
            dst = kOne;
            break;
        case BlendMode::eAlphaSubtract:
            // Reverse subtraction takes the alpha-weighted source away from the target.
            op = kOpRevSubtract;
            src = kSrcAlpha;
            dst = kOne;
            break;
        default:
            // Opaque modes switch blending off and leave the factors as they were.
            ClearField(block, eRenderState_BlendEnable);
            return;
    }
    // Only these four fields are written; the rest of the block keeps its state.
    SetField(block, eRenderState_BlendEnable, 1);
    SetField(block, eRenderState_BlendOp, op);
    SetField(block, eRenderState_SrcBlend, src);
    SetField(block, eRenderState_DestBlend, dst);
}

BlendMode BlendModeToAlphaVariant(BlendMode mode) {
    switch (mode.mVal) {
        case BlendMode::eDefault:
        case BlendMode::eNormal:
            return BlendMode{BlendMode::eAlpha};
        case BlendMode::eAlphaTest:
            return BlendMode{BlendMode::eAlphaAlphaTest};
        case BlendMode::eInverseAlphaTest:
            return BlendMode{BlendMode::eAlphaInverseAlphaTest};
        case BlendMode::eAdd:
            // eAdd ignores source alpha, so it moves to the variant that scales by it. Modes not
            // listed come back unchanged, among them eAlpha and eAddAlphaTest, which already use
            // source alpha.
            return BlendMode{BlendMode::eAlphaAdd};
        default:
            return mode;
    }
}

void K7SamplerStateBlock::InitializeFieldTable() {
    PackFields(kSamplerStateWidths, sFieldTable);
    K7SamplerStateBlock d;
    SetField(d, eSamplerState_AddressU, 1);
    SetField(d, eSamplerState_AddressV, 1);
    SetField(d, eSamplerState_Filtered, 1);
    sDefault = d;
}

void K7SamplerStateBlock::AddMipBias(K7SamplerStateBlock& block, uint32_t n) {
    uint32_t bias = GetField(block, eSamplerState_MipBias) + n;
    // The sum is capped at 8: a bias of 6 plus 5 gives 8, not 11.
    SetField(block, eSamplerState_MipBias, bias < 8 ? bias : 8);
}
