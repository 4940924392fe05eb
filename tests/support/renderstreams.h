// Inputs of the render back end for test and benchmark programs: the byte
// streams its CreateShader reads (the binding table, then the device's code,
// here a GLSL blob for the GPU layer) and the simplest vertex input.
// Header-only and free of the test framework, so that any program can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"

namespace renderstreams {

// One binding entry of a shader stream.
struct StreamEntry {
    uint16_t mId;
    uint16_t mSize;
    uint8_t mA;
    uint8_t mB = kGFXNoSlot;
    uint8_t mC = 0;
};

template <class T>
void Put(std::string* out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out->push_back(char(uint8_t(uint64_t(v) >> (8 * i))));
}

// The stream bytes CreateShader reads; the code follows the table as given.
inline std::string ShaderStream(int32_t stage, const std::vector<StreamEntry>& entries,
                                const std::string& code, uint64_t vertexInputMask = 0) {
    std::string s;
    Put(&s, uint32_t(entries.size()));
    Put(&s, uint32_t(code.size()));
    if (stage == 0) Put(&s, vertexInputMask);
    for (const StreamEntry& e : entries) {
        Put(&s, e.mId);
        Put(&s, e.mSize);
        Put(&s, e.mA);
        Put(&s, e.mB);
        Put(&s, e.mC);
    }
    return s + code;
}

inline const char* StageWord(int32_t stage) {
    switch (stage) {
        case 0:
            return "vertex";
        case 1:
            return "pixel";
        case 3:
            return "compute";
        default:
            return "geometry";
    }
}

// A GLSL blob for the GPU layer: "#qvglsl <stage> 450", the directives, the source.
inline std::string GlslBlob(int32_t stage, const std::string& source, const std::string& directives = "") {
    return std::string("#qvglsl ") + StageWord(stage) + " 450\n" + directives + source;
}

// A pixel shader writing the first vec4 of constant buffer 0 (binding entry {0, 4, 0}).
inline constexpr char kSolidColorPixel[] = R"(
layout(std140, binding = QV_CB(0)) uniform Params { vec4 color; };
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

// The back end's shader object for a stream of the entries and the GLSL; null when refused.
inline GFXPlatformShader_DX11* CreateShader(int32_t stage, const std::vector<StreamEntry>& entries,
                                            const std::string& glsl, uint64_t vertexInputMask = 0,
                                            const std::string& directives = "") {
    const std::string stream =
        ShaderStream(stage, entries, GlslBlob(stage, glsl, directives), vertexInputMask);
    GFXPlatformShaderParams p;
    p.mStage = stage;
    p.mpData = stream.data();
    p.mSize = uint32_t(stream.size());
    return GFXPlatformContext_DX11::CreateShader(p);
}

// A vertex state's description over float2 positions in `buffer` (POSITION 0, stride 8).
inline GFXPlatformVertexStateParams PositionStateParams(GFXPlatformShader_DX11* vs,
                                                        GFXPlatformBuffer_DX11* buffer,
                                                        GFXPlatformBuffer_DX11* indices = nullptr) {
    GFXPlatformVertexStateParams p;
    p.mpVertexShader = vs;
    p.mBufferCount = 1;
    p.mVertexBuffers[0].mpBuffer = buffer;
    p.mVertexBuffers[0].mStride = 8;
    p.mAttributeCount = 1;
    p.mAttributes[0].mAttribute = 0;
    p.mAttributes[0].mFormat = eGFXPlatformFormat_F32x2;
    p.mpIndexBuffer = indices;
    p.mIndexFormat = eGFXPlatformFormat_U16;
    return p;
}

}  // namespace renderstreams
