// Synchronized file systems against the fake SyncFs service: manifests and
// their parser, conditional manifest fetches, checked downloads into the
// content store, switching, verification, sizes, erasing and mounting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/syncfs/syncfs.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/framer/resourceframer.h"
#include "online/onlinetest.h"
#include "support/fakesyncfs.h"
#include "support/templocation.h"

namespace {

// Well-formed MD5 texts, 32 lower-case hex digits each. The manifest tests look only at their form
// and hash no content against them, so entries can be written without real files.
const std::string kSfsMd5A(32, 'a');
const std::string kSfsMd5B(32, 'b');

// Builds one element of a manifest's "objects" array. The texts are pasted in without escaping,
// and length goes in without quotes, so a caller can pass 1.5, 1e3 or a quoted "12" to get each
// kind of JSON value. An empty url leaves the member out instead of writing an empty string.
std::string SfsEntry(const std::string& name, const std::string& md5, const std::string& length,
                     const std::string& url = "u") {
    std::string entry =
        "{\"name\": \"" + name + "\", \"md5\": \"" + md5 + "\", \"content-length\": " + length;
    if (!url.empty()) entry += ", \"url\": \"" + url + "\"";
    return entry + "}";
}

// Feeds hand-written documents to the manifest parser through a real resource location, so these
// tests need no service, manager or script.
class SyncFsManifestTest : public TempLocationTest {
protected:
    // Writes the text as a resource and returns the parser's own answer. The manifest is filled in
    // place, so the caller can compare that answer with mbValid.
    bool ReadDocument(const std::string& text, SyncFs::Manifest& manifest) {
        // A new name each time: the location's reads may be cached by name.
        const std::string name = "m" + std::to_string(++mReads) + ".json";
        WriteResource(name, std::vector<uint8_t>(text.begin(), text.end()));
        return manifest.ReadFromLocation(location.get(), Symbol(name.c_str()));
    }
    // Numbers the documents within one test. It starts at 0 for each test because gtest builds a
    // new fixture object every time.
    int mReads = 0;
};

TEST_F(SyncFsManifestTest, DocumentsReadAsValidOrInvalidWithTheirFilesAndTotals) {
    // One document and what must come out of it. A refused document must leave no files and a
    // total of 0 behind, so the invalid rows hold zeros.
    struct Case {
        const char* what;
        std::string document;
        bool valid;
        size_t files;
        uint64_t total;
        uint64_t firstSize;
    };
    // A size that is not a plain integer (1.5, 1e3, "12") counts as 0 but does not spoil the
    // document. The large pair adds up to 5000000000 + 4294967296 = 9294967296; the second size is
    // exactly 2^32, which would become 0 in 32 bits. Names and MD5s are stricter: one bad entry
    // makes the whole document invalid. The back-slash row passes through two escapings, C++ and
    // then JSON, and reaches the parser's name check as d\x.
    const std::vector<Case> cases = {
        {"no objects", "{\"objects\": []}", true, 0, 0, 0},
        {"two files",
         "{\"fsk\": \"k\", \"objects\": [" + SfsEntry("a", kSfsMd5A, "3") + ", " +
             SfsEntry("b", kSfsMd5B, "4") + "]}",
         true, 2, 7, 3},
        {"real size", "{\"objects\": [" + SfsEntry("a", kSfsMd5A, "1.5") + "]}", true, 1, 0, 0},
        {"exponent size", "{\"objects\": [" + SfsEntry("a", kSfsMd5A, "1e3") + "]}", true, 1, 0, 0},
        {"string size", "{\"objects\": [" + SfsEntry("a", kSfsMd5A, "\"12\"") + "]}", true, 1, 0, 0},
        {"sizes above 4 GiB",
         "{\"objects\": [" + SfsEntry("a", kSfsMd5A, "5000000000") + ", " +
             SfsEntry("b", kSfsMd5B, "4294967296") + "]}",
         true, 2, 9294967296ull, 5000000000ull},
        {"other members and nesting passed over",
         "{\"x\": {\"objects\": [1]}, \"objects\": [{\"name\": \"a\", \"md5\": \"" + kSfsMd5A +
             "\", \"extra\": {\"name\": \"zz\"}, \"content-length\": 2}]}",
         true, 1, 2, 2},
        {"unclosed", "{\"objects\": [" + SfsEntry("a", kSfsMd5A, "3"), false, 0, 0, 0},
        {"not JSON", "objects", false, 0, 0, 0},
        {"path in a name", "{\"objects\": [" + SfsEntry("../x", kSfsMd5A, "3") + "]}", false, 0, 0, 0},
        {"folder in a name", "{\"objects\": [" + SfsEntry("d/x", kSfsMd5A, "3") + "]}", false, 0, 0, 0},
        {"back-slash in a name", "{\"objects\": [" + SfsEntry("d\\\\x", kSfsMd5A, "3") + "]}", false, 0, 0,
         0},
        {"control byte in a name", "{\"objects\": [" + SfsEntry("a\\u0001", kSfsMd5A, "3") + "]}", false, 0,
         0, 0},
        {"non-hex md5", "{\"objects\": [" + SfsEntry("a", std::string(32, 'g'), "3") + "]}", false, 0, 0, 0},
        {"upper-case md5", "{\"objects\": [" + SfsEntry("a", std::string(32, 'A'), "3") + "]}", false, 0, 0,
         0},
        {"short md5", "{\"objects\": [" + SfsEntry("a", "abc", "3") + "]}", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manifest for each row, so that no files or total carry over from the row before.
        SyncFs::Manifest manifest;
        EXPECT_EQ(ReadDocument(c.document, manifest), c.valid);
        EXPECT_EQ(manifest.mbValid, c.valid);
        EXPECT_EQ(manifest.mFiles.size(), c.files);
        EXPECT_EQ(manifest.mTotal, c.total);
        // The first size can be checked only where a file was read; the empty and refused
        // documents have no element 0.
        if (!manifest.mFiles.empty()) {
            EXPECT_EQ(manifest.mFiles[0]->mSize, c.firstSize);
        }
    }
}

// The entry is written without a url member, and the result must be an empty text, not a refused
// document.
TEST_F(SyncFsManifestTest, EntriesKeepTheirTextsAndTheFskAndMissingURLsAreEmpty) {
    SyncFs::Manifest manifest;
    ASSERT_TRUE(ReadDocument(
        "{\"fsk\": \"key\", \"objects\": [" + SfsEntry("a.prop", kSfsMd5A, "3", "") + "]}", manifest));
    ASSERT_EQ(manifest.mFiles.size(), 1u);
    EXPECT_EQ(manifest.mFsk, "key");
    EXPECT_EQ(manifest.mFiles[0]->mName, "a.prop");
    EXPECT_EQ(manifest.mFiles[0]->mMD5, kSfsMd5A.c_str());
    EXPECT_EQ(manifest.mFiles[0]->mURL, "");
    // An "fsk" below the top level is not the document's.
    SyncFs::Manifest nested;
    // This entry also lacks content-length and url, so the two are optional while the document
    // stays valid.
    ASSERT_TRUE(ReadDocument(
        "{\"objects\": [{\"fsk\": \"no\", \"name\": \"a\", \"md5\": \"" + kSfsMd5A + "\"}]}", nested));
    EXPECT_EQ(nested.mFsk, "");
}

// The map holds one entry per MD5. Files with equal content are chained through mpSameContent from
// the latest back to the earliest: here "two" leads to "one", and "one" ends the chain with null.
// Code that needs all files of a content must walk this chain.
TEST_F(SyncFsManifestTest, FilesOfOneMD5AreBothListedAndTheMapPointsAtTheSecond) {
    SyncFs::Manifest manifest;
    ASSERT_TRUE(ReadDocument(
        "{\"objects\": [" + SfsEntry("one", kSfsMd5A, "3") + ", " + SfsEntry("two", kSfsMd5A, "3") + "]}",
        manifest));
    ASSERT_EQ(manifest.mFiles.size(), 2u);
    SyncFs::FileInfo* newest = manifest.FindByMD5(String(kSfsMd5A.c_str()));
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->mName, "two");
    ASSERT_NE(newest->mpSameContent, nullptr);
    EXPECT_EQ(newest->mpSameContent->mName, "one");
    EXPECT_EQ(newest->mpSameContent->mpSameContent, nullptr);
    // A copy is deep and links its own files.
    SyncFs::Manifest copy(manifest);
    EXPECT_FALSE(copy.Differs(manifest));
    // Compares addresses, not names: a copy that had taken over the source's pointers would have
    // the same names but fail here, and would dangle once the source was gone.
    EXPECT_EQ(copy.FindByMD5(String(kSfsMd5A.c_str()))->mpSameContent, copy.mFiles[0]);
}

// Each row after "same" changes one thing against the base entry, so a member left out of the
// comparison fails under its own name.
TEST_F(SyncFsManifestTest, DiffersComparesValidityCountsAndEveryMember) {
    const std::string base = SfsEntry("a", kSfsMd5A, "3", "u");
    // Left and right hold either a whole document or just the entries to put into one; the loop
    // tells them apart by their beginning.
    struct Case {
        const char* what;
        std::string left;  // empty: an invalid manifest
        std::string right;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"both invalid", "", "", false},
        {"one invalid", "{\"objects\": []}", "", true},
        {"same", base, base, false},
        {"count", base, base + ", " + SfsEntry("b", kSfsMd5B, "1"), true},
        {"name", base, SfsEntry("b", kSfsMd5A, "3", "u"), true},
        {"md5", base, SfsEntry("a", kSfsMd5B, "3", "u"), true},
        {"size", base, SfsEntry("a", kSfsMd5A, "4", "u"), true},
        {"url", base, SfsEntry("a", kSfsMd5A, "3", "v"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Left unread, a manifest stays invalid; that is how the empty texts stand for invalid
        // ones.
        SyncFs::Manifest left, right;
        if (!c.left.empty()) {
            // rfind with position 0 can match only at the start, so this asks whether the text
            // begins with {"objects". If it does not, the text is a list of entries and gets
            // wrapped.
            ASSERT_TRUE(ReadDocument(
                c.left.rfind("{\"objects\"", 0) == 0 ? c.left : "{\"objects\": [" + c.left + "]}", left));
        }
        if (!c.right.empty()) {
            ASSERT_TRUE(ReadDocument(
                c.right.rfind("{\"objects\"", 0) == 0 ? c.right : "{\"objects\": [" + c.right + "]}", right));
        }
        EXPECT_EQ(left.Differs(right), c.differs);
        // Asked in both directions, because the answer must not depend on which side is invalid or
        // has more files.
        EXPECT_EQ(right.Differs(left), c.differs);
    }
}

// ---------------------------------------------------------------------------

class SyncFsTest : public OnlineTest {
protected:
    // The save folder and the service URL must be redirected before Initialize, which already
    // reads manifests from the save folder. Otherwise the manager would start on the real folder.
    void SetUp() override {
        OnlineTest::SetUp();
        SyncFs::Manager::SetSaveFolderOverride(save.Folder());
        NetworkAPI::SetDefaultServicesBaseURL(String(service.BaseUrl().c_str()));
        // The manager calls these by name. SyncDone keeps its count and last arguments in script
        // globals, which the helpers below read back.
        Run("function SyncDone(ok, err) doneCount = (doneCount or 0) + 1; doneOk = ok; doneErr = err end "
            "function SyncProgress(f, done, total) progressCount = (progressCount or 0) + 1 end");
        manager()->Initialize();
        ASSERT_TRUE(manager()->IsInitialized());
    }
    // Undoes SetUp from the top down: the manager stops while its folder and URL are still the
    // test's own, and only then are the overrides cleared. Just some tests start the
    // ResourceFramer, hence the check.
    void TearDown() override {
        manager()->Shutdown();
        if (ResourceFramer::Get()) ResourceFramer::Shutdown();
        SyncFs::Manager::SetSaveFolderOverride(String());
        NetworkAPI::SetDefaultServicesBaseURL(String());
        OnlineTest::TearDown();
    }

    static SyncFs::Manager* manager() { return SyncFs::Manager::Get(); }

    // Queues a refresh with the recording done function and pumps the
    // manager and the script frames until it was called.
    bool Sync(const std::string& name, bool withProgress = false) {
        // Taken before the request is queued, so that a result from an earlier Sync in the same
        // test is not mistaken for this one. With one call already counted, the wait is for the
        // second.
        const int before = DoneCount();
        manager()->QueueRequest(String(name.c_str()), "SyncDone", withProgress ? "SyncProgress" : "");
        PumpUntilDone(before + 1);
        // True means that something was applied. False covers both a failure and a refresh with
        // nothing to do; DoneError tells the two apart.
        return Run1("return doneOk") == "true";
    }
    // ASSERT_EQ works only in a function that returns void, so this wait cannot be folded into
    // Sync, which returns bool.
    void PumpUntilDone(int count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Both calls are needed in each round: Update moves the manager's work on, and Frame runs
        // the script side where the done function is called. The short sleep leaves time to the
        // worker, and the limit turns a hang into a failed test.
        while (DoneCount() < count && std::chrono::steady_clock::now() < limit) {
            manager()->Update();
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(DoneCount(), count);
    }
    // The global is nil until the first done call, and stoi would throw on that text, so nil is
    // read as 0.
    int DoneCount() { return std::stoi(Run1("return doneCount or 0")); }
    // The error text of the latest done call; it is empty when that call carried no failure.
    std::string DoneError() { return Run1("return doneErr"); }

    // The layout under the save folder: Data holds a folder of files per file system, Temp holds
    // downloaded contents named by their MD5, and Meta holds the manifests.
    std::string DataFile(const std::string& fs, const std::string& name) {
        return save.File("SyncFs/Data/" + fs + "/" + name);
    }
    bool HasData(const std::string& fs, const std::string& name) {
        return save.Exists("SyncFs/Data/" + fs + "/" + name);
    }
    std::string ReadData(const std::string& fs, const std::string& name) {
        return save.Read("SyncFs/Data/" + fs + "/" + name);
    }
    // Contents sit here between download and switch, so after a completed refresh the file is
    // expected to be gone.
    bool HasTemp(const std::string& md5) { return save.Exists("SyncFs/Temp/" + md5); }
    bool HasMeta(const std::string& name) { return save.Exists("SyncFs/Meta/" + name); }

    // Both are members, so they outlive TearDown: the manager is shut down before its folder and
    // its server are destroyed.
    restest::TempFolder save;
    fakesyncfs::FakeSyncFs service;
};

// The sizes are 13 and 3000 bytes, which gives the total of 3013 that the tests below expect.
const std::vector<fakesyncfs::File> kSfsDemoFiles = {{"a.txt", "alpha content"},
                                                     {"b.bin", std::string(3000, 'b')}};

TEST_F(SyncFsTest, ARefreshDownloadsTheFilesAppliesTheManifestAndReportsSuccess) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    EXPECT_TRUE(Sync("demo", true));
    EXPECT_EQ(DoneError(), "");
    EXPECT_EQ(ReadData("demo", "a.txt"), "alpha content");
    EXPECT_EQ(ReadData("demo", "b.bin"), std::string(3000, 'b'));
    EXPECT_TRUE(HasMeta("demo.json"));
    // The new manifest arrives as demo.updated.json and becomes demo.json when it is applied, so a
    // leftover here would mean an unfinished switch.
    EXPECT_FALSE(HasMeta("demo.updated.json"));
    SyncFs::FileSystem* fs = manager()->FindFileSystem("demo");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    EXPECT_EQ(manager()->GetSize("demo"), 3013u);
    EXPECT_TRUE(manager()->IsInSync("demo", false));
    EXPECT_NE(Run1("return progressCount or 0"), "0");
}

// Each report carries the whole sync's ratio, the bytes done and the total;
// the second file's reports count on from the end of the first.
TEST_F(SyncFsTest, ProgressReportsCountTheWholeSyncUpToItsTotal) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    // Replaces the counting SyncProgress from SetUp with one that records. This works because the
    // request passes only the function's name.
    Run("reports = {} "
        "function SyncProgress(f, done, total) reports[#reports + 1] = {f = f, done = done, total = total} end");
    ASSERT_TRUE(Sync("demo", true));
    ASSERT_NE(Run1("return #reports"), "0");
    // The ratio must follow from the bytes: a report at 13 bytes carries 13 / 3013, about 0.0043.
    // The tolerance allows for rounding on the way into the script.
    EXPECT_EQ(Run1("local ok = true for _, r in ipairs(reports) do "
                   "ok = ok and r.total == 3013 and r.done <= 3013 and math.abs(r.f - r.done / 3013) < 1e-6 end "
                   "return ok"),
              "true");
    EXPECT_EQ(Run1("local most = 0 for _, r in ipairs(reports) do most = math.max(most, r.done) end return most"),
              "3013");
    EXPECT_EQ(Run1("return reports[#reports].f"), "1");
    EXPECT_EQ(Run1("local seen = false for _, r in ipairs(reports) do seen = seen or r.done > 13 end return seen"),
              "true")
        << "the second file counts on from the first one's 13 bytes";
}

// A switch first drops what the object cache holds of the files it puts in
// place, when it may: a locked object stays.
TEST_F(SyncFsTest, ASwitchUnloadsTheCachedObjectsOfItsFilesThatMayGo) {
    // The table may already be running when this test starts. Only a table started here is shut
    // down at the end.
    const bool ownTable = !HandleObjectTable::IsInitialized();
    if (ownTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    {
        // The handles live in an inner scope so that they are destroyed before the table they
        // point into is shut down.
        service.Publish("demo", kSfsDemoFiles, "tag1");
        Handle<PropertySet> free, locked;
        free.SetObjectAddress(ResourceAddress(String("a.txt")), GetMetaClassDescription<PropertySet>());
        locked.SetObjectAddress(ResourceAddress(String("b.bin")), GetMetaClassDescription<PropertySet>());
        ASSERT_TRUE(free.GetObjectInfo() && locked.GetObjectInfo());
        // The objects are put into the cache by hand. No file needs to exist yet, so whatever is
        // unloaded later was unloaded by the switch.
        free.GetObjectInfo()->SetObject(new PropertySet());
        locked.GetObjectInfo()->SetObject(new PropertySet());
        locked.GetObjectInfo()->AdjustLockCount(1);
        ASSERT_TRUE(free.IsLoaded() && locked.IsLoaded());
        EXPECT_TRUE(Sync("demo"));
        EXPECT_FALSE(free.IsLoaded());
        EXPECT_TRUE(locked.IsLoaded());
        // Gives back the lock taken above, so that the object is free again before the handles and
        // the table go.
        locked.GetObjectInfo()->AdjustLockCount(-1);
        // The manager and framer are stopped here, ahead of TearDown, because the table may go
        // away right after this scope. TearDown's second Shutdown must therefore be harmless.
        manager()->Shutdown();
        if (ResourceFramer::Get()) ResourceFramer::Shutdown();
    }
    if (ownTable) HandleObjectTable::Shutdown();
}

TEST_F(SyncFsTest, TheETagIsSentInQuotesOnlyAfterAnAppliedRefreshAndOnlyForItsName) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    service.Publish("other", {{"c.txt", "c"}}, "");
    EXPECT_TRUE(Sync("demo"));
    EXPECT_EQ(manager()->GetETag("demo"), "tag1");
    // Not modified, and the folder in step: nothing to apply.
    EXPECT_FALSE(Sync("demo"));
    // The empty error is what separates "nothing to apply" from a failed refresh, since both
    // report false.
    EXPECT_EQ(DoneError(), "");
    EXPECT_TRUE(Sync("other"));
    // The fake service lists the condition of each manifest request, with "-" for a request that
    // had none. The second request for demo carries the tag with its quotes, although GetETag
    // returns it without them.
    EXPECT_EQ(service.ManifestConditions("demo"), (std::vector<std::string>{"-", "\"tag1\""}));
    EXPECT_EQ(service.ManifestConditions("other"), (std::vector<std::string>{"-"}));
    // After a restart the first refresh is unconditional again.
    manager()->Initialize();
    // The whole document comes back this time, but it equals the stored manifest and the files are
    // in place, so the result is still false.
    EXPECT_FALSE(Sync("demo"));
    EXPECT_EQ(service.ManifestConditions("demo").back(), "-");
}

// Without a tag the service cannot answer "not modified", so the manager has to compare the
// documents itself. A single request for a.txt shows that no content was fetched again.
TEST_F(SyncFsTest, AnIdenticalDocumentForAFileSystemInStepIsDeletedAndReportsFalse) {
    service.Publish("demo", kSfsDemoFiles, "");
    EXPECT_TRUE(Sync("demo"));
    EXPECT_FALSE(Sync("demo"));
    EXPECT_FALSE(HasMeta("demo.updated.json"));
    EXPECT_TRUE(HasMeta("demo.json"));
    EXPECT_EQ(service.ContentRequests("a.txt"), 1);
}

TEST_F(SyncFsTest, FilesOfOneMD5AreBothPresentAfterASwitchAndDownloadedOnce) {
    service.Publish("twins", {{"one.txt", "same bytes"}, {"two.txt", "same bytes"}}, "t");
    EXPECT_TRUE(Sync("twins"));
    EXPECT_EQ(ReadData("twins", "one.txt"), "same bytes");
    EXPECT_EQ(ReadData("twins", "two.txt"), "same bytes");
    // Either file's URL may serve the shared content, so the test adds up both counts instead of
    // fixing which one is used.
    EXPECT_EQ(service.ContentRequests("one.txt") + service.ContentRequests("two.txt"), 1);
    // The single parked content had to fill two files, and must not be left behind once both are
    // in place.
    EXPECT_FALSE(HasTemp(fakesyncfs::Md5Hex("same bytes")));
}

TEST_F(SyncFsTest, AFileRenamedByHandIsRestoredByItsMD5WithoutADownload) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    ASSERT_TRUE(Sync("demo"));
    std::filesystem::rename(DataFile("demo", "a.txt"), DataFile("demo", "renamed.txt"));
    // The rename went past the resource system, so its directories have to look at the disk again
    // before the manager is asked.
    ResourceDirectory::RefreshAll();
    // Scans hash once per switch: the check starts from the folder as it is.
    manager()->Initialize();
    // The first call answers for the folder as it was found, with a.txt missing. By the second
    // answer the file is back under its manifest name.
    EXPECT_FALSE(manager()->IsInSync("demo", true));
    EXPECT_TRUE(manager()->IsInSync("demo", false));
    EXPECT_EQ(ReadData("demo", "a.txt"), "alpha content");
    EXPECT_FALSE(HasData("demo", "renamed.txt"));
    EXPECT_EQ(service.ContentRequests("a.txt"), 1);
}

