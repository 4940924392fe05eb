// Deferred streams over a temporary folder: what opening records, the
// pending name of a created file, information without the directory, the
// recorded size after writes, and the asynchronous transfers and copy.
#include "gameengine/resource/locations/datastreamdeferred.h"

#include <gtest/gtest.h>

#include <string>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/stream/datastreammemory.h"
#include "resource/scripteddirectory.h"
#include "stream/resourcetest.h"

namespace datastreamdeferred_test {

using scripteddirectory::ScriptedDirectory;

// A directory over a temporary folder sits inside a scripted one that logs calls and can make them
// fail. Streams are opened on the scripted directory, so a test can count what a stream asks for,
// while the folder shows what really reached the disk.
class DeferredStreams : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        inner = ResourceDirectory::GetOrCreate(folder.Folder(), false);
        ASSERT_TRUE(inner);
        // The bare pointer is for the log and the failure counters. Ownership goes to `directory`
        // on the next line, so `scripted` is good only until TearDown clears that reference.
        scripted = new ScriptedDirectory("/deferred/scripted/", inner);
        directory = scripted;
    }
    void TearDown() override {
        // The scripted directory holds `inner` as well, so it goes first, and both references are
        // gone before the directories are released.
        directory.Clear();
        inner.Clear();
        ResourceDirectory::ReleaseAll();
    }

    // A short write counts as a failure, since the bytes done must equal the bytes asked for. The
    // cast is needed because one operation type serves reads and writes and its buffer is not
    // const.
    static bool WriteText(const Ptr<DataStream>& s, const std::string& text, uint64_t offset) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
        op.mSize = uint32_t(text.size());
        op.mOffset = offset;
        return s->Write(op) && op.mDone == text.size();
    }
    // Cuts the text to the bytes really read, so a test may ask for more than there is. A failed
    // read gives a marker that cannot be mistaken for an empty file.
    static std::string ReadText(const Ptr<DataStream>& s, uint32_t size) {
        std::string out(size, '\0');
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(out.data());
        op.mSize = size;
        if (!s->Read(op)) return "<failed>";
        out.resize(op.mDone);
        return out;
    }

    // Declared before the directories, so it is destroyed after them.
    restest::TempFolder folder;
    Ptr<ResourceDirectory> inner;
    ScriptedDirectory* scripted = nullptr;
    Ptr<ResourceDirectory> directory;
};

