// I/O jobs: synchronous transfers run as jobs in their queues, nested
// transfers on a one-group scheduler, dependencies that failed, chunks that
// do not shrink, cipher passes and bounds of inputs.
#include "gameengine/stream/iojobs.h"

#include <gtest/gtest.h>

#include "stream/containertest.h"

using namespace containertest;

namespace {

class IOJobs : public ContainerTest {};

// A stream of `kind` over bytes that notes which job queues held a slot
// while its transfers ran.
class ProbeStream : public CountingSource {
public:
    ProbeStream(const Bytes& bytes, int32_t kind) : CountingSource(bytes), mKind(kind) {}
    bool ReadImpl(DataStreamOp& op) override {
        Note();
        return CountingSource::ReadImpl(op);
    }
    // Stores nothing and reports the whole size as done, so the test can hand it a buffer whose
    // const was cast away.
    bool WriteImpl(DataStreamOp& op) override {
        Note();
        op.mDone = op.mSize;
        return true;
    }
    // The base fills the info first; the kind is set last so that it stands whatever the base
    // wrote there.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override {
        CountingSource::GetInfo(info, flags);
        info.mKind = mKind;
    }
    // Each transfer overwrites these counts, so they describe the last one only. An entry is -1
    // when no scheduler existed.
    int32_t mRunning[eJobQueue_Count] = {};

private:
    // Called from inside the transfer, so a job that carries the transfer is still running and
    // counts itself.
    void Note() {
        for (int32_t q = 0; q < eJobQueue_Count; ++q)
            mRunning[q] = JobScheduler::Get() ? JobScheduler::Get()->GetRunningJobCount(q) : -1;
    }
    int32_t mKind;
};

// A stream whose transfer is a read of another stream.
class WrapperStream : public DataStream {
public:
    explicit WrapperStream(const Ptr<DataStream>& inner)
        : DataStream(ResourceAddress("memory:wrap")), mpInner(inner) {}
    // Goes through the inner stream's Read, not its ReadImpl, so the inner transfer takes the full
    // synchronous path while the outer one is still under way. Both share `op`, so the inner
    // read's results are the outer's too.
    bool ReadImpl(DataStreamOp& op) override { return mpInner->Read(op); }
    bool WriteImpl(DataStreamOp&) override { return false; }
    // Passing on the inner stream's info gives the wrapper the same kind, so both reads ask for
    // the same I/O queue.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpInner->GetInfo(info, flags); }

private:
    Ptr<DataStream> mpInner;
};

TEST_F(IOJobs, SynchronousTransfersRunAsJobsOfTheirQueue) {
    const Bytes bytes = Records(1000, 1);
    for (const auto& [kind, queue] : {std::pair<int32_t, int32_t>{eDataStreamKind_File, eJobQueue_AsyncIO},
                                      {eDataStreamKind_SlowDevice, eJobQueue_AsyncIO2}}) {
        SCOPED_TRACE(kind);
        Ptr<ProbeStream> probe(new ProbeStream(bytes, kind));
        EXPECT_EQ(ReadRange(Ptr<DataStream>(probe.get()), 10, 100),
                  Bytes(bytes.begin() + 10, bytes.begin() + 110));
        // The 1 is the job doing this read. The zero below shows that it took no slot in the
        // default queue.
        EXPECT_EQ(probe->mRunning[queue], 1);
        EXPECT_EQ(probe->mRunning[eJobQueue_Default], 0);
        DataStreamOp write;
        write.mpBuffer = const_cast<uint8_t*>(bytes.data());
        write.mSize = 10;
        // A file read has just left 1 here. Clearing it means the check below can only be met by
        // the write.
        probe->mRunning[eJobQueue_AsyncIO] = 0;
        EXPECT_TRUE(probe->Write(write));
        EXPECT_EQ(write.mDone, 10u);
        // Expected for both kinds: a slow device's reads go to AsyncIO2, but its writes still go
        // to AsyncIO.
        EXPECT_EQ(probe->mRunning[eJobQueue_AsyncIO], 1);
    }
}

// The job gets a bare pointer to this, so it must stay alive until the job has been waited for.
struct NestedRead {
    Ptr<DataStream> stream;
    Bytes got;
};

void ReadOnWorker(void* user) {
    auto* read = static_cast<NestedRead*>(user);
    read->got = ReadRange(read->stream, 0, 64);
}

