// What the post stages recorded by hand around the chain (glow, temporal
// resolve) run their table entries with: PostEffectChain::Render, unless a
// test installs a recording stand-in. Main thread.
#pragma once

#include <cstdint>

struct PostEffectParams;
class RenderTargetRegistry;
class RenderView;

namespace PostEffectStages {
using Runner = bool (*)(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                        const PostEffectParams& params);
// Null: the chain.
// Test double's entry: the engine never calls this; tests inject
// a recording stand-in for the post-effect chain.
void SetRunner(Runner run);
bool Run(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& params);
}  // namespace PostEffectStages
