// Cache-directory locations over two temporary folders: the populate with
// the preferences first, the 61-frame countdown, deletions, writes during a
// batch, failed copies tried again, empty files, the last write-back at
// destruction, answers after the quit message, and writes that wait for a
// write-back read in flight.
#include "gameengine/resource/locations/resourcelocationcachedirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/shared/periodic.h"
#include "platform/os/thread.h"
#include "resource/scripteddirectory.h"
#include "stream/resourcetest.h"

namespace resourcelocationcachedirectory_test {

using scripteddirectory::Gate;
using scripteddirectory::ScriptedDirectory;
using Cache = ResourceConcreteLocation_CacheDirectory;

// Handed to the location as its quit query in one test; TearDown takes it out again so that later
// tests run as if the engine were not quitting.
bool AlwaysQuitting() { return true; }

// Each side is a real temporary folder behind a scripted directory. Tests put files into the
// folders and look at them directly, while the scripted directories log calls, make some fail or
// hold reads at a gate. Copies run as jobs and their clean-up happens in frames, so a test has to
// wait for the batch and then run a frame before it looks at the location's own state.
class CacheDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Thread::InitMainThread();
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        ASSERT_TRUE(JobScheduler::Initialize(config));
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        // The bare pointers are kept for scripting; the Ptr members assigned below own the two
        // directories.
        persistent = new ScriptedDirectory("/cachetest/persistent/",
                                           ResourceDirectory::GetOrCreate(persistentFolder.Folder(), false));
        working = new ScriptedDirectory("/cachetest/working/",
                                        ResourceDirectory::GetOrCreate(workingFolder.Folder(), false));
        persistentDirectory = persistent;
        workingDirectory = working;
    }
    void TearDown() override {
        // Cleared before the locations are destroyed, because a quitting location refuses to use
        // its working directory and the last write-back reads from there.
        Cache::SetQuitQuery(nullptr);
        // Destroying a location can still start copies, so the job callbacks and the scheduler are
        // shut down after it.
        ResourceShutdownLocations();
        persistentDirectory.Clear();
        workingDirectory.Clear();
        JobCallbackQueues::Shutdown();
        JobScheduler::Shutdown();
    }

    // A populated location over the two folders.
    Cache* Make(const char* name = "<CacheTest>/") {
        // Tests write their files after the directories were made, so these have to look again
        // before the location asks them what to populate.
        ResourceDirectory::RefreshAll();
        Ptr<ResourceConcreteLocation> l = Cache::Create(Symbol(name), persistentDirectory, workingDirectory);
        auto* cache = dynamic_cast<Cache*>(l.get());
        if (!cache) return nullptr;
        // Without the wait a test could change a file while its first copy is still being made.
        Cache::WaitForPopulate(cache);
        return cache;
    }
    // What an engine frame does for the location: the walk of the periodic
    // objects, then the job callbacks.
    static void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            // One walk is one step of the countdown, so Frames(61) is what brings a quiet, changed
            // location to its write-back.
            Periodic::UpdateAll();
            JobCallbackQueues::Dispatch(0);
        }
    }
    // Replaces the whole file. For an empty text the write is skipped and the commit alone leaves
    // an empty file.
    static bool WriteWhole(ResourceConcreteLocation* l, const char* name, const std::string& text) {
        Ptr<DataStream> s = l->CreateStream(name, kResourceStreamWrite);
        if (!s) return false;
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
        op.mSize = uint32_t(text.size());
        return (text.empty() || (s->Write(op) && op.mDone == text.size())) && s->Commit();
    }
    // Returns a marker when there is no stream and another when the read fails, so that an empty
    // string means a file that is there and empty.
    static std::string ReadWhole(ResourceConcreteLocation* l, const char* name) {
        Ptr<DataStream> s = l->OpenStream(Symbol(name), kResourceStreamRead, 0);
        if (!s) return "<absent>";
        std::string out(size_t(s->GetSize()), '\0');
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(out.data());
        op.mSize = uint32_t(out.size());
        if (!s->Read(op)) return "<failed>";
        out.resize(op.mDone);
        return out;
    }

    // Declared before the directories, so the folders are destroyed after them.
    restest::TempFolder persistentFolder, workingFolder;
    ScriptedDirectory* persistent = nullptr;
    ScriptedDirectory* working = nullptr;
    Ptr<ResourceDirectory> persistentDirectory, workingDirectory;
};

