// The scene graph's node: attaching (under its own child or itself, keeping
// the world transform, a locked child), finding in a subtree, facing a
// point, the objects a node owns, and what happens to the agents attached
// to an agent that is deleted.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/description/objowner.h"
#include "scene/scenetest.h"
#include "stream/resourcetest.h"

namespace nodes_test {

// The node starts without a parent, so `at` is its world position too until a test attaches it.
// The returned Ptr keeps it alive for the test.
Ptr<Node> Make(const char* name, const Vector3& at = Vector3()) {
    Ptr<Node> node(new Node());
    node->mName = Symbol(name);
    node->SetLocalTransform(Transform(Quaternion(), at));
    return node;
}

// A module's record that counts its deletions.
int gDeleted = 0;
// The destructor count is what shows that a node really deletes the objects handed to it. The
// counter is a global shared by the tests, so a test that reads it must set it to zero first.
struct Probe {
    ~Probe() { ++gDeleted; }
    int mValue = 0;
};

}  // namespace nodes_test

QV_META_TYPE_NAME(nodes_test::Probe, "struct NodesProbe");
// This specialization has to stay in the global namespace and ahead of the first
// GetObjData<Probe>, because C++ requires an explicit specialization to be declared before a use
// that would instantiate the template.
template <>
struct MetaType<nodes_test::Probe> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<nodes_test::Probe>::kTable;
    }
};

using namespace nodes_test;

class SceneNodes : public ::testing::Test {
protected:
    // The memory set-up runs before each test makes its first node. These tests build loose nodes
    // and open no scene.
    void SetUp() override { restest::InitializeMemory(); }
};

// The node seen from the reference's frame, then its next sibling and first
// child when asked, and nothing deeper or further along.
TEST_F(SceneNodes, ABoxExtendsByANodeAndItsNearestNeighbours) {
    Ptr<Node> reference = Make("reference", Vector3(10, 0, 0));
    // A quarter turn about Y carries +Z to +X and +X to -Z. Going into the reference's frame uses
    // the inverse, so a world offset (x, y, z) becomes (-z, y, x).
    reference->SetLocalTransform(Transform(Quaternion(Vector3(0, 1, 0), 3.14159265f / 2), Vector3(10, 0, 0)));
    Ptr<Node> parent = Make("parent");
    Ptr<Node> node = Make("node", Vector3(10, 0, 2));
    Ptr<Node> sibling = Make("sibling", Vector3(10, 5, 0));
    Ptr<Node> later = Make("later", Vector3(50, 50, 50));
    Ptr<Node> child = Make("child", Vector3(0, -3, 0));
    Ptr<Node> grandchild = Make("grandchild", Vector3(0, -40, 0));
    // Children link front first: `later` comes after `sibling`, which comes after `node`.
    later->AttachTo(parent.get(), false);
    sibling->AttachTo(parent.get(), false);
    node->AttachTo(parent.get(), false);
    child->AttachTo(node.get(), false);
    grandchild->AttachTo(child.get(), false);
    ASSERT_EQ(node->GetNextSibling(), sibling.get());

    BoundingBox alone;
    // Starting from the empty box lets the first point become both corners. That is why mMin and
    // mMax below must be equal, which also shows that neither the reference's origin nor a
    // neighbour was added.
    alone.SetEmpty();
    alone.ExtendWithNode(reference, node, false);
    // (0, 0, 2) from the reference, which faces +X: its +Z is the world's +X.
    EXPECT_TRUE(scenetest::Near(alone.mMin, {-2, 0, 0})) << alone.mMin.x << " " << alone.mMin.z;
    EXPECT_TRUE(scenetest::Near(alone.mMax, {-2, 0, 0}));

    // The counts are taken just before the call that visits the neighbours. Equal counts
    // afterwards mean the references it took while working were given back.
    const int32_t counts[] = {reference->GetRefCount(), node->GetRefCount()};
    BoundingBox near;
    near.SetEmpty();
    // The child is at (10, -3, 2) in the world, which is (0, -3, 2) from the reference and (-2,
    // -3, 0) in its frame. Had the grandchild been included, the lower y would be -43; `later`
    // would have given (-50, 50, 40).
    near.ExtendWithNode(reference, node, true);
    // The sibling at (0, 5, 0), the child at (-2, -3, 0); not the grandchild
    // nor the sibling after the next.
    EXPECT_TRUE(scenetest::Near(near.mMin, {-2, -3, 0}));
    EXPECT_TRUE(scenetest::Near(near.mMax, {0, 5, 0}));
    EXPECT_EQ(reference->GetRefCount(), counts[0]);
    EXPECT_EQ(node->GetRefCount(), counts[1]);
}

