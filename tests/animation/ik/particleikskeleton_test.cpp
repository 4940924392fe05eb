// The particle IK skeleton: the chain-end entries of a humanoid and of
// skeletons that lack parts, the joint classes and keys by name, the role
// and lock-target tables, joint keys followed through their property
// callbacks, the node tree's transforms, the binding and its release.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/iktest.h"

namespace particleikskeleton_test {

using namespace iktest;

using Skeletons = IKRig;

TEST_F(Skeletons, AHumanoidGivesSevenEntriesInOrderWithTheirChainStarts) {
    ParticleIKSkeleton* ik = Make(Humanoid());
    // An assertion and not an expectation, because the loop below indexes seven entries.
    ASSERT_EQ(ik->mEntries.size(), 7u);
    // The joint columns hold skeleton indices and the last column an index into mEntries. A chain
    // start can be the joint itself, as for the pelvis, or lie higher up: the chest's chain begins
    // at spine1 and a wrist's at its shoulder.
    const struct {
        int32_t mJoint;
        int32_t mChainStart;  // -1: none
        int32_t mParentEntry;
    } kExpected[] = {
        {kRoot, -1, -1},          {kChest, kSpine1, 0}, {kPelvis, kPelvis, 0}, {kWristL, kShoulderL, 1},
        {kWristR, kShoulderR, 1}, {kAnkleL, kLegL, 2},  {kAnkleR, kLegR, 2},
    };
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const IKNodeEntry& e = ik->mEntries[i];
        EXPECT_EQ(e.mpNode, R(kExpected[i].mJoint));
        EXPECT_EQ(e.mpChainStart, kExpected[i].mChainStart < 0 ? nullptr : R(kExpected[i].mChainStart));
        // Parents are pointers into mEntries itself, so the vector must not grow or be copied once
        // its entries are linked.
        EXPECT_EQ(e.mpParent,
                  kExpected[i].mParentEntry < 0 ? nullptr : &ik->mEntries[size_t(kExpected[i].mParentEntry)]);
        EXPECT_TRUE(e.mCorrections.empty());
        EXPECT_EQ(e.mTarget, Transform());
    }
    // The entry tree: root -> {chest, pelvis}, chest -> {wrists}, pelvis -> {ankles}.
    EXPECT_EQ(ik->mEntries[0].mpFirstChild, &ik->mEntries[1]);
    // Entries are linked in the order they are listed: chest before pelvis, left before right. The
    // joint nodes checked further down use the opposite order.
    EXPECT_EQ(ik->mEntries[1].mpNextSibling, &ik->mEntries[2]);
    EXPECT_EQ(ik->mEntries[1].mpFirstChild, &ik->mEntries[3]);
    EXPECT_EQ(ik->mEntries[3].mpNextSibling, &ik->mEntries[4]);
    EXPECT_EQ(ik->mEntries[2].mpFirstChild, &ik->mEntries[5]);
    EXPECT_EQ(ik->mEntries[5].mpNextSibling, &ik->mEntries[6]);
    EXPECT_EQ(ik->mEntries[6].mpNextSibling, nullptr);
    // Every node is its record's IK joint, at its index, under its skeleton parent.
    EXPECT_EQ(ik->mNodeConstraints.size(), ik->mNodes.size());
    // No key was put into the set, so every node must rest on the one shared UnknownKey object;
    // compared by address, it is never null.
    for (int32_t i = 0; i < mpInstance->mNodes.GetSize(); ++i) {
        EXPECT_EQ(R(i)->mpIKJoint, N(i));
        EXPECT_EQ(N(i)->mIndex, i);
        EXPECT_EQ(N(i)->mpKey, UnknownKey::Get());
        EXPECT_EQ(N(i)->Parent(), ik->GetParentNode(i));
    }
    // Children newest first: the right shoulder was attached after the left.
    EXPECT_EQ(N(kChest)->FirstChild(), N(kShoulderR));
}

