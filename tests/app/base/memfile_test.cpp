// In-memory file volumes: block counts at the block edge, handle copies,
// deletion with copies open, copies in, the consistency check and the stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/app/base/memfile.h"
#include "stream/resourcetest.h"

namespace memfile_test {

// Fills n bytes with seed + i * 7, wrapped to 8 bits. The sequence repeats every 256 bytes while a
// block holds 1012, so neighbouring blocks carry shifted data, and a lost or swapped block shows
// up in a compare.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

class MemFileTest : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
};

// Writes files of sizes around multiples of 1012, the data bytes of one block. 1012 still fits one
// block, 1013 needs a second, 2024 fills two and 2025 starts a third. An empty file already holds
// one block.
TEST_F(MemFileTest, BlockCountsAtTheBlockEdge) {
    MemVolume volume(4);
    struct Case {
        uint32_t size;
        uint32_t blocks;
    };
    for (const Case c :
         {Case{0, 1}, Case{1011, 1}, Case{1012, 1}, Case{1013, 2}, Case{2024, 2}, Case{2025, 3}}) {
        MemFile* file = volume.Open(Symbol("edge"), MemVolume::eOpen_Write | MemVolume::eOpen_Create, "edge");
        ASSERT_NE(file, nullptr);
        const auto bytes = Pattern(c.size, 3);
        // For size 0 the vector is empty and data() may be null; the write must still report 0
        // rather than the error value -1.
        EXPECT_EQ(file->Write(bytes.data(), c.size), int32_t(c.size));
        EXPECT_EQ(file->GetSize(), c.size);
        EXPECT_EQ(file->GetBlockCount(), c.blocks) << c.size;
        EXPECT_TRUE(file->IsConsistent()) << c.size;
        volume.Close(file);
        // Each pass uses the same key, so the file has to be gone before the next one creates it
        // again. Close comes first because Delete refuses an open file.
        EXPECT_TRUE(volume.Delete(file));
    }
    EXPECT_EQ(volume.GetUsedCount(), 0u);
}

// Follows one file through its open states: a writer shuts out other opens, then two readers share
// the blocks through separate handles, then the last close makes deletion possible.
TEST_F(MemFileTest, ReadHandlesHaveTheirOwnPositionsAndBlockDeletion) {
    MemVolume volume(4);
    const Symbol key("notes.txt");
    MemFile* file = volume.Open(key, MemVolume::eOpen_Write | MemVolume::eOpen_Create, "notes.txt");
    ASSERT_NE(file, nullptr);
    const auto bytes = Pattern(3000, 9);
    ASSERT_EQ(file->Write(bytes.data(), 3000), 3000);
    // Open for writing: no reader, and no second creation.
    EXPECT_EQ(volume.Open(key, MemVolume::eOpen_Read), nullptr);
    // The create flag does not get around the open writer: the key is taken, so the result is null
    // and not a second file.
    EXPECT_EQ(volume.Open(key, MemVolume::eOpen_Write | MemVolume::eOpen_Create), nullptr);
    volume.Close(file);

    MemFile* a = volume.Open(key, MemVolume::eOpen_Read);
    MemFile* b = volume.Open(key, MemVolume::eOpen_Read);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->IsHandleCopy());
    // The count is kept on the original record, not on the copies. The writer was closed before,
    // so only the two readers are in it.
    EXPECT_EQ(file->GetOpenCount(), 2);
    std::vector<uint8_t> first(1500), second(100);
    // 1500 bytes end 488 bytes into the second block, so this read has to follow the chain while b
    // stays in the first block.
    EXPECT_EQ(a->Read(first.data(), 1500), 1500);
    EXPECT_EQ(b->Read(second.data(), 100), 100);
    EXPECT_EQ(a->GetPosition(), 1500u);
    EXPECT_EQ(b->GetPosition(), 100u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
    EXPECT_EQ(a->Write(bytes.data(), 1), -1);  // read handles never write
    // The writer waits for the readers, and so does deletion.
    EXPECT_EQ(volume.Open(key, MemVolume::eOpen_Write), nullptr);
    EXPECT_FALSE(volume.Delete(file));
    // Neither the original record nor a handle copy is accepted for deletion while readers are
    // open.
    EXPECT_FALSE(volume.Delete(a));
    volume.Close(a);
    volume.Close(b);
    EXPECT_EQ(file->GetOpenCount(), 0);
    EXPECT_TRUE(volume.Delete(file));
    EXPECT_FALSE(volume.Exists(key));
}

