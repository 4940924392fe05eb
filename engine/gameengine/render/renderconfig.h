// RenderConfig: the render configuration as far as the device layer and the
// effect system read it. The quality level is a seam until the configuration
// itself exists: the allowed levels of this platform (High and Mid), and a
// current level of -1 (none chosen) unless set.
#pragma once

#include <cstdint>

class RenderConfig {
public:
    // Lighting is computed in linear space on this platform.
    static bool IsLinearLighting() { return true; }
    // The scene's resolution as a share of the game viewport (1 until the
    // configuration's render scale exists).
    static float GetRenderScale() { return 1.0f; }

    // Bit n = quality level n (0 High, 1 Mid, 2 Low+, 3 Low, 4 Lowest).
    static uint32_t GetAllowedQualityLevels();
    static int32_t GetQualityLevel();
    // Accepts only an allowed level (or -1, clearing the choice).
    static void SetQualityLevel(int32_t level);
    // "High", "Mid", "Low+", "Low", "Lowest"; "None" for anything else.
    static const char* GetQualityLevelName(int32_t level);
};