// Skeletons that bend the rules of the entry search, each from the humanoid.
TEST_F(Skeletons, MissingOrAmbiguousJointsChangeTheEntries) {
    // The untouched humanoid gives seven entries. Losing the chest also loses both wrists, 7 - 3 =
    // 4, and losing the pelvis also loses both ankles, again 4; losing one wrist leaves 6.
    const struct {
        const char* mWhat;
        void (*mEdit)(Skeleton& s);
        int32_t mEntries;
        int32_t mLeftWristRole;  // expected index of the "wrist_L" role
    } kCases[] = {
        {"a second wrist_L: the role holds the later joint",
         [](Skeleton& s) {
             // The new joint goes to the end of the list and gets index 24, which is what the role
             // table must then report.
             s.mEntries.PushBack(Joint("wrist_L", kElbowL, {0.3f, 0.1f, 0}));
         },
         7, 24},
        {"the right wrist at x = 0 is neither wrist",
         [](Skeleton& s) {
             // The side is judged by the x position and not by the name: -0.5 + 0.5 = 0 is neither
             // left nor right, so the entry is dropped although the joint is still called wrist_R.
             s.mEntries[kWristR].mLocalPos = Vector3(0.5f, 0, 0);  // elbow_R sits at x = -0.5
         },
         6, kWristL},
        {"a chest with four classified children is no chest",
         [](Skeleton& s) {
             // The chest already has the neck and both shoulders below it. Another joint whose
             // name has a class makes four, and the chest is then not accepted as a chain end.
             s.mEntries.PushBack(Joint("spine1", kChest, {0, 0.05f, 0}));
         },
         4, kWristL},
        {"no pelvis: only the chest side",
         [](Skeleton& s) { s.mEntries[kPelvis].mJointName = Symbol("hips"); }, 4, kWristL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        auto s = Humanoid();
        c.mEdit(*s);
        // The previous instance is destroyed before the next is made, and the pointer is cleared
        // so that no stale address remains in the fixture meanwhile.
        delete mpInstance;
        mpInstance = nullptr;
        ParticleIKSkeleton* ik = Make(std::move(s));
        EXPECT_EQ(int32_t(ik->mEntries.size()), c.mEntries);
        // Roles are filled by joint name and do not depend on the entries: the left wrist keeps
        // its role in the cases where its entry has gone.
        EXPECT_EQ(ik->GetJointRoleNode(eIKRole_Wrist_L), c.mLeftWristRole);
        for (int32_t i = 0; i < mpInstance->mNodes.GetSize(); ++i)
            if (R(i)->mNode.mName == Symbol("wrist_L")) {
                // The class depends on the name alone, so with two joints called wrist_L both
                // carry it.
                EXPECT_EQ(N(i)->mJointClass, 0x4001u);
            }
        // The first wrist with x > 0 keeps its entry.
        if (c.mEntries == 7) {
            // Only the duplicate case has seven entries. The two lookups resolve the duplicate
            // differently: the role table keeps the last match, the entry search the first.
            EXPECT_EQ(ik->mEntries[3].mpNode, R(kWristL));
        }
    }
}

TEST_F(Skeletons, JointNamesFoldCase) {
    auto s = Humanoid();
    // Only the case of the name changes. Symbols that differ in case compare equal, so class and
    // role lookups need no folding of their own.
    s->mEntries[kNeck].mJointName = Symbol("Neck");
    ParticleIKSkeleton* ik = Make(std::move(s));
    EXPECT_EQ(Symbol("Neck"), Symbol("neck"));
    EXPECT_EQ(N(kNeck)->mJointClass, 0x40u);
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_Neck), kNeck);
}

