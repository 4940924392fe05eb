// The crowd-voting messages without a network: a client forced into a
// connected state takes lines as Update hands them on, and its outbox shows
// what would leave. The edge cases of the protocol as a table, the JSON
// results, and lines of unexpected shape from the peer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gameengine/online/quornet/quornetcore.h"
#include "gameengine/online/quornet/quornetjson.h"

namespace quornetprotocol_test {
namespace {

// Writes a listener call down as one text in the order of arrival, so a test can compare a whole
// sequence at once. A state change becomes "state old>new" and a third number: posting a ballot in
// state 3 gives "state 3>4 0".
struct RecordingListener final : IQuorNetListener {
    std::vector<std::string> mCalls;
    void OnStateChanged(int32_t o, int32_t n, int32_t r) override {
        mCalls.push_back("state " + std::to_string(o) + ">" + std::to_string(n) + " " + std::to_string(r));
    }
    void OnWebClientConnected(IQuorNetWebClient* c) override { mCalls.push_back("joined " + c->GetField("uuid")); }
    void OnWebClientDisconnected(IQuorNetWebClient* c) override { mCalls.push_back("left " + c->GetField("uuid")); }
    void OnWebClientFeedback(IQuorNetWebClient* c) override { mCalls.push_back("feedback " + c->GetField("uuid")); }
    void OnWebClientVote(IQuorNetWebClient* c) override { mCalls.push_back("vote " + c->GetField("uuid")); }
};

// Gives a test its own client, already in a room and in an episode, with no server behind it. Line
// stands in for the receiving side and the outbox for the sending side; listener calls wait until
// Drain runs the updates.
class QuorNetProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here ends SetUp, and GoogleTest then skips the test body, so no test works on
        // a null client.
        ASSERT_TRUE(CQuorNetCore::Create(&listener, &client));
        client->SetInEpisode(true);
        // The lines built by Join and the tests carry this room code; a join for another room is
        // ignored. Later calls pass just a state and the room stays: results read after them still
        // say ROOM.
        client->ForceStateForTest(QUORNET_STATE_IN_EPISODE, "ROOM");
    }
    // The listener is a member of the fixture and so outlives the client that was given its
    // address.
    void TearDown() override { CQuorNetCore::Destroy(client); }

    // The text goes in without its line end, the way QuorNetLineFramer hands lines on. The
    // participant table changes at once, while the listener hears of it at the next update.
    void Line(const std::string& text) { client->HandleLineForTest(text.data(), text.size()); }
    // The second argument is spliced in before the closing brace, so it has to start with a comma,
    // as in ,"name":"Ann". Nothing is escaped; the caller passes valid JSON text.
    void Join(const std::string& uuid, const std::string& more = "") {
        Line("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"" + uuid + "\"" +
             more + "}");
    }
    // Puts the client into the voting state with choices "1" and "2". The assertion inside ends
    // just this helper when it fails, not the test that called it.
    void Post(const char* id = "b1") {
        IQuorNetBallot* ballot = client->CreateBallot(id);
        ballot->AddChoice()->SetField("id", "1");
        ballot->AddChoice()->SetField("id", "2");
        ASSERT_TRUE(client->PostBallot(ballot));
        // The ballot stays the caller's after posting. The tests read vote results after this
        // call, so the client must not depend on the ballot object any longer.
        client->DestroyBallot(ballot);
    }
    // Two updates: the events to the listener in order, and a room shutdown
    // finished in the first posts its own.
    void Drain() {
        client->Update();
        client->Update();
    }

    RecordingListener listener;
    CQuorNetCore* client = nullptr;
};