TEST_F(CacheDirectoryTest, CreateNeedsBothDirectoriesAndBindsANameOnce) {
    EXPECT_FALSE(Cache::Create(Symbol("<NoWorking>/"), persistentDirectory, Ptr<ResourceDirectory>()));
    EXPECT_FALSE(Cache::Create(Symbol("<NoPersistent>/"), Ptr<ResourceDirectory>(), workingDirectory));
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->GetAddress(), persistentDirectory->GetAddress());
    // The directories are swapped here, yet the first location comes back: a name already bound
    // wins over the arguments.
    EXPECT_EQ(Cache::Create(Symbol("<CacheTest>/"), workingDirectory, persistentDirectory).get(), cache);
}

TEST_F(CacheDirectoryTest, ThePopulateCopiesThePreferencesFirstAndEmptyFilesToo) {
    persistentFolder.Write("a.txt", "alpha");
    persistentFolder.Write("prefs.prop", "preferences");
    persistentFolder.Write("z.txt", "zulu");
    persistentFolder.Write("empty.bin", "");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    // The files were written as a, prefs, z, empty. The preferences come first and the rest by
    // name, so the order does not depend on how the folder was filled.
    EXPECT_EQ(persistent->Calls("open"),
              (std::vector<std::string>{"open prefs.prop", "open a.txt", "open empty.bin", "open z.txt"}));
    std::vector<std::string> order;
    for (auto* e = cache->GetEntries().GetHead(); e; e = LinkedList<Cache::ResourceEntry>::Next(e))
        order.push_back(e->mName.c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"prefs.prop", "a.txt", "empty.bin", "z.txt"}));

    EXPECT_EQ(workingFolder.List(), (std::vector<std::string>{"a.txt", "empty.bin", "prefs.prop", "z.txt"}));
    EXPECT_EQ(workingFolder.Read("prefs.prop"), "preferences");
    EXPECT_EQ(workingFolder.Read("empty.bin"), "");
    EXPECT_EQ(ReadWhole(cache, "z.txt"), "zulu");
    // The populate writes into the working folder too. If that counted as a change, the next batch
    // would copy each file back for nothing.
    for (auto* e = cache->GetEntries().GetHead(); e; e = LinkedList<Cache::ResourceEntry>::Next(e))
        EXPECT_FALSE(e->mbModified) << e->mName.c_str();
    Set<String> names;
    String filter("*.txt");
    EXPECT_TRUE(cache->GetResourceNames(names, &filter));
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(CacheDirectoryTest, AWriteBackStartsOnTheSixtyFirstQuietUpdate) {
    persistentFolder.Write("a.txt", "old");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    Frames(1);  // cleans the populate up
    EXPECT_EQ(cache->GetJobCount(), 0);

    ASSERT_TRUE(WriteWhole(cache, "a.txt", "new"));
    // Thirty updates here and sixty after the next write make ninety, well past the limit, so the
    // countdown must have begun again at the second write.
    Frames(30);
    // Another change starts the countdown again.
    ASSERT_TRUE(WriteWhole(cache, "a.txt", "newer"));
    Frames(60);
    EXPECT_EQ(cache->GetJobCount(), 0);
    EXPECT_TRUE(cache->IsDirty());
    // Sixty quiet updates are counted and still no batch runs; the next update is the one that
    // starts it.
    EXPECT_EQ(cache->GetFramesSinceChange(), 60);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "old");

    Frames(1);
    EXPECT_EQ(cache->GetJobCount(), 1);
    // Cleared when the batch starts, not when it ends, so a change made while it runs can mark the
    // location again.
    EXPECT_FALSE(cache->IsDirty());
    Cache::WaitForWriteBack(cache);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "newer");
    // A finished job stays in the count until the next frame cleans it up.
    Frames(1);
    EXPECT_EQ(cache->GetJobCount(), 0);
}

