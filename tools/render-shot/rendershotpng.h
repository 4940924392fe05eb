// render-shot's image writer: RGBA8 pixels (a read-back back buffer) as an
// RGB PNG, the alpha dropped because the screen does not show it, or as an
// RGBA PNG where the alpha is data of its own (generated lookup images). The
// tools and the tests that check their images share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rendershot {

// Writes a temporary beside `path` and renames it over the old file, so a
// failed write leaves no partial image; false when nothing was written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
// The same, keeping the alpha channel.
bool WritePngWithAlpha(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

}  // namespace rendershot
