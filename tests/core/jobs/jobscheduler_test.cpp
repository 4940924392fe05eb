// Job scheduler: ordering, shapes and slot limits, continuations,
// prerequisites and cancellation, pauses, limited and render-thread jobs,
// waits on workers, the main-thread pause rule and a long random soak.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/jobs/threadsync.h"

using namespace jobtest;

namespace {

// The values in braces are priority, time and order. `aFirst` is the expected result of
// CompareJob(&a, &b).
struct OrderCase {
    const char* name;
    JobPriority a;
    JobPriority b;
    bool aFirst;
};

// The pairs are tested in both directions, so a comparison that claimed both jobs come first would
// show. With identical ranks the answer is false, as a strict ordering requires.
TEST(JobScheduler, CompareJobRanksByPriorityThenTimeThenOrder) {
    // Comparisons with NaN are false both ways, so neither time counts as smaller and the order
    // decides: {0, nan, 1} goes before {0, 1.0f, 2} because 1 < 2.
    const float nan = std::nanf("");
    const OrderCase cases[] = {
        {"higher priority first", {2, 9.0f, 9}, {1, 0.0f, 0}, true},
        {"lower priority later", {1, 0.0f, 0}, {2, 9.0f, 9}, false},
        {"equal priority, smaller time", {0, 1.0f, 9}, {0, 2.0f, 0}, true},
        {"equal priority, larger time", {0, 2.0f, 0}, {0, 1.0f, 9}, false},
        {"equal times, smaller order", {0, 1.0f, 1}, {0, 1.0f, 2}, true},
        {"equal times, larger order", {0, 1.0f, 2}, {0, 1.0f, 1}, false},
        {"a NaN time falls through to the order", {0, nan, 1}, {0, 1.0f, 2}, true},
        {"a NaN time on the other side too", {0, 1.0f, 2}, {0, nan, 1}, false},
        {"all equal: neither first", {3, 1.0f, 5}, {3, 1.0f, 5}, false},
    };
    for (const OrderCase& c : cases) {
        // Both jobs live on the stack and end with the iteration, hence eJobFlag_NotRefCounted: no
        // reference count may decide their lifetime.
        FnJob a([](FnJob*, JobWorker*) -> Job* { return nullptr; }, 1, c.a, eJobFlag_NotRefCounted);
        FnJob b([](FnJob*, JobWorker*) -> Job* { return nullptr; }, 1, c.b, eJobFlag_NotRefCounted);
        EXPECT_EQ(CompareJob(&a, &b), c.aFirst) << c.name;
    }
}

TEST(JobScheduler, HandlesCountReferencesAndAnswerForTheirJobs) {
    // Without a scheduler jobs run where they are submitted.
    JobScheduler::Shutdown();
    FnJob* a = Make([](JobWorker*) {}, 1, 0, 2);
    // The count has two parts: 0x10000 is the scheduler's reference and the low part counts
    // handles, so a new job starts with one of each.
    EXPECT_EQ(a->GetRefCount(), 0x10001);
    // Adopt takes over the reference the job was created with and adds none. That is why the
    // single copy below brings the count to 0x10002 and not 0x10003.
    JobHandleBase ha = JobHandleBase::Adopt(a);
    JobHandleBase copy = ha;
    EXPECT_EQ(a->GetRefCount(), 0x10002);
    copy.Clear();
    EXPECT_FALSE(ha.IsComplete());
    // With the scheduler shut down the job has already run when Enqueue returns, so completion can
    // be checked without a wait.
    JobScheduler::Enqueue(a, true);
    EXPECT_TRUE(ha.IsComplete());
    EXPECT_EQ(a->GetRefCount(), 1);  // the scheduler's reference went with completion
    EXPECT_EQ(ha.GetResult(), 2);
    EXPECT_EQ(ha.GetSingleJobResultData(), &a->mData);

    JobHandleBase hb = JobScheduler::GetCompletedHandle(0);
    // Results 2 and 0 plus an empty handle: the empty one adds no job, leaving a count of 2, and
    // the combined result is the largest, 2.
    const JobHandleBase both[] = {ha, hb, JobHandleBase()};
    JobHandleBase combined = JobHandleBase::Combine(both, 3);
    EXPECT_EQ(combined.GetJobCount(), 2);
    EXPECT_EQ(combined.GetResult(), 2);
    // Result data is available for a single job; a handle of two gives nullptr.
    EXPECT_EQ(combined.GetSingleJobResultData(), nullptr);
    EXPECT_EQ(JobHandleBase::Combine(both, 1), ha);  // one job: the job itself
    // `both + 2` points at the empty entry, so this combines one empty handle and the result is
    // empty too.
    EXPECT_TRUE(JobHandleBase::Combine(both + 2, 1).IsEmpty());
    const JobHandleBase emptyThenOne[] = {JobHandleBase(), ha};
    EXPECT_EQ(JobHandleBase::Combine(emptyThenOne, 2), ha);  // empties add no job
    // An empty handle counts as complete with result 0, so it can stand for "nothing to wait for".
    EXPECT_EQ(JobHandleBase().GetResult(), 0);
    EXPECT_TRUE(JobHandleBase().IsComplete());
}

// The arrays are indexed by queue. `lists` tells which group list serves a queue; equal numbers
// mean that the queues share their groups.
struct ShapeCase {
    int32_t processors;
    int32_t groups;
    int32_t workersPerGroup;
    int32_t limits[3];
    int32_t lists[3];
    int32_t limitedLimit;
};

// With 8 processors there are 8 groups of 4 workers, 32 started in all, and a limited limit of 16,
// two for each group. With 1 processor it is one group of 5 and a limited limit of 2. Queues 0 and
// 2 keep a limit of 1 in both cases.
TEST(JobSchedulerThreads, ShapeFollowsTheProcessorCount) {
    const ShapeCase cases[] = {
        {1, 1, 5, {1, 1, 1}, {0, 1, 2}, 2},
        {8, 8, 4, {1, 8, 1}, {0, 1, 0}, 16},
    };
    for (const ShapeCase& c : cases) {
        ScopedScheduler s(c.processors);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s->GetGroupCount(), c.groups);
        EXPECT_EQ(s->GetWorkersPerGroup(), c.workersPerGroup);
        EXPECT_EQ(s->GetStartedWorkerCount(), c.groups * c.workersPerGroup);
        EXPECT_EQ(s->GetLimitedLimit(), c.limitedLimit);
        // No worker takes render-thread jobs until SetRenderJobWorkerLimit raises this.
        EXPECT_EQ(s->GetRenderJobWorkerLimit(), 0);
        for (int q = 0; q < 3; ++q) {
            EXPECT_EQ(s->GetQueueLimit(q), c.limits[q]) << "queue " << q;
            EXPECT_EQ(s->GetGroupListOfQueue(q), c.lists[q]) << "queue " << q;
        }
        // The first job goes to the first worker of a group.
        std::string name;
        // The job writes `name` through a reference; Wait returns after the job has completed, so
        // the string is filled before it is read.
        JobScheduler::Wait(Submit([&](JobWorker*) { name = Thread::GetCurrentName(); }));
        // rfind with position 0 tests for a prefix: it can match at the start of the name and
        // nowhere else.
        EXPECT_EQ(name.rfind("JobSched", 0), 0u) << name;
        EXPECT_EQ(name.back(), 'a') << name;
    }
}