TEST_F(SceneNodes, AttachingUnderItsOwnChildOrItselfLeavesItDetached) {
    Ptr<Node> parent = Make("parent");
    Ptr<Node> node = Make("node");
    Ptr<Node> child = Make("child");
    node->AttachTo(parent.get(), false);
    child->AttachTo(node.get(), false);
    // This would close a ring of node and child, so the attachment does not happen. The node has
    // still left its old parent by then: it ends up as a root with its own child kept, and the
    // parent's child list is empty.
    node->AttachTo(child.get(), false);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(child->GetParent(), node.get());
    EXPECT_EQ(parent->GetFirstChild(), nullptr);
    node->AttachTo(node.get(), false);
    EXPECT_EQ(node->GetParent(), nullptr);
    // InParentChain looks upwards from the node it is called on: the argument is the possible
    // ancestor. The two checks together show that no ring was left behind.
    EXPECT_TRUE(child->InParentChain(node.get()));
    EXPECT_FALSE(node->InParentChain(child.get()));
}

TEST_F(SceneNodes, KeepWorldKeepsTheGlobalTransform) {
    Ptr<Node> parent = Make("parent", Vector3(5.0f, 0.0f, 0.0f));
    Quaternion turn;
    turn.SetEuler(0.0f, 1.0f, 0.0f);
    parent->SetLocalTransform(Transform(turn, Vector3(5.0f, 0.0f, 0.0f)));
    Ptr<Node> node = Make("node", Vector3(1.0f, 2.0f, 3.0f));
    // With keepWorld the local transform is recomputed against the turned parent, so the world
    // position stays (1, 2, 3). Detaching with the same flag turns it back into a root's
    // transform.
    node->AttachTo(parent.get(), true);
    EXPECT_TRUE(scenetest::Near(node->GetGlobalPosition(), Vector3(1.0f, 2.0f, 3.0f)));
    node->DetachFromParent(true);
    EXPECT_TRUE(scenetest::Near(node->GetGlobalPosition(), Vector3(1.0f, 2.0f, 3.0f)));
    // Without keepWorld the local transform stays and the world one follows the parent.
    node->SetLocalTransform(Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)));
    node->AttachTo(parent.get(), false);
    // The local offset is turned by the parent before the parent's position is added: one radian
    // about Y takes (1, 0, 0) to about (0.54, 0, -0.84), so the node lands near (5.54, 0, -0.84).
    EXPECT_TRUE(scenetest::Near(node->GetGlobalPosition(),
                                parent->GetGlobalPosition() + Vector3(1.0f, 0.0f, 0.0f) * turn));
}

TEST_F(SceneNodes, ALockedChildKeepsItsWorldTransformAndItsParent) {
    Ptr<Node> parent = Make("parent");
    Ptr<Node> child = Make("child", Vector3(1.0f, 0.0f, 0.0f));
    Ptr<Node> other = Make("other");
    child->AttachTo(parent.get(), false);
    // This read also brings the child's world transform up to date before the lock is set, and
    // that is the value the locked child goes on reporting while its parent moves.
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(1.0f, 0.0f, 0.0f)));
    child->AdjustLockCount(true);
    EXPECT_FALSE(child->IsTransformEditable(nullptr));
    parent->SetLocalTransform(Transform(Quaternion(), Vector3(10.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(1.0f, 0.0f, 0.0f)));
    // A locked child ignores the request altogether. Unlike the attachment under its own child,
    // this one does not even detach it from its present parent.
    child->AttachTo(other.get(), false);
    EXPECT_EQ(child->GetParent(), parent.get());
    EXPECT_FALSE(child->SetWorldTransform(Transform(), false));
    // Forced, it follows.
    parent->GetGlobalTransform();
    // The second argument carries the invalidation through the child's lock. The child's local
    // transform was still (1, 0, 0), so the next read combines it with the parent's new position:
    // 10 + 1 = 11.
    parent->Invalidate(nullptr, true);
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(11.0f, 0.0f, 0.0f)));
    child->AdjustLockCount(false);
    child->AttachTo(other.get(), false);
    EXPECT_EQ(child->GetParent(), other.get());
}

