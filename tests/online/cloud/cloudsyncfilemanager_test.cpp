// NetworkCloudSyncFileManager against the fake cloud service: hashing and
// file states, the order of queued transfers, checked downloads (retry,
// size, empty and unopenable), a failed location's remaining transfers,
// local changes applied and deferred, copies over files in use, the account
// headers' origin rule, and a save uploaded and fetched back end to end.
#include "gameengine/online/cloud/cloudsyncfilemanager.h"

#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/online/services/networkapi.h"
#include "online/cloudtest.h"

namespace cloudsyncfilemanager_test {
namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;
using Manager = NetworkCloudSyncFileManager;

// One completed transfer as Record saw it. An empty error alone does not prove that bytes moved: a
// transfer skipped after its location failed also completes with an empty error.
struct Outcome {
    std::string file;
    std::string error;
};

// The completions in the order they arrive. It is the user data Item gives each transfer, so a
// test that runs several batches clears done between them.
struct Outcomes {
    std::vector<Outcome> done;
    bool failLocation = false;  // a failure marks the location as a session does
};

// The completion used by Item. The user pointer is cast without a check, so an item that keeps
// this function must also keep an Outcomes as its user data; the progress test replaces both
// together.
void Record(CloudFileInfo* file, const String& error, Manager::Transfer* transfer, void* user) {
    auto* outcomes = static_cast<Outcomes*>(user);
    outcomes->done.push_back({file ? file->mName.c_str() : "?", error.c_str()});
    // Only a transfer that really failed marks its location. Skipped transfers arrive later with
    // the flag already set, so setting it again changes nothing.
    if (outcomes->failLocation && transfer && transfer->mpLocation && !transfer->mbSuccess)
        transfer->mpLocation->mFlags |= CloudLocation::kFlag_TransferFailed;
}

const String kToken = "secret-token";

class FileManagerTest : public CloudTest {
protected:
    // The fake server is a member and so exists before this runs, which lets its address become
    // the services' base URL here.
    void SetUp() override {
        CloudTest::SetUp();
        // The services (the "cloudsync" one among them) on the fake server,
        // with a token among the network API's headers.
        NetworkAPI::SetDefaultServicesBaseURL(ServicesOrigin());
        NetworkAPI::SetToken(kToken);
    }
    // The token and the base URL are static state of NetworkAPI that outlives the fixture, so they
    // are cleared here or the next test would start with them.
    void TearDown() override {
        NetworkAPI::ClearRequestHeaders();
        NetworkAPI::SetDefaultServicesBaseURL(String());
        CloudTest::TearDown();
    }
    // The server's address without a trailing slash, in the form the base URL is set with.
    String ServicesOrigin() {
        std::string url = cloud.Server().Url("");
        if (!url.empty() && url.back() == '/') url.pop_back();
        return String(url.c_str());
    }

    // The item points at the record inside location.mFiles, creating it when the name is new. The
    // location and that record must therefore outlive the transfer, and records added later must
    // not move it.
    Manager::TransferItem Item(CloudLocation& location, const std::string& name) {
        Manager::TransferItem item;
        item.mpFile = &location.mFiles[name.c_str()];
        item.mpFile->mName = name.c_str();
        item.mpLocation = &location;
        item.mResourceLocation = location.mResourceLocation;
        item.mpCompletion = &Record;
        item.mpUserData = &outcomes;
        return item;
    }
    // A download of what the service stores under the name.
    Manager::TransferItem Download(CloudLocation& location, const std::string& name, const std::string& bytes,
                                   const std::string& host = "127.0.0.1") {
        // The bytes passed in set only the expected hash and size; what the server really sends is
        // set by cloud.Store. Tests let the two differ to make a check fail. The host names the
        // same server differently, which changes the URL's origin but not the answer.
        Manager::TransferItem item = Item(location, name);
        item.mpFile->mAction = eCloudAction_Download;
        item.mpFile->mServerHash = onlinetest::Md5(bytes).c_str();
        item.mpFile->mServerSize = bytes.size();
        item.mpFile->mDownloadURL = cloud.Server().Url("/download/" + name, host).c_str();
        return item;
    }
    // Counts requests whose target is exactly this text, a query included, so a retried download
    // counts twice.
    size_t RequestsFor(const std::string& target) const {
        size_t n = 0;
        for (const fakehttp::Request& r : const_cast<fakecloud::FakeCloudSync&>(cloud).Server().Requests())
            n += r.mTarget == target;
        return n;
    }

