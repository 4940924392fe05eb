// The resource script functions of archives and injected folders (cache
// modes and the disk cache's service, the wait for caching, activity and
// the archive listing, folders joined by origin) and of resource sets
// (listing with filters, destroying, switching, asking where a set finds a
// resource, the default location).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "resource/archivetest.h"
#include "script/framertest.h"
#include "script/scriptresourcetest.h"

namespace luaresourcelocations_test {

// Holds two archives with the same entries behind locations that a script creates. The tests
// change the caching of one and leave the other alone, so that an effect reaching the wrong
// archive shows up.
class ArchiveFunctions : public FramerTest {
protected:
    void SetUp() override {
        FramerTest::SetUp();
        // The callback queues and the disk cache have to stand before the script below creates the
        // archive locations. TearDown takes them down in the opposite order.
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        ASSERT_TRUE(ContainerDiskCache::Initialize(cacheFolder.Folder()));
        for (const char* file : {"cached.qvarch2", "idle.qvarch2"}) {
            const archivetest::Bytes bytes =
                archivetest::Archive(archivetest::SampleEntries(), archivetest::Version(2));
            // WriteFile also refreshes the resource directories, so the new file is known by the
            // time the script names it.
            WriteFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
        // Run hands a script error back as text instead of failing the test, so a failed creation
        // here is caught by the assertion on the two pointers below.
        Run("ResourceCreateConcreteArchiveLocation('<Cached>/', 'cached.qvarch2', '<ScriptTest>/')\n"
            "ResourceCreateConcreteArchiveLocation('<Idle>/', 'idle.qvarch2', '<ScriptTest>/')\n");
        cached = ResourceConcreteLocation::Find(Symbol("<Cached>/"));
        idle = ResourceConcreteLocation::Find(Symbol("<Idle>/"));
        ASSERT_TRUE(cached && idle);
    }
    void TearDown() override {
        // Script objects can hold on to resources, so the script state goes before the locations
        // and the cache.
        ScriptManager::Shutdown();
        // The fixture's own references are dropped before the disk cache shuts down and before the
        // base fixture takes down the locations.
        cached.Clear();
        idle.Clear();
        ContainerDiskCache::Shutdown();
        JobCallbackQueues::Shutdown();
        FramerTest::TearDown();
    }

    // The cast is unchecked. It holds because SetUp created this location through
    // ResourceCreateConcreteArchiveLocation.
    int32_t Mode() const { return static_cast<ResourceLocation_QVArchive*>(cached.get())->GetCacheMode(); }
    // The count belongs to the cache as a whole, so a test that expects 1 also shows that the idle
    // archive was not copied.
    static int32_t Copies() { return ContainerDiskCache::Get()->GetCopyCount(); }
    // A frame of the engine's services the caching needs, then the script update.
    void CachingFrame() {
        // The order matters: finished work is delivered, the cache takes it in, and the script
        // update comes last, so a waiting thread polls the state reached in this same frame.
        JobCallbackQueues::Dispatch(0);
        ContainerDiskCache::Get()->Update();
        Frame();
    }

    restest::TempFolder cacheFolder;
    Ptr<ResourceConcreteLocation> cached, idle;
};

// A change from background to synchronous caching is accepted while the first request may still be
// under way, and the two requests together leave a single copy.
TEST_F(ArchiveFunctions, BackgroundCachingMadeSynchronousFinishes) {
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'hddasync')");
    EXPECT_EQ(Mode(), eArchiveCache_DiskBackground);
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'hddsync')");
    EXPECT_EQ(Mode(), eArchiveCache_DiskSynchronous);
    // Part of the work may be in the hands of background jobs, so the number of frames needed is
    // not fixed. The test runs frames until the archive is no longer busy.
    EXPECT_TRUE(jobtest::WaitUntil([&] {
        CachingFrame();
        return !cached->IsCacheBusy();
    }));
    EXPECT_EQ(Copies(), 1);
}

TEST_F(ArchiveFunctions, SynchronousCachingStaysSynchronousAndIsServicedByTheCall) {
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'hddsync')");
    // The call's own service of the disk cache copied the archive.
    EXPECT_EQ(Copies(), 1);
    EXPECT_FALSE(cached->IsCacheBusy());
    // The opposite change is ignored: an archive already in synchronous mode does not go back to
    // background mode.
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'hddasync')");
    EXPECT_EQ(Mode(), eArchiveCache_DiskSynchronous);
}

