// The render thread without a device: frame numbers, nested scene frames,
// frames handed back and dropped, the kept frame redrawn under an injected
// clock and retired by a newer frame shown while the device is awaited,
// frames run on the main thread with the multithreaded flag off, nothing
// made before the shutdown run once the thread is told to stop,
// device ownership and its early returns, the memory-category stack; and
// recording, execution and device acquisition from several threads at once.
#include "gameengine/render/gfx/renderthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "platform/os/sync.h"
#include "platform/os/time.h"
#include "render/rendertest.h"

namespace renderthread_test {

using jobtest::Settle;
using jobtest::WaitUntil;

// Executions of frame views the render thread reported.
struct Executions {
    struct Entry {
        RenderFrameViews* mpViews;
        bool mbWithFrame;
        int32_t mRole;
    };
    std::mutex mLock;
    std::vector<Entry> mEntries;
    std::atomic<int32_t> mClientHolders{0};
    std::atomic<int32_t> mOverlapping{0};

    size_t Count() {
        std::lock_guard<std::mutex> l(mLock);
        return mEntries.size();
    }
    Entry At(size_t i) {
        std::lock_guard<std::mutex> l(mLock);
        return mEntries.at(i);
    }
    static bool Hook(RenderFrameViews* views, const RenderFrameViews::ExecuteArgs& args, void* user) {
        auto* e = static_cast<Executions*>(user);
        if (e->mClientHolders.load() > 0) e->mOverlapping.fetch_add(1);
        std::lock_guard<std::mutex> l(e->mLock);
        e->mEntries.push_back({views, args.mpFrame != nullptr, Thread::GetCurrentRole()});
        return true;
    }
};

// A render-thread callback that logs its frame, may wait at a gate first and
// fails as often as told.
struct Step {
    uint32_t mFrame = 0;
    jobtest::Gate* mpGate = nullptr;
    std::atomic<int32_t> mFailures{0};
    std::atomic<int32_t> mCalls{0};
    std::atomic<int32_t> mRole{99};
    std::mutex* mpLogLock = nullptr;
    std::vector<uint32_t>* mpLog = nullptr;

    static int32_t Run(uint32_t, void* user) {
        auto* s = static_cast<Step*>(user);
        if (s->mpGate) s->mpGate->Pass();
        // Tests wait for the count, then read the role and the log: those first.
        s->mRole.store(Thread::GetCurrentRole());
        if (s->mpLog) {
            std::lock_guard<std::mutex> l(*s->mpLogLock);
            s->mpLog->push_back(s->mFrame);
        }
        s->mCalls.fetch_add(1);
        if (s->mFailures.load() > 0) {
            s->mFailures.fetch_sub(1);
            return 0;
        }
        return 1;
    }
};

// The GPU resource manager and buffer pool while a test's render thread runs.
struct ScopedGfxResourcesForThread {
    ScopedGfxResourcesForThread() { K7GFXResourceManager::Initialize(); }
    ~ScopedGfxResourcesForThread() {
        RenderThread::Destroy();
        K7GFXResourceManager::Shutdown();
    }
};

// The thread for one test, holding the device at first as graphics start-up leaves it.
class RenderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::InitMainThread();
        RenderFrameViews::SetExecuteHook(&Executions::Hook, &mExecutions);
        ASSERT_TRUE(RenderThread::Create());
    }
    void TearDown() override {
        RenderThread::Destroy();
        RenderThread::SetMultithreaded(true);
        RenderFrameViews::SetExecuteHook(nullptr, nullptr);
        RenderThread::SetServices(nullptr);
    }
    // Adds a step to the frame being recorded.
    Step* AddStep(int32_t failures = 0, jobtest::Gate* gate = nullptr) {
        mSteps.push_back(std::make_unique<Step>());
        Step* s = mSteps.back().get();
        s->mFrame = RenderThread::GetCurrentFrameNumber();
        s->mFailures = failures;
        s->mpGate = gate;
        s->mpLogLock = &mLogLock;
        s->mpLog = &mLog;
        RenderThread::GetCurrentFrame()->AddRenderThreadCallback(&Step::Run, s);
        return s;
    }
    std::vector<uint32_t> Log() {
        std::lock_guard<std::mutex> l(mLogLock);
        return mLog;
    }

    Executions mExecutions;
    std::vector<std::unique_ptr<Step>> mSteps;
    std::mutex mLogLock;
    std::vector<uint32_t> mLog;
};

