// The scene's shadow resources for the programs that receive the local
// lights' shadows: one parameter group on the scene's parameter list; the
// deferred-shadow list and channels of the lower qualities.
#include <algorithm>

#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/k7effectparameterlist.h"
#include "gameengine/render/k7renderresource.h"
#include "gameengine/render/k7texture.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadowatlas.h"
#include "gameengine/render/renderframeviews.h"
#include "gameengine/render/renderview.h"

namespace {

constexpr uint32_t kStaticShadowVolumeParameter = 102;  // Sampler_sStaticShadowVolume

}  // namespace

K7EffectParameterGroup* LightScene::AddSceneShadowParameters() {
    RenderSceneData* scene = sceneRenderData;
    LinearHeap* heap = scene && scene->mpHeap ? scene->mpHeap : mpHeap;
    if (!scene || !heap) return nullptr;
    auto* volume = static_cast<K7Texture*>(staticShadowVolumeTexture);
    K7EffectParameterMask mask;
    if (shadowAtlasTarget >= 0) mask.Set(kShadowAtlasParameter);
    if (volume) mask.Set(kStaticShadowVolumeParameter);
    if (shadowAtlasTarget < 0 && !volume) return nullptr;
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (!group) return nullptr;
    // The atlas is the frame's own target (its uses are its passes').
    if (shadowAtlasTarget >= 0)
        group->SetRenderTarget(kShadowAtlasParameter, shadowAtlasTarget, false, ZeroResourceView());
    if (volume) {
        group->SetTexture(kStaticShadowVolumeParameter, volume, ZeroResourceView());
        K7RenderResource::TouchInFrame(volume, GetRenderFrame());
    }
    scene->mParameters.AddGroupWithMask(heap, group, mask);
    return group;
}
