// GFXPlatformContext_DX11: resource views bound through the per-stage caches,
// and the state objects made from packed render states.
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// The block's values in the device's numbering; Invalid for values the
// block's tables leave unused, which no state object can take.
constexpr gpu::Blend kInvalidBlend = gpu::Blend(0);

// The value indexes the table directly: 0 gives Zero and 10 gives BlendFactor. From 11 up the
// result is kInvalidBlend, which CreateBlendState later turns into a null state, so the order of
// the table must match the block's numbering.
gpu::Blend BlendFactor(uint32_t v) {
    static const gpu::Blend kFactors[] = {
        gpu::Blend::Zero,      gpu::Blend::One,          gpu::Blend::SrcColor,   gpu::Blend::InvSrcColor,
        gpu::Blend::SrcAlpha,  gpu::Blend::InvSrcAlpha,  gpu::Blend::DestAlpha,  gpu::Blend::InvDestAlpha,
        gpu::Blend::DestColor, gpu::Blend::InvDestColor, gpu::Blend::BlendFactor};
    return v < sizeof kFactors / sizeof kFactors[0] ? kFactors[v] : kInvalidBlend;
}

// The block counts operations from 0 and the device from 1, so 0 to 4 become 1 to 5. Anything
// larger becomes 0, the mark for an unusable operation that CreateBlendState tests for.
gpu::BlendOp BlendOperation(uint32_t v) { return v <= 4 ? gpu::BlendOp(v + 1) : gpu::BlendOp(0); }

// Shifts by one like BlendOperation but without a range check, so the field has to stay within 0
// to 7.
gpu::Comparison Compare(uint32_t v) { return gpu::Comparison(v + 1); }

// The comparison for depth that grows towards the viewer: less and greater trade places, while
// equal, not equal, never and always stay. Value 3 gives LessEqual through Compare and
// GreaterEqual here. The mask keeps the index inside the eight entries.
gpu::Comparison ReversedCompare(uint32_t v) {
    static const gpu::Comparison kReversed[] = {gpu::Comparison::NeverPass, gpu::Comparison::Greater,
                                                gpu::Comparison::Equal,     gpu::Comparison::GreaterEqual,
                                                gpu::Comparison::Less,      gpu::Comparison::NotEqual,
                                                gpu::Comparison::LessEqual, gpu::Comparison::AlwaysPass};
    return kReversed[v & 7];
}

gpu::StencilOp StencilOperation(uint32_t v) { return gpu::StencilOp(v + 1); }

uint32_t Field(const K7RenderStateBlock& s, uint32_t f) { return K7RenderStateBlock::GetField(s, f); }

}  // namespace

// The alpha half of a blend description takes no colour factors, so each one is replaced by the
// alpha factor of the same source. An invalid factor passes through unchanged and is still caught
// by the check in CreateBlendState.
gpu::Blend ToAlphaBlendFactor(gpu::Blend factor) {
    switch (factor) {
        case gpu::Blend::SrcColor:
            return gpu::Blend::SrcAlpha;
        case gpu::Blend::InvSrcColor:
            return gpu::Blend::InvSrcAlpha;
        case gpu::Blend::DestColor:
            return gpu::Blend::DestAlpha;
        case gpu::Blend::InvDestColor:
            return gpu::Blend::InvDestAlpha;
        case gpu::Blend::Src1Color:
            return gpu::Blend::Src1Alpha;
        case gpu::Blend::InvSrc1Color:
            return gpu::Blend::InvSrc1Alpha;
        default:
            return factor;
    }
}

