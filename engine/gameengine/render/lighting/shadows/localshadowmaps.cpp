// A light's shadow maps drawn apart from the atlas and, at the highest
// quality, converted into it: the static casters into the light's static
// map (kept between updates by stationary and moveable lights, redrawn only
// when their set changes), the dynamic ones into a transient map, and both
// turned into packed EVSM moments written into the light's block of the
// single-channel atlas.
#include <algorithm>
#include <cmath>

#include "gameengine/render/draw/mipgeneration.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/k7texturebase.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowmap.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/camera.h"

namespace {

constexpr int32_t kLocalShadowViewKind = 2;  // the shadow views' kind

// A light's own depth map in the shadow depth format, cleared to the far
// depth: one slice of an array where the conversion reads it, else a plain
// 2D map (which the static copy reads).
RenderTargetDesc LocalShadowMapDesc(int32_t resolution, int32_t layout = eTextureLayout_2DArray) {
    RenderTargetDesc d;
    d.mTargetKind = layout == eTextureLayout_2DArray ? 2 : 1;
    d.mWidth = d.mHeight = resolution;
    d.mArraySize = 1;
    d.mLayout = layout;
    d.mUsage = eShadowAtlasFormat_Depth16;
    d.mClearDepth = 1.0f;
    return d;
}

bool HasStaticCasters(const ShadowCasterLists& l) {
    return l.mCounts[ShadowCasterLists::eStaticNew] + l.mCounts[ShadowCasterLists::eStaticCached] != 0;
}

bool HasDynamicCasters(const ShadowCasterLists& l) {
    return l.mCounts[ShadowCasterLists::eDynamicNew] + l.mCounts[ShadowCasterLists::eDynamicCached] != 0;
}

}  // namespace

K7Texture* LightScene::KeepStaticShadowMap(EnvLightShadowCacheEntry& state, int32_t resolution, int32_t layout) {
    K7Texture* texture = state.mpStaticShadow;
    if (texture && texture->IsCreated() && uint32_t(texture->mWidth) == uint32_t(resolution) &&
        texture->mTextureLayout == layout)
        return texture;
    state.DestroyStaticShadow();
    state.mLocalCache.mbHasStaticMap = false;
    texture = new K7Texture();
    texture->mImportName = "StaticShadowMap";
    state.mpStaticShadow = texture;
    if (!texture->CreateRenderTargetFromDesc(LocalShadowMapDesc(resolution, layout))) return nullptr;
    return texture;
}

