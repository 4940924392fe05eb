// The network account API and the resource manager in a running engine:
// made by start-up step "35" (again after a restart), the origin preference
// pointed at the fake server; the machine identifiers go to "/1/auth/" with
// the account headers, the answer's token rides on the next request, the
// cohort reaches the preferences in the next frame (but is never read from
// them on a worker), and a property set goes up to the fake "bulkresource"
// service and comes back.
#include <chrono>
#include <string>
#include <thread>

#include "app/apptest.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "gameengine/online/engine/onlineengine.h"
#include "online/networktest.h"
#include "support/fakehttpserver.h"

namespace networkengine_test {
namespace {

using fakehttp::Reply;
using fakehttp::Request;

class NetworkEngine : public apptest::EngineCycleTest {
protected:
    void Configure() override { OnlineEngine::Install(); }

    void PointAtServer() {
        const std::string url = server.Url("/");
        GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                                        String(url.substr(0, url.size() - 1).c_str()));
    }
    std::vector<Request> RequestsTo(const std::string& target) const {
        std::vector<Request> out;
        for (const Request& r : server.Requests())
            if (r.mTarget == target) out.push_back(r);
        return out;
    }

    fakehttp::FakeHttpServer server;
};

TEST_F(NetworkEngine, TheAccountRequestAndItsToken) {
    ASSERT_NE(NetworkAPI::Get(), nullptr) << "start-up step 35";
    ASSERT_NE(NetworkResourceManager::Get(), nullptr);
    PointAtServer();
    server.Route("/1/auth/",
                 networktest::BulkReply({{"token", "{\"account\":\"T-9\",\"urltoken\":\"U-9\"}"}}));
    NetworkAPI::Get()->LoadCredentials();
    NetworkAPI::Get()->SendMachineIdentifiers();
    ASSERT_TRUE(apptest::FramesUntil([] { return NetworkAPI::HasToken(); }));
    ASSERT_EQ(RequestsTo("/1/auth/").size(), 1u);
    const Request first = RequestsTo("/1/auth/")[0];
    EXPECT_EQ(first.mMethod, "POST");
    EXPECT_EQ(first.mBody.rfind("{\"machineidentifiers\":{", 0), 0u) << first.mBody;
    for (const char* header : {"X-QVG-game", "X-QVG-platform", "X-QVG-applicationVersion",
                               "X-QVG-requestTime", "X-QVG-buildInfo", "X-QVG-hardwareVersion"})
        EXPECT_TRUE(first.HasHeader(header)) << header;
    EXPECT_FALSE(first.HasHeader("X-QVG-token"));
    ASSERT_TRUE(apptest::FramesUntil([] { return NetworkAPI::Get()->GetAccountURLToken() == "U-9"; }));

    NetworkAPI::Get()->SendMachineIdentifiers();
    ASSERT_TRUE(apptest::FramesUntil([&] { return RequestsTo("/1/auth/").size() == 2; }));
    EXPECT_EQ(RequestsTo("/1/auth/")[1].Header("X-QVG-token"), "T-9");

    NetworkAPI* before = NetworkAPI::Get();
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(NetworkAPI::Get(), nullptr) << "shutdown step 30";
    EXPECT_EQ(NetworkResourceManager::Get(), nullptr);
    EXPECT_FALSE(NetworkAPI::HasToken()) << "the token is lost with the object";
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    ASSERT_NE(NetworkAPI::Get(), nullptr) << "made again";
    (void)before;
    EXPECT_EQ(std::string(NetworkAPI::Get()->GetAccountURLToken().c_str()), "U-9")
        << "kept in the sealed cache";
}

TEST_F(NetworkEngine, TheCohortReachesThePreferencesNextFrame) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const Symbol key(NetworkAPI::kPrefCustomerCohort);
    prefs->SetKeyValue(key, String("red"));
    NetworkAPI::ClearRequestHeaders();
    Map<String, String> fromWorker;
    std::thread worker([&] { NetworkAPI::AddRequestHeaders(fromWorker); });
    worker.join();
    EXPECT_EQ(fromWorker.count(String("X-QVG-customercohort")), 0u) << "never read on a worker";
    Map<String, String> fromMain;
    NetworkAPI::AddRequestHeaders(fromMain);
    EXPECT_EQ(std::string(fromMain[String("X-QVG-customercohort")].c_str()), "red");

    NetworkAPI::SetCustomerCohort(String("blue"));
    EXPECT_EQ(std::string(prefs->GetKeyValue<String>(key)->c_str()), "red") << "not before the frame";
    ASSERT_TRUE(apptest::FramesUntil([&] { return *prefs->GetKeyValue<String>(key) == "blue"; }));
    NetworkAPI::SetCustomerCohort(String());
    ASSERT_TRUE(apptest::FramesUntil([&] { return prefs->GetKeyValue<String>(key)->empty(); }));
    prefs->RemoveKey(key);
    NetworkAPI::SetCustomerCohort(String("green"));
    apptest::Advance(0.016);
    GameEngine::Loop();
    EXPECT_FALSE(prefs->ExistKey(key)) << "a key that exists nowhere is not written";
}

