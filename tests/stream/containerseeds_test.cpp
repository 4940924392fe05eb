// Container fuzz seeds: small containers of every form made by the writer
// and kept in tests/data/resource/fuzz (run with QV_WRITE_FUZZ_SEEDS=1 to
// rewrite them), each of which must still open and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "containertest.h"

using namespace containertest;

namespace {

// Reads the committed seed containers back and compares them with the contents they were made
// from. Seeds() fixes those contents by random seed, so the expected bytes are made anew on each
// run and only the containers are kept as files. When rewriting is asked for, a container is
// written first and then goes through the same check.
struct Seed {
    const char* mName;
    Bytes mContent;
    uint32_t mWindow;  // 0: the stored form
    uint32_t mType;
    bool mbCompress;
    bool mbEncrypt;
};

// 200 bytes in windows of 64 give three full windows and one of 8; 1000 bytes in a window of
// 0x1000 fit in one.
std::vector<Seed> Seeds() {
    return {
        {"deflate.bin", Records(200, 1), 64, 0, true, false},
        {"typed.bin", Records(300, 2), 128, 1, true, false},
        {"uncompressed.bin", Random(150, 3), 64, 0, true, false},
        {"stored.bin", Records(80, 4), 0, 0, false, false},
        {"enciphered.bin", Records(200, 5), 64, 0, true, true},
        {"enciphered-typed.bin", Records(200, 6), 96, 1, true, true},
        {"one-chunk.bin", Records(1000, 7), 0x1000, 0, true, false},
    };
}

class ContainerSeeds : public ContainerTest {};

TEST_F(ContainerSeeds, TheCommittedSeedsOpenAndReadBackAsWritten) {
    const char* data = std::getenv("QV_TEST_DATA");
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    ASSERT_TRUE(Blowfish::Initialize(TestCipherConfig()));
    const bool rewrite = std::getenv("QV_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : Seeds()) {
        SCOPED_TRACE(seed.mName);
        const std::string path = std::string(data) + "/resource/fuzz/" + seed.mName;
        if (rewrite) {
            const Bytes bytes =
                WriteContainer(seed.mContent, seed.mWindow, seed.mType, seed.mbCompress, seed.mbEncrypt);
            // Checked before the file is opened, so a failed write does not empty a committed
            // seed.
            ASSERT_FALSE(bytes.empty());
            // The temporary stream is closed at the end of this statement, so the read below finds
            // the whole file.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        const Bytes committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(committed.empty()) << path << " (QV_WRITE_FUZZ_SEEDS=1 writes it)";
        Ptr<DataStream> container = OpenContainer(MemoryOf(committed));
        ASSERT_TRUE(container);
        EXPECT_EQ(DataStreamContainer::IsEncrypted(container), seed.mbEncrypt);
        Bytes back = ReadWhole(container);
        ASSERT_GE(back.size(), seed.mContent.size());
        // The container may read back longer than the content; only the front is compared.
        back.resize(seed.mContent.size());
        EXPECT_EQ(back, seed.mContent);
    }
}

}  // namespace
