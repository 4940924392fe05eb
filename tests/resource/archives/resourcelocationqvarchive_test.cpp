// Archive locations: created once per name, searched by priority beside a
// directory location, found by file name, read-only, released and replaced
// archives, the cache-mode rules, and the directory view of an archive.
#include "gameengine/resource/archives/resourcelocationqvarchive.h"

#include <gtest/gtest.h>

#include "resource/archivetest.h"

using namespace archivetest;
using containertest::Bytes;

namespace {

// Each test gets its own temporary folder, served by one directory location. Archives are written
// there as real files and mounted from streams opened through that location, so the folder is both
// a rival in searches and the parent of every mounted archive.
class ArchiveLocations : public ArchiveTest {
protected:
    void SetUp() override {
        // The base set-up goes first because it starts address interning and creates the location
        // root, and the directory location is created on top of these.
        ArchiveTest::SetUp();
        files = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Files>/"), folder.Folder(), false);
        // A fatal failure here makes gtest skip the test body, so the tests use files without
        // checking it for null.
        ASSERT_TRUE(files);
    }
    void TearDown() override {
        // The reference is dropped before the base tear-down shuts the locations down, so the
        // fixture holds none of them past that point.
        files.Clear();  // locations go with the tree
        ArchiveTest::TearDown();
    }
    void Put(const std::string& name, const Bytes& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        // The file is written through the temporary folder and not through the location, so the
        // directories are refreshed before anyone looks the new name up.
        ResourceDirectory::RefreshAll();
    }
    // An archive file in the folder, mounted as a location.
    Ptr<ResourceConcreteLocation> Mount(const char* locationName, const std::string& file,
                                        const Entries& entries, int32_t cacheMode = eArchiveCache_None) {
        // The file has to be written before the next line can open it. Mounted archives use
        // version 2; versions 1 and 0 are covered by the replacement and directory view tests.
        Put(file, Archive(entries, Version(2)));
        Ptr<DataStream> stream = files->OpenStream(Symbol(file.c_str()), kResourceStreamRead, 0);
        // ASSERT_TRUE returns without a value and so can't be used in a function that returns a
        // Ptr. A failed open is therefore only recorded and the call below still runs.
        EXPECT_TRUE(stream);
        // The result is not necessarily a new archive location: if the name is taken, it is
        // whatever location holds that name. The empty address is enough for the archive to report
        // the folder as its parent, as ReleasedAndReplacedArchives checks.
        return ResourceLocation_QVArchive::Create(Symbol(locationName), stream, cacheMode, ResourceAddress());
    }
    // Gives null for a location of another kind, so callers assert the result before using it. The
    // raw pointer holds no reference; the caller's Ptr has to outlive it.
    static ResourceLocation_QVArchive* AsArchive(const Ptr<ResourceConcreteLocation>& l) {
        return dynamic_cast<ResourceLocation_QVArchive*>(l.get());
    }

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> files;
};

TEST_F(ArchiveLocations, AnArchiveLocationAnswersFromItsArchive) {
    const Entries entries = SampleEntries();
    Ptr<ResourceConcreteLocation> location = Mount("<Game>/", "Game.qvarch2", entries);
    ResourceLocation_QVArchive* archive = AsArchive(location);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->GetFileName(), String("Game.qvarch2"));
    EXPECT_EQ(location->GetAddress().GetKind(), eResourceAddress_Archive);
    // The location can be found again by its own address, and it is the same object, not a second
    // one for the same archive.
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(location->GetAddress()).get(), location.get());

    // Not activated: the archive opens on the first lookup all the same.
    EXPECT_FALSE(location->IsActive());
    for (const auto& [name, bytes] : entries) {
        SCOPED_TRACE(name);
        const Symbol symbol(name.c_str());
        EXPECT_TRUE(location->HasResource(symbol));
        EXPECT_EQ(location->GetResourceAccess(symbol), 1);
        EXPECT_EQ(location->GetResourceName(symbol), String(name.c_str()));
        ResourceInfo info;
        EXPECT_TRUE(location->GetResourceInfo(symbol, info));
        EXPECT_EQ(info.mSize, bytes.size());
        // Read turns a null stream into "<null>", so for empty.txt the expected "" proves that a
        // stream was opened and held no bytes.
        EXPECT_EQ(Read(location->OpenStream(symbol, kResourceStreamRead, 0)),
                  std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(location->GetResourceAccess(Symbol("absent")), 0);
    EXPECT_FALSE(location->OpenStream(Symbol("absent"), kResourceStreamRead, 0));

    const String filter("*.scene");
    Set<String> names;
    // Only Intro.scene of the five sample names ends in .scene, hence a count of 1. The null
    // filter further down lets all five through.
    EXPECT_TRUE(location->GetResourceNames(names, &filter));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(String("Intro.scene")), 1u);
    Set<Symbol> symbols;
    EXPECT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), entries.size());

    location->Activate();
    EXPECT_TRUE(location->IsActive());
    location->Deactivate();
    EXPECT_FALSE(location->IsActive());
    // Deactivation doesn't close the archive to lookups: entries are still found, as they were
    // before the first activation.
    EXPECT_TRUE(location->HasResource(Symbol("clem.prop")));
}

