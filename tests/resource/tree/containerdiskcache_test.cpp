// Container cache modes and the container disk cache: memory copies, disk
// copies within a service call and in the background, reuse across runs,
// stale and leftover files, eviction and cancellation.
#include "gameengine/resource/tree/containerdiskcache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamfile.h"
#include "gameengine/stream/datastreammemory.h"
#include "platform/os/system.h"
#include "stream/containertest.h"
#include "stream/resourcetest.h"

namespace containerdiskcache_test {

using namespace containertest;

// The page size comes from the cache itself, so the file sizes and failing offsets expected below
// follow it if it changes.
constexpr uint32_t kPage = ContainerDiskCache::kPageBytes;
// Three pages, the last one partial.
constexpr size_t kPayload = 0x130000;

// Adding kPage - 1 before the whole-number division makes a started page count in full: kPage + 1
// gives 2 * kPage, while an exact multiple stays as it is and 0 stays 0.
uint64_t RoundUp(uint64_t size) { return (size + kPage - 1) / kPage * kPage; }

// The injected free-space answer.
struct FreeSpace {
    // The answer is static because the cache takes the query as a plain function, with no object
    // to carry state. It therefore outlives a test, and SetUp puts both values back.
    static inline bool known = true;
    static inline uint64_t bytes = 0;
    static bool Query(const char*, uint64_t* out) {
        // On failure *out is left untouched, so the caller has to go by the return value and not
        // by the number.
        if (!known) return false;
        *out = bytes;
        return true;
    }
};

// A source over bytes whose reads that start in [failFrom, failTo) fail, and
// which may claim `extra` bytes more than it holds.
class ScriptedSource : public DataStream {
public:
    // The bytes are copied into the stream, so a temporary may be passed. With failFrom equal to
    // failTo the range is empty and no read fails; with extra at 0 the claimed size is the true
    // one.
    ScriptedSource(const Bytes& bytes, uint64_t failFrom, uint64_t failTo, uint64_t extra)
        : DataStream(ResourceAddress("memory:scripted")),
          mBytes(bytes),
          mFailFrom(failFrom),
          mFailTo(failTo),
          mExtra(extra) {}
    bool ReadImpl(DataStreamOp& op) override {
        // The start of the read alone decides. One that begins before mFailFrom and runs across it
        // still succeeds.
        if (op.mOffset >= mFailFrom && op.mOffset < mFailTo) return false;
        // Reads are cut at the bytes really held, and a short read still counts as a success. With
        // 100 bytes held, 40 asked at offset 80 deliver 20, and a read at offset 120 delivers 0,
        // so a caller notices the missing `extra` bytes by mDone alone.
        const uint64_t end = std::min<uint64_t>(op.mOffset + op.mSize, mBytes.size());
        op.mDone = end > op.mOffset ? uint32_t(end - op.mOffset) : 0;
        if (op.mDone) std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mDone);
        return true;
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    // The kind is filled in whatever the flags ask for, the size on request. The claimed size
    // includes mExtra, which ReadImpl cannot deliver.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override {
        info.mKind = eDataStreamKind_File;
        if (flags & kDataStreamInfo_Size) info.mSize = mBytes.size() + mExtra;
    }

private:
    Bytes mBytes;
    uint64_t mFailFrom;
    uint64_t mFailTo;
    uint64_t mExtra;
};

