// Reading the engine's GLSL shader blobs: the header line, sampler pairs, and every malformed form.
#include <gtest/gtest.h>

#include "platform/gpu/shaderblob.h"

namespace {

using namespace gpu;

TEST(GpuBlob, ReadsHeaderAndSamplerPairs) {
    // The first line ends in \r\n and the last has no newline at all. The expected source shows
    // that the \r is dropped and a final newline is added.
    std::string text = "#qvglsl pixel 450\r\n#qvsampler 3 1\n#qvsampler 4 1\nvoid main() {}";
    ShaderBlob blob;
    std::string why;
    // The extra byte is the string's terminating NUL. One at the very end is accepted, while the
    // NulInside case below shows that one in the middle is refused.
    ASSERT_TRUE(ParseShaderBlob(text.data(), text.size() + 1, Stage::Pixel, &blob, &why)) << why;
    EXPECT_EQ(blob.stage, Stage::Pixel);
    EXPECT_EQ(blob.version, 450u);
    ASSERT_EQ(blob.samplers.size(), 2u);
    EXPECT_EQ(blob.samplers[0].textureSlot, 3u);
    EXPECT_EQ(blob.samplers[0].samplerSlot, 1u);
    // The header and directive lines stay as empty lines so that line numbers match.
    EXPECT_EQ(blob.source, "\n\n\nvoid main() {}\n");
}

// One refused blob. The name becomes part of the test's name, where gtest allows letters, digits
// and underscores.
struct BadBlob {
    const char* name;
    // A std::string rather than a char pointer, so that the text can hold NUL bytes.
    std::string text;
    // The stage the caller asks for, which may differ from the one in the header, as in
    // OtherStage.
    Stage stage;
    const char* reason;
};

class GpuBlobBad : public ::testing::TestWithParam<BadBlob> {};

TEST_P(GpuBlobBad, IsRefusedWithReason) {
    const BadBlob& b = GetParam();
    ShaderBlob blob;
    std::string why;
    EXPECT_FALSE(ParseShaderBlob(b.text.data(), b.text.size(), b.stage, &blob, &why));
    // Looks for a part of the message, so the wording around it may change.
    EXPECT_NE(why.find(b.reason), std::string::npos) << "reason was: " << why;
}

// Texts with raw bytes pass their length: in NulInside the header line takes 18 bytes and
// "void\0main" 9, so 27 in all, where a plain C string would stop at the NUL. TooLarge adds 5 MiB
// of blanks to pass the 4 MiB limit.
INSTANTIATE_TEST_SUITE_P(
    Malformed, GpuBlobBad,
    ::testing::Values(
        BadBlob{"Empty", "", Stage::Pixel, "empty"},
        BadBlob{"OtherKind", std::string("DXBC\x12\x34\x56\x78", 8), Stage::Pixel,
                "not GLSL for this engine"},
        BadBlob{"HeaderOnlyMagic", "#qvglsl\nvoid main(){}", Stage::Pixel,
                "must be \"#qvglsl <stage> <version>\""},
        BadBlob{"UnknownStage", "#qvglsl hull 450\n", Stage::Pixel, "unknown stage \"hull\""},
        BadBlob{"OtherStage", "#qvglsl vertex 450\n", Stage::Pixel, "is a vertex shader, not a pixel shader"},
        BadBlob{"OldVersion", "#qvglsl pixel 330\n", Stage::Pixel, "GLSL version \"330\""},
        BadBlob{"VersionNotNumber", "#qvglsl pixel 45x\n", Stage::Pixel, "GLSL version"},
        BadBlob{"SamplerSlotRange", "#qvglsl pixel 450\n#qvsampler 200 0\n", Stage::Pixel,
                "#qvsampler <texture slot"},
        BadBlob{"SamplerArity", "#qvglsl pixel 450\n#qvsampler 2\n", Stage::Pixel,
                "#qvsampler <texture slot"},
        BadBlob{"TwoSamplersOneTexture", "#qvglsl pixel 450\n#qvsampler 2 0\n#qvsampler 2 1\n", Stage::Pixel,
                "second sampler"},
        BadBlob{"UnknownDirective", "#qvglsl pixel 450\n#qvfoo 1\n", Stage::Pixel, "line 2"},
        BadBlob{"LateDirective", "#qvglsl pixel 450\nvoid main(){}\n#qvsampler 0 0\n", Stage::Pixel,
                "directives follow the header line"},
        BadBlob{"OwnVersionLine", "#qvglsl pixel 450\n#version 450\n", Stage::Pixel, "#version line"},
        BadBlob{"NulInside", std::string("#qvglsl pixel 450\nvoid\0main", 27), Stage::Pixel, "NUL bytes"},
        BadBlob{"TooLarge", "#qvglsl pixel 450\n" + std::string(5u << 20, ' '), Stage::Pixel,
                "larger than 4 MiB"}),
    [](const ::testing::TestParamInfo<BadBlob>& info) { return std::string(info.param.name); });

}  // namespace
