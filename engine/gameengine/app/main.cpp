// Process entry of the game engine.
#include <cstdio>
#include <cstring>

#include "gameengine/buildinfo.h"
#include "gameengine/core/asyncheap.h"
#include "gameengine/core/crashhandler.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/jobcallbacks.h"
#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/log.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/messagelog.h"
#include "gameengine/core/string.h"
#include "gameengine/core/synceventpool.h"
#include "gameengine/core/thread.h"
#include "gameengine/core/threadpool.h"
#include "gameengine/meta/metaclassdescription.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/resource/containerstorage.h"
#include "gameengine/resource/objcachemgr.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/cachepageallocator.h"
#include "platform/audio/audio.h"
#include "platform/gpu/log.h"

namespace {

void ProbeJob(void* ran) { *static_cast<bool*>(ran) = true; }
void ProbeDone(void* done) { *static_cast<bool*>(done) = true; }

// The device layers sit below the engine's log; their lines join it here.
void GpuLogLine(gpu::LogLevel, const char* line, void*) { EngineLog("gpu", "%s", line); }
void AudioLogLine(const char* line) {
    constexpr char kPrefix[] = "audio: ";
    if (std::strncmp(line, kPrefix, sizeof(kPrefix) - 1) == 0) line += sizeof(kPrefix) - 1;
    EngineLog("audio", "%s", line);
}

}  // namespace

int main(int, char**) {
    std::printf("gameengine %s (build %.12s, Linux x86_64)\n", BuildInfo::GetVersion(),
                BuildInfo::GetBuildId());

    gpu::SetLogHandler(&GpuLogLine, nullptr);
    audio::SetLogHandler(&AudioLogLine);
    const bool crashHandler = CrashHandler::Install();

    // Engine initialisation, in the core's order.
    Thread::ShutdownThreading();
    Memory::InitializeAllocators();
    SyncEventPool::Initialize();
    Thread::InitMainThread();
    HandleObjectTable::Initialize();
    ObjCacheMgr::Initialize();
    ThreadPool::CreateDefaultPools();
    JobScheduler::Initialize();
    JobCallbackQueues::Initialize();
    const bool asyncHeap = AsyncHeap::Create();
    CachePageAllocator::Initialize();
    Meta::RegisterEngineTypes();
    MessageLog::Create();
    // The codecs, the container chunk cache and the legacy cipher (from
    // QUORVANE_LEGACY_CIPHER or the user's Quorvane/legacy-cipher.conf),
    // then the object stream's compressed sections over the container.
    const bool containers = ContainerStorage::Initialize();

    String probe("string pool ready for long text");
    std::printf("heap: budget %llu MiB, %lld bytes in use\n",
                static_cast<unsigned long long>(Memory::GetBudget() >> 20),
                static_cast<long long>(Memory::GetAllocatedBytes()));
    std::printf("string pool: %s; async heap: %s\n",
                StringAllocator::IsPoolBlock(probe.c_str()) ? "up" : "overflowing to the heap",
                asyncHeap ? "up" : "missing");
    std::printf("main thread: %s; types described: %d; crash handler: %s\n", Thread::GetCurrentName(),
                MetaClassDescription::CountRegistered(), crashHandler ? "installed" : "missing");
    std::printf("container chunk cache: %s; legacy cipher: %s\n", containers ? "up" : "missing",
                Blowfish::FindInstance() ? "keyed" : "not configured");

    // One job and its main-thread callback, as a frame would see them.
    bool ran = false, done = false;
    JobCallbackRef callback;
    JobHandleBase job =
        JobScheduler::CreateGenericJob(&ProbeJob, &ran, eJobQueue_Default, JobPriority::Now(), 0);
    JobCallbackQueues::Register(callback, job, &ProbeDone, &done, 0);
    JobScheduler::Wait(job);
    JobCallbackQueues::Dispatch(0);
    JobScheduler* scheduler = JobScheduler::Get();
    ThreadPool* http = ThreadPool::Get(0);
    std::printf("job scheduler: %d groups of %d workers, probe job %s; thread pool \"HTTP\": %d threads\n",
                scheduler ? scheduler->GetGroupCount() : 0, scheduler ? scheduler->GetWorkersPerGroup() : 0,
                ran && done ? "done" : "failed", http ? http->GetThreadCount() : 0);
    callback.Clear();
    job.Clear();

    // Shutdown, in the core's order.
    ObjCacheMgr::Shutdown();
    HandleObjectTable::Shutdown();
    // After the objects that may still hold container views.
    ContainerStorage::Shutdown();
    JobCallbackQueues::Shutdown();
    JobScheduler::Shutdown();
    ThreadPool::DestroyDefaultPools();
    // No worker is left to hand a page back.
    CachePageAllocator::Shutdown();
    AsyncHeap::Shutdown();
    MessageLog::Destroy();
    Meta::ReleaseAll();
    Thread::ShutdownThreading();
    Memory::ShutdownAllocators();
    std::printf("shutdown complete\n");
    return 0;
}
