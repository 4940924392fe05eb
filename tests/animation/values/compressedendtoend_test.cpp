// Compressed tracks end to end: an animation file of layout 5 holds two
// CompressedTransformKeys bone tracks, a CompressedSkeletonPoseKeys2 pose and
// a CompressedKeys<float> property track ("glow", type code 5), made from
// quantized codes. The file (kept as
// tests/data/animation/fuzzanm/compressed-tracks.anm, a seed of the
// animation fuzz target) loads with three heap allocations: the value array,
// the value storage and the key buffer. Each value evaluates to what its
// codes give: on its own, under a playing controller on a skinned agent's
// skeleton instance, and loaded by name and played on the agent through its
// animation manager in engine frames, which pose the joints and write the
// agent's "glow" key. When the controller stops nothing of it is left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/animationfiletest.h"
#include "animation/compressedtest.h"
#include "animation/posestreams.h"
#include "animation/posetest.h"
#include "animation/skeletonscenetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/values/compresseddeltakeys.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/animation/skeleton/compressedskeletonpose.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/stream/datastream.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace compressedendtoend_test {

using bitwriter::BitWriter;
using bitwriter::DeltaBlock;
using bitwriter::DeltaHeader;
using bitwriter::DeltaStart;
using Bytes = MemoryMetaStream::Bytes;
using posestreams::AbsX;
using posestreams::NewerBlock;
using posestreams::Translation;

constexpr float kFrame = 1.0f / 30.0f;

// A code q of 4 bits over range 1.0: q / 15 x 2 - 1.
float Delta4(uint32_t q) { return float(q) / 15.0f * 2.0f - 1.0f; }

// The codes of the two bone tracks, three keys 1/30 s apart. "arm": a turn
// about z (codes per key) and, in the first key, +1 in y. "hand": +1 in x and
// y in the first key, then x codes.
constexpr uint32_t kArmTurn[3] = {9, 12, 3};
constexpr uint32_t kHandX[3] = {15, 0, 15};

// Component order: rotation x, y, z, w, translation x, y, z. Range index 6
// (1.0), linear keys. Block 1 holds key 0, block 2 keys 1 and 2.
std::vector<uint8_t> BoneStream(bool arm) {
    DeltaHeader h;
    h.keys = 3;
    h.rangeIndex = 6;
    h.countBits = 2;
    h.widths = arm ? std::vector<uint32_t>{0, 0, 3, 0, 0, 3, 0} : std::vector<uint32_t>{0, 0, 0, 0, 3, 3, 0};
    BitWriter w = DeltaStart(h);
    if (arm) {
        DeltaBlock(w, h, false, {0, 0, 4, 0, 0, 4, 0}, 1);
        w.Put(kArmTurn[0], 4).Put(15, 4);
        DeltaBlock(w, h, false, {0, 0, 4, 0, 0, 0, 0}, 2);
        w.Put(kArmTurn[1], 4).Put(kArmTurn[2], 4);
    } else {
        DeltaBlock(w, h, false, {0, 0, 0, 0, 4, 4, 0}, 1);
        w.Put(kHandX[0], 4).Put(15, 4);
        DeltaBlock(w, h, false, {0, 0, 0, 0, 4, 0, 0}, 2);
        w.Put(kHandX[1], 4).Put(kHandX[2], 4);
    }
    return w.Bytes(4);
}

// What the codes give, key by key: each key adds its deltas to the one
// before (rotations from (0, 0, 0, 1), made unit length).
Transform BoneKey(bool arm, int32_t key) {
    Quaternion q(0, 0, 0, 1);
    Vector3 t(0, 0, 0);
    for (int32_t k = 0; k <= key; ++k) {
        if (arm) {
            q = Quaternion(q.x, q.y, q.z + Delta4(kArmTurn[k]), q.w);
            q.Normalize();
            if (k == 0) t.y += 1.0f;
        } else {
            t.x += Delta4(kHandX[k]);
            if (k == 0) t.y += 1.0f;
        }
    }
    return Transform(q, t);
}

// The pose: "root" moves in x from code 0 at 0 s to code 400000 at 1 s
// (range 0 .. 4).
std::vector<uint8_t> RootPose() {
    NewerBlock block;
    block.absTrans.range[0] = 4.0f;
    block.bones = {"root"};
    block.Absolute({Translation(0), Translation(400000), Translation(0), Translation(0)}, false);
    block.events = {NewerBlock::Event(0.0f, 0, false, false), NewerBlock::Event(1.0f, 0, false, false)};
    return block.Build();
}
float RootX(float time) { return AbsX(400000) * std::min(std::max(time, 0.0f), 1.0f); }

// "glow": 1.0 at 0 s to 3.0 at 1 s, linear.
float GlowAt(float time) { return 1.0f + 2.0f * std::min(std::max(time, 0.0f), 1.0f); }

