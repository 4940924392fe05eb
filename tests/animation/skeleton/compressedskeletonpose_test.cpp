// Compressed skeleton poses: blocks built from the layout tables. The older
// class: a keyframe and its scheduled deltas, masked bones and groups never
// decoded, extrapolation, mirroring, the delta rotation's w. The newer class:
// absolute rotations by selector, a channel's first event, two events at one
// time, deltas, rewinds, contexts per controller. Both: blocks whose counts
// do not fit write nothing and say so once.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/compressedtest.h"
#include "animation/posestreams.h"
#include "animation/posetest.h"
#include "gameengine/animation/skeleton/compressedskeletonpose.h"

namespace compressedskeletonpose_test {

using compressedtest::ByteWriter;
using posetest::Pose;

using namespace posestreams;

// Decoding contexts live in the controllers, filed under the address of the value that made them.
// A test's values are locals and are gone before TearDown clears the controllers, so a context can
// outlive its value here.
class CompressedPoseTest : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }
    void TearDown() override { mControllers.Clear(); }
    posetest::Controllers mControllers;
};

// One group of the chain's four joints: key 0 a keyframe with joint i at
// x = code i, then deltas of +0.5 in x and no turn.
OlderBlock ScheduledChain() {
    OlderBlock block;
    block.keyTrans.range[0] = 4.0f;
    // A delta code of 0 decodes to the channel's minimum, so default Codes give +0.5 in x per key
    // while the rotation, whose minimum is not set, gives no turn. j0 is thus at 0, 0.5 and 1 at
    // the three keys.
    block.deltaTrans.min[0] = 0.5f;
    block.bones = {"j0", "j1", "j2", "j3"};
    std::vector<Codes> key(4, kKeyIdentity);
    for (int32_t i = 0; i < 4; ++i)
        key[i].t[0] = uint32_t(i) * 100000u;
    block.keyframes = {key};
    block.deltas = {std::vector<Codes>(4), std::vector<Codes>(4)};
    block.times = {0.0f, 1.0f, 2.0f};
    // One keyframe and two deltas account for the three times, and the second entry equals the
    // number of delta keys, as it does in the mirroring test with one delta and {0, 1}. The counts
    // must agree: {0, 0} over the same times asks for more keyframes than are stored and the block
    // is refused.
    block.schedule = {0, 2};
    return block;
}

TEST_F(CompressedPoseTest, OlderAKeyframeThenItsScheduledDeltas) {
    auto skeleton = posetest::Chain(4);
    CompressedSkeletonPoseKeys value;
    const std::vector<uint8_t> bytes = ScheduledChain().Build();
    ASSERT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
    PlaybackController* c = mControllers.Playing();
    // One controller carries its context from step to step, so 0, 1, 2 walks forward through the
    // deltas and 1.5 and 0.5 then go back. A decoder that could only add deltas onwards would be
    // too far along at 1.5, where j0 must read 0 + 0.5 * 1.5 = 0.75.
    for (float time : {0.0f, 1.0f, 2.0f, 1.5f, 0.5f}) {
        Pose pose(skeleton.get());
        value.ComputeValue(&pose.mResult, c, time, GetFullWeightTable());
        for (int32_t i = 0; i < 4; ++i) {
            const Transform t = pose.Bone(i);
            EXPECT_NEAR(t.mTrans.x, KeyX(uint32_t(i) * 100000u) + 0.5f * time, 1e-5f) << time << " " << i;
            EXPECT_TRUE(posetest::Near(t.mRot, Quaternion(), 1e-5f)) << time;
            EXPECT_EQ(pose.Weight(i), 1.0f);
        }
        EXPECT_EQ(pose.mResult.mCoverage, SkeletonPoseResult::eCoverage_Full);
    }
    // Outside the keys the first or last segment extrapolates.
    Pose before(skeleton.get());
    // The segment from 0 to 1 rises by 0.5, so time -1 gives 0 - 0.5 = -0.5; clamping to the first
    // key would give 0.
    value.ComputeValue(&before.mResult, c, -1.0f, GetFullWeightTable());
    EXPECT_NEAR(before.Bone(0).mTrans.x, -0.5f, 1e-5f);
    Pose after(skeleton.get());
    // The last segment runs from 0.5 at time 1 to 1.0 at time 2. Time 4 is three segment lengths
    // past its start: 0.5 + 3 * 0.5 = 2.0, where holding the last key would give 1.0.
    value.ComputeValue(&after.mResult, c, 4.0f, GetFullWeightTable());
    EXPECT_NEAR(after.Bone(0).mTrans.x, 2.0f, 1e-5f);
    // The state lives in the controller's object data, one context a value.
    MetaClassDescription* type = GetMetaClassDescription<CompressedSkeletonPoseContext>();
    // The lookup key is the value's address turned into a Symbol, so two values played by one
    // controller get separate contexts. The key has to be built here just as the value builds it,
    // or the search finds nothing.
    auto* context = static_cast<CompressedSkeletonPoseContext*>(
        c->FindObjData(type, Symbol(uint64_t(reinterpret_cast<uintptr_t>(&value)))));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->mGroupCount, 1);
    // Seven evaluations have run under this controller, and they share one context instead of
    // adding more.
    EXPECT_EQ(c->GetObjDataCount(), 1);
}

