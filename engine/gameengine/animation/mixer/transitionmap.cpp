// Transition maps and animation group information.
#include "gameengine/animation/mixer/transitionmap.h"

#include <algorithm>

#include "gameengine/meta/propertyset.h"
#include "gameengine/scene/agentmodules.h"

void MakeDefaultTransitionCurve(KeyframedValue<float>& curve) {
    curve = KeyframedValue<float>();
    curve.mName = Symbol("transition map");
    curve.mMinVal = 0.0f;
    curve.mMaxVal = 1.0f;
    for (float point : {0.0f, 1.0f}) {
        KeyframedValueSample<float>* sample = curve.mSamples.AddDefault();
        if (!sample) return;
        sample->mTime = point;
        sample->mValue = point;
        sample->mTangentMode = eTangentKnot;
    }
    curve.RecomputeKeys();
}

float TransitionRemapper::Evaluate(float x) const {
    AnimatedValueResult<float> r;
    r.mContribution = 1.0f;
    const float one = 1.0f;
    const_cast<KeyframedValue<float>&>(mRemapKeys).Evaluate(&r, x, &one);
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
