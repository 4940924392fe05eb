// The joint keys: their defaults, their exact typed views, the stored member
// order with the value names of the choice members, the refused text form,
// and a property set holding one key of each class written and read back
// (the seed of the joint-key fuzz target).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace nodekey_test {

// Which views answer: root, joint, pivot, ball, hinge, ball-twist, linked, placeable.
std::vector<bool> Views(NodeKey& k) {
    // The order of this list is the column order of the expected rows in the table below, so a
    // view added here needs a new column in each row. A hinge key, for example, answers as joint
    // and as hinge and gives {0, 1, 0, 0, 1, 0, 0, 0}.
    return {k.AsRootKey() != nullptr,
            k.AsJointKey() != nullptr,
            k.AsPivotJointKey() != nullptr,
            k.AsBallJointKey() != nullptr,
            k.AsHingeJointKey() != nullptr,
            k.AsBallTwistJointKey() != nullptr,
            k.AsLinkedBallTwistJointKey() != nullptr,
            k.AsPlaceableBallTwistJointKey() != nullptr};
}

// The keys are inspected through NodeKey pointers, so both the views and the shared defaults are
// seen as code holding just the base class would see them. Defaults that differ between classes
// are checked on the concrete objects after the loop.
TEST(NodeKeys, ViewsAreExactAndDefaultsAsMade) {
    RootKey root;
    BallJointKey ball;
    HingeJointKey hinge;
    PivotJointKey pivot;
    BallTwistJointKey twist;
    LinkedBallTwistJointKey linked;
    PlaceableBallTwistJointKey placeable;
    // Each joint row has the joint column set plus the one column of its own class. A row with two
    // class columns would mean that one class also passes for another, which is what "exact" rules
    // out. The unknown key answers no view at all, not even root.
    const struct {
        NodeKey* mKey;
        std::vector<bool> mViews;
    } kKeys[] = {
        {&root, {1, 0, 0, 0, 0, 0, 0, 0}},      {&ball, {0, 1, 0, 1, 0, 0, 0, 0}},
        {&hinge, {0, 1, 0, 0, 1, 0, 0, 0}},     {&pivot, {0, 1, 1, 0, 0, 0, 0, 0}},
        {&twist, {0, 1, 0, 0, 0, 1, 0, 0}},     {&linked, {0, 1, 0, 0, 0, 0, 1, 0}},
        {&placeable, {0, 1, 0, 0, 0, 0, 0, 1}}, {UnknownKey::Get(), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // All eight keys, the unknown one included, must start with the same translation defaults. The
    // unknown key comes from Get() and not from a local made here, so a test that wrote to it
    // could upset this loop.
    for (const auto& k : kKeys) {
        EXPECT_EQ(Views(*k.mKey), k.mViews);
        EXPECT_FALSE(k.mKey->mTranslationConstraint__Enabled);
        EXPECT_EQ(k.mKey->mTranslationConstraint_ReferenceFrame, eIKFrame_World);
        EXPECT_EQ(k.mKey->mTranslationConstraint_MaxVelocity, -1.0f);
        EXPECT_EQ(k.mKey->mTranslationConstraint_MaxAcceleration, -1.0f);
        // The bone length fields are reached through the joint view. Root and unknown keys return
        // null here and skip the block, which is right for them because the table gives them no
        // joint column.
        if (JointKey* j = k.mKey->AsJointKey()) {
            EXPECT_TRUE(j->mBoneLengthConstraint__Enabled);
            EXPECT_FALSE(j->mBoneLengthConstraint_RestRelative);
            EXPECT_EQ(j->mBoneLengthConstraint_NodeMobility, 1.0f);
            EXPECT_EQ(j->mBoneLengthConstraint_ParentMobility, 1.0f);
        }
    }
    // Of the six joint classes the linked one alone starts its rotation in the parent's frame; the
    // five in the next loop start in the world frame. A change that moved this default into shared
    // code would break one of the two checks.
    EXPECT_EQ(linked.mRotationConstraint_ReferenceFrame, eIKFrame_Parent);
    for (int32_t frame : {ball.mRotationConstraint_ReferenceFrame, hinge.mRotationConstraint_ReferenceFrame,
                          pivot.mRotationConstraint_ReferenceFrame, twist.mRotationConstraint_ReferenceFrame,
                          placeable.mRotationConstraint_ReferenceFrame})
        EXPECT_EQ(frame, eIKFrame_World);
    // The four flags are joined with "or", so this fails if one of them starts enabled, but the
    // failure message does not say which one it was.
    EXPECT_FALSE(placeable.mAngleConstraint__Enabled || placeable.mPlacementLockToAnimConstraint__Enabled ||
                 placeable.mPlacementLockToNodeConstraint__Enabled || placeable.mRotationConstraint__Enabled);
    EXPECT_EQ(placeable.mPlacementLockToNodeConstraint_Node, eIKRole_World);
    EXPECT_EQ(root.mRotationConstraint_MaxTwistAngularAcceleration, -1.0f);
    // Both calls must return the same pointer, so code may recognise the unknown key by comparing
    // addresses.
    EXPECT_EQ(UnknownKey::Get(), UnknownKey::Get());
}

// Follows the description's linked list from its first member and keeps that order. Inherited
// fields turn up under their own names, with no separate entry for a base class, which is why the
// expected lists below are flat.
std::vector<std::string> MemberNames(MetaClassDescription* d) {
    std::vector<std::string> out;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        out.emplace_back(m->mName);
    return out;
}

// The two fallback texts keep a missing member apart from a member that lacks the value, so a
// failed comparison shows which lookup went wrong. If two names shared one value, the first in the
// list would be returned.
std::string ValueName(MetaClassDescription* d, const char* member, int32_t value) {
    const MetaMemberDescription* m = d->GetMemberDescription(member);
    if (!m) return "(no member)";
    for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext)
        if (v->mValue == value) return v->mName;
    return "(no value)";
}

TEST(NodeKeys, DescriptionsListTheMembersInStoredOrder) {
    // Comes before the table below, whose initializers already ask for the class descriptions.
    posetest::SetUpPoseTypes();
    // These name groups are shared by several rows. The comparison is made on the whole vector, so
    // order counts inside a group as well as between groups: swapping two names here would fail
    // every joint class.
    const std::vector<std::string> bone = {
        "mBoneLengthConstraint__Enabled", "mBoneLengthConstraint_RestRelative",
        "mBoneLengthConstraint_NodeMobility", "mBoneLengthConstraint_ParentMobility"};
    const std::vector<std::string> translation = {
        "mTranslationConstraint__Enabled", "mTranslationConstraint_ReferenceFrame",
        "mTranslationConstraint_MaxVelocity", "mTranslationConstraint_MaxAcceleration"};
    const std::vector<std::string> bend = {
        "mRotationConstraint__Enabled", "mRotationConstraint_ReferenceFrame",
        "mRotationConstraint_MaxBendAngularVelocity", "mRotationConstraint_MaxBendAngularAcceleration"};
    // Classes with a twist part extend the four bend names by two, giving six. The ball, hinge and
    // pivot rows use the plain four.
    std::vector<std::string> rotation = bend;
    rotation.insert(rotation.end(), {"mRotationConstraint_MaxTwistAngularVelocity",
                                     "mRotationConstraint_MaxTwistAngularAcceleration"});
    const std::vector<std::string> twistAngles = {
        "mAngleConstraint__Enabled", "mAngleConstraint_MaxBendAngle", "mAngleConstraint_MinTwistAngle",
        "mAngleConstraint_MaxTwistAngle"};
    // Strings the groups together in the order given. The ball row becomes 4 + 2 + 4 + 4 = 14
    // names, and the linked row 4 + 4 + 4 + 6 + 6 = 24.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The angle group always follows the bone group, but what comes next differs: the placeable
    // row puts its placement locks before the translation group, while the linked row puts its
    // link constraints at the very end. The root row has no mTranslationConstraint_ReferenceFrame,
    // although the field exists in the base class and was checked above.
    const struct {
        MetaClassDescription* mType;
        std::vector<std::string> mMembers;
    } kClasses[] = {
        {GetMetaClassDescription<BallJointKey>(),
         join({bone, {"mAngleConstraint__Enabled", "mAngleConstraint_MaxBendAngle"}, translation, bend})},
        {GetMetaClassDescription<HingeJointKey>(),
         join(
             {bone,
              {"mAngleConstraint__Enabled", "mAngleConstraint_MinBendAngle", "mAngleConstraint_MaxBendAngle"},
              translation,
              bend})},
        {GetMetaClassDescription<PivotJointKey>(),
         join({bone,
               {"mAngleConstraint__Enabled", "mAngleConstraint_MinHorizontalBendAngle",
                "mAngleConstraint_MaxHorizontalBendAngle", "mAngleConstraint_MinVerticalBendAngle",
                "mAngleConstraint_MaxVerticalBendAngle"},
               translation,
               bend})},
        {GetMetaClassDescription<BallTwistJointKey>(), join({bone, twistAngles, translation, rotation})},
        {GetMetaClassDescription<LinkedBallTwistJointKey>(),
         join({bone,
               twistAngles,
               translation,
               rotation,
               {"mLinkBendConstraint__Enabled", "mLinkBendConstraint_Strength",
                "mLinkBendConstraint_EchoDelay", "mLinkTwistConstraint__Enabled",
                "mLinkTwistConstraint_Strength", "mLinkTwistConstraint_EchoDelay"}})},
        {GetMetaClassDescription<PlaceableBallTwistJointKey>(),
         join({bone,
               twistAngles,
               {"mPlacementLockToAnimConstraint__Enabled", "mPlacementLockToAnimConstraint_LockMode",
                "mPlacementLockToNodeConstraint__Enabled", "mPlacementLockToNodeConstraint_Node",
                "mPlacementLockToNodeConstraint_LockMode"},
               translation,
               rotation})},
        {GetMetaClassDescription<RootKey>(),
         {"mTranslationConstraint__Enabled", "mTranslationConstraint_MaxVelocity",
          "mTranslationConstraint_MaxAcceleration", "mRotationConstraint__Enabled",
          "mRotationConstraint_MaxBendAngularVelocity", "mRotationConstraint_MaxBendAngularAcceleration",
          "mRotationConstraint_MaxTwistAngularVelocity", "mRotationConstraint_MaxTwistAngularAcceleration"}},
    };
    for (const auto& c : kClasses) {
        SCOPED_TRACE(c.mType->mTypeName);
        EXPECT_EQ(MemberNames(c.mType), c.mMembers);
        // No text form, either way.
        std::string text;
        // No object is passed, so the refusal has to come without reading a key. The same holds
        // for the opposite direction below.
        EXPECT_EQ(Meta::PerformOperation(nullptr, c.mType, nullptr, MetaOperation_ToString, &text),
                  eMetaOp_Fail);
        EXPECT_EQ(Meta::PerformOperation(nullptr, c.mType, nullptr, MetaOperation_FromString, &text),
                  eMetaOp_Fail);
        // An assertion, because the next line reads through this pointer.
        ASSERT_NE(c.mType->mTypeFunctions, nullptr);
        EXPECT_NE(c.mType->mTypeFunctions->CastToConcreteObject, nullptr);
    }
    MetaClassDescription* placeable = GetMetaClassDescription<PlaceableBallTwistJointKey>();
    // The values are looked up as plain numbers and not through their enumerators. Renumbering an
    // enumeration would therefore fail here, even if every use of the enumerator in the code still
    // compiled.
    EXPECT_EQ(ValueName(placeable, "mPlacementLockToNodeConstraint_Node", 55), "ankle_R");
    EXPECT_EQ(ValueName(placeable, "mPlacementLockToNodeConstraint_Node", 29), "pinkyF1_R");
    EXPECT_EQ(ValueName(placeable, "mPlacementLockToNodeConstraint_Node", 0), "world");
    EXPECT_EQ(ValueName(placeable, "mPlacementLockToAnimConstraint_LockMode", 0), "pos & rot");
    EXPECT_EQ(ValueName(placeable, "mPlacementLockToNodeConstraint_LockMode", 2), "rot");
    EXPECT_EQ(ValueName(placeable, "mRotationConstraint_ReferenceFrame", 2), "Parent");
    EXPECT_EQ(ValueName(GetMetaClassDescription<BallJointKey>(), "mTranslationConstraint_ReferenceFrame", 1),
              "Root");
}

// The file read into `set` through the engine's reader.
bool ReadSet(std::vector<uint8_t> bytes, PropertySet& set) {
    // The buffer belongs to the by-value parameter, which outlives the stream objects declared in
    // this function, so the read works whether or not the stream makes its own copy.
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("keys.prop"), bytes.data(), bytes.size());
    MetaStream stream;
    bool compress = false;
    // The null test has to come first, since Attach is handed the source. Both failures return
    // before the set is touched.
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    // The result is kept in a variable so that the stream is closed after a failed read too.
    const bool ok = Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                           MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
    stream.Close();
    return ok;
}

