// The small records of blend graphs and their managers as the meta-type
// system makes and copies them: what their descriptions' New and Construct
// leave, and a graph entry's copy and assignment (nothing shared, one more
// reference on each handle, a self-assignment harmless).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "animation/choretest.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"

namespace blendrecords_test {
namespace {

// SetUpTestSuite runs once, before the first test of the suite and not before each one. Whatever
// it prepares is shared by the tests below, so none of them may leave it changed.
class BlendRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() { choretest::SetUpTypes(); }
};

// Both the description test and the array test go through this check, so the limits are written
// down once. The numbers are whole and therefore exact in a float, which is why plain equality is
// enough.
void ExpectLookAtDefaults(const Procedural_LookAt::Constraint& c) {
    EXPECT_EQ(c.mMaxLeftRight, 30.0f);
    EXPECT_EQ(c.mMinLeftRight, -30.0f);
    EXPECT_EQ(c.mMaxUp, 35.0f);
    EXPECT_EQ(c.mMinUp, -20.0f);
    EXPECT_EQ(c.mLeftRightFixedOffsset, 0.0f);
    EXPECT_EQ(c.mUpDownFixedOffsset, 0.0f);
}

// The loop takes the address of each flag set so that a failure concerns the object itself and not
// a copy. A flag set added to the point later is checked only if it is added to this list too.
void ExpectEmptyPoint(const CorrespondencePoint& p) {
    for (const Flags* f : {&p.mFlags, &p.mEaseOutStartFlags, &p.mEaseOutEndFlags, &p.mEaseInStartFlags,
                           &p.mEaseInEndFlags, &p.mSteeringFlags, &p.mTransitionFlags})
        EXPECT_EQ(f->mFlags, 0u);
    EXPECT_EQ(p.mfTime, 0.0f);
    EXPECT_TRUE(p.mComment.empty());
}

TEST_F(BlendRecords, DescriptionsMakeEachRecordWithItsDefaults) {
    // One row per record type. The check takes an untyped pointer because the loop below handles
    // objects it knows only through their description; each lambda casts back to the type of its
    // own row, so name, description and cast in a row must agree.
    struct Case {
        const char* name;
        MetaClassDescription* type;
        std::function<void(const void*)> expect;
    };
    const Case cases[] = {
        {"BlendEntry", GetMetaClassDescription<BlendEntry>(),
         [](const void* object) {
             const auto& e = *static_cast<const BlendEntry*>(object);
             EXPECT_EQ(e.mParameterValues, Vector3(0.0f, 0.0f, 0.0f));
             EXPECT_TRUE(e.mAnimOrChore.IsEmpty());
             EXPECT_FALSE(e.mAnimOrChore.IsLocked());
             EXPECT_TRUE(e.mComment.empty());
             EXPECT_EQ(e.mCorrespondencePoints.GetSize(), 0);
         }},
        {"CorrespondencePoint", GetMetaClassDescription<CorrespondencePoint>(),
         [](const void* object) { ExpectEmptyPoint(*static_cast<const CorrespondencePoint*>(object)); }},
        {"AnimOrChore", GetMetaClassDescription<AnimOrChore>(),
         [](const void* object) {
             const auto& pair = *static_cast<const AnimOrChore*>(object);
             EXPECT_TRUE(pair.mhAnim.IsEmpty());
             EXPECT_TRUE(pair.mhChore.IsEmpty());
             EXPECT_FALSE(pair.IsLocked());
         }},
        {"Procedural_LookAt::Constraint", GetMetaClassDescription<Procedural_LookAt::Constraint>(),
         [](const void* object) { ExpectLookAtDefaults(*static_cast<const Procedural_LookAt::Constraint*>(object)); }},
        {"BlendGraphManagerInst::PlaybackData", GetMetaClassDescription<BlendGraphManagerInst::PlaybackData>(),
         [](const void* object) {
             // Both pointers must be null even when the record was built over filled memory:
             // destroying the record lets go of the controller, and a leftover bit pattern would
             // then be followed as if it were one.
             const auto& data = *static_cast<const BlendGraphManagerInst::PlaybackData*>(object);
             EXPECT_EQ(data.mpController, nullptr);
             EXPECT_EQ(data.mpGraphInst, nullptr);
         }},
        {"WindowTrackingData", GetMetaClassDescription<WindowTrackingData>(),
         [](const void* object) {
             const auto& w = *static_cast<const WindowTrackingData*>(object);
             for (float f : {w.mfStartDistance, w.mfEndDistance, w.mfWindowDistance, w.mfBlendEndDistance,
                             w.mfStartTime, w.mfEndTime, w.mfBlendEndTime, w.mfWindowTime})
                 EXPECT_EQ(f, 0.0f);
             // The four offsets start as one and the same vector.
             EXPECT_EQ(w.mEndOffset, w.mStartOffset);
             // The offsets are compared with the first one and not with a number, so this test
             // fixes only that they agree, not which vector they start as.
             EXPECT_EQ(w.mBlendEndOffset, w.mStartOffset);
             EXPECT_EQ(w.mWindowOffset, w.mStartOffset);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.type, nullptr);
        EXPECT_EQ(c.type->GetCleanTypeName(), String(c.name));
        // The first round uses storage that the description obtains itself, so it has to be given
        // back through Delete of the same description.
        void* made = c.type->New();
        ASSERT_NE(made, nullptr);
        c.expect(made);
        c.type->Delete(made);

        // Construct over memory that held something else.
        alignas(16) unsigned char block[512];
        // The assertion comes before the fill and before Construct: a record larger than 512 bytes
        // ends the test here instead of being written past the end of the block.
        ASSERT_LE(c.type->mSize, sizeof(block));
        // Fresh heap memory may happen to be zero and hide a field that was never set. With this
        // fill such a field is visible: an untouched 32-bit flag word would read 0xABABABAB and
        // not 0.
        std::memset(block, 0xAB, sizeof(block));
        c.type->Construct(block);
        c.expect(block);
        // The block lives on the stack, so only the object in it is ended. Delete would also try
        // to free the storage.
        c.type->Destroy(block);
    }
}

TEST_F(BlendRecords, ANewLookAtConstraintElementHasTheLookAtLimits) {
    DCArray<Procedural_LookAt::Constraint> constraints;
    // No content is passed for the new element, so what the array holds afterwards is what an
    // element starts with.
    constraints.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(constraints.GetSize(), 1);
    ExpectLookAtDefaults(constraints[0]);
    ASSERT_TRUE(constraints.AllocateElements(3));
    // The loop goes by the size the array reports after the allocation, so the element added
    // earlier is checked again: growing the storage must not lose its limits.
    for (int32_t i = 0; i < constraints.GetSize(); ++i) ExpectLookAtDefaults(constraints[i]);
}

TEST_F(BlendRecords, APlaybackRecordCopiedThroughItsDescriptionSharesTheController) {
    MetaClassDescription* type = GetMetaClassDescription<BlendGraphManagerInst::PlaybackData>();
    Ptr<PlaybackController> controller(new PlaybackController());
    // The later counts are all relative to this one, taken while the local pointer already holds
    // the controller, so it doesn't matter how many references a new controller starts with.
    const int32_t refs = controller->GetRefCount();
    BlendGraphManagerInst::PlaybackData source;
    source.mpController = controller;
    source.mKind = 4;
    EXPECT_EQ(controller->GetRefCount(), refs + 1);

    // Raw storage in which no constructor has run. CopyConstruct makes the object there, and
    // exactly one Destroy must follow, or the copy's reference on the controller would stay
    // behind.
    alignas(16) unsigned char block[sizeof(BlendGraphManagerInst::PlaybackData)];
    type->CopyConstruct(block, &source);
    const auto& copy = *reinterpret_cast<const BlendGraphManagerInst::PlaybackData*>(block);
    EXPECT_EQ(copy.mpController, controller);
    EXPECT_EQ(copy.mpGraphInst, nullptr);
    EXPECT_EQ(copy.mKind, 4);
    // The local pointer is part of the base count, the source adds one and the copy another, hence
    // two more. After Destroy only the source's is left over the base.
    EXPECT_EQ(controller->GetRefCount(), refs + 2);
    type->Destroy(block);
    EXPECT_EQ(controller->GetRefCount(), refs + 1);

    // Delete lets the controller go before the record is freed.
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    *static_cast<BlendGraphManagerInst::PlaybackData*>(made) = source;
    // The record from New starts without a controller, so the assignment only adds a reference and
    // releases none.
    EXPECT_EQ(controller->GetRefCount(), refs + 2);
    type->Delete(made);
    EXPECT_EQ(controller->GetRefCount(), refs + 1);
}

// Each value set here differs from what a new entry or point holds, so a field that a copy drops
// shows up as its default. The fractions are exact in binary, which lets the tests compare them
// with plain equality.
BlendEntry NamedEntry() {
    BlendEntry entry;
    entry.mParameterValues = Vector3(0.25f, -1.0f, 2.0f);
    entry.mAnimOrChore.mhAnim = Handle<Animation>(Symbol("blendrecords_walk.anm"));
    entry.mAnimOrChore.mhChore = Handle<Chore>(Symbol("blendrecords_walk.chore"));
    entry.mfAnimOrChoreLength = 1.5f;
    entry.mComment = "stride";
    CorrespondencePoint point;
    point.mfTime = 0.5f;
    point.mFlags.Set(CorrespondencePoint::eLeftFootDown);
    point.mTransitionFlags.Set(CorrespondencePoint::eTransitionWindowOpen);
    point.mComment = "left";
    entry.mCorrespondencePoints.PushBack(point);
    return entry;
}

TEST_F(BlendRecords, AnAssignedEntrySharesNothingAndHoldsBothHandlesOnceMore) {
    const BlendEntry source = NamedEntry();
    // These are plain pointers that hold no reference of their own. They stay usable because the
    // source keeps its handles until the end of the test.
    HandleObjectInfo* anim = source.mAnimOrChore.mhAnim.GetObjectInfo();
    HandleObjectInfo* chore = source.mAnimOrChore.mhChore.GetObjectInfo();
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(chore, nullptr);
    const int32_t animRefs = anim->GetRefCount();
    const int32_t choreRefs = chore->GetRefCount();

    {
        BlendEntry assigned;
        // Assignment to an existing entry and construction from another one are separate
        // operations, so both are exercised. A member forgotten in just one of them would be
        // found.
        assigned = source;
        BlendEntry copied(source);
        // Each of the two holds one more reference on each handle.
        EXPECT_EQ(anim->GetRefCount(), animRefs + 2);
        EXPECT_EQ(chore->GetRefCount(), choreRefs + 2);
        // The first target is changed at the end of its turn, before the second is looked at, so
        // storage shared between the two copies would be noticed as well as storage shared with
        // the source.
        for (BlendEntry* target : {&assigned, &copied}) {
            SCOPED_TRACE(target == &copied ? "copy construction" : "assignment");
            EXPECT_EQ(target->mParameterValues, source.mParameterValues);
            EXPECT_EQ(target->mAnimOrChore.mhAnim.GetObjectInfo(), anim);
            EXPECT_EQ(target->mAnimOrChore.mhChore.GetObjectInfo(), chore);
            EXPECT_EQ(target->mfAnimOrChoreLength, 1.5f);
            EXPECT_EQ(target->mComment, String("stride"));
            ASSERT_EQ(target->mCorrespondencePoints.GetSize(), 1);
            const CorrespondencePoint& point = target->mCorrespondencePoints[0];
            EXPECT_EQ(point.mfTime, 0.5f);
            EXPECT_EQ(point.mFlags.mFlags, uint32_t(CorrespondencePoint::eLeftFootDown));
            EXPECT_EQ(point.mTransitionFlags.mFlags, uint32_t(CorrespondencePoint::eTransitionWindowOpen));
            EXPECT_EQ(point.mComment, String("left"));

            // The changes reach each level: the entry's own string, a string and a number inside a
            // point, and the length of the array. A copy that shared the array's buffer would
            // change the source's point to "right" and 0.75.
            target->mComment = "changed";
            target->mCorrespondencePoints[0].mComment = "right";
            target->mCorrespondencePoints[0].mfTime = 0.75f;
            target->mCorrespondencePoints.PushBack(CorrespondencePoint());
            EXPECT_EQ(source.mComment, String("stride"));
            ASSERT_EQ(source.mCorrespondencePoints.GetSize(), 1);
            EXPECT_EQ(source.mCorrespondencePoints[0].mComment, String("left"));
            EXPECT_EQ(source.mCorrespondencePoints[0].mfTime, 0.5f);
        }
    }
    // Both targets ended with the block above, so the two extra references must be gone again. A
    // higher count would be a leak, a lower one a release too many.
    EXPECT_EQ(anim->GetRefCount(), animRefs);
    EXPECT_EQ(chore->GetRefCount(), choreRefs);
}

TEST_F(BlendRecords, AnEntryAssignedToItselfKeepsEverything) {
    BlendEntry entry = NamedEntry();
    HandleObjectInfo* anim = entry.mAnimOrChore.mhAnim.GetObjectInfo();
    ASSERT_NE(anim, nullptr);
    const int32_t refs = anim->GetRefCount();
    // The reference gives the assignment the same object on both sides without the plain form that
    // compilers tend to warn about.
    BlendEntry& same = entry;
    entry = same;
    EXPECT_EQ(entry.mComment, String("stride"));
    // An assignment that empties its own array before reading the other side would leave no points
    // here, since both sides are one array.
    ASSERT_EQ(entry.mCorrespondencePoints.GetSize(), 1);
    EXPECT_EQ(entry.mCorrespondencePoints[0].mComment, String("left"));
    EXPECT_EQ(entry.mAnimOrChore.mhAnim.GetObjectInfo(), anim);
    // The count must be exactly as before: taking a reference without releasing one, or the
    // reverse, would show here.
    EXPECT_EQ(anim->GetRefCount(), refs);
}

}  // namespace
}  // namespace blendrecords_test
