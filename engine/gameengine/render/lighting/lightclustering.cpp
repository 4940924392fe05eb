// BuildLightClusters, ComputeDeferredLighting and FilterDeferredLighting: RenderLighting's light grids and deferred lighting.
#include "gameengine/render/lighting/lightclustering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"

// The light manager's light clustering and deferred lighting: every camera
// view's light grid (filled by a worker job or a compute pass) and depth
// bins with their BufferLightEnvView block, the "Compute Deferred Lighting"
// dispatch of level 1 and the "Filter Deferred Lighting" pass that brings
// the quarter-resolution lighting and shadows up to the full targets.

namespace {

bool LightFeature(const char* name) {
    const int32_t f = RenderConfig::FindFeature(Symbol(name));
    return f >= 0 && RenderConfig::IsFeatureEnabled(f);
}

// The depth bins of a light are sorted into per group; the switch that
// gives every light all eight groups stays off.
constexpr bool kGroupBins = true;

void PutWord(uint32_t* words, uint32_t member, float value) { std::memcpy(words + member, &value, 4); }

K7EffectCacheProgram* ProgramOf(RenderFrame* frame, uint32_t frameNumber, int32_t type, int32_t quality,
                                const char* user) {
    K7EffectCache* cache = K7EffectCache::Get();
    return cache ? cache->GetProgram(frame, frameNumber, type, K7EffectStaticFeatures(), 0, quality, user) : nullptr;
}


// The view depths a point or spot light's bounds span; false for a light without bounds.
bool LightDepthRange(const EnvLightDesc& light, const Matrix4& view, float& nearest, float& farthest) {
    Vector3 points[8];
    const uint32_t n = GetLightVolumeCorners(points, light, view);
    if (n == 0) return false;
    nearest = 3.402823466e38f;
    farthest = -3.402823466e38f;
    for (uint32_t k = 0; k < n; ++k) {
        nearest = std::min(nearest, -points[k].z);
        farthest = std::max(farthest, -points[k].z);
    }
    return true;
}

bool IsSecondaryView(const LightSceneView& v) {
    return v.mpView && (v.mpView->mFlags & RenderView::eFlag_SecondaryKind) != 0;
}

}  // namespace

// ---- the per-view constants and bins ---------------------------------------------------

float LightClusterSliceNear(float nearClip, float farClip) {
    const float n = std::max(nearClip, LightClusterConstants::kMinSliceNear);
    // A far clip at or before the slicing near would give an empty or
    // negative span; half the far clip keeps the slices in order.
    return farClip > n ? n : farClip * 0.5f;
}

LightClusterConstants ComputeLightClusterConstants(int32_t width, int32_t height, float nearClip, float farClip,
                                                   bool secondary) {
    LightClusterConstants c;
    const uint32_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
    c.mTilesX = (w + LightClusterConstants::kTileSize - 1) / LightClusterConstants::kTileSize;
    c.mTilesY = (h + LightClusterConstants::kTileSize - 1) / LightClusterConstants::kTileSize;
    c.mBins = secondary ? LightClusterConstants::kSecondaryBins : LightClusterConstants::kBins;
    c.mGroupCount = c.mBins / 2;
    c.mGroupStride = secondary ? 0 : c.mBins / 2;
    const float far = farClip > 0.0f ? farClip : 1.0f;
    c.mSliceNear = LightClusterSliceNear(nearClip, far);
    const float span = std::log2(far) - std::log2(c.mSliceNear);
    c.mDepthScale = float(LightClusterConstants::kSlices) / span;
    c.mDepthBias = c.mDepthScale * span;
    return c;
}

void FillLightEnvViewBlock(uint32_t* words, const LightClusterConstants& c, bool secondary, bool lowRes) {
    if (!words) return;
    std::memset(words, 0, size_t(K7EffectParameterTable::GetEntry(kBufferLightEnvView).mSize) * 4);
    PutWord(words, 0, c.mDepthScale);
    PutWord(words, 1, c.mDepthBias);
    PutWord(words, 2, float(c.mBins));
    words[4] = LightClusterConstants::kLog2TileSize;
    words[5] = c.mTilesX * 32u;
    words[6] = c.mTilesX * c.mTilesY * 32u;
    words[7] = 32u;
    words[8] = LightClusterConstants::kSlices - 1;
    words[9] = secondary ? 0u : c.mBins;
    words[10] = lowRes ? 1u : 2u;
}