TEST_F(SceneNodes, FindInSubtreeWalksIntoLaterSiblings) {
    Ptr<Node> root = Make("root");
    Ptr<Node> y = Make("y");
    Ptr<Node> x = Make("x");
    Ptr<Node> deep = Make("deep");
    // A child attached last is the first.
    y->AttachTo(root.get(), false);
    x->AttachTo(root.get(), false);
    deep->AttachTo(y.get(), false);
    ASSERT_EQ(root->GetFirstChild(), x.get());
    // `deep` hangs under y, not under x. It is found because the walk goes on from x to its next
    // sibling y and down from there, so a caller cannot take a hit as proof of descent from the
    // start node.
    EXPECT_EQ(Node::FindInSubtree(x.get(), Symbol("deep")), deep.get());
    EXPECT_EQ(Node::FindInSubtree(root.get(), Symbol("y")), y.get());
    // The walk does not climb: from `deep`, which has neither children nor siblings, there is
    // nowhere to go, although x is in the same tree.
    EXPECT_EQ(Node::FindInSubtree(deep.get(), Symbol("x")), nullptr);
    // SubtreeContains follows the same route and so answers true for a node below a later sibling.
    // InParentChain is the test for real ancestry.
    EXPECT_TRUE(Node::SubtreeContains(x.get(), deep.get()));
}

