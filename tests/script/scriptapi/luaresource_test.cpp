// The resource script functions the assembler calls: address names and
// location identifiers, logical, folder and archive locations, set creation,
// mapping and reconfiguration, and the reading of description tables.
#include <gtest/gtest.h>

#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "resource/archivetest.h"
#include "script/framertest.h"

namespace luaresource_test {

using LuaResource = FramerTest;

// Builds the expected text through the Symbol's own debug string, so the rows compare with
// whatever form that string takes for the name.
std::string SymbolText(const char* name) {
    return std::string("symbol: \"") + Symbol(name).AsDebugString() + "\"";
}

// Lua text of a string literal holding the folder path and a name.
std::string Quoted(const String& folder, const char* name) {
    // Nothing is put between folder and name, so the folder must already end in a slash. Nothing
    // is escaped either: a quote or backslash in the path would change the Lua literal.
    return std::string("'") + folder.c_str() + name + "'";
}

TEST_F(LuaResource, AddressNamesAndLocationIdentifiers) {
    // The file has to be on disk before the refresh, because the 'locator:' rows find a location
    // by the file it holds: here.lua leads to <ScriptTest>/, absent.lua to nil.
    folder.Write("here.lua", "x");
    ResourceDirectory::RefreshAll();
    // Results are compared as text, so a Lua nil is expected as the word nil. The bare 'here.lua'
    // gives nil although the file exists, since that address names no location.
    const struct {
        std::string call;
        std::string expected;
    } cases[] = {
        {"ResourceAddressGetResourceName('/game/data/Music_mem.qvarch2')", "Music_mem.qvarch2"},
        {"ResourceAddressGetResourceName('clem.prop')", "clem.prop"},
        {"ResourceAddressGetResourceName('logical:<Game>/x.prop')", "x.prop"},
        {"ResourceAddressGetResourceName('/game/data/')", "nil"},
        {"ResourceAddressGetResourceName('')", "nil"},
        {"ResourceAddressGetResourceName({})", "nil"},
        {"tostring(ResourceResolveAddressToConcreteLocationID(" + Quoted(folder.Folder(), "here.lua") + "))",
         SymbolText("<ScriptTest>/")},
        // A file the folder does not hold still names the folder's location.
        {"tostring(ResourceResolveAddressToConcreteLocationID(" + Quoted(folder.Folder(), "absent.lua") +
             "))",
         SymbolText("<ScriptTest>/")},
        {"tostring(ResourceResolveAddressToConcreteLocationID('logical:<ScriptTest>/here.lua'))",
         SymbolText("<ScriptTest>/")},
        {"tostring(ResourceResolveAddressToConcreteLocationID('locator:here.lua'))",
         SymbolText("<ScriptTest>/")},
        {"ResourceResolveAddressToConcreteLocationID('here.lua')", "nil"},
        {"ResourceResolveAddressToConcreteLocationID('locator:absent.lua')", "nil"},
        {"ResourceResolveAddressToConcreteLocationID(nil)", "nil"},
        // Symbols concatenate with text as the names would.
        {"tostring(ResourceResolveAddressToConcreteLocationID('locator:here.lua') .. 'a.qvarch2' .. '/')",
         SymbolText("<ScriptTest>/a.qvarch2/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run1("return " + c.call), c.expected) << c.call;
}

TEST_F(LuaResource, LogicalAndFolderLocations) {
    // Lua evaluates the calls from left to right, so the look-up runs before the creation. The
    // list has a single entry because the creation, last in the return, adds no value.
    EXPECT_EQ(Run("return ResourceExistsLogicalLocation('<Made>'), ResourceCreateLogicalLocation('<Made>')"),
              (std::vector<std::string>{"false"}));
    ResourceLogicalLocation* made = ResourceLogicalLocation::Find(Symbol("<Made>"));
    ASSERT_NE(made, nullptr);
    // Neither a name already in use nor an empty name may disturb the first location; the pointer
    // taken above must still be the one found.
    Run("ResourceCreateLogicalLocation('<Made>') ResourceCreateLogicalLocation('')");
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("<Made>")), made);
    EXPECT_EQ(
        Run("return ResourceExistsLogicalLocation('<Made>'), ResourceExistsLogicalLocation('<ScriptTest>/'),"
            "ResourceExistsLogicalLocation(ResourceResolveAddressToConcreteLocationID('locator:x')),"
            "ResourceExistsLogicalLocation(nil)"),
        (std::vector<std::string>{"true", "true", "false", "false"}));

    restest::TempFolder other;
    other.Write("o.txt", "o");
    // With its two slashes this path is 5002 characters long, and the creation below is expected
    // to refuse it.
    const std::string longPath = "'/" + std::string(5000, 'x') + "/'";
    // The second row answers true although its path does not exist, because a location named
    // <ScriptTest>/ is already there. The overlong path and the empty name answer false.
    EXPECT_EQ(Run("return ResourceCreateConcreteDirectoryLocation('<Other>/', '" +
                  std::string(other.Folder().c_str()) +
                  "'), ResourceCreateConcreteDirectoryLocation('<ScriptTest>/', '/no/such/folder/'),"
                  "ResourceCreateConcreteDirectoryLocation('<Long>/', " +
                  longPath + "), ResourceCreateConcreteDirectoryLocation('', '/tmp/')"),
              (std::vector<std::string>{"true", "true", "false", "false"}));
    Ptr<ResourceConcreteLocation> made2 = ResourceConcreteLocation::Find(Symbol("<Other>/"));
    ASSERT_TRUE(made2);
    EXPECT_TRUE(made2->HasResource(Symbol("o.txt")));
    EXPECT_TRUE(made2->HoldsInstalledContent());
    // A refused creation must leave no location behind under its name.
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<Long>/")));
}

TEST_F(LuaResource, ArchiveLocationsKeepOnlyTheMemoryCacheMode) {
    const archivetest::Bytes archive =
        archivetest::Archive({{"x.txt", archivetest::Text("inside")}}, archivetest::Version(2));
    WriteFile("pack.qvarch2", std::vector<uint8_t>(archive.begin(), archive.end()));
    // The last two calls cannot succeed: one names a parent location that does not exist, the
    // other a file its parent does not hold. Each must leave nothing registered.
    Run("ResourceCreateConcreteArchiveLocation('<Sync>/', 'pack.qvarch2', '<ScriptTest>/', 'hddsync')\n"
        "ResourceCreateConcreteArchiveLocation('<Mem>/', 'pack.qvarch2', '<ScriptTest>/', 'mem')\n"
        "ResourceCreateConcreteArchiveLocation('<Plain>/', 'pack.qvarch2', '<ScriptTest>/')\n"
        "ResourceCreateConcreteArchiveLocation('<NoParent>/', 'pack.qvarch2', '<Nowhere>/', 'mem')\n"
        "ResourceCreateConcreteArchiveLocation('<NoFile>/', 'absent.qvarch2', '<ScriptTest>/', 'mem')\n");
    // Only 'mem' is kept as a mode; 'hddsync' ends up the same as giving no mode at all.
    const struct {
        const char* name;
        int32_t mode;
    } made[] = {
        {"<Sync>/", eArchiveCache_None}, {"<Mem>/", eArchiveCache_Memory}, {"<Plain>/", eArchiveCache_None}};
    for (const auto& m : made) {
        Ptr<ResourceConcreteLocation> l = ResourceConcreteLocation::Find(Symbol(m.name));
        ASSERT_TRUE(l) << m.name;
        auto* archiveLocation = dynamic_cast<ResourceLocation_QVArchive*>(l.get());
        ASSERT_NE(archiveLocation, nullptr) << m.name;
        EXPECT_EQ(archiveLocation->GetCacheMode(), m.mode) << m.name;
        // The mode is only recorded at creation: even <Mem>/ reports it as not applied, yet the
        // archive's content can already be found.
        EXPECT_FALSE(archiveLocation->IsCacheModeApplied()) << m.name;
        EXPECT_TRUE(l->HasResource(Symbol("x.txt"))) << m.name;
        EXPECT_STREQ(archiveLocation->GetFileName().c_str(), "pack.qvarch2");
    }
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<NoParent>/")));
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<NoFile>/")));

    // Made again: the archive is opened anew in its place.
    Ptr<ResourceConcreteLocation> sync = ResourceConcreteLocation::Find(Symbol("<Sync>/"));
    // Holding the old archive here keeps it alive over the second creation, so the new one cannot
    // get the same address and the pointer comparison below means something.
    Ptr<QVArchive2> before = ResourceLocation_QVArchive::GetArchive(sync.get());
    Run("ResourceCreateConcreteArchiveLocation('<Sync>/', 'pack.qvarch2', '<ScriptTest>/', 'mem')");
    Ptr<QVArchive2> after = ResourceLocation_QVArchive::GetArchive(sync.get());
    ASSERT_TRUE(before && after);
    EXPECT_NE(before.get(), after.get());
    // The second call asked for 'mem', but the location keeps the mode it was first made with.
    EXPECT_EQ(dynamic_cast<ResourceLocation_QVArchive*>(sync.get())->GetCacheMode(), eArchiveCache_None);
}

TEST_F(LuaResource, SetsAreCreatedOnceWithTheirFlagsAndMapped) {
    Run("ResourceSetCreate('A')\n"
        "ResourceSetCreate('B', 3, false)\n"
        "ResourceSetCreate('C', 1, true, true, true, 'C:\\\\Path\\\\X\\\\')\n"
        "ResourceSetCreate('D', 2, nil)\n"
        "ResourceSetCreate('A', 9, false, true)\n"
        "ResourceSetCreate('')\n"
        "ResourceSetMapLocation('A', '<Dst>', '<Src>')\n"
        "ResourceSetMapLocation('Missing', '<Dst>', '<Src>')\n");
    const uint32_t dynamic = ResourcePatchSet::eResourceSetDynamic;
    // A left out its third argument and is dynamic, while D passed nil for it and is not: an
    // explicit nil counts as false, not as the default.
    const struct {
        const char* name;
        uint32_t flags;
        int32_t priority;
    } sets[] = {
        {"A", dynamic, 0},
        {"B", 0, 3},
        {"C", dynamic | ResourcePatchSet::eResourceSetBootable | ResourcePatchSet::eResourceSetSticky, 1},
        {"D", 0, 2}};
    for (const auto& s : sets) {
        ResourcePatchSet* set = SetNamed(s.name);
        ASSERT_NE(set, nullptr) << s.name;
        EXPECT_EQ(set->GetFlags(), s.flags) << s.name;
        EXPECT_EQ(set->GetPriority(), s.priority) << s.name;
    }
    // Six creations leave four sets: the repeated A and the empty name add none, and mapping a
    // missing set does not create it.
    EXPECT_EQ(ResourcePatchSet::GetCount(), 4);
    // The path is stored in lower case with forward slashes.
    EXPECT_STREQ(SetNamed("C")->GetDescription().c_str(), "c:/path/x/");
    ASSERT_EQ(SetNamed("A")->GetMappings().GetSize(), 1);
    // The script call takes the destination first, but the stored pair has the source first.
    EXPECT_EQ(SetNamed("A")->GetMappings()[0], (ResourcePatchSet::SetData{Symbol("<Src>"), Symbol("<Dst>")}));
}

TEST_F(LuaResource, ReconfigureEnablesDisabledSetsAndDisablesEnabledOnes) {
    Run("ResourceSetCreate('A') ResourceSetCreate('B', 4)");
    ResourcePatchSet* a = SetNamed("A");
    ResourcePatchSet* b = SetNamed("B");
    // A number enables the set and becomes its priority, so A goes from 0 to 5; true enables B and
    // leaves its 4 alone. A name without a set is passed over.
    Run("ResourceSetReconfigure({A = 5, B = true, Missing = true})");
    EXPECT_TRUE(a->IsEnabled() && b->IsEnabled());
    EXPECT_EQ(a->GetPriority(), 5);
    EXPECT_EQ(b->GetPriority(), 4);
    // An enabled set keeps its state and priority.
    Run("ResourceSetReconfigure({A = 7})");
    EXPECT_EQ(a->GetPriority(), 5);
    // Zero is true in Lua, so B = 0 does not disable B. The empty table and the argument that is
    // no table change nothing.
    Run("ResourceSetReconfigure({A = false, B = 0}) ResourceSetReconfigure({}) ResourceSetReconfigure('A')");
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_TRUE(b->IsEnabled());
    // The preferences list only the sets still enabled, which here is B alone.
    EXPECT_EQ((prefs->GetKeyValue<Map<Symbol, int32_t>>(ResourcePatchSet::kEnabledSetsKey)->size()), 1u);
    // A Symbol key names the set as its text does.
    Run("ResourceSetCreate('<ScriptTest>/')");
    ResourcePatchSet* named = SetNamed("<ScriptTest>/");
    ASSERT_NE(named, nullptr);
    // The resolver returns the folder's location as a Symbol, <ScriptTest>/, which is why the set
    // above has to carry exactly that name.
    Run("local id = ResourceResolveAddressToConcreteLocationID(" + Quoted(folder.Folder(), "absent.lua") +
        ") ResourceSetReconfigure({[id] = 2})");
    EXPECT_TRUE(named->IsEnabled());
    EXPECT_EQ(named->GetPriority(), 2);
}

TEST_F(LuaResource, DescriptionTablesAreReadByTheirExactKeys) {
    // Each value tests one conversion. Among the archives, the table and the boolean both become
    // the empty String, so five entries leave a set of four.
    Run("RegisterResourceDescriptionWithEngine({name = 'N', Name = 'ignored', priority = 7.9,"
        "  gameDataPriority = -2.5, descriptionPriority = 'high', version = 12, localDirIncludeBase = 1,"
        "  localDirExclude = '_dev/', gameDataArchives = {'b', 'a', 3, {}, true}, localDirIncludeOnly = {},"
        "  enableMode = {}})\n"
        "RegisterResourceDescriptionWithEngine('not a table')\n");
    // The call with a plain string registers nothing.
    ASSERT_EQ(framer->GetConfigurations().size(), 1u);
    const ResourceFramer::ResourceLocationConfiguration& c = framer->GetConfigurations()[0];
    EXPECT_STREQ(c.name.c_str(), "N");
    EXPECT_EQ(c.priority, 7);
    // Fractions are cut toward zero: -2.5 gives -2 where rounding down would give -3, and 7.9
    // gives 7.
    EXPECT_EQ(c.gameDataPriority, -2);
    // Text that is no number reads as 0.
    EXPECT_EQ(c.descriptionPriority, 0);
    EXPECT_STREQ(c.version.c_str(), "12");
    EXPECT_TRUE(c.enableMode.empty());
    EXPECT_TRUE(c.localDirIncludeBase);
    // Keys the table leaves out keep the new record's values.
    EXPECT_FALSE(c.localDirRecurse);
    EXPECT_TRUE(c.setName.empty());
    // The table gave a plain string here, and a list is read only from a table, so '_dev/' does
    // not become a single entry.
    EXPECT_TRUE(c.localDirExclude.empty());
    EXPECT_TRUE(c.localDirIncludeOnly.empty());
    // A value that is no string or number is the empty String.
    EXPECT_EQ(c.gameDataArchives, (Set<String>{String(), String("3"), String("a"), String("b")}));
}

}  // namespace luaresource_test
