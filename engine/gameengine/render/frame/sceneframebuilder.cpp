// The scene frame builder: RecordFrame, the scene pipeline of one scene
// item, RenderSkippedFrame and the motion-blur camera test; lighting, post
// effects and the mesh rebuild are the frame steps (sceneframesteps.h).
#include "gameengine/render/pipeline/scenepipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/render/gfx/bonematrixtexture.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeutilities.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/renderobjects/renderpostmaterial.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/renderobjects/renderviewport.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/frame/sceneocclusion.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/frame/sceneframesteps.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "platform/gpu/format.h"

namespace {

SceneFrameSteps& Steps() { return ScenePipeline::GetFrameSteps(); }

// The parameter the G-buffer resolve reads the flag words through (sBufferInput0).
constexpr uint32_t kBufferInput0 = 30;
// The view kind of an extra camera's view.
constexpr int32_t kExtraCameraViewKind = 6;

bool Feature(const char* name) {
    const int32_t f = RenderConfig::FindFeature(Symbol(name));
    return f >= 0 && RenderConfig::IsFeatureEnabled(f);
}

GFXNormalizedViewport Letterboxed() {
    float sx = 1, sy = 1, bx = 0, by = 0;
    RenderDevice::GetViewportInsetRect(sx, sy, bx, by);
    return GFXNormalizedViewport{sx, sy, bx, by, 0.0f, 1.0f};
}

const char* AgentName(Camera* camera) {
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    return agent ? agent->GetName().c_str() : "Camera";
}

bool RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                      const PostEffectParams& params = PostEffectParams()) {
    return Steps().RenderPostEffect(view, registry, entry, params);
}

// Post-effect entry 48 on the first view (clearing its targets), the
// Downsampled pass, then entry 49.
void AddDownsampledPasses(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    if (!views || count <= 0 || !views[0]) return;
    PostEffectParams clear;
    clear.mPassFlags = PostEffectParams::eOption_ClearTargets;
    RenderPostEffect(views[0], registry, ePostEffect_LinearDownSampleDepth, clear);
    AddDownsampledPass(views, count, registry);
    RenderPostEffect(views[0], registry, ePostEffect_CompositeQuarter);
}

// Resolves one plane of the scene's multisampled depth buffer into the
// single-sample one: the stencil (`stencil`) or the depth. A depth buffer
// without that plane is left alone.
void ResolveSceneDepthPlane(RenderView* view, bool stencil) {
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    RenderTargetTable* table = views ? views->GetTargetTable() : nullptr;
    K7Texture* from = table ? RenderTargetTable::GetTexture(table, eRenderTargetID_DepthBuffer_MSAA) : nullptr;
    K7Texture* to = table ? RenderTargetTable::GetTexture(table, eRenderTargetID_DepthBuffer) : nullptr;
    gpu::Texture* src = from ? from->GetResource() : nullptr;
    gpu::Texture* dst = to ? to->GetResource() : nullptr;
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!src || !dst || !context) return;
    const gpu::Format family = gpu::GetFormatInfo(src->GetDesc().format).family;
    gpu::Format format = gpu::Format::UNKNOWN;
    if (stencil) {
        format = family == gpu::Format::R32G8X24_TYPELESS ? gpu::Format::D32_FLOAT_S8X24_UINT
                 : family == gpu::Format::R24G8_TYPELESS  ? gpu::Format::D24_UNORM_S8_UINT
                                                          : src->GetDesc().format;
        if (!(gpu::GetFormatInfo(format).flags & gpu::FormatFlag::Stencil)) return;
    } else {
        format = family == gpu::Format::R32G8X24_TYPELESS ? gpu::Format::R32_FLOAT_X8X24_TYPELESS
                 : family == gpu::Format::R24G8_TYPELESS  ? gpu::Format::R24_UNORM_X8_TYPELESS
                                                          : gpu::Format::UNKNOWN;
        if (format == gpu::Format::UNKNOWN) return;
    }
    context->ResolveSubresource(dst, 0, src, 0, format);
}

// After the multisampled G-buffer resolve: the stencil the scene's draws
// wrote into the multisampled depth buffer (each object's G-buffer class and
// light-group code) copied into the single-sample one, whose depth the
// resolve wrote. The scene lights' marks and apply passes, the lighting
// passes and the stencil-tested post passes test it there.
void ResolveSceneStencil(RenderView* view, uint32_t, void*) { ResolveSceneDepthPlane(view, true); }

// After the opaque passes under MSAA: their depth (the G-buffer's and that
// of everything drawn in Main_Opaque alone, such as a movie's quad) copied
// from the multisampled depth buffer into the single-sample one, which the
// alpha passes after the scene resolve and the glow test. The G-buffer
// resolve wrote only the G-buffer's depth there. The depth plane alone: the
// stencil the scene lights marked there stays.
void ResolveSceneDepth(RenderView* view, uint32_t, void*) { ResolveSceneDepthPlane(view, false); }

// Whether a draw can read the resolved copy of the scene colour (and its
// mips) that the alpha passes may sample: only a program reading the scene
// parameter that binds it can, so while no loaded program reads it, the
// copy and its mip chain would be written for nothing and are left out.
// Without an effect cache the copy is made as ever.
bool IsResolvedSceneRead() {
    constexpr uint32_t kResolvedSceneParameter = 76;  // Sampler_sRenderTargetHDRResolvedMap
    K7EffectCache* cache = K7EffectCache::Get();
    return !cache || cache->IsParameterReadByAnyProgram(kResolvedSceneParameter);
}

// The antialias type the frame draws with. The temporal types need the
// temporal resolve: while none is installed, TAA with MSAA draws as its
// MSAA type (the multisampled scene resolved as usual) and plain TAA as no
// antialiasing, so the scene reaches the HDR target either way.
int32_t EffectiveAntialias(int32_t type) {
    if (!IsTAAAntialiasType(type) || Steps().HasTemporalResolve()) return type;
    return IsMSAAAntialiasType(type) ? type - 3 : 0;
}

// The post antialiasing step: the entry, or, when its effect cannot record
// (no program for it), the plain copy in its place where the step presents,
// so the picture reaches the back buffer unfiltered. Said once in the render
// log until the entry records again (or the pipeline is installed anew).
int32_t gPostAAFallback = ePostEffect_None;

bool RenderPostAA(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                  const PostEffectParams& params) {
    if (RenderPostEffect(view, registry, entry, params)) {
        if (gPostAAFallback == entry) gPostAAFallback = ePostEffect_None;
        return true;
    }
    if (gPostAAFallback != entry) {
        gPostAAFallback = entry;
        RenderLog("post antialiasing: \"%s\" cannot record, the picture %s unfiltered",
                  GetEffectTypeName(RenderTargets::GetPostPassDef(entry).mEffectType),
                  params.mbFinalOutput ? "is presented" : "stays");
    }
    return !params.mbFinalOutput || RenderPostEffect(view, registry, ePostEffect_CopyScaled, params);
}

// Everything one frame's recording reads once.
struct FrameSettings {
    int32_t mQuality = 0;
    int32_t mShadowQuality = 0;
    int32_t mTier = 1;
    int32_t mAntialias = 0;
    bool mbMSAA = false;
    bool mbTAA = false;
    bool mbCompute = false;
    bool mbScaled = false;
    bool mbDeferred = false;
    bool mbHigh = false;
    bool mbGlow = false;
    bool mbBrush = false;
    bool mbFinalResolve = false;
    // The post-effect chain that carries the full pipeline's scene targets,
    // the post antialiasing and the final resolve to the back buffer.
    bool mbPostEffects = false;
    int32_t mPostAA = ePostEffect_None;
    int32_t mGameWidth = 0, mGameHeight = 0;
    uint32_t mFrameNumber = 0;

