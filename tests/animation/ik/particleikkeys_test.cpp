// The particle IK records as the meta-type system sees them: each joint
// key's stored members in order with their defaults (through a binary
// object-stream round trip), its reference frame, its casts and its missing
// text form; the placement node's value names; the animation-constraint
// parameters' members and defaults; the IK module descriptions; and the
// update-mark clearing of the solver's node tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/ik/animationconstraintparameters.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/resourcetest.h"

namespace particleikkeys_test {

// Follows the description's linked list from mFirstMember, so the names come out in the order the
// type lists its members. A base class counts as one entry under its own name and is not expanded;
// a type with no members gives an empty vector.
std::vector<std::string> MemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        names.push_back(m->mName);
    return names;
}

// Writes `source` as a stream file and reads it into `target`.
bool RoundTrip(void* source, void* target, MetaClassDescription* type) {
    // One memory stream serves both halves. The Ptr is held outside the writer's block, so the
    // bytes outlive the writer.
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("keys.out"), nullptr);
    {
        // The block ends the writer's life before the reader attaches to the same data stream; two
        // MetaStreams are never attached to `out` at once.
        MetaStream stream;
        bool compress = false;
        if (!stream.Attach(out, MetaStream::eMode_Write, &compress)) return false;
        // Writing and reading use the same serialize operation. The mode given to Attach decides
        // whether the bytes flow out of `source` or into `target`.
        if (Meta::PerformOperation(source, type, nullptr, MetaOperation_Serialize, &stream) !=
            eMetaOp_Succeed)
            return false;
        // Close is checked as well as the write, and a result of 0 counts as failure. A reader
        // must not start on a stream that was not finished.
        if (stream.Close() == 0) return false;
    }
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(out, MetaStream::eMode_Read, &compress)) return false;
    return Meta::PerformOperation(target, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
}

// The name groups below are shared by several joint keys. Order inside a group matters, because
// the test compares whole name vectors and not sets.
const std::vector<std::string> kBoneLength = {
    "mBoneLengthConstraint__Enabled", "mBoneLengthConstraint_RestRelative",
    "mBoneLengthConstraint_NodeMobility", "mBoneLengthConstraint_ParentMobility"};
// RootKey spells out its own translation names instead of using this group, since it has no
// reference frame member.
const std::vector<std::string> kTranslation = {
    "mTranslationConstraint__Enabled", "mTranslationConstraint_ReferenceFrame",
    "mTranslationConstraint_MaxVelocity", "mTranslationConstraint_MaxAcceleration"};
const std::vector<std::string> kBend = {"mRotationConstraint__Enabled", "mRotationConstraint_ReferenceFrame",
                                        "mRotationConstraint_MaxBendAngularVelocity",
                                        "mRotationConstraint_MaxBendAngularAcceleration"};
// Twist has no enable flag or reference frame of its own: both are in kBend, which precedes this
// group wherever the two are joined.
const std::vector<std::string> kTwist = {"mRotationConstraint_MaxTwistAngularVelocity",
                                         "mRotationConstraint_MaxTwistAngularAcceleration"};

// Concatenates the groups in argument order without removing duplicates, so each expected list
// reads in the same order as the members are stored.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every member's bytes of two objects of a type compare equal.
bool SameMembers(const void* a, const void* b, MetaClassDescription* type) {
    // Compares member by member and not the whole object, so padding and fields the description
    // does not list cannot make two objects differ. The comparison is bitwise: 0.0f and -0.0f
    // would count as different.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
        // A member without a type has size 0, and memcmp over 0 bytes reports equality, so such a
        // member passes unchecked.
        const size_t size = m->mMemberType ? m->mMemberType->mSize : 0;
        if (std::memcmp(static_cast<const char*>(a) + m->mOffset, static_cast<const char*>(b) + m->mOffset,
                        size))
            return false;
    }
    return true;
}

// Every float member set to 7 and every bool flipped, so that a read of the
// defaults shows.
void Scramble(void* object, MetaClassDescription* type) {
    // Looks at direct members only: a member of any type other than the three tested below, such
    // as a transform, keeps its value, and a caller who needs it changed must do that by hand.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
        char* at = static_cast<char*>(object) + m->mOffset;
        if (m->mMemberType == GetMetaClassDescription<float>()) *reinterpret_cast<float*>(at) = 7.0f;
        // Flipping works whichever default the flag has, whereas the fixed 7 and 1 change a member
        // only if its default is something else. Types are told apart by the address of their
        // description.
        if (m->mMemberType == GetMetaClassDescription<bool>()) *reinterpret_cast<bool*>(at) ^= true;
        if (m->mMemberType == GetMetaClassDescription<int32_t>()) *reinterpret_cast<int32_t*>(at) = 1;
    }
}

}  // namespace particleikkeys_test

