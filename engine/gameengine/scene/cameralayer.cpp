// A scene's camera layers, active camera, camera list and colour effect,
// kept in a side table by scene.
#include "gameengine/scene/cameralayer.h"

#include <map>
#include <memory>

#include "gameengine/scene/scene.h"

namespace {

// Keeps camera state in a static table keyed by scene pointer and decides from the layers which
// camera is active. Changes to a layer's cameras end in OnActiveCameraChanged where they can
// affect that choice; it reads the layers from newest to oldest, caches the result weakly, then
// tells the old and the new camera. Queries use Find and leave the table as it is, while Get
// creates the entry for layer pushes, camera registration and the colour setters.
struct SceneCameraState {
    // Front: the newest layer.
    std::list<std::unique_ptr<CameraLayer>> mLayers;
    // Only a cache of what ReadActive last found. Being weak, it reads as null once the camera
    // dies, which makes GetActiveCamera look again.
    WeakPtr<Camera> mActive;
    Camera::SceneCameraList mCameras;
    SceneCameras::FXColorState mFX;
};

std::map<const Scene*, SceneCameraState>& States() {
    static std::map<const Scene*, SceneCameraState> states;
    return states;
}

SceneCameraState* Find(const Scene* scene) {
    auto it = States().find(scene);
    return it == States().end() ? nullptr : &it->second;
}

// Inserts an empty state when the scene has none, so callers check for a null scene first.
// References stay valid while other scenes are added, as map nodes do not move.
SceneCameraState& Get(const Scene* scene) { return States()[scene]; }

Camera* ReadActive(SceneCameraState& state) {
    // Layers without a living camera are passed over: with an empty newest layer, a second holding
    // B and a base holding A, the answer is B.
    for (auto& layer : state.mLayers)
        if (Camera* top = layer->GetTopCamera()) return top;
    return nullptr;
}

void AddBaseLayer(Scene* scene) { SceneCameras::PushCameraLayer(scene, scene->GetName(), nullptr); }

}  // namespace

Camera* CameraLayer::GetTopCamera() {
    // Stops at the first living camera, so dead entries further down remain and still count in
    // GetCount.
    while (!mCameras.empty()) {
        if (Camera* camera = mCameras.front().Get()) return camera;
        mCameras.pop_front();
    }
    return nullptr;
}

void CameraLayer::PushCamera(Camera* camera) {
    // Only the top is compared, so a camera can be in the stack more than once: pushing A, B, A
    // leaves three entries.
    if (!camera || GetTopCamera() == camera) return;
    mCameras.emplace_front(camera);
    SceneCameras::OnActiveCameraChanged(mpScene);
}

void CameraLayer::SetCamera(Camera* camera) {
    if (camera && mCameras.size() == 1 && mCameras.front().Get() == camera) return;
    // Cleared without a notification of its own: PushCamera re-evaluates once the new camera is
    // in, so cameras are not told of a moment with an empty layer.
    mCameras.clear();
    if (camera)
        PushCamera(camera);
    else
        SceneCameras::OnActiveCameraChanged(mpScene);
}

