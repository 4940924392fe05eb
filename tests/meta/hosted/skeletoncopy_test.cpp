// Copies of skeleton records: an entry copies its group map deep and without
// listeners; node data copied or moved by an array is always fresh.
#include <gtest/gtest.h>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace skeletoncopy_test {
namespace {

// Does nothing when called; it is there so that the source's callback list has one entry that a
// copy could wrongly take over.
void Heard(ContainerInterface*) {}

class SkeletonCopies : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(SkeletonCopies, AnEntryCopiesItsGroupMapDeepAndWithoutListeners) {
    Skeleton::Entry source;
    source.mJointName = Symbol("spine");
    source.mParentIndex = 2;
    source.mLocalPos = Vector3(1, 2, 3);
    source.mResourceGroupMembership[Symbol("upper")] = 0.5f;
    source.mResourceGroupMembership[Symbol("lower")] = 1.0f;
    ASSERT_TRUE(source.mResourceGroupMembership.mChangeCallbacks.Add(MakeFunctionDelegate(&Heard)));

    // Raw storage for CopyConstruct, which makes the entry through the type functions as
    // type-erased code would. Destroy at the end must run by hand, since the buffer has no
    // destructor of its own.
    alignas(Skeleton::Entry) unsigned char place[sizeof(Skeleton::Entry)];
    GetMetaClassDescription<Skeleton::Entry>()->mTypeFunctions->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<Skeleton::Entry*>(place);
    EXPECT_EQ(copy->mJointName, Symbol("spine"));
    EXPECT_EQ(copy->mParentIndex, 2);
    EXPECT_EQ(copy->mLocalPos, Vector3(1, 2, 3));
    EXPECT_EQ(copy->mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(copy->mResourceGroupMembership[Symbol("upper")], 0.5f);
    EXPECT_TRUE(copy->mResourceGroupMembership.mChangeCallbacks.IsEmpty());
    EXPECT_EQ(source.mResourceGroupMembership.mChangeCallbacks.Count(), 1u);

    // Writing through the copy and reading the source shows whether the two maps share nodes: the
    // source must still hold 0.5 after the copy is set to 0.25.
    copy->mResourceGroupMembership[Symbol("upper")] = 0.25f;
    EXPECT_EQ(source.mResourceGroupMembership[Symbol("upper")], 0.5f) << "the nodes are the copy's own";
    GetMetaClassDescription<Skeleton::Entry>()->mTypeFunctions->Destroy(place);
}

// Fresh means equal to a default node: empty name, default transforms, no parent or child and no
// attached object data.
void ExpectFresh(const SklNodeData& data, int index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(data.mNode.mName, Symbol());
    EXPECT_EQ(data.mNode.mLocalXform, Transform());
    EXPECT_EQ(data.mNode.mGlobalXform, Transform());
    EXPECT_EQ(data.mNode.GetParent(), nullptr);
    EXPECT_EQ(data.mNode.GetFirstChild(), nullptr);
    EXPECT_EQ(data.mNode.GetObjDataCount(), 0);
}

TEST_F(SkeletonCopies, NodeDataCopiedOrResizedByAnArrayIsFresh) {
    DCArray<SklNodeData> nodes;
    for (int i = 0; i < 3; ++i) {
        SklNodeData* data = nodes.AddDefault();
        ASSERT_NE(data, nullptr);
        // The names differ from the default for all three nodes. That matters for node 0, whose
        // translation is zero, so its transform alone would not show that data was carried over.
        data->mNode.mName = Symbol(uint64_t(100 + i));
        data->mNode.SetLocalTransform(Transform(Quaternion::Identity, Vector3(float(i), 0, 0)));
    }
    // Linked only after the loop, since adding elements may move the nodes. The link is undone
    // again before the array is copied.
    nodes[2].mNode.AttachTo(&nodes[0].mNode, false);
    ASSERT_EQ(nodes[0].mNode.GetFirstChild(), &nodes[2].mNode);
    nodes[2].mNode.DetachFromParent(false);

    const DCArray<SklNodeData> copied(nodes);
    ASSERT_EQ(copied.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        ExpectFresh(copied[i], i);

    DCArray<SklNodeData> assigned;
    assigned = nodes;
    for (int i = 0; i < 3; ++i)
        ExpectFresh(assigned[i], i);

    // Resize changes the capacity and not the count, so three elements remain. Moving them to new
    // storage resets them too: names and transforms set earlier are lost.
    ASSERT_TRUE(nodes.Resize(16));
    ASSERT_EQ(nodes.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        ExpectFresh(nodes[i], i);
}

}  // namespace
}  // namespace skeletoncopy_test