TEST_F(IOJobs, ATransferInsideATransferRunsInPlaceOnAOneGroupScheduler) {
    // One group: one slot per I/O queue, which the outer read holds.
    scheduler.reset();
    // The old scheduler is reset first because assignment alone would build the new one while the
    // old still existed.
    scheduler = std::make_unique<jobtest::ScopedScheduler>(1, 2);
    ASSERT_TRUE(scheduler->ok);
    const Bytes bytes = Records(256, 2);
    Ptr<DataStream> wrapped(new WrapperStream(Ptr<DataStream>(new ProbeStream(bytes, eDataStreamKind_File))));
    // If the inner read queued for a slot, it would wait for the outer read, which waits for it. A
    // regression would therefore show as a hang, not as a failed check.
    EXPECT_EQ(ReadRange(wrapped, 0, 64), Bytes(bytes.begin(), bytes.begin() + 64));
    NestedRead onWorker{wrapped, {}};
    // The same nested read again, now started from a worker's job instead of the test's own
    // thread.
    JobHandleBase job =
        JobScheduler::CreateGenericJob(&ReadOnWorker, &onWorker, eJobQueue_Default, JobPriority::Now(), 0);
    EXPECT_EQ(JobScheduler::Wait(job), eJobResult_Ok);
    EXPECT_EQ(onWorker.got, Bytes(bytes.begin(), bytes.begin() + 64));
}

TEST_F(IOJobs, AJobWhoseDependencyFailedTakesItsCodeAndLeavesItsOutputEmpty) {
    // With the cipher set up, the cipher jobs below cannot fail merely for lack of one.
    ASSERT_TRUE(Blowfish::Initialize(TestCipherConfig()));
    uint8_t destination[16];
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("target"), nullptr);
    for (int32_t code : {eJobResult_Cancelled, eJobResult_Failed, eJobResult_NoMemory}) {
        SCOPED_TRACE(code);
        // An already finished handle stands in for a failed job, so each code can be tried without
        // provoking a real failure.
        const JobHandleBase failed = JobScheduler::GetCompletedHandle(code);
        CopyJobParams copy;
        copy.mpDestination = destination;
        copy.mCount = 16;
        DecompressJobParams decompress;
        decompress.mCompressedSize = 8;
        decompress.mExpectedSize = 16;
        CompressJobParams compress;
        compress.mInputSize = 16;
        CipherJobParams cipher;
        cipher.mCount = 8;
        DataStreamOp write;
        write.mSize = 16;
        // The checks after the loop pick jobs by index (0 the copy, 3 the encryption, 5 the
        // write), so keep this order.
        const JobHandleBase jobs[] = {
            CopyJob::Create(failed, copy, 0),         DecompressJob::Create(failed, decompress, 0),
            CompressJob::Create(failed, compress, 0), EncryptJob::Create(failed, cipher, 0),
            DecryptJob::Create(failed, cipher, 0),    WriteCopyJob::Create(failed, target.get(), write, 0),
        };
        for (const JobHandleBase& job : jobs) {
            // The code must arrive unchanged: a cancelled input gives a cancelled job, not a
            // failed one.
            EXPECT_EQ(JobScheduler::Wait(job), code);
            EXPECT_EQ(GetIOJobOutput(job).mBytes, 0u);
        }
        EXPECT_EQ(GetIOJobOutput(jobs[0]).mpData, destination);  // a copy keeps its own buffer as data
        // A cipher pass has no record of its own but hands on its input's, and here the input has
        // none.
        EXPECT_EQ(jobs[3].GetSingleJobResultData(), nullptr);
        EXPECT_EQ(static_cast<DataStreamOp*>(jobs[5].GetSingleJobResultData())->mDone, 0u);
    }
    // Three rounds each asked for a 16-byte write, and none of them reached the stream.
    EXPECT_EQ(target->GetSize(), 0u);
    // A job without an I/O job to take its input from fails.
    CopyJobParams copy;
    copy.mpDestination = destination;
    copy.mCount = 4;
    EXPECT_EQ(JobScheduler::Wait(CopyJob::Create(JobHandleBase(), copy, 0)), eJobResult_Failed);
}

