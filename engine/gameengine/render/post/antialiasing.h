// The screen-space antialiasing around the post-effect chain: the choice of
// the post filter that finishes a frame (SMAA's final pass or FXAA), the
// temporal resolve of the scene colour and depth with last frame's history,
// and the per-frame sub-pixel projection jitter of the temporal resolve,
// under the preference EnumRenderTAAJitterType. Main thread, while a frame is
// recorded.
#pragma once

#include <cstdint>

class RenderFrameViews;
class RenderTargetRegistry;
class RenderView;

// The jitter patterns of the preference (EnumRenderTAAJitterType's values).
enum EnumRenderTAAJitterTypeValue : int32_t {
    eRenderTAAJitter_None = 1,
    eRenderTAAJitter_Uniform2x = 2,
    eRenderTAAJitter_Hammersley4x = 3,
    eRenderTAAJitter_Hammersley8x = 4,
};

namespace AntiAliasing {
// The post-effect entry that finishes the frame's screen-space
// antialiasing, for the configuration's effective antialias type and the
// current quality level (none chosen reads as level 0): 20 (SMAA's final
// pass) for SMAA at quality level 0, 21 (FXAA) for FXAA and for SMAA below
// level 0's quality, else -1. The frame builder's choice.
int32_t SelectPostEffect();
// The same rule for a given effective antialias type and quality level.
int32_t SelectPostEffectFor(int32_t antialiasType, int32_t qualityLevel);
}  // namespace AntiAliasing

namespace TemporalResolve {
// Post-effect entries it runs.
enum : int32_t {
    eEntry_Resolve = 23,
    eEntry_Copy = 24,
    eEntry_MSAACopy = 25,
    eEntry_MSAAResolve = 26,
};
// Parameters the history is bound through.
constexpr uint32_t kPreviousColorParameter = 75;
constexpr uint32_t kPreviousDepthParameter = 79;
// The persistent textures of the post state it keeps: colour current and
// previous, depth current and previous.
enum : int32_t {
    eTexture_Color = 0,
    eTexture_ColorPrevious = 1,
    eTexture_Depth = 2,
    eTexture_DepthPrevious = 3,
};

// The history textures become targets 4 (the resolve's second output) and
// 21 (the linear depth) for the frame; with last frame's pair the temporal
// resolve runs (26 multisampled, else 23) reading it as parameters 75 and
// 79, without it the copy (25 multisampled, else 24). The pairs swap after.
// The result is the post effect's.
bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry, bool multisampled);
}  // namespace TemporalResolve

namespace TAA {
// The sample count of a jitter type: 1, 2, 4 or 8 (1 for unknown values).
uint32_t GetSampleCount(int32_t jitterType);
// The unscaled offset of sample i of the type.
void GetSample(int32_t jitterType, uint32_t index, float out[2]);
// The frame's jitter: (0, 0) without advancing the counter when the last
// frame took at least the preference's frame-time limit, else the type's
// sample at the counter (then advanced within the type's count); scaled by
// the preference's scale. The post state's current offset moves to
// "previous" and the new one becomes current; both are returned.
void ComputeJitter(float current[2], float previous[2]);
// The same with the frame time, the type and the scale given.
void ComputeJitterWith(float frameTime, int32_t jitterType, float scale, float current[2], float previous[2]);
}  // namespace TAA

namespace Glow {
// Post-effect entries of the glow.
enum : int32_t {
    eEntry_Glow = 2,
    eEntry_BlurLast = 7,
};
// A child view "Glow" gets the glow's last blur (whose producers run the
// prepare and the earlier blurs); when that records, FX_Glow adds the blurs
// to the scene colour in the view itself. False when either fails.
bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry);
}  // namespace Glow
