// PrepareLightFrame: the light manager's record of a frame made on the frame heap, set up and filled before the render objects prepare their views.
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/sh9color.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

// The light scene's settings from the frame builder, the depth range of an
// earlier frame, then FillLightScene: views, environment entries, the dynamic
// shadow view, the per-group environment choice, the cinematic buffer, the
// key lights and the local lights.

namespace {

constexpr float kEnlightenEpsilon = 1e-6f;

// A matrix's key: FNV-1a over its 64-bit words (eight steps, not 64).
uint64_t HashMatrix(const Matrix4& matrix) {
    uint64_t words[sizeof(Matrix4) / sizeof(uint64_t)];
    static_assert(sizeof words == sizeof(Matrix4));
    std::memcpy(words, &matrix, sizeof words);
    uint64_t h = 1469598103934665603ull;
    for (uint64_t w : words) h = (h ^ w) * 1099511628211ull;
    return h ^ (h >> 29);
}

// A caster's record from its mesh: flags, groups, sort keys, LOD factor,
// its world matrix's hash (only the level-0 cascade band keys read it, so
// other levels leave it 0), world bounds (its world sphere) and the box of
// its eight world corners.
void FillShadowCaster(ShadowCaster& c, const RenderObject_Mesh& mesh, int32_t index, bool transformKey) {
    c.mObjectIndex = index;
    c.mpObject = const_cast<RenderObject_Mesh*>(&mesh);
    c.mCastFlags = (mesh.mbCastShadows ? ShadowCaster::eCast_Shadows : 0u) |
                   (mesh.mbEnvShadowCaster ? ShadowCaster::eCast_EnvShadows : 0u);
    // Its groups: the set and those of its shadow-casting materials.
    c.mLightGroupMask = mesh.mLightEnvGroupMask;
    c.mFlags = mesh.GetEffectiveCategory() &
               (eShadowCaster_Static | eShadowCaster_NeverCached | eShadowCaster_StaticAlt);
    c.mSortKeys[0] = uint32_t(mesh.GetRebuildCacheKey());
    c.mSortKeys[1] = uint32_t(mesh.GetChangeCacheKey());
    c.mLODFactor = mesh.mLODScale;
    if (transformKey) c.mTransformKey = HashMatrix(mesh.mWorldMatrix);
    const Sphere sphere = mesh.GetWorldBoundingSphere();
    const Vector3 r(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    c.mBoundsMin = sphere.mCenter - r;
    c.mBoundsMax = sphere.mCenter + r;
    const BoundingBox& box = mesh.mBoundingBox;
    if (!(box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z)) {
        c.mCornersMin = c.mBoundsMin;  // no local box: the sphere's
        c.mCornersMax = c.mBoundsMax;
        return;
    }
    Agent* agent = mesh.mpAgent.get();
    const Transform world = agent && agent->GetNode() ? agent->GetNode()->GetGlobalTransform() : Transform();
    WorldCornerBox(box, world, c.mCornersMin, c.mCornersMax);
}

// A probe's static shadow volume: world to its local box, world to the
// volume texture (the scaled box mapped to 0..1), the LOD entry's scale and bias.
void MakeStaticShadowVolume(StaticShadowVolume& v, const LightProbe& probe, int32_t lod) {
    const Transform t = probe.GetGlobalTransform();
    Matrix4 localToWorld;
    MatrixRotationTranslation(localToWorld, t.mRot, t.mTrans);
    v.mWorldToLocal = localToWorld.Inverse();
    v.mBoxMin = probe.GetScaledMinimum();
    v.mBoxMax = probe.GetScaledMaximum();
    const Vector3 size = v.mBoxMax - v.mBoxMin;
    auto inv = [](float f) { return std::fabs(f) > 1e-12f ? 1.0f / f : 0.0f; };
    Matrix4 toTexture;
    MatrixTranslationScaling(toTexture, -v.mBoxMin.x * inv(size.x), -v.mBoxMin.y * inv(size.y),
                             -v.mBoxMin.z * inv(size.z), inv(size.x), inv(size.y), inv(size.z));
    v.mWorldToTexture = v.mWorldToLocal * toTexture;
    const K7LightProbeInternalData::QualityEntry& q = probe.GetInternalData().mEntryForQuality[lod];
    v.mScale = q.mShadowTextureScale;
    v.mBias = q.mShadowTextureBias;
}

constexpr uint32_t kCinematicBufferUsage = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw;
constexpr uint32_t kCinematicBufferWords = 256;
static_assert(kCinematicBufferWords * 4 == kLightSceneRigSlots * 2 * sizeof(Vector4));

}  // namespace

LightScene* LightManager::CreateLightFrame(LinearHeap* heap) { return heap ? heap->New<LightScene>(this, heap) : nullptr; }

void LightManager::PrepareLightFrame(LightScene& ls, const SceneLightFrameSettings& settings,
                                     RenderSceneData* sceneData, RenderTargetRegistry* registry) {
    ls.qualityLevel = settings.mQualityLevel;
    ls.lodIndex = settings.mLightQuality;
    ls.effectQuality = settings.mEffectQuality;
    ls.shadowAtlasDesc = GetShadowAtlasDesc(settings.mQualityLevel);
    ls.shadowAtlasTarget = settings.mShadowAtlasTarget;
    ls.targets = registry;
    // The depth range of an earlier frame, which the depth-culled cascade
    // casters read back on the render thread (a copy: the engine's result
    // moves on with the next reduction).
    const DepthReduction::Result& depth = DepthReduction::GetLastEngineResult();
    ls.depthReadbackTexture = nullptr;
    if (depth.mbStagingHoldsRange && depth.mpStaging && ls.mpHeap)
        ls.depthReadbackTexture = ls.mpHeap->New<DepthReduction::Result>(depth);
    // The range the render thread last read back (this thread never reads the device).
    ls.depthBoundsRangeValid = DepthReduction::GetEngineReadBackRange(ls.depthBoundsRange);
    frameLightScene = &ls;
    frameLightSceneNumber = sceneData ? sceneData->mFrameNumber : 0;
    FillLightScene(ls, sceneData, settings.mbBakedLighting);
}

void LightManager::SelectEnvironments(LightScene& ls) {
    for (EnvironmentLightGroup* g = environmentLightGroups.GetHead(); g;
         g = LinkedList<EnvironmentLightGroup, 0>::Next(g)) {
        if (!(g->mFlags & EnvironmentLightGroup::eFlag_Enabled)) continue;
        for (int32_t k = 0; k < kLightSceneGroupCount; ++k) {
            if (!(g->mGroups.mFlags.mFlags & (1u << k))) continue;
            LightSceneGroup& group = ls.groups[k];
            if (group.mpLightGroup && g->mPriority <= group.mLightGroupPriority) continue;
            group.mpLightGroup = g;
            group.mLightGroupPriority = g->mPriority;
            group.mEnlightenIntensity = g->mEnlightenIntensity;
        }
    }
    ls.enlightenGroupMask = 0;
    for (int32_t k = 0; k < 8; ++k)
        if (ls.groups[k].mpLightGroup && ls.groups[k].mEnlightenIntensity > kEnlightenEpsilon)
            ls.enlightenGroupMask |= 1u << k;
    const uint32_t lodBit = ls.lodIndex == 0   ? Environment::eFlag_EnabledOnHigh
                            : ls.lodIndex == 1 ? Environment::eFlag_EnabledOnMedium
                            : ls.lodIndex == 2 || ls.lodIndex == 3 ? Environment::eFlag_EnabledOnLow
                                                                    : 0u;
    for (Environment* env = environments.GetHead(); env; env = LinkedList<Environment, 0>::Next(env)) {
        if (!(env->mFlags & Environment::eFlag_Enabled) || !(env->mFlags & lodBit)) continue;
        for (int32_t k = 0; k < kLightSceneGroupCount; ++k) {
            if (!(env->mGroups.mFlags.mFlags & (1u << k))) continue;
            LightSceneGroup& group = ls.groups[k];
            if (group.mpEnvironment && env->mPriority <= group.mEnvironmentPriority) continue;
            group.mpEnvironment = env;
            group.mEnvironmentPriority = env->mPriority;
            group.mFogColor = env->mFogColor;
            const float fog[5] = {env->mFogStartDistance, env->mFogMaxOpacity, env->mFogDensity,
                                  env->mFogHeightFalloff, env->mFogHeight};
            std::memcpy(group.mFogValues, fog, sizeof(fog));
        }
    }
}

void LightManager::GatherLocalLights(LightScene& ls, bool bakedLighting) {
    if (internalData.mStationaryLightCount > 0 && ls.mpHeap) {
        ls.stationarySlotCount = int32_t(internalData.mStationaryLightCount);
        ls.stationarySlots = ls.mpHeap->NewArray<int32_t>(ls.stationarySlotCount);
        for (int32_t i = 0; ls.stationarySlots && i < ls.stationarySlotCount; ++i) ls.stationarySlots[i] = -1;
        if (!ls.stationarySlots) ls.stationarySlotCount = 0;
    }
    const int32_t staticCount = localLights[eLightEnvMobility_Static].GetCount();
    const int32_t capacity = localLightCount - (bakedLighting ? staticCount : 0);
    if (capacity <= 0 || !ls.mpHeap) return;
    ls.visibleLights = ls.mpHeap->NewArray<EnvironmentLight*>(capacity);
    if (!ls.visibleLights) return;
    ls.visibleLightCapacity = capacity;
    static constexpr int32_t kOrder[3] = {eLightEnvMobility_Moveable, eLightEnvMobility_Stationary,
                                          eLightEnvMobility_Static};
    for (int32_t mobility : kOrder) {
        if (mobility == eLightEnvMobility_Static && bakedLighting) continue;
        for (EnvironmentLight* l = localLights[mobility].GetHead(); l; l = LinkedList<EnvironmentLight, 0>::Next(l)) {
            if (ls.visibleLightCount >= ls.visibleLightCapacity) break;
            if (!IsLightEnabledForLOD(*l, ls.lodIndex, bakedLighting)) continue;
            ls.AddGroup(l->GetTile());
            ls.visibleLights[ls.visibleLightCount] = l;
            ++ls.visibleLightCount;
        }
    }
}

// The casters' flags are the meshes' category option bits.
static_assert(int(eShadowCaster_Static) == int(RenderObject_Mesh::eCategory_LockTransform));
static_assert(int(eShadowCaster_NeverCached) == int(RenderObject_Mesh::eCategory_Skinned));
static_assert(int(eShadowCaster_StaticAlt) == int(RenderObject_Mesh::eCategory_OptionB));

void HoldTargetForMainPasses(RenderView* view, RenderTargetRegistry* targets, int32_t target) {
    static constexpr int32_t kMainPassIds[] = {13, 9, 10, 7, 6, 11, 12};
    if (!view || !targets || target < 0) return;
    for (int32_t id : kMainPassIds)
        if (RenderPass* main = view->GetPass(id)) main->AddTargetDependency(targets, target);
}

void MarkViewRecord(LightSceneView& view) {
    const RenderView* v = view.mpView;
    if (!v) return;
    const bool secondary = (v->mFlags & RenderView::eFlag_SecondaryKind) != 0;
    // A skipped view draws nothing, and a secondary view has no light grid
    // at the level that computes deferred lighting: neither gets it.
    view.mbSkipLighting = !v->mParams.mbExecute || secondary;
    // The main camera's view shows the debug overlay while a debug render
    // mode other than "Standard" is chosen.
    view.mbDebugOverlay = v->mParams.mKind == eRenderView_Main && RenderConfig::GetDebugRenderMode() != 0;
}

void LightManager::FillLightScene(LightScene& ls, RenderSceneData* sceneData, bool bakedLighting) {
    ls.mpManager = this;
    ls.sceneRenderData = sceneData;
    ls.bakedLighting = bakedLighting;
    if (sceneData) ls.frameNumber = sceneData->mFrameNumber;
    if (!ls.mpHeap && sceneData) ls.mpHeap = sceneData->mpHeap;
    LinearHeap* heap = ls.mpHeap;
    const bool shadows = RenderConfig::GetShadowQuality() != 0 && ls.qualityLevel != 4;
    ls.deferredChannelCount = ls.qualityLevel <= 1 ? 8u : 4u;
    if (scene) ls.shadowUpdateBudget = scene->mSettings.mLightEnvShadowMaxUpdates;
    // The scene asks for the traced-shadow pass by its trace distance or its ambient occlusion.
    ls.tracedShadowsWanted = scene && KeyLightShadows::TracedShadowsWanted(scene->mSettings.mLightShadowTraceMaxDistance,
                                                                           scene->mSettings.mbHBAOEnabled);

    // The view records: the scene's views (kinds 0, 5, 6 and 7), then the
    // frame's secondary views of the scene (kinds 2 and 4, which the scene's
    // list leaves out), each with a camera and a pass.
    if (sceneData && heap) {
        const RenderFrame::RecordList* frameViews =
            sceneData->mpOwner ? &sceneData->mpOwner->GetViews() : nullptr;
        auto secondaryOfScene = [sceneData](const RenderView* v) {
            return v->mpScene == sceneData && (v->mFlags & RenderView::eFlag_SecondaryKind) != 0;
        };
        int32_t capacity = sceneData->mViews.mCount;
        for (const RenderFrame::Record* r = frameViews ? frameViews->mpHead : nullptr; r; r = r->mpNext)
            capacity += secondaryOfScene(static_cast<const RenderView*>(r)) ? 1 : 0;
        ls.views = capacity > 0 ? heap->NewArray<LightSceneView>(capacity) : nullptr;
        auto record = [&](RenderView* v) {
            if (!ls.views || !v->mParams.mpCamera || ls.viewCount >= capacity) return;
            RenderPass* main = nullptr;
            for (int32_t p = 0; p < RenderPass::kSlotCount && !main; ++p) main = v->GetPass(p);
            if (!main) return;
            Camera* cam = v->mParams.mpCamera;
            LightSceneView& out = ls.views[ls.viewCount++];
            out.mpView = v;
            out.mView = cam->GetViewMatrix();
            out.mProjection = cam->GetProjectionMatrix();
            out.mViewProjection = out.mView * out.mProjection;
            if (const Vector4* planes = cam->GetFrustumPlanes())
                for (int i = 0; i < 6; ++i) out.mPlanes[i] = planes[i];
            out.mNear = cam->GetNearClip();
            out.mFar = cam->GetFarClip();
            out.mPosition = cam->GetWorldPosition();
            out.mWidth = main->mWidth;
            out.mHeight = main->mHeight;
            MarkViewRecord(out);
        };
        for (RenderView* v = sceneData->mViews.mpHead; v; v = v->mpSceneNext)
            if (v->IsSceneKind()) record(v);
        for (RenderFrame::Record* r = frameViews ? frameViews->mpHead : nullptr; r; r = r->mpNext)
            if (secondaryOfScene(static_cast<RenderView*>(r))) record(static_cast<RenderView*>(r));
    }

    // Environment entries: the default one, one more per registered tile.
    ls.envEntryCapacity = environmentTiles.GetCount() + 1;
    ls.envEntries = heap ? heap->NewArray<LightEnvEntry>(ls.envEntryCapacity) : nullptr;
    ls.envEntryCount = ls.envEntries ? 1 : 0;
    if (!ls.envEntries) ls.envEntryCapacity = 0;

    // The dynamic shadow view, in the frame's views ahead of the scene's
    // cameras that read the maps it draws.
    if (sceneData) {
        RenderViewParams p;
        p.mKind = eRenderView_Light;
        ls.envLightShadowView =
            sceneData->mpOwner ? sceneData->mpOwner->AddViewFirst(sceneData, p) : sceneData->CreateView(p);
        if (ls.envLightShadowView)
            ls.envLightShadowView->SetName("\"%s\" EnvLight dynamic shadow view",
                                           scene ? scene->GetName().c_str() : "");
    }

    // The shadow casters and their bounds; an unset box is zero-size.
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel);
    BoundingBox bounds;
    bounds.SetEmpty();
    if (shadows && scene && heap) {
        const std::vector<SceneRenderObject*>& order = SceneRender::GetRenderObjectOrder(scene);
        ls.casters = heap->NewArray<ShadowCaster>(int32_t(order.size()));
        const bool transformKeys = ls.qualityLevel == 0;
        for (size_t i = 0; ls.casters && i < order.size(); ++i) {
            auto* object = dynamic_cast<RenderObjectInterface*>(order[i]);
            // Only meshes cast: other objects may carry the mesh category.
            RenderObject_Mesh* mesh =
                object && object->GetVisibleMesh() ? dynamic_cast<RenderObject_Mesh*>(object) : nullptr;
            if (!mesh || !mesh->CastsShadowThisFrame(bakedLighting)) continue;
            ShadowCaster& c = ls.casters[ls.casterCount++];
            FillShadowCaster(c, *mesh, int32_t(i), transformKeys);
            c.mEntry = ls.AddGroup(object->GetEnvironmentTile().get());
            const Vector3 centre = (c.mBoundsMin + c.mBoundsMax) * 0.5f;
            const Vector3 half = (c.mBoundsMax - c.mBoundsMin) * 0.5f;
            const float radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
            for (int32_t v = 0; v < ls.viewCount; ++v)
                c.mCoverage = std::max(c.mCoverage, ComputeScreenFade(ComputeScreenSize(ls.views[v], centre, radius),
                                                                      threshold * c.mLODFactor));
            bounds.mMin = Vector3(std::min(bounds.mMin.x, c.mCornersMin.x), std::min(bounds.mMin.y, c.mCornersMin.y),
                                  std::min(bounds.mMin.z, c.mCornersMin.z));
            bounds.mMax = Vector3(std::max(bounds.mMax.x, c.mCornersMax.x), std::max(bounds.mMax.y, c.mCornersMax.y),
                                  std::max(bounds.mMax.z, c.mCornersMax.z));
        }
    }

