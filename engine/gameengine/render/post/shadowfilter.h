// Two screen-space filters recorded by hand with the post-effect chain's
// views, passes, transient targets and parameter groups:
// ShadowFilter::Render smooths a ray-traced screen-space shadow mask (a
// temporal pass against last frame's result, then two blurs), and
// SSLineResolve::Render resolves the screen-space line target into the scene
// colour in two passes whose kernel widens with the output height. Main
// thread, while a frame is recorded.
#pragma once

#include <cstdint>

class RenderFrameViews;
class RenderTargetRegistry;
class RenderView;

namespace ShadowFilter {
// The post state's persistent textures of the filter's history: current, previous.
enum : int32_t {
    eTexture_Current = 4,
    eTexture_Previous = 5,
};
// The fixed targets of mask k (0 full size, 1 quarter).
struct MaskTargets {
    int32_t mResult;    // 28 or 30
    int32_t mDepth;     // the depth-stencil bound to every pass: 6 or 35
    int32_t mLinear;    // the linear depth every pass reads (parameter 78): 21 or 36
    int32_t mVelocity;  // read with history (parameter 138): 18 or 19
};
MaskTargets GetMaskTargets(int32_t k);

// Records "ShadowFilter Pass0" (FX_ShadowFilter_Pass0, or its _TAA variant
// reading the velocity and last frame's result when there is one and the
// history-reset frame is before the frame), "ShadowFilter Blur0" and
// "ShadowFilter Blur1" into the view, the last into result target 28 + 2k,
// whose texture for the frame is the history's current one; the pair swaps.
// False only when the input mask target has no description.
bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry, int32_t inputMask,
            int32_t k, uint32_t historyResetFrame);
}  // namespace ShadowFilter

namespace SSLineResolve {
// The kernel class of a line target of height h: ceil(2h / 1080), at most 4 (and at least 1).
uint32_t GetKernelClass(uint32_t height);
// "SSLineResolve Pass0" resolves the line target into a transient, "SSLineResolve Pass1"
// the transient into the scene colour (8 with a multisampled antialias type, else 2). Always true.
bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry);
}  // namespace SSLineResolve
