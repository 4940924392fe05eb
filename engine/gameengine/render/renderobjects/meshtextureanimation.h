// The mesh object's keyframed texture animation: the animated channels of
// one texture, each mixed under its controllers (rendermeshanimation.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "gameengine/core/text/symbol.h"

class AnimationMixerBase;

// The animated channels of one texture, each value mixed under its
// controllers (rendermeshanimation.cpp).
struct LegacyTextureAnimatedValues {
    static constexpr int32_t kChannelCount = 13;
    LegacyTextureAnimatedValues();
    ~LegacyTextureAnimatedValues();
    // A copy carries the names, the current values and the visibility;
    // the mixers stay with the record the controllers feed (a copy
    // starts without, an assigned record keeps its own). A move takes
    // them.
    LegacyTextureAnimatedValues(const LegacyTextureAnimatedValues& other);
    LegacyTextureAnimatedValues& operator=(const LegacyTextureAnimatedValues& other);
    LegacyTextureAnimatedValues(LegacyTextureAnimatedValues&&) noexcept;
    LegacyTextureAnimatedValues& operator=(LegacyTextureAnimatedValues&&) noexcept;

    // Matched against the texture an animation value names.
    Symbol mTarget;
    // The base of the published keys.
    Symbol mName;
    // "Move U" ... "Rotate Origin V", "Rotate".
    std::unique_ptr<AnimationMixerBase> mpChannels[kChannelCount];
    std::unique_ptr<AnimationMixerBase> mpTextureName;
    std::unique_ptr<AnimationMixerBase> mpVisibility;
    // The scales start at 1, every other channel at 0.
    float mCurrent[kChannelCount] = {0.0f, 0.0f, 1.0f, 1.0f};
    bool mbVisible = true;
};
