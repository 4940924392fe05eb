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
#include "gameengine/scene/world/cameras/camera.h"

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

bool LightScene::RenderKeptStaticShadowMaps(const LocalShadowMapDraw& d) {
    EnvLightShadowCacheEntry* state = d.mpCache;
    const EnvironmentLight* light = d.mpLight;
    if (!state || !light || !d.mpLists || !state->mSlot.IsAllocated() || d.mCameraCount <= 0 || !d.mpRegistry)
        return false;
    if (light->mMobility != eLightEnvMobility_Stationary && light->mMobility != eLightEnvMobility_Moveable)
        return false;
    const ShadowCasterLists& lists = *d.mpLists;
    if (!HasStaticCasters(lists)) return false;
    // A single-channel atlas (no depth arrays) takes the maps as colour.
    const bool depthToColor = shadowAtlasDesc.mFormat == eShadowAtlasFormat_R16;
    const int32_t resolution = int32_t(shadowAtlasDesc.mSize >> state->mSlot.mLevel);
    if (resolution <= 0) return false;
    K7Texture* kept = KeepStaticShadowMap(*state, resolution, eTextureLayout_2D);
    if (!kept) return false;  // drawn with the dynamic casters instead
    LocalShadowMapCache& cache = state->mLocalCache;
    RenderFrame* frame = d.mpFrame;
    const char* name = d.mpName;
    if (cache.mbStaticDirty || !cache.mbHasStaticMap) {
        const int32_t target =
            d.mpRegistry->AddExternalTransientTarget(frame, kept, LocalShadowMapDesc(resolution, eTextureLayout_2D));
        if (target < 0) return false;
        RenderView::SetTransientTargetName(d.mpRegistry, target, "Static ShadowMap %s", name);
        if (DrawLocalShadowMap(d, target, resolution, "EnvLight Static Shadow View", true) == 0) return false;
        cache.mbStaticDirty = false;
        cache.mbHasStaticMap = true;
    }
    const Vector2 offset = state->mSlot.GetUVOffset();
    const float scale = state->mSlot.GetUVScale();
    // The block as the faces' viewport: its size, then its offset.
    const float block[4] = {scale, scale, offset.x, offset.y};
    if (!HasDynamicCasters(lists)) {
        // The kept map alone into the block.
        const uint8_t childFlags[3] = {0, 0, 0};
        RenderView* copy = d.mpView->AddChildView(childFlags, RenderViewParams());
        if (!copy) return false;
        copy->SetName("EnvLight Copy Shadow View %s", name);
        if (!AddStaticShadowCopyPass(frame, d.mpRegistry, copy, kept, d.mEVSM.mTarget, d.mEVSM.mSlice,
                                     depthToColor, "EnvLight", name, block))
            return false;
        return true;
    }
    // The kept map copied into the block first, the dynamic casters over it.
    ShadowFaceViewRequest r;
    r.mpFrame = frame;
    r.mpRegistry = d.mpRegistry;
    r.mpParent = d.mpView;
    r.mViewKind = kLocalShadowViewKind;
    r.mpCameras = d.mpCameras;
    r.mFaceCount = uint32_t(d.mCameraCount);
    r.mTarget = d.mEVSM.mTarget;
    r.mSlice = d.mEVSM.mSlice;
    r.mSize = uint32_t(resolution);
    r.mpStaticSource = kept;
    r.mbDepthToColor = depthToColor;
    r.mpKind = "EnvLight Dynamic Shadow View";
    r.mpName = name;
    std::copy(block, block + 4, r.mRegion);
    RenderView* faces[4] = {};
    const uint32_t made = CreateShadowFaceViews(faces, r);
    if (made == 0) return false;
    AddCastersToFaceViews(lists, faces, made, false, true);
    return true;
}