TEST(RenderThreadFirstFrame, TheFirstRecordedFrameIsNumberTwo) {
    Thread::InitMainThread();
    if (RenderThread::GetFrameCounter() != 2) GTEST_SKIP() << "this process recorded frames before";
    ASSERT_TRUE(RenderThread::Create());
    EXPECT_EQ(RenderThread::GetCurrentFrameNumber(), 2u);
    RenderThread::ReleaseDevice();
    RenderThread::FlushAndWait();
    EXPECT_EQ(RenderThread::GetCurrentFrameNumber(), 3u);
    RenderThread::Destroy();
    EXPECT_FALSE(RenderThread::Exists());
    EXPECT_EQ(RenderThread::GetCurrentFrame(), nullptr);
}

TEST_F(RenderThreadTest, SceneFramesNestUpToFourSlotsAndUnwindOnSubmission) {
    RenderThread::ReleaseDevice();
    const uint32_t frame = RenderThread::GetCurrentFrameNumber();
    std::vector<RenderFrame*> frames;
    for (int32_t depth = 0; depth < 4; ++depth) {
        ASSERT_TRUE(RenderThread::BeginSceneFrame()) << depth;
        EXPECT_EQ(RenderThread::GetRecordingDepth(), depth);
        EXPECT_EQ(RenderThread::GetCurrentFrameNumber(), frame) << depth;
        EXPECT_TRUE(RenderThread::IsSceneFrameOpen());
        ASSERT_NE(RenderThread::GetCurrentFrameViews(), nullptr);
        frames.push_back(RenderThread::GetCurrentFrame());
    }
    EXPECT_FALSE(RenderThread::BeginSceneFrame());
    EXPECT_EQ(RenderThread::GetRecordingDepth(), 3);
    RenderThread::EndSceneFrame();
    EXPECT_FALSE(RenderThread::IsSceneFrameOpen());
    for (int32_t depth = 2; depth >= 0; --depth) {
        RenderThread::FlushAndWait();
        EXPECT_EQ(RenderThread::GetRecordingDepth(), depth);
        EXPECT_EQ(RenderThread::GetCurrentFrame(), frames[size_t(depth)]);
    }
    RenderThread::FlushAndWait();
    EXPECT_EQ(RenderThread::GetRecordingDepth(), 0);
    EXPECT_EQ(RenderThread::GetCurrentFrameNumber(), frame + 1);
    EXPECT_TRUE(WaitUntil([&] { return mExecutions.Count() >= 4; }));
    EXPECT_EQ(mExecutions.At(0).mRole, int32_t(eThreadRole_Render));
}

TEST_F(RenderThreadTest, AFailedFrameReturnsWithTheFramesQueuedBehindItInOrder) {
    RenderThread::ReleaseDevice();
    jobtest::Gate gate;
    const uint32_t first = RenderThread::GetCurrentFrameNumber();
    AddStep(1, &gate);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) AddStep();
        RenderThread::FlushAndWait();
    }
    // The first frame is being processed; the two others wait behind it.
    gate.Open();
    ASSERT_TRUE(WaitUntil([] { return RenderThread::GetReturnedCount() == 3; }));
    EXPECT_EQ(Log(), (std::vector<uint32_t>{first}));
    EXPECT_EQ(RenderThread::GetInFlightCount(), 0);
    RenderThread::ResubmitReturnedFrames();
    EXPECT_EQ(RenderThread::GetReturnedCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Log().size() == 4; }));
    EXPECT_EQ(Log(), (std::vector<uint32_t>{first, first, first + 1, first + 2}));
}

std::atomic<int32_t> gPumpsOnMain{0};
std::atomic<int32_t> gPumpsElsewhere{0};

void CountPump() { (RenderThread::IsMainThread() ? gPumpsOnMain : gPumpsElsewhere).fetch_add(1); }

