// CollectVisibleLights: RenderLighting's visible point and spot lights, with AssignLights and ScheduleShadowMapUpdates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

// The visible point and spot lights of a frame and their shadow maps: the
// light manager's CollectVisibleLights (the views' culling, the order, the
// per-frame limit), AssignLights (stationary slots, light bounds, shadow
// cameras, casters, atlas blocks and update modes, the group lists, slot
// masks and light table) and ScheduleShadowMapUpdates (the maps drawn in
// priority order within the frame's budget), with the light scene's
// CullShadowCasters and RenderShadowMapViews (for each visible light:
// CullVisibleLightShadowCasters and RenderVisibleLightShadowMap).

namespace {

// The secondary view kind whose draws take the meshes' shadow batches.
constexpr int32_t kShadowViewKind = 2;

// The view-space depth (-z) of the light's nearest point.
float NearestDepth(const LightSceneView& view, const Vector3& centre, float radius) {
    // Row vectors are multiplied by the matrix, so view-space z is the product with its third
    // column plus the translation in the last row. A centre at z = -10 with radius 3 gives 7; with
    // radius 12 it gives -2, as the sphere then reaches behind the view.
    const Matrix4& m = view.mView;
    const float z = centre.x * m.m[0][2] + centre.y * m.m[1][2] + centre.z * m.m[2][2] + m.m[3][2];
    return -z - radius;
}

// The share of the screen the light's sphere covers, at most 1.
float Coverage(const LightSceneView& view, const Vector3& centre, float radius) {
    const Vector3 d = centre - view.mPosition;
    const float dsq = d.x * d.x + d.y * d.y + d.z * d.z;
    // A view position inside the sphere counts as full coverage, which also keeps a zero distance
    // out of the division. Radius 2 at distance 4 gives 4 / 16 = 0.25.
    if (dsq <= radius * radius) return 1.0f;
    return std::min(1.0f, radius * radius / dsq);
}

// The view as the gathering sees it: its matrices, clip range and size and
// its camera's occlusion queries (a view without them sees every light).
LightViewRecord GatherViewRecordOf(const LightSceneView& v) {
    LightViewRecord r = LightViewRecordOf(v);
    r.mpOcclusion = v.mpView ? v.mpView->mParams.mpOcclusionSet : nullptr;
    return r;
}

// One light during the sorting in CollectVisibleLights: bit v of mViews is set when view v sees
// it, mKey ranks its importance and mDepth is its nearest depth over those views.
struct Candidate {
    EnvironmentLight* mpLight = nullptr;
    uint32_t mViews = 0;
    uint32_t mKey = 0;
    float mDepth = 0.0f;
};

// The result depends on the order in which values are mixed in, so the caster keys have to feed
// the object and the six bounds in one fixed order.
uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
// floor(f x 1024) as an integer, without a call into the maths library per
// bound (a frame quantises six bounds of every caster): truncation toward
// zero, one less for a negative value with a fraction. Exact for every
// value an int64 holds (beyond 2^24 a float has no fraction).
uint64_t QuantisedBits(float f) {
    // For f = -0.0015 the scaled value is -1.536, truncation gives -1, and since -1 is greater the
    // result is -2. Movement that stays within one step of 1/1024 does not change the key.
    const float scaled = f * 1024.0f;
    const int64_t truncated = int64_t(scaled);
    return uint64_t(float(truncated) > scaled ? truncated - 1 : truncated);
}

// The scene's casters as the culling reads them: a caster's key follows its
// object and its bounds (a caster that moves is a new caster).
void MakeLocalCasters(LightScene& ls) {
    // A negative count means the list has not been built yet. It is set to 0 before anything can
    // fail, so a failed or empty build is not tried again for this scene.
    if (ls.localCasterCount >= 0) return;
    ls.localCasterCount = 0;
    if (ls.casterCount <= 0 || !ls.mpHeap) return;
    ls.localCasters = ls.mpHeap->NewArray<LocalShadowCaster>(ls.casterCount);
    if (!ls.localCasters) return;
    std::vector<LightManager::CasterKeyMemo>* memo = ls.mpManager ? &ls.mpManager->casterKeys : nullptr;
    // The memo belongs to the manager and is indexed by caster position. If the casters change
    // places between calls, the object test below misses and the slot is simply computed anew.
    if (memo) memo->resize(size_t(ls.casterCount));
    for (int32_t i = 0; i < ls.casterCount; ++i) {
        const ShadowCaster& c = ls.casters[i];
        LocalShadowCaster& out = ls.localCasters[ls.localCasterCount++];
        const Vector3 centre = (c.mBoundsMin + c.mBoundsMax) * 0.5f;
        const float bounds[6] = {c.mBoundsMin.x, c.mBoundsMin.y, c.mBoundsMin.z,
                                 c.mBoundsMax.x, c.mBoundsMax.y, c.mBoundsMax.z};
        LightManager::CasterKeyMemo* last = memo ? &(*memo)[size_t(i)] : nullptr;
        uint64_t key = 0;
        float radius = 0.0f;
        // The bounds are compared bit for bit, so a hit gives the same key and radius as a new
        // computation. A difference such as 0 against -0 costs only a recomputation.
        if (last && last->mpObject == c.mpObject && std::memcmp(last->mBounds, bounds, sizeof bounds) == 0) {
            key = last->mKey;
            radius = last->mRadius;
        } else {
            const Vector3 half = (c.mBoundsMax - c.mBoundsMin) * 0.5f;
            // The key contains the object's address, so it identifies a caster only while that
            // object stays where it is and has no meaning outside the running process.
            key = Mix(0, uint64_t(reinterpret_cast<uintptr_t>(c.mpObject)));
            for (float f : bounds) key = Mix(key, QuantisedBits(f));
            // The radius is half the box's diagonal, so the sphere encloses the whole box: half
            // extents of 1, 2 and 2 give 3.
            radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
            if (last) {
                last->mpObject = c.mpObject;
                std::memcpy(last->mBounds, bounds, sizeof bounds);
                last->mKey = key;
                last->mRadius = radius;
            }
        }
        // The mask limits the key to the caster's own bits; MakeCasterKey combines it with the
        // camera bits during culling.
        out.mDynamicKey = key & LocalShadowMaps::kCasterKeyMask;
        out.mStaticKey = out.mDynamicKey;
        out.mRenderObjectIndex = i;  // the caster's own index: its object's face views go there
        out.mEnvGroupIndex = c.mEntry;
        out.mLightGroupMask = c.mLightGroupMask;
        out.mFlags = c.mFlags;
        out.mCentre = centre;
        out.mRadius = radius;
    }
}

uint32_t FrameOf(const LightScene& ls) { return ls.frameNumber; }

// A point or spot light as its shadow cameras take it.
LocalShadowLight LocalShadowLightOf(const EnvironmentLight& l) {
    // The near clip is raised to at least kMinShadowNear, whatever the light asks for; the other
    // values are taken over unchanged.
    LocalShadowLight sl;
    sl.mType = l.mType;
    sl.mPosition = l.mWorldTransform.mTrans;
    sl.mRotation = l.mWorldTransform.mRot;
    sl.mRange = l.mRadius;
    sl.mNearClip = std::max(l.mShadowNearClip, VisibleLightRules::kMinShadowNear);
    sl.mConeAngle = l.mSpotAngleOuter;
    return sl;
}

// Carries the scene through the scheduler's untyped user pointer. The instance lives on the stack
// of ScheduleShadowMapUpdates, so the pointer must not be kept beyond that call.
struct ScheduleUser {
    LightScene* mpScene = nullptr;
};

// The scheduler's callback. The number it receives indexes shadowRequests, not the visible lights,
// and is translated through mLight; false means that no map was drawn.
bool RenderRequest(void* user, int32_t request, float region[4]) {
    auto* u = static_cast<ScheduleUser*>(user);
    LightScene& ls = *u->mpScene;
    if (request < 0 || request >= ls.shadowRequestCount) return false;
    return ls.RenderVisibleLightShadowMap(ls.shadowRequests[request].mLight, region);
}

}  // namespace

