// The post antialiasing choice, the temporal resolve, the TAA jitter and the glow.
#include "gameengine/render/post/antialiasing.h"

#include <algorithm>

#include <utility>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/post/posteffectstages.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// Picks the screen-space filter that finishes a frame, resolves the scene against last frame's
// colour and depth, steps the sub-pixel jitter and records the glow. The history textures, both
// jitter offsets and the sample counter live in the post state from PostEffectChain::GetState, so
// they carry over from frame to frame. The temporal resolve and the glow record their work through
// PostEffectStages::Run and pass its result on, while the filter choice and the jitter functions
// record nothing.
constexpr int32_t kAntialiasFXAA = 1, kAntialiasSMAA = 2;

// The jitter state when no post state exists (tests without a set-up).
struct JitterFallback {
    float mJitter[2] = {0, 0};
    float mPreviousJitter[2] = {0, 0};
    uint32_t mIndex = 0;
};
JitterFallback gJitterFallback;

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so bit 0 ends up at bit 31: 1
// gives 0x80000000 and 3 gives 0xC0000000. GetSample scales the result into its second coordinate.
uint32_t ReverseBits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// The history texture in the slot, made (empty, sized by the target it is given to) when missing.
K7Texture* EnsureTexture(K7Texture*& slot) {
    // The slot is a reference into the post state's array, so the new texture stays there and
    // later frames reuse it.
    if (!slot) slot = new K7Texture();
    return slot;
}

}  // namespace

namespace AntiAliasing {

int32_t SelectPostEffectFor(int32_t antialiasType, int32_t qualityLevel) {
    // SMAA at a level other than 0 falls through to the next test: type 2 gives 20 at level 0 and
    // 21 at level 2.
    if (antialiasType == kAntialiasSMAA && qualityLevel == 0) return 20;
    if (antialiasType == kAntialiasFXAA || antialiasType == kAntialiasSMAA) return 21;
    return -1;
}

int32_t SelectPostEffect() {
    // No level chosen yet reads as the top level, as the frame does.
    return SelectPostEffectFor(RenderConfig::GetEffectiveAntialiasType(),
                               std::max(RenderConfig::GetQualityLevel(), 0));
}

}  // namespace AntiAliasing

namespace TemporalResolve {

// Leaves the history untouched when the view, the registry or the post state is missing. On the
// first frame it makes colour texture A, finds no previous one and copies; the swap then leaves A
// as previous and the current slot empty. The second frame makes B and resolves against A. From
// the third on A and B trade places and no more are made; depth works the same way.
bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry, bool multisampled) {
    PostState* state = PostEffectChain::GetState();
    if (!view || !registry || !state) return false;
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    K7Texture** t = state->mpPersistentTextures;

    // 1. This frame's textures of the resolve's output and the linear depth.
    registry->SetFixedTargetTexture(frame, eRenderTargetID_BackBufferHDR_TAAOutput, EnsureTexture(t[eTexture_Color]));
    registry->SetFixedTargetTexture(frame, eRenderTargetID_LinearDepth, EnsureTexture(t[eTexture_Depth]));

    // 2. The resolve with last frame's pair, or the copy.
    PostEffectParams params;
    int32_t entry = multisampled ? eEntry_MSAACopy : eEntry_Copy;
    // Both halves of the history must exist. With either missing, the entry stays the copy and no
    // history parameters are bound.
    if (t[eTexture_ColorPrevious] && t[eTexture_DepthPrevious]) {
        K7EffectParameterMask mask;
        mask.Set(kPreviousColorParameter);
        mask.Set(kPreviousDepthParameter);
        if (K7EffectParameterGroup* g = params.mExtraParameters.AddGroupForMask(view->mpHeap, mask)) {
            g->SetTexture(kPreviousColorParameter, t[eTexture_ColorPrevious], ZeroResourceView());
            g->SetTexture(kPreviousDepthParameter, t[eTexture_DepthPrevious], ZeroResourceView());
        }
        K7RenderResource::TouchInFrame(t[eTexture_ColorPrevious], frame);
        K7RenderResource::TouchInFrame(t[eTexture_DepthPrevious], frame);
        entry = multisampled ? eEntry_MSAAResolve : eEntry_Resolve;
    }
    const bool result = PostEffectStages::Run(view, registry, entry, params);

    // 3. This frame's pair is next frame's history.
    std::swap(t[eTexture_Color], t[eTexture_ColorPrevious]);
    std::swap(t[eTexture_Depth], t[eTexture_DepthPrevious]);
    return result;
}

}  // namespace TemporalResolve

