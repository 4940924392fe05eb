// What the animation benchmarks set up once: the allocators, the engine's
// types and the mixer maker.
#pragma once

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace animationbench {

inline void Environment() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        return true;
    }();
    (void)ready;
}

}  // namespace animationbench
