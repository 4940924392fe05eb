// The skeleton-pose mixer: gathering per-bone tracks, refusing other
// values, transition remapping by resource group, layers (averaged, hiding,
// combined), additive passes and mix weights, paused roots; and the two
// layer kernels against a per-bone reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/posemixer.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace posemixer_test {

using namespace posetest;

// A whole-pose value writing one transform at every bone with the weights
// it is given, recording whether its controller had additive-visible set.
class Probe final : public AnimationValueInterfaceBase {
public:
    // The default bone count exceeds the skeletons built here, so the probe covers them whole; a
    // smaller count leaves the bones from that index on undriven. OwnedByHolder passes the
    // deletion to the mixer, which is why the tests create probes with new and never delete them.
    Probe(Transform value, bool additive, int32_t bones = 1 << 20) : mValue(value), mBones(bones) {
        mFlags = eAnimValue_OwnedByHolder | (additive ? eAnimValue_Additive : 0u);
        SetType(8);
    }
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<SkeletonPose>(); }
    // Besides the pose it leaves a trace: the call count shows whether the mixer evaluated it at
    // all, and the visible flag is sampled during the call because it can change on the controller
    // afterwards. The controller is dereferenced, so it must not be null.
    void ComputeValue(void* out, PlaybackController* c, float, const float* weights) override {
        auto* r = static_cast<SkeletonPoseResult*>(out);
        ++mCalls;
        mbSawVisible = c->TestFlags(PC::eAdditiveVisible);
        float sum = 0.0f;
        for (int32_t b = 0; b < std::min(r->mBoneCount, mBones); ++b) {
            // An additive pose writes transforms alone, and only if the result has rows for them.
            // It claims no contributions and reports a coverage of 0, leaving its weight to the
            // mixer.
            if (mFlags & eAnimValue_Additive) {
                if (r->mpAdditiveTransforms) TransformSoA4::Set(r->mpAdditiveTransforms, b, mValue);
                continue;
            }
            TransformSoA4::Set(r->mpTransforms, b, mValue);
            // The contribution is the weight asked for, 0 included, and the sum of them then
            // decides the coverage.
            r->mpContributions[b] = BoneMaskAt(weights, b);
            sum += r->mpContributions[b];
        }
        if (mFlags & eAnimValue_Additive)
            r->mCoverage = 0;
        else
            r->SetCoverageFromSum(sum);
    }
    Transform mValue;
    int32_t mBones;
    int mCalls = 0;
    bool mbSawVisible = false;
};

class PoseMixer : public ::testing::Test {
protected:
    void SetUp() override { SetUpPoseTypes(); }
    template <class V>
    V* Add(SkeletonPoseMixer& mixer, PC* c, V* v, const HandleBase& map = HandleBase()) {
        // AddValue takes the pointer by address and clears it, also when it refuses the value. The
        // pointer returned is for looking at the value while the mixer lives; for a refused value
        // it already dangles and must not be used.
        AnimationValueInterfaceBase* handed = v;
        mixer.AddValue(c, &handed, map, nullptr, 0);
        EXPECT_EQ(handed, nullptr);
        return v;
    }
    Controllers mControllers;
};

TEST_F(PoseMixer, TheMakerAnswersSkeletonPose) {
    CreateAnimMixerRequest r;
    // No object is passed: the class description alone selects the maker, which answers through
    // the request. The mixer then belongs to the caller, who deletes it.
    ASSERT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<SkeletonPose>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &r),
              eMetaOp_Succeed);
    ASSERT_NE(r.mpMixer, nullptr);
    EXPECT_EQ(r.mpMixer->GetValueClass(), GetMetaClassDescription<SkeletonPose>());
    EXPECT_EQ(r.mpMixer->GetOwnDescription(), GetMetaClassDescription<AnimationMixer<SkeletonPose>>());
    delete r.mpMixer;
}

// The mixer's description makes an empty skeleton-pose mixer from the
// mixers' pool and deletes it back there; it never copies one; a cast from
// its base part finds the mixer itself.
TEST_F(PoseMixer, TheMixersDescriptionMakesAndDeletesMixers) {
    MetaClassDescription* d = GetMetaClassDescription<AnimationMixer<SkeletonPose>>();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    ASSERT_NE(d->mTypeFunctions->CastToConcreteObject, nullptr);
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    auto* mixer = static_cast<AnimationMixer<SkeletonPose>*>(made);
    EXPECT_EQ(mixer->GetValueClass(), GetMetaClassDescription<SkeletonPose>());
    EXPECT_EQ(mixer->GetActiveValues().GetHead(), nullptr);
    EXPECT_EQ(mixer->GetInactiveValues().GetHead(), nullptr);
    void* object = made;
    MetaClassDescription* concrete = nullptr;
    // concrete starts null, so the call itself has to fill it in, and object must come back
    // unchanged because made already is the whole mixer.
    d->mTypeFunctions->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(object, made);
    EXPECT_EQ(concrete, d);
    d->Delete(made);
}

