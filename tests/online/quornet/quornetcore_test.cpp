// The crowd-voting client over a real loopback connection to the fake voting
// server: connecting and its failures, the status line, the framing of
// received lines however the server ends and splits them, the room shutdown
// that waits for the outbox, losing the peer, a peer that never ends a line,
// a silent server waited for with no limit of the client's own, and
// destruction while a receive is blocked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/online/quornet/quornetcore.h"
#include "platform/os/socket.h"
#include "support/fakevotingserver.h"
#include "support/loopbacklistener.h"

namespace quornetcore_test {
namespace {

using fakevoting::FakeVotingServer;
using fakevoting::Step;

struct StateListener final : IQuorNetListener {
    std::vector<std::string> mCalls;
    void OnStateChanged(int32_t o, int32_t n, int32_t r) override {
        mCalls.push_back(std::to_string(o) + ">" + std::to_string(n) + " " + std::to_string(r));
    }
    void OnWebClientConnected(IQuorNetWebClient* c) override { mCalls.push_back("joined " + c->GetField("uuid")); }
    void OnWebClientDisconnected(IQuorNetWebClient* c) override { mCalls.push_back("left " + c->GetField("uuid")); }
    void OnWebClientFeedback(IQuorNetWebClient*) override {}
    void OnWebClientVote(IQuorNetWebClient* c) override { mCalls.push_back("vote " + c->GetField("uuid")); }
};

std::string JoinLine(const char* uuid, const char* end = "\r\n") {
    return std::string("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"R1\",\"uuid\":\"") + uuid +
           "\"}" + end;
}

class QuorNetCoreNet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CQuorNetCore::Create(&listener, &client));
        ASSERT_EQ(CQuorNetCore::Get(), client);
        ASSERT_TRUE(client->Initialize());
    }
    void TearDown() override {
        if (client) CQuorNetCore::Destroy(client);
        CQuorNetCore::SetThreadPollMs(0);
    }
    // Frames until `done` answers true (10 s at most).
    bool Pump(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            client->Update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool PumpToState(int32_t state) {
        return Pump([&] { return client->GetState() == state; });
    }
    // Connects to the server and waits for the state the status line gives.
    void ConnectTo(FakeVotingServer& server, int32_t state = QUORNET_STATE_CONNECTED) {
        ASSERT_TRUE(client->Connect("127.0.0.1", uint16_t(server.Port()), "R1"));
        ASSERT_TRUE(PumpToState(state)) << client->GetStateName();
    }

    StateListener listener;
    CQuorNetCore* client = nullptr;
};

TEST_F(QuorNetCoreNet, ConnectIsRefusedBeforeInitializeAndWhileBusy) {
    CQuorNetCore::Destroy(client);
    ASSERT_TRUE(CQuorNetCore::Create(&listener, &client));
    EXPECT_FALSE(client->Connect("127.0.0.1", 1, "R1"));
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_STATE);
    EXPECT_EQ(client->GetState(), QUORNET_STATE_SERVER_DISCONNECTED);
    ASSERT_TRUE(client->Initialize());
    EXPECT_FALSE(client->Initialize());
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_STATE);
    for (int32_t state = QUORNET_STATE_SERVER_CONNECTING; state <= QUORNET_STATE_SERVER_DISCONNECTING; ++state) {
        SCOPED_TRACE(state);
        client->ForceStateForTest(state);
        EXPECT_FALSE(client->Connect("127.0.0.1", 1, "R2"));
        EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_STATE);
        EXPECT_EQ(client->GetState(), state);
    }
    client->ForceStateForTest(QUORNET_STATE_SERVER_DISCONNECTED);
    client->Update();
    EXPECT_TRUE(listener.mCalls.empty());
}

TEST_F(QuorNetCoreNet, FailuresToConnectEndInStateSixWithTheirReason) {
    struct FailCase {
        const char* what;
        const char* host;
        bool useServer;  // the fake server, refusing with its first line
        int32_t reason;
    };
    FakeVotingServer refusing({Step::Send("{\"status\":\"full\"}\r\n")});
    const FailCase cases[] = {
        {"no such host", "no-such-host.invalid", false, QUORNET_REASON_LOOKUP_FAILED},
        {"nobody listening", "127.0.0.1", false, QUORNET_REASON_CONNECT_FAILED},
        {"refused by the first line", "127.0.0.1", true, QUORNET_REASON_SERVER_REFUSED},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        listener.mCalls.clear();
        // Port 1 on the loopback has no listener.
        ASSERT_TRUE(client->Connect(c.host, c.useServer ? uint16_t(refusing.Port()) : 1, "R1"));
        EXPECT_EQ(client->GetState(), QUORNET_STATE_SERVER_CONNECTING);
        ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
        ASSERT_TRUE(Pump([&] { return listener.mCalls.size() >= 2; }));
        EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"6>1 0", "1>6 " + std::to_string(c.reason)}));
    }
    EXPECT_TRUE(refusing.WaitForClosed(1, 5000)) << "the refused connection is closed";
}