TEST_F(Skeletons, EveryNamedJointHasItsClassAndKey) {
    // The low bits of a class give the side, 1 for left and 2 for right: wrist_L is 0x4000 + 1 and
    // wrist_R 0x4000 + 2. Joints may share a class but have separate keys, as the fingers do, or
    // share a key across classes, as the wrist and the 0x8001 row do. Names are matched whole:
    // eyebrow_L ends in _L yet gets 0x80000000 with no side bit and the "Unknown" key.
    const struct {
        Symbol mName;
        uint32_t mClass;
        Symbol mKey;
    } kRows[] = {
        {"root", 0x200, "root"},
        {"spine1", 0x100, Symbol(0x18A69B377E86ACD2ull)},
        {"spine2", 0x100, Symbol(0xDFB7B90B84B8F767ull)},
        {"spine3", 0x100, Symbol(0x9D4758E02D52C1F4ull)},
        {"spine4", 0x80, Symbol(0x13651C99D92E769Eull)},
        {"neck", 0x40, "neck"},
        {"neck2", 0x20, Symbol(0xC9E24E355DA9D26Dull)},
        {"head", 0x10, "head"},
        {"pelvis", 0x400, "pelvis"},
        {"shoulder_L", 0x801, Symbol(0xD74AA096C68F217Aull)},
        {"shoulder_R", 0x802, Symbol(0xEFC3B171177DFCD2ull)},
        {"arm_L", 0x1001, Symbol(0x84FF29C3F28DE588ull)},
        {"arm_R", 0x1002, Symbol(0xBC763824237F3820ull)},
        {"elbow_L", 0x2001, Symbol(0x156EDAE533775862ull)},
        {"elbow_R", 0x2002, Symbol(0x2DE7CB02E28585CAull)},
        {"wrist_L", 0x4001, Symbol(0xC65431CA3F34F038ull)},
        {"wrist_R", 0x4002, Symbol(0xFEDD202DEEC62D90ull)},
        {Symbol(0x8D34033F3C66877Cull), 0x8001, Symbol(0xC65431CA3F34F038ull)},
        {Symbol(0xB5BD12D8ED945AD4ull), 0x8002, Symbol(0xFEDD202DEEC62D90ull)},
        {"leg_L", 0x10001, Symbol(0x32705564D2BDC77Bull)},
        {"leg_R", 0x10002, Symbol(0x0AF94483034F1AD3ull)},
        {"knee_L", 0x20001, Symbol(0x6343FC707C46113Bull)},
        {"knee_R", 0x20002, Symbol(0x5BCAED97ADB4CC93ull)},
        {"ankle_L", 0x40001, Symbol(0xFF62BB7C3204792Full)},
        {"ankle_R", 0x40002, Symbol(0xC7EBAA9BE3F6A487ull)},
        {"eye_L", 0x400001, Symbol(0x89352048D92A1D6Cull)},
        {"eye_R", 0x400002, Symbol(0xB1BC31AF08D8C0C4ull)},
        {"middleF1_L", 0x100001, Symbol(0xB1A241800BB1705Cull)},
        {"middleF2_L", 0x100001, Symbol(0xD591592144C85915ull)},
        {"middleF3_L", 0x100001, Symbol(0xF67FAEBE7E1F41D2ull)},
        {"indexF1_L", 0x100001, Symbol(0xB8B9A87EE8F960A8ull)},
        {"indexF2_L", 0x100001, Symbol(0xDC8AB0DFA78049E1ull)},
        {"indexF3_L", 0x100001, Symbol(0xFF6447409D575126ull)},
        {"ringF1_L", 0x100001, Symbol(0x227B9265DB7A79A5ull)},
        {"ringF2_L", 0x100001, Symbol(0x46488AC4940350ECull)},
        {"ringF3_L", 0x100001, Symbol(0x65A67D5BAED4482Bull)},
        {"pinkyF1_L", 0x100001, Symbol(0xF79898ECF7799CF2ull)},
        {"pinkyF2_L", 0x100001, Symbol(0x93AB804DB800B5BBull)},
        {"pinkyF3_L", 0x100001, Symbol(0xB04577D282D7AD7Cull)},
        {"middleF1_R", 0x100002, Symbol(0x892B5067DA43ADF4ull)},
        {"middleF2_R", 0x100002, Symbol(0xED1848C6953A84BDull)},
        {"middleF3_R", 0x100002, Symbol(0xCEF6BF59AFED9C7Aull)},
        {"indexF1_R", 0x100002, Symbol(0x8030B999390BBD00ull)},
        {"indexF2_R", 0x100002, Symbol(0xE403A13876729449ull)},
        {"indexF3_R", 0x100002, Symbol(0xC7ED56A74CA58C8Eull)},
        {"ringF1_R", 0x100002, Symbol(0x1AF283820A88A40Dull)},
        {"ringF2_R", 0x100002, Symbol(0x7EC19B2345F18D44ull)},
        {"ringF3_R", 0x100002, Symbol(0x5D2F6CBC7F269583ull)},
        {"pinkyF1_R", 0x100002, Symbol(0xCF11890B268B415Aull)},
        {"pinkyF2_R", 0x100002, Symbol(0xAB2291AA69F26813ull)},
        {"pinkyF3_R", 0x100002, Symbol(0x88CC6635532570D4ull)},
        {"thumb1_L", 0x200001, Symbol(0x5EF193775C8D3844ull)},
        {"thumb2_L", 0x200001, Symbol(0x3AC28BD613F4110Dull)},
        {"thumb3_L", 0x200001, Symbol(0x192C7C49292309CAull)},
        {"thumb1_R", 0x200002, Symbol(0x667882908D7FE5ECull)},
        {"thumb2_R", 0x200002, Symbol(0x024B9A31C206CCA5ull)},
        {"thumb3_R", 0x200002, Symbol(0x21A56DAEF8D1D462ull)},
        {Symbol(0x7EE3EEF90FBEF803ull), 0x800000, "Unknown"},
        {Symbol(0xD670B32BCE921B9Dull), 0x800000, "Unknown"},
        {Symbol(0x7AFAD1027970FC5Dull), 0x800001, "Unknown"},
        {Symbol(0x4273C0E5A88221F5ull), 0x800002, "Unknown"},
        {Symbol(0x5DA17E06EC7CA7B4ull), 0x1000001, "Unknown"},
        {Symbol(0x6EB71FCAAA29B36Dull), 0x1000001, "Unknown"},
        {Symbol(0x33B22528663AB1D6ull), 0x1000001, "Unknown"},
        {Symbol(0x65286FE13D8E7A1Cull), 0x1000002, "Unknown"},
        {Symbol(0x563E0E2D7BDB6EC5ull), 0x1000002, "Unknown"},
        {Symbol(0x0B3B34CFB7C86C7Eull), 0x1000002, "Unknown"},
        {"eyebrow_L", 0x80000000, "Unknown"},
        {"world", 0x80000000, "Unknown"},
    };
    for (const auto& row : kRows) {
        // The hash identifies a failing row, since some rows have no readable name to print.
        SCOPED_TRACE(row.mName.GetCRC());
        // Classification needs just the name, so the whole table is checked without building a
        // skeleton.
        const IKJointClassInfo info = ClassifyIKJoint(row.mName);
        EXPECT_EQ(info.mClass, row.mClass);
        EXPECT_EQ(info.mKey, row.mKey);
    }
    // The role names in their order; the same list names a lock target.
    EXPECT_STREQ(kIKJointRoleNames[0], "world");
    // The position in this list is the role's number, and a placement key stores that number, so
    // the entries are checked at fixed indices: the first, the step from wrist_R to the right
    // fingers, and the last.
    EXPECT_STREQ(kIKJointRoleNames[28], "wrist_R");
    EXPECT_STREQ(kIKJointRoleNames[29], "pinkyF1_R");
    EXPECT_STREQ(kIKJointRoleNames[55], "ankle_R");
}