// Null means there is no device, the block holds a value with no device counterpart, or the device
// refused the description. No pointer is kept here, so the caller has to hold on to the result.
gpu::BlendState* GFXPlatformContext_DX11::CreateBlendState(const K7RenderStateBlock& s) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device) return nullptr;
    gpu::BlendDesc d;
    d.alphaToCoverageEnable = Field(s, eRenderState_AlphaToCoverage) != 0;
    // With independent blending off, the description of target 0 applies to all bound colour
    // targets.
    d.independentBlendEnable = false;
    gpu::RenderTargetBlendDesc& t = d.renderTarget[0];
    t.blendEnable = Field(s, eRenderState_BlendEnable) != 0;
    t.srcBlend = BlendFactor(Field(s, eRenderState_SrcBlend));
    t.destBlend = BlendFactor(Field(s, eRenderState_DestBlend));
    t.blendOp = BlendOperation(Field(s, eRenderState_BlendOp));
    if (Field(s, eRenderState_SeparateAlphaBlend)) {
        t.srcBlendAlpha = BlendFactor(Field(s, eRenderState_AlphaSrcBlend));
        t.destBlendAlpha = BlendFactor(Field(s, eRenderState_AlphaDestBlend));
        t.blendOpAlpha = BlendOperation(Field(s, eRenderState_AlphaBlendOp));
    } else {
        // Derived from the colour factors already converted above, so those must be set first. A
        // source of SrcColor, for example, gives SrcAlpha here.
        t.srcBlendAlpha = ToAlphaBlendFactor(t.srcBlend);
        t.destBlendAlpha = ToAlphaBlendFactor(t.destBlend);
        t.blendOpAlpha = t.blendOp;
    }
    t.renderTargetWriteMask = uint8_t(Field(s, eRenderState_ColorWriteMask) & 0xF);
    // Tested even when blending is disabled, so a block with blending off still needs usable
    // factors and operations to get a state.
    if (t.srcBlend == kInvalidBlend || t.destBlend == kInvalidBlend || t.srcBlendAlpha == kInvalidBlend ||
        t.destBlendAlpha == kInvalidBlend || t.blendOp == gpu::BlendOp(0) ||
        t.blendOpAlpha == gpu::BlendOp(0))
        return nullptr;
    gpu::BlendState* state = nullptr;
    return gpu::Succeeded(device->CreateBlendState(d, &state)) ? state : nullptr;
}

gpu::DepthStencilState* GFXPlatformContext_DX11::CreateDepthStencilState(const K7RenderStateBlock& s) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device) return nullptr;
    gpu::DepthStencilDesc d;
    d.depthEnable = Field(s, eRenderState_DepthTest) != 0;
    d.depthWriteMask =
        Field(s, eRenderState_DepthWrite) ? gpu::DepthWriteMask::All : gpu::DepthWriteMask::Zero;
    const uint32_t func = Field(s, eRenderState_DepthFunc);
    // Only the depth comparison follows the inverted depth range; the stencil comparison below
    // works on reference values and is not affected.
    d.depthFunc = Field(s, eRenderState_InvertDepth) ? ReversedCompare(func) : Compare(func);
    d.stencilEnable = Field(s, eRenderState_StencilEnable) != 0;
    d.stencilReadMask = uint8_t(Field(s, eRenderState_StencilReadMask));
    d.stencilWriteMask = uint8_t(Field(s, eRenderState_StencilWriteMask));
    d.frontFace.stencilFailOp = StencilOperation(Field(s, eRenderState_StencilFailOp));
    d.frontFace.stencilDepthFailOp = StencilOperation(Field(s, eRenderState_StencilDepthFailOp));
    d.frontFace.stencilPassOp = StencilOperation(Field(s, eRenderState_StencilPassOp));
    d.frontFace.stencilFunc = Compare(Field(s, eRenderState_StencilFunc));
    // The block has one set of stencil fields for both faces, so this copy has to come after the
    // front face is complete.
    d.backFace = d.frontFace;
    gpu::DepthStencilState* state = nullptr;
    return gpu::Succeeded(device->CreateDepthStencilState(d, &state)) ? state : nullptr;
}

