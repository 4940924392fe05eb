// CompressedPathBlockingValue: the transform track a chore plays on an agent
// walking a path, with a second track of path keys (which agent and bone to
// look at, an offset from it, a damping factor) and the controller the chore
// bound it to. The path-blocking behaviour that evaluates the whole value
// belongs to walking and navigation and comes through SetEvaluator; without
// it the value evaluates as its transform track.
#pragma once

#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/core/ptr.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/recordcatalogue.h"

class CompressedPathBlockingValue : public KeyframedValue<Transform> {
public:
    using CompressedPathInfoKey = CompressedPathBlockingValueRecords::CompressedPathInfoKey;
    // The evaluation of the whole value at `time` into an
    // AnimatedValueResult<Transform>.
    using Evaluator = void (*)(CompressedPathBlockingValue* value, void* result,
                               PlaybackController* controller, float time, const float* contribution);
    // Null restores the transform track alone.
    static void SetEvaluator(Evaluator evaluator);

    CompressedPathBlockingValue() = default;
    // A copy shares the bound controller (one more reference).
    CompressedPathBlockingValue(const CompressedPathBlockingValue&) = default;
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue&) = delete;
    // Releases the bound controller, then the key track, then the transform track.
    ~CompressedPathBlockingValue() override = default;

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
    PlaybackController* GetBoundController() const { return mpBoundController.get(); }

    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;
    Symbol mAgentName;

private:
    Ptr<PlaybackController> mpBoundController;
};

QV_META_TYPE_NAME(CompressedPathBlockingValue, "class CompressedPathBlockingValue");
QV_META_DECLARE_TYPE(CompressedPathBlockingValue);