// The four static jobs are complete from the start with results 0 to 3; each
// hand-out adds a reference to the same job, and waits on them return at once.
TEST(JobSchedulerThreads, StaticJobsAreCompleteWithTheirResults) {
    ScopedScheduler s(2);
    ASSERT_TRUE(s.ok);
    for (int32_t result = 0; result < 4; ++result) {
        SCOPED_TRACE(result);
        Job* first = JobScheduler::GetStaticJob(result);
        ASSERT_NE(first, nullptr);
        // Read after the first hand-out, so `refs` already includes the reference held by `first`.
        // The second hand-out must add exactly one.
        const int32_t refs = first->GetRefCount();
        Job* second = JobScheduler::GetStaticJob(result);
        EXPECT_EQ(second, first);
        EXPECT_EQ(first->GetRefCount(), refs + 1);
        EXPECT_TRUE(first->IsComplete());
        EXPECT_EQ(first->GetResult(), result);
        // The two handles take over the references from the two GetStaticJob calls. Clearing `b`
        // therefore gives back just the second one, and the count returns to `refs`.
        JobHandleBase a = JobHandleBase::Adopt(first);
        JobHandleBase b = JobHandleBase::Adopt(second);
        EXPECT_TRUE(b.IsComplete());
        EXPECT_EQ(b.GetResult(), result);
        EXPECT_EQ(JobScheduler::Wait(b), result);
        b.Clear();
        EXPECT_EQ(first->GetRefCount(), refs);
        EXPECT_EQ(JobScheduler::GetCompletedHandle(result).GetResult(), result);
    }
}

// Runs `count` jobs of a queue that hold until released and reports how many
// ran at once.
int32_t PeakOfQueue(int32_t queue, int32_t count, int32_t expected) {
    // `count` must exceed `expected`, or the peak would show the number of jobs rather than the
    // limit. The jobs hold at the gate, so those admitted overlap.
    Concurrency c;
    Gate gate;
    std::vector<JobHandleBase> handles;
    for (int32_t i = 0; i < count; ++i)
        handles.push_back(Submit(
            [&](JobWorker*) {
                c.Enter();
                gate.Pass();
                c.Leave();
            },
            queue));
    // An EXPECT and not an ASSERT: after a failure the function must still go on to open the gate,
    // or the jobs would stay blocked on it.
    EXPECT_TRUE(WaitUntil([&] { return c.now.load() == expected; }));
    // The expected number is already inside. The pause gives a job over the limit time to enter
    // and raise the peak.
    Settle();
    gate.Open();
    // The jobs use `c` and `gate` by reference, so all of them must complete before this function
    // returns. It also makes the peak final.
    JobScheduler::Wait(JobHandleBase::Combine(handles.data(), int32_t(handles.size())));
    return c.peak.load();
}

TEST(JobSchedulerThreads, SlotLimitsPerQueueWithOneAndEightProcessors) {
    for (int32_t processors : {1, 8}) {
        ScopedScheduler s(processors);
        // For 8 processors this submits 24 jobs to 8 slots; 8 must run together and the other 16
        // must wait.
        EXPECT_EQ(PeakOfQueue(1, 3 * processors, processors), processors) << processors;
        EXPECT_EQ(PeakOfQueue(0, 4, 1), 1) << processors;
        EXPECT_EQ(PeakOfQueue(2, 4, 1), 1) << processors;
    }
}

TEST(JobSchedulerThreads, QueuesZeroAndTwoShareAGroupListWithManyProcessors) {
    for (int32_t processors : {1, 8}) {
        ScopedScheduler s(processors);
        Gate gate;
        // -1 stands for "not run yet", so a job that never started cannot pass for one in group 0.
        std::atomic<int32_t> groups[3] = {-1, -1, -1};
        std::atomic<int32_t> running{0};
        std::vector<JobHandleBase> handles;
        for (int32_t q : {0, 1, 2})
            handles.push_back(Submit(
                [&, q](JobWorker* w) {
                    groups[q] = w->GetGroupIndex();
                    // Incremented after the group is stored: once `running` reads 3, all three
                    // group indices are set.
                    ++running;
                    gate.Pass();
                },
                q));
        // One of each runs at once, queue 1 beside the file queues.
        EXPECT_TRUE(WaitUntil([&] { return running.load() == 3; }));
        // With one processor queues 0 and 2 have separate lists of one group each, and both jobs
        // report index 0. With eight they share a list, so the two jobs running at once must be in
        // different groups of it.
        if (processors == 1) {
            EXPECT_EQ(groups[0], 0);
            EXPECT_EQ(groups[2], 0);
        } else {
            EXPECT_NE(groups[0], groups[2]) << "queues 0 and 2 in one group at once";
        }
        gate.Open();
        JobScheduler::Wait(JobHandleBase::Combine(handles.data(), 3));
    }
}

TEST(JobSchedulerThreads, AContinuationRunsOnTheSameWorker) {
    ScopedScheduler s(8);
    JobWorker* first = nullptr;
    JobWorker* second = nullptr;
    std::thread::id firstThread, secondThread;
    // This job is never enqueued. It gets to run because the first job returns it from its
    // function.
    FnJob* next = Make([&](JobWorker* w) {
        second = w;
        secondThread = std::this_thread::get_id();
    });
    // Adopted before the first job is submitted, so the test holds a handle it can wait on and the
    // job outlives its own completion.
    JobHandleBase hn = JobHandleBase::Adopt(next);
    auto* job = new FnJob([&](FnJob*, JobWorker* w) -> Job* {
        first = w;
        firstThread = std::this_thread::get_id();
        return next;
    });
    JobHandleBase h = JobHandleBase::Adopt(job);
    JobScheduler::Enqueue(job, true);
    // Waiting for the second job is enough, since it starts after the first has returned it. The
    // first must then be complete too, which the next check confirms.
    JobScheduler::Wait(hn);
    EXPECT_TRUE(h.IsComplete());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstThread, secondThread);
}

