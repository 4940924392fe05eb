// The network account API: the header rules, service URLs and the item key;
// the sealed credential cache (held through a locked handle, created,
// reloaded, never plain on disk, an unreadable one kept aside, one sealed
// whole taken over); the machine-identifier document; credentials,
// the launcher migration and the account request with its answers.
#include "gameengine/online/services/networkapi.h"

#include <rapidjson/document.h>

#include <functional>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "online/networktest.h"
#include "platform/os/protectedstorage.h"

namespace networkapi_test {
namespace {

using fakehttp::Reply;
using networktest::BulkReply;
using networktest::Doc;

std::string Value(const Map<String, String>& map, const char* name) {
    auto it = map.find(String(name));
    return it == map.end() ? "<absent>" : it->second.c_str();
}

Map<String, String> Fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    Map<String, String> map;
    for (const auto& [k, v] : pairs)
        map[String(k)] = String(v);
    return map;
}

// What an account request's callback received.
struct Outcome {
    bool mCalled = false;
    std::vector<std::string> mNames;
    std::string mError;
    static void Record(const Set<String>& names, const String& error, void* user) {
        auto* outcome = static_cast<Outcome*>(user);
        outcome->mCalled = true;
        outcome->mNames.clear();
        for (const String& n : names)
            outcome->mNames.push_back(n.c_str());
        outcome->mError = error.c_str();
    }
};

class NetworkApiTest : public NetworkTest {
protected:
    Map<String, String> Headers(Map<String, String> own = {}) {
        NetworkAPI::AddRequestHeaders(own);
        return own;
    }
    // Sends the account request and waits for its callback.
    Outcome Account(int32_t flags) {
        Outcome outcome;
        Api().PerformAccountRequest(flags, &Outcome::Record, &outcome);
        EXPECT_TRUE(Until([&] { return outcome.mCalled; }));
        return outcome;
    }
    std::map<std::string, std::string> Credential(const char* name) {
        Map<String, String> data, error;
        String missing;
        Api().GetCredential(String(name), data, error, missing);
        std::map<std::string, std::string> out;
        if (!missing.empty()) out["<missing>"] = missing.c_str();
        for (const auto& [k, v] : data)
            out[k.c_str()] = v.c_str();
        for (const auto& [k, v] : error)
            out[std::string("error.") + k.c_str()] = v.c_str();
        return out;
    }
};

TEST_F(NetworkApiTest, TheHeaderRules) {
    struct Case {
        const char* mWhat;
        std::function<void(networktest::FakePlatform&)> mBefore;  // before the first request
        std::function<void(networktest::FakePlatform&)> mBetween;  // between the two requests
        Map<String, String> mOwn;                      // the second request's own headers
        std::map<std::string, std::string> mExpected;  // in the second request
    };
    const Case cases[] = {
        {"own values are kept", nullptr, nullptr,
         Fields({{"X-QVG-token", "mine"}, {"X-QVG-game", "my game"}}),
         {{"X-QVG-token", "mine"}, {"X-QVG-game", "my game"}, {"X-QVG-machineId", "machine-1"}}},
        {"identifiers that came before the token stay", nullptr,
         [](networktest::FakePlatform&) { NetworkAPI::SetToken(String("tok")); }, {},
         {{"X-QVG-token", "tok"}, {"X-QVG-machineId", "machine-1"}, {"X-QVG-machineUser", "user-1"}}},
        {"a token first keeps the identifiers out", [](networktest::FakePlatform&) { NetworkAPI::SetToken(String("tok")); },
         [](networktest::FakePlatform& p) { p.mMachineId = "machine-2"; }, {},
         {{"X-QVG-token", "tok"}, {"X-QVG-machineId", "<absent>"}, {"X-QVG-machineUser", "<absent>"}}},
        {"an empty machine id adds none", [](networktest::FakePlatform& p) { p.mMachineId.clear(); }, nullptr, {},
         {{"X-QVG-machineId", "<absent>"}, {"X-QVG-machineUser", "user-1"}}},
        {"an empty project name still names the game", nullptr, nullptr, {},
         {{"X-QVG-game", ""},
          {"X-QVG-platform", "pc"},
          {"X-QVG-applicationVersion", "2.0.0.1"},
          {"X-QVG-hardwareVersion", "0"},
          {"X-QVG-customercohort", "<absent>"}}},
    };
    for (const Case& c : cases) {
        NetworkAPI::ClearRequestHeaders();
        platform.Reset();
        if (c.mBefore) c.mBefore(platform);
        const Map<String, String> first = Headers();
        if (c.mBetween) c.mBetween(platform);
        const Map<String, String> second = Headers(c.mOwn);
        for (const auto& [name, value] : c.mExpected)
            EXPECT_EQ(Value(second, name.c_str()), value) << c.mWhat << ": " << name;
        EXPECT_EQ(Value(second, "X-QVG-requestTime"), Value(first, "X-QVG-requestTime")) << c.mWhat;
        EXPECT_NE(Value(second, "X-QVG-buildInfo"), "<absent>") << c.mWhat;
    }
}

TEST_F(NetworkApiTest, ServiceURLsAndTheItemKey) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "/1/auth/"},    {1, "/1/bulkresource/"}, {2, "/1/tool/"},           {3, "/1/cloudsync/"},
        {4, "/1/synchfs/"}, {5, "/1/eventlog/"},     {6, "/1/event/priority/"}, {7, "/1/unknown/"},
        {-1, "/1/unknown/"}};
    for (const auto& [kind, path] : cases) {
        String url("left over");
        NetworkAPI::GetServiceURL(kind, url);
        EXPECT_EQ(std::string(url.c_str()), Origin() + path) << kind;
    }
    NetworkAPI::SetDefaultServicesBaseURL(String());
    EXPECT_EQ(std::string(NetworkAPI::GetServiceURL(3).c_str()), "https://services.invalid/1/cloudsync/");
    EXPECT_EQ(std::string(NetworkAPI::GetItemKey(Fields({{"X-QVG-itemKey", "K1"}})).c_str()), "K1");
    EXPECT_EQ(std::string(NetworkAPI::GetItemKey(Fields({{"x-qvg-itemkey", "K2"}})).c_str()), "K2")
        << "header names in any case";
    EXPECT_TRUE(NetworkAPI::GetItemKey(Fields({{"Other", "x"}})).empty());
}

