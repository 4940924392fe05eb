// The walk animator's copy through its description: the shared members and
// settings copied, the owned ones empty, no list joined, and its end leaving
// the original's layers, locks and key bindings alone.
#include <gtest/gtest.h>

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "scene/walkanimatortest.h"

namespace walkanimatorcopy_test {

using walkanimator_test::Anim;
using walkanimator_test::Locks;
namespace K = WalkAnimatorKeys;

// Baselines are taken first, the copy is checked while it lives, and the same baselines are
// checked again after it is destroyed.
TEST_F(WalkAnimators, TheDescriptionsCopySharesWhatItHoldsAndEndsWithoutTouchingTheOriginal) {
    auto boxes = std::make_unique<WalkBoxes>();
    HandleBase boxesHandle = choretest::CacheObject(boxes.release(), "copy.wbox");
    SetKey(K::kWalkBoxes, Handle<WalkBoxes>(boxesHandle));
    SetKey(K::kIdle, Anim("idle.anm"));
    Ptr<PlaybackController> idle = mpAnimator->mpIdleController;
    ASSERT_NE(idle, nullptr);
    // Both values are exact in binary floating point, so the copy can be compared with plain
    // equality.
    mpAnimator->mfWalkSpeedMultiplier = 1.75f;
    mpAnimator->mValueFloats[3] = 2.5f;
    const int32_t listed = WalkAnimator::GetList().GetCount();
    const int32_t boxLocks = Locks(boxesHandle);

    MetaClassDescription* type = GetMetaClassDescription<WalkAnimator>();
    ASSERT_NE(type->mTypeFunctions->CopyConstruct, nullptr);
    // Raw aligned bytes run no constructor or destructor of their own, so CopyConstruct begins the
    // object's life here and Destroy has to end it. The checks in between are EXPECTs, which let a
    // failing test still reach Destroy.
    alignas(WalkAnimator) unsigned char storage[sizeof(WalkAnimator)];
    type->mTypeFunctions->CopyConstruct(storage, mpAnimator);
    auto* copy = reinterpret_cast<WalkAnimator*>(storage);
    EXPECT_EQ(copy->mpAgent, mpAnimator->mpAgent);
    EXPECT_EQ(copy->mpIdleController, idle);
    EXPECT_EQ(copy->mIdleAnimOrChore.mhAnim, mpAnimator->mIdleAnimOrChore.mhAnim);
    EXPECT_EQ(copy->mfWalkSpeedMultiplier, 1.75f);
    EXPECT_EQ(copy->mValueFloats[3], 2.5f);
    EXPECT_EQ(copy->mpLookAtPose, nullptr);
    EXPECT_EQ(copy->mpHeadTurnAnimation, nullptr);
    EXPECT_TRUE(copy->mForwardAnimationCallbacks.IsEmpty());
    // The copy takes a lock of its own: a count of 2 before would read 3 here and 2 again after
    // Destroy.
    EXPECT_EQ(Locks(boxesHandle), boxLocks + 1) << "the copied handle lock";
    EXPECT_EQ(WalkAnimator::GetList().GetCount(), listed);

    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(Locks(boxesHandle), boxLocks);
    // An unchanged count shows that ending the copy, which never joined the list, does not unlink
    // the original either.
    EXPECT_EQ(WalkAnimator::GetList().GetCount(), listed);
    EXPECT_EQ(mpAnimator->mpIdleController, idle);
    EXPECT_TRUE(idle->IsPlaying());
    // The original still follows its keys.
    SetKey(K::kIdle, Anim("idle2.anm"));
    // A different controller shows that the key change still reached the original after the copy
    // was gone.
    EXPECT_NE(mpAnimator->mpIdleController, idle);
}

}  // namespace walkanimatorcopy_test
