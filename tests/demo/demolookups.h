// The render utility's lookup textures as the demo archive holds them, read
// in a file of their own: the render headers cannot share a translation unit
// with the chore headers the content test includes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demolookups {

// A stored texture's description and the bytes of its regions in file
// order (for a single-mip 2D texture, its texels at the stored pitch).
struct Stored {
    bool mbRead = false;  // the archive holds it and the texture reader took it
    uint32_t mWidth = 0, mHeight = 0, mDepth = 0, mArraySize = 0, mMips = 0;
    int32_t mFormat = -1, mGamma = -1, mLayout = -1, mType = -1;
    int32_t mRegions = 0, mPitch = 0;
    uint32_t mSamplerWord = 0;  // the stored sampler state
    std::vector<uint8_t> mData;
};

// The stored values the lookups are checked against: format RGBA8, linear
// gamma, layout 2D, texture type lookup.
extern const int32_t kFormatRGBA8, kGammaLinear, kLayout2D, kTypeLookup;

// Mounts build/demo's archive and reads the file `name` from it through the
// texture reader (no device: nothing streams).
Stored ReadFromDemoArchive(const char* dataFolder, const char* name);

}  // namespace demolookups