    // The light probes' static shadow volumes (levels 1 to 3).
    const int32_t lod = ls.lodIndex >= 0 && ls.lodIndex < 4 ? ls.lodIndex : 0;
    if (shadows && heap && ls.qualityLevel >= 1 && ls.qualityLevel <= 3 && lightProbes.GetCount() > 0) {
        ls.shadowVolumes = heap->NewArray<StaticShadowVolume>(lightProbes.GetCount());
        for (LightProbe* p = lightProbes.GetHead(); ls.shadowVolumes && p; p = LinkedList<LightProbe, 0>::Next(p)) {
            if (!p->GetFlag3() || ls.shadowVolumeCount >= lightProbes.GetCount()) continue;
            StaticShadowVolume& v = ls.shadowVolumes[ls.shadowVolumeCount++];
            MakeStaticShadowVolume(v, *p, lod);
            v.mGroup = ls.AddGroup(p->GetTile());
        }
        if (ls.shadowVolumeCount > 0) {
            ls.staticShadowVolumeTexture = internalData.mEntryForQuality[lod].mhStaticShadowVolumeTexture.GetObject();
            // Grouped by environment entry, each entry's volumes in probe order.
            std::stable_sort(ls.shadowVolumes, ls.shadowVolumes + ls.shadowVolumeCount,
                             [](const StaticShadowVolume& a, const StaticShadowVolume& b) { return a.mGroup < b.mGroup; });
        }
    }

