// JobCounter: counts over an event slot of the SyncEventPool.
#include "gameengine/core/jobs/jobcounter.h"

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "platform/os/thread.h"

JobCounter::JobCounter() : mEventSlot(SyncEventPool::Allocate()) {
    if (mEventSlot != SyncEventPool::kInvalidSlot) SyncEventPool::Signal(mEventSlot);
}

JobCounter::~JobCounter() { ReleaseResources(); }

void JobCounter::Increment() {
    if (mOutstanding.fetch_add(1, std::memory_order_acq_rel) == 0 &&
        mEventSlot != SyncEventPool::kInvalidSlot)
        SyncEventPool::Reset(mEventSlot);
}

void JobCounter::Decrement(bool ok) {
    if (!ok) mFailures.fetch_add(1, std::memory_order_acq_rel);
    // The slot is read before the count can reach 0: from then on the waiter
    // may release the counter's resources (and the counter itself).
    const int32_t slot = mEventSlot;
    if (mOutstanding.fetch_sub(1, std::memory_order_acq_rel) == 1 && slot != SyncEventPool::kInvalidSlot)
        SyncEventPool::Signal(slot);
}

void JobCounter::AddFailure() { mFailures.fetch_add(1, std::memory_order_acq_rel); }

int32_t JobCounter::Poll() {
    const bool set =
        mEventSlot == SyncEventPool::kInvalidSlot ? GetOutstanding() <= 0 : SyncEventPool::Test(mEventSlot);
    if (!set) return 0;
    return GetFailures() > 0 ? -1 : 1;
}

bool JobCounter::WaitAll() {
    JobScheduler::MainThreadServiceScope serving;
    // An increment from 0 racing the last decrement can leave the event set
    // with units outstanding, hence the loop on the count.
    for (int32_t i = 0; GetOutstanding() > 0; ++i) {
        if (mEventSlot != SyncEventPool::kInvalidSlot) SyncEventPool::Wait(mEventSlot);
        if (GetOutstanding() > 0) os::SleepMs(i < 10 ? 0 : 1);
    }
    // The last decrement takes the count to 0 before it signals the event:
    // the caller may release the slot once this returns, so the signal is
    // waited for (briefly: the event was reset when the count left 0), or it
    // would land on a slot handed to someone else.
    if (mEventSlot != SyncEventPool::kInvalidSlot) SyncEventPool::WaitTimeout(mEventSlot, 100);
    return GetFailures() == 0;
}

bool JobCounter::WaitAndRelease() {
    const bool ok = WaitAll();
    ReleaseResources();
    return ok;
}

void* JobCounter::AllocBlock(size_t size, size_t alignment) {
    return AsyncHeap::AllocInList(&mBlocks, size, alignment);
}

void JobCounter::ReleaseResources() {
    if (mEventSlot != SyncEventPool::kInvalidSlot) {
        SyncEventPool::Release(mEventSlot);
        mEventSlot = SyncEventPool::kInvalidSlot;
    }
    if (mBlocks.count) AsyncHeap::FreeList(&mBlocks);
}
