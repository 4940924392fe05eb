// K7EffectCache: what the frame layer asks of the effect cache, which is not
// built yet. Until it installs its hooks, nothing is cached and nothing is
// forgotten or trimmed.
#pragma once

#include <cstdint>

class K7GFXVertexState;

class K7EffectCache {
public:
    struct Hooks {
        // The cached programs bound to the vertex state are forgotten.
        void (*mpForgetVertexState)(K7GFXVertexState* state) = nullptr;
        // Programs unused since `releaseFrame` whose GPU work is complete go, at most `limit`.
        void (*mpTrim)(uint32_t releaseFrame, uint32_t completedGpuFrame, int32_t limit) = nullptr;
    };
    // Null restores the answers without a cache. Not owned.
    static void SetHooks(const Hooks* hooks);

    static void ForgetVertexState(K7GFXVertexState* state);
    static void Trim(uint32_t releaseFrame, uint32_t completedGpuFrame, int32_t limit);
};