TEST_F(PoseMixer, TracksGatherPerControllerAndAdditiveState) {
    SkeletonPoseMixer mixer;
    mixer.mName = Symbol("SkeletonPose");
    PC* a = mControllers.Playing();
    PC* b = mControllers.Playing();
    // Tracks gather by controller and additive state: j0 and j1 of a share one compound, the
    // additive j2 gets another, and b's track a third. Four tracks therefore end in three
    // compounds.
    Add(mixer, a, new Track("j0", At(1)));
    Add(mixer, a, new Track("j1", At(2)));
    Add(mixer, a, new Track("j2", At(3), true));
    Add(mixer, b, new Track("j0", At(4)));
    // Another class is refused and, handed over owned, deleted.
    auto* other = new SingleVector3Value();
    // The flag obliges the mixer to delete the value even though it refuses it, so the test must
    // not touch other after Add returns.
    other->mFlags |= eAnimValue_OwnedByHolder;
    Add(mixer, a, other);
    mixer.SortValues();
    int compounds = 0;
    // An entry may sit in either list, so both are walked. The cast check also covers the refused
    // vector value, which would show up here as an entry that is no compound.
    for (const auto* list : {&mixer.GetActiveValues(), &mixer.GetInactiveValues()})
        for (AnimationMixerValueInfo* e = list->GetHead(); e;
             e = LinkedList<AnimationMixerValueInfo, 0>::Next(e)) {
            auto* c = dynamic_cast<SkeletonPoseCompoundValue*>(e->mpValue);
            ASSERT_NE(c, nullptr);
            ++compounds;
            EXPECT_EQ(c->mName, Symbol("SkeletonPose"));
            EXPECT_EQ(c->GetType(), 8);
            EXPECT_TRUE(c->mFlags & eAnimValue_OwnedByHolder);
            EXPECT_EQ(e->mpWeight, GetFullWeightTable());
            if (e->mpController.get() == a && !(c->mFlags & eAnimValue_Additive)) {
                EXPECT_EQ(c->GetEntries().GetSize(), 2);
            }
        }
    EXPECT_EQ(compounds, 3);
}

// A whole-pose value of the same controller and state is no compound:
// the tracks pass it over and gather in a compound of their own, which a
// later track of that controller finds again.
TEST_F(PoseMixer, TracksPassOverAWholePoseOfTheirController) {
    SkeletonPoseMixer mixer;
    PC* a = mControllers.Playing();
    // Added before the tracks, so that it is already filed under this controller when they look
    // for a compound.
    Probe* pose = Add(mixer, a, new Probe(At(9), false));
    Add(mixer, a, new Track("j0", At(1)));
    Add(mixer, a, new Track("j1", At(2)));
    // Without a filter the search can stop at the whole pose, which matches controller and state
    // as well. The filter below is what tells a compound from it; the static cast further down
    // relies on that.
    AnimationMixerValueInfo* found = mixer.FindEntry(a, false, false);
    ASSERT_NE(found, nullptr);
    AnimationMixerValueInfo* compound = mixer.FindEntry(
        a, false, false, [](const AnimationValueInterfaceBase* v) {
            return dynamic_cast<const SkeletonPoseCompoundValue*>(v) != nullptr;
        });
    ASSERT_NE(compound, nullptr);
    EXPECT_NE(compound->mpValue, pose);
    EXPECT_EQ(static_cast<SkeletonPoseCompoundValue*>(compound->mpValue)->GetEntries().GetSize(), 2);
    int entries = 0;
    for (const auto* list : {&mixer.GetActiveValues(), &mixer.GetInactiveValues()})
        for (AnimationMixerValueInfo* e = list->GetHead(); e; e = LinkedList<AnimationMixerValueInfo, 0>::Next(e))
            ++entries;
    // One entry is the whole pose and one the compound: the second track joined the first instead
    // of opening a third entry.
    EXPECT_EQ(entries, 2);
    // The same controller with either flag turned on: no such entry was added, and the search must
    // not fall back to a near match.
    EXPECT_EQ(mixer.FindEntry(a, true, false), nullptr);
    EXPECT_EQ(mixer.FindEntry(a, false, true), nullptr);
}

