// Skeleton pose values: the pose buffer's layout and reset, the compound of
// per-bone tracks (binding, mirroring, coverage, refusals), the keyframed
// pose (key choice, interpolation, per-controller bindings, additive
// weighting, short samples) and its stored form.
#include <gtest/gtest.h>

#include "animation/posetest.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace skeletonpose_test {

using namespace posetest;

// The controllers belong to the fixture, so they outlive the values and poses that a test body
// makes locally. A binding that a value leaves on its controller can therefore still exist after
// the value itself is gone.
class SkeletonPoses : public ::testing::Test {
protected:
    void SetUp() override { SetUpPoseTypes(); }
    Controllers mControllers;
};

TEST_F(SkeletonPoses, BufferLayoutAndReset) {
    // Five bones take two blocks of four, so the buffer counts 8. The loop below also reads bones
    // 5 to 7, which lie within that count.
    auto skeleton = Chain(5);
    Pose pose(skeleton.get());
    SkeletonPoseResult& r = pose.mResult;
    EXPECT_EQ(r.mBoneCount, 8);
    // Index 5 is lane 1 of the second block. A block is 7 rows of 4 floats, so the second one
    // starts at 28. Row 6 adds 6 * 4 = 24 and the lane adds 1, giving 53.
    EXPECT_EQ(TransformSoA4::Slot(5, 6), 28 + 24 + 1);
    for (int32_t b = 0; b < 8; ++b) {
        // An unwritten bone is all zeros in the main pose, with even the rotation's w at 0, so it
        // is not an identity. The additive pose does start at the identity, with contribution 1.
        EXPECT_EQ(pose.Bone(b), Transform(Quaternion(0, 0, 0, 0), Vector3()));
        EXPECT_EQ(pose.Additive(b), Transform());
        EXPECT_EQ(r.mpAdditiveContributions[b], 1.0f);
        EXPECT_EQ(pose.Weight(b), 0.0f);
    }
    TransformSoA4::Set(r.mpTransforms, 5, At(3.0f, TurnZ(1.0f)));
    EXPECT_EQ(r.mpTransforms[TransformSoA4::Slot(5, 0)], 3.0f);
    EXPECT_EQ(pose.Bone(5), At(3.0f, TurnZ(1.0f)));
    // A value other than 0 is put in first, so that the zero read after the reset must come from
    // the reset.
    r.mCoverage = 2;
    r.Reset(false);
    EXPECT_EQ(r.mpAdditiveTransforms, nullptr);
    EXPECT_EQ(r.mpAdditiveContributions, nullptr);
    EXPECT_EQ(r.mCoverage, 0);
    EXPECT_EQ(r.mpBoneMask, GetFullWeightTable());
    EXPECT_EQ(pose.Bone(5).mTrans.x, 0.0f);
    // The call before this one set both additive pointers to null. This one brings them back with
    // no allocation in between, so the record must still be able to find the area.
    r.Reset(true);
    ASSERT_NE(r.mpAdditiveTransforms, nullptr);
    EXPECT_EQ(pose.Additive(7), Transform());
}

