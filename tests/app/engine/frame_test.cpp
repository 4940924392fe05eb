// The engine frame: its steps in order and none of the timed ones without
// time, the drains' limits, the skipped renders after a resume, the render
// step's prompt, the window test that ends the game, the cache-directory
// locations among the periodic objects, and the memory categories the
// scripts, the render and start-up's render utilities run in.
#include <lua.h>

#include "app/apptest.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/system/types/perfcounter.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/resource/locations/resourcelocationcachedirectory.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace frame_test {
namespace {

using apptest::Advance;
using apptest::StepTrace;

// Counts its runs in an int that the caller owns, so that int must outlive the queue's hold on the
// action. Execute returns the new total: the first run returns 1, the second 2.
class Counted final : public MTQueuedAction {
public:
    explicit Counted(int32_t* runs) : mpRuns(runs) {}
    int32_t Execute() override { return ++*mpRuns; }
    int32_t* mpRuns;
};

// Filled by the capture-less lambda set in Configure, which can reach only static storage. It
// outlives each test, so Configure empties it first.
std::vector<int32_t> gPrompts;

class EngineFrames : public apptest::EngineCycleTest {
protected:
    // Installs the counting renderer and the prompt recorder in the services before the test body
    // runs.
    void Configure() override {
        services->mpRenderer = &renderer;
        gPrompts.clear();
        services->mpOpenPrompt = [](int32_t request) { gPrompts.push_back(request); };
    }

    apptest::CountingRenderer renderer;
};

TEST_F(EngineFrames, AFrameRunsItsStepsInOrderAndSkipsTheTimedOnesWithoutTime) {
    ShowWindow();
    StepTrace trace;
    // The clock still moves 16 ms below, but the override makes the frame time 0. It lasts for one
    // frame: the second Loop gets a positive time without anything being reset here.
    GameEngine::SetNextDeltaOverride(0.0f);
    Advance(0.016);
    EXPECT_TRUE(GameEngine::Loop());
    EXPECT_EQ(GameEngine::GetFrameTime(), 0.0f);
    // Step 6, the group of timed steps, is the one missing. Its neighbours 5 and 7 still run, so a
    // frame without time is not an empty frame.
    const std::vector<std::string> untimed = {"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12"};
    EXPECT_EQ(trace.Of(ePhase_Frame), untimed);

    trace.Clear();
    Advance(0.016);
    const uint32_t frame = GameEngine::GetFrameNumber();
    EXPECT_TRUE(GameEngine::Loop());
    EXPECT_GT(GameEngine::GetFrameTime(), 0.0f);
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame + 1);
    // Expected ids are 1 to 5, then 6.1 to 6.32 in place of a plain 6, then 7 to 12: 5 + 32 + 6 =
    // 43 entries.
    std::vector<std::string> timed = {"1", "2", "3", "4", "5"};
    for (int i = 1; i <= 32; ++i)
        timed.push_back("6." + std::to_string(i));
    timed.insert(timed.end(), {"7", "8", "9", "10", "11", "12"});
    EXPECT_EQ(trace.Of(ePhase_Frame), timed);
}

TEST_F(EngineFrames, FiveDrainsOfSixRunThirtyOfFortyQueuedActions) {
    ShowWindow();
    int32_t runs = 0;
    for (int i = 0; i < 40; ++i)
        MTQueuedActionQueue::GetMainQueue().Enqueue(Ptr<MTQueuedAction>(new Counted(&runs)));
    Advance(0.016);
    GameEngine::Loop();
    // The frame's limit is 5 x 6 = 30, so 10 of the 40 actions stay queued. The second frame could
    // take 30 again but finds only those 10, which brings the count to 40. It also empties the
    // queue before the local counter goes out of scope.
    EXPECT_EQ(runs, 30);
    Advance(0.016);
    GameEngine::Loop();
    EXPECT_EQ(runs, 40);
}

TEST_F(EngineFrames, TheFourFramesAfterAResumeRenderAsSkippedFrames) {
    ShowWindow();
    GameEngine::SetSuspended(true);
    EXPECT_TRUE(renderer.mbHeld) << "suspension takes the device";
    // The flag has to be down before the frames run, because a render step with the device held
    // renders nothing, not even a skipped frame.
    renderer.mbHeld = false;  // the render layer gives it back on resume
    GameEngine::SetSuspended(false);
    EXPECT_EQ(GameEngine::GetSkipRenderCount(), 4);
    // Six frames against a skip count of 4: the first four go to the skipped counter and the last
    // two to the drawn one, 4 + 2 = 6.
    for (int i = 0; i < 6; ++i) {
        Advance(0.016);
        GameEngine::Loop();
    }
    EXPECT_EQ(renderer.mSkipped, 4);
    EXPECT_EQ(renderer.mFrames, 2);
}