TEST_F(PoseMixer, RemappersStayInsideZeroToOne) {
    // A curve with one sample is constant, so the input 0.3 does not matter and the limits of
    // Remap are tested alone.
    auto curve = [](float value) {
        TransitionRemapper r;
        KeyframedValue<float>::Sample s;
        s.mValue = value;
        r.mRemapKeys.mSamples.PushBack(s);
        return r;
    };
    EXPECT_EQ(curve(0.5f).Remap(0.3f), 0.5f);
    // Values beyond the ends are cut to 1 and 0, since a blend weight outside that range would
    // overshoot the poses it blends.
    EXPECT_EQ(curve(3.0f).Remap(0.3f), 1.0f);
    EXPECT_EQ(curve(-1.0f).Remap(0.3f), 0.0f);
    // A NaN curve remaps to nothing.
    EXPECT_EQ(curve(std::nanf("")).Remap(0.3f), 0.0f);
}

TEST_F(PoseMixer, TransitionMapsRemapByGroupMembership) {
    auto skeleton = Chain(4);
    // The memberships set up four cases: a full member, one with a small share, a member of two
    // groups and, in bone 3, a member of none.
    skeleton->mEntries[0].mResourceGroupMembership[Symbol("Arms")] = 1.0f;
    skeleton->mEntries[1].mResourceGroupMembership[Symbol("Arms")] = 0.25f;
    skeleton->mEntries[2].mResourceGroupMembership[Symbol("Arms")] = 0.6f;
    skeleton->mEntries[2].mResourceGroupMembership[Symbol("Legs")] = 0.5f;
    TransitionMap map;
    auto curve = [](float value) {
        TransitionRemapper r;
        KeyframedValue<float>::Sample s;
        s.mValue = value;
        r.mRemapKeys.mSamples.PushBack(s);
        return r;
    };
    // j2 belongs to both groups. It follows Legs, which carries the higher number, and gets 0.75,
    // although its share in Arms is larger (0.6 against 0.5).
    map.mTransitionRemappers[Symbol("Arms")] = {1, curve(1.0f)};
    map.mTransitionRemappers[Symbol("Legs")] = {2, curve(0.75f)};
    HandleBase handle;
    // The handle refers to the local map, which is declared first and so outlives the handle and
    // the mixers made in the loop.
    HandleObjectTable::CreateInfo(handle, Symbol("test.tmap"), &map, GetMetaClassDescription<TransitionMap>(),
                                  false);
    // At contribution 0.5, j0 takes 1.0 from the Arms curve. j1 keeps 0.5: its share of 0.25 is
    // ignored, where scaling by it would give 0.625. j3 is in no group and keeps 0.5 too.
    // Contributions 0 and 1 pass unchanged, although the constant curves would say 1.0 or 0.75.
    struct Case {
        float contribution;
        float weights[4];
    } cases[] = {{0.5f, {1.0f, 0.5f, 0.75f, 0.5f}}, {1.0f, {1, 1, 1, 1}}, {0.0f, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SkeletonPoseMixer mixer;
        Add(mixer, mControllers.Playing(c.contribution),
            Keyed({"j0", "j1", "j2", "j3"}, {Key(0, {{At(1), 2}, {At(1), 2}, {At(1), 2}, {At(1), 2}})}),
            handle);
        Pose pose(skeleton.get());
        mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
        for (int32_t b = 0; b < 4; ++b)
            EXPECT_FLOAT_EQ(pose.Weight(b), c.weights[b]) << c.contribution << " bone " << b;
    }
}

TEST_F(PoseMixer, EqualPrioritiesAverage) {
    auto skeleton = Chain(4);
    SkeletonPoseMixer mixer;
    Add(mixer, mControllers.Playing(), new Probe(At(2, TurnZ(1.0f)), false));
    // (0, 0, 0, -1) is the identity with its sign reversed. Added as it stands it would work
    // against the other rotation instead of averaging with it, so the mixer has to align the signs
    // first.
    Add(mixer, mControllers.Playing(), new Probe(At(4, Quaternion(0, 0, 0, -1)), false));
    Pose pose(skeleton.get());
    mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
    const Transform got = pose.Bone(1);
    EXPECT_FLOAT_EQ(got.mTrans.x, 3.0f);
    // Hemisphere-aligned halves, summed without normalising.
    const Quaternion expected = TurnZ(1.0f) * 0.5f + Quaternion() * 0.5f;
    // Which pose comes first can decide the sign of the sum, and q and -q are the same rotation,
    // so the result is brought to a positive w before it is compared.
    const float sign = got.mRot.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(got.mRot.z * sign, expected.z, 1e-6f);
    EXPECT_NEAR(got.mRot.w * sign, expected.w, 1e-6f);
    EXPECT_EQ(pose.mResult.mCoverage, 1);
    EXPECT_FLOAT_EQ(pose.Weight(3), 1.0f);
}

TEST_F(PoseMixer, SkeletonsPastTheSharedTableReadOwnWeights) {
    // 600 bones: more than the 512 of the all-ones table.
    auto skeleton = Chain(600);
    SkeletonPoseMixer mixer;
    Probe* a = Add(mixer, mControllers.Playing(), new Probe(At(2), false));
    // An entry's own mask, one weight per bone: without a bone index map it
    // is read as it is, past the shared table's end too.
    const std::vector<float> quarter(600, 0.25f);
    auto* weighted = new Probe(At(6), false);
    AnimationValueInterfaceBase* handed = weighted;
    // The entry reads the caller's weights, so quarter has to stay alive through ComputeValue. The
    // count passed equals the bone count, which lets bones 512 to 599 find a weight of their own.
    mixer.AddValue(mControllers.Playing(), &handed, HandleBase(), quarter.data(), 600);
    ASSERT_EQ(handed, nullptr);
    Pose pose(skeleton.get());
    ASSERT_EQ(pose.mResult.mBoneCount, 600);
    mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
    EXPECT_EQ(a->mCalls, 1);
    EXPECT_EQ(weighted->mCalls, 1);
    // Weights 1 and 0.25 averaged: (2 + 0.25 * 6) / 1.25.
    for (int32_t b : {0, 511, 512, 599}) {
        EXPECT_NEAR(pose.Bone(b).mTrans.x, 2.8f, 1e-5f) << b;
        // The layer's contribution is the largest of its members and not their sum: max(1, 0.25) =
        // 1.
        EXPECT_FLOAT_EQ(pose.Weight(b), 1.0f) << b;
    }
}

// An entry's bone mask for a skeleton: the shared table as it is; the
// entry's own mask while the skeleton has no bone index map; else the mask
// reordered through the map, its length the entries rounded up to 4 with
// the padding 0, kept for the skeleton's serial and rebuilt when it changes.
TEST_F(PoseMixer, AnEntrysBoneMaskIsReorderedThroughTheSkeletonsBoneMap) {
    Skeleton skeleton;
    ASSERT_TRUE(skeleton.mEntries.SetSize(5));
    // Five weights padded with zeros to 8, the length a mask must have once the skeleton's 5
    // entries are rounded up to a multiple of 4.
    const float mask[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.0f, 0.0f, 0.0f};
    AnimationMixerValueInfo entry;
    entry.mpWeight = GetFullWeightTable();
    EXPECT_EQ(entry.GetBoneMask(&skeleton), GetFullWeightTable());
    // An all-ones table reads the same in any order, so even a reversing map gives no reason to
    // copy it.
    skeleton.SetBoneIndexMap({4, 3, 2, 1, 0});
    EXPECT_EQ(entry.GetBoneMask(&skeleton), GetFullWeightTable()) << "the shared table is never reordered";

    entry.mpWeight = mask;
    Skeleton unmapped;
    EXPECT_EQ(entry.GetBoneMask(&unmapped), mask) << "no bone index map: the entry's own mask";
    EXPECT_EQ(entry.mpCachedMask, nullptr);

    const float* reordered = entry.GetBoneMask(&skeleton);
    ASSERT_NE(reordered, mask);
    ASSERT_NE(reordered, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reordered) % 32, 0u);
    // Bone b reads mask[map[b]], so the reversing map turns 0.1 to 0.5 into 0.5 to 0.1.
    const float expected[8] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f, 0.0f};
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_EQ(reordered[b], expected[b]) << b;
    EXPECT_EQ(entry.mCachedMaskSerial, skeleton.mSerial);
    EXPECT_EQ(entry.GetBoneMask(&skeleton), reordered) << "the same serial keeps the cache";

    const int32_t before = skeleton.mSerial;
    // A map may name one source twice and may be shorter than the skeleton: bones 0 and 1 both
    // read mask[1] = 0.2, and bones 2 to 4, past the map's end, get 0.
    skeleton.SetBoneIndexMap({1, 1});
    ASSERT_NE(skeleton.mSerial, before) << "a new map takes a new serial";
    // The earlier pointer, reordered, must not be read from here on, since the rebuild may write
    // over its memory or release it.
    const float* rebuilt = entry.GetBoneMask(&skeleton);
    EXPECT_EQ(entry.mCachedMaskSerial, skeleton.mSerial);
    const float again[8] = {0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t b = 0; b < 8; ++b)
        EXPECT_EQ(rebuilt[b], again[b]) << b;
}

