// ScriptManager: the per-frame update (boot script, thread pass) and the
// steering of the Lua collector in time slices while Lua memory is high.
#include <lua.h>

#include "gameengine/core/diag/timer.h"
#include "gameengine/script/memory/luaallocator.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"
#include "platform/os/time.h"

namespace {

constexpr int32_t kHeapBytesHigh = 0xA00000;  // at or above: pressure; below (with the pool): a slice may stop
constexpr float kPoolFractionHigh = 0.8f;
constexpr double kSliceInterval = 1.0 / 3.0;  // seconds between slices
constexpr double kSliceBudget = 0.001;        // seconds per slice, read after every step

// Null: the allocator's count and the pool's fill, read directly.
ScriptManager::MemoryGauge gGauge = nullptr;
// Set at process start, after every full collection and every slice.
int64_t gCollectionTimestamp = os::QueryPerformanceCounter();
ScriptManager::CollectionSlice gLastSlice;
uint32_t gSliceCount = 0;

double SecondsSince(int64_t start) {
    return double(os::QueryPerformanceCounter() - start) * Timer::GetSecondsPerCount();
}

}  // namespace

void ScriptManager::SetMemoryGauge(MemoryGauge gauge) { gGauge = gauge; }
ScriptManager::CollectionSlice ScriptManager::GetLastSlice() { return gLastSlice; }
uint32_t ScriptManager::GetSliceCount() { return gSliceCount; }

bool ScriptManager::IsGarbageCollectionDue() {
    const MemoryReading reading =
        gGauge ? gGauge()
               : MemoryReading{LuaAllocator::GetHeapBytes(), LuaMemoryPool::Get().GetUsedFraction()};
    return reading.mHeapBytes >= kHeapBytesHigh || reading.mPoolFraction >= kPoolFractionHigh;
}

void ScriptManager::ControlGarbageCollection(int32_t code) {
    lua_State* L = GetState();
    if (!L) return;
    if (code == 1) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        gCollectionTimestamp = os::QueryPerformanceCounter();
        return;
    }
    if (code != 0 || !IsGarbageCollectionDue() || !(SecondsSince(gCollectionTimestamp) > kSliceInterval))
        return;
    const int64_t start = os::QueryPerformanceCounter();
    // The limits in counter ticks and pool bytes, so each step tests integers.
    const int64_t budget = int64_t(kSliceBudget / Timer::GetSecondsPerCount());
    const MemoryGauge gauge = gGauge;
    const LuaMemoryPool& pool = LuaMemoryPool::Get();
    const size_t poolHigh = size_t(double(pool.GetTlsfPool().GetTotal()) * double(kPoolFractionHigh));
    auto memoryLow = [&] {
        if (gauge) {
            const MemoryReading reading = gauge();
            return reading.mHeapBytes < kHeapBytesHigh && reading.mPoolFraction < kPoolFractionHigh;
        }
        return LuaAllocator::GetHeapBytes() < kHeapBytesHigh && pool.GetUsedBytes() < poolHigh;
    };
    CollectionSlice slice;
    if (os::QueryPerformanceCounter() - start >= budget) slice.mEnd = eSlice_TimeUp;
    while (slice.mEnd == eSlice_None) {
        const int cycleDone = lua_gc(L, LUA_GCSTEP, 1);
        ++slice.mSteps;
        if (cycleDone == 1)
            slice.mEnd = eSlice_CycleDone;
        else if (memoryLow())
            slice.mEnd = eSlice_MemoryLow;
        else if (os::QueryPerformanceCounter() - start >= budget)
            slice.mEnd = eSlice_TimeUp;
    }
    gLastSlice = slice;
    ++gSliceCount;
    gCollectionTimestamp = os::QueryPerformanceCounter();
}

void ScriptManager::Update() {
    ControlGarbageCollection(0);
    ScriptManagerState& s = GetScriptManagerState();
    if (s.mpState) RunQueuedCalls(s.mpState);
    if (!s.mBootScript.empty()) {
        const String boot = s.mBootScript;
        s.mBootScript.clear();
        ScriptHooks::UploadLogs(false);
        StateInitialize(true, true);
        // A boot script that fails leaves the fresh state, and the game goes on.
        if (!DoFile(boot, true))
            ScriptLog("the boot script \"%s\" did not run; the game goes on without it", boot.c_str());
    } else if (!s.mpState) {
        StateInitialize(true, true);
    }
    if (s.mpState) UpdateThreads(s.mpState);
}
