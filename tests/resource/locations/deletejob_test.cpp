// Delete jobs: a resource of a location deleted as an I/O job.
#include "gameengine/resource/locations/deletejob.h"

#include <gtest/gtest.h>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "resource/memorylocation.h"
#include "stream/containertest.h"

using namespace containertest;

namespace {

class DeleteJobs : public ContainerTest {};

TEST_F(DeleteJobs, DeleteJobsDeleteAResourceOfALocation) {
    restest::TempFolder folder;
    folder.Write("old.txt", "bytes");
    DeleteJobRequest request;
    request.mpLocation = ResourceConcreteLocation_Directory::Create(
        Symbol("<IOJobsTest>/"), ResourceDirectory::GetOrCreate(folder.Folder(), false));
    ASSERT_TRUE(request.mpLocation);
    request.mName = "old.txt";
    // Create hands back a handle, and the outcome is known after the wait. The request is not used
    // up, so the same one serves again below.
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Ok);
    EXPECT_FALSE(folder.Exists("old.txt"));
    // The file is gone by now, and a delete that finds nothing reports failure.
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Failed);
    // Without a location Create still gives a handle that can be waited for, and it reports
    // failure.
    request.mpLocation = nullptr;
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Failed);
}

// A location that deletes in its own way: it hands out the job doing it.
class OwnDeleteLocation final : public memloc::MemoryLocation {
public:
    OwnDeleteLocation() : MemoryLocation("<OwnDelete>/") {}
    // Returning true says the location has taken the deletion over, and the handle written here is
    // the one the caller of Create gets. The name is noted to show that the request arrived.
    bool QueryLocationFlag(const DeleteJobRequest& request, JobHandleBase* handle) override {
        mAsked = request.mName;
        *handle = mHandle;
        return true;
    }
    String mAsked;
    // Already complete, so waiting for it returns at once.
    JobHandleBase mHandle = JobScheduler::GetCompletedHandle(eJobResult_Ok);
};

TEST_F(DeleteJobs, ALocationThatDeletesInItsOwnWayHandsOutItsJob) {
    Ptr<OwnDeleteLocation> own(new OwnDeleteLocation);
    own->Put("kept.txt", memloc::Bytes{1, 2, 3});
    DeleteJobRequest request;
    request.mpLocation = Ptr<ResourceConcreteLocation>(own.get());
    request.mName = "kept.txt";
    const JobHandleBase handle = DeleteJob::Create(request, 0);
    EXPECT_EQ(own->mAsked, String("kept.txt"));
    // Compares the jobs themselves, since a different job could also end in eJobResult_Ok.
    EXPECT_EQ(handle.GetJob(0), own->mHandle.GetJob(0));
    EXPECT_EQ(JobScheduler::Wait(handle), eJobResult_Ok);
    // No delete job ran: the resource is still there.
    EXPECT_TRUE(own->HasResource(Symbol("kept.txt")));
}

}  // namespace