TEST_F(DeferredStreams, OpeningRecordsSizeAndKindOrHandsOutTheDirectorysStream) {
    folder.Write("a.txt", "hello deferred");
    // The directory was made in SetUp, before the file existed, and has to look again to know
    // about it.
    ResourceDirectory::RefreshAll();

    // With the flag false the caller gets the directory's own stream, without the deferred layer
    // around it.
    Ptr<DataStream> plain = DataStreamDeferred::Open(directory, false, Symbol("a.txt"), 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(dynamic_cast<DataStreamDeferred*>(plain.get()), nullptr);

    Ptr<DataStream> deferred = DataStreamDeferred::Open(directory, true, Symbol("a.txt"), 1);
    ASSERT_TRUE(deferred);
    EXPECT_NE(dynamic_cast<DataStreamDeferred*>(deferred.get()), nullptr);
    EXPECT_EQ(deferred->GetResourceAddress(), directory->GetAddress().MakeChild(Symbol("a.txt")));
    DataStreamInfo info;
    deferred->GetInfo(info, kDataStreamInfo_Size);
    EXPECT_EQ(info.mSize, 14u);
    EXPECT_EQ(info.mKind, -1);  // folders report no stream kind
    // 64 bytes are asked for and the 14 of the file come back.
    EXPECT_EQ(ReadText(deferred, 64), "hello deferred");

    // A missing file is refused at opening, not at the first read, because opening already goes to
    // the directory for the size.
    EXPECT_FALSE(DataStreamDeferred::Open(directory, true, Symbol("missing.txt"), 1));
}

TEST_F(DeferredStreams, InformationNeverTouchesTheDirectory) {
    folder.Write("a.txt", "12345");
    ResourceDirectory::RefreshAll();
    Ptr<DataStream> deferred = DataStreamDeferred::Open(directory, true, Symbol("a.txt"), 1);
    ASSERT_TRUE(deferred);
    // Opening itself uses the directory, so its calls are cleared away and the log holds only what
    // the questions below cause.
    scripted->ClearLog();
    EXPECT_EQ(deferred->GetSize(), 5u);
    DataStreamInfo info;
    deferred->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_TRUE(scripted->GetLog().empty());
}

TEST_F(DeferredStreams, ThePendingNameCreatesTheFileOnTheFirstOperationEvenWhenItFails) {
    // Nothing is created yet: the stream keeps the name and reports size 0 until its first
    // operation.
    Ptr<DataStream> s = DataStreamDeferred::Create(directory, true, "new.txt", 2);
    ASSERT_TRUE(s);
    auto* deferred = static_cast<DataStreamDeferred*>(s.get());
    EXPECT_EQ(deferred->GetPendingName(), "new.txt");
    EXPECT_EQ(s->GetSize(), 0u);

    // Makes one create fail; later ones would succeed again.
    scripted->failCreates = 1;
    scripted->ClearLog();
    EXPECT_FALSE(WriteText(s, "first", 0));
    // The name is used up by the attempt, not by its success.
    EXPECT_TRUE(deferred->GetPendingName().empty());
    // Later operations open the file by name; it does not exist yet.
    EXPECT_FALSE(WriteText(s, "second", 0));
    // Two writes, one create and one open: the second write did not try to create the file again,
    // so one failed create leaves this stream without a file.
    EXPECT_EQ(scripted->Calls("create").size(), 1u);
    EXPECT_EQ(scripted->Calls("open").size(), 1u);
    EXPECT_FALSE(folder.Exists("new.txt"));

    // A stream whose first write succeeds leaves the file committed.
    Ptr<DataStream> t = DataStreamDeferred::Create(directory, true, "made.txt", 2);
    EXPECT_TRUE(WriteText(t, "made", 0));
    EXPECT_EQ(folder.Read("made.txt"), "made");
}

TEST_F(DeferredStreams, TwoWritesLeaveTheRecordedSizeAtTheLargerEnd) {
    Ptr<DataStream> s = DataStreamDeferred::Create(directory, true, "sized.bin", 3);
    EXPECT_TRUE(WriteText(s, std::string(100, 'a'), 0));
    // Ends at 50 + 20 = 70, below the 100 already recorded. The size is the larger of the two
    // ends, not the last one.
    EXPECT_TRUE(WriteText(s, std::string(20, 'b'), 50));
    EXPECT_EQ(s->GetSize(), 100u);
    // The write in the middle replaces bytes 50 to 69 and does not cut the file off behind them.
    EXPECT_EQ(folder.Read("sized.bin"), std::string(50, 'a') + std::string(20, 'b') + std::string(30, 'a'));
}

TEST_F(DeferredStreams, AsynchronousTransfersOpenTheFileOrFinishWithCodeTwo) {
    Ptr<DataStream> missing = DataStreamDeferred::Create(directory, true, "", 1);
    // An empty name cannot be created: both transfers finish failed.
    DataStreamOp op;
    // Buffer and size are valid, so the missing name is the one cause of the failure.
    uint8_t byte = 0;
    op.mpBuffer = &byte;
    op.mSize = 1;
    DataStreamTransferHandle read = missing->AsyncRead(op);
    // The handle is complete as soon as the call returns, so a caller can wait on it like on any
    // other transfer.
    EXPECT_TRUE(read.IsComplete());
    EXPECT_EQ(read.GetResult(), eJobResult_Failed);
    EXPECT_EQ(missing->AsyncWrite(op).GetResult(), eJobResult_Failed);

    Ptr<DataStream> s = DataStreamDeferred::Create(directory, true, "async.bin", 3);
    std::string text = "asynchronous";
    DataStreamOp write;
    write.mpBuffer = reinterpret_cast<uint8_t*>(text.data());
    write.mSize = uint32_t(text.size());
    // The buffer belongs to the caller and has to stay in place until the wait below returns.
    DataStreamTransferHandle w = s->AsyncWrite(write);
    EXPECT_EQ(JobScheduler::Wait(w), eJobResult_Ok);
    // The number of bytes done is read from the handle's result.
    EXPECT_EQ(w.GetResultData()->mDone, text.size());
    // A finished asynchronous write moves the recorded size just as a direct one does.
    EXPECT_EQ(s->GetSize(), text.size());
    EXPECT_EQ(folder.Read("async.bin"), text);

    std::string back(text.size(), '\0');
    DataStreamOp r;
    r.mpBuffer = reinterpret_cast<uint8_t*>(back.data());
    r.mSize = uint32_t(back.size());
    EXPECT_EQ(JobScheduler::Wait(s->AsyncRead(r)), eJobResult_Ok);
    EXPECT_EQ(back, text);
}

TEST_F(DeferredStreams, AsyncCopyReadsThroughTheRealStream) {
    const std::string text(10000, 'c');
    folder.Write("source.bin", text);
    ResourceDirectory::RefreshAll();
    Ptr<DataStream> source = DataStreamDeferred::Open(directory, true, Symbol("source.bin"), 1);
    ASSERT_TRUE(source);
    Ptr<DataStream> target(new DataStreamMemory(ResourceAddress("memory:copy"), 0x1000, nullptr));
    DataStreamCopyOp copy;
    copy.mpDestination = target;
    copy.mSize = text.size();
    EXPECT_EQ(JobScheduler::Wait(source->AsyncCopy(copy)), eJobResult_Ok);
    // Asks for one byte more than was copied, so a copy that ran too long would show in the
    // comparison.
    EXPECT_EQ(ReadText(target, uint32_t(text.size() + 1)), text);
}

// The recorded size is the file's: copying out of a deferred stream, at any
// destination offset, leaves it as it was.
TEST_F(DeferredStreams, CopyingOutKeepsTheSourcesRecordedSize) {
    folder.Write("out.bin", "0123456789");
    ResourceDirectory::RefreshAll();
    Ptr<DataStream> source = DataStreamDeferred::Open(directory, true, Symbol("out.bin"), 1);
    ASSERT_TRUE(source);
    Ptr<DataStream> target(new DataStreamMemory(ResourceAddress("memory:copyout"), 0x1000, nullptr));
    // The ten bytes go to offset 100 of the target, and the zero size stands for the whole source.
    EXPECT_EQ(source->Copy(target, 100, 0, 0), 10u);
    // The copy ends at 100 + 10 = 110 in the target. That end belongs to the target and must not
    // become the source's size, which would then read past its file.
    EXPECT_EQ(source->GetSize(), 10u);
    DataStreamOp op;
    std::string back(10, '\0');
    op.mpBuffer = reinterpret_cast<uint8_t*>(back.data());
    op.mSize = 10;
    op.mOffset = 100;
    ASSERT_TRUE(target->Read(op));
    EXPECT_EQ(back, "0123456789");
}

}  // namespace datastreamdeferred_test
