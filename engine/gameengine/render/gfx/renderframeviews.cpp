// RenderFrameViews: beginning, finishing and releasing a frame's tree, the
// scene records and views it holds, and the camera constants of its scene
// records. Execution is in renderviewexecute.cpp.
#include "gameengine/render/gfx/renderframeviews.h"

#include <atomic>
#include <cstring>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

std::atomic<RenderFrameViews::ExecuteHook> gHook{nullptr};
std::atomic<void*> gHookUser{nullptr};
std::atomic<const RenderFrameViews::UtilityTextures*> gUtility{nullptr};

constexpr uint32_t kFrameEffectType = 45;
constexpr uint32_t kRandomLookup = 107, kNoiseLookup = 108, kTetrahedralLookup = 109;
constexpr uint32_t kSoftwareOcclusionMap = 114;
constexpr uint32_t kHDRResolvedMap = 76, kDepthBufferMap = 77, kAlphaMeshLinearDepth = 80, kStencil = 81;

K7Texture* Ask(K7Texture* (*get)(RenderFrame*), RenderFrame* frame) { return get ? get(frame) : nullptr; }


}  // namespace

void RenderFrameViews::SetExecuteHook(ExecuteHook hook, void* user) {
    gHookUser.store(user, std::memory_order_release);
    gHook.store(hook, std::memory_order_release);
}

void RenderFrameViews::SetUtilityTextures(const UtilityTextures* textures) {
    gUtility.store(textures, std::memory_order_release);
}

bool RenderFrameViews::RunExecuteHook(const ExecuteArgs& args, bool presented) {
    ExecuteHook hook = gHook.load(std::memory_order_acquire);
    return hook ? hook(this, args, gHookUser.load(std::memory_order_acquire)) : presented;
}

RenderFrameViews::RenderFrameViews(LinearHeap* heap, uint32_t frameNumber, RenderFrame* frame,
                                   K7GFXBufferPoolContext* pool)
    : mpHeap(heap), mFrameNumber(frameNumber), mpFrame(frame), mpPool(pool) {}

void RenderFrameViews::Begin() {
    if (K7EffectCache* cache = K7EffectCache::Get())
        mpFrameProgram = cache->GetProgramByType(mpFrame, mFrameNumber, kFrameEffectType, "RenderFrame");
    const UtilityTextures* utility = gUtility.load(std::memory_order_acquire);
    if (utility && mpFrame)
        if (K7Texture* texture = Ask(utility->mpGetDefaultTexture, mpFrame)) texture->MarkUsedInFrame(mpFrame);

    auto* table = static_cast<SceneResourceTable*>(
        mpHeap ? mpHeap->Alloc(sizeof(SceneResourceTable), alignof(SceneResourceTable)) : nullptr);
    if (table) {
        new (table) SceneResourceTable();
        if (utility) {
            if (K7Texture* t = Ask(utility->mpGetRandomLookup, mpFrame)) table->SetTexture(kRandomLookup, t);
            if (K7Texture* t = Ask(utility->mpGetBlueNoise, mpFrame)) table->SetTexture(kNoiseLookup, t);
            if (K7Texture* t = Ask(utility->mpGetBlackTexture, mpFrame)) table->SetTexture(kSoftwareOcclusionMap, t);
            const int32_t quality = RenderConfig::GetQualityLevel();
            if (quality == 2 || quality == 3)
                if (K7Texture* t = Ask(utility->mpGetTetrahedralLookup, mpFrame))
                    table->SetTexture(kTetrahedralLookup, t);
        }
        table->SetTarget(kHDRResolvedMap, eRenderTargetID_BackBufferHDRResolved, false);
        table->SetTarget(kDepthBufferMap, eRenderTargetID_DepthBuffer, false);
        table->SetTarget(kAlphaMeshLinearDepth, eRenderTargetID_AlphaMeshLinearDepth, false);
        ResourceViewDesc stencil = ZeroResourceView();
        stencil.mFlags = ResourceViewDesc::eFlag_Alternate;
        table->SetTarget(kStencil, eRenderTargetID_DepthBuffer, false, stencil);
        K7EffectParameterMask mask;
        GetSceneResourceParameterMask(*table, &mask);
        // The occlusion map stays a parameter of the group, so SetFrameTexture can bind it.
        mask.Set(kSoftwareOcclusionMap);
        mpFrameGroup = mFrameParameters.AddGroupForMask(mpHeap, mask);
        if (mpFrameGroup) mpFrameGroup->BindSceneResources(*table);
    }
    // On the frame slot's heap, not the engine's global linear heap: the
    // views' occlusion sets and the jobs that fill them belong to the slot,
    // whose heap is reset only once the render thread has run the slot (up
    // to three more slots may be in flight), while the global heap is reset
    // at the end of each main-thread frame; the frame's destructor then waits
    // for the sets' jobs when the slot is freed.
    mpOcclusion = K7OcclusionFrame::Create(mpHeap);
}

