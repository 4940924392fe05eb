// FillLightsBuffer: the frame's visible point and spot lights packed into the scene's lights buffer, bound by BindLightScene.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"

// The scene's lights buffer: every visible point and spot light of the
// frame packed into entry i of the five 256-entry arrays of a
// BufferLightEnvData_High block (LOD index 0) or _Medium block (LOD index 1),
// which the light clustering and the deferred lighting read; no buffer at
// the other LOD indexes. The buffer is kept while the LOD index stays and
// bound, with the frame's shadow atlas, on the light scene's scene
// parameters.

LightInstanceParams VisibleLightParams(const EnvironmentLight& light) {
    LightInstanceParams p;
    p.mKind = light.mType;
    p.mPosition = light.mWorldTransform.mTrans;
    const Vector3 axis = Vector3(0.0f, 0.0f, 1.0f) * light.mWorldTransform.mRot;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    p.mDirection = length > 1e-10f ? axis * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
    p.mColor = light.mColor;
    p.mIntensity = light.mIntensity;
    p.mIntensityScale = light.mIntensityDimmer;
    p.mDiffuseIntensity = light.mIntensityDiffuse;
    p.mSpecularIntensity = light.mIntensitySpecular;
    p.mWrap = light.mWrap;
    p.mRange = light.mRadius;
    p.mPositionValue = light.mDistanceFalloff;
    const Vector2 cone = GetSpotConeCosines(light.GetDesc());
    p.mConeTerms[0] = cone.x;
    p.mConeTerms[1] = std::min(cone.y, 65000.0f);  // within a half's range
    p.mShadowSoftness = light.mShadowSoftness;
    return p;
}

void PackVisibleLight(uint32_t* arrays, uint32_t slot, int32_t level, const EnvironmentLight& light,
                      const VisibleLightShadow* shadow, int32_t stationaryChannel, int32_t deferredChannel) {
    if (!arrays || slot >= uint32_t(VisibleLightRules::kMaxLights)) return;
    LightInstanceParams p = VisibleLightParams(light);
    EnvLightShadowRecord record;
    EnvLightShadowInput input;
    // The shadow goes in only when its map is usable: visible and placed.
    const EnvLightShadowCacheEntry* state = shadow ? shadow->mpState : nullptr;
    if (state && state->mSettings.mbVisible && state->mSlot.IsAllocated()) {
        record.mLayer = uint8_t(std::min<uint32_t>(state->mSlot.mLayer, 254u));
        record.mBits[0] = state->mSlot.mX;
        record.mBits[1] = state->mSlot.mY;
        record.mBits[2] = state->mSlot.mLevel + 1u;
        input.mpRecord = &record;
        input.mpMatrices = shadow->mMatrices;
        // The block as the part of its page the receivers read.
        const Vector2 offset = state->mSlot.GetUVOffset();
        const float scale = state->mSlot.GetUVScale();
        input.mViewport = Vector4(offset.x, offset.y, scale, scale);
        p.mbCastsShadows = true;
    }
    // The cameras' clips, from which the receivers rebuild the map's depth.
    if (shadow && shadow->mpCameras && shadow->mCameraCount > 0) {
        input.mNearClip = shadow->mpCameras[0].GetNearClip();
        input.mFarClip = shadow->mpCameras[0].GetFarClip();
    }
    // A precomputed shadow map is read through the light's own matrices.
    if (shadow && shadow->mBakedShadowIndex >= 0) {
        input.mShadowIndex = shadow->mBakedShadowIndex;
        if (shadow->mCameraCount > 0) input.mpMatrices = shadow->mMatrices;
        p.mbCastsShadows = true;
    }
    PackEnvLightData(arrays, slot, level, p, input, 1.0f);
    // The colour entry's last word: the baked stationary channel and the
    // deferred channel, a byte each (255 none).
    auto byte = [](int32_t v) { return v >= 0 && v < 255 ? uint32_t(v) : 255u; };
    arrays[2048 + slot * 4 + 3] = byte(stationaryChannel) | byte(deferredChannel) << 8;
}

int32_t LightManager::FillLightsBuffer(LightScene& ls) {
    const int32_t count = std::clamp(ls.visibleLightCount, 0, int32_t(VisibleLightRules::kMaxLights));
    if (count <= 0) return 0;
    const int32_t kind = VisibleLightRules::LightsBufferKind(ls.lodIndex);
    if (!lightsBuffer || lightsBufferLOD != ls.lodIndex) {
        if (lightsBuffer) lightsBuffer->ModifyRefCount(-1);
        lightsBuffer = nullptr;
        lightsBufferLOD = ls.lodIndex;
        if (kind >= 0) {
            lightsBuffer = new K7EffectParameterBuffer;
            lightsBuffer->ModifyRefCount(1);
            lightsBuffer->Configure(K7EffectParameterTable::GetEntry(uint32_t(kind)).mSize,
                                    K7EffectParameterBuffer::eUsage_Dynamic);
        }
    }
    if (!lightsBuffer) return 0;
    const uint32_t words = lightsBuffer->GetSize();
    RenderFrame* frame = ls.GetRenderFrame();
    auto* arrays = frame ? static_cast<uint32_t*>(frame->AllocateResourceUpdate(lightsBuffer, 0, words * 4, -1))
                         : nullptr;
    // Without a frame the words go to the heap, where the tests read them.
    if (!arrays && ls.mpHeap) arrays = static_cast<uint32_t*>(ls.mpHeap->Alloc(size_t(words) * 4, 16));
    ls.lightsWords = arrays;
    if (arrays) {
        std::memset(arrays, 0, size_t(words) * 4);
        for (int32_t i = 0; i < count; ++i) {
            const EnvironmentLight* l = ls.visibleLights[i];
            if (!l) continue;
            const int32_t stationary = l->mMobility == eLightEnvMobility_Stationary
                                           ? l->mInternalData.mStationaryLightIndex
                                           : -1;
            const VisibleLightShadow* shadow = ls.visibleShadows ? &ls.visibleShadows[i] : nullptr;
            // The deferred channel the light took (its baked shadow layer for a stationary light).
            const int32_t channel = shadow ? shadow->mChannel : -1;
            PackVisibleLight(arrays, uint32_t(i), ls.qualityLevel, *l, shadow, stationary, channel);
        }
    }
    return count;
}

void LightManager::BindLightScene(LightScene& ls) {
    LinearHeap* heap = ls.mpHeap;
    if (!heap) return;
    const int32_t kind = VisibleLightRules::LightsBufferKind(ls.lodIndex);
    const bool lights = ls.visibleLightCount > 0 && lightsBuffer && kind >= 0 && lightsBufferLOD == ls.lodIndex;
    const bool atlas = ls.shadowAtlasTarget >= 0;
    if (!lights && !atlas) return;
    K7EffectParameterMask mask;
    if (lights) mask.Set(uint32_t(kind));
    if (atlas) mask.Set(kShadowAtlasParameter);
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (!group) return;
    if (lights) group->SetBuffer(uint32_t(kind), lightsBuffer, 0);
    if (atlas) group->SetRenderTarget(kShadowAtlasParameter, ls.shadowAtlasTarget, false, ZeroResourceView());
    ls.sceneParameters.AddGroupSettingIds(heap, group);
    // At level 0 the Main draws read the lights' maps in the atlas: their
    // passes hold it, so that it is not given up after the shadow views.
    if (atlas && lights && ls.qualityLevel == 0)
        for (int32_t v = 0; v < ls.viewCount; ++v)
            HoldTargetForMainPasses(ls.views[v].mpView, ls.targets, ls.shadowAtlasTarget);
}
