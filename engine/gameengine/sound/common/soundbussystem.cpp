// Bus descriptions: equality of descriptions and the current bus holder.
#include "gameengine/sound/common/soundbussystem.h"

#include <new>

#include "gameengine/core/base/memory.h"
#include "platform/os/sync.h"

namespace SoundBusSystem {

// Compares bus trees by value and keeps one process-wide holder behind a lock. Setting a holder
// copies the caller's, so later changes to that object don't reach readers. A reader gets a
// counted pointer, so the holder it took outlives a swap and is freed by PtrModifyRefCount when
// the last count goes.
bool BusDescription::operator==(const BusDescription& o) const {
    if (fVolumedB != o.fVolumedB || fReverbWetLeveldB != o.fReverbWetLeveldB ||
        fLowPassFrequencyCutoff != o.fLowPassFrequencyCutoff ||
        fHighPassFrequencyCutoff != o.fHighPassFrequencyCutoff || bEnableLowPass != o.bEnableLowPass ||
        bEnableHighPass != o.bEnableHighPass || children.size() != o.children.size())
        return false;
    // The sizes matched above, so b needs no end test of its own. Comparing the values recurses,
    // so one differing leaf makes the whole trees unequal.
    for (auto a = children.begin(), b = o.children.begin(); a != children.end(); ++a, ++b)
        if (!(a->first == b->first) || !(a->second == b->second)) return false;
    return true;
}

namespace {

os::CriticalSection gHolderLock{4000};
Ptr<BusHolder> gCurrentHolder;

}  // namespace

Ptr<BusHolder> GetCurrentBusHolder() {
    os::ScopedLock hold(gHolderLock);
    return gCurrentHolder;
}

void SetCurrentBusHolder(const BusHolder* loaded) {
    Ptr<BusHolder> next;
    if (loaded) {
        void* block = Memory::Alloc(sizeof(BusHolder), alignof(BusHolder));
        // If the allocation gives null, next stays null and the current holder is cleared, as for
        // a null argument.
        if (block) next = new (block) BusHolder(*loaded);
    }
    // Declared outside the locked scope, so a last reference to the old holder is dropped, and its
    // tree destroyed, only after the lock is released.
    Ptr<BusHolder> previous;
    {
        os::ScopedLock hold(gHolderLock);
        previous = gCurrentHolder;
        gCurrentHolder = next;
    }
}

void PtrModifyRefCount(BusHolder* holder, int delta) {
    // fetch_add returns the count before the change, so delta is added again: a count of 1 with
    // delta -1 gives 0 and frees.
    if (holder->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) {
        holder->~BusHolder();
        Memory::Free(holder);
    }
}

}  // namespace SoundBusSystem