void RenderFrameViews::Finish(RenderTargetRegistry* registry) {
    if (registry) RenderTargetTable::Build(&mTargets, mpHeap, registry, mFrameNumber);
    for (RenderFrame::Record* r = mScenes.mpHead; r; r = r->mpNext)
        static_cast<RenderSceneData*>(r)->FillCameraConstants();
    DynamicDrawDataPool::ReleaseFrameList(&mDynamicDrawData);
}

namespace {

void UnlinkView(RenderView* view);

void UnlinkChildren(RenderFrame::RecordList& children) {
    for (RenderFrame::Record* r = children.mpHead; r;) {
        RenderFrame::Record* next = r->mpNext;
        auto* child = static_cast<RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            if (RenderView* sub = static_cast<RenderSubViewEntry*>(child)->mpView) UnlinkView(sub);
        }
        r->mpPrev = r->mpNext = nullptr;
        r = next;
    }
    children = RenderFrame::RecordList{};
}

void UnlinkView(RenderView* view) {
    if (!view->mChildren.mpHead) return;
    UnlinkChildren(view->mChildren);
}

void UnlinkList(RenderFrame::RecordList& list) {
    for (RenderFrame::Record* r = list.mpHead; r;) {
        RenderFrame::Record* next = r->mpNext;
        r->mpPrev = r->mpNext = nullptr;
        r = next;
    }
    list = RenderFrame::RecordList{};
}

}  // namespace

void RenderFrameViews::Release() {
    DynamicDrawDataPool::ReleaseFrameList(&mDynamicDrawData);
    for (RenderFrame::Record* r = mScenes.mpHead; r; r = r->mpNext) {
        auto* scene = static_cast<RenderSceneData*>(r);
        UnlinkList(scene->mCameraParams);
        scene->mPasses.Clear();
        for (RenderView* v = scene->mViews.mpHead; v; v = v->mpSceneNext)
            UnlinkView(v);
        scene->mViews.Clear();
    }
    for (RenderFrame::Record* r = mViews.mpHead; r; r = r->mpNext)
        UnlinkView(static_cast<RenderView*>(r));
    UnlinkList(mViews);
    UnlinkList(mScenes);
}

RenderSceneData* RenderFrameViews::AddEmptyScene() {
    void* memory = mpHeap ? mpHeap->Alloc(sizeof(RenderSceneData), alignof(RenderSceneData)) : nullptr;
    if (!memory) return nullptr;
    auto* scene = new (memory) RenderSceneData();
    scene->mpHeap = mpHeap;
    scene->mpOwner = this;
    scene->mFrameNumber = mFrameNumber;
    scene->mFeatureMask = mFeatureMask;
    scene->mParameters = mFrameParameters;
    mScenes.Append(scene);
    return scene;
}

