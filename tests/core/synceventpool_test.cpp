// SyncEventPool: slots are handed out reset, signalled and tested, and
// reused once released.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "gameengine/core/synceventpool.h"

namespace {

// Drives the event pool through its life cycle: acquire, signal, wait, reset and release, with a
// second thread as the signaller. The pool is shared by the process, so each test that checks the
// acquired count compares it with the value at its start, and the tests release what they acquire.
// Handles are plain integers that release overwrites with the invalid value, which matters
// wherever a test keeps a copy.
TEST(SyncEventPoolThreads, SlotsAreSignalledWaitedOnAndReused) {
    ASSERT_TRUE(SyncEventPool::Initialize());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    // More than a table: a second one is built on demand.
    std::vector<int32_t> slots;
    for (int i = 0; i < SyncEventPool::kEventsPerTable + 5; ++i) {
        slots.push_back(SyncEventPool::Acquire());
        ASSERT_NE(slots.back(), SyncEventPool::kInvalidSlot);
        EXPECT_FALSE(SyncEventPool::Test(slots.back()));
    }
    // A set drops duplicates, so equal sizes prove that no slot was handed out twice.
    EXPECT_EQ(std::set<int32_t>(slots.begin(), slots.end()).size(), slots.size());
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before + int32_t(slots.size()));

    const int32_t s = slots[3];
    // The signal may come before or after the wait begins; the wait must return in both cases.
    std::thread signaller([s] { SyncEventPool::Signal(s); });
    SyncEventPool::Wait(s);
    signaller.join();
    EXPECT_TRUE(SyncEventPool::Test(s));
    SyncEventPool::Reset(s);
    EXPECT_FALSE(SyncEventPool::Test(s));

    // Left signalled on purpose, so that a slot released while set is among those available to the
    // acquire below.
    SyncEventPool::Signal(s);
    for (int32_t slot : slots) {
        SyncEventPool::Release(slot);
        EXPECT_EQ(slot, SyncEventPool::kInvalidSlot);
    }
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
    // A released slot comes back reset.
    int32_t again = SyncEventPool::Acquire();
    EXPECT_FALSE(SyncEventPool::Test(again));
    SyncEventPool::Release(again);
    // Bad slots are ignored.
    SyncEventPool::Signal(-1);
    EXPECT_FALSE(SyncEventPool::Test(1 << 30));
}

TEST(SyncEventPoolThreads, TimedWaitsAnswerWhetherTheEventWasSet) {
    ASSERT_TRUE(SyncEventPool::Initialize());
    int32_t slot = SyncEventPool::Acquire();
    ASSERT_NE(slot, SyncEventPool::kInvalidSlot);
    EXPECT_FALSE(SyncEventPool::IsSet(slot));
    // Nobody has signalled yet, so this wait can only run out and answer false.
    EXPECT_FALSE(SyncEventPool::WaitTimeout(slot, 1));
    std::thread signaller([slot] { SyncEventPool::Signal(slot); });
    // The long limit is only a ceiling: the wait ends as soon as the signal arrives, and a slow
    // machine does not fail the test.
    EXPECT_TRUE(SyncEventPool::WaitTimeout(slot, 60000));
    signaller.join();
    EXPECT_TRUE(SyncEventPool::IsSet(slot));
    // Manual reset: it stays set for every later waiter.
    EXPECT_TRUE(SyncEventPool::WaitTimeout(slot, 0));
    SyncEventPool::Release(slot);
}

TEST(SyncEventPool, ADoubleReleaseLeavesTheFreeListWhole) {
    ASSERT_TRUE(SyncEventPool::Initialize());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    int32_t slot = SyncEventPool::Acquire();
    // Release overwrites the variable it is given, so a second handle is needed to try the old
    // slot number again.
    int32_t copy = slot;
    SyncEventPool::Release(slot);
    EXPECT_EQ(slot, SyncEventPool::kInvalidSlot);
    SyncEventPool::Release(slot);  // the reset handle: nothing
    SyncEventPool::Release(copy);  // a copy of a released slot: refused
    EXPECT_EQ(copy, SyncEventPool::kInvalidSlot);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
    // Had the slot gone on the free list twice, two acquires would share it.
    int32_t a = SyncEventPool::Acquire();
    int32_t b = SyncEventPool::Acquire();
    EXPECT_NE(a, b);
    SyncEventPool::Release(a);
    SyncEventPool::Release(b);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
}

TEST(SyncEventPool, AFullPoolRefusesAndRecovers) {
    ASSERT_TRUE(SyncEventPool::Initialize());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    std::vector<int32_t> slots;
    for (;;) {
        const int32_t slot = SyncEventPool::Acquire();
        if (slot == SyncEventPool::kInvalidSlot) break;
        slots.push_back(slot);
        // Bounds the loop: a pool that never refused would otherwise keep it running for ever.
        ASSERT_LE(slots.size(), size_t(SyncEventPool::kMaxTables) * size_t(SyncEventPool::kEventsPerTable));
    }
    // Slots acquired before this test also use up capacity, so they are added to the ones taken
    // here.
    EXPECT_EQ(int32_t(slots.size()) + before, SyncEventPool::kMaxTables * SyncEventPool::kEventsPerTable);
    int32_t one = slots.back();
    slots.pop_back();
    // One free slot is enough for a full pool to serve the next acquire.
    SyncEventPool::Release(one);
    int32_t again = SyncEventPool::Acquire();
    EXPECT_NE(again, SyncEventPool::kInvalidSlot);
    slots.push_back(again);
    for (int32_t& slot : slots)
        SyncEventPool::Release(slot);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
}

}  // namespace
