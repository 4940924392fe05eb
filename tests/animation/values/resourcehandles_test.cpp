// The descriptions of the actor-agent mapper ("aam"), the agent map
// ("amap") and the save record ("save"), and the handle descriptions of
// those and of the phoneme table and the style idle transitions: found by
// extension, their members and operations, the mapper's two inert
// operations, a save's body exactly its members; each handle's nine
// operations over one base member, its text form with the type's
// extension, its stored name in old and new streams, conversion from
// another type's handle, its object name and its preload answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/discretetest.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/save/savegame.h"
#include "support/goldenjson.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace resourcehandles_test {

using namespace discretetest;

// Registers every type whose extension the tests use. A name such as "hero.amap" can be told from
// "hero.nosuchtype" only when the extension's type is known, and the two are expected to fail in
// different ways.
class ResourceHandles : public HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        // Each type's own description, so that its extension is known.
        GetMetaClassDescription<ActorAgentMapper>();
        GetMetaClassDescription<AgentMap>();
        GetMetaClassDescription<PhonemeTable>();
        GetMetaClassDescription<SaveGame>();
        GetMetaClassDescription<StyleIdleTransitionsRes>();
        // The mesh is no subject of these tests. It is the source type in the conversion check.
        GetMetaClassDescription<D3DMesh>();
    }
};

// The operations in install order (the list holds the latest first).
std::vector<int32_t> InstallOrder(MetaClassDescription* d) {
    std::vector<int32_t> order;
    // A description without operations has a null head and gives an empty vector, which is what
    // the agent map's row expects.
    for (MetaOperationDescription* r = d->mFirstOperation.load(); r; r = r->mNext)
        order.push_back(r->mId);
    std::reverse(order.begin(), order.end());
    return order;
}

