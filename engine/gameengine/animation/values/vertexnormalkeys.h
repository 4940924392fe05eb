// Keyframed vertex normals: KeyframedValue<K7NormalSample>, a track whose
// keys are whole arrays of normals shared by reference. It evaluates by the
// vertex samples' key arithmetic (animation/values/vertexsample.h): a linear
// segment is the plain blend of the two arrays (not renormalised), a curve
// segment its first control array normalised, constant over the segment.
#pragma once

#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"

// Instantiated by the animation area's layout table (discretevalues.table).
QV_DECLARE_INSTANCE(AnimatedValueInterface<K7NormalSample>);
QV_DECLARE_INSTANCE(KeyframedValueSample<K7NormalSample>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<K7NormalSample>>);
QV_DECLARE_INSTANCE(KeyframedValue<K7NormalSample>);