TEST_F(ArchiveFunctions, AnUnknownModeOrArchiveChangesAndServicesNothing) {
    // The mode is set on the location itself, not through the script function, because that
    // function would service the cache at once. The copy stays pending, so any later servicing
    // shows as the count going from 0 to 1.
    cached->SetCacheMode(eArchiveCache_DiskSynchronous);
    ASSERT_TRUE(cached->IsCacheBusy());
    // The four calls fail for different reasons: an unknown mode, no mode, an archive that does
    // not exist, and a name that differs in case, which shows that archive names are matched by
    // case.
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'hdd')\n"
        "ResourceArchiveSetCacheMode('cached.qvarch2')\n"
        "ResourceArchiveSetCacheMode('absent.qvarch2', 'mem')\n"
        "ResourceArchiveSetCacheMode('CACHED.qvarch2', 'mem')\n");
    EXPECT_EQ(Mode(), eArchiveCache_DiskSynchronous);
    EXPECT_TRUE(cached->IsCacheBusy());
    EXPECT_EQ(Copies(), 0);
    // A known mode the rules ignore still services the cache.
    Run("ResourceArchiveSetCacheMode('cached.qvarch2', 'mem')");
    EXPECT_EQ(Mode(), eArchiveCache_DiskSynchronous);
    EXPECT_EQ(Copies(), 1);
    EXPECT_FALSE(cached->IsCacheBusy());
}

TEST_F(ArchiveFunctions, TheWaitForCachingEndsWhenTheArchiveIsCached) {
    cached->SetCacheMode(eArchiveCache_DiskBackground);
    ASSERT_TRUE(cached->IsCacheBusy());
    // The log is a global table so that later Run calls can read it. Its order records when the
    // threads resume: the thread with the absent archive does not wait at all and has logged
    // before this Run returns.
    Run("log = {}\n"
        "ThreadStart(function() ResourceArchiveWaitForCaching('cached.qvarch2') log[#log + 1] = 'cached' "
        "end)\n"
        "ThreadStart(function() ResourceArchiveWaitForCaching('idle.qvarch2') log[#log + 1] = 'idle' end)\n"
        "ThreadStart(function() ResourceArchiveWaitForCaching('absent.qvarch2') log[#log + 1] = 'absent' "
        "end)\n");
    EXPECT_EQ(Run1("return table.concat(log, ' ')"), "absent");
    // An archive that is not caching resumes its thread at the first poll.
    Frame();
    EXPECT_EQ(Run1("return table.concat(log, ' ')"), "absent idle");
    // The third log entry reads as "nil" until the last thread resumes. The check inside runs
    // every frame and fails if the thread has resumed while the archive is still busy.
    ASSERT_TRUE(jobtest::WaitUntil([&] {
        CachingFrame();
        const bool resumed = Run1("return log[3]") == "cached";
        // Never while the archive is still caching.
        EXPECT_TRUE(!resumed || !cached->IsCacheBusy());
        return resumed;
    }));
    // Outside a script thread nothing can wait.
    EXPECT_EQ(Run("ResourceArchiveWaitForCaching('idle.qvarch2') return 'main'"),
              std::vector<std::string>{"main"});
}

TEST_F(ArchiveFunctions, ActivityAndTheArchiveListing) {
    // An archive that does not exist answers false, just as an inactive one does.
    EXPECT_EQ(
        Run("return ResourceArchiveIsActive('cached.qvarch2'), ResourceArchiveIsActive('absent.qvarch2')"),
        (std::vector<std::string>{"false", "false"}));
    cached->Activate();
    EXPECT_EQ(Run1("return ResourceArchiveIsActive('cached.qvarch2')"), "true");
    cached->Deactivate();
    EXPECT_EQ(Run1("return ResourceArchiveIsActive('cached.qvarch2')"), "false");
    // A pattern without a match gives an empty table, not nil. Taking the length of nil would
    // raise an error, and Run would return one error entry instead of three values.
    EXPECT_EQ(Run("return table.concat(ResourceAchiveFind('*.qvarch2'), ' '), #ResourceAchiveFind('x*'),"
                  " table.concat(ResourceAchiveFind('i*'), ' ')"),
              (std::vector<std::string>{"cached.qvarch2 idle.qvarch2", "0", "idle.qvarch2"}));
}

