// The save-and-load manager's count of running save operations with the save
// indicator it shows, and the two bundle handles that saves carry entries
// over from.
#include <atomic>

#include "gameengine/core/handles/handle.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "platform/os/sync.h"

namespace {

// Counted atomically (read from any thread); the indicator is the main thread's.
std::atomic<int32_t> gSaveOperations{0};
bool gbIndicatorShown = false;
SaveLoadManager::SaveIndicatorHooks gIndicator;

struct LockedBundle {
    os::CriticalSection mLock{4000};
    HandleLock<ResourceBundle> mhBundle;
};
LockedBundle gCurrentSave;
LockedBundle gPendingSave;

HandleBase Read(LockedBundle& slot) {
    os::ScopedLock lock(slot.mLock);
    return slot.mhBundle;
}

void Replace(LockedBundle& slot, const HandleBase& bundle) {
    // The old record is let go outside the slot's lock.
    HandleLock<ResourceBundle> old;
    {
        os::ScopedLock lock(slot.mLock);
        old = slot.mhBundle;
        slot.mhBundle = bundle;
    }
}

}  // namespace

void SaveLoadManager::BeginSaveOperation(bool showIndicator) {
    gSaveOperations.fetch_add(1, std::memory_order_acq_rel);
    if (!showIndicator || gbIndicatorShown || !gIndicator.mpShow) return;
    gbIndicatorShown = true;
    gIndicator.mpShow();
}

void SaveLoadManager::EndSaveOperation() {
    // An end without its beginning leaves the count at zero.
    int32_t count = gSaveOperations.load(std::memory_order_acquire);
    while (count > 0 && !gSaveOperations.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    if (count != 1 || !gbIndicatorShown) return;
    gbIndicatorShown = false;
    if (gIndicator.mpHide) gIndicator.mpHide();
}

int32_t SaveLoadManager::GetSaveOperationCount() { return gSaveOperations.load(std::memory_order_acquire); }

void SaveLoadManager::ResetSaveOperationCount() { gSaveOperations.store(0, std::memory_order_release); }

void SaveLoadManager::SetSaveIndicatorHooks(const SaveIndicatorHooks& hooks) { gIndicator = hooks; }

bool SaveLoadManager::IsSaveIndicatorShown() { return gbIndicatorShown; }

HandleBase SaveLoadManager::GetCurrentSaveBundle() { return Read(gCurrentSave); }
void SaveLoadManager::SetCurrentSaveBundle(const HandleBase& bundle) { Replace(gCurrentSave, bundle); }
HandleBase SaveLoadManager::GetPendingSaveBundle() { return Read(gPendingSave); }
void SaveLoadManager::SetPendingSaveBundle(const HandleBase& bundle) { Replace(gPendingSave, bundle); }