// Each test gets its own data folder, seen through a resource location, and its own cache folder.
// SetUp does not start the cache, so a test can plant files in the cache folder, or set the
// free-space answer, before the cache first looks.
class DiskCacheTest : public ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        InitializeAddressInterning();
        // The root location and the callback queues have to stand before the data location is made
        // and before a background copy can report back.
        ResourceCreateRootLocation();
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        data = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<DiskCacheTestData>/"),
                                                                 dataFolder.Folder(), false);
        ASSERT_TRUE(data);
        FreeSpace::known = true;
        FreeSpace::bytes = 0;
    }
    void TearDown() override {
        // The cache goes first, while the locations and callback queues it works with still exist.
        // The test's own location is let go before the locations are shut down as a whole.
        ContainerDiskCache::Shutdown();
        ContainerDiskCache::SetFreeSpaceQuery(nullptr);
        data.Clear();
        ResourceShutdownLocations();
        JobCallbackQueues::Shutdown();
        ContainerTest::TearDown();
    }

    // Packs the payload as a container into the data file `name` and opens it.
    Ptr<DataStream> OpenContainerFile(const std::string& name, const Bytes& payload) {
        // Failures here are reported with EXPECT because ASSERT returns without a value, which a
        // function that returns a stream cannot do. The caller gets an empty pointer if the file
        // does not open.
        const Bytes packed = WriteContainer(payload, kWindow, 0);
        EXPECT_FALSE(packed.empty());
        dataFolder.Write(name, std::string(packed.begin(), packed.end()));
        // The file was written straight to disk, not through the location, so the directories are
        // refreshed before the name is looked up.
        ResourceDirectory::RefreshAll();
        Ptr<DataStream> file = data->OpenStream(Symbol(name.c_str()), kResourceStreamRead, 0);
        EXPECT_TRUE(file);
        return file ? OpenContainer(file) : Ptr<DataStream>();
    }

    // Gives a borrowed pointer and does not check the cast, so it is meant for streams known to be
    // containers. A test that looks at the implementation after closing the stream has to hold a
    // counted pointer to it.
    static DataStreamContainerImpl* ImplOf(const Ptr<DataStream>& container) {
        return DataStreamContainer::AsContainer(container)->GetImpl();
    }
    // The name the disk cache gives the container's copy.
    static std::string CachedName(const Ptr<DataStream>& container) {
        // The name depends on the source's address, its size and a check over part of its bytes.
        // The same file opened again therefore gets the same name, which is what lets a later run
        // find the copy.
        const Ptr<DataStream>& source = ImplOf(container)->mpSource;
        const uint64_t size = source->GetSize();
        uint32_t check = 0;
        EXPECT_TRUE(ContainerDiskCache::ComputeCheck(source, size, &check));
        return ContainerDiskCache::MakeFileName(source->GetResourceAddress(), size, check).c_str();
    }
    // The path of the file the container reads its chunks from; empty when
    // that is no file.
    static std::string ReadSourcePath(const Ptr<DataStream>& container) {
        // The counted pointer keeps this source alive until its path is copied, even if the
        // container switches to another one in the meantime.
        const Ptr<DataStream> source = ImplOf(container)->GetReadSource();
        auto* file = dynamic_cast<DataStreamFile_Linux*>(source.get());
        return file ? file->GetPath().c_str() : "";
    }
    static bool ReadsOpeningSource(const Ptr<DataStream>& container) {
        // Compares the stream objects, not their content: a copy with equal bytes does not pass.
        return ImplOf(container)->GetReadSource() == ImplOf(container)->mpSource;
    }
    // Asked anew at each use, because some tests shut the cache down and start another, which
    // would leave a stored pointer behind.
    static ContainerDiskCache* DiskCache() { return ContainerDiskCache::Get(); }

    void StartCache() { ASSERT_TRUE(ContainerDiskCache::Initialize(cacheFolder.Folder())); }
    // The cached file holds the data file's bytes, then zeros to whole pages.
    void ExpectCachedCopyOf(const std::string& dataName, const std::string& cachedName) {
        const std::string original = dataFolder.Read(dataName);
        const std::string cached = cacheFolder.Read(cachedName);
        // An ASSERT, since the two checks below make sense once the sizes agree. A source that
        // already ends on a page boundary has no padding; the last search then starts at the end
        // of the text and finds nothing, as it should.
        ASSERT_EQ(cached.size(), RoundUp(original.size()));
        EXPECT_TRUE(cached.compare(0, original.size(), original) == 0);
        EXPECT_EQ(cached.find_first_not_of('\0', original.size()), std::string::npos);
    }
    // What a frame does: the job-completion callbacks, then the service call.
    static void Frame() {
        // The order matters to the background tests: completions of finished reads and writes are
        // delivered first, so that the Update of the same frame can act on them.
        JobCallbackQueues::Dispatch(0);
        DiskCache()->Update();
    }
    // Runs frames until the container reads from `path`; false after a generous limit.
    bool FramesUntilReading(const Ptr<DataStream>& container, const std::string& path) {
        // The frames run inside the polled condition, on the calling thread. Without them no
        // completion would be delivered and the copy would never advance.
        return jobtest::WaitUntil([&] {
            Frame();
            return ReadSourcePath(container) == path;
        });
    }

    // Members are destroyed in reverse order, so the location goes before the folders it refers
    // to.
    restest::TempFolder dataFolder;
    restest::TempFolder cacheFolder;
    Ptr<ResourceConcreteLocation> data;
};