using InjectedFolders = FramerTest;

// Both injections succeed, but the two folders are treated differently. The second lies inside the
// folder of the <User>/ location and counts as a download, so its description is not run.
TEST_F(InjectedFolders, InstalledFoldersRunTheirDescriptionsDownloadedOnesOnlyVerified) {
    restest::TempFolder installed, user;
    WriteDescription(installed, "_resInstalled.lua", "installedRan = true");
    WriteDescription(user, "dl/_resDownloaded.lua", "downloadedRan = true");
    Ptr<ResourceConcreteLocation> userLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), user.Folder(), false);
    ASSERT_TRUE(userLocation);
    const std::string installedPath = installed.Folder().c_str();
    const std::string downloadedPath = std::string(user.Folder().c_str()) + "dl/";
    // The last two calls are the refused inputs: a path of 5002 characters (5000 letters and two
    // slashes) and no argument. Both return false and raise no error.
    EXPECT_EQ(Run("return ResourceLocationInjectIntoResourceSystem('" + installedPath +
                  "'), ResourceLocationInjectIntoResourceSystem('" + downloadedPath +
                  "'), ResourceLocationInjectIntoResourceSystem('/" + std::string(5000, 'x') +
                  "/'), ResourceLocationInjectIntoResourceSystem()"),
              (std::vector<std::string>{"true", "true", "false", "false"}));
    // The second global is still nil, so the downloaded description did not run even though its
    // injection returned true.
    EXPECT_EQ(Run("return installedRan, downloadedRan"), (std::vector<std::string>{"true", "nil"}));
    const Ptr<ResourceDirectory> downloaded =
        ResourceDirectory::GetOrCreate(String(downloadedPath.c_str()), false);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(framer->GetKnownOrigin(*downloaded), ResourceFramer::eOrigin_Download);
    userLocation.Clear();
}