TEST_F(EngineFrames, ARenderStepWithTheDeviceHeldOrRenderingOffRendersNothing) {
    ShowWindow();
    // Each condition is tried alone, with the other one restored. Both refusals leave the two
    // counters untouched, so only the last call adds a frame, and none is counted as skipped.
    renderer.mbEnabled = false;
    EXPECT_FALSE(GameEngine::RenderFrame());
    renderer.mbEnabled = true;
    renderer.mbHeld = true;
    EXPECT_FALSE(GameEngine::RenderFrame());
    renderer.mbHeld = false;
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(renderer.mFrames, 1);
    EXPECT_EQ(renderer.mSkipped, 0);
}

TEST_F(EngineFrames, TheLoopAndItsRenderStepKeepTheirNamedCounters) {
    ShowWindow();
    Advance(0.016);
    GameEngine::Loop();
    GameEngine::RenderFrame();
    PerfCounter* loop = PerfCounter::Find("GameEngine::Loop");
    PerfCounter* rendering = PerfCounter::Find("Rendering");
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(rendering, nullptr);
    // Taken after both counters have been found, so a counter made again by the next Loop would
    // show up as a larger count, and a replaced one as a different pointer.
    const int32_t count = PerfCounter::GetCount();
    Advance(0.016);
    GameEngine::Loop();
    EXPECT_EQ(PerfCounter::GetCount(), count) << "made once, on first use";
    EXPECT_EQ(PerfCounter::Find("GameEngine::Loop"), loop);
    EXPECT_EQ(PerfCounter::Find("Rendering"), rendering);
    EXPECT_EQ(PerfCounter::Find("no such counter"), nullptr);
}

TEST_F(EngineFrames, PromptRequestsOpenTheirPromptAndAreClearedWhateverTheyAre) {
    // Requests 1 and 2 reach the prompt callback. Request 3 opens nothing, yet the render step
    // still sets it back to 0, so an unknown request cannot linger into later frames.
    for (int32_t request : {1, 2, 3}) {
        GameEngine::SetPromptRequest(request);
        GameEngine::RenderFrame();
        EXPECT_EQ(GameEngine::GetPromptRequest(), 0);
    }
    EXPECT_EQ(gPrompts, (std::vector<int32_t>{1, 2}));
}

// A render layer whose frame submission starts another render step.
class NestingRenderer final : public EngineRenderer {
public:
    bool InitializeForWindow(void*) override { return true; }
    void Shutdown(bool) override {}
    bool RenderSceneFrame() override {
        ++mFrames;
        // The recursion ends here because the inner RenderFrame returns false before it reaches
        // this method again. The request is read after that call, so the value shows whether the
        // inner step consumed it.
        mNestedResults.push_back(GameEngine::RenderFrame());
        mNestedRequests.push_back(GameEngine::GetPromptRequest());
        return true;
    }
    void RenderSkippedFrame() override {}
    bool IsRenderingEnabled() override { return true; }
    bool IsDeviceHeld() override { return false; }
    void AcquireDevice() override {}
    int32_t mFrames = 0;
    std::vector<bool> mNestedResults;
    std::vector<int32_t> mNestedRequests;
};

TEST_F(EngineFrames, ARenderStepInsideTheFramesSubmissionReturnsFalseAtOnce) {
    ShowWindow();
    NestingRenderer nesting;
    services->mpRenderer = &nesting;
    while (GameEngine::GetSkipRenderCount() > 0) GameEngine::RenderFrame();
    // Set only after the skip count has run down to 0: a render step clears the request, and a
    // skipped frame never reaches RenderSceneFrame, where the nesting happens.
    GameEngine::SetPromptRequest(2);
    EXPECT_TRUE(GameEngine::RenderFrame());
    // The nesting renderer is a local of this test, while the services live in the fixture. The
    // fixture's renderer goes back in before the local is destroyed.
    services->mpRenderer = &renderer;
    EXPECT_EQ(nesting.mFrames, 1) << "the nested step submits nothing";
    EXPECT_EQ(nesting.mNestedResults, std::vector<bool>{false});
    EXPECT_EQ(nesting.mNestedRequests, std::vector<int32_t>{2}) << "the prompt waits for the outer step";
    EXPECT_EQ(gPrompts, std::vector<int32_t>{2});
    EXPECT_EQ(GameEngine::GetPromptRequest(), 0);
}