TEST_F(SkeletonPoses, MirroredCompoundWritesTheOtherSideNegated) {
    auto skeleton = MirroredBody();
    // The rotation is not of unit length (its squares add up to 0.95). It is expected back
    // component by component, so the compound must write a rotation at full weight as given,
    // without normalising it.
    const Transform left(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(1, 2, 3));
    struct Case {
        bool mirrored;
        // These are the bones where the data of "arm_l" and "arm_r" should arrive. Unmirrored they
        // go to their own bones 2 and 3, and mirrored they change places.
        int32_t leftSlot, rightSlot;
    } cases[] = {{false, 2, 3}, {true, 3, 2}};
    for (const Case& c : cases) {
        SkeletonPoseCompoundValue compound;
        ASSERT_TRUE(compound.AddEntry(new Track("arm_l", left), 1.0f));
        ASSERT_TRUE(compound.AddEntry(new Track("arm_r", At(5)), 1.0f));
        ASSERT_TRUE(compound.AddEntry(new Track("lonely", At(7)), 1.0f));
        PC* controller = mControllers.Playing();
        // Mirroring is a flag of the controller and not of the compound. Each case asks for a
        // controller of its own, so the flag does not reach the other case.
        if (c.mirrored) controller->SetFlags(PC::eMirrored);
        Pose pose(skeleton.get());
        compound.ComputeValue(&pose.mResult, controller, 0.0f, GetFullWeightTable());
        const Transform got = pose.Bone(c.leftSlot);
        const float s = c.mirrored ? -1.0f : 1.0f;
        // Mirroring reflects across the plane x = 0. The translation's x changes sign, as do the
        // rotation's y and z, while x and w stay. So (1, 2, 3) arrives as (-1, 2, 3).
        EXPECT_EQ(got.mTrans, Vector3(1 * s, 2, 3)) << c.mirrored;
        EXPECT_EQ(got.mRot, Quaternion(0.1f, 0.2f * s, 0.3f * s, 0.9f));
        EXPECT_EQ(pose.Bone(c.rightSlot).mTrans.x, 5.0f * s);
        // "lonely" has no mirror: mirrored, its track is dropped.
        EXPECT_EQ(pose.Weight(4), c.mirrored ? 0.0f : 1.0f);
        // Bones 0 and 1 have no track in either case, so the pose is partly covered whether or not
        // "lonely" is dropped.
        EXPECT_EQ(pose.mResult.mCoverage, 2);
    }
}

TEST_F(SkeletonPoses, CompoundEntriesAndRefusals) {
    // The scope is opened before the first entry, so the empty log checked further down covers the
    // duplicate, the tiny weight and the first refusal.
    LogScope log;
    SkeletonPoseCompoundValue compound;
    auto* first = new Track("spine", At(1));
    // True means that the entry was dealt with, not that it was stored. A duplicate bone and a
    // weight at the floor also return true, so a caller cannot count entries by the result.
    EXPECT_TRUE(compound.AddEntry(first, 1.0f));
    EXPECT_TRUE(compound.mFlags & eAnimValue_NotPrepared);
    // The same bone twice keeps the first; the second is not kept.
    EXPECT_TRUE(compound.AddEntry(new Track("spine", At(2)), 1.0f));
    // Weight at the floor: success, nothing stored.
    EXPECT_TRUE(compound.AddEntry(new Track("root", At(3)), 1e-5f));
    // Data that is not per bone is refused.
    EXPECT_FALSE(compound.AddEntry(new Track("root", At(4), false, false), 1.0f));
    EXPECT_TRUE(log.mLines.lines.empty());
    // A compound holding other than per-bone data refuses per-bone tracks, logged.
    SkeletonPoseCompoundValue mixed;
    mixed.AddEntry(new Track("root", At(4)), 1.0f);
    // With an entry present and this flag cleared by hand, the compound counts as one that holds
    // data other than per bone. The next per-bone track is then refused.
    mixed.mFlags &= ~eAnimValue_NotPrepared;
    EXPECT_FALSE(mixed.AddEntry(new Track("spine", At(4)), 1.0f));
    ASSERT_EQ(log.mLines.lines.size(), 1u);
    EXPECT_NE(
        log.mLines.lines[0].find("Attempt to mix homogenous and non homogenous data in skeleton for bone"),
        std::string::npos);
    EXPECT_FALSE(compound.AddEntry(nullptr, 1.0f));
    EXPECT_TRUE(compound.AddEntry(new Track("arm_l", At(5), true), 1.0f));
    EXPECT_TRUE(compound.mFlags & eAnimValue_Additive);
    // Of all the calls above, one plain entry remains, the first "spine". The additive "arm_l"
    // goes to a list of its own, so it does not add to this count.
    ASSERT_EQ(compound.GetEntries().GetSize(), 1);
    EXPECT_EQ(compound.GetEntries()[0].mpValue, first);
    EXPECT_EQ(compound.GetAdditiveEntries().GetSize(), 1);
    // The lookup covers the additive list too, as "arm_l" is stored only there. "root" was offered
    // twice, but one offer was too light and the other was refused, so it is absent.
    EXPECT_TRUE(compound.HasBone(Symbol("arm_l")));
    EXPECT_FALSE(compound.HasBone(Symbol("root")));
    Set<Symbol> names;
    compound.Prepare(&names);
    EXPECT_TRUE(names.empty());  // per-bone tracks are not reported
}