// Five messages leave for six calls and lines, in the order they were made. The keys of each are
// sorted by name with no blanks between members, and flags travel as the text "true", not as a
// JSON boolean.
TEST_F(QuorNetProtocol, OutgoingMessagesAreCompactSortedAndEndLfCrLf) {
    EXPECT_TRUE(client->SetPaused(true));
    EXPECT_TRUE(client->SetPaused(true)) << "the same flag again sends nothing";
    // The request names a room that is not ours and is still answered; the reply carries our own
    // room code, the pause flag and the state by name.
    Line("{\"message_type\":\"cp_request_quornet_state\",\"room_code\":\"elsewhere\"}");
    Post("b9");
    EXPECT_TRUE(client->CloseVote());
    EXPECT_TRUE(client->KillRoom());
    EXPECT_EQ(client->TakeOutboxForTest(),
              "{\"message_type\":\"cp_gameclient_pause\",\"pause\":\"true\",\"room_code\":\"ROOM\"}\n\r\n"
              "{\"message_type\":\"cp_quornet_state\",\"paused\":\"true\",\"room_code\":\"ROOM\","
              "\"state\":\"QUORNET_STATE_IN_EPISODE\"}\n\r\n"
              "{\"ballotid\":\"b9\",\"choices\":[{\"id\":\"1\"},{\"id\":\"2\"}],"
              "\"message_type\":\"cp_gameclient_postchoices\",\"room_code\":\"ROOM\"}\n\r\n"
              "{\"message_type\":\"cp_gameclient_closevote\",\"room_code\":\"ROOM\"}\n\r\n"
              "{\"message_type\":\"cp_gameclient_killroom\",\"room_code\":\"ROOM\"}\n\r\n");
    Drain();
    // Posting goes from 3 to 4, closing the vote back to 3, and killing the room to 5. The step
    // from 5 to 6 arises while the first update runs, so a single update would not be enough to
    // see it.
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"state 3>4 0", "state 4>3 0", "state 3>5 0", "state 5>6 0"}));
}

// Sends the same vote before, during and after a ballot. It takes effect during the ballot alone,
// and a second ballot then shows which vote fields are carried over.
TEST_F(QuorNetProtocol, VotesCountOnlyWhileVoting) {
    Join("u1", ",\"name\":\"Ann\"");
    const std::string vote = "{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"u1\","
                             "\"id\":\"2\",\"vote\":\"yes\",\"name\":\"Bob\"}";
    Line(vote);
    // A field that was not set reads as an empty text, so this proves that the vote left no trace.
    EXPECT_EQ(client->FindWebClientByUuid("u1")->GetField("id"), "") << "ignored in state 3";
    Post();
    Line(vote);
    // The pointer is used to the end of the test, across closing the vote and posting another
    // ballot, so the participant object has to stay in place over these steps.
    IQuorNetWebClient* voter = client->FindWebClientByUuid("u1");
    EXPECT_EQ(voter->GetField("id"), "2");
    EXPECT_EQ(voter->GetField("vote"), "yes");
    EXPECT_EQ(voter->GetField("name"), "Ann") << "identity fields stay";
    // A voter is counted for the choice whose id equals the voter's field id, here "2". The
    // player's entry repeats the stored fields sorted by name, with Ann from the join and not Bob
    // from the vote.
    const std::string results = client->GetVoteResultsJson();
    EXPECT_NE(results.find("{\"count\":1,\"id\":\"2\",\"players\":[{\"id\":\"2\",\"name\":\"Ann\",\"uuid\":\"u1\","
                           "\"vote\":\"yes\"}]}"),
              std::string::npos)
        << results;
    EXPECT_TRUE(client->CloseVote());
    std::string changed = vote;
    // Turns the vote into a different one, so that a line wrongly taken after closing would show.
    // With the same text, an ignored vote and a repeated one would look alike.
    changed.replace(changed.find("yes"), 3, "no");
    Line(changed);
    EXPECT_EQ(voter->GetField("vote"), "yes") << "closed: ignored";
    EXPECT_EQ(client->GetVoteResultsJson(), results) << "the results stay readable";
    Post("b2");
    EXPECT_EQ(voter->GetField("vote"), "") << "a new ballot removes the field vote";
    EXPECT_EQ(voter->GetField("id"), "2") << "and keeps the other vote fields";
}

