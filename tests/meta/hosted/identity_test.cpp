// Identity bases: the id counter and owners, dialog object ids and their
// owners, their descriptions, the cast through the identity slots and the
// id renewal.
#include <gtest/gtest.h>

#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/uid.h"

namespace identity_test {

// A dialog object behind another base, as the dialog classes are: its
// identity slots answer the whole object and its own description.
struct Payload {
    // The virtual destructor and the data member give this base a size of its own, so
    // DlgObjIDOwner, the second base of Line, starts at a non-zero offset. The cast test below
    // depends on that.
    virtual ~Payload() = default;
    int64_t mData = 11;
};
struct Line : Payload, DlgObjIDOwner {
    MetaClassDescription* GetMetaClassDescription() const override;
    // When called through a DlgObjIDOwner pointer, the virtual call first adjusts this back to the
    // Line, so the void pointer returned is the start of the whole object and not of the base.
    void* GetConcreteObject() override { return static_cast<Line*>(this); }
};

}  // namespace identity_test

QV_META_TYPE_NAME(identity_test::Line, "class IdentityTestLine");
template <>
struct MetaType<identity_test::Line> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<identity_test::Line>::kTable;
    }
};

namespace identity_test {

// Defined here, after the MetaType specialization, because the call instantiates it for Line. The
// leading :: picks the free template; without it the name would find this member function.
MetaClassDescription* Line::GetMetaClassDescription() const { return ::GetMetaClassDescription<Line>(); }

namespace {

class Identity : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(Identity, AGeneratorCountsFromOneAndWrapsBeforeTheLargestInt) {
    UID::Generator g;
    EXPECT_EQ(g.GetNextUniqueID(true), 1);
    EXPECT_EQ(g.GetNextUniqueID(true), 2);
    EXPECT_EQ(g.GetNextUniqueID(true), 3);
    // A peek returns the counter as it stands. Three draws have left it at 4, so 4 is the next id
    // but not yet a valid one: IsValidID accepts 3 and refuses 4.
    EXPECT_EQ(g.GetNextUniqueID(false), 4);
    EXPECT_EQ(g.GetNextUniqueID(false), 4) << "a peek takes nothing";
    EXPECT_TRUE(g.IsValidID(3));
    EXPECT_FALSE(g.IsValidID(4));
    g.Reset();
    EXPECT_EQ(g.miNextUniqueID, 1);

    struct Case {
        int32_t stored;
        bool advance;
        int32_t id, after;
    };
    // Each row stores a counter, draws or peeks once, then checks the id and the counter left
    // behind. kWrap itself is not handed out: from kWrap - 1 that id is given and the counter
    // lands on kWrap, and the next request restarts at 1.
    const Case cases[] = {
        {UID::Generator::kWrap, true, 1, 2},
        {UID::Generator::kWrap, false, 1, 1},  // the restart is kept even by a peek
        {UID::Generator::kWrap - 1, true, UID::Generator::kWrap - 1, UID::Generator::kWrap},
        {0, true, 1, 2},  // a stored counter below 1 restarts: ids stay positive
        {-40, false, 1, 1},
    };
    for (const Case& c : cases) {
        UID::Generator w;
        w.miNextUniqueID = c.stored;
        EXPECT_EQ(w.GetNextUniqueID(c.advance), c.id) << c.stored;
        EXPECT_EQ(w.miNextUniqueID, c.after) << c.stored;
    }
    // Zero and negative ids are refused, which covers -1, the id that marks an owner without one.
    UID::Generator any;
    for (int32_t id : {0, -1, -5})
        EXPECT_FALSE(any.IsValidID(id)) << id;
}

TEST_F(Identity, OwnersTakeTheirIdOnceAndCopiesDrawNone) {
    UID::Generator g;
    g.miNextUniqueID = 5;
    // Building an owner from a generator draws from it: the owner takes 5 and the counter moves to
    // 6. The copies below take over the numbers as they are, so the counter is still 6 afterwards.
    UID::Owner owner(g);
    EXPECT_EQ(owner.miUniqueID, 5);
    EXPECT_EQ(g.miNextUniqueID, 6);
    const UID::Owner copy(owner);
    const UID::Generator generatorCopy(g);
    EXPECT_EQ(copy.miUniqueID, 5);
    EXPECT_EQ(generatorCopy.miNextUniqueID, 6);
    EXPECT_EQ(g.miNextUniqueID, 6);
    EXPECT_EQ(UID::Owner().miUniqueID, UID::GetInvalidID());
    EXPECT_EQ(UID::GetInvalidID(), -1);

    // The same through the descriptions' type functions.
    MetaClassDescription* d = GetMetaClassDescription<UID::Owner>();
    void* made = d->mTypeFunctions->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<UID::Owner*>(made)->miUniqueID, -1);
    // CopyConstruct builds into storage the caller provides, so the buffer needs the type's size
    // and alignment. It is ended with Destroy, which must not free it, while the object from New
    // goes to Delete.
    alignas(UID::Owner) unsigned char place[sizeof(UID::Owner)];
    d->mTypeFunctions->CopyConstruct(place, &owner);
    EXPECT_EQ(reinterpret_cast<UID::Owner*>(place)->miUniqueID, 5);
    d->mTypeFunctions->Destroy(place);
    d->mTypeFunctions->Delete(made);
    void* generator = GetMetaClassDescription<UID::Generator>()->mTypeFunctions->New();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(static_cast<UID::Generator*>(generator)->miNextUniqueID, 1);
    GetMetaClassDescription<UID::Generator>()->mTypeFunctions->Delete(generator);
}

TEST_F(Identity, DescriptionsNameTheStoredMembersWithTheirFlags) {
    struct Case {
        MetaClassDescription* d;
        const char* member;
        MetaClassDescription* type;
        uint32_t flags;
    };
    const Case cases[] = {
        {GetMetaClassDescription<UID::Generator>(), "miNextUniqueID", GetMetaClassDescription<int32_t>(), 0},
        {GetMetaClassDescription<UID::Owner>(), "miUniqueID", GetMetaClassDescription<int32_t>(), 0x20},
        {GetMetaClassDescription<DlgObjIDOwner>(), "mDlgObjID", GetMetaClassDescription<DlgObjID>(), 0x20},
        {GetMetaClassDescription<DlgObjID>(), "mID", GetMetaClassDescription<Symbol>(), 0},
    };
    // Members form a linked list. A null mNextMember after the first shows that nothing else is
    // described, so a newly described member fails here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        ASSERT_NE(c.d->mFirstMember, nullptr);
        EXPECT_STREQ(c.d->mFirstMember->mName, c.member);
        EXPECT_EQ(c.d->mFirstMember->mMemberType, c.type);
        EXPECT_EQ(c.d->mFirstMember->mFlags, c.flags);
        EXPECT_EQ(c.d->mFirstMember->mNextMember, nullptr) << "one member";
    }
    EXPECT_EQ(GetMetaClassDescription<UID::Generator>()->GetCleanTypeName(), String("UID::Generator"));
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("UID::Owner")),
              GetMetaClassDescription<UID::Owner>());
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DlgObjID")),
              GetMetaClassDescription<DlgObjID>());
    // The id renewal belongs to the dialog id owner's description; a plain UID::Owner has no such
    // operation to find.
    EXPECT_EQ(GetMetaClassDescription<UID::Owner>()->FindOperation(MetaOperation_RenewDlgObjIDs), nullptr);
    EXPECT_NE(GetMetaClassDescription<DlgObjIDOwner>()->FindOperation(MetaOperation_RenewDlgObjIDs), nullptr);
}