// The sealed value the stored set of the cache handle holds, as bytes.
std::string NetworkApiTestSealedValue(const NetworkAPI& api) {
    PropertySet* stored = api.GetCacheHandle().GetObject();
    if (!stored) return "<no stored set>";
    const String* hex = stored->GetKeyValue<String>(Symbol(NetworkAPI::kSealedCacheKey), false);
    if (!hex) return "<no sealed value>";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex->size(); i += 2)
        bytes.push_back(char(std::stoi(std::string(hex->c_str() + i, 2), nullptr, 16)));
    return bytes;
}

TEST_F(NetworkApiTest, TheCacheIsSealedOnDiskAndReloaded) {
    PropertySet* cache = Api().GetCredentialCache();
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(Until([this] { return userFolder.Exists("qvcd.prop"); })) << "created at once";
    // The file's record is locked through the cache handle; the stored set
    // carries the cache only sealed, the cache set is the open copy.
    const HandleLock<PropertySet>& handle = Api().GetCacheHandle();
    ASSERT_NE(handle.GetObjectInfo(), nullptr);
    EXPECT_EQ(handle.GetObjectName(), Symbol("qvcd.prop"));
    EXPECT_GE(handle.GetObjectInfo()->GetLockCount(), 1);
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_NE(handle.GetObject(), cache);
    EXPECT_EQ(handle.GetObject()->GetNumKeys(false), 1) << "the sealed value alone";

    Api().AddCredential(String("qvgaccount"), Fields({{"username", "ann"}, {"password", "hunter2-secret"}}), false,
                        nullptr, nullptr);
    const std::string sealed = NetworkApiTestSealedValue(Api());
    EXPECT_TRUE(os::LooksProtected(sealed.data(), sealed.size())) << sealed.substr(0, 40);
    EXPECT_EQ(sealed.find("hunter2-secret"), std::string::npos);
    const String* hex = handle.GetObject()->GetKeyValue<String>(Symbol(NetworkAPI::kSealedCacheKey), false);
    ASSERT_NE(hex, nullptr);
    const std::string written = hex->c_str();
    ASSERT_TRUE(Until([&] { return UserFile("qvcd.prop").find(written) != std::string::npos; }))
        << "saved through the handle";
    const std::string onDisk = UserFile("qvcd.prop");
    EXPECT_EQ(onDisk.find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(onDisk.find("username"), std::string::npos);

    HandleObjectInfo* record = handle.GetObjectInfo();
    const int32_t locks = record->GetLockCount();
    NetworkAPI::Destroy();
    EXPECT_EQ(record->GetLockCount(), locks - 1) << "the lock goes with the object";
    NetworkAPI::Create();
    std::thread worker([] { EXPECT_EQ(NetworkAPI::Get()->GetCredentialCache(), nullptr) << "not loaded on a worker"; });
    worker.join();
    EXPECT_TRUE(Api().GetCacheHandle().IsEmpty());
    EXPECT_EQ(Credential("qvgaccount"),
              (std::map<std::string, std::string>{{"username", "ann"}, {"password", "hunter2-secret"}}));
}

TEST_F(NetworkApiTest, AnUnreadableCacheIsKeptAside) {
    // A plain property set (no sealed value) and bytes that are no property
    // set: both kept aside, an empty sealed cache written in their place.
    std::string plainSet;
    {
        PropertySet clear;
        clear.SetKeyValue(Symbol("credentials"), String("in the clear"));
        ASSERT_TRUE(PropertyFiles::WriteSet(user.get(), String("plain.prop"), clear));
        ASSERT_TRUE(Until([this] { return userFolder.Exists("plain.prop"); }));
        plainSet = UserFile("plain.prop");
    }
    const std::pair<const char*, std::string> cases[] = {
        {"not a property set", "not a sealed cache"},
        {"a set without a sealed value", plainSet},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        NetworkAPI::Destroy();
        HandleObjectTable::UnloadAll();
        NetworkAPI::Create();
        userFolder.Write("qvcd.prop", bytes);
        ResourceDirectory::RefreshAll();
        ASSERT_NE(Api().GetCredentialCache(), nullptr);
        EXPECT_EQ(UserFile("qvcd.prop.unreadable"), bytes);
        const std::string sealed = NetworkApiTestSealedValue(Api());
        EXPECT_TRUE(os::LooksProtected(sealed.data(), sealed.size())) << "an empty cache stored in its place";
        EXPECT_TRUE(Until([this] { return userFolder.Exists("qvcd.prop"); }));
        Set<String> names;
        Api().GetCredentialList(names);
        EXPECT_TRUE(names.empty());
    }
}

// A cache file sealed whole, as earlier builds kept it, is read and stored
// anew in the property-set form.
TEST_F(NetworkApiTest, ACacheSealedWholeIsTakenOver) {
    std::string sealedWhole;
    {
        PropertySet account;
        account.SetKeyValue(Symbol("data"), Fields({{"username", "bo"}}));
        Map<String, PropertySet> credentials;
        credentials[String("qvgaccount")] = account;
        PropertySet old;
        old.SetKeyValue(Symbol("credentials"), credentials);
        ASSERT_TRUE(PropertyFiles::WriteSet(user.get(), String("old.prop"), old));
        ASSERT_TRUE(Until([this] { return userFolder.Exists("old.prop"); }));
        const std::string plainBytes = UserFile("old.prop");
        ASSERT_TRUE(os::ProtectData(plainBytes.data(), plainBytes.size(), &sealedWhole));
    }
    HandleObjectTable::UnloadAll();
    userFolder.Write("qvcd.prop", sealedWhole);
    ResourceDirectory::RefreshAll();
    ASSERT_NE(Api().GetCredentialCache(), nullptr);
    EXPECT_EQ(Credential("qvgaccount"), (std::map<std::string, std::string>{{"username", "bo"}}));
    EXPECT_FALSE(userFolder.Exists("qvcd.prop.unreadable"));
    const std::string sealed = NetworkApiTestSealedValue(Api());
    EXPECT_TRUE(os::LooksProtected(sealed.data(), sealed.size()));
    EXPECT_TRUE(Until([&] { return UserFile("qvcd.prop") != sealedWhole; })) << "stored anew";
}

TEST_F(NetworkApiTest, TheMachineIdentifierDocument) {
    PropertySet empty;
    EXPECT_EQ(std::string(NetworkAPI::MachineIdentifiersJson(&empty).c_str()), "{}");
    platform.mMachineId = "say \"hi\"\nnow\\";
    platform.mUserId = "tab\there\x01 \xc3\xa9";
    Api().LoadCredentials();
    const std::string json = NetworkAPI::MachineIdentifiersJson(Api().GetCredentialCache()).c_str();
    EXPECT_NE(json.find("\"machine_id\":\"say \\\"hi\\\"\\u000anow\\\\\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"machine_user\":\"tab\\u0009here\\u0001 \xc3\xa9\""), std::string::npos)
        << "every control character as \\u and four digits, other bytes as they are: " << json;
    platform.mUserId = "user-1";  // the request headers carry it
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    ASSERT_TRUE(doc.IsObject()) << json;
    EXPECT_STREQ(doc["machine_id"].GetString(), "say \"hi\"\nnow\\");
    EXPECT_STREQ(doc["platform"].GetString(), "PC");
    EXPECT_STREQ(doc["system_name"].GetString(), "desk");
    EXPECT_STREQ(doc["non_shipping"].GetString(), "false");
    EXPECT_EQ(std::string(doc["build_number"].GetString()).size(), 40u);
    EXPECT_FALSE(doc.HasMember("notification_id"));

    plain.Route("/1/auth/", BulkReply({{"machineidentifiers", "{}"}}));
    Api().SetNotificationId(String("note-7"));
    EXPECT_TRUE(Until([&] { return RequestsTo("/1/auth/").size() == 1; }));
    platform.mComputerName = "laptop";
    Api().LoadCredentials();
    doc.Parse(NetworkAPI::MachineIdentifiersJson(Api().GetCredentialCache()).c_str());
    EXPECT_STREQ(doc["notification_id"].GetString(), "note-7") << "kept when the platform has none";
    EXPECT_STREQ(doc["system_name"].GetString(), "laptop") << "rewritten by every refresh";
    const std::string body = RequestsTo("/1/auth/")[0].mBody;
    EXPECT_EQ(body.rfind("{\"machineidentifiers\":{", 0), 0u) << body;
}

TEST_F(NetworkApiTest, CredentialsAreFiledAsDataOrError) {
    Api().AddCredential(String("qvgaccount"), Fields({{"username", "ann"}, {"status", "Error"}}), false, nullptr,
                        nullptr);
    EXPECT_EQ(Credential("qvgaccount")["status"], "Error") << "not exactly \"error\": data";
    Api().AddCredential(String("other"), Fields({{"a", "1"}}), false, nullptr, nullptr);
    Api().AddCredential(String("other"), Fields({{"status", "error"}, {"why", "bad"}}), false, nullptr, nullptr);
    EXPECT_EQ(Credential("other"), (std::map<std::string, std::string>{
                                       {"a", "1"}, {"error.status", "error"}, {"error.why", "bad"}}));
    Api().AddCredential(String("other"), Map<String, String>(), false, nullptr, nullptr);
    EXPECT_EQ(Credential("other")["a"], "1") << "an empty map leaves it as it was";
    Api().AddCredential(String("blank"), Map<String, String>(), false, nullptr, nullptr);
    Api().UpdateCredential(String("other"), Fields({{"b", "2"}}));
    EXPECT_EQ(Credential("other")["b"], "2");
    EXPECT_EQ(Credential("nobody"), (std::map<std::string, std::string>{{"<missing>", "Missing"}}));
    Outcome reported;
    Api().AddCredential(String("third"), Fields({{"x", "y"}}), true, &Outcome::Record, &reported);
    EXPECT_EQ(reported.mError, "No Network");

    Api().LoadCredentials();
    Set<String> names;
    Api().GetCredentialList(names);
    EXPECT_EQ(names.count("qvgaccount"), 0u) << "a status of error in any case drops the account";
    EXPECT_EQ(names.count("blank"), 1u) << "an empty credential is listed";
    EXPECT_TRUE(Api().GetAccountURLToken().empty());
    Api().GetCredentialList(names);
    EXPECT_EQ(names.count("qvgaccount"), 0u) << "reading the URL token creates nothing";
    Api().ClearCredential(String("third"));
    EXPECT_EQ(Credential("third").count("<missing>"), 1u);
}

// An account answer's credential fields are the described array of text
// maps, the names at the same places beside it: filled through the array's
// description, each name gets its own fields, in order, and a name past the
// end of the fields is left alone.
TEST_F(NetworkApiTest, AnAnswersCredentialsComeInTheDescribedArrayOfFields) {
    DCArray<String> names;
    for (const char* name : {"steam", "qvgaccount", "later"})
        names.PushBack(String(name));
    DCArray<Map<String, String>> fields;
    ContainerInterface& described = fields;
    MetaClassDescription* d = described.GetContainerClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCleanTypeSymbol(), Symbol("DCArray<Map<String,String,less<String> > >"));
    MetaClassDescription* element = described.GetValueClassDescription();
    const Map<String, String> steam = Fields({{"id", "7"}});
    const Map<String, String> account = Fields({{"status", "error"}, {"why", "bad"}});
    described.AddElement(0, nullptr, nullptr, element);
    described.AddElement(1, nullptr, nullptr, element);
    described.SetElement(0, nullptr, &steam, element);
    described.SetElement(1, nullptr, &account, element);
    ASSERT_EQ(described.GetNumElements(), 2);
    Api().AddCredentials(names, fields);
    EXPECT_EQ(Credential("steam"), (std::map<std::string, std::string>{{"id", "7"}}));
    EXPECT_EQ(Credential("qvgaccount"),
              (std::map<std::string, std::string>{{"error.status", "error"}, {"error.why", "bad"}}));
    EXPECT_EQ(Credential("later").count("<missing>"), 1u) << "no fields at its place: not filed";
}

