// The particle affector and its groups: the records each affector type
// leaves in its groups' arrays (the kill box's planes and counters, kill and
// collision planes, spheres and ellipsoids, attractors), the stored
// settings, joining and leaving groups, copies, and an affector on a scene
// agent fed by the manager's frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particleaffector.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "scene/scenetest.h"

namespace particleaffector_test {

using Type = EnumParticleAffectorType;

float AffSide(const float* plane, const Vector3& p) { return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3]; }

// Whether a particle at p dies in the group's kill planes, counting as the
// simulation does (a plane on the kill side kills at counter 0, else counts down).
// The group's kill counters and members as plain lists.
std::vector<uint32_t> AffCounters(const ParticleAffectorGroup& g) {
    // The copy lets EXPECT_EQ compare whole lists and lets AffKilled count down without changing
    // the group.
    return std::vector<uint32_t>(g.mKillCounters.begin(), g.mKillCounters.end());
}
// The pointers come in the group's own order and hold no reference, so the list is good only while
// the affectors live.
std::vector<ParticleAffector*> AffMembers(const ParticleAffectorGroup& g) {
    std::vector<ParticleAffector*> members;
    for (const Ptr<ParticleAffector>& a : g.mAffectors)
        members.push_back(a.get());
    return members;
}

// Handles one particle per call, since the countdown starts from a fresh copy of the group's
// counters each time. The order of the planes does not change the outcome for planes that share a
// counter, only which of them does the killing.
bool AffKilled(const ParticleAffectorGroup& g, const Vector3& p) {
    std::vector<uint32_t> counters = AffCounters(g);
    for (const ParticleKillPlaneParams& k : g.mKillPlanes) {
        // The test is strict, so a point exactly on a plane counts as being on its kill side.
        if (AffSide(k.mPlane, p) < 0.0f) continue;
        // Several planes may name the same counter, so the reference must reach into the shared
        // copy; a counter local to the loop would forget the planes already passed.
        uint32_t& c = counters[size_t(k.mCounterIndex)];
        // Zero is tested before the decrement because the counter is unsigned and would wrap to
        // its largest value.
        if (c == 0) return true;
        --c;
    }
    return false;
}

// An affector of a manager without a scene, at `at` (its offset from no node).
struct AffRig {
    AffRig() : manager(nullptr) {}
    ParticleAffector* Add(int32_t type, const Vector3& at, const char* group = "fx") {
        auto a = std::make_unique<ParticleAffector>();
        // The manager is set by hand because no Attach runs in this rig.
        a->mpManager = &manager;
        a->SetAffectorType(Type(type));
        a->SetLocalPosition(at);
        Set<Symbol> names;
        names.insert(Symbol(group));
        a->SetGroupNames(names);
        a->Update();
        // The vector owns the affector through a unique_ptr, so the raw pointer handed back stays
        // valid when a later Add makes the vector grow.
        affectors.push_back(std::move(a));
        return affectors.back().get();
    }
    ParticleAffectorGroup& Group(const char* name = "fx") {
        // With false the manager only looks the group up and makes none for an unknown name, so at
        // least one Add under this name has to come first.
        ParticleAffectorGroup* g = manager.FindOrCreateAffectorGroup(Symbol(name), false);
        EXPECT_NE(g, nullptr);
        // Settings changed after Add, such as SetKillInside, are taken in here, before the group
        // builds its records from its members. Calling Group again after a change therefore gives
        // the new state.
        for (auto& a : affectors) a->Update();
        g->Rebuild();
        return *g;
    }
    // Affectors go first: they leave their groups, which the manager deletes.
    ~AffRig() {
        for (auto& a : affectors) {
            // Detach runs while the manager pointer is still set; the pointer is cleared only once
            // the affector has left its groups.
            a->Detach();
            a->mpManager = nullptr;
        }
        affectors.clear();
    }
    // Declared before the affectors, so the language destroys it after them, in line with the
    // order the destructor keeps.
    ParticleManager manager;
    std::vector<std::unique_ptr<ParticleAffector>> affectors;
};

}  // namespace particleaffector_test