// The server says the manifest is unchanged, but that says nothing about the local files: with the
// folder out of step, the stored manifest has to be applied again.
TEST_F(SyncFsTest, ANotModifiedAnswerRepairsABrokenFolder) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    ASSERT_TRUE(Sync("demo"));
    std::filesystem::remove(DataFile("demo", "b.bin"));
    ResourceDirectory::RefreshAll();
    // Only 13 of the 3013 bytes are left, so the size check alone is enough to mark the file
    // system out of step.
    manager()->GetFileSystem("demo")->CheckSize();
    ASSERT_EQ(manager()->GetFileSystem("demo")->GetState(), SyncFs::FileSystem::eState_OutOfSync);
    EXPECT_TRUE(Sync("demo"));
    EXPECT_EQ(service.ManifestConditions("demo").back(), "\"tag1\"");
    EXPECT_EQ(ReadData("demo", "b.bin"), std::string(3000, 'b'));
    // One request from the first refresh and one from the repair.
    EXPECT_EQ(service.ContentRequests("b.bin"), 2);
}

TEST_F(SyncFsTest, WrongBytesAreFetchedOnceMoreAndASecondMismatchFails) {
    service.Publish("demo", kSfsDemoFiles, "");
    // Spoils one reply, so the second fetch is good and the refresh succeeds after two requests.
    service.Corrupt("a.txt", 1);
    EXPECT_TRUE(Sync("demo"));
    EXPECT_EQ(ReadData("demo", "a.txt"), "alpha content");
    EXPECT_EQ(service.ContentRequests("a.txt"), 2);

    service.Publish("bad", {{"x.txt", "xxxx"}}, "");
    // Spoils two replies, which uses up both attempts. The third reply would be good again, and
    // the later refresh of "bad" relies on that.
    service.Corrupt("x.txt", 2);
    EXPECT_FALSE(Sync("bad"));
    EXPECT_EQ(DoneError(), "SyncFS: MD5 mismatch: x.txt");
    EXPECT_FALSE(HasData("bad", "x.txt"));
    // Content that failed its check must not stay in Temp, where files are looked up by the MD5 in
    // their name.
    EXPECT_FALSE(HasTemp(fakesyncfs::Md5Hex("xxxx")));
    // The next request starts without the earlier failure's text.
    EXPECT_TRUE(Sync("bad"));
    EXPECT_EQ(DoneError(), "");
}