// ---- the light scene's shadow steps ---------------------------------------------------

uint32_t LightScene::CullShadowCasters(ShadowCasterLists& out, int32_t mobility, const ShadowCasterLight& settings,
                                       int32_t envGroupIndex, const LocalShadowMapCache* cache,
                                       K7OcclusionQuerySet* const* cameras, int32_t cameraCount, bool staticWanted,
                                       ShadowCullingMemo* memo) {
    // The output is emptied before any early return, so the caller can read the lists whatever the
    // result. The local casters are built at the first call and then shared by the lights of the
    // scene.
    out = ShadowCasterLists();
    MakeLocalCasters(*this);
    if (!mpHeap || cameraCount <= 0 || localCasterCount <= 0) return 0;
    // The settings are copied so that mobility and entry can be replaced without touching the
    // caller's record.
    ShadowCasterLight l = settings;
    l.mMobility = mobility;
    l.mEnvGroupIndex = envGroupIndex;
    return LocalShadowMaps::CullShadowCasters(mpHeap, out, localCasters, uint32_t(localCasterCount), l, cache,
                                              cameras, cameraCount, staticWanted, memo);
}

// Fills shadow.mCasters and returns whether at least one shadow camera sees a caster. The shadow
// cameras have to exist already, so AssignLights makes them just before this call.
bool LightScene::CullVisibleLightShadowCasters(VisibleLightShadow& shadow, EnvironmentLight& light,
                                               bool staticWanted) {
    shadow.mCasters = ShadowCasterLists();
    if (!mpHeap || shadow.mCameraCount <= 0) return false;
    // One occlusion frame is created on first use and serves the later lights as well; each light
    // adds its own query sets to it.
    if (!shadowOcclusion) shadowOcclusion = K7OcclusionFrame::Create(mpHeap);
    if (!shadowOcclusion) return false;
    // Each shadow camera culls with the level's shadow visibility threshold;
    // a point light's face also by the three side planes of its tetrahedron
    // face, so that a caster goes only to the faces whose part it reaches.
    K7OcclusionQuerySet* sets[4] = {};
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(qualityLevel);
    for (int32_t i = 0; i < shadow.mCameraCount && i < 4; ++i) {
        K7OcclusionCamera camera;
        camera.SetFromCamera(&shadow.mpCameras[i]);
        camera.mVisibilityThreshold = threshold;
        // The side planes are appended behind the planes the camera already has. If three more do
        // not fit, the face culls with its own planes alone and may take casters that belong to a
        // neighbouring face.
        if (ShadowCamera::kFaceSidePlanes && light.mType == eLightEnvType_Point &&
            camera.mPlaneCount + 3 <= K7OcclusionCamera::kMaxPlanes)
            camera.mPlaneCount +=
                ShadowCamera::FacePlanes(camera.mPlanes + camera.mPlaneCount, i, light.mWorldTransform.mTrans);
        // The set's index is the camera's index and so becomes the camera bit in the casters'
        // keys. The order has to match the order in which the faces are drawn.
        sets[i] = shadowOcclusion->AddQuerySet(camera);
    }
    // At level 2 every map is drawn in its frame: no cache, every caster new.
    const bool everyFrame = qualityLevel == 2;
    ShadowCasterLight l;
    l.mType = light.mType;
    l.mLightGroupMask = light.mGroups.mFlags.mFlags;
    l.mPosition = light.mWorldTransform.mTrans;
    // The light shines along its local z axis. The rotated axis is normalised because the cone
    // test needs a unit direction, and an axis of zero length falls back to +z instead of dividing
    // by zero.
    const Vector3 axis = Vector3(0.0f, 0.0f, 1.0f) * light.mWorldTransform.mRot;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    l.mDirection = length > 0.0f ? axis * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
    l.mRange = light.mRadius;
    l.mConeAngle = light.mSpotAngleOuter;
    // At level 2 the cache passed on is null, and the culling drops every caster of a static light
    // that has no cache. Raising the mobility to at least stationary lets those casters through as
    // dynamic ones.
    const int32_t mobility =
        everyFrame ? std::max(light.mMobility, int32_t(eLightEnvMobility_Stationary)) : light.mMobility;
    // A light of an environment entry takes only that entry's casters.
    const int32_t entry = FindGroupIndex(light.GetTile());
    // The culling memo is handed over even when the cache is held back, so level 2 still uses the
    // memo stored in the light's state.
    LocalShadowMapCache* kept = shadow.mpState ? &shadow.mpState->mLocalCache : nullptr;
    LocalShadowMapCache* cache = everyFrame ? nullptr : kept;
    return CullShadowCasters(shadow.mCasters, mobility, l, entry >= 0 && entry < envEntryCount ? entry : -1, cache,
                             sets, shadow.mCameraCount, staticWanted, kept ? &kept->mCulling : nullptr) != 0;
}