TEST(JobSchedulerThreads, AJobThatRunsAgainIsScheduledAnew) {
    ScopedScheduler s(2);
    int32_t runs = 0;
    // Returning itself asks for another run. `++runs` gives 1, 2 and 3, so the first two runs
    // return the job and the third returns nullptr and ends it.
    auto* job = new FnJob([&](FnJob* self, JobWorker*) -> Job* { return ++runs < 3 ? self : nullptr; });
    JobHandleBase h = JobHandleBase::Adopt(job);
    JobScheduler::Enqueue(job, true);
    // The handle stays incomplete across the repeated runs. If it completed after the first, Wait
    // could return with `runs` still at 1.
    EXPECT_EQ(JobScheduler::Wait(h), 0);
    EXPECT_EQ(runs, 3);
}

TEST(JobSchedulerThreads, PrerequisiteChainsRunInOrder) {
    ScopedScheduler s(8);
    std::mutex m;
    std::vector<int> order;
    // Starts empty, so the first job of the chain has nothing to wait for.
    JobHandleBase previous;
    std::vector<JobHandleBase> all;
    for (int i = 0; i < 64; ++i) {
        FnJob* j = Make([&, i](JobWorker*) {
            std::lock_guard<std::mutex> l(m);
            order.push_back(i);
        });
        // The handle is taken before the submission because the job may run and complete right
        // away, and the next job still needs it as its prerequisite.
        JobHandleBase h = JobHandleBase::Adopt(j);
        JobScheduler::SubmitAfter(j, previous);
        previous = h;
        all.push_back(h);
    }
    EXPECT_EQ(JobScheduler::Wait(previous), 0);
    ASSERT_EQ(order.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(order[size_t(i)], i);

    // A diamond: the last job after two that both follow the first.
    std::atomic<int> step{0};
    int seenByLast = -1;
    Gate gate;
    // The first job is held at the gate, so the other three of the diamond are submitted while it
    // is still pending.
    JobHandleBase a = Submit([&](JobWorker*) {
        gate.Pass();
        ++step;
    });
    // The job gets `step` as a raw pointer, so the counter must outlive it. The wait for the last
    // job ensures that.
    JobHandleBase b = JobScheduler::CreateGenericJobAfter(
        [](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &step, 1, {}, 0, a);
    JobHandleBase c = JobScheduler::CreateGenericJobAfter(
        [](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &step, 1, {}, 0, a);
    const JobHandleBase bc[] = {b, c};
    // eJobFlag_StorePrerequisites makes the job keep the handle it waits for, which the checks on
    // GetPrerequisites read.
    FnJob* last = Make([&](JobWorker*) { seenByLast = step.load(); }, 1, eJobFlag_StorePrerequisites, 0);
    JobHandleBase hl = JobHandleBase::Adopt(last);
    JobScheduler::SubmitAfter(last, JobHandleBase::Combine(bc, 2));
    EXPECT_EQ(last->GetPrerequisites().GetJobCount(), 2);  // kept while it waits
    // Gives a job released too early the time to run before the check that it has not.
    Settle();
    EXPECT_FALSE(hl.IsComplete());
    gate.Open();
    JobScheduler::Wait(hl);
    // The first job and the two after it add one each. A 1 or 2 here would mean that the last job
    // ran without waiting for both prerequisites.
    EXPECT_EQ(seenByLast, 3);
    EXPECT_TRUE(last->GetPrerequisites().IsEmpty());  // emptied at completion
}

// A prerequisite with a nonzero result counts as failed. The dependent job then completes with
// result 1 without running, whether it was submitted before or after the failure.
TEST(JobSchedulerThreads, CancelOnFailureNeverRunsTheJob) {
    ScopedScheduler s(4);
    struct Case {
        const char* name;
        std::vector<int32_t> results;  // of the prerequisites, in completion order
        bool submitFirst;              // submit before the prerequisites complete
        int32_t expected;
    };
    const Case cases[] = {
        {"one prerequisite failed", {2}, true, 1},
        {"the failure completes first, a success last", {2, 0}, true, 1},
        {"the prerequisite failed before submission", {2}, false, 1},
        {"a failure among completed ones", {0, 3}, false, 1},
        {"all succeeded", {0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        // Sized once and not grown afterwards, since the jobs refer to its elements by reference.
        std::vector<Gate> gates(c.results.size());
        std::vector<JobHandleBase> pre;
        for (size_t i = 0; i < c.results.size(); ++i)
            pre.push_back(Submit([&gates, i](JobWorker*) { gates[i].Pass(); }, 1, 0, c.results[i]));
        const JobHandleBase after = JobHandleBase::Combine(pre.data(), int32_t(pre.size()));
        std::atomic<bool> ran{false};
        JobHandleBase h;
        auto submit = [&] {
            h = JobScheduler::CreateGenericJobAfterCancelOnFailure(
                [](void* p) { *static_cast<std::atomic<bool>*>(p) = true; }, &ran, 1, {}, 0, after);
        };
        if (c.submitFirst) submit();
        // Opening one gate and waiting for its job before the next fixes the completion order. For
        // {2, 0} the success comes last and releases the dependent job, which must still be
        // cancelled for the earlier failure.
        for (size_t i = 0; i < gates.size(); ++i) {
            gates[i].Open();
            JobScheduler::Wait(pre[i]);
        }
        // All prerequisites are complete by now, so the failure has to be found from their stored
        // results rather than from a completion.
        if (!c.submitFirst) submit();
        EXPECT_EQ(JobScheduler::Wait(h), c.expected) << c.name;
        // The result alone is not enough: a job that ran in spite of the failure would show here.
        EXPECT_EQ(ran.load(), c.expected == 0) << c.name;
    }
}

TEST(JobSchedulerThreads, EnqueueWithoutDispatchLetsTheCallerRunTheJob) {
    ScopedScheduler s(1);
    Gate gate;
    JobHandleBase busy = Submit([&](JobWorker*) { gate.Pass(); });
    // Submit may return before a worker has started the job. Without this wait the next job could
    // find the slot free.
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 1; }));
    // The only queue-1 slot is taken: the job is queued.
    bool ran = false;
    FnJob* queued = Make([&](JobWorker*) { ran = true; });
    JobHandleBase hq = JobHandleBase::Adopt(queued);
    // False means that the job was queued and a worker will run it. True, as further down, means
    // that the slot was taken for the caller, who must then run and complete the job and release
    // the slot.
    EXPECT_FALSE(JobScheduler::Enqueue(queued, false));
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 1);
    gate.Open();
    JobScheduler::Wait(hq);
    EXPECT_TRUE(ran);

    // With the slot free the caller runs it and gives the slot back.
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 0; }));
    FnJob* mine = Make([](JobWorker*) {}, 1, 0, 0);
    // Completion drops the scheduler's reference. This handle keeps the job alive for
    // ReleaseInlineSlot and for the check after it.
    JobHandleBase hm = JobHandleBase::Adopt(mine);
    ASSERT_TRUE(JobScheduler::Enqueue(mine, false));
    // Run returns the job that is to follow, if there is one, and CompleteJob is handed that
    // pointer. No worker is involved, hence the nullptr.
    JobScheduler::CompleteJob(mine, mine->Run(nullptr), false);
    // Last of the three steps, and needed: without it the queue's only slot would stay taken and
    // no later job of queue 1 could start.
    JobScheduler::ReleaseInlineSlot(mine);
    EXPECT_TRUE(hm.IsComplete());
    // Two jobs against a limit of 1: a slot that was not returned would give a peak of 0, one
    // returned twice could give 2.
    EXPECT_EQ(PeakOfQueue(1, 2, 1), 1);  // the slot is usable again

    // RunNow from a thread that is not a worker runs the job right here.
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 0; }));
    std::thread::id where;
    FnJob* now = Make([&](JobWorker*) { where = std::this_thread::get_id(); }, 1, 0, 2);
    JobHandleBase hn = JobHandleBase::Adopt(now);
    // Returns the job's result directly. By then the job has run on the calling thread, so `where`
    // can be read without a wait.
    EXPECT_EQ(JobScheduler::ExecuteJobSynchronously(now, nullptr), 2);
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(JobScheduler, WithoutASchedulerAJobMayRunAnotherNowInsideItself) {
    // A load job run inline that reads synchronously: the inner job must not
    // queue behind the outer one that waits for it.
    JobScheduler::Shutdown();
    int32_t inner = -1;
    FnJob* outer = Make([&](JobWorker*) {
        FnJob* now = Make([](JobWorker*) {}, 1, 0, 3);
        JobHandleBase held = JobHandleBase::Adopt(now);
        // The job runs nested inside `outer`, and RunNow returns its result, 3, while the outer
        // function is still in progress.
        inner = JobScheduler::RunNow(now, nullptr);
        EXPECT_TRUE(held.IsComplete());
    });
    JobHandleBase ho = JobHandleBase::Adopt(outer);
    JobScheduler::Enqueue(outer, true);
    // Complete without a wait: Enqueue on a thread without a scheduler returns after the job has
    // run.
    EXPECT_TRUE(ho.IsComplete());
    EXPECT_EQ(inner, 3);
}

