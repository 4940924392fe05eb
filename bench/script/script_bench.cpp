// Script runtime benchmarks: the Lua allocator replaying a recorded trace
// against the TLSF pool and C realloc, installing the registration lists
// against a lua_register loop, and a collector slice against bare steps.
// Each pair runs in alternation within one iteration, so a shared machine's
// load falls on both alike; the counters give the ratios.
#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <time.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/tlsf.h"
#include "gameengine/script/memory/luaallocator.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/os/time.h"

namespace {

// ---- allocation trace ------------------------------------------------------

// One request of Lua's allocation function; blocks are numbered by birth.
struct TraceOp {
    int32_t block;
    uint32_t oldSize;
    uint32_t newSize;
};

struct Recorder {
    std::unordered_map<void*, int32_t> live;
    std::vector<TraceOp> ops;
    int32_t blocks = 0;
};

void* RecordingAlloc(void* user, void* block, size_t oldSize, size_t newSize) {
    auto* r = static_cast<Recorder*>(user);
    int32_t id = -1;
    if (block) {
        id = r->live[block];
        r->live.erase(block);
    } else {
        if (newSize == 0) return nullptr;
        id = r->blocks++;
        oldSize = 0;
    }
    void* result = newSize ? std::realloc(block, newSize) : (std::free(block), nullptr);
    r->ops.push_back({id, uint32_t(oldSize), uint32_t(newSize)});
    if (result) r->live[result] = id;
    return result;
}

// Tables and strings made and dropped, as game scripts churn them.
constexpr char kChurnScript[] =
    "local keep = {}\n"
    "for round = 1, 60 do\n"
    "  local t = {}\n"
    "  for i = 1, 200 do t[i] = {x = i, y = tostring(i) .. 'name', z = {i, i + 1}} end\n"
    "  local s = ''\n"
    "  for i = 1, 50 do s = s .. string.rep('ab', i % 7) end\n"
    "  keep[round % 8] = {t, s, string.rep('big', 2000)}\n"
    "  for k in pairs(t) do t[k] = nil end\n"
    "end\n";

struct Trace {
    std::vector<TraceOp> all;
    std::vector<TraceOp> small;  // the ops of blocks that stay under 4096 bytes
    int32_t blocks = 0;
};

const Trace& GetTrace() {
    static const Trace trace = [] {
        Recorder recorder;
        lua_State* L = lua_newstate(&RecordingAlloc, &recorder);
        luaL_openlibs(L);
        luaL_dostring(L, kChurnScript);
        lua_close(L);
        Trace t;
        t.all = recorder.ops;
        t.blocks = recorder.blocks;
        std::vector<bool> large(size_t(recorder.blocks), false);
        for (const TraceOp& op : t.all)
            if (op.newSize >= LuaAllocator::kPoolLimit || op.oldSize >= LuaAllocator::kPoolLimit)
                large[size_t(op.block)] = true;
        for (const TraceOp& op : t.all)
            if (!large[size_t(op.block)]) t.small.push_back(op);
        return t;
    }();
    return trace;
}

// Both sides are called through a pointer, as Lua calls its allocator.
using ReallocFunction = void* (*)(void* user, void* block, size_t oldSize, size_t newSize);

TlsfPool* gTlsf = nullptr;
void* ThroughTlsf(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        gTlsf->Free(block);
        return nullptr;
    }
    return gTlsf->Realloc(block, newSize);
}