// These tests do not start the disk cache: mode 0 copies into memory and has to work without it.
class ContainerCacheModeThreads : public DiskCacheTest {};
class ContainerDiskCacheThreads : public DiskCacheTest {};

TEST_F(ContainerCacheModeThreads, MemoryCopyBecomesTheReadSourceAndClearRestoresTheOpeningSource) {
    const Bytes payload = Records(kPayload, 1);
    Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
    DataStreamContainerImpl* impl = ImplOf(container);

    DataStreamContainer::SetCacheMode(container, 0);
    // The switch is complete when SetCacheMode returns; no Update is needed for a memory copy.
    EXPECT_NE(dynamic_cast<DataStreamMemory*>(impl->GetReadSource().get()), nullptr);
    DataStreamInfo info;
    // The container passes on the kind of the stream it currently reads from, so the kind goes
    // from file to memory here and back to file after the clear.
    container->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_EQ(info.mKind, eDataStreamKind_Memory);
    EXPECT_EQ(impl->mCacheMode.load(), -1);  // mode 0 is not recorded
    EXPECT_FALSE(DataStreamContainer::IsCaching(container));
    EXPECT_EQ(ReadWhole(container), payload);

    DataStreamContainer::ClearCacheMode(container);
    EXPECT_TRUE(ReadsOpeningSource(container));
    container->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_EQ(info.mKind, eDataStreamKind_File);
    EXPECT_EQ(ReadWhole(container), payload);

    // Streams that are not containers are left alone.
    Ptr<DataStream> plain = MemoryOf(payload);
    DataStreamContainer::SetCacheMode(plain, 0);
    DataStreamContainer::ClearCacheMode(plain);
    EXPECT_FALSE(DataStreamContainer::IsCaching(plain));
}

TEST_F(ContainerCacheModeThreads, AMemoryCopyThatCannotBeCompletedKeepsTheOpeningSource) {
    const Bytes payload = Records(0x30000, 2);
    // The source claims more bytes than it delivers: the copy comes up short.
    Ptr<DataStream> source(new ScriptedSource(WriteContainer(payload, kWindow, 0), 0, 0, 1000));
    Ptr<DataStream> container = OpenContainer(source);
    DataStreamContainer::SetCacheMode(container, 0);
    EXPECT_TRUE(ReadsOpeningSource(container));
    EXPECT_EQ(ReadWhole(container), payload);
}

TEST_F(ContainerDiskCacheThreads, ModeOneCopiesWithinOneUpdateAndReadsTheCachedFile) {
    StartCache();
    const Bytes payload = Random(kPayload, 3);
    Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
    const std::string name = CachedName(container);

    DataStreamContainer::SetCacheMode(container, 1);
    EXPECT_EQ(ImplOf(container)->mCacheMode.load(), 1);
    // IsCaching tells whether a request is still waiting. It turns false once the cache takes the
    // request up, although the mode stays recorded as 1.
    EXPECT_TRUE(DataStreamContainer::IsCaching(container));
    DiskCache()->Update();
    EXPECT_FALSE(DataStreamContainer::IsCaching(container));
    EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
    EXPECT_EQ(DiskCache()->GetFailedCount(), 0);

    // Comparing the whole listing also shows that no temporary file is left beside the finished
    // copy.
    EXPECT_EQ(cacheFolder.List(), std::vector<std::string>{name});
    ExpectCachedCopyOf("a.ctr", name);
    EXPECT_EQ(ReadSourcePath(container), cacheFolder.File(name));
    EXPECT_EQ(ReadWhole(container), payload);
    // The total counts the padded size on disk, not the size of the source.
    EXPECT_EQ(DiskCache()->GetTotalBytes(), RoundUp(dataFolder.Read("a.ctr").size()));

    // A second mode is not taken while the first holds.
    DataStreamContainer::SetCacheMode(container, 0);
    EXPECT_EQ(ReadSourcePath(container), cacheFolder.File(name));
    DataStreamContainer::ClearCacheMode(container);
    EXPECT_TRUE(ReadsOpeningSource(container));
    EXPECT_EQ(ImplOf(container)->mCacheMode.load(), -1);
    // The cached file stays for later runs.
    EXPECT_TRUE(cacheFolder.Exists(name));
}

