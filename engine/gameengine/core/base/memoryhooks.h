// Test hooks of the engine heap.
#pragma once

#include <cstddef>

namespace memory_hooks {

// While on, every heap request of the calling thread is refused, so a test
// can walk an out-of-memory path; answers the previous setting.
// Test double's entry: the engine never calls this; tests walk an out-of-memory path.
bool SetThreadRefusesAllocations(bool on);

// Test double's entry: while set, every heap request of the calling thread of
// at least that many bytes is refused (SIZE_MAX refuses none), so a test can
// deny one large block and grant the small ones; answers the previous bound.
size_t SetThreadRefusesAllocationsFrom(size_t bytes);

}  // namespace memory_hooks