TEST_F(NetworkApiTest, TheLauncherLoginAndTheAccountAtLoad) {
    struct Case {
        const char* mWhat;
        std::map<std::string, std::string> mRegistry;
        Map<String, String> mAccount;  // stored before the load ("<none>": no account)
        bool mHasAccount;
        std::map<std::string, std::string> mExpected;
    };
    const std::map<std::string, std::string> login{{"Launcher/login", "ann"}, {"Launcher/pwd", "p4ss"}};
    const Case cases[] = {
        {"taken over", login, {}, false,
         {{"username", "ann"}, {"password", "p4ss"}, {"encrypted", "true"}}},
        {"no password: not taken over", {{"Launcher/login", "ann"}}, {}, false, {{"<missing>", "Missing"}}},
        {"an empty account blocks it", login, {}, true, {}},
        {"type new drops the account", {}, Fields({{"type", "NEW"}, {"username", "x"}}), true,
         {{"<missing>", "Missing"}}},
        {"unlink is removed", {}, Fields({{"type", "Unlink"}, {"username", "x"}}), true, {{"username", "x"}}},
    };
    for (const Case& c : cases) {
        Api().ClearCredential(String("qvgaccount"));
        if (c.mHasAccount) Api().AddCredential(String("qvgaccount"), c.mAccount, false, nullptr, nullptr);
        platform.mRegistry = c.mRegistry;
        Api().LoadCredentials();
        EXPECT_EQ(Credential("qvgaccount"), c.mExpected) << c.mWhat;
    }
}

