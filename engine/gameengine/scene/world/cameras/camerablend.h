// Camera blends: the blend state the chore camera values compute and the
// script-driven blends share (its keys in the blend agent's runtime set, the
// from and to cameras, the tangent types at both ends), the blending of
// transforms and of the sixteen lens values, and the script-driven blend
// triggers: the blend camera "cam_blendTrigger" and its snapshot
// "cam_blendTriggerTransientAgent", pushed and popped over the scene's base
// camera layer (the one its camera pushes go to, beneath any layer a chore
// pushed), advanced once per frame by UpdateCameraBlends. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"

class Agent;
class Camera;
class PropertySet;
class Scene;

namespace CameraBlendNames {

inline constexpr const char* kBlendChoreAgent = "cam_blendChore";
inline constexpr const char* kBlendTriggerAgent = "cam_blendTrigger";
inline constexpr const char* kSnapshotAgent = "cam_blendTriggerTransientAgent";
inline constexpr const char* kLensKitFile = "cam_lensKit.prop";

// The blend state's keys in the blend agent's runtime set; the engine knows
// them by their symbols only.
inline constexpr Symbol kBlendAmountKey{uint64_t(0xBC058B8CDF020A70ull)};
inline constexpr Symbol kBlendTimeKey{uint64_t(0x39FEC079468D7552ull)};
inline constexpr Symbol kBlendFromKey{uint64_t(0xA246C38C0BF42F62ull)};
inline constexpr Symbol kBlendToKey{uint64_t(0x6557E1B0F1CA74D7ull)};
inline constexpr Symbol kBlendInTypeKey{uint64_t(0x9B55A910EF40B441ull)};
inline constexpr Symbol kBlendOutTypeKey{uint64_t(0xBEDC19195E9BF6AFull)};

// Scene agent keys: the camera the last selection chose (runtime set) and
// the scene's keyed camera.
inline constexpr Symbol kCameraSelectKey = Symbol("Camera Select");
inline constexpr Symbol kActiveCameraKey = Symbol("Active Camera");

// The float keys a camera blend interpolates, in blending order.
inline constexpr int32_t kLensKeyCount = 16;
extern const Symbol kLensKeys[kLensKeyCount];

}  // namespace CameraBlendNames

// "Layer:Camera" names Camera: everything up to and including the first ':'
// goes; a name without one is returned as it is.
String StripCameraLayerPrefix(const String& name);
// Whether a keyed camera name, stripped, is exactly "cam_blendChore".
bool IsBlendChoreKey(const String& value);
// A blend type passed by a script: 1 to 4 stay, anything else is smooth (3).
int32_t ClampCameraBlendType(int32_t type);

struct CameraBlendState {
    // 0 shows the from camera, 1 the to camera; -1 while no blend was found.
    float mBlend = -1.0f;
    Symbol mFromCamera;
    Symbol mToCamera;
    // Tangent modes at the from and to camera (TangentMode values); 0 while
    // none is determined.
    int32_t mInType = 0;
    int32_t mOutType = 0;
    // The blend agent; its scene resolves the camera names.
    Agent* mpAgent = nullptr;

    // From the keys of an "Active Camera" track at `time`. `choreLength` is
    // the length of the chore's controller when the track's controller has
    // a parent (null otherwise). Fields no case names keep their values.
    void ComputeFromTrack(const KeyframedValue<String>& track, float time, const float* choreLength);
    // The five state keys, each made in the set when it only inherits or
    // lacks it.
    void Write(const Handle<PropertySet>& props) const;
    // The five keys (own or inherited, each only of its own type); a missing
    // one leaves its field. True when all five were read.
    bool Read(const Handle<PropertySet>& props);
    // Linear (stepped in type, or knot in type with a stepped or knot out
    // type; the amount not clamped) or a Catmull-Rom segment whose outer
    // points the types choose (the amount clamped to [0, 1]).
    Transform BlendTransforms(const Transform& from, const Transform& to) const;
    // Between the global transforms of the two named agents of the blend
    // agent's scene; the identity when either is missing.
    Transform ComputeTransform() const;
    // Each lens key present as a float in both sets, blended on the curve
    // the transforms take, into the target set.
    void BlendLensValues(PropertySet* target, PropertySet* from, PropertySet* to) const;
};

// The first live camera of the scene's base layer, from the front, that is no
// blend camera; `out` is left as it was when there is none.
bool GetUnderlyingCameraName(Scene* scene, Symbol& out);

// ---- script-driven blends ------------------------------------------------------

// The scene's agent of that name, or a new camera agent (its set inherits
// "module_camera.prop", then "cam_lensKit.prop"); null when none can be made.
Agent* FindOrCreateCameraAgent(Scene* scene, const char* name);
// Makes the agent's camera the scene's camera, blending from the current
// one over `seconds`.
void CameraBlendPush(Agent* cameraAgent, float seconds, int32_t inType, int32_t outType);
// Takes the agent's camera away, blending back to the camera beneath it.
void CameraBlendPop(Agent* cameraAgent, float seconds, int32_t inType, int32_t outType);
// Clamps the types in place and writes amount 0, the time and both types.
void InitCameraBlendTrigger(const Handle<PropertySet>& runtime, float seconds, int32_t& inType,
                            int32_t& outType);
void SetCameraBlendTarget(const Handle<PropertySet>& runtime, Symbol name);
// Directly beneath the base layer's front camera (at the front of an empty
// layer), without the scene's camera-change handling.
void PushCameraUnderTop(Camera* camera, Scene* scene);
// False for no agent, the chore blend camera and an agent without a camera;
// otherwise applies its camera's lens kit.
bool ApplyLensKitUnlessBlendChore(Agent* agent);
// Once per frame: every visible scene's chore blend and blend trigger
// cameras.
void UpdateCameraBlends();

namespace CameraBlends {
// Fills the frame's camera-blend slot.
void Install();
}  // namespace CameraBlends
