// LuaMemoryPool: the region's creation and release.
#include "gameengine/script/memory/luamemorypool.h"

#include "gameengine/core/base/memory.h"
#include "gameengine/script/base/scriptlog.h"

// Takes one 10 MiB region from the engine heap and gives its bounds to the TLSF pool; the region
// pointer alone records whether the pool exists.
constinit LuaMemoryPool LuaMemoryPool::sPool;

bool LuaMemoryPool::Create() {
    if (mpRegion) return true;
    void* region = Memory::Alloc(kRegionBytes, kRegionAlignment);
    if (!region) {
        ScriptLog("LuaMemoryPool: the heap cannot give the %zu-byte region", kRegionBytes);
        return false;
    }
    mpRegion = region;
    mPool.Init(-1, region, static_cast<char*>(region) + kRegionBytes);
    return true;
}

void LuaMemoryPool::Destroy() {
    if (!mpRegion) return;
    // The pool lets go of the region first, so it never refers to freed memory.
    mPool = TlsfPool();
    Memory::Free(mpRegion);
    mpRegion = nullptr;
}
