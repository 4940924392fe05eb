// System information: the processor query, replaceable by the platform object.
#include "gameengine/core/jobs/systeminfo.h"

#include <atomic>

#include "platform/os/thread.h"

namespace {

void QueryOs(PlatformSystemInfo* info) { info->mProcessorCount = os::GetProcessorCount(); }

std::atomic<SystemInfo::QueryFn> gQuery{&QueryOs};

}  // namespace

void SystemInfo::Get(PlatformSystemInfo* info) {
    if (info) gQuery.load(std::memory_order_acquire)(info);
}

void SystemInfo::SetQuery(QueryFn query) {
    gQuery.store(query ? query : &QueryOs, std::memory_order_release);
}
