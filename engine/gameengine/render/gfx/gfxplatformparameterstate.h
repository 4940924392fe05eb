// GFXPlatformParameterState: what is bound on the device for every parameter
// id while one frame executes: the binding primitives (each a no-op when the
// slot already holds the same binding), binding a draw's parameter lists with
// the parameters' defaults behind them, and the default parameter buffer.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/dx11/k7texture_dx11.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

class GFXPlatformContext_DX11;
class K7EffectParameterBuffer;
class K7GFXBuffer;
class K7Texture;
class RenderTargetTable;
struct GFXPlatformProgram_DX11;
struct GFXPlatformShader_DX11;
struct K7EffectParameterList;
struct RenderFrameStats;

// A program's sampler override: texture index (parameter 61 + index), the
// value and the mask of the sampler bits it replaces.
struct K7SamplerOverride {
    uint32_t mTextureIndex = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

// Lives on the render thread's stack for one frame's execution.
class GFXPlatformParameterState {
public:
    // The utility objects behind the default indices: textures 1 to 6 and
    // buffers 1 to 4. Until they are installed every default binds empty.
    struct DefaultResources {
        K7Texture* (*mpGetTexture)(uint32_t index, uint32_t frame) = nullptr;
        K7GFXBuffer* (*mpGetBuffer)(uint32_t index) = nullptr;
    };
    // Not owned; null removes them.
    static void SetDefaultResources(const DefaultResources* defaults);

    // The default parameter buffer: every kind's default block at its offset
    // of the all-kinds layout, one immutable buffer. Made only where blocks
    // live in GPU buffers (the utility start-up calls it, on the device
    // thread); true when made or not needed.
    static bool CreateDefaultParameterBuffer();
    static void ReleaseDefaultParameterBuffer();
    // Test double's entry: binding reads the buffer itself; tests read it.
    static K7EffectParameterBuffer* GetDefaultParameterBuffer();
    // Test double's entry: binding reads the offsets itself; tests read them.
    static int32_t GetDefaultParameterOffset(uint32_t parameter);

    static constexpr uint32_t kTextureSlots = kK7EffectParameterCount - kK7EffectFirstTexture;  // 89
    static constexpr uint32_t kMaterialInputFirst = 115, kMaterialInputLast = 130;

    GFXPlatformParameterState(uint32_t frameNumber = 0, uint32_t platformFrameNumber = 0);

    // ---- Binding primitives: true when the device was called ----
    bool BindBufferBlock(RenderFrameStats* stats, uint32_t parameter, K7EffectParameterBuffer* buffer,
                         uint32_t wordOffset);
    bool BindCpuBlock(RenderFrameStats* stats, uint32_t parameter, const void* address, uint32_t words);
    bool BindBufferResource(RenderFrameStats* stats, uint32_t parameter, K7GFXBuffer* buffer,
                            ResourceViewDesc view);
    bool BindTexture(RenderFrameStats* stats, uint32_t parameter, K7Texture* texture, ResourceViewDesc view);
    // The sampler a texture binds with here: its own (or the default) with the
    // slot's override merged in, and the material-input mip bias.
    K7SamplerStateBlock ComputeSampler(uint32_t parameter, const K7Texture* texture) const;
    // Binds from one list what `needed` still holds and takes each bound id out of it.
    void BindParameterList(RenderFrameStats* stats, K7EffectParameterMask* needed,
                           const K7EffectParameterList* list, RenderTargetTable* targets);
    // The program's sampler overrides into the texture slots; indices of 89 and above are ignored.
    void ApplyProgramSamplerOverrides(const K7SamplerOverride* overrides, uint32_t count);

    // ---- Per draw ----
    // The draw's own list, then its parent list, then each parameter's default.
    void BindDrawParameters(RenderFrameStats* stats, const K7EffectParameterList* own,
                            const K7EffectParameterList* parent, const K7EffectParameterMask& programMask,
                            RenderTargetTable* targets);
    // On a program change, before the new program is set: parameter buffers
    // are forgotten, textures and buffer resources unbound on the device.
    void ResetBindings(RenderFrameStats* stats);
    void ClearWrittenTargets();

    // Setting either program clears the other, so switching counts as a change.
    void SetCurrentProgram(GFXPlatformProgram_DX11* program) {
        mpProgram = program;
        mpComputeProgram = nullptr;
    }
    void SetCurrentComputeProgram(GFXPlatformShader_DX11* program) {
        mpComputeProgram = program;
        mpProgram = nullptr;
    }
    GFXPlatformProgram_DX11* GetCurrentProgram() const { return mpProgram; }
    GFXPlatformShader_DX11* GetCurrentComputeProgram() const { return mpComputeProgram; }
    void SetMaterialInputMipBias(uint32_t bias) { mMaterialInputMipBias = bias; }
    // Specified with no engine user named.
    uint32_t GetFrameNumber() const { return mFrameNumber; }
    // What a slot holds: the buffer, CPU address or texture, and the word
    // offset, size or view description (as its 8 bytes).
    // Specified with no engine user named.
    const void* GetBoundResource(uint32_t parameter) const;
    // Test double's entry: the engine never asks; tests read what a slot holds.
    uint64_t GetBoundValue(uint32_t parameter) const;
    uint32_t GetWrittenTargetCount() const { return mWrittenTargetCount; }
    // Test double's entry: the engine never asks; tests read the targets written.
    uint32_t GetWrittenTarget(uint32_t i) const {
        return i < kTextureSlots ? mWrittenTargets[i] : 0xFFFFFFFFu;
    }

private:
    struct BufferSlot {
        const void* mpResource = nullptr;  // ids 0 to 29: buffer or CPU address; 30 to 60: K7GFXBuffer
        uint64_t mValue = 0;               // word offset, size in words, or the view description
    };
    struct TextureSlot {
        K7Texture* mpTexture = nullptr;
        uint64_t mViewKey = 0;  // the completed view description's 8 bytes
        uint32_t mOverrideValue = 0;
        uint32_t mOverrideMask = 0;
    };
    void BindDefault(RenderFrameStats* stats, uint32_t parameter);
    // The device context unbinds every view when render targets are bound,
    // between compute and graphics work and at a frame's end: the texture
    // and buffer-resource slots recorded here then no longer hold, and a
    // texture bound for an earlier pass would be taken as still bound by a
    // later one's draw of the same program, which would then sample nothing.
    // Forgets them (the overrides stay: they belong to the program).
    void ForgetUnboundViews();

    uint32_t mFrameNumber;
    uint32_t mPlatformFrameNumber;
    GFXPlatformProgram_DX11* mpProgram = nullptr;
    GFXPlatformShader_DX11* mpComputeProgram = nullptr;
    BufferSlot mBufferSlots[kK7EffectFirstTexture];
    TextureSlot mTextureSlots[kTextureSlots];
    uint32_t mWrittenTargets[kTextureSlots];
    uint32_t mWrittenTargetCount = 0;
    uint32_t mMaterialInputMipBias = 0;
    GFXPlatformContext_DX11* mpContext;
    uint32_t mSeenViewUnbinds = 0;  // the context's view-unbind count the slots were recorded under
};
