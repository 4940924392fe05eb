// Camera blends: the shared blend state and its blending, the chore blend
// camera's frame, and the script-driven blend triggers with their per-frame
// update.
#include "gameengine/scene/world/cameras/camerablend.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/transformspline.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace CameraBlendNames {

// Blends one camera's view into another's in two ways, and both keep their running state in the
// blend agent's runtime property set. For script blends, CameraBlendPush and CameraBlendPop write
// the amount, duration and types there, copy the present view to a snapshot agent and rearrange
// the base layer so that the blend camera stands directly in front of its target.
// UpdateCameraBlends then reads that state back each frame, writes the mixed transform and lens
// values to the blend camera, and stores the advanced amount. For chore blends, ComputeFromTrack
// derives the state from the keys of a camera track, and UpdateBlendChoreCamera shows whatever
// state the set holds.
const Symbol kLensKeys[kLensKeyCount] = {
    Symbol("Depth Of Field Blur Strength"),
    Symbol("Depth Of Field Coverage Boost"),
    Camera::kDOFFarRampKey,
    Camera::kDOFNearRampKey,
    Camera::kDOFFarMaxKey,
    Camera::kDOFNearMaxKey,
    Symbol("Aspect Ratio"),
    Symbol(uint64_t(0xAA7E5D28E9733D5Dull)),  // the lens kit's aperture position
    Symbol(uint64_t(0x47BE503339DEA319ull)),  // the lens kit's zoom
    Symbol(uint64_t(0xE92D4C4A887C0FCCull)),
    Camera::kFarClipKey,
    Camera::kNearClipKey,
    Camera::kDOFFarKey,
    Camera::kDOFNearKey,
    Symbol("Field of View"),
    Symbol("Field of View Scale"),
};

}  // namespace CameraBlendNames

using namespace CameraBlendNames;