    // A Sync session of one location: request, answer, transfers.
    void Sync(CloudLocation& location) {
        // A failed ASSERT in this helper leaves the helper only, and the calling test goes on.
        // Callers therefore check the number of completions right after Sync.
        ASSERT_TRUE(NetworkCloudSync::RefreshLocationFiles(location, false));
        location.mSessionKind = eCloudSession_Sync;
        NetworkDocumentList list;
        ASSERT_TRUE(list.AddTextDocument(location.GetRequestName(),
                                         location.BuildSessionRequest(eCloudSession_Sync)));
        list.Close();
        // These request headers stay empty; the response's own headers supply the item key that
        // ParseResponse needs to read the body.
        HttpHeaderMap headers;
        HttpResponse response;
        ASSERT_TRUE(HttpFetchString(cloud.ServiceUrl().c_str(), eHttpMethod_Post, list.GetBody(), 10, headers,
                                    response));
        // ParseResponse and ReadDocumentText return an error text, so an empty string is success.
        ASSERT_EQ(list.ParseResponse(response.mBody, NetworkDocumentList::GetItemKey(response.mHeaders)), "");
        String document;
        ASSERT_EQ(list.ReadDocumentText(location.GetRequestName(), document), "");
        ASSERT_TRUE(NetworkCloudSync::ParseSyncResponse(location, document)) << document.c_str();
        // The parsed answer has set an action on the files, and those to be moved are queued. Item
        // looks the name up again in the map being walked; the name is already a key, so nothing
        // is inserted during the loop.
        for (auto& [name, file] : location.mFiles)
            if (file.mAction == eCloudAction_Upload || file.mAction == eCloudAction_Download)
                Manager::Get()->QueueTransfer(Item(location, name.c_str()));
        RunTransfers();
    }