// Covers two separate sets of numbers: the sums kept per participant, which add up, and the totals
// from the server, which are replaced.
TEST_F(QuorNetProtocol, FeedbackSumsAndServerTotals) {
    Join("u1");
    // Sums take numbers and numeric texts alike: 2 and "2" make 4. The text "99999999999" is
    // beyond 32 bits and is added to a sum already at 2147483647, which stays there instead of
    // wrapping to a negative. In the last line "UUID" counts as the skipped key uuid, but "uuid "
    // with its blank is a field of its own.
    const char* feedback[] = {
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"thumbsup\":2}",
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"thumbsup\":\"2\"}",
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"thumbsdown\":2147483647}",
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"thumbsdown\":\"99999999999\"}",
        "{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"uuid \":1,\"UUID\":5}",
    };
    for (const char* text : feedback) Line(text);
    IQuorNetWebClient* participant = client->FindWebClientByUuid("u1");
    EXPECT_EQ(participant->GetField("thumbsup"), "4");
    EXPECT_EQ(participant->GetField("thumbsdown"), "2147483647") << "sums saturate";
    EXPECT_EQ(participant->GetField("UUID"), "") << "skipped keys ignore case";
    EXPECT_EQ(participant->GetField("uuid "), "1");

    struct TotalsCase {
        const char* members;
        const char* totals;  // what the list shows afterwards
    };
    // The cases build on each other, so their order matters. The first sets thumbsup to 7; the
    // second names no total and keeps it; the third replaces both, with "x" read as 0; the fourth
    // reads "-12abc" as -12 and leaves thumbsup at 0.
    const TotalsCase totals[] = {
        {",\"thumbsup\":7", "\"thumbsdown\":0,\"thumbsup\":7"},
        {"", "\"thumbsdown\":0,\"thumbsup\":7"},
        {",\"thumbsdown\":\"3\",\"thumbsup\":\"x\"", "\"thumbsdown\":3,\"thumbsup\":0"},
        {",\"thumbsdown\":\"-12abc\"", "\"thumbsdown\":-12,\"thumbsup\":0"},
    };
    for (const TotalsCase& c : totals) {
        SCOPED_TRACE(c.members);
        Line(std::string("{\"message_type\":\"cp_server_feedback_totals\",\"room_code\":\"ROOM\"") + c.members + "}");
        // The list is read right after the line, so new server totals must show at once, unlike a
        // participant's feedback.
        EXPECT_NE(client->GetWebClientListJson().find(std::string("\"totals\":{") + c.totals + "}"), std::string::npos)
            << client->GetWebClientListJson();
    }
    // The count in the list is the one the server reports, not the size of the table, which holds
    // one participant here. A text is accepted, and the following line without a count leaves 12
    // in place.
    Line("{\"message_type\":\"cp_server_webclient_count\",\"room_code\":\"ROOM\",\"count\":\"12\"}");
    Line("{\"message_type\":\"cp_server_webclient_count\",\"room_code\":\"ROOM\"}");
    // Searching backwards from position 0 can match just at the start, so this compares the
    // beginning of the list.
    EXPECT_EQ(client->GetWebClientListJson().rfind("{\"count\":12,\"message_type\":\"quornet_webclient_list\"", 0), 0u);
    Drain();
    // One call for the join and one for each of the five feedback lines; the totals and count
    // lines reach the listener with nothing.
    EXPECT_EQ(listener.mCalls, (std::vector<std::string>{"joined u1", "feedback u1", "feedback u1", "feedback u1",
                                                         "feedback u1", "feedback u1"}));
}