int32_t LightScene::RenderShadowMapView(RenderView* view, RenderFrame* frame, const ShadowCasterLists& lists,
                                        Camera* const* cameras, int32_t cameraCount, uint32_t resolution,
                                        const char* name, RenderView** faces) {
    // Returns the target holding the map, or -1 when none was made. Without a new dynamic caster
    // nothing is drawn, even if cached dynamic casters are present.
    if (lists.mCounts[ShadowCasterLists::eDynamicNew] == 0) return -1;
    if (!view || !cameras || cameraCount <= 0 || resolution == 0 || !targets) return -1;
    const ShadowAtlasRegion map = ShadowCamera::AddShadowTarget(targets, int32_t(resolution), int32_t(resolution),
                                                                eShadowAtlasFormat_Depth16, 1, name ? name : "");
    if (map.mTarget < 0) return -1;
    ShadowFaceViewRequest r;
    r.mpFrame = frame;
    r.mpRegistry = targets;
    r.mpParent = view;
    r.mViewKind = eRenderView_Light;
    r.mpCameras = cameras;
    r.mFaceCount = uint32_t(std::min(cameraCount, 4));
    r.mTarget = map.mTarget;
    r.mSize = resolution;
    r.mpKind = "EnvLight Shadow View";
    r.mpName = name ? name : "";
    // The array starts out null, so copying all four entries to the caller leaves null for each
    // face that was not made.
    RenderView* made[4] = {};
    const uint32_t count = CreateShadowFaceViews(made, r);
    // Static casters are left out of this target; both the new and the cached dynamic casters go
    // in.
    AddCastersToFaceViews(lists, made, count, false, true);
    if (faces) std::copy(made, made + 4, faces);
    return map.mTarget;
}

// Draws the map of one visible light into its atlas block and reports the block as offset and
// scale in region. It relies on AssignLights having made the cameras, culled the casters and
// allocated the slot, and refuses lights where one of the first or last is missing.
bool LightScene::RenderVisibleLightShadowMap(int32_t index, float region[4]) {
    if (index < 0 || index >= visibleLightCount || !visibleShadows) return false;
    VisibleLightShadow& shadow = visibleShadows[index];
    EnvLightShadowCacheEntry* state = shadow.mpState;
    if (!state || !state->mSlot.IsAllocated() || shadow.mCameraCount <= 0) return false;
    if (!envLightShadowView || shadowAtlasTarget < 0) return false;
    const Vector2 offset = state->mSlot.GetUVOffset();
    region[0] = offset.x;
    region[1] = offset.y;
    region[2] = state->mSlot.GetUVScale();
    region[3] = region[2];
    // The conversion writes the block's texels of the atlas's page.
    const float atlasSize = float(shadowAtlasDesc.mSize);
    EVSMOutputBlock block;
    block.mTarget = shadowAtlasTarget;
    block.mSlice = int32_t(state->mSlot.mLayer);
    // Offsets are fractions of the page, so they are scaled and rounded to the nearest texel: 0.25
    // in an atlas of 2048 gives 512.
    block.mX = int32_t(std::lround(region[0] * atlasSize));
    block.mY = int32_t(std::lround(region[1] * atlasSize));
    Camera* cameras[4] = {};
    for (int32_t i = 0; i < shadow.mCameraCount && i < 4; ++i) cameras[i] = &shadow.mpCameras[i];
    EnvironmentLight* light = visibleLights[index];
    // The name is held in a local so that the characters passed on stay valid for the whole call.
    const String name = light->GetName();
    if (!RenderShadowMapViews(envLightShadowView, GetRenderFrame(), targets, 0, *light, shadow.mCasters, *state,
                              block, cameras, shadow.mCameraCount, true, name.c_str()))
        return false;
    // ScheduleShadowMapUpdates reads this mark after the run to decide which lights count as
    // rendered.
    shadow.mbDrawn = true;
    return true;
}

