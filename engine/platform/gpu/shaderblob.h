// GPU layer: reading the engine's GLSL shader blobs (header line, sampler pairs, source).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/types.h"

namespace gpu {

// Longest blob the layer accepts.
constexpr size_t kMaxShaderBlobBytes = 4u << 20;

struct ShaderSamplerPair {
    uint32_t textureSlot;
    uint32_t samplerSlot;
};

struct ShaderBlob {
    Stage stage = Stage::Vertex;
    uint32_t version = 0;
    std::vector<ShaderSamplerPair> samplers;
    // The GLSL with the layer's directive lines left empty, so that line n of the
    // source is line n of the blob.
    std::string source;
};

// Reads a blob meant for `stage`. False with the reason in *error for anything
// that is not such a blob.
bool ParseShaderBlob(const void* code, size_t size, Stage stage, ShaderBlob* blob, std::string* error);

}  // namespace gpu
