// Engine cycles: the order of initialization and shutdown at the first
// start, across a restart and at the final shutdown, and what a restart
// keeps (the game window, threading and the allocators) and what it builds
// again (the thread pool "HTTP").
#include <lauxlib.h>
#include <lua.h>

#include <atomic>
#include <cstring>

#include "app/apptest.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "platform/os/system.h"
#include "platform/window/window.h"

namespace cycle_test {
namespace {

using apptest::StepTrace;

std::vector<std::string> Numbers(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back(std::to_string(i));
    return out;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The session counter the final shutdown raises, read in the slot just
// before the preferences are saved.
constexpr Symbol kShutdownCountKey(0xde7cd8777a93cc7cull);
int32_t gCounterAtSave = -1;
void ReadCounterAtSave() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const int32_t* count = prefs ? prefs->GetKeyValue<int32_t>(kShutdownCountKey) : nullptr;
    gCounterAtSave = count ? *count : 0;
}

class EngineCycles : public ::testing::Test {
protected:
    apptest::ScopedUserFolders folders;
    apptest::ScopedServices services;
    apptest::ScopedClock clock;
    apptest::CountingRenderer renderer;
};

TEST_F(EngineCycles, ARestartRunsBothListsAgainKeepsWindowAndThreadingAndRebuildsThePool) {
    services->mpRenderer = &renderer;
    ASSERT_TRUE(EngineSteps::SetSlot(ePhase_Shutdown, "6", &ReadCounterAtSave));
    StepTrace trace;

    ASSERT_TRUE(GameEngine::Initialize("Run "));
    EXPECT_EQ(trace.Of(ePhase_Initialize),
              Join({Numbers(1, 23), {"23.1", "23.2", "23.4", "23.5", "23.6", "23.7"}, Numbers(24, 57)}));
    EXPECT_STREQ(GameEngine::GetCommandLine(), "Run ");
    GameEngine::ClearRestartRequest();
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    ASSERT_NE(gameWindow, nullptr);
    void* nativeWindow = gameWindow->GetNativeHandle();
    ASSERT_NE(nativeWindow, nullptr);
    EXPECT_EQ(renderer.mpLastWindow, nativeWindow);
    ThreadPool* pool = ThreadPool::Get(0);
    ASSERT_NE(pool, nullptr);
    void* scratch = Thread::GetCurrentContext()->mpScratch;
    ASSERT_NE(GameEngine::GetPreferencesObject(), nullptr);

    // A block of the async heap, as a render frame in flight holds one.
    ASSERT_TRUE(AsyncHeap::Exists());
    auto* inFlight = static_cast<char*>(AsyncHeap::Alloc(64, 16));
    ASSERT_NE(inFlight, nullptr);

    // Work queued to the pool when the restart comes still runs.
    static std::atomic<bool> sQueuedWorkRan{false};
    sQueuedWorkRan = false;
    ASSERT_TRUE(pool->QueueWorkItem(
        [](void*) {
            Thread::Sleep(20);
            sQueuedWorkRan = true;
        },
        nullptr));

    // What a script's ResetEngine does.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    trace.Clear();
    GameEngine::Shutdown();
    const std::vector<std::string> shutdownIds = Join({Numbers(1, 13),
                                                       {"14.1", "14.2", "14.3"},
                                                       Numbers(15, 22),
                                                       {"22.1", "22.2", "22.3"},
                                                       Numbers(23, 37)});
    EXPECT_EQ(trace.Of(ePhase_Shutdown), shutdownIds);
    EXPECT_FALSE(GameEngine::IsInitialized());
    EXPECT_EQ(gCounterAtSave, 0) << "a restart does not count a session";
    EXPECT_EQ(GameEngine::GetGameWindow(), gameWindow);
    // The pool "HTTP" is drained and its threads end, as at every shutdown.
    EXPECT_EQ(ThreadPool::Get(0), nullptr);
    EXPECT_TRUE(sQueuedWorkRan.load());
    EXPECT_TRUE(window::IsInitialized());
    EXPECT_EQ(GameEngine::GetPreferencesObject(), nullptr);
    // The render thread stays across a restart, and so does the heap its
    // frames in flight draw from.
    EXPECT_TRUE(AsyncHeap::Exists());
    std::memset(inFlight, 1, 64);
    AsyncHeap::Free(inFlight);

    // The next cycle starts while the request is still set.
    trace.Clear();
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    EXPECT_EQ(trace.Of(ePhase_Initialize), Join({Numbers(1, 23), {"23.1", "23.2", "23.3"}, Numbers(24, 57)}));
    EXPECT_EQ(GameEngine::GetGameWindow(), gameWindow);
    EXPECT_EQ(gameWindow->GetNativeHandle(), nativeWindow);
    EXPECT_EQ(renderer.mInitializations, 2) << "the kept window's device goes back to the render thread";
    ASSERT_NE(ThreadPool::Get(0), nullptr) << "the next start-up builds the pool again";
    EXPECT_EQ(ThreadPool::Get(0)->GetThreadCount(), 2);
    EXPECT_EQ(Thread::GetCurrentContext()->mpScratch, scratch);
    EXPECT_EQ(GameEngine::GetResetCode(), 2);
    ASSERT_NE(GameEngine::GetPreferencesObject(), nullptr) << "a new preference set";

    trace.Clear();
    GameEngine::Shutdown();
    EXPECT_EQ(trace.Of(ePhase_Shutdown), shutdownIds);
    EXPECT_EQ(gCounterAtSave, 1) << "the final shutdown counts the session once";
    EXPECT_EQ(GameEngine::GetGameWindow(), nullptr);
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(ThreadPool::Get(0), nullptr);
    EXPECT_FALSE(window::IsInitialized());
    EXPECT_FALSE(AsyncHeap::Exists());
    EXPECT_EQ(renderer.mShutdowns, (std::vector<bool>{true, false}));

    GameEngine::SetResetFlags(GameEngine::eReset_FirstStart, true);
    EngineSteps::ClearSlots();
}

TEST_F(EngineCycles, ADeviceThatCannotBeMadeIsAFatalErrorOfKindOne) {
    services->mpRenderer = &renderer;
    renderer.mbDeviceWorks = false;
    static int exitCode = -1;
    Platform_PC::SetExitFunction([](int code) { exitCode = code; });
    static std::vector<std::string> boxes;
    boxes.clear();
    os::SetMessageBoxHandler(
        [](const char*, const char* text, os::MessageBoxIcon) { boxes.push_back(text); });

    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], std::string(Platform_PC::GetFatalErrorText(1).c_str()));