TEST_F(SyncFsTest, TheSecondFetchAfterAMismatchStopsAtTheManifestsSize) {
    // The first reply has the right size and wrong bytes, the second 64 MiB.
    int served = 0;
    // The handler counts its calls to serve a different body each time. The first body, "yyyy", is
    // 4 bytes like the announced "xxxx", so only the MD5 can reject it.
    service.Server().RouteTo("/content/big", [&served](const fakehttp::Request&) {
        fakehttp::Reply reply;
        if (++served == 1) return fakehttp::Reply::Text(200, "yyyy");
        reply.mGeneratedBytes = uint64_t(64) << 20;
        return reply;
    });
    // The document is published by hand so that the entry names this route and the size 4.
    service.PublishDocument(
        "big",
        "{\"objects\": [" +
            SfsEntry("x.txt", fakesyncfs::Md5Hex("xxxx"), "4", service.Server().Url("/content/big")) + "]}",
        "");
    EXPECT_FALSE(Sync("big"));
    EXPECT_EQ(served, 2);
    EXPECT_EQ(DoneError(), "Download Too Large: over 4 bytes");
    EXPECT_FALSE(HasTemp(fakesyncfs::Md5Hex("xxxx")));
    EXPECT_LT(service.Server().GeneratedBytesSent(), uint64_t(64) << 20)
        << "the transfer ends at the announced size";
}

