// The described maps of idle instances by id and idle groups by name. Their
// counted pointers' reference hooks count nothing (the idle manager owns
// both kinds), so a copy copies the pointers; the values are not stored, so
// a stream carries the count and the keys.
#pragma once

#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

inline void PtrModifyRefCount(IdleInstance*, int) {}
inline void PtrModifyRefCount(IdleGroup*, int) {}

QV_META_TYPE_NAME(IdleInstance, "class IdleInstance");
QV_META_TYPE_NAME(IdleGroup, "class IdleGroup");

// A keyless SetElement walks from the first entry, a position of 0 or less
// taking no step (see kMapKeylessSetFromFirst).
template <>
inline constexpr bool kMapKeylessSetFromFirst<int32_t, Ptr<IdleInstance>> = true;
template <>
inline constexpr bool kMapKeylessSetFromFirst<Symbol, Ptr<IdleGroup>> = true;

QV_DECLARE_CONTAINER(Map<int32_t, Ptr<IdleInstance>>);
QV_DECLARE_CONTAINER(Map<Symbol, Ptr<IdleGroup>>);
