// NetworkTest: OnlineTest with "<User>/" and "<Temp>/" over temporary
// folders, the data folder (and so the protection key) in a folder of its
// own, a platform whose identifiers and registry values the test sets, the
// network account API and the resource manager made, and the services'
// origin at the fake plain server. Helpers build the services' multi-document
// answers and run the main queue until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/services/networkresourcemanager.h"
#include "meta/propertysetfixture.h"
#include "online/onlinetest.h"

namespace networktest {

class FakePlatform : public QVPlatform {
public:
    String GetMachineID() override { return String(mMachineId.c_str()); }
    String GetUserID() override { return String(mUserId.c_str()); }
    String GetNotificationID() override { return String(mNotificationId.c_str()); }
    void GetSystemInfo(PlatformInfoRecord& info) override {
        info.deviceType = "PC";
        info.deviceModel = "PC";
        info.deviceName = String(mComputerName.c_str());
    }
    bool RegistryGetString(const String& key, const String& name, String& out) override {
        auto it = mRegistry.find(std::string(key.c_str()) + "/" + name.c_str());
        if (it == mRegistry.end()) return false;
        out = String(it->second.c_str());
        return true;
    }

    void Reset() {
        mMachineId = "machine-1";
        mUserId = "user-1";
        mNotificationId.clear();
        mComputerName = "desk";
        mRegistry.clear();
    }

    std::string mMachineId = "machine-1";
    std::string mUserId = "user-1";
    std::string mNotificationId;
    std::string mComputerName = "desk";
    std::map<std::string, std::string> mRegistry;  // "key/name" -> value
};

// A document and its manifest status; without JSON it is only listed in the
// manifest (as the answers to uploads list what they stored).
struct Doc {
    std::string mName;
    std::string mJson;
    std::string mStatus = "success";
};

// The services' answer form: documents named after the item key, then the
// "manifest" doclist.
inline std::string BulkBody(const std::string& key, const std::vector<Doc>& docs) {
    std::string body = "{";
    std::string list = "{\"doclist\":[";
    for (size_t i = 0; i < docs.size(); ++i) {
        if (!docs[i].mJson.empty()) body += "\"" + key + docs[i].mName + "\":" + docs[i].mJson + ",";
        if (i) list += ",";
        list += "{\"doc\":\"" + docs[i].mName + "\",\"status\":\"" + docs[i].mStatus + "\"}";
    }
    body += "\"" + key + "manifest\":" + list + "]}}";
    return body;
}

inline fakehttp::Reply BulkReply(const std::vector<Doc>& docs, const std::string& key = "K9") {
    return fakehttp::Reply::Text(200, BulkBody(key, docs), {{"X-QVG-itemKey", key}});
}

// The members of a JSON object text as (key, value text) pairs, in order;
// empty when the text is not an object. Keys keep their escapes.
inline std::vector<std::pair<std::string, std::string>> ObjectMembers(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> members;
    size_t at = 0;
    auto skip = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    };
    // Past a string starting at `at` (the quote).
    auto pastString = [&] {
        for (++at; at < text.size() && text[at] != '"'; ++at)
            if (text[at] == '\\') ++at;
        ++at;
    };
    skip();
    if (at >= text.size() || text[at] != '{') return {};
    ++at;
    for (;;) {
        skip();
        if (at >= text.size() || text[at] != '"') break;
        const size_t keyStart = at + 1;
        pastString();
        if (at > text.size()) return {};
        const std::string key = text.substr(keyStart, at - 1 - keyStart);
        skip();
        if (at >= text.size() || text[at] != ':') return {};
        ++at;
        skip();
        const size_t valueStart = at;
        int depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                pastString();
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (depth == 0) break;
                --depth;
            }
            if (c == ',' && depth == 0) break;
            ++at;
        }
        if (at >= text.size()) return {};
        size_t valueEnd = at;
        while (valueEnd > valueStart && std::isspace(static_cast<unsigned char>(text[valueEnd - 1])))
            --valueEnd;
        members.emplace_back(key, text.substr(valueStart, valueEnd - valueStart));
        if (text[at] == ',') ++at;
    }
    return members;
}