uint32_t LightScene::DrawLocalShadowMap(const LocalShadowMapDraw& d, int32_t target, int32_t resolution,
                                        const char* kind, bool staticCasters) {
    ShadowFaceViewRequest r;
    r.mpFrame = d.mpFrame;
    r.mpRegistry = d.mpRegistry;
    r.mpParent = d.mpView;
    r.mViewKind = kLocalShadowViewKind;
    r.mpCameras = d.mpCameras;
    r.mFaceCount = uint32_t(d.mCameraCount);
    r.mTarget = target;
    r.mSlice = 0;
    r.mSize = uint32_t(resolution);
    r.mpKind = kind;
    r.mpName = d.mpName;
    RenderView* faces[4] = {};
    const uint32_t made = CreateShadowFaceViews(faces, r);
    if (made != 0) AddCastersToFaceViews(*d.mpLists, faces, made, staticCasters, !staticCasters);
    return made;
}

bool LightScene::RenderEVSMShadowMaps(const LocalShadowMapDraw& d) {
    EnvLightShadowCacheEntry* state = d.mpCache;
    if (!state || !d.mpLight || !d.mpLists || !state->mSlot.IsAllocated() || d.mCameraCount <= 0) return false;
    if (!d.mpView || d.mEVSM.mTarget < 0 || !d.mpRegistry || shadowAtlasDesc.mSize == 0) return false;
    const float atlasSize = float(shadowAtlasDesc.mSize);
    const int32_t resolution = int32_t(std::lround(state->mSlot.GetUVScale() * atlasSize));
    if (resolution <= 0) return false;
    const EnvironmentLight* light = d.mpLight;
    const char* name = d.mpName;
    LocalShadowMapCache& cache = state->mLocalCache;
    const ShadowCasterLists& lists = *d.mpLists;
    RenderFrame* frame = d.mpFrame;
    RenderTargetRegistry* registry = d.mpRegistry;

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
            staticTarget = registry->AddExternalTransientTarget(frame, kept, desc);
            redraw = cache.mbStaticDirty || !cache.mbHasStaticMap;
        } else {
            staticTarget = RenderView::AddTransientTarget(registry, desc);
            if (staticTarget >= 0) RenderView::SetTransientTargetName(registry, staticTarget, "Static Shadowmap");
        }
        if (staticTarget < 0) return false;
        if (redraw) {
            RenderView::SetTransientTargetName(registry, staticTarget, "Static ShadowMap %s", name);
            if (DrawLocalShadowMap(d, staticTarget, resolution, "EnvLight Static Shadow View", true) == 0)
                return false;
            cache.mbStaticDirty = false;
            cache.mbHasStaticMap = kept != nullptr;
        }
    }
    // The dynamic casters into their own map (also when there are none and
    // no static map either: the block then reads as unshadowed).
    int32_t dynamicTarget = -1;
    if (HasDynamicCasters(lists) || staticTarget < 0) {
        dynamicTarget = RenderView::AddTransientTarget(registry, LocalShadowMapDesc(resolution));
        if (dynamicTarget < 0) return false;
        RenderView::SetTransientTargetName(registry, dynamicTarget, "Dynamic ShadowMap %s", name);
        if (DrawLocalShadowMap(d, dynamicTarget, resolution, "EnvLight Dynamic Shadow View", false) == 0)
            return false;
    }
    // Both into the light's block of the atlas, after the faces.
    const uint8_t childFlags[3] = {0, 0, 0};
    RenderView* convert = d.mpView->AddChildView(childFlags, RenderViewParams());
    if (!convert) return false;
    convert->SetName("Convert Cached EVSM %s", name);
    const int32_t blur = LocalShadowMaps::BlurKind(cache.mSoftness);
    if (!LightScene::MakeEVSM(convert, registry, d.mDepthLayout, blur, staticTarget, dynamicTarget, d.mbEVSMFeature,
                              d.mEVSM, resolution, effectQuality)) {
        static bool logged = false;
        if (!logged) {
            RenderLog("local shadows: the EVSM conversion of \"%s\" could not be recorded (no program)", name);
            logged = true;
        }
    }
    return true;
}

bool LightScene::GenerateShadowAtlasMips(RenderView* view, uint32_t page, const float (*regions)[4], int32_t count) {
    if (!shadowAtlasDesc.mbMips || shadowAtlasTarget < 0 || !view || !targets || !regions || count <= 0) return false;
    if (page >= shadowAtlasDesc.mCount) return false;
    return RenderUtility::GenerateAtlasRegionMips(view, targets, shadowAtlasTarget, int32_t(page), regions, count,
                                                  effectQuality);
}
