// Process entry of the game engine.
#include <cstdio>

#include "gameengine/buildinfo.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/string.h"

int main(int, char**) {
    std::printf("gameengine %s (build %.12s, Linux x86_64)\n", BuildInfo::GetVersion(),
                BuildInfo::GetBuildId());

    Memory::InitHeap();
    Memory::InitializeAllocators();
    // A first long string brings the string pool up.
    String probe("string pool ready for long text");
    std::printf("heap: budget %llu MiB, %lld bytes in use\n",
                static_cast<unsigned long long>(Memory::GetBudget() >> 20),
                static_cast<long long>(Memory::GetAllocatedBytes()));
    std::printf("string pool: %s (%zu KiB region)\n",
                StringAllocator::IsPoolBlock(probe.c_str()) ? "up" : "overflowing to the heap",
                StringAllocator::kRegionBytes >> 10);
    std::printf("allocators: default %s, async %s\n", GetDefaultAllocator() ? "installed" : "missing",
                GetAsyncAllocator() ? "installed" : "missing");

    Memory::ShutdownAllocators();
    std::printf("shutdown complete\n");
    return 0;
}
