// render-shot's image writer over Debian's libstb.
#include "rendershotpng.h"

#include <cstdio>
#include <filesystem>

#include <stb/stb_image_write.h>

namespace rendershot {
namespace {

// `channels` of each RGBA8 pixel (3 or 4), through a temporary renamed over the file.
bool Write(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
           int32_t channels) {
    // The product is formed in size_t, so large sizes do not overflow 32 bits. A longer buffer
    // passes, and its surplus is ignored.
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return false;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
    // `i` steps by whole RGBA pixels and `o` by the kept channels: with 3 channels, the third
    // pixel's bytes 8 to 10 go to 6 to 8.
    for (size_t i = 0, o = 0; o < pixels.size(); i += 4, o += size_t(channels))
        for (size_t c = 0; c < size_t(channels); ++c)
            pixels[o + c] = rgba[i + c];
    const std::string temporary = path + ".tmp";
    // The last argument is the length of a row in bytes; the rows are packed without padding.
    if (!stbi_write_png(temporary.c_str(), width, height, channels, pixels.data(), width * channels)) {
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    // When the rename fails, the old image stays and the temporary is removed.
    if (ec) std::remove(temporary.c_str());
    return !ec;
}

}  // namespace

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    return Write(path, rgba, width, height, 3);
}

bool WritePngWithAlpha(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    return Write(path, rgba, width, height, 4);
}

}  // namespace rendershot