    fakecloud::FakeCloudSync cloud;
    Outcomes outcomes;
};

// The transfers' progress hook: nothing to report without a total or a
// progress function; every call once the HTTP client is shutting down ends
// the transfer, whatever its counts.
TEST_F(FileManagerTest, TheTransferHookEndsEveryTransferOnceTheClientShutsDown) {
    NetworkCloudSyncFileManager* manager = NetworkCloudSyncFileManager::Get();
    ASSERT_NE(manager, nullptr);
    // Returning false lets the transfer continue. A total of 0 means there is no progress to
    // report yet, so the counts 10 of 0 are not an error.
    EXPECT_FALSE(NetworkCloudSyncFileManager::CloudSyncTransferCallback(manager, 10, 0));
    EXPECT_FALSE(NetworkCloudSyncFileManager::CloudSyncTransferCallback(manager, 10, 20)) << "no progress function";
    // From here the same calls return true, even the one with a total of 0: the shutdown check has
    // to come before the early exits for a missing total or progress function.
    HttpClient::Shutdown();
    for (const uint64_t total : {0ull, 20ull})
        EXPECT_TRUE(NetworkCloudSyncFileManager::CloudSyncTransferCallback(manager, 10, total)) << total;
    // The client is started again for the rest of the fixture, and the last call shows that the
    // shutdown answer does not stick.
    HttpClient::Initialize();
    EXPECT_FALSE(NetworkCloudSyncFileManager::CloudSyncTransferCallback(manager, 10, 20));
}

// The download manager stores into the file manager's transfer location:
// the cloud space when there is one, else the user folder; none while the
// file manager is gone.
TEST_F(FileManagerTest, DownloadsAreStoredInTheCloudSpaceElseTheUserFolder) {
    ASSERT_TRUE(user);
    EXPECT_EQ(CloudDownloadManager::GetStorage().get(), user.get()) << "no cloud space";
    Ptr<ResourceConcreteLocation> space =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<CloudUserSpace>/"), tempFolder.Folder(), false);
    ASSERT_TRUE(space);
    // The manager is created anew once the space is registered, and the storage is read after
    // that. Nothing here expects a running manager to notice a space that appears later.
    NetworkCloudSyncFileManager::Create();
    EXPECT_EQ(CloudDownloadManager::GetStorage().get(), space.get());
    EXPECT_EQ(CloudDownloadManager::GetStorage().get(), NetworkCloudSyncFileManager::GetTransferLocation().get());
    // Storage follows the manager's lifetime, so it is empty between Destroy and Create. The
    // second Create also leaves a manager in place for the teardown.
    NetworkCloudSyncFileManager::Destroy();
    EXPECT_FALSE(CloudDownloadManager::GetStorage());
    NetworkCloudSyncFileManager::Create();
    EXPECT_EQ(CloudDownloadManager::GetStorage().get(), space.get());
}

TEST_F(FileManagerTest, FilesHashInBlocksAndTakeTheirStates) {
    // 5000 is 8 times 625, so a block size of any larger power of two leaves a partial last block.
    // With blocks of 1024 that would be four full ones and 904 bytes, and the tail must be hashed
    // too.
    const std::string big = onlinetest::Pattern(5000);
    PutUser("big.bin", big);
    EXPECT_EQ(Manager::ComputeFileHash("big.bin", user.get()), onlinetest::Md5(big).c_str());
    // An absent file and a null location both give an empty hash rather than a failure. The states
    // below read an empty hash as "no file".
    EXPECT_EQ(Manager::ComputeFileHash("absent.bin", user.get()), "");
    EXPECT_EQ(Manager::ComputeFileHash("big.bin", nullptr), "");
    // The state follows from the previous hash and the present one. Both empty or both equal is
    // unchanged, only the previous one set is deleted, only the present one set is new, and two
    // different hashes are changed.
    struct Case {
        const char* name;
        std::string prevhash;
        std::string hash;
        uint64_t size;
        int32_t state;
    } cases[] = {
        {"absent.bin", "", "", 0, Manager::eState_Unchanged},
        {"absent.bin", onlinetest::Md5(big), "", 0, Manager::eState_Deleted},
        {"big.bin", "", onlinetest::Md5(big), 5000, Manager::eState_New},
        {"big.bin", onlinetest::Md5(big), onlinetest::Md5(big), 5000, Manager::eState_Unchanged},
        {"big.bin", onlinetest::Md5("older"), onlinetest::Md5(big), 5000, Manager::eState_Changed},
    };
    for (const Case& c : cases) {
        CloudFileInfo file;
        file.mName = c.name;
        file.mPrevHash = c.prevhash.c_str();
        // A value other than 0, so that the check below proves UpdateFileInfo overwrites the time.
        file.mFileTime = 7;
        Manager::UpdateFileInfo(file, user.get(), false);
        EXPECT_EQ(file.mHash, c.hash.c_str()) << c.name;
        EXPECT_EQ(file.mSize, c.size) << c.name;
        EXPECT_EQ(file.mState, c.state) << c.name << " " << c.prevhash;
        EXPECT_EQ(file.mFileTime, 0u);
    }
    // With the last argument true the size is read without hashing the content. The hash then
    // reads "unknown", which stays distinct from the empty hash of an absent file.
    CloudFileInfo sizeOnly;
    sizeOnly.mName = "big.bin";
    Manager::UpdateFileInfo(sizeOnly, user.get(), true);
    EXPECT_EQ(sizeOnly.mSize, 5000u);
    EXPECT_EQ(sizeOnly.mHash, "unknown");
}

// The queue works as a stack: a.bin is queued first and b.bin second, so b.bin is sent and
// completed first. Tests that need a certain transfer to start first queue it last.
TEST_F(FileManagerTest, TheLastQueuedTransferStartsFirst) {
    PutUser("a.bin", "first");
    PutUser("b.bin", "second");
    CloudLocation& location = MakeLocation("slots");
    for (const char* name : {"a.bin", "b.bin"}) {
        Manager::TransferItem item = Item(location, name);
        item.mpFile->mAction = eCloudAction_Upload;
        item.mpFile->mUploadURL = cloud.Server().Url(std::string("/upload/") + name).c_str();
        // The file is hashed before it is queued. After a successful upload that hash is expected
        // as both the server's hash and the previous hash, so the next comparison finds the file
        // unchanged.
        Manager::UpdateFileInfo(*item.mpFile, user.get(), false);
        Manager::Get()->QueueTransfer(item);
    }
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 2u);
    EXPECT_EQ(outcomes.done[0].file, "b.bin");
    EXPECT_EQ(outcomes.done[1].file, "a.bin");
    EXPECT_EQ(outcomes.done[0].error, "");
    EXPECT_EQ(cloud.Stored("a.bin"), "first");
    EXPECT_EQ(cloud.Stored("b.bin"), "second");
    const CloudFileInfo& a = location.mFiles["a.bin"];
    EXPECT_EQ(a.mServerHash, onlinetest::Md5("first").c_str());
    EXPECT_EQ(a.mPrevHash, a.mHash);
    const auto requests = cloud.Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mTarget, "/upload/b.bin");
}

