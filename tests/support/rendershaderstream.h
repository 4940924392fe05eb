// The byte streams the render back end's CreateShader reads, written for test
// and benchmark programs: the binding table, then the device's code (here a
// GLSL blob for the GPU layer). Header-only, so that any program can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"

namespace rendershaderstream {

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

}  // namespace rendershaderstream
