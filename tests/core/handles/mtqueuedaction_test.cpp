// Main-thread actions: the conditions, how each queue puts back an action
// whose condition fails, ids, the 64 kept completions, the drains' limits,
// engine-shutdown clearing, and threads waiting for their actions.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/base/thread.h"
#include "platform/os/time.h"

namespace mtqueuedaction_test {
namespace {

// Counts its runs and answers a value of its own.
class CountingAction final : public MTQueuedAction {
public:
    // The optional shared counter lets a test count runs over many actions, or after an action has
    // gone; mRuns counts those of this one.
    explicit CountingAction(int32_t value = 0, std::atomic<int32_t>* runs = nullptr)
        : mValue(value), mpRuns(runs) {}
    int32_t Execute() override {
        if (mpRuns) mpRuns->fetch_add(1);
        ++mRuns;
        return mValue;
    }
    // Points into the action itself, so the result is valid only while the action is alive.
    void* GetResult() override { return &mValue; }
    int32_t mValue;
    std::atomic<int32_t>* mpRuns;
    int32_t mRuns = 0;
};

// A condition that a test can turn on while its action is already queued.
class Switch final : public MTQACondition {
public:
    explicit Switch(bool on) : mbOn(on) {}
    bool Test() override { return mbOn; }
    bool mbOn;
};

Ptr<MTQACondition> Fixed(bool on) { return Ptr<MTQACondition>(new Switch(on)); }

// Prepares the static queues for tests that play the main thread themselves. They are cleared
// before and after each test, so an action left waiting in one test cannot run, or hold up the
// queue, in the next.
class MTQueuedActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the test's own thread the main thread, the one that drains the queues and on which
        // a submitted action may run at once.
        Thread::InitMainThread();
        ASSERT_TRUE(Thread::IsMainThread());
        MTQueuedActionQueue::InitializeQueues();
        MTQueuedActionQueue::ClearQueues();
    }
    void TearDown() override { MTQueuedActionQueue::ClearQueues(); }

    static MTQueuedActionQueue& Main() { return MTQueuedActionQueue::GetMainQueue(); }
    static MTQueuedActionQueue& Conditional() { return MTQueuedActionQueue::GetConditionalQueue(); }
};