// A value added with a per-bone mask (a chore's resource groups) is mixed
// with each bone's own weight, not the first bone's everywhere.
TEST_F(PoseMixer, AnEntrysMaskWeighsEachBoneByItsOwnWeight) {
    auto skeleton = Chain(4);
    SkeletonPoseMixer mixer;
    const float mask[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    auto* masked = new Probe(At(2), false);
    AnimationValueInterfaceBase* handed = masked;
    mixer.AddValue(mControllers.Playing(), &handed, HandleBase(), mask, 4);
    ASSERT_EQ(handed, nullptr);
    Pose pose(skeleton.get());
    mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
    ASSERT_EQ(masked->mCalls, 1);
    // With a single entry at full contribution, what comes out is the mask itself. Taking mask[0]
    // for the whole pose would report 1 at all four bones.
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_FLOAT_EQ(pose.Weight(b), mask[b]) << b;
}

TEST_F(PoseMixer, LayersHideOrBlendByWeight) {
    auto skeleton = Chain(4);
    {
        SkeletonPoseMixer mixer;
        Add(mixer, mControllers.Playing(1.0f, 2), new Probe(At(5), false));
        // The layer above is at full weight on all bones, so nothing of this one could show. The
        // call count proves that it is not even evaluated, which the position alone could not.
        Probe* hidden = Add(mixer, mControllers.Playing(1.0f, 1), new Probe(At(9), false));
        Pose pose(skeleton.get());
        mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
        EXPECT_EQ(pose.Bone(2).mTrans.x, 5.0f);
        EXPECT_EQ(hidden->mCalls, 0);
    }
    SkeletonPoseMixer mixer;
    Add(mixer, mControllers.Playing(0.5f, 2), new Probe(At(4, TurnZ(1.0f)), false));
    Add(mixer, mControllers.Playing(1.0f, 1), new Probe(At(0), false));
    Pose pose(skeleton.get());
    mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
    // The higher layer moves the lower result by its contribution: 0 + (4 - 0) * 0.5 = 2.
    EXPECT_FLOAT_EQ(pose.Bone(0).mTrans.x, 2.0f);
    EXPECT_TRUE(Near(pose.Bone(0).mRot, TurnZ(0.5f), 1e-3f));
    EXPECT_FLOAT_EQ(pose.Weight(0), 1.0f);
    // Summing layers: the higher one weighs against the running sum.
    mixer.mFlags |= AnimationMixerBase::eMixer_SumLayers;
    Pose summed(skeleton.get());
    mixer.ComputeValue(&summed.mResult, nullptr, 0.0f, GetFullWeightTable());
    // The higher layer's share is now 0.5 / (0.5 + 1.0) = 1/3, so x is 4 / 3, and the
    // contributions add up to 1.5 instead of staying at 1.
    EXPECT_NEAR(summed.Bone(0).mTrans.x, 4.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(summed.Weight(0), 1.5f);
}

TEST_F(PoseMixer, AdditiveBelowAZeroMixLayerGetsNoMixWeight) {
    auto skeleton = Chain(4);
    const Transform turn(TurnZ(1.0f), Vector3(1, 0, 0));
    struct Case {
        int32_t highBones;  // 4: the higher layer covers every bone
        int evaluated;
    } cases[] = {{4, 0}, {2, 1}};
    // The higher layer has an additive mix of 0 in both cases. With four bones driven nothing can
    // come through and the additive probe is skipped. With two driven, bones 2 and 3 are open and
    // the probe is evaluated, but without the visible flag, and no bone gets an additive weight.
    for (const Case& c : cases) {
        SkeletonPoseMixer mixer;
        PC* high = mControllers.Playing(1.0f, 2);
        high->SetAdditiveMix(0.0f);
        Add(mixer, high, new Probe(At(3), false, c.highBones));
        Probe* additive = Add(mixer, mControllers.Playing(1.0f, 1), new Probe(turn, true));
        Pose pose(skeleton.get());
        mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
        EXPECT_EQ(additive->mCalls, c.evaluated) << c.highBones;
        EXPECT_FALSE(additive->mbSawVisible);
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(pose.mResult.mpAdditiveContributions[b], 0.0f);
            // A weight of 0 goes with an identity rotation, not with the turn the probe wrote.
            EXPECT_TRUE(Near(pose.Additive(b).mRot, Quaternion()));
        }
        EXPECT_EQ(pose.mResult.mAdditiveCoverage, 0);
    }
    // With nothing above it the additive pose passes whole and sees itself visible.
    SkeletonPoseMixer open;
    // This layer also has the higher priority, but its additive mix is left as Playing sets it
    // instead of being forced to 0, and so it does not hold back the additive pose below.
    Add(open, mControllers.Playing(1.0f, 2), new Probe(At(3), false));
    Probe* additive = Add(open, mControllers.Playing(1.0f, 1), new Probe(turn, true));
    Pose pose(skeleton.get());
    open.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
    EXPECT_TRUE(additive->mbSawVisible);
    EXPECT_TRUE(Near(pose.Additive(2).mRot, TurnZ(1.0f)));
    EXPECT_EQ(pose.mResult.mAdditiveCoverage, 1);
}

TEST_F(PoseMixer, PausedRootsAreLeftOutWhenAsked) {
    auto skeleton = Chain(4);
    for (bool skip : {false, true}) {
        SkeletonPoseMixer mixer;
        if (skip) mixer.mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;
        PC* root = mControllers.Playing(1.0f, 3);
        PC* child = mControllers.Playing(1.0f, 2);
        child->SetParent(Ptr<PC>(root));
        // The pause is on the root and not on the controller that plays the probe, so the mixer
        // has to follow the parent link to find it.
        root->Pause();
        Probe* paused = Add(mixer, child, new Probe(At(7), false));
        Add(mixer, mControllers.Playing(1.0f, 1), new Probe(At(1), false));
        Pose pose(skeleton.get());
        mixer.ComputeValue(&pose.mResult, nullptr, 0.0f, GetFullWeightTable());
        // By default a child of a paused root still plays and, with the higher priority, hides the
        // pose at x = 1. With the flag set its entry is dropped before evaluation and the lower
        // layer shows.
        EXPECT_EQ(paused->mCalls, skip ? 0 : 1);
        EXPECT_EQ(pose.Bone(0).mTrans.x, skip ? 1.0f : 7.0f);
        // A child and its root hold each other: the child lets go so that
        // the sweep takes both.
        child->DetachFromParent(root);
    }
}

// The kernels against a bone-by-bone reference.
TEST_F(PoseMixer, KernelsMatchABoneByBoneReference) {
    auto skeleton = Chain(8);
    PoseMemory memory;
    SkeletonPoseResult records[3], layer, result;
    // The middle rotation is a turn of 0.4 about z with its sign reversed, so the kernels have to
    // flip it to agree with the others.
    const Quaternion rots[3] = {TurnZ(0.3f), Quaternion(0, 0, -std::sin(0.2f), -std::cos(0.2f)),
                                TurnZ(-1.0f)};
    float sum[8] = {};
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(records[k].Allocate(memory, skeleton.get(), 8));
        for (int32_t b = 0; b < 8; ++b) {
            TransformSoA4::Set(records[k].mpTransforms, b, Transform(rots[k], Vector3(float(k + b), 1, 0)));
            // Contributions differ by pose and by bone: pose 0 has 0.25 / 3 at bone 0, and the
            // totals run 0.5, 1.0, 1.5 and repeat. A kernel that skipped the division by the total
            // or mixed up bones within a group of four would miss at some bone.
            records[k].mpContributions[b] = 0.25f * float(k + 1) * float(b % 3 + 1) / 3.0f;
            sum[b] += records[k].mpContributions[b];
        }
        records[k].mCoverage = 2;
    }
    const SkeletonPoseResult* list[3] = {&records[0], &records[1], &records[2]};
    // The layer pose is set up by the kernel: the skeleton's rounded count,
    // rows and contributions from the scratch memory, no additive part.
    layer.mCoverage = 1;
    // sum has to hold the per-bone totals of the same three poses, because the kernel divides by
    // it. The coverage was preset to full, so the partial value checked below must come from the
    // kernel.
    SkeletonPoseBuffer::BlendLayer(list, 3, &layer, skeleton.get(), 8, sum, memory);
    EXPECT_EQ(layer.mpSkeleton, skeleton.get());
    EXPECT_EQ(layer.mBoneCount, 8);
    ASSERT_NE(layer.mpTransforms, nullptr);
    ASSERT_NE(layer.mpContributions, nullptr);
    EXPECT_EQ(layer.mpAdditiveTransforms, nullptr);
    EXPECT_EQ(layer.mpAdditiveContributions, nullptr);
    EXPECT_EQ(layer.mpBoneMask, GetFullWeightTable());
    EXPECT_EQ(layer.mAdditiveCoverage, 1);
    for (int32_t b = 0; b < 8; ++b) {
        // Starts at zero and not at the identity, as this is a weighted sum. The first term is
        // added without a sign test because there is nothing yet to compare it with.
        Quaternion q(0, 0, 0, 0);
        Vector3 t;
        float w = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const float f = records[k].mpContributions[b] / sum[b];
            const Quaternion rq = rots[k] * f;
            q = k == 0 || Dot(q, rq) >= 0 ? q + rq : q - rq;
            t += Vector3(float(k + b), 1, 0) * f;
            w = std::max(w, records[k].mpContributions[b]);
        }
        const Transform got = SkeletonPoseResult::GetBone(layer.mpTransforms, b);
        EXPECT_NEAR(got.mTrans.x, t.x, 1e-5f);
        EXPECT_NEAR(got.mRot.z, q.z, 1e-5f);
        EXPECT_NEAR(got.mRot.w, q.w, 1e-5f);
        EXPECT_FLOAT_EQ(layer.mpContributions[b], w);
    }
    EXPECT_EQ(layer.mCoverage, 2);
    // The stack blend writes into a result that is already allocated, unlike the layer blend,
    // which sets up its own output.
    ASSERT_TRUE(result.Allocate(memory, skeleton.get(), 8));
    float weights[8];
    std::fill(weights, weights + 8, 1.0f);
    SkeletonPoseBuffer::BlendLayerStack(list, 3, &result, 8, weights, 0);
    for (int32_t b = 0; b < 8; ++b) {
        // The reference starts from the last pose, the lowest layer, and works up to index 0. The
        // lowest layer's contribution plays no part in its own start value.
        Transform cur = SkeletonPoseResult::GetBone(records[2].mpTransforms, b);
        for (int32_t k = 1; k >= 0; --k) {
            const Transform l = SkeletonPoseResult::GetBone(records[k].mpTransforms, b);
            // The weight passed in is 1 for each bone, so the contribution is the blend factor as
            // it stands.
            const float f = records[k].mpContributions[b];
            cur.mTrans += (l.mTrans - cur.mTrans) * f;
            // Here the running rotation is flipped and the layer's is kept, the reverse of the
            // layer blend, so the result takes on the sign of the higher layer.
            Quaternion q = Dot(cur.mRot, l.mRot) < 0 ? -cur.mRot : cur.mRot;
            q = q + (l.mRot - q) * f;
            // Each step is normalised, with a floor under the squared length so that a blend near
            // zero does not end in a division by zero.
            q = q * (1.0f / std::sqrt(std::max(q.LengthSquared(), 1e-6f)));
            cur.mRot = q;
        }
        const Transform got = SkeletonPoseResult::GetBone(result.mpTransforms, b);
        EXPECT_NEAR(got.mTrans.x, cur.mTrans.x, 1e-5f) << b;
        EXPECT_TRUE(Near(got.mRot, cur.mRot)) << b;
    }
}

