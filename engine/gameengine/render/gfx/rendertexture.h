// RenderTexture: a request to render a named scene through a named camera
// into a texture that a material instance shows. The record lives in its
// owner scene's render-texture list from construction to Release; the scene
// resets its per-frame state as each frame starts. The frame builder calls
// Render while it records a frame (rendertexturerender.cpp).
//
// Main thread only. Records come from the pool "RenderTexture".
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

class Camera;
class RenderFrameViews;
class RenderTargetRegistry;
struct SceneRenderItem;

inline constexpr int32_t kRenderTextureResolution_Default = 3;

class RenderTexture : public SceneRenderTexture {
public:
    QV_POOLED_ALLOCATION();

    // Defaults (owner scene's own scene, no camera name, clear colour
    // (0, 0, 0, 1), resolution Default), then joins the scene's list.
    explicit RenderTexture(const Ptr<Scene>& scene);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    // Leaves the scene's list and drops the camera and scene references;
    // a second call does nothing.
    void Release();
    // A changed name drops the cached camera.
    void SetSceneName(Symbol name);
    void SetCameraName(Symbol name);
    void SetResolution(int32_t resolution) { mResolution = resolution; }
    void SetClearColor(const Color& color) { mClearColor = color; }
    // The per-frame state: no view, no target (the scene calls it as each frame starts).
    void ResetForFrame() override {
        SceneRenderTexture::ResetForFrame();
        mpView = nullptr;
        mTargetId = -1;
    }
    // Renders the scene through the camera into a transient target of the
    // frame, once per frame; nothing when the scene or camera is missing.
    // `items` are the frame's visible scene items, `defaultItem` the owner's.
    void Render(RenderFrameViews* views, SceneRenderItem* items, int32_t count, SceneRenderItem* defaultItem,
                RenderTargetRegistry* registry);
    // Every render texture of the scene's list.
    static void RenderAll(Scene* scene, RenderFrameViews* views, SceneRenderItem* items, int32_t count,
                          RenderTargetRegistry* registry);
    // The texture's size for a scaled game viewport: 0.25 Small, 0.5
    // Medium, 1.5 Ultra, else 1, truncated and at least 16.
    static void ComputeSize(int32_t resolution, int32_t width, int32_t height, int32_t* outWidth,
                            int32_t* outHeight);

    // Specified with no engine user named.
    const Ptr<Scene>& GetScene() const { return mpScene; }
    // Test double's entry: the engine never asks; tests read the scene name set.
    Symbol GetSceneName() const { return mSceneName; }
    // Test double's entry: the engine never asks; tests read the resolution set.
    int32_t GetResolution() const { return mResolution; }
    // Test double's entry: the engine never asks; tests read the clear colour set.
    const Color& GetClearColor() const { return mClearColor; }
    // Test double's entry: the engine never asks; tests read the cached camera.
    Camera* GetCachedCamera() const;
    // Test double's entry: the engine never calls this; tests give the texture a camera.
    void SetCachedCamera(Camera* camera);
    // Test double's entry: the engine never asks; tests check the frame list.
    bool IsListed() const { return mbListed; }

    // The frame's target, -1 until Render made it.
    bool HasTarget() const { return mTargetId != -1; }
    // A draw of this frame reads the target.
    void MarkUsedInFrame(int32_t frame) { mFrameIndex = frame; }
    // Test double's entry: the engine never asks; tests read the frame that used it.
    int32_t GetUsedFrame() const { return mFrameIndex; }

    void* mpView = nullptr;  // the RenderView of the current frame
    int32_t mTargetId = -1;

private:
    Ptr<Scene> mpScene;
    WeakPtr<Camera> mpCamera;
    Symbol mSceneName;  // empty: the owner scene
    Symbol mCameraName;
    Color mClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mResolution = kRenderTextureResolution_Default;
    bool mbListed = false;
};