TEST_F(ArchiveLocations, NothingCanBeWrittenIntoAnArchive) {
    Ptr<ResourceConcreteLocation> location = Mount("<Game>/", "game.qvarch2", SampleEntries());
    const Symbol held("clem.prop");
    EXPECT_FALSE(location->OpenStream(held, kResourceStreamWrite, 0));
    // Adding the read flag doesn't help: a mode that contains the write flag is refused even for
    // an entry that can be read.
    EXPECT_FALSE(location->OpenStream(held, kResourceStreamRead | kResourceStreamWrite, 0));
    EXPECT_TRUE(location->OpenStream(held, kResourceStreamRead, 0));
    EXPECT_FALSE(location->CreateStream(String("new.prop"), kResourceStreamWrite));
    EXPECT_FALSE(location->DeleteResource(held));
    EXPECT_FALSE(location->RenameResource(held, String("other.prop")));
    EXPECT_FALSE(location->SetResourceAccess(held, 3));
    EXPECT_FALSE(location->MakeResourceWritable(held));
    // The refused delete and rename must also have had no effect, so the entry is still found
    // under its old name.
    EXPECT_TRUE(location->HasResource(held));
}

TEST_F(ArchiveLocations, CreatingUnderATakenNameReturnsTheLocationThere) {
    Ptr<ResourceConcreteLocation> first = Mount("<Game>/", "one.qvarch2", {{"a", Text("1")}});
    // Counted after the first mount, so the two mounts that follow must leave the number
    // unchanged.
    const int32_t count = ResourceLocation_QVArchive::GetLocationCount();
    // The second file is written and opened, but its archive doesn't replace or join the first
    // one: "a" is still found and "b" is not.
    Ptr<ResourceConcreteLocation> again = Mount("<Game>/", "two.qvarch2", {{"b", Text("2")}});
    EXPECT_EQ(again.get(), first.get());
    EXPECT_TRUE(again->HasResource(Symbol("a")));
    EXPECT_FALSE(again->HasResource(Symbol("b")));
    // A name another kind of location holds.
    EXPECT_EQ(Mount("<Files>/", "three.qvarch2", {{"c", Text("3")}}).get(), files.get());
    EXPECT_EQ(ResourceLocation_QVArchive::GetLocationCount(), count);
}

