// Archive fuzz seeds: small archives of every version made by the builder
// and kept in tests/data/resource/fuzzarchive (run with QV_WRITE_FUZZ_SEEDS=1
// to rewrite them), each of which must still open and hold what was written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "resource/archivetest.h"

using namespace archivetest;

namespace archiveseeds_test {

// Each seed row says how to build one archive, and the test opens the file of that name and checks
// its version, entry names and contents against entries built anew in code. When rewriting is
// asked for, the file is first built and written, then goes through the same checks.
struct Seed {
    const char* mName;
    int32_t mVersion;
    bool mbCompress;
    uint32_t mWindow;
    uint32_t mType;
};

// Contents that reach the edges: repetitive text that compresses well, an entry of no bytes at all
// and one of a single byte.
Entries SeedEntries() {
    return {{"Alpha.prop", Text("alpha alpha alpha alpha")},
            {"beta.scene", containertest::Records(120, 3)},
            {"empty", Bytes()},
            {"gamma.dlog", Text("g")}};
}

class ArchiveSeeds : public ArchiveTest {};

TEST_F(ArchiveSeeds, TheCommittedSeedsOpenAndHoldTheirEntries) {
    const char* data = std::getenv("QV_TEST_DATA");
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    // Only the variable's presence counts, so setting it to 0 also rewrites the files.
    const bool rewrite = std::getenv("QV_WRITE_FUZZ_SEEDS") != nullptr;
    const Seed seeds[] = {
        {"version0-stored.bin", 0, false, 0, 0},   {"version1-stored.bin", 1, false, 0, 0},
        {"version2-stored.bin", 2, false, 0, 0},   {"version0-deflate.bin", 0, true, 64, 0},
        {"version2-deflate.bin", 2, true, 128, 0}, {"version1-typed.bin", 1, true, 96, 1},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.mName);
        const std::string path = std::string(data) + "/resource/fuzzarchive/" + seed.mName;
        if (rewrite) {
            QVArchiveBuildOptions options = Version(seed.mVersion);
            // Only the version 0 seeds are built with unsorted entries.
            options.mbUnsorted = seed.mVersion == 0;
            options.mbCompress = seed.mbCompress;
            options.mWindow = seed.mWindow;
            options.mCompressionType = seed.mType;
            const Bytes bytes = Archive(SeedEntries(), options);
            ASSERT_FALSE(bytes.empty());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // The temporary output stream closed at the end of its statement, so a rewritten seed is
        // complete on disk here. A file that cannot be opened gives no bytes and fails the
        // assertion below.
        std::ifstream in(path, std::ios::binary);
        const Bytes committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(committed.empty()) << path << " (QV_WRITE_FUZZ_SEEDS=1 writes it)";
        Ptr<QVArchive2> archive = Open(committed);
        ASSERT_TRUE(archive->IsOpen());
        EXPECT_EQ(archive->GetVersion(), seed.mVersion);
        for (const auto& [name, bytes] : SeedEntries()) {
            EXPECT_EQ(Read(archive->OpenResource(Symbol(name.c_str()))),
                      std::string(bytes.begin(), bytes.end()));
            EXPECT_EQ(archive->GetResourceName(Symbol(name.c_str())), String(name.c_str()));
        }
    }
}

}  // namespace archiveseeds_test