TEST_F(SkeletonPoses, CoverageCountsTheWrittenWeights) {
    // Four bones fill one block exactly, so no padding lane takes part in the coverage.
    auto skeleton = Chain(4);
    struct Case {
        float lastWeight;
        int32_t coverage;
    } cases[] = {{1.0f, 1}, {1.0f - 1e-6f, 1}, {1.0f - 1e-4f, 2}, {0.0f, 2}};
    for (const Case& c : cases) {
        SkeletonPoseCompoundValue compound;
        for (int32_t i = 0; i < 3; ++i)
            compound.AddEntry(new Track(("j" + std::to_string(i)).c_str(), At(1)), 1.0f);
        compound.AddEntry(new Track("j3", At(1)), c.lastWeight);
        Pose pose(skeleton.get());
        compound.ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
        EXPECT_EQ(pose.mResult.mCoverage, c.coverage) << c.lastWeight;
    }
    // Nothing written leaves the coverage as it was.
    SkeletonPoseCompoundValue empty;
    Pose pose(skeleton.get());
    // Starting from 2 makes a stray write visible, since a pose that has just been reset already
    // holds 0.
    pose.mResult.mCoverage = 2;
    empty.ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
    EXPECT_EQ(pose.mResult.mCoverage, 2);
}

TEST_F(SkeletonPoses, CompoundAdditiveEntriesGoToTheAdditivePose) {
    auto skeleton = Chain(2);
    SkeletonPoseCompoundValue compound;
    // At weight 0.5 half of the offset is applied: a turn of 1 becomes 0.5 and x goes from 2 to 1.
    // The main pose and its weights must stay as the reset left them.
    compound.AddEntry(new Track("j1", Transform(TurnZ(1.0f), Vector3(2, 0, 0)), true), 0.5f);
    Pose pose(skeleton.get());
    compound.ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
    EXPECT_TRUE(Near(pose.Additive(1).mRot, TurnZ(0.5f)));
    EXPECT_FLOAT_EQ(pose.Additive(1).mTrans.x, 1.0f);
    EXPECT_EQ(pose.Bone(1), Transform(Quaternion(0, 0, 0, 0), Vector3()));
    EXPECT_EQ(pose.Weight(1), 0.0f);
}

// ---------------------------------------------------------------------------
// The keyframed pose