TEST(JobScheduler, WithoutASchedulerAJobMayWaitForJobsItQueued) {
    // A stream closed into a file inline: its job queues the copy and waits
    // for it; the copy, queued behind the waiting job, runs inside the wait.
    JobScheduler::Shutdown();
    std::vector<int> order;
    int32_t waited = -1;
    FnJob* outer = Make([&](JobWorker*) {
        order.push_back(1);
        FnJob* copy = Make([&](JobWorker*) { order.push_back(2); }, 1, 0, 4);
        JobHandleBase held = JobHandleBase::Adopt(copy);
        // Unlike the same call made outside a job, this one just queues the copy, because a job is
        // already running inline.
        JobScheduler::Enqueue(copy, true);
        EXPECT_FALSE(held.IsComplete()) << "queued behind this job";
        // The wait itself has to run the queued copy, as no other thread would. It returns the
        // copy's result, 4.
        waited = JobScheduler::WaitForJobs(held, nullptr);
        EXPECT_TRUE(held.IsComplete());
        order.push_back(3);
    });
    JobHandleBase ho = JobHandleBase::Adopt(outer);
    JobScheduler::Enqueue(outer, true);
    EXPECT_TRUE(ho.IsComplete());
    EXPECT_EQ(waited, 4);
    // The 2 lies between 1 and 3, which proves that the copy ran during the wait and not after the
    // outer job had finished.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The ids of jobs in the order they ran.
struct RunOrder {
    // Guards `ids`, because the jobs append on workers while the test thread polls Size.
    std::mutex m;
    std::vector<int> ids;
    void Add(int id) {
        std::lock_guard<std::mutex> l(m);
        ids.push_back(id);
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m);
        return ids.size();
    }
};

TEST(JobSchedulerThreads, QueuedJobsRunByPriorityTimeAndOrder) {
    ScopedScheduler s(1);
    Gate gate;
    // Holds the only slot of queue 1, so all five jobs are queued before any of them can be
    // chosen. Otherwise the first one submitted could start ahead of better ones.
    JobHandleBase busy = Submit([&](JobWorker*) { gate.Pass(); });
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 1; }));
    RunOrder run;
    std::vector<int>& order = run.ids;
    // The id is captured by value, since the parameter is gone when the job runs; `run` is
    // captured by reference.
    auto record = [&](int id) { return [&, id](JobWorker*) { run.Add(id); }; };
    std::vector<JobHandleBase> handles;
    // The ids give the rank before any change: 1 has the higher priority, 2 and 3 share time 1.0
    // and differ by order, then come 4 at time 2.0 and 5 at time 3.0.
    handles.push_back(Submit(record(4), 1, 0, 0, {0, 2.0f, 1}));
    handles.push_back(Submit(record(3), 1, 0, 0, {0, 1.0f, 2}));
    handles.push_back(Submit(record(2), 1, 0, 0, {0, 1.0f, 1}));
    handles.push_back(Submit(record(5), 1, 0, 0, {0, 3.0f, 0}));
    handles.push_back(Submit(record(1), 1, 0, 0, {1, 9.0f, 9}));
    // Raising the last one's priority moves it ahead of all but the first.
    JobScheduler::RaiseJobPriority(handles[3], 0, 0.5f);
    // The new time is visible on the job at once. At 0.5 it is ahead of the times 1.0 and 2.0, but
    // priority 1 still outranks it, so the order becomes 1, 5, 2, 3, 4.
    EXPECT_EQ(handles[3].GetJob(0)->GetPriority().mTime, 0.5f);
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 5);
    gate.Open();
    JobScheduler::Wait(JobHandleBase::Combine(handles.data(), int32_t(handles.size())));
    EXPECT_EQ(order, (std::vector<int>{1, 5, 2, 3, 4}));
}

