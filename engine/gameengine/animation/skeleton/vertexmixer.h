// The mixers of vertex animation: AnimationMixer<K7PositionSample> and
// AnimationMixer<K7NormalSample> blend the sample arrays of the controllers
// that drive one vertex stream. Entries of one priority form a group,
// averaged by their contributions; groups layer from the lowest priority
// up, each higher one lerped over what lies below; additive parts of the
// priorities at or above the lowest mixing priority are summed apart. The
// normal mixer renormalises its layered samples. Arrays are shared where a
// single entry dominates and copied only where they must change.
#pragma once

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/vertexsample.h"

template <>
void AnimationMixer<K7PositionSample>::ComputeValue(void* result, PlaybackController* controller, float time,
                                                    const float* contribution);
template <>
void AnimationMixer<K7NormalSample>::ComputeValue(void* result, PlaybackController* controller, float time,
                                                  const float* contribution);

extern template class AnimationMixer<K7PositionSample>;
extern template class AnimationMixer<K7NormalSample>;
