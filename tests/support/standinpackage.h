// A shader package of stand-in programs for test and benchmark programs:
// every program one pass of a position vertex shader and the solid-colour
// pixel shader (its colour in buffer 0). Header-only and free of the test
// framework, like the shader streams it is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "support/renderstreams.h"

namespace renderstreams {

inline constexpr char kPositionVertex[] = R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";

// One program of the package, by the key the effect cache files it under.
struct StandInProgram {
    uint32_t mType = 0;
    K7EffectFeatures mFeatures;
    uint64_t mUserValue = 0;
    uint32_t mQuality = 0;
};

// The package's bytes, for the platform code 196 of the GPU layer.
inline std::vector<uint8_t> StandInPackage(const std::vector<StandInProgram>& programs) {
    const std::string vs = ShaderStream(0, {}, GlslBlob(0, kPositionVertex), 1);
    const std::string ps = ShaderStream(1, {{0, 4, 0}}, GlslBlob(1, kSolidColorPixel));
    K7ShaderPackageShader v, p;
    v.mStage = eEffectShader_Vertex;
    p.mStage = eEffectShader_Pixel;
    p.mMask.Set(0);
    std::vector<K7ShaderPackageProgram> records;
    for (const StandInProgram& program : programs) {
        K7ShaderPackageProgram record;
        record.mType = program.mType;
        record.mFeatures = program.mFeatures;
        record.mUserValue = program.mUserValue;
        record.mQuality = program.mQuality;
        K7ShaderPackagePass pass;
        pass.mShaders[0] = 0;
        pass.mShaders[1] = 1;
        pass.mShaders[2] = kShaderPackageNoShader;
        record.mPasses = {pass};
        records.push_back(record);
    }
    return WriteShaderPackage(196, {v, p},
                              {std::vector<uint8_t>(vs.begin(), vs.end()), std::vector<uint8_t>(ps.begin(), ps.end())},
                              records);
}

}  // namespace renderstreams
