// A test double of the scene frame steps: the engine's steps, with the
// post-effect entries and the deferred lights' apply step handed to the
// functions a test sets, which run the engine's step themselves
// (framestepstest::Engine()) when they want its work.
#pragma once

#include "gameengine/render/frame/sceneframesteps.h"

namespace framestepstest {

using RunPostEffect = bool (*)(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                               const PostEffectParams& params);
using RunApply = void (*)(LightShadowFrame* shadowFrame, bool firstView);

struct Runs {
    RunPostEffect mpRenderPostEffect = nullptr;  // given only entries of a view, never -1
    RunApply mpApplyDeferredLights = nullptr;
};

class WrappedSteps : public SceneFrameSteps {
public:
    Runs mRuns;
    bool RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                          const PostEffectParams& params) override {
        if (!mRuns.mpRenderPostEffect) return SceneFrameSteps::RenderPostEffect(view, registry, entry, params);
        return view && entry >= 0 && mRuns.mpRenderPostEffect(view, registry, entry, params);
    }
    void ApplyDeferredLights(LightShadowFrame* shadowFrame, bool firstView) override {
        if (mRuns.mpApplyDeferredLights)
            mRuns.mpApplyDeferredLights(shadowFrame, firstView);
        else
            SceneFrameSteps::ApplyDeferredLights(shadowFrame, firstView);
    }
};

// The engine's steps, for the runs to call.
inline SceneFrameSteps& Engine() {
    static SceneFrameSteps steps;
    return steps;
}

// The frame builder runs through the runs from here on; no runs put the
// engine's steps back.
inline void Set(const Runs& runs) {
    static WrappedSteps steps;
    steps.mRuns = runs;
    ScenePipeline::SetFrameStepsForTest(runs.mpRenderPostEffect || runs.mpApplyDeferredLights ? &steps : nullptr);
}
inline void Reset() { Set(Runs()); }

}  // namespace framestepstest