TEST_F(SceneNodes, FacingItsOwnPositionStaysFinite) {
    Ptr<Node> node = Make("node", Vector3(1.0f, 2.0f, 3.0f));
    // The direction from the node to the target is the zero vector here, and normalizing that
    // without a check would divide by zero and spread NaN into the rotation.
    const Quaternion q = node->FacePosition(Vector3(1.0f, 2.0f, 3.0f));
    for (float c : {q.x, q.y, q.z, q.w})
        EXPECT_TRUE(std::isfinite(c));
    EXPECT_TRUE(std::isfinite(node->GetGlobalRotation().w));
    EXPECT_TRUE(scenetest::Near(node->GetGlobalPosition(), Vector3(1.0f, 2.0f, 3.0f)));
    // A locked node computes the rotation but does not take it.
    Ptr<Node> locked = Make("locked");
    locked->AdjustLockCount(true);
    // The rotation is compared exactly, without a tolerance, since a locked node's stored value
    // must not be written at all.
    const Quaternion before = locked->mLocalXform.mRot;
    locked->FacePosition(Vector3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(locked->mLocalXform.mRot, before);
    locked->AdjustLockCount(false);
}

TEST_F(SceneNodes, WorldTransformsFollowTheParentChainLazily) {
    Ptr<Node> a = Make("a", Vector3(1.0f, 0.0f, 0.0f));
    Ptr<Node> b = Make("b", Vector3(0.0f, 1.0f, 0.0f));
    Ptr<Node> c = Make("c", Vector3(0.0f, 0.0f, 1.0f));
    b->AttachTo(a.get(), false);
    c->AttachTo(b.get(), false);
    EXPECT_TRUE(scenetest::Near(c->GetGlobalPosition(), Vector3(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(c->mFlags & Node::eGlobalValid);
    a->SetLocalTransform(Transform(Quaternion(), Vector3(2.0f, 0.0f, 0.0f)));
    // The flag is read before any world transform is asked for. Moving `a` only marks c, two
    // levels down, as out of date; the read on the next line does the computing, giving (2, 0, 0)
    // + (0, 1, 0) + (0, 0, 1).
    EXPECT_FALSE(c->mFlags & Node::eGlobalValid);
    EXPECT_TRUE(scenetest::Near(c->GetGlobalPosition(), Vector3(2.0f, 1.0f, 1.0f)));
}

TEST_F(SceneNodes, ModuleObjectsLinkInFrontAndAppendedOnesAfter) {
    gDeleted = 0;
    Ptr<Node> node = Make("node");
    auto* appended = new Probe();
    appended->mValue = 1;
    auto* front = new Probe();
    front->mValue = 2;
    // From here the node owns the probe, and likewise the next one. The test keeps the raw
    // pointers for comparing and must not delete them.
    ASSERT_EQ(node->AddObjData(appended, Symbol()), appended);
    ASSERT_EQ(node->AddObjDataAtFront(front, Symbol()), front);
    EXPECT_EQ(node->GetObjDataCount(), 2);
    // The one set up last (at the front) answers.
    EXPECT_EQ(node->GetObjData<Probe>(Symbol(), false), front);
    EXPECT_EQ(node->GetObjData<Probe>(Symbol("other"), false), nullptr);
    // The last argument asks for an object to be made when none has that name. It joins the node's
    // list and belongs to the node like the other two.
    Probe* made = node->GetObjData<Probe>(Symbol("other"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(node->GetObjDataCount(), 3);
    // Removal takes the first match, which is `front`, and deletes it. The appended probe with the
    // same name then becomes the one that answers.
    EXPECT_TRUE(node->RemoveObjData<Probe>(Symbol()));
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(node->GetObjData<Probe>(Symbol(), false), appended);
    node->ClearObjData();
    // One deletion came from the removal, and clearing adds two more: the appended probe and the
    // one made on demand.
    EXPECT_EQ(gDeleted, 3);
    EXPECT_EQ(node->GetObjDataCount(), 0);
}

class SceneNodeAgents : public SceneTest {};

TEST_F(SceneNodeAgents, DeletingAnAgentMovesTheAgentsAttachedToItToItsParentAtTheirWorldTransform) {
    StoreScene("town.scene", {"pole", "lamp", "moth"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    Agent* pole = scenetest::Find("pole");
    Agent* lamp = scenetest::Find("lamp");
    Agent* moth = scenetest::Find("moth");
    // Without keepWorld the attachment takes the location's own transform.
    Agent::AttachToNode(lamp, pole->GetNode(), false);
    // The result is a chain of pole, lamp and moth. The transforms are set after the attachments
    // because attaching without keepWorld would replace them.
    Agent::AttachToNode(moth, lamp->GetNode(), false);
    pole->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 0.0f, 5.0f)));
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 3.0f, 0.0f)));
    moth->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)));
    ASSERT_TRUE(scenetest::Near(Agent::GetGlobalPosition(moth), Vector3(1.0f, 3.0f, 5.0f)));
    Scene::DestroyAgent(town, lamp);
    // A frame runs before the checks, so they do not depend on the deletion being finished inside
    // DestroyAgent. The lamp pointer must not be used from here on.
    SceneFrame();
    EXPECT_EQ(scenetest::Find("lamp"), nullptr);
    // The moth moves up one level. The pole stands unturned at (0, 0, 5), so for the moth to stay
    // at (1, 3, 5) its local position has to take in the lamp's offset and become (1, 3, 0).
    EXPECT_EQ(moth->GetNode()->GetParent(), pole->GetNode());
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(moth), Vector3(1.0f, 3.0f, 5.0f)));
    EXPECT_EQ(town->FindAgentInfo(Symbol("lamp")), nullptr);
}