TEST_F(Skeletons, TheRoleTableKeepsZeroForMissingRolesAndLockTargetsSayWorld) {
    ParticleIKSkeleton* ik = Make(Humanoid());
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_World), -1);
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_Root), kRoot);
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_Elbow_L), kElbowL);
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_Ankle_R), kAnkleR);
    // A role that no joint fills reads 0, which is also a valid joint index. A caller cannot tell
    // the two apart from this result; GetLockTargetNode answers -1 for the same role.
    EXPECT_EQ(ik->GetJointRoleNode(eIKRole_IndexF1_L), 0);  // no fingers
    EXPECT_EQ(ik->GetLockTargetNode(eIKRole_World), -1);
    EXPECT_EQ(ik->GetLockTargetNode(eIKRole_IndexF1_L), -1);
    EXPECT_EQ(ik->GetLockTargetNode(eIKRole_Root), kRoot);
    EXPECT_EQ(ik->GetLockTargetNode(eIKRole_Head), 13);
    // 56 is one past the last role, 55. Numbers outside the table on either side give -1, the same
    // answer as "world".
    EXPECT_EQ(ik->GetLockTargetNode(56), -1);
    EXPECT_EQ(ik->GetLockTargetNode(-3), -1);
}

TEST_F(Skeletons, AJointKeyChangedInThePropertySetRepointsItsNode) {
    // The key's name is taken from the class table, as the binding does for its nodes, so the test
    // follows any change of that table.
    const Symbol elbowKey = ClassifyIKJoint(Symbol("elbow_L")).mKey;
    HingeJointKey hinge;
    hinge.mAngleConstraint_MaxBendAngle = 120.0f;
    // The key is stored before the skeleton is made, so that the binding finds it. `held` is the
    // address of the value inside the property set.
    HingeJointKey* held = PutKey(elbowKey, hinge);
    ASSERT_NE(held, nullptr);
    Make(Humanoid());
    // The node points straight at the stored value; it has no copy. The right elbow uses a
    // different key and stays on the default.
    EXPECT_EQ(N(kElbowL)->mpKey, held);
    EXPECT_EQ(N(kElbowR)->mpKey, UnknownKey::Get());
    EXPECT_EQ(mKeys.GetNumKeyCallbacks(elbowKey), 1);

    // Another key of the same class, then of another class: the node follows
    // without a rebuild.
    hinge.mAngleConstraint_MaxBendAngle = 90.0f;
    mKeys.SetKeyValue(elbowKey, hinge);
    // Setting a value only queues the callbacks. The node is checked after the flush, when the
    // queued calls have been delivered.
    PropertySet::FlushPendingCallbacks();
    ASSERT_NE(N(kElbowL)->mpKey->AsHingeJointKey(), nullptr);
    // Compared by address: what matters is that the node follows the storage the set now uses,
    // since a pointer to a replaced value would dangle. The angle below then shows that it is the
    // new content, 90 and not 120.
    EXPECT_EQ(N(kElbowL)->mpKey, mKeys.GetKeyValue<HingeJointKey>(elbowKey, false));
    EXPECT_EQ(N(kElbowL)->mpKey->AsHingeJointKey()->mAngleConstraint_MaxBendAngle, 90.0f);
    BallTwistJointKey ball;
    mKeys.SetKeyValue(elbowKey, ball);
    PropertySet::FlushPendingCallbacks();
    // The new value has another class, so the callback cannot be tied to the key type found at
    // binding time.
    EXPECT_EQ(N(kElbowL)->mpKey, mKeys.GetKeyValue<BallTwistJointKey>(elbowKey, false));
    // A value that is no joint key leaves the node on the shared default.
    mKeys.SetKeyValue(elbowKey, 3.0f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(N(kElbowL)->mpKey, UnknownKey::Get());
    // The frame hook re-reads the keys as well, callbacks or not.
    mKeys.SetKeyValue(elbowKey, hinge);
    // The test does not flush here, so Update by itself must bring the node from the default back
    // to the hinge key.
    mpIK->Update();
    EXPECT_EQ(N(kElbowL)->mpKey, mKeys.GetKeyValue<HingeJointKey>(elbowKey, false));
}

TEST_F(Skeletons, TheKeyCallbackComparesTargetAndType) {
    ParticleIKNode a, b;
    // Four callbacks that differ in one respect at a time: ha2 repeats node and type, ba changes
    // the type, hb the node. Equality must not depend on the callback object's address, as ha and
    // ha2 are separate objects.
    ParticleIKNodeKeyCallback ha(&a, GetMetaClassDescription<HingeJointKey>());
    ParticleIKNodeKeyCallback ha2(&a, GetMetaClassDescription<HingeJointKey>());
    ParticleIKNodeKeyCallback ba(&a, GetMetaClassDescription<BallJointKey>());
    ParticleIKNodeKeyCallback hb(&b, GetMetaClassDescription<HingeJointKey>());
    EXPECT_TRUE(ha.IsEqual(&ha2));
    EXPECT_FALSE(ha.IsEqual(&ba));
    EXPECT_FALSE(ha.IsEqual(&hb));
    EXPECT_EQ(ha.GetObject(), &a);
    EXPECT_EQ(ba.GetArgClassDescription(), GetMetaClassDescription<BallJointKey>());
    HingeJointKey key;
    // The node keeps the address it is handed, so the value passed in must live as long as the
    // node uses it.
    ha.Invoke1(&key, GetMetaClassDescription<HingeJointKey>());
    EXPECT_EQ(a.mpKey, &key);  // re-pointed, not copied
    // A null value does not leave a null key: the node falls back to the shared UnknownKey, so
    // code that reads mpKey needs no null test after this.
    ha.Invoke1(nullptr, nullptr);
    EXPECT_EQ(a.mpKey, UnknownKey::Get());
}

TEST_F(Skeletons, UnregisteringRemovesEveryNodeCallback) {
    // Three keys that differ in use: one with a single node, one shared by two nodes, and the
    // root's, which is no joint key.
    const Symbol keys[] = {ClassifyIKJoint(Symbol("elbow_L")).mKey, ClassifyIKJoint(Symbol("wrist_L")).mKey,
                           ClassifyIKJoint(Symbol("root")).mKey};
    PutKey(keys[0], HingeJointKey());
    PutKey(keys[1], PlaceableBallTwistJointKey());
    PutKey(keys[2], RootKey());
    Make(Humanoid());
    // The wrist and its companion share one key: two callbacks there.
    EXPECT_EQ(mKeys.GetNumKeyCallbacks(keys[0]), 1);
    EXPECT_EQ(mKeys.GetNumKeyCallbacks(keys[1]), 2);
    EXPECT_EQ(mKeys.GetNumKeyCallbacks(keys[2]), 1);
    // Both nodes hold the same address, not equal copies, so one change of the key reaches the
    // wrist and its companion alike.
    EXPECT_EQ(N(kCompanionL)->mpKey, N(kWristL)->mpKey);
    // The instance is still alive here, so the callbacks go while their nodes exist. The counts
    // must drop to 0 for the shared key too, which means both of its registrations are removed.
    mpIK->UnregisterCallbacks(mpInstance);
    for (Symbol key : keys)
        EXPECT_EQ(mKeys.GetNumKeyCallbacks(key), 0);
    // The instance's destruction takes the same path.
    delete mpInstance;
    // Cleared before Make builds the second instance. The count of 2 that follows shows the keys
    // were registered afresh, so the final zeros are the work of the destruction.
    mpInstance = nullptr;
    Make(Humanoid());
    EXPECT_EQ(mKeys.GetNumKeyCallbacks(keys[1]), 2);
    delete mpInstance;
    mpInstance = nullptr;
    for (Symbol key : keys)
        EXPECT_EQ(mKeys.GetNumKeyCallbacks(key), 0);
}

TEST_F(Skeletons, IKSwitchedOffLeavesTheSolverUnbound) {
    // With the flag false the solver exists but is not attached: it has no nodes, and the
    // instance's records point at none.
    ParticleIKSkeleton* ik = Make(Humanoid(), false);
    EXPECT_EQ(ik->mpSkeletonInstance, nullptr);
    EXPECT_TRUE(ik->mNodes.empty());
    EXPECT_TRUE(ik->mEntries.empty());
    EXPECT_EQ(R(kWristL)->mpIKJoint, nullptr);
    // Bound once, binding the same instance again changes nothing.
    ik->Bind(mpInstance, &mKeys, true);
    // The address of the first node stands for the whole array. If binding the same instance again
    // rebuilt the nodes, pointers held by the records and by the property callbacks would go
    // stale.
    ParticleIKNode* first = N(0);
    ik->SetSkeletonInstance(mpInstance);
    EXPECT_EQ(N(0), first);
    // A null argument is answered with null and false.
    EXPECT_EQ(ik->CreateTargetSolver(nullptr, 0, false), nullptr);
    EXPECT_FALSE(ik->ResolveTarget(nullptr));
}

TEST_F(Skeletons, AParentIndexOutOfRangeMakesATreeRoot) {
    auto s = Humanoid();
    // 99 lies beyond the last joint. The chest becomes a root of its own tree, while the joints
    // under it stay attached, as the neck shows.
    s->mEntries[kChest].mParentIndex = 99;
    Make(std::move(s));
    EXPECT_EQ(N(kChest)->Parent(), nullptr);
    EXPECT_EQ(N(kNeck)->Parent(), N(kChest));
    // GetParentNode gives null both for a joint whose parent index is out of range and for an
    // index that is itself out of range.
    EXPECT_EQ(mpIK->GetParentNode(kChest), nullptr);
    EXPECT_EQ(mpIK->GetParentNode(-1), nullptr);
}

TEST_F(Skeletons, TheInstanceMakesAndKeepsItsParticleSkeleton) {
    // The factory has to be in place before the instance is asked for its IK skeleton, since it is
    // what makes one.
    SkeletonInstance::SetIKSkeletonFactory(&ParticleIKSkeleton::Create);
    auto s = Humanoid();
    mpSkeleton = std::move(s);
    mpSkeleton->ComputeRestData();
    // The handle is tied to the skeleton before either instance is created from it; both instances
    // use the same skeleton and handle.
    HandleObjectTable::CreateInfo(mHandle, Symbol("iktest.skl"), mpSkeleton.get(),
                                  GetMetaClassDescription<Skeleton>(), false);
    mpInstance = SkeletonInstance::Create(mpSkeleton.get(), nullptr, &mParent, mHandle);
    IKSkeleton* made = mpInstance->GetIKSkeleton();
    ASSERT_NE(made, nullptr);
    // ForInstance and repeated calls of GetIKSkeleton give the same object, so the solver is made
    // once and kept by the instance.
    EXPECT_EQ(ParticleIKSkeleton::ForInstance(mpInstance), made);
    EXPECT_EQ(mpInstance->GetIKSkeleton(), made);
    // Bound through the instance (no agent: no keys), then released to a
    // second instance: the first one's joints name no node any more.
    ParticleIKSkeleton::ForInstance(mpInstance)->SetSkeletonInstance(mpInstance);
    EXPECT_EQ(R(kWristL)->mpIKJoint, &ParticleIKSkeleton::ForInstance(mpInstance)->mNodes[kWristL]);
    SkeletonInstance* other = SkeletonInstance::Create(mpSkeleton.get(), nullptr, &mParent, mHandle);
    // A solver serves one instance at a time. Binding it to another must clear the first
    // instance's records, or they would point into nodes that now belong to the second.
    ParticleIKSkeleton::ForInstance(mpInstance)->SetSkeletonInstance(other);
    EXPECT_EQ(R(kWristL)->mpIKJoint, nullptr);
    EXPECT_NE(other->mNodes[kWristL].mpIKJoint, nullptr);
    // The solver belongs to the first instance though it is bound to the second. Deleting its
    // owner must therefore also clear the records of `other`, which lives on and would otherwise
    // keep dangling pointers. `other` is deleted last so that this can be checked.
    delete mpInstance;
    mpInstance = nullptr;
    EXPECT_EQ(other->mNodes[kWristL].mpIKJoint, nullptr);
    delete other;
}

TEST_F(Skeletons, NodesDeriveWorldTransformsLazilyAndRefuseCycles) {
    ParticleIKNode a, b, c;
    // a stands at (1, 0, 0) with a quarter turn about Z. b's offset (1, 0, 0) turns into (0, 1,
    // 0), which puts b at (1, 1, 0); c's offset (0, 2, 0) turns into (-2, 0, 0), which puts c at
    // (-1, 1, 0).
    a.SetLocalTransform(Transform(posetest::TurnZ(1.5707964f), Vector3(1, 0, 0)));
    b.SetLocalTransform(Transform(Quaternion(), Vector3(1, 0, 0)));
    c.SetLocalTransform(Transform(Quaternion(), Vector3(0, 2, 0)));
    ASSERT_TRUE(b.AttachTo(&a));
    ASSERT_TRUE(c.AttachTo(&b));
    // A refused attachment returns false. Either of these links would close a loop, and a walk up
    // the parents would then never end.
    EXPECT_FALSE(a.AttachTo(&c));  // its own descendant
    EXPECT_FALSE(a.AttachTo(&a));
    // c's world position needs b's and a's first.
    EXPECT_TRUE(NearV(c.GetGlobalPosition(), Vector3(-1, 1, 0)));
    EXPECT_TRUE(a.mState & ParticleIKNode::eState_GlobalValid);
    // A world write converts into the parent's frame and makes the subtree stale.
    b.SetWorldPosition(Vector3(5, 5, 5));
    // Only the stale mark is set on c by the write; its new position is worked out when it is next
    // read.
    EXPECT_FALSE(c.mState & ParticleIKNode::eState_GlobalValid);
    EXPECT_TRUE(NearV(b.GetGlobalPosition(), Vector3(5, 5, 5)));
    // b keeps its quarter turn when only its position is written, so c's offset is still (-2, 0,
    // 0): (5, 5, 5) becomes (3, 5, 5).
    EXPECT_TRUE(NearV(c.GetGlobalPosition(), Vector3(3, 5, 5)));
    b.SetWorldRotation(Quaternion());
    EXPECT_TRUE(posetest::Near(b.GetGlobalRotation(), Quaternion()));
    // With b's world rotation reset, c's offset (0, 2, 0) is no longer turned and gives (5, 7, 5).
    // b's position is untouched by the rotation write.
    EXPECT_TRUE(NearV(c.GetGlobalPosition(), Vector3(5, 7, 5)));
    const Transform placed(posetest::TurnZ(0.3f), Vector3(0, 0, 4));
    c.SetWorldTransform(placed);
    EXPECT_TRUE(posetest::Near(c.GetGlobalRotation(), placed.mRot));
    EXPECT_TRUE(NearV(c.GetGlobalPosition(), placed.mTrans));
    // Re-parenting moves the node to the new parent's child list.
    EXPECT_TRUE(c.AttachTo(&a));
    // Attaching a node that already has a parent takes it out of the old child list first, so no
    // explicit Detach is needed. In the new list it goes to the front, and the links are set in
    // both directions.
    EXPECT_EQ(b.FirstChild(), nullptr);
    EXPECT_EQ(a.FirstChild(), &c);
    EXPECT_EQ(c.NextSibling(), &b);
    EXPECT_EQ(b.PrevSibling(), &c);
    c.Detach();
    b.Detach();
    EXPECT_EQ(a.FirstChild(), nullptr);
}

TEST_F(Skeletons, ANewStateStartsUnlinkedWithIdentityTransforms) {
    const ParticleIKState s;
    // -1 marks a state that stands for no joint yet, since 0 is a valid index.
    EXPECT_EQ(s.mIndex, -1);
    EXPECT_EQ(s.mpParent, nullptr);
    EXPECT_EQ(s.mpFirstChild, nullptr);
    EXPECT_EQ(s.mpPrevSibling, nullptr);
    EXPECT_EQ(s.mpNextSibling, nullptr);
    // The key is null until SetKeyNode or a key callback sets it; those fall back to UnknownKey.
    // Code that uses a bare new state must allow for null here.
    EXPECT_EQ(s.mpKey, nullptr);
    EXPECT_EQ(s.mJointClass, 0u);
    // No bit is set, so the identity in mGlobal does not count as valid and the first read derives
    // it from mLocal.
    EXPECT_EQ(s.mState, 0u);
    EXPECT_EQ(s.mPoseWeight, 1.0f);
    for (const Transform* t : {&s.mLocal, &s.mGlobal, &s.mPrevGlobal})
        EXPECT_EQ(*t, Transform());
    // The previous velocities start at zero in each of their frames, so a new state carries no
    // motion over.
    for (const Vector3* v : {&s.mPrevVelocity, &s.mPrevSwingVelocityWorld, &s.mPrevSwingVelocityRoot,
                             &s.mPrevSwingVelocityParent, &s.mPrevTwistVelocityWorld, &s.mPrevTwistVelocityRoot,
                             &s.mPrevTwistVelocityParent})
        EXPECT_EQ(*v, Vector3());
}

TEST_F(Skeletons, AValidStateAnswersItsGlobalsWithoutRecomputing) {
    ParticleIKState root, child;
    root.SetLocalTransform(Transform(Quaternion(), Vector3(2, 0, 0)));
    EXPECT_TRUE(NearV(root.GetGlobalPosition(), Vector3(2, 0, 0)));  // a root's global is its local
    ASSERT_TRUE(child.AttachTo(&root));
    child.SetLocalTransform(Transform(Quaternion(), Vector3(0, 1, 0)));
    // A stored global with the bit set is answered as it is.
    child.mGlobal = Transform(Quaternion(), Vector3(9, 9, 9));
    // The stored value is deliberately wrong: derived properly it would be (2, 0, 0) + (0, 1, 0) =
    // (2, 1, 0). Getting (9, 9, 9) back proves the bit alone decides. The comparison is exact
    // because nothing is calculated.
    child.mState |= ParticleIKState::eState_GlobalValid;
    EXPECT_EQ(child.GetGlobalPosition(), Vector3(9, 9, 9));
    EXPECT_EQ(child.GetGlobalTransform().mTrans, Vector3(9, 9, 9));
    // With the bit clear the parent's global is made valid first.
    child.mState &= ~uint32_t(ParticleIKState::eState_GlobalValid);
    // mLocal is written directly below, which marks nothing stale as the setter would, so the bit
    // has to be cleared by hand. The child then reads (4, 0, 0) + (0, 1, 0) = (4, 1, 0).
    root.mState &= ~uint32_t(ParticleIKState::eState_GlobalValid);
    root.mLocal.mTrans = Vector3(4, 0, 0);
    EXPECT_TRUE(NearV(child.GetGlobalPosition(), Vector3(4, 1, 0)));
    EXPECT_TRUE(root.mState & ParticleIKState::eState_GlobalValid);
    child.Detach();
}

TEST_F(Skeletons, SetKeyNodePointsAtTheKeyValueOrTheUnknownKey) {
    const Symbol elbowKey = ClassifyIKJoint(Symbol("elbow_L")).mKey;
    const Symbol wristKey = ClassifyIKJoint(Symbol("wrist_L")).mKey;
    HingeJointKey* hinge = PutKey(elbowKey, HingeJointKey());
    ASSERT_NE(hinge, nullptr);
    // The key exists but holds a float, which is a different case from a key that is absent: the
    // first still gets a callback, the second does not.
    mKeys.SetKeyValue(wristKey, 2.0f);  // a value that is no joint key
    const struct {
        const char* mNode;
        Symbol mKey;
        bool mUnknown;
        int32_t mCallbacks;
    } kCases[] = {
        {"elbow_L", elbowKey, false, 1},
        {"wrist_L", wristKey, true, 1},
        {"knee_L", ClassifyIKJoint(Symbol("knee_L")).mKey, true, 0},  // no such key in the set
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mNode);
        ParticleIKState s;
        s.SetKeyNode(&mKeys, Symbol(c.mNode));
        // Calling it twice must leave one registration per state, or a single change of the key
        // would be delivered twice.
        s.SetKeyNode(&mKeys, Symbol(c.mNode));  // registered once only
        // The key name is recorded even when the set has no such key.
        EXPECT_EQ(s.mKeyName, c.mKey);
        // The cast gives both branches the common type NodeKey*; UnknownKey and HingeJointKey
        // pointers do not convert to each other. `hinge` is the expected address for the elbow row
        // alone.
        EXPECT_EQ(s.mpKey, c.mUnknown ? static_cast<NodeKey*>(UnknownKey::Get()) : hinge);
        EXPECT_EQ(mKeys.GetNumKeyCallbacks(c.mKey), c.mCallbacks);
        // The state is a local of this loop, so its callbacks are removed before it goes out of
        // scope. The set outlives it and would otherwise hold callbacks aimed at a dead object.
        mKeys.RemoveAllCallbacks(&s);
        EXPECT_EQ(mKeys.GetNumKeyCallbacks(c.mKey), 0);
    }
    // Without an agent there is no set to look in.
    ParticleIKState s;
    SklNodeData record;
    record.mNode.mName = Symbol("elbow_L");
    // The typed null selects the overload that takes an agent and a joint record. It must still
    // leave a usable key, the shared UnknownKey, and not the null that a new state starts with.
    s.SetKeyNode(static_cast<Agent*>(nullptr), record);
    EXPECT_EQ(s.mpKey, UnknownKey::Get());
}

}  // namespace particleikskeleton_test