using namespace particleikkeys_test;

// Streams need the allocators, the memory pages and the handle table.
class ParticleIKKeys : public discretetest::HandleTableTest {
protected:
    // The base fixture is set up first, then the memory that the streams in RoundTrip draw on. A
    // test that streams without this second step would have no pages to write to.
    void SetUp() override {
        discretetest::HandleTableTest::SetUp();
        restest::InitializeMemory();  // the memory streams' pages
    }
};

// Every key goes through the same steps: names, joint cast, rotation frame, round trip, refused
// text. Objects are made and destroyed through the description alone, so its New and Delete are
// exercised too.
TEST_F(ParticleIKKeys, EachKeyStoresItsMembersInOrderWithTheirDefaults) {
    const std::vector<std::string> ballTwistAngles = {
        "mAngleConstraint__Enabled", "mAngleConstraint_MaxBendAngle", "mAngleConstraint_MinTwistAngle",
        "mAngleConstraint_MaxTwistAngle"};
    struct Case {
        MetaClassDescription* mpType;
        std::vector<std::string> mMembers;
        int32_t mRotationFrame;  // -1: no such member
        // Whether AsJointKey must give a non-null pointer; RootKey is the one row here where it
        // must not.
        bool mbJoint;
    };
    // The position of the optional groups differs by type: placement members come between the
    // angle and translation groups, while the link members follow the twist group at the very end.
    // LinkedBallTwistJointKey is also the one row whose rotation frame defaults to 2 and not 0.
    const Case cases[] = {
        {GetMetaClassDescription<BallJointKey>(),
         Join({kBoneLength,
               {"mAngleConstraint__Enabled", "mAngleConstraint_MaxBendAngle"},
               kTranslation,
               kBend}),
         0, true},
        {GetMetaClassDescription<HingeJointKey>(),
         Join(
             {kBoneLength,
              {"mAngleConstraint__Enabled", "mAngleConstraint_MinBendAngle", "mAngleConstraint_MaxBendAngle"},
              kTranslation,
              kBend}),
         0, true},
        {GetMetaClassDescription<PivotJointKey>(),
         Join({kBoneLength,
               {"mAngleConstraint__Enabled", "mAngleConstraint_MinHorizontalBendAngle",
                "mAngleConstraint_MaxHorizontalBendAngle", "mAngleConstraint_MinVerticalBendAngle",
                "mAngleConstraint_MaxVerticalBendAngle"},
               kTranslation,
               kBend}),
         0, true},
        {GetMetaClassDescription<BallTwistJointKey>(),
         Join({kBoneLength, ballTwistAngles, kTranslation, kBend, kTwist}), 0, true},
        {GetMetaClassDescription<LinkedBallTwistJointKey>(),
         Join({kBoneLength,
               ballTwistAngles,
               kTranslation,
               kBend,
               kTwist,
               {"mLinkBendConstraint__Enabled", "mLinkBendConstraint_Strength",
                "mLinkBendConstraint_EchoDelay", "mLinkTwistConstraint__Enabled",
                "mLinkTwistConstraint_Strength", "mLinkTwistConstraint_EchoDelay"}}),
         2, true},
        {GetMetaClassDescription<PlaceableBallTwistJointKey>(),
         Join({kBoneLength,
               ballTwistAngles,
               {"mPlacementLockToAnimConstraint__Enabled", "mPlacementLockToAnimConstraint_LockMode",
                "mPlacementLockToNodeConstraint__Enabled", "mPlacementLockToNodeConstraint_Node",
                "mPlacementLockToNodeConstraint_LockMode"},
               kTranslation,
               kBend,
               kTwist}),
         0, true},
        {GetMetaClassDescription<RootKey>(),
         {"mTranslationConstraint__Enabled", "mTranslationConstraint_MaxVelocity",
          "mTranslationConstraint_MaxAcceleration", "mRotationConstraint__Enabled",
          "mRotationConstraint_MaxBendAngularVelocity", "mRotationConstraint_MaxBendAngularAcceleration",
          "mRotationConstraint_MaxTwistAngularVelocity", "mRotationConstraint_MaxTwistAngularAcceleration"},
         -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpType->mTypeName);
        EXPECT_EQ(MemberNames(c.mpType), c.mMembers);
        // Two objects of the type: `fresh` keeps the constructor's defaults as the reference,
        // `read` is spoiled and then filled from the stream.
        void* fresh = c.mpType->New();
        void* read = c.mpType->New();
        ASSERT_NE(fresh, nullptr);
        // The pointer comes from New as void*, so this cast is right only while the NodeKey part
        // lies at the very start of each key object.
        auto* key = static_cast<NodeKey*>(fresh);
        EXPECT_EQ(key->AsJointKey() != nullptr, c.mbJoint);
        if (c.mRotationFrame >= 0) {
            MetaMemberDescription* frame =
                c.mpType->GetMemberDescription("mRotationConstraint_ReferenceFrame");
            ASSERT_NE(frame, nullptr);
            // The frame is read as a plain int32_t at the member's offset, which ties the test to
            // a four-byte stored form.
            EXPECT_EQ(*reinterpret_cast<int32_t*>(static_cast<char*>(fresh) + frame->mOffset),
                      c.mRotationFrame);
        }
        // The defaults come back over scrambled values.
        Scramble(read, c.mpType);
        // Proves that the scrambling took effect. Without it the equality after the round trip
        // could hold even if the stream restored nothing.
        EXPECT_FALSE(SameMembers(fresh, read, c.mpType));
        ASSERT_TRUE(RoundTrip(fresh, read, c.mpType));
        EXPECT_TRUE(SameMembers(fresh, read, c.mpType));
        // No text form either way.
        String text;
        EXPECT_NE(Meta::PerformOperation(fresh, c.mpType, nullptr, MetaOperation_ToString, &text),
                  eMetaOp_Succeed);
        // A non-empty text is offered for the reverse direction, so the refusal is not merely a
        // reaction to an empty string.
        text = "1";
        EXPECT_NE(Meta::PerformOperation(fresh, c.mpType, nullptr, MetaOperation_FromString, &text),
                  eMetaOp_Succeed);
        c.mpType->Delete(fresh);
        c.mpType->Delete(read);
    }
}

