// Perform: runs a meta operation on a typed object through its description;
// Equal: the equivalence operation's answer.
#pragma once

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"

template <class T>
int32_t Perform(T& object, int32_t id, void* userData) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
}

// What the equivalence operation answers for two values of one type.
template <class T>
bool Equal(T a, T b) {
    EquivalenceRequest r{false, &b};
    Meta::PerformOperation(&a, GetMetaClassDescription<T>(), nullptr, MetaOperation_Equivalence, &r);
    return r.mbEqual;
}
