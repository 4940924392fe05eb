// Lua values as JSON: libFuzzer target for the reader over arbitrary text.
// What it reads must come back through the writer as JSON it reads again,
// and a refusal leaves an error text. Built and run by scripts/fuzz.sh from
// the seeds in tests/data/script/fuzzjson.
#include <lua.h>

#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/script/runtime/values/httpjson.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

lua_State* State() {
    static lua_State* const L = [] {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        ScriptManager::StateInitialize(false, false);
        return ScriptManager::GetState();
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    if (!L) return 0;
    lua_settop(L, 0);
    HttpJson reader(L);
    if (!reader.ParseToLua(reinterpret_cast<const char*>(data), size)) {
        if (reader.GetError().empty()) __builtin_trap();
    } else {
        // One value, which the writer turns into JSON the reader takes again.
        if (lua_gettop(L) != 1) __builtin_trap();
        HttpJson writer;
        const String text = writer.ToJson(L, 1);
        if (text.empty()) __builtin_trap();
        HttpJson again(L);
        if (!again.ParseToLua(text)) __builtin_trap();
        if (lua_gettop(L) != 2) __builtin_trap();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
