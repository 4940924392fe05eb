// The engine frame: its ordered steps, the render step with the skipped
// frames after a resume, suspension, and the main thread's waits that keep
// the main queue served.
#include "gameengine/app/shell/application.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/app/prompts/scriptprompts.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/app/prompts/systemmessages.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/system/types/perfcounter.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/time.h"

namespace {

// Runs one engine frame as a table of ordered steps, each of them a function here, a slot served
// through EngineSteps, or both. Loop hands the table's phase to EngineSteps::Run and then reports
// whether the window is still there and visible. The steps and the public setters talk through one
// shared gFrame: the frame number, the frame's start time, the frames still to skip and the
// pending prompt request. RenderFrame spends the skip count and the prompt request, while
// SetSuspended raises the skip count on a resume. Step order matters, because later steps read
// what earlier ones left in gFrame.
constexpr int32_t kDrainCount = 6;
constexpr int32_t kResumeSkippedFrames = 4;
constexpr const char* kPostUpdateGlobal = "EnginePostUpdate";

// Plain fields without a lock, so they belong to the thread that runs the frame; the frame number
// alone is also published, through the atomic gCurrentFrame.
struct FrameState {
    uint32_t mFrameNumber = 0;
    bool mbRenderedLastFrame = false;
    float mMinimumFrameTime = 0.0f;
    bool mbPostUpdateCall = false;
    int64_t mFrameStart = 0;
    // Frames still to be drawn through RenderSkippedFrame. It starts at 0, RaiseSkipRenderCount
    // can only raise it, and RenderFrame counts it down, so it does not go negative.
    int32_t mSkipRender = 0;
    int32_t mRenderDepth = 0;
    bool mbSuspended = false;
    // RenderFrame opens a prompt for 1 or 2; any other value is dropped without effect.
    int32_t mPromptRequest = 0;
};

FrameState gFrame;

double MillisecondsSince(int64_t start) {
    // The ticks are subtracted as integers and converted afterwards, which keeps the difference
    // exact. With 10,000,000 ticks a second, a difference of 50,000 gives 5.0 ms.
    return double(os::QueryPerformanceCounter() - start) * 1000.0 / double(os::QueryPerformanceFrequency());
}

// Steps 6.3, 6.7, 6.14, 6.22 and 6.26 all come here, so actions queued by one group of steps can
// run before the next group instead of waiting for the next frame.
void DrainMain() { MTQueuedActionQueue::ProcessMainQueue(kDrainCount); }

void FlushCallbacks() { PropertySet::FlushPendingCallbacks(); }

// Has to run before AdvanceFrame, which clears the rendered flag; here the flag still tells about
// the previous frame.
void UpdateFrameTime() {
    GameEngine::UpdateFrameTime(gFrame.mbRenderedLastFrame ? gFrame.mMinimumFrameTime : 0.0f);
}

void AdvanceFrame() {
    ++gFrame.mFrameNumber;
    // Relaxed order is enough for the number itself, but a thread that reads it may not conclude
    // that other data of this frame is visible to it.
    gCurrentFrame.store(int32_t(gFrame.mFrameNumber), std::memory_order_relaxed);
    gFrame.mbRenderedLastFrame = false;
    gFrame.mFrameStart = os::QueryPerformanceCounter();
}

// Once per process, on the third timed frame.
void ApplyWindowedPreference() {
    if (GameEngine::GetFrameCount() != 3) return;
    // Stays true when there is no preferences object or it has no such key.
    bool windowed = true;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        if (const bool* value = prefs->GetKeyValue<bool>("Windowed")) windowed = *value;
    if (auto setWindowed = GetEngineServices().mpSetWindowed) setWindowed(windowed);
}

void DrainBoth() {
    MTQueuedActionQueue::ProcessConditionalQueue(kDrainCount);
    DrainMain();
}

void Input() {
    // Flushed on both sides: callbacks left by earlier steps go out before the events are handled,
    // and those the events raise go out before the scene requests of step 6.5.
    FlushCallbacks();
    InputMapper::ProcessEvents();
    EngineSteps::CallSlot(ePhase_Frame, "6.4");
    FlushCallbacks();
}

// What the scripts make is charged to the category "Script".
void ScriptUpdate() {
    MemoryCategoryScope category(Symbol("Script"));
    ScriptManager::Update();
}

void LegacyDialogs() {
    FlushCallbacks();
    EngineSteps::CallSlot(ePhase_Frame, "6.11");
    FlushCallbacks();
}

void Animation() {
    EngineSteps::CallSlot(ePhase_Frame, "6.13");
    FlushCallbacks();
}

void PostUpdateCall() {
    // The global is looked up at each call, so scripts that do not define it are simply passed
    // over, even with the call enabled.
    if (gFrame.mbPostUpdateCall && ScriptManager::IsGlobalFunction(kPostUpdateGlobal))
        ScriptManager::CallGlobal(kPostUpdateGlobal);
}

void Callbacks() {
    FlushCallbacks();
    JobCallbackQueues::Dispatch(0);
    if (ContainerDiskCache* cache = ContainerDiskCache::Get()) cache->Update();
    InputMapper::UpdateInputTester();
    EngineSteps::CallSlot(ePhase_Frame, "6.25");
}

// Measures from AdvanceFrame in step 3 up to this step. It must stay ahead of the render step, or
// drawing time would be added to the update figure.
void UpdateStatistics() { GameEngine::AddFrameStatistics(0, float(MillisecondsSince(gFrame.mFrameStart))); }

void Render() { gFrame.mbRenderedLastFrame = GameEngine::RenderFrame(); }

void AsyncLoads() {
    const int64_t start = os::QueryPerformanceCounter();
    AsyncLoadManager::Update();
    EngineSteps::CallSlot(ePhase_Frame, "6.32");
    // Added to the same figure, 0, as the update time, while Caches uses figure 1. Both must be
    // added before step 9 advances the statistics.
    GameEngine::AddFrameStatistics(0, float(MillisecondsSince(start)));
}

void Caches() {
    const int64_t start = os::QueryPerformanceCounter();
    PendingSystemMessages::Get().Flush();
    EngineSteps::CallSlot(ePhase_Frame, "8");
    if (ContainerDiskCache* cache = ContainerDiskCache::Get()) cache->Update();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->Update();
    GameEngine::AddFrameStatistics(1, float(MillisecondsSince(start)));
}

void AdvanceStatistics() { GameEngine::AdvanceFrameStatistics(); }

void SamplePerformance() {
    PerformanceMonitor* monitor = nullptr;
    if (PerformanceMonitor::Get(&monitor) && monitor) monitor->Update();
}

constexpr uint32_t kSlot = EngineStep::eSlot;
constexpr uint32_t kTimed = EngineStep::eTimed;

// The rows are in running order. Where a row has both a function and kSlot, the function itself
// calls the slot, at the point where it belongs, with the row's number as text (6.4, 6.11, 6.13,
// 6.25, 6.32 and 8). Renumbering such a row means changing that text too.
constexpr EngineStep kFrame[] = {
    {"1", "frame profiling event", nullptr, kSlot},
    {"2", "frame time", &UpdateFrameTime, 0},
    {"3", "frame number", &AdvanceFrame, 0},
    {"4", "windowed preference on the third frame", &ApplyWindowedPreference, 0},
    {"5", "playback controllers", nullptr, kSlot},
    {"6.1", "sound system", nullptr, kSlot | kTimed},
    {"6.2", "storefronts", &UpdateStorefronts, kTimed},
    {"6.3", "conditional and main queues", &DrainBoth, kTimed},
    {"6.4", "input events", &Input, kSlot | kTimed},
    {"6.5", "scene requests", nullptr, kSlot | kTimed},
    {"6.6", "agent set-up", nullptr, kSlot | kTimed},
    {"6.7", "main queue", &DrainMain, kTimed},
    {"6.8", "save and load", nullptr, kSlot | kTimed},
    {"6.9", "path movers", nullptr, kSlot | kTimed},
    {"6.10", "scripts", &ScriptUpdate, kTimed},
    {"6.11", "legacy dialogs", &LegacyDialogs, kSlot | kTimed},
    {"6.12", "chores", nullptr, kSlot | kTimed},
    {"6.13", "animation", &Animation, kSlot | kTimed},
    {"6.14", "main queue", &DrainMain, kTimed},
    {"6.15", "navigation camera", nullptr, kSlot | kTimed},
    {"6.16", "walk animators and player movement", nullptr, kSlot | kTimed},
    {"6.17", "physics", nullptr, kSlot | kTimed},
    {"6.18", "triggers", nullptr, kSlot | kTimed},
    {"6.19", "periodic objects", &Periodic::UpdateAll, kTimed},
    {"6.20", "online services", nullptr, kSlot | kTimed},
    {"6.21", "walk animator post-update", nullptr, kSlot | kTimed},
    {"6.22", "main queue", &DrainMain, kTimed},
    {"6.23", "event logs and effect preloads", nullptr, kSlot | kTimed},
    {"6.24", "post-update script call", &PostUpdateCall, kTimed},
    {"6.25", "callbacks, job callbacks, disk cache, input tester", &Callbacks, kSlot | kTimed},
    {"6.26", "main queue", &DrainMain, kTimed},
    {"6.27", "camera blend triggers", nullptr, kSlot | kTimed},
    {"6.28", "cloud sync", nullptr, kSlot | kTimed},
    {"6.29", "crowd voting", nullptr, kSlot | kTimed},
    {"6.30", "update statistics", &UpdateStatistics, kTimed},
    {"6.31", "render", &Render, kTimed},
    {"6.32", "asynchronous loads", &AsyncLoads, kSlot | kTimed},
    {"7", "overlays", nullptr, kSlot},
    {"8", "system messages and caches", &Caches, kSlot},
    {"9", "frame statistics", &AdvanceStatistics, 0},
    {"10", "frame profiling event end", nullptr, kSlot},
    {"11", "performance monitor", &SamplePerformance, 0},
    {"12", "window test", nullptr, 0},
};

}  // namespace

