// A scene's camera layers, active camera and its change, the "Active Camera"
// value, camera list, cut detection, audio queries and the cameras facing
// an agent, kept in a side table by scene; the engine-wide camera motion
// tracker.
#include "gameengine/scene/world/cameras/cameralayer.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Decides which camera each scene shows. Every scene has a stack of layers, each a stack of weakly
// held cameras, and the active camera is the front live camera of the first layer that has one.
// That answer is cached, so code that alters the stacks must go through OnActiveCameraChanged for
// the switch to take effect; it deactivates the old camera, activates the new one and calls the
// scene's script callbacks. The motion tracker at the end works on the bottom scene's active
// camera and reports a cut when that camera changes or accelerates too sharply.
struct SceneCameraState {
    // Front: the newest layer.
    std::list<std::unique_ptr<CameraLayer>> mLayers;
    // The cached answer of GetActiveCamera. It is kept until OnActiveCameraChanged or
    // DeleteCameraLayers clears it or the camera dies, whatever happens to the layers meanwhile.
    WeakPtr<Camera> mActive;
    // All cameras registered through AddCamera, whether or not a layer holds them.
    Camera::SceneCameraList mCameras;
    // Per-view cut detection.
    Vector3 mPreviousPosition;
    Vector3 mPreviousDirection;
    int32_t mLastCutFrame = 0;
};

// Map entries stay in place while other scenes are added or removed, so a reference to one scene's
// state survives changes to another's.
std::map<const Scene*, SceneCameraState>& States() {
    static std::map<const Scene*, SceneCameraState> states;
    return states;
}

SceneCameraState* Find(const Scene* scene) {
    auto it = States().find(scene);
    return it == States().end() ? nullptr : &it->second;
}

// Makes an entry for a scene not seen before, so plain queries use Find.
SceneCameraState& Get(const Scene* scene) { return States()[scene]; }

// When true, each push makes a layer of its own, and the tag identifies its owner. When false,
// pushes of the same name share one layer, and the tag counts them.
bool gNamedLayers = true;
SceneCameras::MeshBoundsLookup gMeshBounds = nullptr;
SceneCameras::AudioInterfaceLookup gAudioInterface = nullptr;

// Layers without a live camera are passed over, so an empty layer in front does not blank the
// view.
Camera* ReadActive(SceneCameraState& state) {
    for (auto& layer : state.mLayers)
        if (Camera* top = layer->GetTopCamera()) return top;
    return nullptr;
}

void RaiseRenderDelay() { GameEngine::RaiseSkipRenderCount(1); }

void AddBaseLayer(Scene* scene) {
    // The engine setting the shell binds to the camera-layer preference.
    gNamedLayers = GetEnginePreferenceSettings().mbSwitchesC[0];
    // GetBaseLayer takes the last of the list and new layers go to the front, so this has to be
    // the scene's first layer.
    SceneCameras::PushCameraLayer(scene, scene->GetName(), nullptr);
}

