// System information: what the platform reports about the machine's
// processors to the job scheduler and the thread pools.
#pragma once

#include <cstdint>

struct PlatformSystemInfo {
    int32_t mProcessorCount = 0;
    // Used instead of the processor count when above 0; the caller presets -1.
    int32_t mProcessorCountOverride = -1;
    // Added to the processor setting of pool threads; the caller presets 0.
    int32_t mFirstProcessor = 0;
};

namespace SystemInfo {

// Fills the processor count and leaves the other fields as the caller set
// them. Until the platform object installs its own query this asks the OS
// layer.
void Get(PlatformSystemInfo* info);

using QueryFn = void (*)(PlatformSystemInfo* info);
// Null restores the OS-layer query.
void SetQuery(QueryFn query);

}  // namespace SystemInfo
