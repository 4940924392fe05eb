// The chore camera values: a `CameraSelect` track ("cameraselectresource")
// cuts to the first of its candidate cameras whose view stays clear of the
// scene's physics geometry over the chore, and a `BlendCameraResource`
// track ("blendcameraresource") moves and re-lenses the chore blend camera
// "cam_blendChore" between the cameras its chore's "Active Camera" keys
// name. Both are mover values (type code 4): the agent's mover evaluates
// them each frame. `MoverSampler` samples a camera agent's chore transform
// at other times for the selection's probes; the walking code fills it.
// Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"

class Agent;
class Camera;
class ChoreAgentInst;
class ChoreInst;
class Mover;
class PlaybackController;
class Scene;

// Samples an agent's world transform under its chore at chosen times and
// puts the chore back afterwards. What it does belongs to the agent's mover
// (walking), which registers the hooks; without them Begin fails.
class MoverSampler {
public:
    struct Hooks {
        // False when the agent has no mover or the instance no chore.
        bool (*mpBegin)(MoverSampler& sampler, ChoreAgentInst* instance) = nullptr;
        // The agent's world transform at the chore time.
        void (*mpSampleAt)(MoverSampler& sampler, Transform& out, float time) = nullptr;
        // The chore back at its time.
        void (*mpEnd)(MoverSampler& sampler) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);

    bool Begin(ChoreAgentInst* instance);
    // The agent's instance in the chore that plays under `controller` (the
    // chore instance object data of the controller, its agent instance of
    // the agent's name); false when the agent has no mover, the controller
    // no chore instance or the chore no instance of the agent.
    // Specified with no engine user named.
    bool Begin(Agent* agent, PlaybackController* controller);
    void SampleAt(Transform& out, float time);
    // The chore back at its saved time, evaluated again.
    void Restore();
    // Restore, then the sampler is idle.
    void End();

    // What the hooks keep between the calls.
    Mover* mpMover = nullptr;
    ChoreInst* mpChoreInst = nullptr;
    ChoreAgentInst* mpAgentInst = nullptr;
    float mSavedTime = 0.0f;
    Transform mParentTransform;
    bool mbStarted = false;
};

namespace CameraValueNames {
// The control tracks of a CameraSelect track, known by their symbols only.
inline constexpr Symbol kSwitchTrack{uint64_t(0x3A1365449C2E7C8Cull)};
inline constexpr Symbol kProbeDistanceTrack{uint64_t(0x2D5C12C5A69CEE23ull)};
inline constexpr Symbol kProbeRateTrack{uint64_t(0x8001A46639D862AAull)};
// The flag words' mixer-choosing bits.
inline constexpr uint32_t kBlendCameraFlags = 0x84000;
inline constexpr uint32_t kCameraSelectFlags = 0x104000;
inline constexpr int32_t kMoverTypeCode = 4;
}  // namespace CameraValueNames

// The candidate camera agent names, in order of preference.
class CameraSelect {
public:
    DCArray<Symbol> mCameraNames;

    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    // 1.0 s, whatever the track.
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

// A marker: the track blends the chore blend camera.
class BlendCameraResource {
public:
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
};

class CameraSelectValue : public AnimatedValueInterface<Transform> {
public:
    ~CameraSelectValue() override = default;
    // Never writes the result: on a change of the switch it selects and
    // switches cameras (on) or hands the scene back to its keyed camera (off).
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    // The first candidate whose probes, sampled over the chore's length from
    // `time`, hit nothing; else the first candidate; null without one.
    Camera* SelectCamera(PlaybackController* controller, float time);

    CameraSelect* mpCameraSelect = nullptr;
    ChoreAgentInst* mpAgentInst = nullptr;
    KeyframedValue<bool>* mpSelectTrack = nullptr;
    KeyframedValue<float>* mpProbeDistanceTrack = nullptr;
    KeyframedValue<float>* mpProbeRateTrack = nullptr;
    bool mbLastSelect = false;
};

class BlendCameraValue : public AnimatedValueInterface<Transform> {
public:
    ~BlendCameraValue() override = default;
    // The blend state of the track at `time` into the agent's runtime set,
    // the blended transform as the result (both contributions 1), and the
    // chore blend camera's lens values; nothing when no blend applies.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;

    Ptr<Agent> mpAgent;
    Ptr<Scene> mpScene;
    KeyframedValue<String>* mpActiveCameraTrack = nullptr;
};

QV_META_TYPE_NAME(CameraSelect, "class CameraSelect");
QV_META_DECLARE_TYPE(CameraSelect);
QV_META_TYPE_NAME(BlendCameraResource, "class BlendCameraResource");
QV_META_DECLARE_TYPE(BlendCameraResource);
QV_DECLARE_HANDLES(CameraSelect);
QV_DECLARE_HANDLES(BlendCameraResource);