TEST_F(MTQueuedActions, ConditionsHoldAsTheirDefinitionsSay) {
    HandleObjectInfo info(ResourceAddress(Symbol(uint64_t(77))), nullptr, nullptr, false);
    info.mRefCount = 1;  // the stack record outlives every handle below
    const HandleBase handle(&info);
    // Marked busy before the table is tested and released after it, so the busy rows see a busy
    // handle throughout.
    Conditional().AddBusyHandle(handle);
    const Ptr<MTQACondition> busy = HandleFreeCondition::Create(handle);
    struct Case {
        const char* what;
        Ptr<MTQACondition> condition;
        bool holds;
    };
    // Covers both answers of the combinations and the empty cases: an empty handle counts as free
    // and as loaded, and AND with a null operand is false rather than a crash.
    const Case cases[] = {
        {"always", AlwaysTrueCondition::Create(), true},
        {"timer of 0 s", TimerCondition::Create(0.0f), true},
        {"timer of an hour", TimerCondition::Create(3600.0f), false},
        {"busy handle", busy, false},
        {"free handle", HandleFreeCondition::Create(HandleBase()), true},
        {"no load pending", AsyncLoadingOfHandleComplete::Create(handle), true},
        {"empty handle loaded", AsyncLoadingOfHandleComplete::Create(HandleBase()), true},
        {"true and false", ANDCondition::Create(Fixed(true), Fixed(false)), false},
        {"true and true", ANDCondition::Create(Fixed(true), Fixed(true)), true},
        {"false or true", ORCondition::Create(Fixed(false), Fixed(true)), true},
        {"false or false", ORCondition::Create(Fixed(false), Fixed(false)), false},
        {"not true", NOTCondition::Create(Fixed(true)), false},
        {"not (busy)", NOTCondition::Create(busy), true},
        {"and with a missing side", ANDCondition::Create(Fixed(true), Ptr<MTQACondition>()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.condition->Test(), c.holds) << c.what;

    Conditional().RemoveBusyHandle(handle);
    // The same condition object as in the table now answers true: it looks at the busy set at each
    // test instead of keeping the state from its creation.
    EXPECT_TRUE(busy->Test());
    Conditional().WaitWhileHandleBusy(handle);  // returns at once
}

// Answers a fixed value, counts its tests and its destruction.
class Probe final : public MTQACondition {
public:
    // The counts live outside the probe, because a test reads them after the probe has been
    // destroyed.
    Probe(bool on, int* tests, int* deaths) : mbOn(on), mpTests(tests), mpDeaths(deaths) {}
    ~Probe() override { ++*mpDeaths; }
    bool Test() override {
        ++*mpTests;
        return mbOn;
    }
    bool mbOn;
    int* mpTests;
    int* mpDeaths;
};

// The time given to the timer conditions, in nanoseconds, moved by the test.
std::atomic<int64_t> gNowNs{0};
int64_t InjectedNow() { return gNowNs.load(); }

// Left is tested first; a false left settles AND and a true left settles OR, so right stays
// untested. Right is consulted in the remaining cases, and its answer is then the result.
TEST_F(MTQueuedActions, CombinationsTestTheRightOnlyWhenTheLeftDoesNotDecide) {
    struct Case {
        const char* what;
        bool isAnd, left, right;
        bool holds;
        // Expected tests of the right operand for one Test of the combination; the loop calls Test
        // twice and so expects double.
        int rightTests;
    };
    const Case cases[] = {
        {"false and true", true, false, true, false, 0},
        {"true and false", true, true, false, false, 1},
        {"true or false", false, true, false, true, 0},
        {"false or true", false, false, true, true, 1},
    };
    for (const Case& c : cases) {
        int leftTests = 0, rightTests = 0, deaths = 0;
        {
            // The inner scope ends the combination's life before the last check. The operands are
            // moved in, so the combination is left as their one owner.
            Ptr<MTQACondition> left(new Probe(c.left, &leftTests, &deaths));
            Ptr<MTQACondition> right(new Probe(c.right, &rightTests, &deaths));
            const Ptr<MTQACondition> both = c.isAnd ? ANDCondition::Create(std::move(left), std::move(right))
                                                    : ORCondition::Create(std::move(left), std::move(right));
            EXPECT_EQ(both->Test(), c.holds) << c.what;
            EXPECT_EQ(both->Test(), c.holds) << c.what << ": no side effects";
            EXPECT_EQ(leftTests, 2) << c.what;
            // The second call tests the operands afresh: a combination does not remember its
            // earlier answer.
            EXPECT_EQ(rightTests, 2 * c.rightTests) << c.what;
            EXPECT_EQ(deaths, 0) << c.what << ": the combination owns its operands";
        }
        EXPECT_EQ(deaths, 2) << c.what << ": each operand released once";
    }
}

TEST_F(MTQueuedActions, AnOperandSharedByTwoCombinationsLivesUntilTheLastOneGoes) {
    int tests = 0, deaths = 0;
    Ptr<MTQACondition> shared(new Probe(true, &tests, &deaths));
    Ptr<MTQACondition> a = ANDCondition::Create(shared, AlwaysTrueCondition::Create());
    Ptr<MTQACondition> b = NOTCondition::Create(shared);
    // Drops the test's own reference, leaving the two combinations as the owners.
    shared = Ptr<MTQACondition>();
    EXPECT_TRUE(a->Test());
    EXPECT_FALSE(b->Test());
    // Releasing the first combination must not destroy the operand, which the second still uses.
    a = Ptr<MTQACondition>();
    EXPECT_EQ(deaths, 0);
    b = Ptr<MTQACondition>();
    EXPECT_EQ(deaths, 1);
}

TEST_F(MTQueuedActions, ATimerHoldsFromItsDurationOnTheInjectedClock) {
    gNowNs = 1'000'000'000;
    // The clock is replaced before the timers are made, so the moment they measure from lies on
    // this clock.
    os::SetClockOverride(&InjectedNow);
    const Ptr<MTQACondition> timer = TimerCondition::Create(2.0f);
    const Ptr<MTQACondition> instant = TimerCondition::Create(0.0f);
    EXPECT_TRUE(instant->Test()) << "a 0-second timer holds at its first test";
    EXPECT_FALSE(timer->Test());
    // 1.999 s of the 2 s have passed, one millisecond short.
    gNowNs += 1'999'000'000;
    EXPECT_FALSE(timer->Test());
    // Exactly 2 s: the limit itself counts as elapsed. A minute later the timer still holds, so it
    // does not rearm.
    gNowNs += 1'000'000;
    EXPECT_TRUE(timer->Test());
    gNowNs += 60'000'000'000;
    EXPECT_TRUE(timer->Test());
    os::SetClockOverride(nullptr);
}

TEST_F(MTQueuedActions, ABusyHandleHoldsItsConditionUntilTheConditionalQueueDropsIt) {
    HandleObjectInfo info(ResourceAddress(Symbol(uint64_t(78))), nullptr, nullptr, false);
    info.mRefCount = 1;
    const HandleBase handle(&info);
    const Ptr<MTQACondition> free = HandleFreeCondition::Create(handle);
    EXPECT_TRUE(free->Test());
    // Both queues have a busy set of their own, and the condition asks the conditional queue's
    // alone.
    Main().AddBusyHandle(handle);
    EXPECT_TRUE(free->Test()) << "only the conditional queue's busy set counts";
    Conditional().AddBusyHandle(handle);
    EXPECT_FALSE(free->Test());
    // Tested twice, because a test must not release the handle.
    EXPECT_FALSE(free->Test());
    Conditional().RemoveBusyHandle(handle);
    EXPECT_TRUE(free->Test());
    Main().RemoveBusyHandle(handle);
}

TEST_F(MTQueuedActions, TheMainQueueKeepsAFailingActionAtItsFrontWithItsId) {
    Ptr<CountingAction> blocked(new CountingAction(1)), behind(new CountingAction(2));
    blocked->SetCondition(Fixed(false));
    // The new Ptr shares ownership with the test's own, so the action can still be examined after
    // the queue has let go of it.
    Main().Enqueue(Ptr<MTQueuedAction>(blocked.get()));
    Main().Enqueue(Ptr<MTQueuedAction>(behind.get()));
    const int32_t id = blocked->GetId();

    // Up to six actions may run, yet none does: the failing one at the front ends the call and
    // keeps its place. This preserves the order of main-queue actions.
    MTQueuedActionQueue::ProcessMainQueue(6);
    EXPECT_EQ(blocked->mRuns, 0);
    EXPECT_EQ(behind->mRuns, 0) << "nothing behind a waiting action runs before it";
    EXPECT_EQ(blocked->GetId(), id);
    EXPECT_EQ(Main().GetPendingCount(), 2);

    // The cast is valid because Fixed made this condition as a Switch.
    static_cast<Switch*>(blocked->GetCondition().get())->mbOn = true;
    MTQueuedActionQueue::ProcessMainQueue(6);
    EXPECT_EQ(blocked->mRuns, 1);
    EXPECT_EQ(behind->mRuns, 1);
}

// Unlike the main queue, this one lets others pass a blocked action, at the price of its id: code
// that stored the id before a drain may hold an outdated one.
TEST_F(MTQueuedActions, TheConditionalQueueMovesAFailingActionToTheBackWithANewId) {
    Ptr<CountingAction> blocked(new CountingAction(1)), behind(new CountingAction(2));
    blocked->SetCondition(Fixed(false));
    behind->SetCondition(Fixed(true));
    Conditional().Enqueue(Ptr<MTQueuedAction>(blocked.get()));
    Conditional().Enqueue(Ptr<MTQueuedAction>(behind.get()));
    const int32_t id = blocked->GetId();

    // A failing entry ends the call; the next call reaches the one behind it.
    MTQueuedActionQueue::ProcessConditionalQueue(6);
    EXPECT_EQ(behind->mRuns, 0);
    // Going to the back is a new enqueue, so the action takes the next id, above that of the one
    // it now follows.
    EXPECT_GT(blocked->GetId(), behind->GetId());
    EXPECT_NE(blocked->GetId(), id);
    // Now the other action is in front and runs; the blocked one fails again and is the single
    // entry left.
    MTQueuedActionQueue::ProcessConditionalQueue(6);
    EXPECT_EQ(behind->mRuns, 1);
    EXPECT_EQ(blocked->mRuns, 0);
    EXPECT_EQ(Conditional().GetPendingCount(), 1);
}

TEST_F(MTQueuedActions, IdsRiseByOneAcrossBothQueuesAndSubmitRunsAtOnceWhenItCan) {
    Ptr<CountingAction> a(new CountingAction), b(new CountingAction), c(new CountingAction);
    Main().Enqueue(Ptr<MTQueuedAction>(a.get()));
    Conditional().Enqueue(Ptr<MTQueuedAction>(b.get()));
    Main().Enqueue(Ptr<MTQueuedAction>(c.get()));
    // One counter serves both queues, so an id is not reused between them and a lookup by id alone
    // is unambiguous.
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    EXPECT_EQ(c->GetId(), b->GetId() + 1);

    Ptr<CountingAction> now(new CountingAction), later(new CountingAction);
    // On the main thread, with no condition to wait for, the action runs inside this call.
    MTQueuedAction::SubmitUnconditional(Ptr<MTQueuedAction>(now.get()));
    EXPECT_EQ(now->mRuns, 1);
    EXPECT_EQ(now->GetId(), MTQueuedAction::kNeverQueued) << "run at once: never queued, no completion";
    MTQueuedAction::Submit(Ptr<MTQueuedAction>(later.get()), Fixed(false));
    EXPECT_EQ(later->mRuns, 0);
    // The conditional queue holds b and the action just submitted; a and c are in the main queue.
    EXPECT_EQ(Conditional().GetPendingCount(), 2);
}

TEST_F(MTQueuedActions, ADrainRunsAtMostItsCount) {
    std::atomic<int32_t> runs{0};
    for (int i = 0; i < 40; ++i)
        Main().Enqueue(Ptr<MTQueuedAction>(new CountingAction(i, &runs)));
    MTQueuedActionQueue::ProcessMainQueue(6);
    EXPECT_EQ(runs.load(), 6);
    // Service runs what is left, 40 - 6 = 34, and returns how many ran.
    EXPECT_EQ(MTQueuedActionQueue::Service(), 34);
    EXPECT_EQ(runs.load(), 40);
}

TEST_F(MTQueuedActions, TheSixtyFifthCompletionDropsTheOldestFromTheLookup) {
    std::vector<Ptr<CountingAction>> actions;
    for (int i = 0; i < 65; ++i) {
        // The test keeps a reference to every action, so the failed lookup below comes from the
        // completion list and not from a destroyed action.
        actions.emplace_back(new CountingAction(100 + i));
        Main().Enqueue(Ptr<MTQueuedAction>(actions.back().get()));
    }
    MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
    EXPECT_EQ(Main().GetCompletedCount(), MTQueuedActionQueue::kCompletedKept);

    // Both outputs start with values that a miss has to overwrite, so a lookup that left them
    // alone would be caught.
    MTQueuedActionQueue::Status status = MTQueuedActionQueue::eStatus_Done;
    void* result = &status;
    EXPECT_FALSE(Main().FindCompleted(actions.front()->GetId(), &status, &result));
    EXPECT_EQ(status, MTQueuedActionQueue::eStatus_NotFound);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(MTQueuedActionQueue::GetCompletedResult(actions.front()->GetId()), nullptr);

    void* newest = MTQueuedActionQueue::GetCompletedResult(actions.back()->GetId());
    ASSERT_NE(newest, nullptr);
    // The last action was made with 100 + 64.
    EXPECT_EQ(*static_cast<int32_t*>(newest), 164);
    // The second action is now the oldest kept, so the 65th completion pushed out one entry and no
    // more.
    EXPECT_TRUE(Main().FindCompleted(actions[1]->GetId(), &status, &result));
    EXPECT_EQ(status, MTQueuedActionQueue::eStatus_Done);
}

TEST_F(MTQueuedActions, ShutdownDrainsThenClearsWithoutRunningWhatIsLeft) {
    std::atomic<int32_t> runs{0};
    Ptr<CountingAction> waiting(new CountingAction(0, &runs));
    waiting->SetCondition(Fixed(false));
    Conditional().Enqueue(Ptr<MTQueuedAction>(waiting.get()));
    for (int i = 0; i < 10; ++i)
        Main().Enqueue(Ptr<MTQueuedAction>(new CountingAction(i, &runs)));

    // Even without a limit this returns, since a failing entry ends the call; otherwise the
    // blocked action would go round forever.
    MTQueuedActionQueue::ProcessConditionalQueue(MTQueuedActionQueue::kUnlimited);
    MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
    MTQueuedActionQueue::ClearQueues();
    // The ten main-queue actions ran. Had clearing run the waiting one too, the count would be 11.
    EXPECT_EQ(runs.load(), 10);
    // Dropped and done are separate states, so someone holding the action can tell that it was
    // discarded without running.
    EXPECT_TRUE(waiting->IsDropped());
    EXPECT_FALSE(waiting->IsDone());
    EXPECT_EQ(Conditional().GetPendingCount(), 0);
    // Clearing also forgets the completions, of which the main queue had ten.
    EXPECT_EQ(Main().GetCompletedCount(), 0);
}

// Waiters and the main thread: the main thread here is the test's.
class MTQueuedActionThreads : public MTQueuedActions {};

TEST_F(MTQueuedActionThreads, EveryWaiterWakesForItsOwnAction) {
    constexpr int kThreads = 4;
    constexpr int kEach = 20;
    std::atomic<int32_t> finished{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &finished, &wrong] {
            for (int i = 0; i < kEach; ++i) {
                Ptr<CountingAction> action(new CountingAction(t * 1000 + i));
                // Blocks this thread until the loop below, on the main thread, has run the action.
                MTQueuedActionQueue::ExecuteAndWait(Ptr<MTQueuedAction>(action.get()));
                // The action must be finished on return: waking for another thread's completion
                // would show here as not done or not yet run.
                if (!action->IsDone() || action->mRuns != 1) wrong.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The waiters depend on this thread to run their actions, so it keeps draining until all
    // threads are through. 4 * 20 = 80 actions at no more than 6 a call take at least 14 calls.
    while (finished.load() < kThreads && std::chrono::steady_clock::now() < deadline)
        MTQueuedActionQueue::ProcessMainQueue(6);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Checked after the joins, when a waiter that failed to sign off would still be counted.
    EXPECT_EQ(MTQueuedActionQueue::GetWaitingCount(), 0);
}

TEST_F(MTQueuedActionThreads, ClearingTheQueuesWakesAThreadWhoseActionWasDropped) {
    Ptr<CountingAction> action(new CountingAction);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        MTQueuedActionQueue::ExecuteAndWait(Ptr<MTQueuedAction>(action.get()));
        returned = true;
    });
    // Waits until the thread is registered as waiting and its action is queued. Clearing earlier
    // would miss the action; it would then enter a queue that nobody drains, and the join would
    // not return.
    while (MTQueuedActionQueue::GetWaitingCount() == 0 || Main().GetPendingCount() == 0)
        std::this_thread::yield();
    MTQueuedActionQueue::ClearQueues();
    waiter.join();
    EXPECT_TRUE(returned.load());
    // The waiter was released because its action was discarded, so a caller of ExecuteAndWait
    // cannot take its return as proof that the action ran.
    EXPECT_TRUE(action->IsDropped());
    EXPECT_EQ(action->mRuns, 0);
}

}  // namespace
}  // namespace mtqueuedaction_test