// Everything a handle of T answers, for T of extension `extension`;
// `foreign` names a resource of another registered type.
template <class T>
void ExpectHandleOf(const char* extension, const char* foreign) {
    using H = Handle<T>;
    MetaClassDescription* d = GetMetaClassDescription<H>();
    // The extension belongs to the description of T. The handle's description has none, as checked
    // below, and must reach it through the type it holds.
    MetaClassDescription* own = GetMetaClassDescription<T>();
    EXPECT_STREQ(own->mExtension, extension);
    // Only the two bits of the mask have to be set; other flags may be present.
    EXPECT_EQ(d->mFlags.load() & 0x20004u, 0x20004u);
    EXPECT_EQ(d->mExtension, nullptr);
    EXPECT_EQ(golden::MemberNames(d), std::vector<std::string>{"Baseclass_HandleBase"});
    EXPECT_EQ(d->mFirstMember->mFlags & 0x10u, 0x10u);
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<HandleBase>());
    // Operation ids in install order. Only the first nine are compared, so operations added later
    // do not disturb the check, and the size test before it keeps the range within the vector.
    const std::vector<int32_t> nine = {74, 15, 9, 6, 13, 24, 48, 10, 54};
    const std::vector<int32_t> order = InstallOrder(d);
    ASSERT_GE(order.size(), nine.size());
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 9), nine);
    EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject, nullptr);

    const std::string bare = "hero", named = bare + "." + extension;
    struct Case {
        std::string text, after;
        int32_t result;
        std::string name;  // "" for the empty handle, "kept" for the handle unchanged
    };
    // For extension "aam" the bare "hero" succeeds and the caller's text itself becomes
    // "hero.aam", while a full name stays as it is. The two failures differ: a name of another
    // known type empties the handle, and an unknown extension leaves it as it was.
    const Case cases[] = {
        {bare, named, eMetaOp_Succeed, named},
        {named, named, eMetaOp_Succeed, named},
        {" (empty)", " (empty)", eMetaOp_Succeed, ""},
        {foreign, foreign, eMetaOp_Fail, ""},
        {"hero.nosuchtype", "hero.nosuchtype", eMetaOp_Fail, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string keptName = std::string("kept.") + extension;
        // Each case starts from a handle that is already set. An emptied handle and an untouched
        // one could not be told apart if it started empty.
        H handle(Symbol(keptName.c_str()));
        String text(c.text.c_str());
        EXPECT_EQ(Perform(handle, MetaOperation_FromString, &text), c.result);
        EXPECT_EQ(std::string(text.c_str()), c.after);
        if (c.name.empty()) {
            EXPECT_TRUE(handle.IsEmpty());
        } else {
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name == "kept" ? keptName.c_str() : c.name.c_str()));
            EXPECT_EQ(handle.GetTypeDescription(), own);
        }
    }

    // Old streams hold the name as text, newer ones and JSON as a Symbol.
    H hero(Symbol(named.c_str()));
    // The second argument sets the stream's version: 4 still holds the text, 5 holds the name's
    // 64-bit CRC.
    golden::Reader old(golden::Text(named.c_str()), 4), current(golden::U64(Symbol(named.c_str()).GetCRC()), 5);
    H fromOld, fromCurrent, fromJson;
    ASSERT_EQ(Perform(fromOld, MetaOperation_Serialize, &old.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(fromCurrent, MetaOperation_Serialize, &current.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(hero), fromJson), eMetaOp_Succeed);
    // The object info pointers are compared, not the names. All three ways of reading must arrive
    // at the very entry that the handle made from the Symbol uses.
    EXPECT_EQ(fromOld.GetObjectInfo(), hero.GetObjectInfo());
    EXPECT_EQ(fromCurrent.GetObjectInfo(), hero.GetObjectInfo());
    EXPECT_EQ(fromJson.GetObjectInfo(), hero.GetObjectInfo());

    // From a mesh handle (found in a folder) only the name carries over, as
    // this type, found by name.
    ResourceMountTempSpace(ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<Temp>/"), String(QV_DEMO_FOLDER "/project"), false));
    Handle<D3DMesh> mesh;
    // The mesh gets its name through a full address, so that it carries a folder location which
    // the converted handle can be seen to drop.
    const String meshText("logical:<Temp>/body.d3dmesh");
    // A request holds only the address of the source and its type, so the source must stay alive
    // until Perform returns.
    ConvertFromRequest fromText{&meshText, GetMetaClassDescription<String>()};
    ASSERT_EQ(Perform(mesh, MetaOperation_ConvertFrom, &fromText), eMetaOp_Succeed);
    ASSERT_FALSE(mesh.IsEmpty());
    ConvertFromRequest fromMesh{&mesh, GetMetaClassDescription<Handle<D3DMesh>>()};
    H converted;
    ASSERT_EQ(Perform(converted, MetaOperation_ConvertFrom, &fromMesh), eMetaOp_Succeed);
    // The name is taken over whole. It keeps the mesh's extension although the handle is now of
    // type T.
    EXPECT_EQ(converted.GetObjectName(), Symbol("body.d3dmesh"));
    EXPECT_EQ(converted.GetTypeDescription(), own);
    // The same name under another type is a separate entry, and its address is no longer the one
    // in the mounted folder.
    EXPECT_NE(converted.GetObjectInfo(), mesh.GetObjectInfo());
    EXPECT_NE(converted.GetLocationAddress(), mesh.GetLocationAddress());
    converted.Clear();
    mesh.Clear();

    // The object name is the name Symbol in decimal; preload answers whether set.
    H copy = hero, none;
    // The text is filled beforehand to show that an empty handle reports success without writing
    // to it.
    String text("left alone");
    EXPECT_EQ(Perform(none, MetaOperation_GetObjectName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "left alone");
    EXPECT_EQ(Perform(copy, MetaOperation_GetObjectName, &text), eMetaOp_Succeed);
    EXPECT_EQ(std::string(text.c_str()), std::to_string(Symbol(named.c_str()).GetCRC()));
    // The answers here are plain 0 and 1 for "not set" and "set". A handle that is set answers 1
    // without its resource being loaded, as the last check shows.
    EXPECT_EQ(Perform(none, MetaOperation_PreloadDependentResources, nullptr), 0);
    EXPECT_EQ(Perform(copy, MetaOperation_PreloadDependentResources, nullptr), 1);
    EXPECT_FALSE(copy.IsLoaded());
}

TEST_F(ResourceHandles, EachHandleAnswersItsNineOperationsWithItsTypesExtension) {
    struct Case {
        const char* name;
        // A template cannot be chosen at run time, so each row holds the address of its own
        // instantiation, and all of them share this signature.
        void (*expect)(const char*, const char*);
        const char* extension;
        const char* foreign;
    };
    // The last column names a resource whose extension belongs to another row. It must not have
    // the row's own extension, or FromString would accept it.
    const Case cases[] = {
        {"ActorAgentMapper", &ExpectHandleOf<ActorAgentMapper>, "aam", "hero.amap"},
        {"AgentMap", &ExpectHandleOf<AgentMap>, "amap", "actors.aam"},
        {"PhonemeTable", &ExpectHandleOf<PhonemeTable>, "ptable", "hero.save"},
        {"SaveGame", &ExpectHandleOf<SaveGame>, "save", "mouth.ptable"},
        {"StyleIdleTransitionsRes", &ExpectHandleOf<StyleIdleTransitionsRes>, "trans", "hero.amap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.expect(c.extension, c.foreign);
    }
}

TEST_F(ResourceHandles, TheThreeClassesAreFoundByExtensionWithTheirMembers) {
    struct Case {
        const char* extension;
        MetaClassDescription* description;
        const char* name;
        // The members and types are parallel lists in the order of the description's member list.
        // The operations are in install order.
        std::vector<std::string> members;
        std::vector<MetaClassDescription*> types;
        std::vector<int32_t> operations;
    };
    const Case cases[] = {
        {"aam",
         GetMetaClassDescription<ActorAgentMapper>(),
         "ActorAgentMapper",
         {"mActorAgentMap", "mActionActors"},
         {GetMetaClassDescription<PropertySet>(), GetMetaClassDescription<Set<String>>()},
         {4, 16}},
        {"amap",
         GetMetaClassDescription<AgentMap>(),
         "AgentMap",
         {"maAgents"},
         {GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>()},
         {}},
        {"save",
         GetMetaClassDescription<SaveGame>(),
         "SaveGame",
         {"mLuaDoFile", "mAgentInfo", "mRuntimePropNames", "mEnabledDynamicSets"},
         {GetMetaClassDescription<String>(), GetMetaClassDescription<DCArray<SaveGame::AgentInfo>>(),
          GetMetaClassDescription<Set<Symbol>>(), GetMetaClassDescription<Set<Symbol>>()},
         {74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // The same pointer is expected, not merely an equal description: the extension leads to
        // the one object the type itself returns.
        EXPECT_EQ(MetaClassDescription::FindByExtension(c.extension), c.description);
        EXPECT_EQ(c.description->GetCleanTypeName(), c.name);
        EXPECT_EQ(golden::MemberNames(c.description), c.members);
        // Builds one zero for each member, which checks the number of members and that none of
        // them carries a flag.
        EXPECT_EQ(golden::MemberFlags(c.description), std::vector<uint32_t>(c.members.size(), 0u));
        std::vector<MetaClassDescription*> types;
        // The member list runs in the order of the table, so unlike the operation list it is not
        // reversed.
        for (MetaMemberDescription* m = c.description->mFirstMember; m; m = m->mNextMember)
            types.push_back(m->mMemberType);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(InstallOrder(c.description), c.operations);
        const MetaTypeFunctions* f = c.description->mTypeFunctions;
        // Asserted because the pointer is followed in the next checks.
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->New && f->Delete && f->Construct && f->CopyConstruct && f->Destroy);
        EXPECT_EQ(f->CastToConcreteObject, nullptr);
    }
}

TEST_F(ResourceHandles, TheMappersInertOperationsAndTheSavesMemberWiseBody) {
    ActorAgentMapper mapper;
    // The mapper gets an entry so that there is content for the operations to disturb. An empty
    // one would look the same after being cleared.
    mapper.SetActorAgent(String("Bob"), String("BOB_AGENT"));
    const golden::Bytes before = golden::ObjectFile(&mapper, GetMetaClassDescription<ActorAgentMapper>());
    // The two ids are those the previous test finds on the mapper's description. Both must succeed
    // and leave alone the argument they are given as well as the object, whose written form is
    // compared before and after.
    for (int32_t id : {4, 16}) {
        int32_t unused = 0;
        EXPECT_EQ(Perform(mapper, id, &unused), eMetaOp_Succeed) << id;
        EXPECT_EQ(unused, 0) << id;
    }
    EXPECT_EQ(golden::ObjectFile(&mapper, GetMetaClassDescription<ActorAgentMapper>()), before);

    SaveGame save;
    // All four members are given content, so that each of them contributes to the bytes compared
    // below.
    save.mLuaDoFile = "boot_chapter2.lua";
    SaveGame::AgentInfo info;
    info.mAgentName = Symbol("HERO");
    info.mSceneName = Symbol("town.scene");
    info.mbAttached = true;
    save.mAgentInfo.PushBack(info);
    save.mRuntimePropNames.insert(Symbol("hero_state.prop"));
    save.mEnabledDynamicSets.insert(Symbol("night.prop"));
    MetaClassDescription* type = GetMetaClassDescription<SaveGame>();
    golden::Writer described, memberWise;
    // The first writer goes through the type's installed operations, the second calls the default
    // serializer directly. Equal bytes mean that saving adds nothing before, between or after the
    // members.
    ASSERT_EQ(Perform(save, MetaOperation_Serialize, &described.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Meta::DefaultSerialize(&save, type, nullptr, &memberWise.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(described.Written(), memberWise.Written());
}

TEST_F(ResourceHandles, APhonemeEntryMapResetsEntriesToUnitScalarsInByteOrder) {
    using Entries = Map<String, PhonemeTable::PhonemeEntry>;
    MetaClassDescription* type = GetMetaClassDescription<Entries>();
    EXPECT_EQ(type->GetCleanTypeName(), "Map<String,PhonemeTable::PhonemeEntry,less<String> >");
    // The map is created through the description's type functions and has to be released the same
    // way, by the Delete at the end.
    auto* map = static_cast<Entries*>(type->New());
    ASSERT_NE(map, nullptr);
    // All three fields differ from those of a fresh entry, so a reset shows in each of them.
    PhonemeTable::PhonemeEntry shaped;
    shaped.mAnimation.mhAnim = Handle<Animation>(Symbol("mouth_a.anm"));
    shaped.mContributionScalar = 0.5f;
    shaped.mTimeScalar = 2.0f;
    (*map)[String("a")] = shaped;
    (*map)[String("Z")] = shaped;
    // The interface is a base of the map and need not start at the map's own address, so the
    // pointer comes from CastToBase and not from a cast of the map pointer.
    auto* container =
        static_cast<ContainerInterface*>(type->CastToBase(map, GetMetaClassDescription<ContainerInterface>()));
    ASSERT_NE(container, nullptr);
    struct Case {
        const char* key;
        bool existed;
    };
    for (const Case& c : {Case{"a", true}, Case{"new", false}}) {
        SCOPED_TRACE(c.key);
        const String key(c.key);
        // A null value asks for a default entry. The key decides which entry is meant, not the
        // position: 0 is passed each time, yet "a" is reset while "Z", which stands at position 0,
        // keeps its 0.5.
        container->SetElement(0, &key, nullptr, nullptr);
        // at() throws for an absent key, so for "new" this also shows that the entry was inserted.
        const PhonemeTable::PhonemeEntry& entry = map->at(key);
        EXPECT_TRUE(entry.mAnimation.IsEmpty());
        EXPECT_EQ(entry.mContributionScalar, 1.0f);
        EXPECT_EQ(entry.mTimeScalar, 1.0f);
    }
    // Keys order by byte: "Z" before "a", and position 0 is "Z".
    std::vector<std::string> order;
    for (const auto& [key, entry] : *map)
        order.push_back(key.c_str());
    // 'Z' is 0x5A and 'a' is 0x61, so capitals come first; an order that ignored case would put
    // "Z" last.
    EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "new"}));
    String first;
    container->GetElementName(first, 0);
    EXPECT_EQ(std::string(first.c_str()), "Z");
    EXPECT_EQ(map->at(String("Z")).mContributionScalar, 0.5f) << "untouched";
    type->Delete(map);
}

}  // namespace resourcehandles_test