// Progress is a ratio of the total, and a total of 0 would mean dividing by zero. The empty file
// must still be created.
TEST_F(SyncFsTest, AManifestWithTotalZeroQueuesNoProgressCall) {
    service.Publish("empty", {{"e.txt", ""}}, "");
    EXPECT_TRUE(Sync("empty", true));
    EXPECT_EQ(Run1("return progressCount or 0"), "0");
    EXPECT_TRUE(HasData("empty", "e.txt"));
}

TEST_F(SyncFsTest, AnEmptyManifestOnAFirstRefreshReportsFalse) {
    service.PublishDocument("none", "{\"objects\": []}", "");
    EXPECT_FALSE(Sync("none"));
}

TEST_F(SyncFsTest, ARefusedManifestIsNeverApplied) {
    // The three documents fail on a path in a name, a non-hex MD5 and a cut-off text. All elements
    // of the braced list must have one type, which is why the last one is spelled out as
    // std::string.
    for (const std::string& document :
         {"{\"objects\": [" +
              SfsEntry("../x", fakesyncfs::Md5Hex("x"), "1", service.Server().Url("/content/x")) + "]}",
          "{\"objects\": [" + SfsEntry("x", std::string(32, 'z'), "1") + "]}",
          std::string("{\"objects\": [")}) {
        SCOPED_TRACE(document);
        service.PublishDocument("evil", document, "");
        EXPECT_FALSE(Sync("evil"));
        EXPECT_FALSE(HasMeta("evil.json"));
        EXPECT_FALSE(HasMeta("evil.updated.json"));
        // This is where "../x" would land when resolved from the folder Data/evil.
        EXPECT_FALSE(save.Exists("SyncFs/Data/x"));
    }
    // A name from a script is a folder name: a path is refused.
    EXPECT_EQ(manager()->GetFileSystem("../up"), nullptr);
}