gpu::RasterizerState* GFXPlatformContext_DX11::CreateRasterizerState(const K7RenderStateBlock& s) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device) return nullptr;
    static const gpu::CullMode kCull[] = {gpu::CullMode::Off, gpu::CullMode::Back, gpu::CullMode::Front};
    const uint32_t cull = Field(s, eRenderState_CullMode);
    // Guards the three-entry table, which is indexed by the raw field.
    if (cull > 2) return nullptr;
    gpu::RasterizerDesc d;
    d.fillMode = Field(s, eRenderState_Wireframe) ? gpu::FillMode::Wireframe : gpu::FillMode::Solid;
    d.cullMode = kCull[cull];
    d.frontCounterClockwise = Field(s, eRenderState_FrontFaceClockwise) == 0;
    d.depthBias = Field(s, eRenderState_DepthBias) ? 16 : 0;
    d.depthBiasClamp = 0;
    // The slope bias has to move surfaces away from the viewer. With inverted depth, farther means
    // smaller, hence the negative sign.
    d.slopeScaledDepthBias = Field(s, eRenderState_SlopeScaledDepthBias)
                                 ? (Field(s, eRenderState_InvertDepth) ? -1.0f : 1.0f)
                                 : 0.0f;
    d.depthClipEnable = Field(s, eRenderState_DepthClip) != 0;
    d.scissorEnable = Field(s, eRenderState_ScissorEnable) != 0;
    d.multisampleEnable = true;
    d.antialiasedLineEnable = false;
    gpu::RasterizerState* state = nullptr;
    return gpu::Succeeded(device->CreateRasterizerState(d, &state)) ? state : nullptr;
}

// All view changes of BindResource pass through here, and the device is called only when the
// slot's view differs from the recorded one. Slots beyond the cache are ignored.
void GFXPlatformContext_DX11::BindView(uint32_t stage, bool unorderedAccess, uint32_t slot,
                                       uint32_t parameter, const void* owner, gpu::Object* view) {
    const uint32_t limit = unorderedAccess ? kGFXUnorderedAccessSlots : kGFXShaderResourceSlots;
    if (slot >= limit) return;
    // Unordered-access records have two rows: 1 for compute, 0 for any other stage. FlushBindings
    // relies on the same order.
    const uint32_t uavCache = stage == uint32_t(gpu::Stage::Compute) ? 1 : 0;
    BindingSlot& entry = unorderedAccess ? mUnorderedAccess[uavCache][slot] : mShaderResources[stage][slot];
    // Only the address is compared, so the record keeps the parameter and owner of the first
    // binding. A null view on an empty slot ends here too.
    if (entry.mpView == view) return;
    if (unorderedAccess) {
        auto* uav = static_cast<gpu::UnorderedAccessView*>(view);
        mpDeviceContext->SetUnorderedAccessViews(gpu::Stage(stage), slot, 1, &uav);
        // The mark is one past the highest slot used: binding slots 0 and 5 leaves it at 6.
        // Binding null does not lower it; only FlushBindings resets it.
        if (slot + 1 > mUnorderedAccessHigh[uavCache]) mUnorderedAccessHigh[uavCache] = slot + 1;
    } else {
        auto* srv = static_cast<gpu::ShaderResourceView*>(view);
        mpDeviceContext->SetShaderResources(gpu::Stage(stage), slot, 1, &srv);
        if (slot + 1 > mShaderResourceHigh[stage]) mShaderResourceHigh[stage] = slot + 1;
    }
    // The record holds plain pointers and takes no reference, which is why an owner has to call
    // ForgetBindingsOf when its views go.
    entry = BindingSlot{view, int32_t(parameter), owner};
}

// Sends one parameter to each stage whose entry has a slot. A null view empties the slot if
// something was bound there.
void GFXPlatformContext_DX11::BindResource(uint32_t parameter, const GFXProgramEntry& graphics,
                                           const ComputeEntry& compute, const void* owner,
                                           gpu::ShaderResourceView* srv, gpu::UnorderedAccessView* uav) {
    if (!mpDeviceContext) return;
    if (graphics.mVertexSlotA != kGFXNoSlot)
        BindView(uint32_t(gpu::Stage::Vertex), false, graphics.mVertexSlotA, parameter, owner, srv);
    if (graphics.mPixelSlotA != kGFXNoSlot) {
        // Kind 1 selects the unordered-access view, any other kind the shader resource. There is
        // no fallback: if the chosen view is null, the slot is cleared even when the other view
        // exists.
        if (graphics.mPixelSlotC == 1)
            BindView(uint32_t(gpu::Stage::Pixel), true, graphics.mPixelSlotA, parameter, owner, uav);
        else
            BindView(uint32_t(gpu::Stage::Pixel), false, graphics.mPixelSlotA, parameter, owner, srv);
    }
    if (graphics.mGeometrySlotA != kGFXNoSlot)
        BindView(uint32_t(gpu::Stage::Geometry), false, graphics.mGeometrySlotA, parameter, owner, srv);
    if (compute.mSlotA != kGFXNoSlot) {
        if (compute.mSlotC == 1)
            BindView(uint32_t(gpu::Stage::Compute), true, compute.mSlotA, parameter, owner, uav);
        else
            BindView(uint32_t(gpu::Stage::Compute), false, compute.mSlotA, parameter, owner, srv);
    }
}

