// The clock registry: ids from one counter, each registered clock found by
// its id until it leaves, and no clock for an id nobody registered.
#include "gameengine/core/handles/clockregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "gameengine/core/handles/handleobjectinfo.h"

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

TEST(ClockRegistry, StampSourcesTakeConsecutiveIdsAndAreFoundUntilTheyGo) {
    HandleObjectInfo nobody(ResourceAddress("nobody.prop"), nullptr, nullptr, true);
    auto first = std::make_unique<ObjCacheStampSource>();
    ObjCacheStampSource second;
    EXPECT_GE(first->mId, 1);
    EXPECT_EQ(second.mId, first->mId + 1);  // nothing registered between them
    EXPECT_EQ(first->mValue.load(), 0.0f);
    second.mValue.store(2.5f);
    float seconds = 0.0f;
    ASSERT_TRUE(ClockRegistry::Read(second.mId, &seconds));
    EXPECT_EQ(seconds, 2.5f);

    // A record finds its source by id; an id nobody has finds none.
    struct Case {
        int32_t mId;
        ObjCacheStampSource* mpExpected;
    };
    const int32_t firstId = first->mId;
    for (const Case& c : {Case{firstId, first.get()}, Case{second.mId, &second}, Case{second.mId + 1000, nullptr},
                          Case{0, nullptr}}) {
        nobody.mLoadClockId = c.mId;
        EXPECT_EQ(HandleObjectInfo::GetStampSource(&nobody), c.mpExpected) << c.mId;
    }
    EXPECT_EQ(HandleObjectInfo::GetStampSource(nullptr), nullptr);
    first.reset();
    nobody.mLoadClockId = firstId;
    EXPECT_EQ(HandleObjectInfo::GetStampSource(&nobody), nullptr);
    EXPECT_EQ(ClockRegistry::Find(firstId), nullptr);
}

}  // namespace clockregistry_test
