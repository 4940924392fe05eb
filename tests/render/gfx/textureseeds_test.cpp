// The texture fuzz target's seed files, written by the engine and kept in
// tests/data/render/fuzztexture (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite
// them): small 2D, block-compressed, cube and array textures, and one
// whose last region claims more bytes than the file holds.
#include <gtest/gtest.h>

#include <string>

#include "support/fuzzseeds.h"
#include "render/texturetest.h"

namespace textureseeds_test {

using namespace texturetest;

class TextureSeeds : public TextureTest {};

std::string Seed(const K7Texture::CreateParams& p, int32_t lastRegionSize = -1) {
    K7Texture t;
    if (!MakeFilled(t, p)) {
        ADD_FAILURE() << "the texture was not made";
        return {};
    }
    Written w = Write(t);
    EXPECT_EQ(w.mResult, eMetaOp_Succeed);
    if (lastRegionSize >= 0) {
        // The region headers end the members; the last one's data size is its fourth word.
        if (w.mMembers.size() < 24) {
            ADD_FAILURE() << "the members take " << w.mMembers.size() << " bytes";
            return {};
        }
        SetWord(w.mMembers, w.mMembers.size() - 24 + 12, lastRegionSize);
    }
    const Bytes file = w.File();
    return std::string(file.begin(), file.end());
}

TEST_F(TextureSeeds, CommittedSeedsAreTheTexturesWrittenNow) {
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"rgba8.d3dtx", Seed(Params(eSurface_RGBA8, 8, 4))},
        {"r8odd.d3dtx", Seed(Params(eSurface_R8, 5, 3))},
        {"bc1.d3dtx", Seed(Params(eSurface_DXT1, 8, 8))},
        {"cube.d3dtx", Seed(Params(eSurface_RGBA8, 4, 4, 0, eTextureLayout_Cube))},
        {"array.d3dtx", Seed(Params(eSurface_RGBA8, 4, 4, 2, eTextureLayout_2DArray, 3))},
        {"short.d3dtx", Seed(Params(eSurface_RGBA8, 4, 4), 4096)},
    };
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzztexture", s.mName, s.mBytes);
}

}  // namespace textureseeds_test
