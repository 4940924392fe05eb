// CameraLayer and SceneCameras: a scene's named stacks of cameras, its base
// layer pushed at opening, the active camera (the top camera of the newest
// layer that has one), the scene's camera list, and the colour effect the
// active camera sends it. Kept per scene beside the scene object.
#pragma once

#include <cstdint>
#include <list>

#include "gameengine/core/color.h"
#include "gameengine/core/string.h"
#include "gameengine/core/weakpointer.h"
#include "gameengine/scene/camera.h"

class Scene;

// Main thread only. The front entry is the top of the stack; entries whose
// camera died are dropped when the top is read.
class CameraLayer {
public:
    Camera* GetTopCamera();
    // Inserts a camera that is not the top already at the front.
    void PushCamera(Camera* camera);
    // Makes the camera the layer's only one; null empties the layer.
    void SetCamera(Camera* camera);
    // Every entry of the camera; the active camera re-evaluated when any went.
    void RemoveCamera(Camera* camera);
    // As RemoveCamera when the camera is the active one, else silently.
    void PopCamera(Camera* camera);
    int32_t GetCount() const { return int32_t(mCameras.size()); }

    Scene* mpScene = nullptr;
    String mName;
    // The owner given at push (named layers) or the use count (the shared one).
    uint64_t mTag = 0;
    std::list<WeakPtr<Camera>> mCameras;
};

namespace SceneCameras {

// The scene's colour effect as the active camera last sent it.
struct FXColorState {
    bool mbActive = false;
    float mOpacity = 0.0f;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Layers: new ones at the front; the base layer (the scene's name, no owner)
// is the oldest. With an empty name and no owner a push on an existing layer
// counts up and a pop counts down, removing it at the last pop.
CameraLayer* PushCameraLayer(Scene* scene, const String& name, void* owner);
void PopCameraLayer(Scene* scene, const String& name, void* owner);
CameraLayer* GetBaseLayer(Scene* scene);
CameraLayer* GetTopLayer(Scene* scene);
int32_t GetLayerCount(Scene* scene);
void DeleteCameraLayers(Scene* scene);

Camera* GetActiveCamera(Scene* scene);
// Tells the old and the new active camera.
void OnActiveCameraChanged(Scene* scene);
void ActivateCamera(Scene* scene, Camera* camera);
void PushCamera(Scene* scene, Camera* camera);
void PopCamera(Scene* scene, Camera* camera);

// The scene's camera list (every bound camera of its agents).
void AddCamera(Scene* scene, Camera* camera);
void RemoveCamera(Scene* scene, Camera* camera);
int32_t GetCameraCount(Scene* scene);

void SetFXColorActive(Scene* scene, bool active);
void SetFXColorOpacity(Scene* scene, float opacity);
void SetFXColor(Scene* scene, const Color& color);
FXColorState GetFXColor(Scene* scene);

// The base layer at opening and the layers' release at closing (the
// scene's services); everything forgotten at shutdown.
void Install();
void Shutdown();

}  // namespace SceneCameras
