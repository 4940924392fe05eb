// The value and container types stored data names by type: after start-up
// each is found by its clean name with its flags, members and operations in
// install order, and a container made through its description is empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/describedobject.h"
#include "support/goldennames.h"

namespace registeredshapes_test {

using testsupport::ArrayShape;
using testsupport::ContainerShape;
using testsupport::ListShape;
using testsupport::MapShape;
using testsupport::SetShape;

// Looks up registered types by name and compares each description with a table of expected values.
// The fixture performs the registration before each test, and each test then walks its own table
// and passes every name through Find. One table holds containers, one holds bit sets and
// fixed-size arrays, and one holds handles, whose rows share a single expected shape. The helper
// here builds container rows with zero flags, and the container test branches on that zero to
// compare such rows field by field instead of through the shared container check.
ContainerShape DArrayShape(const char* name, std::vector<int32_t> operations) {
    // The two zeros in braces pair with the two member names, so both members are expected to
    // carry no flags. The list of operations is taken by value and moved into the row.
    return {name, 0, {"mSize", "mCapacity"}, {0, 0}, std::move(operations)};
}

// Holds no data of its own; the tests reach the registered types through the static lookup. A new
// fixture is built for each test, so when the tests share a process the registration calls run
// again before each one.
class RegisteredShapes : public ::testing::Test {
protected:
    void SetUp() override {
        // Catalogues go in before the engine types are registered, and a test body looks up names
        // only after both calls have returned.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    // The text is turned into a Symbol before the lookup, so the names in the tables have to
    // follow the registered spelling, including the space in nested closings such as "> >".
    // Callers test the result for null before they use it.
    static MetaClassDescription* Find(const char* name) {
        return MetaClassDescription::FindByTypeSymbol(Symbol(name));
    }
};

TEST_F(RegisteredShapes, ContainersHaveTheirTemplatesShape) {
    // Each row stands by itself, so the order of rows does not affect the outcome. A new container
    // type needs one row with the builder that matches its template.
    const ContainerShape shapes[] = {
        // Footstep, sample and dependent-resource containers.
        ArrayShape("DCArray<Handle<SoundData> >"),
        ArrayShape("DCArray<Guide>"),
        ArrayShape("DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>"),
        ArrayShape("DCArray<KeyframedValue<Handle<Chore> >::Sample>"),
        ArrayShape("DCArray<KeyframedValue<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >::Sample>"),
        ArrayShape("DCArray<KeyframedValue<String>::Sample>"),
        MapShape("Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial> >"),
        MapShape("Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData> >,less<SoundFootsteps::EnumMaterial> >"),
        MapShape("Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial> >"),
        SetShape("Set<Meta::DependentResource,less<Meta::DependentResource> >"),
        // Legacy dialog containers.
        ArrayShape("DCArray<ActingCommandSequence::Context>"),
        ArrayShape("DCArray<DialogExchange::LineInfo>"),
        ArrayShape("DCArray<ActingCommandSequence>"),
        ArrayShape("DCArray<StyleGuideRef>"),
        ArrayShape("DCArray<Ptr<DialogBranch> >"),
        ArrayShape("DCArray<Ptr<DialogBranchInstance> >"),
        ArrayShape("DCArray<Ptr<DialogDialog> >"),
        ArrayShape("DCArray<Ptr<DialogItem> >"),
        ArrayShape("DCArray<Ptr<DialogText> >"),
        ArrayShape("DCArray<Ptr<LanguageResource> >"),
        ArrayShape("DCArray<Ptr<TimedText> >"),
        MapShape("Map<int,DialogInstance * __ptr64,less<int> >"),
        MapShape("Map<int,DialogManager::Pending,less<int> >"),
        MapShape("Map<int,Ptr<Note>,less<int> >"),
        MapShape("Map<String,DialogDialogInstance * __ptr64,less<String> >"),
        MapShape("Map<String,StyleGuideRef,less<String> >"),
        MapShape("Map<Symbol,DialogInstance::BGChoreState,less<Symbol> >"),
        DArrayShape("DArray<DialogExchange::ExchangeElem>", {74, 75, 15}),
        DArrayShape("DArray<bool>", {74, 75, 15}),
        // Arrays of values, records, nested arrays and handles.
        ArrayShape("DCArray<unsigned char>"),
        ArrayShape("DCArray<bool>"),
        ArrayShape("DCArray<Color>"),
        ArrayShape("DCArray<PropertySet>"),
        ArrayShape("DCArray<DCArray<PropertySet> >"),
        ArrayShape("DCArray<DCArray<String> >"),
        ArrayShape("DCArray<DlgNodeInstanceParallel::ElemInstanceData>"),
        ArrayShape("DCArray<Handle<AnimOrChore> >"),
        ArrayShape("DCArray<Handle<AudioData> >"),
        ArrayShape("DCArray<Handle<Chore> >"),
        ArrayShape("DCArray<Handle<Rules> >"),
        ArrayShape("DCArray<Handle<K7Texture> >"),
        ArrayShape("DCArray<K7MeshPropertyEntry>"),
        ArrayShape("DCArray<Handle<Scene> >"),
        // Lists.
        ListShape("List<int>"),
        ListShape("List<unsigned int>"),
        ListShape("List<float>"),
        ListShape("List<bool>"),
        ListShape("List<Color>"),
        ListShape("List<Vector3>"),
        ListShape("List<K7ToonGradientRegion>"),
        ListShape("List<PropertySet>"),
        ListShape("List<DCArray<String> >"),
        ListShape("List<Map<String,String,less<String> > >"),
        ListShape("List<List<PropertySet> >"),
        ListShape("List<List<Symbol> >"),
        ListShape("List<Handle<AnimOrChore> >"),
        ListShape("List<Handle<AudioData> >"),
        ListShape("List<Handle<Chore> >"),
        ListShape("List<Handle<D3DMesh> >"),
        ListShape("List<Handle<Rules> >"),
        ListShape("List<Handle<Scene> >"),
        ListShape("List<Handle<SoundData> >"),
        ListShape("List<Handle<K7Texture> >"),
        ListShape("List<HandleLock<Scene> >"),
        ListShape("List<String>"),
        ListShape("List<Handle<PropertySet> >"),
        // Maps with String keys.
        MapShape("Map<String,float,less<String> >"),
        MapShape("Map<String,bool,less<String> >"),
        MapShape("Map<String,Vector3,less<String> >"),
        MapShape("Map<String,Handle<PropertySet>,less<String> >"),
        MapShape("Map<String,AnimOrChore,less<String> >"),
        MapShape("Map<String,PhonemeTable::PhonemeEntry,less<String> >"),
        MapShape("Map<String,ChorecorderParameters,less<String> >"),
        MapShape("Map<String,DCArray<unsigned char>,less<String> >"),
        MapShape("Map<String,Set<String,less<String> >,less<String> >"),
        MapShape("Map<String,Map<String,DCArray<String>,less<String> >,less<String> >"),
        // Maps with integer, pointer and Symbol keys.
        MapShape("Map<int,PropertySet,less<int> >"),
        MapShape("Map<int,String,less<int> >"),
        MapShape("Map<unsigned int,Set<Symbol,less<Symbol> >,less<unsigned int> >"),
        MapShape("Map<unsigned int,Font::GlyphInfo,less<unsigned int> >"),
        MapShape("Map<unsigned int,LanguageRes,less<unsigned int> >"),
        MapShape("Map<MetaClassDescription const * __ptr64,int,less<MetaClassDescription const * __ptr64> >"),
        MapShape("Map<Symbol,DCArray<LanguageResLocal>,less<Symbol> >"),
        MapShape("Map<Symbol,Map<Symbol,int,less<Symbol> >,less<Symbol> >"),
        MapShape("Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol> >,less<Symbol> >,less<Symbol> >"),
        MapShape("Map<Symbol,String,less<Symbol> >"),
        // Preload bookkeeping.
        MapShape("Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,"
                 "less<PreloadPackage::ResourceKey> >"),
        MapShape("Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol> >"),
    };
    for (const ContainerShape& shape : shapes) {
        MetaClassDescription* d = Find(shape.mName);
        // A missing type is reported by name and the loop goes on, so one run lists all the absent
        // containers. An ASSERT here would leave the test at the first one.
        EXPECT_NE(d, nullptr) << shape.mName;
        // EXPECT_NE does not stop the body, so this guard keeps a null description from being
        // dereferenced below.
        if (!d) continue;
        // Both DArrayShape rows arrive here, since that helper sets the flags to 0.
        if (shape.mFlags == 0) {
            SCOPED_TRACE(shape.mName);
            // The registered bit is masked out before comparing, so a description with only that
            // bit set gives 0 and passes, while any other bit fails.
            EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, 0u);
            EXPECT_EQ(d->mExtension, nullptr);
            EXPECT_EQ(golden::MemberNames(d), shape.mMembers);
            EXPECT_EQ(golden::MemberFlags(d), shape.mMemberFlags);
            // Vectors compare by length and order: for {74, 75, 15}, an installed list of {74, 15,
            // 75} or one with a fourth id fails.
            EXPECT_EQ(golden::OperationIds(d), shape.mOperations);
            continue;
        }
        testsupport::ExpectContainerShape(d, shape);
    }
}

// Bit sets and fixed-size arrays carry no members and install only their
// own stream and conversion operations.
TEST_F(RegisteredShapes, BitSetsAndFixedArraysInstallTheirOperations) {
    // Carries no flags field because the loop below compares only members and operations.
    struct Row {
        const char* mName;
        std::vector<int32_t> mOperations;
    };
    // Both kinds start with 74; the second id separates them, 6 for the bit sets and 75 for the
    // fixed arrays.
    const Row rows[] = {
        {"BitSetBase<4>", {74, 6}},          {"BitSetBase<5>", {74, 6}},
        {"BitSetBase<6>", {74, 6}},          {"BitSetBase<7>", {74, 6}},
        {"BitSetBase<8>", {74, 6}},          {"BitSetBase<9>", {74, 6}},
        {"SArray<unsigned char,32>", {74, 75}}, {"SArray<unsigned int,3>", {74, 75}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* d = Find(row.mName);
        // Stops the whole test at the first missing type, because the next lines dereference the
        // description. Later rows then go unchecked.
        ASSERT_NE(d, nullptr);
        // A null head means the member list is empty, so there are no names or flags to compare.
        EXPECT_EQ(d->mFirstMember, nullptr);
        // The full list is compared, so an operation added to one of these types later makes its
        // row fail.
        EXPECT_EQ(golden::OperationIds(d), row.mOperations);
    }
}

// Every handle type a resource or record names: the handle flags, the one
// base-class member and the nine operations in install order.
TEST_F(RegisteredShapes, HandlesHaveTheHandleShape) {
    const char* const names[] = {
        "Handle<ResourceGroupInfo>", "Handle<ActorAgentMapper>", "Handle<AgentMap>",
        "Handle<AnimOrChore>", "Handle<AudioData>", "Handle<BlendGraphManager>",
        "Handle<BlendMode>", "Handle<D3DMesh>", "Handle<EventStorage>",
        "Handle<InputMapper>", "Handle<LanguageDatabase>", "Handle<LanguageResource>",
        "Handle<LocomotionDB>", "Handle<PhonemeTable>", "Handle<PhysicsObject>",
        "Handle<ResourceBundle>", "Handle<Rule>", "Handle<Rules>",
        "Handle<PreloadPackage::RuntimeDataDialog>", "Handle<PreloadPackage::RuntimeDataScene>",
        "Handle<SaveGame>", "Handle<SoundEventBankDummy>", "Handle<SoundEventData>",
        "Handle<SoundEventSnapshotData>", "Handle<StyleGuideRef>", "Handle<StyleIdleTransitionsRes>",
        "Handle<VoiceData>",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        MetaClassDescription* d = Find(name);
        ASSERT_NE(d, nullptr);
        // 0x20004 is the two bits 0x20000 and 0x4; both must be set, and no other bit besides the
        // registered one.
        EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, 0x20004u);
        EXPECT_EQ(d->mExtension, nullptr);
        EXPECT_EQ(golden::MemberNames(d), std::vector<std::string>{"Baseclass_HandleBase"});
        EXPECT_EQ(golden::MemberFlags(d), std::vector<uint32_t>{0x10});
        // The mixer of the animated values over handles installs its own later.
        std::vector<int32_t> installed = golden::OperationIds(d);
        // Only the first nine ids are compared: a list of eleven loses its last two. A list of
        // eight is left as it is and fails on length; resizing it too would pad it with a zero id
        // that was never installed.
        if (installed.size() > 9) installed.resize(9);
        EXPECT_EQ(installed, (std::vector<int32_t>{74, 15, 9, 6, 13, 24, 48, 10, 54}));
        // Has to stop the test on null, since the next line reads through this pointer.
        ASSERT_NE(d->mTypeFunctions, nullptr);
        EXPECT_EQ(d->mTypeFunctions->CastToConcreteObject, nullptr);
        // The concrete handle type is known here only by name, so the object is created through
        // its description and handled as a void pointer.
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        // The same description that made the object destroys it, as a plain delete cannot be used
        // on a void pointer.
        d->Delete(made);
    }
}

}  // namespace registeredshapes_test
