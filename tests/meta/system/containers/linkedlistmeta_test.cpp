// LinkedList's description: not serialized, and its object CRC folds every
// node.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/containers/linkedlistmeta.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/performoperation.h"
#include "support/probeelement.h"

namespace {

// Checks that a LinkedList description carries the not-serialized flag and that its object CRC
// reaches three nodes although the middle one fails. ProbeNode does the recording, its MetaType
// forwards the operation to the probe, and the test reads the recorded values back.
struct ProbeNode : ProbeElement, ListNode<ProbeNode> {
    using ProbeElement::ProbeElement;
};

}  // namespace

QV_META_TYPE_NAME(ProbeNode, "struct ProbeNode");
template <>
struct MetaType<ProbeNode> {
    static int32_t Crc(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        // The void pointer holds a ProbeNode address, so it is cast to that exact type first; the
        // implicit step to the ProbeElement base can then adjust the address.
        ProbeElement* probe = static_cast<ProbeNode*>(object);
        return Perform(*probe, MetaOperation_ObjectCrc, userData);
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {{MetaOperation_ObjectCrc, &Crc}};
        d->InstallOperations(sOperations);
    }
};

namespace {

TEST(LinkedListMeta, ItsDescriptionIsNotSerializedAndFoldsEveryNode) {
    Meta::RegisterEngineTypes();
    ProbeElement::Reset();
    MetaClassDescription* d = GetMetaClassDescription<LinkedList<ProbeNode, 0>>();
    EXPECT_TRUE(d->HasFlags(MetaFlag_NotSerialized));
    EXPECT_EQ(d->GetCleanTypeName(), "LinkedList<ProbeNode,0>");

    ProbeNode a(1), b(2), c(3);
    LinkedList<ProbeNode> list;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    // Node 2 fails, yet 3 is still recorded below: a failure sets the result without ending the
    // walk.
    ProbeElement::AnswerFor(2, eMetaOp_Fail);
    ObjectCrcState state;
    EXPECT_EQ(Perform(list, MetaOperation_ObjectCrc, &state), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_ObjectCrc), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
