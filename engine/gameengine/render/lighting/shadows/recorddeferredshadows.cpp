// RecordDeferredShadows: RenderLighting's shadow step, with RenderShadowMaps, AddToDeferredShadowList and ApplyDeferredShadows.
#include <algorithm>
#include <cmath>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/keylightrecording.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowcamerafit.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

// Deferred shadows: RenderLighting's shadow step (the traced shadows, the
// "Deferred Shadows" and "Deferred Modulated Shadows" views and what draws
// into them), the key light's cached static map and per-frame dynamic map
// of level 1 applied in three distance slices, and the point and spot
// lights of the deferred-shadow list marked and applied through their
// volumes at levels 2 and 3.

using namespace KeyLightShadows;

namespace {

// A caster's key in the static map's list: its two sort keys.
uint64_t StaticKey(const ShadowCaster& c) { return uint64_t(c.mSortKeys[0]) | (uint64_t(c.mSortKeys[1]) << 32); }

}  // namespace

void LightManager::RecordDeferredShadows(LightScene& ls) {
    const bool shadows = RenderConfig::GetShadowQuality() != 0 && ls.qualityLevel != 4;
    FrameContext fc;
    if (!shadows || !GetFrameContext(ls, fc)) return;
    if (ls.qualityLevel <= 1 && ls.tracedShadowsWanted) RenderRayTracedShadows(ls);
    // The "Deferred Shadows" and "Deferred Modulated Shadows" views, each
    // with its pass of that name, under the main view, work or none.
    DeferredShadowView(ls, false);
    DeferredShadowView(ls, true);
    if (ls.qualityLevel == 2 || ls.qualityLevel == 3) ApplyDeferredShadows(ls);
    // Level 0's cascades, computed on the GPU ahead of this, are applied into
    // the deferred-shadow target as well: the level's Main programs read the
    // key light's shadow from it.
    if (ls.qualityLevel != 0 && !RenderConfig::IsDeferredShadowKind(ls.qualityLevel)) return;
    for (int32_t k = 0; k < ls.keyLightCount; ++k) {
        if (!ls.keyLights[k].mpShadowData) continue;
        if (ls.qualityLevel == 1)
            RenderShadowMaps(ls, k);
        else
            ApplyKeyLightCascades(ls, k);
    }
}

// ---- level 1: the static and dynamic maps -------------------------------------------------

