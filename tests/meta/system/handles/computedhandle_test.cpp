// Computed handle values: their weight (zero or not a number weighs 0, any
// other contribution 1), their blend (the held handle replaces the target
// whatever the weight), where operation 48 of a handle type builds them, and
// handles made from a resource name.
#include <gtest/gtest.h>

#include <limits>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "support/handletablefixture.h"

namespace computedhandle_test {

using Holder = ComputedValueDerived<Handle<Skeleton>>;

// Derives from HandleTableTest because these cases need a live handle table: without one a handle
// made from a name is empty and its record is null, and the reference counts below are read
// through that record.
class ComputedHandles : public HandleTableTest {
protected:
    static Handle<Skeleton> Named(const char* name) { return Handle<Skeleton>(Symbol(name)); }
};

TEST_F(ComputedHandles, WeightIsZeroOnlyForNoContribution) {
    // The two awkward rows are -0.0, which compares equal to zero and so weighs 0, and NaN, which
    // compares unequal to everything: a bare test for "not 0" would give it weight 1, while 0 is
    // expected. Sign and size do not pass through: -0.5 and infinity both weigh 1.
    const struct {
        float mContribution;
        float mWeight;
    } cases[] = {{0.0f, 0.0f},
                 {-0.0f, 0.0f},
                 {-0.5f, 1.0f},
                 {0.25f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& k : cases) {
        Holder h;
        h.mResult.mContribution = k.mContribution;
        EXPECT_EQ(h.GetWeight(), k.mWeight) << k.mContribution;
    }
    // Made fresh: two empty handles, no contribution, additive mix 1.
    Holder fresh;
    EXPECT_TRUE(fresh.mResult.mValue.IsEmpty());
    EXPECT_TRUE(fresh.mResult.mAdditiveValue.IsEmpty());
    EXPECT_EQ(fresh.mResult.mContribution, 0.0f);
    EXPECT_EQ(fresh.mResult.mAdditiveMix, 1.0f);
    EXPECT_EQ(fresh.GetValueClassDescription(), GetMetaClassDescription<Handle<Skeleton>>());
}

TEST_F(ComputedHandles, BlendingReplacesTheTargetWhateverTheWeight) {
    // Two contributions times three weights make six passes. The weight 0.0 tells most: a blend
    // that mixed by weight would leave the target alone there, yet the handle must still change.
    for (float contribution : {0.2f, 0.25f})
        for (float weight : {0.1f, 0.0f, 1.0f}) {
            Holder h;
            h.mResult.mValue = Named("held.skl");
            h.mResult.mContribution = contribution;
            Handle<Skeleton> target = Named("target.skl");
            // Kept only to compare addresses; it is not followed after the blend, when the target
            // has given up its reference to that record.
            HandleObjectInfo* old = target.GetObjectInfo();
            // Read before the blend, so that the check below is on the change (one more), whoever
            // else holds the record.
            const int32_t refs = h.mResult.mValue.GetObjectInfo()->GetRefCount();
            h.BlendInto(&target, weight);
            EXPECT_EQ(target.GetObjectInfo(), h.mResult.mValue.GetObjectInfo())
                << contribution << " " << weight;
            EXPECT_NE(target.GetObjectInfo(), old) << weight;
            // The target holds a reference of its own.
            EXPECT_EQ(h.mResult.mValue.GetObjectInfo()->GetRefCount(), refs + 1) << weight;
        }
    // An empty held handle empties the target.
    Holder empty;
    Handle<Skeleton> target = Named("target.skl");
    empty.BlendInto(&target, 1.0f);
    EXPECT_TRUE(target.IsEmpty());
}

TEST_F(ComputedHandles, OperationFortyEightBuildsInTheCallersBufferOrThePool) {
    ObjectPool* pool = ObjectPool::FindForSize(int(sizeof(Holder)));
    ASSERT_NE(pool, nullptr);
    alignas(16) unsigned char buffer[sizeof(Holder)];
    const Handle<Skeleton> hero = Named("hero.skl");
    // Both sides of the boundary: a stated size of exactly sizeof(Holder) is built in the buffer,
    // one byte less goes to the pool, although the same memory is handed over both times.
    for (int32_t size : {int32_t(sizeof(Holder)), int32_t(sizeof(Holder)) - 1}) {
        const bool fits = size == int32_t(sizeof(Holder));
        const int64_t usedBefore = pool->GetUsedBytes();
        const uint64_t blocksBefore = Memory::GetThreadAllocationCount();
        CreateComputedValueRequest request{nullptr, nullptr, buffer, size};
        Handle<Skeleton> object;
        ASSERT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<Handle<Skeleton>>(), nullptr,
                                         MetaOperation_CreateComputedValue, &request),
                  eMetaOp_Succeed);
        ASSERT_NE(request.mpValue, nullptr);
        EXPECT_EQ(static_cast<void*>(request.mpValue) == buffer, fits) << size;
        EXPECT_EQ(pool->GetUsedBytes() > usedBefore, !fits) << size;
        EXPECT_EQ(request.mpValue->GetWeight(), 0.0f);
        // The holder keeps its handle's reference until it goes.
        auto* held = static_cast<AnimatedValueResult<Handle<Skeleton>>*>(request.mpValue->GetResult());
        held->mValue = hero;
        // Counted after the assignment, so it includes the holder's reference, and releasing the
        // holder must lower it by exactly one.
        const int32_t refs = hero.GetObjectInfo()->GetRefCount();
        // kRelease_CallersMemory goes along just for the pass built in the stack buffer; the pool
        // pass frees without it, and the pool's used bytes return to their first figure either
        // way.
        request.mpValue->Release(ComputedValueBase::kRelease_Free |
                                 (fits ? ComputedValueBase::kRelease_CallersMemory : 0u));
        EXPECT_EQ(hero.GetObjectInfo()->GetRefCount(), refs - 1) << size;
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore) << size;
        // In the caller's buffer nothing is taken or freed; the pool may grow.
        if (fits) {
            EXPECT_EQ(Memory::GetThreadAllocationCount(), blocksBefore);
        }
    }
}

TEST_F(ComputedHandles, HandlesFromANameShareTheNamesEntry) {
    const Handle<Skeleton> a = Named("named.skl");
    const Handle<Skeleton> b = Named("named.skl");
    ASSERT_FALSE(a.IsEmpty());
    // Compares record pointers, so it asks for one shared record and not merely for two records
    // with equal names.
    EXPECT_EQ(a.GetObjectInfo(), b.GetObjectInfo());
    EXPECT_EQ(a.GetObjectName(), Symbol("named.skl"));
    EXPECT_EQ(a.GetTypeDescription(), GetMetaClassDescription<Skeleton>());
    EXPECT_FALSE(a.GetObjectInfo()->IsLoaded());  // nothing is loaded
}

}  // namespace computedhandle_test
