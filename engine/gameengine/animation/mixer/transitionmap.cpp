// Transition maps and animation group information.
#include "gameengine/animation/mixer/transitionmap.h"

#include <algorithm>

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"

// Supplies the curve a new transition remapper starts with, evaluates a remapper's curve at a
// contribution, and fills in the priorities of a map's entries from the animation group
// properties. The default curve runs from 0 at time 0 to 1 at time 1. Remapping and priorities are
// independent: Remap reads only its own curve, while ApplyGroupPriorities writes only each entry's
// priority.
void MakeDefaultTransitionCurve(KeyframedValue<float>& curve) {
    curve = KeyframedValue<float>();
    curve.mName = Symbol("transition map");
    curve.SetType(2);
    curve.mMinVal = 0.0f;
    curve.mMaxVal = 1.0f;
    if (curve.mSamples.GetSize() == 0 && !curve.mSamples.AddDefault()) return;
    KeyframedValueSample<float>& start = curve.mSamples[0];
    start.mTime = 0.0f;
    start.mValue = 0.0f;
    start.mTangentMode = eTangentKnot;
    // The first key is complete before this append, as growing the array may move the samples and
    // leave start dangling.
    KeyframedValueSample<float>* end = curve.mSamples.AddDefault();
    if (!end) return;
    end->mTime = 1.0f;
    end->mValue = 1.0f;
    end->mRecipTimeToNextSample = 1.0f;
    end->mbInterpolateToNextKey = true;
    end->mTangentMode = eTangentSmooth;
    curve.RecomputeKeys();
}

float TransitionRemapper::Remap(float x) const {
    AnimatedValueResult<float> r;
    r.mContribution = 1.0f;
    const float one = 1.0f;
    const_cast<KeyframedValue<float>&>(mRemapKeys).Evaluate(&r, x, &one);
    // Both parts count before clamping: a value of 0.7 with an additive part of 0.5 sums to 1.2
    // and gives 1.
    const float sum = r.mValue + r.mAdditiveValue;
    // NaN curves remap to nothing rather than spreading into the pose.
    if (!(sum > 0.0f)) return 0.0f;
    return std::min(sum, 1.0f);
}

void TransitionMap::ApplyGroupPriorities() {
    PropertySet* groups = AgentModules::GetAnimGroupPropertiesHandle().GetObject();
    if (!groups) return;
    for (auto& [group, info] : mTransitionRemappers) {
        const ResourceGroupInfo* found = groups->GetKeyValue<ResourceGroupInfo>(group, true);
        info.mPriority = found ? found->mPriority : 0;
    }
}