TEST_F(CacheDirectoryTest, AFileWrittenThenDeletedBeforeTheWriteBackIsDeletedEverywhere) {
    persistentFolder.Write("keep.txt", "keep");
    persistentFolder.Write("old.txt", "old");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    // This name exists in the working folder alone, so the batch must neither copy it nor fail
    // because there is no persistent file to delete.
    ASSERT_TRUE(WriteWhole(cache, "new.txt", "new"));
    ASSERT_TRUE(WriteWhole(cache, "keep.txt", "kept"));
    EXPECT_TRUE(cache->DeleteResource(Symbol("new.txt")));
    EXPECT_TRUE(cache->DeleteResource(Symbol("old.txt")));
    // The entry is still in the list but marked deleted, and so it answers as absent.
    EXPECT_FALSE(cache->DeleteResource(Symbol("old.txt")));
    EXPECT_FALSE(cache->HasResource(Symbol("new.txt")));
    EXPECT_EQ(ReadWhole(cache, "new.txt"), "<absent>");

    // Nothing else changes meanwhile, so the 61st update starts one batch for both the changed
    // file and the deletions.
    Frames(61);
    Cache::WaitForWriteBack(cache);
    EXPECT_EQ(persistentFolder.List(), (std::vector<std::string>{"keep.txt"}));
    EXPECT_EQ(persistentFolder.Read("keep.txt"), "kept");
    // The entry and its working copy go with the clean-up after the batch.
    ASSERT_TRUE(cache->FindEntry(Symbol("new.txt")));
    EXPECT_TRUE(cache->FindEntry(Symbol("new.txt"))->mbDeleted);
    Frames(1);
    EXPECT_FALSE(cache->FindEntry(Symbol("new.txt")));
    EXPECT_FALSE(cache->FindEntry(Symbol("old.txt")));
    EXPECT_EQ(workingFolder.List(), (std::vector<std::string>{"keep.txt"}));
}

TEST_F(CacheDirectoryTest, AnEmptiedFileIsWrittenBackEmpty) {
    persistentFolder.Write("log.txt", "lines of text");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    // Goes through CreateStream and Commit without a single write.
    ASSERT_TRUE(WriteWhole(cache, "log.txt", ""));
    Frames(61);
    Cache::WaitForWriteBack(cache);
    EXPECT_TRUE(persistentFolder.Exists("log.txt"));
    // The copy has no bytes to carry over, so the old text has to be cut off and not just left
    // unwritten.
    EXPECT_EQ(persistentFolder.Read("log.txt"), "");
    // No frame has run since the batch finished, so the mark is already gone before the clean-up.
    EXPECT_FALSE(cache->FindEntry(Symbol("log.txt"))->mbModified);
}

