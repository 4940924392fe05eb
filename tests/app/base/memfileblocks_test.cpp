// The memory-file block pool and the per-file routines: the cap from the
// byte budget, a cap kept while blocks are in use, chunks freed with the
// last block, reads at a position (the end, a file not open for reading),
// the open count, and 3 MiB read back at random positions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gameengine/app/base/memfile.h"
#include "stream/resourcetest.h"

namespace memfileblocks_test {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

class MemFileBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        ASSERT_EQ(MemFilePool::GetStats().mTotal, 0u) << "the pool starts idle";
    }
    void TearDown() override { MemFilePool::SetPoolBytes(MemFilePool::kDefaultPoolBytes); }
};

TEST_F(MemFileBlocks, TheCapComesFromTheBudgetInWholeChunks) {
    const struct {
        uint64_t budget;
        uint64_t cap;
    } cases[] = {
        {1, 131072},         {132644864, 131072},  // 131,072 blocks of 1,012 bytes
        {132644865, 262144}, {MemFilePool::kDefaultPoolBytes, 262144},
        {400000000, 524288},
    };
    for (const auto& c : cases) {
        MemFilePool::SetPoolBytes(c.budget);
        const MemFilePool::Stats s = MemFilePool::GetStats();
        EXPECT_EQ(s.mLimit, c.cap) << c.budget;
        // The budget is raised to what the cap holds.
        EXPECT_EQ(s.mPoolBytes, std::max(c.budget, c.cap * MemFilePool::kBlockData)) << c.budget;
    }
}

TEST_F(MemFileBlocks, ACapIsKeptWhileBlocksAreInUseAndTheLastBlockFreesEveryChunk) {
    MemFilePool::SetPoolBytes(MemFilePool::kDefaultPoolBytes);
    MemFilePool::Block* held = MemFilePool::TakeBlock();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mpNext, nullptr);
    EXPECT_EQ(held->mUsed, 0u);
    MemFilePool::Stats s = MemFilePool::GetStats();
    EXPECT_EQ(s.mTotal, uint64_t(MemFilePool::kChunkBlocks));
    EXPECT_EQ(s.mFree, s.mTotal - 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(held) % 4096, 0u) << "chunks start on a page";
    MemFilePool::SetPoolBytes(1);
    EXPECT_EQ(MemFilePool::GetStats().mLimit, 262144u);

    // A chain of three returned at once; the held block keeps the chunk.
    MemFilePool::Block* a = MemFilePool::TakeBlock();
    MemFilePool::Block* b = MemFilePool::TakeBlock();
    ASSERT_TRUE(a && b);
    a->mpNext = b;
    a->mUsed = b->mUsed = 1012;
    MemFilePool::ReturnChain(a);
    s = MemFilePool::GetStats();
    EXPECT_EQ(s.mTotal, uint64_t(MemFilePool::kChunkBlocks));
    EXPECT_EQ(s.mFree, s.mTotal - 1);

    MemFilePool::ReturnChain(held);
    s = MemFilePool::GetStats();
    EXPECT_EQ(s.mTotal, 0u);
    EXPECT_EQ(s.mFree, 0u);
    // The next block comes from a new chunk, cleared.
    MemFilePool::Block* next = MemFilePool::TakeBlock();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->mpNext, nullptr);
    EXPECT_EQ(next->mUsed, 0u);
    EXPECT_EQ(MemFilePool::GetStats().mTotal, uint64_t(MemFilePool::kChunkBlocks));
    MemFilePool::ReturnChain(next);
    EXPECT_EQ(MemFilePool::GetStats().mTotal, 0u);
}

TEST_F(MemFileBlocks, ReadsAtAPosition) {
    MemVolume volume(2);
    MemFile* file = volume.Open(Symbol("data"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "data");
    ASSERT_NE(file, nullptr);
    const auto bytes = Pattern(3036, 1);  // three full blocks
    ASSERT_EQ(file->Write(bytes.data(), 3036), 3036);
    uint8_t out[16] = {};
    EXPECT_EQ(file->ReadAt(3036, out, 16), 0);  // at the end
    EXPECT_EQ(file->ReadAt(3030, out, 16), 6);
    EXPECT_EQ(out[5], bytes[3035]);
    EXPECT_EQ(file->ReadAt(1012, out, 2), 2);  // a block's first byte
    EXPECT_EQ(out[0], bytes[1012]);
    EXPECT_EQ(file->ReadAt(3037, out, 1), -1);  // past the end
    EXPECT_EQ(file->ReadAt(0, nullptr, 1), -1);
    EXPECT_EQ(file->ReadAt(0, nullptr, 0), -1);
    volume.Close(file);
    EXPECT_EQ(file->ReadAt(0, out, 1), -1);  // closed

    MemFile* writer = volume.Open(Symbol("log"), MemVolume::eOpen_Write | MemVolume::eOpen_Create, "log");
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->Write(bytes.data(), 10), 10);
    EXPECT_EQ(writer->ReadAt(0, out, 4), -1);  // not open for reading
    volume.Close(writer);
}