TEST_F(NetworkApiTest, OneShotFieldsGoAfterTheirRequest) {
    plain.Route("/1/auth/", BulkReply({{"machineidentifiers", "{}"}}));
    Api().AddCredential(String("qvgaccount"),
                        Fields({{"username", "ann"}, {"password", "pw"}, {"encrypted", "false"}, {"type", "login"},
                                {"optin", "1"}, {"code", "c"}}),
                        false, nullptr, nullptr);
    Api().AddCredential(String("steam"), Fields({{"password", "keep"}, {"encrypted", "true"}}), false, nullptr,
                        nullptr);
    Api().AddCredential(String("blank"), Map<String, String>(), false, nullptr, nullptr);
    EXPECT_EQ(Account(NetworkAPI::eRequest_Credentials).mError, "");
    EXPECT_EQ(Account(NetworkAPI::eRequest_Credentials).mError, "");
    const std::vector<fakehttp::Request> sent = RequestsTo("/1/auth/");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].mBody,
              "{\"qvgaccount\":{\"code\":\"c\",\"encrypted\":\"false\",\"optin\":\"1\",\"password\":\"pw\","
              "\"type\":\"login\",\"username\":\"ann\"},\"steam\":{\"encrypted\":\"true\",\"password\":\"keep\"}}");
    EXPECT_EQ(sent[1].mBody,
              "{\"qvgaccount\":{\"username\":\"ann\"},\"steam\":{\"encrypted\":\"true\",\"password\":\"keep\"}}");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].mMethod, "POST");
    EXPECT_TRUE(sent[0].HasHeader("X-QVG-requestTime"));
}