void BuildLightDepthBins(uint8_t* out, uint32_t bins, float farClip, const LightBinRange* lights, uint32_t count,
                         bool groupBins) {
    if (!out || bins == 0) return;
    bins = std::min(bins, LightClusterConstants::kBins);
    for (uint32_t i = 0; i < bins * LightClusterConstants::kGroups; ++i) {
        out[2 * i] = 255;
        out[2 * i + 1] = 0;
    }
    if (!lights || !(farClip > 0.0f)) return;
    const float s = float(bins) / farClip;
    const auto bin = [&](float depth) {
        const float b = s * depth;
        // NaN and depths behind the camera fall to bin 0.
        const int64_t k = b == b && b > 0.0f ? int64_t(std::min(b, float(bins - 1))) : 0;
        return uint32_t(std::clamp<int64_t>(k, 0, int64_t(bins) - 1));
    };
    count = std::min(count, uint32_t(VisibleLightRules::kMaxLights));
    uint16_t first[VisibleLightRules::kMaxLights], last[VisibleLightRules::kMaxLights];
    for (uint32_t i = 0; i < count; ++i) {
        first[i] = uint16_t(bin(lights[i].mNearest));
        last[i] = uint16_t(std::max(bin(lights[i].mFarthest), uint32_t(first[i])));
    }
    // Per group: the highest index of a bin is the last light (in index
    // order) to cover it, the lowest the last in reverse order, so each
    // light's bins are simply overwritten; then the two interleave.
    uint8_t lowest[LightClusterConstants::kBins], highest[LightClusterConstants::kBins];
    for (uint32_t g = 0; g < LightClusterConstants::kGroups; ++g) {
        const auto in = [&](uint32_t i) { return lights[i].mbInView && (!groupBins || (lights[i].mGroups & (1u << g))); };
        bool any = false;
        for (uint32_t i = 0; i < count && !any; ++i) any = in(i);
        if (!any) continue;
        std::memset(lowest, 255, bins);
        std::memset(highest, 0, bins);
        for (uint32_t i = 0; i < count; ++i)
            if (in(i)) std::memset(highest + first[i], int(i), size_t(last[i] - first[i]) + 1);
        for (uint32_t i = count; i-- > 0;)
            if (in(i)) std::memset(lowest + first[i], int(i), size_t(last[i] - first[i]) + 1);
        uint8_t* p = out + 2 * size_t(bins) * g;
        for (uint32_t b = 0; b < bins; ++b) {
            p[2 * b] = lowest[b];
            p[2 * b + 1] = highest[b];
        }
    }
}

int32_t DeferredFilterEffect(bool lighting, bool shadows) {
    return lighting && shadows ? kEffectDeferredFilterLightShadow
           : shadows           ? kEffectDeferredFilterShadow
                               : kEffectDeferredFilterLight;
}

LightClusteringJob* NewLightClusteringJob(LinearHeap* heap, const LightViewRecord& view, uint32_t viewIndex,
                                          const ClusterLight* lights, uint32_t count, uint32_t* output) {
    LightClusteringJob* job = heap ? heap->New<LightClusteringJob>() : nullptr;
    if (job) job->Setup(view, viewIndex, lights, count, output);
    return job;
}

// ---- the light manager's steps -------------------------------------------------------------