// Each injection's assembly lets its folders go: a folder injected earlier
// is not scanned, mounted or run again by the next one.
TEST_F(InjectedFolders, EachInjectedFolderRunsItsDescriptionsOnce) {
    restest::TempFolder first, second;
    // The counter starts from nil, so one run gives (nil or 0) + 1 = 1. A repeated run would give
    // 2, which a plain flag could not show.
    WriteDescription(first, "_resFirst.lua", "firstRuns = (firstRuns or 0) + 1");
    WriteDescription(second, "_resSecond.lua", "secondRuns = (secondRuns or 0) + 1");
    EXPECT_EQ(Run("return ResourceLocationInjectIntoResourceSystem('" + std::string(first.Folder().c_str()) +
                  "'), ResourceLocationInjectIntoResourceSystem('" + std::string(second.Folder().c_str()) +
                  "')"),
              (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(Run("return firstRuns, secondRuns"), (std::vector<std::string>{"1", "1"}));
    // Mounting the first folder again during the second injection would take a further mount
    // point. The absence of number 2 shows that this did not happen.
    EXPECT_TRUE(ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint1>/")));
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<GameDataMountPoint2>/")));
}

// Four sets that differ in their flags, all created disabled. Dyn alone is mapped to the test
// folder, so lookups and switching are tested through it.
class SetFunctions : public FramerTest {
protected:
    void SetUp() override {
        FramerTest::SetUp();
        folder.Write("held.prop", "x");
        // The file was written straight to the folder, without WriteFile, so the refresh has to be
        // done by hand.
        ResourceDirectory::RefreshAll();
        // After the name and priority, the flags come in the order dynamic, bootable, sticky.
        // Sticky is therefore dynamic as well, which the listing cases rely on.
        Run("ResourceSetCreate('Dyn', 1, true)\n"
            "ResourceSetCreate('Boot', 2, false, true)\n"
            "ResourceSetCreate('Sticky', 3, true, false, true)\n"
            "ResourceSetCreate('Plain', 4, false)\n"
            "ResourceSetMapLocation('Dyn', '<Mapped>', '<ScriptTest>/')\n"
            "ResourceCreateLogicalLocation('<Mapped>')\n");
    }
};

// The sets' names as the listing gives them: in ascending Symbol order.
std::string Listing(std::vector<const char*> names) {
    // Sorting by CRC here lets the test tables name the sets in any order. The vector is taken by
    // value because it is reordered.
    std::sort(names.begin(), names.end(),
              [](const char* a, const char* b) { return Symbol(a).GetCRC() < Symbol(b).GetCRC(); });
    std::string out;
    for (const char* name : names)
        out += (out.empty() ? "" : " ") + std::string("symbol: \"") + Symbol(name).AsDebugString() + "\"";
    return out;
}

TEST_F(SetFunctions, TheListingFiltersByFlagAndListsNothingForAName) {
    Run("function Listed(...) local t = {} for i, s in ipairs(ResourceSetGetAll(...)) do t[i] = tostring(s) "
        "end"
        " return table.concat(t, ' ') end");
    // After the name, the filters are dynamic, bootable and sticky. True demands the flag, while
    // false or nil demands nothing: "nil, false, false, true" still lists Sticky, although that
    // set is dynamic. Two true filters must both hold, so dynamic with bootable lists nothing.
    const struct {
        const char* arguments;
        std::vector<const char*> listed;
    } cases[] = {
        {"", {"Dyn", "Boot", "Sticky", "Plain"}},
        {"nil, true", {"Dyn", "Sticky"}},
        {"'', false, true", {"Boot"}},
        {"nil, false, false, true", {"Sticky"}},
        {"nil, true, false, true", {"Sticky"}},
        {"nil, true, true", {}},
        // A name given lists nothing.
        {"'Dyn'", {}},
        {"nil, nil, nil, nil, true", {"Dyn", "Boot", "Sticky", "Plain"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run1(std::string("return Listed(") + c.arguments + ")"), Listing(c.listed)) << c.arguments;
}

TEST_F(SetFunctions, FlagsExistenceAndWhereASetFindsAResource) {
    const std::string location = std::string("symbol: \"") + Symbol("<ScriptTest>/").AsDebugString() + "\"";
    // In the select row, Lua pads the first call to one nil because another argument follows it,
    // while the last call adds as many values as it returns. A count of 1 therefore means the last
    // call returned nothing; a returned nil would make it 2.
    const struct {
        const char* call;
        std::vector<std::string> results;
    } rows[] = {
        {"ResourceSetExists('Dyn')", {"true"}},
        {"ResourceSetExists('Missing')", {"false"}},
        {"ResourceSetExists(nil)", {"false"}},
        {"ResourceSetIsDynamic('Dyn'), ResourceSetIsBootable('Dyn'), ResourceSetIsSticky('Dyn')",
         {"true", "false", "false"}},
        {"ResourceSetIsBootable('Boot'), ResourceSetIsSticky('Sticky'), ResourceSetIsDynamic('Plain')",
         {"true", "true", "false"}},
        // A set that does not exist pushes nothing at all.
        {"select('#', ResourceSetIsDynamic('Missing'), ResourceSetIsBootable('Missing'))", {"1"}},
        {"ResourceSetEnabled('Dyn'), ResourceSetEnabled('Missing')", {"false", "false"}},
        {"ResourceSetResourceExists('Dyn', 'held.prop'), ResourceSetResourceExists('Dyn', 'absent.prop')",
         {"true", "false"}},
        // A set that does not exist answers true.
        {"ResourceSetResourceExists('Missing', 'absent.prop')", {"true"}},
        {"tostring(ResourceSetResourceGetLocationID('Dyn', 'held.prop'))", {location}},
        {"ResourceSetResourceGetLocationID('Dyn', 'absent.prop'), "
         "ResourceSetResourceGetLocationID('Missing', 'held.prop')",
         {"nil", "nil"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run(std::string("return ") + row.call), row.results) << row.call;
}

TEST_F(SetFunctions, SwitchingReprioritizingAndDestroying) {
    // The raw pointer stays valid for the whole test because Dyn is switched but not destroyed.
    ResourcePatchSet* dyn = SetNamed("Dyn");
    Run("ResourceSetChangePriority('Dyn', 6) ResourceSetChangePriority('Missing', 6)");
    EXPECT_EQ(dyn->GetPriority(), 6);
    // Enabling a disabled set with a priority also changes that priority, here from 6 to 8, and
    // gives the mapped logical location its child.
    Run("ResourceSetEnable('Dyn', 8) ResourceSetEnable('Missing')");
    EXPECT_TRUE(dyn->IsEnabled());
    EXPECT_EQ(dyn->GetPriority(), 8);
    EXPECT_EQ(ChildCount("<Mapped>"), 1);
    // An enabled set keeps its priority.
    Run("ResourceSetEnable('Dyn', 9)");
    EXPECT_EQ(dyn->GetPriority(), 8);
    EXPECT_EQ(Run1("return ResourceSetEnabled('Dyn')"), "true");
    // The call for the missing set comes last in the return list, so the "nil" is a value it
    // really returned, unlike the flag queries, which return nothing for a missing set.
    EXPECT_EQ(Run("return ResourceSetDisable('Dyn', true), ResourceSetDisable('Missing', true)"),
              (std::vector<std::string>{"true", "nil"}));
    EXPECT_FALSE(dyn->IsEnabled());
    EXPECT_EQ(ChildCount("<Mapped>"), 0);

    EXPECT_EQ(
        Run("return ResourceSetDestroy('Plain'), ResourceSetDestroy('Plain'), ResourceSetDestroy('Missing')"),
        (std::vector<std::string>{"true", "false", "false"}));
    EXPECT_EQ(SetNamed("Plain"), nullptr);
    // Four sets from SetUp less the destroyed one. The failed destroy calls took nothing away.
    EXPECT_EQ(ResourcePatchSet::GetCount(), 3);
}

// Enabling a set from a script first unloads what its sources hold, so that
// it loads again through the new search order; a resource that cannot be
// unloaded does not keep the set from being enabled.
TEST_F(SetFunctions, EnablingUnloadsWhatTheSourcesHoldAndIsNotRefused) {
    PropertySet stored;
    stored.SetKeyValue<int32_t>(Symbol("value"), 3);
    WriteFile("loaded.prop", scripttest::FileOf(stored));
    WriteFile("kept.prop", scripttest::FileOf(stored));
    // The root has to be active before the handles below can find the two files by name.
    ResourceGetRootLocation()->Activate();
    Handle<PropertySet> loaded = scripttest::NamedSet("loaded.prop");
    Handle<PropertySet> kept = scripttest::NamedSet("kept.prop");
    // Asking for the objects brings both into memory. Without this there would be nothing for the
    // enabling to unload.
    ASSERT_NE(loaded.GetObject(), nullptr);
    ASSERT_NE(kept.GetObject(), nullptr);
    // The persistent mark makes this resource refuse to unload, which is the case the enabling has
    // to get past.
    kept.GetObjectInfo()->SetPersistent(true);

    Run("ResourceSetCreate('Over', 1)\n"
        "ResourceSetMapLocation('Over', '<>', '<ScriptTest>/')\n"
        "ResourceSetEnable('Over')");
    EXPECT_TRUE(SetNamed("Over")->IsEnabled());
    EXPECT_FALSE(loaded.IsLoaded());
    EXPECT_TRUE(kept.IsLoaded());
    kept.GetObjectInfo()->SetPersistent(false);
}

TEST_F(SetFunctions, TheDefaultLocationIsFoundByItsName) {
    Ptr<ResourceConcreteLocation> before = ResourceConcreteLocation::GetDefaultLocation();
    // A name that matches no location leaves the default as it was.
    Run("ResourceSetDefaultLocation('<Nowhere>/')");
    EXPECT_EQ(ResourceConcreteLocation::GetDefaultLocation(), before);
    // The C++ and Lua escapes leave one backslash, so the script passes the location's name with a
    // backslash at its end. It still finds <ScriptTest>/, so the two kinds of slash are treated
    // alike.
    Run("ResourceSetDefaultLocation('<ScriptTest>\\\\')");
    EXPECT_EQ(ResourceConcreteLocation::GetDefaultLocation(), location);
}

}  // namespace luaresourcelocations_test