TEST(JobSchedulerThreads, JobsOfEqualRankKeepTheirPlaceWhileOthersAreTakenRaisedOrCancelled) {
    ScopedScheduler s(1);
    Gate first;
    Gate second;
    JobHandleBase busy = Submit([&](JobWorker*) { first.Pass(); });
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 1; }));
    RunOrder run;
    std::vector<int>& order = run.ids;
    // The equal ones hold the worker until the second gate opens.
    auto record = [&](int id) {
        return [&, id](JobWorker*) {
            run.Add(id);
            // Job 100 passes straight through, so the first equal job can start after it and then
            // hold the slot.
            if (id < 100) second.Pass();
        };
    };
    std::vector<JobHandleBase> handles;
    // Eight jobs with identical priority, time and order. Which of them runs first is not fixed,
    // so the checks below work from the order observed.
    for (int id = 0; id < 8; ++id)
        handles.push_back(Submit(record(id), 1, 0, 0, {0, 1.0f, 0}));
    handles.push_back(Submit(record(100), 1, 0, 0, {1, 1.0f, 0}));
    // A failed assertion must not leave the worker held.
    struct OpenOnExit {
        Gate& a;
        Gate& b;
        std::vector<JobHandleBase>& jobs;
        // Declared after the gates, the run record and the handles, so it runs before they are
        // destroyed. Both gates must open first, or the wait would not end.
        ~OpenOnExit() {
            a.Open();
            b.Open();
            JobScheduler::Wait(JobHandleBase::Combine(jobs.data(), int32_t(jobs.size())));
        }
    } openOnExit{first, second, handles};
    first.Open();
    // The better job runs first, then one of the equal ones holds the worker.
    ASSERT_TRUE(WaitUntil([&] { return run.Size() == 2; }));
    // The worker is held: nothing adds to the order until the second gate opens.
    EXPECT_EQ(order[0], 100);
    // The seven equal jobs still queued, in ascending id. If job 0 holds the worker, this is 1 to
    // 7: left[2] is job 3, which gets cancelled, and left[5] is job 6, which gets raised.
    std::vector<int> left;
    for (int id = 0; id < 8; ++id)
        if (id != order[1]) left.push_back(id);
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 7);
    EXPECT_TRUE(JobScheduler::CancelJob(handles[size_t(left[2])].GetJob(0)));
    JobScheduler::RaiseJobPriority(handles[size_t(left[5])], 0, 0.5f);
    // The cancelled job has left the queue, 7 - 1 = 6. The raised one has changed its place but
    // not the count.
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 6);
    second.Open();
    JobScheduler::Wait(JobHandleBase::Combine(handles.data(), int32_t(handles.size())));
    EXPECT_EQ(handles[size_t(left[2])].GetResult(), 1);
    // Nine jobs were submitted and one was cancelled, so eight have run.
    ASSERT_EQ(order.size(), 8u);
    // The first two places went to job 100 and to the one that held the worker. The raised job, at
    // time 0.5, has to be next.
    EXPECT_EQ(order[2], left[5]);
    // Compared as a multiset because the order among equals is open, while a job lost or run twice
    // would still show.
    std::multiset<int> rest(order.begin() + 3, order.end());
    EXPECT_EQ(rest, (std::multiset<int>{left[0], left[1], left[3], left[4], left[6]}));
}

TEST(JobSchedulerThreads, ALimitedJobOfEqualRankIsNotSwappedForARenderThreadOne) {
    ScopedScheduler s(1);
    Gate gate;
    JobHandleBase busy = Submit([&](JobWorker*) { gate.Pass(); });
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 1; }));
    std::atomic<bool> renderRan{false};
    // Both jobs have the same priority, time and order and are limited. They differ only in the
    // render-thread flag, so rank cannot tell the worker which one it may take.
    JobHandleBase limited = Submit([](JobWorker*) {}, 1, eJobFlag_Limited, 0, {0, 1.0f, 0});
    JobHandleBase both = Submit([&](JobWorker*) { renderRan = true; }, 1,
                                eJobFlag_Limited | eJobFlag_RenderThread, 0, {0, 1.0f, 0});
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 2);
    gate.Open();
    // Waits for the first job alone. Waiting for the second would run it on this thread, as
    // main-thread waits do with render-thread jobs.
    JobScheduler::Wait(limited);
    Settle();
    // With a render-job limit of 0 no worker may take the second one.
    EXPECT_FALSE(renderRan);
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 1);
    // True, because the job is still in the queue and can be cancelled on the spot.
    EXPECT_TRUE(JobScheduler::CancelJob(both.GetJob(0)));
}

TEST(JobSchedulerThreads, CancelledJobsCompleteWithOneAndNeverRun) {
    ScopedScheduler s(1);
    Gate gate;
    JobHandleBase busy = Submit([&](JobWorker*) { gate.Pass(); });
    ASSERT_TRUE(WaitUntil([&] { return s->GetRunningJobCount(1) == 1; }));
    bool ran[3] = {};
    // Queued behind the busy job.
    JobHandleBase queued = Submit([&](JobWorker*) { ran[0] = true; });
    // A queued job is taken out and completed at once, so the queue is empty afterwards.
    EXPECT_TRUE(JobScheduler::CancelJob(queued.GetJob(0)));
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 0);
    // Never submitted.
    FnJob* idle = Make([&](JobWorker*) { ran[1] = true; });
    JobHandleBase hi = JobHandleBase::Adopt(idle);
    // A job that was never submitted can be cancelled as well. It is complete from then on, and
    // the later Enqueue must not run it.
    EXPECT_TRUE(JobScheduler::CancelJob(idle));
    JobScheduler::Enqueue(idle, true);  // too late: nothing happens
    // Waiting for a prerequisite: marked now, completed when released.
    FnJob* waiting = Make([&](JobWorker*) { ran[2] = true; });
    JobHandleBase hw = JobHandleBase::Adopt(waiting);
    JobScheduler::SubmitAfter(waiting, busy);
    // False: the job is still tied to its prerequisite, so the cancellation cannot complete it
    // yet. It completes with 1 once the busy job ends.
    EXPECT_FALSE(JobScheduler::CancelJob(waiting));
    gate.Open();
    EXPECT_EQ(JobScheduler::Wait(hw), 1);
    for (const JobHandleBase* h : {&queued, &hi, &hw})
        EXPECT_EQ(h->GetResult(), 1);
    for (bool r : ran)
        EXPECT_FALSE(r);
}