TEST_F(QuorNetProtocol, ListHoldsFiftyOneResultsHoldEveryone) {
    // Starting at 100 gives the uuids the same length, so that sorting them as text matches
    // sorting them as numbers. The table is ordered by uuid, which makes index 59 the participant
    // u159.
    for (int i = 0; i < 60; ++i) Join("u" + std::to_string(100 + i));
    EXPECT_EQ(client->GetWebClientCount(), 60);
    Post();
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string list = client->GetWebClientListJson();
    // The list stops after 51 participants, u100 to u150, so u151 is the first one left out.
    EXPECT_EQ(count(list, "\"uuid\""), 51u);
    EXPECT_NE(list.find("\"uuid\":\"u150\""), std::string::npos);
    EXPECT_EQ(list.find("\"uuid\":\"u151\""), std::string::npos);
    const std::string results = client->GetVoteResultsJson();
    // Counting starts at the key roomplayers, which leaves out uuids listed under the choices
    // before it.
    EXPECT_EQ(count(results.substr(results.find("\"roomplayers\"")), "\"uuid\""), 60u);
    // Both ends of the range: -1 and 60 lie just outside for 60 participants and give null with an
    // error, while 59 is the last valid index.
    EXPECT_EQ(client->GetWebClient(-1), nullptr);
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(client->GetWebClient(60), nullptr);
    EXPECT_EQ(client->GetWebClient(59)->GetField("uuid"), "u159");
    // A lookup that succeeds also resets the error left by the failed one before it.
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_NONE);
}

TEST_F(QuorNetProtocol, TheListIsCachedUntilAChangeMarksIt) {
    Join("u1", ",\"name\":\"Ann\"");
    const std::string before = client->GetWebClientListJson();
    // The participant's sum changes here, but the list text is not rebuilt. The new value appears
    // once something else marks the list, in this test the join of u2.
    Line("{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"u1\",\"thumbsup\":1}");
    EXPECT_EQ(client->GetWebClientListJson(), before) << "feedback does not mark the list";
    Join("u2");
    EXPECT_NE(client->GetWebClientListJson().find("\"thumbsup\":\"1\""), std::string::npos);
    EXPECT_EQ(client->FindWebClientByName("Ann"), client->FindWebClientByUuid("u1"));
    EXPECT_EQ(client->FindWebClientByName("Bob"), nullptr);
    // A name nobody has and a null name both return null; the error code tells them apart.
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_NOT_FOUND);
    EXPECT_EQ(client->FindWebClientByName(nullptr), nullptr);
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_ARGUMENT);
}

TEST_F(QuorNetProtocol, BallotTextsAndTheirRefusals) {
    struct JsonCase {
        const char* what;
        const char* text;
        bool posted;
    };
    // A text is taken when it is one line of valid JSON with the postchoices message type and a
    // room code. The code need not match our room: "any" is accepted.
    const JsonCase cases[] = {
        {"a ballot", "{\"ballotid\":\"j1\",\"choices\":[{\"id\":\"5\",\"n\":3},7],\"message_type\":"
                     "\"cp_gameclient_postchoices\",\"room_code\":\"any\"}",
         true},
        {"another message type", "{\"ballotid\":\"j1\",\"message_type\":\"cp_gameclient_pause\",\"room_code\":\"R\"}",
         false},
        {"no room code", "{\"ballotid\":\"j1\",\"message_type\":\"cp_gameclient_postchoices\"}", false},
        {"two lines", "{\"ballotid\":\"j1\",\"message_type\":\"cp_gameclient_postchoices\",\"room_code\":\"R\"}\n{}",
         false},
        {"not JSON", "ballot", false},
        {"cut short", "{\"ballotid\":\"j1\",\"message_type\":\"cp_gameclient_postchoices\",\"room_code\":\"R\"",
         false},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The accepted case leaves the client voting, where another post would be refused for its
        // state and not for its text.
        client->ForceStateForTest(QUORNET_STATE_CONNECTED);
        client->TakeOutboxForTest();
        // Kept for comparison, because a refusal shows in the return value alone and the error
        // code must stay what it was before.
        const int32_t error = client->GetLastError();
        EXPECT_EQ(client->PostBallotJson(c.text), c.posted);
        EXPECT_EQ(client->GetLastError(), error) << "no error code either way";
        // The text leaves unchanged, with CR LF added. It is not built anew, so the room code
        // "any" goes out even though the results name ROOM.
        EXPECT_EQ(client->TakeOutboxForTest(), c.posted ? std::string(c.text) + "\r\n" : "");
        EXPECT_EQ(client->GetState(), c.posted ? QUORNET_STATE_VOTING : QUORNET_STATE_CONNECTED);
        if (!c.posted) {
            // The first case posted a ballot, and still no results are left to read in the refused
            // cases after it.
            EXPECT_EQ(client->GetVoteResultsJson(), "");
        }
    }
    client->ForceStateForTest(QUORNET_STATE_CONNECTED);
    ASSERT_TRUE(client->PostBallotJson(cases[0].text));
    // With no participants the count and the denominator are 0 and the key roomplayers is missing.
    // Of the first choice the id is kept and the number n dropped.
    EXPECT_EQ(client->GetVoteResultsJson(),
              "{\"ballotid\":\"j1\",\"choices\":[{\"count\":0,\"id\":\"5\",\"players\":[]}],\"denominator\":0,"
              "\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\"}\n")
        << "the non-string member and the non-object choice are skipped";
}