    // The shadow bounds: the casters' corner boxes; an unset box is zero-size.
    if (ls.casterCount > 0) {
        ls.shadowBoundsMin = bounds.mMin;
        ls.shadowBoundsMax = bounds.mMax;
    } else {
        ls.shadowBoundsMin = Vector3(0.0f, 0.0f, 0.0f);
        ls.shadowBoundsMax = Vector3(0.0f, 0.0f, 0.0f);
    }

    // The lightmap pages of the LOD entry, when the scene item draws baked light.
    const DCArray<K7LightSceneInternalData::LightmapPage>& pages = internalData.mEntryForQuality[lod].mLightmapPages;
    if (bakedLighting && heap && pages.GetSize() > 0) {
        ls.lightmapPages = heap->NewArray<LightmapPageBinding>(pages.GetSize());
        RenderFrame* frame = ls.GetRenderFrame();
        for (int32_t i = 0; ls.lightmapPages && i < pages.GetSize(); ++i) {
            K7Texture* texture = pages[i].mhTextureAtlas.GetObject();
            if (!texture) continue;  // a page that does not load binds nothing
            const uint32_t id = pages[i].mFlags.Test(1) ? kLightmapParameterAlternate : kLightmapParameter;
            K7EffectParameterMask mask;
            mask.Set(id);
            K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
            if (!group) continue;
            group->SetTexture(id, texture, ZeroResourceView());
            if (frame) group->MarkResourcesUsed(frame);
            LightmapPageBinding& b = ls.lightmapPages[ls.lightmapPageCount++];
            b.mpTexture = texture;
            b.mpGroup = group;
            b.mParameter = id;
        }
    }