int32_t LightManager::BuildLightClusters(LightScene& ls) {
    LinearHeap* heap = ls.mpHeap;
    RenderFrame* frame = ls.GetRenderFrame();
    if (!heap || ls.viewCount <= 0) return 0;
    const bool lowRes = ls.qualityLevel == 1 && LightFeature("lowreslight");
    const int32_t count = std::clamp(ls.visibleLightCount, 0, int32_t(VisibleLightRules::kMaxLights));
    const uint32_t frameNumber = ls.frameNumber;
    // The GPU path's program. An effect cache that has none for it (not in
    // its packages, or given up after failed creations) would skip the pass
    // in every frame and leave the pooled grid unwritten, so the Main draws
    // would read what an earlier frame left there: the worker job fills the
    // grid instead. Without any cache (recording alone) the pass is recorded
    // as asked.
    const bool compute = LightFeature("computelightcluster");
    K7EffectCacheProgram* program =
        compute ? ProgramOf(frame, frameNumber, kEffectLightClustering3D, ls.effectQuality, "LightCluster3D")
                : nullptr;
    const bool gpu = compute && (program || !K7EffectCache::Get());

    // The job path's copy of the lights' culling data (view masks per view below).
    ClusterLight* culling = nullptr;
    if (!gpu && count > 0) {
        culling = heap->NewArray<ClusterLight>(count);
        for (int32_t i = 0; culling && i < count; ++i) {
            culling[i].mDesc = ls.visibleLights[i]->GetDesc();
            culling[i].mViewMask = ls.visibleViewMasks ? ls.visibleViewMasks[i] : ~0u;
        }
    }
    // Per view: which lights its gathering keeps, and their depth ranges.
    LightBinRange* ranges = count > 0 ? heap->NewArray<LightBinRange>(count) : nullptr;
    VisibleLight* gathered = count > 0 ? heap->NewArray<VisibleLight>(count) : nullptr;
    uint8_t* emptyBins = nullptr;
    K7GFXBuffer* emptyBinBuffer = nullptr;
    int32_t built = 0;
    for (int32_t v = 0; v < ls.viewCount; ++v) {
        LightSceneView& view = ls.views[v];
        const bool secondary = IsSecondaryView(view);
        if (secondary && ls.qualityLevel == 1) continue;
        const LightClusterConstants c =
            ComputeLightClusterConstants(view.mWidth, view.mHeight, view.mNear, view.mFar, secondary);
        LightViewRecord record = LightViewRecordOf(view);

        // The view's lights: its bit of the visible lights' masks, kept by its gathering.
        if (ranges) {
            for (int32_t i = 0; i < count; ++i) ranges[i] = LightBinRange();
            ViewLightList list;
            list.mpViews = &record;
            list.mViewCount = 1;
            list.mpLights = gathered;
            list.mCapacity = uint32_t(count);
            list.mQuality = std::clamp(ls.lodIndex, 0, 3);
            GatherViewSettings settings;
            settings.mpLightScene = &ls;
            GatherViewLights(0, ls.visibleLights, uint32_t(count), list, heap, settings);
            // The gathering keeps the visible lights' order. The visible
            // lights' view masks decide which lights the view holds (their
            // indices are the lights buffer's); the gathering gives their
            // depths, and a light it leaves out gets its bounds' depths here.
            uint32_t next = 0;
            for (int32_t i = 0; i < count && gathered; ++i) {
                const uint32_t mask = ls.visibleViewMasks ? ls.visibleViewMasks[i] : ~0u;
                const bool kept = next < list.mVisibleCount && gathered[next].mpLight == ls.visibleLights[i];
                ranges[i].mbInView = v < 32 && (mask & (1u << v)) != 0;
                if (kept) {
                    ranges[i].mNearest = gathered[next].mDepthMin;
                    ranges[i].mFarthest = gathered[next].mDepthMax;
                    ++next;
                } else if (ranges[i].mbInView) {
                    ranges[i].mbInView = LightDepthRange(ls.visibleLights[i]->GetDesc(), record.mView,
                                                         ranges[i].mNearest, ranges[i].mFarthest);
                }
                ranges[i].mGroups = ls.visibleLights[i]->mGroups.mFlags.mFlags;
                if (culling) {
                    if (ranges[i].mbInView)
                        culling[i].mViewMask |= 1u << (v & 31);
                    else
                        culling[i].mViewMask &= ~(1u << (v & 31));
                }
            }
        }

        // The depth bins: the view's own, or the frame's shared empty ones.
        K7GFXBuffer* bins = nullptr;
        if (secondary) {
            if (!emptyBinBuffer && frame) {
                K7GFXBufferKey key;
                key.mFormat = eGFXPlatformFormat_U8x2;
                key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
                key.mUsage = eGFXPlatformBuffer_ShaderResource;
                key.mCount = LightClusterConstants::kSecondaryBins * LightClusterConstants::kGroups;
                K7GFXBufferPool::BufferResult result;
                if (K7GFXBufferPool::Acquire(frame, &result, key)) {
                    emptyBinBuffer = result.mpBuffer;
                    emptyBins = static_cast<uint8_t*>(result.mpWrite);
                    if (emptyBins) BuildLightDepthBins(emptyBins, LightClusterConstants::kSecondaryBins, 1.0f, nullptr, 0, true);
                }
            }
            bins = emptyBinBuffer;
        } else {
            uint8_t* local = heap->NewArray<uint8_t>(int32_t(c.mBins * LightClusterConstants::kGroups * 2));
            BuildLightDepthBins(local, c.mBins, view.mFar, ranges, uint32_t(count), kGroupBins);
            if (frame) {
                K7GFXBufferKey key;
                key.mFormat = eGFXPlatformFormat_U8x2;
                key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
                key.mUsage = eGFXPlatformBuffer_ShaderResource;
                key.mCount = c.mBins * LightClusterConstants::kGroups;
                K7GFXBufferPool::BufferResult result;
                if (K7GFXBufferPool::Acquire(frame, &result, key)) {
                    bins = result.mpBuffer;
                    if (result.mpWrite && local)
                        std::memcpy(result.mpWrite, local, size_t(c.mBins) * LightClusterConstants::kGroups * 2);
                }
            }
            view.mpDepthBins = local;
        }

        // The light grid.
        K7GFXBuffer* grid = nullptr;
        uint32_t* gridWords = nullptr;
        if (frame && c.GridElements() > 0) {
            K7GFXBufferKey key;
            key.mFormat = eGFXPlatformFormat_U32;
            key.mAccess = gpu ? K7GFXBufferKey::eAccess_Upload : K7GFXBufferKey::eAccess_CPUWrite;
            key.mUsage = gpu ? eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess |
                                   eGFXPlatformBuffer_Raw
                             : eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_Raw;
            key.mCount = c.GridElements();
            K7GFXBufferPool::BufferResult result;
            if (K7GFXBufferPool::Acquire(frame, &result, key)) {
                grid = result.mpBuffer;
                gridWords = gpu ? nullptr : static_cast<uint32_t*>(result.mpWrite);
            }
        }
        view.mpLightGrid = grid;
        view.mClusters = c;

        // The view's lighting parameters: the grid, the bins and the block.
        K7EffectParameterMask mask;
        mask.Set(kBufferLightEnvView);
        mask.Set(kLightGridParameter);
        mask.Set(kLightZBinParameter);
        K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
        if (group) {
            if (grid) group->SetBufferWithDesc(kLightGridParameter, grid, ZeroResourceView());
            if (bins) group->SetBufferWithDesc(kLightZBinParameter, bins, ZeroResourceView());
            uint32_t* block = frame ? static_cast<uint32_t*>(group->AllocateBuffer(frame, kBufferLightEnvView, 0))
                                    : nullptr;
            if (!block) {
                block = static_cast<uint32_t*>(AllocateParameterBlock(heap, kBufferLightEnvView));
                if (block) group->SetCpuBlock(kBufferLightEnvView, block,
                                              K7EffectParameterTable::GetEntry(kBufferLightEnvView).mSize);
            }
            FillLightEnvViewBlock(block, c, secondary, lowRes);
            view.mpEnvViewBlock = block;
            view.mLightingParameters.AddGroupSettingIds(heap, group);
        }
        for (uint32_t g = 0; g < LightClusterConstants::kGroups; ++g) {
            K7EffectParameterList& list = view.mGroupParameters[g];
            list.Append(heap, view.mLightingParameters);
            K7EffectParameterGroup* binGroup = K7EffectParameterGroup::CreateSingle(heap, kLightZBinParameter);
            if (!binGroup) continue;
            if (bins)
                binGroup->SetBufferWithDesc(kLightZBinParameter, bins,
                                            ResourceViewDesc::ForBuffer(g * c.mGroupStride, c.mGroupCount));
            list.AddGroupSettingIds(heap, binGroup);
        }

        if (!gpu) {
            // The job fills the grid on a worker; the frame waits for it.
            if (!gridWords && c.GridElements() > 0) gridWords = heap->NewArray<uint32_t>(int32_t(c.GridElements()));
            LightClusteringJob* job =
                gridWords ? NewLightClusteringJob(heap, record, uint32_t(v), culling, uint32_t(count), gridWords)
                          : nullptr;
            if (job) {
                view.mpLightGridWords = gridWords;
                if (JobScheduler::IsInitialized()) {
                    // The frame holds the handle until it has waited; the
                    // job stays in the frame heap until its context goes.
                    const JobHandleBase handle(job);
                    JobScheduler::Enqueue(job);
                    if (frame) frame->AddJobDependency(handle, true, true);
                    else JobScheduler::Wait(handle);
                } else {
                    job->Run();
                }
            }
        } else if (view.mpView) {
            // The compute pass: one group of eight threads per cell, in the
            // view's light-assignment view where it has one, ahead of the
            // deferred lighting and the Main draws that read the grid. A
            // view without one (the scene drawn without its full pipeline,
            // an extra camera) takes it ahead of its passes: at their end
            // the Main draws would read the pooled buffer as an earlier
            // frame left it, or unwritten.
            // The pass has no targets: it is sized as the view, so that its
            // camera block gives the program the view's size in pixels,
            // which the tiles divide.
            RenderView* assignment = view.mpView->mpLightAssignmentView;
            RenderPassParams params;
            params.mWidth = std::max(view.mWidth, 1);
            params.mHeight = std::max(view.mHeight, 1);
            RenderPass* pass = assignment ? assignment->AddPassTo(view.mpView, params, ls.targets)
                                          : view.mpView->AddPassAhead(params, ls.targets);
            if (pass) {
                pass->SetName("Light Clustering 3D");
                if (GFXDispatch* dispatch = pass->AddDispatch()) {
                    dispatch->mpProgram = program;
                    if (ls.sceneRenderData) dispatch->mParameters.Append(heap, ls.sceneRenderData->mParameters);
                    // The lights buffer; the program reads the High arrays,
                    // whose layout the Medium buffer of LOD index 1 shares.
                    dispatch->mParameters.Append(heap, ls.sceneParameters);
                    if (lightsBuffer && lightsBufferLOD == 1)
                        if (K7EffectParameterGroup* high =
                                K7EffectParameterGroup::CreateSingle(heap, VisibleLightRules::kLightsBufferHigh)) {
                            high->SetBuffer(VisibleLightRules::kLightsBufferHigh, lightsBuffer, 0);
                            dispatch->mParameters.AddGroupSettingIds(heap, high);
                        }
                    if (K7EffectParameterGroup* env = K7EffectParameterGroup::CreateSingle(heap, kBufferLightEnv)) {
                        if (lightEnvBuffer) env->SetBuffer(kBufferLightEnv, lightEnvBuffer, 0);
                        dispatch->mParameters.AddGroupSettingIds(heap, env);
                    }
                    if (group) dispatch->mParameters.AddGroupSettingIds(heap, group);
                    dispatch->mThreads[0] = c.mTilesX * 8u;
                    dispatch->mThreads[1] = c.mTilesY;
                    dispatch->mThreads[2] = LightClusterConstants::kSlices;
                }
            }
        }
        ++built;
    }
    return built;
}