    void Read(uint32_t frameNumber) {
        mFrameNumber = frameNumber;
        RenderDevice::GetGameViewportSize(mGameWidth, mGameHeight);
        // Without the chain nothing would reach the back buffer from the
        // scene targets: every scene then draws straight into it, as on the
        // simple path, whatever the scene and the preferences ask for.
        mbPostEffects = Steps().HasPostEffectChain();
        mbFinalResolve = mbPostEffects && Feature("finalresolve");
        mQuality = std::max(RenderConfig::GetQualityLevel(), 0);
        mShadowQuality = RenderConfig::GetShadowQuality();
        mTier = RenderDevice::GetTierForKind(mQuality);
        mAntialias = EffectiveAntialias(RenderConfig::GetEffectiveAntialiasType());
        mbMSAA = IsMSAAAntialiasType(mAntialias);
        mbTAA = IsTAAAntialiasType(mAntialias);
        mbCompute = RenderConfig::IsLightAssignmentComputeAllowed();
        mbScaled = RenderConfig::IsRenderScaled();
        mbDeferred = mQuality <= 2;
        mbHigh = mQuality == 0;
        mbGlow = RenderConfig::IsGlowEnabled();
        mbBrush = Feature("brush");
        // The frame's own fall-back for TAA without its resolve gives an MSAA
        // type or none, which finish without a post entry either way.
        mPostAA = mbPostEffects ? AntiAliasing::SelectPostEffect() : ePostEffect_None;
    }
};

// The heap of the records only the main thread reads while it builds the
// frame (the items, their object entries and the entries' view lists): the
// engine's global linear heap, which the end of the engine's render step
// resets, or the frame slot's heap where the engine has made none. What the
// render thread reads (views, passes, draws, occlusion sets) stays on the
// slot's heap: the slot outlives the main-thread frame by up to three frames.
LinearHeap* FrameRecordHeap(RenderFrameViews* views) {
    if (LinearHeap* global = GameEngine::GetLinearHeap()) return global;
    return views ? views->GetHeap() : nullptr;
}

// The frame's items: a temporary buffer of the frame's record heap, one item
// per scene and one more, which the heap's reset ends (items own nothing).
class SceneItems {
public:
    static_assert(std::is_trivially_destructible_v<SceneRenderItem>);
    void Reserve(LinearHeap* heap, size_t capacity) {
        mpItems = static_cast<SceneRenderItem*>(
            heap->Alloc(sizeof(SceneRenderItem) * capacity, alignof(SceneRenderItem)));
        mCapacity = mpItems ? capacity : 0;
    }
    // Null when the buffer is full.
    SceneRenderItem* Add() {
        return mCount < mCapacity ? new (&mpItems[mCount++]) SceneRenderItem() : nullptr;
    }
    size_t size() const { return mCount; }
    SceneRenderItem* data() { return mpItems; }
    SceneRenderItem* begin() { return mpItems; }
    SceneRenderItem* end() { return mpItems + mCount; }
    SceneRenderItem& operator[](size_t i) { return mpItems[i]; }

private:
    SceneRenderItem* mpItems = nullptr;
    size_t mCount = 0;
    size_t mCapacity = 0;
};

// The state the items of one frame share.
struct FrameState {
    RenderFrameViews* mpViews = nullptr;
    LinearHeap* mpHeap = nullptr;         // the frame slot's
    LinearHeap* mpRecordHeap = nullptr;  // FrameRecordHeap
    RenderTargetRegistry* mpRegistry = nullptr;
    FrameSettings mSettings;
    SceneItems mItems;  // visible first (by render layer), then hidden
    int32_t mVisibleCount = 0;
    bool mbAnyPostAA = false;
};

// Calls `fn` with every entry whose object's class overrides the frame
// operation: the others would reach the base's empty body, and the walk
// leaves out the items none of whose objects overrides it.
template <class F>
void ForEachObjectWith(FrameState& f, bool visibleOnly, uint32_t operation, F&& fn) {
    const int32_t n = visibleOnly ? f.mVisibleCount : int32_t(f.mItems.size());
    for (int32_t i = 0; i < n; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (!(item.mFrameOperations & operation)) continue;
        for (int32_t k = 0; k < item.mObjectCount; ++k) {
            RenderObjectListEntry& e = item.mpObjects[k];
            if (e.mpObject->GetFrameOperations() & operation) fn(e);
        }
    }
}

void RunPhase(FrameState& f, bool afterVisibility) {
    RenderObjectJobList jobs(f.mpHeap);
    ForEachObjectWith(f, true, eFrameOperation_PrepareDrawJobs, [&](RenderObjectListEntry& e) {
        e.mpObject->PrepareDrawJobs(&jobs, f.mpHeap, &e, afterVisibility);
    });
    jobs.LaunchAndWait();
}

// The object kinds that draw in scene views (post materials are never listed).
constexpr uint32_t kSceneViewKinds = eRenderCategory_Mesh | eRenderCategory_Text |
                                     eRenderCategory_ParticleBucket | eRenderCategory_Decal |
                                     eRenderCategory_Movie;

// The item's camera view allows movies and shows dialog texts; the scene's
// shown viewports add their views (kind 6) after it, at most `max` into
// `out`; how many.
int32_t AddExtraViews(SceneRenderItem& item, RenderView* cameraView, RenderView** out, int32_t max) {
    cameraView->mFlags |= RenderObject_HLSMovie::kViewAllowsMovies | RenderObject_Text2::kViewFlagText;
    return RenderObject_Viewport::CreateSceneViews(item.mpScene, item.mpSceneRecord, out, max);
}

// Appends the view to the list: inline while the first chunk has room.
inline void AppendView(RenderObjectViewList& list, RenderView* view, LinearHeap* heap) {
    if (list.mCount < 4) {
        list.mFirst.mViews[list.mCount++] = reinterpret_cast<uintptr_t>(view);
        return;
    }
    AppendObjectView(&list, view, heap);
}

// Appends the views to the entry's list, in order, when its object draws in
// scene views, leaving out those whose camera excludes it. A camera that
// excludes no agent is not asked.
inline void AppendSceneViews(RenderObjectListEntry& e, RenderView* const* views, int32_t count,
                             LinearHeap* heap) {
    if (!(e.mpObject->GetEffectiveCategory() & kSceneViewKinds)) return;
    for (int32_t v = 0; v < count; ++v) {
        RenderView* view = views[v];
        if (!view) continue;
        Camera* camera = view->mParams.mpCamera;
        if (camera && camera->HasExcludedAgents() && camera->IsAgentExcluded(e.mName)) continue;
        AppendView(e.mViews, view, heap);
    }
}

// The operations that are handed an entry, and so its view list, before its
// object renders.
constexpr uint32_t kViewListReaders = eFrameOperation_Update | eFrameOperation_PrepareDrawJobs;

// Whether every object of the item gets every view of the pipeline as it
// renders: all of them draw in scene views, none reads its list before, no
// view's camera excludes an agent. Their lists are then filled without a
// look at the objects.
bool AllObjectsGetAllViews(const SceneRenderItem& item) {
    if (!item.mbAllDrawInSceneViews || (item.mFrameOperations & kViewListReaders)) return false;
    for (int32_t v = 0; v < item.mPipelineViewCount; ++v) {
        const RenderView* view = item.mpPipelineViews[v];
        if (!view || (view->mParams.mpCamera && view->mParams.mpCamera->HasExcludedAgents())) return false;
    }
    return true;
}

