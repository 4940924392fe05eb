// The network resource manager: slots per name and direction, upload keys and
// one request per service, completions and their callbacks, failed
// transfers, downloads replaced by newer ones, the include-only header, and
// reading downloads back (text, stream, address) with and without removal.
#include "gameengine/online/services/networkresourcemanager.h"

#include <atomic>
#include <mutex>

#include "online/networktest.h"

namespace networkresourcemanager_test {
namespace {

using fakehttp::Reply;
using networktest::BulkReply;
using networktest::Doc;

// Every object callback and request callback, as they came.
// Requests complete on the pool's workers, two at once when two services
// answer: the record takes a lock.
struct Calls {
    std::mutex mLock;
    std::vector<std::pair<std::string, std::string>> mObjects;  // name:slot, result
    std::atomic<int> mRequests{0};
    std::vector<std::string> mRequestObjects;
    std::string mRequestError = "<none>";

    static void Object(NetworkResourceInfo* info, const String& result, void* user) {
        auto* calls = static_cast<Calls*>(user);
        std::lock_guard<std::mutex> lock(calls->mLock);
        calls->mObjects.emplace_back(std::string(info->mName.c_str()) + ":" + std::to_string(info->mSlot),
                                     result.c_str());
    }
    static void Request(const NetworkResourceSet& infos, const String& error, void* user) {
        auto* calls = static_cast<Calls*>(user);
        std::lock_guard<std::mutex> lock(calls->mLock);
        calls->mRequestObjects.clear();
        for (const Ptr<NetworkResourceInfo>& info : infos)
            calls->mRequestObjects.push_back(info->mName.c_str());
        std::sort(calls->mRequestObjects.begin(), calls->mRequestObjects.end());
        calls->mRequestError = error.c_str();
        ++calls->mRequests;  // last: the test reads the rest once it moves
    }
};

class ResourceManagerTest : public NetworkTest {
protected:
    Ptr<NetworkResourceInfo> Register(const char* name, bool upload) {
        Ptr<NetworkResourceInfo> info = Manager().CreateResourceInfo(String(name), upload, 1, nullptr, nullptr);
        Manager().AddResource(info);
        return info;
    }
    // A download record over a file put in "<Temp>/".
    void PutDownload(const char* name, const std::string& bytes) {
        const std::string file = std::string("IN_") + name;
        PutTemp(file, bytes);
        Ptr<NetworkResourceInfo> info = Manager().CreateResourceInfo(String(name), false, 1, nullptr, nullptr);
        info->mAddress = ResourceAddress(temp->GetAddress().MakeChildString(String(file.c_str())));
        Manager().AddResource(info);
    }
    bool Upload(const char* name, const char* json, Calls* calls, bool defer = true) {
        return Manager().UploadText(String(json), String(name), defer, eNetworkService_BulkResource,
                                    calls ? &Calls::Object : nullptr, calls);
    }
    std::string Text(const char* name, bool remove, bool* ok = nullptr) {
        String text("unset");
        const bool done = Manager().RetrieveDownloadedText(text, String(name), remove);
        if (ok) *ok = done;
        return done ? text.c_str() : "<failed>";
    }
};

TEST_F(ResourceManagerTest, SlotsAreReusedLastFreedFirstPerDirection) {
    Ptr<NetworkResourceInfo> a = Register("save", true);
    Ptr<NetworkResourceInfo> b = Register("save", true);
    Ptr<NetworkResourceInfo> c = Register("save", true);
    Ptr<NetworkResourceInfo> down = Register("save", false);
    EXPECT_EQ(a->mSlot, 0);
    EXPECT_EQ(b->mSlot, 1);
    EXPECT_EQ(c->mSlot, 2);
    EXPECT_EQ(down->mSlot, 0) << "downloads have their own table";
    Manager().RemoveResource(a, false);
    Manager().RemoveResource(c, false);
    EXPECT_EQ(Register("save", true)->mSlot, 2) << "the last freed first";
    EXPECT_EQ(Register("save", true)->mSlot, 0);
    EXPECT_EQ(Register("save", true)->mSlot, 3);
    EXPECT_FALSE(Manager().IsRegistered(a));
    EXPECT_TRUE(Manager().IsRegistered(b));
    EXPECT_EQ(Manager().FindResource(String("save"), 1, true).get(), b.get());
    EXPECT_FALSE(Manager().FindResource(String("save"), 1, false));
    EXPECT_TRUE(Manager().HasResource(String("save"), false));
    EXPECT_FALSE(Manager().HasResource(String("Save"), false)) << "names are case-sensitive";
    NetworkResourceSet all;
    Manager().FindResourcesByName(String("save"), true, all);
    EXPECT_EQ(all.size(), 4u);
    Manager().RemoveResource(down, false);
    EXPECT_EQ(Register("save", false)->mSlot, 0) << "a table emptied starts again";
}

// The records a lookup hands out are the described set of counted records:
// walked through its description they come by identity, each once however
// often it is found, and a value-less add is the empty pointer.
TEST_F(ResourceManagerTest, RecordsFoundByNameComeInTheDescribedSet) {
    Ptr<NetworkResourceInfo> a = Register("save", true);
    Ptr<NetworkResourceInfo> b = Register("save", true);
    Register("save", false);
    Register("other", true);
    NetworkResourceSet found;
    Manager().FindResourcesByName(String("save"), true, found);
    Manager().FindResourcesByName(String("save"), true, found);
    ContainerInterface& described = found;
    MetaClassDescription* d = described.GetContainerClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeSymbol(), Symbol("Set<Ptr<NetworkResourceInfo>,less<Ptr<NetworkResourceInfo> > >"));
    ASSERT_EQ(described.GetNumElements(), 2);
    const bool aFirst = std::less<NetworkResourceInfo*>()(a.get(), b.get());
    EXPECT_EQ(static_cast<Ptr<NetworkResourceInfo>*>(described.GetElement(0))->get(), (aFirst ? a : b).get());
    EXPECT_EQ(static_cast<Ptr<NetworkResourceInfo>*>(described.GetElement(1))->get(), (aFirst ? b : a).get());
    described.AddElement(0, nullptr, nullptr, described.GetValueClassDescription());
    ASSERT_EQ(described.GetNumElements(), 3);
    EXPECT_FALSE(*static_cast<Ptr<NetworkResourceInfo>*>(described.GetElement(0)));
}

TEST_F(ResourceManagerTest, ResponseKeysSplitIntoNameAndSlot) {
    const std::tuple<const char*, const char*, int32_t> cases[] = {
        {"save", "save", 0}, {"a:7x", "a", 7}, {"b:", "b", 0}, {"c: -3", "c", -3}, {"d:1:2", "d", 1}};
    for (const auto& [key, name, slot] : cases) {
        String gotName;
        int32_t gotSlot = -99;
        NetworkResourceManager::SplitKey(String(key), gotName, gotSlot);
        EXPECT_EQ(std::string(gotName.c_str()), name) << key;
        EXPECT_EQ(gotSlot, slot) << key;
    }
}

TEST_F(ResourceManagerTest, QueuedUploadsGoOutInOneRequestPerService) {
    plain.Route("/1/bulkresource/", BulkReply({{"save:0", ""}, {"save:1", "", "quota"}, {"solo", ""}}));
    plain.Route("/1/eventlog/", BulkReply({{"log", ""}}));
    Calls calls;
    EXPECT_FALSE(Manager().UploadPendingObjects(&Calls::Request, &calls)) << "nothing queued";
    EXPECT_EQ(plain.RequestCount(), 0u);
    ASSERT_TRUE(Upload("save", "{\"n\":1}", &calls));
    ASSERT_TRUE(Upload("save", "{\"n\":2}", &calls));
    ASSERT_TRUE(Upload("solo", "[3]", &calls));
    ASSERT_TRUE(Manager().UploadText(String("\"four\""), String("log"), true, eNetworkService_EventLog,
                                     &Calls::Object, &calls));
    EXPECT_TRUE(tempFolder.Exists("OUT_save")) << "each record stages its own copy";
    EXPECT_TRUE(tempFolder.Exists("OUT_save.1"));
    ASSERT_TRUE(Manager().UploadPendingObjects(&Calls::Request, &calls));
    EXPECT_FALSE(Manager().UploadPendingObjects(&Calls::Request, &calls)) << "in flight: not sent again";
    ASSERT_TRUE(Until([&] { return calls.mRequests == 2; }));
    const std::vector<fakehttp::Request> bulk = RequestsTo("/1/bulkresource/");
    ASSERT_EQ(bulk.size(), 1u);
    const std::string& body = bulk[0].mBody;
    EXPECT_NE(body.find("\"save:0\":{\"n\":1}"), std::string::npos) << body;
    EXPECT_NE(body.find("\"save:1\":{\"n\":2}"), std::string::npos) << body;
    EXPECT_NE(body.find("\"solo\":[3]"), std::string::npos) << body;
    EXPECT_EQ(RequestsTo("/1/eventlog/").at(0).mBody, "{\"log\":\"four\"}");
    std::sort(calls.mObjects.begin(), calls.mObjects.end());
    EXPECT_EQ(calls.mObjects, (std::vector<std::pair<std::string, std::string>>{
                                  {"log:0", ""}, {"save:0", ""}, {"save:1", "quota"}, {"solo:0", ""}}));
    // Removed after the request callback, each with its staged copy.
    EXPECT_TRUE(Until([&] { return Manager().GetCount(true) == 0 && tempFolder.List().empty(); }));
}

TEST_F(ResourceManagerTest, ADirectSendOfANameWithOthersIsKeyedBySlot) {
    plain.Route("/1/bulkresource/", BulkReply({{"save:1", ""}}));
    Calls calls;
    ASSERT_TRUE(Upload("save", "{\"queued\":1}", &calls));
    ASSERT_TRUE(Upload("save", "{\"direct\":1}", &calls, false));
    ASSERT_TRUE(Until([&] { return calls.mObjects.size() == 1; }));
    EXPECT_EQ(RequestsTo("/1/bulkresource/").at(0).mBody, "{\"save:1\":{\"direct\":1}}");
    EXPECT_EQ(calls.mObjects[0].first, "save:1");
    ASSERT_TRUE(Until([&] { return Manager().GetCount(true) == 1 && !tempFolder.Exists("OUT_save.1"); }));
    EXPECT_EQ(tempFolder.Read("OUT_save"), "{\"queued\":1}") << "the queued copy is untouched";
}

TEST_F(ResourceManagerTest, AFailedTransferReachesEveryCallbackAndDeletesTheCopies) {
    plain.Route("/1/bulkresource/", Reply::Text(503, "busy"));
    PutTemp("mine.bin", "[1,2]");
    Calls calls;
    ASSERT_TRUE(Upload("a", "{}", &calls));
    ASSERT_TRUE(Manager().QueueResourceUpload(ResourceAddress(temp->GetAddress().MakeChildString(String("mine.bin"))),
                                              String("b"), true, eNetworkService_BulkResource, &Calls::Object,
                                              &calls));
    ASSERT_TRUE(Manager().UploadPendingObjects(&Calls::Request, &calls));
    ASSERT_TRUE(Until([&] { return calls.mRequests == 1; }));
    const std::string error = "Http Status: 503; busy";
    EXPECT_EQ(calls.mRequestError, error);
    EXPECT_EQ(calls.mRequestObjects, (std::vector<std::string>{"a", "b"}));
    std::sort(calls.mObjects.begin(), calls.mObjects.end());
    EXPECT_EQ(calls.mObjects, (std::vector<std::pair<std::string, std::string>>{{"a:0", error}, {"b:0", error}}));
    EXPECT_TRUE(Until([&] { return Manager().GetCount(true) == 0 && tempFolder.List().empty(); }))
        << "a resource handed over by address goes too";
}

TEST_F(ResourceManagerTest, UploadsThatCannotBeStagedAreRefused) {
    Calls calls;
    EXPECT_FALSE(Upload("../x", "{}", &calls)) << "not a plain file name";
    EXPECT_FALSE(Upload("a:b", "{}", &calls));
    EXPECT_FALSE(Upload("empty", "", &calls));
    EXPECT_FALSE(Manager().UploadCachedObject(HandleBase(), String("h"), true, 1, nullptr, nullptr));
    EXPECT_EQ(Manager().GetCount(true), 0u);
    EXPECT_TRUE(tempFolder.List().empty());
}

// The header is the set's names joined by "," in their order, and is left out
// only when that text is empty.
TEST_F(ResourceManagerTest, TheIncludeOnlyHeaderJoinsEveryNameOfTheSet) {
    plain.Route("/1/bulkresource/", BulkReply({}));
    struct Case {
        std::vector<const char*> mNames;
        const char* mHeader;  // null: no header
    };
    const Case cases[] = {
        {{}, nullptr},
        {{""}, nullptr},
        {{"b", "a"}, "a,b"},
        {{"a", ""}, ",a"},
    };
    Calls calls;
    int sentCount = 0;
    for (const Case& c : cases) {
        Set<String> names;
        for (const char* name : c.mNames)
            names.insert(String(name));
        ASSERT_TRUE(Manager().DownloadDocuments(&names, eNetworkService_BulkResource, &Calls::Request, &calls));
        ++sentCount;
        ASSERT_TRUE(Until([&] { return calls.mRequests == sentCount; }));
        const std::vector<fakehttp::Request> sent = RequestsTo("/1/bulkresource/");
        ASSERT_EQ(sent.size(), size_t(sentCount));
        if (c.mHeader)
            EXPECT_EQ(sent.back().Header("X-QVG-includeOnly"), c.mHeader) << sentCount;
        else
            EXPECT_FALSE(sent.back().HasHeader("X-QVG-includeOnly")) << sentCount;
    }
}

TEST_F(ResourceManagerTest, DownloadsAskForTheirNamesAndReplaceOlderOnes) {
    plain.Route("/1/bulkresource/", BulkReply({{"profile", "{\"v\":1}"}}));
    Calls calls;
    Set<String> names;
    names.insert(String("b"));
    names.insert(String("a"));
    ASSERT_TRUE(Manager().DownloadDocuments(&names, eNetworkService_BulkResource, &Calls::Request, &calls));
    ASSERT_TRUE(Until([&] { return calls.mRequests == 1; }));
    // The names a refused key would reach, beside the folder (outside the test's own): whatever other
    // programs keep there is left as it was.
    const std::string escaped = tempFolder.Path() + "/../x", escapedCopy = tempFolder.Path() + "/../IN_x";
    const bool hadEscaped = std::filesystem::exists(escaped), hadEscapedCopy = std::filesystem::exists(escapedCopy);
    plain.Route("/1/bulkresource/", BulkReply({{"profile", "{\"v\":2}"}, {"../x", "{\"bad\":1}"}}));
    Set<String> none;
    ASSERT_TRUE(Manager().DownloadDocuments(&none, eNetworkService_BulkResource, &Calls::Request, &calls));
    ASSERT_TRUE(Until([&] { return calls.mRequests == 2; }));
    ASSERT_TRUE(Manager().DownloadDocuments(nullptr, eNetworkService_BulkResource, &Calls::Request, &calls));
    ASSERT_TRUE(Until([&] { return calls.mRequests == 3; }));
    const std::vector<fakehttp::Request> sent = RequestsTo("/1/bulkresource/");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].Header("X-QVG-includeOnly"), "a,b");
    EXPECT_EQ(sent[0].mMethod, "GET");
    EXPECT_FALSE(sent[1].HasHeader("X-QVG-includeOnly"));
    EXPECT_FALSE(sent[2].HasHeader("X-QVG-includeOnly"));
    NetworkResourceSet found;
    Manager().FindResourcesByName(String("profile"), false, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ((*found.begin())->mSlot, 0);
    EXPECT_EQ(Text("profile", false), "{\"v\":2}");
    EXPECT_FALSE(Manager().HasResource(String("../x"), false)) << "a refused key is never registered";
    EXPECT_EQ(std::filesystem::exists(escapedCopy), hadEscapedCopy);
    EXPECT_EQ(std::filesystem::exists(escaped), hadEscaped);
}

