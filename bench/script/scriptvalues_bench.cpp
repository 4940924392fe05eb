// Engine values on the Lua stack: the math tables written and read with the
// interned key references against the same fields through lua_setfield and
// lua_getfield with literal keys, and the Vector3 test by metatable address
// against luaL_testudata. Each pair alternates within one iteration; the
// counters give the ratios.
#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include "benchclock.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace scriptvalues_bench {

// Times small engine-to-Lua calls in batches, since a single call is too short to measure well by
// itself. MainState hands each benchmark the one shared Lua state with an empty stack, which lets
// the code use fixed stack indices from 1 upward. The literal helpers do the same field work
// through the plain Lua API and serve as the yardstick. Each benchmark must leave the stack
// balanced within a batch, and the per-call times divide by iterations times this count.
constexpr int kRepeats = 1000;

lua_State* MainState() {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    // The state is created by whichever benchmark runs first and reused by the others.
    if (!ScriptManager::GetState()) ScriptManager::StateInitialize(false, false);
    lua_State* L = ScriptManager::GetState();
    lua_settop(L, 0);
    return L;
}

void PushVector2Literal(lua_State* L, const Vector2& v) {
    // Room for two hash fields is reserved at once, so setting x and y does not make the table
    // grow.
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, v.x);
    // The number is on top and the table just below it at -2; lua_setfield pops the number, so the
    // table is on top again.
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y);
    lua_setfield(L, -2, "y");
}

float FieldLiteral(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    int isNumber = 0;
    // A numeric string converts as well; anything else, a missing field included, clears isNumber
    // and yields 0. The value is popped either way, leaving the stack as it was.
    const lua_Number n = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    return isNumber ? float(n) : 0.0f;
}

void GetColorLiteral(lua_State* L, int index, Color& out) {
    index = lua_absindex(L, index);
    // A value that is not a table leaves out untouched, whereas a table lacking fields sets them
    // to 0: {r = 1} gives 1, 0, 0, 0.
    if (lua_type(L, index) != LUA_TTABLE) return;
    out.r = FieldLiteral(L, index, "r");
    out.g = FieldLiteral(L, index, "g");
    out.b = FieldLiteral(L, index, "b");
    out.a = FieldLiteral(L, index, "a");
}

// Goal: the interned keys no slower than literal keys (<= 1.05x).
void BM_PushVector2InternedVsLiteralKeys(benchmark::State& state) {
    lua_State* L = MainState();
    const Vector2 v(1.5f, -2.0f);
    benchclock::Timing interned, literal;
    for (auto _ : state) {
        interned.Measure([&] {
            for (int i = 0; i < kRepeats; ++i) {
                ScriptManager::PushVector2(L, v);
                // Without this drop the tables would pile up and run past the stack space Lua
                // guarantees, long before 1,000 pushes.
                lua_settop(L, 0);
            }
        });
        literal.Measure([&] {
            for (int i = 0; i < kRepeats; ++i) {
                PushVector2Literal(L, v);
                lua_settop(L, 0);
            }
        });
        // The full collection runs outside both measurements and clears the dropped tables, so
        // garbage does not build up from one iteration to the next.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    // Counts calls, not iterations: 10 iterations are 10,000 calls, and 0.002 s over them is 200
    // ns each.
    const double n = double(state.iterations()) * kRepeats;
    state.counters["interned_ns"] = 1e9 * interned.wall / n;
    state.counters["literal_ns"] = 1e9 * literal.wall / n;
    state.counters["interned_vs_literal"] = interned.wall / literal.wall;
    state.counters["cpu_interned_vs_literal"] = interned.cpu / literal.cpu;
}
BENCHMARK(BM_PushVector2InternedVsLiteralKeys)->Unit(benchmark::kMicrosecond);

// Goal: the interned keys no slower than literal keys (<= 1.05x).
void BM_GetColorInternedVsLiteralKeys(benchmark::State& state) {
    lua_State* L = MainState();
    // One table at index 1 serves both sides, so they read identical data.
    ScriptManager::PushColor(L, Color{0.25f, 0.5f, 0.75f, 1.0f});
    benchclock::Timing interned, literal;
    float sink = 0;
    for (auto _ : state) {
        interned.Measure([&] {
            for (int i = 0; i < kRepeats; ++i) {
                Color c{};
                ScriptManager::GetColor(L, 1, c);
                // Summing a field keeps the reads from being optimized away.
                sink += c.a;
            }
        });
        literal.Measure([&] {
            for (int i = 0; i < kRepeats; ++i) {
                Color c{};
                GetColorLiteral(L, 1, c);
                sink += c.a;
            }
        });
    }
    benchmark::DoNotOptimize(sink);
    lua_settop(L, 0);
    const double n = double(state.iterations()) * kRepeats;
    state.counters["interned_ns"] = 1e9 * interned.wall / n;
    state.counters["literal_ns"] = 1e9 * literal.wall / n;
    state.counters["interned_vs_literal"] = interned.wall / literal.wall;
    state.counters["cpu_interned_vs_literal"] = interned.cpu / literal.cpu;
}
BENCHMARK(BM_GetColorInternedVsLiteralKeys)->Unit(benchmark::kMicrosecond);

// Goal: the address test no slower than luaL_testudata (<= 1.05x), over a
// vector, a Symbol userdata and a table in turn.
void BM_IsVector3UserdataVsTestudata(benchmark::State& state) {
    lua_State* L = MainState();
    // The push order fixes the indices used below: vector at 1, Symbol at 2, table at 3.
    ScriptManager::PushVector3(L, Vector3(1, 2, 3));
    ScriptManager::PushSymbol(L, Symbol("name"));
    lua_newtable(L);
    benchclock::Timing address, named;
    int hits = 0;
    for (auto _ : state) {
        address.Measure([&] {
            for (int i = 0; i < kRepeats; ++i)
                hits += ScriptManager::IsVector3Userdata(L, 1 + i % 3) ? 1 : 0;
        });
        named.Measure([&] {
            // luaL_testudata looks the metatable up in the registry by name on each call and
            // returns null for a table or a userdata with another metatable.
            for (int i = 0; i < kRepeats; ++i)
                hits += luaL_testudata(L, 1 + i % 3, "Vector3") ? 1 : 0;
        });
    }
    benchmark::DoNotOptimize(hits);
    // Clears the three values from the shared state once the timing is done.
    lua_settop(L, 0);
    const double n = double(state.iterations()) * kRepeats;
    state.counters["address_ns"] = 1e9 * address.wall / n;
    state.counters["testudata_ns"] = 1e9 * named.wall / n;
    state.counters["address_vs_testudata"] = address.wall / named.wall;
    state.counters["cpu_address_vs_testudata"] = address.cpu / named.cpu;
}
BENCHMARK(BM_IsVector3UserdataVsTestudata)->Unit(benchmark::kMicrosecond);

}  // namespace scriptvalues_bench