int32_t LightManager::ComputeDeferredLighting(LightScene& ls) {
    LinearHeap* heap = ls.mpHeap;
    if (!heap) return 0;
    RenderFrame* frame = ls.GetRenderFrame();
    const bool lowRes = LightFeature("lowreslight");
    // Asked for with the first pass: a frame waits for the programs it
    // asks for, and one whose views all go without the lighting uses none.
    K7EffectCacheProgram* program = nullptr;
    bool programAsked = false;
    const int32_t light0 = lowRes ? eRenderTargetID_DeferredLightQuarter0 : eRenderTargetID_DeferredLight0;
    const int32_t light1 = lowRes ? eRenderTargetID_DeferredLightQuarter1 : eRenderTargetID_DeferredLight1;
    const int32_t shadows = lowRes ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows;
    int32_t recorded = 0;
    for (int32_t v = 0; v < ls.viewCount; ++v) {
        LightSceneView& view = ls.views[v];
        if (view.mbSkipLighting || !view.mpView) continue;
        // The pass runs in the view's light-assignment view, after the
        // G-buffer and its resolve, ahead of the Main draws that read the
        // light. A view without one (a scene drawn without its full
        // pipeline, an extra camera's view) has no G-buffer of its own: the
        // lighting would shade another view's depth and normals into targets
        // none of its draws read, since its Main programs light the lights of
        // its light grid themselves. It gets no pass.
        RenderView* assignment = view.mpView->mpLightAssignmentView;
        if (!assignment) continue;
        RenderPass* pass = assignment->AddPassTo(view.mpView, RenderPassParams(), ls.targets);
        if (!pass) continue;
        pass->SetName("Compute Deferred Lighting");
        GFXDispatch* dispatch = pass->AddDispatch();
        if (!dispatch) continue;
        if (!programAsked) {
            program = ProgramOf(frame, ls.frameNumber, lowRes ? kEffectApplyDeferredLowRes : kEffectApplyDeferred,
                                ls.effectQuality, "LightManager");
            programAsked = true;
        }
        dispatch->mpProgram = program;
        // The key light's block of the scene, then the view's lighting parameters.
        if (ls.keyLightGroup >= 0 && ls.keyLightEntry >= 0 && lightEnvBuffer)
            if (K7EffectParameterGroup* key = K7EffectParameterGroup::CreateSingle(heap, kBufferLightEnv)) {
                key->SetBuffer(kBufferLightEnv, lightEnvBuffer,
                               LightEnvironmentEntryOffset(ls.keyLightGroup, ls.keyLightEntry, std::max(ls.envEntryCount, 1)));
                dispatch->mParameters.AddGroupSettingIds(heap, key);
            }
        dispatch->mParameters.Append(heap, view.mLightingParameters);
        // The lights buffer (Medium at level 1) and the atlas of the scene parameters.
        dispatch->mParameters.Append(heap, ls.sceneParameters);
        K7EffectParameterMask mask;
        mask.Set(kLightGroupMaskParameter);
        mask.Set(kDeferredLight0Parameter);
        mask.Set(kDeferredLight1Parameter);
        mask.Set(kDeferredShadowsParameter);
        if (view.mbDebugOverlay) mask.Set(kDeferredDebugOverlayParameter);
        // The depth and normals the lighting reads: the quarter targets when
        // low-resolution, else the full ones.
        mask.Set(kDeferredLinearDepthParameter);
        mask.Set(kDeferredGBuffer0Parameter);
        K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
        if (group) {
            const ResourceViewDesc whole = ZeroResourceView();
            if (ls.lightGroupMaskBuffer) group->SetBufferWithDesc(kLightGroupMaskParameter, ls.lightGroupMaskBuffer, whole);
            group->SetRenderTarget(kDeferredLight0Parameter, light0, true, whole);
            group->SetRenderTarget(kDeferredLight1Parameter, light1, true, whole);
            group->SetRenderTarget(kDeferredShadowsParameter, shadows, true, whole);
            if (view.mbDebugOverlay)
                group->SetRenderTarget(kDeferredDebugOverlayParameter,
                                       lowRes ? eRenderTargetID_DebugOverlayColorQuarter
                                              : eRenderTargetID_DebugOverlayColor,
                                       true, whole);
            group->SetRenderTarget(kDeferredLinearDepthParameter,
                                   lowRes ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth, false,
                                   whole);
            group->SetRenderTarget(kDeferredGBuffer0Parameter,
                                   lowRes ? eRenderTargetID_GBuffer0Quarter : eRenderTargetID_GBuffer0, false, whole);
            if (ls.targets) group->AddTargetUses(heap, ls.targets, &pass->mTargetUses);
            dispatch->mParameters.AddGroupSettingIds(heap, group);
        }
        // Sized from the first output target.
        RenderTargetDesc desc;
        if (ls.targets && ls.targets->GetTargetDesc(desc, light0)) {
            dispatch->mThreads[0] = uint32_t(std::max(desc.mWidth, 0));
            dispatch->mThreads[1] = uint32_t(std::max(desc.mHeight, 0));
        } else {
            const int32_t shift = lowRes ? 1 : 0;
            dispatch->mThreads[0] = uint32_t(std::max(view.mWidth, 0) >> shift);
            dispatch->mThreads[1] = uint32_t(std::max(view.mHeight, 0) >> shift);
        }
        dispatch->mThreads[2] = 1;

        // The view's Main draws read the light at their pixel: the full
        // targets (the filter fills them from the quarters when
        // low-resolution), held until the Main passes ran.
        K7EffectParameterMask read;
        read.Set(kDeferredLight0Parameter);
        read.Set(kDeferredLight1Parameter);
        if (K7EffectParameterGroup* lit = K7EffectParameterGroup::Create(heap, read)) {
            const ResourceViewDesc whole = ZeroResourceView();
            lit->SetRenderTarget(kDeferredLight0Parameter, eRenderTargetID_DeferredLight0, false, whole);
            lit->SetRenderTarget(kDeferredLight1Parameter, eRenderTargetID_DeferredLight1, false, whole);
            view.mDeferredLightParameters.AddGroupSettingIds(heap, lit);
            HoldTargetForMainPasses(view.mpView, ls.targets, eRenderTargetID_DeferredLight0);
            HoldTargetForMainPasses(view.mpView, ls.targets, eRenderTargetID_DeferredLight1);
        }
        ++recorded;
    }
    return recorded;
}

