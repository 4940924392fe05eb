// Archive locations driving their container's cache: the memory copy made on
// activation and dropped on deactivation, and disk caching that a later mode
// makes synchronous or leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "resource/archivetest.h"
#include "core/jobtest.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamfile.h"
#include "stream/resourcetest.h"

using namespace archivetest;
using containertest::Bytes;

namespace {

class ArchiveCacheThreads : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        files =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Archives>/"), folder.Folder(), false);
        ASSERT_TRUE(files);
    }
    void TearDown() override {
        location.Clear();
        ContainerDiskCache::Shutdown();
        files.Clear();
        ResourceShutdownLocations();
        JobCallbackQueues::Shutdown();
        ArchiveTest::TearDown();
    }

    // Mounts an archive of the sample entries, written into the folder.
    void Mount(int32_t cacheMode) {
        const std::string file = "Cached.qvarch2";
        const Bytes bytes = Archive(entries, Version(2));
        folder.Write(file, std::string(bytes.begin(), bytes.end()));
        ResourceDirectory::RefreshAll();
        Ptr<DataStream> stream = files->OpenStream(Symbol(file.c_str()), kResourceStreamRead, 0);
        ASSERT_TRUE(stream);
        location =
            ResourceLocation_QVArchive::Create(Symbol("<Cached>/"), stream, cacheMode, ResourceAddress());
        ASSERT_TRUE(location);
        // An entry view keeps the container's shared state in reach across
        // deactivation, when the archive itself lets go of the container.
        view = location->OpenStream(Symbol("clem.prop"), kResourceStreamRead, 0);
        ASSERT_TRUE(DataStreamContainer::AsContainer(view));
    }
    DataStreamContainerImpl* Impl() const { return DataStreamContainer::AsContainer(view)->GetImpl(); }
    bool ReadsOpeningSource() const { return Impl()->GetReadSource() == Impl()->mpSource; }
    bool ReadsCachedFile() const {
        return dynamic_cast<DataStreamFile_Linux*>(Impl()->GetReadSource().get()) && !ReadsOpeningSource();
    }
    // Every entry still reads back as it was packed.
    void ExpectEntriesIntact() {
        for (const auto& [name, bytes] : entries) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Read(location->OpenStream(Symbol(name.c_str()), kResourceStreamRead, 0)),
                      std::string(bytes.begin(), bytes.end()));
        }
    }
    static void Frame() {
        JobCallbackQueues::Dispatch(0);
        ContainerDiskCache::Get()->Update();
    }

    const Entries entries = SampleEntries();
    restest::TempFolder folder;
    restest::TempFolder cacheFolder;
    Ptr<ResourceConcreteLocation> files;
    Ptr<ResourceConcreteLocation> location;
    Ptr<DataStream> view;
};

TEST_F(ArchiveCacheThreads, TheMemoryCacheComesWithActivationAndGoesWithDeactivation) {
    Mount(eArchiveCache_Memory);
    // Created with the mode, but nothing is copied before the location is activated.
    EXPECT_TRUE(ReadsOpeningSource());
    location->Activate();
    EXPECT_FALSE(ReadsOpeningSource());
    EXPECT_FALSE(ReadsCachedFile());
    EXPECT_FALSE(location->IsCacheBusy());
    ExpectEntriesIntact();

    location->Deactivate();
    EXPECT_TRUE(ReadsOpeningSource());
    // The next activation opens the archive afresh and copies its new container.
    location->Activate();
    view = location->OpenStream(Symbol("clem.prop"), kResourceStreamRead, 0);
    ASSERT_TRUE(DataStreamContainer::AsContainer(view));
    EXPECT_FALSE(ReadsOpeningSource());
    ExpectEntriesIntact();
    location->SetCacheMode(eArchiveCache_None);
    EXPECT_TRUE(ReadsOpeningSource());
}

TEST_F(ArchiveCacheThreads, BackgroundDiskCachingMadeSynchronousCopiesWithinOneUpdate) {
    ASSERT_TRUE(ContainerDiskCache::Initialize(cacheFolder.Folder()));
    Mount(eArchiveCache_DiskBackground);
    location->Activate();
    // Queued for the background, not started yet: the location is busy.
    EXPECT_TRUE(location->IsCacheBusy());
    EXPECT_TRUE(ReadsOpeningSource());

    location->SetCacheMode(eArchiveCache_DiskSynchronous);
    EXPECT_EQ(static_cast<ResourceLocation_QVArchive*>(location.get())->GetCacheMode(),
              eArchiveCache_DiskSynchronous);
    ContainerDiskCache::Get()->Update();
    EXPECT_TRUE(ReadsCachedFile());
    EXPECT_FALSE(location->IsCacheBusy());
    ExpectEntriesIntact();

    // Deactivating withdraws the mode: back to the archive file, the cached
    // copy stays for a later run.
    location->Deactivate();
    EXPECT_TRUE(ReadsOpeningSource());
    EXPECT_EQ(ContainerDiskCache::Get()->GetCopyCount(), 1);
}

TEST_F(ArchiveCacheThreads, SynchronousDiskCachingIsNotTurnedIntoBackgroundCaching) {
    ASSERT_TRUE(ContainerDiskCache::Initialize(cacheFolder.Folder()));
    Mount(eArchiveCache_DiskSynchronous);
    location->Activate();
    location->SetCacheMode(eArchiveCache_DiskBackground);
    EXPECT_EQ(static_cast<ResourceLocation_QVArchive*>(location.get())->GetCacheMode(),
              eArchiveCache_DiskSynchronous);
    // Still synchronous: one service call finishes the copy.
    ContainerDiskCache::Get()->Update();
    EXPECT_TRUE(ReadsCachedFile());
    EXPECT_TRUE(jobtest::WaitUntil([&] {
        Frame();
        return !location->IsCacheBusy();
    }));
    ExpectEntriesIntact();
}

}  // namespace