TEST_F(FileManagerTest, AWrongFirstCopyIsFetchedOnceMore) {
    const std::string bytes = onlinetest::Pattern(3000);
    cloud.Store("slot1.bundle", bytes);
    // Only one download is spoiled, so the second fetch gets the right bytes and the transfer ends
    // without an error, at the cost of two requests.
    cloud.CorruptNextDownload("slot1.bundle");
    CloudLocation& location = MakeLocation("slots");
    Manager::Get()->QueueTransfer(Download(location, "slot1.bundle", bytes));
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "");
    const CloudFileInfo& file = location.mFiles["slot1.bundle"];
    EXPECT_EQ(file.mHash, file.mServerHash);
    EXPECT_EQ(file.mPrevHash, file.mServerHash);
    EXPECT_EQ(file.mSize, 3000u);
    // A user-data file is stored as its server hash, an underscore and its name, not under its own
    // name. ApplyLocalChanges later moves it over the real file.
    EXPECT_EQ(UserFile(std::string(file.mServerHash.c_str()) + "_slot1.bundle"), bytes);
    EXPECT_EQ(RequestsFor("/download/slot1.bundle"), 2u);
}

TEST_F(FileManagerTest, DownloadsAreCheckedAgainstTheService) {
    cloud.Store("sized.bin", "twelve bytes");
    cloud.Store("dlc.pack", "content pack");
    cloud.Store("empty.pack", "content pack");
    CloudLocation& slots = MakeLocation("slots");
    Manager::TransferItem sized = Download(slots, "sized.bin", "twelve bytes");
    sized.mpFile->mServerSize = 0;  // the client takes any size; the check does not
    // Packs of a location whose files live elsewhere than the transfers
    // land: the check opens them where the location reads them.
    tempFolder.Write("empty.pack", "");
    // The empty pack was written straight to disk, so the directories are read again before the
    // check looks for it.
    ResourceDirectory::RefreshAll();
    CloudLocation& packs = MakeLocation("packs", eCloudType_ContentDLC);
    // Set before Download is called, because Item copies the location's resource location into the
    // item.
    packs.mResourceLocation = Symbol("<Temp>/");
    Manager::TransferItem pack = Download(packs, "dlc.pack", "content pack");
    Manager::TransferItem empty = Download(packs, "empty.pack", "content pack");
    // The sized file has the right hash but 12 bytes against an expected 0. empty.pack exists in
    // the temp folder with no content, which counts as missing, while dlc.pack is not there at all
    // and cannot be opened. Each fault has its own error text.
    struct Case {
        Manager::TransferItem item;
        const char* error;
    } cases[] = {{sized, "DownloadError"}, {empty, "FileMissing"}, {pack, "ParseError"}};
    for (const Case& c : cases) {
        outcomes.done.clear();
        Manager::Get()->QueueTransfer(c.item);
        RunTransfers();
        ASSERT_EQ(outcomes.done.size(), 1u);
        EXPECT_EQ(outcomes.done[0].error, c.error) << outcomes.done[0].file;
    }
    EXPECT_EQ(slots.mFiles["sized.bin"].mPrevHash, "unknown") << "a failed check takes nothing";
    // The test helper returns "<missing>" for an absent file and an empty string for an empty one,
    // so the two can be told apart.
    EXPECT_EQ(UserFile("dlc.pack"), "<missing>") << "no unchecked pack stays";
}

