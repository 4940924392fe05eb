// Getters: first calls racing from several threads fill a description once,
// nested fills complete, and a filled description is returned untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "platform/os/thread.h"

namespace {

// Both counters live for the whole process and are not reset, so an expected count of 1 holds
// whichever test makes the first call and also when the tests are repeated.
std::atomic<int> gOuterFills{0};
std::atomic<int> gInnerFills{0};

struct Inner {
    float mF = 0;
};
struct Outer {
    Inner mInner;
    Vector3 mV;
};

}  // namespace

QV_META_TYPE_NAME(Inner, "struct Inner");
QV_META_TYPE_NAME(Outer, "struct Outer");

// Slow fills widen the window in which a second thread arrives.
template <>
struct MetaType<Inner> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // AddMember gets the address of this object, so static storage keeps it valid after the
        // fill returns.
        static MetaMemberDescription sF;
        gInnerFills.fetch_add(1);
        os::SleepMs(5);
        d->AddMember(&sF, "mF", 0, 0, GetMetaClassDescription<float>());
    }
};
template <>
struct MetaType<Outer> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sInner, sV;
        gOuterFills.fetch_add(1);
        os::SleepMs(20);
        // Inner's getter runs inside Outer's fill, so the first Outer call sleeps about 20 + 5 ms
        // in all while the other threads arrive.
        d->AddMember(&sInner, "mInner", offsetof(Outer, mInner), 0, GetMetaClassDescription<Inner>());
        d->AddMember(&sV, "mV", offsetof(Outer, mV), 0, GetMetaClassDescription<Vector3>());
    }
};

namespace {

// Starts `count` threads that wait on one flag, then all call `work`.
template <class Work>
void RaceOn(int count, Work work) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it; the flag and the work may go by
    // reference since the joins below come before they end.
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            work(i);
        });
    // The release store pairs with the acquire load in the waiting loop and frees the started
    // threads together.
    go.store(true, std::memory_order_release);
    for (std::thread& t : threads)
        t.join();
}

TEST(MetaGetterThreads, RacingFirstCallsFillOnceAndSeeACompleteDescription) {
    constexpr int kThreads = 8;
    // Each thread writes just its own slot, and the slots are read after the joins, so no lock is
    // needed.
    MetaClassDescription* seen[kThreads] = {};
    RaceOn(kThreads, [&](int i) {
        MetaClassDescription* d = GetMetaClassDescription<Outer>();
        // Whoever returns sees every member and its type.
        EXPECT_TRUE(d->IsRegistered());
        MetaMemberDescription* inner = d->GetMemberDescription("mInner");
        EXPECT_NE(inner, nullptr);
        // EXPECT_NE does not end the call, so this check keeps a missing member from being
        // dereferenced.
        if (inner) {
            EXPECT_TRUE(inner->mMemberType->IsRegistered());
            EXPECT_NE(inner->mMemberType->GetMemberDescription("mF"), nullptr);
        }
        seen[i] = d;
    });
    EXPECT_EQ(gOuterFills.load(), 1);
    EXPECT_EQ(gInnerFills.load(), 1);
    for (MetaClassDescription* d : seen)
        EXPECT_EQ(d, GetMetaClassDescription<Outer>());
    EXPECT_EQ(GetMetaClassDescription<Outer>()->mInitGuard.load(), 0);
}

TEST(MetaGetterThreads, TwoThreadsRaceOneGetter) {
    RaceOn(2, [](int) { GetMetaClassDescription<Inner>(); });
    EXPECT_EQ(gInnerFills.load(), 1);
    // The type is registered as "struct Inner" but found by "Inner", so the keyword is not part of
    // the lookup symbol.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Inner")), GetMetaClassDescription<Inner>());
}

}  // namespace

namespace {
struct SelfReferring {
    int32_t mValue = 0;
};
}  // namespace

QV_META_TYPE_NAME(SelfReferring, "struct SelfReferring");

// Asks for its own description while it is being filled.
template <>
struct MetaType<SelfReferring> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        // This call comes from the thread that is doing the fill, so it has to hand back the
        // unfinished description at once; waiting for the fill to end would hang.
        MetaClassDescription* self = GetMetaClassDescription<SelfReferring>();
        d->AddMember(&sValue, "mSelf", 0, 0, self);
    }
};

namespace {

TEST(MetaGetter, ADescriptionThatNeedsItselfDoesNotWaitForItself) {
    MetaClassDescription* d = GetMetaClassDescription<SelfReferring>();
    EXPECT_TRUE(d->IsRegistered());
    EXPECT_EQ(d->GetMemberDescription("mSelf")->mMemberType, d);
    EXPECT_EQ(d->mInitGuard.load(), 0);
}

}  // namespace