    GameEngine::Shutdown();
    Platform_PC::SetExitFunction(nullptr);
    os::SetMessageBoxHandler(nullptr);
}

TEST_F(EngineCycles, WithoutARenderLayerTheWindowIsMadeAndNothingElse) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    ASSERT_NE(gameWindow, nullptr);
    EXPECT_EQ(GameWindow::Get(), gameWindow);
    window::Window* layerWindow = gameWindow->GetWindow();
    ASSERT_NE(layerWindow, nullptr);
    EXPECT_EQ(window::GetTitle(layerWindow), "Quorvane Games");
    int32_t width = 0, height = 0;
    window::GetClientSize(layerWindow, &width, &height);
    EXPECT_EQ(width, GameWindow_WTL::kDefaultWidth);
    EXPECT_EQ(height, GameWindow_WTL::kDefaultHeight);
    GameEngine::Shutdown();
}

// The running engine's object cache runs a full Lua collection before it
// flushes unused objects: a table only a weak table still holds is gone
// afterwards, with the collector's own steps stopped.
TEST_F(EngineCycles, TheObjectCacheCollectsScriptGarbageBeforeItFlushes) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_loadstring(L, "collectgarbage('stop') weak = setmetatable({}, {__mode = 'v'}) weak[1] = {}"),
              LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 0, 0, 0, nullptr), LUA_OK);
    const auto held = [&] {
        lua_getglobal(L, "weak");
        lua_rawgeti(L, -1, 1);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return present;
    };
    ASSERT_TRUE(held());
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    ASSERT_NE(cache, nullptr);
    cache->FlushUnusedObjects(0, false);
    EXPECT_FALSE(held());
    GameEngine::Shutdown();
}