TEST_F(SkeletonPoses, KeyChoiceAndInterpolation) {
    auto skeleton = Chain(2);
    // Each key pairs a bone's transform with its tangent mode. In these tests 2 interpolates
    // linearly, 1 holds the key's value until the next one, and 4 eases.
    std::unique_ptr<SkeletonPoseValue> v(
        Keyed({"j1"}, {Key(1.0f, {{At(0, Quaternion()), 2}}), Key(3.0f, {{At(4, TurnZ(1.0f)), 2}}),
                       Key(4.0f, {{At(8), 1}}), Key(5.0f, {{At(9), 2}})}));
    // Each sample stores the reciprocal of the gap to the next one, here 1 / (3 - 1) = 0.5. The
    // last sample has no next one and holds 1.
    EXPECT_EQ(v->mSamples[0].mRecipTimeToNextSample, 0.5f);
    EXPECT_EQ(v->mSamples[3].mRecipTimeToNextSample, 1.0f);
    struct Case {
        // Times before the first key and after the last take that key's value, without
        // extrapolation. At 2.0 the fraction is (2 - 1) * 0.5 = 0.5, so x is halfway from 0 to 4.
        // At 4.5 the stepped key keeps 8, where a linear one would give 8.5.
        float time;
        float x;
        Quaternion rot;
    } cases[] = {{0.0f, 0, Quaternion()}, {1.0f, 0, Quaternion()},
                 {2.0f, 2, TurnZ(0.5f)},  {4.5f, 8, Quaternion()},  // stepped from its lower key
                 {5.0f, 9, Quaternion()}, {9.0f, 9, Quaternion()}};
    PC* controller = mControllers.Playing();
    for (const Case& c : cases) {
        // The pose is new for each case but the controller is shared, so later cases run on a
        // binding that already exists.
        Pose pose(skeleton.get());
        v->ComputeValue(&pose.mResult, controller, c.time, GetFullWeightTable());
        EXPECT_NEAR(pose.Bone(1).mTrans.x, c.x, 1e-5f) << c.time;
        EXPECT_TRUE(Near(pose.Bone(1).mRot, c.rot)) << c.time;
        EXPECT_EQ(pose.Weight(1), 1.0f);
        EXPECT_EQ(pose.Weight(0), 0.0f);
        // Bone 0 is not in the value and keeps weight 0, so coverage is partial at every time
        // tested.
        EXPECT_EQ(pose.mResult.mCoverage, 2);
    }
    // Flat tangents on both sides ease: the curve is symmetric about the middle.
    std::unique_ptr<SkeletonPoseValue> eased(
        Keyed({"j1"}, {Key(0.0f, {{At(0), 4}}), Key(1.0f, {{At(4), 4}})}));
    Pose quarter(skeleton.get()), mid(skeleton.get());
    eased->ComputeValue(&quarter.mResult, controller, 0.25f, GetFullWeightTable());
    eased->ComputeValue(&mid.mResult, controller, 0.5f, GetFullWeightTable());
    EXPECT_NEAR(mid.Bone(1).mTrans.x, 2.0f, 1e-5f);
    // Linear interpolation would give exactly 0.25 * 4 = 1 here. Being below that shows the slow
    // start, while the middle stays at 2.
    EXPECT_LT(quarter.Bone(1).mTrans.x, 1.0f);
    // One key: that key at any time.
    std::unique_ptr<SkeletonPoseValue> single(Keyed({"j0"}, {Key(5.0f, {{At(6), 2}})}));
    Pose one(skeleton.get());
    single->ComputeValue(&one.mResult, controller, 9.0f, GetFullWeightTable());
    EXPECT_EQ(one.Bone(0).mTrans.x, 6.0f);
}

TEST_F(SkeletonPoses, TwoControllersKeepTwoBindings) {
    auto skeleton = MirroredBody();
    std::unique_ptr<SkeletonPoseValue> v(Keyed({"arm_l"}, {Key(0.0f, {{At(1), 2}})}));
    PC* plain = mControllers.Playing();
    PC* mirrored = mControllers.Playing();
    mirrored->SetFlags(PC::eMirrored);
    // The second round evaluates both controllers again after both bindings exist. If the value
    // kept a single binding, the mirrored table would leak into the plain pose or the other way
    // round.
    for (int round = 0; round < 2; ++round) {
        Pose a(skeleton.get()), b(skeleton.get());
        v->ComputeValue(&a.mResult, plain, 0.0f, GetFullWeightTable());
        v->ComputeValue(&b.mResult, mirrored, 0.0f, GetFullWeightTable());
        EXPECT_EQ(a.Bone(2).mTrans.x, 1.0f);
        EXPECT_EQ(a.Weight(3), 0.0f);
        EXPECT_EQ(b.Bone(3).mTrans.x, -1.0f);
        EXPECT_EQ(b.Weight(2), 0.0f);
    }
    // A value files its binding on the controller under its own address turned into a symbol,
    // together with the context's type. The lookup must build the same key, and each value gets a
    // separate binding on the same controller.
    const Symbol identity(uint64_t(reinterpret_cast<uintptr_t>(v.get())));
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseValueContext>();
    auto* ca = static_cast<SkeletonPoseValueContext*>(plain->FindObjData(type, identity));
    auto* cb = static_cast<SkeletonPoseValueContext*>(mirrored->FindObjData(type, identity));
    ASSERT_TRUE(ca && cb);
    EXPECT_NE(ca, cb);
    EXPECT_FALSE(ca->mbMirrored);
    EXPECT_TRUE(cb->mbMirrored);
    // The binding remembers the serial of the skeleton it was resolved against. A different serial
    // is what tells a later evaluation that the bone indices no longer apply.
    EXPECT_EQ(ca->mSerial, skeleton->mSerial);
    // Another skeleton object (another serial) rebinds.
    auto other = Chain(3);
    // The third joint takes the name "arm_l", so the value finds its bone in this skeleton as
    // well.
    other->mEntries[2].mJointName = Symbol("arm_l");
    Pose c(other.get());
    v->ComputeValue(&c.mResult, plain, 0.0f, GetFullWeightTable());
    // The pointer fetched before the rebind is read again here, so the context must be updated in
    // place and not replaced by a new one.
    EXPECT_EQ(ca->mSerial, other->mSerial);
    // "arm_l" is bone 2 in both skeletons, so the pose looks the same after either binding. The
    // serial is what tells them apart.
    EXPECT_EQ(c.Bone(2).mTrans.x, 1.0f);
}