// Asking for a size is not a pure query: it registers a file system under the name, which
// FindFileSystem then returns.
TEST_F(SyncFsTest, GetSizeOfAnUnknownNameMakesItOutOfStepAndAnswersZero) {
    EXPECT_EQ(manager()->GetSize("fresh"), 0u);
    SyncFs::FileSystem* fs = manager()->FindFileSystem("fresh");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_OutOfSync);
}

TEST_F(SyncFsTest, ErasingDeletesTheFilesContentsAndManifestsItsManifestsName) {
    service.Publish("demo", kSfsDemoFiles, "tag1");
    ASSERT_TRUE(Sync("demo"));
    // A parked content of the file system, and one nobody names.
    save.Write("SyncFs/Temp/" + fakesyncfs::Md5Hex("alpha content"), "alpha content");
    // This content is named by no manifest, so Erase has to leave it alone.
    save.Write("SyncFs/Temp/" + kSfsMd5B, "stray");
    ResourceDirectory::RefreshAll();
    // The size covers the files in place and the parked content that the manifest names: 3013 + 13
    // = 3026. The 5 stray bytes are not counted.
    EXPECT_EQ(manager()->GetSize("demo"), 3013u + 13u);
    manager()->Erase("demo");
    EXPECT_EQ(manager()->FindFileSystem("demo"), nullptr);
    EXPECT_FALSE(HasData("demo", "a.txt"));
    EXPECT_FALSE(HasData("demo", "b.bin"));
    EXPECT_FALSE(HasTemp(fakesyncfs::Md5Hex("alpha content")));
    EXPECT_TRUE(HasTemp(kSfsMd5B));
    EXPECT_FALSE(HasMeta("demo.json"));
    // The tag must go together with the files. If it stayed, the next request could be answered
    // "not modified" with no manifest left to apply.
    EXPECT_EQ(manager()->GetETag("demo"), "");
    // The next refresh fetches everything again.
    EXPECT_TRUE(Sync("demo"));
    EXPECT_EQ(service.ManifestConditions("demo").back(), "-");
    // Initialization keeps only contents some manifest names.
    manager()->Initialize();
    EXPECT_FALSE(HasTemp(kSfsMd5B));
}