// The engine's shutdown forgets every script callback reference slot, also
// those records still hold: the count array starts again at the next start.
TEST_F(EngineCycles, ShutdownForgetsTheScriptReferenceSlots) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    LuaRef held;
    lua_newtable(L);
    LuaRef::Store(held, L, -1);
    lua_pop(L, 1);
    const int32_t slot = held.GetSlot();
    ASSERT_GT(slot, 0);
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 1);
    GameEngine::Shutdown();
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 0);
    // Released after the shutdown, it touches no count.
    held.Reset();
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 0);
}

// The object cache's clock advances by the frame time times the time scale,
// whatever real time passes, and its frame is the frame-timing count.
TEST_F(EngineCycles, TheObjectCacheRunsOnTheFrameClock) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    ASSERT_NE(cache, nullptr);
    ObjCacheEnvironment& env = cache->GetEnvironment();
    const float scale = GameEngine::GetTimeScale();
    GameEngine::SetFixedTimeStep(0.25f);
    for (const float s : {1.0f, 2.0f}) {
        GameEngine::SetTimeScale(s);
        GameEngine::UpdateFrameTime(0.0f);
        EXPECT_FLOAT_EQ(env.GetScaledFrameSeconds(), 0.25f * s);
    }
    gCurrentFrame = 12345;
    EXPECT_EQ(env.GetFrameCount(), GameEngine::GetFrameCount());
    GameEngine::SetFixedTimeStep(0.0f);
    GameEngine::SetTimeScale(scale);
    GameEngine::Shutdown();
}

// The object cache's low-memory warnings are the frame clock's events: this
// frame's count, and as the pressure that count plus the last eight frames'.
TEST_F(EngineCycles, TheObjectCacheCountsTheFrameClocksLowMemoryWarnings) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    ASSERT_NE(cache, nullptr);
    ObjCacheEnvironment& env = cache->GetEnvironment();
    GameEngine::ResetFrameStatistics();
    GameEngine::AddFrameEvent();
    GameEngine::AddFrameEvent();
    EXPECT_EQ(env.GetLowMemoryWarnings(), 2);
    EXPECT_EQ(env.GetMemoryPressure(), 2);
    GameEngine::AdvanceFrameStatistics();
    GameEngine::AddFrameEvent();
    EXPECT_EQ(env.GetLowMemoryWarnings(), 1);
    EXPECT_EQ(env.GetMemoryPressure(), 3);
    GameEngine::ResetFrameStatistics();
    EXPECT_EQ(env.GetMemoryPressure(), 0);
    GameEngine::Shutdown();
}

// Unreferenced playback controllers are swept three times on the way down
// besides the script runtime's reset: before the agent modules go, after the
// graphics and after the sound system.
std::string gLastShutdownStep;
std::vector<std::string> gSweepSteps;
void RecordShutdownStep(EnginePhase phase, const char* id, void*) {
    if (phase == ePhase_Shutdown) gLastShutdownStep = id;
}
void RecordSweep() { gSweepSteps.push_back(gLastShutdownStep); }

TEST_F(EngineCycles, ShutdownSweepsUnreferencedControllersAtThreeSteps) {
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    gSweepSteps.clear();
    gLastShutdownStep.clear();
    const ScriptHooks::ControllerSweepHook sweep = ScriptHooks::GetControllerSweep();
    ScriptHooks::SetControllerSweep(&RecordSweep);
    EngineSteps::SetTraceHook(&RecordShutdownStep, nullptr);
    GameEngine::Shutdown();
    EngineSteps::SetTraceHook(nullptr, nullptr);
    ScriptHooks::SetControllerSweep(sweep);
    // The script runtime's reset sweeps its own before.
    std::vector<std::string> fromModules;
    for (const std::string& step : gSweepSteps)
        if (step != "16") fromModules.push_back(step);
    EXPECT_EQ(fromModules, (std::vector<std::string>{"21", "23", "25"}));
}

}  // namespace
}  // namespace cycle_test