void LightManager::RenderShadowMaps(LightScene& ls, int32_t index) {
    if (index < 0 || index >= ls.keyLightCount) return;
    KeyLightRecord& record = ls.keyLights[index];
    EnvLightCascadeCacheEntry* data = record.mpShadowData;
    EnvironmentLight* light = record.mpLight;
    FrameContext fc;
    if (!data || !light || !GetFrameContext(ls, fc) || !ls.targets) return;
    RenderFrame* frame = fc.mpFrame;
    K7EffectCacheProgram* mark = GetProgram(frame, "FX_Null", "LightManager");
    const uint32_t z = ls.shadowAtlasDesc.mSize ? ls.shadowAtlasDesc.mSize : 1024u;
    const int32_t format = ls.shadowAtlasDesc.mFormat >= 0 ? ls.shadowAtlasDesc.mFormat : eShadowAtlasFormat_Depth16;

    // The frame's atlas of the dynamic map.
    RenderTargetDesc atlasDesc;
    atlasDesc.mWidth = atlasDesc.mHeight = int32_t(z);
    atlasDesc.mUsage = format;
    atlasDesc.mTargetKind = 1;
    const int32_t atlas = RenderView::AddTransientTarget(ls.targets, atlasDesc);
    if (atlas >= 0) RenderView::SetTransientTargetName(ls.targets, atlas, "Shadow Atlas %s", LightName(light).c_str());
    record.mShadowTarget = atlas;

    // Distances: the dynamic maximum in place of the camera's far.
    const Scene* s = scene;
    const float dynamicMax = s ? s->mSettings.mLightEnvDynamicShadowMaxDistance : 0.0f;
    const float cameraFar = fc.mpCamera->GetFarClip();
    const float far0 = dynamicMax > 0.0f ? std::min(dynamicMax, cameraFar) : cameraFar;
    const Distances d = ShadowDistances(fc.mpCamera->GetNearClip(), far0, false,
                                        s ? s->mSettings.mLightEnvShadowMinDistance : 0.0f,
                                        s ? s->mSettings.mLightEnvShadowMaxDistance : 0.0f);
    const Vector3 lightPos = LightPosition(ls.shadowBoundsMin, ls.shadowBoundsMax, record.mDirection);

    // The dynamic map.
    Camera* dynamicCamera = ShadowCamera::MakeDirectionalShadowCamera(ls.mpHeap, *fc.mpCamera, lightPos,
                                                                      light->mWorldTransform.mRot, ls.shadowBoundsMin,
                                                                      ls.shadowBoundsMax, d.mNear, d.mFar);
    // Level 1 draws no cascades: its maps are the static and the dynamic one.
    RecordKeyLightShadow(light, 0, d.mFar, dynamicCamera, fc.mpCamera, fc.mpMainView->mFrameNumber);
    RenderView* dynamicView = nullptr;
    RenderView* parent = ls.envLightShadowView ? ls.envLightShadowView : fc.mpMainView;
    const uint8_t childFlags[3] = {0, 0, 0};
    if (dynamicCamera && atlas >= 0) {
        RenderViewParams vp;
        vp.mpCamera = dynamicCamera;
        vp.mKind = eRenderView_Light;
        vp.mpOcclusionSet =
            ShadowCullingSet(ls, dynamicCamera, RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel));
        dynamicView = parent->AddChildView(childFlags, vp);
        if (dynamicView) {
            dynamicView->SetName("Dynamic ShadowMap %s", LightName(light).c_str());
            RenderPassParams p;
            p.mPassId = kShadowFacePassId;
            p.mTargets.SetDepth(atlas);
            p.mbClearDepth = 1;
            if (RenderPass* pass = dynamicView->AddPass(p, ls.targets)) pass->SetName("Dynamic ShadowMap Pass");
        }
    }

    // The casters: static ones counted as cached (the static map holds
    // them) or new, growing the static box. While the frame lists them as
    // the map's frame did, each is the next key of that order; after the
    // first difference each is searched for.
    std::vector<int32_t> statics;
    statics.reserve(size_t(std::max(ls.casterCount, 0)));
    uint32_t cachedCount = 0, newCount = 0;
    size_t inOrder = 0;
    bool sameOrder = true;
    Vector3 boxMin(3.4e38f, 3.4e38f, 3.4e38f), boxMax(-3.4e38f, -3.4e38f, -3.4e38f);
    for (int32_t i = 0; i < ls.casterCount; ++i) {
        if (!CastsForKeyLight(ls, i, *light, record.mEntry)) continue;
        const ShadowCaster& c = ls.casters[i];
        if (c.mFlags & (eShadowCaster_Static | eShadowCaster_StaticAlt)) {
            const uint64_t key = StaticKey(c);
            bool held;
            if (sameOrder && inOrder < data->mCasterOrder.size() && data->mCasterOrder[inOrder] == key) {
                held = true;
                ++inOrder;
            } else {
                sameOrder = false;
                held = std::binary_search(data->mCasters.begin(), data->mCasters.end(), key);
            }
            ++(held ? cachedCount : newCount);
            statics.push_back(i);
            boxMin = Vector3(std::min(boxMin.x, c.mCornersMin.x), std::min(boxMin.y, c.mCornersMin.y),
                             std::min(boxMin.z, c.mCornersMin.z));
            boxMax = Vector3(std::max(boxMax.x, c.mCornersMax.x), std::max(boxMax.y, c.mCornersMax.y),
                             std::max(boxMax.z, c.mCornersMax.z));
        }
        if (dynamicView) AddQueriedCasterView(ls, i, dynamicView);
    }
    const bool anyStatic = !statics.empty();
    if (s) ClampToStaticBounds(boxMin, boxMax, s->mSettings.mLightStaticShadowBoundsMin, s->mSettings.mLightStaticShadowBoundsMax);

    Camera* staticCamera = nullptr;
    if (anyStatic && ls.mpHeap) {
        staticCamera = ls.mpHeap->New<Camera>();
        if (staticCamera && !ShadowCameraFit::FitShadowCameraToCorners(*staticCamera, lightPos,
                                                                      light->mWorldTransform.mRot, boxMin, boxMax))
            staticCamera = nullptr;
    }

    // The static map, re-rendered only when its casters or their box change.
    const uint32_t staticSize = 4 * z;
    StaticMapState kept;
    kept.mSize = data->mStaticSize;
    kept.mMin = data->mStaticMin;
    kept.mMax = data->mStaticMax;
    kept.mKeptCount = uint32_t(data->mCasters.size());
    if (StaticMapNeedsRender(kept, staticSize, newCount != 0, cachedCount, boxMin, boxMax)) {
        data->mCasters.clear();
        data->mCasterOrder.clear();
        if (!staticCamera || data->mStaticSize != staticSize) {
            K7RenderResource::DestroyAndClear(data->mpResource);
            data->mStaticSize = 0;
        }
        if (staticCamera) {
            RenderTargetDesc t;
            t.mWidth = t.mHeight = int32_t(staticSize);
            t.mUsage = eShadowAtlasFormat_Depth16;
            t.mTargetKind = 1;
            if (!data->mpResource) {
                data->mpResource = new K7Texture();
                data->mpResource->SetName("StaticShadowMap");
                data->mpResource->CreateRenderTargetFromDesc(t);
            }
            data->mStaticSize = staticSize;
            data->mStaticMin = boxMin;
            data->mStaticMax = boxMax;
            const int32_t id = ls.targets->AddExternalTransientTarget(frame, data->mpResource, t);
            if (id >= 0) RenderView::SetTransientTargetName(ls.targets, id, "Static ShadowMap %s", LightName(light).c_str());
            RenderViewParams vp;
            vp.mpCamera = staticCamera;
            vp.mKind = eRenderView_Light;
            // The static map keeps every caster it holds: its culling set has no threshold.
            vp.mpOcclusionSet = ShadowCullingSet(ls, staticCamera, 0.0f);
            RenderView* staticView = parent->AddChildView(childFlags, vp);
            if (staticView) {
                staticView->SetName("Static ShadowMap %s", LightName(light).c_str());
                RenderPassParams p;
                p.mPassId = kShadowFacePassId;
                p.mTargets.SetDepth(id);
                p.mbClearDepth = 1;
                if (RenderPass* pass = staticView->AddPass(p, ls.targets)) pass->SetName("Static ShadowMap Pass");
            }
            for (int32_t i : statics) {
                if (staticView) AddQueriedCasterView(ls, i, staticView);
                data->mCasterOrder.push_back(StaticKey(ls.casters[i]));
            }
            data->mCasters = data->mCasterOrder;
            std::sort(data->mCasters.begin(), data->mCasters.end());
            ++ls.shadowMapsRendered;
        }
    }
    if (!staticCamera && !anyStatic) K7RenderResource::DestroyAndClear(data->mpResource), data->mStaticSize = 0;

    // Three slices onto the deferred-shadow target.
    RenderView* view = nullptr;  // taken (or made) at the first slice drawn
    const bool lowRes = RenderConfig::IsFeatureEnabled(eFeature_LowResLight);
    const Slices slices = DeferredSlices(cameraFar, d.mNear, d.mFar);
    const float bias = light->mShadowDepthBias * 0.01f;
    Matrix4 staticMatrix, dynamicMatrix;
    const Matrix4 inverseView = fc.mpCamera->GetViewMatrix().Inverse();
    if (staticCamera) ShadowCamera::ShadowMatrix(staticMatrix, *staticCamera, bias), staticMatrix = inverseView * staticMatrix;
    if (dynamicCamera) ShadowCamera::ShadowMatrix(dynamicMatrix, *dynamicCamera, bias), dynamicMatrix = inverseView * dynamicMatrix;
    bool marked = false;
    for (int32_t slice = 0; slice < 3; ++slice) {
        const bool needStatic = slice <= 1, needDynamic = slice >= 1;
        if ((needStatic && (!staticCamera || !data->mpResource)) || (needDynamic && !dynamicCamera)) continue;
        if (!marked) {
            marked = true;
            if (!(view = DeferredShadowView(ls, false))) return;
            AddKeyShadowMarkPass(ls, view, false, LightName(light), mark, KeyMarkState(fc.mbReversed, false),
                                 eRenderTargetID_GBuffer0);
        }
        RenderPass* apply = AddKeyShadowApplyPass(ls, view, false, LightName(light), slice, eRenderTargetID_GBuffer0);
        if (!apply) continue;
        // The slices that read the dynamic map hold the frame's atlas until
        // they ran: without the use its texture went back to the pool after
        // the map's pass, and the slice read an empty map.
        if (needDynamic) apply->AddTargetDependency(ls.targets, atlas);
        uint32_t ids[5] = {eParam_ShadowIndex};
        int32_t count = 1;
        if (slice == 1) ids[count++] = eParam_StaticShadow;
        if (lowRes) ids[count++] = eParam_LinearDepth, ids[count++] = eParam_GBuffer0;
        float* block = nullptr;
        K7EffectParameterGroup* group = MakeGroup(frame, ids, count, &block);
        if (group) {
            if (slice == 0)
                group->SetTexture(eParam_ShadowIndex, data->mpResource, ZeroResourceView());
            else
                group->SetRenderTarget(eParam_ShadowIndex, atlas, false, ZeroResourceView());
            if (slice == 1) group->SetTexture(eParam_StaticShadow, data->mpResource, ZeroResourceView());
            if (lowRes) {
                group->SetRenderTarget(eParam_LinearDepth, eRenderTargetID_LinearDepthQuarter, false, ZeroResourceView());
                group->SetRenderTarget(eParam_GBuffer0, eRenderTargetID_GBuffer0Quarter, false, ZeroResourceView());
            }
            if (frame) group->MarkResourcesUsed(frame);
        }
        if (block) {
            // The slice's range as view distances, as the cascades of levels 2
            // and 3 give theirs: the apply program keeps only the pixels whose
            // linear depth lies in it. The near end stays above 0.
            const SliceRange range = DeferredSliceRange(slices, slice);
            block[eShadow_MinDepth] = range.mNear;
            block[eShadow_MaxDepth] = range.mFar;
            block[eShadow_FilterRadius] = 10.0f * light->mShadowSoftness;
            block[eShadow_MapResolution] = float(z);
            block[eShadow_MapInvResolution] = 1.0f / float(z);
            WriteMatrix(block + eShadow_Matrix0, slice == 0 ? staticMatrix : dynamicMatrix);
            WriteMatrix(block + eShadow_Matrix0 + 16, staticMatrix);
        }
        K7RenderStateBlock state = KeyApplyState(fc.mbReversed, false, kKeyLightShadowChannel);
        AddFullScreenDraw(apply,
                          GetProgram(frame, slice == 1 ? "EnvLightShadowApply_DirectionalBlend"
                                                       : "EnvLightShadowApply_Directional",
                                     "LightManager"),
                          group, state);
        ls.deferredShadowWork = true;
    }
}

