// The event-log and crowd-voting script functions in a running engine: a
// boot script creates the log "demo", records an event and a begin, add,
// end block, reads them back, uploads them to the fake "eventlog" service
// (the document "elog_demo" arrives), then connects to the fake voting
// server, posts a ballot once the server counts two spectators and prints the results
// of the votes the server sends.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/apptest.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/blowfish.h"
#include "online/networktest.h"
#include "support/fakehttpserver.h"
#include "support/fakevotingserver.h"

namespace luaeventlogengine_test {
namespace {

using fakevoting::Step;

// Builds one CRLF-ended JSON message, so several can be joined with + and sent in a single step.
// The arguments go in unescaped and must hold no quotes or backslashes.
std::string Join(const char* uuid, const char* name) {
    return std::string("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"DEMO\",\"uuid\":\"") + uuid +
           "\",\"name\":\"" + name + "\"}\r\n";
}
std::string Vote(const char* uuid, const char* id) {
    return std::string("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"DEMO\",\"uuid\":\"") + uuid +
           "\",\"id\":\"" + id + "\"}\r\n";
}

// The boot script; PORT is replaced by the voting server's port.
constexpr const char* kBootScript = R"(
EventLogCreate('demo', {})
CreateEventLogEvent('chapter', 'market')
EventLogBeginEvent()
EventLogAddData('coins', 2)
EventLogAddData('coins', 3)
EventLogAddData('choice', 'haggle')
EventLogEndEvent()
local entries = QueryEventLog('demo', {{tag = 'chapter'}, {tag = 'coins'}})
DemoQuery = string.format('%d entries, %s, coins %d', #entries,
    tostring(entries[1].data == StringToSymbol('market')), entries[2].data)
UploadEventLog('demo')
Connecting = QuorNetConnect('127.0.0.1', 'PORT', 'DEMO')
ThreadStart(function()
    while not QuorNetIsConnected() do WaitForNextFrame() end
    while not string.find(QuorNetGetWebClientList(false), '"count":2', 1, true) do WaitForNextFrame() end
    Posted = QuorNetPostBallot('{"message_type":"cp_gameclient_postchoices","room_code":"DEMO",' ..
        '"ballotid":"b1","choices":[{"id":"1"},{"id":"2"}]}')
    local results = QuorNetGetWebClientVotingResults(false)
    while not string.find(results, '"denominator":2', 1, true) do
        WaitForNextFrame()
        results = QuorNetGetWebClientVotingResults(false)
    end
    io.write('demo: vote results ', results)
    io.flush()
    VoteResults = results
end)
)";

// The name is pasted into a Lua return statement, so a call such as QuorNetIsConnected() works as
// well as a global. An unset global reads "nil"; "?" means the script did not return exactly one
// value.
std::string EngineGlobal(const char* name) {
    DCArray<String> values = ScriptManager::RunString(String("return tostring(") + name + ")", false);
    return values.GetSize() == 1 ? values[0].c_str() : "?";
}

class EventLogScriptCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        // The game's scripts are enciphered; the boot script is stored the same way.
        folders.Set("QUORVANE_LEGACY_CIPHER", QV_DEMO_CIPHER);
        OnlineEngine::Install();
    }

    // Returns an empty string when the location is no directory or has none. The caller appends
    // the file name directly, so the path has to end with its separator.
    static std::string UserFolder() {
        auto* user = dynamic_cast<ResourceConcreteLocation_Directory*>(
            ResourceConcreteLocation::Find(Symbol("<User>/")).get());
        return user && user->GetDirectory() ? user->GetDirectory()->GetPath().c_str() : "";
    }
    // Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, not
    // the test that called it.
    static void WriteBootScript(const std::string& text) {
        // Room for the form tag is reserved before the text, since Encipher works on the whole
        // buffer and that same buffer is what gets written.
        std::vector<uint8_t> bytes(ScriptFileForm::kTagBytes, 0);
        bytes.insert(bytes.end(), text.begin(), text.end());
        Ptr<Blowfish> cipher = Blowfish::GetInstance();
        ASSERT_TRUE(cipher &&
                    ScriptFileForm::Encipher(bytes.data(), bytes.size(), ScriptFileForm::eForm_Source, *cipher));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the refresh below looks for it.
        std::ofstream(UserFolder() + "demo_eventlog.lua", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ResourceDirectory::RefreshAll();
    }
    // Matches the whole target exactly and returns copies, so the result stays valid while the
    // server goes on recording requests.
    std::vector<fakehttp::Request> RequestsTo(const std::string& target) const {
        std::vector<fakehttp::Request> out;
        for (const fakehttp::Request& r : http.Requests())
            if (r.mTarget == target) out.push_back(r);
        return out;
    }

    fakehttp::FakeHttpServer http;
};