TEST_F(ContainerDiskCacheThreads, ASecondRunUsesTheExistingFileWithoutCopying) {
    const Bytes payload = Random(kPayload, 4);
    std::string name;
    {
        StartCache();
        Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
        name = CachedName(container);
        DataStreamContainer::SetCacheMode(container, 1);
        DiskCache()->Update();
        ASSERT_EQ(ReadSourcePath(container), cacheFolder.File(name));
        // Shutting down while the container still reads the cached file moves it back to its
        // opening source, so the stream outlives the cache.
        ContainerDiskCache::Shutdown();
        EXPECT_TRUE(ReadsOpeningSource(container));
    }
    StartCache();
    // Opened directly, not through OpenContainerFile, which would write the data file again.
    // Address, size and content are unchanged, so the name is too.
    Ptr<DataStream> file = data->OpenStream(Symbol("a.ctr"), kResourceStreamRead, 0);
    Ptr<DataStream> container = OpenContainer(file);
    DataStreamContainer::SetCacheMode(container, 2);
    // Mode 2 normally needs several frames. One Update is enough here because the file is already
    // there and nothing is copied: the new cache's count stays 0.
    DiskCache()->Update();
    EXPECT_EQ(ReadSourcePath(container), cacheFolder.File(name));
    EXPECT_EQ(DiskCache()->GetCopyCount(), 0);
    EXPECT_EQ(DiskCache()->GetTotalBytes(), RoundUp(dataFolder.Read("a.ctr").size()));
    EXPECT_EQ(ReadWhole(container), payload);
}

TEST_F(ContainerDiskCacheThreads, AFileWhoseContentDoesNotMatchIsNeverUsed) {
    const Bytes payload = Random(kPayload, 5);
    struct Case {
        const char* what;
        bool cutShort;
    };
    for (const Case c : {Case{"other bytes", false}, Case{"cut short", true}}) {
        SCOPED_TRACE(c.what);
        Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
        // The name is worked out from the good data, then bad content is stored under it. The name
        // alone must not be enough for the cache to accept a file.
        const std::string name = CachedName(container);
        std::string stale = dataFolder.Read("a.ctr");
        // The damage is done before the padding, so that size - 10 counts from the end of the real
        // data and not from the zeros after it.
        if (c.cutShort)
            stale.resize(stale.size() / 2);
        else
            stale[stale.size() - 10] ^= 0x5A;  // in the sampled tail
        // Padding gives the altered file exactly the size of a good copy, so its bytes alone give
        // it away. The short one differs in size: a source of 2.5 pages halves to 1.25 and pads to
        // 2, where a good copy has 3.
        stale.resize(RoundUp(stale.size()), '\0');
        cacheFolder.Write(name, stale);

        StartCache();
        DataStreamContainer::SetCacheMode(container, 1);
        DiskCache()->Update();
        // A count of 1 shows that the planted file was refused and replaced; had it been accepted,
        // the count would be 0.
        EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
        ExpectCachedCopyOf("a.ctr", name);
        EXPECT_EQ(ReadWhole(container), payload);
        container.Clear();
        ContainerDiskCache::Shutdown();
        std::filesystem::remove(cacheFolder.File(name));
    }
}

TEST_F(ContainerDiskCacheThreads, TheFirstUpdateDeletesLeftoverTemporaryFilesAndCountsTheRest) {
    cacheFolder.Write("1234_99_00000000.temp", "half");
    cacheFolder.Write("other.temp", "x");
    cacheFolder.Write("kept", "12345");
    cacheFolder.Write("kept.TEMP", "123");  // the suffix is matched in its own case
    StartCache();
    DiskCache()->Update();
    // The total checked below is 5 bytes for kept plus 3 for kept.TEMP: files found in the folder
    // count with their true size, not rounded to pages.
    EXPECT_EQ(cacheFolder.List(), (std::vector<std::string>{"kept", "kept.TEMP"}));
    EXPECT_EQ(DiskCache()->GetTotalBytes(), 8u);
}