TEST_F(CacheDirectoryTest, AFailedWriteBackIsTriedAgainByALaterBatch) {
    struct Case {
        const char* what;
        // A pointer to member, so the table can name a failure counter and the loop can set it on
        // either directory.
        std::atomic<int> ScriptedDirectory::*failure;
        bool onWorking;
    };
    const Case cases[] = {
        {"the read of the working copy", &ScriptedDirectory::failReads, true},
        {"the write of the persistent copy", &ScriptedDirectory::failWrites, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Round one ends with "new" in this file, so the old text is put back for the second
        // round.
        persistentFolder.Write("a.txt", "old");
        // Each round needs its own name, since creating under a bound name gives back the earlier
        // location without a new populate.
        Cache* cache = Make(round++ == 0 ? "<RetryOne>/" : "<RetryTwo>/");
        ASSERT_TRUE(cache);
        ASSERT_TRUE(WriteWhole(cache, "a.txt", "new"));
        ((c.onWorking ? working : persistent)->*c.failure) = 1;
        Frames(61);
        Cache::WaitForWriteBack(cache);
        // The clean-up frame is where the failure shows: the file is still marked and the location
        // is dirty again, which sets off a new countdown.
        Frames(1);
        EXPECT_EQ(persistentFolder.Read("a.txt"), "old");
        EXPECT_TRUE(cache->FindEntry(Symbol("a.txt"))->mbModified);
        EXPECT_TRUE(cache->IsDirty());
        // The counter was 1 and the first batch used it up, so this second batch goes through.
        Frames(61);
        Cache::WaitForWriteBack(cache);
        EXPECT_EQ(persistentFolder.Read("a.txt"), "new");
        Frames(1);
        EXPECT_FALSE(cache->FindEntry(Symbol("a.txt"))->mbModified);
        EXPECT_FALSE(cache->IsDirty());
    }
}

TEST_F(CacheDirectoryTest, DestroyingALocationWithChangesWritesThemBackFirst) {
    persistentFolder.Write("prefs.prop", "old preferences");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(WriteWhole(cache, "prefs.prop", "new preferences"));
    ASSERT_TRUE(WriteWhole(cache, "save.dat", "saved"));
    // Far short of the 61 updates a batch needs, so what reaches the persistent folder below was
    // written by the destruction.
    Frames(3);
    // Destroys the location, so `cache` must not be used after this line.
    ResourceShutdownLocations();
    EXPECT_EQ(persistentFolder.Read("prefs.prop"), "new preferences");
    EXPECT_EQ(persistentFolder.Read("save.dat"), "saved");
}

TEST_F(CacheDirectoryTest, AfterTheQuitMessageTheWorkingDirectoryIsNotTouched) {
    persistentFolder.Write("a.txt", "alpha");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    const Symbol a("a.txt");
    ResourceInfo info;
    // Taken before the query is installed, to show that the 0 afterwards comes from quitting and
    // not from the file.
    EXPECT_EQ(cache->GetResourceAccess(a), 3);
    Cache::SetQuitQuery(&AlwaysQuitting);
    EXPECT_EQ(cache->GetResourceAccess(a), 0);
    EXPECT_FALSE(cache->SetResourceAccess(a, 3));
    EXPECT_FALSE(cache->MakeResourceWritable(a));
    EXPECT_FALSE(cache->GetResourceInfo(a, info));
    EXPECT_FALSE(cache->OpenStream(a, kResourceStreamRead, 0));
    EXPECT_FALSE(cache->CreateStream("b.txt", kResourceStreamWrite));
    // What only the entry list answers stays.
    EXPECT_TRUE(cache->HasResource(a));
    EXPECT_EQ(cache->GetResourceName(a), "a.txt");
    // The refused creation must not leave an entry behind for a file that was never made.
    EXPECT_FALSE(cache->FindEntry(Symbol("b.txt")));
}

TEST_F(CacheDirectoryTest, OperationsOnMissingOrDeletedNamesAnswerAsAbsent) {
    persistentFolder.Write("gone.txt", "gone");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->DeleteResource(Symbol("gone.txt")));
    // One name was known and then deleted, the other was never there; a caller must not be able to
    // tell them apart.
    for (const char* name : {"gone.txt", "never.txt"}) {
        SCOPED_TRACE(name);
        const Symbol s(name);
        ResourceInfo info;
        EXPECT_FALSE(cache->HasResource(s));
        EXPECT_EQ(cache->GetResourceAccess(s), 0);
        EXPECT_FALSE(cache->SetResourceAccess(s, 3));
        EXPECT_FALSE(cache->GetResourceInfo(s, info));
        EXPECT_TRUE(cache->GetResourceName(s).empty());
        EXPECT_FALSE(cache->OpenStream(s, kResourceStreamRead, 0));
        EXPECT_FALSE(cache->DeleteResource(s));
    }
    // Creating a deleted name brings it back.
    ASSERT_TRUE(WriteWhole(cache, "gone.txt", "back"));
    EXPECT_TRUE(cache->HasResource(Symbol("gone.txt")));
    EXPECT_EQ(ReadWhole(cache, "gone.txt"), "back");
}

TEST_F(CacheDirectoryTest, WithoutTheAsyncHeapCopiesUseTheEngineHeap) {
    const std::string big(200000, 'b');
    persistentFolder.Write("big.bin", big);
    // Taken away before the location is made, so the populate copy has to find its buffer
    // elsewhere.
    AsyncHeap::Shutdown();
    Cache* cache = Make();
    // Put back before the first ASSERT on the location, because a failed ASSERT leaves the test at
    // once and later tests would then run without the heap.
    ASSERT_TRUE(AsyncHeap::Create());
    ASSERT_TRUE(cache);
    EXPECT_EQ(workingFolder.Read("big.bin"), big);
}

TEST_F(CacheDirectoryTest, StreamsAndTheirSubStreamsAreWorkingCopyStreams) {
    persistentFolder.Write("a.txt", "0123456789");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    Ptr<DataStream> s = cache->OpenStream(Symbol("a.txt"), kResourceStreamRead, 0);
    ASSERT_TRUE(s);
    ASSERT_NE(dynamic_cast<DataStream_CacheDirectory*>(s.get()), nullptr);
    // The sub-stream must be of the same type as its parent; a plain one would go round the
    // bookkeeping that protects copies in flight.
    Ptr<DataStream> sub = s->CreateSubStream(2, 5);
    ASSERT_NE(dynamic_cast<DataStream_CacheDirectory*>(sub.get()), nullptr);
    EXPECT_EQ(sub->GetSize(), 5u);
    // A write in place is a change from the next update on; opening alone is not.
    Ptr<DataStream> inPlace = cache->OpenStream(Symbol("a.txt"), kResourceStreamWrite, 0);
    ASSERT_TRUE(inPlace);
    // Shows that opening for writing is not enough: an update passes and the location is still
    // unchanged.
    Frames(1);
    EXPECT_FALSE(cache->IsDirty());
    std::string text = "ab";
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(text.data());
    op.mSize = 2;
    EXPECT_TRUE(inPlace->Write(op));
    // The write is noted with the file, and the location learns of it in its next update.
    EXPECT_FALSE(cache->IsDirty());
    Frames(1);
    EXPECT_TRUE(cache->IsDirty());
    Frames(61);
    Cache::WaitForWriteBack(cache);
    // Two bytes were written in place, so the other eight keep their old values.
    EXPECT_EQ(persistentFolder.Read("a.txt"), "ab23456789");
}

