// The scene preload script functions: ScenePreload (now, or deferred until
// the scene and its package have loaded), the video-memory measurement of
// one package or of several together, and its report.
#include "gameengine/scene/scriptapi/luascenepreload.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <memory>
#include <set>

#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

using PreloadPackage::ResourceKey;
using PreloadPackage::RuntimeDataScene;

// A script function called once every load of its batch has completed.
class LuaBatchCallback final : public AsyncLoadBatchCallback {
public:
    // Takes its own LuaRef, because the one in MakeCallbackBatch is a local that is gone long
    // before the loads complete.
    explicit LuaBatchCallback(const LuaRef& function) : mFunction(function) {}
    // Runs on the script manager's state and not on the one that asked for the preload, which is
    // not kept and may have been a coroutine that has since ended.
    void Call() override { mFunction.Call(ScriptManager::GetState()); }

private:
    LuaRef mFunction;
};

// A batch of the async load manager that calls the function (or global
// function name) at the stack index when its loads are done; its times
// count from the object cache's clock now.
AsyncLoadManager::Batch* MakeCallbackBatch(lua_State* L, int index, Symbol name) {
    // The function is read from the stack here, so callers must make the batch before they clear
    // their frame.
    LuaRef function;
    LuaRef::FromFunctionOrName(function, L, index);
    // Without an object cache the batch gets clock 0 and time 0.
    const ObjCacheMgr* cache = ObjCacheMgr::Get();
    return AsyncLoadManager::CreateScriptBatch(name, cache ? cache->GetClockId() : 0,
                                               cache ? cache->GetClock() : 0.0f,
                                               std::make_unique<LuaBatchCallback>(function));
}

// A null type counts as "not a render resource", so a key whose type is not registered is left out
// of the measurement.
bool IsRenderResource(const MetaClassDescription* type) { return type && type->HasFlags(MetaFlag_Bit200000); }

MetaClassDescription* TypeOf(const ResourceKey& key) {
    return MetaClassDescription::FindByTypeSymbol(key.mMetaClassDescriptionCrc);
}

// A render resource the current quality level uses.
bool Measured(const ResourceKey& key, int32_t quality) {
    // Both passes of ComputePreloadVram use this test, which keeps what is loaded and what is
    // measured the same. It also rules out a null TypeOf, so code behind it may use the type
    // directly.
    return IsRenderResource(TypeOf(key)) && key.WantedAtQuality(quality);
}

// The package of a scene name, loaded; null when no location holds one.
RuntimeDataScene* LoadPackage(Handle<RuntimeDataScene>& out, Symbol packageName) {
    // The location is checked before a handle is made. The returned pointer refers to the object
    // of the caller's handle, so that handle has to be kept for as long as the pointer is used.
    if (!ResourceFindConcreteLocation(packageName)) return nullptr;
    PreloadPackage::MakePreloadPackageHandle(out, ResourceAddress(packageName));
    return out.GetObject();
}

uint32_t SizeOnDevice(void* object, MetaClassDescription* type) {
    // Starts at 0, so a type whose size operation writes nothing adds nothing to the totals.
    uint32_t bytes = 0;
    Meta::PerformOperation(object, type, nullptr, MetaOperation_GetSize, &bytes);
    return bytes;
}

// Whole megabytes, rounded down: 1,572,864 bytes print as 1 and anything below 1,048,576 as 0.
String Megabytes(uint64_t bytes) { return LuaScenePreload::FormatWithThousandsSeparators(bytes / 1048576u); }

// A whole of zero gives 0 percent instead of a division by zero; 1 of 4 gives 25.
double Share(uint64_t part, uint64_t whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; }

// ---- script functions ----------------------------------------------------------------

