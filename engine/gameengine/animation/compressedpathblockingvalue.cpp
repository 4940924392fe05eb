// The path-blocking value: its evaluation through the registered behaviour.
#include "gameengine/animation/compressedpathblockingvalue.h"

namespace {
// Evaluates a path-blocking value through one evaluator shared by all instances, or as a plain
// transform track while none is set.
CompressedPathBlockingValue::Evaluator gEvaluator = nullptr;
}  // namespace

void CompressedPathBlockingValue::SetEvaluator(Evaluator evaluator) { gEvaluator = evaluator; }

void CompressedPathBlockingValue::ComputeValue(void* result, PlaybackController* controller, float time,
                                               const float* contribution) {
    // The evaluator replaces the base evaluation entirely; one that wants the transform track's
    // result must compute it itself.
    if (gEvaluator)
        gEvaluator(this, result, controller, time, contribution);
    else
        KeyframedValue<Transform>::ComputeValue(result, controller, time, contribution);
}

MetaClassDescription* CompressedPathBlockingValue::GetOwnDescription() const {
    return GetMetaClassDescription<CompressedPathBlockingValue>();
}