// Adds nothing to SceneTest; it gives the two file tests below a suite name of their own.
class NodeKeyFile : public SceneTest {};

TEST_F(NodeKeyFile, APropertySetOfEveryKeyClassReadsBackValueForValue) {
    // Each key gets at least one value that its class does not start with, and its other members
    // stay as made. The read can then check changed members and untouched ones side by side.
    PlaceableBallTwistJointKey placeable;
    placeable.mPlacementLockToNodeConstraint_Node = eIKRole_Ankle_R;
    placeable.mPlacementLockToNodeConstraint_LockMode = eIKLock_Rotation;
    placeable.mRotationConstraint_MaxTwistAngularVelocity = 90.0f;
    LinkedBallTwistJointKey linked;
    linked.mLinkTwistConstraint_EchoDelay = 0.25f;
    HingeJointKey hinge;
    hinge.mAngleConstraint_MinBendAngle = -10.0f;
    hinge.mBoneLengthConstraint_RestRelative = true;
    PivotJointKey pivot;
    pivot.mAngleConstraint_MaxVerticalBendAngle = 45.0f;
    BallJointKey ball;
    ball.mTranslationConstraint_ReferenceFrame = eIKFrame_Root;
    BallTwistJointKey twist;
    twist.mAngleConstraint_MaxTwistAngle = 30.0f;
    RootKey root;
    root.mRotationConstraint__Enabled = true;
    PropertySet keys;
    // The class of each entry is deduced from the argument, and the reads further down must ask
    // for the same class under the same name.
    keys.SetKeyValue(Symbol("wrist key"), placeable);
    keys.SetKeyValue(Symbol("spine key"), linked);
    keys.SetKeyValue(Symbol("elbow key"), hinge);
    keys.SetKeyValue(Symbol("neck key"), pivot);
    keys.SetKeyValue(Symbol("shoulder key"), ball);
    keys.SetKeyValue(Symbol("arm key"), twist);
    keys.SetKeyValue(Symbol("root key"), root);
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&keys, GetMetaClassDescription<PropertySet>(), false);
    // The values set above arrive here as bytes, so editing one of them, or the stored order of a
    // class, also changes the data handed to the seed check.
    ExpectCommittedSeed("animation/fuzznodekeys", "keys.prop", std::string(bytes.begin(), bytes.end()));

    PropertySet read;
    ASSERT_TRUE(ReadSet(std::vector<uint8_t>(bytes.begin(), bytes.end()), read));
    const auto* p = read.GetKeyValue<PlaceableBallTwistJointKey>(Symbol("wrist key"), false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mPlacementLockToNodeConstraint_Node, eIKRole_Ankle_R);
    EXPECT_EQ(p->mPlacementLockToNodeConstraint_LockMode, eIKLock_Rotation);
    EXPECT_EQ(p->mRotationConstraint_MaxTwistAngularVelocity, 90.0f);
    // This is the neighbour of the member set to 90 and was left alone. Reading -1 here shows that
    // the 90 went into its own field and did not slip into the one before it or shift the rest.
    EXPECT_EQ(p->mRotationConstraint_MaxBendAngularVelocity, -1.0f);
    ASSERT_NE(read.GetKeyValue<LinkedBallTwistJointKey>(Symbol("spine key"), false), nullptr);
    EXPECT_EQ(
        read.GetKeyValue<LinkedBallTwistJointKey>(Symbol("spine key"), false)->mLinkTwistConstraint_EchoDelay,
        0.25f);
    // Nothing above sets this frame: it is the linked key's own default. World here would mean
    // that the stored value was lost or that a default of the other joint classes had replaced it.
    EXPECT_EQ(read.GetKeyValue<LinkedBallTwistJointKey>(Symbol("spine key"), false)
                  ->mRotationConstraint_ReferenceFrame,
              eIKFrame_Parent);
    ASSERT_NE(read.GetKeyValue<HingeJointKey>(Symbol("elbow key"), false), nullptr);
    EXPECT_EQ(read.GetKeyValue<HingeJointKey>(Symbol("elbow key"), false)->mAngleConstraint_MinBendAngle,
              -10.0f);
    EXPECT_TRUE(
        read.GetKeyValue<HingeJointKey>(Symbol("elbow key"), false)->mBoneLengthConstraint_RestRelative);
    ASSERT_NE(read.GetKeyValue<PivotJointKey>(Symbol("neck key"), false), nullptr);
    EXPECT_EQ(
        read.GetKeyValue<PivotJointKey>(Symbol("neck key"), false)->mAngleConstraint_MaxVerticalBendAngle,
        45.0f);
    ASSERT_NE(read.GetKeyValue<BallJointKey>(Symbol("shoulder key"), false), nullptr);
    EXPECT_EQ(
        read.GetKeyValue<BallJointKey>(Symbol("shoulder key"), false)->mTranslationConstraint_ReferenceFrame,
        eIKFrame_Root);
    ASSERT_NE(read.GetKeyValue<BallTwistJointKey>(Symbol("arm key"), false), nullptr);
    EXPECT_EQ(read.GetKeyValue<BallTwistJointKey>(Symbol("arm key"), false)->mAngleConstraint_MaxTwistAngle,
              30.0f);
    ASSERT_NE(read.GetKeyValue<RootKey>(Symbol("root key"), false), nullptr);
    EXPECT_TRUE(read.GetKeyValue<RootKey>(Symbol("root key"), false)->mRotationConstraint__Enabled);
    // A copy of the set holds copies that answer their own class's views.
    PropertySet copy(read);
    // Held as a base pointer on purpose, so that the view calls below go through NodeKey and
    // depend on what kind of object the copy really made.
    NodeKey* copied = copy.GetKeyValue<PlaceableBallTwistJointKey>(Symbol("wrist key"), false);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->AsPlaceableBallTwistJointKey(), nullptr);
    // The placeable class stores all the members of the ball-twist class, yet it must not answer
    // as one. Sharing fields does not make the view match.
    EXPECT_EQ(copied->AsBallTwistJointKey(), nullptr);
    EXPECT_EQ(copied->AsPlaceableBallTwistJointKey()->mPlacementLockToNodeConstraint_Node, eIKRole_Ankle_R);
}

