// File streams: opening by creation mode, positional transfers, sub-ranges
// on one open file, truncation, temporary files, and replacements that take
// the old file's place only when committed.
#include "gameengine/stream/datastreamfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/stream/datastreamsubstream.h"
#include "resourcetest.h"

namespace {

// Exercises DataStreamFile_Linux on real files in a temporary folder, comparing what the stream
// answers with what the folder then holds. Tests open a stream, move bytes through the Write and
// Read helpers, which each fill one DataStreamOp, and then look at the disk through the fixture's
// folder. Replacement tests depend on order: write, look at the old file, commit, look again, and
// release the stream before listing the folder. FileCopies reuses the fixture for a table of copy
// outcomes, while the thread test stands outside it and does its own memory set-up.
class FileStreams : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }

    String PathOf(const std::string& name) const { return String(folder.File(name).c_str()); }

    restest::TempFolder folder;
};

// The op has one mutable buffer pointer for both directions, hence the const_cast. A write that
// reports success but takes fewer bytes than given counts as a failure here.
bool Write(const Ptr<DataStream>& s, uint64_t offset, const std::string& text) {
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    op.mSize = uint32_t(text.size());
    op.mOffset = offset;
    return s->Write(op) && op.mDone == text.size();
}

// The string is cut to mDone, so a short read shows up as shorter text. Success is handed back
// separately through ok, because an empty result alone can't tell the end of the file from an
// error.
std::string Read(const Ptr<DataStream>& s, uint64_t offset, uint32_t size, bool* ok = nullptr) {
    std::string out(size, '\0');
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(out.data());
    op.mSize = size;
    op.mOffset = offset;
    const bool result = s->Read(op);
    if (ok) *ok = result;
    out.resize(op.mDone);
    return out;
}

TEST_F(FileStreams, CreationModesDecideWhatOpens) {
    EXPECT_FALSE(
        DataStreamFile_Linux::Open(PathOf("missing.bin"), kFileStreamRead, eFileStream_OpenExisting));
    EXPECT_FALSE(folder.Exists("missing.bin"));
    // OpenAlways makes the missing file even though only read access is asked for.
    Ptr<DataStream> made =
        DataStreamFile_Linux::Open(PathOf("made.bin"), kFileStreamRead, eFileStream_OpenAlways);
    ASSERT_TRUE(made);
    EXPECT_TRUE(folder.Exists("made.bin"));
    EXPECT_EQ(made->GetSize(), 0u);
    // Other modes and no access bit fail.
    EXPECT_FALSE(DataStreamFile_Linux::Open(PathOf("made.bin"), kFileStreamRead, 3));
    EXPECT_FALSE(DataStreamFile_Linux::Open(PathOf("made.bin"), 0, eFileStream_OpenExisting));
    // A folder is no file.
    EXPECT_FALSE(
        DataStreamFile_Linux::Open(String(folder.Path().c_str()), kFileStreamRead, eFileStream_OpenExisting));
}

TEST_F(FileStreams, StreamsCarryTheParsedPathAndTheFileKind) {
    folder.Write("a.txt", "hello");
    const String path = PathOf("a.txt");
    Ptr<DataStream> s = DataStreamFile_Linux::Open(path, kFileStreamRead, eFileStream_OpenExisting);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetResourceAddress(), ResourceAddress(path, eResourceAddress_File));
    EXPECT_EQ(static_cast<DataStreamFile_Linux*>(s.get())->GetPath(), path);
    DataStreamInfo info;
    s->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_EQ(info.mKind, eDataStreamKind_File);
    EXPECT_EQ(info.mBasePosition, 0u);
    EXPECT_EQ(info.mSize, 0u);  // not asked for
    // The same info is filled again, this time with the size flag, so mSize goes from 0 to the 5
    // bytes of "hello".
    s->GetInfo(info, kDataStreamInfo_Size);
    EXPECT_EQ(info.mSize, 5u);
    // Reads carry their file position as the ordering key.
    DataStreamOp op;
    char buf[2];
    op.mpBuffer = reinterpret_cast<uint8_t*>(buf);
    op.mSize = 2;
    op.mOffset = 3;
    ASSERT_TRUE(s->Read(op));
    EXPECT_EQ(op.mPositionKey, 3u);
    EXPECT_EQ(std::string(buf, 2), "lo");
}

