// SyncEventPool: events are handed out reset from blocks of eight, newest
// block first, signalled and tested, and reused once released.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "gameengine/core/jobs/synceventpool.h"

namespace {

// A fresh pool: handles name the block's place in the table and the
// event's place in the block; a released event is handed out again from its
// block before a newer block is made, and comes back reset.
TEST(SyncEventPool, AFreshPoolHandsOutEventsBlockByBlock) {
    ASSERT_EQ(SyncEventPool::GetAcquiredCount(), 0) << "nothing held, so the pool can go";
    SyncEventPool::Destroy();
    EXPECT_FALSE(SyncEventPool::Exists());
    ASSERT_TRUE(SyncEventPool::Create());
    std::vector<SyncEventPool::SyncEventHandle> held;
    for (int i = 0; i < 9; ++i)
        held.push_back(SyncEventPool::Allocate());
    struct Case {
        int mIndex;
        int32_t mBlock;
        int32_t mEvent;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{7, 0, 7}, Case{8, 1, 0}}) {
        EXPECT_EQ(SyncEventPool::BlockOf(held[c.mIndex]), c.mBlock) << c.mIndex;
        EXPECT_EQ(SyncEventPool::EventOf(held[c.mIndex]), c.mEvent) << c.mIndex;
    }
    // 0/3 released: block 1 (the newer) still has free events, so it gives one.
    SyncEventPool::Signal(held[3]);
    SyncEventPool::Release(held[3]);
    EXPECT_EQ(uint32_t(held[3]), 0xFFFFFFFFu) << "both halves 0xFFFF";
    SyncEventPool::SyncEventHandle next = SyncEventPool::Allocate();
    EXPECT_EQ(next, SyncEventPool::MakeHandle(1, 1));
    // With block 1 full, 0/3 comes back, reset.
    for (int i = 2; i < 8; ++i)
        held.push_back(SyncEventPool::Allocate());
    held.push_back(next);
    SyncEventPool::SyncEventHandle again = SyncEventPool::Allocate();
    EXPECT_EQ(again, SyncEventPool::MakeHandle(0, 3));
    EXPECT_FALSE(SyncEventPool::IsSet(again)) << "signalled before its release, reset since";
    held.push_back(again);
    SyncEventPool::SyncEventHandle released = SyncEventPool::kInvalidSlot;
    SyncEventPool::Release(released);
    EXPECT_EQ(released, SyncEventPool::kInvalidSlot);
    for (SyncEventPool::SyncEventHandle& h : held)
        SyncEventPool::Release(h);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), 0);
}

TEST(SyncEventPoolThreads, SlotsAreSignalledWaitedOnAndReused) {
    ASSERT_TRUE(SyncEventPool::Create());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    // More than a block: a second one is made on demand.
    std::vector<int32_t> slots;
    for (int i = 0; i < SyncEventPool::kEventsPerBlock + 5; ++i) {
        slots.push_back(SyncEventPool::Allocate());
        ASSERT_NE(slots.back(), SyncEventPool::kInvalidSlot);
        EXPECT_FALSE(SyncEventPool::Test(slots.back()));
    }
    EXPECT_EQ(std::set<int32_t>(slots.begin(), slots.end()).size(), slots.size());
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before + int32_t(slots.size()));

    const int32_t s = slots[3];
    std::thread signaller([s] { SyncEventPool::Signal(s); });
    SyncEventPool::Wait(s);
    signaller.join();
    EXPECT_TRUE(SyncEventPool::Test(s));
    SyncEventPool::Reset(s);
    EXPECT_FALSE(SyncEventPool::Test(s));

    SyncEventPool::Signal(s);
    for (int32_t slot : slots) {
        SyncEventPool::Release(slot);
        EXPECT_EQ(slot, SyncEventPool::kInvalidSlot);
    }
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
    // A released slot comes back reset.
    int32_t again = SyncEventPool::Allocate();
    EXPECT_FALSE(SyncEventPool::Test(again));
    SyncEventPool::Release(again);
    // Bad slots are ignored.
    SyncEventPool::Signal(-1);
    EXPECT_FALSE(SyncEventPool::Test(1 << 30));
}