TEST_F(CompressedPoseTest, OlderMaskedBonesAndGroupsAreNeitherDecodedNorWritten) {
    auto skeleton = posetest::Chain(8);
    OlderBlock block = ScheduledChain();
    // Eight bones make two groups, so the mask can drop one group whole and a single bone of the
    // other.
    block.bones = {"j0", "j1", "j2", "j3", "j4", "j5", "j6", "j7"};
    // The added keyframe entries need an identity rotation of their own, while the delta entries
    // can stay default because zero codes mean the minima set in ScheduledChain.
    for (auto& key : block.keyframes)
        key.resize(8, kKeyIdentity);
    for (auto& key : block.deltas)
        key.resize(8);
    CompressedSkeletonPoseKeys value;
    const std::vector<uint8_t> bytes = block.Build();
    ASSERT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
    PlaybackController* c = mControllers.Playing();
    Pose pose(skeleton.get());
    // Bone 1 is masked but shares its group with three weighted bones, so it must be held back
    // when the pose is written. Bones 4 to 7 are a whole group without weight, which need not be
    // decoded at all.
    const float mask[8] = {1, 0, 1, 1, 0, 0, 0, 0};
    pose.mResult.mpBoneMask = mask;
    value.ComputeValue(&pose.mResult, c, 1.0f, GetFullWeightTable());
    EXPECT_EQ(pose.Weight(1), 0.0f);
    // Still the fresh pose's 0: had j1 been written, it would read KeyX(100000) + 0.5 at this
    // time.
    EXPECT_EQ(pose.Bone(1).mTrans.x, 0.0f);
    EXPECT_EQ(pose.Weight(2), 1.0f);
    for (int32_t i = 4; i < 8; ++i)
        EXPECT_EQ(pose.Weight(i), 0.0f);
    // Three of the eight bones have weight, neither none nor all of them, which makes the coverage
    // partial.
    EXPECT_EQ(pose.mResult.mCoverage, SkeletonPoseResult::eCoverage_Partial);
    auto* context = static_cast<CompressedSkeletonPoseContext*>(
        c->FindObjData(GetMetaClassDescription<CompressedSkeletonPoseContext>(),
                       Symbol(uint64_t(reinterpret_cast<uintptr_t>(&value)))));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->mGroupCount, 1);
}