struct Streams {
    std::vector<uint8_t> arm = BoneStream(true), hand = BoneStream(false),
                         times = bitwriter::ThirtiethsTimes(3);
    std::vector<uint8_t> pose = RootPose();
};

Bytes WriteAnimation(Animation& animation) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

// The fixture: the four values written by the animation writer (layout 5):
// the bone tracks and the pose go to a skeleton, the property track (type
// code 5) to the agent's runtime properties.
Bytes BuildFixture(bool withValues = true) {
    Streams s;
    Animation animation;
    animation.mName = Symbol("compressed tracks");
    animation.mLength = 1.0f;
    if (withValues) {
        for (bool arm : {true, false}) {
            auto* bone = new CompressedTransformKeys();
            const std::vector<uint8_t>& bits = arm ? s.arm : s.hand;
            bone->AttachStreams(bits.data(), int32_t(bits.size()), s.times.data(), int32_t(s.times.size()));
            bone->mName = Symbol(arm ? "arm" : "hand");
            bone->SetType(3);
            bone->mFlags |= eAnimValue_RuntimeProperty | eAnimValue_NotPrepared;
            AnimationValueInterfaceBase* v = bone;
            animation.AddValue(&v);
        }
        auto* pose = new CompressedSkeletonPoseKeys2();
        EXPECT_TRUE(pose->SetData(s.pose.data(), uint32_t(s.pose.size())));
        pose->mFlags |= eAnimValue_RuntimeProperty;
        AnimationValueInterfaceBase* v = pose;
        animation.AddValue(&v);
        auto* glow = new CompressedKeys<float>();
        const float values[2] = {1.0f, 3.0f}, times[2] = {0.0f, 1.0f};
        const uint8_t modes[2] = {1, 1};
        EXPECT_TRUE(glow->SetKeys(values, times, modes, 2));
        glow->mName = Symbol("glow");
        glow->SetType(5);
        glow->mFlags |= eAnimValue_RuntimeProperty;
        v = glow;
        animation.AddValue(&v);
    }
    // The streams above are the values' only while writing.
    return WriteAnimation(animation);
}

using animationfiletest::ReadFile;

// Heap blocks taken by reading the file, less those of a file alike but
// without values (the stream's own).
uint64_t LoadAllocations(const Bytes& bytes, Animation& animation) {
    const Bytes empty = BuildFixture(false);
    uint64_t baseline = 0;
    {
        Animation none;
        const uint64_t before = Memory::GetThreadAllocationCount();
        EXPECT_EQ(ReadFile(empty, none), eMetaOp_Succeed);
        baseline = Memory::GetThreadAllocationCount() - before;
    }
    const uint64_t before = Memory::GetThreadAllocationCount();
    EXPECT_EQ(ReadFile(bytes, animation), eMetaOp_Succeed);
    return Memory::GetThreadAllocationCount() - before - baseline;
}