using namespace particleaffector_test;

TEST(ParticleAffectorGroup, KillBoxPlanesAndCounters) {
    struct Case {
        bool inside;
        Vector3 point;
        bool killed;
    };
    // The centre lies away from the origin and differs on each axis, so planes built without the
    // position or with swapped axes would fail.
    const Vector3 c{2.0f, 3.0f, 4.0f};
    // The offsets 0.49 and 0.51 bracket the default half extent of 0.5 on either side of a face.
    const Case cases[] = {
        {true, c, true},
        {true, c + Vector3{0.49f, -0.49f, 0.49f}, true},
        {true, c + Vector3{0.51f, 0.0f, 0.0f}, false},
        {true, c + Vector3{0.0f, 0.0f, -0.6f}, false},
        {false, c, false},
        {false, c + Vector3{0.49f, 0.49f, -0.49f}, false},
        {false, c + Vector3{0.51f, 0.0f, 0.0f}, true},
        {false, c + Vector3{0.0f, -2.0f, 0.0f}, true},
    };
    for (const Case& k : cases) {
        // Each case gets its own manager and group, so planes and counters of an earlier case
        // cannot add to the six expected.
        AffRig rig;
        ParticleAffector* a = rig.Add(Type::eParticleAffector_KillBox, c);
        a->SetKillInside(k.inside);
        const ParticleAffectorGroup& g = rig.Group();
        ASSERT_EQ(g.mKillPlanes.GetSize(), 6);
        EXPECT_EQ(AffKilled(g, k.point), k.killed) << k.inside << " " << k.point.x << " " << k.point.y;
        // Faces +y, -y, -x, +x, -z, +z in order; inward normals when killing inside.
        const Vector3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
        // Zero or more is the kill side, so a box that kills outside needs outward normals and one
        // that kills inside needs them turned round.
        const float s = k.inside ? -1.0f : 1.0f;
        for (int32_t i = 0; i < 6; ++i) {
            const float* p = g.mKillPlanes[i].mPlane;
            EXPECT_NEAR(p[0], normals[i].x * s, 1e-6f);
            EXPECT_NEAR(p[1], normals[i].y * s, 1e-6f);
            EXPECT_NEAR(p[2], normals[i].z * s, 1e-6f);
            // A box that kills inside has one counter for all six planes; one that kills outside
            // has a counter for each plane.
            EXPECT_EQ(g.mKillPlanes[i].mCounterIndex, k.inside ? 0 : i);
        }
        // Killing inside needs all six planes to agree: from 5, five planes count down to 0 and
        // the sixth kills. A point 0.51 out along +x fails one plane, so the other five only reach
        // 0 and it survives. Killing outside starts each counter at 0, so a single plane is
        // enough.
        EXPECT_EQ(AffCounters(g), k.inside ? std::vector<uint32_t>{5u} : std::vector<uint32_t>(6, 0u));
    }
}