RenderView* RenderFrameViews::AddView(RenderSceneData* scene, const RenderViewParams& params) {
    if (!scene) return nullptr;
    RenderView* view = scene->CreateView(params);
    if (!view) return nullptr;
    if (view->IsSceneKind()) scene->mViews.Append(view);
    mViews.Append(view);
    return view;
}

RenderView* RenderFrameViews::AddViewFirst(RenderSceneData* scene, const RenderViewParams& params) {
    if (!scene) return nullptr;
    RenderView* view = scene->CreateView(params);
    if (!view) return nullptr;
    if (view->IsSceneKind()) scene->mViews.Prepend(view);
    mViews.Prepend(view);
    return view;
}

void RenderFrameViews::LinkView(RenderView* view) {
    if (view) mViews.Append(view);
}

void RenderFrameViews::LinkViewFirst(RenderView* view) {
    if (view) mViews.Prepend(view);
}

void RenderFrameViews::SetFrameTexture(K7Texture* texture) {
    if (mpFrameGroup) mpFrameGroup->SetTexture(kSoftwareOcclusionMap, texture, ZeroResourceView());
}

// ---- Camera constants ----

// BufferCamera of every camera-parameter record, by the camera block's
// filler: the record's camera (or, without one, identity matrices over the
// depth range 0 to 1), viewport, clip planes, jitter, target size, sample
// count and inverted-depth choice; then, for a scene's main camera records,
// the post-effect and brush blocks (scenerecord.cpp).
void RenderSceneData::FillCameraConstants() {
    const ViewBlockSettings settings = ViewBlockSettings::ReadRenderSettings();
    // The scene's record of its last frame: the views of the camera it was
    // made for take its view and projection as their previous ones.
    Scene* world = mRequest.mpScene;
    CameraRenderHistory history;
    if (world) {
        history.mPrevView = world->mRender.mViewMatrix;
        history.mPrevProjection = world->mRender.mProjectionMatrix;
    }
    Camera* recorded = world ? world->mRender.mpFrameCamera.Get() : nullptr;
    for (RenderFrame::Record* r = mCameraParams.mpHead; r; r = r->mpNext) {
        auto* record = static_cast<RenderCameraParams*>(r);
        auto* block = static_cast<float*>(record->mpBlocks[0]);
        if (!block) continue;
        CameraRenderDesc d;
        if (record->mpCamera) {
            BuildCameraRenderDesc(d, recorded && record->mpCamera == recorded ? &history : nullptr,
                                  *record->mpCamera, false);
        } else {
            d.mNear = 0.0f;
            d.mFar = 1.0f;
            d.mHFOV = d.mVFOV = 0.0f;
            d.mAspect = record->mHeight > 0 ? float(record->mWidth) / float(record->mHeight) : 1.0f;
        }
        d.mSettings = settings;
        d.mViewport[0] = record->mViewport.mX;
        d.mViewport[1] = record->mViewport.mY;
        d.mViewport[2] = record->mViewport.mWidth;
        d.mViewport[3] = record->mViewport.mHeight;
        d.mClipPlaneCount = record->mClipPlaneCount < 4 ? record->mClipPlaneCount : 4;
        for (uint32_t i = 0; i < d.mClipPlaneCount; ++i)
            d.mClipPlanes[i] = record->mClipPlanes[i];
        d.mJitter[0] = record->mJitter[0];
        d.mJitter[1] = record->mJitter[1];
        d.mJitter[2] = record->mJitterOffset[0];
        d.mJitter[3] = record->mJitterOffset[1];
        d.mTargetWidth = record->mWidth;
        d.mTargetHeight = record->mHeight;
        d.mTargetSampleCount = uint32_t(record->mSampleCount);
        d.mbInvertedDepth = record->mbInvertedDepth ? 1 : 0;
        d.mbPostEnabled = record->mPassKey == 0 && mRequest.mbAfterEffects ? 1 : 0;
        FillBufferCameraParameters(block, d);
        FillScenePostConstants(this, record);
    }
}