bool LightScene::RenderKeptStaticShadowMaps(int32_t index, float region[4]) {
    if (index < 0 || index >= visibleLightCount || !visibleShadows) return false;
    VisibleLightShadow& shadow = visibleShadows[index];
    EnvLightShadowCacheEntry* state = shadow.mpState;
    EnvironmentLight* light = visibleLights[index];
    if (!state || !state->mSlot.IsAllocated() || shadow.mCameraCount <= 0 || !targets) return false;
    if (light->mMobility != eLightEnvMobility_Stationary && light->mMobility != eLightEnvMobility_Moveable)
        return false;
    const ShadowCasterLists& lists = shadow.mCasters;
    if (!HasStaticCasters(lists)) return false;
    // A single-channel atlas (no depth arrays) takes the maps as colour.
    const bool depthToColor = shadowAtlasDesc.mFormat == eShadowAtlasFormat_R16;
    const int32_t resolution = int32_t(shadowAtlasDesc.mSize >> state->mSlot.mLevel);
    if (resolution <= 0) return false;
    K7Texture* kept = KeepStaticShadowMap(*state, resolution, eTextureLayout_2D);
    if (!kept) return false;  // drawn with the dynamic casters instead
    LocalShadowMapCache& cache = state->mLocalCache;
    RenderFrame* frame = GetRenderFrame();
    const String name = light->GetName();
    if (cache.mbStaticDirty || !cache.mbHasStaticMap) {
        const int32_t target =
            targets->AddExternalTransientTarget(frame, kept, LocalShadowMapDesc(resolution, eTextureLayout_2D));
        if (target < 0 || DrawLocalShadowMap(index, target, resolution, "EnvLight Static Shadow View", true) == 0)
            return false;
        cache.mbStaticDirty = false;
        cache.mbHasStaticMap = true;
    }
    const Vector2 offset = state->mSlot.GetUVOffset();
    region[0] = offset.x;
    region[1] = offset.y;
    region[2] = state->mSlot.GetUVScale();
    region[3] = region[2];
    // The block as the faces' viewport: its size, then its offset.
    const float block[4] = {region[2], region[3], region[0], region[1]};
    if (!HasDynamicCasters(lists)) {
        // The kept map alone into the block.
        const uint8_t childFlags[3] = {0, 0, 0};
        RenderView* copy = envLightShadowView->AddChildView(childFlags, RenderViewParams());
        if (!copy) return false;
        copy->SetName("EnvLight Copy Shadow View %s", name.c_str());
        if (!AddStaticShadowCopyPass(frame, targets, copy, kept, shadowAtlasTarget, int32_t(state->mSlot.mLayer),
                                     depthToColor, "EnvLight", name.c_str(), block))
            return false;
        shadow.mbDrawn = true;
        return true;
    }
    // The kept map copied into the block first, the dynamic casters over it.
    Camera* cameras[4] = {};
    for (int32_t i = 0; i < shadow.mCameraCount && i < 4; ++i) cameras[i] = &shadow.mpCameras[i];
    ShadowFaceViewRequest r;
    r.mpFrame = frame;
    r.mpRegistry = targets;
    r.mpParent = envLightShadowView;
    r.mViewKind = kLocalShadowViewKind;
    r.mpCameras = cameras;
    r.mFaceCount = uint32_t(shadow.mCameraCount);
    r.mTarget = shadowAtlasTarget;
    r.mSlice = int32_t(state->mSlot.mLayer);
    r.mSize = uint32_t(resolution);
    r.mpStaticSource = kept;
    r.mbDepthToColor = depthToColor;
    r.mpKind = "EnvLight Dynamic Shadow View";
    r.mpName = name.c_str();
    std::copy(block, block + 4, r.mRegion);
    RenderView* faces[4] = {};
    const uint32_t made = CreateShadowFaceViews(faces, r);
    if (made == 0) return false;
    AddCastersToFaceViews(lists, faces, made, false, true);
    shadow.mbDrawn = true;
    return true;
}

uint32_t LightScene::DrawLocalShadowMap(int32_t index, int32_t target, int32_t resolution, const char* kind,
                                        bool staticCasters) {
    VisibleLightShadow& shadow = visibleShadows[index];
    Camera* cameras[4] = {};
    for (int32_t i = 0; i < shadow.mCameraCount && i < 4; ++i) cameras[i] = &shadow.mpCameras[i];
    ShadowFaceViewRequest r;
    r.mpFrame = GetRenderFrame();
    r.mpRegistry = targets;
    r.mpParent = envLightShadowView;
    r.mViewKind = kLocalShadowViewKind;
    r.mpCameras = cameras;
    r.mFaceCount = uint32_t(shadow.mCameraCount);
    r.mTarget = target;
    r.mSlice = 0;
    r.mSize = uint32_t(resolution);
    r.mpKind = kind;
    const String name = visibleLights[index]->GetName();
    r.mpName = name.c_str();
    RenderView* faces[4] = {};
    const uint32_t made = CreateShadowFaceViews(faces, r);
    if (made != 0) AddCastersToFaceViews(shadow.mCasters, faces, made, staticCasters, !staticCasters);
    return made;
}