// Both requests are queued before the first Update, so neither has started when the order is
// decided.
TEST_F(SyncFsTest, WithTwoQueuedRequestsTheLaterRunsFirst) {
    service.Publish("first", {{"f.txt", "f"}}, "");
    service.Publish("second", {{"s.txt", "s"}}, "");
    // Each function adds its name and a space, so the order can be read from a single text.
    Run("order = '' function DoneFirst(ok) order = order .. 'first ' end "
        "function DoneSecond(ok) order = order .. 'second ' ; doneCount = 1 end");
    manager()->QueueRequest("first", "DoneFirst", "");
    manager()->QueueRequest("second", "DoneSecond", "");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the full text rather than for a count, because these requests do not use SyncDone.
    while (Run1("return order") != "second first " && std::chrono::steady_clock::now() < limit) {
        manager()->Update();
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Run1("return order"), "second first ");
}

TEST_F(SyncFsTest, ConstructionDeletesADamagedManifestAndInitializeMountsFileSystemsInStep) {
    service.Publish("demo", kSfsDemoFiles, "");
    ASSERT_TRUE(Sync("demo"));
    save.Write("SyncFs/Meta/broken.json", "{\"objects\": [");
    save.Write("SyncFs/Meta/demo.updated.json", "not json");
    ResourceDirectory::RefreshAll();
    // The framer has to exist before the manager initializes, since that is when file systems in
    // step are mounted into it.
    ResourceFramer::Initialize();
    manager()->Initialize();
    EXPECT_FALSE(HasMeta("broken.json"));
    EXPECT_FALSE(HasMeta("demo.updated.json"));
    SyncFs::FileSystem* fs = manager()->FindFileSystem("demo");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    // The damaged manifest is deleted, but a file system under its name remains, out of step, so a
    // later refresh can fill it.
    EXPECT_EQ(manager()->FindFileSystem("broken")->GetState(), SyncFs::FileSystem::eState_OutOfSync);
    // Only demo is mounted; the file system left by the broken manifest is not.
    EXPECT_EQ(ResourceFramer::Get()->GetDirectoryCount(), 1);
    EXPECT_EQ(ResourceFramer::Get()->GetKnownOrigin(*fs->GetDirectory()), ResourceFramer::eOrigin_Download);
}