// A const at namespace scope is private to its source file by default; extern lets other files
// link to the table.
extern const EngineStepTable kFrameSteps = {kFrame, int32_t(sizeof kFrame / sizeof kFrame[0])};

EngineServices& GetEngineServices() {
    // Built on the first call, so it can be used during start-up in any order. Its members may be
    // null, which is why callers here test them before use.
    static EngineServices services;
    return services;
}

bool GameEngine::Loop(bool quiet) {
    (void)quiet;  // the profiling event is a slot; it reads nothing here
    static PerfCounter sLoopCounter("GameEngine::Loop");
    // Passed as a function, not as a value, so that the frame time can be read after step 2 has
    // updated it.
    EngineSteps::Run(ePhase_Frame, [] { return GameEngine::GetFrameTime() > 0.0f; });
    // Fetched after the steps have run, since one of them may have closed the window.
    GameWindow_WTL* gameWindow = GetGameWindow();
    return gameWindow && gameWindow->GetNativeHandle() && gameWindow->IsVisible();
}

bool GameEngine::RenderFrame() {
    static PerfCounter sRenderingCounter("Rendering");
    EngineRenderer* renderer = GetEngineServices().mpRenderer;
    bool rendered = false;
    // A changed display is rebuilt instead of rendering this frame.
    const bool changed = DisplayPrefs::IsDisplayChanged();
    // Cleared before the rebuild, so a change raised during it is kept for the next frame. If the
    // rebuild fails, the frame goes on to the cases below.
    if (changed) DisplayPrefs::ClearDisplayChanged();
    if (changed && renderer && renderer->RebuildDisplay()) {
        rendered = true;
    } else if (renderer && (!renderer->IsRenderingEnabled() || renderer->IsDeviceHeld())) {
        // The skip count is left alone here, so frames that pass while the device is held do not
        // use it up.
        rendered = false;
    } else if (gFrame.mSkipRender > 0) {
        if (auto track = GetEngineServices().mpTrackCameraMotion) track();
        if (renderer) renderer->RenderSkippedFrame();
        // A resume sets 4, so four frames go 4, 3, 2, 1 through RenderSkippedFrame and the fifth
        // draws the scene. None of the four counts as rendered.
        --gFrame.mSkipRender;
    } else if (gFrame.mRenderDepth > 0) {
        // A render step started from inside the frame's own submission.
        return false;
    } else {
        // While this is raised, a nested call that gets as far as the depth test returns false
        // before the prompt code, leaving the request to the outer call.
        ++gFrame.mRenderDepth;
        if (auto track = GetEngineServices().mpTrackCameraMotion) track();
        if (renderer && GetGameWindow()) {
            {
                // The inner braces end this category before the disk cache update, whose memory is
                // then not charged to "Render".
                MemoryCategoryScope category(Symbol("Render"));
                rendered = renderer->RenderSceneFrame();
            }
            if (ContainerDiskCache* cache = ContainerDiskCache::Get()) cache->Update();
        }
        // The count was 0 on entry to this branch, so this discards just what was raised while the
        // scene was being drawn.
        gFrame.mSkipRender = 0;
        --gFrame.mRenderDepth;
    }

    const int32_t request = gFrame.mPromptRequest;
    if (request == 1 || request == 2) {
        if (renderer) renderer->AcquireDevice();
        if (auto open = GetEngineServices().mpOpenPrompt)
            open(request);
        else
            ScriptPrompts::OpenRequested(request);
    }
    // Cleared after the prompt is opened: GetPromptRequest still returns the request meanwhile,
    // and one set from inside the opening call is cleared with it.
    gFrame.mPromptRequest = 0;
    return rendered;
}

