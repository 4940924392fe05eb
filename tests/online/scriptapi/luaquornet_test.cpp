// The crowd-voting script functions over the voting client core: the states
// they report, what they forward and their fixed answers, with the core's
// lines fed in by the test, a connection to the fake voting server, and
// every function without a core.
#include <string>
#include <vector>

#include "gameengine/online/scriptapi/luaquornet.h"
#include "gameengine/online/quornet/quornet.h"
#include "gameengine/online/quornet/quornetcore.h"
#include "script/scripttest.h"
#include "support/fakevotingserver.h"

namespace luaquornet_test {
namespace {

using Results = std::vector<std::string>;

// Gives each test a script state and a voting core of its own. Except where a test connects for
// real, no server is involved: states are forced and messages are handed straight to the core.
class QuorNetScripts : public ScriptTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        LuaQuorNet::BindScriptFunctions();
        ScriptTest::SetUp();
        // A failed assertion here skips the test body but not TearDown, which therefore checks the
        // pointer before destroying the core.
        ASSERT_TRUE(CQuorNetCore::Create(nullptr, &core));
        ASSERT_TRUE(core->Initialize());
    }
    void TearDown() override {
        if (core) CQuorNetCore::Destroy(core);
        ScriptTest::TearDown();
    }
    void Line(const std::string& text) { core->HandleLineForTest(text.data(), text.size()); }
    // Adds a web client to the room. The room code is the same "ROOM" that the tests give when
    // they force a state.
    void Join(const char* uuid) {
        Line(std::string(
                 "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"") +
             uuid + "\"}");
    }

    CQuorNetCore* core = nullptr;
};

TEST_F(QuorNetScripts, ConnectedAndVotingFollowTheCoresState) {
    struct Case {
        int32_t mState;
        const char* mConnected;
        const char* mVoting;
    };
    // Three states count as connected: connected, in episode and voting. The states on the way in
    // or out do not, and only voting answers true to both questions.
    const Case cases[] = {
        {QUORNET_STATE_IDLE, "false", "false"},
        {QUORNET_STATE_SERVER_CONNECTING, "false", "false"},
        {QUORNET_STATE_CONNECTED, "true", "false"},
        {QUORNET_STATE_IN_EPISODE, "true", "false"},
        {QUORNET_STATE_VOTING, "true", "true"},
        {QUORNET_STATE_SERVER_DISCONNECTING, "false", "false"},
        {QUORNET_STATE_SERVER_DISCONNECTED, "false", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mState);
        core->ForceStateForTest(c.mState, "ROOM");
        // Both functions are called in one return statement, so each row compares a list of two
        // results.
        EXPECT_EQ(Run("return QuorNetIsConnected(), QuorNetIsVoting()"), (Results{c.mConnected, c.mVoting}));
    }
    // Connected already: a second connect is refused and leaves the state.
    core->ForceStateForTest(QUORNET_STATE_CONNECTED, "ROOM");
    EXPECT_EQ(Run1("return QuorNetConnect('127.0.0.1', '1', 'OTHER')"), "false");
    EXPECT_EQ(core->GetState(), QUORNET_STATE_CONNECTED);
}

TEST_F(QuorNetScripts, EpisodesPausesAndTheEndOfAVote) {
    core->ForceStateForTest(QUORNET_STATE_IDLE, "ROOM");
    // True is the answer even though the state does not move, so a script cannot tell from it
    // whether the core entered the in-episode state.
    EXPECT_EQ(Run1("return QuorNetInEpisode()"), "true");
    EXPECT_EQ(core->GetState(), QUORNET_STATE_IDLE) << "idle stays idle";
    EXPECT_EQ(Run1("return QuorNetPostEpisode()"), "true");
    core->ForceStateForTest(QUORNET_STATE_CONNECTED, "ROOM");
    EXPECT_EQ(Run1("return QuorNetInEpisode()"), "true");
    EXPECT_EQ(core->GetState(), QUORNET_STATE_IN_EPISODE);

    // A vote closed: false all the same, back to in-episode, else connected.
    for (const bool inEpisode : {true, false}) {
        SCOPED_TRACE(inEpisode);
        // This call tells the core whether an episode is running. The voting state is then forced
        // over the current one, so where the vote ends depends on what the core kept from this
        // call: in-episode after the first pass, connected after the second.
        Run(inEpisode ? "QuorNetInEpisode()" : "QuorNetPostEpisode()");
        core->ForceStateForTest(QUORNET_STATE_VOTING, "ROOM");
        EXPECT_EQ(Run1("return QuorNetEndVotingSession()"), "false");
        EXPECT_EQ(core->GetState(), inEpisode ? QUORNET_STATE_IN_EPISODE : QUORNET_STATE_CONNECTED);
    }

    // Pausing while not connected: refused, the value kept; asked again, nothing to send.
    core->ForceStateForTest(QUORNET_STATE_IDLE, "ROOM");
    EXPECT_EQ(Run1("return QuorNetSetPauseState(true)"), "false");
    EXPECT_TRUE(core->IsPaused());
    EXPECT_EQ(Run1("return QuorNetSetPauseState(true)"), "true");
}

TEST_F(QuorNetScripts, ListsAndResultsAreReadBeforeTheirEntriesAreCleared) {
    core->ForceStateForTest(QUORNET_STATE_IN_EPISODE, "ROOM");
    Join("a");
    // The feedback names the uuid that has just joined, and its thumbs value becomes part of that
    // client's entry in the list.
    Line(
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"thumbs\":"
        "\"1\"}");
    // The true argument asks for the feedback to be cleared after the list is written. Two calls
    // in a row show the order: the first text still has the thumbs value, the second has lost it.
    const std::string first = Run1("return QuorNetGetWebClientList(true)");
    const std::string second = Run1("return QuorNetGetWebClientList(true)");
    EXPECT_NE(first.find("\"thumbs\":\"1\""), std::string::npos) << first;
    EXPECT_EQ(second.find("\"thumbs\":"), std::string::npos)
        << "the feedback the first call cleared: " << second;

    EXPECT_EQ(Run1("return QuorNetGetWebClientVotingResults(false)"), "") << "no ballot posted";
    EXPECT_EQ(
        Run1("return "
             "QuorNetPostBallot('{\"message_type\":\"cp_gameclient_postchoices\",\"room_code\":\"ROOM\","
             "\"ballotid\":\"b1\",\"choices\":[{\"id\":\"1\"},{\"id\":\"2\"}]}')"),
        "true");
    // Posting the ballot alone moved the core from in-episode to voting, and the vote below picks
    // "2", one of the two choices posted.
    EXPECT_EQ(core->GetState(), QUORNET_STATE_VOTING);
    Line("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"id\":\"2\"}");
    const std::string results = Run1("return QuorNetGetWebClientVotingResults(true)");
    EXPECT_NE(results.find("\"uuid\":\"a\""), std::string::npos) << results;
    // Clearing the votes keeps the client itself: one joined and one remains, which also makes
    // index 0 valid on the next line.
    ASSERT_EQ(core->GetWebClientCount(), 1);
    EXPECT_EQ(core->GetWebClient(0)->GetField("vote"), "") << "the vote entries cleared after the text";
    EXPECT_EQ(Run1("return QuorNetPostBallot('not json')"), "false");
}

TEST_F(QuorNetScripts, AConnectionToTheVotingServerAndItsEnd) {
    // The server's part: it sends its greeting, then expects the client to announce itself.
    fakevoting::FakeVotingServer server({fakevoting::Step::Send(fakevoting::Connected()),
                                         fakevoting::Step::Expect("cp_gameclient_connected")});
    // Starts from a state in which a connect is accepted; a connected core would refuse it.
    core->ForceStateForTest(QUORNET_STATE_SERVER_DISCONNECTED);
    EXPECT_EQ(Run1("return QuorNetConnect('127.0.0.1', '" + std::to_string(server.Port()) + "', 'R9')"),
              "true");
    EXPECT_EQ(Run1("return QuorNetIsConnected()"), "false") << "still connecting";
    // The connection goes forward only while the core is updated, so the test does that itself.
    // With 5000 passes of at least 2 ms the loop gives up after ten seconds or more, and the check
    // after it tells which way it ended.
    for (int i = 0; i < 5000 && core->GetState() != QUORNET_STATE_CONNECTED; ++i) {
        core->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Run1("return QuorNetIsConnected()"), "true");
    // The core can reach the connected state before the server has read its line, so the wait
    // comes before the first line is indexed.
    ASSERT_TRUE(server.WaitForLines(1, 5000));
    // The room code is the one given to the connect call, R9.
    EXPECT_EQ(server.Lines()[0], "{\"message_type\":\"cp_gameclient_connected\",\"room_code\":\"R9\"}");
    // No update runs between these two calls, so the core stops counting as connected as soon as
    // the disconnect is asked for.
    EXPECT_EQ(Run1("return QuorNetDisconnect()"), "true");
    EXPECT_EQ(Run1("return QuorNetIsConnected()"), "false") << "disconnecting";
}

TEST_F(QuorNetScripts, WithoutACoreEachAnswersItsNoCoreValue) {
    CQuorNetCore::Destroy(core);
    // Cleared so that TearDown does not destroy the core a second time.
    core = nullptr;
    struct Case {
        const char* mCall;
        Results mResults;
    };
    // The two episode functions answer true even here, as they do on an idle core. The text
    // functions return one empty string, which is a list of one result and not an empty list.
    const Case cases[] = {
        {"QuorNetConnect('127.0.0.1', '1', 'R')", {"false"}},
        {"QuorNetIsConnected()", {"false"}},
        {"QuorNetDisconnect()", {"false"}},
        {"QuorNetIsVoting()", {"false"}},
        {"QuorNetGetWebClientList(true)", {""}},
        {"QuorNetGetWebClientVotingResults(true)", {""}},
        {"QuorNetPostBallot('{}')", {"false"}},
        {"QuorNetEndVotingSession()", {"false"}},
        {"QuorNetSetPauseState(true)", {"false"}},
        {"QuorNetPostEpisode()", {"true"}},
        {"QuorNetInEpisode()", {"true"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.mCall), c.mResults) << c.mCall;
}

}  // namespace
}  // namespace luaquornet_test