// A location that only stores its files never fetches one: the download
// the service asks for fails with an error text, and nothing is requested.
TEST_F(FileManagerTest, AStoreOnlyLocationsDownloadFailsWithItsErrorText) {
    // The service does hold the bytes, so the failure comes from the location's type and not from
    // a missing file.
    cloud.Store("kept.bin", "stored bytes");
    CloudLocation& store = MakeLocation("store", eCloudType_UserDataStore);
    Manager::Get()->QueueTransfer(Download(store, "kept.bin", "stored bytes"));
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "DownloadError");
    EXPECT_EQ(RequestsFor("/download/kept.bin"), 0u);
    EXPECT_EQ(store.mFiles["kept.bin"].mPrevHash, "unknown") << "a failed download takes nothing";
}

TEST_F(FileManagerTest, AFailedPackCheckLeavesNoFile) {
    cloud.Store("dlc.pack", "content pack");
    CloudLocation& packs = MakeLocation("packs", eCloudType_ContentDLC);
    Manager::TransferItem sized = Download(packs, "dlc.pack", "content pack");
    // The hash is right and only the size is wrong: 0 expected, 12 received.
    sized.mpFile->mServerSize = 0;
    Manager::Get()->QueueTransfer(sized);
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "DownloadError");
    EXPECT_EQ(UserFile("dlc.pack"), "<missing>");

    // Both copies wrong: the retry does not make it right.
    outcomes.done.clear();
    cloud.CorruptNextDownload("dlc.pack");
    Manager::TransferItem wrong = Download(packs, "dlc.pack", "content pack");
    // "other bytes!" and "content pack" are both 12 bytes long, so the size check passes and the
    // hash alone rejects the copy. The first copy is corrupted and the second is what the service
    // stores, but neither matches this hash.
    wrong.mpFile->mServerHash = onlinetest::Md5("other bytes!").c_str();
    Manager::Get()->QueueTransfer(wrong);
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "DownloadError");
    EXPECT_EQ(UserFile("dlc.pack"), "<missing>");

    outcomes.done.clear();
    // The same file record is used again with the right hash and size, which shows that earlier
    // failures do not block a later download.
    Manager::Get()->QueueTransfer(Download(packs, "dlc.pack", "content pack"));
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "");
    EXPECT_EQ(UserFile("dlc.pack"), "content pack") << "a checked pack lands under its own name";
}

// The cancel field has two uses: LogProgress returns it during the transfer, then the completion
// overwrites it with whether the transfer failed.
struct ProgressLog {
    int calls = 0;
    uint64_t total = 0;
    bool cancel = false;
};

bool LogProgress(CloudFileInfo*, uint64_t, uint64_t total, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    ++log->calls;
    log->total = total;
    // Returning true asks the manager to cancel the transfer.
    return log->cancel;
}

TEST_F(FileManagerTest, ProgressIsReportedAndCanCancel) {
    const std::string bytes = onlinetest::Pattern(200000);
    cloud.Store("big.bin", bytes);
    CloudLocation& location = MakeLocation("slots");
    for (bool cancel : {false, true}) {
        outcomes.done.clear();
        // The item points at this local, so the transfer has to finish within the same round;
        // RunTransfers sees to that before the log goes out of scope.
        ProgressLog log;
        log.cancel = cancel;
        Manager::TransferItem item = Download(location, "big.bin", bytes);
        item.mpProgress = &LogProgress;
        // The progress function's user data is the item's, as is the completion's.
        item.mpUserData = &log;
        item.mpCompletion = [](CloudFileInfo*, const String& error, Manager::Transfer*, void* user) {
            static_cast<ProgressLog*>(user)->cancel = !error.empty();
        };
        // The first round leaves a complete staged copy under the name built from the server hash.
        // It is removed so that the cancelled round starts without it.
        user->DeleteResource(Symbol(Manager::StagedName(*item.mpFile)));
        Manager::Get()->QueueTransfer(item);
        RunTransfers();
        // How many calls arrive depends on how the data is split up, so at least one is all that
        // is required.
        EXPECT_GE(log.calls, 1) << cancel;
        EXPECT_EQ(log.total, bytes.size()) << cancel;
        EXPECT_EQ(log.cancel, cancel) << "a cancelled transfer fails";
    }
}

