// Weak pointers: a target's slot is made on first use, weak pointers read
// null once the target is gone, and the last user frees the slot.
#include "gameengine/core/handles/weakpointer.h"

#include <gtest/gtest.h>

#include <memory>

namespace weakpointer_test {
namespace {

struct Target : WeakPointerID {
    int mValue = 7;
};

int64_t SlotBytes() { return WeakPointerSlot::GetAllocationPool()->GetUsedBytes(); }

TEST(WeakPointers, ATargetWithoutWeakPointersTouchesNoPool) {
    (void)WeakPointerSlot::GetAllocationPool();
    const int64_t before = SlotBytes();
    { Target target; }
    EXPECT_EQ(SlotBytes(), before);
}

TEST(WeakPointers, ReadNullAfterTheTargetDiesAndTheLastReleaseFreesTheSlot) {
    const int64_t before = SlotBytes();
    auto target = std::make_unique<Target>();
    WeakPtr<Target> first(target.get());
    WeakPtr<Target> second = first;
    EXPECT_EQ(first.Get(), target.get());
    EXPECT_GT(SlotBytes(), before) << "one slot for the target";

    target.reset();
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_GT(SlotBytes(), before) << "the slot stays while weak pointers use it";

    first.Reset();
    EXPECT_GT(SlotBytes(), before);
    second.Reset();
    EXPECT_EQ(SlotBytes(), before);
}

TEST(WeakPointers, TheTargetFreesASlotNoWeakPointerUsesAnyMore) {
    const int64_t before = SlotBytes();
    auto target = std::make_unique<Target>();
    { WeakPtr<Target> passing(target.get()); }
    EXPECT_GT(SlotBytes(), before);
    target.reset();
    EXPECT_EQ(SlotBytes(), before);
}

}  // namespace
}  // namespace weakpointer_test
