// The chore camera values, their resource types' operations and the mover
// sampler's hooks.
#include "gameengine/animation/chore/cameravalues.h"

#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/camerablend.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Turns chore camera resources into animated values and evaluates them. The resource operations
// find their control tracks, build a value and hand it to the agent instance. The selection value
// acts when its switch track changes, probing the listed cameras with a MoverSampler and recording
// its choice on the scene; the blend value writes a blend state to its agent's runtime properties
// and its transform to the result. The sampler works through these hooks, shared by all samplers:
// without a begin hook no sampler starts, and selection falls back to the first usable camera.
MoverSampler::Hooks gSamplerHooks;

// Missing user data, agent instance or resource all come back as null, so callers have one pointer
// to test and may then use both members freely.
const ChoreResourceContext* ReadContext(void* userData) {
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    return context && context->mpAgentInst && context->mpResource ? context : nullptr;
}

template <class T>
KeyframedValue<T>* FindTrack(Animation& controls, Symbol name) {
    // The cast checks the value type: a track of the right name but another type is treated like a
    // missing one.
    return dynamic_cast<KeyframedValue<T>*>(controls.FindValue(name));
}

// A control track at `time` with a zeroed record and full contribution.
template <class T>
T Evaluate(KeyframedValue<T>* track, float time, T fallback) {
    // The fallback stands in for a missing track only; an existing track supplies its own value.
    if (!track) return fallback;
    AnimatedValueResult<T> result;
    const float one = 1.0f;
    track->Evaluate(&result, time, &one);
    return result.mValue;
}

// Hands the value to the agent instance; a refused value is destroyed.
bool AddValue(const ChoreResourceContext& context, AnimationValueInterfaceBase* value, uint32_t flags) {
    // On success the agent instance has the value; on refusal it is deleted here, so callers must
    // not touch it after this call. The call gets the address of a second pointer, which leaves
    // `value` intact for the delete whatever happens to `handed`.
    value->mName = ChoreNames::kBlocking;
    value->mFlags |= flags;
    value->SetType(CameraValueNames::kMoverTypeCode);
    AnimationValueInterfaceBase* handed = value;
    if (context.mpAgentInst->AddAnimatedValue(context, &handed)) return true;
    delete value;
    return false;
}

KeyframedValue<String>* FindActiveCameraTrack(Chore& chore, Symbol resourceName) {
    ChoreResource* resource = chore.FindResource(resourceName);
    if (!resource) return nullptr;
    return FindTrack<String>(resource->GetControlAnimation(), CameraBlendNames::kActiveCameraKey);
}

Camera* CameraOf(Agent* agent) { return Camera::FindForAgent(agent); }

}  // namespace

// ---- the mover sampler ---------------------------------------------------------------

void MoverSampler::SetHooks(const Hooks& hooks) { gSamplerHooks = hooks; }

// The members are filled in before the begin hook runs, because the hook receives the sampler
// itself and can read them. A null instance or a missing hook leaves the sampler unstarted, which
// turns the later calls into no-ops.
bool MoverSampler::Begin(ChoreAgentInst* instance) {
    mpMover = nullptr;
    mpChoreInst = instance ? instance->mpChoreInst : nullptr;
    mpAgentInst = instance;
    mbStarted = gSamplerHooks.mpBegin && instance && gSamplerHooks.mpBegin(*this, instance);
    return mbStarted;
}

// Finds the chore instance through the controller's object data, then the agent's instance by
// name. When either is missing, state from an earlier use is cleared so that SampleAt and End do
// nothing.
bool MoverSampler::Begin(Agent* agent, PlaybackController* controller) {
    ChoreInst* chore = controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    ChoreAgentInst* instance = chore && agent ? chore->FindAgentInst(Symbol(agent->mName.c_str())) : nullptr;
    if (!instance) {
        mpMover = nullptr;
        mpChoreInst = chore;
        mpAgentInst = nullptr;
        mbStarted = false;
        return false;
    }
    return Begin(instance);
}

// `out` is left as the caller set it when sampling has not started.
void MoverSampler::SampleAt(Transform& out, float time) {
    if (mbStarted && gSamplerHooks.mpSampleAt) gSamplerHooks.mpSampleAt(*this, out, time);
}

// Leaves mbStarted set, so sampling may go on afterwards; End clears it, and a second End
// therefore does not reach the hook.
void MoverSampler::Restore() {
    if (mbStarted && gSamplerHooks.mpEnd) gSamplerHooks.mpEnd(*this);
}

void MoverSampler::End() {
    Restore();
    mbStarted = false;
}

// ---- the resource types ----------------------------------------------------------------