// Chooses between three ways of drawing: the EVSM conversion, a kept static map completed by the
// other casters, or all casters straight into the atlas. The cache's resolution is updated only
// when one of them succeeds.
bool LightScene::RenderShadowMapViews(RenderView* view, RenderFrame* frame, RenderTargetRegistry* registry,
                                      int32_t depthLayout, const EnvironmentLight& light,
                                      const ShadowCasterLists& lists, EnvLightShadowCacheEntry& cache,
                                      const EVSMOutputBlock& evsm, Camera* const* cameras, int32_t cameraCount,
                                      bool evsmFeature, const char* name) {
    if (!view || !registry || !cameras || cameraCount <= 0 || !cache.mSlot.IsAllocated() || evsm.mTarget < 0)
        return false;
    LocalShadowMapDraw d;
    d.mpView = view;
    d.mpFrame = frame;
    d.mpRegistry = registry;
    d.mDepthLayout = depthLayout;
    d.mpLight = &light;
    d.mpLists = &lists;
    d.mpCache = &cache;
    d.mEVSM = evsm;
    d.mpCameras = cameras;
    d.mCameraCount = std::min(cameraCount, 4);
    d.mbEVSMFeature = evsmFeature;
    d.mpName = name ? name : "";
    // The cache keeps the size of the maps it was last drawn at.
    const uint32_t resolution = shadowAtlasDesc.mSize >> cache.mSlot.mLevel;
    // When this form is in use, a failed draw ends the call; the depth paths below are no
    // substitute, since they refuse this atlas format.
    if (qualityLevel == 0 && shadowAtlasDesc.mFormat == eShadowAtlasFormat_R32UI) {
        if (!RenderEVSMShadowMaps(d)) return false;
        cache.mLocalCache.mResolution = uint16_t(resolution);
        return true;
    }
    // The faces draw depth into the page; on devices without depth arrays
    // the atlas is single-channel colour, which takes the depth as colour
    // over a temporary depth target. The packed-moment form belongs to the
    // highest quality only.
    const bool depthToColor = shadowAtlasDesc.mFormat == eShadowAtlasFormat_R16;
    if (shadowAtlasDesc.mFormat != eShadowAtlasFormat_Depth16 && !depthToColor) {
        // The message is written once per process, as this branch could otherwise be reached for
        // each light in each frame.
        static bool logged = false;
        if (!logged) {
            RenderLog("local shadows: the atlas of format %d takes no depth; the lights' maps are not drawn",
                      shadowAtlasDesc.mFormat);
            logged = true;
        }
        return false;
    }
    // This has to come before the full draw: when it succeeds the map is complete, and when it
    // fails the code below draws static and dynamic casters together.
    if (RenderKeptStaticShadowMaps(d)) {
        cache.mLocalCache.mResolution = uint16_t(resolution);
        return true;
    }
    const Vector2 offset = cache.mSlot.GetUVOffset();
    const float scale = cache.mSlot.GetUVScale();
    ShadowFaceViewRequest r;
    r.mpFrame = frame;
    r.mpRegistry = registry;
    r.mpParent = view;
    r.mViewKind = kShadowViewKind;
    r.mpCameras = cameras;
    r.mFaceCount = uint32_t(d.mCameraCount);
    r.mTarget = evsm.mTarget;
    r.mSlice = evsm.mSlice;
    r.mSize = resolution;
    r.mpStaticSource = nullptr;  // every caster draws here (a kept static map was not to be had)
    r.mbDepthToColor = depthToColor;
    r.mpKind = "EnvLight";
    // The block as the faces' viewport: its size, then its offset.
    r.mRegion[0] = scale;
    r.mRegion[1] = scale;
    r.mRegion[2] = offset.x;
    r.mRegion[3] = offset.y;
    r.mpName = d.mpName;
    RenderView* views[4] = {};
    const uint32_t made = CreateShadowFaceViews(views, r);
    if (made == 0) return false;
    // withStatic follows from the missing static source: without a static map to start from, the
    // static casters have to be drawn as well.
    AddCastersToFaceViews(lists, views, made, r.mpStaticSource == nullptr);
    cache.mLocalCache.mResolution = uint16_t(resolution);
    return true;
}

// Enters each listed caster into the view lists of the faces that see it. GetCasterShadowViews
// later reads those lists by object.
void LightScene::AddCastersToFaceViews(const ShadowCasterLists& lists, RenderView* const* faces, uint32_t faceCount,
                                       bool withStatic, bool withDynamic) {
    if (!mpHeap || !faces || faceCount == 0 || casterCount <= 0) return;
    // The array is created once and shared by the shadow maps of the scene, with one list per
    // caster, so mRenderObjectIndex has to be an index into the scene's casters.
    if (!casterShadowViews) {
        casterShadowViews = mpHeap->NewArray<RenderObjectViewList>(casterCount);
        if (!casterShadowViews) return;
    }
    faceCount = std::min<uint32_t>(faceCount, 4);
    // The faces are the views whose bits the entries' keys carry from the
    // camera shift up; the light's cache already holds the lists' keys.
    ShadowCasterDrawLists draws;
    draws.mpHeap = mpHeap;
    draws.mObjectCount = uint32_t(casterCount);
    draws.mpViews = casterShadowViews;
    uint64_t parallel[4] = {};
    // The face views' addresses are passed as plain 64-bit values, in face order, so that face f
    // corresponds to camera bit f of the keys.
    for (uint32_t f = 0; f < faceCount; ++f) parallel[f] = uint64_t(reinterpret_cast<uintptr_t>(faces[f]));
    constexpr uint32_t kFirstViewBit = LocalShadowMaps::kCameraKeyShift + 6;
    constexpr uint32_t kBatch = 64;
    ShadowCasterRecord records[kBatch];
    for (int32_t l = 0; l < ShadowCasterLists::eListCount; ++l) {
        const bool isStatic = l == ShadowCasterLists::eStaticNew || l == ShadowCasterLists::eStaticCached;
        if (isStatic ? !withStatic : !withDynamic) continue;
        // The inner loop advances e, and the outer one only repeats until the list is used up. A
        // list of 150 entries goes out in batches of 64, 64 and 22.
        for (uint32_t e = 0; e < lists.mCounts[l];) {
            uint32_t n = 0;
            for (; n < kBatch && e < lists.mCounts[l]; ++n, ++e) {
                const ShadowCasterEntry& entry = lists.mpEntries[l][e];
                ShadowCasterRecord& r = records[n];
                for (uint32_t f = 0; f < 4; ++f)
                    r.mViewValues[f] = uint64_t(reinterpret_cast<uintptr_t>(entry.mpQueries[f]));
                r.mKey = entry.mKey;
                r.mFlags = entry.mFlags;
                r.mObjectIndex = entry.mRenderObjectIndex;
            }
            AddShadowCastersToViews(&draws, kFirstViewBit % 64, parallel, faceCount, nullptr, records, n, isStatic);
        }
    }
}