// Gives the item's objects the pipeline's views. Objects whose class reads
// its list before rendering (Update, PrepareDrawJobs) get them now; no one
// else looks at the other lists before the objects render, and they are
// filled then, in the same walk (the lists come out the same).
void AssignViews(SceneRenderItem& item, RenderView** views, int32_t count, LinearHeap* heap) {
    item.mpPipelineViews = views;
    item.mPipelineViewCount = count;
    if (!(item.mFrameOperations & kViewListReaders)) return;
    for (int32_t k = 0; k < item.mObjectCount; ++k) {
        RenderObjectListEntry& e = item.mpObjects[k];
        if (e.mpObject->GetFrameOperations() & kViewListReaders) {
            AppendSceneViews(e, views, count, heap);
            item.mbViewListsStarted = true;
        }
    }
}

// The first view's lighting sub-view with its first pass, which clears the
// deferred shadow buffer to fully lit; the sub-view is placed by the caller.
// Where the frame multiplies the modulated shadows into the scene colour
// (`modulatedApply`) a second pass clears their buffer to fully lit as well
// (a pass clears only its first colour target to its colour): a frame with
// no modulated light writes nothing there, and the apply would otherwise
// multiply the picture by whatever the pooled texture held (black when
// fresh).
RenderView* CreateLightingView(SceneRenderItem& item, RenderView* main, RenderTargetRegistry* registry,
                               bool modulatedApply) {
    RenderView* view = item.mpSceneRecord->CreateView(main->mParams);
    if (!view) return nullptr;
    view->SetName("Scene Lighting");
    RenderPassParams p;
    p.mTargets.SetColor(eRenderTargetID_DeferredShadows, 0);
    p.mTargets.SetDepth(eRenderTargetID_DepthBuffer);
    p.mbClearColor = 1;
    p.mbOwnClearValues = 1;
    std::fill(p.mClearColor, p.mClearColor + 4, 1.0f);
    p.mbClearWhenTargetsChange = 0;  // the scene's depth and stencil stay
    RenderPass* clear = view->AddPass(p, registry);
    if (clear) clear->SetName("Clear Deferred Shadows");
    if (clear && modulatedApply) {
        p.mTargets.SetColor(eRenderTargetID_DeferredModulatedShadows, 0);
        if (RenderPass* modulated = view->AddPass(p, registry)) {
            modulated->SetName("Clear Deferred Modulated Shadows");
            clear = modulated;
        }
    }
    item.mpLightingView = view;
    item.mpLightingCursor = clear;
    return view;
}

// The main view's children after `last` (all of them when null): those a
// lighting step just recorded at the view's end.
RenderFrame::Record* LastChild(const SceneRenderItem& item) {
    return item.mpFirstView ? item.mpFirstView->mChildren.mpTail : nullptr;
}

// Moves the passes and sub-views the lighting steps appended to the item's
// first view after `last` into its lighting view, in their order, after the
// ones moved before (and so ahead of the scene lights' apply passes there).
void MoveLightingRecords(SceneRenderItem& item, RenderFrame::Record* last) {
    RenderView* main = item.mpFirstView;
    RenderView* lighting = item.mpLightingView;
    if (!main || !lighting) return;
    RenderFrame::RecordList& to = lighting->mChildren;
    auto* cursor = static_cast<RenderFrame::Record*>(item.mpLightingCursor);
    for (RenderFrame::Record* r = last ? last->mpNext : main->mChildren.mpHead; r;) {
        RenderFrame::Record* next = r->mpNext;
        main->mChildren.Remove(r);
        r->mpPrev = cursor;
        r->mpNext = cursor ? cursor->mpNext : to.mpHead;
        (r->mpNext ? r->mpNext->mpPrev : to.mpTail) = r;
        (cursor ? cursor->mpNext : to.mpHead) = r;
        ++to.mCount;
        cursor = r;
        r = next;
    }
    item.mpLightingCursor = cursor;
}

