// The scene's shadow resources for the programs that receive the local
// lights' shadows: one parameter group on the scene's parameter list; the
// deferred-shadow list and channels of the lower qualities.
#include <algorithm>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

constexpr uint32_t kStaticShadowVolumeParameter = 102;  // Sampler_sStaticShadowVolume
constexpr uint32_t kCinematicShadowParameter = 44;     // sBufferCinLightShadowData
// The cinematic buffer: 256 32-bit words, shader-readable raw data, rewritten
// whole every frame; the rig table's 32 slots of two float4 fill it.
}  // namespace

K7EffectParameterGroup* LightScene::AddSceneShadowParameters() {
    RenderSceneData* scene = sceneRenderData;
    LinearHeap* heap = scene && scene->mpHeap ? scene->mpHeap : mpHeap;
    if (!scene || !heap) return nullptr;
    auto* volume = static_cast<K7Texture*>(staticShadowVolumeTexture);
    K7EffectParameterMask mask;
    if (shadowAtlasTarget >= 0) mask.Set(kShadowAtlasParameter);
    if (volume) mask.Set(kStaticShadowVolumeParameter);
    if (cinematicBuffer) mask.Set(kCinematicShadowParameter);
    if (shadowAtlasTarget < 0 && !volume && !cinematicBuffer) return nullptr;
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (!group) return nullptr;
    // The atlas is the frame's own target (its uses are its passes').
    if (shadowAtlasTarget >= 0)
        group->SetRenderTarget(kShadowAtlasParameter, shadowAtlasTarget, false, ZeroResourceView());
    if (cinematicBuffer) group->SetBufferWithDesc(kCinematicShadowParameter, cinematicBuffer, ZeroResourceView());
    if (volume) {
        group->SetTexture(kStaticShadowVolumeParameter, volume, ZeroResourceView());
        K7RenderResource::TouchInFrame(volume, GetRenderFrame());
    }
    scene->mParameters.AddGroupWithMask(heap, group, mask);
    return group;
}

int32_t LightScene::FindBakedShadowIndex(Symbol lightName) const {
    if (!bakedShadowMapNames || bakedShadowMapCount <= 0 || lightName.IsEmpty()) return -1;
    for (int32_t i = 0; i < bakedShadowMapCount; ++i)
        if (bakedShadowMapNames[i] == lightName) return i;
    return -1;
}

bool LightScene::LinkStationaryChannel(int32_t index) {
    if (index < 0 || index >= visibleLightCount || !visibleShadows || !visibleLights[index]) return false;
    const EnvironmentLight& light = *visibleLights[index];
    if (light.mMobility != eLightEnvMobility_Stationary || lodIndex < 0 || lodIndex >= 4) return false;
    const uint32_t layer = light.mInternalData.mEntryForQuality[lodIndex].mShadowLayer;
    if (layer >= uint32_t(kLightSceneChannelCount)) return false;  // -1: none
    VisibleLightShadow& shadow = visibleShadows[index];
    shadow.mChannel = int32_t(layer);
    shadow.mChannelNext = channels[layer].mHead;
    channels[layer].mHead = index;
    return true;
}