namespace {

// Over returns 1 for spans at or below this, negative ones included, so it does not divide by
// zero.
constexpr float kEpsilon = 0.000001f;

// A blend over a span: spans of no length count as done.
float Over(float elapsed, float span) { return span <= kEpsilon ? 1.0f : elapsed / span; }

// The layer prefix must go because FindInScene looks agents up by their bare names: "Main:cam_a"
// and "cam_a" give the same symbol here.
Symbol KeyName(const KeyframedValue<String>::Sample& key) {
    return Symbol(StripCameraLayerPrefix(key.mValue).c_str());
}

bool IsBlendKey(const KeyframedValue<String>::Sample& key) { return IsBlendChoreKey(key.mValue); }

// BlendTransforms and BlendLensValues both ask this, so the lens follows the same kind of curve as
// the movement. Stepped in with flat out is linear, while knot in with smooth out takes the
// spline.
bool IsLinear(int32_t in, int32_t out) {
    return in == eTangentStepped || (in == eTangentKnot && (out == eTangentStepped || out == eTangentKnot));
}

Camera* CameraOf(Agent* agent) { return Camera::FindForAgent(agent); }

bool IsNamed(Agent* agent, const char* name) { return agent && agent->GetNameSymbol() == Symbol(name); }

bool IsNamed(Camera* camera, const char* name) { return camera && IsNamed(camera->GetAgent(), name); }

// A null scene or an empty name gives null, so callers can treat an unset camera name like a
// missing agent.
Agent* FindInScene(Symbol name, Scene* scene) {
    return scene && name != Symbol() ? Agent::FindAgentInScene(name, scene, false) : nullptr;
}

// The blend agent's runtime set; agents made by scenes always have one.
PropertySet* RuntimeOf(Agent* agent) { return agent ? agent->mhRuntimeProps.GetObject() : nullptr; }

// The flush is static and not limited to this agent; it runs even when the agent is null.
void Flush(Agent* agent) {
    if (agent) agent->mhAgentProps.GetObject();
    PropertySet::FlushPendingCallbacks();
}

// Every lens key the source holds as a float, into the target set.
void CopyLensValues(PropertySet& target, PropertySet& source) {
    // A key the source lacks is skipped, so the target keeps the value it already had.
    for (Symbol key : kLensKeys)
        if (const float* value = source.GetKeyValue<float>(key, true)) target.SetKeyValue(key, *value);
}

// Blends work on the layer the scene's camera pushes go to: its base layer,
// the last of its list (layers that chores push stand in front of it and
// show their cameras over it while they play).
CameraLayer* BlendLayer(Scene* scene) { return SceneCameras::GetBaseLayer(scene); }

// The blend layer and its front and second camera.
struct TopCameras {
    CameraLayer* mpLayer = nullptr;
    Camera* mpFront = nullptr;
    // Stays null when the second entry's camera is gone, even if a live camera stands behind it.
    Camera* mpSecond = nullptr;
};

TopCameras ReadTop(Scene* scene) {
    TopCameras top;
    top.mpLayer = BlendLayer(scene);
    if (!top.mpLayer) return top;
    // GetTopCamera drops dead entries from the front, so it has to run before the size is read and
    // before std::next steps to the second entry.
    top.mpFront = top.mpLayer->GetTopCamera();
    if (top.mpFront && top.mpLayer->mCameras.size() >= 2)
        top.mpSecond = std::next(top.mpLayer->mCameras.begin())->Get();
    return top;
}

// Takes out every entry of the camera, duplicates included, but runs no camera-change handling.
// Callers that change what is shown must trigger that themselves, for example through PushCamera.
void RemoveEntries(CameraLayer* layer, Camera* camera) {
    if (layer)
        layer->mCameras.remove_if([camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
}

// The agents both blend operations start from; false ends the operation.
struct BlendAgents {
    Agent* mpBlend = nullptr;
    Camera* mpBlendCamera = nullptr;
    Camera* mpCamera = nullptr;
    Agent* mpSnapshot = nullptr;
    // May be null even when CheckBlendAgents returned true; SnapshotFrom tests it.
    Camera* mpSnapshotCamera = nullptr;
};

// Creates the blend and snapshot agents on demand, so the first blend in a scene has the side
// effect of adding them. The blend agent may already have been made when a later test returns
// false.
bool CheckBlendAgents(Agent* agent, BlendAgents& out) {
    if (!agent || !agent->GetScene()) return false;
    Scene* scene = agent->GetScene();
    out.mpBlend = FindOrCreateCameraAgent(scene, kBlendTriggerAgent);
    out.mpBlendCamera = CameraOf(out.mpBlend);
    if (!out.mpBlendCamera) return false;
    // The blend cameras cannot be blend targets themselves: the blend would then read its own
    // output.
    if (IsNamed(agent, kBlendTriggerAgent) || IsNamed(agent, kBlendChoreAgent)) return false;
    out.mpCamera = CameraOf(agent);
    if (!out.mpCamera) return false;
    out.mpSnapshot = FindOrCreateCameraAgent(scene, kSnapshotAgent);
    if (!out.mpSnapshot) return false;
    out.mpSnapshotCamera = CameraOf(out.mpSnapshot);
    return true;
}

// The view is copied by value, so the start of the blend stays fixed even if the source camera
// moves on or leaves the layer.
void SnapshotFrom(const BlendAgents& agents, Agent* source) {
    if (agents.mpSnapshotCamera) agents.mpSnapshotCamera->CopyFromAgent(source);
}

void UpdateBlendsStep() { UpdateCameraBlends(); }

}  // namespace

// Only the first colon splits: "Main:a:b" gives "a:b", and "Main:" gives an empty string.
String StripCameraLayerPrefix(const String& name) {
    const size_t colon = name.find(':');
    return colon == String::npos ? name : name.substr(colon + 1);
}

bool IsBlendChoreKey(const String& value) {
    return StripCameraLayerPrefix(value) == String(kBlendChoreAgent);
}

// The range test relies on stepped being the lowest and flat the highest mode. A type of 0, which
// the state uses for "none determined", therefore also becomes smooth.
int32_t ClampCameraBlendType(int32_t type) {
    return type >= eTangentStepped && type <= eTangentFlat ? type : int32_t(eTangentSmooth);
}

// ---- the blend state -------------------------------------------------------------

void CameraBlendState::ComputeFromTrack(const KeyframedValue<String>& track, float time,
                                        const float* choreLength) {
    // A key naming the chore blend camera marks a blend, and its neighbours name the cameras to
    // blend between. The cases below are: before the first key or a single key, at or after the
    // last key, and between two keys. The keys must be in time order, as the search further down
    // depends on it.
    const auto& keys = track.mSamples;
    const int32_t n = keys.GetSize();
    // With no keys the fields stay untouched, so a fresh state keeps its amount of -1.
    if (n <= 0) return;
    if (time < keys[0].mTime || n == 1) {
        // The track opens with a blend key, so no earlier key can name the from camera and that
        // field is left as it was.
        if (IsBlendKey(keys[0])) {
            mInType = keys[0].mTangentMode;
            if (n == 1) {
                mOutType = eTangentSmooth;
                mBlend = 0.0f;
            } else {
                mOutType = keys[1].mTangentMode;
                mToCamera = KeyName(keys[1]);
                // Measured from time zero, not from the first key: with the second key at 2.0,
                // time 0.5 gives 0.25.
                mBlend = Over(time, keys[1].mTime);
            }
            return;
        }
        // The track opens on an ordinary camera, so the first blend still to come is looked up and
        // prepared at amount 0, which shows its from camera.
        int32_t i = 1;
        while (i < n && !IsBlendKey(keys[i]))
            ++i;
        if (i >= n) return;
        // The search began at 1, so there is always a key before the blend key.
        mFromCamera = KeyName(keys[i - 1]);
        mInType = keys[i - 1].mTangentMode;
        if (i + 1 < n) {
            mToCamera = KeyName(keys[i + 1]);
            mOutType = keys[i + 1].mTangentMode;
        }
        mBlend = 0.0f;
        return;
    }
    const auto& last = keys[n - 1];
    if (time >= last.mTime) {
        if (!IsBlendKey(last)) return;
        mInType = last.mTangentMode;
        // A single key was handled above, so at least two keys exist here and n - 2 is a valid
        // index.
        mFromCamera = KeyName(keys[n - 2]);
        mOutType = eTangentSmooth;
        // With a chore length the blend fills what is left of the chore: last key at 8, length 10
        // and time 9 give (9 - 8) / (10 - 8) = 0.5.
        mBlend = choreLength ? Over(time - last.mTime, *choreLength - last.mTime) : time;
        return;
    }
    // time(lo) <= time < time(hi).
    int32_t lo = 0;
    int32_t hi = n - 1;
    // Halves the range until lo and hi are neighbours. With keys at 0, 1, 2, 3 and time 1.5, mid 1
    // moves lo to 1, then mid 2 moves hi to 2, and the loop stops.
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        (time >= keys[mid].mTime ? lo : hi) = mid;
    }
    // In the first interval the fraction runs from time zero, as it does before the first key, so
    // a blend that opens the track does not jump when time passes that key.
    const float u =
        lo == 0 ? Over(time, keys[hi].mTime) : (time - keys[lo].mTime) * keys[lo].mRecipTimeToNextSample;
    // If neither neighbouring key is a blend key, no field is written and the caller's values
    // stand.
    if (IsBlendKey(keys[lo])) {
        mInType = keys[lo].mTangentMode;
        if (lo > 0) mFromCamera = KeyName(keys[lo - 1]);
        mOutType = keys[hi].mTangentMode;
        mToCamera = KeyName(keys[hi]);
        mBlend = u;
    } else if (IsBlendKey(keys[hi])) {
        mInType = keys[hi].mTangentMode;
        mFromCamera = KeyName(keys[lo]);
        if (hi + 1 < n) {
            mToCamera = KeyName(keys[hi + 1]);
            mOutType = keys[hi + 1].mTangentMode;
        } else {
            mOutType = keys[hi].mTangentMode;
        }
        mBlend = 1.0f;
    }
}

void CameraBlendState::Write(const Handle<PropertySet>& props) const {
    PropertySet* set = props.GetObject();
    if (!set) return;
    set->SetKeyValue(kBlendAmountKey, mBlend);
    set->SetKeyValue(kBlendFromKey, mFromCamera);
    set->SetKeyValue(kBlendToKey, mToCamera);
    // Both types are stored as EnumeTangentModes because Read asks for exactly that type; a plain
    // integer would not be read back.
    set->SetKeyValue(kBlendInTypeKey, EnumeTangentModes(mInType));
    set->SetKeyValue(kBlendOutTypeKey, EnumeTangentModes(mOutType));
}

bool CameraBlendState::Read(const Handle<PropertySet>& props) {
    PropertySet* set = props.GetObject();
    if (!set) return false;
    constexpr int32_t kParents = PropertySet::eSearch_Parents;
    int32_t read = 0;
    // Each successful read adds 1, and a failed one leaves the field's preset value.
    // InitCameraBlendTrigger and SetCameraBlendTarget write no from key, so the result can be
    // false for a script blend even though its other values were read.
    read += set->GetKeyValue(kBlendAmountKey, mBlend, kParents);
    read += set->GetKeyValue(kBlendFromKey, mFromCamera, kParents);
    read += set->GetKeyValue(kBlendToKey, mToCamera, kParents);
    EnumeTangentModes type;
    if (set->GetKeyValue(kBlendInTypeKey, type, kParents)) {
        mInType = type.mVal;
        ++read;
    }
    if (set->GetKeyValue(kBlendOutTypeKey, type, kParents)) {
        mOutType = type.mVal;
        ++read;
    }
    return read == 5;
}

Transform CameraBlendState::BlendTransforms(const Transform& from, const Transform& to) const {
    Transform out;
    // The amount is used unclamped on this path, so a value past 1 runs on beyond the to camera.
    if (IsLinear(mInType, mOutType)) {
        Transform::Lerp(out, from, to, mBlend);
        return out;
    }
    // The outer point before the from camera sets the starting slope, which is half of (to - p0).
    // Moving from 0 to 10, flat puts it at 10 for slope 0, smooth at 0 for slope 5, and the last
    // case at -10 for slope 10, the straight-line speed.
    Transform p0;
    if (mInType == eTangentFlat)
        p0 = to;
    else if (mInType == eTangentSmooth)
        p0 = from;
    else
        Transform::Lerp(p0, to, from, 2.0f);
    // The mirror image at the to camera, where the end slope is half of (p3 - from). Going from 0
    // to 10, the points 0, 10 and 20 give end slopes of 0, 5 and 10.
    Transform p3;
    if (mOutType == eTangentFlat)
        p3 = from;
    else if (mOutType == eTangentSmooth)
        p3 = to;
    else
        Transform::Lerp(p3, from, to, 2.0f);
    // The spline is only meant for the stretch between the two cameras; outside it the cubic would
    // swing away from both.
    const float u = std::clamp(mBlend, 0.0f, 1.0f);
    const Quaternion rotations[4] = {p0.mRot, from.mRot, to.mRot, p3.mRot};
    InterpolateQuaternionSpline(rotations, out.mRot, u);
    CatmullRomCoefficients c;
    ComputeCatmullRomCoefficients(c, p0.mTrans, from.mTrans, to.mTrans, p3.mTrans);
    out.mTrans = ((c.mA * u + c.mB) * u + c.mC) * u + c.mD;
    return out;
}

// A null mpAgent gives a null scene, for which both lookups return null, so that case also ends in
// the identity.
Transform CameraBlendState::ComputeTransform() const {
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    Agent* from = FindInScene(mFromCamera, scene);
    Agent* to = FindInScene(mToCamera, scene);
    if (!from || !to) return Transform();
    return BlendTransforms(Agent::GetGlobalTransform(from), Agent::GetGlobalTransform(to));
}

void CameraBlendState::BlendLensValues(PropertySet* target, PropertySet* from, PropertySet* to) const {
    if (!target || !from || !to) return;
    const bool linear = IsLinear(mInType, mOutType);
    const float u = std::clamp(mBlend, 0.0f, 1.0f);
    for (Symbol key : kLensKeys) {
        const float* fp = from->GetKeyValue<float>(key, true);
        const float* tp = to->GetKeyValue<float>(key, true);
        // A key missing on either side is skipped, and the target keeps its last value for it.
        if (!fp || !tp) continue;
        const float f = *fp;
        const float t = *tp;
        float v;
        if (linear) {
            v = f + (t - f) * mBlend;
        } else {
            // The scalar form of the choice of outer points in BlendTransforms; change both
            // together or lens and movement drift apart. Flat at both ends from 0 to 10 gives
            // 1.5625 at u = 0.25, where a linear blend gives 2.5.
            const float p0 = mInType == eTangentFlat ? t : mInType == eTangentSmooth ? f : 2.0f * f - t;
            const float p3 = mOutType == eTangentFlat ? f : mOutType == eTangentSmooth ? t : 2.0f * t - f;
            v = f + 0.5f * (t - p0) * u + (p0 - 2.5f * f + 2.0f * t - 0.5f * p3) * u * u +
                (1.5f * f - 0.5f * p0 - 1.5f * t + 0.5f * p3) * u * u * u;
        }
        target->SetKeyValue(key, v);
    }
}

bool GetUnderlyingCameraName(Scene* scene, Symbol& out) {
    CameraLayer* top = BlendLayer(scene);
    if (!top) return false;
    for (const WeakPtr<Camera>& entry : top->mCameras) {
        Camera* camera = entry.Get();
        Agent* agent = camera ? camera->GetAgent() : nullptr;
        // With trigger camera, cam_b and cam_a from front to back, the answer is cam_b, the camera
        // being blended to.
        if (!agent || IsNamed(agent, kBlendChoreAgent) || IsNamed(agent, kBlendTriggerAgent)) continue;
        out = agent->GetNameSymbol();
        return true;
    }
    return false;
}

// ---- the cameras' blend frames ---------------------------------------------------

void Camera::UpdateBlendChoreCamera(bool applyTransform) {
    Agent* agent = GetAgent();
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) return;
    CameraBlendState state;
    state.mpAgent = agent;
    // The result is not checked: a name that could not be read stays empty, and the lookups below
    // then end the update.
    state.Read(agent->mhRuntimeProps);
    // A camera a selection chose is where the blend starts.
    if (Agent* sceneAgent = scene->GetSceneAgent())
        if (PropertySet* runtime = RuntimeOf(sceneAgent))
            runtime->GetKeyValue(kCameraSelectKey, state.mFromCamera, PropertySet::eSearch_Parents);
    Agent* from = FindInScene(state.mFromCamera, scene);
    // The blend camera as its own source would feed last frame's output back into the blend.
    if (!from || IsNamed(from, kBlendChoreAgent) || !CameraOf(from)) return;
    CameraOf(from)->ApplyLensKit();
    Agent* to = FindInScene(state.mToCamera, scene);
    if (!to || IsNamed(to, kBlendChoreAgent) || !CameraOf(to)) return;
    CameraOf(to)->ApplyLensKit();
    // The lens values are blended even when the caller does not want the transform applied.
    state.BlendLensValues(&agent->mAgentTransientProps, &from->mAgentTransientProps,
                          &to->mAgentTransientProps);
    // Both names were resolved above in the same scene, so ComputeTransform does not fall back to
    // the identity here.
    if (applyTransform && agent->GetNode())
        agent->GetNode()->SetWorldTransform(state.ComputeTransform(), false);
}

