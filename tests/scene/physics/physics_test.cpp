// The scene physics world and the physics object module: shapes from the
// selection box, taking part in a world by visibility and the collision
// switch, contact reports delivered after the manifold walk, ray tests
// against imported physics data (single and double precision), the
// import's replacement and Bullet's allocations coming back.
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "scene/scenetest.h"
#include "scene/tools/boxworld.h"

namespace physics_test {

// SetUp stores this class with the physics module's file as its parent, so an agent made from it
// inherits the module through a set of its own rather than directly.
const char* const kBodyClass = "class_body.prop";

// Selection boxes by agent name; an agent not listed has none.
std::map<std::string, BoundingBox> gSelectionBoxes;

// SetUp installs this as the box query. It answers false and leaves the box untouched for an
// unlisted agent, and such an agent ends up without a body even when its class has the module.
bool SelectionBoxOf(Agent* agent, BoundingBox& box) {
    auto found = gSelectionBoxes.find(agent->GetName().c_str());
    if (found == gSelectionBoxes.end()) return false;
    box = found->second;
    return true;
}

BoundingBox MakeBox(const Vector3& min, const Vector3& max) {
    BoundingBox box;
    box.mMin = min;
    box.mMax = max;
    return box;
}

// Names are copied into strings, so a record stays readable after the agent it speaks of has been
// deleted.
struct ContactRecord {
    std::string self;
    std::string other;
    Vector3 normal;
};
// The contact callbacks are plain function pointers with no room for user data, so they leave
// their results here. SetUp empties it, otherwise records would carry over into the next test.
std::vector<ContactRecord> gContactRecords;

void RecordContact(Agent* self, const Vector3*, const Vector3* normal, Agent* other) {
    gContactRecords.push_back({self->GetName().c_str(), other->GetName().c_str(), *normal});
}

// Deletes the other agent at once, while the reports of the frame are out.
void DeleteOtherAgent(Agent* self, const Vector3*, const Vector3*, Agent* other) {
    // The record is written before the deletion because the other agent's name is read from the
    // agent itself.
    gContactRecords.push_back({self->GetName().c_str(), other->GetName().c_str(), Vector3()});
    self->GetScene()->DeleteAgentInfo(other->mNameSymbol);
}

// The comparison is absolute and strict. A NaN on either side makes it false, so a NaN result
// fails the check instead of slipping through.
bool NearValue(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) < tolerance; }

}  // namespace physics_test

using namespace physics_test;