TEST_F(RenderThreadTest, TheMainThreadPumpsMessagesWhileItWaitsForASlot) {
    static const RenderThread::Services services = [] {
        RenderThread::Services s;
        s.mpPumpMessages = &CountPump;
        return s;
    }();
    RenderThread::SetServices(&services);
    gPumpsOnMain = 0;
    gPumpsElsewhere = 0;
    RenderThread::ReleaseDevice();
    jobtest::Gate gate;
    AddStep(0, &gate);
    // The gate opens once the main thread pumped while it waited (or after 5 s, to fail).
    std::thread opener([&] {
        WaitUntil([] { return gPumpsOnMain.load() > 0; }, 5000);
        gate.Open();
    });
    // Three frames wait behind the held one; the fourth submission needs a slot back.
    for (int i = 0; i < 4; ++i)
        RenderThread::FlushAndWait();
    opener.join();
    EXPECT_GT(gPumpsOnMain.load(), 0);
    EXPECT_EQ(gPumpsElsewhere.load(), 0);
    EXPECT_TRUE(WaitUntil([] { return RenderThread::GetInFlightCount() == 0; }));
}

TEST_F(RenderThreadTest, AHandedBackFrameKeepsItsUploadChunkFromTheFramesAfterIt) {
    ScopedGfxResourcesForThread resources;
    RenderThread::ReleaseDevice();
    RenderFrame::UploadSpace first, later;
    ASSERT_TRUE(RenderThread::GetCurrentFrame()->AllocateUploadSpace(16, &first));
    AddStep(1);
    RenderThread::FlushAndWait();
    ASSERT_TRUE(WaitUntil([] { return RenderThread::GetReturnedCount() == 1; }));
    // The returned frame's records still write into its chunk.
    ASSERT_TRUE(RenderThread::GetCurrentFrame()->AllocateUploadSpace(16, &later));
    EXPECT_NE(later.mpBuffer, first.mpBuffer);
    RenderThread::ResubmitReturnedFrames();
    RenderThread::FlushAndWait();
    EXPECT_TRUE(WaitUntil([] { return RenderThread::GetInFlightCount() == 0; }));
}

TEST_F(RenderThreadTest, AFrameHandedBackTooOftenIsDropped) {
    RenderThread::ReleaseDevice();
    rendertest::RenderLogCapture log;
    Step* step = AddStep(1000);
    const uint32_t frame = RenderThread::GetCurrentFrameNumber();
    RenderThread::FlushAndWait();
    for (int round = 0; round < 20 && log.Count("dropped") == 0; ++round) {
        ASSERT_TRUE(
            WaitUntil([&] { return RenderThread::GetReturnedCount() == 1 || log.Count("dropped") > 0; }));
        RenderThread::ResubmitReturnedFrames();
    }
    EXPECT_EQ(step->mCalls.load(), RenderThread::kMaxRetries);
    EXPECT_EQ(log.Count("dropped"), 1);
    EXPECT_EQ(log.Count("frame " + std::to_string(frame)), 1);
    EXPECT_TRUE(WaitUntil([] { return RenderThread::GetInFlightCount() == 0; }));
    // The slot is free again: frames keep flowing.
    Step* next = AddStep();
    RenderThread::FlushAndWait();
    EXPECT_TRUE(WaitUntil([&] { return next->mCalls.load() == 1; }));
}

TEST_F(RenderThreadTest, WithTheFlagOffFramesRunOnTheCallingThread) {
    RenderThread::ReleaseDevice();
    RenderThread::SetMultithreaded(false);
    EXPECT_FALSE(RenderThread::IsMultithreaded());
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
    const uint32_t frame = RenderThread::GetCurrentFrameNumber();
    Step* failingTwice = AddStep(2);
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderThread::FlushAndWait();
    EXPECT_EQ(failingTwice->mCalls.load(), 3);
    EXPECT_EQ(failingTwice->mRole.load(), int32_t(eThreadRole_Main));
    ASSERT_EQ(mExecutions.Count(), 1u);
    EXPECT_EQ(mExecutions.At(0).mRole, int32_t(eThreadRole_Main));
    EXPECT_EQ(RenderThread::GetCurrentFrameNumber(), frame + 1);
    EXPECT_EQ(RenderThread::GetInFlightCount(), 0);

    RenderThread::SetMultithreaded(true);
    RenderThread::ReleaseDevice();
    Step* threaded = AddStep();
    RenderThread::FlushAndWait();
    ASSERT_TRUE(WaitUntil([&] { return threaded->mCalls.load() == 1; }));
    EXPECT_EQ(threaded->mRole.load(), int32_t(eThreadRole_Render));
}

