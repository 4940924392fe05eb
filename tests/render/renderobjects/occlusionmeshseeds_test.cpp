// The occlusion-mesh fuzz target's seed streams, made here and kept in
// tests/data/render/fuzzocclusionmesh (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them): a mesh with batches, an empty one, and one whose vertex
// count its data cannot hold, which fails the load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace occlusionmeshseeds_test {

std::string Stored(uint32_t triangles, uint32_t vertices, uint32_t storedCount, int32_t* result = nullptr) {
    K7OcclusionMeshData m;
    if (triangles || vertices) {
        EXPECT_TRUE(m.Allocate(triangles, vertices));
    }
    for (int32_t i = 0; i < m.mData.mDataSize; ++i)
        m.mData.mpData[i] = uint8_t(i * 7 + 3);
    K7OcclusionMeshBatch batch;
    batch.mNumTriangles = triangles;
    m.mBatches.PushBack(batch);
    m.mVertexCount = storedCount;
    m.mBoundingSphere.mRadius = 2.0f;
    MemoryMetaStream w;
    EXPECT_EQ(Perform(m, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes file = BuildStreamBytes(w.GetBytes(), {}, {});
    if (result) {
        K7OcclusionMeshData back;
        MemoryMetaStream r(w.GetBytes());
        *result = Perform(back, MetaOperation_Serialize, &r);
        EXPECT_EQ(back.mpX, nullptr);
    }
    return std::string(file.begin(), file.end());
}

TEST(OcclusionMeshSeeds, CommittedSeedsAreTheStreamsMadeNow) {
    Meta::RegisterEngineTypes();
    int32_t tooMany = eMetaOp_Succeed;
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"mesh.bin", Stored(2, 5, 8)},
        {"empty.bin", Stored(0, 0, 0)},
        {"toomany.bin", Stored(2, 5, 11, &tooMany)},
    };
    EXPECT_EQ(tooMany, eMetaOp_Fail) << "12 x 11 bytes are more than the 120 stored";
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzzocclusionmesh", s.mName, s.mBytes);
}

}  // namespace occlusionmeshseeds_test