class PhysicsWorlds : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // This runs before the scene below creates its world and bodies, since a Bullet block has
        // to be freed through the same allocator that handed it out.
        PhysicsWorld::InstallAllocator();
        PhysicsObject::RegisterModule(location.get());
        PropertySet body;
        body.AddParent(scripttest::NamedSet(PhysicsObject::kModuleFile));
        StoreSet(kBodyClass, body);
        AgentModules::SetSetupRoutine("PhysicsObject", &PhysicsObject::SetupAgentModule);
        PhysicsWorld::Install();
        // The query must be set and the boxes filled before AddNow: the bodies are made while the
        // scene opens, and an agent without a box at that moment gets none.
        PhysicsObject::SetSelectionBoxQuery(&SelectionBoxOf);
        gContactRecords.clear();
        gSelectionBoxes.clear();
        // Each box is 1 wide, 1 deep and 2 high, standing on the agent's origin. The spacing of
        // 0.8 in the contact tests and the hit at z = -0.5 in the ray test depend on these sizes.
        for (const char* name : {"a", "b", "c"})
            gSelectionBoxes[name] = MakeBox(Vector3(-0.5f, 0.0f, -0.5f), Vector3(0.5f, 2.0f, 0.5f));
        auto scene = std::make_unique<Scene>();
        scene->mName = "bodies.scene";
        scene->AddAgentInfo(String("bodies.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        // "nobox" has the module but no box, while "plain" below lacks the module as well. Keeping
        // both lets the tests tell the two conditions apart.
        for (const char* name : {"a", "b", "c", "nobox"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kBodyClass));
        scene->AddAgentInfo(String("plain"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        bodies = AddNow("bodies.scene");
        ASSERT_NE(bodies, nullptr);
        // Passing false asks for the world without creating one, so a non-null answer shows that
        // opening the scene already made it.
        world = PhysicsWorld::Get(bodies, false);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        SceneTest::TearDown();
        // The box query and the setup routine are static hooks that outlive the fixture. They are
        // cleared after the base has torn down, so that its work still finds them in place and
        // later suites do not.
        PhysicsObject::SetSelectionBoxQuery(nullptr);
        AgentModules::SetSetupRoutine("PhysicsObject", nullptr);
    }

    // Null stands for three cases: no such agent, an agent without a node, or a node that carries
    // no physics object. The lookup does not create one.
    static PhysicsObject* ObjectOf(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a && a->GetNode() ? a->GetNode()->GetObjData<PhysicsObject>(Symbol(), false) : nullptr;
    }
    template <class T>
    static void SetKey(const char* agent, const char* key, const T& value) {
        // The agent must exist, as nothing here checks for null. Flushing right after the change
        // runs the pending property callbacks, so the next line of a test already sees the rebuilt
        // or moved body.
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    // This sets the switch and nothing more. The body enters a world only if the agent is also
    // visible and the body has a shape.
    static void Enable(const char* agent) { SetKey(agent, "Collisions Enabled", true); }
    static void Place(const char* agent, const Vector3& position) {
        Transform xf;
        xf.mTrans = position;
        scenetest::Find(agent)->GetNode()->SetWorldTransform(xf, true);
    }
    int ContactWorldCount() const { return world->GetCollisionWorld()->getNumCollisionObjects(); }
    // Imported physics data lands in this world too, so the count mixes agents' bodies of
    // collision type 1 with imported ones.
    int DynamicsWorldCount() const { return world->GetDynamicsWorld()->getNumCollisionObjects(); }

    Scene* bodies = nullptr;
    PhysicsWorld* world = nullptr;
};

TEST_F(PhysicsWorlds, ShapesComeFromTheSelectionBoxAndItsScale) {
    // Changing the map does not touch the existing body. The new box is read when a later key
    // change rebuilds the shape.
    gSelectionBoxes["a"] = MakeBox(Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 2.0f, 1.0f));
    struct Case {
        // The box is 1 x 2 x 1 and the scale 2. The cylinder's radius is the footprint's half
        // diagonal, 0.7071 * 2 = 1.4142, with the half height left at 1. The box scales on each
        // axis, (0.5, 1, 0.5) * 2 = (1, 2, 1). The sphere's value is sqrt(0.25 + 1 + 0.25) =
        // 1.2247, the plain half diagonal, in which the factor 2 does not show.
        int32_t type;
        float radius;
        Vector3 halfExtents;  // cylinder and box
    } const cases[] = {
        {PhysicsObject::eVolume_Cylinder, std::sqrt(2.0f), Vector3(std::sqrt(2.0f), 1.0f, std::sqrt(2.0f))},
        {PhysicsObject::eVolume_Box, std::sqrt(2.0f), Vector3(1.0f, 2.0f, 1.0f)},
        {PhysicsObject::eVolume_Sphere, std::sqrt(1.5f), Vector3()},
    };
    SetKey("a", "Bounding Volume Scaling Factor", 2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetKey("a", "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(c.type));
        PhysicsObject* object = ObjectOf("a");
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(NearValue(object->GetRadius(), c.radius));
        const btCollisionShape* shape = object->GetCollisionObject()->getCollisionShape();
        ASSERT_NE(shape, nullptr);
        if (c.type == PhysicsObject::eVolume_Sphere) {
            EXPECT_TRUE(NearValue(float(static_cast<const btSphereShape*>(shape)->getRadius()), c.radius));
            continue;
        }
        // Bullet keeps these extents reduced by the collision margin, so the accessor that adds
        // the margin back is the one that gives the size asked for. The static casts rely on the
        // shape class matching the case's type.
        const btVector3 half = c.type == PhysicsObject::eVolume_Cylinder
                                   ? static_cast<const btCylinderShape*>(shape)->getHalfExtentsWithMargin()
                                   : static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        EXPECT_TRUE(NearValue(float(half.x()), c.halfExtents.x));
        EXPECT_TRUE(NearValue(float(half.y()), c.halfExtents.y));
        EXPECT_TRUE(NearValue(float(half.z()), c.halfExtents.z));
    }
    // At scale 0 the cylinder's height is still the box's own.
    SetKey("a", "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(0));
    // A height obtained by scaling the box and dividing the factor out again would be 0 / 0 here.
    // The half height has to come straight from the box: 2 / 2 = 1.
    SetKey("a", "Bounding Volume Scaling Factor", 0.0f);
    const btVector3 flat =
        static_cast<const btCylinderShape*>(ObjectOf("a")->GetCollisionObject()->getCollisionShape())
            ->getHalfExtentsWithMargin();
    EXPECT_TRUE(NearValue(float(flat.y()), 1.0f));
    EXPECT_FALSE(std::isnan(float(flat.y())));
}

TEST_F(PhysicsWorlds, OnlyAgentsWithASelectionBoxInheritingTheModuleGetABody) {
    EXPECT_NE(ObjectOf("a"), nullptr);
    EXPECT_EQ(ObjectOf("nobox"), nullptr);
    EXPECT_EQ(ObjectOf("plain"), nullptr);
    // The three are a, b and c. The world knows them although none has been enabled yet.
    EXPECT_EQ(world->GetObjectCount(), 3);
    EXPECT_EQ(world->FindObject(scenetest::Find("nobox")), nullptr);
    // The module defaults: disabled, cylinder, the contact world.
    PhysicsObject* a = ObjectOf("a");
    EXPECT_FALSE(a->mbEnabledPropertyOn);
    EXPECT_EQ(a->mBoundingVolumeType.mVal, 0);
    EXPECT_TRUE(a->IsInterAgentWorld());
    EXPECT_FALSE(a->IsInWorld());
}

TEST_F(PhysicsWorlds, BodiesTakePartWhileVisibleAndEnabled) {
    PhysicsObject* a = ObjectOf("a");
    // Hiding the agent before enabling it shows that the switch alone is not enough. Becoming
    // visible then brings the body in without a second enable.
    SetKey("a", "Runtime: Visible", false);
    Enable("a");
    EXPECT_FALSE(a->IsInWorld());
    SetKey("a", "Runtime: Visible", true);
    EXPECT_TRUE(a->IsInWorld());
    EXPECT_EQ(ContactWorldCount(), 1);
    // A type switch of an enabled body moves it at once.
    SetKey("a", "Collision Type", PhysicsObject::EnumePhysicsCollisionType(1));
    EXPECT_EQ(ContactWorldCount(), 0);
    EXPECT_EQ(DynamicsWorldCount(), 1);
    EXPECT_TRUE(a->IsInWorld());
    // The key now holds 1 while this member still holds 0, so the member does not tell which world
    // the body is in. IsInterAgentWorld and the world counts do.
    EXPECT_EQ(a->mCollisionType.mVal, 0) << "kept as bound";
    // Of a disabled body it only changes the target world.
    PhysicsObject* b = ObjectOf("b");
    SetKey("b", "Collision Type", PhysicsObject::EnumePhysicsCollisionType(1));
    EXPECT_FALSE(b->IsInWorld());
    EXPECT_FALSE(b->IsInterAgentWorld());
    // A new scale of a disabled body does not enter it.
    SetKey("b", "Bounding Volume Scaling Factor", 3.0f);
    EXPECT_FALSE(b->IsInWorld());
    EXPECT_EQ(DynamicsWorldCount(), 1);
    // A shape type outside the three leaves the body shapeless and out.
    SetKey("a", "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(7));
    EXPECT_EQ(a->GetCollisionObject()->getCollisionShape(), nullptr);
    EXPECT_FALSE(a->IsInWorld());
    EXPECT_EQ(DynamicsWorldCount(), 0);
    // The switch stayed on while the body had no shape, so a valid type is enough to bring it back
    // without another enable.
    SetKey("a", "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(1));
    EXPECT_TRUE(a->IsInWorld());
    SetKey("a", "Collisions Enabled", false);
    EXPECT_FALSE(a->IsInWorld());
    EXPECT_EQ(DynamicsWorldCount(), 0);
}

TEST_F(PhysicsWorlds, TheBodyFollowsTheNodeAtTheBoxsVerticalMiddle) {
    // The vertical middle is (1 + 3) / 2 = 2, which puts the body at 10 + 2 = 12. The factor 1.5
    // does not stretch that offset, which would give 13. The horizontal centre is 1, so using it
    // would give x = 5 instead of 4.
    gSelectionBoxes["a"] = MakeBox(Vector3(-3.0f, 1.0f, -3.0f), Vector3(5.0f, 3.0f, 5.0f));
    SetKey("a", "Bounding Volume Scaling Factor", 1.5f);  // rebuilds from the new box
    Place("a", Vector3(4.0f, 10.0f, -2.0f));
    const btVector3 origin = ObjectOf("a")->GetCollisionObject()->getWorldTransform().getOrigin();
    EXPECT_TRUE(NearValue(float(origin.x()), 4.0f)) << "the box's horizontal centre is not used";
    EXPECT_TRUE(NearValue(float(origin.y()), 12.0f));
    EXPECT_TRUE(NearValue(float(origin.z()), -2.0f));
}

TEST_F(PhysicsWorlds, TouchingRegisteredBodiesReportBothSidesAfterTheWalk) {
    Enable("a");
    Enable("b");
    Place("a", Vector3(0.0f, 0.0f, 0.0f));
    // The selection boxes overlap by 0.2: a's reaches x = 0.5 and b's starts at 0.3. At x = 5
    // further down the gap is 4.
    Place("b", Vector3(0.8f, 0.0f, 0.0f));
    // One side registered: nothing for either.
    ASSERT_TRUE(world->RegisterCollision(scenetest::Find("a"), &RecordContact, nullptr));
    world->Update(1.0f / 30.0f);
    EXPECT_TRUE(gContactRecords.empty());
    ASSERT_TRUE(world->RegisterCollision(scenetest::Find("b"), &RecordContact, nullptr));
    world->Update(1.0f / 30.0f);
    ASSERT_EQ(gContactRecords.size(), 2u);
    // The two records are compared with each other rather than with fixed names, because the order
    // in which the sides are reported is left open.
    EXPECT_EQ(gContactRecords[0].self, gContactRecords[1].other);
    EXPECT_EQ(gContactRecords[0].other, gContactRecords[1].self);
    EXPECT_TRUE(NearValue(gContactRecords[0].normal.x, -gContactRecords[1].normal.x));
    EXPECT_TRUE(NearValue(gContactRecords[0].normal.y, -gContactRecords[1].normal.y));
    EXPECT_TRUE(NearValue(gContactRecords[0].normal.z, -gContactRecords[1].normal.z));
    // Two zero normals would pass the three sign checks above. As the bodies are apart along x, a
    // real normal must lean mostly that way.
    EXPECT_GT(std::fabs(gContactRecords[0].normal.x), 0.5f);
    // Apart: nothing.
    gContactRecords.clear();
    Place("b", Vector3(5.0f, 0.0f, 0.0f));
    world->Update(1.0f / 30.0f);
    EXPECT_TRUE(gContactRecords.empty());
}

TEST_F(PhysicsWorlds, ScriptFunctionsAreCalledAndANewNameReplacesTheOld) {
    // HitTwo also records whether its position argument has an x, which shows that a real vector
    // reaches the script.
    ASSERT_EQ(luaL_dostring(L,
                            "function HitOne(a, pos, b) Rec('one', a, b) end\n"
                            "function HitTwo(a, pos, b) Rec('two', a, b, pos.x ~= nil) end"),
              LUA_OK);
    Enable("a");
    Enable("b");
    Place("b", Vector3(0.8f, 0.0f, 0.0f));
    Agent* a = scenetest::Find("a");
    Agent* b = scenetest::Find("b");
    // Refused in turn are an unknown function, a call with neither callback nor name, and an agent
    // without a body. The check on a afterwards makes sure a refused call leaves no registration
    // behind.
    EXPECT_FALSE(world->RegisterCollision(a, nullptr, "NoSuchFunction"));
    EXPECT_FALSE(world->RegisterCollision(a, nullptr, nullptr));
    EXPECT_FALSE(world->RegisterCollision(scenetest::Find("plain"), nullptr, "HitOne"));
    EXPECT_FALSE(world->IsRegisteredForCollision(ObjectOf("a")));
    ASSERT_TRUE(world->RegisterCollision(a, nullptr, "HitOne"));
    ASSERT_TRUE(world->RegisterCollision(a, nullptr, "HitTwo"));
    ASSERT_TRUE(world->RegisterCollision(b, nullptr, "HitOne"));
    // A callback keeps the earlier name.
    ASSERT_TRUE(world->RegisterCollision(b, &RecordContact, nullptr));
    world->Update(1.0f / 30.0f);
    std::vector<std::string> events = Events();
    // Sorting removes the order of the two sides. The result shows that a's second name displaced
    // the first, and that b's script function ran alongside its callback.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"one b a", "two a b true"}));
    ASSERT_EQ(gContactRecords.size(), 1u);
    EXPECT_EQ(gContactRecords[0].self, "b");
}

TEST_F(PhysicsWorlds, UnregisteringLeavesTheAgentsObjectInTheWorld) {
    Agent* a = scenetest::Find("a");
    ASSERT_TRUE(world->RegisterCollision(a, &RecordContact, "Rec"));
    ASSERT_TRUE(world->UnregisterCollision(a));
    EXPECT_FALSE(world->IsRegisteredForCollision(ObjectOf("a")));
    EXPECT_EQ(ObjectOf("a")->GetCollisionFunctionName(), nullptr);
    EXPECT_EQ(world->FindObject(a), ObjectOf("a"));
    // Unregistering ends the reports and clears the function name, but the world still finds the
    // object, so its collision can be switched on afterwards.
    EXPECT_TRUE(world->EnableCollision(a, true));
    EXPECT_TRUE(ObjectOf("a")->IsInWorld());
    EXPECT_FALSE(world->UnregisterCollision(scenetest::Find("plain")));
    EXPECT_FALSE(world->EnableCollision(nullptr, true));
}

TEST_F(PhysicsWorlds, AReportWhoseAgentACallbackDeletedIsNotDelivered) {
    Enable("a");
    Enable("b");
    Place("b", Vector3(0.8f, 0.0f, 0.0f));
    // Both sides get the same deleting callback, so the outcome does not depend on which is called
    // first. Both reports are gathered before either is delivered, hence the second names an agent
    // that is gone by its turn.
    ASSERT_TRUE(world->RegisterCollision(scenetest::Find("a"), &DeleteOtherAgent, nullptr));
    ASSERT_TRUE(world->RegisterCollision(scenetest::Find("b"), &DeleteOtherAgent, nullptr));
    world->Update(1.0f / 30.0f);
    // Whichever side went first deleted the other: one report only.
    ASSERT_EQ(gContactRecords.size(), 1u);
    EXPECT_EQ(scenetest::Find(gContactRecords[0].other.c_str()), nullptr);
    EXPECT_EQ(world->GetObjectCount(), 2);
    world->Update(1.0f / 30.0f);
    EXPECT_EQ(gContactRecords.size(), 1u);
}

TEST_F(PhysicsWorlds, RaysHitRaycastBodiesAndImportedData) {
    float fraction = 0.0f;
    // The second argument is a displacement, not an end point: from z = -10 the ray ends at z =
    // 10. A miss returns false and still writes 1 to the fraction. The three bodies are disabled
    // at this point, so there is nothing to hit.
    EXPECT_FALSE(world->RayTest(Vector3(0.0f, 1.0f, -10.0f), Vector3(0.0f, 0.0f, 20.0f), fraction));
    EXPECT_EQ(fraction, 1.0f);
    // A "Raycast" body: the half depth 0.5 at the origin.
    SetKey("c", "Collision Type", PhysicsObject::EnumePhysicsCollisionType(1));
    SetKey("c", "Bounding Volume Type", PhysicsObject::EnumePhysicsBoundingVolumeType(1));
    Enable("c");
    EXPECT_TRUE(world->RayTest(Vector3(0.0f, 1.0f, -10.0f), Vector3(0.0f, 0.0f, 20.0f), fraction));
    // The near face is at z = -0.5, 9.5 along a ray 20 long, so 0.475. An end point at z = 20
    // would make the ray 30 long and give about 0.317.
    EXPECT_TRUE(NearValue(fraction, 9.5f / 20.0f));
    // With c out again, the counts below cover the imported object alone.
    SetKey("c", "Collisions Enabled", false);

    const std::vector<char> first = SerializedBoxWorld(10.0f);
    const std::vector<char> second = SerializedBoxWorld(5.0f);
    ASSERT_TRUE(world->LoadPhysicsData(first.data(), int32_t(first.size())));
    EXPECT_EQ(DynamicsWorldCount(), 1);
    EXPECT_TRUE(world->RayTest(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 20.0f), fraction));
    // The box made for distance 10 shows its near face at 9, giving 9 / 20 = 0.45. The one made
    // for 5 shows it at 4, giving 0.2.
    EXPECT_TRUE(NearValue(fraction, 9.0f / 20.0f));
    // A second import replaces the first.
    PhysicsData data;
    data.mDataBuffer.Allocate(int32_t(second.size()), second.data());
    ASSERT_TRUE(world->LoadPhysicsData(data));
    // This count is what proves the replacement. The second box is nearer than the first, so the
    // ray below would return 0.2 even if the first were still there.
    EXPECT_EQ(DynamicsWorldCount(), 1);
    EXPECT_TRUE(world->RayTest(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 20.0f), fraction));
    EXPECT_TRUE(NearValue(fraction, 4.0f / 20.0f));
}

TEST_F(PhysicsWorlds, DoublePrecisionDataImportsIntoTheSinglePrecisionWorld) {
    std::ifstream in(QV_DOUBLE_PHYSICS_FIXTURE, std::ios::binary);
    ASSERT_TRUE(in) << QV_DOUBLE_PHYSICS_FIXTURE;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 12u);
    // The seventh character marks the precision, d for double. Checking it guards the test itself:
    // a single precision fixture would import just as well and prove nothing here.
    EXPECT_EQ(std::string(bytes.data(), 7), "BULLETd");
    ASSERT_TRUE(world->LoadPhysicsData(bytes.data(), int32_t(bytes.size())));
    float fraction = 0.0f;
    EXPECT_TRUE(world->RayTest(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 10.0f), fraction));
    EXPECT_TRUE(NearValue(fraction, 0.5f));
}

TEST_F(PhysicsWorlds, BuffersThatAreNotBulletFilesAreRefused) {
    const std::vector<char> good = SerializedBoxWorld(3.0f);
    // The cases fail for different reasons: no bytes, 11 bytes where the header takes 12, and a
    // buffer of full length whose first letter is changed. The last is altered in a copy, so the
    // good buffer stays whole.
    struct Case {
        const char* what;
        std::vector<char> bytes;
    } const cases[] = {
        {"empty", {}},
        {"under the header", std::vector<char>(good.begin(), good.begin() + 11)},
        {"another mark",
         [&] {
             std::vector<char> b = good;
             b[0] = 'X';
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(world->LoadPhysicsData(c.bytes.data(), int32_t(c.bytes.size())));
    }
    EXPECT_FALSE(world->LoadPhysicsData(nullptr, 100));
    // A refused buffer must also leave nothing behind in the world.
    EXPECT_EQ(DynamicsWorldCount(), 0);
}

TEST_F(PhysicsWorlds, ClosingTheSceneGivesEveryBulletBlockBack) {
    // The data is built before the baseline is taken, so whatever serialising allocates stays out
    // of the comparison.
    const std::vector<char> data = SerializedBoxWorld(4.0f);
    // SetUp's own scene is closed first. Otherwise the baseline would include its world, and the
    // final count would fall below it.
    Scene::RemoveAllScenes();
    ASSERT_EQ(PhysicsWorld::Get(bodies, false), nullptr);
    const int64_t before = PhysicsWorld::GetLiveAllocationCount();
    bodies = AddNow("bodies.scene");
    ASSERT_NE(bodies, nullptr);
    world = PhysicsWorld::Get(bodies, false);
    ASSERT_NE(world, nullptr);
    EXPECT_GT(PhysicsWorld::GetLiveAllocationCount(), before);
    Enable("a");
    Enable("b");
    // The steps from here on fill both worlds, register a contact, import twice and step once, so
    // that the blocks each of them takes are part of what must come back.
    SetKey("c", "Collision Type", PhysicsObject::EnumePhysicsCollisionType(1));
    Enable("c");
    ASSERT_TRUE(world->RegisterCollision(scenetest::Find("a"), &RecordContact, nullptr));
    ASSERT_TRUE(world->LoadPhysicsData(data.data(), int32_t(data.size())));
    ASSERT_TRUE(world->LoadPhysicsData(data.data(), int32_t(data.size())));
    world->Update(1.0f / 30.0f);
    Scene::RemoveAllScenes();
    EXPECT_EQ(PhysicsWorld::Get(bodies, false), nullptr);
    EXPECT_EQ(PhysicsWorld::GetLiveAllocationCount(), before);
}

TEST_F(PhysicsWorlds, AWorldDeletedUnderItsObjectsLetsThemGoQuietly) {
    Enable("a");
    Enable("b");
    PhysicsWorld::Delete(bodies);
    EXPECT_FALSE(ObjectOf("a")->IsInWorld());
    // Keys still change; the object makes a new world when it takes part.
    SetKey("a", "Collisions Enabled", false);
    SetKey("a", "Collisions Enabled", true);
    PhysicsWorld* fresh = PhysicsWorld::Get(bodies, false);
    ASSERT_NE(fresh, nullptr);
    // b is enabled too, but none of its keys changed after the deletion, so a is the one body in
    // the new world.
    EXPECT_EQ(fresh->GetCollisionWorld()->getNumCollisionObjects(), 1);
}

TEST_F(PhysicsWorlds, ScriptFunctions) {
    ASSERT_EQ(luaL_dostring(L, "function Touch(a, pos, b) Rec('touch', a, b) end"), LUA_OK);
    // The checks run in order on one state. The refused registrations come after the successful
    // one with 'Touch', and a must still be registered at the end.
    const char* const checks[] = {
        "return PhysicsEnableCollision(AgentFind('a'), true) == true",
        "return PhysicsEnableCollision(AgentFind('plain'), true) == false",
        "return PhysicsEnableCollision(nil, true) == false",
        "return PhysicsRegisterCollision(AgentFind('a'), 'Touch') == true",
        "return PhysicsRegisterCollision(AgentFind('a'), 'NoSuchFunction') == false",
        "return PhysicsRegisterCollision(AgentFind('a'), 3) == false",
        "return PhysicsRegisterCollision(AgentFind('nobox'), 'Touch') == false",
        "return MathRaySceneIntersect({}, {}, 'bodies.scene') == nil",
        "return MathRaySceneIntersect(nil, nil, 'nosuch.scene') == nil",
    };
    for (const char* check : checks)
        scenetest::ExpectLuaTrue(L, check);
    EXPECT_TRUE(ObjectOf("a")->IsInWorld());
    EXPECT_TRUE(world->IsRegisteredForCollision(ObjectOf("a")));
    // A ray through the imported box.
    const std::vector<char> data = SerializedBoxWorld(10.0f);
    ASSERT_TRUE(world->LoadPhysicsData(data.data(), int32_t(data.size())));
    lua_pushcfunction(L, [](lua_State* S) -> int {
        // The arguments are read before the stack is cleared, and the clearing leaves the pushed
        // vector as the single result.
        Vector3 v(float(lua_tonumber(S, 1)), float(lua_tonumber(S, 2)), float(lua_tonumber(S, 3)));
        lua_settop(S, 0);
        ScriptManager::PushVector3(S, v);
        return 1;
    });
    lua_setglobal(L, "Vec");
    ASSERT_EQ(luaL_loadstring(L, "return MathRaySceneIntersect(Vec(0, 0, 0), Vec(0, 0, 20), 'bodies.scene')"),
              LUA_OK);
    // With no continuation this is an ordinary protected call. It consumes the loaded chunk and
    // leaves one value, the fraction 9 / 20 = 0.45.
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
    ASSERT_TRUE(lua_isnumber(L, -1));
    EXPECT_TRUE(NearValue(float(lua_tonumber(L, -1)), 0.45f));
    lua_settop(L, 0);
}