// The transform is copied even when this camera has no agent; only the lens values need one.
void Camera::CopyFromAgent(Agent* source) {
    if (!source) return;
    SetWorldTransform(Agent::GetGlobalTransform(source));
    Agent* agent = GetAgent();
    if (!agent) return;
    CopyLensValues(agent->mAgentTransientProps, source->mAgentTransientProps);
    Flush(agent);
}

// The time key drives this: missing means no blend, zero or more means running, negative means
// finished. Finishing takes two updates, one that marks the time with -1 and the next that removes
// the key and pops the camera.
void Camera::UpdateBlendTriggerCamera() {
    Agent* agent = GetAgent();
    Scene* scene = agent ? agent->GetScene() : GetScene();
    PropertySet* runtime = RuntimeOf(agent);
    if (!scene || !runtime) return;
    CameraBlendState state;
    state.mpAgent = agent;
    state.Read(agent->mhRuntimeProps);
    float duration = 0.0f;
    if (!runtime->GetKeyValue(kBlendTimeKey, duration, PropertySet::eSearch_Parents)) return;
    // Written as a negated comparison so that NaN counts as finished too.
    if (!(duration >= 0.0f)) {
        // Finished: the camera beneath becomes the scene's camera.
        runtime->RemoveKey(kBlendTimeKey);
        if (CameraLayer* top = BlendLayer(scene)) top->PopCamera(this);
        return;
    }
    const TopCameras top = ReadTop(scene);
    // The target is whatever stands second in the base layer, not the camera the to key names.
    // Without a live one the blend waits, its amount and time unchanged.
    if (!top.mpSecond || !top.mpSecond->GetAgent()) return;
    Agent* target = top.mpSecond->GetAgent();
    Agent* snapshot = FindInScene(Symbol(kSnapshotAgent), scene);
    // Besides testing the target this applies its lens kit, before its lens values are read below.
    if (!ApplyLensKitUnlessBlendChore(target)) {
        duration = -1.0f;
    } else if (!(state.mBlend <= 1.000001f) || !snapshot) {
        // Past the end, or with no snapshot to start from, the blend camera takes the target's
        // view exactly, so removing it in the next update causes no visible jump.
        SetWorldTransform(Agent::GetGlobalTransform(target));
        CopyLensValues(agent->mAgentTransientProps, target->mAgentTransientProps);
        duration = -1.0f;
    } else {
        Flush(snapshot);
        state.BlendLensValues(&agent->mAgentTransientProps, &snapshot->mAgentTransientProps,
                              &target->mAgentTransientProps);
        SetWorldTransform(
            state.BlendTransforms(Agent::GetGlobalTransform(snapshot), Agent::GetGlobalTransform(target)));
        // The frame delta carries the engine time scale already; the blend
        // scales it once more, as it always has.
        const float sceneScale = scene->IsActive() ? scene->GetTimeScale() : 0.0f;
        // Advanced after the view is set, so the first update shows amount 0. With duration 1,
        // frame time 0.5 and all scales at 1, updates show 0, 0.5 and 1.0; the fourth finds 1.5
        // and marks the end. A duration of 0 gives infinity or NaN, and both fail the amount test
        // in the next update.
        state.mBlend += GameEngine::GetTimeScale() * GameEngine::GetFrameTime() * sceneScale / duration;
        runtime->SetKeyValue(kBlendAmountKey, state.mBlend);
        return;
    }
    // Reached only with the duration set to -1, which tells the next update to clean up.
    runtime->SetKeyValue(kBlendTimeKey, duration);
}

