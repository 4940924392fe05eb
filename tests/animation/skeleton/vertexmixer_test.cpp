// The vertex-sample mixers: an empty mixer, one entry, equal priorities
// averaged, priority groups layered (covering groups stopping the walk, the
// running blend of flag 0x800000), paused roots, entries too weak to count,
// the additive sum and its visibility, renormalised normals, and more
// entries than the stack records hold.
#include <gtest/gtest.h>

#include <vector>

#include "animation/posetest.h"
#include "animation/vertextest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace vertexmixer_test {

using PC = PlaybackController;
using vertextest::Constant;
using vertextest::Floats;
using vertextest::Samples;
using Positions = AnimationMixer<K7PositionSample>;
using Normals = AnimationMixer<K7NormalSample>;
using Floats3 = std::vector<float>;

class VertexMixers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
    }
    void TearDown() override { mControllers.Clear(); }
    PC* Playing(float contribution, int32_t priority = 0) {
        return mControllers.Playing(contribution, priority);
    }
    template <class S>
    Constant<S>* Add(AnimationMixer<S>& mixer, PC* c, const Floats3& floats, bool additive = false,
                     float scale = 1.0f) {
        auto* v = new Constant<S>(Samples<S>(floats), additive, scale);
        AnimationValueInterfaceBase* handed = v;
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
        EXPECT_EQ(handed, nullptr);
        return v;
    }
    template <class S>
    AnimatedValueResult<S> Mix(AnimationMixer<S>& mixer, float incoming = 1.0f) {
        AnimatedValueResult<S> r;
        mixer.ComputeValue(&r, nullptr, 0.0f, &incoming);
        return r;
    }
    posetest::Controllers mControllers;
};

void ExpectFloats(const Floats3& got, const Floats3& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " at " << i;
}

TEST_F(VertexMixers, AnEmptyMixerContributesNothingAndLeavesTheSamples) {
    Positions mixer;
    AnimatedValueResult<K7PositionSample> r;
    r.mValue = Samples({1, 2, 3});
    r.mContribution = 0.5f;
    const K7VertexSampleDataBase* before = r.mValue.mpData.get();
    const float one = 1.0f;
    mixer.ComputeValue(&r, nullptr, 0.0f, &one);
    EXPECT_EQ(r.mContribution, 0.0f);
    EXPECT_EQ(r.mValue.mpData.get(), before);
    EXPECT_EQ(Floats(r.mValue), (Floats3{1, 2, 3}));
}

TEST_F(VertexMixers, OneEntryIsCopiedIntoTheResultsOwnArray) {
    Positions positions;
    Constant<K7PositionSample>* v = Add(positions, Playing(1.0f), {1, 2, 3, 4, 5, 6});
    const auto p = Mix(positions);
    EXPECT_EQ(Floats(p.mValue), (Floats3{1, 2, 3, 4, 5, 6}));
    EXPECT_NE(p.mValue.mpData.get(), v->mValue.mpData.get());
    EXPECT_FLOAT_EQ(p.mContribution, 1.0f);
    EXPECT_FLOAT_EQ(p.mAdditiveMix, 1.0f);
    EXPECT_EQ(p.mAdditiveValue.mpData, nullptr);
    EXPECT_EQ(Floats(v->mValue), (Floats3{1, 2, 3, 4, 5, 6}));  // the value's array is never written

    Normals normals;
    Add(normals, Playing(1.0f), {3, 0, 0, 0, 0, 2, 0, 0, 0});
    ExpectFloats(Floats(Mix(normals).mValue), {1, 0, 0, 0, 0, 1, 0, 0, 0}, "unit normals, a zero one kept");
    Normals zero;
    Add(zero, Playing(1.0f), {0, 0, 0, 0, 3, 4});
    ExpectFloats(Floats(Mix(zero).mValue), {0, 0, 0, 0, 0.6f, 0.8f}, "a zero normal stays zero");
}

TEST_F(VertexMixers, EqualPrioritiesAverageByContribution) {
    Positions mixer;
    Add(mixer, Playing(0.25f), {4, 0, 0});
    Add(mixer, Playing(0.75f), {0, 8, 0});
    const auto r = Mix(mixer);
    ExpectFloats(Floats(r.mValue), {1, 6, 0}, "0.25 a + 0.75 b");
    EXPECT_FLOAT_EQ(r.mContribution, 0.75f);
    // The incoming contribution scales every weight alike.
    const auto half = Mix(mixer, 0.5f);
    ExpectFloats(Floats(half.mValue), {1, 6, 0}, "halved");
    EXPECT_FLOAT_EQ(half.mContribution, 0.375f);
}

