// Thread scratch. Threads have no scratch buffer yet: every query answers as
// a thread without one.
#include "gameengine/core/threadscratch.h"

namespace ThreadScratch {

uint64_t GetFreeBytes() { return 0; }
void* Acquire() { return nullptr; }
void Release() {}

}  // namespace ThreadScratch