// The planted files hold 5000, 3000 and 1000 bytes. Short by 4000, big alone covers it. Short by
// 6000, big leaves 1000 to find, so mid goes too and small stays. Short by 100000, all three go
// and the copy is still made.
TEST_F(ContainerDiskCacheThreads, EvictionDeletesLargestFirstOnlyWhenFreeSpaceIsShort) {
    const Bytes payload = Random(kPayload, 6);
    struct Case {
        const char* what;
        bool known;
        uint64_t shortfall;  // below 1.5 x the source size
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"enough space", true, 0, {"big", "mid", "small"}},
        {"short by 4000", true, 4000, {"mid", "small"}},
        {"short by 6000", true, 6000, {"small"}},
        {"short by more than all", true, 100000, {}},
        // Free space the platform cannot tell counts as none.
        {"space unknown", false, 0, {}},
    };
    ContainerDiskCache::SetFreeSpaceQuery(&FreeSpace::Query);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, since the copy and the surviving files of the case before would
        // otherwise take part in the eviction.
        std::filesystem::remove_all(cacheFolder.Path());
        std::filesystem::create_directories(cacheFolder.Path());
        cacheFolder.Write("big", std::string(5000, 'b'));
        cacheFolder.Write("mid", std::string(3000, 'm'));
        cacheFolder.Write("small", std::string(1000, 's'));
        Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
        const std::string name = CachedName(container);
        const uint64_t size = ImplOf(container)->mpSource->GetSize();
        FreeSpace::known = c.known;
        // Has to be set before Update, which asks for the free space when it starts the copy. The
        // answer is fixed and does not grow as files are deleted, so the cache has to count what
        // it frees by itself.
        FreeSpace::bytes = size * 3 / 2 - c.shortfall;

        StartCache();
        DataStreamContainer::SetCacheMode(container, 1);
        DiskCache()->Update();
        std::vector<std::string> expected = c.kept;
        // The new copy is always expected beside the survivors. Its name can sort anywhere among
        // theirs, hence the sort before the comparison.
        expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cacheFolder.List(), expected);
        EXPECT_EQ(ReadSourcePath(container), cacheFolder.File(name));
        container.Clear();
        ContainerDiskCache::Shutdown();
    }
}

TEST_F(ContainerDiskCacheThreads, EvictBytesSkipsFilesInUse) {
    ContainerDiskCache::SetFreeSpaceQuery(&FreeSpace::Query);
    // Unlimited space keeps the copy itself from evicting anything, so mid and small are still
    // there for the calls below.
    FreeSpace::bytes = UINT64_MAX;
    cacheFolder.Write("mid", std::string(3000, 'm'));
    cacheFolder.Write("small", std::string(1000, 's'));
    StartCache();
    Ptr<DataStream> container = OpenContainerFile("a.ctr", Random(kPayload, 7));
    const std::string name = CachedName(container);
    DataStreamContainer::SetCacheMode(container, 1);
    DiskCache()->Update();
    // The cached copy in use is the largest file, yet only the others go.
    EXPECT_EQ(DiskCache()->EvictBytes(1), 3000u);
    EXPECT_EQ(DiskCache()->EvictBytes(UINT64_MAX), 1000u);
    EXPECT_EQ(DiskCache()->EvictBytes(UINT64_MAX), 0u);
    EXPECT_EQ(cacheFolder.List(), std::vector<std::string>{name});
    // Once its container lets it go it may be deleted too.
    container.Clear();
    EXPECT_EQ(DiskCache()->EvictBytes(1), RoundUp(dataFolder.Read("a.ctr").size()));
    EXPECT_TRUE(cacheFolder.List().empty());
    EXPECT_EQ(DiskCache()->GetTotalBytes(), 0u);
}

