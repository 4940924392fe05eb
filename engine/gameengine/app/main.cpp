// Process entry of the game engine.
#include <cstdio>

#include "gameengine/buildinfo.h"
#include "gameengine/core/asyncheap.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/string.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metaregistration.h"

int main(int, char**) {
    std::printf("gameengine %s (build %.12s, Linux x86_64)\n", BuildInfo::GetVersion(),
                BuildInfo::GetBuildId());

    // Engine initialisation, in the core's order.
    Thread::ShutdownThreading();
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    const bool asyncHeap = AsyncHeap::Create();
    Meta::RegisterEngineTypes();

    String probe("string pool ready for long text");
    std::printf("heap: budget %llu MiB, %lld bytes in use\n",
                static_cast<unsigned long long>(Memory::GetBudget() >> 20),
                static_cast<long long>(Memory::GetAllocatedBytes()));
    std::printf("string pool: %s; async heap: %s\n",
                StringAllocator::IsPoolBlock(probe.c_str()) ? "up" : "overflowing to the heap",
                asyncHeap ? "up" : "missing");
    std::printf("main thread: %s; types described: %d\n", Thread::GetCurrentName(),
                MetaClassDescription::CountRegistered());

    // Shutdown, in reverse.
    Meta::ReleaseAll();
    AsyncHeap::Shutdown();
    Thread::ShutdownThreading();
    Memory::ShutdownAllocators();
    std::printf("shutdown complete\n");
    return 0;
}