// Copies held at a gate on the job workers.
class CacheDirectoryThreads : public CacheDirectoryTest {};

TEST_F(CacheDirectoryThreads, AWriteWaitsForAWriteBackReadInFlightAndAReadDoesNot) {
    persistentFolder.Write("a.txt", "aaaa");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    // Both streams are opened before the gate is set, so what happens below concerns the read and
    // the write alone.
    Ptr<DataStream> writer = cache->OpenStream(Symbol("a.txt"), kResourceStreamWrite, 0);
    Ptr<DataStream> reader = cache->OpenStream(Symbol("a.txt"), kResourceStreamRead, 0);
    ASSERT_TRUE(writer && reader);
    // Writing the text already there marks the file as changed and leaves its content alone, so
    // the expected bytes stay simple.
    std::string same = "aaaa";
    DataStreamOp first;
    first.mpBuffer = reinterpret_cast<uint8_t*>(same.data());
    first.mSize = 4;
    ASSERT_TRUE(writer->Write(first));

    Gate gate;
    // Set after the first write, so the read caught at the gate is the one the batch makes of the
    // working copy.
    working->readGate = &gate;
    Frames(61);
    // From here on the batch is known to be in the middle of its read, which the counter on the
    // entry confirms.
    gate.AwaitArrival();
    EXPECT_EQ(cache->FindEntry(Symbol("a.txt"))->mReadInFlight.load(), 1);

    std::atomic<bool> written{false};
    // On a thread of its own, because the write blocks until the gate opens, and opening it is
    // this thread's task.
    std::thread other([&] {
        std::string text = "bb";
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(text.data());
        op.mSize = 2;
        EXPECT_TRUE(writer->Write(op));
        written = true;
    });
    // Gives a write that does not wait the time to finish and be caught. A slow machine can hide
    // such a write but cannot make a correct one fail.
    os::SleepMs(50);
    EXPECT_FALSE(written.load());

    std::string back(4, '\0');
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(back.data());
    op.mSize = 4;
    // Two readers do not disturb each other, so this one gets through while the batch's read is
    // held and the writer still waits.
    EXPECT_TRUE(reader->Read(op));
    EXPECT_EQ(back, "aaaa");
    EXPECT_FALSE(written.load());

    gate.Open();
    Cache::WaitForWriteBack(cache);
    // The write may end after the batch does, so the thread is joined before the working file is
    // looked at.
    other.join();
    EXPECT_TRUE(written.load());
    // The batch copied what it was reading, the text from before the waiting write, and not a
    // mixture of the two.
    EXPECT_EQ(persistentFolder.Read("a.txt"), "aaaa");
    EXPECT_EQ(workingFolder.Read("a.txt"), "bbaa");
    // The write that waited reaches the persistent folder with the next batch.
    Frames(62);
    // The batch is under way after those 62 updates: one to notice the write in place and 61 for
    // the countdown.
    Cache::WaitForWriteBack(cache);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "bbaa");
}

