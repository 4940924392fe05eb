// Guides: ids from the shared counter (kept by copies, not stored), equality
// by time and role, the role cycle, and the stored form read back.
#include <gtest/gtest.h>

#include "gameengine/animation/walk/guide.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace guide_test {
namespace {

TEST(Guides, IdsCountOnePerGuideOrRequestAndCopiesKeepTheirSource) {
    // Ids are checked only relative to one another, since the counter goes on from wherever
    // earlier guides left it.
    Guide first;
    Guide second(2.5f);
    EXPECT_EQ(second.GetID(), first.GetID() + 1);
    EXPECT_EQ(second.m_Time, 2.5f);
    EXPECT_EQ(Guide::NextID(), second.GetID() + 1);
    Guide third;
    // If second has id n, the call to NextID hands out n + 1, so third gets n + 2. The check
    // before it therefore changes the counter, and moving or repeating it shifts this number.
    EXPECT_EQ(third.GetID(), second.GetID() + 2) << "the id asked for is used up";

    Guide copy(second);
    EXPECT_TRUE(copy.HasSameID(second));
    EXPECT_FALSE(copy.HasSameID(first));
    Guide assigned;
    // assigned has drawn an id of its own by now; the assignment replaces it with the one of
    // first.
    assigned = first;
    EXPECT_EQ(assigned.GetID(), first.GetID());
    // A copy through the description keeps the id too.
    alignas(Guide) unsigned char storage[sizeof(Guide)];
    GetMetaClassDescription<Guide>()->CopyConstruct(storage, &second);
    EXPECT_TRUE(reinterpret_cast<Guide*>(storage)->HasSameID(second));
    // The copy was built in a raw byte array, which runs no destructor at the end of the scope, so
    // it has to be destroyed by hand.
    GetMetaClassDescription<Guide>()->Destroy(storage);
}

TEST(Guides, EqualityComparesTimeAndRoleOnly) {
    struct Case {
        float time;
        int32_t role;
        int32_t bits;
        bool equal;
    };
    const Case cases[] = {
        {1.0f, 2, 0, true},   // the bits differ
        {1.0f, 2, 7, true},   // the same in every stored field
        {1.5f, 2, 7, false},  // another time
        {1.0f, 1, 7, false},  // another role
    };
    // The reference keeps time 1.0, role 2 and bits 7 throughout; each case changes at most one of
    // the three.
    Guide reference(1.0f);
    reference.m_AutoActRole = 2;
    reference.m_Bitfield = 7;
    for (const Case& c : cases) {
        Guide other(c.time);
        other.SetRole(c.role);
        other.m_Bitfield = c.bits;
        EXPECT_EQ(reference == other, c.equal) << c.time << " " << c.role << " " << c.bits;
        EXPECT_EQ(reference != other, !c.equal);
        // Every other is newly constructed and so has its own id. This holds in the equal cases
        // too, which shows that equality doesn't look at the id.
        EXPECT_FALSE(reference.HasSameID(other));
    }
}

TEST(Guides, TimeMovesAndTheRoleCyclesThroughThree) {
    Guide guide;
    guide.SetTime(3.0f);
    guide.OffsetTime(-0.5f);
    // 3.0, 0.5 and 2.5 are exact in binary floating point, so a plain comparison will do.
    EXPECT_EQ(guide.m_Time, 2.5f);
    for (int32_t start : {0, 1, 2}) {
        guide.SetRole(start);
        guide.CycleRole();
        // From 2 the role wraps to 0. Two more steps complete the round of three and lead back to
        // start.
        EXPECT_EQ(guide.GetRole(), (start + 1) % 3);
        guide.CycleRole();
        guide.CycleRole();
        EXPECT_EQ(guide.GetRole(), start);
    }
}

TEST(Guides, TheStoredFormHoldsNoIdAndAReadGuideKeepsItsOwn) {
    Meta::RegisterEngineTypes();
    DCArray<Guide> guides;
    Guide a(0.25f);
    // Both fields get values other than zero, so a field lost in the stored form would show after
    // reading.
    a.m_Bitfield = 3;
    a.m_AutoActRole = 1;
    guides.PushBack(a);
    guides.PushBack(Guide(4.0f));

    MemoryMetaStream writer;
    ASSERT_EQ(Perform(guides, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    // The count, then per guide its time, bits and role: 12 of its 16 bytes.
    EXPECT_EQ(writer.GetBytes().size(), 4u + 2u * 12u);

    MemoryMetaStream reader(writer.GetBytes());
    DCArray<Guide> read;
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_TRUE(read[0] == a);
    // The bits need a check of their own, because operator== passes over them.
    EXPECT_EQ(read[0].m_Bitfield, 3);
    // The id isn't among the bytes, so the read guide has the one it drew when the array made it.
    EXPECT_FALSE(read[0].HasSameID(a));
    EXPECT_EQ(read[1].m_Time, 4.0f);
}

// A role stored as a float keeps its 32 bits as they are (a stored 1.0 is
// 1065353216); any other stored type goes to the int's own conversion (a
// stored true is 1).
TEST(Guides, ARoleStoredAsAFloatTakesItsBits) {
    Meta::RegisterEngineTypes();
    MetaClassDescription* guide = GetMetaClassDescription<Guide>();
    MetaMemberDescription* role = guide->GetMemberDescription("m_AutoActRole");
    ASSERT_NE(role, nullptr);
    // The conversion hangs on the member's description, so without this pointer the float case
    // below would have nothing to test.
    ASSERT_NE(role->mpConvertFrom, nullptr);
    for (bool asFloat : {true, false}) {
        SCOPED_TRACE(asFloat);
        MetaClassDescription* roleType =
            asFloat ? GetMetaClassDescription<float>() : GetMetaClassDescription<bool>();
        SerializedVersionInfo layout;
        layout.mTypeSymbolCrc = guide->GetCleanTypeSymbol().GetCRC();
        layout.mVersionCrc = 0x5151u;
        using Stored = std::pair<const char*, MetaClassDescription*>;
        // The stored layout differs from the guide's own only in the type of the role. Its order
        // must match the order of the writes below, as the values are bare bytes with nothing to
        // name them.
        const Stored members[] = {{"m_Time", GetMetaClassDescription<float>()},
                                  {"m_Bitfield", GetMetaClassDescription<int32_t>()},
                                  {"m_AutoActRole", roleType}};
        for (const auto& [name, type] : members)
            layout.mMembers.push_back(
                {name, type->GetCleanTypeName(), type->mTypeSymbol.GetCRC(), false, type->mSize, 0});
        MemoryMetaStream writer;
        float time = 0.5f, one = 1.0f;
        int32_t bits = 3;
        bool yes = true;
        writer.serialize_float(time);
        writer.serialize_int32(bits);
        if (asFloat)
            writer.serialize_float(one);
        else
            writer.serialize_bool(yes);
        MemoryMetaStream reader(writer.GetBytes());
        Guide read;
        ASSERT_EQ(Meta::ReadStoredLayout(&read, guide, &reader, layout), eMetaOp_Succeed);
        EXPECT_EQ(read.m_Time, 0.5f);
        EXPECT_EQ(read.m_Bitfield, 3);
        // 1.0f has the bit pattern 0x3F800000, which is 1065353216 when read as an int. A
        // conversion by value would have given 1 in both cases.
        EXPECT_EQ(read.m_AutoActRole, asFloat ? 1065353216 : 1);
    }
}

}  // namespace
}  // namespace guide_test
