// Computed values: their weight, their blend into a target per type, and
// where operation 48 builds them.
#include "gameengine/meta/system/animated/computedvalue.h"

#include <gtest/gtest.h>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace computedvalue_test {

// Checks how much of a computed value's stored result reaches a target, and which memory the
// create operation puts the value in. The blend cases fill mResult by hand and pass a target and a
// weight, and the amount applied is contribution times weight. The create cases go through the
// registered description, so engine types are registered before each test.
class ComputedValues : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(ComputedValues, WeightAndBlendPerType) {
    ComputedValueDerived<float> f;
    EXPECT_EQ(f.GetWeight(), 0.0f);
    f.mResult.mValue = 10.0f;
    f.mResult.mContribution = 0.3f;
    EXPECT_EQ(f.GetWeight(), 1.0f);  // any non-zero contribution weighs fully
    float target = 0.0f;
    f.BlendInto(&target, 0.5f);
    // The blend uses the real contribution, not the full weight reported above: 0 + (10 - 0) * 0.3
    // * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(target, 1.5f);

    ComputedValueDerived<Transform> t;
    t.mResult.mValue = Transform(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(10, 0, 0));
    t.mResult.mContribution = 0.2f;
    t.mResult.mRotationContribution = 0.6f;
    EXPECT_FLOAT_EQ(t.GetWeight(), 0.6f);
    Transform moved;
    t.BlendInto(&moved, 0.5f);
    EXPECT_FLOAT_EQ(moved.mTrans.x, 1.0f);  // a tenth of the way
    Quaternion expected;
    Quaternion::SlerpShortestPath(expected, Quaternion(), t.mResult.mValue.mRot, 0.3f);
    // Rotation follows its own contribution, 0.6 * 0.5 = 0.3, while the position above moved by
    // 0.2 * 0.5 = 0.1.
    EXPECT_FLOAT_EQ(moved.mRot.z, expected.z);

    // A bool can't be mixed, so it switches over once contribution times weight reaches 0.5.
    for (float w : {0.49f, 0.5f}) {
        ComputedValueDerived<bool> b;
        b.mResult.mValue = true;
        b.mResult.mContribution = 1.0f;
        bool out = false;
        b.BlendInto(&out, w);
        EXPECT_EQ(out, w >= 0.5f) << w;
    }
    ComputedValueDerived<String> s;
    s.mResult.mValue = "held";
    s.mResult.mContribution = 1.0f;
    s.BlendInto(s.GetValue(), 1.0f);  // onto itself: unchanged
    EXPECT_EQ(s.mResult.mValue, String("held"));
}

TEST_F(ComputedValues, ABufferOneByteShortGoesToThePool) {
    using Holder = ComputedValueDerived<Transform>;
    alignas(16) unsigned char buffer[sizeof(Holder)];
    for (int32_t size : {int32_t(sizeof(Holder)), int32_t(sizeof(Holder)) - 1}) {
        CreateComputedValueRequest request{nullptr, nullptr, buffer, size};
        ASSERT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<Transform>(), nullptr,
                                         MetaOperation_CreateComputedValue, &request),
                  eMetaOp_Succeed);
        ASSERT_NE(request.mpValue, nullptr);
        const bool inBuffer = static_cast<void*>(request.mpValue) == buffer;
        EXPECT_EQ(inBuffer, size == int32_t(sizeof(Holder))) << size;
        EXPECT_EQ(request.mpValue->GetWeight(), 0.0f);
        // A value built in the stack buffer must only be destroyed; the free flag is for the one
        // from the pool.
        request.mpValue->Release(inBuffer ? 0 : ComputedValueBase::kRelease_Free);
    }
}

}  // namespace computedvalue_test