void GameEngine::SetSuspended(bool suspended) {
    // A repeated call with the same state does nothing, so the callback and the hooks see strictly
    // alternating suspends and resumes.
    if (suspended == gFrame.mbSuspended) return;
    gFrame.mbSuspended = suspended;
    const EngineServices& services = GetEngineServices();
    if (suspended) {
        // First on suspending and last on resuming, so the callback runs while movies and sound
        // are active in both cases.
        CallSuspendCallback(true);
        if (services.mpPauseMovies) services.mpPauseMovies(true);
        if (services.mpSetMixerSuspended) services.mpSetMixerSuspended(true);
        if (services.mpSetMasterMuted) services.mpSetMasterMuted(true);
        if (services.mpRenderer && !services.mpRenderer->IsDeviceHeld()) services.mpRenderer->AcquireDevice();
        return;
    }
    if (services.mpPauseMovies) services.mpPauseMovies(false);
    if (services.mpSetMixerSuspended) services.mpSetMixerSuspended(false);
    if (services.mpControllersResumed) services.mpControllersResumed();
    if (services.mpSetMasterMuted) services.mpSetMasterMuted(false);
    Timer::Initialize();
    // Without this, a frame interrupted before step 6.30 would count the pause as update time: ten
    // minutes away would add 600,000 ms.
    gFrame.mFrameStart = os::QueryPerformanceCounter();
    RaiseSkipRenderCount(kResumeSkippedFrames);
    CallSuspendCallback(false);
}

