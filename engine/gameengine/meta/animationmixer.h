// AnimationMixer<T>: the mixer that blends the animated values of one value
// type, as far as the meta operations create it; the animation code drives it.
#pragma once

#include <cstdint>

#include "gameengine/core/objectpool.h"
#include "gameengine/meta/metatype.h"

class AnimationMixerBase {
public:
    // Mixers come from the "AnimationMixerBase" class pool.
    QV_POOLED_ALLOCATION();

    static constexpr int32_t kNoMixingPriority = 9999999;

    AnimationMixerBase() = default;
    AnimationMixerBase(const AnimationMixerBase&) = delete;
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    virtual ~AnimationMixerBase();

    // The description of the values the mixer blends.
    virtual MetaClassDescription* GetValueClassDescription() const = 0;

    uint32_t mFlags = 0;
    int32_t mActiveCount = 0;
    int32_t mLowestMixingPriority = kNoMixingPriority;
};

template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueClassDescription() const override { return GetMetaClassDescription<T>(); }
};