int32_t CameraSelect::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData) {
    auto* select = static_cast<CameraSelect*>(object);
    const ChoreResourceContext* context = ReadContext(userData);
    if (!select || !context) return eMetaOp_Fail;
    Animation& controls = context->mpResource->GetControlAnimation();
    // The switch track is the one required track. The two probe tracks below may be null, in which
    // case SelectCamera uses its own defaults.
    KeyframedValue<bool>* track = FindTrack<bool>(controls, CameraValueNames::kSwitchTrack);
    if (!track) {
        EngineLog("animation", "a camera selection track has no switch track: it selects nothing");
        return eMetaOp_Fail;
    }
    auto* value = new CameraSelectValue();
    // The value points at the resource and its tracks instead of copying them, so these must stay
    // alive as long as it is evaluated.
    value->mpCameraSelect = select;
    value->mpAgentInst = context->mpAgentInst;
    value->mpSelectTrack = track;
    value->mpProbeDistanceTrack = FindTrack<float>(controls, CameraValueNames::kProbeDistanceTrack);
    value->mpProbeRateTrack = FindTrack<float>(controls, CameraValueNames::kProbeRateTrack);
    return AddValue(*context, value, CameraValueNames::kCameraSelectFlags) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t CameraSelect::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    // Reports a fixed length of 1, and succeeds even when there is nowhere to write it.
    if (auto* length = static_cast<float*>(userData)) *length = 1.0f;
    return eMetaOp_Succeed;
}

int32_t BlendCameraResource::MetaOperation_AddToPlaybackController(void*, MetaClassDescription*,
                                                                   MetaMemberDescription*, void* userData) {
    const ChoreResourceContext* context = ReadContext(userData);
    Agent* agent = context ? context->mpAgentInst->GetAgent() : nullptr;
    ChoreInst* instance = context ? context->mpAgentInst->mpChoreInst : nullptr;
    Chore* chore = instance ? instance->GetChore() : nullptr;
    if (!agent || !chore) return eMetaOp_Fail;
    // The "Active Camera" track of the chore's scene agent track.
    KeyframedValue<String>* track = nullptr;
    // The search ends at the first scene agent that has the track; one without it does not stop
    // the loop.
    for (int32_t i = 0; i < chore->GetNumAgents() && !track; ++i) {
        ChoreAgent* choreAgent = chore->GetAgent(i);
        if (!choreAgent || !choreAgent->GetAgentName().EndsWith(".scene")) continue;
        track = FindActiveCameraTrack(*chore, Symbol(choreAgent->GetAgentName().c_str()));
    }
    Scene* scene = agent->GetScene();
    // Second try, for a scene agent whose name in the chore lacks the \".scene\" ending: the
    // scene's actual agent name is mapped to the name the chore uses.
    if (!track && scene)
        if (Agent* sceneAgent = scene->GetSceneAgent())
            track = FindActiveCameraTrack(*chore,
                                          Symbol(instance->MapAgentName(sceneAgent->mName, false).c_str()));
    if (!track) {
        EngineLog("animation", "chore %s blends its camera without an \"Active Camera\" track: no blend",
                  chore->mName.c_str());
        return eMetaOp_Fail;
    }
    auto* value = new BlendCameraValue();
    value->mpAgent = Ptr<Agent>(agent);
    value->mpScene = Ptr<Scene>(scene);
    value->mpActiveCameraTrack = track;
    return AddValue(*context, value, CameraValueNames::kBlendCameraFlags) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- the camera selection ----------------------------------------------------------------

void CameraSelectValue::ComputeValue(void*, PlaybackController* controller, float time, const float*) {
    if (!mpSelectTrack) return;
    const bool select = Evaluate<bool>(mpSelectTrack, time, false);
    // Work is done only when the switch changes, so the costly camera probing runs once per
    // switch-on and not at each evaluation.
    if (select == mbLastSelect) return;
    Agent* agent = mpAgentInst ? mpAgentInst->GetAgent() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Agent* sceneAgent = scene ? scene->GetSceneAgent() : nullptr;
    if (scene && select) {
        // With no usable camera nothing is written, and the scene keeps the camera it has.
        if (Camera* camera = SelectCamera(controller, time)) {
            Agent* cameraAgent = camera->GetAgent();
            SceneCameras::SetLayerCameraByName(scene, cameraAgent->mName);
            // Scene agents always carry a runtime set.
            if (PropertySet* runtime = sceneAgent ? sceneAgent->mhRuntimeProps.GetObject() : nullptr)
                runtime->SetKeyValue(CameraBlendNames::kCameraSelectKey, cameraAgent->GetNameSymbol());
        }
    } else if (scene && sceneAgent) {
        // The scene goes back to its keyed camera.
        if (PropertySet* props = sceneAgent->mhAgentProps.GetObject())
            props->MarkKeyChanged(CameraBlendNames::kActiveCameraKey);
        // Takes back the key that the switch-on wrote.
        if (PropertySet* runtime = sceneAgent->mhRuntimeProps.GetObject())
            runtime->RemoveKey(CameraBlendNames::kCameraSelectKey);
    }
    // Recorded even if no camera or scene was found, so a failed selection is not tried again
    // until the switch goes off and on.
    mbLastSelect = select;
}

// Returns the first listed camera whose sampled path has a clear view ahead. If each is blocked or
// cannot be sampled, the first candidate is taken anyway; null comes back only when no listed name
// leads to a camera.
Camera* CameraSelectValue::SelectCamera(PlaybackController*, float time) {
    Agent* agent = mpAgentInst ? mpAgentInst->GetAgent() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene || !mpCameraSelect) return nullptr;
    std::vector<Camera*> candidates;
    for (int32_t i = 0; i < mpCameraSelect->mCameraNames.GetSize(); ++i) {
        Scene::AgentInfo* info = scene->FindAgentInfo(mpCameraSelect->mCameraNames[i]);
        if (Camera* camera = info ? CameraOf(info->mpAgent.get()) : nullptr) candidates.push_back(camera);
    }
    if (candidates.empty()) return nullptr;
    const float rate = Evaluate<float>(mpProbeRateTrack, time, 20.0f);
    const float distance = Evaluate<float>(mpProbeDistanceTrack, time, 2.0f);
    ChoreInst* chore = mpAgentInst->mpChoreInst;
    PlaybackController* choreController = chore ? chore->GetController() : nullptr;
    // The chore's length times the rate gives the number of probes: 5 seconds at 20 per second
    // makes 100 samples, 0.05 seconds apart. A fraction is cut off, so 1.04 seconds gives 20.
    const float span = (choreController ? choreController->GetLength() : 0.0f) * rate;
    const int32_t samples = span > 0.0f ? int32_t(span) : 0;
    // With a rate of 0 this is infinite, but the sample count is then 0 and the step goes unused.
    const float step = 1.0f / rate;
    PhysicsWorld* world = PhysicsWorld::Get(scene, false);
    for (Camera* camera : candidates) {
        ChoreAgentInst* instance =
            chore ? chore->FindAgentInst(Symbol(camera->GetAgent()->mName.c_str())) : nullptr;
        // A camera without an instance in this chore has no path to sample; it can still be
        // returned as the fallback when it is first in the list.
        if (!instance) continue;
        MoverSampler sampler;
        if (!sampler.Begin(instance)) continue;
        bool hit = false;
        // Stops at the first hit. With no samples, as when the chore has no length, a camera whose
        // sampler starts counts as clear.
        for (int32_t i = 0; i < samples && !hit; ++i) {
            Transform sample;
            sampler.SampleAt(sample, time + float(i) * step);
            // The ray runs along the camera's local +Z, turned by the sampled rotation; its length
            // is the probe distance, 2 units by default.
            const Vector3 offset = Vector3(0.0f, 0.0f, distance) * sample.mRot;
            float fraction = 1.0f;
            // Without a physics world nothing can be hit, so the first camera that can be sampled
            // wins.
            hit = world && world->RayTest(sample.mTrans, offset, fraction);
        }
        // Ends before the return below, so the end hook also runs for the camera that is chosen.
        sampler.End();
        if (!hit) return camera;
    }
    return candidates.front();
}

