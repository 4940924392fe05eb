// The seed corpus of the shader-stream fuzz target: each committed seed is
// the stream written here (QV_WRITE_FUZZ_SEEDS rewrites them).
#include <gtest/gtest.h>

#include "render/rendertest.h"
#include "support/fuzzseeds.h"

namespace shaderstreamseeds_test {

using namespace rendertest;

TEST(ShaderStreamSeeds, CommittedSeedsAreTheStreamsMadeNow) {
    // The same pixel blob goes into two seeds, so the accepted and the refused stream differ only
    // in their resource entries.
    const std::string pixel = GlslBlob(1, R"(
layout(std140, binding = QV_CB(0)) uniform Params { vec4 tint; };
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(location = 0) out vec4 outColor;
void main() { outColor = tint * texture(tex, vec2(0.5)); }
)",
                                       "#qvsampler 0 0\n");
    const std::string vertex = GlslBlob(0, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)");
    // Each seed starts with one byte equal to the stage number given to ShaderStream: 1, 0, 3 and
    // 1 again. The count-and-character string constructor matters for the vertex seed, because a
    // literal holding only a zero byte would convert to an empty string and lose it.
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"pixel.bin", std::string(1, '\1') + ShaderStream(1, {{0, 4, 0}, {30, 0, 0, 0}}, pixel)},
        {"vertex.bin", std::string(1, '\0') + ShaderStream(0, {{1, 16, 1}}, vertex, 1)},
        {"compute.bin",
         std::string(1, '\3') + ShaderStream(3, {{140, 0, 7, kGFXNoSlot, 1}}, GlslBlob(3, "void main() {}"))},
        {"refused.bin", std::string(1, '\1') + ShaderStream(1, {{30, 0, 200}}, pixel)},
    };
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzz", s.mName, s.mBytes);
}

}  // namespace shaderstreamseeds_test