TEST_F(CompressedPoseTest, MirroredControllersWriteTheMirrorBoneReflected) {
    // One value is evaluated under two controllers that differ just in the mirror flag, so
    // mirroring has to come from the controller and must not change what the other one sees. arm_l
    // is bone 2 and its mirror is bone 3, hence the different indices read below.
    auto skeleton = posetest::MirroredBody();
    OlderBlock block;
    block.keyTrans.range[0] = 4.0f;
    // The zero delta codes now mean a turn with z = 0.2 at key 1. Without a turn the sign check on
    // z would compare 0 with -0 and prove nothing; the 0.05 bound below guards against that.
    block.deltaRot.min[2] = 0.2f;
    // The older layout wants a bone count that is a multiple of 4, so the list is filled up to
    // four names.
    block.bones = {"arm_l", "root", "nobody", "lonely"};
    std::vector<Codes> key(4, kKeyIdentity);
    key[0].t[0] = 250000;
    block.keyframes = {key};
    block.deltas = {std::vector<Codes>(4)};
    block.times = {0.0f, 1.0f};
    block.schedule = {0, 1};
    CompressedSkeletonPoseKeys value;
    const std::vector<uint8_t> bytes = block.Build();
    ASSERT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
    PlaybackController* plain = mControllers.Playing();
    PlaybackController* mirrored = mControllers.Playing();
    mirrored->SetFlags(PlaybackController::eMirrored);
    Pose a(skeleton.get()), b(skeleton.get());
    value.ComputeValue(&a.mResult, plain, 1.0f, GetFullWeightTable());
    value.ComputeValue(&b.mResult, mirrored, 1.0f, GetFullWeightTable());
    const Transform left = a.Bone(2);
    const Transform right = b.Bone(3);
    // Reflecting across the x = 0 plane negates the x position and the z part of the rotation and
    // keeps w, so a turn about z runs the other way by the same angle.
    EXPECT_NEAR(right.mTrans.x, -left.mTrans.x, 1e-6f);
    EXPECT_NEAR(right.mRot.z, -left.mRot.z, 1e-6f);
    EXPECT_NEAR(right.mRot.w, left.mRot.w, 1e-6f);
    EXPECT_GT(std::fabs(left.mRot.z), 0.05f);
    // A weight here would mean that arm_l had been written to its own side as well as to the
    // mirror bone.
    EXPECT_EQ(b.Weight(2), 0.0f);
    // "lonely" has no mirror bone: not written when mirrored.
    EXPECT_EQ(a.Weight(4), 1.0f);
    EXPECT_EQ(b.Weight(4), 0.0f);
}

TEST_F(CompressedPoseTest, TheOlderDeltaRotationKeepsTheEngineFormOfW) {
    const float p[4] = {0.1f, 0.2f, 0.3f, 0.9f}, d[4] = {0.2f, 0.1f, 0.3f, 0.9f};
    float out[4];
    ComposeOlderPoseDelta(p, d, out);
    const Quaternion hamilton = Quaternion(p[0], p[1], p[2], p[3]) * Quaternion(d[0], d[1], d[2], d[3]);
    EXPECT_FLOAT_EQ(out[0], hamilton.x);
    EXPECT_FLOAT_EQ(out[2], hamilton.z);
    // The x and y products are added, not subtracted: 0.81 + 0.02 + 0.02 - 0.09 = 0.76, where the
    // Hamilton product gives 0.68. Replacing the function with the quaternion operator would
    // therefore change decoded poses, although x and z agree.
    EXPECT_FLOAT_EQ(out[3], 0.9f * 0.9f + 0.1f * 0.2f + 0.2f * 0.1f - 0.3f * 0.3f);
}

// ---------------------------------------------------------------------------
// The newer class

struct NewerValue {
    // Declared before value and so destroyed after it, which keeps the bytes alive for the value's
    // whole life whether or not it still points into them.
    std::vector<uint8_t> bytes;
    CompressedSkeletonPoseKeys2 value;
    explicit NewerValue(const NewerBlock& block) : bytes(block.Build()) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
    }
    // Evaluates into a fresh pose on each call, so nothing written earlier can leak into the
    // answer; what carries over is the context held by c. Repeated calls on one controller test
    // moving forwards and back, and a new controller tests a first evaluation.
    Transform At(const Skeleton* skeleton, PlaybackController* c, float time, int32_t bone,
                 float* weight = nullptr) {
        Pose pose(skeleton);
        value.ComputeValue(&pose.mResult, c, time, GetFullWeightTable());
        if (weight) *weight = pose.Weight(bone);
        return pose.Bone(bone);
    }
};