RenderPass* LightManager::FilterDeferredLighting(LightScene& ls, RenderView* mainView, bool lighting, bool shadows) {
    LinearHeap* heap = ls.mpHeap;
    if (!mainView || !heap || (!lighting && !shadows)) return nullptr;
    RenderFrame* frame = ls.GetRenderFrame();
    const int32_t type = DeferredFilterEffect(lighting, shadows);
    bool debug = false;
    for (int32_t v = 0; v < ls.viewCount; ++v)
        if (ls.views[v].mpView == mainView) debug = ls.views[v].mbDebugOverlay;
    RenderPassParams p;
    p.mTargets.SetDepth(eRenderTargetID_DepthBuffer);
    // The filter covers every pixel of its targets, and the scene's depth it
    // binds holds the G-buffer's depth, which the Main passes after it test
    // their draws against: nothing is cleared when its targets are bound.
    p.mbClearWhenTargetsChange = 0;
    int32_t slot = 0;
    if (lighting) {
        p.mTargets.SetColor(eRenderTargetID_DeferredLight0, slot++);
        p.mTargets.SetColor(eRenderTargetID_DeferredLight1, slot++);
    }
    if (shadows) p.mTargets.SetColor(eRenderTargetID_DeferredShadows, slot++);
    if (debug) p.mTargets.SetColor(eRenderTargetID_DebugOverlayColor, slot++);
    // Filtering the light alone, it joins the deferred lighting in the
    // light-assignment view, so the Main draws read the filtered light;
    // with the shadows it stays at the end of the view, after their passes.
    RenderView* assignment = lighting && !shadows ? mainView->mpLightAssignmentView : nullptr;
    RenderPass* pass = assignment ? assignment->AddPassTo(mainView, p, ls.targets) : mainView->AddPass(p, ls.targets);
    if (!pass) return nullptr;
    pass->SetName("Filter Deferred Lighting");
    K7EffectParameterMask mask;
    mask.Set(kDeferredFilterDepthParameter);
    if (lighting) {
        mask.Set(kDeferredLight0Parameter);
        mask.Set(kDeferredLight1Parameter);
    }
    if (shadows) mask.Set(kDeferredShadowsParameter);
    if (debug) mask.Set(kDeferredDebugOverlayParameter);
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (group) {
        const ResourceViewDesc whole = ZeroResourceView();
        group->SetRenderTarget(kDeferredFilterDepthParameter, eRenderTargetID_LinearDepthQuarter, false, whole);
        if (lighting) {
            group->SetRenderTarget(kDeferredLight0Parameter, eRenderTargetID_DeferredLightQuarter0, false, whole);
            group->SetRenderTarget(kDeferredLight1Parameter, eRenderTargetID_DeferredLightQuarter1, false, whole);
        }
        if (shadows)
            group->SetRenderTarget(kDeferredShadowsParameter, eRenderTargetID_DeferredShadowsQuarter, false, whole);
        if (debug)
            group->SetRenderTarget(kDeferredDebugOverlayParameter, eRenderTargetID_DebugOverlayColorQuarter, false,
                                   whole);
        if (ls.targets) group->AddTargetUses(heap, ls.targets, &pass->mTargetUses);
    }
    if (GFXDrawCall* draw = pass->AddDrawCall()) {
        draw->mpProgram = ProgramOf(frame, ls.frameNumber, type, ls.effectQuality, "LightManager");
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_CullMode, 0);
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthWrite, 0);
        if (pass->mpCameraParams) draw->mParameters.Append(heap, pass->mpCameraParams->mParameters);
        if (group) draw->mParameters.AddGroupSettingIds(heap, group);
        RenderUtility::SetFullScreenTriangle(draw, ls.frameNumber);
    }
    return pass;
}

LightViewRecord LightViewRecordOf(const LightSceneView& v) {
    LightViewRecord r;
    r.mView = v.mView;
    r.mProjection = v.mProjection;
    r.mNearClip = v.mNear;
    r.mFarClip = v.mFar;
    r.mWidth = uint32_t(std::max(v.mWidth, 0));
    r.mHeight = uint32_t(std::max(v.mHeight, 0));
    const float sy = v.mProjection.m[1][1], sx = v.mProjection.m[0][0];
    r.mTanHalfFovY = std::fabs(sy) > 1e-12f ? 1.0f / sy : 1.0f;
    r.mAspect = std::fabs(sx) > 1e-12f ? sy / sx : 1.0f;
    return r;
}