// Finds the shadow views recorded for an object and returns null when the object is no caster or
// its list is empty. AddCastersToFaceViews has to have run first, as it creates the lists.
const RenderObjectViewList* LightScene::GetCasterShadowViews(const RenderObjectInterface* object) {
    if (!object || !casterShadowViews || casterCount <= 0) return nullptr;
    // The index by object is built at the first lookup. The count becomes 0 before the allocation,
    // so after a failure later calls search an empty range and return null.
    if (castersByObjectCount < 0) {
        castersByObjectCount = 0;
        castersByObject = mpHeap ? mpHeap->NewArray<CasterByObject>(casterCount) : nullptr;
        if (!castersByObject) return nullptr;
        for (int32_t i = 0; i < casterCount; ++i)
            castersByObject[castersByObjectCount++] = {casters[i].mpObject, i};
        std::sort(castersByObject, castersByObject + castersByObjectCount,
                  [](const CasterByObject& a, const CasterByObject& b) {
                      // Comparing unrelated pointers with < has no guaranteed order, while
                      // std::less gives a total one. The search below has to use the same
                      // ordering.
                      return std::less<const RenderObjectInterface*>()(a.mpObject, b.mpObject);
                  });
    }
    const CasterByObject* first = castersByObject;
    const CasterByObject* end = first + castersByObjectCount;
    const CasterByObject* it = std::lower_bound(
        first, end, object, [](const CasterByObject& a, const RenderObjectInterface* o) {
            return std::less<const RenderObjectInterface*>()(a.mpObject, o);
        });
    if (it == end || it->mpObject != object) return nullptr;
    const RenderObjectViewList& list = casterShadowViews[it->mCaster];
    return list.mCount > 0 ? &list : nullptr;
}

// ---- the light manager's visible lights -------------------------------------------------

void LightManager::CollectVisibleLights(LightScene& ls) {
    // Gathers the lights, sorts them by importance, applies the limit, sorts what is left by
    // depth, and only then hands them to AssignLights, whose tables store positions in the final
    // order.
    ls.AddSceneShadowParameters();
    LinearHeap* heap = ls.mpHeap;
    // Without lights AssignLights still runs, so the counts and light bounds are settled for an
    // empty scene; the lights buffer is not filled on this path.
    if (!heap || ls.visibleLightCount <= 0) {
        AssignLights(ls);
        return;
    }
    // A light's views are kept in a 32-bit mask, so at most 32 views can take part.
    const int32_t viewCount = std::min(ls.viewCount, 32);
    Candidate* c = heap->NewArray<Candidate>(ls.visibleLightCount);
    if (!c) return;
    int32_t count = 0;
    if (viewCount > 0) {
        // The gathering: every view's queries, coverage and
        // fade; the lights it keeps come first, in the set's order.
        LightViewRecord* records = heap->NewArray<LightViewRecord>(viewCount);
        VisibleLight* gathered = heap->NewArray<VisibleLight>(ls.visibleLightCount);
        if (!records || !gathered) return;
        for (int32_t v = 0; v < viewCount; ++v) records[v] = GatherViewRecordOf(ls.views[v]);
        ViewLightList list;
        list.mpViews = records;
        list.mViewCount = uint32_t(viewCount);
        list.mpLights = gathered;
        list.mCapacity = uint32_t(ls.visibleLightCount);
        list.mQuality = std::clamp(ls.lodIndex, 0, 3);
        GatherViewSettings settings;
        settings.mbBake = ls.bakedLighting;
        settings.mpLightScene = &ls;
        GatherViewLights(0, ls.visibleLights, uint32_t(ls.visibleLightCount), list, heap, settings);
        // Each view's query of a light is waited for and a view whose query
        // did not pass leaves the light's mask; a light no view sees goes.
        const int32_t kept = VisibleLightRules::RemoveHiddenLights(
            gathered, int32_t(list.mVisibleCount), viewCount,
            [](const VisibleLight& light, int32_t v) {
                // A missing query counts as seen, so a view without occlusion data keeps the
                // light.
                K7OcclusionQuery* query = light.mpOcclusion ? light.mpOcclusion[v] : nullptr;
                if (!query) return true;
                // The wait has to come first: the test on the next line decides whether the light
                // stays, so it needs the finished result.
                K7OcclusionQuery::WaitForResults(query);
                return K7OcclusionQuery::IsNotHidden(query);
            },
            [](VisibleLight& light) -> uint32_t& { return light.mViewMask; });
        for (int32_t i = 0; i < kept; ++i) {
            c[count].mpLight = gathered[i].mpLight;
            c[count].mViews = gathered[i].mViewMask;
            c[count].mKey = gathered[i].mSortKey;
            ++count;
        }
    } else {
        // No view to test against: every light stays, seen by "view 0".
        for (int32_t i = 0; i < ls.visibleLightCount; ++i) {
            c[count].mpLight = ls.visibleLights[i];
            // With no views the depth loop below does not run, each light keeps depth 0, and the
            // stable sort leaves the order by importance as it is.
            c[count].mViews = 1u;
            c[count].mKey = MakeLightSortKey(MakeEnvLightData(*c[count].mpLight));
            ++count;
        }
    }
    // Descending importance has to be in place before the limit, because the lights past the
    // returned count are the ones dropped. The stable sort keeps lights of equal key in gathering
    // order.
    std::stable_sort(c, c + count, [](const Candidate& a, const Candidate& b) { return a.mKey > b.mKey; });
    const std::string sceneName = scene ? scene->GetName().c_str() : "";
    count = VisibleLightRules::ApplyLightLimit(count, ls.qualityLevel, sceneName.c_str(), ls.lightsDropped);
    for (int32_t i = 0; i < count; ++i) {
        float nearest = 0.0f;
        bool first = true;
        for (int32_t v = 0; v < viewCount; ++v) {
            // Only views that see the light contribute, and the smallest depth wins: depths of 12
            // and 5 in two views give 5. The flag is needed because depths can be negative, so 0
            // cannot mark an empty minimum.
            if (!(c[i].mViews & (1u << v))) continue;
            const float d = NearestDepth(ls.views[v], c[i].mpLight->mWorldTransform.mTrans, c[i].mpLight->mRadius);
            if (first || d < nearest) nearest = d;
            first = false;
        }
        c[i].mDepth = nearest;
    }
    // Nearest lights come first, and lights of equal depth keep their order by importance.
    std::stable_sort(c, c + count, [](const Candidate& a, const Candidate& b) { return a.mDepth < b.mDepth; });
    ls.visibleViewMasks = heap->NewArray<uint32_t>(count > 0 ? count : 1);
    for (int32_t i = 0; i < count; ++i) {
        // Writes the result over the scene's own list. The candidates hold copies of the pointers,
        // so overwriting entries here loses none of the lights still to be written.
        ls.visibleLights[i] = c[i].mpLight;
        if (ls.visibleViewMasks) ls.visibleViewMasks[i] = c[i].mViews;
    }
    ls.visibleLightCount = count;
    AssignLights(ls);
    FillLightsBuffer(ls);
    BindLightScene(ls);
}

