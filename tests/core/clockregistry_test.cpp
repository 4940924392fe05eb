// The clock registry: ids from one counter, each registered clock found by
// its id until it leaves, and no clock for an id nobody registered.
#include "gameengine/core/clockregistry.h"

#include <gtest/gtest.h>

#include <atomic>

namespace clockregistry_test {

TEST(ClockRegistry, ClocksAreFoundByTheirConsecutiveIds) {
    std::atomic<float> scene{1.5f}, cache{0.25f};
    const int32_t first = ClockRegistry::Register(&scene);
    const int32_t second = ClockRegistry::Register(&cache);
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);  // nothing registered between them
    EXPECT_EQ(ClockRegistry::Find(first), &scene);
    float seconds = 0.0f;
    ASSERT_TRUE(ClockRegistry::Read(second, &seconds));
    EXPECT_EQ(seconds, 0.25f);

    // An id no clock has, and one whose clock left.
    EXPECT_EQ(ClockRegistry::Find(second + 1000), nullptr);
    EXPECT_FALSE(ClockRegistry::Read(second + 1000, &seconds));
    ClockRegistry::Unregister(first);
    EXPECT_EQ(ClockRegistry::Find(first), nullptr);
    EXPECT_EQ(ClockRegistry::Find(second), &cache);
    ClockRegistry::Unregister(second);
}

}  // namespace clockregistry_test