TEST_F(EngineFrames, ThePostUpdateCallRunsOnlyWhenSwitchedOnAndDefined) {
    ShowWindow();
    // Three frames cover the cases: switched on without the function, switched on with it, and
    // switched off with it. Only the second one calls it, so the script's counter ends at 1.
    GameEngine::SetPostUpdateCallEnabled(true);
    Advance(0.016);
    GameEngine::Loop();  // no such global: nothing is called or reported
    ScriptManager::RunString("calls = 0 function EnginePostUpdate() calls = calls + 1 end", false);
    Advance(0.016);
    GameEngine::Loop();
    GameEngine::SetPostUpdateCallEnabled(false);
    Advance(0.016);
    GameEngine::Loop();
    DCArray<String> calls = ScriptManager::RunString("return calls", false);
    ASSERT_EQ(calls.GetSize(), 1);
    EXPECT_EQ(calls[0], String("1"));
}

TEST_F(EngineFrames, AHiddenWindowEndsTheGame) {
    ShowWindow();
    Advance(0.016);
    EXPECT_TRUE(GameEngine::Loop());
    // The first Loop returned true with the window shown, so hiding it is the only change that can
    // make the next one return false.
    GameEngine::GetGameWindow()->Show(0);
    Advance(0.016);
    EXPECT_FALSE(GameEngine::Loop());
}

// The frames since the last change of a cache-directory location as the
// frame reaches the walk of the periodic objects and the step after it.
struct CountdownSeen {
    ResourceConcreteLocation_CacheDirectory* mpCache = nullptr;
    // -1 marks a step that was not reached, which keeps it apart from a real count of 0.
    int32_t mAtWalk = -1;
    int32_t mAfterWalk = -1;
};

// The hook is called before the step's work: the count read at 6.19 is still the old one, and the
// walk has raised it by the time 6.20 is announced. The phase is checked first because the same
// hook also receives ids of other phases.
void SeeCountdown(EnginePhase phase, const char* id, void* user) {
    auto* seen = static_cast<CountdownSeen*>(user);
    if (phase != ePhase_Frame) return;
    if (std::string(id) == "6.19") seen->mAtWalk = seen->mpCache->GetFramesSinceChange();
    if (std::string(id) == "6.20") seen->mAfterWalk = seen->mpCache->GetFramesSinceChange();
}

// A cache-directory location is one of the frame's periodic objects: the walk
// runs its countdown, its write-back starts on the 61st quiet frame, and the
// next frame's walk cleans the finished batch up.
TEST_F(EngineFrames, TheWalkOfThePeriodicObjectsUpdatesACacheDirectoryLocation) {
    using Cache = ResourceConcreteLocation_CacheDirectory;
    ShowWindow();
    // The persistent folder holds the original file and the working folder takes the changes. The
    // test tells by the persistent copy whether the write-back has happened.
    restest::TempFolder persistentFolder, workingFolder;
    persistentFolder.Write("a.txt", "old");
    ResourceDirectory::RefreshAll();
    // Compared as a difference, since the running engine may have periodic objects of its own. The
    // new location is expected at the head of the list.
    const int32_t periodics = Periodic::GetCount();
    Ptr<ResourceConcreteLocation> location =
        Cache::Create(Symbol("<FrameCache>/"), ResourceDirectory::GetOrCreate(persistentFolder.Folder(), false),
                      ResourceDirectory::GetOrCreate(workingFolder.Folder(), false));
    auto* cache = dynamic_cast<Cache*>(location.get());
    ASSERT_TRUE(cache);
    EXPECT_EQ(Periodic::GetCount(), periodics + 1);
    EXPECT_EQ(dynamic_cast<Cache*>(Periodic::GetHead()), cache);
    Cache::WaitForPopulate(cache);
    {
        // The stream lives only in this block, so it is released before the frames are counted.
        // The commit leaves the count of quiet frames at 0.
        Ptr<DataStream> stream = cache->CreateStream("a.txt", kResourceStreamWrite);
        ASSERT_TRUE(stream);
        uint8_t text[] = {'n', 'e', 'w'};
        DataStreamOp op;
        op.mpBuffer = text;
        op.mSize = 3;
        ASSERT_TRUE(stream->Write(op));
        ASSERT_TRUE(stream->Commit());
    }

    CountdownSeen seen;
    seen.mpCache = cache;
    EngineSteps::SetTraceHook(&SeeCountdown, &seen);
    Advance(0.016);
    GameEngine::Loop();
    EngineSteps::SetTraceHook(nullptr, nullptr);
    EXPECT_EQ(seen.mAtWalk, 0);
    EXPECT_EQ(seen.mAfterWalk, 1);

    // One frame has already run, so frames 2 to 60 add 59 and the count reaches 60. That is still
    // one short: the location is dirty, no job exists and the persistent file reads "old".
    for (int frame = 2; frame <= 60; ++frame) {
        Advance(0.016);
        GameEngine::Loop();
    }
    EXPECT_EQ(cache->GetFramesSinceChange(), 60);
    EXPECT_TRUE(cache->IsDirty());
    EXPECT_EQ(cache->GetJobCount(), 0);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "old");

    Advance(0.016);
    GameEngine::Loop();
    // The dirty flag falls when the write-back starts, not when it ends. The job count stays at 1
    // until a later walk, so the file is read only after waiting for the job.
    EXPECT_FALSE(cache->IsDirty());
    EXPECT_EQ(cache->GetJobCount(), 1);
    Cache::WaitForWriteBack(cache);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "new");
    Advance(0.016);
    GameEngine::Loop();
    EXPECT_EQ(cache->GetJobCount(), 0);
    EXPECT_FALSE(cache->FindEntry(Symbol("a.txt"))->mbModified);
}

