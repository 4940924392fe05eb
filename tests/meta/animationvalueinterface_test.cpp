// The animated-value interface: the key buffer a stored value takes its keys
// from, and values handed to a value that holds none.
#include "gameengine/meta/animationvalueinterface.h"

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/metahandle.h"

namespace animationvalueinterface_test {

TEST(AnimationValueInterface, TheKeyBufferHandsOutOnlyWhatFits) {
    std::vector<uint8_t> buffer(16);
    AnimationValueSerializeContext context;
    EXPECT_EQ(context.Allocate(4), nullptr);  // no buffer
    context.mpKeyBuffer = buffer.data();
    context.mCapacity = 16;
    const struct {
        int32_t mAsk;
        bool mGiven;
        int32_t mUsedAfter;
    } cases[] = {{5, true, 8}, {8, true, 16}, {1, false, 16}, {0, true, 16}, {-3, true, 16}};
    for (const auto& k : cases) {
        uint8_t* place = context.Allocate(k.mAsk);
        EXPECT_EQ(place != nullptr, k.mGiven) << k.mAsk;
        EXPECT_EQ(context.mUsed, k.mUsedAfter) << k.mAsk;
    }
    context.mUsed = 12;
    EXPECT_EQ(context.Allocate(0x7FFFFFF0), nullptr);  // no wrap past the end
    EXPECT_EQ(context.mUsed, 12);
    context.AlignUsed();
    EXPECT_EQ(context.mUsed, 32);
}

class Counted final : public AnimatedValueInterface<float> {
public:
    explicit Counted(int* deleted) : mpDeleted(deleted) { mFlags = eAnimValue_OwnedByHolder; }
    ~Counted() override { ++*mpDeleted; }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    int* mpDeleted;
};

TEST(AnimationValueInterface, AValueHandedToAPlainValueIsTakenAndDeleted) {
    int deleted = 0;
    Counted holder(&deleted);
    AnimationValueInterfaceBase* handed = new Counted(&deleted);
    EXPECT_EQ(holder.AddValue(nullptr, &handed, HandleBase(), nullptr, 0), nullptr);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(deleted, 1);  // taken from the caller, so not leaked
    AnimationValueInterfaceBase* self = &holder;
    holder.AddValue(nullptr, &self, HandleBase(), nullptr, 0);
    EXPECT_EQ(deleted, 1);  // never itself
}

}  // namespace animationvalueinterface_test