TEST_F(CompressedPoseTest, NewerAbsoluteRotationsTakeTheirComponentsBySelector) {
    auto skeleton = posetest::Chain(4);
    // For selector 0 the component that is not stored lands in w. For selector 3 it lands in x and
    // the stored three follow in reverse order.
    for (uint32_t s : {0u, 3u}) {
        NewerBlock block;
        block.bones = {"j0"};
        Codes c;
        c.r[0] = 400000;
        c.r[1] = 2500000;
        c.r[2] = 1800000;
        // Stored values come in runs of four, so a single event still needs four entries. The same
        // code in each makes the result independent of which entry is taken.
        block.Absolute({c, c, c, c}, true);
        block.events = {NewerBlock::Event(0.0f, 0, true, false, s)};
        NewerValue v(block);
        // The first code has a step four times as coarse as the other two. With these numbers c0
        // is about -0.1676, c1 0.1358 and c2 -0.1002, which leaves sqrt(0.9434), about 0.9713, for
        // the fourth.
        const float c0 = -0.70710677f + 400000.0f * 1.3487004e-6f;
        const float c1 = -0.70710677f + 2500000.0f * 3.3717487e-7f;
        const float c2 = -0.70710677f + 1800000.0f * 3.3717487e-7f;
        // The clamp keeps the root real if rounding pushes the sum of squares above 1.
        const float c3 = std::sqrt(std::max(1.0f - c0 * c0 - c1 * c1 - c2 * c2, 0.0f));
        Quaternion expected = s == 0 ? Quaternion(c0, c1, c2, c3) : Quaternion(c3, c2, c1, c0);
        expected.Normalize();
        EXPECT_TRUE(
            posetest::Near(v.At(skeleton.get(), mControllers.Playing(), 0.5f, 0).mRot, expected, 1e-6f))
            << s;
    }
}

TEST_F(CompressedPoseTest, NewerChannelsHoldTheirFirstKeyAndBlendTowardTheNext) {
    auto skeleton = posetest::Chain(4);
    NewerBlock block;
    block.absTrans.range[0] = 4.0f;
    block.bones = {"j0", "j1"};
    // j0: one key at 0.25; j1: keys at 0.25 and 0.75; j0's rotation: two at 0.5.
    block.Absolute({Translation(100000), Translation(200000), Translation(600000), Translation(0)}, false);
    // A code of 1 << 19 in the first place, or 1 << 21 in the others, times its step is about
    // 0.7071 and cancels the offset, so back is the identity. turn differs in r[2] alone, where
    // 3000000 gives about 0.304 in z, so the check below can tell which of the two keys was used.
    Codes turn, back;
    turn.r[0] = 1u << 19;
    turn.r[1] = 1u << 21;
    turn.r[2] = 3000000;
    back.r[0] = 1u << 19;
    back.r[1] = 1u << 21;
    back.r[2] = 1u << 21;
    block.Absolute({turn, back, back, back}, true);
    // Translations and rotations are taken from separate runs, each in event order: j1's event at
    // 0.75 is the third translation and gets code 600000, although two rotation events come before
    // it. Entries beyond the last event of a run are filler.
    block.events = {NewerBlock::Event(0.25f, 0, false, false), NewerBlock::Event(0.25f, 1, false, false),
                    NewerBlock::Event(0.5f, 0, true, false, 0), NewerBlock::Event(0.5f, 0, true, false, 0),
                    NewerBlock::Event(0.75f, 1, false, false)};
    NewerValue v(block);
    PlaybackController* c = mControllers.Playing();
    // Event times are stored in 16 bits: 0.25 becomes 16384 and reads back as about 0.2500038. The
    // expected fraction has to use the times as read back, or it would be off by the rounding.
    const float t25 = float(std::lround(0.25f * 65535.0f)) * 1.5259022e-5f;
    const float t75 = float(std::lround(0.75f * 65535.0f)) * 1.5259022e-5f;
    // A channel with one key has nothing to blend toward, so the same value must come out before
    // the key, at it and past the end of the block.
    for (float time : {0.0f, 0.25f, 0.6f, 2.0f})
        EXPECT_NEAR(v.At(skeleton.get(), c, time, 0).mTrans.x, AbsX(100000), 1e-6f) << time;
    // Before its first key time (the block's first event) j1 holds its first value.
    EXPECT_NEAR(v.At(skeleton.get(), c, 0.1f, 1).mTrans.x, AbsX(200000), 1e-6f);
    const float f = (0.6f - t25) / (t75 - t25);
    // The fraction at 0.6 is about 0.35 / 0.5 = 0.7, so the expected x lies 70 percent of the way
    // from the first key to the second.
    EXPECT_NEAR(v.At(skeleton.get(), c, 0.6f, 1).mTrans.x, AbsX(200000) + (AbsX(600000) - AbsX(200000)) * f,
                1e-5f);
    // Two rotation keys at one time: the later one, no division by zero.
    const Quaternion r = v.At(skeleton.get(), c, 0.6f, 0).mRot;
    EXPECT_TRUE(std::isfinite(r.w));
    EXPECT_TRUE(posetest::Near(r, Quaternion(), 1e-5f));
    // An earlier time resets the channels and gives what a fresh context does.
    const Transform rewound = v.At(skeleton.get(), c, 0.3f, 1);
    NewerValue fresh(block);
    const Transform first = fresh.At(skeleton.get(), mControllers.Playing(), 0.3f, 1);
    // Compared exactly and not within a tolerance: the reset must lead through the same steps as a
    // first evaluation, with no residue from the time at 0.6.
    EXPECT_EQ(rewound.mTrans, first.mTrans);
}