void* ThroughRealloc(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void Replay(const std::vector<TraceOp>& ops, std::vector<void*>& blocks, ReallocFunction realloc) {
    for (const TraceOp& op : ops) {
        void*& slot = blocks[size_t(op.block)];
        slot = realloc(nullptr, slot, op.oldSize, op.newSize);
    }
    // Whatever the trace left alive goes, so every pass starts empty.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]) blocks[i] = realloc(nullptr, blocks[i], 1, 0);
}

// Goal: the Lua allocator within 1.2x of the TLSF pool on the small requests.
void BM_LuaAllocatorSmallVsTlsf(benchmark::State& state) {
    Memory::InitializeAllocators();
    LuaMemoryPool::Get().Create();
    const Trace& trace = GetTrace();
    std::vector<void*> blocks(size_t(trace.blocks), nullptr);
    const size_t regionBytes = LuaMemoryPool::kRegionBytes;
    void* region = Memory::Alloc(regionBytes, 32);
    TlsfPool tlsf;
    tlsf.Init(-1, region, static_cast<char*>(region) + regionBytes);
    gTlsf = &tlsf;
    benchclock::Timing lua, pool;
    for (auto _ : state) {
        lua.Measure([&] { Replay(trace.small, blocks, &LuaAllocator::Realloc); });
        pool.Measure([&] { Replay(trace.small, blocks, &ThroughTlsf); });
    }
    Memory::Free(region);
    const double n = double(state.iterations());
    state.counters["ops"] = double(trace.small.size());
    state.counters["lua_us"] = 1e6 * lua.wall / n;
    state.counters["tlsf_us"] = 1e6 * pool.wall / n;
    state.counters["lua_vs_tlsf"] = lua.wall / pool.wall;
    state.counters["cpu_lua_vs_tlsf"] = lua.cpu / pool.cpu;
}
BENCHMARK(BM_LuaAllocatorSmallVsTlsf)->Unit(benchmark::kMicrosecond);

// The whole trace, large blocks included, against C realloc; no goal.
void BM_LuaAllocatorWholeTraceVsRealloc(benchmark::State& state) {
    Memory::InitializeAllocators();
    LuaMemoryPool::Get().Create();
    const Trace& trace = GetTrace();
    std::vector<void*> blocks(size_t(trace.blocks), nullptr);
    benchclock::Timing lua, libc;
    for (auto _ : state) {
        lua.Measure([&] { Replay(trace.all, blocks, &LuaAllocator::Realloc); });
        libc.Measure([&] { Replay(trace.all, blocks, &ThroughRealloc); });
    }
    const double n = double(state.iterations());
    state.counters["ops"] = double(trace.all.size());
    state.counters["lua_us"] = 1e6 * lua.wall / n;
    state.counters["realloc_us"] = 1e6 * libc.wall / n;
    state.counters["lua_vs_realloc"] = lua.wall / libc.wall;
}
BENCHMARK(BM_LuaAllocatorWholeTraceVsRealloc)->Unit(benchmark::kMicrosecond);

// ---- registration ------------------------------------------------------------

// Goal: installing the 64 lists within 1.2x of registering the same names
// one by one.
void BM_InstallListsVsRegisterLoop(benchmark::State& state) {
    Memory::InitializeAllocators();
    ScriptManager::StateInitialize(false, false);
    lua_State* L = ScriptManager::GetState();
    std::vector<std::pair<const char*, lua_CFunction>> names;
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            names.emplace_back(n->mpName, n->mpFunction);
    benchclock::Timing lists, loop;
    for (auto _ : state) {
        lists.Measure([&] {
            for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
                ScriptManager::RegisterFunctionList(*ScriptFunctionLists::Get(i));
        });
        loop.Measure([&] {
            for (const auto& [name, function] : names)
                lua_register(L, name, function);
        });
    }
    ScriptManager::Shutdown();
    const double n = double(state.iterations());
    state.counters["names"] = double(names.size());
    state.counters["lists_us"] = 1e6 * lists.wall / n;
    state.counters["register_us"] = 1e6 * loop.wall / n;
    state.counters["lists_vs_register"] = lists.wall / loop.wall;
}
BENCHMARK(BM_InstallListsVsRegisterLoop)->Unit(benchmark::kMicrosecond);

// ---- collector ---------------------------------------------------------------

// The real clock, moved on by a third of a second and more between slices.
int64_t gClockOffsetNs = 0;
int64_t Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec + gClockOffsetNs;
}

// Goal: one steering slice within 1.1x of as many bare steps. Lua memory is
// really high (12 MiB of large strings in the heap), the allocator and the
// pool are read as in a game, and both passes start from a finished
// collection, so the bare steps cover the slice's work.
void BM_CollectorSliceVsBareSteps(benchmark::State& state) {
    Memory::InitializeAllocators();
    ScriptManager::StateInitialize(false, false);
    lua_State* L = ScriptManager::GetState();
    luaL_dostring(L,
                  "live = {} for i = 1, 20000 do live[i] = {i, tostring(i)} end "
                  "big = {} for i = 1, 3000 do big[i] = string.rep(string.char(65 + i % 26), 4096) .. i end");
    os::SetClockOverride(&Clock);
    benchclock::Timing slice, bare;
    int64_t steps = 0;
    for (auto _ : state) {
        ScriptManager::ControlGarbageCollection(1);
        gClockOffsetNs += 400000000;
        slice.Measure([] { ScriptManager::ControlGarbageCollection(0); });
        const int32_t n = ScriptManager::GetLastSlice().mSteps;
        steps += n;
        lua_gc(L, LUA_GCCOLLECT, 0);
        bare.Measure([&] {
            for (int32_t i = 0; i < n; ++i)
                lua_gc(L, LUA_GCSTEP, 1);
        });
    }
    os::SetClockOverride(nullptr);
    ScriptManager::Shutdown();
    const double n = double(state.iterations());
    state.counters["steps"] = double(steps) / n;
    state.counters["slice_us"] = 1e6 * slice.wall / n;
    state.counters["bare_us"] = 1e6 * bare.wall / n;
    state.counters["slice_vs_bare"] = slice.wall / bare.wall;
    state.counters["cpu_slice_vs_bare"] = slice.cpu / bare.cpu;
}
BENCHMARK(BM_CollectorSliceVsBareSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