TEST_F(VertexMixers, PriorityGroupsLayer) {
    const struct {
        const char* mWhat;
        float mHigh, mLow;
        bool mSumLayers;
        Floats3 mExpected;
        float mContribution;
        bool mLowEvaluated;
    } cases[] = {
        {"a covering high group stops the walk", 1.0f, 0.5f, false, {2, 0, 0}, 1.0f, false},
        {"the high group lerps over the low by 0.5 / 1.0", 0.5f, 1.0f, false, {1, 1, 0}, 1.0f, true},
        {"the running blend: 0.5 / 1.5", 0.5f, 1.0f, true, {2.0f / 3.0f, 4.0f / 3.0f, 0}, 1.5f, true},
    };
    for (const auto& k : cases) {
        Positions mixer;
        if (k.mSumLayers) mixer.mFlags |= AnimationMixerBase::eMixer_SumLayers;
        Add(mixer, Playing(k.mHigh, 5), {2, 0, 0});
        Constant<K7PositionSample>* low = Add(mixer, Playing(k.mLow, 1), {0, 2, 0});
        const auto r = Mix(mixer);
        ExpectFloats(Floats(r.mValue), k.mExpected, k.mWhat);
        EXPECT_FLOAT_EQ(r.mContribution, k.mContribution) << k.mWhat;
        EXPECT_EQ(low->mCalls > 0, k.mLowEvaluated) << k.mWhat;
        EXPECT_FLOAT_EQ(r.mAdditiveMix, 1.0f) << k.mWhat;
    }
}

TEST_F(VertexMixers, PausedRootsAndWeakEntriesCountForNothing) {
    // A paused controller's entry with flag 0x40000 is neither evaluated nor counted.
    for (bool skip : {true, false}) {
        Positions mixer;
        if (skip) mixer.mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
        PC* paused = Playing(1.0f);
        Constant<K7PositionSample>* stopped = Add(mixer, paused, {8, 0, 0});
        Add(mixer, Playing(0.5f), {0, 4, 0});
        paused->Pause();
        const auto r = Mix(mixer);
        EXPECT_EQ(stopped->mCalls == 0, skip);
        if (skip) {
            ExpectFloats(Floats(r.mValue), {0, 4, 0}, "the playing entry alone");
            EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
        }
    }
    // Evaluated to 1e-5 or less: no part in the group's value or sum.
    for (float scale : {1e-5f, 0.0f}) {
        Positions mixer;
        Constant<K7PositionSample>* weak = Add(mixer, Playing(1.0f), {8, 0, 0}, false, scale);
        Add(mixer, Playing(0.5f), {0, 4, 0});
        const auto r = Mix(mixer);
        EXPECT_EQ(weak->mCalls, 1);
        ExpectFloats(Floats(r.mValue), {0, 4, 0}, "the weak entry left out");
        EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
    }
}

TEST_F(VertexMixers, AdditivePartsAreSummedByVisibility) {
    // At full visibility a purely additive entry's samples are shared as they are.
    {
        Positions mixer;
        Constant<K7PositionSample>* additive = Add(mixer, Playing(1.0f, 5), {1, 1, 1}, true);
        Add(mixer, Playing(1.0f, 0), {5, 0, 0});
        const auto r = Mix(mixer);
        EXPECT_EQ(r.mAdditiveValue.mpData.get(), additive->mValue.mpData.get());
        ExpectFloats(Floats(r.mValue), {5, 0, 0}, "the plain group");
        EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
        EXPECT_FLOAT_EQ(r.mAdditiveMix, 1.0f);
    }
    // A group whose controller lets half of what lies below show through:
    // the next additive part joins at 0.5, into a copy.
    {
        Positions mixer;
        PC* half = Playing(1.0f, 5);
        half->SetAdditiveMix(0.5f);
        Constant<K7PositionSample>* first = Add(mixer, half, {2, 0, 0}, true);
        Add(mixer, Playing(1.0f, 3), {0, 4, 0}, true);
        const auto r = Mix(mixer);
        ExpectFloats(Floats(r.mAdditiveValue), {2, 2, 0}, "first + 0.5 second");
        EXPECT_EQ(Floats(first->mValue), (Floats3{2, 0, 0}));
        EXPECT_FLOAT_EQ(r.mAdditiveMix, 0.5f);
        EXPECT_EQ(r.mContribution, 0.0f);  // nothing plain
    }
    // Once less than all shows through, every entry of the mixing phase joins
    // the sum, also one without an additive part: the sum becomes the
    // mixer's own array (the value's is never written) and that entry adds
    // nothing to it.
    {
        Positions mixer;
        PC* half = Playing(1.0f, 5);
        half->SetAdditiveMix(0.5f);
        Constant<K7PositionSample>* first = Add(mixer, half, {2, 0, 0}, true);
        PC* plain = Playing(1.0f, 4);
        plain->SetAdditiveMix(0.5f);
        Add(mixer, plain, {0, 4, 0});
        const auto r = Mix(mixer);
        ASSERT_NE(r.mAdditiveValue.mpData, nullptr);
        EXPECT_NE(r.mAdditiveValue.mpData.get(), first->mValue.mpData.get());
        ExpectFloats(Floats(r.mAdditiveValue), {2, 0, 0}, "the first part alone");
        ExpectFloats(Floats(r.mValue), {0, 4, 0}, "the plain entry");
        EXPECT_FLOAT_EQ(r.mAdditiveMix, 0.25f);
        EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
    }
    // Entries without additive parts alone: at full visibility the sum stays
    // none, below it the sum is an empty array of the mixer's own.
    {
        Positions mixer;
        PC* high = Playing(1.0f, 5);
        high->SetAdditiveMix(0.5f);
        Add(mixer, high, {2, 0, 0});
        PC* low = Playing(1.0f, 4);
        low->SetAdditiveMix(0.5f);
        Add(mixer, low, {0, 4, 0});
        const auto r = Mix(mixer);
        ASSERT_NE(r.mAdditiveValue.mpData, nullptr);
        EXPECT_EQ(r.mAdditiveValue.mpData->mNumVerts, 0);
    }
}

