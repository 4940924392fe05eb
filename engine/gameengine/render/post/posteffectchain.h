// The post-effect chain: every screen-space effect of a frame (resolves,
// copies, antialiasing, glow, depth of field, outlines, the final colour
// pass) is an entry of the post-effect table that the render-target set-up
// fills (RenderTargets::GetPostPassDef, ids 0..64). PostEffectChain::Render
// records one entry into a view: it finds the effect's "Post" program,
// renders the producers of inputs no pass of the frame has used yet, adds
// one pass per program pass with its targets (a transient in place of an
// output the effect also reads, swapped into the output when the pass has
// run), one full-screen draw or compute dispatch per pass with its
// parameters, and the mip chain of output 0 when the entry asks for it.
// Main thread, while a frame is recorded; the swap runs on the render thread.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"

class RenderTargetRegistry;
class RenderTargetTable;
class RenderView;

// What one invocation of an entry asks for beyond the table; a
// default-initialised record means the table's targets and no extras.
struct PostEffectParams {
    static constexpr int32_t kInputSlots = PostEffectDesc::kMaxInputs;
    // Pass flags the frame builder hands its steps.
    enum : uint32_t {
        eOption_WideBackBuffer = 0x40,
        eOption_VignetteDOF = 0x200,
        eOption_BrushOutline = 0x400,
        eOption_BrushDOF = 0x800,
        eOption_ClearTargets = 0x4000,
    };
    // A function run on the render thread once the effect's last pass has executed.
    struct PassEndCallback {
        FrameCallbackList::Function mpFunction = nullptr;
        void* mpUser = nullptr;
    };

    // The feature words selecting the variant, in the full form: the static
    // features 0..53 pick the effect, the dynamic ones 54..83 (the debug
    // overlay's VAR_DEBUG among them) its program.
    K7EffectFeatures mFeatures;
    K7EffectParameterList mExtraParameters;  // appended to every draw's parameters
    uint32_t mPassFlags = 0;              // copied into each pass
    RenderPassTargets mExplicitTargets;   // with mbUseExplicitTargets, instead of the outputs
    int32_t mExplicitWidth = 0;           // 0: from the explicit targets
    int32_t mExplicitHeight = 0;
    // Per input slot a target id read instead of the table's (its producer is not run); -1 none.
    int32_t mInputOverrides[kInputSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    PassEndCallback mPassEnd;             // added to the last pass
    uint64_t mEffectUserData = 0;         // part of the effect's key
    int32_t mDispatchWidth = -1;          // compute effects: threads instead of the output size
    int32_t mDispatchHeight = -1;
    bool mbUseExplicitTargets = false;
    bool mbFinalOutput = false;           // the last pass presents (letterboxed back buffer)
    bool mbOwnChildView = false;          // the passes go into a child view of their own
    bool mbGroupingChildView = false;     // the same, the child only groups them
    bool mbFirstPassSwitch = false;       // the first pass alone gets the switch
};

// The post effects' state kept across frames is the render targets' record
// (RenderTargets::Get): made by the first quality set-up, which every later
// set-up keeps while dropping its six history textures (the temporal
// resolve's two pairs, then the shadow filter's pair), and the jitter.
using PostState = RenderTargets;

// Post-effect table entries the scene pipeline renders (the render targets' pass table).
enum PostEffectEntry : int32_t {
    ePostEffect_None = -1,
    ePostEffect_MotionBlur = 17,
    ePostEffect_SMAAFinal = 20,
    ePostEffect_FXAA = 21,
    ePostEffect_CopyScaled = 22,
    ePostEffect_MSAASceneResolve = 25,
    ePostEffect_MSAAGBufferResolve = 27,
    ePostEffect_CopyResolve = 29,
    ePostEffect_GBufferResolve = 30,
    ePostEffect_GBufferDownSample = 31,
    ePostEffect_CreateOutlineSrcQuarterHigh = 34,
    ePostEffect_CreateOutlineSrcQuarter = 35,
    ePostEffect_CreateOutline = 36,
    ePostEffect_BlurUp = 39,
    ePostEffect_BrushOutline = 41,
    ePostEffect_BrushOutlineSimple = 42,
    ePostEffect_BrushOffsetApply = 43,
    ePostEffect_BrushOutlineBlurPrepare = 44,
    ePostEffect_BrushOutlineBlur = 45,
    ePostEffect_DownSampleDepth = 46,
    ePostEffect_StencilMaskRestore = 47,
    ePostEffect_LinearDownSampleDepth = 48,
    ePostEffect_CompositeQuarter = 49,
    ePostEffect_ApplyModulatedShadow = 50,
    ePostEffect_FinalResolve = 51,
    ePostEffect_SSLines = 53,
};

namespace PostEffectChain {

// Records the entry into the view. False for id -1 (or any id outside the
// table), an empty entry, an effect without a "Post" program, a producer that
// failed, or a failed mip generation; passes already added stay.
bool Render(RenderView* view, RenderTargetRegistry* registry, int32_t id, const PostEffectParams& params);
// Renders only when `condition` holds; true otherwise.
// Specified with no engine user named.
bool RenderIf(bool condition, RenderView* view, RenderTargetRegistry* registry, int32_t id,
              const PostEffectParams& params);

// The pass-end swap: what a pass that wrote `transient` in place of the
// fixed `output` leaves. The output gives up its texture (to the pool, or,
// assigned from outside, with one external use less), takes the transient's
// and counts as valid; the transient slot is empty after.
void SwapTargets(RenderTargetTable* table, int32_t output, int32_t transient);

// The post state (null before the first quality set-up).
PostState* GetState();

}  // namespace PostEffectChain

