// The start-up assembly: which descriptions run and in what order, mount
// points, a description with only its name, archive cache modes, failed
// descriptions and their retry, assemblies that keep no folders or have no
// state, folder names that Lua text or patterns would break, downloaded
// folders, pending sets, and the library's messages through Print.
#include <gtest/gtest.h>

#include <filesystem>

#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "script/framertest.h"

namespace resourceframer_test {

// A description that sets only its name.
std::string OnlyName(const std::string& name) {
    // The name is pasted into a single-quoted Lua literal, so it must hold no single quote,
    // backslash or line break. Folder names with such characters reach a description through
    // _currentDirectory instead.
    return "RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration('" + name + "'))\n";
}

// Folds only ASCII letters and leaves other bytes as they are. Expected texts need it because
// _currentDirectory and localDir hold the folder in lower case, while _currentFile keeps the case
// of the file name.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

using ResourceFramerTest = FramerTest;

// Each description appends its letter to the Lua global order, so the final string shows both
// which files ran and in what sequence, across folders.
TEST_F(ResourceFramerTest, DescriptionsRunInByteOrderAndFoldersTakeMountPointsInTurn) {
    restest::TempFolder first, second, plain;
    WriteDescription(first, "_resa.lua", "order = (order or '') .. 'a'");
    WriteDescription(first, "_resB.lua", "order = (order or '') .. 'B'");
    // The upper-case extension keeps this file from running: were it accepted, its U would stand
    // between B and Z in the result.
    WriteDescription(first, "_resUpper.LUA", "order = (order or '') .. 'U'");
    // Has the prefix of a description but not its extension, so it must be passed over.
    first.Write("_res_notes.txt", "not a script");
    WriteDescription(second, "_resZ.lua", "order = (order or '') .. 'Z'");
    plain.Write("data.txt", "no descriptions here");
    const Ptr<ResourceDirectory> a = AddFolder(first), b = AddFolder(second), c = AddFolder(plain);

    // The first argument keeps the framer's folders for the next assembly. With false they are
    // dropped afterwards, and a later assembly sees only what has been added since.
    ASSERT_TRUE(framer->AssembleResources(true, true));
    // Byte order: upper-case letters come before lower-case ones.
    EXPECT_EQ(Run1("return order"), "BZa");
    EXPECT_TRUE(framer->GetFailedDescriptions().empty());
    // Three folders were added, but the one without descriptions takes no number, so the counter
    // stops at 2 and mount point 2 does not exist.
    EXPECT_EQ(framer->GetMountCounter(), 2);
    Ptr<ResourceConcreteLocation> zero = ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint0>/"));
    Ptr<ResourceConcreteLocation> one = ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint1>/"));
    ASSERT_TRUE(zero && one);
    // In the order the framer holds its folders, which is by identity.
    const bool aFirst = a.get() < b.get();
    // Which folder gets number 0 depends on where the two objects lie in memory and can differ
    // between runs, so the expectation is worked out from the pointers and not from the order of
    // the AddFolder calls.
    EXPECT_EQ(zero->GetAddress(), (aFirst ? a : b)->GetAddress());
    EXPECT_EQ(one->GetAddress(), (aFirst ? b : a)->GetAddress());
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint2>/")));

    // Kept folders are scanned again and mounted under new numbers.
    ASSERT_TRUE(framer->AssembleResources(true, true));
    // The Lua state lives on between assemblies, so order grows instead of starting over. Mount
    // numbers are not reused either: the second pass takes 2 and 3, which leaves the counter at 4.
    EXPECT_EQ(Run1("return order"), "BZaBZa");
    EXPECT_EQ(framer->GetMountCounter(), 4);
}

TEST_F(ResourceFramerTest, OneFileNameInTwoFoldersRunsOnce) {
    restest::TempFolder first, second;
    WriteDescription(first, "_resSame.lua", "count = (count or 0) + 1");
    WriteDescription(second, "_resSame.lua", "count = (count or 0) + 1");
    AddFolder(first);
    AddFolder(second);
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_EQ(Run1("return count"), "1");
    // Dropping the second file of the same name does not drop its folder, which still takes a
    // mount point.
    EXPECT_EQ(framer->GetMountCounter(), 2);
}

TEST_F(ResourceFramerTest, ADescriptionWithOnlyItsNameMapsItsFolderIntoItsLogicalLocation) {
    restest::TempFolder data;
    WriteDescription(data, "_resExtras.lua", OnlyName("Extras"));
    data.Write("thing.txt", "a thing");
    const Ptr<ResourceDirectory> directory = AddFolder(data);
    ASSERT_TRUE(framer->AssembleResources(false, true));

    ResourceLogicalLocation* logical = ResourceLogicalLocation::Find(Symbol("<Extras>"));
    ASSERT_NE(logical, nullptr);
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Extras>/"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->GetAddress(), directory->GetAddress());

    // One name yields two sets: the main one carries the bootable flag but no mappings, while the
    // game data set is enabled and maps the folder into the logical location.
    ResourcePatchSet* main = SetNamed("Extras");
    ResourcePatchSet* gameData = SetNamed("Extras Game Data");
    ASSERT_TRUE(main && gameData);
    EXPECT_EQ(main->GetFlags(),
              uint32_t(ResourcePatchSet::eResourceSetDynamic | ResourcePatchSet::eResourceSetBootable));
    EXPECT_EQ(gameData->GetFlags(), uint32_t(ResourcePatchSet::eResourceSetEnabled));
    EXPECT_TRUE(main->GetMappings().IsEmpty());
    ASSERT_EQ(gameData->GetMappings().GetSize(), 1);
    EXPECT_EQ(gameData->GetMappings()[0],
              (ResourcePatchSet::SetData{Symbol("<Extras>/"), Symbol("<Extras>")}));
    const std::string folderText = Lower(data.Folder().c_str());
    EXPECT_EQ(gameData->GetDescription().c_str(), folderText);
    EXPECT_EQ(main->GetDescription().c_str(), folderText);

    // Reachable through <Extras>, not from the root: the main set is off.
    EXPECT_EQ(logical->LocateConcrete(Symbol("thing.txt")).get(), folder.get());
    // The same file that the logical location has just found must stay hidden from a search that
    // starts at the root.
    EXPECT_FALSE(ResourceFindConcreteLocation(Symbol("thing.txt")));

    // The description gave nothing but the name, so the values below are the library's defaults.
    // Several are built from the name: Extras gives the set Extras, the location <Extras> and the
    // set Extras Game Data.
    ASSERT_EQ(framer->GetConfigurations().size(), 1u);
    const ResourceFramer::ResourceLocationConfiguration& c = framer->GetConfigurations()[0];
    EXPECT_STREQ(c.name.c_str(), "Extras");
    EXPECT_STREQ(c.setName.c_str(), "Extras");
    EXPECT_STREQ(c.logicalName.c_str(), "<Extras>");
    EXPECT_TRUE(c.logicalDestination.empty());
    EXPECT_STREQ(c.enableMode.c_str(), "bootable");
    EXPECT_STREQ(c.version.c_str(), "trunk");
    EXPECT_STREQ(c.gameDataName.c_str(), "Extras Game Data");
    EXPECT_STREQ(c.gameDataEnableMode.c_str(), "constant");
    EXPECT_STREQ(c.localDir.c_str(), folderText.c_str());
    EXPECT_TRUE(c.localDirIncludeBase && c.localDirRecurse);
    // The default exclusion is a single folder, _dev/, even when the description asks for none.
    EXPECT_EQ(c.localDirExclude, Set<String>{String("_dev/")});
    EXPECT_TRUE(c.localDirIncludeOnly.empty() && c.gameDataArchives.empty());
}

TEST_F(ResourceFramerTest, ArchiveCacheModesFollowTheArchiveNames) {
    restest::TempFolder data;
    // The first four archives are placed in the description's own folder. The last has no folder
    // before its name, so it cannot be resolved to a location. No archive file is written to disk:
    // the modes come from the names alone.
    WriteDescription(
        data, "_resArch.lua",
        "local s = CreateResourceLocationConfiguration('Arch')\n"
        "s.gameDataArchives = { _currentDirectory .. 'Voice_DISC.qvarch2',\n"
        "  _currentDirectory .. 'music_sync_mem.qvarch2', _currentDirectory .. 'plain.qvarch2',\n"
        "  _currentDirectory .. 'Patch_Sync.qvarch2', 'nowhere.qvarch2' }\n"
        "RegisterResourceLocationConfiguration(s)\n");
    AddFolder(data);
    // Wraps the engine function to record its arguments and then passes the call on, so the
    // locations are still created. It has to be in place before the assembly, which is when the
    // library makes the calls.
    Run("modes, ids = {}, {}\n"
        "local create = ResourceCreateConcreteArchiveLocation\n"
        "function ResourceCreateConcreteArchiveLocation(id, name, location, mode)\n"
        "  modes[#modes + 1] = name .. '=' .. mode\n"
        "  ids[#ids + 1] = tostring(id)\n"
        "  return create(id, name, location, mode)\n"
        "end\n");
    ASSERT_TRUE(framer->AssembleResources(false, true));
    // The endings are matched without regard to case: _DISC gives none and _Sync gives hddsync. In
    // music_sync_mem the final _mem decides, not the _sync before it, and a name with no such
    // ending gets hdd.
    EXPECT_EQ(
        Run1("return table.concat(modes, ' ')"),
        "Voice_DISC.qvarch2=none music_sync_mem.qvarch2=mem plain.qvarch2=hdd Patch_Sync.qvarch2=hddsync");
    // The identifier is the folder location's name, the archive's and "/";
    // the folder location found is the newest over the folder, "<Arch>/".
    const std::string expected =
        std::string("symbol: \"") + Symbol("<Arch>/Voice_DISC.qvarch2/").AsDebugString() + "\"";
    EXPECT_EQ(Run1("return ids[1]"), expected);
    ResourcePatchSet* gameData = SetNamed("Arch Game Data");
    ASSERT_TRUE(gameData);
    // The folder first, then the four archives; the unresolved one is skipped.
    EXPECT_EQ(gameData->GetMappings().GetSize(), 5);
}

TEST_F(ResourceFramerTest, AFailedDescriptionIsKeptAndRunsAgainOnceFixed) {
    restest::TempFolder data;
    // The doubled equals sign is a syntax error, so the chunk fails to load and none of it runs.
    WriteDescription(data, "_resFixed.lua", "local s = = CreateResourceLocationConfiguration('Fixed')");
    AddFolder(data);
    // A description that fails does not make the assembly fail: the call still returns true, and
    // the path goes on the failed list.
    ASSERT_TRUE(framer->AssembleResources(false, true));
    ASSERT_EQ(framer->GetFailedDescriptions().size(), 1u);
    const std::string path = std::string(data.Folder().c_str()) + "_resFixed.lua";
    EXPECT_EQ(framer->GetFailedDescriptions().front().c_str(), path);
    EXPECT_FALSE(SetNamed("Fixed Game Data"));

    WriteDescription(data, "_resFixed.lua", OnlyName("Fixed"));
    // The retry reads the file again, so it picks up the text just written. It also enables the
    // new set without another full assembly.
    framer->RetryFailedDescriptions();
    EXPECT_TRUE(framer->GetFailedDescriptions().empty());
    ASSERT_TRUE(SetNamed("Fixed Game Data"));
    EXPECT_TRUE(SetNamed("Fixed Game Data")->IsEnabled());
    // Exactly one child shows that the failed run left nothing behind and that the retry mapped
    // the folder once.
    EXPECT_EQ(ChildCount("<Fixed>"), 1);
}

TEST_F(ResourceFramerTest, WithoutKeptFoldersTheNextAssemblyStillRunsTheLibrary) {
    restest::TempFolder data;
    WriteDescription(data, "_resOnce.lua", "runs = (runs or 0) + 1\n" + OnlyName("Once"));
    AddFolder(data);
    ASSERT_TRUE(framer->AssembleResources(false, true));
    // Passing false has emptied the folder list, so the next assembly has no descriptions to run.
    EXPECT_EQ(framer->GetDirectoryCount(), 0);
    // The wrapper counts names with pairs, since the length operator would miss entries stored
    // under non-integer keys. The Stale entry is planted by hand to show whether the next assembly
    // clears the registry.
    Run("reconfigures = {}\n"
        "local reconfigure = ResourceSetReconfigure\n"
        "function ResourceSetReconfigure(names)\n"
        "  local n = 0 for _ in pairs(names) do n = n + 1 end\n"
        "  reconfigures[#reconfigures + 1] = n\n"
        "  return reconfigure(names)\n"
        "end\n"
        "_resourceRegistry.Stale = CreateResourceLocationConfiguration('Stale')\n");
    // Taken before the second assembly, so the comparison at the end shows that it neither made
    // nor removed sets.
    const int32_t sets = ResourcePatchSet::GetCount();
    ASSERT_TRUE(framer->AssembleResources(false, true));
    // The library ran again (its registry emptied) and reconfigured nothing.
    EXPECT_EQ(Run("return runs, table.concat(reconfigures, ','), _resourceRegistry.Stale"),
              (std::vector<std::string>{"1", "0", "nil"}));
    // The second assembly had no folder to mount, so the counter stays at the 1 left by the first.
    EXPECT_EQ(framer->GetMountCounter(), 1);
    EXPECT_EQ(ResourcePatchSet::GetCount(), sets);
}

TEST_F(ResourceFramerTest, FolderNamesWithQuotesLineBreaksAndPatternCharactersMapCorrectly) {
    restest::TempFolder root;
    // Pasted into Lua source, the quote could end a string literal early and the line break would
    // make it invalid.
    const std::string quoted = "we\"ird\nname";
    // The characters - + ( ) [ ] % have special meanings in Lua patterns, so using this name as a
    // pattern would not match the name itself.
    const std::string patterned = "Data-1+(x)[y]%z";
    for (const std::string& name : {quoted, patterned})
        std::filesystem::create_directories(root.File(name));
    restest::TempFolder scratch;  // unused: only the two sub-folders are handed in
    const auto write = [&](const std::string& folder, const std::string& setName) {
        // Records the folder and file name exactly as the description receives them, before
        // registering the set. The seen table is shared by both descriptions, hence the guarded
        // creation.
        const std::vector<uint8_t> bytes = scripttest::Encipher(
            "seen = seen or {}\nseen[#seen + 1] = _currentDirectory .. '|' .. _currentFile\n" +
                OnlyName(setName),
            ScriptFileForm::eForm_Source);
        root.Write(folder + "/_res" + setName + ".lua", std::string(bytes.begin(), bytes.end()));
        root.Write(folder + "/" + setName + ".txt", setName);
    };
    write(quoted, "Quoted");
    write(patterned, "Patterned");
    ResourceDirectory::RefreshAll();
    // The folder added first runs second: _resPatterned.lua sorts before _resQuoted.lua, so
    // seen[1] comes from the patterned folder. Both paths get a closing slash here because File
    // returns them without one.
    AddFolder(String((root.File(quoted) + "/").c_str()));
    AddFolder(String((root.File(patterned) + "/").c_str()));
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_TRUE(framer->GetFailedDescriptions().empty());

    // The names reached the descriptions whole, as data.
    EXPECT_EQ(Run("return seen[1], seen[2]"),
              (std::vector<std::string>{Lower(root.File(patterned)) + "/|_resPatterned.lua",
                                        Lower(root.File(quoted)) + "/|_resQuoted.lua"}));
    for (const char* setName : {"Quoted", "Patterned"}) {
        const std::string logical = std::string("<") + setName + ">";
        Ptr<ResourceConcreteLocation> folder =
            ResourceConcreteLocation::Find(Symbol((logical + "/").c_str()));
        ASSERT_TRUE(folder) << setName;
        ResourcePatchSet* gameData = SetNamed((std::string(setName) + " Game Data").c_str());
        ASSERT_TRUE(gameData && gameData->IsEnabled()) << setName;
        EXPECT_EQ(gameData->GetMappings()[0],
                  (ResourcePatchSet::SetData{Symbol((logical + "/").c_str()), Symbol(logical.c_str())}));
        ResourceLogicalLocation* l = ResourceLogicalLocation::Find(Symbol(logical.c_str()));
        ASSERT_NE(l, nullptr);
        // Each logical location must find the text file of its own folder, which proves that the
        // mapping leads to the real directory and not merely to an entry with the right name.
        EXPECT_EQ(l->LocateConcrete(Symbol((std::string(setName) + ".txt").c_str())).get(), folder.get());
    }
}

TEST_F(ResourceFramerTest, AnAssemblyWithoutAStateRunsOnATemporaryOne) {
    restest::TempFolder data;
    WriteDescription(data, "_resTemp.lua", OnlyName("Temp"));
    AddFolder(data);
    // The folder is added first, then the state goes away, so the assembly starts with work to do
    // and no Lua state to do it in.
    ScriptManager::Shutdown();
    ASSERT_FALSE(ScriptManager::IsInitialized());
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_FALSE(ScriptManager::IsInitialized());
    // The sets belong to the engine and not to the Lua state, so they outlast the temporary one
    // and can be checked without any state.
    ASSERT_TRUE(SetNamed("Temp Game Data"));
    EXPECT_TRUE(SetNamed("Temp Game Data")->IsEnabled());
    // Retrying makes no state.
    framer->RetryFailedDescriptions();
    EXPECT_FALSE(ScriptManager::IsInitialized());
    ScriptManager::StateInitialize(false, false);
    // L still points at the state shut down above, so it must be set to the new one before
    // anything runs Lua through it again.
    L = ScriptManager::GetState();
}

TEST_F(ResourceFramerTest, DownloadedDescriptionsRunOnlyVerifiedAndOnlyAsText) {
    restest::TempFolder installed, downloaded;
    // Both folders hold a file of this name, and from records which copy ran.
    WriteDescription(installed, "_resShared.lua", "from = 'installed'");
    WriteDescription(downloaded, "_resShared.lua", "from = 'downloaded'");
    WriteDescription(downloaded, "_resDl.lua", OnlyName("Dl"));
    // A compiled chunk inside the downloaded folder. Its global compiledRan must stay nil in both
    // assemblies, before and after the folder is verified.
    const std::vector<uint8_t> compiled =
        scripttest::Encipher(scripttest::Compile("compiledRan = true"), ScriptFileForm::eForm_Compiled);
    downloaded.Write("_resDlc.lua", std::string(compiled.begin(), compiled.end()));
    ResourceDirectory::RefreshAll();
    AddFolder(installed);
    const Ptr<ResourceDirectory> dl = AddFolder(downloaded, ResourceFramer::eOrigin_Download);
    EXPECT_EQ(framer->GetKnownOrigin(*dl), ResourceFramer::eOrigin_Download);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(framer->AssembleResources(false, true));
    const std::string log = testing::internal::GetCapturedStderr();
    // Skipped, with one line; the same-named installed description ran.
    EXPECT_EQ(Run("return from, compiledRan"), (std::vector<std::string>{"installed", "nil"}));
    EXPECT_FALSE(SetNamed("Dl Game Data"));
    EXPECT_NE(log.find("not verified"), std::string::npos);
    // The first and last match are at the same place, so the message appears exactly once,
    // although the folder holds three descriptions.
    EXPECT_EQ(log.find("not verified"), log.rfind("not verified"));
    // The unverified folder has its descriptions skipped but still takes a mount point, hence 2
    // and not 1.
    EXPECT_EQ(framer->GetMountCounter(), 2);

    // The assembly above was told not to keep its folders, so the download has to be added again.
    // The installed folder is not, which leaves the downloaded _resShared.lua as the only one to
    // run.
    framer->AddDirectory(dl, ResourceFramer::eOrigin_Download);
    framer->SetDescriptionsVerified(dl.get(), true);
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_EQ(Run("return from, compiledRan"), (std::vector<std::string>{"downloaded", "nil"}));
    // Being verified lets the text descriptions run but not the compiled one, which ends up on the
    // failed list.
    ASSERT_EQ(framer->GetFailedDescriptions().size(), 1u);
    EXPECT_EQ(framer->GetFailedDescriptions().front().c_str(),
              std::string(downloaded.Folder().c_str()) + "_resDlc.lua");
    ASSERT_TRUE(SetNamed("Dl Game Data"));
    // Its folder location takes no compiled scripts either.
    Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol("<Dl>/"));
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->HoldsInstalledContent());
}