TEST(ParticleAffectorGroup, RecordsOfEachType) {
    AffRig rig;
    rig.Add(Type::eParticleAffector_KillPlane, Vector3{0, 1, 0});
    rig.Add(Type::eParticleAffector_KillPlane, Vector3{0, 0, 5});
    rig.Add(Type::eParticleAffector_CollisionSphere, Vector3{1, 0, 0});
    ParticleAffector* ellipsoid = rig.Add(Type::eParticleAffector_CollisionSphere, Vector3{2, 0, 0});
    // The unequal size sends this affector to mEllipsoids, while the one before it, of the same
    // type, stays in mSpheres.
    ellipsoid->SetShapeSize(Vector3{2.0f, 1.0f, 1.0f});
    // The negative bounce must arrive as a restitution of 0.
    ellipsoid->SetCollisionBounce(-3.0f);
    ParticleAffector* attractor = rig.Add(Type::eParticleAffector_Attractor, Vector3{0, 0, 0});
    // A radius of 0 must not be divided by: the record holds 1e6, the inverse of a radius of 1e-6.
    attractor->SetAttractorRadius(0.0f);
    // Negative drain, like the negative life loss of the plane below, is held at 0, so neither can
    // give life to a particle.
    attractor->SetAttractorLifeDrain(-2.0f);
    ParticleAffector* plane = rig.Add(Type::eParticleAffector_CollisionPlane, Vector3{0, 0, 1});
    plane->SetCollisionLifeLoss(-1.0f);
    ParticleAffector* force = rig.Add(Type::eParticleAffector_Force, Vector3{});
    // The force has no record array; it ends up in the group's mForce, here 3 along the unrotated
    // affector's +Z.
    force->SetForceStrength(3.0f);
    rig.Add(Type::eParticleAffector_CollisionBox, Vector3{});
    rig.Add(Type::eParticleAffector_CollisionCylinder, Vector3{});
    const ParticleAffectorGroup& g = rig.Group();

    // Kill planes: normal -Z (the direction is +Z), the kill side behind the
    // point; each has its own counter, indexed by the count before it.
    ASSERT_EQ(g.mKillPlanes.GetSize(), 2);
    EXPECT_EQ(g.mKillPlanes[0].mCounterIndex, 0);
    EXPECT_EQ(g.mKillPlanes[1].mCounterIndex, 1);
    EXPECT_EQ(AffCounters(g), (std::vector<uint32_t>{0u, 0u}));
    EXPECT_GE(AffSide(g.mKillPlanes[1].mPlane, Vector3{0, 0, 4.9f}), 0.0f);
    EXPECT_LT(AffSide(g.mKillPlanes[1].mPlane, Vector3{0, 0, 5.1f}), 0.0f);
    ASSERT_EQ(g.mSpheres.GetSize(), 1);
    EXPECT_EQ(g.mSpheres[0].mPosition, (Vector3{1, 0, 0}));
    ASSERT_EQ(g.mEllipsoids.GetSize(), 1);
    EXPECT_EQ(g.mEllipsoids[0].mExtents, (Vector3{2, 1, 1}));
    EXPECT_EQ(g.mEllipsoids[0].mRestitution, 0.0f);
    // The translation sits in the matrix's last row, so element [3][0] is the affector's x of 2.
    EXPECT_EQ(g.mEllipsoids[0].mMatrix.m[3][0], 2.0f);
    ASSERT_EQ(g.mAttractors.GetSize(), 1);
    EXPECT_FLOAT_EQ(g.mAttractors[0].mInvRadius, 1e6f);
    EXPECT_EQ(g.mAttractors[0].mLifeDrain, 0.0f);
    ASSERT_EQ(g.mCollisionPlanes.GetSize(), 1);
    EXPECT_EQ(g.mCollisionPlanes[0].mLifeLoss, 0.0f);
    EXPECT_EQ(g.mForce, (Vector3{0, 0, 3}));
    EXPECT_EQ(g.mBoxes.GetSize(), 1);
    EXPECT_EQ(g.mCylinders.GetSize(), 1);
    // The view repeats the sizes of the group's arrays. Two kill planes bring two counters here,
    // whereas one box that kills inside would bring six planes and one counter.
    ParticleAffectorView view;
    g.GetView(view);
    EXPECT_EQ(view.mKillPlaneCount, 2);
    EXPECT_EQ(view.mKillCounterCount, 2);
    EXPECT_EQ(view.mEllipsoidCount, 1);
}

