// K7OcclusionMeshData: the occluder block, its pointers and its stored form.
#include "gameengine/render/gfx/k7occlusionmeshdata.h"

#include <cstring>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/base/renderlog.h"

// Keeps an occluder's x, y and z arrays and its triangle data in one block, with four pointers
// that only alias it. Copying, allocating and loading therefore each end in DerivePointers, which
// checks the vertex count against the block's size. Wherever the block is freed, the pointers and
// the count are reset with it.
K7OcclusionMeshData::~K7OcclusionMeshData() {
    mData.Free();
    mpX = mpY = mpZ = nullptr;
    mpTriangles = nullptr;
    mVertexCount = 0;
}

K7OcclusionMeshData::K7OcclusionMeshData(const K7OcclusionMeshData& other)
    : mData(other.mData),
      mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere),
      mBatches(other.mBatches),
      mVertexCount(other.mVertexCount) {
    DerivePointers();
}

// The bounding box and sphere keep their values.
void K7OcclusionMeshData::Clear() {
    mData.Free();
    mBatches.Clear();
    mpX = mpY = mpZ = nullptr;
    mpTriangles = nullptr;
    mVertexCount = 0;
}

bool K7OcclusionMeshData::Allocate(uint32_t triangles, uint32_t vertices) {
    // Rounds the vertex count up to a multiple of four. For 2 triangles and 5 vertices, v is 8,
    // the block (2 + 8) x 12 = 120 bytes, and triangle data starts at byte 96. The 64-bit
    // arithmetic cannot wrap before the size check.
    const uint64_t v = (uint64_t(vertices) + 3) & ~uint64_t(3);
    const uint64_t bytes = (uint64_t(triangles) + v) * 12;
    if (bytes > 0x7FFFFFFF) return false;
    // Filling a local block first leaves the current mesh untouched if allocation fails.
    BinaryBuffer block;
    if (!block.Allocate(int32_t(bytes), nullptr, 16)) return false;
    if (bytes) std::memset(block.GetData(), 0, size_t(bytes));
    mData.Swap(block);
    mVertexCount = uint32_t(v);
    return DerivePointers();
}

// On failure the pointers keep their previous values, so callers must heed the result.
bool K7OcclusionMeshData::DerivePointers() {
    const uint64_t n = mVertexCount;
    // The coordinate arrays must lie within the block; the triangle data follows them.
    if (n * 12 > uint64_t(mData.GetSize() > 0 ? mData.GetSize() : 0)) return false;
    uint8_t* base = mData.GetData();
    mpX = reinterpret_cast<float*>(base);
    mpY = reinterpret_cast<float*>(base + 4 * n);
    mpZ = reinterpret_cast<float*>(base + 8 * n);
    mpTriangles = base + 12 * n;
    return true;
}

int32_t K7OcclusionMeshData::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                     MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != eMetaOp_Succeed) return result;
    auto* mesh = static_cast<K7OcclusionMeshData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!mesh || !stream || !stream->IsRead()) return result;
    // The count and the block are read separately, so their agreement is checked before the
    // pointers are used.
    if (!mesh->DerivePointers()) {
        RenderLog("occlusion mesh: %u vertices do not fit its %d-byte block; the mesh is not loaded",
                  mesh->mVertexCount, mesh->mData.GetSize());
        return eMetaOp_Fail;
    }
    return result;
}