TEST_F(FileManagerTest, AfterOneFailureTheLocationsOtherTransfersFailAtOnce) {
    cloud.Store("b.bin", "bee");
    cloud.Store("c.bin", "sea");
    // The session normally marks a failed location; here Record does it. Without the mark, b.bin
    // and c.bin would be fetched, as the service has both.
    outcomes.failLocation = true;
    CloudLocation& location = MakeLocation("slots");
    Manager::Get()->QueueTransfer(Download(location, "c.bin", "sea"));
    Manager::Get()->QueueTransfer(Download(location, "b.bin", "bee"));
    Manager::Get()->QueueTransfer(Download(location, "a.bin", "not stored"));  // starts first, 404
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 3u);
    EXPECT_EQ(outcomes.done[0].file, "a.bin");
    EXPECT_NE(outcomes.done[0].error, "");
    EXPECT_EQ(outcomes.done[1].file, "b.bin");
    EXPECT_EQ(outcomes.done[1].error, "") << "not started: no error of its own";
    EXPECT_EQ(outcomes.done[2].file, "c.bin");
    // The one request is for a.bin: a 404 is not retried, and the two skipped transfers never
    // reach the server.
    EXPECT_EQ(cloud.Server().RequestCount(), 1u);

    // A location without a resource location cannot transfer either.
    outcomes.done.clear();
    CloudLocation& nowhere = MakeLocation("nowhere");
    Manager::TransferItem item = Download(nowhere, "b.bin", "bee");
    item.mResourceLocation = Symbol("<Nowhere>/");
    // StartTransfer is called directly, without the queue. It returns false and has already called
    // the completion by then, so a caller must not report the failure a second time.
    EXPECT_FALSE(Manager::Get()->StartTransfer(item));
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(cloud.Server().RequestCount(), 1u);
}

TEST_F(FileManagerTest, AccountHeadersGoOnlyToTheService) {
    struct Case {
        std::string url;
        bool headers;
    } cases[] = {
        {cloud.Server().Url("/download/x"), true},
        {cloud.Server().Url("/upload/x?sig=1"), true},
        {"HTTP://127.0.0.1:" + std::to_string(cloud.Server().Port()) + "/d", true},
        {cloud.Server().Url("/download/x", "127.0.0.2"), false},
        {cloud.Server().Url("/download/x", "localhost"), false},
        {"https://127.0.0.1:" + std::to_string(cloud.Server().Port()) + "/d", false},
        {"http://127.0.0.1:1/d", false},
        {"http://127.0.0.1/d", false},
        {"http://evil@127.0.0.2:" + std::to_string(cloud.Server().Port()) + "/d", false},
        {"not a url", false},
    };
    for (const Case& c : cases) {
        HttpHeaderMap headers;
        Manager::AddServiceHeaders(c.url.c_str(), headers);
        EXPECT_EQ(headers.count("X-QVG-token") == 1, c.headers) << c.url;
    }
    // Services elsewhere: the fake server's URLs get none.
    NetworkAPI::SetDefaultServicesBaseURL(String("https://services.invalid"));
    HttpHeaderMap none;
    Manager::AddServiceHeaders(cloud.Server().Url("/download/x").c_str(), none);
    EXPECT_TRUE(none.empty());
    // The origin is put back because the two transfers below are compared with it again.
    NetworkAPI::SetDefaultServicesBaseURL(ServicesOrigin());

    // On the wire: the service's own host gets the token, another does not.
    cloud.Store("near.bin", "near");
    // Both names lead to the same server, so both downloads succeed and the token header is the
    // one thing that may differ.
    cloud.Store("far.bin", "far");
    CloudLocation& location = MakeLocation("slots");
    Manager::Get()->QueueTransfer(Download(location, "near.bin", "near"));
    Manager::Get()->QueueTransfer(Download(location, "far.bin", "far", "localhost"));
    RunTransfers();
    ASSERT_EQ(outcomes.done.size(), 2u);
    for (const Outcome& o : outcomes.done)
        EXPECT_EQ(o.error, "") << o.file;
    // This loop would pass if a request were absent; the two completions without errors checked
    // above show that both were made.
    for (const fakehttp::Request& r : cloud.Server().Requests()) {
        if (r.mTarget == "/download/near.bin") {
            EXPECT_EQ(r.Header("X-QVG-token"), kToken.c_str());
        }
        if (r.mTarget == "/download/far.bin") {
            EXPECT_FALSE(r.HasHeader("X-QVG-token"));
        }
    }
}

