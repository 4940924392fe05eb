// Dynamic-archive fuzz seeds: small archives made through the archive itself
// and kept in tests/data/resource/fuzzdynamicarchive (QV_WRITE_FUZZ_SEEDS=1
// rewrites them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/resource/archives/resourcedynamicarchive.h"
#include "gameengine/stream/datastreammemory.h"
#include "stream/resourcetest.h"
#include "support/fuzzseeds.h"

namespace dynamicarchiveseeds_test {

// The bytes of an archive of `slots` entry slots and `pages` pages holding
// the named entries, the first `deleted` of them deleted again.
std::string SeedArchive(uint32_t slots, uint32_t pages,
                        const std::vector<std::pair<const char*, size_t>>& entries, size_t deleted) {
    Ptr<DataStream> memory(new DataStreamMemory(ResourceAddress("memory:seed"), 0x1000, nullptr));
    // The byte budget grows by 50 a slot and 4098 a page: 2 slots and 1 page give 28 + 100 + 4098
    // = 4226.
    ResourceDynamicArchive::Capacity capacity{slots, 28 + 50ull * slots + 4098ull * pages};
    Ptr<ResourceDynamicArchive> archive = ResourceDynamicArchive::Create(memory, capacity);
    EXPECT_TRUE(archive);
    // EXPECT_TRUE does not stop the function, so this return keeps the loop below from using a
    // null archive; the empty string then goes to the seed comparison.
    if (!archive) return std::string();
    for (const auto& [name, size] : entries) {
        Ptr<DataStream> s = archive->CreateStream(name, 3);
        std::vector<uint8_t> bytes(size);
        // The bytes depend only on index and size, cut to 8 bits, so each run makes the same seed:
        // size 300 starts with 44, then 75.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 31 + size);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(size);
        EXPECT_TRUE(s->Write(op));
    }
    // Deletion waits until all the entries are written, so kept.bin gets its place while gone.bin
    // still holds its own.
    for (size_t i = 0; i < deleted; ++i)
        EXPECT_TRUE(archive->DeleteResource(Symbol(entries[i].first)));
    std::string out(size_t(memory->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(out.data());
    op.mSize = uint32_t(out.size());
    EXPECT_TRUE(memory->Read(op));
    return out;
}

TEST(DynamicArchiveSeeds, TheCommittedSeedsAreTheArchivesMadeNow) {
    restest::InitializeMemory();
    InitializeAddressInterning();
    ExpectCommittedSeed("resource/fuzzdynamicarchive", "empty.bin", SeedArchive(2, 1, {}, 0));
    ExpectCommittedSeed("resource/fuzzdynamicarchive", "three-entries.bin",
                        SeedArchive(4, 3, {{"a.txt", 10}, {"prefs.prop", 300}, {"save.dat", 0}}, 0));
    // The 5000 bytes of gone.bin exceed the 4098 budgeted for one page, so the deleted entry
    // covers more than a single page.
    ExpectCommittedSeed("resource/fuzzdynamicarchive", "deleted-entry.bin",
                        SeedArchive(3, 3, {{"gone.bin", 5000}, {"kept.bin", 20}}, 1));
}

}  // namespace dynamicarchiveseeds_test