int32_t AcquireOnTheRenderThread(uint32_t, void* user) {
    RenderThread::AcquireDevice();
    RenderThread::ReleaseDevice();
    static_cast<std::atomic<int32_t>*>(user)->store(RenderThread::CanUseDeviceHere() ? 1 : 2);
    return 1;
}

TEST_F(RenderThreadTest, AcquiringTheDeviceReturnsAtOnceWhereNothingIsToBeWaitedFor) {
    // After start-up the main thread holds the device.
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_TRUE(RenderThread::CanUseDeviceHere());
    RenderThread::AcquireDevice();
    RenderThread::ReleaseDevice();
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_FALSE(RenderThread::CanUseDeviceHere());

    std::atomic<int32_t> onRenderThread{0};
    RenderThread::GetCurrentFrame()->AddRenderThreadCallback(&AcquireOnTheRenderThread, &onRenderThread);
    RenderThread::FlushAndWait();
    ASSERT_TRUE(WaitUntil([&] { return onRenderThread.load() != 0; }));
    EXPECT_EQ(onRenderThread.load(), 1);

    std::atomic<bool> elsewhere{true};
    std::thread([&] { elsewhere = RenderThread::CanUseDeviceHere(); }).join();
    EXPECT_FALSE(elsewhere.load());

    RenderThread::AcquireDevice();
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_EQ(RenderThread::GetInFlightCount(), 0);
    RenderThread::AcquireDevice();  // held: at once
    EXPECT_TRUE(RenderThread::CanUseDeviceHere());
    RenderThread::ReleaseDevice();
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_NE(RenderThread::GetLock(0), nullptr);
    EXPECT_EQ(RenderThread::GetLock(1), nullptr);
}

TEST_F(RenderThreadTest, AnAcquisitionWhileAFrameIsNestedWaitsOnlyForTheSlotsNotHeld) {
    RenderThread::ReleaseDevice();
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderThread::FlushAndWait();
    // The executed scene frame stays with the render thread for redrawing.
    ASSERT_TRUE(WaitUntil([&] { return mExecutions.Count() == 1; }));
    EXPECT_EQ(RenderThread::GetInFlightCount(), 1);
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    ASSERT_EQ(RenderThread::GetRecordingDepth(), 1);
    RenderThread::AcquireDevice();
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_EQ(RenderThread::GetInFlightCount(), 0);
    RenderThread::ReleaseDevice();
    RenderThread::FlushAndWait();
    RenderThread::FlushAndWait();
    EXPECT_EQ(RenderThread::GetRecordingDepth(), 0);
}

// The clock the render thread measures its housekeeping by.
std::atomic<int64_t> gNowNs{0};

class KeptFrame : public RenderThreadTest {
protected:
    void SetUp() override {
        os::SetClockOverride([] { return gNowNs.load(); });
        RenderThreadTest::SetUp();
    }
    void TearDown() override {
        RenderThreadTest::TearDown();
        os::SetClockOverride(nullptr);
    }
    static void Advance(int64_t ms) { gNowNs.fetch_add(ms * 1000000); }
};

int32_t OverlayOwnsTheScreen(RenderFrameViews*, RenderTargetTable*, float, bool, float) { return 2; }

