// The scene preload script functions and what they run: a scene's package
// preloaded now or once the scene and package have loaded ahead of need
// (PreloadSceneAsQueuedAction), and the video memory a package's render
// resources take, measured batch by batch.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"

class Scene;

// Runs on the main thread once the scene and its package have loaded: the
// package's visible entries are then preloaded, into the script's callback
// batch when it gave one.
class PreloadSceneAsQueuedAction final : public MTQueuedAction {
public:
    PreloadSceneAsQueuedAction(const Handle<Scene>& scene, float time, int32_t batch,
                               AsyncLoadManager::Batch* callbackBatch)
        : mhScene(scene), mTime(time), mBatch(batch), mpCallbackBatch(callbackBatch) {}

    int32_t Execute() override;

private:
    Handle<Scene> mhScene;
    float mTime;
    int32_t mBatch;
    AsyncLoadManager::Batch* mpCallbackBatch;  // owned by the manager
};

namespace LuaScenePreload {

// Packages hold at most this many resources in memory at once while
// they are measured.
constexpr int32_t kMeasureBatch = 500;
// Times the device goes to the render thread and back after each batch.
constexpr int32_t kDeviceHandOvers = 60;

// What a measurement found: bytes in all, of the entries needed at the
// start (visible), by type, and by resource within each type; the entries
// that were no render resource of the current quality level.
struct PreloadVramTally {
    String mName;
    uint64_t mTotal = 0;
    uint64_t mStart = 0;
    int32_t mSkipped = 0;
    std::map<String, uint64_t> mByType;
    std::map<String, std::map<String, uint64_t>> mByResource;
};

// Preloads the scene's package now (visible entries only); false when the
// scene has no package. `immediate` submits at once and waits.
bool PreloadSceneNow(Scene* scene, float time, int32_t batch, bool immediate,
                     AsyncLoadManager::Batch* callbackBatch);
// Queues the scene and its package to load ahead of need and the preload of
// the package once both have loaded.
void QueueScenePreload(const Handle<Scene>& scene, float time, int32_t batch,
                       AsyncLoadManager::Batch* callbackBatch);
// Loads the render resources of the keys used at the current quality level
// in batches of kMeasureBatch, adds up the bytes each occupies on the device
// and lets the cache drop each batch before the next; the total.
uint32_t ComputePreloadVram(const DCArray<PreloadPackage::ResourceKey>& resources, const String& name,
                            int32_t detailLevel, PreloadVramTally* tally = nullptr);
// The tally as lines for the debug log (totals in megabytes; by type above
// detail level 0, by resource above 1).
void ReportPreloadVram(const PreloadVramTally& tally, int32_t detailLevel);
// "1234567" as "1,234,567".
String FormatWithThousandsSeparators(uint64_t value);

// Binds ScenePreload, SceneGetPreloadVram, SceneGetPreloadVramCombo and
// SceneSetSkipRenderResroucesDuringPreload.
void BindScriptFunctions();

}  // namespace LuaScenePreload