TEST_F(ResourceManagerTest, AFailedDownloadRegistersNothing) {
    PutDownload("kept", "old");
    plain.Route("/1/bulkresource/", Reply::Text(404, "none"));
    Calls calls;
    ASSERT_TRUE(Manager().DownloadDocuments(nullptr, eNetworkService_BulkResource, &Calls::Request, &calls));
    ASSERT_TRUE(Until([&] { return calls.mRequests == 1; }));
    EXPECT_EQ(calls.mRequestError, "Http Status: 404; none");
    EXPECT_TRUE(calls.mRequestObjects.empty());
    EXPECT_EQ(Text("kept", false), "old") << "earlier downloads stay";
}

TEST_F(ResourceManagerTest, DownloadedTextReadsBack) {
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"crlf", "abc\r\n", "abc"}, {"empty", "", "<failed>"}, {"zero", std::string("ab\0cd", 5), "ab"}};
    for (const auto& [name, bytes, expected] : cases) {
        PutDownload(name, bytes);
        EXPECT_EQ(Text(name, false), expected) << name;
        EXPECT_EQ(Text(name, false), expected) << name << ": read back again";
        EXPECT_TRUE(Manager().HasResource(String(name), false)) << name;
    }
    EXPECT_EQ(Text("crlf", true), "abc");
    EXPECT_FALSE(Manager().HasResource(String("crlf"), false));
    EXPECT_FALSE(tempFolder.Exists("IN_crlf")) << "removed with its copy";
    EXPECT_EQ(Text("never", true), "<failed>");
    ResourceAddress address;
    EXPECT_TRUE(Manager().GetDownloadedAddress(address, String("zero")));
    EXPECT_EQ(address.GetNameSymbol(), Symbol("IN_zero"));
    PutDownload("copy", "copied bytes");
    restest::TempFolder out;
    Ptr<ResourceConcreteLocation> outLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<NetOut>/"), out.Folder(), false);
    ASSERT_TRUE(Manager().RetrieveDownloadedToStream(outLocation->CreateStream(String("got.bin"), 2), String("copy"),
                                                     true));
    EXPECT_EQ(out.Read("got.bin"), "copied bytes");
}

}  // namespace
}  // namespace networkresourcemanager_test