TEST_F(ResourceFramerTest, PendingSetsAreEnabledOnceTheirLocationsExist) {
    restest::TempFolder data;
    auto* waiting = new ResourcePatchSet();
    waiting->SetName(Symbol("Waiting"));
    waiting->AddMapping(Symbol("<Later>/"), Symbol("<Later>"));
    // The location <Later>/ does not exist yet, so enabling fails and the set is left pending.
    ASSERT_FALSE(waiting->Enable(true, false));
    // A pending set that cloud sync marks for destruction while the library
    // reconfigures is gone before the pending sets are enabled.
    auto* doomed = new ResourcePatchSet();
    doomed->SetName(Symbol("Doomed"));
    doomed->AddMapping(Symbol("<Never>/"), Symbol("<Later>"));
    ASSERT_FALSE(doomed->Enable(true, false));
    // Has to be static: the callback below is a lambda without captures, which can name a static
    // local but not an ordinary one.
    static ResourcePatchSet* sDoomed;
    sDoomed = doomed;
    static constexpr ResourceSetCloudSync kCloud{[] {
                                                     // Clearing the pointer after the first call keeps a
                                                     // repeated callback from touching a set that may
                                                     // already be gone.
                                                     if (sDoomed) sDoomed->MarkForDestroy();
                                                     sDoomed = nullptr;
                                                 },
                                                 [] {}, [] { return false; }};
    // The table is static as well, so the address handed over here stays valid after the test body
    // ends.
    ResourcePatchSet::SetCloudSync(&kCloud);

    // Creates the logical and the concrete location that the waiting set maps, which is all it
    // lacks to be enabled.
    WriteDescription(data, "_resLater.lua",
                     "ResourceCreateLogicalLocation('<Later>')\n"
                     "ResourceCreateConcreteDirectoryLocation('<Later>/', _currentDirectory)\n" +
                         OnlyName("Trigger"));
    AddFolder(data);
    ASSERT_EQ(ResourcePatchSet::GetPendingCount(), 2);
    ASSERT_TRUE(framer->AssembleResources(false, true));
    EXPECT_TRUE(waiting->IsEnabled());
    EXPECT_FALSE(SetNamed("Doomed"));
    // Two sets were pending: one is now enabled and the other destroyed. No description creates
    // <Never>/, so had the second set survived, it would still be waiting.
    EXPECT_EQ(ResourcePatchSet::GetPendingCount(), 0);
}

