// CameraLayer and SceneCameras: a scene's named stacks of cameras, its base
// layer pushed at opening, the active camera (the top camera of the newest
// layer that has one) and what follows its change (render flags, the render
// delay, the camera-change script callbacks), the "Active Camera" scene
// value, the scene's camera list, cut detection per view, the listener and
// player-origin queries, the cameras facing an agent; CameraMotion, the
// engine-wide cut tracker of the first visible scene's camera.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/scene/world/cameras/camera.h"

class Agent;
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
    // The named agent's camera as the only one; no description of the name
    // clears the layer, a description without an agent changes nothing.
    void SetCameraByAgentName(const String& agentName);
    // Test double's entry: the engine never calls this; tests read the layer's count through it.
    int32_t GetCount() const { return int32_t(mCameras.size()); }

    Scene* mpScene = nullptr;
    String mName;
    // The owner given at push (named layers) or the use count (shared layers).
    uint64_t mTag = 0;
    std::list<WeakPtr<Camera>> mCameras;
};

namespace SceneCameras {

// The layer name chores share in shared-layer mode.
inline constexpr const char* kSharedLayerName = "Chore";
// A scene agent's bool key: false keeps camera switches from counting as cuts.
inline constexpr Symbol kCameraSwitchIsCutKey = Symbol("Camera Switch Is Cut");

// The scene's colour effect as the active camera last sent it.
struct FXColorState {
    bool mbActive = false;
    float mOpacity = 0.0f;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Named-layer mode (true, the default): each push makes a layer with its
// owner tag, a pop removes the one of that name and owner. Shared-layer
// mode: pushes of one name share a layer and count its uses. Every scene
// opening copies the layer-mode preference into the mode in force.
// Test double's entry: tests set the mode in force; the engine takes it from the preference at each opening.
void SetNamedLayerMode(bool named);
bool IsNamedLayerMode();

// Layers: new ones at the front; the base layer (the scene's name, no owner)
// is the oldest. Popping a layer raises the render delay.
CameraLayer* PushCameraLayer(Scene* scene, const String& name, void* owner);
void PopCameraLayer(Scene* scene, const String& name, void* owner);
CameraLayer* GetBaseLayer(Scene* scene);
// Test double's entry: the engine never calls this; tests read the layers through it.
CameraLayer* GetTopLayer(Scene* scene);
// Test double's entry: the engine never calls this; tests read the layers through it.
int32_t GetLayerCount(Scene* scene);
void DeleteCameraLayers(Scene* scene);

Camera* GetActiveCamera(Scene* scene);
// The cached active camera alone, without a new search (the frame renderer).
Camera* GetCachedActiveCamera(Scene* scene);
// Tells the old and the new active camera, raises render flag 8 and calls
// the scene's camera-change script callbacks.
void OnActiveCameraChanged(Scene* scene);
// On the base layer.
void ActivateCamera(Scene* scene, Camera* camera);
void PushCamera(Scene* scene, Camera* camera);
void PopCamera(Scene* scene, Camera* camera);
// Specified with no engine user named.
void RemoveCameraFromBaseLayer(Scene* scene, Camera* camera);
// Every layer of the name (the base layer skipped when the camera name is
// empty) takes the named agent's camera.
void FindCameraLayerCamera(Scene* scene, const String& layerName, const String& cameraName);
// "layer:camera": every layer of that name takes the camera; a plain camera
// agent name goes to the default (base) layer. A name matching no agent
// empties the layer.
void SetLayerCameraByName(Scene* scene, const String& name);
// The "Active Camera" key: "layer:camera" or "camera".
void OnActiveCameraProperty(Scene* scene, const String& value);

// The scene's camera list (every bound camera of its agents).
void AddCamera(Scene* scene, Camera* camera);
void RemoveCamera(Scene* scene, Camera* camera);
// Test double's entry: the engine never calls this; tests read the layers through it.
int32_t GetCameraCount(Scene* scene);
// The scene's camera list in order, as weak pointers (the caller's work may
// delete cameras).
void GetCameras(Scene* scene, std::vector<WeakPtr<Camera>>& out);
// The scene's cameras that see the agent's mesh and face it (against its
// head bone when it has one), the camera whose agent stands nearest to the
// agent first.
// Specified with no engine user named.
void FindCamerasFacingAgent(Scene* scene, Agent* agent, std::vector<Camera*>& out);
// The agent's first loaded mesh's bounds in its own frame (the mesh module
// registers it); false when it has none.
using MeshBoundsLookup = bool (*)(Agent* agent, BoundingBox& out);
void SetMeshBoundsLookup(MeshBoundsLookup lookup);
// Test double's entry: the engine never calls this; tests read the installed lookup through it.
MeshBoundsLookup GetMeshBoundsLookup();

// The frame of the last cut seen by a view of the scene's camera; with no
// camera every call is a cut.
int32_t DetectCameraCut(Scene* scene, Camera* camera, int32_t frame);

// The sound system's listener and player origin, first match wins: the
// active camera's override, the scene's named agent, the agent an
// interface record names, and (the listener only) the camera's own agent.
Agent* GetListenerAgent(Scene* scene);
Agent* GetPlayerOriginAgent(Scene* scene);
// The reverb definition and snapshot suite the sound system applies: the
// scene's "Scene Audio: Reverb Definition" and "Scene Audio: Snapshot
// Suite" (cameras hold no reverb override yet).
const HandleBase& GetReverbDefinitionHandle(const Scene* scene);
const HandleBase& GetSnapshotSuiteHandle(const Scene* scene);
// The agent the scene's listener-interface record names (the sound system
// registers it); the empty Symbol when none.
using AudioInterfaceLookup = Symbol (*)(Scene* scene, bool playerOrigin);
void SetAudioInterfaceLookup(AudioInterfaceLookup lookup);

void SetFXColorActive(Scene* scene, bool active);
void SetFXColorOpacity(Scene* scene, float opacity);
void SetFXColor(Scene* scene, const Color& color);
// Test double's entry: the engine never calls this; tests read the FX colour through it.
FXColorState GetFXColor(Scene* scene);

// The base layer at opening and the layers' release at closing (the
// scene's services); everything forgotten at shutdown.
void Install();
void Shutdown();

}  // namespace SceneCameras

// The cut tracker of the first visible scene's active camera, run once per
// render frame (rendered or delayed): a new camera or an abrupt change of
// its velocity is a cut.
namespace CameraMotion {

// With the frame's scaled delta time and the timing frame count.
void Update();
void Update(float frameTime, int32_t frame);
// Test double's entry: the engine never calls this; tests read the cut through it.
bool IsCutThisFrame();
int32_t GetLastCutFrame();
void Reset();
// Against the previous transform, each times the scale.
Vector3 LinearVelocity(const Transform& current, float scale);
Vector3 AngularVelocity(const Quaternion& current, float scale);

}  // namespace CameraMotion