TEST_F(NetworkEngine, TheOriginAndVersionsComeFromThePreferences) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    EXPECT_EQ(std::string(NetworkAPI::GetServiceURL(eNetworkService_Auth).c_str()),
              std::string(NetworkAPI::kDefaultServicesOrigin) + "/1/auth/");
    prefs->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL), String("http://example.invalid:81/base/"));
    Map<String, int32_t> versions;
    versions[String("cloudsync")] = 4;
    versions[String("unknown")] = 9;
    prefs->SetKeyValue(Symbol(NetworkAPI::kPrefServiceVersions), versions);
    const std::pair<int32_t, const char*> cases[] = {
        {eNetworkService_CloudSync, "/4/cloudsync/"}, {eNetworkService_Auth, "/1/auth/"}, {7, "/9/unknown/"}};
    for (const auto& [kind, path] : cases)
        EXPECT_EQ(std::string(NetworkAPI::GetServiceURL(kind).c_str()),
                  std::string("http://example.invalid:81/base/") + path)
            << "the preference is taken unchanged: " << kind;
}

TEST_F(NetworkEngine, APropertySetGoesUpAndComesBack) {
    PointAtServer();
    std::string stored;
    server.SetHandler([&stored](const Request& request) {
        if (request.mTarget != "/1/bulkresource/") return Reply::Text(404, "no route");
        if (request.mMethod == "POST") {
            const std::string prefix = "{\"thing\":";
            if (request.mBody.rfind(prefix, 0) != 0) return Reply::Text(400, "bad body");
            stored = request.mBody.substr(prefix.size(), request.mBody.size() - prefix.size() - 1);
            return networktest::BulkReply({{"thing", ""}});
        }
        return networktest::BulkReply({{"thing", stored}, {"settings", "{\"volume\":3}"}});
    });
    auto* set = new PropertySet();
    set->SetKeyValue(Symbol("score"), int32_t(12));
    set->SetKeyValue(Symbol("title"), String("first"));
    Handle<PropertySet> handle = apptest::CachedPropertySet("thing.prop", set);
    struct Result {
        bool mDone = false;
        std::string mText;
    } result;
    ASSERT_TRUE(NetworkResourceManager::Get()->UploadCachedObject(
        handle, String("thing"), false, eNetworkService_BulkResource,
        [](NetworkResourceInfo*, const String& text, void* user) {
            auto* r = static_cast<Result*>(user);
            r->mText = text.c_str();
            r->mDone = true;
        },
        &result));
    ASSERT_TRUE(apptest::FramesUntil([&] { return result.mDone; }));
    EXPECT_EQ(result.mText, "");
    ASSERT_FALSE(stored.empty());

    bool downloaded = false;
    Set<String> names;
    names.insert(String("thing"));
    names.insert(String("settings"));
    ASSERT_TRUE(NetworkResourceManager::Get()->DownloadDocuments(
        &names, eNetworkService_BulkResource,
        [](const NetworkResourceSet&, const String&, void* user) { *static_cast<bool*>(user) = true; },
        &downloaded));
    ASSERT_TRUE(apptest::FramesUntil([&] { return downloaded; }));
    PropertySet settings;
    ASSERT_TRUE(
        NetworkResourceManager::Get()->SaveDownloadedAsPropertySet(&settings, String("settings"), true));
    ASSERT_NE(settings.GetKeyValue<int32_t>(Symbol("volume")), nullptr);
    EXPECT_EQ(*settings.GetKeyValue<int32_t>(Symbol("volume")), 3);
    PropertySet asJson;
    EXPECT_TRUE(NetworkResourceManager::Get()->SaveDownloadedAsPropertySet(&asJson, String("thing"), false));
    Handle<PropertySet> back(ResourceAddress(String("back.prop")), GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(NetworkResourceManager::Get()->SerializeDownloadedObject(back, String("thing"), true));
    ASSERT_NE(back.GetObject(), nullptr);
    ASSERT_NE(back->GetKeyValue<int32_t>(Symbol("score")), nullptr);
    EXPECT_EQ(*back->GetKeyValue<int32_t>(Symbol("score")), 12);
    EXPECT_EQ(std::string(back->GetKeyValue<String>(Symbol("title"))->c_str()), "first");
    EXPECT_FALSE(NetworkResourceManager::Get()->HasResource(String("thing"), false))
        << "read back with remove";
}

}  // namespace
}  // namespace networkengine_test
