// LoadingProgress: the agent set-up pass's progress under its lock.
#include "gameengine/scene/world/agents/loadingprogress.h"

#include "platform/os/sync.h"

namespace {

os::CriticalSection gLock(4000);
LoadingProgress::Values gValues;

}  // namespace

os::CriticalSection& LoadingProgress::GetLock() { return gLock; }

LoadingProgress::Values& LoadingProgress::GetValues() { return gValues; }

void LoadingProgress::Begin(int32_t total) {
    os::ScopedLock lock(gLock);
    gValues = Values();
    gValues.mTotal = total;
}

void LoadingProgress::AddDone() {
    os::ScopedLock lock(gLock);
    ++gValues.mDone;
}

LoadingProgress::Values LoadingProgress::Read() {
    os::ScopedLock lock(gLock);
    // The return value is built before the lock's destructor runs, so the four numbers belong
    // together. A caller going through GetValues gets that only while it holds the lock itself.
    return gValues;
}