TEST_F(QuorNetProtocol, OperationsOutsideTheirStatesSetTheirErrors) {
    struct StateCase {
        int32_t state;
        int32_t postError;   // PostBallot; 0: posted
        int32_t closeError;  // CloseVote; 0: closed
    };
    // Posting works in the disconnecting state just as in the connected one, while closing needs a
    // running vote. Without a connection both report NOT_CONNECTED, not WRONG_STATE.
    const StateCase cases[] = {
        {QUORNET_STATE_IDLE, QUORNET_ERROR_NOT_CONNECTED, QUORNET_ERROR_NOT_CONNECTED},
        {QUORNET_STATE_SERVER_CONNECTING, QUORNET_ERROR_NOT_CONNECTED, QUORNET_ERROR_NOT_CONNECTED},
        {QUORNET_STATE_CONNECTED, 0, QUORNET_ERROR_WRONG_STATE},
        {QUORNET_STATE_VOTING, QUORNET_ERROR_WRONG_STATE, 0},
        {QUORNET_STATE_SERVER_DISCONNECTING, 0, QUORNET_ERROR_WRONG_STATE},
        {QUORNET_STATE_SERVER_DISCONNECTED, QUORNET_ERROR_NOT_CONNECTED, QUORNET_ERROR_NOT_CONNECTED},
    };
    // One ballot serves the whole table: posting does not use it up, and it is destroyed once at
    // the end.
    IQuorNetBallot* ballot = client->CreateBallot("s");
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.state);
        client->ForceStateForTest(c.state);
        EXPECT_EQ(client->PostBallot(ballot), c.postError == 0);
        if (c.postError) {
            EXPECT_EQ(client->GetLastError(), c.postError);
        }
        // The state is forced again because a successful post has moved the client to voting. From
        // CONNECTED, CloseVote would then succeed where the table expects WRONG_STATE.
        client->ForceStateForTest(c.state);
        EXPECT_EQ(client->CloseVote(), c.closeError == 0);
        if (c.closeError) {
            EXPECT_EQ(client->GetLastError(), c.closeError);
        }
    }
    EXPECT_FALSE(client->PostBallot(nullptr));
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_BAD_ARGUMENT);
    client->DestroyBallot(ballot);
    client->DestroyBallot(nullptr);
    client->ForceStateForTest(QUORNET_STATE_SERVER_DISCONNECTED);
    // The call fails because nothing can be sent, yet the flag is changed first. A caller must not
    // take false to mean that the old value still holds.
    EXPECT_FALSE(client->SetPaused(true));
    EXPECT_EQ(client->GetLastError(), QUORNET_ERROR_NOT_CONNECTED);
    EXPECT_TRUE(client->IsPaused()) << "the flag keeps the new value";
    EXPECT_FALSE(client->KillRoom());
    // A number that belongs to no state, to show that the name lookup has an answer for it.
    client->ForceStateForTest(42);
    EXPECT_EQ(client->GetStateName(), "UNKNOWN");
    EXPECT_EQ(client->ReservedQuery(), 0);
    EXPECT_EQ(client->ReservedText(), "");
}

