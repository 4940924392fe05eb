// RenderTexture::Render: a render texture's scene drawn through its camera
// into a transient target of the frame, once per frame.
#include <algorithm>

#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// The mask of the objects a render-texture view draws.
constexpr uint32_t kRenderTextureObjects = 0x10000;

// Null when the scene is missing or has no agent of that name; Render then leaves the texture
// undrawn.
Camera* FindCamera(Scene* scene, Symbol agentName) {
    if (!scene) return nullptr;
    Scene::AgentInfo* info = scene->FindAgentInfo(agentName);
    return info ? Camera::FindForAgent(info->mpAgent.get()) : nullptr;
}

}  // namespace

void RenderTexture::ComputeSize(int32_t resolution, int32_t width, int32_t height, int32_t* outWidth,
                                int32_t* outHeight) {
    // Any resolution other than 1, 2 and 4 means full size. A 1920 x 1080 viewport at resolution 1
    // gives 480 x 270. The minimum of 16 is applied to each axis on its own, so a 100 x 40
    // viewport at 1 gives 25 x 16 and loses its aspect ratio.
    const float scale = resolution == 1 ? 0.25f : resolution == 2 ? 0.5f : resolution == 4 ? 1.5f : 1.0f;
    if (outWidth) *outWidth = std::max(int32_t(float(width) * scale), 16);
    if (outHeight) *outHeight = std::max(int32_t(float(height) * scale), 16);
}

void RenderTexture::Render(RenderFrameViews* views, SceneRenderItem* items, int32_t count,
                           SceneRenderItem* defaultItem, RenderTargetRegistry* registry) {
    if (!views) return;
    // Without a scene name the texture shows the default item, which RenderAll sets to the scene
    // that owns it. A name that matches no item gives null and not the default, so nothing is
    // drawn rather than the wrong scene.
    SceneRenderItem* item = defaultItem;
    if (!mSceneName.IsEmpty()) {
        item = nullptr;
        for (int32_t i = 0; i < count && !item; ++i)
            if (items[i].mpScene && Symbol(items[i].mpScene->GetName().c_str()) == mSceneName) item = &items[i];
    }
    if (!item || !item->mpScene) return;
    Camera* camera = mpCamera.Get();
    if (!camera) {
        // The camera found is kept in a weak pointer, so the search by name is repeated only while
        // that pointer yields nothing.
        camera = FindCamera(item->mpScene, mCameraName);
        mpCamera = camera;
    }
    // A target id other than -1 means the texture has already been drawn. The id has to be set
    // back to -1 before Render does anything for this texture again.
    if (!camera || mTargetId != -1) return;

    int32_t gw = 0, gh = 0, width = 0, height = 0;
    RenderDevice::GetScaledGameViewportSize(gw, gh);
    ComputeSize(mResolution, gw, gh, &width, &height);
    camera->GetViewMatrix();
    // Fills only a missing camera. The view below uses the texture's own camera in either case,
    // through vp.mpCamera.
    if (!item->mpCamera) item->mpCamera = camera;

    SceneRenderParams params;
    SceneRenderItem::EnsureSceneRecord(item, views, params);
    // AddView needs the scene record, so nothing is added when none could be made.
    if (!item->mpSceneRecord) return;
    RenderViewParams vp;
    vp.mpCamera = camera;
    vp.mKind = 5;
    // Its objects are tested against its own camera, without a minimum size.
    if (K7OcclusionFrame* occlusion = views->GetOcclusionFrame())
        vp.mpOcclusionSet = occlusion->CreateQuerySet(camera, 0.0f);
    RenderView* view = views->AddView(item->mpSceneRecord, vp);
    if (!view) return;
    Agent* agent = camera->GetAgent();
    view->SetName("\"%s\" RenderTexture View", agent ? agent->GetName().c_str() : "");
    SceneRenderItem::AssignViewToObjects(item, view, kRenderTextureObjects);

    RenderTargetDesc depth;
    depth.mWidth = width;
    depth.mHeight = height;
    depth.mUsage = eRenderTargetUsage_DepthStencil;
    const int32_t depthId = RenderView::AddTransientTarget(registry, depth);
    // Starting from the depth description gives both targets the same size, which they need to be
    // bound together; only the usage and the clear colour differ.
    RenderTargetDesc color = depth;
    color.mUsage = RenderDevice::HasDeviceFlag(19) ? eRenderTargetUsage_RGBA8 : eRenderTargetUsage_RGB10A2;
    // The same colour goes into the view's targets below. RunPass clears either to a pass's own
    // values or to the defaults resolved with the targets, so the two should stay alike.
    color.mClearColor[0] = mClearColor.r;
    color.mClearColor[1] = mClearColor.g;
    color.mClearColor[2] = mClearColor.b;
    color.mClearColor[3] = mClearColor.a;
    const int32_t colorId = RenderView::AddTransientTarget(registry, color);
    RenderView::SetTransientTargetName(registry, colorId, "RenderTexture");

    RenderViewTargets targets;
    targets.mTargets.SetColor(colorId, 0);
    targets.mTargets.SetDepth(depthId);
    targets.mClearColor[0] = mClearColor.r;
    targets.mClearColor[1] = mClearColor.g;
    targets.mClearColor[2] = mClearColor.b;
    targets.mClearColor[3] = mClearColor.a;
    // Both targets are transient, so no earlier content can be relied on and colour, depth and
    // stencil are all cleared.
    targets.mbClearColor = targets.mbClearDepth = targets.mbClearStencil = 1;
    view->AddMainPasses(registry, targets);
    // Set only when the whole view has been recorded: each early return above leaves mTargetId at
    // -1, so the texture does not claim a target it never got.
    mpView = view;
    mTargetId = colorId;
}

void RenderTexture::RenderAll(Scene* scene, RenderFrameViews* views, SceneRenderItem* items, int32_t count,
                              RenderTargetRegistry* registry) {
    if (!scene) return;
    // Stays null when the scene is not among the items. Textures that name another scene can still
    // be drawn then; those without a name are not.
    SceneRenderItem* own = nullptr;
    for (int32_t i = 0; i < count && !own; ++i)
        if (items[i].mpScene == scene) own = &items[i];
    for (SceneRenderTexture* t = scene->mRender.mRenderTextures.GetHead(); t;) {
        // Read before Render, so the walk can go on even if t leaves the list meanwhile. Entries
        // that are not a RenderTexture are passed over.
        SceneRenderTexture* next = LinkedList<SceneRenderTexture, 0>::Next(t);
        if (auto* texture = dynamic_cast<RenderTexture*>(t)) texture->Render(views, items, count, own, registry);
        t = next;
    }
}
