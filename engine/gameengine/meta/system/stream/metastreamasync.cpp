// MetaStream's asynchronous close: a job finishes a written stream on a
// worker and copies its bytes to their destination.
#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"

namespace {

// Owns the MetaStream it is given from construction on. Run finishes the stream into a chain of
// its header and sections, copies the chain to the destination, commits the destination and then
// deletes the stream, clearing the pointer so that the destructor's delete finds null.
class CloseAndDetachJob final : public Job {
public:
    CloseAndDetachJob(MetaStream* stream, const Ptr<DataStream>& destination, uint64_t offset,
                      const JobPriority& priority)
        : Job(eJobQueue_Default, priority, eJobFlag_Limited),
          mpStream(stream),
          mpDestination(destination),
          mOffset(offset),
          mCopyPriority(priority) {}

    // A job cancelled before it ran still owns its stream.
    ~CloseAndDetachJob() override { delete mpStream; }

    Job* Run(JobWorker* worker) override {
        SetResult(Finish(worker));
        delete mpStream;
        mpStream = nullptr;
        return nullptr;
    }

    // Answers the result data of the copy, not of this job; null when finishing failed, because no
    // copy was started then.
    void* GetResultData() override { return mCopy.IsEmpty() ? nullptr : mCopy.GetSingleJobResultData(); }

private:
    int32_t Finish(JobWorker* worker) {
        const Ptr<DataStream> chain = mpStream->DetachFinishedStream(worker);
        if (!chain) {
            MetaLog("MetaStream: an asynchronous close could not finish its stream");
            return eJobResult_Failed;
        }
        const uint64_t size = chain->GetSize();
        DataStreamCopyOp copy;
        copy.mpDestination = mpDestination;
        copy.mDestinationOffset = mOffset;
        copy.mSourceOffset = 0;
        copy.mSize = size;
        copy.mPriority = DataStreamPriority(mCopyPriority.mPriority);
        copy.mDeadline = mCopyPriority.mTime;
        copy.mpWorker = worker;
        mCopy = chain->AsyncCopy(copy);
        // The wait gives this worker's slot to another worker meanwhile.
        int32_t result =
            mCopy.IsEmpty() ? int32_t(eJobResult_Failed) : JobScheduler::WaitForJobs(mCopy, worker);
        const DataStreamOp* written = mCopy.GetResultData();
        // A copy that reports success but moved too little is a failure too: with a 5000-byte
        // chain and mDone at 4096 the destination is not committed.
        if (result == eJobResult_Ok && (!written || written->mDone != size)) result = eJobResult_Failed;
        // A destination opened to replace a resource takes its place only
        // once the whole stream is in it.
        if (result == eJobResult_Ok && !mpDestination->Commit()) result = eJobResult_Failed;
        if (result != eJobResult_Ok)
            MetaLog("MetaStream: %s did not receive the finished stream",
                    mpDestination->GetResourceAddress().ToString().c_str());
        return result;
    }

    MetaStream* mpStream;
    Ptr<DataStream> mpDestination;
    uint64_t mOffset;
    JobPriority mCopyPriority;
    DataStreamTransferHandle mCopy;
};

}  // namespace

JobHandleBase MetaStream::CloseAndDetachStreamAndCopyAsync(const Ptr<DataStream>& destination,
                                                           uint64_t offset, DataStreamPriority priority,
                                                           float time) {
    if (mMode == eMode_Closed) return JobHandleBase();
    // The collected messages are logged here, before the hand-over, because DetachFinishedStream
    // does not report them and the job deletes the stream.
    ReportErrors();
    // On this return a reader, or a writer given no destination, stays open and still belongs to
    // the caller.
    if (mMode != eMode_Write || !destination) {
        MetaLog("MetaStream: only a writer can be closed into a destination stream");
        return JobHandleBase();
    }
    const JobPriority jobPriority{int32_t(priority), time, 0};
    auto* job = new CloseAndDetachJob(this, destination, offset, jobPriority);
    if (!job) {
        MetaLog("MetaStream: no memory for an asynchronous close; the stream is dropped");
        // Detaching closes the stream and discards the chain, so the delete that follows has no
        // open writer left to write out.
        DetachFinishedStream(nullptr);
        delete this;
        return JobHandleBase();
    }
    // The handle is taken before the job is queued. A worker may run the job at once and delete
    // this object, so nothing after Enqueue may use a member.
    JobHandleBase handle = JobHandleBase::Adopt(job);
    JobScheduler::Enqueue(job, true);
    return handle;
}
