// The light environment group of a material (its "LightEnv Group" key): one
// of eight groups, one of four ambient groups, the default or none.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/enumbase.h"

// The light environment group a mesh material's "LightEnv Group" key names.
struct EnumK7LightEnvGroup : EnumBase {
    enum : int32_t {
        eLightEnvGroup_None = -2,
        eLightEnvGroup_Default = -1,
        eLightEnvGroup_Group0 = 0,
        eLightEnvGroup_Group7 = 7,
        eLightEnvGroup_AmbientGroup0 = 16,
        eLightEnvGroup_AmbientGroup3 = 19,
    };
    int32_t mVal = eLightEnvGroup_Default;
    constexpr EnumK7LightEnvGroup() = default;
    constexpr explicit EnumK7LightEnvGroup(int32_t value) : mVal(value) {}
    friend constexpr bool operator==(EnumK7LightEnvGroup a, EnumK7LightEnvGroup b) { return a.mVal == b.mVal; }
};
QV_ENUM_WRAPPER_META(EnumK7LightEnvGroup, "struct EnumK7LightEnvGroup");