// A file changed in place keeps its size, so only its MD5 tells: such a
// file system is not mounted.
TEST_F(SyncFsTest, InitializeMountsNoFileSystemWhoseFileChangedInPlace) {
    service.Publish("demo", kSfsDemoFiles, "");
    ASSERT_TRUE(Sync("demo"));
    // The new text is also 13 bytes long, so a check of sizes alone would still find the folder in
    // step.
    save.Write("SyncFs/Data/demo/a.txt", "alpha CONTENT");
    ResourceDirectory::RefreshAll();
    ResourceFramer::Initialize();
    manager()->Initialize();
    SyncFs::FileSystem* fs = manager()->FindFileSystem("demo");
    ASSERT_NE(fs, nullptr);
    EXPECT_NE(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    EXPECT_EQ(ResourceFramer::Get()->GetDirectoryCount(), 0);
}

// The claimed size 4294967309 is 2^32 + 13. Cut to 32 bits it would be 13, exactly what lies on
// disk, and the file system would wrongly count as in step.
TEST_F(SyncFsTest, SizesAbove4GiBCompareAndSumRight) {
    // A synthetic manifest whose file claims 4 GiB + 13 bytes: the 13 bytes
    // on disk do not match it.
    const std::string document =
        "{\"objects\": [" + SfsEntry("a.txt", fakesyncfs::Md5Hex("alpha content"), "4294967309") + "]}";
    // Manifest and file are written straight into the save folder, so Initialize meets them as the
    // state left by an earlier run and no service is involved.
    save.Write("SyncFs/Meta/big.json", document);
    save.Write("SyncFs/Data/big/a.txt", "alpha content");
    ResourceDirectory::RefreshAll();
    manager()->Initialize();
    SyncFs::FileSystem* fs = manager()->FindFileSystem("big");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetCurrentManifest().mTotal, 4294967309ull);
    EXPECT_EQ(fs->GetLocalTotal(), 13u);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_OutOfSync);
}