TEST_F(Identity, DialogObjectIdsAreNullUntilRenewedAndRenewalGivesTheGeneratedId) {
    const DlgObjID null;
    // A null id holds a fixed non-zero CRC, so IsNull cannot be replaced by a comparison with
    // zero.
    EXPECT_EQ(null.mID.GetCRC(), 0x988D0903F713877Bull);
    EXPECT_TRUE(null.IsNull());
    DlgObjID generated, second;
    DlgObjID::Generate(generated);
    DlgObjID::Generate(second);
    EXPECT_FALSE(generated.IsNull());
    EXPECT_FALSE(second.IsNull());
    EXPECT_NE(generated, second);
    DlgObjID named;
    DlgObjID::FromName(named, String("Node_Start"));
    EXPECT_EQ(named.mID, Symbol("node_start"));
    // Generated ids are not known in advance, so the expected order is worked out from the two
    // CRCs rather than written as a constant.
    EXPECT_EQ(DlgObjIDLess()(generated, null), generated.mID.GetCRC() < null.mID.GetCRC());

    DlgObjIDOwner owner;
    EXPECT_TRUE(owner.mDlgObjID.IsNull());
    void* made = GetMetaClassDescription<DlgObjIDOwner>()->mTypeFunctions->New();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<DlgObjIDOwner*>(made)->GetID()->IsNull());
    GetMetaClassDescription<DlgObjIDOwner>()->mTypeFunctions->Delete(made);

    // The renewal works on the owner in place and is given no user data. It replaces the null id,
    // and the result also differs from the id generated earlier.
    EXPECT_EQ(Meta::PerformOperation(&owner, GetMetaClassDescription<DlgObjIDOwner>(), nullptr,
                                     MetaOperation_RenewDlgObjIDs, nullptr),
              eMetaOp_Succeed);
    EXPECT_FALSE(owner.mDlgObjID.IsNull());
    EXPECT_NE(owner.mDlgObjID, generated) << "each renewal gives a fresh id";
    const DlgObjIDOwner copy(owner);
    EXPECT_EQ(copy.mDlgObjID, owner.mDlgObjID) << "a copy keeps the id";
}

TEST_F(Identity, TheCastAnswersTheWholeObjectAndItsOwnDescription) {
    Line line;
    DlgObjIDOwner* base = &line;
    // Checked first, because with both pointers equal the cast would seem to work even if it left
    // the pointer unchanged.
    ASSERT_NE(static_cast<void*>(base), static_cast<void*>(&line)) << "the identity base sits behind another";
    void* object = base;
    MetaClassDescription* d = GetMetaClassDescription<DlgObjIDOwner>();
    // Both arguments are passed by address and overwritten: the object pointer moves from the base
    // to the Line, and the description changes from the base's to Line's own.
    d->mTypeFunctions->CastToConcreteObject(&object, &d);
    EXPECT_EQ(object, static_cast<void*>(&line));
    EXPECT_EQ(d, GetMetaClassDescription<Line>());

    UID::Owner owner;
    object = &owner;
    // The description starts as null here to show that the cast fills it in by itself. An owner
    // that is no part of a larger object keeps its address.
    d = nullptr;
    GetMetaClassDescription<UID::Owner>()->mTypeFunctions->CastToConcreteObject(&object, &d);
    EXPECT_EQ(object, static_cast<void*>(&owner));
    EXPECT_EQ(d, GetMetaClassDescription<UID::Owner>());
}

}  // namespace
}  // namespace identity_test
