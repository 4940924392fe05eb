// The GPU-buffer fuzz target's seed streams, made here and kept in
// tests/data/render/fuzzgfxbuffer (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite
// them): stored buffers with their data, one read into its CPU copy, and one
// whose size its data section cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace gfxbufferseeds_test {

std::string Stored(uint32_t usage, uint32_t count, int32_t format, int32_t access, uint32_t storedCount) {
    Ptr<K7GFXBuffer> b(K7GFXBuffer::Create(usage, count, format, access));
    auto* bytes = static_cast<uint8_t*>(b->AllocateCPUData(count));
    for (uint32_t i = 0; bytes && i < count * b->mStride; ++i)
        bytes[i] = uint8_t(i * 13 + 1);
    MemoryMetaStream w;
    EXPECT_EQ(Perform(*b, MetaOperation_Serialize, &w), eMetaOp_Succeed);
    MemoryMetaStream::Bytes members = w.GetBytes();
    MemoryMetaStream::Bytes async = w.GetBytes(MetaStream::eSection_Async);
    if (storedCount != count) {
        // The count member is the fourth stored word.
        if (members.size() < 16) {
            ADD_FAILURE() << "the members take " << members.size() << " bytes";
            return {};
        }
        std::memcpy(members.data() + 12, &storedCount, 4);
    }
    const MemoryMetaStream::Bytes file = BuildStreamBytes(members, {}, async);
    return std::string(file.begin(), file.end());
}

TEST(GfxBufferSeeds, CommittedSeedsAreTheStreamsMadeNow) {
    Meta::RegisterEngineTypes();
    const struct {
        const char* mName;
        std::string mBytes;
    } kSeeds[] = {
        {"vertices.bin",
         Stored(eGFXPlatformBuffer_Vertex, 4, eGFXPlatformFormat_F32x4, eGFXPlatformAccess_Immutable, 4)},
        {"indices.bin",
         Stored(eGFXPlatformBuffer_Index, 6, eGFXPlatformFormat_U16, eGFXPlatformAccess_Default, 6)},
        {"cpucopy.bin", Stored(uint32_t(eGFXPlatformBuffer_Vertex) | K7GFXBuffer::eUsage_AnyThreadOnly, 2,
                               eGFXPlatformFormat_F32x2, eGFXPlatformAccess_Immutable, 2)},
        {"toolarge.bin", Stored(eGFXPlatformBuffer_Vertex, 4, eGFXPlatformFormat_F32x4,
                                eGFXPlatformAccess_Immutable, 0x10000001)},
    };
    for (const auto& s : kSeeds)
        ExpectCommittedSeed("render/fuzzgfxbuffer", s.mName, s.mBytes);
}

}  // namespace gfxbufferseeds_test