bool GameEngine::IsSuspended() { return gFrame.mbSuspended; }
uint32_t GameEngine::GetFrameNumber() { return gFrame.mFrameNumber; }
void GameEngine::SetPostUpdateCallEnabled(bool enabled) { gFrame.mbPostUpdateCall = enabled; }
int32_t GameEngine::GetSkipRenderCount() { return gFrame.mSkipRender; }
// False from step 3 until the render step has finished, even if the previous frame was drawn,
// because AdvanceFrame clears the flag.
bool GameEngine::WasFrameRendered() { return gFrame.mbRenderedLastFrame; }

void GameEngine::RaiseSkipRenderCount(int32_t atLeast) {
    // Takes the larger count rather than the sum: 2 raised by 4 becomes 4, and 4 raised by 2 stays
    // 4.
    if (gFrame.mSkipRender < atLeast) gFrame.mSkipRender = atLeast;
}

void GameEngine::SetPromptRequest(int32_t request) { gFrame.mPromptRequest = request; }
int32_t GameEngine::GetPromptRequest() { return gFrame.mPromptRequest; }

void GameEngine::PumpMessages() { Application_PC::PumpMessages(); }

void GameEngine::WaitServingMainQueue(bool (*done)(void* user), void* user) {
    if (!done) return;
    // The queue is served because the awaited work may itself need a main queue action; a plain
    // wait would then not end. There is no time limit, and done is asked again after each drain or
    // sleep, so it should be cheap.
    while (!done(user)) {
        if (MTQueuedActionQueue::GetMainQueue().GetPendingCount() > 0)
            MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
        else
            Thread::Sleep(1);
    }
}