TEST(JobSchedulerThreads, CompletionCallbacksOfCompletedHandlesRunAtOnce) {
    ScopedScheduler s(2);
    // Atomic members, since the hook may run on a worker while the test thread reads them.
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<int32_t> result{-1};
        std::atomic<std::thread::id> where{};
    };
    auto hook = [](void* p, int32_t result) -> Job* {
        auto* seen = static_cast<Seen*>(p);
        seen->result = result;
        seen->where = std::this_thread::get_id();
        // Incremented last, so a reader that sees the call counted also sees its result and
        // thread.
        ++seen->calls;
        return nullptr;
    };
    Seen empty, done;
    // False means that the handle was already complete and the hook has run before the call
    // returned. An empty handle reports result 0.
    EXPECT_FALSE(JobScheduler::RegisterCompletion(JobHandleBase(), hook, &empty));
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.result, 0);
    const JobHandleBase completed[] = {JobScheduler::GetCompletedHandle(3),
                                       JobScheduler::GetCompletedHandle(0)};
    // The hook runs once for the whole combined handle, with the larger of the results 3 and 0.
    EXPECT_FALSE(JobScheduler::RegisterCompletion(JobHandleBase::Combine(completed, 2), hook, &done));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 3);
    EXPECT_EQ(done.where.load(), std::this_thread::get_id());

    // A pending handle: the thread that completes the last job runs it, with
    // the largest result of all of them.
    Gate gate;
    Seen later;
    // The second job holds at the gate, so the pair is still pending at registration. It ends with
    // 0, yet the hook must see 2, the largest result and not the last.
    const JobHandleBase pair[] = {Submit([](JobWorker*) {}, 1, 0, 2),
                                  Submit([&](JobWorker*) { gate.Pass(); })};
    EXPECT_TRUE(JobScheduler::RegisterCompletion(JobHandleBase::Combine(pair, 2), hook, &later));
    gate.Open();
    JobScheduler::Wait(JobHandleBase::Combine(pair, 2));
    // Wait can return before the completing thread has run the hook, so the call is polled for.
    ASSERT_TRUE(WaitUntil([&] { return later.calls == 1; }));
    EXPECT_EQ(later.result, 2);
    EXPECT_NE(later.where.load(), std::this_thread::get_id());
}

TEST(JobSchedulerThreads, PausesNest) {
    ScopedScheduler s(1);
    // Two pauses need two resumes; after the first resume the queue must still hold its jobs.
    ASSERT_TRUE(JobScheduler::PauseQueue(1));
    ASSERT_TRUE(JobScheduler::PauseQueue(1));
    std::atomic<bool> ran{false};
    JobHandleBase h = Submit([&](JobWorker*) { ran = true; });
    // Other queues keep running.
    EXPECT_EQ(JobScheduler::Wait(Submit([](JobWorker*) {}, 0)), 0);
    Settle();
    EXPECT_FALSE(ran);
    JobScheduler::ResumeQueue(1);
    Settle();
    EXPECT_FALSE(ran) << "one resume of two pauses released the queue";
    JobScheduler::ResumeQueue(1);
    JobScheduler::Wait(h);
    EXPECT_TRUE(ran);
    // A queue left paused does not keep the shutdown from joining its workers.
    ASSERT_TRUE(JobScheduler::PauseQueue(0));
}

// Limited jobs that give their slot away while they wait, so that the group
// could start more of them.
void CheckLimited(int32_t processors) {
    ScopedScheduler s(processors);
    Gate gate;
    std::mutex m;
    // Running limited jobs by group index, with one entry per group. Guarded by `m`, as is
    // `peakGroup`.
    std::vector<int32_t> perGroup(size_t(processors), 0);
    int32_t peakGroup = 0;
    Concurrency total;
    std::vector<JobHandleBase> handles;
    // Three times what is allowed at two per group: 6 jobs against 2 for one processor, 48 against
    // 16 for eight.
    const int32_t count = 3 * 2 * processors;
    for (int32_t i = 0; i < count; ++i)
        handles.push_back(Submit(
            [&](JobWorker* w) {
                total.Enter();
                {
                    std::lock_guard<std::mutex> l(m);
                    const int32_t n = ++perGroup[size_t(w->GetGroupIndex())];
                    if (n > peakGroup) peakGroup = n;
                }
                {
                    // While this scope lives the job does not occupy its queue slot, so the group
                    // could start another. With one processor two jobs can be inside together only
                    // because of it. The limited count has to keep applying meanwhile.
                    JobScheduler::ExternalWaitScope away;
                    gate.Pass();
                }
                {
                    std::lock_guard<std::mutex> l(m);
                    --perGroup[size_t(w->GetGroupIndex())];
                }
                total.Leave();
            },
            1, eJobFlag_Limited));
    EXPECT_TRUE(WaitUntil([&] { return total.now.load() == 2 * processors; }));
    // Plain jobs still run beside them: the slots are free.
    EXPECT_EQ(JobScheduler::Wait(Submit([](JobWorker*) {})), 0);
    Settle();
    // Still the same number after the pause: free slots did not let a third limited job into a
    // group.
    EXPECT_EQ(total.now.load(), 2 * processors);
    gate.Open();
    JobScheduler::Wait(JobHandleBase::Combine(handles.data(), int32_t(handles.size())));
    // Read after all jobs are done, so it also covers the phase after the gate opened, when
    // waiting jobs returned and the rest started.
    EXPECT_EQ(total.peak.load(), 2 * processors);
    EXPECT_EQ(peakGroup, 2);
}

TEST(JobSchedulerThreads, LimitedJobsRunAtMostTwoPerGroup) {
    CheckLimited(1);
    CheckLimited(8);
}

