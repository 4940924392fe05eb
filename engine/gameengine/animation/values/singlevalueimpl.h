// Bodies of the SingleValue<T> template; included only by the files that
// instantiate its classes (singlevalue.cpp, and the files of the areas that
// hold the constant values of their own handle types).
#pragma once

#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/meta/system/description/metaoperations.h"

template <class T>
void SingleValue<T>::Store(void* out, bool additive, const float* contribution) const {
    auto* result = static_cast<AnimatedValueResult<T>*>(out);
    const float c = contribution ? *contribution : 1.0f;
    if constexpr (single_value_detail::kScalesAdditive<T>)
        AnimatedValueResultSet::SetScaled(result, additive, mValue, c);
    else
        AnimatedValueResultSet::Set(result, additive, mValue, c);
}

template <class T>
void SingleValue<T>::StoreRefreshed(void* out, const float* contribution) {
    Store(out, TestFlag16(), contribution);
}

template <class T>
void SingleValue<T>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    // The additive bit is read after a pending refresh, which takes a path
    // of its own: the usual one calls nothing.
    if (mFlags & eAnimValue_NeedsRefresh) [[unlikely]]
        return StoreRefreshed(out, contribution);
    Store(out, (mFlags & eAnimValue_Additive) != 0, contribution);
}

template <class T>
MetaClassDescription* SingleValue<T>::GetOwnDescription() const {
    return GetMetaClassDescription<SingleValue>();
}

template <class T>
int32_t SingleValue<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* self = static_cast<SingleValue*>(object);
    if (!self || !userData) return eMetaOp_Fail;
    Meta::PerformOperation(&self->mValue, GetMetaClassDescription<T>(), nullptr, ::MetaOperation_Serialize,
                           userData);
    return eMetaOp_Succeed;
}