class CompressedEndToEnd : public SkeletonSceneTest {
protected:
    void SetUp() override {
        compressedtest::RegisterTypes();
        SkeletonSceneTest::SetUp();
        auto scene = std::make_unique<Scene>();
        scene->mName = "skinned.scene";
        scene->AddAgentInfo(String("skinned.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        // The dancer: skinned, with a float key for the property track.
        PropertySet glowing;
        glowing.AddParent(scripttest::NamedSet(kSkeletalClass));
        glowing.SetKeyValue(kGlow, 1.0f);
        StoreSet(kGlowingClass, glowing);
        scene->AddAgentInfo(String("dancer"), scripttest::NamedSet(kGlowingClass));
        StoreScene(*scene);
        ASSERT_NE(AddNow("skinned.scene"), nullptr);
        mDancer = scenetest::Find("dancer");
        ASSERT_NE(mDancer, nullptr);
    }
    void TearDown() override {
        SkeletonSceneTest::TearDown();
        EngineSteps::ClearSlots();
        AnimationEngine::SetSyncValueUpdate(nullptr);
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    }

    // One engine frame: the controllers' step with the frame's time, the
    // agents' animation step as installed, the skeleton, the callbacks.
    void EngineFrame(SkeletonInstance* instance, float seconds) {
        ++scripttest::gFrameNumber;
        PlaybackController::UpdateAll(seconds, seconds);
        EngineStepFunction agents = EngineSteps::GetSlot(ePhase_Frame, "6.13");
        ASSERT_NE(agents, nullptr);
        agents();
        instance->Update();
        PropertySet::FlushPendingCallbacks();
    }
    float Glow() { return *mDancer->mhRuntimeProps.GetObject()->GetKeyValue<float>(kGlow); }

    static constexpr const char* kGlowingClass = "class_glowing.prop";
    const Symbol kGlow = Symbol("glow");
    Agent* mDancer = nullptr;
};

void ExpectTransform(const Transform& got, const Transform& want, const std::string& what) {
    EXPECT_TRUE(posetest::Near(got.mRot, want.mRot, 1e-5f)) << what;
    EXPECT_NEAR(got.mTrans.x, want.mTrans.x, 1e-4f) << what;
    EXPECT_NEAR(got.mTrans.y, want.mTrans.y, 1e-4f) << what;
    EXPECT_NEAR(got.mTrans.z, want.mTrans.z, 1e-4f) << what;
}

TEST_F(CompressedEndToEnd, TheFixtureLoadsWithThreeAllocationsAndPlaysItsCodesOnASkeleton) {
    const Bytes file = BuildFixture();
    ExpectCommittedSeed("animation/fuzzanm", "compressed-tracks.anm", std::string(file.begin(), file.end()));

    Animation animation;
    EXPECT_EQ(LoadAllocations(file, animation), 3u);
    ASSERT_EQ(animation.GetValueCount(), 4);
    ASSERT_NE(animation.GetKeyBuffer(), nullptr);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(animation.IsInStorage(animation.GetValue(i))) << i;
    auto* arm = dynamic_cast<CompressedTransformKeys*>(animation.FindValue(Symbol("arm")));
    auto* hand = dynamic_cast<CompressedTransformKeys*>(animation.FindValue(Symbol("hand")));
    auto* pose = dynamic_cast<CompressedSkeletonPoseKeys2*>(
        animation.FindValue(Symbol("SkeletonPose"), GetMetaClassDescription<SkeletonPose>()));
    auto* glow = dynamic_cast<CompressedKeys<float>*>(animation.FindValue(Symbol("glow")));
    ASSERT_TRUE(arm && hand && pose && glow);
    EXPECT_EQ(arm->GetType(), 3);
    EXPECT_EQ(pose->GetType(), 8);
    // The key data lies in the key buffer.
    EXPECT_TRUE(pose->mbInKeyBuffer);
    EXPECT_GE(pose->mpData, animation.GetKeyBuffer());
    EXPECT_GE(arm->mValueBits.GetData(), animation.GetKeyBuffer());
    EXPECT_GE(reinterpret_cast<const uint8_t*>(glow->mpTimes), animation.GetKeyBuffer());

    // Each value on its own, through the values' interface.
    for (int32_t key = 0; key < 3; ++key) {
        for (bool isArm : {true, false}) {
            AnimatedValueResult<Transform> r;
            const float one = 1.0f;
            (isArm ? arm : hand)->ComputeValue(&r, nullptr, float(key) * kFrame, &one);
            ExpectTransform(r.mValue, BoneKey(isArm, key),
                            (isArm ? "arm key " : "hand key ") + std::to_string(key));
        }
    }
    for (float time : {0.0f, 0.25f, 0.5f, 1.0f, 2.0f}) {
        AnimatedValueResult<float> r;
        glow->ComputeValue(&r, nullptr, time, nullptr);
        EXPECT_FLOAT_EQ(r.mValue, GlowAt(time)) << time;
    }

    // On the agent: one controller plays the bone tracks and the pose.
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mDancer);
    ASSERT_NE(instance, nullptr);
    PlaybackController* c = mControllers->Playing();
    c->SetLength(1.0f);
    for (AnimationValueInterfaceBase* v :
         {static_cast<AnimationValueInterfaceBase*>(arm), static_cast<AnimationValueInterfaceBase*>(hand),
          static_cast<AnimationValueInterfaceBase*>(pose)}) {
        ASSERT_TRUE(instance->AddValue(c, &v, HandleBase()));
        EXPECT_EQ(v, nullptr);
    }
    for (int32_t frame = 1; frame <= 6; ++frame) {
        AnimationFrame(instance, kFrame);
        const float time = c->GetTime();
        EXPECT_NEAR(time, float(frame - 1) * kFrame, 1e-5f);
        const int32_t key = std::min(int32_t(std::lround(time / kFrame)), 2);
        const std::string at = " at frame " + std::to_string(frame);
        ExpectTransform(instance->mNodes[1].mNode.mLocalXform, BoneKey(true, key), "arm" + at);
        ExpectTransform(instance->mNodes[2].mNode.mLocalXform, BoneKey(false, key), "hand" + at);
        EXPECT_NEAR(instance->mNodes[0].mNode.mLocalXform.mTrans.x, RootX(time), 1e-4f) << frame;
        // The property track under the same controller.
        AnimatedValueResult<float> r;
        const float contribution = c->GetContribution();
        glow->ComputeValue(&r, c, time, &contribution);
        EXPECT_FLOAT_EQ(r.mValue, GlowAt(time)) << frame;
        EXPECT_EQ(r.mContribution, 1.0f);
    }
    // The hand sits where the arm's turn and the hand's own move put it.
    const Transform armAt = BoneKey(true, 2), handAt = BoneKey(false, 2);
    const Vector3 expectedHand =
        Vector3(RootX(c->GetTime()), 0, 0) + armAt.mTrans + handAt.mTrans * armAt.mRot;
    EXPECT_TRUE(
        scenetest::Near(instance->FindNode(Symbol("hand"))->GetGlobalTransform().mTrans, expectedHand));
    instance->RemoveController(c);
}

TEST_F(CompressedEndToEnd, TheFixtureLoadedByNamePlaysThroughTheAnimationManagerInEngineFrames) {
    // The engine's own frame steps.
    AnimationEngine::Install();
    const Bytes file = BuildFixture();
    WriteFile("compressed-tracks.anm", std::vector<uint8_t>(file.begin(), file.end()));
    const int32_t controllersBefore = PlaybackController::GetLiveCount();
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mDancer);
    ASSERT_NE(instance, nullptr);
    AnimationManager* manager = AnimationManager::GetForAgent(mDancer, true);
    ASSERT_NE(manager, nullptr);
    PlaybackController* c = nullptr;
    {
        Handle<Animation> handle(ResourceAddress(Symbol("compressed-tracks.anm")),
                                 GetMetaClassDescription<Animation>());
        Animation* animation = handle.GetObject();
        ASSERT_NE(animation, nullptr);
        ASSERT_EQ(animation->GetValueCount(), 4);
        EXPECT_EQ(animation->FindValue(kGlow)->GetType(), 5);

        c = mControllers->Playing();
        c->SetLength(1.0f);
        // The bone tracks and the pose go to the skeleton, the glow to a
        // mixer of the runtime key.
        EXPECT_TRUE(manager->ApplyAnimation(c, animation, AnimationManager::eAllButMover, HandleBase()));
        EXPECT_EQ(manager->mpControllers.size(), 1u);
        EXPECT_EQ(manager->GetPropertyValueCount(false), 1);
        EXPECT_NE(manager->FindPropertyMixer(kGlow, false), nullptr);
    }
    // The controller holds the loaded animation; the key is written from
    // the first frame on.
    EXPECT_EQ(Glow(), 1.0f);
    for (int32_t frame = 1; frame <= 6; ++frame) {
        EngineFrame(instance, kFrame);
        const float time = c->GetTime();
        EXPECT_NEAR(time, float(frame - 1) * kFrame, 1e-5f);
        const int32_t key = std::min(int32_t(std::lround(time / kFrame)), 2);
        const std::string at = " at frame " + std::to_string(frame);
        ExpectTransform(instance->mNodes[1].mNode.mLocalXform, BoneKey(true, key), "arm" + at);
        ExpectTransform(instance->mNodes[2].mNode.mLocalXform, BoneKey(false, key), "hand" + at);
        EXPECT_NEAR(instance->mNodes[0].mNode.mLocalXform.mTrans.x, RootX(time), 1e-4f) << frame;
        EXPECT_NEAR(Glow(), GlowAt(time), 1e-5f) << frame;
    }
    const Transform armAt = BoneKey(true, 2), handAt = BoneKey(false, 2);
    const Vector3 expectedHand =
        Vector3(RootX(c->GetTime()), 0, 0) + armAt.mTrans + handAt.mTrans * armAt.mRot;
    EXPECT_TRUE(
        scenetest::Near(instance->FindNode(Symbol("hand"))->GetGlobalTransform().mTrans, expectedHand));

    // Stopped for good: its values leave the skeleton and the glow's mixer;
    // the key keeps its last value.
    const float lastGlow = Glow();
    c->Kill();
    EXPECT_TRUE(manager->mpControllers.empty());
    EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
    AnimationMixerBase* poses = instance->mpPoseMixer;
    ASSERT_NE(poses, nullptr);
    EXPECT_EQ(poses->GetActiveValues().GetCount() + poses->GetInactiveValues().GetCount(), 0);
    EXPECT_EQ(c->GetStopCallbacks().Count(), 0u);
    EngineFrame(instance, kFrame);
    EXPECT_EQ(Glow(), lastGlow);
    mControllers->Clear();
    EXPECT_EQ(PlaybackController::GetLiveCount(), controllersBefore);
}

TEST(CompressedEndToEndFile, TheWriterStoresTheKeyBytesItsValuesTake) {
    compressedtest::RegisterTypes();
    const Bytes file = BuildFixture();
    Animation animation;
    ASSERT_EQ(ReadFile(file, animation), eMetaOp_Succeed);
    // Written again from the key buffer: the same file.
    EXPECT_EQ(WriteAnimation(animation), file);
}

}  // namespace compressedendtoend_test