TEST_F(ArchiveLocations, SearchedByPriorityBesideADirectoryLocation) {
    Put("shared.txt", Text("from the folder"));
    Put("loose.txt", Text("loose"));
    Ptr<ResourceConcreteLocation> archive =
        Mount("<Pack>/", "pack.qvarch2",
              {{"shared.txt", Text("from the archive")}, {"packed.txt", Text("packed")}});
    auto* game = new ResourceLogicalLocation(Symbol("<Game>"));
    // Attached to the root so that searches by bare name, which take no starting location, reach
    // the children of game.
    ResourceGetRootLocation()->AddChild(Symbol("Game"), 0, game);

    // The larger number wins: with 20 for the archive and 10 for the folder, shared.txt is read
    // from the archive; with 10 and 20 it is read from the folder.
    const struct {
        int32_t mArchivePriority;
        int32_t mFolderPriority;
        const char* mShared;
    } cases[] = {{20, 10, "from the archive"}, {10, 20, "from the folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mShared);
        // Both locations are added again on each pass, so the children with the previous pass's
        // priorities have to go first.
        game->ClearChildren();
        game->AddChild(Symbol("pack"), c.mArchivePriority, archive.get());
        game->AddChild(Symbol("files"), c.mFolderPriority, files.get());
        game->Activate();
        EXPECT_TRUE(archive->IsActive());

        Ptr<ResourceConcreteLocation> holder = ResourceFindConcreteLocation(Symbol("shared.txt"));
        ASSERT_TRUE(holder);
        EXPECT_EQ(Read(holder->OpenStream(Symbol("shared.txt"), kResourceStreamRead, 0)), c.mShared);
        // Priority only decides between holders of the same name. A name held in one place is
        // found there in both passes, even when that place ranks lower.
        EXPECT_EQ(ResourceFindConcreteLocation(Symbol("packed.txt")).get(), archive.get());
        EXPECT_EQ(ResourceFindConcreteLocation(Symbol("loose.txt")).get(), files.get());

        // A search address resolves into the archive or the folder.
        const ResourceAddress resolved = ResourceAddress("packed.txt").Resolve();
        EXPECT_EQ(resolved, archive->GetAddress().MakeChild(Symbol("packed.txt")));

        Set<String> all;
        ResourceLogicalLocation::GetResourceNamesAll(all, nullptr);
        // The set merges both holders, so shared.txt appears once. pack.qvarch2 is listed too,
        // because the archive is itself an ordinary file in the folder.
        for (const char* name : {"shared.txt", "packed.txt", "loose.txt", "pack.qvarch2"})
            EXPECT_EQ(all.count(String(name)), 1u) << name;
    }
}

TEST_F(ArchiveLocations, FindByFileNameCountsLetterCase) {
    Ptr<ResourceConcreteLocation> upper = Mount("<Upper>/", "Data.qvarch2", {{"a", Text("1")}});
    Ptr<ResourceConcreteLocation> lower = Mount("<Other>/", "other.qvarch2", {{"b", Text("2")}});
    EXPECT_EQ(ResourceLocation_QVArchive::FindByFileName(String("Data.qvarch2")).get(), upper.get());
    // File names are matched exactly, unlike entry lookups by Symbol, where "music.bank" finds
    // "Music.Bank" in the directory view test.
    EXPECT_FALSE(ResourceLocation_QVArchive::FindByFileName(String("data.qvarch2")));
    EXPECT_FALSE(ResourceLocation_QVArchive::FindByFileName(String("DATA.QVARCH2")));
    EXPECT_EQ(ResourceLocation_QVArchive::FindByFileName(String("other.qvarch2")).get(), lower.get());

    Set<String> names;
    ResourceLocation_QVArchive::GetFileNames(names, String("D*"));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(String("Data.qvarch2")), 1u);
    // Emptied so that the count of 2 comes from the second call alone.
    names.clear();
    ResourceLocation_QVArchive::GetFileNames(names, String("*.qvarch2"));
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(ArchiveLocations, ReleasedAndReplacedArchives) {
    Ptr<ResourceConcreteLocation> location = Mount("<Game>/", "game.qvarch2", {{"old.txt", Text("old")}});
    // This reference is kept across the release below, to tell the location letting go of its
    // archive from the archive itself being destroyed.
    Ptr<QVArchive2> archive = ResourceLocation_QVArchive::GetArchive(location.get());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetParentAddress(), files->GetAddress());
    EXPECT_FALSE(ResourceLocation_QVArchive::GetArchive(files.get()));

    // Archives held elsewhere are left alone.
    ResourceLocation_QVArchive::ReleaseArchivesIn(ResourceAddress("/elsewhere/", eResourceAddress_File));
    EXPECT_TRUE(ResourceLocation_QVArchive::GetArchive(location.get()));
    // The match is on the archive's parent address, which is the folder's. The location survives
    // and from here on answers as if empty: nothing found, a null stream, an empty name, and false
    // when asked for names.
    ResourceLocation_QVArchive::ReleaseArchivesIn(files->GetAddress());
    EXPECT_FALSE(ResourceLocation_QVArchive::GetArchive(location.get()));
    EXPECT_FALSE(location->HasResource(Symbol("old.txt")));
    EXPECT_FALSE(location->OpenStream(Symbol("old.txt"), kResourceStreamRead, 0));
    EXPECT_EQ(location->GetResourceName(Symbol("old.txt")), String());
    Set<String> names;
    EXPECT_FALSE(location->GetResourceNames(names, nullptr));
    // The archive object lives on for whoever still holds it.
    EXPECT_TRUE(archive->HasResource(Symbol("old.txt")));

    Put("new.qvarch2", Archive({{"new.txt", Text("new")}}, Version(1)));
    Ptr<QVArchive2> replaced = ResourceLocation_QVArchive::ReplaceArchive(
        location.get(), files->OpenStream(Symbol("new.qvarch2"), kResourceStreamRead, 0), ResourceAddress());
    ASSERT_TRUE(replaced);
    // The location takes its address from the archive it holds, so code that keeps a location's
    // address should read it again after a replacement.
    EXPECT_EQ(location->GetAddress(), replaced->GetAddress());
    EXPECT_EQ(Read(location->OpenStream(Symbol("new.txt"), kResourceStreamRead, 0)), "new");
    EXPECT_FALSE(location->HasResource(Symbol("old.txt")));
    EXPECT_FALSE(
        ResourceLocation_QVArchive::ReplaceArchive(files.get(), Ptr<DataStream>(), ResourceAddress()));

    ResourceLocation_QVArchive::ReleaseArchive(location.get());
    EXPECT_FALSE(location->HasResource(Symbol("new.txt")));
}