// The size check finds a manifest's file by its name Symbol, as the folder's
// location does: a file named in another case is present, so the file system
// counts as in step (and the check before mounting puts the file back under
// the manifest's name).
TEST_F(SyncFsTest, TheSizeCheckFindsAFileNamedInAnotherCase) {
    const std::string document =
        "{\"objects\": [" + SfsEntry("Readme.txt", fakesyncfs::Md5Hex("alpha content"), "13") + "]}";
    save.Write("SyncFs/Meta/cased.json", document);
    // Size and content match the manifest; only the first letter of the name differs.
    save.Write("SyncFs/Data/cased/readme.txt", "alpha content");
    ResourceDirectory::RefreshAll();
    ResourceFramer::Initialize();
    manager()->Initialize();
    SyncFs::FileSystem* fs = manager()->FindFileSystem("cased");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetLocalTotal(), 13u);
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eState_InSync);
    EXPECT_EQ(ReadData("cased", "Readme.txt"), "alpha content");
    EXPECT_EQ(ResourceFramer::Get()->GetDirectoryCount(), 1);
}

// Run under the thread sanitizer: Erase while the worker is inside a transfer.
class SyncFsThreads : public SyncFsTest {};

TEST_F(SyncFsThreads, EraseDuringARunningRefreshWaitsForIt) {
    service.Publish("slow", {{"s.bin", std::string(100000, 's')}}, "");
    // The reply has the published size and bytes but stops after 10 of the 100000, which keeps the
    // worker inside the transfer for as long as the test needs.
    fakehttp::Reply stall = fakehttp::Reply::Text(200, std::string(100000, 's'));
    stall.mbStall = true;
    stall.mStallAfter = 10;
    // Takes the place of the content route for s.bin, so it has to come after Publish.
    service.Server().Route("/content/s.bin", stall);
    manager()->QueueRequest("slow", "SyncDone", "");
    // One Update is enough to start the job. From here on the test does not pump, so only Erase
    // can bring the job to its end.
    manager()->Update();
    ASSERT_TRUE(manager()->IsJobRunning());
    // Makes sure the worker really is in the middle of the transfer; without this wait Erase might
    // come before the download began.
    ASSERT_TRUE(service.Server().WaitForStall(30000));
    manager()->Erase("slow");
    EXPECT_FALSE(manager()->IsJobRunning());
    EXPECT_EQ(manager()->FindFileSystem("slow"), nullptr);
    // The done call is still delivered after the file system is gone, and a script frame alone
    // brings it to the script.
    Frame();
    EXPECT_EQ(Run1("return doneOk"), "false");
    EXPECT_FALSE(save.Exists("SyncFs/Data/slow/s.bin"));
}

}  // namespace