TEST_F(ContainerDiskCacheThreads, TheDefaultFolderIsMadeUnderTheUserCacheFolder) {
    const char* saved = os::GetEnv("XDG_CACHE_HOME");
    // Copied before the variable is changed, because the pointer may refer to storage that setting
    // it replaces.
    const std::string keep = saved ? saved : "";
    os::SetEnv("XDG_CACHE_HOME", cacheFolder.Path().c_str());
    // An EXPECT, so that a failure still reaches the lines that restore the variable. For the same
    // reason the ASSERT comes after them.
    EXPECT_TRUE(ContainerDiskCache::Initialize());
    if (keep.empty())
        os::UnsetEnv("XDG_CACHE_HOME");
    else
        os::SetEnv("XDG_CACHE_HOME", keep.c_str());
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<DiskCache>/"));
    auto* directory = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(directory->GetDirectory()->GetPath().c_str()),
              cacheFolder.Path() + "/Quorvane/DiskCache/");
    EXPECT_TRUE(std::filesystem::is_directory(cacheFolder.File("Quorvane/DiskCache")));
}

TEST_F(ContainerDiskCacheThreads, WithoutACacheFolderRequestsStayQueued) {
    cacheFolder.Write("plain", "a file, not a folder");
    // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
    // rights the test runs with. Initialize reports failure but leaves a disabled cache behind,
    // which still takes requests.
    EXPECT_FALSE(ContainerDiskCache::Initialize(String((cacheFolder.File("plain") + "/cache/").c_str())));
    ASSERT_TRUE(DiskCache());
    EXPECT_TRUE(DiskCache()->IsDisabled());
    Ptr<DataStream> container = OpenContainerFile("a.ctr", Random(0x20000, 8));
    DataStreamContainer::SetCacheMode(container, 2);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(DataStreamContainer::IsCaching(container));
    EXPECT_TRUE(ReadsOpeningSource(container));
    // Clearing the mode also takes back a request that is still waiting in the queue.
    DataStreamContainer::ClearCacheMode(container);
    EXPECT_FALSE(DataStreamContainer::IsCaching(container));
}

TEST_F(ContainerDiskCacheThreads, MakeCachingSynchronousMovesAWaitingBackgroundRequest) {
    StartCache();
    const Bytes payload = Random(kPayload, 9);
    Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
    const std::string name = CachedName(container);
    DataStreamContainer::SetCacheMode(container, 2);
    EXPECT_TRUE(DataStreamContainer::IsCaching(container));
    DataStreamContainer::MakeCachingSynchronous(container);
    EXPECT_EQ(ImplOf(container)->mCacheMode.load(), 1);
    // Three pages, copied within this one call.
    DiskCache()->Update();
    EXPECT_EQ(ReadSourcePath(container), cacheFolder.File(name));
    EXPECT_FALSE(DataStreamContainer::IsCaching(container));
    EXPECT_EQ(ReadWhole(container), payload);
}