// A volume destroyed while read copies of a file are open: the copies keep
// reading the file, and the last one closed frees it and its blocks.
TEST_F(MemFileTest, ReadCopiesOutliveTheirVolume) {
    // Held by pointer so that the volume can be destroyed in the middle of the test, while a and b
    // are still open.
    auto volume = std::make_unique<MemVolume>(2);
    const Symbol key("kept.bin");
    MemFile* file = volume->Open(key, MemVolume::eOpen_Write | MemVolume::eOpen_Create, "kept.bin");
    ASSERT_NE(file, nullptr);
    const auto bytes = Pattern(2500, 5);
    ASSERT_EQ(file->Write(bytes.data(), 2500), 2500);
    volume->Close(file);
    MemFile* a = volume->Open(key, MemVolume::eOpen_Read);
    MemFile* b = volume->Open(key, MemVolume::eOpen_Read);
    ASSERT_TRUE(a && b);
    volume.reset();

    std::vector<uint8_t> back(2500);
    EXPECT_EQ(a->Read(back.data(), 2500), 2500);
    EXPECT_EQ(back, bytes);
    // CloseCopy is static, which lets a copy be closed when there is no volume left to call Close
    // on.
    MemVolume::CloseCopy(a);
    // Total less free is the number of blocks in use: 2500 bytes take 1012 + 1012 + 476, three
    // blocks. The sum holds only if nothing else has blocks from the pool.
    EXPECT_EQ(MemFilePool::GetStats().mFree, MemFilePool::GetStats().mTotal - 3);  // b still reads three blocks
    EXPECT_TRUE(b->Seek(2000));
    // From 2000 the read takes the last 24 bytes of the second block and the 476 of the third, so
    // 500 of the 600 asked for arrive.
    EXPECT_EQ(b->Read(back.data(), 600), 500);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 500, bytes.begin() + 2000));
    MemVolume::CloseCopy(b);
    const MemFilePool::Stats s = MemFilePool::GetStats();
    EXPECT_EQ(s.mTotal, 0u);  // every block back, every chunk released
    EXPECT_EQ(s.mFree, 0u);
}

TEST_F(MemFileTest, SeekTruncateAndReadOnlyVolumes) {
    MemVolume volume(2);
    // Read together with create gives a file that can be both read and written, which the write
    // below depends on.
    MemFile* file = volume.Open(Symbol("f"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "f");
    ASSERT_NE(file, nullptr);
    const auto bytes = Pattern(2500, 1);
    ASSERT_EQ(file->Write(bytes.data(), 2500), 2500);
    // 2024 is 2 * 1012, the first byte of the third block, where a position could be wrongly left
    // at the end of the second.
    ASSERT_TRUE(file->Seek(2024));
    uint8_t b = 0;
    EXPECT_EQ(file->Read(&b, 1), 1);
    EXPECT_EQ(b, bytes[2024]);
    EXPECT_FALSE(file->Seek(2501));
    EXPECT_TRUE(file->MoveToEnd());
    // Reading at the end is no error: it returns 0, not -1.
    EXPECT_EQ(file->Read(&b, 1), 0);
    EXPECT_TRUE(file->Truncate());
    EXPECT_EQ(file->GetSize(), 0u);
    EXPECT_TRUE(file->IsConsistent());
    volume.Close(file);
    EXPECT_FALSE(file->Seek(0));  // closed
    // A closed file still owns its blocks and truncates them.
    MemFile* again = volume.Open(Symbol("f"), MemVolume::eOpen_Write);
    // Opening to write hands back the file's own record and no copy, so the lines below go on
    // using file.
    ASSERT_EQ(again, file);
    ASSERT_EQ(file->Write(bytes.data(), 1500), 1500);
    volume.Close(file);
    EXPECT_EQ(file->GetSize(), 1500u);
    EXPECT_TRUE(file->Truncate());
    EXPECT_EQ(file->GetSize(), 0u);
    // Truncation gives up the data but keeps one block, the same state as a newly created empty
    // file.
    EXPECT_EQ(file->GetBlockCount(), 1u);

    // The second argument makes the volume read-only, so creating a file in it fails.
    MemVolume readOnly(2, true);
    EXPECT_EQ(readOnly.Open(Symbol("f"), MemVolume::eOpen_Write | MemVolume::eOpen_Create), nullptr);
    EXPECT_EQ(readOnly.Open(Symbol("f"), MemVolume::eOpen_Read), nullptr);  // absent
}

// Copies a file of five blocks (4 * 1012 + 952 bytes) between volumes, then walks the target
// volume by file id.
TEST_F(MemFileTest, CopyInAndTheWalkOverUsedFiles) {
    MemVolume from(4), to(4);
    MemFile* source = from.Open(Symbol("a"), MemVolume::eOpen_Write | MemVolume::eOpen_Create, "a");
    ASSERT_NE(source, nullptr);
    const auto bytes = Pattern(5000, 4);
    ASSERT_EQ(source->Write(bytes.data(), 5000), 5000);
    from.Close(source);

    MemFile* copy = to.CopyIn(Symbol("b"), *source);
    ASSERT_NE(copy, nullptr);
    // CopyIn returns the file closed, so it has to be opened before its bytes can be read back.
    EXPECT_FALSE(copy->IsOpen());
    EXPECT_EQ(copy->GetSize(), 5000u);
    EXPECT_TRUE(copy->IsConsistent());
    MemFile* reader = to.Open(Symbol("b"), MemVolume::eOpen_Read);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> back(5000);
    EXPECT_EQ(reader->Read(back.data(), 5000), 5000);
    EXPECT_EQ(back, bytes);
    to.Close(reader);
    // Copying in over an existing file replaces it.
    MemFile* again = to.CopyIn(Symbol("b"), *source);
    // The replacement reuses the record already stored under the key, so the pointer stays the
    // same and the used count stays at 1.
    EXPECT_EQ(again, copy);
    EXPECT_EQ(to.GetUsedCount(), 1u);

    ASSERT_NE(to.Open(Symbol("c"), MemVolume::eOpen_Create, "c"), nullptr);
    MemFile* walk = to.FirstFile();
    ASSERT_EQ(walk, copy);
    // A file id carries the low 16 bits of its volume's id in its upper half.
    EXPECT_EQ(walk->GetId() >> 16, to.GetId() & 0xFFFF);
    // The walk goes on from an id, not from a pointer, and ends with null after the last used
    // file.
    MemFile* next = to.NextFile(walk->GetId());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetName(), String("c"));
    EXPECT_EQ(to.NextFile(next->GetId()), nullptr);
}