TEST_F(KeptFrame, TheLastSceneFrameIsRedrawnEveryFiftyMillisecondsWithNothingQueued) {
    RenderThread::ReleaseDevice();
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderFrameViews* views = RenderThread::GetCurrentFrameViews();
    RenderThread::FlushAndWait();
    ASSERT_TRUE(WaitUntil([&] { return mExecutions.Count() == 1; }));
    EXPECT_EQ(mExecutions.At(0).mpViews, views);
    EXPECT_TRUE(mExecutions.At(0).mbWithFrame);
    // While the clock stands still the thread only idles.
    Settle();
    EXPECT_EQ(mExecutions.Count(), 1u);
    for (size_t n = 2; n <= 3; ++n) {
        Advance(50);
        ASSERT_TRUE(WaitUntil([&] { return mExecutions.Count() == n; }));
        EXPECT_EQ(mExecutions.At(n - 1).mpViews, views);
        EXPECT_FALSE(mExecutions.At(n - 1).mbWithFrame);
    }
    // An overlay that owns the screen is drawn alone.
    const RenderThread::Services services{&OverlayOwnsTheScreen, nullptr, nullptr};
    RenderThread::SetServices(&services);
    Advance(50);
    ASSERT_TRUE(WaitUntil([&] { return mExecutions.Count() == 4; }));
    EXPECT_NE(mExecutions.At(3).mpViews, views);
    RenderThread::SetServices(nullptr);
}

std::atomic<int32_t> gOverlayPasses{0};

int32_t CountOverlayPass(RenderFrameViews*, RenderTargetTable*, float, bool, float) {
    gOverlayPasses.fetch_add(1);
    return 1;
}

// A scene frame that runs while another thread waits for the device cannot
// be kept (the waiting thread wants its slot), but it is on the screen now:
// the frame kept from before is older and is never redrawn over it.
TEST_F(KeptFrame, AFrameShownWhileADeviceAcquisitionWaitsRetiresTheOlderKeptFrame) {
    static const RenderThread::Services services{&CountOverlayPass, nullptr, nullptr};
    RenderThread::SetServices(&services);
    RenderThread::ReleaseDevice();
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderFrameViews* older = RenderThread::GetCurrentFrameViews();
    RenderThread::FlushAndWait();
    ASSERT_TRUE(WaitUntil([&] { return mExecutions.Count() == 1; }));

    // The next scene frame holds the render thread (and the device) at a gate
    // until a device acquisition waits behind it.
    jobtest::Gate gate;
    ASSERT_TRUE(RenderThread::BeginSceneFrame());
    RenderFrameViews* newer = RenderThread::GetCurrentFrameViews();
    AddStep(0, &gate);
    RenderThread::FlushAndWait();
    std::atomic<bool> holding{false}, release{false};
    std::thread client([&] {
        RenderThread::AcquireDevice();
        holding = true;
        WaitUntil([&] { return release.load(); });
        RenderThread::ReleaseDevice();
    });
    EXPECT_TRUE(WaitUntil([] { return RenderThread::GetPendingDeviceAcquisitions() == 1; }));
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return holding.load(); }));
    const size_t shown = mExecutions.Count();
    const bool newerShown = shown == 2 && mExecutions.At(1).mpViews == newer;
    release = true;
    client.join();
    ASSERT_EQ(shown, 2u);
    ASSERT_TRUE(newerShown);

    // The next housekeeping passes find no frame to redraw.
    for (int32_t round = 0; round < 2; ++round) {
        const int32_t passes = gOverlayPasses.load();
        Advance(50);
        ASSERT_TRUE(WaitUntil([&] { return gOverlayPasses.load() > passes; }));
    }
    Settle();
    for (size_t i = 2; i < mExecutions.Count(); ++i)
        EXPECT_NE(mExecutions.At(i).mpViews, older) << i;
    EXPECT_EQ(mExecutions.Count(), 2u);
    EXPECT_TRUE(WaitUntil([] { return RenderThread::GetInFlightCount() == 0; }));
}

// The start's loading screen as the hold sees it: the screen black (its
// fade to black), then the overlay rising, until the test ends the hold.
std::atomic<bool> gScreenBlack{true}, gHoldEnded{false};
std::atomic<int32_t> gAskedWanted{0};

bool HoldBehindTheStartsOverlay(bool wanted) {
    if (wanted) gAskedWanted.fetch_add(1);
    return !gHoldEnded.load() && !(wanted && gScreenBlack.load());
}