int luaScenePreload(lua_State* L) {
    // Two routes: a scene handle without the immediate flag is queued and preloaded once its files
    // are in, while an immediate call, or a scene argument that gives no handle, goes straight to
    // PreloadSceneNow. The script gets no result on either route.
    ScriptCallFrame frame(L);
    const float time = frame.GetNumber(2);
    const int32_t batch = frame.Has(3) ? frame.GetInteger(3) : 1;
    const bool immediate = frame.GetBoolean(4);
    const bool withCallback = frame.Has(5);
    Handle<Scene> handle;
    ScriptManager::GetSceneHandle(handle, L, 1);
    if (!handle.IsEmpty() && !immediate) {
        // Made before frame.Clear(), which would otherwise take the function at position 5 with
        // it.
        AsyncLoadManager::Batch* callback =
            withCallback ? MakeCallbackBatch(L, 5, handle.GetObjectName()) : nullptr;
        frame.Clear();
        LuaScenePreload::QueueScenePreload(handle, time, batch, callback);
        return frame.Results();
    }
    // A named scene loads now.
    Scene* scene = ScriptGetSceneArg(L, 1);
    // Made only for an existing scene, as no preload would follow to take the batch over.
    AsyncLoadManager::Batch* callback =
        scene && withCallback ? MakeCallbackBatch(L, 5, Symbol(scene->GetName())) : nullptr;
    frame.Clear();
    if (scene) LuaScenePreload::PreloadSceneNow(scene, time, batch, immediate, callback);
    return frame.Results();
}

int luaSceneGetPreloadVram(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol scene = frame.GetSymbol(1);
    const int32_t detail = frame.GetInteger(2);
    const bool lowEnd = frame.GetBoolean(3);
    frame.Clear();
    // The low-end flag only selects which package is measured; the keys are still filtered by the
    // current render quality.
    const Symbol packageName = PreloadPackage::GetRuntimeDataSceneSymbol(scene, lowEnd);
    Handle<RuntimeDataScene> package;
    uint32_t total = 0;
    if (RuntimeDataScene* loaded = LoadPackage(package, packageName)) {
        // The cache keeps the package through the flushes between batches.
        HandleObjectInfo* info = package.GetObjectInfo();
        info->SetPersistent(true);
        // The resource array lives inside the package, and ComputePreloadVram flushes unused
        // objects while walking it. That is why the call sits between the two SetPersistent lines.
        total = LuaScenePreload::ComputePreloadVram(loaded->mResources, loaded->mObjectName, detail);
        info->SetPersistent(false);
    } else {
        DebugLogf(eDebugLog_Debug, "Cannot find a preload package for scene %s\n",
                  DebugNameTable::Describe(scene).c_str());
    }
    // A scene without a package answers 0, the same number as a package with nothing to measure;
    // only the log tells them apart.
    lua_pushnumber(L, lua_Number(total));
    return frame.Results();
}

int luaSceneGetPreloadVramCombo(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t detail = frame.GetInteger(2);
    const int32_t quality = PreloadPackage::GetCurrentRenderQuality();
    // Keys are copied out of each package, so the packages need not stay loaded during the
    // measurement and no persistent mark is needed here.
    DCArray<ResourceKey> combined;
    // Names already taken. Two packages with 10 and 8 measured keys, 3 of them shared, give 15
    // entries. The first copy of a shared key is the one kept, and its mVisible decides whether it
    // counts toward the start total.
    std::set<uint64_t> named;
    // Anything but a table leaves the list empty, and the answer is then 0.
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            const Symbol scene = ScriptManager::GetSymbolFromStack(L, -1);
            // lua_next needs the previous key on top of the stack, so only the value is removed,
            // after it has been read.
            lua_pop(L, 1);
            Handle<RuntimeDataScene> package;
            RuntimeDataScene* loaded =
                LoadPackage(package, PreloadPackage::GetRuntimeDataSceneSymbol(scene, false));
            // A scene without a package is passed over silently and the others are still added up.
            if (!loaded) continue;
            // A resource two scenes share counts once.
            for (const ResourceKey& key : loaded->mResources)
                if (Measured(key, quality) && named.insert(key.mResourceName.GetCRC()).second)
                    combined.PushBack(key);
        }
    }
    // The table is argument 1 and has to stay on the stack until the walk above is finished.
    frame.Clear();
    lua_pushnumber(L, lua_Number(LuaScenePreload::ComputePreloadVram(combined, String("Combo"), detail)));
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"SceneGetPreloadVram", &luaSceneGetPreloadVram},
    {"SceneGetPreloadVramCombo", &luaSceneGetPreloadVramCombo},
    {"ScenePreload", &luaScenePreload},
    // Render resources are preloaded like any other here.
    {"SceneSetSkipRenderResroucesDuringPreload", &ScriptAnswerNothing},
};

}  // namespace