TEST_F(EventLogScriptCycles, ABootScriptLogsUploadsAndRunsAVote) {
    // The steps run in order: the votes are held back until the ballot has been posted. The count
    // arrives as the text "2", while the script waits for the number 2 in the client list. Ann
    // votes for choice 2 and Bo for choice 1, so each choice gets one vote out of a denominator of
    // 2.
    fakevoting::FakeVotingServer voting({
        Step::Send(fakevoting::Connected()),
        Step::Expect("cp_gameclient_connected"),
        Step::Send(Join("a", "Ann") + Join("b", "Bo") +
                   "{\"message_type\":\"cp_server_webclient_count\",\"room_code\":\"DEMO\",\"count\":\"2\"}\r\n"),
        Step::Expect("cp_gameclient_postchoices"),
        Step::Send(Vote("a", "2") + Vote("b", "1")),
    });
    // The base URL is stored without its final slash because the service paths, such as the one
    // routed below, begin with one.
    const std::string url = http.Url("/");
    GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                                    String(url.substr(0, url.size() - 1).c_str()));
    http.Route("/1/eventlog/", networktest::BulkReply({{"elog_demo", ""}}));

    std::string script = kBootScript;
    // Replaces the first PORT only, which is enough because the script holds it once.
    script.replace(script.find("PORT"), 4, std::to_string(voting.Port()));
    WriteBootScript(script);
    // Capturing starts before the boot script is set, or the script's io.write could reach the
    // real output first.
    testing::internal::CaptureStdout();
    ScriptManager::SetBootScript(String("demo_eventlog.lua"), false);
    // The vote and the upload finish independently, so both are awaited; checking one alone would
    // make the later checks depend on timing.
    const bool voted = apptest::FramesUntil(
        [&] { return EngineGlobal("VoteResults") != "nil" && !RequestsTo("/1/eventlog/").empty(); });
    // The capture ends before the assertion, so a failing test still gives stdout back and its
    // message is seen.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(voted) << EngineGlobal("DemoQuery") << " connecting " << EngineGlobal("Connecting") << " posted "
                       << EngineGlobal("Posted") << " connected " << EngineGlobal("QuorNetIsConnected()") << " list "
                       << EngineGlobal("QuorNetGetWebClientList(false)") << " uploads "
                       << RequestsTo("/1/eventlog/").size();

    // The query names two tags, so the choice entry is left out. The two coins entries of the
    // block come back as one: 2 + 3 = 5.
    EXPECT_EQ(EngineGlobal("DemoQuery"), "2 entries, true, coins 5");
    const std::vector<fakehttp::Request> sent = RequestsTo("/1/eventlog/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mMethod, "POST");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(sent[0].mBody.rfind("{\"elog_demo\":", 0), 0u) << sent[0].mBody.substr(0, 80);
    // The block's summed coins, the double 5 as the page stream stores it.
    EXPECT_NE(sent[0].mBody.find("\"QBQAAAAAAAA=\""), std::string::npos) << sent[0].mBody;

    EXPECT_EQ(EngineGlobal("Posted"), "true");
    const std::string results = EngineGlobal("VoteResults");
    EXPECT_NE(results.find("\"ballotid\":\"b1\""), std::string::npos) << results;
    // Bo's single vote went to choice 1, so that choice lists one player. Ann belongs to choice 2
    // and must not appear here.
    EXPECT_NE(results.find("{\"count\":1,\"id\":\"1\",\"players\":[{\"id\":\"1\",\"name\":\"Bo\",\"uuid\":\"b\"}]}"),
              std::string::npos)
        << results;
    EXPECT_NE(printed.find("demo: vote results " + results), std::string::npos) << printed;
    const std::vector<std::string> lines = voting.Lines();
    // The first line the client sends answers the connection and the second is the ballot, so two
    // lines must exist before index 1 is read.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"ballotid\":\"b1\""), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace luaeventlogengine_test