// The scene's open acquires the device with its frames in flight: while
// the start's overlay holds them over a black screen, the frame the
// acquisition waits for goes (drawn under the black) and the open goes on
// at once; during the overlay's rise it waits until the hold ends. A
// thread ends the hold if the first acquisition waits 10 s (the frame was
// held regardless), so the test fails rather than hangs.
TEST_F(RenderThreadTest, AFrameHeldBehindTheStartsOverlayGoesWhileTheScreenIsBlackForAWaitingAcquisition) {
    static const RenderThread::Services services{&OverlayOwnsTheScreen, &HoldBehindTheStartsOverlay, nullptr};
    gScreenBlack = true;
    gHoldEnded = false;
    gAskedWanted = 0;
    RenderThread::SetServices(&services);
    RenderThread::ReleaseDevice();
    Step* black = AddStep();
    RenderThread::FlushAndWait();
    Settle();
    EXPECT_EQ(black->mCalls.load(), 0) << "held behind the overlay";

    std::atomic<bool> acquired{false}, endedByTimeOut{false};
    std::thread watchdog([&] {
        if (WaitUntil([&] { return acquired.load(); })) return;
        endedByTimeOut = true;
        gHoldEnded = true;
    });
    RenderThread::AcquireDevice();
    acquired = true;
    watchdog.join();
    EXPECT_FALSE(endedByTimeOut.load()) << "the acquisition waited for the hold to end";
    EXPECT_EQ(black->mCalls.load(), 1);
    EXPECT_GT(gAskedWanted.load(), 0);
    RenderThread::ReleaseDevice();

    // The overlay rises: the next frame waits, the acquisition with it.
    gScreenBlack = false;
    Step* rising = AddStep();
    RenderThread::FlushAndWait();
    std::atomic<int32_t> callsAtTheEnd{-1};
    std::thread ender([&] {
        WaitUntil([] { return RenderThread::GetPendingDeviceAcquisitions() == 1; });
        Settle();
        callsAtTheEnd = rising->mCalls.load();
        gHoldEnded = true;
    });
    RenderThread::AcquireDevice();
    ender.join();
    EXPECT_EQ(callsAtTheEnd.load(), 0) << "the frame went during the rise";
    EXPECT_EQ(rising->mCalls.load(), 1);
    RenderThread::ReleaseDevice();
    RenderThread::SetServices(nullptr);
}

std::atomic<int32_t> gOwningPasses{0};

int32_t CountOwningOverlayPass(RenderFrameViews*, RenderTargetTable*, float, bool, float) {
    gOwningPasses.fetch_add(1);
    return 2;
}

// At shutdown the main thread holds the device from the effect caches'
// teardown until the thread stops. An overlay pass the render thread made
// before (its draws name the caches' vertex layouts) and the frame still
// being recorded never run: the thread gets the device back only to stop.
TEST_F(KeptFrame, WhatTheThreadMadeBeforeTheMainThreadsShutdownNeverRuns) {
    static const RenderThread::Services services{&CountOwningOverlayPass, nullptr, nullptr};
    RenderThread::SetServices(&services);
    // The creating thread holds the device: the housekeeping pass makes the
    // overlay's views, then waits for the device. (The clock steps on until
    // it runs: the new thread reads its start time when it first runs.)
    ASSERT_FALSE(RenderThread::IsDeviceWithRenderThread());
    ASSERT_TRUE(WaitUntil([] {
        Advance(50);
        return gOwningPasses.load() > 0;
    }));
    Step* step = AddStep();
    RenderThread::Destroy();
    EXPECT_FALSE(RenderThread::Exists());
    EXPECT_EQ(mExecutions.Count(), 0u);
    EXPECT_EQ(step->mCalls.load(), 0);
}