    // The rig table: the cinematic buffer's words, two float4 a slot.
    MapCinematicBuffer(ls);

    SelectEnvironments(ls);

    // Directional key lights.
    for (EnvironmentLight* l = directionalLights.GetHead(); l; l = LinkedList<EnvironmentLight, 0>::Next(l)) {
        const bool wanted = shadows && l->mShadowType != eLightEnvShadowType_None;
        int32_t record = -1;
        // The light's environment entry is found (and added) before its LOD
        // is looked at: a light that is off at this LOD still has its entry.
        const int32_t e = l->mMobility == eLightEnvMobility_Moveable ? -1 : ls.AddGroup(l->GetTile());
        if (IsLightEnabledForLOD(*l, ls.lodIndex)) {
            const int32_t first = e >= 0 && e < ls.envEntryCount ? e : 0;
            const int32_t last = e >= 0 && e < ls.envEntryCount ? e + 1 : ls.envEntryCount;
            bool refused = false;
            for (int32_t i = first; i < last && !refused; ++i)
                for (int32_t k = 0; k < 8; ++k) {
                    if (!(l->mGroups.mFlags.mFlags & (1u << k))) continue;
                    LightEnvGroupSlot& slot = ls.envEntries[i].mSlots[k];
                    if (slot.mKeyLight >= 0) continue;
                    if (record < 0) {
                        record = ls.AddKeyLight(l, wanted);
                        if (record < 0) {
                            refused = true;
                            break;
                        }
                        ls.keyLights[record].mEntry = e;
                        if (wanted) {
                            ls.keyLightEntry = i;
                            ls.keyLightGroup = k;
                            ls.keyLights[record].mpShadowData = l->GetDirectionalShadowState();
                        }
                    }
                    slot.mKeyLight = record;
                }
            if (wanted && record >= 0) {
                if (ls.qualityLevel == 0)
                    ComputeShadowCascades(ls, record);
                else if (ls.qualityLevel >= 3)
                    RenderKeyLightCascadeLayers(ls, record);
            }
        }
        if (wanted && (record >= 0 || l->mMobility == eLightEnvMobility_Stationary))
            ls.keyShadowGroupMask |= l->mGroups.mFlags.mFlags;
    }