TEST_F(CompressedPoseTest, NewerDeltasAddTranslationsAndTurnRotationsOnTheRight) {
    auto skeleton = posetest::Chain(4);
    NewerBlock block;
    block.absTrans.range[0] = 4.0f;
    // Default codes decode to the minima here too, so a delta event adds 0.25 in x or turns by z =
    // 0.1.
    block.deltaTrans.min[0] = 0.25f;
    block.deltaRot.min[2] = 0.1f;
    block.bones = {"j0"};
    block.Absolute({Translation(0), Translation(0), Translation(0), Translation(0)}, false);
    block.Delta({Codes(), Codes(), Codes(), Codes()}, false);
    block.Delta({Codes(), Codes(), Codes(), Codes()}, true);
    // There is no absolute rotation event, so the rotation channel has to start from the identity
    // for two deltas to give step * step. The translation starts from the stored 0 and reaches
    // 0.25 and then 0.5.
    block.events = {NewerBlock::Event(0.0f, 0, false, false), NewerBlock::Event(0.5f, 0, false, true),
                    NewerBlock::Event(1.0f, 0, false, true), NewerBlock::Event(0.5f, 0, true, true),
                    NewerBlock::Event(1.0f, 0, true, true)};
    NewerValue v(block);
    PlaybackController* c = mControllers.Playing();
    const Transform end = v.At(skeleton.get(), c, 1.0f, 0);
    EXPECT_NEAR(end.mTrans.x, 0.5f, 1e-5f);
    const Quaternion step(0, 0, 0.1f, std::sqrt(1.0f - 0.01f));
    EXPECT_TRUE(posetest::Near(end.mRot, step * step, 1e-5f));
    // Going back from 1.0 to 0.75 resets the channels and then blends halfway from 0.25 at time
    // 0.5 to 0.5 at time 1, which gives 0.375. The wider tolerance leaves room for the 16-bit
    // event times.
    EXPECT_NEAR(v.At(skeleton.get(), c, 0.75f, 0).mTrans.x, 0.375f, 1e-4f);
}

TEST_F(CompressedPoseTest, EachControllerKeepsItsOwnPositionAndMirroring) {
    auto skeleton = posetest::MirroredBody();
    NewerBlock block;
    block.absTrans.range[0] = 4.0f;
    block.bones = {"arm_l"};
    block.Absolute({Translation(0), Translation(400000), Translation(0), Translation(0)}, false);
    block.events = {NewerBlock::Event(0.0f, 0, false, false), NewerBlock::Event(1.0f, 0, false, false)};
    NewerValue v(block);
    PlaybackController* a = mControllers.Playing();
    PlaybackController* b = mControllers.Playing();
    b->SetFlags(PlaybackController::eMirrored);
    // One controller runs forwards while the other runs backwards, with their calls interleaved on
    // the same value. A read position kept in the value instead of the context would be dragged
    // along by the other controller.
    for (int32_t i = 0; i <= 4; ++i) {
        const float ta = 0.25f * float(i), tb = 1.0f - ta;
        EXPECT_NEAR(v.At(skeleton.get(), a, ta, 2).mTrans.x, AbsX(400000) * ta, 1e-4f) << i;
        EXPECT_NEAR(v.At(skeleton.get(), b, tb, 3).mTrans.x, -AbsX(400000) * tb, 1e-4f) << i;
    }
}

