// The probe fuzz target's seed streams, made here and kept in
// tests/data/render/fuzzlightprobe (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them): layouts 3, 4, 5 and 6 of a small probe set, and a layout-6
// file whose level is cut short, which fails the load.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/tetrahedrallattice.h"

namespace lightprobeseeds_test {

// The members as `version` stores them, then `levels` flagged levels (none
// flagged: layout 3's single level), the last one `cut` records short.
std::string Stored(int32_t version, int32_t levels, int32_t cut, int32_t* result = nullptr) {
    LightProbeData data;
    EXPECT_TRUE(TetrahedralLattice(1, 1.0f).BuildMesh(data.mTetrahedralMeshData));
    data.mVersion = version;
    MemoryMetaStream w;
    MetaOperation members = Meta::GetDefaultOperation(MetaOperation_Serialize);
    EXPECT_EQ(members(&data, GetMetaClassDescription<LightProbeData>(), nullptr, &w), eMetaOp_Succeed);
    std::string level(size_t(data.GetProbeCount()) * 24, '\0');
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = char(i * 13 + 5);
    if (levels == 0) {
        w.serialize_bytes(level.data(), uint32_t(level.size()));
    } else {
        for (int32_t l = 0; l < levels; ++l) {
            bool present = l != 1;
            w.serialize_bool(present);
            if (!present) continue;
            w.BeginBlock();
            const uint32_t bytes = uint32_t(level.size()) - (l == levels - 1 ? uint32_t(cut) * 24 : 0);
            w.serialize_bytes(level.data(), bytes);
            w.EndBlock();
        }
    }
    if (result) {
        LightProbeData back;
        MemoryMetaStream r(w.GetBytes());
        r.SetFlags(MetaStream::eFlag_VersionsMatch);
        *result = Perform(back, MetaOperation_Serialize, &r);
    }
    const MemoryMetaStream::Bytes file = BuildStreamBytes(w.GetBytes(), {}, {});
    return std::string(file.begin(), file.end());
}

TEST(LightProbeSeeds, CommittedSeedsAreTheStreamsMadeNow) {
    Meta::RegisterEngineTypes();
    int32_t results[5] = {};
    const struct {
        const char* mName;
        std::string mBytes;
        int32_t mExpected;
    } kSeeds[] = {
        {"layout3.bin", Stored(3, 0, 0, &results[0]), eMetaOp_Succeed},
        {"layout4.bin", Stored(4, 3, 0, &results[1]), eMetaOp_Succeed},
        {"layout5.bin", Stored(5, 3, 0, &results[2]), eMetaOp_Succeed},
        {"layout6.bin", Stored(6, 4, 0, &results[3]), eMetaOp_Succeed},
        {"cut.bin", Stored(6, 4, 1, &results[4]), eMetaOp_Fail},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i], kSeeds[i].mExpected) << kSeeds[i].mName;
        ExpectCommittedSeed("render/fuzzlightprobe", kSeeds[i].mName, kSeeds[i].mBytes);
    }
}

}  // namespace lightprobeseeds_test
