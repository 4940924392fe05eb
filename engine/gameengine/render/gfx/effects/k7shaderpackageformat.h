// The shader package format ("*.k7fxpack"): a 20-byte header, 32-byte shader
// records, program records with their sampler overrides and passes, then
// the shaders' byte code. All integers little-endian. The reader checks the
// whole table before anything is taken from it; the writer is the pack
// builder's and the tests'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

constexpr uint32_t kShaderPackageHeaderBytes = 20;
constexpr uint32_t kShaderPackageShaderBytes = 32;
// type, features, user value, quality, pass and override counts, padding.
constexpr uint32_t kShaderPackageProgramFixedBytes = 40;
constexpr uint32_t kShaderPackageNoShader = 0xFFFFFFFFu;

struct K7ShaderPackageShader {
    uint32_t mStage = 0;
    K7EffectParameterMask mMask;
    uint32_t mByteCodeOffset = 0;  // from the start of the package
    uint32_t mByteCodeSize = 0;
};

// A graphics pass uses the state blocks and the three shader indices; a
// compute pass the group size and the first index.
struct K7ShaderPackagePass {
    K7RenderStateBlock mStateValue;
    K7RenderStateBlock mStateMask;
    uint32_t mShaders[3] = {kShaderPackageNoShader, kShaderPackageNoShader, kShaderPackageNoShader};
    uint32_t mGroupSize[3] = {0, 0, 0};
};

struct K7ShaderPackageProgram {
    uint32_t mType = 0;
    K7EffectFeatures mFeatures;
    uint64_t mUserValue = 0;
    uint32_t mQuality = 0;
    std::vector<K7SamplerOverride> mSamplerOverrides;
    std::vector<K7ShaderPackagePass> mPasses;
};

struct K7ShaderPackageTables {
    uint32_t mPlatformCode = 0;
    uint32_t mTableEnd = 0;
    std::vector<K7ShaderPackageShader> mShaders;
    std::vector<K7ShaderPackageProgram> mPrograms;
};

// The three counts and the table end of a header; false when the magic is wrong.
bool ReadShaderPackageHeader(const uint8_t header[kShaderPackageHeaderBytes], uint32_t* platformCode,
                             uint32_t* programCount, uint32_t* shaderCount, uint32_t* tableEnd);
// Reads the table (the bytes [20, table end) of a package of `packageSize`
// bytes). False, with the reason, for a table that would have the loader
// read past it or past the package, name parameters or effect types that do
// not exist, or give counts beyond their byte fields.
bool ParseShaderPackageTables(const uint8_t header[kShaderPackageHeaderBytes], const uint8_t* table,
                              size_t tableSize, uint64_t packageSize, K7ShaderPackageTables* out,
                              std::string* why);
// A whole package: the byte code of shader i is `byteCode[i]`; the shader
// records' offsets and sizes are filled here.
std::vector<uint8_t> WriteShaderPackage(uint32_t platformCode, std::vector<K7ShaderPackageShader> shaders,
                                        const std::vector<std::vector<uint8_t>>& byteCode,
                                        const std::vector<K7ShaderPackageProgram>& programs);
