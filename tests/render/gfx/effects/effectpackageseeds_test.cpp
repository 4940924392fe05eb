// The seed corpus of the effect-package fuzz target: each committed seed is
// the package written here (QV_WRITE_FUZZ_SEEDS rewrites them): programs of
// one and two passes, a program at another quality, one whose pixel shader
// cannot be read, one refused for its effect type, a package cut short, and
// a compute program over the builder's stream of a shader that reads a raw
// buffer and writes another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "render/rendertest.h"
#include "support/fuzzseeds.h"

namespace effectpackageseeds_test {

using namespace rendertest;

// Builds small shader packages in memory and compares each with its seed file through
// ExpectCommittedSeed. Pass and Program describe what a package contains, and Package and
// ComputePackage add the shader streams and have WriteShaderPackage produce the bytes. The
// comparison is exact, so a change to the package writer, the stream builders or the shader
// sources used here changes the seeds too.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The arguments are positions in the package's shader list, not shader ids. The third slot is
// marked as holding no shader.
K7ShaderPackagePass Pass(uint32_t vs, uint32_t ps) {
    K7ShaderPackagePass p;
    p.mShaders[0] = vs;
    p.mShaders[1] = ps;
    p.mShaders[2] = kShaderPackageNoShader;
    return p;
}

// A negative feature means none, so the default of -1 leaves the feature set empty instead of
// setting a bit.
K7ShaderPackageProgram Program(uint32_t type, uint32_t quality, std::vector<K7ShaderPackagePass> passes,
                               int feature = -1) {
    K7ShaderPackageProgram p;
    p.mType = type;
    p.mQuality = quality;
    if (feature >= 0) p.mFeatures.Set(feature);
    p.mPasses = std::move(passes);
    return p;
}

std::string Package(std::vector<K7ShaderPackageProgram> programs, bool readablePixel = true) {
    K7ShaderPackageShader vs, ps;
    vs.mStage = eEffectShader_Vertex;
    ps.mStage = eEffectShader_Pixel;
    ps.mMask.Set(0);
    // The streams stand in the same order as the shader records {vs, ps} handed to the writer,
    // which is why passes use 0 for the vertex and 1 for the pixel shader.
    const std::vector<std::vector<uint8_t>> code = {
        Bytes(ShaderStream(0, {}, GlslBlob(0, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)"),
                           1)),
        readablePixel ? Bytes(ShaderStream(1, {{0, 4, 0}}, GlslBlob(1, kSolidColorPixel)))
                      : std::vector<uint8_t>{1, 2, 3}};
    const std::vector<uint8_t> bytes = WriteShaderPackage(196, {vs, ps}, code, programs);
    return std::string(bytes.begin(), bytes.end());
}

std::string ComputePackage() {
    // The test has no fixture to fill the feature tables, so that happens here unless it was done
    // earlier.
    if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    K7ShaderPackageShader cs;
    cs.mStage = eEffectShader_Compute;
    std::vector<uint8_t> stream;
    std::string error;
    // The call fills both the stream and the parameter mask of cs, so the package can be written
    // only afterwards. EXPECT is used because an ASSERT cannot leave a function that returns a
    // value.
    EXPECT_TRUE(BuildShaderStream(
        3,
        "layout(local_size_x = 64) in;\n"
        "layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer sBufferInput0 { uint inWords[]; };\n"
        "layout(std430, binding = QV_UAV_BUFFER(0)) writeonly buffer sBufferOutput0 { uint outWords[]; };\n"
        "void main() { outWords[gl_GlobalInvocationID.x] = inWords[gl_GlobalInvocationID.x]; }\n",
        {}, &stream, cs.mMask.mWords, &error))
        << error;
    K7ShaderPackagePass pass;
    pass.mShaders[0] = 0;
    // The group size repeats the shader's layout: 64 in x, and 1 in y and z, which GLSL assumes
    // when they are not given.
    pass.mGroupSize[0] = 64;
    pass.mGroupSize[1] = pass.mGroupSize[2] = 1;
    const std::vector<uint8_t> bytes = WriteShaderPackage(196, {cs}, {stream}, {Program(171, 0, {pass})});
    return std::string(bytes.begin(), bytes.end());
}

TEST(EffectPackageSeeds, CommittedSeedsAreThePackagesWrittenNow) {
    // Kept in a variable because it is used twice: whole as the first seed, and cut to half its
    // length as another.
    const std::string two = Package({Program(8, 0, {Pass(0, 1)}), Program(1, 0, {Pass(0, 1), Pass(0, 1)})});
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"programs.bin", two},
        {"quality.bin", Package({Program(8, 1, {Pass(0, 1)}), Program(8, 0, {Pass(0, 1)})})},
        {"unreadable.bin", Package({Program(8, 0, {Pass(0, 1)})}, false)},
        {"refusedtype.bin", Package({Program(219, 0, {Pass(0, 1)})})},
        {"cut.bin", two.substr(0, two.size() / 2)},
        {"compute.bin", ComputePackage()},
    };
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzzeffectpackage", s.mName, s.mBytes);
}

}  // namespace effectpackageseeds_test