TEST_F(QuorNetCoreNet, TheStatusLineConnectsAndTheClientAnnouncesItself) {
    struct StatusCase {
        const char* end;
        bool inEpisode;
        std::vector<std::string> states;
    };
    const StatusCase cases[] = {
        {"\r\n", false, {"6>1 0", "1>2 0"}},
        {"\n\r\n", true, {"6>1 0", "1>2 0", "2>3 0"}},
        {"\n", false, {"6>1 0", "1>2 0"}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.end);
        FakeVotingServer server({Step::Send(fakevoting::Connected(c.end)), Step::Expect("cp_gameclient_connected")});
        listener.mCalls.clear();
        client->SetInEpisode(c.inEpisode);
        ConnectTo(server, c.inEpisode ? QUORNET_STATE_IN_EPISODE : QUORNET_STATE_CONNECTED);
        ASSERT_TRUE(server.WaitForLines(1, 5000));
        EXPECT_EQ(server.Received(), "{\"message_type\":\"cp_gameclient_connected\",\"room_code\":\"R1\"}\n\r\n");
        client->Update();
        EXPECT_EQ(listener.mCalls, c.states);
        ASSERT_TRUE(client->KillRoom());
        ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
        client->Update();  // the room shutdown's own state change
        EXPECT_TRUE(server.WaitForLines(2, 5000));
    }
}

TEST_F(QuorNetCoreNet, ReceivedLinesAreHandledWhenCompleteInOneFrame) {
    // Two joins in one send; a third split inside its text and again between
    // CR and LF; a fourth ended by LF alone.
    const std::string third = JoinLine("u3");
    FakeVotingServer server({
        Step::Send(fakevoting::Connected()),
        Step::Expect("cp_gameclient_connected"),
        Step::Send(JoinLine("u1") + JoinLine("u2")),
        Step::Pause(150),
        Step::Send(third, {10, third.size() - 1}, 150),
        Step::Send(JoinLine("u4", "\n")),
    });
    ConnectTo(server);
    listener.mCalls.clear();
    size_t frameWithJoins = 0;
    ASSERT_TRUE(Pump([&] {
        if (frameWithJoins == 0 && !listener.mCalls.empty()) frameWithJoins = listener.mCalls.size();
        return client->GetWebClientCount() >= 4;
    }));
    EXPECT_EQ(frameWithJoins, 2u) << "both lines of one receive in the same frame";
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"joined u1", "joined u2", "joined u3", "joined u4"}));
}

TEST_F(QuorNetCoreNet, KillRoomWaitsForTheOutboxThenCloses) {
    FakeVotingServer server({Step::Send(fakevoting::Connected()), Step::Send(JoinLine("u1"))});
    ConnectTo(server);
    ASSERT_TRUE(Pump([&] { return client->GetWebClientCount() == 1; }));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(client->SetPaused(i % 2 == 0));
    ASSERT_TRUE(client->KillRoom());
    client->Update();
    EXPECT_EQ(client->GetState(), QUORNET_STATE_SERVER_DISCONNECTING) << "messages still queued";
    EXPECT_GT(client->GetOutboxSizeForTest(), 0u);
    listener.mCalls.clear();
    ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
    EXPECT_EQ(client->GetOutboxSizeForTest(), 0u);
    EXPECT_EQ(client->GetWebClientCount(), 0);
    ASSERT_TRUE(server.WaitForClosed(1, 5000));
    const std::vector<std::string> lines = server.Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines.back().find("cp_gameclient_killroom"), std::string::npos);
    client->Update();
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"left u1", "5>6 0"}));
}