void CameraLayer::RemoveCamera(Camera* camera) {
    const size_t before = mCameras.size();
    mCameras.remove_if([camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
    if (mCameras.size() != before) SceneCameras::OnActiveCameraChanged(mpScene);
}

void CameraLayer::PopCamera(Camera* camera) {
    // Removing a camera that is not the active one cannot change which is active, so that case
    // needs no re-evaluation.
    if (mpScene && SceneCameras::GetActiveCamera(mpScene) == camera) {
        RemoveCamera(camera);
        return;
    }
    mCameras.remove_if([camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
}

namespace SceneCameras {

CameraLayer* PushCameraLayer(Scene* scene, const String& name, void* owner) {
    if (!scene) return nullptr;
    SceneCameraState& state = Get(scene);
    // The shared layer is counted: two pushes take mTag to 1 and then 2, the first pop takes it
    // back to 1, and the second reaches 0 and erases the layer.
    const bool counted = name.empty() && !owner;
    if (counted) {
        for (auto& layer : state.mLayers)
            if (layer->mName.empty()) {
                ++layer->mTag;
                return layer.get();
            }
    }
    auto layer = std::make_unique<CameraLayer>();
    layer->mpScene = scene;
    layer->mName = name;
    layer->mTag = counted ? 1 : uint64_t(reinterpret_cast<uintptr_t>(owner));
    state.mLayers.push_front(std::move(layer));
    return state.mLayers.front().get();
}

void PopCameraLayer(Scene* scene, const String& name, void* owner) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    const bool counted = name.empty() && !owner;
    for (auto it = state->mLayers.begin(); it != state->mLayers.end(); ++it) {
        CameraLayer& layer = **it;
        if (layer.mName != name) continue;
        if (counted) {
            if (--layer.mTag > 0) return;
        } else if (layer.mTag != uint64_t(reinterpret_cast<uintptr_t>(owner))) {
            continue;
        }
        // Read before the erase, which destroys the layer. A layer without a living camera cannot
        // have supplied the active one.
        const bool hadCamera = layer.GetTopCamera() != nullptr;
        state->mLayers.erase(it);
        if (hadCamera) OnActiveCameraChanged(scene);
        return;
    }
}

CameraLayer* GetBaseLayer(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state && !state->mLayers.empty() ? state->mLayers.back().get() : nullptr;
}

CameraLayer* GetTopLayer(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state && !state->mLayers.empty() ? state->mLayers.front().get() : nullptr;
}

int32_t GetLayerCount(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state ? int32_t(state->mLayers.size()) : 0;
}

void DeleteCameraLayers(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    state->mLayers.clear();
    // The cameras are not told; the cache is emptied so that a state that outlives its layers
    // names no active camera.
    state->mActive = WeakPtr<Camera>();
    // Cameras still bound keep their list links until their agents go.
    if (state->mCameras.GetCount() == 0) States().erase(scene);
}

Camera* GetActiveCamera(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return nullptr;
    if (Camera* cached = state->mActive.Get()) return cached;
    Camera* active = ReadActive(*state);
    state->mActive = active;
    return active;
}

void OnActiveCameraChanged(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    Camera* previous = state->mActive.Get();
    Camera* next = ReadActive(*state);
    // Stored before the notifications, so a camera that asks for the active one while being told
    // already gets the new one.
    state->mActive = next;
    if (previous == next) return;
    if (previous) previous->SetActiveInScene(*scene, false);
    if (next) next->SetActiveInScene(*scene, true);
}

void ActivateCamera(Scene* scene, Camera* camera) {
    // Works on the oldest layer, so a newer layer with a living camera keeps its camera active.
    if (CameraLayer* base = GetBaseLayer(scene)) base->SetCamera(camera);
}

void PushCamera(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->PushCamera(camera);
}

void PopCamera(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->PopCamera(camera);
}

void AddCamera(Scene* scene, Camera* camera) {
    if (scene && camera) Get(scene).mCameras.AddTail(camera);
}

void RemoveCamera(Scene* scene, Camera* camera) {
    SceneCameraState* state = Find(scene);
    if (!state || !camera) return;
    state->mCameras.Remove(camera);
    // Counterpart of the check in DeleteCameraLayers: whichever empties its part last erases the
    // entry, and the colour effect goes with it.
    if (state->mCameras.GetCount() == 0 && state->mLayers.empty()) States().erase(scene);
}

int32_t GetCameraCount(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state ? state->mCameras.GetCount() : 0;
}

void SetFXColorActive(Scene* scene, bool active) {
    if (scene) Get(scene).mFX.mbActive = active;
}

void SetFXColorOpacity(Scene* scene, float opacity) {
    if (scene) Get(scene).mFX.mOpacity = opacity;
}

void SetFXColor(Scene* scene, const Color& color) {
    if (scene) Get(scene).mFX.mColor = color;
}

FXColorState GetFXColor(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state ? state->mFX : FXColorState();
}

void Install() {
    // The current services are read first and written back whole, so those set by others are kept.
    Scene::Services services = Scene::GetServices();
    services.mpAddCameraLayer = &AddBaseLayer;
    services.mpDeleteCameraLayers = &DeleteCameraLayers;
    Scene::SetServices(services);
}

void Shutdown() { States().clear(); }

}  // namespace SceneCameras