// The cache mode is applied on activation, withdrawn on deactivation, and
// changed by SetCacheMode only as its rules allow.
TEST_F(ArchiveLocations, CacheModeRules) {
    enum Step { eActivate, eDeactivate, eSet, eRelease };
    struct Action {
        Step mStep;
        // Rows such as {eActivate} leave this at 0; the value is read only for eSet.
        int32_t mMode = 0;  // for eSet
    };
    // Once a mode is applied, the rows accept two changes: 2 to 1, and a withdrawal by -1. Raising
    // 0 to 1 or 1 to 2 leaves the old mode in force. While nothing is applied, a new mode is taken
    // as given, and takes effect at once if there is an archive.
    const struct {
        const char* mLabel;
        int32_t mCreatedWith;
        std::vector<Action> mActions;
        // The stored mode and whether it is in force are checked separately, since they can
        // differ: after a release, setting 0 stores 0 but applies nothing.
        int32_t mMode;
        bool mbApplied;
    } cases[] = {
        {"created with 0, not yet active", 0, {}, 0, false},
        {"0 is applied on activation", 0, {{eActivate}}, 0, true},
        {"withdrawn on deactivation", 0, {{eActivate}, {eDeactivate}}, 0, false},
        {"applied again on the next activation", 0, {{eActivate}, {eDeactivate}, {eActivate}}, 0, true},
        {"-1 applies nothing", -1, {{eActivate}}, -1, false},
        {"not applied: a new mode is applied at once", -1, {{eSet, 2}}, 2, true},
        {"not applied: -1 is stored", 1, {{eSet, -1}}, -1, false},
        {"2 to 1 makes the caching synchronous", 2, {{eActivate}, {eSet, 1}}, 1, true},
        {"1 to 2 is ignored", 1, {{eActivate}, {eSet, 2}}, 1, true},
        {"0 to 1 is ignored", 0, {{eActivate}, {eSet, 1}}, 0, true},
        {"applied, then -1 withdraws it", 2, {{eActivate}, {eSet, -1}}, -1, false},
        {"withdrawn, then set again", 0, {{eActivate}, {eSet, -1}, {eSet, 1}}, 1, true},
        {"no archive: the mode is only stored", -1, {{eRelease}, {eSet, 0}}, 0, false},
        {"no archive: activation applies nothing", 0, {{eRelease}, {eActivate}}, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // Each row needs a fresh name, because creating under a taken one would return an earlier
        // row's location with its old mode. The increment happens here, so the first row pairs
        // "<Cache0>/" with cache1.qvarch2.
        const std::string name = "<Cache" + std::to_string(n++) + ">/";
        Ptr<ResourceConcreteLocation> location =
            Mount(name.c_str(), "cache" + std::to_string(n) + ".qvarch2", SampleEntries(), c.mCreatedWith);
        ResourceLocation_QVArchive* archive = AsArchive(location);
        ASSERT_NE(archive, nullptr);
        for (const Action& a : c.mActions) {
            switch (a.mStep) {
                case eActivate:
                    location->Activate();
                    break;
                case eDeactivate:
                    location->Deactivate();
                    break;
                case eSet:
                    location->SetCacheMode(a.mMode);
                    break;
                case eRelease:
                    ResourceLocation_QVArchive::ReleaseArchive(location.get());
                    break;
            }
        }
        EXPECT_EQ(archive->GetCacheMode(), c.mMode);
        EXPECT_EQ(archive->IsCacheModeApplied(), c.mbApplied);
        // No disk copy is waiting for these archives.
        EXPECT_FALSE(location->IsCacheBusy());
    }
}

TEST_F(ArchiveLocations, ADirectoryViewOfAnArchive) {
    const Entries entries = SampleEntries();
    Put("view.qvarch2", Archive(entries, Version(0)));
    Ptr<QVArchive2> archive = QVArchive2::Create(
        files->OpenStream(Symbol("view.qvarch2"), kResourceStreamRead, 0), ResourceAddress());
    // The view is built directly on the archive, with no location involved. Its address comes from
    // the path passed in and is of the file kind, not the archive kind.
    Ptr<ResourceDirectory_QVArchive> view(new ResourceDirectory_QVArchive(String("/view/"), archive));
    EXPECT_EQ(view->GetAddress(), ResourceAddress("/view/", eResourceAddress_File));

    Set<String> names;
    EXPECT_TRUE(view->GetResourceNames(names, nullptr));
    EXPECT_EQ(names.size(), entries.size());
    Set<String> folders;
    // True means the listing worked, not that something was found: an archive has no folders, so
    // the set stays empty.
    EXPECT_TRUE(view->GetSubdirectoryNames(folders, nullptr));
    EXPECT_TRUE(folders.empty());

    String name;
    EXPECT_TRUE(view->HasResource(Symbol("music.bank"), &name));
    // The lookup ignores letter case, but the name handed back has the spelling stored in the
    // archive.
    EXPECT_EQ(name, String("Music.Bank"));
    EXPECT_FALSE(view->HasResource(Symbol("absent"), &name));
    EXPECT_TRUE(view->HasResourceSymbol(Symbol("Intro.scene")));
    EXPECT_EQ(view->GetResourceAccess(Symbol("Intro.scene")), 1);
    EXPECT_EQ(view->GetResourceAccess(Symbol("absent")), 0);
    EXPECT_EQ(view->GetResourceName(Symbol("z_last.dlog")), String("z_last.dlog"));
    ResourceInfo info;
    EXPECT_TRUE(view->GetResourceInfo(Symbol("clem.prop"), info));
    // Index 1 is clem.prop in the order SampleEntries lists them, whatever order the builder wrote
    // them in. Reordering the samples would break this line.
    EXPECT_EQ(info.mSize, entries[1].second.size());
    EXPECT_EQ(Read(view->OpenStream(Symbol("z_last.dlog"), kResourceStreamRead, 0)), "last");

    // The view is as read-only as an archive location: each changing call reports false, including
    // the one that would delete everything.
    EXPECT_FALSE(view->SetResourceAccess(Symbol("clem.prop"), 3));
    EXPECT_FALSE(view->DeleteResource(Symbol("clem.prop")));
    EXPECT_FALSE(view->RenameResource(Symbol("clem.prop"), String("x")));
    EXPECT_FALSE(view->CreateStream(String("x"), kResourceStreamWrite));
    EXPECT_FALSE(view->DeleteAllResources());
}

}  // namespace