// ---- script-driven blends ----------------------------------------------------------

Agent* FindOrCreateCameraAgent(Scene* scene, const char* name) {
    if (!scene || !name) return nullptr;
    // An agent of that name is returned as found, with or without a camera, which is why
    // CheckBlendAgents looks for the camera separately.
    if (Agent* found = Agent::FindAgentInScene(Symbol(name), scene, false)) return found;
    const Handle<PropertySet> module(ResourceAddress(Symbol(Camera::kModuleFile)),
                                     GetMetaClassDescription<PropertySet>());
    Ptr<Agent> made = Scene::AddAgent(scene, String(name), module, Vector3(0.0f, 0.0f, 0.0f),
                                      Quaternion(0.0f, 0.0f, 0.0f, 1.0f), true, false, nullptr);
    if (!made) return nullptr;
    if (PropertySet* props = made->mhAgentProps.GetObject())
        props->AddParent(Handle<PropertySet>(ResourceAddress(Symbol(kLensKitFile)),
                                             GetMetaClassDescription<PropertySet>()));
    // The local reference ends here, so the returned raw pointer relies on the scene keeping the
    // agent.
    return made.get();
}

void InitCameraBlendTrigger(const Handle<PropertySet>& runtime, float seconds, int32_t& inType,
                            int32_t& outType) {
    // The types are clamped before the set is tested, so the caller's variables are valid even
    // when nothing is written.
    inType = ClampCameraBlendType(inType);
    outType = ClampCameraBlendType(outType);
    PropertySet* set = runtime.GetObject();
    if (!set) return;
    set->SetKeyValue(kBlendAmountKey, 0.0f);
    // Writing this key starts the blend, since UpdateBlendTriggerCamera does nothing without it. A
    // negative time ends the blend at its first update.
    set->SetKeyValue(kBlendTimeKey, seconds);
    set->SetKeyValue(kBlendInTypeKey, EnumeTangentModes(inType));
    set->SetKeyValue(kBlendOutTypeKey, EnumeTangentModes(outType));
}

