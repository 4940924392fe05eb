// Perform: runs a meta operation on a typed object through its description.
#pragma once

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metatype.h"

template <class T>
int32_t Perform(T& object, int32_t id, void* userData) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
}
