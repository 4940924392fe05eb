// Thread pools: the engine's pool, FIFO order, idle counts, batches, pause
// nesting and destruction of a paused pool with queued work.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/jobs/threadpool.h"

using namespace jobtest;

namespace {

// Runs thread pools on items that log their start under a lock and can then be held on a gate, so
// a test decides when a pool thread becomes free. RunItem is the callback handed to the pools: it
// writes the item's id and the thread's name to the shared log, then waits if the item has a gate.
// The tests poll the log size or the idle count before they compare contents. Logs, gates and
// items are locals of the tests, so queued items must have run before these go out of scope.
struct Log {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::string> names;
    void Add(int id) {
        std::lock_guard<std::mutex> l(m);
        order.push_back(id);
        names.push_back(Thread::GetCurrentName());
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m);
        return order.size();
    }
};

// A work item that logs its id and may hold on a gate.
struct Item {
    Log* log;
    int id;
    // Null for an item that ends as soon as it has logged itself.
    Gate* gate;
};

void RunItem(void* p) {
    auto* item = static_cast<Item*>(p);
    // Logged before the gate, so an entry means that the item has started, not that it has
    // finished.
    item->log->Add(item->id);
    if (item->gate) item->gate->Pass();
}

TEST(ThreadPoolThreads, TheEnginePoolRunsItemsInQueueingOrder) {
    Thread::InitMainThread();
    ThreadPool::CreateDefaultPools();
    ThreadPool* pool = ThreadPool::Get(0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ThreadPool::Get(1), nullptr);
    EXPECT_EQ(ThreadPool::Get(-1), nullptr);
    EXPECT_EQ(pool->GetThreadCount(), 2);
    EXPECT_EQ(pool->GetIdleThreadCount(), 2);
    EXPECT_EQ(static_cast<ThreadPool_Default*>(pool)->GetName(), String("HTTP"));

    // Both threads busy, then three items: they start in queueing order as
    // the threads become free.
    Log log;
    Gate busy[2], held[3];
    // Ids 100 and 101 keep the blockers apart from items 0 to 2; which blocker logs first is not
    // fixed.
    Item blockers[2] = {{&log, 100, &busy[0]}, {&log, 101, &busy[1]}};
    for (Item& b : blockers)
        pool->QueueWorkItem(&RunItem, &b);
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 2; }));
    EXPECT_EQ(pool->GetIdleThreadCount(), 0);
    Item items[3] = {{&log, 0, &held[0]}, {&log, 1, &held[1]}, {&log, 2, &held[2]}};
    for (Item& i : items)
        pool->QueueWorkItem(&RunItem, &i);
    // One thread is freed at a time, and each step waits for the next entry. Opening busy[0] frees
    // a thread for item 0, which holds it; busy[1] frees the other for item 1; held[0] frees the
    // first again for item 2. Opening the gates together would let two threads log in either
    // order.
    busy[0].Open();
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3; }));
    busy[1].Open();
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 4; }));
    held[0].Open();
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 5; }));
    // The first two entries are the blockers, so the comparison starts at the third.
    EXPECT_EQ(std::vector<int>(log.order.begin() + 2, log.order.end()), (std::vector<int>{0, 1, 2}));
    held[1].Open();
    held[2].Open();
    // Items log before they end, so the log size cannot tell when they are done; the idle count
    // can.
    ASSERT_TRUE(WaitUntil([&] { return pool->GetIdleThreadCount() == 2; }));
    // Both names must appear, because each blocker held a thread of its own.
    std::set<std::string> names(log.names.begin(), log.names.end());
    EXPECT_EQ(names, (std::set<std::string>{"ThreadPool_HTTP_0", "ThreadPool_HTTP_1"}));

    ThreadPool::DestroyDefaultPools();
    EXPECT_EQ(ThreadPool::Get(0), nullptr);
}