// Two layers over one bone, the higher one (index 0) at x = 2 with the
// given contribution over the lower one at x = 0 with contribution 1 (0 in
// the last case): the output position and contribution in both modes.
// One layer's blend at the edges: a bone without any contribution stays
// zero (no NaN), a quaternion and its negation add up instead of
// cancelling (a dot product of 0 counts as the same hemisphere), and the
// layer is full only when every pose was.
TEST_F(PoseMixer, TheLayerBlendAtZeroTotalsOppositeQuaternionsAndCoverage) {
    auto skeleton = Chain(4);
    PoseMemory memory;
    SkeletonPoseResult a, b, layer;
    ASSERT_TRUE(a.Allocate(memory, skeleton.get(), 4));
    ASSERT_TRUE(b.Allocate(memory, skeleton.get(), 4));
    const Quaternion q = TurnZ(0.8f);
    for (int32_t bone = 0; bone < 4; ++bone) {
        TransformSoA4::Set(a.mpTransforms, bone, Transform(q, Vector3(2, 0, 0)));
        // The same rotation with the sign reversed: summed half and half without alignment, the
        // two would cancel to zero.
        TransformSoA4::Set(b.mpTransforms, bone, Transform(-q, Vector3(4, 0, 0)));
    }
    // Bone 3: two quaternions at right angles in 4-space, dot exactly 0.
    TransformSoA4::Set(a.mpTransforms, 3, Transform(Quaternion(1, 0, 0, 0), Vector3()));
    TransformSoA4::Set(b.mpTransforms, 3, Transform(Quaternion(0, 0, 0, 1), Vector3()));
    // Bone 0 splits evenly, bone 1 has no weight at all, bone 2 hangs on a alone, and bone 3
    // splits evenly between the two rotations at right angles.
    const float wa[4] = {0.5f, 0.0f, 1.0f, 0.5f}, wb[4] = {0.5f, 0.0f, 0.0f, 0.5f};
    float totals[4];
    for (int32_t bone = 0; bone < 4; ++bone) {
        a.mpContributions[bone] = wa[bone];
        b.mpContributions[bone] = wb[bone];
        totals[bone] = wa[bone] + wb[bone];
    }
    const SkeletonPoseResult* both[2] = {&a, &b};
    const struct {
        int32_t coverageA, coverageB, poses, expected;
    } coverages[] = {{1, 1, 2, 1}, {1, 2, 2, 2}, {2, 1, 2, 2}, {2, 2, 1, 2}, {1, 1, 1, 1}};
    // A partial pose makes the layer partial in either place, and with one pose the second one's
    // coverage must not count. The same layer is reused throughout, so each call has to set the
    // coverage afresh and not build on the last result.
    for (const auto& c : coverages) {
        a.mCoverage = c.coverageA;
        b.mCoverage = c.coverageB;
        SkeletonPoseBuffer::BlendLayer(both, c.poses, &layer, skeleton.get(), 4, totals, memory);
        EXPECT_EQ(layer.mCoverage, c.expected) << c.coverageA << c.coverageB << c.poses;
    }
    a.mCoverage = b.mCoverage = 2;
    SkeletonPoseBuffer::BlendLayer(both, 2, &layer, skeleton.get(), 4, totals, memory);
    const Transform halves = SkeletonPoseResult::GetBone(layer.mpTransforms, 0);
    EXPECT_FLOAT_EQ(halves.mTrans.x, 3.0f);
    EXPECT_TRUE(Near(halves.mRot, q)) << "-q is flipped to q before it is added";
    // Dividing 0 by a total of 0 would give NaN. What comes out instead is an all-zero quaternion,
    // which is not a rotation, so code using the layer has to look at the contribution before it
    // trusts the transform.
    const Transform none = SkeletonPoseResult::GetBone(layer.mpTransforms, 1);
    EXPECT_EQ(none.mTrans, Vector3(0, 0, 0));
    EXPECT_EQ(none.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(layer.mpContributions[1], 0.0f);
    const Transform alone = SkeletonPoseResult::GetBone(layer.mpTransforms, 2);
    EXPECT_TRUE(Near(alone.mRot, q)) << "a contribution equal to the total weighs 1";
    EXPECT_FLOAT_EQ(alone.mTrans.x, 2.0f);
    EXPECT_EQ(layer.mpContributions[2], 1.0f);
    const Transform orthogonal = SkeletonPoseResult::GetBone(layer.mpTransforms, 3);
    // Half of (1, 0, 0, 0) plus half of (0, 0, 0, 1) gives 0.5 in x and in w; 0.7071 would mean
    // that the layer blend had normalised.
    EXPECT_FLOAT_EQ(orthogonal.mRot.x, 0.5f);
    EXPECT_FLOAT_EQ(orthogonal.mRot.w, 0.5f) << "a dot product of 0 adds without a flip";
}

TEST_F(PoseMixer, TheLayerStackWeighsByReferenceOrByTheRunningSum) {
    struct Case {
        const char* what;
        bool summing;
        float high, low;
        float x, contribution;
    };
    // In the default mode x is 2 * high, so 0.5 gives 1. In the summing mode the share is high /
    // (high + low): equal layers give x = 1 and contributions adding up to 2. With both at 0 a
    // floor of 1e-6 under the sum avoids 0 / 0 and stays visible as the contribution.
    const Case cases[] = {
        {"default, full higher layer replaces", false, 1.0f, 1.0f, 2.0f, 1.0f},
        {"default, half moves halfway", false, 0.5f, 1.0f, 1.0f, 1.0f},
        {"summing, equal layers average", true, 1.0f, 1.0f, 1.0f, 2.0f},
        {"summing, nothing driven keeps the floor", true, 0.0f, 0.0f, 0.0f, 1e-6f},
    };
    auto skeleton = Chain(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PoseMemory memory;
        SkeletonPoseResult layers[2], result;
        for (SkeletonPoseResult& l : layers)
            ASSERT_TRUE(l.Allocate(memory, skeleton.get(), 4));
        ASSERT_TRUE(result.Allocate(memory, skeleton.get(), 4));
        // Bone 0 alone is set and checked, though the kernel works on the whole group of four.
        TransformSoA4::Set(layers[0].mpTransforms, 0, Transform(Quaternion(), Vector3(2, 0, 0)));
        TransformSoA4::Set(layers[1].mpTransforms, 0, Transform(Quaternion(), Vector3(0, 0, 0)));
        layers[0].mpContributions[0] = c.high;
        layers[1].mpContributions[0] = c.low;
        // A reference of 1 makes the contribution itself the blend factor in the default mode.
        const float reference[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const SkeletonPoseResult* list[2] = {&layers[0], &layers[1]};
        SkeletonPoseBuffer::BlendLayerStack(list, 2, &result, 4, reference,
                                            c.summing ? AnimationMixerBase::eMixer_SumLayers : 0u);
        const Transform got = SkeletonPoseResult::GetBone(result.mpTransforms, 0);
        EXPECT_NEAR(got.mTrans.x, c.x, 1e-6f);
        EXPECT_FLOAT_EQ(result.mpContributions[0], c.contribution);
        if (c.low > 0.0f) {
            EXPECT_TRUE(Near(got.mRot, Quaternion()));
        }
    }
}

}  // namespace posemixer_test