// A set holding a joint key of one class, a look-at compute stage and a
// locked animation handle: the second fuzz seed, read back value for value.
TEST_F(NodeKeyFile, JointKeysSitBesideAComputeStageAndALockedAnimationHandle) {
    HingeJointKey hinge;
    hinge.mAngleConstraint_MaxBendAngle = 120.0f;
    PropertySet keys;
    keys.SetKeyValue(Symbol("elbow key"), hinge);
    // The enumerator is wrapped in its own class before it is stored, and the read asks for that
    // wrapper and then looks at mVal.
    keys.SetKeyValue(Symbol("stage key"), Procedural_LookAt::EnumLookAtComputeStage(Procedural_LookAt::eFinalLookAt));
    HandleLock<Animation> target;
    // The lock is taken by assigning a plain handle to a locking one. The variable has to live
    // until the end of the test, since its object info and its share of the count are read there.
    target = Handle<Animation>(Symbol("nodekey-target.anm"));
    keys.SetKeyValue(Symbol("target key"), target);
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&keys, GetMetaClassDescription<PropertySet>(), false);
    ExpectCommittedSeed("animation/fuzznodekeys", "glue.prop", std::string(bytes.begin(), bytes.end()));

    PropertySet read;
    ASSERT_TRUE(ReadSet(std::vector<uint8_t>(bytes.begin(), bytes.end()), read));
    ASSERT_NE(read.GetKeyValue<HingeJointKey>(Symbol("elbow key"), false), nullptr);
    EXPECT_EQ(read.GetKeyValue<HingeJointKey>(Symbol("elbow key"), false)->mAngleConstraint_MaxBendAngle, 120.0f);
    const auto* stage = read.GetKeyValue<Procedural_LookAt::EnumLookAtComputeStage>(Symbol("stage key"), false);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->mVal, Procedural_LookAt::eFinalLookAt);
    const auto* lock = read.GetKeyValue<HandleLock<Animation>>(Symbol("target key"), false);
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(lock->GetObjectInfo(), nullptr);
    // The name in the file must lead back to the very same object record, not to a second one with
    // an equal name. Otherwise the count below would be split over two records.
    EXPECT_EQ(lock->GetObjectInfo(), target.GetObjectInfo());
    // Each holder adds one: 1 + 1 + 1 = 3. Both sets must still be alive at this point, and a
    // temporary lock left behind by writing or reading would push the number above three.
    EXPECT_EQ(target.GetObjectInfo()->GetLockCount(), 3) << "ours, the set's and the read set's";
}

}  // namespace nodekey_test