// Walks the sorted lights once and, for each, settles its shadow, its table entry, its group lists
// and its mask bits. Light indices stored here are positions in visibleLights, so that order must
// not change afterwards.
void LightManager::AssignLights(LightScene& ls) {
    LinearHeap* heap = ls.mpHeap;
    const int32_t count = ls.visibleLightCount;
    const int32_t level = ls.qualityLevel;
    // A frame number of 0 stands for one not yet set and is taken from the manager's own frame
    // counter.
    if (ls.frameNumber == 0) ls.frameNumber = uint32_t(framesSoFar + 1);
    const bool shadows = RenderConfig::GetShadowQuality() != 0 && ls.shadowAtlasDesc.mbEnabled &&
                         ls.shadowAtlasDesc.mSize != 0 && level != 4;
    if (heap && count > 0) {
        // These arrays run parallel to visibleLights. An allocation that fails leaves a null
        // pointer, which the loop below tests before using the array.
        ls.visibleShadows = heap->NewArray<VisibleLightShadow>(count);
        ls.shadowRequests = heap->NewArray<ShadowUpdateRequest>(count);
        ls.lights.mpEntries = heap->NewArray<LightSceneEntry>(count);
    }
    ls.lights.mEntryCount = 0;
    ls.lights.mLightGroupCount = uint32_t(ls.envEntryCount > 0 ? ls.envEntryCount : 1);
    const void** sources = heap && count > 0 ? heap->NewArray<const void*>(count) : nullptr;
    int32_t* channels = heap && count > 0 ? heap->NewArray<int32_t>(count) : nullptr;
    ls.lights.mpSources = sources;
    ls.lights.mpStationaryChannels = channels;

    // Stationary lights whose quality entry names a shadow layer take that
    // deferred channel.
    for (int32_t i = 0; i < count && ls.visibleShadows; ++i) ls.LinkStationaryChannel(i);

    // The most important lights end up most recent in the atlas's order.
    if (level != 2)
        for (int32_t i = count - 1; i >= 0; --i)
            if (ls.visibleLights[i]->HasShadowState() && ls.visibleLights[i]->mType <= eLightEnvType_Spot) {
                // This is done for all visible lights before the main loop allocates a block.
                // Going from the last light to the first leaves light 0 marked last.
                EnvLightShadowCacheEntry* s = ls.visibleLights[i]->GetLocalShadowState();
                if (s && s->mSlot.IsAllocated()) s->mSlot.MarkRecent();
            }

    // The box starts inside out, so the first light replaces both corners. With no lights it stays
    // that way and is not stored in the scene.
    Vector3 boundsMin(3.402823466e38f, 3.402823466e38f, 3.402823466e38f);
    Vector3 boundsMax(-3.402823466e38f, -3.402823466e38f, -3.402823466e38f);
    // Holds the last light of each list by group and mobility, with -1 for an empty list, so that
    // appending needs no walk along the links.
    int32_t tails[kLightEnvGroupCount][3];
    for (auto& t : tails) std::fill(t, t + 3, -1);
    for (int32_t i = 0; i < count; ++i) {
        EnvironmentLight* l = ls.visibleLights[i];
        const Vector3 p = l->mWorldTransform.mTrans;
        const float r = l->mRadius;
        boundsMin = Vector3(std::min(boundsMin.x, p.x - r), std::min(boundsMin.y, p.y - r), std::min(boundsMin.z, p.z - r));
        boundsMax = Vector3(std::max(boundsMax.x, p.x + r), std::max(boundsMax.y, p.y + r), std::max(boundsMax.z, p.z + r));
        const int32_t stationary = l->mInternalData.mStationaryLightIndex;
        const bool isStationary = l->mMobility == eLightEnvMobility_Stationary;
        // Maps a stationary slot back to the light's position in this frame's order; an index
        // outside the slot table is ignored.
        if (isStationary && stationary >= 0 && stationary < ls.stationarySlotCount && ls.stationarySlots)
            ls.stationarySlots[stationary] = i;

        // The shadow: cameras, casters, the atlas block and the update mode.
        VisibleLightShadow* shadow = ls.visibleShadows ? &ls.visibleShadows[i] : nullptr;
        const bool local = l->mType == eLightEnvType_Point || l->mType == eLightEnvType_Spot;
        const bool wantsShadow = shadows && shadow && l->mShadowType != eLightEnvShadowType_None && local;
        // A light with a precomputed shadow map casts shadows through it even
        // without a map of its own.
        const int32_t baked = shadow && local ? ls.FindBakedShadowIndex(l->GetNameSymbol()) : -1;
        if (shadow) shadow->mBakedShadowIndex = baked;
        // Such a light gets its cameras and matrices but no atlas block and no caster culling,
        // since its shadow comes from the precomputed map.
        if (!wantsShadow && baked >= 0) {
            const float bias = level == 0 ? 0.0f : l->mShadowDepthBias * 0.01f;
            shadow->mpCameras = ShadowCamera::MakeLocalShadowCameras(heap, shadow->mMatrices, shadow->mCameraCount,
                                                                     LocalShadowLightOf(*l), bias);
            if (level == 2 || level == 3) AddToDeferredShadowList(ls, i);
        }
        if (wantsShadow) {
            EnvLightShadowCacheEntry* state = l->GetLocalShadowState();
            shadow->mpState = state;
            const LocalShadowLight sl = LocalShadowLightOf(*l);
            // At level 0 the cameras take no bias; elsewhere the light's value counts in
            // hundredths, so 2 becomes 0.02.
            const float bias = level == 0 ? 0.0f : l->mShadowDepthBias * 0.01f;
            shadow->mpCameras = ShadowCamera::MakeLocalShadowCameras(heap, shadow->mMatrices, shadow->mCameraCount, sl, bias);
            // The culling compares against the keys of the last recording, so it has to happen
            // before UpdateCache replaces them further down.
            const bool seen = ls.CullVisibleLightShadowCasters(*shadow, *l, true);
            // The old value is kept because the flag is overwritten on the next line, and the
            // selections are notified later only if it has changed.
            const bool wasVisible = state->mSettings.mbVisible != 0;
            state->mSettings.mbVisible = seen ? 1u : 0u;
            state->mSettings.mLastVisibleFrame = ls.frameNumber;
            for (int32_t v = 0; v < ls.viewCount; ++v)
                shadow->mCoverage = std::max(shadow->mCoverage, Coverage(ls.views[v], p, r));

            // Lights whose cameras see no caster get no block or update here, and level 2 does
            // without the atlas, taking its visible lights through the deferred list instead.
            if (seen && level != 2) {
                const float area = VisibleLightRules::ProjectedArea(l->mType, r, l->mSpotAngleOuter);
                int32_t code = 0, lodValue = int32_t(state->mSettings.mLODValue);
                float density = 0.0f;
                if (level == 0) {
                    // The distance is measured from the first view alone; with no view it is 0.
                    const float distance = ls.viewCount > 0 ? (p - ls.views[0].mPosition).Length() : 0.0f;
                    // From the light's shadow quality (low 0 to high 2), one lower per distance step.
                    lodValue = VisibleLightRules::ShadowLodValue(std::clamp(l->mShadowQuality, 0, 2),
                                                                 l->mShadowMapQualityDistanceScale, distance);
                    code = VisibleLightRules::ShadowSizeCode(0, lodValue, area, int32_t(ls.shadowAtlasDesc.mSize));
                }
                const bool hadRegion = state->mSlot.IsAllocated();
                // The position is copied out first because Allocate may give the light another
                // block, and the move can only be recognised by comparing with the old one.
                const uint32_t oldLayer = state->mSlot.mLayer, oldX = state->mSlot.mX, oldY = state->mSlot.mY;
                const uint32_t size = state->mSlot.Allocate(uint32_t(code));
                if (size != 0 && level == 0) density = ShadowCamera::TexelDensity(1.0f, area, float(size));
                const bool moved = hadRegion && (state->mSlot.mLayer != oldLayer || state->mSlot.mX != oldX ||
                                                 state->mSlot.mY != oldY);
                // A block counts as changed when it is new, has moved, or has another size or
                // texel density. The density is compared exactly, so at level 0 even a small
                // change in range or cone angle that alters it causes a redraw.
                const bool regionChanged = size != 0 && (!hadRegion || moved || size != state->mSettings.mSize ||
                                                         density != state->mSettings.mTexelDensity);
                if (regionChanged) {
                    NotifySelectionsOfLight(l);
                    state->mSettings.mTexelDensity = density;
                    state->mSettings.mSize = size;
                    state->mSettings.mLODValue = uint32_t(std::clamp(lodValue, 0, 2));
                    // For a moveable light this starts the wait in CacheCounts. The culling runs
                    // before the counter is raised, so after a change in frame N, with the light
                    // seen in every frame, the cache counts again from frame N + 4.
                    state->mLocalCache.mUnchangedFrames = 0;
                } else {
                    ++state->mLocalCache.mUnchangedFrames;
                }
                if (size != 0) {
                    ls.shadowTexelLoad += ShadowTexelLoadUnits(size);
                    ++ls.shadowMapsInUse;
                    ShadowMapRedraw redraw;
                    // The conversion's blur follows the light's shadow softness.
                    state->mLocalCache.mSoftness = l->mShadowSoftness;
                    const bool castersChanged = LocalShadowMaps::UpdateCache(
                        state->mLocalCache, shadow->mCasters, l->mMobility, level, ls.frameNumber, redraw);
                    // UpdateCache records the new casters at once and may not report the same
                    // change again, while the draw can be put off by the budget. The pending flag
                    // keeps the need until the map has really been drawn.
                    if (castersChanged || regionChanged || state->mSettings.mRenderCount == 0)
                        state->mbRedrawPending = true;
                    int32_t mode = VisibleLightRules::ShadowUpdateMode(level, regionChanged || state->mSettings.mRenderCount == 0,
                                                                       state->mbRedrawPending,
                                                                       state->mbRefreshRequested);
                    shadow->mMode = mode;
                    if (mode > 0 && ls.shadowRequests) {
                        // Each light adds at most one request, so the array of count entries
                        // cannot overflow.
                        ShadowUpdateRequest& q = ls.shadowRequests[ls.shadowRequestCount++];
                        q.mLight = i;
                        q.mMode = mode;
                        q.mLastRendered = state->mSettings.mLastRenderedFrame;
                        q.mCoverage = shadow->mCoverage;
                        q.mPage = state->mSlot.mLayer;
                    } else {
                        // A map that needs no update is marked as current for this frame, so the
                        // time it spent unchanged does not count as waiting when it is queued
                        // later.
                        state->mSettings.mLastRenderedFrame = ls.frameNumber;
                    }
                }
            }
            if (wasVisible != (state->mSettings.mbVisible != 0)) NotifySelectionsOfLight(l);
            if ((level == 2 || level == 3) && (state->mSettings.mbVisible || baked >= 0))
                AddToDeferredShadowList(ls, i);
        }

        // The light table and the group lists.
        if (ls.lights.mpEntries) {
            // Each pass of the loop adds exactly one entry, so an entry's index equals the light's
            // index. The group links below depend on that, as they use light indices to address
            // the entries.
            LightSceneEntry& e = ls.lights.mpEntries[ls.lights.mEntryCount++];
            e.mDesc = l->GetDesc();
            const int32_t entry = ls.FindGroupIndex(l->GetTile());
            // A light outside the known entries gets the number just past the last group: with 3
            // entries the groups are 0 to 2 and such a light gets 3.
            e.mLightGroup = entry >= 0 ? uint32_t(entry) : ls.lights.mLightGroupCount;
            e.mImportance = MakeLightSortKey(MakeEnvLightData(*l));
            if (sources) sources[i] = l;
            if (channels) channels[i] = isStationary ? stationary : -1;
        }
        // The value indexes arrays of three elements, so it is clamped before use.
        const int32_t mobility = std::clamp(l->mMobility, 0, 2);
        const int32_t entry = ls.FindGroupIndex(l->GetTile());
        int32_t word = 0;
        uint32_t bit = 0;
        VisibleLightRules::EnvironmentMaskBit(i, l->mType == eLightEnvType_Point, word, bit);
        // Groups 0..7 take the light; the ambient groups take none.
        for (int32_t k = 0; k < int32_t(kLightEnvGroupCount); ++k) {
            if (!(l->mGroups.mFlags.mFlags & (1u << k))) continue;
            LightSceneGroup& g = ls.groups[k];
            if (g.mLightHeads[mobility] < 0) g.mLightHeads[mobility] = i;
            ++g.mLightCounts[mobility];
            ++g.mLightTotal;
            if (ls.lights.mpEntries) {
                LightSceneGroupLists& lists = ls.lights.mGroups[k];
                // Appends the light to its singly linked list. Lights 0, 2 and 5 of the same group
                // and mobility give mFirst 0, then 0 links to 2 and 2 to 5, so the lists follow
                // the depth order.
                if (tails[k][mobility] < 0)
                    lists.mFirst[mobility] = i;
                else
                    ls.lights.mpEntries[tails[k][mobility]].mNext[k] = i;
                tails[k][mobility] = i;
                ++lists.mTotal;
            }
            if (!ls.envEntries || word >= 16) continue;
            // A light that belongs to no known entry is marked in all of them. For entry 2 the
            // loop below runs for n = 2 alone.
            const bool every = entry < 0 || entry >= ls.envEntryCount;
            for (int32_t n = every ? 0 : entry; n < (every ? ls.envEntryCount : entry + 1); ++n) {
                LightEnvGroupSlot& slot = ls.envEntries[n].mSlots[k];
                // The first set of masks holds every light that reaches this point, the second
                // leaves out the static ones, so the two counters can differ.
                slot.mMasks[0][word] |= bit;
                ++slot.mMarked[0];
                if (mobility != eLightEnvMobility_Static) {
                    slot.mMasks[1][word] |= bit;
                    ++slot.mMarked[1];
                }
            }
        }
    }
    VisibleLightRules::FinishLightBounds(boundsMin, boundsMax, count, ls.lightBoundsScale, ls.lightBoundsBias);
    // With no lights the scene's stored bounds are left as they were.
    if (count > 0) {
        ls.lightBoundsMin = boundsMin;
        ls.lightBoundsMax = boundsMax;
    }
    // This comes last because drawing a map uses the cameras, casters and slots that the loop has
    // filled in, and the order of the requests needs all of them present.
    if (level != 2) ScheduleShadowMapUpdates(ls);
}

