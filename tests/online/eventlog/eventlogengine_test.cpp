// The session event log's files in running engines: the first run leaves
// its storage file in the user folder; in the next run, with uploads
// enabled and a script asking for them, it goes to the fake "eventlog"
// service as document "elog_session" and is deleted once the service has
// it, while the running log's own file stays.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/apptest.h"
#include "gameengine/online/eventlog/eventloguploader.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/base/scripthooks.h"
#include "online/networktest.h"
#include "support/fakehttpserver.h"

namespace eventlogengine_test {
namespace {

class EventLogEngine : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        OnlineEngine::Install();
        EventLogUploader::SetConnectedOverride(1);
    }
    void TearDown() override {
        apptest::EngineCycleTest::TearDown();
        EventLogUploader::SetConnectedOverride(-1);
    }

    static std::string UserFolder() {
        auto* user = dynamic_cast<ResourceConcreteLocation_Directory*>(
            ResourceConcreteLocation::Find(Symbol("<User>/")).get());
        return user && user->GetDirectory() ? user->GetDirectory()->GetPath().c_str() : "";
    }
    // The session storage files in the user folder, by name.
    std::vector<std::string> SessionFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("session_", 0) == 0 && entry.path().extension() == ".estore")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<fakehttp::Request> RequestsTo(const std::string& target) const {
        std::vector<fakehttp::Request> out;
        for (const fakehttp::Request& r : server.Requests())
            if (r.mTarget == target) out.push_back(r);
        return out;
    }

    fakehttp::FakeHttpServer server;
    std::string userFolder;
};

TEST_F(EventLogEngine, TheLastRunsSessionLogIsUploadedAndDeletedOnceTheServiceHasIt) {
    userFolder = UserFolder();
    ASSERT_FALSE(userFolder.empty());
    // The first run ends: its session log is written out. A later process
    // boots at a later time; here the file takes the name an earlier boot
    // gives it, so the next run finds a log of another run.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    const std::string running = "session_" + std::to_string(GameEngine::GetBootTime()) + ".estore";
    ASSERT_EQ(SessionFiles(), std::vector<std::string>{running}) << "the first run's storage";
    const std::string first = "session_" + std::to_string(GameEngine::GetBootTime() - 3600) + ".estore";
    std::filesystem::rename(userFolder + running, userFolder + first);
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();

    const std::string url = server.Url("/");
    GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                                    String(url.substr(0, url.size() - 1).c_str()));
    server.Route("/1/eventlog/", networktest::BulkReply({{"elog_session", ""}}));
    ASSERT_NE(EventLogUploader::Get(), nullptr);
    EventLogUploader::Get()->SetUploadEnabled(true);
    // Under the send threshold: queued and sent at the end of the pass.
    ScriptHooks::UploadLogs(false);
    ASSERT_TRUE(apptest::FramesUntil([&] { return !std::filesystem::exists(userFolder + first); }))
        << "deleted once sent";
    const std::vector<fakehttp::Request> sent = RequestsTo("/1/eventlog/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mMethod, "POST");
    EXPECT_EQ(sent[0].mBody.rfind("{\"elog_session\":", 0), 0u) << sent[0].mBody.substr(0, 80);
    // "Time On Boot", the boot time as a 64-bit integer's text.
    EXPECT_NE(sent[0].mBody.find("\"" + std::to_string(GameEngine::GetBootTime()) + "\""), std::string::npos)
        << sent[0].mBody;
    for (const std::string& name : SessionFiles())
        EXPECT_NE(name, first);
}

}  // namespace
}  // namespace eventlogengine_test
