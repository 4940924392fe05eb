// The crowd-voting client in running engines: start-up step "22" makes and
// initializes it, frame step "6.29" updates it, so a room reached through it
// sees two joins, a ballot and its votes; shutdown step "17" destroys it and
// the next engine cycle, after a restart, makes a new one.
#include <chrono>
#include <thread>

#include "app/apptest.h"
#include "gameengine/online/engine/onlineengine.h"
#include "gameengine/online/quornet/quornetcore.h"
#include "support/fakevotingserver.h"

namespace quornetengine_test {
namespace {

using fakevoting::Step;

// Builds one vote message for room ENG, ended by CR LF so that it arrives as a complete line.
std::string Vote(const char* uuid, const char* id) {
    return std::string("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ENG\",\"uuid\":\"") + uuid +
           "\",\"id\":\"" + id + "\"}\r\n";
}

class QuorNetEngineCycles : public apptest::EngineCycleTest {
protected:
    void Configure() override { OnlineEngine::Install(); }
    // Engine frames until `done` (10 s at most).
    template <class Done>
    bool Frames(Done done) {
        // The limit runs on real time, while the engine's clock moves 0.016 per frame whatever the
        // frame really takes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            apptest::Advance(0.016);
            GameEngine::Loop();
            if (done()) return true;
            // The short sleep gives the server and the connection's threads time to run between
            // frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(QuorNetEngineCycles, AVotingRoomThroughTheEngineFrameAndANewClientAfterARestart) {
    // The engine owns this client: the test only borrows the pointer, and the shutdown below
    // destroys it.
    CQuorNetCore* client = CQuorNetCore::Get();
    ASSERT_NE(client, nullptr) << "start-up step 22";
    EXPECT_FALSE(client->Initialize()) << "already initialized by the step";

    // The Expect step holds both votes back until the ballot has been posted, so they cannot
    // arrive before there are choices to count them for.
    fakevoting::FakeVotingServer server({
        Step::Send(fakevoting::Connected()),
        Step::Send(
            "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ENG\",\"uuid\":\"a\",\"name\":"
            "\"Ann\"}\r\n{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ENG\",\"uuid\":"
            "\"b\","
            "\"name\":\"Bo\"}\r\n"),
        Step::Expect("cp_gameclient_postchoices"),
        Step::Send(Vote("a", "2") + Vote("b", "2")),
    });
    ASSERT_TRUE(client->Connect("localhost", uint16_t(server.Port()), "ENG"));
    ASSERT_TRUE(Frames([&] { return client->GetWebClientCount() == 2; })) << client->GetStateName();
    // Participants are indexed in order of joining: Ann is 0 and Bo is 1.
    EXPECT_EQ(client->FindWebClientByName("Bo"), client->GetWebClient(1));
    IQuorNetBallot* ballot = client->CreateBallot("q1");
    ballot->AddChoice()->SetField("id", "1");
    ballot->AddChoice()->SetField("id", "2");
    ASSERT_TRUE(client->PostBallot(ballot));
    client->DestroyBallot(ballot);
    // The votes may be handled in different frames, so the wait is for a denominator of 2, when
    // both have been counted.
    ASSERT_TRUE(Frames(
        [&] { return client->GetVoteResultsJson().find("\"denominator\":2") != std::string::npos; }));
    // Choice 1 got no votes but is still listed, with count 0 and an empty player list; choice 2
    // has both, so the denominator is 0 + 2.
    EXPECT_EQ(
        client->GetVoteResultsJson(),
        "{\"ballotid\":\"q1\",\"choices\":[{\"count\":0,\"id\":\"1\",\"players\":[]},{\"count\":2,\"id\":"
        "\"2\","
        "\"players\":[{\"id\":\"2\",\"name\":\"Ann\",\"uuid\":\"a\"},{\"id\":\"2\",\"name\":\"Bo\",\"uuid\":"
        "\"b\"}]}],\"denominator\":2,\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ENG\","
        "\"roomplayers\":[{\"id\":\"2\",\"name\":\"Ann\",\"uuid\":\"a\"},{\"id\":\"2\",\"name\":\"Bo\","
        "\"uuid\":"
        "\"b\"}]}\n");

    // The reset flag and the restart request are both set before Shutdown, and the request is
    // cleared only once Initialize has succeeded.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(CQuorNetCore::Get(), nullptr) << "shutdown step 17";
    EXPECT_TRUE(server.WaitForClosed(1, 5000));
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    // The client is fetched afresh because the old pointer died with the shutdown. Its
    // disconnected state, zero participants and empty results show that nothing of room ENG
    // carried over.
    CQuorNetCore* again = CQuorNetCore::Get();
    ASSERT_NE(again, nullptr) << "made again after the restart";
    EXPECT_EQ(again->GetState(), QUORNET_STATE_SERVER_DISCONNECTED);
    EXPECT_EQ(again->GetWebClientCount(), 0);
    EXPECT_EQ(again->GetVoteResultsJson(), "");
}

}  // namespace
}  // namespace quornetengine_test
