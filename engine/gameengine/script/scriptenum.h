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

    void* GetValue() override { return &mValue; }
    const void* GetValue() const override { return &mValue; }
    float GetWeight() const override { return mContribution; }
    MetaClassDescription* GetValueClassDescription() const override {
        return GetMetaClassDescription<ScriptEnum>();
    }
};