TEST_F(NetworkApiTest, TheAnswerInstallsTokenAndResults) {
    plain.Route("/1/auth/",
                BulkReply({{"token", "{\"account\":\"T-1\",\"urltoken\":\"U-1\",\"customercohort\":\"blue\"}"},
                           {"qvgaccount", "{\"status\":\"ok\",\"level\":42,\"ratio\":1.5,\"flag\":true,"
                                          "\"list\":[1],\"obj\":{},\"none\":null}"},
                           {"machineidentifiers", "{\"ignored\":\"yes\"}"}}));
    Api().AddCredential(String("qvgaccount"), Fields({{"username", "ann"}, {"password", "pw"}}), false, nullptr,
                        nullptr);
    const Outcome outcome = Account(NetworkAPI::eRequest_Credentials | NetworkAPI::eRequest_MachineIdentifiers);
    EXPECT_EQ(outcome.mError, "");
    EXPECT_EQ(outcome.mNames, (std::vector<std::string>{"qvgaccount"}));
    EXPECT_EQ(Credential("qvgaccount"), (std::map<std::string, std::string>{{"status", "ok"}, {"level", "42"}}))
        << "the whole data replaced; only texts and integers kept";
    EXPECT_EQ(std::string(Api().GetAccountURLToken().c_str()), "U-1");
    EXPECT_TRUE(NetworkAPI::HasToken());
    const Map<String, String> table = NetworkAPI::GetRequestHeaderTable();
    EXPECT_EQ(Value(table, "X-QVG-token"), "T-1");
    EXPECT_EQ(Value(table, "X-QVG-customercohort"), "blue");
    EXPECT_TRUE(tempFolder.List().empty()) << "no answer document stays in <Temp>/";

    plain.Route("/1/auth/", BulkReply({{"token", "{\"account\":\"T-2\"}"}}));
    EXPECT_EQ(Account(NetworkAPI::eRequest_MachineIdentifiers).mError, "");
    EXPECT_TRUE(Api().GetAccountURLToken().empty()) << "no urltoken: an empty one stored";
    EXPECT_EQ(Value(NetworkAPI::GetRequestHeaderTable(), "X-QVG-customercohort"), "blue") << "untouched";
    EXPECT_EQ(RequestsTo("/1/auth/").back().Header("X-QVG-token"), "T-1") << "the token the first answer set";

    plain.Route("/1/auth/", BulkReply({{"token", "[\"not an object\"]"}}));
    Account(NetworkAPI::eRequest_MachineIdentifiers);
    EXPECT_FALSE(NetworkAPI::HasToken());
}

