// The stored records of textures: the toon gradient regions a texture
// carries and the headers of its streamed data. K7Texture (render area)
// names them as its own (K7Texture::StreamHeader is
// K7TextureRecords::StreamHeader); their descriptions come from the meta
// layout tables (tools/metagen/tables/meta/records.table). Kept apart from
// recordcatalogue.h so that the render area can include them next to its
// own render-state blocks.
#pragma once

#include <cstdint>

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

struct K7ToonGradientRegion {
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSize = 0.0f;
    float mGradientSize = 0.0f;
};

namespace K7TextureRecords {

// What a texture's stream holds: the region headers, the auxiliary records
// and the bytes of all regions.
struct StreamHeader {
    int32_t mRegionCount = 0;
    int32_t mAuxDataCount = 0;
    int32_t mTotalDataSize = 0;
};

// One face and mip run of a texture's data. A stored mip count of 0 means 1
// and a stored slice pitch of 0 means the data size (the texture reader's).
struct RegionStreamHeader {
    int32_t mFaceIndex = 0;
    int32_t mMipIndex = 0;
    int32_t mMipCount = 1;
    int32_t mDataSize = 0;
    int32_t mPitch = 0;
    int32_t mSlicePitch = 0;
};

// Tagged extra data of a texture.
struct AuxiliaryData {
    Symbol mType;
    BinaryBuffer mData;
};

}  // namespace K7TextureRecords

QV_META_TYPE_NAME(K7ToonGradientRegion, "struct K7ToonGradientRegion");
QV_META_TYPE_NAME(K7TextureRecords::StreamHeader, "struct K7Texture::StreamHeader");
QV_META_TYPE_NAME(K7TextureRecords::RegionStreamHeader, "struct K7Texture::RegionStreamHeader");
QV_META_TYPE_NAME(K7TextureRecords::AuxiliaryData, "struct K7Texture::AuxiliaryData");

QV_META_DECLARE_TYPE(K7ToonGradientRegion);
QV_META_DECLARE_TYPE(K7TextureRecords::StreamHeader);
QV_META_DECLARE_TYPE(K7TextureRecords::RegionStreamHeader);
QV_META_DECLARE_TYPE(K7TextureRecords::AuxiliaryData);

// Compiled with the record tables.
QV_DECLARE_CONTAINER(DCArray<K7ToonGradientRegion>);
QV_DECLARE_CONTAINER(DCArray<K7TextureRecords::RegionStreamHeader>);