TEST_F(CompressedPoseTest, BlocksWhoseCountsDoNotFitWriteNothingAndSaySoOnce) {
    auto skeleton = posetest::Chain(4);
    posetest::LogScope log;
    std::vector<std::vector<uint8_t>> older;
    OlderBlock good = ScheduledChain();
    for (int32_t which = 0; which < 5; ++which) {
        OlderBlock b = good;
        std::vector<uint8_t> bytes = b.Build();
        // Overwrites one integer of a finished block, so the damage is confined to that field and
        // the rest stays consistent.
        const auto set = [&bytes](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        if (which == 0) set(96, 6);                              // B not a multiple of 4
        if (which == 1) set(100, 1000);                          // K past the block
        if (which == 2) set(104, 4);                             // F above K
        if (which == 3) bytes.resize(150);                       // cut short
        if (which == 4) b.schedule = {0, 0}, bytes = b.Build();  // more keyframes than stored
        older.push_back(bytes);
    }
    for (const auto& bytes : older) {
        CompressedSkeletonPoseKeys value;
        // SetData accepts these blocks as they are; it is the evaluation that has to find the bad
        // counts, before it writes to the pose.
        ASSERT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
        for (int32_t twice = 0; twice < 2; ++twice) {
            Pose pose(skeleton.get());
            // Each round takes a new controller and therefore a new context. One log line per
            // value then shows that the notice is not remembered in the context.
            value.ComputeValue(&pose.mResult, mControllers.Playing(), 1.0f, GetFullWeightTable());
            EXPECT_EQ(pose.Weight(0), 0.0f);
        }
    }
    EXPECT_EQ(log.mLines.lines.size(), older.size());

    NewerBlock base;
    base.bones = {"j0"};
    base.Absolute({Translation(1), Translation(2), Translation(3), Translation(4)}, false);
    base.events = {NewerBlock::Event(0.0f, 0, false, false)};
    std::vector<std::vector<uint8_t>> newer;
    for (int32_t which = 0; which < 3; ++which) {
        NewerBlock b = base;
        // Groups hold four bones, so bone 9 falls in group 9 / 4 = 2, while one bone name gives a
        // single group with index 0.
        if (which == 0) b.events.push_back(NewerBlock::Event(0.5f, 9, false, false));  // group 2 of 1
        if (which == 1)
            for (int32_t i = 0; i < 4; ++i)
                b.events.push_back(NewerBlock::Event(0.5f, 0, false, false));  // a second chunk not stored
        std::vector<uint8_t> bytes = b.Build();
        if (which == 2) {
            const int32_t v = 4096;  // the value block past the end
            std::memcpy(bytes.data() + 80, &v, 4);
        }
        newer.push_back(bytes);
    }
    for (const auto& bytes : newer) {
        CompressedSkeletonPoseKeys2 value;
        ASSERT_TRUE(value.SetData(bytes.data(), uint32_t(bytes.size())));
        Pose pose(skeleton.get());
        value.ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
        value.ComputeValue(&pose.mResult, mControllers.Playing(), 0.0f, GetFullWeightTable());
        EXPECT_EQ(pose.Weight(0), 0.0f);
    }
    // The count runs on from the older blocks: five lines, then three more for two evaluations of
    // each newer one.
    EXPECT_EQ(log.mLines.lines.size(), older.size() + newer.size());
}

TEST_F(CompressedPoseTest, TheStoredFormsTakeTheBlockIntoTheKeyBuffer) {
    const std::vector<uint8_t> block = ScheduledChain().Build();
    ByteWriter older;
    older.Put(int32_t(block.size())).Bytes(block);
    compressedtest::StoredForm form(older.Get(), 1024);
    CompressedSkeletonPoseKeys a;
    ASSERT_EQ(form.Read(a), eMetaOp_Succeed);
    EXPECT_TRUE(a.mbInKeyBuffer);
    EXPECT_EQ(a.mDataSize, block.size());
    // Rounded up to 32 bytes of key buffer.
    EXPECT_EQ(form.Context().mUsed, int32_t((block.size() + 31) & ~size_t(31)));
    int32_t keyBytes = 0;
    // Writing must give back the very bytes that were read, size prefix included, and report as
    // much key buffer as reading used.
    EXPECT_EQ(compressedtest::Written(a, &keyBytes), older.Get());
    EXPECT_EQ(keyBytes, form.Context().mUsed);

    NewerBlock n;
    n.bones = {"j0"};
    n.Absolute({Translation(1), Translation(2), Translation(3), Translation(4)}, false);
    const std::vector<uint8_t> newer = n.Build();
    ByteWriter stored;
    stored.Put(uint32_t(newer.size())).Bytes(newer);
    compressedtest::StoredForm second(stored.Get(), 1024);
    CompressedSkeletonPoseKeys2 b;
    // Checked before Read, so the name and type come from the constructor and not from the stored
    // bytes.
    EXPECT_EQ(b.mName, Symbol("SkeletonPose"));
    EXPECT_EQ(b.GetType(), 8);
    ASSERT_EQ(second.Read(b), eMetaOp_Succeed);
    EXPECT_EQ(b.GetDataSize(), newer.size());
    EXPECT_EQ(compressedtest::Written(b), stored.Get());
    // A size past the file's end fails cleanly.
    std::vector<uint8_t> cut = stored.Get();
    // The size field still promises the whole block, one byte more than is left, so reading has to
    // notice the shortage and fail.
    cut.resize(cut.size() - 1);
    compressedtest::StoredForm shortForm(cut, 1024);
    CompressedSkeletonPoseKeys2 c;
    EXPECT_NE(shortForm.Read(c), eMetaOp_Succeed);
}

// Copies share what they copy: a copy of a value refers to its block and a
// copy of a context to its buffers, each marked borrowed, so every buffer is
// freed once (by its owner) whichever goes first. A value whose block is
// borrowed frees nothing.
TEST_F(CompressedPoseTest, CopiesBorrowTheBlocksAndBuffersOfTheirSource) {
    auto skeleton = posetest::Chain(4);
    const std::vector<uint8_t> bytes = ScheduledChain().Build();
    MetaClassDescription* keysType = GetMetaClassDescription<CompressedSkeletonPoseKeys>();
    auto* owner = static_cast<CompressedSkeletonPoseKeys*>(keysType->New());
    ASSERT_NE(owner, nullptr);
    owner->mName = Symbol("pose");
    owner->mFlags = 0x500;
    ASSERT_TRUE(owner->SetData(bytes.data(), uint32_t(bytes.size())));
    // Raw storage with the value's alignment. CopyConstruct builds in memory it is given, so the
    // copy is later ended with an explicit destructor call; Delete would try to release stack
    // memory.
    alignas(CompressedSkeletonPoseKeys) unsigned char place[sizeof(CompressedSkeletonPoseKeys)];
    ASSERT_NE(keysType->mTypeFunctions->CopyConstruct, nullptr);
    keysType->mTypeFunctions->CopyConstruct(place, owner);
    auto* copy = reinterpret_cast<CompressedSkeletonPoseKeys*>(place);
    EXPECT_EQ(copy->mName, Symbol("pose"));
    EXPECT_EQ(copy->mFlags, 0x500u);
    EXPECT_EQ(copy->mpData, owner->mpData);
    EXPECT_EQ(copy->mDataSize, owner->mDataSize);
    EXPECT_TRUE(copy->mbInKeyBuffer);
    PlaybackController* c = mControllers.Playing();
    Pose fromCopy(skeleton.get());
    copy->ComputeValue(&fromCopy.mResult, c, 1.5f, GetFullWeightTable());
    Pose fromOwner(skeleton.get());
    // Without a controller there is nowhere to keep a context, yet the pose must be the same:
    // KeyX(100000) + 0.75 for j1 by either path.
    owner->ComputeValue(&fromOwner.mResult, nullptr, 1.5f, GetFullWeightTable());
    EXPECT_NEAR(fromCopy.Bone(1).mTrans.x, fromOwner.Bone(1).mTrans.x, 1e-6f);

    // The copy's context under c, copied in turn: the copy borrows the groups.
    MetaClassDescription* contextType = GetMetaClassDescription<CompressedSkeletonPoseContext>();
    // Found under the copy's address, not the owner's: the two share a block, but each value has
    // decoding state of its own.
    auto* context = static_cast<CompressedSkeletonPoseContext*>(
        c->FindObjData(contextType, Symbol(uint64_t(reinterpret_cast<uintptr_t>(copy)))));
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->mpGroups, nullptr);
    EXPECT_FALSE(context->mbBorrowed);
    void* contextCopy = contextType->New();
    ASSERT_NE(contextCopy, nullptr);
    // New returns a finished object. Destroy ends it but keeps the memory, and CopyConstruct
    // builds the copy in the same place, so that Delete can later return what New took.
    contextType->mTypeFunctions->Destroy(contextCopy);
    contextType->mTypeFunctions->CopyConstruct(contextCopy, context);
    auto* borrowed = static_cast<CompressedSkeletonPoseContext*>(contextCopy);
    EXPECT_EQ(borrowed->mpGroups, context->mpGroups);
    EXPECT_EQ(borrowed->mGroupCount, context->mGroupCount);
    EXPECT_TRUE(borrowed->mbBorrowed);
    contextType->Delete(contextCopy);
    EXPECT_EQ(context->mGroupCount, 1);

    copy->~CompressedSkeletonPoseKeys();
    keysType->Delete(owner);

    // A borrowed block (here the caller's bytes) is never freed.
    std::vector<uint8_t> held = bytes;
    {
        // Both values end at the closing brace. Had either freed held's buffer, the comparison
        // after it would read freed memory and the vector would free it again. The second value
        // holds a block in the older layout, which does not matter because it is never evaluated.
        CompressedSkeletonPoseKeys borrowedKeys;
        borrowedKeys.mpData = held.data();
        borrowedKeys.mDataSize = uint32_t(held.size());
        borrowedKeys.mbInKeyBuffer = true;
        CompressedSkeletonPoseKeys2 borrowedKeys2;
        borrowedKeys2.mpData = held.data();
        borrowedKeys2.mDataSize = uint32_t(held.size());
        borrowedKeys2.mbInKeyBuffer = true;
    }
    EXPECT_EQ(held, bytes);
}