// Changes only the list; telling the scene is left to the caller. Every entry of the camera goes,
// not just the first.
void RemoveEntries(std::list<WeakPtr<Camera>>& cameras, Camera* camera) {
    cameras.remove_if([camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
}

Camera* CameraOfAgent(Agent* agent) { return Camera::FindForAgent(agent); }

void CallCameraChangeCallbacks(Scene* scene, Camera* camera) {
    lua_State* L = ScriptManager::GetState();
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    // A change to no camera, or to one without an agent, has no name to pass and calls nothing.
    if (!L || !agent || scene->mCameraChangeCallbacks.empty()) return;
    // A callback may change the list; the calls run over a copy.
    const std::vector<Scene::CameraChangeCallback> callbacks = scene->mCameraChangeCallbacks;
    // The names are copied before the first call, so the loop does not touch the agent or scene
    // again after a callback has run.
    const String agentName = agent->GetName();
    const String sceneName = scene->GetName();
    for (const Scene::CameraChangeCallback& callback : callbacks) {
        if (callback.mFunction.empty()) continue;
        // Three slots: the function and up to two arguments.
        if (!lua_checkstack(L, 3)) return;
        lua_getglobal(L, callback.mFunction.c_str());
        if (lua_type(L, -1) == LUA_TNIL) {
            // A function name that is not defined leaves nil on the stack, which must come off to
            // keep it balanced.
            lua_pop(L, 1);
            continue;
        }
        lua_pushstring(L, agentName.c_str());
        if (callback.mbPassSceneName) lua_pushstring(L, sceneName.c_str());
        ScriptManager::PCallDiscardError(L, callback.mbPassSceneName ? 2 : 1, 0);
    }
}

// The agent named in the scene: the cached one while it lives, else looked
// up among the scene's descriptions and cached.
Agent* NamedAgent(Scene* scene, Symbol name, WeakPtr<Agent>& cache) {
    if (Agent* cached = cache.Get()) return cached;
    if (name == Symbol()) return nullptr;
    Scene::AgentInfo* info = scene->FindAgentInfo(name);
    Agent* agent = info ? info->mpAgent.get() : nullptr;
    // Caching null costs nothing: the next call finds no live agent in the cache and searches
    // again.
    cache = agent;
    return agent;
}

// Tries four sources in order: the active camera's own override, the agent named in the scene's
// settings, the audio interface's answer, and last the active camera's agent. The last serves only
// the listener, so a player origin with no other source is null.
Agent* AudioAgent(Scene* scene, bool playerOrigin) {
    if (!scene) return nullptr;
    Camera* camera = SceneCameras::GetActiveCamera(scene);
    if (camera)
        if (Agent* over =
                playerOrigin ? camera->GetAudioPlayerOriginAgent() : camera->GetAudioListenerAgent())
            return over;
    SceneSettings& s = scene->mSettings;
    if (Agent* named = playerOrigin ? NamedAgent(scene, s.mPlayerOriginName, s.mPlayerOriginAgent)
                                    : NamedAgent(scene, s.mListenerName, s.mListenerAgent))
        return named;
    if (gAudioInterface) {
        const Symbol name = gAudioInterface(scene, playerOrigin);
        if (name != Symbol())
            if (Agent* agent = Agent::FindAgent(name)) return agent;
    }
    return !playerOrigin && camera ? camera->GetAgent() : nullptr;
}

// Specified with no engine user named.
void AddPoint(BoundingBox& box, bool& any, const Vector3& p) {
    // The first point sets both corners. Growing from a default box instead could pull in a point
    // that no node occupies.
    if (!any) {
        box.mMin = box.mMax = p;
        any = true;
        return;
    }
    box.mMin = {std::min(box.mMin.x, p.x), std::min(box.mMin.y, p.y), std::min(box.mMin.z, p.z)};
    box.mMax = {std::max(box.mMax.x, p.x), std::max(box.mMax.y, p.y), std::max(box.mMax.z, p.z)};
}

// The nodes from `node` along its siblings, each with everything below it,
// in the agent's frame.
// Specified with no engine user named.
void AddSubtrees(BoundingBox& box, bool& any, Node* node, const Transform& toAgent) {
    // Walks siblings in the loop and children by recursion, so the stack depth follows the depth
    // of the node tree.
    for (; node; node = node->GetNextSibling()) {
        AddPoint(box, any, node->GetGlobalPosition() * toAgent.mRot + toAgent.mTrans);
        AddSubtrees(box, any, node->GetFirstChild(), toAgent);
    }
}

// Specified with no engine user named.
Vector3 Forward(const Quaternion& rotation) { return Vector3{0.0f, 0.0f, 1.0f} * rotation; }

// Specified with no engine user named.
Transform Inverse(const Transform& xf) {
    // From p = q * R + T follows q = p * R' - T * R', with R' the conjugate, which is the inverse
    // only for a unit quaternion. For a frame at (3, 0, 0) without rotation the result moves (5,
    // 0, 0) to (2, 0, 0).
    const Quaternion inverse = xf.mRot.Conjugate();
    return Transform(inverse, (xf.mTrans * inverse) * -1.0f);
}

}  // namespace

// ---- layers --------------------------------------------------------------------------

Camera* CameraLayer::GetTopCamera() {
    // Not a pure query: dead entries are removed until a live one is in front. Dead entries
    // further back stay until they reach the front.
    while (!mCameras.empty()) {
        if (Camera* camera = mCameras.front().Get()) return camera;
        mCameras.pop_front();
    }
    return nullptr;
}

void CameraLayer::PushCamera(Camera* camera) {
    // Pushing the front camera again does nothing, while one that stands further back gets a
    // second entry in front.
    if (!camera || GetTopCamera() == camera) return;
    mCameras.emplace_front(camera);
    // The list is changed first. OnActiveCameraChanged still finds the old camera through the
    // cache.
    SceneCameras::OnActiveCameraChanged(mpScene);
}

void CameraLayer::SetCamera(Camera* camera) {
    // Only a layer that holds exactly this one camera is left alone; with others behind it they
    // still have to be cleared.
    if (camera && mCameras.size() == 1 && mCameras.front().Get() == camera) return;
    // After clearing, PushCamera finds no front camera and reports the change itself; setting null
    // has to report it separately.
    mCameras.clear();
    if (camera)
        PushCamera(camera);
    else
        SceneCameras::OnActiveCameraChanged(mpScene);
}

void CameraLayer::RemoveCamera(Camera* camera) {
    const size_t before = mCameras.size();
    RemoveEntries(mCameras, camera);
    // If the camera was not in the list, the scene is not told, so no callbacks run for nothing.
    if (mCameras.size() != before) SceneCameras::OnActiveCameraChanged(mpScene);
}

// Change handling runs only when the popped camera is the one on show. A camera covered by another
// one or another layer is taken out silently.
void CameraLayer::PopCamera(Camera* camera) {
    if (mpScene && SceneCameras::GetActiveCamera(mpScene) == camera) {
        RemoveCamera(camera);
        return;
    }
    RemoveEntries(mCameras, camera);
}

void CameraLayer::SetCameraByAgentName(const String& agentName) {
    if (!mpScene) return;
    Scene::AgentInfo* info = mpScene->FindAgentInfo(Symbol(agentName.c_str()));
    // A name the scene does not know empties the layer, while a known agent that does not exist
    // yet leaves the layer as it is.
    if (!info) {
        SetCamera(nullptr);
        return;
    }
    if (!info->mpAgent) return;
    // An agent without a camera gives null here, which also empties the layer.
    SetCamera(CameraOfAgent(info->mpAgent.get()));
}

namespace SceneCameras {

void SetNamedLayerMode(bool named) { gNamedLayers = named; }

bool IsNamedLayerMode() { return gNamedLayers; }

CameraLayer* PushCameraLayer(Scene* scene, const String& name, void* owner) {
    if (!scene) return nullptr;
    SceneCameraState& state = Get(scene);
    CameraLayer* layer = nullptr;
    // In shared mode a layer of this name is reused and its count raised; it keeps its place in
    // the stack and its cameras.
    if (!gNamedLayers) {
        for (auto& existing : state.mLayers)
            if (existing->mName == name) {
                layer = existing.get();
                ++layer->mTag;
                break;
            }
    }
    if (!layer) {
        auto made = std::make_unique<CameraLayer>();
        made->mpScene = scene;
        made->mName = name;
        // The owner's address lets PopCameraLayer tell apart several layers of one name. In shared
        // mode the count starts at 1.
        made->mTag = gNamedLayers ? uint64_t(reinterpret_cast<uintptr_t>(owner)) : 1;
        state.mLayers.push_front(std::move(made));
        layer = state.mLayers.front().get();
    }
    Agent* sceneAgent = scene->GetSceneAgent();
    if (name == String(kSharedLayerName) && sceneAgent) {
        // The "Active Camera" value is assigned again to the new layer.
        if (PropertySet* props = sceneAgent->mhAgentProps.GetObject()) {
            // The value itself has not changed, so the key is marked by hand or its callbacks
            // would have nothing to report.
            props->MarkKeyChanged(Symbol("Active Camera"));
            props->CallChangedKeyCallbacks(false);
        }
    } else if (layer->GetTopCamera()) {
        // A newly made layer is empty, so this runs only for a reused one that already has a
        // camera.
        OnActiveCameraChanged(scene);
    }
    // The scene's state owns the layer; the pointer is good until the layer is popped or the
    // scene's layers are deleted.
    return layer;
}

void PopCameraLayer(Scene* scene, const String& name, void* owner) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    for (auto it = state->mLayers.begin(); it != state->mLayers.end(); ++it) {
        CameraLayer& layer = **it;
        if (layer.mName != name) continue;
        if (gNamedLayers) {
            // The search starts at the front, so an owner with several layers of one name loses
            // the newest first.
            if (layer.mTag != uint64_t(reinterpret_cast<uintptr_t>(owner))) continue;
        } else if (layer.mTag >= 2) {
            // Three pushes of one name need three pops: the count goes 3, 2, 1, and only the last
            // pop removes the layer.
            --layer.mTag;
            return;
        }
        // Compared before the erase, as the layer and its cameras cannot be asked afterwards.
        Camera* active = GetActiveCamera(scene);
        const bool wasActive = active && active == layer.GetTopCamera();
        // This ends the life of layer and of the iterator, so the function must return without
        // going on with the loop.
        state->mLayers.erase(it);
        if (wasActive) OnActiveCameraChanged(scene);
        RaiseRenderDelay();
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

// The layers go without change handling: no camera is deactivated and no callback runs.
void DeleteCameraLayers(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    state->mLayers.clear();
    // Cleared too, or GetActiveCamera would go on returning a camera whose layer no longer exists.
    state->mActive = WeakPtr<Camera>();
    // Cameras still bound keep their list links until their agents go.
    if (state->mCameras.GetCount() == 0) States().erase(scene);
}

Camera* GetActiveCamera(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return nullptr;
    // A live cached camera is returned without looking at the layers, even if they have changed
    // since.
    if (Camera* cached = state->mActive.Get()) return cached;
    Camera* active = ReadActive(*state);
    state->mActive = active;
    return active;
}

// Does not search, so it can be null just after a change although a layer has a camera.
Camera* GetCachedActiveCamera(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state ? state->mActive.Get() : nullptr;
}

void OnActiveCameraChanged(Scene* scene) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    // Callers have already changed the layers, but the cache still holds the old camera. This must
    // therefore come before the reset below.
    if (Camera* previous = GetActiveCamera(scene)) previous->SetActiveInScene(*scene, false);
    SceneRender::SetRenderFlags(scene, 8, 2);
    // Empties the cache so that the next line searches the layers afresh.
    state->mActive = WeakPtr<Camera>();
    Camera* next = GetActiveCamera(scene);
    if (next) {
        Agent* agent = next->GetAgent();
        // When the chore blend camera takes over, the script blend's camera leaves the base layer,
        // so it is not found there once the chore is done. The list is edited directly, because
        // CameraLayer::RemoveCamera would call this function again.
        if (agent && agent->GetNameSymbol() == Symbol("cam_blendChore"))
            if (Scene::AgentInfo* trigger = scene->FindAgentInfo(Symbol("cam_blendTrigger")))
                if (Camera* triggerCamera = CameraOfAgent(trigger->mpAgent.get()))
                    if (CameraLayer* base = GetBaseLayer(scene)) RemoveEntries(base->mCameras, triggerCamera);
        next->SetActiveInScene(*scene, true);
    }
    // Comes last, when the new camera is cached and active, since a callback may itself change
    // cameras and enter this function again.
    CallCameraChangeCallbacks(scene, next);
}

// Replaces the base layer's whole stack. A live camera in a layer further forward stays the active
// one.
void ActivateCamera(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->SetCamera(camera);
}

void PushCamera(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->PushCamera(camera);
}

void PopCamera(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->PopCamera(camera);
}

void RemoveCameraFromBaseLayer(Scene* scene, Camera* camera) {
    if (CameraLayer* base = GetBaseLayer(scene)) base->RemoveCamera(camera);
}

void FindCameraLayerCamera(Scene* scene, const String& layerName, const String& cameraName) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    CameraLayer* base = GetBaseLayer(scene);
    // A layer change runs script callbacks that may push or pop layers: the
    // layers are collected first and looked for again before each change.
    std::vector<CameraLayer*> layers;
    // All layers of that name are changed, not just the first. An empty camera name is not applied
    // to the base layer.
    for (auto& layer : state->mLayers)
        if (layer->mName == layerName && !(cameraName.empty() && layer.get() == base))
            layers.push_back(layer.get());
    for (CameraLayer* layer : layers) {
        // The scene's whole entry may have been erased by a callback, so the earlier state pointer
        // is not used again.
        SceneCameraState* now = Find(scene);
        if (!now) return;
        // Only addresses are compared, so a layer that is gone is not dereferenced.
        const bool alive =
            std::any_of(now->mLayers.begin(), now->mLayers.end(),
                        [layer](const std::unique_ptr<CameraLayer>& l) { return l.get() == layer; });
        if (alive) layer->SetCameraByAgentName(cameraName);
    }
}

void SetLayerCameraByName(Scene* scene, const String& name) {
    const size_t colon = name.find(':');
    if (colon != String::npos) {
        // "Main:cam_a" sets cam_a on the layers named Main; a name without a colon goes to the
        // base layer.
        FindCameraLayerCamera(scene, name.substr(0, colon), name.substr(colon + 1));
        return;
    }
    if (CameraLayer* base = GetBaseLayer(scene)) base->SetCameraByAgentName(name);
}

void OnActiveCameraProperty(Scene* scene, const String& value) {
    const size_t colon = value.find(':');
    String layerName;
    String cameraName;
    if (gNamedLayers) {
        // Without a colon the value serves as both layer and camera name. "Main:cam_a" picks layer
        // Main here, whereas shared mode drops the prefix and always uses the shared layer.
        layerName = colon == String::npos ? value : value.substr(0, colon);
        cameraName = colon == String::npos ? value : value.substr(colon + 1);
    } else {
        layerName = kSharedLayerName;
        cameraName = colon == String::npos ? value : value.substr(colon + 1);
    }
    if (!layerName.empty()) FindCameraLayerCamera(scene, layerName, cameraName);
}

void AddCamera(Scene* scene, Camera* camera) {
    if (scene && camera) Get(scene).mCameras.AddTail(camera);
}

void RemoveCamera(Scene* scene, Camera* camera) {
    SceneCameraState* state = Find(scene);
    if (!state || !camera) return;
    state->mCameras.Remove(camera);
    // The entry goes once both cameras and layers are gone. DeleteCameraLayers makes the same
    // test, so whichever comes last erases it.
    if (state->mCameras.GetCount() == 0 && state->mLayers.empty()) States().erase(scene);
}

// Appends without clearing. The weak pointers let the caller go on safely stepping over cameras
// destroyed in the meantime.
void GetCameras(Scene* scene, std::vector<WeakPtr<Camera>>& out) {
    SceneCameraState* state = Find(scene);
    if (!state) return;
    for (Camera* camera = state->mCameras.GetHead(); camera; camera = Camera::SceneCameraList::Next(camera))
        out.emplace_back(camera);
}

int32_t GetCameraCount(Scene* scene) {
    SceneCameraState* state = Find(scene);
    return state ? state->mCameras.GetCount() : 0;
}

void SetMeshBoundsLookup(MeshBoundsLookup lookup) { gMeshBounds = lookup; }
MeshBoundsLookup GetMeshBoundsLookup() { return gMeshBounds; }

void FindCamerasFacingAgent(Scene* scene, Agent* agent, std::vector<Camera*>& out) {
    SceneCameraState* state = Find(scene);
    BoundingBox bounds;
    // Without a lookup, or when it has no bounds for the agent, the output is left as it came.
    if (!state || !agent || !gMeshBounds || !gMeshBounds(agent, bounds)) return;
    const Transform agentWorld = Agent::GetGlobalTransform(agent);
    const Vector3 one{1.0f, 1.0f, 1.0f};
    Ptr<Node> head = Agent::FindNode(agent, Symbol("head"));
    // The head and the nodes beside it, in the agent's frame, widened a little.
    const bool hasHead = head && head.get() != agent->GetNode();
    BoundingBox headBox;
    if (hasHead) {
        const Transform toAgent = Inverse(agentWorld);
        bool any = false;
        AddPoint(headBox, any, head->GetGlobalPosition() * toAgent.mRot + toAgent.mTrans);
        // Starting from the parent's first child takes in the head, its siblings and all nodes
        // below them, but not the parent. The head was added separately for the case that it has
        // no parent.
        if (Node* parent = head->GetParent()) AddSubtrees(headBox, any, parent->GetFirstChild(), toAgent);
        // Nodes are points, so a lone head would give a box of no size; widening makes it 0.1 on
        // each side.
        headBox.mMin = headBox.mMin - Vector3{0.05f, 0.05f, 0.05f};
        headBox.mMax = headBox.mMax + Vector3{0.05f, 0.05f, 0.05f};
    }
    for (Camera* camera = state->mCameras.GetHead(); camera; camera = Camera::SceneCameraList::Next(camera)) {
        if (!camera->IsBoxVisible(bounds, agentWorld, one)) continue;
        Agent* cameraAgent = camera->GetAgent();
        const Vector3 cameraForward =
            cameraAgent ? Forward(Agent::GetGlobalRotation(cameraAgent)) : camera->GetWorldForward();
        if (hasHead) {
            // A positive product means camera and head look the same way, so the camera sees the
            // back of the head. Opposite directions give -1 and pass, and an exact side view gives
            // 0 and passes too.
            if (Dot(cameraForward, Forward(head->GetGlobalRotation())) > 0.0f) continue;
            if (!camera->IsBoxVisible(headBox, agentWorld, one)) continue;
        } else if (Dot(cameraForward, Forward(agentWorld.mRot)) > 0.0f) {
            continue;
        }
        if (out.size() == out.capacity()) out.reserve(std::max<size_t>(10, out.capacity() * 2));
        out.push_back(camera);
    }
    // Nearest first: the distance of each camera's agent node to the agent's
    // (global positions); a camera without an agent node is farther than any
    // with one.
    const Vector3 from = Agent::GetGlobalPosition(agent);
    // Sorts the whole output, including cameras the caller had already put there. Squared
    // distances order the same as real ones, and equally distant cameras keep their order.
    std::stable_sort(out.begin(), out.end(), [&from](Camera* a, Camera* b) {
        Agent* agentA = a->GetAgent();
        Agent* agentB = b->GetAgent();
        const bool hasA = agentA && agentA->GetNode();
        const bool hasB = agentB && agentB->GetNode();
        // Two cameras that both lack a node compare as equal, which the sort needs for a
        // consistent order.
        if (!hasA || !hasB) return hasA && !hasB;
        return (Agent::GetGlobalPosition(agentA) - from).LengthSquared() <
               (Agent::GetGlobalPosition(agentB) - from).LengthSquared();
    });
}

// Returns the frame of the last cut, so a result equal to `frame` means a cut now. The memory
// belongs to the scene, not the camera: different cameras passed for one scene are compared with
// each other.
int32_t DetectCameraCut(Scene* scene, Camera* camera, int32_t frame) {
    if (!scene) return frame;
    SceneCameraState& state = Get(scene);
    if (!camera) {
        // No camera counts as a cut and forgets the pose, so the next camera is compared with the
        // origin and a zero direction.
        state.mPreviousPosition = Vector3();
        state.mPreviousDirection = Vector3();
        state.mLastCutFrame = frame;
        return frame;
    }
    camera->UpdateWorldTransformCache();
    const Vector3 position = camera->GetWorldPosition();
    Vector3 direction = camera->GetWorldForward();
    const float lengthSquared = direction.LengthSquared();
    // A direction too short to normalise is left as it is, avoiding a division by zero.
    if (lengthSquared >= 1e-20f) direction = direction * (1.0f / std::sqrt(lengthSquared));
    const float distanceSquared = (position - state.mPreviousPosition).LengthSquared();
    // Rounding can push the product just above 1, for which acos returns NaN, and a NaN angle
    // would never exceed the threshold.
    const float dot = std::clamp(Dot(direction, state.mPreviousDirection), -1.0f, 1.0f);
    const float positionThreshold = scene->mSettings.mCameraCutPositionThreshold;
    // Converts radians to degrees, so the rotation threshold is in degrees. After a reset the
    // product is 0, which reads as 90 degrees.
    const float angle = std::acos(dot) * 57.295776f;
    // Distances are compared squared to avoid a root: with a threshold of 2, a move of 3 units
    // gives 9 > 4 and counts as a cut.
    if (distanceSquared > positionThreshold * positionThreshold ||
        angle > scene->mSettings.mCameraCutRotationThreshold)
        state.mLastCutFrame = frame;
    // Stored on a cut as well, so one jump is counted once and not again in the next frame.
    state.mPreviousPosition = position;
    state.mPreviousDirection = direction;
    return state.mLastCutFrame;
}

Agent* GetListenerAgent(Scene* scene) { return AudioAgent(scene, false); }

Agent* GetPlayerOriginAgent(Scene* scene) { return AudioAgent(scene, true); }

void SetAudioInterfaceLookup(AudioInterfaceLookup lookup) { gAudioInterface = lookup; }

const HandleBase& GetReverbDefinitionHandle(const Scene* scene) {
    if (!scene) return HandleBase::kEmptyHandle;
    // The active camera's override while it loads, else the scene's own.
    if (Camera* camera = GetActiveCamera(const_cast<Scene*>(scene))) {
        const HandleBase& own = camera->GetAudioReverbOverride();
        if (!own.IsEmpty() && own.GetObject()) return own;
    }
    return scene->mSettings.mhReverbDefinition;
}

const HandleBase& GetSnapshotSuiteHandle(const Scene* scene) {
    return scene ? scene->mSettings.mhSnapshotSuite : HandleBase::kEmptyHandle;
}

void SetFXColorActive(Scene* scene, bool active) {
    SceneProperties::SetFXColorOverrideEnabled(scene, active);
}

void SetFXColorOpacity(Scene* scene, float opacity) {
    SceneProperties::SetFXColorOverrideOpacity(scene, opacity);
}

void SetFXColor(Scene* scene, const Color& color) { SceneProperties::SetFXColorOverrideColor(scene, color); }

FXColorState GetFXColor(Scene* scene) {
    FXColorState fx;
    if (!scene) return fx;
    fx.mbActive = scene->mSettings.mbFXColorOverrideEnabled;
    fx.mOpacity = scene->mSettings.mFXColorOverrideOpacity;
    fx.mColor = scene->mSettings.mFXColorOverride;
    return fx;
}

void Install() {
    // Starts from the present services so that entries set elsewhere are kept.
    Scene::Services services = Scene::GetServices();
    services.mpAddCameraLayer = &AddBaseLayer;
    services.mpDeleteCameraLayers = &DeleteCameraLayers;
    Scene::SetServices(services);
}

// The mesh bounds and audio lookups are not reset here and stay registered.
void Shutdown() {
    States().clear();
    gNamedLayers = true;
    CameraMotion::Reset();
}

}  // namespace SceneCameras

