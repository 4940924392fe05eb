// Job completion callbacks, job counters and job owners: where callbacks
// run, waits on records, counts and polls, and owners' pending work.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/jobs/jobscheduler.h"

using namespace jobtest;

namespace {

// Starts and stops the callback queues with a scope. The tests declare it after the scheduler, so
// that on leaving the scope the queues shut down while the scheduler still exists.
class CallbackQueues {
public:
    CallbackQueues() { JobCallbackQueues::Initialize(); }
    ~CallbackQueues() { JobCallbackQueues::Shutdown(); }
};

struct Ran {
    std::atomic<int> count{0};
    std::atomic<std::thread::id> where{};
};

// Stores the thread before raising the count, so whoever sees the new count also reads the
// matching thread.
void Record(void* p) {
    auto* r = static_cast<Ran*>(p);
    r->where = std::this_thread::get_id();
    ++r->count;
}

TEST(JobCallbackQueuesThreads, AQueueZeroCallbackRunsOnlyInDispatch) {
    ScopedScheduler s(4);
    CallbackQueues queues;
    constexpr int kJobs = 200;
    // Sized once and never grown: the callbacks keep pointers to the elements, and atomics cannot
    // be moved.
    std::vector<Ran> ran(kJobs);
    std::vector<JobHandleBase> jobs;
    std::vector<JobCallbackRef> slots(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        jobs.push_back(Submit([](JobWorker*) {}));
        // Odd jobs register with a slot the test can inspect later, even ones without, so both
        // ways of registering are covered, 100 jobs each.
        if (i % 2)
            JobCallbackQueues::Register(slots[size_t(i)], jobs.back(), &Record, &ran[size_t(i)], 0);
        else
            JobCallbackQueues::RegisterSimple(jobs.back(), &Record, &ran[size_t(i)], 0);
    }
    JobScheduler::Wait(JobHandleBase::Combine(jobs.data(), kJobs));
    // Completion queued them; none ran on the workers that completed the jobs.
    ASSERT_TRUE(WaitUntil([&] { return JobCallbackQueues::GetQueuedCount(0) == kJobs; }));
    Settle();
    for (const Ran& r : ran)
        EXPECT_EQ(r.count.load(), 0);
    // Dispatching another queue must leave the callbacks of queue 0 alone.
    JobCallbackQueues::Dispatch(1);
    for (const Ran& r : ran)
        EXPECT_EQ(r.count.load(), 0);
    // Dispatch runs the callbacks on the calling thread before it returns, so the counts can be
    // read right away.
    JobCallbackQueues::Dispatch(0);
    for (const Ran& r : ran) {
        EXPECT_EQ(r.count.load(), 1);
        EXPECT_EQ(r.where.load(), std::this_thread::get_id());
    }
    // Only the odd entries were given a record; the even slots are empty and must not be read.
    for (int i = 1; i < kJobs; i += 2)
        EXPECT_TRUE(slots[size_t(i)].Get()->HasRun());
    JobCallbackQueues::Dispatch(0);
    EXPECT_EQ(ran[0].count.load(), 1);
}

TEST(JobCallbackQueuesThreads, AWaitRunsTheCallbackOnTheWaitingThreadOnce) {
    ScopedScheduler s(2);
    CallbackQueues queues;
    // The waiter is there before the job completes.
    {
        Gate gate;
        Ran ran;
        JobCallbackRef slot;
        JobHandleBase job = Submit([&](JobWorker*) { gate.Pass(); });
        JobCallbackQueues::Register(slot, job, &Record, &ran, 1);
        // A second thread has to open the gate, because this one is blocked in Wait until the job
        // is through.
        std::thread opener([&] {
            Settle();
            gate.Open();
        });
        JobCallbackQueues::Wait(slot, 1);
        opener.join();
        EXPECT_EQ(ran.count.load(), 1);
        EXPECT_EQ(ran.where.load(), std::this_thread::get_id());
        EXPECT_EQ(JobCallbackQueues::GetQueuedCount(1), 0);
        JobCallbackQueues::Dispatch(1);
        EXPECT_EQ(ran.count.load(), 1);
    }
    // The record already sits in its queue: the wait takes it out.
    {
        Ran ran;
        // The job is complete before the callback is registered, so the record goes straight into
        // queue 0 and is done, but has not run.
        JobCallbackRef slot =
            JobCallbackQueues::Register(JobScheduler::GetCompletedHandle(0), &Record, &ran, 0);
        EXPECT_TRUE(slot.Get()->IsDone());
        EXPECT_EQ(JobCallbackQueues::GetQueuedCount(0), 1);
        JobCallbackQueues::WaitIfPending(slot, 0);
        EXPECT_EQ(ran.count.load(), 1);
        EXPECT_EQ(JobCallbackQueues::GetQueuedCount(0), 0);
        JobCallbackQueues::Dispatch(0);
        EXPECT_EQ(ran.count.load(), 1);
        // Waiting again on a record that ran does nothing.
        JobCallbackQueues::Wait(slot, 0);
        EXPECT_EQ(ran.count.load(), 1);
    }
    // A reference that was never registered counts as not pending, so the call returns at once.
    JobCallbackRef none;
    JobCallbackQueues::WaitIfPending(none, 0);
}

// A wait may meet the job while a worker is completing it; the owner lets
// go of the record as soon as its callback ran (as a bundle's save does), so
// the record must never reach the queue after the wait took it.
TEST(JobCallbackQueuesThreads, AWaitMeetingACompletingJobLeavesNothingQueued) {
    ScopedScheduler s(4);
    CallbackQueues queues;
    // The meeting of wait and completion depends on timing, so it is tried many times. Each round
    // has its own Ran on the stack, and a record left in the queue would point at one that is
    // gone.
    for (int i = 0; i < 2000; ++i) {
        Ran ran;
        JobCallbackRef slot;
        JobCallbackQueues::Register(slot, Submit([](JobWorker*) {}), &Record, &ran, 0);
        JobCallbackQueues::Wait(slot, 0);
        slot.Clear();
        ASSERT_EQ(ran.count.load(), 1);
    }
    Settle();
    EXPECT_EQ(JobCallbackQueues::GetQueuedCount(0), 0);
}

TEST(JobCallbackQueuesThreads, ShutdownDropsPendingCallbacksAndLaterCompletions) {
    ScopedScheduler s(2);
    Ran ran;
    Gate gate;
    JobCallbackRef slot;
    // Declared outside the block so that the job outlives the queues: one callback is already
    // queued at shutdown, and the other belongs to a job still held at the gate.
    JobHandleBase late;
    {
        CallbackQueues queues;
        JobCallbackQueues::RegisterSimple(JobScheduler::GetCompletedHandle(0), &Record, &ran, 0);
        late = Submit([&](JobWorker*) { gate.Pass(); });
        JobCallbackQueues::Register(slot, late, &Record, &ran, 0);
    }
    EXPECT_FALSE(JobCallbackQueues::IsInitialized());
    gate.Open();
    JobScheduler::Wait(late);
    // HasRun turns true here although Record was never called. It says the record is finished
    // with, not that its function ran, so the count is checked separately.
    ASSERT_TRUE(WaitUntil([&] { return slot.Get()->HasRun(); }));
    JobCallbackQueues::Dispatch(0);
    EXPECT_EQ(ran.count.load(), 0);
}

TEST(JobCounterThreads, PollAndWaitFollowTheUnits) {
    ScopedScheduler s(4);
    // A counter that never had a unit counts as finished with success: Poll gives 1, not 0.
    JobCounter idle;
    EXPECT_EQ(idle.Poll(), 1);
    EXPECT_TRUE(idle.WaitAll());

    struct Case {
        int units;
        int failures;
        int32_t poll;
    };
    // Poll gives 0 while units are outstanding, 1 once all have succeeded and -1 if one failed. In
    // the second case only unit 0 fails, since ok is i >= failures; the other four succeed.
    for (const Case c : {Case{5, 0, 1}, Case{5, 1, -1}}) {
        JobCounter counter;
        Gate gate;
        struct Unit {
            JobCounter* counter;
            Gate* gate;
            bool ok;
        };
        std::vector<Unit> units;
        for (int i = 0; i < c.units; ++i)
            units.push_back({&counter, &gate, i >= c.failures});
        std::vector<JobHandleBase> jobs;
        // The jobs keep pointers into units, so the vector is filled completely before the first
        // job is made. Growing it later would move the elements under running jobs.
        for (Unit& u : units) {
            // Counted before its job exists, so the job's Decrement can never come before the
            // matching Increment.
            counter.Increment();
            jobs.push_back(JobScheduler::CreateGenericJob(
                [](void* p) {
                    auto* unit = static_cast<Unit*>(p);
                    unit->gate->Pass();
                    unit->counter->Decrement(unit->ok);
                },
                &u, 1, {}, 0));
        }
        EXPECT_EQ(counter.Poll(), 0);
        EXPECT_EQ(counter.GetOutstanding(), c.units);
        void* block = counter.AllocBlock(256, 16);
        gate.Open();
        EXPECT_EQ(counter.WaitAndRelease(), c.failures == 0);
        EXPECT_EQ(counter.Poll(), c.poll);
        EXPECT_TRUE(block == nullptr || counter.GetOutstanding() == 0);
        // The counter reaches zero inside the job functions, a little before the jobs themselves
        // are complete. Waiting for the jobs keeps the gate, the units and the counter alive until
        // nothing uses them.
        JobScheduler::Wait(JobHandleBase::Combine(jobs.data(), int32_t(jobs.size())));
    }
    JobCounter failing;
    failing.AddFailure();
    EXPECT_EQ(failing.Poll(), -1);
    EXPECT_FALSE(failing.WaitAll());
}

TEST(JobOwnerThreads, AnOwnerWaitsForItsPendingWork) {
    ScopedScheduler s(2);
    JobOwnerBase owner;
    EXPECT_FALSE(owner.IsPending());
    EXPECT_EQ(owner.Wait(), 0);
    EXPECT_TRUE(owner.GetPendingHandle().IsEmpty());

    Gate gate;
    // The last argument is the job's result, which the owner's Wait and GetResult hand on; until
    // then GetResult gives -1.
    JobHandleBase creation = Submit([&](JobWorker*) { gate.Pass(); }, 1, 0, 2);
    owner.SetPending(creation);
    EXPECT_TRUE(owner.IsPending());
    EXPECT_EQ(owner.GetResult(), -1);
    EXPECT_EQ(owner.GetPendingHandle(), creation);
    // Work submitted after the pending work waits for it.
    std::atomic<bool> creationDone{false};
    // Notes whether the pending job was already complete when this one ran, which proves the order
    // and not just that both finished.
    FnJob* after = Make([&](JobWorker*) { creationDone = creation.IsComplete(); });
    JobHandleBase ha = JobHandleBase::Adopt(after);
    owner.SubmitAfterPending(after);
    owner.RaisePendingPriority(5, 0.0f);
    gate.Open();
    EXPECT_EQ(owner.Wait(), 2);
    JobScheduler::Wait(ha);
    EXPECT_TRUE(creationDone);
    // Wait may return shortly before the owner clears its pending state, so the state is polled,
    // not checked once.
    ASSERT_TRUE(WaitUntil([&] { return !owner.IsPending(); }));
    EXPECT_EQ(owner.GetResult(), 2);
    EXPECT_EQ(owner.Wait(), 2);
    // With nothing pending, submitted work runs at once.
    std::atomic<bool> ran{false};
    FnJob* plain = Make([&](JobWorker*) { ran = true; });
    JobHandleBase hp = JobHandleBase::Adopt(plain);
    owner.SubmitAfterPending(plain);
    JobScheduler::Wait(hp);
    EXPECT_TRUE(ran);
}

// Work added while earlier work is pending: the owner stays pending until
// both are done, and waiting on it waits for both (replacing the pending
// work would finish the owner with the first completion, while the later
// creation still runs).
std::atomic<int> gFirstFinished{0};

// Counts only after the owner has handled the completion, so a test that sees the count knows that
// the owner's state already reflects it. The job returned by the owner's handler must be passed
// on.
Job* FinishFirst(void* owner, int32_t result) {
    Job* next = JobOwnerBase::OnPendingComplete(owner, result);
    ++gFirstFinished;
    return next;
}

TEST(JobOwnerThreads, WorkAddedToPendingWorkKeepsTheOwnerPendingUntilBothFinish) {
    ScopedScheduler s(2);
    JobOwnerBase owner;
    Gate first, second;
    // The results 0 and 3 differ so that the test can tell whose result the owner took: an early
    // finish would show 0 where -1 is expected, and the final value must be 3.
    JobHandleBase a = Submit([&](JobWorker*) { first.Pass(); }, 1, 0, 0);
    owner.SetPending(a, &FinishFirst);
    JobHandleBase b = Submit([&](JobWorker*) { second.Pass(); }, 1, 0, 3);
    owner.SetPending(b);
    first.Open();
    ASSERT_TRUE(WaitUntil([] { return gFirstFinished.load() == 1; }));
    EXPECT_TRUE(owner.IsPending());
    EXPECT_FALSE(owner.GetPendingHandle().IsEmpty());
    EXPECT_EQ(owner.GetResult(), -1);
    second.Open();
    EXPECT_EQ(owner.Wait(), 3);
    EXPECT_TRUE(b.IsComplete());
    ASSERT_TRUE(WaitUntil([&] { return !owner.IsPending(); }));
    EXPECT_EQ(owner.GetResult(), 3);
}

}  // namespace
