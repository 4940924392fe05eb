// The stencil mask test of meshes and dialog text: its stored enumeration,
// described with the mesh keys' value types.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/types/enumbase.h"

struct EnumRenderMaskTest : EnumBase {
    enum : int32_t { eRenderMaskTest_None = 1, eRenderMaskTest_Set = 2, eRenderMaskTest_Clear = 3 };
    int32_t mVal = eRenderMaskTest_None;
    constexpr EnumRenderMaskTest() = default;
    constexpr explicit EnumRenderMaskTest(int32_t value) : mVal(value) {}
    friend constexpr bool operator==(EnumRenderMaskTest a, EnumRenderMaskTest b) { return a.mVal == b.mVal; }
};

QV_ENUM_WRAPPER_META(EnumRenderMaskTest, "struct EnumRenderMaskTest");
