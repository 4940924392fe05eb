// The keyframed handle tracks of the resource types in reach of the
// animation area (chores, property sets, scenes): a track of
// KeyframedValue<Handle<T>> names which resource is in force over time. Their
// evaluation is the keyframed template's handle rule (the later key wins a
// linear segment; a curve heads for the key its tangents name; a handle is
// never scaled); the sounds' and dialogs' tracks come with their areas.
#pragma once

#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"

// A chore track names its chores by handle only (the chore is the chore folder's).
class Chore;

// Instantiated by the animation area's layout table (discretevalues.table).
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<Chore>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<Chore>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<Chore>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<Chore>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<PropertySet>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<PropertySet>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<PropertySet>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<PropertySet>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<Scene>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<Scene>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<Scene>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<Scene>>);
