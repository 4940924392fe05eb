// d3dtx-build: turns an image (PNG, or any format stb_image reads) into a
// d3dtx texture: RGBA8, sRGB, its full mip chain made by halving (each texel
// of a lower mip is the mean of the up to four texels it covers); with
// --lookup a lookup texture instead: RGBA8, linear, the image's texels as
// they are in a single mip, of type lookup (streamed whole at every texture
// quality). Every texture is stored with the engine's default sampler state
// (wrapped in U and V, filtered); --clamp and --point change that for a
// texture that must not wrap or must be read texel by texel. The texture's
// writer reads its surfaces back from the device, so the tool runs on the
// headless OpenGL device (the null device keeps no texels).
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/toolengine.h"
#include "common/toolfiles.h"
#include "common/toolstream.h"
#include "common/toolusage.h"
#include "gameengine/render/gfx/k7texture.h"

namespace {

// Sides past this are refused: the texture stores them in 16 bits and no
// demo image needs more.
constexpr int kMaxSide = 4096;

std::string UsageText() {
    return toolusage::Formatted(
        "usage: d3dtx-build [--lookup] [--clamp] [--point] <image.png> <output.d3dtx>\n"
        "       d3dtx-build --help\n\n"
        "Input: a PNG (or another image stb_image reads), at most %d texels a side.\n"
        "Output: a d3dtx of format RGBA8 (10), sRGB, 2D, with the full mip chain; the\n"
        "texture's name is the output's file name without its extension. It is sampled\n"
        "wrapped in U and V and filtered, unless an option below says otherwise.\n"
        "  --lookup  a lookup texture (noise, tables): linear colour space, a single mip\n"
        "            level holding the image's texels unchanged, texture type lookup\n"
        "            (23), which streams whole at every texture quality.\n"
        "  --clamp   clamped in U and V instead of wrapped.\n"
        "  --point   point sampling (each texel as it is) instead of filtering.\n",
        kMaxSide);
}

struct Image {
    int mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mTexels;  // RGBA8, tight rows
};

// The next mip: each texel the mean of the texels of the level above it covers.
Image Halve(const Image& in) {
    Image out;
    out.mWidth = in.mWidth > 1 ? in.mWidth / 2 : 1;
    out.mHeight = in.mHeight > 1 ? in.mHeight / 2 : 1;
    out.mTexels.resize(size_t(out.mWidth) * size_t(out.mHeight) * 4);
    for (int y = 0; y < out.mHeight; ++y)
        for (int x = 0; x < out.mWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0, count = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = 2 * x + dx, sy = 2 * y + dy;
                        if (sx >= in.mWidth || sy >= in.mHeight) continue;
                        sum += in.mTexels[(size_t(sy) * size_t(in.mWidth) + size_t(sx)) * 4 + size_t(c)];
                        ++count;
                    }
                out.mTexels[(size_t(y) * size_t(out.mWidth) + size_t(x)) * 4 + size_t(c)] =
                    uint8_t((sum + count / 2) / count);
            }
    return out;
}

bool Fill(K7Texture& texture, int32_t mip, const Image& image) {
    K7TextureBase::LockParams params;
    params.mMipIndex = mip;
    params.mbWrite = true;
    K7TextureBase::LockContext context;
    auto* data = static_cast<uint8_t*>(texture.LockSurface(&context, params));
    if (!data) return false;
    const size_t row = size_t(image.mWidth) * 4;
    for (int y = 0; y < image.mHeight; ++y)
        std::memcpy(data + size_t(y) * context.mRowPitch, image.mTexels.data() + size_t(y) * row, row);
    texture.UnlockSurface(&context);
    return true;
}

