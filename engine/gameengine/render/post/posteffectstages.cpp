// PostEffectStages: the chain, or a test's stand-in.
#include "gameengine/render/post/posteffectstages.h"

#include "gameengine/render/post/posteffectchain.h"

namespace {
// Sends each table entry to the installed runner or, without one, to PostEffectChain::Render; the
// pointer has no lock, so set it before recording starts.
PostEffectStages::Runner gRunner = nullptr;
}

namespace PostEffectStages {

void SetRunner(Runner run) { gRunner = run; }

bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& params) {
    return gRunner ? gRunner(view, registry, entry, params) : PostEffectChain::Render(view, registry, entry, params);
}

}  // namespace PostEffectStages