void SetCameraBlendTarget(const Handle<PropertySet>& runtime, Symbol name) {
    if (PropertySet* set = runtime.GetObject()) set->SetKeyValue(kBlendToKey, name);
}

void PushCameraUnderTop(Camera* camera, Scene* scene) {
    CameraLayer* top = BlendLayer(scene);
    if (!top || !camera) return;
    if (top->mCameras.empty()) {
        top->mCameras.emplace_front(camera);
        return;
    }
    // Lifts the front entry off and puts it back over the new one: [A, B] with C becomes [A, C,
    // B]. The camera shown does not change, so no change handling is needed.
    const WeakPtr<Camera> front = top->mCameras.front();
    top->mCameras.pop_front();
    top->mCameras.emplace_front(camera);
    top->mCameras.push_front(front);
}

bool ApplyLensKitUnlessBlendChore(Agent* agent) {
    Camera* camera = CameraOf(agent);
    if (!camera || IsNamed(agent, kBlendChoreAgent)) return false;
    camera->ApplyLensKit();
    return true;
}

void CameraBlendPush(Agent* cameraAgent, float seconds, int32_t inType, int32_t outType) {
    BlendAgents agents;
    if (!CheckBlendAgents(cameraAgent, agents)) return;
    Scene* scene = cameraAgent->GetScene();
    Camera* camera = agents.mpCamera;
    const TopCameras top = ReadTop(scene);
    // With nothing shown there is no view to blend from, so the camera is simply pushed.
    if (!top.mpLayer || !top.mpFront) {
        if (top.mpLayer) top.mpLayer->PushCamera(camera);
        return;
    }
    // A playing chore blend keeps the screen; the camera waits beneath it and no script blend
    // starts.
    if (IsNamed(top.mpFront, kBlendChoreAgent)) {
        PushCameraUnderTop(camera, scene);
        return;
    }
    camera->ApplyLensKit();
    const Handle<PropertySet>& runtime = agents.mpBlend->mhRuntimeProps;
    InitCameraBlendTrigger(runtime, seconds, inType, outType);
    SetCameraBlendTarget(runtime, cameraAgent->GetNameSymbol());
    if (IsNamed(top.mpFront, kBlendTriggerAgent)) {
        // A blend is running: the new one starts from the view shown now.
        SnapshotFrom(agents, agents.mpBlend);
        // Avoids a second entry when the camera is already the target. Pushing B on [trigger, B,
        // A] only restarts the blend, while pushing C gives [trigger, C, B, A].
        const bool targetBeneath = top.mpSecond && top.mpSecond->GetAgent() &&
                                   top.mpSecond->GetAgent()->GetNameSymbol() == cameraAgent->GetNameSymbol();
        if (!targetBeneath) PushCameraUnderTop(camera, scene);
        return;
    }
    top.mpFront->ApplyLensKit();
    SnapshotFrom(agents, top.mpFront->GetAgent());
    // Put in the list directly, so the scene sees one camera change, to the blend camera, and not
    // one for each push. [A] becomes [C, A] and then [trigger, C, A].
    top.mpLayer->mCameras.emplace_front(camera);
    top.mpLayer->PushCamera(agents.mpBlendCamera);
}