// Lines of every shape a peer might send: the table changes only as far as
// the valid members say, and nothing crashes.
TEST_F(QuorNetProtocol, LinesOfUnexpectedShapeChangeOnlyWhatTheyValidlySay) {
    struct ShapeCase {
        const char* line;
        const char* expectUuids;  // the participants afterwards
    };
    // A well-formed join apart from 200 arrays nested in a member nobody reads. The participant
    // "deep" must not appear, so nesting of this depth costs the join. The string has to outlive
    // the table, which keeps a pointer into it.
    const std::string deep = "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"x\":" +
                             std::string(200, '[') + std::string(200, ']') + ",\"uuid\":\"deep\"}";
    // The participants carry over from one case to the next, so the order matters. The line cut
    // off inside "x" still adds participant 12, because its uuid came before the break. A join
    // takes the number 12 as a uuid, but a disconnect with the number removes nobody; it needs the
    // text "12".
    const ShapeCase cases[] = {
        {"[1,2,3]", ""},
        {"\"text\"", ""},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\"}", ""},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"other\",\"uuid\":\"x\"}", ""},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":{\"a\":1}}", ""},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"tags\":[1],"
         "\"seat\":3,\"vip\":true,\"nick\":null}",
         "a"},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"name\":\"Again\"}",
         "a"},
        {"{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":12,\"x\":\"cut", "12,a"},
        {"{\"message_type\":\"cp_webclient_disconnect\",\"room_code\":\"ROOM\",\"uuid\":12}", "12,a"},
        {"{\"message_type\":\"cp_webclient_disconnect\",\"room_code\":\"ROOM\",\"uuid\":\"12\"}", "a"},
        {"{\"message_type\":\"cp_webclient_feedback\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"seat\":4,\"thumbsup\":[1]}",
         "a"},
        {"{\"message_type\":\"cp_server_vote_totals\",\"room_code\":\"ROOM\",\"ballotid\":\"b1\",\"choices\":{\"id\":1}}",
         "a"},
        {"{\"message_type\":\"cp_server_vote_totals\",\"room_code\":\"ROOM\",\"ballotid\":\"b1\","
         "\"choices\":[3,{\"id\":\"2\",\"count\":\"99999999999\"},{\"id\":[1],\"count\":5}]}",
         "a"},
        {"{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"a\",\"id\":2,\"pick\":\"2\"}", "a"},
        {"{\"message_type\":\"unknown\"}", "a"},
        {"", "a"},
        {deep.c_str(), "a"},
    };
    // A running ballot is needed for the vote and vote-total lines in the table to have something
    // to act on.
    Post();
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.line);
        Line(c.line);
        // Joined anew after each line in table order. "12,a" shows that the order follows the uuid
        // and not the arrival, since a joined first.
        std::string uuids;
        for (int32_t i = 0; i < client->GetWebClientCount(); ++i)
            uuids += (i ? "," : "") + client->GetWebClient(i)->GetField("uuid");
        EXPECT_EQ(uuids, c.expectUuids);
    }
    IQuorNetWebClient* a = client->FindWebClientByUuid("a");
    // The later feedback line says seat 4, and the 3 from the join remains.
    EXPECT_EQ(a->GetField("seat"), "3") << "an identity field, numbers in their JSON form";
    EXPECT_EQ(a->GetField("vip"), "true");
    EXPECT_EQ(a->GetField("nick"), "");
    EXPECT_EQ(a->GetField("tags"), "") << "an array where text is read is skipped";
    EXPECT_EQ(a->GetField("name"), "") << "a second join changes nothing";
    EXPECT_EQ(a->GetField("thumbsup"), "");
    // The same vote line carried id as the number 2 and pick as a text. The text is stored and the
    // number is not, whereas the join above did store numbers.
    EXPECT_EQ(a->GetField("pick"), "2");
    EXPECT_EQ(a->GetField("id"), "") << "a vote value that is not a string is skipped";
    const std::string results = client->GetVoteResultsJson();
    // The count comes from the server's totals, as no participant's id field says "2". The text
    // "99999999999" is cut to the largest 32-bit value, and the malformed entries around it do not
    // stop it from being read.
    EXPECT_NE(results.find("{\"count\":2147483647,\"id\":\"2\""), std::string::npos) << results;
}