// A new context is cleared to zero bytes and then constructed; the older
// one comes from the 64-byte size-class pool and starts past every key.
TEST_F(CompressedPoseTest, NewContextsStartClearedAndTheOlderOneFromTheSizePool) {
    EXPECT_EQ(CompressedSkeletonPoseContext::GetAllocationPool(), ObjectPool::FindForSize(64));
    MetaClassDescription* olderType = GetMetaClassDescription<CompressedSkeletonPoseContext>();
    auto* older = static_cast<CompressedSkeletonPoseContext*>(olderType->New());
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->mpGroups, nullptr);
    EXPECT_EQ(older->mpRing, nullptr);
    EXPECT_EQ(older->mpOwner, nullptr);
    // A start at 0 would claim that key 0 was already decoded while mpRing is still null.
    EXPECT_EQ(older->mNewestKey, 0xFFFFFF);
    EXPECT_EQ(older->mGroupCount, 0);
    EXPECT_FALSE(older->mbBorrowed);
    olderType->Delete(older);

    MetaClassDescription* newerType = GetMetaClassDescription<CSPK2Context>();
    auto* newer = static_cast<CSPK2Context*>(newerType->New());
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->mpChannels, nullptr);
    EXPECT_EQ(newer->mEventPos, 0u);
    EXPECT_FALSE(newer->mbBound);
    EXPECT_FALSE(newer->mbBorrowed);
    // A copy of a bound context borrows its channels; deleting it frees none.
    newer->mpChannels = static_cast<CSPK2Context::Channel*>(Memory::Alloc(sizeof(CSPK2Context::Channel), 16));
    newer->mGroupCount = 1;
    void* copy = newerType->New();
    newerType->mTypeFunctions->Destroy(copy);
    newerType->mTypeFunctions->CopyConstruct(copy, newer);
    EXPECT_EQ(static_cast<CSPK2Context*>(copy)->mpChannels, newer->mpChannels);
    EXPECT_TRUE(static_cast<CSPK2Context*>(copy)->mbBorrowed);
    // The borrowing copy goes first and must leave the channels in place, as newer still owns them
    // when it is deleted next.
    newerType->Delete(copy);
    newerType->Delete(newer);
}

// The stored layouts: the first pose keys describe their base and the block
// size as an int32 (the name and type the layout version covers); the
// second describe their base alone.
TEST(CompressedPoseLayouts, TheFirstKeysDescribeAnInt32SizeAndTheSecondOnlyTheirBase) {
    // Members form a linked list, so walking it checks what is described and, by the null at the
    // end, that nothing follows. Describing another member in either class would fail here, as a
    // reminder that the stored layout changes with it.
    const MetaMemberDescription* base = GetMetaClassDescription<CompressedSkeletonPoseKeys>()->mFirstMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mName, "Baseclass_AnimationValueInterfaceBase");
    const MetaMemberDescription* size = base->mNextMember;
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->mName, "mDataSize");
    EXPECT_EQ(size->mMemberType, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(size->mNextMember, nullptr);
    const MetaMemberDescription* second = GetMetaClassDescription<CompressedSkeletonPoseKeys2>()->mFirstMember;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->mName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(second->mNextMember, nullptr);
}

}  // namespace compressedskeletonpose_test