// Empties the vertex input and both kinds of views, on the device and in the records together, so
// that BindView's comparison stays true. Shaders, samplers and constant buffers are left alone.
void GFXPlatformContext_DX11::FlushBindings() {
    if (!mpDeviceContext) return;
    ++mViewUnbinds;
    if (GFXPlatformVertexState_DX11* vs = mpVertexState) {
        gpu::Buffer* none[kGFXPlatformMaxVertexBuffers] = {};
        const uint32_t zeros[kGFXPlatformMaxVertexBuffers] = {};
        if (vs->mSlotCount) mpDeviceContext->SetVertexBuffers(0, vs->mSlotCount, none, zeros, zeros);
        mpDeviceContext->SetIndexBuffer(nullptr, gpu::Format::R16_UINT, 0);
        mpDeviceContext->SetInputLayout(nullptr);
        // With no vertex state recorded, a second flush in a row skips this block.
        mpVertexState = nullptr;
    }
    // The device offers fewer slots than the caches hold; nothing beyond them was bound.
    const gpu::SlotLimits limits = DX11State().mpDevice->GetSlotLimits();
    static gpu::ShaderResourceView* const kNoViews[kGFXShaderResourceSlots] = {};
    static gpu::UnorderedAccessView* const kNoUavs[kGFXUnorderedAccessSlots] = {};
    for (uint32_t stage = 0; stage < gpu::kStageCount; ++stage) {
        const uint32_t mark = mShaderResourceHigh[stage];
        // Entries at or above the mark are already empty, so clearing up to it empties the whole
        // row.
        for (uint32_t i = 0; i < mark; ++i)
            mShaderResources[stage][i] = BindingSlot{};
        if (mark) {
            // Records are cleared up to the mark, device slots only up to the device's limit: a
            // mark of 20 with a limit of 16 clears 20 records and sends 16 nulls.
            const uint32_t n = mark < limits.shaderResources ? mark : limits.shaderResources;
            if (n) mpDeviceContext->SetShaderResources(gpu::Stage(stage), 0, n, kNoViews);
        }
        mShaderResourceHigh[stage] = 0;
    }
    const gpu::Stage uavStages[2] = {gpu::Stage::Pixel, gpu::Stage::Compute};
    // Index 0 is the pixel stage and 1 compute, matching the row BindView picks; change both
    // together.
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t mark = mUnorderedAccessHigh[c];
        for (uint32_t i = 0; i < mark; ++i)
            mUnorderedAccess[c][i] = BindingSlot{};
        if (mark) {
            const uint32_t n = mark < limits.unorderedAccessViews ? mark : limits.unorderedAccessViews;
            if (n) mpDeviceContext->SetUnorderedAccessViews(uavStages[c], 0, n, kNoUavs);
        }
        mUnorderedAccessHigh[c] = 0;
    }
}

// Clears records only and makes no device call. The marks stay as they are, so the next
// FlushBindings still sends nulls to these device slots. The counter rises even when no entry
// matches, which at worst costs callers a repeated binding.
void GFXPlatformContext_DX11::ForgetBindingsOf(const void* owner) {
    ++mViewUnbinds;
    for (uint32_t stage = 0; stage < gpu::kStageCount; ++stage)
        for (uint32_t i = 0; i < mShaderResourceHigh[stage]; ++i)
            if (mShaderResources[stage][i].mpOwner == owner) mShaderResources[stage][i] = BindingSlot{};
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < mUnorderedAccessHigh[c]; ++i)
            if (mUnorderedAccess[c][i].mpOwner == owner) mUnorderedAccess[c][i] = BindingSlot{};
}