// The pipeline of one item with a camera (the frame's `first` item gets the full one).
// `laterMainCamera`: a later item with a camera has a main camera (SMAA then waits for the last).
void RecordScenePipeline(FrameState& f, SceneRenderItem& item, bool first, bool laterMainCamera) {
    const FrameSettings& s = f.mSettings;
    RenderTargetRegistry* reg = f.mpRegistry;
    Scene* scene = item.mpScene;
    const SceneSettings& ss = scene->mSettings;
    Camera* camera = item.mpCamera;
    item.mbFullPipeline = first && ss.mbAfterEffectsEnabled && s.mbPostEffects;

    RenderViewParams params;
    params.mpCamera = camera;
    if (K7OcclusionFrame* occlusion = f.mpViews->GetOcclusionFrame())
        params.mpOcclusionSet =
            occlusion->CreateQuerySet(camera, RenderConfig::GetVisibilityThreshold(s.mQuality));
    // The scene's viewport scissor (top, left, right, bottom) as the view's
    // insets (left, top, right, bottom).
    float* insets = params.mViewportInsets;
    SceneProperties::GetViewportScissor(*scene, &insets[1], &insets[0], &insets[2], &insets[3]);
    // The camera view first, then the views of the extra cameras whose agents
    // are shown, then one per shown viewport of the scene.
    std::vector<SceneExtraCamera>& extras = scene->mRender.mExtraCameras;
    const int32_t capacity = 1 + int32_t(extras.size()) + scene->mRender.mViewports.GetCount();
    RenderView* single[1] = {nullptr};
    RenderView** views = single;
    if (capacity > 1) {
        views = static_cast<RenderView**>(
            f.mpHeap->Alloc(sizeof(RenderView*) * size_t(capacity), alignof(RenderView*)));
        if (!views) return;
    }
    int32_t extraCount = 0;
    for (SceneExtraCamera& extra : extras)
        if (RenderView* v = AddExtraCameraView(&extra, item.mpSceneRecord)) views[1 + extraCount++] = v;
    int32_t count = 0;

    bool applyPostAA = f.mbAnyPostAA && item.mbMainCamera;
    if (s.mbScaled && !item.mbFullPipeline) applyPostAA = f.mbAnyPostAA = false;
    if (!s.mbScaled && s.mPostAA == ePostEffect_SMAAFinal && laterMainCamera) applyPostAA = false;

    if (!item.mbFullPipeline) {
        RenderViewTargets targets;
        if (f.mbAnyPostAA || s.mbFinalResolve) {
            targets.mTargets.SetColor(
                s.mbScaled ? eRenderTargetID_BackBufferUnscaled : eRenderTargetID_BackBuffer, 0);
            targets.mTargets.SetDepth(s.mbScaled ? eRenderTargetID_DepthBufferUnscaled
                                                 : eRenderTargetID_DepthBuffer);
        } else {
            targets.mbBackBuffer = 1;
            params.mViewport = Letterboxed();
        }
        RenderView* view = f.mpViews->AddView(item.mpSceneRecord, params);
        if (!view) return;
        view->SetName("%s", AgentName(camera));
        view->AddMainPasses(reg, targets);
        views[0] = view;
        count = 1 + extraCount;
        count += AddExtraViews(item, view, views + count, capacity - count);
        if (f.mbAnyPostAA && applyPostAA) {
            PostEffectParams o;
            o.mbFinalOutput = !s.mbFinalResolve;
            RenderPostAA(view, reg, s.mPostAA, o);
            f.mbAnyPostAA = false;
        }
    } else {
        if (s.mbTAA) Steps().ComputeTAAJitter(params.mJitter);
        RenderView* view = f.mpViews->AddView(item.mpSceneRecord, params);
        if (!view) return;
        view->SetName("%s", AgentName(camera));
        views[0] = view;
        count = 1 + extraCount;
        count += AddExtraViews(item, view, views + count, capacity - count);
        RenderView* const v0 = view;
        item.mpLightShadowFrame =
            Steps().BuildLightShadowPasses(v0, reg, scene, camera, f.mpViews->GetFrame(), s.mQuality, &item);
        auto prepareShadowApply = [&](int32_t list, RenderView* applyView) {
            if (item.mpLightShadowFrame)
                Steps().PrepareDeferredLightPasses(item.mpLightShadowFrame, reg, list, s.mQuality < 3, applyView);
        };
        // The view's lighting, ahead of the Main passes that read what it
        // leaves (levels 0 to 3, whose Main programs read the deferred shadow
        // buffer): a pushed sub-view, whose binding is popped again, so no
        // main pass sees its targets change and clear them. It clears the
        // buffer to fully lit every frame; the lighting steps that record
        // once every view is built (the key light's deferred shadows, the
        // cascades' computes, the deferred-lighting filter) move their
        // passes in after that clear, and on the G-buffer path the scene
        // lights' shadow maps apply after them.
        // Levels 2 and 3 multiply the key light's modulated shadows into the
        // scene colour after the opaque passes (unless the device's tier
        // draws them straight into it).
        const bool modulatedApply = s.mShadowQuality != 0 && s.mTier != 3 && (s.mQuality == 2 || s.mQuality == 3);
        RenderView* lighting = s.mQuality <= 3 ? CreateLightingView(item, v0, reg, modulatedApply) : nullptr;
        const uint8_t lightingFlags[3] = {1, 1, 0};

        const bool motionBlur = Feature("motionblur") && CheckMotionBlurCamera(scene, camera);
        uint32_t brushOptions = 0;
        bool outline = false, outlineBlurUp = false, outlineFilter = false;
        if (s.mbBrush) {
            if (ss.mbFXBrushDOFEnable) {
                brushOptions |= PostEffectParams::eOption_BrushDOF;
                outline = outlineBlurUp = true;
            }
            if (ss.mbFXBrushOutlineEnable) {
                brushOptions |= PostEffectParams::eOption_BrushOutline;
                outline = true;
                outlineFilter = ss.mbFXBrushOutlineFilterEnable;
            }
        }
        if (ss.mbFXVignetteDOFEnabled) brushOptions |= PostEffectParams::eOption_VignetteDOF;

        if (s.mbMSAA && first) AddClearPass(views, count, reg);
        if (s.mbCompute) item.mpComputePass = AddSceneComputePass(v0, reg, s.mGameWidth, s.mGameHeight);

        const bool nprLines =
            SceneProperties::IsNPRLinesActive(*scene) && RenderConfig::GetLineGenerationSwitch();
        if (s.mbDeferred) {
            auto* cache = static_cast<StencilClassTable*>(f.mpHeap->Alloc(sizeof(StencilClassTable), 16));
            if (cache) {
                new (cache) StencilClassTable();
                if (StencilClassTable::Create(cache, f.mpViews->GetFrame(), f.mpViews->GetPoolContext()))
                    item.mpGBufferFlags = cache;
            }
            if (nprLines && !RenderDevice::HasDeviceFlag(15))
                AddLinesCSGBufferPass(scene, true, false, views, count, reg);
            AddGBufferPass(views, count, reg);
            if (RenderView* resolve = item.mpSceneRecord->CreateView(v0->mParams)) {
                resolve->SetName("GBuffer Resolve");
                const uint8_t flags[3] = {1, 1, 1};
                v0->AddChildEntry(flags, resolve);
                if (item.mpGBufferFlags && item.mpGBufferFlags->mpBuffer)
                    if (K7EffectParameterGroup* g =
                            resolve->mParameters.AddSingleParameter(f.mpHeap, kBufferInput0))
                        g->SetBufferWithDesc(kBufferInput0, item.mpGBufferFlags->mpBuffer,
                                             ZeroResourceView());
                RenderPostEffect(resolve, reg,
                                 s.mbMSAA ? ePostEffect_MSAAGBufferResolve : ePostEffect_GBufferResolve);
                if (s.mbMSAA) resolve->AddPostCallback(&ResolveSceneStencil, nullptr, 0);
                if (Feature("lowreslight")) RenderPostEffect(resolve, reg, ePostEffect_GBufferDownSample);
            }
            prepareShadowApply(0, lighting);
            if (s.mbHigh)
                Steps().RenderDepthReduction(v0, reg, item.mpLightFrame, item.mLastCutFrame >= int32_t(s.mFrameNumber));
            v0->GetLightAssignmentView(reg, s.mGameWidth, s.mGameHeight);
            // After the depth reduction (the cascades' computes read it) and
            // the deferred lighting (its filter follows it).
            if (lighting) v0->AddChildEntry(lightingFlags, lighting);
        } else {
            AddGBufferSimplePass(views, count, reg);
        }
        if (s.mQuality == 2 && Feature("histencilshadow"))
            RenderPostEffect(v0, reg, ePostEffect_StencilMaskRestore);
        if (s.mbGlow) AddGlowPass(views, count, reg);
        if (Feature("forcedepth")) AddForceLinearDepthPass(views, count, reg);
        // Levels 3 and 4 multiply the scene lights' shadows into the scene
        // colour: their apply passes come after the opaque passes below,
        // which would otherwise draw over them.
        const bool shadowsIntoScene = s.mQuality >= 3;
        if (!s.mbDeferred) {
            if (!shadowsIntoScene) prepareShadowApply(0, nullptr);
            if (lighting) v0->AddChildEntry(lightingFlags, lighting);
        }
        AddDeferredDecalGBufferPass(views, count, reg);
        AddMainOpaquePass(views, count, reg, s.mbDeferred, false, false);
        if (!ss.mbSSLinesEnabled) AddMainAfterSSLinesPass(views, count, reg);
        if (s.mbMSAA)
            if (RenderView* depth = item.mpSceneRecord->CreateView(v0->mParams)) {
                depth->SetName("Scene Depth Resolve");
                const uint8_t flags[3] = {1, 1, 0};
                v0->AddChildEntry(flags, depth);
                depth->AddPostCallback(&ResolveSceneDepth, nullptr, 0);
            }
        if (!s.mbDeferred) {
            // Without a G-buffer the opaque depth exists only once the opaque
            // passes drew it: the linear depth is resolved from it here, also
            // off tier 1 when the scene lights' applies or the lighting read it.
            if (s.mTier == 1 || (shadowsIntoScene && (lighting || item.mpLightShadowFrame))) {
                RenderPostEffect(v0, reg, ePostEffect_GBufferResolve);
                // The quarter-size shadow marks and applies ("lowreslight")
                // test and read this frame's quarter depths: made here from
                // the opaque depth, not only after the alpha passes (with
                // "lowresalpha"), which left them the previous frame's.
                if (lighting && Feature("lowreslight")) {
                    RenderPostEffect(v0, reg, ePostEffect_LinearDownSampleDepth);
                    RenderPostEffect(v0, reg, ePostEffect_DownSampleDepth);
                }
            }
            v0->GetLightAssignmentView(reg, s.mGameWidth, s.mGameHeight);
            // The lighting steps that record once every view is built (the key
            // light's modulated cascades, the local lights' marks) read that
            // linear depth: they move into a second pushed sub-view here,
            // ahead of the modulated shadows' application; the first one keeps
            // clearing the deferred shadow buffer ahead of the Main passes.
            if (lighting)
                if (RenderView* late = item.mpSceneRecord->CreateView(v0->mParams)) {
                    late->SetName("Scene Lighting After Opaque");
                    v0->AddChildEntry(lightingFlags, late);
                    item.mpLightingView = late;
                    item.mpLightingCursor = nullptr;
                }
        }
        AddDeferredDecalEmissivePass(views, count, reg);
        if (modulatedApply) RenderPostEffect(v0, reg, ePostEffect_ApplyModulatedShadow);
        if (ss.mbSSLinesEnabled) {
            RenderPostEffect(v0, reg, ePostEffect_SSLines);
            Steps().RenderSSLineResolve(v0, reg);
            AddMainAfterSSLinesPass(views, count, reg);
        }
        if (shadowsIntoScene) prepareShadowApply(0, nullptr);
        if (nprLines) {
            RenderPass* lines = AddMainLinesPass(views, count, reg);
            if (lines && SceneRender::HasRenderKind(scene, 0))
                for (int32_t id : {eRenderTargetID_LinearDepth, eRenderTargetID_AlphaMeshLinearDepth,
                                   eRenderTargetID_DepthBuffer})
                    lines->AddTargetDependency(reg, id);
        }
        prepareShadowApply(1, nullptr);
        AddMainAlphaAntialiasedPass(views, count, reg);
        if (!s.mbTAA) {
            if (s.mbMSAA) RenderPostEffect(v0, reg, ePostEffect_MSAASceneResolve);
        } else if (Steps().HasTemporalResolve()) {
            Steps().RenderTemporalResolve(v0, reg);
        }
        AddMainAlphaPreResolvePass(views, count, reg);
        if (IsResolvedSceneRead()) RenderPostEffect(v0, reg, ePostEffect_CopyResolve);
        RenderPass* alpha = AddMainAlphaPass(views, count, reg);
        if (alpha && s.mTier == 1) {
            alpha->AddTargetDependency(reg, eRenderTargetID_LinearDepth);
            if (nprLines) alpha->AddTargetDependency(reg, eRenderTargetID_AlphaMeshLinearDepth);
        }
        if (Feature("lowresalpha")) AddDownsampledPasses(views, count, reg);
        if (s.mbGlow) Steps().RenderGlow(f.mpViews, v0, reg);
        if (outline) {
            if (RenderView* brush = item.mpSceneRecord->CreateView(v0->mParams)) {
                brush->SetName("Brush Outline");
                const uint8_t flags[3] = {1, 1, 0};
                v0->AddChildEntry(flags, brush);
                RenderPostEffect(
                    brush, reg,
                    s.mbHigh ? ePostEffect_CreateOutlineSrcQuarterHigh : ePostEffect_CreateOutlineSrcQuarter);
                RenderPostEffect(brush, reg, ePostEffect_CreateOutline);
                if (outlineBlurUp) RenderPostEffect(brush, reg, ePostEffect_BlurUp);
            }
            PostEffectParams o;
            o.mPassFlags = brushOptions;
            if (s.mbHigh && GFXPlatformContext_DX11::GetFXBrushQuality() != 0) {
                RenderPostEffect(v0, reg, ePostEffect_BrushOutline, o);
                RenderPostEffect(v0, reg, ePostEffect_BrushOffsetApply);
            } else {
                RenderPostEffect(v0, reg, ePostEffect_BrushOutlineSimple, o);
            }
            if (s.mbHigh && outlineFilter) {
                RenderPostEffect(v0, reg, ePostEffect_BrushOutlineBlurPrepare);
                RenderPostEffect(v0, reg, ePostEffect_BrushOutlineBlur);
            }
        }
        if (motionBlur) RenderPostEffect(v0, reg, ePostEffect_MotionBlur);
        const bool lastStep = !(f.mbAnyPostAA || s.mbScaled || s.mbFinalResolve);
        Steps().RenderDepthOfField(f.mpViews, v0, reg, item.mpEnvironmentObject, lastStep);
        AddMainAfterPass(scene, views, count, reg, eScenePass_Main_AfterPostEffects, lastStep);
        bool aaLast = false;
        if (applyPostAA) {
            PostEffectParams o;
            o.mbFinalOutput = aaLast = !(s.mbScaled || s.mbFinalResolve);
            RenderPostAA(v0, reg, s.mPostAA, o);
            f.mbAnyPostAA = false;
        }
        AddMainAfterPass(scene, views, count, reg, eScenePass_Main_AfterAntialiasing, aaLast);
        if (s.mbScaled) {
            PostEffectParams o;
            if (s.mbFinalResolve) {
                o.mbUseExplicitTargets = true;
                o.mExplicitTargets.SetColor(eRenderTargetID_BackBufferUnscaled, 0);
                o.mExplicitTargets.SetDepth(eRenderTargetID_DepthBufferUnscaled);
            } else {
                o.mbFinalOutput = true;
            }
            RenderPostEffect(v0, reg, ePostEffect_CopyScaled, o);
        }
    }

    if (count <= 0) return;
    item.mpFirstView = views[0];
    // The single view's array is this frame's local: the item keeps its own copy.
    AssignViews(item, views == single ? &item.mpFirstView : views, count, f.mpRecordHeap);
}