TEST(JobSchedulerThreads, RenderThreadJobsRunOnTheCallingThreadWhileTheLimitIsZero) {
    ScopedScheduler s(4);
    std::thread::id where;
    JobHandleBase h =
        Submit([&](JobWorker*) { where = std::this_thread::get_id(); }, 1, eJobFlag_RenderThread);
    // Priority -1 is below the first minimum used below, so this job must outlast the first call.
    JobHandleBase low = Submit([](JobWorker*) {}, 1, eJobFlag_RenderThread, 0, {-1, 0.0f, 0});
    Settle();
    EXPECT_FALSE(h.IsComplete());
    // Both are still queued although the workers are idle, because the render-job limit is 0.
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 2);
    // Minimum 0 leaves the job of priority -1 alone.
    EXPECT_TRUE(JobScheduler::ExecuteRenderThreadJobs(0, 0));
    EXPECT_TRUE(h.IsComplete());
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_FALSE(low.IsComplete());
    // Lowering the minimum to -1 admits the remaining job.
    EXPECT_TRUE(JobScheduler::ExecuteRenderThreadJobs(0, -1));
    EXPECT_TRUE(low.IsComplete());

    // The main thread waiting for a render-thread job runs it itself, also
    // behind a job that follows it.
    std::thread::id where2;
    JobHandleBase r =
        Submit([&](JobWorker*) { where2 = std::this_thread::get_id(); }, 1, eJobFlag_RenderThread);
    JobHandleBase after = JobScheduler::CreateGenericJobAfter([](void*) {}, nullptr, 1, {}, 0, r);
    // The dependent job has no render-thread flag of its own. It is marked with
    // eJobFlag_RenderPrerequisite, which shows that something it waits for needs the render
    // thread.
    EXPECT_EQ(after.GetJob(0)->GetFlags() & eJobFlag_RenderPrerequisite, eJobFlag_RenderPrerequisite);
    // With a limit of 0 no worker can run the prerequisite, so this wait has to run it here;
    // otherwise it would not end.
    JobScheduler::Wait(after);
    EXPECT_EQ(where2, std::this_thread::get_id());
}

TEST(JobSchedulerThreads, RenderThreadJobsRunOnAtMostTheLimitOfWorkers) {
    for (int32_t limit : {1, 2}) {
        ScopedScheduler s(4);
        JobScheduler::SetRenderJobWorkerLimit(limit);
        EXPECT_EQ(s->GetRenderJobWorkerLimit(), limit);
        Concurrency c;
        Gate gate;
        std::atomic<bool> onWorker{true};
        std::vector<JobHandleBase> handles;
        for (int i = 0; i < 6; ++i)
            handles.push_back(Submit(
                [&](JobWorker* w) {
                    // A job run outside a worker gets a null worker, so this records any run on
                    // the test thread.
                    if (!w) onWorker = false;
                    c.Enter();
                    gate.Pass();
                    c.Leave();
                },
                1, eJobFlag_RenderThread));
        // Six jobs are submitted for 1 or 2 places, so the rest must stay queued while the gate is
        // shut.
        EXPECT_TRUE(WaitUntil([&] { return c.now.load() == limit; }));
        Settle();
        gate.Open();
        // Polls instead of calling Wait, because a wait on this thread could run the render-thread
        // jobs here and hide what the workers do.
        for (JobHandleBase& h : handles)
            while (!h.IsComplete())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(c.peak.load(), limit);
        EXPECT_TRUE(onWorker);
    }
    ScopedScheduler s(4);
    // A limit beyond the range is cut down: 99 becomes 4 for this scheduler of 4 processors.
    JobScheduler::SetRenderJobWorkerLimit(99);
    EXPECT_EQ(s->GetRenderJobWorkerLimit(), 4);
}

TEST(JobSchedulerThreads, AWaitOnAWorkerGivesItsSlotAway) {
    // One queue-1 slot: the inner job can only run if the outer one lets go.
    ScopedScheduler s(1);
    int32_t innerResult = -1;
    JobHandleBase outer = Submit([&](JobWorker* w) {
        JobHandleBase inner = Submit([](JobWorker*) {}, 1, 0, 2);
        // The worker is passed on so that the wait can give up its slot. If it kept the slot, the
        // inner job would stay queued and the outer one would wait for it forever.
        innerResult = JobScheduler::WaitForJobs(inner, w);
    });
    EXPECT_EQ(JobScheduler::Wait(outer), 0);
    EXPECT_EQ(innerResult, 2);
}

TEST(JobSchedulerThreads, RunNowOnAWorkerRunsTheJobInItsOwnSlot) {
    // Every worker busy with a limited job that runs another job at once (a
    // load reading through a transfer job): each runs it itself, so none
    // waits for a worker that is not there.
    for (int32_t processors : {1, 8}) {
        SCOPED_TRACE(processors);
        ScopedScheduler s(processors);
        std::atomic<int32_t> elsewhere{0};
        std::atomic<int32_t> ran{0};
        std::vector<JobHandleBase> handles;
        // Far more jobs than queue 0 has slots, which is one, so every job runs while others wait
        // for the same slot.
        for (int32_t i = 0; i < 8 * processors; ++i)
            handles.push_back(Submit(
                [&](JobWorker* w) {
                    JobWorker* ranOn = nullptr;
                    // This job belongs to queue 0 too, whose only slot the outer job holds. Queued
                    // normally, it could not start before the outer one ended.
                    FnJob* sync = Make([&](JobWorker* inner) { ranOn = inner; }, 0, eJobFlag_NotRefCounted, 3);
                    EXPECT_EQ(JobScheduler::RunNow(sync, w), 3);
                    // The job is not reference counted, so its creator deletes it. That is
                    // possible here because RunNow returns after the job has completed.
                    delete sync;
                    if (ranOn != w) ++elsewhere;
                    ++ran;
                },
                0, eJobFlag_Limited));
        JobScheduler::Wait(JobHandleBase::Combine(handles.data(), int32_t(handles.size())));
        EXPECT_EQ(ran.load(), 8 * processors);
        EXPECT_EQ(elsewhere.load(), 0);
    }
}

TEST(JobSchedulerThreads, PausingQueueOneIsRefusedWhereItWouldDeadlock) {
    ScopedScheduler s(1);
    {
        // Serving an action a worker waits for.
        JobScheduler::MainThreadServiceScope serving;
        // While the main thread serves a worker's request, that worker may hold a slot of queue 1,
        // so a pause waiting for running jobs could not finish. PauseQueue refuses with false
        // instead of blocking, and queue 0 is unaffected.
        EXPECT_FALSE(JobScheduler::CanPauseQueue(1));
        EXPECT_FALSE(JobScheduler::PauseQueue(1));
        EXPECT_TRUE(JobScheduler::CanPauseQueue(0));
    }
    // The refusal ends with the scope.
    EXPECT_TRUE(JobScheduler::CanPauseQueue(1));
    // A worker pausing the queue whose slot it holds.
    bool refused = false;
    // The job holds the only slot of queue 1, so a pause that waited for running jobs would wait
    // for the caller itself.
    JobScheduler::Wait(Submit([&](JobWorker*) { refused = !JobScheduler::PauseQueue(1); }));
    EXPECT_TRUE(refused);
}