// Placing a node in world space: under a turned and moved parent the local
// transform is the world one in the parent's frame; a root takes it as it is;
// a locked node without force keeps its transform and stays valid with its
// children, and with force it takes it.
TEST_F(SceneNodes, WorldPlacementHonoursTheLockUnlessForced) {
    Quaternion turn, goal;
    turn.SetEuler(0.0f, 0.5f, 0.0f);
    goal.SetEuler(0.3f, -0.2f, 0.1f);
    const Transform world(goal, Vector3(4.0f, 5.0f, 6.0f));
    // A placement is expected to be taken when the node is unlocked or the call is forced. The
    // rows try this for whole transforms and for rotations alone, with and without a parent.
    const struct {
        bool mRotationOnly;
        bool mParent;
        bool mLocked;
        bool mForce;
        bool mTaken;
    } kCases[] = {
        {false, true, false, false, true},  {true, true, false, false, true},
        {false, false, false, false, true}, {true, false, false, false, true},
        {false, true, true, false, false},  {true, true, true, false, false},
        {false, true, true, true, true},    {true, false, true, true, true},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "rotation only " << k.mRotationOnly << ", parent " << k.mParent
                                        << ", locked " << k.mLocked << ", force " << k.mForce);
        Ptr<Node> parent = Make("parent");
        parent->SetLocalTransform(Transform(turn, Vector3(1.0f, 0.0f, 0.0f)));
        const Transform start(Quaternion(), Vector3(0.0f, 2.0f, 0.0f));
        Ptr<Node> node = Make("node");
        node->SetLocalTransform(start);
        Ptr<Node> child = Make("child", Vector3(0.0f, 0.0f, 1.0f));
        child->AttachTo(node.get(), false);
        if (k.mParent) node->AttachTo(parent.get(), false);
        // The lock comes after the attachment, since a locked node would refuse the parent.
        if (k.mLocked) node->AdjustLockCount(true);
        // Reading the child's world transform brings the node above it up to date as well. Both
        // flags are therefore set before the placement, and the checks below show whether the call
        // cleared them.
        child->GetGlobalTransform();
        const bool taken = k.mRotationOnly ? node->SetWorldRotation(goal, k.mForce)
                                           : node->SetWorldTransform(world, k.mForce);
        EXPECT_EQ(taken, k.mTaken);
        if (!k.mTaken) {
            // A refused placement must leave no trace: the same local transform, and no needless
            // invalidation of the node or its child.
            EXPECT_EQ(node->mLocalXform, start);
            EXPECT_TRUE(node->mFlags & Node::eGlobalValid);
            EXPECT_TRUE(child->mFlags & Node::eGlobalValid);
        } else {
            EXPECT_FALSE(child->mFlags & Node::eGlobalValid);
            const Transform& global = node->GetGlobalTransform();
            // A quaternion and its negative describe the same rotation, so the absolute value of
            // the dot product is compared with 1.
            EXPECT_NEAR(std::fabs(Dot(global.mRot, goal)), 1.0f, 1e-5f);
            if (k.mRotationOnly)
                EXPECT_TRUE(scenetest::Near(node->mLocalXform.mTrans, start.mTrans));
            else
                EXPECT_TRUE(scenetest::Near(global.mTrans, world.mTrans));
            if (!k.mParent) {
                // A root has no parent frame to convert into, so the goal is stored unchanged and
                // can be compared exactly. Under a parent the conversion brings rounding, hence
                // the tolerance above.
                EXPECT_EQ(node->mLocalXform.mRot, goal);
            }
        }
        if (k.mLocked) node->AdjustLockCount(false);
    }
}

TEST_F(SceneNodes, AWorldPositionIsTurnedIntoTheParentsFrameAndALockedNodeMovesOnlyWhenForced) {
    Ptr<Node> parent = Make("parent", Vector3(1.0f, 0.0f, 0.0f));
    Quaternion quarter;
    quarter.SetEuler(0.0f, 1.5707964f, 0.0f);
    parent->SetLocalTransform(Transform(quarter, Vector3(1.0f, 0.0f, 0.0f)));
    Ptr<Node> child = Make("child");
    child->AttachTo(parent.get(), false);
    const Quaternion kept = child->mLocalXform.mRot;
    // (1, 0, 2) is (0, 0, 2) from the parent, which is (-2, 0, 0) in its
    // turned frame.
    EXPECT_TRUE(child->SetWorldPosition(Vector3(1.0f, 0.0f, 2.0f)));
    EXPECT_TRUE(scenetest::Near(child->mLocalXform.mTrans, Vector3(-2.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(1.0f, 0.0f, 2.0f)));
    // Placing by position rewrites the translation alone. The local rotation stays exactly as it
    // was, even under a turned parent.
    EXPECT_TRUE(child->mLocalXform.mRot == kept);

    child->AdjustLockCount(true);
    EXPECT_FALSE(child->SetWorldPosition(Vector3(5.0f, 0.0f, 5.0f)));
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(1.0f, 0.0f, 2.0f)));
    // The second argument overrides the lock. Relative to the parent the goal is (4, 0, 5), which
    // becomes (-5, 0, 4) in its turned frame, and reading the world position has to lead back to
    // (5, 0, 5).
    EXPECT_TRUE(child->SetWorldPosition(Vector3(5.0f, 0.0f, 5.0f), true));
    EXPECT_TRUE(scenetest::Near(child->GetGlobalPosition(), Vector3(5.0f, 0.0f, 5.0f)));
    child->AdjustLockCount(false);
}
