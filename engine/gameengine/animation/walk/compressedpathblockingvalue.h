// CompressedPathBlockingValue: the transform track a chore plays on an agent
// walking a path, with a second track of path keys (which agent and bone to
// look at, an offset from it, a damping factor) and the controller the chore
// bound it to. The engine turns the path-blocking behaviour on at start-up
// (InstallWalkingBehaviour: the route, its agent turned towards the keys'
// focus with their damping); until then the value evaluates as its
// transform track. Tests put an evaluator of their own in its place
// (SetEvaluator).
#pragma once

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/records/recordcatalogue.h"

class ChoreInst;

class CompressedPathBlockingValue : public KeyframedValue<Transform> {
public:
    using CompressedPathInfoKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;
    // The evaluation of the whole value at `time` into an
    // AnimatedValueResult<Transform>.
    using Evaluator = void (*)(CompressedPathBlockingValue* value, void* result,
                               PlaybackController* controller, float time, const float* contribution);
    // Test double's entry: the engine never calls this; tests inject an
    // evaluator in place of the walking behaviour, and null leaves the
    // transform track alone (off) until InstallWalkingBehaviour.
    static void SetEvaluator(Evaluator evaluator);
    // The path-blocking behaviour, the engine's evaluator: nothing written
    // without route keys or without its agent in the visible scene; else the
    // route's position, and a rotation turned from the agent mover's towards
    // the focus rotation at the damping of the keys.
    static void EvaluatePathBlocking(CompressedPathBlockingValue* value, void* result,
                                     PlaybackController* controller, float time, const float* contribution);
    // Turns the behaviour on (called directly from ComputeValue) and registers
    // the chore instances' binding of the value.
    static void InstallWalkingBehaviour();

    CompressedPathBlockingValue() = default;
    // A copy shares the bound controller (one more reference).
    CompressedPathBlockingValue(const CompressedPathBlockingValue&) = default;
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue&) = delete;
    // Leaves the chore instance it was bound to, releases the bound
    // controller, then the key track, then the transform track.
    ~CompressedPathBlockingValue() override;

    // Clone stays the transform track's: a plain KeyframedValue<Transform>
    // with the same transform keys and no path data.
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // A counted reference to the controller (the previous one released);
    // null releases it.
    void BindController(PlaybackController* controller) {
        mpBoundController = Ptr<PlaybackController>(controller);
    }
    // The chore instance's controller, held until the instance ends (its end
    // callback drops it and unregisters itself); replaces any earlier binding.
    void BindController(ChoreInst* instance);
    void OnChoreInstanceEnded(ChoreInst* instance);
    // Test double's entry: the engine never calls this; tests read the bound controller.
    PlaybackController* GetBoundController() const { return mpBoundController.get(); }

    // The rotation the agent turns to at time t from the route position p
    // along forward; *damping becomes the turn rate of the key in effect.
    Quaternion FocusRotationAt(float t, const Vector3& p, const Vector3& forward, float* damping) const;
    // The rotation along the direction from p to the key's focus (the route's
    // direction without a focus in the visible scene).
    Quaternion FocusRotationForKey(const CompressedPathInfoKey& key, const Vector3& p,
                                   const Vector3& forward) const;

    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;
    Symbol mAgentName;

private:
    Ptr<PlaybackController> mpBoundController;
    WeakPtr<ChoreInst> mpBoundInstance;
};

QV_META_TYPE_NAME(CompressedPathBlockingValue, "class CompressedPathBlockingValue");
QV_META_DECLARE_TYPE(CompressedPathBlockingValue);