bool LightScene::RenderEVSMShadowMaps(int32_t index, float region[4]) {
    if (index < 0 || index >= visibleLightCount || !visibleShadows) return false;
    VisibleLightShadow& shadow = visibleShadows[index];
    EnvLightShadowCacheEntry* state = shadow.mpState;
    if (!state || !state->mSlot.IsAllocated() || shadow.mCameraCount <= 0) return false;
    if (!envLightShadowView || shadowAtlasTarget < 0 || !targets || shadowAtlasDesc.mSize == 0) return false;
    const Vector2 offset = state->mSlot.GetUVOffset();
    region[0] = offset.x;
    region[1] = offset.y;
    region[2] = state->mSlot.GetUVScale();
    region[3] = region[2];
    const float atlasSize = float(shadowAtlasDesc.mSize);
    const int32_t resolution = int32_t(std::lround(region[2] * atlasSize));
    if (resolution <= 0) return false;
    EnvironmentLight* light = visibleLights[index];
    const String name = light->GetName();
    LocalShadowMapCache& cache = state->mLocalCache;
    const ShadowCasterLists& lists = shadow.mCasters;
    RenderFrame* frame = GetRenderFrame();

    // The static map: a stationary or moveable light keeps it between
    // updates and redraws it only when its casters changed; a static
    // light's is drawn with the update.
    int32_t staticTarget = -1;
    if (HasStaticCasters(lists)) {
        const bool keeps = light->mMobility == eLightEnvMobility_Stationary ||
                           light->mMobility == eLightEnvMobility_Moveable;
        K7Texture* kept = keeps ? KeepStaticShadowMap(*state, resolution, eTextureLayout_2DArray) : nullptr;
        const RenderTargetDesc desc = LocalShadowMapDesc(resolution);
        bool redraw = true;
        if (kept) {
            staticTarget = targets->AddExternalTransientTarget(frame, kept, desc);
            redraw = cache.mbStaticDirty || !cache.mbHasStaticMap;
        } else {
            staticTarget = RenderView::AddTransientTarget(targets, desc);
            if (staticTarget >= 0) RenderView::SetTransientTargetName(targets, staticTarget, "Static Shadowmap");
        }
        if (staticTarget < 0) return false;
        if (redraw) {
            if (DrawLocalShadowMap(index, staticTarget, resolution, "EnvLight Static Shadow View", true) == 0)
                return false;
            cache.mbStaticDirty = false;
            cache.mbHasStaticMap = kept != nullptr;
        }
    }
    // The dynamic casters into their own map (also when there are none and
    // no static map either: the block then reads as unshadowed).
    int32_t dynamicTarget = -1;
    if (HasDynamicCasters(lists) || staticTarget < 0) {
        dynamicTarget = RenderView::AddTransientTarget(targets, LocalShadowMapDesc(resolution));
        if (dynamicTarget < 0) return false;
        RenderView::SetTransientTargetName(targets, dynamicTarget, "Dynamic ShadowMap %s", name.c_str());
        if (DrawLocalShadowMap(index, dynamicTarget, resolution, "EnvLight Dynamic Shadow View", false) == 0)
            return false;
    }
    // Both into the light's block of the atlas, after the faces.
    const uint8_t childFlags[3] = {0, 0, 0};
    RenderView* convert = envLightShadowView->AddChildView(childFlags, RenderViewParams());
    if (!convert) return false;
    convert->SetName("Convert Cached EVSM %s", name.c_str());
    EVSMOutputBlock block;
    block.mTarget = shadowAtlasTarget;
    block.mSlice = int32_t(state->mSlot.mLayer);
    block.mX = int32_t(std::lround(region[0] * atlasSize));
    block.mY = int32_t(std::lround(region[1] * atlasSize));
    const int32_t blur = LocalShadowMaps::BlurKind(cache.mSoftness);
    if (!LightScene::MakeEVSM(convert, targets, 0, blur, staticTarget, dynamicTarget, true, block, resolution,
                                   effectQuality)) {
        static bool logged = false;
        if (!logged) {
            RenderLog("local shadows: the EVSM conversion of \"%s\" could not be recorded (no program)", name.c_str());
            logged = true;
        }
    }
    shadow.mbDrawn = true;
    return true;
}

bool LightScene::GenerateShadowAtlasMips(RenderView* view, uint32_t page, const float (*regions)[4], int32_t count) {
    if (!shadowAtlasDesc.mbMips || shadowAtlasTarget < 0 || !view || !targets || !regions || count <= 0) return false;
    if (page >= shadowAtlasDesc.mCount) return false;
    return RenderUtility::GenerateAtlasRegionMips(view, targets, shadowAtlasTarget, int32_t(page), regions, count,
                                                  effectQuality);
}