TEST(ParticleAffectorGroup, TypeChangeDisablingAndGroupMembership) {
    AffRig rig;
    ParticleAffector* a = rig.Add(Type::eParticleAffector_Attractor, Vector3{});
    EXPECT_EQ(rig.Group().mAttractors.GetSize(), 1);
    // The attractor record must go when the type changes; a record left behind would keep acting
    // beside the new box.
    a->SetAffectorType(Type(Type::eParticleAffector_CollisionBox));
    EXPECT_TRUE(rig.Group().mAttractors.IsEmpty());
    EXPECT_EQ(rig.Group().mBoxes.GetSize(), 1);
    a->SetEnabled(false);
    EXPECT_TRUE(rig.Group().mBoxes.IsEmpty());
    // Enabled again first, so the empty arrays below come from the type number and not from the
    // disabling.
    a->SetEnabled(true);
    a->SetAffectorType(Type(9));
    const ParticleAffectorGroup& g = rig.Group();
    EXPECT_TRUE(g.mBoxes.IsEmpty() && g.mAttractors.IsEmpty() && g.mKillPlanes.IsEmpty());

    // A new name makes its group at the head; the group left stays, empty.
    Set<Symbol> names;
    names.insert(Symbol("smoke"));
    a->SetGroupNames(names);
    // No Update or Rebuild runs after SetGroupNames here, so the move from one group to the other
    // is complete when the setter returns.
    ParticleAffectorGroup* smoke = rig.manager.FindOrCreateAffectorGroup(Symbol("smoke"), false);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(rig.manager.GetFirstAffectorGroup(), smoke);
    ParticleAffectorGroup* fx = rig.manager.FindOrCreateAffectorGroup(Symbol("fx"), false);
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->mAffectors.empty());
    EXPECT_EQ(AffMembers(*smoke), (std::vector<ParticleAffector*>{a}));
    // An empty set of names takes the affector out of its last group. The smoke pointer is read
    // afterwards, which relies on an empty group staying alive in the manager.
    a->SetGroupNames(Set<Symbol>());
    EXPECT_TRUE(smoke->mAffectors.empty());
}

TEST(ParticleAffectorGroup, ACopyEqualsItsSourceAndLeavesItsLinks) {
    AffRig rig;
    ParticleAffector* a = rig.Add(Type::eParticleAffector_KillBox, Vector3{1, 2, 3});
    a->SetKillBoxHalfExtents(Vector3{2, 2, 2});
    a->Update();
    {
        // The inner scope destroys the copy before the group is looked at again, so the checks
        // after it also cover what the copy's destructor does to the source's membership.
        ParticleAffector copy(*a);
        EXPECT_EQ(copy.mAffectorType, a->mAffectorType);
        EXPECT_EQ(copy.mKillBoxHalfExtents, a->mKillBoxHalfExtents);
        EXPECT_EQ(copy.mGroupNames, a->mGroupNames);
        EXPECT_EQ(copy.mReferencePoint, a->mReferencePoint);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(copy.mWorldMatrix.m[r][c], a->mWorldMatrix.m[r][c]);
        // The dirty flags travel with the values they describe, so a copy taken before an Update
        // still knows that its matrix or parameters are out of date.
        EXPECT_EQ(copy.mbTransformDirty, a->mbTransformDirty);
        EXPECT_EQ(copy.mbParamsDirty, a->mbParamsDirty);
        // The manager is shared; the copy is in none of its lists.
        ASSERT_NE(a->mpManager, nullptr);
        EXPECT_EQ(copy.mpManager, a->mpManager);
        // Links taken over from the source would let the copy unlink the source's neighbours when
        // it goes.
        EXPECT_EQ(copy.mpPrev, nullptr);
        EXPECT_EQ(copy.mpNext, nullptr);
        // Through the meta-type system's copy as well.
        void* other = GetMetaClassDescription<ParticleAffector>()->New();
        ASSERT_NE(other, nullptr);
        // Destroy ends the object New made but keeps its storage, which CopyConstruct then fills.
        // Constructing over a live object would lose whatever it held.
        GetMetaClassDescription<ParticleAffector>()->Destroy(other);
        GetMetaClassDescription<ParticleAffector>()->CopyConstruct(other, a);
        EXPECT_EQ(static_cast<ParticleAffector*>(other)->mKillBoxHalfExtents, a->mKillBoxHalfExtents);
        // Pairs with New: ends the copied object and gives back the storage.
        GetMetaClassDescription<ParticleAffector>()->Delete(other);
    }
    // Both copies are gone by now; the group must still list the source alone, with the six planes
    // of one box.
    const ParticleAffectorGroup& g = rig.Group();
    EXPECT_EQ(AffMembers(g), (std::vector<ParticleAffector*>{a}));
    EXPECT_EQ(g.mKillPlanes.GetSize(), 6);
}