// Runs the queued requests within the frame's budget, then updates the state of the lights that
// were drawn. Returns the number the scheduler reports as drawn.
int32_t LightManager::ScheduleShadowMapUpdates(LightScene& ls) {
    if (ls.shadowRequestCount <= 0 || !ls.shadowRequests) return 0;
    ScheduleUser user;
    user.mpScene = &ls;
    ShadowScheduleTarget target;
    target.mpRenderLight = &RenderRequest;
    target.mpUser = &user;
    target.mpView = ls.envLightShadowView;
    target.mpRegistry = ls.targets;
    target.mAtlasTarget = ls.shadowAtlasTarget;
    target.mbAtlasMips = ls.shadowAtlasDesc.mbMips != 0;
    target.mQuality = ls.effectQuality;
    const int32_t drawn = ShadowUpdateSchedule::Run(ls.shadowRequests, ls.shadowRequestCount, FrameOf(ls),
                                                    ls.shadowUpdateBudget, target);
    // Goes through the lights rather than the requests and relies on mbDrawn, so a request that
    // was put off or failed keeps its old frame number and its pending flag and is queued again
    // when the light next gets a block.
    for (int32_t i = 0; i < ls.visibleLightCount && ls.visibleShadows; ++i) {
        VisibleLightShadow& s = ls.visibleShadows[i];
        if (!s.mbDrawn || !s.mpState) continue;
        s.mpState->mSettings.mLastRenderedFrame = FrameOf(ls);
        ++s.mpState->mSettings.mRenderCount;
        s.mpState->mSettings.mCasterCount = 0;
        // The count sums all caster lists, new and cached, so it gives the casters the map shows
        // and not just those that changed.
        for (uint32_t n : s.mCasters.mCounts) s.mpState->mSettings.mCasterCount += n;
        s.mpState->mbRedrawPending = false;
        s.mpState->mbRefreshRequested = false;
    }
    ls.shadowMapsRendered += uint32_t(drawn);
    return drawn;
}