namespace TAA {

// Each count is a power of two, which ComputeJitterWith relies on to wrap its counter with a mask.
uint32_t GetSampleCount(int32_t jitterType) {
    switch (jitterType) {
        case eRenderTAAJitter_Uniform2x: return 2;
        case eRenderTAAJitter_Hammersley4x: return 4;
        case eRenderTAAJitter_Hammersley8x: return 8;
        default: return 1;
    }
}

void GetSample(int32_t jitterType, uint32_t index, float out[2]) {
    switch (jitterType) {
        case eRenderTAAJitter_Uniform2x:
            out[0] = out[1] = index == 0 ? -0.5f : 0.5f;
            return;
        case eRenderTAAJitter_Hammersley4x:
        case eRenderTAAJitter_Hammersley8x: {
            const float step = jitterType == eRenderTAAJitter_Hammersley4x ? 0.5f : 0.25f;
            out[0] = step * float(index) - 1.0f;
            // Index 1 reverses to 2147483648, so y is 1 - 1 = 0; index 2 gives -0.5 and index 3
            // gives 0.5. An index within the type's count keeps both coordinates from -1 up to but
            // not including 1.
            out[1] = float(double(ReverseBits(index)) * (1.0 / 2147483648.0) - 1.0);
            return;
        }
        default:
            out[0] = out[1] = 0.0f;
    }
}

void ComputeJitterWith(float frameTime, int32_t jitterType, float scale, float current[2], float previous[2]) {
    PostState* state = PostEffectChain::GetState();
    float* stored = state ? state->mJitter : gJitterFallback.mJitter;
    float* storedPrevious = state ? state->mPreviousJitter : gJitterFallback.mPreviousJitter;
    uint32_t& index = state ? state->mTAAJitterIndex : gJitterFallback.mIndex;

    float offset[2] = {0.0f, 0.0f};
    // A NaN frame time fails the comparison and so still takes a sample. On a slow frame the
    // offset is zero and the counter holds, so the pattern later resumes where it stopped.
    if (!(frameTime >= Tunables::gTAAJitterFrameTimeLimit.Get())) {
        GetSample(jitterType, index, offset);
        // With eight samples, 7 wraps to (7 + 1) & 7 = 0. A type with one sample puts the counter
        // back to 0.
        index = (index + 1) & (GetSampleCount(jitterType) - 1);
    }
    // Must run before the new offset is stored. It also runs on slow frames, so "previous" is the
    // offset of the preceding call.
    storedPrevious[0] = stored[0];
    storedPrevious[1] = stored[1];
    stored[0] = offset[0] * scale;
    stored[1] = offset[1] * scale;
    // Either output may be null; the stored pair is updated regardless.
    if (current) {
        current[0] = stored[0];
        current[1] = stored[1];
    }
    if (previous) {
        previous[0] = storedPrevious[0];
        previous[1] = storedPrevious[1];
    }
}

void ComputeJitter(float current[2], float previous[2]) {
    // The limit is held against the frame as it took, before the game step's
    // clamp, scale, pause and long-gap cut.
    ComputeJitterWith(GameEngine::GetMeasuredFrameTime(), Tunables::gTAAJitterType.Get().mVal,
                      Tunables::gTAAJitterScale.Get(), current, previous);
}

}  // namespace TAA

namespace Glow {

bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry) {
    (void)views;
    if (!view || !registry) return false;
    const uint8_t flags[3] = {1, 1, 0};
    RenderView* child = view->AddChildViewCopy(flags);
    if (!child) return false;
    child->SetName("Glow");
    // The blur is recorded first because the glow step adds its result; if it fails, nothing is
    // added to the scene colour.
    if (!PostEffectStages::Run(child, registry, eEntry_BlurLast, PostEffectParams())) return false;
    return PostEffectStages::Run(view, registry, eEntry_Glow, PostEffectParams());
}

}  // namespace Glow
