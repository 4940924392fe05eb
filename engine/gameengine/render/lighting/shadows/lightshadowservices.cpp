// The shadows of scene lights for the frame builder: BuildLightShadowPasses
// of a view's records, with the maps' views handed to their casters.
#include <algorithm>
#include <functional>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// Builds the shadow passes of one view's scene lights, then gives each map's view to the objects
// that cast into it. BuildLightShadowPasses checks that a suitable light exists, takes a frame
// record from the view's linear heap, fills the build arguments and runs the builder.
// AddMapViewsToCasters then reads the records the builder left in mShadowMaps, so it has to run
// last. The frame record and the sorted lookup both live on that heap, and nothing here frees
// them.
struct EntryByObject {
    const RenderObjectInterface* mpObject;
    int32_t mIndex;
};

// A turned-on light of a type that shadows or projects (3, 4, 5, 6, 9).
bool HasShadowLight(const Scene* scene) {
    for (SceneLight* l = scene->mRender.mLights.GetHead(); l; l = LinkedList<SceneLight, 0>::Next(l)) {
        const auto* light = dynamic_cast<LightInstance*>(l);
        // List entries that are not LightInstance fail the cast and are skipped like unlit ones.
        if (!light || !light->turnedOn) continue;
        const int32_t type = light->type.mLightType;
        if ((type >= 3 && type <= 6) || type == 9) return true;
    }
    return false;
}

}  // namespace

int32_t LightShadowServices::AddMapViewsToCasters(LightShadowFrame& frame, SceneRenderItem* item, LinearHeap* heap) {
    if (!item || !heap || item->mObjectCount <= 0 || !item->mpObjects) return 0;
    EntryByObject* index = heap->NewArray<EntryByObject>(item->mObjectCount);
    if (!index) return 0;
    // Each entry keeps its original position, because sorting reorders the index while mpObjects
    // stays as it is.
    for (int32_t k = 0; k < item->mObjectCount; ++k) index[k] = {item->mpObjects[k].mpObject, k};
    const auto less = [](const EntryByObject& a, const EntryByObject& b) {
        // std::less gives a total order even for pointers to unrelated objects, which a plain <
        // does not promise.
        return std::less<const RenderObjectInterface*>()(a.mpObject, b.mpObject);
    };
    std::sort(index, index + item->mObjectCount, less);
    int32_t given = 0;
    for (ShadowDrawRecord* r = frame.mShadowMaps.mpFirst; r; r = r->mpNext) {
        if (!r->mpShadowView) continue;
        for (int32_t c = 0; c < r->mCasterCount; ++c) {
            const RenderObjectInterface* object = r->mpCasters[c];
            const EntryByObject key{object, 0};
            const EntryByObject* it = std::lower_bound(index, index + item->mObjectCount, key, less);
            // lower_bound gives the first entry not below the key: with A and C indexed, searching
            // B lands on C, so the pointer must be compared too. Casters absent from this item are
            // passed over.
            if (it == index + item->mObjectCount || it->mpObject != object) continue;
            AppendObjectView(&item->mpObjects[it->mIndex].mViews, r->mpShadowView, heap);
            item->mbViewListsStarted = true;
            // Counts only casters found in the item, so it can stay below mCasterCount.
            ++r->mCasterViews;
            ++given;
        }
    }
    return given;
}

void LightShadowServices::ReadRenderSettings(LightShadowBuildArgs& args) {
    // Bit 0 keeps casters' depth ranges as fitted, bit 4 fades between
    // cascades.
    args.mRenderFeatures = RenderDevice::GetDeviceFlags();
    // Effect 65 needs a configuration above the lowest level with its
    // shadows switched on.
    args.mbShadowSetting = RenderConfig::AreShadowsEnabled();
}

LightShadowFrame* LightShadowServices::BuildLightShadowPasses(RenderView* view, RenderTargetRegistry* registry,
                                                              Scene* scene, Camera* camera, RenderFrame* frame,
                                                              int32_t quality, SceneRenderItem* item) {
    LinearHeap* heap = view ? view->mpHeap : nullptr;
    // Tested before allocating, so a scene without such a light takes nothing from the heap.
    if (!heap || !scene || !camera || !HasShadowLight(scene)) return nullptr;
    LightShadowFrame* shadows = heap->New<LightShadowFrame>();
    if (!shadows) return nullptr;
    shadows->mpScene = scene;
    shadows->mpRegistry = registry;
    shadows->mQualityLevel = quality;
    LightShadowBuildArgs args;
    args.mpScene = scene;
    args.mpView = view;
    args.mpRegistry = registry;
    args.mpHeap = heap;
    args.mpFrame = frame;
    args.mpCamera = camera;
    args.mQualityLevel = quality;
    ReadRenderSettings(args);
    if (!LightShadowBuilder::BuildLightShadowPasses(*shadows, args)) return nullptr;
    DeferredLightPasses::SetDeferredLightsPresent(true);
    // A null item just adds no views; the frame is still returned.
    AddMapViewsToCasters(*shadows, item, heap);
    return shadows;
}
