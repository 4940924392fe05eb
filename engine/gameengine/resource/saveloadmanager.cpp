// The save-and-load manager's write count and the two bundle handles that
// saves carry entries over from.
#include <atomic>

#include "gameengine/core/handle.h"
#include "gameengine/resource/resourcebundle.h"
#include "gameengine/resource/runtimeproperties.h"
#include "platform/os/sync.h"

namespace {

// Number of writes begun and not yet ended; EndWrite keeps it from going below zero.
std::atomic<int32_t> gWriteDepth{0};

// A bundle handle with its own lock, so that work on the current save never waits for the pending
// one.
struct LockedBundle {
    os::CriticalSection mLock{4000};
    HandleLock<ResourceBundle> mhBundle;
};
LockedBundle gCurrentSave;
LockedBundle gPendingSave;

HandleBase Read(LockedBundle& slot) {
    os::ScopedLock lock(slot.mLock);
    // The returned copy is made before the lock is released, so a concurrent Replace cannot change
    // the handle halfway through.
    return slot.mhBundle;
}

void Replace(LockedBundle& slot, const HandleBase& bundle) {
    // The old record is let go outside the slot's lock.
    HandleLock<ResourceBundle> old;
    {
        os::ScopedLock lock(slot.mLock);
        // The extra handle keeps the old bundle held past the assignment below, so its release
        // happens when old goes out of scope, after the lock.
        old = slot.mhBundle;
        slot.mhBundle = bundle;
    }
}

}  // namespace

void SaveLoadManager::BeginWrite(bool) { gWriteDepth.fetch_add(1, std::memory_order_acq_rel); }

void SaveLoadManager::EndWrite() {
    // A plain subtraction could go negative on an unmatched call. The loop lowers only a positive
    // depth: at 1 it stores 0, at 0 it does nothing. A failed exchange reloads depth and tests it
    // again.
    int32_t depth = gWriteDepth.load(std::memory_order_acquire);
    while (depth > 0 && !gWriteDepth.compare_exchange_weak(depth, depth - 1, std::memory_order_acq_rel)) {
    }
}

int32_t SaveLoadManager::GetWriteDepth() { return gWriteDepth.load(std::memory_order_acquire); }

HandleBase SaveLoadManager::GetCurrentSaveBundle() { return Read(gCurrentSave); }
void SaveLoadManager::SetCurrentSaveBundle(const HandleBase& bundle) { Replace(gCurrentSave, bundle); }
HandleBase SaveLoadManager::GetPendingSaveBundle() { return Read(gPendingSave); }
void SaveLoadManager::SetPendingSaveBundle(const HandleBase& bundle) { Replace(gPendingSave, bundle); }