TEST_F(ContainerDiskCacheThreads, ABackgroundCopySwitchesSourcesUnderReadersOnOtherThreads) {
    StartCache();
    const Bytes payload = Random(0x2A0000, 10);  // six pages
    Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
    const std::string name = CachedName(container);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> reads{0}, wrong{0};
    std::vector<std::thread> readers;
    // Each reader starts at its own number and steps by 7, so the three spread over different
    // ranges. The number is captured by value because the loop variable changes while the threads
    // start.
    for (uint32_t t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            for (uint32_t i = t; !stop.load(); i += 7) {
                // The modulus keeps offset + 0x3000 within the payload. For i = 70, 70 * 40503 =
                // 2835210, less 2740224, gives offset 94986. The multiplication is done in 64
                // bits, as i grows until the test stops.
                const uint64_t offset = (uint64_t(i) * 0x9E37) % (payload.size() - 0x3000);
                const Bytes got = ReadRange(container, offset, 0x3000);
                if (got.size() != 0x3000 || std::memcmp(got.data(), payload.data() + offset, 0x3000) != 0)
                    wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    DataStreamContainer::SetCacheMode(container, 2);
    // Both waits use EXPECT: an ASSERT would return with the threads still running, and destroying
    // a joinable std::thread ends the program.
    EXPECT_TRUE(FramesUntilReading(container, cacheFolder.File(name)));
    // Some reads run on the cached file as well.
    const int32_t before = reads.load();
    EXPECT_TRUE(jobtest::WaitUntil([&] { return reads.load() > before + 10; }));
    stop.store(true);
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
    ExpectCachedCopyOf("a.ctr", name);
}

TEST_F(ContainerDiskCacheThreads, ClearingTheModeDuringABackgroundCopyCancelsItAndLeavesNoFile) {
    StartCache();
    const Bytes payload = Random(0x2A0000, 11);
    Ptr<DataStream> container = OpenContainerFile("a.ctr", payload);
    DataStreamContainer::SetCacheMode(container, 2);
    DiskCache()->Update();  // starts the copy: one page read, nothing written yet
    // The count goes up when a copy starts, not when it completes, and stays at 1 after the
    // cancellation below.
    EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
    EXPECT_FALSE(DataStreamContainer::IsCaching(container));  // in progress
    // Lets the first read end, so that this frame leaves a write and the
    // next read in flight.
    jobtest::Settle();
    Frame();
    DataStreamContainer::ClearCacheMode(container);
    EXPECT_TRUE(ReadsOpeningSource(container));
    EXPECT_EQ(ImplOf(container)->mCacheMode.load(), -1);
    // The jobs in flight cannot be called back. These frames let them end and give the cache the
    // chance to remove its temporary file.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(cacheFolder.List().empty());
    EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
    EXPECT_EQ(ReadWhole(container), payload);
}

TEST_F(ContainerDiskCacheThreads, AFailedCopyLeavesNoFileAndTheOpeningSource) {
    StartCache();
    const Bytes payload = Random(kPayload, 12);
    // The copy's read of the second page fails (the sample of the first and
    // last bytes that names the file still reads).
    Ptr<DataStream> source(new ScriptedSource(WriteContainer(payload, kWindow, 0), kPage, kPage + 1, 0));
    Ptr<DataStream> container = OpenContainer(source);
    DataStreamContainer::SetCacheMode(container, 1);
    DiskCache()->Update();
    // A failed copy counts in both figures, as one started and as one failed.
    EXPECT_EQ(DiskCache()->GetCopyCount(), 1);
    EXPECT_EQ(DiskCache()->GetFailedCount(), 1);
    EXPECT_TRUE(ReadsOpeningSource(container));
    EXPECT_TRUE(cacheFolder.List().empty());
}

TEST_F(ContainerDiskCacheThreads, ClosingTheLastViewWithdrawsTheRequest) {
    StartCache();
    Ptr<DataStream> onMain = OpenContainerFile("a.ctr", Random(kPayload, 13));
    Ptr<DataStream> onWorker = OpenContainerFile("b.ctr", Random(kPayload, 14));
    // These hold the implementations so that their state can be read after the streams are closed.
    // They are not views, so they do not keep a request alive.
    const Ptr<DataStreamContainerImpl> mainImpl(ImplOf(onMain));
    const Ptr<DataStreamContainerImpl> workerImpl(ImplOf(onWorker));
    DataStreamContainer::SetCacheMode(onMain, 1);
    DataStreamContainer::SetCacheMode(onWorker, 1);
    DiskCache()->Update();
    ASSERT_EQ(DiskCache()->GetCopyCount(), 2);
    const uint64_t total = DiskCache()->GetTotalBytes();

    // A view made from the last one keeps the request.
    Ptr<DataStream> view = onMain->CreateSubStream(0, 100);
    onMain.Clear();
    EXPECT_EQ(mainImpl->mCacheMode.load(), 1);
    view.Clear();
    EXPECT_EQ(mainImpl->mCacheMode.load(), -1);
    EXPECT_TRUE(mainImpl->GetReadSource() == mainImpl->mpSource);

    // Off the main thread the request waits for the next service call.
    std::thread([s = std::move(onWorker)]() mutable { s.Clear(); }).join();
    // The read source is put back at once, even on another thread. The mode stays at 1 until
    // Update runs on the main thread and withdraws the request.
    EXPECT_TRUE(workerImpl->GetReadSource() == workerImpl->mpSource);
    EXPECT_EQ(workerImpl->mCacheMode.load(), 1);
    DiskCache()->Update();
    EXPECT_EQ(workerImpl->mCacheMode.load(), -1);

    // The files stay, and may now be evicted.
    EXPECT_EQ(cacheFolder.List().size(), 2u);
    EXPECT_EQ(DiskCache()->GetTotalBytes(), total);
    // Getting the full total back shows that neither file is still counted as in use.
    EXPECT_EQ(DiskCache()->EvictBytes(UINT64_MAX), total);
}

}  // namespace containerdiskcache_test