// ---- levels 2 and 3: the local lights' volumes --------------------------------------------

void KeyLightShadows::FillLocalShadowBlock(float* b, const EnvironmentLight& light, uint32_t size, uint32_t layer,
                                           const Matrix4* matrices, int32_t count, const Matrix4& inverseView) {
    if (!b) return;
    const bool spot = light.mType == eLightEnvType_Spot;
    const Vector3 pos = light.mWorldTransform.mTrans;
    b[eShadow_Position] = pos.x, b[eShadow_Position + 1] = pos.y, b[eShadow_Position + 2] = pos.z;
    if (spot) {
        Vector3 dir = Vector3(0.0f, 0.0f, 1.0f) * light.mWorldTransform.mRot;
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (len > 0.0f) dir = dir * (1.0f / len);
        b[eShadow_Direction] = dir.x, b[eShadow_Direction + 1] = dir.y, b[eShadow_Direction + 2] = dir.z;
        b[eShadow_CosOuterAngle] = std::cos(light.mSpotAngleOuter * 0.5f);
        b[eShadow_SinOuterAngle] = std::sin(light.mSpotAngleOuter * 0.5f);
    }
    b[eShadow_InvRadius] = light.mRadius > 0.0f ? 1.0f / light.mRadius : 0.0f;
    b[eShadow_FilterRadius] = 2.0f * light.mShadowSoftness;
    b[eShadow_MapResolution] = float(size);
    b[eShadow_MapInvResolution] = size ? 1.0f / float(size) : 0.0f;
    PutArrayIndex(b, layer);
    for (int32_t c = 0; matrices && c < count && c < 4; ++c) WriteMatrix(b + eShadow_Matrix0 + 16 * c, inverseView * matrices[c]);
}

