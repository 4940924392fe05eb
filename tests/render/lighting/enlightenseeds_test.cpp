// The enlighten fuzz target's seed streams, made here and kept in
// tests/data/render/fuzzenlighten (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite
// them): a scene of two systems and a probe set, and the same scene with its
// first system's core cut short (which loads unbound).
#include <gtest/gtest.h>

#include <string>

#include "render/enlightentest.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace enlightenseeds_test {
namespace {

std::string Stored(bool cut) {
    EnlightenData* data = enlightentest::MakeData({{"a", ""}, {"b", "east"}}, {""});
    if (cut) {
        BinaryBuffer& core = data->mSystemData[0].mRadSystemCore;
        core.Allocate(core.mDataSize - 40, core.mpData);
    }
    MemoryMetaStream w;
    EXPECT_EQ(Perform(*data, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    delete data;
    const MemoryMetaStream::Bytes file = BuildStreamBytes(w.GetBytes(), {}, {});
    return std::string(file.begin(), file.end());
}

TEST(EnlightenSeeds, CommittedSeedsAreTheStreamsMadeNow) {
    Meta::RegisterEngineTypes();
    ExpectCommittedSeed("render/fuzzenlighten", "scene.bin", Stored(false));
    ExpectCommittedSeed("render/fuzzenlighten", "cut.bin", Stored(true));
}

}  // namespace
}  // namespace enlightenseeds_test
