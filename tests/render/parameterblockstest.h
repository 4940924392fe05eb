// Test support for the constant-block fillers: member words found by name in
// the parameter table, so every check also holds the fillers to the offsets
// the shaders read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/render/gfx/k7effectparametertable.h"

namespace parameterblockstest {

// The first word of member `name` of parameter buffer `parameter`.
inline uint32_t Offset(uint32_t parameter, const char* name) {
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i) {
        const K7EffectParameterMember& m = K7EffectParameterTable::GetMember(i);
        if (m.mpName && m.mParameter == parameter && !std::strcmp(m.mpName, name)) return m.mOffset;
    }
    ADD_FAILURE() << "no member " << name << " in buffer " << parameter;
    return 0;
}

// A block of the buffer's size, every word set to a marker so that words a
// filler leaves alone stay recognisable.
class Block {
public:
    static constexpr uint32_t kMarker = 0x7FA5A5A5u;  // a NaN no formula yields

    explicit Block(uint32_t parameter, uint32_t words = 0) : mParameter(parameter) {
        const uint32_t n = words ? words : K7EffectParameterTable::GetEntry(parameter).mSize;
        mWords.assign(n, kMarker);
    }
    float* data() { return reinterpret_cast<float*>(mWords.data()); }
    uint32_t* words() { return mWords.data(); }
    size_t size() const { return mWords.size(); }

    float F(const char* name, uint32_t k = 0) const {
        float v;
        std::memcpy(&v, &mWords[Offset(mParameter, name) + k], 4);
        return v;
    }
    uint32_t U(const char* name, uint32_t k = 0) const { return mWords[Offset(mParameter, name) + k]; }
    int32_t I(const char* name, uint32_t k = 0) const { return int32_t(U(name, k)); }
    bool Untouched(uint32_t word) const { return mWords[word] == kMarker; }

private:
    uint32_t mParameter;
    std::vector<uint32_t> mWords;
};

inline uint32_t Bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

}  // namespace parameterblockstest