TEST(SyncEventPoolThreads, TimedWaitsAnswerWhetherTheEventWasSet) {
    ASSERT_TRUE(SyncEventPool::Create());
    int32_t slot = SyncEventPool::Allocate();
    ASSERT_NE(slot, SyncEventPool::kInvalidSlot);
    EXPECT_FALSE(SyncEventPool::IsSet(slot));
    EXPECT_FALSE(SyncEventPool::WaitTimeout(slot, 1));
    std::thread signaller([slot] { SyncEventPool::Signal(slot); });
    EXPECT_TRUE(SyncEventPool::WaitTimeout(slot, 60000));
    signaller.join();
    EXPECT_TRUE(SyncEventPool::IsSet(slot));
    // Manual reset: it stays set for every later waiter.
    EXPECT_TRUE(SyncEventPool::WaitTimeout(slot, 0));
    SyncEventPool::Release(slot);
}

TEST(SyncEventPool, ADoubleReleaseLeavesTheFreeListWhole) {
    ASSERT_TRUE(SyncEventPool::Create());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    int32_t slot = SyncEventPool::Allocate();
    int32_t copy = slot;
    SyncEventPool::Release(slot);
    EXPECT_EQ(slot, SyncEventPool::kInvalidSlot);
    SyncEventPool::Release(slot);  // the reset handle: nothing
    SyncEventPool::Release(copy);  // a copy of a released slot: refused
    EXPECT_EQ(copy, SyncEventPool::kInvalidSlot);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
    // Had the slot gone on the free list twice, two acquires would share it.
    int32_t a = SyncEventPool::Allocate();
    int32_t b = SyncEventPool::Allocate();
    EXPECT_NE(a, b);
    SyncEventPool::Release(a);
    SyncEventPool::Release(b);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
}

// A signaller that read the handle before its holder released it (the last
// decrement of a job counter) may set the event after the release: the next
// holder still gets it reset, or its first wait would return at once.
TEST(SyncEventPool, ASignalThatLandsAfterTheReleaseDoesNotReachTheNextHolder) {
    ASSERT_TRUE(SyncEventPool::Create());
    int32_t slot = SyncEventPool::Allocate();
    ASSERT_NE(slot, SyncEventPool::kInvalidSlot);
    const int32_t late = slot;
    SyncEventPool::Release(slot);
    SyncEventPool::Signal(late);
    int32_t next = SyncEventPool::Allocate();
    EXPECT_EQ(next, late) << "the released event is handed out first";
    EXPECT_FALSE(SyncEventPool::Test(next));
    EXPECT_FALSE(SyncEventPool::WaitTimeout(next, 0));
    SyncEventPool::Release(next);
}

TEST(SyncEventPool, AFullPoolRefusesAndRecovers) {
    ASSERT_TRUE(SyncEventPool::Create());
    const int32_t before = SyncEventPool::GetAcquiredCount();
    std::vector<int32_t> slots;
    for (;;) {
        const int32_t slot = SyncEventPool::Allocate();
        if (slot == SyncEventPool::kInvalidSlot) break;
        slots.push_back(slot);
        ASSERT_LE(slots.size(), size_t(SyncEventPool::kMaxBlocks) * size_t(SyncEventPool::kEventsPerBlock));
    }
    EXPECT_EQ(int32_t(slots.size()) + before, SyncEventPool::kMaxBlocks * SyncEventPool::kEventsPerBlock);
    int32_t one = slots.back();
    slots.pop_back();
    SyncEventPool::Release(one);
    int32_t again = SyncEventPool::Allocate();
    EXPECT_NE(again, SyncEventPool::kInvalidSlot);
    slots.push_back(again);
    for (int32_t& slot : slots)
        SyncEventPool::Release(slot);
    EXPECT_EQ(SyncEventPool::GetAcquiredCount(), before);
}

}  // namespace
