// The selectable's description: its three stored members, the box stored
// without a block of its own (golden stream file), its type functions from
// the selectable pool, and its copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/scene/selection/selectable.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"

namespace selectablemeta_test {

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::U32;
using golden::U64;

class SelectableMeta : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    static MetaClassDescription* Type() { return GetMetaClassDescription<Selectable>(); }
    static void Fill(Selectable& s) {
        s.mbGameSelectable = false;
        s.mSelectionOrder = 7;
        s.mBoundingBox.mMin = Vector3(1, 2, 3);
        s.mBoundingBox.mMax = Vector3(4, 5, 6);
    }
};

TEST_F(SelectableMeta, DescribedByItsSwitchOrderAndBox) {
    MetaClassDescription* d = Type();
    EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, 0u);
    EXPECT_EQ(golden::MemberNames(d),
              (std::vector<std::string>{"mbGameSelectable", "mSelectionOrder", "mBoundingBox"}));
    EXPECT_EQ(golden::MemberFlags(d), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(d->GetMemberDescription("mBoundingBox")->mMemberType, GetMetaClassDescription<BoundingBox>());
    EXPECT_TRUE(golden::OperationIds(d).empty());
    EXPECT_TRUE(GetMetaClassDescription<BoundingBox>()->HasFlags(MetaFlag_NotBlocked));
}

// The stream file: the header with the two layout records (the selectable,
// the box), then the switch, the order and the box's six floats, no block
// around the box.
TEST_F(SelectableMeta, TheBoxIsStoredWithoutABlockOfItsOwn) {
    Selectable s;
    Fill(s);
    const Bytes section = Join({{uint8_t('0')}, U32(7), F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)});
    const Bytes file = Join({U32(0x4D535636), U32(uint32_t(section.size())), U32(0), U32(0), U32(2),
                             U64(0x4E118F54149F62A6ull), U32(0x235506E7), U64(0x75D9082D642E1791ull),
                             U32(0xB6794654), section});
    EXPECT_EQ(golden::ObjectFile(&s, Type()), file);
    EXPECT_EQ(Type()->GetVersionInfo()->mVersionCrc, 0x235506E7u);
    EXPECT_EQ(GetMetaClassDescription<BoundingBox>()->GetVersionInfo()->mVersionCrc, 0xB6794654u);
    const SerializedVersionInfo* layout = Type()->GetVersionInfo();
    ASSERT_EQ(layout->mMembers.size(), 3u);
    EXPECT_FALSE(layout->mMembers[2].mbBlocked);
    EXPECT_FALSE(GetMetaClassDescription<BoundingBox>()->GetVersionInfo()->mbBlocked);

    auto* read = static_cast<Selectable*>(Type()->New());
    ASSERT_NE(read, nullptr);
    MetaStream stream;
    ASSERT_TRUE(AttachReader(stream, file));
    EXPECT_EQ(Meta::PerformOperation(read, Type(), nullptr, MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_FALSE(read->mbGameSelectable);
    EXPECT_EQ(read->mSelectionOrder, 7);
    EXPECT_EQ(read->mBoundingBox.mMin, Vector3(1, 2, 3));
    EXPECT_EQ(read->mBoundingBox.mMax, Vector3(4, 5, 6));
    Type()->Delete(read);
}

// New and Delete go through the selectable pool; a copy takes the stored
// members and starts unlinked: a weak identity of its own, in no list, even
// when its game-selectable switch changes.
TEST_F(SelectableMeta, MadeFromThePoolAndCopiedMemberWise) {
    ObjectPool* pool = Selectable::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    const int64_t before = pool->GetUsedBytes();
    const int32_t listed = Selectable::GetSelectableList().GetCount();
    auto* made = static_cast<Selectable*>(Type()->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pool->GetUsedBytes(), before + pool->GetElementSize());
    EXPECT_EQ(Selectable::GetSelectableList().GetCount(), listed + 1);
    Fill(*made);
    alignas(Selectable) unsigned char place[sizeof(Selectable)];
    Type()->CopyConstruct(place, made);
    auto* copy = reinterpret_cast<Selectable*>(place);
    EXPECT_EQ(copy->mSelectionOrder, 7);
    EXPECT_FALSE(copy->mbGameSelectable);
    EXPECT_EQ(copy->mBoundingBox.mMax, Vector3(4, 5, 6));
    EXPECT_EQ(Selectable::GetSelectableList().GetCount(), listed + 1);
    EXPECT_TRUE(made->IsInList());
    EXPECT_FALSE(copy->IsInList());
    copy->SetGameSelectable(true);
    EXPECT_FALSE(copy->IsInList());
    EXPECT_NE(copy->GetSlot(), made->GetSlot());
    Type()->Destroy(place);
    Type()->Delete(made);
    EXPECT_EQ(pool->GetUsedBytes(), before);
    EXPECT_EQ(Selectable::GetSelectableList().GetCount(), listed);
}

// The deleting destructor: with the free flag alone the block goes back to
// the pool; without it, or with flag 4 as well, only the destructor runs and
// the block stays taken until it is freed by hand.
TEST_F(SelectableMeta, TheDeletingDestructorFreesToThePoolUnlessFlagFourIsSet) {
    ObjectPool* pool = Selectable::GetAllocationPool();
    const int64_t before = pool->GetUsedBytes();
    const int32_t listed = Selectable::GetSelectableList().GetCount();
    const struct {
        uint32_t flags;
        bool freed;
    } cases[] = {{Selectable::kDelete_Free, true},
                 {Selectable::kDelete_Free | Selectable::kDelete_NotOwnBlock, false},
                 {0, false},
                 {Selectable::kDelete_NotOwnBlock, false}};
    for (const auto& c : cases) {
        auto* s = static_cast<Selectable*>(Type()->New());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(pool->GetUsedBytes(), before + pool->GetElementSize());
        s->Delete(c.flags);
        EXPECT_EQ(Selectable::GetSelectableList().GetCount(), listed) << c.flags;
        EXPECT_EQ(pool->GetUsedBytes(), c.freed ? before : before + pool->GetElementSize()) << c.flags;
        if (!c.freed) Selectable::operator delete(s, sizeof(Selectable));
        EXPECT_EQ(pool->GetUsedBytes(), before) << c.flags;
    }
}

// A selectable goes in front of its owner's objects, so the second of two
// comes first; objects of other types still append behind.
TEST_F(SelectableMeta, SelectablesLinkAtTheHeadOfTheOwnersObjects) {
    Node node;
    auto* first = new Selectable();
    auto* second = new Selectable();
    auto* probe = static_cast<BoundingBox*>(GetMetaClassDescription<BoundingBox>()->New());
    ASSERT_EQ(node.AddObjData(first, Symbol()), first);
    ASSERT_EQ(node.AddObjData(probe, Symbol("box")), probe);
    ASSERT_EQ(node.AddObjData(second, Symbol()), second);
    std::vector<void*> order;
    for (ObjOwner::ObjData* e = node.GetFirstObjData(); e; e = e->mpNext)
        order.push_back(e->mpObject);
    EXPECT_EQ(order, (std::vector<void*>{second, first, probe}));
    EXPECT_EQ(node.GetObjDataCount(), 3);
    EXPECT_EQ(node.GetObjData<Selectable>(Symbol(), false), second);
}

}  // namespace selectablemeta_test