// Renders the entries' objects when every one of them gets the same views,
// `viewCount` of them (1 to 4, `kSlots` written). With `fresh` no list has a
// view yet and each takes them as its first chunk; otherwise a list that a
// render texture started takes them after its own.
template <int32_t kSlots>
void RenderWithSameViews(RenderObjectListEntry* entries, int32_t count, RenderView* const* views,
                         int32_t viewCount, bool fresh, SceneRenderContext* context, LinearHeap* heap) {
    uintptr_t slots[4] = {};
    for (int32_t v = 0; v < viewCount; ++v)
        slots[v] = reinterpret_cast<uintptr_t>(views[v]);
    RenderObjectListEntry* const end = entries + count;
    int32_t k = 0;
    for (RenderObjectListEntry* e = entries; e != end; ++e, ++k) {
        if (fresh || e->mViews.mCount == 0) {
            for (int32_t s = 0; s < kSlots; ++s)
                e->mViews.mFirst.mViews[s] = slots[s];
            e->mViews.mCount = kSlots == 1 ? 1 : viewCount;
        } else {
            for (int32_t v = 0; v < viewCount; ++v)
                AppendView(e->mViews, views[v], heap);
        }
        context->mObjectIndex = k;
        e->mpObject->Render(&e->mViews, context);
    }
}

// Every object of the item renders with its list; objects that did not get
// the pipeline's views before get them here. The lists live on the frame's
// record heap and end with it: nothing reads an entry once its object has
// rendered, so none is emptied.
void RenderItemObjects(SceneRenderItem& item, SceneRenderContext& context, LinearHeap* heap) {
    RenderView* const* const views = item.mpPipelineViews;
    const int32_t viewCount = item.mPipelineViewCount;
    RenderObjectListEntry* const entries = item.mpObjects;
    const int32_t count = item.mObjectCount;
    const bool allGetAll = viewCount > 0 && AllObjectsGetAllViews(item);
    const bool fresh = !item.mbViewListsStarted;
    if (allGetAll && viewCount == 1 && fresh)
        return RenderWithSameViews<1>(entries, count, views, viewCount, true, &context, heap);
    if (allGetAll && viewCount <= 4)
        return RenderWithSameViews<4>(entries, count, views, viewCount, fresh, &context, heap);
    for (int32_t k = 0; k < count; ++k) {
        RenderObjectListEntry& e = entries[k];
        RenderObjectInterface* object = e.mpObject;
        if (allGetAll) {
            for (int32_t v = 0; v < viewCount; ++v)
                AppendView(e.mViews, views[v], heap);
        } else if (viewCount > 0 && !(object->GetFrameOperations() & kViewListReaders)) {
            AppendSceneViews(e, views, viewCount, heap);
        }
        context.mObjectIndex = k;
        object->Render(&e.mViews, &context);
    }
}

