// Weak pointers: WeakPointerID (the observed base), its shared
// WeakPointerSlot, and WeakPtr<T>.
#include "gameengine/core/handles/weakpointer.h"

// Threads racing to make a target's slot settle on one by compare-exchange, and the target's
// destructor nulls the slot's pointer before giving up its own share.
QV_DEFINE_CLASS_POOL(WeakPointerSlot, "WeakPointerSlot")

void WeakPointerSlot::ReleaseWeakUser() {
    // An old value of 2 means the last weak user left and the target is already gone; 3 means the
    // target still lives and keeps the record.
    if (mState.fetch_sub(2, std::memory_order_acq_rel) == 2) delete this;
}

WeakPointerSlot* WeakPointerID::GetSlot() {
    WeakPointerSlot* slot = mpSlot.load(std::memory_order_acquire);
    if (slot) return slot;
    WeakPointerSlot* made = new WeakPointerSlot;
    if (!made) return nullptr;
    made->mpObject.store(this, std::memory_order_relaxed);
    if (mpSlot.compare_exchange_strong(slot, made, std::memory_order_acq_rel)) return made;
    delete made;  // another thread made one first
    // The failed exchange loaded the winner's slot into this variable.
    return slot;
}

WeakPointerID::~WeakPointerID() {
    WeakPointerSlot* slot = mpSlot.load(std::memory_order_acquire);
    if (!slot) return;
    slot->mpObject.store(nullptr, std::memory_order_release);
    if (slot->mState.fetch_sub(1, std::memory_order_acq_rel) == 1) delete slot;
}
