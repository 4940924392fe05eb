// Delete jobs: a resource of a location deleted as an I/O job.
#include "gameengine/resource/deletejob.h"

#include <gtest/gtest.h>

#include "gameengine/resource/resourcedirectory.h"
#include "stream/containertest.h"

using namespace containertest;

namespace {

// Runs delete jobs to completion against a temporary folder, reusing one request so that each
// later job meets a changed state: file present, file gone, then no location.
class DeleteJobs : public ContainerTest {};

TEST_F(DeleteJobs, DeleteJobsDeleteAResourceOfALocation) {
    restest::TempFolder folder;
    folder.Write("old.txt", "bytes");
    DeleteJobRequest request;
    request.mpLocation = ResourceConcreteLocation_Directory::Create(
        Symbol("<IOJobsTest>/"), ResourceDirectory::GetOrCreate(folder.Folder(), false));
    ASSERT_TRUE(request.mpLocation);
    request.mName = "old.txt";
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Ok);
    EXPECT_FALSE(folder.Exists("old.txt"));
    // The first job already removed the file, so an unchanged request must now fail: deleting a
    // missing resource isn't success.
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Failed);
    // The name stays set, so this failure comes with a null location.
    request.mpLocation = nullptr;
    EXPECT_EQ(JobScheduler::Wait(DeleteJob::Create(request, 0)), eJobResult_Failed);
}

}  // namespace
