// The blend modes. The render-state and sampler blocks themselves (layout,
// accessors, stored names) are meta/records/k7stateblocks.h; their field tables,
// defaults and blend presets are filled in render/k7renderstateblock.cpp.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/records/k7stateblocks.h"

// The blend mode of a material, particle or light.
struct BlendMode {
    enum : int32_t {
        eDefault = -1,
        eNormal = 0,
        eAlpha = 1,
        eAlphaAlphaTest = 2,
        eAlphaTest = 3,
        eInverseAlphaTest = 4,
        eAdd = 5,
        eMultiply = 6,
        eInverseMultiply = 7,
        eAlphaAdd = 8,
        eAlphaSubtract = 9,
        eAlphaInverseAlphaTest = 10,
        eAddAlphaTest = 11,
        eAddInverseAlphaTest = 12,
        eMultiplyAlphaTest = 13,
        eMultiplyInverseAlphaTest = 14,
    };
    int32_t mVal = eDefault;
};

// Described as an enumeration wrapper with the mode names (the render
// layout tables give the values).
QV_ENUM_WRAPPER_META(BlendMode, "struct BlendMode");

// The mode an object switches to while it fades.
BlendMode BlendModeToAlphaVariant(BlendMode mode);
