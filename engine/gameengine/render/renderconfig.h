// RenderConfig: the render configuration as far as the device layer reads it.
// Quality levels, features and tunables come with the configuration itself.
#pragma once

class RenderConfig {
public:
    // Lighting is computed in linear space on this platform.
    static bool IsLinearLighting() { return true; }
    // The scene's resolution as a share of the game viewport (1 until the
    // configuration's render scale exists).
    static float GetRenderScale() { return 1.0f; }
};