TEST_F(ParticleIKKeys, CastsAnswerOnlyTheirOwnKind) {
    HingeJointKey hinge;
    // The casts are called through the base reference, as code holding a plain NodeKey would do,
    // so the answers must come from the object and not from the static type.
    NodeKey& key = hinge;
    EXPECT_EQ(key.AsBallJointKey(), nullptr);
    EXPECT_EQ(key.AsJointKey(), &hinge);
    EXPECT_EQ(key.AsHingeJointKey(), &hinge);
    EXPECT_EQ(key.AsRootKey(), nullptr);
    // The description's cast finds the concrete key and its description.
    MetaClassDescription* type = GetMetaClassDescription<HingeJointKey>();
    ASSERT_NE(type->mTypeFunctions, nullptr);
    ASSERT_NE(type->mTypeFunctions->CastToConcreteObject, nullptr);
    // CastToConcreteObject takes both arguments by address and rewrites them. It starts here from
    // the base view of the key, with `found` null, so a cast that did nothing would fail the check
    // on the description.
    void* object = static_cast<NodeKey*>(&hinge);
    MetaClassDescription* found = nullptr;
    type->mTypeFunctions->CastToConcreteObject(&object, &found);
    EXPECT_EQ(object, &hinge);
    EXPECT_EQ(found, type);
}

TEST_F(ParticleIKKeys, ThePlacementNodeKeepsAnkleRThroughAStream) {
    MetaClassDescription* type = GetMetaClassDescription<PlaceableBallTwistJointKey>();
    PlaceableBallTwistJointKey key, read;
    // 55 is the last of the 56 node values, so the round trip covers the top end of the range.
    key.mPlacementLockToNodeConstraint_Node = 55;
    key.mPlacementLockToNodeConstraint_LockMode = 2;
    ASSERT_TRUE(RoundTrip(&key, &read, type));
    EXPECT_EQ(read.mPlacementLockToNodeConstraint_Node, 55);
    EXPECT_EQ(read.mPlacementLockToNodeConstraint_LockMode, 2);
    MetaMemberDescription* node = type->GetMemberDescription("mPlacementLockToNodeConstraint_Node");
    ASSERT_NE(node, nullptr);
    std::string name55, name0;
    int32_t count = 0;
    // The value names hang off the member, not the type, as a linked list. They are looked up by
    // number, so the test does not depend on list order, and a missing value leaves its string
    // empty and fails the comparison.
    for (MetaEnumDescription* v = node->mValues; v; v = v->mNext) {
        ++count;
        if (v->mValue == 55) name55 = v->mName;
        if (v->mValue == 0) name0 = v->mName;
    }
    // The numbers match the indices of kIKJointRoleNames: 0 is "world" and 55 is "ankle_R". Stored
    // keys hold the number, so moving a name would change what existing data refers to.
    EXPECT_EQ(count, 56);
    EXPECT_EQ(name55, "ankle_R");
    EXPECT_EQ(name0, "world");
}