TEST_F(QuorNetCoreNet, LosingThePeerWhileVotingKeepsTheBallot) {
    FakeVotingServer server({Step::Send(fakevoting::Connected()), Step::Send(JoinLine("u1") + JoinLine("u2")),
                             Step::Expect("cp_gameclient_postchoices"),
                             Step::Send("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"R1\",\"uuid\":\"u1\","
                                        "\"id\":\"1\"}\r\n"),
                             Step::Pause(200), Step::Close()});
    ConnectTo(server);
    ASSERT_TRUE(Pump([&] { return client->GetWebClientCount() == 2; }));
    IQuorNetBallot* ballot = client->CreateBallot("b1");
    ballot->AddChoice()->SetField("id", "1");
    ASSERT_TRUE(client->PostBallot(ballot));
    client->DestroyBallot(ballot);
    ASSERT_TRUE(Pump([&] { return client->GetVoteResultsJson().find("\"count\":1") != std::string::npos; }));
    listener.mCalls.clear();
    ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
    EXPECT_EQ(client->GetWebClientCount(), 0) << "participants gone when the game sees 6";
    EXPECT_EQ(client->GetWebClientListJson().find("players"), std::string::npos);
    const std::string results = client->GetVoteResultsJson();
    EXPECT_EQ(results.rfind("{\"ballotid\":\"b1\",\"choices\":[{\"count\":0,\"id\":\"1\"", 0), 0u) << results;
    ASSERT_TRUE(Pump([&] { return !listener.mCalls.empty(); }));
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"4>6 5"}));
}

TEST_F(QuorNetCoreNet, APeerThatNeverEndsALineIsCutOff) {
    // The receiving thread takes its turns without the game's pause between
    // them: the cut-off needs more than a megabyte in turns of 4 KiB.
    CQuorNetCore::SetThreadPollMs(1);
    EXPECT_EQ(CQuorNetCore::GetThreadPollMs(), 1);
    FakeVotingServer server({Step::Send(fakevoting::Connected()), Step::Send(std::string(2 << 20, 'x')),
                             Step::Pause(3000)});
    ConnectTo(server);
    listener.mCalls.clear();
    ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
    ASSERT_TRUE(Pump([&] { return !listener.mCalls.empty(); }));
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"2>6 5"}));
    EXPECT_TRUE(server.WaitForClosed(1, 5000));
}

// The connect's clock: ten minutes more at every reading, and the count of
// readings the test waits on.
std::atomic<int64_t> gClockReadings{0};
int64_t LeapingClock() { return (gClockReadings.fetch_add(1) + 1) * 600000; }

// A server that never answers the connect (its queue is full) keeps the client
// connecting for as long as the system's connect lasts: however far the clock
// of the wait goes, the client does not give up on a time of its own. Destroy
// still ends the attempt at once.
TEST_F(QuorNetCoreNet, ASilentServerIsWaitedForAsLongAsTheSystemsConnect) {
    int port = 0;
    const int full = loopback::Listen(0, port);
    ASSERT_NE(port, 0);
    os::SocketAddressList* addresses = nullptr;
    ASSERT_EQ(os::SocketLookup("127.0.0.1", std::to_string(port).c_str(), &addresses), 0);
    long error = 0;
    const os::SocketFd first = os::SocketOpenFor(addresses, 0, &error);
    ASSERT_TRUE(os::SocketConnectFor(first, addresses, 0, 10000, nullptr, nullptr)) << "fills the queue";
    os::SocketFreeAddresses(addresses);

    gClockReadings = 0;
    os::SetSocketClockForTest(&LeapingClock);
    ASSERT_TRUE(client->Connect("127.0.0.1", uint16_t(port), "R1"));
    // Forty turns of the wait: more than six hours on its clock.
    EXPECT_TRUE(Pump([&] { return gClockReadings.load() >= 40; }));
    client->Update();
    EXPECT_EQ(client->GetState(), QUORNET_STATE_SERVER_CONNECTING) << client->GetStateName();
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"6>1 0"}));
    EXPECT_TRUE(CQuorNetCore::Destroy(client));
    client = nullptr;
    os::SetSocketClockForTest(nullptr);
    os::SocketClose(first);
    close(full);
}

TEST_F(QuorNetCoreNet, DestroyReleasesABlockedReceiveAndANewConnectionIsItsOwn) {
    FakeVotingServer server({Step::Send(fakevoting::Connected()), Step::Send(JoinLine("u1"))});
    ConnectTo(server);
    ASSERT_TRUE(Pump([&] { return client->GetWebClientCount() == 1; }));
    // The peer closes; at once the game connects again and the old threads
    // must leave the new connection alone.
    server.CloseConnection();
    ASSERT_TRUE(PumpToState(QUORNET_STATE_SERVER_DISCONNECTED));
    ConnectTo(server);
    ASSERT_TRUE(Pump([&] { return client->GetWebClientCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->Update();
    EXPECT_EQ(client->GetState(), QUORNET_STATE_CONNECTED);
    // The receiving thread is blocked in a receive the server never answers.
    EXPECT_TRUE(CQuorNetCore::Destroy(client));
    client = nullptr;
    EXPECT_EQ(CQuorNetCore::Get(), nullptr);
    EXPECT_FALSE(CQuorNetCore::Destroy(nullptr));
    EXPECT_TRUE(server.WaitForClosed(2, 5000));
}

}  // namespace
}  // namespace quornetcore_test