// Held for a teardown, the device stays with the main thread through the
// flushes and releases that would otherwise hand it over (what the thread
// recorded names what goes now); a restart's start-up ends the hold.
TEST_F(KeptFrame, ADeviceHeldForTeardownIsNotHandedBackUntilTheHoldEnds) {
    static const RenderThread::Services services{&CountOwningOverlayPass, nullptr, nullptr};
    RenderThread::SetServices(&services);
    RenderThread::ReleaseDevice();
    ASSERT_TRUE(WaitUntil([] { return RenderThread::IsDeviceWithRenderThread(); }));
    RenderThread::HoldDeviceForTeardown();
    ASSERT_FALSE(RenderThread::IsDeviceWithRenderThread());
    const size_t before = mExecutions.Count();
    const struct {
        const char* mWhat;
        void (*mCall)();
    } handOvers[] = {{"FlushResourceReleases", &RenderThread::FlushResourceReleases},
                     {"ResubmitReturnedFrames", &RenderThread::ResubmitReturnedFrames},
                     {"ReleaseDevice", &RenderThread::ReleaseDevice}};
    for (const auto& h : handOvers) {
        h.mCall();
        EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread()) << h.mWhat;
        EXPECT_TRUE(RenderThread::CanUseDeviceHere()) << h.mWhat;
    }
    EXPECT_EQ(mExecutions.Count(), before);
    RenderThread::EndTeardownHold();
    RenderThread::ReleaseDevice();
    EXPECT_TRUE(WaitUntil([] { return RenderThread::IsDeviceWithRenderThread(); }));
}

TEST(MemoryCategories, ScopesBeyondThirtyOneNeitherPushNorPop) {
    std::vector<std::unique_ptr<MemoryCategoryScope>> scopes;
    for (int i = 0; i < MemoryCategoryScope::kMaxDepth; ++i)
        scopes.push_back(std::make_unique<MemoryCategoryScope>(Symbol(i % 2 ? "Render" : "Script")));
    const Symbol innermost = MemoryCategoryScope::GetCurrent();
    EXPECT_EQ(innermost, Symbol("Script"));
    {
        MemoryCategoryScope beyond(Symbol("Utility"));
        EXPECT_EQ(MemoryCategoryScope::GetCurrent(), innermost);
    }
    EXPECT_EQ(MemoryCategoryScope::GetCurrent(), innermost);
    scopes.pop_back();
    EXPECT_EQ(MemoryCategoryScope::GetCurrent(), Symbol("Render"));
    scopes.clear();
    EXPECT_EQ(MemoryCategoryScope::GetCurrent(), MemoryCategoryScope::GetDefault());
}

// Recording and submission on the main thread while two other threads take
// and give back the device: one side at a time uses it.
class RenderFrameThreads : public RenderThreadTest {};

TEST_F(RenderFrameThreads, ClientsAndTheRenderThreadNeverHoldTheDeviceTogether) {
    RenderThread::ReleaseDevice();
    std::atomic<int32_t> peak{0};
    std::atomic<bool> stop{false};
    auto hold = [&] {
        const int32_t n = mExecutions.mClientHolders.fetch_add(1) + 1;
        int32_t p = peak.load();
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
        std::this_thread::yield();
        mExecutions.mClientHolders.fetch_sub(1);
    };
    auto client = [&] {
        for (int i = 0; i < 40 && !stop.load(); ++i) {
            RenderThread::AcquireDevice();
            EXPECT_TRUE(RenderThread::CanUseDeviceHere());
            hold();
            RenderThread::ReleaseDevice();
            std::this_thread::yield();
        }
    };
    std::thread a(client), b(client);
    K7EffectParameterBuffer constants;
    constants.Configure(16, K7EffectParameterBuffer::eUsage_Deferred);
    for (int frame = 0; frame < 40; ++frame) {
        RenderFrame* f = RenderThread::GetCurrentFrame();
        std::memset(f->AllocateResourceUpdate(&constants, 0, 64, -1), frame, 64);
        if (frame % 2) {
            ASSERT_TRUE(RenderThread::BeginSceneFrame());
        }
        RenderThread::FlushAndWait();
        if (frame % 10 == 5) {
            RenderThread::AcquireDevice();
            hold();
            RenderThread::ReleaseDevice();
        }
    }
    a.join();
    b.join();
    RenderThread::AcquireDevice();
    EXPECT_EQ(peak.load(), 1);
    EXPECT_EQ(mExecutions.mOverlapping.load(), 0);
    EXPECT_GE(mExecutions.Count(), 10u);
    EXPECT_EQ(static_cast<const uint8_t*>(constants.GetCPUCopy())[0], 39);
}

}  // namespace renderthread_test
