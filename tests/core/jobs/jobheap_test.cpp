// The scheduler's job heap: CompareJob order on push and pop, and the stored
// heap index of each job.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobschedulerstate.h"

namespace {

using JobSchedulerDetail::JobHeap;
using JobSchedulerDetail::JI;

// The job is owned by `keep`, while the heap and the caller hold raw pointers. Growing the vector
// moves the unique_ptrs but not the jobs, so pointers returned earlier stay valid.
Job* HeapProbe(std::vector<std::unique_ptr<jobtest::FnJob>>& keep, JobPriority priority) {
    keep.push_back(std::make_unique<jobtest::FnJob>([](jobtest::FnJob*, JobWorker*) -> Job* { return nullptr; },
                                                    eJobQueue_Default, priority, eJobFlag_NotRefCounted));
    return keep.back().get();
}

struct HeapOrderCase {
    const char* name;
    std::vector<JobPriority> pushed;
    // Entry k names the job expected from pop k: {1, 0} means the job pushed second comes out
    // first.
    std::vector<int> popOrder;  // indices into pushed
};

TEST(JobHeap, PopsInCompareJobOrderAndClearsTheIndex) {
    const HeapOrderCase cases[] = {
        {"equal priority: the smaller stamp first", {{0, 2.0f, 0}, {0, 1.0f, 0}}, {1, 0}},
        {"equal stamps: the smaller sequence first", {{0, 1.0f, 7}, {0, 1.0f, 3}}, {1, 0}},
        {"a higher priority after many lower ones first",
         {{0, 0.0f, 0}, {0, 1.0f, 0}, {0, 2.0f, 0}, {0, 3.0f, 0}, {0, 4.0f, 0}, {5, 9.0f, 9}},
         {5, 0, 1, 2, 3, 4}},
        {"the only job", {{0, 0.0f, 0}}, {0}},
    };
    for (const HeapOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the heap, so the jobs are destroyed after it.
        std::vector<std::unique_ptr<jobtest::FnJob>> keep;
        std::vector<Job*> jobs;
        JobHeap heap;
        for (const JobPriority& p : c.pushed) {
            jobs.push_back(HeapProbe(keep, p));
            ASSERT_TRUE(heap.Push(jobs.back()));
        }
        // Checked after the last push, because a push can move jobs already in the heap and their
        // stored indices must follow. Reading back through the index must give the same job.
        for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(heap.At(JI::HeapIndex(jobs[i])), jobs[i]);
        for (int expected : c.popOrder) {
            Job* top = heap.Pop();
            EXPECT_EQ(top, jobs[expected]);
            // An index of -1 marks a job that is in no heap.
            EXPECT_EQ(JI::HeapIndex(top), -1);
        }
        EXPECT_EQ(heap.Size(), 0);
    }
}

}  // namespace
