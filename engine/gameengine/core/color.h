// Color and ColorHDR: four 32-bit floats each.
#pragma once

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    bool operator==(const Color&) const = default;
};

// A colour with a separate intensity in place of alpha.
struct ColorHDR {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float intensity = 0.0f;

    bool operator==(const ColorHDR&) const = default;
};

static_assert(sizeof(Color) == 16 && alignof(Color) == 4);
static_assert(sizeof(ColorHDR) == 16 && alignof(ColorHDR) == 4);