TEST_F(ParticleIKKeys, ConstraintParametersStoreTheirWeightsAndOffsets) {
    MetaClassDescription* type = GetMetaClassDescription<AnimationConstraintParameters>();
    // mAlternateSpineLink is a field of the struct but not in this list, so neither Scramble nor
    // the stream reaches it; its value below is checked on the constructed object alone.
    EXPECT_EQ(MemberNames(type), (std::vector<std::string>{
                                     "mUseAnimationConstraints", "mUseSpineEcho", "mLockToAnimLeftWrist",
                                     "mLockToAnimRightWrist", "mLockToNodeLeftWrist", "mLockToNodeRightWrist",
                                     "mLockToAnimLeftWristOffset", "mLockToAnimRightWristOffset",
                                     "mLockToNodeLeftWristOffset", "mLockToNodeRightWristOffset",
                                     "mUseLimitConstraints", "mUseBoneLengthConstraints", "mpAgent"}));
    AnimationConstraintParameters fresh, read;
    EXPECT_EQ(fresh.mUseAnimationConstraints, 0.0f);
    EXPECT_EQ(fresh.mUseSpineEcho, 0.5f);
    EXPECT_EQ(fresh.mLockToAnimLeftWrist, 1.0f);
    EXPECT_EQ(fresh.mLockToNodeRightWrist, 0.0f);
    EXPECT_EQ(fresh.mUseBoneLengthConstraints, 1.0f);
    EXPECT_TRUE(fresh.mAlternateSpineLink);
    EXPECT_EQ(fresh.mLockToNodeRightWristOffset.mRot.w, 1.0f);
    // Scramble sets the float weights to 7 but passes over the transform offsets, so one offset is
    // spoiled by hand on the next line.
    Scramble(&read, type);
    read.mLockToAnimRightWristOffset.mTrans = Vector3{1, 2, 3};
    ASSERT_TRUE(RoundTrip(&fresh, &read, type));
    EXPECT_EQ(read.mUseSpineEcho, 0.5f);
    EXPECT_EQ(read.mLockToAnimLeftWrist, 1.0f);
    EXPECT_EQ(read.mUseAnimationConstraints, 0.0f);
    EXPECT_EQ(read.mUseLimitConstraints, 1.0f);
    // The translation written as (1, 2, 3) must return to zero and the rotation stay the identity,
    // which shows that nested transforms travel through the stream.
    EXPECT_EQ(read.mLockToAnimRightWristOffset.mTrans, Vector3{});
    EXPECT_EQ(read.mLockToAnimRightWristOffset.mRot.w, 1.0f);
}

TEST_F(ParticleIKKeys, TheModuleDescriptionsAndTheUpdateMark) {
    MetaClassDescription* particle = GetMetaClassDescription<ParticleInverseKinematics>();
    ASSERT_NE(particle->mFirstMember, nullptr);
    // A base class is described as an ordinary first member whose type is the base's own
    // description; this is how the inherited members are reached.
    EXPECT_STREQ(particle->mFirstMember->mName, "Baseclass_InverseKinematicsBase");
    EXPECT_EQ(particle->mFirstMember->mMemberType, GetMetaClassDescription<InverseKinematicsBase>());
    ASSERT_NE(particle->mTypeFunctions, nullptr);
    EXPECT_NE(particle->mTypeFunctions->New, nullptr);
    EXPECT_NE(particle->mTypeFunctions->CastToConcreteObject, nullptr);
    MetaClassDescription* base = GetMetaClassDescription<InverseKinematicsBase>();
    // The base cannot be created through its description. Either form of that is accepted, and the
    // null test comes first so that New is not read through a null table.
    EXPECT_TRUE(base->mTypeFunctions == nullptr || base->mTypeFunctions->New == nullptr);

    // A tree a - (b - (d), c): clearing stops below a clear bit.
    ParticleIKNode a, b, c, d;
    // Children are linked newest first, so attaching c before b makes b the first child of a and c
    // its sibling. The walk thus meets the clear b before it reaches c.
    ASSERT_TRUE(c.AttachTo(&a));
    ASSERT_TRUE(b.AttachTo(&a));
    ASSERT_TRUE(d.AttachTo(&b));
    for (ParticleIKNode* n : {&a, &b, &c, &d})
        n->mState = ParticleIKNode::eState_GlobalValid;
    b.mState = 0;
    a.Invalidate();
    // Invalidate clears a, finds b already clear and skips what lies below it, yet still goes on
    // to the sibling c. The shortcut relies on a rule: below a stale node nothing needs marking.
    // The test breaks that rule on purpose to make the skip visible.
    EXPECT_EQ(a.mState, 0u);
    EXPECT_EQ(c.mState, 0u);
    // b's bit was clear: d below it is not visited.
    EXPECT_EQ(d.mState, uint32_t(ParticleIKNode::eState_GlobalValid));
    // The nodes hold raw pointers to one another, so the links are undone from the leaf upwards
    // before the locals go out of scope.
    d.Detach();
    b.Detach();
    c.Detach();
}