TEST_F(MemFileBlocks, TheOpenCountIsHeldBetweenZeroAndItsWidth) {
    MemVolume volume(1);
    MemFile* file = volume.Open(Symbol("f"), MemVolume::eOpen_Create, "f");
    ASSERT_NE(file, nullptr);
    volume.Close(file);
    EXPECT_EQ(file->AddOpenCount(2), 2);
    EXPECT_EQ(file->AddOpenCount(-5), 0);
    EXPECT_EQ(file->AddOpenCount(70000), 65535);
    EXPECT_EQ(file->GetOpenCount(), 65535);
    EXPECT_EQ(file->AddOpenCount(-65535), 0);
    // Read handles count themselves in and out.
    MemFile* a = volume.Open(Symbol("f"), MemVolume::eOpen_Read);
    MemFile* b = volume.Open(Symbol("f"), MemVolume::eOpen_Read);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(file->GetOpenCount(), 2);
    volume.Close(a);
    volume.Close(b);
    EXPECT_EQ(file->GetOpenCount(), 0);
}

TEST_F(MemFileBlocks, ARecordStartsUnnumberedAndItsFlagsTellModeNameAndKeptBlocks) {
    {
        MemFile blank;
        EXPECT_EQ(int32_t(blank.GetId()), -1);
        EXPECT_EQ(blank.GetOpenCount(), 0);
        EXPECT_EQ(blank.GetMode(), 0u);
        EXPECT_TRUE(blank.GetName().empty());
    }
    const struct {
        const char* what;
        const char* name;
        uint32_t flags;
        uint32_t mode;
    } cases[] = {
        {"a named file opened to write", "w", MemVolume::eOpen_Write | MemVolume::eOpen_Create,
         MemFile::eMode_Writable | MemFile::eMode_Named},
        {"a named file opened both ways", "rw", MemVolume::eOpen_Read | MemVolume::eOpen_Create,
         MemFile::eMode_Readable | MemFile::eMode_Writable | MemFile::eMode_Named},
        {"a file without a name", "", MemVolume::eOpen_Write | MemVolume::eOpen_Create,
         MemFile::eMode_Writable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemVolume volume(1);
        MemFile* file = volume.Open(Symbol("f"), c.flags, c.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetMode(), c.mode);
        EXPECT_FALSE(file->KeepsBlocks());
        volume.Close(file);
        // A read handle keeps the blocks it shares with its file.
        MemFile* reader = volume.Open(Symbol("f"), MemVolume::eOpen_Read);
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->KeepsBlocks());
        EXPECT_EQ(reader->GetMode() & MemFile::eMode_Named, c.mode & MemFile::eMode_Named);
        EXPECT_EQ(reader->GetId(), file->GetId());
        volume.Close(reader);
    }
    // Every file went with its volume and gave its blocks back.
    EXPECT_EQ(MemFilePool::GetStats().mTotal, 0u);
}

// 3 MiB written through the file, read back at random positions and lengths,
// in rising order (each read goes on from the block the last one ended in)
// and in any order.
TEST_F(MemFileBlocks, ThreeMebibytesReadBackAtRandomPositions) {
    constexpr uint32_t kSize = 3u << 20;
    const auto bytes = Pattern(kSize, 77);
    MemVolume volume(1);
    MemFile* file = volume.Open(Symbol("big"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "big");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write(bytes.data(), kSize), int32_t(kSize));
    ASSERT_TRUE(file->IsConsistent());
    std::mt19937 random(3);
    std::vector<uint8_t> out(70000);
    int mismatches = 0;
    uint32_t rising = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t length = random() % 70000;
        uint32_t at = random() % kSize;
        if (i % 2 == 0) at = rising = std::min(kSize, rising + uint32_t(random() % 5000));
        const uint32_t expected = std::min(length, kSize - at);
        const int32_t n = file->ReadAt(at, out.data(), length);
        ASSERT_EQ(n, int32_t(expected)) << at << " " << length;
        mismatches += !std::equal(out.begin(), out.begin() + n, bytes.begin() + at);
    }
    EXPECT_EQ(mismatches, 0);
    volume.Close(file);
}

}  // namespace memfileblocks_test
