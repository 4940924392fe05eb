// Look-at blocking values: a point of interest keyed over time as a
// location track (LocationInfo keys relative to an agent, one of its skeleton
// nodes), an offset track and a scale track turns into one of two
// Transform values for an agent. PointOfInterestBlockingValue turns the agent
// towards the point; LookAtBlockingValue produces the point itself as a
// look-at target. The three tracks belong to the animation they were found
// in; the values only refer to them. Main thread only.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

class Agent;

class PointOfInterestBlockingValue : public AnimatedValueInterface<Transform> {
public:
    // Evaluates the location track at a time: `fallback` for a track
    // without keys. Unset (null), the built-in one (procedural animation's)
    // runs, which resolves every key's position and runs the segment rule of
    // the keys' tangent modes (linear, held or Catmull-Rom).
    using LocationEvaluator = Vector3 (*)(const KeyframedValue<LocationInfo>* track, float time,
                                          const Vector3& fallback);
    // Test double's entry: the engine never calls this; tests inject an
    // evaluator that stands in for the built-in one (null restores it).
    static void SetLocationEvaluator(LocationEvaluator evaluator);
    static Vector3 EvaluateBuiltIn(const KeyframedValue<LocationInfo>* track, float time,
                                   const Vector3& fallback);

    // Name empty and flags 0: the creator names and flags the value.
    PointOfInterestBlockingValue() = default;
    PointOfInterestBlockingValue(const String& agentName, KeyframedValue<LocationInfo>* location,
                                 KeyframedValue<Vector3>* offset, KeyframedValue<float>* scale);

    // The world position a point-of-interest key names: its local offset
    // alone without an attachment agent; with one, the offset added to the
    // position of the agent's skeleton node of the key's node name, or, when
    // the key names no node, midway between its "eye_L" and "eye_R" nodes;
    // of the agent's own node when it has no skeleton or the skeleton lacks
    // the node(s); to the origin when no agent has the name.
    static Vector3 ResolveKey(const LocationInfo& key);

    // The location track at t (the evaluator above), expressed relative to
    // the parent of the agent's node when it has one.
    Vector3 EvaluateLocation(const Vector3& fallback, float t) const;
    Vector3 GetLocationInParentSpace(Agent* agent, const Vector3& fallback, float t) const;

    // Faces the agent (found by name in the bottom scene) along offset x
    // scale + location - its position: the rotation pointing +Z there with
    // the incoming contribution, translation contribution 0. Without the
    // agent the result is left as it is.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    String mAgentName;
    KeyframedValue<LocationInfo>* mpLocation = nullptr;
    KeyframedValue<Vector3>* mpOffset = nullptr;
    KeyframedValue<float>* mpScale = nullptr;

protected:
    // The Agent the value belongs to, in the bottom scene; null when none.
    Agent* FindOwnAgent() const;
    // offset x scale at t: the scale 1 and the offset 0 for missing tracks.
    Vector3 ScaledOffset(float t) const;
};

class LookAtBlockingValue final : public PointOfInterestBlockingValue {
public:
    using PointOfInterestBlockingValue::PointOfInterestBlockingValue;

    // The translation offset x scale + the location in the agent's parent
    // space (the result's current translation when the track has no keys;
    // the origin without the agent), the rotation normalised, both
    // contributions the incoming one.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

QV_META_TYPE_NAME(PointOfInterestBlockingValue, "class PointOfInterestBlockingValue");
QV_META_TYPE_NAME(LookAtBlockingValue, "class LookAtBlockingValue");
QV_META_DECLARE_TYPE(PointOfInterestBlockingValue);
QV_META_DECLARE_TYPE(LookAtBlockingValue);