TEST(ThreadPoolThreads, IdleCountDropsWhileAnItemRuns) {
    ThreadPool_Default pool(0, String("Test"));
    pool.SetThreadCount(2, 0);
    EXPECT_EQ(pool.GetIdleThreadCount(), 2);
    Log log;
    Gate gate;
    Item item{&log, 0, &gate};
    pool.QueueWorkItem(&RunItem, &item);
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 1; }));
    EXPECT_EQ(pool.GetIdleThreadCount(), 1);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return pool.GetIdleThreadCount() == 2; }));
}

TEST(ThreadPoolThreads, ABatchRunsOldestFirst) {
    ThreadPool_Default pool(0, String("Batch"));
    // With one thread the log order is the order in which items leave the queue.
    pool.SetThreadCount(1, 0);
    Log log;
    Item items[3] = {{&log, 0, nullptr}, {&log, 1, nullptr}, {&log, 2, nullptr}};
    ThreadPool::WorkBatch batch;
    for (Item& i : items)
        EXPECT_TRUE(pool.PrepareWorkItem(batch, &RunItem, &i));
    EXPECT_EQ(batch.mCount, 3);
    Settle();
    EXPECT_EQ(log.Size(), 0u);  // prepared items are not queued
    EXPECT_TRUE(pool.QueueBatch(batch));
    EXPECT_EQ(batch.mCount, 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3; }));
    EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2}));
}

TEST(ThreadPoolThreads, PausesNest) {
    ThreadPool_Default pool(0, String("Pause"));
    pool.SetThreadCount(2, 0);
    // The first answer need only be non-zero; the second must be 2, the pauses now in force.
    EXPECT_NE(pool.Pause(), 0);
    EXPECT_EQ(pool.Pause(), 2);
    Log log;
    Item items[3] = {{&log, 0, nullptr}, {&log, 1, nullptr}, {&log, 2, nullptr}};
    for (Item& i : items)
        pool.QueueWorkItem(&RunItem, &i);
    Settle();
    EXPECT_EQ(log.Size(), 0u);
    pool.Resume();
    Settle();
    EXPECT_EQ(log.Size(), 0u) << "one resume of two pauses released the pool";
    pool.Resume();
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3; }));
    // And the pool pauses again after a full resume.
    EXPECT_NE(pool.Pause(), 0);
    pool.Resume();
    EXPECT_EQ(pool.GetPauseNesting(), 0);
}

TEST(ThreadPoolThreads, DestroyingAPausedPoolRunsItsQueueFirst) {
    Log log;
    // Declared outside the inner block, because the pool's destructor still runs these items and
    // writes to the log.
    Item items[3] = {{&log, 0, nullptr}, {&log, 1, nullptr}, {&log, 2, nullptr}};
    {
        ThreadPool_Default pool(0, String("Stop"));
        pool.SetThreadCount(2, 0);
        pool.Pause();
        pool.Pause();
        for (Item& i : items)
            pool.QueueWorkItem(&RunItem, &i);
        // Exact without polling: the paused pool takes nothing from its queue.
        EXPECT_EQ(pool.GetQueuedCount(), 3);
    }
    // There is no wait here: the destructor must have run all three items before it returned,
    // although neither pause was resumed.
    EXPECT_EQ(log.Size(), 3u);
    // A pool without threads runs what was queued on the destroying thread.
    {
        ThreadPool_Default pool(0, String("Empty"));
        pool.QueueWorkItem(&RunItem, &items[0]);
    }
    EXPECT_EQ(log.Size(), 4u);
    EXPECT_EQ(log.names.back(), std::string(Thread::GetCurrentName()));
}

TEST(ThreadPoolThreads, AddedThreadsLeaveTheRequestedCount) {
    ThreadPool_Default pool(0, String("Grow"));
    EXPECT_TRUE(pool.SetThreadCount(3, 0));
    EXPECT_EQ(pool.GetThreadCount(), 3);
    EXPECT_TRUE(pool.AddThread(0));
    EXPECT_EQ(pool.GetThreadCount(), 3);  // the requested count stays
    EXPECT_TRUE(pool.SetOption(7));
    EXPECT_EQ(pool.GetOption(), 7);
}

}  // namespace