// The bulk resource service with a memory: a POST keeps each document of
// its body under its name (the key before any ":" slot) and answers them
// as stored; a GET answers the stored documents "X-QVG-includeOnly" names
// (all of them without the header) in the services' answer form.
class DocumentService {
public:
    fakehttp::Reply Answer(const fakehttp::Request& request) {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<Doc> docs;
        if (request.mMethod == "POST") {
            for (const auto& [key, value] : ObjectMembers(request.mBody)) {
                mDocs[key.substr(0, key.find(':'))] = value;
                docs.push_back({key, ""});
            }
            return BulkReply(docs);
        }
        const std::string only = request.Header("X-QVG-includeOnly");
        for (const auto& [name, json] : mDocs)
            if (!request.HasHeader("X-QVG-includeOnly") ||
                ("," + only + ",").find("," + name + ",") != std::string::npos)
                docs.push_back({name, json});
        return BulkReply(docs);
    }
    // The stored text of a document; empty when none is stored.
    std::string Stored(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mDocs.find(name);
        return it == mDocs.end() ? std::string() : it->second;
    }
    // Serves the service's target on the server.
    void ServeOn(fakehttp::FakeHttpServer& server, const std::string& target) {
        server.RouteTo(target, [this](const fakehttp::Request& request) { return Answer(request); });
    }

private:
    mutable std::mutex mLock;
    std::map<std::string, std::string> mDocs;
};

}  // namespace networktest

class NetworkTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        const char* data = std::getenv("XDG_DATA_HOME");
        hadData = data != nullptr;
        if (data) savedData = data;
        setenv("XDG_DATA_HOME", dataFolder.Path().c_str(), 1);
        // Every described type, as start-up registers them: the cache is a
        // property set read back from its stored form.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        MTQueuedActionQueue::InitializeQueues();
        // The credential cache's record lives in the handle table.
        if (!HandleObjectTable::IsInitialized()) handleTable = std::make_unique<propset_test::HandleTableScope>(true);
        user = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), userFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("user"), 0, user.get());
        temp = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Temp>/"), tempFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("temp"), 0, temp.get());
        previousPlatform = QVPlatform::Get();
        QVPlatform::Set(&platform);
        NetworkAPI::ClearRequestHeaders();
        NetworkAPI::SetDefaultServicesBaseURL(String(Origin().c_str()));
        NetworkAPI::Create();
        NetworkResourceManager::Initialize();
    }
    void TearDown() override {
        EXPECT_TRUE(Until([] { return HttpClient::GetOutstandingCount() == 0; }));
        MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
        NetworkResourceManager::Shutdown();
        NetworkAPI::Destroy();
        handleTable.reset();
        NetworkAPI::SetDefaultServicesBaseURL(String());
        QVPlatform::Set(previousPlatform);
        user.Clear();
        temp.Clear();
        if (hadData)
            setenv("XDG_DATA_HOME", savedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        OnlineTest::TearDown();
    }

    std::string Origin() const {
        const std::string url = plain.Url("/");
        return url.substr(0, url.size() - 1);
    }
    NetworkAPI& Api() { return *NetworkAPI::Get(); }
    NetworkResourceManager& Manager() { return *NetworkResourceManager::Get(); }

    // Runs the main queue until the condition holds (or about 20 s passed).
    template <class Condition>
    static bool Until(Condition condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) {
            MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
        return condition();
    }
    // The requests the server got for a target.
    std::vector<fakehttp::Request> RequestsTo(const std::string& target) const {
        std::vector<fakehttp::Request> out;
        for (const fakehttp::Request& r : plain.Requests())
            if (r.mTarget == target) out.push_back(r);
        return out;
    }
    std::string UserFile(const std::string& name) const { return userFolder.Read(name); }
    void PutTemp(const std::string& name, const std::string& bytes) {
        tempFolder.Write(name, bytes);
        ResourceDirectory::RefreshAll();
    }

    networktest::FakePlatform platform;
    QVPlatform* previousPlatform = nullptr;
    restest::TempFolder userFolder;
    restest::TempFolder tempFolder;
    restest::TempFolder dataFolder;
    Ptr<ResourceConcreteLocation> user;
    Ptr<ResourceConcreteLocation> temp;
    std::string savedData;
    bool hadData = false;
    std::unique_ptr<propset_test::HandleTableScope> handleTable;
};