bool LightManager::AddToDeferredShadowList(LightScene& ls, int32_t index) {
    if (index < 0 || index >= ls.visibleLightCount || !ls.visibleShadows || !ls.visibleLights[index]) return false;
    EnvironmentLight* light = ls.visibleLights[index];
    VisibleLightShadow& shadow = ls.visibleShadows[index];
    if (ls.qualityLevel == 2 && shadow.mChannel >= 0) {
        // A stationary light's baked shadow layer is its channel already.
    } else if (ls.qualityLevel == 2) {
        const EnvLightDesc desc = light->GetDesc();
        const int32_t channels = std::min<int32_t>(int32_t(ls.deferredChannelCount), kLightSceneChannelCount);
        int32_t chosen = -1;
        for (int32_t c = 0; c < channels && chosen < 0; ++c) {
            if (ls.channels[c].mGroupMask & light->mGroups.mFlags.mFlags) continue;
            bool overlaps = false;
            for (int32_t j = ls.channels[c].mHead; j >= 0 && !overlaps; j = ls.visibleShadows[j].mChannelNext)
                overlaps = LightsOverlap(desc, ls.visibleLights[j]->GetDesc());
            if (!overlaps) chosen = c;
        }
        if (chosen < 0) return false;
        shadow.mChannel = chosen;
        shadow.mChannelNext = ls.channels[chosen].mHead;
        ls.channels[chosen].mHead = index;
    } else if (ls.qualityLevel == 3) {
        // A light without a precomputed shadow map needs its block of the atlas.
        if (shadow.mBakedShadowIndex < 0 && (!shadow.mpState || !shadow.mpState->mSlot.IsAllocated())) return false;
    } else {
        return false;
    }
    shadow.mDeferredNext = ls.deferredShadowHead;
    ls.deferredShadowHead = index;
    ++ls.deferredShadowCount;
    return true;
}

