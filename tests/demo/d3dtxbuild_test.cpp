// d3dtx-build: an image becomes a colour texture (RGBA8, sRGB, the full mip
// chain, texture type standard) or, with --lookup, a lookup texture (RGBA8,
// linear, the image's texels unchanged in one mip, texture type lookup);
// each read back through the engine's texture reader and streamed onto the
// headless GL device. Every texture is stored with the engine's default
// sampler word (wrap, filtered) unless --clamp or --point ask otherwise.
// Options it does not know and wrong argument counts are refused with a
// message and write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/demotools.h"
#include "gameengine/render/gfx/k7texture.h"
#include "render/texturetest.h"
#include "rendershotpng.h"
#include "stream/resourcetest.h"

namespace d3dtxbuild_test {

using namespace texturetest;

// A pattern no halving keeps: each texel differs from its neighbours.
std::vector<uint8_t> Texels(int32_t width, int32_t height) {
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 37 + i / 4 * 11 + 5);
    return texels;
}

class D3dtxBuild : public TextureTest {
protected:
    std::string Png(const char* name, int32_t width, int32_t height) {
        const std::string path = mFolder.File(name);
        EXPECT_TRUE(rendershot::WritePngWithAlpha(path, Texels(width, height), width, height));
        return path;
    }
    demotools::ToolRun Run(const std::string& arguments) {
        return demotools::RunTool(QV_D3DTX_BUILD, arguments, mFolder.File("errors.txt"));
    }
    restest::TempFolder mFolder;
};

TEST_F(D3dtxBuild, ColourTexturesKeepTheirChainAndLookupsHoldTheImageInOneLinearMip) {
    const struct {
        const char* mName;
        const char* mBefore;  // the option before the files, or after them
        const char* mAfter;
        int32_t mWidth, mHeight;
        uint32_t mMips;
        int32_t mGamma, mType;
    } cases[] = {
        {"colour", "", "", 16, 16, 5, eSurfaceGamma_sRGB, eTxStandard},
        {"lookup", "--lookup", "", 16, 16, 1, eSurfaceGamma_Linear, eTxLookup},
        {"lookup, the option last", "", "--lookup", 8, 4, 1, eSurfaceGamma_Linear, eTxLookup},
        {"lookup of odd sides", "--lookup", "", 5, 3, 1, eSurfaceGamma_Linear, eTxLookup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string png = Png("source.png", c.mWidth, c.mHeight);
        const std::string output = mFolder.File("out_texture.d3dtx");
        std::filesystem::remove(output);
        const demotools::ToolRun run =
            Run(std::string(c.mBefore) + " '" + png + "' '" + output + "' " + c.mAfter);
        ASSERT_EQ(run.mStatus, 0) << run.mErrors;
        const std::string file = mFolder.Read("out_texture.d3dtx");
        K7Texture texture;
        ASSERT_EQ(Read(Bytes(file.begin(), file.end()), texture), eMetaOp_Succeed);
        EXPECT_EQ(texture.mName, String("out_texture"));
        EXPECT_EQ(texture.mWidth, uint32_t(c.mWidth));
        EXPECT_EQ(texture.mHeight, uint32_t(c.mHeight));
        EXPECT_EQ(texture.mSurfaceFormat, eSurface_RGBA8);
        EXPECT_EQ(texture.mTextureLayout, eTextureLayout_2D);
        EXPECT_EQ(texture.mNumMipLevels, c.mMips);
        EXPECT_EQ(texture.mSurfaceGamma, c.mGamma);
        EXPECT_EQ(texture.mType, c.mType);
        texture.StreamAllNow();
        ASSERT_TRUE(texture.IsFullyStreamed());
        EXPECT_EQ(ReadSurface(texture, 0, 0), Texels(c.mWidth, c.mHeight)) << "the image's texels, unchanged";
    }
}

// The stored word: bits 0-3 and 4-7 the address modes in U and V (0 clamp,
// 1 wrap), bit 8 filtering; the default 0x111 is what the engine gives a
// texture it makes itself.
TEST_F(D3dtxBuild, TexturesCarryTheDefaultSamplerStateUnlessClampOrPointAsk) {
    const struct {
        const char* mName;
        const char* mOptions;
        uint32_t mWord;
    } cases[] = {
        {"colour texture", "", 0x111},
        {"lookup", "--lookup", 0x111},
        {"clamped", "--clamp", 0x100},
        {"point-sampled lookup", "--lookup --point", 0x011},
        {"clamped and point-sampled", "--point --clamp", 0x000},
    };
    const std::string png = Png("source.png", 8, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string output = mFolder.File("sampled.d3dtx");
        std::filesystem::remove(output);
        const demotools::ToolRun run = Run(std::string(c.mOptions) + " '" + png + "' '" + output + "'");
        ASSERT_EQ(run.mStatus, 0) << run.mErrors;
        const std::string file = mFolder.Read("sampled.d3dtx");
        K7Texture texture;
        ASSERT_EQ(Read(Bytes(file.begin(), file.end()), texture), eMetaOp_Succeed);
        EXPECT_EQ(texture.mSamplerState.mData, c.mWord) << std::hex << texture.mSamplerState.mData;
    }
}

TEST_F(D3dtxBuild, UnknownOptionsAndWrongArgumentCountsAreRefusedAndWriteNothing) {
    const std::string png = Png("source.png", 4, 4);
    const std::string output = "'" + mFolder.File("refused.d3dtx") + "'";
    const struct {
        const char* mName;
        std::string mArguments;
        const char* mMessage;
    } cases[] = {
        {"unknown option", "--lookups '" + png + "' " + output, "unknown option \"--lookups\""},
        {"option alone", "--lookup", "usage: d3dtx-build [--lookup]"},
        {"one file", "--lookup '" + png + "'", "usage: d3dtx-build [--lookup]"},
        {"three files", "--lookup '" + png + "' '" + png + "' " + output, "usage: d3dtx-build [--lookup]"},
        {"lookup that cannot be read", "--lookup '" + mFolder.File("missing.png") + "' " + output, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const demotools::ToolRun run = Run(c.mArguments);
        EXPECT_NE(run.mStatus, 0);
        EXPECT_NE(run.mErrors.find(c.mMessage), std::string::npos) << run.mErrors;
        EXPECT_FALSE(mFolder.Exists("refused.d3dtx")) << "nothing written";
    }
}

TEST_F(D3dtxBuild, HelpDescribesTheOptions) {
    const std::string help = mFolder.File("help.txt");
    ASSERT_EQ(std::system(("'" + std::string(QV_D3DTX_BUILD) + "' --help >'" + help + "'").c_str()), 0);
    const std::string text = mFolder.Read("help.txt");
    EXPECT_NE(text.find("usage: d3dtx-build [--lookup] [--clamp] [--point] <image.png> <output.d3dtx>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("--lookup  a lookup texture"), std::string::npos) << text;
    EXPECT_NE(text.find("linear colour space, a single mip"), std::string::npos) << text;
    EXPECT_NE(text.find("--clamp   clamped in U and V"), std::string::npos) << text;
    EXPECT_NE(text.find("--point   point sampling"), std::string::npos) << text;
}

}  // namespace d3dtxbuild_test