// The binding a controller keeps is made zero through its description, and
// a copy holds a table of its own: destroying the copy leaves the source's
// table whole.
TEST_F(SkeletonPoses, ABindingIsMadeEmptyAndCopiedWithATableOfItsOwn) {
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseValueContext>();
    ASSERT_NE(type->mTypeFunctions, nullptr);
    // The type's New has to clear every field. A leftover table pointer or count would make
    // Delete, or a first use, act on memory the context never had.
    auto* made = static_cast<SkeletonPoseValueContext*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mSerial, 0);
    EXPECT_FALSE(made->mbMirrored);
    EXPECT_EQ(made->mpBoneIndices, nullptr);
    EXPECT_EQ(made->mCount, 0);
    type->Delete(made);

    auto skeleton = MirroredBody();
    std::unique_ptr<SkeletonPoseValue> v(Keyed({"arm_l", "arm_r"}, {Key(0.0f, {{At(1), 2}, {At(2), 2}})}));
    PC* mirrored = mControllers.Playing();
    mirrored->SetFlags(PC::eMirrored);
    Pose pose(skeleton.get());
    v->ComputeValue(&pose.mResult, mirrored, 0.0f, GetFullWeightTable());
    const Symbol identity(uint64_t(reinterpret_cast<uintptr_t>(v.get())));
    auto* bound = static_cast<SkeletonPoseValueContext*>(mirrored->FindObjData(type, identity));
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->mCount, 2);
    // The indices are copied out, so the comparisons after the copy is destroyed have something to
    // check against that does not depend on either table.
    const std::vector<int32_t> table(bound->mpBoneIndices, bound->mpBoneIndices + 2);

    // CopyConstruct builds the context in memory supplied by the caller. The storage is on the
    // stack and must be aligned for the type, and it is ended with Destroy and not with Delete.
    alignas(SkeletonPoseValueContext) unsigned char storage[sizeof(SkeletonPoseValueContext)];
    type->CopyConstruct(storage, bound);
    auto* copy = reinterpret_cast<SkeletonPoseValueContext*>(storage);
    EXPECT_EQ(copy->mSerial, bound->mSerial);
    EXPECT_TRUE(copy->mbMirrored);
    ASSERT_EQ(copy->mCount, 2);
    // The pointers must differ while the contents agree. With a shared table, destroying the copy
    // would free the one that the controller's binding still uses.
    EXPECT_NE(copy->mpBoneIndices, bound->mpBoneIndices);
    EXPECT_EQ(std::vector<int32_t>(copy->mpBoneIndices, copy->mpBoneIndices + 2), table);
    type->Destroy(copy);
    EXPECT_EQ(std::vector<int32_t>(bound->mpBoneIndices, bound->mpBoneIndices + 2), table);

    // The source still poses through its own table.
    Pose again(skeleton.get());
    v->ComputeValue(&again.mResult, mirrored, 0.0f, GetFullWeightTable());
    // The source is "arm_l" with x = 1, which a mirrored controller puts on bone 3 as -1.
    EXPECT_EQ(again.Bone(3).mTrans.x, -1.0f);
}

