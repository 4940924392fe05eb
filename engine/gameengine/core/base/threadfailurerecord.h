// ThreadFailureRecord: what the calling thread recorded of its failed
// requests, taken (and cleared) by whoever reports the failure.
#pragma once

#include <cstdint>

#include "gameengine/core/base/memory.h"

namespace ThreadFailureRecord {

// Bytes of heap requests that failed on this thread since the last take; 0 without a record.
inline int32_t TakeCode() { return Memory::TakeFailedAllocationBytes(); }
// Bytes of device-memory requests that failed on this thread since the last take.
inline int64_t TakeValue() { return Memory::TakeFailedGpuAllocationBytes(); }

}  // namespace ThreadFailureRecord