TEST_F(NetworkApiTest, FailedRequestsReportTheirError) {
    struct Case {
        const char* mWhat;
        Reply mReply;
        std::string mError;
        std::vector<std::string> mNames;
    };
    const Case cases[] = {
        {"an HTTP failure", Reply::Text(500, "down"), "Http Status: 500; down", {}},
        {"a malformed body", Reply::Text(200, "[]", {{"X-QVG-itemKey", "K"}}), "Missing Body", {"qvgaccount"}},
        {"no manifest", Reply::Text(200, "{\"Ktoken\":{\"account\":\"x\"}}", {{"X-QVG-itemKey", "K"}}),
         "Missing Manifest", {"qvgaccount"}},
    };
    for (const Case& c : cases) {
        plain.Route("/1/auth/", c.mReply);
        Api().AddCredential(String("qvgaccount"), Fields({{"username", "ann"}, {"type", "login"}}), false, nullptr,
                            nullptr);
        const Outcome outcome = Account(NetworkAPI::eRequest_Credentials);
        EXPECT_EQ(outcome.mError, c.mError) << c.mWhat;
        EXPECT_EQ(outcome.mNames, c.mNames) << c.mWhat;
        EXPECT_EQ(Credential("qvgaccount"), (std::map<std::string, std::string>{{"username", "ann"}}))
            << c.mWhat << ": the one-shot field already stripped";
        EXPECT_FALSE(NetworkAPI::HasToken()) << c.mWhat;
    }
}