class ParticleAffectorOnAgent : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for before going on.
        if (HasFatalFailure()) return;
        SceneRender::Install();
        ParticleManager::Install();
        StoreScene("market.scene", {"box"});
        mpScene = AddNow("market.scene");
        ASSERT_NE(mpScene, nullptr);
        mpScene->mbActive = true;
    }
    Scene* mpScene = nullptr;
};

TEST_F(ParticleAffectorOnAgent, FollowsItsAgentAndFeedsItsGroupEachFrame) {
    Agent* agent = scenetest::Find("box");
    ASSERT_NE(agent, nullptr);
    PropertySet* props = agent->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    // Fills in the affector's keys with their defaults, so the test sets only the ones it cares
    // about.
    ParticleAffector::BuildDefaultSet(*props);
    Set<Symbol> names;
    names.insert(Symbol("market"));
    props->SetKeyValue(Symbol(ParticleAffector::kGroupNamesKey), names);
    props->SetKeyValue(Symbol(ParticleAffector::kTypeKey), Type(Type::eParticleAffector_KillBox));
    // A bone the agent lacks: it follows the agent's node.
    props->SetKeyValue(Symbol(ParticleAffector::kAttachNodeKey), Symbol("no_such_bone"));
    auto* affector = new ParticleAffector();
    // Attached after the keys are set, so the type is already right when it is checked below,
    // before a frame has run.
    affector->Attach(agent, Handle<PropertySet>());
    ASSERT_TRUE(agent->GetNode()->AddObjData(affector, Symbol()));
    EXPECT_EQ(ParticleAffector::FindOnAgent(agent), affector);
    auto* manager = mpScene->GetParticleManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetAffectorCount(), 1);
    EXPECT_EQ(affector->mAffectorType, int32_t(Type::eParticleAffector_KillBox));

    // Only the agent's node moves; the affector is told nothing, so the new position has to reach
    // it through the frame's update.
    agent->GetNode()->SetWorldPosition(Vector3{10.0f, 0.0f, 0.0f});
    SceneRender::UpdateParticleSystems(mpScene, 1.0f / 30.0f);
    EXPECT_EQ(affector->mpAttachNode, nullptr);
    ParticleAffectorGroup* g = manager->FindOrCreateAffectorGroup(Symbol("market"), false);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mKillPlanes.GetSize(), 6);
    // The box is now centred on x = 10 and kills inside by default: 10.2 is 0.2 from the centre,
    // within the half extent of 0.5, while the origin is far outside.
    EXPECT_TRUE(AffKilled(*g, Vector3{10.2f, 0.0f, 0.0f}));
    EXPECT_FALSE(AffKilled(*g, Vector3{0.0f, 0.0f, 0.0f}));

    // A changed key reaches the group in the next frame.
    props->SetKeyValue(Symbol(ParticleAffector::kKillInsideKey), false);
    // Property changes are queued, so without the flush the affector would not have heard of the
    // new key when the frame runs.
    PropertySet::FlushPendingCallbacks();
    SceneRender::UpdateParticleSystems(mpScene, 1.0f / 30.0f);
    // The same two points swap their fate, which shows that the planes were rebuilt in the group
    // already held.
    EXPECT_FALSE(AffKilled(*g, Vector3{10.2f, 0.0f, 0.0f}));
    EXPECT_TRUE(AffKilled(*g, Vector3{0.0f, 0.0f, 0.0f}));
}
