// The shader package builder of the pack tool: a JSON manifest of shaders
// (GLSL files) and programs (effect type, features, qualities, variants,
// passes, sampler overrides) made into a "*.k7fxpack" for this platform.
//
// In the GLSL, "QV_PARAMETER_BLOCK(<parameter buffer>, <slot>);" on a line of
// its own becomes the std140 block of that parameter buffer with every
// member at its table offset (and the words the engine's own code fills that
// no member names, such as BufferLightCin's sLightCinShadowSlot, by their
// names) ("QV_PARAMETER_BLOCK(<material block>, <slot>,
// <words>);" for BufferMaterialBase and BufferMaterialMain, which each
// material sizes: one vec4 array "<block>Data" over the words); textures are declared
// "layout(binding = QV_SRV(<slot>)) uniform <sampler type> <texture parameter>;"
// and vertex inputs with the QV_IN_ macros. Buffer parameters are read as
// "layout(binding = QV_SRV(<slot>)) uniform samplerBuffer <parameter>;" (typed
// views) or "layout(std430, binding = QV_SRV_BUFFER(<slot>)) readonly buffer
// <parameter> { ... };" (raw and structured views), and written (pixel and
// compute stages) through "layout(std430, binding = QV_UAV_BUFFER(<slot>))
// buffer <parameter> { ... };" or "layout(<format>, binding = QV_UAV(<slot>))
// uniform <image type> <parameter>;". Each shader's binding entries,
// parameter mask and vertex-input mask follow from those declarations, read
// only from the lines the shader's defines keep (#ifdef, #ifndef, #if and
// #elif over defined(NAME), #else, #endif). A shader's defines are its own
// and the macros of its program's features that its source names (so the
// programs of features a shader never tests share its stream), and the
// quality's. A compute pass names its shader and its "groupSize", the
// shader's local size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The effect tables must be initialised (InitializeEffectFeatures).
bool BuildShaderPackageFromJson(const std::string& manifest, const std::string& baseDir,
                                std::vector<uint8_t>* package, std::string* error);
// One shader stage's GLSL made into the byte stream CreateShader reads.
bool BuildShaderStream(int32_t stage, const std::string& source, const std::vector<std::string>& defines,
                       std::vector<uint8_t>* stream, uint32_t parameterMask[5], std::string* error);
// A text listing of a package: its header, shaders and programs by effect name.
bool ListShaderPackage(const std::vector<uint8_t>& package, std::string* listing, std::string* error);
