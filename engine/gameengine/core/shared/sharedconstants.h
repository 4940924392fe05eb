// Constants and switches shared by most modules: the dialog node-class names,
// the cube-map name, the low-quality preload switch and the engine flag word.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

// Indexed by dialog node-class number: 1 to 19 are node classes, 0 and 20 to
// 24 markers ("eNodeClassStart" ... "eChildConditional").
inline constexpr int kDlgNodeClassNameCount = 25;
extern const String gDlgNodeClassNames[kDlgNodeClassNameCount];

extern const String gCubemapName;  // "Cubemap"

// Set and read by scripts and the preload code on the main thread only.
void SetLowQualityPreload(bool enabled);
bool GetLowQualityPreload();

// Bit 12 of the engine flag word (0x47 at start), which nothing sets.
// Specified with no engine user named.
bool EngineFlagBit12();