TEST(JobSchedulerThreads, AWorkerBlockedOnTheMainThreadDoesNotStopAPause) {
    // The worker holds the only queue-1 slot and waits for the main thread,
    // which pauses the queue before it answers.
    ScopedScheduler s(1);
    SyncEvent answered(false);
    std::atomic<bool> waiting{false};
    JobHandleBase job = Submit([&](JobWorker*) {
        // Entered before `waiting` is set: when the main thread sees the flag, the slot has
        // already been given away and the pause has nothing to wait for.
        JobScheduler::ExternalWaitScope away;
        waiting = true;
        answered.Wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    // Called before `answered` is set. If the blocked job still counted as running, this call
    // would wait for it while it waits for this thread.
    ASSERT_TRUE(JobScheduler::PauseQueue(1));
    answered.Set();
    JobScheduler::ResumeQueue(1);
    EXPECT_EQ(JobScheduler::Wait(job), 0);
}

TEST(JobSchedulerThreads, WaitsBorrowAndReturnEventSlots) {
    ScopedScheduler s(2);
    // The test compares against this starting count instead of assuming zero.
    const int32_t before = SyncEventPool::GetAcquiredCount();
    Gate gate;
    std::vector<JobHandleBase> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(Submit([&](JobWorker*) { gate.Pass(); }));
    // The test thread blocks in Wait, so another thread has to open the gate. The delay lets the
    // wait begin while jobs are still pending.
    std::thread opener([&] {
        Settle();
        gate.Open();
    });
    EXPECT_EQ(JobScheduler::Wait(JobHandleBase::Combine(many.data(), 100)), 0);
    opener.join();
    // Checked after the wait over 100 jobs and after the join: every event slot borrowed on the
    // way must have been returned.
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
}

TEST(JobSchedulerThreads, SoakOfRandomPrerequisites) {
    ScopedScheduler s(4);
    constexpr int kJobs = 100000;
    // `start` and `end` are ticks of the shared clock. The fields below `runs` are filled in
    // before the job is submitted and then just read.
    struct Record {
        std::atomic<uint32_t> start{0};
        std::atomic<uint32_t> end{0};
        std::atomic<int> runs{0};
        std::vector<int> pre;
        bool cancelOnFailure = false;
        bool fails = false;
        bool expectRun = true;
    };
    // These vectors get their full size now: the jobs keep pointers into `ctx`, which points into
    // `records`, so neither may reallocate.
    std::vector<Record> records(kJobs);
    std::vector<JobHandleBase> handles(kJobs);
    // Starts at 1, so a tick of 0 means that a job never ran. Each run takes two ticks, at most
    // 200000 in all, far from overflowing.
    std::atomic<uint32_t> clock{1};
    // The fixed seed gives the same graph in every run, while the thread timing still varies.
    std::mt19937 rng(12345);
    struct Ctx {
        Record* r;
        std::atomic<uint32_t>* clock;
    };
    std::vector<Ctx> ctx(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        Record& r = records[size_t(i)];
        // Job 0 gets no prerequisites: there is no earlier job, and the modulo below would be by
        // zero.
        const int npre = i == 0 ? 0 : int(rng() % 4);
        // Picks among the up to 200 jobs before this one: for i = 5 from 0 to 4, for i = 1000 from
        // 800 to 999. An index below i rules out cycles, and the same one may be drawn twice.
        for (int k = 0; k < npre; ++k)
            r.pre.push_back(int(rng() % uint32_t(std::min(i, 200))) + std::max(0, i - 200));
        r.cancelOnFailure = rng() % 3 == 0;
        r.fails = rng() % 50 == 0;
        for (int p : r.pre) {
            const Record& q = records[size_t(p)];
            // A prerequisite counts as failed if it fails or was itself cancelled, so cancellation
            // spreads along the chain. It stops at a job without `cancelOnFailure`, which runs
            // anyway. Earlier records are already final here.
            if (!q.expectRun || q.fails) r.expectRun = r.expectRun && !r.cancelOnFailure;
        }
        // Seven in eight jobs go to queue 1 and the rest are spread over queues 0 to 2.
        const int32_t queue = int32_t(rng() % 8 == 0 ? rng() % 3 : 1);
        const int32_t flags = rng() % 16 == 0 ? eJobFlag_Limited : 0;
        ctx[size_t(i)] = {&r, &clock};
        auto* job = new FnJob(
            [c = &ctx[size_t(i)]](FnJob* self, JobWorker*) -> Job* {
                c->r->runs.fetch_add(1);
                c->r->start = c->clock->fetch_add(1);
                c->r->end = c->clock->fetch_add(1);
                self->SetResult(c->r->fails ? 2 : 0);
                return nullptr;
            },
            queue, JobPriority{int32_t(rng() % 3), float(rng() % 100), uint64_t(i)}, flags);
        // Stored before the submission, because the job may complete at once and later jobs still
        // use its handle as a prerequisite.
        handles[size_t(i)] = JobHandleBase::Adopt(job);
        std::vector<JobHandleBase> pre;
        for (int p : r.pre)
            pre.push_back(handles[size_t(p)]);
        // With no prerequisites this combines nothing, and the job has nothing to wait for.
        const JobHandleBase after = JobHandleBase::Combine(pre.data(), int32_t(pre.size()));
        if (r.cancelOnFailure)
            JobScheduler::SubmitAfterCancelOnFailure(job, after, false);
        else
            JobScheduler::SubmitAfter(job, after, false);
    }
    JobScheduler::Wait(JobHandleBase::Combine(handles.data(), kJobs));
    // Stops the check after about ten errors, so that one fault does not flood the output with up
    // to 100000 messages.
    int wrong = 0;
    for (int i = 0; i < kJobs && wrong < 10; ++i) {
        const Record& r = records[size_t(i)];
        const int expectedRuns = r.expectRun ? 1 : 0;
        if (r.runs.load() != expectedRuns) {
            ++wrong;
            ADD_FAILURE() << "job " << i << " ran " << r.runs.load() << " times";
        }
        // A job expected not to run must have completed as cancelled, with result 1. It has no
        // ticks to compare, so the order check is skipped.
        if (!r.expectRun) {
            if (handles[size_t(i)].GetResult() != 1) ADD_FAILURE() << "job " << i << " was not cancelled";
            continue;
        }
        // Prerequisites that never ran are passed over. For the others the end tick must lie
        // before this job's start tick; the shared counter hands out every tick once, so the two
        // cannot be equal.
        for (int p : r.pre)
            if (records[size_t(p)].runs.load() && records[size_t(p)].end.load() > r.start.load()) {
                ++wrong;
                ADD_FAILURE() << "job " << i << " started before its prerequisite " << p << " ended";
            }
    }
    EXPECT_EQ(JobScheduler::GetQueuedJobCount(), 0);
}

}  // namespace