TEST_F(CacheDirectoryThreads, AFileWrittenDuringABatchKeepsItsMarkForTheNextOne) {
    persistentFolder.Write("a.txt", "a");
    Cache* cache = Make();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(WriteWhole(cache, "a.txt", "a2"));
    Gate gate;
    working->readGate = &gate;
    Frames(61);
    gate.AwaitArrival();
    // This write is not held up, since the read in flight belongs to another entry. The file is
    // not part of the running batch either.
    ASSERT_TRUE(WriteWhole(cache, "b.txt", "b"));
    gate.Open();
    Cache::WaitForWriteBack(cache);
    Frames(1);
    EXPECT_EQ(cache->GetJobCount(), 0);
    EXPECT_EQ(persistentFolder.Read("a.txt"), "a2");
    EXPECT_FALSE(persistentFolder.Exists("b.txt"));
    // The clean-up may take the mark only from files the batch copied. Were it cleared here too,
    // b.txt would never reach the persistent folder.
    EXPECT_TRUE(cache->FindEntry(Symbol("b.txt"))->mbModified);
    Frames(61);
    Cache::WaitForWriteBack(cache);
    EXPECT_EQ(persistentFolder.Read("b.txt"), "b");
}

TEST_F(CacheDirectoryThreads, AReaderWaitsForItsEntrysPopulateCopy) {
    persistentFolder.Write("a.txt", "populated");
    // Make is not used because it waits for the populate, and this test needs to come in before
    // the copy is finished.
    ResourceDirectory::RefreshAll();
    Gate gate;
    // Holds the read of the persistent file, and with it the populate copy.
    persistent->readGate = &gate;
    Ptr<ResourceConcreteLocation> l =
        Cache::Create(Symbol("<CacheWait>/"), persistentDirectory, workingDirectory);
    ASSERT_TRUE(l);
    std::thread opener([&] {
        gate.AwaitArrival();
        // A short delay, so the reader below is likely to be waiting already when the gate opens.
        os::SleepMs(20);
        gate.Open();
    });
    // Without the wait the working copy might be missing or unfinished here, and the text would
    // come back absent or cut short.
    EXPECT_EQ(ReadWhole(l.get(), "a.txt"), "populated");
    opener.join();
}

// The whole road: folders, frames, and a second location over the same folders.
class CacheDirectoryEndToEnd : public CacheDirectoryTest {};

TEST_F(CacheDirectoryEndToEnd, PreferencesRewrittenReachThePersistentFolderAndComeBack) {
    persistentFolder.Write("prefs.prop", "preferences one");
    persistentFolder.Write("save1.dat", "first save");
    persistentFolder.Write("save2.dat", "second save");
    ResourceDirectory::RefreshAll();
    // These are the plain directories over the folders, without the scripted ones between.
    Ptr<ResourceDirectory> realPersistent = ResourceDirectory::GetOrCreate(persistentFolder.Folder(), false);
    Ptr<ResourceDirectory> realWorking = ResourceDirectory::GetOrCreate(workingFolder.Folder(), false);
    {
        Ptr<ResourceConcreteLocation> l = Cache::Create(Symbol("<User>/"), realPersistent, realWorking);
        ASSERT_TRUE(l);
        // The countdown waits while the first copies are still in flight.
        Cache::WaitForPopulate(l.get());
        EXPECT_EQ(ReadWhole(l.get(), "prefs.prop"), "preferences one");
        ASSERT_TRUE(WriteWhole(l.get(), "prefs.prop", "preferences two"));
        // One update short of the write-back, so the persistent folder still has the first text.
        Frames(60);
        EXPECT_EQ(persistentFolder.Read("prefs.prop"), "preferences one");
        Frames(1);
        Cache::WaitForWriteBack(l.get());
        EXPECT_EQ(persistentFolder.Read("prefs.prop"), "preferences two");
        // Copied in by the populate and not changed since, so the batch has left it as it was.
        EXPECT_EQ(persistentFolder.Read("save1.dat"), "first save");
    }
    // Takes the locations down, which is why address interning and the root location are set up
    // again before a second one is made under the same name.
    ResourceShutdownLocations();
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    // Planted so that the text read below can only have come from the persistent folder: the new
    // populate has to overwrite what an earlier run left in the working one.
    workingFolder.Write("prefs.prop", "stale working copy");
    ResourceDirectory::RefreshAll();
    Ptr<ResourceConcreteLocation> again =
        Cache::Create(Symbol("<User>/"), ResourceDirectory::GetOrCreate(persistentFolder.Folder(), false),
                      ResourceDirectory::GetOrCreate(workingFolder.Folder(), false));
    ASSERT_TRUE(again);
    // Read without waiting for the whole populate, since opening waits for the copy of its own
    // entry.
    EXPECT_EQ(ReadWhole(again.get(), "prefs.prop"), "preferences two");
    EXPECT_EQ(ReadWhole(again.get(), "save2.dat"), "second save");
}

}  // namespace resourcelocationcachedirectory_test