TEST_F(SkeletonPoses, AdditiveKeyedPoseAtHalfWeight) {
    auto skeleton = Chain(4);
    std::unique_ptr<SkeletonPoseValue> v(
        Keyed({"j1"}, {Key(0.0f, {{Transform(TurnZ(1.0f), Vector3(2, 0, 0)), 2}})}));
    // The flag on the value itself sends the whole keyed pose to the additive area. It is set
    // before the first evaluation.
    v->mFlags |= eAnimValue_Additive;
    Pose pose(skeleton.get());
    // The table holds one weight per bone of the rounded count, which for four bones is exactly 4.
    float weights[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    v->ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, weights);
    EXPECT_TRUE(Near(pose.Additive(1).mRot, TurnZ(0.5f)));
    EXPECT_FLOAT_EQ(pose.Additive(1).mTrans.x, 1.0f);
    // Coverage describes the main pose only. An additive evaluation writes nothing there, so it
    // stays at 0.
    EXPECT_EQ(pose.mResult.mCoverage, 0);
    EXPECT_EQ(pose.Weight(1), 0.0f);
    // Plain weights are written, unweighted transforms, normalised rotations.
    std::unique_ptr<SkeletonPoseValue> plain(
        Keyed({"j0", "j1", "j2", "j3"},
              {Key(0.0f, {{At(1, Quaternion(0, 0, 0, 2)), 2}, {At(1), 2}, {At(1), 2}, {At(1), 2}})}));
    Pose full(skeleton.get());
    plain->ComputeValue(&full.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
    EXPECT_EQ(full.mResult.mCoverage, 1);
    EXPECT_EQ(full.Bone(0).mRot, Quaternion());
}

TEST_F(SkeletonPoses, ShortSamplesWriteOnlyTheBonesEveryKeyHolds) {
    LogScope log;
    auto skeleton = Chain(3);
    // This key holds a single value and tangent, while the key before it holds three of each. Only
    // "j0" is present in both.
    SkeletonPoseValue::Sample shortKey = Key(1.0f, {{At(5), 2}});
    shortKey.mTangents.Clear();
    shortKey.mTangents.PushBack(2);
    std::unique_ptr<SkeletonPoseValue> v(
        Keyed({"j0", "j1", "j2"}, {Key(0.0f, {{At(1), 2}, {At(1), 2}, {At(1), 2}}), shortKey}));
    PC* controller = mControllers.Playing();
    Pose between(skeleton.get());
    v->ComputeValue(&between.mResult, controller, 0.5f, GetFullWeightTable());
    // Halfway between 1 and 5. The other two bones would have no second value to interpolate
    // towards, so they are left unwritten with weight 0.
    EXPECT_FLOAT_EQ(between.Bone(0).mTrans.x, 3.0f);
    EXPECT_EQ(between.Weight(1), 0.0f);
    EXPECT_EQ(between.Weight(2), 0.0f);
    // One line is logged for the binding, although two bones are left out.
    EXPECT_EQ(log.mLines.lines.size(), 1u);
    Pose after(skeleton.get());
    v->ComputeValue(&after.mResult, controller, 5.0f, GetFullWeightTable());
    EXPECT_EQ(after.Bone(0).mTrans.x, 5.0f);
    // Past the last key only the short one counts, and it has no value for this bone. The earlier
    // key's value is not used in its place.
    EXPECT_EQ(after.Weight(1), 0.0f);
    EXPECT_EQ(log.mLines.lines.size(), 1u);  // once per binding, not per evaluation
}

TEST_F(SkeletonPoses, StoredFormRoundTrips) {
    std::unique_ptr<SkeletonPoseValue> v(Keyed(
        {"j0", "j1"}, {Key(0.0f, {{At(1), 2}, {At(2, TurnZ(1)), 3}}), Key(2.0f, {{At(3), 4}, {At(4), 1}})}));
    v->mName = Symbol("pose");
    // The two bones now differ in their flags, and Prepare reports one name for the pair. The
    // check is on the number of names, not on which one it is.
    v->mBones[1].mFlags = eAnimValue_NotPrepared;
    Set<Symbol> names;
    v->Prepare(&names);
    EXPECT_EQ(names.size(), 1u);
    MetaClassDescription* d = GetMetaClassDescription<SkeletonPoseValue>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(v->GetOwnDescription(), d);
    EXPECT_EQ(v->GetValueClass(), GetMetaClassDescription<SkeletonPose>());
    // Clone returns a new object that the caller must delete. Its samples are its own: changing a
    // tangent from 4 to 2 in the copy leaves the source at 4.
    std::unique_ptr<SkeletonPoseValue> copy(static_cast<SkeletonPoseValue*>(v->Clone()));
    EXPECT_EQ(copy->mSamples[1], v->mSamples[1]);
    EXPECT_EQ(copy->mBones[1], v->mBones[1]);
    copy->mSamples[1].mTangents[0] = 2;
    EXPECT_FALSE(copy->mSamples[1] == v->mSamples[1]);

    // Written through its description and read back: the fuzz target's seed.
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream writer;
    bool compress = false;
    ASSERT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
    ASSERT_EQ(Meta::PerformOperation(v.get(), d, nullptr, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    writer.Close();
    const MemoryMetaStream::Bytes bytes = ReadAll(out);
    // The object read into starts empty, so whatever matches below must have come from the stream.
    SkeletonPoseValue back;
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, bytes));
    ASSERT_EQ(Meta::PerformOperation(&back, d, nullptr, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(back.mName, v->mName);
    // The count stops the test on failure, because the following lines index into the samples.
    ASSERT_EQ(back.mSamples.GetSize(), 2);
    EXPECT_EQ(back.mSamples[1].mValues[1], v->mSamples[1].mValues[1]);
    EXPECT_EQ(back.mSamples[0].mTangents[1], 3);
    EXPECT_EQ(back.mBones[1], v->mBones[1]);
    // The exact bytes are tied to the seed file kept for the fuzz target. An intended change of
    // the stored form must bring that file up to date as well.
    ExpectCommittedSeed("animation/fuzzpose", "pose.bin", std::string(bytes.begin(), bytes.end()));
}

// The compound's entries live in an array of entry records: a record has a
// description without members or operations, a new one (made by the
// description or added without a value) holds no value, weight 0 and bone
// -1, a set one copies the three fields, and taking records away never
// touches their values. A stored compound is its base part only.
TEST_F(SkeletonPoses, CompoundEntryRecordsAndTheirArray) {
    using Entry = SkeletonPoseCompoundValue::Entry;
    MetaClassDescription* record = GetMetaClassDescription<Entry>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCleanTypeName(), "SkeletonPoseCompoundValue::Entry");
    EXPECT_TRUE(golden::MemberNames(record).empty());
    EXPECT_TRUE(golden::OperationIds(record).empty());
    auto* made = static_cast<Entry*>(record->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpValue, nullptr);
    EXPECT_EQ(made->mWeight, 0.0f);
    EXPECT_EQ(made->mBoneIndex, -1);
    record->Delete(made);

    MetaClassDescription* d = GetMetaClassDescription<DCArray<Entry>>();
    testsupport::ExpectContainerShape(d, testsupport::ArrayShape("DCArray<SkeletonPoseCompoundValue::Entry>"));
    testsupport::DescribedObject array(d);
    ContainerInterface* entries = array.Container();
    // The test keeps ownership of the value throughout. If removing a record deleted it, the name
    // check after the clear would read freed memory and this pointer would delete it a second
    // time.
    std::unique_ptr<AnimationValueInterfaceBase> value(new SkeletonPoseValue());
    // A null value pointer asks the container for an element in its default state, with bone -1
    // and not 0, which would be a real bone.
    entries->AddElement(0, nullptr, nullptr, record);
    const Entry given(value.get(), 0.5f, 3);
    entries->AddElement(1, nullptr, &given, record);
    ASSERT_EQ(entries->GetNumElements(), 2);
    // The pointer is taken after both additions, because growing an array may move its elements.
    // SetElement writes into the existing slot, so it still holds there, but it must not be used
    // after the removal.
    const auto* first = static_cast<const Entry*>(entries->GetElement(0));
    EXPECT_EQ(first->mpValue, nullptr);
    EXPECT_EQ(first->mWeight, 0.0f);
    EXPECT_EQ(first->mBoneIndex, -1) << "added without a value";
    entries->SetElement(0, nullptr, &given, record);
    EXPECT_EQ(first->mpValue, value.get());
    EXPECT_EQ(first->mWeight, 0.5f);
    EXPECT_EQ(first->mBoneIndex, 3);
    entries->RemoveElement(0);
    entries->ClearElements();
    EXPECT_EQ(entries->GetNumElements(), 0);
    EXPECT_EQ(value->mName, Symbol()) << "the value outlives the records, untouched";

    SkeletonPoseCompoundValue compound;
    compound.mName = Symbol("compound");
    // An entry is added before writing, so the empty list read back shows that entries are left
    // out and not merely that there were none.
    ASSERT_TRUE(compound.AddEntry(new Track("j0", At(1)), 1.0f));
    ASSERT_EQ(compound.GetEntries().GetSize(), 1);
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    EXPECT_EQ(golden::MemberNames(type), std::vector<std::string>{"Baseclass_AnimationValueInterfaceBase"});
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream writer;
    bool compress = false;
    ASSERT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
    ASSERT_EQ(Meta::PerformOperation(&compound, type, nullptr, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    writer.Close();
    const MemoryMetaStream::Bytes bytes = ReadAll(out);
    SkeletonPoseCompoundValue back;
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, bytes));
    ASSERT_EQ(Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(back.mName, compound.mName);
    // Adding the entry set eAnimValue_NotPrepared, and the flags belong to the stored base part.
    // The flag therefore comes back set on a compound without entries.
    EXPECT_EQ(back.mFlags, compound.mFlags);
    EXPECT_TRUE(back.GetEntries().IsEmpty()) << "the entries are not stored";
}

// The compound's description makes one from the class pool and deletes it
// through the virtual destructor (its owned entry values with it); it has
// no copy, and a pointer to its animated-value base casts back to the
// compound under the compound's own description.
TEST_F(SkeletonPoses, CompoundValueTypeFunctions) {
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    ASSERT_NE(type, nullptr);
    const MetaTypeFunctions* functions = type->mTypeFunctions;
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(functions->New, nullptr);
    ASSERT_NE(functions->Delete, nullptr);
    ASSERT_NE(functions->Construct, nullptr);
    ASSERT_NE(functions->Destroy, nullptr);
    ASSERT_NE(functions->CastToConcreteObject, nullptr);
    // A null function pointer is how a description says that its type does not support the
    // operation, so code that copies through descriptions has to check it first.
    EXPECT_EQ(functions->CopyConstruct, nullptr) << "it points at values it does not own";

    auto* made = static_cast<SkeletonPoseCompoundValue*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GetEntries().IsEmpty());
    EXPECT_TRUE(made->GetAdditiveEntries().IsEmpty());
    EXPECT_EQ(made->mName, Symbol());
    EXPECT_EQ(made->GetOwnDescription(), type);
    // With an entry present, the Delete below has to deal with a compound that is in use and not
    // just an empty one.
    ASSERT_TRUE(made->AddEntry(new Track("j0", At(1)), 1.0f));
    // The cast to the base comes first because a void pointer loses its type. The address has to
    // match the description passed with it, and the call rewrites both together.
    void* object = static_cast<AnimationValueInterfaceBase*>(made);
    MetaClassDescription* described = GetMetaClassDescription<AnimationValueInterfaceBase>();
    functions->CastToConcreteObject(&object, &described);
    EXPECT_EQ(object, static_cast<void*>(made));
    EXPECT_EQ(described, type);
    type->Delete(made);

    alignas(SkeletonPoseCompoundValue) unsigned char place[sizeof(SkeletonPoseCompoundValue)];
    // Construct and Destroy work on storage they do not allocate or free, so they pair with each
    // other just as New pairs with Delete.
    type->Construct(place);
    auto* built = reinterpret_cast<SkeletonPoseCompoundValue*>(place);
    EXPECT_TRUE(built->GetEntries().IsEmpty());
    EXPECT_EQ(built->GetOwnDescription(), type);
    functions->Destroy(place);
}

}  // namespace skeletonpose_test
