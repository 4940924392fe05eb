// K7OcclusionMeshData: the simplified occluder geometry a mesh may carry for
// occlusion culling (its X, Y and Z coordinate arrays and triangle data in
// one block), and K7OcclusionMeshBatch, a run of its triangles.
#pragma once

#include <cstdint>

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class MetaClassDescription;
struct MetaMemberDescription;

class K7OcclusionMeshBatch {
public:
    Flags mFlags;
    uint32_t mStartIndex = 0;
    uint32_t mNumTriangles = 0;
};

// For n = mVertexCount the block holds n floats of X, n of Y, n of Z, then
// the triangle data; the four pointers into it are rebuilt after every read
// and never stored.
class K7OcclusionMeshData {
public:
    K7OcclusionMeshData() = default;
    ~K7OcclusionMeshData();
    K7OcclusionMeshData(const K7OcclusionMeshData& other);
    K7OcclusionMeshData& operator=(const K7OcclusionMeshData&) = delete;

    // The block goes, the batches are emptied (their storage kept), the pointers and the count cleared.
    // Specified with no engine user named.
    void Clear();
    // A zeroed block for t triangles and v vertices (v rounded up to a
    // multiple of 4); false, the record unchanged, when it cannot be had.
    // Specified with no engine user named.
    bool Allocate(uint32_t triangles, uint32_t vertices);
    // The pointers from mVertexCount; false, the pointers untouched, when the
    // block cannot hold the three coordinate arrays.
    bool DerivePointers();

    // The default member serializer; after a read the pointers are derived
    // again, and a vertex count the block cannot hold fails the read.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);

    BinaryBuffer mData;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    DCArray<K7OcclusionMeshBatch> mBatches;
    uint32_t mVertexCount = 0;

    float* mpX = nullptr;
    float* mpY = nullptr;
    float* mpZ = nullptr;
    uint8_t* mpTriangles = nullptr;
};

QV_META_TYPE_NAME(K7OcclusionMeshBatch, "class K7OcclusionMeshBatch");
QV_META_DECLARE_TYPE(K7OcclusionMeshBatch);
// Instantiated by the area's layout tables (tools/metagen/tables/render/occlusion.table).
QV_DECLARE_CONTAINER(DCArray<K7OcclusionMeshBatch>);
QV_META_TYPE_NAME(K7OcclusionMeshData, "class K7OcclusionMeshData");
QV_META_DECLARE_TYPE(K7OcclusionMeshData);