TEST_F(FileManagerTest, LocalChangesApplyUnlessTheDirectoryIsMounted) {
    const std::string hash = onlinetest::Md5("new content");
    // The state a finished session leaves on disk: a staged copy named after its hash beside the
    // old file, and an empty marker file naming the one to delete.
    auto stage = [&] {
        PutUser(hash + "_slot1.bundle", "new content");
        PutUser("slot1.bundle", "old content");
        PutUser("slot2.bundle", "going");
        PutUser(Manager::DeleteMarkerName("slot2.bundle").c_str(), "");
    };
    // The server hash must equal the prefix of the staged file's name, since that name is how the
    // staged copy is found.
    auto configure = [&](CloudLocation& location) {
        location.mFiles["slot1.bundle"].mName = "slot1.bundle";
        location.mFiles["slot1.bundle"].mServerHash = hash.c_str();
        location.mFiles["slot1.bundle"].mSyncAction = eCloudAction_Download;
        location.mFiles["slot2.bundle"].mName = "slot2.bundle";
        location.mFiles["slot2.bundle"].mSyncAction = eCloudAction_Delete;
    };
    stage();
    CloudLocation& mounted = MakeLocation("mounted");
    configure(mounted);
    mounted.mFlags |= CloudLocation::kFlag_Mounted;
    mounted.ApplyLocalChanges();
    // A mounted location changes nothing on disk. The staged copy and the marker both stay, so the
    // work can be done later.
    EXPECT_TRUE(mounted.mbApplyDeferred);
    EXPECT_EQ(UserFile("slot1.bundle"), "old content");
    EXPECT_EQ(UserFile(hash + "_slot1.bundle"), "new content");
    EXPECT_EQ(UserFile("slot2.bundle"), "going");
    EXPECT_EQ(UserFile("CLOUDSYNC_DELETING_slot2.bundle"), "");

    // The files are not staged again: the deferred call left them all in place, and this location
    // applies those same files.
    CloudLocation& free = MakeLocation("free");
    configure(free);
    free.ApplyLocalChanges();
    EXPECT_FALSE(free.mbApplyDeferred);
    EXPECT_EQ(UserFile("slot1.bundle"), "new content");
    EXPECT_EQ(UserFile(hash + "_slot1.bundle"), "<missing>");
    // The delete removes the file and then leaves no marker behind, so it is not carried out
    // again.
    EXPECT_EQ(UserFile("slot2.bundle"), "<missing>");
    EXPECT_EQ(UserFile("CLOUDSYNC_DELETING_slot2.bundle"), "<missing>");
}