// CheckMotionBlurCamera's memory of the last camera.
struct MotionBlurState {
    WeakPtr<Camera> mpCamera;
    Vector3 mPosition;
    Vector3 mDirection;
};
MotionBlurState gMotionBlur;

Vector3 Normalized(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 1e-12f ? Vector3{v.x / l, v.y / l, v.z / l} : Vector3{0, 0, 1};
}

}  // namespace

// ---- View lists ----

void AppendObjectView(RenderObjectViewList* list, RenderView* view, LinearHeap* heap) {
    if (!list || !view) return;
    RenderObjectViewChunk* chunk = &list->mFirst;
    for (int32_t i = list->mCount / 4; i > 0; --i) {
        if (!chunk->mpNext) {
            chunk->mpNext = heap ? heap->New<RenderObjectViewChunk>() : nullptr;
            if (!chunk->mpNext) return;
        }
        chunk = chunk->mpNext;
    }
    chunk->mViews[list->mCount % 4] = reinterpret_cast<uintptr_t>(view);
    ++list->mCount;
}

// ---- Items ----

namespace {

// The entries of the scene's render objects whose flags hold the all-of
// mask (tested only with `kAllOf`) and, when the any-of mask is not 0, share
// a bit with it, in
// list order; post materials are not listed (SelectPostMaterial picks the
// view's one, and is asked only when one passed).
template <bool kAllOf>
bool CollectObjects(SceneRenderItem* item, const std::vector<SceneRenderObject*>& objects, uint32_t allMask,
                    uint32_t anyMask) {
    // Counted in locals: the entries' stores cannot then be taken for the item's.
    RenderObjectListEntry* next = item->mpObjects;
    int32_t minPriority = item->mMinObjectPriority;
    // The frame operations as every object keeps them (bit 7 set once known).
    uint32_t operations = 0, known = 0x80;
    bool allDrawInSceneViews = true;
    bool postMaterials = false;
    for (SceneRenderObject* o : objects) {
        auto* object = static_cast<RenderObjectInterface*>(o);
        const uint32_t flags = object->GetEffectiveCategory();
        if ((kAllOf && (flags & allMask) != allMask) || (anyMask && !(flags & anyMask))) continue;
        if (flags & eRenderCategory_PostMaterial) {
            postMaterials = true;
            continue;
        }
        new (next++) RenderObjectListEntry{object, object->mName, {}};
        const uint32_t kept = object->GetKeptFrameOperations();
        operations |= kept;
        known &= kept;
        allDrawInSceneViews &= (flags & kSceneViewKinds) != 0;
        if (object->HasSceneFeature(2)) minPriority = std::min(minPriority, object->mRenderLayer);
    }
    item->mObjectCount = int32_t(next - item->mpObjects);
    if (!known) {
        // An object new to the scene: its class's operations are worked out once.
        operations = 0;
        for (RenderObjectListEntry* e = item->mpObjects; e != next; ++e)
            operations |= e->mpObject->GetFrameOperations();
    }
    item->mMinObjectPriority = minPriority;
    item->mFrameOperations = operations & eFrameOperation_All;
    item->mbAllDrawInSceneViews = allDrawInSceneViews;
    return postMaterials;
}

}  // namespace

void SceneRenderItem::Build(SceneRenderItem* item, RenderFrameViews* views, Scene* scene,
                            const SceneRenderParams& params) {
    if (!item || !scene || !views) return;
    item->mpScene = scene;
    item->mpCamera = SceneCameras::GetActiveCamera(scene);
    item->mSceneName = Symbol(scene->GetName().c_str());
    item->mRenderLayer = scene->mRenderLayer;
    item->mLastCutFrame =
        SceneCameras::DetectCameraCut(scene, item->mpCamera, int32_t(views->GetFrameNumber()));
    // The frame after a movie's picture counts as a cut: neither the scene
    // coming back nor the movie's next picture takes the last one as history.
    if (views->GetFrameNumber() > 0 && RenderObject_HLSMovie::DrewInFrame(views->GetFrameNumber() - 1))
        item->mLastCutFrame = int32_t(views->GetFrameNumber());
    item->mbMainCamera = item->mpCamera && scene->mSettings.mbAfterEffectsEnabled;
    item->mbBakedLighting =
        params.mbBakedLighting && ((params.mQualityLevel >= 2 && params.mQualityLevel <= 4) ||
                                   (scene->mSettings.mbLightEnvBakeEnabled && Feature("bakelit")));
    // The list's order as an array, not its links: the objects' loads do not
    // wait for each other. The entries are counted from the same array.
    const std::vector<SceneRenderObject*>& objects = SceneRender::GetRenderObjectOrder(scene);
    const int32_t capacity = int32_t(objects.size());
    item->mObjectCapacity = capacity;
    item->mpObjects =
        capacity > 0 ? static_cast<RenderObjectListEntry*>(FrameRecordHeap(views)->Alloc(
                           sizeof(RenderObjectListEntry) * size_t(capacity), alignof(RenderObjectListEntry)))
                     : nullptr;
    item->mObjectCount = 0;
    // Every frame's items ask for no all-of bits: their walk leaves that test out.
    if (item->mpObjects) {
        const bool postMaterials = params.mAllMask
                                       ? CollectObjects<true>(item, objects, params.mAllMask, params.mAnyMask)
                                       : CollectObjects<false>(item, objects, 0, params.mAnyMask);
        if (postMaterials) item->mpEnvironmentObject = SelectPostMaterial(scene, params.mAllMask, params.mAnyMask);
    }
    if ((!scene->IsHidden() || params.mbIncludeHidden) && !item->mpSceneRecord)
        EnsureSceneRecord(item, views, params);
}

void SceneRenderItem::EnsureSceneRecord(SceneRenderItem* item, RenderFrameViews* views,
                                        const SceneRenderParams& params) {
    if (!item || item->mpSceneRecord || !item->mpScene || !views) return;
    RenderSceneRequest request;
    request.mpScene = item->mpScene;
    request.mQualityLevel = params.mQualityLevel;
    request.mShadowValues[0] = params.mShadowAtlas;
    request.mShadowValues[1] = params.mShadowMode;
    request.mbAfterEffects = params.mbSceneAfterEffects && item->mpScene->mSettings.mbAfterEffectsEnabled ? 1 : 0;
    request.mbReflection =
        params.mbSceneReflection && item->mpScene->mSettings.mbLightEnvReflectionEnabled ? 1 : 0;
    request.mbCameraCut = item->mLastCutFrame >= int32_t(views->GetFrameNumber()) ? 1 : 0;
    item->mpSceneRecord = views->AddScene(request);
    if (item->mpSceneRecord) item->mpSceneRecord->SetName("%s", item->mpScene->GetName().c_str());
}

RenderView* AddExtraCameraView(SceneExtraCamera* record, RenderSceneData* sceneRecord) {
    if (!record || !sceneRecord) return nullptr;
    Scene* scene = sceneRecord->mRequest.mpScene;
    Agent* agent = scene ? Agent::FindAgentInScene(record->mAgentName, scene, false) : nullptr;
    if (!agent || agent->mbHidden) return nullptr;
    Camera* camera = record->mpCamera.Get();
    if (!camera) {
        camera = Camera::FindForAgent(agent);
        record->mpCamera = camera;
    }
    if (!camera) return nullptr;
    RenderViewParams p;
    p.mKind = kExtraCameraViewKind;
    p.mpCamera = camera;
    p.mViewport = GFXNormalizedViewport{record->mWidth, record->mHeight, record->mX, record->mY, 0.0f, 1.0f};
    // Extra cameras test their objects without a minimum size.
    if (K7OcclusionFrame* occlusion =
            sceneRecord->mpOwner ? sceneRecord->mpOwner->GetOcclusionFrame() : nullptr)
        p.mpOcclusionSet = occlusion->CreateQuerySet(camera, 0.0f);
    RenderView* view = sceneRecord->CreateView(p);
    if (view) view->SetName("%s", agent->GetName().c_str());
    return view;
}

