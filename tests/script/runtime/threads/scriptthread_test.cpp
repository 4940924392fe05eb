// Script threads and their waits over an injected frame clock: the thread
// functions' edge cases as a table of frame-by-frame traces, then
// controllers, dialogs, handlers, waking with values, status texts and
// the resume action.
#include <gtest/gtest.h>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "script/scripttest.h"

namespace {

class ScriptThreadTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // log builds one text in the main state's globals, so a trace shows what ran and in what
        // order, across threads and main-state code.
        Run("trace = '' function log(s) trace = trace .. s end");
    }
    std::string Trace() { return Run1("return trace"); }
    // The first thread of the list (the only one in most tests).
    ScriptThread* First() { return ScriptThread::GetFirst(); }
};

// One frame of a trace: optional main-state code, the game-time step, what
// the trace holds after the frame's update.
struct Step {
    const char* before;
    float seconds;
    // The whole trace so far, not just what this frame added.
    const char* trace;
    bool flush = false;  // flush the property callbacks before the frame
};

struct TraceCase {
    const char* name;
    const char* start;  // run in the main state; the trace after it is `started`
    const char* started;
    std::vector<Step> frames;
};

TEST_F(ScriptThreadTest, WaitsAndSuspensionOverFrames) {
    // In the half-second row game time grows to 0.2, 0.2, 0.4 and 0.6, so the sleep ends in the
    // fourth frame. Pauses are counted: two ThreadSleep calls make 2, the first wake leaves 1, and
    // the second reaches 0 and resumes the thread before ThreadWake returns, hence "<r>". A wake
    // without a pause makes -1, and the next pause only brings it back to 0, so that thread is not
    // held.
    const TraceCase cases[] = {
        {"yield resumes at the next pass",
         "ThreadStart(function() log('a') Yield() log('b') Yield() log('c') end)",
         "a",
         {{nullptr, 0, "ab"}, {nullptr, 0, "abc"}}},
        {"sleep 0 and a negative sleep end at the next pass",
         "ThreadStart(function() Sleep(0) log('z') Sleep(-1) log('n') end)",
         "",
         {{nullptr, 0, "z"}, {nullptr, 0, "zn"}}},
        {"sleep counts game time and never ends while it stands still",
         "ThreadStart(function() Sleep(0.5) log('w') end)",
         "",
         {{nullptr, 0.2f, ""}, {nullptr, 0, ""}, {nullptr, 0.2f, ""}, {nullptr, 0.2f, "w"}}},
        {"next frame asked during the pass ends at the next frame",
         "ThreadStart(function() Yield() log('1') WaitForNextFrame() log('2') end)",
         "",
         {{nullptr, 0, "1"}, {nullptr, 0, "12"}}},
        {"next frame asked at start ends at the next frame",
         "ThreadStart(function() WaitForNextFrame() log('f') end)",
         "",
         {{nullptr, 0, "f"}}},
        {"callbacks wait ends after the next flush",
         "ThreadStart(function() WaitForCallbacks() log('c') end)",
         "",
         {{nullptr, 0, ""}, {nullptr, 0, "c", true}}},
        {"a paused sleeper keeps counting and wakes inside ThreadWake",
         "t = ThreadStart(function() Sleep(0.3) log('s') end) ThreadSleep(t)",
         "",
         {{nullptr, 0.2f, ""}, {nullptr, 0.2f, ""}, {"log('<') ThreadWake(t) log('>')", 0, "<s>"}}},
        {"two pauses need two wakes; the second resumes at once",
         "t = ThreadStart(function() Yield() log('r') end) ThreadSleep(t) ThreadSleep(t)",
         "",
         {{"ThreadWake(t)", 0, ""}, {"log('<') ThreadWake(t) log('>')", 0, "<r>"}}},
        {"a wake without a pause goes below zero, and the next pause only evens it",
         "t = ThreadStart(function() Yield() log('r') Yield() log('q') end) ThreadWake(t) ThreadSleep(t)",
         "",
         {{nullptr, 0, "r"}, {nullptr, 0, "rq"}}},
        {"a thread that kills itself runs to its next yield and is gone",
         "t = ThreadStart(function() log('a') ThreadKill(GetCurrentThread()) log('b') Yield() log('c') end)",
         "ab",
         {{"log(tostring(ThreadIsRunning(t)))", 0, "abfalse"}, {nullptr, 0, "abfalse"}}},
        {"a thread killed while paused is not resumed by a later wake",
         "t = ThreadStart(function() Yield() log('x') end) ThreadSleep(t) ThreadKill(t) ThreadWake(t)",
         "",
         {{nullptr, 0, ""}}},
        {"a thread that pauses and wakes itself goes on running",
         "ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) ThreadWake(me) log('a') "
         "Yield() "
         "log('b') end)",
         "a",
         {{nullptr, 0, "ab"}}},
        {"a thread that ends at once is stopped, then names no thread",
         "t = ThreadStart(function() log('e') end) log(tostring(ThreadIsRunning(t)))",
         "efalse",
         {{"log(GetNumExecutingThreads())", 0, "efalse0"}}},
        {"arguments reach the function before ThreadStart returns",
         "ThreadStart(function(...) log(select('#', ...) .. tostring((...)) .. select(2, ...)) end, 1, 'x') "
         "log('|')",
         "21x|",
         {}},
        {"a thread started during the pass by the last thread waits for the next frame",
         "ThreadStart(function() Yield() ThreadStart(function() log('n') Yield() log('m') end) log('o') end)",
         "",
         {{nullptr, 0, "no"}, {nullptr, 0, "nom"}}},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row, so no thread or global of one row reaches the next; log has
        // to be defined again for the same reason.
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        Run("trace = '' function log(s) trace = trace .. s end");
        EXPECT_EQ(Run(c.start), std::vector<std::string>{});
        EXPECT_EQ(Trace(), c.started);
        for (const Step& step : c.frames) {
            if (step.before) {
                EXPECT_EQ(Run(step.before), std::vector<std::string>{});
            }
            if (step.flush) PropertySet::FlushPendingCallbacks();
            Frame(step.seconds);
            EXPECT_EQ(Trace(), step.trace);
        }
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(ScriptThreadTest, ThreadFunctionAnswers) {
    // Three states to ask about: waiting in a yield, ended at once, and asleep for 10 seconds.
    // running has a second Yield so that it is still alive after the frame further down.
    Run("running = ThreadStart(function() Yield() Yield() end) "
        "stopped = ThreadStart(function() end) "
        "sleeper = ThreadStart(function() Sleep(10) end)");
    struct Case {
        const char* code;
        std::vector<std::string> results;
    };
    // No frame runs between the rows, so the three threads keep their states and two count as
    // executing. ThreadIsRunning passes over a stopped thread to the next argument but answers
    // false at a leading nil. Called in the main state, the waits return at once, and Yield gives
    // its own arguments back.
    const Case cases[] = {
        {"return select('#', ThreadStart(5))", {"0"}},
        {"return ThreadIsRunning(nil, running)", {"false"}},
        {"return ThreadIsRunning(stopped, running)", {"true"}},
        {"return ThreadIsRunning(stopped), ThreadIsRunning({}), ThreadIsRunning()",
         {"false", "false", "false"}},
        {"return ThreadIsSleeping(running), ThreadIsSleeping(sleeper), ThreadIsSleeping(5)",
         {"false", "true", "false"}},
        {"return GetCurrentThread()", {"nil"}},
        {"return GetCurrentThread(5)", {"5", "nil"}},
        {"return ThreadSleepAll(1, 'a')", {"1", "a"}},
        {"return ThreadWakeAll(2)", {"2"}},
        {"return select('#', Yield(3, 4))", {"2"}},
        {"return select('#', Sleep(1)), select('#', WaitForNextFrame()), select('#', WaitForCallbacks())",
         {"0", "0", "0"}},
        {"return GetNumExecutingThreads()", {"2"}},
        {"local t = GetCurrentThread() return t", {"nil"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.code), c.results) << c.code;
    // Inside a thread its own object comes back.
    Run("ThreadStart(function() me = GetCurrentThread() end)");
    EXPECT_EQ(Run1("return type(me) == 'table' and getmetatable(me) ~= nil"), "true");
    // The thread that stored me has already ended; this frame takes it off the list, so its object
    // is then a table with a metatable but no thread behind it.
    Frame();
    lua_getglobal(L, "me");
    EXPECT_EQ(ScriptManager::GetThreadStateFromStack(L, -1), nullptr);
    lua_getglobal(L, "running");
    EXPECT_NE(ScriptManager::GetThreadStateFromStack(L, -1), nullptr);
    lua_newtable(L);
    EXPECT_EQ(ScriptManager::GetThreadStateFromStack(L, -1), nullptr);
    lua_settop(L, 0);
}

TEST_F(ScriptThreadTest, StatusTexts) {
    Run("t = ThreadStart(function() Yield() end)");
    ScriptThread* thread = First();
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->GetStatusString().c_str(), "yielded");
    thread->SetSleepTime(1.5f);
    thread->AddSleep();
    EXPECT_STREQ(thread->GetStatusString().c_str(), "sleeping for 1.500000 seconds, paused (1)");
    thread->Kill(L);
    // Stopping ends the sleep but leaves the pause count as it was.
    EXPECT_STREQ(thread->GetStatusString().c_str(), "stopped, paused (1)");

    struct Case {
        void (*set)(ScriptThread*);
        const char* text;
    };
    const Case cases[] = {
        {[](ScriptThread* t) { t->SetWaiting(); }, "waiting"},
        {[](ScriptThread* t) { t->SetNextFrameWait(); }, "waiting for next frame"},
        {[](ScriptThread* t) { t->SetCallbacksWait(); }, "waiting for callbacks"},
        // A null controller records no wait.
        {[](ScriptThread* t) { t->AddControllerWait(Ptr<PlaybackController>()); }, "yielded"},
    };
    for (const Case& c : cases) {
        Run("ThreadStart(function() Yield() end)");
        // The killed threads stay listed until the next pass, and no frame runs in this test, so
        // GetNext may start from thread. A new thread joins at the end of the list, which the loop
        // walks to.
        ScriptThread* other = ScriptThread::GetNext(thread);
        while (ScriptThread::GetNext(other))
            other = ScriptThread::GetNext(other);
        c.set(other);
        EXPECT_STREQ(other->GetStatusString().c_str(), c.text);
        other->Kill(L);
    }
    auto* controller = new PlaybackController;
    controller->SetName(Symbol("walk"));
    Run("ThreadStart(function() Yield() end)");
    ScriptThread* last = ScriptThread::GetFirst();
    while (ScriptThread::GetNext(last))
        last = ScriptThread::GetNext(last);
    last->AddControllerWait(Ptr<PlaybackController>(controller));
    EXPECT_EQ(last->GetStatusString(),
              String("waiting on controller \"") + Symbol("walk").AsDebugString() + "\"");
}

// The call-stack text is a diagnostic that stays empty, inside a running
// thread as in the main state; a thread that allows no sleep still yields.
TEST_F(ScriptThreadTest, CallStackTextIsEmptyAndNoSleepThreadsStillYield) {
    // Starts non-empty to show that the call clears the string it is given.
    String out("left over");
    EXPECT_TRUE(ScriptManager::GetCallStackString(out, L, true).empty());
    EXPECT_TRUE(out.empty());
    Run("t = ThreadStart(function() log('a') ThreadAllowSleep(GetCurrentThread(), false) Yield() log('b') end)");
    ScriptThread* thread = First();
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->GetFlags() & ScriptThread::eFlag_NoSleep, 0u);
    out = "left over";
    EXPECT_TRUE(ScriptManager::GetCallStackString(out, thread->GetCoroutine(), false).empty());
    EXPECT_TRUE(out.empty());
    // Calls the thread pass itself, with no step of the game clock, and the yielded thread goes on
    // although it may not sleep.
    ScriptManager::UpdateThreads(L);
    EXPECT_EQ(Trace(), "ab");
}

TEST_F(ScriptThreadTest, ControllerWaits) {
    Run("c = ThreadStart(function() log('a') Yield() log('b') end)");
    ScriptThread* thread = First();
    Ptr<PlaybackController> controller(new PlaybackController);
    thread->AddControllerWait(controller);
    // The wait puts a delegate on the controller, which is how its end reaches the thread.
    EXPECT_EQ(controller->GetEndCallbacks().Count(), 1u);
    // Busy without any pause.
    EXPECT_EQ(Run1("return ThreadIsSleeping(c)"), "true");
    // The pass does not end a controller wait.
    Frame();
    Frame();
    EXPECT_EQ(Trace(), "a");
    // The end resumes at once.
    controller->CallEndCallbacks();
    EXPECT_EQ(Trace(), "ab");
    // Firing also took the delegate off. The thread has run to its end here, but no pass has
    // followed, so thread is still listed and may be read.
    EXPECT_EQ(controller->GetEndCallbacks().Count(), 0u);
    EXPECT_EQ(thread->GetAwaitedController(), nullptr);

    // Completed while paused: the wait clears and the wake resumes.
    Run("p = ThreadStart(function() Yield() log('c') end)");
    ScriptThread* paused = ScriptThread::GetNext(First());
    ASSERT_NE(paused, nullptr);
    paused->AddControllerWait(controller);
    EXPECT_EQ(Run1("ThreadSleep(p) return ThreadIsSleeping(p)"), "true");
    controller->CallEndCallbacks();
    EXPECT_EQ(Trace(), "ab");
    // The end is not lost during a pause: the wait is cleared now, so when the wake brings the
    // pause count to 0 nothing else holds the thread.
    EXPECT_EQ(paused->GetFlags() & ScriptThread::eMask_Waits, 0u);
    Run("ThreadWake(p)");
    EXPECT_EQ(Trace(), "abc");

    // Asking for the next frame from a completion callback ends it at the
    // next frame too.
    Run("ThreadStart(function() Yield() WaitForNextFrame() log('f') end)");
    ScriptThread* third = First();
    while (ScriptThread::GetNext(third))
        third = ScriptThread::GetNext(third);
    third->AddControllerWait(controller);
    // Resumes the thread outside the pass; it then asks for the next frame, and one frame is
    // enough to end that wait.
    controller->CallEndCallbacks();
    EXPECT_EQ(Trace(), "abc");
    Frame();
    EXPECT_EQ(Trace(), "abcf");
}

TEST_F(ScriptThreadTest, NullControllerRecordsNoWait) {
    Run("ThreadStart(function() Yield() log('r') end)");
    ScriptThread::WaitOnController(First()->GetCoroutine(), Ptr<PlaybackController>());
    // With no controller there is nothing that could end the wait, so a recorded one would hold
    // the thread for good. It stays merely yielded and the next pass resumes it.
    EXPECT_EQ(First()->GetFlags() & ScriptThread::eMask_Waits, 0u);
    Frame();
    EXPECT_EQ(Trace(), "r");
}

TEST_F(ScriptThreadTest, SecondControllerWaitReleasesTheFirst) {
    Run("ThreadStart(function() Yield() log('r') end)");
    ScriptThread* thread = First();
    Ptr<PlaybackController> first(new PlaybackController);
    Ptr<PlaybackController> second(new PlaybackController);
    thread->AddControllerWait(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    thread->AddControllerWait(second);
    // A thread waits on one controller at a time: the second wait takes the delegate and the
    // reference off the first, whose count falls from 2 to 1. Otherwise the first end would resume
    // the thread too early.
    EXPECT_EQ(first->GetEndCallbacks().Count(), 0u);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(thread->GetAwaitedController(), second.get());
    first->CallEndCallbacks();
    EXPECT_EQ(Trace(), "");
    second->CallEndCallbacks();
    EXPECT_EQ(Trace(), "r");
}

TEST_F(ScriptThreadTest, KillRemovesTheThreadsDelegatesAndTheControllerGoesAtTheReset) {
    Run("ThreadStart(function() Yield() end)");
    auto* raw = new PlaybackController;
    First()->AddControllerWait(Ptr<PlaybackController>(raw));
    const int32_t live = PlaybackController::GetLiveCount();
    First()->Kill(L);
    EXPECT_EQ(raw->GetEndCallbacks().Count(), 0u);
    // Kill drops the last reference, yet the object is read through raw here: a count of 0 does
    // not delete it on the spot, and it is gone once Shutdown has run.
    EXPECT_EQ(raw->GetRefCount(), 0);
    ScriptManager::Shutdown();
    EXPECT_EQ(PlaybackController::GetLiveCount(), live - 1);
}

// Dialog instances behind the lookup seam: one end list per id.
CallbackList* gDialogEnds[2] = {};
// Each lookup knows one id and answers null for others, which is how a missing instance looks to
// the waits.
CallbackList* FindDialog(int32_t id) { return id == 7 ? gDialogEnds[0] : nullptr; }
CallbackList* FindLegacyDialog(int32_t id) { return id == 9 ? gDialogEnds[1] : nullptr; }

TEST_F(ScriptThreadTest, DialogWaitsThroughTheLookup) {
    CallbackList dialog, legacy;
    gDialogEnds[0] = &dialog;
    gDialogEnds[1] = &legacy;
    ScriptHooks::SetDialogGraphLookup(&FindDialog);
    ScriptHooks::SetLegacyDialogLookup(&FindLegacyDialog);
    Run("d = ThreadStart(function() Yield() log('d') end) g = ThreadStart(function() Yield() log('g') end) "
        "k = ThreadStart(function() Yield() log('k') end)");
    ScriptThread* d = First();
    ScriptThread* g = ScriptThread::GetNext(d);
    ScriptThread* k = ScriptThread::GetNext(g);
    ScriptThread::WaitOnDialog(d->GetCoroutine(), 7);
    ScriptThread::WaitOnDialogManagerInstance(g->GetCoroutine(), 9);
    ScriptThread::WaitOnDialog(k->GetCoroutine(), 8);  // no such instance: nothing recorded
    ScriptThread::WaitOnDialog(L, 7);                  // the main state has no thread
    EXPECT_EQ(d->GetAwaitedDlgInstance(), 7);
    EXPECT_EQ(g->GetAwaitedDialogManagerInstance(), 9);
    EXPECT_EQ(k->GetFlags() & ScriptThread::eMask_Waits, 0u);
    EXPECT_EQ(dialog.Count(), 1u);
    Frame();
    // Only k had no wait recorded, so the pass resumes it alone; d and g stay until their lists
    // are called.
    EXPECT_EQ(Trace(), "k");
    int id = 7;
    // The list calls its delegates with a pointer to the instance id, and d resumes inside this
    // call, without a frame.
    dialog.Call(&id, nullptr);
    EXPECT_EQ(Trace(), "kd");
    EXPECT_EQ(dialog.Count(), 0u);
    EXPECT_EQ(d->GetAwaitedDlgInstance(), -1);
    // A kill takes the delegate off the instance.
    g->Kill(L);
    EXPECT_EQ(legacy.Count(), 0u);
    EXPECT_EQ(g->GetAwaitedDialogManagerInstance(), -1);
    // The lookups lead to the two local lists, so they are removed before those go out of scope.
    ScriptHooks::SetDialogGraphLookup(nullptr);
    ScriptHooks::SetLegacyDialogLookup(nullptr);
}

// A handler the test finishes by hand; it counts its calls.
struct ManualHandler final : ScriptSleepHandler {
    explicit ManualHandler(int* deleted) : mpDeleted(deleted) {}
    ~ManualHandler() override { ++*mpDeleted; }
    // Called once per pass. It returns nothing; setting mbDone is what reports that the work is
    // finished.
    void IsDone() override {
        ++mPolls;
        if (mbFinish) mbDone = true;
    }
    // Does not finish the handler, so the test decides how long an aborted one stays pending.
    void Abort() override { ++mAborts; }
    // The values pushed here become the results of the Yield the thread is waiting in.
    void PushResults(lua_State* L) override {
        lua_pushinteger(L, 11);
        lua_pushstring(L, "done");
    }
    int* mpDeleted;
    bool mbFinish = false;
    int mPolls = 0;
    int mAborts = 0;
};

TEST_F(ScriptThreadTest, SleepHandlers) {
    int deleted = 0;
    Run("ThreadStart(function() log(table.concat({Yield()}, ',')) end)");
    ScriptThread* thread = First();
    auto* handler = new ManualHandler(&deleted);
    ScriptSleepHandler* offered = handler;
    // Taking the handler over clears the caller's pointer, so offered cannot be deleted or offered
    // twice; handler is kept only to look inside.
    EXPECT_EQ(ScriptThread::SetSleepHandler(thread->GetCoroutine(), offered), thread);
    EXPECT_EQ(offered, nullptr);
    Frame();
    Frame();
    EXPECT_EQ(handler->mPolls, 2);
    EXPECT_EQ(Trace(), "");
    handler->mbFinish = true;
    // One pass does it all: the poll finds the handler done, its two results reach the thread, and
    // it is deleted.
    Frame();
    EXPECT_EQ(Trace(), "11,done");
    EXPECT_EQ(deleted, 1);

    // Killed before it is done: aborted once, polled each pass, deleted when done.
    Run("ThreadStart(function() Yield() log('never') end)");
    auto* pending = new ManualHandler(&deleted);
    offered = pending;
    ScriptThread::SetSleepHandler(First()->GetCoroutine(), offered);
    First()->Kill(L);
    EXPECT_EQ(pending->mAborts, 1);
    EXPECT_EQ(ScriptThread::GetPendingHandlerCount(), 1);
    Frame();
    Frame();
    // The dead thread's handler is still polled, now from the pending list, and is not aborted a
    // second time.
    EXPECT_EQ(pending->mPolls, 2);
    EXPECT_EQ(pending->mAborts, 1);
    EXPECT_EQ(deleted, 1);
    pending->mbFinish = true;
    Frame();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(ScriptThread::GetPendingHandlerCount(), 0);

    // Offered where no script thread runs: aborted onto the pending list.
    auto* orphan = new ManualHandler(&deleted);
    offered = orphan;
    EXPECT_EQ(ScriptThread::SetSleepHandler(L, offered), nullptr);
    // Cleared even though no thread took it: ownership passes in either case, and the caller must
    // not use the pointer again.
    EXPECT_EQ(offered, nullptr);
    EXPECT_EQ(orphan->mAborts, 1);
    EXPECT_EQ(ScriptThread::GetPendingHandlerCount(), 1);
    orphan->mbFinish = true;
    Frame();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(Trace(), "11,done");

    // Results taken while another wait still holds the thread are dropped
    // from the main state, not left on it.
    Run("ThreadStart(function() Yield() log('slept') end)");
    auto* early = new ManualHandler(&deleted);
    // Done before it is offered, so the first pass takes the results while the sleep set below
    // still has 0.5 seconds to go.
    early->mbDone = true;
    offered = early;
    ScriptThread::SetSleepHandler(First()->GetCoroutine(), offered);
    First()->SetSleepTime(0.5f);
    Frame();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(deleted, 4);
    // Only the handler wait is over; the sleep still holds the thread until the 0.5 second frame
    // below.
    EXPECT_EQ(First()->GetFlags() & ScriptThread::eMask_Waits, uint32_t(ScriptThread::eFlag_Sleeping));
    Frame(0.5f);
    EXPECT_EQ(Trace(), "11,doneslept");

    // The resource waits hand their handler to a given thread.
    Run("ThreadStart(function() log(table.concat({Yield()}, ',')) end)");
    auto* resource = new ManualHandler(&deleted);
    // Set before the handover, because the call clears this very pointer.
    resource->mbFinish = true;
    First()->SetResourceWaitHandler(resource);
    EXPECT_EQ(resource, nullptr);
    EXPECT_NE(First()->GetFlags() & ScriptThread::eFlag_WaitHandler, 0u);
    Frame();
    EXPECT_EQ(Trace(), "11,doneslept11,done");
    EXPECT_EQ(deleted, 5);
}

TEST_F(ScriptThreadTest, WakeHandsValuesOver) {
    Run("w = ThreadStart(function() log(table.concat({Yield()}, ',')) log(table.concat({Yield()}, ',')) "
        "end)");
    ScriptThread* thread = First();
    // A plain yield would end at the next pass; the generic wait holds the thread until Wake is
    // called.
    thread->SetWaiting();
    Frame();
    EXPECT_EQ(Trace(), "");
    lua_pushinteger(L, 1);
    lua_pushstring(L, "two");
    // Takes the top two values off the main stack, returns them from Yield, and runs the thread
    // before it returns.
    thread->Wake(L, 2);
    EXPECT_EQ(Trace(), "1,two");
    EXPECT_EQ(lua_gettop(L), 0);

    // Paused: without values only the generic wait ends; with values they
    // come after the pause, at the next pass.
    thread->SetWaiting();
    thread->AddSleep();
    thread->Wake(L, 0);
    EXPECT_EQ(thread->GetFlags() & ScriptThread::eFlag_Waiting, 0u);
    thread->SetWaiting();
    lua_pushstring(L, "late");
    // The thread cannot run while paused, so the value is taken off the stack and kept for it
    // under a handler wait.
    thread->Wake(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_NE(thread->GetFlags() & ScriptThread::eFlag_WaitHandler, 0u);
    Frame();
    EXPECT_EQ(Trace(), "1,two");
    // Ends the pause but resumes nothing yet, since the handler wait is still there; only the pass
    // polls it and hands "late" over.
    thread->ReleaseSleep();
    EXPECT_EQ(Trace(), "1,two");
    Frame();
    EXPECT_EQ(Trace(), "1,twolate");
}

TEST_F(ScriptThreadTest, ResumeActionAfterAKill) {
    Run("ThreadStart(function() log(tostring(Yield())) end)");
    ScriptThread* thread = First();
    thread->SetWaiting();
    // Both actions are made while the thread is alive and carry the value its Yield would return.
    Ptr<MTQueuedAction> action(new ScriptThreadResumeAction(thread, 5));
    Ptr<MTQueuedAction> late(new ScriptThreadResumeAction(thread, 6));
    thread->Kill(L);
    // Same frame: the thread is stopped but still listed.
    EXPECT_EQ(action->Execute(), 0);
    EXPECT_EQ(Trace(), "");
    // This pass removes the stopped thread, so late now refers to a thread that no longer exists.
    // Execute returns 0 as before and the value does not stay on the main stack.
    Frame();
    // Later: the thread is gone.
    EXPECT_EQ(late->Execute(), 0);
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(lua_gettop(L), 0);

    Run("ThreadStart(function() log(tostring(Yield())) end)");
    First()->SetWaiting();
    Ptr<MTQueuedAction> live(new ScriptThreadResumeAction(First(), 7));
    // On a waiting thread the same action resumes it at once, with 7 as the result of Yield.
    live->Execute();
    EXPECT_EQ(Trace(), "7");
}

}  // namespace
