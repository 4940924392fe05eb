// K7EffectCache: the hooks the effect cache installs.
#include "gameengine/render/k7effectcache.h"

#include <atomic>

namespace {

// Passes vertex-state and trim requests on to a hook table held in one atomic pointer. SetHooks
// publishes with release and each call loads once with acquire, so a call works with one table
// throughout; a null table or hook makes it do nothing.
std::atomic<const K7EffectCache::Hooks*> gHooks{nullptr};

}  // namespace

void K7EffectCache::SetHooks(const Hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

void K7EffectCache::ForgetVertexState(K7GFXVertexState* state) {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    if (h && h->mpForgetVertexState && state) h->mpForgetVertexState(state);
}

void K7EffectCache::Trim(uint32_t releaseFrame, uint32_t completedGpuFrame, int32_t limit) {
    const Hooks* h = gHooks.load(std::memory_order_acquire);
    if (h && h->mpTrim) h->mpTrim(releaseFrame, completedGpuFrame, limit);
}