void SceneRenderItem::AssignViewToObjects(SceneRenderItem* item, RenderView* view, uint32_t mask) {
    if (!item || !view) return;
    Camera* camera = view->mParams.mpCamera;
    for (int32_t k = 0; k < item->mObjectCount; ++k) {
        RenderObjectListEntry& e = item->mpObjects[k];
        if ((e.mpObject->GetEffectiveCategory() & mask) != mask) continue;
        if (camera && camera->IsAgentExcluded(e.mName)) continue;
        AppendObjectView(&e.mViews, view, view->mpHeap);
        item->mbViewListsStarted = true;
    }
}

// ---- The frame ----

namespace ScenePipeline {

void ResetMotionBlurState() { gMotionBlur = MotionBlurState{}; }

void Install() {
    gPostAAFallback = ePostEffect_None;
    RenderObject_Mesh::SetOcclusionServices(&SceneOcclusion::Get());
    SetRenderViewServices(&SceneOcclusion::Get().GetViewVisibility());
}

bool RecordFrame(RenderFrameViews* views, bool clearWhenEmpty) {
    if (!views) return false;
    FrameState f;
    f.mpViews = views;
    f.mpHeap = views->GetHeap();
    f.mpRecordHeap = FrameRecordHeap(views);
    f.mpRegistry = f.mpHeap->New<RenderTargetRegistry>(f.mpHeap);
    f.mSettings.Read(views->GetFrameNumber());
    const FrameSettings& s = f.mSettings;

    SceneRenderParams params;
    params.mQualityLevel = s.mQuality;
    params.mShadowMode = s.mShadowQuality < 2 && s.mQuality != 0 ? 3 : 4;
    const float frameTime = GameEngine::GetFrameTime();

    // Visible scenes, then the hidden ones behind them.
    f.mItems.Reserve(f.mpRecordHeap, size_t(Scene::GetSceneList().GetCount()) + 1);
    bool anyHidden = false;
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene)) {
        if (scene->IsHidden()) {
            anyHidden = true;
            continue;
        }
        // The particle buckets nobody uses go before the items are gathered,
        // and changed lights or groups give the scene new selection sets.
        SceneRender::UpdateParticleBuckets(scene, frameTime);
        SceneRender::UpdateLightingIfDirty(scene);
        if (SceneRenderItem* item = f.mItems.Add()) SceneRenderItem::Build(item, views, scene, params);
    }
    // By render layer, equal layers in list order: an insertion sort, which
    // takes no buffer for the few scenes there are.
    for (size_t i = 1; i < f.mItems.size(); ++i)
        for (size_t j = i; j > 0 && f.mItems[j - 1].mRenderLayer > f.mItems[j].mRenderLayer; --j)
            std::swap(f.mItems[j - 1], f.mItems[j]);
    f.mVisibleCount = int32_t(f.mItems.size());
    for (const SceneRenderItem& item : f.mItems)
        if (item.mbMainCamera && s.mPostAA != ePostEffect_None) f.mbAnyPostAA = true;
    SceneRenderParams hiddenParams = params;
    hiddenParams.mQualityLevel = 0;
    hiddenParams.mShadowAtlas = 0;
    for (Scene* scene = Scene::GetSceneList().GetHead(); anyHidden && scene;
         scene = Scene::SceneList::Next(scene))
        if (scene->IsHidden()) {
            SceneRender::UpdateLightingIfDirty(scene);
            if (SceneRenderItem* item = f.mItems.Add()) SceneRenderItem::Build(item, views, scene, hiddenParams);
        }

    ForEachObjectWith(f, false, eFrameOperation_PrepareForFrame,
                      [&](RenderObjectListEntry& e) { e.mpObject->PrepareForFrame(views->GetFrame()); });

    // The debug view, linked at the end of the frame.
    RenderView* debugView = nullptr;
    if (f.mVisibleCount > 0 && f.mItems[0].mpSceneRecord) {
        RenderViewParams p;
        p.mKind = 5;
        p.mViewport = Letterboxed();
        debugView = f.mItems[0].mpSceneRecord->CreateView(p);
        if (debugView) {
            debugView->SetName("DebugView");
            RenderViewTargets t;
            t.mbBackBuffer = 1;
            debugView->AddMainPasses(f.mpRegistry, t);
        }
    }

    RunPhase(f, false);
    for (int32_t i = 0; i < f.mVisibleCount; ++i)
        RenderTexture::RenderAll(f.mItems[size_t(i)].mpScene, views, f.mItems.data(), f.mVisibleCount,
                                 f.mpRegistry);

    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (!item.mpSceneRecord || !item.mpCamera) continue;
        item.mpLightManager = Steps().GetLightManagerIfAny(item.mpScene);
        if (item.mpLightManager) item.mpLightFrame = Steps().CreateLightFrame(item.mpLightManager, f.mpHeap);
    }

    bool first = true;
    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (!item.mpCamera || !item.mpSceneRecord) continue;
        bool laterMain = false;
        for (int32_t j = i + 1; j < f.mVisibleCount; ++j)
            laterMain = laterMain || (f.mItems[size_t(j)].mpSceneRecord && f.mItems[size_t(j)].mbMainCamera);
        RecordScenePipeline(f, item, first, laterMain);
        first = false;
    }
    // The scene lights' shadows, once every view is built.
    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (item.mpLightShadowFrame) Steps().ApplyDeferredLights(item.mpLightShadowFrame, i == 0);
    }
    // With the views set up, the emitters spawn (scene-list order; hidden
    // scenes are skipped).
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene))
        SceneRender::UpdateParticleSystems(scene, frameTime);

    // Lighting and compute.
    const int32_t atlas = Steps().UpdateShadowAtlas(s.mQuality, views->GetFrame(), f.mpRegistry);
    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (item.mpLightFrame) {
            SceneLightFrameSettings ls;
            ls.mQualityLevel = s.mQuality;
            ls.mLightQuality = LightSceneLODIndex(s.mQuality);
            ls.mEffectQuality = MapQualityToEffectQuality(s.mQuality);
            ls.mShadowAtlasTarget = atlas;
            ls.mbBakedLighting = item.mbBakedLighting;
            RenderFrame::Record* last = LastChild(item);
            Steps().PrepareLightFrame(item.mpLightFrame, ls, item.mpSceneRecord, f.mpRegistry);
            MoveLightingRecords(item, last);
        }
        if (s.mbCompute && item.mpSceneRecord) {
            RenderViewParams p;
            p.mKind = eRenderView_Light;
            if (RenderView* v = views->AddViewFirst(item.mpSceneRecord, p)) {
                v->SetName("\"%s\" Global Compute", item.mpScene->GetName().c_str());
                AddSceneComputePass(v, f.mpRegistry, s.mGameWidth, s.mGameHeight);
            }
        }
    }

    Steps().RecordShadowAtlasStats();
    // The meshes test their views from here to their renders.
    SceneOcclusion::Get().BeginFrame(f.mItems.data(), f.mVisibleCount, f.mpHeap);
    ForEachObjectWith(f, true, eFrameOperation_Update,
                      [&](RenderObjectListEntry& e) { e.mpObject->Update(f.mpHeap, &e); });
    if (K7OcclusionFrame* occlusion = views->GetOcclusionFrame()) occlusion->Finish();
    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        if (!item.mpLightFrame) continue;
        RenderFrame::Record* last = LastChild(item);
        Steps().RenderLighting(item.mpLightFrame);
        MoveLightingRecords(item, last);
    }
    if (K7OcclusionFrame* occlusion = views->GetOcclusionFrame()) occlusion->Finish();
    RunPhase(f, true);
    // One bone-matrix atlas for the frame's skinned draws: its pages come from
    // the frame's dynamic textures, so nothing outlives the frame.
    BoneMatrixAtlas boneAtlas;
    // The frame's particle jobs count on one group, which holds a unit of its
    // own until every object has rendered; its callbacks (the particles'
    // hand-overs to agents) run on this thread once the jobs have drained.
    RenderJobGroup particleJobs(f.mpHeap);
    particleJobs.AddPending();
    for (int32_t i = 0; i < f.mVisibleCount; ++i) {
        SceneRenderItem& item = f.mItems[size_t(i)];
        SceneRenderContext context;
        context.mpJobGroup = &particleJobs;
        context.mpBoneAtlas = &boneAtlas;
        context.mpViews = views;
        context.mpSceneRecord = item.mpSceneRecord;
        context.mpComputePass = item.mpComputePass;
        context.mpAtlas = item.mpAtlas;
        context.mpGBufferFlags = item.mpGBufferFlags;
        context.mpTargets = f.mpRegistry;
        context.mpLightFrame = item.mpLightFrame;
        context.mMinObjectPriority = item.mMinObjectPriority;
        context.mFrameNumber = int32_t(s.mFrameNumber);
        context.mbBakedLighting = item.mbBakedLighting;
        RenderItemObjects(item, context, f.mpRecordHeap);
        if (item.mpLightFrame) Steps().FinishLightFrame(item.mpLightFrame);
    }
    SceneOcclusion::Get().EndFrame();
    particleJobs.Finish();

    views->LinkView(debugView);

    // The final views.
    if (f.mVisibleCount > 0 && f.mItems[0].mpSceneRecord) {
        RenderViewParams p;
        p.mpCamera = f.mItems[0].mpCamera;
        RenderView* finalView = views->AddView(f.mItems[0].mpSceneRecord, p);
        if (finalView) {
            finalView->SetName("Final");
            if (s.mbFinalResolve) {
                PostEffectParams o;
                o.mPassFlags = GFXPlatformContext_DX11::IsWideBackBufferFormat()
                                   ? uint32_t(PostEffectParams::eOption_WideBackBuffer)
                                   : 0u;
                // A scaled render reaches the final resolve through the unscaled back buffer.
                if (s.mbScaled) o.mInputOverrides[0] = eRenderTargetID_BackBufferUnscaled;
                o.mbFinalOutput = true;
                RenderPostEffect(finalView, f.mpRegistry, ePostEffect_FinalResolve, o);
            }
            RenderViewTargets t;
            t.mbBackBuffer = 1;
            finalView->AddMainPasses(f.mpRegistry, t);
        }
        // A view of the first scene with its main passes on the back buffer.
        const auto backBufferView = [&](const RenderViewParams& params, const char* name) {
            RenderView* view = views->AddView(f.mItems[0].mpSceneRecord, params);
            if (view) {
                view->SetName("%s", name);
                RenderViewTargets t;
                t.mbBackBuffer = 1;
                view->AddMainPasses(f.mpRegistry, t);
            }
            return view;
        };
        p.mViewport = Letterboxed();
        RenderView* letterboxed = backBufferView(p, "Final Letterboxed");
        // The game window's mode draws over the frame (the play mode: the
        // cursors), and over the render thread's overlays too.
        if (GameWindow* gameWindow = GameWindow::Get()) {
            RenderViewParams over;
            over.mpCamera = p.mpCamera;
            over.mbOverOverlays = 1;
            RenderView* overView = backBufferView(over, "Over Overlays");
            RenderUtility::WindowOverlay overlay;
            overlay.mpLetterboxedView = letterboxed;
            overlay.mpFinalView = finalView;
            overlay.mpOverOverlaysView = overView;
            overlay.mpCamera = f.mItems[0].mpCamera;
            overlay.mFrameNumber = s.mFrameNumber;
            gameWindow->DrawOverlay(&overlay);
        }
    }

    if (f.mVisibleCount == 0 && clearWhenEmpty) {
        RenderSceneData* scene = views->AddEmptyScene();
        if (RenderView* view = views->AddView(scene, RenderViewParams())) {
            view->SetName("Frame");
            RenderPassParams clear;
            clear.mbBackBuffer = 1;
            clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = 1;
            if (RenderPass* pass = view->AddPass(clear, nullptr)) pass->SetName("Clear");
        }
    }
    views->Finish(f.mpRegistry);
    for (int32_t i = 0; i < f.mVisibleCount; ++i)
        SceneRender::PrepareFrameCamera(f.mItems[size_t(i)].mpScene);
    return f.mVisibleCount > 0;
}

}  // namespace ScenePipeline