TEST_F(FileStreams, ReadsAtTheEndAreShortAndWritesGrowTheFile) {
    Ptr<DataStream> s = DataStreamFile_Linux::Open(PathOf("g.bin"), kFileStreamRead | kFileStreamWrite,
                                                   eFileStream_OpenAlways);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Write(s, 0, "abcdef"));
    bool ok = false;
    // Offset 6 is exactly the end of the six bytes: the read succeeds with nothing done, so the
    // end is told by mDone and not by a false result.
    EXPECT_EQ(Read(s, 6, 10, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Read(s, 4, 10), "ef");
    // The file ends at 6, so writing at 10 leaves a gap of four bytes, 6 to 9, that reads as
    // zeros. The size becomes 10 + 2 = 12.
    ASSERT_TRUE(Write(s, 10, "XY"));
    EXPECT_EQ(s->GetSize(), 12u);
    // The length is given because the literal holds zero bytes; without it the string would stop
    // after "abcdef".
    EXPECT_EQ(folder.Read("g.bin"), std::string("abcdef\0\0\0\0XY", 12));
}

TEST_F(FileStreams, SubRangesShareTheOpenFile) {
    std::string content(120, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('A' + i % 26);
    folder.Write("r.bin", content);
    Ptr<DataStream> whole =
        DataStreamFile_Linux::Open(PathOf("r.bin"), kFileStreamRead, eFileStream_OpenExisting);
    ASSERT_TRUE(whole);
    // 50 bytes are asked for at 100, but the file has 120, so the range is cut to 20.
    Ptr<DataStream> sub = whole->CreateSubStream(100, 50);
    EXPECT_EQ(sub->GetSize(), 20u);
    EXPECT_EQ(Read(sub, 0, 50), content.substr(100, 20));
    // A size of 0 means up to the end of the parent: 20 - 5 = 15 bytes. Starts add up to a
    // position in the file, 100 + 5 = 105.
    Ptr<DataStream> inner = sub->CreateSubStream(5, 0);
    EXPECT_EQ(inner->GetSize(), 15u);
    EXPECT_EQ(static_cast<DataStreamFile_Linux*>(inner.get())->GetStart(), 105u);
    Ptr<DataStream> other = whole->CreateSubStream(10, 10);
    // An empty range of a sized view stays empty.
    EXPECT_EQ(sub->CreateSubStream(30, 0)->GetSize(), 0u);

    // The ranges must keep the file open by themselves once the stream they came from is let go.
    whole.Clear();
    EXPECT_EQ(Read(inner, 0, 100), content.substr(105, 15));
    EXPECT_EQ(Read(other, 0, 100), content.substr(10, 10));
}

TEST_F(FileStreams, TruncateSetsTheEndOfTheFileItself) {
    folder.Write("t.bin", "0123456789");
    Ptr<DataStream> s = DataStreamFile_Linux::Open(PathOf("t.bin"), kFileStreamRead | kFileStreamWrite,
                                                   eFileStream_OpenExisting);
    ASSERT_TRUE(s);
    // Made with size 0, this range has no fixed length and follows the end of the file: after the
    // cut at 6 it holds 6 - 4 = 2 bytes.
    Ptr<DataStream> sub = s->CreateSubStream(4, 0);
    EXPECT_TRUE(sub->Truncate(6));  // a file position, not one in the range
    EXPECT_EQ(folder.Read("t.bin"), "012345");
    EXPECT_EQ(sub->GetSize(), 2u);
    EXPECT_TRUE(s->Truncate(0));
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_EQ(folder.Read("t.bin"), "");
}

TEST_F(FileStreams, TemporaryFilesLeaveNothingBehind) {
    // The address is only a label the stream reports back. No path belongs to the file, so GetPath
    // is empty.
    Ptr<DataStream> t = DataStreamFile_Linux::CreateTemporary(ResourceAddress("memory:scratch"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetResourceAddress(), ResourceAddress("memory:scratch"));
    EXPECT_EQ(static_cast<DataStreamFile_Linux*>(t.get())->GetPath(), String());
    ASSERT_TRUE(Write(t, 0, "temporary"));
    EXPECT_EQ(Read(t, 0, 100), "temporary");
    EXPECT_TRUE(t->Commit());  // nothing to commit
}

TEST_F(FileStreams, AReplacementTakesThePlaceOfTheOldFileOnlyOnCommit) {
    folder.Write("save.dat", "old content");
    const String path = PathOf("save.dat");
    {
        Ptr<DataStream> s = DataStreamFile_Linux::Open(path, kFileStreamWrite, eFileStream_CreateOrReplace);
        ASSERT_TRUE(s);
        // The stream shows the new content, which starts empty, not the 11 bytes of the old file.
        EXPECT_EQ(s->GetSize(), 0u);
        ASSERT_TRUE(Write(s, 0, "new"));
        EXPECT_EQ(folder.Read("save.dat"), "old content");
        // Released without commit: the old file stays and nothing is left beside it.
    }
    EXPECT_EQ(folder.Read("save.dat"), "old content");
    // Listing the whole folder catches a leftover working file under whatever name it might have.
    EXPECT_EQ(folder.List(), std::vector<std::string>{"save.dat"});

    Ptr<DataStream> s =
        DataStreamFile_Linux::Open(path, kFileStreamRead | kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Write(s, 0, "new content"));
    ASSERT_TRUE(s->Commit());
    EXPECT_EQ(folder.Read("save.dat"), "new content");
    EXPECT_TRUE(s->Commit());  // once committed there is nothing more to do
    // The stream goes on over the file now in place.
    ASSERT_TRUE(Write(s, 11, "!"));
    // Offset 11 is the length of "new content", so the mark is appended. It shows in the file
    // without a second commit.
    EXPECT_EQ(folder.Read("save.dat"), "new content!");
    s.Clear();
    EXPECT_EQ(folder.List(), std::vector<std::string>{"save.dat"});
}

TEST_F(FileStreams, ANewFileAppearsOnlyOnCommit) {
    const String path = PathOf("fresh.dat");
    {
        Ptr<DataStream> s = DataStreamFile_Linux::Open(path, kFileStreamWrite, eFileStream_CreateOrReplace);
        ASSERT_TRUE(s);
        ASSERT_TRUE(Write(s, 0, "x"));
    }
    // Opening and writing alone must not make the name appear, not even as an empty file.
    EXPECT_TRUE(folder.List().empty());
    Ptr<DataStream> s = DataStreamFile_Linux::Open(path, kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(Write(s, 0, "y"));
    // A sub-range commits the same open file.
    EXPECT_TRUE(s->CreateSubStream(0, 1)->Commit());
    EXPECT_EQ(folder.Read("fresh.dat"), "y");
}

TEST_F(FileStreams, AReplacementKeepsPermissionsAndRefusesReadOnlyFiles) {
    folder.Write("p.dat", "p");
    ::chmod(folder.File("p.dat").c_str(), 0600);
    Ptr<DataStream> s =
        DataStreamFile_Linux::Open(PathOf("p.dat"), kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Write(s, 0, "q"));
    ASSERT_TRUE(s->Commit());
    struct stat st;
    ASSERT_EQ(::stat(folder.File("p.dat").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions, which must
    // survive the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(folder.File("p.dat").c_str(), 0444);
    // With no write bit set, the refusal comes at Open, before any content could be written and
    // lost at commit.
    EXPECT_FALSE(DataStreamFile_Linux::Open(PathOf("p.dat"), kFileStreamWrite, eFileStream_CreateOrReplace));
    EXPECT_EQ(folder.Read("p.dat"), "q");
}

// A file-size limit makes the second half of a write fail for real.
TEST_F(FileStreams, AFailedWriteLeavesTheOldContent) {
    const std::string old(6000, 'o');
    folder.Write("big.dat", old);
    Ptr<DataStream> s =
        DataStreamFile_Linux::Open(PathOf("big.dat"), kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(s);
    // The limit lies between nothing and the 8192 bytes of the write, so part of the data can land
    // before the failure. That is the case where a half-written file could replace a good one.
    EXPECT_FALSE(restest::WithFileSizeLimit(4096, [&] { return Write(s, 0, std::string(8192, 'n')); }));
    // The stream has to remember the failed write: a commit after it is refused and the 6000 old
    // bytes stay.
    EXPECT_FALSE(s->Commit());
    s.Clear();
    EXPECT_EQ(folder.Read("big.dat"), old);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"big.dat"});
}

// One row of the copy table: a source that claims size bytes but yields only readable of them,
// either failing or simply ending there as endsEarly says.
struct CopyCase {
    const char* name;
    uint64_t size, readable;
    bool endsEarly;
    uint64_t committed;  // what CopyAllAndCommit answers; 0: the old file stays
};

// FileStreams already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FileCopies : public FileStreams, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FileCopies, CommitOnlyWhenEveryByteArrived) {
    const CopyCase& c = GetParam();
    folder.Write("target.dat", "old content");
    Ptr<DataStream> to =
        DataStreamFile_Linux::Open(PathOf("target.dat"), kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(to);
    Ptr<DataStream> from(new restest::CutSource(c.size, c.readable, c.endsEarly));
    // An answer of 0 also covers the empty source: nothing was copied, so the old content is kept
    // and not replaced by an empty file.
    EXPECT_EQ(DataStream::CopyAllAndCommit(from, to), c.committed);
    to.Clear();
    EXPECT_EQ(folder.Read("target.dat"), c.committed ? std::string(c.size, 'n') : "old content");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"target.dat"});
}

// The last argument names each case after its row, so row names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, FileCopies,
                         ::testing::Values(CopyCase{"Whole", 100, 100, false, 100},
                                           CopyCase{"ReadFailsMidway", 100, 40, false, 0},
                                           CopyCase{"SourceEndsEarly", 100, 40, true, 0},
                                           CopyCase{"EmptySource", 0, 0, false, 0}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST_F(FileStreams, AGenericSubRangeCommitsItsSource) {
    folder.Write("save.dat", "old");
    Ptr<DataStream> s =
        DataStreamFile_Linux::Open(PathOf("save.dat"), kFileStreamWrite, eFileStream_CreateOrReplace);
    ASSERT_TRUE(s);
    Ptr<DataStream> range = DataStreamSubStream::Create(s->GetResourceAddress(), s, 0, 0);
    ASSERT_TRUE(Write(range, 0, "new"));
    // The range now holds the only reference to the uncommitted replacement. If it did not keep
    // its source alive, the new content would be dropped here and the commit below could not
    // succeed.
    s.Clear();
    EXPECT_EQ(folder.Read("save.dat"), "old");
    EXPECT_TRUE(range->Commit());
    EXPECT_EQ(folder.Read("save.dat"), "new");
}

TEST(FileStreamsThreads, WorkersReadOneFileAtOnce) {
    restest::InitializeMemory();
    restest::TempFolder folder;
    // Bytes i * 31 repeat every 256, and the added i >> 12 shifts them by one per 4096-byte page.
    // All 256 pages of this 1 MiB therefore differ, and a read from a wrong page can't pass.
    std::string content(1 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 + (i >> 12));
    folder.Write("shared.bin", content);
    Ptr<DataStream> s = DataStreamFile_Linux::Open(String(folder.File("shared.bin").c_str()), kFileStreamRead,
                                                   eFileStream_OpenExisting);
    ASSERT_TRUE(s);
    std::vector<std::thread> threads;
    // Ints, not bools: vector<bool> packs its elements into shared bits, and threads setting
    // neighbouring ones would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The counter t is captured by value since the loop goes on changing it; the rest is
        // shared by reference.
        threads.emplace_back([&, t] {
            bool all = true;
            Ptr<DataStream> view = s->CreateSubStream(uint64_t(t) * 4096, 0);
            // The bound keeps each 4096-byte read inside the view. For t = 3 the view has 1036288
            // bytes and the last read starts at 983040, so each worker makes 16 reads.
            for (uint64_t at = 0; at + 4096 <= content.size() - uint64_t(t) * 4096; at += 65536)
                all = all && Read(view, at, 4096) == content.substr(size_t(t) * 4096 + at, 4096);
            ok[size_t(t)] = all;
        });
    }
    // Joining comes before ok is examined, and before the locals the workers refer to go away.
    for (std::thread& t : threads)
        t.join();
    for (int v : ok)
        EXPECT_TRUE(v);
}

}  // namespace
