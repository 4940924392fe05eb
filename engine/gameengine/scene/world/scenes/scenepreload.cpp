// The scenes' preload packages: found by the scene's name before an
// exclusive open, the resources already cached kept through its flush, the
// rest submitted after it; an add submits in the background.
#include "gameengine/scene/world/scenes/scenepreload.h"

#include <map>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

using PreloadPackage::RuntimeDataScene;

// Per scene object: its package (set by an exclusive open) and what that
// open kept. Main thread only.
struct ScenePackage {
    // Stays set after the open ends, since PreloadOnAdd needs it later. When a later open finds no
    // package, it leaves this handle as it was.
    Handle<RuntimeDataScene> mhPackage;
    Map<Symbol, HandleBase> mKept;
};

// Built on first use, so no static initialiser elsewhere can meet an unconstructed map.
std::map<const Scene*, ScenePackage>& Packages() {
    static std::map<const Scene*, ScenePackage> packages;
    return packages;
}

EngineStepFunction gSharedShutdown = nullptr;

// The chained step runs first because an open inside it would put an entry back after Clear.
void ShutdownPreloads() {
    if (gSharedShutdown) gSharedShutdown();
    ScenePreload::Clear();
}

bool BottomSceneClock(PreloadPackage::SceneClock* out) {
    const Scene* scene = Scene::GetBottomScene();
    // A running time id of 0 counts as no clock; out is then left untouched.
    if (!scene || scene->GetRunningTimeId() == 0) return false;
    out->mClockId = scene->GetRunningTimeId();
    out->mTime = scene->GetRunningTime();
    return true;
}

}  // namespace

namespace ScenePreload {

void Install() {
    // Starts from the current services so that slots filled by others survive the write back.
    Scene::Services services = Scene::GetServices();
    services.mpPreloadBeforeOpen = &PreloadBeforeOpen;
    services.mpPreloadAfterOpen = &PreloadAfterOpen;
    services.mpPreloadOnAdd = &PreloadOnAdd;
    Scene::SetServices(services);
    PreloadPackage::SetBottomSceneClockQuery(&BottomSceneClock);
    static bool sStepsSet = false;
    // The slots may be filled again, but the shutdown step is chained once: chained twice,
    // ShutdownPreloads could end up as its own predecessor and call itself.
    if (sStepsSet) return;
    sStepsSet = true;
    // After the scenes' own shutdown step, which may still open or add.
    EngineSteps::ChainSlot(ePhase_Shutdown, "10", &ShutdownPreloads, &gSharedShutdown);
}

void Clear() { Packages().clear(); }

void Forget(const Scene* scene) { Packages().erase(scene); }

int CountScenes() { return static_cast<int>(Packages().size()); }

void PreloadBeforeOpen(Scene* scene) {
    if (!scene) return;
    // Creates the entry even when no package is found below, so CountScenes counts scenes opened,
    // not packages found.
    ScenePackage& entry = Packages()[scene];
    entry.mKept.clear();
    const String name = PreloadPackage::GetRuntimeDataSceneName(scene->GetName(), false);
    const Symbol symbol(name);
    if (!ResourceFindConcreteLocation(symbol)) return;
    PreloadPackage::MakePreloadPackageHandle(entry.mhPackage, ResourceAddress(symbol));
    RuntimeDataScene* package = entry.mhPackage.GetObject();
    if (!package) return;
    package->mObjectName = name;
    const int32_t found = package->CollectHandles(entry.mKept);
    if (found > 0) {
        DebugLogf(eDebugLog_Debug,
                  "Found %d resources in current preload that already exist in cache (out of %d entries)\n",
                  found, package->mResources.GetSize());
        int32_t locked = 0;
        for (auto& [key, handle] : entry.mKept) {
            HandleObjectInfo* info = handle.GetObjectInfo();
            // A collected handle without a loaded object is skipped, so with 5 found and 3 loaded
            // the log reports 5 and then 3.
            if (!info || !info->GetLoadedObject()) continue;
            info->SetKeepAlive(1);
            ++locked;
        }
        DebugLogf(eDebugLog_Debug, "Locked %d handles in the cache while progressing into the next scene\n",
                  locked);
    }
    // The flush of the open sees the kept objects as used now.
    HandleObjectInfo::AdvancePreloadBatch(1);
}

void PreloadAfterOpen(Scene* scene) {
    auto it = Packages().find(scene);
    // PreloadBeforeOpen refuses null before it adds an entry, so a null scene ends here too.
    if (it == Packages().end()) return;
    ScenePackage& entry = it->second;
    // IsLoaded is asked first so that this step does not itself start a load.
    if (RuntimeDataScene* package = entry.mhPackage.IsLoaded() ? entry.mhPackage.GetObject() : nullptr) {
        package->mObjectName = scene->GetName();
        PreloadPackage::SceneSubmitOptions options;
        options.mbSubmitNow = true;
        options.mpSkip = &entry.mKept;
        package->Submit(options, nullptr);
    }
    // Cleared after Submit, because the options point at this very map.
    entry.mKept.clear();
}

void PreloadOnAdd(Scene* scene) {
    auto it = Packages().find(scene);
    // Looks up without inserting: a scene that was added but not opened exclusively gets no entry
    // and no preload.
    if (it == Packages().end() || it->second.mhPackage.IsEmpty()) return;
    RuntimeDataScene* package = it->second.mhPackage.GetObject();
    if (!package) return;
    DebugLogf(eDebugLog_Debug, "Preloading %s for scene %s\n", package->mObjectName.c_str(),
              scene->GetName().c_str());
    package->Submit(PreloadPackage::SceneSubmitOptions(), nullptr);
}

}  // namespace ScenePreload