void RenderSkippedFrame() {
    RenderFrame* frame = RenderThread::GetCurrentFrame();
    LinearHeap* heap = RenderThread::GetCurrentFrameHeap();
    RenderObjectJobList jobs(heap);
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene)) {
        if (scene->IsHidden()) continue;
        for (SceneRenderObject* o = scene->mRender.mRenderObjects.GetHead(); o;
             o = LinkedList<SceneRenderObject, 0>::Next(o)) {
            auto* object = static_cast<RenderObjectInterface*>(o);
            if (!Steps().BuildRenderData(object, frame)) continue;
            RenderObjectListEntry entry;
            entry.mpObject = object;
            entry.mName = object->mName;
            object->PrepareDrawJobs(&jobs, heap, &entry, false);
            object->PrepareDrawJobs(&jobs, heap, &entry, true);
        }
    }
    jobs.LaunchAndWait();
}

bool CheckMotionBlurCamera(Scene* scene, Camera* camera) {
    (void)scene;
    if (!camera) return false;
    const Vector3 position = camera->GetWorldPosition();
    const Vector3 direction = Normalized(camera->GetWorldForward());
    if (gMotionBlur.mpCamera.Get() != camera) {
        gMotionBlur.mpCamera = camera;
        gMotionBlur.mPosition = position;
        gMotionBlur.mDirection = direction;
        return false;
    }
    if (camera->IsFXDelayMotionBlur()) {
        camera->ClearDelayMotionBlur();
        gMotionBlur.mPosition = position;
        gMotionBlur.mDirection = direction;
        return false;
    }
    bool ok = true;
    if (camera->mFXMotionBlurMovementThresholdActive) {
        const Vector3 d{position.x - gMotionBlur.mPosition.x, position.y - gMotionBlur.mPosition.y,
                        position.z - gMotionBlur.mPosition.z};
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > camera->mFXMotionBlurMovementThreshold) ok = false;
    }
    if (camera->mFXMotionBlurRotationThresholdActive) {
        const float dot = gMotionBlur.mDirection.x * direction.x + gMotionBlur.mDirection.y * direction.y +
                          gMotionBlur.mDirection.z * direction.z;
        const float angle = std::clamp(std::fabs(camera->mFXMotionBlurRotationThreshold), 0.0f, 180.0f);
        const float limit = 1.0f - std::cos(angle * 3.14159265f / 180.0f);
        const float elapsed = GameEngine::GetFrameTime();
        const float change = elapsed > 0.0f ? std::fabs(1.0f - dot) / elapsed / 30.0f : 0.0f;
        if (!(dot >= 0.0f && limit >= change)) ok = false;
    }
    gMotionBlur.mPosition = position;
    gMotionBlur.mDirection = direction;
    return ok && camera->mFXMotionBlurActive;
}
