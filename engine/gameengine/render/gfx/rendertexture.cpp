// The render-texture record: its place in the scene's list and its settings.
#include "gameengine/render/gfx/rendertexture.h"

#include "gameengine/core/base/memory.h"
#include "gameengine/scene/world/cameras/camera.h"

QV_DEFINE_CLASS_POOL(RenderTexture, "RenderTexture")

RenderTexture::RenderTexture(const Ptr<Scene>& scene) : mpScene(scene) {
    // A null scene leaves the record unlisted, and Release then skips the removal.
    if (mpScene) {
        SceneRender::AddRenderTexture(mpScene.get(), this);
        mbListed = true;
    }
}

RenderTexture::~RenderTexture() { Release(); }

void RenderTexture::Release() {
    // The removal needs mpScene, so it comes before the reference is dropped; clearing mbListed
    // keeps the destructor from removing the record twice after an explicit Release.
    if (mbListed) SceneRender::RemoveRenderTexture(mpScene.get(), this);
    mbListed = false;
    mpCamera = nullptr;
    mpScene = nullptr;
}

void RenderTexture::SetSceneName(Symbol name) {
    // The test must precede the assignment; setting the same name again keeps the cached camera.
    if (name != mSceneName) mpCamera = nullptr;
    mSceneName = name;
}

void RenderTexture::SetCameraName(Symbol name) {
    if (name != mCameraName) mpCamera = nullptr;
    mCameraName = name;
}

Camera* RenderTexture::GetCachedCamera() const { return mpCamera.Get(); }

void RenderTexture::SetCachedCamera(Camera* camera) { mpCamera = camera; }
