// Keyframed vertex normals: KeyframedValue<K7NormalSample>, a track whose
// keys are whole arrays of normals shared by reference. Its segments differ
// from the compressed tracks' arithmetic: a linear segment is the plain
// blend of the two arrays (not renormalised) and a curve segment is its
// first control array normalised, constant over the segment.
#pragma once

#include "gameengine/animation/vertexsample.h"
#include "gameengine/meta/keyframedvalue.h"

// The blend of two key samples at u: the result shares a's array; when u is
// above 0.999999 and a has none, b's; otherwise it gets a private copy of
// a's array (an empty one when a has none) moved toward b's by u, grown to
// b's count. Neither key is changed.
K7NormalSample InterpolateNormalSamples(const K7NormalSample& a, const K7NormalSample& b, float u);

template <>
void KeyframedValue<K7NormalSample>::ComputeSegmentValue(void* result, float time, const float* contribution,
                                                         int32_t segment);
template <>
void KeyframedValue<K7NormalSample>::ComputeDerivative(void* result, PlaybackController* controller,
                                                       float time, const float* contribution);

// Instantiated by the animation area's layout table (discretevalues.table).
QV_DECLARE_INSTANCE(AnimatedValueInterface<K7NormalSample>);
QV_DECLARE_INSTANCE(KeyframedValueSample<K7NormalSample>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<K7NormalSample>>);
QV_DECLARE_INSTANCE(KeyframedValue<K7NormalSample>);