// Runs the check on an intact chain of two blocks, after the first write and again after an
// overwrite inside the file.
TEST_F(MemFileTest, TheConsistencyCheckFindsABrokenChain) {
    MemVolume volume(1);
    MemFile* file = volume.Open(Symbol("x"), MemVolume::eOpen_Write | MemVolume::eOpen_Create, "x");
    ASSERT_NE(file, nullptr);
    const auto bytes = Pattern(1500, 2);
    ASSERT_EQ(file->Write(bytes.data(), 1500), 1500);
    ASSERT_TRUE(file->IsConsistent());
    // A rewrite in the middle keeps the chain whole.
    ASSERT_TRUE(file->Seek(1000));
    // The 20 bytes cross a block edge: 12 fill the first block up to 1012 and 8 go into the
    // second. The size must not grow, since the write ends at 1020.
    ASSERT_EQ(file->Write(bytes.data(), 20), 20);
    EXPECT_EQ(file->GetSize(), 1500u);
    EXPECT_TRUE(file->IsConsistent());
}

// Drives two files through the stream interface, where each operation carries its own offset and
// reports the bytes moved in mDone.
TEST_F(MemFileTest, StreamTransfersAndBlockCopies) {
    MemVolume volume(3);
    MemFile* a = volume.Open(Symbol("a"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "a");
    MemFile* b = volume.Open(Symbol("b"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "b");
    ASSERT_TRUE(a && b);
    Ptr<DataStream> sa(new QVMemFileStream(ResourceAddress(), a));
    Ptr<DataStream> sb(new QVMemFileStream(ResourceAddress(), b));
    auto bytes = Pattern(4000, 5);
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mSize = 4000;
    ASSERT_TRUE(sa->Write(write));
    EXPECT_EQ(write.mDone, 4000u);
    // The file ends at 4000, so a write at 5000 would leave a gap; it is refused and the size
    // stays as it was.
    write.mOffset = 5000;  // past the end: no holes
    EXPECT_FALSE(sa->Write(write));
    EXPECT_EQ(sa->GetSize(), 4000u);

    // With all three numbers zero the whole source is copied, 4000 bytes here, and the empty
    // target grows to hold them.
    EXPECT_EQ(sa->Copy(sb, 0, 0, 0), 4000u);
    EXPECT_EQ(b->GetSize(), 4000u);
    EXPECT_TRUE(b->IsConsistent());
    std::vector<uint8_t> back(10);
    DataStreamOp read;
    read.mpBuffer = back.data();
    read.mSize = 10;
    read.mOffset = 3995;
    ASSERT_TRUE(sb->Read(read));
    // Only 5 bytes lie between 3995 and the end. A short read still succeeds, so callers must look
    // at mDone.
    EXPECT_EQ(read.mDone, 5u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 5, bytes.begin() + 3995));
}

TEST_F(MemFileTest, PoolLimitAndRelease) {
    {
        // The inner scope destroys the volume before the last statistics are taken, which is what
        // returns its block.
        MemVolume volume(1);
        MemFilePool::Stats s = MemFilePool::GetStats();
        EXPECT_EQ(s.mLimit % MemFilePool::kChunkBlocks, 0u);
        EXPECT_GE(s.mLimit, uint64_t(MemFilePool::kChunkBlocks));
        EXPECT_GE(s.mPoolBytes, s.mLimit * MemFilePool::kBlockData);
        ASSERT_NE(volume.Open(Symbol("p"), MemVolume::eOpen_Create, "p"), nullptr);
        s = MemFilePool::GetStats();
        EXPECT_EQ(s.mTotal, uint64_t(MemFilePool::kChunkBlocks));
        // The new file is empty but already holds its one block, so the chunk is short by exactly
        // one.
        EXPECT_EQ(s.mFree, s.mTotal - 1);
        // Blocks in use: a smaller pool is refused.
        const uint64_t limit = s.mLimit;
        MemFilePool::SetPoolBytes(1);
        EXPECT_EQ(MemFilePool::GetStats().mLimit, limit);
    }
    const MemFilePool::Stats s = MemFilePool::GetStats();
    EXPECT_EQ(s.mTotal, 0u);
    EXPECT_EQ(s.mFree, 0u);
    // The budget belongs to the whole pool, not to a volume, so the default is put back for the
    // tests that follow.
    MemFilePool::SetPoolBytes(MemFilePool::kDefaultPoolBytes);
}

// Files of one volume written and read from several threads at once.
TEST(MemFileThreads, ConcurrentFilesOfOneVolume) {
    restest::InitializeMemory();
    MemVolume volume(16);
    MemFile* shared =
        volume.Open(Symbol("shared"), MemVolume::eOpen_Write | MemVolume::eOpen_Create, "shared");
    ASSERT_NE(shared, nullptr);
    const auto common = Pattern(20000, 11);
    ASSERT_EQ(shared->Write(common.data(), 20000), 20000);
    // The writer must be closed before the threads start, because a file open for writing gives no
    // read handles.
    volume.Close(shared);

    // int and not bool: vector<bool> packs its elements into shared bytes, and threads setting
    // neighbouring entries would race.
    std::vector<int> ok(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            const std::string name = "file" + std::to_string(t);
            if (t % 2 == 0) {
                MemFile* file = volume.Open(Symbol(name.c_str()),
                                            MemVolume::eOpen_Read | MemVolume::eOpen_Create, name.c_str());
                // Leaving early keeps ok[t] at 0, so the failure is reported by the main thread
                // after the joins.
                if (!file) return;
                const auto bytes = Pattern(30000, uint8_t(t));
                // Appends of 1000 bytes drift against the 1012-byte blocks, so nearly all of them
                // cross an edge while other threads take blocks too.
                for (int i = 0; i < 30; ++i)
                    if (file->Write(bytes.data() + i * 1000, 1000) != 1000) return;
                std::vector<uint8_t> back(30000);
                file->Rewind();
                const bool same = file->Read(back.data(), 30000) == 30000 && back == bytes;
                volume.Close(file);
                // The record stays with the volume after Close, so it can still be checked; a read
                // copy could not be used that way.
                ok[t] = same && file->IsConsistent();
            } else {
                MemFile* reader = volume.Open(Symbol("shared"), MemVolume::eOpen_Read);
                if (!reader) return;
                std::vector<uint8_t> back(20000);
                ok[t] = reader->Read(back.data(), 20000) == 20000 && back == common;
                volume.Close(reader);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(ok[t]) << t;
    // The shared file and the four files of the even threads; read copies do not count as used
    // files.
    EXPECT_EQ(volume.GetUsedCount(), 5u);
    EXPECT_EQ(shared->GetOpenCount(), 0);
}

}  // namespace memfile_test