TEST_F(FileManagerTest, AFileInUseKeepsItsBytesAndTheStagedCopyStays) {
    // The handle table is global. The test shuts it down only if it started it, so as not to take
    // it from other code.
    const bool ownsTable = !HandleObjectTable::IsInitialized();
    if (ownsTable) {
        ASSERT_TRUE(HandleObjectTable::Initialize());
    }
    PutUser("staged_slot1.bundle", "new content");
    PutUser("slot1.bundle", "old content");
    {
        // The handle lives in an inner scope so that it is gone before the table is shut down.
        HandleBase handle;
        HandleObjectTable::AddObject(handle, ResourceAddress(Symbol("slot1.bundle")), new String("loaded"),
                                     GetMetaClassDescription<String>());
        ASSERT_NE(handle.GetObjectInfo(), nullptr);
        // The locked object carries the file's name as its address, and that is what makes
        // slot1.bundle count as in use.
        handle.GetObjectInfo()->AdjustLockCount(1);
        // The last argument asks for a move. The source is deleted only after a successful copy,
        // so a refused one loses neither file.
        EXPECT_FALSE(
            Manager::CopyResource(user.get(), "staged_slot1.bundle", user.get(), "slot1.bundle", true));
        EXPECT_EQ(UserFile("slot1.bundle"), "old content");
        EXPECT_EQ(UserFile("staged_slot1.bundle"), "new content");
        EXPECT_FALSE(Manager::DeleteResource(user.get(), "slot1.bundle"));
        EXPECT_EQ(UserFile("slot1.bundle"), "old content");
        // With the lock released the same call succeeds, which shows that the lock was the reason
        // for the refusal.
        handle.GetObjectInfo()->AdjustLockCount(-1);
        EXPECT_TRUE(
            Manager::CopyResource(user.get(), "staged_slot1.bundle", user.get(), "slot1.bundle", true));
        EXPECT_EQ(UserFile("slot1.bundle"), "new content");
        EXPECT_EQ(UserFile("staged_slot1.bundle"), "<missing>");
    }
    if (ownsTable) HandleObjectTable::Shutdown();

    // A missing source fails before the destination is touched, so slot1.bundle keeps its content.
    EXPECT_FALSE(Manager::CopyResource(user.get(), "absent", user.get(), "slot1.bundle", false));
    EXPECT_EQ(UserFile("slot1.bundle"), "new content");
    // An empty source is a valid copy and gives an empty file; zero bytes must not be taken for a
    // failed read.
    PutUser("empty", "");
    EXPECT_TRUE(Manager::CopyResource(user.get(), "empty", temp.get(), "empty_copy", false));
    EXPECT_EQ(TempFile("empty_copy"), "");
    EXPECT_TRUE(Manager::RenameResource(temp.get(), "empty_copy", "renamed"));
    EXPECT_EQ(TempFile("renamed"), "");
    // The first rename took the source away, so repeating it fails.
    EXPECT_FALSE(Manager::RenameResource(temp.get(), "empty_copy", "renamed"));
    PutUser("x1", "1");
    PutUser("x2", "2");
    Manager::DeleteAllResources(user.get());
    Set<String> left;
    user->GetResourceNames(left, nullptr);
    EXPECT_TRUE(left.empty());
}

TEST_F(FileManagerTest, ASaveGoesUpAndComesBackIntoAFreshFolder) {
    const std::string save = onlinetest::Pattern(70000);
    PutUser("slot1.bundle", save);
    CloudLocation& location = MakeLocation("slots");
    // A file that exists while its previous hash is empty counts as new, so the service is
    // expected to ask for its upload.
    location.mFiles["slot1.bundle"].mPrevHash = "";
    Sync(location);
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "");
    EXPECT_EQ(cloud.Stored("slot1.bundle"), save);
    EXPECT_NE(cloud.LastSessionBody().find("{\"slots\":{\"action\":\"Sync\""), std::string::npos);

    // Another machine: an empty save folder that knows nothing.
    restest::TempFolder fresh;
    Ptr<ResourceConcreteLocation> other =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Fresh>/"), fresh.Folder(), false);
    ResourceGetRootLocation()->AddChild(Symbol("fresh"), 0, other.get());
    CloudLocation& second = MakeLocation("slots");
    // The record is reset to a blank one, so no files or hashes known from the first sync carry
    // over. The earlier reference is not used after this.
    second = CloudLocation();
    second.mName = "slots";
    second.mResourceLocation = Symbol("<Fresh>/");
    second.mType = eCloudType_UserDataSync;
    outcomes.done.clear();
    Sync(second);
    ASSERT_EQ(outcomes.done.size(), 1u);
    EXPECT_EQ(outcomes.done[0].error, "");
    // The download is only staged until this call; slot1.bundle appears under its own name here,
    // and the file is read after it.
    second.ApplyLocalChanges();
    const std::string fetched = cloudtest::ReadFile(fresh.File("slot1.bundle"));
    EXPECT_EQ(fetched.size(), save.size());
    EXPECT_EQ(onlinetest::Md5(fetched), onlinetest::Md5(save));
    EXPECT_EQ(second.mFiles["slot1.bundle"].mPrevHash, onlinetest::Md5(save).c_str());
    other.Clear();
}

}  // namespace
}  // namespace cloudsyncfilemanager_test
