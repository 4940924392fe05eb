// Script files: libFuzzer target for the loader's form check, decipher and
// text-mode load (with its rich errors) over arbitrary file bytes. Built and
// run by scripts/fuzz.sh; the seeds in tests/data/script/fuzz were stored
// by qvscript-build with the test key.
#include <lua.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/script/memory/luaallocator.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "stream/testcipher.h"

namespace {

lua_State* State() {
    static lua_State* const L = [] {
        Memory::InitializeAllocators();
        Blowfish::Initialize(containertest::TestCipherConfig());
        LuaMemoryPool::Get().Create();
        return lua_newstate(&LuaAllocator::Realloc, nullptr);
    }();
    return L;
}

// A short path, and one long enough that the chunk name is cut.
const std::string kPaths[2] = {"fuzz.lua", std::string(150, 'f') + "/fuzz.lua"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    if (!L) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const std::string& path = kPaths[size & 1];
    const int status = ScriptManager::LoadScriptBytes(L, bytes.data(), bytes.size(), path.c_str(), false);
    // A loaded chunk or one error value, nothing else.
    if (lua_gettop(L) != 1) __builtin_trap();
    if (status == LUA_OK && !lua_isfunction(L, -1)) __builtin_trap();
    if (status != LUA_OK) {
        String message, file;
        int line = 0;
        if (ScriptManager::GetRichError(L, -1, &message, &file, &line) && file.c_str()[0] != '@')
            __builtin_trap();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