// What each part ran under.
Symbol gStartUpCategory;
Symbol gScriptCategory;

// Notes the memory category in force at each submitted frame; skipped frames leave no entry.
class CategoryRenderer final : public EngineRenderer {
public:
    bool InitializeForWindow(void*) override { return true; }
    void Shutdown(bool) override {}
    bool RenderSceneFrame() override {
        mCategories.push_back(MemoryCategoryScope::GetCurrent());
        return true;
    }
    void RenderSkippedFrame() override {}
    bool IsRenderingEnabled() override { return true; }
    bool IsDeviceHeld() override { return false; }
    void AcquireDevice() override {}
    std::vector<Symbol> mCategories;
};

// Called from Lua without arguments. It returns 0 because it leaves no results on the stack.
int luaRecordCategory(lua_State*) {
    gScriptCategory = MemoryCategoryScope::GetCurrent();
    return 0;
}

class MemoryCategories : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        services->mpRenderer = &renderer;
        gStartUpCategory = gScriptCategory = Symbol();
        // The slot has to be filled before start-up reaches step 40, so it is set here and not in
        // the test body, where the engine is already running.
        EngineSteps::SetSlot(ePhase_Initialize, "40",
                             [] { gStartUpCategory = MemoryCategoryScope::GetCurrent(); });
    }

    CategoryRenderer renderer;
};

TEST_F(MemoryCategories, ScriptsRenderAndTheRenderUtilitiesRunInTheirCategories) {
    EXPECT_EQ(gStartUpCategory, Symbol("Utility"));
    lua_register(ScriptManager::GetState(), "RecordCategory", &luaRecordCategory);
    // WaitForNextFrame makes the thread yield, so the category is recorded while a later frame
    // runs the scripts and not during this RunString call.
    ScriptManager::RunString("ThreadStart(function() WaitForNextFrame() RecordCategory() end)", false);
    ShowWindow();
    // A resume earlier in the process may leave frames to skip: the loop
    // runs until the script ran and a frame was drawn.
    for (int i = 0; i < 3 + GameEngine::GetSkipRenderCount() &&
                    (gScriptCategory.IsEmpty() || renderer.mCategories.empty());
         ++i) {
        Advance(0.016);
        GameEngine::Loop();
    }
    EXPECT_EQ(gScriptCategory, Symbol("Script"));
    ASSERT_FALSE(renderer.mCategories.empty());
    EXPECT_EQ(renderer.mCategories.back(), Symbol("Render"));
    // Read outside the loop, so a scope left open by start-up, a script or the render would show
    // as a category other than the default.
    EXPECT_EQ(MemoryCategoryScope::GetCurrent(), MemoryCategoryScope::GetDefault()) << "each scope has ended";
}

}  // namespace
}  // namespace frame_test
