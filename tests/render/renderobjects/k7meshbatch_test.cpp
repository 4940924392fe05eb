// A mesh batch's stored form: its box without a block of its own (a sphere,
// which has no such flag, keeps its block), golden stream file bytes with
// the layout records of the batch and the records it holds.
#include <gtest/gtest.h>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "support/goldenstream.h"

namespace k7meshbatch_test {

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::U32;
using golden::U64;

// Fills a batch with known values, compares its written file with bytes assembled by hand, then
// reads those bytes into a second batch and writes that out again. The expected section follows
// the stored order: box, sphere, counts, texture indices, material index and adjacency start, 96
// bytes in all. A change to a member's order, size or block flag alters these bytes.
TEST(K7MeshBatchLayout, TheBoxIsStoredWithoutABlockOfItsOwn) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    K7MeshBatch batch;
    batch.mBoundingBox.mMin = Vector3(1, 2, 3);
    batch.mBoundingBox.mMax = Vector3(4, 5, 6);
    batch.mBoundingSphere.mCenter = Vector3(2.5f, 3.5f, 4.5f);
    batch.mBoundingSphere.mRadius = 3.0f;
    batch.mBatchUsage = Flags(0x5);
    // Consecutive values make any two of these six fields swapped in the stream visible.
    batch.mMinVertIndex = 1;
    batch.mMaxVertIndex = 2;
    batch.mBaseIndex = 3;
    batch.mStartIndex = 4;
    batch.mNumPrimitives = 5;
    batch.mNumIndices = 6;
    batch.mTextureIndices.mIndex[0] = 0;
    batch.mMaterialIndex = 1;
    batch.mAdjacencyStartIndex = 8;

    const Bytes box = Join({F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)});  // no block
    // The block's length word counts itself: 4 + 4 floats of 4 bytes = 20.
    const Bytes sphere = Join({U32(20), F32(2.5f), F32(3.5f), F32(4.5f), F32(3.0f)});
    const Bytes counts = Join({U32(5), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6)});
    // Again the length includes its own word: 4 + 3 * 4 = 16.
    const Bytes textures = Join({U32(16), U32(0), U32(0), U32(0xFFFFFFFFu)});  // slot 0 holds texture 0
    const Bytes section = Join({box, sphere, counts, textures, U32(1), U32(8)});
    // The 4 before the hash pairs is their count, one pair for each layout record.
    const Bytes file = Join({U32(0x4D535636), U32(uint32_t(section.size())), U32(0), U32(0), U32(4),
                             U64(0x87604186F3B1B2DAull), U32(0xB7ABB757), U64(0x75D9082D642E1791ull),
                             U32(0xB6794654), U64(0x852A87571E57CCF8ull), U32(0x522D04F4),
                             U64(0x84283CB979D71641ull), U32(0x0527D6BF), section});
    MetaClassDescription* type = GetMetaClassDescription<K7MeshBatch>();
    EXPECT_EQ(golden::ObjectFile(&batch, type), file);

    K7MeshBatch read;
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, file));
    ASSERT_EQ(Meta::PerformOperation(&read, type, nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_EQ(read.mBoundingBox.mMin, Vector3(1, 2, 3));
    EXPECT_EQ(read.mBoundingBox.mMax, Vector3(4, 5, 6));
    EXPECT_EQ(read.mBoundingSphere.mRadius, 3.0f);
    EXPECT_EQ(read.mNumIndices, 6u);
    EXPECT_EQ(read.mAdjacencyStartIndex, 8u);
    // Writing the read batch again covers the stored fields not checked one by one above, such as
    // the usage flags and texture indices.
    EXPECT_EQ(golden::ObjectFile(&read, type), file);
}

}  // namespace k7meshbatch_test
