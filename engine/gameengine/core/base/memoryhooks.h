// Test hooks of the engine heap.
#pragma once

namespace memory_hooks {

// While on, every heap request of the calling thread is refused, so a test
// can walk an out-of-memory path; answers the previous setting.
bool SetThreadRefusesAllocations(bool on);

}  // namespace memory_hooks