TEST(QuorNetText, NumbersReadAsTheCLibraryDoesButSaturate) {
    // Leading blanks and a sign are accepted and reading stops at the first other character: "
    // -7x" gives -7, "2.9" gives 2 and "1e5" gives 1. Text without leading digits gives 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},           {"  -7x", -7},        {"+3", 3},         {"", 0},
        {"abc", 0},           {"2.9", 2},           {"1e5", 1},        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(QuorNetTextToInt(text), value) << text;
    EXPECT_EQ(QuorNetSaturatingAdd(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(QuorNetSaturatingAdd(INT32_MIN, -1), INT32_MIN);
}

TEST(QuorNetLines, EveryCompleteLineIsHandedOnAtOnce) {
    // The pieces go into one framer in turn, as separate reads from a connection would. The last
    // member counts the bytes left over after the final line end.
    struct FrameCase {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        size_t pending;
    };
    // CR and LF each end a line, and empty lines are dropped, so CR LF and LF CR LF yield one line
    // and not two or three. In the split case the LF that opens the third piece ends an empty
    // line, and the 2 bytes of "{b" stay pending.
    const FrameCase cases[] = {
        {"CR LF", {"{a}\r\n{b}\r\n"}, {"{a}", "{b}"}, 0},
        {"LF CR LF", {"{a}\n\r\n"}, {"{a}"}, 0},
        {"LF only", {"{a}\n{b}\n"}, {"{a}", "{b}"}, 0},
        {"split", {"{a", "}\r", "\n{b"}, {"{a}"}, 2},
        {"empty lines", {"\r\n\n\r\r\n{a}\r\n"}, {"{a}"}, 0},
        {"a lone CR parts", {"{a}\r{b}\n"}, {"{a}", "{b}"}, 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        QuorNetLineFramer framer;
        std::vector<std::string> lines;
        for (const std::string& piece : c.pieces)
            EXPECT_TRUE(framer.Append(piece.data(), piece.size(),
                                      [&](const char* line, size_t length) { lines.emplace_back(line, length); }));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(framer.PendingBytes(), c.pending);
    }
    QuorNetLineFramer framer;
    const std::string block(64 * 1024, 'x');
    bool open = true;
    size_t sent = 0;
    // Blocks of 64 KiB reach the limit of 1 MiB with the 16th, and that append is already refused:
    // a tail exactly at the limit is too long. The doubled bound ends the loop even if the framer
    // goes on accepting.
    while (open && sent < 2 * QuorNetLineFramer::kMaxPendingBytes) {
        // The blocks hold no line end, so being handed a line here is a failure in itself.
        open = framer.Append(block.data(), block.size(), [](const char*, size_t) { ADD_FAILURE(); });
        sent += block.size();
    }
    EXPECT_FALSE(open) << "a tail of 1 MiB without a line end is refused";
    EXPECT_EQ(sent, QuorNetLineFramer::kMaxPendingBytes);
}

}  // namespace
}  // namespace quornetprotocol_test