void LightManager::ApplyDeferredShadows(LightScene& ls) {
    FrameContext fc;
    if (!GetFrameContext(ls, fc) || !ls.visibleShadows) return;
    RenderFrame* frame = fc.mpFrame;
    const bool hiStencil = RenderConfig::IsFeatureEnabled(eFeature_HiStencilShadow);
    const int32_t gbuffer = ls.qualityLevel == 3 ? eRenderTargetID_GBuffer1 : eRenderTargetID_GBuffer0;
    const Matrix4 view = fc.mpCamera->GetViewMatrix();
    const Matrix4 inverseView = view.Inverse();
    const float cameraNear = fc.mpCamera->GetNearClip();
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel);
    int32_t guard = 0;
    for (int32_t i = ls.deferredShadowHead; i >= 0 && i < ls.visibleLightCount && guard < ls.visibleLightCount;
         i = ls.visibleShadows[i].mDeferredNext, ++guard) {
        EnvironmentLight* light = ls.visibleLights[i];
        VisibleLightShadow& shadow = ls.visibleShadows[i];
        if (!light) continue;
        const String lightName = LightName(light);
        const bool modulated = IsModulatedShadow(ls, *light);
        RenderView* target = DeferredShadowView(ls, modulated);
        if (!target) continue;
        const bool mainTargets = modulated && RenderDevice::GetTierForKind(ls.qualityLevel) == 3;
        const bool inside = CameraInsideVolume(cameraNear, (light->mWorldTransform.mTrans * view).z, light->mRadius);

        // The shadow index: drawn now at level 2, the atlas page at level 3.
        int32_t shadowIndex = -1;
        int32_t layer = 0;
        const uint32_t size = ls.shadowAtlasDesc.mSize ? ls.shadowAtlasDesc.mSize : 512u;
        if (ls.qualityLevel == 2 && shadow.mCameraCount > 0 && ls.envLightShadowView) {
            Camera* cameras[4] = {};
            for (int32_t c = 0; c < shadow.mCameraCount && c < 4; ++c) cameras[c] = &shadow.mpCameras[c];
            RenderView* faces[4] = {};
            shadowIndex = ls.RenderShadowMapView(ls.envLightShadowView, frame, shadow.mCasters, cameras,
                                                 shadow.mCameraCount, size, lightName.c_str(), faces);
            // Each face's draws ask a culling set of its camera (the level's threshold).
            for (int32_t f = 0; f < shadow.mCameraCount && f < 4; ++f)
                if (faces[f]) faces[f]->mParams.mpOcclusionSet = ShadowCullingSet(ls, cameras[f], threshold);
        } else if (ls.qualityLevel == 3 && shadow.mpState && shadow.mpState->mSlot.IsAllocated()) {
            shadowIndex = ls.shadowAtlasTarget;
            layer = shadow.mpState->mSlot.mLayer;
        }

        RenderPassParams p;
        SetShadowPassTargets(ls, p, modulated);
        if (!mainTargets) p.mTargets.SetDepth(eRenderTargetID_DepthBuffer);
        const bool spot = light->mType == eLightEnvType_Spot;
        // Its volume: a sphere of 1.05 x range, a cone for a spot light.
        const LightVolume volume = LocalLightVolume(*light);
        auto fill = [&](float* b) {
            FillLocalShadowBlock(b, *light, size, uint32_t(layer), shadow.mMatrices, shadow.mCameraCount, inverseView);
        };
        if (RenderPass* markPass = target->AddPass(p, ls.targets)) {
            markPass->SetName("Apply Stencil Mark %s", LightName(light).c_str());
            markPass->AddTargetDependency(ls.targets, eRenderTargetID_LinearDepth);
            markPass->AddTargetDependency(ls.targets, gbuffer);
            float* block = nullptr;
            K7EffectParameterGroup* g = MakeGroup(frame, nullptr, 0, &block);
            fill(block);
            AddLightVolumeDraw(markPass,
                               GetProgram(frame, spot ? "EnvLightShadowMark_Spot" : "EnvLightShadowMark_Point",
                                          "LightManager"),
                               g, VolumeMarkState(fc.mbReversed, hiStencil), volume);
            ls.deferredShadowWork = true;
        }
        if (shadowIndex < 0) continue;
        RenderPassParams ap = p;
        ap.mbClearColor = 0;
        ap.mbClearWhenTargetsChange = 0;
        RenderPass* apply = target->AddPass(ap, ls.targets);
        if (!apply) continue;
        apply->SetName("Apply Deferred Shadow %s", LightName(light).c_str());
        apply->AddTargetDependency(ls.targets, eRenderTargetID_LinearDepth);
        apply->AddTargetDependency(ls.targets, gbuffer);
        apply->AddTargetDependency(ls.targets, shadowIndex);
        const uint32_t ids[1] = {eParam_ShadowIndex};
        float* block = nullptr;
        K7EffectParameterGroup* g = MakeGroup(frame, ids, 1, &block);
        const int32_t channel = std::max(shadow.mChannel, 0);  // level 3 lights keep none: the first
        K7RenderStateBlock applyState = VolumeApplyState(inside, hiStencil, channel);
        SetShadowBlend(ls, applyState, channel, modulated);
        if (g) g->SetRenderTarget(eParam_ShadowIndex, shadowIndex, false, ZeroResourceView());
        fill(block);
        // The program by the light's flags: modulated, its tile's entry, a baked shadow present
        // (the frame's static shadow volume under baked lighting, for a light that does not move).
        const bool baked = ls.bakedLighting && ls.staticShadowVolumeTexture && light->mMobility != eLightEnvMobility_Moveable;
        const uint32_t flags = ShadowProgramFlags(modulated, ls.FindGroupIndex(light->GetTile()), ls.envEntryCount, baked);
        AddLightVolumeDraw(apply,
                           GetShadowProgram(frame, spot ? "EnvLightShadowApply_Spot" : "EnvLightShadowApply_Point",
                                            "LightManager", flags),
                           g, applyState, volume);
    }
}
