// Threaded sleep handlers: the work runs on a pool thread while the script
// thread waits, its results reach the thread on the main thread, and a
// handler whose thread is killed lives until its work is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "script/scripttest.h"

namespace {

class SumWork final : public ScriptSleepHandlerThreaded {
public:
    // The base takes the pool slot, here 0. The gate is shared with the pool thread, which polls
    // it in Run while the test opens it, so it is atomic.
    SumWork(std::atomic<bool>* gate, std::atomic<int>* deleted)
        : ScriptSleepHandlerThreaded(0), mpGate(gate), mpDeleted(deleted) {}
    ~SumWork() override { ++*mpDeleted; }
    void Run() override {
        while (!mpGate->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // 1 + 2 + ... + 100 = 5050, the number the script thread later receives from PushResults.
        for (int i = 1; i <= 100; ++i)
            mSum += i;
    }
    void PushResults(lua_State* L) override { lua_pushinteger(L, mSum); }

private:
    std::atomic<bool>* mpGate;
    std::atomic<int>* mpDeleted;
    int mSum = 0;
};

class ScriptSleepHandlerThreads : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ThreadPool::CreateDefaultPools();
        ASSERT_NE(ThreadPool::Get(0), nullptr);
    }
    void TearDown() override {
        // The pools go first, in the reverse of SetUp, so no worker is left when the state ends.
        ThreadPool::DestroyDefaultPools();
        ScriptTest::TearDown();
    }
    // Frames until the condition holds; false after a generous limit.
    template <class Condition>
    bool FramesUntil(Condition condition) {
        // Tests the condition before each frame. The short sleep gives the pool thread time, so
        // the limit is at least 10 seconds.
        for (int i = 0; i < 10000 && !condition(); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    std::atomic<bool> gate{false};
    std::atomic<int> deleted{0};
};

TEST_F(ScriptSleepHandlerThreads, ResultsReachTheWaitingThread) {
    Run("ThreadStart(function() result = Yield() end)");
    auto* work = new SumWork(&gate, &deleted);
    ScriptSleepHandler* offered = work;
    // SetSleepHandler takes the pointer by reference and clears it on taking the handler over, so
    // work stays as a second name for Start.
    ScriptThread* thread = ScriptThread::SetSleepHandler(ScriptThread::GetFirst()->GetCoroutine(), offered);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(work->Start());
    Frame();
    Frame();
    EXPECT_EQ(Run1("return result"), "nil");
    gate = true;
    EXPECT_TRUE(FramesUntil([&] { return Run1("return result") != "nil"; }));
    EXPECT_EQ(Run1("return result"), "5050");
    EXPECT_EQ(deleted.load(), 1);
}

TEST_F(ScriptSleepHandlerThreads, KilledThreadsHandlerIsDeletedOnlyWhenItsWorkIsDone) {
    Run("ThreadStart(function() result = Yield() end)");
    auto* work = new SumWork(&gate, &deleted);
    ScriptSleepHandler* offered = work;
    ScriptThread::SetSleepHandler(ScriptThread::GetFirst()->GetCoroutine(), offered);
    ASSERT_TRUE(work->Start());
    ScriptThread::GetFirst()->Kill(L);
    for (int i = 0; i < 5; ++i)
        Frame();
    // Deleting it now would free the object while Run still waits on its gate in the pool thread.
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(ScriptThread::GetPendingHandlerCount(), 1);
    gate = true;
    EXPECT_TRUE(FramesUntil([&] { return ScriptThread::GetPendingHandlerCount() == 0; }));
    EXPECT_EQ(deleted.load(), 1);
    // The killed thread is not resumed, so the finished sum is dropped.
    EXPECT_EQ(Run1("return result"), "nil");
}

TEST_F(ScriptSleepHandlerThreads, StartWithoutAPoolFails) {
    ThreadPool::DestroyDefaultPools();
    // On the stack this time: Start fails, so no other thread ever holds it.
    SumWork work(&gate, &deleted);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(work.Start());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no thread pool in slot 0"), std::string::npos);
    // TearDown destroys the pools, so they are made again first.
    ThreadPool::CreateDefaultPools();
}

}  // namespace