TEST_F(ResourceFramerTest, TheLibrarysMessagesReachPrint) {
    restest::TempFolder data;
    // The empty name gives the first message. The second Dup has the same priority 0 as the first
    // and is refused, which gives the next two. The third has priority 2 and registers without a
    // message, and the last call gives the legacy warning.
    WriteDescription(data, "_resMsg.lua",
                     "CreateResourceLocationConfiguration('')\n"
                     "local a = CreateResourceLocationConfiguration('Dup')\n"
                     "RegisterResourceLocationConfiguration(a)\n"
                     "local b = CreateResourceLocationConfiguration('Dup')\n"
                     "b.localDir = 'elsewhere/'\n"
                     "RegisterResourceLocationConfiguration(b)\n"
                     "local c = CreateResourceLocationConfiguration('Dup')\n"
                     "c.descriptionPriority = 2\n"
                     "RegisterResourceLocationConfiguration(c)\n"
                     "RegisterDescriptionWithResourceAssembler(c)\n");
    AddFolder(data);
    RecordPrint();
    ASSERT_TRUE(framer->AssembleResources(true, true));
    const std::string where = Lower(data.Folder().c_str()) + "_resMsg.lua";
    const std::string folder = Lower(data.Folder().c_str());
    // The third message says "higher priority 0" although both are 0: on a tie the configuration
    // already registered stays.
    EXPECT_EQ(Prints(), (std::vector<std::string>{
                            "cannot create set descriptions, missing name",
                            "Cannot register location configuration Dup from " + where + " at priority 0",
                            "The existing resource location configuration from " + folder +
                                " is registered at higher priority 0",
                            "Using legacy description file '" + where +
                                "'. Please remove and update _Project directory",
                        }));
    EXPECT_TRUE(SetNamed("Dup Game Data"));

    // Again with the folder kept: its location exists already.
    RecordPrint();
    ASSERT_TRUE(framer->AssembleResources(false, true));
    const std::vector<std::string> again = Prints();
    // The four messages of the first run come again and the one about the existing location
    // follows. A total of 5 and not 9 also shows that RecordPrint started a new list.
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[4], "Attempting to create concrete location <Dup>/ from directory " + folder +
                            " but it already has been defined.  Ignoring this assignment. Please fix!");
    // The engine's own Print shows nothing and answers nothing.
    Run("Print = nil");
    // A new state brings back the engine's own Print in place of the recording one.
    ScriptManager::StateInitialize(false, false);
    L = ScriptManager::GetState();
    // With '#', select counts the values passed to it, so 0 means that Print returned nothing at
    // all, which a returned nil would not give.
    EXPECT_EQ(Run1("return select('#', Print('a', 1, nil))"), "0");
}

}  // namespace resourceframer_test