    GatherLocalLights(ls, bakedLighting);
}

bool LightManager::MapCinematicBuffer(LightScene& ls) {
    ls.cinematicBlock = nullptr;
    ls.cinematicBuffer = nullptr;
    ls.rigShadowLights = nullptr;
    if (ls.qualityLevel < 0 || ls.qualityLevel > 1) return false;
    if (cinematicLights.GetCount() == 0 || cinematicLightRigs.GetCount() == 0) return false;
    if (!cinematicLightBuffer) {
        cinematicLightBuffer = K7GFXBuffer::Create(kCinematicBufferUsage, kCinematicBufferWords, eGFXPlatformFormat_U32,
                                                   eGFXPlatformAccess_DynamicDiscard);
        if (!cinematicLightBuffer) return false;
        cinematicLightBuffer->ModifyRefCount(1);
    }
    RenderFrame* frame = ls.GetRenderFrame();
    void* block = frame ? frame->UpdateBufferData(cinematicLightBuffer, 0) : nullptr;
    // Without a frame the words go to the heap (nothing uploads them).
    if (!block && ls.mpHeap) block = ls.mpHeap->Alloc(kCinematicBufferWords * 4, 16);
    if (!block) return false;
    // Slot 0 is never used; slots no rig takes this frame read as empty.
    std::memset(block, 0, kCinematicBufferWords * 4);
    ls.cinematicBlock = block;
    ls.cinematicBuffer = cinematicLightBuffer;
    ls.rigShadowLights = static_cast<Vector4*>(block);
    return true;
}