TEST_F(NetworkApiTest, TheAccountRequestsPasswordNeverFollowsARedirectElsewhere) {
    plain.Route("/1/auth/", Reply::Redirect(307, plain.Url("/elsewhere", "localhost")));
    Api().AddCredential(String("qvgaccount"), Fields({{"username", "ann"}, {"password", "p4ss"}}), false,
                        nullptr, nullptr);
    const Outcome outcome = Account(NetworkAPI::eRequest_Credentials);
    EXPECT_EQ(outcome.mError, "Http Status: 307; moved") << "the redirect is the answer";
    ASSERT_EQ(RequestsTo("/1/auth/").size(), 1u);
    EXPECT_NE(RequestsTo("/1/auth/")[0].mBody.find("p4ss"), std::string::npos);
    EXPECT_TRUE(RequestsTo("/elsewhere").empty()) << "the body with the password went to another host";
}

// Without "<User>/" there is no cache: every cache operation does nothing and
// the account request reports "No Credentials".
class NetworkWithoutUser : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        NetworkAPI::Create();
    }
    void TearDown() override {
        NetworkAPI::Destroy();
        OnlineTest::TearDown();
    }
};

TEST_F(NetworkWithoutUser, NothingIsKeptAndTheRequestSaysSo) {
    NetworkAPI* api = NetworkAPI::Get();
    EXPECT_EQ(api->GetCredentialCache(), nullptr);
    api->AddCredential(String("qvgaccount"), Fields({{"username", "ann"}}), false, nullptr, nullptr);
    api->LoadCredentials();
    Set<String> names;
    api->GetCredentialList(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(api->WriteCredentials());
    Outcome outcome;
    api->PerformAccountRequest(NetworkAPI::eRequest_Credentials, &Outcome::Record, &outcome);
    EXPECT_TRUE(outcome.mCalled) << "at once";
    EXPECT_EQ(outcome.mError, "No Credentials");
    EXPECT_EQ(plain.RequestCount(), 0u);
}

}  // namespace
}  // namespace networkapi_test