TEST_F(VertexMixers, ManyEntriesMixBeyondTheStackRecords) {
    Positions mixer;
    constexpr int32_t kEntries = 40;
    for (int32_t i = 0; i < kEntries; ++i)
        Add(mixer, Playing(1.0f / kEntries), {float(i), 1, 0});
    const auto r = Mix(mixer);
    ExpectFloats(Floats(r.mValue), {19.5f, 1, 0}, "the mean of 0 .. 39");
    EXPECT_FLOAT_EQ(r.mContribution, 1.0f / kEntries);
}

// The group averages take their buffers from the thread scratch and give
// them back when the mix ends: the mix asks the heap for two buffers fewer
// than while the scratch is lent out, when the averages come from the heap,
// and gives the same samples.
TEST_F(VertexMixers, GroupAveragesComeFromTheThreadScratch) {
    Memory::InitializeAllocators();
    Positions mixer;
    Add(mixer, Playing(0.25f, 5), {4, 0, 0});
    Add(mixer, Playing(0.25f, 5), {0, 4, 0});
    Add(mixer, Playing(0.5f, 1), {0, 0, 8});
    Add(mixer, Playing(0.5f, 1), {8, 0, 0});
    Mix(mixer);  // sorts the entries and fills the pools
    const uint32_t mark = ThreadScratch::GetMark();
    uint64_t before = Memory::GetThreadAllocationCount();
    const auto scratch = Mix(mixer);
    const uint64_t onScratch = Memory::GetThreadAllocationCount() - before;
    EXPECT_EQ(ThreadScratch::GetMark(), mark) << "all given back";

    void* loan = ThreadScratch::Acquire();
    ASSERT_NE(loan, nullptr);
    before = Memory::GetThreadAllocationCount();
    const auto heap = Mix(mixer);
    const uint64_t onHeap = Memory::GetThreadAllocationCount() - before;
    ThreadScratch::Release(loan);

    EXPECT_EQ(onHeap, onScratch + 2) << "the two group averages";
    // 0.5 of {2, 2, 0} (the high average) over {4, 0, 4} (the low one).
    ExpectFloats(Floats(scratch.mValue), {3, 1, 2}, "on the scratch");
    ExpectFloats(Floats(heap.mValue), {3, 1, 2}, "on the heap");
    EXPECT_FLOAT_EQ(scratch.mContribution, heap.mContribution);
    EXPECT_EQ(scratch.mValue.mpData->mpAllocator, K7HeapAllocator::GetDefault()) << "the result leaves the mix";
}

// A mixer as an entry value mixes inside the outer mix: its average lies
// above the outer's on the scratch and goes back when it ends, the outer's
// average, made before it, is intact when the outer layers it, and the
// inner result the outer reads is on the heap.
TEST_F(VertexMixers, ANestedMixLeavesTheOuterAveragesIntact) {
    Memory::InitializeAllocators();
    Positions outer;
    Add(outer, Playing(0.25f, 5), {4, 0, 0});
    Add(outer, Playing(0.25f, 5), {0, 4, 0});
    auto* inner = new Positions();
    inner->mFlags |= eAnimValue_OwnedByHolder;
    Add(*inner, Playing(0.5f), {0, 0, 8});
    Add(*inner, Playing(0.5f), {8, 0, 0});
    AnimationValueInterfaceBase* handed = inner;
    outer.AddValue(Playing(1.0f, 1), &handed, HandleBase(), nullptr, 0);
    ASSERT_EQ(handed, nullptr);

    const uint32_t mark = ThreadScratch::GetMark();
    const auto r = Mix(outer);
    ExpectFloats(Floats(r.mValue), {3, 1, 2}, "0.5 of the outer average over the inner one");
    EXPECT_FLOAT_EQ(r.mContribution, 0.5f);
    EXPECT_EQ(ThreadScratch::GetMark(), mark);
    const auto alone = Mix(*inner);
    ExpectFloats(Floats(alone.mValue), {4, 0, 4}, "the inner average");
    EXPECT_EQ(alone.mValue.mpData->mpAllocator, K7HeapAllocator::GetDefault());
}

}  // namespace vertexmixer_test
