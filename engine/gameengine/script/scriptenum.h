// ScriptEnum: the value of a script-defined enumeration ("ScriptEnum:" and
// its name), one String, and the holders its animated values are made in.
#pragma once

#include "gameengine/core/string.h"
#include "gameengine/meta/computedvalue.h"
#include "gameengine/meta/metaintrinsics.h"

struct ScriptEnum {
    String mCurValue;
};

QV_META_TYPE_NAME(ScriptEnum, "class ScriptEnum");
QV_META_DECLARE_TYPE(ScriptEnum);

// The computed value of a script enum: the value and its additive part (both
// empty at first), a flag word (0) and the contribution (1.0).
template <>
class ComputedValueDerived<ScriptEnum> final
    : public ComputedValueBase,
      public ComputedValuePoolAllocation<ComputedValueDerived<ScriptEnum>> {
public:
    ScriptEnum mValue;
    ScriptEnum mAdditiveValue;
    int32_t mFlags = 0;
    float mContribution = 1.0f;

    void* GetResult() override { return &mValue; }
    void* GetValue() override { return &mValue; }
    const void* GetValue() const override { return &mValue; }
    float GetWeight() const override { return mContribution; }
    // The held value replaces the target from half the weight on.
    void BlendInto(void* target, float weight) const override {
        if (target && weight * mContribution >= 0.5f) *static_cast<ScriptEnum*>(target) = mValue;
    }
    MetaClassDescription* GetValueClassDescription() const override {
        return GetMetaClassDescription<ScriptEnum>();
    }
};