TEST_F(IOJobs, AChunkThatDoesNotShrinkIsPassedOnAsItsInput) {
    const Bytes random = Random(kWindow, 3);
    DataStreamOp read;
    read.mSize = kWindow;
    // `read` names no buffer, so the one that was filled has to be looked up in the job's own
    // record.
    JobHandleBase input = MemoryOf(random)->AsyncRead(read);
    CompressJobParams params;
    params.mInputSize = kWindow;
    JobHandle<DataStreamJobBuffer> compressed = CompressJob::Create(input, params, 0);
    ASSERT_EQ(JobScheduler::Wait(compressed), eJobResult_Ok);
    const uint8_t* readBuffer = static_cast<DataStreamOp*>(input.GetSingleJobResultData())->mpBuffer;
    input.Clear();  // the compress job keeps the read, and its buffer, alive
    const DataStreamJobBuffer* record = compressed.GetResultData();
    EXPECT_TRUE(static_cast<CompressJob*>(compressed.GetJob(0))->IsStoredUncompressed());
    // The same address, not just equal bytes: the input is handed on without a copy.
    EXPECT_EQ(record->mpData, readBuffer);
    EXPECT_EQ(record->mBytes, kWindow);
    EXPECT_EQ(Bytes(record->mpData, record->mpData + kWindow), random);

    // A compressible one comes out smaller and decodes back.
    const Bytes records = Records(kWindow, 3);
    input = MemoryOf(records)->AsyncRead(read);
    compressed = CompressJob::Create(input, params, 0);
    ASSERT_EQ(JobScheduler::Wait(compressed), eJobResult_Ok);
    EXPECT_LT(compressed.GetResultData()->mBytes, kWindow);
    DecompressJobParams back;
    back.mCompressedSize = compressed.GetResultData()->mBytes;
    back.mExpectedSize = kWindow;
    JobHandle<DataStreamJobBuffer> decoded = DecompressJob::Create(compressed, back, 0);
    ASSERT_EQ(JobScheduler::Wait(decoded), eJobResult_Ok);
    EXPECT_EQ(Bytes(decoded.GetResultData()->mpData, decoded.GetResultData()->mpData + kWindow), records);
    // A chunk said to lie past what its input holds is not decoded.
    back.mInputOffset = 1;
    // With n compressed bytes, offset 1 makes the range end at n + 1, one byte past the input.
    EXPECT_EQ(JobScheduler::Wait(DecompressJob::Create(compressed, back, 0)), eJobResult_Failed);
}

TEST_F(IOJobs, CipherPassesWorkInPlaceOnWholeBlocksOfTheirInput) {
    ASSERT_TRUE(Blowfish::Initialize(TestCipherConfig()));
    const Bytes plain = Records(20, 4);
    DataStreamOp read;
    read.mSize = 20;
    JobHandleBase input = MemoryOf(plain)->AsyncRead(read);
    // Default parameters cover the whole input: 20 bytes hold two 8-byte blocks, so 16 are
    // enciphered.
    JobHandleBase enciphered = EncryptJob::Create(input, CipherJobParams(), 0);
    ASSERT_EQ(JobScheduler::Wait(enciphered), eJobResult_Ok);
    // Its result is its input's record.
    auto* op = static_cast<DataStreamOp*>(enciphered.GetSingleJobResultData());
    ASSERT_EQ(op, input.GetSingleJobResultData());
    Bytes expected = plain;
    Blowfish::FindInstance()->EncryptBlocks(expected.data(), 16);
    EXPECT_EQ(Bytes(op->mpBuffer, op->mpBuffer + 20), expected);  // the last 4 bytes stay

    CipherJobParams range;
    range.mOffset = 0;
    range.mCount = 20;
    // A count of 20 is accepted although it is not a multiple of 8; again only the first 16 bytes
    // change.
    ASSERT_EQ(JobScheduler::Wait(DecryptJob::Create(enciphered, range, 0)), eJobResult_Ok);
    EXPECT_EQ(Bytes(op->mpBuffer, op->mpBuffer + 20), plain);
    range.mOffset = 8;
    // 8 + 20 = 28 runs past the 20 bytes held, so the pass fails instead of being shortened.
    EXPECT_EQ(JobScheduler::Wait(DecryptJob::Create(enciphered, range, 0)), eJobResult_Failed);
    Blowfish::Shutdown();
    // Back to the range that worked before, so the missing cipher is the only reason left to fail.
    range.mOffset = 0;
    EXPECT_EQ(JobScheduler::Wait(DecryptJob::Create(enciphered, range, 0)), eJobResult_Failed);
}

TEST_F(IOJobs, CopiesAllocateTheirDestinationAndStayInsideTheirInput) {
    const Bytes bytes = Records(300, 5);
    DataStreamOp read;
    read.mSize = 300;
    JobHandleBase input = MemoryOf(bytes)->AsyncRead(read);
    // No destination is set, so the job has to provide the buffer itself.
    CopyJobParams copy;
    copy.mSourceOffset = 100;
    // 100 + 200 = 300 ends exactly at the input's end, the largest range allowed from this offset.
    copy.mCount = 200;
    JobHandle<DataStreamJobBuffer> copied = CopyJob::Create(input, copy, 0);
    ASSERT_EQ(JobScheduler::Wait(copied), eJobResult_Ok);
    ASSERT_NE(copied.GetResultData()->mpData, nullptr);
    EXPECT_EQ(copied.GetResultData()->mBytes, 200u);
    EXPECT_EQ(Bytes(copied.GetResultData()->mpData, copied.GetResultData()->mpData + 200),
              Bytes(bytes.begin() + 100, bytes.end()));
    // One byte further, 101 + 200 = 301, is past the end; the copy must fail, not come out short.
    copy.mSourceOffset = 101;
    EXPECT_EQ(JobScheduler::Wait(CopyJob::Create(input, copy, 0)), eJobResult_Failed);
}

}  // namespace