void CameraBlendPop(Agent* cameraAgent, float seconds, int32_t inType, int32_t outType) {
    BlendAgents agents;
    if (!CheckBlendAgents(cameraAgent, agents)) return;
    Scene* scene = cameraAgent->GetScene();
    Camera* camera = agents.mpCamera;
    const TopCameras top = ReadTop(scene);
    // A pop needs a second camera to blend to; without one the request is ignored.
    if (!top.mpLayer || !top.mpFront || !top.mpSecond) return;
    const Handle<PropertySet>& runtime = agents.mpBlend->mhRuntimeProps;
    auto sameAgent = [cameraAgent](Camera* other) {
        return other && other->GetAgent() &&
               other->GetAgent()->GetNameSymbol() == cameraAgent->GetNameSymbol();
    };
    if (IsNamed(top.mpFront, kBlendTriggerAgent)) {
        // Blend camera, target and one more are needed, or nothing would be left beneath to blend
        // to.
        if (top.mpLayer->mCameras.size() < 3) return;
        // A camera deeper in the layer is not part of the running blend, so it can go without
        // touching the blend's state.
        if (!sameAgent(top.mpSecond)) {
            RemoveEntries(top.mpLayer, camera);
            return;
        }
        // The popped camera is the blend target: blend on from the present
        // view to the camera beneath it.
        InitCameraBlendTrigger(runtime, seconds, inType, outType);
        SnapshotFrom(agents, agents.mpBlend);
        // Removes the second entry while keeping the blend camera in front: [trigger, B, A]
        // becomes [trigger, A]. The snapshot was taken just before, so the view goes on from where
        // it was.
        const WeakPtr<Camera> blend = top.mpLayer->mCameras.front();
        top.mpLayer->mCameras.pop_front();
        top.mpLayer->mCameras.pop_front();
        top.mpLayer->mCameras.push_front(blend);
        // Read again because the cameras in top date from before the list changed.
        Camera* beneath = ReadTop(scene).mpSecond;
        SetCameraBlendTarget(
            runtime, beneath && beneath->GetAgent() ? beneath->GetAgent()->GetNameSymbol() : Symbol());
        return;
    }
    if (IsNamed(top.mpFront, kBlendChoreAgent)) {
        RemoveEntries(top.mpLayer, camera);
        return;
    }
    // Only the camera on show can be blended away; a pop of one further back is ignored here.
    if (!sameAgent(top.mpFront)) return;
    InitCameraBlendTrigger(runtime, seconds, inType, outType);
    SetCameraBlendTarget(runtime, cameraAgent->GetNameSymbol());
    camera->ApplyLensKit();
    SnapshotFrom(agents, cameraAgent);
    // Removed without change handling, as the push that follows reports the change once: [B, A]
    // becomes [A] and then [trigger, A].
    RemoveEntries(top.mpLayer, camera);
    top.mpLayer->PushCamera(agents.mpBlendCamera);
}

void UpdateCameraBlends() {
    // Held weakly because ending a blend can run script callbacks, which may destroy cameras still
    // to be visited. Those read as null, and IsNamed is false for null.
    std::vector<WeakPtr<Camera>> cameras;
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene)) {
        // Blends in hidden scenes stand still and go on from the same amount once the scene is
        // shown.
        if (scene->IsHidden()) continue;
        // GetCameras appends, so without this the previous scene's cameras would be updated again.
        cameras.clear();
        SceneCameras::GetCameras(scene, cameras);
        for (const WeakPtr<Camera>& entry : cameras) {
            Camera* camera = entry.Get();
            if (IsNamed(camera, kBlendChoreAgent))
                camera->UpdateBlendChoreCamera(true);
            else if (IsNamed(camera, kBlendTriggerAgent))
                camera->UpdateBlendTriggerCamera();
        }
    }
}

namespace CameraBlends {

void Install() { EngineSteps::SetSlot(ePhase_Frame, "6.27", &UpdateBlendsStep); }

}  // namespace CameraBlends