// ---- the camera motion tracker ------------------------------------------------------------

namespace {

struct MotionTracker {
    // If the followed camera is destroyed this reads as null, so whichever camera comes next
    // counts as a change.
    WeakPtr<Camera> mCamera;
    Transform mPrevious;
    Vector3 mLinearVelocity;
    Vector3 mAngularVelocity;
    bool mbCutThisFrame = false;
    // The tracker warms up after each cut: the next update stores a pose, the one after that a
    // velocity, and only the third can compare velocities.
    bool mbPreviousValid = false;
    bool mbVelocityValid = false;
    int32_t mLastCutFrame = 0;
};

MotionTracker gMotion;

// Accelerations above 200 units per second squared.
constexpr float kCutAccelerationSquared = 40000.0f;

Transform CameraTransform(Camera* camera) {
    if (Agent* agent = camera->GetAgent()) return Agent::GetGlobalTransform(agent);
    // Without an agent the rotation is constant, so only movement can produce a cut.
    return Transform(Quaternion(), camera->GetWorldPosition());
}

}  // namespace

namespace CameraMotion {

// Compares with the stored pose, so it has meaning only while mbPreviousValid is set. The scale is
// one over the frame time.
Vector3 LinearVelocity(const Transform& current, float scale) {
    return (current.mTrans - gMotion.mPrevious.mTrans) * scale;
}

Vector3 AngularVelocity(const Quaternion& current, float scale) {
    // Multiplying by the conjugate of the old rotation leaves the turn made since then.
    return (current * gMotion.mPrevious.mRot.Conjugate()).GetRotationVector(scale);
}

void Update() { Update(GameEngine::GetFrameTime(), GameEngine::GetFrameCount()); }

void Update(float frameTime, int32_t frame) {
    // Cleared before the early returns, so a frame without a scene or camera reports no cut.
    gMotion.mbCutThisFrame = false;
    Scene* scene = Scene::GetBottomScene();
    if (!scene) return;
    Camera* camera = SceneCameras::GetActiveCamera(scene);
    if (!camera) return;
    bool cut = false;
    if (camera != gMotion.mCamera.Get()) {
        gMotion.mCamera = camera;
        gMotion.mbPreviousValid = false;
        gMotion.mbVelocityValid = false;
        cut = true;
    } else {
        const Transform current = CameraTransform(camera);
        // A frame time near zero would blow up the velocities. Such a frame computes none but
        // still stores the pose.
        if (gMotion.mbPreviousValid && frameTime > 1e-6f) {
            const float inverse = 1.0f / frameTime;
            const Vector3 linear = LinearVelocity(current, inverse);
            const Vector3 angular = AngularVelocity(current.mRot, inverse);
            if (gMotion.mbVelocityValid) {
                // At a frame time of 0.05, a resting camera that jumps 0.6 units reaches velocity
                // 12 and acceleration 240, a cut. A jump of 0.4 gives 160 and passes as movement.
                cut = ((linear - gMotion.mLinearVelocity) * inverse).LengthSquared() >
                          kCutAccelerationSquared ||
                      ((angular - gMotion.mAngularVelocity) * inverse).LengthSquared() >
                          kCutAccelerationSquared;
            }
            if (cut) {
                // The jump must not become the baseline, or the return to normal speed would look
                // like a second cut.
                gMotion.mbVelocityValid = false;
                gMotion.mbPreviousValid = false;
            } else {
                gMotion.mLinearVelocity = linear;
                gMotion.mAngularVelocity = angular;
                gMotion.mbVelocityValid = true;
            }
        }
        if (!cut) {
            gMotion.mPrevious = current;
            gMotion.mbPreviousValid = true;
            // Frames without a cut end here; everything below is for cuts only.
            return;
        }
    }
    gMotion.mbCutThisFrame = true;
    if (Agent* sceneAgent = scene->GetSceneAgent())
        if (PropertySet* props = sceneAgent->mhAgentProps.GetObject()) {
            bool switchIsCut = true;
            // Only a key that is present and false withdraws the flag; a missing one leaves the
            // cut standing. The frame number below is recorded either way, so GetLastCutFrame
            // moves on even when IsCutThisFrame stays false.
            if (props->GetKeyValue(SceneCameras::kCameraSwitchIsCutKey, switchIsCut,
                                   PropertySet::eSearch_Parents) &&
                !switchIsCut)
                gMotion.mbCutThisFrame = false;
        }
    gMotion.mLastCutFrame = frame;
}

bool IsCutThisFrame() { return gMotion.mbCutThisFrame; }

int32_t GetLastCutFrame() { return gMotion.mLastCutFrame; }

void Reset() { gMotion = MotionTracker(); }

}  // namespace CameraMotion
