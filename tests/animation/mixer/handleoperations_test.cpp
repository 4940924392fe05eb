// The typed operations of resource handles: the text form with the type's
// extension, the stored name in old, new and JSON streams, conversion from
// text and from other handles, the mixer operation of a type whose table an
// area installs, and the particle sprite's handle description.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

// A resource type with the agent map's extension, standing in for it until
// the agent map class lands.
namespace handleoperations_test {
struct AgentMapStandIn {
    int32_t mUnused = 0;
};
}  // namespace handleoperations_test
using handleoperations_test::AgentMapStandIn;

QV_META_TYPE_NAME(AgentMapStandIn, "class AgentMapStandIn");
template <>
struct MetaType<AgentMapStandIn> {
    // The description carries just the extension and the function table. The extension is what a
    // handle made from text without one gets appended, so the text test below expects "amap" here.
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mExtension = "amap";
        d->mTypeFunctions = &MetaTypeFunctionsOf<AgentMapStandIn>::kTable;
    }
};
QV_INSTANTIATE_HANDLES(AgentMapStandIn);

namespace handleoperations_test {

using namespace discretetest;
using MapHandle = Handle<AgentMapStandIn>;

class HandleOperations : public HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        GetMetaClassDescription<AgentMapStandIn>();
    }
    static MapHandle Named(const char* name) { return MapHandle(Symbol(name)); }
    static uint64_t Name(const char* name) { return Symbol(name).GetCRC(); }
};

TEST_F(HandleOperations, TextTakesTheTypesExtension) {
    ExpectTextTakesTheExtension<AgentMapStandIn>("amap", "walk.prop");
}