// The image's texels; false (with the message written) when the file cannot
// be read or decoded or is too large.
bool ReadImage(const std::string& input, Image* image) {
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadFile(input, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "d3dtx-build: cannot read \"%s\"\n", input.c_str());
        return false;
    }
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &image->mWidth, &image->mHeight,
                                            &channels, 4);
    if (!pixels) {
        std::fprintf(stderr, "d3dtx-build: %s: not an image (%s)\n", input.c_str(), stbi_failure_reason());
        return false;
    }
    image->mTexels.assign(pixels, pixels + size_t(image->mWidth) * size_t(image->mHeight) * 4);
    stbi_image_free(pixels);
    if (image->mWidth > kMaxSide || image->mHeight > kMaxSide) {
        std::fprintf(stderr, "d3dtx-build: %s: %d x %d is larger than %d a side\n", input.c_str(), image->mWidth,
                     image->mHeight, kMaxSide);
        return false;
    }
    return true;
}

struct Options {
    bool mbLookup = false;
    bool mbClamp = false;
    bool mbPoint = false;
};

int Build(const std::string& input, Image image, const std::string& output, const Options& options) {
    const bool lookup = options.mbLookup;
    K7Texture texture;
    K7Texture::CreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mGamma = lookup ? eSurfaceGamma_Linear : eSurfaceGamma_sRGB;
    params.mWidth = uint16_t(image.mWidth);
    params.mHeight = uint16_t(image.mHeight);
    params.mMipCount = lookup ? 1 : 0;
    if (!texture.Create(params)) {
        std::fprintf(stderr, "d3dtx-build: %s: the texture could not be made\n", input.c_str());
        return 1;
    }
    if (lookup) texture.mType = eTxLookup;
    // The texture starts from the default sampler word; the options clear
    // the fields they name.
    texture.mSamplerState = K7SamplerStateBlock::sDefault;
    if (options.mbClamp) {
        K7SamplerStateBlock::SetField(texture.mSamplerState, eSamplerState_AddressU, 0);
        K7SamplerStateBlock::SetField(texture.mSamplerState, eSamplerState_AddressV, 0);
    }
    if (options.mbPoint) K7SamplerStateBlock::SetField(texture.mSamplerState, eSamplerState_Filtered, 0);
    texture.mName = String(std::filesystem::path(output).stem().string().c_str());
    for (uint32_t mip = 0; mip < texture.mNumMipLevels; ++mip) {
        if (mip > 0) image = Halve(image);
        if (!Fill(texture, int32_t(mip), image)) {
            std::fprintf(stderr, "d3dtx-build: %s: mip %u could not be written\n", input.c_str(), mip);
            return 1;
        }
    }
    std::vector<uint8_t> file;
    if (!toolstream::WriteObject(&texture, GetMetaClassDescription<K7Texture>(), &file)) {
        std::fprintf(stderr, "d3dtx-build: %s: the texture could not be stored\n", input.c_str());
        return 1;
    }
    if (!toolfiles::ReplaceFile(output, file)) {
        std::fprintf(stderr, "d3dtx-build: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    std::printf("d3dtx-build: wrote %s (%d x %d, %u mips, %zu bytes)\n", output.c_str(), int(texture.mWidth),
                int(texture.mHeight), texture.mNumMipLevels, file.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "d3dtx-build", UsageText(),
                                      {{"--lookup", false}, {"--clamp", false}, {"--point", false}});
    if (line.Answer() >= 0) return line.Answer();
    if (const int answer = line.NeedFiles(2, "an image and an output file are needed"); answer >= 0) return answer;
    const std::vector<std::string>& files = line.Files();
    Options options;
    options.mbLookup = line.Has("--lookup");
    options.mbClamp = line.Has("--clamp");
    options.mbPoint = line.Has("--point");
    // The source is checked before the device is made.
    Image image;
    if (!ReadImage(files[0], &image)) return 1;
    if (!toolengine::StartRenderTool("d3dtx-build", toolengine::Device::Gl)) {
        std::fprintf(stderr, "d3dtx-build: no OpenGL device to hold the texture (EGL, Mesa)\n");
        toolengine::StopRenderTool();
        return 1;
    }
    const int result = Build(files[0], std::move(image), files[1], options);
    toolengine::StopRenderTool();
    return result;
}
