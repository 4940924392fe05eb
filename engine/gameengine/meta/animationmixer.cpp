// AnimationMixerBase: its pool and destructor.
#include "gameengine/meta/animationmixer.h"

QV_DEFINE_CLASS_POOL(AnimationMixerBase, "AnimationMixerBase")

AnimationMixerBase::~AnimationMixerBase() = default;