// Runs after both loads queued by QueueScenePreload have completed. The scene is looked up again
// through its handle, and if it is gone by then nothing is preloaded.
int32_t PreloadSceneAsQueuedAction::Execute() {
    Scene* scene = mhScene.GetObject();
    // A batch the manager let go (its shutdown) is not handed on.
    AsyncLoadManager::Batch* callback =
        mpCallbackBatch && AsyncLoadManager::HasScriptBatch(mpCallbackBatch) ? mpCallbackBatch : nullptr;
    if (scene) LuaScenePreload::PreloadSceneNow(scene, mTime, mBatch, false, callback);
    return 0;
}

namespace LuaScenePreload {

// Returns false when there is no scene or no package for it; true means the package was submitted,
// not that its resources have loaded.
bool PreloadSceneNow(Scene* scene, float time, int32_t batch, bool immediate,
                     AsyncLoadManager::Batch* callbackBatch) {
    if (!scene) return false;
    Handle<RuntimeDataScene> package;
    RuntimeDataScene* loaded =
        LoadPackage(package, PreloadPackage::GetRuntimeDataSceneSymbol(Symbol(scene->GetName()), false));
    if (!loaded) return false;
    PreloadPackage::SceneSubmitOptions options;
    options.mStartOffset = time;
    options.mBatchNumber = batch;
    // The immediate flag sets both submitting at once and waiting. A deferred preload arrives with
    // false, so it does neither.
    options.mbSubmitNow = immediate;
    options.mbWait = immediate;
    options.mbVisibleOnly = true;
    loaded->Submit(options, callbackBatch);
    return true;
}

// Queues the scene and its package as two loads, then an action that waits for both. By the time
// the action reaches PreloadSceneNow, the package load has already been completed asynchronously.
void QueueScenePreload(const Handle<Scene>& scene, float time, int32_t batch,
                       AsyncLoadManager::Batch* callbackBatch) {
    const Symbol packageName = PreloadPackage::GetRuntimeDataSceneSymbol(scene.GetObjectName(), false);
    AsyncLoadRequest request;
    request.mPriority = -1;
    // The time and batch number serve twice: here for loading the scene and package files, and
    // again in the action for the package's resources.
    request.mStartOffset = time;
    request.mFrames = batch;
    // Both loads carry the package's name as their category, the scene's own load included.
    request.mCategory = packageName;
    AsyncLoadManager::QueueHandle(scene, request);
    Handle<RuntimeDataScene> package;
    PreloadPackage::MakePreloadPackageHandle(package, ResourceAddress(packageName));
    AsyncLoadManager::QueueHandle(package, request);
    Ptr<MTQueuedAction> action(new PreloadSceneAsQueuedAction(scene, time, batch, callbackBatch));
    // Both conditions are required: the action needs the scene object to act on and the package to
    // submit.
    MTQueuedAction::Submit(action, ANDCondition::Create(AsyncLoadingOfHandleComplete::Create(scene),
                                                        AsyncLoadingOfHandleComplete::Create(package)));
}

// Works through the list in slices: load a slice, wait, let the render thread hand it to the
// device, add up the sizes, then flush the cache. Memory use is thus bounded by a slice and not by
// the whole package, at the price of blocking the caller throughout.
uint32_t ComputePreloadVram(const DCArray<ResourceKey>& resources, const String& name, int32_t detailLevel,
                            PreloadVramTally* tallyOut) {
    PreloadVramTally local;
    // A tally passed in is added to and not reset, so a caller that reuses one gets running sums;
    // the return value and the report then include the earlier amounts.
    PreloadVramTally& tally = tallyOut ? *tallyOut : local;
    tally.mName = name;
    const int32_t quality = PreloadPackage::GetCurrentRenderQuality();
    const auto flushRenderThread = AsyncLoadManager::GetServices().mpFlushRenderThread;
    const Symbol requester(name);
    AsyncLoadRequest request;
    request.mPriority = 0;
    request.mCategory = requester;

    const int32_t count = resources.GetSize();
    for (int32_t first = 0; first < count; first += kMeasureBatch) {
        // The last slice may be short: with 10 resources and a slice size of 4, the ranges would
        // be 0 to 3, 4 to 7 and 8 to 9.
        const int32_t end = std::min(count, first + kMeasureBatch);
        {
            // The batch lives on the stack of this inner block, so the wait must come before the
            // block ends.
            AsyncLoadManager::Batch batch(requester, 0, 0.0f);
            for (int32_t i = first; i < end; ++i) {
                const ResourceKey& key = resources[i];
                // Not counted here; the second pass counts the skipped keys, so each is counted
                // once.
                if (!Measured(key, quality)) continue;
                if (detailLevel > 2)
                    DebugLogf(eDebugLog_Debug, "Loading Resource: %s\n",
                              DebugNameTable::Describe(key.mResourceName).c_str());
                AsyncLoadManager::AddToBatch(&batch, ResourceAddress(key.mResourceName), TypeOf(key),
                                             request);
            }
            AsyncLoadManager::SubmitBatch(&batch);
            AsyncLoadManager::WaitForBatch(&batch);
        }
        // The loaded resources reach the device through the render thread.
        if (flushRenderThread)
            for (int32_t i = 0; i < kDeviceHandOvers; ++i)
                flushRenderThread();

        for (int32_t i = first; i < end; ++i) {
            const ResourceKey& key = resources[i];
            if (!Measured(key, quality)) {
                ++tally.mSkipped;
                continue;
            }
            MetaClassDescription* type = TypeOf(key);
            // Declared inside the loop so that the handle is released before the flush at the end
            // of the slice; one that lived longer could keep its resource in use.
            HandleBase handle;
            ObjCacheMgr::RetrieveObject(handle, ResourceAddress(key.mResourceName), type);
            void* object = handle.GetObjectInfo() ? handle.GetObjectInfo()->GetLoadedObject() : nullptr;
            const String resourceName = DebugNameTable::Describe(key.mResourceName);
            // A failed load is logged and left out of the totals, but it does not count as
            // skipped.
            if (!object) {
                DebugLogf(eDebugLog_Debug, "Error - could not load %s\n", resourceName.c_str());
                continue;
            }
            const uint32_t bytes = SizeOnDevice(object, type);
            tally.mTotal += bytes;
            // The start total is the part of the full total whose keys are marked visible.
            if (key.mVisible) tally.mStart += bytes;
            const String typeName = type->GetCleanTypeName();
            // Each detail level adds to the one below: 0 gives only totals, 1 adds sums per type,
            // 2 sums per resource, and 3 logs every load and size as it happens.
            if (detailLevel > 0) tally.mByType[typeName] += bytes;
            if (detailLevel > 1) tally.mByResource[typeName][resourceName] += bytes;
            if (detailLevel > 2)
                DebugLogf(eDebugLog_Debug, "VRAM Usage: %s - %s bytes\n", resourceName.c_str(),
                          FormatWithThousandsSeparators(bytes).c_str());
        }
        // At most one batch of resources stays in memory.
        if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->FlushUnusedObjects(0, false);
    }
    ReportPreloadVram(tally, detailLevel);
    // The result is capped and doesn't wrap: a total of 5,000,000,000 bytes returns 4,294,967,295,
    // while the report above prints the uncapped figure.
    return uint32_t(std::min<uint64_t>(tally.mTotal, UINT32_MAX));
}

void ReportPreloadVram(const PreloadVramTally& tally, int32_t detailLevel) {
    DebugLogf(eDebugLog_Debug, "Skipped %d Handles\n", tally.mSkipped);
    DebugLogf(eDebugLog_Debug, "Total VRAM Usage: %s - %s MB\n", tally.mName.c_str(),
              Megabytes(tally.mTotal).c_str());
    DebugLogf(eDebugLog_Debug, "Start VRAM Usage: %s - %s MB\n", tally.mName.c_str(),
              Megabytes(tally.mStart).c_str());
    // The breakdowns are filled only at the matching detail level, so a report can show no more
    // than the measurement collected.
    if (detailLevel <= 0) return;
    for (const auto& [typeName, bytes] : tally.mByType) {
        DebugLogf(eDebugLog_Debug, "\t%s - %sMB (%3.2f%%)\n", typeName.c_str(), Megabytes(bytes).c_str(),
                  Share(bytes, tally.mTotal));
        if (detailLevel <= 1) continue;
        const auto resources = tally.mByResource.find(typeName);
        // Covers a tally measured at level 1 but reported at level 2, which has type sums and no
        // resource sums.
        if (resources == tally.mByResource.end()) continue;
        for (const auto& [resourceName, resourceBytes] : resources->second)
            DebugLogf(eDebugLog_Debug, "\t\t %s - %sMB (%3.2f%%)\n", resourceName.c_str(),
                      Megabytes(resourceBytes).c_str(), Share(resourceBytes, tally.mTotal));
    }
}

String FormatWithThousandsSeparators(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits left is a multiple of three. For 1234567
        // that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The i > 0 test keeps
        // 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return String(out.c_str());
}

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

}  // namespace LuaScenePreload