TEST_F(HandleOperations, StoredAsTheNameSymbol) {
    MapHandle hero = Named("hero.amap"), none;
    golden::Writer writer;
    ASSERT_EQ(Perform(hero, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(none, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // Both handles went into one stream, so the expected bytes are two 64-bit words: the CRC of
    // the name, then 0 for the empty handle. An empty handle still takes its eight bytes.
    EXPECT_EQ(writer.Written(), golden::Join({golden::U64(Name("hero.amap")), golden::U64(0)}));

    // Version 4 and older hold the name as text; 5, 6 and JSON as a Symbol.
    struct Case {
        int32_t mVersion;
        golden::Bytes mStored;
    };
    const Case cases[] = {
        {4, golden::Text("hero.amap")},
        {3, golden::Text("hero.amap")},
        {5, golden::U64(Name("hero.amap"))},
        {6, golden::U64(Name("hero.amap"))},
    };
    for (const Case& k : cases) {
        golden::Reader reader(k.mStored, k.mVersion);
        // A fresh handle for each row: a zero or empty name leaves a handle as it was, so a reused
        // one could pass on the result of the row before.
        MapHandle read;
        ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed) << k.mVersion;
        // The records are compared, not just the names: reading has to arrive at the very record
        // that hero holds.
        EXPECT_EQ(read.GetObjectInfo(), hero.GetObjectInfo()) << k.mVersion;
        // Nothing may be left over, which shows that the version picked the right stored form and
        // that all of it was consumed.
        EXPECT_EQ(reader.Left(), 0u) << k.mVersion;
    }
    MapHandle fromJson;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(hero), fromJson), eMetaOp_Succeed);
    EXPECT_EQ(fromJson.GetObjectInfo(), hero.GetObjectInfo());

    // A zero Symbol or an empty text keeps the handle.
    golden::Reader zero(golden::U64(0), 5), blank(golden::Text(""), 4);
    MapHandle kept = Named("kept.amap");
    EXPECT_EQ(Perform(kept, MetaOperation_Serialize, &zero.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.amap"));
    EXPECT_EQ(Perform(kept, MetaOperation_Serialize, &blank.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.amap"));
}

TEST_F(HandleOperations, ConversionKeepsALocationOnlyFromText) {
    // The location has to be mounted before the conversion, because the text below names it and
    // the handle is expected to carry its address.
    ResourceMountTempSpace(ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<Temp>/"), String(QV_DEMO_FOLDER "/project"), false));
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Temp>/"));
    ASSERT_TRUE(folder);
    MapHandle placed;
    const String text("logical:<Temp>/placed.amap");
    // A request pairs a bare pointer with the description of what it points to. The description
    // decides which of the three conversions in this test runs.
    ConvertFromRequest fromText{&text, GetMetaClassDescription<String>()};
    ASSERT_EQ(Perform(placed, MetaOperation_ConvertFrom, &fromText), eMetaOp_Succeed);
    ASSERT_FALSE(placed.IsEmpty());
    EXPECT_EQ(placed.GetObjectName(), Symbol("placed.amap"));
    EXPECT_EQ(placed.GetLocationAddress(), folder->GetAddress());
    EXPECT_FALSE(placed.GetObjectInfo()->HasFlags(HandleObjectInfo::eLocateByName));

    // From a handle only the name: the new handle finds it afresh, by name,
    // as its own type.
    MapHandle named;
    ConvertFromRequest fromHandle{&placed, GetMetaClassDescription<MapHandle>()};
    ASSERT_EQ(Perform(named, MetaOperation_ConvertFrom, &fromHandle), eMetaOp_Succeed);
    // Two records under one name: placed is tied to the folder, while named is looked up by name,
    // so they must not share a record.
    EXPECT_NE(named.GetObjectInfo(), placed.GetObjectInfo());
    EXPECT_EQ(named.GetObjectName(), Symbol("placed.amap"));
    EXPECT_EQ(named.GetTypeDescription(), GetMetaClassDescription<AgentMapStandIn>());
    EXPECT_TRUE(named.GetObjectInfo()->HasFlags(HandleObjectInfo::eLocateByName));
    EXPECT_NE(named.GetLocationAddress(), folder->GetAddress());

    // A value of another kind: the default conversion.
    const int32_t number = 3;
    ConvertFromRequest fromNumber{&number, GetMetaClassDescription<int32_t>()};
    // The expected value is what the default conversion itself returns for the same request, so
    // the test holds whether that conversion succeeds or fails.
    EXPECT_EQ(Perform(named, MetaOperation_ConvertFrom, &fromNumber),
              Meta::DefaultConvertFrom(&named, GetMetaClassDescription<MapHandle>(), nullptr, &fromNumber));
    placed.Clear();
    named.Clear();
    folder.Clear();
}

TEST_F(HandleOperations, AnAreasTableGivesItsTypesTheMixerOperation) {
    MetaClassDescription* handleType = GetMetaClassDescription<MapHandle>();
    EXPECT_EQ(HandleMixers::Find(handleType), nullptr);
    // The table is static because Find hands back a pointer into it, as the check on sRows[0]
    // shows; the rows are not copied and must outlive the test.
    static HandleMixerRow sRows[] = {HandleMixerRowOf<AgentMapStandIn>()};
    HandleMixers::Install(sRows);
    // Installing the same table again must leave the lookup on the same row.
    HandleMixers::Install(sRows);
    EXPECT_EQ(HandleMixers::Find(handleType), &sRows[0]);

    CreateAnimMixerRequest flagged;
    flagged.mFlag = 3;
    // The operation works on the type, so no object is passed. With this flag value it still
    // reports success but leaves mpMixer null, so callers have to check the pointer as well as the
    // result.
    EXPECT_EQ(Meta::PerformOperation(nullptr, handleType, nullptr, MetaOperation_CreateAnimMixer, &flagged),
              eMetaOp_Succeed);
    EXPECT_EQ(flagged.mpMixer, nullptr);
    CreateAnimMixerRequest made;
    ASSERT_EQ(Meta::PerformOperation(nullptr, handleType, nullptr, MetaOperation_CreateAnimMixer, &made),
              eMetaOp_Succeed);
    ASSERT_NE(made.mpMixer, nullptr);
    EXPECT_EQ(made.mpMixer->GetOwnDescription(), GetMetaClassDescription<AnimationMixer<MapHandle>>());
    // The mixer belongs to whoever made the request.
    delete made.mpMixer;
}

TEST_F(HandleOperations, TheParticleSpriteHandle) {
    MetaClassDescription* d = GetMetaClassDescription<Handle<ParticleSprite>>();
    EXPECT_EQ(d->GetCleanTypeName(), "Handle<ParticleSprite>");
    EXPECT_EQ(d->mFlags.load() & 0x20004u, 0x20004u);
    // A typed handle adds no data to HandleBase; with the base at offset 0, both share one layout.
    EXPECT_EQ(d->mSize, sizeof(HandleBase));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_HandleBase");
    EXPECT_EQ(d->mFirstMember->mOffset, 0);
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10u, 0x10u);
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<HandleBase>());
    // The list holds the latest installation first.
    std::vector<int32_t> order;
    for (MetaOperationDescription* r = d->mFirstOperation.load(); r; r = r->mNext)
        order.push_back(r->mId);
    std::reverse(order.begin(), order.end());
    const std::vector<int32_t> described = {74, 15, 9, 6, 13, 24, 48, 10, 54};
    // The size is checked first because the comparison below builds an iterator that far into the
    // list.
    ASSERT_GE(order.size(), described.size());
    // Only the first nine are compared. Operations installed later, such as the mixer operation,
    // come after them and may already be there if something else installed the sprite's table
    // earlier.
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + described.size()), described);
    // The mixer operation joins when the render area installs the sprite's table.
    ParticleSprite::InstallMixers();
    EXPECT_NE(d->FindOperation(MetaOperation_CreateAnimMixer), nullptr);
    EXPECT_TRUE(d->IsRegistered());
}

}  // namespace handleoperations_test