// ---- the chore blend camera --------------------------------------------------------------

void BlendCameraValue::ComputeValue(void* result, PlaybackController* controller, float time, const float*) {
    Agent* agent = mpAgent.get();
    // Without an agent or keys, neither the result nor the properties are touched.
    if (!agent || !mpActiveCameraTrack || mpActiveCameraTrack->GetNumKeys() <= 0) return;
    CameraBlendState state;
    state.mpAgent = agent;
    PlaybackController* chore = controller ? controller->GetParent() : nullptr;
    const float choreLength = chore ? chore->GetLength() : 0.0f;
    // The length goes in as a pointer so that a missing chore can be told from one of length 0.
    state.ComputeFromTrack(*mpActiveCameraTrack, time, chore ? &choreLength : nullptr);
    // A negative blend stops the evaluation except at time 0: a blend of -1 at time 2 returns
    // here, while at time 0 it goes on. Written with a negated comparison, the test also catches a
    // blend that is not a number.
    if (!(state.mBlend >= -0.000001f) && !(time >= -0.000001f && time <= 0.000001f)) return;
    if (Scene* scene = agent->GetScene()) {
        // An empty camera name with a non-zero type is filled in from the scene's underlying
        // camera; with type 0 it stays empty. This has to precede Write and ComputeTransform,
        // which work on the completed state.
        if (state.mFromCamera == Symbol() && state.mInType != 0)
            GetUnderlyingCameraName(scene, state.mFromCamera);
        if (state.mToCamera == Symbol() && state.mOutType != 0)
            GetUnderlyingCameraName(scene, state.mToCamera);
    }
    state.Write(agent->mhRuntimeProps);
    // The properties above are written even when the caller passes no result. Both contributions
    // are set to full, whatever weight the caller supplied.
    if (auto* r = static_cast<AnimatedValueResult<Transform>*>(result)) {
        r->mContribution = 1.0f;
        r->mRotationContribution = 1.0f;
        r->mValue = state.ComputeTransform();
    }
    agent->mhAgentProps.GetObject();
    // Flushed between writing the blend state and updating the camera, so callbacks pending from
    // that write do not wait until after the update.
    PropertySet::FlushPendingCallbacks();
    if (Camera* camera = CameraOf(agent)) camera->UpdateBlendChoreCamera(false);
}
