// The preload target playback and recording go through: the engine's own,
// which starts programs through the effect cache, or one set in its place.
// It lives apart from playback so that playback calls whichever target is
// set through the interface alone.
#include <atomic>

#include "gameengine/render/gfx/effects/effectpreloadpack.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"

namespace {

class EngineTarget final : public K7EffectPreloadTarget {
public:
    uint32_t GetInFlightCount() override {
        K7EffectCache* cache = K7EffectCache::Get();
        if (!cache) return 0;
        K7EffectCacheStatistics statistics;
        cache->GetStatistics(&statistics);
        return statistics.mCreatingOrCreated;
    }
    const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) override {
        K7EffectCache* cache = K7EffectCache::Get();
        return cache ? cache->FindOrCreateVertexLayout(layout) : nullptr;
    }
    // The cache's preload takes the effect, its features and material key;
    // the pass data and the layout stay with the pack.
    bool StartPreload(const K7EffectPreloadEntry& entry, float jobTime, int32_t priority,
                      JobHandleBase* handle) override {
        K7EffectCache* cache = K7EffectCache::Get();
        return cache &&
               cache->PreloadEffect(entry.mEffectType, entry.mFeatures, entry.mUserValue, jobTime, priority, handle);
    }
    void AddFrameDependency(const JobHandleBase& handle) override {
        if (RenderFrame* frame = RenderThread::GetCurrentFrame()) frame->AddJobDependency(handle, false);
    }
};

EngineTarget gEngineTarget;
std::atomic<K7EffectPreloadTarget*> gTarget{nullptr};

}  // namespace

void K7EffectPreloadTarget::Set(K7EffectPreloadTarget* target) { gTarget.store(target, std::memory_order_release); }

K7EffectPreloadTarget* K7EffectPreloadTarget::Get() {
    K7EffectPreloadTarget* target = gTarget.load(std::memory_order_acquire);
    return target ? target : &gEngineTarget;
}
